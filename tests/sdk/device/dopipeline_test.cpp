// The per-frame step on a monochrome 12-bit camera: dispatch, the arithmetic of the corrections, the
// camera's level range with its one-shot save, the one-shot black level, the AE-rectangle blink, the
// processing callback and the stop flag.
#include "fakedevice.h"
#include "pipeline/levelrange.h"
#include "pipeline/plkeys.h"
#include "pixel/pipeline.h"
#include "pixel/pixelformat.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

// Eight samples, few enough to write every expected picture out in row order: indices 0 to 3 are
// frame row 0, 4 to 7 are row 1.
constexpr int kW = 4, kH = 2;

struct MonoStep : ::testing::Test {
    Model model;
    FakeDevice* d = nullptr;
    PipeLine16* pl = nullptr;
    // The frame with room for the camera's trailer behind its samples.
    std::vector<uint16_t> frame = std::vector<uint16_t>(kW * kH + 0x1000, 0);
    // 0xBEEF lies above the 12-bit maximum of 4095, so an output sample the step never wrote
    // cannot be taken for a result.
    std::vector<uint16_t> out16 = std::vector<uint16_t>(64, 0xBEEF);
    std::vector<uint8_t> out8 = std::vector<uint8_t>(64, 0xAB);
    std::vector<unsigned> events;

    // The device keeps a pointer to the model member, so the row is completed before NewFake and
    // must stay in place while the device lives. A test that calls make again has to close the old
    // device first.
    void make(uint64_t flags, uint8_t bits = 12) {
        model = MakeModel(ZECAM_MODEL_MONO | flags);
        model.maxbitdepth = bits;
        d = NewFake(model, "fake"); // a settings tree that takes the saved level range
        d->pl16 = std::make_unique<PipeLine16>();
        pl = d->pl16.get();
        pl->ModelDesc = &model;
        BindSettings(*pl, d->BaseImpl::m_cfg);
        DefaultPLParam16(pl, &pl->Param);
        pl->Width = kW;
        pl->Height = kH;
        pl->Bits = 12;
        pl->UpsizeDown = 1; // rows top-down: output row y is frame row y
        pl->CamDenoise = 1;
        output(kGray16);
        d->sinkEvent = [this](unsigned code, int, const unsigned char*) { events.push_back(code); };
    }
    void SetUp() override { make(0); }
    void TearDown() override { d->close(); }

    // The format and its pixel size have to change together; run picks out16 or out8 by the format
    // set here.
    void output(uint8_t rgb) {
        pl->RgbFormat = rgb;
        pl->BytesPerPixel = RgbFormatBytesPerPixel(rgb);
    }
    // Tests refill before each run because the corrections work in the frame itself unless
    // PreserveInput is set. Only the leading samples are replaced; a trailer written behind them
    // stays.
    void fill(std::initializer_list<uint16_t> samples) {
        std::copy(samples.begin(), samples.end(), frame.begin());
    }
    void run(uint8_t format = kPixRaw12, const ::RECT* roi = nullptr, uint8_t bin = 1) {
        FrameInfo info{};
        d->DoPipeLine(reinterpret_cast<uint8_t*>(frame.data()), &info, format,
                      pl->RgbFormat == kGray16 ? reinterpret_cast<uint8_t*>(out16.data()) : out8.data(),
                      nullptr, roi, bin, false);
    }
    std::vector<uint16_t> gray16() const {
        return std::vector<uint16_t>(out16.begin(), out16.begin() + kW * kH);
    }
    // A calibration table of the frame's size for kind.
    template <typename T>
    void table(CalibKind& kind, AlignedBuffer& buffer, T value) {
        // The kind stays switched on for later runs until a test clears Enable. The table takes
        // the frame's own size with one plane, so sample i is corrected by entry i.
        kind.Enable = kind.Ready = 1;
        kind.TableW = kW;
        kind.TableH = kH;
        kind.TablePlanes = 1;
        T* t = reinterpret_cast<T*>(buffer.reserve(kW * kH * sizeof(T)));
        for (int i = 0; i < kW * kH; ++i) t[i] = value;
    }
    // The trailer starts right behind the last sample, at byte 16 of the frame.
    uint8_t* trailer() { return reinterpret_cast<uint8_t*>(frame.data() + kW * kH); }
};

TEST_F(MonoStep, Gray8IsTheCorrectedSampleShiftedDownBy4) {
    output(kGray8);
    fill({0, 15, 16, 4095, 100, 200, 300, 2048});
    run();
    // Low bits are dropped, not rounded: 15 gives 0, 16 gives 1, 200 gives 12 and 4095 gives 255.
    const uint8_t expected[2][4] = {{0, 0, 1, 255}, {6, 12, 18, 128}};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(out8[size_t(y) * 4 + x], expected[y][x]) << x << "," << y;
    EXPECT_EQ(d->m_processCount, 1u);
}

TEST_F(MonoStep, FlatFieldGainIsAFixedPointMultiplyClampedToTheDepth) {
    fill({0, 1, 1000, 2047, 2048, 3000, 4000, 4095});
    // 4096 stands for a gain of 1, so the samples come back unchanged. With 8192 they double: 2047
    // becomes 4094, while 2048 would be 4096 and is held at 4095.
    table<uint32_t>(pl->Ffc, pl->FfcGain, 4096);
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 1, 1000, 2047, 2048, 3000, 4000, 4095}));
    fill({0, 1, 1000, 2047, 2048, 3000, 4000, 4095});
    table<uint32_t>(pl->Ffc, pl->FfcGain, 8192);
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 2, 2000, 4094, 4095, 4095, 4095, 4095}));
    // The largest gain does not wrap.
    fill({4095, 4095, 4095, 4095, 1, 1, 1, 1});
    // 4095 times this gain needs far more than 32 bits, so the product must be formed wider before
    // the clamp. Even a sample of 1 gives 1048575 after the division by 4096 and ends at 4095.
    table<uint32_t>(pl->Ffc, pl->FfcGain, 0xFFFFFFFFu);
    run();
    EXPECT_EQ(gray16(), std::vector<uint16_t>(8, 4095));
}

TEST_F(MonoStep, DarkFieldFloorsAtZeroAndFixedPatternClamps) {
    fill({0, 50, 100, 4095, 10, 20, 30, 40});
    // The dark value is subtracted with a floor: 100 gives 40, while 50 would be -10 and gives 0.
    table<uint16_t>(pl->Dfc, pl->DarkFrame, 60);
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 0, 40, 4035, 0, 0, 0, 0}));
    // Without this the dark table would still take 60 off the samples in the runs below.
    pl->Dfc.Enable = 0;
    fill({0, 50, 100, 4095, 10, 20, 30, 40});
    // The offset is subtracted, so a negative one brightens: 50 gives 150, and 4095 would be 4195
    // and is held at 4095. With +45 below, 50 gives 5 and 40 gives 0.
    table<int32_t>(pl->Fpnc, pl->FpncOffset, -100);
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{100, 150, 200, 4095, 110, 120, 130, 140}));
    fill({0, 50, 100, 4095, 10, 20, 30, 40});
    table<int32_t>(pl->Fpnc, pl->FpncOffset, 45);
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 5, 55, 4050, 0, 0, 0, 0}));
}

TEST_F(MonoStep, KeepRawLeavesTheReceivedSamples) {
    pl->PreserveInput = 1;
    fill({10, 20, 30, 40, 50, 60, 70, 80});
    table<int32_t>(pl->Fpnc, pl->FpncOffset, 5);
    // Both corrections take 5 off, so 20 comes out as 10 and the first sample just reaches 0. The
    // received frame must still hold its old values afterwards.
    pl->Param.blackBalance[0] = 5;
    run();
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(std::vector<uint16_t>(frame.begin(), frame.begin() + 8),
              (std::vector<uint16_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST_F(MonoStep, OneShotBlackMeasuresTheRectangleAndSubtracts) {
    // Static because the callback is a plain function pointer, so its lambda cannot capture a
    // local.
    static std::vector<uint16_t> reported;
    pl->softwareCallbacks.fnBlackBalance = [](const unsigned short* levels) {
        reported.assign(levels, levels + 3);
    };
    fill({100, 200, 300, 400, 500, 600, 700, 800});
    pl->abbWindow = RECT{0, 0, 2, 2}; // window rows from the top of the picture: both rows, columns 0, 1
    pl->bbInitPending = 1;
    run();
    EXPECT_EQ(pl->bbInitPending.load(), 0);
    EXPECT_EQ(pl->Param.blackBalance[0], 350); // (100 + 200 + 500 + 600) / 4
    EXPECT_EQ(reported, (std::vector<uint16_t>{350, 350, 350}));
    // The frame that was measured is already corrected with the new level: 400 gives 50, and
    // samples below 350 give 0.
    EXPECT_EQ(gray16(), (std::vector<uint16_t>{0, 0, 0, 50, 150, 250, 350, 450}));
    // A window outside the ROI is refused; the callback still reports the current levels.
    reported.clear();
    pl->abbWindow = RECT{0, 0, 2, 2};
    pl->bbInitPending = 1;
    // The ROI begins at column 2, so a window over columns 0 and 1 lies wholly outside it.
    const ::RECT roi{2, 0, 6, 2};
    fill({100, 200, 300, 400, 500, 600, 700, 800});
    run(kPixRaw12, &roi);
    EXPECT_EQ(pl->Param.blackBalance[0], 350);
    EXPECT_EQ(reported, (std::vector<uint16_t>{350, 350, 350}));
}

// A window that is no black, judged at the samples' 12 bits (black at most 32 8-bit counts, 512): lit,
// clipped, or clipped over a quarter of it, is answered with the failure and the level in force kept;
// a dim one (8-bit full scale and above, still black at 12 bits) is measured.
TEST_F(MonoStep, OneShotBlackRefusesAWindowThatIsNotBlack) {
    static std::vector<unsigned> failed;
    pl->softwareCallbacks.fnBalanceFailed = [](unsigned event, int32_t) { failed.push_back(event); };
    const struct {
        const char* what;
        uint16_t a, b, c, d; // the window's four samples
        bool measured;
    } cases[] = {
        {"lit", 600, 700, 650, 640, false},
        {"clipped", 4095, 4095, 4095, 4095, false},
        {"a quarter clipped", 100, 4095, 120, 110, false},
        {"dim", 300, 320, 280, 256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failed.clear();
        // A level none of the windows would produce, so a refused measurement can be told from an
        // applied one.
        pl->Param.blackBalance[0] = pl->Param.blackBalance[1] = pl->Param.blackBalance[2] = 20;
        // The zeros fill the columns outside the window and must not enter the mean. Counted in,
        // the lit case would fall from 647 to 323 and pass as black.
        fill({c.a, c.b, 0, 0, c.c, c.d, 0, 0});
        pl->abbWindow = RECT{0, 0, 2, 2};
        pl->bbInitPending = 1;
        run();
        // The request is used up by a refusal too, so the next frame does not try again by itself.
        EXPECT_EQ(pl->bbInitPending.load(), 0);
        if (c.measured) {
            EXPECT_TRUE(failed.empty());
            // For the dim case (300 + 320 + 280 + 256) / 4 = 289, below the limit of 512.
            EXPECT_EQ(pl->Param.blackBalance[0], (c.a + c.b + c.c + c.d) / 4);
            continue;
        }
        EXPECT_EQ(failed, std::vector<unsigned>{EvtBlack});
        EXPECT_EQ(pl->Param.blackBalance[0], 20) << "applied";
    }
}

TEST_F(MonoStep, ProcessCallbackSeesTheFrameBeforeAndAfterCorrection) {
    struct Seen {
        int stage;
        uint32_t fourcc;
        int w, h, bits;
        uint16_t first;
    };
    static std::vector<Seen> seen;
    seen.clear();
    PutProcessCallback(
        pl,
        [](int stage, int, uint32_t fourcc, int w, int h, void* data, int bits, void*) {
            seen.push_back({stage, fourcc, w, h, bits, static_cast<uint16_t*>(data)[0]});
        },
        nullptr);
    fill({10, 20, 30, 40, 50, 60, 70, 80});
    pl->Param.blackBalance[0] = 5;
    table<int32_t>(pl->Fpnc, pl->FpncOffset, 1);
    run();
    // Later stages may report as well, so this asks for at least two entries; being an ASSERT, it
    // also keeps the indexing below within the vector.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].stage, 'F');
    EXPECT_EQ(seen[0].first, 10);
    EXPECT_EQ(seen[1].stage, 'B');
    EXPECT_EQ(seen[1].first, 9); // after the fixed pattern, before the black level
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].fourcc, 0x59595959u);
        EXPECT_EQ(seen[i].w, kW);
        EXPECT_EQ(seen[i].h, kH);
        EXPECT_EQ(seen[i].bits, 12);
    }
}

TEST_F(MonoStep, AeRectangleBlinksOneFrameInFour) {
    pl->markAeWindow = 1;
    pl->aeWindow = RECT{0, 0, 1, 1}; // the top-left pixel (rows counted from the bottom: last row)
    // Counts the frames without the mark. Four frames cover one whole blink period, so the result
    // does not depend on where in the period the test begins.
    int plain = 0;
    for (int i = 0; i < 4; ++i) {
        fill({10, 20, 30, 40, 50, 60, 70, 80});
        run();
        const std::vector<uint16_t> g = gray16();
        EXPECT_EQ(std::vector<uint16_t>(g.begin(), g.begin() + 4), (std::vector<uint16_t>{10, 20, 30, 40}));
        if (g[4] == 50)
            ++plain;
        else
            EXPECT_EQ(g[4], 4095 - 50);
    }
    EXPECT_EQ(plain, 1);
}

// The device's pipeline flag is the switch of that blink, and a start clears it.
TEST_F(MonoStep, PipelineFlagSwitchesTheAeRectangleBlink) {
    pl->aeWindow = RECT{0, 0, 1, 1};
    // Returns how many of four successive frames carry the mark: 3 while the blink is on, 0 while
    // it is off.
    auto marked = [&] {
        int inverted = 0;
        for (int i = 0; i < 4; ++i) {
            fill({10, 20, 30, 40, 50, 60, 70, 80});
            run();
            if (gray16()[4] != 50) ++inverted;
        }
        return inverted;
    };
    int flag = -1;
    // A value other than 0 just means on: 7 is read back as 1.
    ASSERT_EQ(d->put_PipelineFlag(7), ZECAM_S_OK);
    ASSERT_EQ(d->get_PipelineFlag(&flag), ZECAM_S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(marked(), 3);
    ASSERT_EQ(d->put_PipelineFlag(0), ZECAM_S_OK);
    EXPECT_EQ(marked(), 0);
}

TEST_F(MonoStep, StopFlagEndsTheChainAndAWideFormatOnAn8BitModelIsLeftAlone) {
    pl->Interrupted = 1;
    fill({10, 20, 30, 40, 50, 60, 70, 80});
    run();
    EXPECT_EQ(gray16(), std::vector<uint16_t>(8, 0xBEEF));
    pl->Interrupted = 0;
    // The old device is closed before make replaces d and rewrites the model it points to;
    // TearDown then closes the new one. out16 needs no refill, as the interrupted run wrote
    // nothing to it.
    d->close();
    make(0, 8);
    fill({10, 20, 30, 40, 50, 60, 70, 80});
    run();
    EXPECT_EQ(gray16(), std::vector<uint16_t>(8, 0xBEEF));
    // The frame is counted although it produced no picture; the new device started from zero.
    EXPECT_EQ(d->m_processCount, 1u);
}

struct CameraLevel : MonoStep {
    // Replaces the base SetUp instead of calling it, so one device is built, with the level-range
    // flag already in its model.
    void SetUp() override { make(kModelHwLevelRange); }
    void record(uint8_t lo, uint8_t hi, bool valid) {
        uint8_t* t = trailer();
        t[kTrailerLevelLow] = lo;
        t[kTrailerLevelHigh] = hi;
        t[kTrailerLevelValid] = valid ? 1 : 0;
        // The shortest trailer that still contains the valid byte. One byte less, as set in the
        // test below, makes the record unreadable.
        pl->InputTrailerBytes = kTrailerLevelValid + 1;
    }
};

TEST_F(CameraLevel, RecordAppliesTheRangeAndPostsEvent12) {
    record(200, 100, true); // low not below high: the full range
    run();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pl->Param.levelLow[i], 0);
        EXPECT_EQ(pl->Param.levelHigh[i], 255);
    }
    EXPECT_EQ(events, std::vector<unsigned>{12});
    record(20, 90, true);
    run();
    EXPECT_EQ(pl->Param.levelLow[3], 20);
    EXPECT_EQ(pl->Param.levelHigh[3], 90);
    // Not valid, or a trailer too short to hold the record: nothing.
    record(30, 40, false);
    run();
    record(30, 40, true);
    // The valid byte now lies just past the trailer's end, so the record is ignored although its
    // bytes are still in memory.
    pl->InputTrailerBytes = kTrailerLevelValid;
    run();
    // Four frames ran, but just the two with a usable record posted the event.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(pl->Param.levelLow[3], 20);
}

TEST_F(CameraLevel, AutoRangeIsSavedOnceOnTheSecondFrame) {
    d->levelRangeMode = 1;
    d->levelRangeAutoCount = 0;
    record(16, 235, true);
    run();
    int32_t low = 0;
    // The first frame applies the range but must not save it yet; the save comes with the second.
    EXPECT_FALSE(d->BaseImpl::m_cfg->getInt("LevelRangeLow", &low));
    run();
    int32_t high = 0;
    ASSERT_TRUE(d->BaseImpl::m_cfg->getInt("LevelRangeLow", &low));
    ASSERT_TRUE(d->BaseImpl::m_cfg->getInt("LevelRangeHigh", &high));
    // The saved number holds the level once per byte for the four entries: 16 is 0x10 and 235 is
    // 0xEB. Compared unsigned, because 0xEBEBEBEB is negative as an int32_t.
    EXPECT_EQ(uint32_t(low), 0x10101010u);
    EXPECT_EQ(uint32_t(high), 0xEBEBEBEBu);
    // A marker value: another save on the third frame would put 0x10101010 back over it.
    d->BaseImpl::m_cfg->putInt("LevelRangeLow", 7);
    run();
    ASSERT_TRUE(d->BaseImpl::m_cfg->getInt("LevelRangeLow", &low));
    EXPECT_EQ(low, 7); // not written again
}

} // namespace
} // namespace zecam::test
