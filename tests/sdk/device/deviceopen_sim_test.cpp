// Opening cameras by id on the simulated bus (umockdev-wrapper): id forms, markers and options, the
// handle's life from open to close, and the stored user name. The table gets one row of a test model whose
// factory builds a plain USB device object, so that open reaches a real transport.
#include "api/deviceopen.h"
#include "device/baseimpl.h"
#include "device/implusb.h"
#include "models/table/modeltable.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/exports/logcapture.h"
#include "usb/cusb.h"

#include "../support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace zecam {
namespace {

using namespace std::chrono_literals;

// The simulated camera and the test row share this product id, so an enumerated id leads to
// NewTestDevice. The id strings below spell it as the hexadecimal digits 7d09.
constexpr uint16_t kTestPid = 0x7D09;

// The model class of the test row: the USB transport and a pipeline controller that opens it plainly.
class TestCamera : public CUsb, public PlBase {
public:
    // CUsb is constructed before PlBase, whatever the order of this list, so resolutionIndex is
    // passed on purely as an address here. The field gets its value when PlBase's constructor
    // runs, and CUsb's constructor must not read through the pointer.
    TestCamera(const char* id, Implcfg* cfg_, const Model* model_)
        : CUsb(&static_cast<PlBase*>(this)->resolutionIndex, 1, model_, cfg_, id, 4, 0),
          PlBase(model_, cfg_) {}
    HRESULT OpenUSB() override {
        // Counted before the attempt, so a failed open counts too. The older-device test reads it
        // to tell a real reopen from a CheckOpen that found the device already open.
        ++opens;
        return bOpenUSB(0);
    }
    // The sensor steps ImplUsb runs; the device below replaces startSensor and stopSensor.
    HRESULT SensorStart() { return ZECAM_S_OK; }
    void SensorStop() {}
    HRESULT SensorStillMode(uint32_t, bool) { return ZECAM_S_OK; }
    int opens = 0;
};

class SimUsbDevice : public ImplUsb<TestCamera> {
public:
    SimUsbDevice(const char* id, Implcfg* cfg_, const Model* model_)
        : ImplUsb<TestCamera>(model_, cfg_, id, cfg_, model_) {}
    HRESULT startSensor() override { return ZECAM_S_OK; }
    void stopSensor() override {}
};

// What the factory saw in its settings at its latest call; a further open overwrites it, so a test
// must compare the fields before it opens again. The start value 0xFF is neither 0 nor 1 and
// cannot pass for a parsed option.
struct FactoryLog {
    std::atomic<int> calls{0};
    uint8_t tempTint = 0xFF;
    uint8_t ae = 0xFF;
    uint8_t god = 0xFF;
} g_factory;

BaseImpl* NewTestDevice(const char* id, Implcfg* cfg, const Model* model) {
    ++g_factory.calls;
    // Copied before the device is built, so the values are those the id's marker and options left
    // in cfg, not something the device changed later.
    g_factory.tempTint = cfg->tempTint;
    g_factory.ae = cfg->ae;
    g_factory.god = cfg->god;
    auto* d = new SimUsbDevice(id, cfg, model);
    // The result of the first open is not looked at: the device is returned either way. A handle
    // that is not null therefore proves no open transport, which is why the tests ask CheckOpen as
    // well.
    d->FirstOpen();
    return d;
}

const Model* TestModel() {
    // The static initializer registers the row once per process, however many tests ask for it. It
    // returns the table's own model, found again by product id, because the local row is gone when
    // the lambda ends.
    static const Model* model = [] {
        Model row("Device Test Camera", 0);
        row.pid[0] = kTestPid;
        row.code = "DEVT";
        RegisterRow(row, NewTestDevice);
        return &FindModelByPid(kTestPid)->model;
    }();
    return model;
}

// Runs body on a detached thread, so a deadlock in it fails the test instead of hanging the run.
// The shared pointer keeps the task alive after a timeout, when this function has returned but
// body is still running; for the same reason body must capture by value, as the callers do with d
// and h.
bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> body) {
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(body));
    std::future<void> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(limit * testsupport::WaitScale()) == std::future_status::ready;
}

class DeviceOpenSim : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run, so m_bus, m_camera and m_id
        // stay unset outside the wrapper.
        if (!sim::SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
        // The row has to be registered before the enumeration below, which expects to find the
        // camera.
        ASSERT_NE(TestModel(), nullptr);
        sim::CameraConfig config;
        config.productId = kTestPid;
        config.revision = revision();
        m_bus = std::make_unique<sim::SimBus>();
        m_camera = m_bus->addCamera(config);
        ASSERT_NE(m_camera, nullptr);
        OrbcamDeviceV2 list[8] = {};
        // Exactly one camera must be present: the tests rely on index 0, the empty id and a null
        // id all meaning this one.
        ASSERT_EQ(Zecam_EnumV2(list), 1u);
        m_id = list[0].id;
    }

    // SetUp reads it through the virtual call, so a derived fixture changes the camera before it
    // is plugged in. 0x0100 is 256, the lowest revision that does not count as older; 0x00FF in
    // the fixture below is 255, the highest that does.
    virtual uint16_t revision() const { return 0x0100; }

    // Opens text and checks by the difference in the factory's counter how far it got: calls = 0
    // expects a refusal before a device is built. The caller has to close a handle it gets.
    HZecam open(const std::string& text, int calls = 1) {
        const int before = g_factory.calls;
        HZecam h = Zecam_Open(text.c_str());
        EXPECT_EQ(g_factory.calls - before, calls) << text;
        return h;
    }

    std::unique_ptr<sim::SimBus> m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    std::string m_id;
};

TEST_F(DeviceOpenSim, EveryIdFormMarkerAndOptionString) {
    struct Case {
        std::string text;
        // Expected settings: a plain id leaves both at 1, "@" clears tempTint and "$" clears both.
        // An option overrides the marker's value for its own field, so "$" with ae=true ends as 0,
        // 1.
        uint8_t tempTint, ae;
    } cases[] = {
        {m_id, 1, 1},
        {"", 1, 1},
        {"@", 0, 1},
        {"$", 0, 0},
        {"@" + m_id + ";ae=false", 0, 0},
        {"$" + m_id + ";ae=true", 0, 1},
        {m_id + ";god=1", 1, 1},
    };
    for (const Case& c : cases) {
        HZecam h = open(c.text);
        ASSERT_NE(h, nullptr) << c.text;
        EXPECT_EQ(g_factory.tempTint, c.tempTint) << c.text;
        EXPECT_EQ(g_factory.ae, c.ae) << c.text;
        EXPECT_EQ(Zecam_query_Model(h), TestModel()->publicRecord());
        EXPECT_EQ(BaseImpl::FromHandle(h)->CheckOpen(), ZECAM_S_OK) << c.text;
        Zecam_Close(h);
    }
    HZecam h = Zecam_Open(nullptr);
    ASSERT_NE(h, nullptr);
    Zecam_Close(h);
    h = Zecam_OpenByIndex(0);
    ASSERT_NE(h, nullptr);
    Zecam_Close(h);
    // This reads the latest open, the one by index, which carries no option text. In the god=1
    // case itself just tempTint and ae are compared.
    EXPECT_EQ(g_factory.god, 0);
}

// A position at or past the count opens nothing and says so in the log.
TEST_F(DeviceOpenSim, OpenByIndexOutOfRange) {
    LogCapture log;
    const int calls = g_factory.calls;
    // With one camera, 1 is the first position past the end. The last value must be logged
    // unsigned, as 4294967295, to match the expected text.
    for (unsigned index : {1u, 2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Zecam_OpenByIndex(index), nullptr) << index;
        EXPECT_NE(log.text().find("Api_OpenByIndex: out of range, " + std::to_string(index) + "\n"),
                  std::string::npos)
            << index;
    }
    EXPECT_EQ(g_factory.calls, calls);
}

TEST_F(DeviceOpenSim, BadAndUnknownIds) {
    EXPECT_EQ(open("usb-0547-7d0a", 0), nullptr); // no model lists the product id
    EXPECT_EQ(open("usb-zz-7d09", 0), nullptr);   // not hexadecimal
    EXPECT_EQ(open("usb-0547-0000", 0), nullptr);
    EXPECT_EQ(open("ip:127.0.0.1", 0), nullptr);
    EXPECT_EQ(open("sn:nosuchserial", 0), nullptr);
    // Both "ob-" forms reach the factory; the transport judges the numbers.
    for (const char* id : {"ob-1-1-1-0547-7d09", "ob-1-1-0547-7d09"}) {
        // The default calls = 1 demands that the factory ran. Whether the transport accepted the
        // numbers is not checked here.
        HZecam h = open(id);
        ASSERT_NE(h, nullptr) << id;
        Zecam_Close(h);
    }
}

TEST_F(DeviceOpenSim, StartStopAndCloseOnTheBus) {
    HZecam h = open(m_id);
    ASSERT_NE(h, nullptr);
    BaseImpl* d = BaseImpl::FromHandle(h);
    ASSERT_EQ(d->start(
                  nullptr, nullptr, nullptr, nullptr, [](unsigned, void*) {}, nullptr, nullptr),
              0);
    // A second start while streaming is refused, and the pause calls after it show that the stream
    // goes on.
    EXPECT_EQ(d->start(
                  nullptr, nullptr, nullptr, nullptr, [](unsigned, void*) {}, nullptr, nullptr),
              ZECAM_E_UNEXPECTED);
    EXPECT_EQ(d->pause(true), 0);
    // Repeating the state already in force is no error but answers ZECAM_S_FALSE, so a caller
    // comparing with 0 must allow for it.
    EXPECT_EQ(d->pause(true), ZECAM_S_FALSE);
    EXPECT_EQ(d->pause(false), 0);
    EXPECT_TRUE(FinishesWithin(10s, [d] { d->stop(false); }));
    // The device reopens on its next use and streams again.
    EXPECT_EQ(d->CheckOpen(), ZECAM_S_OK);
    ASSERT_EQ(d->start(
                  nullptr, nullptr, nullptr, nullptr, [](unsigned, void*) {}, nullptr, nullptr),
              0);
    // Closed while streaming, with no stop before it: close has to end the running threads by
    // itself within the limit.
    EXPECT_TRUE(FinishesWithin(10s, [h] { Zecam_Close(h); }));
}

// An older device (revision below 256) is closed by stop and opened again by its next operation.
class DeviceOpenSimOlder : public DeviceOpenSim {
protected:
    uint16_t revision() const override { return 0x00FF; }
};

TEST_F(DeviceOpenSimOlder, StopClosesAndTheNextUseReopens) {
    HZecam h = open(m_id);
    ASSERT_NE(h, nullptr);
    auto* d = static_cast<SimUsbDevice*>(BaseImpl::FromHandle(h));
    // The one open so far is the FirstOpen the factory made.
    EXPECT_EQ(d->opens, 1);
    ASSERT_EQ(d->start(
                  nullptr, nullptr, nullptr, nullptr, [](unsigned, void*) {}, nullptr, nullptr),
              0);
    EXPECT_TRUE(FinishesWithin(10s, [d] { d->stop(false); }));
    // This result marks the device as closed, and CheckOpen opens it again because of it. The
    // second CheckOpen below finds it open and leaves the count at 2.
    EXPECT_EQ(d->m_openResult, ZECAM_E_UNEXPECTED);
    EXPECT_EQ(d->CheckOpen(), ZECAM_S_OK);
    EXPECT_EQ(d->opens, 2);
    EXPECT_EQ(d->CheckOpen(), ZECAM_S_OK);
    EXPECT_EQ(d->opens, 2);
    EXPECT_TRUE(FinishesWithin(10s, [h] { Zecam_Close(h); }));
}

TEST_F(DeviceOpenSim, StoredName) {
    // 64 characters are one too many: a name and its terminating zero share 64 bytes, so 63 is the
    // longest accepted.
    const std::string longName(64, 'n');
    const std::string name(63, 'm');
    EXPECT_EQ(Zecam_put_Name(m_id.c_str(), longName.c_str()), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_put_Name(m_id.c_str(), name.c_str()), ZECAM_S_OK);
    char out[64];
    // Filled with 'x' so that a missing terminator shows: strnlen would then run to 64 and the
    // strings would differ.
    std::memset(out, 'x', sizeof out);
    // Reading a name takes the same marker and option text as opening, and still has to reach the
    // same camera.
    EXPECT_EQ(Zecam_get_Name(("@" + m_id + ";ae=true").c_str(), out), ZECAM_S_OK);
    EXPECT_EQ(std::string(out, strnlen(out, sizeof out)), name);
    const auto record = m_camera->eeprom(0, 8);
    EXPECT_EQ(std::string(record.begin(), record.end()), "$NAMEV1$");

    // Opened by its stored name; the handle reads and writes the same record.
    HZecam h = open("name:" + name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Zecam_set_Name(h, "renamed"), ZECAM_S_OK);
    char back[64] = {};
    EXPECT_EQ(Zecam_query_Name(h, back), ZECAM_S_OK);
    EXPECT_STREQ(back, "renamed");
    Zecam_Close(h);

    // An empty name removes the stored one; the read after it answers ZECAM_S_FALSE, not a
    // failure.
    EXPECT_EQ(Zecam_put_Name(m_id.c_str(), ""), ZECAM_S_OK);
    EXPECT_EQ(Zecam_get_Name(m_id.c_str(), out), ZECAM_S_FALSE);
}

// A plain TEST without the fixture: it needs no bus, so it also runs where the others are skipped.
TEST(DeviceOpenExports, NullArguments) {
    EXPECT_EQ(DllGigeReadId(nullptr, nullptr, 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(DllGigeWriteId(nullptr, nullptr, 0, nullptr), ZECAM_E_POINTER);
    EXPECT_EQ(Zecam_set_Name(nullptr, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_query_Name(nullptr, nullptr), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_query_Model(nullptr), nullptr);
    Zecam_Close(nullptr);
}

} // namespace
} // namespace zecam
