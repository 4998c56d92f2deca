/*
 * Opens cameras and serves the calls that address a camera by its id text without an open handle.
 * An open splits the id into a bare id and options, tries the network side, then USB, where the
 * vendor and product numbers in the id select a model entry whose factory builds the device
 * object. The other calls strip the id with CleanCamId and then ask the network manager, a short
 * USB session or the USB port functions. No state is kept here between calls.
 */
#include "api/deviceopen.h"

#include "api/core/log.h"
#include "api/deviceenum.h"
#include "device/baseimpl.h"
#include "models/gimpl.h"
#include "models/modelunits.h"
#include "models/table/modeltable.h"
#include "net/gmngr.h"
#include "settings/implcfg.h"
#include "usb/cusb.h"
#include "usb/usbdevice.h"
#include "usb/vendorrequest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace zecam {

namespace {

constexpr size_t kFirstDeviceLookup = 128;
constexpr size_t kNameBytes = 64;
constexpr size_t kSerialBytes = 32;

const char* Text(const char* s) {
    return s ? s : "(null)";
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The forms that can only mean a network camera. "sn:" and "name:" are left out because OpenGige
// also looks them up among USB cameras.
bool IsNetworkForm(const std::string& id) {
    return StartsWith(id, "~") || StartsWith(id, "ip:") || StartsWith(id, "mac:");
}

BaseImpl* NewGcam(const char* id, const char* options) {
    return new_gcam(id, options);
}

// Copies text into a caller's buffer of size bytes, cut and terminated.
void CopyTerminated(char* out, size_t size, const std::string& text) {
    // size must be at least 1, or the subtraction wraps. At most size - 1 bytes are copied, so the
    // fill below always leaves a terminator.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}

} // namespace

// Takes a leading marker as default options and appends the options written after the first
// semicolon. "$usb-1;x=2" gives the id "usb-1" and the options "wb=rgb;ae=false;x=2".
OpenRequest SplitOpenId(const char* id) {
    OpenRequest r;
    if (!id) return r;
    r.id = id;
    if (!r.id.empty() && r.id[0] == '$') {
        r.options = "wb=rgb;ae=false";
        r.id.erase(0, 1);
    } else if (!r.id.empty() && r.id[0] == '@') {
        r.options = "wb=rgb";
        r.id.erase(0, 1);
    }
    const size_t semicolon = r.id.find(';');
    if (semicolon != std::string::npos) {
        // The semicolon is kept as the separator from the defaults; without a marker the options
        // therefore begin with one.
        r.options += r.id.substr(semicolon);
        r.id.erase(semicolon);
    }
    return r;
}

// Reduces an id to its bare form: one leading marker and everything from the first semicolon on
// are dropped. The result can be empty for a non-empty id such as "@", which is why callers test
// it again.
std::string CleanCamId(const char* id) {
    if (!id || !*id) return {};
    std::string s(id);
    if (s[0] == '!' || s[0] == '$' || s[0] == '%' || s[0] == '@') s.erase(0, 1);
    const size_t semicolon = s.find(';');
    if (semicolon != std::string::npos) s.erase(semicolon);
    return s;
}

BaseImpl* ApiOpen(const char* id) {
    ZLOG_D("%s: %s", "Api_Open", id ? id : "");
    // A null or empty id, or a marker alone, asks for the first device found.
    const bool first = !id || !*id || std::strcmp(id, "@") == 0 || std::strcmp(id, "$") == 0;
    if (!first) return OpenImpl(id);
    auto list = std::make_unique<OrbcamDeviceV2[]>(kFirstDeviceLookup);
    const unsigned n = EnumDevicesBounded(list.get(), kFirstDeviceLookup, EnumFilter::All, "OpenHelper");
    if (n == 0) {
        if (LogOn(kLogClassError)) LogPrint("%s: no device", "OpenHelper");
        return nullptr;
    }
    std::string open;
    if (id && *id) open = id; // the marker keeps its default options
    // "@" becomes "@" followed by the first entry's id, which OpenImpl splits again into id and
    // options.
    open += list[0].id;
    return OpenImpl(open.c_str());
}

BaseImpl* OpenImpl(const char* id) {
    ZLOG_D("%s: %s", "OpenImpl", Text(id));
    BaseImpl* h = nullptr;
    if (id && *id) {
        const OpenRequest r = SplitOpenId(id);
        ZLOG_D("%s: camId = %s, param = %s", "OpenImpl", r.id.c_str(), r.options.c_str());
        if (!r.id.empty()) {
            // The network side goes first; for a "usb-", "hid-" or "ob-" id it returns null at
            // once, without enumerating.
            h = OpenGige(r.id.c_str(), r.options.c_str());
            if (!h) h = OpenUsb(r.id.c_str(), r.options.c_str());
        }
    }
    if (LogOn(kLogClassError)) {
        if (h)
            LogPrint("%s: h = %p", "OpenImpl", static_cast<void*>(h));
        else
            LogPrint("%s: h = nullptr", "OpenImpl");
    }
    return h;
}

BaseImpl* OpenGige(const char* id, const char* options) {
    if (!id) return nullptr;
    const std::string s(id);
    // These forms have no USB fallback: if this returns null, OpenUsb refuses the id as well,
    // since it knows none of the prefixes.
    if (IsNetworkForm(s)) return NewGcam(id, options);
    const bool bySerial = StartsWith(s, "sn:");
    const bool byName = StartsWith(s, "name:");
    if (!bySerial && !byName) return nullptr;
    if (BaseImpl* h = NewGcam(id, options)) return h;

    // Skips the 3 characters of "sn:" or the 5 of "name:".
    const std::string wanted = s.substr(bySerial ? 3 : 5);
    DeviceList list;
    // No network camera matched, so each USB or HID entry is asked for its stored text. The list
    // is not sorted here, and the first equal text wins.
    EnumLibusb(list);
    for (const OrbcamDeviceV2& entry : list) {
        char text[kNameBytes] = {};
        HRESULT hr;
        if (bySerial) {
            char serial[kSerialBytes] = {};
            hr = CUsb::QueryStoredSerial(entry.id, serial);
            // The 32 bytes land in a zeroed 64-byte buffer, so the text ends even if the serial
            // fills its field.
            std::memcpy(text, serial, sizeof serial);
        } else {
            hr = CUsb::QueryStoredName(entry.id, text);
        }
        text[kNameBytes - 1] = '\0';
        if (hr == ZECAM_S_OK && wanted == text) return OpenUsb(entry.id, options);
    }
    return nullptr;
}

BaseImpl* OpenUsb(const char* id, const char* options) {
    unsigned short vid = 0, pid = 0;
    if (id && (std::strncmp(id, "usb-", 4) == 0 || std::strncmp(id, "hid-", 4) == 0)) {
        // Each number is read as at most four hexadecimal digits. A failed scan may already have
        // set vid, so both are cleared before the next form is tried.
        if (std::sscanf(id, "usb-%04hx-%04hx", &vid, &pid) != 2) {
            vid = pid = 0;
            if (std::sscanf(id, "hid-%04hx-%04hx", &vid, &pid) != 2) vid = pid = 0;
        }
        if (vid && pid) return OpenUsbByPid(vid, pid, id, options);
    } else if (id && std::strncmp(id, "ob-", 3) == 0) {
        unsigned char bus = 0, port = 0, address = 0;
        // The longer form is tried first. "ob-1-5-0012-0034" fails it: 0012 is read as the address
        // and 0034 as vid, and pid is missing. The numbers are then cleared and the four-field
        // form reads them correctly. Bus, port and address only prove the form here; the factory
        // gets the whole id.
        if (std::sscanf(id, "ob-%hhu-%hhu-%hhu-%04hx-%04hx", &bus, &port, &address, &vid, &pid) == 5 && vid &&
            pid)
            return OpenUsbByPid(vid, pid, id, options);
        vid = pid = 0;
        if (std::sscanf(id, "ob-%hhu-%hhu-%04hx-%04hx", &bus, &address, &vid, &pid) == 4 && vid && pid)
            return OpenUsbByPid(vid, pid, id, options);
    }
    ZLOG_D("%s: bad id, %s", "OpenUsb", Text(id));
    return nullptr;
}

BaseImpl* OpenUsbByPid(uint16_t vid, uint16_t pid, const char* id, const char* options) {
    if (!pid || !IsModelVendor(vid, pid)) return nullptr;
    RegisterModelUnits();
    const ModelEntry* entry = FindModelByPid(pid);
    // A model without a factory cannot be opened, even though the table knows its product id.
    if (!entry || !entry->factory) return nullptr;
    const Model* model = &entry->model;
    ZLOG_D("%s: %s, %s", "OpenUsb", Text(model->name), Text(model->code));
    // Held by a unique_ptr so that a factory returning null does not leak it.
    auto cfg = std::make_unique<Implcfg>(model, options);
    BaseImpl* h = entry->factory(id, cfg.get(), model);
    // The device object owns the configuration from here; without one it is ours to free.
    if (h) cfg.release();
    ZLOG_D("%s: h = %p", "OpenUsb", static_cast<void*>(h));
    return h;
}

HRESULT ApiReplug(const char* id) {
    ZLOG_D("%s: %s", "Api_Replug", Text(id));
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    const std::string clean = CleanCamId(id);
    if (clean.empty()) return ZECAM_E_INVALIDARG;
    if (IsNetworkForm(clean)) return ZECAM_E_POINTER;
    ZLOG_D("%s: %s", "UsbReplug", clean.c_str());
    if (StartsWith(clean, "usb-") || StartsWith(clean, "hid-")) {
        // The second call runs only if the first succeeded. Neither result reaches the caller: the
        // reset follows in both cases and gives the status.
        if (UsbEnable(clean.c_str(), 0) >= 0) UsbEnable(clean.c_str(), 1);
        return UsbReset(clean.c_str());
    }
    ZLOG_D("%s: bad id, %s", "UsbReplug", clean.c_str());
    return ZECAM_E_INVALIDARG;
}

HRESULT ApiReset(const char* id) {
    ZLOG_D("%s: %s", "Api_Reset", Text(id));
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    const std::string clean = CleanCamId(id);
    if (clean.empty()) return ZECAM_E_INVALIDARG;
    // There is no USB port to reset behind a network id, so it is refused before UsbReset.
    if (IsNetworkForm(clean)) return ZECAM_E_POINTER;
    return UsbReset(clean.c_str());
}

HRESULT ApiPutName(const char* id, const char* name) {
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    ZLOG_D("%s: %s, %s", "Api_put_Name", id, Text(name));
    const std::string clean = CleanCamId(id);
    if (clean.empty()) return ZECAM_E_INVALIDARG;
    if (!name) return ZECAM_E_POINTER;
    // An "sn:" or "name:" id can yield a USB camera here too; it is then written through its
    // device object like a network one.
    if (BaseImpl* h = OpenGige(clean.c_str(), "")) {
        // The transport open status decides: a camera that did not open is not written.
        HRESULT hr = h->CheckOpen();
        if (hr >= 0) hr = h->writePtr("name", name, 0);
        h->close();
        return hr;
    }
    // Applies to the direct USB path only: 63 characters and the terminator fill the 64 bytes.
    if (std::strlen(name) >= kNameBytes) return ZECAM_E_INVALIDARG;
    CUsb usb;
    usb.CUsbInit(clean.c_str());
    // The handle must exist before the session is opened, and the session before the name is
    // written; the first failure is the status returned.
    HRESULT hr = usb.NewHandle();
    if (hr < 0) return hr;
    hr = usb.bNewOpen(0);
    if (hr >= 0) hr = usb.WriteStoredName(name);
    ZLOG_D("%s", "bNewClose");
    // Runs after a failed write too, so that an open session is closed at the camera. The result
    // of the close request is dropped and hr keeps that of the open or write.
    if (usb.m_sessionOpen) {
        usb.m_sessionOpen = 0;
        usb.VenReq({0, kReqCloseSession, 0, 0}, nullptr, 0, nullptr, false);
    }
    return hr;
}

HRESULT ApiGetName(const char* id, char* name) {
    if (!name) return ZECAM_E_POINTER;
    const std::string clean = CleanCamId(id);
    // Loaded once, so that the lookup and the lock below use the same manager.
    GMngr* mngr = gigeManager.load();
    if (const auto cam = gige_find(mngr, clean.c_str())) {
        std::lock_guard<std::mutex> guard(mngr->mutex()); // the loop thread renames cameras under it
        CopyTerminated(name, kNameBytes, cam->name);
        return ZECAM_S_OK;
    }
    // Read into a local buffer, so the caller's is left untouched on failure. On success all 64
    // bytes are written, so name must have that room.
    char text[kNameBytes] = {};
    const HRESULT hr = CUsb::QueryStoredName(clean.c_str(), text);
    text[kNameBytes - 1] = '\0';
    if (hr >= 0) std::memcpy(name, text, sizeof text);
    return hr;
}

HRESULT ApiQuerySerialNumber(const char* id, char* serial) {
    if (!serial) return ZECAM_E_POINTER;
    const std::string clean = CleanCamId(id);
    if (const auto cam = gige_find(gigeManager.load(), clean.c_str())) {
        CopyTerminated(serial, kSerialBytes, cam->sid);
        return ZECAM_S_OK;
    }
    // As in ApiGetName, the caller's buffer changes only on success; it must hold 32 bytes.
    char text[kSerialBytes] = {};
    const HRESULT hr = CUsb::QueryStoredSerial(clean.c_str(), text);
    text[kSerialBytes - 1] = '\0';
    if (hr >= 0) std::memcpy(serial, text, sizeof text);
    return hr;
}

HRESULT ApiIsBusy(const char* id) {
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    if (CleanCamId(id).empty()) return ZECAM_E_INVALIDARG;
    GMngr* mngr = gigeManager.load();
    if (!mngr) return ZECAM_E_INVALIDARG;
    const std::shared_ptr<GCam> cam = gige_find(mngr, CleanCamId(id).c_str());
    // Only a camera known to the network manager can answer; a USB id ends here as an invalid
    // argument.
    if (!cam) return ZECAM_E_INVALIDARG;
    return GCam::queryByName(cam.get(), "busy", 0, nullptr);
}

HRESULT ApiGigeWriteId(const char* id, const char* key, unsigned value, void* data) {
    if (!key) return ZECAM_E_POINTER;
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    // Logged before data is checked, so a call with null data still leaves a trace.
    ZLOG_D("%s: %s, %s, %u, %p", "DllGigeWriteId", id, key, value, data);
    if (!data) return ZECAM_E_POINTER;
    return gige_write_id(gigeManager.load(), CleanCamId(id).c_str(), key, value, data);
}

HRESULT ApiGigeReadId(const char* id, const char* key, unsigned length, void* out) {
    if (!key) return ZECAM_E_POINTER;
    if (!id || !*id) return ZECAM_E_INVALIDARG;
    if (!out) return ZECAM_E_POINTER;
    // Unlike the write, length is passed on as the size argument and out receives the answer.
    return gige_read_id(gigeManager.load(), CleanCamId(id).c_str(), key, length, out);
}

} // namespace zecam
