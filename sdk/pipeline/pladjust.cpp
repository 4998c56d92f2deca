// The controller's image adjustment setters: hue, saturation, brightness, contrast, gamma, monochrome
// output, negative image, defect correction, continuous white balance, anti-flicker light frequency,
// the colour matrix and the level range (by hand, once from the histograms, or run by the camera).
// Each checks its argument, writes the pipeline's settings block under settingsLock and rebuilds the one
// table that depends on it; camera-side values go to the transport or the pipeline's camera callbacks.
#include "api/core/cfgkeys.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pixel/huesat.h"
#include "pixel/levellut.h"
#include "pixel/tonelut.h"
#include "pixel/wbresult.h"
#include "settings/implcfg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zecam {

namespace {

constexpr double kMatrixEpsilon = 1.1920928955078125e-7; // 2^-23

using Lock = std::lock_guard<std::recursive_mutex>;
using SettingsGuard = std::lock_guard<SettingsLock>;

bool InRange(const char* tag, int value, int low, int high) {
    if (value >= low && value <= high) return true;
    ZLOG_E("%s: out of range, %d, [%d, %d]", tag, value, low, high);
    return false;
}

int MaxGamma() {
    return g_dllcfg.MaxGamma;
}

// Hue, saturation and brightness together into the pipeline (Hsb: the current three with one replaced).
HRESULT PutHsb(PlBase& b, const char* tag, int value, int low, int high, int32_t HSB::*field) {
    ZLOG_D("%s: %d", tag, value);
    if (!InRange(tag, value, low, high)) return ZECAM_E_INVALIDARG;
    const SettingsGuard settings(b.settingsLock);
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    HSB v{pl->Param.hue, pl->Param.saturation, pl->Param.brightness};
    v.*field = value;
    if (b.pl8)
        PL_SetHSB(b.pl8.get(), &v);
    else
        PL_SetHSB(b.pl16.get(), &v);
    return ZECAM_S_OK;
}

// Both clamped; 1 when both are in force already, else stored and the tone table rebuilt.
HRESULT PL_SetContrastGamma(PlBase& b, int contrast, int gamma) {
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d, %d", "PL_SetContrastGamma", contrast, gamma);
    contrast = std::clamp(contrast, -255, 255);
    gamma = std::clamp(gamma, 20, std::max(20, MaxGamma()));
    if (pl->Param.contrast == contrast && pl->Param.gamma == gamma) return ZECAM_S_FALSE;
    pl->Param.contrast = contrast;
    pl->Param.gamma = gamma;
    if (b.pl8)
        UpdateGammaLut8(*b.pl8);
    else
        UpdateGammaLut16(*b.pl16);
    return ZECAM_S_OK;
}

void PL_SetDefectEnable(PipeLineBase& pl, uint8_t on) {
    ZLOG_D("%s: %d", "PL_SetDefectEnable", on);
    pl.Param.flags = (pl.Param.flags & ~kPLFlagDefect) | (on ? kPLFlagDefect : 0u);
}

void RebuildLevelTables(PlBase& b) {
    if (PipeLine8* p = b.pl8.get())
        p->ColorBGR ? BuildLevelLut8Bgr(*p) : BuildLevelLut8Rgb(*p);
    else if (PipeLine16* p16 = b.pl16.get())
        p16->ColorBGR ? BuildLevelLut16Bgr(*p16) : BuildLevelLut16Rgb(*p16);
}

// Low bytes of the levels; a channel whose high is not above its low is opened to 0..255.
void StoreLevels(PipeLineBase& pl, const uint16_t low[4], const uint16_t high[4]) {
    for (int k = 0; k < 4; ++k) {
        const uint8_t l = static_cast<uint8_t>(low[k]), h = static_cast<uint8_t>(high[k]);
        pl.Param.levelLow[k] = h <= l ? 0 : l;
        pl.Param.levelHigh[k] = h <= l ? 255 : h;
    }
}

// The levels fit the bytes they are kept in.
bool LevelsFit(const uint16_t low[4], const uint16_t high[4], const char* tag) {
    for (int k = 0; k < 4; ++k)
        if (low[k] > 255 || high[k] > 255) {
            ZLOG_E("%s: level out of range, %hu, %hu, [0, 255]", tag, low[k], high[k]);
            return false;
        }
    return true;
}

uint32_t PackLevels(const uint16_t v[4]) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= uint32_t(v[k] & 0xFF) << (8 * k);
    return word;
}

// The low level of one histogram: where the running sum from the bottom comes closest to 0.006.
int LowLevel(const float h[256]) {
    float s = 0.0f;
    for (int i = 0; i < 255; ++i) {
        s = s + h[i];
        const float next = s + h[i + 1];
        if (std::fabs(double(next) - 0.006) > std::fabs(double(s) - 0.006)) return i + 1;
    }
    return 0;
}

int HighLevel(const float h[256]) {
    float t = 0.0f;
    for (int i = 255; i >= 1; --i) {
        t = t + h[i];
        const float next = t + h[i - 1];
        if (std::fabs(double(next) - 0.006) > std::fabs(double(t) - 0.006)) return i - 1;
    }
    return 255;
}

} // namespace

HRESULT PlBase::SetHue(int hue) {
    return PutHsb(*this, "SetHue", hue, -180, 180, &HSB::hue);
}

HRESULT PlBase::SetSaturation(int saturation) {
    return PutHsb(*this, "SetSaturation", saturation, 0, 255, &HSB::saturation);
}

HRESULT PlBase::SetBrightness(int brightness) {
    return PutHsb(*this, "SetBrightness", brightness, -255, 255, &HSB::brightness);
}

HRESULT PlBase::SetContrast(int contrast) {
    ZLOG_D("%s: %d", "SetContrast", contrast);
    if (!InRange("SetContrast", contrast, -255, 255)) return ZECAM_E_INVALIDARG;
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    return PL_SetContrastGamma(*this, contrast, pl->Param.gamma);
}

HRESULT PlBase::SetGamma(int gamma) {
    ZLOG_D("%s: %d", "SetGamma", gamma);
    if (!InRange("SetGamma", gamma, 20, MaxGamma())) return ZECAM_E_INVALIDARG;
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    return PL_SetContrastGamma(*this, pl->Param.contrast, gamma);
}

HRESULT PlBase::SetMonochrome(uint8_t mono) {
    ZLOG_D("%s: %d", "SetMonochrome", mono);
    {
        const SettingsGuard settings(settingsLock);
        PipeLineBase* pl = Pipeline();
        if (!pl) return ZECAM_E_UNEXPECTED;
        ZLOG_D("%s: %d", "PL_SetMono", mono);
        if (!(ModelFlags() & ZECAM_MODEL_MONO)) pl->Param.monochrome = mono;
    }
    // The sink reaches the caller's callback: called with no lock held.
    if (sinkChrome) sinkChrome();
    return ZECAM_S_OK;
}

HRESULT PlBase::SetDefectEanble(uint8_t on) {
    ZLOG_D("%s: %d", "SetDefectEanble", on);
    if (streaming && cam && (Features() & kFeatDefectHw)) cam->bSetDefectHW(on);
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    PL_SetDefectEnable(*pl, on);
    return ZECAM_S_OK;
}

HRESULT PlBase::SetDefectSW(uint8_t on) {
    ZLOG_D("%s: %d", "SetDefectSW", on);
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    PL_SetDefectEnable(*pl, on);
    return ZECAM_S_OK;
}

HRESULT PlBase::SetNegative(uint8_t on) {
    ZLOG_D("%s: %d", "SetNegative", on);
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", "PL_SetNegative", on);
    pl->Param.flags = (pl->Param.flags & ~kPLFlagNegative) | (on ? kPLFlagNegative : 0u);
    return ZECAM_S_OK;
}

HRESULT PlBase::PL_SetAwbContinuous(int value) {
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (ModelFlags() & ZECAM_MODEL_MONO) return ZECAM_E_NOTIMPL;
    if (pl->Param.awbContinuous == value) {
        ZLOG_D("%s: sfalse, %d", "PL_SetAwbContinuous", value);
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %d", "PL_SetAwbContinuous", value);
    pl->Param.awbContinuous = value;
    return ZECAM_S_OK;
}

HRESULT PlBase::PL_SetLightFrquency(unsigned value) {
    if (value > 2) return ZECAM_E_INVALIDARG;
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %u", "PL_SetLightFrquency", value);
    if (pl->Param.lightFrequency == value) return ZECAM_S_FALSE;
    pl->Param.lightFrequency = static_cast<uint8_t>(value);
    if (pl->hardwareAe && pl->hardwareAeReady && pl->hardwareCallbacks.fnHz) {
        const int hr = pl->hardwareCallbacks.fnHz(static_cast<uint8_t>(value));
        if (hr < 0) return hr;
    }
    // The exposure time in force may not be a whole number of the new flicker periods.
    ExpoTime(false);
    return ZECAM_S_OK;
}

void PlBase::CalcLevelRangeAuto() {
    if (ModelFlags() & kModelHwLevelRange) return;
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    float hist[4][256] = {};
    if (pl) {
        const Lock lock(pl->locks[kLockHistogram]);
        std::memcpy(hist, pl->histPublished, sizeof hist);
    }
    int low = 255, high = 0;
    for (const auto& h : hist) {
        low = std::min(low, LowLevel(h));
        high = std::max(high, HighLevel(h));
    }
    ZLOG_D("%s: %hhu, %hhu", "CalcLevelRangeAuto", static_cast<uint8_t>(low), static_cast<uint8_t>(high));
    if (!pl) return;
    const bool found = low < high;
    for (int k = 0; k < 4; ++k) {
        pl->Param.levelLow[k] = static_cast<uint8_t>(found ? low : 0);
        pl->Param.levelHigh[k] = static_cast<uint8_t>(found ? high : 255);
    }
    RebuildLevelTables(*this);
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
        if (std::fabs(sum - 1.0) > 0.01 && std::fabs(sum) > kMatrixEpsilon) {
            const double scale = 1.0 / sum;
            for (int c = 0; c < 3; ++c) out[3 * r + c] *= scale;
        }
    }
}

void PlBase::SetColorMatrix() {
    const SettingsGuard settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    // An empty stored matrix (first element not positive) leaves the pipeline's as it is.
    if (!pl || colorMatrix[0] <= kMatrixEpsilon) return;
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

HRESULT PlBase::SetLevelRangeV2(uint16_t modeWord, const RECT* rect, const uint16_t low[4],
                                const uint16_t high[4]) {
    const int16_t mode = static_cast<int16_t>(modeWord);
    const char* tag = "SetLevelRangeV2";
    ZLOG_D("%s: %hd", tag, mode);
    if (!(ModelFlags() & kModelHwLevelRange)) {
        if (mode == 1) {
            CalcLevelRangeAuto();
            return ZECAM_S_OK;
        }
        if (mode != 0) return ZECAM_E_INVALIDARG;
        if (!low || !high) return ZECAM_E_POINTER;
        if (!LevelsFit(low, high, tag)) return ZECAM_E_INVALIDARG;
        const SettingsGuard settings(settingsLock);
        PipeLineBase* pl = Pipeline();
        if (!pl) return ZECAM_E_UNEXPECTED;
        StoreLevels(*pl, low, high);
        RebuildLevelTables(*this);
        return ZECAM_S_OK;
    }

    if (mode < -2 || mode > 2) return ZECAM_E_INVALIDARG;
    const bool levels = mode == 0 || mode == -2;
    if (levels && (!low || !high)) return ZECAM_E_POINTER;
    if (levels && !LevelsFit(low, high, tag)) return ZECAM_E_INVALIDARG;
    // The frame step reads the window, the mode and the levels, and the continuous mode writes the
    // stored keys, on the pipeline thread: they change under the settings lock, and only the camera
    // request runs outside it.
    std::unique_lock<SettingsLock> settings(settingsLock);
    CamRect camRect;
    if (rect) {
        // Binned pixels of the current resolution; an empty or inverted rectangle is refused as well.
        int w = 0, h = 0;
        BinnedFrameSize(w, h);
        if (rect->left < 0 || rect->top < 0 || uint32_t(rect->right) > uint32_t(w) ||
            uint32_t(rect->bottom) > uint32_t(h) || rect->right <= rect->left || rect->bottom <= rect->top) {
            ZLOG_E("%s: bad rect, [%d, %d, %d, %d]", tag, rect->left, rect->top, rect->right, rect->bottom);
            return ZECAM_E_INVALIDARG;
        }
        levelRangeRect[0] = rect->left;
        levelRangeRect[1] = rect->top;
        levelRangeRect[2] = rect->right;
        levelRangeRect[3] = rect->bottom;
        camRect = CamRect{rect->left, rect->top, rect->right, rect->bottom};
    }
    const CamRect* r = rect ? &camRect : nullptr;
    const bool live = streaming && cam;

    if (levels) {
        levelRangeMode = mode;
        if (PipeLineBase* pl = Pipeline()) StoreLevels(*pl, low, high);
        if (cfg) {
            cfg->putUShort(kKeyLevelRange, static_cast<uint16_t>(mode));
            cfg->putUInt(kKeyLevelRangeLow, PackLevels(low));
            cfg->putUInt(kKeyLevelRangeHigh, PackLevels(high));
        }
        settings.unlock();
        ZLOG_D("%s: %hu, low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", tag, uint16_t(mode),
               low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
        if (!live) return ZECAM_S_FALSE;
        if (mode == 0) return cam->bWriteLevelRange(0, r, low, high);
        static const uint16_t kOpenLow[4] = {0, 0, 0, 0}, kOpenHigh[4] = {255, 255, 255, 255};
        return cam->bWriteLevelRange(0, r, kOpenLow, kOpenHigh);
    }
    if (mode == -1) {
        settings.unlock();
        return live ? cam->bWriteLevelRange(0xFFFF, r, nullptr, nullptr) : ZECAM_S_FALSE;
    }

    // 1: once, 2: continuously, by the camera.
    levelRangeMode = mode;
    ZLOG_D("%s: %hu", tag, uint16_t(mode));
    settings.unlock();
    if (live) {
        const HRESULT hr = cam->bWriteLevelRange(static_cast<uint16_t>(mode), r, nullptr, nullptr);
        if (hr < 0) return hr;
    }
    settings.lock();
    if (mode == 1) {
        levelRangeAutoCount = 0;
        return ZECAM_S_OK;
    }
    if (cfg) cfg->putUShort(kKeyLevelRange, 2);
    return ZECAM_S_OK;
}

} // namespace zecam
