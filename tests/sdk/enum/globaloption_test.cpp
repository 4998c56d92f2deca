// Global options and null-handle reads: one table of cases through the exports, and the log lines.
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/globaloption.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zecam {
namespace {

// The largest int serves as a marker, apart from the other values in the expected column, so the
// loop can tell a refused read from a value to compare.
constexpr int kNoRead = 0x7FFFFFFF; // the case does not read back

// The rows form one sequence, because the options are reset once before the loop: a refused row
// reads back what earlier rows left. GvcpTimeout 19 is refused and reads 0, 20 is stored, then 201
// is refused and still reads 20. Moving a row can change what later rows expect.
TEST(GlobalOptions, TableOfCases) {
    // The options are process-wide, so a copy is put back at the end. The checks are EXPECT, not
    // ASSERT, so a failed one still reaches that restore.
    const DllCfg saved = g_dllcfg;
    struct Case {
        const char* set; // name given to GlobalOption
        // Negative settings travel as their unsigned bit pattern: -250 goes in as 4294967046 and
        // reads back through an int as -250.
        unsigned value;
        HRESULT hr;
        const char* get; // name read back with GetGlobalOption (null: none)
        int expected;    // value read back, or kNoRead when the read is refused
    } cases[] = {
        {"gvcptimeout", 19, ZECAM_E_INVALIDARG, "GvcpTimeout", 0},
        {"GvcpTimeout", 20, ZECAM_S_OK, "gvcptimeout", 20},
        {"GvcpTimeout", 201, ZECAM_E_INVALIDARG, "GvcpTimeout", 20},
        {"GvcpLost", 500, ZECAM_S_OK, "GvcpLost", 500},
        {"GvcpLost", 500, ZECAM_S_OK, "GvspLost", 0}, // leaves GvspLost
        {"GvspLost", 10001, ZECAM_E_INVALIDARG, "GvspLost", 0},
        {"GvcpBlock", 70000, ZECAM_E_INVALIDARG, "GvspBlock", 0},
        {"GvcpBlock", 1000, ZECAM_S_OK, "GvspBlock", 1000},
        {"GvcpBlock", 1000, ZECAM_S_OK, "GvcpBlock", kNoRead}, // not readable under the setter's name
        {"GvcpRetry", 1, ZECAM_E_INVALIDARG, "GvcpRetry", 0},
        {"GvcpRetry", 20, ZECAM_S_OK, "GvcpRetry", 20},
        {"GvcpWaitPercent", 101, ZECAM_E_INVALIDARG, "GvcpWaitPercent", 1},
        {"GvcpWaitPercent", 100, ZECAM_S_OK, "GvcpWaitPercent", 100},
        {"MinTecTarget", static_cast<unsigned>(-3000), ZECAM_S_OK, "MinTecTarget", -2733},
        {"MinTecTarget", static_cast<unsigned>(-250), ZECAM_S_OK, "MinTecTarget", -250},
        {"MaxTecTarget", 400, ZECAM_S_OK, "maxtectarget", 400},
        {"TecFan", 7, ZECAM_S_OK, "TecFan", 1},
        {"TecFan", 0, ZECAM_S_OK, "TecFan", 0},
        {"MaxGamma", 0xFFFFFFFF, ZECAM_E_INVALIDARG, "MaxGamma", 180}, // unsigned: far above 400
        {"MaxGamma", 400, ZECAM_S_OK, "MaxGamma", 400},
        {"Governor", 1, ZECAM_E_INVALIDARG, "Governor", kNoRead},
        {"SupportWifi", 1, ZECAM_S_OK, "SupportWifi", kNoRead},
        {"TriggerMode", 1, ZECAM_S_OK, "TriggerMode", kNoRead},
        {"TriggerMode", 99, ZECAM_E_INVALIDARG, nullptr, 0},
        {"ToneMapping", 99, ZECAM_E_INVALIDARG, nullptr, 0},
        {"NoSuchName", 1, ZECAM_E_INVALIDARG, nullptr, 0},
        {"", 1, ZECAM_E_INVALIDARG, nullptr, 0},
    };
    // Refused rows that come first for their option depend on these defaults: GvcpWaitPercent
    // reads 1 and MaxGamma 180.
    g_dllcfg = DllCfg{};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " = " + std::to_string(static_cast<int>(c.value)));
        EXPECT_EQ(GlobalOption(c.set, c.value), c.hr);
        if (!c.get) continue;
        // No row expects this filler, so a read that reports success without writing the value
        // fails the comparison.
        int v = 0x5A5A;
        if (c.expected == kNoRead) {
            EXPECT_EQ(GetGlobalOption(c.get, &v), ZECAM_E_INVALIDARG);
        } else {
            EXPECT_EQ(GetGlobalOption(c.get, &v), ZECAM_S_OK);
            // The stored value can differ from the one given: MinTecTarget -3000 is limited to
            // -2733, and TecFan 7 becomes 1.
            EXPECT_EQ(v, c.expected);
        }
    }
    // TriggerMode can be set but not read by name, so the field is checked directly; it also shows
    // that the refused 99 left the earlier 1 in place.
    EXPECT_EQ(g_dllcfg.TriggerMode, 1);
    EXPECT_EQ(GetGlobalOption("GvspLost", nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(GlobalOption(nullptr, 1), ZECAM_E_INVALIDARG);
    g_dllcfg = saved;
}

// With a null handle these calls work on the global options, so values carry from one call to the
// next: the 300 stored as MaxGamma is read again in the table below.
TEST(GlobalOptions, ExportsWithoutHandle) {
    const DllCfg saved = g_dllcfg;
    int v = 0;
    EXPECT_EQ(Zecam_put_Option(nullptr, 113, 50), ZECAM_S_OK); // GvcpTimeout
    EXPECT_EQ(Zecam_get_Option(nullptr, 113, &v), ZECAM_S_OK);
    EXPECT_EQ(v, 50);
    EXPECT_EQ(Zecam_put_Option(nullptr, 0x1012, 1), ZECAM_E_INVALIDARG); // Governor
    EXPECT_EQ(Zecam_put_Option(nullptr, 1, 1), ZECAM_E_INVALIDARG);      // no global option
    EXPECT_EQ(Zecam_put_Int(nullptr, "MaxGamma", 300), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Int(nullptr, "maxgamma", &v), ZECAM_S_OK);
    EXPECT_EQ(v, 300);
    EXPECT_EQ(Zecam_put_Str(nullptr, "GvcpTimeout", "nonsense"), ZECAM_E_INVALIDARG);

    // DllReadPtr matches names by exact case, unlike get_Int above: "maxdefectpixel" answers,
    // "MaxDefectPixel" is refused and leaves the caller's -1.
    struct Read {
        const char* name;
        HRESULT hr;
        int value;
    } reads[] = {
        {"maxdefectsize", ZECAM_S_OK, 0x400000},
        {"maxdefectpixel", ZECAM_S_OK, 0xFFFFF},
        {"maxgamma", ZECAM_S_OK, 300},
        {"MaxDefectPixel", ZECAM_E_INVALIDARG, -1},
        {"mintectarget", ZECAM_S_OK, g_dllcfg.MinTecTarget},
    };
    for (const Read& r : reads) {
        int got = -1;
        EXPECT_EQ(DllReadPtr(nullptr, r.name, 0, &got), r.hr) << r.name;
        EXPECT_EQ(got, r.value) << r.name;
        // Set back to -1 so the second export has to deliver the value itself.
        got = -1;
        EXPECT_EQ(Zecam_readPtr(nullptr, r.name, 0, &got), r.hr) << r.name;
        EXPECT_EQ(got, r.value) << r.name;
    }
    EXPECT_EQ(DllReadPtr(nullptr, nullptr, 0, &v), ZECAM_E_POINTER);
    EXPECT_EQ(DllReadPtr(nullptr, "maxgamma", 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(DllWritePtr(nullptr, nullptr, 1, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(DllWritePtr(nullptr, "GvcpRetry", 5, nullptr), ZECAM_S_OK);
    EXPECT_EQ(g_dllcfg.GvcpRetry, 5);
    g_dllcfg = saved;
}

TEST(GlobalOptions, LogLines) {
    const DllCfg saved = g_dllcfg;
    // mkstemp writes the final name over the X characters, so this must be a writable array.
    char path[] = "/tmp/zecam_gopt_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(LogSetApplicationFile(path), ZECAM_S_OK);
    const uint32_t flag = g_privateFlag.load();
    g_privateFlag.store(0x8200);
    GlobalOption("gvcptimeout", 19);
    GlobalOption("GvcpLost", 500);
    GlobalOption("MinTecTarget", static_cast<unsigned>(-3000));
    GlobalOption("GvcpBlock", 70000);
    GlobalOption("Governor", 1);
    // Logging ends before the file is opened, so the text read back covers all five calls.
    LogShutdown();
    g_privateFlag.store(flag);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::remove(path);
    // The call used lower case, but the line carries the option's own spelling together with the
    // refused value and the range.
    EXPECT_NE(text.find("]GlobalOption: GvcpTimeout, out of range, 19, [20, 200]\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("]GlobalOption: GvcpLost = 500\n"), std::string::npos) << text;
    // The log shows the value asked for, not the limited -2733 that the table test reads back.
    EXPECT_NE(text.find("]GlobalOption: MinTecTarget = -3000\n"), std::string::npos) << text;
    // These two refusals leave no line, unlike the out-of-range GvcpTimeout.
    EXPECT_EQ(text.find("GvcpBlock"), std::string::npos) << text;
    EXPECT_EQ(text.find("Governor"), std::string::npos) << text;
    g_dllcfg = saved;
}

} // namespace
} // namespace zecam
