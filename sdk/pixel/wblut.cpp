/*
 * Turns the pipeline's gains into one lookup table per channel and a matching gain record for the
 * camera. Both hold each channel's ratio to the weakest one, so no channel is darkened. wbGain
 * must be set before the build, as ApplyWb does.
 */
#include "pixel/wblut.h"

#include <algorithm>

#include "pixel/plinputs.h"

namespace zecam {

template <class T>
void BuildWbTables(const int32_t wbGain[3], const int32_t initWbGain[3], unsigned bits, T* const tables[3],
                   uint8_t& wbLutOn, int32_t isp[3]) {
    isp[0] = isp[1] = isp[2] = 256;
    int64_t p[3];
    for (int c = 0; c < 3; ++c) p[c] = int64_t{initWbGain[c]} * wbGain[c];
    // The tables keep their old contents here, so readers must go by wbLutOn.
    if (p[0] == p[1] && p[0] == p[2]) {
        wbLutOn = 0;
        return;
    }
    // Leaves wbLutOn as the caller passed it, which is why BuildWbLutOf seeds it with the current
    // flag.
    if (bits < 1 || bits > 8 * sizeof(T)) return;
    const int64_t maxValue = (int64_t{1} << bits) - 1;
    const int64_t m = std::min(p[0], std::min(p[1], p[2]));
    for (int c = 0; c < 3; ++c) {
        T* table = tables[c];
        if (m <= 0) {
            for (int64_t i = 0; i <= maxValue; ++i) table[i] = static_cast<T>(i);
            continue;
        }
        const double r = static_cast<double>(p[c]) / static_cast<double>(m);
        for (int64_t i = 0; i <= maxValue; ++i) {
            // With a ratio of 1.5 and 8 bits, entry 100 becomes 150 and entry 200 stops at 255.
            const double v = static_cast<double>(i) * r;
            table[i] = static_cast<T>(v > static_cast<double>(maxValue) ? maxValue : static_cast<int64_t>(v));
        }
    }
    wbLutOn = 1;
    if (m > 0) {
        int64_t rec[3];
        for (int c = 0; c < 3; ++c) rec[c] = p[c] * 256 / m;
        // All or nothing: a ratio of 256 would give 65536, so the whole record stays neutral while
        // the tables still apply the ratio.
        if (rec[0] <= 65535 && rec[1] <= 65535 && rec[2] <= 65535)
            for (int c = 0; c < 3; ++c) isp[c] = static_cast<int32_t>(rec[c]);
    }
}

template void BuildWbTables<uint8_t>(const int32_t*, const int32_t*, unsigned, uint8_t* const*, uint8_t&,
                                     int32_t*);
template void BuildWbTables<uint16_t>(const int32_t*, const int32_t*, unsigned, uint16_t* const*, uint8_t&,
                                      int32_t*);

namespace {
template <class P>
void BuildWbLutOf(P& pl) {
    using T = typename P::Sample;
    T* const tables[3] = {pl.WbLut[0], pl.WbLut[1], pl.WbLut[2]};
    uint8_t on = pl.WbLutActive;
    int32_t isp[3];
    BuildWbTables<T>(pl.wbGain, InitWbGainOf(pl), pl.Bits, tables, on, isp);
    pl.WbLutActive = on;
    // Runs for equal gains too, so the camera then receives 256 three times.
    if (ModelInfoOf(pl.ModelDesc).isp() && pl.softwareCallbacks.fnIspWB) {
        const int gains[3] = {isp[0], isp[1], isp[2]};
        pl.softwareCallbacks.fnIspWB(gains);
    }
}
} // namespace

void BuildWbLut8(PipeLine8& pl) {
    BuildWbLutOf(pl);
}
void BuildWbLut16(PipeLine16& pl) {
    BuildWbLutOf(pl);
}

} // namespace zecam
