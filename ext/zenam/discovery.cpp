/*
 * Finds ONVIF cameras with one UDP probe, then asks those that answered for their stream address
 * over plain HTTP. probeNetwork collects answers until the wait time is over, and only then runs
 * askStreamUri for one camera after another. Replies are read with element, a text search rather
 * than an XML parser, which the parse functions share. mergeProbeAnswers stands apart: it folds
 * one probe's result into the earlier list by entry id, with miss counts that the caller must keep
 * between calls.
 */
#include "discovery.h"

#include "zenamlog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace zenam {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so recvfrom does not cut an answer
// short.
constexpr size_t kMaxDatagram = 65536;
// Tested before each recv of up to 4096 bytes, so a reply can reach 262143 + 4096 = 266239 bytes.
constexpr size_t kMaxHttpReply = 256 * 1024;
// One budget for connecting, sending and receiving together, not for each step.
constexpr int kHttpMs = 3000;

// The text of the first element with the local name (any namespace prefix) at or after from; pos, when
// given, receives the position after its end tag. Attributes of the start tag go to attrs.
bool element(const std::string& xml, const char* local, size_t from, std::string* text, size_t* pos = nullptr,
             std::string* attrs = nullptr) {
    const size_t n = std::strlen(local);
    for (size_t lt = xml.find('<', from); lt != std::string::npos; lt = xml.find('<', lt + 1)) {
        size_t name = lt + 1;
        if (name >= xml.size() || xml[name] == '/' || xml[name] == '?' || xml[name] == '!') continue;
        size_t nameEnd = name;
        while (nameEnd < xml.size() && !std::strchr(" \t\r\n/>", xml[nameEnd])) ++nameEnd;
        // A colon counts as the prefix separator only inside the tag name; a later one belongs to
        // an attribute or to text.
        const size_t colon = xml.find(':', name);
        const size_t localStart = colon != std::string::npos && colon < nameEnd ? colon + 1 : name;
        // Whole names only: for "ProbeMatch" (n = 10) the tag "d:ProbeMatches" has 12 characters
        // after its colon, so the search goes on to the element inside it.
        if (nameEnd - localStart != n || xml.compare(localStart, n, local) != 0) continue;
        const size_t gt = xml.find('>', nameEnd);
        if (gt == std::string::npos) return false;
        if (attrs) *attrs = xml.substr(nameEnd, gt - nameEnd);
        if (xml[gt - 1] == '/') { // empty element
            if (text) text->clear();
            if (pos) *pos = gt + 1;
            return true;
        }
        // Built from the name as written, prefix included, because the end tag repeats it.
        const std::string close = "</" + xml.substr(name, nameEnd - name) + ">";
        const size_t end = xml.find(close, gt + 1);
        // No end tag, as in a reply cut short: text and pos stay untouched, but attrs may already
        // be set.
        if (end == std::string::npos) return false;
        if (text) *text = xml.substr(gt + 1, end - gt - 1);
        if (pos) *pos = end + close.size();
        return true;
    }
    return false;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string unescapeXml(std::string s) {
    static const struct {
        const char* from;
        char to;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& e : kEntities) {
        for (size_t p = s.find(e.from); p != std::string::npos; p = s.find(e.from, p + 1))
            s.replace(p, std::strlen(e.from), 1, e.to);
    }
    return s;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The digit checks also keep std::stoi from throwing. "%41" becomes 'A', while "50%" stays
        // as it is.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A version 4 UUID: the version digit 4 and the variant digit a are fixed in the format, the rest
// comes from two 64-bit numbers.
std::string newUuid() {
    std::random_device rd;
    std::mt19937_64 g(rd());
    const uint64_t a = g(), b = g();
    char buf[40];
    // The masks are needed because %04x sets only a minimum width; a larger value would lengthen
    // the id.
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-a%03x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>(a >> 16) & 0xFFFF, static_cast<unsigned>(a) & 0xFFF,
                  static_cast<unsigned>(b >> 48) & 0xFFF,
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    return buf;
}

// Takes the bare UUID and adds the urn:uuid: prefix itself.
std::string probeMessage(const std::string& messageId) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
           "<s:Header><a:MessageID>urn:uuid:" +
           messageId +
           "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header>"
           "<s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body></s:Envelope>";
}

// Declares the tds, trt and tt prefixes that askStreamUri's requests use. The body goes in as it
// is, so it must already be well-formed XML.
std::string soap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// The defaults stand when the address names no port or path: splitHttpUrl overwrites only what it
// finds, so it needs a fresh object.
struct HttpUrl {
    std::string host;
    std::string port = "80";
    std::string path = "/";
};

// An authority of cam:8080 gives the host cam and the port 8080. The port stays text, as
// getaddrinfo takes it.
bool splitHttpUrl(const std::string& url, HttpUrl* u) {
    if (url.compare(0, 7, "http://") != 0) return false;
    const size_t slash = url.find('/', 7);
    std::string authority = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    if (authority.find('@') != std::string::npos || authority.empty()) return false;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        u->port = authority.substr(colon + 1);
        authority.resize(colon);
    }
    u->host = authority;
    if (slash != std::string::npos) u->path = url.substr(slash);
    return !u->host.empty() && !u->port.empty();
}

// One SOAP request over HTTP/1.0; the reply body, or empty on any failure or time-out.
std::string post(const std::string& url, const std::string& body) {
    HttpUrl u;
    if (!splitHttpUrl(url, &u)) return std::string();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // This look-up blocks and is not covered by the deadline, which starts after it.
    if (getaddrinfo(u.host.c_str(), u.port.c_str(), &hints, &res) != 0 || !res) return std::string();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHttpMs);
    // Waits for what is left of the common deadline, so many small steps cannot add up to more
    // than kHttpMs. False means a time-out or a poll error.
    auto waitFor = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, static_cast<int>(left.count())) == 1;
    };
    bool ok = fd >= 0;
    if (ok && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        int err = 0;
        socklen_t len = sizeof err;
        // A connect in progress makes the socket writable whether it succeeds or fails; SO_ERROR
        // tells which. errno is read first, before another call can change it.
        ok = errno == EINPROGRESS && waitFor(POLLOUT) &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    freeaddrinfo(res);
    const std::string request = "POST " + u.path + " HTTP/1.0\r\nHost: " + u.host + ":" + u.port +
                                "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (ok && sent < request.size()) {
        if (!waitFor(POLLOUT)) ok = false;
        // send may take only part of the request, hence the offset. With MSG_NOSIGNAL a connection
        // closed by the peer gives an error instead of a SIGPIPE.
        const ssize_t n = ok ? ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL) : -1;
        if (n <= 0)
            ok = false;
        else
            sent += static_cast<size_t>(n);
    }
    // The peer's close marks the end of the reply; its Content-Length is not read. A time-out or
    // receive error here leaves ok set, so what has arrived is still examined.
    while (ok && reply.size() < kMaxHttpReply && waitFor(POLLIN)) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    if (!ok || (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0))
        return std::string();
    // The status code follows the 9 characters of the version; the test above ensures that
    // position 9 is within the string or at its end.
    if (reply.compare(9, 3, "200") != 0) return std::string();
    const size_t body0 = reply.find("\r\n\r\n");
    return body0 == std::string::npos ? std::string() : reply.substr(body0 + 4);
}

// The stream address of the camera at the device service address, or empty.
std::string askStreamUri(const std::string& xaddr) {
    std::string media = xaddr, text;
    const std::string caps =
        post(xaddr, soap("<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>"));
    // The media service may have its own address; without a usable one the device service address
    // is asked instead.
    if (element(caps, "Media", 0, &text)) {
        std::string addr;
        if (element(text, "XAddr", 0, &addr) && addr.compare(0, 7, "http://") == 0)
            media = trim(unescapeXml(addr));
    }
    const std::string token = parseProfileToken(post(media, soap("<trt:GetProfiles/>")));
    if (token.empty()) return std::string();
    // The token is inserted without escaping and relies on parseProfileToken's character check.
    const std::string uri = parseStreamUri(post(
        media, soap("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                    "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
                    token + "</trt:ProfileToken></trt:GetStreamUri>")));
    return isStreamAddress(uri) ? uri : std::string();
}

} // namespace

// match may be partly filled when the result is false. Only the first ProbeMatch of a datagram is
// read.
bool parseProbeMatch(const std::string& xml, ProbeMatch* match) {
    std::string body, epr, addrs, scopes;
    if (!element(xml, "ProbeMatch", 0, &body)) return false;
    if (!element(body, "EndpointReference", 0, &epr) || !element(epr, "Address", 0, &match->endpoint))
        return false;
    match->endpoint = trim(unescapeXml(match->endpoint));
    if (!element(body, "XAddrs", 0, &addrs)) return false;
    addrs = unescapeXml(addrs);
    match->xaddr.clear();
    // XAddrs is a list separated by blanks; an https address ahead of the http one is passed over,
    // since post speaks plain HTTP.
    for (size_t p = 0; p < addrs.size();) {
        const size_t b = addrs.find_first_not_of(" \t\r\n", p);
        if (b == std::string::npos) break;
        size_t e = addrs.find_first_of(" \t\r\n", b);
        if (e == std::string::npos) e = addrs.size();
        const std::string a = addrs.substr(b, e - b);
        if (a.compare(0, 7, "http://") == 0) {
            match->xaddr = a;
            break;
        }
        p = e;
    }
    match->name.clear();
    if (element(body, "Scopes", 0, &scopes)) {
        const std::string key = "onvif://www.onvif.org/name/";
        // Cut out while still percent-encoded, so that a %20 in the name is not taken for the end
        // of the scope.
        const size_t k = scopes.find(key);
        if (k != std::string::npos) {
            const size_t e = scopes.find_first_of(" \t\r\n<", k);
            // With k = 10, the key's 27 characters and e = 42, the name is the 42 - 10 - 27 = 5
            // characters from position 37.
            match->name = percentDecode(unescapeXml(scopes.substr(
                k + key.size(), e == std::string::npos ? std::string::npos : e - k - key.size())));
            for (char& c : match->name)
                if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        }
    }
    return !match->endpoint.empty() && !match->xaddr.empty();
}

std::string parseStreamUri(const std::string& xml) {
    std::string media, uri;
    if (!element(xml, "MediaUri", 0, &media) || !element(media, "Uri", 0, &uri)) return std::string();
    return trim(unescapeXml(uri));
}

std::string parseProfileToken(const std::string& xml) {
    std::string attrs;
    if (!element(xml, "Profiles", 0, nullptr, nullptr, &attrs)) return std::string();
    const size_t t = attrs.find("token=\"");
    if (t == std::string::npos) return std::string();
    const size_t e = attrs.find('"', t + 7);
    if (e == std::string::npos) return std::string();
    // The search text is 7 characters long, hence t + 7. Unescaping comes before the check, so
    // "&lt;" is judged as '<' and refused.
    const std::string token = unescapeXml(attrs.substr(t + 7, e - t - 7));
    // The token goes back into XML: only plain token characters.
    for (char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_-.:", c)) return std::string();
    return token;
}

std::vector<CameraEntry> probeNetwork(const DiscoverySettings& settings,
                                      const std::function<bool()>& stopRequested) {
    std::vector<CameraEntry> found;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(settings.port));
    // Takes a numeric IPv4 address only; inet_pton looks up no names.
    if (inet_pton(AF_INET, settings.address.c_str(), &to.sin_addr) != 1) return found;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return found;
    const unsigned char ttl = 1; // the local network only
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    const std::string messageId = "urn:uuid:" + newUuid();
    const std::string probe = probeMessage(messageId.substr(9));
    if (::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        ::close(fd);
        return found;
    }
    std::vector<ProbeMatch> matches;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.waitMs);
    std::vector<char> buf(kMaxDatagram);
    while (std::chrono::steady_clock::now() < until && !stopRequested()) {
        pollfd p{fd, POLLIN, 0};
        // Short waits of 100 ms let a stop be noticed soon; a time-out or an interrupted poll
        // leads back to the loop's test.
        if (::poll(&p, 1, 100) != 1) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        const std::string xml(buf.data(), static_cast<size_t>(n));
        // Only answers to this probe, from the host they name: a device cannot point the library at
        // another host's service.
        std::string relates;
        ProbeMatch m;
        if (!element(xml, "RelatesTo", 0, &relates) || trim(relates) != messageId ||
            !parseProbeMatch(xml, &m))
            continue;
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        HttpUrl u;
        // Compared as text with the sender's dotted address, so a device that gives a host name is
        // passed over.
        if (!splitHttpUrl(m.xaddr, &u) || u.host != sender) continue;
        bool dup = false;
        // The first answer for an endpoint is kept, which makes the ids built from endpoints below
        // unique.
        for (const ProbeMatch& o : matches) dup = dup || o.endpoint == m.endpoint;
        if (!dup) matches.push_back(m);
    }
    ::close(fd);
    // Stops are noticed only between cameras: one camera can take three requests of up to 3000 ms
    // each, plus name look-ups.
    for (const ProbeMatch& m : matches) {
        if (stopRequested()) break;
        const std::string uri = askStreamUri(m.xaddr);
        if (uri.empty()) {
            logLine("Discovery", m.xaddr + ": no stream address");
            continue;
        }
        CameraEntry e = makeEntry(m.name, uri, "tcp");
        // Built on the endpoint, so mergeProbeAnswers still recognises the camera when its stream
        // address has changed.
        e.id = "onvif:" + m.endpoint;
        found.push_back(std::move(e));
    }
    return found;
}

std::vector<CameraEntry> mergeProbeAnswers(const std::vector<CameraEntry>& previous,
                                           const std::vector<CameraEntry>& answered,
                                           std::map<std::string, int>& missed,
                                           const std::set<std::string>& delivering) {
    auto answerFor = [&answered](const std::string& id) -> const CameraEntry* {
        for (const CameraEntry& a : answered)
            if (a.id == id) return &a;
        return nullptr;
    };
    std::vector<CameraEntry> merged;
    for (const CameraEntry& e : previous) {
        if (const CameraEntry* a = answerFor(e.id)) {
            merged.push_back(*a);
            missed.erase(e.id);
        } else if (delivering.count(e.id)) {
            merged.push_back(e);
            missed.erase(e.id);
        } else if (++missed[e.id] < kMissedProbesToDrop) {
            merged.push_back(e);
        } else {
            // The count goes with the entry, so a camera that returns later starts from zero
            // again.
            missed.erase(e.id);
        }
    }
    for (const CameraEntry& a : answered) {
        // Looks in merged as it grows, so an id that answered holds twice is added once.
        const bool kept =
            std::any_of(merged.begin(), merged.end(), [&](const CameraEntry& e) { return e.id == a.id; });
        if (!kept) merged.push_back(a);
    }
    return merged;
}

} // namespace zenam
