// Module models/table: model descriptors, the model flag bits (modelflags.h) and the table rows, data
// only; the model units above fill each row's factory slot. May include api/core.
//
// The model table: every device libzecam can open over USB (cameras and accessories), one Model per row,
// registered in a fixed order when the library loads and read-only afterwards (every thread reads it
// without locks). Rows fill the slots from the first on; an empty slot has a null name.
#pragma once

#include "models/table/model.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

struct ModelEntry {
    // The model's new_usb, filled by its model unit when it registers; the rows of one model share it.
    NewUsbFn factory = nullptr;
    Model model;
};

constexpr size_t kModelSlots = 2048;

// Vendor ids of the table's devices: the maker's own, and the firmware bootloader's single product.
constexpr uint16_t kModelVendorId = 0x0547;
constexpr uint16_t kBootloaderVendorId = 0x04B4;
constexpr uint16_t kBootloaderProductId = 0x00E1;

// The 2048 slots, registered at their first use at the latest.
ModelEntry* ModelTable();
// One pointer per slot to its public record, null for an empty slot, plus a final null: the registered
// models in registration order (Zecam_all_Model).
const OrbcamModelV2* const* ModelPointers();
// The number of registered rows.
size_t ModelCount();

// Registers one row into the first empty slot and completes it (FixModel with no override); false, with
// nothing written, when no slot is free.
bool RegisterRow(const Model& row, NewUsbFn factory);
// The first row whose model code is code, searched up to the first empty slot; and the insertion of a
// row added at run time (a network camera's, found by discovery) into the first empty slot, published
// whole (its name pointer is stored last, with release order, so that a reader that sees
// the name sees the row). Null when no slot is free; the row is not fixed up again.
const Model* FindModelByCode(const char* code);
const Model* AddModelRow(const Model& row);
// Fills the factory slot of every registered row of a model code (a model unit registering); the number
// of rows filled.
size_t SetModelFactory(const char* code, NewUsbFn factory);

// Whether a device of these ids may be a model of the table: vendor 0x0547 or 0, or the bootloader pair.
bool IsModelVendor(uint16_t vendorId, uint16_t productId);
// The first slot, in slot order, whose product ids hold productId (null for 0 or none).
const ModelEntry* FindModelByPid(uint16_t productId);
// The lookup of open and Zecam_get_Model: none when either id is 0; only vendor 0x0547, or 0x04B4 with
// product 0x00E1; then the first slot holding the product id.
const ModelEntry* FindModel(uint16_t vendorId, uint16_t productId);
// The slot index of a public record inside the table, or -1.
int ModelSlotOf(const OrbcamModelV2* record);

// The new USB block size of a model row for a percentage, or the old one when the result would be
// below one unit (1024 bytes on USB 3 rows, else 512).
uint32_t ScaleBlockSize(uint32_t blockSize, uint64_t modelFlags, uint32_t percent);
// Rescales every USB row of the table (start-up does it once, by the INI file's UsbBlockSize).
void ScaleModelBlockSizes(uint32_t percent);

} // namespace zecam
