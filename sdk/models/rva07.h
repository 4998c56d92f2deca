// Model RVA07 ("VX-8.3", 3840 x 2160 and 1920 x 1080): a Sony-sensor camera programmed by direct
// sensor-register writes (request 0x26) that keeps frame and line length in the sensor. It has a
// selectable conversion gain, chooses its 12-bit and packed-YUV outputs by pixel format (not by bit
// depth), and reads the sensor out mirrored horizontally unless both flips are set: ROI x then counts
// from the right edge. Rows 0x1388 (USB 3) and 0x1389 ("(USB2.0)") use this unit.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA07 : public CSonyCmos, public PlSony<CRVA07> {
public:
    static constexpr uint16_t kChipId = 0x585C;
    static constexpr int32_t kWidth = 3840;
    static constexpr int32_t kHeight = 2160;
    // The exposure rows and frame length fit 20 bits.
    static constexpr uint32_t kMaxRows = 0xFFFF6;
    static constexpr uint32_t kMinRows = 2;
    // Every frame ends with the 60-byte trailer with counters, whatever the FPGA version.
    static constexpr SonyTrailer kTrailer = {60, true, 102.86};

    CRVA07(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetPixelFormat(uint8_t format) override;
    HRESULT bSetCG(uint8_t cg) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    // Tenths of a degree C; an implausible reading (-273.0 degrees or less) is a failure.
    HRESULT bGetTemperature(int16_t* temperature) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kTrailer; }

    // RAW12 or UYVY: the outputs with two bytes per pixel.
    static bool WideFormat(uint8_t pixelFormat);
    // The line length of a speed level. The USB 2 rows double it in a wide format; the sensor's
    // line-length word has 16 bits, so the doubled slowest level saturates at 0xFFFF.
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool wide, bool usb2Row);
    // The gain factor: 0.0167 at a conversion gain other than 0, else 0.01.
    bool ConversionGainOn() const;
    // Window x and y of a ROI: mirrored from the right edge unless both flips are set (then y counts
    // from the bottom at index 0).
    struct Origin {
        uint16_t x, y;
    };
    static Origin OriginFor(const CamRect& roi, unsigned index, bool bothFlips);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    uint32_t m_lineLength = 1000;
    uint16_t m_windowHeight = kHeight;

private:
    bool BothFlips() const;
    void WriteReadout(unsigned index);
};

class ImplRVA07 : public ImplUsb<CRVA07> {
public:
    using ImplUsb<CRVA07>::ImplUsb;
};

BaseImpl* NewUsbRVA07(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
