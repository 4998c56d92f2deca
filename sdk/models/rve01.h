// Model RVE01 ("VX-16", 4632 x 3488, 2320 x 1740 and 1536 x 1160): a Sony-sensor camera whose sensor is
// reached through the FPGA's 16-bit sensor port (WriteSensorPort16). It keeps the frame length in the
// FPGA, has no hardware ROI, ends its frames with the 52-byte trailer without counters, and reads the first
// frame after a start or a still switch twice (the first read holds the old exposure). Rows 0x113C
// (USB 3) and 0x113D ("(USB2.0)").
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVE01 : public CSonyCmos, public PlSony<CRVE01> {
public:
    static constexpr uint16_t kChipId = 0x1200;
    static constexpr SonyTrailer kTrailer = {52, false, 0.0};

    CRVE01(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kTrailer; }
    bool RereadFrame(const FrontBuffer&);

    // Port 100 and the frame length for d exposure rows at a resolution index.
    struct Exposure {
        uint16_t port100;
        uint32_t frame;
    };
    static Exposure ExposureFor(uint32_t rows, unsigned index);
    // Port 97's gain code: 213.3 log10(gain x 0.0115) + 256, within 128..511 (a gain of 0 gives 128).
    static uint16_t GainCode(uint16_t gain);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);

    uint32_t m_lineLength = 930;
    bool m_rereadNext = false; // the next frame is the first after a start or a still switch

private:
    void WriteMode(unsigned index);
};

class ImplRVE01 : public ImplUsb<CRVE01> {
public:
    using ImplUsb<CRVE01>::ImplUsb;
};

BaseImpl* NewUsbRVE01(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
