// The vendor control requests that the SDK sends to its USB cameras, one row per request code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zecam {

// The setup record every caller of CUsb::VenReq fills. On the wire the request type is 0x40 (vendor,
// device, host to device) for direction 0 and 0xC0 (device to host) for any other direction.
struct VenReqSetup {
    uint8_t direction; // 0 host to device, else device to host
    uint8_t request;
    uint16_t value;
    uint16_t index;
};

enum class ReqDir : uint8_t {
    Out,       // host to device
    In,        // device to host
    StatusRule // register write: IN with a 1-byte status stage on old firmware, else OUT without data
};

struct VendorRequestInfo {
    uint8_t code;
    ReqDir dir;
    bool keyedValue; // value word scrambled with the request key
    bool keyedIndex; // index word scrambled with the request key
    const char* use;
};

// Request codes the transport itself sends.
enum : uint8_t {
    kReqLegacyInit = 0x01,
    kReqRegRead = 0x0A,
    kReqRegWrite = 0x0B,
    kReqFpgaRead = 0x0C,
    kReqFpgaWrite = 0x0D,
    kReqIspVersion = 0x10,
    kReqLegacyFini = 0x17,
    kReqHwBulk = 0x22,
    kReqOsVersion = 0x23,
    kReqSensorWrite = 0x26,
    kReqFlush = 0x2A,
    kReqDeviceReset = 0x30,
    kReqOpenSession = 0x87,
    kReqCloseSession = 0x88,
    kReqStartStream = 0x8A,
    kReqStopStream = 0x8B,
    kReqSetHwEvent = 0x94,
    kReqGetHwEvent = 0x95,
    kReqRegBulk = 0xDA,
};

extern const VendorRequestInfo kVendorRequests[];
extern const size_t kVendorRequestCount;

// The first row of code, or null for a code the SDK never sends.
const VendorRequestInfo* FindVendorRequest(uint8_t code);

} // namespace zecam
