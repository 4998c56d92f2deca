// The network camera's writes and reads by id and by name: MAC and IP configuration (manager commands
// that name the camera by its MAC), long payloads in pieces, the local answers from the description,
// the stream stop and the named camera and adapter values.
#include "api/core/dllcfg.h"
#include "api/core/log.h"
#include "net/gcam.h"
#include "net/gmngr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zecam {

namespace {

constexpr HRESULT kMoreData = HRESULT(0x800700EA); // the output buffer is too small
constexpr size_t kPiece = 1024;
constexpr size_t kMaxPieces = 255; // the piece number and count travel as one byte each

// The sum is made in 32 bits before it is doubled and cut to 16: an extra of 40 on a camera
// timeout of 500 gives 540, or 1080 in slow mode.
uint16_t Timeout(uint16_t extra, uint16_t camera) {
    const uint32_t t = uint32_t(extra) + camera;
    return uint16_t(GSlowMode() ? t * 2 : t);
}

// A dotted IPv4 text as a number with the first octet in the most significant byte.
bool ParseDotted(const std::string& text, uint32_t& value) {
    // inet_pton takes just the full four-part form, so "10.1" fails. On failure value keeps what
    // the caller put there, which lets a caller preset a default.
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    value = ntohl(a.s_addr);
    return true;
}

bool AddressAllowed(uint32_t v) {
    const uint32_t first = v >> 24, last = v & 0xFF;
    return first != 0 && first != 127 && !(first >= 224 && first <= 239) && first != 255 && last != 0 &&
           last != 255;
}

// Expands to four arguments, one for each %hhu of a log format, and evaluates v four times, so v
// must have no side effects.
#define OCTETS(v) uint8_t((v) >> 24), uint8_t((v) >> 16), uint8_t((v) >> 8), uint8_t(v)

// address and mask come in as numbers with the first octet on top and are put in network byte
// order here; callers must not swap them first. The payload gets its 15 bytes before its pointer
// is handed on, since the builder writes through it.
void MakeIpCommand(GCmd& cmd, uint32_t address, const uint8_t mac[6], uint32_t mask, uint8_t mode) {
    cmd.para = kGParaIpConfig;
    cmd.payload.assign(15, 0);
    GBuildIpConfig(htonl(address), mac, htonl(mask), mode, cmd.payload.data());
}

// An empty or unparsable text leaves the record's field as it was, so the caller has to zero the
// record beforehand.
void PutAddress(uint8_t* record, size_t offset, const std::string& text) {
    uint32_t v = 0;
    if (!text.empty() && ParseDotted(text, v)) GPut32(record + offset, v);
}

// Copies text and its terminating zero when it fits; the bytes written, or 0 when it does not fit.
size_t CopyText(const std::string& text, uint32_t size, void* out) {
    // An empty text still writes its terminating zero and returns 1, which keeps 0 free to mean
    // "does not fit". A text of 11 characters needs a size of 12.
    if (text.size() + 1 > size) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return text.size() + 1;
}

} // namespace

HRESULT GCmdIp(GCmd& cmd, const char* text, const uint8_t cameraMac[6]) {
    const std::string t = text ? text : "";
    if (t.empty()) {
        MakeIpCommand(cmd, 0, cameraMac, 0, 0);
        return ZECAM_S_OK;
    }
    // Starting with one empty piece keeps back() valid from the first character on. A trailing
    // separator leaves an empty second piece, which then fails as a mask instead of falling back
    // to the default.
    std::vector<std::string> pieces(1);
    for (char c : t) {
        if (c == ';' || c == ',')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    uint32_t address = 0, mask = 0xFFFFFF00;
    const bool parsed = ParseDotted(pieces[0], address);
    if (!parsed || !AddressAllowed(address)) {
        ZLOG_E("%s: bad, %hhu.%hhu.%hhu.%hhu", "GCmdIp", OCTETS(address));
        return ZECAM_E_INVALIDARG;
    }
    if (pieces.size() == 2 && !ParseDotted(pieces[1], mask)) {
        ZLOG_E("%s: bad mask, %s", "GCmdIp", pieces[1].c_str());
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %hhu.%hhu.%hhu.%hhu", "GCmdIp", OCTETS(address));
    MakeIpCommand(cmd, address, cameraMac, mask, 2);
    return ZECAM_S_OK;
}

// Mode 0 with address 0 passes without the address test, as the record's form of "no fixed
// address"; with any other mode a zero address is refused through its first octet. The second
// address at 17 is not carried over, because the 15-byte payload (4 + 6 + 4 + 1) has no place for
// it.
HRESULT GCmdIp(GCmd& cmd, const uint8_t record[kGIpConfigSize], const uint8_t cameraMac[6]) {
    const uint8_t mode = record[0];
    const uint32_t address = GGet32(record + kGIpConfigAddress);
    if ((mode != 0 || address != 0) && !AddressAllowed(address)) {
        ZLOG_E("%s: bad ip, %hhu.%hhu.%hhu.%hhu", "GCmdIp", OCTETS(address));
        return ZECAM_E_INVALIDARG;
    }
    MakeIpCommand(cmd, address, cameraMac, GGet32(record + kGIpConfigMask), mode);
    return ZECAM_S_OK;
}

HRESULT GCam::putIp(GMngr& mngr, GCam& cam, uint32_t id, const void* data, int length,
                    uint16_t extraTimeout) {
    if (!data) return ZECAM_E_INVALIDARG;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // This timeout serves the two manager commands. The byte payload path below passes
    // extraTimeout on to cam.put instead.
    const uint16_t timeout = Timeout(extraTimeout, cam.m_timeout);
    auto cmd = std::make_shared<GCmd>();
    cmd->timeout = timeout;
    if (id == kGParaMac) {
        if (length < 6) return ZECAM_E_INVALIDARG;
        cmd->para = kGParaMac;
        cmd->payload.assign(bytes, bytes + 6);
        // The camera's present MAC follows the new one, giving 12 bytes: 0 to 5 the address to
        // set, 6 to 11 the camera that is meant.
        cmd->payload.insert(cmd->payload.end(), cam.mac, cam.mac + 6);
        return mngr.put(cmd, cam);
    }
    if (id == kGParaIpConfig) {
        HRESULT hr;
        // The length alone tells a record from a text, so a text must not be passed with a length
        // of exactly 49. The longest address and mask pair has 31 characters.
        if (length == int(kGIpConfigSize)) {
            ZLOG_D("%s: ip = %hhu.%hhu.%hhu.%hhu, type = %hhu", "putIp",
                   OCTETS(GGet32(bytes + kGIpConfigAddress)), bytes[0]);
            hr = GCmdIp(*cmd, bytes, cam.mac);
        } else {
            const auto* text = static_cast<const char*>(data);
            // With a length of 0 or less the text must end in a zero byte. With a positive length
            // it need not, and the copy stops at the first zero or at the length, whichever comes
            // first.
            const std::string t(text, length <= 0 ? std::strlen(text) : strnlen(text, size_t(length)));
            ZLOG_D("%s: %s", "putIp", t.c_str());
            hr = GCmdIp(*cmd, t.c_str(), cam.mac);
        }
        if (hr < 0) return hr;
        cmd->timeout = timeout;
        return mngr.put(cmd, cam);
    }
    // A negative length has a meaning just for the IP text above; here it would turn into a huge
    // size.
    if (length < 0) return ZECAM_E_INVALIDARG;
    const size_t n = size_t(length);
    if (n <= kPiece || id == kGParaEnumWrite) {
        // One put; a payload larger than its packet form is refused by the queue, never cut.
        cmd->para = id;
        cmd->payload.assign(bytes, bytes + n);
        return cam.put(cmd, true, extraTimeout);
    }
    // Rounded up: 2500 bytes make 3 pieces of 1024, 1024 and 452. The limit is 255 * 1024 = 261120
    // bytes, and a longer payload is refused before its first piece goes out.
    const size_t count = (n + kPiece - 1) / kPiece;
    if (count > kMaxPieces) return ZECAM_E_INVALIDARG;
    // Each piece is waited for: a failed piece ends the write with its status, and waited pieces are
    // never dropped as superseded values of a coalescing id.
    for (size_t i = 0; i < count; ++i) {
        auto piece = std::make_shared<GCmd>();
        piece->para = id;
        piece->value1 = uint32_t(i);
        piece->value2 = uint32_t(count);
        const size_t from = i * kPiece;
        piece->payload.assign(bytes + from, bytes + std::min(n, from + kPiece));
        const HRESULT hr = cam.put(piece, true, extraTimeout);
        if (hr < 0) return hr;
    }
    return ZECAM_S_OK;
}

HRESULT GCam::getBytes(GCam* cam, uint32_t id, void* out, uint32_t size, uint16_t extraTimeout) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (!out || size == 0) return ZECAM_E_INVALIDARG;
    auto* o = static_cast<uint8_t*>(out);
    if (id == kGParaIpConfig) {
        if (size < kGIpConfigSize) return kMoreData;
        // Zeroing comes first because PutAddress skips texts that are empty and fills just 4 bytes
        // of each 16-byte address field.
        std::memset(o, 0, kGIpConfigSize);
        o[0] = cam->addressMode;
        PutAddress(o, kGIpConfigAddress, cam->ipText);
        PutAddress(o, kGIpConfigAddress2, cam->ip2Text);
        PutAddress(o, kGIpConfigMask, cam->maskText);
        return HRESULT(kGIpConfigSize);
    }
    if (id == kGParaMac) {
        if (size < 6) return kMoreData;
        std::memcpy(o, cam->mac, 6);
        return 6;
    }
    std::vector<uint8_t> answer;
    const HRESULT hr = cam->get(id, 0, 0, 0, answer, 0xFFFF, extraTimeout);
    if (hr < 0) return hr;
    // The copy is cut to size but the full answer length is returned: a 20-byte answer read into
    // 16 bytes copies 16 and returns 20, which is how the caller notices the cut.
    std::memcpy(o, answer.data(), std::min<size_t>(size, answer.size()));
    return HRESULT(answer.size());
}

HRESULT GCam::stop(GCam* cam) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    // The exchange takes the engine out in one step, so of two concurrent stops one gets it and
    // the other returns ZECAM_S_FALSE. The local reference keeps the engine alive for getstat and
    // is dropped at return, after the queue mutex has been released.
    const auto engine = std::atomic_exchange(&cam->engine, std::shared_ptr<GEngLink>());
    if (!engine) {
        ZLOG_D("%s: sfalse", "stop");
        return ZECAM_S_FALSE;
    }
    ZLOG_D("%s: %p", "stop", static_cast<void*>(engine.get()));
    GStat stat;
    engine->getstat(stat);
    {
        std::lock_guard<std::mutex> guard(cam->m_mutex);
        cam->savedStat = stat;
    }
    return ZECAM_S_OK;
}

HRESULT GCam::queryByName(GCam* cam, const char* name, uint32_t size, void* out) {
    if (!cam) return ZECAM_E_UNEXPECTED;
    if (!name) return ZECAM_E_INVALIDARG;
    const std::string n = name;
    // Answered before out is looked at, since the status itself is the answer and no buffer is
    // needed.
    if (n == "busy") return cam->session ? ZECAM_E_BUSY : ZECAM_S_OK;
    if (n == "gigepdrv" || n == "gigepapi") {
        const auto engine = cam->eng();
        return engine ? engine->query(name, size, out) : ZECAM_E_UNEXPECTED;
    }
    // This list is the gate for the branches below. The last one takes whatever is left as "mbps"
    // without comparing, so a new name needs both an entry here and a branch of its own.
    const bool fixed = n == "stat" || n == "packetsize" || n == "hostip" || n == "hostmac" ||
                       n == "~hostmac" || n == "nic" || n == "pci" || n == "mbps";
    if (!fixed) return ZECAM_E_INVALIDARG;
    if (!out) return ZECAM_E_INVALIDARG;
    if (n == "stat") {
        if (size < sizeof(GStat)) return kMoreData;
        GStat stat;
        // The reference held here keeps the engine alive if stop() removes it meanwhile. With no
        // engine the answer is the statistics stop() saved.
        if (const auto engine = cam->eng()) {
            engine->getstat(stat);
        } else {
            std::lock_guard<std::mutex> guard(cam->m_mutex);
            stat = cam->savedStat;
        }
        std::memcpy(out, stat.bytes, sizeof stat.bytes);
        return HRESULT(sizeof stat.bytes);
    }
    if (n == "packetsize") {
        if (size < 4) return kMoreData;
        std::memcpy(out, &cam->packetSize, 4);
        return ZECAM_S_OK;
    }
    const GAdapter* adapter = cam->adapter;
    if (!adapter) return ZECAM_E_UNEXPECTED;
    if (n == "hostip") {
        const size_t written = CopyText(adapter->addressText, size, out);
        // This name returns the bytes written, terminating zero included, whereas "nic" and "pci"
        // return ZECAM_S_OK for the same kind of text.
        return written ? HRESULT(written) : kMoreData;
    }
    if (n == "hostmac") {
        if (size < 6) return kMoreData;
        std::memcpy(out, adapter->mac, 6);
        return 6;
    }
    if (n == "~hostmac") {
        if (size < 13) return kMoreData;
        char text[13];
        // Each call writes two digits and a zero that the next pair overwrites; the last zero
        // lands at index 12, hence 13 bytes.
        for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", adapter->mac[i]);
        std::memcpy(out, text, 13);
        return 13;
    }
    if (n == "nic" || n == "pci") {
        return CopyText(n == "nic" ? adapter->ifname : adapter->pci, size, out) ? ZECAM_S_OK : kMoreData;
    }
    // "mbps"
    if (size < 4) return kMoreData;
    if (adapter->speed == 0) return ZECAM_E_NOTIMPL;
    std::memcpy(out, &adapter->speed, 4);
    return ZECAM_S_OK;
}

// A camera in the map is written through putIp. One that is not can still get an IP configuration
// when id is "sn:" followed by its MAC, but no new MAC.
HRESULT gige_write_id(GMngr* mngr, const char* id, const char* name, unsigned length, const void* value) {
    if (!value) return ZECAM_E_POINTER;
    if (!id || !name) return ZECAM_E_INVALIDARG;
    const std::string n = name;
    const bool ip = n == "ip", mac = n == "mac";
    if (!ip && !mac && n != "replug" && n != "reset") return ZECAM_E_INVALIDARG;
    if (mac && length != 6) return ZECAM_E_INVALIDARG;
    const std::shared_ptr<GCam> cam = mngr ? gige_find(mngr, id) : nullptr;
    if (!ip && !mac) return ZECAM_E_INVALIDARG; // "replug" and "reset" are not done by id
    if (cam) return GCam::putIp(*mngr, *cam, ip ? kGParaIpConfig : kGParaMac, value, int(length), 40);
    if (mac || std::strncmp(id, "sn:", 3) != 0) return ZECAM_E_INVALIDARG;
    if (!mngr) return ZECAM_E_NOTIMPL;
    // A camera not in the map, named by its MAC: the configuration goes by broadcast on every adapter.
    const char* digits = id + 3;
    uint8_t camMac[6] = {};
    // The loop runs for exactly 12 digits, which bounds i / 2 to 0 to 5. Each byte takes its high
    // digit first: "a1" goes through 0x0a to 0xa1.
    bool good = std::strlen(digits) == 12;
    for (size_t i = 0; good && i < 12; ++i) {
        const char c = digits[i];
        const int v = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (v < 0)
            good = false;
        else
            camMac[i / 2] = uint8_t(camMac[i / 2] << 4 | v);
    }
    if (!good) {
        ZLOG_E("%s: bad mac", "putIp");
        return ZECAM_E_INVALIDARG;
    }
    auto cmd = std::make_shared<GCmd>();
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // throughout the GCmdIp call.
    const HRESULT hr =
        length == kGIpConfigSize
            ? GCmdIp(*cmd, static_cast<const uint8_t*>(value), camMac)
            : GCmdIp(*cmd,
                     std::string(static_cast<const char*>(value),
                                 length == 0 ? std::strlen(static_cast<const char*>(value))
                                             : strnlen(static_cast<const char*>(value), length))
                         .c_str(),
                     camMac);
    if (hr < 0) return ZECAM_E_INVALIDARG;
    // The status returned next says that the command was built and handed over; it carries no
    // answer from the camera.
    mngr->putEvery(cmd);
    return ZECAM_S_OK;
}

HRESULT gige_read_id(GMngr* mngr, const char* id, const char* name, unsigned length, void* out) {
    if (!out) return ZECAM_E_POINTER;
    if (!id || !name || !mngr) return ZECAM_E_INVALIDARG;
    const std::shared_ptr<GCam> cam = gige_find(mngr, id);
    if (!cam) return ZECAM_E_INVALIDARG;
    const std::string n = name;
    if (n == "ip")
        return length < kGIpConfigSize ? ZECAM_E_INVALIDARG : GCam::getBytes(cam.get(), 1, out, length);
    if (n == "mac") return length < 6 ? ZECAM_E_INVALIDARG : GCam::getBytes(cam.get(), 0, out, length);
    // The texts are written only when they fit the caller's length.
    if (n == "~mac") {
        // Twelve digits are written without a terminating zero, unlike "~hostmac", which needs 13
        // bytes and includes it.
        if (length < 12) return ZECAM_E_INVALIDARG;
        char text[13];
        for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", cam->mac[i]);
        std::memcpy(out, text, 12);
        return ZECAM_S_OK;
    }
    if (n == "~ip") return CopyText(cam->ipText, length, out) ? ZECAM_S_OK : ZECAM_E_INVALIDARG;
    // The caller's length goes with the name, so that size-checked names can succeed.
    return GCam::queryByName(cam.get(), name, length, out);
}

} // namespace zecam
