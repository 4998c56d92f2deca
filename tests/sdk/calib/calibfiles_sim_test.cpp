// Calibration through the public interface on a simulated camera: each kind captured, switched on,
// exported, discarded and imported back; the file round trip is exact; bad files are refused and the
// current table stays.
#include "simcamera.h"
#include "tests/sdk/support/eventcount.h"

#include "sim/usb/framestream.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zecam::test {
namespace {

using namespace std::chrono_literals;

using Events = testsupport::EventCount;

std::vector<char> Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}
void Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

struct Kind {
    const char* name;
    HRESULT (*once)(HZecam);
    HRESULT (*exportFile)(HZecam, const char*);
    HRESULT (*importFile)(HZecam, const char*);
    unsigned option;
    unsigned event;
    size_t valueBytes; // of the table, on the 8-bit pipeline
};
const Kind kKinds[] = {
    {"ffc", Zecam_FfcOnce, Zecam_FfcExport, Zecam_FfcImport, ZECAM_OPTION_FFC, EvtFfc, 4},
    {"dfc", Zecam_DfcOnce, Zecam_DfcExport, Zecam_DfcImport, ZECAM_OPTION_DFC, EvtDfc, 1},
    {"fpnc", Zecam_FpncOnce, Zecam_FpncExport, Zecam_FpncImport, ZECAM_OPTION_FPNC, EvtFpnc, 4},
};

class CalibrationOnSimulatedCamera : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(cam.add("RVA02"));
        // A dim even scene that every kind can make its table of: above the noise of black for a flat
        // field, dark enough for a dark field, nothing clipped.
        cam.firmware->setFlatScene(24, 0, 0);
        ASSERT_NO_FATAL_FAILURE(cam.open());
        ASSERT_EQ(Zecam_StartPullModeWithCallback(cam.h, Events::On, &events), ZECAM_S_OK);
        w = cam.model->res[0].width;
        h = cam.model->res[0].height;
        char tmpl[] = "/tmp/zecam-calib-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const char* n : {"a.tbl", "b.tbl", "c.tbl", "bad.tbl", "avg.RAW", "other.tbl"})
            std::remove((dir + "/" + n).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // Waits (taking the frames that arrive meanwhile, so the stream keeps going) until event has been
    // seen n times.
    bool waitEvent(unsigned event, unsigned n) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (events.count(event) < n && std::chrono::steady_clock::now() < end)
            Zecam_WaitImageV4(cam.h, 50, rgb.data(), 0, 24, 0, nullptr);
        return events.count(event) >= n;
    }

    // Declared before the camera, so that the camera is closed (its callback thread ended) before the
    // record its callback writes is gone.
    Events events;
    SimCamera cam;
    unsigned w = 0, h = 0;
    std::string dir;
};

TEST_F(CalibrationOnSimulatedCamera, CaptureSwitchExportDiscardImportPerKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const HRESULT failed = ZECAM_E_INVALIDARG;
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 1), ZECAM_E_UNEXPECTED) << "no table yet";
        EXPECT_EQ(k.exportFile(cam.h, path("a.tbl").c_str()), ZECAM_E_UNEXPECTED);
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, int(0xFF000000u)), failed);
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 5), failed);
        // Two frames averaged: two notifications, the table with the second.
        ASSERT_EQ(Zecam_put_Option(cam.h, k.option, int(0xFF000002u)), ZECAM_S_OK);
        const unsigned before = events.count(k.event);
        ASSERT_EQ(k.once(cam.h), ZECAM_S_OK);
        ASSERT_TRUE(waitEvent(k.event, before + 2)) << "the capture did not complete";
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 1), ZECAM_S_OK);

        ASSERT_EQ(k.exportFile(cam.h, path("a.tbl").c_str()), ZECAM_S_OK);
        const std::vector<char> table = Read(path("a.tbl"));
        ASSERT_EQ(table.size(), 25 + size_t(w) * h * k.valueBytes);
        ASSERT_EQ(k.exportFile(cam.h, path("avg.RAW").c_str()), ZECAM_S_OK);
        EXPECT_EQ(Read(path("avg.RAW")).size(), size_t(w) * h) << "the averaged 8-bit frame";

        // Refused files leave the table as it was.
        std::vector<char> bad = table;
        bad[25] ^= 1; // other values, one byte short
        bad.pop_back();
        Write(path("bad.tbl"), bad);
        EXPECT_EQ(k.importFile(cam.h, path("bad.tbl").c_str()), failed) << "truncated planes";
        Write(path("bad.tbl"), std::vector<char>(table.begin(), table.begin() + 20));
        EXPECT_EQ(k.importFile(cam.h, path("bad.tbl").c_str()), failed) << "short header";
        bad = table;
        bad[3] ^= 0x40;
        Write(path("bad.tbl"), bad);
        EXPECT_EQ(k.importFile(cam.h, path("bad.tbl").c_str()), failed) << "magic";
        bad = table;
        bad[16] ^= 2;
        Write(path("bad.tbl"), bad);
        EXPECT_EQ(k.importFile(cam.h, path("bad.tbl").c_str()), failed) << "width";
        bad = table;
        bad[24] = 12;
        Write(path("bad.tbl"), bad);
        EXPECT_EQ(k.importFile(cam.h, path("bad.tbl").c_str()), failed) << "bit depth";
        EXPECT_EQ(k.importFile(cam.h, path("missing.tbl").c_str()), failed);
        ASSERT_EQ(k.exportFile(cam.h, path("b.tbl").c_str()), ZECAM_S_OK);
        EXPECT_EQ(Read(path("b.tbl")), table) << "a refused file changed the table";

        // Discard: once with a notification, then nothing to discard.
        const unsigned beforeDiscard = events.count(k.event);
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, -1), ZECAM_S_OK);
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, -1), ZECAM_S_FALSE);
        EXPECT_TRUE(waitEvent(k.event, beforeDiscard + 1));
        EXPECT_EQ(k.exportFile(cam.h, path("c.tbl").c_str()), ZECAM_E_UNEXPECTED);

        // Import: the table is back exactly; over a valid table the answer is 1.
        std::vector<char> longer = table;
        longer.insert(longer.end(), {1, 2, 3});
        Write(path("other.tbl"), longer);
        const unsigned beforeImport = events.count(k.event);
        EXPECT_EQ(k.importFile(cam.h, path("other.tbl").c_str()), ZECAM_S_OK) << "bytes after the planes";
        EXPECT_TRUE(waitEvent(k.event, beforeImport + 1));
        EXPECT_EQ(k.importFile(cam.h, path("a.tbl").c_str()), ZECAM_S_FALSE);
        ASSERT_EQ(k.exportFile(cam.h, path("c.tbl").c_str()), ZECAM_S_OK);
        EXPECT_EQ(Read(path("c.tbl")), table) << "the round trip changed the table";
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 1), ZECAM_S_OK);

        // The averaged frame imports as a one-frame capture: two notifications.
        const unsigned beforeRaw = events.count(k.event);
        EXPECT_EQ(k.importFile(cam.h, path("avg.RAW").c_str()), ZECAM_S_OK);
        EXPECT_TRUE(waitEvent(k.event, beforeRaw + 2));
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 0), ZECAM_S_OK);
    }
    // A table of one kind is not one of another.
    EXPECT_EQ(Zecam_FfcImport(cam.h, path("a.tbl").c_str()), ZECAM_E_INVALIDARG) << "the last kind's file";
}

// A region set while the camera is stopped: the tables were taken of the whole frame and no longer
// apply, so every kind reads as having no table (as after a region set while streaming), not as on.
TEST_F(CalibrationOnSimulatedCamera, ARegionSetWhileStoppedSwitchesEveryTableOff) {
    // Every table captured before any is switched on: the dark field in use would leave the even scene
    // no signal for the fixed pattern.
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(Zecam_put_Option(cam.h, k.option, int(0xFF000001u)), ZECAM_S_OK);
        const unsigned before = events.count(k.event);
        ASSERT_EQ(k.once(cam.h), ZECAM_S_OK);
        ASSERT_TRUE(waitEvent(k.event, before + 1)) << "the capture did not complete";
    }
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(Zecam_put_Option(cam.h, k.option, 1), ZECAM_S_OK);
        int state = 0;
        ASSERT_EQ(Zecam_get_Option(cam.h, k.option, &state), ZECAM_S_OK);
        ASSERT_EQ(state & 0xFF, 1) << "on";
    }
    ASSERT_EQ(Zecam_Stop(cam.h), ZECAM_S_OK);
    ASSERT_EQ(Zecam_put_Roi(cam.h, 0, 0, (w / 2) & ~1u, (h / 2) & ~1u), ZECAM_S_OK);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        int state = -1;
        ASSERT_EQ(Zecam_get_Option(cam.h, k.option, &state), ZECAM_S_OK);
        EXPECT_EQ(state & 0xFF, 0) << "reads as a table in use";
        EXPECT_EQ(Zecam_put_Option(cam.h, k.option, 1), ZECAM_E_UNEXPECTED) << "no table to switch on";
        EXPECT_EQ(k.exportFile(cam.h, path("a.tbl").c_str()), ZECAM_E_UNEXPECTED) << "no table to export";
    }
}

// The mean of the green channel of an RGB24 frame over a 32 x 32 block at (x, y).
double GreenMean(const std::vector<uint8_t>& rgb, unsigned w, unsigned x, unsigned y) {
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    double sum = 0;
    for (unsigned j = y; j < y + 32; ++j)
        for (unsigned i = x; i < x + 32; ++i) sum += rgb[j * stride + 3 * i + 1];
    return sum / (32 * 32);
}

// The largest relative difference between a corner block and the centre block.
double CornerFalloff(const std::vector<uint8_t>& rgb, unsigned w, unsigned h) {
    const double centre = GreenMean(rgb, w, w / 2 - 16, h / 2 - 16);
    double worst = 0;
    for (unsigned y : {8u, h - 40}) // away from the frame counter in the first samples
        for (unsigned x : {8u, w - 40})
            worst = std::max(worst, std::abs(GreenMean(rgb, w, x, y) - centre) / centre);
    return worst;
}

// An RGB24 frame that the camera started after the call (so it is processed after it).
std::vector<uint8_t> FreshFrame(SimCamera& cam, unsigned w, unsigned h) {
    std::vector<uint8_t> rgb(((size_t(w) * 3 + 3) & ~size_t(3)) * h);
    const uint32_t started = cam.firmware->framesStarted();
    OrbcamFrameInfoV4 info{};
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
        EXPECT_EQ(Zecam_WaitImageV4(cam.h, 5000, rgb.data(), 0, 24, 0, &info), ZECAM_S_OK);
    } while (info.seq <= started && std::chrono::steady_clock::now() < end);
    EXPECT_GT(info.seq, started);
    return rgb;
}

TEST(CalibrationOfSimulatedScene, FlatFieldRemovesVignetting) {
    Events events; // outlives the camera, whose event thread writes it until the camera closes
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA02"));
    cam.firmware->setFlatScene(160, 40, 0);
    ASSERT_NO_FATAL_FAILURE(cam.open());
    ASSERT_EQ(Zecam_StartPullModeWithCallback(cam.h, Events::On, &events), ZECAM_S_OK);
    const unsigned w = cam.model->res[0].width, h = cam.model->res[0].height;
    const double before = CornerFalloff(FreshFrame(cam, w, h), w, h);
    EXPECT_GT(before, 0.15) << "the scene is vignetted";
    ASSERT_EQ(Zecam_put_Option(cam.h, ZECAM_OPTION_FFC, int(0xFF000004u)), ZECAM_S_OK);
    ASSERT_EQ(Zecam_FfcOnce(cam.h), ZECAM_S_OK);
    std::vector<uint8_t> rgb(((size_t(w) * 3 + 3) & ~size_t(3)) * h);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (events.count(EvtFfc) < 4 && std::chrono::steady_clock::now() < end)
        Zecam_WaitImageV4(cam.h, 50, rgb.data(), 0, 24, 0, nullptr);
    ASSERT_EQ(events.count(EvtFfc), 4u) << "four frames, four notifications";
    ASSERT_EQ(Zecam_put_Option(cam.h, ZECAM_OPTION_FFC, 1), ZECAM_S_OK);
    const double after = CornerFalloff(FreshFrame(cam, w, h), w, h);
    RecordProperty("residual_percent", std::to_string(after * 100));
    std::printf("flat field: corner falloff %.2f %% before, %.2f %% after\n", before * 100, after * 100);
    EXPECT_LT(after, 0.02);
}

TEST(CalibrationOfSimulatedScene, DarkFieldRemovesTheFixedOffsetPattern) {
    Events events; // outlives the camera, whose event thread writes it until the camera closes
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA02"));
    cam.firmware->setFlatScene(0, 0, 15);
    ASSERT_NO_FATAL_FAILURE(cam.open());
    ASSERT_EQ(Zecam_StartPullModeWithCallback(cam.h, Events::On, &events), ZECAM_S_OK);
    const unsigned w = cam.model->res[0].width, h = cam.model->res[0].height;
    ASSERT_EQ(Zecam_DfcOnce(cam.h), ZECAM_S_OK);
    std::vector<uint8_t> frame(((size_t(w) * 3 + 3) & ~size_t(3)) * h);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (events.count(EvtDfc) < 1 && std::chrono::steady_clock::now() < end)
        Zecam_WaitImageV4(cam.h, 50, frame.data(), 0, 24, 0, nullptr);
    ASSERT_EQ(events.count(EvtDfc), 1u);
    // The dark table is the pattern: exported in the ".raw" form it is the averaged frame itself.
    char tmpl[] = "/tmp/zecam-dark-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string raw = std::string(tmpl) + "/dark.raw";
    ASSERT_EQ(Zecam_DfcExport(cam.h, raw.c_str()), ZECAM_S_OK);
    const std::vector<char> dark = Read(raw);
    std::remove(raw.c_str());
    rmdir(tmpl);
    ASSERT_EQ(dark.size(), size_t(w) * h);
    for (unsigned y = 1; y < h; y += 7)
        for (unsigned x = 0; x < w; x += 5)
            ASSERT_EQ(uint8_t(dark[size_t(y) * w + x]), sim::SceneDarkOffset(x, y, 15)) << x << ", " << y;
    // Applied, the dark field leaves the processed frame black.
    ASSERT_EQ(Zecam_put_Option(cam.h, ZECAM_OPTION_DFC, 1), ZECAM_S_OK);
    const std::vector<uint8_t> rgb = FreshFrame(cam, w, h);
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    unsigned brightest = 0;
    for (unsigned y = 4; y < h - 4; ++y)
        for (unsigned x = 0; x < 3 * w; ++x) brightest = std::max<unsigned>(brightest, rgb[y * stride + x]);
    EXPECT_EQ(brightest, 0u);
}

} // namespace
} // namespace zecam::test
