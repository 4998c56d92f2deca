// The enumeration of a program that zecam-sim runs with two cameras and a HID accessory attached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The output of program (a shell command line, the probe's by default) run by zecam-sim with arguments.
std::string RunUnderSim(const std::string& arguments, const std::string& program = ZECAM_ENUM_PROBE) {
    const std::string command = std::string(ZECAM_SIM) + " " + arguments + " -- " + program + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(EnumLauncher, TwoCamerasAndAFocusUnit) {
    const std::string out = RunUnderSim("--camera RVA01 --camera RVA01 --hid QWF2");
    // Sorted by id: the HID accessory ("hid-") first, then the cameras numbered in id order.
    const size_t hid = out.find("QWF|hid-0547-16c4-");
    const size_t first = out.find("VX-2-H #1|usb-0547-11c0-1-");
    const size_t second = out.find("VX-2-H #2|usb-0547-11c0-1-");
    ASSERT_NE(hid, std::string::npos) << out;
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(hid, first);
    EXPECT_LT(first, second);
    EXPECT_NE(out.find("cameras 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("count 3\n"), std::string::npos) << out;
}

// Programs started together on one bus each list every camera on it. A program's first enumeration
// starts libusb's device monitor, and programs that start theirs at the same moment are where one used
// to list none: six programs each run a hundred and fifty first enumerations one after another, so that
// such moments come by the hundred (before the mend, about one run in a hundred listed none).
TEST(EnumLauncher, ProgramsStartedTogetherEachListEveryCamera) {
    constexpr int kPrograms = 6;
    constexpr int kRuns = 150;
    const std::string each = std::string(ZECAM_ENUM_PROBE) + " first " + std::to_string(kRuns);
    std::string script;
    for (int i = 0; i < kPrograms; ++i) script += each + " & ";
    const std::string out =
        RunUnderSim("--camera RVA01 --camera RVA01 --camera RVA01", "sh -c '" + script + "wait'");
    const std::string all = "fewest 3 of " + std::to_string(kRuns) + " (0 runs listed fewer than 3)\n";
    int listedAll = 0;
    for (size_t at = out.find(all); at != std::string::npos; at = out.find(all, at + 1)) ++listedAll;
    EXPECT_EQ(listedAll, kPrograms) << "a run listed fewer than the three cameras:\n" << out;
}

} // namespace
