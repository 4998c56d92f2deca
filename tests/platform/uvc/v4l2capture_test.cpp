// V4L2 streaming capture against the in-memory camera: formats and rates listed, YUYV and Motion JPEG
// frames converted to padded RGB with the pattern's colours, stop while frames are in flight, unplug;
// the USB device list of a sysfs tree.
#include "platform/usbdevicesource.h"
#include "platform/uvcframeconvert.h"
#include "platform/v4l2capture.h"
#include "sim/uvc/uvcsimcamera.h"
#include "tests/sdk/support/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Frames the callback copied, with a wait for a count of them.
struct FrameSink {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> frames;
    int width = 0, height = 0;

    V4l2Capture::FrameCallback callback() {
        return [this](uint8_t* data, int w, int h) {
            std::lock_guard<std::mutex> lock(m);
            width = w;
            height = h;
            frames.emplace_back(data, data + rgbRowBytes(w) * size_t(h));
            cv.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 5s * testsupport::WaitScale(), [&] { return frames.size() >= count; });
    }
};

struct FormatCase {
    uint32_t fourcc;
    int width, height;
    int tolerance; // per channel, at the bars' centres
};

class CaptureFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CaptureFormat, FramesArriveAsPaddedRgbOfThePattern) {
    const FormatCase c = GetParam();
    UvcSimCamera cam;
    cam.addFormat(V4L2_PIX_FMT_YUYV, 32, 8); // first, so active until the format is chosen
    cam.addFormat(c.fourcc, c.width, c.height);
    V4l2Capture capture(cam, "/dev/video0");
    ASSERT_EQ(capture.open(), 0);
    ASSERT_EQ(capture.setFormat({c.fourcc, c.width, c.height, 0}), 0);
    FrameSink sink;
    capture.setFrameCallback(sink.callback());
    ASSERT_EQ(capture.start(), 0);
    ASSERT_TRUE(sink.waitFor(3)) << "the camera streamed no frames";
    capture.stop();
    EXPECT_EQ(capture.droppedFrames(), 0u);

    ASSERT_EQ(sink.width, c.width);
    ASSERT_EQ(sink.height, c.height);
    const std::vector<uint8_t>& f = sink.frames.back();
    const size_t row = rgbRowBytes(c.width);
    for (int y = 0; y < c.height; y += std::max(1, c.height / 4)) {
        for (int bar = 0; bar < 8; ++bar) {
            const int x = (2 * bar + 1) * c.width / 16;
            uint8_t want[3];
            UvcSimCamera::patternAt(x, y, c.width, c.height, want);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(f[row * y + size_t(x) * 3 + ch], want[ch], c.tolerance)
                    << "bar " << bar << " row " << y << " channel " << ch;
        }
        for (size_t pad = size_t(c.width) * 3; pad < row; ++pad) EXPECT_EQ(f[row * y + pad], 0) << "padding";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureFormat,
                         ::testing::Values(FormatCase{V4L2_PIX_FMT_YUYV, 64, 48, 2},
                                           // 3 x 1278 = 3834: two padding bytes per row
                                           FormatCase{V4L2_PIX_FMT_YUYV, 1278, 4, 2},
                                           FormatCase{V4L2_PIX_FMT_MJPEG, 128, 64, 12},
                                           FormatCase{V4L2_PIX_FMT_MJPEG, 1278, 16, 12}));

TEST(V4l2Capture, ListsConvertibleFormatsWithTheirFastestRate) {
    UvcSimCamera cam;
    cam.addFormat(V4L2_PIX_FMT_MJPEG, 1920, 1080, 30);
    cam.addFormat(V4L2_PIX_FMT_GREY, 640, 480, 60); // not convertible: left out
    cam.addFormat(V4L2_PIX_FMT_YUYV, 640, 480);
    V4l2Capture capture(cam, "/dev/video0");
    ASSERT_EQ(capture.open(), 0);
    ASSERT_EQ(capture.formats().size(), 2u);
    EXPECT_EQ(capture.formats()[0].pixelFormat, uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(capture.formats()[0].width, 1920);
    EXPECT_DOUBLE_EQ(capture.formats()[0].maxFrameRate, 30.0);
    EXPECT_EQ(capture.formats()[1].pixelFormat, uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_DOUBLE_EQ(capture.formats()[1].maxFrameRate, 0.0);
    EXPECT_EQ(capture.activeFormat().width, 1920);
}

TEST(V4l2Capture, RefusesANodeThatDoesNotCapture) {
    UvcSimCamera metadataNode; // no formats: a metadata node
    V4l2Capture capture(metadataNode, "/dev/video0");
    EXPECT_EQ(capture.open(), -ENOTTY);
    EXPECT_EQ(metadataNode.openDescriptors(), 0u);
}

// stop() returns only after the frame in the callback is done, and no frame comes after it: the
// buffers it releases are not in use.
TEST(V4l2Capture, StopWaitsForTheFrameInFlight) {
    UvcSimCamera cam;
    cam.addFormat(V4L2_PIX_FMT_MJPEG, 320, 240);
    V4l2Capture capture(cam, "/dev/video0");
    ASSERT_EQ(capture.open(), 0);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    std::atomic<int> active{0};
    std::atomic<int> calls{0};
    std::atomic<bool> stopCalled{false};
    capture.setFrameCallback([&](uint8_t* data, int w, int h) {
        ++active;
        ++calls;
        {
            std::lock_guard<std::mutex> lock(m);
            entered = true;
        }
        cv.notify_all();
        // Work on the frame until stop has been asked for, touching every byte.
        const auto until = std::chrono::steady_clock::now() + 2s;
        unsigned sum = 0;
        while (!stopCalled && std::chrono::steady_clock::now() < until)
            for (size_t i = 0; i < rgbRowBytes(w) * size_t(h); i += 64) sum += data[i];
        for (size_t i = 0; i < rgbRowBytes(w) * size_t(h); ++i) sum += data[i];
        EXPECT_GT(sum, 0u);
        --active;
    });
    ASSERT_EQ(capture.start(), 0);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 5s * testsupport::WaitScale(), [&] { return entered; }));
    }
    stopCalled = true;
    capture.stop();
    EXPECT_EQ(active.load(), 0) << "stop returned while a frame was in the callback";
    const int after = calls;
    EXPECT_FALSE(capture.isRunning());
    EXPECT_FALSE(cam.isStreaming());
    capture.close();
    EXPECT_EQ(calls.load(), after);
    EXPECT_EQ(cam.openDescriptors(), 0u);
}

TEST(V4l2Capture, UnplugEndsStreaming) {
    UvcSimCamera cam;
    cam.addFormat(V4L2_PIX_FMT_YUYV, 64, 48, 100);
    V4l2Capture capture(cam, "/dev/video0");
    ASSERT_EQ(capture.open(), 0);
    FrameSink sink;
    capture.setFrameCallback(sink.callback());
    ASSERT_EQ(capture.start(), 0);
    ASSERT_TRUE(sink.waitFor(1));
    cam.unplug();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (capture.isRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(capture.isRunning());
    capture.close();
}

TEST(UvcFrameConverter, RefusesShortOrBrokenFrames) {
    UvcFrameConverter conv;
    std::vector<uint8_t> yuyv = UvcSimCamera::encodeFrame(V4L2_PIX_FMT_YUYV, 16, 4);
    EXPECT_NE(conv.convert(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size(), 16, 4, 32), nullptr);
    EXPECT_EQ(conv.convert(V4L2_PIX_FMT_YUYV, yuyv.data(), yuyv.size() - 1, 16, 4, 32), nullptr);
    std::vector<uint8_t> jpeg = UvcSimCamera::encodeFrame(V4L2_PIX_FMT_MJPEG, 16, 4);
    EXPECT_EQ(conv.convert(V4L2_PIX_FMT_MJPEG, jpeg.data(), jpeg.size(), 32, 4, 0), nullptr) << "wrong size";
    std::vector<uint8_t> junk(100, 0x55);
    EXPECT_EQ(conv.convert(V4L2_PIX_FMT_MJPEG, junk.data(), junk.size(), 16, 4, 0), nullptr);
}

// The converter reuses its buffer: a frame of another geometry with the same byte count (5 x 6 and 8 x 4
// both take 96) still has zero row padding.
TEST(UvcFrameConverter, RowPaddingStaysZeroAcrossGeometries) {
    UvcFrameConverter conv;
    std::vector<uint8_t> wide(size_t(8) * 2 * 4, 0xEB); // white: every sample 255
    for (size_t i = 1; i < wide.size(); i += 2) wide[i] = 0x80;
    ASSERT_NE(conv.convert(V4L2_PIX_FMT_YUYV, wide.data(), wide.size(), 8, 4, 16), nullptr);
    std::vector<uint8_t> narrow(size_t(6) * 2 * 6, 0x10); // black
    for (size_t i = 1; i < narrow.size(); i += 2) narrow[i] = 0x80;
    const uint8_t* rgb = conv.convert(V4L2_PIX_FMT_YUYV, narrow.data(), narrow.size(), 5, 6, 12);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(rgbRowBytes(5), 16u);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(rgb[16 * y + 15], 0) << "row " << y;
}

// The hot-plug source's reading of a kernel event: the USB device's own text, wherever it stands, and
// nothing read past the event when its last text has no terminator.
TEST(UsbDeviceEvents, OnlyTheDeviceTypeTextCounts) {
    // A literal's bytes, its NULs included, without the final terminator.
    auto Bytes = [](const auto& literal) { return std::string(literal, sizeof literal - 1); };
    struct Case {
        std::string event;
        bool usb;
    } cases[] = {
        {Bytes("add@/devices/usb1/1-1\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0SEQNUM=7\0"), true},
        {Bytes("remove@/devices/usb1/1-1\0DEVTYPE=usb_device"), true},
        {Bytes("add@/devices/usb1/1-1:1.0\0DEVTYPE=usb_interface\0"), false},
        {Bytes("add@/x\0DEVTYPE=usb_device_x\0"), false},
        {Bytes("add@/x\0DEVTYPE=usb_devic"), false},
        {std::string(), false},
    };
    for (const Case& c : cases) {
        // An exact heap copy: a read past the event is a read past the allocation.
        const std::vector<char> bytes(c.event.begin(), c.event.end());
        EXPECT_EQ(ueventIsUsbDevice(bytes.data(), bytes.size()), c.usb) << c.event;
    }
}

TEST(SysfsUsbDevices, ListsDevicesByPathWithIdsAndNames) {
    fs::path root = fs::temp_directory_path() / ("usbdev-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto add = [&](const std::string& name, const char* vid, const char* pid, const char* product) {
        fs::path d = root / "bus/usb/devices" / name;
        fs::create_directories(d);
        std::ofstream(d / "idVendor") << vid << "\n";
        std::ofstream(d / "idProduct") << pid << "\n";
        if (product) std::ofstream(d / "product") << product << "\n";
    };
    add("2-1", "0547", "abcd", "Cam B");
    add("1-1", "5001", "0547", nullptr);
    add("1-1:1.0", "0547", "abce", "an interface"); // left out
    std::vector<UsbDeviceInfo> list = listSysfsUsbDevices(root.string());
    fs::remove_all(root);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].vendor, 0x5001);
    EXPECT_EQ(list[0].product, 0x0547);
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[1].product, 0xABCD);
    EXPECT_EQ(list[1].name, "Cam B");
}

} // namespace
