// The device object of a network camera over a manager with a simulated camera: open, the refused
// second open, close, and the start sequence of the sensor.
#include "netfixture.h"

#include "device/baseimpl.h"
#include "models/gimpl.h"
#include "net/gpacket.h"

#include <boost/interprocess/shared_memory_object.hpp>

namespace zecam {
namespace {

struct Opened {
    Opened() : shm(test::TestShmName("implg")) {
        sim::SimNetCameraConfig config;
        config.sn = "IMPLG1";
        config.description.flags |= 1ull << 18; // on-board ISP
        config.description.model = "GSIMISP";   // a Model row of its own, with that flag
        cam = std::make_unique<sim::SimNetCamera>(config);
        mngr = std::make_unique<GMngr>(std::make_unique<test::LoopbackPlatform>(cam->discoveryPort()),
                                       nullptr, shm.c_str());
        mngr->scan();
        found = test::PassUntil(*mngr, [&] { return !mngr->cameras().empty(); });
        if (found) started = mngr->startLoop();
        gigeManager = mngr.get();
    }
    ~Opened() {
        gigeManager = nullptr;
        mngr.reset();
        boost::interprocess::shared_memory_object::remove(shm.c_str());
    }
    // The puts that reached the camera, in order, without heartbeats.
    std::vector<uint32_t> puts() const {
        std::vector<uint32_t> out;
        for (const auto& p : cam->packets())
            if (!p.toDiscoveryPort && p.type == 'P' && p.para != kGParaHeartbeat) out.push_back(p.para);
        return out;
    }
    std::unique_ptr<sim::SimNetCamera> cam;
    std::string shm;
    std::unique_ptr<GMngr> mngr;
    bool found = false, started = false;
};

TEST(ImplG, OpensOnceAndClosesItsOwnSession) {
    Opened o;
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~IMPLG1~1", "");
    ASSERT_NE(h, nullptr);
    const auto gcam = gige_find(o.mngr.get(), "~IMPLG1");
    ASSERT_TRUE(gcam);
    const uint8_t session = gcam->session;
    EXPECT_NE(session, 0);
    EXPECT_EQ(o.cam->countType('O'), 1u);
    // A second open of the held camera is refused without traffic and leaves the session alone.
    EXPECT_EQ(new_gcam("ip:127.0.0.1", ""), nullptr);
    EXPECT_EQ(o.cam->countType('O'), 1u);
    EXPECT_EQ(gcam->session, session);
    EXPECT_EQ(new_gcam("~NOSUCH", ""), nullptr);
    h->close();
    EXPECT_EQ(gcam->session, 0);
    EXPECT_EQ(o.cam->countType('C'), 1u);

    o.cam->setBusy(true);
    EXPECT_EQ(new_gcam("~IMPLG1", ""), nullptr) << "the camera answered busy";
    EXPECT_EQ(gcam->session, 0);
}

TEST(ImplG, StartSequenceStopsAtTheFirstFailure) {
    Opened o;
    ASSERT_TRUE(o.found && o.started) << "the simulated camera did not answer discovery";
    BaseImpl* h = new_gcam("~IMPLG1~1", "");
    ASSERT_NE(h, nullptr);
    const size_t before = o.puts().size();
    EXPECT_EQ(h->startSensor(), ZECAM_S_OK);
    std::vector<uint32_t> sent = o.puts();
    sent.erase(sent.begin(), sent.begin() + long(before));
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x2028, 0x2075, 0x3d, 8}));

    o.cam->setStatusAnswer(0x2075, int32_t(0x80004005), {});
    const size_t second = o.puts().size();
    EXPECT_EQ(h->startSensor(), ZECAM_E_FAIL);
    sent = o.puts();
    sent.erase(sent.begin(), sent.begin() + long(second));
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x2028, 0x2075})) << "no stream switch after a refused setting";
    h->close();
}

} // namespace
} // namespace zecam
