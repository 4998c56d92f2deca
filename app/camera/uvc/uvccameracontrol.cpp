/*
 * Turns named camera controls into UVC class requests. A table row gives a control's unit kind,
 * selector and data size. The setters and getters pass these to setData or getDataFor, which build
 * the request, while xuRequest does the same for extension units with raw buffers. All of them end
 * in sendControlRequest, which closes the interface after each request. The constructor must first
 * store the interface number and run enumUnits, because both results go into the index field of
 * later requests.
 */
#include "uvccameracontrol.h"

#include "platform/uvcinterface.h"
#include "platform/v4l2io.h"

#include <cmath>
#include <cstring>

namespace {

// The kinds serve both as indexes into unitMap_ and as the ids unitID falls back to, so their
// values matter.
constexpr int kCameraTerminal = 1;
constexpr int kProcessingUnit = 2;
constexpr int kAutoExposureSelector = 2;      // camera terminal, one byte
constexpr uint8_t kAutoExposureOn = 8;        // aperture priority
constexpr uint8_t kAutoExposureOff = 1;       // manual
constexpr int kAutoWhiteBalanceSelector = 11; // processing unit, one byte
constexpr int64_t kMaxExposureCode = 30;

// One row per UVCControl, in its order.
constexpr UVCControlInfo kControls[] = {
    {kCameraTerminal, 4, 4},  // exposure (absolute exposure time)
    {kProcessingUnit, 2, 2},  // brightness
    {kProcessingUnit, 3, 2},  // contrast
    {kProcessingUnit, 9, 2},  // gamma
    {kProcessingUnit, 6, 2},  // hue
    {kProcessingUnit, 4, 2},  // gain
    {kProcessingUnit, 7, 2},  // saturation
    {kProcessingUnit, 8, 2},  // sharpness
    {kProcessingUnit, 10, 2}, // white balance (colour temperature)
    {kProcessingUnit, 11, 1}, // automatic white balance
    {kProcessingUnit, 13, 1}, // power frequency
    {kCameraTerminal, 15, 2}, // roll
    {kCameraTerminal, 6, 2},  // focus
    {kCameraTerminal, 11, 2}, // zoom
    {kCameraTerminal, 3, 1},  // privacy
    {kProcessingUnit, 14, 2}, // digital multiplier
    {kProcessingUnit, 12, 4}, // white-balance component
    {kProcessingUnit, 1, 2},  // backlight compensation
};
// This checks only the number of rows. Two swapped rows would still compile and send requests to
// the wrong control, so a new enumerator needs its row at the same position.
static_assert(std::size(kControls) == size_t(UVCControl::BacklightCompensation) + 1);

// getDataFor zero-extends two-byte values, so a hue of -10 arrives as 65526 (0xFFF6). Narrowing it
// to int16_t in asNamedValue gives -10 again.
bool isSigned16(UVCControl control) {
    return control == UVCControl::Hue || control == UVCControl::Brightness;
}

int64_t asNamedValue(UVCControl control, int64_t v) {
    return isSigned16(control) ? int64_t(int16_t(v)) : v;
}

// Base-2 logarithm truncated toward zero; 0 where it is undefined (a failed read reads 0).
int64_t log2Code(int64_t v) {
    // For example, 10000 has the logarithm 13.28 and gives 13. The test also keeps zero and
    // negative values away from std::log2.
    return v > 0 ? int64_t(std::log2(double(v))) : 0;
}

} // namespace

const UVCControlInfo& uvcControlInfo(UVCControl control) {
    return kControls[size_t(control)];
}

UVCCameraControl::UVCCameraControl(uint32_t deviceId)
    : UVCCameraControl(UvcInterface::forDeviceId(deviceId, V4l2Io::system())) {}

// A null interface leaves the number at 0 and the unit map empty; sendControlRequest then refuses
// every request.
UVCCameraControl::UVCCameraControl(std::unique_ptr<UvcInterface> videoControl)
    : interface_(std::move(videoControl)) {
    if (interface_) {
        interface_->open();
        interfaceNum_ = interface_->interfaceNumber();
    }
    enumUnits();
}

UVCCameraControl::~UVCCameraControl() {
    if (interface_) interface_->close();
}

void UVCCameraControl::enumUnits() {
    std::memset(unitMap_, 0, sizeof unitMap_);
    if (!interface_) return;
    const std::vector<uint8_t>& d = interface_->descriptors();
    // Each descriptor starts with its length and type. Requiring a length of at least 2 guarantees
    // that the walk advances, since a length of 0 would loop forever.
    for (size_t pos = 0; pos + 2 <= d.size() && d[pos] >= 2; pos += d[pos]) {
        // The subtype and id are bytes 2 and 3, so both the descriptor and the remaining data must
        // reach that far.
        if (d[pos + 1] != 0x24 || d[pos] < 4 || pos + 4 > d.size()) continue; // class-specific interface
        const uint8_t subtype = d[pos + 2];
        const uint8_t id = d[pos + 3];
        // The first terminal or unit of a subtype wins; later ones are ignored because the entry
        // is no longer 0.
        if (subtype == 2 && unitMap_[kCameraTerminal] == 0) unitMap_[kCameraTerminal] = id; // input terminal
        if (subtype == 5 && unitMap_[kProcessingUnit] == 0) unitMap_[kProcessingUnit] = id; // processing unit
    }
}

// The bounds match the eight entries of unitMap_, where 0 means not found. With no processing unit
// found, kind 2 gives id 2.
int UVCCameraControl::unitID(int unitKind) const {
    if (unitKind < 0 || unitKind > 7) return 0;
    return unitMap_[unitKind] ? unitMap_[unitKind] : unitKind;
}

// The request is a copy, so resetting wLenDone does not touch the caller's, but pData still points
// to the caller's buffer, where a GET's bytes are expected.
bool UVCCameraControl::sendControlRequest(UvcDeviceRequest request) {
    if (!interface_) return false;
    request.wLenDone = 0;
    const bool ok = interface_->controlRequest(request) == 0;
    interface_->close();
    return ok;
}

// A value of -10 with length 2 goes out as F6 FF. With selector 2, unit id 1 and interface 0,
// wValue is 0x0200 and wIndex is 0x0100.
bool UVCCameraControl::setData(int value, int length, int selector, int unitKind) {
    uint8_t data[4] = {};
    for (int i = 0; i < length && i < 4; ++i) data[i] = uint8_t(uint32_t(value) >> (8 * i));
    UvcDeviceRequest r;
    r.bmRequestType = 0x21;
    r.bRequest = SET_CUR;
    r.wValue = uint16_t(selector << 8);
    r.wIndex = uint16_t((unitID(unitKind) << 8) | interfaceNum_);
    r.wLength = uint16_t(length < 4 ? length : 4);
    r.pData = data;
    return sendControlRequest(r);
}

int UVCCameraControl::getDataFor(int requestCode, int length, int selector, int unitKind) {
    uint8_t data[4] = {};
    // Any length other than 1 or 2 is read as 4 bytes, the size of the buffer.
    const int size = length == 1 || length == 2 ? length : 4;
    UvcDeviceRequest r;
    r.bmRequestType = 0xA1;
    r.bRequest = uint8_t(requestCode);
    r.wValue = uint16_t(selector << 8);
    r.wIndex = uint16_t((unitID(unitKind) << 8) | interfaceNum_);
    r.wLength = uint16_t(size);
    r.pData = data;
    // A caller cannot tell this 0 from a control whose value really is 0.
    if (!sendControlRequest(r)) return 0;
    uint32_t v = 0;
    // Combining the bytes unsigned avoids shifting into the sign bit of an int when the fourth
    // byte is 0x80 or more.
    for (int i = 0; i < size; ++i) v |= uint32_t(data[i]) << (8 * i);
    return int(v);
}

UVCControlRange UVCCameraControl::getRangeForControl(const UVCControlInfo& c) {
    UVCControlRange range;
    range.min = getDataFor(GET_MIN, c.size, c.selector, c.unit);
    range.max = getDataFor(GET_MAX, c.size, c.selector, c.unit);
    range.def = getDataFor(GET_DEF, c.size, c.selector, c.unit);
    return range;
}

int64_t UVCCameraControl::getValueForControl(const UVCControlInfo& c) {
    return int64_t(getDataFor(GET_CUR, c.size, c.selector, c.unit));
}

bool UVCCameraControl::setValue(int64_t value, const UVCControlInfo& c) {
    return setData(int(uint32_t(value)), c.size, c.selector, c.unit);
}

// The unit is the real UVC id and bypasses unitID: unit 4 on interface 0 gives wIndex 0x0400. The
// length limit comes from the 16-bit wLength. The buffer must hold length bytes, and a GET writes
// into it.
bool UVCCameraControl::xuRequest(int requestCode, void* data, int length, int ctrl, int unit) {
    if (!data || length <= 0 || length > 0xFFFF) return false;
    UvcDeviceRequest r;
    r.bmRequestType = requestCode == SET_CUR ? 0x21 : 0xA1;
    r.bRequest = uint8_t(requestCode);
    r.wValue = uint16_t(ctrl << 8);
    r.wIndex = uint16_t(((unit & 0xFF) << 8) | interfaceNum_);
    r.wLength = uint16_t(length);
    r.pData = data;
    return sendControlRequest(r);
}

bool UVCCameraControl::setXuData(void* data, int length, int ctrl, int unit) {
    return xuRequest(SET_CUR, data, length, ctrl, unit);
}

bool UVCCameraControl::getXuData(void* data, int length, int ctrl, int unit) {
    return xuRequest(GET_CUR, data, length, ctrl, unit);
}

bool UVCCameraControl::setAutoExposure(bool on) {
    return setData(on ? kAutoExposureOn : kAutoExposureOff, 1, kAutoExposureSelector, kCameraTerminal);
}

// Other exposure modes, and a failed read, count as off.
bool UVCCameraControl::getAutoExposure() {
    return getDataFor(GET_CUR, 1, kAutoExposureSelector, kCameraTerminal) == kAutoExposureOn;
}

// Code 10 sends 1024. The upper clamp keeps the power within the signed 32-bit value that setData
// takes, which 2^31 would exceed.
bool UVCCameraControl::setExposure(int64_t code) {
    if (code > kMaxExposureCode) code = kMaxExposureCode;
    return setValue(int64_t(std::pow(2.0, double(code))), uvcControlInfo(UVCControl::Exposure));
}

void UVCCameraControl::getExposure(int64_t* code) {
    *code = log2Code(getValueForControl(uvcControlInfo(UVCControl::Exposure)));
}

void UVCCameraControl::rangeExposure(int64_t* def, int64_t* min, int64_t* max) {
    const UVCControlRange r = getRangeForControl(uvcControlInfo(UVCControl::Exposure));
    *def = log2Code(r.def);
    *min = log2Code(r.min);
    *max = log2Code(r.max);
}

bool UVCCameraControl::setAutoWhiteBalance(bool on) {
    return setData(on ? 1 : 0, 1, kAutoWhiteBalanceSelector, kProcessingUnit);
}

bool UVCCameraControl::getAutoWhiteBalance() {
    return getDataFor(GET_CUR, 1, kAutoWhiteBalanceSelector, kProcessingUnit) != 0;
}

bool UVCCameraControl::setNamed(UVCControl control, int64_t value) {
    return setValue(value, uvcControlInfo(control));
}

void UVCCameraControl::getNamed(UVCControl control, int64_t* value) {
    *value = asNamedValue(control, getValueForControl(uvcControlInfo(control)));
}

// The three bounds come from separate requests, so one can fail and read 0 while the others are
// valid. Note the output order: default, minimum, maximum.
void UVCCameraControl::rangeNamed(UVCControl control, int64_t* def, int64_t* min, int64_t* max) {
    const UVCControlRange r = getRangeForControl(uvcControlInfo(control));
    *def = asNamedValue(control, r.def);
    *min = asNamedValue(control, r.min);
    *max = asNamedValue(control, r.max);
}
