// Hand-built pipeline objects for the frame tests: a colour or monochrome model, neutral settings and
// tables built by the library's own builders.
#pragma once

#include "models/table/model.h"
#include "pixel/huesat.h"
#include "pixel/levellut.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"
#include "pixel/tonelut.h"
#include "pixel/wblut.h"

#include <memory>
#include <vector>

namespace frametest {

using namespace zecam;

inline const Model* ColourModel() {
    static Model m = [] {
        Model x("frame-colour", 0);
        x.curve = 1;
        return x;
    }();
    return &m;
}
inline const Model* MonoModel() {
    static Model m = [] {
        Model x("frame-mono", ZECAM_MODEL_MONO);
        x.curve = 1;
        return x;
    }();
    return &m;
}

template <typename P>
void Rebuild(P& pl) {
    if constexpr (sizeof(typename P::Sample) == 1) {
        BuildWbLut8(pl);
        BuildHueSat8(pl);
        UpdateGammaLut8(pl);
        BuildLevelLut8Bgr(pl);
        BuildToneCurve8(pl);
    } else {
        BuildWbLut16(pl);
        BuildHueSat16(pl);
        UpdateGammaLut16(pl);
        BuildLevelLut16Bgr(pl);
        BuildToneCurve16(pl);
    }
}

template <typename P>
std::unique_ptr<P> MakePipeline(const Model* model, unsigned rgbFormat, unsigned bits, unsigned pixelFormat,
                                bool bgr = true, BayerOrderId bayer = BayerOrderId::RGGB) {
    auto pl = std::make_unique<P>();
    pl->ModelDesc = model;
    pl->RgbFormat = uint8_t(rgbFormat);
    pl->BytesPerPixel = RgbFormatBytesPerPixel(rgbFormat);
    pl->Bits = uint8_t(bits);
    pl->PixelFormat = uint8_t(pixelFormat);
    pl->BayerOrder = bayer;
    pl->UpsizeDown = 1; // rows top-down, so a reference can index them directly
    PL_SetByteOrder(pl.get(), bgr);
    pl->Param.saturation = 128;
    pl->Param.gamma = 100;
    for (int i = 0; i < 4; ++i) pl->Param.levelHigh[i] = 255;
    for (int i = 0; i < 9; ++i) pl->ColorMatrix[i] = i % 4 == 0 ? 1.0 : 0.0;
    pl->UsmStrength = 0;
    Rebuild(*pl);
    return pl;
}

constexpr BayerOrderId kMosaicOrders[4] = {BayerOrderId::GBRG, BayerOrderId::RGGB, BayerOrderId::BGGR,
                                           BayerOrderId::GRBG};

// The colour (0 red, 1 green, 2 blue) at a row and column of each Bayer order.
inline int SiteColour(BayerOrderId order, int y, int x) {
    static constexpr int kSites[4][2][2] = {
        {{1, 0}, {2, 1}}, // GBRG: even rows G R, odd rows B G
        {{0, 1}, {1, 2}}, // RGGB
        {{2, 1}, {1, 0}}, // BGGR
        {{1, 2}, {0, 1}}, // GRBG
    };
    return kSites[BayerIndex(order)][y & 1][x & 1];
}

template <typename T>
size_t StrideOf(int w, unsigned spp) {
    return PaddedRowBytes(size_t(w), spp, 8 * sizeof(T)) / sizeof(T);
}

} // namespace frametest
