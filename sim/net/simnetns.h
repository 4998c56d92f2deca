// A private network for a simulated network camera that a whole program sees through the SDK's own
// adapter scan: the calling thread moves into a new network namespace (threads and processes it starts
// afterwards go with it) holding its loopback and the host's adapter "zsim0" (10.77.0.1/24, MTU 1500, a
// MAC address: an adapter the scan takes), one end of a veth pair whose other end, "zsimcam0"
// (10.77.0.2/24), is in a namespace of the camera's own, as a camera is another host on the wire: the
// program sees the camera through zsim0 only. The SDK's discovery broadcast leaves by zsim0 and reaches
// a camera made with SimNetNamespaceCamera (its sockets in the camera's namespace): the discovery
// requests go to the link's broadcast address 10.77.0.255 (ZECAM_GIGE_BROADCAST is set to it). Nothing
// of it is seen outside the namespaces. Needs the right to make network namespaces (root, or a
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

// Takes the camera's address off zsimcam0, or puts it back (a camera that leaves the network and
// returns, its sockets and stream as they were); false when the ip command failed.
bool SetSimNetCameraAddress(bool present);

// The network camera of such a network: on the camera's address and the SDK's discovery port, a colour
// camera (RGGB) of 640 x 480 frames of a still scene 25 times a second that follow the exposure time and
// gain at one level at every depth (8 and 12 bits), each with a trailer carrying its sequence number and
// exposure.
SimNetCameraConfig SimNetNamespaceCamera(const std::string& serial, const std::string& name);
SimNetCamera::StreamConfig SimNetNamespaceStream();

} // namespace zecam::sim
