#pragma once
// UVC class control requests to one camera: the standard controls of its camera terminal and processing
// unit, and raw data to and from its extension units. Every request is built here from its fields
// (request type, request, value = selector x 256, index = unit id x 256 + interface number) and sent on
// the camera's video-control interface, which is closed again after each request.
// Unit kinds: 1 the camera terminal, 2 the processing unit; their ids come from the interface's
// class-specific descriptors (1 and 2 when the descriptors name none).
#include <cstdint>
#include <memory>

class UvcInterface;
struct UvcDeviceRequest;

// One named control: unit kind, control selector, data length in bytes.
struct UVCControlInfo {
    int unit;
    int selector;
    int size;
};

struct UVCControlRange {
    int32_t min;
    int32_t max;
    int32_t def;
};

// The named controls. Power frequency (13) and privacy (3) are these cameras' own selectors, not the
// class's standard ones.
enum class UVCControl {
    Exposure,
    Brightness,
    Contrast,
    Gamma,
    Hue,
    Gain,
    Saturation,
    Sharpness,
    WhiteBalance,
    AutoWhiteBalance,
    PowerFrequency,
    Roll,
    Focus,
    Zoom,
    Privacy,
    DigitalMultiplier,
    WBComponent,
    BacklightCompensation,
};
const UVCControlInfo& uvcControlInfo(UVCControl control);

class UVCCameraControl {
public:
    // UVC request codes.
    static constexpr int SET_CUR = 0x01;
    static constexpr int GET_CUR = 0x81;
    static constexpr int GET_MIN = 0x82;
    static constexpr int GET_MAX = 0x83;
    static constexpr int GET_RES = 0x84;
    static constexpr int GET_LEN = 0x85;
    static constexpr int GET_INFO = 0x86;
    static constexpr int GET_DEF = 0x87;

    // The first camera the system lists with this vendor id (upper 16 bits) and product id (lower 16).
    explicit UVCCameraControl(uint32_t deviceId);
    // The camera of one video-control interface (null: no camera, every request fails). The capture
    // session binds it to the device node it captures from, so that of two cameras with the same ids
    // each gets its own requests.
    explicit UVCCameraControl(std::unique_ptr<UvcInterface> videoControl);
    ~UVCCameraControl();
    UVCCameraControl(const UVCCameraControl&) = delete;
    UVCCameraControl& operator=(const UVCCameraControl&) = delete;

    bool hasInterface() const { return interface_ != nullptr; }
    int interfaceNum() const { return interfaceNum_; }

    void enumUnits();
    // 0 for a kind above 7; else the id found for the kind, or the kind itself when none was found.
    int unitID(int unitKind) const;

    // Sends the request; true when the camera accepted it. The interface is closed afterwards.
    bool sendControlRequest(UvcDeviceRequest request);
    // SET_CUR of the first length bytes of value, little-endian.
    bool setData(int value, int length, int selector, int unitKind);
    // A GET request of code; 1- and 2-byte values zero-extended, 4-byte values as they are; 0 on failure.
    int getDataFor(int requestCode, int length, int selector, int unitKind);
    UVCControlRange getRangeForControl(const UVCControlInfo& control); // GET_MIN, GET_MAX, GET_DEF
    int64_t getValueForControl(const UVCControlInfo& control);
    bool setValue(int64_t value, const UVCControlInfo& control);
    // Raw SET_CUR / GET_CUR of length bytes to an extension unit, addressed by its UVC unit id.
    bool setXuData(void* data, int length, int ctrl, int unit);
    bool getXuData(void* data, int length, int ctrl, int unit);

    // Named operations. Getters and ranges report no failure: a failed read stores 0. Ranges store
    // default, minimum, maximum.
    bool setAutoExposure(bool on);
    bool getAutoExposure();
    // Exposure as a base-2 logarithm: setExposure(code) sends 2^code (code clamped to 0..30, the powers
    // of two that the 32-bit value holds); the getters store the logarithm truncated toward zero, and
    // 0 for a value of 0 or below.
    bool setExposure(int64_t code);
    void getExposure(int64_t* code);
    void rangeExposure(int64_t* def, int64_t* min, int64_t* max);
    bool setAutoWhiteBalance(bool on);
    bool getAutoWhiteBalance();
    bool setGain(int64_t v) { return setNamed(UVCControl::Gain, v); }
    void getGain(int64_t* v) { getNamed(UVCControl::Gain, v); }
    void rangeGain(int64_t* d, int64_t* mn, int64_t* mx) { rangeNamed(UVCControl::Gain, d, mn, mx); }
    bool setWhiteBalance(int64_t v) { return setNamed(UVCControl::WhiteBalance, v); }
    void getWhiteBalance(int64_t* v) { getNamed(UVCControl::WhiteBalance, v); }
    void rangeWhiteBalance(int64_t* d, int64_t* mn, int64_t* mx) {
        rangeNamed(UVCControl::WhiteBalance, d, mn, mx);
    }
    // Hue and brightness are signed 16-bit values.
    bool setHue(int64_t v) { return setNamed(UVCControl::Hue, v); }
    void getHue(int64_t* v) { getNamed(UVCControl::Hue, v); }
    void rangeHue(int64_t* d, int64_t* mn, int64_t* mx) { rangeNamed(UVCControl::Hue, d, mn, mx); }
    bool setBrightness(int64_t v) { return setNamed(UVCControl::Brightness, v); }
    void getBrightness(int64_t* v) { getNamed(UVCControl::Brightness, v); }
    void rangeBrightness(int64_t* d, int64_t* mn, int64_t* mx) {
        rangeNamed(UVCControl::Brightness, d, mn, mx);
    }
    bool setGamma(int64_t v) { return setNamed(UVCControl::Gamma, v); }
    void getGamma(int64_t* v) { getNamed(UVCControl::Gamma, v); }
    void rangeGamma(int64_t* d, int64_t* mn, int64_t* mx) { rangeNamed(UVCControl::Gamma, d, mn, mx); }
    bool setContrast(int64_t v) { return setNamed(UVCControl::Contrast, v); }
    void getContrast(int64_t* v) { getNamed(UVCControl::Contrast, v); }
    void rangeContrast(int64_t* d, int64_t* mn, int64_t* mx) { rangeNamed(UVCControl::Contrast, d, mn, mx); }
    bool setSaturation(int64_t v) { return setNamed(UVCControl::Saturation, v); }
    void getSaturation(int64_t* v) { getNamed(UVCControl::Saturation, v); }
    void rangeSaturation(int64_t* d, int64_t* mn, int64_t* mx) {
        rangeNamed(UVCControl::Saturation, d, mn, mx);
    }
    bool setSharpness(int64_t v) { return setNamed(UVCControl::Sharpness, v); }
    void getSharpness(int64_t* v) { getNamed(UVCControl::Sharpness, v); }
    void rangeSharpness(int64_t* d, int64_t* mn, int64_t* mx) {
        rangeNamed(UVCControl::Sharpness, d, mn, mx);
    }
    bool setFocus(int64_t v) { return setNamed(UVCControl::Focus, v); }
    void getFocus(int64_t* v) { getNamed(UVCControl::Focus, v); }
    void rangeFocus(int64_t* d, int64_t* mn, int64_t* mx) { rangeNamed(UVCControl::Focus, d, mn, mx); }
    bool setBacklightCompensation(int64_t v) { return setNamed(UVCControl::BacklightCompensation, v); }
    void getBacklightCompensation(int64_t* v) { getNamed(UVCControl::BacklightCompensation, v); }
    void rangeBacklightCompensation(int64_t* d, int64_t* mn, int64_t* mx) {
        rangeNamed(UVCControl::BacklightCompensation, d, mn, mx);
    }
    bool setHz(int64_t v) { return setNamed(UVCControl::PowerFrequency, v); }
    void getHz(int64_t* v) { getNamed(UVCControl::PowerFrequency, v); }
    bool setRoll(int64_t v) { return setNamed(UVCControl::Roll, v); }
    void getRoll(int64_t* v) { getNamed(UVCControl::Roll, v); }
    bool setZoom(int64_t v) { return setNamed(UVCControl::Zoom, v); }
    void getZoom(int64_t* v) { getNamed(UVCControl::Zoom, v); }
    bool setPrivacy(int64_t v) { return setNamed(UVCControl::Privacy, v); }
    void getPrivacy(int64_t* v) { getNamed(UVCControl::Privacy, v); }
    bool setDigitalMultiplier(int64_t v) { return setNamed(UVCControl::DigitalMultiplier, v); }
    void getDigitalMultiplier(int64_t* v) { getNamed(UVCControl::DigitalMultiplier, v); }
    bool setWBComponent(int64_t v) { return setNamed(UVCControl::WBComponent, v); }
    void getWBComponent(int64_t* v) { getNamed(UVCControl::WBComponent, v); }

private:
    bool setNamed(UVCControl control, int64_t value);
    void getNamed(UVCControl control, int64_t* value);
    void rangeNamed(UVCControl control, int64_t* def, int64_t* min, int64_t* max);
    bool xuRequest(int requestCode, void* data, int length, int ctrl, int unit);

    std::unique_ptr<UvcInterface> interface_;
    int interfaceNum_ = 0;
    int32_t unitMap_[8] = {};
};
