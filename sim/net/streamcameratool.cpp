// zenam-streamcam [--codec h264|mjpeg] [--size WxH] [--fps N] [--rtsp-port N] [--http-port N]
//                 [--onvif NAME] [--discovery-port N]
// Serves the test network camera on 127.0.0.1 until it is interrupted, and prints its two addresses
// (one line each) for the camera list of libzenam. With --onvif it also answers WS-Discovery probes
// sent to 127.0.0.1 (on the port it prints as a third line) as an ONVIF camera of that name.
#include "sim/net/streamcamera.h"

extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    zenamsim::StreamCodec codec = zenamsim::StreamCodec::H264;
    int w = 640, h = 480, fps = 25, rtsp = 0, http = 0, discovery = 0;
    const char* onvif = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* a = argv[i];
        const char* v = argv[i + 1];
        if (!std::strcmp(a, "--codec"))
            codec = std::strcmp(v, "mjpeg") == 0 ? zenamsim::StreamCodec::Mjpeg : zenamsim::StreamCodec::H264;
        else if (!std::strcmp(a, "--size") && std::sscanf(v, "%dx%d", &w, &h) == 2)
            continue;
        else if (!std::strcmp(a, "--fps"))
            fps = std::atoi(v);
        else if (!std::strcmp(a, "--rtsp-port"))
            rtsp = std::atoi(v);
        else if (!std::strcmp(a, "--http-port"))
            http = std::atoi(v);
        else if (!std::strcmp(a, "--onvif"))
            onvif = v;
        else if (!std::strcmp(a, "--discovery-port"))
            discovery = std::atoi(v);
        else {
            std::fprintf(stderr, "unknown option %s\n", a);
            return 2;
        }
    }
    av_log_set_level(AV_LOG_ERROR);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    zenamsim::StreamCamera cam;
    if (w <= 0 || h <= 0 || fps <= 0 || !cam.start(codec, w, h, fps, rtsp, http)) {
        std::fprintf(stderr, "cannot start the camera\n");
        return 1;
    }
    if (onvif && !cam.answerDiscovery(onvif, discovery)) {
        std::fprintf(stderr, "cannot answer discovery\n");
        return 1;
    }
    std::printf("%s\n%s\n", cam.rtspUrl().c_str(), cam.httpUrl().c_str());
    if (onvif) std::printf("%d\n", cam.discoveryPort());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    cam.stop();
    return 0;
}
