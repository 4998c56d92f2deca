// Model RVB01V2 ("VX-3.1", 2048 x 1536, 1920 x 1080, 1600 x 1200 and 1024 x 768): RVB01's sensor behind a
// newer FPGA with a flush pulse, a frame-memory real-time switch, its output window at 0xA200-0xA800 and
// a fourth resolution that the sensor reads out at twice its size. Its line arithmetic, clock lists and
// window offsets depend on the FPGA version word read at open: a new FPGA is 0x103 or later.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>
#include <vector>

namespace zecam {

class CRVB01V2 : public CCmos, public PlCmos<CRVB01V2> {
public:
    static constexpr uint16_t kNewFpga = 0x103;
    static constexpr uint32_t kMargin = 10;

    CRVB01V2(const Model* model, Implcfg* configuration, const char* id);

    // bOpenUSB(0), then the FPGA version word.
    HRESULT OpenUSB() override;
    HRESULT GetFpgaVersion(uint16_t* version) override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    HRESULT bFlush() override;
    HRESULT bSetDdrRealtime(uint8_t mode) override;
    void bWriteRoiHw(const CamRect& roi) override { WriteRoiWindow(roi); }
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    bool NewFpga() const { return m_fpgaVersion >= kNewFpga; }
    static uint32_t LineLengthFor(int16_t level, unsigned index, bool newFpga);
    // Frame base: 1225 in resolution 1, 2h + 145 in resolution 3, else h + 145.
    uint32_t FrameBase() const;
    CmosExposure ExposureFor(uint32_t us) const;
    // The initialisation list: RVB01's with the twelve pairs of this sensor revision.
    static const std::vector<uint16_t>& InitList();

    uint32_t m_lineLength = 1000;
    uint16_t m_height = 1536;
    uint16_t m_width = 2048;
    uint16_t m_fpgaVersion = 0;

private:
    HRESULT WriteClockList();
    void WriteModeRegs();
};

class ImplRVB01V2 : public ImplUsb<CRVB01V2> {
public:
    using ImplUsb<CRVB01V2>::ImplUsb;
};

BaseImpl* NewUsbRVB01V2(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
