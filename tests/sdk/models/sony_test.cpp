// What the Sony-sensor family shares: the exposure, gain and black-level shapes, the predicates, the ISP
// choice at start, and the family's register helpers and cooler-voltage sample on the simulated bus.
#include "api/core/dllcfg.h"
#include "models/csonycmos.h"
#include "models/table/model.h"
#include "settings/implcfg.h"
#include "tests/sdk/usb/simfixture.h"

#include <gtest/gtest.h>

namespace zecam {
namespace {

// Tests the code that the Sony-sensor models share, first as plain functions and then through a
// CSonyCmos object on a simulated bus. The plain tests cover how black level, exposure and gain
// become register values, and which formats, rows and settings select a path. The bus tests add a
// camera, open the object on it, clear the request log and then compare the requests and sleeps of
// one call with a fixed list. Camera() has to run before OpenSony(), because it fills the model
// that the object is built from.
TEST(SonyFamily, BlackLevelBytesByDepth) {
    // At low depth the level is shifted up four bits: 0x123 becomes 0x1230, low byte 0x30, and the
    // high byte 0x12 keeps its lower four bits, 2. At high depth it is split as it stands.
    const SonyBlackLevel narrow = SonyBlackLevelBytes(0x123, false);
    EXPECT_EQ(narrow.low, 0x30);
    EXPECT_EQ(narrow.high, 0x2);
    const SonyBlackLevel wide = SonyBlackLevelBytes(0x123, true);
    EXPECT_EQ(wide.low, 0x23);
    EXPECT_EQ(wide.high, 0x1);
    const SonyBlackLevel top = SonyBlackLevelBytes(0xFFFF, true); // the high byte keeps 4 bits
    EXPECT_EQ(top.high, 0xF);
}

// Factor 1.0 with line length 1 makes microseconds equal to lines, so the edges can be read off
// directly. Lines are at least 1. From base - margin, 1120 - 7 = 1113, the frame becomes lines +
// tail, and otherwise the shutter is base - lines. In the last row lines + 8 would be 2^32, so the
// frame stops at 0xFFFFFFFF while the shutter keeps the tail of 8.
TEST(SonyFamily, ExposureLinesRoundingAndFrameExtension) {
    struct Case {
        const char* name;
        uint32_t us;
        double factor;
        uint32_t lineLength, frameBase, margin, tail;
        uint32_t lines, frame, shutter;
    } cases[] = {
        {"rounds to the nearest line", 1000, 37.092, 4160, 1120, 7, 8, 9, 1120, 1111},
        {"0.4 lines round to 0 and program 1", 10, 37.092, 1040, 1120, 7, 8, 1, 1120, 1119},
        {"0 us programs 1 line", 0, 37.092, 520, 1120, 7, 8, 1, 1120, 1119},
        {"last line inside the frame", 1112, 1.0, 1, 1120, 7, 8, 1112, 1120, 8},
        {"frame base - margin extends the frame", 1113, 1.0, 1, 1120, 7, 8, 1113, 1121, 8},
        {"tail 10", 5000, 1.0, 1, 1120, 7, 10, 5000, 5010, 10},
        {"2^32 lines or more count as 0, so 1", 0xFFFFFFFF, 2.0, 1, 1120, 7, 8, 1, 1120, 1119},
        {"line length 0 counts the same", 1000, 37.092, 0, 1120, 7, 8, 1, 1120, 1119},
        {"frame length saturates", 0xFFFFFFF8, 1.0, 1, 1120, 7, 8, 0xFFFFFFF8, 0xFFFFFFFF, 8},
    };
    for (const Case& c : cases) {
        const SonyExposure e = SonyExposureLines(c.us, c.factor, c.lineLength, c.frameBase, c.margin, c.tail);
        EXPECT_EQ(e.lines, c.lines) << c.name;
        EXPECT_EQ(e.frameLength, c.frame) << c.name;
        EXPECT_EQ(e.shutter, c.shutter) << c.name;
    }
}

// Codes are cut to whole numbers. A gain of 50 gives a factor of 0.575, whose logarithm is
// negative, and 0 has no finite logarithm; both must end at code 0 and not wrap to a huge unsigned
// value.
TEST(SonyFamily, GainCodeNeverNegative) {
    EXPECT_EQ(SonyGainCode(100, 0.0115, 200), 12u);   // 200 log10(1.15) = 12.1
    EXPECT_EQ(SonyGainCode(5000, 0.0115, 200), 351u); // 200 log10(57.5) = 351.9
    EXPECT_EQ(SonyGainCode(50, 0.0115, 200), 0u);     // below unity: code 0
    EXPECT_EQ(SonyGainCode(0, 0.0115, 200), 0u);
}

// High depth takes both a raw format above 8 bits and a model deeper than 8 bits; a null model
// counts as not deep. Bit 58 or bit 59 alone is enough to stop the row with the USB 2 flags from
// counting as USB 2.
TEST(SonyFamily, Predicates) {
    Model m;
    m.maxbitdepth = 10;
    EXPECT_FALSE(SonyHighBitDepth(&m, 0));  // RAW8
    EXPECT_TRUE(SonyHighBitDepth(&m, 1));   // RAW10
    EXPECT_TRUE(SonyHighBitDepth(&m, 12));  // RAW12PACK
    EXPECT_FALSE(SonyHighBitDepth(&m, 8));  // RGB888
    EXPECT_FALSE(SonyHighBitDepth(&m, 11)); // UYVY
    m.maxbitdepth = 8;
    EXPECT_FALSE(SonyHighBitDepth(&m, 1));
    EXPECT_FALSE(SonyHighBitDepth(nullptr, 1));

    struct Row {
        uint64_t flag;
        bool usb2;
    } rows[] = {{0x81041449, false},
                {0x81041509, true},
                {0x81041509 | (1ull << 58), false},
                {0x81041509 | (1ull << 59), false}};
    for (const Row& r : rows) {
        m.flag = r.flag;
        EXPECT_EQ(SonyUsb2Row(&m), r.usb2) << std::hex << r.flag;
    }
}

// 1 turns the ISP on and -1 turns it off. 0 leaves the choice to the raw settings: off when raw is
// set without raw2, otherwise on. The value 2 does not force it on; it gives the same result as 0.
TEST(SonyFamily, IspChoiceFromConfiguration) {
    struct Case {
        int32_t ispEnable;
        uint8_t raw, raw2;
        bool on;
    } cases[] = {
        {1, 1, 0, true},  {-1, 0, 0, false}, {0, 0, 0, true},
        {0, 1, 0, false}, {0, 1, 1, true},   {2, 1, 0, false},
    };
    Implcfg cfg(nullptr, "");
    for (const Case& c : cases) {
        cfg.IspEnable = c.ispEnable;
        cfg.raw = c.raw;
        cfg.raw2 = c.raw2;
        EXPECT_EQ(SonyIspOn(&cfg), c.on) << c.ispEnable << " " << int(c.raw) << int(c.raw2);
    }
    // Without a configuration the global one decides. It is saved and put back because later tests
    // in the same process read it too; the checks between do not abort, so the restore is reached.
    const int32_t saved = g_dllcfg.IspEnable;
    g_dllcfg.IspEnable = -1;
    EXPECT_FALSE(SonyIspOn(nullptr));
    g_dllcfg.IspEnable = 0;
    EXPECT_TRUE(SonyIspOn(nullptr));
    g_dllcfg.IspEnable = saved;
}

// The family's register helpers against the simulated camera's request log.
class SonyOnBus : public test::SimTest {
protected:
    std::unique_ptr<CSonyCmos> OpenSony(sim::CameraFirmware* cam) {
        auto sony =
            std::make_unique<CSonyCmos>(&resIndex, 1, &model, nullptr, test::UsbId(*cam).c_str(), 4, 0);
        // EXPECT is used because the fatal ASSERT form cannot return from a function that has a
        // result.
        EXPECT_EQ(sony->bOpenUSB(1), ZECAM_S_OK);
        cam->clearRequests();
        return sony;
    }
    sim::CameraFirmware* Camera(uint16_t revision, uint64_t flags) {
        sim::CameraConfig config;
        config.revision = revision;
        config.modelFlags = flags;
        // Camera and model get the same flags, so both sides agree on how register writes are
        // sent.
        model = test::CameraModel(flags);
        return bus->addCamera(config);
    }
    static std::vector<std::pair<uint16_t, uint16_t>> Writes(const sim::CameraFirmware& cam, uint8_t code) {
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (const sim::FwRequest& r : cam.requests(code)) out.push_back({r.index, r.value});
        return out;
    }
    Model model;
};

// The register depends on the write rule: revision 0x00FF without bit 59 uses 0x7200, and its
// writes are sent as IN requests that bring back a status byte. Revision 0x0100, or bit 59, uses
// 0x4600 with plain writes. Either way the sample takes two writes of 0, two reads and three 1 ms
// waits.
TEST_F(SonyOnBus, CoolerVoltageSampleRegisterByWriteRule) {
    struct Case {
        uint16_t revision;
        uint64_t flags;
        uint16_t reg;
        bool statusByte;
    } cases[] = {
        {0x00FF, 0x81041449, 0x7200, true},
        {0x0100, 0x81041449, 0x4600, false},
        {0x00FF, 0x81041449 | (1ull << 59), 0x4600, false},
    };
    for (const Case& c : cases) {
        sim::CameraFirmware* cam = Camera(c.revision, c.flags);
        ASSERT_NE(cam, nullptr);
        cam->setReg(c.reg, 0x0ABC);
        auto sony = OpenSony(cam);
        // Opening may have recorded sleeps of its own, so the list is emptied right before the
        // call being measured.
        test::g_sleeps.clear();
        int volts = 0;
        EXPECT_EQ(sony->bGetTecVoltage(&volts), ZECAM_S_OK) << c.reg;
        EXPECT_EQ(volts, 0x0ABC) << c.reg;
        EXPECT_EQ(Writes(*cam, 0x0B), (std::vector<std::pair<uint16_t, uint16_t>>{{c.reg, 0}, {c.reg, 0}}));
        for (const sim::FwRequest& r : cam->requests(0x0B)) EXPECT_EQ(r.in(), c.statusByte) << c.reg;
        ASSERT_EQ(cam->requests(0x0A).size(), 2u); // the register read is sent twice
        EXPECT_EQ(cam->requests(0x0A)[0].index, c.reg);
        EXPECT_EQ(test::Sleeps(), (std::vector<uint32_t>{1, 1, 1}));

        cam->setControlFault(0x0B, {sim::FaultKind::Stall, 0, 1, 1}); // the second write fails
        volts = 0;
        EXPECT_LT(sony->bGetTecVoltage(&volts), 0);
        // Unlike the RVA01 temperature read, a failed sample overwrites the caller's value, with
        // -1.
        EXPECT_EQ(volts, -1);
        sony.reset();
    }
}

TEST_F(SonyOnBus, SensorPortsRequest26AndBlackLevelShape) {
    sim::CameraFirmware* cam = Camera(0x0100, 0x81041449);
    auto sony = OpenSony(cam);
    EXPECT_EQ(sony->WriteSensorPort(0x3014, 0x5A), ZECAM_S_OK);
    EXPECT_EQ(sony->WriteSensorPort(0x31ED, 0x38), ZECAM_S_OK);
    // The port follows the high byte of the sensor address, 0x30 to 0x1002 and 0x31 to 0x1003. The
    // value packs the low address byte over the data, so 0x3014 with 0x5A becomes 0x145A.
    EXPECT_EQ(Writes(*cam, 0x0B),
              (std::vector<std::pair<uint16_t, uint16_t>>{{0x1002, 0x145A}, {0x1003, 0xED38}}));

    EXPECT_EQ(sony->SonyWriteBlackLevel(0x300A, 0x300B, 0x123, false), ZECAM_S_OK);
    EXPECT_EQ(sony->SonyWriteBlackLevel(0x300A, 0x300B, 0x123, true), ZECAM_S_OK);
    // The list holds address and value pairs, and its length is counted in words, not pairs.
    // Address 0xFFFF is a pause: its 5 shows up as a 5 ms sleep and sends no request.
    const uint16_t list[] = {0x3000, 0x01, 0xFFFF, 5, 0x3001, 0x02};
    test::g_sleeps.clear();
    EXPECT_EQ(sony->WriteSensorPairs(list, 6), ZECAM_S_OK);
    EXPECT_EQ(test::Sleeps(), std::vector<uint32_t>{5});
    EXPECT_EQ(
        Writes(*cam, 0x26),
        (std::vector<std::pair<uint16_t, uint16_t>>{
            {0x300A, 0x30}, {0x300B, 0x2}, {0x300A, 0x23}, {0x300B, 0x1}, {0x3000, 0x01}, {0x3001, 0x02}}));
    EXPECT_EQ(cam->sensorReg(0x300A), 0x23); // request 0x26 reaches the sensor's register file
}

// The last argument decides what a failed write does. With true the step ends at the failing
// second write, after two requests, and returns the error. With false it sends all four and
// returns success in spite of the failure. IspEnable -1 is what puts 0 in 0xF200.
TEST_F(SonyOnBus, IspStepStopsAtTheFirstFailureOnlyWhenAsked) {
    sim::CameraFirmware* cam = Camera(0x0100, 0x81041449);
    auto sony = OpenSony(cam);
    Implcfg cfg(nullptr, "");
    cfg.IspEnable = -1;
    EXPECT_EQ(sony->SonyIspSetup(&cfg, 8, 2, true), ZECAM_S_OK);
    EXPECT_EQ(Writes(*cam, 0x0B), (std::vector<std::pair<uint16_t, uint16_t>>{
                                      {0xF200, 0}, {0xFA00, 1}, {0xF400, 8}, {0xF600, 2}}));
    cam->clearRequests();
    cam->setControlFault(0x0B, {sim::FaultKind::Stall, 0, 1, 1}); // the gamma write fails
    EXPECT_LT(sony->SonyIspSetup(&cfg, 8, 2, true), 0);
    EXPECT_EQ(cam->requests(0x0B).size(), 2u);
    cam->clearRequests();
    // The first fault was used up by the call before, so it is set again for the second mode.
    cam->setControlFault(0x0B, {sim::FaultKind::Stall, 0, 1, 1});
    EXPECT_EQ(sony->SonyIspSetup(&cfg, 8, 2, false), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0x0B).size(), 4u);
}

} // namespace
} // namespace zecam
