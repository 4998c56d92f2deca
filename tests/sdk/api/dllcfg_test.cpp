/*
 * Feeds INI text to the settings code and compares the resulting globals with expected values.
 * Most tests parse a string into a property tree and pass it to ApplyIniKeys, which writes
 * g_dllcfg and the flag word g_privateFlag; others go through real files, including ones that must
 * be refused. A further group checks how block sizes in the model table are scaled. The fixture
 * resets the two globals around each test, but not the model table, so a test that changes the
 * table has to put it back itself.
 */
#include "../support/waitfor.h"
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/dllinit.h"
#include "models/table/modeltable.h"

#include <zecam.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zecam;
using boost::property_tree::ptree;

namespace {

// Malformed text makes read_ini throw, so a bad literal fails the test instead of yielding an
// empty tree.
ptree Parse(const std::string& ini) {
    ptree tree;
    std::istringstream in(ini);
    boost::property_tree::ini_parser::read_ini(in, tree);
    return tree;
}

class DllCfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Start-up runs before the resets, so anything it stores in the globals is overwritten by
        // them.
        EnsureInit();
        g_dllcfg = DllCfg{};
        g_privateFlag.store(0);
    }
    void TearDown() override {
        g_dllcfg = DllCfg{};
        g_privateFlag.store(0);
    }
};

// Covers clamping, refusal and unit conversion per key. FrontEnd=1 is raised to 2 and 5000 lowered
// to 1024, while unreadable text such as 12abc leaves the default 4. MinTecTarget is stored times
// ten, so -273 becomes -2730, but -300 stays unset; 400000000 times ten would not fit in 32 bits,
// and INT32_MAX is expected.
TEST_F(DllCfgTest, KeyTable) {
    struct Case {
        const char* ini;
        // Called after the keys are applied; int64_t holds signed, unsigned and flag values alike,
        // so one comparison serves every row.
        std::function<int64_t()> read;
        int64_t expected;
    } cases[] = {
        {"FrontEnd=1", [] { return g_dllcfg.FrontEnd; }, 2},
        {"FrontEnd=5000", [] { return g_dllcfg.FrontEnd; }, 1024},
        {"FrontEnd=0x10", [] { return g_dllcfg.FrontEnd; }, 16},
        {"FrontEnd=017", [] { return g_dllcfg.FrontEnd; }, 17}, // decimal read wins over octal
        {"FrontEnd=0x", [] { return g_dllcfg.FrontEnd; }, 4},
        {"FrontEnd=12abc", [] { return g_dllcfg.FrontEnd; }, 4},
        {"FrontEnd=", [] { return g_dllcfg.FrontEnd; }, 4},
        {"[cam]\nFrontEnd=8", [] { return g_dllcfg.FrontEnd; }, 4}, // keys under a section are not found
        {"BackEnd=99999999999", [] { return g_dllcfg.BackEnd; }, 1024},
        {"TecFan=True", [] { return g_dllcfg.TecFan; }, 0},
        {"TecFan=0", [] { return g_dllcfg.TecFan; }, 0},
        {"TecFan=7", [] { return g_dllcfg.TecFan; }, 1},
        {"VFlip=true", [] { return g_dllcfg.VFlip; }, 1},
        {"VFlip=yes", [] { return g_dllcfg.VFlip; }, 0},
        {"MinTecTarget=-300", [] { return g_dllcfg.MinTecTarget; }, kTecTargetUnset},
        {"MinTecTarget=-273", [] { return g_dllcfg.MinTecTarget; }, -2730},
        {"MinTecTarget=-10", [] { return g_dllcfg.MinTecTarget; }, -100},
        {"MaxTecTarget=400000000", [] { return g_dllcfg.MaxTecTarget; }, INT32_MAX},
        {"EnableDefect=Software", [] { return g_dllcfg.EnableDefect; }, 2},
        {"EnableDefect=software", [] { return g_dllcfg.EnableDefect; }, 3},
        {"EnableDefect=Hardware", [] { return g_dllcfg.EnableDefect; }, 1},
        {"EnableDefect=0x102", [] { return g_dllcfg.EnableDefect; }, 2}, // low 8 bits
        {"AddrEEPROM=5", [] { return g_dllcfg.AddrEEPROM; }, 0},         // needs CfgEEPROM first
        {"CfgEEPROM=1\nAddrEEPROM=5", [] { return g_dllcfg.AddrEEPROM; }, 5},
        {"CfgEEPROM=true\nAddrEEPROM=0x20", [] { return g_dllcfg.AddrEEPROM; }, 32},
        {"IspEnable=-7", [] { return g_dllcfg.IspEnable; }, -1},
        {"MaxGamma=500", [] { return g_dllcfg.MaxGamma; }, 400},
        {"MaxGamma=-5", [] { return g_dllcfg.MaxGamma; }, 180},
        {"RealTime=3", [] { return g_dllcfg.RealTime; }, 2},
        {"GvcpRetry=1", [] { return g_dllcfg.GvcpRetry; }, 2},
        {"GvspBlock=0x10000", [] { return g_dllcfg.GvspBlock; }, 0x7FFF},
        {"GvspForwardLost=0", [] { return g_dllcfg.GvspForwardLost; }, 10},
        {"ToneMapping=1", [] { return g_dllcfg.ToneMapping; }, 1},
        {"ToneMapping=9", [] { return g_dllcfg.ToneMapping; }, 2}, // not a listed value: refused
        {"TriggerMode=1", [] { return g_dllcfg.TriggerMode; }, 1},
        {"TriggerMode=77", [] { return g_dllcfg.TriggerMode; }, 0},
        {"CfgIni=/tmp/cam.ini", [] { return int64_t(g_dllcfg.CfgIni == "/tmp/cam.ini"); }, 1},
        {"LogLevel=2", [] { return g_privateFlag.load(); }, 0x200},
        {"LogLevel=Debug", [] { return g_privateFlag.load(); }, 0x200},
        {"LogLevel=1", [] { return g_privateFlag.load(); }, 0x100},
        {"LogLevel=4", [] { return g_privateFlag.load(); }, 0x8000},
        {"LogLevel=0x5a7e31", [] { return g_privateFlag.load(); }, 0x18000},
        {"LogLevel=7", [] { return g_privateFlag.load(); }, 0x8000}, // unchanged
        {"LogDefect=1\nLogLut=1", [] { return g_privateFlag.load(); }, 0x8000 | 0x400 | 0x1000},
        {"GigeDebug=1", [] { return g_privateFlag.load(); }, 0x8800},
    };
    for (const auto& c : cases) {
        g_dllcfg = DllCfg{};
        // Starting from 0x8000 shows both replacement and retention: LogLevel=2 swaps that bit for
        // 0x200, the refused level 7 leaves it, and LogDefect=1 adds 0x400 beside it.
        g_privateFlag.store(0x8000);
        ApplyIniKeys(Parse(c.ini));
        EXPECT_EQ(c.read(), c.expected) << c.ini;
    }
    // Needs its own start value, because clearing 0x800 can only be seen when it is already set;
    // 0x8000 must survive.
    g_privateFlag.store(0x8800);
    ApplyIniKeys(Parse("GigeDebug=false"));
    EXPECT_EQ(g_privateFlag.load(), 0x8000u);
}

TEST(IniReaders, TextForms) {
    // The INI parser trims values itself, so the spaces around 42 are gone before the reader sees
    // them.
    ptree t = Parse("a=0x1F\nb= 42 \nc=-3\nd=true\ne=TRUE\nf=\ng=1e3\n");
    EXPECT_EQ(IniGetUInt(t, "a"), 31u);
    EXPECT_EQ(IniGetUInt(t, "b"), 42u);
    EXPECT_EQ(IniGetInt(t, "c"), -3);
    // A number outside the given limits is clamped, not refused: -3 with limits 0 to 10 reads as
    // 0.
    EXPECT_EQ(IniGetInt(t, "c", 0, 10), 0);
    EXPECT_EQ(IniGetBool(t, "d"), true);
    // The match is case-sensitive, so TRUE reads as false. Empty or absent keys give nullopt
    // instead, which lets a caller tell "false" from "not set".
    EXPECT_EQ(IniGetBool(t, "e"), false);
    EXPECT_EQ(IniGetBool(t, "f"), std::nullopt);
    EXPECT_EQ(IniGetBool(t, "zz"), std::nullopt);
    // The whole text must be a number; 1e3 is not cut short to 1.
    EXPECT_EQ(IniGetUInt(t, "g"), std::nullopt);
    EXPECT_EQ(IniGetStr(t, "zz"), "");
}

// Results round up to a multiple of 512, or of 1024 with kModelUsb3. Ten percent of 4096 is 409.6,
// giving 512; 33 percent of 0x40000 is about 86507, or 84.5 units, giving 85 * 1024 = 87040. The
// 4-byte block keeps its size, and percentages above 100 enlarge.
TEST(BlockSize, Scaling) {
    struct Case {
        uint32_t block;
        uint64_t flags;
        uint32_t percent;
        uint32_t expected;
    } cases[] = {
        {0x40000, 0, 50, 0x20000},
        {4096, 0, 10, 512},
        {1000, 0, 10, 512},
        {4, 0, 10, 4},
        {0x40000, kModelUsb3, 33, 87040},
        {0x10000, kModelUsb3, 1000, 0xA0000},
        {512, kModelUsb3, 10, 1024}, // 51 rounds up to one 1024 unit
    };
    for (const auto& c : cases) EXPECT_EQ(ScaleBlockSize(c.block, c.flags, c.percent), c.expected) << c.block;
}

TEST_F(DllCfgTest, UsbBlockSizeRescalesOnlyUsbRowsOnce) {
    ModelEntry* table = ModelTable();
    // The rows belong to the shared table, so they are copied before being overwritten.
    ModelEntry saved[3] = {table[0], table[1], table[2]};
    table[0].model.code = "USB";
    table[0].model.blocksize = 0x40000;
    table[0].model.flag = 0;
    // This row differs from the first in both code and flag, so the test does not show which of
    // the two excludes it.
    table[1].model.code = "NET";
    table[1].model.blocksize = 0x40000;
    table[1].model.flag = 0x2000000000000000ull;
    table[2].model.code = nullptr; // empty slot
    table[2].model.blocksize = 0x40000;

    ApplyIniKeys(Parse("UsbBlockSize=100"));
    ScaleModelTableByIni();
    EXPECT_EQ(table[0].model.blocksize, 0x40000u);
    // The 100 percent pass must have left 0x40000 untouched, since this pass scales the present
    // size: half of it is 0x20000.
    ApplyIniKeys(Parse("UsbBlockSize=50"));
    ScaleModelTableByIni();
    EXPECT_EQ(table[0].model.blocksize, 0x20000u);
    EXPECT_EQ(table[1].model.blocksize, 0x40000u);
    EXPECT_EQ(table[2].model.blocksize, 0x40000u);
    // The checks above are EXPECTs, so a failed one still reaches this restore.
    for (int i = 0; i < 3; ++i) table[i] = saved[i];
}

// Start-up's INI step: the file's keys (the listed values checked by the option table), then the model
// table's USB rows scaled by UsbBlockSize.
TEST_F(DllCfgTest, StartupIniStepChecksListedValuesAndScalesTheTable) {
    ModelEntry* table = ModelTable();
    const uint32_t usb3 = table[0].model.blocksize, usb2 = table[1].model.blocksize;
    char path[] = "/tmp/zecam_ini_XXXXXX";
    // mkstemp writes the chosen name into path, which therefore has to be a writable array.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "UsbBlockSize=50\nToneMapping=1\nTriggerMode=77\n";
    // The size less one keeps the string's terminating null out of the file.
    ASSERT_EQ(write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(fd);
    ReadIniFile(path);
    remove(path);
    EXPECT_EQ(g_dllcfg.UsbBlockSize, 50u);
    EXPECT_EQ(g_dllcfg.ToneMapping, 1);
    EXPECT_EQ(g_dllcfg.TriggerMode, 0);
    EXPECT_EQ(table[0].model.blocksize, usb3 / 2);
    EXPECT_EQ(table[1].model.blocksize, usb2 / 2);
    // Scaling works on current values, so 200 percent undoes the halving and leaves the table as
    // later tests expect it.
    ScaleModelBlockSizes(200);
    EXPECT_EQ(table[0].model.blocksize, usb3);
}

// The DllCfg lines as they reach the log: one per applied key, at the debug class.
TEST_F(DllCfgTest, LogLines) {
    char path[] = "/tmp/zecam_cfg_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(LogSetApplicationFile(path), ZECAM_S_OK);
    // Set after the log file is chosen, so the word is exactly 0x8000 whatever that call did to
    // it.
    g_privateFlag.store(0x8000);
    ApplyIniKeys(Parse("FrontEnd=0x10\nCfgEEPROM=true\nUsbBlockSize=100\nEnableDefect=nope\nCpuLatency=-1\n"
                       "ToneMapping=9\nGvcpRetry=3\n"));
    // The log is shut down before the file is read back, so that its lines have been written out.
    LogShutdown();
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    remove(path);
    // Each text starts at the bracket that closes the stamp and ends at the newline, so the whole
    // message must match. Logged names can differ from the keys: CpuLatency appears as CpuPolicy,
    // with -1 shown as 4294967295. A refused EnableDefect logs the bad text and then the value
    // kept, 3.
    for (const char* expected :
         {"]DllCfg: frontend = 16\n", "]DllCfg: CfgEEPROM = true\n", "]DllCfg: EnableDefect, bad, nope\n",
          "]DllCfg: EnableDefect = 3\n", "]DllCfg: CpuPolicy = 4294967295\n",
          "]DllCfg: ToneMapping, bad value, 9\n", "]DllCfg: GvcpRetry = 3\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("CfgUsbBlockSize"), std::string::npos);
}

TEST_F(DllCfgTest, BadIniFileAppliesNothing) {
    char path[] = "/tmp/zecam_ini_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "FrontEnd=9\n[unterminated\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(fd);
    // The valid first line must not take effect either: the broken section header on the second
    // line rejects the file as a whole, and FrontEnd stays 4.
    LoadIniFile(path);
    EXPECT_EQ(g_dllcfg.FrontEnd, 4u);
    LoadIniFile("/nonexistent/libzecam.ini");
    EXPECT_EQ(g_dllcfg.FrontEnd, 4u);
    remove(path);
}

// The file is read with a bound, whatever its length says: a file at the bound is read, a longer one
// and a link to a device that never ends are refused without reading them whole.
TEST_F(DllCfgTest, IniFileLongerThanTheBoundIsRefused) {
    char dir[] = "/tmp/zecam_ini_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/libzecam.ini";
    // The semicolon opens a comment, so the padding that follows changes the file's length but not
    // its keys. Head, padding and final newline add up to exactly c.length bytes.
    const std::string head = "FrontEnd=9\n;";
    struct Case {
        const char* what;
        long length; // of a file "FrontEnd=9" padded by a comment; 0 for the link
        uint32_t frontEnd;
    } cases[] = {{"at the bound", kMaxIniFileSize, 9},
                 {"one byte longer", kMaxIniFileSize + 1, 4},
                 {"link to /dev/zero", 0, 4}};
    for (const Case& c : cases) {
        g_dllcfg = DllCfg{};
        // symlink fails if the name exists, so the previous case's file has to go first.
        std::remove(path.c_str());
        if (c.length)
            std::ofstream(path, std::ios::binary)
                << head << std::string(c.length - head.size() - 1, 'p') << '\n';
        else
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        LoadIniFile(path.c_str());
        EXPECT_EQ(g_dllcfg.FrontEnd, c.frontEnd) << c.what;
    }
    std::remove(path.c_str());
    rmdir(dir);
}

// Anything but a regular file under the INI file's name is refused without waiting on it: a FIFO that
// no program writes to (opening it for reading would wait for a writer), a link to one, a folder, a
// device. Each case runs in a process of its own, so that a reader that waits fails the case at the
// deadline, which bounds only that wait, instead of stopping the test program.
TEST_F(DllCfgTest, IniFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    char dir[] = "/tmp/zecam_ini_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/libzecam.ini", fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<int()> make; // 0 when made
    } cases[] = {
        {"FIFO", [&] { return mkfifo(path.c_str(), 0600); }},
        {"link to a FIFO", [&] { return symlink(fifo.c_str(), path.c_str()); }},
        {"folder", [&] { return mkdir(path.c_str(), 0700); }},
        {"link to /dev/zero", [&] { return symlink("/dev/zero", path.c_str()); }},
    };
    constexpr int kApplied = 3, kUntouched = 0;
    for (const Case& c : cases) {
        // remove also deletes an empty folder, so it clears whatever kind of entry the previous
        // case made.
        std::remove(path.c_str());
        ASSERT_EQ(c.make(), 0) << c.what;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_dllcfg = DllCfg{};
            LoadIniFile(path.c_str());
            // The child's settings are a copy the parent cannot see, so the exit code carries the
            // result. _exit skips the exit handlers and buffered output inherited from the test
            // program.
            _exit(g_dllcfg.FrontEnd == DllCfg{}.FrontEnd ? kUntouched : kApplied);
        }
        int status = 0;
        // WNOHANG returns at once while the child runs, which lets WaitFor poll up to the
        // deadline.
        const bool ended = testsupport::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; },
                                                std::chrono::seconds(30 * testsupport::WaitScale()));
        if (!ended) {
            kill(child, SIGKILL);
            // Collects the killed child, so no zombie is left and the next case starts clean.
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << c.what << ": the reader waits on it";
        if (ended) {
            // A child ended by a signal has no exit code, so a crash fails here too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kUntouched) << c.what;
        }
    }
    std::remove(path.c_str());
    std::remove(fifo.c_str());
    // rmdir removes only an empty folder, hence the two removals before it.
    rmdir(dir);
}

} // namespace
