// A network camera whose stream stops while it still answers: the caller is told with EvtNoFrameTimeout,
// not left with a frozen stream, and not told the camera is gone. Two ways a stream stops: the camera
// makes no more frames but repeats its last frame report, and the camera ends its stream by itself. A
// program that holds a frame in its callback meanwhile (as a slow program, or a loaded host's pipeline,
// holds frames) is told only after the frames the camera sent before reached it, and gets none after. One
// manager per process: the cameras of the cases share one discovery port.
#include "netfixture.h"

#include "tests/sdk/support/holdingprogram.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <memory>
#include <thread>
#include <vector>

namespace zecam {
namespace {

TEST(NetworkStall, AStreamThatStopsWhileTheCameraAnswersIsReported) {
    const struct {
        const char* sn;
        const char* id;
        uint32_t maxFrames; // frames the camera makes before it stands still (0: it ends its stream)
        bool holds;         // the program takes frames in push mode and holds the first one
    } cases[] = {{"STALL1", "~STALL1~1", 12, false},
                 {"STALL2", "~STALL2~1", 0, false},
                 {"STALL3", "~STALL3~1", 12, true}};
    std::vector<std::unique_ptr<sim::SimNetCamera>> cameras;
    for (const auto& c : cases) {
        sim::SimNetCameraConfig config;
        config.sn = c.sn;
        config.description.model = "GSIMSTREAM";
        config.mac[5] = uint8_t(0x20 + cameras.size());
        if (!cameras.empty()) config.discoveryPort = cameras.front()->discoveryPort();
        cameras.push_back(std::make_unique<sim::SimNetCamera>(config));
        sim::SimNetCamera::StreamConfig stream;
        stream.frameBytes = 640 * 480; // the default resolution in RAW8
        stream.intervalMs = 20;
        stream.maxFrames = c.maxFrames;
        cameras.back()->setStream(stream);
    }
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cameras.front()->discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    std::vector<uint8_t> frame(640 * 480);
    const auto deadline = std::chrono::seconds(90) * testsupport::WaitScale();

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sn);
        sim::SimNetCamera& cam = *cameras[i];
        HZecam h = test::OpenWhenFound(cases[i].id);
        ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
        ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
        ASSERT_GE(Zecam_put_AutoExpoEnable(h, 0), 0);
        test::Events events;
        testsupport::HoldingProgram program;
        if (cases[i].holds) {
            // The program's callback must be let go before the camera closes: every way out closes it.
            if (program.start(h) != ZECAM_S_OK ||
                !testsupport::WaitFor([&] { return program.held(); }, deadline)) {
                ADD_FAILURE() << "not started, or no frame came";
                program.release();
                Zecam_Close(h);
                continue;
            }
            // Well past the stall margin after the camera's last frame, which came while the first was held.
            std::this_thread::sleep_for(std::chrono::seconds(16));
            EXPECT_FALSE(program.told()) << "told while the program held a frame the camera sent";
            program.release();
        } else {
            ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &events), ZECAM_S_OK);
            OrbcamFrameInfoV4 info{};
            ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                      ZECAM_S_OK);
        }
        // The camera that ends its stream ends it again whenever it runs: the library repeats its start
        // packet until the first data comes, and on a loaded host a repeat still on its way starts the
        // stream again after it was ended.
        const bool ends = cases[i].maxFrames == 0;
        const auto told = [&] {
            if (ends) cam.endStream();
            return cases[i].holds ? program.told() : events.count(EvtNoFrameTimeout) > 0;
        };
        if (!testsupport::WaitFor(told, deadline)) {
            ADD_FAILURE() << "the stream stopped and nobody was told";
            Zecam_Close(h);
            continue;
        }
        EXPECT_EQ(events.count(EvtDisconnected) + program.count(EvtDisconnected), 0u)
            << "a camera that answers reported gone";
        EXPECT_FALSE(program.frameAfterStall())
            << "a frame the camera sent came after the stall: " << program.order();
        // The camera still takes commands: its session was never lost.
        EXPECT_EQ(Zecam_put_ExpoAGain(h, 150), ZECAM_S_OK);
        EXPECT_TRUE(cam.waitFor([&] { return cam.gain() == 150; }, 30000 * testsupport::WaitScale()))
            << "the camera took no command";
        Zecam_Close(h);
    }
}

} // namespace
} // namespace zecam
