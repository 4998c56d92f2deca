// Automatic exposure closed over a simulated camera whose scene answers the programmed exposure time and
// gain, driven only through the public interface: from a dark and from a saturated start the camera's AE
// window reaches the target and stays there, convergence is posted as its event, and what lies in the AE
// window decides the exposure. Runs under umockdev-wrapper.
#include "sim/usb/ccmosfirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"
#include "sim/usb/sonyfirmware.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zecam {
namespace {

// A deadline for what should come: it bounds only a wait whose frame never comes, so it has room for a
// loaded machine, scaled by the host's slowness when the wait starts.
unsigned WaitMs() {
    return 30000 * testsupport::WaitScale();
}
constexpr int kTarget = 100; // not the default, so the target set is the one reached

struct Events {
    std::mutex lock;
    std::vector<unsigned> seen;
    static void OnEvent(unsigned event, void* ctx) {
        auto* self = static_cast<Events*>(ctx);
        std::lock_guard<std::mutex> g(self->lock);
        self->seen.push_back(event);
    }
    size_t count(unsigned event) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (unsigned e : seen) n += e == event;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(lock);
        seen.clear();
    }
};

// Frames pulled (pull answers whether it got one) until AE reports convergence, at most `most`; -1 when it
// does not. AE's verdict is read after each frame as a caller can read it; its event comes through the
// callback thread, which a loaded host may run long after the frames (the thread of a new start even
// after the whole run), so the event is waited for on its own, bounded only for an event that never
// comes.
template <typename Pull>
int FramesToConvergence(HZecam h, Events& events, int most, Pull pull) {
    for (int frames = 1; frames <= most; ++frames) {
        if (!pull()) return -1;
        int converged = 0;
        EXPECT_EQ(Zecam_get_Option(h, ZECAM_OPTION_AEConv, &converged), ZECAM_S_OK);
        if (converged != 1) continue;
        EXPECT_TRUE(testsupport::WaitFor([&] { return events.count(EvtAutoExpoConv) != 0; },
                                         std::chrono::milliseconds(WaitMs())))
            << "converged after " << frames << " frames, and no convergence event";
        return frames;
    }
    return -1;
}

class AutoExposureOnCamera : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        sim::CameraFirmware* added = nullptr;
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, GetParam(), h, &added));
        camera = added;
        camera->setExposureResponse(true);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, Events::OnEvent, &events), ZECAM_S_OK);
        int w = 0, hh = 0;
        ASSERT_EQ(Zecam_get_Size(h, &w, &hh), ZECAM_S_OK);
        width = unsigned(w);
        height = unsigned(hh);
        rgb.resize(size_t(width) * height * 3);
    }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }

    // The AE window on the flat middle of a scene patch: 32 x 48 pixels just left of its centre, so that
    // the scene's sway to the left (up to 32 pixels) and the few pixels a frame read out of a binned
    // image's window lies off that image's origin keep the window on the patch.
    void windowOn(unsigned patch) {
        uint32_t x = 0, y = 0;
        sim::ScenePatchCentre(patch, width, height, x, y);
        const int left = int(x) - 32;
        const ::RECT r{left, int(y) - 24, left + 32, int(y) + 24};
        ASSERT_EQ(Zecam_put_AEAuxRect(h, &r), ZECAM_S_OK);
    }
    // The next frame, pulled as the caller would.
    void pull() {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, WaitMs(), rgb.data(), 0, 24, 0, &info), ZECAM_S_OK);
    }
    // Manual exposure, held until the camera shows it.
    void startAt(unsigned us, unsigned short gain) {
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoTime(h, us), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, gain), ZECAM_S_OK);
        for (int i = 0; i < 50 && std::fabs(camera->exposureTime() - us) > us * 0.05 + 50; ++i) pull();
        ASSERT_NEAR(camera->exposureTime(), us, us * 0.05 + 50);
        // Past the events of an earlier run, which the event thread may still be delivering.
        for (int i = 0; i < 5; ++i) pull();
        events.clear();
    }
    // Frames pulled until AE reports convergence; -1 when it does not within 150 frames.
    int converge() {
        EXPECT_GE(Zecam_put_AutoExpoTarget(h, kTarget), 0);
        EXPECT_EQ(Zecam_put_AutoExpoEnable(h, 1), ZECAM_S_OK);
        return FramesToConvergence(h, events, 150, [&] {
            pull();
            return !::testing::Test::HasFatalFailure();
        });
    }
    // The brightness (0..255) of the AE window in the frame the camera sends now, as the scene there
    // stands after the sensor's response: 0.299 red + 0.587 green + 0.114 blue per pixel.
    double brightness() {
        ::RECT r{};
        EXPECT_EQ(Zecam_get_AEAuxRect(h, &r), ZECAM_S_OK);
        if (r.right <= r.left || r.bottom <= r.top) return -1;
        int64_t sums[3];
        sim::FrameStream::WindowSums(camera->frameFormat(), camera->framesStarted(), uint32_t(r.left),
                                     uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom), 8, sums);
        return (0.299 * double(sums[0]) + 0.587 * double(sums[1]) + 0.114 * double(sums[2])) /
               (double(r.right - r.left) * (r.bottom - r.top));
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;
    HZecam h = nullptr;
    Events events;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

TEST_P(AutoExposureOnCamera, ReachesTheTargetFromDarkAndSaturatedStarts) {
    struct Case {
        const char* what;
        unsigned us;
        unsigned short gain;
    } cases[] = {{"dark", 300, 100}, {"saturated", 300000, 100}};
    windowOn(4); // mid grey
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAt(c.us, c.gain);
        if (c.us < 1000)
            EXPECT_LT(brightness(), 20);
        else
            EXPECT_GT(brightness(), 230);
        const int frames = converge();
        ASSERT_GT(frames, 0) << "no convergence; window at " << brightness() << ", exposure "
                             << camera->exposureTime() << " us, gain " << camera->exposureGain();
        std::printf("[ frames    ] %s %s start: %d\n", GetParam(), c.what, frames);
        // The window's brightness is at the target, and stays there without the exposure moving.
        for (int i = 0; i < 3; ++i) pull();
        EXPECT_NEAR(brightness(), kTarget, 10);
        unsigned held = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &held), ZECAM_S_OK);
        for (int i = 0; i < 20; ++i) pull();
        unsigned after = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &after), ZECAM_S_OK);
        EXPECT_EQ(after, held) << "the exposure still moves";
        EXPECT_NEAR(brightness(), kTarget, 10);
        EXPECT_EQ(events.count(EvtAutoExpoFail), 0u);
    }
}

// The window decides: on the dark grey patch AE exposes about four times as long as on the light grey one
// beside it, and each time the window itself reaches the target.
TEST_P(AutoExposureOnCamera, TheWindowDecidesTheExposure) {
    unsigned times[2] = {};
    const unsigned patches[2] = {5, 3}; // dark grey (50), light grey (200)
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(patches[k]);
        windowOn(patches[k]);
        startAt(5000, 100);
        ASSERT_GT(converge(), 0) << "window at " << brightness();
        for (int i = 0; i < 3; ++i) pull();
        EXPECT_NEAR(brightness(), kTarget, 10);
        ASSERT_EQ(Zecam_get_ExpoTime(h, &times[k]), ZECAM_S_OK);
    }
    EXPECT_GT(times[0], 3 * times[1]) << times[0] << " us on the dark patch, " << times[1] << " on the light";
}

// The exposure AE reaches comes back with its window. AE converges at the full frame on the window asked
// for (the default, or the caller's on the dark grey patch), then in a region of the scene's lower left
// that leaves the window out (AE measures the region's centre on the light grey patch meanwhile), then at
// the full frame again: the window and the exposure are those of the first time. The same after that
// region and a larger one that holds the window, and after the region, a change of resolution and back.
// Printed: the windows and exposures along the way.
TEST_P(AutoExposureOnCamera, TheExposureComesBackWithItsWindow) {
    camera->setStillScene(true); // the same scene each time, however many frames a loaded host misses
    const unsigned top = (height / 2) & ~15u;
    const unsigned region[4] = {0, top, (width / 3) & ~15u, height - top};
    const unsigned larger[4] = {16, 16, width - 32, height - 32};
    const unsigned full[4] = {0, 0, 0, 0};
    const unsigned* resize = nullptr; // a change of resolution and back
    struct Trip {
        const char* what;
        std::vector<const unsigned*> steps;
    };
    std::vector<Trip> trips = {{"region, full frame", {region, full}},
                               {"region, larger region", {region, larger}},
                               {"region, larger region, full frame", {region, larger, full}}};
    if (Zecam_get_ResolutionNumber(h) > 1)
        trips.push_back({"region, other resolution and back", {region, resize}});
    auto window = [&] {
        ::RECT r{};
        EXPECT_EQ(Zecam_get_AEAuxRect(h, &r), ZECAM_S_OK);
        return r;
    };
    auto text = [](const ::RECT& r) {
        return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
               ", " + std::to_string(r.bottom) + "]";
    };
    // AE from a manual start to convergence; the exposure it settles at.
    auto settle = [&](const std::string& where) {
        startAt(5000, 100);
        if (::testing::Test::HasFatalFailure()) return 0u;
        EXPECT_GT(converge(), 0) << where << ": no convergence, window at " << brightness();
        for (int i = 0; i < 3; ++i) pull();
        unsigned us = 0;
        EXPECT_EQ(Zecam_get_ExpoTime(h, &us), ZECAM_S_OK);
        std::printf("[ exposure  ] %s %s: AE window %s, %u us\n", GetParam(), where.c_str(),
                    text(window()).c_str(), us);
        return us;
    };
    for (bool callers : {false, true}) {
        const std::string asked = callers ? "caller's window" : "default window";
        if (callers) windowOn(5);
        const ::RECT first = window();
        const unsigned before = settle(asked + ", full frame");
        ASSERT_GT(before, 0u);
        for (const Trip& trip : trips) {
            SCOPED_TRACE(asked + ", " + trip.what);
            for (const unsigned* step : trip.steps) {
                if (step) {
                    ASSERT_GE(Zecam_put_Roi(h, step[0], step[1], step[2], step[3]), 0);
                } else {
                    unsigned size = 0;
                    ASSERT_EQ(Zecam_get_eSize(h, &size), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_put_eSize(h, size == 0 ? 1 : 0), ZECAM_S_OK);
                    ASSERT_EQ(Zecam_put_eSize(h, size), ZECAM_S_OK);
                    ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
                    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, Events::OnEvent, &events), ZECAM_S_OK);
                }
                const char* name = step == region   ? "region"
                                   : step == larger ? "larger region"
                                   : step           ? "full frame"
                                                    : "other resolution and back";
                settle(asked + ", " + trip.what + ": " + name);
                if (::testing::Test::HasFatalFailure()) return;
            }
            const ::RECT now = window();
            EXPECT_TRUE(now.left == first.left && now.top == first.top && now.right == first.right &&
                        now.bottom == first.bottom)
                << text(now) << ", before " << text(first);
            unsigned us = 0;
            ASSERT_EQ(Zecam_get_ExpoTime(h, &us), ZECAM_S_OK);
            EXPECT_NEAR(double(us), double(before), before * 0.15)
                << "exposure after the trip, before " << before;
            ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
        }
    }
}

// Every simulated camera model (a firmware of its own in the simulator; accessories have none).
std::vector<const char*> AeModels() {
    std::vector<const char*> codes;
    for (const sim::SimModel* m = sim::SimModels(); m->code; ++m)
        if (sim::SonyFirmware::FactoryFor(m->code) || sim::CCmosFirmware::FactoryFor(m->code))
            codes.push_back(m->code);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(SimulatedModels, AutoExposureOnCamera, ::testing::ValuesIn(AeModels()),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// A CCmos model: RVC02 programs its exposure as a shutter width in sensor rows at the pixel clock of its
// speed level. AE reaches its target from a dark start, well inside the exposure range, and the exposure
// the sensor takes from its registers is the one the SDK reports (within a row).
TEST(AutoExposureOnRvc02, ReachesTheTargetAndTheSensorTakesTheExposure) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "needs umockdev-wrapper";
    sim::SimBus bus;
    auto* camera = static_cast<sim::CCmosFirmware*>(bus.addCamera("RVC02"));
    ASSERT_NE(camera, nullptr);
    camera->setExposureResponse(true);
    OrbcamDeviceV2 list[16];
    ASSERT_EQ(Zecam_EnumV2(list), 1u);
    HZecam h = Zecam_Open(list[0].id);
    ASSERT_NE(h, nullptr);
    Events events;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, Events::OnEvent, &events), ZECAM_S_OK);
    int w = 0, hh = 0;
    ASSERT_EQ(Zecam_get_Size(h, &w, &hh), ZECAM_S_OK);
    std::vector<uint8_t> rgb(size_t(w) * hh * 3);
    auto pull = [&] {
        OrbcamFrameInfoV4 info{};
        return Zecam_WaitImageV4(h, WaitMs(), rgb.data(), 0, 24, 0, &info);
    };
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoTime(h, 300), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoAGain(h, 100), ZECAM_S_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(pull(), ZECAM_S_OK);
    events.clear();
    ASSERT_GE(Zecam_put_AutoExpoTarget(h, kTarget), 0);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 1), ZECAM_S_OK);
    int pulled = 0;
    const int frames = FramesToConvergence(h, events, 200, [&] {
        const HRESULT hr = pull();
        EXPECT_EQ(hr, ZECAM_S_OK) << pulled;
        ++pulled;
        return hr == ZECAM_S_OK;
    });
    ASSERT_FALSE(::testing::Test::HasFailure());
    unsigned us = 0, lo = 0, hi = 0, def = 0;
    unsigned short gain = 0, gmin = 0, gmax = 0, gdef = 0;
    ASSERT_EQ(Zecam_get_ExpoTime(h, &us), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_ExpoAGain(h, &gain), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_ExpTimeRange(h, &lo, &hi, &def), ZECAM_S_OK);
    ASSERT_EQ(Zecam_get_ExpoAGainRange(h, &gmin, &gmax, &gdef), ZECAM_S_OK);
    ASSERT_GT(frames, 0) << "no convergence in " << pulled << " frames: " << us << " us, gain " << gain
                         << "; the sensor has " << camera->exposureTime() << " us, gain "
                         << camera->exposureGain();
    std::printf("[ frames    ] RVC02 dark start: %d, %u us, gain %hu\n", frames, us, gain);
    EXPECT_LT(us, hi) << "at the longest exposure";
    EXPECT_LT(gain, gmax) << "at the highest gain";
    // The exposure is a whole number of rows: allow the longest row (1280 x 960 binned, slowest clock).
    const double row = (2.0 * 1860 + 1280) / 24;
    EXPECT_NEAR(camera->exposureTime(), us, row) << "the sensor's exposure is not the SDK's";
    EXPECT_NEAR(camera->exposureGain(), gain, 100.0 / 12 + 1);
    EXPECT_EQ(events.count(EvtAutoExpoFail), 0u);
    Zecam_Close(h);
}

// Settings changed through the option interface on the caller's thread while the grab thread measures
// every frame for AE: the table rebuilds they cause rescale the AE window, which the measurement reads.
// A ThreadSanitizer build reports the race if a setter skips the settings lock.
using AeWhileOptionsChange = AutoExposureOnCamera;

TEST_P(AeWhileOptionsChange, SettingsChangeBetweenMeasurements) {
    constexpr unsigned kColorMatrixOption = 13, kWbGainOption = 14;
    windowOn(4);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 1), ZECAM_S_OK);
    for (int i = 0; i < 30; ++i) {
        ASSERT_GE(Zecam_put_Option(h, kColorMatrixOption, i & 1), 0);
        ASSERT_GE(Zecam_put_Option(h, kWbGainOption, i & 1), 0);
        pull();
    }
    // The window is still the one set: a rebuild keeps the window in pixels.
    ::RECT r{};
    ASSERT_EQ(Zecam_get_AEAuxRect(h, &r), ZECAM_S_OK);
    EXPECT_EQ(r.right - r.left, 32);
}

INSTANTIATE_TEST_SUITE_P(SimulatedModel, AeWhileOptionsChange, ::testing::Values("RVA01"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

} // namespace
} // namespace zecam
