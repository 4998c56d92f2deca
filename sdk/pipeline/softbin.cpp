#include "pipeline/softbin.h"

#include "models/table/model.h"
#include "pipeline/frontbuffer.h"
#include "pipeline/plbase.h"
#include "pixel/pixelformat.h"

#include <algorithm>

namespace zecam {
namespace {

enum class Layout { Mono, Bayer, Rgb };

// One specialised loop per sample type, factor, method and layout. Outputs are written in raster order;
// every input a later output reads lies at or after the position being written, so a single forward pass
// over the outputs works in place.
template <typename T, unsigned N, uint8_t Method, Layout L>
void BinLoop(T* d, uint32_t width, uint32_t outW, uint32_t outH, uint32_t maxValue) {
    constexpr unsigned C = L == Layout::Rgb ? 3 : 1;
    constexpr uint32_t kArea = N * N;
    const size_t rowSamples = size_t(width) * C;
    T* out = d;
    for (uint32_t y = 0; y < outH; ++y) {
        const T* rows[N];
        for (unsigned a = 0; a < N; ++a) {
            const size_t r = L == Layout::Bayer ? 2 * N * (y / 2) + (y & 1) + 2 * a : size_t(N) * y + a;
            rows[a] = d + r * rowSamples;
        }
        for (uint32_t x = 0; x < outW; ++x) {
            const size_t c0 = L == Layout::Bayer ? 2 * N * (x / 2) + (x & 1) : size_t(N) * x;
            constexpr unsigned step = L == Layout::Bayer ? 2 : 1;
            for (unsigned ch = 0; ch < C; ++ch) {
                uint32_t s = 0;
                for (unsigned a = 0; a < N; ++a) {
                    const T* p = rows[a] + c0 * C + ch;
                    for (unsigned b = 0; b < N; ++b) s += p[b * step * C];
                }
                T v;
                if constexpr (Method == kBinSaturatingSum)
                    v = static_cast<T>(std::min(s, maxValue));
                else if constexpr (Method == kBinPlainSum)
                    v = static_cast<T>(s);
                else
                    v = static_cast<T>(s / kArea);
                *out++ = v;
            }
        }
    }
}

template <typename T, unsigned N, Layout L>
void ByMethod(T* d, uint32_t width, uint32_t outW, uint32_t outH, uint8_t method, uint32_t maxValue) {
    if (method == kBinSaturatingSum)
        BinLoop<T, N, kBinSaturatingSum, L>(d, width, outW, outH, maxValue);
    else if (method == kBinPlainSum)
        BinLoop<T, N, kBinPlainSum, L>(d, width, outW, outH, maxValue);
    else
        BinLoop<T, N, kBinAverage, L>(d, width, outW, outH, maxValue);
}

template <typename T, Layout L>
void ByFactor(T* d, uint32_t width, uint32_t outW, uint32_t outH, unsigned n, uint8_t method,
              uint32_t maxValue) {
    switch (n) {
    case 2:
        ByMethod<T, 2, L>(d, width, outW, outH, method, maxValue);
        break;
    case 3:
        ByMethod<T, 3, L>(d, width, outW, outH, method, maxValue);
        break;
    case 4:
        ByMethod<T, 4, L>(d, width, outW, outH, method, maxValue);
        break;
    case 5:
        ByMethod<T, 5, L>(d, width, outW, outH, method, maxValue);
        break;
    case 6:
        ByMethod<T, 6, L>(d, width, outW, outH, method, maxValue);
        break;
    case 7:
        ByMethod<T, 7, L>(d, width, outW, outH, method, maxValue);
        break;
    case 8:
        ByMethod<T, 8, L>(d, width, outW, outH, method, maxValue);
        break;
    default:
        break;
    }
}

// Significant bits of one sample of a binnable format; 0 for the formats that are never binned.
unsigned BinSampleBits(uint8_t format) {
    switch (format) {
    case kPixRaw8:
    case kPixRgb888:
        return 8;
    case kPixRaw10:
    case kPixRaw10Pack:
        return 10;
    case kPixRaw11:
        return 11;
    case kPixRaw12:
    case kPixRaw12Pack:
        return 12;
    case kPixRaw14:
    case kPixRaw14Pack:
        return 14;
    case kPixRaw16:
    case kPixHdr8HL:
    case kPixHdr10HL:
    case kPixHdr11HL:
    case kPixHdr12HL:
    case kPixHdr14HL:
        return 16;
    default:
        return 0; // YUV, GMCY and unknown codes
    }
}

} // namespace

void SubtractZeroOffset(uint16_t* data, uint32_t width, uint32_t height, uint16_t offset) {
    // The offset is clamped at 0: a sample darker than the offset is black, not wrapped to near-white.
    // Rows are exactly width samples long (the frame is packed), also for odd widths.
    const size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; ++i) data[i] = data[i] > offset ? static_cast<uint16_t>(data[i] - offset) : 0;
}

void DigitalBinFrame(void* data, uint32_t width, uint32_t height, uint8_t factor, uint8_t method,
                     uint8_t pixelFormat, bool colour) {
    const unsigned bits = BinSampleBits(pixelFormat);
    if (bits == 0 || factor < 2 || factor > 8 || !data) return;
    const uint32_t outW = BinnedSize(width, factor);
    const uint32_t outH = BinnedSize(height, factor);
    if (outW == 0 || outH == 0) return;
    const uint32_t maxValue = (bits >= 16) ? 0xFFFFu : (1u << bits) - 1;
    if (pixelFormat == kPixRgb888) {
        ByFactor<uint8_t, Layout::Rgb>(static_cast<uint8_t*>(data), width, outW, outH, factor, method,
                                       maxValue);
    } else if (pixelFormat == kPixRaw8) {
        auto* d = static_cast<uint8_t*>(data);
        if (colour)
            ByFactor<uint8_t, Layout::Bayer>(d, width, outW, outH, factor, method, maxValue);
        else
            ByFactor<uint8_t, Layout::Mono>(d, width, outW, outH, factor, method, maxValue);
    } else {
        auto* d = static_cast<uint16_t*>(data);
        if (colour)
            ByFactor<uint16_t, Layout::Bayer>(d, width, outW, outH, factor, method, maxValue);
        else
            ByFactor<uint16_t, Layout::Mono>(d, width, outW, outH, factor, method, maxValue);
    }
}

void OffsetAndBin(PlBase& base, FrontBuffer& frame, uint32_t width, uint32_t height) {
    const uint8_t off = base.model ? base.model->zerooffset : 0;
    const uint8_t fmt = frame.pixelFormat;
    // The frame must hold width x height samples where it lies; a size that does not fit its buffer
    // (a geometry changed under the frame) is left alone instead of being walked past its end.
    const size_t sampleBytes = fmt == kPixRgb888 ? 3 : (fmt == kPixRaw8 || !IsSample16Format(fmt)) ? 1 : 2;
    if (size_t(width) * height * sampleBytes > RoomAtData(frame)) return;
    if (off != 0 && base.softZeroOffset && fmt < 32 && ((kZeroOffsetFormatMask >> fmt) & 1u))
        SubtractZeroOffset(reinterpret_cast<uint16_t*>(frame.data), width, height, off);
    if (frame.binFactor > 1) {
        const bool colour = !base.model || (base.model->flag & ZECAM_MODEL_MONO) == 0;
        DigitalBinFrame(frame.data, width, height, frame.binFactor, frame.binMethod, fmt, colour);
    }
}

} // namespace zecam
