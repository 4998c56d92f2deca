/*
 * Computes the luma and YCbCr lookup tables at compile time: MakeLuma fills one weighted table per
 * colour, and MakeYuv lays its offset and scaled tables end to end in one array.
 */
#include "pixel/lumatables.h"

namespace zecam {
namespace {

constexpr std::array<uint8_t, 256> MakeLuma(double weight) {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(v * weight);
    return t;
}

constexpr std::array<int32_t, 5 * 256> MakeYuv() {
    constexpr int offsets[5] = {16, 128, 128, 128, 128};
    // Values below a table's offset give negative products: v = 0 with factor 1.596 is -128 x
    // 1.596 = -204.288, stored as -204.
    constexpr float factors[5] = {1.164f, 0.391f, 0.813f, 1.596f, 2.018f};
    std::array<int32_t, 5 * 256> t{};
    for (int k = 0; k < 5; ++k)
        for (int v = 0; v < 256; ++v)
            t[256 * k + v] = static_cast<int32_t>(static_cast<float>(v - offsets[k]) * factors[k]);
    return t;
}

} // namespace

// Initialised from constant expressions: filled before any code of the library runs.
extern const std::array<uint8_t, 256> LumaR = MakeLuma(0.299);
extern const std::array<uint8_t, 256> LumaG = MakeLuma(0.587);
extern const std::array<uint8_t, 256> LumaB = MakeLuma(0.114);
extern const std::array<int32_t, 5 * 256> YuvTables = MakeYuv();

} // namespace zecam
