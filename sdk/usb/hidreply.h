// How long the answer to a HID request (a read command, a programming instruction) is awaited. A unit
// answers within milliseconds, but a loaded host may run hidapi's read thread late: as long as a vendor
// request's time-out.
#pragma once

namespace zecam {

constexpr int kHidReplyMs = 2000;

} // namespace zecam
