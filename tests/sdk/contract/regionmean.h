// The mean of a part of a raw 8-bit frame, for the tests that compare a region's frame with the full
// frame under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zecam {

// The mean of the w x h samples at (x, y) of a raw 8-bit frame whose rows are stride samples long.
inline double RegionMean(const std::vector<uint8_t>& raw, unsigned stride, unsigned x, unsigned y, unsigned w,
                         unsigned h) {
    double sum = 0;
    for (unsigned r = y; r < y + h; ++r)
        for (unsigned c = x; c < x + w; ++c) sum += raw[size_t(r) * stride + c];
    return sum / (double(w) * h);
}

} // namespace zecam
