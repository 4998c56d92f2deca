// The simulated bus as the real libusb and hidapi see it.
#include "sim/usb/simbus.h"

#include "sim/usb/bootloaderdevice.h"

#include "tests/sdk/support/waitfor.h"
#include "usb/requestkey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <hidapi/hidapi.h>
#include <libusb.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zecam::sim {
namespace {

// The configuration descriptors the host reads from a camera and from its boot loader: one vendor-class
// interface with bulk IN endpoints whose packet size follows the link speed.
TEST(SimUsbDescriptors, CameraAndBootLoaderConfigurations) {
    for (const unsigned speed : {480u, 5000u}) {
        SCOPED_TRACE(speed);
        const uint8_t hi = speed >= 5000 ? 0x04 : 0x02; // 1024 or 512 bytes a packet
        CameraConfig config;
        config.speedMbps = speed;
        const auto camera = CameraFirmware::Create("", config);
        ASSERT_NE(camera, nullptr);
        const std::vector<uint8_t> cameraBytes = {9, 2, 32,   0, 1, 1,    0, 0x80, 50, // configuration
                                                  9, 4, 0,    0, 2, 0xFF, 0, 0,    0,  // interface 0
                                                  7, 5, 0x81, 2, 0, hi,   0,           // bulk IN 1
                                                  7, 5, 0x82, 2, 0, hi,   0};          // bulk IN 2
        EXPECT_EQ(camera->configDescriptor(), cameraBytes);
        const BootloaderDevice loader(*camera);
        const std::vector<uint8_t> loaderBytes = {9, 2, 25,   0, 1, 1,    0, 0x80, 50, // configuration
                                                  9, 4, 0,    0, 1, 0xFF, 0, 0,    0,  // interface 0
                                                  7, 5, 0x82, 2, 0, hi,   0};          // bulk IN 2
        EXPECT_EQ(loader.configDescriptor(), loaderBytes);
    }
}

class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SimBus::InMockEnvironment()) GTEST_SKIP() << "needs umockdev-wrapper";
    }
};

// A wait of ms on an idle host, stretched by the wait scale: the simulated device answers on a thread of
// the test's own process, which a loaded host may not run for seconds. It bounds only an answer that
// never comes.
unsigned ScaledMs(unsigned ms) {
    return ms * testsupport::WaitScale();
}

std::string Text(libusb_device_handle* h, uint8_t index) {
    unsigned char text[128] = {};
    return libusb_get_string_descriptor_ascii(h, index, text, sizeof text) > 0 ? reinterpret_cast<char*>(text)
                                                                               : "";
}

TEST_F(SimBusTest, CamerasInOneLine) {
    auto bus = SimBus::WithCameras(3);
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->cameraCount(), 3u);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    int cameras = 0, hubs = 0;
    std::set<std::string> serials;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        if (d.bDeviceClass == LIBUSB_CLASS_HUB) {
            ++hubs;
            continue;
        }
        ++cameras;
        EXPECT_EQ(d.idVendor, 0x0547);
        EXPECT_EQ(d.idProduct, 0x11C0);
        EXPECT_EQ(d.bcdDevice, 0x0100);
        uint8_t ports[8];
        EXPECT_EQ(libusb_get_port_numbers(list[i], ports, sizeof ports), 1); // on a root-hub port
        libusb_device_handle* h = nullptr;
        ASSERT_EQ(libusb_open(list[i], &h), 0);
        EXPECT_EQ(Text(h, d.iProduct), "VX-2-H");
        serials.insert(Text(h, d.iSerialNumber));
        libusb_close(h);
    }
    libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    EXPECT_EQ(cameras, 3);
    EXPECT_EQ(hubs, 1);
    EXPECT_EQ(serials.size(), 3u);
    EXPECT_FALSE(SimBus::WithCameras(1, "NOSUCH"));
    EXPECT_EQ(bus->addCamera("QWF2"), nullptr); // a HID model is no vendor-request camera
}

TEST_F(SimBusTest, FirmwareRestoresKeyedWordsAndStallsTheUnknown) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera("RVA01", "KEYED");
    ASSERT_NE(cam, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    ASSERT_NE(h, nullptr);
    const uint16_t key = RequestKey(0x0547, 0x11C0, 0x0100, libusb_get_device_address(libusb_get_device(h)));
    EXPECT_EQ(key, cam->requestKey());
    // New firmware: a register write is OUT without data.
    EXPECT_EQ(libusb_control_transfer(h, 0x40, 0x0B, KeyedWord(0x00AB, key), KeyedWord(0x0042, key), nullptr,
                                      0, ScaledMs(1000)),
              0);
    EXPECT_EQ(cam->reg(0x0042), 0x00AB);
    unsigned char data[2];
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x0B, KeyedWord(1, key), KeyedWord(0x0043, key), data, 1,
                                      ScaledMs(1000)),
              LIBUSB_ERROR_PIPE); // the old form is refused
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x99, 0, 0, data, 2, ScaledMs(1000)), LIBUSB_ERROR_PIPE);
    cam->setControlFault(0x2B, {FaultKind::Stall, 0, 1, 0});
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x2B, 0, 0, data, 2, ScaledMs(1000)), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x2B, 0, 0, data, 2, ScaledMs(1000)), 2); // the fault hit once
    const auto log = cam->requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].wIndex, KeyedWord(0x0042, key));
    EXPECT_EQ(log[0].index, 0x0042);
    EXPECT_EQ(log[1].status, -EPIPE);
    libusb_close(h);
    libusb_exit(ctx);
}

// A device answers a control request as it comes, whether or not the host gets round to reaping it: a
// host that runs its time-out late (a loaded machine) cannot withdraw a request that went through, and
// learns that it did. A request the device holds is still withdrawn at the time-out.
TEST_F(SimBusTest, AControlRequestReapedAfterItsTimeOutWentThrough) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera("RVA01", "LATEREAP");
    ASSERT_NE(cam, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    ASSERT_NE(h, nullptr);
    const uint16_t key = cam->requestKey();
    const struct {
        const char* what;
        uint8_t type, request;
        uint16_t value, index, length;
        bool held;
        libusb_transfer_status status;
    } cases[] = {
        {"register write", 0x40, 0x0B, KeyedWord(0x00CD, key), KeyedWord(0x0044, key), 0, false,
         LIBUSB_TRANSFER_COMPLETED},
        {"read", 0xC0, 0x2B, 0, 0, 2, false, LIBUSB_TRANSFER_COMPLETED},
        {"read the device holds", 0xC0, 0x2B, 0, 0, 2, true, LIBUSB_TRANSFER_TIMED_OUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.held) cam->setControlFault(c.request, {FaultKind::Hold, 0, 1, 0});
        const size_t before = cam->requests().size();
        std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + c.length);
        libusb_fill_control_setup(buffer.data(), c.type, c.request, c.value, c.index, c.length);
        libusb_transfer* t = libusb_alloc_transfer(0);
        ASSERT_NE(t, nullptr);
        std::atomic<bool> done{false};
        libusb_fill_control_transfer(
            t, h, buffer.data(),
            [](libusb_transfer* x) { static_cast<std::atomic<bool>*>(x->user_data)->store(true); }, &done,
            10);
        ASSERT_EQ(libusb_submit_transfer(t), 0);
        // The host is busy elsewhere far past the time-out before it handles its events.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(testsupport::WaitFor([&] {
            timeval tv{0, 10000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
            return done.load();
        }));
        EXPECT_EQ(t->status, c.status);
        if (!c.held) {
            EXPECT_EQ(cam->requests().size(), before + 1) << "the request reached the device once";
        }
        libusb_free_transfer(t);
        cam->clearFaults();
    }
    EXPECT_EQ(cam->reg(0x0044), 0x00CD);
    libusb_close(h);
    libusb_exit(ctx);
}

// The request log keeps the newest requests only: a long run holds flat memory.
TEST_F(SimBusTest, TheRequestLogKeepsTheNewest) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera("RVA01");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(CameraFirmware::kFwRequestLog, 16384u);
    cam->setRequestLogLimit(4);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    ASSERT_NE(h, nullptr);
    const uint16_t key = cam->requestKey();
    for (uint16_t r = 1; r <= 10; ++r)
        ASSERT_EQ(libusb_control_transfer(h, 0x40, 0x0B, KeyedWord(r, key), KeyedWord(0x0042, key), nullptr,
                                          0, ScaledMs(1000)),
                  0);
    const auto log = cam->requests();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i].value, 7 + i) << i;
    libusb_close(h);
    libusb_exit(ctx);
}

// A model's own firmware: answers the firmware version text.
class VersionFirmware : public CameraFirmware {
public:
    using CameraFirmware::CameraFirmware;

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override {
        if (call.request != 0x1E) return false;
        static const char text[] = "FW-7";
        const uint32_t n = call.length < 4 ? call.length : 4;
        std::memcpy(data, text, n);
        reply = {0, n};
        return true;
    }
};

TEST_F(SimBusTest, ModelFirmwareByRegistration) {
    CameraFirmware::Register("TESTFW", [](const CameraConfig& c) -> std::unique_ptr<CameraFirmware> {
        return std::make_unique<VersionFirmware>(c);
    });
    SimBus bus;
    CameraConfig config;
    config.productId = 0x1234;
    CameraFirmware* cam = bus.addCamera(config, "TESTFW");
    ASSERT_NE(dynamic_cast<VersionFirmware*>(cam), nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x1234);
    ASSERT_NE(h, nullptr);
    unsigned char text[16] = {};
    EXPECT_EQ(libusb_control_transfer(h, 0xC0, 0x1E, 0, 0, text, sizeof text, ScaledMs(1000)), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "FW-7");
    EXPECT_EQ(cam->requests(0x1E).size(), 1u); // the base still logs it
    libusb_close(h);
    libusb_exit(ctx);
}

// Lets libusb handle its events (hot-plug callbacks among them) until done() holds; false when it has not
// by a deadline that bounds only an event that never comes.
template <typename Done>
bool HandleEventsUntil(libusb_context* ctx, Done done) {
    return testsupport::WaitFor(
        [&] {
            timeval tv{0, 50000};
            libusb_handle_events_timeout(ctx, &tv);
            return done();
        },
        std::chrono::seconds(30 * testsupport::WaitScale()));
}

std::atomic<int> g_arrived{0}, g_left{0};
int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event event, void*) {
    (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? g_arrived : g_left)++;
    return 0;
}

TEST_F(SimBusTest, HotPlugArrivalAndRemoval) {
    g_arrived = 0; // a repeated run counts afresh
    g_left = 0;
    SimBus bus;
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    ASSERT_TRUE(libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG));
    libusb_hotplug_callback_handle handle;
    ASSERT_EQ(libusb_hotplug_register_callback(
                  ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                  LIBUSB_HOTPLUG_NO_FLAGS, 0x0547, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                  OnHotplug, nullptr, &handle),
              0);
    CameraFirmware* cam = bus.addCamera("RVA01");
    EXPECT_TRUE(HandleEventsUntil(ctx, [] { return g_arrived > 0; })) << "no arrival";
    EXPECT_EQ(g_arrived, 1);
    bus.remove(cam);
    EXPECT_TRUE(HandleEventsUntil(ctx, [] { return g_left > 0; })) << "no removal";
    EXPECT_EQ(g_left, 1);
    libusb_hotplug_deregister_callback(ctx, handle);
    libusb_exit(ctx);
}

// A removed device lives while a file of its node is open, and is destroyed at the bus's next add once
// none is: a long run of plug cycles does not keep every device it ever had.
TEST_F(SimBusTest, RemovedDeviceIsFreedOnceNoFileRefersToIt) {
    struct Tracked : HidAccessory {
        explicit Tracked(bool* flag) : HidAccessory(0x0547, 0x7A01), destroyed(flag) {}
        ~Tracked() override { *destroyed = true; }
        bool* destroyed;
    };
    SimBus bus;
    bool gone = false;
    Tracked* device = bus.add(std::make_unique<Tracked>(&gone));
    ASSERT_NE(device, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x7A01);
    ASSERT_NE(h, nullptr);
    bus.remove(device);
    ASSERT_NE(bus.addHid(0x0547, 0x7A02), nullptr);
    EXPECT_FALSE(gone) << "destroyed while a file of its node was open";
    libusb_close(h);
    // The close reaches the device on the testbed's thread: each add looks again.
    bool added = true;
    testsupport::WaitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        added = added && bus.addHid(0x0547, 0x7A02) != nullptr;
        return gone || !added;
    });
    ASSERT_TRUE(added);
    EXPECT_TRUE(gone) << "a removed device with no open file is kept";
    bus.remove(device); // a removal of a destroyed device is harmless
    libusb_exit(ctx);
}

// Two open files of one camera, as two handles of the same process: an interface claimed through one is
// busy for the other until released or closed, and each file's transfers complete on that file only.
TEST_F(SimBusTest, OpenFilesKeepTheirClaimsAndTheirTransfers) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera(CameraConfig{});
    ASSERT_NE(cam, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* first = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    libusb_device_handle* second = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    ASSERT_EQ(libusb_claim_interface(first, 0), 0);
    EXPECT_EQ(libusb_claim_interface(second, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_release_interface(first, 0), 0);
    EXPECT_EQ(libusb_claim_interface(second, 0), 0);
    EXPECT_EQ(libusb_claim_interface(first, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_release_interface(second, 0), 0);
    ASSERT_EQ(libusb_claim_interface(first, 0), 0);

    // The second file asks for descriptors while the first reads frames: neither gets the other's URBs.
    cam->startStream();
    const uint32_t frameBytes = cam->frameBytes();
    std::atomic<int> badFrames{0};
    std::thread reader([&] {
        std::vector<uint8_t> frame(frameBytes + 512);
        for (int i = 0; i < 200; ++i) {
            int got = 0;
            const int r = libusb_bulk_transfer(first, 0x81, frame.data(), static_cast<int>(frame.size()),
                                               &got, ScaledMs(2000));
            uint32_t counter = 0;
            std::memcpy(&counter, frame.data(), sizeof counter);
            if (r != 0 || got != static_cast<int>(frameBytes) || counter != static_cast<uint32_t>(i))
                ++badFrames;
        }
    });
    int badAnswers = 0;
    for (int i = 0; i < 200; ++i) badAnswers += Text(second, 2) != "Simulated camera";
    reader.join();
    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_EQ(badAnswers, 0);

    // Closing a file ends its claim, as the kernel does; the simulator learns of the close on its own
    // thread, so the claim is free once it has.
    libusb_close(first);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(5000));
    int claim;
    while ((claim = libusb_claim_interface(second, 0)) == LIBUSB_ERROR_BUSY &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(claim, 0);
    libusb_close(second);
    libusb_exit(ctx);
}

// The handles of two cameras of one context, in the order of the cameras given.
std::vector<libusb_device_handle*> OpenCameras(libusb_context* ctx,
                                               const std::vector<CameraFirmware*>& cams) {
    std::vector<libusb_device_handle*> handles(cams.size(), nullptr);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n; ++i)
        for (size_t c = 0; c < cams.size(); ++c)
            if (libusb_get_device_address(list[i]) == cams[c]->address() &&
                libusb_open(list[i], &handles[c]) != 0)
                handles[c] = nullptr;
    libusb_free_device_list(list, 1);
    return handles;
}

// libusb reaps after every poll until EAGAIN, and it polls every open node of its context (umockdev's
// nodes always poll ready): while transfers complete, no reap is held back, neither the one that ends a
// reap loop nor that of an idle camera whose node the same poll woke.
TEST_F(SimBusTest, ReapsWhileDataFlowsAreAnsweredAtOnce) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera(CameraConfig{});
    CameraFirmware* idle = bus.addCamera(CameraConfig{});
    ASSERT_NE(cam, nullptr);
    ASSERT_NE(idle, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    const std::vector<libusb_device_handle*> h = OpenCameras(ctx, {cam, idle});
    ASSERT_NE(h[0], nullptr);
    ASSERT_NE(h[1], nullptr);
    ASSERT_EQ(libusb_claim_interface(h[0], 0), 0);
    const uint64_t held = cam->heldReaps(), idleHeld = idle->heldReaps();

    for (int i = 0; i < 20; ++i) EXPECT_EQ(Text(h[0], 2), "Simulated camera");
    cam->startStream();
    std::vector<uint8_t> frame(cam->frameBytes() + 512);
    for (int i = 0; i < 10; ++i) {
        int got = 0;
        ASSERT_EQ(libusb_bulk_transfer(h[0], 0x81, frame.data(), static_cast<int>(frame.size()), &got,
                                       ScaledMs(2000)),
                  0);
        EXPECT_EQ(got, static_cast<int>(cam->frameBytes()));
    }
    EXPECT_EQ(cam->heldReaps(), held);
    EXPECT_EQ(idle->heldReaps(), idleHeld);
    libusb_close(h[0]);
    libusb_close(h[1]);
    libusb_exit(ctx);
}

// A host polling for frames that are not due yet has its reap held, and the frame's coming due answers
// that reap with the frame (not the hold's end with EAGAIN, to be polled again).
TEST_F(SimBusTest, AHeldReapIsAnsweredByTheFrameComingDue) {
    SimBus bus;
    CameraConfig config;
    config.fps = 20; // 50 ms between frames: the host polls many times for each
    CameraFirmware* cam = bus.addCamera(config);
    ASSERT_NE(cam, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = OpenCameras(ctx, {cam})[0];
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);
    cam->startStream();
    std::vector<uint8_t> frame(cam->frameBytes() + 512);
    const uint64_t answered = cam->heldReapsAnswered();
    uint32_t counter = 0;
    for (int i = 0; i < 8; ++i) {
        int got = 0;
        ASSERT_EQ(
            libusb_bulk_transfer(h, 0x81, frame.data(), static_cast<int>(frame.size()), &got, ScaledMs(5000)),
            0);
        EXPECT_EQ(got, static_cast<int>(cam->frameBytes()));
        std::memcpy(&counter, frame.data(), sizeof counter);
    }
    EXPECT_GE(counter, 7u);
    EXPECT_GT(cam->heldReaps(), 0u);
    // A frame can come due while the host is between two polls; it cannot for every one of eight.
    EXPECT_GT(cam->heldReapsAnswered(), answered);
    libusb_close(h);
    libusb_exit(ctx);
}

// The answers libusb gets to the requests the device node handles besides transfers: a stalled
// endpoint streams again once its halt is cleared; a transfer the camera holds ends cancelled and lets
// the stream go on; an interface is released and claimed again; once the device is unplugged, a pending
// transfer ends as the device left and the requests after it fail with no device.
TEST_F(SimBusTest, RequestsAnsweredBeforeAndAfterUnplug) {
    SimBus bus;
    CameraFirmware* cam = bus.addCamera(CameraConfig{});
    ASSERT_NE(cam, nullptr);
    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device_handle* h = libusb_open_device_with_vid_pid(ctx, 0x0547, 0x11C0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);
    EXPECT_EQ(libusb_set_interface_alt_setting(h, 0, 0), 0);
    cam->startStream();
    std::vector<uint8_t> buffer(cam->frameBytes() + 512);
    auto read = [&] {
        int got = 0;
        return libusb_bulk_transfer(h, 0x81, buffer.data(), static_cast<int>(buffer.size()), &got,
                                    ScaledMs(20000));
    };

    cam->injectStreamFault({StreamFaultKind::Stall, 0, 0, 0, 0});
    EXPECT_EQ(read(), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(read(), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_clear_halt(h, 0x81), 0);
    EXPECT_EQ(read(), 0);

    // A transfer ended as the test says, then waited for.
    struct Done {
        bool done = false;
        libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    };
    auto transfer = [&](const std::function<void(libusb_transfer*)>& end) {
        Done done;
        libusb_transfer* t = libusb_alloc_transfer(0);
        libusb_fill_bulk_transfer(
            t, h, 0x81, buffer.data(), static_cast<int>(buffer.size()),
            [](libusb_transfer* x) {
                auto* d = static_cast<Done*>(x->user_data);
                d->status = x->status;
                d->done = true;
            },
            &done, 0);
        EXPECT_EQ(libusb_submit_transfer(t), 0);
        end(t);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(20000));
        while (!done.done && std::chrono::steady_clock::now() < deadline) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
        }
        EXPECT_TRUE(done.done) << "the transfer never ended";
        libusb_free_transfer(t);
        return done.status;
    };
    cam->injectStreamFault({StreamFaultKind::Hold, 0, 0, 0, 0});
    EXPECT_EQ(transfer([](libusb_transfer* t) { EXPECT_EQ(libusb_cancel_transfer(t), 0); }),
              LIBUSB_TRANSFER_CANCELLED);
    EXPECT_EQ(read(), 0) << "the held transfer was not let go by the cancel";
    EXPECT_EQ(libusb_release_interface(h, 0), 0);
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);

    // libusb takes the device for gone when it has handled the "remove" event, which comes after the
    // pending transfer ended: the requests after it are made once its own hot-plug callback has run.
    std::atomic<int> left{0};
    libusb_hotplug_callback_handle leftCallback;
    ASSERT_EQ(libusb_hotplug_register_callback(
                  ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS, 0x0547, 0x11C0,
                  LIBUSB_HOTPLUG_MATCH_ANY,
                  [](libusb_context*, libusb_device*, libusb_hotplug_event, void* count) {
                      ++*static_cast<std::atomic<int>*>(count);
                      return 0;
                  },
                  &left, &leftCallback),
              0);
    cam->injectStreamFault({StreamFaultKind::Hold, 0, 0, 0, 0});
    EXPECT_EQ(transfer([&](libusb_transfer*) { bus.unplug(cam); }), LIBUSB_TRANSFER_NO_DEVICE);
    EXPECT_TRUE(HandleEventsUntil(ctx, [&] { return left > 0; })) << "libusb was not told of the removal";
    libusb_hotplug_deregister_callback(ctx, leftCallback);
    EXPECT_EQ(libusb_clear_halt(h, 0x81), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_release_interface(h, 0), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_claim_interface(h, 0), LIBUSB_ERROR_NO_DEVICE);
    libusb_close(h);
    libusb_exit(ctx);
}

TEST_F(SimBusTest, HidAccessoryReports) {
    SimBus bus;
    HidAccessory* acc = bus.addHid("QWF2", "FOCUS1");
    ASSERT_NE(acc, nullptr);
    ASSERT_EQ(hid_init(), 0);
    hid_device_info* info = hid_enumerate(0x0547, 0x16C4);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::wstring(info->serial_number), L"FOCUS1");
    hid_device* dev = hid_open_path(info->path);
    hid_free_enumeration(info);
    ASSERT_NE(dev, nullptr);

    // Output report: a field write.
    unsigned char report[64] = {1, 0x0D, 0x12, 0x34, 0xAA};
    EXPECT_EQ(hid_write(dev, report, sizeof report), 64);
    EXPECT_EQ(acc->field(0x1234).at(0), 0xAA);
    ASSERT_EQ(acc->outputs().size(), 1u);

    // Input reports: queued by the device, and the answer to a field read.
    acc->queueInput({1, 0x55});
    unsigned char in[64] = {};
    EXPECT_EQ(hid_read_timeout(dev, in, sizeof in, ScaledMs(1000)), 2);
    EXPECT_EQ(in[1], 0x55);
    unsigned char read[64] = {1, 0x0C, 0x12, 0x34};
    EXPECT_EQ(hid_write(dev, read, sizeof read), 64);
    EXPECT_EQ(hid_read_timeout(dev, in, sizeof in, ScaledMs(1000)), 64);
    EXPECT_EQ(in[4], 0xAA);
    EXPECT_EQ(hid_read_timeout(dev, in, sizeof in, 50), 0); // nothing more

    // Feature reports.
    acc->setFeature(1, {0x42, 0x43});
    unsigned char feature[64] = {1};
    EXPECT_EQ(hid_get_feature_report(dev, feature, sizeof feature), 64);
    EXPECT_EQ(feature[0], 1);
    EXPECT_EQ(feature[1], 0x42);
    unsigned char set[8] = {1, 7, 8, 9};
    EXPECT_EQ(hid_send_feature_report(dev, set, sizeof set), 8);
    EXPECT_EQ(acc->feature(1).at(0), 7);
    EXPECT_EQ(acc->feature(1).size(), 7u);
    hid_close(dev);
    hid_exit();
}

} // namespace
} // namespace zecam::sim
