// The bulk frame engine against the simulated camera's frame stream: layouts, faults and endings.
#include "simfixture.h"

#include "models/r2630.h"
#include "tests/sdk/support/waitfor.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;
using sim::SimFrameFormat;
using sim::StreamFault;
using sim::StreamFaultKind;
using sim::StreamLayout;

constexpr uint32_t kTimeoutMs = 3000;

uint32_t Counter(const std::vector<uint8_t>& frame) {
    uint32_t c = 0;
    std::memcpy(&c, frame.data(), sizeof c);
    return c;
}

class GrabTest : public SimTest {
protected:
    // A streaming camera of frame format and layout, and its opened transport (R2630 family for the
    // bridge layout) with a model of block size and field count.
    void Stream(const SimFrameFormat& format, StreamLayout layout, uint32_t blockSize, uint8_t field = 0) {
        CameraConfig config;
        config.frame = format;
        config.layout = layout;
        cam = bus->addCamera(config);
        ASSERT_TRUE(cam);
        model = CameraModel(0x81041449, blockSize);
        model.field = field;
        const std::string id = UsbId(*cam);
        if (layout == StreamLayout::R2630)
            usb = std::make_unique<R2630>(&resIndex, 1, &model, nullptr, id.c_str());
        else
            usb = std::make_unique<CUsb>(&resIndex, 1, &model, nullptr, id.c_str(), 4, 0);
        ASSERT_EQ(usb->bOpenUSB(1), ZECAM_S_OK);
        usb->m_openResult = 0;
        cam->startStream();
        frame.assign(cam->frameBytes(), 0xEE);
    }

    void TearDown() override {
        usb.reset(); // before the bus goes
        SimTest::TearDown();
    }

    // A new bus for the next case of a table (one testbed at a time).
    void Fresh() {
        usb.reset();
        bus.reset();
        bus = std::make_unique<sim::SimBus>();
    }

    int Grab(uint32_t timeoutMs = kTimeoutMs) {
        std::fill(frame.begin(), frame.end(), 0xEE);
        return usb->UsbGrabFrame(frame.data(), &run, static_cast<uint32_t>(frame.size()), timeoutMs);
    }

    // Grabs until a frame comes (at most tries reads); every delivered frame must be the camera's own.
    int GrabGood(int tries = 6) {
        for (int i = 0; i < tries; ++i) {
            const int r = Grab();
            if (r == 1) {
                EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
                return 1;
            }
            if (r < 0) return r;
        }
        return 0;
    }

    CameraFirmware* cam = nullptr;
    Model model;
    std::unique_ptr<CUsb> usb;
    std::vector<uint8_t> frame;
    RunFlag run{1};
};

TEST(GrabLayout, BridgeLayoutKinds) {
    struct Case {
        uint32_t size, block, kind, count, last;
    };
    const Case cases[] = {
        {3 * 16384 + 100, 16384, kLayoutTailZlp, 5, 100}, // three full, one of 100, one empty
        {4 * 16384, 16384, kLayoutZlp, 5, 0},
        {0x10000 + 0x4000, 0x10000, kLayoutUnit, 2, 0x4000},
        {0x40000, 0x10000, kLayoutZlp, 5, 0},
    };
    for (const Case& c : cases) {
        FrameContext f;
        f.size = c.size;
        f.blockSize = c.block;
        f.copied = 7;
        CUsb::Calc2630(f);
        EXPECT_EQ(f.kind, c.kind) << c.size;
        EXPECT_EQ(f.count, c.count) << c.size;
        EXPECT_EQ(f.lastBytes, c.last) << c.size;
        EXPECT_EQ(f.copied, 0u);
    }
}

// Every layout, two frames in a row, bit-exact with the counter of each.
TEST_F(GrabTest, EachLayoutReassembledBitExact) {
    struct Case {
        const char* name;
        StreamLayout layout;
        uint32_t block;
        SimFrameFormat format;
        uint32_t packets; // non-empty transfers per frame
    };
    const Case cases[] = {
        {"exact multiple, zero-length end", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 4},
        {"short end", StreamLayout::Plain, 0x10000, {1000, 300, 2, 12}, 10},
        {"one block", StreamLayout::Plain, 0x20000, {64, 48, 1, 8}, 1},
        {"bridge, zero-length end", StreamLayout::R2630, 16384, {256, 256, 1, 8}, 4},
        {"bridge, unit end", StreamLayout::R2630, 0x10000, {0x14000, 1, 1, 8}, 2},
        {"bridge, tail and zero-length end", StreamLayout::R2630, 16384, {3 * 16384 + 100, 1, 1, 8}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Stream(c.format, c.layout, c.block);
        for (uint32_t counter = 0; counter < 2; ++counter) {
            ASSERT_EQ(Grab(), 1);
            EXPECT_EQ(Counter(frame), counter);
            EXPECT_EQ(frame, cam->expectedFrame(counter));
        }
        EXPECT_EQ(usb->m_packetCount, 2 * c.packets);
        EXPECT_EQ(usb->m_badPacketCount, 0u);
        usb.reset();
    }
}

// The bridge may deliver its last data block up to 32 bytes short, the rest following in one more block.
TEST_F(GrabTest, BridgeShortBlock) {
    struct Case {
        SimFrameFormat format;
        uint32_t block; // index of the last data block
        uint32_t shortBy;
        bool accepted;
    };
    const Case cases[] = {
        {{4 * 16384, 1, 1, 8}, 3, 20, true},        // zero-length end
        {{3 * 16384 + 100, 1, 1, 8}, 3, 20, true},  // tail end
        {{0x10000 + 0x4000, 1, 1, 8}, 1, 32, true}, // unit end (block size 0x10000 below)
        {{4 * 16384, 1, 1, 8}, 3, 40, false},
        {{4 * 16384, 1, 1, 8}, 1, 20, false}, // not the last data block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format.width << " short by " << c.shortBy);
        Fresh();
        Stream(c.format, StreamLayout::R2630, c.format.width == 0x14000 ? 0x10000 : 16384, 1);
        cam->injectStreamFault({StreamFaultKind::ShortBlock, 0, c.block, c.shortBy});
        const int r = Grab();
        if (c.accepted) {
            ASSERT_EQ(r, 1);
            EXPECT_EQ(frame, cam->expectedFrame(0));
        } else {
            // Rejected: the read restarts on the next frame and delivers that one.
            ASSERT_EQ(r, 1);
            EXPECT_NE(Counter(frame), 0u);
            EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
            EXPECT_GE(usb->m_retryCount, 1u);
        }
        usb.reset();
    }
}

// A dropped block, a truncated or an overlong frame is rejected; with field 1 the first rejection
// restarts the frame on the next one, and a second drops it. A faulty frame is never delivered.
TEST_F(GrabTest, FaultyFramesAreNeverDelivered) {
    struct Case {
        const char* name;
        StreamFault fault;
        int result; // 1: restarted on the next frame, which is delivered; 0: given up
    };
    const Case cases[] = {
        {"dropped block", {StreamFaultKind::DropBlock, 0, 1, 0}, 1},
        {"truncated", {StreamFaultKind::Truncate, 0, 0, 0x10000 + 10}, 1},
        {"overlong", {StreamFaultKind::Extend, 0, 0, 100}, 1},
        // The restart lands inside the same frame and is rejected again.
        {"short in the middle", {StreamFaultKind::ShortBlock, 0, 1, 8}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000, 1);
        cam->injectStreamFault(c.fault);
        ASSERT_EQ(Grab(), c.result);
        EXPECT_EQ(usb->m_retryCount, 1u);
        EXPECT_GE(usb->m_badPacketCount, 1u);
        if (c.result == 0) {
            ASSERT_EQ(GrabGood(), 1);
        }
        EXPECT_NE(Counter(frame), 0u); // frame 0 is never delivered
        EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
    }
}

// A camera frame longer than the read's by whole blocks (one of the previous mode still in flight when
// the read for a new size starts), and a read that starts where the previous one left a camera frame
// unfinished: the read never delivers part of a camera frame, however the frame's tail lines up with the
// read's size, at the retry limits of real models and in the bridge's layouts. A restart right after the
// block where the end was due would take the long frame's middle as a start: with a frame of one block,
// the third block of a frame three times as long and its zero-length end pass for a whole frame.
TEST_F(GrabTest, PartOfALongerFrameIsNeverDelivered) {
    struct Case {
        const char* name;
        StreamLayout layout;
        uint32_t block;
        SimFrameFormat format;
        uint8_t field;
        uint32_t times;  // the camera's first frame is this many times the read's
        uint32_t holdAt; // the first read ends (timed out) before this block of the camera's first frame
    };
    const Case cases[] = {
        {"twice as long", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 1, 2, 0},
        {"three times, one block", StreamLayout::Plain, 0x10000, {256, 256, 1, 8}, 1, 3, 0},
        {"four times", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 1, 4, 0},
        {"four times, field 5", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 5, 4, 0},
        {"six times, four blocks", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 5, 6, 0},
        {"read begins inside", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 1, 2, 4},
        {"read begins inside, four times", StreamLayout::Plain, 0x10000, {512, 512, 1, 8}, 3, 4, 7},
        {"bridge, zero-length end", StreamLayout::R2630, 16384, {256, 256, 1, 8}, 2, 6, 0},
        {"bridge, read begins inside", StreamLayout::R2630, 16384, {256, 256, 1, 8}, 1, 2, 4},
        {"bridge, tail end", StreamLayout::R2630, 16384, {3 * 16384 + 100, 1, 1, 8}, 1, 2, 0},
        {"bridge, tail end, begins inside", StreamLayout::R2630, 16384, {3 * 16384 + 100, 1, 1, 8}, 1, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Stream(c.format, c.layout, c.block, c.field);
        cam->injectStreamFault({StreamFaultKind::Extend, 0, 0, (c.times - 1) * cam->frameBytes()});
        if (c.holdAt) cam->injectStreamFault({StreamFaultKind::Hold, 0, c.holdAt, 0});
        if (c.holdAt) {
            EXPECT_EQ(Grab(500), 0);
        }
        int delivered = 0;
        for (int i = 0; i < 6 && !delivered; ++i) {
            const int r = Grab();
            ASSERT_GE(r, 0);
            if (r != 1) continue;
            ++delivered;
            EXPECT_NE(Counter(frame), 0u) << "a part of the long frame was delivered";
            EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
        }
        EXPECT_EQ(delivered, 1) << "the stream recovers";
        EXPECT_GE(usb->m_badPacketCount + (c.holdAt ? 1u : 0u), 1u);
    }
}

// A read cut inside a frame, then the stream stopped and started again (as a stop and start of the
// device do): the new stream's first frame is delivered, not passed over as the rest of the old one.
TEST_F(GrabTest, ANewStreamsFirstFrameIsDelivered) {
    Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000, 1);
    cam->injectStreamFault({StreamFaultKind::Hold, 0, 2, 0});
    EXPECT_EQ(Grab(500), 0);
    cam->stopStream();
    usb->StreamStarts();
    const uint32_t first = cam->framesStarted();
    cam->startStream();
    ASSERT_EQ(Grab(), 1);
    EXPECT_EQ(Counter(frame), first) << "the new stream's first frame was passed over";
    EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
    EXPECT_EQ(usb->m_badPacketCount, 0u);
}

TEST_F(GrabTest, SecondBadBlockDropsTheFrame) {
    Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000, 1);
    cam->injectStreamFault({StreamFaultKind::DropBlock, 0, 1, 0});
    cam->injectStreamFault({StreamFaultKind::DropBlock, 1, 2, 0});
    EXPECT_EQ(Grab(), 0);
    EXPECT_EQ(usb->m_retryCount, 1u);
    EXPECT_EQ(usb->m_badPacketCount, 2u);
    EXPECT_EQ(GrabGood(), 1);
    EXPECT_GE(Counter(frame), 2u);
}

TEST_F(GrabTest, StallClearsTheHalt) {
    Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000);
    cam->injectStreamFault({StreamFaultKind::Stall, 0, 2, 0});
    EXPECT_EQ(Grab(), 0);
    const auto sleeps = Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 10u), 2); // around the clear halt
    EXPECT_EQ(GrabGood(), 1);                                    // the halt is gone: the stream flows again
}

// Whether a device of these ids is listed on the bus, as a fresh enumeration sees it.
bool Listed(uint16_t vid, uint16_t pid) {
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return true;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    bool found = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == vid && d.idProduct == pid)
            found = true;
    }
    if (list) libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return found;
}

// The camera unplugged mid-frame by its fault switch ends the read with device gone, and leaves the bus
// as an unplugged camera does: no ghost stays listed.
TEST_F(GrabTest, UnplugMidFrameEndsWithDeviceGone) {
    Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000);
    ASSERT_TRUE(Listed(cam->vendorId(), cam->productId()));
    cam->injectStreamFault({StreamFaultKind::Unplug, 0, 2, 0});
    EXPECT_EQ(Grab(), -2); // device gone, not the time-out's 0
    EXPECT_EQ(Grab(), -2); // the next read fails the same way
    EXPECT_TRUE(testsupport::WaitFor([&] { return !Listed(cam->vendorId(), cam->productId()); }))
        << "the unplugged camera is still listed";
    EXPECT_FALSE(bus->present(cam));
    EXPECT_EQ(bus->cameraCount(), 0u) << "the bus still counts the unplugged camera";
    bus->remove(cam); // a second removal is harmless
}

TEST_F(GrabTest, Endings) {
    Stream({64, 48, 1, 8}, StreamLayout::Plain, 0x10000);
    cam->stopStream(); // a silent camera

    // The run flag cleared mid-read: 0 once every transfer is cancelled and drained.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        run = 0;
    });
    EXPECT_EQ(Grab(), 0);
    stopper.join();
    run = 1;

    // Cleared from the start: nothing is read.
    run = 0;
    EXPECT_EQ(Grab(), 0);
    run = 1;

    // The no-packet time-out ends the read with its own result; the plain time-out with 0.
    usb->m_noPacketTimeout = 100;
    EXPECT_EQ(Grab(kTimeoutMs), -3);
    usb->m_noPacketTimeout = 0;
    EXPECT_EQ(Grab(100), 0);

    // Trigger mode: no limit; only the run flag ends the wait.
    usb->m_noPacketTimeout = 100;
    usb->m_triggerMode = 1;
    const auto start = std::chrono::steady_clock::now();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        run = 0;
    });
    EXPECT_EQ(Grab(0xFFFFFFFF), 0);
    later.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    run = 1;
    usb->m_triggerMode = 0;
    usb->m_noPacketTimeout = 0;

    // And the stream still delivers afterwards.
    cam->startStream();
    EXPECT_EQ(GrabGood(), 1);
}

// A transfer that ends with any status but complete is never copied, whatever it carries: the frame it
// belongs to is restarted or given up like one with a block of the wrong length, never delivered. The
// URB statuses are those the kernel reports; libusb turns them into its transfer statuses.
TEST_F(GrabTest, TransferStatusesOtherThanComplete) {
    struct Case {
        const char* name;
        StreamFault fault;
        int result;       // of the read that meets the fault
        uint32_t retries; // restarts of that read (field 1 allows one; the restart lands in the same frame)
        bool halt;        // the endpoint's halt is cleared after the read
    };
    const Case cases[] = {
        {"error (bus error)", {StreamFaultKind::Status, 0, 1, 0, -EPROTO}, 0, 1, false},
        {"overflow (babble)", {StreamFaultKind::Status, 0, 1, 0, -EOVERFLOW}, 0, 1, false},
        {"stall", {StreamFaultKind::Status, 0, 1, 0, -EPIPE}, 0, 1, true},
        {"no device", {StreamFaultKind::Status, 0, 1, 0, -ESHUTDOWN}, -2, 0, false},
        {"timed out", {StreamFaultKind::Hold, 0, 1, 0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000, 1);
        cam->injectStreamFault(c.fault);
        {
            std::lock_guard<std::mutex> guard(g_sleepLock);
            g_sleeps.clear();
        }
        const int r = Grab(500);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(usb->m_retryCount, c.retries);
        if (r == 1) {
            EXPECT_NE(Counter(frame), 0u) << "the faulty frame was delivered";
            EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
        }
        const auto sleeps = Sleeps();
        EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 10u), c.halt ? 2 : 0) << "clear halt";
        ASSERT_EQ(GrabGood(), 1) << "the stream recovers";
        EXPECT_NE(Counter(frame), 0u);
    }
}

// A block that completes out of order is rejected even when its length is right: copied in place of the
// block that was due, it would swap two blocks of the frame.
TEST_F(GrabTest, OutOfOrderBlockIsRejected) {
    Stream({512, 512, 1, 8}, StreamLayout::Plain, 0x10000, 1);
    cam->injectStreamFault({StreamFaultKind::Late, 0, 1, 0});
    // Rejected, the frame restarts inside the same frame and is given up (field 1: one retry).
    const int r = Grab();
    EXPECT_EQ(r, 0);
    if (r == 1) {
        EXPECT_NE(Counter(frame), 0u) << "the frame with the swapped blocks was delivered";
        EXPECT_EQ(frame, cam->expectedFrame(Counter(frame)));
    }
    EXPECT_GE(usb->m_badPacketCount, 1u);
    EXPECT_EQ(usb->m_retryCount, 1u);
    ASSERT_EQ(GrabGood(), 1);
    EXPECT_NE(Counter(frame), 0u);
}

TEST_F(GrabTest, BulkStopQuery) {
    Stream({64, 48, 1, 8}, StreamLayout::R2630, 16384);
    EXPECT_EQ(usb->bIsBulkStop(), 0);
    cam->stopStream();
    EXPECT_EQ(usb->bIsBulkStop(), 1);
}

} // namespace
} // namespace zecam::test
