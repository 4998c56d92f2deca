#include "pipeline/autoexposure.h"

#include "api/core/log.h"
#include "models/table/model.h"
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
        const unsigned bits = pl.statisticsBits ? pl.statisticsBits : 8;
        return AverageIntensityIsp(sums, int64_t(c.right - c.left) * (c.bottom - c.top), bits);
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

int AeStep(PipeLineBase& pl, int nBri, const FrameInfo& info) {
    std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockExposure]);
    PLParamT& p = pl.Param;
    const uint8_t policy = p.aePolicy;
    const uint32_t tMin = Q(pl, pl.aeMinTime), tMax = Q(pl, pl.aeMaxTime);
    const uint16_t gMin = pl.aeMinGain, gMax = pl.aeMaxGain;
    const uint32_t timeRange[2] = {tMin, tMax};
    const uint16_t gainRange[2] = {gMin, gMax};
    const uint32_t t0 = p.expoTime;
    const uint16_t g0 = p.expoGain;
    // Weights above 1000 per mille would give the new value a negative share.
    const double dT = std::min<uint16_t>(p.expoTimeDamp, 1000) / 1000.0;
    const double dG = std::min<uint16_t>(p.expoGainDamp, 1000) / 1000.0;
    const int target = p.aeTarget;
    const bool once = p.aeEnable == 2, continuous = p.aeEnable == 1;
    const bool doTime = policy != 2, doGain = policy != 0;
    const uint16_t ovx = p.overexposure;

    auto finish = [&](Outcome o) {
        if (o == Outcome::Converged && continuous && pl.aeThresholdWork != p.aeThldTrigger) {
            ZLOG_D("%s: conv ok, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork, p.aeThldTrigger);
            pl.aeThresholdWork = p.aeThldTrigger;
        }
        if (o == Outcome::Converged)
            pl.aeConverged = 1;
        else if (o != Outcome::Skipped)
            pl.aeConverged = 0;
        if (o == Outcome::Failed) pl.aeStatus = 0;
        if (once && (o == Outcome::Converged || o == Outcome::Failed)) p.aeEnable = 0;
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
    };
    auto limits = [&] { AeApplyLimits(pl, t0, doTime, doGain, timeRange, gainRange); };

    // 1. Freshness: the frame was taken with the settings in force, or the interval says act anyway.
    bool fresh = info.expotime == p.expoTime && info.expogain == p.expoGain;
    if (!fresh) {
        ++pl.aeFrameCount;
        const uint32_t interval = AeInterval(pl);
        fresh = interval != 0 && uint32_t(pl.aeFrameCount) % interval == 0;
    }

    // 2. Over-exposure.
    if (nBri >= kOverExposed) {
        ZLOG_D("%s: over exposure, nBri = %d, aeStatus = %d, autoexpo = %d", "AutoExposure", nBri,
               pl.aeStatus, p.aeEnable);
        if (continuous && pl.aeThresholdWork != p.aeThreshold) {
            ZLOG_D("%s: over exposure, threshold, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork,
                   p.aeThreshold);
            pl.aeThresholdWork = p.aeThreshold;
        }
        if (fresh && once && p.expoTime == tMin && p.expoGain == gMin) {
            ZLOG_D("%s: once exit without stable, over exposure, nBri = %d, threshold = %d", "AutoExposure",
                   nBri, pl.aeThresholdWork);
            return finish(Outcome::Failed);
        }
        if (ovx == 0 && (pl.aeStatus == 0 || (pl.aeStatus == 1 && pl.aeRefBri[0] >= kOverExposed))) {
            if (doTime) p.expoTime = tMin;
            if (doGain) p.expoGain = gMin;
            limits();
            return finish(Outcome::Pending);
        }
    }

    // 3.
    if (!fresh) return finish(Outcome::Skipped);

    // 4, 5. Quantisation and range fixes.
    bool fixed = false;
    if (Quantised(pl) && doTime) {
        const uint32_t q = QuantizeExpoTime(pl, p.expoTime);
        if ((q > p.expoTime ? q - p.expoTime : p.expoTime - q) >= 10) {
            p.expoTime = q;
            fixed = true;
        }
    }
    if (doTime && (p.expoTime < tMin || p.expoTime > tMax)) {
        p.expoTime = p.expoTime < tMin ? tMin : tMax;
        fixed = true;
    }
    if (doGain && (p.expoGain < gMin || p.expoGain > gMax)) {
        p.expoGain = p.expoGain < gMin ? gMin : gMax;
        fixed = true;
    }
    if (fixed) {
        pl.aeStatus = 0;
        return finish(Outcome::Pending);
    }

    // 6. Convergence.
    if (nBri == 0) nBri = 1;
    if (std::abs(nBri - target) < pl.aeThresholdWork) {
        pl.aeStatus = 0;
        if (once)
            ZLOG_D("%s: stable now, once finish, nBri = %d, threshold = %d", "AutoExposure", nBri,
                   pl.aeThresholdWork);
        else
            ZLOG_D("%s: stable now, nBri = %d, threshold = %d", "AutoExposure", nBri, pl.aeThresholdWork);
        return finish(Outcome::Converged);
    }

    // 7.
    if (continuous && pl.aeThresholdWork != p.aeThreshold) {
        ZLOG_D("%s: threshold, old = %d, new = %d", "AutoExposure", pl.aeThresholdWork, p.aeThreshold);
        pl.aeThresholdWork = p.aeThreshold;
    }
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefBri = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefBri[0], pl.aeRefBri[1], pl.aeRefBri[2], pl.aeRefBri[3]);
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefTime = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefTime[0], pl.aeRefTime[1], pl.aeRefTime[2], pl.aeRefTime[3]);
    ZLOG_D("%s: nBri = %d, aeStatus = %d, aeRefGain = %d, %d, %d, %d", "AutoExposure", nBri, pl.aeStatus,
           pl.aeRefGain[0], pl.aeRefGain[1], pl.aeRefGain[2], pl.aeRefGain[3]);

    // 8. Once-mode limits: the free resource is exhausted in the direction the reading needs.
    if (once) {
        const bool dark = nBri < target;
        bool atLimit;
        if (policy == 2)
            atLimit = dark ? p.expoGain == gMax : p.expoGain == gMin;
        else if (policy == 0)
            atLimit = dark ? p.expoTime == tMax : p.expoTime == tMin;
        else
            atLimit = dark ? (p.expoTime == tMax && p.expoGain == gMax)
                           : (p.expoTime == tMin && p.expoGain == gMin);
        if (atLimit) {
            if (dark)
                ZLOG_D("%s: once exit without stable, too dark, nBri = %d, threshold = %d", "AutoExposure",
                       nBri, pl.aeThresholdWork);
            else
                ZLOG_D("%s: once exit without stable, too bright, nBri = %d, threshold = %d", "AutoExposure",
                       nBri, pl.aeThresholdWork);
            return finish(Outcome::Failed);
        }
    }

    // 9. Reference bookkeeping.
    auto restart = [&](int from) {
        ZLOG_D("%s: condition change from %d, nBri = %d", "AutoExposure", from, nBri);
        if (AeRestart(pl, nBri, policy, ovx)) limits();
        return finish(Outcome::Pending);
    };
    switch (pl.aeStatus) {
    case 0:
        if (policy == 3 && p.expoTime != tMin && p.expoGain < gMax && tMin) {
            p.expoGain = std::clamp(SatGain(Trunc(p.expoGain * (double(p.expoTime) / tMin))), gMin,
                                    std::max(gMin, gMax));
            p.expoTime = tMin;
            limits();
            return finish(Outcome::Pending);
        }
        if (policy == 1 && p.expoGain != gMin && p.expoTime < tMax) {
            uint64_t k = 0;
            if (gMin) {
                k = (uint64_t(p.expoTime) * p.expoGain + gMin / 2) / gMin;
                if (k > 0xFFFFFFFFull) k = 0;
            }
            p.expoTime = std::clamp(Q(pl, int64_t(k)), tMin, std::max(tMin, tMax));
            p.expoGain = gMin;
            limits();
            return finish(Outcome::Pending);
        }
        Record(pl, 0, nBri, policy);
        pl.aeStatus = 1;
        break;
    case 1:
        if (isConditionChanged(pl, nBri, policy)) return restart(1);
        if (nBri < target && target < pl.aeRefBri[0] && SettingsChanged(pl, 0, policy)) {
            CopyRef(pl, 1, 0);
            pl.aeStatus = 2;
            pl.aeLastBri = nBri;
            Record(pl, 0, nBri, policy);
        } else if (target <= nBri && nBri <= 230 && pl.aeRefBri[0] < target &&
                   SettingsChanged(pl, 0, policy)) {
            Record(pl, 1, nBri, policy);
            pl.aeStatus = 2;
            pl.aeLastBri = nBri;
        } else {
            Record(pl, 0, nBri, policy);
        }
        break;
    case 2:
        if (isConditionChanged(pl, nBri, policy)) return restart(2);
        Record(pl, nBri >= target ? 1 : 0, nBri, policy);
        pl.aeLastBri = nBri;
        if (policy == 1 && Quantised(pl) &&
            int64_t(pl.aeRefTime[1]) - pl.aeRefTime[0] == int64_t(Period(pl)) &&
            int64_t(p.expoTime) == pl.aeRefTime[0]) {
            pl.aeStatus = 3;
            pl.aeRefBri[2] = nBri;
            pl.aeRefTime[2] = pl.aeRefTime[0];
            pl.aeRefGain[2] = gMin;
        }
        break;
    case 3:
        if (policy != 1) return finish(Outcome::Pending);
        if (isConditionChanged(pl, nBri, 1)) return restart(3);
        if (nBri < target) {
            if (target < pl.aeRefBri[2] && SettingsChanged(pl, 2, policy)) {
                CopyRef(pl, 3, 2);
                pl.aeStatus = 4;
                pl.aeLastBri = nBri;
            }
            Record(pl, 2, nBri, policy);
        } else if (pl.aeRefBri[2] < target) {
            if (!SettingsChanged(pl, 2, policy)) {
                pl.aeRefBri[2] = nBri;
            } else {
                Record(pl, 3, nBri, policy);
                pl.aeStatus = 4;
                pl.aeLastBri = nBri;
            }
        } else {
            Record(pl, 2, nBri, policy);
        }
        break;
    case 4:
        if (policy != 1) return finish(Outcome::Pending);
        if (isConditionChanged(pl, nBri, 1)) return restart(4);
        Record(pl, nBri < target ? 2 : 3, nBri, policy);
        pl.aeLastBri = nBri;
        break;
    default:
        pl.aeStatus = 0;
        return finish(Outcome::Pending);
    }

    // 10. The new time and gain.
    int64_t t = tMin, g = gMin;
    const int64_t refT0 = pl.aeRefTime[0], refG0 = pl.aeRefGain[0];
    const int64_t period = Period(pl);
    switch (pl.aeStatus) {
    case 1: {
        const double r = std::clamp(double(target) / double(std::max(pl.aeRefBri[0], 1)), 0.1, 10.0);
        if (r <= 1) {
            uint64_t c = (uint64_t(pl.aeMaxTime) * ovx + 500) / 1000;
            if (c > 0xFFFFFFFFull) c = 0;
            const int64_t cg = (int64_t(pl.aeMaxGain) * ovx + 500) / 1000;
            const double eD = double(pl.aeMaxTime) * ovx * 0.001 * pl.aeMaxGain;
            const int64_t e = std::min<int64_t>(Trunc(eD), 0xFFFFFFFFll);
            const bool overRef = pl.aeRefBri[0] >= kOverExposed;
            const bool capped = ovx >= 2 && overRef;
            if (policy == 0) {
                t = Trunc(r * refT0);
                if (capped && int64_t(c) < t) {
                    t = int64_t(c);
                    pl.aeStatus = 0;
                }
                if (Quantised(pl) && Q(pl, t) == refT0) t = int64_t(Q(pl, t)) - period;
            } else if (policy == 2 || (policy == 3 && refT0 == tMin)) {
                g = Trunc(r * refG0);
                if (capped && cg < SatGain(g)) {
                    g = cg;
                    pl.aeStatus = 0;
                }
            } else if (policy == 3) {
                t = Trunc(r * refT0);
                g = refG0;
                if (overRef) {
                    if (t < int64_t(pl.aeMinTime) && pl.aeMinTime) {
                        g = Trunc(r * refG0 * refT0 / pl.aeMinTime);
                        t = pl.aeMinTime;
                    }
                    if (ovx >= 2 && int64_t(SatGain(g)) * t > e) {
                        const double capT = double(pl.aeMaxTime) * ovx * 0.001;
                        if (pl.aeMinTime > capT && pl.aeMinTime) {
                            g = int64_t(pl.aeMaxTime) * pl.aeMaxGain / pl.aeMinTime;
                            t = pl.aeMinTime;
                        } else {
                            t = Trunc(capT);
                            g = pl.aeMaxGain;
                        }
                    }
                    pl.aeStatus = 0;
                }
            } else if (refG0 == gMin) { // policy 1 at the lowest gain
                t = Trunc(r * refT0);
                if (capped && refG0 > 0 && refG0 * t > e) t = e / refG0;
                if (Quantised(pl) && Q(pl, t) == refT0) t = int64_t(Q(pl, t)) - period;
                g = gMin;
                pl.aeStatus = 0;
            } else { // policy 1 above the lowest gain
                g = Trunc(r * refG0);
                t = refT0;
                if (overRef) {
                    if (SatGain(g) < gMin && gMin) {
                        t = Trunc(r * refT0 * refG0 / gMin);
                        g = gMin;
                    }
                    if (ovx >= 2 && int64_t(SatGain(g)) * t > e) {
                        const double x = ovx * 0.001 * pl.aeMaxGain;
                        if (gMin <= x) {
                            g = Trunc(x);
                            t = pl.aeMaxTime;
                        } else {
                            g = gMin;
                            t = gMin ? Trunc(double(pl.aeMaxTime) * ovx * 0.001 * pl.aeMaxGain / gMin) : t;
                        }
                    }
                    pl.aeStatus = 0;
                }
                if (Quantised(pl) && Q(pl, t) == refT0) t = int64_t(Q(pl, t)) - period;
            }
        } else {
            if (policy == 0) {
                t = Trunc(r * refT0);
            } else if (policy == 2) {
                g = Trunc(r * refG0);
            } else if (policy == 3) {
                if (refG0 == gMax) {
                    t = Trunc(r * refT0);
                    g = gMax;
                } else {
                    g = Trunc(r * refG0);
                }
            } else if (refT0 == int64_t(tMax)) {
                g = Trunc(r * refG0);
                t = tMax;
            } else {
                t = Q(pl, Trunc(r * refT0));
                if (Quantised(pl) && t == refT0) t += period;
                g = gMin;
            }
        }
        break;
    }
    case 2: {
        const int b0 = pl.aeRefBri[0], b1 = pl.aeRefBri[1];
        const int64_t refT1 = pl.aeRefTime[1], refG1 = pl.aeRefGain[1];
        if (policy == 0) {
            t = Interpolate(target, b0, refT0, b1, refT1, true);
        } else if (policy == 2) {
            g = Interpolate(target, b0, refG0, b1, refG1, false);
        } else if (policy == 3) {
            if (refG0 == gMax) {
                t = Interpolate(target, b0, refT0, b1, refT1, true);
                g = refG0;
            } else {
                g = Interpolate(target, b0, refG0, b1, refG1, false);
            }
        } else if (refT0 == int64_t(tMax)) {
            g = Interpolate(target, b0, refG0, b1, refG1, false);
            t = tMax;
        } else {
            t = Q(pl, Interpolate(target, b0, refT0, b1, refT1, true));
            if (Quantised(pl) && refT1 - refT0 > period) {
                if (t == refT0)
                    t += period;
                else if (t == refT1)
                    t -= period;
            }
            g = gMin;
        }
        break;
    }
    case 3:
        g = Trunc(pl.aeRefGain[2] * std::min(double(target) / std::max(pl.aeRefBri[2], 1), 10.0));
        t = Q(pl, pl.aeRefTime[2]);
        break;
    case 4:
        g = Interpolate(target, pl.aeRefBri[2], pl.aeRefGain[2], pl.aeRefBri[3], pl.aeRefGain[3], false);
        t = Q(pl, pl.aeRefTime[2]);
        break;
    default:
        break;
    }
    const uint32_t newT = policy != 2 ? Q(pl, t) : SatTime(t);
    const uint16_t newG = SatGain(g);

    // 11. A once run whose step leads back to where it is cannot get closer.
    if (once) {
        const bool same = policy == 2   ? newG == p.expoGain
                          : policy == 0 ? newT == p.expoTime
                                        : newG == p.expoGain && newT == p.expoTime;
        if (same) {
            ZLOG_D("%s: once exit without stable, step is too big and result is the same as the last one, "
                   "nBri = "
                   "%d, threshold = %d",
                   "AutoExposure", nBri, pl.aeThresholdWork);
            return finish(Outcome::Failed);
        }
    }

    // 12. Apply, damped and limited unless the reading was over-exposed.
    if (doTime) p.expoTime = newT;
    if (doGain) p.expoGain = newG;
    if (nBri <= 230) {
        if (doTime) p.expoTime = SatTime(Trunc((1 - dT) * p.expoTime + dT * t0));
        if (doGain) p.expoGain = SatGain(Trunc((1 - dG) * p.expoGain + dG * g0));
        limits();
    }
    return finish(Outcome::Pending);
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

    if (pl->hardwareAe) {
        const int w = roi ? roi->right - roi->left : pl->Width;
        const int h = roi ? roi->bottom - roi->top : pl->Height;
        const size_t at = AeFrameBytes(fb.pixelFormat, w, h, pl == b.pl16.get()) + 8;
        if (at + 8 > room) {
            ZLOG_D("%s: short frame, %zu < %zu", "PL_AutoExposure", room, at + 8);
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
    int32_t statusBefore;
    {
        std::lock_guard<std::recursive_mutex> lock(pl->locks[kLockExposure]);
        statusBefore = pl->aeStatus;
    }
    const int code = b.pl16 && pl == b.pl16.get() ? AutoExposure(*b.pl16, fb.data, room, roi, fb.info)
                                                  : AutoExposure(*b.pl8, fb.data, room, roi, fb.info);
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
    if (code == kAeConv || code == kAeConvFail) {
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
        if ((pl == b.pl8.get() || pl == b.pl16.get()) && pl->softwareCallbacks.fnExpoBoth)
            pl->softwareCallbacks.fnExpoBoth(pl->Param.expoGain, next.fromCamera);
    }
    if (next.code && next.event) next.event(next.code);
}

} // namespace zecam
