// Model RVA01 ("VX-2-H", 1920 x 1080): the Sony-sensor camera that reaches every sensor register through
// the FPGA's sensor ports, so all its sensor programming is lists of device-register pairs. Rows 0x11C0
// (USB 3) and 0x11C1 ("(USB2.0)") use this unit.
//
// Sensor registers written through port 0x1002 (first page):
//   0x01 register hold (1 before a group, 0 after)    0x03 standby (1)
//   0x14, 0x15 gain code low byte, bits 8-9           0x20-0x22 shutter low, middle byte, bit 16
//   0x38, 0x39 vertical window start (from the bottom edge: 1088 - bottom)
//   0x3A, 0x3B vertical size + 8     0x3C, 0x3D horizontal start     0x3E, 0x3F horizontal size + 32
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plusb.h"

#include <cstdint>

namespace zecam {

class CRVA01 : public CSonyCmos, public PlUsb<CRVA01> {
public:
    static constexpr uint16_t kChipId = 0x250A;
    static constexpr uint32_t kWidth = 1920;
    static constexpr uint32_t kHeight = 1080;
    // The 60-byte trailer (with time stamp and sequence number) comes from FPGA versions 514 to 4095;
    // other versions send 52 bytes without counters.
    static constexpr uint16_t kLongTrailerLow = 514;
    static constexpr uint16_t kLongTrailerHigh = 4095;
    static constexpr uint32_t kLongTrailerBytes = 60;
    static constexpr uint32_t kShortTrailerBytes = 52;
    static constexpr double kTicksPerUs = 90.668;
    // Exposure: lines = t x 37.092 / line length + 0.5; the frame stays at window height + 40 lines
    // while lines < window height + 33, else it grows to lines + 8 with the shutter value 8.
    static constexpr double kLineFactor = 37.092;
    static constexpr uint32_t kFrameExtra = 40;
    static constexpr uint32_t kFrameMargin = 7; // frame base - margin = window height + 33
    static constexpr uint32_t kShutterTail = 8;
    // Gain code: trunc(200 x log10(gain x 0.0115)).
    static constexpr double kGainK0 = 0.0115;
    static constexpr double kGainK1 = 200.0;

    CRVA01(const Model* model, Implcfg* configuration, const char* id);

    // Cam operations of the model.
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    // Tenths of a degree C from request 0x28: an 11-bit two's-complement value in the top bits of a
    // big-endian word, in steps of 0.125 degree.
    HRESULT bGetTemperature(int16_t* temperature) override;
    uint32_t GetLineLength() override { return m_lineLength; }
    void bWriteRoiHw(const CamRect& roi) override;

    // Pipeline-controller operations of the model.
    HRESULT OpenUSB() override;
    int GrabRaw(FrontBuffer* fb, int width, int height, const RunFlag* runFlag) override;

    // Sensor start and stop (ImplUsb's startSensor and stopSensor).
    HRESULT SensorStart();
    void SensorStop();

    // The line length of a speed level for the row kind and depth (x8 on a USB 2 row).
    static uint32_t LineLengthFor(uint16_t level, bool highBitDepth, bool usb2Row);
    uint32_t TrailerBytes() const;
    bool HighBitDepth() const;

    uint32_t m_lineLength = 1008;
    uint16_t m_windowHeight = 1080;

private:
    // The 12-pair window list of roi (all zero: the full frame); the list's status.
    HRESULT WriteWindow(const CamRect& roi);
};

class ImplRVA01 : public ImplUsb<CRVA01> {
public:
    using ImplUsb<CRVA01>::ImplUsb;
};

// The factory of the RVA01 rows.
BaseImpl* NewUsbRVA01(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
