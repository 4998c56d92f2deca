// zecam-sim: runs any program with simulated USB cameras and HID accessories attached.
//
//   zecam-sim [--camera MODEL[:SERIAL]]... [--hid MODEL[:SERIAL]]... -- COMMAND [ARGS...]
//
// The exit code is COMMAND's (128 + signal when it was killed; 2 for a bad command line, 127 when
// COMMAND cannot be started). Outside umockdev-wrapper the launcher starts itself again under it.
#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct DeviceArg {
    bool hid;
    std::string model;
    std::string serial;
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "zecam-sim: %s\nusage: zecam-sim [--camera MODEL[:SERIAL]]... "
                 "[--hid MODEL[:SERIAL]]... -- COMMAND [ARGS...]\n",
                 why);
    return 2;
}

pid_t g_child = -1;

void Forward(int signal) {
    if (g_child > 0) kill(g_child, signal);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<DeviceArg> devices;
    int command = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            command = i + 1;
            break;
        }
        if ((a == "--camera" || a == "--hid") && i + 1 < argc) {
            const std::string spec = argv[++i];
            const size_t colon = spec.find(':');
            DeviceArg d{a == "--hid", spec.substr(0, colon),
                        colon == std::string::npos ? "" : spec.substr(colon + 1)};
            const zecam::sim::SimModel* m = zecam::sim::FindSimModel(d.model);
            if (!m) return Usage(("unknown model " + d.model).c_str());
            devices.push_back(d);
            continue;
        }
        return Usage(("unexpected argument " + a).c_str());
    }
    if (command < 0 || command >= argc) return Usage("no command");
    if (!zecam::sim::SimBus::InMockEnvironment()) return zecam::sim::SimBus::RestartUnderWrapper(argv);

    zecam::sim::SimBus bus(false);
    for (const DeviceArg& d : devices) {
        // --hid presents the model as a HID device, --camera as a vendor-request device.
        bool ok;
        if (d.hid || zecam::sim::FindSimModel(d.model)->hid) {
            ok = bus.addHid(d.model, d.serial) != nullptr;
        } else {
            // A live view shows the scene answering the exposure, so automatic exposure can be seen.
            zecam::sim::CameraFirmware* camera = bus.addCamera(d.model, d.serial);
            ok = camera != nullptr;
            if (camera) camera->setExposureResponse(true);
        }
        if (!ok) return Usage(("cannot attach " + d.model).c_str());
    }

    std::signal(SIGINT, Forward);
    std::signal(SIGTERM, Forward);
    g_child = fork();
    if (g_child < 0) {
        std::perror("zecam-sim: fork");
        return 127;
    }
    if (g_child == 0) {
        execvp(argv[command], argv + command);
        std::fprintf(stderr, "zecam-sim: cannot run %s: %s\n", argv[command], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
