// The Sony-sensor models through the public interface against their simulated firmware (umockdev-wrapper):
// each enumerates under its name, opens, streams raw frames of every resolution with the simulator's
// pixels and frame counter, and reads its temperature where it has one. The raw output switch and the
// temperature read are not reachable through the public interface yet: they use the device object (the
// handle) in process.
#include "device/baseimpl.h"
#include "models/table/model.h"
#include "settings/implcfg.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

struct Size {
    unsigned width, height;
};

struct SonyCase {
    const char* code;
    const char* name;
    uint16_t pid;
    Size sizes[3];    // the resolutions; {0, 0} after the last
    bool temperature; // reads the camera's temperature; the others answer "not implemented"
};

const SonyCase kCases[] = {
    {"RVA02", "VX-3.1-M", 0x113A, {{2048, 1536}, {1920, 1080}}, false},
    {"RVA03", "VX-6.3", 0x111A, {{3072, 2048}, {1536, 1024}}, false},
    {"RVA04", "VX-6.3", 0x1217, {{3072, 2048}, {1536, 1024}}, false},
    {"RVA04V2", "VX-6.3", 0x134B, {{3072, 2048}, {1536, 1024}}, false},
    {"RVA05", "VX-8.3", 0x116C, {{3840, 2160}, {1920, 1080}}, false},
    {"RVA06", "VX-8.3", 0x11FA, {{3840, 2160}, {1920, 1080}}, true},
    {"RVA07", "VX-8.3", 0x1388, {{3840, 2160}, {1920, 1080}}, true},
    {"RVA08", "VX-12", 0x1134, {{4000, 3000}, {2048, 1080}}, false},
    {"RVA09", "VX-20", 0x1122, {{5440, 3648}, {2736, 1824}, {1824, 1216}}, false},
    {"RVA10", "VX-20", 0x1556, {{5440, 3648}, {2736, 1824}, {1824, 1216}}, false},
    {"RVE01V2", "VX-16", 0x15FD, {{4632, 3488}, {2320, 1740}, {1536, 1160}}, false},
    {"RVE02V2", "VX-18", 0x15FF, {{4912, 3684}, {2456, 1842}, {1228, 922}}, false},
};

// Frames checked against the simulator's: its pattern made once while the camera's format holds and drawn
// into one buffer (a 20-megapixel pattern made, and a frame allocated and cleared, for each checked frame
// cost more than the frame itself).
struct FrameCheck {
    std::unique_ptr<sim::FrameRenderer> renderer;
    std::vector<uint8_t> expected;

    ::testing::AssertionResult operator()(const sim::CameraFirmware& camera,
                                          const std::vector<uint8_t>& frame, uint32_t counter) {
        const sim::SimFrameFormat format = camera.frameFormat();
        if (!renderer || renderer->format() != format)
            renderer = std::make_unique<sim::FrameRenderer>(format);
        if (renderer->frameBytes() != frame.size())
            return ::testing::AssertionFailure()
                   << "a frame of " << frame.size() << " bytes, the camera's have " << renderer->frameBytes();
        expected.resize(frame.size());
        renderer->render(counter, expected.data());
        if (std::memcmp(frame.data(), expected.data(), frame.size()) != 0)
            return ::testing::AssertionFailure() << "not the simulator's frame " << counter;
        return ::testing::AssertionSuccess();
    }
};

class SonyModels : public ::testing::TestWithParam<SonyCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        camera = static_cast<sim::SonyFirmware*>(bus->addCamera(GetParam().code));
        ASSERT_NE(camera, nullptr);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::SonyFirmware* camera = nullptr;
    HZecam h = nullptr;
};

TEST_P(SonyModels, EnumeratesOpensAndStreamsEveryResolution) {
    const SonyCase& k = GetParam();
    OrbcamDeviceV2 list[16];
    const unsigned n = Zecam_EnumV2(nullptr);
    ASSERT_EQ(n, 1u);
    Zecam_EnumV2(list);
    EXPECT_STREQ(list[0].displayname, k.name);
    ASSERT_NE(list[0].model, nullptr);
    EXPECT_TRUE(ModelOf(list[0].model)->holdsPid(k.pid));
    h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
    unsigned count = 0;
    while (count < 3 && k.sizes[count].width) ++count;
    ASSERT_EQ(Zecam_get_ResolutionNumber(h), int(count));
    static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h))->m_cfg->raw = 1;

    FrameCheck check;
    for (unsigned index = 0; index < count; ++index) {
        SCOPED_TRACE(testing::Message() << k.code << " resolution " << index);
        const Size want = k.sizes[index];
        int w = 0, ht = 0;
        EXPECT_EQ(Zecam_get_Resolution(h, index, &w, &ht), ZECAM_S_OK);
        EXPECT_EQ(unsigned(w), want.width);
        EXPECT_EQ(unsigned(ht), want.height);
        ASSERT_GE(Zecam_put_eSize(h, index), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        std::vector<uint8_t> frame(size_t(want.width) * want.height);
        uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                      ZECAM_S_OK)
                << i;
            EXPECT_EQ(info.width, want.width);
            EXPECT_EQ(info.height, want.height);
            ASSERT_TRUE(info.flag & 1) << "no sequence number";
            if (i) {
                EXPECT_GT(info.seq, last);
            }
            last = info.seq;
            uint32_t counter = 0;
            std::memcpy(&counter, frame.data(), 4);
            EXPECT_EQ(counter, info.seq);
            EXPECT_TRUE(check(*camera, frame, info.seq));
        }
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }

    // The temperature export is not built yet: the reading goes through the device object's transport.
    camera->setTemperatureWord(0xFFE0); // -0.125 degree
    int16_t t = 99;
    Cam* cam = static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h))->m_cam;
    if (k.temperature) {
        EXPECT_EQ(cam->bGetTemperature(&t), ZECAM_S_OK);
        EXPECT_EQ(t, -1);
    } else {
        EXPECT_EQ(cam->bGetTemperature(&t), ZECAM_E_NOTIMPL);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SonyModels, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SonyCase>& p) {
                             return std::string(p.param.code);
                         });

// RVE01's trailer carries no counters, so its frames come without a sequence number: their order shows in
// the simulator's counter in the first pixels, and each frame is the pattern of that counter.
TEST(SonyModelsWithoutCounters, Rve01EnumeratesOpensAndStreamsEveryResolutionInOrder) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    sim::SimBus bus;
    auto* camera = static_cast<sim::SonyFirmware*>(bus.addCamera("RVE01"));
    ASSERT_NE(camera, nullptr);
    OrbcamDeviceV2 list[16];
    ASSERT_EQ(Zecam_EnumV2(list), 1u);
    EXPECT_STREQ(list[0].displayname, "VX-16");
    EXPECT_TRUE(ModelOf(list[0].model)->holdsPid(0x113C));
    HZecam h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zecam_get_ResolutionNumber(h), 3);
    static_cast<BaseImpl*>(reinterpret_cast<ICam*>(h))->m_cfg->raw = 1;
    const Size sizes[] = {{4632, 3488}, {2320, 1740}, {1536, 1160}};
    FrameCheck check;
    for (unsigned index = 0; index < 3; ++index) {
        SCOPED_TRACE(testing::Message() << "resolution " << index);
        const Size want = sizes[index];
        ASSERT_GE(Zecam_put_eSize(h, index), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        std::vector<uint8_t> frame(size_t(want.width) * want.height);
        uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                      ZECAM_S_OK)
                << i;
            EXPECT_EQ(info.width, want.width);
            EXPECT_EQ(info.height, want.height);
            EXPECT_FALSE(info.flag & 1);
            uint32_t counter = 0;
            std::memcpy(&counter, frame.data(), 4);
            if (i) {
                EXPECT_GT(counter, last);
            }
            last = counter;
            EXPECT_TRUE(check(*camera, frame, counter));
        }
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
