// The firmware update's other roads through the public interface on the simulated bus: a camera whose
// firmware goes through its boot loader (it restarts into the boot loader 04B4:00E1, which takes the
// image and then hands over to the camera again, running it), a boot loader lost part-way, and the
// accessories, which take their firmware as a camera does.
#include "fwpackagefile.h"

#include "models/table/modeltable.h"
#include "sim/usb/bootloaderdevice.h"
#include "sim/usb/hidaccessory.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/waitfor.h"

#include <zecam.h>

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zecam::test {
namespace {

using sim::CameraFirmware;
using Store = CameraFirmware::FwStore;

constexpr const char* kLoaderPrefix = "usb-04b4-00e1-";
constexpr uint32_t kLoaderBlock = 512;
constexpr uint32_t kLoaderRam = 0x10008000;

void OnProgress(int percent, void* ctx) {
    static_cast<std::vector<int>*>(ctx)->push_back(percent);
}

void ExpectRisingTo100(const std::vector<int>& progress) {
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) ASSERT_LE(progress[i - 1], progress[i]);
    EXPECT_EQ(progress.back(), 100);
}

// A firmware image of n bytes that begins with its version text.
std::vector<uint8_t> Firmware(const char* version, size_t n, uint8_t seed) {
    std::vector<uint8_t> image = Pattern(n, seed);
    std::memcpy(image.data(), version, std::strlen(version) + 1);
    return image;
}

std::vector<uint8_t> FirmwarePackage(const std::string& model, const char* version,
                                     const std::vector<uint8_t>& image) {
    return MakePackage(
        "MODEL:" + model + "\nFIRMWARE:" + version + ":0:" + std::to_string(image.size()) + "\n", image);
}

std::vector<uint8_t> Padded(std::vector<uint8_t> v, size_t block) {
    v.resize((v.size() + block - 1) / block * block, 0xFF);
    return v;
}

// The ids enumeration gives now that begin with prefix.
std::vector<std::string> IdsStartingWith(const std::string& prefix) {
    std::vector<OrbcamDeviceV2> list(64);
    const unsigned n = Zecam_EnumV2(list.data());
    std::vector<std::string> ids;
    for (unsigned i = 0; i < n && i < list.size(); ++i)
        if (std::string(list[i].id).rfind(prefix, 0) == 0) ids.emplace_back(list[i].id);
    return ids;
}

std::string PrefixOf(const sim::SimDevice& d) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "usb-%04x-%04x-", d.vendorId(), d.productId());
    return prefix;
}

// One device on a bus of its own, found by enumeration.
struct Bench {
    std::unique_ptr<sim::SimBus> bus;
    CameraFirmware* device = nullptr;
    sim::BootloaderDevice* loader = nullptr;
    std::string id;

    // A device of a model code, or of the base firmware of code with config.
    void add(const std::string& code, const sim::CameraConfig* config = nullptr) {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "run under umockdev-wrapper";
        bus = std::make_unique<sim::SimBus>();
        device = config ? bus->addCamera(*config, code) : bus->addCamera(code);
        ASSERT_NE(device, nullptr) << code;
        found();
    }
    void withBootloader() {
        loader = bus->addBootloader(device);
        ASSERT_NE(loader, nullptr);
    }
    void found() {
        const std::vector<std::string> ids = IdsStartingWith(PrefixOf(*device));
        ASSERT_EQ(ids.size(), 1u) << "the simulated device is not enumerated";
        id = ids.front();
    }
    std::string fwVersion() {
        HZecam h = Zecam_Open(id.c_str());
        EXPECT_NE(h, nullptr) << id;
        if (!h) return {};
        char version[16] = {};
        EXPECT_EQ(Zecam_get_FwVersion(h, version), ZECAM_S_OK);
        Zecam_Close(h);
        return version;
    }
};

// The boot loader takes the image in 512-byte blocks at its RAM addresses; on leaving, it hands it to
// the camera, which comes back on its port running it.
void ExpectLoaderWrote(const Bench& b, const std::vector<uint8_t>& image) {
    const std::vector<sim::FwRequest> blocks = b.loader->requests(0xA0);
    ASSERT_EQ(blocks.size(), (image.size() + kLoaderBlock - 1) / kLoaderBlock);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].data.size(), kLoaderBlock);
        EXPECT_EQ(uint32_t(blocks[i].value) | uint32_t(blocks[i].index) << 16, kLoaderRam + i * kLoaderBlock);
    }
    EXPECT_EQ(b.loader->requests(0xE0).size(), 1u);
    EXPECT_EQ(b.device->firmwareStore(Store::Firmware, static_cast<uint32_t>(blocks.size()) * kLoaderBlock),
              Padded(image, kLoaderBlock));
}

TEST(BootloaderRoad, ACameraSentToItsBootloaderIsUpdatedThereAndComesBackRunningTheImage) {
    Bench b;
    ASSERT_NO_FATAL_FAILURE(b.add("RVA01"));
    ASSERT_NO_FATAL_FAILURE(b.withBootloader());
    const std::string cameraId = b.id;
    HZecam h = Zecam_Open(cameraId.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Zecam_writePtr(h, "bootloader", 0, nullptr), ZECAM_S_OK);
    Zecam_Close(h);

    // The camera leaves; its boot loader enumerates in its place as the updater device.
    std::vector<std::string> loaders;
    ASSERT_TRUE(testsupport::WaitFor([&] { return (loaders = IdsStartingWith(kLoaderPrefix)).size() == 1; }));
    EXPECT_TRUE(IdsStartingWith(PrefixOf(*b.device)).empty());
    OrbcamDeviceV2 list[8];
    ASSERT_EQ(Zecam_EnumV2(list), 1u);
    EXPECT_STREQ(list[0].model->name, "FwUpdater");

    const std::vector<uint8_t> image = Firmware("2.4.0", 9000, 31);
    PackageFile file(FirmwarePackage("FwUpdater", "2.4.0", image));
    std::vector<int> progress;
    ASSERT_EQ(Zecam_Update(loaders.front().c_str(), file.path(), OnProgress, &progress), ZECAM_S_OK);
    ExpectRisingTo100(progress);
    ASSERT_NO_FATAL_FAILURE(ExpectLoaderWrote(b, image));

    EXPECT_TRUE(IdsStartingWith(kLoaderPrefix).empty());
    ASSERT_NO_FATAL_FAILURE(b.found());
    EXPECT_EQ(b.id, cameraId); // the same port
    EXPECT_EQ(b.fwVersion(), "2.4.0");
}

// A camera of the boot-loader family (flag bit 58 of its row). No row of the library's table belongs to
// it, so the test adds one: RVA01's class under a product id of its own.
constexpr uint16_t kBootFamilyPid = 0x1F5E;
const Model* BootFamilyRow() {
    static const Model* row = [] {
        const Model* rva01 = FindModelByCode("RVA01");
        const ModelEntry* entry = rva01 ? FindModelByPid(rva01->pid[0]) : nullptr;
        if (!entry) return static_cast<const Model*>(nullptr);
        Model m = *rva01;
        m.pid[0] = kBootFamilyPid;
        m.pid[1] = m.pid[2] = 0;
        m.flag |= 1ull << 58;
        if (!RegisterRow(m, entry->factory)) return static_cast<const Model*>(nullptr);
        return &FindModelByPid(kBootFamilyPid)->model;
    }();
    return row;
}

sim::CameraConfig BootFamilyCamera() {
    sim::CameraConfig config;
    config.productId = kBootFamilyPid;
    config.modelFlags = BootFamilyRow() ? BootFamilyRow()->flag : 0;
    config.product = BootFamilyRow() ? BootFamilyRow()->name : "";
    return config;
}

TEST(BootloaderRoad, TheUpdateSwitchesACameraOfTheBootloaderFamilyAndFindsItsBootloader) {
    ASSERT_NE(BootFamilyRow(), nullptr);
    Bench b;
    const sim::CameraConfig config = BootFamilyCamera();
    ASSERT_NO_FATAL_FAILURE(b.add("RVA01", &config));
    ASSERT_NO_FATAL_FAILURE(b.withBootloader());
    const std::string cameraId = b.id;

    const std::vector<uint8_t> image = Firmware("3.0.2", 5000, 47);
    PackageFile file(FirmwarePackage(BootFamilyRow()->name, "3.0.2", image));
    std::vector<int> progress;
    ASSERT_EQ(Zecam_Update(cameraId.c_str(), file.path(), OnProgress, &progress), ZECAM_S_OK);
    ExpectRisingTo100(progress);
    EXPECT_EQ(b.device->requests(0x83).size(), 1u); // told to enter its boot loader, once
    ASSERT_NO_FATAL_FAILURE(ExpectLoaderWrote(b, image));
    // Nothing went to the camera's own flash channel: the boot loader wrote the firmware.
    EXPECT_TRUE(b.device->requests(0x31).empty());
    EXPECT_TRUE(b.device->requests(0x33).empty());

    EXPECT_TRUE(IdsStartingWith(kLoaderPrefix).empty());
    ASSERT_NO_FATAL_FAILURE(b.found());
    EXPECT_EQ(b.id, cameraId);
    EXPECT_EQ(b.fwVersion(), "3.0.2");
}

TEST(BootloaderRoad, ABootloaderLostPartWayFailsTheUpdateAndTheOldFirmwareStays) {
    ASSERT_NE(BootFamilyRow(), nullptr);
    Bench b;
    const sim::CameraConfig config = BootFamilyCamera();
    ASSERT_NO_FATAL_FAILURE(b.add("RVA01", &config));
    ASSERT_NO_FATAL_FAILURE(b.withBootloader());
    b.loader->dropAfterBlocks(4);

    const std::vector<uint8_t> image = Firmware("3.0.3", 9000, 53);
    PackageFile file(FirmwarePackage(BootFamilyRow()->name, "3.0.3", image));
    std::vector<int> progress;
    const HRESULT hr = Zecam_Update(b.id.c_str(), file.path(), OnProgress, &progress);
    EXPECT_LT(hr, 0) << std::hex << hr;
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_EQ(b.loader->requests(0xA0).size(), 5u); // four taken, the fifth lost with the device
    EXPECT_TRUE(b.loader->requests(0xE0).empty());
    EXPECT_EQ(b.device->firmwareStore(Store::Firmware, 16), std::vector<uint8_t>(16, 0xFF));
}

// A boot loader that is told to leave but stays (its new firmware did not start): the update is not done.
TEST(BootloaderRoad, ABootloaderThatStaysFailsTheUpdate) {
    ASSERT_NE(BootFamilyRow(), nullptr);
    Bench b;
    const sim::CameraConfig config = BootFamilyCamera();
    ASSERT_NO_FATAL_FAILURE(b.add("RVA01", &config));
    ASSERT_NO_FATAL_FAILURE(b.withBootloader());
    b.loader->stayOnLeave(true);

    const std::vector<uint8_t> image = Firmware("3.0.4", 3000, 59);
    PackageFile file(FirmwarePackage(BootFamilyRow()->name, "3.0.4", image));
    std::vector<int> progress;
    EXPECT_EQ(Zecam_Update(b.id.c_str(), file.path(), OnProgress, &progress), ZECAM_E_TIMEOUT);
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_EQ(b.loader->requests(0xE0).size(), 1u);
    EXPECT_EQ(IdsStartingWith(kLoaderPrefix).size(), 1u);
}

// The accessories take their firmware through the camera's flash channel: erased, written in 4096-byte
// blocks, read back, then reset into the new firmware.
TEST(AccessoryUpdate, EachAccessoryHoldsExactlyTheImageAndReportsItsVersion) {
    const struct {
        const char* code;
        const char* name; // as packages list it
    } cases[] = {
        {"QWF", "QWF"},
        {"FILTERWHEEL", "FILTERWHEEL"},
        {"LEDLIGHTSOURCE", "LEDLightSource"},
        {"FwUpdater", "FwUpdater"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Bench b;
        ASSERT_NO_FATAL_FAILURE(b.add(c.code));
        const std::vector<uint8_t> image = Firmware("5.1.7", 9000, 61);
        PackageFile file(FirmwarePackage(c.name, "5.1.7", image));
        std::vector<int> progress;
        ASSERT_EQ(Zecam_Update(b.id.c_str(), file.path(), OnProgress, &progress), ZECAM_S_OK);
        ExpectRisingTo100(progress);
        EXPECT_EQ(b.device->firmwareStore(Store::Firmware, 3 * 4096), Padded(image, 4096));
        EXPECT_EQ(b.device->led(0).state, 0); // the activity light is off again
        EXPECT_FALSE(b.device->requests(0xED).empty());
        EXPECT_EQ(b.fwVersion(), "5.1.7");
    }
}

TEST(AccessoryUpdate, AnAccessoryLostPartWayFailsTheUpdate) {
    Bench b;
    ASSERT_NO_FATAL_FAILURE(b.add("FILTERWHEEL"));
    b.device->dropAfterFlashBlocks(1);
    const std::vector<uint8_t> image = Firmware("5.1.8", 9000, 67);
    PackageFile file(FirmwarePackage("FILTERWHEEL", "5.1.8", image));
    std::vector<int> progress;
    const HRESULT hr = Zecam_Update(b.id.c_str(), file.path(), OnProgress, &progress);
    EXPECT_LT(hr, 0) << std::hex << hr;
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_TRUE(b.device->requests(0x30).empty()); // never told to run what it holds
}

// The second-generation focus unit takes its image in HID reports of 61 bytes: announced with its size,
// then sent, then closed; it runs the image once it arrived whole. A unit that is only late is updated
// all the same: one that takes no report for longer than hidapi offers one (a unit busy with its flash,
// or a host that runs the transfer late) is offered it again, and one that answers its reads late is
// waited for. Each report lands once: the image is exact.
TEST(AccessoryUpdate, TheHidFocusUnitTakesItsImageInReportsOnTimeOrLate) {
    using std::chrono::milliseconds;
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "run under umockdev-wrapper";
    const struct {
        const char* lateness;
        milliseconds busy;  // the unit takes no report for this long, ...
        unsigned busyAfter; // ... once it has taken this many reports of the transfer
        milliseconds answer;
    } cases[] = {
        {"on time", milliseconds(0), 0, milliseconds(0)},
        {"takes no report for 2.5 s after the announcement and two pieces", milliseconds(2500), 3,
         milliseconds(0)},
        {"takes no report for 2.5 s before the transfer's end", milliseconds(2500), 1 + 17, milliseconds(0)},
        {"answers its reads 600 ms late", milliseconds(0), 0, milliseconds(600)},
    };
    const auto transferReports = [](unsigned n) {
        return [n, seen = 0u](const std::vector<uint8_t>& report) mutable {
            return report[0] == 0x10 && ++seen == n;
        };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateness);
        hid_exit(); // hidapi enumerates this bus afresh
        struct Again {
            ~Again() { hid_exit(); }
        } again;
        sim::SimBus bus;
        sim::HidAccessory* unit = bus.addHid("QWF2");
        ASSERT_NE(unit, nullptr);
        const std::vector<std::string> ids = IdsStartingWith("hid-0547-16c4-");
        ASSERT_EQ(ids.size(), 1u) << "the simulated focus unit is not enumerated";
        unit->answerLate(c.answer);
        if (c.busy.count()) unit->busyFor(c.busy, transferReports(c.busyAfter));

        const std::vector<uint8_t> image = Firmware("6.0.3", 1000, 73);
        PackageFile file(FirmwarePackage("QWF", "6.0.3", image));
        std::vector<int> progress;
        EXPECT_EQ(Zecam_Update(ids.front().c_str(), file.path(), OnProgress, &progress), ZECAM_S_OK);
        ExpectRisingTo100(progress);
        EXPECT_EQ(unit->firmware(), image);
        size_t transfer = 0;
        for (const sim::HidReport& r : unit->outputs()) transfer += r.bytes.size() > 1 && r.bytes[0] == 0x10;
        EXPECT_EQ(transfer, 1 + (image.size() + 60) / 61 + 1);
        if (c.busy.count()) {
            EXPECT_GT(unit->withdrawnOutputs(), 0u); // the host did give up on an offer
        }

        HZecam h = Zecam_Open(ids.front().c_str());
        ASSERT_NE(h, nullptr);
        char version[16] = {};
        EXPECT_EQ(Zecam_get_FwVersion(h, version), ZECAM_S_OK);
        EXPECT_STREQ(version, "6.0.3");
        Zecam_Close(h);
    }
}

} // namespace
} // namespace zecam::test
