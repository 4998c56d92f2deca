/*
 * Holds the constant data of the models and turns it into the Model records that get registered. A
 * row of kModelRows carries a name, product ids, flags and a few limits, while kModelConstants
 * carries the sensor values shared by the rows of one code. RegisterAllRows walks the rows in
 * order, BuildModel joins each one to its constants by comparing code strings, and RegisterRow
 * stores the result. A row whose code has no constants becomes an accessory record. The records
 * point at the strings and resolution lists here, which have static storage and so outlive them.
 */
#include "models/table/modelrows.h"

#include "models/table/modeltable.h"

#include <cstring>

namespace zecam {

namespace {

// Resolution lists: width, height, maximum frame rate, ratio numerator / denominator.
// clang-format off
constexpr ModelResolution kResRVA01[] = {{1920, 1080, 125, 1, 1}};
// The constants keep only a pointer to the first entry, so the length of a list has to come from
// elsewhere. In the rows below, preview equals the number of entries: RVA01 has one entry and 1,
// RVA02 two and 2, RVB01V2 four and 4. Adding or removing a resolution therefore means changing
// preview in each row of that code, and still where it is not 0.
constexpr ModelResolution kResRVA02[] = {{2048, 1536, 50, 1, 1}, {1920, 1080, 50, 1, 1}};
// The ratio relates an entry to the full frame: 3072 / 2 = 1536 and 2048 / 2 = 1024, hence 2, 1. A
// smaller size with ratio 1, 1, such as 1920 x 1080 in the RVA02 list, is not a reduced full
// frame.
constexpr ModelResolution kResRVA03[] = {{3072, 2048, 30, 1, 1}, {1536, 1024, 38, 2, 1}};
constexpr ModelResolution kResRVA04[] = {{3072, 2048, 59, 1, 1}, {1536, 1024, 59, 2, 1}};
constexpr ModelResolution kResRVA04V2[] = {{3072, 2048, 60, 1, 1}, {1536, 1024, 60, 2, 1}};
constexpr ModelResolution kResRVA05[] = {{3840, 2160, 32, 1, 1}, {1920, 1080, 65, 2, 1}};
constexpr ModelResolution kResRVA06[] = {{3840, 2160, 35, 1, 1}, {1920, 1080, 60, 2, 1}};
constexpr ModelResolution kResRVA07[] = {{3840, 2160, 45, 1, 1}, {1920, 1080, 60, 2, 1}};
// The ratio is nominal and cannot be used to compute the size. Half of 4000 x 3000 would be 2000 x
// 1500, yet the entry with ratio 2 is 2048 x 1080, which is wider and much lower.
constexpr ModelResolution kResRVA08[] = {{4000, 3000, 25, 1, 1}, {2048, 1080, 50, 2, 1}};
constexpr ModelResolution kResRVA09[] = {{5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}};
constexpr ModelResolution kResRVA10[] = {{5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}};
constexpr ModelResolution kResRVB01[] = {{2048, 1536, 10, 1, 1}, {1920, 1080, 15, 1, 1}, {1600, 1200, 15, 1, 1}};
// The ratio cannot be worked out from the sizes either: 1024 x 768 is exactly half of 2048 x 1536
// but has ratio 1, 1 here, while the RVC01 list gives the same pair of sizes ratio 2, 1.
constexpr ModelResolution kResRVB01V2[] = {{2048, 1536, 10, 1, 1}, {1920, 1080, 20, 1, 1}, {1600, 1200, 20, 1, 1}, {1024, 768, 20, 1, 1}};
constexpr ModelResolution kResRVB02[] = {{2592, 1944, 7, 1, 1}, {1296, 972, 27, 2, 1}};
constexpr ModelResolution kResRVB03[] = {{3072, 1728, 6, 1, 1}, {1280, 720, 35, 2, 1}};
// Reduced sizes may fall short of the exact quotient: 2048 / 3 is 682 and 1536 / 3 is 512, but the
// entry is 680 x 510.
constexpr ModelResolution kResRVC01[] = {{2048, 1536, 13, 1, 1}, {1024, 768, 33, 2, 1}, {680, 510, 45, 3, 1}};
constexpr ModelResolution kResRVC02[] = {{2592, 1944, 7, 1, 1}, {1280, 960, 20, 2, 1}, {640, 480, 56, 4, 1}};
// Here the reduced sizes are exact, 2592 / 2 = 1296 and 2592 / 4 = 648, whereas the RVC02 list has
// 1280 and 640 for the same full frame. The two codes therefore need separate lists.
constexpr ModelResolution kResRVC02V4[] = {{2592, 1944, 7, 1, 1}, {1296, 972, 27, 2, 1}, {648, 486, 100, 4, 1}};
constexpr ModelResolution kResRVD01[] = {{3584, 2746, 8, 1, 1}, {1792, 1372, 26, 2, 1}, {896, 680, 70, 4, 1}};
constexpr ModelResolution kResRVD01V4[] = {{3664, 2748, 7, 1, 1}, {1832, 1374, 40, 2, 1}, {912, 686, 100, 4, 1}};
// Reduced sizes can also be rounded up to an even number: 3286 / 2 = 1643 becomes 1644, and 3286 /
// 4 = 821.5 becomes 822. Multiplying back gives 1644 * 2 = 3288, two lines more than the full
// frame, so a window scaled up by the ratio has to be limited to the full size.
constexpr ModelResolution kResRVD02[] = {{4096, 3286, 7, 1, 1}, {2048, 1644, 22, 2, 1}, {1024, 822, 60, 4, 1}};
constexpr ModelResolution kResRVE01[] = {{4632, 3488, 15, 1, 1}, {2320, 1740, 15, 2, 1}, {1536, 1160, 15, 3, 1}};
// Equal to the RVE01 list entry for entry, but kept apart so that one code can change without the
// other.
constexpr ModelResolution kResRVE01V2[] = {{4632, 3488, 15, 1, 1}, {2320, 1740, 15, 2, 1}, {1536, 1160, 15, 3, 1}};
constexpr ModelResolution kResRVE02[] = {{4912, 3684, 10, 1, 1}, {2456, 1842, 22, 2, 1}, {1228, 922, 60, 4, 1}};
constexpr ModelResolution kResRVE02V2[] = {{4912, 3684, 10, 1, 1}, {2456, 1842, 22, 2, 1}, {1228, 922, 60, 4, 1}};
// clang-format on

// Colour matrices shared by several models.
#define CM_RVA02 1.421647, -0.441686, 0.020039, -0.261778, 1.460618, -0.198840, 0.153489, -0.689408, 1.535918
// Nine comma-separated values that fill colormatrix when expanded inside its braces; a missing
// value would silently become 0. Read as three rows of three, each row adds up to 1 within
// rounding, for example 1.575507 - 0.448450 - 0.127056 = 1.000001, so equal red, green and blue
// inputs stay equal. RVA03, RVA04, RVA04V2 and RVB03 use this one, and an edit changes all four.
#define CM_RVA03 1.575507, -0.448450, -0.127056, -0.282863, 1.765960, -0.483097, 0.107493, -0.632901, 1.525408
// Used by RVA07, RVE01V2 and RVE02V2, which differ in resolution, so a change made for one of them
// reaches the other two.
#define CM_RVA07 1.527978, -0.363361, -0.164617, -0.216553, 1.319565, -0.103012, 0.105034, -0.652000, 1.546966
#define CM_RVA09 1.376664, -0.300068, -0.076595, -0.193335, 1.282028, -0.088693, 0.068079, -0.578624, 1.510545

} // namespace

// clang-format off
const ModelConstants kModelConstants[] = {
    // code, reslist, bayer, defres, defskip, defcg, defspeed, gain max, exposure min/max/default (us), wbgain,
    // colour matrix
    {"RVA01", kResRVA01, 0, 0, 0, 0, 2, 5000, 30, 15000000, 5000, {459, 256, 471}, {1.520931, -0.335167, -0.185764, -0.368870, 1.803790, -0.434920, 0.132781, -0.675226, 1.542445}},
    {"RVA02", kResRVA02, 3, 0, 0, 0, 2, 5000, 244, 15000000, 10000, {466, 256, 448}, {CM_RVA02}},
    {"RVA03", kResRVA03, 3, 0, 0, 0, 2, 5000, 244, 15000000, 10000, {516, 256, 418}, {CM_RVA03}},
    {"RVA04", kResRVA04, 1, 0, 0, 0, 2, 5000, 8, 15000000, 10000, {516, 256, 418}, {CM_RVA03}},
    {"RVA04V2", kResRVA04V2, 1, 0, 0, 0, 9, 5000, 8, 15000000, 10000, {516, 256, 418}, {CM_RVA03}},
    {"RVA05", kResRVA05, 1, 0, 0, 0, 2, 5000, 20, 15000000, 10000, {508, 256, 435}, {1.388534, -0.358121, -0.030413, -0.251091, 1.557880, -0.306789, 0.080729, -0.590243, 1.509514}},
    {"RVA06", kResRVA06, 1, 0, 0, 0, 2, 5000, 13, 15000000, 10000, {501, 256, 429}, {1.600189, -0.309887, -0.290302, -0.336682, 1.809908, -0.473225, 0.051532, -0.530182, 1.478650}},
    {"RVA07", kResRVA07, 1, 0, 0, 1, 2, 5000, 13, 15000000, 10000, {458, 256, 474}, {CM_RVA07}},
    {"RVA08", kResRVA08, 3, 0, 0, 0, 2, 5000, 100, 15000000, 10000, {520, 256, 413}, {1.623962, -0.557330, -0.066632, -0.269737, 1.727136, -0.457399, 0.125178, -0.725899, 1.600721}},
    {"RVA09", kResRVA09, 0, 0, 0, 0, 2, 5000, 100, 15000000, 10000, {502, 256, 436}, {CM_RVA09}},
    {"RVA10", kResRVA10, 1, 0, 0, 0, 2, 5000, 264, 15000000, 10000, {502, 256, 436}, {CM_RVA09}},
    {"RVB01", kResRVB01, 1, 0, 0, 0, 2, 5000, 105, 15000000, 10000, {466, 256, 448}, {CM_RVA02}},
    {"RVB01V2", kResRVB01V2, 1, 0, 0, 0, 2, 5000, 105, 15000000, 10000, {466, 256, 448}, {CM_RVA02}},
    {"RVB02", kResRVB02, 1, 0, 0, 0, 2, 5000, 100, 15000000, 10000, {512, 256, 395}, {0.982777, -0.274711, 0.291934, -0.176840, 1.129312, 0.047528, 0.061420, -0.443626, 1.382207}},
    {"RVB03", kResRVB03, 1, 0, 0, 0, 2, 5000, 105, 15000000, 10000, {516, 256, 418}, {CM_RVA03}},
    {"RVC01", kResRVC01, 0, 1, 0, 0, 5, 500, 244, 2000000, 94000, {115, 100, 122}, {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.052060, -0.059892, -0.868386, 1.928278}},
    {"RVC02", kResRVC02, 0, 1, 1, 0, 6, 300, 294, 2000000, 70000, {327, 256, 356}, {1.568188, -0.353323, -0.214865, -0.287717, 1.377412, -0.089695, -0.013719, -0.478024, 1.491743}},
    {"RVC02V4", kResRVC02V4, 1, 0, 1, 0, 2, 500, 50, 2000000, 70000, {457, 256, 403}, {1.921999, -0.668022, -0.253977, -0.373770, 1.725966, -0.352196, 0.068250, -1.004341, 1.936091}},
    {"RVD01", kResRVD01, 0, 0, 1, 0, 3, 300, 100, 2000000, 150000, {256, 256, 256}, {2.083550, -1.154220, 0.070668, -0.373879, 1.914440, -0.540561, -0.065612, -0.981795, 2.047410}},
    {"RVD01V4", kResRVD01V4, 1, 0, 0, 0, 2, 5000, 200, 2000000, 70000, {508, 256, 409}, {1.666768, 0.013143, -0.679911, -0.448046, 2.009899, -0.561853, -0.346213, -0.252238, 1.598451}},
    {"RVD02", kResRVD02, 0, 0, 1, 0, 3, 300, 100, 2000000, 85000, {256, 256, 256}, {2.068172, -0.947522, -0.121386, -0.326285, 1.577588, -0.213528, 0.022662, -0.813646, 1.760265}},
    {"RVE01", kResRVE01, 2, 0, 0, 0, 2, 1400, 244, 15000000, 10000, {552, 256, 446}, {1.707849, -0.624353, -0.083496, -0.263264, 1.775968, -0.512704, 0.113383, -0.844923, 1.731540}},
    {"RVE01V2", kResRVE01V2, 1, 0, 0, 0, 2, 5000, 13, 3480000, 10000, {461, 256, 433}, {CM_RVA07}},
    {"RVE02", kResRVE02, 3, 0, 1, 0, 3, 500, 100, 2000000, 10000, {392, 256, 438}, {1.191714, -0.237004, 0.045290, -0.451213, 1.499421, -0.048208, -0.160369, -0.515478, 1.675847}},
    {"RVE02V2", kResRVE02V2, 1, 0, 0, 0, 2, 5000, 13, 3480000, 10000, {461, 256, 433}, {CM_RVA07}},
};
// clang-format on
const size_t kModelConstantCount = sizeof kModelConstants / sizeof kModelConstants[0];

namespace {

// Each model's flag word, composed from the bits' names. A "(USB2.0)" row repeats its USB 3 row with
// kModelUsb3 cleared and kModelUsb3OnUsb2 set (OnUsb2).
constexpr uint64_t kFlagsRVA01 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelTemperature |
                                 kModelFmtRaw10 | kModelIsp | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVA02 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVA03 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;
// Differs from RVA03 in the raw format bit, 10 instead of 12, and in kModelFrameMemory, which is
// set besides kModelFrameMemoryMark. The two memory bits are separate: many models below have the
// mark alone.
constexpr uint64_t kFlagsRVA04 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw10 | kModelIsp |
                                 ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelFrameMemory |
                                 kModelRaw8;
constexpr uint64_t kFlagsRVA04V2 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw10 | kModelIsp |
                                   ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelFrameMemory |
                                   kModelRaw8 | ZECAM_MODEL_PRECISE_FRAMERATE;
// The RVA04V2 word plus kModelFmtRgb888. Both words belong to code RVA04V2 and share its
// constants; the product id selects between them, 0x134B for the plain row and 0x15D5 for this
// one.
constexpr uint64_t kFlagsRVA04V2Rgb =
    kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw10 | kModelIsp | ZECAM_MODEL_BLACKLEVEL |
    kModelFrameMemoryMark | kModelFrameMemory | kModelFmtRgb888 | kModelRaw8 | ZECAM_MODEL_PRECISE_FRAMERATE;
constexpr uint64_t kFlagsRVA05 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVA06 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelTemperature |
                                 kModelFmtRaw12 | kModelIsp | ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark |
                                 kModelRaw8;
// The one camera word with ZECAM_MODEL_CG, and RVA07 is also the one entry of the constants with
// defcg 1. Keep the bit and the default in step.
constexpr uint64_t kFlagsRVA07 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelTemperature |
                                 kModelFmtRaw12 | kModelIsp | ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark |
                                 ZECAM_MODEL_CG | kModelRaw8 | kModelFmtUyvy;
constexpr uint64_t kFlagsRVA08 = kModelExpoGain | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVA09 = kModelExpoGain | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;
// RVA10 shares its resolutions, white balance gains and matrix with RVA09, but not its flags: it
// has kModelRoiAlign and lacks ZECAM_MODEL_BLACKLEVEL, the reverse of RVA09.
constexpr uint64_t kFlagsRVA10 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw12 | kModelIsp |
                                 kModelFrameMemoryMark | kModelRaw8;
// The RVB and RVC words have no kModelUsb3, so these codes have a single row per product id and no
// "(USB2.0)" twin built by OnUsb2.
constexpr uint64_t kFlagsRVB01 = kModelExpoGain | kModelRoiAlign | kModelRaw8;
constexpr uint64_t kFlagsRVB01V2 = kModelExpoGain | kModelRoiAlign | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVB02 = kModelExpoGain | kModelRoiAlign | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVB03 = kModelExpoGain | kModelRoiAlign | kModelRaw8;
constexpr uint64_t kFlagsRVC01 = kModelExpoGain | kModelRoiAlign | kModelFrameMemoryMark | kModelRaw8;
// ZECAM_MODEL_BINSKIP goes with defskip 1 in the constants: RVC02, RVC02V4, RVD01, RVD02 and RVE02
// have both, and the other cameras have neither. A change to one needs the same change to the
// other.
constexpr uint64_t kFlagsRVC02 =
    kModelExpoGain | kModelRoiAlign | ZECAM_MODEL_BINSKIP | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVC02V4 =
    kModelExpoGain | kModelRoiAlign | ZECAM_MODEL_BINSKIP | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVD01 =
    kModelExpoGain | ZECAM_MODEL_BINSKIP | kModelUsb3 | kModelFrameMemoryMark | kModelRaw8;
// Unlike RVD01, this word has kModelRoiAlign and no ZECAM_MODEL_BINSKIP, which is why defskip is 0
// for RVD01V4.
constexpr uint64_t kFlagsRVD01V4 =
    kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVD02 =
    kModelExpoGain | ZECAM_MODEL_BINSKIP | kModelUsb3 | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVE01 =
    kModelExpoGain | kModelUsb3 | kModelFmtRaw12 | kModelIsp | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVE01V2 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw10 | kModelIsp |
                                   ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVE02 = kModelExpoGain | kModelRoiAlign | ZECAM_MODEL_BINSKIP | kModelUsb3 |
                                 kModelTemperature | kModelFmtRaw12 | kModelIsp | ZECAM_MODEL_BLACKLEVEL |
                                 kModelFrameMemoryMark | kModelRaw8;
constexpr uint64_t kFlagsRVE02V2 = kModelExpoGain | kModelRoiAlign | kModelUsb3 | kModelFmtRaw10 | kModelIsp |
                                   ZECAM_MODEL_BLACKLEVEL | kModelFrameMemoryMark | kModelRaw8;

// Derives the flags of a USB 2 row from those of its USB 3 row, so that a capability added to a
// kFlags word reaches both. Being constexpr, it lets kModelRows be initialised without run-time
// code, which matters because registration reads the rows while static objects are still being
// initialised.
constexpr uint64_t OnUsb2(uint64_t usb3) {
    // The clear has to come with the set: ScaleBlockSize tests kModelUsb3 alone, so with that bit
    // gone these rows use 512-byte units rather than 1024. The remaining bits pass through
    // unchanged.
    return (usb3 & ~kModelUsb3) | kModelUsb3OnUsb2;
}

} // namespace

// The rows in slot order.
// clang-format off
const ModelRow kModelRows[] = {
    {"VX-2-H", "RVA01", {0x11C0}, kFlagsRVA01, 2, 1, 0, 3.75f},
    {"VX-2-H(USB2.0)", "RVA01", {0x11C1}, OnUsb2(kFlagsRVA01), 2, 1, 0, 3.75f},
    {"VX-3.1-M", "RVA02", {0x113A}, kFlagsRVA02, 2, 2, 0, 2.5f},
    {"VX-3.1-M(USB2.0)", "RVA02", {0x113B}, OnUsb2(kFlagsRVA02), 2, 2, 0, 2.5f},
    {"VX-6.3", "RVA03", {0x111A}, kFlagsRVA03, 2, 2, 2, 2.4f},
    {"VX-6.3(USB2.0)", "RVA03", {0x111B}, OnUsb2(kFlagsRVA03), 2, 2, 2, 2.4f},
    {"VX-6.3", "RVA04", {0x1217}, kFlagsRVA04, 2, 2, 2, 2.4f},
    {"VX-6.3(USB2.0)", "RVA04", {0x1218}, OnUsb2(kFlagsRVA04), 2, 2, 2, 2.4f},
    {"VX-6.3", "RVA04V2", {0x134B}, kFlagsRVA04V2, 9, 2, 2, 2.4f},
    {"VX-6.3", "RVA04V2", {0x15D5}, kFlagsRVA04V2Rgb, 9, 2, 2, 2.4f},
    {"VX-6.3(USB2.0)", "RVA04V2", {0x134C}, OnUsb2(kFlagsRVA04V2), 9, 2, 2, 2.4f},
    {"VX-6.3(USB2.0)", "RVA04V2", {0x15D6}, OnUsb2(kFlagsRVA04V2Rgb), 9, 2, 2, 2.4f},
    {"VX-8.3", "RVA05", {0x116C}, kFlagsRVA05, 2, 2, 2, 1.62f},
    {"VX-8.3(USB2.0)", "RVA05", {0x116D}, OnUsb2(kFlagsRVA05), 2, 2, 2, 1.62f},
    {"VX-8.3", "RVA06", {0x11FA}, kFlagsRVA06, 2, 2, 2, 2.0f},
    {"VX-8.3(USB2.0)", "RVA06", {0x11FB}, OnUsb2(kFlagsRVA06), 2, 2, 2, 2.0f},
    {"VX-8.3", "RVA07", {0x1388}, kFlagsRVA07, 4, 2, 2, 2.9f},
    {"VX-8.3(USB2.0)", "RVA07", {0x1389}, OnUsb2(kFlagsRVA07), 4, 2, 2, 2.9f},
    {"VX-12", "RVA08", {0x1134}, kFlagsRVA08, 3, 2, 2, 1.85f},
    {"VX-12(USB2.0)", "RVA08", {0x1135}, OnUsb2(kFlagsRVA08), 3, 2, 2, 1.85f},
    {"VX-20", "RVA09", {0x1122}, kFlagsRVA09, 2, 3, 3, 2.4f},
    {"VX-20(USB2.0)", "RVA09", {0x1123}, OnUsb2(kFlagsRVA09), 2, 3, 3, 2.4f},
    {"VX-20", "RVA10", {0x1556}, kFlagsRVA10, 2, 3, 3, 2.4f},
    {"VXW20A", "RVA10", {0x1651}, kFlagsRVA10, 2, 3, 3, 2.4f},
    {"VX-20(USB2.0)", "RVA10", {0x1557}, OnUsb2(kFlagsRVA10), 2, 3, 3, 2.4f},
    {"VXW20A(USB2.0)", "RVA10", {0x1651}, OnUsb2(kFlagsRVA10), 2, 3, 3, 2.4f},
    {"VX-3.1", "RVB01", {0x1107}, kFlagsRVB01, 2, 3, 3, 2.5f},
    {"VX-3.1", "RVB01V2", {0x1381}, kFlagsRVB01V2, 2, 4, 4, 2.5f},
    {"VX-5.0", "RVB02", {0x1208}, kFlagsRVB02, 2, 2, 2, 2.0f},
    {"VX-5.3", "RVB03", {0x1108}, kFlagsRVB03, 2, 2, 2, 2.4f},
    {"VX-3", "RVC01", {0xF310}, kFlagsRVC01, 5, 3, 3, 3.2f},
    {"VX-5", "RVC02", {0xF510}, kFlagsRVC02, 6, 3, 3, 2.2f},
    {"VX-5", "RVC02V4", {0x1396}, kFlagsRVC02V4, 2, 3, 3, 2.2f},
    {"VX-10", "RVD01", {0x3010}, kFlagsRVD01, 3, 3, 3, 1.67f},
    {"VX-10(USB2.0)", "RVD01", {0x4010}, OnUsb2(kFlagsRVD01), 3, 3, 3, 1.67f},
    {"VX-10", "RVD01V4", {0x139B}, kFlagsRVD01V4, 2, 3, 3, 1.55f},
    {"VX-10(USB2.0)", "RVD01V4", {0x139C}, OnUsb2(kFlagsRVD01V4), 2, 3, 3, 1.55f},
    {"VX-14", "RVD02", {0x3014, 0x3B14}, kFlagsRVD02, 3, 3, 3, 1.4f},
    {"VX-14(USB2.0)", "RVD02", {0x4014, 0x4B14}, OnUsb2(kFlagsRVD02), 3, 3, 3, 1.4f},
    {"VX-16", "RVE01", {0x113C}, kFlagsRVE01, 2, 3, 3, 1.335f},
    {"VX-16(USB2.0)", "RVE01", {0x113D}, OnUsb2(kFlagsRVE01), 2, 3, 3, 1.335f},
    {"VX-16", "RVE01V2", {0x15FD}, kFlagsRVE01V2, 2, 3, 3, 1.4f},
    {"VX-16(USB2.0)", "RVE01V2", {0x15FE}, OnUsb2(kFlagsRVE01V2), 2, 3, 3, 1.4f},
    {"VX-18", "RVE02", {0x1142}, kFlagsRVE02, 3, 3, 3, 1.25f},
    {"VX-18(USB2.0)", "RVE02", {0x1143}, OnUsb2(kFlagsRVE02), 3, 3, 3, 1.25f},
    {"VX-18", "RVE02V2", {0x15FF}, kFlagsRVE02V2, 2, 3, 3, 1.4f},
    {"VX-18(USB2.0)", "RVE02V2", {0x1600}, OnUsb2(kFlagsRVE02V2), 2, 3, 3, 1.4f},
    {"QWF", "QWF", {0x14AD}, kModelFocusUnit, 0, 0, 0, 0.0f},
    {"QWF", "QWF2", {0x16C4}, kModelFocusUnit, 0, 0, 0, 0.0f},
    {"FILTERWHEEL", "FILTERWHEEL", {0xBF10}, kModelFilterWheel, 0, 0, 0, 0.0f},
    {"FwUpdater", "FwUpdater", {0x158E, 0x00E1}, kModelImageless, 0, 0, 0, 0.0f},
    {"LEDLightSource", "LEDLIGHTSOURCE", {0x14D4}, kModelImageless, 0, 0, 0, 0.0f},
};
// clang-format on
const size_t kModelRowCount = sizeof kModelRows / sizeof kModelRows[0];

// Scans the table for an exact, case-sensitive match, so RVA04 does not find RVA04V2. The code
// must not be null, as it goes straight to strcmp. The result points into the static table and is
// never to be freed.
const ModelConstants* FindModelConstants(const char* code) {
    for (const ModelConstants& c : kModelConstants) {
        if (std::strcmp(c.code, code) == 0) return &c;
    }
    return nullptr;
}

// Fills a Model in three steps: the fields of the row, the values common to all rows, then the
// sensor constants. The order lets an accessory leave after the second step with those defaults in
// place. Fields not assigned here keep whatever Model's own initialisation gives them until
// RegisterRow runs FixModel.
Model BuildModel(const ModelRow& row) {
    Model m;
    m.name = row.name;
    m.flag = row.flag;
    m.maxspeed = row.maxspeed;
    m.preview = row.preview;
    m.still = row.still;
    m.xpixsz = row.pixelSize;
    m.ypixsz = row.pixelSize;
    // Rows list one or two ids and the rest are zero by aggregate initialisation. The zeros do no
    // harm in a search, because FindModelByPid refuses product id 0.
    for (int i = 0; i < 3; ++i) m.pid[i] = row.pid[i];
    m.code = row.code;

    // Values every row carries, accessories included.
    m.autoexpostep = 3;
    m.curve = 1;
    m.defswitch = 1;
    m.fanoff = 1;
    m.precisedef = 90;
    m.field = 1;
    m.maxCDS = 15;
    m.HdrK = 1;
    m.deftectarget = 100;
    m.mintectarget = -500;
    m.maxtectarget = 400;
    m.triggertimeout[0] = 102;
    m.triggertimeout[1] = 4000;
    m.triggertimeout[2] = 8000;
    // Gain is in percent, so 100 is a factor of 1 and a maxgain of 5000 a factor of 50. The
    // maximum differs by sensor and is set further down, for cameras only.
    m.mingain = 100;
    m.defgain = 100;
    // Tells the two rows named QWF apart by code, since their names are equal: QWF gets 0 and QWF2
    // gets 1.
    m.hid = std::strcmp(row.code, "QWF2") == 0 ? 1 : 0;

    // A failed lookup is the only thing that marks a row as an accessory. A camera row whose code
    // is misspelt would therefore be registered without resolutions and without any error.
    const ModelConstants* c = FindModelConstants(row.code);
    if (!c) {
        // Accessories: no sensor, no resolutions, no colour; a pixel format outside the table.
        m.bayer = 4;
        m.defpixelformat = 21;
        return m;
    }
    // Copies the pointer, not the list, so the USB 3 and USB 2 rows of a code share one array.
    m.reslist = c->reslist;
    m.bayer = c->bayer;
    m.defres = c->defres;
    m.defskip = c->defskip;
    m.defcg = c->defcg;
    m.defspeed = c->defspeed;
    m.maxgain = c->maxgain;
    // Microseconds. Each entry keeps minimum <= default <= maximum, for example 13, 10000 and
    // 3480000 for RVE01V2.
    m.minexpo = c->minexpo;
    m.maxexpo = c->maxexpo;
    m.defexpo = c->defexpo;
    // The byte count is that of the destination, so both arrays must keep the same element type
    // and length; the same holds for the matrix below.
    std::memcpy(m.wbgain, c->wbgain, sizeof m.wbgain);
    std::memcpy(m.colormatrix, c->colormatrix, sizeof m.colormatrix);
    return m;
}

// Must run once, on an empty table: a second call would append all rows again. The row order
// becomes the slot order, and thus decides which row a search finds first.
void RegisterAllRows() {
    for (const ModelRow& row : kModelRows) RegisterRow(BuildModel(row), nullptr);
}

} // namespace zecam
