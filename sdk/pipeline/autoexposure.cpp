#include "pipeline/autoexposure.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/balance.h"
#include "pipeline/defecttable.h"
#include "pipeline/expoquantize.h"
#include "pipeline/plbase.h"
#include "pixel/aemeasure.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace zecam {
namespace {

constexpr int kOverExposed = 231; // a reading of this or more is over-exposed

enum class Outcome { Skipped, Pending, Converged, Failed };

uint32_t AeInterval(const PipeLineBase& pl) {
    return pl.ModelDesc ? pl.ModelDesc->autoexpostep : 0;
}

uint32_t Period(const PipeLineBase& pl) {
    return pl.Param.lightFrequency == 0 ? 8333 : 10000;
}

bool Quantised(const PipeLineBase& pl) {
    return pl.Param.lightFrequency <= 1;
}

uint32_t Q(PipeLineBase& pl, int64_t t) {
    return QuantizeExpoTime(pl, static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 0xFFFFFFFFll)));
}

// Computed times and gains are kept wide and saturated into their fields, so no product wraps.
uint32_t SatTime(int64_t t) {
    return static_cast<uint32_t>(std::clamp<int64_t>(t, 0, 0xFFFFFFFFll));
}
uint16_t SatGain(int64_t g) {
    return static_cast<uint16_t>(std::clamp<int64_t>(g, 0, 0xFFFF));
}
int64_t Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

bool IsPacked(uint8_t f) {
    return f == kPixRaw12Pack || f == kPixRaw10Pack || f == kPixRaw14Pack;
}

// A reference reading's exposure differs from the current one (only the gain for policy 2, only the time
// for policy 0).
bool SettingsChanged(const PipeLineBase& pl, int k, uint8_t policy) {
    const bool time = int64_t(pl.aeRefTime[k]) != int64_t(pl.Param.expoTime);
    const bool gain = pl.aeRefGain[k] != pl.Param.expoGain;
    if (policy == 2) return gain;
    if (policy == 0) return time;
    return time || gain;
}

void Record(PipeLineBase& pl, int k, int nBri, uint8_t policy) {
    pl.aeRefBri[k] = nBri;
    if (policy != 2) pl.aeRefTime[k] = static_cast<int32_t>(std::min<uint32_t>(pl.Param.expoTime, INT32_MAX));
    if (policy != 0) pl.aeRefGain[k] = pl.Param.expoGain;
}

void CopyRef(PipeLineBase& pl, int to, int from) {
    pl.aeRefBri[to] = pl.aeRefBri[from];
    pl.aeRefTime[to] = pl.aeRefTime[from];
    pl.aeRefGain[to] = pl.aeRefGain[from];
}

// The value at the target between a reading below (b0, x0) and one at or above it (b1, x1): linear while
// b1 is not over-exposed, else a quarter (times) or half (gains) of the way.
int64_t Interpolate(int target, int b0, int64_t x0, int b1, int64_t x1, bool time) {
    if (b1 >= kOverExposed) return time ? x0 + (x1 - x0) / 4 : (x0 + x1) / 2;
    if (b1 == b0) return x1;
    return x1 + int64_t(target - b1) * (x1 - x0) / (b1 - b0);
}

template <typename T>
const T* Samples(const uint8_t* data) {
    return reinterpret_cast<const T*>(data);
}

template <typename P>
int Measure(P& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info) {
    const PLParamT& p = pl.Param;
    if (pl.timeGainTogether) {
        const int32_t v =
            static_cast<int32_t>(p.aePercent == 0 || p.aePercent == 100 ? info.meany : info.peaky);
        return v < 0 ? -1 : v;
    }
    if (!data) return -1;
    constexpr bool sixteen = sizeof(typename P::Sample) == 2;
    int w = pl.Width, h = pl.Height;
    RECT win = pl.aeWindow;
    if (roi) {
        if (!(roi->left <= win.left && win.right <= roi->right && roi->top <= win.top &&
              win.bottom <= roi->bottom)) {
            ZLOG_D("%s: bad roi, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", "AutoExposure", win.left,
                   win.top, win.right, win.bottom, roi->left, roi->top, roi->right, roi->bottom);
            return -1;
        }
        win = {win.left - roi->left, win.top - roi->top, win.right - roi->left, win.bottom - roi->top};
        w = roi->right - roi->left;
        h = roi->bottom - roi->top;
    }
    if (w <= 0 || h <= 0) return -1;
    const uint8_t fmt = pl.PixelFormat;
    const bool yuvFamily = fmt >= kPixYuv411 && fmt <= kPixUyvy;
    const unsigned percent = p.aePercent;
    const size_t pixels = size_t(w) * size_t(h);
    // The frame must hold what a measurement reads.
    auto holds = [&](size_t need) {
        if (need <= bytes) return true;
        ZLOG_D("%s: short frame, %zu < %zu", "AutoExposure", bytes, need);
        return false;
    };
    // The raw samples become the picture through the demosaic, which turns their rows over unless the
    // pipeline is upside down: the measurements read window row y at buffer row h - 1 - y, so the window
    // of a picture that is turned over is turned over first.
    const RECT raw = pl.UpsizeDown ? win : RECT{win.left, h - win.bottom, win.right, h - win.top};
    if (percent >= 1 && percent <= 99 && !yuvFamily) {
        if (IsPacked(fmt) || !holds(pixels * sizeof(typename P::Sample))) return -1;
        if constexpr (sixteen)
            return PeakAverageIntensityUshort(Samples<uint16_t>(data), w, h, raw, percent, pl.Bits,
                                              pl.AeHistogram);
        else
            return PeakAverageIntensityByte(data, w, h, raw, percent, pl.AeHistogram);
    }
    if (pl.ispStatistics) {
        const size_t at = AeFrameBytes(fmt, w, h, sixteen);
        if (!holds(at + 3 * sizeof(int64_t))) return -1;
        int64_t sums[3];
        std::memcpy(sums, data + at, sizeof sums);
        const RECT c{std::max(win.left, 0), std::max(win.top, 0), std::min(win.right, w),
                     std::min(win.bottom, h)};
        if (c.right <= c.left || c.bottom <= c.top) return -1;
        const unsigned bits = pl.statisticsBits >= 1 && pl.statisticsBits <= 16 ? pl.statisticsBits : 8;
        const int64_t area = int64_t(c.right - c.left) * (c.bottom - c.top);
        // Sums no window of that many samples can give are no reading. A black window (all zero) and a
        // clipped one (all at full scale) are: unlike a balance, which a clipped window cannot measure,
        // AE reads them as under- and over-exposed and moves the exposure out of them.
        for (const int64_t v : sums)
            if (v < 0 || v > area * ((int64_t(1) << bits) - 1)) {
                ZLOG_D("%s: bad statistics, %lld, %lld, %lld", "AutoExposure",
                       static_cast<long long>(sums[0]), static_cast<long long>(sums[1]),
                       static_cast<long long>(sums[2]));
                return -1;
            }
        return AverageIntensityIsp(sums, area, bits);
    }
    switch (fmt) {
    case kPixVuyy:
    case kPixUyvy:
        // These address their rows with the pipeline's own size.
        if (!holds(size_t(pl.Width) * size_t(pl.Height) * 2)) return -1;
        return AvgIntensityYuv(data, pl.Width, pl.Height, win, fmt == kPixUyvy, pl.YuvLuma);
    case kPixGmcy8:
    case kPixGmcy12:
        if (!holds(size_t(pl.Width) * size_t(pl.Height) * sizeof(typename P::Sample))) return -1;
        if constexpr (sixteen)
            return AvgIntensityGmcy16(Samples<uint16_t>(data), pl.Width, pl.Height, win, pl.Bits);
        else
            return AvgIntensityGmcy8(data, pl.Width, pl.Height, win);
    case kPixRgb888:
        return -1;
    case kPixYuv411:
    case kPixYuv444:
        return 0; // not measured: counts as black
    default:
        break;
    }
    // Packed samples are unpacked only later on the pipeline thread: there is nothing to average here.
    if (IsPacked(fmt) || !holds(pixels * sizeof(typename P::Sample))) return -1;
    if constexpr (sixteen)
        return AvgIntensityUshort(Samples<uint16_t>(data), w, h, raw, pl.Bits);
    else
        return AvgIntensityByte(data, w, h, raw);
}

} // namespace

const char* AeResultName(int code) {
    switch (code) {
    case kAeSkip:
        return "skip";
    case kAePend:
        return "pend";
    case kAeConv:
        return "conv";
    case kAeConvFail:
        return "convfail";
    default:
        return "unknown";
    }
}

size_t AeFrameBytes(uint8_t format, int width, int height, bool sixteen) {
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    auto round16 = [](size_t v) { return (v + 15) & ~size_t(15); };
    switch (format) {
    case kPixRaw12Pack:
        return round16(n * 3 / 2);
    case kPixRaw10Pack:
        return round16(n * 10 / 8);
    case kPixRaw14Pack:
        return round16(n * 14 / 8);
    default:
        break;
    }
    size_t b = 1;
    if (format == kPixRgb888)
        b = 3;
    else if (format == kPixYuv411 || format == kPixVuyy || format == kPixYuv444 || format == kPixUyvy)
        b = 2;
    return n * b * (sixteen ? 2 : 1);
}

int AeMeasure(PipeLine8& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info) {
    return Measure(pl, data, bytes, roi, info);
}
int AeMeasure(PipeLine16& pl, const uint8_t* data, size_t bytes, const RECT* roi, const FrameInfo& info) {
    return Measure(pl, data, bytes, roi, info);
}

void AeApplyLimits(PipeLineBase& pl, uint32_t oldTime, bool doTime, bool doGain, const uint32_t timeRange[2],
                   const uint16_t gainRange[2]) {
    PLParamT& p = pl.Param;
    if (doTime) {
        const uint32_t t = p.expoTime;
        if (Quantised(pl) && doGain) {
            uint32_t q = QuantizeExpoTime(pl, t);
            // A time that quantises back to the old one moves by a period, so the step is not lost.
            if (q == oldTime) q = t > oldTime ? q + Period(pl) : (q > Period(pl) ? q - Period(pl) : q);
            p.expoTime = q;
        }
        p.expoTime = std::clamp(p.expoTime, timeRange[0], std::max(timeRange[0], timeRange[1]));
    }
    if (doGain) p.expoGain = std::clamp(p.expoGain, gainRange[0], std::max(gainRange[0], gainRange[1]));
}

bool AeRestart(PipeLineBase& pl, int nBri, uint8_t policy, uint16_t overexposure) {
    PLParamT& p = pl.Param;
    const uint32_t tMin = Q(pl, pl.aeMinTime), tMax = Q(pl, pl.aeMaxTime);
    if (nBri >= kOverExposed && overexposure == 0) {
        if (policy != 2) p.expoTime = tMin;
        if (policy != 0) p.expoGain = pl.aeMinGain;
        pl.aeStatus = 0;
        return true;
    }
    if (policy == 3 && p.expoTime != tMin && p.expoGain < pl.aeMaxGain && tMin) {
        p.expoGain = SatGain(Trunc(p.expoGain * (double(p.expoTime) / tMin)));
        p.expoTime = tMin;
        return true;
    }
    if (policy == 1 && p.expoGain != pl.aeMinGain && p.expoTime < tMax) {
        uint64_t k = 0;
        if (pl.aeMinGain) {
            k = (uint64_t(p.expoTime) * p.expoGain + pl.aeMinGain / 2) / pl.aeMinGain;
            if (k > 0xFFFFFFFFull) k = 0;
        }
        p.expoTime = Q(pl, int64_t(k));
        p.expoGain = pl.aeMinGain;
        return true;
    }
    pl.aeStatus = 0;
    return false;
}

bool isConditionChanged(PipeLineBase& pl, int nBri, uint8_t policy) {
    const int tol = Quantised(pl) ? 6 : 3;
    const int target = pl.Param.aeTarget;
    const int status = pl.aeStatus;
    if (status <= 0 || status > 4) return false;
    if (status == 1 || status == 3) {
        const int b = pl.aeRefBri[status == 1 ? 0 : 2];
        return target < b ? nBri > b + tol : nBri < b - tol;
    }
    const int lo = pl.aeRefBri[status == 4 ? 2 : 0], hi = pl.aeRefBri[status == 4 ? 3 : 1];
    if (target - hi > tol || lo - target > tol || lo - nBri > tol || nBri - hi > tol) return true;
    const int d = std::abs(nBri - pl.aeLastBri);
    if (status == 4) {
        if (d == 0) return nBri >= kOverExposed;
        return d < 0.1 * std::abs(nBri - target);
    }
    const int64_t t0 = pl.aeRefTime[0], t1 = pl.aeRefTime[1];
    const int64_t g0 = pl.aeRefGain[0], g1 = pl.aeRefGain[1];
    bool disorder;
    if (policy == 0)
        disorder = t1 < t0;
    else if (policy == 2)
        disorder = g1 < g0;
    else if (policy == 3)
        disorder = t0 == t1 ? g1 < g0 : t1 < t0;
    else
        disorder = g0 != g1 ? g1 < g0 : t1 < t0;
    if (disorder) return true;
    int64_t e0, dE;
    if (policy == 0) {
        e0 = t0;
        dE = t1 - t0;
    } else if (policy == 2) {
        e0 = g0;
        dE = g1 - g0;
    } else {
        e0 = g0 * t0;
        dE = g1 * t1 - e0;
    }
    if (dE != 0 && e0 != 0) {
        const double slope = (double(hi - lo) / double(float(lo + 0.000001))) / (double(dE) / double(e0));
        if (slope > 100) {
            ZLOG_D("%s: %f", "isConditionChanged", slope);
            return true;
        }
    }
    // Two readings less than a minimum exposure apart: the brightness may step by no more than one
    // such step allows. Without a minimum (or with a pair closer than it) there is no step to divide by.
    if (g0 == g1 && pl.expoMin != 0 && t1 - t0 < int64_t(pl.expoMin)) {
        const int64_t k = t1 / int64_t(pl.expoMin);
        if (k > 0) {
            const int64_t m = (hi - 1 + k) / k;
            if (2 * m < hi - lo) {
                ZLOG_D("%s: %d", "isConditionChanged", int(m));
                return true;
            }
        }
    }
    if (d <= tol) return nBri >= kOverExposed;
    return d < 0.1 * std::abs(nBri - target);
}

namespace {

// What one step works with, read once under the exposure lock: the search's limits (times quantised),
// the exposure in force when the step began, the damping weights and the mode.
struct AeStepIn {
    uint8_t policy;
    uint32_t tMin, tMax;
    uint16_t gMin, gMax;
    uint32_t timeRange[2];
    uint16_t gainRange[2];
    uint32_t t0;
    uint16_t g0;
    double dT, dG;
    int target;
    bool once, continuous;
    bool doTime, doGain; // the policy moves the time, the gain
    uint16_t ovx;        // the over-exposure allowance, per mille
};

AeStepIn ReadStepIn(PipeLineBase& pl) {
    const PLParamT& p = pl.Param;
    AeStepIn s;
    s.policy = p.aePolicy;
    s.tMin = Q(pl, pl.aeMinTime);
    s.tMax = Q(pl, pl.aeMaxTime);
    s.gMin = pl.aeMinGain;
    s.gMax = pl.aeMaxGain;
    s.timeRange[0] = s.tMin;
    s.timeRange[1] = s.tMax;
    s.gainRange[0] = s.gMin;
    s.gainRange[1] = s.gMax;
    s.t0 = p.expoTime;
    s.g0 = p.expoGain;
    // Weights above 1000 per mille would give the new value a negative share.
    s.dT = std::min<uint16_t>(p.expoTimeDamp, 1000) / 1000.0;
    s.dG = std::min<uint16_t>(p.expoGainDamp, 1000) / 1000.0;
    s.target = p.aeTarget;
    s.once = p.aeEnable == 2;
    s.continuous = p.aeEnable == 1;
    s.doTime = s.policy != 2;
    s.doGain = s.policy != 0;
    s.ovx = p.overexposure;
    return s;
}

void Limit(PipeLineBase& pl, const AeStepIn& s) {
    AeApplyLimits(pl, s.t0, s.doTime, s.doGain, s.timeRange, s.gainRange);
}

// Records the outcome in the AE state (convergence flag, threshold, a once run switched off) and gives
// its result code.
int Finish(PipeLineBase& pl, const AeStepIn& s, Outcome o) {
    PLParamT& p = pl.Param;
    // The band AE stays settled in is never narrower than the one it settled in: a narrower one would
    // be left by the very reading that settled it.
    const int32_t stay = std::max(p.aeThldTrigger, p.aeThreshold);
    if (o == Outcome::Converged && s.continuous && pl.aeThresholdWork != stay) {
        ZLOG_D("%s: conv ok, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork, stay);
        pl.aeThresholdWork = stay;
    }
    if (o == Outcome::Converged)
        pl.aeConverged = 1;
    else if (o != Outcome::Skipped)
        pl.aeConverged = 0;
    if (o == Outcome::Failed) pl.aeStatus = 0;
    if (s.once && (o == Outcome::Converged || o == Outcome::Failed)) p.aeEnable = 0;
    switch (o) {
    case Outcome::Skipped:
        return kAeSkip;
    case Outcome::Pending:
        return kAePend;
    case Outcome::Converged:
        return kAeConv;
    default:
        return kAeConvFail;
    }
}

// The frame was taken with the settings in force, or the interval says act anyway (a stale frame
// counts towards the interval).
bool FrameIsFresh(PipeLineBase& pl, const FrameInfo& info) {
    const PLParamT& p = pl.Param;
    if (info.expotime == p.expoTime && info.expogain == p.expoGain) return true;
    ++pl.aeFrameCount;
    const uint32_t interval = AeInterval(pl);
    return interval != 0 && uint32_t(pl.aeFrameCount) % interval == 0;
}

// An over-exposed reading: the search threshold comes back, a once run already at the lowest exposure
// fails, and without an allowance a search that has not begun (or began over-exposed) jumps to the
// lowest exposure, fresh frame or not. Empty when the step goes on.
std::optional<Outcome> OverExposedStep(PipeLineBase& pl, const AeStepIn& s, int nBri, bool fresh) {
    PLParamT& p = pl.Param;
    ZLOG_D("%s: over exposure, nBri = %d, aeStatus = %d, autoexpo = %d", "AutoExposure", nBri, pl.aeStatus,
           p.aeEnable);
    if (s.continuous && pl.aeThresholdWork != p.aeThreshold) {
        ZLOG_D("%s: over exposure, threshold, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork,
               p.aeThreshold);
        pl.aeThresholdWork = p.aeThreshold;
    }
    if (fresh && s.once && p.expoTime == s.tMin && p.expoGain == s.gMin) {
        ZLOG_D("%s: once exit without stable, over exposure, nBri = %d, threshold = %d", "AutoExposure", nBri,
               pl.aeThresholdWork);
        return Outcome::Failed;
    }
    if (s.ovx == 0 && (pl.aeStatus == 0 || (pl.aeStatus == 1 && pl.aeRefBri[0] >= kOverExposed))) {
        if (s.doTime) p.expoTime = s.tMin;
        if (s.doGain) p.expoGain = s.gMin;
        Limit(pl, s);
        return Outcome::Pending;
    }
    return std::nullopt;
}

// Puts a time off the flicker grid back on it and a time or gain outside its range back in; true when
// it changed something.
bool FixQuantisationAndRange(PipeLineBase& pl, const AeStepIn& s) {
    PLParamT& p = pl.Param;
    bool fixed = false;
    if (Quantised(pl) && s.doTime) {
        const uint32_t q = QuantizeExpoTime(pl, p.expoTime);
        if ((q > p.expoTime ? q - p.expoTime : p.expoTime - q) >= 10) {
            p.expoTime = q;
            fixed = true;
        }
    }
    if (s.doTime && (p.expoTime < s.tMin || p.expoTime > s.tMax)) {
        p.expoTime = p.expoTime < s.tMin ? s.tMin : s.tMax;
        fixed = true;
    }
    if (s.doGain && (p.expoGain < s.gMin || p.expoGain > s.gMax)) {
        p.expoGain = p.expoGain < s.gMin ? s.gMin : s.gMax;
        fixed = true;
    }
    return fixed;
}

// The reading is within the working threshold of the target: the search ends.
bool IsStable(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    if (std::abs(nBri - s.target) >= pl.aeThresholdWork) return false;
    pl.aeStatus = 0;
    if (s.once)
        ZLOG_D("%s: stable now, once finish, nBri = %d, threshold = %d", "AutoExposure", nBri,
               pl.aeThresholdWork);
    else
        ZLOG_D("%s: stable now, nBri = %d, threshold = %d", "AutoExposure", nBri, pl.aeThresholdWork);
    return true;
}

// A searching continuous run works to the search threshold (the trigger threshold holds while stable).
void UseSearchThreshold(PipeLineBase& pl, const AeStepIn& s) {
    const PLParamT& p = pl.Param;
    if (s.continuous && pl.aeThresholdWork != p.aeThreshold) {
        ZLOG_D("%s: threshold, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork, p.aeThreshold);
        pl.aeThresholdWork = p.aeThreshold;
    }
}

void LogReferences(const PipeLineBase& pl, int nBri) {
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefBri = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefBri[0], pl.aeRefBri[1], pl.aeRefBri[2], pl.aeRefBri[3]);
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefTime = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefTime[0], pl.aeRefTime[1], pl.aeRefTime[2], pl.aeRefTime[3]);
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefGain = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefGain[0], pl.aeRefGain[1], pl.aeRefGain[2], pl.aeRefGain[3]);
}

// A once run whose free resource is exhausted in the direction the reading needs cannot get closer.
bool OnceAtLimit(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    const PLParamT& p = pl.Param;
    const bool dark = nBri < s.target;
    bool atLimit;
    if (s.policy == 2)
        atLimit = dark ? p.expoGain == s.gMax : p.expoGain == s.gMin;
    else if (s.policy == 0)
        atLimit = dark ? p.expoTime == s.tMax : p.expoTime == s.tMin;
    else
        atLimit = dark ? (p.expoTime == s.tMax && p.expoGain == s.gMax)
                       : (p.expoTime == s.tMin && p.expoGain == s.gMin);
    if (!atLimit) return false;
    if (dark)
        ZLOG_D("%s: once exit without stable, too dark, nBri = %d, threshold = %d", "AutoExposure", nBri,
               pl.aeThresholdWork);
    else
        ZLOG_D("%s: once exit without stable, too bright, nBri = %d, threshold = %d", "AutoExposure", nBri,
               pl.aeThresholdWork);
    return true;
}

Outcome RestartSearch(PipeLineBase& pl, const AeStepIn& s, int nBri, int from) {
    ZLOG_D("%s: condition change from %d, nBri = %d", "AutoExposure", from, nBri);
    if (AeRestart(pl, nBri, s.policy, s.ovx)) Limit(pl, s);
    return Outcome::Pending;
}

// State 0, the first reading of a search. Policy 3 first moves the exposure into the gain at the
// shortest time, policy 1 into the time at the lowest gain; otherwise the reading becomes reference 0.
std::optional<Outcome> FirstReading(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    PLParamT& p = pl.Param;
    if (s.policy == 3 && p.expoTime != s.tMin && p.expoGain < s.gMax && s.tMin) {
        p.expoGain = std::clamp(SatGain(Trunc(p.expoGain * (double(p.expoTime) / s.tMin))), s.gMin,
                                std::max(s.gMin, s.gMax));
        p.expoTime = s.tMin;
        Limit(pl, s);
        return Outcome::Pending;
    }
    if (s.policy == 1 && p.expoGain != s.gMin && p.expoTime < s.tMax) {
        uint64_t k = 0;
        if (s.gMin) {
            k = (uint64_t(p.expoTime) * p.expoGain + s.gMin / 2) / s.gMin;
            if (k > 0xFFFFFFFFull) k = 0;
        }
        p.expoTime = std::clamp(Q(pl, int64_t(k)), s.tMin, std::max(s.tMin, s.tMax));
        p.expoGain = s.gMin;
        Limit(pl, s);
        return Outcome::Pending;
    }
    Record(pl, 0, nBri, s.policy);
    pl.aeStatus = 1;
    return std::nullopt;
}

// State 1, one reference: a reading on the other side of the target (at changed settings) forms the
// bracketing pair (state 2), else it replaces reference 0.
void SingleReference(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    if (nBri < s.target && s.target < pl.aeRefBri[0] && SettingsChanged(pl, 0, s.policy)) {
        CopyRef(pl, 1, 0);
        pl.aeStatus = 2;
        pl.aeLastBri = nBri;
        Record(pl, 0, nBri, s.policy);
    } else if (s.target <= nBri && nBri <= 230 && pl.aeRefBri[0] < s.target &&
               SettingsChanged(pl, 0, s.policy)) {
        Record(pl, 1, nBri, s.policy);
        pl.aeStatus = 2;
        pl.aeLastBri = nBri;
    } else {
        Record(pl, 0, nBri, s.policy);
    }
}

// State 2, a bracketing pair: the reading replaces the reference on its side. Policy 1 on the flicker
// grid with a pair one period apart at the shorter time goes on to refine the gain there (state 3).
void BracketingPair(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    Record(pl, nBri >= s.target ? 1 : 0, nBri, s.policy);
    pl.aeLastBri = nBri;
    if (s.policy == 1 && Quantised(pl) && int64_t(pl.aeRefTime[1]) - pl.aeRefTime[0] == int64_t(Period(pl)) &&
        int64_t(pl.Param.expoTime) == pl.aeRefTime[0]) {
        pl.aeStatus = 3;
        pl.aeRefBri[2] = nBri;
        pl.aeRefTime[2] = pl.aeRefTime[0];
        pl.aeRefGain[2] = s.gMin;
    }
}

// State 3, the gain refinement's single reference (reference 2): as state 1 for references 2 and 3.
void GainReference(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    if (nBri < s.target) {
        if (s.target < pl.aeRefBri[2] && SettingsChanged(pl, 2, s.policy)) {
            CopyRef(pl, 3, 2);
            pl.aeStatus = 4;
            pl.aeLastBri = nBri;
        }
        Record(pl, 2, nBri, s.policy);
    } else if (pl.aeRefBri[2] < s.target) {
        if (!SettingsChanged(pl, 2, s.policy)) {
            pl.aeRefBri[2] = nBri;
        } else {
            Record(pl, 3, nBri, s.policy);
            pl.aeStatus = 4;
            pl.aeLastBri = nBri;
        }
    } else {
        Record(pl, 2, nBri, s.policy);
    }
}

// Takes the reading into the search's references by state; a changed scene restarts the search. Empty
// when the step goes on to compute a new setting.
std::optional<Outcome> UpdateReferences(PipeLineBase& pl, const AeStepIn& s, int nBri) {
    switch (pl.aeStatus) {
    case 0:
        return FirstReading(pl, s, nBri);
    case 1:
        if (isConditionChanged(pl, nBri, s.policy)) return RestartSearch(pl, s, nBri, 1);
        SingleReference(pl, s, nBri);
        return std::nullopt;
    case 2:
        if (isConditionChanged(pl, nBri, s.policy)) return RestartSearch(pl, s, nBri, 2);
        BracketingPair(pl, s, nBri);
        return std::nullopt;
    case 3:
        if (s.policy != 1) return Outcome::Pending;
        if (isConditionChanged(pl, nBri, 1)) return RestartSearch(pl, s, nBri, 3);
        GainReference(pl, s, nBri);
        return std::nullopt;
    case 4:
        if (s.policy != 1) return Outcome::Pending;
        if (isConditionChanged(pl, nBri, 1)) return RestartSearch(pl, s, nBri, 4);
        Record(pl, nBri < s.target ? 2 : 3, nBri, s.policy);
        pl.aeLastBri = nBri;
        return std::nullopt;
    default:
        pl.aeStatus = 0;
        return Outcome::Pending;
    }
}

// A computed time and gain, wide (saturated into their fields only when applied).
struct TimeGain {
    int64_t t, g;
};

// State 1 with a reading at or above the target (r = target / reference <= 1): scale the policy's
// resource down. With an over-exposed reference and an allowance of 2 or more the result is capped at
// the allowance's share of the largest exposure; a capped or over-exposed step starts the search again.
void ProportionalDown(PipeLineBase& pl, const AeStepIn& s, double r, TimeGain& x) {
    const int64_t refT0 = pl.aeRefTime[0], refG0 = pl.aeRefGain[0];
    const int64_t period = Period(pl);
    const uint16_t ovx = s.ovx;
    uint64_t c = (uint64_t(pl.aeMaxTime) * ovx + 500) / 1000;
    if (c > 0xFFFFFFFFull) c = 0;
    const int64_t cg = (int64_t(pl.aeMaxGain) * ovx + 500) / 1000;
    const double eD = double(pl.aeMaxTime) * ovx * 0.001 * pl.aeMaxGain;
    const int64_t e = std::min<int64_t>(Trunc(eD), 0xFFFFFFFFll);
    const bool overRef = pl.aeRefBri[0] >= kOverExposed;
    const bool capped = ovx >= 2 && overRef;
    if (s.policy == 0) {
        x.t = Trunc(r * refT0);
        if (capped && int64_t(c) < x.t) {
            x.t = int64_t(c);
            pl.aeStatus = 0;
        }
        if (Quantised(pl) && Q(pl, x.t) == refT0) x.t = int64_t(Q(pl, x.t)) - period;
    } else if (s.policy == 2 || (s.policy == 3 && refT0 == s.tMin)) {
        x.g = Trunc(r * refG0);
        if (capped && cg < SatGain(x.g)) {
            x.g = cg;
            pl.aeStatus = 0;
        }
    } else if (s.policy == 3) { // the time first, the gain held
        x.t = Trunc(r * refT0);
        x.g = refG0;
        if (overRef) {
            if (x.t < int64_t(pl.aeMinTime) && pl.aeMinTime) {
                x.g = Trunc(r * refG0 * refT0 / pl.aeMinTime);
                x.t = pl.aeMinTime;
            }
            if (ovx >= 2 && int64_t(SatGain(x.g)) * x.t > e) {
                const double capT = double(pl.aeMaxTime) * ovx * 0.001;
                if (pl.aeMinTime > capT && pl.aeMinTime) {
                    x.g = int64_t(pl.aeMaxTime) * pl.aeMaxGain / pl.aeMinTime;
                    x.t = pl.aeMinTime;
                } else {
                    x.t = Trunc(capT);
                    x.g = pl.aeMaxGain;
                }
            }
            pl.aeStatus = 0;
        }
    } else if (refG0 == s.gMin) { // policy 1 at the lowest gain
        x.t = Trunc(r * refT0);
        if (capped && refG0 > 0 && refG0 * x.t > e) x.t = e / refG0;
        if (Quantised(pl) && Q(pl, x.t) == refT0) x.t = int64_t(Q(pl, x.t)) - period;
        x.g = s.gMin;
        pl.aeStatus = 0;
    } else { // policy 1 above the lowest gain: the gain first, the time held
        x.g = Trunc(r * refG0);
        x.t = refT0;
        if (overRef) {
            if (SatGain(x.g) < s.gMin && s.gMin) {
                x.t = Trunc(r * refT0 * refG0 / s.gMin);
                x.g = s.gMin;
            }
            if (ovx >= 2 && int64_t(SatGain(x.g)) * x.t > e) {
                const double y = ovx * 0.001 * pl.aeMaxGain;
                if (s.gMin <= y) {
                    x.g = Trunc(y);
                    x.t = pl.aeMaxTime;
                } else {
                    x.g = s.gMin;
                    x.t = s.gMin ? Trunc(double(pl.aeMaxTime) * ovx * 0.001 * pl.aeMaxGain / s.gMin) : x.t;
                }
            }
            pl.aeStatus = 0;
        }
        if (Quantised(pl) && Q(pl, x.t) == refT0) x.t = int64_t(Q(pl, x.t)) - period;
    }
}

// State 1 with a reading below the target (r > 1): scale the policy's resource up; policy 3 raises the
// gain until it is at its largest, policy 1 the time until it is at its longest.
void ProportionalUp(PipeLineBase& pl, const AeStepIn& s, double r, TimeGain& x) {
    const int64_t refT0 = pl.aeRefTime[0], refG0 = pl.aeRefGain[0];
    if (s.policy == 0) {
        x.t = Trunc(r * refT0);
    } else if (s.policy == 2) {
        x.g = Trunc(r * refG0);
    } else if (s.policy == 3) {
        if (refG0 == s.gMax) {
            x.t = Trunc(r * refT0);
            x.g = s.gMax;
        } else {
            x.g = Trunc(r * refG0);
        }
    } else if (refT0 == int64_t(s.tMax)) {
        x.g = Trunc(r * refG0);
        x.t = s.tMax;
    } else {
        x.t = Q(pl, Trunc(r * refT0));
        if (Quantised(pl) && x.t == refT0) x.t += Period(pl);
        x.g = s.gMin;
    }
}

// State 2: interpolate the policy's resource between the bracketing pair. On the flicker grid a time
// that lands on either reference moves a period inwards.
void InterpolatedStep(PipeLineBase& pl, const AeStepIn& s, TimeGain& x) {
    const int target = s.target;
    const int b0 = pl.aeRefBri[0], b1 = pl.aeRefBri[1];
    const int64_t refT0 = pl.aeRefTime[0], refG0 = pl.aeRefGain[0];
    const int64_t refT1 = pl.aeRefTime[1], refG1 = pl.aeRefGain[1];
    const int64_t period = Period(pl);
    if (s.policy == 0) {
        x.t = Interpolate(target, b0, refT0, b1, refT1, true);
    } else if (s.policy == 2) {
        x.g = Interpolate(target, b0, refG0, b1, refG1, false);
    } else if (s.policy == 3) {
        if (refG0 == s.gMax) {
            x.t = Interpolate(target, b0, refT0, b1, refT1, true);
            x.g = refG0;
        } else {
            x.g = Interpolate(target, b0, refG0, b1, refG1, false);
        }
    } else if (refT0 == int64_t(s.tMax)) {
        x.g = Interpolate(target, b0, refG0, b1, refG1, false);
        x.t = s.tMax;
    } else {
        x.t = Q(pl, Interpolate(target, b0, refT0, b1, refT1, true));
        if (Quantised(pl) && refT1 - refT0 > period) {
            if (x.t == refT0)
                x.t += period;
            else if (x.t == refT1)
                x.t -= period;
        }
        x.g = s.gMin;
    }
}

// The new time and gain by search state (the shortest time and lowest gain where the state leaves one
// unset). States 3 and 4 refine the gain at the held time of reference 2.
TimeGain NextSetting(PipeLineBase& pl, const AeStepIn& s) {
    TimeGain x{s.tMin, s.gMin};
    switch (pl.aeStatus) {
    case 1: {
        const double r = std::clamp(double(s.target) / double(std::max(pl.aeRefBri[0], 1)), 0.1, 10.0);
        if (r <= 1)
            ProportionalDown(pl, s, r, x);
        else
            ProportionalUp(pl, s, r, x);
        break;
    }
    case 2:
        InterpolatedStep(pl, s, x);
        break;
    case 3:
        x.g = Trunc(pl.aeRefGain[2] * std::min(double(s.target) / std::max(pl.aeRefBri[2], 1), 10.0));
        x.t = Q(pl, pl.aeRefTime[2]);
        break;
    case 4:
        x.g = Interpolate(s.target, pl.aeRefBri[2], pl.aeRefGain[2], pl.aeRefBri[3], pl.aeRefGain[3], false);
        x.t = Q(pl, pl.aeRefTime[2]);
        break;
    default:
        break;
    }
    return x;
}

// A once run whose step leads back to where it is cannot get closer.
bool OnceStepGoesNowhere(PipeLineBase& pl, const AeStepIn& s, int nBri, uint32_t newT, uint16_t newG) {
    const PLParamT& p = pl.Param;
    const bool same = s.policy == 2   ? newG == p.expoGain
                      : s.policy == 0 ? newT == p.expoTime
                                      : newG == p.expoGain && newT == p.expoTime;
    if (!same) return false;
    ZLOG_D("%s: once exit without stable, step is too big and result is the same as the last one, "
           "nBri = "
           "%d, threshold = %d",
           "AutoExposure", nBri, pl.aeThresholdWork);
    return true;
}

// Sets the new time and gain, damped towards the old ones and limited unless the reading was
// over-exposed.
void ApplySetting(PipeLineBase& pl, const AeStepIn& s, int nBri, uint32_t newT, uint16_t newG) {
    PLParamT& p = pl.Param;
    if (s.doTime) p.expoTime = newT;
    if (s.doGain) p.expoGain = newG;
    if (nBri <= 230) {
        if (s.doTime) p.expoTime = SatTime(Trunc((1 - s.dT) * p.expoTime + s.dT * s.t0));
        if (s.doGain) p.expoGain = SatGain(Trunc((1 - s.dG) * p.expoGain + s.dG * s.g0));
        Limit(pl, s);
    }
}

} // namespace

int AeStep(PipeLineBase& pl, int nBri, const FrameInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockExposure]);
    const AeStepIn s = ReadStepIn(pl);

    const bool fresh = FrameIsFresh(pl, info);
    if (nBri >= kOverExposed) {
        if (const auto o = OverExposedStep(pl, s, nBri, fresh)) return Finish(pl, s, *o);
    }
    if (!fresh) return Finish(pl, s, Outcome::Skipped);
    if (FixQuantisationAndRange(pl, s)) {
        pl.aeStatus = 0;
        return Finish(pl, s, Outcome::Pending);
    }

    if (nBri == 0) nBri = 1;
    if (IsStable(pl, s, nBri)) return Finish(pl, s, Outcome::Converged);
    UseSearchThreshold(pl, s);
    LogReferences(pl, nBri);
    if (s.once && OnceAtLimit(pl, s, nBri)) return Finish(pl, s, Outcome::Failed);

    if (const auto o = UpdateReferences(pl, s, nBri)) return Finish(pl, s, *o);
    const TimeGain x = NextSetting(pl, s);
    const uint32_t newT = s.policy != 2 ? Q(pl, x.t) : SatTime(x.t);
    const uint16_t newG = SatGain(x.g);
    if (s.once && OnceStepGoesNowhere(pl, s, nBri, newT, newG)) return Finish(pl, s, Outcome::Failed);
    ApplySetting(pl, s, nBri, newT, newG);
    return Finish(pl, s, Outcome::Pending);
}

namespace {

// What a step leaves to do once the exposure part of the settings lock is let go: the push of a new
// exposure (fnExpoBoth runs the caller's exposure callback) and the verdict's event (the caller's event
// callback may run at once). Neither runs under the exposure part alone, since a setter the caller's code
// calls takes the frame part after it, the other way round from the frame step.
struct AeFollowUp {
    PipeLineBase* pl = nullptr;
    bool push = false;
    bool fromCamera = false;
    unsigned code = 0;
    std::function<void(unsigned)> event;
};

// Calibration frames are being taken: AE leaves the exposure as it is. The frame step ends a capture under
// the kind's lock.
bool CalibrationRunning(PipeLineBase& pl) {
    const std::lock_guard<std::recursive_mutex> ffc(pl.locks[kLockFfc]);
    const std::lock_guard<std::recursive_mutex> dfc(pl.locks[kLockDfc]);
    const std::lock_guard<std::recursive_mutex> fpnc(pl.locks[kLockFpnc]);
    return pl.Ffc.Accum || pl.Dfc.Accum || pl.Fpnc.Accum;
}

void AeFrameStep(PlBase& b, FrontBuffer& fb, AeFollowUp& next) {
    // Defect pixels are repaired before anything measures them; packed frames are repaired after their
    // unpacking on the delivery side.
    if (!IsPacked(fb.pixelFormat)) {
        int w = 0, h = 0;
        if (fb.readoutRoi) {
            w = fb.readoutRect.right - fb.readoutRect.left;
            h = fb.readoutRect.bottom - fb.readoutRect.top;
        } else {
            b.BinnedFrameSize(w, h);
        }
        CorrectFrameDefects(b, fb, w, h);
        fb.defectsCorrected = 1;
    }
    if (b.cam && b.cam->m_triggerMode != 0 && !b.aeInTrigger) return;
    RECT roiRect{};
    const RECT* roi = nullptr;
    if (fb.readoutRoi) {
        roiRect = {fb.readoutRect.left, fb.readoutRect.top, fb.readoutRect.right, fb.readoutRect.bottom};
        if (b.upsideDown) {
            int w = 0, h = 0;
            b.BinnedFrameSize(w, h);
            const int32_t top = h - roiRect.bottom;
            roiRect.bottom = h - roiRect.top;
            roiRect.top = top;
        }
        roi = &roiRect;
    }
    const unsigned modelBits = b.model && b.model->maxbitdepth ? b.model->maxbitdepth : 8;
    const bool sample16 = IsSample16Format(fb.pixelFormat);
    PipeLineBase* pl = nullptr;
    if (modelBits > 8 && b.pl16 && sample16)
        pl = b.pl16.get();
    else if (b.pl8 && !sample16)
        pl = b.pl8.get();
    if (!pl) return;
    const size_t room = RoomAtData(fb);

    // The frame as the camera sent it: its pixels and its trailer, within the buffer. A reading of the
    // camera's statistics never passes the trailer's end.
    const int fw = roi ? roi->right - roi->left : pl->Width;
    const int fh = roi ? roi->bottom - roi->top : pl->Height;
    const size_t pixelBytes = AeFrameBytes(fb.pixelFormat, fw, fh, pl == b.pl16.get());
    const size_t frameBytes = std::min(room, pixelBytes + fb.trailerBytes);

    if (pl->hardwareAe) {
        const size_t at = pixelBytes + 8;
        if (at + 8 > frameBytes) {
            ZLOG_D("%s: short frame, %zu < %zu", "PL_AutoExposure", frameBytes, at + 8);
            return;
        }
        uint64_t word;
        std::memcpy(&word, fb.data + at, sizeof word);
        const uint32_t time = static_cast<uint32_t>(word >> 32);
        const uint16_t gain = static_cast<uint16_t>(word >> 16);
        fb.info.expotime = time;
        fb.info.expogain = gain;
        fb.info.flag |= kInfoExpoTime | kInfoExpoGain;
        if (!(word & 0x1000) || pl->Param.aeEnable == 0) return;
        unsigned code = 0;
        bool push = false;
        {
            std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
            PLParamT& p = pl->Param;
            if (p.aePolicy != 2) p.expoTime = time;
            if (p.aePolicy != 0) p.expoGain = gain;
            if (p.expoTime != pl->curExpoTime || p.expoGain != pl->curGain) {
                ZLOG_D("%s: new = %u, %hu, old = %u, %hu", "PL_AutoExposure", p.expoTime, p.expoGain,
                       pl->curExpoTime, pl->curGain);
                pl->curExpoTime = p.expoTime;
                pl->curGain = p.expoGain;
                push = true;
            }
            const bool failed = (word & 0x700) != 0;
            if (failed && pl->aeConverged != 0) {
                ZLOG_D("%s: %s, overBright = %d, overDark = %d, overTime = %d", "PL_AutoExposure", "convfail",
                       int((word >> 10) & 1), int((word >> 9) & 1), int((word >> 8) & 1));
                pl->aeConverged = 0;
                code = kAeConvFail;
            } else if (!failed && (word & 0x800) && pl->aeConverged != 1) {
                ZLOG_D("%s: %s", "PL_AutoExposure", "conv");
                pl->aeConverged = 1;
                code = kAeConv;
            }
        }
        next.pl = pl;
        next.push = push;
        next.fromCamera = true;
        next.code = code;
        if (code) next.event = pl->softwareCallbacks.fnEventProc;
        return;
    }

    if (pl->Param.aeEnable == 0 || CalibrationRunning(*pl)) return;
    // A frame that does not say its exposure and was begun before AE's last push shows the setting before
    // it: measured, it would be taken for the new one (on a loaded host more such frames wait in the
    // queues than AE's frame interval allows for).
    if (!(fb.info.flag & kInfoExpoTime) && !GrabReachedMark(pl->expoFromGrab, fb.grabNumber)) return;
    // The camera's sums of a frame it began before it took the AE window are over the one before.
    if (pl->ispStatistics && !pl->timeGainTogether && !SumsOverWindowInUse(*pl, kAeWindow, fb.grabNumber))
        return;
    int32_t statusBefore, convergedBefore;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        statusBefore = pl->aeStatus;
        convergedBefore = pl->aeConverged;
    }
    const int code = b.pl16 && pl == b.pl16.get() ? AutoExposure(*b.pl16, fb.data, frameBytes, roi, fb.info)
                                                  : AutoExposure(*b.pl8, fb.data, frameBytes, roi, fb.info);
    bool push = false;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        PLParamT& p = pl->Param;
        if (p.expoTime == pl->curExpoTime && p.expoGain == pl->curGain) {
            if (code == kAeSkip) return;
            ZLOG_D("%s: %s, %u, %hu", "PL_AutoExposure", AeResultName(code), p.expoTime, p.expoGain);
            if (statusBefore != 0 && pl->aeStatus == 0) {
                const uint32_t interval = AeInterval(*pl);
                pl->aeFrameCount = interval ? static_cast<int32_t>(interval - 1) : 0;
            }
        } else {
            ZLOG_D("%s: %s, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", AeResultName(code), p.expoTime,
                   p.expoGain, pl->curExpoTime, pl->curGain);
            pl->aeFrameCount = 0;
            pl->curExpoTime = p.expoTime;
            pl->curGain = p.expoGain;
            push = true;
        }
    }
    next.pl = pl;
    next.push = push;
    // Convergence is told when AE settles, not again for each frame it stays settled: only after a step
    // that left the band (or a new run) does the next convergence post the event again.
    if ((code == kAeConv && convergedBefore != 1) || code == kAeConvFail) {
        next.code = static_cast<unsigned>(code);
        next.event = pl->softwareCallbacks.fnEventProc;
    }
}

} // namespace

void PL_AutoExposure(PlBase& b, FrontBuffer& fb) {
    AeFollowUp next;
    {
        const std::lock_guard<std::recursive_mutex> ae(b.settingsLock.ae);
        AeFrameStep(b, fb, next);
    }
    if (next.push) {
        // The push reads the settings as they are now: a setter that ran since pushed its own values.
        // A pipeline rebuilt meanwhile pushes its settings as it starts.
        const std::lock_guard<SettingsLock> settings(b.settingsLock);
        PipeLineBase* pl = next.pl;
        if ((pl == b.pl8.get() || pl == b.pl16.get()) && pl->softwareCallbacks.fnExpoBoth) {
            pl->softwareCallbacks.fnExpoBoth(pl->Param.expoGain, next.fromCamera);
            // As with a statistics window: the frames grabbed by now, the one on its way and the next
            // were begun with the exposure before. Frames that no grab counted (handed to the frame step
            // by other means) are not judged so.
            if (const uint32_t grabbed = b.grabCount.load()) pl->expoFromGrab.store(MarkAfterWrite(grabbed));
        }
    }
    if (next.code && next.event) next.event(next.code);
}

} // namespace zecam
