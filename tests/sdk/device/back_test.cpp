// Frame shaping on the delivery road: the colour-mosaic conversion against a plain reference, cropping in
// place, raw FourCC codes, output sizes; and the back queue of a device in pull mode.
#include "device/backconvert.h"
#include "fakedevice.h"
#include "pixel/pixelformat.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace zecam::test {
namespace {

// The conversion written out sample by sample, on a copy.
template <typename T>
std::vector<T> GmcyReference(const std::vector<T>& in, int w, int h, int maximum) {
    // Samples are widened to int so the differences below can go negative, and they are read from
    // the untouched input, so a converted sample never feeds a later one.
    auto d = [&](int r, int c) { return int(in[size_t(r) * w + c]); };
    std::vector<T> out(in.size());
    // Row i reads row i + 2 and column j reads j - 1 and j + 1, so the last two rows and the outer
    // columns are left out here and filled by copying afterwards.
    for (int i = 0; i <= h - 3; ++i) {
        for (int j = 1; j <= w - 2; ++j) {
            // On a flat frame of 100, m is 100 and both differences are 0, which gives R = B = 100
            // and G = 200; a flat 150 would give G = 300, clamped to 255 at 8 bits.
            const int m = (d(i, j) + d(i, j + 1) + d(i + 2, j) + d(i + 2, j + 1)) >> 2;
            // How far the mean of the left and right neighbours lies above the centre sample:
            // neighbours 10 and 14 around 9 give (24 >> 1) - 9 = 3.
            const int up = ((d(i, j - 1) + d(i, j + 1)) >> 1) - d(i, j);
            const int down = ((d(i + 2, j - 1) + d(i + 2, j + 1)) >> 1) - d(i + 2, j);
            int p = up, q = down;
            // The roles of the two differences repeat every four rows: rows 0 and 3 end with X =
            // down and Y = up, rows 1 and 2 with X = up and Y = down.
            if ((i >> 1) & 1) std::swap(p, q);
            int X = q, Y = p;
            if (i % 2 == 1) {
                X = p;
                Y = q;
            }
            if (j % 2 == 1) {
                X = -X;
                Y = -Y;
            }
            // The shift rounds a negative half down, so -3 >> 1 is -2 where a division by 2 would
            // give -1; the conversion must round the same way to match exactly.
            const int R = std::clamp(m + 2 * X + (Y >> 1), 0, maximum);
            const int G = std::clamp(2 * m - X + Y, 0, maximum);
            const int B = std::clamp(m - (X >> 1) - 2 * Y, 0, maximum);
            const bool ie = i % 2 == 0, je = j % 2 == 0;
            // The result is an RGGB mosaic: red at even row and even column, blue at odd row and
            // odd column, green at the other two.
            out[size_t(i) * w + j] = T(ie && je ? R : (!ie && !je ? B : G));
        }
        // The edge columns copy from two columns in, not one, because the mosaic repeats every two
        // columns and a direct neighbour would hold another colour.
        out[size_t(i) * w] = out[size_t(i) * w + 2];
        out[size_t(i) * w + w - 1] = out[size_t(i) * w + w - 3];
    }
    // The edge rows also copy from two rows away to keep their colours. With h = 6 the loop above
    // fills rows 0 to 3; then rows 0 and 1 are overwritten by rows 2 and 3, and rows 4 and 5
    // receive the same two.
    for (int c = 0; c < w; ++c) {
        out[c] = out[2 * size_t(w) + c];
        out[size_t(w) + c] = out[3 * size_t(w) + c];
        out[size_t(h - 2) * w + c] = out[size_t(h - 4) * w + c];
        out[size_t(h - 1) * w + c] = out[size_t(h - 3) * w + c];
    }
    return out;
}

// The fixed seed makes a mismatch repeatable. The sizes include odd and even widths and heights,
// down to 3 x 4, the least that passes the limits tried in the next test.
TEST(ConvertGmcy, MatchesTheReferenceAtBothSampleSizes) {
    std::mt19937 rng(7);
    const int sizes[][2] = {{3, 4}, {8, 6}, {17, 9}};
    for (auto [w, h] : sizes) {
        std::vector<uint8_t> a(size_t(w) * h), scratch8(a.size());
        for (auto& v : a) v = uint8_t(rng());
        // The reference has to be taken first, because ConvertGmcy overwrites its input.
        const auto want8 = GmcyReference(a, w, h, 255);
        ASSERT_TRUE(ConvertGmcy(a.data(), w, h, kPixGmcy8, scratch8.data()));
        EXPECT_EQ(a, want8) << w << "x" << h;

        std::vector<uint16_t> b(size_t(w) * h), scratch16(b.size());
        // Masked to 12 bits so that the input stays within the 4095 that the reference clamps to.
        for (auto& v : b) v = uint16_t(rng() & 0xFFF);
        const auto want16 = GmcyReference(b, w, h, 4095);
        ASSERT_TRUE(ConvertGmcy(b.data(), w, h, kPixGmcy12, scratch16.data()));
        EXPECT_EQ(b, want16) << w << "x" << h;
    }
}

// The buffer holds 16 bytes, fewer than the 24 of an 8 x 3 frame, so the size has to be refused
// before samples are touched.
TEST(ConvertGmcy, FramesWithoutANeighbourhoodStayUnchanged) {
    std::vector<uint8_t> frame(2 * 8, 77), scratch(frame.size());
    EXPECT_FALSE(ConvertGmcy(frame.data(), 8, 3, kPixGmcy8, scratch.data())); // 3 rows
    EXPECT_FALSE(ConvertGmcy(frame.data(), 2, 8, kPixGmcy8, scratch.data())); // 2 columns
    EXPECT_EQ(frame, std::vector<uint8_t>(16, 77));
}

TEST(CropInPlace, PacksOverlappingRowsAndMovesTheTrailer) {
    // A 6 x 4 window of 2-byte samples, sample value = 10 * row + column, then a 4-byte trailer.
    std::vector<uint8_t> b(6 * 4 * 2 + 4 + 16);
    // Only the low byte of each 2-byte sample is set, which is why the check below looks at the
    // even bytes alone.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) b[2 * (6 * r + c)] = uint8_t(10 * r + c);
    const uint8_t trailer[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    std::memcpy(&b[48], trailer, 4);
    // Rectangles are left, top, right, bottom with the last two exclusive: the window is 6 x 4 and
    // the region 4 x 2, starting one column and one row in. The packed result takes 4 x 2 x 2 = 16
    // bytes, so the trailer moves from offset 48 to 16.
    const uint32_t window[4] = {10, 20, 16, 24}, roi[4] = {11, 21, 15, 23};
    ASSERT_TRUE(CropInPlace(b.data(), b.size(), window, roi, 2, 4));
    const uint8_t want[] = {11, 12, 13, 14, 21, 22, 23, 24};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[2 * i], want[i]) << i;
    EXPECT_EQ(0, std::memcmp(&b[16], trailer, 4));

    // Each rectangle crosses one edge of the window by a single unit: left, right, top, then
    // bottom. The buffer is already cropped by now, so just the refusal is checked.
    const uint32_t outside[][4] = {{9, 21, 15, 23}, {11, 21, 17, 23}, {11, 19, 15, 23}, {11, 21, 15, 25}};
    for (const auto& r : outside) EXPECT_FALSE(CropInPlace(b.data(), b.size(), window, r, 2, 4));
    // The window's 48 bytes and the 4-byte trailer need 52, one more than the 51 given.
    EXPECT_FALSE(CropInPlace(b.data(), 48 + 3, window, roi, 2, 4)) << "trailer past the block";
}

TEST(RawFourCC, BayerOrderSeenFromTheRegionOrigin) {
    const char* names[] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    // [order][odd x][odd y]
    const char* want[4][2][2] = {{{"GBRG", "RGGB"}, {"BGGR", "GRBG"}},
                                 {{"RGGB", "GBRG"}, {"GRBG", "BGGR"}},
                                 {{"BGGR", "GRBG"}, {"GBRG", "RGGB"}},
                                 {{"GRBG", "BGGR"}, {"RGGB", "GBRG"}}};
    // Reads the code's bytes in memory order, so the first letter is the byte at the lowest
    // address.
    auto text = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    for (unsigned o = 0; o < 4; ++o) {
        // The odd origin 1, 1 is passed on purpose: without a crop it must not shift the order.
        EXPECT_EQ(text(RawFourCC(false, kPixRaw8, BayerOrderOf(o), false, 1, 1)), names[o]) << "uncropped";
        // Bases 4 and 6 are even, so x and y alone set the parity. An odd x swaps the columns of
        // the 2 x 2 pattern and an odd y its rows: GBRG becomes BGGR or RGGB.
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(text(RawFourCC(false, kPixRaw12, BayerOrderOf(o), true, 4 + x, 6 + y)),
                          want[o][x][y])
                    << o << x << y;
    }
    EXPECT_EQ(text(RawFourCC(false, kPixRaw8, BayerOrderOf(9), false, 0, 0)), "YYYY");
    EXPECT_EQ(text(RawFourCC(false, kPixRaw8, BayerOrderOf(9), true, 1, 0)), "RGGB")
        << "unknown order counts as GRBG";
    EXPECT_EQ(text(RawFourCC(true, kPixRaw8, BayerOrderId::RGGB, false, 0, 0)), "YYYY");
    // A converted mosaic frame is RGGB whatever the sensor order and origin; a raw GBRG frame
    // cropped at 1, 1 would read GRBG instead.
    EXPECT_EQ(text(RawFourCC(false, kPixGmcy12, BayerOrderId::GBRG, true, 1, 1)), "RGGB");
    EXPECT_EQ(text(RawFourCC(false, kPixUyvy, BayerOrderId::RGGB, false, 0, 0)), "UYVY");
    EXPECT_EQ(text(RawFourCC(false, kPixRgb888, BayerOrderId::RGGB, false, 0, 0)), "RGB8");
}

TEST(OutputSizes, BlocksHoldEitherOrientation) {
    // 1000 x 3 rgb24: 3000-byte rows x 3 = 9000, turned 12-byte rows x 1000 = 12000.
    EXPECT_EQ(TurnableImageBytes(1000, 3, 24), 12000u);
    // Both orientations need the same here: 1920 x 480 and 1440 x 640 are each 921600 bytes, and
    // neither row length needs padding to a multiple of four.
    EXPECT_EQ(TurnableImageBytes(640, 480, 24), 640u * 480 * 3);
    // An output deeper than 8 bits falls back to its 8-bit counterpart when the source has 8-bit
    // samples, and stays as asked for a 12-bit source.
    EXPECT_EQ(OutputModeFallback(kRgb48, kPixRaw8), kRgb24);
    EXPECT_EQ(OutputModeFallback(kGray16, kPixRgb888), kGray8);
    EXPECT_EQ(OutputModeFallback(kRgb64, kPixRaw12), kRgb64);
}

// ---- Back queue of a pull-mode device (no threads: the test plays the pipeline thread) ----

struct BackQueue : ::testing::Test {
    Model model = MakeModel(0);
    FakeDevice* dev = nullptr;
    std::vector<uint32_t> events;
    // Guards events, since a test may run deqBack on a second thread that reports an overflow
    // while the test thread is counting.
    std::mutex eventsLock;

    static void OnEvent(unsigned e, void* ctx) {
        auto* self = static_cast<BackQueue*>(ctx);
        std::lock_guard<std::mutex> g(self->eventsLock);
        self->events.push_back(e);
    }
    uint32_t count(uint32_t e) {
        std::lock_guard<std::mutex> g(eventsLock);
        return uint32_t(std::count(events.begin(), events.end(), e));
    }

    void SetUp() override {
        model.preview = 1;
        model.res[0].width = 8;
        model.res[0].height = 4;
        dev = NewFake(model);
        dev->callbacks().setEvents(OnEvent, nullptr, this);
        dev->m_backEnd = 3;
        dev->setUseCallbackThread(false);
        // The gate is readied by hand because no pipeline thread is started; deqBack's wait
        // depends on it, and stopping it ends that wait.
        dev->workers().pipelineGate().Reset();
    }
    void TearDown() override {
        dev->finiQueues();
        // Reported on behalf of the pipeline thread that the test plays, before the device is
        // deleted.
        dev->workers().pipelineGate().WorkerDone();
        delete dev;
    }
    // A finished frame as the pipeline thread queues it.
    void ready(BackBuffer* b) {
        b->info.width = 8;
        b->info.height = 4;
        dev->backQueue().queueReady(b, false);
    }
};

// Ids start at 1 and follow the order of the free list. At 8 x 4 in rgb24 a row is 24 bytes,
// already a multiple of four, so a block is 96 bytes.
TEST_F(BackQueue, InitGivesTheDepthWithImageBlocksAndIds) {
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    EXPECT_EQ(dev->backQueue().count(), 3u);
    EXPECT_EQ(dev->backQueue().freeCount(), 3u);
    uint32_t id = 1;
    for (const BackBuffer* b : dev->backQueue().freeBuffers()) {
        EXPECT_EQ(b->id, id);
        EXPECT_EQ(b->kind, 'B');
        EXPECT_EQ(b->buf0.capacity(), dev->SizeBack());
        EXPECT_FALSE(b->buf1);
        ++id;
    }
    EXPECT_EQ(dev->SizeBack(), 8u * 4 * 3);
}

TEST_F(BackQueue, RealTimeDiscardsTheOldestReadyFrameInsteadOfBlocking) {
    dev->realTime = 1;
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    for (int i = 0; i < 3; ++i) ready(dev->deqBack(false));
    ASSERT_EQ(dev->backQueue().readyCount(false), 3u);
    // Noted before the call, because deqBack takes this buffer off the ready list. With three
    // ready and none free, the fourth request leaves two ready and one discarded, with no overflow
    // event.
    BackBuffer* oldest = dev->backQueue().oldestReady(false);
    BackBuffer* b = dev->deqBack(false);
    EXPECT_EQ(b, oldest) << "the oldest ready frame was recycled";
    EXPECT_EQ(dev->backQueue().readyCount(false), 2u);
    EXPECT_EQ(dev->backQueue().discarded(), 1u);
    EXPECT_EQ(count(EvtBackOverflow), 0u);
    ready(b);
}

// A puller waiting for a frame wakes when one reaches the ready list, long before its deadline; a wait
// begun after an arrival it has not seen returns at once.
TEST_F(BackQueue, WaitingPullerWakesOnTheFramesArrival) {
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    // Read before the thread starts, so the wait ends whichever comes first, the frame's arrival
    // or the start of the wait.
    const uint64_t seen = dev->backQueue().arrivals();
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        dev->backQueue().waitArrival(seen, std::chrono::steady_clock::now() + std::chrono::minutes(10));
        woke = true;
    });
    ready(dev->deqBack(false));
    waiter.join(); // hangs until the suite's time-out when the arrival does not wake it
    EXPECT_TRUE(woke);
    EXPECT_NE(dev->backQueue().arrivals(), seen);
    dev->backQueue().waitArrival(seen, std::chrono::steady_clock::now() + std::chrono::minutes(10));
}

TEST_F(BackQueue, FullQueueReportsOverflowOnceAndWaitsForAReturn) {
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    for (int i = 0; i < 3; ++i) ready(dev->deqBack(true));
    BackBuffer* got = nullptr;
    std::thread t([&] { got = dev->deqBack(true); });
    while (count(EvtBackOverflow) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The event shows that the thread has met the full queue; the pause gives a call that fails to
    // block time to return and be caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got, nullptr) << "blocks while the caller holds every buffer";
    dev->backQueue().recycleCounted(dev->backQueue().popReady(false), true, nullptr);
    t.join();
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(count(EvtBackOverflow), 1u);
    EXPECT_EQ(dev->m_counters.backOverflow, 1u);
    // Fills the queue to three ready frames again, so that the next request has to wait too.
    ready(got);

    // A new episode after a buffer was handed out; a stopped gate ends the wait with no buffer.
    std::thread t2([&] { got = dev->deqBack(true); });
    while (count(EvtBackOverflow) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The gate is stopped before the wake-up so that the woken thread finds it stopped. The null
    // result must come from this call, as got still held the previous buffer.
    dev->workers().pipelineGate().Stop();
    dev->backQueue().notifyAll();
    t2.join();
    EXPECT_EQ(got, nullptr);
}

// The target goes from 3 to 5 and then to 2. Buffers in use cannot be freed, so the shrinking
// takes two steps: resizeBack frees the idle one, 5 to 4, and the returns do the rest.
TEST_F(BackQueue, PoolGrowsToADeeperTargetAndTrimsToAShallowerOne) {
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    dev->m_backEnd = 5;
    dev->resizeBack();
    for (int i = 0; i < 5; ++i) ready(dev->deqBack(true));
    EXPECT_EQ(dev->backQueue().count(), 5u) << "grown by deqBack";
    dev->m_backEnd = 2;
    dev->backQueue().recycleCounted(dev->backQueue().popReady(false), false, nullptr);
    dev->resizeBack(); // frees the one free buffer, the rest go as they return
    EXPECT_EQ(dev->backQueue().count(), 4u);
    EXPECT_TRUE(dev->backQueue().trimPending());
    // Four buffers come back: two are freed to reach the target and two stay on the free list, and
    // the buffer table shrinks with them.
    while (BackBuffer* b = dev->backQueue().popReady(false))
        dev->backQueue().recycleCounted(b, false, nullptr);
    EXPECT_EQ(dev->backQueue().count(), 2u);
    EXPECT_EQ(dev->backQueue().freeCount(), 2u);
    EXPECT_EQ(dev->backQueue().tableSize(), 2u);
}

} // namespace
} // namespace zecam::test
