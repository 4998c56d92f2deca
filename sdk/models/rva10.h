// Model RVA10 ("VX-20" and "VXW20A", 5440 x 3648, 2736 x 1824 and 1824 x 1216): a Sony-sensor camera that
// sends almost every sensor write as one bulk list (request 0x22) and keeps frame and line length in the
// sensor. Rows 0x1556 and 0x1557 ("(USB2.0)") and the second vendor's 0x1651 (both of its rows) use this
// unit; the two names behave alike.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA10 : public CSonyCmos, public PlSony<CRVA10> {
public:
    static constexpr uint16_t kChipId = 0x283D;
    // The exposure rows fit 20 bits less a few: at 0xFFFEF the line length doubles.
    static constexpr uint32_t kMaxRows = 0xFFFEE;
    static constexpr uint32_t kMinRows = 4;
    static constexpr uint32_t kShutterMargin = 4;
    // Every frame ends with the 60-byte trailer with counters, whatever the FPGA version.
    static constexpr SonyTrailer kTrailer = {60, true, 102.86};

    CRVA10(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kTrailer; }

    // The sensor's exposure words for t microseconds: rows n = 72 t / L (64-bit, at least 4), halved
    // with the line length doubled while above kMaxRows; frame F and shutter S with F - S = n, the
    // frame lengthened to n + 4 once n reaches the frame base less 4.
    struct Exposure {
        uint32_t frame;
        uint32_t shutter;
        uint16_t lineLength;
    };
    static Exposure ExposureFor(uint32_t us, uint32_t lineLength, uint32_t frameBase);
    // The frame base of a window height at a resolution index.
    static uint32_t FrameBase(unsigned index, uint32_t windowHeight);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    uint32_t m_lineLength = 2320;
    uint16_t m_windowHeight = 3648;

private:
    void WriteMode(unsigned index);
};

class ImplRVA10 : public ImplUsb<CRVA10> {
public:
    using ImplUsb<CRVA10>::ImplUsb;
};

BaseImpl* NewUsbRVA10(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
