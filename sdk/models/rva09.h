// Model RVA09 ("VX-20", 5440 x 3648, 2736 x 1824 and 1824 x 1216): a Sony-sensor camera reached through
// the FPGA's page ports, with three readout modes, the frame length in the FPGA, no hardware ROI (the
// window is cut in software) and an FPGA sharpening strength. Rows 0x1122 (USB 3) and 0x1123 ("(USB2.0)").
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA09 : public CSonyCmos, public PlSony<CRVA09> {
public:
    static constexpr uint16_t kChipId = 0x183A;
    static constexpr uint16_t kLongTrailerLow = 513;
    static constexpr uint16_t kLongTrailerHigh = 4095;

    CRVA09(const Model* model, Implcfg* configuration, const char* id);

    uint64_t GetFeatureFlags() override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh,
                              m_fpgaVersion >= 1280 ? 98.18 : 85.092);
    }

    // Exposure rows for t microseconds at a resolution index: (48 t - k) / L with the index's offset k,
    // at least the index's minimum. An exposure shorter than k / 48 microseconds gives the minimum
    // rather than a wrapped, very long count.
    static uint32_t RowsFor(uint32_t us, uint32_t lineLength, unsigned index);
    static SonyExposure ExposureFor(uint32_t rows, unsigned index);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);

    uint32_t m_lineLength = 2320;

private:
    // The FPGA's window words 516 to 4095 count the width in 4-pixel units.
    bool FpgaInRange() const { return m_fpgaVersion >= 516 && m_fpgaVersion <= 4095; }
    HRESULT WriteMode(unsigned index);
};

class ImplRVA09 : public ImplUsb<CRVA09> {
public:
    using ImplUsb<CRVA09>::ImplUsb;
};

BaseImpl* NewUsbRVA09(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
