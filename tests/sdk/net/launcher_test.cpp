// The network camera that the launcher (zecam-sim --net, as `./run --sim` starts it) shows, through the
// public interface, in a network namespace this test makes as the launcher does: its raw picture follows
// the exposure time and the gain at every depth it offers (8 and 12 bits), at one level (a 12-bit picture
// is the 8-bit one times 16), and automatic exposure settles on it with one converged event. One manager
// per process: this program has one test.
#include "netfixture.h"
#include "sim/net/simnetns.h"

#include <zecam.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zecam {
namespace {

// The mean of a raw frame's samples (one or two bytes each, little-endian).
double RawMean(const std::vector<uint8_t>& frame, size_t samples, bool deep) {
    double sum = 0;
    for (size_t i = 0; i < samples; ++i)
        sum += deep ? unsigned(frame[2 * i] | frame[2 * i + 1] << 8) : frame[i];
    return sum / double(samples);
}

// The id of the listed camera whose name holds name; empty while none is listed.
std::string ListedId(const char* name) {
    std::vector<OrbcamDeviceV2> list(128);
    const unsigned n = Zecam_EnumV2(list.data());
    for (unsigned i = 0; i < n && i < list.size(); ++i)
        if (std::strstr(list[i].displayname, name)) return list[i].id;
    return {};
}

struct Exposure {
    unsigned us;
    unsigned short gain;
};

TEST(LauncherNetworkCamera, FollowsExposureAndGainAtOneLevelAndAutoExposureConvergesOnce) {
    std::string why;
    ASSERT_TRUE(sim::EnterSimNetwork(&why)) << why;
    sim::SimNetCamera cam(sim::SimNetNamespaceCamera("SIMNET0001", "SimNet"));
    cam.setStream(sim::SimNetNamespaceStream());
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    std::string id;
    ASSERT_TRUE(testsupport::WaitFor([&] { return !(id = ListedId("SimNet")).empty(); },
                                     std::chrono::seconds(30) * testsupport::WaitScale()))
        << "the launcher's network camera was not listed";
    HZecam h = test::OpenWhenFound(id.c_str());
    ASSERT_NE(h, nullptr) << id;
    ASSERT_EQ(Zecam_get_MaxBitDepth(h), 12);
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    int width = 0, height = 0;
    ASSERT_EQ(Zecam_get_Size(h, &width, &height), ZECAM_S_OK);
    const size_t samples = size_t(width) * size_t(height);
    std::vector<uint8_t> frame(2 * samples);
    test::Events events;

    // The raw mean of the first frame taken with e (the trailer carries the exposure each frame had).
    auto meanAt = [&](const Exposure& e, bool deep, double* mean) {
        ASSERT_EQ(Zecam_put_ExpoTime(h, e.us), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, e.gain), ZECAM_S_OK);
        for (int i = 0;; ++i) {
            ASSERT_LT(i, 200) << "no frame of " << e.us << " us at gain " << e.gain;
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 0, 0, &info),
                      ZECAM_S_OK);
            if (info.expotime == e.us && info.expogain == e.gain) break;
        }
        *mean = RawMean(frame, samples, deep);
    };

    // Rows: the exposure, and its raw means at 8 and 12 bits. From 10 us to 100 ms; the middle rows
    // double the time and the gain below the clip.
    const Exposure table[] = {{10, 100}, {2500, 100}, {5000, 100}, {2500, 200}, {100000, 100}};
    constexpr size_t kRows = sizeof table / sizeof table[0];
    double means[2][kRows] = {};
    ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "12 bits" : "8 bits");
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep ? 1 : 0), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &events), ZECAM_S_OK);
        for (size_t r = 0; r < kRows; ++r) {
            ASSERT_NO_FATAL_FAILURE(meanAt(table[r], deep, &means[deep][r]));
            std::printf("[ level    ] %2u bits: %6u us, gain %3u: raw mean %8.2f\n", deep ? 12u : 8u,
                        table[r].us, unsigned(table[r].gain), means[deep][r]);
        }
        const double* m = means[deep];
        const double full = deep ? 4095 : 255;
        EXPECT_LT(m[0], full * 0.01) << "10 us shows light";
        EXPECT_NEAR(m[2] / m[1], 2.0, 0.05) << "twice the time";
        EXPECT_NEAR(m[3] / m[1], 2.0, 0.05) << "twice the gain";
        EXPECT_GT(m[4], full * 0.9) << "100 ms does not fill the depth";
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    for (size_t r = 0; r < kRows; ++r)
        EXPECT_NEAR(means[1][r] / 16, means[0][r], 0.5 + means[0][r] * 0.005)
            << "12 bits and 8 bits at another level at " << table[r].us << " us, gain " << table[r].gain;

    // Automatic exposure from a dark start settles, and says so once while the picture stays.
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "12 bits" : "8 bits");
        ASSERT_EQ(Zecam_put_ExpoTime(h, 100), ZECAM_S_OK);
        ASSERT_EQ(Zecam_put_ExpoAGain(h, 100), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep ? 1 : 0), 0);
        test::Events ae;
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &ae), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 1), 0);
        unsigned frames = 0;
        auto pull = [&] {
            OrbcamFrameInfoV4 info{};
            if (Zecam_WaitImageV4(h, 200, frame.data(), 0, 0, 0, &info) == ZECAM_S_OK) ++frames;
        };
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                pull();
                return ae.count(EvtAutoExpoConv) > 0;
            },
            std::chrono::seconds(60) * testsupport::WaitScale()))
            << "automatic exposure never converged";
        unsigned settled = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &settled), ZECAM_S_OK);
        // Ten seconds of frames more: an exposure control that cannot settle says converged again
        // within them.
        const unsigned until = frames + 250;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                pull();
                return frames >= until;
            },
            std::chrono::seconds(120) * testsupport::WaitScale()));
        unsigned now = 0;
        ASSERT_EQ(Zecam_get_ExpoTime(h, &now), ZECAM_S_OK);
        std::printf("[ ae       ] %2u bits: settled at %u us (%u us %u frames on), converged events %zu\n",
                    deep ? 12u : 8u, settled, now, frames, ae.count(EvtAutoExpoConv));
        EXPECT_EQ(ae.count(EvtAutoExpoConv), 1u);
        EXPECT_GT(settled, 100u) << "automatic exposure did not leave the dark start";
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
