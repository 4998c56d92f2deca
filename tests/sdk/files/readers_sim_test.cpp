// Every reader of a file that a caller names, through the public interface on a simulated camera, given
// names that must not hang or flood it: a FIFO that nobody writes to, a link to one, a folder, a link to
// /dev/zero, a file far longer than any of its kind; and a link to a good file, which is followed and
// read. Each refusal is answered with the reader's status for a bad file and logged as the library INI's
// refusal is ("TAG: err = PATH: not a regular file, not read").
//
// Each reader runs in a child process of its own, one row after the other, telling this process where
// it is through a pipe: a row that waits past a generous deadline, or a child that grows past a memory
// bound (a reader taking a device or a huge file whole), fails the row and the child is killed, so that
// a reader that hangs fails the test instead of stopping the suite.
#include "tests/sdk/accessories/fwpackagefile.h"
#include "tests/sdk/files/filesupport.h"
#include "tests/sdk/support/waitfor.h"

#include "api/core/dllcfg.h"
#include "settings/cfgstatus.h"
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zecam {
namespace {

namespace fs = std::filesystem;
using filetest::kModel;
using filetest::ReadAll;
using filetest::WriteText;

// A model whose raw frames are one byte per pixel on the 8-bit pipeline.
// A child that grows past this (2 GiB) holds far more than any file it may read, and more than a
// sanitized build's child needs: it is taking something whole.
constexpr long kFloodKiB = 2L << 20;
// Longer than the bound of every kind read whole, and than the memory bound (a sparse file: no disk is
// used).
constexpr off_t kOverSize = off_t(4) << 30;

// What a row puts under the name the reader is given.
enum class Make { Fifo, LinkToFifo, Folder, LinkToZero, OverSize, LinkToGood };
const struct {
    Make make;
    const char* what;
} kMakes[] = {{Make::Fifo, "FIFO"},
              {Make::LinkToFifo, "link to a FIFO"},
              {Make::Folder, "folder"},
              {Make::LinkToZero, "link to /dev/zero"},
              {Make::OverSize, "file longer than the bound"},
              {Make::LinkToGood, "link to a good file"}};

// What the child has to work with.
struct Child {
    std::unique_ptr<sim::SimBus> bus;
    std::string id; // the camera's id, options not included
    std::string model;
    HZecam h = nullptr;
    fs::path dir; // the reader's own folder
};

// Opens the camera by id with options, and tells whether it took the good settings file (Gamma 150):
// 0 it did, 1 it opened on defaults, -1 it did not open.
HRESULT OpenWith(const std::string& id) {
    HZecam h = Zecam_Open(id.c_str());
    if (!h) return -1;
    int gamma = 0;
    Zecam_get_Gamma(h, &gamma);
    Zecam_Close(h);
    return gamma == 150 ? 0 : 1;
}

struct Reader {
    const char* name;
    const char* tag;  // of the refusal's log line; empty: the reader has no log to write it to
    const char* file; // the name given to the reader, in its folder; empty: the model's INI
    bool camera;      // the simulated camera is on the bus
    bool open;        // and opened (streaming with stream), before the rows
    bool stream;
    HRESULT refused, overSize, good; // expected statuses; good 1: any success
    // Writes a good file of the reader's kind; null: the row does not apply (a table-form calibration
    // file needs a captured table; the ".raw" readers read the same files through the link).
    std::function<void(Child&, const fs::path& path)> makeGood;
    std::function<HRESULT(Child&, const std::string& path)> call;
    // The row of the long file does not apply: a table-form calibration file is read only up to its
    // planes (the format ignores what follows), and the log file is written, not read.
    bool noOverSize = false;
};

std::vector<Reader> Readers() {
    const auto goodIni = [](Child&, const fs::path& p) { WriteText(p, "Gamma=150\n"); };
    const auto goodJson = [](Child&, const fs::path& p) { WriteText(p, "{\"Gamma\": \"150\"}\n"); };
    // A raw frame of the camera's size, one byte a pixel: dim and even, a frame every kind makes its
    // table of (above the noise of black for a flat field, dark enough for a dark field).
    const auto goodRaw = [](Child& c, const fs::path& p) {
        int w = 0, h = 0;
        Zecam_get_Size(c.h, &w, &h);
        WriteText(p, std::string(size_t(w) * size_t(h), char(24)));
    };
    const HRESULT badFile = ZECAM_E_INVALIDARG;
    return {
        {"open with ;ini=", "CfgFile", "user.ini", true, false, false, 1, 1, 0, goodIni,
         [](Child& c, const std::string& p) { return OpenWith(c.id + ";ini=" + p); }},
        {"open with ;json=", "CfgFile", "user.json", true, false, false, 1, 1, 0, goodJson,
         [](Child& c, const std::string& p) { return OpenWith(c.id + ";json=" + p); }},
        {"open with the per-model INI", "CfgFile", "", true, false, false, 1, 1, 0, goodIni,
         [](Child& c, const std::string&) {
             g_dllcfg.CfgIni = c.dir.string();
             const HRESULT hr = OpenWith(c.id);
             g_dllcfg.CfgIni.clear();
             return hr;
         }},
        {"Zecam_Load", "CfgFile", "user.ini", true, true, false, kStatusBadFormat, kStatusBadFormat, 0,
         goodIni, [](Child& c, const std::string& p) { return Zecam_Load(c.h, p.c_str()); }},
        {"put_Str ImportCfg", "CfgFile", "user.json", true, true, false, kStatusBadFormat, kStatusBadFormat,
         0, goodJson,
         [](Child& c, const std::string& p) { return Zecam_put_Str(c.h, "ImportCfg", p.c_str()); }},
        // A good package names a camera that is not there: it is read, then the camera is not found.
        {"Zecam_Update", "UpdateFirmware", "fw.pkg", false, false, false, badFile, badFile, badFile,
         [](Child&, const fs::path& p) {
             const std::vector<uint8_t> package =
                 test::MakePackage("MODEL *\nFIRMWARE 1.2.3 0 16\n", test::Pattern(16, 1));
             WriteText(p, std::string(package.begin(), package.end()));
         },
         [](Child&, const std::string& p) {
             return Zecam_Update("no-such-camera", p.c_str(), nullptr, nullptr);
         }},
        {"Zecam_FfcImport", "FfcImportFfc", "table.ffc", true, true, true, badFile, badFile, 0, nullptr,
         [](Child& c, const std::string& p) { return Zecam_FfcImport(c.h, p.c_str()); }, true},
        {"Zecam_DfcImport", "DfcImportDfc", "table.dfc", true, true, true, badFile, badFile, 0, nullptr,
         [](Child& c, const std::string& p) { return Zecam_DfcImport(c.h, p.c_str()); }, true},
        {"Zecam_FpncImport", "FpncImportFpnc", "table.fpnc", true, true, true, badFile, badFile, 0, nullptr,
         [](Child& c, const std::string& p) { return Zecam_FpncImport(c.h, p.c_str()); }, true},
        {"Zecam_FfcImport .raw", "FfcImportRaw", "frame.raw", true, true, true, badFile, badFile, 1, goodRaw,
         [](Child& c, const std::string& p) { return Zecam_FfcImport(c.h, p.c_str()); }},
        {"Zecam_DfcImport .raw", "DfcImportRaw", "frame.raw", true, true, true, badFile, badFile, 1, goodRaw,
         [](Child& c, const std::string& p) { return Zecam_DfcImport(c.h, p.c_str()); }},
        {"Zecam_FpncImport .raw", "FpncImportRaw", "frame.raw", true, true, true, badFile, badFile, 1,
         goodRaw, [](Child& c, const std::string& p) { return Zecam_FpncImport(c.h, p.c_str()); }},
        {"put_Str PresetImport", "PresetImport", "table.preset", true, true, false, badFile, badFile, 1,
         [](Child& c, const fs::path& p) { Zecam_put_Str(c.h, "PresetExport", p.c_str()); },
         [](Child& c, const std::string& p) { return Zecam_put_Str(c.h, "PresetImport", p.c_str()); }},
        // Named before any log is open, so its refusals have no log to go to.
        {"Zecam_log_File", "", "app.log", false, false, false, ZECAM_E_INVALIDARG, 0, 0,
         [](Child&, const fs::path& p) { WriteText(p, "old lines\n"); },
         [](Child&, const std::string& p) { return Zecam_log_File(p.c_str()); }, true},
    };
}

bool Applies(const Reader& r, Make make) {
    return !(make == Make::OverSize && r.noOverSize) && !(make == Make::LinkToGood && !r.makeGood);
}

void Say(int out, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(out, text.data(), text.size()) != ssize_t(text.size())) _exit(3);
}

void Noop(unsigned, void*) {}

// Makes what the row puts under path; false when it cannot.
bool MakeRow(const Reader& r, Child& c, Make make, const fs::path& path) {
    const fs::path fifo = c.dir / "fifo", good = c.dir / "good";
    switch (make) {
    case Make::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case Make::LinkToFifo:
        return ::symlink(fifo.c_str(), path.c_str()) == 0;
    case Make::Folder:
        return ::mkdir(path.c_str(), 0700) == 0;
    case Make::LinkToZero:
        return ::symlink("/dev/zero", path.c_str()) == 0;
    case Make::OverSize:
        // What a good file of the kind begins with, then zeros: long, and no disk used.
        WriteText(path, "Gamma=150\n");
        return ::truncate(path.c_str(), kOverSize) == 0;
    case Make::LinkToGood:
        r.makeGood(c, good);
        return ::symlink(good.c_str(), path.c_str()) == 0;
    }
    return false;
}

// The child: sets up, then runs every row of the reader, saying "start K" before it and
// "done K HR LOGGED" after it; LOGGED is 1 when the row's log lines hold the refusal expected of it (for
// the good file: no refusal), 0 otherwise.
int ChildMain(const Reader& r, const fs::path& dir, const fs::path& log, int out) {
    const bool logs = *r.tag != '\0';
    if (logs) {
        if (Zecam_log_File(log.c_str()) != ZECAM_S_OK) return 4;
        Zecam_log_Level(2);
    }
    Child c;
    c.dir = dir;
    if (r.camera) {
        c.bus = std::make_unique<sim::SimBus>();
        if (!c.bus->addCamera(kModel)) return 5;
        OrbcamDeviceV2 list[8] = {};
        if (Zecam_EnumV2(list) != 1 || !list[0].model) return 6;
        c.id = list[0].id;
        c.model = list[0].model->name;
        if (r.open) {
            // The camera's own settings go to a file of the folder that no row names.
            c.h = Zecam_Open((c.id + ";ini=" + (dir / "camera.ini").string()).c_str());
            if (!c.h) return 7;
            if (r.stream && Zecam_StartPullModeWithCallback(c.h, Noop, nullptr) < 0) return 8;
        }
    }
    if (::mkfifo((dir / "fifo").c_str(), 0600) != 0) return 9;
    Say(out, "ready");
    for (size_t k = 0; k < std::size(kMakes); ++k) {
        const Make make = kMakes[k].make;
        if (!Applies(r, make)) continue;
        const fs::path path = *r.file ? dir / r.file : dir / (c.model + ".ini");
        std::error_code ignored;
        fs::remove_all(path, ignored);
        if (!MakeRow(r, c, make, path)) return 10;
        const size_t mark = logs ? ReadAll(log).size() : 0;
        Say(out, "start " + std::to_string(k));
        const HRESULT hr = r.call(c, path.string());
        bool logged = true;
        if (logs) {
            const std::string lines = ReadAll(log).substr(mark);
            const std::string refusal = std::string(r.tag) + ": err = ";
            const std::string why =
                make == Make::OverSize ? "longer than the bound, not read" : "not a regular file, not read";
            logged = make == Make::LinkToGood
                         ? lines.find(refusal) == std::string::npos
                         : lines.find(refusal + path.string() + ": " + why + "\n") != std::string::npos;
            // The good package was read, then no camera was found.
            if (make == Make::LinkToGood && std::string(r.tag) == "UpdateFirmware")
                logged = logged && lines.find("UpdateFirmware: hr = 0x80070057") != std::string::npos;
        }
        Say(out, "done " + std::to_string(k) + " " + std::to_string(hr) + " " + (logged ? "1" : "0"));
        fs::remove_all(path, ignored);
    }
    if (c.h) Zecam_Close(c.h);
    return 0;
}

// Resident memory of a process in KiB; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct ChildRun {
    bool ready = false;
    std::map<size_t, std::pair<HRESULT, bool>> done; // row -> status, log as expected
    long stuckRow = -1;                              // the row the child was in when it was stopped
    std::string stopped;                             // why it was stopped, empty when it ended
    int exitStatus = -1;
};

ChildRun RunChild(const Reader& r, const fs::path& dir, const fs::path& log) {
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0) {
        run.stopped = "no pipe";
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        _exit(ChildMain(r, dir, log, fds[1]));
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        run.stopped = "no child";
        return run;
    }
    // The deadline bounds only a wait for what never comes; it starts again at each step.
    const auto step = std::chrono::seconds(60 * testsupport::WaitScale());
    auto end = std::chrono::steady_clock::now() + step;
    std::string pending;
    long current = -1;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n > 0) {
            char buffer[256];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0) break; // the child ended
            pending.append(buffer, size_t(got));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                std::istringstream line(pending.substr(0, nl));
                std::string word;
                line >> word;
                if (word == "ready") {
                    run.ready = true;
                } else if (word == "start") {
                    line >> current;
                } else if (word == "done") {
                    size_t row = 0;
                    HRESULT hr = 0;
                    int logged = 0;
                    line >> row >> hr >> logged;
                    run.done[row] = {hr, logged != 0};
                    current = -1;
                }
                end = std::chrono::steady_clock::now() + step;
            }
        }
        const long resident = ResidentKiB(pid);
        if (resident > kFloodKiB) run.stopped = "grew to " + std::to_string(resident / 1024) + " MiB";
        if (run.stopped.empty() && std::chrono::steady_clock::now() > end) run.stopped = "waits on it";
        if (!run.stopped.empty()) {
            ::kill(pid, SIGKILL);
            run.stuckRow = current;
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class NamedFileReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        char dir[] = "/tmp/zecam-readers-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    fs::path m_dir;
};

TEST_F(NamedFileReaders, RefuseWhatIsNoRegularFileWithoutWaitingAndFollowLinks) {
    const std::vector<Reader> readers = Readers();
    for (size_t i = 0; i < readers.size(); ++i) {
        const Reader& r = readers[i];
        SCOPED_TRACE(r.name);
        const fs::path dir = m_dir / ("r" + std::to_string(i)),
                       log = m_dir / ("r" + std::to_string(i) + ".log");
        fs::create_directories(dir);
        const ChildRun run = RunChild(r, dir, log);
        ASSERT_TRUE(run.ready) << "the child did not set up (exit " << run.exitStatus << ", " << run.stopped
                               << "); a camera that does not answer fails the test";
        EXPECT_TRUE(run.stopped.empty())
            << "stopped in the row of the " << (run.stuckRow >= 0 ? kMakes[run.stuckRow].what : "set-up")
            << ": the reader " << run.stopped;
        EXPECT_EQ(run.exitStatus, 0);
        for (size_t k = 0; k < std::size(kMakes); ++k) {
            const Make make = kMakes[k].make;
            if (!Applies(r, make)) continue;
            SCOPED_TRACE(kMakes[k].what);
            const auto found = run.done.find(k);
            if (found == run.done.end()) {
                ADD_FAILURE() << "not run to its end";
                continue;
            }
            const HRESULT hr = found->second.first;
            const HRESULT expected = make == Make::LinkToGood ? r.good
                                     : make == Make::OverSize ? r.overSize
                                                              : r.refused;
            if (expected == 1)
                EXPECT_GE(hr, 0);
            else
                EXPECT_EQ(hr, expected);
            EXPECT_TRUE(found->second.second)
                << (make == Make::LinkToGood ? "the good file was refused or not read"
                                             : "the refusal's line is missing")
                << "; the log:\n"
                << ReadAll(log);
        }
    }
}

} // namespace
} // namespace zecam
