// The device object of a network camera over a manager with a simulated camera: open, the refused
// second open, close, and the start sequence of the sensor.
#include "netfixture.h"

#include "device/baseimpl.h"
#include "models/gimpl.h"
#include "models/table/featureflags.h"
#include "net/gpacket.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace zecam {
namespace {

// The fixture of these tests: a simulated camera, a manager with shared memory of its own name,
// and the global gigeManager pointing at that manager. new_gcam is given no manager, so the global
// has to be set before a test opens anything. Two fixtures alive at once would overwrite each
// other's global.
struct Opened {
    explicit Opened(const sim::SimNetCameraConfig& config = Isp()) : shm(test::TestShmName("implg")) {
        // The camera comes first because the manager's platform is built with the camera's
        // discovery port.
        cam = std::make_unique<sim::SimNetCamera>(config);
        mngr = std::make_unique<GMngr>(std::make_unique<test::LoopbackPlatform>(cam->discoveryPort()),
                                       nullptr, shm.c_str());
        mngr->scan();
        found = test::PassUntil(*mngr, [&] { return !mngr->cameras().empty(); });
        // The loop is started only once discovery has listed a camera, so started stays false when
        // found does. The tests check both before opening.
        if (found) started = mngr->startLoop();
        gigeManager = mngr.get();
    }
    ~Opened() {
        // The global is cleared before the manager goes, so it never points at a destroyed object.
        // The shared memory is removed after its user is gone. The camera, a member, is destroyed
        // after this body and so outlives the manager.
        gigeManager = nullptr;
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    // The puts that reached the camera, in order, without heartbeats; only those of ids when given.
    std::vector<uint32_t> puts(const std::vector<uint32_t>& ids = {}) const {
        std::vector<uint32_t> out;
        // Repeated puts stay in the list, so its size can serve as a traffic counter. Heartbeats
        // are dropped because they belong to no operation under test and would disturb such
        // counts.
        for (const auto& p : cam->packets())
            if (!p.toDiscoveryPort && p.type == 'P' && p.para != kGParaHeartbeat &&
                (ids.empty() || std::find(ids.begin(), ids.end(), p.para) != ids.end()))
                out.push_back(p.para);
        return out;
    }
    // The default description, used by the tests that only open and start the camera. The mapping
    // tests pass a config with a model name of their own.
    static sim::SimNetCameraConfig Isp() {
        sim::SimNetCameraConfig config;
        config.sn = "IMPLG1";
        config.description.flags |= 1ull << 18; // on-board ISP
        config.description.model = "GSIMISP";   // a Model row of its own, with that flag
        return config;
    }
    // The put of para that reached the camera last: value1, value2, extra.
    bool lastPut(uint32_t para, uint32_t& v1, uint32_t& v2, uint64_t& extra) const {
        for (const auto& p : cam->packets()) {
            // The fields sit at offsets 12, 16 and 20, and the 8 bytes of extra end at 28, so a
            // shorter packet is skipped before it is read. When nothing matches, the outputs keep
            // the caller's values.
            if (p.toDiscoveryPort || p.type != 'P' || p.para != para || p.bytes.size() < 28) continue;
            std::memcpy(&v1, &p.bytes[12], 4);
            std::memcpy(&v2, &p.bytes[16], 4);
            std::memcpy(&extra, &p.bytes[20], 8);
            return true;
        }
        return false;
    }
    std::unique_ptr<sim::SimNetCamera> cam;
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    bool found = false, started = false;
};

// Two refusals are told apart here: one made on this side because the camera is already held, and
// one answered by the camera itself. In both, new_gcam still returns an object, CheckOpen gives
// the error, and closing that object must not send a close command.
TEST(ImplG, OpensOnceAndClosesItsOwnSession) {
    Opened o;
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~IMPLG1~1", "");
    ASSERT_NE(h, nullptr);
    const auto gcam = gige_find(o.mngr.get(), "~IMPLG1");
    ASSERT_TRUE(gcam);
    // Kept for comparison after the refused open. A session of 0 means the camera is not open, as
    // the checks after each close show.
    const uint8_t session = gcam->session;
    EXPECT_NE(session, 0);
    EXPECT_EQ(test::Commands(*o.cam, 'O').size(), 1u);
    // A second open of the held camera is refused without traffic and leaves the session alone; the
    // device object keeps the refusal, as a USB one does.
    BaseImpl* second = new_gcam("ip:127.0.0.1", "");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->CheckOpen(), ZECAM_E_BUSY);
    // Closing the refused object must leave the first one's session alone, so the open count and
    // the session number are checked again after it.
    second->close();
    EXPECT_EQ(test::Commands(*o.cam, 'O').size(), 1u);
    EXPECT_EQ(gcam->session, session);
    // A name that matches no camera gives a null pointer, unlike a refused open, which gives an
    // object holding an error. Callers have to handle both.
    EXPECT_EQ(new_gcam("~NOSUCH", ""), nullptr);
    h->close();
    EXPECT_EQ(gcam->session, 0);
    EXPECT_EQ(test::Commands(*o.cam, 'C').size(), 1u);

    // The first session is closed by now, so the refusal that follows comes from the camera's
    // answer and not from the check for a held camera.
    o.cam->setBusy(true);
    BaseImpl* busy = new_gcam("~IMPLG1", "");
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->CheckOpen(), ZECAM_E_BUSY) << "the camera answered busy";
    EXPECT_EQ(gcam->session, 0);
    busy->close();
    // The one close command counted here is the one h sent earlier.
    EXPECT_EQ(test::Commands(*o.cam, 'C').size(), 1u) << "a refused open closes nothing";
}

// Checks the order of the start commands, then makes one of them fail and checks that the ones
// after it are not sent. 0x205e is watched although neither list expects it, so sending it here
// would fail the comparison.
TEST(ImplG, StartSequenceStopsAtTheFirstFailure) {
    Opened o;
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~IMPLG1~1", "");
    ASSERT_NE(h, nullptr);
    // The sequence's own commands (the pipeline's start-up settings go out too).
    const std::vector<uint32_t> ids = {0x2028, 0x205e, 0x2075, 0x3d, 8};
    // Opening may already have sent some of these ids. The count taken before the call is cut off
    // the front of the list afterwards, which leaves what startSensor itself sent.
    const size_t before = o.puts(ids).size();
    EXPECT_EQ(h->startSensor(), ZECAM_S_OK);
    std::vector<uint32_t> sent = o.puts(ids);
    sent.erase(sent.begin(), sent.begin() + long(before));
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x2028, 0x2075, 0x3d, 8}));

    // From here on the camera answers 0x2075 with 0x80004005, the standard E_FAIL code, which
    // startSensor has to hand back as its own result. The cast keeps the bits and makes the value
    // negative, as a failing HRESULT is.
    o.cam->setStatusAnswer(0x2075, int32_t(0x80004005), {});
    const size_t second = o.puts(ids).size();
    EXPECT_EQ(h->startSensor(), ZECAM_E_FAIL);
    sent = o.puts(ids);
    sent.erase(sent.begin(), sent.begin() + long(second));
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x2028, 0x2075})) << "no stream switch after a refused setting";
    h->close();
}

// Runs one operation after another on an open camera and compares the result and the put that
// arrived. Operations the description does not offer, and values out of range, must fail before
// anything is sent.
TEST(GImplMap, OperationsBecomeParameterCommands) {
    sim::SimNetCameraConfig config;
    config.sn = "MAP1";
    auto& d = config.description;
    d.model = "GSIMMAP";
    d.flags |= (1ull << 10) | (1ull << 26); // temperature, conversion gain
    // These entries make optional operations available: LED 0x1B, heater 0x20, conversion gain
    // 0x13, test pattern 0x26 and sharpening 0x14. Fan, denoise and taillight are not added, and
    // their cases expect ZECAM_E_NOTIMPL.
    d.params.push_back({0x1B, 0, 3, 0});
    d.params.push_back({0x20, 0, 10, 0});
    d.params.push_back({0x13, 0, 1, 0});
    d.params.push_back({0x26, 0, 9, 0});
    d.params.push_back({0x14, 0, 1000, 0});
    Opened o(config);
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~MAP1~1", "");
    ASSERT_NE(h, nullptr);
    // The cast is unchecked, so it relies on new_gcam having made an ImplG. Going through GImpl&
    // lets the test call the transport operations directly.
    GImpl& g = *static_cast<ImplG*>(h);

    struct Case {
        const char* what;
        std::function<HRESULT()> op;
        HRESULT result;
        uint32_t para; // 0: nothing may be sent
        uint32_t v1, v2;
        uint64_t extra;
    };
    const int32_t wb[3] = {256, 300, 400};
    // 2 << 12 is 8192 bytes, room for 4096 two-byte entries, so the 12-bit table is refused for
    // its depth and not for a short buffer.
    std::vector<uint8_t> gamma12(2 << 12);
    // Some values change on the way. The AE window packs its third number into the low half of
    // extra and its fourth into the high half, so 3 and 4 arrive as 0x400000003. Switching the
    // defect table on with 1 sends 2. White balance spreads its three gains over v1, v2 and extra.
    const Case cases[] = {
        {"exposure time", [&] { return g.bSetExpoTime(1234); }, 0, 0xB, 1234, 0, 0},
        {"gain", [&] { return g.bSetExpoGain(200); }, 0, 0xC, 200, 0, 0},
        {"both", [&] { return g.bSetExpoBoth(500, 300); }, 0, 0x2F, 500, 300, 0},
        {"speed", [&] { return g.bSetSpeed(2); }, 0, 0xF, 2, 0, 0},
        {"LED", [&] { return g.bSetLEDState(1, 2, 500); }, 0, 0x1B, 1, 2, 500},
        {"heater", [&] { return g.bSetHeat(3); }, 0, 0x20, 3, 0, 0},
        {"conversion gain", [&] { return g.bSetCG(1); }, 0, 0x13, 1, 0, 0},
        {"conversion gain out of range", [&] { return g.bSetCG(5); }, ZECAM_E_INVALIDARG, 0, 0, 0, 0},
        {"fan not listed", [&] { return g.bSetFan(1); }, ZECAM_E_NOTIMPL, 0, 0, 0, 0},
        {"test pattern", [&] { return g.bSetTestPattern(7); }, 0, 0x26, 7, 0, 0},
        {"white balance", [&] { return g.bIspSetWB(wb); }, 0, 0x30, 256, 300, 400},
        {"AE window", [&] { return g.bIspSetAERect(1, 2, 3, 4); }, 0, 0x2D, 1, 2, 3 | 4ull << 32},
        {"12-bit gamma table", [&] { return g.bIspSetGamma(gamma12.data(), 12); }, ZECAM_E_INVALIDARG, 0, 0,
         0, 0},
        {"light source without the flag", [&] { return g.bSetLightSource(1); }, ZECAM_E_NOTIMPL, 0, 0, 0, 0},
        {"lane", [&] { return g.bSetLane(2); }, 0, 0x5A, 2, 0, 0},
        {"voltage bias", [&] { return g.bSetVoltageBias(300); }, 0, 0x5B, 300, 0, 0},
        {"anti-blooming", [&] { return g.bSetAntiBlooming(1); }, 0, 0x5F, 1, 0, 0},
        {"dynamic defect", [&] { return g.bSetDynamicDefect(3, 9); }, 0, 0x62, 3, 9, 0},
        {"camera AE mode", [&] { return g.bSetAEMode(1); }, 0, 0x64, 1, 0, 0},
        {"camera AE target", [&] { return g.bSetAETarget(120); }, 0, 0x65, 120, 0, 0},
        {"camera AE policy", [&] { return g.bSetAEPolicy(2); }, 0, 0x66, 2, 0, 0},
        {"camera AE time range", [&] { return g.bSetAETimeRange(100, 90000); }, 0, 0x67, 100, 90000, 0},
        {"camera AE gain range", [&] { return g.bSetAEGainRange(100, 1600); }, 0, 0x68, 100, 1600, 0},
        {"camera AE threshold", [&] { return g.bSetAEThreshold(5); }, 0, 0x69, 5, 0, 0},
        {"camera AE peak", [&] { return g.bSetAEPeak(7); }, 0, 0x6A, 7, 0, 0},
        {"camera AE damping", [&] { return g.bSetAEDamp(300, 400); }, 0, 0x6B, 300, 400, 0},
        {"camera AE over threshold", [&] { return g.bSetAEOverThreshold(900); }, 0, 0x6C, 900, 0, 0},
        {"camera AE over policy", [&] { return g.bSetAEOverPolicy(1); }, 0, 0x6D, 1, 0, 0},
        {"mains frequency", [&] { return g.bSetHz(50); }, 0, 0x6E, 50, 0, 0},
        {"gain mode", [&] { return g.bSetGainMode(1); }, 0, 0x71, 1, 0, 0},
        {"sharpening", [&] { return g.bSetUsm(500, 3, 9); }, 0, 0x14, 500, 3, 9},
        {"denoise not listed", [&] { return g.bSetDenoise(1); }, ZECAM_E_NOTIMPL, 0, 0, 0, 0},
        {"HDR threshold", [&] { return g.bSetHdrThreshold(700); }, 0, 0x38, 700, 0, 0},
        {"defect table on in the camera", [&] { return g.bSetDefectHW(1); }, 0, 0x42, 2, 0, 0},
        {"defect reset without the feature", [&] { return g.bResetDefect(); }, ZECAM_E_NOTIMPL, 0, 0, 0, 0},
        {"register", [&] { return g.bWriteReg(0x120, 0xBEEF); }, 0, 0x44, 0x120, 0xBEEF, 0},
        {"taillight not listed", [&] { return g.bSetTaillight(1); }, ZECAM_E_NOTIMPL, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted anew for each case, since the cases share one camera and its packet list keeps
        // growing.
        const size_t before = o.puts().size();
        EXPECT_EQ(c.op(), c.result);
        if (!c.para) {
            EXPECT_EQ(o.puts().size(), before) << "no traffic";
            continue;
        }
        uint32_t v1 = 0, v2 = 0;
        uint64_t extra = 0;
        ASSERT_TRUE(o.lastPut(c.para, v1, v2, extra));
        EXPECT_EQ(v1, c.v1);
        EXPECT_EQ(v2, c.v2);
        EXPECT_EQ(extra, c.extra);
    }

    // The temperature is the value the camera notified; below absolute zero is a failure.
    int16_t t = 0;
    EXPECT_EQ(g.bGetTemperature(&t), ZECAM_E_INVALIDARG) << "nothing notified yet";
    // -2730 as 16 bits is 62806, and it travels without sign extension. The getter must therefore
    // read the low 16 bits as signed, or it would take this for a large positive temperature and
    // not fail.
    o.cam->sendNotify(0x1023, uint64_t(uint16_t(-2730)));
    uint64_t seen = 0;
    // A notification arrives on its own time, so the test waits until the value is in the cache.
    // Asking earlier could still give the ZECAM_E_INVALIDARG of a value never notified.
    ASSERT_TRUE(o.cam->waitFor([&] { return gige_find(o.mngr.get(), "~MAP1")->cachedValue(0x1023, seen); },
                               30000 * testsupport::WaitScale()));
    EXPECT_EQ(g.bGetTemperature(&t), ZECAM_E_FAIL);
    o.cam->sendNotify(0x1023, 253);
    // Here the getter itself is polled. The cache already holds the earlier value, so waiting for
    // any cached value would end at once, before 253 has arrived.
    ASSERT_TRUE(o.cam->waitFor([&] { return g.bGetTemperature(&t) == ZECAM_S_OK; },
                               30000 * testsupport::WaitScale()));
    EXPECT_EQ(t, 253);
    EXPECT_EQ(g.GetFrameBufferNum(), 4u);
    // A register is read by a get naming its address; the fan speed needs its parameter listed.
    o.cam->setAnswer(0x45, {0xEF, 0xBE, 0, 0});
    uint16_t reg = 0;
    // The answer bytes EF BE 00 00 are little-endian, so the 16-bit register reads as 0xBEEF.
    EXPECT_EQ(g.bReadReg(0x120, &reg), ZECAM_S_OK);
    EXPECT_EQ(reg, 0xBEEF);
    int fan = 0;
    // This counts commands of all types and not just puts, because a getter that wrongly went out
    // would be a get.
    const size_t quiet = test::Commands(*o.cam).size();
    EXPECT_EQ(g.bGetFanSpeed(&fan), ZECAM_E_NOTIMPL);
    EXPECT_EQ(g.bGetOpenErrorCode(&fan), ZECAM_E_NOTIMPL);
    EXPECT_EQ(test::Commands(*o.cam).size(), quiet) << "no traffic";

    // The HDR line: 0x37 goes only after 0x36 succeeded.
    o.cam->setStatusAnswer(0x36, int32_t(0x80004005), {});
    // Any failure code will do here. What matters is the next check, which covers the whole run,
    // so no earlier step of this test may send 0x37 either.
    EXPECT_LT(g.bSetHdrKB(3, 4), 0);
    EXPECT_EQ(o.cam->count('P', 0x37), 0u);
    h->close();
}

// bAdjustRoi changes the rectangle in place: edges are aligned, a too small region is grown to the
// minimum, and the result stays inside the 640 x 480 frame. An all-zero rectangle stands for the
// whole frame.
TEST(GImplMap, RegionsAreAlignedGrownAndKeptInsideTheFrame) {
    sim::SimNetCameraConfig config;
    config.sn = "ROI1";
    config.description.model = "GSIMROI";
    config.description.flags |= 1ull << 3; // ROI alignment given
    config.description.roifactor[0] = config.description.roifactor[2] = 4;
    Opened o(config);
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~ROI1~1", "");
    ASSERT_NE(h, nullptr);
    GImpl& g = *static_cast<ImplG*>(h);
    struct Case {
        CamRect in, out;
    };
    // In the third case a 4 x 8 region becomes 16 x 16 with its left and top kept. In the fourth,
    // 8 x 6 at the right edge cannot grow rightwards, so left moves from 632 to 624. Its height
    // cannot grow down from 470 either, as 486 is past 480, so bottom stays at 476 and top becomes
    // 460.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 640, 480}},             // the whole frame
        {{5, 10, 30, 50}, {4, 10, 32, 50}},           // left down, right up to 4
        {{100, 100, 104, 108}, {100, 100, 116, 116}}, // grown to the 16 x 16 minimum, rightwards
        {{632, 470, 640, 476}, {624, 460, 640, 476}}, // no room right: grown leftwards
        {{600, 0, 700, 600}, {600, 0, 640, 480}},     // never past the frame
    };
    for (const Case& c : cases) {
        CamRect r = c.in;
        // ZECAM_S_FALSE is a success code. All five rectangles here come back changed.
        EXPECT_EQ(g.bAdjustRoi(r), ZECAM_S_FALSE);
        // The left edge of the input differs in every case, so printing it tells which case
        // failed.
        EXPECT_EQ(r.left, c.out.left) << c.in.left;
        EXPECT_EQ(r.top, c.out.top) << c.in.left;
        EXPECT_EQ(r.right, c.out.right) << c.in.left;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.in.left;
    }
    h->close();
}

// The feature bits come from the description: parameters listed, flags2 bits and the I/O byte.
TEST(GImplMap, FeatureBitsFollowTheDescription) {
    struct Case {
        const char* what;
        std::function<void(sim::SimNetDescription&)> edit;
        uint64_t bits;
    };
    // The bits are compared for equality, so an extra feature fails as well as a missing one. The
    // first case shows that the unedited description gives none. 0x46 is 2 + 4 + 64, which are
    // bits 1, 2 and 6.
    const Case cases[] = {
        {"nothing", [](sim::SimNetDescription&) {}, 0},
        {"sharpening",
         [](sim::SimNetDescription& d) {
             d.params.push_back({0x14, 0, 9, 0});
         },
         kFeatUsmInCamera},
        {"a line delay",
         [](sim::SimNetDescription& d) {
             d.params.push_back({0x2053, 0, 9, 0});
         },
         kFeatDelays},
        {"an HDR coefficient",
         [](sim::SimNetDescription& d) {
             d.params.push_back({0x37, 0, 9, 0});
         },
         kFeatHdrKB},
        {"gain modes",
         [](sim::SimNetDescription& d) {
             d.params.push_back({0x71, 0, 3, 0});
         },
         kFeatGainModes},
        {"flags2 bits 1, 2 and 6", [](sim::SimNetDescription& d) { d.flags2 = 0x46; },
         kFeatIspNoGamma | kFeatIspBlackStats | kFeatDefectHw},
        {"I/O lines",
         [](sim::SimNetDescription& d) {
             d.ioctrol = 2;
             d.flags |= (1ull << 19) | (1ull << 20); // the lines come with software and external triggers
         },
         kFeatTriggerMix | kFeatSequencer | kFeatUart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimNetCameraConfig config;
        config.sn = "FEAT1";
        config.description.model = "GSIMFEAT";
        c.edit(config.description);
        // The description is edited before the camera is built, so each case needs a fresh camera
        // and manager. They go at the end of the pass, which lets the next case use the same
        // serial number.
        Opened o(config);
        ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
        BaseImpl* h = new_gcam("~FEAT1~1", "");
        ASSERT_NE(h, nullptr);
        // The qualified name calls GImpl's own version without virtual dispatch, so bits an ImplG
        // override might add do not enter the comparison.
        EXPECT_EQ(static_cast<ImplG*>(h)->GImpl::GetFeatureFlags(), c.bits);
        h->close();
    }
}

// The EEPROM moves in blocks of 1024 bytes (each its own command, addressed by its offset) and never
// past the size the description gives; a camera without one has none. Checks refuse without traffic.
TEST(GImplMap, EepromBlocksAndBounds) {
    sim::SimNetCameraConfig config;
    config.sn = "EEP1";
    config.description.model = "GSIMEEP";
    config.description.eepromSize = 4096;
    Opened o(config);
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~EEP1~1", "");
    ASSERT_NE(h, nullptr);
    GImpl& g = *static_cast<ImplG*>(h);
    std::vector<uint8_t> data(2500), back(2500);
    // The pattern repeats every 256 bytes, so blocks swapped by 1024 would look alike in the data.
    // The addresses of the commands are therefore checked separately below.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + 5);
    ASSERT_EQ(g.bWrEEPROM(100, data.data(), 2500), 2500);
    EXPECT_EQ(o.cam->eeprom(100, 2500), data);
    // Keyed by sequence number, the map puts the commands in sending order and counts a packet
    // that arrived twice under one number once.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bySeq; // length and address of each command
    for (const auto& p : o.cam->packets())
        if (p.type == 'P' && p.para == 0x4011) {
            uint32_t v[2];
            std::memcpy(v, &p.bytes[12], sizeof v);
            bySeq[p.seq] = {v[0], v[1]};
        }
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& b : bySeq) blocks.push_back(b.second);
    // 2500 bytes from address 100 make two full blocks and a rest: 100 + 1024 = 1124, 1124 + 1024
    // = 2148, and 2500 - 2048 = 452 bytes remain. Length comes first in the command, then address.
    EXPECT_EQ(blocks, (std::vector<std::pair<uint32_t, uint32_t>>{{1024, 100}, {1024, 1124}, {452, 2148}}));
    ASSERT_EQ(g.bRdEEPROM(100, back.data(), 2500), 2500);
    EXPECT_EQ(back, data);
    EXPECT_EQ(test::Commands(*o.cam, 'G', 0x4010).size(), 3u);
    // 4096 - 4090 leaves 6 bytes, which is also the return value. A write over the end is not
    // shortened like this: 7 bytes at the same address are refused below.
    EXPECT_EQ(g.bRdEEPROM(4090, back.data(), 100), 6) << "a read is cut at the end";

    const size_t before = test::Commands(*o.cam).size();
    // A read that starts exactly at the end is an error, not a read of 0 bytes.
    EXPECT_EQ(g.bRdEEPROM(4096, back.data(), 4), ZECAM_E_INVALIDARG);
    EXPECT_EQ(g.bWrEEPROM(4090, data.data(), 7), ZECAM_E_INVALIDARG);
    // As a signed number this length would be -16, so it must be compared unsigned to be seen as
    // too long.
    EXPECT_EQ(g.bWrEEPROM(0, data.data(), 0xFFFFFFF0u), ZECAM_E_INVALIDARG);
    // The range is valid here, as 4095 + 1 is exactly the size. What is refused is the null
    // pointer.
    EXPECT_EQ(g.bWrEEPROM(4095, nullptr, 1), ZECAM_E_INVALIDARG);
    EXPECT_EQ(test::Commands(*o.cam).size(), before) << "a refused transfer sent something";
    h->close();
}

// The UART is there only when the camera lists 0x206C; what one command cannot carry is refused.
TEST(GImplMap, UartNeedsItsParameterAndFitsOneCommand) {
    for (bool uart : {false, true}) {
        SCOPED_TRACE(uart);
        sim::SimNetCameraConfig config;
        config.sn = "UART1";
        config.description.model = "GSIMUART";
        if (uart) config.description.params.push_back({0x206C, 0, 1, 0});
        Opened o(config);
        ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
        BaseImpl* h = new_gcam("~UART1~1", "");
        ASSERT_NE(h, nullptr);
        GImpl& g = *static_cast<ImplG*>(h);
        const std::vector<uint8_t> big(1489, 'u');
        uint8_t in[4] = {};
        const size_t before = test::Commands(*o.cam).size();
        // A missing parameter is reported before the length is looked at: without 0x206C even the
        // oversize calls below give ZECAM_E_NOTIMPL and not ZECAM_E_INVALIDARG.
        EXPECT_EQ(g.bWriteUart(big.data(), 3), uart ? ZECAM_S_OK : ZECAM_E_NOTIMPL);
        EXPECT_EQ(g.bWriteUart(big.data(), uint32_t(big.size())),
                  uart ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL);
        // The low 16 bits of 0x10003 are 3, so a cut length would pass for the valid write above.
        // The buffer holds just 1489 bytes, so the refusal must also come before any copying.
        EXPECT_EQ(g.bWriteUart(big.data(), 0x10003), uart ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL)
            << "a length past 16 bits is not cut";
        EXPECT_EQ(g.bReadUart(in, 0x10000), uart ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL)
            << "a 16-bit length of 0";
        // The 3-byte write is the one call that may send something.
        EXPECT_EQ(test::Commands(*o.cam).size() - before, uart ? 1u : 0u);
        if (uart) {
            o.cam->queueUart({'o', 'k', '!', '?', '.'});
            // Five bytes are queued but the buffer takes four. The result is the full length of
            // the answer, so a caller must not use it as the number of bytes stored.
            EXPECT_EQ(g.bReadUart(in, sizeof in), 5) << "the answer's length";
            EXPECT_EQ(std::string(reinterpret_cast<char*>(in), 4), "ok!?");
        }
        h->close();
    }
}

// Flash by zone: sizes and fixed answers, pages written and read back through zone 1 and the plain
// area, an erase range, and what is refused without traffic. The device object's own flash slot is
// not built yet, so the transport is called here.
TEST(GImplMap, FlashZonesPagesAndBounds) {
    sim::SimNetCameraConfig config;
    config.sn = "FLASH1";
    config.description.model = "GSIMFLASH";
    // The index in this list is the zone, so zone 1 is 0x20000 bytes long. The bounds and the
    // erase range below rest on that.
    config.description.flashLengths = {0x10000, 0x20000, 0x10000};
    config.description.flashErase = 0x10000;
    Opened o(config);
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~FLASH1~1", "");
    ASSERT_NE(h, nullptr);
    GImpl& g = *static_cast<ImplG*>(h);
    // The zone goes into the top byte and the operation below it: zone 1 with operation 5 is
    // 0x01000005.
    auto code = [](uint32_t zone, uint32_t op) { return zone << 24 | op; };
    std::vector<uint8_t> page(1024), back(1024);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 7 + 1);

    struct Fixed {
        uint32_t code;
        HRESULT result;
    };
    // Sizes come back through the HRESULT itself, so a positive result is a value here and not a
    // status. Zone 1 gives its own length 0x20000, and operation 1 gives the erase size of the
    // description.
    for (const Fixed& f : {Fixed{code(1, 0), 0x20000}, Fixed{code(0, 1), 0x10000}, Fixed{code(0, 2), 1024},
                           Fixed{code(1, 84), 3000}, Fixed{code(1, 3), ZECAM_S_OK}}) {
        SCOPED_TRACE(f.code);
        EXPECT_EQ(g.bRwcFlash(f.code, 0, 0, nullptr), f.result);
    }
    // A page through zone 1 and one through the plain area (zone 0xFF): written, read back.
    for (uint32_t zone : {1u, 0xFFu}) {
        SCOPED_TRACE(zone);
        EXPECT_EQ(g.bRwcFlash(code(zone, 5), 0x1000, 1024, page.data()), ZECAM_S_OK);
        EXPECT_EQ(o.cam->flash(zone, 0x1000, 1024), page);
        // Without clearing, the second pass would still hold the page read in the first, and a
        // read that stored nothing would go unnoticed.
        std::fill(back.begin(), back.end(), 0);
        // A read returns the number of bytes, while the write above returns ZECAM_S_OK.
        EXPECT_EQ(g.bRwcFlash(code(zone, 4), 0x1000, 1024, back.data()), 1024);
        EXPECT_EQ(back, page);
    }
    // Two pages were written but one command carries this id, so the write to the plain area went
    // out under another.
    EXPECT_EQ(test::Commands(*o.cam, 'P', 0x14005).size(), 1u) << "zone 1 writes by its own id";
    // This erases the second half of zone 1, from 0x10000 up to its end at 0x20000. The page at
    // 0x1000 lies in the first half and must survive.
    EXPECT_EQ(g.bRwcFlash(code(1, 6), 0x10000, 0x10000, nullptr), ZECAM_S_OK);
    EXPECT_EQ(o.cam->flash(1, 0x10000, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(o.cam->flash(1, 0x1000, 1024), page) << "outside the erased range";

    // Refused: a bad zone, an unaligned or oversize page, a zone page not whole or past the zone's
    // end, an unaligned zone erase, an unknown operation.
    struct Refused {
        uint32_t code, address, length;
    };
    const size_t before = test::Commands(*o.cam).size();
    // Each entry breaks one rule and is otherwise valid. The write at 0x20000, for example, is
    // aligned and whole but starts exactly at the end of zone 1, and the erase at 0x1000 has a
    // proper length but does not start on a 0x10000 boundary.
    for (const Refused& r :
         {Refused{code(4, 4), 0, 1024}, Refused{code(1, 4), 100, 1024}, Refused{code(0xFF, 4), 0, 2048},
          Refused{code(1, 4), 0, 512}, Refused{code(1, 5), 0x20000, 1024},
          Refused{code(1, 6), 0x1000, 0x10000}, Refused{code(1, 4), 0, 0}, Refused{code(1, 9), 0, 1024}}) {
        SCOPED_TRACE(std::to_string(r.code) + " " + std::to_string(r.address) + " " +
                     std::to_string(r.length));
        // The buffer is 1024 bytes, so the 2048-byte read has to be refused before anything is
        // copied into it.
        EXPECT_EQ(g.bRwcFlash(r.code, r.address, r.length, back.data()), ZECAM_E_INVALIDARG);
    }
    EXPECT_EQ(test::Commands(*o.cam).size(), before) << "a refused flash operation sent something";
    h->close();
}

} // namespace
} // namespace zecam
