// What the network manager needs of the host: its usable IPv4 adapters, where discovery and camera
// broadcasts go, and a millisecond clock. The system implementation scans the interfaces; tests put a
// loopback adapter, the loopback broadcast address and a clock of their own behind the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zecam {

// One interface address as the adapter scan sees it.
struct GIfRecord {
    std::string name;
    unsigned index = 0;
    bool up = false;
    bool loopback = false;
    uint32_t address = 0; // IPv4, network byte order; 0 when the entry has none
    uint32_t mtu = 0;
    bool hasMac = false; // a 6-byte link-layer address was found for the interface
    uint8_t mac[6] = {};
};

// The adapter filter: up, not loopback, an IPv4 address other than 0.0.0.0, MTU 1460 or more and a
// 6-byte link-layer address.
bool GAdapterUsable(const GIfRecord& r);

class NetPlatform {
public:
    virtual ~NetPlatform();
    // The usable adapters, in scan order.
    virtual std::vector<GIfRecord> adapters();
    // The destination of discovery requests and camera broadcasts (network byte order) and the
    // discovery port; by default 255.255.255.255 and 59018. The environment variable
    // ZECAM_GIGE_BROADCAST, when it holds a dotted IPv4 address, replaces the broadcast address: the
    // test harness sets it to 127.255.255.255 so that nothing a test runs broadcasts off the host.
    virtual uint32_t broadcastAddress() const;
    virtual uint16_t discoveryPort() const;
    // Milliseconds of a steady clock.
    virtual uint32_t nowMs();
    // Starts thread with body; false when the system refuses a new thread.
    virtual bool startThread(std::thread& thread, std::function<void()> body);
};

// Every interface address of the host with its MTU and link-layer address (getifaddrs).
std::vector<GIfRecord> GScanInterfaces();

// The environment variable that replaces the broadcast address.
extern const char* const kGBroadcastEnv;

// The platform that the first gige_init uses: the system one unless a test installed another before.
void SetDefaultNetPlatform(std::unique_ptr<NetPlatform> platform);
std::unique_ptr<NetPlatform> TakeDefaultNetPlatform();

} // namespace zecam
