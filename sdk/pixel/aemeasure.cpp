/*
 * Measures the brightness of a frame window, as a plain mean or as the mean of its brightest
 * pixels, and returns it on a scale of 0 to 255, or -1 when there is nothing to measure. The
 * window functions follow one path: clip the window, walk its rows through the bottom-up storage,
 * divide by the pixels counted, reduce deep samples to 8 bits and cap at 255. Frames are taken as
 * packed, with no padding between rows. The ISP variant starts from finished sums and needs no
 * window.
 */
#include "pixel/aemeasure.h"

#include "api/core/log.h"

#include <algorithm>
#include <cstring>

namespace zecam {
namespace {

// The window clipped to the frame; false (logged under tag) when nothing of it is left.
bool Clip(const char* tag, int width, int height, const RECT& window, RECT& out) {
    out.left = std::max(window.left, 0);
    out.top = std::max(window.top, 0);
    out.right = std::min(window.right, width);
    out.bottom = std::min(window.bottom, height);
    // Callers divide by the pixel count of out, so an empty window has to fail here.
    if (width > 0 && height > 0 && out.right > out.left && out.bottom > out.top) return true;
    ZLOG_D("%s: bad, w = %d, h = %d, rc = [%d, %d, %d, %d]", tag, width, height, window.left, window.top,
           window.right, window.bottom);
    return false;
}

// The width is widened first, so the product is formed in 64 bits. After a successful Clip the
// result is at least 1.
int64_t Pixels(const RECT& r) {
    return int64_t(r.right - r.left) * (r.bottom - r.top);
}

// Calls f(row pointer) for each window row; rows are stored bottom-up.
template <typename T, typename F>
void ForRows(const T* data, int width, int height, const RECT& r, F&& f) {
    // With height 4, window row 0 is stored row 3. f receives the start of the frame row, so it
    // indexes by frame x, not by window x.
    for (int y = r.top; y < r.bottom; ++y) f(data + size_t(height - 1 - y) * size_t(width));
}

// Twelve bits give 4, which brings 4095 to 255; depths up to 8 or above 16 give 0.
unsigned Shift(unsigned bits) {
    return bits > 8 && bits <= 16 ? bits - 8 : 0;
}

// Averages the brightest percent of the window by counting samples into hist and walking it from
// the top bin down. With 10 pixels and 25 percent, n is 2; one pixel at 200 and three at 100 give
// 200 + 100 over 2, so 150. hist belongs to the caller, needs bins entries and is cleared here.
template <typename T>
int PeakAverage(const char* tag, const T* data, int width, int height, const RECT& window, unsigned percent,
                size_t bins, uint32_t* hist, unsigned shift) {
    RECT r;
    if (!Clip(tag, width, height, window, r)) return -1;
    std::memset(hist, 0, bins * sizeof(uint32_t));
    // Samples above the last bin are counted in it; without this cap they would index past hist.
    const T top = static_cast<T>(bins - 1);
    ForRows(data, width, height, r, [&](const T* row) {
        for (int x = r.left; x < r.right; ++x) ++hist[std::min(row[x], top)];
    });
    uint64_t n = uint64_t(Pixels(r)) * percent / 100;
    // At least one pixel counts, which also covers percent = 0 and keeps the division by n valid.
    if (uint64_t(Pixels(r)) * percent < 100) n = 1;
    uint64_t count = 0, sum = 0;
    for (size_t v = bins; v-- > 0 && count < n;) {
        const uint64_t c = hist[v];
        if (count + c < n) {
            sum += v * c;
            count += c;
        } else {
            sum += v * (n - count);
            count = n;
        }
    }
    const int bri = static_cast<int>((sum / n) >> shift);
    ZLOG_D("%s: %u", tag, unsigned(bri));
    return bri;
}

} // namespace

int AvgIntensityByte(const uint8_t* data, int width, int height, const RECT& window) {
    RECT r;
    if (!Clip("AvgIntensityByte", width, height, window, r)) return -1;
    uint64_t sum = 0;
    ForRows(data, width, height, r, [&](const uint8_t* row) {
        for (int x = r.left; x < r.right; ++x) sum += row[x];
    });
    const int bri = static_cast<int>(std::min<uint64_t>(sum / uint64_t(Pixels(r)), 255));
    ZLOG_D("%s: %u", "AvgIntensityByte", unsigned(bri));
    return bri;
}

int AvgIntensityUshort(const uint16_t* data, int width, int height, const RECT& window, unsigned bits) {
    RECT r;
    if (!Clip("AvgIntensityUshort", width, height, window, r)) return -1;
    uint64_t sum = 0;
    ForRows(data, width, height, r, [&](const uint16_t* row) {
        for (int x = r.left; x < r.right; ++x) sum += row[x];
    });
    // Dividing at full depth before shifting keeps the low bits of each sample in the mean.
    const uint64_t mean = (sum / uint64_t(Pixels(r))) >> Shift(bits);
    ZLOG_D("%s: %lld", "AvgIntensityUshort", static_cast<long long>(mean));
    return static_cast<int>(std::min<uint64_t>(mean, 255));
}

// hist must hold 256 counters. The cap at 255 lets the failure value -1 through unchanged.
int PeakAverageIntensityByte(const uint8_t* data, int width, int height, const RECT& window, unsigned percent,
                             uint32_t* hist) {
    return std::min(
        PeakAverage("PeakAverageIntensityByte", data, width, height, window, percent, 256, hist, 0), 255);
}

int PeakAverageIntensityUshort(const uint16_t* data, int width, int height, const RECT& window,
                               unsigned percent, unsigned bits, uint32_t* hist) {
    // A depth outside 1 to 16 is handled as 16. hist must hold 2^b counters, for example 4096 for
    // 12 bits.
    const unsigned b = bits >= 1 && bits <= 16 ? bits : 16;
    return std::min(PeakAverage("PeakAverageIntensityUshort", data, width, height, window, percent,
                                size_t(1) << b, hist, Shift(b)),
                    255);
}

int AvgIntensityYuv(const uint8_t* data, int width, int height, const RECT& window, bool uyvy,
                    const int32_t luma[256]) {
    RECT r;
    if (!Clip("AvgIntensityYuv", width, height, window, r)) return -1;
    int64_t sum = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = data + size_t(height - 1 - y) * size_t(width) * 2;
        // Two pixels share four bytes. For x = 2 the luma byte is 5 in UYVY (2 * 2 + 1) and 6 in
        // VUYY (4 * 1 + 2 + 0).
        for (int x = r.left; x < r.right; ++x) {
            // UYVY: U Y0 V Y1; VUYY: V U Y0 Y1.
            const uint8_t v = uyvy ? row[2 * x + 1] : row[4 * (x / 2) + 2 + (x & 1)];
            sum += luma[v];
        }
    }
    // Table entries are signed, so the sum may be negative; such a mean is reported as 0.
    const int64_t mean = std::max<int64_t>(sum / Pixels(r), 0);
    ZLOG_D("%s: %llu", "AvgIntensityYuv", static_cast<unsigned long long>(mean));
    return static_cast<int>(std::min<int64_t>(mean, 255));
}

int AvgIntensityGmcy8(const uint8_t* data, int width, int height, const RECT& window) {
    RECT r;
    if (!Clip("AvgIntensityGmcy", width, height, window, r)) return -1;
    uint64_t sum = 0;
    ForRows(data, width, height, r, [&](const uint8_t* row) {
        for (int x = r.left; x < r.right; ++x) sum += row[x];
    });
    // Scaling by 3/2 before dividing loses less to truncation: a sum of 7 over 2 pixels gives 5,
    // while dividing first would give 4. A mean of 171 already reaches the cap.
    const uint64_t mean = sum * 3 / 2 / uint64_t(Pixels(r));
    ZLOG_D("%s: %u", "AvgIntensityGmcy", unsigned(std::min<uint64_t>(mean, 0xFFFFFFFFu)));
    return static_cast<int>(std::min<uint64_t>(mean, 255));
}

int AvgIntensityGmcy16(const uint16_t* data, int width, int height, const RECT& window, unsigned bits) {
    RECT r;
    if (!Clip("AvgIntensityGmcy", width, height, window, r)) return -1;
    uint64_t sum = 0;
    const unsigned shift = Shift(bits);
    ForRows(data, width, height, r, [&](const uint16_t* row) {
        // Each sample is reduced before summing, so at 12 bits a sample of 15 adds nothing,
        // whereas AvgIntensityUshort would still count it towards the mean.
        for (int x = r.left; x < r.right; ++x) sum += row[x] >> shift;
    });
    const uint64_t mean = sum * 3 / 2 / uint64_t(Pixels(r));
    ZLOG_D("%s: %u", "AvgIntensityGmcy", unsigned(std::min<uint64_t>(mean, 0xFFFFFFFFu)));
    return static_cast<int>(std::min<uint64_t>(mean, 255));
}

// Weights the three channel sums with the BT.601 luma factors, which add up to 1, so equal
// channels keep their level. At 12 bits, channel means of 1608 give 1608 / 16, truncated to 100.
int AverageIntensityIsp(const int64_t sums[3], int64_t pixels, unsigned bits) {
    if (pixels <= 0) return -1;
    const double weighted = 0.299 * double(sums[0]) + 0.587 * double(sums[1]) + 0.114 * double(sums[2]);
    const int64_t bri = static_cast<int64_t>(weighted / double(pixels)) / (int64_t(1) << Shift(bits));
    ZLOG_D("%s: %lld, rgb = %lld, %lld, %lld", "GetAverageIntensityIsp", static_cast<long long>(bri),
           static_cast<long long>(sums[0]), static_cast<long long>(sums[1]), static_cast<long long>(sums[2]));
    return static_cast<int>(std::clamp<int64_t>(bri, 0, 255));
}

} // namespace zecam
