// CSonyCmos: the transport base of the cameras that drive a Sony CMOS sensor through the camera's FPGA.
// Besides its two Cam operations (fan switch, cooler voltage) it holds what the family's model units
// share: the device register map, the two ways to the sensor's registers (request 0x26, or the sensor
// ports 0x1002/0x1003 of the FPGA), the family predicates and the shapes of the exposure, gain,
// black-level, ISP and stream steps, each with the model's constants as arguments.
//
// Every register write of the family (requests 0x0B and 0x26) follows the transport's write rule: on
// a device of revision 255 or less whose row has neither flag bit 58 nor 59 it goes device to host and
// reads back one ignored byte, else host to device without data; value and index are keyed.
#pragma once

#include "models/csony.h"

#include <cstddef>
#include <cstdint>

namespace zecam {

class Implcfg;
struct Model;

// Device registers of the family's FPGA.
constexpr uint16_t kSonyRegBitDepth = 0x0200;   // 1 in high-bit-depth mode, else 0
constexpr uint16_t kSonyRegStream = 0x0A00;     // 0 stops the frame stream; 0 then 0xFFFF starts it
constexpr uint16_t kSonyRegPageBase = 0x1000;   // page port p at 0x1000 + p: (r << 8) | v
constexpr uint16_t kSonyRegPortFirst = 0x1002;  // sensor port of the 0x30xx page: (r << 8) | v
constexpr uint16_t kSonyRegPortSecond = 0x1003; // sensor port of the 0x31xx page
constexpr uint16_t kSonyRegReadout = 0x2000;    // readout mode select
constexpr uint16_t kSonyRegFrameHigh = 0x4000;  // frame length in lines, high 16 bits
constexpr uint16_t kSonyRegFrameLow = 0x5000;   // and low 16 bits
constexpr uint16_t kSonyRegLineLength = 0x8000; // line length in the model's clock units
constexpr uint16_t kSonyRegOutWidth = 0xA200;   // FPGA output window: width / 8 (or / 4)
constexpr uint16_t kSonyRegOutHeight = 0xA400;  // height
constexpr uint16_t kSonyRegOutMode = 0xA600;    // mode
constexpr uint16_t kSonyRegOutStart = 0xA800;   // start or model constant
constexpr uint16_t kSonyRegBinPathA = 0xAA00;   // binning path select
constexpr uint16_t kSonyRegBinPathB = 0xAC00;
constexpr uint16_t kSonyRegLongTrailer = 0xEE00; // 1: the camera sends the long frame trailer
constexpr uint16_t kSonyRegTecNew = 0x4600;      // cooler-voltage sample
constexpr uint16_t kSonyRegTecOld = 0x7200;      // the same on the old write form
constexpr uint16_t kSonyRegWait = 0xFFFF;        // in a register list: wait value milliseconds

// Targets of a bulk list entry (request 0x22: target, register, value).
constexpr uint16_t kSonyBulkSensor = 0x0134; // a sensor register, byte value
constexpr uint16_t kSonyBulkFpga = 0x02BA;   // an FPGA register

// Pixel formats whose samples are wider than 8 bits (bit n for format code n): RAW10 to RAW16, GMCY12,
// RAW12PACK, RAW11, the HDR formats, RAW10PACK and RAW14PACK.
constexpr uint32_t kSonyHighBitDepthFormats = 0x1FF41E;

// High-bit-depth mode: the model's bit depth is above 8 and the pixel format is a wide one.
bool SonyHighBitDepth(const Model* model, uint8_t pixelFormat);
// A USB 2 row: none of the flags 0x40 (USB 3 row), bit 58 and bit 59.
bool SonyUsb2Row(const Model* model);

// The value of a sensor-port write: byte v to sensor register r of the port's page.
constexpr uint16_t SonyPortWord(uint8_t reg, uint8_t value) {
    return static_cast<uint16_t>(reg << 8 | value);
}

// The exposure shape: lines = t x factor / line length + 0.5 as an unsigned integer (2^32 or more
// counts as 0; 0 becomes 1). While lines < frameBase - margin the frame length is frameBase and the
// shutter value frameBase - lines; otherwise the frame is lengthened to lines + tail (saturating) and
// the shutter value is tail.
struct SonyExposure {
    uint32_t lines;
    uint32_t frameLength;
    uint32_t shutter;
};
SonyExposure SonyExposureLines(uint32_t us, double factor, uint32_t lineLength, uint32_t frameBase,
                               uint32_t margin, uint32_t tail);

// Long exposures on a sensor that keeps its own 16-bit line length: while rows exceed maxRows the rows
// halve and the line length doubles. Once the word cannot double any further (above 0x7FFF) the rows stay
// at maxRows, the longest exposure the sensor holds at that line length.
struct SonyRows {
    uint32_t rows;
    uint16_t lineLength;
};
SonyRows SonyHalveRows(uint32_t rows, uint32_t lineLength, uint32_t maxRows);

// One speed level of a model's line-length table: the USB 3 value per resolution index, in 8-bit and in
// high-bit-depth mode, and the USB 2 value per index.
struct SonySpeedRow {
    uint16_t usb3[3][2];
    uint16_t usb2[3];
};
// The line length of a level: levels past the table give other. A USB 2 row doubles the value in
// high-bit-depth mode; the line-length registers have 16 bits, so a doubled value saturates at 0xFFFF.
uint32_t SonyLineLength(const SonySpeedRow* table, size_t levels, uint32_t other, uint16_t level,
                        unsigned index, bool highBitDepth, bool usb2Row);
template <size_t N>
uint32_t SonyLineLength(const SonySpeedRow (&table)[N], uint32_t other, uint16_t level, unsigned index,
                        bool highBitDepth, bool usb2Row) {
    return SonyLineLength(table, N, other, level, index, highBitDepth, usb2Row);
}

// The gain code 2048 - 204800 / gain of the sensors with an inverse gain register. A gain below 100 (0
// included) counts as 100, code 0: lower codes would wrap in the register.
uint32_t SonyGainCodeInverse(uint16_t gain);

// The gain code trunc(k1 x log10(gain x k0)). A gain below 1/k0 (or 0) gives code 0 rather than a
// negative code: the sensor registers take the low bits only.
uint32_t SonyGainCode(uint16_t gain, double k0, double k1);

// Exposure rows in whole-number clock units: (clocksPerUs x t + lineLength / 2) / lineLength in 64-bit
// arithmetic; 0 when the line length is 0 or the quotient needs more than 32 bits.
uint32_t SonyExposureRows(uint32_t us, uint32_t clocksPerUs, uint32_t lineLength);

// The gain code in tenths of a decibel above 3 dB: trunc((20 x log10(gain x k0) - 3) x 10), 0 where
// that would be negative.
uint32_t SonyGainCodeDb(uint16_t gain, double k0);

// The frame trailer the camera sends: its bytes, whether it carries the tick count and frame counter,
// and the camera's clock in ticks per microsecond.
struct SonyTrailer {
    uint32_t bytes;
    bool counters;
    double ticksPerUs;
    uint32_t sequenceAt = 0; // the frame counter's bytes before the end; 0: by the trailer's length
};
// The 60-byte trailer with counters when the FPGA version word lies in [low, high], else 52 bytes without.
constexpr SonyTrailer SonyTrailerFor(uint16_t fpgaVersion, uint16_t low, uint16_t high, double ticksPerUs) {
    return fpgaVersion >= low && fpgaVersion <= high ? SonyTrailer{60, true, ticksPerUs}
                                                     : SonyTrailer{52, false, ticksPerUs};
}
// The fixed 68-byte trailer (counters always, 100 ticks per microsecond).
constexpr SonyTrailer kSonyFixedTrailer = {68, true, 100.0};

// The window of a ROI for the window writers: the all-zero ROI is the full frame (fullWidth x
// fullHeight); otherwise right stays unless left and right are both 0 (then 0), bottom stays. Width and
// height are taken as 16 bits.
struct SonyWindow {
    uint16_t width;
    uint16_t height;
    int32_t left;
    int32_t top;
    int32_t bottom;
};
SonyWindow SonyWindowOf(const CamRect& roi, int32_t fullWidth, int32_t fullHeight);

// The two black-level register bytes: in high-bit-depth mode level & 0xFF and (level >> 8) & 0xF,
// otherwise (level x 16) & 0xFF and (level >> 4) & 0xF.
struct SonyBlackLevel {
    uint8_t low;
    uint8_t high;
};
SonyBlackLevel SonyBlackLevelBytes(uint16_t level, bool highBitDepth);

// The on-board ISP at start: on when the configuration's IspEnable is 1, off when it is -1, otherwise
// on unless raw output is on in its plain form. Without a configuration the library-wide IspEnable
// setting decides the same way.
bool SonyIspOn(const Implcfg* configuration);

// The long frame trailer (and the 0xEE00 write) applies when the FPGA version word lies in [low, high].
constexpr bool SonyLongTrailer(uint16_t fpgaVersion, uint16_t low, uint16_t high) {
    return fpgaVersion >= low && fpgaVersion <= high;
}

class CSonyCmos : public CSony {
public:
    using CSony::CSony;

    HRESULT bSetFan(uint16_t level) override;
    // The FPGA version word read at open.
    HRESULT GetFpgaVersion(uint16_t* version) override;
    // Samples the cooler voltage: register R := 0 twice 1 ms apart, then R is read. voltage gets the
    // value read (0 to 0xFFFF), or -1 when any of the three requests fails (whose status is returned).
    HRESULT bGetTecVoltage(int* voltage) override;

    // Sensor registers by request 0x26: one register, or a list of (register, byte) pairs in which
    // register 0xFFFF waits value milliseconds; the list stops at its first failing write.
    HRESULT WriteSensorReg(uint16_t address, uint16_t value);
    HRESULT WriteSensorPairs(const uint16_t* words, unsigned count);
    // Device registers as a list of (address, value) pairs, with the same waits and stop rule.
    HRESULT WriteRegPairs(const uint16_t* words, unsigned count);
    // One sensor register (0x30xx or 0x31xx) through the FPGA's sensor ports.
    HRESULT WriteSensorPort(uint16_t sensorAddress, uint8_t value);
    // One sensor register by page and address (page << 8 | address) through the FPGA's page ports:
    // device register 0x1000 + page := (address << 8) | value.
    HRESULT WriteSensorPageReg(uint16_t pageAddress, uint8_t value);
    template <size_t N>
    HRESULT SensorPairs(const uint16_t (&words)[N]) {
        return WriteSensorPairs(words, N);
    }
    // A bulk list of (target, register, value) entries in one request 0x22.
    template <size_t N>
    HRESULT BulkList(const uint16_t (&triples)[N]) {
        static_assert(N % 3 == 0, "whole entries");
        return bWriteHwBulk(triples, static_cast<uint32_t>(sizeof triples));
    }
    template <size_t N>
    HRESULT RegPairs(const uint16_t (&words)[N]) {
        return WriteRegPairs(words, N);
    }

    // The held shutter: one sensor list (hold := 1, the shutter's low byte, middle byte and bit 16 at
    // shutterRegister and the two after it, hold := 0); when it succeeds the frame length goes to device
    // registers 0x4000 (high) and 0x5000 (low). The status of the list when it fails, else of the last write.
    HRESULT SonyWriteHeldExposure(uint16_t holdRegister, uint16_t shutterRegister, const SonyExposure& e);
    // The sensor registers of the models that keep shutter, frame length and line length in the sensor
    // behind its grouped-parameter hold: three bytes each (low first, bits 16.. masked to 4) for shutter
    // and frame, two for the line length.
    struct SonySensorFrameRegs {
        uint16_t hold, shutter, frame, lineLength;
    };
    // The exposure of r.rows rows in a frame of v rows: frame v and shutter v - rows while the rows fit
    // below v - margin, else frame rows + margin and shutter margin; written with r's line length as one
    // held sensor list, whose status it returns.
    HRESULT SonyWriteSensorFrame(const SonySensorFrameRegs& regs, uint32_t us, SonyRows r, uint32_t v,
                                 uint32_t margin);
    // The held gain: one sensor list (hold := 1, low := code & 0xFF, high := (code >> 8) & highMask,
    // hold := 0); its status.
    HRESULT SonyWriteHeldGain(uint16_t holdRegister, uint16_t lowRegister, uint16_t highRegister,
                              uint32_t code, uint8_t highMask);
    // Tenths of a degree C from request 0x28 (not keyed): an 11-bit two's-complement value in the top bits
    // of a big-endian word, in steps of 0.125 degree. A failed request, or a reading of rejectAtOrBelow
    // tenths or less, gives 0x80004005 and leaves temperature unchanged.
    HRESULT SonyReadTemperature(int16_t* temperature, int32_t rejectAtOrBelow = -32768 - 1);

    // The black-level shape: both bytes (SonyBlackLevelBytes) by WriteSensorReg to lowRegister and
    // highRegister; the status of the second write.
    HRESULT SonyWriteBlackLevel(uint16_t lowRegister, uint16_t highRegister, uint16_t level,
                                bool highBitDepth);
    // Start step "stream on": 0x0A00 := 0, an optional wait, 0x0A00 := 0xFFFF; the second write's
    // status (a failure of the first is ignored).
    HRESULT SonyStreamOn(uint32_t waitMs);
    // Start step "ISP": bIspEn by SonyIspOn, IspEnGamma, IspSetBayer, IspSetDebayer; returns at the
    // first failure when stopOnFailure is set, else runs all four and returns 0.
    HRESULT SonyIspSetup(const Implcfg* configuration, uint16_t bayer, uint16_t debayer, bool stopOnFailure);
    // The stop shape: 0x0A00 := 0 twice (waitBetweenMs apart), the standby write (device register
    // standbyRegister := standbyValue), then a wait of settleMs. Failures are ignored.
    void SonyStreamOff(uint32_t waitBetweenMs, uint16_t standbyRegister, uint16_t standbyValue,
                       uint32_t settleMs);
    // The same with the standby in a sensor register (sensorRegister := 1 by request 0x26).
    void SonyStreamOffSensor(uint32_t waitBetweenMs, uint16_t sensorRegister, uint32_t settleMs);

    uint16_t m_fpgaVersion = 0; // register 0xFEFF, read at open
};

} // namespace zecam
