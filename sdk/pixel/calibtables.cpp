/*
 * Turns N calibration frames into per-pixel correction tables and applies them to later frames.
 * Accumulate adds each frame to the sums of its kind; once the count reaches N, channel statistics
 * decide whether the sums are usable, and FfcCalc, DfcCalc or FpncCalc then writes gains, dark
 * levels or offsets. The apply functions compare the size and plane count stored with a table
 * against the frame in hand before using it. Making a raw or mono dark field also publishes a
 * hot-pixel list, which Repair reads through an atomic shared pointer.
 */
#include "pixel/calibtables.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pixel/pixelformat.h"
#include "pixel/signalbounds.h"

#include <zecam.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

namespace zecam {

namespace {

// The values index kName in FramesCarry, so a new or moved kind must be matched there.
enum class Kind { Ffc, Dfc, Fpnc };
enum class Shape { Raw, Mono, Bmp };

CalibKind& StateOf(PipeLineBase& pl, Kind k) {
    return k == Kind::Ffc ? pl.Ffc : k == Kind::Dfc ? pl.Dfc : pl.Fpnc;
}
std::recursive_mutex& LockOf(PipeLineBase& pl, Kind k) {
    return pl.locks[k == Kind::Ffc ? kLockFfc : k == Kind::Dfc ? kLockDfc : kLockFpnc];
}
const std::function<void()>& DoneOf(PipeLineBase& pl, Kind k) {
    auto& cb = pl.softwareCallbacks;
    return k == Kind::Ffc ? cb.fnFfcDone : k == Kind::Dfc ? cb.fnDfcDone : cb.fnFpncDone;
}

// Colour code (0..2, memory order) of each sample, and the plane (0 red, 1 green, 2 blue) of a code.
struct Channels {
    const uint8_t* table; // ChannelTable row of the Bayer order, or null for one channel
    // Column parity picks the pair and row parity the entry in it: (3, 2) reads table[2], (2, 3)
    // reads table[1]. Without a table every sample has code 0, so a mono frame is one channel.
    unsigned at(int x, int y) const { return table ? table[2 * (x & 1) + (y & 1)] : 0; }
};
Channels ChannelsOf(const PipeLineBase& pl, Shape shape, BayerOrderId order) {
    if (shape != Shape::Raw || !IsMosaic(order)) return Channels{nullptr};
    return Channels{pl.ChannelTable + 4 * BayerIndex(order)};
}
inline unsigned PlaneOf(bool bgr, unsigned code) {
    // In BGR memory order code 0 is blue and goes to plane 2, code 2 is red and goes to plane 0.
    return bgr ? 2 - code : code;
}

size_t Samples(int w, int h) {
    return size_t(w) * size_t(h);
}

// Sums for a frame of w x h (x planes): kept while they match, else started again at this frame.
uint32_t* SumsFor(CalibKind& k, int w, int h, uint8_t planes) {
    // A change from raw to RGB at the same size also restarts the sums. The count must go back to
    // 0 with them, or a table would be made from too few frames.
    if (k.Sums && k.SumsW == w && k.SumsH == h && k.SumsPlanes == planes) return k.Sums.as<uint32_t>();
    const size_t bytes = Samples(w, h) * planes * sizeof(uint32_t);
    if (!k.Sums.allocate(bytes)) return nullptr;
    std::memset(k.Sums.data(), 0, bytes);
    k.SumsW = w;
    k.SumsH = h;
    k.SumsPlanes = planes;
    k.setCount(0);
    return k.Sums.as<uint32_t>();
}

template <typename T>
T* TableFor(AlignedBuffer& buf, size_t entries) {
    return reinterpret_cast<T*>(buf.reserve(entries * sizeof(T)));
}

// Channel totals, sample counts and clipped samples of the sums (codes in memory order). A sample is
// clipped when it read full scale (clipAt, the sum of that over the frames summed) in every frame.
struct Totals {
    double t[3] = {};
    double n[3] = {};
    double clipped[3] = {};
};
void ChannelTotals(const uint32_t* sums, int w, int h, Shape shape, const Channels& ch, uint64_t clipAt,
                   Totals& out) {
    if (shape == Shape::Bmp) {
        const size_t px = Samples(w, h);
        for (size_t i = 0; i < px; ++i)
            for (int c = 0; c < 3; ++c) {
                out.t[c] += sums[3 * i + c];
                out.clipped[c] += sums[3 * i + c] >= clipAt;
            }
        for (int c = 0; c < 3; ++c) out.n[c] = double(px);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned c = ch.at(x, y);
                // With 4 frames and a full scale of 255, clipAt is 1020: a sample summing to 1019
                // was below full scale at least once and does not count as clipped.
                const uint32_t v = sums[size_t(y) * w + x];
                out.t[c] += v;
                out.clipped[c] += v >= clipAt;
                out.n[c] += 1;
            }
    }
}

// What the frames of a calibration must hold for its table (bounds in pixel/signalbounds.h): a channel
// total above 0 in every kind, no channel clipped over more than a small share of its samples, and a
// flat field above the noise of black, a dark field dark. False, logged under the kind's name, when
// the frames cannot carry the table; the table in force stays.
bool FramesCarry(Kind kind, const Totals& tot, int channels, unsigned frames, unsigned bits) {
    static const char* const kName[3] = {"FfcCalc", "DfcCalc", "FpncCalc"};
    for (int c = 0; c < channels; ++c) {
        const double mean = tot.n[c] > 0 ? tot.t[c] / (tot.n[c] * frames) : 0.0;
        const char* what = nullptr;
        // Dark frames skip this test, as a dark field may read 0 throughout. The first test that
        // holds names the reason, so an all-zero flat field is logged as empty, not as too dark.
        if (kind != Kind::Dfc && !(tot.t[c] > 0))
            what = "empty";
        else if (ClippedShareTooLarge(uint64_t(tot.clipped[c]), uint64_t(tot.n[c])))
            what = "clipped";
        else if (kind == Kind::Ffc && BelowSignalFloor(mean, bits))
            what = "too dark";
        else if (kind == Kind::Dfc && AboveDarkCeiling(mean, bits))
            what = "not dark";
        if (what) {
            ZLOG_E("%s: bad data, channel %d %s (%.0f of %.0f clipped, mean %.1f at %u bits)",
                   kName[int(kind)], c, what, tot.clipped[c], tot.n[c], mean, bits);
            return false;
        }
    }
    return true;
}

// The bits of the samples summed: the output image's 8, or the raw data's depth.
template <typename P>
unsigned SumBits(const P& pl, Shape shape) {
    return shape == Shape::Bmp ? 8 : BitsOf(MaxSample(pl));
}

// Whether the frames summed for kind can make its table.
template <typename P>
bool Usable(const P& pl, Kind kind, const CalibKind& k, int w, int h, Shape shape, const Channels& ch,
            Totals& tot) {
    const unsigned bits = SumBits(pl, shape);
    const unsigned frames = std::max<unsigned>(k.frames(), 1);
    ChannelTotals(k.Sums.template as<uint32_t>(), w, h, shape, ch, uint64_t(FullScale(bits)) * frames, tot);
    // A mono frame puts its samples in channel 0; channels 1 and 2 keep a total of 0 and would
    // fail as empty if they were checked.
    const int channels = shape == Shape::Bmp || ch.table ? 3 : 1;
    return FramesCarry(kind, tot, channels, frames, bits);
}

// Gain is channel mean over sample in 12-bit fixed point. Both are summed over the same frames, so
// the frame count cancels: a sample averaging 80 in a channel averaging 100 gets 1.25 x 4096 =
// 5120, and ApplyRaw turns 80 into 80 x 5120 >> 12 = 100.
template <typename P>
bool FfcCalc(P& pl, int w, int h, Shape shape, const Channels& ch) {
    const uint32_t* sums = pl.Ffc.Sums.template as<uint32_t>();
    Totals tot;
    if (!Usable(pl, Kind::Ffc, pl.Ffc, w, h, shape, ch, tot)) return false;
    // Caps the gain so that a sample of Bits bits times the gain fits in 32 bits: with Bits 8 the
    // cap is 0xFFFFFF. The shift stops at 31 because shifting a 32-bit value by 32 is undefined.
    const double limit = double(0xFFFFFFFFu >> std::min<unsigned>(pl.Bits, 31));
    auto gain = [&](uint32_t s, unsigned c) -> uint32_t {
        // A pixel that summed to 0 is taken as 1, which avoids a division by zero; its very large
        // gain is then held by the limit.
        const double g = tot.t[c] * 4096.0 / (double(std::max<uint32_t>(s, 1)) * tot.n[c]);
        return g > limit ? uint32_t(limit) : uint32_t(g);
    };
    const size_t px = Samples(w, h);
    if (shape == Shape::Bmp) {
        uint32_t* planes = TableFor<uint32_t>(pl.FfcGainRgb, 3 * px);
        if (!planes) return false;
        const bool bgr = pl.ColorBGR != 0;
        for (size_t i = 0; i < px; ++i)
            for (unsigned c = 0; c < 3; ++c) planes[PlaneOf(bgr, c) * px + i] = gain(sums[3 * i + c], c);
    } else {
        uint32_t* table = TableFor<uint32_t>(pl.FfcGain, px);
        if (!table) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                table[i] = gain(sums[i], ch.at(x, y));
            }
    }
    pl.Ffc.TableW = w;
    pl.Ffc.TableH = h;
    pl.Ffc.TablePlanes = shape == Shape::Bmp ? 3 : 1;
    pl.Ffc.Ready = 1;
    return true;
}

// The offset is the pixel's mean minus its channel's mean, cut toward zero. Four frames summing to
// 412 against a channel mean of 100 give 103 - 100 = 3, which is later subtracted; a pixel below
// the mean gets a negative offset and is raised.
template <typename P>
bool FpncCalc(P& pl, int w, int h, Shape shape, const Channels& ch) {
    const uint32_t* sums = pl.Fpnc.Sums.template as<uint32_t>();
    Totals tot;
    if (!Usable(pl, Kind::Fpnc, pl.Fpnc, w, h, shape, ch, tot)) return false;
    const double n = std::max<unsigned>(pl.Fpnc.frames(), 1);
    auto offset = [&](uint32_t s, unsigned c) { return int32_t(s / n - tot.t[c] / (tot.n[c] * n)); };
    const size_t px = Samples(w, h);
    if (shape == Shape::Bmp) {
        int32_t* planes = TableFor<int32_t>(pl.FpncOffsetRgb, 3 * px);
        if (!planes) return false;
        const bool bgr = pl.ColorBGR != 0;
        for (size_t i = 0; i < px; ++i)
            for (unsigned c = 0; c < 3; ++c) planes[PlaneOf(bgr, c) * px + i] = offset(sums[3 * i + c], c);
    } else {
        int32_t* table = TableFor<int32_t>(pl.FpncOffset, px);
        if (!table) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                table[i] = offset(sums[i], ch.at(x, y));
            }
    }
    pl.Fpnc.TableW = w;
    pl.Fpnc.TableH = h;
    pl.Fpnc.TablePlanes = shape == Shape::Bmp ? 3 : 1;
    pl.Fpnc.Ready = 1;
    return true;
}

// The first pass over the interior forms the threshold, the second collects positions as flat x, y
// pairs. Leaving out a two-sample border keeps the neighbours used by Repair inside a frame of
// this size.
template <typename P>
void HotPixelList(P& pl, int w, int h, BayerOrderId order, bool bgr) {
    using T = typename P::Sample;
    const T* dark = pl.DarkFrame.template as<T>();
    // A side below 5 leaves the range 2 .. n - 3 empty. The list is replaced by null, so no
    // positions from an earlier dark frame stay in use.
    if (!dark || w < 5 || h < 5) {
        std::atomic_store(&pl.HotPixels, std::shared_ptr<const std::vector<uint16_t>>());
        return;
    }
    const bool mono = !IsMosaic(order) || (pl.ModelDesc && (pl.ModelDesc->flag & ZECAM_MODEL_MONO));
    const Channels ch{mono ? nullptr : pl.ChannelTable + 4 * BayerIndex(order)};
    // Weight of a colour code: red 0.299, green 0.587, blue 0.114 (codes in memory order).
    const double byPlane[3] = {0.299, 0.587, 0.114};
    auto weight = [&](int x, int y) { return mono ? 1.0 : byPlane[PlaneOf(bgr, ch.at(x, y))]; };
    // Scales the 8-bit limits to the sample depth: 12 bits give k = 16, a margin of 256 and a
    // highest accepted mean of 1024.
    const double k = sizeof(T) == 1 || pl.Bits <= 8 ? 1.0 : double(1u << (pl.Bits - 8));
    double m = 0;
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) m += dark[size_t(y) * w + x] * weight(x, y);
    m /= double(w) * double(h);
    if (m > 64 * k) return; // the old list stays
    // Samples are compared after weighting, so the limit in raw levels depends on colour: at 8
    // bits with m = 2, t is 18, and a green site is listed from 31 up, a red one from 61 and a
    // blue one from 158.
    const double t = m + 16 * k;
    auto list = std::make_shared<std::vector<uint16_t>>();
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x)
            if (dark[size_t(y) * w + x] * weight(x, y) > t) {
                list->push_back(uint16_t(x));
                list->push_back(uint16_t(y));
            }
    // The finished list is swapped in whole. A Repair already running holds its own shared
    // pointer, so the old list lives until that call ends.
    std::atomic_store(&pl.HotPixels, std::shared_ptr<const std::vector<uint16_t>>(std::move(list)));
}

// Stores the whole-number mean of each sample: three frames of 5, 5 and 6 give 16 / 3 = 5. The
// Bayer order matters just for the channel check and the hot-pixel weights.
template <typename P>
bool DfcCalc(P& pl, int w, int h, Shape shape, BayerOrderId order) {
    using T = typename P::Sample;
    Totals tot;
    if (!Usable(pl, Kind::Dfc, pl.Dfc, w, h, shape, ChannelsOf(pl, shape, order), tot)) return false;
    const uint32_t* sums = pl.Dfc.Sums.template as<uint32_t>();
    const uint32_t n = std::max<unsigned>(pl.Dfc.frames(), 1);
    const size_t px = Samples(w, h);
    if (shape == Shape::Bmp) {
        uint8_t* planes = TableFor<uint8_t>(pl.DarkPlanes, 3 * px);
        if (!planes) return false;
        const bool bgr = pl.ColorBGR != 0;
        for (size_t i = 0; i < px; ++i)
            for (unsigned c = 0; c < 3; ++c) planes[PlaneOf(bgr, c) * px + i] = uint8_t(sums[3 * i + c] / n);
    } else {
        T* dark = TableFor<T>(pl.DarkFrame, px);
        if (!dark) return false;
        for (size_t i = 0; i < px; ++i) dark[i] = T(sums[i] / n);
    }
    pl.Dfc.TableW = w;
    pl.Dfc.TableH = h;
    pl.Dfc.TablePlanes = shape == Shape::Bmp ? 3 : 1;
    pl.Dfc.Ready = 1;
    if (shape != Shape::Bmp)
        HotPixelList(pl, w, h, shape == Shape::Mono ? BayerOrderId::None : order, pl.ColorBGR != 0);
    return true;
}

// One frame into the sums of a kind; the table at the N-th frame; the done-callback after the lock.
template <typename P>
void Accumulate(P& pl, Kind kind, Shape shape, const typename P::Sample* frame, int w, int h,
                BayerOrderId order) {
    if (!frame || w <= 0 || h <= 0) return;
    // Starts true so that frames before the N-th, which compute no table, also end in the
    // done-callback; a failed calculation turns it false.
    bool made = true;
    {
        // Covers the sums, the count and the table computation. The inner block ends before the
        // callbacks, so they do not run with this scope's lock held.
        std::lock_guard<std::recursive_mutex> lock(LockOf(pl, kind));
        CalibKind& k = StateOf(pl, kind);
        uint32_t* sums = SumsFor(k, w, h, shape == Shape::Bmp ? 3 : 1);
        if (!sums) return;
        if (shape == Shape::Bmp) {
            // The fourth byte of a four-byte pixel is stepped over. Rows start at the padded
            // stride: 5 pixels of 3 bytes take 15 bytes and the next row begins at 16.
            const unsigned spp = pl.BytesPerPixel >= 3 ? pl.BytesPerPixel : 3;
            const size_t stride = PaddedRowBytes(size_t(w), spp, 8);
            const uint8_t* img = reinterpret_cast<const uint8_t*>(frame);
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = img + size_t(y) * stride;
                uint32_t* s = sums + size_t(y) * w * 3;
                for (int x = 0; x < w; ++x, p += spp, s += 3) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        } else {
            const size_t n = Samples(w, h);
            // The count is eight bits wide, and 255 frames of 65535 add up to 16711425, so a
            // 32-bit sum has ample room.
            for (size_t i = 0; i < n; ++i) sums[i] += frame[i];
        }
        k.setCount(uint8_t(k.count() + 1));
        // N = 0 (a clear while this capture ran) counts as 1: the computation never divides by 0.
        if (k.count() >= std::max<unsigned>(k.frames(), 1)) {
            const Channels ch = ChannelsOf(pl, shape, order);
            if (kind == Kind::Ffc)
                made = FfcCalc(pl, w, h, shape, ch);
            else if (kind == Kind::Fpnc)
                made = FpncCalc(pl, w, h, shape, ch);
            else
                made = DfcCalc(pl, w, h, shape, order);
            k.Accum = 0;
        }
    }
    // A capture whose frames could make no table is answered with its failure (the table in force
    // stays), never as a capture that made one.
    if (!made) {
        const unsigned event = kind == Kind::Ffc ? EvtFfc : kind == Kind::Dfc ? EvtDfc : EvtFpnc;
        if (pl.softwareCallbacks.fnBalanceFailed) pl.softwareCallbacks.fnBalanceFailed(event, ZECAM_E_FAIL);
        return;
    }
    const auto& done = DoneOf(pl, kind);
    if (done) done();
}

// Raw and mono tables have one plane, RGB tables three, and both share these fields. Making an RGB
// table of a kind therefore stops its raw table from being applied until a raw one is made again.
bool Applies(const CalibKind& k, int w, int h, uint8_t planes) {
    return k.Enable && k.Ready && k.TableW == w && k.TableH == h && k.TablePlanes == planes;
}

template <typename P>
void Repair(P& pl, int w, int h, typename P::Sample* data) {
    using T = typename P::Sample;
    if (!data || !(pl.Road.EnableDefect & 2) || !(pl.Param.flags & kPLFlagDefect)) return;
    const auto list = std::atomic_load(&pl.HotPixels);
    if (!list || list->empty()) return;
    // In a Bayer mosaic the same colour returns after two samples, so a colour model averages at
    // distance 2; adjacent samples would mix colours.
    const int d = pl.ModelDesc && (pl.ModelDesc->flag & ZECAM_MODEL_MONO) ? 1 : 2;
    for (size_t i = 0; i + 1 < list->size(); i += 2) {
        const int x = (*list)[i], y = (*list)[i + 1];
        if (x - d < 0 || y - d < 0 || x + d >= w || y + d >= h) continue;
        T* p = data + size_t(y) * w + x;
        // Works in place and in list order, row by row, so upper and left neighbours may already
        // be repaired while lower and right ones are not. The fraction is dropped: 10, 11, 11, 11
        // gives 43 >> 2 = 10.
        const uint64_t s = uint64_t(p[-d * w]) + p[d * w] + p[-d] + p[d];
        *p = T(s >> 2);
    }
}

template <typename P>
void ApplyRaw(P& pl, typename P::Sample* frame, int w, int h, unsigned kinds) {
    using T = typename P::Sample;
    if (!frame || w <= 0 || h <= 0) return;
    const size_t n = Samples(w, h);
    const uint32_t maxV = MaxSample(pl);
    // Gain, dark level and offset each work on the result of the step before. Another order
    // changes the output: a dark level subtracted before the gain would be scaled by it.
    if ((kinds & kCalibFfc) && Applies(pl.Ffc, w, h, 1) && pl.FfcGain) {
        const uint32_t* g = pl.FfcGain.template as<uint32_t>();
        for (size_t i = 0; i < n; ++i)
            frame[i] = T(std::min<uint64_t>(maxV, (uint64_t(frame[i]) * g[i]) >> 12));
    }
    if ((kinds & kCalibDfc) && Applies(pl.Dfc, w, h, 1) && pl.DarkFrame) {
        const T* dark = pl.DarkFrame.template as<T>();
        for (size_t i = 0; i < n; ++i) frame[i] = frame[i] > dark[i] ? T(frame[i] - dark[i]) : T(0);
        // Repair has its own switches, yet on this path it is reached only after a dark table of
        // this frame size was applied.
        Repair(pl, w, h, frame);
    }
    if ((kinds & kCalibFpnc) && Applies(pl.Fpnc, w, h, 1) && pl.FpncOffset) {
        const int32_t* off = pl.FpncOffset.template as<int32_t>();
        for (size_t i = 0; i < n; ++i)
            frame[i] = T(std::clamp<int64_t>(int64_t(frame[i]) - off[i], 0, int64_t(maxV)));
    }
}

} // namespace

#define ZECAM_ACCUM_RAW(name, P, T, kind)                                                                    \
    void name(P* pl, const T* frame, int w, int h, BayerOrderId order) {                                     \
        if (pl) Accumulate(*pl, kind, Shape::Raw, frame, w, h, order);                                       \
    }
#define ZECAM_ACCUM_MONO(name, P, T, kind)                                                                   \
    void name(P* pl, const T* frame, int w, int h) {                                                         \
        if (pl) Accumulate(*pl, kind, Shape::Mono, frame, w, h, BayerOrderId::None);                         \
    }
#define ZECAM_ACCUM_BMP(name, kind)                                                                          \
    void name(PipeLine8* pl, const uint8_t* image, int w, int h) {                                           \
        if (pl) Accumulate(*pl, kind, Shape::Bmp, image, w, h, BayerOrderId::None);                          \
    }

// The BGR and RGB twins compute the same tables: the colour codes come from ChannelTable, which
// already follows ColorBGR.
ZECAM_ACCUM_RAW(FfcAccumRaw8Bgr, PipeLine8, uint8_t, Kind::Ffc)
ZECAM_ACCUM_RAW(FfcAccumRaw8Rgb, PipeLine8, uint8_t, Kind::Ffc)
ZECAM_ACCUM_RAW(FfcAccumRaw16Bgr, PipeLine16, uint16_t, Kind::Ffc)
ZECAM_ACCUM_RAW(FfcAccumRaw16Rgb, PipeLine16, uint16_t, Kind::Ffc)
ZECAM_ACCUM_MONO(FfcAccumRaw8Mono, PipeLine8, uint8_t, Kind::Ffc)
ZECAM_ACCUM_MONO(FfcAccumRaw16Mono, PipeLine16, uint16_t, Kind::Ffc)
ZECAM_ACCUM_BMP(FfcAccumBmp8Bgr, Kind::Ffc)
ZECAM_ACCUM_BMP(FfcAccumBmp8Rgb, Kind::Ffc)
ZECAM_ACCUM_RAW(DfcAccumRaw8, PipeLine8, uint8_t, Kind::Dfc)
ZECAM_ACCUM_RAW(DfcAccumRaw16, PipeLine16, uint16_t, Kind::Dfc)
ZECAM_ACCUM_BMP(DfcAccumBmp8Bgr, Kind::Dfc)
ZECAM_ACCUM_BMP(DfcAccumBmp8Rgb, Kind::Dfc)
ZECAM_ACCUM_RAW(FpncAccumRaw8Bgr, PipeLine8, uint8_t, Kind::Fpnc)
ZECAM_ACCUM_RAW(FpncAccumRaw8Rgb, PipeLine8, uint8_t, Kind::Fpnc)
ZECAM_ACCUM_RAW(FpncAccumRaw16Bgr, PipeLine16, uint16_t, Kind::Fpnc)
ZECAM_ACCUM_RAW(FpncAccumRaw16Rgb, PipeLine16, uint16_t, Kind::Fpnc)
ZECAM_ACCUM_MONO(FpncAccumRaw8Mono, PipeLine8, uint8_t, Kind::Fpnc)
ZECAM_ACCUM_MONO(FpncAccumRaw16Mono, PipeLine16, uint16_t, Kind::Fpnc)
ZECAM_ACCUM_BMP(FpncAccumBmp8Bgr, Kind::Fpnc)
ZECAM_ACCUM_BMP(FpncAccumBmp8Rgb, Kind::Fpnc)

#undef ZECAM_ACCUM_RAW
#undef ZECAM_ACCUM_MONO
#undef ZECAM_ACCUM_BMP

void DfcCalcRaw8Bgr(PipeLine8* pl, int w, int h, BayerOrderId order) {
    // Rebuilds the hot-pixel list from the DarkFrame already made and adds no frame. w and h must
    // be that frame's size, since samples are read at y x w + x. The last argument says whether
    // code 0 is weighted as blue or red.
    if (pl) HotPixelList(*pl, w, h, order, true);
}
void DfcCalcRaw8Rgb(PipeLine8* pl, int w, int h, BayerOrderId order) {
    if (pl) HotPixelList(*pl, w, h, order, false);
}
void DfcCalcRaw16Bgr(PipeLine16* pl, int w, int h, BayerOrderId order) {
    if (pl) HotPixelList(*pl, w, h, order, true);
}
void DfcCalcRaw16Rgb(PipeLine16* pl, int w, int h, BayerOrderId order) {
    if (pl) HotPixelList(*pl, w, h, order, false);
}

void CalibApplyRaw8(PipeLine8* pl, uint8_t* frame, int w, int h, unsigned kinds) {
    if (pl) ApplyRaw(*pl, frame, w, h, kinds);
}
void CalibApplyRaw16(PipeLine16* pl, uint16_t* frame, int w, int h, unsigned kinds) {
    if (pl) ApplyRaw(*pl, frame, w, h, kinds);
}

void CalibApplyBmp8(PipeLine8* pl, uint8_t* image, int w, int h, unsigned kinds) {
    if (!pl || !image || w <= 0 || h <= 0) return;
    const unsigned spp = pl->BytesPerPixel >= 3 ? pl->BytesPerPixel : 3;
    const size_t stride = PaddedRowBytes(size_t(w), spp, 8), px = Samples(w, h);
    const bool bgr = pl->ColorBGR != 0;
    const bool ffc = (kinds & kCalibFfc) && Applies(pl->Ffc, w, h, 3) && pl->FfcGainRgb;
    const bool dfc = (kinds & kCalibDfc) && Applies(pl->Dfc, w, h, 3) && pl->DarkPlanes;
    const bool fpnc = (kinds & kCalibFpnc) && Applies(pl->Fpnc, w, h, 3) && pl->FpncOffsetRgb;
    if (!ffc && !dfc && !fpnc) return;
    // A pointer may be null when its kind is not applied, so each is read only under its own flag
    // below.
    const uint32_t* gain = pl->FfcGainRgb.as<uint32_t>();
    const uint8_t* dark = pl->DarkPlanes.data();
    const int32_t* off = pl->FpncOffsetRgb.as<int32_t>();
    for (int y = 0; y < h; ++y) {
        uint8_t* p = image + size_t(y) * stride;
        for (int x = 0; x < w; ++x, p += spp) {
            const size_t i = size_t(y) * w + x;
            for (unsigned c = 0; c < 3; ++c) {
                // The tables are split by colour while the image is interleaved, so a table made
                // under one byte order also fits images of the other.
                const size_t at = PlaneOf(bgr, c) * px + i;
                uint32_t v = p[c];
                // v x gain of 0x100000 or more is beyond full scale (formed in 64 bits: never wraps).
                if (ffc) {
                    // 256 x 4096 is 0x100000, so the test means a result above 255: 200 x 5000
                    // gives 244, while 200 x 5300 = 1060000 exceeds 1048576 and gives 255.
                    const uint64_t prod = uint64_t(v) * gain[at];
                    v = prod >= 0x100000 ? 255 : uint32_t(prod >> 12);
                }
                if (dfc) v = v > dark[at] ? v - dark[at] : 0;
                if (fpnc) v = uint32_t(std::clamp<int64_t>(int64_t(v) - off[at], 0, 255));
                p[c] = uint8_t(v);
            }
        }
    }
}

// Runs the hot-pixel repair alone: no dark level is subtracted and no dark table has to be ready.
void DfcApplyRaw8(int w, int h, uint8_t* data, PipeLine8* pl) {
    if (pl) Repair(*pl, w, h, data);
}
void DfcApplyRaw16(int w, int h, uint16_t* data, PipeLine16* pl) {
    if (pl) Repair(*pl, w, h, data);
}

} // namespace zecam
