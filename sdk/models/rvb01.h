// Model RVB01 ("VX-3.1", 2048 x 1536, 1920 x 1080 and 1600 x 1200): a CCmos-family camera whose FPGA times
// the frame. In resolutions 0 and 2 the sensor crops the window; resolution 1 is the sensor's own
// 1080-line mode, cut by the FPGA alone. RVB01V2 shares its sensor vocabulary, initialisation list and
// crop list.
//
// Sensor registers: 0x3000 standby; 0x3001 register hold; 0x3003 reset; 0x3007 readout mode; 0x3014/0x3015
// gain code; 0x3016 sensor ready (9); 0x301E-0x3020 shutter count; 0x3036 window mode; 0x3038-0x303F
// window start and size; 0x3044 standby release; 0x3061 to 0x3171 clock set-up.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <array>
#include <cstdint>

namespace zecam {

class CRVB01 : public CCmos, public PlCmos<CRVB01> {
public:
    static constexpr uint16_t kHold = 0x3001;
    static constexpr uint16_t kReset = 0x3003;
    static constexpr uint16_t kReadyRegister = 0x3016;
    static constexpr uint16_t kReadyValue = 9;
    static constexpr uint32_t kMargin = 10;

    // The initialisation list (70 pairs).
    static const uint16_t kInitList[];
    static const size_t kInitListWords;

    CRVB01(const Model* model, Implcfg* configuration, const char* id);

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

    static uint32_t LineLengthFor(int16_t level, unsigned index);
    // Frame base: 1125 in resolution 1, else window height + 145.
    uint32_t FrameBase() const;
    // The exposure of a time: factor 48 in resolution 1, else 64.
    CmosExposure ExposureFor(uint32_t us) const;
    // The gain code shared with RVB01V2: trunc(200 x log10(gain / 100)).
    static uint32_t GainCode(uint16_t gain);
    // The hold, gain bytes and release, on either model's transport.
    static HRESULT WriteGain(CCmos& usb, uint16_t gain);
    // The held exposure on either model's transport: hold, the frame length into the FPGA, then the
    // shutter registers and the release as one list (its status; the first three are not checked).
    static HRESULT WriteExposure(CCmos& usb, const CmosExposure& e);
    // The sensor crop window of both models: hold, window mode, vertical start and size, horizontal start
    // and size (ten pairs).
    static std::array<uint16_t, 20> CropList(uint16_t mode, uint16_t x, uint16_t y, uint16_t rows,
                                             uint16_t columns);

    uint32_t m_lineLength = 3480;
    uint16_t m_height = 1536;

private:
    HRESULT WritePllRegs();
    // Start steps 4 to 8 (and the still switch's reprogramming): clock, initialisation list, request 0x22,
    // the fixed mode registers and those of the resolution; the first failing status.
    HRESULT ProgramMode();
    // Standby release with its waits; the first failing status.
    HRESULT LeaveStandby();
};

class ImplRVB01 : public ImplUsb<CRVB01> {
public:
    using ImplUsb<CRVB01>::ImplUsb;
};

BaseImpl* NewUsbRVB01(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
