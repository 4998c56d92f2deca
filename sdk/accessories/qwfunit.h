// QwfUnit: the command set of the focus units (motorised focusing drives that move a stepper to an
// absolute position), behind IQWF. Two generations share it: the first (QWF) talks through the register
// channel of vendor requests and keeps its record in its own EEPROM as an accessory configuration block
// (version 2); the second (QWF2) talks through 64-byte HID reports and keeps its record in the unit.
//
// Actions (QwfAction), result 0 unless said:
//   1 move to the absolute position value          (see Move)
//   2 get the position                              3 set the unit's position counter without moving
//   5/6 set/get the reverse flag                    7/8 clear/get the clear-only word
//   9/10, 11/12, 15/16 set/get settings 9, 11, 15   13/14 set/get the move flag
//   20 temperature in 0.1 degrees C                 22 moving (0/1)        23 stop
//   27/28 set/get the maximum position              253/254/255 minimum/maximum/default of the field
//                                                    named by the command code in value
// Set actions that find the value unchanged answer 1 and send nothing; values out of range answer
// 0x80070057 and change nothing. Get actions with a null out answer 1 (action 2: 0) and do nothing.
//
// Move: refuse a target outside 0..maximum; read the current position (a failed read ends the move
// with that read's status: a move from a wrong base would drive the stepper far or the wrong way); a
// target equal to it sends a stop instead; else the direction (target below current, inverted by the
// reverse flag), the step count |target - current| and the go word are written in order, stopping at
// the first failure, whose status is returned.
#pragma once

#include "accessories/registerchannel.h"
#include "device/iqwf.h"

#include <zecam.h>

#include <array>
#include <cstdint>

namespace zecam {

class PlBase;
class CUsb;

enum QwfAction : unsigned {
    kQwfMove = 1,
    kQwfGetPosition = 2,
    kQwfSetCounter = 3,
    kQwfSetReverse = 5,
    kQwfGetReverse = 6,
    kQwfClear = 7,
    kQwfGetClear = 8,
    kQwfSetSetting9 = 9,
    kQwfGetSetting9 = 10,
    kQwfSetSetting11 = 11,
    kQwfGetSetting11 = 12,
    kQwfSetMoveFlag = 13,
    kQwfGetMoveFlag = 14,
    kQwfSetSetting15 = 15,
    kQwfGetSetting15 = 16,
    kQwfTemperature = 20,
    kQwfMoving = 22,
    kQwfStop = 23,
    kQwfSetMaximum = 27,
    kQwfGetMaximum = 28,
    kQwfMinimumOf = 253,
    kQwfMaximumOf = 254,
    kQwfDefaultOf = 255,
};

// The focus record, 32 bytes little-endian (a storage format: the first generation keeps it in EEPROM).
struct QwfConfig {
    uint32_t clearOnly = 0;       // 0: can only be set back to 0; forced to 0 at every open
    uint32_t maxPosition = 60000; // upper bound of targets, 0..65000
    uint32_t setting11 = 1000;    // 0..5000
    uint32_t setting9 = 100;      // 0..1000
    uint32_t setting15 = 0;       // 0..255
    uint32_t word20 = 100;        // no command reaches it; normalised at open
    uint32_t position = 0;        // last known position
    uint8_t reverse = 0;          // inverts the direction bit of every move
    uint8_t moveFlag = 0;         // sent with every move
    uint16_t reserved = 0;

    static constexpr uint32_t kBytes = 32;
    std::array<uint8_t, kBytes> toBytes() const;
    static QwfConfig FromBytes(const uint8_t* bytes);
    bool operator==(const QwfConfig& other) const { return toBytes() == other.toBytes(); }
    bool operator!=(const QwfConfig& other) const { return !(*this == other); }
    // At open: clear-only word 0; maximum, settings 9, 11 and 15 clamped to their ranges (a negative
    // value, read as signed, to 0); word 20 below 100 becomes 100, any other value 1.
    void normalise();
};

// Minimum, maximum and default of the field named by a command code (5..16, 27, 28); false for another.
bool QwfLimit(unsigned action, unsigned code, int* value);

// Temperature of the first generation's thermistor: ADC value f (12 bits) to 0.1 degrees C through the
// resistance R = 10 f / (4095 - f) kOhm and the 111-entry table (one entry per degree, -30 to +80).
// False when f is 4075 or more (no usable reading).
bool QwfThermistorTenths(uint32_t adc, int* tenths);
// The fallback sensor (register 9 >> 5, 11-bit two's complement in 0.125 degrees) in 0.1 degrees C.
int QwfSensorTenths(uint16_t reg9);

class QwfUnit : public IQWF {
public:
    enum class Generation { Usb, Hid };
    using Clock = uint64_t (*)(); // milliseconds of a steady clock

    explicit QwfUnit(Generation generation) : m_generation(generation) {}

    // The register channel the commands go through (the device's own transport).
    void setChannel(RegisterChannel* channel) { m_channel = channel; }
    void setClock(Clock clock) { m_clock = clock; }

    HRESULT bQwfCommand(unsigned action, int value, int* out) override;

    // The open step after the transport's own open: the record from the EEPROM block (first generation)
    // or from the unit (second), then the unit's set-up. Sets the controller's stored-configuration flag
    // when a record was taken.
    HRESULT OpenUnit(PlBase& controller);
    // The close step before the transport's own close: saves a changed record (first generation; a failed
    // save is logged) or stops the unit (second). deviceOpen tells whether the device handle is open.
    void CloseUnit(PlBase& controller, bool deviceOpen);

    QwfConfig config;
    QwfConfig saved; // the record as taken at open (first generation): saved at close when changed

private:
    HRESULT move(int target);
    HRESULT readPosition();
    HRESULT temperature(int* out);
    HRESULT setRanged(unsigned action, int value, uint32_t* field);
    HRESULT writeAll(const uint16_t (*pairs)[2], size_t count);
    uint32_t nowMs() const;

    Generation m_generation;
    RegisterChannel* m_channel = nullptr;
    Clock m_clock = nullptr;
    bool m_tempValid = false;
    int32_t m_tempAt = 0; // steady-clock milliseconds, truncated to 32 bits
    int32_t m_temp = 0;   // 0.1 degrees C
};

} // namespace zecam
