#include "sim/net/simnetns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zecam::sim {

namespace {

constexpr uint32_t kTrailerBytes = 16;

constexpr const char* kSimNetBroadcastEnv = "ZECAM_GIGE_BROADCAST"; // the SDK's discovery destination
constexpr const char* kSimNetBroadcast = "10.77.0.255";

// The camera's namespace (an open descriptor), once EnterSimNetwork has made it.
int g_cameraNamespace = -1;

int OpenThreadNamespace() {
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// Runs a shell command with the calling thread in the camera's namespace (the command's process starts
// there), and brings the thread back; false when it could not run or failed.
bool RunInCameraNamespace(const std::string& command) {
    const int home = OpenThreadNamespace();
    if (home < 0 || g_cameraNamespace < 0 || ::setns(g_cameraNamespace, CLONE_NEWNET) != 0) {
        if (home >= 0) ::close(home);
        return false;
    }
    const int rc = std::system(command.c_str());
    ::setns(home, CLONE_NEWNET);
    ::close(home);
    return rc == 0;
}

// Writes text to a file of /proc in one write; false when it could not.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

} // namespace

bool EnterSimNetwork(std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (::unshare(CLONE_NEWNET) != 0) {
        // Without the right to make one, a user namespace of its own gives it. The process is mapped
        // to root there, or the ip commands it starts would lose the namespace's rights at their exec.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return fail(std::string("no network namespace: ") + std::strerror(errno));
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return fail(std::string("no root in the user namespace: ") + std::strerror(errno));
    }
    // The camera's namespace: made from here, then left again.
    const int host = OpenThreadNamespace();
    if (host < 0 || ::unshare(CLONE_NEWNET) != 0) {
        if (host >= 0) ::close(host);
        return fail(std::string("no network namespace for the camera: ") + std::strerror(errno));
    }
    const int camera = ::open("/proc/thread-self/ns/net", O_RDONLY); // handed to the ip command below
    const bool back = ::setns(host, CLONE_NEWNET) == 0;
    ::close(host);
    if (camera < 0 || !back) return fail(std::string("the camera's namespace: ") + std::strerror(errno));
    g_cameraNamespace = camera;
    const std::string cameraPath = "/proc/self/fd/" + std::to_string(camera);
    const int rc =
        std::system(("ip link set lo up && "
                     "ip link add zsim0 type veth peer name zsimcam0 && "
                     "ip link set zsimcam0 netns " +
                     cameraPath + " && ip addr add 10.77.0.1/24 brd + dev zsim0 && ip link set zsim0 up")
                        .c_str());
    if (rc != 0 ||
        !RunInCameraNamespace("ip link set lo up && ip addr add 10.77.0.2/24 brd + dev zsimcam0 && "
                              "ip link set zsimcam0 up"))
        return fail("the simulated network could not be built (the ip command of iproute2)");
    // The SDK's discovery requests go to the link's broadcast address, which reaches the camera's end
    // (a broadcast to 127.255.255.255, as tests on loopback set, would stay in this namespace).
    ::setenv(kSimNetBroadcastEnv, kSimNetBroadcast, 1);
    return true;
}

bool SetSimNetCameraAddress(bool present) {
    return RunInCameraNamespace(std::string("ip addr ") + (present ? "add" : "del") +
                                " 10.77.0.2/24 dev zsimcam0");
}

SimNetCameraConfig SimNetNamespaceCamera(const std::string& serial, const std::string& name) {
    SimNetCameraConfig c;
    c.sn = serial;
    c.name = name;
    c.address = kSimNetCameraAddress;
    c.discoveryPort = kSimNetDiscoveryPort;
    c.netns = g_cameraNamespace;
    // The trailer: sequence number 4 bytes before the end, exposure time 12, gain 8.
    c.description.frameinfo = {{0, 4}, {2, 12}, {3, 8}};
    c.description.extrabytes = kTrailerBytes;
    c.description.bayer = 1; // RGGB, as the scene's mosaic below
    return c;
}

SimNetCamera::StreamConfig SimNetNamespaceStream() {
    SimNetCamera::StreamConfig s;
    s.scene = true;
    s.format.scene = SimScene::Colour;
    s.format.bayer = 1;
    // A live view shows the picture answering the exposure time and gain, at one level at 8 and at 12
    // bits, so that automatic exposure settles as on a real camera. The scene holds still, as a camera
    // on a bench looks at one target: a drifting one carries its patches through the metered window, and
    // automatic exposure would follow them and settle again every few seconds.
    s.exposureResponse = true;
    s.oneLevel = true;
    s.format.still = true;
    s.trailerBytes = kTrailerBytes;
    s.intervalMs = 40;
    return s;
}

} // namespace zecam::sim
