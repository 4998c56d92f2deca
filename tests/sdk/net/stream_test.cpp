// A network camera streams through the public interface: the device object opened by id starts the
// stream engine, raw frames are pulled whole and in order although the simulated camera drops
// packets, a stream that then delivers nothing tells the caller so after the no-frame time-out, and stop
// and close end the stream at the camera. One manager per process: this program has one test.
#include "netfixture.h"

#include <zecam.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zecam {
namespace {

// The frame number whose pattern the frame carries (0 when it carries none).
uint32_t FrameOf(const std::vector<uint8_t>& data) {
    for (uint32_t f = 1; f < 256; ++f) {
        if (data[0] != sim::SimNetFrameByte(f, 0)) continue;
        for (size_t i = 0; i < data.size(); ++i)
            if (data[i] != sim::SimNetFrameByte(f, i)) return 0;
        return f;
    }
    return 0;
}

// The nice value of the stream engine's receive thread (named "zecam-gvsp"); 99 when there is none.
// Whether this process may raise a thread's priority to the nice value (root, CAP_SYS_NICE or a nice
// limit that allows it): a thread of its own tries.
bool MayRaiseTo(int nice) {
    bool may = false;
    std::thread([&] { may = ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice) == 0; }).join();
    return may;
}

int ReceiveThreadNice() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return 99;
    int nice = 99;
    while (const dirent* e = ::readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "zecam-gvsp") continue;
        std::ifstream stat(task + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the name in parentheses: state is field 3, nice field 19.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19) nice = std::stoi(field);
    }
    ::closedir(dir);
    return nice;
}

TEST(NetworkStream, RawFramesArriveWholeThroughTheDeviceObject) {
    sim::SimNetCameraConfig config;
    config.sn = "STREAM1";
    config.description.model = "GSIMSTREAM";
    sim::SimNetCamera cam(config);
    sim::SimNetCamera::StreamConfig stream;
    stream.frameBytes = 640 * 480; // the default resolution in RAW8
    stream.intervalMs = 20;
    stream.maxFrames = 200;
    cam.setStream(stream);
    cam.dropStreamPackets(2, 10, 30);
    cam.setStreamLoss(2, 3);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam.discoveryPort()));
    ASSERT_TRUE(test::PatientCommandChannel());
    ASSERT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);

    HZecam h = test::OpenWhenFound("~STREAM1~1");
    ASSERT_NE(h, nullptr) << "the simulated camera was not found or not opened";
    ASSERT_GE(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), 0);
    ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_NoFrameTimeout, 500), ZECAM_S_OK);
    test::Events events;
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, test::Events::OnEvent, &events), ZECAM_S_OK);
    std::vector<uint8_t> frame(640 * 480);
    uint32_t last = 0;
    for (int i = 0; i < 8; ++i) {
        OrbcamFrameInfoV4 info{};
        ASSERT_EQ(Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 8, 0, &info),
                  ZECAM_S_OK)
            << i;
        EXPECT_EQ(info.width, 640u);
        EXPECT_EQ(info.height, 480u);
        const uint32_t f = FrameOf(frame);
        ASSERT_NE(f, 0u) << "frame " << i << " is not whole";
        EXPECT_GT(f, last);
        last = f;
    }
    EXPECT_GE(cam.resendRequests(), 1u) << "the dropped packets were asked for";
    // The receive thread runs at the device's thread priority (1 by default) and follows a change; where
    // the process may not raise a thread's priority (an ordinary user), it keeps the ordinary one.
    EXPECT_EQ(ReceiveThreadNice(), MayRaiseTo(-5) ? -5 : 0);
    ASSERT_EQ(Zecam_put_Option(h, 2 /* thread priority */, 2), ZECAM_S_OK);
    EXPECT_EQ(ReceiveThreadNice(), MayRaiseTo(-10) ? -10 : 0);
    // The camera stops sending frames (its frame reports go on): the caller hears of it.
    stream.maxFrames = 1;
    cam.setStream(stream);
    EXPECT_TRUE(
        cam.waitFor([&] { return events.count(EvtNoFrameTimeout) > 0; }, 10000 * testsupport::WaitScale()))
        << "no event after the frames stopped";
    EXPECT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    EXPECT_TRUE(cam.waitFor([&] { return !cam.streaming(); }, 30000 * testsupport::WaitScale()))
        << "the stop packet reached the camera";
    Zecam_Close(h);
    // One close, though a loaded host may send it more than once: a resend (its answer came late) repeats
    // its sequence number.
    const auto closes = [&] {
        std::set<uint32_t> seqs;
        for (const sim::SimNetPacket& p : cam.packets())
            if (p.type == 'C' && !p.toDiscoveryPort) seqs.insert(p.seq);
        return seqs.size();
    };
    EXPECT_TRUE(cam.waitFor([&] { return closes() > 0; }, 30000 * testsupport::WaitScale()))
        << "not closed at the camera";
    EXPECT_EQ(closes(), 1u) << "close datagrams: " << cam.countType('C');
}

} // namespace
} // namespace zecam
