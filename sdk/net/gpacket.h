// The control channel of network cameras: the 12-byte header, the packet letters, the builders of every
// packet the host sends, the acceptance rules of what it receives and the fixed layouts of get answers.
//
// Multi-byte integers on the wire are little-endian. Every datagram the host sends is padded to at least
// 30 bytes (socksendto does that); the host reads at most 1500 bytes per datagram.
#pragma once

#include "net/gpara.h"

#include <zecam.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zecam {

constexpr uint8_t kGMagic0 = 0x58; // 'X'
constexpr uint8_t kGMagic1 = 0x57; // 'W'
constexpr size_t kGHeaderSize = 12;
constexpr size_t kGMinDatagram = 30;
constexpr size_t kGMaxDatagram = 1500;
constexpr uint16_t kGDiscoveryPort = 59018;

enum GPacketType : uint8_t {
    kGDiscovery = 'B',
    kGPut = 'P',
    kGGet = 'G',
    kGOpen = 'O',
    kGClose = 'C',
    kGRes = 'R',
    kGResStatus = 'r',
    kGWait = 'W',
    kGEvent = 'E',
    kGNotify = 'N',
    kGAck = 'A',
};

// Payload room of each form (the packet buffer is one datagram).
constexpr size_t kGTextMax = 255;       // 1300-byte text form: one length byte
constexpr size_t kGLongMax = 1280;      // 1300-byte form of 0x4008 / 0x4011
constexpr size_t kGBlockMax = 1024;     // 1040- and 1044-byte forms
constexpr size_t kGPayloadMax = 1488;   // 12 + n
constexpr size_t kGPayloadMax14 = 1486; // 14 + n

inline uint32_t GGet32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GGet64(const uint8_t* p) {
    return GGet32(p) | uint64_t(GGet32(p + 4)) << 32;
}
inline void GPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void GPut64(uint8_t* p, uint64_t v) {
    GPut32(p, uint32_t(v));
    GPut32(p + 4, uint32_t(v >> 32));
}

// The 12-byte header; open and close carry only its first 4 bytes.
struct GHeader {
    uint8_t flag = 0; // host to camera: the session byte (0 in discovery and manager commands)
    uint8_t type = 0;
    uint32_t seq = 0;
    uint32_t para = 0;

    void write(uint8_t* p) const;
    // Reads the header of a datagram of at least kGHeaderSize bytes.
    static GHeader read(const uint8_t* p);
};

// True when a received datagram starts with the magic (and has room for it).
bool GHasMagic(const uint8_t* p, size_t length);

// One host-to-camera datagram, built in place; length 0 means nothing is sent.
struct GPacket {
    uint8_t data[kGMaxDatagram];
    size_t length = 0;
};

// What a camera command carries (see GCmd).
struct GCmdBody {
    uint32_t seq = 0;
    uint32_t para = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint64_t extra = 0;
    uint8_t type = kGPut;
    uint8_t flag = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

// Builds the packet of a camera command by the body-choice rules: pseudo-parameters give length 0;
// close and open the 4-byte forms; text puts (2, 58, 59) and 0x4008/0x4011 puts the 1300-byte forms;
// id 5 and the 0x4005 family the 1040/1044-byte puts; no payload the 28-byte form; else 12 + n, or
// 14 + n when value2 is not 0. A payload larger than its form holds gives ZECAM_E_INVALIDARG and
// nothing is built.
HRESULT GBuildCommand(const GCmdBody& cmd, GPacket& out);
// A manager command: flag 0, type P, then the payload straight after the header.
HRESULT GBuildManagerCommand(uint32_t seq, uint32_t para, const uint8_t* payload, size_t length,
                             GPacket& out);
void GBuildDiscovery(GPacket& out);
void GBuildHeartbeat(uint8_t session, GPacket& out);
// The acknowledgement of a received E or N (at least 12 bytes): its flag byte and bytes 4 to 11 back.
void GBuildAck(const uint8_t* received, GPacket& out);
// The 15-byte IP configuration of id 1 (address and mask in network byte order as given).
void GBuildIpConfig(uint32_t address, const uint8_t mac[6], uint32_t mask, uint8_t mode, uint8_t out[15]);

// Receive filters: whether a datagram with the magic is long enough for its letter on a camera's
// command socket (O, C from 4; E, W, R from 12; r from 16; N from 28; other letters never) or on an
// adapter socket (B from 4; W, R from 12).
bool GAcceptOnCamera(const uint8_t* p, size_t length);
bool GAcceptOnAdapter(const uint8_t* p, size_t length);

// The answer data of a get (the datagram from offset 12 of an R or 16 of an r) handed to the caller by
// the fixed layout of its id: the text of 2, 58 and 59; the 1024 bytes of 4 and of the 0x4004 family;
// the 1280 bytes of 0x4009; the L bytes of 0x4010 (1 <= L <= value1, L <= 1280); any other id the whole
// data. A fixed-layout answer of the wrong length gives ZECAM_E_GEN_FAILURE and out is left as it was.
HRESULT GGetAnswer(uint32_t para, uint32_t value1, const std::vector<uint8_t>& data,
                   std::vector<uint8_t>& out);

} // namespace zecam
