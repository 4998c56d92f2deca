// Loads a libzecam.so given by path and exercises its start-up:
//   startup_probe LIBRARY LOGFILE
// The identity exports must not initialise the library (the log file stays as it was); the first
// DllEnumCamera call does. Exit status 0 on success, the failing step's number otherwise.
#include <zecam.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    // Called through pointers of the exports' own types (a call through another type is undefined).
    auto prefix = reinterpret_cast<decltype(&DllPrefix)>(dlsym(lib, "DllPrefix"));
    auto version = reinterpret_cast<decltype(&Zecam_Version)>(dlsym(lib, "Zecam_Version"));
    auto enumCamera = reinterpret_cast<decltype(&DllEnumCamera)>(dlsym(lib, "DllEnumCamera"));
    auto logstr = reinterpret_cast<decltype(&Dlllogstr)>(dlsym(lib, "Dlllogstr"));
    if (!prefix || !version || !enumCamera || !logstr) return 3;
    struct stat before {};
    stat(argv[2], &before);
    if (strcmp(prefix(), "Zecam") != 0 || strcmp(version(), "60.32499.20260902") != 0) return 4;
    struct stat after {};
    stat(argv[2], &after);
    if (after.st_size != before.st_size || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) return 5;
    static OrbcamDeviceV2 devices[128];
    enumCamera(devices);
    logstr(0, "probe: done");
    return 0;
}
