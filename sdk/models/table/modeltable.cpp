/*
 * Keeps the table of models in a fixed array of slots, with a parallel array of pointers to their
 * public records. Static initialisation fills it from the first slot on, model units then attach
 * factories by code, and rows may be appended at run time. Slots are not moved or freed here, so
 * pointers to entries stay valid. Searches skip empty slots or stop at the first one, recognised
 * by its null name.
 */
#include "models/table/modeltable.h"

#include "models/table/modelrows.h"

#include <cstring>

namespace zecam {

namespace {

ModelEntry g_slots[kModelSlots];
// One element more than there are slots, so the list ends in null even when the table is full.
const OrbcamModelV2* g_pointers[kModelSlots + 1];
size_t g_count = 0;

// Registration runs once, before the first reader; the static initialiser below makes it happen at load
// time, and ModelTable() covers readers in other initialisers that run earlier.
void RegisterOnce() {
    // A function-local static is initialised once even if threads race. Code running inside
    // RegisterAllRows must not call back into this function, which is why RegisterRow uses g_slots
    // directly and not ModelTable().
    static const bool done = (RegisterAllRows(), true);
    (void)done;
}

const bool g_loaded = (RegisterOnce(), true);

} // namespace

ModelEntry* ModelTable() {
    RegisterOnce();
    return g_slots;
}

const OrbcamModelV2* const* ModelPointers() {
    RegisterOnce();
    return g_pointers;
}

size_t ModelCount() {
    RegisterOnce();
    return g_count;
}

bool RegisterRow(const Model& row, NewUsbFn factory) {
    // The slots are 512 groups of 4 scanned in order, which is plain slot order.
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry& e = g_slots[i];
        if (e.model.name) continue;
        g_pointers[i] = e.model.publicRecord();
        e.model = row;
        e.factory = factory;
        FixModel(e.model, 0);
        ++g_count;
        return true;
    }
    return false;
}

const Model* FindModelByCode(const char* code) {
    if (!code) return nullptr;
    ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        const Model& m = table[i].model;
        // The acquire load pairs with the release store in AddModelRow: once the name is seen, the
        // rest of the row is visible too.
        if (!__atomic_load_n(&m.name, __ATOMIC_ACQUIRE)) break;
        if (m.code && std::strcmp(m.code, code) == 0) return &m;
    }
    return nullptr;
}

const Model* AddModelRow(const Model& row) {
    ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry& e = table[i];
        if (__atomic_load_n(&e.model.name, __ATOMIC_ACQUIRE)) continue;
        e.model = row;
        e.model.name = nullptr;
        e.factory = nullptr;
        __atomic_store_n(&e.model.name, row.name, __ATOMIC_RELEASE);
        __atomic_store_n(&g_pointers[i], e.model.publicRecord(), __ATOMIC_RELEASE);
        __atomic_add_fetch(&g_count, 1, __ATOMIC_RELEASE);
        return &e.model;
    }
    return nullptr;
}

size_t SetModelFactory(const char* code, NewUsbFn factory) {
    RegisterOnce();
    size_t n = 0;
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry& e = g_slots[i];
        if (!e.model.name || !e.model.code || !code || std::strcmp(e.model.code, code) != 0) continue;
        e.factory = factory;
        ++n;
    }
    return n;
}

bool IsModelVendor(uint16_t vendorId, uint16_t productId) {
    // Vendor 0 passes here, though FindModel rejects it.
    return vendorId == kModelVendorId || vendorId == 0 ||
           (vendorId == kBootloaderVendorId && productId == kBootloaderProductId);
}

const ModelEntry* FindModelByPid(uint16_t productId) {
    if (productId == 0) return nullptr;
    const ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        if (table[i].model.name && table[i].model.holdsPid(productId)) return &table[i];
    }
    return nullptr;
}

const ModelEntry* FindModel(uint16_t vendorId, uint16_t productId) {
    if (vendorId == 0 || productId == 0) return nullptr;
    if (vendorId != kModelVendorId && !(vendorId == kBootloaderVendorId && productId == kBootloaderProductId))
        return nullptr;
    return FindModelByPid(productId);
}

int ModelSlotOf(const OrbcamModelV2* record) {
    const ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        if (table[i].model.name && table[i].model.publicRecord() == record) return static_cast<int>(i);
    }
    return -1;
}

uint32_t ScaleBlockSize(uint32_t blockSize, uint64_t modelFlags, uint32_t percent) {
    const uint32_t unit = (modelFlags & kModelUsb3) ? 1024 : 512;
    // Rounds up to whole units: 16384 at 33 percent gives 5406, which becomes 6 * 1024 = 6144 on
    // USB 3. Only a quotient of 0, as with percent 0, ends below one unit and keeps the old size.
    uint32_t scaled = (blockSize * percent / 100 + unit - 1) / unit * unit; // 32-bit arithmetic
    return scaled < unit ? blockSize : scaled;
}

// Works on the current sizes, so calls add up: 50 percent twice leaves about a quarter.
void ScaleModelBlockSizes(uint32_t percent) {
    ModelEntry* table = ModelTable();
    for (size_t i = 0; i < kModelSlots; ++i) {
        ModelEntry& e = table[i];
        if (!e.model.name || !e.model.code || (e.model.flag & kModelNonUsbTransport)) continue;
        e.model.blocksize = ScaleBlockSize(e.model.blocksize, e.model.flag, percent);
    }
}

} // namespace zecam
