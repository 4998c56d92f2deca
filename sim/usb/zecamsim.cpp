// zecam-sim: runs any program with simulated USB cameras and HID accessories attached.
//
//   zecam-sim [--camera MODEL[:SERIAL]]... [--hid MODEL[:SERIAL]]... [--uvc VID:PID[:NAME]]...
//             [--net SERIAL[:NAME]] -- COMMAND [ARGS...]
//
// The accessories (focus units, filter wheel, LED light source, updater device) come on the wire of their
// own row whichever option names them: QWF2 as HID, the others by vendor requests.
//
// --uvc adds a UVC camera (ids in hexadecimal): its USB device and video node appear in sysfs, and
// COMMAND gets the in-memory camera behind the node through a preloaded library beside the launcher
// (libzecam_uvcpreload.so), which serves the node's V4L2 calls inside COMMAND's process.
//
// --net adds a network camera of the SDK's own protocol: COMMAND runs in a network namespace of its
// own (it sees no other network) whose adapter zsim0 the SDK takes; the camera, at 10.77.0.2, is at the
// far end of that link in a namespace of its own, so COMMAND lists it once, through zsim0, and its
// discovery requests go to the link's broadcast address (ZECAM_GIGE_BROADCAST=10.77.0.255).
//
// Programs that COMMAND starts share the bus: each lists every device on it (see netlinkpreload.cpp).
//
// The exit code is COMMAND's (128 + signal when it was killed; 2 for a bad command line, 127 when
// COMMAND cannot be started). Outside umockdev-wrapper the launcher starts itself again under it.
#include "models/table/modelflags.h"
#include "sim/net/simnetns.h"
#include "sim/usb/simbus.h"
#include "sim/usb/simmodels.h"
#if ZECAM_SIM_UVC
#include "sim/uvc/uvcsimcamera.h"
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

struct UvcArg {
    unsigned vid;
    unsigned pid;
    std::string name;
};

// "VID:PID[:NAME]" with four hexadecimal digits each.
bool ParseUvc(const std::string& spec, UvcArg* out) {
    unsigned vid = 0, pid = 0;
    int used = 0;
    if (std::sscanf(spec.c_str(), "%4x:%4x%n", &vid, &pid, &used) != 2) return false;
    out->vid = vid;
    out->pid = pid;
    out->name = size_t(used) < spec.size() && spec[size_t(used)] == ':' ? spec.substr(size_t(used) + 1)
                                                                        : "UVC Camera";
    return size_t(used) == spec.size() || spec[size_t(used)] == ':';
}

// The directory of this executable, with a trailing slash.
std::string OwnDirectory() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

int Usage(const char* why) {
    std::fprintf(stderr,
                 "zecam-sim: %s\nusage: zecam-sim [--camera MODEL[:SERIAL]]... "
                 "[--hid MODEL[:SERIAL]]... [--uvc VID:PID[:NAME]]... [--net SERIAL[:NAME]] -- COMMAND "
                 "[ARGS...]\n",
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
    std::vector<UvcArg> uvcs;
    std::string netSerial, netName;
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
        if (a == "--uvc" && i + 1 < argc) {
            UvcArg u;
            if (!ParseUvc(argv[++i], &u)) return Usage(("bad UVC camera " + std::string(argv[i])).c_str());
            uvcs.push_back(u);
            continue;
        }
        if (a == "--net" && i + 1 < argc && netSerial.empty()) {
            const std::string spec = argv[++i];
            const size_t colon = spec.find(':');
            netSerial = spec.substr(0, colon);
            netName = colon == std::string::npos ? "Network camera" : spec.substr(colon + 1);
            if (netSerial.empty()) return Usage("no serial number for --net");
            continue;
        }
        return Usage(("unexpected argument " + a).c_str());
    }
    if (command < 0 || command >= argc) return Usage("no command");
    if (!zecam::sim::SimBus::InMockEnvironment()) return zecam::sim::SimBus::RestartUnderWrapper(argv);

    // The namespace first: the threads started from here on (the network camera's, COMMAND) are in it.
    std::unique_ptr<zecam::sim::SimNetCamera> netCamera;
    if (!netSerial.empty()) {
        std::string why;
        if (zecam::sim::EnterSimNetwork(&why)) {
            netCamera = std::make_unique<zecam::sim::SimNetCamera>(
                zecam::sim::SimNetNamespaceCamera(netSerial, netName));
            netCamera->setStream(zecam::sim::SimNetNamespaceStream());
        } else {
            // The USB cameras still come: COMMAND runs without the network camera.
            std::fprintf(stderr, "zecam-sim: no network camera: %s\n", why.c_str());
        }
    }

    zecam::sim::SimBus bus(false);
    for (const DeviceArg& d : devices) {
        // --hid presents the model as a HID device, --camera as a vendor-request device; an accessory
        // (focus unit, filter wheel, light source, updater) always comes on the wire of its own row.
        const zecam::sim::SimModel* m = zecam::sim::FindSimModel(d.model);
        const bool accessory = (m->flag & zecam::kModelAccessories) != 0;
        bool ok;
        if (accessory ? m->hid : (d.hid || m->hid)) {
            ok = bus.addHid(d.model, d.serial) != nullptr;
        } else {
            // A live view shows the scene answering the exposure, so automatic exposure can be seen,
            // at the pace the programmed sensor timing gives, as a real camera's.
            zecam::sim::CameraFirmware* camera = bus.addCamera(d.model, d.serial);
            ok = camera != nullptr;
            if (camera) {
                camera->setExposureResponse(true);
                camera->setFrameTiming(true);
                camera->setIspTone(true);
            }
        }
        if (!ok) return Usage(("cannot attach " + d.model).c_str());
    }

    std::string nodes;
    for (size_t i = 0; i < uvcs.size(); ++i) {
#if ZECAM_SIM_UVC
        const std::vector<uint8_t> descriptors = UvcSimCamera::usbDescriptors(0, 1, 2, {3, 4});
        if (!bus.addVideoDevice(uint16_t(uvcs[i].vid), uint16_t(uvcs[i].pid), uvcs[i].name, descriptors,
                                unsigned(i)))
            return Usage("cannot attach a UVC camera");
        nodes += (nodes.empty() ? "/dev/video" : ",/dev/video") + std::to_string(i);
#else
        return Usage("this build has no simulated UVC cameras");
#endif
    }
    // The preloaded libraries go in front of umockdev's: the video nodes are the UVC library's and not
    // umockdev's, and the uevent sockets of programs that COMMAND starts together come up one at a time
    // (libzecam_netlinkpreload.so), so that each program's libusb starts and lists the bus.
    const auto preload = [](const std::string& lib) {
        const char* now = std::getenv("LD_PRELOAD");
        setenv("LD_PRELOAD", (now && *now ? lib + ":" + now : lib).c_str(), 1);
    };
    const std::string netlink = OwnDirectory() + "libzecam_netlinkpreload.so";
    if (access(netlink.c_str(), R_OK) == 0) preload(netlink);
    if (!nodes.empty()) {
        preload(OwnDirectory() + "libzecam_uvcpreload.so");
        setenv("ZECAM_SIM_UVC_NODES", nodes.c_str(), 1);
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
    if (WIFSIGNALED(status)) {
        // Said here, as the command itself had no chance to say anything (its buffered output is lost).
        std::fprintf(stderr, "zecam-sim: %s killed by signal %d (%s)\n", argv[command], WTERMSIG(status),
                     strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    return 1;
}
