// The accessories' model units opened through their rows' factories on the simulated bus
// (umockdev-wrapper): the stored records of the focus unit and the filter wheel, the save at close, and
// the chip-id polls of the LED light source and the updater device.
#include "api/core/log.h"
#include "models/accessoryunit.h"
#include "models/filterwheel.h"
#include "models/fwupdater.h"
#include "models/ledlightsource.h"
#include "models/qwf.h"
#include "pipeline/accessorycfg.h"
#include "pipeline/plbase.h"
#include "sim/usb/accessoryfirmware.h"
#include "tests/sdk/exports/logcapture.h"
#include "tests/sdk/models/unitfixture.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

constexpr uint16_t kQwfPid = 0x14AD, kWheelPid = 0xBF10, kLedPid = 0x14D4, kUpdaterPid = 0x158E;

// Builds the EEPROM image of a record, which the tests write at address 0 before a unit opens.
std::vector<uint8_t> Block(uint8_t version, const uint8_t* record, uint32_t length) {
    return EncodeAccessoryCfg(version, record, length, 128);
}

// The record a block at EEPROM 0 holds, read back the way the units read it.
EepromCfgBlock Stored(const sim::CameraFirmware& camera) {
    // Header bytes 3 and 4 hold the record length, low byte first: 32 is stored as 32, 0.
    const std::vector<uint8_t> header = camera.eeprom(0, kCfgBlockHeader);
    const uint32_t length = static_cast<uint32_t>(header[3] | header[4] << 8);
    // The length comes from the EEPROM and may be nonsense: bytes 0xFF 0xFF would give 65535. At
    // most 123 bytes are read, while the decoder still gets the length as stored.
    const std::vector<uint8_t> stored = camera.eeprom(kCfgBlockHeader, length < 123 ? length : 123);
    return DecodeAccessoryCfg(header.data(), stored.data(), length);
}

using FocusUnitTest = UnitFixture<sim::FocusUnitFirmware>;

// The stored values are partly out of range, to show what the open makes of them: 70000 becomes
// 65000, 150 becomes 1 and 3 becomes 0. A block that is not taken (version 1, or 31 bytes instead
// of 32) leaves 60000 and 100 in the config.
TEST_F(FocusUnitTest, OpenTakesAValidStoredRecord) {
    QwfConfig stored;
    stored.maxPosition = 70000;
    stored.word20 = 150;
    stored.position = 1234;
    stored.clearOnly = 3;
    stored.reverse = 1;
    const auto bytes = stored.toBytes();
    struct {
        const char* name;
        std::vector<uint8_t> block; // empty: none written
        bool taken;
    } const cases[] = {
        {"version 2", Block(2, bytes.data(), 32), true},
        {"version 1", Block(1, bytes.data(), 32), false},
        {"short record", Block(2, bytes.data(), 31), false},
        {"no block", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshBus();
        // The block must be in the EEPROM before the unit opens, because the record is loaded
        // during the open and checked straight after it.
        CQWF* unit = openWith<CQWF>("QWF", kQwfPid, [&](sim::FocusUnitFirmware& fw) {
            if (!c.block.empty()) fw.writeEeprom(0, c.block);
        });
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(opened, ZECAM_S_OK);
        EXPECT_EQ(unit->eepromCfgLoaded, c.taken ? 1 : 0);
        int answer = 0;
        // The public query has to agree with the internal flag: it succeeds when a record was
        // loaded and answers "not implemented" otherwise.
        EXPECT_EQ(device->get_Int("EEPROMCfg", &answer), c.taken ? ZECAM_S_OK : ZECAM_E_NOTIMPL);
        const QwfConfig& have = unit->config;
        EXPECT_EQ(have.maxPosition, c.taken ? 65000u : 60000u);
        EXPECT_EQ(have.word20, c.taken ? 1u : 100u);
        EXPECT_EQ(have.clearOnly, 0u);
        // The unit's counter and set-up as the open wrote them.
        EXPECT_EQ(camera->position(), c.taken ? 1234 : 0);
        EXPECT_EQ(camera->reverse(), c.taken);
        // The register gets the corrected maximum, so a stored 70000 shows up here as 65000.
        EXPECT_EQ(camera->fpgaReg(8), have.maxPosition);
        EXPECT_EQ(camera->fpgaReg(5), 0x50);
        EXPECT_EQ(camera->fpgaReg(9), 0x14);
    }
}

// Two sessions on one simulated unit: the first changes nothing and must leave the EEPROM erased,
// the second changes the maximum and must leave a record behind.
TEST_F(FocusUnitTest, CloseSavesOnlyAChangedRecord) {
    CQWF* unit = openWith<CQWF>("QWF", kQwfPid, [](sim::FocusUnitFirmware&) {});
    ASSERT_NE(unit, nullptr);
    // The simulated unit stays on the bus after the close, so this pointer serves to inspect its
    // EEPROM and to open it again.
    sim::FocusUnitFirmware* fw = camera;
    closeCamera();
    EXPECT_EQ(fw->eeprom(0, 2), (std::vector<uint8_t>{0xFF, 0xFF})); // unchanged: nothing written

    // Goes through the factory directly, since the second session needs the same unit with its
    // EEPROM as the first one left it.
    device = FindModelByPid(kQwfPid)->factory(UsbId(*fw).c_str(),
                                              new Implcfg(&FindModelByPid(kQwfPid)->model, nullptr),
                                              &FindModelByPid(kQwfPid)->model);
    ASSERT_EQ(device->QWF(kQwfSetMaximum, 50000, nullptr), ZECAM_S_OK);
    ASSERT_EQ(device->QWF(kQwfMove, 700, nullptr), ZECAM_S_OK);
    device->close();
    // The device was closed by hand above, so the fixture's pointer to it is dropped.
    device = nullptr;
    const EepromCfgBlock block = Stored(*fw);
    // Version 2 with 32 bytes is the very form that OpenTakesAValidStoredRecord shows the open
    // accepting.
    ASSERT_EQ(block.version, 2);
    ASSERT_EQ(block.data.size(), 32u);
    EXPECT_EQ(QwfConfig::FromBytes(block.data.data()).maxPosition, 50000u);
}

TEST_F(FocusUnitTest, FailedSaveAtCloseIsLogged) {
    LogCapture log;
    CQWF* unit = openWith<CQWF>("QWF", kQwfPid, [](sim::FocusUnitFirmware&) {});
    ASSERT_NE(unit, nullptr);
    // Armed after the open, and followed by a change of the maximum: without a changed record the
    // close would write nothing and the failure would never be met.
    camera->failNextEepromWrite(3);
    ASSERT_EQ(device->QWF(kQwfSetMaximum, 50000, nullptr), ZECAM_S_OK);
    closeCamera();
    EXPECT_NE(log.text().find("SaveEEPROMCfg: failed"), std::string::npos) << log.text();
}

// A position the unit answers with a bad status byte is no base for a move: nothing is sent.
TEST_F(FocusUnitTest, MoveWithUnreadablePositionIsNotSent) {
    // The first move succeeds and sets the baseline of one move and position 900. The second must
    // fail on the position read, leaving both numbers as they were.
    CQWF* unit = openWith<CQWF>("QWF", kQwfPid, [](sim::FocusUnitFirmware&) {});
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(device->QWF(kQwfMove, 900, nullptr), ZECAM_S_OK);
    camera->failPositionReads(true);
    EXPECT_EQ(device->QWF(kQwfMove, 100, nullptr), ZECAM_E_FAIL);
    EXPECT_EQ(camera->moves(), 1u);
    EXPECT_EQ(camera->position(), 900);
}

using FilterWheelTest = UnitFixture<sim::FilterWheelFirmware>;

// Stored counts of 5 and 8 are kept. A count of 6 or 0, a version 0 block and a missing block all
// end at 7 slots, and the open itself still succeeds.
TEST_F(FilterWheelTest, OpenTakesAStoredCountOf5_7Or8) {
    struct {
        const char* name;
        int stored; // -1: no block
        uint8_t version;
        int slots;
    } const cases[] = {
        {"5", 5, 1, 5}, {"8", 8, 1, 8},         {"6", 6, 1, 7},
        {"0", 0, 1, 7}, {"version 0", 5, 0, 7}, {"none", -1, 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshBus();
        CFILTERWHEEL* wheel =
            openWith<CFILTERWHEEL>("FILTERWHEEL", kWheelPid, [&](sim::FilterWheelFirmware& fw) {
                // For the case without a block, -1 turns into 255 here, but the check on the next
                // line keeps it from being written.
                const uint8_t count[4] = {static_cast<uint8_t>(c.stored), 0, 0, 0};
                if (c.stored >= 0) fw.writeEeprom(0, Block(c.version, count, 4));
            });
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(opened, ZECAM_S_OK);
        int slots = 0;
        EXPECT_EQ(device->get_Option(72, &slots), ZECAM_S_OK);
        EXPECT_EQ(slots, c.slots);
        // The set-up register and the two resets are the same in each case, whatever the EEPROM
        // held.
        EXPECT_EQ(camera->fpgaReg(6), 0x105);
        EXPECT_EQ(camera->resets(), 2u);
        EXPECT_EQ(device->m_filterWheel, static_cast<IFILTERWHEEL*>(wheel));
    }
}

// A count of 6 is taken and saved, but the next open keeps to the counts a wheel has.
TEST_F(FilterWheelTest, SlotCountIsSavedAndSixIsDroppedAtTheNextOpen) {
    ASSERT_NE(openWith<CFILTERWHEEL>("FILTERWHEEL", kWheelPid, [](sim::FilterWheelFirmware&) {}), nullptr);
    EXPECT_EQ(device->put_Option(72, 6), ZECAM_S_OK);
    EXPECT_EQ(camera->fpgaReg(4), 6);
    // Slots count from 0, so 5 is the highest position a wheel of 6 accepts.
    EXPECT_EQ(device->put_Option(73, 5), ZECAM_S_OK);
    // Read while the wheel is still open: the count is saved when it is set, not at close as with
    // the focus unit. The record is the count in four bytes, low byte first, without the position.
    const EepromCfgBlock block = Stored(*camera);
    EXPECT_EQ(block.version, 1);
    EXPECT_EQ(block.data, (std::vector<uint8_t>{6, 0, 0, 0}));
    sim::FilterWheelFirmware* fw = camera;
    closeCamera();
    const ModelEntry* entry = FindModelByPid(kWheelPid);
    device = entry->factory(UsbId(*fw).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
    int slots = 0;
    EXPECT_EQ(device->get_Option(72, &slots), ZECAM_S_OK);
    EXPECT_EQ(slots, 7);
}

TEST_F(FilterWheelTest, PositionReadings) {
    ASSERT_NE(openWith<CFILTERWHEEL>("FILTERWHEEL", kWheelPid, [](sim::FilterWheelFirmware&) {}), nullptr);
    // 0x104 is slot 4 plus the direction bit 0x100. The bit ends up as 1 in register 3, and the
    // position reads back as plain 4.
    ASSERT_EQ(device->put_Option(73, 0x104), ZECAM_S_OK);
    EXPECT_EQ(camera->fpgaReg(3), 1);
    int position = 0;
    EXPECT_EQ(device->get_Option(73, &position), ZECAM_S_OK);
    EXPECT_EQ(position, 4);
    camera->setMoving(true);
    EXPECT_EQ(device->get_Option(73, &position), ZECAM_S_OK);
    // A moving wheel is no error: the call succeeds and the position is -1.
    EXPECT_EQ(position, -1);
    camera->setMoving(false);
    // The wheel now stands at 2 while 4 was commanded, and this mismatch also reads as -1.
    camera->turnByHand(2);
    EXPECT_EQ(device->get_Option(73, &position), ZECAM_S_OK);
    EXPECT_EQ(position, -1);
    // With no stored count the wheel has 7 slots, 0 to 6, so 7 is refused.
    EXPECT_EQ(device->put_Option(73, 7), ZECAM_E_INVALIDARG);
    EXPECT_EQ(device->put_Int("FilterWheelSpeed", 1), ZECAM_E_NOTIMPL);
}

uint64_t g_probeNow = 0;
// Stands in for the clock of the chip-id polls. Time moves by 100 per call, so a poll that never
// sees its id reaches its time limit after a few calls instead of in real time.
uint64_t ProbeNow() {
    return g_probeNow += 100; // every look at the clock is one poll later
}

using ChipIdTest = UnitFixture<sim::CameraFirmware>;

// A wrong chip id fails the open, except for the light source with the private flag set. The unit
// object exists even after a failed open, so the outcome is read from the fixture's result and not
// from the pointer.
TEST_F(ChipIdTest, LedSourceAndUpdaterOpen) {
    struct {
        const char* name;
        const char* code;
        uint16_t pid;
        uint16_t chipId; // 0: as the simulated device answers
        bool privateFlag;
        HRESULT result;
        uint16_t fpgaVersion;
    } const cases[] = {
        {"light source", "LEDLIGHTSOURCE", kLedPid, 0, false, ZECAM_S_OK, 0x0102},
        {"light source, wrong id", "LEDLIGHTSOURCE", kLedPid, 0x1111, false, ZECAM_E_GEN_FAILURE, 0},
        {"light source, private flag", "LEDLIGHTSOURCE", kLedPid, 0x1111, true, ZECAM_S_OK, 0x0102},
        {"updater", "FwUpdater", kUpdaterPid, 0, false, ZECAM_S_OK, 0x0203},
        {"updater, wrong id", "FwUpdater", kUpdaterPid, 0x2222, false, ZECAM_E_GEN_FAILURE, 0},
    };
    const UnitClock realClock = g_accessoryProbeClock;
    g_accessoryProbeClock = ProbeNow;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshBus();
        const uint32_t flags = PrivateFlag();
        // The flag is global, so it is set just for this open; afterwards the same mask puts back
        // that one bit as it was.
        EditPrivateFlag(c.privateFlag ? ZECAM_FLAG_PRIVATE : 0, ZECAM_FLAG_PRIVATE);
        ASSERT_NE(openWith<CUsb>(c.code, c.pid,
                                 [&](sim::CameraFirmware& fw) {
                                     if (!c.chipId) return;
                                     // The wrong id goes into both registers, so one set-up serves
                                     // the light source and the updater alike.
                                     fw.setFpgaReg(0xFFFF, c.chipId);
                                     fw.setReg(0xFF00, c.chipId);
                                 }),
                  nullptr);
        EditPrivateFlag(flags & ZECAM_FLAG_PRIVATE, ZECAM_FLAG_PRIVATE);
        EXPECT_EQ(opened, c.result);
        uint16_t version = 0;
        // The FPGA version is asked for after a successful open alone; the 0 in the failing rows
        // is never compared.
        if (c.result == ZECAM_S_OK) {
            EXPECT_EQ(device->m_usb->GetFpgaVersion(&version), ZECAM_S_OK);
            EXPECT_EQ(version, c.fpgaVersion);
        }
    }
    g_accessoryProbeClock = realClock;
}

// The boot loader runs no update firmware to ask: its open sends no request at all.
TEST_F(ChipIdTest, BootloaderOpensWithoutPolling) {
    // The device carries the boot loader's ids, but is opened through the updater's row, so the
    // set-up is done by hand here instead of with openWith.
    sim::CameraConfig config;
    config.vendorId = kBootloaderVid;
    config.productId = kBootloaderPid;
    camera = bus->addCamera(config, "FwUpdater");
    ASSERT_NE(camera, nullptr);
    const ModelEntry* entry = FindModelByPid(kUpdaterPid);
    ASSERT_NE(entry, nullptr);
    device = entry->factory(UsbId(*camera).c_str(), new Implcfg(&entry->model, nullptr), &entry->model);
    ASSERT_NE(dynamic_cast<CFwUpdater*>(device), nullptr);
    EXPECT_EQ(device->CheckOpen(), ZECAM_S_OK);
    EXPECT_TRUE(camera->requests().empty());
}

} // namespace
} // namespace zecam::test
