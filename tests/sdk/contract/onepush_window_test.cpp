// A one-push white balance on a camera whose on-board processor sends the sums of its window with each
// frame, through the public interface: it measures the window in force when it was asked, also right
// after the window moved (the frames the camera began before it took the window carry the sums of the
// one before), and a window whose samples are clipped, or a camera that sends no sums, is answered with
// the failure, never applied.
#include "sim/usb/camerafirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/onepushend.h"
#include "tests/sdk/support/scenecolour.h"
#include "tests/sdk/support/waitfor.h"
#include "tests/sdk/support/wholescene.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Its own namespace: the contract's files compile in one batch in a batched build.
namespace zecam {
namespace onepushwindow {
namespace {

constexpr unsigned kRed = 0, kGrey = 4;

std::chrono::milliseconds WaitLimit() {
    return std::chrono::milliseconds(30000 * testsupport::WaitScale());
}

// A colour as the frames show it: the mean red, green and blue of a patch.
using Colour = testsupport::SceneColour;

// Grey: red, green and blue within 3 % of the largest.
bool IsGrey(const Colour& c) {
    const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    return hi > 0 && (hi - lo) <= 0.03 * hi;
}

using OnePushEnd = testsupport::OnePushEnd;

// What a one-push answered, and the grey patch in the frames after it.
struct Answer {
    bool failed = false;
    int temp = 0, tint = 0;
    Colour grey;
};

class OnePushOverWindow : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_camera = m_bus.addCamera(GetParam());
        ASSERT_NE(m_camera, nullptr);
        m_camera->setStillScene(true);
        // The scene's brightness follows the exposure the library programs.
        m_camera->setExposureResponse(true);
        OrbcamDeviceV2 list[8] = {};
        ASSERT_EQ(Zecam_EnumV2(list), 1);
        m_h = Zecam_Open((std::string(list[0].id) + ";wb=temptint").c_str());
        ASSERT_NE(m_h, nullptr) << "the simulated camera did not open";
        ASSERT_GE(Zecam_put_AutoExpoEnable(m_h, 0), 0);
        ASSERT_NO_FATAL_FAILURE(testsupport::StartAtWholeScene(
            m_h, *m_camera,
            [](unsigned code, const void* data, unsigned length, void* ctx) {
                static_cast<OnePushEnd*>(ctx)->event(code, data, length);
            },
            &m_end));
        int w = 0, hgt = 0;
        ASSERT_EQ(Zecam_get_Size(m_h, &w, &hgt), ZECAM_S_OK);
        m_width = unsigned(w);
        m_height = unsigned(hgt);
        m_rgb.assign(size_t(m_width) * m_height * 3, 0);
    }
    void TearDown() override {
        if (!m_h) return;
        EXPECT_EQ(Zecam_Stop(m_h), ZECAM_S_OK);
        Zecam_Close(m_h);
    }

    bool frame() {
        OrbcamFrameInfoV4 info{};
        return Zecam_WaitImageV4(m_h, unsigned(WaitLimit().count()), m_rgb.data(), 0, 24, 0, &info) ==
                   ZECAM_S_OK &&
               info.width == m_width && info.height == m_height;
    }

    // The colour of the last frame around the centre of a patch of the scene.
    Colour colourOf(unsigned patch) const {
        return testsupport::PatchColour(m_rgb, m_width, m_height, patch);
    }

    // The frames the camera begins from now on, past those it began before and the queued ones.
    void settle() {
        const uint32_t started = m_camera->framesStarted();
        for (int n = 0; n < 100 && m_camera->framesStarted() < started + 10; ++n) ASSERT_TRUE(frame());
        OrbcamFrameInfoV4 info{};
        while (Zecam_PullImageV4(m_h, m_rgb.data(), 0, 24, 0, &info) == ZECAM_S_OK) {
        }
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    }

    void moveWindow(unsigned patch) {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(patch, m_width, m_height, x, y);
        const ::RECT window{int(x) - 16, int(y) - 16, int(x) + 16, int(y) + 16};
        ASSERT_EQ(Zecam_put_AWBAuxRect(m_h, &window), ZECAM_S_OK);
    }

    // Whether the processor's sums over its window now hold a channel whose every sample is clipped
    // (the scene is still: every frame from now on carries the same).
    bool windowClipped() const {
        int64_t sums[3] = {};
        if (!m_camera->processorWbSums(0, 8, sums)) return false;
        const int64_t full = int64_t(32) * 32 * 255;
        return sums[0] >= full || sums[1] >= full || sums[2] >= full;
    }

    // A one-push, pulling frames until it is answered; a failure leaves the balance as it was.
    void onePush(Answer& a) {
        int tempBefore = 0, tintBefore = 0;
        ASSERT_EQ(Zecam_get_TempTint(m_h, &tempBefore, &tintBefore), ZECAM_S_OK);
        m_end.reset();
        ASSERT_EQ(
            Zecam_AwbOnePush(
                m_h, [](int t, int ti, void* ctx) { static_cast<OnePushEnd*>(ctx)->result(t, ti); }, &m_end),
            ZECAM_S_OK);
        for (int n = 0; n < 50 && !m_end.ended(); ++n) ASSERT_TRUE(frame());
        ASSERT_TRUE(testsupport::WaitFor([&] { return m_end.ended(); }, WaitLimit()))
            << "the one-push was answered neither with a balance nor with a failure";
        a.failed = m_end.failure != ZECAM_S_OK;
        a.temp = m_end.temp;
        a.tint = m_end.tint;
        int temp = 0, tint = 0;
        ASSERT_EQ(Zecam_get_TempTint(m_h, &temp, &tint), ZECAM_S_OK);
        if (a.failed) {
            EXPECT_TRUE(ZECAM_FAILED(m_end.failure));
            EXPECT_EQ(temp, tempBefore) << "a failure applied a balance";
            EXPECT_EQ(tint, tintBefore) << "a failure applied a balance";
        } else {
            EXPECT_EQ(temp, a.temp) << "the balance in force is not the one reported";
            EXPECT_EQ(tint, a.tint);
        }
        ASSERT_NO_FATAL_FAILURE(settle());
        a.grey = colourOf(kGrey);
    }

    void print(const char* label, const Answer& a) const {
        if (a.failed)
            std::printf("[ one-push ] %s %-18s failure            grey %.0f/%.0f/%.0f\n", GetParam(), label,
                        a.grey[0], a.grey[1], a.grey[2]);
        else
            std::printf("[ one-push ] %s %-18s %5d/%-5d         grey %.0f/%.0f/%.0f\n", GetParam(), label,
                        a.temp, a.tint, a.grey[0], a.grey[1], a.grey[2]);
    }

    sim::SimBus m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    HZecam m_h = nullptr;
    OnePushEnd m_end;
    unsigned m_width = 0, m_height = 0;
    std::vector<uint8_t> m_rgb;
};

// Over the grey patch at three exposures: where no sample of the window is clipped the balance keeps
// the grey patch grey, where one colour's samples all are the one-push fails. Then, at an exposure that
// clips nothing, right after the window moves from red to grey the balance is grey's, and right after it
// moves back it is the one a settled window over red finds (or a failure).
TEST_P(OnePushOverWindow, MeasuresTheWindowInForceAndRefusesAClippedOne) {
    // The scene as drawn at 10 ms and unity gain; 40 ms clips every model's grey patch.
    const unsigned exposures[3] = {10000, 12500, 40000};
    bool clippedSeen = false, cleanSeen = false;
    unsigned clean = 0;
    ASSERT_NO_FATAL_FAILURE(moveWindow(kGrey));
    for (unsigned us : exposures) {
        ASSERT_EQ(Zecam_put_ExpoTime(m_h, us), ZECAM_S_OK);
        ASSERT_NO_FATAL_FAILURE(settle());
        const bool clipped = windowClipped();
        Answer a;
        ASSERT_NO_FATAL_FAILURE(onePush(a));
        char label[32];
        std::snprintf(label, sizeof label, "grey %u us%s", us, clipped ? " (clip)" : "");
        print(label, a);
        SCOPED_TRACE(label);
        if (clipped) {
            clippedSeen = true;
            EXPECT_TRUE(a.failed) << "a clipped window was measured: " << a.temp << "/" << a.tint;
        } else {
            if (!cleanSeen) clean = us;
            cleanSeen = true;
            EXPECT_FALSE(a.failed) << "no balance over a grey window that clips nothing";
            EXPECT_TRUE(IsGrey(a.grey)) << "grey after the one-push: " << a.grey;
        }
    }
    ASSERT_TRUE(clippedSeen && cleanSeen) << "the exposures no longer span a clean and a clipped window";

    ASSERT_EQ(Zecam_put_ExpoTime(m_h, clean), ZECAM_S_OK);
    ASSERT_NO_FATAL_FAILURE(moveWindow(kRed));
    ASSERT_NO_FATAL_FAILURE(settle());
    Answer red;
    ASSERT_NO_FATAL_FAILURE(onePush(red));
    print("red, settled", red);

    ASSERT_NO_FATAL_FAILURE(moveWindow(kGrey));
    Answer grey;
    ASSERT_NO_FATAL_FAILURE(onePush(grey));
    print("red -> grey", grey);
    EXPECT_FALSE(grey.failed);
    EXPECT_TRUE(IsGrey(grey.grey)) << "grey after a one-push right after the window moved to it: "
                                   << grey.grey;

    ASSERT_NO_FATAL_FAILURE(moveWindow(kRed));
    Answer back;
    ASSERT_NO_FATAL_FAILURE(onePush(back));
    print("grey -> red", back);
    if (!back.failed && !red.failed) {
        EXPECT_EQ(back.temp, red.temp) << "right after the window moved to red the balance is not red's";
        EXPECT_EQ(back.tint, red.tint);
    }
}

// A camera whose processor sends no white-balance sums (a firmware that does not measure them): a one-push
// over a grey window that clips nothing is answered with the balance's failure (EvtTempTint carrying it,
// the callback not called) and applies nothing: the balance reads as before and the grey patch keeps the
// tint of the balance in force. With the sums sent again the same one-push finds a balance that greys it.
TEST_P(OnePushOverWindow, WithoutTheCamerasSumsAnswersTheFailureAndAppliesNothing) {
    ASSERT_EQ(Zecam_put_ExpoTime(m_h, 10000), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_TempTint(m_h, 4000, 1300), ZECAM_S_OK);
    ASSERT_NO_FATAL_FAILURE(moveWindow(kGrey));
    m_camera->setProcessorWbSumsSent(false);
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_FALSE(windowClipped()) << "the window would measure nothing with its sums either";
    const Colour tinted = colourOf(kGrey);
    ASSERT_FALSE(IsGrey(tinted)) << "the balance in force does not tint the grey patch: " << tinted;

    Answer none;
    ASSERT_NO_FATAL_FAILURE(onePush(none)); // a failure that applied a balance fails there
    print("grey, no sums", none);
    EXPECT_TRUE(none.failed) << "a one-push without the camera's sums reported " << none.temp << "/"
                             << none.tint;
    EXPECT_EQ(m_end.temp, 0) << "the one-push's callback was called";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(none.grey[c], tinted[c], 3)
            << "the grey patch changed: " << tinted << " -> " << none.grey;

    m_camera->setProcessorWbSumsSent(true);
    ASSERT_NO_FATAL_FAILURE(settle());
    Answer found;
    ASSERT_NO_FATAL_FAILURE(onePush(found));
    print("grey, sums again", found);
    EXPECT_FALSE(found.failed) << "no balance with the sums back";
    EXPECT_TRUE(IsGrey(found.grey)) << "grey after the one-push with the sums back: " << found.grey;
}

// Every model with an on-board processor.
INSTANTIATE_TEST_SUITE_P(Models, OnePushOverWindow,
                         ::testing::Values("RVA01", "RVA02", "RVA03", "RVA04", "RVA04V2", "RVA05", "RVA06",
                                           "RVA07", "RVA08", "RVA09", "RVA10", "RVE01", "RVE01V2", "RVE02",
                                           "RVE02V2"));

} // namespace
} // namespace onepushwindow
} // namespace zecam
