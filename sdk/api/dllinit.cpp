#include "api/dllinit.h"

#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "api/core/runtime.h"
#include "api/exportframe.h"
#include "api/hotplugwatcher.h"
#include "models/table/modeltable.h"
#include "net/gmngr.h"
#include "settings/stroption.h"

#include <zecam.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <limits.h>
#include <mutex>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace zecam {

namespace {

constexpr const char* kVersion = "60.32499.20260902";
// Version and build time, written only in the log header.
constexpr const char* kBuildString = "60.32499.20260902, 00:30:59";

std::once_flag g_once;
std::atomic<bool> g_initDone{false};

const char* LastComponent(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The text of the first "model name" line of /proc/cpuinfo.
std::string CpuBrand() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 10, "model name") != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) break;
        auto start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

void WriteHeader(const char* libraryRealPath) {
    // The file that holds the build string is this library itself.
    const char* libName = LastComponent(libraryRealPath);
    if (strncmp(libName, "lib", 3) == 0) LogPrintLine("sdk: %s, %s", libName, kBuildString);

    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    LogPrintLine("exe: %s", LastComponent(exe));

    utsname uts{};
    if (uname(&uts) == 0) {
        char kernel[256];
        snprintf(kernel, sizeof kernel, "%s %s %s", uts.sysname, uts.release, uts.version);
        if (kernel[0]) LogPrintLine("%s: %s", "linux", kernel);
    }
    std::string brand = CpuBrand();
    if (!brand.empty()) LogPrintLine("%s: %s", "cpu", brand.c_str());
    LogPrintLine("cpu: %u", OnlineCpus());

    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    unsigned long long mem = pages > 0 && pageSize > 0 ? (unsigned long long)pages * pageSize : 0;
    if (mem > 0x100000) {
        if (mem > 0x3FFFFFFF && (mem & 0x3FFFFC00ull) == 0)
            LogPrintLine("mem: %lluG", mem >> 30);
        else
            LogPrintLine("mem: %lluM", mem >> 20);
    }
#if defined(__x86_64__)
    LogPrintLine("arch: x64");
#elif defined(__aarch64__)
    LogPrintLine("arch: arm64");
#endif
    if (!(PrivateFlag() & ZECAM_FLAG_LOG_WALLCLOCK)) {
        time_t now = time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        LogPrintLine("time: %04d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec);
    }
}

// The INI file: the library's real path with the text after its last '.' replaced by "ini".
std::string IniPath(const char* libraryRealPath) {
    const char* dot = strrchr(libraryRealPath, '.');
    if (!dot) return {};
    return std::string(libraryRealPath, dot + 1) + "ini";
}

// Registered when the library loads; runs at unload or process exit.
struct FiniRegistrar {
    FiniRegistrar() { atexit(DllFini); }
} g_finiRegistrar;

} // namespace

void* PinLibrary() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PinLibrary), &info) || !info.dli_fname) return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_NOW);
    return handle ? handle : info.dli_fbase;
}

void ReadIniFile(const char* path) {
    SetIniValueCheck(IsListedOptionValue);
    LoadIniFile(path);
    ScaleModelTableByIni();
}

void ScaleModelTableByIni() {
    if (g_dllcfg.UsbBlockSize != 100) ScaleModelBlockSizes(g_dllcfg.UsbBlockSize);
}

void DllInitFromPath(const char* libraryRealPath) {
    LogDiscover(libraryRealPath);
    if (LogIsOpen()) WriteHeader(libraryRealPath);
    std::string ini = IniPath(libraryRealPath);
    if (!ini.empty()) ReadIniFile(ini.c_str());
    if (LogIsOpen()) {
        LogPrintLine("simd: %s", "false");
        uint32_t word = PrivateFlag();
        const char* level = (word & kLogClassVerbose) ? "verbose"
                            : (word & kLogClassDebug) ? "debug"
                            : (word & kLogClassError) ? "error"
                                                      : "none";
        LogPrintLine("log: %s", level);
    }
}

void DllInit() {
    PinLibrary();
    SetIniValueCheck(IsListedOptionValue);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    SetOnlineCpus(cpus > 0 ? uint32_t(cpus) : 1);
    Dl_info info{};
    char real[PATH_MAX];
    if (dladdr(reinterpret_cast<void*>(&DllInit), &info) && info.dli_fname &&
        realpath(info.dli_fname, real)) {
        DllInitFromPath(real);
    }
}

void DllInitOnce() {
    try {
        DllInit();
    } catch (...) {
        // Start-up never fails: whatever went wrong leaves the defaults in place.
    }
    g_initDone.store(true, std::memory_order_release);
}

void EnsureInit() {
    if (!g_initDone.load(std::memory_order_acquire)) std::call_once(g_once, DllInitOnce);
}

bool InitDone() {
    return g_initDone.load(std::memory_order_acquire);
}

void DllFini() {
    HotPlugShutdown();
    gige_fini();
    LogShutdown();
}

} // namespace zecam

using namespace zecam;

ZECAM_API const char* DllPrefix(void) {
    return "Zecam";
}
ZECAM_API const char* DllCompany(void) {
    return "CORVANTIS";
}
ZECAM_API const char* DllCamName(void) {
    return "ZeCam";
}
ZECAM_API const char* DllMmgrName(void) {
    return "ZeCam";
}
ZECAM_API const char* DllVersion(void) {
    return kVersion;
}
ZECAM_API const char* Zecam_Version(void) {
    return kVersion;
}

ZECAM_API void DllAppName(const char* name) {
    ExportCallVoid("DllAppName", [&] { SetAppName(name); });
}
