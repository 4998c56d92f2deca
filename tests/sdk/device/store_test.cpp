// The device's store operations over a fake transport: the defect record (payload, compression, serial
// trailer, the flash-zone path), the flash and EEPROM argument checks, and the firmware block passes on a
// simulated USB camera.
#include "device/defectrecord.h"
#include "fakedevice.h"

#include "../calib/simcamera.h"
#include "../usb/simfixture.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace zecam::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A caller's list as ExtWriteDefect takes it (malloc'd blocks; freed with the list).
struct CallerList {
    std::vector<DefectList> slots;
    std::vector<std::vector<uint32_t>> tables;
    explicit CallerList(const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& points) {
        slots.resize(points.size() + 1);
        slots[0].slot = points.size();
        tables.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            tables[i].push_back(static_cast<uint32_t>(points[i].size()));
            for (auto p : points[i]) tables[i].insert(tables[i].end(), {p.first, p.second});
            slots[i + 1].table = tables[i].data();
        }
    }
    DefectList* get() { return slots.data(); }
};

Bytes Pattern256() {
    Bytes b(256);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 3 + 1);
    return b;
}

// One preview resolution 1000 x 600, one table.
Model OneTableModel(uint64_t flags = 0) {
    static const ModelResolution res[] = {{1000, 600, 30, 1, 1}};
    Model m("Fake", flags);
    m.code = "FAKE";
    m.preview = 1;
    m.reslist = res;
    FixModel(m, 0);
    return m;
}

TEST(DefectRecord, TableRowsOfBinSkipModels) {
    Model m("Fake", 0x20);
    m.preview = 3;
    const unsigned expected[] = {0, 0, 0, 1, 1, 0, 0, 0, 1};
    for (unsigned i = 0; i < 9; ++i) EXPECT_EQ(DefectTableRow(m, i), expected[i]) << i;
    m.flag = 0;
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(DefectTableRow(m, i), i < 3 ? i : i - 3) << i;
}

TEST(DefectRecord, PayloadGroupsInBase255SortedByRowThenColumn) {
    const Model m = OneTableModel();
    ASSERT_EQ(m.defectnum, 1u);
    const struct {
        std::vector<std::pair<uint32_t, uint32_t>> points;
        Bytes payload;
    } cases[] = {
        {{}, {'2', 1, 0, 0, 0, 0, 0}},
        // x = 255 is xh 1, xl 0; (10, 10) and (300, 10) are groups (0, 0) then (1, 0); points keep order.
        {{{10, 10}, {300, 10}, {255, 0}},
         {'2', 1, 0, 3, 0, 0, 0, 0, 0, 1, 0, 10, 10, 1, 0, 2, 0, 10, 0, 45, 0}},
        // (10, 300) and (300, 10): yh sorts first, so (xh 1, yh 0) comes before (xh 0, yh 1).
        {{{10, 300}, {300, 10}}, {'2', 1, 0, 2, 0, 0, 0, 1, 0, 1, 0, 10, 45, 0, 1, 1, 0, 45, 10}},
    };
    for (const auto& c : cases) {
        CallerList list({c.points});
        Bytes payload;
        ASSERT_EQ(EncodeDefectPayload(list.get(), m, payload), ZECAM_S_OK);
        EXPECT_EQ(payload, c.payload);
    }
    Bytes empty;
    ASSERT_EQ(EncodeDefectPayload(nullptr, m, empty), ZECAM_S_OK);
    EXPECT_EQ(empty, (Bytes{'2', 0, 0}));
}

TEST(DefectRecord, RefusedLists) {
    const Model m = OneTableModel();
    const struct {
        const char* name;
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> tables;
    } cases[] = {
        {"table count differs from the model's", {{{1, 1}}, {{2, 2}}}},
        {"x equal to the width", {{{1000, 5}}}},
        {"y equal to the height", {{{5, 600}}}},
        {"negative x", {{{0xFFFFFFFFu, 5}}}},
        {"a point given twice", {{{7, 8}, {9, 9}, {7, 8}}}},
    };
    for (const auto& c : cases) {
        CallerList list(c.tables);
        Bytes payload;
        EXPECT_EQ(EncodeDefectPayload(list.get(), m, payload), ZECAM_E_INVALIDARG) << c.name;
    }
}

// A device whose transport keeps what is written as the defect record and into flash zone 1.
class StoreDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    Bytes defectRecord;
    std::map<uint32_t, Bytes> pages; // zone 1 pages by address
    std::vector<std::string> flashCalls;
    uint32_t zoneSize = 0;
    uint64_t features = 0;
    int resets = 0;

    uint64_t GetFeatureFlags() override { return features; }
    HRESULT bResetDefect() override { return ++resets, ZECAM_S_FALSE; }

    HRESULT bWriteDefect(uint32_t length, const uint8_t* record) override {
        defectRecord.assign(record, record + length);
        return ZECAM_S_OK;
    }
    HRESULT bRwcFlash(uint32_t code, uint32_t address, uint32_t length, uint8_t* buffer) override {
        const uint32_t action = code & 0xFFFFFF;
        flashCalls.push_back(std::to_string(code >> 24) + ":" + std::to_string(action));
        switch (action) {
        case 0:
            return static_cast<HRESULT>(zoneSize);
        case 1:
            return 0x10000;
        case 2:
            return 1024;
        case 3:
            return 0;
        case 5:
            pages[address].assign(buffer, buffer + length);
            return 0;
        case 6:
            return 0;
        default:
            return ZECAM_E_NOTIMPL;
        }
    }
};

StoreDevice* NewStore(const Model& m) {
    auto* d = new StoreDevice(&m, new Implcfg(&m, nullptr));
    d->FirstOpen();
    d->transport().m_openResult = ZECAM_S_OK; // a network transport opens itself: taken as open
    return d;
}

Bytes Decompress(const Bytes& record) {
    uint32_t length, payloadLength;
    std::memcpy(&length, record.data(), 4);
    std::memcpy(&payloadLength, record.data() + 5, 4);
    Bytes out(payloadLength);
    unsigned n = payloadLength;
    const int bz = BZ2_bzBuffToBuffDecompress(
        reinterpret_cast<char*>(out.data()), &n,
        const_cast<char*>(reinterpret_cast<const char*>(record.data() + 9)), length - 9, 0, 0);
    EXPECT_EQ(bz, BZ_OK);
    out.resize(n);
    return out;
}

TEST(WrDefect, EmptyTableRecordCarriesTheSerialTrailer) {
    const Model m = OneTableModel();
    StoreDevice* d = NewStore(m);
    std::strcpy(d->serialNumber, "SN2401011");
    ASSERT_EQ(d->WrDefect(nullptr, 0), ZECAM_S_OK);
    const Bytes& r = d->defectRecord;
    ASSERT_GT(r.size(), 9u + 32u);
    uint32_t length;
    std::memcpy(&length, r.data(), 4);
    ASSERT_EQ(r.size(), length + 32u); // the trailer below is read at length
    EXPECT_EQ(r[4], '2');
    EXPECT_EQ(Decompress(r), (Bytes{'2', 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + length)), "SN2401011");
    d->close();
}

TEST(WrDefect, RoundTripOfAFullTableAndLimits) {
    const Model m = OneTableModel();
    StoreDevice* d = NewStore(m);
    std::vector<std::pair<uint32_t, uint32_t>> points;
    for (uint32_t i = 0; i < 3000; ++i) points.push_back({(i * 37) % 1000, (i * 53 + i / 1000) % 600});
    CallerList list({points});
    Bytes payload;
    ASSERT_EQ(EncodeDefectPayload(list.get(), m, payload), ZECAM_S_OK);
    ASSERT_EQ(d->WrDefect(list.get(), 0x10000), ZECAM_S_OK);
    EXPECT_EQ(Decompress(d->defectRecord), payload);
    EXPECT_EQ(d->WrDefect(list.get(), 0x400001), ZECAM_E_INVALIDARG);
    EXPECT_EQ(d->WrDefect(list.get(), 64), ZECAM_E_OUTOFMEMORY); // the record does not fit
    d->close();
}

// Network cameras with a flash zone for the table: the record goes page by page; the last page holds
// zero bytes beyond the record, never bytes from past the buffer.
TEST(WrDefect, FlashZonePathWritesWholePagesOfTheRecord) {
    const Model m = OneTableModel(0x2000000000000000ull);
    StoreDevice* d = NewStore(m);
    d->zoneSize = 0x40000;
    std::vector<std::pair<uint32_t, uint32_t>> points;
    for (uint32_t i = 0; i < 900; ++i) points.push_back({(i * 97) % 1000, (i * 31) % 600});
    CallerList list({points});
    // A maximum below a page: the record's buffer alone would end before the page does.
    ASSERT_EQ(d->WrDefect(list.get(), 8192), ZECAM_S_OK);
    ASSERT_FALSE(d->pages.empty());
    Bytes flash;
    for (const auto& p : d->pages) {
        EXPECT_EQ(p.first, flash.size());
        ASSERT_EQ(p.second.size(), 1024u);
        flash.insert(flash.end(), p.second.begin(), p.second.end());
    }
    uint32_t length;
    std::memcpy(&length, flash.data(), 4);
    ASSERT_LE(length, flash.size());
    EXPECT_EQ(flash.size(), (length + 1023) / 1024 * 1024);
    EXPECT_EQ(Bytes(flash.begin() + length, flash.end()), Bytes(flash.size() - length, 0));
    Bytes payload;
    ASSERT_EQ(EncodeDefectPayload(list.get(), m, payload), ZECAM_S_OK);
    EXPECT_EQ(Decompress(flash), payload);
    d->close();
}

TEST(WrDefect, SmallMaximumOnTheFlashZonePathStaysInsideTheRecord) {
    const Model m = OneTableModel(0x2000000000000000ull);
    StoreDevice* d = NewStore(m);
    d->zoneSize = 0x40000;
    // Maximum 600: the working buffer is 600 bytes, the page 1024.
    ASSERT_EQ(d->WrDefect(nullptr, 600), ZECAM_S_OK);
    ASSERT_EQ(d->pages.size(), 1u);
    uint32_t length;
    std::memcpy(&length, d->pages[0].data(), 4);
    EXPECT_EQ(Bytes(d->pages[0].begin() + length, d->pages[0].end()), Bytes(1024 - length, 0));
    d->close();
}

TEST(ReadDefect, NothingLoadedGivesNoList) {
    const Model m = OneTableModel();
    StoreDevice* d = NewStore(m);
    DefectList* out = reinterpret_cast<DefectList*>(&d->zoneSize);
    EXPECT_EQ(d->ReadDefect(&out), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(d->ReadDefect(nullptr), ZECAM_E_POINTER);
    d->close();
}

// A camera that keeps its table itself (feature 0x10000) resets it; the pipeline's table is untouched.
TEST(ResetDefect, CameraKeepingItsTableResetsItItself) {
    const Model m = OneTableModel();
    StoreDevice* d = NewStore(m);
    d->features = 0x10000;
    d->defectLoaded = 1;
    EXPECT_EQ(d->reset_Defect(), ZECAM_S_FALSE);
    EXPECT_EQ(d->resets, 1);
    EXPECT_EQ(d->defectLoaded, 1);
    d->features = 0;
    d->reset_Defect(); // reloaded from the camera, which has no table
    EXPECT_EQ(d->resets, 1);
    EXPECT_EQ(d->defectLoaded, 0);
    d->close();
}

TEST(RwcFlash, ArgumentChecksComeBeforeTheTransport) {
    const Model m = OneTableModel();
    StoreDevice* d = NewStore(m);
    uint8_t page[1024] = {};
    const struct {
        uint32_t code, length;
        void* data;
        HRESULT expected;
    } cases[] = {
        {7, 1024, page, ZECAM_E_INVALIDARG},
        {84, 0, nullptr, ZECAM_E_INVALIDARG},
        {4, 0, page, ZECAM_E_INVALIDARG},
        {5, 1024, nullptr, ZECAM_E_INVALIDARG},
        {0x01000006, 0, nullptr, ZECAM_E_INVALIDARG},
    };
    for (const auto& c : cases) EXPECT_EQ(d->rwc_Flash(c.code, 0, c.length, c.data), c.expected) << c.code;
    EXPECT_TRUE(d->flashCalls.empty());
    d->zoneSize = 4096;
    EXPECT_EQ(d->rwc_Flash(0x01000000, 0, 0, nullptr), 4096); // the zone size needs no buffer
    d->close();
}

// The flash-zone path of the firmware blocks, in 128-byte passes for the models that take them.
TEST(OtaHid, PassesOf128BytesEachSendTheirOwnSlice) {
    const Model m = OneTableModel(kModelOtaPasses);
    StoreDevice* d = NewStore(m);
    const Bytes block = Pattern256();
    EXPECT_EQ(d->ota_Hid(2, block.data(), 100, 0), ZECAM_E_INVALIDARG);
    ASSERT_EQ(d->ota_Hid(2, block.data(), 256, 0x1000), ZECAM_S_OK);
    ASSERT_EQ(d->pages.size(), 2u);
    EXPECT_EQ(d->pages[0x1000], Bytes(block.begin(), block.begin() + 128));
    EXPECT_EQ(d->pages[0x1080], Bytes(block.begin() + 128, block.end()));
    d->close();
}

// The USB paths of the firmware operations against a simulated camera: the fake device borrows a real
// transport opened on the simulated bus.
TEST(FirmwareRequestsOnSimulatedCamera, PassesPiecesAndStart) {
    ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "run under umockdev-wrapper";
    sim::SimBus bus;
    sim::CameraFirmware* cam = bus.addCamera(sim::CameraConfig{});
    ASSERT_NE(cam, nullptr);
    const Model deviceModel = OneTableModel(kModelOtaPasses);
    const Model transportModel = CameraModel(0x81041449 | kModelOtaPasses);
    uint8_t res = 0;
    CUsb usb(&res, 1, &transportModel, nullptr, UsbId(*cam).c_str(), 4, 0);
    ASSERT_EQ(usb.bOpenUSB(1), ZECAM_S_OK);
    StoreDevice* d = NewStore(deviceModel);
    d->m_usb = &usb;
    cam->clearRequests();

    // 256 bytes in two passes: each its own 128 bytes at its own address.
    const Bytes block = Pattern256();
    ASSERT_EQ(d->ota_Hid(255, block.data(), 256, 0x20), ZECAM_S_OK);
    const auto passes = cam->requests(0x31);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].wIndex, 0x20);
    EXPECT_EQ(passes[1].wIndex, 0xA0);
    EXPECT_EQ(passes[0].data, Bytes(block.begin(), block.begin() + 128));
    EXPECT_EQ(passes[1].data, Bytes(block.begin() + 128, block.end()));

    // The byte stream: 130 bytes in pieces of 64, 64 and 2 at offsets 0, 64 and 128.
    ASSERT_EQ(d->fw_Write(130, Pattern256().data()), 130);
    const auto pieces = cam->requests(0x29);
    ASSERT_EQ(pieces.size(), 3u);
    const uint16_t values[] = {0, 64, 128};
    const size_t lengths[] = {64, 64, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].wValue, values[i]);
        EXPECT_EQ(pieces[i].data.size(), lengths[i]);
    }
    Bytes back(130);
    ASSERT_EQ(d->fw_Read(130, back.data()), 130);
    EXPECT_EQ(back, Bytes(block.begin(), block.begin() + 130));

    ASSERT_EQ(d->fw_Start(1), ZECAM_S_OK);
    ASSERT_EQ(cam->requests(0x35).size(), 1u);
    EXPECT_EQ(cam->requests(0x35)[0].wIndex, 1);
    EXPECT_EQ(d->fw_Status(0), ZECAM_S_OK);
    d->m_usb = nullptr;
    d->close();
}

// The caller's EEPROM window of a USB camera through the public interface: address 0 is byte 72 and
// the window ends at byte 192.
TEST(EepromWindowOnSimulatedCamera, ReadsAndWritesStayInBytes72To191) {
    SimCamera cam;
    ASSERT_NO_FATAL_FAILURE(cam.add("RVA01"));
    Bytes image(256);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
    cam.firmware->writeEeprom(0, image);
    ASSERT_NO_FATAL_FAILURE(cam.open());
    Bytes window(120);
    ASSERT_EQ(DllRdEEPROM(cam.h, 0, window.data(), 120), 120);
    EXPECT_EQ(window, Bytes(image.begin() + 72, image.begin() + 192));
    EXPECT_EQ(DllRdEEPROM(cam.h, 1, window.data(), 120), ZECAM_E_INVALIDARG);
    EXPECT_EQ(DllRdEEPROM(cam.h, 0, nullptr, 120), ZECAM_E_POINTER);
    EXPECT_EQ(DllRdEEPROM(cam.h, 0, window.data(), 0), ZECAM_E_INVALIDARG);
    const Bytes data(20, 0xA5);
    ASSERT_EQ(DllWrEEPROM(cam.h, 100, data.data(), 20), 20);
    EXPECT_EQ(cam.firmware->eeprom(172, 20), data);
    EXPECT_EQ(DllWrEEPROM(cam.h, 101, data.data(), 20), ZECAM_E_INVALIDARG);
    EXPECT_EQ(cam.firmware->eeprom(192, 1), Bytes{192});
}

// A HID camera: no vendor requests; the firmware start answers 1 and a data piece must fit one report.
TEST(FirmwareRequestsOnHidCamera, StartAnswersOneAndLongPiecesAreRefused) {
    Model m = OneTableModel();
    m.hid = 1;
    CUsb usb;
    usb.m_isHid = 1;
    StoreDevice* d = NewStore(m);
    d->m_usb = &usb;
    EXPECT_EQ(d->fw_Start(1), ZECAM_S_FALSE);
    const Bytes piece(62, 0x11);
    EXPECT_EQ(d->ota_Hid(0, piece.data(), 62, 64), ZECAM_E_INVALIDARG);
    d->m_usb = nullptr;
    d->close();
}

} // namespace
} // namespace zecam::test
