/*
 * Drives a filter wheel by writing its registers and remembers the slot count and the last
 * commanded slot. OpenUnit() must run first if SetSlot() is to save to EEPROM, because it supplies
 * the controller. Moves only start the motor; callers learn of arrival by polling GetPosition(),
 * which compares the wheel's report with the remembered slot.
 */
#include "accessories/filterwheelunit.h"

#include "api/core/log.h"
#include "pipeline/accessorycfg.h"
#include "pipeline/plbase.h"
#include "usb/cam.h"

namespace zecam {

namespace {
constexpr uint16_t kRegReset = 1, kRegPosition = 1, kRegSlot = 2, kRegDirection = 3, kRegCount = 4,
                   kRegSetup = 6;
constexpr uint16_t kSetupWord = 0x105;
constexpr uint16_t kMoving = 0xFFFF;
constexpr uint8_t kCfgVersion = 1;
constexpr uint32_t kCfgCapacity = 192;
constexpr uint32_t kMaxSlots = 255;

bool StoredCountValid(uint32_t count) {
    return count == 5 || count == 7 || count == 8;
}
} // namespace

// Callers check m_channel beforehand. The result of the first write is ignored; the second one
// decides.
HRESULT FilterWheelUnit::reset() {
    ZLOG_D("%s", "ResetFilter");
    currentSlot = 0;
    m_channel->write(kRegReset, 1);
    return m_channel->write(kRegReset, 1);
}

HRESULT FilterWheelUnit::SetPosition(int position) {
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    // Tested before the bits are split, since -1 would otherwise read as slot 255. Elsewhere the
    // low byte is the slot and bit 8 the direction: 0x103 means slot 3, direction 1.
    if (position == -1) return reset();
    const uint8_t slot = static_cast<uint8_t>(position & 0xFF);
    const uint8_t direction = static_cast<uint8_t>((position >> 8) & 1);
    ZLOG_D("%s: slot = %hhu, dir = %hhu", "SetPosition", slot, direction);
    if (slot >= slotCount) return ZECAM_E_INVALIDARG;
    if (slot == currentSlot) return ZECAM_S_FALSE;
    // The direction applies to the next move, so it has to be written before the slot. currentSlot
    // changes only once both writes succeed.
    HRESULT hr = m_channel->write(kRegDirection, direction);
    if (hr < 0) return hr;
    hr = m_channel->write(kRegSlot, slot);
    if (hr < 0) return hr;
    currentSlot = slot;
    return ZECAM_S_OK;
}

HRESULT FilterWheelUnit::GetPosition() {
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    uint16_t v = 0;
    const HRESULT hr = m_channel->read(kRegPosition, &v); // a bad status byte: logged, 0x80004005
    if (hr < 0) return hr;
    if (v == kMoving) return -1;
    // The slot is in the high byte: 0x0300 means slot 3. A slot other than the commanded one is
    // reported as -1, just like a moving wheel.
    return (v >> 8) == currentSlot ? currentSlot : -1;
}

HRESULT FilterWheelUnit::SetSlot(uint32_t count) {
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", "SetSlot", static_cast<int>(count));
    if (count == 0 || count > kMaxSlots) return ZECAM_E_INVALIDARG;
    slotCount = count;
    currentSlot = 0;
    if (m_controller && m_controller->cam) {
        ZLOG_D("%s: ver = %hhu, len = %u, maxlen = %u", "SaveEEPROMCfg", kCfgVersion, 4u, kCfgCapacity);
        // Little-endian, as OpenUnit() reads it back: 7 is stored as 7, 0, 0, 0.
        const uint8_t record[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                   static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
        const std::vector<uint8_t> block =
            EncodeAccessoryCfg(kCfgVersion, record, sizeof record, kCfgCapacity);
        if (!block.empty()) {
            const int written =
                m_controller->cam->bWrEEPROM(0, block.data(), static_cast<uint32_t>(block.size()));
            // The wheel takes the count from the register write below; a lost save only costs the next open.
            if (written != static_cast<int>(block.size()))
                ZLOG_E("%s: failed, ret = 0x%08x", "SaveEEPROMCfg", static_cast<unsigned>(written));
        }
    }
    return m_channel->write(kRegCount, static_cast<uint16_t>(count));
}

HRESULT FilterWheelUnit::GetSlot() {
    return static_cast<HRESULT>(slotCount);
}

HRESULT FilterWheelUnit::SetSpeed(int) {
    return ZECAM_E_NOTIMPL;
}

HRESULT FilterWheelUnit::GetSpeed(int*) {
    return ZECAM_E_NOTIMPL;
}

HRESULT FilterWheelUnit::OpenUnit(PlBase& controller) {
    if (!m_channel) return ZECAM_E_UNEXPECTED;
    m_controller = &controller;
    EepromCfgBlock block;
    LoadEEPROMCfg(block, controller);
    // Without a usable record slotCount keeps its value, 7 in a new object. The top byte is
    // widened before its shift, as 0x80 or more would reach the sign bit of an int.
    if (block.data.size() >= 4 && block.version != 0) {
        const uint32_t count =
            static_cast<uint32_t>(block.data[0] | block.data[1] << 8 | block.data[2] << 16) |
            static_cast<uint32_t>(block.data[3]) << 24;
        if (StoredCountValid(count)) {
            controller.eepromCfgLoaded = 1;
            ZLOG_D("%s: %d", "SetSlot", static_cast<int>(count));
            slotCount = count;
            currentSlot = 0;
            m_channel->write(kRegCount, static_cast<uint16_t>(count));
        }
    }
    const HRESULT hr = m_channel->write(kRegSetup, kSetupWord);
    if (hr < 0) return hr;
    return reset();
}

} // namespace zecam
