// The shared parts of the camera-model units: ROI alignment, the chip-id probe, frame time-out and trailer.
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "models/modelunit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zecam {
namespace {

TEST(ModelUnit, AdjustRoiTable) {
    struct Case {
        CamRect in;
        CamRect out;
    } cases[] = {
        {{0, 0, 100, 10}, {0, 0, 320, 32}},                   // grows right and down
        {{0, 0, 0, 0}, {0, 0, 2592, 1944}},                   // all zero: the whole resolution
        {{2492, 1930, 2592, 1944}, {2272, 1912, 2592, 1944}}, // at the edge: grows left and up
        {{3, 5, 401, 101}, {0, 4, 408, 102}},                 // left down, right up to 8; top down, bottom up
        {{2585, 0, 2590, 64}, {2272, 0, 2592, 64}},           // rounded into the edge, then grows left
    };
    for (const Case& c : cases) {
        const CamRect r = AdjustRoiRect(c.in, 2592, 1944);
        EXPECT_EQ(r.left, c.out.left) << c.in.left << "," << c.in.right;
        EXPECT_EQ(r.top, c.out.top) << c.in.top;
        EXPECT_EQ(r.right, c.out.right) << c.in.right;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.in.bottom;
        EXPECT_LE(r.right, 2592);
        EXPECT_LE(r.bottom, 1944);
    }
    // A width that is no multiple of 8: rounding right up stops at the sensor's edge.
    const CamRect r = AdjustRoiRect({896, 0, 1227, 921}, 1228, 922);
    EXPECT_EQ(r.left, 896);
    EXPECT_EQ(r.right, 1228);
    EXPECT_EQ(r.bottom, 922);
}

// A fake clock advanced by the transport's sleeps.
uint64_t g_now = 0;
uint64_t FakeClock() {
    return g_now;
}
void AdvanceClock(uint32_t ms) {
    g_now += ms;
}

struct ChipReader {
    std::vector<uint16_t> answers; // the last repeats
    size_t calls = 0;
    static bool Read(void* self, uint16_t* value) {
        auto* r = static_cast<ChipReader*>(self);
        *value = r->answers[std::min(r->calls++, r->answers.size() - 1)];
        return true;
    }
};

class ChipProbe : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 0;
        previous = SetSleepHook(AdvanceClock);
        flag = g_privateFlag.load();
    }
    void TearDown() override {
        SetSleepHook(previous);
        g_privateFlag.store(flag);
    }
    SleepHook previous = nullptr;
    uint32_t flag = 0;
};

TEST_F(ChipProbe, MatchTimeoutAndPrivateFlag) {
    ChipReader late{{0x1111, 0x1111, 0x2630}};
    EXPECT_EQ(ProbeChipId(ChipReader::Read, &late, 0x2630, "OpenUSB", 2000, FakeClock), ZECAM_S_OK);
    EXPECT_EQ(late.calls, 3u);
    EXPECT_EQ(g_now, 300u);

    g_now = 0;
    ChipReader never{{0x1111}};
    EXPECT_EQ(ProbeChipId(ChipReader::Read, &never, 0x2630, "OpenUSB", 2000, FakeClock), ZECAM_E_GEN_FAILURE);
    EXPECT_EQ(g_now, 2000u); // a poll every 100 ms until 2000 ms have passed
    EXPECT_EQ(never.calls, 20u);

    g_now = 0;
    g_privateFlag.store(flag | ZECAM_FLAG_PRIVATE);
    ChipReader any{{0x1111}};
    EXPECT_EQ(ProbeChipId(ChipReader::Read, &any, 0x2630, "OpenUSB", 2000, FakeClock), ZECAM_S_OK);
    EXPECT_EQ(any.calls, 1u);
}

TEST(ModelUnit, LineDoublingForLongExposures) {
    struct Case {
        uint32_t rows, line, outRows, outLine;
    } cases[] = {{0xFFFF, 1000, 0xFFFF, 1000}, {0x10000, 1000, 0x8000, 2000}, {0x50000, 1000, 0xA000, 8000}};
    for (const Case& c : cases) {
        const ExposureLines e = FitExposureRows(c.rows, c.line);
        EXPECT_EQ(e.rows, c.outRows) << c.rows;
        EXPECT_EQ(e.lineLength, c.outLine) << c.rows;
    }
}

TEST(ModelUnit, GrabTimeoutAndTrailer) {
    EXPECT_EQ(UnitGrabTimeoutMs(15000000, false), 18000);
    EXPECT_EQ(UnitGrabTimeoutMs(15000000, true), -1);

    // A 52-byte trailer: ticks at n-12, sequence at n-4; a 68-byte one: sequence at n-20.
    std::vector<uint8_t> frame(200, 0);
    const uint32_t n = static_cast<uint32_t>(frame.size());
    const uint64_t ticks = 0x123456789ull;
    std::memcpy(&frame[n - 12], &ticks, 8);
    const uint32_t seq = 77, seq68 = 99;
    std::memcpy(&frame[n - 4], &seq, 4);
    std::memcpy(&frame[n - 20], &seq68, 4);
    FrameTrailer t = ReadFrameTrailer(frame.data(), n, 52, 3.0);
    EXPECT_EQ(t.timestamp, ticks / 3);
    EXPECT_EQ(t.sequence, 77u);
    t = ReadFrameTrailer(frame.data(), n, 68, 3.0);
    EXPECT_EQ(t.sequence, 99u);
    t = ReadFrameTrailer(frame.data(), 8, 52, 3.0); // too short to hold a trailer
    EXPECT_EQ(t.timestamp, 0u);
}

} // namespace
} // namespace zecam
