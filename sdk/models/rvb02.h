// Model RVB02 ("VX-5.0", 2592 x 1944 and a 2 x 2 binned 1296 x 972 mode): the CCmos-family camera that
// checks its sensor's chip id at open (FPGA word 0xFFFF, 0x335A) and whose still-mode switch rescales the
// exposure by four between its two modes. The FPGA version word is read again on every query.
//
// Sensor registers: 0x3000 standby; 0x3001 register hold; 0x3058-0x305A shutter count; 0x30E8/0x30E9
// gain code; 0x302C-0x3077 and 0x30C6-0x30D9 the window of the full mode.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVB02 : public CCmos, public PlCmos<CRVB02> {
public:
    static constexpr uint16_t kChipId = 0x335A;

    CRVB02(const Model* model, Implcfg* configuration, const char* id);

    // bOpenUSB(0), then the chip-id poll (2000 ms).
    HRESULT OpenUSB() override;
    HRESULT GetFpgaVersion(uint16_t* version) override;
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

    static uint32_t LineLengthFor(uint16_t level, unsigned index);
    // V = 4500 in resolution 1, else 2h + 612; lines (24 t + H / 2) / H; threshold and margin 17.
    static CmosExposure ExposureFor(uint32_t us, uint32_t lineLength, unsigned index, uint32_t height);
    static uint32_t GainCode(uint16_t gain);
    // The ROI rule: alignment 24 x 4; in resolution 0 the full frame for an all-zero ROI, a minimum of
    // 312 x 372 and vertical centring on the sensor.
    static CamRect AdjustRoiFor(const CamRect& roi, unsigned index);

    uint32_t m_lineLength = 840;
    uint32_t m_height = 1944;

private:
    HRESULT WriteResolutionList(unsigned index);
};

class ImplRVB02 : public ImplUsb<CRVB02> {
public:
    using ImplUsb<CRVB02>::ImplUsb;
};

BaseImpl* NewUsbRVB02(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
