// Discovery replies: the handler that keeps the manager's camera map up to date, and the Model of a
// network camera built from its description.
#pragma once

#include "net/gdesc.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zecam {

class GMngr;
struct GAdapter;
struct Model;

// An enumeration id holds "~" and the sid in 63 characters: longer sids are cut.
constexpr size_t kGSidMax = 62;

// The sid as the camera map and the enumeration id hold it: a sid that fits unchanged; a longer one cut
// to its first 45 characters, "~" and 16 hex digits of a digest of the whole sid, so that two long
// serials that share their first 62 characters still name two cameras.
std::string GCutSid(const std::string& sid);

// The Model of a description: the row built from a description with the same constants (a network
// camera's own row, never a USB model's of the same code), or a new row built from the description and
// added to the table. Null when the table is full.
const Model* GModelFor(const GCamDesc& desc);

// Handles one reply body (the datagram from byte 4 on) received on adapter from a camera at from:
// refreshes a known camera (true when its name changed), or decodes, checks and enters a new one
// (true when it was entered). Every refusal leaves the camera map unchanged.
bool discovery(GMngr& mngr, const uint8_t* body, size_t length, GAdapter& adapter, const sockaddr_in& from,
               uint32_t now);

} // namespace zecam
