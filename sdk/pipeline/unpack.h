// In-place unpacking of the packed raw formats into one 16-bit little-endian sample per pixel.
//
//   RAW10PACK: 4 pixels in 5 bytes, read as one 40-bit big-endian number V; pixel k = (V >> 10k) & 0x3FF.
//   RAW14PACK: 4 pixels in 7 bytes, 56-bit big-endian V; pixel k = (V >> 14k) & 0x3FFF.
//   RAW12PACK: 2 pixels in 3 bytes b0 b1 b2: b0 + 256 (b1 & 0xF), then (b1 >> 4) + 16 b2.
//
// The packed data of N pixels takes the bytes FrameBytes gives for the format (rounded to 16) and the
// frame trailer follows it. The trailer is moved first to data + 2N, then the groups are converted from
// the last to the first so that no output overwrites packed bytes not yet read. The samples of an
// incomplete last group are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

// Packed bytes of pixels in a packed format (0 for any other format).
size_t PackedBytes(uint8_t format, size_t pixels);

// Unpacks pixels samples of format at data, with trailerBytes after the packed data, in a buffer of
// room bytes from data. Returns false and changes nothing when the buffer cannot hold the unpacked frame
// and its trailer (2 x pixels + trailerBytes); true otherwise (also for formats that are not packed).
bool UnpackInPlace(uint8_t format, uint8_t* data, size_t pixels, uint32_t trailerBytes, size_t room);

} // namespace zecam
