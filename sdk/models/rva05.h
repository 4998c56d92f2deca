// Model RVA05 ("VX-8.3", 3840 x 2160 and 1920 x 1080): a Sony-sensor camera programmed entirely through
// the FPGA's sensor ports 0x1000 to 0x1006 (device register := (r << 8) | v writes byte v to sensor
// register r of the port's page), so its sensor programming is lists of device-register pairs. Rows
// 0x116C (USB 3) and 0x116D ("(USB2.0)") use this unit.
//
// Sensor registers on port 0x1000: 0x0A/0x0B gain code; 0x0C/0x0D shutter; 0x38-0x3B horizontal start
// and end; 0xDE/0xDF vertical margin; 0xE0/0xE1 vertical start (rows / 2).
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA05 : public CSonyCmos, public PlSony<CRVA05> {
public:
    static constexpr uint16_t kChipId = 0x274A;
    static constexpr uint16_t kLongTrailerLow = 512;
    static constexpr uint16_t kLongTrailerHigh = 4095;
    static constexpr double kTicksPerUs = 87.274;
    static constexpr int32_t kWidth = 3840;
    static constexpr int32_t kHeight = 2160;

    CRVA05(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    // Gain in percent (100 = unity): code 2048 - 204800 / gain.
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh, kTicksPerUs);
    }

    // Frame length and shutter of n exposure rows in a frame base of V rows: the shutter stays at least
    // 4 rows from the frame's end for the shortest exposures, and a long exposure lengthens the frame
    // to n + 12.
    static SonyExposure ExposureFor(uint32_t rows, uint32_t frameBase);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);
    static uint16_t GainCode(uint16_t gain);
    // The ROI rule: 24-pixel columns and 4-row steps; at index 0 a minimum of 240 x 32 and a window
    // centred vertically on the sensor.
    static CamRect AdjustRoiFor(const CamRect& roi, unsigned index, int32_t width, int32_t height);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    uint32_t m_lineLength = 1000;
    uint16_t m_windowHeight = 3840;

private:
    bool NewFpga() const { return m_fpgaVersion >= 1280 && m_fpgaVersion <= 4095; }
    void WriteReadout(unsigned index);
    void SetBayerForIndex(unsigned index);
};

class ImplRVA05 : public ImplUsb<CRVA05> {
public:
    using ImplUsb<CRVA05>::ImplUsb;
};

BaseImpl* NewUsbRVA05(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
