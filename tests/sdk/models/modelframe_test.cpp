// The frame every camera-model unit plugs into: a test model built with PlUsb, ImplUsb and NewUsb, opened
// by the factory on the simulated bus (umockdev-wrapper). Its transport family and sensor steps record
// what the frame calls; its frame read records the byte count and time-out it is asked for.
#include "api/core/log.h"
#include "api/core/sleepms.h"
#include "device/baseimpl.h"
#include "device/implusb.h"
#include "models/modelunit.h"
#include "models/newusb.h"
#include "models/plusb.h"
#include "models/table/modeltable.h"
#include "pipeline/framegrab.h"
#include "pipeline/frontbuffer.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/filetext.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zecam {
namespace {

constexpr uint16_t kFramePid = 0x7D0A;
constexpr uint16_t kChipId = 0x2630;

BaseImpl* g_core = nullptr; // the device object being destroyed
bool g_coreAlive = false;   // the device core was intact when the transport went
// A global because the objects that append to it are gone when the test reads it. SetUp clears it,
// since every closed device adds an entry.
std::vector<std::string> g_destroyed;

uint64_t g_now = 0;
uint64_t FakeClock() {
    return g_now;
}
void FakeSleep(uint32_t ms) {
    g_now += ms;
}

// The trivial transport family: CUsb that notes its destruction.
class FrameFamily : public CUsb {
public:
    using CUsb::CUsb;
    // Reading m_cfg is valid only while the BaseImpl part still exists, so the transport has to be
    // destroyed before the core. In tests that leave g_core null the check just gives false.
    ~FrameFamily() override {
        g_destroyed.push_back("transport");
        g_coreAlive = g_core && g_core->m_cfg != nullptr; // ~BaseImpl deletes the configuration
    }
};

// Notes the controller's destruction when the last copy of the sink holding it goes with ~PlBase.
struct ControllerToken {
    ~ControllerToken() { g_destroyed.push_back("controller"); }
};

// FrameFamily stands before PlUsb in the base list, so C++ builds the transport first and destroys
// it after the controller. The destruction order checked in the first test depends on this.
class CFrameTest : public FrameFamily, public PlUsb<CFrameTest> {
public:
    // ResolutionByte(this) is evaluated before the PlUsb base is constructed, so it can only
    // supply the address of resolutionIndex. The byte must not be read until the controller has
    // been built.
    CFrameTest(const Model* model_, Implcfg* configuration, const char* id)
        : FrameFamily(ResolutionByte(this), kUnitTransportDefault.endpoint, model_, configuration, id,
                      kUnitTransportDefault.transferCount, kUnitTransportDefault.family),
          PlUsb<CFrameTest>(model_, configuration) {}

    // Static, so that ProbeChipId can take it as a plain function pointer. The context must have
    // been a CFrameTest* before it became void*: a pointer to the PlUsb part would be a different
    // address.
    static bool ReadChip(void* context, uint16_t* value) {
        return static_cast<CFrameTest*>(context)->UsbReadReg(0xFFFF, value) >= 0;
    }
    HRESULT ProbeSensor() {
        calls.push_back("probe");
        return probeChip ? ProbeChipId(ReadChip, this, kChipId, "OpenUSB", 2000, FakeClock) : ZECAM_S_OK;
    }
    HRESULT SensorStart() {
        calls.push_back(streaming ? "start after step 1" : "start");
        return ZECAM_S_OK;
    }
    void SensorStop() { calls.push_back("stop"); }
    HRESULT SensorStillMode(uint32_t resolution, bool enter) {
        calls.push_back("still " + std::to_string(resolution) + (enter ? " enter" : " leave"));
        return ZECAM_S_OK;
    }
    uint32_t ExtraFrameBytes() { return extraBytes; }
    bool RereadFrame(const FrontBuffer&) { return reread; }
    // Hands out the scripted results in order, and 1 once the script is empty. Nothing is written
    // to data, so a test may pass a 16-byte buffer whatever size is asked for.
    int UsbGrabFrame(uint8_t* data, const RunFlag*, uint32_t size, uint32_t timeout) {
        grabs.push_back({data, size, timeout});
        const int r = results.empty() ? 1 : results.front();
        if (!results.empty()) results.pop_front();
        return r;
    }

    struct Grab {
        uint8_t* data;
        uint32_t size;
        uint32_t timeout;
    };
    // Static because the factory already runs the probe, so the choice has to be made before an
    // object exists. SetUp turns it off again for the next test.
    static inline bool probeChip = false;
    std::vector<std::string> calls;
    std::vector<Grab> grabs;
    std::deque<int> results;
    uint32_t extraBytes = 0;
    bool reread = false;
};

class ImplFrameTest : public ImplUsb<CFrameTest> {
public:
    using ImplUsb<CFrameTest>::ImplUsb;
};

const Model* FrameModel() {
    // The lambda runs once per process, so the row is registered a single time however many tests
    // ask for it. The result points into the table, because the local row is gone when the lambda
    // returns.
    static const Model* model = [] {
        Model row("Frame Test Camera", 0);
        row.pid[0] = kFramePid;
        row.code = "FRMT";
        RegisterRow(row, NewUsb<ImplFrameTest>);
        return &FindModelByPid(kFramePid)->model;
    }();
    return model;
}

class ModelFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp early but TearDown still runs, so it must cope with a null device and
        // an empty bus.
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        ASSERT_NE(FrameModel(), nullptr);
        sim::CameraConfig config;
        config.productId = kFramePid;
        bus = std::make_unique<sim::SimBus>();
        camera = bus->addCamera(config);
        ASSERT_NE(camera, nullptr);
        camera->setReg(0xFFFF, kChipId);
        char text[64];
        std::snprintf(text, sizeof text, "usb-%04x-%04x-%u-%u", camera->vendorId(), camera->productId(),
                      camera->bus(), camera->port());
        id = text;
        g_core = nullptr;
        g_destroyed.clear();
        CFrameTest::probeChip = false;
    }
    void TearDown() override {
        // The device is closed while the simulated bus still exists. Clearing g_core then keeps a
        // later transport destructor from looking at a destroyed object.
        if (device) device->close();
        g_core = nullptr;
        bus.reset();
    }

    // Opens through the row's factory, as the open by id does.
    void open() {
        const Model* model = FrameModel();
        // The new configuration passes to the device, whose BaseImpl destructor deletes it, so
        // nothing here frees it.
        device = model ? FindModelByPid(kFramePid)->factory(id.c_str(), new Implcfg(model, nullptr), model)
                       : nullptr;
        ASSERT_NE(device, nullptr);
        impl = static_cast<ImplFrameTest*>(device);
        c = impl;
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* camera = nullptr;
    std::string id;
    BaseImpl* device = nullptr;
    ImplFrameTest* impl = nullptr;
    CFrameTest* c = nullptr;
};

TEST_F(ModelFrame, FactoryBuildsOneWiredObjectAndDestroysControllerTransportCore) {
    char path[] = "/tmp/zecam_frame_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(LogSetApplicationFile(path), ZECAM_S_OK);
    const uint32_t flag = g_privateFlag.load();
    // Set before open(), because the creation line checked below is written while the object is
    // built. The earlier value goes back once the log is shut down.
    g_privateFlag.store(0x8200);
    open();

    // The parts see one another.
    CUsb* transport = c;
    PlBase* controller = c;
    EXPECT_EQ(device->m_cam, static_cast<Cam*>(transport));
    EXPECT_EQ(device->m_usb, transport);
    EXPECT_EQ(device->m_pl, controller);
    EXPECT_EQ(controller->cam, static_cast<Cam*>(transport));
    ASSERT_EQ(transport->m_resIndex, &controller->resolutionIndex);
    controller->resolutionIndex = 3;
    EXPECT_EQ(*transport->m_resIndex, 3);
    controller->resolutionIndex = 0;
    EXPECT_EQ(transport->m_transferCount, 4u);
    EXPECT_EQ(transport->m_family, 0);
    EXPECT_EQ(c->m_eepromDefect, 0);
    EXPECT_EQ(device->m_io, nullptr);
    EXPECT_EQ(device->m_filterWheel, nullptr);

    // FirstOpen ran the open step once: bOpenUSB, then the model's probe.
    EXPECT_EQ(c->calls, std::vector<std::string>{"probe"});
    EXPECT_EQ(transport->m_openResult, ZECAM_S_OK);
    EXPECT_TRUE(transport->IsOpen());
    EXPECT_EQ(device->CheckOpen(), ZECAM_S_OK);
    EXPECT_EQ(c->calls.size(), 1u);

    controller->sinkFpnc = [token = std::make_shared<ControllerToken>()] {};
    g_core = device;
    char expected[64];
    std::snprintf(expected, sizeof expected, "]new_usb: h = %p\n", static_cast<void*>(impl));
    device->close();
    device = nullptr;
    // Shut down after close(), so that the destructor's line gets into the file, and before the
    // file is read.
    LogShutdown();
    g_privateFlag.store(flag);
    const std::string text = test::FileText(path);
    std::remove(path);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"controller", "transport"}));
    EXPECT_TRUE(g_coreAlive);
    EXPECT_NE(text.find("~BaseImpl"), std::string::npos); // the core went last
}

TEST_F(ModelFrame, GrabRawByteCountTimeoutAndSecondRead) {
    open();
    uint8_t pixels[16] = {};
    FrontBuffer fb;
    fb.data = pixels;
    const unsigned base = c->FrameBytes(&fb, 64, 32);
    ASSERT_GT(base, 0u);
    struct Case {
        const char* name;
        uint8_t triggerMode;
        uint32_t aeMaxTime; // us
        uint32_t extra;
        // Asks for a second read, which follows a first result of 1 but not of 0. The second
        // result replaces the first, so {1, -2} yields -2.
        bool reread;
        std::vector<int> results;
        int expectedResult;
        // Milliseconds: aeMaxTime / 1000 + 3000, rounded down, so 2000000 us gives 5000 and 999 us
        // gives 3000. Both trigger modes wait without limit, which arrives here as -1 in unsigned
        // form.
        uint32_t expectedTimeout;
        size_t expectedReads;
    } cases[] = {
        {"video", 0, 2000000, 0, false, {1}, 1, 5000, 1},
        {"video, short exposures", 0, 999, 0, false, {1}, 1, 3000, 1},
        {"software trigger waits", 1, 2000000, 0, false, {1}, 1, 0xFFFFFFFF, 1},
        {"external trigger waits", 2, 2000000, 0, false, {0}, 0, 0xFFFFFFFF, 1},
        {"extra bytes", 0, 0, 2, false, {1}, 1, 3000, 1},
        {"first frame read twice", 0, 0, 1, true, {1, -2}, -2, 3000, 2},
        {"no second read without a frame", 0, 0, 0, true, {0}, 0, 3000, 1},
        {"failure passes through", 0, 0, 0, false, {-3}, -3, 3000, 1},
    };
    for (const Case& k : cases) {
        c->grabs.clear();
        c->m_triggerMode = k.triggerMode;
        c->aeMaxTime = k.aeMaxTime;
        c->extraBytes = k.extra;
        c->reread = k.reread;
        c->results.assign(k.results.begin(), k.results.end());
        PlBase& controller = *c;
        EXPECT_EQ(controller.GrabRaw(&fb, 64, 32, device->workers().runFlag()), k.expectedResult) << k.name;
        ASSERT_EQ(c->grabs.size(), k.expectedReads) << k.name;
        for (const CFrameTest::Grab& g : c->grabs) {
            EXPECT_EQ(g.data, pixels) << k.name;
            EXPECT_EQ(g.size, base + k.extra) << k.name;
            EXPECT_EQ(g.timeout, k.expectedTimeout) << k.name;
        }
    }
    c->m_triggerMode = 0;
}

TEST_F(ModelFrame, FamilyFlagEepromDefectAndReservedRegion) {
    open();
    struct Case {
        uint8_t family, defectFlag;
        bool is2630, hasDefect;
    } cases[] = {
        {0, 0, false, true}, // not the R2630 family: always true
        {0, 1, false, true},
        {1, 0, true, false},
        {1, 1, true, true},
    };
    PlBase& controller = *c;
    // Kept so that the device is closed with the family it was opened with.
    const uint8_t family = c->m_family;
    for (const Case& k : cases) {
        c->m_family = k.family;
        c->m_eepromDefect = k.defectFlag;
        EXPECT_EQ(controller.Is2630(), k.is2630) << int(k.family) << int(k.defectFlag);
        EXPECT_EQ(controller.HasEepromDefect(), k.hasDefect) << int(k.family) << int(k.defectFlag);
    }
    c->m_family = family;
    controller.SetReservedEeprom(0x400, 0x7C00);
    EXPECT_EQ(c->eeprom().windowSize(), 0x400u);
    EXPECT_EQ(c->eeprom().windowBase(), 0x7C00u);
    c->eeprom().setWindow(0, 0);
}

TEST_F(ModelFrame, SensorStepsGoThroughTheModel) {
    open();
    // Drops the probe that open() recorded, so the list below holds just the steps called here.
    c->calls.clear();
    EXPECT_FALSE(c->streaming);
    EXPECT_EQ(device->startSensor(), ZECAM_S_OK);
    device->stopSensor();
    EXPECT_EQ(device->StillGrabMode(2, true), ZECAM_S_OK);
    EXPECT_EQ(device->StillGrabMode(2, false), ZECAM_S_OK);
    EXPECT_EQ(c->calls,
              (std::vector<std::string>{"start after step 1", "stop", "still 2 enter", "still 2 leave"}));
}

TEST_F(ModelFrame, StillGrabFetchesThroughTheModelsFrameRead) {
    open();
    uint8_t pixels[16] = {};
    FrontBuffer fb;
    fb.buffer = fb.data = pixels;
    fb.capacity = sizeof pixels;
    StillFrame request;
    request.front = &fb;
    RunFlag run{1};
    // A result of 0 makes GrabStill read again while the run flag is 1, hence two reads.
    c->results = {0, 1}; // nothing the first time, then a frame
    EXPECT_EQ(device->GrabStill(request, &run, 0), 1);
    EXPECT_EQ(c->grabs.size(), 2u);

    c->grabs.clear();
    // A cleared run flag does not prevent the first read; it only stops the retry, so one read is
    // made and its 0 is returned.
    run = 0;
    c->results = {0};
    EXPECT_EQ(device->GrabStill(request, &run, 0), 0); // stopped before a frame came
    EXPECT_EQ(c->grabs.size(), 1u);
}

TEST_F(ModelFrame, ChipIdThatNeverMatchesFailsTheOpenAfterTwoSeconds) {
    // Replaces the matching id from SetUp. This and probeChip must be set before open(), which
    // runs the probe.
    camera->setReg(0xFFFF, 0x1111);
    CFrameTest::probeChip = true;
    g_now = 0;
    // FakeSleep advances g_now, without which the probe's 2000 ms on FakeClock would never pass.
    // The previous hook is back before TearDown closes the device.
    const SleepHook previous = SetSleepHook(FakeSleep);
    open();
    SetSleepHook(previous);
    EXPECT_EQ(device->CheckOpen(), static_cast<HRESULT>(0x8007001F));
    // The full wait must have passed. The upper bound leaves less than 300 ms for the last poll
    // and any other sleep during the open.
    EXPECT_GE(g_now, 2000u);
    EXPECT_LT(g_now, 2300u);
}

} // namespace
} // namespace zecam
