#include "pixel/levellut.h"

#include <cstring>
#include <vector>

#include "pixel/plinputs.h"

namespace zecam {

template <class T>
void BuildLevelTables(const uint8_t levelLow[4], const uint8_t levelHigh[4], unsigned bits,
                      T* const tables[4]) {
    if (bits < 1 || bits > 8 * sizeof(T)) return;
    const int64_t maxValue = (int64_t{1} << bits) - 1;
    const int shift = static_cast<int>(bits) - 8;
    static const int kChannel[4] = {3, 0, 1, 2};
    // Computed into scratch and copied in one block, so a frame reading the table sees a short window.
    std::vector<T> scratch(static_cast<size_t>(maxValue) + 1);
    for (int t = 0; t < 4; ++t) {
        const int low = levelLow[kChannel[t]];
        const int high = levelHigh[kChannel[t]];
        const int64_t base = shift >= 0 ? int64_t{low} << shift : int64_t{low} >> -shift;
        for (int64_t i = 0; i <= maxValue; ++i) {
            int64_t d = i - base;
            if (d < 0) d = 0;
            T entry;
            if (high == low) {
                // 255 / 0: no stretch is defined; the specified step is black at and below the level.
                entry = static_cast<T>(d > 0 ? maxValue : 0);
            } else {
                const double v = static_cast<double>(d) * 255.0 / static_cast<double>(high - low);
                entry = static_cast<T>(v > static_cast<double>(maxValue) ? maxValue
                                       : v < 0.0                         ? 0
                                                                         : static_cast<int64_t>(v));
            }
            scratch[static_cast<size_t>(i)] = entry;
        }
        std::memcpy(tables[t], scratch.data(), scratch.size() * sizeof(T));
    }
}

template void BuildLevelTables<uint8_t>(const uint8_t*, const uint8_t*, unsigned, uint8_t* const*);
template void BuildLevelTables<uint16_t>(const uint8_t*, const uint8_t*, unsigned, uint16_t* const*);

namespace {
template <class P>
void BuildLevelLutOf(P& pl) {
    using T = typename P::Sample;
    T* const tables[4] = {pl.LevelLut[0], pl.LevelLut[1], pl.LevelLut[2], pl.LevelLut[3]};
    BuildLevelTables<T>(pl.Param.levelLow, pl.Param.levelHigh, pl.Bits, tables);
}
} // namespace

// Both byte orders index the tables by channel; the appliers choose the byte.
void BuildLevelLut8Bgr(PipeLine8& pl) {
    BuildLevelLutOf(pl);
}
void BuildLevelLut8Rgb(PipeLine8& pl) {
    BuildLevelLutOf(pl);
}
void BuildLevelLut16Bgr(PipeLine16& pl) {
    BuildLevelLutOf(pl);
}
void BuildLevelLut16Rgb(PipeLine16& pl) {
    BuildLevelLutOf(pl);
}

} // namespace zecam
