// What a measurement of the picture must hold before a balance or a calibration is made from it: the
// white balance, the black balance and the flat-, dark-field and fixed-pattern captures judge their
// windows and frames by these same bounds, on every road and depth, so that a window with no usable
// signal is refused alike wherever it is measured. The automatic exposure does not use them: it has to
// read clipped and dark windows to bring the picture back.
#pragma once

#include <cstdint>

namespace zecam {

// The share of a channel's samples that may be clipped (at the full scale of the data measured), as
// 1 / kClipShareDenominator: 1/20, 5 %. A clipped sample says only that the light was at least full
// scale, so each one pulls a ratio or a mean towards full scale; past a few per hundred the error is
// larger than the steps of a balance a user sees.
constexpr uint64_t kClipShareDenominator = 20;

// The least mean a channel must reach above black for a white balance or a flat field, in 8-bit
// units (16, 1/16 of full scale; scaled to the depth measured). Below it the integer steps of the
// samples and the noise of black set the ratio: one count is more than 6 % of the signal.
constexpr uint32_t kSignalFloor8 = 16;

// The largest mean a black-balance window or a dark-field frame may have, in 8-bit units (32, 1/8 of
// full scale; scaled to the depth measured). A black level is a pedestal of a few counts; a mean above
// an eighth of the range is light, and subtracting it would turn everything that dark black.
constexpr uint32_t kDarkCeiling8 = 32;

// Full scale of samples of bits bits (1 to 16; any other value is taken as 16).
constexpr uint32_t FullScale(unsigned bits) {
    return bits >= 1 && bits <= 16 ? (1u << bits) - 1 : 0xFFFFu;
}

// The bits of samples whose full scale is top (2^bits - 1 <= top; at most 16).
constexpr unsigned BitsOf(uint32_t top) {
    unsigned bits = 1;
    while (bits < 16 && FullScale(bits + 1) <= top) ++bits;
    return bits;
}

// A value v8 in 8-bit units at a depth of bits bits.
constexpr double AtDepth(uint32_t v8, unsigned bits) {
    return double(v8) * (double(FullScale(bits)) + 1.0) / 256.0;
}

// Whether clipped of samples samples is more than the share a measurement may hold.
constexpr bool ClippedShareTooLarge(uint64_t clipped, uint64_t samples) {
    return samples == 0 || clipped * kClipShareDenominator > samples;
}

// Whether a mean at a depth of bits bits is below the signal floor (no white balance, no flat field).
constexpr bool BelowSignalFloor(double mean, unsigned bits) {
    return !(mean >= AtDepth(kSignalFloor8, bits));
}

// Whether a mean at a depth of bits bits is above the dark ceiling (no black balance, no dark field).
constexpr bool AboveDarkCeiling(double mean, unsigned bits) {
    return !(mean <= AtDepth(kDarkCeiling8, bits));
}

// Whether a mean that is all a camera sends of a window (its sums, no samples) may hide a clipped share
// above the bound: a share s of the samples at full scale makes the mean at least s x full scale, so a
// mean within the allowed share of full scale is taken as clipped. (A window clipped over less of it
// cannot be told from its sums.)
constexpr bool MeanShowsClipping(double mean, unsigned bits) {
    const double top = FullScale(bits);
    return !(mean < top - top / double(kClipShareDenominator));
}

} // namespace zecam
