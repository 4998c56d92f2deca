// Models RVA02 to RVA06 and RVA04V2: each model's register math as tables of its worked examples (line
// lengths, gain codes, exposure rows and frame extension, transfer blocks, bandwidth, denoise weights,
// ROI rules), and, opened by their rows' factories on the simulated bus (umockdev-wrapper), the writes
// that reach the camera: exposure, black level, window, temperature, start and stop sequences.
#include "device/baseimpl.h"
#include "models/rva02.h"
#include "models/rva03.h"
#include "models/rva04.h"
#include "models/rva04v2.h"
#include "models/rva05.h"
#include "models/rva06.h"
#include "models/table/modeltable.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zecam {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// ---- Register math ----

TEST(SonyModels, LineLengthTables) {
    struct Case {
        const char* model;
        uint32_t (*fn)(uint16_t level, unsigned index, bool high, bool usb2);
        uint16_t level;
        unsigned index;
        bool high, usb2;
        uint32_t length;
    };
    auto rva02 = [](uint16_t l, unsigned i, bool, bool u) { return CRVA02::LineLengthFor(l, i, u); };
    const Case cases[] = {
        {"RVA02", rva02, 0, 0, false, false, 540},
        {"RVA02", rva02, 1, 1, false, false, 510},
        {"RVA02", rva02, 0, 0, false, true, 2700}, // x5 at index 0
        {"RVA02", rva02, 2, 1, false, true, 1680}, // x4 at index 1
        {"RVA02", rva02, 9, 0, false, false, 330},
        {"RVA03", CRVA03::LineLengthFor, 0, 0, false, false, 960},
        {"RVA03", CRVA03::LineLengthFor, 0, 0, true, false, 1200},
        {"RVA03", CRVA03::LineLengthFor, 1, 1, true, false, 480},
        {"RVA03", CRVA03::LineLengthFor, 1, 0, false, true, 3880},
        {"RVA03", CRVA03::LineLengthFor, 2, 1, true, true, 1440}, // doubled on USB 2 in high depth
        {"RVA03", CRVA03::LineLengthFor, 5, 0, true, true, 2000},
        {"RVA04", CRVA04::LineLengthFor, 0, 0, false, false, 1020},
        {"RVA04", CRVA04::LineLengthFor, 2, 1, true, false, 688},
        {"RVA04", CRVA04::LineLengthFor, 0, 0, true, true, 20000},
        {"RVA04", CRVA04::LineLengthFor, 1, 1, false, true, 1248},
        {"RVA04", CRVA04::LineLengthFor, 4, 1, true, true, 2040},
        {"RVA05", CRVA05::LineLengthFor, 0, 0, true, false, 1320},
        {"RVA05", CRVA05::LineLengthFor, 0, 1, true, false, 660},
        {"RVA05", CRVA05::LineLengthFor, 1, 0, true, true, 7040},
        {"RVA05", CRVA05::LineLengthFor, 2, 1, false, true, 1320},
        {"RVA05", CRVA05::LineLengthFor, 3, 0, true, true, 1000},
        {"RVA06", CRVA06::LineLengthFor, 0, 0, false, false, 1504},
        {"RVA06", CRVA06::LineLengthFor, 1, 0, true, false, 2024},
        {"RVA06", CRVA06::LineLengthFor, 2, 1, false, false, 440},
        {"RVA06", CRVA06::LineLengthFor, 0, 0, true, true, 30080},
        {"RVA06", CRVA06::LineLengthFor, 7, 1, false, false, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.level, c.index, c.high, c.usb2), c.length)
            << c.model << " level " << c.level << " index " << c.index << " high " << c.high << " usb2 "
            << c.usb2;
}

TEST(SonyModels, GainCodes) {
    struct Case {
        const char* what;
        uint32_t code, want;
    } const cases[] = {
        {"RVA02 200 log10(g / 100): unity", SonyGainCode(100, 0.01, 200.0), 0},
        {"RVA02 x10", SonyGainCode(1000, 0.01, 200.0), 200},
        {"RVA03 ((20 log10(1.42) - 3) x 10) = 0.46", SonyGainCodeDb(100, 0.0142), 0},
        {"RVA03 x50", SonyGainCodeDb(5000, 0.0142), 340},
        {"RVA03 below 3 dB gives 0", SonyGainCodeDb(50, 0.0142), 0},
        {"RVA05 unity", CRVA05::GainCode(100), 0},
        {"RVA05 x2", CRVA05::GainCode(200), 1024},
        {"RVA05 below unity counts as unity", CRVA05::GainCode(0), 0},
        {"RVA06 0.3 dB steps: x10", SonyGainCode(1000, 0.01, 200.0 / 3.0), 66},
        {"RVA06 x100", SonyGainCode(10000, 0.01, 200.0 / 3.0), 133},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, c.want) << c.what;
}

TEST(SonyModels, Rva05ExposureKeepsFourRowsAndAMarginOfTwelve) {
    struct Case {
        uint32_t rows, base, frame, shutter;
    } const cases[] = {
        {2, 4462, 4462, 4458}, // the shortest exposures keep 4 rows to the frame's end, as n = 4
        {4, 4462, 4462, 4458},
        {0, 4462, 4462, 4458},
        {4449, 4462, 4462, 13},
        {4450, 4462, 4462, 12}, // n is no longer below V - 12
        {5000, 4462, 5012, 12},
        {2, 16, 16, 12}, // a frame base of 16 rows or less
        {0xFFFFFFF8, 4462, 0xFFFFFFFF, 12},
    };
    for (const Case& c : cases) {
        const SonyExposure e = CRVA05::ExposureFor(c.rows, c.base);
        EXPECT_EQ(e.frameLength, c.frame) << c.rows;
        EXPECT_EQ(e.shutter, c.shutter) << c.rows;
    }
    // (48 t + L / 2) / L in 64 bits.
    EXPECT_EQ(SonyExposureRows(1000, 48, 660), 73u);
    EXPECT_EQ(SonyExposureRows(0xFFFFFFFF, 60, 1), 0u); // more than 32 bits of rows
    EXPECT_EQ(SonyExposureRows(1000, 48, 0), 0u);
}

TEST(SonyModels, Rva06LongExposuresTradeRowsForLineLength) {
    struct Case {
        const char* what;
        uint32_t rows, line;
        uint32_t wantRows;
        uint16_t wantLine;
    } const cases[] = {
        {"0 rows program 1", 0, 1504, 1, 1504},
        {"20 bits fit", 0xFFFF9, 1504, 0xFFFF9, 1504},
        {"0x100000 halves once", 0x100000, 1504, 0x80000, 3008},
        {"four halvings", 0x7FFFFF, 1504, 0x7FFFF, 24064},
        // The USB 2 line of 15040 can double twice; a third doubling would pass 16 bits, so the rows
        // stay at the longest count the sensor holds.
        {"the 16-bit line length saturates", 0x800000, 15040, CRVA06::kMaxRows, 60160},
    };
    for (const auto& c : cases) {
        const CRVA06::Rows r = CRVA06::RowsFor(c.rows, c.line);
        EXPECT_EQ(r.rows, c.wantRows) << c.what;
        EXPECT_EQ(r.lineLength, c.wantLine) << c.what;
    }
}

TEST(SonyModels, Rva04TransferBlocks) {
    struct Case {
        uint16_t width, height;
        bool high;
        uint16_t fpga;
        uint16_t line, frame;
    } const cases[] = {
        {3072, 2048, false, 1280, 0x0003, 6144},  // 3 whole 1024-byte blocks
        {3072, 2048, true, 1280, 0x0006, 12288},  // 6144-byte lines: six whole blocks
        {3072, 2048, false, 1279, 0x0006, 12288}, // 512-byte blocks on old FPGAs
        {1000, 100, false, 1280, 0x3E00, 100},    // 62 units of 16 bytes, one part block
        {1000, 100, false, 1000, 0x3D01, 200},    // 1 block of 512 bytes and 61 units of 8
    };
    for (const Case& c : cases) {
        const CRVA04::TransferBlocks b = CRVA04::TransferBlocksFor(c.width, c.height, c.high, c.fpga);
        EXPECT_EQ(b.line, c.line) << c.width << " " << c.fpga;
        EXPECT_EQ(b.frame, c.frame) << c.width << " " << c.fpga;
    }
}

TEST(SonyModels, Rva04V2BandwidthLineLength) {
    struct Case {
        uint32_t base;
        uint8_t percent;
        uint32_t length;
    } const cases[] = {
        {340, 100, 340},   {340, 50, 680},  {340, 30, 1134}, // 1133.3 made even
        {3000, 1, 0xFFFE}, {340, 0, 34000},                  // 0 % as the slowest, 1 %
    };
    for (const Case& c : cases) EXPECT_EQ(CRVA04V2::LineLengthFor(c.base, c.percent), c.length) << c.percent;
}

TEST(SonyModels, Rva04V2DenoiseTables) {
    uint16_t off[2 * CRVA04V2::kDenoisePairs];
    CRVA04V2::DenoiseTable(0, off);
    for (unsigned i = 0; i < CRVA04V2::kDenoisePairs; ++i) {
        const uint16_t reg = off[2 * i], value = off[2 * i + 1];
        EXPECT_EQ(value, reg == 0x3000 || reg == 0xC600 ? 15 : 0) << std::hex << reg;
    }
    uint16_t five[2 * CRVA04V2::kDenoisePairs];
    CRVA04V2::DenoiseTable(5, five); // spatial and range sigma 1
    const Writes want = {{0x3000, 15}, {0x9100, 9}, {0x9200, 2}, {0x9300, 0}};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(Writes::value_type(five[2 * i], five[2 * i + 1]), want[i]);
    const Writes spatial = {{0xC600, 15}, {0xB700, 9}, {0xB800, 5}, {0xB900, 2},
                            {0xBA00, 1},  {0xBB00, 0}, {0xC500, 5}};
    for (size_t i = 0; i < spatial.size(); ++i)
        EXPECT_EQ(Writes::value_type(five[44 + 2 * i], five[44 + 2 * i + 1]), spatial[i]);
    uint16_t top[2 * CRVA04V2::kDenoisePairs];
    CRVA04V2::DenoiseTable(255, top); // sigmas 14 and 40: wide and flat
    EXPECT_EQ(top[2 * 21 + 1], uint16_t(15.0 * std::exp(-51.0 * 51.0 / 3200.0))); // 0xB500 := wr(51)
    EXPECT_EQ(top[2 * 21], 0xB500);
}

TEST(SonyModels, Rva05RoiRule) {
    struct Case {
        unsigned index;
        CamRect in, out;
    } const cases[] = {
        {0, {10, 10, 100, 100}, {0, 8, 240, 2152}},      // aligned, widened to 240, centred vertically
        {0, {0, 2000, 3840, 2100}, {0, 60, 3840, 2100}}, // the smaller margin on both sides
        {0, {0, 0, 0, 0}, {0, 0, 3840, 2160}},
        {1, {10, 10, 100, 100}, {0, 8, 120, 100}}, // alignment only
    };
    for (const Case& c : cases) {
        const CamRect r = CRVA05::AdjustRoiFor(c.in, c.index, 1920, 1080);
        EXPECT_EQ(r.left, c.out.left) << c.index << " " << c.in.left;
        EXPECT_EQ(r.top, c.out.top) << c.index << " " << c.in.left;
        EXPECT_EQ(r.right, c.out.right) << c.index << " " << c.in.left;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.index << " " << c.in.left;
    }
}

// ---- On the simulated bus ----

void NoSleep(uint32_t) {}

class SonyUnit : public ::testing::Test {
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

    // A camera of a row opened through the row's factory, as model class C.
    template <class C>
    C* open(const char* code, uint16_t pid, uint16_t fpgaVersion, uint16_t chipId = 0) {
        const ModelEntry* entry = FindModelByPid(pid);
        EXPECT_NE(entry, nullptr);
        if (!entry) return nullptr;
        sim::CameraConfig config;
        config.vendorId = kModelVendorId;
        config.productId = pid;
        config.modelFlags = entry->model.flag;
        camera = static_cast<sim::SonyFirmware*>(bus->addCamera(config, code));
        camera->setReg(0xFEFF, fpgaVersion);
        if (chipId) camera->setReg(0xFFFF, chipId);
        device =
            entry->factory(test::UsbId(*camera).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
        EXPECT_NE(device, nullptr);
        if (!device) return nullptr;
        EXPECT_EQ(device->CheckOpen(), ZECAM_S_OK);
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
    // The last byte written to sensor register r through sensor port (device register) port.
    uint32_t portByte(uint16_t port, uint8_t r) const {
        uint32_t v = 0;
        for (const auto& w : writes(0x0B))
            if (w.first == port && (w.second >> 8) == r) v = w.second & 0xFF;
        return v;
    }
    uint32_t frameRegs() const { return uint32_t(camera->reg(0x4000)) << 16 | camera->reg(0x5000); }

    SleepHook previous = nullptr;
    std::unique_ptr<sim::SimBus> bus;
    sim::SonyFirmware* camera = nullptr;
    BaseImpl* device = nullptr;
};

TEST_F(SonyUnit, Rva02ExposureWindowAndSequences) {
    CRVA02* c = open<CRVA02>("RVA02", 0x113A, 0x0300);
    ASSERT_NE(c, nullptr);
    c->m_lineLength = 27; // one line per microsecond
    struct Case {
        uint32_t us, frame, shutter;
    } const cases[] = {{1600, 1636, 36}, {1625, 1636, 11}, {1626, 1636, 10}, {2000, 2010, 10}};
    for (const Case& k : cases) {
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(frameRegs(), k.frame) << k.us;
        EXPECT_EQ(camera->sensorReg(0x301E) | camera->sensorReg(0x301F) << 8, k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3001), 0);
    }
    EXPECT_EQ(c->bSetBlackLevel(0x123), ZECAM_S_OK);
    EXPECT_EQ(camera->sensorReg(0x300A), 0x30);
    EXPECT_EQ(camera->sensorReg(0x300B), 0x2);

    // At index 1 an all-zero ROI stays all zero for the alignment, and the writer programs the FPGA's
    // full 1920 x 1080 window alone.
    static_cast<PlBase*>(c)->resolutionIndex = 1;
    CamRect all{};
    EXPECT_EQ(c->bAdjustRoi(all), ZECAM_S_OK);
    EXPECT_EQ(all.right, 0);
    camera->clearRequests();
    c->bWriteRoiHw(all);
    EXPECT_TRUE(HasRun(writes(0x0B), {{0xA200, 240}, {0xA400, 1080}, {0xA600, 1}, {0xA800, 19}}));
    EXPECT_TRUE(writes(0x26).empty());
    EXPECT_EQ(c->m_windowHeight, 1080u);
    static_cast<PlBase*>(c)->resolutionIndex = 0;

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x26);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), (Writes::value_type{0x3003, 1}));
    EXPECT_TRUE(HasRun(s, {{0x3061, 0xB1}, {0x3062, 0}, {0x316C, 0x2C}, {0x316D, 0x0A}}));
    EXPECT_TRUE(HasRun(s, {{0x3012, 0x0E}, {0x3013, 0x01}, {0x309D, 0x82}}));
    EXPECT_TRUE(HasRun(s, {{0x3337, 0x1B}, {0x333C, 0x01}, {0x333D, 0x03}}));
    EXPECT_TRUE(HasRun(s, {{0x3007, 0x41}, {0x3009, 0}, {0x3036, 0x0C}}));
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x0A00, 0}, {0x0A00, 0xFFFF}}));
    EXPECT_TRUE(HasRun(r, {{0xF400, 4}, {0xF600, 4}, {0xEE00, 1}}));
    EXPECT_EQ(camera->frameFormat().width, 2048u);
    EXPECT_EQ(camera->frameFormat().height, 1536u);
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x0B), (Writes{{0x0A00, 0}, {0x0A00, 0}}));
    EXPECT_EQ(writes(0x26), (Writes{{0x3003, 1}}));
}

TEST_F(SonyUnit, Rva03ModeStepWindowAndStillSwitch) {
    CRVA03* c = open<CRVA03>("RVA03", 0x111A, 0x0600);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFeatureFlags() & 8, 8u); // sharpening from FPGA 1536
    PlBase& pl = *c;
    c->m_lineLength = 30857; // 1000 us per line
    pl.resolutionIndex = 1;
    EXPECT_EQ(c->bSetExpoTime(2100000), ZECAM_S_OK); // the binned base is 2200 whatever the window
    EXPECT_EQ(frameRegs(), 2200u);
    EXPECT_EQ(camera->sensorReg(0x3034), 100);
    EXPECT_EQ(c->bSetExpoTime(2193000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 2201u);
    EXPECT_EQ(camera->sensorReg(0x3034), 8);
    pl.resolutionIndex = 0;

    EXPECT_EQ(c->bSetUsm(100, 0, 0), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0xBC00), 33);
    EXPECT_EQ(camera->reg(0xBD00), 33);

    // The vertical start: y + 8 for a full-height window on firmware protocol 49 or less, else 4088 - y.
    c->m_ispVersion = 49;
    c->WriteWindow(3072, 2048, 0, 0);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 8);
    c->WriteWindow(3072, 1024, 0, 100);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 3988);
    c->m_ispVersion = 56;
    c->WriteWindow(3072, 2048, 0, 0);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 4088);

    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0xBE00), 0x0E);
    EXPECT_EQ(camera->frameFormat().width, 3072u);
    // Stills at index 1 and back: the binned window, then the full one, each with the stream restarted.
    camera->clearRequests();
    EXPECT_EQ(device->StillGrabMode(1, true), ZECAM_S_OK);
    EXPECT_EQ(camera->frameFormat().width, 1536u);
    EXPECT_EQ(camera->frameFormat().height, 1024u);
    EXPECT_TRUE(HasRun(writes(0x26), {{0x300D, 0x05}, {0x300E, 0x23}, {0x3010, 0x01}}));
    EXPECT_EQ(writes(0x0B).back(), (Writes::value_type{0x0A00, 0xFFFF}));
    EXPECT_EQ(device->StillGrabMode(0, false), ZECAM_S_OK);
    EXPECT_EQ(camera->frameFormat().width, 3072u);
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x26), (Writes{{0x3009, 1}}));
}

TEST_F(SonyUnit, Rva04TransferBlocksAndBinnedExposure) {
    CRVA04* c = open<CRVA04>("RVA04", 0x1217, 0x0500);
    ASSERT_NE(c, nullptr);
    PlBase& pl = *c;
    EXPECT_EQ(c->bSetSpeed(0), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x5C00), 3);
    EXPECT_EQ(camera->reg(0x5E00), 6144);
    pl.resolutionIndex = 1;
    c->m_windowHeight = 1024;
    EXPECT_EQ(c->bSetExpoTime(1), ZECAM_S_OK); // the base doubles the binned window: 2048 + 80
    EXPECT_EQ(frameRegs(), 2128u);
    // Window coordinates in sensor pixels, doubled at index 1.
    c->WriteWindow(768, 512, 16, 8);
    EXPECT_EQ(camera->sensorReg(0x319C) | camera->sensorReg(0x319D) << 8, 32);
    EXPECT_EQ(camera->sensorReg(0x31A0) | camera->sensorReg(0x31A1) << 8, 4096 - 16);
    EXPECT_EQ(camera->sensorReg(0x319E) | camera->sensorReg(0x319F) << 8, 2 * 768 + 32);
    EXPECT_EQ(camera->frameFormat().width, 768u);
    pl.resolutionIndex = 0;

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes r = writes(0x0B);
    EXPECT_TRUE(HasRun(r, {{0x2000, 0}}));
    EXPECT_TRUE(HasRun(r, {{0xAA00, 0}}));
    EXPECT_EQ(r.back(), (Writes::value_type{0xEE00, 1}));
    EXPECT_TRUE(HasRun(writes(0x26), {{0x3004, 0x00}, {0x3059, 0x00}, {0x3066, 0x06}}));
    EXPECT_EQ(camera->trailerBytes(), 68u);
}

TEST_F(SonyUnit, Rva04V2FrameRateAndTransferSetup) {
    CRVA04V2* c = open<CRVA04V2>("RVA04V2", 0x134B, 0x0608);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFeatureFlags() & 0x28, 0x28u);
    PlBase& pl = *c;
    EXPECT_EQ(c->bSetBandwidth(100, false), ZECAM_S_OK);
    EXPECT_EQ(c->GetLineLength(), 340u);
    EXPECT_EQ(camera->reg(0x8000), 340);
    EXPECT_EQ(c->GetMaxPreciseFrameRate(), 602u); // 60.2 fps
    EXPECT_EQ(c->GetMinPreciseFrameRate(), 432000000u / (340u * 131070u) + 1);
    // Frame memory set-up of FPGA 1544 on: 3072 x 2048 bytes plus 4096.
    const uint32_t o = 3072u * 2048u + 4096u;
    const uint16_t t = uint16_t(512000000u / o - 1);
    EXPECT_EQ(camera->reg(0x1FB6), t);
    EXPECT_EQ(camera->reg(0x1FB8), o & 0xFFF8);
    EXPECT_EQ(camera->reg(0x1FBA), o >> 16);
    EXPECT_EQ(camera->reg(0x1F5A), (((3072u * 2048u >> 4) + 4) & 0x3F) << 8);
    EXPECT_EQ(c->bSetBandwidth(50, false), ZECAM_S_OK);
    EXPECT_EQ(c->GetLineLength(), 680u);

    // The precise frame rate stretches the exposure's frame base; while none is set the stored base holds.
    c->bSetBandwidth(100, false);
    pl.precise = 100; // 10 fps
    EXPECT_EQ(c->FrameBase(), 12705u);
    EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 12705u);
    pl.precise = 0;
    EXPECT_EQ(c->FrameBase(), 2108u);
    EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
    EXPECT_EQ(frameRegs(), 2108u);

    struct Usm {
        uint16_t fpga, level, written;
    } const usm[] = {{1542, 150, 10}, {1543, 150, 150}};
    for (const Usm& u : usm) {
        c->m_fpgaVersion = u.fpga;
        EXPECT_EQ(c->bSetUsm(u.level, 0, 0), ZECAM_S_OK);
        EXPECT_EQ(camera->reg(0xBC00), u.written) << u.fpga;
        EXPECT_EQ(camera->reg(0xBD00), u.written) << u.fpga;
    }
    camera->clearRequests();
    EXPECT_EQ(c->bSetDenoise(5), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x9100), 9);
    EXPECT_EQ(camera->reg(0xB700), 9);
    EXPECT_EQ(camera->reg(0xC500), 5);
}

TEST_F(SonyUnit, Rva05WindowByFpgaAndExposure) {
    struct Case {
        uint16_t fpga;
        uint16_t widthReg, mode;
        uint32_t trailer;
    } const cases[] = {{0x0500, 960, 4, 60}, {4096, 640, 3, 52}};
    for (const Case& k : cases) {
        CRVA05* c = open<CRVA05>("RVA05", 0x116C, k.fpga);
        ASSERT_NE(c, nullptr);
        c->WriteWindow(3840, 2160, 0, 0);
        EXPECT_EQ(camera->reg(0xA200), k.widthReg) << k.fpga;
        EXPECT_EQ(camera->reg(0xA600), k.mode) << k.fpga;
        EXPECT_EQ(camera->frameFormat().width, 3840u) << k.fpga;
        EXPECT_EQ(c->Trailer().bytes, k.trailer) << k.fpga;
        c->m_lineLength = 48; // one row per microsecond
        EXPECT_EQ(c->bSetExpoTime(4449), ZECAM_S_OK);
        EXPECT_EQ(frameRegs(), 4462u);
        EXPECT_EQ(portByte(0x1000, 0x0C) | portByte(0x1000, 0x0D) << 8, 13);
        EXPECT_EQ(c->bSetExpoGain(200), ZECAM_S_OK);
        EXPECT_EQ(portByte(0x1000, 0x0A) | portByte(0x1000, 0x0B) << 8, 1024);
        device->close();
        device = nullptr;
    }
}

TEST_F(SonyUnit, Rva06ChipIdsExposureBlackLevelAndTemperature) {
    for (uint16_t chip : {uint16_t(0x334B), uint16_t(0x334C)}) {
        CRVA06* c = open<CRVA06>("RVA06", 0x11FA, 0x0500, chip);
        ASSERT_NE(c, nullptr) << std::hex << chip;
        device->close();
        device = nullptr;
    }
    CRVA06* c = open<CRVA06>("RVA06", 0x11FA, 0x0500);
    ASSERT_NE(c, nullptr);
    c->m_lineLength = 60; // one row per microsecond
    c->m_windowHeight = 2160;
    struct Case {
        uint32_t us, frame, shutter;
        uint16_t line;
    } const cases[] = {{2244, 2250, 6, 60}, {2245, 2250, 5, 60}, {0x100000, 0x80005, 5, 120}};
    auto sensor24 = [&](uint16_t reg) {
        return uint32_t(camera->sensorReg(reg)) | camera->sensorReg(reg + 1) << 8 |
               camera->sensorReg(reg + 2) << 16;
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        EXPECT_EQ(sensor24(0x3030), k.frame) << k.us;
        EXPECT_EQ(sensor24(0x3058), k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3034) | camera->sensorReg(0x3035) << 8, k.line) << k.us;
    }
    // A long exposure at the long USB 2 line: the line-length word saturates at two doublings, never wraps.
    c->m_lineLength = 15040;
    EXPECT_EQ(c->bSetExpoTime(0xFFFFFFFF), ZECAM_S_OK);
    EXPECT_EQ(camera->sensorReg(0x3034) | camera->sensorReg(0x3035) << 8, 60160);
    EXPECT_EQ(sensor24(0x3030), CRVA06::kMaxRows + 5);

    struct Black {
        uint8_t format;
        uint16_t low, high;
    } const black[] = {{ZECAM_PIXELFORMAT_RAW8, 0x8C, 0x4}, {ZECAM_PIXELFORMAT_RAW12, 0x48, 0}};
    for (const Black& b : black) {
        static_cast<PlBase*>(c)->pixelFormat = b.format;
        EXPECT_EQ(c->bSetBlackLevel(0x123), ZECAM_S_OK);
        EXPECT_EQ(camera->sensorReg(0x3302), b.low);
        EXPECT_EQ(camera->sensorReg(0x3303), b.high);
    }
    static_cast<PlBase*>(c)->pixelFormat = ZECAM_PIXELFORMAT_RAW8;

    struct Temp {
        uint16_t word;
        int16_t tenths;
    } const temps[] = {{0x1900, 250}, {0xFFE0, -1}, {0x8000, -1280}};
    for (const Temp& t : temps) {
        camera->setTemperatureWord(t.word);
        int16_t out = 0;
        EXPECT_EQ(c->bGetTemperature(&out), ZECAM_S_OK);
        EXPECT_EQ(out, t.tenths) << std::hex << t.word;
    }

    // A window from row 50 moves the clamp lines.
    c->WriteWindow(3840, 1000, 0, 50);
    EXPECT_EQ(camera->sensorReg(0x3074) | camera->sensorReg(0x3075) << 8, 276);
    EXPECT_EQ(camera->sensorReg(0x30C6), 18);
    EXPECT_EQ(camera->sensorReg(0x30CE), 100);

    camera->clearRequests();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes s = writes(0x26);
    EXPECT_TRUE(HasRun(s, {{0x300C, 0x5B}, {0x300D, 0x40}}));
    EXPECT_TRUE(HasRun(s, {{0x304C, 0x14}, {0x3074, 0xB0}}));
    EXPECT_TRUE(HasRun(s, {{0x3796, 0xA1}, {0x3E04, 0x0E}, {0x3280, 0}}));
    EXPECT_TRUE(HasRun(s, {{0x3000, 0}, {0x3002, 0}}));
    EXPECT_TRUE(HasRun(writes(0x0B), {{0x2000, 1}, {0x2000, 0}}));
    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(writes(0x26), (Writes{{0x3002, 1}, {0x3000, 1}}));
}

} // namespace
} // namespace zecam
