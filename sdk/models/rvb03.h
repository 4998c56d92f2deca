// Model RVB03 ("VX-5.3", 3072 x 1728 and a reduced 1280 x 720 mode): a CCmos-family camera whose sensor
// always reads the full width of its mode; the FPGA alone cuts the window out, and the line length
// shrinks by three clocks per column left outside it (the spare width u).
//
// Sensor registers: 0x3000 operating state; 0x3007 register hold; 0x3009 reset; 0x3011 sensor ready
// (0x10); 0x301F/0x3020 gain code; 0x3034-0x3036 shutter count; 0x300D-0x3010, 0x3066 mode registers.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVB03 : public CCmos, public PlCmos<CRVB03> {
public:
    CRVB03(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override { WriteRoiWindow(roi); }
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    // The line length of a level, resolution and spare width, as 16 bits.
    static uint16_t LineLengthFor(uint16_t level, unsigned index, uint32_t spare);
    // The exposure: V = 1650 in resolution 1, else 1768; lines (128 t + H / 2) / H; a time that gives no
    // line (H = 0, 0 lines or 2^32 or more) keeps one line (S = V - 1); threshold 7, margin 8.
    static CmosExposure ExposureFor(uint32_t us, uint32_t lineLength, unsigned index);
    static uint32_t GainCode(uint16_t gain);

    uint32_t m_lineLength = 12600;
    uint32_t m_spare = 0;

private:
    // Start steps 7 and 8: the fixed and the resolution's mode registers.
    HRESULT WriteFixedRegs();
    void WriteModeRegs();
};

class ImplRVB03 : public ImplUsb<CRVB03> {
public:
    using ImplUsb<CRVB03>::ImplUsb;
};

BaseImpl* NewUsbRVB03(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
