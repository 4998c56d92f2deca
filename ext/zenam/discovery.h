#pragma once

// WS-Discovery of ONVIF cameras: a Probe for NetworkVideoTransmitter sent by UDP to the discovery
// address (multicast 239.255.255.250:3702 by default, see cameralist.h), answers collected for the
// settings' wait time; each camera that answers is asked for the stream address of its first media
// profile (ONVIF media GetProfiles and GetStreamUri over HTTP, without credentials). Cameras that need
// credentials belong in the camera list, with the credentials in their address.

#include "cameralist.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zenam {

struct ProbeMatch {
    std::string endpoint; // the device's endpoint reference ("urn:uuid:...")
    std::string xaddr;    // its first http:// service address
    std::string name;     // from the onvif://www.onvif.org/name/ scope, when given
};

// Parses one answer datagram; false when it holds no usable ProbeMatch.
bool parseProbeMatch(const std::string& xml, ProbeMatch* match);
// The stream address in a GetStreamUri answer, or the first profile token in a GetProfiles answer.
std::string parseStreamUri(const std::string& xml);
std::string parseProfileToken(const std::string& xml);

// Probes the network; stopRequested is polled while waiting. The cameras found, their stream addresses
// checked like the list's.
std::vector<CameraEntry> probeNetwork(const DiscoverySettings& settings,
                                      const std::function<bool()>& stopRequested);

// The discovered cameras after a probe: a camera that answered before and misses this probe stays
// listed until it has missed kMissedProbesToDrop probes in a row (one multicast answer is easily
// lost); answers update their entries in place and new cameras follow. missed counts by id. A camera
// whose id is in delivering (open, its stream delivering now) counts as answered: its stream shows it
// is there, whatever became of the multicast answers.
constexpr int kMissedProbesToDrop = 3;
std::vector<CameraEntry> mergeProbeAnswers(const std::vector<CameraEntry>& previous,
                                           const std::vector<CameraEntry>& answered,
                                           std::map<std::string, int>& missed,
                                           const std::set<std::string>& delivering = {});

} // namespace zenam
