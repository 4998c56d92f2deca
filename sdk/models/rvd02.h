// Model RVD02 ("VX-14", 4096 x 3286, 2048 x 1644 and 1024 x 822 read binned or skipped): a CCmos-family
// camera with RVD01's sensor registers (request 0x0B). Rows 0x3014/0x3B14 (USB 3) and 0x4014/0x4B14
// ("(USB2.0)"). The second product ids (0x3B14, 0x4B14) shift the window by two columns; those whose FPGA
// version word lies in 0x0500..0x0FFF (the second variant) also carry an FPGA output window of their own
// (request 0x0D) and send 52 bytes beyond the pixels of each frame.
#pragma once

#include "device/implusb.h"
#include "models/ccmos.h"
#include "models/plcmos.h"

#include <cstdint>

namespace zecam {

class CRVD02 : public CCmos, public PlCmos<CRVD02> {
public:
    CRVD02(const Model* model, Implcfg* configuration, const char* id);

    HRESULT OpenUSB() override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    HRESULT bSetBinSkip(uint32_t bin) override;
    uint32_t GetLineLength() override { return m_baseLineLength; }
    bool IsSecondPid() override;
    // The FPGA version word of the second variant; 0x80004001 for any other camera.
    HRESULT GetFpgaVersion(uint16_t* version) override;

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    uint32_t ExtraFrameBytes() { return SecondVariant() ? 52 : 0; }
    bool RereadFrame(const FrontBuffer&);
    HRESULT WriteWindow();

    // A second product id with an FPGA version in 0x0500..0x0FFF.
    bool SecondVariant();
    // Rows of an exposure: trunc((t x clock - 1340) / H), clock 99 on the second ids, else 95.83; 0 for a
    // time shorter than the offset.
    static uint32_t RowsFor(uint32_t us, bool secondPid, uint32_t lineLength);
    static uint16_t GainCode(uint32_t v);
    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool skip, bool secondPid, bool usb2Row);
    static const std::array<uint8_t, 256> kCurve;

    uint32_t m_baseLineLength = 4500;
    uint32_t m_writtenLineLength = 4500;
    uint16_t m_fpgaVersion = 0;
    bool m_rereadNext = false;
};

class ImplRVD02 : public ImplUsb<CRVD02> {
public:
    using ImplUsb<CRVD02>::ImplUsb;
};

BaseImpl* NewUsbRVD02(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
