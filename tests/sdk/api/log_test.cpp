#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/dllinit.h"
#include "tests/sdk/support/filetext.h"

#include <zecam.h>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zecam;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A temporary folder with a stand-in library path inside it; the log state is reset around each test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInit(); // the test process has no log of its own; make start-up happen first
        dir_ = fs::temp_directory_path() /
               ("zecam_log_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
        fs::create_directories(dir_);
        lib_ = (dir_ / "libzecam.so").string();
        g_privateFlag.store(0);
    }
    void TearDown() override {
        LogShutdown();
        g_privateFlag.store(0);
        fs::remove_all(dir_);
    }
    void Touch(const std::string& letters, const std::string& content = "") {
        std::ofstream(dir_ / ("libzecam." + letters + "log")) << content;
    }
    fs::path LogPath(const std::string& letters) const { return dir_ / ("libzecam." + letters + "log"); }

    fs::path dir_;
    std::string lib_;
    static inline int counter_ = 0;
};

// The letter arrangements in discovery order: 1 and 2 letters as listed, 3 and 4 letters with the first
// letter in the order a, g, l, s and each following one in that order among those left.
std::vector<std::string> ExpectedOrder() {
    std::vector<std::string> order = {"",   "a",  "g",  "l",  "s",  "ag", "al", "as", "ga",
                                      "gl", "gs", "la", "lg", "ls", "sa", "sg", "sl"};
    for (int n = 3; n <= 4; ++n) {
        std::string letters = "agls";
        std::vector<std::string> found;
        do {
            std::string head = letters.substr(0, n);
            if (std::find(found.begin(), found.end(), head) == found.end()) found.push_back(head);
        } while (std::next_permutation(letters.begin(), letters.end()));
        order.insert(order.end(), found.begin(), found.end());
    }
    return order;
}

TEST_F(LogTest, DiscoveryTriesAll65NamesInOrder) {
    auto order = ExpectedOrder();
    ASSERT_EQ(order.size(), 65u);
    for (const auto& letters : order) Touch(letters);
    // Each round finds the first name still present; removing it exposes the next one.
    for (const auto& letters : order) {
        ASSERT_TRUE(LogDiscover(lib_.c_str())) << letters;
        LogPrint("%s: %s", "probe", letters.c_str());
        LogShutdown();
        ASSERT_NE(zecam::test::FileText(LogPath(letters)).find("probe: " + letters), std::string::npos)
            << letters;
        fs::remove(LogPath(letters));
    }
    EXPECT_FALSE(LogDiscover(lib_.c_str()));
}

TEST_F(LogTest, LettersChooseModeAndLevel) {
    struct Case {
        std::string letters;
        bool append;
        uint32_t level;
    } cases[] = {
        {"", false, 0x8000},   {"a", true, 0x8000},  {"g", false, 0x18000},
        {"l", false, 0x28000}, {"sa", true, 0x8000}, {"agls", true, 0x38000},
    };
    for (const auto& c : cases) {
        Touch(c.letters, "old\n");
        g_privateFlag.store(0x100 | 0x200 | 0x10000 | 0x400 |
                            0x80000); // level bits are replaced, others kept
        ASSERT_TRUE(LogDiscover(lib_.c_str())) << c.letters;
        EXPECT_EQ(PrivateFlag(), c.level | 0x400 | 0x80000) << c.letters;
        LogPrint("%s: x", "new");
        LogShutdown();
        std::string text = zecam::test::FileText(LogPath(c.letters));
        EXPECT_EQ(text.find("old") != std::string::npos, c.append) << c.letters;
        EXPECT_NE(text.find("new: x\n"), std::string::npos) << c.letters;
        fs::remove(LogPath(c.letters));
    }
}

TEST_F(LogTest, PlainNameWinsOverLetteredOnes) {
    Touch("");
    Touch("a");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    LogPrint("%s", "here");
    LogShutdown();
    EXPECT_NE(zecam::test::FileText(LogPath("")).find("here"), std::string::npos);
    EXPECT_EQ(zecam::test::FileText(LogPath("a")), "");
}

TEST(LogStamp, BothForms) {
    std::tm t{};
    t.tm_mon = 2;
    t.tm_mday = 12;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    struct Case {
        bool wall;
        uint32_t ms;
        unsigned wallMs;
        const char* expected;
    } cases[] = {
        {false, 1250, 0, "[00:00:01.250][77]"},
        {false, 3723004, 0, "[01:02:03.004][77]"},
        {false, 100u * 3600000u + 59999, 0, "[100:00:59.999][77]"}, // hours are not reduced modulo 24
        {true, 0, 17, "[0312 14:05:09.017][77]"},
    };
    for (const auto& c : cases) {
        char buf[kLogStampSize];
        size_t n = LogFormatStamp(buf, sizeof buf, c.wall, c.ms, t, c.wallMs, 77);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(n, strlen(c.expected));
    }
}

TEST_F(LogTest, StampFollowsTheWallClockBit) {
    Touch("l");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    LogPrint("%s", "wall");
    LogShutdown();
    std::string line = Lines(zecam::test::FileText(LogPath("l"))).at(0);
    // "[MMDD hh:mm:ss.mmm][tid]wall"
    ASSERT_GT(line.size(), 20u);
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line[5], ' ');
    EXPECT_EQ(line.substr(line.size() - 4), "wall");
}

TEST_F(LogTest, PrivateFlagEdits) {
    struct Case {
        uint32_t before, set, clear, after;
    } cases[] = {
        {0x8000, 0x200, 0x8100, 0x200},
        {0x8000, 0, 0, 0x8000},
        {0x80400, 0x10000, 0, 0x90400},
        {0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        g_privateFlag.store(c.before);
        EXPECT_EQ(DllputPrivateFlag(c.set, c.clear), 0);
        EXPECT_EQ(DllgetPrivateFlag(), c.after);
    }
}

TEST_F(LogTest, TypeClasses) {
    struct Case {
        uint32_t word;
        int type;
        bool passes;
    } cases[] = {
        {0, 0, true},       {0x100, 0, true},  {0x100, 1, true},  {0x100, 2, false},
        {0x100, 5, false},  {0x200, 2, true},  {0x200, 1, true},  {0x8000, 5, true},
        {0x8000, -1, true}, {0x8000, 1, true}, {0x200, 7, false}, {0, 1, false},
    };
    for (const auto& c : cases) {
        g_privateFlag.store(c.word);
        EXPECT_EQ(LogTypePasses(c.type), c.passes) << std::hex << c.word << " " << c.type;
    }
}

TEST_F(LogTest, LoggingExportsWriteByClassAndTextAsData) {
    Touch("");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    g_privateFlag.store(0x100); // error level
    Dlllog(0, "%s: %d", "always", 1);
    Dlllog(5, "%s", "verbose-only");
    Dlllogstr(1, "text %s %n %x as data");
    Zecam_log(2, "%s", "debug-only");
    Zecam_log_str(0, "%p%p");
    LogShutdown();
    auto lines = Lines(zecam::test::FileText(LogPath("")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("]always: 1"), std::string::npos);
    EXPECT_NE(lines[1].find("]text %s %n %x as data"), std::string::npos);
    EXPECT_NE(lines[2].find("]%p%p"), std::string::npos);
}

TEST_F(LogTest, OverlongLinesAreCut) {
    Touch("");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    std::string big(10000, 'x');
    LogPrint("%s: %s", "long", big.c_str());
    LogWriteLine(big.c_str());
    LogShutdown();
    auto lines = Lines(zecam::test::FileText(LogPath("")));
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_EQ(l.size(), kLogLineSize - 2); // newline and terminator
}

TEST_F(LogTest, BackgroundWriterDrainsEverythingAtStop) {
    Touch("s");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    constexpr int kThreads = 4, kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LogPrint("%s: %d %d", "w", t, i);
        });
    for (auto& th : threads) th.join();
    LogShutdown(); // stops the writer: every queued line must be in the file
    auto lines = Lines(zecam::test::FileText(LogPath("s")));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& l : lines) {
        int t, i;
        auto pos = l.find("]w: ");
        ASSERT_NE(pos, std::string::npos) << l;
        ASSERT_EQ(sscanf(l.c_str() + pos + 4, "%d %d", &t, &i), 2) << l;
        EXPECT_EQ(i, next[t]++); // each thread's lines arrive whole and in order
    }
}

TEST_F(LogTest, ApplicationLogFile) {
    std::string path = (dir_ / "app.txt").string();
    EXPECT_EQ(Zecam_log_File((dir_ / "missing" / "x.txt").string().c_str()), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_log_File(path.c_str()), ZECAM_S_OK);
    EXPECT_TRUE(PrivateFlag() & ZECAM_FLAG_LOG_WALLCLOCK);
    EXPECT_EQ(Zecam_log_File(path.c_str()), ZECAM_E_UNEXPECTED); // the open file stays in use
    // Discovery that finds no file of its own keeps the application's file, verbose, relative stamps.
    EXPECT_TRUE(LogDiscover(lib_.c_str()));
    EXPECT_EQ(PrivateFlag(), 0x8000u);
    LogPrint("%s", "kept");
    LogShutdown();
    EXPECT_NE(zecam::test::FileText(path).find("]["), std::string::npos);
    EXPECT_NE(zecam::test::FileText(path).find("kept"), std::string::npos);
}

TEST_F(LogTest, ApplicationFileIsReplacedByOneOfOurOwn) {
    std::string path = (dir_ / "app.txt").string();
    ASSERT_EQ(Zecam_log_File(path.c_str()), ZECAM_S_OK);
    Touch("");
    ASSERT_TRUE(LogDiscover(lib_.c_str()));
    LogPrint("%s", "ours");
    LogShutdown();
    EXPECT_EQ(zecam::test::FileText(path), "");
    EXPECT_NE(zecam::test::FileText(LogPath("")).find("ours"), std::string::npos);
}

TEST_F(LogTest, LogLevelExport) {
    struct Step {
        uint32_t before;
        unsigned level;
        HRESULT result;
        uint32_t after;
    } steps[] = {
        {0x400, 2, ZECAM_S_OK, 0x600},
        {0x600, 2, ZECAM_S_FALSE, 0x600},
        {0x8400, 1, ZECAM_S_OK, 0x500},
        {0x400, 0, ZECAM_S_FALSE, 0x400},
        {0x8300, 0, ZECAM_S_OK, 0},
        {0x200, 4, ZECAM_S_OK, 0x8000},
        {0x200, 5, ZECAM_E_INVALIDARG, 0x200},
    };
    for (const auto& s : steps) {
        g_privateFlag.store(s.before);
        EXPECT_EQ(Zecam_log_Level(s.level), s.result) << s.level;
        EXPECT_EQ(PrivateFlag(), s.after) << s.level;
    }
}

// One editor of the flag word runs against DllputPrivateFlag on two other threads, each thread on bits
// of its own, all at once. After each edit a thread checks, just before its next one, that its bits are
// still as it left them: only another thread's load-and-store, which never means to touch them, can
// have put old bits back. Runs until an edit is found lost or for at most a second (the race is only
// met now and then); returns the number of lost edits.
int LostEdits(const std::function<void(bool)>& edit, uint32_t mask, uint32_t on, uint32_t off) {
    std::atomic<int> lost{0}, ready{0};
    std::atomic<bool> done{false};
    auto check = [&](uint32_t bits, uint32_t want) {
        for (int k = 0; k < 4; ++k) (void)PrivateFlag(); // a moment for a load-and-store to end
        if ((PrivateFlag() & bits) != want) lost++;
    };
    auto other = [&](uint32_t bit) {
        ready++;
        while (ready.load() < 3) {
        }
        for (bool phase = true; !done.load(); phase = !phase) {
            DllputPrivateFlag(phase ? bit : 0, phase ? 0 : bit);
            check(bit, phase ? bit : 0);
        }
    };
    std::thread a(other, ZECAM_FLAG_LOG_DEFECT), b(other, ZECAM_FLAG_LOG_LUT);
    ready++;
    while (ready.load() < 3) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (bool phase = true; lost.load() == 0 && std::chrono::steady_clock::now() < until; phase = !phase) {
        for (int i = 0; i < 256; ++i, phase = !phase) {
            edit(phase);
            check(mask, phase ? on : off);
        }
    }
    done = true;
    a.join();
    b.join();
    return lost.load();
}

TEST_F(LogTest, ConcurrentFlagEditsAreAllKept) {
    constexpr uint32_t kLevels = ZECAM_FLAG_LOG_ERROR | ZECAM_FLAG_LOG_DEBUG | ZECAM_FLAG_LOG_VERBOSE;
    EXPECT_EQ(LostEdits([](bool p) { Zecam_log_Level(p ? 1 : 2); }, kLevels, ZECAM_FLAG_LOG_ERROR,
                        ZECAM_FLAG_LOG_DEBUG),
              0)
        << "Zecam_log_Level";

    boost::property_tree::ptree error, debug;
    error.put("LogLevel", "error");
    debug.put("LogLevel", "debug");
    EXPECT_EQ(LostEdits([&](bool p) { ApplyIniKeys(p ? error : debug); }, kLevels, ZECAM_FLAG_LOG_ERROR,
                        ZECAM_FLAG_LOG_DEBUG),
              0)
        << "LogLevel of the INI file";

    // With a log open, LogOpen for a name that does not exist only sets the level and the letters' bits.
    Touch("");
    ASSERT_TRUE(LogOpen(lib_.c_str(), ""));
    EXPECT_EQ(LostEdits([&](bool p) { LogOpen(lib_.c_str(), p ? "g" : ""); }, ZECAM_FLAG_LOG_VENREQ,
                        ZECAM_FLAG_LOG_VENREQ, 0),
              0)
        << "LogOpen";
}

TEST_F(LogTest, NothingIsWrittenWithoutAFile) {
    g_privateFlag.store(0xFFFFFFFF);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_FALSE(LogErrorOn());
    LogPrint("%s", "nowhere"); // must not crash
    Dlllogstr(0, "nowhere");
}

} // namespace
