// The CCmos-family models RVB01, RVB01V2, RVB02 and RVB03: each model's register math as tables of its
// worked examples (line lengths, exposure lines and frame extension, gain codes, ROI rules), and, opened
// by their rows' factories on the simulated bus (umockdev-wrapper), what reaches the camera: exposure
// registers, windows, the FPGA-word reads at open, the family's missing features, start and stop.
#include "device/baseimpl.h"
#include "models/rvb01.h"
#include "models/rvb01v2.h"
#include "models/rvb02.h"
#include "models/rvb03.h"
#include "models/table/modeltable.h"
#include "settings/implcfg.h"
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zecam {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// ---- Register math ----

TEST(CmosModels, LineLengthTables) {
    struct Case {
        const char* what;
        uint32_t length, want;
    } const cases[] = {
        {"RVB01 level 0, resolution 0", CRVB01::LineLengthFor(0, 0), 9720},
        {"RVB01 level 1, resolution 1", CRVB01::LineLengthFor(1, 1), 5520},
        {"RVB01 level 5, resolution 2", CRVB01::LineLengthFor(5, 2), 2640},
        {"RVB01 level -1 counts as any other", CRVB01::LineLengthFor(-1, 0), 3480},
        {"RVB01V2 new FPGA level 0, 2x mode", CRVB01V2::LineLengthFor(0, 3, true), 2136},
        {"RVB01V2 new FPGA level 1, resolution 1", CRVB01V2::LineLengthFor(1, 1, true), 2400},
        {"RVB01V2 old FPGA level 0, resolution 1", CRVB01V2::LineLengthFor(0, 1, false), 5440},
        {"RVB01V2 old FPGA level 2, 2x mode", CRVB01V2::LineLengthFor(2, 3, false), 550},
        {"RVB01V2 resolution 4", CRVB01V2::LineLengthFor(0, 4, true), 3480},
        {"RVB02 level 2, full", CRVB02::LineLengthFor(2, 0), 840},
        {"RVB02 level 2, binned", CRVB02::LineLengthFor(2, 1), 200},
        {"RVB02 level 1, full", CRVB02::LineLengthFor(1, 0), 1200},
        {"RVB02 level 0, binned", CRVB02::LineLengthFor(0, 1), 400},
        {"RVB03 level 2, full window", CRVB03::LineLengthFor(2, 0, 0), 12600},
        {"RVB03 level 2, 2048 wide: u = 1024", CRVB03::LineLengthFor(2, 0, 1024), 9528},
        {"RVB03 level 1, reduced mode ignores u", CRVB03::LineLengthFor(1, 1, 500), 3800},
        {"RVB03 level 0, full", CRVB03::LineLengthFor(0, 0, 0), 30000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.length, c.want) << c.what;
}

TEST(CmosModels, ExposureLinesAndFrameExtension) {
    struct Case {
        const char* what;
        CmosExposure e;
        uint32_t frame, shutter;
    } const cases[] = {
        // (t x 24 + H / 2) / H = (240 000 + 420) / 840 = 286 lines under the base 2 x 1944 + 612.
        {"RVB02 10 ms at H 840", CRVB02::ExposureFor(10000, 840, 0, 1944), 4500, 4214},
        {"RVB02 binned base", CRVB02::ExposureFor(10000, 200, 1, 972), 4500, 3300},
        {"RVB02 past the base", CRVB02::ExposureFor(200000, 840, 0, 1944), 5731, 17},
        {"RVB02 no line length", CRVB02::ExposureFor(10000, 0, 0, 1944), 4500, 4499},
        {"RVB03 100 ms: 1016 lines", CRVB03::ExposureFor(100000, 12600, 0), 1768, 752},
        {"RVB03 200 ms: 2032 lines", CRVB03::ExposureFor(200000, 12600, 0), 2040, 8},
        {"RVB03 0 us keeps one line", CRVB03::ExposureFor(0, 12600, 0), 1768, 1767},
        {"RVB03 reduced mode base", CRVB03::ExposureFor(0, 7560, 1), 1650, 1649},
        {"RVB03 threshold 7: 1761 lines extend", CRVB03::ExposureFor(173320, 12600, 0), 1769, 8},
        {"a frame past 32 bits saturates", CmosExposureOf(0xFFFFFFF0, 1000, 10, 17), 0xFFFFFFFF, 17},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.frameLength, c.frame) << c.what;
        EXPECT_EQ(c.e.shutter, c.shutter) << c.what;
    }
    EXPECT_EQ(CmosLinesDouble(100000, 64.0, 9720), 658u);
    EXPECT_EQ(CmosLinesDouble(0xFFFFFFFF, 64.0, 1), 0u); // 2^32 or more counts as none
    EXPECT_EQ(CmosLinesInteger(0xFFFFFFFF, 128, 1), 0u);
}

TEST(CmosModels, GainCodes) {
    struct Case {
        const char* what;
        uint32_t code, want;
    } const cases[] = {
        {"RVB01 unity", CRVB01::GainCode(100), 0},
        {"RVB01 x2: 0.1 dB steps", CRVB01::GainCode(200), 60},
        {"RVB01 below unity", CRVB01::GainCode(50), 0},
        {"RVB02 x2: 0.3 dB steps", CRVB02::GainCode(200), 20},
        {"RVB03 20 log10(1.42) - 3 = 0.046 dB", CRVB03::GainCode(100), 0},
        {"RVB03 x2", CRVB03::GainCode(200), 60},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.want) << c.what;
}

TEST(CmosModels, Rvb02RoiRule) {
    struct Case {
        unsigned index;
        CamRect in, out;
    } const cases[] = {
        // The height grows to 372 toward the bottom (472), then the centring sets the bottom to 1944 - 100.
        {0, {0, 100, 600, 300}, {0, 100, 600, 1844}},
        {0, {64, 32, 704, 512}, {48, 32, 720, 1912}}, // 24-column alignment
        {0, {0, 0, 0, 0}, {0, 0, 2592, 1944}},
        {1, {10, 10, 100, 100}, {0, 8, 120, 100}}, // alignment only
    };
    for (const Case& c : cases) {
        const CamRect r = CRVB02::AdjustRoiFor(c.in, c.index);
        EXPECT_EQ(r.left, c.out.left) << c.index << " " << c.in.top;
        EXPECT_EQ(r.top, c.out.top) << c.index << " " << c.in.top;
        EXPECT_EQ(r.right, c.out.right) << c.index << " " << c.in.top;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.index << " " << c.in.top;
    }
}

// ---- On the simulated bus ----

void NoSleep(uint32_t) {}

class CmosUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        previous = SetSleepHook(NoSleep);
        bus = std::make_unique<sim::SimBus>();
    }
    void TearDown() override {
        if (device) device->close();
        bus.reset();
        SetSleepHook(previous);
    }

    // A camera of a row built through the row's factory; its open's result in opened.
    template <class C>
    C* open(const char* code, uint16_t pid, uint16_t fpgaVersion = 0x0100, uint16_t chipId = 0,
            bool invalidReads = false) {
        const ModelEntry* entry = FindModelByPid(pid);
        EXPECT_NE(entry, nullptr);
        if (!entry) return nullptr;
        sim::CameraConfig config;
        config.vendorId = kModelVendorId;
        config.productId = pid;
        config.modelFlags = entry->model.flag;
        camera = static_cast<sim::CCmosFirmware*>(bus->addCamera(config, code));
        camera->setFpgaReg(0xFEFF, fpgaVersion);
        if (chipId) camera->setFpgaReg(0xFFFF, chipId);
        camera->setFpgaReadsInvalid(invalidReads);
        device =
            entry->factory(test::UsbId(*camera).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
        EXPECT_NE(device, nullptr);
        if (!device) return nullptr;
        opened = device->CheckOpen();
        camera->clearRequests();
        return dynamic_cast<C*>(device);
    }
    Writes writes(uint8_t request) const {
        Writes out;
        for (const sim::FwRequest& r : camera->requests(request)) out.push_back({r.index, r.value});
        return out;
    }
    static bool HasRun(const Writes& have, const Writes& want) {
        return std::search(have.begin(), have.end(), want.begin(), want.end()) != have.end();
    }
    uint32_t frameWords() const { return uint32_t(camera->fpgaReg(0x4000)) << 16 | camera->fpgaReg(0x5000); }
    uint32_t sensor(uint16_t low, uint16_t mid, uint16_t top) const {
        return camera->reg(low) | camera->reg(mid) << 8 | camera->reg(top) << 16;
    }

    SleepHook previous = nullptr;
    std::unique_ptr<sim::SimBus> bus;
    sim::CCmosFirmware* camera = nullptr;
    BaseImpl* device = nullptr;
    HRESULT opened = ZECAM_E_UNEXPECTED;
};

TEST_F(CmosUnit, Rvb01ExposureRoiAndWhatTheFamilyLacks) {
    CRVB01* c = open<CRVB01>("RVB01", 0x1107);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    struct Case {
        unsigned index;
        uint32_t line, us, frame, shutter;
    } const cases[] = {
        {0, 9720, 100000, 1681, 1023}, // 658 lines under the base 1536 + 145
        {0, 9720, 1000000, 6594, 10},  // 6584 lines
        {1, 8280, 100000, 1125, 545},  // factor 48, fixed base 1125 whatever the window
    };
    for (const Case& k : cases) {
        static_cast<PlBase*>(c)->resolutionIndex = static_cast<uint8_t>(k.index);
        c->m_lineLength = k.line;
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(frameWords(), k.frame) << k.us;
        EXPECT_EQ(sensor(0x301E, 0x301F, 0x3020), k.shutter) << k.us;
        EXPECT_EQ(camera->reg(0x3001), 0) << "hold released";
    }
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x3014), 60);
    EXPECT_EQ(camera->reg(0x3015), 0);

    // Resolution 1 only aligns; resolution 0 widens to 368 x 304.
    CamRect small{16, 16, 32, 32};
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    EXPECT_EQ(small.right - small.left, 16);
    EXPECT_EQ(small.bottom - small.top, 16);
    small = {16, 16, 32, 32};
    static_cast<PlBase*>(c)->resolutionIndex = 0;
    EXPECT_EQ(c->bAdjustRoi(small), ZECAM_S_OK);
    EXPECT_EQ(small.right - small.left, 368);
    EXPECT_EQ(small.bottom - small.top, 304);

    // An all-zero ROI programs the full frame of the current resolution.
    camera->clearRequests();
    c->bWriteRoiHw(CamRect{});
    EXPECT_TRUE(HasRun(writes(0x0D), {{0x8200, 512}, {0x8400, 1536}, {0x8600, 0}, {0x8800, 0x0D}}));
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x303A, 0x00}, {0x303B, 6}, {0x303C, 8}, {0x303D, 0}}));

    int16_t t = 0;
    EXPECT_EQ(c->bGetTemperature(&t), ZECAM_E_NOTIMPL);
    EXPECT_EQ(c->bSetBlackLevel(10), ZECAM_E_NOTIMPL);
    EXPECT_EQ(c->bSetFan(1), ZECAM_E_NOTIMPL);
    uint16_t v = 0;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_E_NOTIMPL);
}

TEST_F(CmosUnit, Rvb01StartAndStopSequences) {
    CRVB01* c = open<CRVB01>("RVB01", 0x1107);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    // The sensor-ready poll goes out unkeyed, with a 3-byte reply.
    const auto polls = camera->requests(0x0A);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls.front().wIndex, 0x3016);
    EXPECT_EQ(polls.front().length, 3);
    EXPECT_EQ(polls.size(), 1u) << "the camera answered ready at once";
    const Writes s = writes(0x0B);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), (Writes::value_type{0x3003, 1}));
    EXPECT_TRUE(HasRun(s, {{0x3061, 0xA1}, {0x3062, 0}, {0x306C, 0x20}}));
    EXPECT_TRUE(HasRun(s, {{0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 1}, {0x3005, 2}, {0x3007, 0}, {0x3009, 2}}));
    EXPECT_TRUE(HasRun(s, {{0x3007, 0x40}, {0x3130, 0x89}, {0x31EB, 0x80}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 0}, {0x3044, 0xE5}, {0x3044, 0xA5}}));
    // Request 0x22 (value 1) between the initialisation list and the mode registers.
    const auto all = camera->requests();
    const auto mode =
        std::find_if(all.begin(), all.end(), [](const sim::FwRequest& r) { return r.request == 0x22; });
    ASSERT_NE(mode, all.end());
    EXPECT_EQ(mode->value, 1);
    EXPECT_TRUE(HasRun(writes(0x0D), {{0x0A00, 0}, {0x0A00, 0xFFFF}}));
    EXPECT_TRUE(camera->streaming());
    EXPECT_EQ(camera->frameFormat().width, 2048u);
    EXPECT_EQ(camera->frameFormat().height, 1536u);
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x0D), (Writes{{0x0A00, 0}, {0x0A00, 0}}));
    EXPECT_EQ(writes(0x0B), (Writes{{0x3003, 1}}));
    EXPECT_FALSE(camera->streaming());
}

TEST_F(CmosUnit, Rvb01V2FollowsItsFpgaVersion) {
    struct Case {
        uint16_t fpga;
        uint32_t line;   // level 0, resolution 1
        uint16_t mode;   // 0x3036
        uint16_t rows2x; // sensor rows of a 1024 x 768 window in the 2x mode
    } const cases[] = {{0x0102, 5440, 0x18, 1536}, {0x0103, 4800, 0x1A, 1546}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fpga);
        CRVB01V2* c = open<CRVB01V2>("RVB01V2", 0x1381, k.fpga);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(opened, ZECAM_S_OK);
        uint16_t v = 0;
        EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
        EXPECT_EQ(v, k.fpga);
        static_cast<PlBase*>(c)->resolutionIndex = 1;
        EXPECT_EQ(c->bSetSpeed(0), ZECAM_S_OK);
        EXPECT_EQ(camera->fpgaReg(0x8000), k.line);
        static_cast<PlBase*>(c)->resolutionIndex = 3;
        camera->clearRequests();
        c->bWriteRoiHw(CamRect{});
        EXPECT_EQ(camera->reg(0x3036), k.mode);
        EXPECT_EQ(camera->reg(0x303A) | camera->reg(0x303B) << 8, k.rows2x);
        EXPECT_EQ(camera->reg(0x303E) | camera->reg(0x303F) << 8, 2048) << "twice the width";
        EXPECT_EQ(camera->fpgaReg(0xA200), 256);
        EXPECT_EQ(camera->fpgaReg(0xA400), 768);
        // Every window ends with the flush pulse and request 0x2A.
        EXPECT_TRUE(HasRun(writes(0x0D), {{0xB200, 1}, {0xB200, 0}}));
        EXPECT_FALSE(camera->requests(0x2A).empty());
        device->close();
        device = nullptr;
        bus.reset();
        bus = std::make_unique<sim::SimBus>();
    }
}

TEST_F(CmosUnit, FpgaReadsOnlyCountWithTheirValidityByte) {
    // RVB01V2 reads its FPGA word at open: an invalid reply fails the open.
    open<CRVB01V2>("RVB01V2", 0x1381, 0x0103, 0, true);
    EXPECT_EQ(opened, ZECAM_E_FAIL);
    device->close();
    device = nullptr;
    bus.reset();
    bus = std::make_unique<sim::SimBus>();
    // RVB02 reads it on every query.
    CRVB02* c = open<CRVB02>("RVB02", 0x1208, 0x0321);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    uint16_t v = 0;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x0321);
    camera->setFpgaReg(0xFEFF, 0x0400);
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
    EXPECT_EQ(v, 0x0400);
    camera->setFpgaReadsInvalid(true);
    v = 7;
    EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_E_FAIL);
    EXPECT_EQ(v, 7) << "left unchanged";
}

TEST_F(CmosUnit, Rvb02OpensOnlyOnItsChipId) {
    open<CRVB02>("RVB02", 0x1208, 0x0100, 0x1234);
    EXPECT_EQ(opened, static_cast<HRESULT>(0x8007001F));
}

TEST_F(CmosUnit, Rvb02ExposureAndWindow) {
    CRVB02* c = open<CRVB02>("RVB02", 0x1208);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    c->m_lineLength = 840;
    EXPECT_EQ(c->bSetExpoTime(10000), ZECAM_S_OK);
    EXPECT_EQ(frameWords(), 4500u);
    EXPECT_EQ(sensor(0x3058, 0x3059, 0x305A), 4214u);
    EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x30E8), 20);
    // A window low on the sensor: start 2 x 100 + 176, end 2 x 100 + 2 x 600 + 424 capped at 4172.
    c->WriteWindow(672, 600, 48, 100);
    EXPECT_EQ(camera->reg(0x3074) | camera->reg(0x3075) << 8, 376);
    EXPECT_EQ(camera->reg(0x30D8) | camera->reg(0x30D9) << 8, 1824);
    EXPECT_EQ(camera->reg(0x30C6), 0x12);
    EXPECT_EQ(camera->reg(0x302C) | camera->reg(0x302D) << 8, 96);
    EXPECT_EQ(camera->fpgaReg(0xA200), 84);
    c->WriteWindow(2592, 1944, 0, 0);
    EXPECT_EQ(camera->reg(0x30D8) | camera->reg(0x30D9) << 8, 4172);
    EXPECT_EQ(camera->reg(0x30C6), 0);
}

TEST_F(CmosUnit, Rvb03WindowShortensTheLine) {
    CRVB03* c = open<CRVB03>("RVB03", 0x1108);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(opened, ZECAM_S_OK);
    static_cast<PlBase*>(c)->speed = 2;
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(camera->requests(0x0A).front().wIndex, 0x3011);
    EXPECT_EQ(c->GetLineLength(), 12600u);
    c->WriteWindow(2048, 1024, 100, 50);
    EXPECT_EQ(c->GetLineLength(), 9528u);
    EXPECT_EQ(camera->fpgaReg(0x8000), 9528);
    EXPECT_EQ(camera->fpgaReg(0x8600), 26); // (x + 4) / 4
    EXPECT_EQ(camera->fpgaReg(0x8800), 69); // y + 19
    EXPECT_EQ(camera->frameFormat().width, 2048u);
}

} // namespace
} // namespace zecam
