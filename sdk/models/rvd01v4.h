// Model RVD01V4 ("VX-10" on the R2630 bridge; 3664 x 2748, 1832 x 1374 and 912 x 686): the bridge as
// RVC02V4's, behind it a sensor with 8-bit registers (request 0x0B), 16-bit values written high byte first
// to a pair of registers: line length 0x0342/0x0343, rows 0x0202/0x0203, frame length 0x0340/0x0341, gain
// 0x0204/0x0205, latch 0x0104, streaming 0x0100, window 0x0344-0x034F, output 0x040C-0x040F. Rows 0x139B
// (USB 3) and 0x139C ("(USB2.0)").
#pragma once

#include "device/implusb.h"
#include "models/plcmos.h"
#include "models/r2630.h"

#include <cstdint>

namespace zecam {

class CRVD01V4 : public R2630, public PlCmos<CRVD01V4> {
public:
    static constexpr uint16_t kChipId = 0x0577;

    CRVD01V4(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart() override;
    using R2630::SensorStillMode;
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    // Rows, frame length and shift of an exposure: trunc(t x clock / H), at least 8; the frame is the
    // window height + 60, or rows + 22 once rows reach height + 38; both halve (shift + 1) while the frame
    // is above 65000. The clock is 420 on USB 3 rows (and without a row), 168 on USB 2 rows.
    struct Exposure {
        uint32_t rows, frameLength, shift;
    };
    static Exposure ExposureFor(uint32_t us, bool usb2Row, uint32_t lineLength, uint32_t windowHeight);
    // The gain word trunc((1 - 100 / gain) x 1024); gains at or below unity give 0.
    static uint16_t GainWord(uint16_t gain);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, uint32_t windowWidth, bool usb2Row);

    uint16_t m_lineLength = 5880;
    uint16_t m_windowWidth = 3664;
    uint16_t m_windowHeight = 2748;

private:
    HRESULT InitSensor(uint16_t w, uint16_t h, uint16_t x, uint16_t y) override;
    HRESULT ResendGain() override;
    HRESULT StreamOn() override;
    HRESULT WriteWord(uint16_t high, uint16_t value);
};

class ImplRVD01V4 : public ImplUsb<CRVD01V4> {
public:
    using ImplUsb<CRVD01V4>::ImplUsb;
};

BaseImpl* NewUsbRVD01V4(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
