// The camera contract, streaming: frames in pull and push mode arrive in order with the right geometry and
// the simulator's pattern and frame counter intact, are lent without copying, survive a stop, and a camera
// stops, closes, reopens, is busy for a second open and survives bad transfers and being unplugged.
#include "tests/sdk/contract/contract_fixture.h"

namespace zecam {
namespace contract {
namespace {

using namespace std::chrono_literals;

TEST_P(Contract, PullRawFramesArriveInOrderWithPatternAndCounter) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    uint32_t last = 0;
    for (int i = 0; i < 6; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK) << i;
        if (i) {
            EXPECT_GT(rawNumber(info, frame.data()), last);
        }
        last = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    // One "frame ready" per delivered frame; the event of the last may come a moment after its frame.
    EXPECT_TRUE(testsupport::WaitFor([&] { return events.count(4) >= 6u; })) << events.count(4);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

TEST_P(Contract, PullRgb24HasPlausibleColour) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(info.width, GetParam().width);
    EXPECT_EQ(info.height, GetParam().height);
    // The pattern ramps along rows and columns: the picture is neither flat nor clipped, and its
    // channels differ (a colour image, not three copies of one plane).
    double sum = 0, sq = 0;
    size_t coloured = 0;
    for (size_t p = 0; p < pixels(); ++p) {
        const uint8_t* px = &rgb[3 * p];
        const double y = (px[0] + px[1] + px[2]) / 3.0;
        sum += y;
        sq += y * y;
        coloured += px[0] != px[1] || px[1] != px[2];
    }
    const double mean = sum / pixels(), sd = std::sqrt(sq / pixels() - mean * mean);
    EXPECT_GT(mean, 10.0);
    EXPECT_LT(mean, 245.0);
    EXPECT_GT(sd, 10.0);
    EXPECT_GT(coloured, pixels() / 10);
}

TEST_P(Contract, PullVariantsAndRowPitches) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned w = GetParam().width, ht = GetParam().height;
    const int pad = 24;
    std::vector<uint8_t> buf((w * 4 + pad) * ht, 0xA5);
    int gw = 0, gh = 0;

    // Packed (-1), 4-byte-aligned (0) and explicit pitches for 24, 32 and 8 bits.
    struct Case {
        int bits;
        int pitch; // 0 aligned, -1 packed, else bytes
        size_t rowBytes;
    } cases[] = {
        {24, -1, w * 3u}, {24, 0, (w * 3u + 3) & ~3u}, {24, int(w * 3 + pad), w * 3u}, {32, 0, w * 4u},
        {8, -1, w},       {8, int(w + pad), w},
    };
    for (const Case& k : cases) {
        std::fill(buf.begin(), buf.end(), 0xA5);
        ASSERT_EQ(
            pollPull([&] { return Zecam_PullImageWithRowPitch(h, buf.data(), k.bits, k.pitch, &gw, &gh); }),
            ZECAM_S_OK)
            << k.bits << "/" << k.pitch;
        EXPECT_EQ(unsigned(gw), w);
        EXPECT_EQ(unsigned(gh), ht);
        const size_t pitch = k.pitch > 0 ? size_t(k.pitch) : k.rowBytes;
        if (pitch > k.rowBytes) { // the padding between rows is left alone
            EXPECT_EQ(buf[k.rowBytes], 0xA5) << k.bits << "/" << k.pitch;
            EXPECT_EQ(buf[pitch - 1], 0xA5) << k.bits << "/" << k.pitch;
        }
        EXPECT_EQ(buf[pitch * (ht - 1) + k.rowBytes], 0xA5) << "wrote past the last row";
    }
    // A pitch shorter than a row is refused.
    EXPECT_EQ(
        pollPull([&] { return Zecam_PullImageWithRowPitch(h, buf.data(), 24, int(w * 3 - 1), &gw, &gh); }),
        ZECAM_E_INVALIDARG);

    // The other forms of the same pull.
    EXPECT_EQ(pollPull([&] { return Zecam_PullImage(h, buf.data(), 24, &gw, &gh); }), ZECAM_S_OK);
    OrbcamFrameInfoV2 v2{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV2(h, buf.data(), 24, &v2); }), ZECAM_S_OK);
    EXPECT_EQ(v2.width, w);
    OrbcamFrameInfoV3 v3{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV3(h, buf.data(), 0, 24, 0, &v3); }), ZECAM_S_OK);
    EXPECT_EQ(v3.height, ht);
    OrbcamFrameInfoV4 v4{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV4(h, buf.data(), 0, 24, 0, &v4); }), ZECAM_S_OK);
    if (numbered()) {
        EXPECT_GT(v4.seq, v2.seq);
    }
    // No buffer: the next frame's information without taking it.
    OrbcamFrameInfoV2 peek{};
    EXPECT_EQ(pollPull([&] { return Zecam_PullImageV2(h, nullptr, 24, &peek); }), ZECAM_S_OK);
    EXPECT_EQ(peek.width, w);
}

TEST_P(Contract, RawRowPitchKeepsEveryRow) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned w = GetParam().width, ht = GetParam().height;
    const size_t pitch = w + 40;
    std::vector<uint8_t> buf(pitch * ht, 0x5A);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(buf.data(), 8, int(pitch), &info), ZECAM_S_OK);
    std::vector<uint8_t> packed(pixels());
    for (unsigned y = 0; y < ht; ++y) {
        std::memcpy(&packed[size_t(y) * w], &buf[y * pitch], w);
        ASSERT_EQ(buf[y * pitch + w], 0x5A) << y;
    }
    expectSimFrame(packed.data(), info);
}

TEST_P(Contract, LendAndGiveBackWithoutCopying) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::set<const void*> seen;
    bool reused = false;
    uint32_t last = 0;
    for (int i = 0; i < 12 && !reused; ++i) {
        OrbcamImagePtr img{};
        ASSERT_EQ(Zecam_WaitImagePtr(h, WaitMs(), 0, &img), ZECAM_S_OK) << i;
        ASSERT_NE(img.info, nullptr);
        ASSERT_NE(img.raw, nullptr);
        if (i) {
            EXPECT_GT(rawNumber(*img.info, img.raw), last);
        }
        last = rawNumber(*img.info, img.raw);
        expectSimFrame(static_cast<const uint8_t*>(img.raw), *img.info);
        // A frame given back returns to the pool: a later lend hands out the same memory again.
        reused = !seen.insert(img.raw).second;
        EXPECT_EQ(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK);
        EXPECT_NE(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK); // given back once only
    }
    EXPECT_TRUE(reused) << "every lend came from new memory";
    EXPECT_NE(Zecam_PushImagePtr(h, 0), ZECAM_S_OK);
}

TEST_P(Contract, LentFrameSurvivesStop) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    OrbcamImagePtr img{};
    ASSERT_EQ(Zecam_WaitImagePtr(h, WaitMs(), 0, &img), ZECAM_S_OK);
    ASSERT_NE(img.raw, nullptr);
    const OrbcamFrameInfoV4 info = *img.info;
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    expectSimFrame(static_cast<const uint8_t*>(img.raw), info); // still readable and unchanged
    EXPECT_EQ(Zecam_PushImagePtr(h, img.id), ZECAM_S_OK);
}

TEST_P(Contract, PushModeDeliversFramesInOrder) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV4(h, PushLog::OnFrame, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(5, std::chrono::milliseconds(WaitMs())));
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    std::lock_guard<std::mutex> g(log.lock);
    EXPECT_FALSE(log.badGeometry);
    EXPECT_EQ(log.nullFrames, 0u);
    for (size_t i = 1; numbered() && i < log.frames.size(); ++i) {
        EXPECT_GT(log.frames[i].seq, log.frames[i - 1].seq);
    }
    const size_t delivered = log.frames.size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.frames.size(), delivered) << "frames after stop";
}

TEST_P(Contract, StopStartCloseAndReopen) {
    setRaw(true);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_NE(Zecam_PullImageV4(h, frame.data(), 0, 8, 0, &info), ZECAM_S_OK); // nothing after stop
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    expectSimFrame(frame.data(), info);
    ASSERT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Close(h); }));
    h = nullptr;

    open();
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    expectSimFrame(frame.data(), info);
}

// A camera that one handle streams from is busy for a second open: the second handle reports busy
// at once from every operation that needs the camera, and the first keeps streaming meanwhile.
TEST_P(Contract, SecondOpenOfAStreamingCameraIsBusy) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);

    HZecam second = nullptr;
    ASSERT_TRUE(FinishesWithin(60s, [&] { second = Zecam_Open(id.c_str()); }));
    ASSERT_NE(second, nullptr) << "the open keeps its failure in the handle";
    HRESULT started = ZECAM_S_OK, named = ZECAM_S_OK, queried = ZECAM_S_OK;
    char name[64] = {};
    EXPECT_TRUE(FinishesWithin(60s, [&] {
        started = Zecam_StartPullModeWithCallback(second, nullptr, nullptr);
        named = Zecam_get_Name(id.c_str(), name);
        queried = Zecam_query_Name(second, name);
    }));
    EXPECT_EQ(started, ZECAM_E_BUSY);
    // A network camera's name is the one it announced; reading it needs no session.
    EXPECT_EQ(named, network() ? ZECAM_S_OK : ZECAM_E_BUSY);
    EXPECT_EQ(queried, ZECAM_E_BUSY);
    EXPECT_TRUE(FinishesWithin(60s, [second] { Zecam_Close(second); }));

    // The first handle never noticed: its frames keep coming, in order and intact.
    uint32_t last = rawNumber(info, frame.data());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK) << i;
        EXPECT_GT(rawNumber(info, frame.data()), last);
        last = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Transfers that end badly: a bus error or an out-of-order block costs the frame and nothing more (no
// event, the stream goes on intact); a transfer reporting the device gone ends the acquisition with the
// device-gone event. Over the network: packets lost and sent out of order are asked for again and
// the frame arrives whole; a camera that stops sending ends the acquisition so.
TEST_P(Contract, BadTransfersDropTheFrameOrEndTheAcquisition) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
    uint32_t last;
    if (network()) {
        last = net->framesSent() + 6;
        net->dropStreamPackets(net->framesSent() + 2, 3, 40);
        net->setStreamReorder(true);
    } else {
        camera->injectStreamFault({sim::StreamFaultKind::Status, 1, 1, 0, -EPROTO});
        camera->injectStreamFault({sim::StreamFaultKind::Late, 3, 1, 0});
        last = camera->framesStarted() + 6;
    }
    uint32_t seq = rawNumber(info, frame.data());
    while (seq < last) {
        ASSERT_EQ(waitFrame(frame.data(), 8, 0, &info), ZECAM_S_OK);
        EXPECT_GT(rawNumber(info, frame.data()), seq);
        seq = rawNumber(info, frame.data());
        expectSimFrame(frame.data(), info);
    }
    EXPECT_EQ(events.count(0x80), 0u);
    EXPECT_EQ(events.count(0x81), 0u);

    if (network())
        net->unplug();
    else
        camera->injectStreamFault({sim::StreamFaultKind::Status, 1, 1, 0, -ESHUTDOWN});
    // Pulled on (the camera sends only while there is room for its frames) until the acquisition ends.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (waitFrame(frame.data(), 8, 0, &info) == ZECAM_S_OK &&
           std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_TRUE(events.waitFor(0x81, 30s * testsupport::WaitScale())) << "no device-gone event";
    EXPECT_EQ(events.count(0x80), 0u);
    EXPECT_NE(Zecam_PullImageV4(h, frame.data(), 0, 8, 0, &info), ZECAM_S_OK) << "the acquisition ended";
    EXPECT_TRUE(FinishesWithin(60s, [h = h] { Zecam_Stop(h); }));
}

TEST_P(Contract, UnplugInPullModeReportsDeviceGone) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    unplug();
    // A host that did not keep up may have filled every buffer before the unplug: the stream then holds
    // until the caller takes a frame, and only the next read meets the camera's absence. The caller
    // goes on taking the frames left, as an application does.
    const auto gone = std::chrono::steady_clock::now() + 30s * testsupport::WaitScale();
    while (!events.waitFor(0x81, 20ms) && std::chrono::steady_clock::now() < gone)
        Zecam_PullImageV4(h, rgb.data(), 0, 24, 0, &info);
    EXPECT_TRUE(events.waitFor(0x81, 0ms)) << "no device-gone event";
    // Pulls answer at once instead of waiting for frames that cannot come: the acquisition has ended,
    // so each, waiting or not, finds the device not streaming.
    std::vector<HRESULT> pulls;
    EXPECT_TRUE(FinishesWithin(60s, [&] {
        for (uint32_t wait : {0u, 0u, 1000u, 1000u, 0u})
            pulls.push_back(Zecam_WaitImageV4(h, wait, rgb.data(), 0, 24, 0, &info));
    }));
    EXPECT_EQ(pulls, std::vector<HRESULT>(5, ZECAM_E_UNEXPECTED));
    HRESULT stopped = ZECAM_E_FAIL;
    EXPECT_TRUE(FinishesWithin(60s, [&stopped, h = h] { stopped = Zecam_Stop(h); }));
    EXPECT_EQ(stopped, ZECAM_S_OK);
}

TEST_P(Contract, UnplugInPushModeEndsWithANullFrame) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV3(h, PushLog::OnFrameV2, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(1, std::chrono::milliseconds(WaitMs())));
    unplug();
    EXPECT_TRUE(log.waitNull(30s)) << "no end-of-stream data callback";
    EXPECT_TRUE(events.waitFor(0x81, 30s * testsupport::WaitScale())) << "no device-gone event";
    HRESULT stopped = ZECAM_E_FAIL;
    EXPECT_TRUE(FinishesWithin(60s, [&stopped, h = h] { stopped = Zecam_Stop(h); }));
    EXPECT_EQ(stopped, ZECAM_S_OK);
}

} // namespace
} // namespace contract
} // namespace zecam
