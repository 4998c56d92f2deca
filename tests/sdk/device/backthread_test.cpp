// The pipeline thread of a started device, fed by the test through the front queue: frames reach a
// pulling caller, a lent frame outlives stop, and a lost device ends the stream with the end-of-stream
// call and event 0x81.
#include "fakedevice.h"
#include "pixel/pixelformat.h"

namespace zecam::test {
namespace {

// Unlike the back queue's fixture, this one runs the real pipeline thread. Its callbacks record
// events and the end of the stream under lock, and the test thread waits on cond for them.
struct PipelineThread : ::testing::Test {
    Model model = MakeModel(0);
    FakeDevice* dev = nullptr;
    std::mutex lock;
    std::condition_variable cond;
    std::vector<uint32_t> events;
    int endOfStream = 0;

    static void OnEvent(unsigned e, void* ctx) {
        auto* self = static_cast<PipelineThread*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->events.push_back(e);
        self->cond.notify_all();
    }
    static void OnData(const void* data, const OrbcamFrameInfoV4* info, int, void* ctx) {
        auto* self = static_cast<PipelineThread*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        // Both pointers are null only in the end-of-stream call, so calls that carry a frame are
        // not counted.
        if (!data && !info) ++self->endOfStream;
    }
    // Counts all events since the fixture was built, as the list is not cleared: the second image
    // has to be awaited with n = 2.
    bool waitEvent(uint32_t e, size_t n = 1) {
        std::unique_lock<std::mutex> g(lock);
        return cond.wait_for(g, std::chrono::seconds(30) * testsupport::WaitScale(),
                             [&] { return size_t(std::count(events.begin(), events.end(), e)) >= n; });
    }

    void SetUp() override {
        model.preview = 1;
        model.res[0].width = 8;
        model.res[0].height = 4;
        dev = NewFake(model);
        static_cast<BaseImpl*>(dev)->m_cfg->raw = 1;
        dev->pixelFormat = kPixRaw8;
        dev->setUseCallbackThread(false);
    }
    void TearDown() override {
        if (dev) dev->close();
    }
    // Queues one grabbed frame whose samples all hold value.
    void grab(uint8_t value, uint32_t seq) { QueueGrabbedFrame(dev, value, seq); }
};

TEST_F(PipelineThread, PulledFramesAndALentFrameAcrossStop) {
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    grab(0x11, 1);
    ASSERT_TRUE(waitEvent(EvtImage));
    // One 8 x 4 frame at one byte a sample is 32 bytes, so checking out[31] shows that the copy
    // reached the last sample.
    uint8_t out[32] = {};
    FrameInfo info{};
    ASSERT_EQ(dev->pull_image(0, out, 0, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.seq, 1u);
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(out[31], 0x11);

    grab(0x22, 2);
    ASSERT_TRUE(waitEvent(EvtImage, 2));
    OrbcamImagePtr img{};
    ASSERT_EQ(dev->pull_ImagePtr(1000, &img, 0), ZECAM_S_OK);
    ASSERT_NE(img.raw, nullptr) << "raw frames travel with the lent buffer";
    // Stops while img is still lent; the loan has to keep its pixels and info valid until
    // push_ImagePtr.
    dev->stop(false);
    EXPECT_EQ(static_cast<const uint8_t*>(img.raw)[0], 0x22) << "readable after stop";
    EXPECT_EQ(img.info->seq, 2u);
    EXPECT_EQ(dev->push_ImagePtr(img.id), ZECAM_S_OK);
    // The first return ended the loan, so the same id is now refused.
    EXPECT_EQ(dev->push_ImagePtr(img.id), ZECAM_E_INVALIDARG);
    EXPECT_EQ(dev->pull_image(0, out, 0, 0, nullptr), ZECAM_E_UNEXPECTED) << "not streaming";
}

TEST_F(PipelineThread, LostDeviceEndsTheStream) {
    ASSERT_GE(dev->start(nullptr, nullptr, OnData, this, OnEvent, nullptr, this), 0);
    // The status is set before the post, so the pipeline thread sees the loss when the signal
    // wakes it, although no frame was queued.
    dev->m_status = -2;
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitEvent(EvtDisconnected));
    {
        std::lock_guard<std::mutex> g(lock);
        // Checked right after the event without another wait, so the end-of-stream call has to
        // come before the disconnect event, and exactly once.
        EXPECT_EQ(endOfStream, 1);
    }
    dev->stop(false);
}

} // namespace
} // namespace zecam::test
