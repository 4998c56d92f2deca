// A private network for a simulated network camera that a whole program sees through the SDK's own
// adapter scan: the calling thread moves into a new network namespace (threads and processes it starts
// afterwards go with it) holding its loopback and a veth pair, the host's adapter "zsim0" (10.77.0.1/24,
// MTU 1500, a MAC address: an adapter the scan takes) and the camera's end "zsimcam0" (10.77.0.2/24).
// The SDK's discovery broadcast leaves by zsim0 and reaches a camera bound on the camera's address.
// Nothing of it is seen outside the namespace. Needs the right to make network namespaces (root, or a
// user namespace of its own) and the "ip" command of iproute2.
#pragma once

#include "sim/net/simnetcamera.h"

#include <cstdint>
#include <string>

namespace zecam::sim {

constexpr uint32_t kSimNetHostAddress = 0x0A4D0001;   // 10.77.0.1, host order
constexpr uint32_t kSimNetCameraAddress = 0x0A4D0002; // 10.77.0.2
constexpr uint16_t kSimNetDiscoveryPort = 59018;      // where the SDK sends its discovery requests

// Enters the namespace and builds its network; false with the reason when that cannot be done.
bool EnterSimNetwork(std::string* why);

// The network camera of such a network: on the camera's address and the SDK's discovery port, 640 x
// 480 scene frames 25 times a second, each with a trailer carrying its sequence number and exposure.
SimNetCameraConfig SimNetNamespaceCamera(const std::string& serial, const std::string& name);
SimNetCamera::StreamConfig SimNetNamespaceStream();

} // namespace zecam::sim
