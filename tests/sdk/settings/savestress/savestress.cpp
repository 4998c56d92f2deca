// Measures what processes saving one settings file at once do to it, through the real file save of
// Implcfg (the path a camera's settings take at close, and two cameras of one model in two processes
// share their per-model INI).
//
//   zecam_settings_savestress save FILE SAVERS SAVES READERS [--check]
//       SAVERS processes make SAVES saves each of FILE while READERS processes read it in a loop.
//   zecam_settings_savestress kill FILE SAVERS ROUNDS [--check]
//       Each round FILE is written whole, SAVERS processes save it in a loop and all are killed with
//       SIGKILL at a random moment; FILE is then looked at.
//
// Every save writes the keys Saver, Count, Body (a blob of kBodyBytes bytes, so that a write takes a
// while) and End = Count, in that order: a file is whole when it parses, its blob has every byte and its
// End equals its Count. Views of FILE are counted as whole, empty, torn (there, not empty, not whole)
// or missing. FILE is written whole before the processes start. With --check the exit status is 1 when
// a save failed, anything but a whole file was seen, or (save) a temporary was left.
#include "models/table/model.h"
#include "settings/implcfg.h"
#include "settings/settingsdevice.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zecam;

namespace {

constexpr size_t kBodyBytes = 32 * 1024;
const Model kModel{"XY-100", 0, 0};

// File saves never reach the device; the save path takes one all the same.
class NoDevice : public ISettingsDevice {
public:
    int read_EEPROM(uint32_t, uint8_t*, uint32_t) override { return -1; }
    int write_EEPROM(uint32_t, const uint8_t*, uint32_t) override { return -1; }
    int get_EEPROMSize() override { return -1; }
    HRESULT get_EnumValue(const char*, uint32_t*, int*, const char**) override { return -1; }
    bool isStarted() override { return false; }
    size_t presetCount() override { return 0; }
    int GetPresetItem(int, PresetItem*) override { return -1; }
    int ApplyPreset(const PresetItem&) override { return -1; }
    void LoadRoiCfg() override {}
};

// Counters shared by the processes (an anonymous shared mapping made before they are forked).
struct Shared {
    std::atomic<long> saves{0}, failed{0};
    std::atomic<long> whole{0}, empty{0}, torn{0}, missing{0};
    std::atomic<int> go{0}, stop{0};
};

enum class View { kWhole, kEmpty, kTorn, kMissing };

View Look(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return View::kMissing;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.empty()) return View::kEmpty;
    Implcfg::Tree tree;
    if (CfgStr(text, 'i', tree) != 0) return View::kTorn;
    const auto count = tree.get_optional<long>("Count");
    const auto end = tree.get_optional<long>("End");
    const bool whole = count && end && *count == *end && getBlob(&tree, "Body").size() == kBodyBytes;
    return whole ? View::kWhole : View::kTorn;
}

void Count(Shared& s, View v) {
    switch (v) {
    case View::kWhole:
        ++s.whole;
        break;
    case View::kEmpty:
        ++s.empty;
        break;
    case View::kTorn:
        ++s.torn;
        break;
    case View::kMissing:
        ++s.missing;
        break;
    }
}

// One save of the next count; false when the save failed.
bool SaveOnce(Implcfg& cfg, int saver, long count) {
    static const std::vector<uint8_t> body = [] {
        std::vector<uint8_t> b(kBodyBytes);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
        return b;
    }();
    cfg.putInt("Saver", saver);
    cfg.putInt("Count", static_cast<int32_t>(count));
    cfg.putBlob("Body", body.data(), body.size());
    cfg.putInt("End", static_cast<int32_t>(count));
    NoDevice device;
    return cfg.save(device) >= 0;
}

void WaitForGo(const Shared& s) {
    while (!s.go.load()) std::this_thread::yield();
}

// A saver: SAVES saves (or until killed when saves is negative), counted in s.
[[noreturn]] void Saver(Shared& s, const std::string& path, int saver, long saves) {
    Implcfg cfg(&kModel, (";ini=" + path).c_str());
    WaitForGo(s);
    for (long n = 1; saves < 0 || n <= saves; ++n) {
        if (!SaveOnce(cfg, saver, n)) ++s.failed;
        ++s.saves;
    }
    _exit(0);
}

[[noreturn]] void Reader(Shared& s, const std::string& path) {
    WaitForGo(s);
    while (!s.stop.load()) Count(s, Look(path));
    _exit(0);
}

template <typename Body>
pid_t Fork(Body body) {
    const pid_t pid = fork();
    if (pid == 0) body();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    return pid;
}

void WaitAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// Names in FILE's folder that begin with FILE's name and are not FILE: temporaries left behind.
int Leftovers(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            if (entry != name && entry.compare(0, name.size(), name) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

void RemoveLeftovers(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            if (entry.compare(0, name.size(), name) == 0) std::remove((folder + "/" + entry).c_str());
        }
        closedir(d);
    }
}

// FILE written whole by a save of its own, with no temporaries beside it.
bool Start(const std::string& path) {
    RemoveLeftovers(path);
    Implcfg first(&kModel, (";ini=" + path).c_str());
    if (SaveOnce(first, -1, 0)) return true;
    std::fprintf(stderr, "the first save of %s failed\n", path.c_str());
    return false;
}

int RunSave(Shared& s, const std::string& path, int savers, long saves, int readers, bool check) {
    if (!Start(path)) return 2;
    std::vector<pid_t> saverPids, readerPids;
    for (int i = 0; i < savers; ++i) saverPids.push_back(Fork([&] { Saver(s, path, i, saves); }));
    for (int i = 0; i < readers; ++i) readerPids.push_back(Fork([&] { Reader(s, path); }));
    s.go = 1;
    WaitAll(saverPids);
    s.stop = 1;
    WaitAll(readerPids);
    std::printf("save: %d savers x %ld saves, %d readers\n", savers, saves, readers);
    std::printf("  saves %ld, failed %ld\n", s.saves.load(), s.failed.load());
    std::printf("  reads %ld: whole %ld, empty %ld, torn %ld, missing %ld\n",
                s.whole + s.empty + s.torn + s.missing, s.whole.load(), s.empty.load(), s.torn.load(),
                s.missing.load());
    const View last = Look(path);
    const int left = Leftovers(path);
    std::printf("  file at the end: %s; temporaries left: %d\n",
                last == View::kWhole   ? "whole"
                : last == View::kEmpty ? "empty"
                                       : "torn or missing",
                left);
    const bool bad = s.failed || s.empty || s.torn || s.missing || last != View::kWhole || left;
    return check && bad ? 1 : 0;
}

int RunKill(Shared& s, const std::string& path, int savers, long rounds, bool check) {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    long whole = 0, empty = 0, torn = 0, missing = 0, leftAfter = 0;
    for (long round = 0; round < rounds; ++round) {
        if (!Start(path)) return 2;
        s.saves = 0;
        s.go = 0;
        std::vector<pid_t> pids;
        for (int i = 0; i < savers; ++i) pids.push_back(Fork([&] { Saver(s, path, i, -1); }));
        s.go = 1;
        // Kill once every saver is under way, at a random moment within a few saves.
        while (s.saves.load() < savers) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        for (pid_t pid : pids) kill(pid, SIGKILL);
        WaitAll(pids);
        switch (Look(path)) {
        case View::kWhole:
            ++whole;
            break;
        case View::kEmpty:
            ++empty;
            break;
        case View::kTorn:
            ++torn;
            break;
        case View::kMissing:
            ++missing;
            break;
        }
        leftAfter += Leftovers(path);
    }
    std::printf("kill: %d savers, %ld rounds\n", savers, rounds);
    std::printf("  file after the kill: whole %ld, empty %ld, torn %ld, missing %ld\n", whole, empty, torn,
                missing);
    std::printf("  temporaries left behind: %ld\n", leftAfter);
    return check && (empty || torn || missing) ? 1 : 0;
}

int Usage() {
    std::fprintf(stderr, "usage: zecam_settings_savestress save FILE SAVERS SAVES READERS [--check]\n"
                         "       zecam_settings_savestress kill FILE SAVERS ROUNDS [--check]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return Usage();
    const std::string mode = argv[1], path = argv[2];
    const bool check = std::string(argv[argc - 1]) == "--check";
    void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    Shared& s = *new (mapped) Shared();
    const int savers = std::atoi(argv[3]);
    if (savers < 1) return Usage();
    if (mode == "save" && argc >= 6)
        return RunSave(s, path, savers, std::atol(argv[4]), std::atoi(argv[5]), check);
    if (mode == "kill") return RunKill(s, path, savers, std::atol(argv[4]), check);
    return Usage();
}
