// Named device values and capability queries on a simulated camera: the AD offset record in the EEPROM,
// the production date from the serial number, the per-resolution format lists, and exact-case names.
#include "device/baseimpl.h"
#include "models/table/model.h"
#include "sim/usb/simbus.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zecam {
namespace {

// Runs named reads and writes through the public interface against one simulated camera, and
// checks both the returned codes and the bytes left in the camera's EEPROM. Each test starts with
// a fresh bus and camera, then opens the camera itself, so it can prepare the camera first. The
// open handle is shared with the teardown, which closes it while the bus still exists.
class NamedValues : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim::SimBus::InMockEnvironment()) << "runs under umockdev-wrapper";
        m_bus = std::make_unique<sim::SimBus>();
        m_camera = m_bus->addCamera("RVA02");
        ASSERT_NE(m_camera, nullptr);
    }
    void TearDown() override {
        if (m_handle) Zecam_Close(m_handle);
    }
    HZecam open() {
        OrbcamDeviceV2 list[8] = {};
        EXPECT_EQ(Zecam_EnumV2(list), 1u);
        m_handle = Zecam_Open(list[0].id);
        EXPECT_NE(m_handle, nullptr) << "the simulated camera did not open";
        return m_handle;
    }

    std::unique_ptr<sim::SimBus> m_bus;
    sim::CameraFirmware* m_camera = nullptr;
    HZecam m_handle = nullptr;
};

TEST_F(NamedValues, AdOffsetRecordLayoutAndLengths) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    uint8_t payload[4] = {0x10, 0x00, 0xF0, 0xFF};
    ASSERT_EQ(Zecam_writePtr(h, "adoffset", 4, payload), ZECAM_S_OK);
    // Three lead bytes, the 4 payload bytes, then three trailer bytes: 10 in all, with zeros
    // filling the rest of the 20 compared.
    const std::vector<uint8_t> expected = {0x24, 0x31, 0x41, 0x10, 0x00, 0xF0, 0xFF, 0x23, 0x32, 0x44,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(m_camera->eeprom(72, 20), expected);

    uint8_t back[14] = {};
    EXPECT_EQ(Zecam_readPtr(h, "adoffset", 4, back), ZECAM_S_OK);
    EXPECT_EQ(std::memcmp(back, payload, 4), 0);
    // With length 2 the trailer would start at byte 3 + 2 = 5, where F0 FF 23 stands instead of 23
    // 32 44.
    EXPECT_EQ(Zecam_readPtr(h, "adoffset", 2, back), ZECAM_E_CRC); // no trailer after 2 bytes

    uint8_t tooLong[15] = {};
    EXPECT_EQ(Zecam_writePtr(h, "adoffset", 15, tooLong), ZECAM_E_INVALIDARG);
    // The refused write must leave the earlier record whole, not partly overwritten.
    EXPECT_EQ(m_camera->eeprom(72, 20), expected);
    EXPECT_EQ(Zecam_writePtr(h, "adoffset", 4, nullptr), ZECAM_E_POINTER);
}

TEST_F(NamedValues, ProductionDateFromTheSerialNumber) {
    // First without a serial number (no defect block in the camera), then with one.
    struct Case {
        const char* serial;
        HRESULT result;
        // The date is "20" followed by the six digits after the two letters: AB 240315 00123 gives
        // 20240315.
        const char* date;
    } cases[] = {{nullptr, ZECAM_E_NOTIMPL, ""}, {"AB24031500123", ZECAM_S_OK, "20240315"}};
    for (const Case& c : cases) {
        // Set before the open, and never undone, so the case without a serial number has to run
        // first.
        if (c.serial) m_camera->setSensorDefects({{2048, 1536, {}}}, c.serial);
        HZecam h = open();
        ASSERT_NE(h, nullptr);
        char date[9];
        // Zeroed so that a failed read compares equal to the empty string; nine bytes hold eight
        // digits and the terminator.
        std::memset(date, 0, sizeof date);
        EXPECT_EQ(Zecam_readPtr(h, "productiondate", 0, date), c.result) << (c.serial ? c.serial : "none");
        EXPECT_STREQ(date, c.date);
        Zecam_Close(h);
        // Cleared so that the teardown does not close the same handle a second time.
        m_handle = nullptr;
    }
}

TEST_F(NamedValues, FormatListsAndCapabilityNames) {
    HZecam h = open();
    ASSERT_NE(h, nullptr);
    uint8_t list[8] = {};
    // A USB camera excludes no format at its resolutions; an index beyond them is refused.
    EXPECT_EQ(Zecam_readPtr(h, "epf", 1, list), ZECAM_E_NOTIMPL);
    EXPECT_EQ(Zecam_readPtr(h, "epf", 2, list), ZECAM_E_INVALIDARG);
    EXPECT_EQ(Zecam_readPtr(h, "epf", 200, list), ZECAM_E_INVALIDARG);
    // Success here is the value 1, not ZECAM_S_OK.
    EXPECT_EQ(Zecam_readPtr(h, "checkepf", 0, list), 1);

    char code[16] = {};
    EXPECT_EQ(Zecam_readPtr(h, "cls", 0, code), ZECAM_S_OK);
    EXPECT_STREQ(code, "RVA02");

    BaseImpl* d = BaseImpl::FromHandle(h);
    // DefRes differs from defres only in case and gets the same answer as an unknown name, whereas
    // voltagebiasdef is answered with a different code, ZECAM_E_NOTIMPL.
    struct Cap {
        const char* name;
        HRESULT answer;
    } caps[] = {{"defres", d->m_model->defres},
                {"DefRes", ZECAM_E_INVALIDARG},
                {"hidpayload", 0},
                {"stillnum", static_cast<HRESULT>(d->m_model->stillnum)},
                {"voltagebiasdef", ZECAM_E_NOTIMPL},
                {"nosuchname", ZECAM_E_INVALIDARG}};
    for (const Cap& c : caps) EXPECT_EQ(d->query_Cap(c.name), c.answer) << c.name;
}

} // namespace
} // namespace zecam
