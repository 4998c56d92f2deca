// Network and USB cameras side by side through the public interface of another program: the probe
// runs under zecam-sim with a simulated USB camera and two simulated network cameras of one model; and
// the launcher's own network camera (--net), seen through the one adapter of the program's network.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunUnderSim(const std::string& arguments, const std::string& probeArguments = "") {
    const std::string command = std::string(ZECAM_SIM) + " " + arguments + " -- " + ZECAM_NET_PROBE + " " +
                                probeArguments + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(NetworkOpen, EnumeratesBesideUsbAndOpensByIdAndAddress) {
    const std::string out = RunUnderSim("--camera RVA01");
    // One model twice: told apart by address, directly after the name.
    for (const char* line :
         {"VX-2-H|usb-0547-11c0-", "GSIM100(127.0.0.2)|~NETA~1\n", "GSIM100(127.0.0.3)|~NETB~1\n",
          "open ~NETA~1 ok\n", "open ip:127.0.0.2 ok\n", "open ~NETB~1 ok\n", "open ip:127.0.0.3 ok\n",
          "again ~NETA~1 busy\n", "again ip:127.0.0.3 busy\n", "opens 2 2 closes 2 2\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    }
}

// The launcher's network camera is another host on its own link: the program lists it once, through
// its adapter (and so by its name alone: no second entry of the name asks for its address).
TEST(NetworkOpen, TheLaunchersNetworkCameraIsListedOnce) {
    const std::string out = RunUnderSim("--net SIMNET0001:SimNet", "--listed");
    EXPECT_EQ(out.find("SimNet|~SIMNET0001~"), 0u) << out;
    EXPECT_EQ(out.find("~SIMNET0001~", out.find('\n')), std::string::npos) << "listed more than once:\n"
                                                                           << out;
}

} // namespace
