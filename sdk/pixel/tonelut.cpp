/*
 * Turns the tone settings into lookup tables, so that contrast, brightness, gamma and curve are
 * computed once per sample value. CalcLutT folds them into a single table, while
 * BuildToneCurveTables writes the tone curve alone. UpdateGammaLutOf picks the road: without an
 * active on-board ISP it fills ToneLut and leaves the curve to the separate Tone8 and Tone16
 * tables; with one it folds the curve in and hands the result to fnIspGamma. The tables hold the
 * settings as they were at the call, so a changed setting takes effect only after a rebuild.
 */
#include "pixel/tonelut.h"

#include "api/core/log.h"
#include "pixel/storedcurve.h"
#include "settings/plparam.h"

#include <cmath>
#include <cstring>

#include "pixel/plinputs.h"

namespace zecam {

int ToneCurveMode(uint32_t flags) {
    if (flags & kPLFlagStoredCurve) return 1;
    if (flags & kPLFlagFilmicCurve) return 2;
    return 0;
}

namespace {

// Above maxValue gives maxValue, below 0 (and NaN) gives 0, otherwise truncation toward zero.
int64_t ClampEntry(double v, int64_t maxValue) {
    // The range is tested before the cast because converting a double that int64_t cannot hold is
    // undefined; a NaN fails both comparisons and reaches the final return.
    if (v > static_cast<double>(maxValue)) return maxValue;
    if (v >= 0.0) return static_cast<int64_t>(v);
    return 0;
}

// Builds one table per stage and then chains them by index. Each stage truncates to whole sample
// values, so merging the stages into one formula would change the results.
template <class T>
void CalcLutT(T* out, uint8_t bitDepth, uint8_t contrastVariant, int32_t contrast, int32_t brightness,
              int32_t gamma, const T* curve) {
    constexpr unsigned width = 8 * sizeof(T);
    // A depth outside the sample type leaves out untouched, so the caller keeps whatever the table
    // held before.
    if (bitDepth < 1 || bitDepth > width) return;
    const int64_t maxValue = (int64_t{1} << bitDepth) - 1;
    const uint32_t flag = PrivateFlag();
    if ((flag & ZECAM_FLAG_LOG_VENREQ) && (flag & kLogClassDebug) && LogIsOpen())
        LogPrint("%s: bitdepth = %hhu, con = %d, bri = %d, gmm = %d, curve = %d, max = %u", "CalcLut",
                 bitDepth, contrast, brightness, gamma, curve ? 1 : 0, static_cast<unsigned>(maxValue));

    const size_t n = static_cast<size_t>(maxValue) + 1;
    std::vector<T> tc(n), tb(n), tg(n);
    for (int64_t i = 0; i <= maxValue; ++i) {
        if (contrast == 0) {
            tc[i] = static_cast<T>(i);
        } else {
            // Variant 0 pivots on mid-scale. At 8 bits half is 128, so with contrast 51 entry 192
            // becomes 64 x 51 / 255 + 192 = 204.8, stored as 204, while entry 128 stays 128.
            const double half = static_cast<double>(n) * 0.5;
            const double v =
                contrastVariant == 0 ? (i - half) * contrast / 255.0 + i : (i - half * contrast) / 255.0 + i;
            tc[i] = static_cast<T>(ClampEntry(v, maxValue));
        }
    }
    for (int64_t i = 0; i <= maxValue; ++i) {
        if (brightness == 0) {
            tb[i] = static_cast<T>(i);
        } else if (brightness == 255) {
            // 255 / (255 - 255) has no finite value: black stays black, everything else is full scale.
            tb[i] = static_cast<T>(i == 0 ? 0 : maxValue);
        } else if (brightness > 0) {
            // A positive brightness is a gain: 51 gives 255 / 204 - 1 = 0.25, so entry 100 becomes
            // 125 and black stays 0.
            const double k = 255.0 / (255 - brightness) - 1.0;
            tb[i] = static_cast<T>(ClampEntry(k * i + i, maxValue));
        } else {
            // A negative brightness scales down in integers, and the division truncates toward
            // zero: at -51 entry 100 becomes 80, but entry 1 stays 1. At -255 every entry is 0.
            const int64_t v = i + (i * brightness) / 255;
            tb[i] = static_cast<T>(v > maxValue ? maxValue : v < 0 ? 0 : v);
        }
    }
    for (int64_t i = 0; i <= maxValue; ++i) {
        // Gamma 100 is copied rather than computed, since dividing and multiplying by maxValue
        // could land just below i and truncate to i - 1.
        if (gamma == 100) {
            tg[i] = static_cast<T>(i);
        } else {
            // Exponents below 1 brighten: at 8 bits gamma 50 takes entry 64 to 127.7, stored as
            // 127.
            const double v = std::pow(static_cast<double>(i) / maxValue, gamma / 100.0) * maxValue;
            tg[i] = static_cast<T>(ClampEntry(v, maxValue));
        }
    }
    for (int64_t i = 0; i <= maxValue; ++i) {
        // Every stage was limited to 0..maxValue, so each result is a valid index into the next
        // table. A curve must therefore have maxValue + 1 entries at this same depth.
        const T g = tg[tb[tc[i]]];
        out[i] = curve ? curve[g] : g;
    }

    if (flag & ZECAM_FLAG_LOG_LUT) {
        // Only full rows of 16 are printed, so depths below 4 bits print none. The log state is
        // read again for each row, which lets a dump stop midway.
        for (int64_t i = 0; i + 16 <= maxValue + 1 && (PrivateFlag() & kLogClassVerbose) && LogIsOpen();
             i += 16) {
            const T* e = out + i;
            LogPrint("%s: %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu, %hu",
                     "CalcLut", static_cast<unsigned short>(e[0]), static_cast<unsigned short>(e[1]),
                     static_cast<unsigned short>(e[2]), static_cast<unsigned short>(e[3]),
                     static_cast<unsigned short>(e[4]), static_cast<unsigned short>(e[5]),
                     static_cast<unsigned short>(e[6]), static_cast<unsigned short>(e[7]),
                     static_cast<unsigned short>(e[8]), static_cast<unsigned short>(e[9]),
                     static_cast<unsigned short>(e[10]), static_cast<unsigned short>(e[11]),
                     static_cast<unsigned short>(e[12]), static_cast<unsigned short>(e[13]),
                     static_cast<unsigned short>(e[14]), static_cast<unsigned short>(e[15]));
        }
    }
}

// m must be at least 1, because it is the divisor that brings i into 0..1.
template <class T>
void FilmicTableT(T* out, uint32_t m) {
    for (uint32_t i = 0; i <= m; ++i) out[i] = static_cast<T>(FilmicCurve(static_cast<double>(i) / m) * m);
}

} // namespace

void CalcLut(uint8_t* out, uint8_t bitDepth, uint8_t contrastVariant, int32_t contrast, int32_t brightness,
             int32_t gamma, const uint8_t* curve) {
    CalcLutT<uint8_t>(out, bitDepth, contrastVariant, contrast, brightness, gamma, curve);
}

void CalcLut(uint16_t* out, uint8_t bitDepth, uint8_t contrastVariant, int32_t contrast, int32_t brightness,
             int32_t gamma, const uint16_t* curve) {
    CalcLutT<uint16_t>(out, bitDepth, contrastVariant, contrast, brightness, gamma, curve);
}

double FilmicCurve(double u) {
    // x runs from about 0.002 to 0.5. The offset keeps a above zero at u = 0, so the logarithm
    // below stays finite; black comes out near 0.0039, not 0.
    const double x = u * 0.4980392156862745 + 0.00196078431372549;
    double a = x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
    a = a < 0.0 ? 0.0 : a > 1.0 ? 1.0 : a;
    double v =
        std::pow(10.0, ((-0.210202931642463 - std::log10(a)) / 3.1040042416733304) * -3.5178026940930205);
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    // At u = 1 the exponent is zero up to rounding, so v may fall a hair short of 1. Returning
    // exactly 1 makes the last table entry m instead of a truncated m - 1.
    if (v + 2.220446049250313e-16 >= 1.0) return 1.0;
    // This is the sRGB transfer function: linear near black, a 1/2.4 power above.
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    return e < 0.0 ? 0.0 : e > 1.0 ? 1.0 : e;
}

void FilmicTable(uint8_t* out, uint32_t m) {
    FilmicTableT(out, m);
}
void FilmicTable(uint16_t* out, uint32_t m) {
    FilmicTableT(out, m);
}

// A table that is not chosen is left as it was, not cleared: returning to mode 0 keeps the earlier
// curve in memory.
void BuildToneCurveTables(unsigned bits, uint32_t flags, const uint16_t* curve16, uint8_t* toneLut8,
                          uint16_t* toneLut16) {
    const int mode = ToneCurveMode(flags);
    if (bits <= 8) {
        if (mode == 2) FilmicTable(toneLut8, 255);
        return;
    }
    if (bits > 16) return;
    const unsigned s = 16 - bits;
    const uint32_t m = (uint32_t{1} << bits) - 1;
    // A supplied curve16 outranks the mode flags, even when they ask for the filmic curve.
    const uint16_t* source = curve16 ? curve16 : mode == 1 ? StoredCurve16() : nullptr;
    if (source) {
        // Both index and value drop s bits: at 12 bits entry 4095 reads source[65520] and shifts
        // it right by 4.
        if (bits <= 15)
            for (uint32_t i = 0; i <= m; ++i) toneLut16[i] = static_cast<uint16_t>(source[i << s] >> s);
    } else if (mode == 2) {
        FilmicTable(toneLut16, m);
    }
}

// Unlike BuildToneCurveTables this also copies the curve at 16 bits, where the shift is 0. A depth
// outside 1..16 returns an empty table, which UpdateGammaLutOf does not send.
std::vector<uint16_t> BuildIspGammaTable16(unsigned d, uint8_t contrastVariant, int32_t contrast,
                                           int32_t brightness, int32_t gamma, uint32_t flags, bool withCurve,
                                           const uint16_t* curve16) {
    if (d < 1 || d > 16) return {};
    const uint32_t entries = uint32_t{1} << d;
    const unsigned s = 16 - d;
    std::vector<uint16_t> curve;
    if (withCurve) {
        const int mode = ToneCurveMode(flags);
        const uint16_t* source = curve16 ? curve16 : mode == 1 ? StoredCurve16() : nullptr;
        if (source) {
            curve.resize(entries);
            for (uint32_t i = 0; i < entries; ++i) curve[i] = static_cast<uint16_t>(source[i << s] >> s);
        } else if (mode == 2) {
            curve.resize(entries);
            FilmicTable(curve.data(), entries - 1);
        }
    }
    std::vector<uint16_t> table(entries);
    CalcLut(table.data(), static_cast<uint8_t>(d), contrastVariant, contrast, brightness, gamma,
            curve.empty() ? nullptr : curve.data());
    return table;
}

// The result may point into scratch, so scratch must outlive every use of the returned pointer.
const uint8_t* IspCurve8(uint32_t flags, bool withCurve, const uint8_t* curve8, uint8_t scratch[256]) {
    if (!withCurve) return nullptr;
    if (curve8) return curve8;
    const int mode = ToneCurveMode(flags);
    if (mode == 1) return StoredCurve8;
    if (mode == 2) {
        FilmicTable(scratch, 255);
        return scratch;
    }
    return nullptr;
}

namespace {
template <class P>
void UpdateGammaLutOf(P& pl) {
    const PLModelInfo model = ModelInfoOf(pl.ModelDesc);
    const PLConfigT& p = pl.Param;
    if (!model.isp() || pl.IspBypass) {
        CalcLut(pl.ToneLut, pl.Bits, model.contrastVariant, p.contrast, p.brightness, p.gamma, nullptr);
        return;
    }
    const unsigned d = model.ispGammaDepth ? model.ispGammaDepth : model.bitDepth;
    const bool withCurve = model.curveSupport != 0 || IspCurveOf(pl);
    if (d == 8) {
        uint8_t scratch[256];
        const uint8_t* curve = IspCurve8(p.flags, withCurve, pl.Curve8, scratch);
        // The branch is settled at compile time because ToneLut has 16-bit entries in a deep
        // pipeline and would select the other CalcLut overload.
        if constexpr (sizeof(typename P::Sample) == 1) {
            CalcLut(pl.ToneLut, 8, model.contrastVariant, p.contrast, p.brightness, p.gamma, curve);
            if (pl.softwareCallbacks.fnIspGamma) pl.softwareCallbacks.fnIspGamma(pl.ToneLut);
        } else {
            // A deep pipeline on a camera whose gamma table is 8 bits deep: the camera gets the 8-bit table
            // (256 one-byte entries) built with the 8-bit curve, as a PipeLine8 would send it; ToneLut keeps
            // its 16-bit software entries.
            uint8_t table[256];
            CalcLut(table, 8, model.contrastVariant, p.contrast, p.brightness, p.gamma, curve);
            if (pl.softwareCallbacks.fnIspGamma) pl.softwareCallbacks.fnIspGamma(table);
        }
        return;
    }
    // At the other depths ToneLut is not written at all; the table exists only for the callback
    // and is freed on return.
    std::vector<uint16_t> table = BuildIspGammaTable16(d, model.contrastVariant, p.contrast, p.brightness,
                                                       p.gamma, p.flags, withCurve, pl.Curve16);
    if (!table.empty() && pl.softwareCallbacks.fnIspGamma) pl.softwareCallbacks.fnIspGamma(table.data());
}
} // namespace

void UpdateGammaLut8(PipeLine8& pl) {
    UpdateGammaLutOf(pl);
}
void UpdateGammaLut16(PipeLine16& pl) {
    UpdateGammaLutOf(pl);
}
// Bits, not the pipeline type, decides which of the two tables is written.
void BuildToneCurve8(PipeLine8& pl) {
    BuildToneCurveTables(pl.Bits, pl.Param.flags, pl.Curve16, pl.Tone8, pl.Tone16);
}
void BuildToneCurve16(PipeLine16& pl) {
    BuildToneCurveTables(pl.Bits, pl.Param.flags, pl.Curve16, pl.Tone8, pl.Tone16);
}

} // namespace zecam
