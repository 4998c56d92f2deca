/*
 * Runs the life of a USB or HID camera connection, from handle to session and back. bOpenUSB gets
 * a handle through NewHandle, allocates the stream transfers and lets bNewOpen set the request key
 * and start the session. CloseUSB ends the session while the handle still works, and DelHandle
 * then releases transfers, handle and library context in that order. Register access is forwarded
 * to m_request, which carries the handle, key and revision found during the open, and EEPROM,
 * flash and defect access to m_eeprom.
 */
#include "usb/cusb.h"

#include "settings/implcfg.h"

#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "api/core/usberror.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"
#include "usb/requestkey.h"
#include "usb/usbdevice.h"

#include <cstdio>
#include <cstring>
#include <hidapi/hidapi.h>
#include <libusb.h>
#include <sys/utsname.h>

namespace zecam {

namespace {

// 4 characters for "hid-" and 5 each for "vvvv-" and "pppp-" make 14; the path for hid_open_path
// starts right after them.
constexpr size_t kHidIdPrefix = 14; // "hid-vvvv-pppp-"

// The "usbblocksize" percentage of the configuration source (10 to 1000, default 100).
unsigned ConfiguredBlockSizePercent(const Implcfg* configuration) {
    return configuration ? configuration->UsbBlockSize : 100;
}

// hid_init sets up state shared by the whole process, so two cameras opened at once must not run
// it together.
std::mutex g_hidInitLock;

// The host release as major and minor number ("6.1.0-18-amd64" gives 6, 1); false when unreadable.
bool HostRelease(unsigned* major, unsigned* minor) {
    utsname u{};
    if (uname(&u) != 0) return false;
    // Both numbers must be read; a release text with only one counts as unreadable.
    return std::sscanf(u.release, "%u.%u", major, minor) == 2;
}

} // namespace

// libusb does not allow an active transfer to be freed, so transfers must have finished or been
// cancelled before their owners are reset.
void CUsb::TransferFree::operator()(libusb_transfer* t) const {
    libusb_free_transfer(t);
}

// Scales the block and rounds it up to a whole unit. With a model block of 100000 and 30 percent,
// the scaled 30000 becomes 30720 (30 x 1024) for USB 3 and 30208 (59 x 512) otherwise.
uint32_t CUsb::ScaleBlockSize(uint32_t modelBlockSize, unsigned percent, bool usb3) {
    if (percent < 10 || percent > 1000 || percent == 100) return modelBlockSize; // outside: the default
    const uint64_t unit = usb3 ? 1024 : 512;
    // Calculated in 64 bits because the product can pass 32 bits: 16 MiB times 1000 already does.
    uint64_t size = uint64_t(modelBlockSize) * percent / 100;
    size = (size + unit - 1) / unit * unit;
    // A block of 0 stays 0, and a result too large for 32 bits falls back to the model's own size.
    return (size >= unit && size <= UINT32_MAX) ? static_cast<uint32_t>(size) : modelBlockSize;
}

// Nothing is opened here. The transfer count is capped because it later serves as the loop limit
// over arrays that hold kMaxTransfers entries.
CUsb::CUsb(uint8_t* resolutionIndex, uint8_t bulkEndpoint, const Model* model, Implcfg* configuration,
           const char* id, uint32_t transferCount, uint8_t family)
    : Cam(resolutionIndex, model, configuration),
      m_transferCount(transferCount > kMaxTransfers ? kMaxTransfers : transferCount),
      m_bulkEndpoint(bulkEndpoint), m_family(family) {
    const uint32_t modelBlock = model ? model->blocksize : 0;
    m_blockSize = ScaleBlockSize(modelBlock, ConfiguredBlockSizePercent(configuration),
                                 (ModelFlags() & kModelUsb3) != 0);
    ZLOG_D("%s: %s, usbblocksize = %u, %u", "ctor", id ? id : "", m_blockSize, modelBlock);
    CUsbInit(id);
}

CUsb::CUsb() : Cam(nullptr, nullptr, nullptr) {}

// CloseUSB comes first because its requests need the handle that DelHandle closes. Virtual calls
// made from here reach CUsb's versions, no longer those of a derived class.
CUsb::~CUsb() {
    CloseUSB();
    DelHandle();
    ZLOG_D("%s: vid = 0x%04hx, pid = 0x%04hx, packet = %u, nopackettimeout = %d", "~CUsb", m_vid, m_pid,
           m_packetCount, static_cast<int>(m_noPacketTimeout));
}

// Puts the object into its unopened state. The handles are overwritten without being closed, so
// this may run only while none is held.
void CUsb::CUsbInit(const char* id) {
    m_sessionOpen = 0;
    m_familyState = 0;
    // The model decides when there is one. Otherwise only an id starting with "usb-" selects
    // libusb; a null id counts as HID.
    m_isHid = m_model ? m_model->hid : (!id || std::strncmp(id, "usb-", 4) != 0);
    m_request.setKey(0);
    m_vid = m_pid = 0;
    m_request.setRevision(0);
    m_legacyClose = 1;
    m_ispVersion = 0;
    m_secondPid = 0;
    m_request.clearDeviceFailures();
    m_retryCount = m_packetCount = m_badPacketCount = 0;
    if (id) {
        std::strncpy(m_id, id, sizeof m_id - 1);
        // strncpy leaves no terminator when the id fills the array, so the last byte is set by
        // hand.
        m_id[sizeof m_id - 1] = '\0';
    } else {
        m_id[0] = '\0';
    }
    m_hid = nullptr;
    m_ctx = nullptr;
    m_request.setHandle(nullptr);
}

// Does nothing when a handle is already held, so repeated calls are harmless. Both failure paths
// go through DelHandle, which leaves no half-opened state behind.
HRESULT CUsb::NewHandle() {
    if (m_isHid ? m_hid != nullptr : m_request.handle() != nullptr) return ZECAM_S_OK;
    ZLOG_D("%s", "NewHandle");
    if (m_isHid) {
        {
            std::lock_guard<std::mutex> guard(g_hidInitLock);
            hid_init();
        }
        // A shorter id has no path part; m_hid then stays null and the failure branch below
        // handles it.
        if (std::strlen(m_id) > kHidIdPrefix) m_hid = hid_open_path(m_id + kHidIdPrefix);
        if (!m_hid) {
            ZLOG_E("%s: failed", "OpenHid");
            DelHandle();
            return ZECAM_E_FAIL;
        }
    } else {
        libusb_device_handle* handle = nullptr;
        HRESULT hr = UsbOpen(m_id, &m_ctx, &handle, &m_vid, &m_pid);
        // Stored before the result is checked, so that DelHandle also closes a handle that came
        // with a failure.
        m_request.setHandle(handle);
        if (hr < 0) {
            DelHandle();
            return hr;
        }
    }
    ZLOG_D("%s", "PostNewHandle");
    if (!m_isHid) {
        libusb_device_descriptor d{};
        // A failed descriptor read does not fail the open; the revision keeps its previous value,
        // 0 after CUsbInit.
        if (libusb_get_device_descriptor(libusb_get_device(m_request.handle()), &d) == 0)
            m_request.setRevision(d.bcdDevice);
        ZLOG_D("%s: %hu", "GetRevision", m_request.revision());
    }
    return ZECAM_S_OK;
}

// On failure the transfers and buffers allocated so far stay in place, and the caller has to run
// FreeTransfers.
HRESULT CUsb::AllocateTransfers() {
    const uint64_t flags = ModelFlags();
    if (flags & kModelHwEvents) {
        m_pipeTransfer.reset(libusb_alloc_transfer(0));
        if (!m_pipeTransfer) return ZECAM_E_OUTOFMEMORY;
    }
    if ((flags & kModelAccessories) || m_transferCount == 0) return ZECAM_S_OK;
    // aligned_alloc expects a multiple of the alignment: 1000 bytes become 1024. A block size of 0
    // still gets 64 bytes, since a null buffer would be taken for a lack of memory.
    const size_t bytes = (size_t(m_blockSize) + 63) / 64 * 64;
    for (uint32_t i = 0; i < m_transferCount; ++i) {
        m_transfers[i].reset(libusb_alloc_transfer(0));
        m_buffers[i].reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes ? bytes : 64)));
        if (!m_transfers[i] || !m_buffers[i]) return ZECAM_E_OUTOFMEMORY;
    }
    return ZECAM_S_OK;
}

// Goes over the whole array rather than m_transferCount. Resetting an empty entry does nothing, so
// CloseUSB and DelHandle can both call it.
void CUsb::FreeTransfers() {
    m_pipeTransfer.reset();
    for (unsigned i = 0; i < kMaxTransfers; ++i) {
        m_transfers[i].reset();
        m_buffers[i].reset();
    }
}

HRESULT CUsb::bOpenUSB(int start) {
    ZLOG_D("%s", "bOpenUSB");
    HRESULT hr = NewHandle();
    // The handle itself is tested, so a success status without a handle still ends as
    // ZECAM_E_FAIL.
    if (!(m_isHid ? m_hid != nullptr : m_request.handle() != nullptr)) return hr < 0 ? hr : ZECAM_E_FAIL;
    if (!IsBootloader()) {
        hr = AllocateTransfers();
        if (hr < 0) {
            FreeTransfers();
            DelHandle();
            return hr;
        }
    }
    return bNewOpen(start);
}

// HID devices and bootloaders need no session and succeed at once.
HRESULT CUsb::bNewOpen(int start) {
    if (IsBootloader() || m_isHid) return ZECAM_S_OK;
    if (!m_request.handle()) return ZECAM_E_UNEXPECTED;
    libusb_device_handle* const handle = m_request.handle();
    // Set before the first request below. The device address can change when the camera is plugged
    // in again, so the key is worked out at each open.
    m_request.setKey(
        RequestKey(m_vid, m_pid, m_request.revision(), libusb_get_device_address(libusb_get_device(handle))));

    if (m_family) {
        unsigned major = 0, minor = 0;
        // Major in the high byte, minor in the low one: release 5.15 gives 0x050F. An unreadable
        // release gives 0.
        uint16_t index =
            HostRelease(&major, &minor) ? static_cast<uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF)) : 0;
        ZLOG_D("%s: %04hx, %04x", "bOSVer", static_cast<uint16_t>(0x4D49), index);
        VenReq({0, kReqOsVersion, 0x4D49, index}, nullptr, 0, nullptr, false); // result not checked
    }
    if (IsOldProtocol()) {
        if (!start) return ZECAM_S_OK;
        // The old protocol has no session request; it gets three mode requests in this order, and
        // the first failure ends the open.
        for (uint16_t mode : {1, 0, 1}) {
            HRESULT hr = bLegacyInit(mode);
            if (hr < 0) return hr;
        }
        return ZECAM_S_OK;
    }
    ZLOG_D("%s", "bNewOpen");
    HRESULT hr = VenReq({0, kReqOpenSession, 0, 0}, nullptr, 0, nullptr, false);
    // Set only after success, so that CloseUSB does not end a session that never began.
    if (hr >= 0) m_sessionOpen = 1;
    return hr;
}

void CUsb::CloseUSB() {
    if (m_isHid || !m_request.handle() || IsBootloader()) return;
    ZLOG_D("%s: <--", "CloseUSB");
    if (m_openResult != ZECAM_E_UNEXPECTED) {
        // This value is negative, so IsOpen is false from here on, and a second CloseUSB skips the
        // shutdown requests.
        m_openResult = ZECAM_E_UNEXPECTED;
        const uint64_t flags = ModelFlags();
        if (!IsOldProtocol()) {
            // Cooler first, then fan, and the session request last, after the hardware has been
            // switched off.
            if (flags & ZECAM_MODEL_TEC) bSetTEC(0);
            if (flags & ZECAM_MODEL_FAN) {
                if (m_model && m_model->fanoff)
                    bSetFan(0);
                else
                    ZLOG_D("%s: fan remain", "CloseUSB");
            }
            if (flags & ZECAM_MODEL_TEC) SleepMs(50);
            ZLOG_D("%s", "bNewClose");
            if (m_sessionOpen) {
                m_sessionOpen = 0;
                VenReq({0, kReqCloseSession, 0, 0}, nullptr, 0, nullptr, false);
            }
        } else if (m_legacyClose) {
            bLegacyInit(0);
            bLegacyFini();
        }
    }
    FreeTransfers();
    m_retryCount = m_packetCount = m_badPacketCount = 0;
    m_streamAt = kBetweenFrames;
    m_coreWord[0] = m_coreWord[1] = 0;
    ZLOG_D("%s: -->", "CloseUSB");
}

// Safe to repeat, since each handle is tested and then cleared. libusb needs its device handles
// closed before libusb_exit ends the context.
void CUsb::DelHandle() {
    ZLOG_D("%s: <--", "DelHandle");
    FreeTransfers(); // a filled transfer refers to the handle closed below
    if (m_hid) {
        hid_close(m_hid); // stops its read thread and drops queued reports
        m_hid = nullptr;
    }
    if (libusb_device_handle* handle = m_request.handle()) {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        m_request.setHandle(nullptr);
    }
    if (m_ctx) {
        libusb_exit(m_ctx);
        m_ctx = nullptr;
    }
    ZLOG_D("%s: -->", "DelHandle");
}

bool CUsb::IsGlobalIoControl(unsigned ioType) {
    return (ioType >= 33 && ioType <= 40) || Cam::IsGlobalIoControl(ioType);
}

uint64_t CUsb::GetFeatureFlags() {
    // The added bit appears from version 0x38 (56) upwards; 0x37 does not set it.
    return Cam::GetFeatureFlags() | (m_ispVersion > 0x37 ? 0x20000 : 0);
}

// A handle alone is not enough: m_openResult stays negative until the device core has stored a
// successful open.
bool CUsb::IsOpen() {
    return (m_isHid ? m_hid != nullptr : m_request.handle() != nullptr) && m_openResult >= 0;
}

bool CUsb::bHoldsFrames() {
    return true;
}

HRESULT CUsb::bDeviceReset() {
    return VenReq({0, kReqDeviceReset, 0, 0}, nullptr, 0, nullptr, true);
}

// Only forwards to bSetLowNoiseHw, whose default below is ZECAM_E_NOTIMPL.
HRESULT CUsb::bSetLowNoise(uint8_t on) {
    return bSetLowNoiseHw(on);
}

HRESULT CUsb::bLegacyInit(uint16_t mode) {
    ZLOG_D("%s: %hhu", "bLegacyInit", static_cast<uint8_t>(mode));
    return VenReq({0, kReqLegacyInit, mode, 15}, nullptr, 0, nullptr, false);
}

// The result of the close request is not checked.
HRESULT CUsb::bLegacyFini() {
    ZLOG_D("%s: <--", "bLegacyFini");
    // Firmware of revision 4 or less answers the close with two bytes.
    if (m_request.revision() <= 4) {
        uint8_t answer[2] = {0, 0};
        // The two bytes are fetched to complete the exchange; nothing uses them.
        VenReq({1, kReqLegacyFini, 0, 0}, answer, sizeof answer, nullptr, false);
    } else {
        VenReq({0, kReqLegacyFini, 0, 0}, nullptr, 0, nullptr, false);
    }
    ZLOG_D("%s: -->", "bLegacyFini");
    return ZECAM_S_OK;
}

void CUsb::bSpare4() {}
bool CUsb::IsSecondPid() {
    return m_secondPid != 0;
}
HRESULT CUsb::GetFpgaVersion(uint16_t*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT CUsb::bGetTECTarget(int*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT CUsb::bSetLowNoiseHw(uint8_t) {
    return ZECAM_E_NOTIMPL;
}
uint8_t CUsb::GetEEPROMWriteRequest() {
    return 0xEE;
}
uint8_t CUsb::GetEEPROMReadRequest() {
    return 0xEF;
}
void CUsb::bWriteRoiHw(const CamRect&) {}
void CUsb::bWriteRoiNHw(const CamRect*, unsigned, const CamRect&) {}
uint32_t CUsb::GetFlashSize(unsigned) {
    return 0;
}
uint32_t CUsb::GetFlashAddr(unsigned, uint32_t) {
    return 0xFFFFFFFF;
}
HRESULT CUsb::bFlashRead(uint32_t, uint8_t*, uint32_t) {
    return ZECAM_E_NOTIMPL;
}

// ---- The request layer ----

HRESULT CUsb::VenReq(const VenReqSetup& setup, void* data, uint32_t length, uint32_t* transferred,
                     bool countFailure) {
    // Needs the handle from NewHandle and, for keyed requests, the key from bNewOpen.
    return m_request.VenReq(setup, data, length, transferred, countFailure);
}
uint16_t CUsb::Keyed(uint16_t word) const {
    return m_request.Keyed(word);
}
bool CUsb::UsesStatusByte() const {
    return m_request.UsesStatusByte();
}
HRESULT CUsb::WriteKeyed(uint8_t request, uint16_t index, uint16_t value) {
    return m_request.WriteKeyed(request, index, value);
}
HRESULT CUsb::UsbReadReg(uint16_t address, uint16_t* value) {
    return m_request.UsbReadReg(address, value);
}
HRESULT CUsb::bWriteReg(uint16_t address, uint16_t value) {
    return m_request.WriteKeyed(kReqRegWrite, address, value);
}
HRESULT CUsb::bReadReg(uint16_t address, uint16_t* value) {
    return m_request.UsbReadReg(address, value);
}
// The count is in words, not pairs: CSonyCmos::bSetFan passes 8 for its four pairs. The sensor
// list below differs only in the request code.
HRESULT CUsb::bWriteRegList(const uint16_t* words, unsigned count) {
    return m_request.WriteList(kReqRegWrite, words, count);
}
HRESULT CUsb::bWriteSensorList(const uint16_t* words, unsigned count) {
    return m_request.WriteList(kReqSensorWrite, words, count);
}
HRESULT CUsb::WriteSensorPort8(uint16_t address, uint8_t data) {
    return m_request.WriteSensorPort8(address, data);
}
HRESULT CUsb::WriteSensorPort16(uint16_t address, uint16_t data) {
    return m_request.WriteSensorPort16(address, data);
}
// Takes its length in bytes, unlike the list calls above.
HRESULT CUsb::bWriteRegBulk(const uint16_t* pairs, uint32_t bytes) {
    return m_request.bWriteRegBulk(pairs, bytes);
}
HRESULT CUsb::bWriteHwBulk(const uint16_t* triples, uint32_t bytes) {
    return m_request.bWriteHwBulk(triples, bytes);
}

// ---- The storage part ----

int CUsb::bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
    return m_eeprom.bRdEEPROM(address, buffer, length);
}
int CUsb::bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) {
    return m_eeprom.bWrEEPROM(address, data, length);
}
int CUsb::GetEEPROMSize() {
    return m_eeprom.GetEEPROMSize();
}
// Mind the order of the arguments: the address comes last here but first in bRdEEPROM. The write
// below follows the same order.
int CUsb::bDPRead(uint8_t* buffer, uint32_t length, uint32_t address) {
    return m_eeprom.bDPRead(buffer, length, address);
}
int CUsb::bDPWrite(const uint8_t* data, uint32_t length, uint32_t address) {
    return m_eeprom.bDPWrite(data, length, address);
}
int CUsb::bReadDefect(std::vector<uint8_t>& block) {
    return m_eeprom.bReadDefect(block);
}
HRESULT CUsb::bWriteDefect(uint32_t length, const uint8_t* record) {
    return m_eeprom.bWriteDefect(length, record);
}
HRESULT CUsb::bReadDefectBlock(uint32_t length, uint8_t* buffer) {
    return m_eeprom.bReadDefectBlock(length, buffer);
}
bool CUsb::bFlashBusy() {
    return m_eeprom.bFlashBusy();
}
HRESULT CUsb::bFlashWrite(uint32_t page, const uint8_t* data, uint32_t length) {
    return m_eeprom.bFlashWrite(page, data, length);
}
HRESULT CUsb::bFlashErase(uint32_t address, uint32_t length) {
    return m_eeprom.bFlashErase(address, length);
}
HRESULT CUsb::bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) {
    return m_eeprom.bRwcFlash(code, address, length, buffer);
}
HRESULT CUsb::WriteStoredName(const char* name) {
    return m_eeprom.WriteStoredName(name);
}
HRESULT CUsb::ReadInfoField(const char* name, void* out, uint32_t arg) {
    return m_eeprom.ReadInfoField(name, out, arg);
}
HRESULT CUsb::bWritePtr(const char* name, const void* data, uint32_t value) {
    return m_eeprom.bWritePtr(name, data, value);
}
// Goes through the class and not through m_eeprom, so the device is chosen by id alone and this
// object's own handle plays no part.
HRESULT CUsb::QueryStoredName(const char* id, char name[64]) {
    return CUsbEeprom::QueryStoredName(id, name);
}
HRESULT CUsb::QueryStoredSerial(const char* id, char serial[32]) {
    return CUsbEeprom::QueryStoredSerial(id, serial);
}

} // namespace zecam
