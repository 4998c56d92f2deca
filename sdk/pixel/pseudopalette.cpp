/*
 * Fills three per-channel lookup tables that map a pixel level to a colour, either by blending two
 * packed colours or by stretching a short float colour map over the full table length. The two
 * pipeline entry points pass their own arrays and settings to one shared builder and store its
 * result as the active flag. The 16-bit pipeline gets an 8-bit set as well as one sized by its bit
 * depth.
 */
#include "pixel/pseudopalette.h"

#include "pixel/colormaps.h"

#include <cmath>
#include <cstring>

namespace zecam {

namespace {

// The result is planar: all entries of channel 0, then channel 1, then channel 2. Non-positive
// entries give an empty vector, and a zero count gives zeros.
template <class T>
std::vector<T> Interpolate(const float* const v[3], uint32_t count, int32_t entries, float scale) {
    std::vector<T> out(3 * static_cast<size_t>(entries > 0 ? entries : 0));
    if (entries <= 0 || count < 1) return out;
    if (count == 1) {
        for (int c = 0; c < 3; ++c)
            for (int32_t i = 0; i < entries; ++i) out[c * entries + i] = static_cast<T>(v[c][0] * scale);
        return out;
    }
    // Spacing between map nodes in table steps, so the first and last nodes land on the table's
    // ends. With 5 nodes and 256 entries it is 63.75.
    const float a = static_cast<float>(entries - 1) / static_cast<float>(count - 1);
    std::vector<float> x(count);
    for (uint32_t j = 0; j < count; ++j) x[j] = static_cast<float>(j) * a;
    for (int32_t i = 0; i < entries; ++i) {
        const float fi = static_cast<float>(i);
        // Searches down for the last node at or below i. Starting at count - 2 keeps j + 1 valid;
        // in the 5-node example, i = 100 stops at j = 1.
        uint32_t j = count - 2;
        while (j > 0 && !(fi >= x[j])) --j;
        for (int c = 0; c < 3; ++c) {
            const float e = ((v[c][j + 1] - v[c][j]) * (fi - x[j]) / a + v[c][j]) * scale;
            // Negative results become 0 before the cast, which drops the fraction, whereas the
            // two-colour blend rounds.
            out[c * static_cast<size_t>(entries) + i] = static_cast<T>(e > 0.0f ? e : 0.0f);
        }
    }
    return out;
}

// Channel 0 is the lowest byte of the packed colour.
uint8_t Component(uint32_t colour, int c) {
    return static_cast<uint8_t>(colour >> (8 * c));
}

} // namespace

std::vector<uint8_t> InterpolateColorMap8(const float* red, const float* green, const float* blue,
                                          int32_t count) {
    const float* const v[3] = {red, green, blue};
    return Interpolate<uint8_t>(v, count > 0 ? static_cast<uint32_t>(count) : 0u, 256, 255.0f);
}

std::vector<uint16_t> InterpolateColorMap16(const float* red, const float* green, const float* blue,
                                            uint32_t count, int32_t entries, uint16_t fullScale) {
    const float* const v[3] = {red, green, blue};
    return Interpolate<uint16_t>(v, count, entries, static_cast<float>(fullScale));
}

uint8_t BuildPseudoPalettes(int selection, uint32_t start, uint32_t end, unsigned outBytesPerPixel,
                            uint8_t* const palette8[3], uint16_t* const palette16[3], unsigned bits) {
    if (outBytesPerPixel < 2) return 0;
    // The 16-bit tables must hold 2^bits entries per channel; at 12 bits that is 4096 entries with
    // a peak of 4095.
    const bool deep = palette16 != nullptr && bits >= 1 && bits <= 16;
    const int32_t entries = deep ? int32_t{1} << bits : 0;
    const uint16_t fullScale = static_cast<uint16_t>(entries - 1);
    if (selection == kPseudoBlend) {
        // Both colours need their set flag, otherwise the tables stay untouched.
        if (!(start & kPseudoColorSet) || !(end & kPseudoColorSet)) return 0;
        for (int c = 0; c < 3; ++c) {
            const double s = Component(start, c) / 255.0, e = Component(end, c) / 255.0;
            for (int i = 0; i < 256; ++i) {
                const double t = i / 255.0;
                palette8[c][i] = static_cast<uint8_t>(std::round(255.0 * (s * (1.0 - t) + e * t)));
            }
            for (int32_t i = 0; i < entries; ++i) {
                const double t = static_cast<double>(i) / fullScale;
                palette16[c][i] = static_cast<uint16_t>(std::round(fullScale * (t * e + (1.0 - t) * s)));
            }
        }
        // An unusable bit depth returns 0 even though the 8-bit tables have already been written.
        return palette16 == nullptr || deep ? 1 : 0;
    }
    if (selection < 1 || selection > kPseudoMaxMap) return 0;
    // Selections count from 1, the table from 0.
    const ColorMapDef& map = ColorMapTable[selection - 1];
    const std::vector<uint8_t> p8 = InterpolateColorMap8(map.red, map.green, map.blue, map.count);
    for (int c = 0; c < 3; ++c) std::memcpy(palette8[c], p8.data() + 256 * c, 256);
    if (palette16 == nullptr) return 1;
    if (!deep) return 0;
    const std::vector<uint16_t> p16 = InterpolateColorMap16(
        map.red, map.green, map.blue, static_cast<uint32_t>(map.count), entries, fullScale);
    for (int c = 0; c < 3; ++c)
        std::memcpy(palette16[c], p16.data() + static_cast<size_t>(entries) * c, sizeof(uint16_t) * entries);
    return 1;
}

void BuildPseudoPalette8(PipeLine8& pl) {
    uint8_t* const p8[3] = {pl.Pseudo8[0], pl.Pseudo8[1], pl.Pseudo8[2]};
    pl.PseudoActive = BuildPseudoPalettes(pl.Param.pseudoEnable, pl.Param.pseudoStart, pl.Param.pseudoEnd,
                                          pl.BytesPerPixel, p8, nullptr, 8);
}

void BuildPseudoPalette16(PipeLine16& pl) {
    uint8_t* const p8[3] = {pl.Pseudo8[0], pl.Pseudo8[1], pl.Pseudo8[2]};
    uint16_t* const p16[3] = {pl.Pseudo16[0], pl.Pseudo16[1], pl.Pseudo16[2]};
    pl.PseudoActive = BuildPseudoPalettes(pl.Param.pseudoEnable, pl.Param.pseudoStart, pl.Param.pseudoEnd,
                                          pl.BytesPerPixel, p8, p16, pl.Bits);
}

} // namespace zecam
