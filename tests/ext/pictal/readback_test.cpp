// Reading a session's result while its worker is busy: the read never waits for a depth-of-field fusion
// or for a growth of the stitching canvas, and it costs what the caller shows, not the canvas's size. The
// worker is held at a chosen step by OpenCV's memory allocator (a trap on one allocation or release of a
// known size on a thread other than the test's): a read that waited for that step would return only
// after the hold's deadline, with the worker let go, and the test sees it.
#include <pictal.h>

#include "../../sdk/support/waitfor.h"
#include "stitchscenes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// A namespace of its own: the program's sources may be built as one (unity build) with the other files'
// helpers.
namespace readback {

using namespace std::chrono_literals;

std::size_t stride(int w) {
    return (static_cast<std::size_t>(w) * 24 + 31) / 32 * 4;
}

std::vector<unsigned char> padded(const cv::Mat& img) {
    std::vector<unsigned char> buf(stride(img.cols) * img.rows);
    for (int y = 0; y < img.rows; ++y) std::memcpy(&buf[stride(img.cols) * y], img.ptr(y), img.cols * 3);
    return buf;
}

// OpenCV's own allocator with a trap: while armed, the first allocation (or release) of exactly `bytes`
// on a thread other than the one that armed it waits there until the test lets it go or a deadline far
// past any read on a loaded host passes. It also records the largest allocation on the arming thread.
class TrapAllocator : public cv::MatAllocator {
public:
    enum Kind { kAllocate, kRelease };

    void arm(Kind kind, std::size_t bytes) {
        m_owner = std::this_thread::get_id();
        m_kind = kind;
        m_caught = false;
        m_letGo = false;
        m_deadline = std::chrono::steady_clock::now() + 20s * testsupport::WaitScale();
        m_bytes = bytes;
    }
    void release() { m_bytes = 0; }
    bool caught() const { return m_caught; }
    // The held step went on (let go by the test or by the deadline).
    bool letGo() const { return m_letGo; }
    void watchOwner() {
        m_owner = std::this_thread::get_id();
        m_largest = 0;
    }
    std::size_t largestOnOwner() const { return m_largest; }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, std::size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        auto* data = data0 ? static_cast<uchar*>(data0) : static_cast<uchar*>(cv::fastMalloc(total));
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
        if (std::this_thread::get_id() == m_owner && total > m_largest) m_largest = total;
        trap(kAllocate, total);
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        trap(kRelease, u->size);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) cv::fastFree(u->origdata);
        delete u;
    }

private:
    void trap(Kind kind, std::size_t bytes) const {
        if (kind != m_kind || bytes != m_bytes || std::this_thread::get_id() == m_owner) return;
        if (m_caught.exchange(true)) return;
        while (m_bytes != 0 && std::chrono::steady_clock::now() < m_deadline.load())
            std::this_thread::sleep_for(1ms);
        m_letGo = true;
    }

    std::atomic<std::thread::id> m_owner{};
    std::atomic<Kind> m_kind{kAllocate};
    std::atomic<std::size_t> m_bytes{0};
    mutable std::atomic<bool> m_caught{false};
    mutable std::atomic<bool> m_letGo{false};
    std::atomic<std::chrono::steady_clock::time_point> m_deadline{};
    mutable std::atomic<std::size_t> m_largest{0};
};

// Installed once for the program and never removed: matrices it allocated are released through it.
TrapAllocator& trapAllocator() {
    static TrapAllocator* a = [] {
        auto* t = new TrapAllocator;
        cv::Mat::setDefaultAllocator(t);
        return t;
    }();
    return *a;
}

struct Results {
    std::mutex lock;
    std::condition_variable cv;
    int results = 0;
    std::vector<int> qualities;

    static void onEdf(void* ctx, int, void*, int, int, int, int) {
        auto* r = static_cast<Results*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        ++r->results;
        r->cv.notify_all();
    }
    static void onStitch(void* ctx, void*, int, int, int, int, int, int, int, int, int quality, float, int,
                         int) {
        auto* r = static_cast<Results*>(ctx);
        std::lock_guard<std::mutex> g(r->lock);
        r->qualities.push_back(quality);
        r->cv.notify_all();
    }
    bool waitResults(int n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 60s * testsupport::WaitScale(), [&] { return results >= n; });
    }
    bool waitFrames(std::size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, 60s * testsupport::WaitScale(), [&] { return qualities.size() >= n; });
    }
};

cv::Mat solid(int w, int h, cv::Scalar c) {
    return cv::Mat(h, w, CV_8UC3, c);
}

// A read during the fusion of the second frame returns the first frame's result at once; the second
// frame's result comes when the fusion is let go.
TEST(PictalReadBack, DepthOfFieldReadNeverWaitsForTheFusion) {
    TrapAllocator& trap = trapAllocator();
    constexpr int kW = 640, kH = 480;
    Results rec;
    PictalEdf* h = pictal_edf_new(0, &Results::onEdf, nullptr, &rec);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pictal_edf_start(h), 0);
    const cv::Mat first = stitchscenes::texture(kW, kH, 5);
    const auto a = padded(first);
    ASSERT_EQ(pictal_edf_pushback(h, a.data(), kW, kH, 8, 0), 0);
    ASSERT_TRUE(rec.waitResults(1));

    // The fusion's sharpness map (one float a pixel) is the first large matrix it makes.
    trap.arm(TrapAllocator::kAllocate, static_cast<std::size_t>(kW) * kH * sizeof(float));
    const auto b = padded(solid(kW, kH, {7, 7, 7}));
    ASSERT_EQ(pictal_edf_pushback(h, b.data(), kW, kH, 8, 0), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return trap.caught(); })) << "the fusion never started";
    std::vector<unsigned char> out(stride(kW) * kH);
    EXPECT_EQ(pictal_edf_readdata(h, out.data(), static_cast<int>(stride(kW))), 0);
    EXPECT_FALSE(trap.letGo()) << "the read waited for the fusion under way";
    EXPECT_EQ(std::memcmp(out.data(), a.data(), out.size()), 0) << "the read is not the last result";
    trap.release();
    ASSERT_TRUE(rec.waitResults(2));
    pictal_edf_delete(h);
}

// A read while the worker grows the canvas (held as it lets the old canvas go) returns at once.
TEST(PictalReadBack, StitchReadNeverWaitsForACanvasGrowth) {
    TrapAllocator& trap = trapAllocator();
    constexpr int kW = 200, kH = 150;
    Results rec;
    PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, &Results::onStitch, nullptr, &rec);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pictal_stitch_start(h), 0);
    const auto a = padded(solid(kW, kH, {200, 0, 0}));
    ASSERT_EQ(pictal_stitch_pushbackV2(h, a.data(), kW, kH, 8, 0, 0, 0), 0);
    ASSERT_TRUE(rec.waitFrames(1));

    // The canvas starts at twice the frame a side; the second frame leaves it to the right.
    trap.arm(TrapAllocator::kRelease, static_cast<std::size_t>(2 * kW) * (2 * kH) * 3);
    const auto b = padded(solid(kW, kH, {0, 200, 0}));
    ASSERT_EQ(pictal_stitch_pushbackV2(h, b.data(), kW, kH, 8, 0, 3 * kW, 0), 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return trap.caught(); })) << "the canvas never grew";
    std::vector<unsigned char> out(stride(kW) * kH);
    EXPECT_EQ(pictal_stitch_readdata(h, out.data(), kW, kH, 0, 0, 4 * kW, 2 * kH), 0);
    EXPECT_FALSE(trap.letGo()) << "the read waited for the canvas's growth";
    trap.release();
    ASSERT_TRUE(rec.waitFrames(2));
    pictal_stitch_delete(h);
}

// A view of a large mosaic shown small: the read makes nothing of the region's size on the caller's
// thread (no more than twice the shown size a side), and shows the mosaic shrunk right, black outside.
TEST(PictalReadBack, StitchReadCostsTheShownSize) {
    TrapAllocator& trap = trapAllocator();
    constexpr int kW = 400, kH = 300;
    Results rec;
    PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, &Results::onStitch, nullptr, &rec);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(pictal_stitch_start(h), 0);
    const cv::Scalar colours[] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {90, 90, 90}};
    for (int i = 0; i < 4; ++i) {
        const auto f = padded(solid(kW, kH, colours[i]));
        ASSERT_EQ(pictal_stitch_pushbackV2(h, f.data(), kW, kH, 8, 0, (i % 2) * kW, (i / 2) * kH), 0);
    }
    ASSERT_TRUE(rec.waitFrames(4));
    int x = 0, y = 0, w = 0, hh = 0;
    ASSERT_EQ(pictal_stitch_cropparams(h, &x, &y, &w, &hh), 0);
    ASSERT_EQ(cv::Size(w, hh), cv::Size(2 * kW, 2 * kH));

    // The mosaic and a frame's width of nothing on its right, into 100 x 60.
    constexpr int kDw = 100, kDh = 60;
    std::vector<unsigned char> out(stride(kDw) * kDh);
    trap.watchOwner();
    ASSERT_EQ(pictal_stitch_readdata(h, out.data(), kDw, kDh, x, y, 3 * kW, 2 * kH), 0);
    EXPECT_LE(trap.largestOnOwner(), static_cast<std::size_t>(2 * kDw) * (2 * kDh) * 3)
        << "the read made a copy larger than twice the shown size";
    const cv::Mat shown(kDh, kDw, CV_8UC3, out.data(), stride(kDw));
    const struct {
        cv::Point at;
        cv::Scalar colour;
    } probes[] = {{{10, 10}, colours[0]},
                  {{55, 10}, colours[1]},
                  {{10, 50}, colours[2]},
                  {{55, 50}, colours[3]},
                  {{90, 30}, {0, 0, 0}}};
    for (const auto& p : probes) {
        const cv::Vec3b v = shown.at<cv::Vec3b>(p.at);
        EXPECT_EQ(v, cv::Vec3b(static_cast<uchar>(p.colour[0]), static_cast<uchar>(p.colour[1]),
                               static_cast<uchar>(p.colour[2])))
            << "at " << p.at.x << "," << p.at.y;
    }
    pictal_stitch_delete(h);
}

// The count of frames not placed follows the frames reported with quality 3, a run of them once.
TEST(PictalReadBack, NotPlacedCountsTheFramesReportedNotPlaced) {
    constexpr int kW = 160, kH = 120;
    Results rec;
    PictalStitch* h = pictal_stitch_newV3(0, 0, kW, kH, 0, 2, 2, &Results::onStitch, nullptr, &rec);
    ASSERT_NE(h, nullptr);
    int unplaced = -1;
    EXPECT_LT(pictal_stitch_counts(nullptr, nullptr, &unplaced, nullptr), 0);
    ASSERT_EQ(pictal_stitch_counts(h, nullptr, &unplaced, nullptr), 0);
    EXPECT_EQ(unplaced, 0);
    ASSERT_EQ(pictal_stitch_start(h), 0);
    const auto first = padded(stitchscenes::texture(kW, kH, 11));
    const auto other = padded(solid(kW / 2, kH, {1, 2, 3})); // another size: never placed
    ASSERT_EQ(pictal_stitch_pushback(h, first.data(), kW, kH, 8, 0), 0);
    ASSERT_EQ(pictal_stitch_pushback(h, other.data(), kW / 2, kH, 8, 0), 0);
    ASSERT_EQ(pictal_stitch_pushback(h, other.data(), kW / 2, kH, 8, 0), 0);
    ASSERT_EQ(pictal_stitch_stop(h, 0, 0), 0);
    ASSERT_EQ(rec.qualities, (std::vector<int>{1, 3, 3}));
    int placed = -1;
    ASSERT_EQ(pictal_stitch_counts(h, &placed, &unplaced, nullptr), 0);
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(unplaced, 1);
    pictal_stitch_delete(h);
}

} // namespace readback
