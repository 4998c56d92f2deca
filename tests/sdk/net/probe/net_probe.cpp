// Runs under zecam-sim (simulated USB cameras attached) with two simulated network cameras of one
// model on loopback addresses of their own: a client of the public interface that prints the
// enumeration ("name|id" per entry of Zecam_EnumV2), then "open <id> ok|null" for each network
// camera by its id and by its address, with "again <id> ok|busy|null" for a second open while the
// first is held. With --listed it makes no camera of its own and lists those the SDK finds.
#include "../netfixture.h"

#include <zecam.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// With --listed: the network cameras that the SDK finds through the machine's own adapters, as
// "name|id" lines, once one is listed and a few more rounds of discovery have passed (a camera seen
// through a second adapter is listed in the same round).
int PrintListed() {
    Zecam_GigeEnable(nullptr, nullptr);
    std::vector<OrbcamDeviceV2> all(16);
    auto networked = [&] {
        std::vector<std::string> lines;
        const unsigned n = Zecam_EnumV2(all.data());
        for (unsigned i = 0; i < n; ++i)
            if (all[i].id[0] == '~') lines.push_back(std::string(all[i].displayname) + "|" + all[i].id);
        return lines;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (networked().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between enumerations
    std::this_thread::sleep_for(std::chrono::seconds(3));           // three more discovery requests
    for (const std::string& line : networked()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace zecam;
    if (argc > 1 && std::strcmp(argv[1], "--listed") == 0) return PrintListed();
    sim::SimNetCameraConfig a;
    a.sn = "NETA";
    a.address = 0x7F000002;
    a.mac[5] = 0x0A;
    sim::SimNetCamera first(a);
    sim::SimNetCameraConfig b;
    b.sn = "NETB";
    b.address = 0x7F000003;
    b.mac[5] = 0x0B;
    b.discoveryPort = first.discoveryPort();
    sim::SimNetCamera second(b);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(first.discoveryPort()));
    if (!test::PatientCommandChannel()) std::printf("the command channel's settings were refused\n");
    Zecam_GigeEnable(nullptr, nullptr);

    std::vector<OrbcamDeviceV2> all(16);
    unsigned n = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    unsigned networked = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        n = Zecam_EnumV2(all.data());
        networked = 0;
        for (unsigned i = 0; i < n; ++i) networked += all[i].id[0] == '~';
        if (networked == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between enumerations
    }
    for (unsigned i = 0; i < n; ++i) std::printf("%s|%s\n", all[i].displayname, all[i].id);
    for (const char* id : {"~NETA~1", "ip:127.0.0.2", "~NETB~1", "ip:127.0.0.3"}) {
        HZecam h = Zecam_Open(id);
        std::printf("open %s %s\n", id, h ? "ok" : "null");
        if (!h) continue;
        // The second handle keeps the refusal of its open and reports it.
        HZecam again = Zecam_Open(id);
        const char* verdict = !again ? "null"
                              : Zecam_StartPullModeWithCallback(again, nullptr, nullptr) == ZECAM_E_BUSY
                                  ? "busy"
                                  : "ok";
        std::printf("again %s %s\n", id, verdict);
        if (again) Zecam_Close(again);
        Zecam_Close(h);
    }
    std::printf("opens %u %u closes %u %u\n", first.countType('O'), second.countType('O'),
                first.countType('C'), second.countType('C'));
    std::fflush(stdout);
    return 0;
}
