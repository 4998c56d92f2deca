// The model formulas against the sensor register file of the in-memory camera: gain kinds, exposure
// groups, flip kinds, ranges and sizes of all 27 models, and the worked KUA01 example end to end.
#include "camera/uvc/model.h"
#include "uvctestcamera.h"

#include <gtest/gtest.h>

namespace {

using namespace QuvsamStatus;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<UvcSimCamera::RegisterWrite>;

// Bytes the exposure control must hold for a model. A model not listed gets 6, so a new one with a
// shorter layout has to be added here, or its camera is built with the wrong size. The sizes agree
// with the byte rows in ExposureGroups: 5 for KUA05, 4 for KUA07 and KUE01, 3 for KUE02 and KUF01.
size_t exposureBytes(const std::string& model) {
    if (model == "KUA05" || model == "KUE08") return 5;                     // E2
    if (model == "KUA07" || model == "KUE10" || model == "KUE01") return 4; // E3
    if (model == "KUE02" || model == "KUE04" || model == "KUF01") return 3; // E4
    return 6;
}

// A simulated camera of one model. Tests set values through xu and then look in cam at what
// arrived: register writes in order, or the bytes of the exposure control.
struct Camera : VendorCamera {
    explicit Camera(const std::string& name) : VendorCamera(name, exposureBytes(name)) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // cannot do that. An unknown model name is reported here, but the test runs on.
        EXPECT_NE(xu.model(), nullptr) << name;
        // Forgets any writes made while the camera was set up, so that a test can compare the
        // whole list with exactly the writes of its own calls.
        cam.registerWrites.clear();
    }
    Bytes exposure() { return cam.xuControl(3, 13).cur; }
};

// Ids used throughout: 5 is the gain in hundredths (100 is 1x), 6 the exposure time in
// microseconds, 21 the vertical and 22 the horizontal flip.
TEST(FormulaModel, KUA01WorkedExample) {
    Camera c("KUA01");
    int value = 0;
    EXPECT_EQ(c.xu.put(5, 3000), kOk);
    // One code is 0.3 dB: 20 * log10(3000 / 100) / 0.3 = 98.47, cut to 98.
    EXPECT_EQ(c.cam.registerWrites, (Writes{{0x3014, 98, 16}}));
    EXPECT_EQ(c.xu.get(5, &value), kOk);
    // The value comes back from the code, not from the request: 100 * 10^(98 * 0.3 / 20) = 2951.
    // The 49 missing from 3000 are the fraction of a code that was cut off.
    EXPECT_EQ(value, 2951);

    EXPECT_EQ(c.xu.put(6, 10000), kOk);
    // Two little-endian numbers of three bytes: start 0x2B0 = 688, then frame length 0x465 = 1125.
    // A line takes about 22.89 us, so 10000 us is 436 whole lines, and 1125 - 436 - 1 = 688.
    EXPECT_EQ(c.exposure(), (Bytes{0xB0, 0x02, 0x00, 0x65, 0x04, 0x00}));
    EXPECT_EQ(c.xu.get(6, &value), kOk);
    // 436 lines of about 22.89 us each; the part of a line that did not fit is lost.
    EXPECT_EQ(value, 9981);
    EXPECT_EQ(c.xu.put(6, 100000), kOk); // 4368 lines: start 8, frame length 4376
    // The exposure no longer fits in 1125 lines, so the start stays at 8 and the frame grows
    // instead: 0x1118 = 4376.
    EXPECT_EQ(c.exposure(), (Bytes{8, 0, 0, 0x18, 0x11, 0}));

    // Horizontal bit (1) on, vertical bit (0) off: each put must change its own bit and keep the
    // other one.
    c.cam.registers[0x3007] = 0x0002;
    // The gain write from above is still in the list and would spoil the comparison below.
    c.cam.registerWrites.clear();
    EXPECT_EQ(c.xu.put(21, 1), kOk);
    EXPECT_EQ(c.xu.put(22, 0), kOk);
    // 2 | 1 = 3 turns the vertical flip on; clearing bit 1 then leaves 1, with the vertical flip
    // still on.
    EXPECT_EQ(c.cam.registerWrites, (Writes{{0x3007, 0x0003, 16}, {0x3007, 0x0001, 16}}));
    EXPECT_EQ(c.xu.get(21, &value), kOk);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(c.xu.get(22, &value), kOk);
    EXPECT_EQ(value, 0);
}

TEST(FormulaModel, GainKinds) {
    // Writes are compared in order as well as by value. G2 uses the 0.3 dB codes of G1 but splits
    // them over two registers: a gain of 100000000 is 120 dB, code 400 = 0x190, written as 0x90
    // and 1. G4 codes K - K * 100 / g: for KUA05 at 400 that is 2048 - 512 = 1536 = 0x600, written
    // as 0x00 and 6.
    const struct {
        const char* model;
        int gain;
        Writes writes;
        int readBack; // from the registers just written
    } cases[] = {
        {"KUA01", 100, {{0x3014, 0, 16}}, 100},        // G1
        {"KUA01", 50, {{0x3014, 0xFFEC, 16}}, 346736}, // G1, below 1x: code -20, passed through
        {"KUA04", 5000, {{0x30E8, 0x71, 16}, {0x30E9, 0, 16}}, 4954},                // G2
        {"KUA04", 100000000, {{0x30E8, 0x90, 16}, {0x30E9, 1, 16}}, 100000000},      // G2, code 400
        {"KUA06", 100000000, {{0x3090, 0x90, 16}, {0x3091, 1, 16}}, 100000000},      // G2, mask 1
        {"KUA02", 150, {{0x305E, 0x2008, 16}}, 150},                                 // G3
        {"KUE06", 500, {{0x305E, 0x2040, 16}}, 500},                                 // G3 (also KUA03)
        {"KUA05", 400, {{0x300A, 0x00, 16}, {0x300B, 6, 16}}, 400},                  // G4, K 2048
        {"KUA07", 5000, {{0x205, 0xEB, 16}, {0x204, 3, 16}}, 4876},                  // G4, K 1024
        {"KUE01", 250, {{0x350B, 40, 16}}, 250},                                     // G5
        {"KUE01", 1500, {{0x350B, 240, 16}}, 1500},                                  // G5
        {"KUE02", 150, {{0x3E08, 3, 16}, {0x3E09, 48, 16}}, 149},                    // G6
        {"KUE04", 300, {{0x3E08, 7, 16}, {0x3E09, 47, 16}}, 294},                    // G6
        {"KUE04", 500, {{0x3E08, 15, 16}, {0x3E09, 39, 16}}, 491},                   // G6
        {"KUE04", 1000, {{0x3E08, 31, 16}, {0x3E09, 40, 16}}, 1000},                 // G6
        {"KUF01", 1000, {{0x3E09, 7, 16}, {0x3E06, 0, 16}, {0x3E07, 160, 16}}, 998}, // G7
        {"KUF01", 100, {{0x3E09, 0, 16}, {0x3E06, 0, 16}, {0x3E07, 128, 16}}, 100},  // G7
        {"KUF01", 5000, {{0x3E09, 31, 16}, {0x3E06, 0, 16}, {0x3E07, 201, 16}}, 5010},
    };
    for (const auto& t : cases) {
        // A new camera for each case, so that no register or recorded write carries over from the
        // one before.
        Camera c(t.model);
        EXPECT_EQ(c.xu.put(5, t.gain), kOk) << t.model << " " << t.gain;
        EXPECT_EQ(c.cam.registerWrites, t.writes) << t.model << " " << t.gain;
        int value = -1;
        EXPECT_EQ(c.xu.get(5, &value), kOk) << t.model;
        EXPECT_EQ(value, t.readBack) << t.model << " " << t.gain;
    }
}

TEST(FormulaModel, GainsWithoutAValueAreRefused) {
    // G1, G2 and G4 take the logarithm of g / 100 or divide by g: no code exists for g <= 0.
    for (const char* model : {"KUA01", "KUA04", "KUA05", "KUA07"}) {
        for (int gain : {0, -5}) {
            Camera c(model);
            EXPECT_EQ(c.xu.put(5, gain), kBadArgument) << model << " " << gain;
            // The refusal must come before the first write: half a gain in the sensor would be
            // worse than none.
            EXPECT_TRUE(c.cam.registerWrites.empty()) << model << " " << gain;
        }
    }
    // G4 reading the code K: no gain answers it.
    Camera c("KUA05");
    // Reading G4 back divides by K - code, which is 0 for the code 2048 (8 * 256 + 0).
    c.cam.registers[0x300A] = 0x00;
    c.cam.registers[0x300B] = 8; // 2048
    int value = 7;
    EXPECT_EQ(c.xu.get(5, &value), kFailure);
    // A failed get leaves the caller's variable as it was.
    EXPECT_EQ(value, 7);
    // G2 reading a code whose gain is beyond an int saturates instead of overflowing.
    Camera big("KUA04");
    // Even the low nine bits alone give code 511, a gain of 10^7.665, about 46 million times. In
    // hundredths that is some 4.6 billion, more than an int holds.
    big.cam.registers[0x30E8] = 0xFF;
    big.cam.registers[0x30E9] = 0xFF;
    EXPECT_EQ(big.xu.get(5, &value), kOk);
    EXPECT_EQ(value, 2147483647);
    // Coarse steps the formulas do not know leave the value alone and report success.
    for (const char* model : {"KUE02", "KUF01"}) {
        Camera u(model);
        // KUE02 keeps its coarse step in 0x3E08 and KUF01 in 0x3E09. Both registers get 5, a step
        // that neither model writes in GainKinds, so one loop body serves both.
        u.cam.registers[0x3E08] = 5;
        u.cam.registers[0x3E09] = 5;
        // Set again, since the saturated read above has overwritten it.
        value = 7;
        EXPECT_EQ(u.xu.get(5, &value), kOk) << model;
        EXPECT_EQ(value, 7) << model;
    }
}

TEST(FormulaModel, ExposureGroups) {
    // Multi-byte numbers are little-endian except in E4, where the highest byte comes first. EB
    // for 10000 us: start 0xCE4 = 3300 and frame length 0x1194 = 4500, so 1200 lines of 8.33 us.
    // EE puts the frame length first and the line count second: 0x26E = 622 lines of about 16.07
    // us. Its 2000000 us would need some 124000 lines, more than 16 bits hold, so the count stops
    // at 0xFFE9 = 65513.
    const struct {
        const char* model;
        int time;
        Bytes bytes;
        int readBack;
    } cases[] = {
        {"KUA01", 0, {0x63, 0x04, 0, 0x65, 0x04, 0}, 22},         // EA: one line at least
        {"KUA04", 10000, {0xE4, 0x0C, 0, 0x94, 0x11, 0}, 10000},  // EB
        {"KUA04", 8738000, {9, 0, 0, 0xF9, 0xFF, 0x0F}, 8738000}, // EB, just below the cap
        {"KUA04", 8738100, {9, 0, 0, 0xFF, 0xFF, 0x0F}, 8738050}, // EB, frame length 0xFFFFF
        {"KUD01", 10000, {0x10, 0x0E, 0, 0x94, 0x11, 0}, 10000},  // EB': 900 lines
        {"KUA06", 10000, {0x27, 0x06, 0, 0xCA, 0x08, 0}, 9993},   // EC
        {"KUA05", 10000, {0x73, 0x0C, 0xC6, 0x11, 0x00}, 9995},   // ED (E2)
        {"KUA07", 10000, {0x1C, 0x0C, 0x6E, 0x02}, 9996},         // EE (E3)
        {"KUA07", 2000000, {0xFF, 0xFF, 0xE9, 0xFF}, 1052887},    // EE: frame length capped
        {"KUE01", 10000, {0x22, 0x03, 0xF3, 0x00}, 9976},         // EF (E3)
        {"KUE02", 10000, {0x00, 0x2A, 0x30}, 10000},              // EG (E4)
        {"KUF01", 10000, {0x00, 0x15, 0x10}, 9985},               // EH (E4)
    };
    for (const auto& t : cases) {
        Camera c(t.model);
        EXPECT_EQ(c.xu.put(6, t.time), kOk) << t.model << " " << t.time;
        EXPECT_EQ(c.exposure(), t.bytes) << t.model << " " << t.time;
        int value = -1;
        EXPECT_EQ(c.xu.get(6, &value), kOk) << t.model;
        // Where the request is not a whole number of lines, or is capped, this is the time the
        // bytes stand for and not the one asked for.
        EXPECT_EQ(value, t.readBack) << t.model << " " << t.time;
    }
}

// KUA02 writes its line count to a sensor register instead of the exposure control, and the time
// of a line depends on the line length it reads from 0x300C first.
TEST(FormulaModel, ExposureThroughTheLineLengthRegister) {
    Camera c("KUA02");
    c.cam.registers[0x300C] = 2000;
    EXPECT_EQ(c.xu.put(6, 10000), kOk);
    // A line length of 2000 makes a line about 5.23 us long, and 10000 us holds 1913 of them.
    EXPECT_EQ(c.cam.registerWrites, (Writes{{0x3012, 1913, 16}}));
    int value = -1;
    EXPECT_EQ(c.xu.get(6, &value), kOk);
    EXPECT_EQ(value, 9998);
    // A line length of 0 gives no line count: refused, nothing written.
    c.cam.registers[0x300C] = 0;
    c.cam.registerWrites.clear();
    EXPECT_EQ(c.xu.put(6, 10000), kFailure);
    EXPECT_TRUE(c.cam.registerWrites.empty());
    // A failed read of it ends the put.
    c.cam.failIoctls(EIO);
    // The status differs from the one for a line length of 0, although the register still holds 0:
    // the failed read is reported before the length is looked at.
    EXPECT_EQ(c.xu.put(6, 10000), kBadArgument);
    c.cam.failIoctls(0);
    EXPECT_TRUE(c.cam.registerWrites.empty());
}

TEST(FormulaModel, FlipKinds) {
    // Where a kind reads its register first, the bits of the other flip must survive: KUA02 turns
    // 0x0100 into 0x0300. Some kinds also write 0x2106, 8 bits wide instead of 16.
    const struct {
        const char* model;
        unsigned id;
        int value;
        // Registers filled in before the put, as pairs of address and value; setting them directly
        // adds nothing to the recorded writes.
        std::vector<std::pair<uint16_t, uint16_t>> before;
        Writes writes;
        int readBack; // get of the same id afterwards
    } cases[] = {
        {"KUA02", 21, 1, {{0x301D, 0x0100}}, {{0x301D, 0x0300, 16}, {0x2106, 3, 8}}, 1}, // F2
        {"KUA02", 22, 0, {{0x301D, 0x0300}}, {{0x301D, 0x0200, 16}, {0x2106, 2, 8}}, 0}, // F2
        {"KUA04",
         21,
         1,
         {},
         {{0x3001, 1, 16}, {0x304F, 1, 16}, {0x3081, 254, 16}, {0x3083, 254, 16}, {0x3001, 0, 16}},
         1},                                                                              // F3, group C1
        {"KUC01", 21, 0, {}, {{0x304F, 0, 16}, {0x3081, 2, 16}, {0x3083, 2, 16}}, 0},     // F3
        {"KUB04", 22, 1, {}, {{0x304E, 1, 16}}, 1},                                       // F3
        {"KUA05", 21, 1, {{0x301A, 0x0006}}, {{0x301A, 3, 16}}, 1},                       // F4
        {"KUA06", 21, 1, {{0x3030, 0x0001}}, {{0x3030, 3, 16}}, 1},                       // F5
        {"KUA06", 22, 0, {{0x3030, 0x0003}}, {{0x3030, 2, 16}}, 0},                       // F5
        {"KUA07", 21, 1, {{0x101, 0}, {0x2106, 1}}, {{0x101, 2, 16}, {0x2106, 3, 8}}, 0}, // F6: reads bit 9
        {"KUE10", 22, 1, {{0x101, 0}, {0x2106, 3}}, {{0x101, 1, 16}, {0x2106, 2, 8}}, 0}, // F6
        {"KUE01", 21, 1, {{0x3820, 0x0008}}, {{0x3820, 4, 16}}, 1},    // F7 clears horizontal
        {"KUE02", 21, 0, {{0x3221, 0x00FF}}, {{0x3221, 0x9F, 16}}, 0}, // F8
        {"KUF01", 22, 1, {{0x3221, 0}}, {{0x3221, 6, 16}}, 1},         // F8
    };
    for (const auto& t : cases) {
        Camera c(t.model);
        for (const auto& r : t.before) c.cam.registers[r.first] = r.second;
        EXPECT_EQ(c.xu.put(t.id, t.value), kOk) << t.model << " " << t.id;
        EXPECT_EQ(c.cam.registerWrites, t.writes) << t.model << " " << t.id;
        int value = -1;
        EXPECT_EQ(c.xu.get(t.id, &value), kOk) << t.model;
        EXPECT_EQ(value, t.readBack) << t.model << " " << t.id;
    }
    // F7: turning the vertical flip on cleared the horizontal one.
    Camera f7("KUE01");
    // Horizontal flip on (bit 3) before the vertical one is set.
    f7.cam.registers[0x3820] = 0x0008;
    int value = -1;
    EXPECT_EQ(f7.xu.put(21, 1), kOk);
    EXPECT_EQ(f7.xu.get(22, &value), kOk);
    EXPECT_EQ(value, 0);
    // F4 has no horizontal flip.
    for (const char* model : {"KUA05", "KUE08"}) {
        Camera c(model);
        EXPECT_EQ(c.xu.put(22, 1), kNotImplemented) << model;
        EXPECT_EQ(c.xu.get(22, &value), kNotImplemented) << model;
        EXPECT_TRUE(c.cam.registerWrites.empty());
    }
    // F3 stops at the first failed write; a failed read writes nothing.
    Camera f3("KUA04");
    f3.cam.failIoctls(EIO);
    // F3 writes without reading first, so a dead device shows up as a failed write. F1, below, has
    // to read its register before it can change a bit, and fails there with another status.
    EXPECT_EQ(f3.xu.put(21, 1), kWriteFailed);
    Camera f1("KUA01");
    f1.cam.failIoctls(EIO);
    EXPECT_EQ(f1.xu.put(21, 1), kBadArgument);
    f1.cam.failIoctls(0);
    EXPECT_TRUE(f1.cam.registerWrites.empty());
}

// The limits and sizes of each model, asked without any camera behind it.
TEST(FormulaModel, AllModels) {
    const struct {
        const char* name;
        // Only the maxima are listed: the minimum of 100 and the defaults, 100 for gain and 10000
        // for exposure, are the same for every model.
        int gainMax, exposureMax, width, height;
        bool mark1, mark2, mark3;
    } models[] = {
        {"KUA01", 3000, 2000000, 1920, 1080, false, false, false},
        {"KUA02", 500, 1000000, 2592, 1944, false, false, false},
        {"KUA04", 5000, 2000000, 2592, 1944, false, false, false},
        {"KUA05", 5000, 2000000, 3840, 2160, false, false, false},
        {"KUA06", 5000, 2000000, 3840, 2160, false, false, false},
        {"KUA07", 5000, 2000000, 3840, 3040, false, false, false},
        {"KUB01", 3000, 2000000, 1520, 856, false, true, false},
        {"KUB02", 3000, 2000000, 1920, 1080, false, true, false},
        {"KUB03", 3000, 2000000, 1920, 1080, false, true, false},
        {"KUB04", 5000, 2000000, 2592, 1944, false, true, false},
        {"KUB05", 5000, 2000000, 3840, 2160, false, true, false},
        {"KUC01", 5000, 2000000, 2592, 1944, false, false, false},
        {"KUD01", 5000, 2000000, 2592, 1944, true, false, false},
        {"KUE01", 1500, 2000000, 1280, 720, false, false, false},
        {"KUE02", 1500, 2000000, 1520, 856, false, false, false},
        {"KUE03", 3000, 2000000, 1920, 1080, false, false, false},
        {"KUE04", 1500, 2000000, 1920, 1080, false, false, false},
        {"KUE05", 500, 1000000, 2592, 1944, false, false, false},
        {"KUE06", 500, 1000000, 2592, 1944, false, false, false},
        {"KUE07", 5000, 2000000, 2592, 1944, false, false, false},
        {"KUE08", 5000, 2000000, 3840, 2160, false, false, false},
        {"KUE09", 5000, 2000000, 3840, 2160, false, false, false},
        {"KUE10", 5000, 2000000, 3840, 3040, false, false, false},
        {"KUF01", 1500, 2000000, 1920, 1080, false, false, false},
        {"KUF02", 5000, 2000000, 2592, 1944, false, false, false},
        {"KUG01", 5000, 2000000, 2592, 1944, false, true, true},
        {"KUG02", 5000, 2000000, 2592, 1944, false, true, true},
    };
    for (const auto& m : models) {
        // No device is passed: ranges and sizes must not need one, and ids the model does not know
        // must be refused before one is used.
        auto model = Model::create(m.name, nullptr);
        // ASSERT, because the lines below go through the pointer.
        ASSERT_NE(model, nullptr) << m.name;
        EXPECT_STREQ(model->className(), m.name);
        int mn = -1, mx = -1, def = -1;
        EXPECT_EQ(model->range(5, &mn, &mx, &def), kOk);
        EXPECT_EQ(std::make_tuple(mn, mx, def), std::make_tuple(100, m.gainMax, 100)) << m.name;
        EXPECT_EQ(model->range(6, &mn, &mx, &def), kOk);
        EXPECT_EQ(std::make_tuple(mn, mx, def), std::make_tuple(100, m.exposureMax, 10000)) << m.name;
        // A caller may pass null for the limits it does not want.
        EXPECT_EQ(model->range(6, nullptr, &mx, nullptr), kOk);
        EXPECT_EQ(model->range(21, &mn, &mx, &def), kNotImplemented);
        // The refused range call left the three values from the exposure range untouched.
        EXPECT_EQ(std::make_tuple(mn, mx, def), std::make_tuple(100, m.exposureMax, 10000)) << m.name;
        EXPECT_EQ(model->put(7, 1), kNotImplemented);
        EXPECT_EQ(model->get(23, &mn), kNotImplemented);
        EXPECT_EQ(model->maxWidth(), m.width) << m.name;
        EXPECT_EQ(model->maxHeight(), m.height) << m.name;
        EXPECT_EQ(std::make_tuple(model->mark1(), model->mark2(), model->mark3()),
                  std::make_tuple(m.mark1, m.mark2, m.mark3))
            << m.name;
    }
    // KUA03 is served by KUE06's formulas.
    EXPECT_STREQ(Model::create("KUA03", nullptr)->className(), "KUE06");
}

} // namespace
