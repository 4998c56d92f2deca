// Model RVA04 ("VX-6.3", 3072 x 2048 and 1536 x 1024 by the sensor's binning path): the sensor, register
// map and initialisation list of RVA03, with its own clock factor and line lengths, windows given in
// sensor pixels (doubled at the binned index), the FPGA's transfer-block registers and the fixed 68-byte
// frame trailer. Rows 0x1217 (USB 3) and 0x1218 ("(USB2.0)") use this unit; RVA04V2 shares its window,
// ROI rule, transfer blocks and start lists.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA04 : public CSonyCmos, public PlSony<CRVA04> {
public:
    static constexpr uint16_t kChipId = 0x230B;
    static constexpr uint16_t kRegLineBlocks = 0x5C00;  // (units << 8) | blocks of one line
    static constexpr uint16_t kRegFrameBlocks = 0x5E00; // blocks of one frame

    CRVA04(const Model* model, Implcfg* configuration, const char* id);

    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    HRESULT bSetSpeed(uint16_t level) override;
    void bSetBitDepth(int sixteenBit) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kSonyFixedTrailer; }

    static uint32_t LineLengthFor(uint16_t level, unsigned index, bool highBitDepth, bool usb2Row);
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

    // What the RVA04 generation shares.
    // Transfer blocks of a window: bytes per line (doubled in high-bit-depth mode) in 1024-byte blocks
    // and 16-byte units from FPGA version 1280, else 512-byte blocks and 8-byte units.
    struct TransferBlocks {
        uint16_t line;  // (units << 8) | blocks
        uint16_t frame; // height x (blocks, plus 1 for a part block)
    };
    static TransferBlocks TransferBlocksFor(uint16_t width, uint16_t height, bool highBitDepth,
                                            uint16_t fpgaVersion);
    // The window's sensor list and FPGA output window at index 0 or 1 (sensor coordinates doubled at 1,
    // output mode mode0 or mode1); any other index writes nothing.
    static void WriteSensorWindow(CSonyCmos& cam, unsigned index, uint16_t w, uint16_t h, uint16_t x,
                                  uint16_t y, uint16_t mode0, uint16_t mode1);
    // The ROI rule: 16-pixel columns and even rows; minimum 368 x 320 at index 0, 176 x 160 inside the
    // resolution's own size at other indexes.
    static CamRect AdjustRoiFor(const CamRect& roi, unsigned index, int32_t width, int32_t height);
    // Binning path: 0xAA00 := 0 at index 0, else 0xAA00 := 1 and 0xAC00 := 1.
    static void WriteBinningPath(CSonyCmos& cam, unsigned index);
    static const uint16_t kAfterDepth[20];
    static const uint16_t kRelease[8];

    uint32_t m_lineLength = 1020;
    uint16_t m_windowWidth = 3072;
    uint16_t m_windowHeight = 2048;
};

class ImplRVA04 : public ImplUsb<CRVA04> {
public:
    using ImplUsb<CRVA04>::ImplUsb;
};

BaseImpl* NewUsbRVA04(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
