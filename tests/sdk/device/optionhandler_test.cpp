// The option handlers and the dispatch over a fake transport: the trigger-mode restart and its unchanged
// test, raw output, digital binning, the bit-depth format choice, the TEC voltage fallback, the internal
// black level, and the indexed options (motor positions, timed triggers) and the lane selector.
#include "device/optionhandlers.h"
#include "fakedevice.h"
#include "tests/sdk/support/waitfor.h"

#include "api/core/dllcfg.h"
#include "pixel/pixelformat.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

void NoEvent(unsigned, void*) {}
void NoData(const void*, const OrbcamFrameInfoV2*, int, void*) {}

struct Closer {
    FakeDevice* d;
    ~Closer() {
        EXPECT_TRUE(FinishesWithin(5s, [d = d] { d->close(); }));
    }
};

TEST(OptionTriggerMode, RestartsUnlessModeAndMixUnchangedAndCountsFromZero) {
    // The mix needs I/O lines and the transport's mix feature; mode 4 a model bit this one lacks.
    Model model = MakeModel(ZECAM_MODEL_TRIGGER_SOFT | ZECAM_MODEL_TRIGGER_EXT);
    model.ioctrol = 1;
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    d->features = kFeatTriggerMix;
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    const size_t starts = d->timesCalled("startSensor");
    const struct {
        int value;
        HRESULT status;
        int read;
        bool restarts;
    } steps[] = {
        {2, ZECAM_S_OK, 2, true},     // external
        {2, ZECAM_S_FALSE, 2, false}, // same mode, same mix flag
        {3, ZECAM_S_OK, 3, true},     // same mode number, mix flag changed
        {3, ZECAM_S_FALSE, 3, false}, {4, ZECAM_E_INVALIDARG, 3, false}, {0, ZECAM_S_OK, 0, true},
    };
    size_t restarts = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        d->frameRate().m_grabbed = 7;
        d->frameRate().m_delivered = 5;
        EXPECT_EQ(d->put_Option(ZECAM_OPTION_TriggerMode, s.value), s.status);
        int v = -1;
        EXPECT_EQ(d->get_Option(ZECAM_OPTION_TriggerMode, &v), ZECAM_S_OK);
        EXPECT_EQ(v, s.read);
        restarts += s.restarts;
        EXPECT_EQ(d->timesCalled("startSensor"), starts + restarts);
        EXPECT_TRUE(d->isStarted());
        if (s.restarts) {
            EXPECT_EQ(d->frameRate().m_grabbed.load(), 0u);
            EXPECT_EQ(d->frameRate().m_delivered.load(), 0u);
        } else {
            EXPECT_EQ(d->frameRate().m_grabbed.load(), 7u);
        }
    }
}

// A restarting setting made from the caller's event callback, which runs on the device's event thread
// when the callback thread is off, is refused: stopping the stream there would join that thread from
// itself.
TEST(OptionTriggerMode, RefusedOnTheEventThread) {
    const Model model = MakeModel(kModelHwEvents | ZECAM_MODEL_TRIGGER_SOFT | ZECAM_MODEL_TRIGGER_EXT);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    d->setUseCallbackThread(false);
    d->setHardwareEvents(true);
    d->transport().pipe.push_back({1, 7, 0, 0, 0}); // exposure start
    struct Probe {
        FakeDevice* d;
        std::atomic<HRESULT> status{1};
        static void OnEvent(unsigned code, void* ctx) {
            // Only the camera's event: the exposure event of automatic exposure comes from the grab thread.
            if (code != EvtExpoStart) return;
            auto* self = static_cast<Probe*>(ctx);
            self->status = self->d->put_Option(ZECAM_OPTION_TriggerMode, 2);
        }
    } probe{d};
    ASSERT_EQ(d->start(nullptr, nullptr, nullptr, nullptr, Probe::OnEvent, nullptr, &probe), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return probe.status.load() != 1; }));
    EXPECT_EQ(probe.status.load(), static_cast<HRESULT>(0x8001010E));
    EXPECT_EQ(d->BaseImpl::m_cam->m_triggerMode.load(), 0);
    EXPECT_TRUE(d->isStarted());
}

TEST(OptionTriggerMode, ModesTheModelLacksAreRefused) {
    const Model model = MakeModel(ZECAM_MODEL_TRIGGER_SOFT);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TriggerMode, 1), ZECAM_S_OK);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TriggerMode, 2), ZECAM_E_NOTIMPL);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TriggerMode, 3), ZECAM_E_NOTIMPL);
    EXPECT_EQ(d->BaseImpl::m_cam->m_triggerMode, 1);
}

TEST(OptionRaw, ClampedSecondFormAndStartedRules) {
    const Model model = MakeModel(0);
    const struct {
        bool raw2Ini;
        bool started;
        int from;
        int value;
        HRESULT status;
        int read;
    } cases[] = {
        {false, false, 0, 5, ZECAM_S_OK, 1},
        {false, false, 0, -5, ZECAM_S_OK, -1},
        {false, false, 1, 9, ZECAM_S_FALSE, 1},
        {true, false, 0, 1, ZECAM_S_OK, -1}, // the INI switch turns raw into its second form
        {false, true, 1, -1, ZECAM_S_OK, -1},
        {false, true, -1, 1, ZECAM_S_OK, 1},
        {false, true, 0, 1, ZECAM_E_UNEXPECTED, 0},
        {false, true, 1, 0, ZECAM_E_UNEXPECTED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.raw2Ini << c.started << " " << c.from << " -> " << c.value);
        FakeDevice* d = NewFake(model);
        Closer closer{d};
        g_dllcfg.Raw2 = c.raw2Ini;
        d->BaseImpl::m_cfg->raw = c.from != 0;
        d->BaseImpl::m_cfg->raw2 = c.from < 0;
        if (c.started) {
            ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
        }
        EXPECT_EQ(d->put_Option(ZECAM_OPTION_Raw, c.value), c.status);
        int v = 7;
        EXPECT_EQ(d->get_Option(ZECAM_OPTION_Raw, &v), ZECAM_S_OK);
        EXPECT_EQ(v, c.read);
        g_dllcfg.Raw2 = false;
    }
}

TEST(OptionDigitalBinning, MethodFactorAndRegionChecks) {
    const Model model = MakeModel(0);
    const struct {
        int value;
        bool raw;
        CamRect roi;
        HRESULT status;
        uint8_t byte;
    } cases[] = {
        {0x42, false, {0, 0, 100, 100}, ZECAM_E_NOTIMPL, 1}, // the raw-only method
        {0x42, true, {0, 0, 100, 100}, ZECAM_S_OK, 0x42},
        {0x82, false, {0, 0, 100, 100}, ZECAM_S_OK, 0x82},
        {0x12, false, {0, 0, 3, 3}, ZECAM_E_INVALIDARG, 1}, // an unknown method
        {0x02, false, {0, 0, 3, 3}, ZECAM_E_INVALIDARG, 1}, // too small: 3 / 2 < 2
        {0x02, false, {0, 0, 4, 4}, ZECAM_S_OK, 2},
        {0x19, false, {0, 0, 100, 100}, ZECAM_E_INVALIDARG, 1}, // factor 9
        {0xF1, false, {0, 0, 100, 100}, ZECAM_S_FALSE, 1},      // factor 1 whatever the method
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.value);
        FakeDevice* d = NewFake(model);
        Closer closer{d};
        d->BaseImpl::m_cfg->raw = c.raw;
        d->BaseImpl::m_cam->m_roi = c.roi;
        EXPECT_EQ(d->put_Option(ZECAM_OPTION_DigitalBinning, c.value), c.status);
        EXPECT_EQ(d->BaseImpl::m_cam->m_digitalBin, c.byte);
    }
}

TEST(OptionBitdepth, ChoosesTheDeepestAllowedFormatAndRemembersIt) {
    // RAW16 and RAW12 offered, RAW16 excluded at the resolution: RAW12 is chosen; the camera has gain
    // modes and is outside HDR, so the format is remembered for the gain mode.
    const Model model = MakeModel(0x8000 | 0x2000 | 0x80000000ull);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    for (uint8_t f : {kPixRaw8, kPixRaw12, kPixRaw16}) d->formatSupported[f] = true;
    d->formatCount = 3;
    d->epf.code[0] = kPixRaw16;
    d->epf.count = 1;
    d->features = 0x8000000000ull;
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_Bitdepth, 1), ZECAM_S_OK);
    EXPECT_EQ(d->PlBase::pixelFormat, kPixRaw12);
    EXPECT_EQ(d->m_gainModePixelFormat, kPixRaw12);
    int high = 0;
    EXPECT_EQ(d->get_Bitdepth(&high), ZECAM_S_OK);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(d->put_Bitdepth(1), ZECAM_S_FALSE);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_Bitdepth, 0), ZECAM_S_OK);
    EXPECT_EQ(d->PlBase::pixelFormat, kPixRaw8);

    const Model eightBit = MakeModel(0x80000000ull);
    FakeDevice* e = NewFake(eightBit);
    Closer closerE{e};
    EXPECT_EQ(e->put_Option(ZECAM_OPTION_Bitdepth, 1), ZECAM_E_NOTIMPL);
    EXPECT_EQ(e->get_Option(ZECAM_OPTION_Bitdepth, nullptr), ZECAM_E_NOTIMPL);
}

TEST(OptionTecVoltage, LastGoodReadingStandsInForTwoSeconds) {
    Model model = MakeModel(ZECAM_MODEL_TEC);
    model.tecvoltagemax = 1000;
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    const struct {
        int reading;
        uint32_t now;
        HRESULT status;
        int value;
    } steps[] = {
        {500, 10000, ZECAM_S_OK, 500},  // plausible: kept
        {5000, 11000, ZECAM_S_OK, 500}, // above the ceiling: the last good one
        {-1, 12000, ZECAM_S_OK, 500},   // no reading, 2000 ms old
        {-1, 12001, ZECAM_E_FAIL, 0},   // too old
        {600, 13000, ZECAM_S_OK, 600},  {-1, 13500, ZECAM_S_OK, 600},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        d->tecVoltage = s.reading;
        int v = 0;
        EXPECT_EQ(options::getTecVoltage(*d, &v, s.now), s.status);
        if (s.status == ZECAM_S_OK) {
            EXPECT_EQ(v, s.value);
        }
    }
    int v = 0;
    EXPECT_EQ(d->get_Option(32, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(d->put_Option(32, 1), ZECAM_E_NOTIMPL); // read only
    model.tecvoltagemax = 0;
    EXPECT_EQ(d->get_Option(32, &v), ZECAM_E_NOTIMPL);
}

TEST(OptionBlacklevelInternal, LimitFollowsTheRawDepth) {
    const Model model12 = MakeModel(ZECAM_MODEL_BLACKLEVEL | 0x2000);
    FakeDevice* d = NewFake(model12);
    Closer closer{d};
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_BlacklevelInternal, 497), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_BlacklevelInternal, 496), ZECAM_S_FALSE); // stored, not live
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_BlacklevelInternal, 496), ZECAM_S_FALSE);
    int v = 0;
    EXPECT_EQ(d->get_Option(ZECAM_OPTION_BlacklevelInternal, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 496);

    const Model plain = MakeModel(0);
    FakeDevice* e = NewFake(plain);
    Closer closerE{e};
    EXPECT_EQ(e->put_Option(ZECAM_OPTION_BlacklevelInternal, 1), ZECAM_E_NOTIMPL);
    EXPECT_EQ(e->get_Option(ZECAM_OPTION_BlacklevelInternal, nullptr), ZECAM_E_NOTIMPL);

    const struct {
        uint64_t flags;
        uint32_t limit;
    } limits[] = {{0, 31},       {0x1000, 124},  {0x80000000000000ull, 248},
                  {0x2000, 496}, {0x4000, 1984}, {0x8000, 7936}};
    for (const auto& l : limits) EXPECT_EQ(options::BlackLevelLimit(l.flags), l.limit) << std::hex << l.flags;
}

TEST(OptionIndexed, MotorPositionsAndTimedTriggerHalves) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    d->motorPositions.assign(3, 0);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_MotorPos | 3, 100), ZECAM_E_INVALIDARG); // index = count
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_MotorPos | 21, 100), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_MotorPos | 1, 703), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_Option(ZECAM_OPTION_MotorPos | 3, nullptr), ZECAM_E_INVALIDARG);

    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerLow | 0, 5), ZECAM_E_NOTIMPL);
    d->features = 0x80000000ull | 0x40000000ull;
    d->timedTriggers.assign(2, 0);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerLow | 2, 5), ZECAM_E_INVALIDARG);
    // Low then high: the whole entry, sent with the high half.
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerLow | 1, 0x11223344), ZECAM_S_OK);
    EXPECT_FALSE(d->called("bSetTimedTrigger(1)"));
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerHigh | 1, 0x55), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bSetTimedTrigger(1)"));
    EXPECT_EQ(d->timedTriggers[1], (0x55ull << 32) | 0x11223344u);
    // High then low: the low half alone.
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerHigh | 0, 0x66), ZECAM_S_OK);
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerLow | 0, 0x77), ZECAM_S_OK);
    EXPECT_EQ(d->timedTriggers[0], 0x77u);
    int v = 0;
    EXPECT_EQ(d->get_Option(ZECAM_OPTION_TimedTriggerHigh | 1, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x55);
}

// Timed triggers are one feature (bit 31): what it lets a caller write it lets him read, and the bit
// below (the sequence time-stamp mode that a network camera lists) opens neither side.
TEST(OptionIndexed, TimedTriggersAreReadAndWrittenUnderOneFeatureBit) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    d->timedTriggers.assign(2, 0);
    const struct {
        uint64_t features;
        HRESULT status;
    } cases[] = {{0x80000000ull, ZECAM_S_OK}, {0x40000000ull, ZECAM_E_NOTIMPL}, {0, ZECAM_E_NOTIMPL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.features);
        d->features = c.features;
        int v = 0;
        EXPECT_EQ(d->get_Option(124, &v), c.status);
        EXPECT_EQ(d->put_Option(ZECAM_OPTION_TimedTriggerLow | 1, 7), c.status);
        EXPECT_EQ(d->get_Option(ZECAM_OPTION_TimedTriggerLow | 1, &v), c.status);
        EXPECT_EQ(d->get_Option(ZECAM_OPTION_TimedTriggerHigh | 1, &v), c.status);
        EXPECT_EQ(d->get_Int("TimedTriggerNum", &v), c.status);
    }
}

// A camera byte the handler stores before sending (readout mode): a camera that does not take it gets
// the previous value back in the reading, and the failure is returned.
TEST(OptionStoreThenSend, AValueTheCameraDoesNotTakeLeavesTheReadingAsItWas) {
    constexpr HRESULT kTimeout = static_cast<HRESULT>(0x8007001F);
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    d->features = kFeatReadoutMode;
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, NoEvent, nullptr, nullptr), 0);
    d->PlBase::streaming = true; // the fake transport streams nothing: the setting goes to the camera now
    int v = -1;
    ASSERT_EQ(d->get_Option(ZECAM_OPTION_ReadoutMode, &v), ZECAM_S_OK);
    ASSERT_EQ(v, 0);
    d->readoutResult = kTimeout;
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_ReadoutMode, 1), kTimeout);
    EXPECT_TRUE(d->called("bSetReadoutMode(1)"));
    EXPECT_EQ(d->get_Option(ZECAM_OPTION_ReadoutMode, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 0) << "the camera did not take 1";
    d->readoutResult = ZECAM_S_OK;
    EXPECT_EQ(d->put_Option(ZECAM_OPTION_ReadoutMode, 1), ZECAM_S_OK);
    EXPECT_EQ(d->get_Option(ZECAM_OPTION_ReadoutMode, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 1);
}

TEST(OptionLane, SelectorInTheLocation) {
    const Model model = MakeModel(0);
    FakeDevice* d = NewFake(model);
    Closer closer{d};
    int v = static_cast<int>(0xFF000000u);
    EXPECT_EQ(d->get_Option(126, &v), ZECAM_E_NOTIMPL); // no lane list
    d->lanes.lane[0] = 1;
    d->lanes.lane[1] = 2;
    d->lanes.lane[2] = 4;
    d->lanes.count = 3;
    d->PlBase::lane = 2;
    const struct {
        uint32_t selector;
        HRESULT status;
        int value;
    } cases[] = {{0xFF000000u, ZECAM_S_OK, 3},
                 {0xFE000002u, ZECAM_S_OK, 4},
                 {0xFE000003u, ZECAM_E_NOTIMPL, 0},
                 {0x00000000u, ZECAM_S_OK, 2}};
    for (const auto& c : cases) {
        v = static_cast<int>(c.selector);
        EXPECT_EQ(d->get_Option(126, &v), c.status) << std::hex << c.selector;
        if (c.status == ZECAM_S_OK) {
            EXPECT_EQ(v, c.value) << std::hex << c.selector;
        }
    }
    // A put selects by index: the camera is sent the lane at that index, the index is kept.
    EXPECT_EQ(d->put_Option(126, 1), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bSetLane(2)"));
    v = 0;
    EXPECT_EQ(d->get_Option(126, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(d->put_Option(126, 3), ZECAM_E_INVALIDARG); // past the list
    EXPECT_EQ(d->PlBase::lane, 1);
}

} // namespace
} // namespace zecam::test
