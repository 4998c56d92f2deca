// The pipeline parameter block: the 200 bytes of image parameters at the head of every pipeline object
// (PipeLine8, PipeLine16), the argument of PLNew and the block stored inside every preset record. A
// stored record, so it lives with the settings; the pixel layer's operations on it are in
// pixel/plconfig.h.
//
// The layout is a stored format (presets keep it byte for byte): little-endian, no padding other than
// the reserved fields below. Every offset is pinned by a static_assert at the end of this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zecam {

// A window: four int32 left, top, right, bottom. In the parameter block the AE, AWB and ABB windows are
// in units of 1/10,000,000 of the image width (left, right) and height (top, bottom); in the pipeline
// object they are inclusive pixel coordinates.
struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// flags word (offset 116).
constexpr uint32_t kPLFlagNegative = 0x1;
constexpr uint32_t kPLFlagRotate90 = 0x8;
constexpr uint32_t kPLFlagRotate180 = 0x10;
constexpr uint32_t kPLFlagRotate270 = 0x20;
constexpr uint32_t kPLFlagRotateMask = 0x38;
constexpr uint32_t kPLFlagCgBit0 = 0x40;       // conversion-gain mode, value bit 0
constexpr uint32_t kPLFlagStoredCurve = 0x80;  // tone mapping 1
constexpr uint32_t kPLFlagFilmicCurve = 0x100; // tone mapping 2
constexpr uint32_t kPLFlagCgBit1 = 0x200;      // conversion-gain mode, value bit 1
constexpr uint32_t kPLFlagDefect = 0x1000;     // defect correction on
constexpr uint32_t kPLFlagLowNoise = 0x4000;

// Marker byte (offset 0) of a pipeline's own block; bit 2 asks for the caller's linear table.
constexpr uint8_t kPLMarker = 255;
constexpr uint8_t kPLMarkerLinear = 0x04;

// Window defaults: the centre fifth of the picture.
constexpr int32_t kPLRectLow = 4000000;
constexpr int32_t kPLRectHigh = 6000000;
constexpr int32_t kPLRectUnit = 10000000;

// Neutral white balance in temperature/tint mode, and the neutral RGB gain of the block.
constexpr int32_t kPLNeutralTemp = 6503;
constexpr int32_t kPLNeutralTint = 1000;
constexpr int32_t kPLNeutralGain = 128;

struct PLConfigT {
    uint8_t marker;           // 0: 255 in a pipeline's own block
    uint8_t aeTarget;         // 1: AE target brightness, 16..220
    uint16_t expoGain;        // 2: exposure gain, model units
    int32_t aeEnable;         // 4: 0 off, 1 continuous, 2 once
    uint32_t expoTime;        // 8: microseconds
    int32_t hue;              // 12: -180..180
    int32_t saturation;       // 16: 0..255, 128 = unchanged
    int32_t brightness;       // 20: -255..255
    int32_t contrast;         // 24: -255..255
    int32_t gamma;            // 28: 20..MaxGamma, 100 = linear
    uint8_t monochrome;       // 32
    uint8_t aePercent;        // 33: 0..99, 0 stands for 100
    uint8_t videoDemosaic;    // 34: 0..4
    uint8_t stillDemosaic;    // 35: 0..4
    uint8_t mirror;           // 36: 0..3
    uint8_t antiShutter;      // 37
    uint8_t defectT1;         // 38: 0..100
    uint8_t defectT2;         // 39: 0..100
    int32_t wbA;              // 40: temperature, or red gain (low 16 bits) | green gain (high 16 bits)
    int32_t wbB;              // 44: tint, or blue gain
    uint8_t levelLow[4];      // 48: red, green, blue, grey
    uint8_t levelHigh[4];     // 52
    int32_t aeRect[4];        // 56: 1e-7 units
    int32_t awbRect[4];       // 72
    uint8_t vignetEnable;     // 88
    uint8_t reserved89;       // 89
    uint16_t expoTimeDamp;    // 90: 0..1000
    uint16_t overexposure;    // 92: 0..1000
    uint8_t presetRaw;        // 94: 0 in a pipeline's block; a preset's raw mode (0, 1, 255)
    uint8_t presetRgb;        // 95: 0 in a pipeline's block; a preset's output format
    double vignetAmount;      // 96: -100..100
    double vignetMidPoint;    // 104: 0..0.25
    uint8_t lightFrequency;   // 112: 0 60 Hz, 1 50 Hz, 2 none
    uint8_t presetGainMode;   // 113: 0 in a pipeline's block; a preset's gain mode
    uint16_t expoGainDamp;    // 114: 0..1000
    uint32_t flags;           // 116: kPLFlag*
    int32_t abbRect[4];       // 120: 1e-7 units
    uint16_t blackBalance[3]; // 136: red, green, blue
    uint8_t reserved142[2];   // 142
    uint8_t aePolicy;         // 144: 0..3
    uint8_t reserved145[7];   // 145
    int32_t aeThreshold;      // 152: 2..15
    int32_t aeThldTrigger;    // 156: 2..64
    uint8_t reserved160[8];   // 160
    uint32_t pseudoStart;     // 168: bit 31 = set; red bits 0-7, green 8-15, blue 16-23
    uint32_t pseudoEnd;       // 172: same form
    int8_t pseudoEnable;      // 176: -1 two-colour blend, 0 off, 1..27 stored colour map
    uint8_t reserved177[3];   // 177
    int32_t awbContinuous;    // 180
    uint8_t reserved184[16];  // 184
};

// The same block under the name the frame chains use for it.
using PLParamT = PLConfigT;

// RGB-gain mode packing of wbA/wbB: red unsigned in the low half, green signed in the high half.
inline int32_t PLUnpackGainR(int32_t wbA) {
    return static_cast<int32_t>(static_cast<uint32_t>(wbA) & 0xFFFFu);
}
inline int32_t PLUnpackGainG(int32_t wbA) {
    return static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(wbA) >> 16));
}
inline int32_t PLPackGainRG(int32_t red, int32_t green) {
    return static_cast<int32_t>((static_cast<uint32_t>(red) & 0xFFFFu) |
                                (static_cast<uint32_t>(green) << 16));
}

static_assert(std::is_trivially_copyable<PLConfigT>::value, "PLConfigT is copied as bytes");
static_assert(std::is_standard_layout<PLConfigT>::value, "PLConfigT has a fixed layout");
static_assert(sizeof(double) == 8 && sizeof(PLConfigT) == 200, "PLConfigT is 200 bytes");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "PLConfigT is stored little-endian; a big-endian host needs byte swapping on store and load"
#endif
static_assert(offsetof(PLConfigT, marker) == 0);
static_assert(offsetof(PLConfigT, aeTarget) == 1);
static_assert(offsetof(PLConfigT, expoGain) == 2);
static_assert(offsetof(PLConfigT, aeEnable) == 4);
static_assert(offsetof(PLConfigT, expoTime) == 8);
static_assert(offsetof(PLConfigT, hue) == 12);
static_assert(offsetof(PLConfigT, saturation) == 16);
static_assert(offsetof(PLConfigT, brightness) == 20);
static_assert(offsetof(PLConfigT, contrast) == 24);
static_assert(offsetof(PLConfigT, gamma) == 28);
static_assert(offsetof(PLConfigT, monochrome) == 32);
static_assert(offsetof(PLConfigT, aePercent) == 33);
static_assert(offsetof(PLConfigT, videoDemosaic) == 34);
static_assert(offsetof(PLConfigT, stillDemosaic) == 35);
static_assert(offsetof(PLConfigT, mirror) == 36);
static_assert(offsetof(PLConfigT, antiShutter) == 37);
static_assert(offsetof(PLConfigT, defectT1) == 38);
static_assert(offsetof(PLConfigT, defectT2) == 39);
static_assert(offsetof(PLConfigT, wbA) == 40);
static_assert(offsetof(PLConfigT, wbB) == 44);
static_assert(offsetof(PLConfigT, levelLow) == 48);
static_assert(offsetof(PLConfigT, levelHigh) == 52);
static_assert(offsetof(PLConfigT, aeRect) == 56);
static_assert(offsetof(PLConfigT, awbRect) == 72);
static_assert(offsetof(PLConfigT, vignetEnable) == 88);
static_assert(offsetof(PLConfigT, reserved89) == 89);
static_assert(offsetof(PLConfigT, expoTimeDamp) == 90);
static_assert(offsetof(PLConfigT, overexposure) == 92);
static_assert(offsetof(PLConfigT, presetRaw) == 94);
static_assert(offsetof(PLConfigT, presetRgb) == 95);
static_assert(offsetof(PLConfigT, vignetAmount) == 96);
static_assert(offsetof(PLConfigT, vignetMidPoint) == 104);
static_assert(offsetof(PLConfigT, lightFrequency) == 112);
static_assert(offsetof(PLConfigT, presetGainMode) == 113);
static_assert(offsetof(PLConfigT, expoGainDamp) == 114);
static_assert(offsetof(PLConfigT, flags) == 116);
static_assert(offsetof(PLConfigT, abbRect) == 120);
static_assert(offsetof(PLConfigT, blackBalance) == 136);
static_assert(offsetof(PLConfigT, reserved142) == 142);
static_assert(offsetof(PLConfigT, aePolicy) == 144);
static_assert(offsetof(PLConfigT, reserved145) == 145);
static_assert(offsetof(PLConfigT, aeThreshold) == 152);
static_assert(offsetof(PLConfigT, aeThldTrigger) == 156);
static_assert(offsetof(PLConfigT, reserved160) == 160);
static_assert(offsetof(PLConfigT, pseudoStart) == 168);
static_assert(offsetof(PLConfigT, pseudoEnd) == 172);
static_assert(offsetof(PLConfigT, pseudoEnable) == 176);
static_assert(offsetof(PLConfigT, reserved177) == 177);
static_assert(offsetof(PLConfigT, awbContinuous) == 180);
static_assert(offsetof(PLConfigT, reserved184) == 184);

} // namespace zecam
