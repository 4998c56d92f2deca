// Device-less utilities: pixel-format names, colour-temperature conversion, clarity, de-Bayering of a
// caller's buffer, the flat-field table file and the firmware update entry.
#include "api/core/replacefile.h"
#include "api/deviceopen.h"
#include "api/exportframe.h"
#include "api/exportsupport.h"
#include "api/firmwarehost.h"
#include "pipeline/imagemeasure.h"
#include "pixel/bayerorder.h"
#include "pixel/debayer.h"
#include "pixel/demosaic.h"
#include "pixel/wbconvert.h"
#include "pixel/yuvconvert.h"

#include <zecam.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace zecam;

namespace {

struct PixelFormatRow {
    const char* name;
    unsigned bitDepth;
};

// Indexed by the pixel format number.
constexpr PixelFormatRow kPixelFormats[ZECAM_PIXELFORMAT_COUNT] = {
    {"RAW8", 8},       {"RAW10", 10},   {"RAW12", 12},     {"RAW14", 14},   {"RAW16", 16},
    {"YUV411", 8},     {"VUYY", 8},     {"YUV444", 8},     {"RGB888", 8},   {"GMCY8", 8},
    {"GMCY12", 12},    {"UYVY", 8},     {"RAW12PACK", 12}, {"RAW11", 11},   {"HDR8HL", 16},
    {"HDR10HL", 16},   {"HDR11HL", 16}, {"HDR12HL", 16},   {"HDR14HL", 16}, {"RAW10PACK", 10},
    {"RAW14PACK", 14},
};

constexpr unsigned FourCC(const char (&code)[5]) {
    return static_cast<unsigned>(static_cast<unsigned char>(code[0])) |
           static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(code[3])) << 24;
}

size_t PaddedRow(size_t bytes) {
    return (bytes + 3) & ~size_t{3};
}

// Grey input rows to 24, 32, 48 or 64-bit output rows, top row first.
void ConvertGrey(int width, int height, const void* input, void* output, unsigned bitDepth,
                 unsigned outputBits) {
    const size_t w = static_cast<size_t>(width);
    auto* out = static_cast<unsigned char*>(output);
    if (bitDepth <= 8) {
        if (outputBits != 24 && outputBits != 32) return;
        const auto* in = static_cast<const unsigned char*>(input);
        const size_t channels = outputBits / 8;
        const size_t stride = outputBits == 24 ? PaddedRow(3 * w) : 4 * w;
        for (int y = 0; y < height; ++y) {
            unsigned char* row = out + static_cast<size_t>(y) * stride;
            for (size_t x = 0; x < w; ++x) {
                const unsigned char v = in[static_cast<size_t>(y) * w + x];
                unsigned char* px = row + x * channels;
                px[0] = px[1] = px[2] = v;
                if (channels == 4) px[3] = 0;
            }
        }
        return;
    }
    // 16 bits and more: nothing is written (the conversion's answer for grey samples that deep).
    if (bitDepth >= 16) return;
    const auto* in = static_cast<const uint16_t*>(input);
    if (outputBits == 24 || outputBits == 32) {
        const unsigned shift = bitDepth - 8;
        const size_t channels = outputBits / 8;
        const size_t stride = outputBits == 24 ? PaddedRow(3 * w) : 4 * w;
        for (int y = 0; y < height; ++y) {
            unsigned char* row = out + static_cast<size_t>(y) * stride;
            for (size_t x = 0; x < w; ++x) {
                const auto v = static_cast<unsigned char>(in[static_cast<size_t>(y) * w + x] >> shift);
                unsigned char* px = row + x * channels;
                px[0] = px[1] = px[2] = v;
                if (channels == 4) px[3] = 0;
            }
        }
    } else if (outputBits == 48 || outputBits == 64) {
        const size_t channels = outputBits / 16;
        const size_t stride = outputBits == 48 ? PaddedRow(6 * w) : 8 * w;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(out + static_cast<size_t>(y) * stride);
            for (size_t x = 0; x < w; ++x) {
                const uint16_t v = in[static_cast<size_t>(y) * w + x];
                uint16_t* px = row + x * channels;
                px[0] = px[1] = px[2] = v;
                if (channels == 4) px[3] = 0;
            }
        }
    }
}

// n samples of a row shifted right into bytes (the low 8 bits kept, as a cast keeps them); with
// fourthZero every fourth byte from the first pixel on is 0 instead. Not inlined: inside DeBayer16To8's
// row loop, whose demosaic call takes every vector register, gcc put each loaded vector through the stack.
__attribute__((noinline)) void NarrowRow(const uint16_t* in, uint8_t* out, size_t n, unsigned shift,
                                         bool fourthZero) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i keep =
        fourthZero ? _mm_set_epi16(0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF) : _mm_set1_epi16(0xFF);
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_and_si128(
            _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)), count), keep);
        const __m128i b = _mm_and_si128(
            _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8)), count), keep);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
    }
#endif
    for (; k < n; ++k) out[k] = fourthZero && k % 4 == 3 ? 0 : static_cast<uint8_t>(in[k] >> shift);
}

// 16-bit Bayer samples to 24 or 32-bit BGR bytes (each sample shifted right by bits - 8, the fourth byte
// 0): a row at a time through a scratch row made for the call, shifted into the output while it is in
// cache, so that no call keeps or first touches a 16-bit image of its own.
void DeBayer16To8(BayerOrderId order, int width, int height, const uint16_t* in, uint8_t* out, uint8_t bits,
                  uint8_t samples) {
    if (width < 4 || height < 4) return;
    std::vector<uint16_t> row(DeBayerStride(width, samples));
    const size_t outStride = PaddedRow(static_cast<size_t>(width) * samples);
    const unsigned shift = bits > 8 ? bits - 8u : 0u;
    for (int y = 0; y < height; ++y) {
        DemosaicRowTo16(order, kDeBayerColorTable, in, 0, height, row.data(), width, height, bits, samples,
                        y);
        // Output rows are bottom-up.
        uint8_t* o = out + static_cast<size_t>(height - 1 - y) * outStride;
        NarrowRow(row.data(), o, static_cast<size_t>(width) * samples, shift, samples == 4);
    }
}

// DeBayerConvert: writes nothing for a combination it does not handle.
void DeBayerConvert(unsigned fourCC, int width, int height, const void* input, void* output,
                    unsigned bitDepth, unsigned outputBits) {
    if (!input || !output || width <= 0 || height <= 0) return;
    if (fourCC == FourCC("YUY2") || fourCC == FourCC("YUYV")) {
        YuvToRgbUyvy(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), width, height);
        return;
    }
    if (fourCC == FourCC("MONO") || fourCC == FourCC("YYYY")) {
        ConvertGrey(width, height, input, output, bitDepth, outputBits);
        return;
    }
    // Any other code converts as GBRG.
    BayerOrderId order = BayerOrderOfFourCC(fourCC);
    if (!IsMosaic(order)) order = BayerOrderId::GBRG;
    // Bayer orders 0..3 index the colour table the same way as the demosaic's channel tables: the
    // bilinear demosaic (border pass and interior a strip of rows at a time), rows bottom-up, blue first.
    if (bitDepth == 8 && (outputBits == 24 || outputBits == 32)) {
        const auto* in = static_cast<const uint8_t*>(input);
        auto* out = static_cast<uint8_t*>(output);
        const unsigned samples = outputBits / 8;
        DemosaicRows8(order, kDeBayerColorTable, in, out, width, height, 8, samples, false, 0, height);
    } else if (bitDepth >= 9 && bitDepth <= 16 &&
               (outputBits == 24 || outputBits == 32 || outputBits == 48 || outputBits == 64)) {
        // 48 and 64 bits keep the samples; 24 and 32 bits take them shifted into bytes.
        const auto samples = static_cast<uint8_t>(outputBits == 24 || outputBits == 48 ? 3 : 4);
        const auto bits = static_cast<uint8_t>(bitDepth);
        const auto* in = static_cast<const uint16_t*>(input);
        if (outputBits == 48 || outputBits == 64) {
            DemosaicRows16(order, kDeBayerColorTable, in, static_cast<uint16_t*>(output), width, height, bits,
                           samples, false, 0, height);
        } else {
            DeBayer16To8(order, width, height, in, static_cast<uint8_t*>(output), bits, samples);
        }
    }
}

void PutU32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

// Identifier at the start of a flat-field table file.
constexpr unsigned char kFfcFileId[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                                          0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};
constexpr size_t kFfcHeaderSize = 25;
constexpr uint32_t kFfcUnity = 4096; // gain 1.0

// Adds every frame's samples to its pixel's counter.
template <typename Sum>
std::vector<Sum> SumFrames(const void* const frames[], unsigned count, size_t pixels, bool byteSamples) {
    std::vector<Sum> sums(pixels, 0);
    for (unsigned f = 0; f < count; ++f) {
        if (byteSamples) {
            const auto* in = static_cast<const unsigned char*>(frames[f]);
            for (size_t k = 0; k < pixels; ++k) sums[k] += in[k];
        } else {
            const auto* in = static_cast<const uint16_t*>(frames[f]);
            for (size_t k = 0; k < pixels; ++k) sums[k] += in[k];
        }
    }
    return sums;
}

// The gains of the flat-field table from the per-pixel sums, written little-endian into gains; false
// (nothing meaningful written) when the monochrome total or a Bayer colour sum is 0.
template <typename Sum>
bool FfcGains(const std::vector<Sum>& sums, unsigned width, unsigned height, BayerOrderId order,
              uint32_t limit, unsigned char* gains) {
    const size_t pixels = sums.size();
    // Exact integer gains: sums of whole images can exceed 64 bits once multiplied by 4096.
    auto gainOf = [&](unsigned __int128 reference, Sum sum, unsigned __int128 pixelsOfColour) {
        const unsigned __int128 gain = reference * kFfcUnity / (std::max<Sum>(sum, 1) * pixelsOfColour);
        return gain > limit ? limit : static_cast<uint32_t>(gain);
    };
    if (!IsMosaic(order)) {
        unsigned __int128 total = 0;
        for (Sum s : sums) total += s;
        if (total == 0) return false;
        for (size_t k = 0; k < pixels; ++k) PutU32(gains + 4 * k, gainOf(total, sums[k], pixels));
        return true;
    }
    unsigned __int128 colourSum[3] = {0, 0, 0};
    uint64_t colourPixels[3] = {0, 0, 0};
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned c = 0; c < width; ++c) {
            const int colour = BayerSiteColour(order, r, c);
            colourSum[colour] += sums[static_cast<size_t>(r) * width + c];
            ++colourPixels[colour];
        }
    }
    if (colourSum[0] == 0 || colourSum[1] == 0 || colourSum[2] == 0) return false;
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned c = 0; c < width; ++c) {
            const size_t k = static_cast<size_t>(r) * width + c;
            const int colour = BayerSiteColour(order, r, c);
            PutU32(gains + 4 * k, gainOf(colourSum[colour], sums[k], colourPixels[colour]));
        }
    }
    return true;
}

// Writes the whole table in place of the file at path (ReplaceFile): a table that could not be written
// whole leaves the file as it was, and the failure is answered with its cause.
HRESULT WriteFfcFile(const char* path, const std::vector<unsigned char>& file) {
    const HRESULT hr = ReplaceFile(path, {FileBytes{file.data(), file.size()}}, "FfcFile");
    if (hr < 0) ZLOG_E("%s: bad file", "FfcFile");
    return hr;
}

HRESULT FfcFile(const void* const frames[], unsigned count, unsigned width, unsigned height, unsigned fourCC,
                unsigned bitDepth, const char* path) {
    if (!frames || count == 0 || width == 0 || height == 0 || bitDepth == 0 || !path)
        return ZECAM_E_INVALIDARG;
    // A null frame would be read through; it is refused like the other missing arguments.
    for (unsigned f = 0; f < count; ++f) {
        if (!frames[f]) return ZECAM_E_INVALIDARG;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    // The table (25 bytes and 4 per pixel) must be addressable.
    if (pixels > (SIZE_MAX - kFfcHeaderSize) / 4) return ZECAM_E_OUTOFMEMORY;
    const bool byteSamples = (bitDepth & 0xFF) <= 8;
    const uint32_t limit = 0xFFFFFFFFu >> (bitDepth % 32);
    std::vector<unsigned char> file(kFfcHeaderSize + 4 * pixels);
    unsigned char* gains = file.data() + kFfcHeaderSize;
    const BayerOrderId order = BayerOrderOfFourCC(fourCC);
    // 32-bit counters while the frames cannot overflow them (up to 65537 frames of 16-bit samples),
    // 64-bit ones beyond.
    const uint64_t largestSum = static_cast<uint64_t>(count) * (byteSamples ? 0xFFu : 0xFFFFu);
    const bool good = largestSum <= 0xFFFFFFFFu
                          ? FfcGains(SumFrames<uint32_t>(frames, count, pixels, byteSamples), width, height,
                                     order, limit, gains)
                          : FfcGains(SumFrames<uint64_t>(frames, count, pixels, byteSamples), width, height,
                                     order, limit, gains);
    if (!good) {
        ZLOG_E("%s: bad data", "FfcFile");
        return ZECAM_E_INVALIDARG;
    }
    std::memcpy(file.data(), kFfcFileId, sizeof kFfcFileId);
    PutU32(file.data() + 16, width);
    PutU32(file.data() + 20, height);
    file[24] = static_cast<unsigned char>(bitDepth);
    return WriteFfcFile(path, file);
}

} // namespace

ZECAM_API const char* Zecam_get_PixelFormatName(int pixelFormat) {
    return ExportCallValue<const char*>("Api_get_PixelFormatName", nullptr, [&]() -> const char* {
        EnsureInit();
        if (pixelFormat < 0 || pixelFormat >= ZECAM_PIXELFORMAT_COUNT) return nullptr;
        return kPixelFormats[pixelFormat].name;
    });
}

ZECAM_API unsigned Zecam_get_PixelFormatBitdepth(int pixelFormat) {
    return ExportCallValue("Api_get_PixelFormatBitdepth", 0u, [&]() -> unsigned {
        EnsureInit();
        if (pixelFormat < 0 || pixelFormat >= ZECAM_PIXELFORMAT_COUNT) return 0;
        return kPixelFormats[pixelFormat].bitDepth;
    });
}

ZECAM_API void Zecam_TempTint2Gain(int temperature, int tint, int gain[3]) {
    ExportCallVoid("Api_TempTint2Gain", [&] {
        EnsureInit();
        if (!gain) return;
        if (temperature == 6503 && tint == 1000) {
            gain[0] = gain[1] = gain[2] = 256;
            return;
        }
        TempTintToGains(temperature, tint, gain);
    });
}

ZECAM_API HRESULT Zecam_Gain2TempTint(const int gain[3], int* temperature, int* tint) {
    return ExportCall("Api_Gain2TempTint", [&]() -> HRESULT {
        EnsureInit();
        // Null pointers are refused rather than written through.
        if (!gain || !temperature || !tint) return ZECAM_E_POINTER;
        // The outputs are written whether or not the gains have a valid temperature and tint.
        uint32_t t = 0, tn = 0;
        const bool valid = GainToTempTint(gain[0], gain[1], gain[2], &t, &tn);
        *temperature = static_cast<int>(t);
        *tint = static_cast<int>(tn);
        return valid ? ZECAM_S_OK : ZECAM_E_INVALIDARG;
    });
}

ZECAM_API double Zecam_calc_ClarityFactor(const void* image, int bits, unsigned width, unsigned height) {
    return ExportCallValue("Api_calc_ClarityFactor", -1.0, [&] {
        EnsureInit();
        // The centre region of a fifth of the width and height.
        const unsigned regionWidth = width / 5, regionHeight = height / 5;
        const unsigned x = (width - regionWidth) / 2, y = (height - regionHeight) / 2;
        // A negative depth is refused like any other unsupported one.
        if (bits < 0) return -1.0;
        return CalcClarityFactor(image, static_cast<uint32_t>(bits), width, height, x, y, regionWidth,
                                 regionHeight);
    });
}

ZECAM_API double Zecam_calc_ClarityFactorV2(const void* image, int bits, unsigned width, unsigned height,
                                            unsigned xOffset, unsigned yOffset, unsigned xWidth,
                                            unsigned yHeight) {
    return ExportCallValue("Api_calc_ClarityFactorV2", -1.0, [&] {
        EnsureInit();
        if (bits < 0) return -1.0;
        return CalcClarityFactor(image, static_cast<uint32_t>(bits), width, height, xOffset, yOffset, xWidth,
                                 yHeight);
    });
}

ZECAM_API void Zecam_deBayer(unsigned fourCC, int width, int height, const void* input, void* output,
                             unsigned char bitDepth) {
    ExportCallVoid("Api_deBayer", [&] {
        EnsureInit();
        DeBayerConvert(fourCC, width, height, input, output, bitDepth, 24);
    });
}

ZECAM_API void Zecam_deBayerV2(unsigned fourCC, int width, int height, const void* input, void* output,
                               unsigned char bitDepth, unsigned char outputBits) {
    ExportCallVoid("Api_deBayerV2", [&] {
        EnsureInit();
        DeBayerConvert(fourCC, width, height, input, output, bitDepth, outputBits);
    });
}

ZECAM_API HRESULT Zecam_FfcFile(const void* frames[], unsigned count, unsigned width, unsigned height,
                                unsigned fourCC, unsigned bitDepth, const char* path) {
    return ExportCall("Api_FfcFile", [&] {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u, %u, %u, %s", "Api_FfcFile", LogPtr(frames), count, width, height, bitDepth,
               LogText(path));
        return FfcFile(frames, count, width, height, fourCC, bitDepth, path);
    });
}

ZECAM_API HRESULT Zecam_Update(const char* camId, const char* packagePath, OrbcamProgressCallback progress,
                               void* ctx) {
    return ExportCall("Api_Update", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %s, %s, %p, %p", "Api_Update", LogText(camId), LogText(packagePath), LogPtr(progress),
               LogPtr(ctx));
        if (!camId || !packagePath) return ZECAM_E_POINTER;
        if (camId[0] == '\0' || packagePath[0] == '\0') return ZECAM_E_INVALIDARG;
        return ApiUpdateFirmware(CleanCamId(camId).c_str(), packagePath, progress, ctx);
    });
}
