// A network camera's frames at every sample depth its description offers, through the public interface:
// the library declares the depth, and the camera's raw frames fit it and use it, at 8 bits and in the
// deep format. One manager per process: the cameras, one per depth, are made once for the suite.
#include "netfixture.h"

#include "models/table/modelflags.h"

#include <zecam.h>

#include <cstdio>
#include <string>

namespace zecam {
namespace {

struct DepthCase {
    const char* name;
    uint64_t format; // the description's deep format flag; 0: RAW8 only
    int depth;
};

constexpr uint64_t kDescriptionRaw12 = kModelFmtRaw12; // in the description's default flags
const DepthCase kCases[] = {
    {"RAW8", 0, 8},
    {"RAW10", kModelFmtRaw10, 10},
    {"RAW12", kModelFmtRaw12, 12},
    {"RAW14", kModelFmtRaw14, 14},
    {"RAW16", kModelFmtRaw16, 16},
};
constexpr size_t kCount = sizeof kCases / sizeof kCases[0];

std::string SerialOf(size_t i) {
    return "DEPTH" + std::to_string(i);
}

class NetworkDepth : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        for (size_t i = 0; i < kCount; ++i) {
            sim::SimNetCameraConfig c;
            c.sn = SerialOf(i);
            c.address = 0x7F000002 + uint32_t(i);
            c.mac[5] = uint8_t(0x40 + i);
            if (i) c.discoveryPort = s_cameras[0]->discoveryPort();
            // A model of its own: the library keeps a model's constants by its name.
            c.description.model = std::string("GSIM") + kCases[i].name;
            c.description.bayer = 1;
            c.description.flags = (c.description.flags & ~kDescriptionRaw12) | kCases[i].format;
            s_cameras[i] = new sim::SimNetCamera(c);
            sim::SimNetCamera::StreamConfig stream;
            stream.scene = true;
            stream.format.scene = sim::SimScene::Colour;
            stream.format.bayer = 1;
            stream.intervalMs = 20;
            s_cameras[i]->setStream(stream);
        }
        SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(s_cameras[0]->discoveryPort()));
        ASSERT_TRUE(test::PatientCommandChannel());
        ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    }
    static void TearDownTestSuite() {
        for (sim::SimNetCamera*& c : s_cameras) {
            delete c;
            c = nullptr;
        }
    }
    static sim::SimNetCamera* s_cameras[kCount];
};
sim::SimNetCamera* NetworkDepth::s_cameras[kCount] = {};

// The largest of n little-endian samples of bytes bytes each.
unsigned MaxSample(const std::vector<uint8_t>& data, size_t n, unsigned bytes) {
    unsigned most = 0;
    for (size_t i = 0; i < n; ++i)
        most = std::max<unsigned>(most, bytes == 2 ? unsigned(data[2 * i] | data[2 * i + 1] << 8) : data[i]);
    return most;
}

TEST_P(NetworkDepth, RawFramesFitAndUseTheDepthDeclared) {
    const DepthCase& k = kCases[GetParam()];
    const std::string id = "~" + SerialOf(GetParam()) + "~1";
    HZecam h = test::OpenWhenFound(id.c_str());
    ASSERT_NE(h, nullptr) << id;
    EXPECT_EQ(Zecam_get_MaxBitDepth(h), k.depth);
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    int width = 0, height = 0;
    ASSERT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> frame(pixels * 2);
    for (const bool deep : {false, true}) {
        if (deep && k.depth == 8) break;
        const unsigned depth = deep ? unsigned(k.depth) : 8, bytes = deep ? 2 : 1;
        SCOPED_TRACE(testing::Message() << k.name << " camera at " << depth << " bits");
        if (k.depth > 8) {
            ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep ? 1 : 0), 0);
        }
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        unsigned most = 0;
        for (int i = 0; i < 2; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 0, 0, &info),
                      ZECAM_S_OK)
                << "frame " << i;
            ASSERT_EQ(int(info.width), width);
            ASSERT_EQ(int(info.height), height);
            most = std::max(most, MaxSample(frame, pixels, bytes));
        }
        std::printf("[ depth    ] %s camera at %u bits: raw samples up to %u\n", k.name, depth, most);
        EXPECT_LE(most, (1u << depth) - 1);
        EXPECT_GT(most, (1u << (depth - 2)) - 1) << "the depth is not used";
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    Zecam_Close(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, NetworkDepth, ::testing::Range<size_t>(0, kCount),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                             return std::string(kCases[p.param].name);
                         });

} // namespace
} // namespace zecam
