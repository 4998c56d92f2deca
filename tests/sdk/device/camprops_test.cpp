// The device object's camera properties over a fake transport: the temperature cache, fan and cooler
// defaults and limits, black-balance limits, automatic-exposure limits, supported pixel formats, raw
// format, real-time mode, the software trigger, I/O control, self trigger, level-range alignment and
// hardware binning.
#include "fakedevice.h"

#include "usb/cio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

// These bits are or-ed into the model's flags by PropsModel. A test passes the bits its case
// needs, and a model built with 0 shows how the same call is refused when the feature is absent.
// kRaw8 is added to every model there, so it counts among the supported formats without being
// passed.
constexpr uint64_t kTemperature = 0x400;
constexpr uint64_t kCooler = 0x80;
constexpr uint64_t kFan = 0x10000;
constexpr uint64_t kTec = 0x20000;
constexpr uint64_t kMono = 0x10;
constexpr uint64_t kRaw8 = 0x80000000;
constexpr uint64_t kRaw12 = 0x2000;
constexpr uint64_t kRgb888 = 0x40000000;
constexpr uint64_t kTriggerInCamera = 0x80000;
constexpr uint64_t kSingleTrigger = 0x200000;
constexpr uint64_t kSelfTrigger = 0x40000000000000ull;

// A transport that answers the property operations from scripts and records what it is sent.
class PropsDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;

    // Scripted replies, used up from the front, one for each transport read. The number of entries
    // therefore has to match the number of reads a test causes; once the queue is empty a read
    // fails.
    std::deque<std::pair<HRESULT, int16_t>> temperatures;
    // Left unfilled, these make put_Binning answer ZECAM_E_NOTIMPL; a test fills them after the
    // device has been opened.
    NameList binValues, binMethods;

    // The value is written even when the scripted status is a failure, so the 0 beside a failure
    // would reach the caller if the device looked at the value without the status. With an empty
    // queue *t is left alone.
    HRESULT bGetTemperature(int16_t* t) override {
        if (temperatures.empty()) return ZECAM_E_GEN_FAILURE;
        const auto [hr, value] = temperatures.front();
        temperatures.pop_front();
        *t = value;
        return hr;
    }
    // Records the level that reaches the transport, after the device has resolved it:
    // put_Fan(0x8000) shows up as bSetFan(2).
    HRESULT bSetFan(uint16_t level) override {
        record("bSetFan(" + std::to_string(level) + ")");
        return 0;
    }
    HRESULT bSetTEC(int on) override {
        record("bSetTEC(" + std::to_string(on) + ")");
        return 0;
    }
    HRESULT bSetTECTarget(int32_t target) override {
        record("bSetTECTarget(" + std::to_string(target) + ")");
        return 0;
    }
    HRESULT bTrigger(uint16_t n) override {
        record("bTrigger(" + std::to_string(n) + ")");
        return 0;
    }
    void GetBinValues(NameList& out) override { out = binValues; }
    void GetBinMethods(NameList& out) override { out = binMethods; }
    // Both arguments are flags, printed as 0 or 1, and not list indices: put_Binning with a value
    // and a null method is recorded as bApplyHwBin(1,0).
    HRESULT bApplyHwBin(bool value, bool method) override {
        record("bApplyHwBin(" + std::to_string(value) + "," + std::to_string(method) + ")");
        return 0;
    }
};

// An I/O interface that records the calls that reach it.
class FakeIo : public CIo {
public:
    // Entries read line/type/out, such as 0/14/5. A request that the device refuses must leave no
    // entry.
    std::vector<std::string> calls;
    // 77 is a marker that no test writes, so a read giving another number was answered by the
    // device itself and not by this interface.
    HRESULT bIoControl(unsigned line, unsigned type, int out, int* in) override {
        calls.push_back(std::to_string(line) + "/" + std::to_string(type) + "/" + std::to_string(out));
        if (in) *in = 77;
        return 0;
    }
    HRESULT bWriteUart(const uint8_t*, uint32_t) override { return 0; }
    HRESULT bReadUart(uint8_t*, uint32_t) override { return 0; }
};

// The region tests depend on this frame size: 640 by 480 counts as the full frame, and an
// upside-down region is mirrored within 480 rows.
constexpr ModelResolution kRes[] = {{640, 480, 30, 1, 1}};

// The limits set here are the numbers the tests probe from both sides, so changing one means
// changing the expectations too. NewProps hands the device the model's address, so each test keeps
// the returned model in a local that lives past close().
Model PropsModel(uint64_t flags) {
    Model m("Props", flags | kRaw8);
    m.code = "PROPS";
    m.reslist = kRes;
    m.preview = 1;
    m.mingain = 100;
    m.maxgain = 5000;
    m.minexpo = 100;
    m.maxexpo = 1000000;
    m.defexpo = 10000;
    // Levels up to 3 are accepted and 4 is refused; 2 is what the default request 0x8000 turns
    // into.
    m.maxfanspeed = 3;
    m.deffanspeed = 2;
    // The default lies inside the range -500 to 300, and both ends of that range are meant to be
    // accepted values.
    m.deftectarget = -100;
    m.mintectarget = -500;
    m.maxtectarget = 300;
    m.ioctrol = 2;
    // A colour model with this value reports RGGB. The monochrome bit takes precedence: the same
    // value then gives YYYY.
    m.bayer = 1;
    FixModel(m, 0);
    return m;
}

// options "fake=1" gives the device a settings tree of its own.
PropsDevice* NewProps(const Model& model, const char* options = nullptr) {
    // The open result is static and shared by all fake devices, so it is set back to success
    // before each open; a failure left by another test would otherwise carry over.
    FakeDevice::s_openResult = 0;
    auto* d = new PropsDevice(&model, new Implcfg(&model, options));
    d->FirstOpen();
    d->PLNew(nullptr);
    return d;
}

// Tests that need a started device pass this callback because they look at state, not at frames.
void NoData(const void*, const OrbcamFrameInfoV2*, int, void*) {}

TEST(CameraProperties, TemperatureKeepsTheLastGoodReadingForTwoSeconds) {
    const Model model = PropsModel(kTemperature);
    PropsDevice* d = NewProps(model);
    // One entry for each of the four reads: a good 253, a failure, a successful read of the
    // implausible 1001, and a failure kept for after the cache has aged.
    d->temperatures = {{0, 253}, {ZECAM_E_GEN_FAILURE, 0}, {0, 1001}, {ZECAM_E_GEN_FAILURE, 0}};
    short t = 0;
    EXPECT_EQ(d->get_Temperature(&t), ZECAM_S_OK);
    EXPECT_EQ(t, 253);
    // A failed read and an implausible one answer the good reading.
    t = 0;
    // Zeroing t before each call proves that the cached 253 is written again and not just left
    // over from the call before.
    EXPECT_EQ(d->get_Temperature(&t), ZECAM_S_OK);
    EXPECT_EQ(t, 253);
    t = 0;
    EXPECT_EQ(d->get_Temperature(&t), ZECAM_S_OK);
    EXPECT_EQ(t, 253);
    // More than 2000 ms later the failure is the answer.
    d->m_lastTemperatureTime -= 2001;
    EXPECT_EQ(d->get_Temperature(&t), ZECAM_E_GEN_FAILURE);
    // The script is empty by now, so a transport read would fail with ZECAM_E_GEN_FAILURE; getting
    // ZECAM_E_POINTER shows that the pointer is checked first.
    EXPECT_EQ(d->get_Temperature(nullptr), ZECAM_E_POINTER);
    d->close();

    const Model none = PropsModel(0);
    PropsDevice* n = NewProps(none);
    EXPECT_EQ(n->get_Temperature(&t), ZECAM_E_NOTIMPL);
    n->close();
}

TEST(CameraProperties, FanDefaultsAndLimits) {
    const Model model = PropsModel(kFan);
    PropsDevice* d = NewProps(model);
    EXPECT_EQ(d->get_FanMaxSpeed(), 3);
    // 0x8000 is far above the maximum of 3, so it has to be recognised as the default request
    // before the range check. Reading back then gives the resolved level 2.
    EXPECT_EQ(d->put_Fan(0x8000), ZECAM_S_OK); // the model's default level
    EXPECT_TRUE(d->called("bSetFan(2)"));
    unsigned short level = 0;
    EXPECT_EQ(d->get_Fan(&level), ZECAM_S_OK);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(d->put_Fan(4), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_Fan(&level), ZECAM_S_OK);
    EXPECT_EQ(level, 2);
    d->close();

    const Model none = PropsModel(0);
    PropsDevice* n = NewProps(none);
    EXPECT_EQ(n->put_Fan(1), ZECAM_E_NOTIMPL);
    EXPECT_EQ(n->get_FanMaxSpeed(), ZECAM_E_NOTIMPL);
    EXPECT_EQ(n->put_TEC(1), ZECAM_E_NOTIMPL);
    EXPECT_EQ(n->put_TECTarget(0), ZECAM_E_NOTIMPL);
    n->close();
}

TEST(CameraProperties, CoolerTargetDefaultAndRange) {
    const Model model = PropsModel(kCooler | kTec);
    PropsDevice* d = NewProps(model);
    // -3000 is below the minimum of -500, so it too must be recognised before the range check; an
    // ordinary value such as -501 is refused.
    EXPECT_EQ(d->put_TECTarget(-3000), ZECAM_S_OK); // the model's default target
    EXPECT_TRUE(d->called("bSetTECTarget(-100)"));
    int target = 0;
    EXPECT_EQ(d->get_TECTarget(&target), ZECAM_S_OK);
    EXPECT_EQ(target, -100);
    EXPECT_EQ(d->put_Temperature(301), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_TECTarget(-501), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_TECTarget(&target), ZECAM_S_OK);
    EXPECT_EQ(target, -100);
    // put_Temperature and put_TECTarget set the same target under the same range. The upper limit
    // itself is accepted, while 301 was refused above.
    EXPECT_EQ(d->put_Temperature(300), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bSetTECTarget(300)"));
    EXPECT_EQ(d->put_TEC(1), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bSetTEC(1)"));
    unsigned on = 0;
    EXPECT_EQ(d->get_TEC(&on), ZECAM_S_OK);
    EXPECT_EQ(on, 1u);
    d->close();
}

TEST(CameraProperties, BlackBalanceLimits) {
    const Model colour = PropsModel(0), mono = PropsModel(kMono);
    struct Case {
        const Model* model;
        unsigned short v[3];
        HRESULT expected;
    } cases[] = {
        {&colour, {255, 0, 0}, ZECAM_S_OK},         // the largest 8-bit offset
        {&colour, {0, 0, 256}, ZECAM_E_INVALIDARG}, // beyond the samples: neither applied nor restored
        {&mono, {5, 6, 5}, ZECAM_E_INVALIDARG},     // a monochrome camera takes three equal values
        {&mono, {5, 5, 5}, ZECAM_S_OK},
    };
    // Each case gets its own device, so no earlier setting can make a later case pass.
    for (const Case& c : cases) {
        PropsDevice* d = NewProps(*c.model);
        // Three equal non-zero values are valid for colour and monochrome alike, and they differ
        // from every case, so a refused set that still changed something would show in the
        // reading.
        const unsigned short before[3] = {1, 1, 1};
        ASSERT_EQ(d->put_BlackBalance(before), ZECAM_S_OK);
        EXPECT_EQ(d->put_BlackBalance(c.v), c.expected) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        unsigned short got[3] = {};
        EXPECT_EQ(d->get_BlackBalance(got), ZECAM_S_OK);
        const unsigned short* want = c.expected == ZECAM_S_OK ? c.v : before;
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
        d->close();
    }
}

TEST(CameraProperties, AutoExposureRange) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    // A zero asks for the default of that limit, here 350000 and 0 for the times and 500 and 100
    // for the gains.
    EXPECT_EQ(d->put_AutoExpoRange(0, 0, 0, 0), ZECAM_S_OK);
    // minTime starts at 1 because its expected default is 0; starting at 0 would hide a value that
    // was never written.
    unsigned maxTime = 0, minTime = 1;
    unsigned short maxGain = 0, minGain = 0;
    EXPECT_EQ(d->get_AutoExpoRange(&maxTime, &minTime, &maxGain, &minGain), ZECAM_S_OK);
    EXPECT_EQ(maxTime, 350000u);
    EXPECT_EQ(minTime, 0u);
    EXPECT_EQ(maxGain, 500);
    EXPECT_EQ(minGain, 100);
    // Zeros stand for defaults, so the non-zero fields are what gets each row refused: a maximum
    // time that is too long, a maximum gain below 100 and one above 5000, a minimum gain below
    // 100, then a minimum time above its maximum (2000 over 1000) and a minimum gain above its
    // maximum (300 over 200).
    struct Bad {
        unsigned maxTime, minTime;
        unsigned short maxGain, minGain;
    } bad[] = {{5000001, 0, 0, 0}, {0, 0, 99, 0},      {0, 0, 5001, 0},
               {0, 0, 0, 99},      {1000, 2000, 0, 0}, {0, 0, 200, 300}};
    for (const Bad& b : bad) {
        EXPECT_EQ(d->put_AutoExpoRange(b.maxTime, b.minTime, b.maxGain, b.minGain), ZECAM_E_INVALIDARG)
            << b.maxTime << " " << b.minTime << " " << b.maxGain << " " << b.minGain;
        unsigned t1 = 0, t2 = 1;
        unsigned short g1 = 0, g2 = 0;
        d->get_AutoExpoRange(&t1, &t2, &g1, &g2);
        EXPECT_EQ(t1, 350000u);
        EXPECT_EQ(g1, 500);
        EXPECT_EQ(g2, 100);
    }
    // The maximum still in force is the 350000 from the first call, since none of the refused
    // ranges replaced it.
    EXPECT_EQ(d->put_MinAutoExpoTimeAGain(400000, 100), ZECAM_E_INVALIDARG); // above the maximum
    d->close();
}

TEST(CameraProperties, SupportedPixelFormatsAndRawFormat) {
    const Model model = PropsModel(kRaw12 | kRgb888);
    PropsDevice* d = NewProps(model);
    int value = -1;
    // Index -1 asks for the number of formats: the two passed in and the RAW8 that PropsModel adds
    // make 3.
    EXPECT_EQ(d->get_PixelFormatSupport(-1, &value), ZECAM_S_OK);
    EXPECT_EQ(value, 3);
    const int codes[] = {0, 2, 8}; // RAW8, RAW12, RGB888 in ascending order
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d->get_PixelFormatSupport(i, &value), ZECAM_S_OK);
        EXPECT_EQ(value, codes[i]);
    }
    EXPECT_EQ(d->get_PixelFormatSupport(3, &value), ZECAM_E_INVALIDARG);
    // The low byte of 0x100 is 0, so this reads index 0 and gives code 0, although index 3 was out
    // of range just before.
    EXPECT_EQ(d->get_PixelFormatSupport(0x100, &value), ZECAM_S_OK); // only the low byte counts
    EXPECT_EQ(value, 0);
    EXPECT_EQ(d->get_PixelFormatSupport(0, nullptr), ZECAM_E_POINTER);
    unsigned fourCC = 0, bits = 0;
    EXPECT_EQ(d->get_RawFormat(&fourCC, &bits), ZECAM_S_OK);
    // The code is four characters in memory order with no terminator, so the length 4 must be
    // given.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fourCC), 4), "RGGB");
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(d->get_RawFormat(nullptr, nullptr), ZECAM_S_OK);
    d->close();

    const Model mono = PropsModel(kMono);
    PropsDevice* m = NewProps(mono);
    EXPECT_EQ(m->get_RawFormat(&fourCC, nullptr), ZECAM_S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fourCC), 4), "YYYY");
    m->close();
}

TEST(CameraProperties, RealTimeMode) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    int mode = -1;
    EXPECT_EQ(d->put_RealTime(3), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_RealTime(-2), ZECAM_S_OK); // the magnitude is stored
    EXPECT_EQ(d->get_RealTime(&mode), ZECAM_S_OK);
    EXPECT_EQ(mode, 2);
    // -2 was stored as 2, so asking for 2 is no change and answers ZECAM_S_FALSE.
    EXPECT_EQ(d->put_RealTime(2), ZECAM_S_FALSE);
    d->close();
}

TEST(CameraProperties, SoftwareTrigger) {
    const Model single = PropsModel(kSingleTrigger);
    PropsDevice* s = NewProps(single);
    // This device is not started, yet the answer is ZECAM_E_INVALIDARG and not ZECAM_E_UNEXPECTED:
    // the count is checked before the state.
    EXPECT_EQ(s->trigger(2), ZECAM_E_INVALIDARG);
    s->close();

    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    EXPECT_EQ(d->trigger(1), ZECAM_E_UNEXPECTED); // not started
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d->trigger(1), ZECAM_E_UNEXPECTED); // video mode
    // The mode is written straight into the field, so the switch from video mode does not pass
    // through the option handler.
    d->m_triggerMode = 1;
    EXPECT_EQ(d->trigger(0xFFFF), ZECAM_S_OK);
    // 0xFFFF is not stored as 65535 but as a count above 2147418112; a trigger of 0 then clears
    // it.
    EXPECT_GT(d->m_triggerCount.load(), 0x7FFF0000); // continuous
    EXPECT_EQ(d->trigger(0), ZECAM_S_OK);
    EXPECT_EQ(d->m_triggerCount.load(), 0);
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));

    const Model camera = PropsModel(kTriggerInCamera);
    PropsDevice* c = NewProps(camera);
    ASSERT_EQ(c->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // With the trigger feature in the camera, mode 2 and source 5 send the count to the transport,
    // which records bTrigger(3).
    c->m_triggerMode = 2;
    c->m_triggerSource = 5; // software source
    EXPECT_EQ(c->trigger(3), ZECAM_S_OK);
    EXPECT_TRUE(c->called("bTrigger(3)"));
    EXPECT_TRUE(FinishesWithin(5s, [c] { c->close(); }));
}

TEST(CameraProperties, IoControlChecks) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model, "fake=1");
    int in = 0;
    EXPECT_EQ(d->IoControl(0, 16, 10, nullptr), ZECAM_E_NOTIMPL); // a USB camera has no I/O interface
    FakeIo io;
    d->m_io = &io;
    unsigned emin = 0, emax = 0, edef = 0;
    // The limit comes from the device and has to be read before the case table, whose rows are
    // built from emax.
    d->get_ExpTimeRange(&emin, &emax, &edef);
    struct Case {
        unsigned line, type;
        int out;
        HRESULT expected;
    } cases[] = {
        {0, 16, int(emax) + 1, ZECAM_E_INVALIDARG}, // trigger delay above the maximum exposure time
        {0, 36, int(emax) + 1, ZECAM_E_INVALIDARG}, // strobe delay
        {0, 16, int(emax), ZECAM_S_OK},
        {4, 16, 10, ZECAM_S_OK},       // line 4 takes the trigger delay
        {2, 4, 0, ZECAM_E_INVALIDARG}, // no such line
        {0, 4, 2, ZECAM_E_INVALIDARG}, // LineMode lists 0 and 1
        {1, 4, 1, ZECAM_S_OK},
        {0, 48, 1, ZECAM_E_NOTIMPL}, // needs feature 0x40000
        {0, 42, 1, ZECAM_E_NOTIMPL}, // needs feature 0x20000000
    };
    for (const Case& c : cases) {
        const size_t before = io.calls.size();
        EXPECT_EQ(d->IoControl(c.line, c.type, c.out, &in), c.expected)
            << c.line << "/" << c.type << "/" << c.out;
        // An accepted request reaches the interface exactly once, and a refused one not at all.
        EXPECT_EQ(io.calls.size(), before + (c.expected == ZECAM_S_OK ? 1 : 0));
    }
    int saved = -1;
    EXPECT_TRUE(d->BaseImpl::m_cfg->getInt("Io1x4", &saved));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(d->IoControl(0, 3, 0, nullptr), ZECAM_E_POINTER);
    // The trigger source is cached by its write and answered from the cache while stopped.
    EXPECT_EQ(d->IoControl(0, 14, 5, nullptr), ZECAM_S_OK);
    EXPECT_EQ(d->IoControl(0, 13, 0, &in), ZECAM_S_OK);
    EXPECT_EQ(in, 5);
    // The last recorded call is still the write, which proves that the read of type 13 never
    // reached the interface.
    EXPECT_EQ(io.calls.back(), "0/14/5");
    // The interface is a local object that the device only borrows, so it is detached before
    // close() can touch it.
    d->m_io = nullptr;
    d->close();
}

TEST(CameraProperties, SelfTriggerRecord) {
    const Model model = PropsModel(kSelfTrigger);
    PropsDevice* d = NewProps(model);
    OrbcamSelfTrigger r{};
    r.width = r.height = 64;
    r.expotime = 10000;
    r.expogain = 100;
    r.count[0] = r.count[1] = 1;
    OrbcamSelfTrigger bad = r;
    bad.count[1] = 1001;
    EXPECT_EQ(d->put_SelfTrigger(&bad), ZECAM_E_INVALIDARG);
    bad = r;
    // 0xFFFFFFF0 + 64 wraps to 48 in 32 bits, which would pass a plain comparison of the sum with
    // the frame width of 640.
    bad.x = 0xFFFFFFF0u; // x + width wraps
    EXPECT_EQ(d->put_SelfTrigger(&bad), ZECAM_E_INVALIDARG);
    // No transport sends the record; the device keeps it.
    EXPECT_EQ(d->put_SelfTrigger(&r), ZECAM_E_NOTIMPL);
    // The earlier ZECAM_E_NOTIMPL did not discard the record: an equal one is now recognised as no
    // change.
    EXPECT_EQ(d->put_SelfTrigger(&r), ZECAM_S_FALSE);
    OrbcamSelfTrigger got{};
    EXPECT_EQ(d->get_SelfTrigger(&got), ZECAM_S_OK);
    EXPECT_EQ(got.width, 64u);
    EXPECT_EQ(got.expotime, 10000u);
    d->close();
}

TEST(CameraProperties, LevelRangeRectangleAlignment) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    const unsigned short low[4] = {10, 10, 10, 10}, high[4] = {200, 200, 200, 200};
    // Both rectangles are 64 by 64 and differ only in their left and right edges, so the refusal
    // of 2 and 66 against 4 and 68 comes from alignment alone.
    const ::RECT odd{2, 0, 66, 64}, even{4, 0, 68, 64};
    EXPECT_EQ(d->put_LevelRangeV2(0, &odd, low, high), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_LevelRangeV2(0, &even, low, high), ZECAM_S_OK);
    unsigned short lo[4] = {}, hi[4] = {};
    EXPECT_EQ(d->get_LevelRangeV2(nullptr, nullptr, lo, hi), ZECAM_S_OK);
    EXPECT_EQ(lo[0], 10);
    EXPECT_EQ(hi[3], 200);
    d->close();
}

TEST(CameraProperties, HardwareBinning) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    EXPECT_EQ(d->put_Binning("2x2", nullptr), ZECAM_E_NOTIMPL);
    // The lists are filled on an open device, and the calls below see them at once. Index 0 of
    // each is the current choice, so binning starts as 1x1 with Average.
    d->binValues.name[0] = "1x1";
    d->binValues.name[1] = "2x2";
    d->binValues.count = 2;
    d->binMethods.name[0] = "Average";
    d->binMethods.name[1] = "Sum";
    d->binMethods.count = 2;
    EXPECT_EQ(d->get_BinningNumber(), 2);
    const char* name = nullptr;
    EXPECT_EQ(d->get_BinningValue(2, &name), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->get_BinningMethod(1, &name), ZECAM_S_OK);
    EXPECT_STREQ(name, "Sum");
    struct Case {
        const char* value;
        const char* method;
        HRESULT expected;
    } refused[] = {
        {"3x3", "", ZECAM_E_INVALIDARG},                               // not listed
        {nullptr, "Max", ZECAM_E_INVALIDARG},                          // not listed
        {"2X2", nullptr, ZECAM_E_INVALIDARG},                          // names compare exactly
        {nullptr, nullptr, ZECAM_S_FALSE},    {"", "", ZECAM_S_FALSE}, // index 0 of both, as now
    };
    for (const Case& c : refused)
        EXPECT_EQ(d->put_Binning(c.value, c.method), c.expected) << (c.value ? c.value : "null");
    EXPECT_EQ(d->m_binX, 1);
    // The null method keeps Average, and the name 2x2 becomes a factor of 2 in each direction.
    EXPECT_EQ(d->put_Binning("2x2", nullptr), ZECAM_S_OK);
    EXPECT_TRUE(d->called("bApplyHwBin(1,0)"));
    EXPECT_EQ(d->m_binX, 2);
    EXPECT_EQ(d->m_binY, 2);
    const char* value = nullptr;
    const char* method = nullptr;
    EXPECT_EQ(d->get_Binning(&value, &method), ZECAM_S_OK);
    EXPECT_STREQ(value, "2x2");
    EXPECT_STREQ(method, "Average");
    // While started a new value is refused; a new method is taken.
    ASSERT_EQ(d->start(nullptr, NoData, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // An error here does not mean that nothing changed: the value stays 2x2 because the device is
    // started, but the method Sum from the same call is applied.
    EXPECT_EQ(d->put_Binning("1x1", "Sum"), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(d->get_Binning(&value, &method), ZECAM_S_OK);
    EXPECT_STREQ(value, "2x2");
    EXPECT_STREQ(method, "Sum");
    EXPECT_TRUE(FinishesWithin(5s, [d] { d->close(); }));
}

TEST(CameraProperties, RegionOfInterestEdges) {
    const Model model = PropsModel(0);
    PropsDevice* d = NewProps(model);
    EXPECT_EQ(d->put_Roi(1, 0, 100, 100), ZECAM_E_INVALIDARG); // odd
    EXPECT_EQ(d->put_Roi(0, 0, 100, 0), ZECAM_E_INVALIDARG);   // one side zero
    EXPECT_EQ(d->put_Roi(0, 0, 640, 480), ZECAM_S_FALSE);      // the full frame, and none was set
    // Upside down the camera holds the rectangle at the bottom of the frame; the caller reads back what
    // it put.
    d->upsideDown = true;
    ASSERT_EQ(d->put_Roi(0, 0, 64, 64), ZECAM_S_OK);
    // Rows are mirrored within the frame: a region from row 0 to 64 is held as 416 to 480, and
    // get_Roi mirrors it back to y = 0.
    EXPECT_EQ(d->m_requestedRoi.top, 480 - 64);
    EXPECT_EQ(d->m_requestedRoi.bottom, 480);
    unsigned x = 1, y = 1, w = 0, h = 0;
    EXPECT_EQ(d->get_Roi(&x, &y, &w, &h), ZECAM_S_OK);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    d->upsideDown = false;
    // A line-scan camera takes no y offset and rows from 2.
    d->m_scanType = 1;
    // The height of 2 is valid here, as the next call shows, so it is the y offset of 2 that gets
    // this one refused.
    EXPECT_EQ(d->put_Roi(0, 2, 64, 2), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->put_Roi(0, 0, 64, 2), ZECAM_S_OK);
    d->close();
}

} // namespace
} // namespace zecam::test
