// Runs the probe against a copy of the library in a fresh folder with an INI file and one log file,
// then reads what start-up wrote.
#include "../support/filetext.h"
#include "../support/waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProbeRun {
    int status; // the probe's exit status; -1 when it did not exit, -2 when it never ended
    std::string log;
};

// The library and the probe program are built beside this test program.
fs::path BesideThisProgram(const char* name) {
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// What stands beside the library under the INI file's name: a file with the given text (none when the
// text is empty), or a FIFO that no program ever writes to.
enum class IniKind { File, Fifo };

// The probe runs as a process of its own, so that the library starts up once with this INI file; the
// deadline bounds only a probe that never ends.
// makeLog, when given, puts what stands under the log file's name in place of a file holding oldLog; the
// log is read back only when the name leads to a regular file.
ProbeRun RunProbe(const std::string& logLetters, const std::string& ini, const std::string& oldLog = "",
                  IniKind kind = IniKind::File,
                  const std::function<void(const fs::path&)>& makeLog = nullptr) {
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() /
                   ("zecam_start_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
    fs::copy_file(BesideThisProgram("libzecam.so"), dir / "libzecam.so");
    fs::path log = dir / ("libzecam." + logLetters + "log");
    if (makeLog)
        makeLog(log);
    else
        std::ofstream(log) << oldLog;
    if (kind == IniKind::Fifo)
        EXPECT_EQ(mkfifo((dir / "libzecam.ini").c_str(), 0600), 0);
    else if (!ini.empty())
        std::ofstream(dir / "libzecam.ini") << ini;
    const std::string library = (dir / "libzecam.so").string(), logPath = log.string();
    const std::string probe = BesideThisProgram("startup_probe").string();
    const pid_t child = fork();
    if (child == 0) {
        execl(probe.c_str(), probe.c_str(), library.c_str(), logPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    int result = -1;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
    } else if (testsupport::WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; },
                                    std::chrono::seconds(60 * testsupport::WaitScale()))) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result = -2;
    }
    ProbeRun r{result, fs::is_regular_file(log) ? zecam::test::FileText(log) : std::string()};
    fs::remove_all(dir);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Line texts without their stamps.
std::vector<std::string> Texts(const std::string& log, const std::regex& stamp) {
    std::vector<std::string> out;
    for (const auto& line : Lines(log)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << line;
        out.push_back(m.suffix());
    }
    return out;
}

const std::regex kRelative(R"(^\[\d\d+:\d\d:\d\d\.\d\d\d\]\[\d+\])");
const std::regex kWall(R"(^\[\d{4} \d\d:\d\d:\d\d\.\d\d\d\]\[\d+\])");

TEST(Startup, HeaderIniLinesAndLevel) {
    ProbeRun r = RunProbe("", "FrontEnd=0x10\nTecFan=True\nMinTecTarget=-10\nEnableDefect=Software\n"
                              "UsbBlockSize=100\n[section]\nBackEnd=9\n");
    ASSERT_EQ(r.status, 0);
    auto t = Texts(r.log, kRelative);
    ASSERT_GE(t.size(), 10u) << r.log;
    EXPECT_EQ(t[0], "sdk: libzecam.so, 60.32499.20260902, 00:30:59");
    EXPECT_EQ(t[1], "exe: startup_probe");
    EXPECT_EQ(t[2].rfind("linux: Linux ", 0), 0u) << t[2];
    size_t i = 3;
    if (t[i].rfind("cpu: ", 0) == 0 && !std::isdigit(static_cast<unsigned char>(t[i][5]))) ++i; // brand
    EXPECT_TRUE(std::regex_match(t[i++], std::regex(R"(cpu: \d+)")));
    EXPECT_TRUE(std::regex_match(t[i++], std::regex(R"(mem: \d+[GM])")));
    EXPECT_EQ(t[i++], "arch: x64");
    EXPECT_TRUE(std::regex_match(t[i++], std::regex(R"(time: \d{8} \d\d:\d\d:\d\d)")));
    std::vector<std::string> rest;
    // The enumeration's own lines depend on the machine's USB devices.
    for (auto it = t.begin() + i; it != t.end(); ++it)
        if (it->rfind("Enum", 0) != 0) rest.push_back(*it);
    std::vector<std::string> expected = {
        "DllCfg: EnableDefect = 2",
        "DllCfg: frontend = 16",
        "DllCfg: TecFan = 0",
        "DllCfg: MinTecTarget = -10",
        "simd: false",
        "log: verbose",
        "probe: done",
    };
    EXPECT_EQ(rest, expected);
}

TEST(Startup, LogLetters) {
    // 'l': wall-clock stamps and no "time:" line; 'a' keeps what was there; 's' writes through the
    // background writer, which must drain at exit.
    ProbeRun l = RunProbe("l", "");
    ASSERT_EQ(l.status, 0);
    auto lt = Texts(l.log, kWall);
    for (const auto& s : lt) EXPECT_NE(s.rfind("time:", 0), 0u);
    EXPECT_EQ(lt.back(), "probe: done");

    ProbeRun sa = RunProbe("sa", "", "earlier run\n");
    ASSERT_EQ(sa.status, 0);
    auto lines = Lines(sa.log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "earlier run");
    EXPECT_NE(lines.back().find("probe: done"), std::string::npos);
}

TEST(Startup, LevelFromIniWithoutLogFileWritesNothing) {
    ProbeRun r = RunProbe("x-none-", "LogLevel=2\n"); // no log file of a recognised name
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, "");
}

TEST(Startup, IniLogLevelChangesTheLevelLine) {
    ProbeRun r = RunProbe("", "LogLevel=error\n");
    ASSERT_EQ(r.status, 0);
    auto t = Texts(r.log, kRelative);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "log: error");
    EXPECT_EQ(t.back(), "probe: done"); // type 0 always writes
}

// A FIFO under the INI file's name (no program ever writes to it) is refused as the other unreadable
// files are, and start-up goes on at once instead of waiting for a writer.
TEST(Startup, IniFifoIsRefusedWithoutWaiting) {
    ProbeRun r = RunProbe("", "", "", IniKind::Fifo);
    ASSERT_EQ(r.status, 0) << r.log;
    auto t = Texts(r.log, kRelative);
    const auto refusal = std::find_if(t.begin(), t.end(), [](const std::string& line) {
        return line.rfind("DllInit: err = ", 0) == 0 &&
               line.find("/libzecam.ini: not a regular file, not read") != std::string::npos;
    });
    EXPECT_NE(refusal, t.end()) << r.log;
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "probe: done");
}

// Anything but a regular file under the log file's name (a FIFO that nobody reads, a link to one, a
// folder, a device) is refused without waiting on it, and start-up goes on without that log; a link to a
// regular file is followed, and stays a link.
TEST(Startup, LogFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    const fs::path scratch = fs::temp_directory_path() / ("zecam_start_log_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const fs::path fifo = scratch / "fifo", good = scratch / "good.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::function<int(const fs::path&)> make; // 0 when made
        bool followed = false;                    // the log goes to the file the link leads to
    } cases[] = {
        {"FIFO", [](const fs::path& log) { return mkfifo(log.c_str(), 0600); }},
        {"link to a FIFO", [&](const fs::path& log) { return symlink(fifo.c_str(), log.c_str()); }},
        {"folder", [](const fs::path& log) { return mkdir(log.c_str(), 0700); }},
        {"link to /dev/zero", [](const fs::path& log) { return symlink("/dev/zero", log.c_str()); }},
        {"link to a regular file",
         [&](const fs::path& log) {
             std::ofstream(good) << "earlier run\n";
             return symlink(good.c_str(), log.c_str());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeRun r =
            RunProbe("", "", "", IniKind::File, [&](const fs::path& log) { ASSERT_EQ(c.make(log), 0); });
        EXPECT_EQ(r.status, 0) << (r.status == -2 ? "start-up waits on the log file" : "the probe failed");
        if (c.followed) {
            // The log went through the link, emptied as a plain log file is.
            const auto t = Texts(zecam::test::FileText(good), kRelative);
            ASSERT_FALSE(t.empty());
            EXPECT_EQ(t.back(), "probe: done");
        }
    }
    fs::remove_all(scratch);
}

} // namespace
