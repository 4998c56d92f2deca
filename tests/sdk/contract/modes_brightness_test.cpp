// Every mode a simulated USB camera can be put in shows what its sensor gives at the exposure and gain the
// library was given: each live resolution, and each still resolution snapped while each other live
// resolution runs, at 8 bits and at the model's deepest depth. The camera looks at a flat field with a
// fixed pattern on it (a calibration target: it holds still, and a whole number of lines more or less
// in any mode's exposure is well under the tolerance); a mode's raw frame has the mean of the full frame
// over the same part of the sensor (a crop over its own sites, a binned readout over the part of the
// binned image it shows), times the sites a binned sample sums; a still has the live picture's. Each row
// is printed. Runs under umockdev-wrapper, as a case of the contract on its models.
#include "tests/sdk/contract/contract_fixture.h"
#include "tests/sdk/contract/summingmodes.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zecam {
namespace contract {
namespace {

// The field: 48 to 96 of 255 at 10 ms, so that at this exposure over the model's largest site sum no site
// clips, every mode's exposure is many lines and the 8-bit steps are small beside the samples.
constexpr uint8_t kFieldLevel = 48, kFieldPattern = 48;
constexpr unsigned kModeUs = 20000;
constexpr unsigned short kModeGain = 100;

// A raw frame's samples (one or two bytes each, little-endian) and where it lies: on the sensor, or on
// the binned image its readout gives (sensorW x sensorH, the frame's corner at left, top); a frame that the
// simulator lays the scene over alone lies on itself.
struct Frame {
    unsigned w = 0, h = 0;
    std::vector<uint16_t> s;
    unsigned sensorW = 0, sensorH = 0, left = 0, top = 0;
};

void Take(const std::vector<uint8_t>& raw, unsigned bytes, const OrbcamFrameInfoV4& info, Frame& f) {
    f.w = info.width;
    f.h = info.height;
    f.s.resize(size_t(f.w) * f.h);
    for (size_t i = 0; i < f.s.size(); ++i)
        f.s[i] = bytes == 2 ? uint16_t(raw[2 * i] | raw[2 * i + 1] << 8) : raw[i];
}

void Place(const sim::SimFrameFormat& format, Frame& f) {
    const bool placed = format.sensorWidth != 0;
    f.sensorW = placed ? format.sensorWidth : f.w;
    f.sensorH = placed ? format.sensorHeight : f.h;
    f.left = placed ? format.windowLeft : 0;
    f.top = placed ? format.windowTop : 0;
}

// The mean of columns [x0, x1) and rows [y0, y1) of a frame, the first row's four counter samples left
// out.
double MeanOf(const Frame& f, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    double sum = 0;
    size_t n = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = y == 0 && x0 < 4 ? 4 : x0; x < x1; ++x, ++n) sum += f.s[size_t(y) * f.w + x];
    return n ? sum / double(n) : 0;
}

// The mean of mode frame m over the mean of the full frame f over the same part of the sensor: the part
// of the whole sensor that m's part of its (binned) image shows.
double RatioToFull(const Frame& m, const Frame& f) {
    auto across = [](unsigned at, unsigned from, unsigned to) { return unsigned(uint64_t(at) * to / from); };
    const unsigned fx0 = across(m.left, m.sensorW, f.sensorW) - f.left,
                   fx1 = across(m.left + m.w, m.sensorW, f.sensorW) - f.left,
                   fy0 = across(m.top, m.sensorH, f.sensorH) - f.top,
                   fy1 = across(m.top + m.h, m.sensorH, f.sensorH) - f.top;
    const double full = MeanOf(f, fx0, fy0, std::min(fx1, f.w), std::min(fy1, f.h));
    return full > 0 ? MeanOf(m, 0, 0, m.w, m.h) / full : -1;
}

class ModeTable {
public:
    ModeTable(HZecam h, sim::CameraFirmware* camera, size_t largest) : m_h(h), m_camera(camera) {
        m_raw.resize(largest * 2);
    }

    // A live frame of resolution size once the camera streams what it was given: the first of two frames
    // in a row alike (the mean within 0.2 %), a few frames after the start.
    void live(unsigned size, unsigned bytes, Frame& f) {
        ASSERT_EQ(Zecam_put_eSize(m_h, size), ZECAM_S_OK);
        ASSERT_GE(Zecam_put_Roi(m_h, 0, 0, 0, 0), 0);
        ASSERT_EQ(Zecam_StartPullModeWithCallback(m_h, nullptr, nullptr), ZECAM_S_OK);
        double last = -1;
        for (int i = 0; i < 16; ++i) {
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(m_h, WaitMs(), m_raw.data(), 0, 0, 0, &info), ZECAM_S_OK);
            Take(m_raw, bytes, info, f);
            const double mean = MeanOf(f, 0, 0, f.w, f.h);
            if (i >= 3 && std::fabs(mean - last) <= 0.002 * mean) break;
            last = mean;
        }
        Place(m_camera->frameFormat(), f);
    }

    // The two stills of one snap of resolution size, taken from the live stream that runs.
    void stills(unsigned size, unsigned bytes, Frame (&f)[2]) {
        ASSERT_EQ(Zecam_SnapN(m_h, size, 2), ZECAM_S_OK);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * WaitMs());
        for (Frame& still : f) {
            OrbcamFrameInfoV4 info{};
            HRESULT hr;
            // The live frames meanwhile are taken too: a full queue holds the stills behind it.
            while ((hr = Zecam_WaitImageV4(m_h, 20, m_raw.data(), 1, 0, 0, &info)) == ZECAM_E_TIMEOUT &&
                   std::chrono::steady_clock::now() < end)
                Zecam_PullImageV4(m_h, m_raw.data(), 0, 0, 0, nullptr);
            ASSERT_EQ(hr, ZECAM_S_OK);
            Take(m_raw, bytes, info, still);
        }
    }

private:
    HZecam m_h;
    sim::CameraFirmware* m_camera;
    std::vector<uint8_t> m_raw;
};

} // namespace

TEST_P(Contract, EveryModeShowsTheSensorsBrightnessAtOneExposure) {
    if (network()) return; // one resolution, no still
    camera->setExposureResponse(true);
    camera->setFlatScene(kFieldLevel, 0, kFieldPattern);
    const int deepest = Zecam_get_MaxBitDepth(h);
    ASSERT_GE(deepest, 8);
    setRaw(true);
    ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
    double sums = 1;
    for (const SummingMode& m : kSummingModes)
        if (std::strcmp(m.code, GetParam().code) == 0) sums = std::max(sums, m.sites);
    ASSERT_EQ(Zecam_put_ExpoTime(h, unsigned(kModeUs / sums)), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_ExpoAGain(h, kModeGain), ZECAM_S_OK);
    const unsigned sizes = unsigned(Zecam_get_ResolutionNumber(h));
    ASSERT_GT(sizes, 0u);
    size_t largest = 0;
    for (unsigned r = 0; r < std::max(sizes, model->still); ++r)
        largest = std::max(largest, size_t(model->res[r].width) * model->res[r].height);
    ModeTable table(h, camera, largest);
    const char* code = GetParam().code;
    for (const bool deep : {false, true}) {
        if (deep && deepest == 8) break;
        const unsigned depth = deep ? unsigned(deepest) : 8, bytes = deep ? 2 : 1;
        if (deepest > 8) {
            ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, deep ? 1 : 0), 0);
        }
        // Live: every resolution against the full one; where each lies is kept for its stills.
        std::vector<Frame> live(sizes);
        for (unsigned r = 0; r < sizes; ++r) {
            SCOPED_TRACE(std::string(code) + " live " + std::to_string(r) + " at " + std::to_string(depth));
            ASSERT_NO_FATAL_FAILURE(table.live(r, bytes, live[r]));
            ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
            if (r == 0) continue;
            const double ratio = RatioToFull(live[r], live[0]), want = SitesOf(code, r);
            std::printf(
                "[ modes     ] %s %u x %u live, %u bits: %.3f of the full frame (%u x %u at (%u, %u) of "
                "%u x %u)\n",
                code, live[r].w, live[r].h, depth, ratio, live[r].w, live[r].h, live[r].left, live[r].top,
                live[r].sensorW, live[r].sensorH);
            EXPECT_NEAR(ratio, want, 0.03 * want);
        }
        // Stills: each still resolution snapped while each other live resolution runs shows the live
        // picture's brightness over the same part of the sensor.
        for (unsigned from = 0; from < sizes; ++from)
            for (unsigned s = 0; s < model->still; ++s) {
                if (s == from || s >= sizes) continue;
                SCOPED_TRACE(std::string(code) + " still " + std::to_string(s) + " from " +
                             std::to_string(from) + " at " + std::to_string(depth));
                ASSERT_EQ(Zecam_put_eSize(h, from), ZECAM_S_OK);
                ASSERT_GE(Zecam_put_Roi(h, 0, 0, 0, 0), 0);
                ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
                Frame still[2];
                ASSERT_NO_FATAL_FAILURE(table.stills(s, bytes, still));
                ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
                const double want = SitesOf(code, from);
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(still[i].w, live[s].w);
                    ASSERT_EQ(still[i].h, live[s].h);
                    Frame& f = still[i];
                    f.sensorW = live[s].sensorW, f.sensorH = live[s].sensorH;
                    f.left = live[s].left, f.top = live[s].top;
                    const double ratio = RatioToFull(f, live[0]);
                    std::printf(
                        "[ modes     ] %s %u x %u still %d from %u x %u live, %u bits: %.3f of the full "
                        "frame, the live picture's %.3f\n",
                        code, f.w, f.h, i, live[from].w, live[from].h, depth, ratio, want);
                    // RVC01 restarts its sensor's frame (register 0x0B) when it enters a still resolution,
                    // which the simulated camera does not do: the frame under way across the switch may
                    // come as the first still, in the new window with the old exposure. Its second still
                    // is held to the table.
                    if (i == 0 && std::strcmp(code, "RVC01") == 0) continue;
                    EXPECT_NEAR(ratio, want, 0.03 * want) << "still " << i;
                }
            }
    }
    if (deepest > 8) {
        EXPECT_GE(Zecam_put_Option(h, ZECAM_OPTION_Bitdepth, 0), 0);
    }
}

} // namespace contract
} // namespace zecam
