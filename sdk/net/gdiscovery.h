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

// The Model of a description: the model-table row of the same model code, or a new row built from
// the description and added to the table. Null when the table is full.
const Model* GModelFor(const GCamDesc& desc);

// Handles one reply body (the datagram from byte 4 on) received on adapter from a camera at from:
// refreshes a known camera (true when its name changed), or decodes, checks and enters a new one
// (true when it was entered). Every refusal leaves the camera map unchanged.
bool discovery(GMngr& mngr, const uint8_t* body, size_t length, GAdapter& adapter, const sockaddr_in& from,
               uint32_t now);

} // namespace zecam
