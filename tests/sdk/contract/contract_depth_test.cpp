// The simulated cameras' frames as a caller reads them: at every bit depth the library programs, frames
// of the right size whose samples fit the depth the library declares and use it; and the moving scene
// keeps its colours in every column of the raw mosaic.
#include "tests/sdk/contract/contract_fixture.h"
#include "tests/sim/usb/scenecells.h"

namespace zecam {
namespace contract {
namespace {

// The largest of n samples of bytes bytes each (little-endian), and the share of them above limit.
struct SampleSpan {
    unsigned most = 0;
    double above = 0;
};
SampleSpan Samples(const uint8_t* data, size_t n, unsigned bytes, unsigned limit) {
    SampleSpan s;
    size_t above = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned v = bytes == 2 ? unsigned(data[2 * i] | data[2 * i + 1] << 8) : data[i];
        s.most = std::max(s.most, v);
        above += v > limit;
    }
    s.above = n ? double(above) / double(n) : 0;
    return s;
}

// Every depth the library programs (8 bits, and the model's deepest where it has more): raw frames of
// the resolution's size in one or two bytes per sample, their largest sample within the declared depth
// and above the next smaller depth's largest (the scene's ramp reaches the top); with the deep samples
// the RGB48 picture stays within the declared depth too.
TEST_P(Contract, FramesOfEveryBitDepthFitTheDepthDeclared) {
    const int deepest = Zecam_get_MaxBitDepth(h);
    ASSERT_GE(deepest, 8);
    const HRESULT deepSwitch = Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, 0);
    ASSERT_TRUE(deepSwitch >= 0 || (deepest == 8 && deepSwitch == ZECAM_E_NOTIMPL)) << std::hex << deepSwitch;
    std::vector<uint8_t> frame(pixels() * 6);
    for (const bool deep : {false, true}) {
        if (deep && deepest == 8) break;
        const unsigned depth = deep ? unsigned(deepest) : 8;
        const unsigned bytes = depth > 8 ? 2 : 1;
        SCOPED_TRACE(testing::Message() << GetParam().code << " at " << depth << " bits");
        if (deepest > 8) {
            ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep ? 1 : 0), 0);
        }
        setRaw(true);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        // The largest sample of the next smaller depth: the deep samples use the depth above it.
        const unsigned lower = (1u << (depth - 2)) - 1;
        SampleSpan raw;
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(waitFrame(frame.data(), 0, 0, &info), ZECAM_S_OK) << "frame " << i;
            ASSERT_EQ(info.width, GetParam().width);
            ASSERT_EQ(info.height, GetParam().height);
            if (!network()) {
                ASSERT_EQ(camera->frameFormat().bytesPerSample, bytes) << "the camera's samples";
            }
            // Past the counter in the first four bytes.
            const SampleSpan one = Samples(frame.data() + 4, pixels() - 4 / bytes, bytes, lower);
            raw.most = std::max(raw.most, one.most);
            raw.above = one.above;
        }
        std::printf("[ depth    ] %s at %u bits: raw samples up to %u, %.1f %% above %u\n", GetParam().code,
                    depth, raw.most, 100 * raw.above, lower);
        EXPECT_LE(raw.most, (1u << depth) - 1);
        EXPECT_GT(raw.most, lower) << "the depth is not used";
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        if (!deep) continue;
        setRaw(false);
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_RGB, 1), ZECAM_S_OK); // RGB48
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(waitFrame(frame.data(), 48, 0, &info), ZECAM_S_OK);
        const SampleSpan rgb = Samples(frame.data(), pixels() * 3, 2, lower);
        std::printf("[ depth    ] %s at %u bits: RGB48 samples up to %u, %.1f %% above %u\n", GetParam().code,
                    depth, rgb.most, 100 * rgb.above, lower);
        EXPECT_LE(rgb.most, (1u << depth) - 1);
        EXPECT_GT(rgb.most, lower) << "the depth is not used";
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        EXPECT_EQ(Zecam_put_Option(h, ZECAM_OPTION_RGB, 0), ZECAM_S_OK);
    }
    // Back to the defaults, which the settings this camera keeps store.
    setRaw(false);
    if (deepest > 8) {
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, 0), 0);
    }
}

// The scene moves along its rows and keeps its colours: in raw frames through
// the library, each row is the first frame's row turned by the frame's drift,
// and on a colour sensor at the right edge, where the scene's left edge comes
// back, every Bayer cell carries the sites of the scene's colour there.
TEST_P(Contract, MovingSceneKeepsItsColoursInEveryColumn) {
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    std::vector<uint8_t> frame(pixels());
    OrbcamFrameInfoV4 info{};
    // The camera streams the format the library programmed by the first frame.
    ASSERT_EQ(waitFrame(frame.data(), 0, 0, &info), ZECAM_S_OK);
    sim::SimFrameFormat format;
    std::vector<uint8_t> frame0;
    if (network()) {
        format.width = GetParam().width;
        format.height = GetParam().height;
        format.scene = sim::SimScene::Colour;
        format.bayer = 1; // as the fixture's network camera is described
        frame0 = net->expectedFrame(0);
        for (size_t i = 0; i < 4 && i < frame0.size(); ++i)
            frame0[i] = sim::FrameStream::PatternByte(format, i);
    } else {
        format = camera->frameFormat();
        sim::FrameRenderer pattern(format);
        frame0 = sim::test::PatternFrame(pattern);
    }
    ASSERT_EQ(format.width, GetParam().width);
    ASSERT_EQ(format.height, GetParam().height);
    ASSERT_EQ(frame0.size(), pixels());
    std::set<uint32_t> drifts;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(waitFrame(frame.data(), 0, 0, &info), ZECAM_S_OK);
        uint32_t counter = 0;
        std::memcpy(&counter, frame.data(), 4);
        drifts.insert(sim::FrameStream::DriftSamples(counter));
        EXPECT_EQ(sim::test::MovedSceneDifference(format, frame0.data(), frame.data(), counter), "");
    }
    EXPECT_GT(drifts.size(), 1u) << "the scene does not move";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

} // namespace
} // namespace contract
} // namespace zecam
