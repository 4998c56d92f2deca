// Delivery of one frame (DoCallback) in raw mode: cropping with the FourCC seen from the region, the
// callback precedence of push mode, and the ready list, discards and announcements of pull mode.
#include "device/backconvert.h"
#include "fakedevice.h"
#include "pixel/pixelformat.h"

namespace zecam::test {
namespace {

struct Deliver : ::testing::Test {
    // The device keeps a reference to this model rather than a copy, which is why the quarter-turn
    // test can change the resolution after NewFake. As a member of the fixture it outlives dev.
    Model model = MakeModel(0);
    FakeDevice* dev = nullptr;
    std::vector<uint32_t> events;
    // What the data callbacks saw.
    int calledV1 = 0, calledV2 = 0, calledV4 = 0;
    BitmapInfoHeader header{};
    std::vector<uint8_t> data;
    unsigned infoWidth = 0;

    static void OnEvent(unsigned e, void* ctx) { static_cast<Deliver*>(ctx)->events.push_back(e); }
    static void V1(const void* d, const BitmapInfoHeader* h, int, void* ctx) {
        auto* self = static_cast<Deliver*>(ctx);
        ++self->calledV1;
        self->header = *h;
        const uint8_t* p = static_cast<const uint8_t*>(d);
        // Copied by biSizeImage, so the test can examine the samples after DoCallback has
        // returned; a size that is too large would read past the image.
        self->data.assign(p, p + h->biSizeImage);
    }
    static void V2(const void*, const OrbcamFrameInfoV2* info, int, void* ctx) {
        ++static_cast<Deliver*>(ctx)->calledV2;
        static_cast<Deliver*>(ctx)->infoWidth = info->width;
    }
    static void V4(const void*, const OrbcamFrameInfoV4* info, int, void* ctx) {
        ++static_cast<Deliver*>(ctx)->calledV4;
        static_cast<Deliver*>(ctx)->infoWidth = info->width;
    }

    void SetUp() override {
        model.preview = 1;
        model.res[0].width = 6;
        model.res[0].height = 4;
        dev = NewFake(model);
        static_cast<BaseImpl*>(dev)->m_cfg->raw = 1;
        dev->bayerPattern = BayerOrderId::RGGB;
        dev->pixelFormat = kPixRaw8;
        dev->m_backEnd = 3;
        // Without the callback thread OnEvent runs inside DoCallback, so events can be compared
        // right after the call without a lock.
        dev->setUseCallbackThread(false);
        // The tests call DoCallback themselves and never start the device, so the pipeline gate is
        // opened by hand; while it is closed the data callbacks are skipped.
        dev->workers().pipelineGate().Reset();
    }
    void TearDown() override {
        dev->finiQueues();
        dev->workers().pipelineGate().WorkerDone();
        delete dev;
    }
    // A 6 x 4 RAW8 frame, sample = 10 * row + column, owned by the front table.
    FrontBuffer* frame(uint32_t seq = 1) {
        FrontBuffer* fb = FrontImpl::newFront(256);
        fb->pixelFormat = kPixRaw8;
        // Row 2, column 3 lands at index 15 and holds 23, so a delivered value tells which
        // position it came from.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c) fb->data[6 * r + c] = uint8_t(10 * r + c);
        fb->info.flag = kInfoSeq;
        fb->info.seq = seq;
        dev->frontQueue().adopt(fb);
        return fb;
    }
};

TEST_F(Deliver, CropToTheRegionWithTheBayerOrderSeenFromItsOrigin) {
    dev->callbacks().setData(V1, nullptr, nullptr, this);
    FrontBuffer* fb = frame();
    // The right and bottom edges are exclusive: columns 1 to 3 and rows 2 to 3 remain, a 3 x 2
    // image.
    fb->roiActive = 1;
    fb->roiRect = CamRect{1, 2, 4, 4}; // odd x0, even y0: RGGB reads as GRBG
    dev->DoCallback(fb, nullptr, nullptr, false, 0);
    ASSERT_EQ(calledV1, 1);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biBitCount, 8);
    // Raw rows are packed: 3 bytes x 2 rows is 6, where rows padded to four bytes would give 8.
    EXPECT_EQ(header.biSizeImage, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&header.biCompression), 4), "GRBG");
    EXPECT_EQ(data, (std::vector<uint8_t>{21, 22, 23, 31, 32, 33}));

    // A region outside its window is not moved: the whole window is delivered.
    FrontBuffer* bad = frame();
    bad->roiActive = 1;
    // The right edge 9 exceeds the width of 6, so the region is ignored as a whole rather than
    // clipped. Index 7 is then row 1, column 1 of the full frame, which holds 11.
    bad->roiRect = CamRect{2, 1, 9, 3};
    dev->DoCallback(bad, nullptr, nullptr, false, 0);
    EXPECT_EQ(header.biWidth, 6);
    EXPECT_EQ(header.biHeight, 4);
    EXPECT_EQ(data[7], 11);
}

TEST_F(Deliver, QuarterTurnExchangesTheProcessedSize) {
    model.res[0].width = 640;
    model.res[0].height = 480;
    static_cast<BaseImpl*>(dev)->m_cfg->raw = 0;
    dev->rgbFormat = kRgb24;
    dev->PLNew(nullptr);
    ASSERT_NE(dev->Pipeline(), nullptr);
    dev->Pipeline()->Param.flags |= kPLFlagRotate90;
    dev->callbacks().setData(V1, nullptr, nullptr, this);
    FrontBuffer* fb = FrontImpl::newFront(640 * 480 + 4096);
    fb->pixelFormat = kPixRaw8;
    dev->frontQueue().adopt(fb);
    AlignedBuffer out;
    // The buffer must hold the image in its turned shape too, because the row length changes from
    // 640 x 3 to 480 x 3 bytes.
    ASSERT_NE(out.allocate(TurnableImageBytes(640, 480, 24)), nullptr);
    dev->DoCallback(fb, nullptr, out.data(), false, 0);
    ASSERT_EQ(calledV1, 1);
    EXPECT_EQ(header.biWidth, 480);
    EXPECT_EQ(header.biHeight, 640);
    EXPECT_EQ(header.biBitCount, 24);
    // A turned row takes 480 x 3 = 1440 bytes, already a multiple of four, so there is no padding
    // and the image is 921600 bytes.
    EXPECT_EQ(header.biSizeImage, 1440u * 640);
    EXPECT_EQ(header.biCompression, 0u);
}

TEST_F(Deliver, OneDataCallbackInPrecedenceAndNoneWhileTheGateIsClosed) {
    dev->callbacks().setData(V1, V2, V4, this);
    dev->DoCallback(frame(), nullptr, nullptr, false, 0);
    EXPECT_EQ(calledV4, 1);
    EXPECT_EQ(infoWidth, 6u);
    // Withdrawing V4 makes V2 the highest one left; V1 stays silent although it is still
    // registered.
    dev->callbacks().setData(V1, V2, nullptr, this);
    dev->DoCallback(frame(), nullptr, nullptr, false, 0);
    EXPECT_EQ(calledV2, 1);
    EXPECT_EQ(calledV1, 0);
    EXPECT_EQ(dev->m_counters.callback, 2u);

    // No worker thread exists here that could park, so the gate is told the worker is done before
    // Enter closes it.
    dev->workers().pipelineGate().WorkerDone();
    dev->workers().pipelineGate().Enter([] {});
    dev->DoCallback(frame(), nullptr, nullptr, false, 0);
    EXPECT_EQ(calledV2, 1) << "skipped while paused";
    dev->workers().pipelineGate().Leave();
}

TEST_F(Deliver, PullQueuesNewestOnlyInRealTimeAndAnnounces) {
    dev->callbacks().setEvents(OnEvent, nullptr, this);
    dev->realTime = 1;
    ASSERT_EQ(dev->initBack(), ZECAM_S_OK);
    FrontBuffer* first = frame(1);
    dev->DoCallback(first, dev->deqBack(false), nullptr, false, 0);
    dev->DoCallback(frame(2), dev->deqBack(false), nullptr, false, 0);
    // The second frame pushed the first off the ready list, yet both were announced: an event does
    // not promise that its own frame is still waiting.
    ASSERT_EQ(dev->backQueue().readyCount(false), 1u);
    EXPECT_EQ(dev->backQueue().oldestReady(false)->info.seq, 2u);
    EXPECT_EQ(dev->backQueue().oldestReady(false)->outputMode, kOutputRaw);
    EXPECT_EQ(dev->backQueue().discarded(), 1u);
    EXPECT_EQ(dev->frontQueue().firstFree(), first)
        << "the discarded frame's raw samples went back to the front queue";
    EXPECT_EQ(events, (std::vector<uint32_t>{EvtImage, EvtImage}));

    // A waiting trigger_sync takes the next frame instead of an announcement.
    dev->m_triggerSyncState = 1;
    dev->DoCallback(frame(3), dev->deqBack(false), nullptr, false, 0);
    EXPECT_EQ(dev->m_triggerSyncState, 0);
    EXPECT_EQ(events.size(), 2u);

    // Without real time the frames pile up.
    dev->realTime = 0;
    dev->DoCallback(frame(4), dev->deqBack(true), nullptr, false, 0);
    EXPECT_EQ(dev->backQueue().readyCount(false), 2u);
    EXPECT_EQ(events.size(), 3u);

    // Raw pull copies the samples at bytes per sample x width per row; bits is not used.
    std::vector<uint8_t> out(64, 0xEE);
    // pull_image is used without start(), so the running marks that start() would leave are set by
    // hand.
    dev->events().setRunning(true);
    dev->workers().setEventRunning(true);
    // The row pitch is 8 while a row holds 6 samples: row 1 begins at out[8] with sample 10, and
    // bytes 6 and 7 of each row are left untouched, as the 0xEE shows.
    ASSERT_EQ(dev->pull_image(0, out.data(), 48, 8, nullptr), ZECAM_S_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[8], 10);
    EXPECT_EQ(out[6], 0xEE);
}

} // namespace
} // namespace zecam::test
