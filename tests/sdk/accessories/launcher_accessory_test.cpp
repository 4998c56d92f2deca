// A program run by zecam-sim with simulated accessories attached finds, opens and moves them through
// zecam.h alone: the focus units of both generations and the filter wheel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string RunUnderSim(const std::string& arguments) {
    const std::string command =
        std::string(ZECAM_SIM) + " " + arguments + " -- " + ZECAM_ACCESSORY_PROBE + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST(AccessoryLauncher, FocusUnitsAndFilterWheelMove) {
    const std::string out = RunUnderSim("--hid QWF2 --hid QWF --hid FILTERWHEEL");
    // Sorted by id, the HID focus unit first; both focus units show the row's display name "QWF",
    // numbered.
    const char* const expected[] = {
        "count 3\n",
        "QWF #1 open hid-0547-16c4-",
        "QWF #1 move 0x00000000\nQWF #1 position 1234\nQWF #1 beyond 0x80070057\nQWF #1 close\n",
        "QWF #2 open usb-0547-14ad-",
        "QWF #2 move 0x00000000\nQWF #2 position 1234\nQWF #2 beyond 0x80070057\nQWF #2 close\n",
        "FILTERWHEEL open usb-0547-bf10-",
        "FILTERWHEEL move 0x00000000\nFILTERWHEEL position 3\nFILTERWHEEL beyond 0x80070057\n"
        "FILTERWHEEL close\n",
    };
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

} // namespace
