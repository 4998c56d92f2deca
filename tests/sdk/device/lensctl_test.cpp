// The lens controller against a simulated lens behind a fake register channel. The controller's sleeps
// run on the bench's clock: each one delivers the lens's motion replies and, every 5 ms of that clock, a
// focus sample, so the sequences run in order and at once. A bench clock that runs past its limit counts
// as a hang and stops the controller.
#include "device/interfaces.h"
#include "device/lensctl.h"
#include "device/lenstable.h"
#include "sim/usb/simlens.h"

#include "../support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace zecam {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

double Peak(int32_t at, int32_t p) {
    const double d = (p - at) / 150.0;
    return 300 + 4000 * std::exp(-0.5 * d * d);
}

class LensBench final : public IAF {
public:
    explicit LensBench(const sim::SimLensConfig& config, bool network = false)
        : lens(config), ctl(this, network, [this](uint32_t ms) { tick(ms); }) {}

    HRESULT AF_Call120(uint16_t address, uint16_t value) override {
        lens.write(address, value);
        return ZECAM_S_OK;
    }
    HRESULT AF_Call121(uint16_t address, uint16_t* value) override {
        *value = lens.read(address);
        return ZECAM_S_OK;
    }
    HRESULT AF_WriteEEPROM(uint32_t, const uint8_t*, uint32_t) override { return ZECAM_E_NOTIMPL; }
    HRESULT AF_ReadEEPROM(uint32_t, uint8_t*, uint32_t) override { return ZECAM_E_NOTIMPL; }

    void tick(uint32_t ms) {
        clock += ms;
        for (const auto& m : lens.takeReplies()) ctl.takeReply(m.data() + 1);
        if (clock - lastSample >= 5) {
            lastSample = clock;
            const std::vector<uint8_t> m = lens.sample();
            uint64_t sum;
            uint32_t divisor, sequence;
            std::memcpy(&sum, m.data() + 1, 8);
            std::memcpy(&divisor, m.data() + 9, 4);
            std::memcpy(&sequence, m.data() + 13, 4);
            ctl.takeSample(sum, divisor, sequence);
        }
        if (onTick) onTick(clock);
        if (clock > limitMs) {
            hung = true;
            ctl.run = 0;
        }
        if (yield) std::this_thread::yield();
    }

    // Initialised, with the writes of the initialisation forgotten.
    void init() {
        ctl.LensInit();
        lens.clearWrites();
    }
    // Registers written since the last clear (values dropped).
    std::vector<uint16_t> registers() const {
        std::vector<uint16_t> r;
        for (const auto& w : lens.writes()) r.push_back(w.first);
        return r;
    }
    bool wrote(uint16_t reg) const {
        for (const auto& w : lens.writes())
            if (w.first == reg) return true;
        return false;
    }

    sim::SimLens lens;
    LensCtl ctl;
    uint64_t clock = 0, lastSample = 0;
    uint64_t limitMs = 10 * 60 * 1000;
    bool hung = false;
    bool yield = false;
    std::function<void(uint64_t)> onTick;
};

TEST(LensInit, WritesTheInitialisationInOrderAndCalibratesTheRange) {
    sim::SimLensConfig config;
    config.position = 1234;
    LensBench b(config);
    b.ctl.LensInit();
    const Writes expected = {{0x3001, 0x0900}, {0x3002, 0x0B00}, {0x3004, 0x0D00}, {0x3005, 0x0E00},
                             {0x3006, 0x0F00}, {0x3007, 0x800A}, {0x300F, 0x500F}, {0x3014, 0x0500},
                             {0x3013, 0x0600}, {0x3003, 0x0C00}, {0x300C, 0xB000}, {0x3010, 0x1380},
                             {0x300B, 0xA000}, {0x300E, 0xC200}, {0x300A, 0x9000}, {0x3016, 0xF000}};
    EXPECT_EQ(b.lens.writes(), expected);
    const LensRecord& r = b.ctl.lens();
    EXPECT_EQ(r.id, 241);
    EXPECT_EQ(r.rangeMax, 3000);
    EXPECT_EQ(r.rangeMin, 0);
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.code, 13);
    EXPECT_EQ(r.value3118, 0x0100);
    EXPECT_EQ(b.ctl.target.load(), 0);
    EXPECT_EQ(b.ctl.softLow(), 40);
    EXPECT_EQ(b.ctl.softHigh(), 2960);
    // The published record carries the stops: 13, every table code up to 69, then 72.
    const LensRecord published = b.ctl.record();
    EXPECT_EQ(published.stopCount, 23);
    EXPECT_EQ(published.stops[0], 13);
    EXPECT_EQ(published.stops[1], 16);
    EXPECT_STREQ(b.ctl.stops().text[22], "16");
    EXPECT_STREQ(b.ctl.lensName(), "Canon EF 50mm f/1.2L USM");
    EXPECT_FALSE(b.hung);
}

TEST(LensInit, MinimumMoveAndCompletionFlag) {
    struct Case {
        int32_t travel;
        bool completion;
        int32_t minMove;
    } const cases[] = {
        {3000, false, 1}, {5000, false, 1}, {5001, false, 3}, {10000, true, 3}, {10001, true, 5}};
    for (const Case& c : cases) {
        sim::SimLensConfig config;
        config.travel = c.travel;
        config.completion = c.completion;
        LensBench b(config);
        b.ctl.LensInit();
        EXPECT_EQ(b.ctl.minimumMove(), c.minMove) << c.travel;
        EXPECT_EQ(b.ctl.completion(), c.completion) << c.travel;
        EXPECT_EQ(b.ctl.lens().rangeMax, c.travel);
    }
}

TEST(LensInit, PolynomialByLensAndFocalLength) {
    struct Case {
        uint16_t id, focal;
        uint16_t key; // 0: none
        bool named;
    } const cases[] = {
        {241, 50, 50, true},     {4146, 19, 20, true},  {4146, 18, 18, true}, {4146, 55, 55, true},
        {36912, 135, 135, true}, {36912, 136, 0, true}, {237, 50, 0, true},   {999, 50, 0, false},
    };
    for (const Case& c : cases) {
        sim::SimLensConfig config;
        config.id = c.id;
        config.focal = c.focal;
        LensBench b(config);
        b.ctl.LensInit();
        EXPECT_EQ(b.ctl.polynomialKey(), c.key) << c.id << " @ " << c.focal;
        EXPECT_EQ(b.ctl.polynomial() != nullptr, c.key != 0) << c.id;
        EXPECT_EQ(b.ctl.tableRow() != nullptr, c.named) << c.id;
        EXPECT_EQ(b.ctl.lensName() != nullptr, c.named) << c.id;
    }
}

TEST(LensTable, RowsNamesAndPolynomials) {
    size_t rows = 0;
    for (const LensTableRow* r = LensTable(); r->id; ++r) ++rows;
    EXPECT_EQ(rows + 1, 25u); // with the closing row
    EXPECT_EQ(FindLens(4146)->polynomialCount, 34u);
    EXPECT_EQ(FindLens(36912)->polynomialCount, 49u);
    EXPECT_STREQ(DllLensName(172), "Sigma 150-600mm f/5-6.3 DG OS HSM|S");
    EXPECT_STREQ(DllLensName(43718), "Canon EF 50mm f/1.4 USM");
    EXPECT_EQ(DllLensName(999), nullptr);
    EXPECT_EQ(DllLensName(0), nullptr);
    // The one known polynomial of lens 241 at a distance inside its range.
    const LensPolynomial& p = FindLens(241)->polynomials[0];
    const double d = 100;
    double expected = 0;
    for (int i = 0; i < 7; ++i) expected += p.c[i] * std::pow(d, 6 - i);
    EXPECT_NEAR(EvalPolynomial(p, d), expected, 1e-6 * std::fabs(expected) + 1e-9);
}

TEST(ApertureStops, FromTheTableAndForCodesItDoesNotHold) {
    const ApertureStops all = BuildApertureStops(13, 91);
    ASSERT_EQ(all.count, kApertureCodes);
    for (int i = 0; i < kApertureCodes; ++i) {
        EXPECT_EQ(all.code[i], kApertureCode[i]);
        EXPECT_STREQ(all.text[i], kApertureText[i]);
    }
    // Codes outside the table: the list keeps them at its ends, with the nearest table code's text.
    const ApertureStops odd = BuildApertureStops(20, 100);
    ASSERT_EQ(odd.count, 29);
    EXPECT_EQ(odd.code[0], 20);
    EXPECT_STREQ(odd.text[0], "1.6");
    EXPECT_EQ(odd.code[1], 22);
    EXPECT_STREQ(odd.text[1], "1.8");
    EXPECT_EQ(odd.code[28], 100);
    EXPECT_STREQ(odd.text[28], "36");
    // A lens whose narrowest code is not narrower than its widest has one stop.
    EXPECT_EQ(BuildApertureStops(40, 40).count, 1);
    EXPECT_EQ(BuildApertureStops(40, 0).count, 1);
}

TEST(LensManual, FocusMoves) {
    struct Case {
        const char* name;
        int32_t travel, from, target;
        std::vector<uint16_t> registers; // written by one round
        int32_t position;                // after it
    } const cases[] = {
        {"beyond the maximum drives to the upper end", 3000, 1000, 5000, {0x3014, 0x300D}, 3000},
        {"below the minimum drives to the lower end", 3000, 1000, -5, {0x3013, 0x300D}, 0},
        {"at the minimum plus one drives to the lower end", 3000, 1000, 1, {0x3013, 0x300D}, 0},
        {"a relative move reads the position back", 3000, 1000, 1500, {0x3015, 0x300D}, 1500},
        {"within the minimum move nothing moves", 6000, 1000, 1002, {0x300A, 0x300B, 0x300C, 0x300D}, 1000},
    };
    for (const Case& c : cases) {
        sim::SimLensConfig config;
        config.travel = c.travel;
        LensBench b(config);
        b.ctl.LensInit();
        b.ctl.target = c.from;
        b.ctl.manualStep();
        ASSERT_EQ(b.lens.position(), c.from) << c.name;
        b.lens.clearWrites();
        b.ctl.target = c.target;
        b.ctl.manualStep();
        EXPECT_EQ(b.registers(), c.registers) << c.name;
        EXPECT_EQ(b.lens.position(), c.position) << c.name;
        EXPECT_EQ(b.ctl.lens().position, c.position) << c.name;
    }
}

TEST(LensManual, AnEndStopBecomesTheTargetAndTheBound) {
    LensBench b({});
    b.ctl.LensInit();
    b.ctl.target = 2000;
    b.ctl.manualStep();
    b.ctl.target = 5000;
    b.ctl.manualStep();
    EXPECT_EQ(b.ctl.target.load(), 3000);
    EXPECT_EQ(b.ctl.upperBound(), 3000);
    EXPECT_EQ(b.ctl.softHigh(), 2960);
    // Settled there: the next round only refreshes.
    b.lens.clearWrites();
    b.ctl.manualStep();
    EXPECT_FALSE(b.wrote(0x3014));
    EXPECT_FALSE(b.wrote(0x3015));
}

TEST(LensManual, ApertureStops) {
    LensBench b({});
    b.init();
    // Stop 5 (code 26) from the open aperture (13): one change by the difference.
    b.ctl.stopIndex = 5;
    b.ctl.manualStep();
    EXPECT_EQ(b.lens.code(), 26);
    EXPECT_EQ(b.lens.writes().front(), std::make_pair(uint16_t{0x3012}, uint16_t{13}));
    // Stop 0 while stopped down opens fully.
    b.lens.clearWrites();
    b.ctl.stopIndex = 0;
    b.ctl.manualStep();
    EXPECT_EQ(b.lens.writes().front(), std::make_pair(uint16_t{0x3010}, uint16_t{0x1380}));
    EXPECT_EQ(b.lens.code(), 13);
    // Open already: nothing to do.
    b.lens.clearWrites();
    b.ctl.manualStep();
    EXPECT_FALSE(b.wrote(0x3010));
    EXPECT_FALSE(b.wrote(0x3012));
    // A stop index beyond the list is left alone.
    b.ctl.stopIndex = 200;
    b.ctl.manualStep();
    EXPECT_FALSE(b.wrote(0x3012));
}

// A lens that never answers a move: the wait gives up, reads the position and the sequence goes on.
TEST(LensMotion, AMissingReplyEndsInAPositionRead) {
    for (const bool network : {false, true}) {
        sim::SimLensConfig config;
        config.replies = false;
        LensBench b(config, network);
        b.ctl.LensInit();
        EXPECT_FALSE(b.hung) << network;
        EXPECT_EQ(b.ctl.lens().rangeMax, 3000) << network;
        EXPECT_TRUE(b.wrote(0x3016)) << network; // the initialisation went on to its end
        EXPECT_LE(b.clock, 2 * LensCtl::kMotionReplyTimeoutMs + 2000) << network;
    }
}

TEST(LensAf, Search) {
    struct Case {
        const char* name;
        std::function<double(int32_t)> curve;
        int32_t from;      // position before the search
        uint32_t result;   // AF result
        int32_t near;      // final position, within 30 steps; -1: any
        uint64_t changeAt; // bench time at which the mode goes to manual; 0: never
    } const cases[] = {
        {"peak in the lower half", [](int32_t p) { return Peak(1200, p); }, 0, kAfInFocus, 1200, 0},
        {"peak in the upper half", [](int32_t p) { return Peak(2300, p); }, 2500, kAfInFocus, 2300, 0},
        {"flat curve", [](int32_t) { return 1000.0; }, 0, kAfNoContrast, -1, 0},
        // No peak inside the travel: the fine scan reaches the end and the best sample is at a bound.
        {"rising to the upper end", [](int32_t p) { return 300.0 + p; }, 0, kAfAtUpper, 3000, 0},
        {"falling to the lower end", [](int32_t p) { return 3300.0 - p; }, 2000, kAfAtLower, 0, 0},
        // Two peaks: the search settles on the first one its coarse scan passes.
        {"two peaks from below", [](int32_t p) { return Peak(900, p) + 0.7 * Peak(2200, p); }, 0, kAfInFocus,
         900, 0},
        {"two peaks from above", [](int32_t p) { return Peak(900, p) + 0.7 * Peak(2200, p); }, 2000,
         kAfInFocus, 2200, 0},
        {"mode change", [](int32_t p) { return Peak(1200, p); }, 0, kAfInterrupted, -1, 1},
    };
    for (const Case& c : cases) {
        sim::SimLensConfig config;
        config.curve = c.curve;
        LensBench b(config);
        b.ctl.LensInit();
        b.ctl.target = c.from;
        b.ctl.manualStep();
        b.ctl.mode = 2;
        const uint64_t start = b.clock;
        if (c.changeAt)
            b.onTick = [&](uint64_t now) {
                if (now - start >= c.changeAt) b.ctl.mode = 1;
            };
        b.ctl.afSearch();
        EXPECT_EQ(b.ctl.afResult.load(), c.result) << c.name;
        if (c.near >= 0) {
            EXPECT_NEAR(b.lens.position(), c.near, 30) << c.name;
        }
        EXPECT_FALSE(b.hung) << c.name;
    }
}

TEST(LensAf, ANewRectangleEndsTheSearch) {
    sim::SimLensConfig config;
    config.curve = [](int32_t p) { return Peak(1200, p); };
    LensBench b(config);
    b.ctl.LensInit();
    b.ctl.mode = 2;
    const uint64_t start = b.clock;
    bool set = false;
    b.onTick = [&](uint64_t now) {
        if (!set && now - start >= 30) set = true, b.ctl.roiState = 0;
    };
    b.ctl.afSearch();
    EXPECT_EQ(b.ctl.afResult.load(), kAfRoiChanged);
}

// Fixed window: the lens's polynomial turns the near and far distances into the search's start and end,
// and the motor stays inside them.
TEST(LensAf, FixedWindowSearchesBetweenNearAndFar) {
    sim::SimLensConfig config;
    config.travel = 4200;
    config.curve = [](int32_t p) { return Peak(2000, p); };
    LensBench b(config);
    b.ctl.LensInit();
    ASSERT_NE(b.ctl.polynomial(), nullptr);
    const int32_t start = static_cast<int32_t>(EvalPolynomial(*b.ctl.polynomial(), 60));
    const int32_t end = static_cast<int32_t>(EvalPolynomial(*b.ctl.polynomial(), 100));
    b.ctl.setMode(2, true, 60, 100);
    bool moved = false;
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    b.onTick = [&](uint64_t) {
        if (b.lens.position() != 0) moved = true;
        if (moved)
            lowest = std::min(lowest, b.lens.position()), highest = std::max(highest, b.lens.position());
    };
    b.ctl.afSearch();
    EXPECT_EQ(b.ctl.afResult.load(), kAfInFocus);
    EXPECT_NEAR(b.lens.position(), 2000, 30);
    EXPECT_EQ(b.ctl.softLow(), start);
    EXPECT_EQ(b.ctl.softHigh(), end);
    EXPECT_GE(lowest, start);
    EXPECT_LE(highest, end);
}

// Continuous mode: after a search the watch stays put while the focus holds, and asks for a new search
// once the scene's focus has moved and settled; the new search finds the new peak.
TEST(LensAf, ContinuousWatch) {
    for (const bool moved : {false, true}) {
        sim::SimLensConfig config;
        config.curve = [](int32_t p) { return Peak(1200, p); };
        LensBench b(config);
        b.ctl.LensInit();
        b.ctl.mode = 3;
        b.ctl.afSearch();
        ASSERT_EQ(b.ctl.afResult.load(), kAfInFocus);
        if (moved) b.lens.setCurve([](int32_t p) { return Peak(2000, p); });
        const unsigned moves = b.lens.moves();
        const uint64_t start = b.clock;
        b.onTick = [&](uint64_t now) {
            if (now - start >= 5000) b.ctl.mode = 1; // the watch ends when the mode leaves 3
        };
        EXPECT_EQ(b.ctl.continuousWatch(), moved) << moved;
        EXPECT_EQ(b.lens.moves(), moves) << "the watch itself never moves the motor";
        if (moved) {
            b.onTick = nullptr;
            b.ctl.afSearch();
            EXPECT_EQ(b.ctl.afResult.load(), kAfInFocus);
            EXPECT_NEAR(b.lens.position(), 2000, 30);
        }
    }
}

// The thread: a single search falls back to manual mode; continuous mode runs until stop asks for idle.
TEST(LensThread, ModesAndIdle) {
    sim::SimLensConfig config;
    config.curve = [](int32_t p) { return Peak(1500, p); };
    LensBench b(config);
    b.yield = true;
    b.limitMs = UINT64_MAX / 2; // the thread's clock runs freely here
    b.ctl.startThread();
    auto waitFor = [&](auto done) {
        return testsupport::WaitFor(done, std::chrono::seconds(20) * testsupport::WaitScale());
    };
    b.ctl.setMode(0, false, 0, 0);
    EXPECT_TRUE(waitFor([&] { return b.ctl.mode.load() == 1 && b.ctl.record().rangeMax == 3000; }));
    b.ctl.setMode(2, false, 0, 0);
    EXPECT_TRUE(waitFor([&] { return b.ctl.afResult.load() == kAfInFocus && b.ctl.mode.load() == 1; }));
    EXPECT_NEAR(b.lens.position(), 1500, 30);
    b.ctl.setMode(3, false, 0, 0);
    EXPECT_TRUE(waitFor([&] { return b.ctl.reported.load() == 3; }));
    b.ctl.requestIdle();
    EXPECT_TRUE(waitFor([&] { return b.ctl.reported.load() == LensCtl::kIdle; }));
    b.ctl.stopThread();
    EXPECT_FALSE(b.hung);
}

} // namespace
} // namespace zecam
