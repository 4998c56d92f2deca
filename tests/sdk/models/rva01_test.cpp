// Model RVA01 opened by its row's factory on the simulated bus (umockdev-wrapper), against the family's
// simulated firmware: open, exposure, gain, speed, window, temperature, start and stop sequences, and the
// frame read with its trailer.
#include "device/baseimpl.h"
#include "models/rva01.h"
#include "models/table/modeltable.h"
#include "pipeline/framegrab.h"
#include "pipeline/frontbuffer.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/usb/simfixture.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zecam {
namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Drives the RVA01 camera class against a simulated USB camera and checks which register writes it
// sends, in which order, and what it reads back. The fixture replaces the SDK's sleep with an
// empty hook, builds a bus, and opens cameras through the factory of the row found by product id.
// Opening ends by clearing the request log, so the logged writes come from the calls a test makes
// itself. Most sensor writes go through register 0x1002, with the low byte of the sensor address
// above the data byte; 0x0101 and 0x0100 there take and release the sensor's register hold.
void NoSleep(uint32_t) {}

class Rva01 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        // The hook goes in before a device exists, so waits in the open and start sequences cost
        // no test time. The hook it replaces is kept for TearDown to put back.
        previous = SetSleepHook(NoSleep);
        bus = std::make_unique<sim::SimBus>();
    }
    void TearDown() override {
        // The device is closed while its simulated bus still exists. It is null after a skipped
        // SetUp, and after the trailer test, which closes its cameras itself.
        if (device) device->close();
        bus.reset();
        SetSleepHook(previous);
    }

    // A camera of a row (0x11C0 USB 3, 0x11C1 USB 2), opened through the row's factory.
    void open(uint16_t pid = 0x11C0, uint16_t fpgaVersion = 0x0300) {
        const ModelEntry* entry = FindModelByPid(pid);
        ASSERT_NE(entry, nullptr);
        sim::CameraConfig config;
        config.vendorId = kModelVendorId;
        config.productId = pid;
        config.modelFlags = entry->model.flag;
        camera = static_cast<sim::SonyFirmware*>(bus->addCamera(config, "RVA01"));
        ASSERT_NE(camera, nullptr);
        // The version has to be in the register before the factory and CheckOpen run, because the
        // trailer size checked after opening depends on it. The default 0x0300 is 768, inside the
        // range that gives 60 trailer bytes.
        camera->setReg(0xFEFF, fpgaVersion);
        device =
            entry->factory(test::UsbId(*camera).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
        ASSERT_NE(device, nullptr);
        c = static_cast<ImplRVA01*>(device);
        ASSERT_EQ(device->CheckOpen(), ZECAM_S_OK);
        camera->clearRequests();
    }
    // Register writes are request 0x0B; each pair is register then value, in the order sent.
    Writes regWrites() const {
        Writes out;
        for (const sim::FwRequest& r : camera->requests(0x0B)) out.push_back({r.index, r.value});
        return out;
    }
    // True when want appears in have in order as one contiguous run.
    static bool HasRun(const Writes& have, const Writes& want) {
        // The search wants the writes side by side: an extra write inside the run fails the match,
        // while writes before or after it do not matter.
        return std::search(have.begin(), have.end(), want.begin(), want.end()) != have.end();
    }

    SleepHook previous = nullptr;
    std::unique_ptr<sim::SimBus> bus;
    sim::SonyFirmware* camera = nullptr;
    BaseImpl* device = nullptr;
    CRVA01* c = nullptr;
};

// The four versions sit on both edges of one range: 514 to 4095 gives a 60-byte trailer, and 513
// and 4096 just outside it give 52. Each pass opens a new camera on the same bus, then closes it
// and nulls the pointer so that TearDown does not close it again.
TEST_F(Rva01, OpenProbesChipIdAndChoosesTheTrailerByFpgaVersion) {
    struct Case {
        uint16_t fpga;
        uint32_t trailer;
    } cases[] = {{513, 52}, {514, 60}, {4095, 60}, {4096, 52}};
    for (const Case& k : cases) {
        open(0x11C0, k.fpga);
        uint16_t v = 0;
        EXPECT_EQ(c->GetFpgaVersion(&v), ZECAM_S_OK);
        EXPECT_EQ(v, k.fpga);
        EXPECT_EQ(c->TrailerBytes(), k.trailer) << k.fpga;
        EXPECT_EQ(c->GetLineLength(), 1008u);
        EXPECT_EQ(c->m_windowHeight, 1080);
        device->close();
        device = nullptr;
    }
}

// High bit depth doubles the line at levels 0 to 2 (520 to 1040, 360 to 720, 260 to 520), while
// level 7 with high depth gives the same 1080 as level 3 without it. The USB 2 rows are eight
// times the USB 3 length: 520 becomes 4160 and 1080 becomes 8640.
TEST_F(Rva01, SpeedTableByRowAndDepth) {
    struct Case {
        uint16_t level;
        bool high, usb2;
        uint32_t length;
    } cases[] = {
        {0, false, false, 520}, {0, true, false, 1040}, {1, false, false, 360},  {1, true, false, 720},
        {2, false, false, 260}, {2, true, false, 520},  {3, false, false, 1080}, {7, true, false, 1080},
        {0, false, true, 4160}, {2, true, true, 4160},  {3, true, true, 8640},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CRVA01::LineLengthFor(k.level, k.high, k.usb2), k.length) << k.level << k.high << k.usb2;

    open(0x11C1); // the "(USB2.0)" row
    EXPECT_EQ(c->bSetSpeed(0), ZECAM_S_OK);
    EXPECT_EQ(c->GetLineLength(), 4160u);
    EXPECT_EQ(camera->reg(0x8000), 4160);
    // 1000 x 37.092 / 4160 + 0.5 = 9.4: nine lines inside the 1120-line frame.
    EXPECT_EQ(c->bSetExpoTime(1000), ZECAM_S_OK);
    // The first pair comes from bSetSpeed, the rest from bSetExpoTime. The shutter counts back
    // from the frame end, 1120 - 9 = 1111 = 0x457, so sensor registers 0x3020 and 0x3021 get 0x57
    // and 0x04, and 0x3022 takes the bits above. The frame length follows as high word in 0x4000
    // and low word in 0x5000, still inside the hold.
    EXPECT_EQ(regWrites(), (Writes{{0x8000, 4160},
                                   {0x1002, 0x0101},
                                   {0x1002, 0x2000 | (1111 & 0xFF)},
                                   {0x1002, 0x2100 | (1111 >> 8)},
                                   {0x1002, 0x2200},
                                   {0x4000, 0},
                                   {0x5000, 1120},
                                   {0x1002, 0x0100}}));
    EXPECT_EQ(camera->sensorReg(0x3020) | camera->sensorReg(0x3021) << 8, 1111);
}

// With the line set to 1000 us, 1000000 us is 1000 lines and the shutter is 1120 - 1000 = 120.
// 1112 lines still fit the 1120-line frame. From 1113, which is 1080 + 33, the frame becomes lines
// + 8 and the shutter stays at 8.
TEST_F(Rva01, ExposureExtendsTheFrameFromWindowHeightPlus33Lines) {
    open();
    c->m_lineLength = 37092; // one line per 1000 us
    struct Case {
        uint32_t us;
        uint32_t frame, shutter;
    } cases[] = {{1000000, 1120, 120}, {1112000, 1120, 8}, {1113000, 1121, 8}, {100000000, 100008, 8}};
    for (const Case& k : cases) {
        camera->clearRequests();
        EXPECT_EQ(c->bSetExpoTime(k.us), ZECAM_S_OK);
        // 100008 lines is 0x186A8, more than 16 bits, so this row needs the high word in 0x4000 as
        // well.
        EXPECT_EQ(uint32_t(camera->reg(0x4000)) << 16 | camera->reg(0x5000), k.frame) << k.us;
        // The shutter is 17 bits wide here: two full bytes and bit 0 of 0x3022.
        const uint32_t shutter = camera->sensorReg(0x3020) | camera->sensorReg(0x3021) << 8 |
                                 (camera->sensorReg(0x3022) & 1) << 16;
        EXPECT_EQ(shutter, k.shutter) << k.us;
        EXPECT_EQ(camera->sensorReg(0x3001), 0); // the register hold is released
    }
    // A smaller window moves the frame base with it.
    c->bWriteRoiHw(CamRect{0, 0, 1920, 600});
    camera->clearRequests();
    EXPECT_EQ(c->bSetExpoTime(500000), ZECAM_S_OK);
    // The base is window height + 40: 600 gives 640, and 500 lines leave a shutter of 640 - 500 =
    // 140.
    EXPECT_EQ(camera->reg(0x5000), 640);
    EXPECT_EQ(camera->sensorReg(0x3020), 140);
}

// The result is cut off, not rounded: 351.9 becomes 351. Its low byte 0x5F goes to sensor register
// 0x3014 and its high byte 0x01 to 0x3015, and the hold around them lets both bytes take effect
// together.
TEST_F(Rva01, GainCodeInsideTheHoldPair) {
    open();
    EXPECT_EQ(c->bSetExpoGain(5000), ZECAM_S_OK); // 200 log10(57.5) = 351 = 0x15F
    EXPECT_EQ(regWrites(), (Writes{{0x1002, 0x0101}, {0x1002, 0x145F}, {0x1002, 0x1501}, {0x1002, 0x0100}}));
}

TEST_F(Rva01, WindowWriterAndTheStreamGeometryItPrograms) {
    open();
    CamRect roi{10, 3, 300, 100}; // too small: aligned and widened
    EXPECT_EQ(c->bAdjustRoi(roi), ZECAM_S_OK);
    // Left 10 and top 3 move down to 8 and 2. The width of 292 and height of 98 that remain grow
    // to 400 and 304, which moves right and bottom out to 408 and 306. An empty rectangle, checked
    // below, becomes the whole 1920 x 1080 sensor.
    EXPECT_EQ(roi.left, 8);
    EXPECT_EQ(roi.top, 2);
    EXPECT_EQ(roi.right, 408);
    EXPECT_EQ(roi.bottom, 306);
    CamRect all{};
    EXPECT_EQ(c->bAdjustRoi(all), ZECAM_S_OK);
    EXPECT_EQ(all.right, 1920);
    EXPECT_EQ(all.bottom, 1080);

    camera->clearRequests();
    c->bWriteRoiHw(CamRect{16, 2, 816, 602});
    const Writes w = regWrites();
    // Stops the test before begin() + 12 could run past the end of a shorter list.
    ASSERT_GE(w.size(), 12u);
    // The vertical start fits 1088 - bottom, so 1088 - 602 = 486, and the full frame gives 1088 -
    // 1080 = 8. Height is sent as 600 + 8 and width as 800 + 32, while 0xA200 takes the width in
    // units of eight pixels, 800 / 8 = 100.
    EXPECT_EQ(Writes(w.begin(), w.begin() + 12), (Writes{{0x1002, 0x3800 | (486 & 0xFF)},
                                                         {0x1002, 0x3900 | (486 >> 8)},
                                                         {0x1002, 0x3A00 | (608 & 0xFF)},
                                                         {0x1002, 0x3B00 | (608 >> 8)},
                                                         {0x1002, 0x3C10},
                                                         {0x1002, 0x3D00},
                                                         {0x1002, 0x3E00 | (832 & 0xFF)},
                                                         {0x1002, 0x3F00 | (832 >> 8)},
                                                         {0xA200, 100},
                                                         {0xA400, 600},
                                                         {0xA600, 2},
                                                         {0xA800, 21}}));
    EXPECT_EQ(c->m_windowHeight, 600);
    EXPECT_EQ(camera->frameFormat().width, 800u);
    EXPECT_EQ(camera->frameFormat().height, 600u);

    c->bWriteRoiHw(CamRect{}); // the full frame
    EXPECT_EQ(camera->frameFormat().width, 1920u);
    EXPECT_EQ(camera->frameFormat().height, 1080u);
    EXPECT_EQ(camera->sensorReg(0x3038), 8);
    EXPECT_EQ(c->m_windowHeight, 1080);
}

// The word is a signed number with eight fraction bits: 0x1900 is 6400 / 256 = 25.0, and 0xFF80 is
// -128 / 256 = -0.5. Positive remainders are dropped, so 0x0060 is 0.375 degrees and gives 3.
TEST_F(Rva01, TemperatureInTenthsOfADegree) {
    open();
    struct Case {
        uint16_t word;
        int16_t tenths;
    } cases[] = {{0x1900, 250}, {0xFF80, -5}, {0x0060, 3}, {0x8000, -1280}, {0x7FE0, 1278}};
    for (const Case& k : cases) {
        camera->setTemperatureWord(k.word);
        int16_t t = 0;
        EXPECT_EQ(c->bGetTemperature(&t), ZECAM_S_OK);
        EXPECT_EQ(t, k.tenths) << std::hex << k.word;
    }
    const sim::FwRequest r = camera->requests(0x28).back();
    EXPECT_TRUE(r.in());
    EXPECT_EQ(r.wValue, 0); // not keyed
    EXPECT_EQ(r.wIndex, 0);
    // A stalled read returns an error and leaves the caller's value alone, which the 77 set
    // beforehand shows.
    camera->setControlFault(0x28, {sim::FaultKind::Stall, 0, 1, 0});
    int16_t t = 77;
    EXPECT_EQ(c->bGetTemperature(&t), ZECAM_E_FAIL);
    EXPECT_EQ(t, 77);
}

TEST_F(Rva01, StartAndStopSequences) {
    open();
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    const Writes w = regWrites();
    // Opening leaves a line length of 1008, so the start has to program the table value for the
    // current speed at 8 bits.
    const uint16_t line = static_cast<uint16_t>(CRVA01::LineLengthFor(c->speed, false, false));
    // The controller's ISP set-up, then standby and the sensor initialisation.
    EXPECT_TRUE(HasRun(w, {{0xFC00, 1}, {0xF800, 1}, {0x1002, 0x0301}, {0x1002, 0x5C28}}));
    // This run begins with the write that ended the one before, so the two together show that
    // nothing comes between set-up and initialisation. It ends by taking the hold that the next
    // run releases; the exposure and gain writes between are not pinned here.
    EXPECT_TRUE(
        HasRun(w, {{0x1002, 0x5C28}, {0x1002, 0x5D00}, {0x1002, 0x5E20}, {0x1002, 0x5F00}, {0x1002, 0x122C},
                   {0x1002, 0x1301}, {0x1003, 0x0B07}, {0x1003, 0x1012}, {0x1003, 0xED38}, {0x1002, 0x0741},
                   {0x1002, 0x0500}, {0x1002, 0x44F0}, {0x1002, 0x0910}, {0x0200, 0},      {0x1002, 0x3808},
                   {0x1002, 0x3900}, {0x1002, 0x3A40}, {0x1002, 0x3B04}, {0x1002, 0x3C00}, {0x1002, 0x3D00},
                   {0x1002, 0x3EA0}, {0x1002, 0x3F07}, {0xA200, 240},    {0xA400, 1080},   {0xA600, 2},
                   {0xA800, 21},     {0x8000, line},   {0x1002, 0x0101}}));
    EXPECT_TRUE(HasRun(w, {{0x1002, 0x0100},
                           {0x1002, 0x0A00},
                           {0x1002, 0x0B00},
                           {0x1002, 0x0E00},
                           {0x1002, 0x0000},
                           {0x0A00, 0},
                           {0x0A00, 0xFFFF},
                           {0xF200, 1},
                           {0xFA00, 1},
                           {0xF400, 8},
                           {0xF600, 2},
                           {0xEE00, 1}}));
    // The trailer switch 0xEE00 comes last, and the camera then reports 60 trailer bytes.
    EXPECT_EQ(w.back(), (std::pair<uint16_t, uint16_t>{0xEE00, 1}));
    EXPECT_EQ(c->GetLineLength(), line);
    EXPECT_EQ(camera->trailerBytes(), 60u);

    camera->clearRequests();
    device->stopSensor();
    EXPECT_EQ(regWrites(), (Writes{{0x0A00, 0}, {0x0A00, 0}, {0x1002, 0x0301}}));
}

TEST_F(Rva01, StartEndsOnAFailingListAndSkipsTheTrailerSwitchOnOldFpga) {
    open(0x11C0, 0x0100);
    // The last number lets three writes through, so the fourth fails. The count of four requests
    // then shows that the start sends nothing after the failure.
    camera->setControlFault(0x0B, {sim::FaultKind::Stall, 0, 1, 3}); // inside Table A
    EXPECT_LT(device->startSensor(), 0);
    EXPECT_TRUE(camera->requests(0x0B).size() == 4u);

    camera->clearRequests();
    // The fault fires once, so the same device can start on a second try. Version 0x0100 is below
    // 514, so 0xEE00 is not written and the trailer stays at 52 bytes.
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    for (const auto& p : regWrites()) EXPECT_NE(p.first, 0xEE00);
    EXPECT_EQ(camera->trailerBytes(), 52u);
}

TEST_F(Rva01, FrameReadCarriesPixelsSequenceAndTimeStamp) {
    open();
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    camera->startStream();
    // The extra 8192 bytes leave room for the trailer behind the pixels, and they keep the size a
    // multiple of 64, as aligned_alloc expects of its size.
    const size_t bytes = 1920 * 1080 + 8192;
    void* block = std::aligned_alloc(64, bytes);
    ASSERT_NE(block, nullptr);
    FrontBuffer fb;
    fb.buffer = static_cast<uint8_t*>(block);
    fb.capacity = bytes;
    PlBase& controller = *c;
    RunFlag run{1};
    uint32_t previousSeq = 0;
    for (int i = 0; i < 3; ++i) {
        // The buffer is prepared again before each grab, since the same one is reused for all
        // three frames.
        PrepareFrontBuffer(controller, fb);
        ASSERT_EQ(controller.GrabRaw(&fb, 1920, 1080, &run), 1);
        EXPECT_EQ(fb.trailerBytes, 60u);
        EXPECT_EQ(fb.info.flag & 3, 3u);
        if (i) {
            // The first frame may carry any number; from then on each must follow the last by one,
            // so a dropped or repeated frame fails here.
            EXPECT_EQ(fb.info.seq, previousSeq + 1);
        }
        previousSeq = fb.info.seq;
        // The camera counts 10 ms per frame on its 90.668 MHz clock.
        EXPECT_NEAR(double(fb.info.ts), double(fb.info.seq) * sim::SonyFirmware::kFrameTicksUs, 1.0);
        const std::vector<uint8_t> pixels = camera->expectedFrame(fb.info.seq);
        ASSERT_EQ(pixels.size(), 1920u * 1080u);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), fb.data)) << i;
    }
    camera->stopStream();
    std::free(block);
}

TEST_F(Rva01, HighBitDepthStreamsTwoByteSamplesAtTheLongerLine) {
    open();
    PlBase& controller = *c;
    // The format is set before the start, because the start programs depth register 0x0200 and the
    // longer line from it.
    controller.pixelFormat = ZECAM_PIXELFORMAT_RAW10;
    ASSERT_EQ(device->startSensor(), ZECAM_S_OK);
    EXPECT_EQ(camera->reg(0x0200), 1);
    EXPECT_EQ(c->GetLineLength(), CRVA01::LineLengthFor(controller.speed, true, false));
    EXPECT_EQ(camera->frameFormat().bytesPerSample, 2);
    EXPECT_EQ(camera->frameFormat().bitDepth, 10);
    camera->startStream();
    const size_t bytes = (1920 * 1080 + 8192) * 2;
    void* block = std::aligned_alloc(64, bytes);
    ASSERT_NE(block, nullptr);
    FrontBuffer fb;
    fb.buffer = static_cast<uint8_t*>(block);
    fb.capacity = bytes;
    RunFlag run{1};
    PrepareFrontBuffer(controller, fb);
    ASSERT_EQ(controller.GrabRaw(&fb, 1920, 1080, &run), 1);
    const std::vector<uint8_t> pixels = camera->expectedFrame(fb.info.seq);
    ASSERT_EQ(pixels.size(), 2u * 1920u * 1080u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), fb.data));
    uint16_t top = 0;
    // Samples are two bytes, low byte first. The first two samples are left out of the maximum;
    // the rest must reach 0x3FF and not exceed it.
    for (size_t i = 4; i < pixels.size(); i += 2)
        top = std::max<uint16_t>(top, pixels[i] | pixels[i + 1] << 8);
    EXPECT_EQ(top, 0x3FF); // ten significant bits
    camera->stopStream();
    std::free(block);

    // Back to 8 bits: the depth register and the line length follow.
    controller.pixelFormat = ZECAM_PIXELFORMAT_RAW8;
    // No restart is needed: this call alone rewrites the depth register and the line length.
    c->bSetBitDepth(0);
    EXPECT_EQ(camera->reg(0x0200), 0);
    EXPECT_EQ(camera->frameFormat().bytesPerSample, 1);
    EXPECT_EQ(c->GetLineLength(), CRVA01::LineLengthFor(controller.speed, false, false));
}

} // namespace
} // namespace zecam
