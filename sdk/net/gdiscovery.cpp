#include "net/gdiscovery.h"

#include "api/core/log.h"
#include "net/gmngr.h"
#include "net/gsock.h"

#include <cstdio>
#include <cstring>

namespace zecam {

namespace {

constexpr size_t kFixedBlock = 162; // MAC to stream port
constexpr size_t kControlPortOffset = 158;

// A string field: room L, length n, then L bytes. n = 0xFF marks it not set.
bool ReadString(const uint8_t* p, size_t length, size_t& pos, std::string& out) {
    if (length - pos < 2) return false;
    const size_t room = p[pos], n = p[pos + 1];
    if (length - pos - 2 < room) return false;
    const uint8_t* text = p + pos + 2;
    if (n == 0xFF) {
        if (room != 0 && text[0] != 0xFF) return false;
        out.clear();
    } else {
        if (n > room) return false;
        out.assign(reinterpret_cast<const char*>(text), n);
        // A text ends at its first zero byte, as the C strings it is copied into will.
        out.resize(std::strlen(out.c_str()));
    }
    pos += room + 2;
    return true;
}

void CopyText(char* out, size_t size, const char* prefix, const std::string& text) {
    std::snprintf(out, size, "%s%s", prefix, text.c_str());
}

} // namespace

bool GParseDiscovery(const uint8_t* body, size_t length, GDiscoveryInfo& info) {
    if (!body || length < 1) return false;
    size_t pos = 0;
    info.version = body[pos++];
    if (info.version < 1 || info.version > 127) return false;
    std::string sid, pdate;
    if (!ReadString(body, length, pos, sid) || !ReadString(body, length, pos, info.sn) ||
        !ReadString(body, length, pos, info.name) || !ReadString(body, length, pos, pdate))
        return false;
    if (length - pos < kFixedBlock) return false;
    const uint8_t* fixed = body + pos;
    std::memcpy(info.mac, fixed, 6);
    static const uint8_t zero[6] = {};
    if (std::memcmp(info.mac, zero, 6) == 0) return false;
    info.controlPort = uint16_t(fixed[kControlPortOffset] | fixed[kControlPortOffset + 1] << 8);
    return info.controlPort != 0;
}

std::string GDiscoverySid(const GDiscoveryInfo& info) {
    if (!info.sn.empty()) return info.sn.substr(0, kGSidMax);
    char hex[13];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", info.mac[0], info.mac[1], info.mac[2],
                  info.mac[3], info.mac[4], info.mac[5]);
    return hex;
}

bool discovery(GMngr& mngr, const uint8_t* body, size_t length, GAdapter& adapter, const sockaddr_in& from,
               uint32_t now) {
    GDiscoveryInfo info;
    if (!GParseDiscovery(body, length, info)) {
        ZLOG_D("%s: refused, len = %u", "discovery", unsigned(length));
        return false;
    }
    const std::string sid = GDiscoverySid(info);
    const auto& cameras = mngr.cameras();
    const auto known = cameras.find(sid);
    if (known != cameras.end()) {
        GCam& cam = *known->second;
        if (cam.adapter != &adapter) return false;
        cam.lastRecv = now;
        if (cam.name == info.name) return false;
        std::lock_guard<std::mutex> guard(mngr.mutex());
        cam.name = info.name;
        CopyText(cam.entry.displayname, sizeof cam.entry.displayname, "",
                 info.name.empty() ? cam.sn : info.name);
        return true;
    }
    auto cam = std::make_shared<GCam>(mngr.wake(), now);
    cam->sid = sid;
    cam->sn = info.sn;
    cam->name = info.name;
    std::memcpy(cam->mac, info.mac, 6);
    cam->ipText = SockText(from.sin_addr.s_addr);
    cam->adapter = &adapter;
    cam->unicast = SockAddr(from.sin_addr.s_addr, info.controlPort);
    cam->broadcast = SockAddr(mngr.platform().broadcastAddress(), info.controlPort);
    cam->sock = socknew(adapter.address, true);
    if (cam->sock < 0) return false;
    CopyText(cam->entry.displayname, sizeof cam->entry.displayname, "",
             info.name.empty() ? info.sn : info.name);
    CopyText(cam->entry.id, sizeof cam->entry.id, "~", sid);
    ZLOG_D("%s: new, sid = %s, ip = %s, port = %hu", "discovery", sid.c_str(), cam->ipText.c_str(),
           info.controlPort);
    mngr.addCamera(cam);
    return true;
}

} // namespace zecam
