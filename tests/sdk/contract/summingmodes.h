// The simulated cameras' readouts that sum the sites of a binned sample rather than average them, for the
// tests that compare a mode's brightness with the full frame's.
#pragma once

#include <cstring>

namespace zecam {

// RVB02's 1296 x 972 resolution (index 1) sums each 2 x 2 block: four times the full frame's brightness
// at one exposure and gain (its still switch between the two resolutions scales the exposure by four).
struct SummingMode {
    const char* code;
    unsigned size;
    double sites;
};
inline constexpr SummingMode kSummingModes[] = {{"RVB02", 1, 4.0}};

// The sites a sample of the model's resolution size sums: 1 where the readout does not sum.
inline double SitesOf(const char* code, unsigned size) {
    for (const SummingMode& m : kSummingModes)
        if (std::strcmp(m.code, code) == 0 && m.size == size) return m.sites;
    return 1.0;
}

} // namespace zecam
