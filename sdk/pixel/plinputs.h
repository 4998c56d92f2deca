// What the parameter block and its table builders read of the model record and of the pipeline object
// beyond its settings block, gathered in one place.
#pragma once

#include "models/table/model.h"

#include <cstdint>
#include <utility>

namespace zecam {

// The model fields the parameter block and the tables depend on.
struct PLModelInfo {
    uint64_t flag = 0;
    uint16_t defaultGain = 100;
    uint16_t minGain = 100;
    uint16_t maxGain = 100;
    uint8_t curveSupport = 0;    // tone mapping and user curves available
    uint8_t contrastVariant = 0; // the second contrast formula
    uint8_t bitDepth = 8;        // largest bit depth
    uint8_t ispGammaDepth = 0;   // 0: the largest bit depth
    uint8_t cgDefault = 0;       // conversion-gain mode
    uint8_t lowNoiseDefault = 0;
    uint8_t antiShutterDefault = 0;
    bool perResolutionExposure = false; // the model has an exposure table per resolution

    bool mono() const { return (flag & ZECAM_MODEL_MONO) != 0; }
    bool isp() const { return (flag & kModelIsp) != 0; }
    bool gainRange() const { return minGain < maxGain; }
};

// The contrast variant and the ISP gamma depth are not carried by any model row: they keep 0 (the first
// contrast formula, the largest bit depth). A record without a gain range (no maximum) keeps 100 %.
inline PLModelInfo ModelInfoOf(const Model* model) {
    PLModelInfo info;
    if (!model) return info;
    info.flag = model->flag;
    if (model->maxgain != 0) {
        info.defaultGain = model->defgain;
        info.minGain = model->mingain;
        info.maxGain = model->maxgain;
    }
    info.curveSupport = model->curve;
    info.bitDepth = model->maxbitdepth ? model->maxbitdepth : 8;
    info.cgDefault = model->defcg;
    info.lowNoiseDefault = model->deflownoise;
    info.antiShutterDefault = model->defAntiShutter;
    info.perResolutionExposure = model->exporange != nullptr;
    return info;
}

// Pipeline members the table builders keep beside the tables: the camera's initial white-balance gains
// (256 = 1.0, multiplied into the user gains), the hue/saturation matrix and its fixed-point product
// with the colour matrix, and whether the camera's ISP takes the tone curve inside its gamma table.
template <class P>
const int32_t* InitWbGainOf(const P& pl) {
    return pl.initWbGain;
}

template <class P>
bool IspCurveOf(const P& pl) {
    return pl.ispCurve != 0;
}

// Where the builders store the two matrices.
template <class P>
std::pair<double*, int32_t*> MatrixStateOf(P& pl) {
    return {pl.hueSatMatrix, pl.mixMatrix};
}

} // namespace zecam
