#pragma once
// The extension-unit controller's interface, used by the model formulas (sensor register access) and by
// the UVC camera (controls by id). Status values are HRESULT-style: see QuvsamStatus.
#include <cstdint>

namespace QuvsamStatus {
constexpr int kOk = 0;
constexpr int kBadArgument = int(0x80000003);    // bad argument or value
constexpr int kFailure = int(0x80000008);        // no model, or a failed read
constexpr int kNotImplemented = int(0x80004001); // the model lacks the id
constexpr int kWriteFailed = -1;
} // namespace QuvsamStatus

// Ids of put, get and range.
namespace QuvsamId {
constexpr unsigned kGain = 5;     // hundredths: 100 is 1x
constexpr unsigned kExposure = 6; // microseconds
constexpr unsigned kAutoExposure = 7;
constexpr unsigned kAutoExposureTarget = 8;
constexpr unsigned kRectLeft = 9; // 9 to 12: left, top, right, bottom in current-size pixels
constexpr unsigned kRectTop = 10;
constexpr unsigned kRectRight = 11;
constexpr unsigned kRectBottom = 12;
constexpr unsigned kWhiteBalanceMode = 13;
constexpr unsigned kGainRed = 18; // 18 to 20: white-balance gains red, green, blue
constexpr unsigned kGainGreen = 19;
constexpr unsigned kGainBlue = 20;
constexpr unsigned kVFlip = 21;
constexpr unsigned kHFlip = 22;
} // namespace QuvsamId

class IfQuvsam {
public:
    virtual ~IfQuvsam() = default;
    virtual int writeReg8(unsigned address, unsigned value) = 0;
    virtual int readReg8(unsigned address, int* value) = 0;
    virtual int writeReg16(unsigned address, unsigned value) = 0;
    virtual int readReg16(unsigned address, uint16_t* value) = 0;
    // unit: 1 the camera-level extension unit, 2 the sensor-register one.
    virtual int get_Property(unsigned unit, unsigned selector, unsigned length, void* data,
                             unsigned* lengthRead) = 0;
    virtual int put_Property(unsigned unit, unsigned selector, unsigned length, const void* data) = 0;
    virtual int range(unsigned id, int* minimum, int* maximum, int* def) = 0;
    virtual int put(unsigned id, int value) = 0;
    virtual int get(unsigned id, int* value) = 0;
    virtual void InitModel() = 0;
};
