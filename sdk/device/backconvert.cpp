#include "device/backconvert.h"

#include "api/core/log.h"
#include "pixel/pixelformat.h"

#include <cstring>

namespace zecam {

uint8_t OutputModeFallback(uint8_t mode, uint8_t pixelFormat) {
    if (IsSample16Format(pixelFormat)) return mode;
    switch (mode) {
    case kRgb48:
        return kRgb24;
    case kGray16:
        return kGray8;
    case kRgb64:
        return kRgb32;
    default:
        return mode;
    }
}

unsigned OutputModeBits(uint8_t mode) {
    static constexpr unsigned kBits[kRgbFormatCount] = {24, 48, 32, 8, 16, 64};
    return mode < kRgbFormatCount ? kBits[mode] : 0;
}

unsigned SampleBytes(uint8_t pixelFormat) {
    if (IsSample16Format(pixelFormat)) return 2;
    const PixelFormatInfo* info = GetPixelFormatInfo(pixelFormat);
    return info ? (info->bitsPerPixel + 7u) / 8u : 1u;
}

namespace {

constexpr uint32_t FourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

} // namespace

uint32_t RawFourCC(bool mono, uint8_t pixelFormat, BayerOrderId order, bool cropped, uint32_t x0,
                   uint32_t y0) {
    if (mono) return kFourCCYYYY;
    switch (pixelFormat) {
    case kPixYuv411:
        return FourCC("Y411");
    case kPixVuyy:
        return FourCC("VUYY");
    case kPixYuv444:
        return FourCC("Y444");
    case kPixRgb888:
        return FourCC("RGB8");
    case kPixGmcy8:
    case kPixGmcy12:
        return FourCC("RGGB");
    case kPixUyvy:
        return FourCC("UYVY");
    default:
        break;
    }
    const bool oddX = cropped && (x0 & 1), oddY = cropped && (y0 & 1);
    if (!oddX && !oddY) return BayerFourCC(order);
    // The header's FourCC reads its letters row by row: an odd column swaps the two samples of each row
    // (GBRG <-> BGGR, RGGB <-> GRBG), an odd row the two rows (GBRG <-> RGGB, BGGR <-> GRBG), which is
    // the pipeline's shift (letters column by column) with row and column exchanged. An unknown order
    // counts as GRBG.
    const BayerOrderId known = IsMosaic(order) ? order : BayerOrderId::GRBG;
    return BayerFourCC(BayerOrderSeenFrom(known, oddX ? 1 : 0, oddY ? 1 : 0));
}

bool CropInPlace(uint8_t* data, size_t room, const uint32_t window[4], const uint32_t roi[4],
                 unsigned sampleBytes, uint32_t trailerBytes) {
    if (!data || window[2] < window[0] || window[3] < window[1]) return false;
    if (roi[0] < window[0] || roi[1] < window[1] || roi[2] > window[2] || roi[3] > window[3] ||
        roi[2] < roi[0] || roi[3] < roi[1])
        return false;
    const size_t stride = size_t(window[2] - window[0]) * sampleBytes;
    const size_t frameBytes = stride * (window[3] - window[1]);
    if (frameBytes > room || trailerBytes > room - frameBytes) return false;
    const size_t rowBytes = size_t(roi[2] - roi[0]) * sampleBytes;
    uint8_t* to = data;
    for (uint32_t y = roi[1]; y < roi[3]; ++y, to += rowBytes)
        std::memmove(to, data + size_t(y - window[1]) * stride + size_t(roi[0] - window[0]) * sampleBytes,
                     rowBytes);
    if (trailerBytes) std::memmove(to, data + frameBytes, trailerBytes);
    return true;
}

HRESULT CheckOutputBits(uint8_t mode, int* bits) {
    switch (*bits) {
    case 0:
        if (mode >= kRgbFormatCount) {
            ZLOG_E("%s: invalidarg, e = %u", "CheckBits", static_cast<unsigned>(mode));
            return ZECAM_E_INVALIDARG;
        }
        *bits = static_cast<int>(OutputModeBits(mode));
        return ZECAM_S_OK;
    case 16:
    case 48:
    case 64:
        return ZECAM_S_OK;
    case 8:
    case 24:
    case 32:
        if (mode == kRgb24 || mode == kRgb32 || mode == kGray8) return ZECAM_S_OK;
        ZLOG_E("%s: invalidarg, e = %u, bits = %d", "CheckBits", static_cast<unsigned>(mode), *bits);
        return ZECAM_E_INVALIDARG;
    default:
        ZLOG_E("%s: invalidarg, bits = %d", "CheckBits", *bits);
        return ZECAM_E_INVALIDARG;
    }
}

namespace {

// One row: W channels of each source pixel of SN samples of type S into a destination pixel of DN
// samples of type D; a one-sample source repeats its sample. ZeroFourth writes 0 as the fourth sample.
template <typename S, unsigned SN, typename D, unsigned DN, unsigned W, bool ZeroFourth = false>
void ConvertRow(const uint8_t* src, uint8_t* dst, uint32_t w) {
    const S* s = reinterpret_cast<const S*>(src);
    D* d = reinterpret_cast<D*>(dst);
    for (uint32_t x = 0; x < w; ++x, s += SN, d += DN) {
        for (unsigned c = 0; c < W; ++c) d[c] = static_cast<D>(s[SN == 1 ? 0 : c]);
        if (ZeroFourth) d[3] = 0;
    }
}

using RowFn = void (*)(const uint8_t*, uint8_t*, uint32_t);

// The conversion of a source mode (columns rgb24, rgb48, rgb32, gray8, gray16, rgb64) into a bit count;
// null where the row is copied or the pair is refused. 16-bit samples carry 8-bit values unscaled.
RowFn RowConverter(int bits, uint8_t mode) {
    switch (bits) {
    case 8:
        if (mode == kRgb24) return ConvertRow<uint8_t, 3, uint8_t, 1, 1>;
        if (mode == kRgb32) return ConvertRow<uint8_t, 4, uint8_t, 1, 1>;
        return nullptr;
    case 16:
        switch (mode) {
        case kRgb24:
            return ConvertRow<uint8_t, 3, uint16_t, 1, 1>;
        case kRgb32:
            return ConvertRow<uint8_t, 4, uint16_t, 1, 1>;
        case kGray8:
            return ConvertRow<uint8_t, 1, uint16_t, 1, 1>;
        case kRgb48:
            return ConvertRow<uint16_t, 3, uint16_t, 1, 1>;
        case kRgb64:
            return ConvertRow<uint16_t, 4, uint16_t, 1, 1>;
        default:
            return nullptr;
        }
    case 24:
        if (mode == kRgb32) return ConvertRow<uint8_t, 4, uint8_t, 3, 3>;
        if (mode == kGray8) return ConvertRow<uint8_t, 1, uint8_t, 3, 3>;
        return nullptr;
    case 32:
        if (mode == kRgb24) return ConvertRow<uint8_t, 3, uint8_t, 4, 3, true>;
        if (mode == kGray8) return ConvertRow<uint8_t, 1, uint8_t, 4, 3>;
        return nullptr;
    case 48:
    case 64: {
        const bool four = bits == 64;
        switch (mode) {
        case kRgb24:
            return four ? ConvertRow<uint8_t, 3, uint16_t, 4, 3> : ConvertRow<uint8_t, 3, uint16_t, 3, 3>;
        case kRgb32:
            return four ? ConvertRow<uint8_t, 4, uint16_t, 4, 3> : ConvertRow<uint8_t, 4, uint16_t, 3, 3>;
        case kGray8:
            return four ? ConvertRow<uint8_t, 1, uint16_t, 4, 3> : ConvertRow<uint8_t, 1, uint16_t, 3, 3>;
        case kRgb48:
            return four ? ConvertRow<uint16_t, 3, uint16_t, 4, 3> : nullptr;
        case kGray16:
            return four ? ConvertRow<uint16_t, 1, uint16_t, 4, 3> : ConvertRow<uint16_t, 1, uint16_t, 3, 3>;
        case kRgb64:
            return four ? nullptr : ConvertRow<uint16_t, 4, uint16_t, 3, 3>;
        default:
            return nullptr;
        }
    }
    default:
        return nullptr;
    }
}

} // namespace

// In the 64-bit rows converted from another mode and in the 32-bit rows from gray8 the fourth channel
// is not written: the caller's buffer keeps what it held there.
void ConvertPulledRows(const uint8_t* src, size_t srcPitch, uint8_t srcMode, uint8_t* dst, size_t dstPitch,
                       int bits, uint32_t w, uint32_t h) {
    if (RowFn fn = RowConverter(bits, srcMode)) {
        for (uint32_t y = 0; y < h; ++y) fn(src + y * srcPitch, dst + y * dstPitch, w);
        return;
    }
    if (srcPitch == dstPitch) {
        std::memcpy(dst, src, srcPitch * h);
        return;
    }
    const size_t row = size_t(w) * static_cast<unsigned>(bits) / 8;
    for (uint32_t y = 0; y < h; ++y) std::memcpy(dst + y * dstPitch, src + y * srcPitch, row);
}

} // namespace zecam
