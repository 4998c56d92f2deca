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
#include <string>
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

TEST(NetworkPublic, GigeEnableFindsEnumeratesAndDropsTheSimulatedCamera) {
    sim::SimNetCameraConfig config;
    config.sn = "PUB0001";
    config.name = "bench";
    auto cam = std::make_unique<sim::SimNetCamera>(config);
    SetDefaultNetPlatform(std::make_unique<test::LoopbackPlatform>(cam->discoveryPort()));

    Hotplug hotplug;
    ASSERT_TRUE(test::PatientCommandChannel());
    EXPECT_EQ(Zecam_GigeEnable(nullptr, nullptr), 0);
    EXPECT_EQ(Zecam_GigeEnable(&Hotplug::Call, &hotplug), 0) << "a late callback is installed";
    EXPECT_EQ(Zecam_GigeEnableV2(&Hotplug::Call, &hotplug, "x"), 1);

    ASSERT_TRUE(test::WaitListed("~PUB0001~1", true, 30000 * testsupport::WaitScale(), "bench"))
        << "the simulated camera did not answer discovery";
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
    // The older enumeration record: a network camera has no older model record, so its model is null.
    {
        std::vector<OrbcamDevice> older(128);
        std::memset(older.data(), 0x5A, older.size() * sizeof(OrbcamDevice));
        const unsigned n = Zecam_Enum(older.data());
        ASSERT_GE(n, 1u);
        bool found = false;
        for (unsigned i = 0; i < n; ++i) {
            if (std::strcmp(older[i].id, "~PUB0001~1") != 0) continue;
            found = true;
            EXPECT_STREQ(older[i].displayname, "bench");
            EXPECT_EQ(older[i].model, nullptr);
        }
        EXPECT_TRUE(found);
    }
    // Without a handle, the string features read a network camera named by "<key>;<camera id>" (key in
    // any letter case, the id with its marker and options).
    struct StrRead {
        const char* name;
        HRESULT status;
        const char* text; // what the buffer holds afterwards (its first 12 bytes for the MAC)
    };
    const StrRead reads[] = {
        {"CameraIP;~PUB0001", ZECAM_S_OK, "127.0.0.1"},
        {"cameraip;@~PUB0001;ae=false", ZECAM_S_OK, "127.0.0.1"},
        {"CameraMAC;~PUB0001", ZECAM_S_OK, "025A45000001"},
        {"HostAdapter;~PUB0001", ZECAM_S_OK, "lo"},
        {"hostip;~PUB0001", 10, "127.0.0.1"},
        {"HOSTMAC;~PUB0001", 13, "02000000007F"},
        {"CameraIP;~NOSUCH", ZECAM_E_INVALIDARG, ""},
        {"Bogus;~PUB0001", ZECAM_E_INVALIDARG, ""},
        {"CameraIP", ZECAM_E_INVALIDARG, ""},
        {";~PUB0001", ZECAM_E_INVALIDARG, ""},
        {"CameraIP;", ZECAM_E_INVALIDARG, ""},
    };
    for (const StrRead& r : reads) {
        SCOPED_TRACE(r.name);
        char text[64] = {};
        EXPECT_EQ(Zecam_get_Str(nullptr, r.name, text), r.status);
        EXPECT_EQ(std::string(text, strnlen(text, 12)), r.text);
    }
    // The address write by the same form: only the key "CameraIP".
    EXPECT_EQ(Zecam_put_Str(nullptr, "CameraIP;~PUB0001", "192.168.1.21"), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Str(nullptr, "cameraIP;$~PUB0001;x=1", "192.168.1.22"), ZECAM_S_OK);
    EXPECT_EQ(Zecam_put_Str(nullptr, "CameraIP;~PUB0001", "127.0.0.5"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Str(nullptr, "CameraMAC;~PUB0001", "192.168.1.21"), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Str(nullptr, "CameraIP;", "192.168.1.21"), ZECAM_E_INVALIDARG);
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
        EXPECT_TRUE(hotplug.cond.wait_for(g, std::chrono::seconds(30) * testsupport::WaitScale(),
                                          [&] { return hotplug.calls > before; }));
    }
    EXPECT_TRUE(test::WaitListed("~PUB0001~1", false, 30000 * testsupport::WaitScale(), "bench"));
}

} // namespace
} // namespace zecam
