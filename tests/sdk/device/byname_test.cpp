// Features by name on a simulated RVA01 through the public interface (umockdev-wrapper): every name set
// and read back, read-only, unknown and out-of-range names refused with nothing changed, the by-name form
// agreeing with the option id or typed export that does the same, the indexed and I/O-line names, and
// the string features.
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zecam {
namespace {

constexpr HRESULT kOk = ZECAM_S_OK;
constexpr HRESULT kSame = ZECAM_S_FALSE;
constexpr HRESULT kNotImpl = ZECAM_E_NOTIMPL;
constexpr HRESULT kBad = ZECAM_E_INVALIDARG;
constexpr HRESULT kState = ZECAM_E_UNEXPECTED;
constexpr HRESULT kNull = ZECAM_E_POINTER;

constexpr unsigned kFullWidth = 1920, kFullHeight = 1080;

class ByName : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, "RVA01", h)); }
    void TearDown() override {
        if (h) Zecam_Close(h);
        bus.reset();
    }
    // Streams with automatic exposure off: the camera starts with it on, and its loop would move the
    // exposure time and gain between a setting and its reading, or between two readings.
    void StartWithFixedExposure() {
        ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), kOk);
    }
    int read(const char* name, HRESULT* status = nullptr) {
        int v = 0x5A5A5A5A;
        const HRESULT hr = Zecam_get_Int(h, name, &v);
        if (status) *status = hr;
        return v;
    }
    std::unique_ptr<sim::SimBus> bus;
    HZecam h = nullptr;
};

// One setting on the streaming camera: the status of put_Int, the status of get_Int afterwards (of the
// name itself, or of readAs) and the value it reads when given. A refused setting leaves the reading as
// it was.
struct NameCase {
    const char* name;
    int value;
    HRESULT put;
    HRESULT get;
    std::optional<int> read = {};
    const char* readAs = nullptr;
};

const NameCase kCases[] = {
    // Handed to the option handler of the same feature.
    {"ThreadPriority", 2, kOk, kOk, 2},
    {"ThreadPriority", 4, kBad, kOk, 2},
    {"TriggerMode", 0, kSame, kOk, 0},
    {"triggermode", 4, kBad, kOk, 0},
    {"TRIGGERMODE", 2, kNotImpl, kOk, 0}, // no external trigger on this model
    {"TriggerMode", 1, kOk, kOk, 1},      // the software trigger is made in the SDK
    {"TriggerMode", 0, kOk, kOk, 0},
    {"RGB", 6, kBad, kOk, 0},
    {"Colormatix", 0, kOk, kOk, 0, "ColorMatix"},
    {"Colormatix", 1, kOk, kOk, 1, "ColorMatix"},
    {"WbGain", 0, kOk, kOk, 0},
    {"AEPolicy", 2, 2, kOk, 2}, // the change code: to policy 2 from a non-zero one
    {"Demosaic", 2, kOk, kOk, 2},
    {"DemosaicVideo", 3, kOk, kOk, 3},
    {"BlackLevel", 10, kNotImpl, kNotImpl},
    {"MultiThread", 0, kState, kOk, 1},
    {"Rotate", 180, kOk, kOk, 180},
    {"Rotate", 45, kBad, kOk, 180},
    {"Rotate", 0, kOk, kOk, 0},
    {"ConversionGain", 1, kNotImpl, kNotImpl},
    {"PixelFormat", 21, kBad, kOk, 0},
    {"BitDepth", 1, kOk, kOk, 1},
    {"BitDepth", 0, kOk, kOk, 0},
    {"Bandwidth", 50, kNotImpl, kNotImpl},
    {"Denoise", 10, kNotImpl, kNotImpl},
    {"Heat", 1, kNotImpl, kNotImpl},
    {"LowNoise", 1, kNotImpl, kNotImpl},
    {"LightSource", 1, kNotImpl, kNotImpl},
    {"HdrKB", 1 << 16, kNotImpl, kNotImpl},
    {"GigeTimeout", 1, kNotImpl, kNotImpl},
    {"TimedTriggerNum", 2, kNotImpl, kNotImpl},
    {"ISP", 1, kState, kOk, 0}, // the camera-side processor is switched while stopped
    {"FrontDequeLength", 8, kOk, kOk, 8},
    {"BackDequeLength", 5, kOk, kOk, 5},
    {"BackDequeLength", 1025, kBad, kOk, 5},
    // Image and exposure.
    {"ExposureTime", 5000, kOk, kOk, 5000},
    // As the typed export: the target is kept in a byte, and a wider value is refused, not cut to its
    // low byte (44).
    {"AETarget", 300, kBad, kOk},
    // A value that the typed setter's parameter cannot hold is refused, not narrowed into another one.
    {"AETarget", 65586, kBad, kOk},
    {"AETarget", -1, kBad, kOk},
    {"Gain", 65636, kBad, kOk},
    {"AEGainMin", 65686, kBad, kOk},
    {"AEGainMax", -1, kBad, kOk},
    {"ExposureAuto", 5, kOk, kOk, 1},
    {"ExposureAuto", 0, kOk, kOk, 0},
    {"ExposureAuto", -1, kOk, kOk, 1},
    {"ExposureAuto", 0, kOk, kOk, 0},
    {"Hue", 10, kOk, kOk, 10},
    {"Saturation", 100, kOk, kOk, 100},
    {"Brightness", 5, kOk, kOk, 5},
    {"Contrast", 10, kOk, kOk, 10},
    {"Gamma", 120, kOk, kOk, 120},
    {"Chrome", 1, kOk, kOk, 1},
    {"Chrome", 0, kOk, kOk, 0},
    {"Negative", 1, kOk, kOk, 1},
    {"Negative", 0, kOk, kOk, 0},
    {"HFlip", 1, kOk, kOk, 1},
    {"HFlip", 2, kSame, kOk, 1, "ReverseX"},
    {"ReverseX", 0, kOk, kOk, 0, "HFlip"},
    {"ReverseY", 1, kOk, kOk, 1, "VFlip"},
    {"VFlip", 0, kOk, kOk, 0},
    {"HZ", 1, kOk, kOk, 1},
    {"HZ", 0x100, kBad, kOk, 1},
    {"HZ", 65537, kBad, kOk, 1},
    {"AEThreshold", 5, kOk, kOk, 5},
    {"AEThreshold", 16, kBad, kOk, 5},
    {"AEDampTime", 100, kOk, kOk, 100},
    {"AEDampTime", 1001, kBad, kOk, 100},
    {"AEDampGain", 200, kOk, kOk, 200},
    {"AEThldTrigger", 10, kOk, kOk, 10},
    {"AEThldTrigger", 65, kBad, kOk, 10},
    {"AEPeak", 50, kOk, kOk, 50},
    {"AEPeak", 101, kBad, kOk, 50},
    {"AETrigger", 1, kOk, kOk, 1},
    {"AETrigger", 7, kSame, kOk, 1},
    {"AwbContinuous", 1, kOk, kOk, 1},
    {"AntiShutter", 1, kNotImpl, kNotImpl},
    {"Linear", 1, kOk, kOk, 1},
    {"DefectPixel", 0, kOk, kOk, 0},
    {"DynamicDefectDead", 10, kOk, kOk, 10},
    {"DynamicDefectDead", 10, kSame, kOk, 10},
    {"DynamicDefectHot", 101, kBad, kOk, 0},
    {"DynamicDefectHot", 20, kOk, kOk, 20},
    {"FFCEnable", 1, kState, kOk, 0}, // no flat-field table yet
    {"FFCEnable", -1, kBad, kOk, 0},
    {"DFCEnable", 256, kBad, kOk, 0},
    {"DFCEnable", 0, kOk, kOk, 0},
    {"FPNCEnable", 0, kOk, kOk, 0},
    {"SharpenStrength", 300, kOk, kOk, 300},
    {"SharpenStrength", 501, kBad, kOk, 300},
    {"SharpenRadius", 11, kBad, kOk, 2},
    {"SharpenRadius", 3, kOk, kOk, 3},
    {"SharpenRadius", 3, kSame, kOk, 3},
    {"SharpenThreshold", 7, kOk, kOk, 7},
    {"PseudoColorStart", 0x123456, kOk, kOk, 0x123456},
    {"PseudoColorEnd", 0x654321, kOk, kOk, 0x654321},
    {"PseudoColorEnable", 3, kOk, kOk, 3},
    {"PseudoColorEnable", 28, kBad, kOk, 3},
    {"OutputFormat", 6, kBad, kOk, 0},
    {"OutputFormat", 255, kBad, kOk, 0},
    {"PresetDelete", -1, kBad, kOk, 0, "Preset"},
    {"PresetOverwrite", -1, -1, kOk, 0, "Preset"},
    {"Factory", 0, kState, kBad},
    // Device and acquisition.
    {"Speed", 65537, kBad, kOk},
    {"Speed", -1, kBad, kOk},
    {"RealTime", -2, kOk, kOk, 2},
    {"RealTime", 3, kBad, kOk, 2},
    {"RealTime", 0, kOk, kOk, 0},
    {"Flush", 4, kBad, kBad},
    {"Framerate", 0, kOk, kOk, 0},
    {"Framerate", 64, kBad, kOk, 0},
    {"Framerate", 63, kOk, kOk, 63},
    {"Framerate", 0, kOk, kOk, 0},
    {"NoFrameTimeout", 1, kOk, kOk, 1},
    {"NoFrameTimeout", 499, kBad, kOk, 1},
    {"NoPacketTimeout", 0, kBad, kOk, 0},
    {"NoPacketTimeout", 500, kOk, kOk, 500},
    {"NoPacketTimeout", 500, kSame, kOk, 500},
    {"CallbackThread", 1, kSame, kOk, 1},
    {"CallbackThread", 0, kState, kOk, 1},
    {"Histogram", 7, kOk, kOk, 1},
    {"ImagePtrRaw", 1, kState, kOk, 0},
    {"ImagePtrBoth", 1, kState, kOk, 0},
    {"TECEnable", 1, kNotImpl, kNotImpl},
    {"TECTarget", 100, kNotImpl, kNotImpl},
    {"Fan", 1, kNotImpl, kNotImpl},
    {"SequencerMode", 1, kNotImpl, kNotImpl},
    {"SequencerSelector", 0, kBad, kNotImpl}, // the range comes first, without a sequencer too
    {"SequencerSelector", 256, kBad, kNotImpl},
    {"SequencerSelector", 5, kNotImpl, kNotImpl},
    {"EventHardwareSelector", 1, kNotImpl, kNotImpl},
    {"TimedTriggerSelector", 1, kNotImpl, kNotImpl},
    {"TimedTriggerLow", 1, kNotImpl, kNotImpl},
    {"TimedTriggerHigh", 1, kNotImpl, kNotImpl},
    {"ResetSeqTimestamp", 0, kNotImpl, kNotImpl},
    {"MotorNumber", 21, kBad, kOk, 0},
    {"MotorPos", 100, kBad, kBad},   // no motors
    {"MotorPos21", 100, kBad, kBad}, // above the highest motor
    {"FilterWheelSlot", 5, kNotImpl, kNotImpl},
    {"FilterWheelPosition", 1, kNotImpl, kNotImpl},
    {"FilterWheelSpeed", 1, kNotImpl, kNotImpl},
    {"FocusPos", 10, kNotImpl, kNotImpl},
    {"AfMode", 1, kNotImpl, kNotImpl},
    {"GlobalReset", 1, kNotImpl, kNotImpl},
    {"ExposurePreDelay", 10, kNotImpl, kNotImpl},
    {"LinePostDelay", 10, kNotImpl, kNotImpl},
    {"LowPowerExpoTime", 100, kNotImpl, kNotImpl},
    {"UserSet", 1, kNotImpl, kNotImpl},
    {"ZeroPadding", 1, kOk, kOk, 1},
    {"ZeroPadding", 1, kSame, kOk, 1},
    {"ShutterTrigger", 1, kOk, kOk, 1},
    {"ShutterTrigger", 0x100, kBad, kOk, 1},
    {"GainMode", 3, kNotImpl, kNotImpl},
    {"DefectHw", 1, kNotImpl, kNotImpl},
    {"FpncHw", 1, kNotImpl, kNotImpl},
    {"DfcHw", 1, kNotImpl, kBad},
    {"FfcHw", 1, kNotImpl, kBad},
    {"LineSelector", 0, kNotImpl, kNotImpl}, // no I/O lines
    {"OffsetX", 16, kState, kOk, 0},         // the region is set while stopped
    {"Width", 640, kState, kOk, static_cast<int>(kFullWidth)},
    // I/O-line names: the camera has no I/O lines; a name with only a read code is unknown for setting.
    {"LineMode", 1, kNotImpl, kNotImpl},
    {"LineMode0", 1, kNotImpl, kNotImpl},
    {"CounterReset", 1, kNotImpl, kBad},
    {"InputState", 1, kBad, kNotImpl},
    {"SupportedMode", 1, kBad, kNotImpl},
    // Read only: refused for setting.
    {"FrontFull", 1, kNotImpl, kOk},
    {"MaxFrameRate", 1, kNotImpl, kNotImpl},
    {"AEConv", 1, kNotImpl, kOk},
    {"LineTime", 1, kNotImpl, kNotImpl},
    {"EmvHT", 1, kNotImpl, kBad},
    // Unknown: a blank after the name, a letter missing, an unknown spelling, an indexed stem followed by
    // something other than digits, the prefix of the frame grabbers.
    {"TriggerMode ", 1, kBad, kBad},
    {"TriggerMod", 1, kBad, kBad},
    {"ColorMatrix", 1, kBad, kBad},
    {"SequencerGain3a", 1, kBad, kBad},
    {"EventHardware-1", 1, kBad, kBad},
    {"FrameGrabber:Width", 1, kNotImpl, kNotImpl},
};

TEST_F(ByName, EveryNameSetReadBackAndRefused) {
    ASSERT_NO_FATAL_FAILURE(StartWithFixedExposure());
    for (const NameCase& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.name << " = " << c.value);
        const char* readName = c.readAs ? c.readAs : c.name;
        HRESULT beforeStatus = 0;
        const int before = read(readName, &beforeStatus);
        EXPECT_EQ(Zecam_put_Int(h, c.name, c.value), c.put);
        HRESULT afterStatus = 0;
        const int after = read(readName, &afterStatus);
        EXPECT_EQ(afterStatus, c.get);
        if (c.read) {
            EXPECT_EQ(after, *c.read);
        }
        if (c.put < 0) {
            EXPECT_EQ(afterStatus, beforeStatus) << "a refusal changes nothing";
            EXPECT_EQ(after, before) << "a refusal changes nothing";
        }
    }
    EXPECT_EQ(Zecam_Stop(h), kOk);
}

// The by-name form and the option id or typed export that does the same agree on status and value.
TEST_F(ByName, NamesAgreeWithTheirOptionsAndTypedExports) {
    ASSERT_NO_FATAL_FAILURE(StartWithFixedExposure());
    using Reader = std::function<HRESULT(int*)>;
    auto option = [&](unsigned id) {
        return Reader([this, id](int* v) { return Zecam_get_Option(h, id, v); });
    };
    const struct {
        const char* name;
        int value;
        Reader typed;
    } cases[] = {
        {"ThreadPriority", 3, option(0x02)},
        {"Demosaic", 1, option(0x12)},
        {"Rotate", 90, option(0x18)},
        {"AEPolicy", 1, option(0x10)},
        {"AEThreshold", 7, option(0x29)},
        {"AEDampGain", 300, option(0x61)},
        {"Linear", 0, option(0x09)},
        {"PseudoColorEnable", 5, option(0x65)},
        {"Framerate", 30, option(0x11)},
        {"NoFrameTimeout", 600, option(0x01)},
        {"DynamicDefectDead", 30,
         [this](int* v) {
             const HRESULT hr = Zecam_get_Option(h, 0x56, v);
             *v = static_cast<int>(static_cast<unsigned>(*v) >> 16);
             return hr;
         }},
        {"ExposureTime", 12000,
         [this](int* v) {
             unsigned t = 0;
             const HRESULT hr = Zecam_get_ExpoTime(h, &t);
             *v = static_cast<int>(t);
             return hr;
         }},
        {"AETarget", 100,
         [this](int* v) {
             unsigned short t = 0;
             const HRESULT hr = Zecam_get_AutoExpoTarget(h, &t);
             *v = t;
             return hr;
         }},
        {"Hue", -20, [this](int* v) { return Zecam_get_Hue(h, v); }},
        {"Contrast", -5, [this](int* v) { return Zecam_get_Contrast(h, v); }},
        {"HFlip", 1, [this](int* v) { return Zecam_get_HFlip(h, v); }},
        {"VFlip", 1, [this](int* v) { return Zecam_get_VFlip(h, v); }},
        {"Speed", 1000,
         [this](int* v) {
             unsigned short s = 0;
             const HRESULT hr = Zecam_get_Speed(h, &s);
             *v = s;
             return hr;
         }},
        {"Gain", 150,
         [this](int* v) {
             unsigned short g = 0;
             const HRESULT hr = Zecam_get_ExpoAGain(h, &g);
             *v = g;
             return hr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(Zecam_put_Int(h, c.name, c.value), 0);
        int byName = 0, typed = 0;
        const HRESULT byNameStatus = Zecam_get_Int(h, c.name, &byName);
        ASSERT_EQ(byNameStatus, c.typed(&typed));
        EXPECT_EQ(byName, typed);
    }
    EXPECT_EQ(Zecam_Stop(h), kOk);
}

// The names that can only be read give what the typed exports report.
TEST_F(ByName, ReadOnlyNamesAgreeWithTypedExports) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    unsigned short gain[3] = {};
    ASSERT_EQ(Zecam_get_ExpoAGainRange(h, &gain[0], &gain[1], &gain[2]), kOk);
    unsigned expo[3] = {};
    ASSERT_EQ(Zecam_get_ExpTimeRange(h, &expo[0], &expo[1], &expo[2]), kOk);
    int width = 0, height = 0;
    ASSERT_EQ(Zecam_get_Resolution(h, 0, &width, &height), kOk);
    const struct {
        const char* name;
        int value;
    } cases[] = {
        {"GainMin", gain[0]},
        {"GainMax", gain[1]},
        {"GainDef", gain[2]},
        {"SequencerGainMax", gain[1]},
        {"ExposureTimeMin", static_cast<int>(expo[0])},
        {"ExposureTimeMax", static_cast<int>(expo[1])},
        {"ExposureTimeDef", static_cast<int>(expo[2])},
        {"ResolutionMin", 0},
        {"ResolutionMax", Zecam_get_ResolutionNumber(h)},
        {"SensorWidth", width},
        {"SensorHeight", height},
        {"WidthMax", static_cast<int>(kFullWidth)},
        {"HeightMax", static_cast<int>(kFullHeight)},
        {"GammaMax", 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT status = 0;
        EXPECT_EQ(read(c.name, &status), c.value);
        EXPECT_EQ(status, kOk);
    }
    // The forms of an enumerated feature count the values the camera offers: a colour camera in RAW8
    // offers RGB24, RGB32, Raw and Raw2.
    HRESULT status = 0;
    EXPECT_EQ(read("OutputFormatMax", &status), 4);
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(read("OutputFormatMin", &status), 0);
    EXPECT_EQ(status, kOk);
    read("OutputFormatDef", &status);
    EXPECT_EQ(status, kNotImpl);
    EXPECT_EQ(Zecam_Stop(h), kOk);
}

// A window is kept as edges: an offset moves one edge, a size moves the far edge from the near one.
TEST_F(ByName, WindowsChangeOneEdge) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    ::RECT ae{100, 100, 300, 200};
    ASSERT_EQ(Zecam_put_AEAuxRect(h, &ae), kOk);
    ASSERT_EQ(Zecam_put_Int(h, "AEOffsetX", 150), kOk);
    ASSERT_EQ(Zecam_get_AEAuxRect(h, &ae), kOk);
    EXPECT_EQ(ae.left, 150);
    EXPECT_EQ(ae.right, 300);
    ASSERT_EQ(Zecam_put_Int(h, "AEWidth", 50), kOk);
    ASSERT_EQ(Zecam_get_AEAuxRect(h, &ae), kOk);
    EXPECT_EQ(ae.left, 150);
    EXPECT_EQ(ae.top, 100);
    EXPECT_EQ(ae.right, 200);
    EXPECT_EQ(ae.bottom, 200);
    EXPECT_EQ(read("AEOffsetX"), 150);
    EXPECT_EQ(read("AEWidth"), 50);
    EXPECT_EQ(read("aeheight"), 100);
    ::RECT abb{0, 0, 400, 400};
    ASSERT_EQ(Zecam_put_ABBAuxRect(h, &abb), kOk);
    ASSERT_EQ(Zecam_put_Int(h, "ABBHeight", 64), kOk);
    EXPECT_EQ(read("ABBHeight"), 64);
}

// The support check runs first: a null out pointer is a support query.
TEST_F(ByName, NullOutIsASupportQuery) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    const struct {
        const char* name;
        HRESULT status;
    } cases[] = {
        {"ExposureTime", kNull},
        {"Fan", kNotImpl},
        {"AETimeMax", kOk},
        {"AEGainMin", kOk},
        {"DeviceReset", kBad},
        {"Factory", kBad},
        {"FanMax", kNotImpl},
        {"TempMin", kNull},
        {"Reload", kNotImpl},
        {"FpncHw", kNotImpl},
        {"LineMode", kNotImpl},
        {"LineSelector", kNotImpl},
        {"SequencerExposureTimeDef", kNotImpl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Zecam_get_Int(h, c.name, nullptr), c.status);
    }
    int v = 0;
    EXPECT_EQ(Zecam_get_Int(h, "TempMin", &v), kOk);
    EXPECT_EQ(v, 2000);
    v = 0x5A;
    EXPECT_EQ(Zecam_get_Int(h, "PseudoColorStart", &v), kNotImpl) << "no start colour set";
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(Zecam_get_Int(h, "AntiShutter", &v), kNotImpl);
    EXPECT_EQ(Zecam_get_Int(h, "AntiShuter", &v), kOk);
}

// Digits after an indexed stem or an I/O-line name are outside text: a run too long for 32 bits is an
// index out of range, never a small index after wrapping.
TEST_F(ByName, IndexDigitsAreBounded) {
    ASSERT_NO_FATAL_FAILURE(StartWithFixedExposure());
    HRESULT status = 0;
    const int exposure = read("ExposureTime");
    EXPECT_EQ(read("SequencerExposureTime0", &status), exposure);
    EXPECT_EQ(status, kOk);
    const char* outOfRange[] = {"SequencerExposureTime256", "SequencerExposureTime4294967296",
                                "SequencerExposureTime18446744073709551616"};
    for (const char* name : outOfRange) {
        SCOPED_TRACE(name);
        int v = 0x5A;
        EXPECT_EQ(Zecam_get_Int(h, name, &v), kBad);
        EXPECT_EQ(v, 0x5A);
    }
    EXPECT_EQ(Zecam_put_Int(h, "MotorPos4294967296", 100), kBad);
    int v = 0x5A;
    EXPECT_EQ(Zecam_get_Int(h, "MotorPos4294967296", &v), kBad);
}

// Settings taken only while stopped: the output format, the region by edge.
TEST_F(ByName, StoppedSettings) {
    EXPECT_EQ(Zecam_put_Int(h, "OutputFormat", 2), kOk);
    EXPECT_EQ(read("RGB"), 2);
    EXPECT_EQ(read("OutputFormat"), 2);
    EXPECT_EQ(Zecam_put_Int(h, "OutputFormat", 254), kOk);
    EXPECT_EQ(read("Raw"), 1);
    EXPECT_EQ(read("OutputFormat"), 254);
    EXPECT_EQ(Zecam_put_Int(h, "OutputFormat", 0), kOk);
    EXPECT_EQ(read("Raw"), 0);
    EXPECT_EQ(read("OutputFormat"), 0);

    EXPECT_EQ(read("Width"), static_cast<int>(kFullWidth));
    EXPECT_EQ(Zecam_put_Int(h, "Width", 640), kOk);
    EXPECT_EQ(Zecam_put_Int(h, "Height", 480), kOk);
    EXPECT_EQ(Zecam_put_Int(h, "OffsetX", 16), kOk);
    unsigned x = 0, y = 0, w = 0, hh = 0;
    ASSERT_EQ(Zecam_get_Roi(h, &x, &y, &w, &hh), kOk);
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(hh, 480u);
    EXPECT_EQ(read("OffsetX"), 16);
    EXPECT_EQ(read("Width"), 640);

    EXPECT_EQ(Zecam_put_Int(h, "FFCInit", 0), kState) << "no stream to calibrate on";
}

TEST_F(ByName, StringFeatures) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), kOk);
    EXPECT_EQ(Zecam_put_Str(h, "TriggerMode", "soft"), kOk) << "parsed to 1: a trigger made in the SDK";
    EXPECT_EQ(Zecam_put_Str(h, "TriggerMode", "off"), kOk);
    EXPECT_EQ(Zecam_put_Str(h, "TriggerMode", "sometimes"), kBad);
    EXPECT_EQ(Zecam_put_Str(h, "HZ", "50hz"), kOk);
    EXPECT_EQ(read("HZ"), 1);
    const char* text = nullptr;
    ASSERT_EQ(Zecam_get_StrPtr(h, "HZ", &text), kOk);
    EXPECT_STREQ(text, "50HZ");
    ASSERT_EQ(Zecam_get_StrPtr(h, "TriggerMode", &text), kOk);
    EXPECT_STREQ(text, "Off");
    ASSERT_EQ(Zecam_get_StrPtr(h, "PixelFormat", &text), kOk);
    EXPECT_STREQ(text, "RAW8");
    ASSERT_EQ(Zecam_put_Int(h, "Linear", 0), kOk);
    ASSERT_EQ(Zecam_get_StrPtr(h, "Linear", &text), kOk);
    EXPECT_STREQ(text, "Off");
    ASSERT_EQ(Zecam_put_Str(h, "Linear", "on"), kOk);
    ASSERT_EQ(Zecam_get_StrPtr(h, "Linear", &text), kOk);
    EXPECT_STREQ(text, "On");
    ASSERT_EQ(Zecam_get_StrPtr(h, "clsname", &text), kOk);
    EXPECT_STREQ(text, "RVA01");
    char buffer[128] = {};
    ASSERT_EQ(Zecam_get_Str(h, "DeviceModelName", buffer), kOk);
    EXPECT_NE(std::strlen(buffer), 0u);
    char firmware[16] = {};
    ASSERT_EQ(Zecam_readPtr(h, "fwversion", sizeof firmware, firmware), kOk);
    ASSERT_EQ(Zecam_get_Str(h, "FirmwareVersion", buffer), kOk);
    EXPECT_STREQ(buffer, firmware);
    ASSERT_EQ(Zecam_get_Str(h, "HZ", buffer), kOk);
    EXPECT_STREQ(buffer, "50HZ");

    EXPECT_EQ(Zecam_put_Str(h, "PresetSave", ""), kNotImpl);
    EXPECT_EQ(Zecam_put_Str(h, "PresetLoad", "Day"), kBad) << "no preset of that name";
    EXPECT_EQ(Zecam_put_Str(h, "PresetRename0", "Night"), kBad) << "no preset 0";
    EXPECT_EQ(Zecam_put_Str(h, "FilterWheelSlotName3", "Red"), kNotImpl);
    EXPECT_EQ(Zecam_put_Str(h, "CameraIP", "127.0.0.2"), kNotImpl);
    EXPECT_EQ(Zecam_get_Str(h, "CameraIP", buffer), kNotImpl);
    EXPECT_EQ(Zecam_get_StrPtr(h, "Binning1", &text), kNotImpl);
}

} // namespace
} // namespace zecam
