// The enumeration of a program that zecam-sim runs with two cameras and a HID accessory attached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunUnderSim(const std::string& arguments) {
    const std::string command =
        std::string(ZECAM_SIM) + " " + arguments + " -- " + ZECAM_ENUM_PROBE + " 2>/dev/null";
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

} // namespace
