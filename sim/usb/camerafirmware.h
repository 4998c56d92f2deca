// CameraFirmware: the firmware model of a simulated USB camera, the base that the per-model firmware
// builds on. It dispatches the vendor requests of the SDK's request table: it restores keyed words with
// the camera's request key, enforces the status rule of register writes (a write in the wrong form is
// stalled), keeps a register file (device, FPGA and sensor registers) and logs every vendor request it
// receives, so tests can check what reached the camera.
//
// It also holds what persists for the life of the device: the EEPROM image (requests 0xEF/0xEE), the
// data port (0x20/0x21: defect block, EEPROM window), the flash (page buffer by 0xD9, committed and
// erased through registers), the FPGA behind the programming channel (0x31/0x32/0x34/0x35 and the
// bootloader's 0xA0), and the frame stream of its bulk IN endpoints 1 and 2 (FrameStream), started by
// request 0x8A or legacy mode 3 and stopped by 0x8B, legacy modes 0 and 4 or closing the session. The
// model firmware classes set the frame format from the window they were programmed with.
//
// Extension points: onVendorRequest sees every vendor request first (a model answers its own codes and
// returns false to leave the rest to the base); onRegisterWrite sees every register write.
#pragma once

#include "sim/usb/fpgatap.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simdevice.h"

#include <deque>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>

namespace zecam::sim {

// One vendor request as the camera received it.
struct FwRequest {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t wValue = 0; // as on the wire
    uint16_t wIndex = 0;
    uint16_t value = 0; // keyed words restored
    uint16_t index = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data; // OUT data stage
    int status = 0;            // URB status the camera answered with (0, -EPIPE ...)
    bool in() const { return (requestType & 0x80) != 0; }
};

struct CameraConfig {
    uint16_t vendorId = 0x0547;
    uint16_t productId = 0x11C0;
    uint16_t revision = 0x0100; // bcdDevice; 255 or less is the old protocol
    uint64_t modelFlags = 0;    // bits 58 and 59 also select the new register-write form
    unsigned speedMbps = 480;
    std::string product = "Simulated camera";
    std::string serial;   // empty: the bus makes one from the address
    SimFrameFormat frame; // what the stream sends until a model programs its window
    StreamLayout layout = StreamLayout::Plain;
    double fps = 0;                  // 0: frames as fast as the host reads them
    uint32_t eepromSize = 0x8000;    // bytes; reported by request 0x2B (at most 0xFFFF)
    std::string fwVersion = "1.0.0"; // answered raw (no terminator added) to 0x1E
    std::string hwVersion = "1.0";   // and 0x1F
    // The sensor's colour response as white-balance gains (red, green, blue; 256 = 1.0): the Colour
    // scene's sites reach the sensor divided by them, and the on-board processor's white balance
    // (registers 0xD400, 0xD600, 0xD800 while 0xF200 and 0xFC00 are 1) multiplies them back.
    uint16_t sensorWb[3] = {256, 256, 256};
    // A camera with an on-board processor: the sensor mixes the scene's colours by sensorMix (row-major;
    // the inverse of the colour matrix that the processor applies by default), so that the processor's
    // colour matrix (registers 0x6000 to 0x7000 while 0xF200 and 0xF800 are 1) restores them.
    bool sensorMixOn = false;
    double sensorMix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Flash of the simulated camera: 1024-byte pages; the page address comes in registers 0x3300 (low) and
// 0x3500 (high), the page data by request 0xD9 index 0x3700, register 0x2100 = 1 commits it; registers
// 0x2500/0x2700 (address) and 0x2900/0x2C00 (length) with 0x2300 = 1 erase a range to 0xFF.
constexpr uint32_t kSimFlashSize = 0x100000;
// The cooler-voltage registers: a write starts a new sample, so the value read stays the camera's.
constexpr uint16_t kSimTecVoltageRegs[] = {0x4600, 0x7200};
// The model flag of a camera with an on-board processor.
constexpr uint64_t kSimModelProcessor = 0x40000;
// Where an on-board processor's frame trailer carries its white-balance sums (red, green, blue): each
// sum's offset from the end of the pixels and its bytes (little-endian).
struct SimTrailerSums {
    uint16_t at[3];
    uint8_t bytes;
};
constexpr SimTrailerSums kSimWbSums = {{24, 32, 40}, 8};
// The processor's white-balance window: x / 4, width, y / 4 counted from the frame's bottom, height.
constexpr uint16_t kRegIspWbRect[4] = {0x3200, 0x3400, 0x3600, 0x3800};
// The on-board processor's switch, its white-balance switch and its red, green and blue gains.
constexpr uint16_t kRegIspOn = 0xF200;
constexpr uint16_t kRegIspWbOn = 0xFC00;
constexpr uint16_t kRegIspWbGain[3] = {0xD400, 0xD600, 0xD800};
// The processor's colour-matrix and tone-table switches, and the first of the nine matrix coefficients
// (signed, 1023 = 1.0, row by row 0x200 apart). The tone table arrives by request 0xD9 in blocks of 1024
// little-endian 16-bit entries: block b at index 0x2200 + b for a 16-bit table, else 0x2200 + 512 b.
constexpr uint16_t kRegIspMatrixOn = 0xF800;
constexpr uint16_t kRegIspGammaOn = 0xFA00;
constexpr uint16_t kRegIspMatrix = 0x6000;
constexpr uint16_t kIspGammaIndex = 0x2200;
// Largest data-port address the camera keeps (defect block, EEPROM window).
constexpr uint32_t kSimDataPortSize = 0x1000000;

// How a sensor that takes a shutter value is programmed for its exposure (the Sony family and the CCmos
// models RVB01 to RVB03): the sensor register of the shutter value's low byte (the next two hold bits
// 8..15 and, masked, 16 on), the line clock in clocks per microsecond, the gain code's two sensor
// registers with the mask of its high byte, and its law: code = k1 x log10(gain x k0), or in tenths of a
// dB above 3 dB of gain x k0 (k1 = 0), or, reciprocal, code = k0 - k1 / gain (gain in percent). The
// exposed lines are the frame length less the shutter value. Frame and line length are the FPGA's words
// 0x4000/0x5000 and 0x8000, or, where given, three and two sensor registers (low byte first).
struct ExposureLaw {
    const char* code;
    uint16_t shutter;
    uint8_t shutterHighMask;
    double clocksPerUs;
    uint16_t gainLow, gainHigh;
    uint8_t gainMask;
    double k0, k1;
    uint16_t frameSensor = 0;
    uint16_t lineSensor = 0;
    bool reciprocal = false;
    // A sensor of 16-bit registers: the shutter register holds the exposed rows themselves, frame and
    // line length and the gain code are whole words.
    bool words = false;
    // A sensor behind the FPGA's 16-bit port (device register 0x1000 | address low byte := value, then
    // 0x1100 | address high byte := value): the shutter value (13 bits) and the gain code (less 0x6000,
    // code = k1 x log10(gain x k0) + 256) are port words.
    bool port16 = false;
    // The line length (0x8000) the FPGA comes up with, which the host may leave as it is; 0: none.
    uint16_t lineAtReset = 0;

    // The gain (percent) of a logarithmic gain code.
    double logGain(uint32_t gainCode) const {
        const double x =
            k1 > 0 ? std::pow(10.0, gainCode / k1) : std::pow(10.0, (gainCode / 10.0 + 3.0) / 20.0);
        return x / k0;
    }
};

class CameraFirmware : public SimDevice {
public:
    explicit CameraFirmware(const CameraConfig& config);

    // A model's own firmware class, registered under its model code; SimBus::addCamera(model) (and so
    // zecam-sim) builds it in place of this base.
    using Factory = std::unique_ptr<CameraFirmware> (*)(const CameraConfig& config);
    static void Register(const std::string& code, Factory factory);
    static std::unique_ptr<CameraFirmware> Create(const std::string& code, const CameraConfig& config);

    std::vector<uint8_t> configDescriptor() const override;

    // The request key this camera derives once the bus has given it its address.
    uint16_t requestKey() const;
    // True when register writes must carry the 1-byte status stage.
    bool usesStatusByte() const;

    // Register file.
    uint16_t reg(uint16_t address) const;
    void setReg(uint16_t address, uint16_t value);
    uint16_t fpgaReg(uint16_t address) const;
    void setFpgaReg(uint16_t address, uint16_t value);
    uint16_t sensorReg(uint16_t address) const;
    void setSensorReg(uint16_t address, uint16_t value);
    void setIspVersion(uint8_t version);

    // Request log: the newest kFwRequestLog vendor requests (a long run keeps flat memory), or as many
    // as setRequestLogLimit says.
    static constexpr size_t kFwRequestLog = 16384;
    void setRequestLogLimit(size_t limit);
    std::vector<FwRequest> requests() const;
    std::vector<FwRequest> requests(uint8_t code) const;
    void clearRequests();
    // Waits until a request of code has arrived (true) or timeoutMs passed.
    bool waitForRequest(uint8_t code, unsigned timeoutMs);

    bool sessionOpen() const;
    bool streaming() const;

    // Frame stream.
    void setFrameFormat(const SimFrameFormat& format);
    SimFrameFormat frameFormat() const;
    // The trailer every frame carries after its pixels (FrameStream::setTrailer).
    void setFrameTrailer(uint32_t bytes, FrameStream::TrailerFn fn);
    uint32_t frameBytes() const;
    void setFrameRate(double fps);
    void startStream();
    void stopStream();
    void injectStreamFault(const StreamFault& fault);
    // Fault switch: every frame from now on comes bytes bytes short (0: whole again).
    void setShortFrames(uint32_t bytes);
    uint32_t framesStarted() const;
    // The bytes of frame counter as this camera sends it.
    std::vector<uint8_t> expectedFrame(uint32_t counter) const;
    // With the response on, the scene's brightness follows the exposure time and gain the host programs
    // (a model firmware decodes them, see setExposureScale); off, the scene shows as drawn. Off at first,
    // so that a test's frames stay what it expects while the host's automatic exposure moves.
    void setExposureResponse(bool on);
    bool exposureResponse() const;
    // The scene's scale the frames show now (4096 = 1.0).
    uint32_t exposureScale() const;
    // The exposure the sensor takes from what the host programmed, as the model firmware decodes it:
    // time in microseconds and gain in percent; 0 time until programmed, or for a camera whose exposure
    // the simulator does not decode.
    virtual double exposureTime() const { return 0; }
    virtual double exposureGain() const { return 100; }
    // The on-board processor's white-balance sums of frame counter over its window (kRegIspWbRect), in
    // units of bits bits: the sensor's colours before the processor's gains, matrix and tone table, from
    // which the host finds those gains. False while no window is programmed or it leaves the frame.
    bool processorWbSums(uint32_t counter, unsigned bits, int64_t sums[3]) const;
    // Test switch: with it off the on-board processor leaves its white-balance sums out of the frames'
    // trailers (their bytes stay 0), as a firmware that does not measure them; on at first.
    void setProcessorWbSumsSent(bool on);
    bool processorWbSumsSent() const;
    // Writes sums at layout into a trailer of bytes bytes (each one that fits).
    static void PutTrailerSums(uint8_t* out, uint32_t bytes, const SimTrailerSums& layout,
                               const int64_t sums[3]);
    // With frame timing on, frames follow the sensor's frame period as the model firmware decodes it from
    // what the host programmed (setFramePeriod); off, they come at the configured rate. Off at first, so
    // that tests are not held to a real camera's pace.
    void setFrameTiming(bool on);
    // With the tone table shown, the on-board processor's tone table (contrast, brightness, gamma) acts on
    // the frames; off, the frames keep the scene's values, as the tests of the scene expect. Off at first.
    void setIspTone(bool on);
    // The frame period the camera runs at now (microseconds); 0 without one.
    double framePeriodUs() const;

    // The camera looks at a flat field (SimScene::Flat) from now on.
    void setFlatScene(uint8_t level, uint8_t vignettePercent, uint8_t darkPattern);
    // The scene stops drifting from frame to frame (SimFrameFormat::still).
    void setStillScene(bool on);
    // Hot pixels of the sensor, per mode: frames of a mode's size show its sites at full scale, and the
    // data port holds the defect block that lists them (SimDefectBlock) with serialNumber in it.
    void setSensorDefects(const std::vector<SimModeDefects>& modes, const std::string& serialNumber);

    // Persistent memories.
    std::vector<uint8_t> eeprom(uint32_t address, uint32_t length) const;
    void writeEeprom(uint32_t address, const std::vector<uint8_t>& bytes);
    // Fault switch: the next EEPROM write request stores only its first bytes bytes and then stalls,
    // as an EEPROM that loses power or its link part-way through a write. One write only.
    void failNextEepromWrite(uint32_t bytes);
    std::vector<uint8_t> dataPort(uint32_t address, uint32_t length) const;
    void writeDataPort(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> flash(uint32_t address, uint32_t length) const;
    void setFlashBusy(bool busy);
    void setVersionTexts(const std::string& firmware, const std::string& hardware);

    // The FPGA behind the programming channel, under the device's lock.
    Locked<FpgaTap> fpga() { return Locked<FpgaTap>(m_lock, m_fpga); }

    // Firmware update. The update channel writes three stores of flash: the sensor image, the FPGA's
    // flash and the firmware's flash. Request 0x35 selects the store (index 1 the FPGA's, index 0 the
    // firmware's; opening the session selects the sensor's). 0x33 IN (index = sector) erases 64 KiB of
    // the selected store to 0xFF; 0x31 OUT writes a block and 0x32 IN reads one at index x 256 bytes. A
    // write only clears bits, as flash does, so a block written over unerased flash reads back wrong.
    // Blocks and JTAG instructions share 0x31/0x32: instructions are at most 33 bytes, blocks longer.
    // 0x29 OUT and 0x28 IN move the byte stream at offset value. After a device reset (0x30) following
    // writes to the firmware's flash, the camera runs the new firmware: its version text (answered to
    // 0x1E) is the text at the start of that flash, NUL-terminated within 16 bytes.
    enum class FwStore : uint8_t { Sensor, Fpga, Firmware };
    std::vector<uint8_t> firmwareStore(FwStore store, uint32_t length) const;
    std::vector<uint8_t> byteStream(uint32_t length) const;
    std::string firmwareVersion() const;
    // Fault switches: erasing sector stalls (-1: none); after blocks more block writes the camera drops
    // off the bus (-1: never), as a camera unplugged in the middle of an update.
    void failSectorErase(int sector);
    void dropAfterFlashBlocks(int blocks);
    // A camera with a boot loader (SimBus::addBootloader sets this): request 0x83 with value 0 and index
    // 0 (a guide pulse always has a duration) is answered, then enter runs and the camera restarts into
    // its boot loader. Without it, 0x83 is only logged.
    void setBootloaderEntry(std::function<void()> enter);
    // The boot loader's hand-over: the firmware's flash is erased and holds image from its start, and the
    // camera runs it from its next enumeration on (version text, no session open).
    void runFirmware(const std::vector<uint8_t>& image);

    // Camera pipes (bulk IN endpoint 0x80 | pipe, pipe 3 and up): messages for bReadPipe.
    void queuePipeMessage(uint8_t pipe, const std::vector<uint8_t>& message);
    // Bytes the host wrote to the UART (request 0xEC); reads (0xEB) return what queueUart queued.
    std::vector<uint8_t> uartWritten() const;
    void queueUart(const std::vector<uint8_t>& bytes);
    void setGuiding(bool busy);
    // The state and period (ms) an LED was last set to by request 0xED; zero for one never set.
    struct LedState {
        uint16_t state = 0;
        uint16_t period = 0;
    };
    LedState led(uint8_t index) const;

protected:
    // A model's own answer to a vendor request (keyed words already restored in call); return true when
    // handled, with reply filled (IN data into data).
    virtual bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply);
    UrbResult onControl(const SetupPacket& setup, uint8_t* data) override;
    void onFaulted(const SetupPacket& setup, const uint8_t* data, int status) override;
    // Every register write (0x0B, and each pair of 0xDA) after the register file took it.
    virtual void onRegisterWrite(uint16_t address, uint16_t value);
    // Every FPGA word write (0x0D) after the FPGA register file took it.
    virtual void onFpgaWrite(uint16_t, uint16_t) {}
    // Every sensor register write of request 0x26 after the sensor registers took it.
    virtual void onSensorWrite(uint16_t address, uint16_t value);
    // The brightness scale of the programmed exposure time x gain (4096 = 1.0 at 10 ms and gain 100):
    // the frames show it while the response is on.
    void setExposureScale(uint32_t scale);
    // The sensor's frame period in microseconds as programmed (0: not known); frames follow it while
    // frame timing is on.
    void setFramePeriod(double us);
    // Bits per entry (and log2 of the entries) of the processor's tone table.
    void setIspGammaDepth(uint8_t depth);
    // The sensor's black level as its registers hold it: level in units of a sample of bits bits. The
    // frames show it at their own depth (SimFrameFormat::blackLevel).
    void setBlackLevel(uint32_t level, unsigned bits);
    bool inReady(uint8_t endpoint) override;
    std::chrono::steady_clock::time_point inReadyAt(uint8_t endpoint) override;
    UrbResult fillIn(uint8_t endpoint, uint8_t* buffer, uint32_t length) override;
    void onClearHalt(uint8_t endpoint) override;
    void onCancel(uint8_t endpoint) override;

private:
    // The site gains of the sensor's response and the on-board processor's white balance.
    void applyWhiteBalance();
    // The processor's colour matrix and tone table, as the frames show them.
    void applyIspColour();
    void ispGammaBlock(uint16_t index, const std::vector<uint8_t>& data);
    void applyFrameRate();
    bool memoryRequest(const FwRequest& call, uint8_t* data, UrbResult& reply);
    UrbResult flashBlock(const FwRequest& call);
    static bool IsStreamEndpoint(uint8_t endpoint) { return endpoint == 0x81 || endpoint == 0x82; }
    FwRequest makeCall(const SetupPacket& setup, const uint8_t* data) const;
    void log(FwRequest call);
    UrbResult dispatch(const FwRequest& call, uint8_t* data);

    CameraConfig m_config;
    std::map<uint16_t, uint16_t> m_regs, m_fpgaRegs, m_sensorRegs;
    std::deque<FwRequest> m_log;
    size_t m_logLimit = kFwRequestLog;
    std::condition_variable_any m_logged;
    uint8_t m_ispVersion = 0;
    bool m_session = false;
    bool m_streaming = false;

    FrameStream m_stream;
    std::vector<uint8_t> m_eeprom;
    int64_t m_eepromWriteCut = -1;   // bytes the next EEPROM write stores before it fails; -1 none
    std::vector<uint8_t> m_dataPort; // grows as written, up to kSimDataPortSize
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_flashPage;
    FpgaTap m_fpga;
    std::vector<uint8_t> m_stores[3];
    FwStore m_store = FwStore::Sensor;
    bool m_firmwareWritten = false;
    std::vector<uint8_t> m_byteStream;
    int m_failSector = -1;
    int m_dropAfter = -1;
    std::function<void()> m_enterBootloader;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> m_pipes;
    std::vector<uint8_t> m_uartOut;
    std::deque<uint8_t> m_uartIn;
    bool m_guiding = false;
    uint16_t m_heartbeat = 0;
    std::map<uint16_t, uint8_t> m_hwEvents;
    std::map<uint8_t, LedState> m_leds;
    uint32_t m_siteGain[3] = {4096, 4096, 4096}; // of the frames, from the sensor and the processor
    // The last white-balance sums the processor took, kept while the frames under its window stay alike.
    struct WbSumsMemo {
        bool valid = false;
        SimFrameFormat format;
        uint32_t shift = 0; // the frame counter; 0 for a scene that holds still
        uint32_t window[4] = {};
        unsigned bits = 0;
        int64_t sums[3] = {};
    };
    mutable WbSumsMemo m_wbSums;
    std::vector<SimModeDefects> m_defects;
    bool m_exposureResponse = false;
    bool m_wbSumsSent = true;   // setProcessorWbSumsSent
    uint32_t m_exposure = 4096; // programmed exposure scale
    uint32_t m_blackLevel = 0;  // the sensor's black level, in samples of m_blackBits bits
    unsigned m_blackBits = 8;
    uint8_t m_ispGammaDepth = 8;
    std::vector<uint16_t> m_ispGamma; // as received; used once its last block came
    bool m_ispGammaWhole = false;
    bool m_ispToneShown = false;
    bool m_ispMatrixOn = false;
    double m_ispMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool m_frameTiming = false;
    double m_framePeriodUs = 0;
};

} // namespace zecam::sim
