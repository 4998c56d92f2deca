// The camera contract, software binning: frames pulled at bins 2, 3 and 4 come at the binned size
// (each side divided by the factor and rounded down to even), fill no more of the caller's buffer than
// that size, and hold the camera's samples combined block by block: raw frames exactly as the binning
// sums or averages them, processed frames as bright as the unbinned frame when they are averaged.
#include "pipeline/softbin.h"
#include "tests/sdk/contract/contract_fixture.h"

namespace zecam {
namespace contract {
namespace {

using namespace std::chrono_literals;

using DigitalBinning = Contract;

constexpr unsigned kBinSum = 0x00;      // saturating sum
constexpr unsigned kBinPlainSum = 0x40; // the low 8 bits of the sum (raw output only)
constexpr unsigned kBinAverage = 0x80;  // truncated mean

unsigned BinnedSide(unsigned side, unsigned n) {
    return (side / n) & ~1u;
}

// An 8-bit frame of w x h samples binned by n with the method: each output sample combines the n x n
// samples of its block (mono) or of its colour phase in the 2n x 2n tile (Bayer, the pattern kept).
std::vector<uint8_t> BinRaw8(const uint8_t* in, unsigned w, unsigned h, unsigned n, unsigned method,
                             bool bayer) {
    const unsigned bw = BinnedSide(w, n), bh = BinnedSide(h, n);
    std::vector<uint8_t> out(size_t(bw) * bh);
    for (unsigned y = 0; y < bh; ++y)
        for (unsigned x = 0; x < bw; ++x) {
            unsigned sum = 0;
            for (unsigned a = 0; a < n; ++a)
                for (unsigned b = 0; b < n; ++b) {
                    const unsigned row = bayer ? 2 * n * (y / 2) + y % 2 + 2 * a : n * y + a;
                    const unsigned col = bayer ? 2 * n * (x / 2) + x % 2 + 2 * b : n * x + b;
                    sum += in[size_t(row) * w + col];
                }
            out[size_t(y) * bw + x] = uint8_t(method == kBinSum        ? std::min(sum, 255u)
                                              : method == kBinPlainSum ? sum & 0xFF
                                                                       : sum / (n * n));
        }
    return out;
}

double Mean(const uint8_t* p, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return n ? sum / double(n) : 0.0;
}

// Drops the frames queued before a change and returns the next one. A binning change stops and restarts
// the stream itself, so the next frame is binned as set.
HRESULT NextFrame(HZecam h, void* buffer, int bits, OrbcamFrameInfoV4* info) {
    while (Zecam_PullImageV4(h, buffer, 0, bits, -1, info) == ZECAM_S_OK) {
    }
    return Zecam_WaitImageV4(h, WaitMs(), buffer, 0, bits, -1, info);
}

// Raw frames: the simulator's frame of the same sequence number, binned in the test, is what the
// camera delivers, byte for byte, for each factor and method.
TEST_P(DigitalBinning, RawFramesAreTheCamerasSamplesCombined) {
    ASSERT_TRUE(numbered()) << "the binned samples are compared with the frame of their sequence number";
    const unsigned W = GetParam().width, H = GetParam().height;
    const bool bayer = !(model->flag & ZECAM_MODEL_MONO);
    setRaw(true);
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    std::vector<uint8_t> frame(pixels()), expected(pixels());
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(NextFrame(h, frame.data(), 8, &info), ZECAM_S_OK);
    expectSimFrame(frame.data(), info);

    struct Case {
        unsigned factor, method;
    } const cases[] = {{2, kBinSum},     {2, kBinAverage}, {3, kBinSum},
                       {3, kBinAverage}, {4, kBinAverage}, {4, kBinPlainSum}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bin " << c.factor << " method 0x" << std::hex << c.method);
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_DigitalBinning, int(c.factor | c.method)), ZECAM_S_OK);
        const unsigned bw = BinnedSide(W, c.factor), bh = BinnedSide(H, c.factor);
        int fw = 0, fh = 0;
        EXPECT_EQ(Zecam_get_FinalSize(h, &fw, &fh), ZECAM_S_OK);
        EXPECT_EQ(fw, int(bw));
        EXPECT_EQ(fh, int(bh));
        // Marked beyond the binned frame: a delivery of the unbinned size shows there.
        std::fill(frame.begin(), frame.end(), 0xA5);
        ASSERT_EQ(NextFrame(h, frame.data(), 8, &info), ZECAM_S_OK);
        ASSERT_EQ(info.width, bw);
        ASSERT_EQ(info.height, bh);
        EXPECT_TRUE(std::all_of(frame.begin() + ptrdiff_t(bw) * bh, frame.end(), [](uint8_t v) {
            return v == 0xA5;
        })) << "written past the binned frame";
        ASSERT_TRUE(renderer || (renderer = std::make_unique<sim::FrameRenderer>(camera->frameFormat())));
        ASSERT_EQ(renderer->frameBytes(), pixels());
        renderer->render(info.seq, expected.data());
        const std::vector<uint8_t> binned = BinRaw8(expected.data(), W, H, c.factor, c.method, bayer);
        size_t differ = 0;
        for (size_t i = 0; i < binned.size(); ++i) differ += frame[i] != binned[i];
        EXPECT_EQ(differ, 0u) << "of " << binned.size() << " samples of frame " << info.seq;
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

// Processed frames: at each factor the frame comes at the binned size into a buffer no larger than that
// size needs (the bytes after it untouched), and averaged it is as bright as the unbinned frame, while
// summed it is brighter.
TEST_P(DigitalBinning, ProcessedFramesComeAtTheBinnedSize) {
    const unsigned W = GetParam().width, H = GetParam().height;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, EventLog::OnEvent, &events), ZECAM_S_OK);
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    std::vector<uint8_t> rgb(pixels() * 3);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(NextFrame(h, rgb.data(), 24, &info), ZECAM_S_OK);
    ASSERT_EQ(info.width, W);
    ASSERT_EQ(info.height, H);
    const double full = Mean(rgb.data(), rgb.size());
    ASSERT_GT(full, 20.0);
    ASSERT_LT(full, 200.0);

    struct Case {
        unsigned factor, method;
    } const cases[] = {{2, kBinAverage}, {3, kBinAverage}, {4, kBinAverage}, {2, kBinSum}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bin " << c.factor << " method 0x" << std::hex << c.method);
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_DigitalBinning, int(c.factor | c.method)), ZECAM_S_OK);
        const unsigned bw = BinnedSide(W, c.factor), bh = BinnedSide(H, c.factor);
        const size_t bytes = size_t(bw) * bh * 3;
        std::fill(rgb.begin(), rgb.end(), 0xA5);
        ASSERT_EQ(NextFrame(h, rgb.data(), 24, &info), ZECAM_S_OK);
        ASSERT_EQ(info.width, bw);
        ASSERT_EQ(info.height, bh);
        ASSERT_TRUE(std::all_of(rgb.begin() + ptrdiff_t(bytes), rgb.end(), [](uint8_t v) {
            return v == 0xA5;
        })) << "written past the binned frame";
        const double binned = Mean(rgb.data(), bytes);
        if (c.method == kBinAverage)
            EXPECT_NEAR(binned, full, 0.06 * full) << "the unbinned frame's mean " << full;
        else
            EXPECT_GT(binned, 1.3 * full) << "the unbinned frame's mean " << full;
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, DigitalBinning, ::testing::Values(kModels[0]),
                         [](const ::testing::TestParamInfo<ModelCase>& p) {
                             return std::string(p.param.code);
                         });

} // namespace
} // namespace contract
} // namespace zecam
