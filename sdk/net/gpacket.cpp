/*
 * Turns host commands into datagrams in the caller's fixed 1500-byte buffer, and judges and
 * unpacks what comes back. Builders that write a fresh 12-byte header share one helper that zeroes
 * the datagram first, so gaps and padding go out as zeros. A camera command's layout follows from
 * its id first and from its payload and value2 last, so the order of the tests decides the form.
 * Nothing is kept between calls.
 */
#include "net/gpacket.h"

#include <cstring>

namespace zecam {

namespace {

bool IsTextPara(uint32_t para) {
    return para == kGParaNameText || para == kGParaOemText || para == kGParaProductDate;
}
// The mask drops bits 16 to 23, where the zone number sits, so 0x00034005 compares as 0x4005; zone
// 0 matches too.
bool InFamily(uint32_t para, uint32_t base) {
    return (para & 0xFF00FFFFu) == base;
}

// Starts a packet: header written, the rest of the datagram zero.
void Begin(GPacket& out, const GHeader& h, size_t length) {
    std::memset(out.data, 0, length);
    h.write(out.data);
    out.length = length;
}

} // namespace

void GHeader::write(uint8_t* p) const {
    p[0] = kGMagic0;
    p[1] = kGMagic1;
    p[2] = flag;
    p[3] = type;
    GPut32(p + 4, seq);
    GPut32(p + 8, para);
}

GHeader GHeader::read(const uint8_t* p) {
    GHeader h;
    h.flag = p[2];
    h.type = p[3];
    h.seq = GGet32(p + 4);
    h.para = GGet32(p + 8);
    return h;
}

bool GHasMagic(const uint8_t* p, size_t length) {
    // The 4-byte minimum also lets the receive filters read the letter at p[3] without another
    // length test.
    return length >= 4 && p[0] == kGMagic0 && p[1] == kGMagic1;
}

HRESULT GBuildCommand(const GCmdBody& cmd, GPacket& out) {
    out.length = 0;
    const size_t n = cmd.payload ? cmd.payloadLength : 0;
    GHeader h;
    h.flag = cmd.flag;
    h.type = cmd.type;
    h.seq = cmd.seq;
    h.para = cmd.para;
    // Queue and engine ids both lie from here up; they succeed with length 0, so nothing goes out.
    if (cmd.para >= kGParaPseudo) return ZECAM_S_OK;
    if (cmd.para == kGParaClose || cmd.para == kGParaOpen) {
        std::memset(out.data, 0, 4);
        out.data[0] = kGMagic0;
        out.data[1] = kGMagic1;
        out.data[2] = cmd.flag;
        out.data[3] = cmd.para == kGParaOpen ? kGOpen : kGClose;
        out.length = 4;
        return ZECAM_S_OK;
    }
    // The type test matters: a get of a text id without payload has to fall through to the 28-byte
    // form.
    if (cmd.type == kGPut &&
        (IsTextPara(cmd.para) || cmd.para == kGParaEnumWrite || cmd.para == kGParaEepromWrite)) {
        const bool text = IsTextPara(cmd.para);
        if (n > (text ? kGTextMax : kGLongMax)) return ZECAM_E_INVALIDARG;
        Begin(out, h, 1300);
        GPut32(out.data + 12, cmd.value1);
        GPut32(out.data + 16, cmd.value2);
        if (text) {
            out.data[20] = uint8_t(n);
            if (n) std::memcpy(out.data + 21, cmd.payload, n);
        } else if (n) {
            std::memcpy(out.data + 20, cmd.payload, n);
        }
        return ZECAM_S_OK;
    }
    // The type is forced to a put whatever the command says. The plain id places its page at 16
    // (16 + 1024 = 1040); a zone id sends value2 as well, which moves the page to 20 and the
    // length to 1044.
    if (cmd.para == kGParaFlashWrite || InFamily(cmd.para, kGParaZoneFlash + kGParaFlashWrite)) {
        if (n > kGBlockMax) return ZECAM_E_INVALIDARG;
        h.type = kGPut;
        const bool family = cmd.para != 5;
        Begin(out, h, family ? 1044 : 1040);
        GPut32(out.data + 12, cmd.value1);
        if (family) GPut32(out.data + 16, cmd.value2);
        if (n) std::memcpy(out.data + (family ? 20 : 16), cmd.payload, n);
        return ZECAM_S_OK;
    }
    if (n == 0) {
        Begin(out, h, 28);
        GPut32(out.data + 12, cmd.value1);
        GPut32(out.data + 16, cmd.value2);
        GPut64(out.data + 20, cmd.extra);
        return ZECAM_S_OK;
    }
    if (cmd.value2 == 0) {
        if (n > kGPayloadMax) return ZECAM_E_INVALIDARG;
        Begin(out, h, 12 + n);
        std::memcpy(out.data + 12, cmd.payload, n);
        return ZECAM_S_OK;
    }
    // Only the low byte of each value fits this form; the limit keeps 14 + 1486 at the 1500 bytes
    // of the buffer.
    if (n > kGPayloadMax14) return ZECAM_E_INVALIDARG;
    Begin(out, h, 14 + n);
    out.data[12] = uint8_t(cmd.value1);
    out.data[13] = uint8_t(cmd.value2);
    std::memcpy(out.data + 14, cmd.payload, n);
    return ZECAM_S_OK;
}

HRESULT GBuildManagerCommand(uint32_t seq, uint32_t para, const uint8_t* payload, size_t length,
                             GPacket& out) {
    out.length = 0;
    if (!payload) length = 0;
    if (length > kGPayloadMax) return ZECAM_E_INVALIDARG;
    GHeader h;
    h.type = kGPut;
    h.seq = seq;
    h.para = para;
    Begin(out, h, kGHeaderSize + length);
    if (length) std::memcpy(out.data + kGHeaderSize, payload, length);
    return ZECAM_S_OK;
}

void GBuildDiscovery(GPacket& out) {
    GHeader h;
    h.type = kGDiscovery;
    Begin(out, h, kGMinDatagram);
}

void GBuildHeartbeat(uint8_t session, GPacket& out) {
    GHeader h;
    h.flag = session;
    h.type = kGPut;
    h.para = kGParaHeartbeat;
    Begin(out, h, kGMinDatagram);
}

void GBuildAck(const uint8_t* received, GPacket& out) {
    std::memset(out.data, 0, kGMinDatagram);
    // Reads 12 bytes whatever arrived, so the datagram must have passed a length check first; the
    // letter copied along is then overwritten.
    std::memcpy(out.data, received, kGHeaderSize);
    out.data[3] = kGAck;
    out.length = kGMinDatagram;
}

void GBuildIpConfig(uint32_t address, const uint8_t mac[6], uint32_t mask, uint8_t mode, uint8_t out[15]) {
    // Plain copies, not GPut32, keep address and mask in the byte order the caller gave.
    std::memcpy(out, &address, 4);
    std::memcpy(out + 4, mac, 6);
    std::memcpy(out + 10, &mask, 4);
    out[14] = mode;
}

bool GAcceptOnCamera(const uint8_t* p, size_t length) {
    if (!GHasMagic(p, length)) return false;
    switch (p[3]) {
    case kGOpen:
    case kGClose:
        return true;
    case kGEvent:
    case kGWait:
    case kGRes:
        return length >= 12;
    case kGResStatus:
        return length >= 16;
    case kGNotify:
        return length >= 28;
    default:
        return false;
    }
}

bool GAcceptOnAdapter(const uint8_t* p, size_t length) {
    if (!GHasMagic(p, length)) return false;
    switch (p[3]) {
    case kGDiscovery:
        return true;
    case kGWait:
    case kGRes:
        return length >= 12;
    default:
        return false;
    }
}

HRESULT GGetAnswer(uint32_t para, uint32_t value1, const std::vector<uint8_t>& data,
                   std::vector<uint8_t>& out) {
    const uint8_t* d = data.data();
    auto take = [&](size_t need, size_t from, size_t count) -> HRESULT {
        if (data.size() != need) return ZECAM_E_GEN_FAILURE;
        out.assign(d + from, d + from + count);
        return ZECAM_S_OK;
    };
    if (IsTextPara(para)) {
        if (data.size() != 1288) return ZECAM_E_GEN_FAILURE;
        // Read as signed, the length byte is refused at 0 and from 128 up, so a text has 1 to 127
        // bytes and ends at 9 + 127 = 136 at the latest.
        const int8_t len = static_cast<int8_t>(d[8]);
        if (len < 1) return ZECAM_E_GEN_FAILURE;
        return take(1288, 9, size_t(len));
    }
    if (para == kGParaFlashRead) return take(1028, 4, 1024);
    if (para == kGParaEnumRead) return take(1288, 8, 1280);
    if (para == kGParaEepromRead) {
        if (data.size() != 1288) return ZECAM_E_GEN_FAILURE;
        const uint32_t l = GGet32(d);
        // The camera's own length is bounded by the block asked for and by the room after the
        // 8-byte prefix: for value1 = 256, an l of 300 fails and one of 200 gives 200 bytes.
        if (l < 1 || l > value1 || l > 1280) return ZECAM_E_GEN_FAILURE;
        return take(1288, 8, l);
    }
    if (InFamily(para, kGParaZoneFlash + kGParaFlashRead)) return take(1032, 8, 1024);
    out = data;
    return ZECAM_S_OK;
}

} // namespace zecam
