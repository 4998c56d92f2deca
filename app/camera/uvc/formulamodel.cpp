/*
 * Translates gain, exposure and flip settings into sensor register codes and back for a table of
 * camera models. Model::create() finds the model's row through rowFor() and builds a FormulaModel
 * on it; put() and get() dispatch on the property id to a helper, which switches on the row's
 * gain, exposure or flip kind. Each put helper has a get counterpart that inverts its formula, so
 * a formula, its registers and its constants must change on both sides together. Results are read
 * back from the controller rather than remembered, so rounding in a code shows up: a gain of 200
 * on KUA01 comes back as 199.
 */
#include "formulamodel.h"

#include "ifquvsam.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace QuvsamStatus;

// Each kind stands for a pair of inverse formulas, one case in putGain() and one in getGain(). A
// kind handled in neither switch falls through to kNotImplemented.
enum class GainKind { G1, G2, G3, G4, G5, G6, G7 };
// E1 and E2 share the same start and frame arithmetic and differ in how the bytes are packed. E1
// to E4 travel as one block through the controller's property call, while E5 works on two
// registers instead.
enum class ExposureKind { E1, E2, E3, E4, E5 };
// Selects which registers and bits putFlip() changes and getFlip() tests; the bit numbers in the
// second must match the masks in the first.
enum class FlipKind { F1, F2, F3, F4, F5, F6, F7, F8 };

// Gain: registers A and B, mask M of register B, constant K of the analogue-gain code.
struct GainSpec {
    // G1, G3 and G5 use only register a. G6 and G7 use none of the other fields, because their
    // register addresses are written directly into putGain() and getGain().
    GainKind kind;
    unsigned a;
    unsigned b;
    unsigned m;
    int k;
};

// Exposure, with lines = t x r (truncated, at least 1).
// E1/E2: shutter start and frame length in lines; below l lines start = shortStart - lines and the
// frame length is shortFrame, from l on start = longStart and the frame length lines + longStart (0xFFFFF
// from capFrom lines on when capFrom is not 0); h masks the frame length's bits 16 and up, d is
// subtracted on reading.
// E3: frame length f up to l lines, else lines + o, capped at 0xFFFF. E4: lines read back times q.
struct ExposureSpec {
    ExposureKind kind;
    double r;
    long l;
    long shortStart;
    long shortFrame;
    long longStart;
    long capFrom;
    unsigned h;
    long d;
    long f;
    long o;
    double q;
};

// The rows are positional, so the values must follow the field order of ExposureSpec. Traced for t
// = 10000: 10000 x 96.098 / 2200 gives 436 lines, below l = 1118, so start = 1124 - 436 = 688 and
// the frame is 1125. Reading computes 1125 - 688 - 1 = 436 lines, hence the d of 1, and returns
// 9981.
constexpr ExposureSpec kEA{ExposureKind::E1, 96.098 / 2200, 1118, 1124, 1125, 8, 0, 3, 1, 0, 0, 0};
// capFrom + longStart is exactly 0xFFFFF here (0xFFFF6 + 9), and likewise in the other rows that
// have a cap. Change one and the other has to follow, or the frame length would jump at the cap or
// outgrow its 20 bits.
constexpr ExposureSpec kEB{ExposureKind::E1, 66.0 / 550, 4491, 4500, 4500, 9, 0xFFFF6, 15, 0, 0, 0, 0};
constexpr ExposureSpec kEBp{ExposureKind::E1, 49.5 / 550, 4491, 4500, 4500, 9, 0xFFFF6, 15, 0, 0, 0, 0};
constexpr ExposureSpec kEC{ExposureKind::E1, 72.0 / 1066, 2242, 2250, 2250, 8, 0xFFFF7, 15, 0, 0, 0, 0};
constexpr ExposureSpec kED{ExposureKind::E2, 36.0 / 264, 4538, 4550, 4550, 12, 0xFFFF3, 15, 0, 0, 0, 0};
// f equals l + 1 + o (3077 + 1 + 22 = 3100), so the frame length does not jump when the line count
// passes l. The next row keeps the same relation: 797 + 1 + 4 = 802.
constexpr ExposureSpec kEE{ExposureKind::E3, 840.0 / 13500, 3077, 0, 0, 0, 0, 0, 0, 3100, 22, 0};
constexpr ExposureSpec kEF{ExposureKind::E3, 36.0 / 1478, 797, 0, 0, 0, 0, 0, 0, 802, 4, 0};
// q is the reciprocal of r, written as its own quotient: 0.5 x 2200 / 74.25 is 1 / 0.0675, about
// 14.81. Changing r without q would make getExposure() disagree with putExposure().
constexpr ExposureSpec kEG{ExposureKind::E4, 0.0675, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5 * 2200 / 74.25};
constexpr ExposureSpec kEH{ExposureKind::E4, 74.25 / 2200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2200 / 74.25};
constexpr ExposureSpec kE5{ExposureKind::E5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

constexpr GainSpec kGainA01{GainKind::G1, 0x3014, 0, 0, 0};
constexpr GainSpec kGainA02{GainKind::G3, 0x305E, 0, 0, 0};
constexpr GainSpec kGainA04{GainKind::G2, 0x30E8, 0x30E9, 7, 0};
constexpr GainSpec kGainA05{GainKind::G4, 0x300A, 0x300B, 7, 2048};
constexpr GainSpec kGainA06{GainKind::G2, 0x3090, 0x3091, 1, 0};
constexpr GainSpec kGainA07{GainKind::G4, 0x205, 0x204, 3, 1024};
constexpr GainSpec kGainE01{GainKind::G5, 0x350B, 0, 0, 0};
constexpr GainSpec kGainG6{GainKind::G6, 0, 0, 0, 0};
constexpr GainSpec kGainG7{GainKind::G7, 0, 0, 0, 0};

// Unit and selector address the exposure block for kinds E1 to E4; putExposure() and getExposure()
// must use the same pair.
constexpr unsigned kCameraUnit = 1;
constexpr unsigned kExposureSelector = 13;
// Ties time to lines for E5: t x clock = lines x line length. With a line length of 3000, t =
// 10000 gives 3826500 / 3000 = 1275 lines, which read back as 9996.
constexpr double kE5Clock = 382.65;
constexpr unsigned kE5LineLength = 0x300C;
constexpr unsigned kE5Lines = 0x3012;

} // namespace

// One camera model: the formulas it uses, the upper limits that range() reports, and its image
// size. The initialisers in kModels are positional, so a new field needs a value in the matching
// place of every row.
struct ModelRow {
    const char* name;
    GainSpec gain;
    int gainMax;
    ExposureSpec exposure;
    int exposureMax;
    FlipKind flip;
    bool flipC1; // F3 brackets the vertical flip with writes of 1 and 0 to 0x3001
    int width;
    int height;
    bool mark1, mark2, mark3;
};

namespace {

using F = FlipKind;
// Names are unique, so the order of rows does not affect the lookup. The table has static storage,
// which keeps the pointers handed out by rowFor() valid while the program runs.
const ModelRow kModels[] = {
    {"KUA01", kGainA01, 3000, kEA, 2000000, F::F1, false, 1920, 1080, false, false, false},
    {"KUA02", kGainA02, 500, kE5, 1000000, F::F2, false, 2592, 1944, false, false, false},
    {"KUA04", kGainA04, 5000, kEB, 2000000, F::F3, true, 2592, 1944, false, false, false},
    {"KUA05", kGainA05, 5000, kED, 2000000, F::F4, false, 3840, 2160, false, false, false},
    {"KUA06", kGainA06, 5000, kEC, 2000000, F::F5, false, 3840, 2160, false, false, false},
    {"KUA07", kGainA07, 5000, kEE, 2000000, F::F6, false, 3840, 3040, false, false, false},
    {"KUB01", kGainA01, 3000, kEA, 2000000, F::F1, false, 1520, 856, false, true, false},
    {"KUB02", kGainA01, 3000, kEA, 2000000, F::F1, false, 1920, 1080, false, true, false},
    {"KUB03", kGainA01, 3000, kEA, 2000000, F::F1, false, 1920, 1080, false, true, false},
    {"KUB04", kGainA04, 5000, kEB, 2000000, F::F3, false, 2592, 1944, false, true, false},
    {"KUB05", kGainA06, 5000, kEC, 2000000, F::F5, false, 3840, 2160, false, true, false},
    {"KUC01", kGainA04, 5000, kEB, 2000000, F::F3, false, 2592, 1944, false, false, false},
    {"KUD01", kGainA04, 5000, kEBp, 2000000, F::F3, false, 2592, 1944, true, false, false},
    {"KUE01", kGainE01, 1500, kEF, 2000000, F::F7, false, 1280, 720, false, false, false},
    {"KUE02", kGainG6, 1500, kEG, 2000000, F::F8, false, 1520, 856, false, false, false},
    {"KUE03", kGainA01, 3000, kEA, 2000000, F::F1, false, 1920, 1080, false, false, false},
    {"KUE04", kGainG6, 1500, kEG, 2000000, F::F8, false, 1920, 1080, false, false, false},
    {"KUE05", kGainA02, 500, kE5, 1000000, F::F2, false, 2592, 1944, false, false, false},
    {"KUE06", kGainA02, 500, kE5, 1000000, F::F2, false, 2592, 1944, false, false, false},
    {"KUE07", kGainA04, 5000, kEB, 2000000, F::F3, false, 2592, 1944, false, false, false},
    {"KUE08", kGainA05, 5000, kED, 2000000, F::F4, false, 3840, 2160, false, false, false},
    {"KUE09", kGainA06, 5000, kEC, 2000000, F::F5, false, 3840, 2160, false, false, false},
    {"KUE10", kGainA07, 5000, kEE, 2000000, F::F6, false, 3840, 3040, false, false, false},
    {"KUF01", kGainG7, 1500, kEH, 2000000, F::F8, false, 1920, 1080, false, false, false},
    {"KUF02", kGainA04, 5000, kEB, 2000000, F::F3, false, 2592, 1944, false, false, false},
    {"KUG01", kGainA06, 5000, kEC, 2000000, F::F5, false, 2592, 1944, false, true, true},
    {"KUG02", kGainA04, 5000, kEB, 2000000, F::F3, false, 2592, 1944, false, true, true},
};

// Camera model names served by another name's class.
struct Alias {
    const char* name;
    const char* className;
};
constexpr Alias kAliases[] = {{"KUA03", "KUE06"}};

// Truncation toward zero that saturates instead of overflowing (NaN gives 0).
int toInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(v);
}

// Reads that end the operation with their status.
#define RETURN_IF_FAILED(expr)                                                                               \
    do {                                                                                                     \
        if (int rc_ = (expr); rc_ != kOk) return rc_;                                                        \
    } while (0)

} // namespace

// Matching is exact and case-sensitive. An alias is compared with the name passed in, not with an
// earlier result, so aliases do not chain. KUA03 yields the KUE06 row, and className() then
// reports KUE06.
const ModelRow* FormulaModel::rowFor(const std::string& name) {
    std::string className = name;
    for (const Alias& a : kAliases)
        if (name == a.name) className = a.className;
    for (const ModelRow& row : kModels)
        if (className == row.name) return &row;
    return nullptr;
}

// Returns null for a name with neither a row nor an alias, so callers must check the result.
// range() and the size getters need only the row, but put() and get() work through controller_,
// which has to be valid by then.
std::unique_ptr<Model> Model::create(const std::string& name, IfQuvsam* controller) {
    const ModelRow* row = FormulaModel::rowFor(name);
    if (!row) return nullptr;
    return std::make_unique<FormulaModel>(*row, controller);
}

int FormulaModel::maxWidth() const {
    return row_.width;
}
int FormulaModel::maxHeight() const {
    return row_.height;
}
bool FormulaModel::mark1() const {
    return row_.mark1;
}
bool FormulaModel::mark2() const {
    return row_.mark2;
}
bool FormulaModel::mark3() const {
    return row_.mark3;
}
const char* FormulaModel::className() const {
    return row_.name;
}

// Limits come from the row without touching the device. Any of the three pointers may be null when
// the caller does not need that value. The flip ids have no range and give kNotImplemented, with
// the outputs left as they were.
int FormulaModel::range(unsigned id, int* minimum, int* maximum, int* def) {
    int mn, mx, df;
    // Gain is in hundredths, so 100 means a factor of 1, the point where the logarithmic formulas
    // produce code 0.
    if (id == QuvsamId::kGain) {
        mn = 100, mx = row_.gainMax, df = 100;
    } else if (id == QuvsamId::kExposure) {
        mn = 100, mx = row_.exposureMax, df = 10000;
    } else {
        return kNotImplemented;
    }
    if (minimum) *minimum = mn;
    if (maximum) *maximum = mx;
    if (def) *def = df;
    return kOk;
}

int FormulaModel::put(unsigned id, int value) {
    switch (id) {
    case QuvsamId::kGain:
        return putGain(value);
    case QuvsamId::kExposure:
        return putExposure(value);
    case QuvsamId::kVFlip:
        return putFlip(true, value);
    case QuvsamId::kHFlip:
        return putFlip(false, value);
    default:
        return kNotImplemented;
    }
}

int FormulaModel::get(unsigned id, int* value) {
    // This is the one null check on the way in; the get helpers write through the pointer without
    // repeating it.
    if (!value) return kBadArgument;
    switch (id) {
    case QuvsamId::kGain:
        return getGain(value);
    case QuvsamId::kExposure:
        return getExposure(value);
    case QuvsamId::kVFlip:
        return getFlip(true, value);
    case QuvsamId::kHFlip:
        return getFlip(false, value);
    default:
        return kNotImplemented;
    }
}

// Turns a gain in hundredths into the register code of the row's kind. The formulas are meant for
// values from the 100 that range() reports upward, where the codes start at zero or at their base
// offset.
int FormulaModel::putGain(int g) {
    const GainSpec& s = row_.gain;
    IfQuvsam& io = *controller_;
    switch (s.kind) {
    case GainKind::G1:
    case GainKind::G2: {
        // 0.3 dB steps; the logarithm has no value for g <= 0.
        if (g <= 0) return kBadArgument;
        // The code counts steps of 0.3 dB, truncated. A gain of 200 is 6.02 dB, so 6.02 x 10 / 3
        // gives 20. Up to the largest gainMax used with G2, 5000, the code is 113 and register b
        // receives 0.
        const int code = toInt(20 * std::log10(g / 100.0) * 10 / 3);
        if (s.kind == GainKind::G1) return io.writeReg16(s.a, unsigned(code) & 0xFFFF);
        RETURN_IF_FAILED(io.writeReg16(s.a, unsigned(code) & 0xFF));
        return io.writeReg16(s.b, unsigned(code / 256) & s.m);
    }
    case GainKind::G3: {
        const double x = g / 100.0 - 1;
        const double whole = std::trunc(x);
        // Whole part and sixteenths of the gain above 1 are packed next to each other: 250 gives x
        // = 1.5, so 16 + 8 = 24, and with 0x2000 the register gets 0x2018. getGain() ignores the
        // 0x2000 bit.
        const int code = toInt(whole * 16 + (x - whole) * 16) | 0x2000;
        return io.writeReg16(s.a, unsigned(code) & 0xFFFF);
    }
    case GainKind::G4: {
        if (g <= 0) return kBadArgument; // 100 / g
        // Solves gain = K / (K - code) for the code. With K = 2048 a gain of 200 gives 1024, split
        // into 0 for register a and 4 for register b. The result stays below K for any positive g,
        // so the code getGain() rejects is not produced here.
        const int c = toInt((1 - 100.0 / g) * s.k);
        RETURN_IF_FAILED(io.writeReg16(s.a, unsigned(c) & 0xFF));
        return io.writeReg16(s.b, unsigned(c / 256) & s.m);
    }
    case GainKind::G5: {
        // Integer version of a split into whole multiples and sixteenths. 150 gives 16 + 8 = 24
        // and reads back as 150; 110 gives 16 + 1 = 17 and reads back as 106, because both
        // directions truncate.
        const int code = (g / 100) * 16 + ((g % 100) * 16) / 100;
        return io.writeReg16(s.a, unsigned(code) & 0xFFFF);
    }
    // The coarse step doubles at 200, 400 and 800, and the fine part fills the span in between
    // from 32 upward. Each divisor keeps the fine code within 32 to 63 for gains from 100 to the
    // 1500 limit. 150 gives coarse 3 and 16 + 32 = 48, which reads back as 149.
    case GainKind::G6: {
        unsigned coarse;
        double fine;
        if (g <= 199)
            coarse = 3, fine = (g - 100) / 3.1;
        else if (g <= 399)
            coarse = 7, fine = (g - 200) / 6.3;
        else if (g <= 799)
            coarse = 15, fine = (g - 400) / 13.0;
        else
            coarse = 31, fine = (g - 800) / 25.0;
        RETURN_IF_FAILED(io.writeReg16(0x3E08, coarse));
        return io.writeReg16(0x3E09, unsigned(toInt(fine) + 32) & 0xFF);
    }
    case GainKind::G7: {
        unsigned coarse;
        int base;
        if (g <= 199)
            coarse = 0, base = 100;
        else if (g <= 399)
            coarse = 1, base = 200;
        else if (g <= 799)
            coarse = 3, base = 400;
        else if (g <= 1599)
            coarse = 7, base = 800;
        else if (g <= 3199)
            coarse = 15, base = 1600;
        else
            coarse = 31, base = 3200;
        RETURN_IF_FAILED(io.writeReg16(0x3E09, coarse));
        RETURN_IF_FAILED(io.writeReg16(0x3E06, 0));
        // Rounds to the nearest step where the other kinds truncate; four steps make up 0.031 of
        // the base gain. For 300 the base is 200, so 0.5 / 0.031 x 4 rounds to 65 and 193 is
        // written; getGain() turns that back into 300.
        const int fine = toInt(std::round((double(g) / base - 1) / 0.031 * 4));
        return io.writeReg16(0x3E07, unsigned(fine + 128) & 0xFF);
    }
    }
    return kNotImplemented;
}

int FormulaModel::getGain(int* g) {
    const GainSpec& s = row_.gain;
    IfQuvsam& io = *controller_;
    uint16_t a = 0, b = 0;
    switch (s.kind) {
    // 0.3 dB per code divided by the 20 of the decibel formula gives the exponent code x 3 / 200.
    // Code 20 becomes 10 to the power 0.3, or 199 after truncation.
    case GainKind::G1:
        RETURN_IF_FAILED(io.readReg16(s.a, &a));
        *g = toInt(std::pow(10.0, (a & 0xFF) * 3 / 200.0) * 100);
        return kOk;
    case GainKind::G2: {
        RETURN_IF_FAILED(io.readReg16(s.a, &a));
        RETURN_IF_FAILED(io.readReg16(s.b, &b));
        const unsigned c = (unsigned(b) * 256 + a) % 65536;
        *g = toInt(std::pow(10.0, c * 3 / 200.0) * 100);
        return kOk;
    }
    // The modulo 8 drops the 0x2000 bit that putGain() sets: 0x2018 / 16 is 0x201, which leaves 1,
    // and with 8 sixteenths and the added 1 the gain is 250.
    case GainKind::G3:
        RETURN_IF_FAILED(io.readReg16(s.a, &a));
        *g = toInt(((a % 16) * 0.0625 + ((a / 16) % 8) + 1) * 100);
        return kOk;
    // Rebuilds the code from both registers and applies K / (K - code). A code equal to K would
    // divide by zero, so it is turned into an error first.
    case GainKind::G4: {
        RETURN_IF_FAILED(io.readReg16(s.a, &a));
        RETURN_IF_FAILED(io.readReg16(s.b, &b));
        const long c = (long(b) * 256 + a) % 65536;
        if (c == s.k) return kFailure; // no gain has this code
        *g = toInt(100.0 * s.k / (s.k - c));
        return kOk;
    }
    case GainKind::G5:
        RETURN_IF_FAILED(io.readReg16(s.a, &a));
        *g = (a / 16) * 100 + ((a % 16) * 100) / 16;
        return kOk;
    // Each case inverts one branch of putGain(). The last two are simplified: (fine - 32) x 13 +
    // 400 equals 13 x fine - 16, and (fine - 32) x 25 + 800 equals 25 x fine.
    case GainKind::G6: {
        RETURN_IF_FAILED(io.readReg16(0x3E08, &a));
        RETURN_IF_FAILED(io.readReg16(0x3E09, &b));
        const int fine = b;
        switch (a) {
        case 3:
            *g = toInt((fine - 32) * 3.1 + 100);
            break;
        case 7:
            *g = toInt((fine - 32) * 6.3 + 200);
            break;
        case 15:
            *g = 13 * fine - 16;
            break;
        case 31:
            *g = 25 * fine;
            break;
        default:
            break; // a coarse step the formulas do not know: value unchanged
        }
        return kOk;
    }
    case GainKind::G7: {
        RETURN_IF_FAILED(io.readReg16(0x3E09, &a));
        RETURN_IF_FAILED(io.readReg16(0x3E07, &b));
        int base;
        switch (a) {
        case 0:
            base = 100;
            break;
        case 1:
            base = 200;
            break;
        case 3:
            base = 400;
            break;
        case 7:
            base = 800;
            break;
        case 15:
            base = 1600;
            break;
        case 31:
            base = 3200;
            break;
        default:
            return kOk; // value unchanged
        }
        *g = toInt(((int(b) - 128) * 0.031 * 0.25 + 1) * base);
        return kOk;
    }
    }
    return kNotImplemented;
}

// Converts t to sensor lines and sends them in the layout of the row's kind. E5 is handled first
// because its line length is read from the sensor on each call instead of being fixed in the
// table.
int FormulaModel::putExposure(int t) {
    const ExposureSpec& e = row_.exposure;
    IfQuvsam& io = *controller_;
    if (e.kind == ExposureKind::E5) {
        uint16_t lineLength = 0;
        RETURN_IF_FAILED(io.readReg16(kE5LineLength, &lineLength));
        if (lineLength == 0) return kFailure; // a line length of 0 gives no line count
        const int lines = toInt(t * kE5Clock / lineLength);
        return io.writeReg16(kE5Lines, unsigned(lines) & 0xFFFF);
    }
    long lines = toInt(t * e.r);
    if (lines < 1) lines = 1; // below one line is one line
    uint8_t bytes[6] = {};
    unsigned length = 0;
    switch (e.kind) {
    case ExposureKind::E1:
    case ExposureKind::E2: {
        long start, frame;
        // The short branch keeps the frame length fixed and moves the start towards its beginning
        // as lines grow. From l on the start stays put and the frame grows instead. In each row l
        // is smaller than shortStart, so the subtraction stays positive.
        if (lines < e.l) {
            start = e.shortStart - lines;
            frame = e.shortFrame;
        } else {
            start = e.longStart;
            // The cap keeps the sum from passing 20 bits. The limits reported by range() stay well
            // below it: KUA04 reaches about 240000 lines at 2000000, against a capFrom of 0xFFFF6.
            frame = e.capFrom && lines >= e.capFrom ? 0xFFFFF : lines + e.longStart;
        }
        bytes[0] = uint8_t(start);
        bytes[1] = uint8_t(start >> 8);
        // Both layouts are low byte first. E1 gives the start three bytes, the top one zero, while
        // E2 gives it two, so the frame length begins at byte 3 or byte 2. getExposure() relies on
        // the same offsets.
        if (e.kind == ExposureKind::E1) {
            bytes[2] = 0;
            bytes[3] = uint8_t(frame);
            bytes[4] = uint8_t(frame >> 8);
            bytes[5] = uint8_t((frame >> 16) & e.h);
            length = 6;
        } else {
            bytes[2] = uint8_t(frame);
            bytes[3] = uint8_t(frame >> 8);
            bytes[4] = uint8_t((frame >> 16) & 0xF);
            length = 5;
        }
        break;
    }
    case ExposureKind::E3: {
        long frame = lines <= e.l ? e.f : lines + e.o;
        // When the frame is capped the lines are cut as well, so the gap of o between them
        // remains: with o = 22 they stop at 65513. On KUA07 this happens for t above roughly 1.05
        // million.
        if (frame > 0xFFFF) {
            frame = 0xFFFF;
            lines = 0xFFFF - e.o;
        }
        bytes[0] = uint8_t(frame);
        bytes[1] = uint8_t(frame >> 8);
        bytes[2] = uint8_t(lines);
        bytes[3] = uint8_t(lines >> 8);
        length = 4;
        break;
    }
    case ExposureKind::E4:
        // The line count is stored shifted left by four bits, highest byte first. 675 lines
        // (0x2A3) become 0x00, 0x2A, 0x30, and reading gives 42 x 16 + 48 / 16 = 675.
        bytes[0] = uint8_t((lines / 4096) % 16);
        bytes[1] = uint8_t((lines / 16) % 256);
        bytes[2] = uint8_t((lines * 16) % 256);
        length = 3;
        break;
    case ExposureKind::E5:
        break;
    }
    return io.put_Property(kCameraUnit, kExposureSelector, length, bytes);
}

int FormulaModel::getExposure(int* t) {
    const ExposureSpec& e = row_.exposure;
    IfQuvsam& io = *controller_;
    if (e.kind == ExposureKind::E5) {
        uint16_t lineLength = 0, lines = 0;
        RETURN_IF_FAILED(io.readReg16(kE5LineLength, &lineLength));
        RETURN_IF_FAILED(io.readReg16(kE5Lines, &lines));
        *t = toInt(double(lineLength) * lines / kE5Clock);
        return kOk;
    }
    uint8_t b[6] = {};
    // The lengths have to equal those putExposure() sends for the same kind, since the bytes are
    // decoded by the same offsets.
    const unsigned length = e.kind == ExposureKind::E1   ? 6
                            : e.kind == ExposureKind::E2 ? 5
                            : e.kind == ExposureKind::E3 ? 4
                                                         : 3;
    RETURN_IF_FAILED(io.get_Property(kCameraUnit, kExposureSelector, length, b, nullptr));
    switch (e.kind) {
    // The exposed lines are the distance from start to frame end, so one expression serves both
    // the short and the long branch. Dividing by r turns lines back into t.
    case ExposureKind::E1: {
        const long start = b[0] + b[1] * 256L + (b[2] & e.h) * 65536L;
        const long frame = b[3] + b[4] * 256L + (b[5] & e.h) * 65536L;
        *t = toInt((frame - start - e.d) / e.r);
        break;
    }
    case ExposureKind::E2: {
        const long start = b[0] + b[1] * 256L;
        const long frame = b[2] + b[3] * 256L + (b[4] & 0xF) * 65536L;
        *t = toInt((frame - start) / e.r);
        break;
    }
    case ExposureKind::E3:
        *t = toInt((b[2] + b[3] * 256L) / e.r);
        break;
    case ExposureKind::E4:
        *t = toInt(((b[0] % 16) * 4096L + b[1] * 16L + b[2] / 16) * e.q);
        break;
    case ExposureKind::E5:
        break;
    }
    return kOk;
}

// Any nonzero value switches the flip on. Where both directions share a register it is read first,
// so that the new value can be built from the current one.
int FormulaModel::putFlip(bool vertical, int a) {
    IfQuvsam& io = *controller_;
    const bool on = a != 0;
    uint16_t v = 0;
    switch (row_.flip) {
    case FlipKind::F1: {
        RETURN_IF_FAILED(io.readReg16(0x3007, &v));
        // Vertical is bit 0 and horizontal bit 1; F5 has them the other way round. Switching one
        // off masks with the other's bit: from 3, horizontal off gives 3 & 1 = 1, so the vertical
        // flip survives.
        const unsigned bit = vertical ? 1 : 2;
        return io.writeReg16(0x3007, on ? (v % 4) | bit : v & (3 - bit));
    }
    case FlipKind::F2: {
        RETURN_IF_FAILED(io.readReg16(0x301D, &v));
        // Only the two flip bits are kept. Register 0x2106 then gets the same pair as a byte: with
        // both flips on, w is 0x300 and 3 is written.
        unsigned w = v & 0x300;
        const unsigned bit = vertical ? 0x200 : 0x100;
        w = on ? w | bit : w & (0x300 - bit);
        RETURN_IF_FAILED(io.writeReg16(0x301D, w));
        return io.writeReg8(0x2106, w / 256);
    }
    case FlipKind::F3:
        // Each direction has its own register here, so nothing has to be read first. The vertical
        // flip also needs values in 0x3081 and 0x3083 that depend on its state.
        if (!vertical) return io.writeReg16(0x304E, on);
        if (row_.flipC1) RETURN_IF_FAILED(io.writeReg16(0x3001, 1));
        RETURN_IF_FAILED(io.writeReg16(0x304F, on));
        RETURN_IF_FAILED(io.writeReg16(0x3081, on ? 254 : 2));
        RETURN_IF_FAILED(io.writeReg16(0x3083, on ? 254 : 2));
        if (row_.flipC1) return io.writeReg16(0x3001, 0);
        return kOk;
    case FlipKind::F4:
        if (!vertical) return kNotImplemented;
        RETURN_IF_FAILED(io.readReg16(0x301A, &v));
        return io.writeReg16(0x301A, unsigned(on) + (v & 2));
    case FlipKind::F5: {
        RETURN_IF_FAILED(io.readReg16(0x3030, &v));
        const unsigned bit = vertical ? 2 : 1;
        return io.writeReg16(0x3030, on ? (v % 4) | bit : v & (3 - bit));
    }
    case FlipKind::F6: {
        int w = 0;
        // Both registers are read before either is written, so a failed read leaves the sensor
        // unchanged.
        RETURN_IF_FAILED(io.readReg16(0x101, &v));
        RETURN_IF_FAILED(io.readReg8(0x2106, &w));
        unsigned reg, reg8;
        if (vertical) {
            reg = on ? (v % 4) | 2 : v & 1;
            reg8 = on ? unsigned(w) | 2 : unsigned(w) & 1;
        } else {
            reg = on ? (v % 4) | 1 : v & 2;
            reg8 = on ? unsigned(w) & 2 : unsigned(w) | 1;
        }
        RETURN_IF_FAILED(io.writeReg16(0x101, reg));
        return io.writeReg8(0x2106, reg8);
    }
    case FlipKind::F7:
        RETURN_IF_FAILED(io.readReg16(0x3820, &v));
        return io.writeReg16(0x3820, (v % 4) + (on ? (vertical ? 4 : 8) : 0));
    case FlipKind::F8: {
        RETURN_IF_FAILED(io.readReg16(0x3221, &v));
        // Each direction is a pair of bits switched together. They are cleared before the
        // addition, because adding 0x60 to a value that already holds it would carry into bit 7.
        const unsigned bits = vertical ? 0x60 : 0x06;
        return io.writeReg16(0x3221, ((v & ~bits) + (on ? bits : 0)) & 0xFF);
    }
    }
    return kNotImplemented;
}

// The switch only picks a register and a bit; the shared read at the end does the rest. Kinds
// without a register for the direction must return before that, as address and bit would be unset.
int FormulaModel::getFlip(bool vertical, int* value) {
    IfQuvsam& io = *controller_;
    uint16_t v = 0;
    unsigned address, bit;
    switch (row_.flip) {
    case FlipKind::F1:
        address = 0x3007, bit = vertical ? 0 : 1;
        break;
    case FlipKind::F2:
        address = 0x301D, bit = vertical ? 9 : 8;
        break;
    case FlipKind::F3:
        address = vertical ? 0x304F : 0x304E, bit = 0;
        break;
    case FlipKind::F4:
        if (!vertical) return kNotImplemented;
        address = 0x301A, bit = 0;
        break;
    case FlipKind::F5:
        address = 0x3030, bit = vertical ? 1 : 0;
        break;
    case FlipKind::F6:
        address = 0x101, bit = vertical ? 9 : 8;
        break;
    case FlipKind::F7:
        address = 0x3820, bit = vertical ? 2 : 3;
        break;
    case FlipKind::F8:
        // One bit of each pair is enough, since putFlip() sets or clears both together.
        address = 0x3221, bit = vertical ? 6 : 2;
        break;
    default:
        return kNotImplemented;
    }
    RETURN_IF_FAILED(io.readReg16(address, &v));
    *value = (v >> bit) & 1;
    return kOk;
}
