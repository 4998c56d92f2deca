// CUsb: the USB side of every USB camera and USB or HID accessory. It opens the device named by its id
// (libusb, or hidapi for HID devices), runs the open and close sequences, sends every vendor control
// request (VenReq and the register helpers) and the HID field reports.
//
// Each CUsb owns its libusb context, created when the handle is opened (never at load time), so several
// open cameras never share event handling.
//
// Owned parts: the vendor request layer (CUsbRequest) and the storage (CUsbEeprom: EEPROM, data port,
// flash and the named fields); the operations of both below delegate to them. The class itself is spread
// over open and close (cusb.cpp), HID reports (cusbhid.cpp), the bulk frame engine (cusbgrab.cpp) and the
// device feature operations (cusbfeature.cpp).
#pragma once

#include "models/table/model.h"
#include "usb/cam.h"
#include "usb/cusbeeprom.h"
#include "usb/cusbrequest.h"
#include "usb/framecontext.h"
#include "usb/vendorrequest.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;
struct hid_device_;
typedef struct hid_device_ hid_device;

namespace zecam {

// Model flag bits the transport tests.

constexpr uint16_t kBootloaderVid = 0x04B4;
constexpr uint16_t kBootloaderPid = 0x00E1;
constexpr unsigned kMaxTransfers = 26;
constexpr unsigned kVenReqTimeoutMs = 2000;
constexpr unsigned kHidReportSize = 64;

class CUsb : public Cam {
public:
    CUsb(uint8_t* resolutionIndex, uint8_t bulkEndpoint, const Model* model, Implcfg* configuration,
         const char* id, uint32_t transferCount, uint8_t family);
    // A temporary transport without model and configuration, for the id-level queries; CUsbInit next.
    CUsb();
    ~CUsb() override;

    void CUsbInit(const char* id);
    HRESULT NewHandle();
    HRESULT bOpenUSB(int start);
    HRESULT bNewOpen(int start);
    void DelHandle();

    // Block size of the bulk transfers: the model's, rescaled by a percentage other than 100, rounded up
    // to 1024 bytes (USB 3) or 512 and used only when at least that large.
    static uint32_t ScaleBlockSize(uint32_t modelBlockSize, unsigned percent, bool usb3);

    // Cam operations implemented here.
    bool IsGlobalIoControl(unsigned ioType) override;
    uint64_t GetFeatureFlags() override;
    bool IsOpen() override;
    bool bHoldsFrames() override;
    HRESULT bDeviceReset() override;
    HRESULT bWriteReg(uint16_t address, uint16_t value) override;
    HRESULT bReadReg(uint16_t address, uint16_t* value) override;
    HRESULT bSetLowNoise(uint8_t on) override;

    // EEPROM, data port, flash and named fields (the storage part).
    int bReadDefect(std::vector<uint8_t>& block) override;
    int bRdEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) override;
    int bWrEEPROM(uint32_t address, const uint8_t* data, uint32_t length) override;
    int GetEEPROMSize() override;
    HRESULT bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) override;
    HRESULT bWriteDefect(uint32_t length, const uint8_t* record) override;
    HRESULT bReadDefectBlock(uint32_t length, uint8_t* buffer) override;
    // Output sizes: "name" and "slotname" 64 bytes, "fwversion" and "hwversion" 16, "sn" and
    // "mcuversion" 32; texts always come back NUL-terminated within them.
    HRESULT ReadInfoField(const char* name, void* out, uint32_t arg) override;
    HRESULT bWritePtr(const char* name, const void* data, uint32_t value) override;
    // Data port: 32-bit byte addresses, 4096-byte pieces; bytes moved or a status.
    int bDPRead(uint8_t* buffer, uint32_t length, uint32_t address);
    int bDPWrite(const uint8_t* data, uint32_t length, uint32_t address);
    HRESULT WriteStoredName(const char* name);
    // The stored name (64 bytes, NUL-terminated) and serial (32 bytes) of a device by id, through a
    // temporary transport that does not open the device as a camera.
    static HRESULT QueryStoredName(const char* id, char name[64]);
    static HRESULT QueryStoredSerial(const char* id, char serial[32]);

    // Device feature operations (cusbfeature.cpp).
    HRESULT bIspEn(bool on) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    HRESULT bSetLEDState(uint16_t index, uint16_t state, uint16_t period) override;
    HRESULT bIspSetWB(const int32_t gains[3]) override;
    HRESULT bIspSetBB(const uint16_t levels[3]) override;
    HRESULT bIspSetMatrix(const double matrix[9]) override;
    HRESULT bIspSetAWBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetAERect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetABBRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    HRESULT bIspSetGamma(const void* table, int depth) override;
    HRESULT bPause(bool pause) override;
    HRESULT bFlush() override;
    HRESULT bSetDdrRealtime(uint8_t mode) override;
    HRESULT bSetSequencerNumber(uint32_t number) override;
    HRESULT bGetHwEvent(uint16_t event) override;
    HRESULT bSetHwEvent(uint16_t event, uint8_t enable) override;
    HRESULT bSetTestPattern(uint32_t pattern) override;
    HRESULT bWriteRoi(const CamRect& roi) override;
    HRESULT bWriteRoiN(const CamRect* list, unsigned count, const CamRect& adjusted) override;
    HRESULT bReload(int value) override;
    HRESULT bGetSequencerMode(uint8_t* mode) override;
    HRESULT bGetHeartbeat(int* period) override;
    HRESULT bSetHeartbeat(uint32_t period) override;
    HRESULT bEnableLevelRange(bool on) override;
    HRESULT bWriteLevelRange(uint16_t mode, const CamRect* roi, const uint16_t low[4],
                             const uint16_t high[4]) override;
    HRESULT bFeedPipe(uint8_t pipe) override;
    HRESULT bReadPipe(uint8_t pipe, void* buffer, uint32_t length, const RunFlag* run) override;
    HRESULT bWritePipe(uint8_t pipe, const void* buffer, uint32_t length) override;
    HRESULT bWriteUart(const uint8_t* data, uint32_t length) override;
    HRESULT bReadUart(uint8_t* buffer, uint32_t length) override;
    HRESULT bST4PlusGuide(uint8_t direction, uint32_t ms) override;
    int bST4PlusGuideState() override;
    HRESULT bSetHdrKB(uint16_t k, uint16_t b) override;
    HRESULT bSetHdrThreshold(uint16_t threshold) override;
    HRESULT bSetReadoutMode(uint8_t mode) override;
    HRESULT bSetDynamicDefect(uint8_t t1, uint8_t t2) override;
    HRESULT bSetAEMode(uint8_t mode) override;
    HRESULT bSetAETarget(uint16_t target) override;
    HRESULT bSetAEPolicy(uint8_t policy) override;
    HRESULT bSetAETimeRange(uint32_t minUs, uint32_t maxUs) override;
    HRESULT bSetAEGainRange(uint16_t minGain, uint16_t maxGain) override;
    HRESULT bSetAEThreshold(uint8_t threshold) override;
    HRESULT bSetAEPeak(uint8_t peak) override;
    HRESULT bSetAEDamp(uint16_t a, uint16_t b) override;
    HRESULT bSetAEOverThreshold(uint16_t threshold) override;
    HRESULT bSetAEOverPolicy(uint16_t policy) override;
    HRESULT bSetHz(uint8_t hz) override;
    // ISP enable helpers of the models' ISP set-up.
    HRESULT IspEnMatrix();
    HRESULT IspEnGamma();
    void IspEnWB();
    HRESULT IspSetDebayer(uint16_t value);
    HRESULT IspSetBayer(uint16_t value);
    HRESULT bFlush2A(); // command 0x2A under the status rule

    // Bulk frame engine (cusbgrab.cpp). Reads one frame of frameSize bytes into data: 1 a complete
    // frame, 0 none (stopped, time-out, transfer error, retries used up), -3 nothing within the
    // no-packet time-out, -2 the device is gone. timeoutMs 0xFFFFFFFF waits without limit.
    int UsbGrabFrame(uint8_t* data, const RunFlag* run, uint32_t frameSize, uint32_t timeoutMs);
    void SubmitTransfer(FrameContext& frame);
    static void Calc2630(FrameContext& frame);
    // Where the bulk stream stands after the last block the reads took from it: between frames, inside a
    // frame (the last block was a full one), or after a bridge's tail end whose zero-length block is owed.
    enum StreamAt : uint8_t { kBetweenFrames = 0, kInsideFrame = 1, kEndOwed = 2 };
    // The camera is about to start its bulk stream: the next read begins at a frame's start.
    void StreamStarts() { m_streamAt = kBetweenFrames; }
    // 1 when the camera's bulk stream has stopped, else 0 (also on failure).
    uint8_t bIsBulkStop();

    // Operations CUsb adds, in slot order.
    virtual void CloseUSB();
    virtual HRESULT bLegacyInit(uint16_t mode);
    virtual void bSpare4();
    virtual bool IsSecondPid();
    virtual HRESULT GetFpgaVersion(uint16_t* version);
    virtual HRESULT bGetTECTarget(int* target);
    virtual HRESULT bSetLowNoiseHw(uint8_t on);
    // Checks one completed block of slot and copies it into the frame; false rejects it.
    virtual bool OnGrabPacket(FrameContext& frame, unsigned slot);
    virtual uint8_t GetEEPROMWriteRequest();
    virtual uint8_t GetEEPROMReadRequest();
    virtual HRESULT bLegacyFini();
    virtual void bWriteRoiHw(const CamRect& roi);
    virtual void bWriteRoiNHw(const CamRect* list, unsigned count, const CamRect& roi);
    // The 17 register addresses of the level-range block (left untouched for colour models).
    virtual void GetLevelRangeRegs(uint16_t registers[17]);
    virtual bool bFlashBusy();
    virtual uint32_t GetFlashSize(unsigned zone);
    virtual uint32_t GetFlashAddr(unsigned zone, uint32_t address);
    virtual HRESULT bFlashWrite(uint32_t page, const uint8_t* data, uint32_t length);
    virtual HRESULT bFlashRead(uint32_t page, uint8_t* data, uint32_t length);
    virtual HRESULT bFlashErase(uint32_t address, uint32_t length);

    // Vendor requests (the request layer). VenReq sends one control request on endpoint 0 (2000 ms time-out)
    // and maps the libusb result; countFailure counts transport failures in request().deviceFailures().
    HRESULT VenReq(const VenReqSetup& setup, void* data, uint32_t length, uint32_t* transferred,
                   bool countFailure);
    uint16_t Keyed(uint16_t word) const;
    // The status rule: register writes carry a 1-byte IN status stage on old firmware (revision 255 or
    // less without model flag bits 58 and 59, or no model at all), else they are OUT without data.
    bool UsesStatusByte() const;
    bool IsOldProtocol() const { return UsesStatusByte(); }
    // One keyed register-style write (0x0B, 0x0D, 0x26 ...) under the status rule.
    HRESULT WriteKeyed(uint8_t request, uint16_t index, uint16_t value);
    HRESULT UsbReadReg(uint16_t address, uint16_t* value);
    HRESULT bWriteRegList(const uint16_t* words, unsigned count);
    HRESULT bWriteSensorList(const uint16_t* words, unsigned count);
    HRESULT WriteSensorPort8(uint16_t address, uint8_t data);
    HRESULT WriteSensorPort16(uint16_t address, uint16_t data);
    HRESULT bWriteRegBulk(const uint16_t* pairs, uint32_t bytes);
    HRESULT bWriteHwBulk(const uint16_t* triples, uint32_t bytes);

    // HID field reports: 64-byte output reports [1, command, id high, id low, data...].
    HRESULT bWriteHid(uint16_t field, const uint8_t* data, unsigned length);
    static HRESULT bWriteHidCmd(hid_device* device, uint16_t field, uint16_t value);
    // One whole 64-byte output report as given (the firmware transfer's reports), without pacing.
    HRESULT bWriteHidReport(const uint8_t report[kHidReportSize]);
    // Byte count of the answer (at most 64) or a status.
    int bReadHid(uint16_t field, uint8_t out[kHidReportSize]);

    bool IsBootloader() const { return m_vid == kBootloaderVid && m_pid == kBootloaderPid; }

    CUsbRequest& request() { return m_request; }
    CUsbEeprom& eeprom() { return m_eeprom; }

    uint32_t m_transferCount = 0;
    uint32_t m_blockSize = 0;
    uint8_t m_bulkEndpoint = 0;
    uint8_t m_family = 0; // 1: R2630 family
    uint8_t m_isHid = 0;
    uint8_t m_legacyClose = 1;
    uint8_t m_familyState = 0; // state byte of the CSonyCmos family
    uint8_t m_sessionOpen = 0; // 0x87 sent, 0x88 due at close
    uint8_t m_secondPid = 0;
    uint8_t m_ispVersion = 0; // request 0x10; above 0x37 adds feature flag 0x20000
    char m_id[1024] = {};
    uint16_t m_vid = 0;
    uint16_t m_pid = 0;
    uint32_t m_retryCount = 0;
    uint32_t m_packetCount = 0;
    uint32_t m_badPacketCount = 0;
    std::atomic<uint8_t> m_streamAt{kBetweenFrames}; // a StreamAt; set by the grab's completions
    hid_device* m_hid = nullptr;
    libusb_context* m_ctx = nullptr;
    std::mutex m_transferLock; // serialises bulk transfer submission

    struct TransferFree {
        void operator()(libusb_transfer* t) const;
    };
    struct BufferFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<libusb_transfer, TransferFree> m_pipeTransfer;
    std::unique_ptr<libusb_transfer, TransferFree> m_transfers[kMaxTransfers];
    std::unique_ptr<uint8_t, BufferFree> m_buffers[kMaxTransfers]; // block size each, 64-byte aligned

private:
    HRESULT AllocateTransfers();
    void FreeTransfers();
    HRESULT WriteHidReport(const uint8_t* report);
    void LevelRange(uint16_t pairs[34], uint16_t mode, const CamRect* roi, const uint16_t low[4],
                    const uint16_t high[4]);
    HRESULT IspRect(const uint16_t registers[4], uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    HRESULT WriteRegs(const uint16_t* pairs, unsigned count); // each written, the last status returned
    HRESULT PipeStatus(libusb_transfer* transfer, uint8_t endpoint, const RunFlag* run);
    static void GrabCallback(libusb_transfer* transfer);
    // Starts the frame over: the transfers still in flight become its first blocks. False when more are in
    // flight than the frame takes (the read is ended).
    static bool RestartFrame(FrameContext& frame);

    CUsbRequest m_request{*this};
    CUsbEeprom m_eeprom{*this};
};

} // namespace zecam
