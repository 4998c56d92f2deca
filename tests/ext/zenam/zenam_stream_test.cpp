// libzenam through its flat interface against the test network camera that each test starts on
// 127.0.0.1: enumeration from the camera list and by WS-Discovery, open, streaming (event 4, then a pull
// of the announced size), parameters, recording read back by ffprobe, and the camera going away.
#include "discovery.h"
#include "ffprobetext.h"
#include "sim/net/scriptedserver.h"
#include "sim/net/streamcamera.h"
#include "tests/app/support/filesizelimit.h"
#include "tests/sdk/support/waitfor.h"

#include <zenam.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using zenamsim::StreamCamera;
using zenamsim::StreamCodec;

// The events the library reported, by code.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::map<unsigned, int> count;
    std::map<unsigned, unsigned> lastParam;
    std::vector<std::chrono::steady_clock::time_point> imageTimes; // when each picture was announced

    static void callback(unsigned event, unsigned param, void* ctx, OrbnamEventExtra*) {
        auto* e = static_cast<Events*>(ctx);
        std::lock_guard<std::mutex> g(e->m);
        ++e->count[event];
        e->lastParam[event] = param;
        if (event == ZENAM_EVENT_IMAGE) e->imageTimes.push_back(std::chrono::steady_clock::now());
        e->cv.notify_all();
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard<std::mutex> g(m);
        return imageTimes;
    }
    int seen(unsigned event) {
        std::lock_guard<std::mutex> g(m);
        return count[event];
    }
    unsigned param(unsigned event) {
        std::lock_guard<std::mutex> g(m);
        return lastParam[event];
    }
    // True once event has been seen at least n times; the bound (seconds a wait-scale) only keeps a
    // broken camera from hanging the test.
    bool waitFor(unsigned event, int n, int seconds = 20) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(seconds) * testsupport::WaitScale(),
                           [&] { return count[event] >= n; });
    }
};

class ZenamStream : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zenam-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_list = m_dir + "/cameras.ini";
        ::setenv("ZENAM_CONFIG", m_list.c_str(), 1);
        ::setenv("ZENAM_DISCOVERY_ADDRESS", "127.0.0.1:9", 1);
    }
    void TearDown() override {
        Zenam_Fini();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // The list file; probe gives the [discovery] section's probe switch.
    void writeList(const std::vector<std::string>& urls, bool probe = false) {
        std::ofstream f(m_list);
        for (const std::string& u : urls) f << "[camera]\nname=Test camera\nurl=" << u << "\n";
        f << "[discovery]\nprobe=" << (probe ? 1 : 0) << "\nwait=500\n";
    }
    // Opens the single listed camera and starts it streaming.
    ZenamHandle openStreaming(OrbnamDevice* dev) {
        if (Zenam_Enum(dev, 1) != 1) return nullptr;
        ZenamHandle h = Zenam_Open(dev);
        if (h && Zenam_StartPullModeWithCallback(h, &m_events) != 0) {
            Zenam_Close(h);
            return nullptr;
        }
        return h;
    }
    // Pulls the next picture after the frames already announced.
    bool pullNext(ZenamHandle h, std::vector<uint8_t>& buf, int* w, int* hgt) {
        for (int tries = 0; tries < 3; ++tries) {
            if (!m_events.waitFor(ZENAM_EVENT_IMAGE, m_events.seen(ZENAM_EVENT_IMAGE) + 1)) return false;
            if (Zenam_PullImage(h, buf.data(), 24, w, hgt) == 0) return true;
        }
        return false;
    }

    Events m_events;
    std::string m_dir;
    std::string m_list;
};

// The colour at (x, y) of a 24-bit BGR picture with rows padded to 4 bytes.
struct Bgr {
    int b, g, r;
};
Bgr at(const std::vector<uint8_t>& buf, int w, int x, int y) {
    const size_t stride = static_cast<size_t>((w * 3 + 3) & ~3);
    const uint8_t* p = buf.data() + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
    return Bgr{p[0], p[1], p[2]};
}

struct StreamCase {
    const char* name;
    StreamCodec codec;
    bool http;
    const char* clip;
};

class ZenamStreamKinds : public ZenamStream, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ZenamStreamKinds, EnumerateOpenStreamRecordClose) {
    const StreamCase& c = GetParam();
    StreamCamera cam;
    ASSERT_TRUE(cam.start(c.codec, 320, 240, 25));
    writeList({c.http ? cam.httpUrl() : cam.rtspUrl()});
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);

    OrbnamDevice dev[64];
    ASSERT_EQ(Zenam_Enum(dev, 64), 1u);
    EXPECT_STREQ(dev[0].displayname, "Test camera");
    EXPECT_NE(dev[0].para[ZENAM_PARA_EXPOTIME - 1].unavailable, 0u); // what the stream does not offer
    EXPECT_EQ(dev[0].para[ZENAM_PARA_HFLIP - 1].unavailable, 0u);
    EXPECT_EQ(dev[0].para[ZENAM_PARA_RESOLUTION - 1].max, 0);

    ZenamHandle h = Zenam_Open(&dev[0]);
    ASSERT_NE(h, nullptr) << "the test camera did not answer";
    int w = 0, hgt = 0;
    ASSERT_EQ(Zenam_get_Size(h, &w, &hgt), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hgt, 240);
    OrbnamResolution res{};
    EXPECT_EQ(Zenam_get_Resolution(&dev[0], &res), 1);
    EXPECT_EQ(res.width[0], 320);
    EXPECT_EQ(res.height[0], 240);

    ASSERT_EQ(Zenam_StartPullModeWithCallback(h, &m_events), 0);
    std::vector<uint8_t> buf(static_cast<size_t>(320 * 3) * 240);
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt)) << "no picture from the camera";
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hgt, 240);
    // Red on the left, blue on the right, in BGR order.
    const Bgr left = at(buf, w, 80, 160), right = at(buf, w, 240, 160);
    EXPECT_GT(left.r, 150);
    EXPECT_LT(left.b, 100);
    EXPECT_GT(right.b, 150);
    EXPECT_LT(right.r, 100);

    const std::string clip = m_dir + "/" + c.clip;
    ASSERT_EQ(Zenam_Record(h, clip.c_str()), 0);
    const int seen = m_events.seen(ZENAM_EVENT_IMAGE);
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, seen + 40));
    ASSERT_EQ(Zenam_Record(h, nullptr), 0);
    const std::string probe = zenamtest::StreamSummary(clip, zenamtest::ProbeText::Both);
    int cw = 0, ch = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d", &cw, &ch, &frames), 3) << probe;
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 240);
    EXPECT_GE(frames, 10) << probe;

    Zenam_Close(h);
    EXPECT_EQ(m_events.seen(ZENAM_EVENT_ERROR), 0);
    EXPECT_EQ(Zenam_get_Size(h, &w, &hgt), ZENAM_E_INVALIDARG); // a closed handle is refused
}

INSTANTIATE_TEST_SUITE_P(Streams, ZenamStreamKinds,
                         ::testing::Values(StreamCase{"RtspH264", StreamCodec::H264, false, "clip.mp4"},
                                           StreamCase{"RtspMjpeg", StreamCodec::Mjpeg, false, "clip.avi"},
                                           StreamCase{"HttpMjpeg", StreamCodec::Mjpeg, true, "clip.mkv"}),
                         [](const ::testing::TestParamInfo<StreamCase>& i) { return i.param.name; });

// MJPEG over HTTP carries no times of its own (FFmpeg's demuxer numbers the pictures at a guessed 25 per
// second): a recording of a camera sending 15 pictures per second is timed by their arrival. Each packet
// is written just before its picture is announced, so the file's span from its first to its last packet
// covers at least the announcements from the second after Record returned to the one before the stop.
TEST_F(ZenamStream, HttpMjpegRecordingIsTimedByArrival) {
    StreamCamera cam;
    ASSERT_TRUE(cam.start(StreamCodec::Mjpeg, 160, 120, 15));
    writeList({cam.httpUrl()});
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    OrbnamDevice dev[1];
    ZenamHandle h = openStreaming(dev);
    ASSERT_NE(h, nullptr) << "the test camera did not answer";
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, 1)) << "no picture from the camera";

    const std::string clip = m_dir + "/slow.mkv";
    ASSERT_EQ(Zenam_Record(h, clip.c_str()), 0);
    const size_t first = m_events.times().size() + 1;
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, static_cast<int>(first) + 20));
    const std::vector<std::chrono::steady_clock::time_point> seen = m_events.times();
    ASSERT_EQ(Zenam_Record(h, nullptr), 0);
    Zenam_Close(h);

    const std::vector<double> pts = zenamtest::PacketTimes(clip);
    ASSERT_GE(pts.size(), 20u);
    EXPECT_EQ(pts.front(), 0.0); // the clip starts at its first picture
    const double span = pts.back() - pts.front();
    const double announced = std::chrono::duration<double>(seen[seen.size() - 2] - seen[first]).count();
    // Millisecond time stamps: 2 ms of rounding at the two ends.
    EXPECT_GE(span + 0.002, announced) << pts.size() << " packets";
}

// The bytes of the file at path; -1 when there is none.
long fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A disk that fills while the stream is recorded (a file-size limit a little past the file as it
// stands), once before the first fragment or cluster has reached the file and once after: the library
// says that the recording stopped, and its stop then tells how the file ended. A file with no frame is
// gone and told as such (ZENAM_E_NODATA); one that is kept plays at least one frame as another program
// reads it. MP4 is written in fragments of a second, Matroska in clusters that end at a key frame. For
// the early limit the camera sends a key frame every four seconds: the recording, which starts at one,
// writes nothing for a second at least after the limit is set.
TEST_F(ZenamStream, ADiskThatFillsLeavesAPlayingRecordingOrNone) {
    const struct {
        const char* name;
        const char* clip;
        bool afterFirst; // the limit is set once a first part of the recording is in the file
    } cases[] = {
        {"mp4 before its first fragment", "early.mp4", false},
        {"mp4 after its first fragment", "later.mp4", true},
        {"mkv before its first cluster", "early.mkv", false},
        {"mkv after its first cluster", "later.mkv", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCamera cam;
        if (!c.afterFirst) cam.setKeyInterval(100);
        ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
        writeList({cam.rtspUrl()});
        {
            std::lock_guard<std::mutex> g(m_events.m);
            m_events.count.clear();
            m_events.lastParam.clear();
        }
        ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
        OrbnamDevice dev[1];
        ZenamHandle h = openStreaming(dev);
        ASSERT_NE(h, nullptr) << "the test camera did not answer";
        ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, 1)) << "no picture from the camera";

        const std::string clip = m_dir + "/" + c.clip;
        ASSERT_EQ(Zenam_Record(h, clip.c_str()), 0);
        const long start = fileBytes(clip);
        ASSERT_GT(start, 0);
        if (c.afterFirst) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (fileBytes(clip) <= start + 1000 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_GT(fileBytes(clip), start + 1000) << "no part of the recording reached the file";
        }
        bool stopped = false;
        {
            testsupport::FileSizeLimit full(static_cast<rlim_t>(fileBytes(clip) + 1001));
            ASSERT_TRUE(full.ok());
            std::unique_lock<std::mutex> g(m_events.m);
            stopped = m_events.cv.wait_for(g, std::chrono::seconds(60) * testsupport::WaitScale(), [&] {
                return m_events.lastParam[ZENAM_EVENT_RECORD] == ZENAM_RECORD_FAILED;
            });
        }
        const int32_t ended = Zenam_Record(h, nullptr);
        Zenam_Close(h);
        Zenam_Fini();
        ASSERT_TRUE(stopped) << "the recording did not stop at the limit";
        if (!c.afterFirst) {
            EXPECT_EQ(ended, ZENAM_E_NODATA);
            EXPECT_EQ(fileBytes(clip), -1) << "a file without a frame was left";
            continue;
        }
        EXPECT_EQ(ended, ZENAM_E_WRITEFAULT);
        const std::string probe = zenamtest::StreamSummary(clip, zenamtest::ProbeText::Output);
        int cw = 0, ch = 0, frames = 0;
        ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d", &cw, &ch, &frames), 3) << probe;
        EXPECT_GE(frames, 1) << probe;
    }
}

// A camera that closes its connections, or one that stops sending while they stay open: event 0x80
// once, telling which it was, and the handle closes without waiting on the network.
TEST_F(ZenamStream, CameraGoingAwayGivesErrorEventAndCloses) {
    for (const bool hang : {false, true}) {
        StreamCamera cam;
        ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
        writeList({cam.rtspUrl()});
        ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
        const int errors = m_events.seen(ZENAM_EVENT_ERROR);
        OrbnamDevice dev{};
        ZenamHandle h = openStreaming(&dev);
        ASSERT_NE(h, nullptr) << "the test camera did not answer";
        ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, m_events.seen(ZENAM_EVENT_IMAGE) + 1));
        if (hang)
            cam.freeze();
        else
            cam.stop();
        EXPECT_TRUE(m_events.waitFor(ZENAM_EVENT_ERROR, errors + 1)) << "no error event, hang " << hang;
        EXPECT_EQ(m_events.param(ZENAM_EVENT_ERROR),
                  static_cast<unsigned>(hang ? ZENAM_REASON_TIMEOUT : ZENAM_REASON_LOST));
        Zenam_Close(h);
        EXPECT_EQ(m_events.seen(ZENAM_EVENT_ERROR), errors + 1);
        Zenam_Fini();
    }
}

// Each way an open fails gives its own reason: the server of each case answers as such a camera does.
TEST_F(ZenamStream, OpenFailuresTellWhichItWas) {
    using zenamsim::ScriptedServer;
    const std::string junk(3000, 'x');
    const struct {
        const char* name;
        const char* scheme; // "http" or "rtsp"
        std::function<std::string(const std::string&)> reply;
        int32_t reason;
        bool closes; // the server closes the connection after its reply
    } cases[] = {
        {"http credentials", "http",
         [](const std::string&) {
             return std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                                "Content-Length: 0\r\n\r\n");
         },
         ZENAM_REASON_AUTH, false},
        {"rtsp credentials", "rtsp",
         [](const std::string& q) {
             return "RTSP/1.0 401 Unauthorized\r\nCSeq: " + ScriptedServer::cseq(q) +
                    "\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
         },
         ZENAM_REASON_AUTH, false},
        {"http not found", "http",
         [](const std::string&) {
             return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
         },
         ZENAM_REASON_NOTFOUND, false},
        {"rtsp not found", "rtsp",
         [](const std::string& q) {
             if (q.compare(0, 7, "OPTIONS") == 0)
                 return "RTSP/1.0 200 OK\r\nCSeq: " + ScriptedServer::cseq(q) +
                        "\r\nPublic: DESCRIBE\r\n\r\n";
             return "RTSP/1.0 404 Not Found\r\nCSeq: " + ScriptedServer::cseq(q) + "\r\n\r\n";
         },
         ZENAM_REASON_NOTFOUND, false},
        {"http garbage", "http",
         [junk](const std::string&) {
             return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                    std::to_string(junk.size()) + "\r\n\r\n" + junk;
         },
         ZENAM_REASON_NOSTREAM, false},
        // Junk with no length: the body runs until the connection ends, and it ends early or never.
        {"http garbage without length, closed", "http",
         [junk](const std::string&) { return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + junk; },
         ZENAM_REASON_NOSTREAM, true},
        {"http garbage without length, held", "http",
         [junk](const std::string&) { return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + junk; },
         ZENAM_REASON_NOSTREAM, false},
        {"http server error", "http",
         [](const std::string&) {
             return std::string("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
         },
         ZENAM_REASON_SERVER, false},
        {"rtsp server error", "rtsp",
         [](const std::string& q) {
             return "RTSP/1.0 500 Internal Server Error\r\nCSeq: " + ScriptedServer::cseq(q) + "\r\n\r\n";
         },
         ZENAM_REASON_SERVER, false},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        ASSERT_TRUE(server.start(c.reply, c.closes));
        writeList(
            {std::string(c.scheme) + "://user:wrong@127.0.0.1:" + std::to_string(server.port()) + "/live"});
        OrbnamDevice dev{};
        ASSERT_EQ(Zenam_Enum(&dev, 1), 1u);
        int32_t reason = -1;
        EXPECT_EQ(Zenam_OpenEx(&dev, &reason), nullptr) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_GE(server.accepted(), 1) << c.name;
    }

    // Nothing listens at the address.
    int port = 0;
    {
        ScriptedServer gone;
        ASSERT_TRUE(gone.startHolding(0));
        port = gone.port();
    }
    writeList({"rtsp://127.0.0.1:" + std::to_string(port) + "/live"});
    OrbnamDevice dev{};
    ASSERT_EQ(Zenam_Enum(&dev, 1), 1u);
    int32_t reason = -1;
    EXPECT_EQ(Zenam_OpenEx(&dev, &reason), nullptr);
    EXPECT_EQ(reason, ZENAM_REASON_REFUSED);

    // A host name that does not resolve. Its first label is longer than a name may have, so that the
    // look-up fails on this machine without a query leaving it.
    const std::string noHost = std::string(64, 'n') + ".invalid";
    for (const std::string& url : {"rtsp://" + noHost + ":554/live", "http://" + noHost + "/video.mjpg"}) {
        writeList({url});
        ASSERT_EQ(Zenam_Enum(&dev, 1), 1u);
        reason = -1;
        EXPECT_EQ(Zenam_OpenEx(&dev, &reason), nullptr) << url;
        EXPECT_EQ(reason, ZENAM_REASON_NOHOST) << url;
    }

    // A server that accepts and then says nothing: the open gives up on its own.
    ScriptedServer silent;
    ASSERT_TRUE(silent.startHolding(0));
    writeList({"http://127.0.0.1:" + std::to_string(silent.port()) + "/video.mjpg"});
    ASSERT_EQ(Zenam_Enum(&dev, 1), 1u);
    EXPECT_EQ(Zenam_OpenEx(&dev, &reason), nullptr);
    EXPECT_EQ(reason, ZENAM_REASON_TIMEOUT);
}

// An address that cannot be connected to as written stays in the list, and opening it says that the
// address cannot be used: nothing was asked of any camera, so no answer is blamed.
TEST_F(ZenamStream, UnusableAddressesAreToldAsSuch) {
    const char* const urls[] = {
        "rtsp://127.0.0.1:99999/live",   // port out of range
        "http://127.0.0.1:0/video.mjpg", // port 0
        "rtsp://127.0.0.1:55a4/live",    // port not a number
        "http://127.0.0.1:/video.mjpg",  // colon without a port
        "rtsp://:554/live",              // no host
        "http://[::1/video.mjpg",        // unclosed IPv6 host
        "rtsp://127.0.0.1 554/live",     // a space in the address
    };
    for (const char* url : urls) {
        writeList({url});
        OrbnamDevice dev{};
        ASSERT_EQ(Zenam_Enum(&dev, 1), 1u) << url;
        int32_t reason = -1;
        EXPECT_EQ(Zenam_OpenEx(&dev, &reason), nullptr) << url;
        EXPECT_EQ(reason, ZENAM_REASON_ADDRESS) << url;
    }
}

// An open that a trickling server holds ends as soon as another thread cancels it.
TEST_F(ZenamStream, CancelEndsAnOpenInProgress) {
    zenamsim::ScriptedServer server;
    ASSERT_TRUE(server.startHolding(200));
    writeList({"rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live"});
    OrbnamDevice dev{};
    ASSERT_EQ(Zenam_Enum(&dev, 1), 1u);
    std::atomic<int32_t> reason{-1};
    std::atomic<bool> done{false};
    std::thread opener([&] {
        int32_t r = -1;
        EXPECT_EQ(Zenam_OpenEx(&dev, &r), nullptr);
        reason = r;
        done = true;
    });
    for (int i = 0; i < 2000 && server.accepted() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(server.accepted(), 1);
    ASSERT_FALSE(done.load()) << "the trickling server did not hold the open";
    EXPECT_EQ(Zenam_CancelOpen(&dev), 0);
    opener.join();
    EXPECT_EQ(reason.load(), ZENAM_REASON_CANCELLED);
    // The connection is given up, not left to the server.
    for (int i = 0; i < 2000 && server.closedByClient() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.closedByClient(), 1);
}

TEST_F(ZenamStream, ParametersActOnThePicture) {
    StreamCamera cam;
    ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
    writeList({cam.rtspUrl()});
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    OrbnamDevice dev{};
    ZenamHandle h = openStreaming(&dev);
    ASSERT_NE(h, nullptr) << "the test camera did not answer";
    std::vector<uint8_t> buf(static_cast<size_t>(320 * 3) * 240);
    int w = 0, hgt = 0;

    const struct {
        unsigned id;
        int value;
        int32_t status;
    } puts[] = {{ZENAM_PARA_HFLIP, 2, ZENAM_E_INVALIDARG},
                {ZENAM_PARA_BRIGHTNESS, 101, ZENAM_E_INVALIDARG},
                {ZENAM_PARA_RESOLUTION, 1, ZENAM_E_INVALIDARG},
                {ZENAM_PARA_EXPOTIME, 100, ZENAM_E_NOTIMPL},
                {ZENAM_PARA_HFLIP, 1, 0},
                {ZENAM_PARA_BRIGHTNESS, -50, 0}};
    for (const auto& p : puts)
        EXPECT_EQ(Zenam_put_Para(h, p.id, p.value), p.status) << p.id << " " << p.value;
    int v = 0;
    EXPECT_EQ(Zenam_get_Para(h, ZENAM_PARA_HFLIP, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Zenam_get_Para(h, ZENAM_PARA_GAIN, &v), ZENAM_E_NOTIMPL);

    // Mirrored: blue on the left now; and darker for a lower brightness.
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    const Bgr dark = at(buf, w, 80, 160);
    EXPECT_GT(dark.b, dark.r);
    ASSERT_EQ(Zenam_put_Para(h, ZENAM_PARA_BRIGHTNESS, 0), 0);
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    EXPECT_GT(at(buf, w, 80, 160).b, dark.b + 20);
    Zenam_Close(h);
}

// Pictures keep the size announced at open (the caller's buffer is made for it) when the camera
// changes its size mid-stream; the change is reported as parameter 39.
TEST_F(ZenamStream, SizeChangeMidStreamKeepsTheAnnouncedSizeAndIsReported) {
    StreamCamera cam;
    ASSERT_TRUE(cam.start(StreamCodec::Mjpeg, 320, 240, 25));
    writeList({cam.httpUrl()});
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    OrbnamDevice dev{};
    ZenamHandle h = openStreaming(&dev);
    ASSERT_NE(h, nullptr) << "the test camera did not answer";
    std::vector<uint8_t> buf(static_cast<size_t>(320 * 3) * 240 + 1, 0x5A);
    int w = 0, hgt = 0;
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    cam.resizeHttp(640, 480);
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_PARA, 1));
    ASSERT_TRUE(pullNext(h, buf, &w, &hgt));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hgt, 240);
    EXPECT_EQ(buf.back(), 0x5A); // nothing written past the announced picture
    const Bgr right = at(buf, w, 240, 160);
    EXPECT_GT(right.b, 150);
    Zenam_Close(h);
}

TEST_F(ZenamStream, ListChangesAreAnnounced) {
    writeList({});
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    OrbnamDevice dev[4];
    EXPECT_EQ(Zenam_Enum(dev, 4), 0u);
    writeList({"rtsp://127.0.0.1:9/a", "http://127.0.0.1:9/b.mjpg"});
    EXPECT_TRUE(m_events.waitFor(ZENAM_EVENT_LIST, 1));
    EXPECT_EQ(Zenam_Enum(dev, 4), 2u);
    EXPECT_EQ(Zenam_Enum(dev, 1), 1u);
    // Off: no cameras.
    ASSERT_EQ(Zenam_PriFlag(0, 2), 0);
    EXPECT_EQ(Zenam_Enum(dev, 4), 0u);
    ASSERT_EQ(Zenam_PriFlag(0, 1), 0);
    EXPECT_EQ(Zenam_Enum(dev, 4), 2u);
    // An unreachable camera fails to open, in bounded time.
    EXPECT_EQ(Zenam_Open(&dev[0]), nullptr);
}

// A probe answered by the test camera: only an answer to this probe counts.
TEST_F(ZenamStream, DiscoveryFindsTheCameraThatAnswersThisProbe) {
    const struct {
        const char* relatesTo;
        size_t found;
    } cases[] = {{"", 1}, {"urn:uuid:00000000-0000-4000-8000-000000000000", 0}};
    for (const auto& c : cases) {
        StreamCamera cam;
        ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
        ASSERT_TRUE(cam.answerDiscovery("Lab cam", 0, c.relatesTo));
        zenam::DiscoverySettings d;
        d.address = "127.0.0.1";
        d.port = cam.discoveryPort();
        d.waitMs = 500;
        const std::vector<zenam::CameraEntry> found = zenam::probeNetwork(d, [] { return false; });
        ASSERT_EQ(found.size(), c.found) << c.relatesTo;
        if (c.found) {
            EXPECT_EQ(found[0].name, "Lab cam");
            EXPECT_EQ(found[0].url, cam.rtspUrl());
        }
    }
}

TEST_F(ZenamStream, DiscoveredCameraIsListedAndStreams) {
    StreamCamera cam;
    ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
    ASSERT_TRUE(cam.answerDiscovery("Lab cam"));
    ::setenv("ZENAM_DISCOVERY_ADDRESS", ("127.0.0.1:" + std::to_string(cam.discoveryPort())).c_str(), 1);
    writeList({}, true);
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_LIST, 1)) << "the camera did not answer the probe";
    OrbnamDevice dev{};
    ZenamHandle h = openStreaming(&dev);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(dev.displayname, "Lab cam");
    EXPECT_STREQ(dev.model, "ONVIF");
    EXPECT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, 1));
    Zenam_Close(h);
}

// Probe answers stop while the camera is open and streaming: its stream shows it is there, so it stays
// listed through more misses in a row than drop a silent camera. Closed, it goes after those misses.
TEST_F(ZenamStream, AnOpenCameraWhoseStreamDeliversOutlivesMissedProbes) {
    StreamCamera cam;
    ASSERT_TRUE(cam.start(StreamCodec::H264, 320, 240, 25));
    ASSERT_TRUE(cam.answerDiscovery("Lab cam"));
    ::setenv("ZENAM_DISCOVERY_ADDRESS", ("127.0.0.1:" + std::to_string(cam.discoveryPort())).c_str(), 1);
    std::ofstream(m_list) << "[discovery]\nprobe=1\nwait=300\ninterval=1\n";
    ASSERT_EQ(Zenam_Init(&Events::callback, &m_events), 0);
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_LIST, 1)) << "the camera did not answer the probe";
    OrbnamDevice dev{};
    ZenamHandle h = openStreaming(&dev);
    ASSERT_NE(h, nullptr) << "the test camera did not answer";
    ASSERT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, 1)) << "no picture from the camera";

    auto probesPassed = [&cam](int n) {
        const int until = cam.probesSeen() + n;
        for (int i = 0; i < 1200 && cam.probesSeen() < until; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return cam.probesSeen() >= until;
    };
    cam.ignoreProbes(-1);
    // One more than the misses that drop a camera, and the one after it that the list may still show.
    ASSERT_TRUE(probesPassed(zenam::kMissedProbesToDrop + 2)) << "the library stopped probing";
    OrbnamDevice listed[4];
    EXPECT_EQ(Zenam_Enum(listed, 4), 1u) << "an open camera whose stream delivers was dropped";
    const int images = m_events.seen(ZENAM_EVENT_IMAGE);
    EXPECT_TRUE(m_events.waitFor(ZENAM_EVENT_IMAGE, images + 5)) << "the stream stopped";
    EXPECT_EQ(m_events.seen(ZENAM_EVENT_ERROR), 0);

    Zenam_Close(h);
    const int lists = m_events.seen(ZENAM_EVENT_LIST);
    EXPECT_TRUE(m_events.waitFor(ZENAM_EVENT_LIST, lists + 1, 60)) << "the closed, silent camera stayed";
    EXPECT_EQ(Zenam_Enum(listed, 4), 0u);
}

TEST(ZenamMjpg, DecodesIntoTheGivenSizeOnly) {
    // One JPEG from FFmpeg's own encoder: 16 x 8, mid grey.
    char tmpl[] = "/tmp/zenam-jpg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string jpg = std::string(tmpl) + "/a.jpg";
    ASSERT_EQ(
        std::system(("ffmpeg -v error -f lavfi -i color=c=gray:s=16x8 -frames:v 1 '" + jpg + "'").c_str()),
        0);
    std::ifstream f(jpg, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
    ZenamMjpgHandle d = MJPGDecoderOpen();
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> out(16 * 3 * 8, 0);
    int w = 8, h = 8; // too small a buffer: refused, with the size it needs
    EXPECT_EQ(MJPGDecoderDecode(d, data.data(), static_cast<int>(data.size()), out.data(), &w, &h),
              ZENAM_E_INVALIDARG);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(MJPGDecoderDecode(d, data.data(), static_cast<int>(data.size()), out.data(), &w, &h), 0);
    EXPECT_NEAR(out[0], 128, 8);
    EXPECT_NE(MJPGDecoderDecode(d, data.data(), 10, out.data(), &w, &h), 0);
    MJPGDecoderClose(d);
}

} // namespace

// FFmpeg's lines (a damaged stream's decoder errors) do not reach the program's error output once the
// library runs.
TEST(ZenamQuiet, FfmpegPrintsNothingOnStandardError) {
    av_log_set_level(AV_LOG_INFO);
    ASSERT_EQ(Zenam_Init(nullptr, nullptr), 0);
    char path[] = "/tmp/zenam_stderr_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    av_log(nullptr, AV_LOG_ERROR, "error while decoding MB 3 7\n");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    unlink(path);
    Zenam_Fini();
    EXPECT_EQ(st.st_size, 0);
}

// A discovered camera that misses a probe or two stays listed; it goes after the third miss in a row,
// and an answer in between starts its count again. While its stream delivers it counts as answered.
TEST(ZenamDiscoveryList, CamerasGoOnlyAfterSeveralMissedProbes) {
    const zenam::CameraEntry a{"net:a", "A", "rtsp://127.0.0.1:1/a", "tcp"};
    const zenam::CameraEntry b{"net:b", "B", "rtsp://127.0.0.1:2/b", "tcp"};
    std::map<std::string, int> missed;
    std::vector<zenam::CameraEntry> list = zenam::mergeProbeAnswers({}, {a, b}, missed);
    ASSERT_EQ(list.size(), 2u);
    const struct {
        std::vector<zenam::CameraEntry> answered;
        std::set<std::string> delivering;
        std::vector<std::string> listed;
    } probes[] = {
        {{b}, {}, {"net:a", "net:b"}},        // a missed once
        {{b}, {}, {"net:a", "net:b"}},        // twice
        {{a, b}, {}, {"net:a", "net:b"}},     // answered: its count starts again
        {{b}, {}, {"net:a", "net:b"}},        // a missed once again
        {{b}, {"net:a"}, {"net:a", "net:b"}}, // its stream delivers: as good as an answer
        {{b}, {"net:a"}, {"net:a", "net:b"}}, // ...however often
        {{b}, {"net:a"}, {"net:a", "net:b"}}, //
        {{}, {"net:a"}, {"net:a", "net:b"}},  // b missed once
        {{b}, {}, {"net:a", "net:b"}},        // a missed once, counted from its stream's end
        {{b}, {}, {"net:a", "net:b"}},        // twice
        {{b}, {}, {"net:b"}},                 // the third miss in a row: dropped
        {{b, a}, {}, {"net:b", "net:a"}},     // back as a new camera
        {{b}, {"net:c"}, {"net:b", "net:a"}}, // a stream of a camera never found adds nothing
    };
    for (const auto& p : probes) {
        list = zenam::mergeProbeAnswers(list, p.answered, missed, p.delivering);
        std::vector<std::string> ids;
        for (const auto& e : list) ids.push_back(e.id);
        EXPECT_EQ(ids, p.listed);
    }
}
