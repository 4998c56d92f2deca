// The camera-model descriptor of one model-table row, and the model table.
//
// unfinished (SDK-04): the full descriptor (the public OrbcamModelV2 at its start, resolution lists,
// colour matrix, white-balance defaults, derived sizes), the registered rows and the fix-up come with
// the model table. This holds the fields that start-up and the USB transport read already.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

// Model flag bits read outside the model units.
constexpr uint64_t kModelMono = 0x10;
constexpr uint64_t kModelUsb3 = 0x40;
constexpr uint64_t kModelNonUsbTransport = 0x2019E00000000000ull; // network and other non-USB rows

struct Model {
    const char* name = nullptr; // null marks an empty slot
    uint64_t flag = 0;
    uint32_t blockSize = 0; // USB transfer block size, bytes
    uint8_t hid = 0;        // reached through HID reports instead of vendor requests
    uint8_t fanoff = 0;     // closing the device switches its fan off
};

struct ModelEntry {
    void* factory = nullptr; // NewUsbFn
    Model model;
    uint16_t pid[3] = {0, 0, 0};
    uint8_t vendorSlot = 0;
    uint8_t hid = 0;
    const char* code = nullptr; // model code text; null in an empty slot
};

constexpr size_t kModelSlots = 2048;

// The 2048 slots, filled at load time from the first slot on.
ModelEntry* ModelTable();

} // namespace zecam
