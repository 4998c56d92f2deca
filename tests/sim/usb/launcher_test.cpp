// zecam-sim runs a program with simulated devices attached and hands back its exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

int RunSim(const std::string& arguments) {
    const std::string command = std::string(ZECAM_SIM) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kProbe = ZECAM_SIM_PROBE;

TEST(Launcher, ProgramSeesTheCamerasThroughLibusb) {
    EXPECT_EQ(RunSim("--camera RVA01:CAM42 --camera RVA02 -- " + kProbe + " usb 2 CAM42"), 0);
    EXPECT_EQ(RunSim("--camera RVA01 -- " + kProbe + " usb 1"), 0);
    EXPECT_EQ(RunSim("--camera RVA01 -- " + kProbe + " usb 2"), 1); // the probe's own failure
    EXPECT_EQ(RunSim("-- " + kProbe + " usb 0"), 0);
}

TEST(Launcher, ProgramSeesHidAccessoriesThroughHidapi) {
    EXPECT_EQ(RunSim("--hid QWF2 --camera RVA01 -- " + kProbe + " hid 1"), 0);
}

// An accessory comes on the wire of its own row: the filter wheel answers vendor requests even when
// named with --hid, and the focus unit QWF2 is a HID device even when named with --camera.
TEST(Launcher, AccessoriesKeepTheirOwnWire) {
    EXPECT_EQ(RunSim("--hid FILTERWHEEL -- " + kProbe + " usb 1"), 0);
    EXPECT_EQ(RunSim("--hid FILTERWHEEL -- " + kProbe + " hid 0"), 0);
    EXPECT_EQ(RunSim("--camera QWF2 -- " + kProbe + " hid 1"), 0);
}

TEST(Launcher, ExitCodeIsTheCommands) {
    EXPECT_EQ(RunSim("-- sh -c 'exit 7'"), 7);
    EXPECT_EQ(RunSim("--camera RVA01 -- true"), 0);
    EXPECT_EQ(RunSim("-- /nonexistent/program"), 127);
}

TEST(Launcher, BadCommandLines) {
    EXPECT_EQ(RunSim("--camera NOSUCH -- true"), 2);
    EXPECT_EQ(RunSim("--camera RVA01"), 2);
    EXPECT_EQ(RunSim("--camera RVA01 --"), 2);
    EXPECT_EQ(RunSim("--frobnicate -- true"), 2);
}

} // namespace
