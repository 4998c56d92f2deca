/*
 * Checks the lookups that turn an option name and a value's text into a number, and the static
 * table behind them. The tests go from parsing whole name and value pairs down to the name
 * comparison, the entry lookup and the table's shape, and end with eight threads asking for one
 * entry at once. They share no state of their own, so they can run in any order.
 */
#include "settings/stroption.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zecam;

namespace {

// One lookup and its result; expected counts just when ok is true, so the refused rows carry a 0
// that is not compared.
struct ParseCase {
    const char* option;
    const char* value;
    bool ok;
    int expected;
};

// Value text is matched as a name, not read as a number: "90" passes for Rotate because the option
// has a value so named, while "3" is refused for TriggerMode.
TEST(StrOption, ParseOptionValueTable) {
    const ParseCase cases[] = {
        {"TriggerMode", "soft", true, 1},
        {"LineMode3", "output", true, 1},     // numbered rule
        {"LineMode", "Input", true, 0},       // numbered entry, bare name
        {"LineSelector2", "GPIO0", false, 0}, // not numbered
        {"LineSelector", "gpio1", true, 3},
        {"Rotate", "90", true, 90},
        {"Rotate7", "270", true, 270},
        {"UARTBaudrate", "115200", true, 4},
        {"OutputFormat", "raw2", true, 253},
        {"OutputFormat", "RAW", true, 254},
        {"ConversionGain", "HDR", true, 2},
        {"ConversionGain", "MCG", true, 2},
        {"PixelFormat", "raw12pack", true, 12},
        {"pixelformat", "RAW14PACK", true, 20},
        {"PixelFormat", "RAW9", false, 0},
        {"AETrigger", "yes", true, 1},
        {"LineInverter2", "OFF", true, 0},
        {"AETrigger", "2", false, 0},
        {"AETrigger2", "On", false, 0}, // whole-name boolean option
        {"PseudoColorEnable", "custom", true, -1},
        {"GPS", "Offline", true, -1},
        {"Flush", "Both", true, 3},
        {"TriggerMode", "3", false, 0}, // digits are only text
        {"StrobeDelayMode1", "PRE-DELAY", true, 0},
        {"UARTLineMode", "rx/tx", true, 1},
        {"TriggerMode", "Sof", false, 0}, // whole names only
        {"TriggerMode", "Softx", false, 0},
        {"NoSuchOption", "Off", false, 0},
        {"", "Off", false, 0},
    };
    for (const ParseCase& c : cases) {
        // No row expects 12345, so finding it afterwards proves that a refused lookup left the
        // output alone.
        int value = 12345;
        EXPECT_EQ(ParseOptionValue(c.option, c.value, &value), c.ok) << c.option << " " << c.value;
        EXPECT_EQ(value, c.ok ? c.expected : 12345) << c.option << " " << c.value;
    }
    int value = 7;
    EXPECT_FALSE(ParseOptionValue(nullptr, "Off", &value));
    EXPECT_FALSE(ParseOptionValue("TriggerMode", nullptr, &value));
    EXPECT_FALSE(ParseOptionValue("TriggerMode", "Off", nullptr));
    EXPECT_EQ(value, 7);
}

TEST(StrOption, FoldingTouchesOnlyAsciiCapitals) {
    EXPECT_TRUE(FoldEqual("Opto-isolated-input", "OPTO-ISOLATED-INPUT"));
    EXPECT_FALSE(FoldEqual("a", "ab"));
    EXPECT_FALSE(FoldEqual("\xC3\x84", "\xC3\xA4")); // bytes above 127 compare as they are
    // Both pairs differ by just 0x20 (0x84 and 0xA4, 0x5B and 0x7B), the distance between an ASCII
    // capital and its small letter, so a fold that flips that bit without a range check fails
    // here.
    EXPECT_FALSE(FoldEqual("[", "{"));               // only 'A'..'Z' fold
    EXPECT_TRUE(FoldEqualNumbered("LineMode", "linemode12"));
    EXPECT_FALSE(FoldEqualNumbered("LineMode", "LineMode1x"));
    EXPECT_FALSE(FoldEqualNumbered("LineMode", "LineMod"));
}

TEST(StrOption, FindStrOption) {
    const StrOption& trigger = findStrOption("triggermode");
    ASSERT_NE(trigger.name, nullptr);
    EXPECT_STREQ(trigger.name, "TriggerMode");
    // Stops the test on a shorter list, since values[4] below would be read past its end.
    ASSERT_EQ(trigger.count, 5u);
    EXPECT_EQ(trigger.values[4].value, 4);
    EXPECT_STREQ(trigger.values[4].name, "Self");

    // An unknown name yields an empty entry, not a null reference. The cast gives the braced list
    // one element type; a bare nullptr would not compile beside the strings.
    for (const char* unknown : {"LineMode0", "", "Trigger", static_cast<const char*>(nullptr)}) {
        const StrOption& empty = findStrOption(unknown);
        EXPECT_EQ(empty.name, nullptr);
        EXPECT_EQ(empty.count, 0u);
        EXPECT_EQ(empty.numbered, 0);
    }
    // Shared lists keep their own entry names.
    EXPECT_STREQ(findStrOption("PWMSource").name, "PWMSource");
    EXPECT_EQ(findStrOption("PWMSource").count, 3u);
    EXPECT_EQ(findStrOption("DemosaicStill").count, 5u);
    EXPECT_EQ(findStrOption("PseudoColorEnable").count, 29u);
}

TEST(StrOption, TableShape) {
    const StrOption* table = StrOptionTable();
    EXPECT_STREQ(table[0].name, "DeviceScanType");
    EXPECT_STREQ(table[kStrOptionCount - 1].name, "Rotate");
    size_t numbered = 0;
    for (size_t i = 0; i < kStrOptionCount; ++i) {
        ASSERT_NE(table[i].name, nullptr);
        ASSERT_GT(table[i].count, 0u);
        // Adds the flag itself, so the sum is a number of entries as long as a set flag is 1.
        numbered += table[i].numbered;
    }
    EXPECT_EQ(numbered, 16u); // 14 I/O-line options, "DFCStatus" and "Rotate"
    // "OutputFormat" ends with 254 before 253; "ConversionGain" finds "MCG" first by value.
    const StrOption& out = findStrOption("OutputFormat");
    EXPECT_EQ(out.values[6].value, 254);
    EXPECT_EQ(out.values[7].value, 253);
    EXPECT_STREQ(findStrOption("ConversionGain").values[2].name, "MCG");
}

TEST(StrOption, BooleanNames) {
    EXPECT_TRUE(IsBooleanOption("colormatix"));
    EXPECT_TRUE(IsBooleanOption("OutputPause"));
    EXPECT_TRUE(IsBooleanOption("OutputPause3"));
    EXPECT_FALSE(IsBooleanOption("FFCEnable1"));
    EXPECT_FALSE(IsBooleanOption("ColorMatrix"));
    EXPECT_FALSE(IsBooleanOption(nullptr));
}

TEST(StrOption, ConcurrentFirstCallsSeeOneTable) {
    // Each process builds the table once; whichever thread comes first builds it, all see the same.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock and nothing
    // reallocates under them.
    std::vector<const StrOption*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &findStrOption("Rotate"); });
    // The joins must come before seen is read: they make the threads' writes visible here.
    for (auto& t : threads) t.join();
    // Compares addresses, not contents, so a second copy of the table would fail even with equal
    // entries.
    for (const StrOption* entry : seen) EXPECT_EQ(entry, seen[0]);
    EXPECT_STREQ(seen[0]->name, "Rotate");
}

} // namespace
