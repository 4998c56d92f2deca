// SonyFirmware: the firmware of a simulated camera of the Sony-sensor family (an FPGA in front of a Sony
// CMOS sensor). On top of CameraFirmware's request table and register file it models what the family's
// model units program:
//   - the chip id (register 0xFFFF, and 0xFF00 where later cameras read it) and FPGA version word (0xFEFF,
//     and 0xFE00) read at open;
//   - the sensor page ports: device register 0x1000 + p (p = 0..7) := (r << 8) | v writes byte v to sensor
//     register 0x2E00 + 0x100 p + r, so 0x1002 to 0x3000 + r and 0x1003 to 0x3100 + r (sensorReg shows
//     them; requests 0x26 land there directly);
//   - the FPGA output window: 0xA200 (width in the model's units of 8 or 4 pixels; on a model with a
//     wide-unit mode, in its units while 0xA600 holds that mode at readout mode 0) and 0xA400 (height),
//     or on a model with a bulk window the FPGA entries 0x0800 (width / 4) and 0x0900 (height) of a bulk
//     list (request 0x22: entries target, register, value; target 0x0134 or 0x026C the sensor, 0x02BA the
//     FPGA), give the frame stream's
//     geometry, 0x0200 its sample depth (1: two bytes per sample of the model's bit depth, 0: one byte
//     of 8 bits);
//   - 0x0A00 := 0 stops the frame stream, 0xFFFF written right after a 0 starts it (as does the host's
//     start request 0x8A);
//   - the frame trailer: the short one until 0xEE00 := 1 selects the long one (when the FPGA version
//     lies in the model's long-trailer range), whose last 12 bytes carry the tick count (u64, frames
//     kFrameTicksUs apart on the camera clock) and the frame counter (u32), little-endian; a model with
//     a fixed 68-byte trailer always sends it, with the counter at byte n-20;
//   - the window: the sensor's window registers (or, in a readout mode whose FPGA cuts the window out of
//     a binned or cropped image, the FPGA's start registers 0xA600/0xA800) place the frame on the sensor
//     or on that image, over which the scene lies (see kWindowLaws and kCropLaws in the source);
//   - the exposure, on every model: frame length (0x4000 high, 0x5000 low, lines, or the sensor's own)
//     less the shutter value (three sensor registers from the model's shutter register; the rows
//     themselves on a sensor of 16-bit registers, a port word on RVE01) gives the exposed lines, times
//     the line length (0x8000, or the sensor's) over the model's clocks per microsecond (a readout mode's
//     own where it runs its own line clock) the time; the gain
//     code decodes by the model's gain law. With the exposure response on (CameraFirmware) the scene
//     follows time x gain,
//     and a model with an on-board processor puts its AE window's red, green and blue sums (three int64
//     at the head of the trailer, window in registers 0x7200 x / 4, 0x7400 width, 0x7600 y / 4 from the
//     bottom, 0x7800 height) into each frame;
//   - the temperature request 0x28: a big-endian word (11-bit two's complement in its top bits, 1/8
//     degree steps), 0x1900 (25.0 degrees) until a test sets another.
// The geometry the camera streams before any window write is the model's full frame.
// Still grabs: the family's first models (RVA01, RVA02) switch nothing for a still; the host holds its
// grab thread and reads the still as the next frame of the running stream, then writes the window again
// when it has one. The models that reprogram the sensor for a still resolution do so with the same
// register and window writes as a start, and those that stop the frames with 0x0A00 := 0 start them
// again with 0 then 0xFFFF; the firmware needs no still-mode request of its own.
#pragma once

#include "sim/usb/camerafirmware.h"

#include <map>
#include <optional>
#include <string>

namespace zecam::sim {

// One model of the family as its firmware answers.
struct SonyModelFirmware {
    const char* code;
    uint16_t chipId;
    uint16_t fpgaVersion;
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth; // of the samples in high-bit-depth mode
    uint32_t shortTrailer;
    uint32_t longTrailer;
    uint16_t longTrailerLow; // FPGA versions that can send the long trailer
    uint16_t longTrailerHigh;
    double ticksPerUs;
    uint8_t widthUnit;      // pixels per unit of 0xA200: 8 or 4
    uint16_t wideUnitMode;  // the 0xA600 value that, at readout mode 0, counts the width in wideUnit pixels
    uint8_t wideUnit;       // 0: no such mode
    bool bulkWindow;        // the window comes in bulk lists (request 0x22), not in 0xA200/0xA400
    uint8_t sequenceAt = 0; // the long trailer's frame counter at n - sequenceAt; 0: by its length
};

class SonyFirmware : public CameraFirmware {
public:
    // Microseconds between two frames on the camera's clock (the trailer's tick count).
    static constexpr uint64_t kFrameTicksUs = 10000;

    SonyFirmware(const CameraConfig& config, const SonyModelFirmware& model);

    // The factory of a model code of the family, or null.
    static Factory FactoryFor(const std::string& code);
    static const SonyModelFirmware* FindModel(const std::string& code);

    const SonyModelFirmware& model() const { return m_model; }
    void setTemperatureWord(uint16_t word);
    // Bytes of the trailer the camera sends now.
    uint32_t trailerBytes() const;
    // The trailer of frame counter as this camera sends it now.
    std::vector<uint8_t> expectedTrailer(uint32_t counter) const;
    // The programmed exposure time (microseconds) and gain (percent); 0 time until both the frame and
    // line length are programmed, or on a model whose exposure the simulator does not decode.
    double exposureTime() const override;
    double exposureGain() const override;
    // The frame period the sensor is programmed for (frame length x line length over the line clock,
    // microseconds); 0 until both are programmed or on a model whose timing the simulator does not decode.
    double framePeriod() const;
    // The brightness (0..255) of frame counter's AE window as the processor measures it: 0.299 red +
    // 0.587 green + 0.114 blue per pixel; -1 without a window.
    double aeWindowBrightness(uint32_t counter) const;
    // The processor's AE window in pixels of the frame (right and bottom exclusive, top counted from the
    // frame's top); false without one or with one that does not fit in the frame.
    bool aeWindow(uint32_t& left, uint32_t& top, uint32_t& right, uint32_t& bottom) const;
    // The processor's AE and AWB windows as the host wrote them, in order (each when its last register,
    // the height, arrives): x and width, y counted from the frame's bottom edge, and height, in pixels.
    struct ProcessorWindow {
        bool ae; // else AWB
        uint32_t x, y, width, height;
    };
    std::vector<ProcessorWindow> processorWindows() const;
    void clearProcessorWindows();

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override;
    void onRegisterWrite(uint16_t address, uint16_t value) override;
    void onSensorWrite(uint16_t address, uint16_t value) override;

private:
    void applyFormat();
    // Places a frame of f's size on the sensor where the model's window registers put it (WindowLaw).
    void placeWindow(SimFrameFormat& f) const;
    // Takes the sensor's whole-field view on or off by the window of f's size programmed now (WindowLaw's
    // fieldK).
    void takeFieldView(const SimFrameFormat& f);
    // Both frame and line length programmed and the exposure 0 rows.
    bool zeroRows() const;
    void applyTrailer();
    void applyExposure();
    // The model's exposure law in the readout mode in force: a mode that runs its own line clock
    // (kCropLaws in the source) counts the lines in its clocks. None on a model whose exposure the
    // simulator does not decode.
    std::optional<ExposureLaw> modeLaw() const;
    // The sensor's black level from its registers (BlackLevelLaw), at the depth the sensor reads out now.
    void applyBlackLevel();
    // A sensor register word of bytes bytes, low byte first, the top byte masked with topMask.
    uint32_t sensorWord(uint16_t at, int bytes, uint8_t topMask) const;
    // The programmed frame length (lines) and line length (sensor clocks): from the sensor words at
    // frameSensor and lineSensor, or from the FPGA's registers where those are 0.
    void frameAndLine(uint16_t frameSensor, uint16_t lineSensor, uint32_t& frame, uint32_t& line) const;
    void renderTrailer(bool longTrailer, uint32_t counter, uint8_t* out, uint32_t bytes) const;
    // Where a trailer of bytes bytes of model carries the processor's white-balance sums.
    static SimTrailerSums WbSumsOf(const SonyModelFirmware& model, uint32_t bytes);
    static void RenderTrailer(const SonyModelFirmware& model, bool longTrailer, uint32_t counter,
                              uint8_t* out, uint32_t bytes);

    SonyModelFirmware m_model;
    uint16_t m_temperature = 0x1900;
    bool m_long = false;
    bool m_streamWordZero = false; // the last write to 0x0A00 was 0
    uint16_t m_bulkWidth = 0;      // the bulk window's width / 4 and height
    uint16_t m_bulkHeight = 0;
    bool m_processor = false; // an on-board processor measures the AE window
    bool m_fieldView = false; // the sensor reads out its whole field's view (WindowLaw's fieldK)
    // The AE window's x / 4: its register is also the old cooler-voltage register, whose writes the
    // register file does not keep.
    uint16_t m_aeLeft = 0;
    std::vector<ProcessorWindow> m_windowWrites;
    // The words written through the FPGA's 16-bit sensor port (RVE01), by port address, and the low byte
    // of the address of the write in progress.
    uint16_t port16(uint16_t address) const;
    std::map<uint16_t, uint16_t> m_port16;
    uint8_t m_portLow = 0;
};

} // namespace zecam::sim
