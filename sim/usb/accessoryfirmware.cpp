/*
 * Turns register traffic into positions, slots and sensor readings. The first-generation focus
 * unit and the filter wheel change their state in onFpgaWrite() and answer reads from it in
 * onVendorRequest(), using the four-byte form made by Reply(). HidFocusUnit keeps its state,
 * position included, in its register fields and reacts to writes in onFieldWrite(). Both focus
 * units share the arithmetic of Moved(). Step count and direction must be written before the go
 * register, because the go write carries out the move at once.
 */
#include "sim/usb/accessoryfirmware.h"

#include "usb/vendorrequest.h"

#include <cstring>

namespace zecam::sim {

namespace {
constexpr uint8_t kValid = 8;
constexpr uint16_t kRegPosition = 1, kRegGo = 2, kRegSteps = 3, kRegDirection = 4, kRegCounter = 0xFF00;

// The value goes out high byte first: 0x1234 with status 8 gives 12 34 08 00. A request shorter
// than four bytes gets the leading ones, and the transfer itself succeeds whatever the status byte
// says.
UrbResult Reply(uint8_t* data, uint16_t length, uint16_t value, uint8_t status) {
    const uint8_t answer[4] = {uint8_t(value >> 8), uint8_t(value), status, 0};
    const uint32_t n = length < 4 ? length : 4;
    std::memcpy(data, answer, n);
    return {0, n};
}

// The new position of a move: toward smaller positions when the direction bit differs from the reverse
// flag; the counter stops at its ends.
uint16_t Moved(uint16_t from, uint16_t steps, bool direction, bool reverse) {
    // Signed 32-bit arithmetic lets an overshoot show: 100 minus 300 gives -200, which becomes 0,
    // where 16 bits would wrap to 65336.
    const int32_t to = (direction != reverse) ? int32_t(from) - steps : int32_t(from) + steps;
    return static_cast<uint16_t>(to < 0 ? 0 : to > 0xFFFF ? 0xFFFF : to);
}

std::unique_ptr<CameraFirmware> MakeFocusUnit(const CameraConfig& c) {
    return std::make_unique<FocusUnitFirmware>(c);
}
std::unique_ptr<CameraFirmware> MakeFilterWheel(const CameraConfig& c) {
    return std::make_unique<FilterWheelFirmware>(c);
}
std::unique_ptr<CameraFirmware> MakeLedSource(const CameraConfig& c) {
    // The base model is enough here, as the device is told apart only by these two preset
    // registers.
    auto fw = std::make_unique<CameraFirmware>(c);
    fw->setFpgaReg(0xFFFF, 0x326A); // chip id
    fw->setFpgaReg(0xFEFF, 0x0102); // FPGA version
    return fw;
}
std::unique_ptr<CameraFirmware> MakeUpdater(const CameraConfig& c) {
    auto fw = std::make_unique<CameraFirmware>(c);
    // These ids go into the register space of setReg(), not the FPGA registers that the LED source
    // uses.
    fw->setReg(0xFF00, 0x331B); // update firmware id
    fw->setReg(0xFE00, 0x0203); // FPGA version
    return fw;
}
} // namespace

// Codes must match exactly, including case. Callers have to test for null before using the result.
CameraFirmware::Factory AccessoryFirmwareFor(const std::string& code) {
    if (code == "QWF") return MakeFocusUnit;
    if (code == "FILTERWHEEL") return MakeFilterWheel;
    if (code == "LEDLIGHTSOURCE") return MakeLedSource;
    if (code == "FwUpdater") return MakeUpdater;
    return nullptr;
}

FocusUnitFirmware::FocusUnitFirmware(const CameraConfig& config) : CameraFirmware(config) {}

uint16_t FocusUnitFirmware::position() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_position;
}

bool FocusUnitFirmware::reverse() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_reverse;
}

void FocusUnitFirmware::setThermistor(bool fitted, uint16_t adc) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The flag only changes what register 0 answers; register 0x10 goes on giving the ADC value
    // even when no thermistor is fitted.
    m_fitted = fitted;
    m_adc = adc;
}

void FocusUnitFirmware::setFallbackSensor(uint16_t reg9) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_sensor = reg9;
}

void FocusUnitFirmware::failPositionReads(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_failPosition = on;
}

unsigned FocusUnitFirmware::moves() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_moves;
}

bool FocusUnitFirmware::onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) {
    // Returning false leaves reply untouched and marks the request as not answered here, as for
    // writes and registers without a case below.
    if (call.request != kReqFpgaRead || !call.in()) return false;
    switch (call.index) {
    case kRegPosition:
        // The fault shows in the status byte alone: the transfer still succeeds and the value
        // bytes still carry the position.
        reply = Reply(data, call.length, m_position, m_failPosition ? 0 : kValid);
        return true;
    case 0:
        reply = Reply(data, call.length, m_fitted ? 1 : 0, kValid);
        return true;
    case 0x10:
        reply = Reply(data, call.length, m_adc, kValid);
        return true;
    case 9:
        reply = Reply(data, call.length, m_sensor, kValid);
        return true;
    case kRegGo:
        reply = Reply(data, call.length, 0, kValid); // moves complete at once
        return true;
    default:
        return false;
    }
}

void FocusUnitFirmware::onFpgaWrite(uint16_t address, uint16_t value) {
    if (address == 0x10) m_reverse = value != 0;
    if (address == kRegCounter) m_position = value;
    // Values other than 1 start nothing. From 1000 with 300 steps and direction 1 the unit lands
    // on 700, or on 1300 while the reverse flag is set. A move held at an end of the counter is
    // still counted.
    if (address == kRegGo && value == 1) {
        ++m_moves;
        m_position = Moved(m_position, fpgaReg(kRegSteps), fpgaReg(kRegDirection) != 0, m_reverse);
    }
}

FilterWheelFirmware::FilterWheelFirmware(const CameraConfig& config) : CameraFirmware(config) {}

uint8_t FilterWheelFirmware::slot() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_slot;
}

unsigned FilterWheelFirmware::resets() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_resets;
}

void FilterWheelFirmware::setMoving(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_moving = on;
}

void FilterWheelFirmware::turnByHand(uint8_t slot) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // No register write or reset count goes with this, so the host finds out at its next read of
    // register 1.
    m_slot = slot;
}

bool FilterWheelFirmware::onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) {
    if (call.request != kReqFpgaRead || !call.in() || call.index != kRegPosition) return false;
    // The shift puts the slot into byte 0 of the answer: slot 3 reads 03 00 08 00. The status
    // stays valid while moving, so the host has to recognise FF FF.
    reply = Reply(data, call.length, m_moving ? 0xFFFF : static_cast<uint16_t>(m_slot << 8), kValid);
    return true;
}

void FilterWheelFirmware::onFpgaWrite(uint16_t address, uint16_t value) {
    if (address == 1 && value == 1) {
        ++m_resets;
        m_slot = 0;
    }
    // The slot changes even while setMoving() is on; reads just hide it until that is switched
    // off. Only the low byte is kept.
    if (address == 2) m_slot = static_cast<uint8_t>(value);
}

namespace {
// HID registers of the second generation: where a write lands for the read that answers it.
struct HidAlias {
    uint16_t written, read;
};
// No read register is also a written one, so a copied value is not copied on again. Register 18,
// filled from 16, is the reverse flag that a move uses.
constexpr HidAlias kHidAliases[] = {{16, 18}, {19, 34}, {20, 35}, {21, 33}, {22, 36}};
} // namespace

HidFocusUnit::HidFocusUnit(uint16_t vendorId, uint16_t productId) : HidAccessory(vendorId, productId) {
    // The unit's record: maximum 60000, setting 11 = 1000, setting 9 = 100, word 20 = 100.
    const uint16_t defaults[][2] = {{8, 60000}, {34, 1000}, {35, 100}, {36, 0}, {5, 100}, {1, 0},
                                    {18, 0},    {37, 0},    {33, 0},   {32, 0}, {9, 2534}};
    for (const auto& d : defaults) setValue(d[0], d[1]);
}

uint16_t HidFocusUnit::value(uint16_t id) const {
    const std::vector<uint8_t> f = field(id);
    // A field of fewer than two bytes reads as 0. Bytes EA 60 give 60000.
    return f.size() >= 2 ? static_cast<uint16_t>(f[0] << 8 | f[1]) : 0;
}

void HidFocusUnit::setValue(uint16_t id, uint16_t v) {
    setField(id, {uint8_t(v >> 8), uint8_t(v)});
}

void HidFocusUnit::onFieldWrite(uint16_t id) {
    // The value is taken back from the field, so the field must already hold the new data when
    // this hook runs.
    const uint16_t v = value(id);
    for (const HidAlias& a : kHidAliases)
        if (id == a.written) setValue(a.read, v);
    if (id == kRegCounter) setValue(kRegPosition, v);
    // Register 1 is both the start and the result of the move, so a later go write continues from
    // there.
    if (id == kRegGo && v == 1)
        setValue(kRegPosition,
                 Moved(value(kRegPosition), value(kRegSteps), value(kRegDirection) != 0, value(18) != 0));
}

} // namespace zecam::sim
