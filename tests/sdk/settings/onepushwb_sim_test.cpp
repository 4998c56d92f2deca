// The one-push white balance through the public interface on a simulated colour camera, in each white
// balance mode: the balance it finds is kept in the settings file at close and restored by the next open,
// as gains (or temperature and tint) and as the colour of the frames. On every camera with an on-board
// processor, which measures the balance itself, a one-push finds the colour under its window.
#include "sim/usb/camerafirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/onepushend.h"
#include "tests/sdk/support/scenecolour.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace zecam {
namespace {

// The white balance as a mode reads it: red, green and blue gains, or temperature and tint.
using Balance = std::vector<int>;

// A colour as the frames show it: the mean red, green and blue of a patch.
using Colour = testsupport::SceneColour;

// The one-push result reported through the callback.
struct Answer {
    std::mutex lock;
    std::condition_variable changed;
    bool came = false;
    Balance values;
    void take(Balance v) {
        std::lock_guard<std::mutex> g(lock);
        values = std::move(v);
        came = true;
        changed.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, limit, [this] { return came; });
    }
};

struct Mode {
    const char* name;
    const char* option; // the id's white balance option
    std::function<HRESULT(HZecam, Answer*)> onePush;
    std::function<HRESULT(HZecam, Balance&)> read;
};

const Mode kModes[] = {
    {"red, green and blue gains", ";wb=rgb",
     [](HZecam h, Answer* a) {
         return Zecam_AwbInit(
             h,
             [](const int gain[3], void* ctx) {
                 static_cast<Answer*>(ctx)->take({gain[0], gain[1], gain[2]});
             },
             a);
     },
     [](HZecam h, Balance& b) {
         int gain[3] = {};
         const HRESULT hr = Zecam_get_WhiteBalanceGain(h, gain);
         b = {gain[0], gain[1], gain[2]};
         return hr;
     }},
    {"temperature and tint", ";wb=temptint",
     [](HZecam h, Answer* a) {
         return Zecam_AwbOnePush(
             h,
             [](int temp, int tint, void* ctx) {
                 static_cast<Answer*>(ctx)->take({temp, tint});
             },
             a);
     },
     [](HZecam h, Balance& b) {
         int temp = 0, tint = 0;
         const HRESULT hr = Zecam_get_TempTint(h, &temp, &tint);
         b = {temp, tint};
         return hr;
     }},
};

// Bounds only a wait whose frame or result never comes, scaled by the host's slowness when it starts.
std::chrono::milliseconds WaitLimit() {
    return std::chrono::milliseconds(30000 * testsupport::WaitScale());
}

class OnePushWhiteBalance : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_camera = m_bus.addCamera(GetParam());
        ASSERT_NE(m_camera, nullptr);
        // The scene holds still: a patch stays where it is drawn in every frame.
        m_camera->setStillScene(true);
        char dir[] = "/tmp/zecam-onepushwb-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { rmdir(m_dir.c_str()); }

    HZecam open(const std::string& options) {
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1) return nullptr;
        return Zecam_Open((std::string(list[0].id) + options).c_str());
    }

    // Starts the stream at a fixed exposure, so that only the white balance changes the colours.
    void start(HZecam h) {
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
        int w = 0, hgt = 0;
        ASSERT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
        m_width = unsigned(w);
        m_height = unsigned(hgt);
        m_rgb.assign(size_t(m_width) * m_height * 3, 0);
    }

    // The next frame, pulled as RGB24.
    bool frame(HZecam h) {
        OrbcamFrameInfoV4 info{};
        return Zecam_WaitImageV4(h, unsigned(WaitLimit().count()), m_rgb.data(), 0, 24, 0, &info) ==
                   ZECAM_S_OK &&
               info.width == m_width && info.height == m_height;
    }

    // The colour of the last frame around the centre of a patch of the scene.
    Colour colourOf(unsigned patch) const {
        return testsupport::PatchColour(m_rgb, m_width, m_height, patch);
    }

    // The colours of the patches in the frames from now on: past those queued and processed before.
    std::vector<Colour> coloursFromNow(HZecam h) {
        OrbcamFrameInfoV4 info{};
        while (Zecam_PullImageV4(h, m_rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        std::vector<Colour> colours;
        for (int i = 0; i < 3; ++i)
            if (!frame(h)) return colours;
        for (unsigned p = 0; p < sim::kScenePatches; ++p) colours.push_back(colourOf(p));
        return colours;
    }

    sim::SimBus m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    std::string m_dir;
    unsigned m_width = 0, m_height = 0;
    std::vector<uint8_t> m_rgb;
};

void ExpectSameColours(const std::vector<Colour>& got, const std::vector<Colour>& want) {
    ASSERT_EQ(got.size(), want.size()) << "no frame";
    for (size_t p = 0; p < want.size(); ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[p][c], want[p][c], 4.0)
                << "patch " << p << ": " << got[p] << " where " << want[p];
}

// The balance is measured on the red patch, so that it is far from neutral and its red and blue differ
// (a balance kept with its red and blue, or its temperature and tint, swapped shows). After the close
// and the next open the balance reads as it was found, and the frames show the same colours.
TEST_P(OnePushWhiteBalance, IsKeptAndRestoredAfterReopen) {
    constexpr unsigned kRed = 0;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string file = m_dir + "/camera.ini";
        const std::string options = std::string(mode.option) + ";ini=" + file;
        std::remove(file.c_str());
        HZecam h = open(options);
        ASSERT_NE(h, nullptr) << "the simulated camera did not open";
        ASSERT_NO_FATAL_FAILURE(start(h));
        const std::vector<Colour> before = coloursFromNow(h);
        ASSERT_EQ(before.size(), sim::kScenePatches) << "no frame";
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(kRed, m_width, m_height, x, y);
        // Over the red patch's left edge, half on the grey detail beside it: far from neutral, yet a
        // balance the temperature and tint can express (the pure red of the patch is past their range,
        // and a one-push refuses it).
        const int edge = int(x) - int(m_width / 12);
        const ::RECT window{edge - 40, int(y) - 40, edge + 40, int(y) + 40};
        ASSERT_EQ(Zecam_put_AWBAuxRect(h, &window), ZECAM_S_OK);
        Answer answer;
        ASSERT_EQ(mode.onePush(h, &answer), ZECAM_S_OK);
        // Frames are processed as the caller pulls them: pull until the answer came.
        for (int i = 0; i < 50 && !answer.wait(std::chrono::milliseconds(0)); ++i) ASSERT_TRUE(frame(h));
        ASSERT_TRUE(answer.wait(WaitLimit())) << "no white-balance result";
        Balance found;
        ASSERT_EQ(mode.read(h, found), ZECAM_S_OK);
        EXPECT_EQ(found, answer.values) << "the balance read is not the one reported";
        const std::vector<Colour> balanced = coloursFromNow(h);
        ASSERT_EQ(balanced.size(), sim::kScenePatches) << "no frame";
        // The balance changed the picture: on the red patch, red and blue changed in different ways (by
        // far more than the colours a reopen must keep, within 4).
        const Colour& was = before[kRed];
        const Colour& is = balanced[kRed];
        EXPECT_GT(std::abs((is[0] - is[2]) - (was[0] - was[2])), 25.0)
            << "before " << was << ", balanced " << is << ": the balance is too near neutral to tell";
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        Zecam_Close(h);

        h = open(options);
        ASSERT_NE(h, nullptr) << "the simulated camera did not open again";
        Balance restored;
        EXPECT_EQ(mode.read(h, restored), ZECAM_S_OK);
        EXPECT_EQ(restored, found) << "after reopen";
        ASSERT_NO_FATAL_FAILURE(start(h));
        ExpectSameColours(coloursFromNow(h), balanced);
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
        Zecam_Close(h);
        std::remove(file.c_str());
    }
}

// Two colour cameras whose frames the library balances from its own measurement in the window.
INSTANTIATE_TEST_SUITE_P(Models, OnePushWhiteBalance, ::testing::Values("RVB01", "RVC02"));

using OnePushEnd = testsupport::OnePushEnd;

using OnePushOnProcessor = OnePushWhiteBalance;

// A camera with an on-board processor measures the white balance itself and sends its sums with each
// frame: a one-push over the grey patch and one over the red patch find temperatures far apart, or,
// where no measurement came, are answered with a failure and leave the balance as it was.
TEST_P(OnePushOnProcessor, FindsTheColourUnderItsWindow) {
    constexpr unsigned kRed = 0, kGrey = 4;
    HZecam h = open(";wb=temptint");
    ASSERT_NE(h, nullptr) << "the simulated camera did not open";
    // The smallest resolution that shows the whole scene keeps the frames cheap: one that is a window of
    // a larger image (a crop of the sensor) shows only a part of it, the patches elsewhere.
    const HRESULT resolutions = Zecam_get_ResolutionNumber(h);
    ASSERT_GT(resolutions, 0);
    OnePushEnd end;
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    for (int r = int(resolutions) - 1; r >= 0; --r) {
        ASSERT_EQ(Zecam_put_eSize(h, unsigned(r)), ZECAM_S_OK);
        ASSERT_EQ(DllStartPullModeWithCallbackExt(
                      h,
                      [](unsigned code, const void* data, unsigned length, void* ctx) {
                          static_cast<OnePushEnd*>(ctx)->event(code, data, length);
                      },
                      &end),
                  ZECAM_S_OK);
        const sim::SimFrameFormat f = m_camera->frameFormat();
        if (r == 0 || f.sensorWidth == 0 || (f.sensorWidth <= f.width && f.sensorHeight <= f.height)) break;
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    int w = 0, hgt = 0;
    ASSERT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
    m_width = unsigned(w);
    m_height = unsigned(hgt);
    m_rgb.assign(size_t(m_width) * m_height * 3, 0);

    struct Found {
        bool failed = false;
        HRESULT failure = ZECAM_S_OK;
        int temp = 0, tint = 0;
    } found[2];
    const unsigned patches[2] = {kGrey, kRed};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "over grey" : "over red");
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(patches[i], m_width, m_height, x, y);
        const ::RECT window{int(x) - 16, int(y) - 16, int(x) + 16, int(y) + 16};
        const uint32_t started = m_camera->framesStarted();
        ASSERT_EQ(Zecam_put_AWBAuxRect(h, &window), ZECAM_S_OK);
        // The frames the camera began before it took the whole window carry sums over another one: the
        // one measured comes after the library's queues hold none of them.
        for (int n = 0; n < 100 && m_camera->framesStarted() < started + 10; ++n) ASSERT_TRUE(frame(h));
        std::vector<Colour> colours = coloursFromNow(h);
        ASSERT_EQ(colours.size(), sim::kScenePatches) << "no frame";
        const Colour& c = colours[patches[i]];
        if (patches[i] == kRed) {
            ASSERT_GT(c[0], c[2] + 40) << "the red patch is not where the window is: " << c;
        }
        int tempBefore = 0, tintBefore = 0;
        ASSERT_EQ(Zecam_get_TempTint(h, &tempBefore, &tintBefore), ZECAM_S_OK);
        end.reset();
        ASSERT_EQ(
            Zecam_AwbOnePush(
                h, [](int t, int ti, void* ctx) { static_cast<OnePushEnd*>(ctx)->result(t, ti); }, &end),
            ZECAM_S_OK);
        for (int n = 0; n < 50 && !end.ended(); ++n) ASSERT_TRUE(frame(h));
        ASSERT_TRUE(testsupport::WaitFor([&] { return end.ended(); }, WaitLimit()))
            << "the one-push was answered neither with a balance nor with a failure";
        found[i].failed = end.failure != ZECAM_S_OK;
        found[i].failure = end.failure;
        found[i].temp = end.temp;
        found[i].tint = end.tint;
        int temp = 0, tint = 0;
        ASSERT_EQ(Zecam_get_TempTint(h, &temp, &tint), ZECAM_S_OK);
        if (found[i].failed) {
            EXPECT_TRUE(ZECAM_FAILED(found[i].failure));
            EXPECT_EQ(temp, tempBefore) << "a failure applied a balance";
            EXPECT_EQ(tint, tintBefore) << "a failure applied a balance";
        } else {
            EXPECT_EQ(temp, found[i].temp) << "the balance in force is not the one reported";
            EXPECT_EQ(tint, found[i].tint);
        }
    }
    std::printf("[ one-push ] %s: grey %s %d/%d, red %s %d/%d\n", GetParam(),
                found[0].failed ? "failed" : "found", found[0].temp, found[0].tint,
                found[1].failed ? "failed" : "found", found[1].temp, found[1].tint);
    if (!found[0].failed && !found[1].failed) {
        EXPECT_GT(std::abs(found[0].temp - found[1].temp), 1500)
            << "grey " << found[0].temp << "/" << found[0].tint << ", red " << found[1].temp << "/"
            << found[1].tint << ": the same balance whatever lies under the window";
    }
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    Zecam_Close(h);
}

// Every model with an on-board processor.
INSTANTIATE_TEST_SUITE_P(Models, OnePushOnProcessor,
                         ::testing::Values("RVA01", "RVA02", "RVA03", "RVA04", "RVA04V2", "RVA05", "RVA06",
                                           "RVA07", "RVA08", "RVA09", "RVA10", "RVE01", "RVE01V2", "RVE02",
                                           "RVE02V2"));

} // namespace
} // namespace zecam
