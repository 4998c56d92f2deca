// Model RVA02 ("VX-3.1-M", 2048 x 1536 and 1920 x 1080): a Sony-sensor camera that writes its sensor
// registers directly (request 0x26) and keeps the FPGA's registers for frame length, line length, output
// window and streaming. At its second resolution the window writer programs only the FPGA's output
// window; the sensor's readout for it comes from the mode registers of the start. Rows 0x113A (USB 3) and
// 0x113B ("(USB2.0)") use this unit.
//
// Sensor registers: 0x3001 register hold; 0x3003 standby; 0x3007/0x3009 readout mode pair; 0x300A/0x300B
// black level; 0x3014/0x3015 gain code; 0x301E-0x3020 shutter; 0x3036 window mode; 0x3038-0x303F
// vertical start, vertical size + 32, horizontal start, horizontal size + 32 (low byte, high byte each).
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA02 : public CSonyCmos, public PlSony<CRVA02> {
public:
    static constexpr uint16_t kChipId = 0x123A;
    static constexpr uint16_t kLongTrailerLow = 512;
    static constexpr uint16_t kLongTrailerHigh = 4095;
    static constexpr double kTicksPerUs = 96.002;
    static constexpr uint32_t kWidth = 2048;
    static constexpr uint32_t kHeight = 1536;

    CRVA02(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    // The depth register takes the caller's flag (whether the new pixel format has more than 8 bits).
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh, kTicksPerUs);
    }

    // Line length of a speed level at a resolution index on a row kind (x5 at index 0, x4 at index 1 on
    // USB 2, kept to 16 bits).
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool usb2Row);
    // The window writer: sensor window and FPGA output window at index 0, the FPGA window alone at
    // index 1 (x and y are the FPGA's start), then the speed again; tSetSpeed's status.
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    uint32_t m_lineLength = 330;
    uint32_t m_windowHeight = 1536;
};

class ImplRVA02 : public ImplUsb<CRVA02> {
public:
    using ImplUsb<CRVA02>::ImplUsb;
};

BaseImpl* NewUsbRVA02(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
