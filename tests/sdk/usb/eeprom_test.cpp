// EEPROM, data port, flash, the stored name and serial, and the named device fields.
#include "simfixture.h"

#include <cstring>
#include <hidapi/hidapi.h>

namespace zecam::test {
namespace {

using sim::CameraConfig;
using sim::CameraFirmware;
using sim::FwRequest;

// A camera that acknowledges EEPROM writes without keeping them.
class ForgetfulCamera : public CameraFirmware {
public:
    using CameraFirmware::CameraFirmware;

protected:
    // Claims request 0xEE before the base camera can store it. Returning false leaves other
    // requests to the normal handling, so reading back still shows the old contents.
    bool onVendorRequest(const FwRequest& call, uint8_t*, sim::UrbResult& reply) override {
        if (call.request != 0xEE) return false;
        // Status 0 with the full length looks like a complete transfer, so the write itself gives
        // the transport no reason to fail.
        reply = {0, call.length};
        return true;
    }
};

// Repeatable test pattern, cut to 8 bits. The i * 7 part repeats after 256 bytes, so i >> 8 is
// added to tell the pages apart: with seed 3, byte 0 is 3 and byte 256 is 4. A piece stored at the
// wrong offset therefore shows up in a comparison.
std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// Builds the 72-byte record as it lies in the EEPROM: 8 magic bytes without their terminator, then
// a 64-byte name field filled up with zeros. A name of 64 bytes or more fills the field and leaves
// no terminator. The magic must have at least 8 characters, since memcpy reads that many.
std::vector<uint8_t> NameRecord(const char* magic, const std::vector<uint8_t>& name) {
    std::vector<uint8_t> r(72, 0);
    std::memcpy(r.data(), magic, 8);
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 64), r.begin() + 8);
    return r;
}

class EepromTest : public SimTest {
protected:
    // Plugs in a camera and opens it. A failed ASSERT here leaves just this helper, so the test
    // body would still go on. The model has to be set before Open, which is handed its address.
    void Camera(uint32_t eepromSize = 0x10000, uint64_t flags = 0x81041449ull | (1ull << 58)) {
        CameraConfig config;
        config.eepromSize = eepromSize;
        config.modelFlags = flags;
        cam = bus->addCamera(config);
        ASSERT_TRUE(cam);
        model = CameraModel(flags);
        usb = Open(cam, &model);
    }
    // Releases the transport while the base fixture is still up. Left to the member destructor, it
    // would be closed after SimTest::TearDown had run.
    void TearDown() override {
        usb.reset();
        SimTest::TearDown();
    }

    CameraFirmware* cam = nullptr;
    // Declared before usb so that it is destroyed after it; the transport is opened with a pointer
    // to this object.
    Model model;
    std::unique_ptr<CUsb> usb;
};

TEST_F(EepromTest, PiecesOf4096) {
    Camera();
    // One byte more than a piece, so the transfer has to split into 4096 + 1.
    const std::vector<uint8_t> data = Bytes(4097, 3);
    ASSERT_EQ(usb->bWrEEPROM(0x100, data.data(), 4097), 4097);
    const auto writes = cam->requests(0xEE);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, 0x100);
    EXPECT_EQ(writes[0].length, 4096);
    // The second piece goes on where the first ended: 0x100 + 0x1000 = 0x1100.
    EXPECT_EQ(writes[1].value, 0x100 + 4096);
    EXPECT_EQ(writes[1].length, 1);
    EXPECT_EQ(cam->eeprom(0x100, 4097), data);

    // Drops the write requests so that the counts below belong to the read.
    cam->clearRequests();
    std::vector<uint8_t> back(4097);
    ASSERT_EQ(usb->bRdEEPROM(0x100, back.data(), 4097), 4097);
    EXPECT_EQ(back, data);
    EXPECT_EQ(cam->requests(0xEF).size(), 2u);

    cam->clearRequests();
    EXPECT_EQ(usb->bRdEEPROM(0, back.data(), 0), 0); // nothing sent
    EXPECT_EQ(usb->bWrEEPROM(0, back.data(), 0), 0);
    EXPECT_TRUE(cam->requests().empty());
    // Reported as 0xFFFF although the camera was set up with 0x10000 bytes, so the value is not an
    // exact byte count here.
    EXPECT_EQ(usb->GetEEPROMSize(), 0xFFFF);
}

// The EEPROM request carries a 16-bit address: an access past 64 KiB is refused, never wrapped to 0.
TEST_F(EepromTest, NoWrapPast64KiB) {
    Camera();
    // Kept to show that the start of the EEPROM is untouched: 0xFFE0 + 0x40 is 0x10020, and a
    // wrapped write would land on bytes 0 to 0x1F.
    const std::vector<uint8_t> head = cam->eeprom(0, 0x40);
    const std::vector<uint8_t> data = Bytes(0x40, 9);
    EXPECT_EQ(usb->bWrEEPROM(0xFFE0, data.data(), 0x40), ZECAM_E_INVALIDARG);
    std::vector<uint8_t> back(0x40);
    EXPECT_EQ(usb->bRdEEPROM(0xFFE0, back.data(), 0x40), ZECAM_E_INVALIDARG);
    // Here the start address itself does not fit 16 bits; cut down, it would read byte 0.
    EXPECT_EQ(usb->bRdEEPROM(0x10000, back.data(), 1), ZECAM_E_INVALIDARG);
    // The refusal comes before any transfer, so not even the part that fits is written.
    EXPECT_TRUE(cam->requests(0xEE).empty());
    EXPECT_EQ(cam->eeprom(0, 0x40), head);
    // Up to the last byte is fine.
    ASSERT_EQ(usb->bWrEEPROM(0xFFC0, data.data(), 0x40), 0x40);
    // 0xFFC0 + 0x40 is exactly 0x10000: the end is exclusive and the last byte touched is 0xFFFF.
    ASSERT_EQ(usb->bRdEEPROM(0xFFC0, back.data(), 0x40), 0x40);
    EXPECT_EQ(back, data);
}

// Through an EEPROM window the data port's 32-bit addresses carry accesses across 64 KiB.
TEST_F(EepromTest, WindowRoundTripAcross64KiB) {
    Camera();
    // Base and size of the window. EEPROM address a becomes data port address 0x8000 + a, so
    // 0xF000 becomes 0x17000.
    usb->eeprom().setWindow(0x8000, 0x20000);
    const std::vector<uint8_t> data = Bytes(0x2000, 5);
    ASSERT_EQ(usb->bWrEEPROM(0xF000, data.data(), 0x2000), 0x2000); // data port 0x17000..0x19000
    EXPECT_EQ(cam->dataPort(0x17000, 0x2000), data);
    const auto writes = cam->requests(0x21);
    // 0x2000 bytes make two pieces of 4096, now sent as data port requests 0x21 instead of 0xEE.
    ASSERT_EQ(writes.size(), 2u);
    // The 32-bit address is split over two request fields: 0x17000 gives index 1 and value 0x7000,
    // and the second piece at 0x18000 gives value 0x8000.
    EXPECT_EQ(writes[0].index, 1);
    EXPECT_EQ(writes[0].value, 0x7000);
    EXPECT_EQ(writes[1].value, 0x8000);
    std::vector<uint8_t> back(0x2000);
    ASSERT_EQ(usb->bRdEEPROM(0xF000, back.data(), 0x2000), 0x2000);
    EXPECT_EQ(back, data);
    // The window's last 192 bytes belong to the camera.
    EXPECT_EQ(usb->bWrEEPROM(0x20000 - 192 - 0x10, data.data(), 0x11), ZECAM_E_INVALIDARG);
    // The usable part ends at 0x20000 - 192 = 0x1FF40. From 0x1FF30, 0x10 bytes end exactly there,
    // while the 0x11 bytes above go one too far.
    EXPECT_EQ(usb->bWrEEPROM(0x20000 - 192 - 0x10, data.data(), 0x10), 0x10);
    // 0xFFFFFFF0 + 0x20 overflows 32 bits to 0x10, so a bounds check on the plain sum would let
    // this pass.
    EXPECT_EQ(usb->bRdEEPROM(0xFFFFFFF0, back.data(), 0x20), ZECAM_E_INVALIDARG);
}

TEST_F(EepromTest, StoredName) {
    Camera();
    char name[64];
    // 63 characters and the terminator fill the 64-byte name field; one more character, tried
    // below, is refused.
    const std::string longest(63, 'n');
    EXPECT_EQ(usb->WriteStoredName(longest.c_str()), ZECAM_S_OK);
    ASSERT_EQ(usb->ReadInfoField("name", name, 0), ZECAM_S_OK);
    EXPECT_EQ(std::string(name), longest);
    EXPECT_EQ(usb->WriteStoredName(std::string(64, 'n').c_str()), ZECAM_E_INVALIDARG);
    EXPECT_EQ(usb->bWritePtr("name", nullptr, 0), ZECAM_E_POINTER);
    EXPECT_EQ(usb->bWritePtr("name", "scope 2", 0), ZECAM_S_OK);

    // A raw record to plant in the EEPROM, the result expected from reading it, and the expected
    // text, or null where the buffer is not compared.
    struct Case {
        std::vector<uint8_t> record;
        HRESULT hr;
        const char* name;
    };
    const std::vector<uint8_t> tooLong(64, 'x'); // 64 name bytes without a terminator
    // A wrong magic gives ZECAM_E_CRC and a valid record with an empty name gives ZECAM_S_FALSE. A
    // name without a terminator still succeeds, cut so that the terminator fits.
    const Case cases[] = {
        {NameRecord("$NAMEV1$", {'s', 'c', 'o', 'p', 'e'}), ZECAM_S_OK, "scope"},
        {NameRecord("$NAMEV2$", {'s'}), ZECAM_E_CRC, nullptr},
        {NameRecord("$NAMEV1$", {}), ZECAM_S_FALSE, nullptr},
        {NameRecord("$NAMEV1$", tooLong), ZECAM_S_OK,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        // The record starts at EEPROM address 0. Writing it through the camera bypasses the
        // transport's own checks, which would not let some of these records be stored.
        cam->writeEeprom(0, c.record);
        // Fills the buffer with non-zero bytes so that a missing terminator cannot be hidden by
        // zeros from an earlier read.
        std::memset(name, 0x55, sizeof name);
        EXPECT_EQ(usb->ReadInfoField("name", name, 0), c.hr);
        if (c.name) {
            EXPECT_EQ(std::string(name), c.name); // terminated within the 64 bytes
        }
    }

    // By id: the query opens the camera itself, so it finds it busy while a transport holds it.
    char byId[64];
    EXPECT_EQ(CUsb::QueryStoredName(UsbId(*cam).c_str(), byId), ZECAM_E_BUSY);
    // Gives the camera free; without this, the queries below would also end in ZECAM_E_BUSY.
    usb.reset();
    // The same records must give the same results by id as through an open transport.
    for (const Case& c : cases) {
        cam->writeEeprom(0, c.record);
        std::memset(byId, 0x55, sizeof byId);
        EXPECT_EQ(CUsb::QueryStoredName(UsbId(*cam).c_str(), byId), c.hr);
        if (c.name) {
            EXPECT_EQ(std::string(byId), c.name);
        }
    }
}

TEST_F(EepromTest, StoredNameReadBackMismatch) {
    CameraConfig config;
    auto forgetful = bus->add(std::make_unique<ForgetfulCamera>(config));
    ASSERT_TRUE(forgetful);
    model = CameraModel();
    usb = Open(forgetful, &model);
    // The camera reported success for the write, so it takes reading the record back to notice
    // that nothing was stored.
    EXPECT_EQ(usb->WriteStoredName("scope"), ZECAM_E_CRC);
}

TEST_F(EepromTest, VersionTextsAlwaysTerminated) {
    Camera();
    struct Case {
        std::string text;
        HRESULT hr;
        std::string read;
    };
    // The caller's buffer holds 16 bytes, so at most 15 characters and the terminator come back. A
    // longer text is cut and still counts as success, while an empty one is a failure.
    const Case cases[] = {
        {"2.1.7", ZECAM_S_OK, "2.1.7"},
        {"1234567890abcdef", ZECAM_S_OK, "1234567890abcde"}, // 16 bytes without terminator
        {"1234567890abcdefXYZ", ZECAM_S_OK, "1234567890abcde"},
        {"", ZECAM_E_FAIL, ""},
    };
    for (const Case& c : cases) {
        // Both versions get the same text, so one table checks both fields.
        cam->setVersionTexts(c.text, c.text);
        char out[16];
        for (const char* field : {"fwversion", "hwversion"}) {
            std::memset(out, 0x55, sizeof out);
            EXPECT_EQ(usb->ReadInfoField(field, out, 0), c.hr) << field << " " << c.text;
            if (c.hr == ZECAM_S_OK) {
                EXPECT_EQ(std::string(out), c.read) << field;
            }
        }
    }
}

TEST_F(EepromTest, DefectBlockAndSerial) {
    Camera();
    // Writes a defect block at data port address 0: the size n in the first four bytes, the
    // version in byte 4, and the serial at offset n in a 48-byte tail. The size word does not
    // count that tail, so n = 16 makes a block of 64 bytes. The serial must not exceed 48
    // characters, or the copy would run past the vector.
    auto block = [&](uint32_t n, const std::string& serial, uint8_t version = '2') {
        std::vector<uint8_t> b(n + 48, 0);
        std::memcpy(b.data(), &n, 4);
        b[4] = version;
        std::copy(serial.begin(), serial.end(), b.begin() + n);
        cam->writeDataPort(0, b);
    };
    char sn[32];
    block(16, "ZK2512231200A");
    std::vector<uint8_t> read;
    // The result counts the tail as well: 16 + 48 = 64 bytes.
    EXPECT_EQ(usb->bReadDefect(read), 16 + 48);
    EXPECT_EQ(CUsb::QueryStoredSerial(UsbId(*cam).c_str(), sn), ZECAM_E_BUSY); // the transport holds it
    usb.reset();
    EXPECT_EQ(CUsb::QueryStoredSerial(UsbId(*cam).c_str(), sn), ZECAM_S_OK);
    EXPECT_STREQ(sn, "ZK2512231200A");

    struct Case {
        uint32_t n;
        std::string serial;
        uint8_t version;
    };
    const Case refused[] = {
        {16, std::string(32, 'A'), '2'}, // not terminated within 31 characters
        {8, "ZK2512231200A", '2'},       // header too short
        {16, "ZK2512231200A", '1'},      // no serial in this version
        {16, "ZK25\x01", '2'},           // not printable
    };
    for (const Case& c : refused) {
        block(c.n, c.serial, c.version);
        // Overwrites the serial left by the successful query.
        std::memset(sn, 0x55, sizeof sn);
        EXPECT_EQ(CUsb::QueryStoredSerial(UsbId(*cam).c_str(), sn), ZECAM_E_FAIL) << c.n << " " << c.version;
    }

    // The camera's size word is bounded: 0 and above 0x400000 read nothing.
    usb = Open(cam, &model);
    // The two values just outside the accepted range; the upper limit itself is covered by
    // DefectSizeCappedAt4MiB.
    for (uint32_t n : {0u, 0x400001u}) {
        std::vector<uint8_t> word(4);
        std::memcpy(word.data(), &n, 4);
        cam->writeDataPort(0, word);
        EXPECT_EQ(usb->bReadDefect(read), 0) << n;
    }
}

TEST_F(EepromTest, DefectSizeCappedAt4MiB) {
    Camera();
    const uint32_t n = 0x400000;
    cam->writeDataPort(0, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&n),
                                               reinterpret_cast<const uint8_t*>(&n) + 4));
    cam->clearRequests();
    std::vector<uint8_t> read;
    // The size word is still accepted at the limit, but the total is capped too: n + 48 would be
    // 0x400030, and 0x400000 comes back.
    EXPECT_EQ(usb->bReadDefect(read), 0x400000);
    EXPECT_EQ(read.size(), 0x400000u);
    // One request for the size word, then 0x400000 / 4096 = 1024 pieces for the block, 1025 in
    // all.
    EXPECT_EQ(cam->requests(0x20).size(), 1u + 0x400000 / 4096);
}

// A transport with one flash zone of 256 KiB at flash address 0x10000.
class FlashUsb : public CUsb {
public:
    using CUsb::CUsb;
    // Zones other than 1 report size 0, which makes flash operations on them fail as they do in
    // plain CUsb.
    uint32_t GetFlashSize(unsigned zone) override { return zone == 1 ? 0x40000 : 0; }
    // Turns an offset within the zone into a flash address, such as 0x800 into 0x10800. It does
    // not check the offset against the zone's size.
    uint32_t GetFlashAddr(unsigned zone, uint32_t address) override {
        return zone == 1 ? 0x10000 + address : 0xFFFFFFFF;
    }
};

TEST_F(EepromTest, FlashOperations) {
    Camera();
    // Constants on every device, and no zone in CUsb itself.
    EXPECT_EQ(usb->bRwcFlash(1, 0, 0, nullptr), 0x10000);
    // The 1024 here and the 0x10000 above are the units that the refused cases below are built
    // around: pages for reading and writing, blocks for erasing.
    EXPECT_EQ(usb->bRwcFlash(2, 0, 0, nullptr), 1024);
    EXPECT_EQ(usb->bRwcFlash(84, 0, 0, nullptr), 3000);
    EXPECT_EQ(usb->bRwcFlash(0, 0, 0, nullptr), 0);
    EXPECT_EQ(usb->bRwcFlash(7, 0, 0, nullptr), ZECAM_E_INVALIDARG);
    std::vector<uint8_t> page = Bytes(1024, 1);
    EXPECT_EQ(usb->bRwcFlash(5, 0, 1024, page.data()), ZECAM_E_INVALIDARG); // size 0

    usb.reset(); // one transport holds the camera at a time
    FlashUsb flash(&resIndex, 1, &model, nullptr, UsbId(*cam).c_str(), 4, 0);
    ASSERT_EQ(flash.bOpenUSB(1), ZECAM_S_OK);
    // The zone number sits in the top byte of the first argument and the operation in the low
    // bits, so zone1 | 5 writes in zone 1.
    const uint32_t zone1 = 1u << 24;
    EXPECT_EQ(flash.bRwcFlash(zone1 | 0, 0, 0, nullptr), 0x40000);
    EXPECT_EQ(flash.bRwcFlash(zone1 | 5, 0x800, 1024, page.data()), ZECAM_S_OK);
    // The write went to zone offset 0x800, which GetFlashAddr maps to 0x10800.
    EXPECT_EQ(cam->flash(0x10800, 1024), page);
    struct Case {
        uint32_t op, address, length;
        bool buffer;
    };
    // In order: address off a page, length not whole pages, no buffer, start at the zone's end,
    // end at 0x40400 past the zone, erase off a block, erase up to 0x50000. The 2048-byte read
    // must be refused before the buffer is used, because page holds 1024 bytes.
    const Case bad[] = {
        {5, 0x801, 1024, true},       {5, 0x800, 1000, true},   {5, 0x800, 1024, false},
        {5, 0x40000, 1024, true},     {4, 0x3FC00, 2048, true}, {6, 0x8000, 0x10000, false},
        {6, 0x30000, 0x20000, false},
    };
    for (const Case& c : bad)
        EXPECT_EQ(flash.bRwcFlash(zone1 | c.op, c.address, c.length, c.buffer ? page.data() : nullptr),
                  ZECAM_E_INVALIDARG)
            << c.op << " " << c.address << " " << c.length;
    EXPECT_EQ(flash.bRwcFlash(zone1 | 4, 0, 1024, page.data()), ZECAM_E_NOTIMPL); // CUsb cannot read flash
    EXPECT_EQ(flash.bRwcFlash(zone1 | 6, 0, 0x10000, nullptr), ZECAM_S_OK);
    // Erasing the first block covers flash 0x10000 to 0x1FFFF and with it the page written above;
    // erased bytes read 0xFF.
    EXPECT_EQ(cam->flash(0x10800, 1024), std::vector<uint8_t>(1024, 0xFF));
    EXPECT_EQ(flash.bRwcFlash(zone1 | 3, 0, 0, nullptr), ZECAM_S_OK);
    cam->setFlashBusy(true);
    // Operation 3 asks for the state: ZECAM_S_OK when idle, ZECAM_E_PENDING while the flash is
    // busy.
    EXPECT_EQ(flash.bRwcFlash(zone1 | 3, 0, 0, nullptr), ZECAM_E_PENDING);
}

TEST_F(EepromTest, NamedFields) {
    Camera();
    uint16_t id = 0;
    EXPECT_EQ(usb->ReadInfoField("pid", &id, 0), ZECAM_S_OK);
    EXPECT_EQ(id, cam->productId());
    // This field comes back as the return value, so no buffer is passed.
    EXPECT_EQ(usb->ReadInfoField("revision", nullptr, 0), 0x0100);
    EXPECT_EQ(usb->ReadInfoField("bootloader", nullptr, 0), 0);
    EXPECT_EQ(usb->ReadInfoField("sn", &id, 0), ZECAM_E_NOTIMPL); // HID devices only
    EXPECT_EQ(usb->ReadInfoField("oemid", &id, 0), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb->ReadInfoField("nonsense", &id, 0), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb->bWritePtr("sn", "ZK1", 0), ZECAM_E_NOTIMPL);
    EXPECT_EQ(usb->bWritePtr("bootloader", nullptr, 0), ZECAM_S_OK);
    EXPECT_EQ(usb->bWritePtr("rebootloader", nullptr, 0), ZECAM_S_OK);
    // The two restart fields send different requests, 0x83 for "bootloader" and 0xE0 for
    // "rebootloader", one of each.
    EXPECT_EQ(cam->requests(0x83).size(), 1u);
    EXPECT_EQ(cam->requests(0xE0).size(), 1u);

    // "mcuversion" needs a fan or cooler, which this model has not.
    char text[32];
    EXPECT_EQ(usb->ReadInfoField("mcuversion", text, 0), ZECAM_E_NOTIMPL);
}

TEST_F(EepromTest, McuVersion) {
    // Adds bit 0x10000 to the usual flags; without it the same field gives ZECAM_E_NOTIMPL in
    // NamedFields.
    Camera(0x8000, 0x81041449ull | 0x10000 | (1ull << 58));
    // Each register packs two numbers, low byte first: 0x0302 is 2 then 3, 0x1904 is 4 then 0x19 =
    // 25, and 0x1F0C is 12 then 0x1F = 31.
    cam->setReg(0xFD00, 0x0302); // 2.3
    cam->setReg(0xFB00, 0x1904); // .4, 2025
    cam->setReg(0xF900, 0x1F0C); // 12, 31
    char text[32];
    ASSERT_EQ(usb->ReadInfoField("mcuversion", text, 0), ZECAM_S_OK);
    EXPECT_STREQ(text, "2.3.4.20251231");
    EXPECT_EQ(cam->reg(0x4F00), 1);
    // Both bytes become 0x99 = 153, which is no possible month or day, and the version is refused.
    for (uint16_t r : {0xFD00, 0xFB00, 0xF900}) cam->setReg(r, 0x9999);
    EXPECT_EQ(usb->ReadInfoField("mcuversion", text, 0), ZECAM_E_NOTIMPL);
}

} // namespace
} // namespace zecam::test

namespace zecam::test {
namespace {

// The serial and version fields of a HID device come from its field reports, text from byte 4.
using HidFieldTest = HidSimTest;

TEST_F(HidFieldTest, SerialAndVersionStayBounded) {
    // Copies the characters without a terminator; the cases that need one append '\0' to the
    // string themselves.
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };

    char sn[32];
    accessory->setField(0xFF02, text(std::string("ZK2512231200A") + '\0'));
    EXPECT_EQ(usb->ReadInfoField("sn", sn, 0), ZECAM_S_OK);
    EXPECT_STREQ(sn, "ZK2512231200A");
    accessory->setField(0xFF02, text(std::string(60, 'Z'))); // 60 characters, no terminator
    EXPECT_EQ(usb->ReadInfoField("sn", sn, 0), ZECAM_E_NOTIMPL);
    accessory->setField(0xFF02, text(std::string("zk25") + '\0')); // must begin with a capital
    EXPECT_EQ(usb->ReadInfoField("sn", sn, 0), ZECAM_E_NOTIMPL);

    char version[16];
    accessory->setField(0xFF01, text(std::string(60, '9')));
    // Unlike the serial, an overlong version is cut to the 15 characters that fit and not refused.
    EXPECT_EQ(usb->ReadInfoField("fwversion", version, 0), ZECAM_S_OK);
    EXPECT_EQ(std::string(version), std::string(15, '9'));
    EXPECT_EQ(usb->ReadInfoField("hwversion", version, 0), ZECAM_E_NOTIMPL);

    char slot[64];
    // The last argument of ReadInfoField picks the slot: 250 reads field 250 - 240 = 10.
    accessory->setField(250 - 240, text(std::string(60, 's')));
    EXPECT_EQ(usb->ReadInfoField("slotname", slot, 250), ZECAM_S_OK);
    EXPECT_EQ(std::string(slot), std::string(60, 's'));

    EXPECT_EQ(usb->bWritePtr("sn", std::string(60, 'A').c_str(), 0), ZECAM_E_INVALIDARG);
    EXPECT_EQ(usb->bWritePtr("sn", "ZK2512231200B", 0), ZECAM_S_OK);
    // The field last held "zk25", so the capital letter shows that the new serial arrived and the
    // refused one did not matter.
    EXPECT_EQ(accessory->field(0xFF02)[0], 'Z');
}

} // namespace
} // namespace zecam::test
