// Model RVA08 ("VX-12", 4000 x 3000 and 2048 x 1080): a Sony-sensor camera whose sensor registers are
// addressed by page and reached through the FPGA's page ports. It has no hardware ROI (the window is cut
// in software) and keeps the frame length in the FPGA. Rows 0x1134 (USB 3) and 0x1135 ("(USB2.0)").
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA08 : public CSonyCmos, public PlSony<CRVA08> {
public:
    static constexpr uint16_t kChipId = 0x226A;
    static constexpr uint16_t kLongTrailerLow = 512;
    static constexpr uint16_t kLongTrailerHigh = 4095;

    CRVA08(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh,
                              m_fpgaVersion >= 1280 ? 98.18 : 84.001);
    }

    // Frame length and shutter for n exposure rows (0: none could be computed) at a frame base.
    static SonyExposure ExposureFor(uint32_t rows, uint32_t frameBase);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);

    uint32_t m_lineLength = 530;

private:
    void WriteMode(unsigned index);
    void WriteOutputWindow(unsigned index);
};

class ImplRVA08 : public ImplUsb<CRVA08> {
public:
    using ImplUsb<CRVA08>::ImplUsb;
};

BaseImpl* NewUsbRVA08(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
