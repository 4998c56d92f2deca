// The frame geometry and timing operations of a network camera through the public interface, against
// two simulated cameras: one whose description lists every parameter behind them (with timing data for
// the precise frame rate), and a bare one that lists none. Settings reach the camera and read back
// there; values out of range and parameters the description does not list are refused without
// traffic; the precise frame-rate limits follow the resolution's timing data. One manager per process:
// the tests share the two cameras.
#include "netfixture.h"

#include <zecam.h>

#include <cstring>
#include <string>
#include <thread>

namespace zecam {
namespace {

// The full camera's timing: clock 1e9 (2e9 at overclock 2 and above), vertical margin 20, the widest
// blanking 1e5; resolution 0 is 640 x 480 with the hmin list {100, 3000} (the second for 16-bit
// formats), line-length word 8e6, second per-format list {80}, and a low-noise table with hmin {4000}
// and list {40}.
constexpr uint32_t kClock = 1000000000;

sim::SimNetDescription FullDescription() {
    sim::SimNetDescription d;
    d.model = "GSIMFRAME";
    // Precise frame rate (bit 38), low-noise readout (bit 40), bin or skip (bit 5); RAW8 and RAW12 by
    // flags, RAW16 by the extra list.
    d.flags |= (1ull << 38) | (1ull << 40) | (1ull << 5);
    d.extraFormats = {4};
    d.vminmargin = 20;
    d.sensorclock = kClock;
    d.vminmax = 100000;
    d.overclockClocks = {kClock, 1500000000, 2 * kClock};
    sim::SimNetResolution r0;
    r0.width = 640;
    r0.height = 480;
    r0.hmin = {100, 3000};
    r0.kept = 8000000;
    r0.keptList = {80};
    sim::SimNetResolution::Named ln;
    ln.hmin = {4000};
    ln.maxfps = {40.0f};
    r0.named = {ln};
    sim::SimNetResolution r1;
    r1.width = 320;
    r1.height = 240;
    r1.hmin = {100};
    r1.formats = {4};
    d.resolutions = {r0, r1};
    d.params.push_back({0x3F, 0, 3, 0});         // overclock
    d.params.push_back({0x58, 0, 8, 0});         // bit range
    d.params.push_back({0x60, 0, 100000, 1000}); // line length
    d.params.push_back({0x61, 0, 100000, 0});    // line time
    d.params.push_back({0x72, 0, 1, 0});         // bin method
    d.params.push_back({0x2050, 0, 1000, 0});    // exposure and line delays
    d.params.push_back({0x2051, 0, 1000, 0});
    d.params.push_back({0x2053, 0, 1000, 0});
    d.multiRoi = {4, 2, 2, 4, 4}; // up to 4 regions; left and top on 2, widths and heights in steps of 4
    d.lanes = {1, 2, 4};
    d.binValues = {"1x1", "2x2"};
    d.binMethods = {"sum", "average"};
    return d;
}

// Lists the bin names but not the method parameter, nothing else of the above.
sim::SimNetDescription BareDescription() {
    sim::SimNetDescription d;
    d.model = "GSIMBARE";
    d.binValues = {"1x1", "2x2"};
    d.binMethods = {"sum", "average"};
    return d;
}

class NetworkFrameParams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim::SimNetCameraConfig a;
        a.sn = "FRAME1";
        a.address = 0x7F000002;
        a.mac[5] = 0x21;
        a.description = FullDescription();
        s_full = new sim::SimNetCamera(a);
        sim::SimNetCamera::StreamConfig stream;
        stream.scene = true;
        stream.intervalMs = 20;
        s_full->setStream(stream);
        sim::SimNetCameraConfig b;
        b.sn = "BARE1";
        b.address = 0x7F000003;
        b.mac[5] = 0x22;
        b.discoveryPort = s_full->discoveryPort();
        b.description = BareDescription();
        s_bare = new sim::SimNetCamera(b);
        SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(s_full->discoveryPort()));
        ASSERT_TRUE(test::PatientCommandChannel());
        ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
        s_h = test::OpenWhenFound("~FRAME1~1");
        s_hBare = test::OpenWhenFound("~BARE1~1");
    }
    static void TearDownTestSuite() {
        if (s_h) Zecam_Close(s_h);
        if (s_hBare) Zecam_Close(s_hBare);
        delete s_full;
        delete s_bare;
    }
    void SetUp() override {
        ASSERT_NE(s_h, nullptr) << "the full simulated camera was not found or not opened";
        ASSERT_NE(s_hBare, nullptr) << "the bare simulated camera was not found or not opened";
    }

    // Commands (puts and gets) a camera received since packet number from.
    static sim::SimNetCamera* s_full;
    static sim::SimNetCamera* s_bare;
    static HZecam s_h;
    static HZecam s_hBare;
};
sim::SimNetCamera* NetworkFrameParams::s_full = nullptr;
sim::SimNetCamera* NetworkFrameParams::s_bare = nullptr;
HZecam NetworkFrameParams::s_h = nullptr;
HZecam NetworkFrameParams::s_hBare = nullptr;

TEST_F(NetworkFrameParams, SettingsReachTheCameraAndReadBack) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(s_h, nullptr, nullptr), ZECAM_S_OK);
    sim::SimNetCamera& cam = *s_full;
    // The value the camera holds afterwards: of para (value1), or a line delay (0x2053, by which).
    struct Row {
        unsigned option;
        int value;
        uint32_t para;
        int lineDelay; // -1: value1 of para; 0 post, 1 pre
    };
    const Row rows[] = {
        {ZECAM_OPTION_ExposurePostDelay, 11, 0x2050, -1},
        {ZECAM_OPTION_ExposurePreDelay, 12, 0x2051, -1},
        {ZECAM_OPTION_LinePostDelay, 13, 0x2053, 0},
        {ZECAM_OPTION_LinePreDelay, 14, 0x2053, 1},
        {ZECAM_OPTION_BitRange, 5, 0x58, -1},
        {ZECAM_OPTION_OverClock, 1, 0x3F, -1},
        {ZECAM_OPTION_Bandwidth, 40, 0x1010, -1},
        {ZECAM_OPTION_LineLength, 1234, 0x60, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("option " + std::to_string(r.option));
        ASSERT_EQ(Zecam_put_Option(s_h, r.option, r.value), ZECAM_S_OK);
        const uint32_t held = r.lineDelay < 0 ? cam.value(r.para) : cam.lineDelay(r.lineDelay == 1);
        EXPECT_EQ(held, uint32_t(r.value));
        int back = -1;
        EXPECT_EQ(Zecam_get_Option(s_h, r.option, &back), ZECAM_S_OK);
        EXPECT_EQ(back, r.value);
    }
    // The other line delay is kept apart at the camera.
    EXPECT_EQ(cam.lineDelay(false), 13u);
    // Low-noise readout, and bin or skip is sent only at a resolution other than the first.
    ASSERT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_LowNoise, 1), ZECAM_S_OK);
    EXPECT_EQ(cam.value(0x16), 1u);
    ASSERT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_LowNoise, 0), ZECAM_S_OK);
    EXPECT_EQ(cam.value(0x16), 0u);
    ASSERT_EQ(Zecam_Stop(s_h), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_eSize(s_h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(s_h, nullptr, nullptr), ZECAM_S_OK);
    for (int skip : {0, 1}) {
        const test::SentCommands before = test::Commands(cam, 'P', 0x19);
        ASSERT_EQ(Zecam_put_Mode(s_h, skip), ZECAM_S_OK);
        EXPECT_EQ(test::NewCommands(cam, before, 'P', 0x19).size(), 1u);
        EXPECT_EQ(cam.value(0x19), uint32_t(skip));
    }
    ASSERT_EQ(Zecam_Stop(s_h), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_eSize(s_h, 0), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_OverClock, 0),
              ZECAM_S_FALSE); // stored, sent at the next start
    ASSERT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_Bandwidth, 100), ZECAM_S_OK);
}

TEST_F(NetworkFrameParams, OutOfRangeIsRefusedWithoutTraffic) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(s_h, nullptr, nullptr), ZECAM_S_OK);
    struct Row {
        unsigned option;
        int value;
    };
    const Row rows[] = {{ZECAM_OPTION_OverClock, 4},
                        {ZECAM_OPTION_BitRange, 9},
                        {ZECAM_OPTION_Bandwidth, 0},
                        {ZECAM_OPTION_Bandwidth, 101}};
    for (const Row& r : rows) {
        SCOPED_TRACE("option " + std::to_string(r.option) + " = " + std::to_string(r.value));
        const test::SentCommands before = test::Commands(*s_full);
        EXPECT_EQ(Zecam_put_Option(s_h, r.option, r.value), ZECAM_E_INVALIDARG);
        EXPECT_EQ(test::NewCommands(*s_full, before).size(), 0u);
    }
    ASSERT_EQ(Zecam_Stop(s_h), ZECAM_S_OK);
}

TEST_F(NetworkFrameParams, UnlistedParametersAnswerNotImplementedWithoutTraffic) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(s_hBare, nullptr, nullptr), ZECAM_S_OK);
    const test::SentCommands before = test::Commands(*s_bare);
    for (unsigned option :
         {ZECAM_OPTION_ExposurePostDelay, ZECAM_OPTION_ExposurePreDelay, ZECAM_OPTION_LinePostDelay,
          ZECAM_OPTION_LinePreDelay, ZECAM_OPTION_BitRange, ZECAM_OPTION_OverClock, ZECAM_OPTION_LowNoise,
          ZECAM_OPTION_Bandwidth, ZECAM_OPTION_PreciseFramerate}) {
        SCOPED_TRACE("option " + std::to_string(option));
        EXPECT_EQ(Zecam_put_Option(s_hBare, option, 1), ZECAM_E_NOTIMPL);
    }
    for (unsigned option :
         {ZECAM_OPTION_LineTime, ZECAM_OPTION_LineLength, ZECAM_OPTION_OverclockMax,
          ZECAM_OPTION_MaxPreciseFramerate, ZECAM_OPTION_MinPreciseFramerate, ZECAM_OPTION_Lane}) {
        SCOPED_TRACE("read option " + std::to_string(option));
        int v = 0;
        EXPECT_EQ(Zecam_get_Option(s_hBare, option, &v), ZECAM_E_NOTIMPL);
    }
    // A line length cannot be set on a camera that has none.
    EXPECT_EQ(Zecam_put_Option(s_hBare, ZECAM_OPTION_LineLength, 5), ZECAM_E_UNEXPECTED);
    uint8_t epf[8] = {};
    EXPECT_EQ(Zecam_readPtr(s_hBare, "epf", 0, epf), ZECAM_E_NOTIMPL);
    EXPECT_EQ(test::NewCommands(*s_bare, before).size(), 0u);
    ASSERT_EQ(Zecam_Stop(s_hBare), ZECAM_S_OK);
    // The bare camera names bin methods but lacks the method parameter.
    const test::SentCommands quiet = test::Commands(*s_bare);
    EXPECT_EQ(Zecam_put_Binning(s_hBare, nullptr, "average"), ZECAM_E_NOTIMPL);
    EXPECT_EQ(test::NewCommands(*s_bare, quiet).size(), 0u);
}

// The precise frame-rate limits: min = C / (vminmax x h) + 1, max = C / (N x T) with T the line time
// T0 scaled by 100 / bandwidth and rounded up to even, T0 the larger of h and
// (W x C + M / 2) / M, M = line-length word x the per-format value.
TEST_F(NetworkFrameParams, PreciseFrameRateFollowsTheTimingOfTheResolution) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(s_h, nullptr, nullptr), ZECAM_S_OK);
    struct Row {
        const char* what;
        int format, overclock, bandwidth;
        unsigned roiWidth, roiHeight; // 0: the whole frame
        int lowNoise;
        int min, max;
        uint32_t lineTime; // T0 as sent with the precise frame rate
    };
    const Row rows[] = {
        // T0 = (640e9 + 3.2e8) / 6.4e8 = 1000; N = 480 + 20.
        {"RAW8", 0, 0, 100, 0, 0, 0, 101, 2000, 1000},
        // T = 1000 x 100 / 30 = 3333, even 3334.
        {"bandwidth 30", 0, 0, 30, 0, 0, 0, 101, 599, 1000},
        // The 16-bit format takes the second hmin, 3000, above the computed 1000.
        {"RAW16", 4, 0, 100, 0, 0, 0, 4, 666, 3000},
        // Overclock 2: the clock 2e9; computed 2000, still below h.
        {"RAW16 overclock 2", 4, 2, 100, 0, 0, 0, 7, 1333, 3000},
        // Overclock 3 is past the clock list: its last entry.
        {"RAW16 overclock 3", 4, 3, 100, 0, 0, 0, 7, 1333, 3000},
        {"RAW16 overclock 1", 4, 1, 100, 0, 0, 0, 6, 1000, 3000},
        // A 320 x 200 ROI: W = 320, N = 220, T0 = 500.
        {"ROI", 0, 0, 100, 320, 200, 0, 101, 9090, 500},
        // Low-noise readout: the LN table's hmin 4000 and list value 40 (computed 2000).
        {"low noise", 0, 0, 100, 0, 0, 1, 101, 500, 4000},
    };
    sim::SimNetCamera& cam = *s_full;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_GE(Zecam_put_Option(s_h, ZECAM_OPTION_PixelFormat, r.format), 0);
        ASSERT_GE(Zecam_put_Roi(s_h, 0, 0, r.roiWidth, r.roiHeight), 0);
        ASSERT_GE(Zecam_put_Option(s_h, ZECAM_OPTION_OverClock, r.overclock), 0);
        ASSERT_GE(Zecam_put_Option(s_h, ZECAM_OPTION_LowNoise, r.lowNoise), 0);
        ASSERT_GE(Zecam_put_Option(s_h, ZECAM_OPTION_Bandwidth, r.bandwidth), 0);
        int min = 0, max = 0;
        ASSERT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_MinPreciseFramerate, &min), ZECAM_S_OK);
        ASSERT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_MaxPreciseFramerate, &max), ZECAM_S_OK);
        EXPECT_EQ(min, r.min);
        EXPECT_EQ(max, r.max);
        // A frame rate inside the range goes out with the line time, which the camera then reports.
        const int rate = r.min + 1;
        const HRESULT put = Zecam_put_Option(s_h, ZECAM_OPTION_PreciseFramerate, rate);
        ASSERT_TRUE(put == ZECAM_S_OK || put == ZECAM_S_FALSE) << std::hex << put;
        EXPECT_EQ(cam.value(0x1011), uint32_t(rate));
        EXPECT_EQ(cam.value2(0x1011), r.lineTime);
        int lineTime = 0;
        EXPECT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_LineTime, &lineTime), ZECAM_S_OK);
        EXPECT_EQ(lineTime, int(r.lineTime));
    }
    // Switching low-noise readout off applies the frame rate again with the normal line time.
    ASSERT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_LowNoise, 0), ZECAM_S_OK);
    EXPECT_EQ(cam.value2(0x1011), 1000u);
    ASSERT_EQ(Zecam_Stop(s_h), ZECAM_S_OK);
}

TEST_F(NetworkFrameParams, ListsComeFromTheDescription) {
    // Lanes.
    int v = int(0xFF000000u);
    ASSERT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_Lane, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 3);
    v = int(0xFE000002u);
    ASSERT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_Lane, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 4);
    // The extra pixel format is supported; resolution 1 declares its own format list.
    EXPECT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_PixelFormat, 4), ZECAM_S_OK);
    int format = -1;
    EXPECT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_PixelFormat, &format), ZECAM_S_OK);
    EXPECT_EQ(format, 4);
    EXPECT_LT(Zecam_put_Option(s_hBare, ZECAM_OPTION_PixelFormat, 4), 0) << "the bare camera has no RAW16";
    uint8_t epf[8] = {};
    EXPECT_EQ(Zecam_readPtr(s_h, "epf", 1, epf), 1);
    EXPECT_EQ(epf[0], 4);
    EXPECT_EQ(Zecam_readPtr(s_h, "epf", 0, epf), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_put_Option(s_h, ZECAM_OPTION_PixelFormat, 0), ZECAM_S_OK);
    // The overclock maximum.
    ASSERT_EQ(Zecam_get_Option(s_h, ZECAM_OPTION_OverclockMax, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 3);
    // Bin values and methods; a new method is a command, a new value goes in the next start packet.
    EXPECT_EQ(Zecam_get_BinningNumber(s_h), 2);
    const char* name = nullptr;
    ASSERT_EQ(Zecam_get_BinningValue(s_h, 1, &name), ZECAM_S_OK);
    EXPECT_STREQ(name, "2x2");
    ASSERT_EQ(Zecam_get_BinningMethod(s_h, 1, &name), ZECAM_S_OK);
    EXPECT_STREQ(name, "average");
    ASSERT_EQ(Zecam_put_Binning(s_h, nullptr, "average"), ZECAM_S_OK);
    EXPECT_EQ(s_full->value(0x72), 1u);
    const test::SentCommands before = test::Commands(*s_full);
    ASSERT_EQ(Zecam_put_Binning(s_h, "2x2", nullptr), ZECAM_S_OK);
    EXPECT_EQ(test::NewCommands(*s_full, before).size(), 0u);
    ASSERT_EQ(Zecam_put_Binning(s_h, "1x1", "sum"), ZECAM_S_OK);
    EXPECT_EQ(s_full->value(0x72), 0u);
}

TEST_F(NetworkFrameParams, SeveralRegionsAreLaidOutWithTheDescriptionsAlignments) {
    struct Row {
        const char* what;
        unsigned x[2], y[2], w[2], h[2];
        HRESULT status;
        unsigned realWidth, realHeight;
    };
    const Row rows[] = {
        {"side by side", {0, 100}, {10, 10}, {64, 64}, {32, 32}, ZECAM_S_OK, 128, 32},
        {"left off the alignment of 2", {1, 100}, {10, 10}, {64, 64}, {32, 32}, ZECAM_E_INVALIDARG, 0, 0},
        {"width off the step of 4", {0, 100}, {10, 10}, {66, 64}, {32, 32}, ZECAM_E_INVALIDARG, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        unsigned x[2] = {r.x[0], r.x[1]}, y[2] = {r.y[0], r.y[1]}, w[2] = {r.w[0], r.w[1]},
                 h[2] = {r.h[0], r.h[1]};
        const test::SentCommands before = test::Commands(*s_full);
        ASSERT_EQ(Zecam_put_RoiN(s_h, x, y, w, h, 2), r.status);
        EXPECT_EQ(test::NewCommands(*s_full, before).size(), 0u) << "the layout is the host's";
        if (r.status < 0) continue;
        unsigned rx = 0, ry = 0, rw = 0, rh = 0;
        ASSERT_EQ(Zecam_get_Roi(s_h, &rx, &ry, &rw, &rh), ZECAM_S_OK);
        EXPECT_EQ(rw, r.realWidth);
        EXPECT_EQ(rh, r.realHeight);
    }
    ASSERT_GE(Zecam_put_RoiN(s_h, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

} // namespace
} // namespace zecam
