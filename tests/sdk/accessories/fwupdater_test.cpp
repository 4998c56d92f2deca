// The update engine over a fake device with in-memory flash: image placement, padding and erase, the
// fit checks, the boot-loader switch, progress, and every way out closing the device with its LED off.
#include "accessories/fwupdater.h"
#include "fwpackagefile.h"

#include "../device/fakedevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zecam::test {
namespace {

// The model flag that sends an update through the boot loader. A test puts it into
// FakeCamera::flags, and FakeHost builds the camera's model from there.
constexpr uint64_t kBootloaderFlags = 1ull << 58;
// 17 MiB, one more than the 256 sectors of 64 KiB that an image may fill, so a legal image fits
// and a write at a wild address is refused instead of growing the vector.
constexpr size_t kStoreLimit = 17u << 20;

// The camera behind the fake devices: three flash stores (sensor, FPGA, firmware) that only clear bits
// when written and start as unerased garbage, and the log of what it was asked.
struct FakeCamera {
    std::string name = "VX-2-H", hardware = "1.2";
    uint64_t flags = 0;
    std::vector<uint8_t> stores[3];
    // The store that a nonzero zone means: 1 for FPGA, 2 for firmware. fw_Start changes it, so the
    // same zone 255 reaches different flash before and after that call.
    unsigned selected = 2;
    std::vector<std::string> log;
    // The default of -1 equals no uint8_t sector number, so no erase fails unless a test asks for
    // it.
    int failSector = -1;
    int corruptAddress = -1; // read-back of this block address has its first byte changed
    HRESULT reloadResult = 0;
    int bootAppearsAfter = 1; // enumeration polls after the switch request; -1 never
    int bootLeavesAfter = 1;  // polls after the leave request; -1 never
    int hidPayload = 0;
    std::vector<uint8_t> stream; // the byte stream and the "enum" image
    bool switchRequested = false, leaveRequested = false;
    // Counts enumerations since the last switch or leave request, because writePtr sets it back to
    // 0 at both.
    int polls = 0;
    // Kept here and not in the device, since one update may open two devices and the tests compare
    // the totals after both are gone.
    int opens = 0, closes = 0;
    uint16_t led[2] = {0, 0};
    // Stays true once the LED has been lit. The led array holds just the latest state, which is 0
    // again after an update.
    bool ledUsed = false;

    std::vector<uint8_t>& store(unsigned zone) { return stores[zone == 0 ? 0 : selected]; }
    void add(const std::string& entry) { log.push_back(entry); }
    // Matches by prefix, so an entry can be named without its tail, but "erase 255 1" would also
    // count sectors 10 to 19. End the prefix with a complete number when larger images are used.
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& e : log) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// A device as the updater sees it, either the camera or its boot loader. Flash, log and requests
// live in the shared FakeCamera, so they outlast the device and carry over when the updater closes
// one and opens the other.
class FakeUpdateDevice : public FakeDevice {
public:
    FakeUpdateDevice(FakeCamera& camera, const Model* m, bool boot)
        : FakeDevice(m, new Implcfg(m, nullptr)), cam(camera), bootloader(boot) {}

    HRESULT get_Option(unsigned option, int* value) override {
        // Reports that the open succeeded. The comma expression stores 0 in the caller's variable
        // and then returns the call's own status.
        if (option == ZECAM_OPTION_OpenErrorCode) return *value = 0, ZECAM_S_OK;
        return FakeDevice::get_Option(option, value);
    }
    HRESULT get_ModelName(char* out) override {
        // Cuts the name to 63 characters and a terminator, so the caller's buffer must hold 64
        // bytes.
        std::snprintf(out, 64, "%s", cam.name.c_str());
        return ZECAM_S_OK;
    }
    HRESULT get_HwVersion(char* out) override {
        std::snprintf(out, 16, "%s", cam.hardware.c_str());
        return ZECAM_S_OK;
    }
    HRESULT readPtr(const char* name, void* value, int number) override {
        // The answer travels in the return value, and the value buffer stays untouched.
        if (!std::strcmp(name, "bootloader")) return bootloader ? 1 : 0;
        if (!std::strcmp(name, "enum")) return readStream(static_cast<unsigned>(number), value);
        if (!std::strcmp(name, "isfx5")) return 0;
        return FakeDevice::readPtr(name, value, number);
    }
    // Copies no more than was stored and returns the number of bytes copied, so a read longer than
    // the stream shows up as a smaller result.
    HRESULT readStream(unsigned length, void* out) {
        const unsigned n = std::min<unsigned>(length, static_cast<unsigned>(cam.stream.size()));
        std::memcpy(out, cam.stream.data(), n);
        return static_cast<HRESULT>(n);
    }
    // Replaces the stream instead of appending to it. An image sent in several calls would leave
    // only its last part for the comparison at the end of the test.
    HRESULT fw_Write(unsigned length, const void* data) override {
        cam.add("stream " + std::to_string(length));
        cam.stream.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return static_cast<HRESULT>(length);
    }
    HRESULT fw_Read(unsigned length, void* out) override { return readStream(length, out); }
    HRESULT writePtr(const char* name, const void* data, int value) override {
        cam.add(std::string("write ") + name);
        // An "enum" image thus leaves two log entries, "write enum" and "stream N". The first is
        // what tells it from a plain byte stream.
        if (!std::strcmp(name, "enum")) return fw_Write(static_cast<unsigned>(value), data);
        // Restarting the count makes bootAppearsAfter and bootLeavesAfter relative to the request,
        // whatever was enumerated earlier.
        if (!std::strcmp(name, "bootloader")) cam.switchRequested = true, cam.polls = 0;
        if (!std::strcmp(name, "rebootloader")) cam.leaveRequested = true, cam.polls = 0;
        if (!std::strcmp(name, "reloadflash")) return cam.reloadResult;
        return ZECAM_S_OK;
    }
    HRESULT query_Cap(const char* name) override {
        return std::strcmp(name, "hidpayload") ? FakeDevice::query_Cap(name) : cam.hidPayload;
    }
    HRESULT put_LEDState(unsigned short, unsigned short state, unsigned short period) override {
        cam.led[0] = state;
        cam.led[1] = period;
        cam.ledUsed = cam.ledUsed || state;
        return ZECAM_S_OK;
    }
    // Erases one 64 KiB sector. The sector number is a uint8_t, so 256 sectors are the most that
    // can be addressed.
    HRESULT fw_Cmd3301(unsigned zone, uint8_t sector) override {
        cam.add("erase " + std::to_string(zone) + " " + std::to_string(sector));
        // Fails after logging but before touching the store, so the log shows the attempt while
        // the old contents remain.
        if (sector == cam.failSector) return ZECAM_E_GEN_FAILURE;
        std::vector<uint8_t>& s = cam.store(zone);
        const size_t at = size_t(sector) * 65536;
        // New space is filled with 0x5A as garbage first, so only the sector named here reads as
        // erased and a forgotten erase shows up in the data.
        if (s.size() < at + 65536) s.resize(at + 65536, 0x5A);
        std::fill(s.begin() + at, s.begin() + at + 65536, 0xFF);
        return ZECAM_S_OK;
    }
    // A camera counts addresses in units of 256 bytes and the boot loader in bytes. Address 16 is
    // therefore byte 4096 in the camera but byte 16 in the boot loader.
    size_t offsetOf(unsigned address) const { return bootloader ? address : size_t(address) * 256; }
    HRESULT ota_Hid(unsigned zone, const void* data, unsigned length, unsigned address) override {
        cam.add("ota " + std::to_string(zone) + " " + std::to_string(address) + " " + std::to_string(length));
        if (!data) return ZECAM_S_OK; // a HID transfer's start or end report
        std::vector<uint8_t>& s = cam.store(zone);
        // HID transfers use byte addresses even though the device is not in its boot loader, so
        // offsetOf must not scale them.
        const size_t at = cam.hidPayload ? address : offsetOf(address);
        if (at + length > kStoreLimit) return ZECAM_E_INVALIDARG;
        if (s.size() < at + length) s.resize(at + length, 0x5A);
        // The boot loader and HID cameras erase what they write; flash written directly only clears bits.
        for (unsigned i = 0; i < length; ++i)
            s[at + i] =
                static_cast<const uint8_t*>(data)[i] & (bootloader || cam.hidPayload ? 0xFF : s[at + i]);
        return ZECAM_S_OK;
    }
    // Bytes past the end of the store read as 0x5A, like flash that was never erased, instead of
    // failing the read.
    HRESULT fw_Query(unsigned zone, void* buffer, unsigned length, unsigned address) override {
        std::vector<uint8_t>& s = cam.store(zone);
        const size_t at = offsetOf(address);
        auto* out = static_cast<uint8_t*>(buffer);
        for (unsigned i = 0; i < length; ++i) out[i] = at + i < s.size() ? s[at + i] : 0x5A;
        // Changes only the returned copy, and does so on every read. The flash stays right, yet no
        // number of rewrites lets the verification pass.
        if (int(address) == cam.corruptAddress) out[0] ^= 1;
        return static_cast<HRESULT>(length);
    }
    // Selects which store the following erases, writes and reads in a nonzero zone go to: FPGA for
    // a nonzero argument, firmware for 0.
    HRESULT fw_Start(uint8_t p) override {
        cam.add("start " + std::to_string(p));
        cam.selected = p ? 1 : 2;
        return ZECAM_S_OK;
    }
    HRESULT fw_Reset() override { return cam.add("reset"), ZECAM_S_OK; }
    HRESULT fw_Reboot() override { return cam.add("reboot"), ZECAM_S_OK; }

    FakeCamera& cam;
    bool bootloader;
};

// Stands in for the system around the updater: it opens devices by id, lists boot loaders and
// sleeps. The models are built in the constructor from the camera's flags, so a test must set the
// flags before the host exists.
class FakeHost : public UpdateHost {
public:
    explicit FakeHost(FakeCamera& camera) : cam(camera) {
        model = MakeModel(camera.flags, "VX-2-H");
        bootModel = MakeModel(0, "FwUpdater");
    }
    BaseImpl* open(const std::string& id) override {
        // Logged before the id is judged, so a failed open leaves an entry but does not count in
        // opens, and the comparison with closes still holds.
        cam.add("open " + id);
        // Compares only the start of the id, because the updater appends ";updatefw=" to it.
        const bool boot = id.rfind("boot", 0) == 0;
        if (id.rfind("missing", 0) == 0) return nullptr;
        auto* d = new FakeUpdateDevice(cam, boot ? &bootModel : &model, boot);
        d->FirstOpen();
        ++cam.opens;
        return d;
    }
    void close(BaseImpl* device) override {
        ++cam.closes;
        device->close();
    }
    std::vector<std::string> bootloaderIds() override {
        ++cam.polls;
        // The leave request is looked at first because switchRequested stays set after the switch.
        // With bootAppearsAfter 3, polls 1 and 2 find nothing and poll 3 finds the boot loader;
        // with bootLeavesAfter 2, poll 1 still finds it and poll 2 does not.
        const bool present = cam.leaveRequested ? cam.bootLeavesAfter < 0 || cam.polls < cam.bootLeavesAfter
                                                : cam.switchRequested && cam.bootAppearsAfter >= 0 &&
                                                      cam.polls >= cam.bootAppearsAfter;
        return present ? std::vector<std::string>{"boot-1"} : std::vector<std::string>{};
    }
    // Adds up the time and returns at once, so waits made through the host take no real time in
    // the timeout cases.
    void sleepMs(uint32_t ms) override { slept += ms; }

    FakeCamera& cam;
    Model model, bootModel;
    uint64_t slept = 0;
};

struct Outcome {
    HRESULT hr = 0;
    std::vector<int> progress;
};

void OnProgress(int percent, void* ctx) {
    static_cast<std::vector<int>*>(ctx)->push_back(percent);
}

// Runs one whole update from a temporary file, since UpdateFirmware takes a path. The file is
// removed when this function returns, after the update has finished with it.
Outcome Update(FakeCamera& cam, const std::vector<uint8_t>& package, const char* id = "usb-cam") {
    FakeHost host(cam);
    PackageFile file(package);
    Outcome r;
    r.hr = UpdateFirmware(id, file.path(), OnProgress, &r.progress, host);
    return r;
}

// Equal neighbours are allowed, since several steps may round to the same percentage. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void ExpectProgressRisesTo100(const std::vector<int>& p) {
    ASSERT_FALSE(p.empty());
    for (size_t i = 1; i < p.size(); ++i) ASSERT_LE(p[i - 1], p[i]) << i;
    EXPECT_GE(p.front(), 0);
    EXPECT_EQ(p.back(), 100);
}

// Always returns n bytes, with 0x5A for those past the end of v. A store that was never written
// thus gives a failed comparison, not a read out of bounds.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
    std::vector<uint8_t> out(n, 0x5A);
    for (size_t i = 0; i < n && from + i < v.size(); ++i) out[i] = v[from + i];
    return out;
}

// Images: sensor 10000 bytes at 0, FPGA 70000 bytes at 10000 (two sectors), firmware 4097 bytes.
const std::vector<uint8_t> kSensor = Pattern(10000, 1), kFpga = Pattern(70000, 2),
                           kFirmware = Pattern(4097, 3);

// The order fixes the offsets that Header names: sensor at 0, FPGA at 10000, firmware at 10000 +
// 70000 = 80000. Change both together.
std::vector<uint8_t> AllImages() {
    std::vector<uint8_t> v = kSensor;
    v.insert(v.end(), kFpga.begin(), kFpga.end());
    v.insert(v.end(), kFirmware.begin(), kFirmware.end());
    return v;
}

// The extra lines go in front and must end with their own newline, or they would run into the
// MODEL line.
std::string Header(const std::string& extra = "", const std::string& model = "VX-2-H") {
    return extra + "MODEL:" + model + "\nSENSOR:0:10000\nFPGA:1.1:10000:70000\nFIRMWARE:2.0.1:80000:4097\n";
}

TEST(FwUpdater, PlainCameraGetsEveryImageErasedWrittenAndVerified) {
    FakeCamera cam;
    const Outcome r = Update(cam, MakePackage(Header(), AllImages()));
    ASSERT_EQ(r.hr, ZECAM_S_OK);
    EXPECT_EQ(Slice(cam.stores[0], 0, kSensor.size()), kSensor);
    EXPECT_EQ(Slice(cam.stores[1], 0, kFpga.size()), kFpga);
    EXPECT_EQ(Slice(cam.stores[2], 0, kFirmware.size()), kFirmware);
    // The 4097-byte image: a whole block at 0 and one byte padded with 0xFF to 4096 at address 16.
    EXPECT_EQ(cam.count("ota 255 0 4096"), 2u); // FPGA and firmware
    EXPECT_EQ(cam.count("ota 255 16 4096"), 2u);
    // Two blocks of 4096 less the 4097 image bytes leave 4095 bytes, all of which must be 0xFF and
    // not the 0x5A of untouched flash.
    EXPECT_EQ(Slice(cam.stores[2], 4097, 4096 * 2 - 4097), std::vector<uint8_t>(4096 * 2 - 4097, 0xFF));
    // The 70000-byte FPGA image erases sectors 0 and 1, the 4097-byte firmware sector 0 only.
    EXPECT_EQ(cam.count("erase 255 0"), 2u);
    EXPECT_EQ(cam.count("erase 255 1"), 1u);
    EXPECT_EQ(cam.count("reboot"), 1u);
    // The reset has to be the last thing asked of the camera, after the reboot and all flash work.
    EXPECT_EQ(cam.log.back(), "reset");
    ExpectProgressRisesTo100(r.progress);
    EXPECT_TRUE(cam.ledUsed);
    EXPECT_EQ(cam.led[0], 0);
    EXPECT_EQ(cam.opens, cam.closes);
    EXPECT_EQ(cam.log.front(), "open usb-cam;updatefw=");
}

// Every way out: the status, and whether any block reached the flash. The device is always closed with
// its LED off.
TEST(FwUpdater, FailuresEndTheUpdateWithTheirStatus) {
    const struct {
        const char* name;
        std::function<void(FakeCamera&)> setup;
        std::string header;
        HRESULT expected;
        bool blocksWritten;
    } cases[] = {
        {"erase of a later sector fails", [](FakeCamera& c) { c.failSector = 1; }, Header(),
         ZECAM_E_GEN_FAILURE,
         true}, // the sensor image (one sector) is written before the FPGA's second sector fails
        {"read-back differs", [](FakeCamera& c) { c.corruptAddress = 16; }, Header(), ZECAM_E_CRC, true},
        {"reload after an unverified FPGA write fails",
         [](FakeCamera& c) { c.reloadResult = ZECAM_E_NOTIMPL; }, Header("SPI:1\n"), ZECAM_E_NOTIMPL, true},
        {"model not in the package", [](FakeCamera&) {}, Header("", "VX-3"), ZECAM_E_INVALIDARG, false},
        {"hardware above the range", [](FakeCamera& c) { c.hardware = "2.6"; }, Header("HARDWARE:1.0:2.5\n"),
         ZECAM_E_INVALIDARG, false},
        {"hardware unreadable as a version", [](FakeCamera& c) { c.hardware = "rev B"; },
         Header("HARDWARE:1.0:2.5\n"), ZECAM_E_INVALIDARG, false},
        {"boot loader never appears",
         [](FakeCamera& c) { c.flags = kBootloaderFlags, c.bootAppearsAfter = -1; }, Header(),
         ZECAM_E_TIMEOUT, true},
        {"boot loader never leaves",
         [](FakeCamera& c) { c.flags = kBootloaderFlags, c.bootLeavesAfter = -1; }, Header(), ZECAM_E_TIMEOUT,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera cam;
        // Has to run before Update, which builds the FakeHost and with it the model from
        // cam.flags.
        c.setup(cam);
        const Outcome r = Update(cam, MakePackage(c.header, AllImages()));
        EXPECT_EQ(r.hr, c.expected) << std::hex << r.hr;
        EXPECT_EQ(cam.count("ota") > 0, c.blocksWritten);
        EXPECT_EQ(cam.opens, cam.closes);
        EXPECT_EQ(cam.led[0], 0);
        // An update refused early may report no progress at all. If it did report some, it must
        // stop short of 100, which is kept for success.
        if (!r.progress.empty()) {
            EXPECT_LT(r.progress.back(), 100);
        }
    }
}

TEST(FwUpdater, AnEraseFailureStopsBeforeItsImageIsWritten) {
    FakeCamera cam;
    cam.failSector = 1;
    ASSERT_EQ(Update(cam, MakePackage(Header(), AllImages())).hr, ZECAM_E_GEN_FAILURE);
    // Zone 255 covers FPGA and firmware while the sensor image goes to zone 0, so the sensor's
    // blocks do not disturb this count. Sector 0 of the FPGA is erased before sector 1 fails, and
    // still no block may follow.
    EXPECT_EQ(cam.count("ota 255"), 0u); // nothing of the FPGA image reached its unerased flash
}

TEST(FwUpdater, AReadBackMismatchIsRetriedFiveTimes) {
    FakeCamera cam;
    cam.corruptAddress = 16;
    ASSERT_EQ(Update(cam, MakePackage(Header(), AllImages())).hr, ZECAM_E_CRC);
    // Address 16 is the second block of the sensor image, the first image written. Five is the
    // total number of writes of that block, the first one included, before the update gives up.
    EXPECT_EQ(cam.count("ota 0 16 4096"), 5u);
}

TEST(FwUpdater, ImagesOfMoreThan256SectorsAreRefusedBeforeAnyErase) {
    FakeCamera cam;
    // 16777217 bytes, one more than 256 full sectors. The last byte would need sector 256, which
    // does not fit the uint8_t sector argument and would wrap to 0.
    const uint32_t n = 256 * 65536 + 1;
    const Outcome r = Update(cam, MakePackage("MODEL:VX-2-H\nFIRMWARE:1.0.0:0:" + std::to_string(n) + "\n",
                                              std::vector<uint8_t>(n, 0x11)));
    EXPECT_EQ(r.hr, ZECAM_E_INVALIDARG);
    EXPECT_EQ(cam.count("erase"), 0u);
    EXPECT_EQ(cam.opens, cam.closes);
}

TEST(FwUpdater, BootloaderCamerasAreSwitchedWrittenAndLeftAgain) {
    FakeCamera cam;
    cam.flags = kBootloaderFlags;
    cam.bootAppearsAfter = 3;
    cam.bootLeavesAfter = 2;
    // Only the firmware is named, although the body carries all three images, so each "ota 255"
    // entry below belongs to the firmware.
    const Outcome r = Update(cam, MakePackage("MODEL:VX-2-H\nFIRMWARE:2.0.1:80000:4097\n", AllImages()));
    ASSERT_EQ(r.hr, ZECAM_S_OK);
    EXPECT_EQ(Slice(cam.stores[2], 0, kFirmware.size()), kFirmware);
    // In the boot loader blocks are 512 bytes at byte addresses, the last one padded.
    EXPECT_EQ(cam.count("ota 255 0 512"), 1u);
    // 4097 bytes make eight full blocks, at 0 to 3584, and a ninth at 4096 that holds one image
    // byte and 511 of padding.
    EXPECT_EQ(cam.count("ota 255 4096 512"), 1u);
    EXPECT_EQ(cam.count("erase"), 0u);
    EXPECT_EQ(cam.count("open boot-1;updatefw="), 1u);
    EXPECT_EQ(cam.count("write rebootloader"), 1u);
    // Once for the camera that is asked to switch and once for the boot loader that takes the
    // image.
    EXPECT_EQ(cam.opens, 2);
    EXPECT_EQ(cam.closes, 2);
    ExpectProgressRisesTo100(r.progress);
    EXPECT_FALSE(cam.ledUsed); // no activity light on boot-loader cameras
}

// The firmware image's other roads: the byte stream, the network "enum" image, and HID transfers (no
// erase, no other image, announced and closed, blocks of the HID payload at byte addresses).
TEST(FwUpdater, ByteStreamEnumAndHidTransfers) {
    // In the first two rows "ota 255 0 4096" must occur once, not twice as for a plain camera,
    // because the firmware takes the other road and only the FPGA is written in blocks. With a
    // payload of 61, 67 blocks cover 4087 bytes and the last one carries the remaining 10 without
    // padding.
    const struct {
        const char* name;
        const char* flag;
        int hidPayload;
        std::vector<std::string> expected; // log entries that must be there
        std::vector<std::string> absent;
    } cases[] = {
        {"byte stream", "IIC:1\n", 0, {"stream 4097", "ota 255 0 4096"}, {"write enum"}}, // FPGA blocks only
        {"enum image", "GIGE:1\n", 0, {"write enum", "ota 255 0 4096"}, {}},
        {"HID payload",
         "",
         61,
         {"ota 255 0 4097", "ota 255 0 61", "ota 255 4087 10", "ota 255 4294967295 4097"},
         {"erase", "ota 0", "reboot", "reset"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera cam;
        cam.hidPayload = c.hidPayload;
        const Outcome r = Update(cam, MakePackage(Header(c.flag), AllImages()));
        ASSERT_EQ(r.hr, ZECAM_S_OK);
        for (const auto& e : c.expected) EXPECT_EQ(cam.count(e), 1u) << e;
        for (const auto& e : c.absent) EXPECT_EQ(cam.count(e), 0u) << e;
        // HID transfers end up in the firmware store, while the other two roads leave their data
        // in the stream.
        const std::vector<uint8_t> written =
            c.hidPayload ? Slice(cam.stores[2], 0, kFirmware.size()) : cam.stream;
        EXPECT_EQ(written, kFirmware);
        ExpectProgressRisesTo100(r.progress);
        EXPECT_EQ(cam.opens, cam.closes);
    }
}

TEST(FwUpdater, ModelNamesAndHardwareRange) {
    // Spaces and the "(USB2.0)" or "(USB3.0)" ending of the camera's name do not count, but the
    // rest must match a package model in full, so "Two" does not cover "Two Words". Both ends of
    // the hardware range are allowed.
    const struct {
        const char* camera;
        const char* packageModels;
        const char* hardware;
        const char* range;
        HRESULT expected;
    } cases[] = {
        {"VX-2-H", "*", "9.9", "", ZECAM_S_OK},
        {"Two Words(USB2.0)", "TwoWords", "1.0", "", ZECAM_S_OK},
        {"Two Words(USB3.0)", "Other:TwoWords", "1.0", "", ZECAM_S_OK},
        {"Two Words", "Two", "1.0", "", ZECAM_E_INVALIDARG},
        {"VX-2-H", "VX-2-H", "7.7", "HARDWARE:0.0:0.0\n", ZECAM_S_OK}, // all zero: no check
        {"VX-2-H", "VX-2-H", "1.0", "HARDWARE:1.0:2.5\n", ZECAM_S_OK},
        {"VX-2-H", "VX-2-H", "2.5", "HARDWARE:1.0:2.5\n", ZECAM_S_OK},
        {"VX-2-H", "VX-2-H", "0.9", "HARDWARE:1.0:2.5\n", ZECAM_E_INVALIDARG},
        {"VX-2-H", "VX-2-H", "", "HARDWARE:1.0:2.5\n", ZECAM_S_OK}, // no version text: not checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " / " + c.packageModels + " / " + c.hardware);
        FakeCamera cam;
        cam.name = c.camera;
        cam.hardware = c.hardware;
        // A 16-byte sensor image keeps the accepted rows to one small write, since only the checks
        // before it matter here.
        const Outcome r =
            Update(cam, MakePackage(std::string(c.range) + "MODEL:" + c.packageModels + "\nSENSOR:0:16\n",
                                    Pattern(16, 5)));
        EXPECT_EQ(r.hr, c.expected);
        EXPECT_EQ(cam.opens, cam.closes);
    }
}

TEST(FwUpdater, UnopenableDeviceAndUnreadablePackage) {
    FakeCamera cam;
    EXPECT_EQ(Update(cam, MakePackage(Header(), AllImages()), "missing").hr, ZECAM_E_INVALIDARG);
    std::vector<uint8_t> truncated = MakePackage(Header(), AllImages());
    // The digest in front still covers the lost byte, so the package no longer matches it.
    truncated.resize(truncated.size() - 1);
    EXPECT_EQ(Update(cam, truncated).hr, ZECAM_E_INVALIDARG);
    // Both updates share this log. The first one left "open missing", so the prefix has to name
    // the id of the second.
    EXPECT_EQ(cam.count("open usb-cam"), 0u); // the package is checked before the device is opened
}

} // namespace
} // namespace zecam::test
