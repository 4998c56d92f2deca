#include "pixel/bandworkers.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pixel/bandkernels.h"
#include "pixel/bandpool.h"
#include "pixel/defectcorrect.h"
#include "pixel/demosaic.h"
#include "pixel/pixelformat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zecam {

void PL_Start(PipeLineBase* pl) {
    PL_Start(pl, UsableCpus());
}

void PL_Start(PipeLineBase* pl, uint32_t cpus) {
    if (!pl) return;
    if (pl->Bands.running()) return;
    const uint64_t flags = pl->ModelDesc ? pl->ModelDesc->flag : 0;
    const uint64_t pixels =
        uint64_t(pl->Width > 0 ? pl->Width : 0) * uint64_t(pl->Height > 0 ? pl->Height : 0);
    const unsigned count = BandWorkerCount(cpus, flags, pl->pipelineOption != 0, pixels);
    ZLOG_D("%s: thread = %u", "PL_Start", count);
    pl->Bands.Start(count);
    pl->BandsRunning.store(pl->Bands.running() ? 1 : 0, std::memory_order_release);
}

void PL_Stop(PipeLineBase* pl) {
    ZLOG_D("%s", "PL_Stop");
    if (!pl || !pl->Bands.running()) return;
    pl->Bands.Stop();
    pl->BandsRunning.store(0, std::memory_order_release);
}

void PL_Delete(PipeLineBase* pl) {
    ZLOG_D("%s", "PL_Delete");
    if (!pl) return;
    PL_Stop(pl);
    ZLOG_D("%s", "PL_DefectClear");
    PL_DefectClear(*pl);
    // The object's buffers, locks and callback sets are members and go with it when its owner frees it.
    DestroySwCallbacks(pl->softwareCallbacks);
    DestroyHwCallbacks(pl->hardwareCallbacks);
}

int BandWidth(const PipeLineBase& pl, const RECT* frameRoi, int binDivisor) {
    int w = frameRoi ? frameRoi->right - frameRoi->left : pl.Width;
    if (binDivisor >= 2) w = (w / binDivisor) & ~1;
    return w;
}

namespace {

bool Aborted(const PipeLineBase& pl) {
    return pl.Interrupted.load(std::memory_order_acquire) != 0;
}

// Steps of one band: vignetting (full frames only), colour adjustment, band histogram, level range,
// tone curve, each behind an abort check. The dispatcher's band (the last) counts into histCaller,
// worker k's into histWorkers[k].
template <typename P>
void BandSteps(BandFrame& f, P& pl, unsigned band, int firstRow, int rows) {
    using T = typename P::Sample;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    T* data = reinterpret_cast<T*>(f.output + size_t(firstRow) * f.stride);
    if (!f.frameRoi && pl.Param.vignetEnable && pl.VignetMap && pl.VignetGain) {
        if (Aborted(pl)) return;
        VignetteBand(pl, data, f.width, rows, firstRow);
    }
    if (Aborted(pl)) return;
    ColorAdjustBand(pl, f.mono, data, f.width, rows);
    if (pl.histWanted) {
        if (Aborted(pl)) return;
        const bool caller = band >= pl.Bands.workerCount();
        BandHist& hist = caller ? pl.histCaller : pl.histWorkers[band];
        if constexpr (sizeof(T) == 1) {
            if (pl.ColorBGR)
                BandHistogram8Bgr(&pl, f.mono, data, f.width, rows, false, hist);
            else
                BandHistogram8Rgb(&pl, f.mono, data, f.width, rows, false, hist);
        } else {
            if (pl.ColorBGR)
                BandHistogram16Bgr(&pl, f.mono, data, f.width, rows, false, hist);
            else
                BandHistogram16Rgb(&pl, f.mono, data, f.width, rows, false, hist);
        }
    }
    if (LevelStepWanted(pl, f.mono)) {
        if (Aborted(pl)) return;
        LevelStep(pl, f.mono, data, f.width, rows);
    }
    if (ToneStepAllowed(pl)) {
        if (Aborted(pl)) return;
        ToneStep(ToneCurveTable(pl), spp, data, f.width, rows);
    }
}

void BandJob(void* ctx, unsigned band, int firstRow, int rows) {
    auto& f = *static_cast<BandFrame*>(ctx);
    if (f.wide)
        BandSteps(f, *static_cast<PipeLine16*>(f.pl), band, firstRow, rows);
    else
        BandSteps(f, *static_cast<PipeLine8*>(f.pl), band, firstRow, rows);
}

} // namespace

namespace {

// Mosaic rows prepared per strip: with the two rows around them (about 100 KB at 5472 samples) they stay
// in the second-level cache while the strip's rows are demosaiced.
constexpr int kStripRows = 16;
// Output rows finished together: as many as fit in this many bytes (at least one), so that they stay in
// the first-level cache from the demosaic through the last band step.
constexpr size_t kChunkBytes = size_t(24) << 10;

template <typename T>
struct MosaicTables {
    const T* wb[3];
    const T* linear;
    uint8_t composed[3][256]; // 8-bit samples: black level, white balance and linear table in one
    // 16-bit samples: each white-balance table holds min(v x ratio, maxV) truncated for every v up to
    // maxV (checked entry by entry), so that the vector kernels compute the entries instead of looking
    // them up; samples above maxV still go through the tables.
    bool wbFormula;
    double ratio[3];
    uint32_t maxV;
    // 16-bit samples: each white-balance table holds min(floor(v x scale / 2^32), maxV) for every v up to
    // maxV (checked entry by entry), scale = whole x 2^32 + high x 2^16 + low, with floor(maxV x scale /
    // 2^32) below 65536: the vector kernels compute the entries in 16-bit lanes (see WbFixedOf).
    bool wbFixed;
    uint16_t scale16[3][3]; // per colour: whole, high, low
    // 8-bit samples: composed[c] follows ByteScale with whole[c] and frac[c] (see FindByteScale).
    bool byteScale[3];
    uint16_t whole[3], frac[3];
};

// The 8-bit mosaic tables are mostly a white balance: entry v is min(v x ratio, 255) truncated. Such a
// table is v x whole + (v x frac) / 65536 truncated, limited to 255, for some whole below 8 and frac below
// 65536, which the vector kernels compute in 16-bit lanes instead of looking entries up.
constexpr uint32_t kMaxByteScaleWhole = 8;

inline uint32_t ByteScale(uint32_t v, uint32_t whole, uint32_t frac) {
    return std::min<uint32_t>(v * whole + ((v * frac) >> 16), 255);
}

// Whether table follows ByteScale for some whole and frac (found by narrowing frac's range entry by
// entry for each whole, then checked on every entry).
bool FindByteScale(const uint8_t* table, uint16_t& whole, uint16_t& frac) {
    if (table[0] != 0) return false;
    for (uint32_t w = 0; w < kMaxByteScaleWhole; ++w) {
        int64_t lo = 0, hi = 65535;
        for (int64_t v = 1; v < 256 && lo <= hi; ++v) {
            const int64_t q = int64_t(table[v]) - v * w; // wanted (v x frac) / 65536, truncated
            if (table[v] == 255) {
                if (q > 0) lo = std::max(lo, (q * 65536 + v - 1) / v); // at least 255 before the limit
                continue;
            }
            if (q < 0) {
                lo = hi + 1;
                break;
            }
            lo = std::max(lo, (q * 65536 + v - 1) / v);
            hi = std::min(hi, ((q + 1) * 65536 + v - 1) / v - 1);
        }
        if (lo > hi) continue;
        // A fraction with a low byte of 0 where the range holds one (see ByteScaleHigh).
        const int64_t even = (lo + 255) & ~int64_t(255);
        const uint32_t f = uint32_t(even <= hi ? even : lo);
        bool all = true;
        for (uint32_t v = 0; v < 256 && all; ++v) all = ByteScale(v, w, f) == table[v];
        if (all) {
            whole = uint16_t(w);
            frac = uint16_t(f);
            return true;
        }
    }
    return false;
}

// Entry v of a white-balance table as BuildWbTables fills it: v x ratio in double precision, limited to
// maxV, truncated. The vector kernels do the same operations lane by lane.
inline uint16_t WbEntry(uint32_t v, double ratio, double top) {
    return uint16_t(int32_t(std::min(double(v) * ratio, top)));
}

// Whether the three tables of a 16-bit pipeline follow WbEntry up to its largest sample, with the ratios
// of each colour's gain product to the smallest one (1 when that is not positive), as BuildWbTables
// takes them.
template <typename P>
bool WbTablesFollowFormula(const P& pl, MosaicTables<uint16_t>& t) {
    if (pl.Bits < 1 || pl.Bits > 16) return false;
    int64_t p[3];
    for (int c = 0; c < 3; ++c) p[c] = int64_t(pl.initWbGain[c]) * pl.wbGain[c];
    const int64_t m = std::min(p[0], std::min(p[1], p[2]));
    t.maxV = (1u << pl.Bits) - 1;
    const double top = double(t.maxV);
    for (int c = 0; c < 3; ++c) {
        t.ratio[c] = m <= 0 ? 1.0 : double(p[c]) / double(m);
        for (uint32_t v = 0; v <= t.maxV; ++v)
            if (t.wb[c][v] != WbEntry(v, t.ratio[c], top)) return false;
    }
    return true;
}

// Whether a 16-bit table follows min(floor(v x scale / 2^32), maxV) for v up to maxV with a scale whose
// product with maxV stays below 2^48 (so that no 16-bit lane wraps): the scale's range narrowed entry by
// entry (an entry below maxV bounds it from both sides, one at maxV from below), its least value taken,
// then every entry checked. The white-balance tables (v x ratio truncated, limited to maxV) follow it
// with the scale next above the ratio.
bool WbFixedOf(const uint16_t* table, uint32_t maxV, uint16_t (&scale)[3]) {
    if (maxV == 0 || maxV > 65535 || table[0] != 0) return false;
    uint64_t lo = 0, hi = (uint64_t(1) << 48) - 1;
    for (uint64_t v = 1; v <= maxV && lo <= hi; ++v) {
        const uint64_t t = table[v];
        if (t > maxV) return false;
        lo = std::max(lo, ((t << 32) + v - 1) / v);
        if (t < maxV) hi = std::min(hi, (((t + 1) << 32) + v - 1) / v - 1);
    }
    if (lo > hi) return false;
    // The least scale of the range whose low word is 0, where the range holds one and stays within the
    // lanes (it does where each ratio is a multiple of 2^-16, as against a smallest gain of 256):
    // the kernels then skip the low word's product and its carry.
    auto withinLanes = [maxV](uint64_t s) { return ((uint64_t(maxV) * s) >> 32) <= 65535; };
    const uint64_t even = (lo + 0xFFFF) & ~uint64_t(0xFFFF);
    const uint64_t k = even <= hi && withinLanes(even) ? even : lo;
    if (!withinLanes(k)) return false;
    for (uint64_t v = 0; v <= maxV; ++v)
        if (std::min<uint64_t>((v * k) >> 32, maxV) != table[v]) return false;
    scale[0] = uint16_t(k >> 32);
    scale[1] = uint16_t(k >> 16);
    scale[2] = uint16_t(k);
    return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The fixed-point white balance of WbFixedOf on the 16-bit lanes of v, the even lanes with one scale and
// the odd ones with the other (w, h, l: whole, high and low parts in lane pairs): v x scale / 2^32 is
// v x whole + the high word of v x high + the carry of (low word of v x high + high word of v x low),
// the low word of v x low never reaching it. Short: the low parts are 0, so there is no carry. The caller
// limits the result to maxV.
#define ZECAM_WB_FIXED(P, Short, out, v, w, h, l, one)                                                       \
    auto out = P##_add_epi16(P##_mullo_epi16(v, w), P##_mulhi_epu16(v, h));                                  \
    if constexpr (!Short) {                                                                                  \
        const auto b1 = P##_mulhi_epu16(v, l), a0 = P##_mullo_epi16(v, h);                                   \
        const auto noCarry = P##_cmpeq_epi16(P##_add_epi16(a0, b1), P##_adds_epu16(a0, b1));                 \
        out = P##_add_epi16(out, P##_add_epi16(noCarry, one));                                               \
    }

// Samples i .. end - 1 of a mosaic row (i even) through the tables, even and odd positions in pairs: the
// vector rows' steps that hold a sample above the maximum.
inline void WbTablePairs(const uint16_t* from, uint16_t* to, size_t i, size_t end, const uint16_t* even,
                         const uint16_t* odd) {
    for (size_t j = i; j < end; j += 2) {
        to[j] = even[from[j]];
        to[j + 1] = odd[from[j + 1]];
    }
}

// Samples i .. n - 1 of a mosaic row through the tables, even positions through `even`; whether each was
// at most maxV.
inline bool WbTableTail(const uint16_t* from, uint16_t* to, size_t i, size_t n, uint32_t maxV,
                        const uint16_t* even, const uint16_t* odd) {
    bool within = true;
    for (; i < n; ++i) {
        within = within && from[i] <= maxV;
        to[i] = (i & 1 ? odd : even)[from[i]];
    }
    return within;
}

// Lane pairs (even, odd) of one 16-bit value each.
#define ZECAM_WB_PAIR(P, e, o) P##_set1_epi32(int32_t(uint32_t(e) | (uint32_t(o) << 16)))

// n samples of a mosaic row through the fixed-point white balance, even positions with scale ke (whole,
// high, low), odd ones with ko, 16 at a time; a step with a sample above maxV, and the last n % 16
// samples, take the tables (even, odd) instead. Returns whether every sample was at most maxV (then every
// result is too). Short: both scales' low parts are 0.
template <bool Short>
__attribute__((target("avx2"))) bool
WbRowFixedAvx2Of(const uint16_t* from, uint16_t* to, size_t n, const uint16_t ke[3], const uint16_t ko[3],
                 uint32_t maxV, const uint16_t* even, const uint16_t* odd) {
    const __m256i w = ZECAM_WB_PAIR(_mm256, ke[0], ko[0]), h = ZECAM_WB_PAIR(_mm256, ke[1], ko[1]);
    const __m256i l = ZECAM_WB_PAIR(_mm256, ke[2], ko[2]), one = _mm256_set1_epi16(1);
    const __m256i limit = _mm256_set1_epi16(int16_t(maxV));
    bool within = true;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        FetchFrameAhead(from, i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i above = _mm256_subs_epu16(v, limit); // non-zero where a sample exceeds maxV
        if (!_mm256_testz_si256(above, above)) {
            WbTablePairs(from, to, i, i + 16, even, odd);
            within = false;
            continue;
        }
        ZECAM_WB_FIXED(_mm256, Short, r, v, w, h, l, one);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_min_epu16(r, limit));
    }
    return WbTableTail(from, to, i, n, maxV, even, odd) && within;
}

bool WbRowFixedAvx2(const uint16_t* from, uint16_t* to, size_t n, const uint16_t ke[3], const uint16_t ko[3],
                    uint32_t maxV, const uint16_t* even, const uint16_t* odd) {
    return (ke[2] == 0 && ko[2] == 0 ? WbRowFixedAvx2Of<true> : WbRowFixedAvx2Of<false>)(from, to, n, ke, ko,
                                                                                         maxV, even, odd);
}

// The same with SSSE3 (no unsigned word minimum: r - (r - maxV, saturated) instead), 16 samples a step
// with one check for samples above maxV, then 8; WholeOne: the scales' whole parts are 1 (ratios below 2,
// the usual white balance), so that v x whole is v itself; Short as in WbRowFixedAvx2Of.
template <bool WholeOne, bool Short>
__attribute__((target("ssse3"))) bool
WbRowFixedSsse3Of(const uint16_t* from, uint16_t* to, size_t n, const uint16_t ke[3], const uint16_t ko[3],
                  uint32_t maxV, const uint16_t* even, const uint16_t* odd) {
    const __m128i w = ZECAM_WB_PAIR(_mm, ke[0], ko[0]), h = ZECAM_WB_PAIR(_mm, ke[1], ko[1]);
    const __m128i l = ZECAM_WB_PAIR(_mm, ke[2], ko[2]), one = _mm_set1_epi16(1);
    const __m128i limit = _mm_set1_epi16(int16_t(maxV));
    const __m128i zero = _mm_setzero_si128();
    auto scaled = [&](__m128i v) __attribute__((always_inline)) {
        const __m128i whole = WholeOne ? v : _mm_mullo_epi16(v, w);
        __m128i r = _mm_add_epi16(whole, _mm_mulhi_epu16(v, h));
        if constexpr (!Short) {
            const __m128i b1 = _mm_mulhi_epu16(v, l), a0 = _mm_mullo_epi16(v, h);
            const __m128i noCarry = _mm_cmpeq_epi16(_mm_add_epi16(a0, b1), _mm_adds_epu16(a0, b1));
            r = _mm_add_epi16(r, _mm_add_epi16(noCarry, one));
        }
        return _mm_sub_epi16(r, _mm_subs_epu16(r, limit));
    };
    bool within = true;
    auto tables = [&](size_t i, size_t k) {
        WbTablePairs(from, to, i, i + k, even, odd);
        within = false;
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        FetchFrameAhead(from, i);
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
        const __m128i above = _mm_or_si128(_mm_subs_epu16(v0, limit), _mm_subs_epu16(v1, limit));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) != 0xFFFF) {
            tables(i, 16);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), scaled(v0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), scaled(v1));
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, limit), zero)) != 0xFFFF) {
            tables(i, 8);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), scaled(v));
    }
    return WbTableTail(from, to, i, n, maxV, even, odd) && within;
}

bool WbRowFixedSsse3(const uint16_t* from, uint16_t* to, size_t n, const uint16_t ke[3], const uint16_t ko[3],
                     uint32_t maxV, const uint16_t* even, const uint16_t* odd) {
    const bool wholeOne = ke[0] == 1 && ko[0] == 1, isShort = ke[2] == 0 && ko[2] == 0;
    return (wholeOne ? (isShort ? WbRowFixedSsse3Of<true, true> : WbRowFixedSsse3Of<true, false>)
                     : (isShort ? WbRowFixedSsse3Of<false, true> : WbRowFixedSsse3Of<false, false>))(
        from, to, n, ke, ko, maxV, even, odd);
}
#undef ZECAM_WB_FIXED
#undef ZECAM_WB_PAIR

// n samples of a mosaic row through the white-balance formula (even positions at ratio re, odd at ro),
// 16 at a time in double precision. A step with a sample above maxV, and the last n % 16 samples, take
// the tables (even, odd) instead. Returns whether every sample was at most maxV, as WbRowFixedAvx2.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) bool
WbRowAvx512(const uint16_t* from, uint16_t* to, size_t n, double re, double ro, uint32_t maxV,
            const uint16_t* even, const uint16_t* odd) {
    const __m512d ratio = _mm512_setr_pd(re, ro, re, ro, re, ro, re, ro);
    const __m512d top = _mm512_set1_pd(double(maxV));
    const __m256i limit = _mm256_set1_epi16(int16_t(maxV));
    bool within = true;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        FetchFrameAhead(from, i);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        if (_mm256_cmpgt_epu16_mask(v, limit)) {
            WbTablePairs(from, to, i, i + 16, even, odd);
            within = false;
            continue;
        }
        // The zero-masked forms with every lane kept: the plain ones start from an undefined vector
        // that the compiler takes for an uninitialised read.
        constexpr __mmask8 k8 = 0xFF;
        const __m256i w0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
        const __m256i w1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
        const __m512d lo =
            _mm512_maskz_min_pd(k8, _mm512_mul_pd(_mm512_maskz_cvtepi32_pd(k8, w0), ratio), top);
        const __m512d hi =
            _mm512_maskz_min_pd(k8, _mm512_mul_pd(_mm512_maskz_cvtepi32_pd(k8, w1), ratio), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm256_maskz_cvtepi32_epi16(k8, _mm512_maskz_cvttpd_epi32(k8, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8),
                         _mm256_maskz_cvtepi32_epi16(k8, _mm512_maskz_cvttpd_epi32(k8, hi)));
    }
    return WbTableTail(from, to, i, n, maxV, even, odd) && within;
}

// The same 8 samples at a time.
__attribute__((target("avx2"))) bool WbRowAvx2(const uint16_t* from, uint16_t* to, size_t n, double re,
                                               double ro, uint32_t maxV, const uint16_t* even,
                                               const uint16_t* odd) {
    const __m256d ratio = _mm256_setr_pd(re, ro, re, ro);
    const __m256d top = _mm256_set1_pd(double(maxV));
    const __m128i limit = _mm_set1_epi16(int16_t(maxV));
    bool within = true;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        FetchFrameAhead(from, i);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i above = _mm_subs_epu16(v, limit); // non-zero where a sample exceeds maxV
        if (!_mm_testz_si128(above, above)) {
            WbTablePairs(from, to, i, i + 8, even, odd);
            within = false;
            continue;
        }
        const __m256i w = _mm256_cvtepu16_epi32(v);
        const __m256d lo =
            _mm256_min_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), ratio), top);
        const __m256d hi =
            _mm256_min_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)), ratio), top);
        // Values 0 .. 65535: the unsigned saturating pack keeps them as they are.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_packus_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi)));
    }
    return WbTableTail(from, to, i, n, maxV, even, odd) && within;
}

// ByteScale's factor as one word for a multiply by the sample in a lane's high byte, where the fraction's
// low byte is 0 (FindByteScale takes such a fraction where the table allows one): the high word of
// (v x 256) x (whole x 256 + frac / 256) is v x whole + (v x frac) / 65536 truncated, at most 255 x 7 +
// 255. 0 where the fraction's low byte is not 0.
static_assert(kMaxByteScaleWhole <= 256, "whole x 256 within a word");
inline uint16_t ByteScaleHigh(uint16_t whole, uint16_t frac) {
    return (frac & 0xFF) == 0 ? uint16_t(whole * 256 + (frac >> 8)) : uint16_t(0);
}

// n bytes of a mosaic row through ByteScale, even positions with (we, fe), odd ones with (wo, fo), a vector V
// (of BITS bits, intrinsics prefix P) at a time: each 16-bit lane holds an even sample in its low byte and
// the odd one after it in its high byte. Where both fractions have a low byte of 0 (ByteScaleHigh), two
// vectors at a time first: each lane's sample moved to (or kept in) its high byte takes one multiply, and
// the packs to bytes limit the results to 255 (the packs and unpacks work within each 128-bit half, which
// keeps the bytes in place).
#define ZECAM_BYTE_SCALE_ROW(P, V, BITS)                                                                     \
    const V lowByte = P##_set1_epi16(0xFF);                                                                  \
    const V mwe = P##_set1_epi16(int16_t(we)), mfe = P##_set1_epi16(int16_t(fe));                            \
    const V mwo = P##_set1_epi16(int16_t(wo)), mfo = P##_set1_epi16(int16_t(fo));                            \
    constexpr size_t kBytes = sizeof(V);                                                                     \
    size_t i = 0;                                                                                            \
    const uint16_t he = ByteScaleHigh(we, fe), ho = ByteScaleHigh(wo, fo);                                   \
    if (he != 0 && ho != 0) {                                                                                \
        const V me = P##_set1_epi16(int16_t(he)), mo = P##_set1_epi16(int16_t(ho));                          \
        const V highByte = P##_set1_epi16(int16_t(0xFF00));                                                  \
        for (; i + 2 * kBytes <= n; i += 2 * kBytes) {                                                       \
            FetchFrameAhead(from, i);                                                                        \
            const V v0 = P##_loadu_si##BITS(reinterpret_cast<const V*>(from + i));                           \
            const V v1 = P##_loadu_si##BITS(reinterpret_cast<const V*>(from + i + kBytes));                  \
            const V e = P##_packus_epi16(P##_mulhi_epu16(P##_slli_epi16(v0, 8), me),                         \
                                         P##_mulhi_epu16(P##_slli_epi16(v1, 8), me));                        \
            const V o = P##_packus_epi16(P##_mulhi_epu16(P##_and_si##BITS(v0, highByte), mo),                \
                                         P##_mulhi_epu16(P##_and_si##BITS(v1, highByte), mo));               \
            P##_storeu_si##BITS(reinterpret_cast<V*>(to + i), P##_unpacklo_epi8(e, o));                      \
            P##_storeu_si##BITS(reinterpret_cast<V*>(to + i + kBytes), P##_unpackhi_epi8(e, o));             \
        }                                                                                                    \
    }                                                                                                        \
    for (; i + kBytes <= n; i += kBytes) {                                                                   \
        FetchFrameAhead(from, i);                                                                            \
        const V v = P##_loadu_si##BITS(reinterpret_cast<const V*>(from + i));                                \
        const V e = P##_and_si##BITS(v, lowByte), o = P##_srli_epi16(v, 8);                                  \
        /* At most 255 x 7 + 255: no lane wraps before the limit. */                                         \
        const V se =                                                                                         \
            P##_min_epi16(P##_add_epi16(P##_mullo_epi16(e, mwe), P##_mulhi_epu16(e, mfe)), lowByte);         \
        const V so =                                                                                         \
            P##_min_epi16(P##_add_epi16(P##_mullo_epi16(o, mwo), P##_mulhi_epu16(o, mfo)), lowByte);         \
        P##_storeu_si##BITS(reinterpret_cast<V*>(to + i), P##_or_si##BITS(se, P##_slli_epi16(so, 8)));       \
    }                                                                                                        \
    for (; i < n; ++i) to[i] = uint8_t(i & 1 ? ByteScale(from[i], wo, fo) : ByteScale(from[i], we, fe))

__attribute__((target("avx2"))) void ByteScaleRowAvx2(const uint8_t* from, uint8_t* to, size_t n, uint16_t we,
                                                      uint16_t fe, uint16_t wo, uint16_t fo) {
    ZECAM_BYTE_SCALE_ROW(_mm256, __m256i, 256);
}

__attribute__((target("ssse3"))) void ByteScaleRowSsse3(const uint8_t* from, uint8_t* to, size_t n,
                                                        uint16_t we, uint16_t fe, uint16_t wo, uint16_t fo) {
    ZECAM_BYTE_SCALE_ROW(_mm, __m128i, 128);
}
#undef ZECAM_BYTE_SCALE_ROW

// Which ByteScale kernel serves the 8-bit mosaic rows: 2 AVX2, 1 SSSE3, 0 none (the table look-ups), as
// the processor and the test switch allow, while LutPairs8 has no byte permutes (which take any table as
// fast).
int ByteScaleLevel() {
    static const int cpu = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
    const int level = std::min(cpu, g_bandSimdLimit.load(std::memory_order_relaxed));
    return level > 0 && !LutPairs8Permutes() ? level : 0;
}

// The widest white-balance kernel the processor and the test switch allow: 3 AVX-512, 2 AVX2, 1 SSSE3, 0
// none.
int WbRowLevel() {
    static const int cpu = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                                   __builtin_cpu_supports("avx512vl")
                               ? 3
                           : __builtin_cpu_supports("avx2")  ? 2
                           : __builtin_cpu_supports("ssse3") ? 1
                                                             : 0;
    return std::min(cpu, g_bandSimdLimit.load(std::memory_order_relaxed));
}
#endif

// The mosaic stages on row y of the frame, from `from` into `to` (the same row or one apart from it):
// black level, white-balance table, linear table, as the whole-frame kernels apply them one after the
// other. Returns whether every sample written is known to be at most the tables' maxV (from the
// white balance's own kernels, which see every sample; false where nothing tells).
template <typename T>
bool PrepareRow(const BayerBands& f, const MosaicTables<T>& t, const T* from, T* to, int y) {
    const int ce = BayerSiteColour(f.order, unsigned(y), 0), co = BayerSiteColour(f.order, unsigned(y), 1);
    const size_t w = size_t(f.width), pairs = w / 2;
    if constexpr (sizeof(T) == 1) {
        // The three stages composed into one table per colour.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        const int level = t.byteScale[ce] && t.byteScale[co] ? ByteScaleLevel() : 0;
        if (level > 0) {
            (level == 2 ? ByteScaleRowAvx2 : ByteScaleRowSsse3)(from, to, w, t.whole[ce], t.frac[ce],
                                                                t.whole[co], t.frac[co]);
            return false;
        }
#endif
        LutPairs8(from, to, w, t.composed[ce], t.composed[co]);
        return false;
    }
    if (f.wb && !f.black && !f.linear) {
        // The white balance alone (the usual case): the tables straight from the frame's row.
        const T* te = t.wb[ce];
        const T* to2 = t.wb[co];
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if constexpr (sizeof(T) == 2) {
            const int level = WbRowLevel();
            if (t.wbFixed && level >= 1) {
                return (level >= 2 ? WbRowFixedAvx2 : WbRowFixedSsse3)(from, to, w, t.scale16[ce],
                                                                       t.scale16[co], t.maxV, te, to2);
            }
            if (t.wbFormula && level >= 2) {
                return (level == 3 ? WbRowAvx512 : WbRowAvx2)(from, to, w, t.ratio[ce], t.ratio[co], t.maxV,
                                                              te, to2);
            }
        }
#endif
        for (size_t j = 0; j < pairs; ++j) {
            const T a = from[2 * j], b = from[2 * j + 1];
            to[2 * j] = te[a];
            to[2 * j + 1] = to2[b];
        }
        if (w & 1) to[w - 1] = te[from[w - 1]];
        return false;
    }
    if (from != to) std::memcpy(to, from, w * sizeof(T));
    T* row = to;
    if (f.black) {
        const T le = T(f.levels[ce]), lo = T(f.levels[co]);
        for (size_t j = 0; j < pairs; ++j) {
            const T a = row[2 * j], b = row[2 * j + 1];
            row[2 * j] = a > le ? T(a - le) : T(0);
            row[2 * j + 1] = b > lo ? T(b - lo) : T(0);
        }
        if (w & 1) row[w - 1] = row[w - 1] > le ? T(row[w - 1] - le) : T(0);
    }
    if (f.wb) {
        const T* te = t.wb[ce];
        const T* to2 = t.wb[co];
        for (size_t j = 0; j < pairs; ++j) {
            row[2 * j] = te[row[2 * j]];
            row[2 * j + 1] = to2[row[2 * j + 1]];
        }
        if (w & 1) row[w - 1] = te[row[w - 1]];
    }
    if (f.linear)
        for (size_t x = 0; x < w; ++x) row[x] = t.linear[row[x]];
    return false;
}

// Mosaic samples a band must have per table entry checked before the white-balance formula serves it:
// the check takes about as long per entry as the formula saves on a few samples.
constexpr size_t kSamplesPerCheckedEntry = 16;

// samples: the band's mosaic samples.
template <typename P>
void TablesOf(const BayerBands& f, const P& pl, MosaicTables<typename P::Sample>& t, size_t samples) {
    for (int c = 0; c < 3; ++c) t.wb[c] = pl.WbLut[c];
    t.linear = pl.LinearTable;
    t.wbFormula = false;
    t.wbFixed = false;
    if constexpr (sizeof(typename P::Sample) == 2) {
        const bool checked = f.wb && !f.black && !f.linear && pl.Bits >= 1 && pl.Bits <= 16 &&
                             samples >= kSamplesPerCheckedEntry * 3 * (size_t(1) << pl.Bits);
        if (checked) {
            t.maxV = (1u << pl.Bits) - 1;
            t.wbFixed = true;
            for (int c = 0; c < 3 && t.wbFixed; ++c) t.wbFixed = WbFixedOf(t.wb[c], t.maxV, t.scale16[c]);
        }
        t.wbFormula = checked && !t.wbFixed && WbTablesFollowFormula(pl, t);
    }
    if constexpr (sizeof(typename P::Sample) == 1)
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) {
                uint8_t s = uint8_t(v);
                if (f.black) s = s > uint8_t(f.levels[c]) ? uint8_t(s - uint8_t(f.levels[c])) : uint8_t(0);
                if (f.wb) s = pl.WbLut[c][s];
                if (f.linear) s = pl.LinearTable[s];
                t.composed[c][v] = s;
            }
    if constexpr (sizeof(typename P::Sample) == 1)
        for (int c = 0; c < 3; ++c) t.byteScale[c] = FindByteScale(t.composed[c], t.whole[c], t.frac[c]);
}

bool AnyMosaicStage(const BayerBands& f) {
    return f.black || f.wb || f.linear;
}

// Work rows of a band on its own thread: the prepared mosaic rows of a strip and, for an output whose rows
// lie further apart than the band steps' rows, the finished rows of a chunk. Kept between frames; grown when
// a frame needs more.
template <typename T>
struct RoadRows {
    std::vector<T> mosaic, out;
    std::vector<uint16_t> planes; // the demosaic's input rows as MosaicPlanes
};
template <typename T>
RoadRows<T>& ThreadRoadRows() {
    static thread_local RoadRows<T> rows;
    return rows;
}

// Mosaic rows [first, first + rows) as band `band`, fused: per strip the mosaic stages into rows of
// their own (the frame's mosaic is only read), then per chunk of output rows the demosaic and the band
// steps on them while they are in the cache. Rows the demosaic leaves unwritten (a fourth sample, frames
// below 4 x 4, a table without three colours) keep the output's own values, so the image is that of the
// whole-frame road.
template <typename P>
void BayerBandRows(BayerBands& f, P& pl, unsigned band, int first, int rows) {
    using T = typename P::Sample;
    const unsigned spp = pl.BytesPerPixel ? pl.BytesPerPixel : 3;
    auto aborted = [&] { return f.abortable && Aborted(pl); };
    BandHist* hist = nullptr;
    if (f.histogram) {
        hist = band >= pl.Bands.activeWorkers() ? &pl.histCaller : &pl.histWorkers[band];
        BandHistogramClear(f.mono, *hist);
    }
    if (rows <= 0) return;
    const int width = f.width, height = f.height;
    const size_t w = size_t(width);
    const size_t rowBytes = w * spp * sizeof(T);
    const size_t stride = BandStride<T>(width, spp); // in samples, as f.stride in bytes
    const int chunkRows = int(std::max<size_t>(1, kChunkBytes / (stride * sizeof(T))));
    // Where the output's rows lie as the band steps take them (no row gap of their own), the demosaic
    // writes straight into the output and the band steps work there, while the chunk is still in the
    // cache. A buffer would only add a copy to the output, whose time goes mostly on waiting for memory,
    // while the demosaic's own stores drain behind its arithmetic (even a copy through streaming stores
    // took longer). Otherwise the rows go through a buffer of the band steps' own row length.
    const bool direct = f.stride == stride * sizeof(T);
    const bool prepare = AnyMosaicStage(f);
    RoadRows<T>& work = ThreadRoadRows<T>();
    try {
        if (prepare && work.mosaic.size() < size_t(kStripRows + 2) * w)
            work.mosaic.resize((kStripRows + 2) * w);
        if (!direct && work.out.size() < size_t(chunkRows) * stride)
            work.out.resize(size_t(chunkRows) * stride);
    } catch (const std::bad_alloc&) {
        return;
    }
    MosaicTables<T> tables{};
    if (prepare) TablesOf(f, pl, tables, size_t(rows) * w);
    const T* mosaic = static_cast<const T*>(f.mosaic);
    const bool upsideDown = pl.UpsizeDown != 0;
    const bool seed = !direct && !DemosaicRowsWriteEverySample(f.order, pl.ChannelTable, width, height, spp);
    const bool vignette = !f.frameRoi && pl.Param.vignetEnable && pl.VignetMap && pl.VignetGain;
    const bool level = LevelStepWanted(pl, f.mono);
    const auto* curve = ToneStepAllowed(pl) ? ToneCurveTable(pl) : nullptr;
    // Three-sample rows whose colour adjustment is the matrix alone, with the AVX2 demosaic (and the
    // AVX2 band kernel) or the SSSE3 one (and the plain formula): the demosaic applies the matrix while
    // the pixels are still in its registers.
    int32_t matrix[9];
    int32_t matrixMax = 255;
    const int demosaicLevel = DemosaicSimdLevel();
    bool fusedMatrix = spp == 3 && !vignette && (demosaicLevel == 1 || demosaicLevel == 2);
    if constexpr (sizeof(T) == 1)
        fusedMatrix = fusedMatrix && (demosaicLevel == 2 ? ColorAdjustIsMatrix8Avx2(pl, f.mono, matrix)
                                                         : ColorAdjustIsMatrixFormula8(pl, f.mono, matrix));
    else
        fusedMatrix =
            fusedMatrix && (demosaicLevel == 2 ? ColorAdjustIsMatrix16Avx2(pl, f.mono, matrix, matrixMax)
                                               : ColorAdjustIsMatrixFormula16(pl, f.mono, matrix, matrixMax));
    // The SSSE3 8-bit rows with the matrix read their input rows split by column parity: each strip's
    // rows are split once, as they are prepared.
    bool planes = false;
    if constexpr (sizeof(T) == 1) planes = fusedMatrix && DemosaicTakesPlanes8();
    MosaicPlanes split;
    split.oddOffset = ((w + 1) / 2 + 7) / 8 * 8; // the even columns' words, in whole 16-byte blocks
    split.rowWords = 2 * split.oddOffset;
    if (planes) {
        try {
            if (work.planes.size() < size_t(kStripRows + 2) * split.rowWords)
                work.planes.resize(size_t(kStripRows + 2) * split.rowWords);
        } catch (const std::bad_alloc&) {
            planes = false;
        }
        split.data = work.planes.data();
    }
    const int end = first + rows;
    // Prepared (and split) mosaic rows [have0, have1) at the top of work.mosaic (and work.planes); below14:
    // each of their samples is known to lie below 2^14 (what the 16-bit demosaic rows' exact word sums
    // need).
    int have0 = 0, have1 = 0;
    bool below14 = false;
    for (int s0 = first; s0 < end; s0 += kStripRows) {
        const int s1 = std::min(s0 + kStripRows, end);
        const T* in = mosaic;
        int in0 = 0, inRows = height;
        if (prepare || planes) {
            if (aborted()) break;
            // The demosaic of rows s0 .. s1 - 1 reads rows s0 - 1 .. s1; the previous strip's last two
            // are moved up rather than prepared (and split) again.
            const int a = std::max(s0 - 1, 0), b = std::min(s1 + 1, height);
            const bool kept = a >= have0 && a < have1;
            const int from = kept ? have1 : a;
            if (prepare) {
                bool within = !kept || below14; // every sample of the rows kept at most tables.maxV
                if (kept)
                    std::memmove(work.mosaic.data(), work.mosaic.data() + size_t(a - have0) * w,
                                 size_t(have1 - a) * w * sizeof(T));
                for (int y = from; y < b; ++y)
                    within &= PrepareRow<T>(f, tables, mosaic + size_t(y) * w,
                                            work.mosaic.data() + size_t(y - a) * w, y);
                below14 = within && tables.maxV < (1u << 14);
                in = work.mosaic.data();
                in0 = a;
                inRows = b - a;
            }
            if constexpr (sizeof(T) == 1) {
                if (planes) {
                    if (kept)
                        std::memmove(work.planes.data(),
                                     work.planes.data() + size_t(a - have0) * split.rowWords,
                                     size_t(have1 - a) * split.rowWords * sizeof(uint16_t));
                    for (int y = from; y < b; ++y) {
                        uint16_t* even = work.planes.data() + size_t(y - a) * split.rowWords;
                        SplitMosaicRow8(in + size_t(y - in0) * w, w, even, even + split.oddOffset);
                    }
                    split.row0 = a;
                }
            }
            have0 = a;
            have1 = b;
        }
        for (int c0 = s0; c0 < s1; c0 += chunkRows) {
            if (aborted()) break;
            const int c1 = std::min(c0 + chunkRows, s1), n = c1 - c0;
            // Row j of buf is output row outFirst + j: the same rows top-down, mirrored bottom-up.
            const int outFirst = upsideDown ? c0 : height - c1;
            T* out = reinterpret_cast<T*>(f.output + size_t(outFirst) * f.stride);
            T* buf = direct ? out : work.out.data();
            for (int j = 0; j < n; ++j) {
                T* row = buf + size_t(j) * stride;
                if (seed) std::memcpy(row, out + size_t(j) * (f.stride / sizeof(T)), rowBytes);
                const int y = upsideDown ? c0 + j : c1 - 1 - j;
                if constexpr (sizeof(T) == 1) {
                    if (fusedMatrix)
                        DemosaicRowTo8Matrix(f.order, pl.ChannelTable, in, in0, inRows, row, width, height,
                                             pl.Bits, y, matrix, pl.ColorBGR != 0, planes ? &split : nullptr);
                    else
                        DemosaicRowTo8(f.order, pl.ChannelTable, in, in0, inRows, row, width, height, pl.Bits,
                                       spp, y);
                } else if (fusedMatrix) {
                    DemosaicRowTo16Matrix(f.order, pl.ChannelTable, in, in0, inRows, row, width, height,
                                          pl.Bits, y, matrix, matrixMax, pl.ColorBGR != 0, below14);
                } else {
                    DemosaicRowTo16(f.order, pl.ChannelTable, in, in0, inRows, row, width, height, pl.Bits,
                                    spp, y);
                }
            }
            if (vignette) VignetteBand(pl, buf, width, n, outFirst);
            if (!fusedMatrix) ColorAdjustBand(pl, f.mono, buf, width, n);
            if (hist) BandHistogramAdd(pl, f.mono, buf, width, n, *hist);
            if (level) LevelStep(pl, f.mono, buf, width, n);
            if (curve) ToneStep(curve, spp, buf, width, n);
            if (direct) continue;
            // The finished rows into an output with a row gap of its own.
            for (int j = 0; j < n; ++j)
                std::memcpy(reinterpret_cast<uint8_t*>(out) + size_t(j) * f.stride, buf + size_t(j) * stride,
                            rowBytes);
        }
    }
}

void BayerJob(void* ctx, unsigned band, int firstRow, int rows) {
    BayerBands& f = *static_cast<BayerBands*>(ctx);
    if (f.wide)
        BayerBandRows(f, *static_cast<PipeLine16*>(f.pl), band, firstRow, rows);
    else
        BayerBandRows(f, *static_cast<PipeLine8*>(f.pl), band, firstRow, rows);
}

} // namespace

void PL_RunBands(PipeLineBase* pl, BandFrame& frame, int rows) {
    if (!pl) return;
    frame.pl = pl;
    frame.mono = pl->Param.monochrome != 0;
    pl->Bands.Run(rows, &BandJob, &frame);
}

bool BayerBandsServe(PipeLineBase& pl, BayerOrderId order, unsigned algorithm) {
    if (!IsMosaic(order) || (pl.BytesPerPixel != 3 && pl.BytesPerPixel != 4)) return false;
    if (!DemosaicRunsBilinear(algorithm)) return false;
    return !GetDemosaicCallback(pl).callback && !GetProcessCallback(pl).callback;
}

void PL_RunBayerBands(PipeLineBase* pl, BayerBands& frame) {
    if (!pl || !frame.mosaic || !frame.output || frame.width <= 0 || frame.height <= 0) return;
    frame.pl = pl;
    pl->Bands.Run(frame.height, &BayerJob, &frame);
}

void RunBayerBandsHere(BayerBands& frame) {
    if (!frame.pl || !frame.mosaic || !frame.output || frame.width <= 0 || frame.height <= 0) return;
    // Counted as the dispatcher's band: the band index lies past every worker.
    BayerJob(&frame, kMaxBandWorkers, 0, frame.height);
}

} // namespace zecam
