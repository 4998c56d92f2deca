/*
 * Supplies the network code with adapters, a broadcast destination, a millisecond clock and
 * threads, using Linux system calls. An adapter scan walks the getifaddrs list and joins each IPv4
 * entry with the link-layer entry of the same name; the filter then drops what cannot be used. A
 * replacement platform waits in one mutex-guarded slot that a take empties, so the next take gets
 * the system platform unless another was set.
 */
#include "net/netplatform.h"

#include "net/gpacket.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace zecam {

const char* const kGBroadcastEnv = "ZECAM_GIGE_BROADCAST";

namespace {

constexpr uint32_t kMinMtu = 1460;

std::mutex g_defaultLock;
std::unique_ptr<NetPlatform> g_default;

uint32_t InterfaceMtu(const char* name) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return 0;
    ifreq req{};
    std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name);
    // An MTU that cannot be read becomes 0, which is below kMinMtu, so the filter rejects the
    // adapter.
    const uint32_t mtu = ::ioctl(sock, SIOCGIFMTU, &req) == 0 ? uint32_t(req.ifr_mtu) : 0;
    ::close(sock);
    return mtu;
}

} // namespace

bool GAdapterUsable(const GIfRecord& r) {
    return r.up && !r.loopback && r.address != 0 && r.mtu >= kMinMtu && r.hasMac;
}

NetPlatform::~NetPlatform() = default;

std::vector<GIfRecord> NetPlatform::adapters() {
    std::vector<GIfRecord> usable;
    for (const GIfRecord& r : GScanInterfaces())
        if (GAdapterUsable(r)) usable.push_back(r);
    return usable;
}

uint32_t NetPlatform::broadcastAddress() const {
    in_addr a{};
    const char* text = std::getenv(kGBroadcastEnv);
    // inet_pton returns 1 only for a complete dotted address; an unset or malformed variable falls
    // through to the limited broadcast.
    if (text && ::inet_pton(AF_INET, text, &a) == 1) return a.s_addr;
    return htonl(INADDR_BROADCAST);
}
uint16_t NetPlatform::discoveryPort() const {
    return kGDiscoveryPort;
}

uint32_t NetPlatform::nowMs() {
    using namespace std::chrono;
    // The 32-bit count wraps after about 49.7 days. Unsigned subtraction still gives the right
    // interval across the wrap: 5 - 4294967290 is 11 ms.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool NetPlatform::startThread(std::thread& thread, std::function<void()> body) {
    try {
        // std::thread reports a refused thread by throwing. The target must not be joinable, since
        // assigning over a running thread terminates the program.
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::vector<GIfRecord> GScanInterfaces() {
    std::vector<GIfRecord> out;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return out;
    for (ifaddrs* a = all; a; a = a->ifa_next) {
        // ifa_addr may be null for an entry without an address. An interface with two IPv4
        // addresses yields two records.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        GIfRecord r;
        r.name = a->ifa_name;
        r.index = ::if_nametoindex(a->ifa_name);
        r.up = (a->ifa_flags & IFF_UP) != 0;
        r.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        r.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        r.mtu = InterfaceMtu(a->ifa_name);
        // The MAC sits in a separate AF_PACKET entry that may come before or after this one, so
        // the search starts from the head of the list.
        for (ifaddrs* l = all; l; l = l->ifa_next) {
            if (!l->ifa_addr || l->ifa_addr->sa_family != AF_PACKET || !l->ifa_name) continue;
            if (std::strcmp(l->ifa_name, a->ifa_name) != 0) continue;
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(l->ifa_addr);
            // r.mac holds 6 bytes; a link address of another length is passed over and hasMac
            // stays false.
            if (ll->sll_halen != 6) continue;
            std::memcpy(r.mac, ll->sll_addr, 6);
            r.hasMac = true;
            break;
        }
        out.push_back(r);
    }
    ::freeifaddrs(all);
    return out;
}

void SetDefaultNetPlatform(std::unique_ptr<NetPlatform> platform) {
    std::lock_guard<std::mutex> guard(g_defaultLock);
    g_default = std::move(platform);
}

std::unique_ptr<NetPlatform> TakeDefaultNetPlatform() {
    std::lock_guard<std::mutex> guard(g_defaultLock);
    if (g_default) return std::move(g_default);
    return std::make_unique<NetPlatform>();
}

} // namespace zecam
