// The device feature operations as the simulated camera receives them.
#include "simfixture.h"

#include <cstring>
#include <functional>
#include <thread>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;

using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;

// Flag bits the tests combine with the base value 0x81041449, which has none of these four set.
constexpr uint64_t kNewProtocol = 1ull << 58;
constexpr uint64_t kMono = 0x10;
constexpr uint64_t kLevelRange = 1ull << 41;
constexpr uint64_t kPipe = 1ull << 42;

// Register writes in order: single writes (0x0B) and each pair of a bulk request (0xDA).
Pairs Writes(const CameraFirmware& cam) {
    // Walks the whole request record once, so single and bulk writes stay in the order they were
    // sent. A bulk pair is four bytes, register then value, low byte first: 00 4E FF FF becomes
    // {0x4E00, 0xFFFF}. An incomplete pair at the end is dropped.
    Pairs out;
    for (const sim::FwRequest& r : cam.requests()) {
        if (r.request == 0x0B) out.emplace_back(r.index, r.value);
        if (r.request == 0xDA)
            for (size_t i = 0; i + 3 < r.data.size(); i += 4)
                out.emplace_back(r.data[i] | r.data[i + 1] << 8, r.data[i + 2] | r.data[i + 3] << 8);
    }
    return out;
}

class FeatureTest : public SimTest {
protected:
    // Like the EEPROM fixture's helper, but it also drops the requests made while opening, so a
    // test starts with an empty record.
    void Camera(uint64_t flags = 0x81041449ull | kNewProtocol, uint16_t revision = 0x0100) {
        CameraConfig config;
        config.modelFlags = flags;
        config.revision = revision;
        cam = bus->addCamera(config);
        ASSERT_TRUE(cam);
        model = CameraModel(flags);
        usb = Open(cam, &model);
        cam->clearRequests();
    }
    void TearDown() override {
        usb.reset();
        SimTest::TearDown();
    }

    CameraFirmware* cam = nullptr;
    // Some tests change this after the camera is open, and the transport sees the change because
    // it was given the address.
    Model model;
    std::unique_ptr<CUsb> usb;
};

TEST_F(FeatureTest, RegisterLevelOperations) {
    Camera();
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Factors are scaled by 1023: 1.5 gives 1534.5 and is sent as 1534, -0.25 gives -255.75 and is
    // sent as -255, 0.999 gives 1021.98 and is sent as 1021. Rounding to nearest would fail on
    // these.
    const double mixed[9] = {1.5, -0.25, 0.999, 0, 0, 0, 0, 0, -1};
    const int32_t gains[3] = {256, 300, -1};
    // The writes are the complete list expected in order, so an extra or swapped register write
    // fails the case too.
    struct Case {
        const char* name;
        std::function<HRESULT(CUsb&)> op;
        Pairs writes;
    };
    // Derived values: the first dynamic defect argument is sent times 4 (50 becomes 200), and
    // window positions are divided by 4 while sizes are not (8, 12, 100, 50 becomes 2, 100, 3,
    // 50). Times are split into 16-bit halves, low first: 0x12345 becomes 0x2345 and 1. In the HDR
    // case k = 100 is sent as 128 while b passes unchanged. Negative numbers go out as 16-bit
    // two's complement, so a gain of -1 is 0xFFFF.
    const Case cases[] = {
        {"bSetHz(2)", [](CUsb& u) { return u.bSetHz(2); }, {{0x5B06, 0}, {0x5B07, 0}}},
        {"bSetHz(1)", [](CUsb& u) { return u.bSetHz(1); }, {{0x5B06, 1}, {0x5B07, 0}}},
        {"bSetHz(0)", [](CUsb& u) { return u.bSetHz(0); }, {{0x5B06, 0}, {0x5B07, 1}}},
        {"bSetSequencerNumber(1)", [](CUsb& u) { return u.bSetSequencerNumber(1); }, {{0xEC51, 0}}},
        {"bSetDynamicDefect(0, 0)", [](CUsb& u) { return u.bSetDynamicDefect(0, 0); }, {{0x6100, 0}}},
        {"bSetDynamicDefect(50, 3)",
         [](CUsb& u) { return u.bSetDynamicDefect(50, 3); },
         {{0x6100, 1}, {0x6300, 200}, {0x6500, 3}}},
        {"bSetDynamicDefect(0, 3)",
         [](CUsb& u) { return u.bSetDynamicDefect(0, 3); },
         {{0x6100, 1}, {0x6300, 0}, {0x6500, 3}}},
        {"identity matrix",
         [&](CUsb& u) { return u.bIspSetMatrix(identity); },
         {{0x6000, 1023},
          {0x6200, 0},
          {0x6400, 0},
          {0x6600, 0},
          {0x6800, 1023},
          {0x6A00, 0},
          {0x6C00, 0},
          {0x6E00, 0},
          {0x7000, 1023}}},
        {"matrix truncated toward zero",
         [&](CUsb& u) { return u.bIspSetMatrix(mixed); },
         {{0x6000, 1534},
          {0x6200, uint16_t(-255)},
          {0x6400, 1021},
          {0x6600, 0},
          {0x6800, 0},
          {0x6A00, 0},
          {0x6C00, 0},
          {0x6E00, 0},
          {0x7000, uint16_t(-1023)}}},
        {"white balance",
         [&](CUsb& u) { return u.bIspSetWB(gains); },
         {{0xD400, 256}, {0xD600, 300}, {0xD800, 0xFFFF}}},
        {"ISP on", [](CUsb& u) { return u.bIspEn(true); }, {{0xF200, 1}}},
        {"AWB rect",
         [](CUsb& u) { return u.bIspSetAWBRect(8, 12, 100, 50); },
         {{0x3200, 2}, {0x3400, 100}, {0x3600, 3}, {0x3800, 50}}},
        {"AE rect",
         [](CUsb& u) { return u.bIspSetAERect(16, 4, 64, 32); },
         {{0x7200, 4}, {0x7400, 64}, {0x7600, 1}, {0x7800, 32}}},
        {"AE time range",
         [](CUsb& u) { return u.bSetAETimeRange(0x12345, 0x70000); },
         {{0x5B08, 0x2345}, {0x5B09, 1}, {0x5B0B, 0}, {0x5B0C, 7}}},
        {"AE gain range",
         [](CUsb& u) { return u.bSetAEGainRange(100, 500); },
         {{0x5B0E, 100}, {0x5B10, 500}}},
        {"AE damp", [](CUsb& u) { return u.bSetAEDamp(3, 4); }, {{0x5B16, 3}, {0x5B17, 4}}},
        {"AE mode", [](CUsb& u) { return u.bSetAEMode(2); }, {{0x5B01, 2}}},
        {"AE target", [](CUsb& u) { return u.bSetAETarget(120); }, {{0x5B03, 120}}},
        {"HDR k and b", [](CUsb& u) { return u.bSetHdrKB(100, 7); }, {{0x1F0C, 128}, {0x1F0D, 7}}},
        {"test pattern", [](CUsb& u) { return u.bSetTestPattern(5); }, {{0x1C00, 5}}},
        {"readout", [](CUsb& u) { return u.bSetReadoutMode(2); }, {{0x2F03, 2}}},
        {"reload", [](CUsb& u) { return u.bReload(0); }, {{0xB400, 0}}},
        {"realtime", [](CUsb& u) { return u.bSetDdrRealtime(1); }, {{0xB000, 1}}},
    };
    for (const Case& c : cases) {
        cam->clearRequests();
        EXPECT_EQ(c.op(*usb), ZECAM_S_OK) << c.name;
        EXPECT_EQ(Writes(*cam), c.writes) << c.name;
    }
    // Above ISP version 0x32 the windows go in one bulk request; in trigger mode reload pulses.
    cam->clearRequests();
    usb->m_ispVersion = 0x33;
    EXPECT_EQ(usb->bIspSetAWBRect(8, 12, 100, 50), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0x0B).size(), 0u);
    // Looks at the raw requests because Writes would list the same pairs for both ways of sending.
    EXPECT_EQ(cam->requests(0xDA).size(), 1u);
    cam->clearRequests();
    usb->m_triggerMode = 1;
    EXPECT_EQ(usb->bReload(0), ZECAM_S_OK);
    // Without trigger mode the table above expects the single write of 0; here a write of 1
    // follows it.
    EXPECT_EQ(Writes(*cam), (Pairs{{0xB400, 0}, {0xB400, 1}}));
    EXPECT_EQ(usb->bIspSetBB(nullptr), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb->bIspSetABBRect(0, 0, 1, 1), ZECAM_E_NOTIMPL);
    cam->setReg(0xEA50, 3);
    // Starts at a value the call must replace. The register's 3 is not passed on as it is but
    // comes back as 1.
    uint8_t mode = 9;
    EXPECT_EQ(usb->bGetSequencerMode(&mode), ZECAM_S_OK);
    EXPECT_EQ(mode, 1);
}

TEST_F(FeatureTest, RequestLevelOperations) {
    Camera();
    // ST4: 0x82 + direction, duration / 30 and % 30.
    ASSERT_EQ(usb->bST4PlusGuide(4, 1000), ZECAM_S_OK);
    // Direction 4 uses request 0x82 + 4 = 0x86; the 1000 ms are split into 1000 / 30 = 33 and the
    // remainder 10.
    auto pulse = cam->requests(0x86);
    ASSERT_EQ(pulse.size(), 1u);
    EXPECT_EQ(pulse[0].value, 33);
    EXPECT_EQ(pulse[0].index, 10);
    ASSERT_EQ(usb->bST4PlusGuide(1, 45), ZECAM_S_OK);
    // Direction 1 is request 0x83, and 45 / 30 gives the value 1.
    EXPECT_EQ(cam->requests(0x83).back().value, 1);
    // Directions above 4 would be session requests; north for 0 ms the bootloader request.
    cam->clearRequests();
    EXPECT_EQ(usb->bST4PlusGuide(5, 100), ZECAM_E_INVALIDARG);
    EXPECT_EQ(usb->bST4PlusGuide(6, 100), ZECAM_E_INVALIDARG);
    EXPECT_EQ(usb->bST4PlusGuide(1, 0), ZECAM_E_INVALIDARG);
    // The refused calls must not reach the camera, since their request numbers have other meanings
    // there.
    EXPECT_TRUE(cam->requests().empty());
    EXPECT_EQ(usb->bST4PlusGuideState(), 0);
    cam->setGuiding(true);
    EXPECT_EQ(usb->bST4PlusGuideState(), 1);

    EXPECT_EQ(usb->bPause(true), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0x89).back().value, 1);
    EXPECT_EQ(cam->requests(0x89).back().index, 1);

    EXPECT_EQ(usb->bSetHeartbeat(500), ZECAM_S_OK);
    int period = 0;
    EXPECT_EQ(usb->bGetHeartbeat(&period), ZECAM_S_OK);
    EXPECT_EQ(period, 500);

    EXPECT_EQ(usb->bGetHwEvent(7), 0);
    EXPECT_EQ(usb->bSetHwEvent(7, 1), ZECAM_S_OK);
    EXPECT_EQ(usb->bGetHwEvent(7), 1);
    EXPECT_NE(cam->requests(0x94).back().wIndex, 7); // keyed on the wire

    EXPECT_EQ(usb->bSetLEDState(2, 1, 500), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0xED).back().value, 500);
    // The first argument goes into the high byte and the second into the low byte: 2 << 8 | 1 =
    // 0x201.
    EXPECT_EQ(cam->requests(0xED).back().index, 0x201);

    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(usb->bWriteUart(hello, 5), 5);
    EXPECT_EQ(cam->uartWritten(), std::vector<uint8_t>(hello, hello + 5));
    cam->queueUart({1, 2, 3});
    uint8_t in[8] = {};
    // The read returns with the 3 bytes that are waiting and does not hold out for the full 8.
    EXPECT_EQ(usb->bReadUart(in, sizeof in), 3);
    EXPECT_EQ(in[2], 3);

    cam->clearRequests();
    // Opening and the calls above may have slept already, so the pauses of bFlush are taken from
    // this position on.
    const size_t before = Sleeps().size();
    EXPECT_EQ(usb->bFlush(), ZECAM_S_OK);
    EXPECT_EQ(Writes(*cam), (Pairs{{0xB200, 1}, {0xB200, 0}}));
    EXPECT_EQ(cam->requests(0x2A).size(), 1u);
    const std::vector<uint32_t> sleeps = Sleeps();
    EXPECT_EQ(std::vector<uint32_t>(sleeps.begin() + before, sleeps.end()),
              (std::vector<uint32_t>{1, 30, 1}));
}

TEST_F(FeatureTest, PauseOnOldFirmwareSendsNothing) {
    // Revision 0x00FF and no kNewProtocol bit. The call then gives ZECAM_S_FALSE, which is a
    // success code, so a caller testing for failure does not notice that nothing was paused.
    Camera(0x81041449ull, 0x00FF);
    EXPECT_EQ(usb->bPause(true), ZECAM_S_FALSE);
    EXPECT_TRUE(cam->requests(0x89).empty());
}

TEST_F(FeatureTest, GammaBlocks) {
    Camera();
    struct Case {
        int depth;
        std::vector<uint16_t> indexes;
    };
    // A block holds 1024 entries. 12 bits make 4096 entries, so 4 blocks with indexes 0x200 apart.
    // 16 bits make 64 blocks numbered one by one from 0x2200 to 0x223F; that list is empty because
    // the index is computed in the loop.
    const Case cases[] = {
        {8, {0x2200}}, // 256 entries padded into one block
        {12, {0x2200, 0x2400, 0x2600, 0x2800}},
        {16, {}},
    };
    for (const Case& c : cases) {
        const size_t n = size_t(1) << c.depth;
        std::vector<uint16_t> table(n);
        // Multiplying by 3, an odd number, keeps the 65536 values of the largest table distinct
        // even after the cut to 16 bits, so a misplaced entry is noticed.
        for (size_t i = 0; i < n; ++i) table[i] = static_cast<uint16_t>(i * 3 + 1);
        cam->clearRequests();
        ASSERT_EQ(usb->bIspSetGamma(table.data(), c.depth), ZECAM_S_OK);
        const auto blocks = cam->requests(0xD9);
        // 256 / 1024 is 0 in whole numbers, hence the minimum of one block.
        ASSERT_EQ(blocks.size(), std::max<size_t>(1, n / 1024)) << c.depth;
        for (size_t b = 0; b < blocks.size(); ++b) {
            ASSERT_EQ(blocks[b].data.size(), 2048u);
            const uint16_t index = c.depth == 16 ? 0x2200 + b : c.indexes[b];
            EXPECT_EQ(blocks[b].index, index) << c.depth << " " << b;
            std::vector<uint16_t> sent(1024);
            std::memcpy(sent.data(), blocks[b].data.data(), 2048);
            for (size_t i = 0; i < 1024; ++i) {
                const size_t e = b * 1024 + i;
                // Entries past the end of the table must be sent as 0: for 8 bits that is entry
                // 256 to 1023.
                ASSERT_EQ(sent[i], e < n ? table[e] : 0) << c.depth << " entry " << e;
            }
        }
    }
    EXPECT_EQ(usb->bIspSetGamma(nullptr, 8), ZECAM_E_POINTER);
    // The array serves as a non-null pointer here; the depth has to be refused before anything is
    // read through it.
    EXPECT_EQ(usb->bIspSetGamma(cases, 17), ZECAM_E_INVALIDARG);
}

TEST_F(FeatureTest, AdjustRoi) {
    Camera(0x81041449ull | kNewProtocol); // flag 0x8 set
    CamRect r{3, 5, 101, 99};
    EXPECT_EQ(usb->bAdjustRoi(r), ZECAM_S_OK);
    // The rectangle grows outward to even numbers: left 3 and top 5 go down to 2 and 4, right 101
    // and bottom 99 go up to 102 and 100.
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int32_t>{2, 4, 102, 100}));
    // Without this flag the rectangle comes back as all zeros, which bWriteRoi treats as the whole
    // resolution.
    model.flag &= ~uint64_t(0x8);
    r = {3, 5, 101, 99};
    usb->bAdjustRoi(r);
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(FeatureTest, RoiWithLevelRange) {
    // Static because the model keeps a pointer to it and the transport stays open until TearDown,
    // after the locals of this test are gone.
    static const ModelResolution res[] = {{2448, 2048, 0, 1, 1}, {1224, 1024, 0, 1, 1}};
    Camera(0x81041449ull | kNewProtocol | kMono | kLevelRange);
    model.reslist = res;
    // An index into the list above would stop at 1; here it is the number of entries.
    model.preview = 2;
    std::vector<uint32_t> events;
    usb->m_eventSink = [&](uint32_t e, uint32_t length, const uint8_t* data) {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(data, nullptr);
        events.push_back(e);
    };
    ASSERT_EQ(usb->bWriteRoi(CamRect{}), ZECAM_S_OK);
    // The change is announced by one event with code 11 and no data.
    EXPECT_EQ(events, std::vector<uint32_t>{11});
    const Pairs w = Writes(*cam);
    // Register 0x4000 is set to 0 before the block and back to 1 after it, so the block is written
    // while it is off.
    ASSERT_EQ(w.size(), 19u); // off, the 17 pairs of the block, on
    EXPECT_EQ(w.front(), std::make_pair(uint16_t(0x4000), uint16_t(0)));
    EXPECT_EQ(w.back(), std::make_pair(uint16_t(0x4000), uint16_t(1)));
    EXPECT_EQ(w[1], std::make_pair(uint16_t(0x4E00), uint16_t(0xFFFF)));
    // A zero rectangle is the whole current resolution.
    EXPECT_EQ(w[10], std::make_pair(uint16_t(0x3C00), uint16_t(0)));
    EXPECT_EQ(w[11], std::make_pair(uint16_t(0x3E00), uint16_t(0)));
    EXPECT_EQ(w[12], std::make_pair(uint16_t(0x3800), uint16_t(2448)));
    EXPECT_EQ(w[13], std::make_pair(uint16_t(0x3A00), uint16_t(2048)));

    // Monochrome: low and high take their fourth value; the rectangle is aligned to 4.
    cam->clearRequests();
    // Four different values each, so the checks below can tell that the fourth one was used for
    // all four registers.
    const uint16_t low[4] = {1, 2, 3, 40}, high[4] = {5, 6, 7, 80};
    const CamRect rect{5, 6, 103, 50};
    ASSERT_EQ(usb->bWriteLevelRange(2, &rect, low, high), ZECAM_S_OK);
    const Pairs b = Writes(*cam);
    // A direct call sends the block alone, without the off and on writes, so positions here are
    // one lower than in the list above: b[9] is what w[10] was.
    ASSERT_EQ(b.size(), 17u);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(b[i].second, 40);
    for (int i = 5; i <= 8; ++i) EXPECT_EQ(b[i].second, 80);
    EXPECT_EQ(b[9].second, 8);   // left rounded up
    // Left 5 became 8 and right 103 became 100, which leaves 100 - 8 = 92.
    EXPECT_EQ(b[11].second, 92); // right rounded down to 100, minus left
    // The height equals the plain 50 - 6; rounding both edges inward as for the width would have
    // given 48 - 8 = 40.
    EXPECT_EQ(b[12].second, 44);
}

// A colour model has no level-range registers: nothing lands on register 0.
TEST_F(FeatureTest, LevelRangeOfColourModelSendsNothing) {
    // Has kLevelRange but not kMono, the combination that must be turned down.
    Camera(0x81041449ull | kNewProtocol | kLevelRange);
    EXPECT_EQ(usb->bWriteLevelRange(0xFFFF, nullptr, nullptr, nullptr), ZECAM_E_NOTIMPL);
    EXPECT_TRUE(cam->requests(0xDA).empty());
    ASSERT_EQ(usb->bWriteRoi(CamRect{0, 0, 64, 64}), ZECAM_S_OK);
    // Writing the region still succeeds on this model and may touch register 0x4000, but no
    // level-range register.
    for (const auto& w : Writes(*cam)) EXPECT_EQ(w.first, 0x4000);
}

TEST_F(FeatureTest, Pipes) {
    Camera(0x81041449ull | kNewProtocol | kPipe);
    // Shared with the stopper thread below, which clears it to end a waiting read.
    RunFlag run{1};
    uint8_t buffer[64] = {};
    cam->queuePipeMessage(3, {9, 8, 7});
    EXPECT_EQ(usb->bReadPipe(3, buffer, sizeof buffer, &run), 3);
    EXPECT_EQ(buffer[0], 9);

    // A pending read returns when the pipe is fed, and ends cancelled when the run flag is cleared.
    std::thread feeder([&] {
        // The delay gives the main thread time to be waiting inside bReadPipe before the pipe is
        // fed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        usb->bFeedPipe(3);
    });
    // Being fed ends the read with 0 bytes, which is not an error and differs from the cancelled
    // read below.
    EXPECT_EQ(usb->bReadPipe(3, buffer, sizeof buffer, &run), 0);
    feeder.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run = 0;
    });
    EXPECT_EQ(usb->bReadPipe(3, buffer, sizeof buffer, &run), ZECAM_E_UNEXPECTED);
    // Joined before the test ends, because the thread uses the local run flag by reference and a
    // joinable std::thread ends the program when destroyed.
    stopper.join();

    const uint8_t out[] = {1, 2, 3, 4};
    // Writing takes no run flag, so it still works after run was cleared.
    EXPECT_EQ(usb->bWritePipe(2, out, sizeof out), 4);
}

} // namespace
} // namespace zecam::test
