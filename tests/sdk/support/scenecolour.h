#pragma once

// A colour as a frame of the simulated scene shows it: the mean red, green and blue of the 8 x 8 pixels
// round the centre of one of the scene's patches, read from an RGB24 bitmap (sensor row y is row
// height - 1 - y; red first).

#include "sim/usb/framestream.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace testsupport {

struct SceneColour {
    double c[3] = {};
    double operator[](int i) const { return c[i]; }
    double& operator[](int i) { return c[i]; }
};

inline std::ostream& operator<<(std::ostream& out, const SceneColour& c) {
    return out << c[0] << ", " << c[1] << ", " << c[2];
}

inline SceneColour PatchColour(const std::vector<unsigned char>& rgb, unsigned width, unsigned height,
                               unsigned patch) {
    uint32_t x = 0, y = 0;
    zecam::sim::ScenePatchCentre(patch, width, height, x, y);
    SceneColour sum{};
    for (unsigned dy = 0; dy < 8; ++dy)
        for (unsigned dx = 0; dx < 8; ++dx) {
            const size_t at = 3 * (size_t(height - 1 - (y + dy - 4)) * width + (x + dx - 4));
            for (int c = 0; c < 3; ++c) sum[c] += rgb[at + c];
        }
    for (double& s : sum.c) s /= 64;
    return sum;
}

} // namespace testsupport
