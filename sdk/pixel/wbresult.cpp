#include "pixel/wbresult.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pixel/huesat.h"
#include "pixel/tonelut.h"
#include "pixel/wbconvert.h"
#include "pixel/wblut.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zecam {

bool WbResultGains(const int32_t initWbGain[3], uint32_t countR, uint32_t countG, uint32_t countB,
                   double sumR, double sumG, double sumB, int32_t& R, int32_t& B) {
    R = B = 256;
    if (countR == 0 || countG == 0 || countB == 0) return false;
    const double r = sumR / countR, g = sumG / countG, b = sumB / countB;
    const double tiny = std::ldexp(1.0, -23);
    if (!(r > tiny) || !(g > tiny) || !(b > tiny)) return false;
    const double fr = 256.0 * initWbGain[1] * g / (double(initWbGain[0]) * r);
    const double fb = 256.0 * initWbGain[1] * g / (double(initWbGain[2]) * b);
    // NaN and infinities fail both comparisons; converting them to int32 would be undefined.
    const double top = double(std::numeric_limits<int32_t>::max()) + 1.0;
    if (!(fr >= 1.0 && fr < top) || !(fb >= 1.0 && fb < top)) return false;
    R = static_cast<int32_t>(fr);
    B = static_cast<int32_t>(fb);
    return true;
}

void WbGainsFromRelative(int32_t R, int32_t B, int32_t out[3]) {
    if (R == 256 && B == 256) {
        out[0] = out[1] = out[2] = 128;
        return;
    }
    const int64_t m = std::max<int64_t>({R, 256, B});
    const int64_t half = m / 2;
    out[0] = static_cast<int32_t>(std::clamp<int64_t>((int64_t(R) * 128 + half) / m, 0, 128));
    out[1] = static_cast<int32_t>(std::clamp<int64_t>((32768 + half) / m, 0, 128));
    out[2] = static_cast<int32_t>(std::clamp<int64_t>((int64_t(B) * 128 + half) / m, 0, 128));
}

namespace {

template <typename P>
bool ApplyWb(P* pl, uint32_t cR, uint32_t cG, uint32_t cB, double sR, double sG, double sB) {
    if (!pl) return false;
    int32_t R, B;
    if (!WbResultGains(pl->initWbGain, cR, cG, cB, sR, sG, sB, R, B)) return false;
    const bool tempTint = pl->TempTint != 0;
    // A result the balance cannot express is no result: it is refused, and the one in force kept,
    // never set at the nearest end of the range.
    if (!tempTint) {
        int32_t gains[3];
        WbGainsFromRelative(R, B, gains);
        // A ratio past 256 to 1 leaves a gain of 0 (no light of that colour kept at all).
        if (gains[0] < 1 || gains[1] < 1 || gains[2] < 1) return false;
        std::copy(gains, gains + 3, pl->wbGain);
    } else {
        uint32_t t = kPLNeutralTemp, tint = kPLNeutralTint;
        // The conversion's search stops within kTempEdge of where it started; a temperature that close
        // to an end of the range is one the search ran into, not one it found.
        constexpr uint32_t kTempEdge = 10;
        if (!GainToTempTint(R, 256, B, &t, &tint) || t < 2000 + kTempEdge || t > 15000 - kTempEdge)
            return false;
        pl->wbGain[0] = R;
        pl->wbGain[1] = 256;
        pl->wbGain[2] = B;
        pl->Param.wbA = int32_t(t);
        pl->Param.wbB = int32_t(tint);
    }
    if constexpr (sizeof(typename P::Sample) == 1)
        BuildWbLut8(*pl);
    else
        BuildWbLut16(*pl);
    if (!pl->SaveKey) return true;
    if (tempTint) {
        pl->SaveKey(kKeyWhiteBalanceTemp, pl->Param.wbA);
        pl->SaveKey(kKeyWhiteBalanceTint, pl->Param.wbB);
    } else {
        pl->SaveKey(kKeyWBGainR, pl->wbGain[0] - 128);
        pl->SaveKey(kKeyWBGainG, pl->wbGain[1] - 128);
        pl->SaveKey(kKeyWBGainB, pl->wbGain[2] - 128);
    }
    return true;
}

template <typename P>
void SetHsb(P* pl, const HSB* v) {
    if (!pl || !v) return;
    if (pl->ModelDesc && (pl->ModelDesc->flag & ZECAM_MODEL_MONO)) return;
    auto& p = pl->Param;
    if (v->hue == p.hue && v->saturation == p.saturation && v->brightness == p.brightness) return;
    ZLOG_D("%s: %d, %d, %d", "PL_SetHSB", v->hue, v->saturation, v->brightness);
    const int32_t oldBrightness = p.brightness;
    p.hue = std::clamp(v->hue, -180, 180);
    p.saturation = std::clamp(v->saturation, 0, 255);
    p.brightness = std::clamp(v->brightness, -255, 255);
    if constexpr (sizeof(typename P::Sample) == 1) {
        BuildHueSat8(*pl);
        if (p.brightness != oldBrightness) UpdateGammaLut8(*pl);
    } else {
        BuildHueSat16(*pl);
        if (p.brightness != oldBrightness) UpdateGammaLut16(*pl);
    }
}

} // namespace

bool ApplyWbResult8(PipeLine8* pl, uint32_t countR, uint32_t countG, uint32_t countB, double sumR,
                    double sumG, double sumB) {
    return ApplyWb(pl, countR, countG, countB, sumR, sumG, sumB);
}
bool ApplyWbResult16(PipeLine16* pl, uint32_t countR, uint32_t countG, uint32_t countB, double sumR,
                     double sumG, double sumB) {
    return ApplyWb(pl, countR, countG, countB, sumR, sumG, sumB);
}

void PL_SetHSB(PipeLine8* pl, const HSB* v) {
    SetHsb(pl, v);
}
void PL_SetHSB(PipeLine16* pl, const HSB* v) {
    SetHsb(pl, v);
}

} // namespace zecam
