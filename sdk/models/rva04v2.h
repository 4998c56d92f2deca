// Model RVA04V2 ("VX-6.3", second generation of RVA04): the same sensor, lists and window geometry, with
// frame timing driven by a bandwidth percentage and a precise frame rate (tenths of a frame per second
// on the 43.2 MHz sensor clock) instead of speed levels, a pixel-format switch (RAW10, RGB888),
// sharpening and a bilateral denoise filter whose weights the host computes and loads into the FPGA.
// Rows 0x134B, 0x15D5 (USB 3) and 0x134C, 0x15D6 ("(USB2.0)") use this unit.
#pragma once

#include "device/implusb.h"
#include "models/csonycmos.h"
#include "models/plsony.h"

#include <cstdint>

namespace zecam {

class CRVA04V2 : public CSonyCmos, public PlSony<CRVA04V2> {
public:
    static constexpr uint16_t kChipId = 0x230B;
    static constexpr uint32_t kClockTenthsHz = 432000000; // sensor clock x 10: frame rates in 0.1 fps
    static constexpr unsigned kDenoisePairs = 29;

    CRVA04V2(const Model* model, Implcfg* configuration, const char* id);

    // Feature bits 8 (sharpening) and 0x20 (denoise) always.
    uint64_t GetFeatureFlags() override;
    HRESULT bSetExpoTime(uint32_t us) override;
    HRESULT bSetExpoGain(uint16_t gain) override;
    void bSetBitDepth(int sixteenBit) override;
    void bSetPixelFormat(uint8_t previous) override;
    HRESULT bSetBlackLevel(uint16_t level) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    void bWriteRoiHw(const CamRect& roi) override;
    uint32_t GetMaxPreciseFrameRate() override;
    uint32_t GetMinPreciseFrameRate() override;
    HRESULT bSetBandwidth(uint8_t percent, bool apply) override;
    HRESULT bSetUsm(uint16_t strength, uint8_t radius, uint8_t threshold) override;
    HRESULT bSetDenoise(uint8_t level) override;
    uint32_t GetLineLength() override { return m_lineLength; }

    HRESULT SensorStart();
    void SensorStop();
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    SonyTrailer Trailer() const { return kSonyFixedTrailer; }

    // The denoise table of a level: 29 (register, value) pairs in sending order.
    static void DenoiseTable(uint8_t level, uint16_t pairs[2 * kDenoisePairs]);
    // Line length of a bandwidth percentage over a base line length: base x 100 / percent (1 when that
    // is below 1), at most 0xFFFE, made even.
    static uint32_t LineLengthFor(uint32_t baseLineLength, uint8_t percent);
    // Exposure frame base: the stored base, stretched to the frame length of the precise frame rate.
    uint32_t FrameBase() const;
    HRESULT WriteWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    // The FPGA's frame-transfer set-up of a window (block registers below FPGA version 1544, the frame
    // memory timing and transfer size from 1544).
    void TransferSetup(uint16_t width, uint16_t height);

    uint32_t m_lineLength = 1020;
    uint16_t m_windowWidth = 3072;
    uint16_t m_windowHeight = 2048;
    uint32_t m_frameBase = 2108;
    uint32_t m_baseLineLength = 1020;

private:
    bool Rgb888() const { return pixelFormat == ZECAM_PIXELFORMAT_RGB888; }
    bool Raw10() const { return pixelFormat == ZECAM_PIXELFORMAT_RAW10; }
    // Bandwidth with apply, request 0x2A and the flush that follow a depth or format change.
    void DepthTail();
};

class ImplRVA04V2 : public ImplUsb<CRVA04V2> {
public:
    using ImplUsb<CRVA04V2>::ImplUsb;
};

BaseImpl* NewUsbRVA04V2(const char* id, Implcfg* configuration, const Model* model);

} // namespace zecam
