// The camera contract, stills: snaps in pull and push mode, raw snaps, still grabs and stills of another
// resolution than the stream's.
#include "tests/sdk/contract/contract_fixture.h"

namespace zecam {
namespace contract {
namespace {

using namespace std::chrono_literals;

// Stills: every snap, also several in a row, is announced and pulled at the size of its resolution (each
// still resolution of the model, or the preview when it has none), in order; a resolution the model does
// not have is refused.
TEST_P(Contract, SnapsArePulledAtTheStillSize) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    const unsigned resolutions = model->still ? model->still : 1;
    EXPECT_EQ(Zecam_Snap(h, resolutions), model->still ? ZECAM_E_INVALIDARG : ZECAM_E_NOTIMPL);
    // One buffer for the largest still (and the stream's frame), left uncleared: each pull overwrites it.
    size_t largest = pixels();
    for (unsigned r = 0; r < resolutions; ++r)
        largest = std::max(largest, size_t(model->res[r].width) * model->res[r].height);
    const std::unique_ptr<uint8_t[]> rgb(new uint8_t[largest * 3]);
    unsigned snapped = 0;
    for (unsigned r = 0; r < resolutions; ++r) {
        ASSERT_EQ(Zecam_Snap(h, r), ZECAM_S_OK);
        ASSERT_EQ(Zecam_SnapN(h, r, 2), ZECAM_S_OK);
        snapped += 3;
        const unsigned w = model->res[r].width, hgt = model->res[r].height;
        uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(waitStill(rgb.get(), 24, &info), ZECAM_S_OK) << r << ", " << i;
            EXPECT_EQ(info.width, w);
            EXPECT_EQ(info.height, hgt);
            if (i && numbered()) {
                EXPECT_GT(info.seq, last);
            }
            last = info.seq;
        }
    }
    EXPECT_TRUE(events.waitCount(EvtStillImage, snapped, std::chrono::milliseconds(WaitMs())))
        << events.count(EvtStillImage) << " of " << snapped;
    OrbcamFrameInfoV2 none{};
    EXPECT_EQ(Zecam_PullStillImageV2(h, rgb.get(), 24, &none), ZECAM_E_PENDING) << "one still per snap";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_EQ(Zecam_Snap(h, 0), ZECAM_E_UNEXPECTED) << "not streaming";
}

// A raw snap of the stream's resolution is the simulator's frame itself, marked as taken from the stream.
TEST_P(Contract, RawSnapIsTheCamerasFrame) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapR(h, streamedSize(), 2), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    for (int i = 0; i < 2; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitStill(frame.data(), 8, &info), ZECAM_S_OK) << i;
        EXPECT_TRUE(info.flag & 0x8000);
        expectSimFrame(frame.data(), info);
    }
}

// A snap whose camera-side ISP state differs from the stream's (here: the stream without the ISP) is a
// still grab: the grab thread is held while the still is read and processed on its own, and the stream
// goes on afterwards.
TEST_P(Contract, StillGrabAndTheStreamAfterIt) {
    static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h))->m_cfg->IspEnable = -1;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapN(h, streamedSize(), 2), ZECAM_S_OK);
    for (int i = 0; i < 2; ++i) {
        OrbcamFrameInfoV4 still{};
        ASSERT_EQ(waitStill(rgb.data(), 24, &still), ZECAM_S_OK) << i;
        EXPECT_EQ(still.width, GetParam().width);
        EXPECT_EQ(still.height, GetParam().height);
        // A network camera has no still grab: its stills are frames of the stream.
        EXPECT_EQ((still.flag & 0x8000) != 0, network()) << "taken from the stream";
    }
    uint32_t last = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(waitFrame(rgb.data(), 24, 0, &info), ZECAM_S_OK) << i;
        if (i && numbered()) {
            EXPECT_GT(info.seq, last);
        }
        last = info.seq;
    }
}

TEST_P(Contract, PushModeDeliversSnappedStills) {
    PushLog log;
    log.width = GetParam().width;
    log.height = GetParam().height;
    ASSERT_EQ(Zecam_StartPushModeV4(h, PushLog::OnFrame, &log, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_TRUE(log.waitFrames(2, std::chrono::milliseconds(WaitMs())));
    ASSERT_EQ(Zecam_SnapN(h, streamedSize(), 2), ZECAM_S_OK);
    ASSERT_TRUE(log.waitStills(2, std::chrono::milliseconds(WaitMs())));
    size_t video;
    {
        std::lock_guard<std::mutex> g(log.lock);
        video = log.frames.size();
    }
    ASSERT_TRUE(log.waitFrames(video + 2, std::chrono::milliseconds(WaitMs()))) << "video goes on";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    std::lock_guard<std::mutex> g(log.lock);
    ASSERT_EQ(log.stills.size(), 2u);
    for (const OrbcamFrameInfoV4& s : log.stills) {
        EXPECT_EQ(s.width, GetParam().width);
        EXPECT_EQ(s.height, GetParam().height);
        EXPECT_TRUE(s.flag & 0x8000);
    }
    if (numbered()) {
        EXPECT_GT(log.stills[1].seq, log.stills[0].seq);
    }
    EXPECT_FALSE(log.badGeometry);
}

// A still of another resolution switches the sensor for the grab's length; the caller meanwhile keeps
// seeing the stream's resolution: in the size it reads and in a snap "at the stream's size" asked while
// the grab runs.
class StillOfAnotherSize : public Contract {};

TEST_P(StillOfAnotherSize, TheStreamsResolutionHoldsWhileTheSensorIsSwitched) {
    ASSERT_GE(model->preview, 2u);
    ASSERT_GE(model->still, 1u);
    const OrbcamResolution& still = model->res[0];
    const OrbcamResolution& stream = model->res[1];
    ASSERT_NE(still.width, stream.width);
    ASSERT_EQ(Zecam_put_eSize(h, 1), ZECAM_S_OK);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_EQ(Zecam_SnapN(h, 0, 4), ZECAM_S_OK);
    // The first still is out; the grab of the other three is under way.
    ASSERT_TRUE(events.waitCount(EvtStillImage, 1, std::chrono::milliseconds(WaitMs())));
    int width = 0, height = 0;
    unsigned index = 9;
    EXPECT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
    EXPECT_EQ(unsigned(width), stream.width);
    EXPECT_EQ(unsigned(height), stream.height);
    EXPECT_EQ(Zecam_get_eSize(h, &index), ZECAM_S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(Zecam_Snap(h, 0xFFFFFFFF), ZECAM_S_OK); // the stream's resolution
    std::vector<uint8_t> rgb(size_t(still.width) * still.height * 3);
    for (int i = 0; i < 5; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitStill(rgb.data(), 24, &info), ZECAM_S_OK) << i;
        const OrbcamResolution& want = i < 4 ? still : stream;
        EXPECT_EQ(info.width, want.width) << i;
        EXPECT_EQ(info.height, want.height) << i;
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, StillOfAnotherSize, ::testing::Values(kCmosModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

} // namespace
} // namespace contract
} // namespace zecam
