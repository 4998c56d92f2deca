// A client program of the public interface, for the tests of two programs on one network camera:
// `zecam_net_client PORT` finds network cameras through a loopback adapter whose broadcasts go to the
// discovery port PORT, and takes commands on its standard input, one a line, each answered with one line
// on its standard output:
//   open ID  "open 0x%08x": opens the camera (Zecam_Open) and starts its stream in pull mode with raw
//            frames; 0 when it streams, else the failing status (the start's status when the open was
//            refused: the handle keeps the refusal), "open null" without a handle
//   frames   "frames N D T": the frames this program has pulled, and the EvtDisconnected and
//            EvtNoFrameTimeout events it has received
//   close    "closed", after Zecam_Close
//   retry N ID  "retry B O": opens the camera N times as open does, closing it after each, as a program
//            that keeps trying a camera in use; B the opens refused busy, O the others
// The end of its input closes the camera and ends the program.
#include "../netfixture.h"

#include <zecam.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Client {
    HZecam h = nullptr;
    zecam::test::Events events;
    std::atomic<unsigned> frames{0};
    std::atomic<bool> pulling{false};
    std::thread puller;

    HRESULT open(const std::string& id) {
        h = zecam::test::OpenWhenFound(id.c_str());
        if (!h) return ZECAM_E_UNEXPECTED;
        HRESULT hr = Zecam_put_Option(h, ZECAM_OPTION_Raw, 1);
        if (hr >= 0) hr = Zecam_StartPullModeWithCallback(h, zecam::test::Events::OnEvent, &events);
        if (hr < 0) return hr;
        pulling = true;
        puller = std::thread([this] {
            std::vector<uint8_t> frame(640 * 480); // the default resolution in RAW8
            while (pulling) {
                OrbcamFrameInfoV4 info{};
                if (Zecam_WaitImageV4(h, 200, frame.data(), 0, 8, 0, &info) == ZECAM_S_OK) ++frames;
            }
        });
        return ZECAM_S_OK;
    }
    void close() {
        pulling = false;
        if (puller.joinable()) puller.join();
        if (h) Zecam_Close(h);
        h = nullptr;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zecam_net_client DISCOVERY-PORT\n");
        return 2;
    }
    using namespace zecam;
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(uint16_t(std::atoi(argv[1]))));
    if (!test::PatientCommandChannel()) std::fprintf(stderr, "the command channel's settings were refused\n");
    Zecam_GigeEnable(nullptr, nullptr);
    Client client;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("open ", 0) == 0) {
            const HRESULT hr = client.open(line.substr(5));
            if (!client.h)
                std::printf("open null\n");
            else
                std::printf("open 0x%08x\n", unsigned(hr));
        } else if (line == "frames") {
            std::printf("frames %u %u %u\n", client.frames.load(),
                        unsigned(client.events.count(EvtDisconnected)),
                        unsigned(client.events.count(EvtNoFrameTimeout)));
        } else if (line.rfind("retry ", 0) == 0) {
            unsigned tries = 0, busy = 0, other = 0;
            char id[64] = {};
            if (std::sscanf(line.c_str(), "retry %u %63s", &tries, id) == 2) {
                for (unsigned i = 0; i < tries; ++i) {
                    Client attempt;
                    (attempt.open(id) == ZECAM_E_BUSY ? busy : other)++;
                    attempt.close();
                }
            }
            std::printf("retry %u %u\n", busy, other);
        } else if (line == "close") {
            client.close();
            std::printf("closed\n");
        }
        std::fflush(stdout);
    }
    client.close();
    return 0;
}
