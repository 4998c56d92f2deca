/*
 * Snaps an exposure time to whole mains-flicker periods, so that a frame collects complete light
 * cycles and brightness does not beat between frames.
 */
#include "pipeline/expoquantize.h"

namespace zecam {

uint32_t QuantizeExpoTime(PipeLineBase& pl, uint32_t t) {
    auto real = [&pl](uint32_t v) {
        return pl.softwareCallbacks.fnRealExpoTime ? pl.softwareCallbacks.fnRealExpoTime(v) : v;
    };
    const uint8_t freq = pl.Param.lightFrequency;
    if (freq >= 2) return real(t);
    uint64_t n;
    if (freq == 1) {
        n = t / 10000 + (t % 10000 > 4999 ? 1 : 0);
    } else {
        n = (3ull * t) / 25000;
        if (static_cast<uint32_t>(3u * t) % 25000 > 12499) ++n; // the remainder is taken of 3t in 32 bits
    }
    auto periods = [freq](uint64_t k) { return freq == 1 ? k * 10000 : (k * 25000) / 3; };
    uint32_t result;
    if (n == 0) {
        result = freq == 1 ? 10000 : 8333;
    } else {
        // With 50 Hz and t = 15000 the remainder 5000 rounds n up to 2; an expoMax of 18000 is
        // below 20000, so the result is 10000.
        if (pl.expoMax < periods(n)) --n;
        result = static_cast<uint32_t>(periods(n));
    }
    if (t == 1) return result;
    return real(result);
}

} // namespace zecam
