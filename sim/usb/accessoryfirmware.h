// The firmware models of the simulated accessories. The focus unit QWF, the filter wheel and the LED light
// source talk through the register channel (request 0x0C reads [value BE, status 8, spare], request 0x0D
// writes); the updater device answers its id through the register-read request 0x0A; the focus unit QWF2
// speaks 64-byte HID reports. Every move completes at once: the position reads back as the target.
//
// Focus units (both generations): register 4 is the direction of the next move (1 = toward smaller
// positions, inverted while the unit's reverse flag is set), 3 the step count, 2 = 1 starts the move,
// 0xFF00 sets the position counter, 1 reads the position. The first generation reads its thermistor ADC
// at 0x10 (where a write sets the reverse flag) when register 0 reads non-zero, and its fallback sensor
// at 9 (registers 0x10 and 9 are written with other meanings: the reads answer the sensors); the second
// answers its temperature at 9 in 0.01 degrees C and keeps its record in its registers.
// Filter wheel: 1 = 1 resets to slot 0, 3 direction, 2 slot, 4 slot count, reading 1 gives the slot in
// byte 0 (0xFF 0xFF while moving).
#pragma once

#include "sim/usb/camerafirmware.h"
#include "sim/usb/hidaccessory.h"

#include <memory>
#include <string>

namespace zecam::sim {

// The factory of an accessory code (QWF, FILTERWHEEL, LEDLIGHTSOURCE, FwUpdater), or null.
CameraFirmware::Factory AccessoryFirmwareFor(const std::string& code);

class FocusUnitFirmware : public CameraFirmware {
public:
    explicit FocusUnitFirmware(const CameraConfig& config);
    uint16_t position() const;
    bool reverse() const;
    // The thermistor's ADC value (0x10); with fitted false register 0 reads 0 and the fallback answers.
    void setThermistor(bool fitted, uint16_t adc);
    void setFallbackSensor(uint16_t reg9);
    // Fault switch: position reads (register 1) answer a bad status byte.
    void failPositionReads(bool on);
    // Moves started (register 2 = 1) since the device was made.
    unsigned moves() const;

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override;
    void onFpgaWrite(uint16_t address, uint16_t value) override;

private:
    uint16_t m_position = 0;
    bool m_reverse = false;
    bool m_fitted = true;
    uint16_t m_adc = 1365;           // 5 kOhm: about 42 degrees C
    uint16_t m_sensor = 25 * 8 << 5; // fallback sensor: 25 degrees C
    bool m_failPosition = false;
    unsigned m_moves = 0;
};

class FilterWheelFirmware : public CameraFirmware {
public:
    explicit FilterWheelFirmware(const CameraConfig& config);
    uint8_t slot() const;
    unsigned resets() const;
    // The wheel reports that it is moving (0xFF 0xFF) until switched off again.
    void setMoving(bool on);
    // Someone turned the wheel to slot by hand.
    void turnByHand(uint8_t slot);

protected:
    bool onVendorRequest(const FwRequest& call, uint8_t* data, UrbResult& reply) override;
    void onFpgaWrite(uint16_t address, uint16_t value) override;

private:
    uint8_t m_slot = 0;
    bool m_moving = false;
    unsigned m_resets = 0;
};

// The second-generation focus unit behind HID reports.
class HidFocusUnit : public HidAccessory {
public:
    HidFocusUnit(uint16_t vendorId, uint16_t productId);
    uint16_t value(uint16_t id) const;
    void setValue(uint16_t id, uint16_t v);

protected:
    void onFieldWrite(uint16_t id) override;
};

} // namespace zecam::sim
