// Model RVD01 ("VX-10", 3584 x 2746, 1792 x 1372 and 896 x 680 read binned or skipped): a CCmos-family
// camera whose sensor has 16-bit registers (line length 0x300C, integration rows 0x3012, frame length
// 0x300A, read mode 0x3040, reset 0x301A, streaming 0x0100, grouped-parameter latch 0x0104, PLL 0x0300-
// 0x030A, window 0x0344-0x034E), written with request 0x0B. Rows 0x3010 (USB 3) and 0x4010 ("(USB2.0)").
// Frames carry one byte beyond the pixels on cameras of a revision above 2, and the first frame after a
// start or a still switch is read twice (the first read holds the old exposure).
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVD01 : public CCmos, public PlCmos<CRVD01> {
public:
    CRVD01(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    uint32_t ExtraFrameBytes() { return m_extraByte; }
    bool RereadFrame(const FrontBuffer&);
    // The whole window of the current resolution, inside the latch.
    HRESULT WriteWindow();

    // Rows of an exposure at a speed level and line length: (t x clock - 1010) / H with clock 50, 60, 70
    // or 80; a time shorter than the 1010-clock offset gives 0 rows, not a wrapped count.
    static uint32_t RowsFor(uint32_t us, unsigned level, uint32_t lineLength);
    // The gain code of a channel value.
    static uint16_t GainCode(uint32_t v);
    // The line length of a resolution and bin-or-skip choice.
    static uint32_t BinSkipLineLength(unsigned index, bool skip, bool usb2Row);
    static const std::array<uint8_t, 256> kCurve;

    uint32_t m_lineLength = 14880;
    uint8_t m_extraByte = 0;
    bool m_rereadNext = false;

private:
    HRESULT WriteLineLength(uint32_t lineLength);
};

class ImplRVD01 : public ImplUsb<CRVD01> {
public:
    using ImplUsb<CRVD01>::ImplUsb;
};

BaseImpl* NewUsbRVD01(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
