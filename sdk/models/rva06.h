// Model RVA06 ("VX-8.3", 3840 x 2160 and 1920 x 1080): a Sony-sensor camera programmed almost entirely by
// direct sensor-register writes (request 0x26). The sensor itself keeps the frame length (0x3030-0x3032)
// and the line length (0x3034/0x3035), and the stream starts and stops by sensor registers (0x3000
// standby, 0x3002 master start: 0 running) instead of device register 0x0A00. Two sensor revisions
// answer chip id 0x334B or 0x334C. Rows 0x11FA (USB 3) and 0x11FB ("(USB2.0)") use this unit.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA06 : public CSonyCmos, public PlSony<CRVA06> {
public:
    static constexpr uint16_t kChipId = 0x334B;
    static constexpr uint16_t kChipIdAlternate = 0x334C;
    static constexpr uint16_t kLongTrailerLow = 513;
    static constexpr uint16_t kLongTrailerHigh = 4095;
    static constexpr int32_t kWidth = 3840;
    static constexpr int32_t kHeight = 2160;
    // The exposure rows and frame length fit 20 bits.
    static constexpr uint32_t kMaxRows = 0xFFFF9;

    CRVA06(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    // Tenths of a degree C; an implausible reading (-273.0 degrees or less) is a failure.
    HRESULT bGetTemperature(int16_t* temperature) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const {
        return SonyTrailerFor(m_fpgaVersion, kLongTrailerLow, kLongTrailerHigh,
                              m_fpgaVersion >= 1280 ? 100.8 : 87.274);
    }

    // Exposure rows n (0 counts as 1) and the sensor's line-length word for them (SonyHalveRows).
    using Rows = SonyRows;
    static Rows RowsFor(uint32_t rows, uint32_t lineLength);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    uint32_t m_lineLength = 1000;
    uint16_t m_windowHeight = 3840;

private:
    bool NewFpga() const { return m_fpgaVersion >= 1280; }
    // The start sequence after the pipeline's first step; also the still switch on new FPGAs.
    HRESULT StartBody();
    void WriteReadout(unsigned index);
};

class ImplRVA06 : public ImplUsb<CRVA06> {
public:
    using ImplUsb<CRVA06>::ImplUsb;
};

BaseImpl* NewUsbRVA06(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
