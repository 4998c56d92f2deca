// Every reader that answers the caller for a file it names, given a file that is not there and a file the
// caller may not read: each refusal is logged at error level with the file's name (a missing file too),
// and "permission denied" is one cause with one code, 0x80070005, whichever reader meets it.
//
// The readers run in a child process (one log, opened once per process, and the rights of root over files
// of any mode given up by the whole process before it starts a thread, so that a file of mode 0 is one
// that the child may not read, as root too); the child tells this process each row's outcome through a
// pipe.
#include "tests/sdk/files/filesupport.h"

#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Any failure: the reader's codes for these causes are not this test's (the preset table's own).
constexpr HRESULT kAnyRefusal = 1;

struct RefusingReader {
    const char* name;
    const char* tag;  // of the refusal's line for a file it may not read
    const char* file; // the name given to the reader, in the test's folder
    HRESULT missing;  // the answer to a missing file
    HRESULT denied;   // the answer to a file it may not read
    std::function<HRESULT(HZecam h, const std::string& path)> call;
    bool streaming = false; // the camera streams while it reads (else it is stopped)
};

std::vector<RefusingReader> RefusingReaders() {
    const HRESULT badFile = ZECAM_E_INVALIDARG, denied = ZECAM_E_ACCESSDENIED;
    return {
        {"Zecam_Load", "CfgFile", "user.ini", ZECAM_E_NOTFOUND, denied,
         [](HZecam h, const std::string& p) { return Zecam_Load(h, p.c_str()); }},
        {"put_Str ImportCfg", "CfgFile", "user.json", ZECAM_E_NOTFOUND, denied,
         [](HZecam h, const std::string& p) { return Zecam_put_Str(h, "ImportCfg", p.c_str()); }},
        {"Zecam_Update", "UpdateFirmware", "fw.pkg", badFile, denied,
         [](HZecam, const std::string& p) {
             return Zecam_Update("no-such-camera", p.c_str(), nullptr, nullptr);
         }},
        {"Zecam_FfcImport", "FfcImportFfc", "table.ffc", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_FfcImport(h, p.c_str()); }, true},
        {"Zecam_DfcImport", "DfcImportDfc", "table.dfc", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_DfcImport(h, p.c_str()); }, true},
        {"Zecam_FpncImport", "FpncImportFpnc", "table.fpnc", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_FpncImport(h, p.c_str()); }, true},
        {"Zecam_FfcImport .raw", "FfcImportRaw", "frame.raw", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_FfcImport(h, p.c_str()); }, true},
        {"Zecam_DfcImport .raw", "DfcImportRaw", "frame.raw", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_DfcImport(h, p.c_str()); }, true},
        {"Zecam_FpncImport .raw", "FpncImportRaw", "frame.raw", badFile, denied,
         [](HZecam h, const std::string& p) { return Zecam_FpncImport(h, p.c_str()); }, true},
        {"put_Str PresetImport", "PresetImport", "table.preset", kAnyRefusal, kAnyRefusal,
         [](HZecam h, const std::string& p) { return Zecam_put_Str(h, "PresetImport", p.c_str()); }, true},
    };
}

enum class Refusal { Missing, Denied };
const struct {
    Refusal cause;
    const char* what;
} kRefusals[] = {{Refusal::Missing, "missing"}, {Refusal::Denied, "not readable"}};

void NoEvents(unsigned, void*) {}

// The child: opens the camera, then runs every reader with each cause, saying "done R C HR LOGGED" after
// each (LOGGED 1 when the error-level lines the call wrote name the file, and for a file it may not read
// say so in the refusal's form).
int RefusalsChild(const fs::path& dir, const fs::path& log, int out) {
    // Before any thread starts, so that the library's threads have no more rights than this one.
    filetest::ModeRightsOnly modeRights;
    if (Zecam_log_File(log.c_str()) != ZECAM_S_OK) return 4;
    sim::SimBus bus;
    if (!bus.addCamera(kModel)) return 5;
    OrbcamDeviceV2 list[8] = {};
    if (Zecam_EnumV2(list) != 1) return 6;
    HZecam h = Zecam_Open((std::string(list[0].id) + ";ini=" + (dir / "camera.ini").string()).c_str());
    if (!h) return 7;
    // Error lines only (the library's start-up has set its own level by now): the debug lines of every
    // call name the file too.
    Zecam_log_Level(1);
    bool streaming = false;
    const std::vector<RefusingReader> readers = RefusingReaders();
    for (size_t i = 0; i < readers.size(); ++i) {
        const RefusingReader& r = readers[i];
        if (r.streaming != streaming) {
            if (r.streaming ? Zecam_StartPullModeWithCallback(h, NoEvents, nullptr) < 0 : Zecam_Stop(h) < 0)
                return 8;
            streaming = r.streaming;
        }
        for (size_t c = 0; c < std::size(kRefusals); ++c) {
            const fs::path path = dir / r.file;
            std::error_code ignored;
            fs::remove(path, ignored);
            const bool denied = kRefusals[c].cause == Refusal::Denied;
            if (denied) {
                WriteText(path, "Gamma=150\n");
                ::chmod(path.c_str(), 0);
                // The refusal is the file's own: this process may not read it.
                const int fd = ::open(path.c_str(), O_RDONLY);
                if (fd >= 0) {
                    ::close(fd);
                    return 9;
                }
            }
            const size_t mark = ReadAll(log).size();
            const HRESULT hr = r.call(h, path.string());
            const std::string lines = ReadAll(log).substr(mark);
            const bool logged = denied ? lines.find(std::string(r.tag) + ": err = " + path.string() + ": " +
                                                    std::strerror(EACCES) + "\n") != std::string::npos
                                       : lines.find(path.string()) != std::string::npos;
            const std::string done = "done " + std::to_string(i) + " " + std::to_string(c) + " " +
                                     std::to_string(hr) + " " + (logged ? "1" : "0") + "\n";
            if (::write(out, done.data(), done.size()) != ssize_t(done.size())) return 10;
            fs::remove(path, ignored);
        }
    }
    Zecam_Close(h);
    return 0;
}

TEST(NamedFileRefusals, AMissingOrUnreadableFileIsLoggedAndDeniedIsOneCode) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
    char made[] = "/tmp/zecam-missing-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const fs::path dir = made, log = dir / "readers.log";
    // Searchable and writable by its owner, whose rights alone the child has: the refusal is the file's own.
    ::chmod(dir.c_str(), 0755);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        _exit(RefusalsChild(dir, log, fds[1]));
    }
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended with " << status
        << " (exit code 9: a file of mode 0 was readable); a camera that does not answer fails the test";

    std::map<std::pair<size_t, size_t>, std::pair<HRESULT, bool>> done;
    std::istringstream lines(said);
    for (std::string word; lines >> word;) {
        size_t i = 0, c = 0;
        HRESULT hr = 0;
        int logged = 0;
        lines >> i >> c >> hr >> logged;
        done[{i, c}] = {hr, logged != 0};
    }
    const std::vector<RefusingReader> readers = RefusingReaders();
    for (size_t i = 0; i < readers.size(); ++i) {
        for (size_t c = 0; c < std::size(kRefusals); ++c) {
            SCOPED_TRACE(std::string(readers[i].name) + ", " + kRefusals[c].what);
            const auto found = done.find({i, c});
            if (found == done.end()) {
                ADD_FAILURE() << "not run";
                continue;
            }
            const HRESULT expected =
                kRefusals[c].cause == Refusal::Missing ? readers[i].missing : readers[i].denied;
            if (expected == kAnyRefusal)
                EXPECT_LT(found->second.first, 0);
            else
                EXPECT_EQ(found->second.first, expected);
            EXPECT_TRUE(found->second.second) << "no refusal's line naming the file; the log:\n"
                                              << ReadAll(log);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
} // namespace zecam
