#include "pipeline/balance.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"
#include "pixel/signalbounds.h"
#include "pixel/wbconvert.h"
#include "pixel/wbresult.h"

#include <zecam.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>

namespace zecam {

namespace {

uint32_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The frame size the windows refer to: the ROI's size, or the pipeline's.
void WindowFrame(const PipeLineBase& pl, const RECT* roi, int& fw, int& fh) {
    fw = roi ? roi->right - roi->left : pl.Width;
    fh = roi ? roi->bottom - roi->top : pl.Height;
}

// The camera's statistics trailer behind the frame's pixels.
const uint8_t* TrailerOf(const BalanceFrame& f) {
    return f.input ? f.input + f.inputPixels * f.inputBytesPerPixel : nullptr;
}

// Black-balance sums of a colour camera (red, green, blue) and the one sum of a monochrome camera.
constexpr TrailerSumsLayout kBlackSums{{48, 56, 64}, 8};
constexpr TrailerSumsLayout kMonoBlackSum{{24, 24, 24}, 8};

// Frames a one-shot balance tries for a measurement (a camera's first frames after a start or a window
// change may carry none) before it is answered with a failure. The request flag counts them: 1 as the
// caller sets it, one more for each frame tried.
constexpr uint8_t kOneShotFrames = 8;

// A one-shot balance without a measurement on the frame it tried (the tries-th): armed again for the next
// frame, or, after the last, logged and answered with a failure. Nothing is applied either way.
void NoMeasurement(PipeLineBase& pl, std::atomic<uint8_t>& pending, uint8_t tries, const char* tag,
                   unsigned event) {
    if (tries < kOneShotFrames) {
        ZLOG_D("%s: no measurement, frame %u", tag, unsigned(tries));
        uint8_t none = 0;
        // A new request of the caller in the meantime starts its own count.
        pending.compare_exchange_strong(none, uint8_t(tries + 1));
        return;
    }
    ZLOG_E("%s: no measurement, 0x%08x", tag, static_cast<unsigned>(ZECAM_E_FAIL));
    if (pl.softwareCallbacks.fnBalanceFailed) pl.softwareCallbacks.fnBalanceFailed(event, ZECAM_E_FAIL);
}

} // namespace

uint32_t (*g_balanceClockMs)() = &SteadyMs;

bool ReadTrailerSums(const uint8_t* trailer, size_t trailerBytes, const TrailerSumsLayout& layout,
                     int channels, uint64_t out[3]) {
    if (!trailer || layout.bytes == 0 || layout.bytes > 8 || channels < 1 || channels > 3) return false;
    for (int c = 0; c < channels; ++c) {
        if (size_t(layout.at[c]) + layout.bytes > trailerBytes) return false;
        uint64_t v = 0;
        for (unsigned i = 0; i < layout.bytes; ++i) v |= uint64_t(trailer[layout.at[c] + i]) << (8 * i);
        out[c] = v;
    }
    return true;
}

bool PlausibleSums(const uint64_t sums[3], int channels, uint64_t area, unsigned bits) {
    const unsigned b = bits >= 1 && bits <= 16 ? bits : 16;
    const uint64_t top = (uint64_t(1) << b) - 1;
    if (area == 0) return false;
    const uint64_t limit =
        area > std::numeric_limits<uint64_t>::max() / top ? std::numeric_limits<uint64_t>::max() : area * top;
    for (int c = 0; c < channels; ++c)
        if (sums[c] == 0 || sums[c] >= limit) return false;
    return true;
}

bool GrabReachedMark(std::atomic<uint32_t>& mark, uint32_t grabNumber) {
    uint32_t f = mark.load();
    if (f == 0) return true;
    if (int32_t(grabNumber - f) < 0) return false;
    mark.compare_exchange_strong(f, 0);
    return true;
}

uint32_t MarkAfterWrite(uint32_t grabCount) {
    const uint32_t from = grabCount + PlBase::kStatsFramesInFlight + 1;
    return from == 0 ? 1 : from; // 0 marks nothing waiting
}

bool SumsOverWindowInUse(PipeLineBase& pl, int window, uint32_t grabNumber) {
    return GrabReachedMark(pl.statsFromGrab[window], grabNumber);
}

bool PrepareBalanceWindow(const char* tag, const RECT& window, const RECT* roi, int fw, int fh, uint8_t bin,
                          bool software, RECT& out) {
    RECT r = window;
    if (roi) {
        if (r.left < roi->left || r.right > roi->right || r.top < roi->top || r.bottom > roi->bottom) {
            ZLOG_D("%s: bad rc, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", tag, r.left, r.top, r.right,
                   r.bottom, roi->left, roi->top, roi->right, roi->bottom);
            return false;
        }
        r.left -= roi->left;
        r.right -= roi->left;
        r.top -= roi->top;
        r.bottom -= roi->top;
    }
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, fw);
    r.bottom = std::min(r.bottom, fh);
    if (r.right <= r.left || r.bottom <= r.top) return false;
    if (software && bin >= 2) {
        r.left = (r.left / bin) & ~1;
        r.right = (r.right / bin) & ~1;
        r.top = (r.top / bin) & ~1;
        r.bottom = (r.bottom / bin) & ~1;
    }
    out = r;
    return true;
}

void SoftwareBalanceSums(const PipeLineBase& pl, const BalanceFrame& f, const RECT& win, BalanceSums& out,
                         const uint32_t* clipAt) {
    out = BalanceSums{};
    const uint32_t never[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
    const uint32_t* clip = clipAt ? clipAt : never;
    if (!f.data || f.w <= 0 || f.h <= 0) return;
    const int x0 = std::max(win.left, 0), x1 = std::min(win.right, f.w);
    const int y0 = std::max(win.top, 0), y1 = std::min(win.bottom, f.h);
    const bool bgr = pl.ColorBGR != 0;
    const unsigned spp = pl.BytesPerPixel >= 3 ? pl.BytesPerPixel : 3;
    const size_t imageStride = PaddedRowBytes(size_t(f.w), spp, 8);
    // The output image is bottom-up: window row y is its memory row h - 1 - y. The raw data (mono and
    // Bayer roads) becomes the picture through the demosaic, which turns it over unless the pipeline is
    // upside down: its window row y is memory row y, or h - 1 - y when upside down.
    const bool rawBottomUp = pl.UpsizeDown != 0;
    for (int y = y0; y < y1; ++y) {
        const int row = (f.road == BalanceFrame::Image || rawBottomUp) ? f.h - 1 - y : y;
        if (f.road == BalanceFrame::Image) {
            const uint8_t* p = f.data + size_t(row) * imageStride;
            for (int x = x0; x < x1; ++x) {
                const uint8_t* q = p + size_t(x) * spp;
                const uint8_t v[3] = {q[bgr ? 2 : 0], q[1], q[bgr ? 0 : 2]};
                for (int c = 0; c < 3; ++c) {
                    out.sum[c] += v[c];
                    out.clipped[c] += v[c] >= clip[c];
                }
            }
            const uint32_t n = uint32_t(x1 > x0 ? x1 - x0 : 0);
            for (uint32_t& c : out.count) c += n;
            continue;
        }
        const uint8_t* p = f.data + size_t(row) * size_t(f.w) * (f.wide ? 2 : 1);
        const uint16_t* p16 = reinterpret_cast<const uint16_t*>(p);
        for (int x = x0; x < x1; ++x) {
            unsigned c = 0;
            if (f.road == BalanceFrame::Bayer && IsMosaic(f.order)) {
                const unsigned code = pl.ChannelTable[4 * BayerIndex(f.order) + 2 * (x & 1) + (row & 1)];
                c = bgr ? 2 - code : code;
            }
            const uint32_t v = f.wide ? p16[x] : p[x];
            out.sum[c] += v;
            out.clipped[c] += v >= clip[c];
            ++out.count[c];
        }
    }
}

namespace {
const char* const kKindName[2] = {"white", "black"};
} // namespace

bool WindowCarries(const char* tag, BalanceKind kind, const BalanceSums& sums, int channels, unsigned bits) {
    for (int c = 0; c < channels; ++c) {
        const char* what = nullptr;
        if (sums.count[c] == 0) {
            // A black-balance window that reaches no site of a colour leaves that colour's level at 0.
            if (kind == BalanceKind::Black) continue;
            what = "empty";
        } else if (ClippedShareTooLarge(sums.clipped[c], sums.count[c]))
            what = "clipped";
        else if (kind == BalanceKind::White && BelowSignalFloor(sums.sum[c] / sums.count[c], bits))
            what = "too dark";
        else if (kind == BalanceKind::Black && AboveDarkCeiling(sums.sum[c] / sums.count[c], bits))
            what = "not dark";
        if (what) {
            ZLOG_D("%s: %s balance refused, channel %d %s (%u of %u clipped, mean %.1f at %u bits)", tag,
                   kKindName[int(kind)], c, what, sums.clipped[c], sums.count[c],
                   sums.count[c] ? sums.sum[c] / sums.count[c] : 0.0, bits);
            return false;
        }
    }
    return true;
}

bool CameraSumsCarry(const char* tag, BalanceKind kind, const uint64_t sums[3], int channels, uint64_t area,
                     unsigned bits) {
    for (int c = 0; c < channels; ++c) {
        const double mean = area ? double(sums[c]) / double(area) : 0.0;
        const char* what = nullptr;
        if (area == 0)
            what = "empty";
        else if (MeanShowsClipping(mean, bits))
            what = "clipped";
        else if (kind == BalanceKind::White && BelowSignalFloor(mean, bits))
            what = "too dark";
        else if (kind == BalanceKind::Black && AboveDarkCeiling(mean, bits))
            what = "not dark";
        if (what) {
            ZLOG_D("%s: %s balance refused, channel %d %s (camera mean %.1f at %u bits)", tag,
                   kKindName[int(kind)], c, what, mean, bits);
            return false;
        }
    }
    return true;
}

bool WhiteBalanceDue(PipeLineBase& pl, uint32_t nowMs) {
    if (pl.wbInitPending.exchange(0)) {
        pl.wbLastRefresh = 0;
        return true;
    }
    const int32_t c = pl.Param.awbContinuous;
    if (c > 0) {
        if (nowMs - uint32_t(pl.wbLastRefresh) <= uint32_t(c)) return false;
        pl.wbLastRefresh = int32_t(nowMs);
        return true;
    }
    if (c == 0) return false;
    pl.wbLastRefresh = int32_t(uint32_t(pl.wbLastRefresh) + 1);
    return int64_t(pl.wbLastRefresh) % -int64_t(c) != 0;
}

namespace {

// Bits of the samples a software balance measures: the 16-bit step's raw data is at the pipeline's
// depth, everything else (8-bit raw data, the output image) in 8 bits.
template <typename P>
unsigned DataBits(const P& pl, const BalanceFrame& f) {
    return f.wide ? BitsOf(MaxSample(pl)) : 8;
}

// The value at which a sample of each channel of the data is clipped: full scale, less the black
// level the software has already taken from it (a clipped site reads full scale before it).
template <typename P>
void ClipValues(const P& pl, const BalanceFrame& f, bool levelled, uint32_t out[3]) {
    const uint32_t top = FullScale(DataBits(pl, f));
    for (int c = 0; c < 3; ++c) {
        const uint32_t level = levelled && !pl.CamBlackLevel ? pl.Param.blackBalance[c] : 0;
        out[c] = top > level ? top - level : 0;
    }
}

template <typename P>
void BlackBalance(P& pl, const char* tag, const BalanceFrame& f) {
    const bool isp = pl.CamBlackLevel != 0;
    // A frame begun before the camera took the window is passed over: the request waits for the next.
    if (isp && !SumsOverWindowInUse(pl, kAbbWindow, pl.InputGrabNumber)) return;
    const uint8_t tries = pl.bbInitPending.exchange(0);
    if (!tries) return;
    int fw = 0, fh = 0;
    WindowFrame(pl, f.roi, fw, fh);
    const bool mono = f.road == BalanceFrame::Mono;
    RECT win{};
    if (PrepareBalanceWindow(tag, pl.abbWindow, f.roi, fw, fh, f.bin, !isp, win)) {
        BalanceSums s;
        if (isp) {
            // The camera's sums over its own window: taken only when the trailer holds them and they
            // can be the sums of that many samples.
            const uint64_t area = uint64_t(win.right - win.left) * uint64_t(win.bottom - win.top);
            const int channels = mono ? 1 : 3;
            uint64_t v[3] = {};
            const bool measured = ReadTrailerSums(TrailerOf(f), pl.InputTrailerBytes,
                                                  mono ? kMonoBlackSum : kBlackSums, channels, v) &&
                                  PlausibleSums(v, channels, area, pl.statisticsBits);
            for (int c = 0; c < 3; ++c) {
                s.sum[c] = double(v[c]);
                s.count[c] = uint32_t(area);
            }
            if (mono)
                ZLOG_D("%s: isp, %.1f", tag, s.sum[0]);
            else
                ZLOG_D("%s: isp, %.1f, %.1f, %.1f", tag, s.sum[0], s.sum[1], s.sum[2]);
            // The levels are the window's means at the statistics depth, and must be those of black.
            if (!measured ||
                !CameraSumsCarry(tag, BalanceKind::Black, v, channels, area, pl.statisticsBits)) {
                NoMeasurement(pl, pl.bbInitPending, tries, tag, EvtBlack);
                return;
            }
        } else {
            // Measured before the black level in force is taken off.
            uint32_t clipAt[3];
            ClipValues(pl, f, false, clipAt);
            SoftwareBalanceSums(pl, f, win, s, clipAt);
            if (mono)
                ZLOG_D("%s: software, %.1f", tag, s.sum[0]);
            else
                ZLOG_D("%s: software, %.1f, %.1f, %.1f", tag, s.sum[0], s.sum[1], s.sum[2]);
            if (!WindowCarries(tag, BalanceKind::Black, s, mono ? 1 : 3, DataBits(pl, f))) {
                NoMeasurement(pl, pl.bbInitPending, tries, tag, EvtBlack);
                return;
            }
        }
        uint16_t levels[3];
        for (int c = 0; c < 3; ++c) levels[c] = s.count[c] ? uint16_t(uint32_t(s.sum[c] / s.count[c])) : 0;
        if (mono) levels[1] = levels[2] = levels[0];
        std::memcpy(pl.Param.blackBalance, levels, sizeof levels);
        if (isp && pl.softwareCallbacks.fnIspBB) pl.softwareCallbacks.fnIspBB(pl.Param.blackBalance);
    }
    if (pl.softwareCallbacks.fnBlackBalance) pl.softwareCallbacks.fnBlackBalance(pl.Param.blackBalance);
}

bool ApplyWbResult(PipeLine8& pl, const BalanceSums& s) {
    return ApplyWbResult8(&pl, s.count[0], s.count[1], s.count[2], s.sum[0], s.sum[1], s.sum[2]);
}
bool ApplyWbResult(PipeLine16& pl, const BalanceSums& s) {
    return ApplyWbResult16(&pl, s.count[0], s.count[1], s.count[2], s.sum[0], s.sum[1], s.sum[2]);
}

template <typename P>
void WhiteBalance(P& pl, const char* tag, const BalanceFrame& f, uint32_t nowMs) {
    const bool isp = pl.ModelDesc && (pl.ModelDesc->flag & kModelIsp);
    // A frame begun before the camera took the window is passed over: a one-shot waits for the next,
    // a continuous balance keeps its timing.
    if (isp && !SumsOverWindowInUse(pl, kAwbWindow, pl.InputGrabNumber)) return;
    const uint8_t tries = pl.wbInitPending.exchange(0);
    const bool oneShot = tries != 0;
    if (oneShot)
        pl.wbLastRefresh = 0;
    else if (!WhiteBalanceDue(pl, nowMs))
        return;

    int fw = 0, fh = 0;
    WindowFrame(pl, f.roi, fw, fh);
    RECT win{};
    if (PrepareBalanceWindow(tag, pl.awbWindow, f.roi, fw, fh, f.bin, !isp, win)) {
        BalanceSums s;
        bool measured = true;
        if (isp) {
            // The camera's sums over its own window: taken only when the trailer holds them and they
            // can be the sums of that many samples.
            const uint64_t area = uint64_t(win.right - win.left) * uint64_t(win.bottom - win.top);
            uint64_t v[3] = {};
            measured = ReadTrailerSums(TrailerOf(f), pl.InputTrailerBytes, pl.wbTrailerSums, 3, v) &&
                       PlausibleSums(v, 3, area, pl.statisticsBits) &&
                       CameraSumsCarry(tag, BalanceKind::White, v, 3, area, pl.statisticsBits);
            for (int c = 0; c < 3; ++c) {
                s.sum[c] = double(v[c]);
                s.count[c] = uint32_t(area);
            }
            ZLOG_D("%s: isp, %.1f, %.1f, %.1f", tag, s.sum[0], s.sum[1], s.sum[2]);
        } else {
            // Measured after the black level in force is taken off: a clipped site reads full scale
            // less that level.
            uint32_t clipAt[3];
            ClipValues(pl, f, true, clipAt);
            SoftwareBalanceSums(pl, f, win, s, clipAt);
            ZLOG_D("%s: software, %.1f, %.1f, %.1f", tag, s.sum[0], s.sum[1], s.sum[2]);
            measured = WindowCarries(tag, BalanceKind::White, s, 3, DataBits(pl, f));
        }
        // Sums that give no balance (a channel without light) are no measurement either.
        if (measured) measured = ApplyWbResult(pl, s);
        if (!measured) {
            // A continuous balance keeps the one in force until a frame measures.
            if (oneShot)
                NoMeasurement(pl, pl.wbInitPending, tries, tag, pl.TempTint ? EvtTempTint : EvtWbGain);
            else
                ZLOG_D("%s: no measurement", tag);
            return;
        }
    }
    ReportWbResult(pl);
}

} // namespace

void BlackBalanceStage(PipeLine8& pl, const char* tag, const BalanceFrame& f) {
    BlackBalance(pl, tag, f);
}
void BlackBalanceStage(PipeLine16& pl, const char* tag, const BalanceFrame& f) {
    BlackBalance(pl, tag, f);
}
void WhiteBalanceStage(PipeLine8& pl, const char* tag, const BalanceFrame& f, uint32_t nowMs) {
    WhiteBalance(pl, tag, f, nowMs);
}
void WhiteBalanceStage(PipeLine16& pl, const char* tag, const BalanceFrame& f, uint32_t nowMs) {
    WhiteBalance(pl, tag, f, nowMs);
}

} // namespace zecam
