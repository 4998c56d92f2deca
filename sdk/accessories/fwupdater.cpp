/*
 * Carries out the firmware update of one camera. The package is read before the device is opened,
 * the device is checked against the package's model list and hardware range, and then the sensor,
 * FPGA and firmware images are written in that order. The steps share one current device,
 * m_device, which the switch to the boot loader replaces, and one running sum of progress in
 * percent. A step that fails returns its status at once; UpdateFirmware closes the device
 * afterwards, whether run returned or threw.
 */
#include "accessories/fwupdater.h"

#include "accessories/fwpackage.h"
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "device/baseimpl.h"
#include "models/table/model.h"
#include "models/table/modelflags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zecam {

namespace {

constexpr const char* kTag = "UpdateFirmware";
// Added to the id of the camera and of its boot-loader device alike, so both are opened with the
// same option.
constexpr const char* kOpenOptions = ";updatefw=";
// Counts writes of one block whose read-back differs; a failed transfer is not tried again.
constexpr unsigned kTries = 5;
// Rounds of one-second polling, used both for the boot loader to appear and for it to go.
constexpr unsigned kSwitchSeconds = 10;
constexpr unsigned kReloadSeconds = 60;
// Every package whose three images the flash takes is read.
static_assert(kFwPackageMaxSize >= kFwDigestSize + kFwImageBase + 3 * size_t(kFwMaxSectors) * kFwSector);
// Zones of the update interface: the sensor image, the JTAG programming action, the firmware and FPGA flash.
constexpr unsigned kZoneSensor = 0;
constexpr int kJtagAction = 4;
constexpr unsigned kZoneFlash = 255;
// Address of the closing HID announcement. The opening one has address 0; both carry the image
// length and no data.
constexpr uint32_t kHidEnd = 0xFFFFFFFF;
// The largest block one write carries: a USB block travels in one control transfer, whose length field
// is 16 bits, and network and HID blocks are smaller still. A larger block size is refused before its
// buffers are made.
constexpr uint32_t kMaxFlashBlock = 0xFFFF;

// The camera's model name as packages list it: without its first space, "(USB2.0)" and "(USB3.0)".
std::string PackageName(std::string name) {
    // Only the first space is removed, so "X 10 C(USB3.0)" becomes "X10 C".
    const size_t space = name.find(' ');
    if (space != std::string::npos) name.erase(space, 1);
    for (const char* suffix : {"(USB2.0)", "(USB3.0)"}) {
        const size_t at = name.find(suffix);
        if (at != std::string::npos) name.erase(at, std::strlen(suffix));
    }
    return name;
}

// The trailing %c catches extra text: "1.2" converts two fields and passes, "1.2b" converts three
// and "1" only one, so both are refused. The outputs are set only on success.
bool ParseHardware(const char* text, uint32_t& major, uint32_t& minor) {
    unsigned a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text, "%u.%u%c", &a, &b, &tail) != 2) return false;
    major = a;
    minor = b;
    return true;
}

// -1, 0 or 1 as version (major, minor) lies below, at or above bound.
int Compare(uint32_t major, uint32_t minor, const uint32_t bound[2]) {
    // The minor number counts only when the majors are equal: 2.1 against 1.9 gives 1.
    if (major != bound[0]) return major < bound[0] ? -1 : 1;
    return minor < bound[1] ? -1 : minor > bound[1] ? 1 : 0;
}

// The sleeps of a library call without a host (DllWriteFlashBlock).
class PlainHost final : public UpdateHost {
public:
    // The block write works on a device its caller already holds, so opening, closing and listing
    // have nothing to do here.
    BaseImpl* open(const std::string&) override { return nullptr; }
    void close(BaseImpl*) override {}
    std::vector<std::string> bootloaderIds() override { return {}; }
    void sleepMs(uint32_t ms) override { SleepMs(ms); }
};

} // namespace

FwUpdater::FwUpdater(UpdateHost* host, OrbcamProgressCallback callback, void* ctx)
    : m_host(host), m_callback(callback), m_ctx(ctx) {}

// The sum itself is not capped; report limits what the callback sees.
void FwUpdater::add(double percent) {
    m_progress += percent;
    report();
}

// The callback gets the percentage cut to a whole number, 99.9 as 99, and may see the same value
// many times in a row. A null callback turns reporting off.
void FwUpdater::report() {
    if (m_callback) m_callback(static_cast<int>(std::min(m_progress, 100.0)), m_ctx);
}

void FwUpdater::sleep(uint32_t ms) {
    if (m_host)
        m_host->sleepMs(ms);
    else
        SleepMs(ms);
}

// Does nothing until run has set m_ledActivity, and nothing while no device is open, so the steps
// can call it without checks of their own.
void FwUpdater::led(uint16_t state, uint16_t period) {
    if (m_ledActivity && m_device) m_device->put_LEDState(0, state, period);
}

// The LED goes off first because that call needs the open device. Clearing the pointer makes a
// second call do nothing, which is needed when switchToBootloader has closed the camera and found
// no successor.
void FwUpdater::closeDevice() {
    if (!m_device) return;
    led(0, 0);
    if (m_host) m_host->close(m_device);
    m_device = nullptr;
}

// Asked of the current device each time, since the answer changes when m_device is replaced during
// the update.
bool FwUpdater::inBootloader() {
    return m_device && m_device->readPtr("bootloader", nullptr, 0) == 1;
}

// A failure or 0 means no HID payload. A positive answer is a size in bytes, which
// WriteFlashBlocks takes as its block size.
int FwUpdater::hidPayload() {
    const HRESULT hr = m_device ? m_device->query_Cap("hidpayload") : 0;
    return hr > 0 ? hr : 0;
}

// A device can open and still carry an error in this option. Only a successful read of a negative
// value counts as one; if the option can't be read, the open stands.
HRESULT FwUpdater::checkOpenResult(BaseImpl& device) {
    int value = 0;
    if (device.get_Option(ZECAM_OPTION_OpenErrorCode, &value) >= 0 && value < 0) return value;
    return ZECAM_S_OK;
}

HRESULT FwUpdater::fits(BaseImpl& device, const FwPackage& package) {
    char name[64] = {};
    const Model* model = device.query_Model();
    // The model table's name is used only when the device can't give its own. With neither, the
    // name stays empty, which a "*" entry still accepts.
    if (device.get_ModelName(name) < 0 && model && model->name)
        std::snprintf(name, sizeof name, "%s", model->name);
    const std::string ours = PackageName(name);
    // Package entries are compared as written; only the device's name is converted, so "X 10"
    // matches an entry "X10".
    const bool named = std::any_of(package.models.begin(), package.models.end(),
                                   [&](const std::string& m) { return m == "*" || m == ours; });
    if (!named) {
        ZLOG_E("%s: model mismatch, %s", kTag, ours.c_str());
        return ZECAM_E_INVALIDARG;
    }
    // Four zeros mean that the package sets no hardware range.
    const bool anyRange =
        package.hardwareMin[0] || package.hardwareMin[1] || package.hardwareMax[0] || package.hardwareMax[1];
    // A boot loader is not asked for its hardware version, and a camera that gives none passes. A
    // version that is given must parse and lie within the bounds, both included: with 1.0 to 2.5,
    // "2.5" passes and "2.6" is refused.
    if (anyRange && device.readPtr("bootloader", nullptr, 0) != 1) {
        char version[64] = {};
        if (device.get_HwVersion(version) >= 0 && version[0]) {
            uint32_t major = 0, minor = 0;
            if (!ParseHardware(version, major, minor) || Compare(major, minor, package.hardwareMin) < 0 ||
                Compare(major, minor, package.hardwareMax) > 0) {
                ZLOG_E("%s: hardware mismatch, %s", kTag, version);
                return ZECAM_E_INVALIDARG;
            }
        }
    }
    return ZECAM_S_OK;
}

HRESULT FwUpdater::UpdateFirmware(const char* id, const char* path) {
    ZLOG_D("%s: %s, %s", kTag, id ? id : "", path ? path : "");
    FwPackage package;
    // Access denied is passed on so that the caller can tell it from a bad package; the other read
    // failures become ZECAM_E_INVALIDARG.
    if (const HRESULT hr = ReadFwPackage(path, package); hr < 0)
        return hr == ZECAM_E_ACCESSDENIED ? hr : ZECAM_E_INVALIDARG;
    // run turns id into a std::string, which must not be made from null.
    if (!id || !m_host) return ZECAM_E_INVALIDARG;
    HRESULT hr;
    // The callback is the caller's code and the buffers can fail to allocate, so an exception may
    // pass through here. The device is closed before it goes on.
    try {
        hr = run(id, package);
    } catch (...) {
        closeDevice();
        throw;
    }
    closeDevice();
    ZLOG_D("%s: hr = 0x%08x", kTag, static_cast<unsigned>(hr));
    return hr;
}

HRESULT FwUpdater::run(const std::string& id, const FwPackage& package) {
    // Stored in m_device at once, so that UpdateFirmware also closes it when one of the checks
    // below fails.
    m_device = m_host->open(id + kOpenOptions);
    if (!m_device) return ZECAM_E_INVALIDARG;
    HRESULT hr = checkOpenResult(*m_device);
    if (hr < 0) return hr;
    hr = fits(*m_device, package);
    if (hr < 0) return hr;

    const Model* model = m_device->query_Model();
    const uint64_t flags = model ? model->flag : 0;
    // The LED is used only on a device that is none of these four kinds. Cameras that
    // firmwareImage moves to the boot loader are among them, so no LED call reaches a boot-loader
    // device.
    m_ledActivity = !(flags & kModelNewProtocol) && m_device->readPtr("isfx5", nullptr, 0) != 1 &&
                    !inBootloader() && hidPayload() == 0;
    // On a boot loader or a HID payload device the sensor and FPGA images are skipped without an
    // error. The value stays right for both images, because the device is not switched before the
    // firmware step.
    const bool plainDevice = !inBootloader() && hidPayload() == 0;

    double reserve;
    if (package.sensor.length && plainDevice) {
        const uint32_t n = package.sensor.length;
        // The last argument is percent per byte, here 10 percent spread over the image; n can't be
        // 0 in this branch.
        hr = EraseFlash(kZoneSensor, n, 10.0 / n);
        if (hr < 0) return hr;
        sleep(10);
        hr = WriteFlashBlocks(true, kZoneSensor, package.image(package.sensor), n, 10.0 / n);
        if (hr < 0) return hr;
        reserve = 20;
    } else {
        add(1);
        reserve = 29;
    }

    bool fpgaFlashed = false;
    if (package.fpga.length && plainDevice) {
        const uint32_t n = package.fpga.length;
        // The whole image goes to the device in one call that is given the callback itself, so
        // m_progress does not move meanwhile.
        if (package.mpfspi) {
            led(2, 500);
            hr = m_device->fwProgramImage(kJtagAction, package.image(package.fpga), n, m_callback, m_ctx);
            if (hr < 0) return hr;
        } else {
            // FPGA and firmware images share kZoneFlash; the fw_Start argument differs, 1 here and
            // 0 before the firmware's erase.
            hr = m_device->fw_Start(1);
            if (hr < 0) return hr;
            led(2, 1500);
            hr = EraseFlash(kZoneFlash, n, 10.0 / n);
            if (hr < 0) return hr;
            sleep(10);
            led(2, 500);
            // An spi package is written without read-back, which makes WriteFlashBlocks end with
            // the reload and its wait.
            hr = WriteFlashBlocks(!package.spi, kZoneFlash, package.image(package.fpga), n, 58.0 / n);
            if (hr < 0) return hr;
            hr = m_device->fw_Start(0);
            if (hr < 0) return hr;
            fpgaFlashed = true;
        }
    } else {
        // The share of a skipped FPGA image goes mostly to the firmware: with no sensor image
        // either, 29 + 61.2 = 90.2 percent is reserved for it.
        reserve += 61.2;
        add(6.8);
    }

    bool firmwareWritten = false;
    if (package.firmware.length) {
        hr = firmwareImage(package, package.image(package.firmware), package.firmware.length, reserve,
                           firmwareWritten);
        if (hr < 0) return hr;
    } else {
        add(reserve);
    }

    // Only an FPGA image written to flash causes the reboot; the JTAG path leaves fpgaFlashed
    // false. When the firmware was written too, its reset follows after the two-second pause.
    if (m_device && fpgaFlashed && hidPayload() == 0) {
        sleep(10);
        m_device->fw_Reboot();
        sleep(2000);
    }
    if (m_device && firmwareWritten && hidPayload() == 0) {
        sleep(10);
        m_device->fw_Reset();
    }
    // The shares need not add up to 100: with firmware alone they are 1 + 6.8 + 90.2 = 98. This
    // last report makes a successful update end on 100.
    if (m_progress < 100) {
        m_progress = 100;
        report();
    }
    return ZECAM_S_OK;
}

// The firmware image, with reserve percent of the progress kept for it.
HRESULT FwUpdater::firmwareImage(const FwPackage& package, const uint8_t* image, uint32_t n, double reserve,
                                 bool& written) {
    const int payload = hidPayload();
    // w is percent per byte. Without a HID payload the reserve is spread over two passes, erase
    // and write; with one there is no erase. For a reserve of 90.2, half is 22.55 without a
    // payload and 45.1 with one. n is not 0, as run skips an empty image.
    const double w = payload ? reserve / n : reserve / (2.0 * n);
    const double half = w * n / 2;
    // Fixed before the first step adds progress, so that leaveBootloader can be given what is left
    // of the reserve.
    const double end = m_progress + reserve;
    HRESULT hr;
    // These packages go over in one call and are read back whole, with no erase, blocks or boot
    // loader.
    if (package.gige || package.iic) {
        led(2, 500);
        hr = package.gige ? m_device->writePtr("enum", image, static_cast<int>(n))
                          : m_device->fw_Write(n, image);
        if (hr < 0) return hr;
        add(half);
        std::vector<uint8_t> back(n);
        hr = package.gige ? m_device->readPtr("enum", back.data(), static_cast<int>(n))
                          : m_device->fw_Read(n, back.data());
        add(half);
        if (hr < 0) return hr;
        // A read that succeeds returns its byte count. A short one has to fail here, since the
        // rest of back still holds zeros.
        if (static_cast<uint32_t>(hr) != n) return ZECAM_E_FAIL;
        if (std::memcmp(back.data(), image, n) != 0) return ZECAM_E_CRC;
        written = true;
        return ZECAM_S_OK;
    }
    const Model* model = m_device->query_Model();
    const bool bootPath = (model && (model->flag & kModelNewProtocol)) ||
                          m_device->readPtr("isfx5", nullptr, 0) == 1 || inBootloader();
    if (bootPath) {
        // A device that is already in its boot loader, for instance after an interrupted update,
        // goes straight to the write.
        if (!inBootloader()) {
            hr = switchToBootloader(half);
            if (hr < 0) return hr;
        }
    } else if (!payload) {
        hr = m_device->fw_Start(0);
        if (hr >= 0) {
            sleep(10);
            hr = EraseFlash(kZoneFlash, n, w);
        }
        if (hr < 0) return hr;
        sleep(10);
    }
    led(2, 500);
    // Read-back is requested here but takes place only on the plain path; WriteFlashBlocks returns
    // before it for a boot loader or a HID payload.
    hr = WriteFlashBlocks(true, kZoneFlash, image, n, w);
    if (hr < 0) return hr;
    written = true;
    // With a HID payload the switch and the write can already use up the reserve, and rounding
    // could then leave a rest just below 0.
    if (inBootloader()) return leaveBootloader(std::max(0.0, end - m_progress));
    return ZECAM_S_OK;
}

// Tells the camera to start its boot loader and opens the boot-loader device once it appears (within
// 10 s); portion is the progress this step is worth.
HRESULT FwUpdater::switchToBootloader(double portion) {
    HRESULT hr = m_device->writePtr("bootloader", nullptr, 0);
    if (hr < 0) return hr;
    // The loop below runs only while m_device is null, so the camera must be closed first.
    closeDevice();
    double added = 0;
    for (unsigned s = 0; s < kSwitchSeconds && !m_device; ++s) {
        sleep(1000);
        add(portion / kSwitchSeconds);
        added += portion / kSwitchSeconds;
        const std::vector<std::string> ids = m_host->bootloaderIds();
        if (ids.empty()) continue;
        // A device that has just been listed gets one more second before it is opened. If the open
        // fails, the next round tries again.
        sleep(1000);
        BaseImpl* device = m_host->open(ids.front() + kOpenOptions);
        if (!device) continue;
        // Set before the check, so that a device opened with an error is closed by UpdateFirmware.
        m_device = device;
        hr = checkOpenResult(*device);
        if (hr < 0) return hr;
    }
    if (!m_device) {
        ZLOG_E("%s: no bootloader", kTag);
        return ZECAM_E_TIMEOUT;
    }
    // Fills the step's share when the device came early: of 22.55 percent, three rounds add 6.765
    // and 15.785 follows here.
    add(portion - added);
    return ZECAM_S_OK;
}

// Tells the boot loader to start the new firmware and waits (10 s at most) until its device has gone.
HRESULT FwUpdater::leaveBootloader(double remaining) {
    // A refused command still ends the update as done, since the image is already written; run
    // then brings the progress to 100.
    if (m_device->writePtr("rebootloader", nullptr, 0) < 0) return ZECAM_S_OK;
    double added = 0;
    for (unsigned s = 0; s < kSwitchSeconds; ++s) {
        sleep(1000);
        add(remaining / kSwitchSeconds);
        added += remaining / kSwitchSeconds;
        // Success is read from the list of devices and not asked of m_device, which goes away when
        // the firmware starts.
        if (m_host->bootloaderIds().empty()) {
            sleep(1000);
            add(remaining - added);
            return ZECAM_S_OK;
        }
    }
    // The new firmware did not start: the update is not done.
    ZLOG_E("%s: bootloader stays", kTag);
    return ZECAM_E_TIMEOUT;
}

HRESULT FwUpdater::EraseFlash(unsigned target, uint32_t length, double step) {
    // Rounds up to whole sectors: 65536 bytes need 1, 65537 need 2. The 64-bit sum keeps a length
    // near the top of uint32_t from wrapping to a small count.
    const uint32_t sectors = static_cast<uint32_t>((uint64_t(length) + kFwSector - 1) / kFwSector);
    if (sectors > kFwMaxSectors) {
        ZLOG_E("%s: image too large, %u", "EraseFlash", length);
        return ZECAM_E_INVALIDARG;
    }
    const Model* model = m_device->query_Model();
    // Sector 0 is sent to every kind of camera. For a network camera it is the only command, and
    // its success counts as the whole erase; the others get one command per sector from 1 on.
    HRESULT hr = m_device->fw_Cmd3301(target, 0);
    if (model && (model->flag & kModelNetwork)) {
        if (hr >= 0) add(length * step);
        return hr;
    }
    if (hr < 0) return hr;
    for (uint32_t s = 1; s < sectors; ++s) {
        sleep(10);
        hr = m_device->fw_Cmd3301(target, static_cast<uint8_t>(s));
        if (hr < 0) {
            ZLOG_E("%s: sector %u, hr = 0x%08x", "EraseFlash", s, static_cast<unsigned>(hr));
            return hr;
        }
        // One sector's share: 10 percent over 4 sectors gives steps of 2.5.
        add(length * step / sectors);
    }
    return ZECAM_S_OK;
}

HRESULT FwUpdater::WriteFlashBlocks(bool verify, unsigned target, const uint8_t* data, uint32_t length,
                                    double weight) {
    // With read-back, half of the weight goes to writing and half to reading.
    const double h = verify ? 0.5 : 1.0;
    const Model* model = m_device->query_Model();
    const bool boot = inBootloader();
    const int payload = hidPayload();
    // step is how far the address moves per block. By default 4096 bytes move it by 16, so the
    // third block starts at byte 8192 with address 32; in the other cases the address is a byte
    // offset. The order of the tests matters: network goes before boot loader, and that before HID
    // payload.
    uint32_t block = 4096, step = 16;
    if (model && (model->flag & kModelNetwork))
        block = step = 1024;
    else if (boot)
        block = step = 512;
    else if (payload)
        block = step = static_cast<uint32_t>(payload);
    HRESULT hr;
    if (payload) {
        // A HID transfer is announced with the whole image's length and no data, and the device
        // gets three seconds before the first block.
        hr = WriteFlashBlock(*m_device, !verify, target, nullptr, length, 0, block);
        if (hr < 0) return hr;
        sleep(3000);
    }
    const uint32_t full = length / block, rest = length % block;
    // One round more than the full blocks, for the rest: 10000 bytes in blocks of 4096 go as 4096,
    // 4096 and 1808. When nothing is left over, n is 0 and the loop ends.
    for (uint32_t i = 0; i <= full; ++i) {
        const uint32_t n = i < full ? block : rest;
        if (!n) break;
        hr = WriteFlashBlock(*m_device, !verify, target, data + size_t(i) * block, n, i * step, block);
        if (hr < 0) return hr;
        add(n * weight * h);
    }
    if (payload) {
        hr = WriteFlashBlock(*m_device, !verify, target, nullptr, length, kHidEnd, block);
        if (hr < 0) return hr;
        sleep(100);
        return ZECAM_S_OK;
    }
    if (boot) {
        sleep(100);
        return ZECAM_S_OK;
    }
    // WriteFlashBlock has compared each block right after writing it. This second pass also finds
    // a block that a later write changed.
    if (verify) {
        const uint32_t blocks = full + (rest ? 1 : 0);
        // Reads take whole blocks, so the buffer is rounded up to them; the compare below stops at
        // length and leaves the padding out.
        std::vector<uint8_t> back(size_t(blocks) * block, 0);
        for (uint32_t i = 0; i < blocks; ++i) {
            hr = m_device->fw_Query(target, back.data() + size_t(i) * block, block, i * step);
            if (hr < 0) return hr;
            sleep(10);
            add(block * weight * h);
        }
        return std::memcmp(back.data(), data, length) == 0 ? ZECAM_S_OK : ZECAM_E_CRC;
    }
    // Written without read-back: the camera reloads the FPGA from flash, which takes up to a minute.
    hr = m_device->writePtr("reloadflash", nullptr, 0);
    if (hr < 0) {
        ZLOG_E("%s: reloadflash, hr = 0x%08x", "WriteFlashBlocks", static_cast<unsigned>(hr));
        return hr;
    }
    for (unsigned s = 0; s < kReloadSeconds; ++s) {
        sleep(1000);
        // The whole wait is worth one percent.
        add(1.0 / kReloadSeconds);
    }
    return ZECAM_S_OK;
}

HRESULT FwUpdater::WriteFlashBlock(BaseImpl& device, bool skipVerify, unsigned zone, const void* data,
                                   uint32_t length, uint32_t address, uint32_t blockSize) {
    // Asked of the device passed in and not of m_device, which stays null in the exported call.
    const HRESULT cap = device.query_Cap("hidpayload");
    const bool payload = cap > 0;
    std::vector<uint8_t> buffer;
    const void* send = data;
    uint32_t size = length;
    if (!payload) {
        // The copy below goes into a buffer of exactly blockSize bytes, so the data must exist and
        // fit.
        if (!data || !blockSize || length > blockSize) return ZECAM_E_INVALIDARG;
        if (blockSize > kMaxFlashBlock) {
            ZLOG_E("%s: block size %u too large", "WriteFlashBlock", blockSize);
            return ZECAM_E_INVALIDARG;
        }
        // Without a HID payload a full block is sent each time: a rest of 1808 bytes in a
        // 4096-byte block is followed by 2288 bytes of 0xFF.
        buffer.assign(blockSize, 0xFF);
        std::memcpy(buffer.data(), data, length);
        send = buffer.data();
        size = blockSize;
    } else if (data && length > kMaxFlashBlock) {
        // With a HID payload only the announcement (no data) carries the whole image's length.
        ZLOG_E("%s: block size %u too large", "WriteFlashBlock", length);
        return ZECAM_E_INVALIDARG;
    }
    std::vector<uint8_t> back;
    for (unsigned attempt = 0; attempt < kTries; ++attempt) {
        HRESULT hr = device.ota_Hid(zone, send, size, address);
        if (hr < 0) return hr;
        sleep(10);
        // For a boot loader or a HID payload a successful transfer is the only check, whatever
        // skipVerify says.
        if (device.readPtr("bootloader", nullptr, 0) == 1 || skipVerify || payload) return ZECAM_S_OK;
        back.assign(size, 0);
        hr = device.fw_Query(zone, back.data(), size, address);
        if (hr < 0) return hr;
        // Only the caller's bytes are compared, not the padding. data can't be null here: without
        // a HID payload null was refused above, and with one the function has already returned.
        if (std::memcmp(back.data(), data, length) == 0) return ZECAM_S_OK;
        ZLOG_E("%s: mismatch, address = %u, try = %u", "WriteFlashBlock", address, attempt + 1);
    }
    return ZECAM_E_CRC;
}

// Each call gets a fresh updater, so progress starts at 0 and the LED flag at false.
HRESULT UpdateFirmware(const char* id, const char* path, OrbcamProgressCallback progress, void* ctx,
                       UpdateHost& host) {
    FwUpdater updater(&host, progress, ctx);
    return updater.UpdateFirmware(id, path);
}

// The host supplies only the pauses. The updater neither opens nor closes the device, so the
// handle stays the caller's.
HRESULT WriteFlashBlock(HZecam h, int skipVerify, unsigned zone, const void* data, unsigned length,
                        unsigned offset, unsigned blockSize) {
    if (!h) return ZECAM_E_INVALIDARG;
    PlainHost host;
    FwUpdater updater(&host, nullptr, nullptr);
    return updater.WriteFlashBlock(*BaseImpl::FromHandle(h), skipVerify != 0, zone, data, length, offset,
                                   blockSize);
}

} // namespace zecam
