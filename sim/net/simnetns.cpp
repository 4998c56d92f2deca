#include "sim/net/simnetns.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zecam::sim {

namespace {

constexpr uint32_t kTrailerBytes = 16;

} // namespace

bool EnterSimNetwork(std::string* why) {
    auto fail = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (::unshare(CLONE_NEWNET) != 0) {
        // Without the right to make one, a user namespace of its own gives it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return fail(std::string("no network namespace: ") + std::strerror(errno));
    }
    const int rc =
        std::system("ip link set lo up && "
                    "ip link add zsim0 type veth peer name zsimcam0 && "
                    "ip addr add 10.77.0.1/24 dev zsim0 && ip addr add 10.77.0.2/24 dev zsimcam0 && "
                    "ip link set zsim0 up && ip link set zsimcam0 up");
    if (rc != 0) return fail("the simulated network could not be built (the ip command of iproute2)");
    return true;
}

SimNetCameraConfig SimNetNamespaceCamera(const std::string& serial, const std::string& name) {
    SimNetCameraConfig c;
    c.sn = serial;
    c.name = name;
    c.address = kSimNetCameraAddress;
    c.discoveryPort = kSimNetDiscoveryPort;
    // The trailer: sequence number 4 bytes before the end, exposure time 12, gain 8.
    c.description.frameinfo = {{0, 4}, {2, 12}, {3, 8}};
    c.description.extrabytes = kTrailerBytes;
    return c;
}

SimNetCamera::StreamConfig SimNetNamespaceStream() {
    SimNetCamera::StreamConfig s;
    s.scene = true;
    s.trailerBytes = kTrailerBytes;
    s.intervalMs = 40;
    return s;
}

} // namespace zecam::sim
