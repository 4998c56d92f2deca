// Model RVC02V4 ("VX-5" on the R2630 bridge; 2592 x 1944, 1296 x 972 and 648 x 486): the bridge is set
// up with request 0x51, told the output size (Set2630Format) and started and stopped with its legacy
// modes (2 configure, 3 stream, 4 stop); behind it a sensor with 16-bit registers (request 0x0B): line
// length 0x300C, integration rows 0x3012, frame length 0x300A, gain 0x305E, read mode 0x3040, window
// 0x0344-0x034E, reset 0x301A. Its sensor counts columns from the other side, so windows are mirrored.
#pragma once

#include "device/implusb.h"
#include "models/plcmos.h"
#include "models/r2630.h"

#include <cstdint>

namespace zecam {

class CRVC02V4 : public R2630, public PlCmos<CRVC02V4> {
public:
    static constexpr uint16_t kChipId = 0x0457;

    CRVC02V4(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    uint32_t GetLineLength() override { return m_baseLineLength; }

    HRESULT SensorStart() override;
    using R2630::SensorStillMode;
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    // Rows at a line length: trunc(t x 191.325 / H), halved (and H doubled) while above 65535.
    static ExposureLines ExposureFor(uint32_t us, uint32_t lineLength);
    static uint16_t GainValue(uint16_t gain);

    uint16_t m_lineLength = 5880;     // in use (speed and exposure doubling change it)
    uint16_t m_baseLineLength = 5880; // of the window

private:
    // Bridge set-up, chip probe and the sensor start with a window at (x, y).
    HRESULT InitSensor(uint16_t w, uint16_t h, uint16_t x, uint16_t y) override;
    HRESULT ResendGain() override;
    bool MirroredColumns() const override { return true; }
};

class ImplRVC02V4 : public ImplUsb<CRVC02V4> {
public:
    using ImplUsb<CRVC02V4>::ImplUsb;
};

BaseImpl* NewUsbRVC02V4(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
