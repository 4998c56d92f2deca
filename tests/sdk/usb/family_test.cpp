// The sensor-family transport bases: the R2630 bridge's start, stop and format requests, the CSonyCmos
// fan switch and cooler-voltage read.
#include "simfixture.h"

#include "models/csonycmos.h"
#include "models/r2630.h"

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;

class FamilyTest : public SimTest {
protected:
    // Plugs in the camera without opening it, because each test brings its own transport type and
    // passes it to OpenAs.
    CameraFirmware* Camera(uint16_t revision, uint64_t flags = 0x81000029) {
        CameraConfig config;
        config.revision = revision;
        config.modelFlags = flags;
        CameraFirmware* cam = bus->addCamera(config);
        model = CameraModel(flags);
        return cam;
    }
    // Opens a transport of a given type and hands it back with the request and sleep records
    // emptied, so that a test counts just what it causes itself. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    template <class T>
    std::unique_ptr<T> OpenAs(CameraFirmware* cam, std::unique_ptr<T> t) {
        EXPECT_EQ(t->bOpenUSB(1), ZECAM_S_OK);
        t->m_openResult = 0;
        cam->clearRequests();
        ClearSleeps();
        return t;
    }
    static void ClearSleeps() {
        // The sleep list is a global guarded by this lock, so it is cleared under it.
        std::lock_guard<std::mutex> guard(g_sleepLock);
        g_sleeps.clear();
    }
    void TearDown() override {
        usb.reset();
        SimTest::TearDown();
    }

    Model model;
    std::unique_ptr<CUsb> usb;
};

TEST_F(FamilyTest, BridgeLegacyStartStopOnOldBridge) {
    CameraFirmware* cam = Camera(0x0001);
    auto bridge = OpenAs(cam, std::make_unique<R2630>(&resIndex, 2, &model, nullptr, UsbId(*cam).c_str()));
    EXPECT_EQ(bridge->m_transferCount, 14u);
    EXPECT_EQ(bridge->bLegacyInit(0), ZECAM_S_FALSE);
    EXPECT_EQ(bridge->bLegacyInit(1), ZECAM_S_FALSE);
    // Modes 0 and 1 answer ZECAM_S_FALSE, a success code, without sending anything.
    EXPECT_TRUE(cam->requests(0x01).empty());
    struct Case {
        uint16_t mode;
        uint32_t pause;
    };
    // Pairs a mode with the pause expected after its request. Mode 5 expects one recorded sleep of
    // 0, not an empty list.
    for (const Case& c : {Case{2, 20}, Case{3, 10}, Case{4, 150}, Case{5, 0}}) {
        ClearSleeps();
        EXPECT_EQ(bridge->bLegacyInit(c.mode), ZECAM_S_OK);
        EXPECT_EQ(cam->requests(0x01).back().value, c.mode);
        EXPECT_EQ(cam->requests(0x01).back().index, 15);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>{c.pause}) << c.mode;
    }
    ClearSleeps();
    EXPECT_EQ(bridge->bLegacyFini(), ZECAM_S_OK);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{150});
    EXPECT_EQ(bridge->Set2630Format(3, 4), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0x11).back().value, 3);
    EXPECT_EQ(cam->requests(0x11).back().index, 4);
    // With revision 0x0001 the stop is a fixed pause of 150 and the bridge is not polled; revision
    // 0x0002 below polls with 0x37.
    EXPECT_TRUE(cam->requests(0x37).empty());
}

TEST_F(FamilyTest, BridgeWaitsForTheStreamToStop) {
    CameraFirmware* cam = Camera(0x0002);
    auto bridge = OpenAs(cam, std::make_unique<R2630>(&resIndex, 2, &model, nullptr, UsbId(*cam).c_str()));
    cam->startStream();
    EXPECT_EQ(bridge->bLegacyInit(4), ZECAM_S_OK); // mode 4 stops the stream, then the bridge is asked
    const auto polls = cam->requests(0x37);
    // The stream has already stopped when the first poll is answered, so one is enough.
    ASSERT_EQ(polls.size(), 1u);
    cam->startStream();
    EXPECT_EQ(bridge->bLegacyFini(), 0); // still streaming: gives up after 100 polls with the last answer
    // The record was not cleared in between: 1 poll from bLegacyInit and 100 from bLegacyFini.
    EXPECT_EQ(cam->requests(0x37).size(), 101u);
    cam->stopStream();
    EXPECT_EQ(bridge->bLegacyFini(), 1);
}

TEST_F(FamilyTest, SonyFanAndCoolerVoltage) {
    CameraFirmware* cam = Camera(0x0100, 0x81041449ull | (1ull << 58));
    auto sony =
        OpenAs(cam, std::make_unique<CSonyCmos>(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0));
    // A marker value: switching the fan to 2 must leave it alone, and switching it off must reset
    // it to 0.
    sony->m_familyState = 7;
    EXPECT_EQ(sony->bSetFan(2), ZECAM_S_OK);
    EXPECT_EQ(cam->requests(0x0B).back().index, 0xB000);
    EXPECT_EQ(sony->m_familyState, 7);
    ClearSleeps();
    cam->clearRequests();
    EXPECT_EQ(sony->bSetFan(0), ZECAM_S_OK);
    EXPECT_EQ(sony->m_familyState, 0);
    std::vector<uint16_t> order;
    for (const auto& r : cam->requests(0x0B)) order.push_back(r.index);
    // Switching off writes three registers, and their order is part of the check, as are the
    // pauses below.
    EXPECT_EQ(order, (std::vector<uint16_t>{0x2700, 0xE000, 0xF000}));
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{20, 20, 100, 20, 20}));

    cam->setReg(0x4600, 1234);
    int volts = 0;
    EXPECT_EQ(sony->bGetTecVoltage(&volts), ZECAM_S_OK);
    EXPECT_EQ(volts, 1234);
    cam->setControlFault(0x0A, {sim::FaultKind::Stall, 0, -1, 0});
    EXPECT_LT(sony->bGetTecVoltage(&volts), 0);
    // A failed read overwrites the earlier 1234 with -1, so a caller does not keep a stale
    // voltage.
    EXPECT_EQ(volts, -1);
}

} // namespace
} // namespace zecam::test
