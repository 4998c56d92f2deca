// A network camera that leaves the network while it streams and comes back: the stall check tells the
// caller it is gone, the caller closes it (the stop and the close reach nobody), and the camera, back,
// still streams toward the ended session and, as a heartbeat of that session sent meanwhile from its
// socket reaches it late, takes the session for alive. The camera knows a session by its byte and its
// socket, and the ended session's socket went with the camera object the library dropped: the open
// that follows is refused busy (this host's close of its unclosed session, sent from its new socket, is
// another client's and ends nothing), and the caller is told. Once the camera's time-out has passed, the
// next open takes it, ends the old stream with its own stop before the new start, and frames arrive. One
// manager per process: this program has one test.
#include "net/gpara.h"
#include "netfixture.h"

#include <zecam.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace zecam {
namespace {

TEST(NetworkRejoin, TheFirstOpenAfterTheCameraIsBackEndsTheOldStreamAndStreams) {
    sim::SimNetCameraConfig config;
    config.sn = "REJOIN1";
    config.description.model = "GSIMSTREAM";
    sim::SimNetCamera cam(config);
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 640 * 480; // the default resolution in RAW8
    stream.intervalMs = 20;
    cam.setStream(stream);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    std::vector<uint8_t> frame(640 * 480);

    HZecam h = test::OpenWhenFound("~REJOIN1~1");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    test::Events events;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &events), ZECAM_S_OK);
    OrbcamFrameInfoV4 info{};
    ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
              ZECAM_S_OK);
    const uint8_t ended = cam.streamCommands().front().second;

    cam.setOffline(true);
    ASSERT_TRUE(
        cam.waitFor([&] { return events.count(EvtDisconnected) > 0; }, 30000 * testsupport::WaitScale()))
        << "the stall check did not find the camera gone";
    Zecam_Close(h);
    // Away for longer than the library keeps a silent camera: once back, it is found anew, and its next
    // open goes out from another socket than the ended session's.
    ASSERT_TRUE(test::WaitListed("~REJOIN1~1", false)) << "the camera out of reach stayed listed";
    cam.setOffline(false);
    ASSERT_TRUE(cam.streaming()) << "the camera's stream should run on toward the ended session";
    ASSERT_TRUE(test::WaitListed("~REJOIN1~1", true)) << "the camera was not found again";

    // A heartbeat of the ended session, sent from its command socket while the camera was away and held
    // up in the network, reaches it now: the camera takes that session for alive for its time-out (long,
    // so that the open below meets it however slowly it runs).
    sockaddr_in endedSocket{};
    std::vector<uint8_t> heartbeat;
    for (const sim::SimNetPacket& p : cam.packets())
        if (p.type == 'P' && p.para == kGParaHeartbeat && p.flag == ended && !p.toDiscoveryPort) {
            endedSocket = p.from;
            heartbeat = p.bytes;
        }
    ASSERT_FALSE(heartbeat.empty()) << "no heartbeat of the ended session reached the camera";
    cam.setSessionTimeout(600000);
    const uint32_t busyBefore = cam.busyAnswers();
    cam.injectCommand(heartbeat, endedSocket);

    // One open, as a user's click makes it: refused busy, and the caller is told.
    h = Zecam_Open("~REJOIN1~1");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_E_BUSY)
        << "an open while the camera holds another session was not refused busy";
    EXPECT_GT(cam.busyAnswers(), busyBefore);
    Zecam_Close(h);

    // The held session's time-out passes; the user tries again.
    cam.setSessionTimeout(300);
    HRESULT started = ZECAM_E_BUSY;
    h = nullptr;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            if (h) Zecam_Close(h);
            h = Zecam_Open("~REJOIN1~1");
            if (!h || Zecam_put_Option(h, ZECAM_OPTION_Raw, 1) < 0) return false;
            started = Zecam_StartPullModeWithCallback(h, nullptr, nullptr);
            return started == ZECAM_S_OK;
        },
        std::chrono::seconds(60) * testsupport::WaitScale()))
        << "the open after the held session's time-out: 0x" << std::hex << unsigned(started);
    EXPECT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
              ZECAM_S_OK)
        << "no frame after the camera came back";
    // At the camera: the ended session's stop came before the new session's first start.
    const auto commands = cam.streamCommands();
    const auto firstNew = std::find_if(commands.begin(), commands.end(),
                                       [&](const auto& c) { return c.first == 'S' && c.second != ended; });
    ASSERT_NE(firstNew, commands.end()) << "the new session's start did not reach the camera";
    EXPECT_NE(std::find(commands.begin(), firstNew, std::make_pair('T', ended)), firstNew)
        << "the stream of the ended session was not stopped before the new start";
    Zecam_Close(h);
}

} // namespace
} // namespace zecam
