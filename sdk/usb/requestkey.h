// The request key of a USB camera and the mask that scrambles keyed request words.
//
// Keyed words. A keyed value or index word travels as (word XOR RequestMask(key)); the camera applies the
// same XOR to restore it, so a keyed word that carries 0 travels as the mask itself and a word sent with
// the wrong key reaches the camera as a different word. RequestMask is a bijective 16-bit mix of the key:
// different keys always give different masks, and no key that RequestKey hands out gives the mask 0.
//
// Key agreement. Host and camera each derive the key from what both know once the device is addressed,
// with no request of its own: idVendor, idProduct and bcdDevice of the device descriptor and the bus
// address the host gave the device (the camera learns it from SET_ADDRESS). Two cameras on one bus never
// share a key, and a camera that is plugged in again gets a new one.
#pragma once

#include <cstdint>

namespace zecam {

uint16_t RequestMask(uint16_t key);
uint16_t RequestKey(uint16_t vendorId, uint16_t productId, uint16_t revision, uint8_t address);

// Scrambles (and, being an XOR, restores) one keyed word.
inline uint16_t KeyedWord(uint16_t word, uint16_t key) {
    return word ^ RequestMask(key);
}

} // namespace zecam
