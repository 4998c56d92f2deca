/*
 * Replaces defective pixels of a frame with values taken from their neighbours. CalDefect first
 * converts a defect list into records relative to the readout window, with neighbours already
 * checked against its edges, and keeps them in a cache slot of the pipeline. The kernel for the
 * pixel format then works through these records in place, relying on those checks for point
 * defects. Correct holds DefectCacheLock over both steps, because the kernel reads the cached
 * records directly.
 */
#include "pixel/defectcorrect.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zecam {

namespace {

struct Offset {
    int dx, dy;
};

bool Inside(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && x < w && y < h;
}

// The neighbours at distance d of an automatic defect at (x, y) that is not interior, in the order the
// corrections combine them; only the ones inside the frame stay.
int BorderNeighbours(int x, int y, int w, int h, int d, Offset out[3]) {
    const Offset left{-d, 0}, right{d, 0}, up{0, -d}, down{0, d};
    // With d = 2 and w = 100, columns 0 and 1 count as left, 98 and 99 as right. In a frame
    // narrower than 2d a pixel can be both, and the left case is taken first.
    const bool l = x < d, r = x >= w - d, t = y < d, b = y >= h - d;
    Offset pick[3];
    int n;
    if (l && t)
        pick[0] = right, pick[1] = down, n = 2;
    else if (l && !b)
        pick[0] = up, pick[1] = right, pick[2] = down, n = 3;
    else if (l)
        pick[0] = up, pick[1] = right, n = 2;
    else if (t && !r)
        pick[0] = left, pick[1] = right, pick[2] = down, n = 3;
    else if (t)
        pick[0] = left, pick[1] = down, n = 2;
    else if (r && !b)
        pick[0] = up, pick[1] = left, pick[2] = down, n = 3;
    else if (!r)
        pick[0] = left, pick[1] = right, pick[2] = up, n = 3;
    else
        pick[0] = left, pick[1] = up, n = 2;
    // The picks assume room on the far side. In a frame 2 wide with d = 2, column 0 has no
    // neighbour at column 2, so that pick is dropped; the result can be 0.
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (Inside(x + pick[i].dx, y + pick[i].dy, w, h)) out[kept++] = pick[i];
    return kept;
}

// Converts one listed defect to window coordinates; false drops it. w and h must be above 0, which
// CalDefect tests first, because the segment case clamps to 0 .. along - 1.
bool Cached(const DefectRec& s, DefectRec& c, int left, int top, int w, int h, int d) {
    c = DefectRec{};
    switch (s.code) {
    case kDefectAuto: {
        const int x = s.x - left, y = s.y - top;
        if (!Inside(x, y, w, h)) return false;
        c.x = int16_t(x);
        c.y = int16_t(y);
        if (x >= d && x < w - d && y >= d && y < h - d) {
            c.code = kDefectFour;
            return true;
        }
        Offset n[3];
        const int k = BorderNeighbours(x, y, w, h, d, n);
        for (int i = 0; i < k; ++i) {
            c.dx[i] = int8_t(n[i].dx);
            c.dy[i] = int8_t(n[i].dy);
        }
        // The code becomes the neighbour count, 1 to 3. That is the form of a listed defect with
        // explicit offsets, so RawKernel and RgbKernel treat both alike.
        c.code = uint8_t(k);
        return k > 0;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        const int x = s.x - left, y = s.y - top;
        if (!Inside(x, y, w, h)) return false;
        c.x = int16_t(x);
        c.y = int16_t(y);
        int k = 0;
        // Offsets leading out of the window are squeezed out and the code lowered to match: four
        // offsets with one outside become code 3, which is also the divisor of the mean.
        for (int j = 0; j < s.code; ++j)
            if (Inside(x + s.dx[j], y + s.dy[j], w, h)) {
                c.dx[k] = s.dx[j];
                c.dy[k] = s.dy[j];
                ++k;
            }
        c.code = uint8_t(k);
        return k > 0;
    }
    case kDefectRowSegment:
    case kDefectColSegment: {
        const bool row = s.code == kDefectRowSegment;
        const int along = row ? w : h, across = row ? h : w;
        const int shiftAlong = row ? left : top, shiftAcross = row ? top : left;
        // A segment holds its start in x and its end in y. With left 100 and width 300, a row
        // segment 10 to 500 becomes 0 to 299, while 10 to 50 clamps to 0 and 0 and is dropped by
        // the start < end test.
        const int start = std::clamp(s.x - shiftAlong, 0, along - 1);
        const int end = std::clamp(s.y - shiftAlong, 0, along - 1);
        const int line = int(s.line) - shiftAcross;
        if (!(start < end) || line < 0 || line >= across) return false;
        c.x = int16_t(start);
        c.y = int16_t(end);
        c.line = uint16_t(line);
        c.code = s.code;
        return true;
    }
    default:
        return false;
    }
}

template <typename T>
void RawKernel(const DefectModeList& cache, int w, int h, T* p, int d) {
    auto at = [&](int x, int y) -> T& { return p[size_t(y) * size_t(w) + size_t(x)]; };
    for (const DefectRec& r : cache.records) {
        switch (r.code) {
        case 1:
        case 2:
        case 3:
        case 4: {
            uint32_t sum = 0;
            for (int j = 0; j < r.code; ++j) sum += at(r.x + r.dx[j], r.y + r.dy[j]);
            at(r.x, r.y) = T(sum / r.code);
            break;
        }
        case kDefectFour:
            at(r.x, r.y) =
                T((uint32_t(at(r.x - d, r.y)) + at(r.x + d, r.y) + at(r.x, r.y - d) + at(r.x, r.y + d)) >> 2);
            break;
        case kDefectRowSegment:
        case kDefectColSegment: {
            const bool row = r.code == kDefectRowSegment;
            const int line = r.line, across = row ? h : w;
            auto px = [&](int along, int l) -> T& { return row ? at(along, l) : at(l, along); };
            for (int c = r.x; c <= r.y; ++c) {
                // Near the first edge the line at +d is copied, if the frame has one; near the far
                // edge the line at -d is. The last branch is reached with line >= d, so line - d
                // is not negative.
                if (line < d) {
                    if (line + d < across) px(c, line) = px(c, line + d);
                } else if (line < across - d) {
                    px(c, line) = T((uint32_t(px(c, line - d)) + px(c, line + d)) >> 1);
                } else {
                    px(c, line) = px(c, line - d);
                }
            }
            break;
        }
        default:
            break;
        }
    }
}

// The first byte of each two-byte pixel, automatic interior defects only.
void YuvKernel(const DefectModeList& cache, int w, uint8_t* p) {
    auto at = [&](int x, int y) -> uint8_t& { return p[2 * (size_t(y) * size_t(w) + size_t(x))]; };
    for (const DefectRec& r : cache.records) {
        // The neighbour distance is 1 for these formats, so an interior defect has all the pixels
        // read here inside the frame.
        if (r.code != kDefectFour) continue;
        if (r.x & 1)
            at(r.x, r.y) = uint8_t((unsigned(at(r.x, r.y - 1)) + at(r.x, r.y + 1)) >> 1);
        else
            at(r.x, r.y) = uint8_t(
                (unsigned(at(r.x - 1, r.y)) + at(r.x + 1, r.y) + at(r.x, r.y - 1) + at(r.x, r.y + 1)) >> 2);
    }
}

// Each of the three bytes of a pixel on its own.
void RgbKernel(const DefectModeList& cache, int w, uint8_t* p) {
    for (int ch = 0; ch < 3; ++ch) {
        auto at = [&](int x, int y) -> uint8_t& { return p[3 * (size_t(y) * size_t(w) + size_t(x)) + ch]; };
        for (const DefectRec& r : cache.records) {
            // Row and column segments match neither branch, so they leave an RGB image unchanged.
            if (r.code == kDefectFour) {
                at(r.x, r.y) = uint8_t(
                    (unsigned(at(r.x - 1, r.y)) + at(r.x + 1, r.y) + at(r.x, r.y - 1) + at(r.x, r.y + 1)) >>
                    2);
            } else if (r.code >= 1 && r.code <= 4) {
                unsigned sum = 0;
                for (int j = 0; j < r.code; ++j) sum += at(r.x + r.dx[j], r.y + r.dy[j]);
                at(r.x, r.y) = uint8_t(sum / r.code);
            }
        }
    }
}

template <typename P>
void Correct(P& pl, const DefectModeList& list, int width, int height, typename P::Sample* pixels,
             const DefectReadout* readout) {
    if (!pixels || !pl.Road.EnableDefect || !(pl.Param.flags & kPLFlagDefect)) return;
    const unsigned f = pl.PixelFormat;
    const bool rawFormat = f == kPixGmcy8 || f == kPixGmcy12 || f < kPixYuv411 || f > kPixUyvy;
    const bool mono = pl.ModelDesc && (pl.ModelDesc->flag & ZECAM_MODEL_MONO);
    const int d = rawFormat && !mono ? 2 : 1;
    // With a readout window the pixels are indexed by the window's width, not by the width
    // argument.
    const int w = readout ? readout->right - readout->left : width;
    const int h = readout ? readout->bottom - readout->top : height;
    if (w <= 0 || h <= 0) return;
    // Held through the kernel and not just the lookup: cache points into pl.DefectCache, which
    // PL_DefectClear or a rebuild for another window could otherwise change during the loop.
    std::lock_guard<std::mutex> lock(pl.DefectCacheLock);
    const DefectModeList* cache = CalDefect(pl, list, width, height, readout, d);
    if (!cache) return;
    if (rawFormat) {
        RawKernel(*cache, w, h, pixels, d);
        return;
    }
    // The YUV and RGB888 frames are byte samples.
    if constexpr (sizeof(typename P::Sample) == 1) {
        // A 16-bit pipeline never gets here, so its frame stays as it is in these formats.
        if (f == kPixRgb888)
            RgbKernel(*cache, w, pixels);
        else
            YuvKernel(*cache, w, pixels);
    }
}

} // namespace

const DefectModeList* CalDefect(PipeLineBase& pl, const DefectModeList& list, int w, int h,
                                const DefectReadout* readout, int d) {
    if (list.mode >= kDefectModes) return nullptr;
    // Raw and other lists of one mode have separate slots: mode m uses slot m, or kDefectModes + m
    // when raw is set.
    DefectModeList& c = pl.DefectCache[list.raw ? kDefectModes + list.mode : list.mode];
    const int32_t g[4] = {readout ? readout->left : 0, readout ? readout->top : 0,
                          readout ? readout->right : w, readout ? readout->bottom : h};
    // The slot is matched by window alone. Changed records or another d are not noticed here, so
    // such a change needs the slot cleared first.
    if (c.built && std::memcmp(c.roi, g, sizeof g) == 0) return c.records.empty() ? nullptr : &c;
    std::memcpy(c.roi, g, sizeof g);
    ZLOG_D("%s: cnt = %d, res = %hu, idx = %hu, raw = %d, roi = [%d, %d, %d, %d]", "CalDefect",
           int(list.records.size()), list.resolution, list.mode, int(list.raw), g[0], g[1], g[2], g[3]);
    c.mode = list.mode;
    c.resolution = list.resolution;
    c.raw = list.raw;
    c.still = list.still;
    c.records.clear();
    c.records.reserve(list.records.size());
    const int fw = g[2] - g[0], fh = g[3] - g[1];
    DefectRec r;
    for (const DefectRec& s : list.records)
        if (fw > 0 && fh > 0 && Cached(s, r, g[0], g[1], fw, fh, d)) c.records.push_back(r);
    // Set for an empty result too, so a list with nothing in this window is not converted again
    // for the next frame.
    c.built = true;
    ZLOG_D("%s: ok, %d", "CalDefect", int(c.records.size()));
    return c.records.empty() ? nullptr : &c;
}

void CorrectDefects8(PipeLine8& pl, const DefectModeList& list, int width, int height, uint8_t* pixels,
                     const DefectReadout* readout) {
    Correct(pl, list, width, height, pixels, readout);
}

void CorrectDefects16(PipeLine16& pl, const DefectModeList& list, int width, int height, uint16_t* pixels,
                      const DefectReadout* readout) {
    Correct(pl, list, width, height, pixels, readout);
}

void PL_DefectClear(PipeLineBase& pl) {
    std::lock_guard<std::mutex> lock(pl.DefectCacheLock);
    for (DefectModeList& c : pl.DefectCache) c.clear();
}

} // namespace zecam
