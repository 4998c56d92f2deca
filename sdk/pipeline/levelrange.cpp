/*
 * Moves level and histogram figures between the camera's trailer, the pipeline's published state
 * and the caller. The trailer lies directly behind the pixels, so its position comes from the
 * pixel count, and both its length and a valid bit are checked before its figures are used.
 * Histograms come from the trailer or from counting the image, and either way end in the same
 * callback.
 */
#include "pipeline/levelrange.h"

#include "api/core/cfgkeys.h"
#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"
#include "pixel/bandkernels.h"
#include "settings/implcfg.h"

#include <cstring>
#include <mutex>

namespace zecam {

namespace {

// memcpy because the address depends on the pixel count and need not be 8-byte aligned.
uint64_t Read64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}

bool HardwareLevel(const PipeLineBase& pl) {
    return pl.ModelDesc && (pl.ModelDesc->flag & kModelHwLevelRange);
}

} // namespace

void TrailerLevelRange(PlBase& base, PipeLine8& pl, const uint8_t* input, size_t pixels) {
    if (!input || !HardwareLevel(pl)) return;
    // The statistics are read only when the camera really appended them.
    if (pl.InputTrailerBytes < kTrailerLevelValid + 1) return;
    const uint8_t* t = input + pixels;
    if (!(t[kTrailerLevelValid] & 1)) return;
    const uint8_t lo = t[kTrailerLevelLow], hi = t[kTrailerLevelHigh];
    for (int i = 0; i < 4; ++i) {
        // An empty or inverted range is opened: 10 and 200 are kept, 200 and 200 become 0 and 255.
        pl.Param.levelLow[i] = lo < hi ? lo : 0;
        pl.Param.levelHigh[i] = lo < hi ? hi : 255;
    }
    if (base.sinkEvent) base.sinkEvent(EvtLevelRange, 0, nullptr);
    if (base.levelRangeMode != 1) return;
    // SetLevelRangeV2 zeroes the count for mode 1, so the save falls on the second valid trailer
    // after that and later ones pass by.
    if (++base.levelRangeAutoCount != 2) return;
    ZLOG_D("%s: low = (%hu, %hu, %hu, %hu), high = (%hu, %hu, %hu, %hu)", "SaveLevelRange", lo, lo, lo, lo,
           hi, hi, hi, hi);
    if (pl.SaveKey) {
        // Saved as mode 0, fixed levels. The multiplication copies the byte into all four
        // channels, 0x10 giving 0x10101010, the layout PackLevels writes.
        pl.SaveKey(kKeyLevelRange, 0);
        pl.SaveKey(kKeyLevelRangeLow, int32_t(uint32_t(lo) * 0x01010101u));
        pl.SaveKey(kKeyLevelRangeHigh, int32_t(uint32_t(hi) * 0x01010101u));
    }
}

bool TakeHistogramRequest(PipeLineBase& pl) {
    const uint32_t req = pl.histogramRequest.load(std::memory_order_acquire);
    if (req == 0) return false;
    // Only bit 0 is used up; a request with other bits set stays due on later frames. The atomic
    // AND keeps bits another thread sets meanwhile.
    pl.histogramRequest.fetch_and(~1u, std::memory_order_acq_rel);
    return true;
}

void DeliverHistogram(PipeLineBase& pl) {
    if (!pl.histogramCallback) return;
    pl.histogramCallback(pl.histPublished[0], pl.histPublished[1], pl.histPublished[2], pl.histPublished[3],
                         pl.histogramContext);
}

void MonoHistogram(PipeLine8& pl, const uint8_t* input, const uint8_t* image, int w, int h, uint8_t bin) {
    const size_t t = size_t(w) * size_t(h);
    // w * h locates the trailer only while the frame has its sent size, hence bin 1.
    if (bin == 1 && HardwareLevel(pl) && input && pl.InputTrailerBytes >= kTrailerHistogramValid + 1 &&
        (input[t + kTrailerHistogramValid] & 1)) {
        std::lock_guard<std::recursive_mutex> lock(pl.locks[kLockHistogram]);
        for (int k = 0; k < 256; ++k) {
            const float v = float(Read64(input + t + kTrailerHistogram + 8 * size_t(k)));
            for (auto& a : pl.histPublished) a[k] = v;
        }
    } else {
        BandHistogram8Bgr(&pl, true, image, w, h, true, pl.histCaller);
    }
    DeliverHistogram(pl);
}

void ImageHistogram(PipeLine8& pl, const uint8_t* image, int w, int h, bool mono) {
    if (pl.ColorBGR)
        BandHistogram8Bgr(&pl, mono, image, w, h, true, pl.histCaller);
    else
        BandHistogram8Rgb(&pl, mono, image, w, h, true, pl.histCaller);
    DeliverHistogram(pl);
}

} // namespace zecam
