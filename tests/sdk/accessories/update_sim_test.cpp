// The firmware update through the public interface on a simulated camera whose firmware model checks
// every block that arrives: the images land byte for byte, the camera reports the new version, broken
// packages are refused before anything is written, and a camera lost mid-update fails the update.
#include "fwpackagefile.h"

#include "../calib/simcamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// While a test watches, every allocation larger than kWatchedLimit is refused and its size kept: a
// block size that a check should have refused shows as the buffer it was about to make, without the
// gigabytes and the time that buffer would take.
namespace {
constexpr size_t kWatchedLimit = size_t(64) << 20;
std::atomic<bool> g_watchAllocations{false};
std::atomic<size_t> g_largestRefused{0};
} // namespace

void* operator new(size_t size) {
    if (g_watchAllocations.load(std::memory_order_relaxed) && size > kWatchedLimit) {
        g_largestRefused.store(size);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new above takes its memory from malloc, so free is its match; GCC cannot see
// that through the replacement once the calls are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace zecam::test {
namespace {

using sim::CameraFirmware;

void OnProgress(int percent, void* ctx) {
    static_cast<std::vector<int>*>(ctx)->push_back(percent);
}

// Sensor 5000 bytes, FPGA 70000 bytes (two sectors), firmware 9000 bytes that begin with their version.
struct Images {
    std::vector<uint8_t> sensor = Pattern(5000, 11), fpga = Pattern(70000, 12), firmware = Pattern(9000, 13);
    Images() { std::memcpy(firmware.data(), "2.1.0\0", 6); }
    std::vector<uint8_t> all() const {
        std::vector<uint8_t> v = sensor;
        v.insert(v.end(), fpga.begin(), fpga.end());
        v.insert(v.end(), firmware.begin(), firmware.end());
        return v;
    }
};

std::string Header(const char* model) {
    return std::string("MODEL:") + model +
           "\nSENSOR:0:5000\nFPGA:1.0:5000:70000\nFIRMWARE:2.1.0:75000:9000\n";
}

bool NothingWritten(CameraFirmware& fw) {
    return fw.requests(0x31).empty() && fw.requests(0x33).empty() && fw.requests(0x29).empty();
}

TEST(FirmwareUpdateOnSimulatedCamera, ImagesLandByteForByteAndTheNewVersionRuns) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    const Images images;
    PackageFile file(MakePackage(Header(cam.model->name), images.all()));
    std::vector<int> progress;
    ASSERT_EQ(Zecam_Update(cam.id.c_str(), file.path(), OnProgress, &progress), ZECAM_S_OK);

    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) ASSERT_LE(progress[i - 1], progress[i]);
    EXPECT_EQ(progress.back(), 100);
    using Store = CameraFirmware::FwStore;
    EXPECT_EQ(cam.firmware->firmwareStore(Store::Sensor, 5000), images.sensor);
    EXPECT_EQ(cam.firmware->firmwareStore(Store::Fpga, 70000), images.fpga);
    EXPECT_EQ(cam.firmware->firmwareStore(Store::Firmware, 9000), images.firmware);
    // The last firmware block was padded with 0xFF to 4096 bytes.
    EXPECT_EQ(cam.firmware->firmwareStore(Store::Firmware, 3 * 4096), [&] {
        std::vector<uint8_t> v = images.firmware;
        v.resize(3 * 4096, 0xFF);
        return v;
    }());
    EXPECT_FALSE(cam.firmware->requests(0xFE).empty()); // the FPGA reloads
    ASSERT_NO_FATAL_FAILURE(cam.open());
    char version[16] = {};
    ASSERT_EQ(Zecam_get_FwVersion(cam.h, version), ZECAM_S_OK);
    EXPECT_STREQ(version, "2.1.0");
}

TEST(FirmwareUpdateOnSimulatedCamera, BrokenPackagesAreRefusedBeforeAnythingIsWritten) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    const Images images;
    const std::vector<uint8_t> good = MakePackage(Header(cam.model->name), images.all());
    std::vector<uint8_t> corrupted = good, truncated = good;
    corrupted[16 + 1024 + 5000 + 123] ^= 0x40; // one byte of the FPGA image
    truncated.resize(good.size() - 1);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"corrupted", corrupted},
        {"truncated", truncated},
        {"shorter than a package", std::vector<uint8_t>(good.begin(), good.begin() + 1040)},
        {"other model", MakePackage(Header("VX-9-Z"), images.all())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageFile file(c.bytes);
        std::vector<int> progress;
        EXPECT_EQ(Zecam_Update(cam.id.c_str(), file.path(), OnProgress, &progress), ZECAM_E_INVALIDARG);
        EXPECT_TRUE(NothingWritten(*cam.firmware));
        EXPECT_TRUE(progress.empty());
    }
    EXPECT_EQ(cam.firmware->firmwareStore(CameraFirmware::FwStore::Firmware, 16),
              std::vector<uint8_t>(16, 0xFF));
}

TEST(FirmwareUpdateOnSimulatedCamera, ACameraLostMidUpdateFailsTheUpdate) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    const Images images;
    PackageFile file(MakePackage(Header(cam.model->name), images.all()));
    cam.firmware->dropAfterFlashBlocks(5); // during the FPGA image
    std::vector<int> progress;
    const HRESULT hr = Zecam_Update(cam.id.c_str(), file.path(), OnProgress, &progress);
    EXPECT_LT(hr, 0) << std::hex << hr;
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_TRUE(cam.firmware->requests(0x30).empty()); // the new firmware is never started
}

// One block through the library export: padded with 0xFF to the block size, written, read back.
TEST(FirmwareUpdateOnSimulatedCamera, OneFlashBlockThroughTheLibraryExport) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    ASSERT_NO_FATAL_FAILURE(cam.open());
    ASSERT_EQ(cam.firmware->requests(0x33).size(), 0u);
    const std::vector<uint8_t> data = Pattern(100, 21);
    ASSERT_EQ(DllWriteFlashBlock(cam.h, 0, 0, data.data(), 100, 32, 4096), ZECAM_S_OK);
    std::vector<uint8_t> expected = data;
    expected.resize(4096, 0xFF);
    const std::vector<uint8_t> store =
        cam.firmware->firmwareStore(CameraFirmware::FwStore::Sensor, 32 * 256 + 4096);
    EXPECT_EQ(std::vector<uint8_t>(store.begin() + 32 * 256, store.end()), expected);
    EXPECT_EQ(cam.firmware->requests(0x32).size(), 1u); // read back once
    EXPECT_EQ(DllWriteFlashBlock(cam.h, 0, 0, data.data(), 5000, 0, 4096), ZECAM_E_INVALIDARG);
}

// Sizes beyond what one transfer carries are refused before any buffer is made or anything is sent: a
// flash block larger than a control transfer, a pipe transfer whose length does not fit its signed count.
TEST(FirmwareUpdateOnSimulatedCamera, OversizedBlocksAndPipeTransfersAreRefusedFirst) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    ASSERT_NO_FATAL_FAILURE(cam.open());
    const std::vector<uint8_t> data = Pattern(100, 21);
    struct Case {
        unsigned length, blockSize;
    } const cases[] = {{0, 0xFFFFFFFFu}, {100, 0x80000000u}, {100, 0x10000u}};
    for (const Case& c : cases) {
        g_largestRefused = 0;
        g_watchAllocations = true;
        const HRESULT hr = DllWriteFlashBlock(cam.h, 0, 0, data.data(), c.length, 0, c.blockSize);
        g_watchAllocations = false;
        EXPECT_EQ(hr, ZECAM_E_INVALIDARG) << c.blockSize;
        EXPECT_EQ(g_largestRefused.load(), 0u) << c.blockSize;
    }
    EXPECT_TRUE(cam.firmware->requests(0x33).empty());
    for (unsigned length : {0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Zecam_write_Pipe(cam.h, 2, data.data(), length), ZECAM_E_INVALIDARG) << length;
        std::vector<unsigned char> in(16);
        EXPECT_EQ(Zecam_read_Pipe(cam.h, 2, in.data(), length), ZECAM_E_INVALIDARG) << length;
    }
}

} // namespace
} // namespace zecam::test
