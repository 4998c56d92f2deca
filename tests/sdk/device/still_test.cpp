// Still images on a device over a fake transport: snap's checks and the request it queues, stream stills
// fed through the front queue (flagged and tagged, put back across a pause), still grabs through the
// device's still hooks (back to the stream before the still is seen, the push header, the ISP switch
// with the frame-memory flush) and stills pushed by the pipeline controller.
#include "../support/waitfor.h"
#include "fakedevice.h"
#include "pipeline/framegrab.h"
#include "pixel/pixelformat.h"

namespace zecam::test {
namespace {

// A device whose still hooks record the mode switches and grab a still of the resolution asked for, each
// sample holding 0x40 plus the number of the grab; results scripts the answers of the first grabs (other
// than 1: no still).
class StillDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    std::atomic<int> grabs{0};
    std::deque<int> results;
    HRESULT StillGrabMode(uint32_t resolution, bool enter) override {
        record((enter ? "enter(" : "leave(") + std::to_string(resolution) + ")");
        return 0;
    }
    int GrabStill(StillFrame& frame, const RunFlag*, uint32_t resolution) override {
        record("grab(" + std::to_string(resolution) + ")");
        if (!results.empty()) {
            const int rc = results.front();
            results.pop_front();
            if (rc != 1) return rc;
        }
        int w = 0, h = 0;
        ResolutionSize(resolution, w, h);
        FrontBuffer& fb = *frame.front;
        std::memset(fb.data, 0x40 + grabs++, size_t(w) * h);
        fb.info = FrameInfo{};
        fb.info.width = static_cast<uint32_t>(w);
        fb.info.height = static_cast<uint32_t>(h);
        return 1;
    }
};

struct Stills : ::testing::Test {
    Model model = MakeModel(0);
    StillDevice* dev = nullptr;
    std::mutex lock;
    std::condition_variable cond;
    std::vector<uint32_t> events;
    bool leftBeforeStill = false; // at the first still event, the camera had left still mode
    struct Pushed {
        BitmapInfoHeader header;
        std::vector<uint8_t> data;
    };
    std::vector<Pushed> pushed;

    static void OnEvent(unsigned e, void* ctx) {
        auto* self = static_cast<Stills*>(ctx);
        if (e == EvtStillImage && self->stillEvents() == 0)
            self->leftBeforeStill = self->dev->transport().called("leave(0)");
        std::lock_guard<std::mutex> g(self->lock);
        self->events.push_back(e);
        self->cond.notify_all();
    }
    static void OnData(const void* data, const BitmapInfoHeader* header, int still, void* ctx) {
        auto* self = static_cast<Stills*>(ctx);
        if (!still || !header) return;
        std::lock_guard<std::mutex> g(self->lock);
        const auto* p = static_cast<const uint8_t*>(data);
        self->pushed.push_back({*header, std::vector<uint8_t>(p, p + (header->biSizeImage ? 4 : 0))});
        self->cond.notify_all();
    }
    size_t stillEvents() {
        std::lock_guard<std::mutex> g(lock);
        return size_t(std::count(events.begin(), events.end(), uint32_t(EvtStillImage)));
    }
    bool waitFor(std::function<bool()> done) {
        std::unique_lock<std::mutex> g(lock);
        return cond.wait_for(g, std::chrono::seconds(30) * testsupport::WaitScale(), done);
    }
    bool waitEvents(uint32_t e, size_t n) {
        return waitFor([&] { return size_t(std::count(events.begin(), events.end(), e)) >= n; });
    }

    // A colour 8 x 4 camera with a second, 4 x 2 still resolution; raw output of 8-bit samples.
    void open(bool raw = true) {
        model.preview = 2;
        model.still = 2;
        model.res[0].width = 8;
        model.res[0].height = 4;
        model.res[1].width = 4;
        model.res[1].height = 2;
        dev = new StillDevice(&model, new Implcfg(&model, nullptr));
        dev->FirstOpen();
        static_cast<BaseImpl*>(dev)->m_cfg->raw = raw ? 1 : 0;
        // The camera's ISP stays on in raw output too: stills of the stream's resolution are stream stills.
        static_cast<BaseImpl*>(dev)->m_cfg->IspEnable = 1;
        dev->pixelFormat = kPixRaw8;
        dev->setUseCallbackThread(false);
    }
    void TearDown() override {
        if (dev) dev->close();
    }
    // Queues one grabbed frame of the stream whose samples all hold value.
    void grab(uint8_t value, uint32_t seq) { QueueGrabbedFrame(dev, value, seq); }
    // Pulls every ready still: (tag, flag, first sample, width).
    struct Still {
        uint64_t tag;
        uint32_t flag, width, height;
        uint8_t sample;
    };
    std::vector<Still> pullStills() {
        std::vector<Still> out;
        OrbcamImagePtr img{};
        while (dev->pull_ImagePtr(0, &img, 1) == ZECAM_S_OK) {
            const auto* samples = static_cast<const uint8_t*>(img.raw);
            out.push_back({img.tag, img.info->flag, img.info->width, img.info->height,
                           samples ? samples[0] : uint8_t(0)});
            dev->push_ImagePtr(img.id);
        }
        return out;
    }
};

TEST_F(Stills, SnapChecksItsArgumentsAndQueuesTheRequest) {
    open(false);
    // Before start: only the count is looked at first.
    EXPECT_EQ(dev->snap(0xFFFFFFFF, 0, 0, 0xFF, 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(dev->snap(0xFFFFFFFF, 1, 0, 0xFF, 0), ZECAM_E_UNEXPECTED);
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_FALSE(dev->hasPipelineThread()) << "the queue is only looked at here";
    dev->m_stillIndex = 1;
    struct Case {
        const char* what;
        uint32_t res, count;
        int raw;
        uint32_t rgb;
        uint8_t cfgRaw, cfgRaw2, pixelFormat;
        HRESULT result;
        uint8_t res2, mode; // the queued request
    };
    const Case cases[] = {
        {"count 0", 0, 0, 0, 0, 0, 0, kPixRaw8, ZECAM_E_INVALIDARG, 0, 0},
        {"preview, automatic output", 0xFFFFFFFF, 3, 0, 0xFF, 0, 0, kPixRaw8, 0, 0, kRgb24},
        {"still index", 0xEEEEEEEE, 1, 0, 0xFF, 0, 0, kPixRaw8, 0, 1, kRgb24},
        {"still resolution", 1, 1, 0, 2, 0, 0, kPixRaw8, 0, 1, kRgb32},
        {"beyond the still resolutions", 2, 1, 0, 0xFF, 0, 0, kPixRaw8, ZECAM_E_INVALIDARG, 0, 0},
        {"grey on a colour camera", 0, 1, 0, kGray8, 0, 0, kPixRaw8, ZECAM_E_INVALIDARG, 0, 0},
        {"16-bit output of 8-bit samples", 0, 1, 0, kRgb48, 0, 0, kPixRaw8, ZECAM_E_INVALIDARG, 0, 0},
        {"16-bit output of 12-bit samples", 0, 1, 0, kRgb48, 0, 0, kPixRaw12, 0, 0, kRgb48},
        {"raw request", 0, 1, 1, kRgb24, 0, 0, kPixRaw8, 0, 0, kStillRaw},
        {"raw setting, automatic", 0, 1, 0, 0xFF, 1, 0, kPixRaw8, 0, 0, kStillRaw},
        {"raw setting, processed form", 0, 1, 0, 0xFF, 1, 1, kPixRaw8, 0, 0, kStillRawProcessed},
        {"raw setting, rgb24 asked", 0, 1, 0, kRgb24, 1, 0, kPixRaw8, ZECAM_E_INVALIDARG, 0, 0},
    };
    Implcfg& cfg = *static_cast<BaseImpl*>(dev)->m_cfg;
    for (const Case& c : cases) {
        cfg.raw = c.cfgRaw;
        cfg.raw2 = c.cfgRaw2;
        dev->pixelFormat = c.pixelFormat;
        const size_t before = dev->pendingStills().size();
        EXPECT_EQ(dev->snap(c.res, c.count, c.raw, c.rgb, 0x1234), c.result) << c.what;
        const auto queued = dev->pendingStills();
        if (c.result < 0) {
            EXPECT_EQ(queued.size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(queued.size(), before + 1) << c.what;
        EXPECT_EQ(queued.back().count, c.count) << c.what;
        EXPECT_EQ(queued.back().resolution, c.res2) << c.what;
        EXPECT_EQ(queued.back().mode, c.mode) << c.what;
        EXPECT_EQ(queued.back().tag, 0x1234u) << c.what;
    }
    cfg.raw = cfg.raw2 = 0;
    dev->pixelFormat = kPixRaw8;
    dev->stillFormat = kRgb32;
    dev->stillFormatSet = true;
    ASSERT_EQ(dev->snap(0, 1, 0, 0xFF, 0), 0);
    EXPECT_EQ(dev->pendingStills().back().mode, kRgb32) << "the still output format comes first";

    dev->transport().m_triggerMode = 1;
    EXPECT_EQ(dev->snap(0, 1, 0, 0xFF, 0), ZECAM_E_UNEXPECTED) << "trigger mode";
    dev->transport().m_triggerMode = 0;
    model.still = 0;
    EXPECT_EQ(dev->snap(1, 1, 0, 0xFF, 0), ZECAM_E_NOTIMPL) << "no still resolutions";
    dev->stop(false);
    EXPECT_TRUE(dev->pendingStills().empty()) << "stop empties the queue";
}

TEST_F(Stills, StreamStillsAreTheNextFramesFlaggedAndTagged) {
    open();
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    ASSERT_EQ(dev->snap(0xFFFFFFFF, 3, 0, 0xFF, 0xABCD), 0);
    for (uint32_t i = 1; i <= 4; ++i) grab(uint8_t(i), i);
    ASSERT_TRUE(waitEvents(EvtStillImage, 3));
    const auto stills = pullStills();
    ASSERT_TRUE(waitEvents(EvtImage, 1)) << "the fourth frame is video again";
    ASSERT_EQ(stills.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stills[i].tag, 0xABCDu);
        EXPECT_TRUE(stills[i].flag & 0x8000) << i;
        EXPECT_EQ(stills[i].sample, i + 1);
        EXPECT_EQ(stills[i].width, 8u);
    }
    FrameInfo info{};
    uint8_t out[32];
    ASSERT_EQ(dev->pull_image(0, out, 0, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.seq, 4u);
    EXPECT_FALSE(info.flag & 0x8000);
    EXPECT_TRUE(dev->pendingStills().empty());
}

// The device the step hook of the test below acts on, once.
std::atomic<FakeDevice*> g_snapAtStep{nullptr};

TEST_F(Stills, AStreamStillIsAFrameThatCameAfterTheSnapWhereverThePipelineSawIt) {
    // The snap and the frame queued just after the pipeline thread looked at the snap queue, before it
    // took a frame: the frame is still the still (the thread looks again once it holds the frame).
    open();
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    g_snapAtStep = dev;
    g_pipelineStepHook = +[](BaseImpl*) {
        FakeDevice* d = g_snapAtStep.exchange(nullptr);
        if (!d) return;
        EXPECT_EQ(d->snap(0xFFFFFFFF, 1, 0, 0xFF, 0x51), 0);
        QueueGrabbedFrame(d, 0x30, 1);
    };
    dev->frontQueue().usedSignal().post(); // the thread runs one loop, and the hook acts in it
    const bool seen = waitFor([&] {
        return std::count(events.begin(), events.end(), uint32_t(EvtStillImage)) +
                   std::count(events.begin(), events.end(), uint32_t(EvtImage)) >=
               1;
    });
    g_pipelineStepHook = nullptr;
    ASSERT_TRUE(seen);
    ASSERT_EQ(g_snapAtStep.load(), nullptr) << "the hook acted";
    const auto stills = pullStills();
    ASSERT_EQ(stills.size(), 1u) << "the frame came as video";
    EXPECT_EQ(stills[0].sample, 0x30);
    EXPECT_EQ(stills[0].tag, 0x51u);
}

TEST_F(Stills, AStreamStillMetByAPauseIsPutBackWithWhatRemains) {
    open();
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    ASSERT_EQ(dev->snap(0xFFFFFFFF, 5, 0, 0xFF, 7), 0);
    grab(1, 1);
    grab(2, 2);
    ASSERT_TRUE(waitEvents(EvtStillImage, 2));
    ASSERT_EQ(dev->pause(true), 0);
    // The thread puts the request back before it waits; it stays there while the device is paused.
    bool requeued = false;
    for (int i = 0; i < 5000 && !requeued; ++i) {
        const auto q = dev->pendingStills();
        requeued = q.size() == 1 && q[0].count == 3 && q[0].tag == 7;
        if (!requeued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(requeued);
    ASSERT_EQ(dev->pause(false), 0);
    for (uint32_t i = 3; i <= 6; ++i) grab(uint8_t(i), i);
    ASSERT_TRUE(waitEvents(EvtStillImage, 5));
    ASSERT_TRUE(waitEvents(EvtImage, 1));
    const auto stills = pullStills();
    ASSERT_EQ(stills.size(), 5u);
    EXPECT_EQ(stills[4].sample, 5);
}

TEST_F(Stills, StillGrabOfOneReturnsToTheStreamBeforeTheStillIsSeen) {
    open();
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    ASSERT_EQ(dev->snap(1, 1, 0, 0xFF, 9), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitEvents(EvtStillImage, 1));
    EXPECT_TRUE(leftBeforeStill);
    const auto stills = pullStills();
    ASSERT_EQ(stills.size(), 1u);
    EXPECT_EQ(stills[0].width, 4u) << "the still resolution's size";
    EXPECT_EQ(stills[0].height, 2u);
    EXPECT_EQ(stills[0].tag, 9u);
    EXPECT_EQ(stills[0].sample, 0x40);
    EXPECT_TRUE(dev->transport().called("enter(1)"));
    EXPECT_FALSE(dev->transport().called("bFlush")) << "another resolution flushes nothing";
}

TEST_F(Stills, RawStillOnASwitchableIspIsAGrabThatFlushesTheFrameMemory) {
    model = MakeModel(kModelIsp | kModelFrameMemory);
    open(false); // processed stream: the camera's ISP is on
    dev->transport().isp.count = 2;
    dev->transport().isp.offset[1] = 4;
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    ASSERT_EQ(dev->snap(0xFFFFFFFF, 2, 1, 0xFF, 0), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitEvents(EvtStillImage, 2));
    ASSERT_TRUE(waitFor([&] { return dev->transport().called("bFlush"); }));
    const auto& calls = dev->transport().calls;
    std::vector<std::string> seen;
    {
        std::lock_guard<std::mutex> g(dev->transport().lock);
        for (const auto& c : calls)
            if (c == "enter(0)" || c == "grab(0)" || c == "leave(0)" || c == "bFlush") seen.push_back(c);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"enter(0)", "grab(0)", "grab(0)", "leave(0)", "bFlush"}));
    EXPECT_EQ(dev->backQueue().stillCount(), 2u) << "both stills wait to be pulled";
    const auto stills = pullStills();
    ASSERT_EQ(stills.size(), 2u);
    EXPECT_EQ(stills[1].sample, 0x41);
}

// A grab without a still gives its buffer back and the round counts; a failing one ends the acquisition
// with the failure as the device's status and the error event.
TEST_F(Stills, StillGrabsWithoutAStillOrFailing) {
    open();
    dev->results = {0};
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    ASSERT_EQ(dev->snap(1, 2, 0, 0xFF, 0), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitFor([&] { return dev->transport().called("leave(0)"); }));
    EXPECT_EQ(stillEvents(), 1u);
    EXPECT_EQ(dev->backQueue().stillCount(), 1u) << "the empty round's buffer serves the next";
    EXPECT_EQ(pullStills().size(), 1u);

    dev->results = {-5};
    ASSERT_EQ(dev->snap(1, 1, 0, 0xFF, 0), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitEvents(EvtError, 1));
    EXPECT_EQ(dev->m_status.load(), -5);
    EXPECT_EQ(stillEvents(), 1u);
    dev->stop(false);
}

// A still grab that gets no frame within the stall margin (the camera stopped sending, or sends only
// frames it discards) gives up the request and its later stills: no still, the camera back to the
// stream, and the caller told as of a stream without frames, once for the stall. The next request is
// served again.
TEST_F(Stills, AStillGrabWithoutFramesIsGivenUpAndToldOnce) {
    open();
    dev->results = {kFetchStalled, kFetchStalled};
    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
    auto calls = [&](const std::string& line) {
        std::lock_guard<std::mutex> g(dev->transport().lock);
        const auto& c = dev->transport().calls;
        return size_t(std::count(c.begin(), c.end(), line));
    };
    for (size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dev->snap(1, 3, 0, 0xFF, 0), 0);
        dev->frontQueue().usedSignal().post();
        ASSERT_TRUE(testsupport::WaitFor([&] { return calls("leave(0)") == round; }));
        ASSERT_TRUE(waitEvents(EvtNoFrameTimeout, 1));
        EXPECT_EQ(calls("grab(1)"), round) << "the request's later stills were grabbed";
    }
    ASSERT_EQ(dev->snap(1, 1, 0, 0xFF, 0), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitEvents(EvtStillImage, 1));
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(std::count(events.begin(), events.end(), uint32_t(EvtNoFrameTimeout)), 1)
        << "one stall told twice";
}

TEST_F(Stills, PushedStillGrabHasTheStillsHeaderAndReusesItsBuffer) {
    open(false);
    ASSERT_GE(dev->start(OnData, nullptr, nullptr, this, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(dev->snap(1, 2, 0, kRgb24, 0), 0);
    ASSERT_EQ(dev->snap(1, 1, 0, kRgb24, 0), 0);
    dev->frontQueue().usedSignal().post();
    ASSERT_TRUE(waitFor([&] { return pushed.size() >= 3; }));
    for (const Pushed& p : pushed) {
        EXPECT_EQ(p.header.biWidth, 4);
        EXPECT_EQ(p.header.biHeight, 2);
        EXPECT_EQ(p.header.biBitCount, 24);
        EXPECT_EQ(p.header.biSizeImage, 12u * 2);
    }
    EXPECT_EQ(dev->backQueue().stillCount(), 1u) << "one still buffer serves every still";
}

TEST_F(Stills, StillsPushedByTheControllerAreDelivered) {
    open(false);
    struct Mode {
        bool push;
    };
    for (const Mode m : {Mode{true}, Mode{false}}) {
        if (m.push)
            ASSERT_GE(dev->start(OnData, nullptr, nullptr, this, nullptr, nullptr, nullptr), 0);
        else
            ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, OnEvent, nullptr, this), 0);
        BackBuffer* b = dev->sinkBackBuffer();
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->raw, nullptr);
        b->outputMode = kRgb24;
        b->raw->pixelFormat = kPixRaw8;
        b->raw->data = b->raw->buffer;
        b->raw->info = FrameInfo{};
        b->raw->info.width = 6;
        b->raw->info.height = 2;
        std::memset(b->raw->data, 0x30, 12);
        dev->sinkStill(b);
        if (m.push) {
            ASSERT_TRUE(waitFor([&] { return pushed.size() == 1; }));
            // The header says what the data is: the output mode's bits and image size.
            EXPECT_EQ(pushed[0].header.biWidth, 6);
            EXPECT_EQ(pushed[0].header.biHeight, 2);
            EXPECT_EQ(pushed[0].header.biBitCount, 24);
            EXPECT_EQ(pushed[0].header.biSizeImage, 20u * 2);
        } else {
            ASSERT_TRUE(waitEvents(EvtStillImage, 1));
            uint8_t out[64] = {};
            FrameInfo info{};
            ASSERT_EQ(dev->pull_stillimage(0, out, 24, 0, &info), ZECAM_S_OK);
            EXPECT_EQ(info.width, 6u);
            EXPECT_EQ(info.height, 2u);
        }
        dev->stop(false);
    }
}

} // namespace
} // namespace zecam::test
