// Model RVC01 ("VX-3", 2048 x 1536, and 1024 x 768 and 680 x 510 read with the sensor's 2x and 3x row and
// column address modes): a CCmos-family camera whose sensor times the frame itself. Its 16-bit registers
// are small numbers: 0x01/0x02 row and column start, 0x03/0x04 rows and columns - 1, 0x05/0x06 horizontal
// and vertical blanking, 0x09 shutter width in rows, 0x0A pixel clock (divider 4, 2 or 1), 0x0B frame
// restart, 0x0D reset, 0x22/0x23 row and column address mode, 0x2B-0x2E the four channel gains.
//
// A speed level takes effect at the next window write: setting it only marks the window pending, and the
// window writer programs clock and blanking with it.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVC01 : public CCmos, public PlCmos<CRVC01> {
public:
    CRVC01(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override { return bOpenUSB(1); }
    HRESULT tSetSpeed(unsigned short level, bool force) override { return SetSpeedDeferred(level, force); }
    // Stores the level (1 when force is clear and it is already in force) and marks the window pending.
    virtual HRESULT SetSpeedDeferred(unsigned short level, bool force);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;

    HRESULT SensorStart();
    HRESULT SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);

    // Shutter rows for a time at a level: row period P = max(HB + W + K, Pmin) by resolution, times the
    // clock divider of the level (4, 2, 2, then 1); (t x 48 + P' / 2) / P' in 64 bits, 2^32 or more
    // giving 0, taken as 16 bits.
    static uint16_t CalcShutterLines(uint32_t us, unsigned level, unsigned index, uint32_t hb,
                                     uint32_t width);
    // The channel gain value 0x100 + code of a gain in percent.
    static uint16_t GainValue(uint16_t gain);
    static CamRect AdjustRoiFor(const CamRect& roi, unsigned index);
    static const std::array<uint8_t, 256> kLinear;

    uint16_t m_hb = 0;    // horizontal blanking in use
    uint16_t m_width = 0; // window width in use

private:
    uint16_t RowPeriod(unsigned index) const;
};

class ImplRVC01 : public ImplUsb<CRVC01> {
public:
    using ImplUsb<CRVC01>::ImplUsb;
};

BaseImpl* NewUsbRVC01(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
