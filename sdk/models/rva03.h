// Model RVA03 ("VX-6.3", 3072 x 2048 and a binned 1536 x 1024 mode): a Sony-sensor camera that programs
// its sensor directly (request 0x26), switches between full and binned readout with a mode step shared
// by the start and the still switch, re-sends gain and black level after a still switch, and has a
// camera-side sharpening control. Rows 0x111A (USB 3) and 0x111B ("(USB2.0)") use this unit; RVA04 and
// RVA04V2 share its sensor register map and initialisation list.
//
// Sensor registers: 0x3007 register hold; 0x3009 standby; 0x3015/0x3016 black level; 0x301F/0x3020 gain
// code; 0x3034-0x3036 shutter; 0x319C-0x31A3 horizontal start, horizontal size + 16, vertical start,
// vertical size + 16 (low byte, high byte each); 0x31A4/0x31A5 window enable.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA03 : public CSonyCmos, public PlSony<CRVA03> {
public:
    static constexpr uint16_t kChipId = 0x230B;
    static constexpr uint16_t kLongTrailerLow = 512;
    static constexpr uint16_t kLongTrailerHigh = 4095;
    static constexpr double kTicksPerUs = 91.638;

    // The sensor initialisation list of the family's 3072 x 2048 sensor (88 pairs with two waits).
    static const uint16_t kInitList[];
    static const unsigned kInitListWords;

    CRVA03(const Model* model, Implcfg* configuration, const char* id);

    // Feature bit 8 (camera-side sharpening) from FPGA version 1536.
    uint64_t GetFeatureFlags() override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    // Sharpening strength: a third of the level into 0xBC00 and 0xBD00.
    HRESULT bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh, kTicksPerUs);
    }

    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);
    // Exposure frame base: full window height + 80 at index 0, 2200 at index 1, 2145 above.
    uint32_t FrameBase() const;
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    // The black level as the sensor takes it for the current pixel format: shifted right by the bits
    // the format lacks against the model's depth.
    uint16_t SensorBlackLevel(uint16_t level) const;

    uint32_t m_lineLength = 1008;
    uint16_t m_fullWidth = 3072;
    uint16_t m_fullHeight = 2048;
    uint16_t m_binWidth = 1536;
    uint16_t m_binHeight = 1024;

private:
    // Readout mode, mode list and full window of resolution r; r above 1 does nothing.
    void ModeStep(unsigned r);
    void SetBayerForIndex(unsigned r);
    // The sensor lists of the start before the mode step; the first failing list's status.
    HRESULT InitLists();
};

class ImplRVA03 : public ImplUsb<CRVA03> {
public:
    using ImplUsb<CRVA03>::ImplUsb;
};

BaseImpl* NewUsbRVA03(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
