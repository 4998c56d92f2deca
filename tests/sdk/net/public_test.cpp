// Network cameras through the public interface: enabling the network transport finds the simulated
// camera on loopback, the enumeration lists it under "~" and its sid, and when it falls silent it
// leaves the enumeration with a hot-plug call; the busy query and the id commands reach
// the camera found by its id. One manager
// per process: this program has one test.
#include "netfixture.h"

#include <zecam.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace zecam {
namespace {

struct Hotplug {
    std::mutex lock;
    std::condition_variable cond;
    int calls = 0;
    static void Call(void* ctx) {
        auto* h = static_cast<Hotplug*>(ctx);
        std::lock_guard<std::mutex> g(h->lock);
        ++h->calls;
        h->cond.notify_all();
    }
};

bool Listed(const char* id, const char* name) {
    std::vector<OrbcamDeviceV2> list(128);
    const unsigned n = Zecam_EnumV2(list.data());
    for (unsigned i = 0; i < n && i < list.size(); ++i)
        if (std::strcmp(list[i].id, id) == 0 && std::strcmp(list[i].displayname, name) == 0) return true;
    return false;
}

// Re-enumerates until listed() gives want, at most ms.
bool WaitListed(bool want, uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Listed("~PUB0001~1", "bench") != want) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // between enumerations
    }
    return true;
}

TEST(NetworkPublic, GigeEnableFindsEnumeratesAndDropsTheSimulatedCamera) {
    sim::SimNetCameraConfig config;
    config.sn = "PUB0001";
    config.name = "bench";
    auto cam = std::make_unique<sim::SimNetCamera>(config);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam->discoveryPort()));

    Hotplug hotplug;
    EXPECT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    EXPECT_EQ(Zecam_GigeEnable(&Hotplug::Call, &hotplug), 0) << "a late callback is installed";
    EXPECT_EQ(Zecam_GigeEnableV2(&Hotplug::Call, &hotplug, "x"), 1);

    ASSERT_TRUE(WaitListed(true, 5000)) << "the simulated camera did not answer discovery";
    // Name and serial id of a discovered camera, by the id forms of the lookup.
    for (const char* id : {"~PUB0001~1", "~PUB0001", "sn:PUB0001", "ip:127.0.0.1", "name:bench"}) {
        SCOPED_TRACE(id);
        char name[64] = "x";
        EXPECT_EQ(Zecam_get_Name(id, name), ZECAM_S_OK);
        EXPECT_STREQ(name, "bench");
        char serial[32] = "x";
        EXPECT_EQ(Zecam_query_SerialNumber(id, serial), ZECAM_S_OK);
        EXPECT_STREQ(serial, "PUB0001~1") << "the sid";
    }
    EXPECT_EQ(DllIsBusy("~PUB0001"), ZECAM_S_OK) << "no session open";
    EXPECT_EQ(DllIsBusy("~NOSUCH"), ZECAM_E_INVALIDARG);
    // The id commands reach the camera without opening it.
    char mac[13] = {};
    EXPECT_EQ(DllGigeReadId("~PUB0001", "~mac", 12, mac), ZECAM_S_OK);
    EXPECT_STREQ(mac, "025A45000001");
    uint8_t record[49] = {};
    EXPECT_EQ(DllGigeReadId("~PUB0001", "ip", sizeof record, record), 49);
    EXPECT_EQ(record[4], 127) << "the first octet of the camera's address";
    EXPECT_EQ(DllGigeWriteId("~PUB0001", "ip", 0, const_cast<char*>("192.168.1.20")), ZECAM_S_OK);
    EXPECT_EQ(DllGigeWriteId("~PUB0001", "ip", 0, const_cast<char*>("127.0.0.5")), ZECAM_E_INVALIDARG);
    int before = 0;
    {
        std::lock_guard<std::mutex> g(hotplug.lock);
        before = hotplug.calls;
    }
    cam.reset();
    {
        std::unique_lock<std::mutex> g(hotplug.lock);
        EXPECT_TRUE(
            hotplug.cond.wait_for(g, std::chrono::seconds(10), [&] { return hotplug.calls > before; }));
    }
    EXPECT_TRUE(WaitListed(false, 2000));
}

} // namespace
} // namespace zecam
