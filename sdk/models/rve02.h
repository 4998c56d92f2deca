// Model RVE02 ("VX-18", 4912 x 3684, 2456 x 1842 and 1228 x 922 read binned or skipped): a CCmos-family
// camera whose sensor registers (16-bit values: line length 0x0342, rows 0x3012, frame length 0x0340,
// read mode 0x3040, reset 0x301A, latch 0x0104) travel on requests 0x0C (read) and 0x0D (write), while
// its FPGA words (0x0200 bit depth, 0x2000 readout mode, 0xA200-0xA800 output window) take the register
// write 0x0B. Rows 0x1142 (USB 3) and 0x1143 ("(USB2.0)"). Frames end with a 52-byte trailer, and the
// first frame after a start is read twice.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVE02 : public CCmos, public PlCmos<CRVE02> {
public:
    static constexpr uint16_t kChipId = 0x1820;   // register 0xFFFF at open
    static constexpr uint16_t kSensorId = 0x5000; // sensor register 0 at start
    static constexpr uint32_t kTrailerBytes = 52;

    CRVE02(const Model* model, Implcfg* configuration, const char* id);

    uint8_t GetRegReadRequest() override { return 0x0C; }
    uint8_t GetRegWriteRequest() override { return 0x0D; }

    HRESULT OpenUSB() override;
    int GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bGetTemperature(int16_t* temperature) override;
    uint32_t GetLineLength() override { return m_baseLineLength; }
    HRESULT GetFpgaVersion(uint16_t* version) override;
    void bWriteRoiHw(const CamRect& roi) override { WriteRoiWindow(roi); }

    HRESULT SensorStart();
    // Still capture at another resolution: the readout mode and the window of that resolution.
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    bool RereadFrame(const FrontBuffer&);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    // The exposure clock: 267 (wide-clock flag) or 534, on USB 2 rows halved when the FPGA version is
    // above 0x0500 and quartered otherwise.
    static double ExposureClock(bool wideClock, bool usb2Row, uint16_t fpgaVersion);
    // The value of gain register 0x305E for a gain in percent at a resolution index.
    static uint16_t GainValue(uint16_t gain, unsigned index);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row,
                                  uint16_t fpgaVersion, bool wideClock);
    // 0.1 degree C of a raw temperature register value.
    static int16_t TemperatureOf(uint16_t raw);
    static uint16_t ReadMode(unsigned index, bool skip);

    uint32_t m_baseLineLength = 9000;
    uint32_t m_writtenLineLength = 9000;
    uint8_t m_wideClock = 1;
    uint16_t m_windowHeight = 3684;
    uint16_t m_fpgaVersion = 0;
    bool m_rereadNext = false;

private:
    bool HighBitDepth() const;
    HRESULT ReadSensor(uint16_t address, uint16_t* value);
};

class ImplRVE02 : public ImplUsb<CRVE02> {
public:
    using ImplUsb<CRVE02>::ImplUsb;
};

BaseImpl* NewUsbRVE02(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
