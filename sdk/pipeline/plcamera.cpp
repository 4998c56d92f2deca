// The controller's camera-side setters used by the device's property operations: cooling (TEC on/off and
// target, serialised with temperature reads by the cooler-access flag), the colour matrix and the level
// range with its mode and rectangle.
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pixel/huesat.h"
#include "pixel/lutupdate.h"
#include "settings/implcfg.h"

#include <cmath>
#include <cstring>

namespace zecam {

namespace {

constexpr double kMatrixEpsilon = 1.1920928955078125e-7; // 2^-23

bool CoolerControl(const PlBase& b) {
    return (b.ModelFlags() & (kModelCooler | kModelTec)) == (kModelCooler | kModelTec);
}

} // namespace

void PlBase::LockCooler() {
    uint8_t expected = 0;
    while (!coolerBusy.compare_exchange_weak(expected, 1)) {
        expected = 0;
        SleepMs(10);
    }
}

void PlBase::UnlockCooler() {
    coolerBusy = 0;
}

HRESULT PlBase::SetTEC(unsigned on) {
    if (!CoolerControl(*this)) return ZECAM_E_NOTIMPL;
    ZLOG_D("%s: %d", "SetTEC", static_cast<int>(on));
    tec = on;
    // With the fan following the cooler, switching the cooler on brings a stopped fan to full speed.
    if (on && cfg && cfg->tecFan && fan == 0 && model && (ModelFlags() & kModelFan)) {
        ZLOG_D("%s: %hu", "SetFan", static_cast<uint16_t>(model->maxfanspeed));
        fan = static_cast<uint16_t>(model->maxfanspeed);
        if (cam && cam->IsOpen()) cam->bSetFan(fan);
    }
    if (!cam || !cam->IsOpen()) return ZECAM_S_FALSE;
    LockCooler();
    const HRESULT hr = cam->bSetTEC(static_cast<int>(on));
    UnlockCooler();
    return hr;
}

HRESULT PlBase::SetTECTarget(int target) {
    if (!CoolerControl(*this)) return ZECAM_E_NOTIMPL;
    int32_t low = model ? model->mintectarget : 0, high = model ? model->maxtectarget : 0;
    if (cfg && cfg->MinTecTarget >= -2730) low = cfg->MinTecTarget;
    if (cfg && cfg->MaxTecTarget >= -2730) high = cfg->MaxTecTarget;
    if (target < low || target > high) {
        ZLOG_E("%s: target = %d, out of range [%hd, %hd]", "SetTECTarget", target, static_cast<int16_t>(low),
               static_cast<int16_t>(high));
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %d", "SetTECTarget", target);
    tecTarget = target;
    if (!cam || !cam->IsOpen()) return ZECAM_S_FALSE;
    return cam->bSetTECTarget(target);
}

void PlBase::NormalisedColorMatrix(double out[9]) const {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(out, identity, sizeof identity);
    if (!matrixEnable || colorMatrix[0] <= kMatrixEpsilon) return;
    std::memcpy(out, colorMatrix, 9 * sizeof(double));
    // Each row scaled to sum 1 when it is off by more than 1 %. A row summing to (nearly) 0 is left as it
    // is: scaling it by 1/0 would fill the matrix with inf/NaN.
    for (int r = 0; r < 3; ++r) {
        const double sum = out[3 * r] + out[3 * r + 1] + out[3 * r + 2];
        if (std::fabs(sum - 1.0) > 0.01 && std::fabs(sum) > kMatrixEpsilon)
            for (int c = 0; c < 3; ++c) out[3 * r + c] *= 1.0 / sum;
    }
}

void PlBase::SetColorMatrix() {
    PipeLineBase* pl = Pipeline();
    if (!pl) return;
    double matrix[9];
    NormalisedColorMatrix(matrix);
    std::memcpy(pl->ColorMatrix, matrix, sizeof matrix);
    pl->MatrixActive = 0;
    for (int i = 0; i < 9; ++i)
        if (std::fabs(matrix[i] - ((i % 4) == 0 ? 1.0 : 0.0)) > kMatrixEpsilon) pl->MatrixActive = 1;
    if (pl8)
        BuildHueSat8(*pl8);
    else if (pl16)
        BuildHueSat16(*pl16);
}

HRESULT PlBase::SetLevelRangeV2(uint16_t mode, const RECT* rect, const uint16_t low[4],
                                const uint16_t high[4]) {
    ZLOG_D("%s: mode = %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SetLevelRangeV2", mode,
           low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
    levelRangeMode = static_cast<int16_t>(mode);
    levelRangeAutoCount = 0;
    if (rect) {
        levelRangeRect[0] = rect->left;
        levelRangeRect[1] = rect->top;
        levelRangeRect[2] = rect->right;
        levelRangeRect[3] = rect->bottom;
    }
    uint32_t lowWord = 0, highWord = 0;
    if (PipeLineBase* pl = Pipeline()) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t l = static_cast<uint8_t>(low[i]), h = static_cast<uint8_t>(high[i]);
            pl->Param.levelLow[i] = l < h ? l : 0;
            pl->Param.levelHigh[i] = l < h ? h : 255;
            lowWord |= uint32_t{pl->Param.levelLow[i]} << (8 * i);
            highWord |= uint32_t{pl->Param.levelHigh[i]} << (8 * i);
        }
        if (!(ModelFlags() & kModelHwLevelRange)) {
            if (pl8)
                UpdateAllLuts8(*pl8, false);
            else if (pl16)
                UpdateAllLuts16(*pl16, false);
        }
    }
    if (cfg) {
        cfg->putInt("LevelRange", mode);
        cfg->putUInt("LevelRangeLow", lowWord);
        cfg->putUInt("LevelRangeHigh", highWord);
    }
    if (!(ModelFlags() & kModelHwLevelRange) || !cam) return ZECAM_S_OK;
    CamRect r;
    if (rect) r = CamRect{rect->left, rect->top, rect->right, rect->bottom};
    return cam->bWriteLevelRange(mode, rect ? &r : nullptr, low, high);
}

} // namespace zecam
