// FwUpdater: the firmware update of one camera from a package file (Zecam_Update), and the single
// flash-block write that the library also exports (DllWriteFlashBlock).
//
// The update runs on the caller's thread: package check, open with ";updatefw=", fit check (model name,
// hardware range), then up to three images through the device's IUpdate operations (sensor image, FPGA
// image by JTAG or flash, firmware image by the "enum" write, the byte stream, the boot loader or the
// plain flash path), and the finishing reboot or reset. Progress goes to the caller in whole percent,
// rising to 100. The device (and a boot-loader device it was switched to) is closed, and the LED it used
// as an activity light switched off, on every way out.
//
// Sounder than the device family's own updater in three places: an erase failure of any sector ends the
// update (and an image of more than 256 sectors is refused before anything is erased, since sector
// numbers are one byte); a failed "reloadflash" is reported instead of passing as done; a boot-loader
// device that is still present 10 s after it was told to leave ends the update with 0x8001011F.
#pragma once

#include <zecam.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zecam {

class BaseImpl;
struct FwPackage;

// What the update needs of the library around it; the SDK's own opens by id and enumerates, tests give
// their own devices and a clock that does not wait.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // Opens a device by id (options included); null when it cannot be opened.
    virtual BaseImpl* open(const std::string& id) = 0;
    virtual void close(BaseImpl* device) = 0;
    // The ids of the boot-loader devices (vendor 0x04B4, product 0x00E1) present now.
    virtual std::vector<std::string> bootloaderIds() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

constexpr unsigned kFwMaxSectors = 256;
constexpr uint32_t kFwSector = 65536;

class FwUpdater {
public:
    FwUpdater(UpdateHost* host, OrbcamProgressCallback callback, void* ctx);

    // id without marker or options.
    HRESULT UpdateFirmware(const char* id, const char* path);

    // One block of an image on device: padded with 0xFF to blockSize (unless the device takes HID
    // payloads), written, read back and compared unless skipVerify, up to 5 tries (0x80070017 after the
    // last mismatch).
    HRESULT WriteFlashBlock(BaseImpl& device, bool skipVerify, unsigned zone, const void* data,
                            uint32_t length, uint32_t address, uint32_t blockSize);

    // The progress so far, in percent.
    double progress() const { return m_progress; }

private:
    HRESULT run(const std::string& id, const FwPackage& package);
    HRESULT checkOpenResult(BaseImpl& device);
    HRESULT fits(BaseImpl& device, const FwPackage& package);
    HRESULT firmwareImage(const FwPackage& package, const uint8_t* image, uint32_t n, double reserve,
                          bool& written);
    HRESULT switchToBootloader(double portion);
    HRESULT leaveBootloader(double remaining);
    HRESULT EraseFlash(unsigned target, uint32_t length, double step);
    HRESULT WriteFlashBlocks(bool verify, unsigned target, const uint8_t* data, uint32_t length,
                             double weight);
    void add(double percent);
    void report();
    void sleep(uint32_t ms);
    void led(uint16_t state, uint16_t period);
    void closeDevice();
    bool inBootloader();
    int hidPayload();

    UpdateHost* m_host;
    OrbcamProgressCallback m_callback;
    void* m_ctx;
    BaseImpl* m_device = nullptr;
    bool m_ledActivity = false;
    double m_progress = 0;
};

// Zecam_Update's engine over a host: 0 or the failure status.
HRESULT UpdateFirmware(const char* id, const char* path, OrbcamProgressCallback progress, void* ctx,
                       UpdateHost& host);
// DllWriteFlashBlock's engine on an open device (its pauses are the library's own).
HRESULT WriteFlashBlock(HZecam h, int skipVerify, unsigned zone, const void* data, unsigned length,
                        unsigned offset, unsigned blockSize);

} // namespace zecam
