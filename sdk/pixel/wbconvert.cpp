/*
 * Converts between a white-balance temperature with tint and three channel gains, both ways over
 * the same locus fit. TempTintToGains evaluates the fit once and inverts the light's colour;
 * GainToTempTint has no closed inverse, so it bisects the temperature until blue against red
 * matches, then reads the tint from the green left over. The report functions at the end convert
 * nothing: they pass a pipeline's stored balance to whichever callback suits its mode.
 */
#include "pixel/wbconvert.h"

#include "pixel/pipeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zecam {

namespace {

// Over this range the fit keeps all three channels above zero, which the divisions below rely on.
// At 2000 K blue is only about 0.058 against red 2.53, so its gain already passes 11000.
constexpr double kTempMin = 2000.0;
constexpr double kTempMax = 15000.0;
constexpr double kTintMin = 200.0;
constexpr double kTintMax = 2500.0;

// Linear RGB of the light at temperature t (Y = 1): chromaticity x by three fits (the two upper ones
// follow the daylight locus), y from x, then XYZ to linear RGB.
void LocusRgb(double t, double& r, double& g, double& b) {
    double x;
    if (t <= 4000.0)
        x = 2.7475e8 / (t * t * t) - 985980.0 / (t * t) + 1174.44 / t + 0.145986;
    else if (t <= 7000.0)
        x = -4.607e9 / (t * t * t) + 2.9678e6 / (t * t) + 99.11 / t + 0.244063;
    else
        x = -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 247.48 / t + 0.23704;
    const double y = -3.0 * x * x + 2.87 * x - 0.275;
    const double X = x / y;
    const double Z = (1.0 - x - y) / y;
    r = 3.24071 * X - 1.53726 - 0.498571 * Z;
    g = -0.969258 * X + 1.87599 + 0.0415557 * Z;
    b = 0.0556352 * X - 0.203996 + 1.05707 * Z;
}

} // namespace

void TempTintToGains(int32_t temperature, int32_t tint, int32_t gains[3]) {
    const double t = std::clamp(static_cast<double>(temperature), kTempMin, kTempMax);
    const double ti = std::clamp(static_cast<double>(tint), kTintMin, kTintMax);
    double r, g, b;
    LocusRgb(t, r, g, b);
    const double m = std::max(b, std::max(g, std::max(r, 0.0)));
    gains[0] = static_cast<int32_t>(256.0 / (r / m));
    // Tint scales green alone: 1000 leaves it as the light gives it, 2000 doubles its gain.
    gains[1] = static_cast<int32_t>(256.0 / ((g / m) / (ti * 0.001)));
    gains[2] = static_cast<int32_t>(256.0 / (b / m));
}

bool GainToTempTint(int32_t red, int32_t green, int32_t blue, uint32_t* temperature, uint32_t* tint) {
    // Tested before the sign check, so three equal gains count as neutral even when they are 0.
    if (red == green && red == blue) {
        *temperature = 6503;
        *tint = 1000;
        return true;
    }
    if (red <= 0 || green <= 0 || blue <= 0) {
        *temperature = 6503;
        *tint = 1000;
        return false;
    }
    const double a = 256.0 / red, g = 256.0 / green, b = 256.0 / blue;
    const double s = std::min(b, std::min(g, a));
    const double rhoR = a / s, rhoG = g / s, rhoB = b / s;

    double low = kTempMin, high = kTempMax, t = 8500.0;
    double lr = 1.0, lg = 1.0;
    // Each pass halves the interval: 13000 K needs 11 passes to get to about 6.3 K. lr and lg keep
    // the last probe's colour, about 3 K from the final t.
    do {
        double r, gr, bl;
        LocusRgb(t, r, gr, bl);
        const double m = std::max(bl, std::max(gr, std::max(r, 0.0)));
        r /= m;
        gr /= m;
        bl /= m;
        lr = r;
        lg = gr;
        // Blue over red rises with temperature, so this one ratio steers the search. Green is left
        // out because the tint absorbs it. A ratio beyond the range still ends just inside it, at
        // 2003 or 14996, which callers must check for themselves.
        if (bl * rhoR > rhoB * r)
            high = t; // the probe is too hot
        else
            low = t;
        t = (low + high) * 0.5;
    } while (high - low > 10.0);

    *temperature = static_cast<uint32_t>(t);
    // Extreme gain ratios make the tint exceed 32 bits: saturate instead of converting out of range.
    const double ti = (rhoR * lg) / (rhoG * lr) * 1000.0;
    const double tiMax = static_cast<double>(std::numeric_limits<uint32_t>::max());
    *tint = ti >= tiMax ? std::numeric_limits<uint32_t>::max() : ti > 0.0 ? static_cast<uint32_t>(ti) : 0u;
    return *temperature >= 2000 && *temperature <= 15000 && *tint >= 200 && *tint <= 2500;
}

namespace {
template <class P>
void ReportOf(P& pl) {
    // The mode picks stored values, not a conversion: wbA and wbB go out as they stand in Param.
    const bool tempTint = pl.TempTint != 0;
    auto& cb = pl.softwareCallbacks;
    ReportWbResult(
        tempTint, pl.Param.wbA, pl.Param.wbB, pl.wbGain,
        [&](int t, int ti) {
            if (cb.fnTempTint) cb.fnTempTint(t, ti);
        },
        [&](const int g[3]) {
            if (cb.fnWbGain) cb.fnWbGain(g);
        });
}
} // namespace

void ReportWbResult(PipeLine8& pl) {
    ReportOf(pl);
}
void ReportWbResult(PipeLine16& pl) {
    ReportOf(pl);
}

} // namespace zecam
