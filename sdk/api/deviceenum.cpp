/*
 * Builds the list of attached devices in one working vector that each step edits in place. The
 * libusb and HID passes match devices against the model table and are sorted by id; then the
 * bottom half adds network cameras, filters, replaces names, numbers duplicates and copies the
 * result out. Numbering has to come after filtering and renaming, because it counts the names that
 * are finally shown.
 */
#include "api/deviceenum.h"

#include "api/core/log.h"
#include "models/table/modeltable.h"
#include "net/gmngr.h"
#include "usb/cusb.h"
#include "usb/usbdevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <hidapi/hidapi.h>
#include <libusb.h>
#include <mutex>

namespace zecam {

namespace {

// Zeroes the whole entry first; snprintf then cuts a name or id that is too long and still
// terminates it.
OrbcamDeviceV2 MakeEntry(const Model& model, const char* id) {
    OrbcamDeviceV2 e{};
    std::snprintf(e.displayname, sizeof e.displayname, "%s", model.name);
    std::snprintf(e.id, sizeof e.id, "%s", id);
    e.model = model.publicRecord();
    return e;
}

// An entry without a model record has no flags, so no filter mask matches it.
uint64_t FlagsOf(const OrbcamDeviceV2& e) {
    return e.model ? e.model->flag : 0;
}

void EnumUsbPass(DeviceList& list, const ModelEntry* table) {
    static const char* const tag = "EnumLibusb";
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) < 0 || !ctx) {
        ZLOG_E("%s: libusb_init failed", tag);
        return;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &devices);
    ZLOG_D("%s: libusb_get_device_list = %d", tag, static_cast<int>(count));
    // On failure count is negative and the loop does not run; devices then stays null and is not
    // freed below.
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(devices[i], &d) < 0) continue;
        if (d.idProduct == 0 || !IsModelVendor(d.idVendor, d.idProduct)) continue;
        // The scan does not stop at the first match: a product id held by several table slots
        // gives one entry for each, all with the same device id.
        for (size_t s = 0; s < kModelSlots; ++s) {
            const Model& m = table[s].model;
            if (!m.name || m.hid || !m.holdsPid(d.idProduct)) continue;
            char id[64];
            MakeDeviceId(id, sizeof id, devices[i], d.idVendor, d.idProduct, "usb");
            list.push_back(MakeEntry(m, id));
        }
    }
    // The list and its device references go before the context they belong to. The entries hold
    // copied text only, so they outlive both.
    if (devices) libusb_free_device_list(devices, 1);
    libusb_exit(ctx);
}

void EnumHidPass(DeviceList& list, const ModelEntry* table) {
    // hid_exit is never called here: an open HID accessory shares the library's state. The first
    // hid_init creates that state, so two first enumerations must not run it at once.
    static std::mutex initLock;
    {
        std::lock_guard<std::mutex> guard(initLock);
        if (hid_init() != 0) return;
    }
    // Zero for vendor and product matches every HID device; the table decides below which are
    // kept.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        if (d->product_id == 0 || !IsModelVendor(d->vendor_id, d->product_id)) continue;
        for (size_t s = 0; s < kModelSlots; ++s) {
            const Model& m = table[s].model;
            if (!m.name || !m.hid || !m.holdsPid(d->product_id)) continue;
            char id[64];
            const int n = std::snprintf(id, sizeof id, "hid-%04x-%04x-%s", d->vendor_id, d->product_id,
                                        d->path ? d->path : "");
            if (n < 0 || static_cast<size_t>(n) >= sizeof id) {
                // A cut id could never be opened again: leave the device out.
                ZLOG_E("%s: id too long, %s", "EnumLibusb", d->path ? d->path : "");
                continue;
            }
            list.push_back(MakeEntry(m, id));
        }
    }
    hid_free_enumeration(all);
}

// Removes entries with a flag in mask unless they also have one in exempt; an exempt of 0 spares
// none. The order of the rest is kept.
void RemoveIf(DeviceList& list, uint64_t mask, uint64_t exempt) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const OrbcamDeviceV2& e) {
                                  const uint64_t f = FlagsOf(e);
                                  return (f & mask) != 0 && (f & exempt) == 0;
                              }),
               list.end());
}

} // namespace

void EnumLibusb(DeviceList& list) {
    const ModelEntry* table = ModelTable();
    EnumUsbPass(list, table);
    EnumHidPass(list, table);
}

void SortById(DeviceList& list) {
    // Entries with equal ids, as one device matching several table slots gives, keep their table
    // order because the sort is stable.
    std::stable_sort(list.begin(), list.end(), [](const OrbcamDeviceV2& a, const OrbcamDeviceV2& b) {
        return std::strcmp(a.id, b.id) < 0;
    });
}

void AppendNameSuffix(char (&name)[64], const char* suffix) {
    const size_t suffixLength = std::strlen(suffix);
    // A suffix that would not fit even alone leaves the name unchanged, and keeps the subtraction
    // below from wrapping.
    if (suffixLength >= sizeof name) return;
    // For the suffix " #2" room is 60: 60 characters of the name, 3 of the suffix and the
    // terminator fill the 64 bytes.
    const size_t room = sizeof name - 1 - suffixLength;
    const size_t nameLength = std::min(strnlen(name, sizeof name - 1), room);
    std::memcpy(name + nameLength, suffix, suffixLength + 1);
}

void NumberDuplicates(DeviceList& list) {
    if (list.size() < 2) return;
    // All names are compared before any is changed, since a renamed entry would no longer equal
    // its twins. Three equal names get a total of 3 each and ranks 0, 1 and 2, shown as #1, #2 and
    // #3.
    std::vector<unsigned> total(list.size(), 0), rank(list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        for (size_t j = 0; j < list.size(); ++j) {
            if (std::strcmp(list[i].displayname, list[j].displayname) != 0) continue;
            ++total[i];
            if (j < i) ++rank[i];
        }
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (total[i] < 2) continue;
        char suffix[64];
        // Network cameras of one model are told apart by their address.
        std::shared_ptr<GCam> cam;
        // The shared pointer keeps the camera object alive while its address text is printed.
        if (FlagsOf(list[i]) & kModelNetwork) cam = gige_find(gigeManager.load(), list[i].id);
        if (cam && !cam->ipText.empty())
            std::snprintf(suffix, sizeof suffix, "(%s)", cam->ipText.c_str());
        else
            std::snprintf(suffix, sizeof suffix, " #%u", rank[i] + 1);
        AppendNameSuffix(list[i].displayname, suffix);
    }
}

unsigned EnumBottomHalf(OrbcamDeviceV2* out, DeviceList& list, EnumFilter filter) {
    static const char* const tag = "EnumBottomHalf";
    gige_enum(list);
    ZLOG_V("%s: %u", tag, static_cast<unsigned>(list.size()));
    if (filter == EnumFilter::Cameras) RemoveIf(list, kEnumAccessoryMask, kEnumAccessoryExempt);
    if (filter == EnumFilter::WithName) {
        RemoveIf(list, kEnumAccessoryMask, 0);
        // A USB camera is opened briefly and the name stored in it, when readable, replaces the model
        // name; duplicates are then numbered on the stored names.
        for (auto& entry : list) {
            // Models with one of these flags keep the table name and are not opened.
            if (FlagsOf(entry) & kEnumNoStoredNameMask) continue;
            char name[64] = {};
            if (CUsb::QueryStoredName(entry.id, name) != ZECAM_S_OK) continue;
            std::snprintf(entry.displayname, sizeof entry.displayname, "%.63s", name);
        }
    }
    if (list.empty()) {
        ZLOG_V("%s: empty", tag);
        return 0;
    }
    NumberDuplicates(list);
    // Copies every entry without a bound, so a caller with a fixed array goes through
    // EnumDevicesBounded instead.
    if (out) std::memcpy(out, list.data(), list.size() * sizeof(OrbcamDeviceV2));
    ZLOG_V("%s: %u", tag, static_cast<unsigned>(list.size()));
    return static_cast<unsigned>(list.size());
}

unsigned EnumDevices(OrbcamDeviceV2* out, EnumFilter filter) {
    DeviceList list;
    // A first slot without a name means an empty table: the USB and HID passes are skipped, but
    // network cameras are still listed.
    if (ModelTable()[0].model.name) {
        EnumLibusb(list);
        SortById(list);
    }
    return EnumBottomHalf(out, list, filter);
}

unsigned EnumDevicesBounded(OrbcamDeviceV2* out, size_t capacity, EnumFilter filter, const char* tag) {
    DeviceList list;
    if (ModelTable()[0].model.name) {
        EnumLibusb(list);
        SortById(list);
    }
    // Null keeps the bottom half from writing to out before the count is checked. Duplicates are
    // numbered over the full list, so a listed name may carry a number whose twin was dropped.
    const unsigned count = EnumBottomHalf(nullptr, list, filter);
    if (count > capacity) {
        ZLOG_E("%s: %u devices, %u listed", tag, count, static_cast<unsigned>(capacity));
        // With a capacity of 128 and 130 devices, the first 128 are copied and 128 is returned.
        list.resize(capacity);
    }
    if (out && !list.empty()) std::memcpy(out, list.data(), list.size() * sizeof(OrbcamDeviceV2));
    return static_cast<unsigned>(list.size());
}

} // namespace zecam
