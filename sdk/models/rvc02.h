// Model RVC02 ("VX-5", 2592 x 1944, and 1280 x 960 and 640 x 480 read with the sensor's 2x and 4x row and
// column address modes, binned or skipped as the user chooses): a CCmos-family camera whose sensor times
// the frame itself. Registers as RVC01's (0x01-0x06 window and blanking, 0x08/0x09 shutter width, 0x0B
// frame restart, 0x0D reset, 0x22/0x23 address modes, 0x2B-0x2E channel gains); its speed levels program
// the sensor's PLL (0x10 control, 0x11 factors, 0x12 divider), and the exposure follows the pixel clock
// of the level.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVC02 : public CCmos, public PlCmos<CRVC02> {
public:
    CRVC02(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override { return bOpenUSB(1); }

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    void bWriteRoiHw(const CamRect& roi) override;

    HRESULT SensorStart();
    HRESULT SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    // The full frame of the current resolution with its blanking and address mode.
    HRESULT WriteReadoutMode();

    // Shutter rows: (t x c + P / 2) / P with P = 2 HB + W and c the level's pixel clocks per microsecond;
    // 0 when P is 0 or the quotient needs more than 32 bits; taken as 16 bits.
    static uint16_t ShutterRows(uint32_t us, unsigned level, uint32_t hb, uint32_t width);
    // The gain values of green 1, blue, red and green 2 for a gain in percent.
    struct Gains {
        uint16_t green, blue, red;
    };
    static Gains GainValues(uint16_t gain);
    static CamRect AdjustRoiFor(const CamRect& roi, unsigned index);
    static const std::array<uint8_t, 256> kLinear;

    uint32_t m_hb = 0;    // horizontal blanking in use
    uint32_t m_width = 0; // window width in use

private:
    struct Mode {
        uint32_t hb;
        uint16_t factor, rowStart, colStart, mode;
    };
    Mode ModeOf(unsigned index) const;
    HRESULT WritePll(uint16_t factors, uint16_t divider);
};

class ImplRVC02 : public ImplUsb<CRVC02> {
public:
    using ImplUsb<CRVC02>::ImplUsb;
};

BaseImpl* NewUsbRVC02(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
