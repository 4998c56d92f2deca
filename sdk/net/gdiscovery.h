// Discovery replies: the identity part of a camera's self-description and the handler that keeps the
// manager's camera map up to date.
//
// unfinished (later issue: network cameras part two): the full description (flags, resolutions,
// parameter ranges, frame information), its checks and repairs, the sid derivation, the Model of the
// camera and the reachability probe. This handler reads only the identity and the control port and
// makes an entry without a model.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zecam {

class GMngr;
struct GAdapter;

// Texts from the wire are at most 255 bytes by their length byte; the sid is cut to what an
// enumeration id holds after its "~".
constexpr size_t kGSidMax = 62;

struct GDiscoveryInfo {
    uint8_t version = 0;
    std::string sn;
    std::string name;
    uint8_t mac[6] = {};
    uint16_t controlPort = 0;
};

// Reads a reply body (the datagram from byte 4 on); false when it is refused. Never reads past length.
bool GParseDiscovery(const uint8_t* body, size_t length, GDiscoveryInfo& info);

// The sid of a camera: its serial number, or its MAC in 12 hex digits when it reports none.
std::string GDiscoverySid(const GDiscoveryInfo& info);

// Handles one reply received on adapter from a camera at from: refreshes a known camera, or creates,
// enters and returns true for a new one (true also when a known camera changed its name).
bool discovery(GMngr& mngr, const uint8_t* body, size_t length, GAdapter& adapter, const sockaddr_in& from,
               uint32_t now);

} // namespace zecam
