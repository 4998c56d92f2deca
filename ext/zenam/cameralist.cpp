#include "cameralist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zenam {

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int toInt(const std::string& v, int def, int lo, int hi) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0') return def;
    return static_cast<int>(std::clamp<long>(n, lo, hi));
}

size_t authorityStart(const std::string& url) {
    const size_t p = url.find("://");
    return p == std::string::npos ? 0 : p + 3;
}

} // namespace

std::string cameraListPath() {
    if (const char* p = std::getenv("ZENAM_CONFIG"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/zenam/cameras.ini";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/zenam/cameras.ini";
    return std::string();
}

bool isStreamAddress(const std::string& url) {
    const std::string u = lower(url.substr(0, 8));
    for (const char* scheme : {"rtsp://", "rtsps://", "http://", "https://"}) {
        const size_t n = std::char_traits<char>::length(scheme);
        if (u.compare(0, n, scheme) == 0) return url.size() > n;
    }
    return false;
}

bool isUsableAddress(const std::string& url) {
    if (!isStreamAddress(url)) return false;
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    const std::string u = withoutCredentials(url);
    const size_t a = authorityStart(u);
    const size_t end = std::min(u.find_first_of("/?#", a), u.size());
    const std::string authority = u.substr(a, end - a);
    // The host ends at its closing bracket (IPv6) or at the first colon; a colon after it names a port.
    size_t hostEnd = 0;
    if (!authority.empty() && authority[0] == '[') {
        hostEnd = authority.find(']');
        if (hostEnd == std::string::npos || hostEnd == 1) return false;
        ++hostEnd;
    } else {
        hostEnd = std::min(authority.find(':'), authority.size());
        if (hostEnd == 0) return false;
    }
    if (hostEnd == authority.size()) return true; // the scheme's own port
    if (authority[hostEnd] != ':') return false;
    const std::string port = authority.substr(hostEnd + 1);
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port)
        if (c < '0' || c > '9') return false;
    const int n = std::stoi(port);
    return n >= 1 && n <= 65535;
}

std::string withoutCredentials(const std::string& url) {
    const size_t a = authorityStart(url);
    const size_t end = url.find_first_of("/?#", a);
    const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < a) return url;
    return url.substr(0, a) + url.substr(at + 1);
}

std::string hostOf(const std::string& url) {
    const std::string u = withoutCredentials(url);
    const size_t a = authorityStart(u);
    size_t end = u.find_first_of("/?#", a);
    if (end == std::string::npos) end = u.size();
    std::string host = u.substr(a, end - a);
    if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

CameraEntry makeEntry(const std::string& name, const std::string& url, const std::string& transport) {
    CameraEntry e;
    e.url = url;
    e.id = "net:" + withoutCredentials(url);
    e.name = name.empty() ? hostOf(url) : name;
    e.transport = lower(transport) == "udp" ? "udp" : "tcp";
    return e;
}

CameraList parseCameraList(const std::string& text) {
    CameraList list;
    std::istringstream in(text);
    std::string line, section;
    std::string name, url, transport;
    auto flush = [&] {
        if (section == "camera" && isStreamAddress(url)) {
            CameraEntry e = makeEntry(name, url, transport);
            const bool dup = std::any_of(list.cameras.begin(), list.cameras.end(),
                                         [&](const CameraEntry& c) { return c.id == e.id; });
            if (!dup) list.cameras.push_back(std::move(e));
        }
        name.clear();
        url.clear();
        transport.clear();
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            flush();
            section = lower(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        if (section == "camera") {
            if (key == "name")
                name = value;
            else if (key == "url")
                url = value;
            else if (key == "transport")
                transport = trim(value.substr(0, value.find(';')));
        } else if (section == "discovery") {
            // A comment after the value is allowed here (numbers and an address never hold ';').
            value = trim(value.substr(0, value.find(';')));
            DiscoverySettings& d = list.discovery;
            if (key == "probe")
                d.probe = toInt(value, 1, 0, 1) != 0;
            else if (key == "wait")
                d.waitMs = toInt(value, d.waitMs, 100, 10000);
            else if (key == "interval")
                d.intervalS = toInt(value, d.intervalS, 1, 3600);
            else if (key == "address") {
                const size_t colon = value.rfind(':');
                d.address = value.substr(0, colon);
                if (colon != std::string::npos) d.port = toInt(value.substr(colon + 1), 3702, 1, 65535);
            }
        }
    }
    flush();
    return list;
}

CameraList loadCameraList(const std::string& path) {
    CameraList list;
    if (!path.empty()) {
        std::ifstream f(path);
        std::ostringstream ss;
        if (f) ss << f.rdbuf();
        list = parseCameraList(ss.str());
    }
    // ZENAM_DISCOVERY_ADDRESS ("a.b.c.d:port") sends the probe there whatever the file says: test runs
    // keep it on loopback with it.
    if (const char* a = std::getenv("ZENAM_DISCOVERY_ADDRESS"); a && *a) {
        const std::string v(a);
        const size_t colon = v.rfind(':');
        list.discovery.address = v.substr(0, colon);
        if (colon != std::string::npos) list.discovery.port = toInt(v.substr(colon + 1), 3702, 1, 65535);
    }
    return list;
}

} // namespace zenam
