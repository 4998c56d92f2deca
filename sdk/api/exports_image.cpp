// Device exports: resolution, region of interest, binning and format; exposure and gain; white and
// black balance, colour and tone.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

// ---- Resolution, region of interest, binning and format ----

ZECAM_API HRESULT Zecam_put_Size(HZecam h, int width, int height) {
    // The export splits its work into two lambdas: the first writes the log line, the second makes
    // the device call. The body receives an ICam pointer from DeviceExport, so h itself is used
    // here just for logging and is never dereferenced. Both lambdas capture the parameters by
    // reference, which is valid only while this call is active; neither may be stored or run
    // later.
    return DeviceExport(
        "Api_put_Size", h, [&] { ZLOG_D("%s: %p, %u, %u", "Api_put_Size", LogPtr(h), width, height); },
        [&](ICam* device) { return device->put_Size(width, height); });
}

// Getters use the shorter DeviceExport form without a log lambda, so a program that polls them
// adds no argument line from here. The name string is still passed and uses the prefix Api_ in
// place of Zecam_, which matters when searching a log for an export.
ZECAM_API HRESULT Zecam_get_Size(HZecam h, int* width, int* height) {
    return DeviceExport("Api_get_Size", h, [&](ICam* device) { return device->get_Size(width, height); });
}

ZECAM_API HRESULT Zecam_get_FinalSize(HZecam h, int* width, int* height) {
    // Asks the device a separate question from get_Size. The two results come from different ICam
    // methods and nothing here derives one from the other, so a caller must not assume that they
    // match.
    return DeviceExport("Api_get_FinalSize", h,
                        [&](ICam* device) { return device->get_FinalSize(width, height); });
}

// Selects the size by index instead of by width and height. The index is not checked against
// get_ResolutionNumber here; an index past the end reaches the device as given.
ZECAM_API HRESULT Zecam_put_eSize(HZecam h, unsigned index) {
    return DeviceExport(
        "Api_put_eSize", h, [&] { ZLOG_D("%s: %p, %u", "Api_put_eSize", LogPtr(h), index); },
        [&](ICam* device) { return device->put_eSize(index); });
}

ZECAM_API HRESULT Zecam_get_eSize(HZecam h, unsigned* index) {
    return DeviceExport("Api_get_eSize", h, [&](ICam* device) { return device->get_eSize(index); });
}

// There is no output parameter, so the number can travel only in the HRESULT. By the HRESULT
// convention a negative value is a failure and anything else is a success: a result of 3 means
// three entries, not an error code. Callers must therefore test the sign and not compare with
// S_OK.
ZECAM_API HRESULT Zecam_get_ResolutionNumber(HZecam h) {
    return DeviceExport("Api_get_ResolutionNumber", h,
                        [&](ICam* device) { return device->get_ResolutionNumber(); });
}

ZECAM_API HRESULT Zecam_get_Resolution(HZecam h, unsigned index, int* width, int* height) {
    // Neither the index nor the two output pointers are tested here. A null width or height is
    // handed on, so whether one may be left out is decided by the device method.
    return DeviceExport("Api_get_Resolution", h,
                        [&](ICam* device) { return device->get_Resolution(index, width, height); });
}

ZECAM_API HRESULT Zecam_get_ResolutionRatio(HZecam h, unsigned index, int* numerator, int* denominator) {
    // Numerator and denominator are returned as separate integers, so no rounding happens on the
    // way through and any division is up to the caller.
    return DeviceExport("Api_get_ResolutionRatio", h, [&](ICam* device) {
        return device->get_ResolutionRatio(index, numerator, denominator);
    });
}

ZECAM_API HRESULT Zecam_get_StillResolutionNumber(HZecam h) {
    // Still-image queries are not called on ICam directly. CallInterface is given the device and
    // the interface id, and the lambda works on the IStillImage pointer it receives. The template
    // argument and kIidIStillImage must name the same interface, because the compiler cannot check
    // the id against the type. The count comes back in the return value, as in
    // get_ResolutionNumber.
    return DeviceExport("Api_get_StillResolutionNumber", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IStillImage>(device, kIidIStillImage,
                                          [&](IStillImage* itf) { return itf->get_StillResolutionNumber(); });
    });
}

ZECAM_API HRESULT Zecam_get_StillResolution(HZecam h, unsigned index, int* width, int* height) {
    // Two nested lambdas are at work: the outer one receives the device, the inner one the
    // still-image interface. The inner one reaches index, width and height through reference
    // captures, so it too has to finish before this export returns. The itf pointer is used only
    // inside the inner lambda and must not be kept beyond it.
    return DeviceExport("Api_get_StillResolution", h, [&](ICam* device) -> HRESULT {
        return CallInterface<IStillImage>(device, kIidIStillImage, [&](IStillImage* itf) {
            return itf->get_StillResolution(index, width, height);
        });
    });
}

// The answer is carried by the return value alone, so a caller has to look at the number itself
// and not merely at success or failure.
ZECAM_API HRESULT Zecam_get_Field(HZecam h) {
    return DeviceExport("Api_get_Field", h, [&](ICam* device) { return device->get_Field(); });
}

ZECAM_API HRESULT Zecam_get_RawFormat(HZecam h, unsigned* fourCC, unsigned* bitsPerPixel) {
    // Either pointer may be null, but not both, since such a call would have nowhere to put an
    // answer. With fourCC set and bitsPerPixel null the test passes and the null goes on to the
    // device method, which therefore has to accept one missing output. The explicit HRESULT return
    // type lets the error constant and the device result convert to one type; a deduced type would
    // need both returns to match exactly.
    return DeviceExport("Api_get_RawFormat", h, [&](ICam* device) -> HRESULT {
        if (!fourCC && !bitsPerPixel) return ZECAM_E_INVALIDARG;
        return device->get_RawFormat(fourCC, bitsPerPixel);
    });
}

// The two results are floats, unlike the integer outputs of the neighbouring size getters, so a
// binding in another language must declare single-precision pointers here.
ZECAM_API HRESULT Zecam_get_PixelSize(HZecam h, unsigned index, float* x, float* y) {
    return DeviceExport("Api_get_PixelSize", h,
                        [&](ICam* device) { return device->get_PixelSize(index, x, y); });
}

// Like get_Field, this has no output parameter: the mode is read from the HRESULT itself.
ZECAM_API HRESULT Zecam_get_MonoMode(HZecam h) {
    return DeviceExport("Api_get_MonoMode", h, [&](ICam* device) { return device->get_MonoMode(); });
}

ZECAM_API HRESULT Zecam_get_MaxBitDepth(HZecam h) {
    return DeviceExport("Api_get_MaxBitDepth", h, [&](ICam* device) { return device->get_MaxBitDepth(); });
}

// Whether plain char is signed depends on the target. Where it is unsigned, as is usual on ARM
// Linux, a caller's -1 arrives as 255 and would widen to the int 255. The cast to signed char
// turns it back into -1, so the count request works on either kind of target. Removing the cast
// would break that request only on the unsigned ones.
ZECAM_API HRESULT Zecam_get_PixelFormatSupport(HZecam h, char index, int* pixelFormat) {
    return DeviceExport("Api_get_PixelFormatSupport", h, [&](ICam* device) -> HRESULT {
        // The index is a signed byte: -1 asks for the count.
        return device->get_PixelFormatSupport(static_cast<signed char>(index), pixelFormat);
    });
}

// Offsets come first and sizes second, and the four parameters share one type, so swapped
// arguments compile without a warning. Nothing here compares the rectangle with the current size.
// Being unsigned, an offset of -1 becomes 4294967295 and is passed on as that large number.
ZECAM_API HRESULT Zecam_put_Roi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                unsigned height) {
    return DeviceExport(
        "Api_put_Roi", h,
        [&] { ZLOG_D("%s: %p, %u, %u, %u, %u", "Api_put_Roi", LogPtr(h), xOffset, yOffset, width, height); },
        [&](ICam* device) { return device->put_Roi(xOffset, yOffset, width, height); });
}

// The output pointers follow the same order as the arguments of put_Roi, so values read here can
// be written back position by position.
ZECAM_API HRESULT Zecam_get_Roi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                unsigned* height) {
    return DeviceExport("Api_get_Roi", h,
                        [&](ICam* device) { return device->get_Roi(xOffset, yOffset, width, height); });
}

ZECAM_API HRESULT Zecam_put_RoiMode(HZecam h, int mode, unsigned a, unsigned b) {
    // The mode is signed and logged as such, and it is passed on without a range check, unlike the
    // mode in put_AutoExpoEnable.
    return DeviceExport(
        "Api_put_RoiMode", h, [&] { ZLOG_D("%s: %p, %d, %u, %u", "Api_put_RoiMode", LogPtr(h), mode, a, b); },
        [&](ICam* device) { return device->put_RoiMode(mode, a, b); });
}

ZECAM_API HRESULT Zecam_get_RoiMode(HZecam h, int* mode, unsigned* a, unsigned* b) {
    return DeviceExport("Api_get_RoiMode", h, [&](ICam* device) { return device->get_RoiMode(mode, a, b); });
}

// Here the four pointers are inputs, although they have the same types as the outputs of get_Roi.
// One number accompanies them all.
ZECAM_API HRESULT Zecam_put_RoiN(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                 unsigned* height, unsigned number) {
    return DeviceExport(
        "Api_put_RoiN", h,
        [&] {
            ZLOG_D("%s: %p, %p, %p, %p, %p, %u", "Api_put_RoiN", LogPtr(h), LogPtr(xOffset), LogPtr(yOffset),
                   LogPtr(width), LogPtr(height), number);
        },
        [&](ICam* device) { return device->put_RoiN(xOffset, yOffset, width, height, number); });
}

ZECAM_API HRESULT Zecam_put_Binning(HZecam h, const char* value, const char* method) {
    // Both strings are logged as addresses, not as text, so logging never reads the caller's
    // memory and accepts a null string. To see the requested binning in a log, the text would have
    // to be tested for null first.
    return DeviceExport(
        "Api_put_Binning", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_Binning", LogPtr(h), LogPtr(value), LogPtr(method)); },
        [&](ICam* device) { return device->put_Binning(value, method); });
}

// The results are pointers to text: this layer stores no string and copies none into a caller's
// buffer. The const in the type means a caller must not write through them.
ZECAM_API HRESULT Zecam_get_Binning(HZecam h, const char** value, const char** method) {
    return DeviceExport("Api_get_Binning", h,
                        [&](ICam* device) { return device->get_Binning(value, method); });
}

// As with the resolutions, the count is the return value. Values and methods are then fetched one
// at a time by index through separate calls.
ZECAM_API HRESULT Zecam_get_BinningNumber(HZecam h) {
    return DeviceExport("Api_get_BinningNumber", h,
                        [&](ICam* device) { return device->get_BinningNumber(); });
}

ZECAM_API HRESULT Zecam_get_BinningValue(HZecam h, unsigned index, const char** value) {
    return DeviceExport("Api_get_BinningValue", h,
                        [&](ICam* device) { return device->get_BinningValue(index, value); });
}

// Shares its shape with get_BinningValue, and the output types are identical, so passing the wrong
// variable compiles. The export name alone tells the two strings apart.
ZECAM_API HRESULT Zecam_get_BinningMethod(HZecam h, unsigned index, const char** method) {
    return DeviceExport("Api_get_BinningMethod", h,
                        [&](ICam* device) { return device->get_BinningMethod(index, method); });
}

// ---- Exposure and gain ----

ZECAM_API HRESULT Zecam_get_AutoExpoEnable(HZecam h, int* mode) {
    return DeviceExport("Api_get_AutoExpoEnable", h,
                        [&](ICam* device) { return device->get_AutoExpoEnable(mode); });
}

// Accepts modes 0, 1 and 2. Note that the mode is logged as a signed number before any conversion,
// so a rejected -1 can be recognised in the log line as -1.
ZECAM_API HRESULT Zecam_put_AutoExpoEnable(HZecam h, int mode) {
    return DeviceExport(
        "Api_put_AutoExpoEnable", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_AutoExpoEnable", LogPtr(h), mode); },
        [&](ICam* device) -> HRESULT {
            // One comparison covers both ends of the range. Converted to unsigned, -1 becomes
            // 4294967295 and fails the test just as 3 does, while 0, 1 and 2 pass. Without the
            // cast, negative modes would reach the device. A new mode needs this limit raised, or
            // it is refused here before the device sees it.
            if (static_cast<unsigned>(mode) > 2) return ZECAM_E_INVALIDARG;
            return device->put_AutoExpoEnable(mode);
        });
}

ZECAM_API HRESULT Zecam_get_AutoExpoTarget(HZecam h, unsigned short* target) {
    return DeviceExport("Api_get_AutoExpoTarget", h,
                        [&](ICam* device) { return device->get_AutoExpoTarget(target); });
}

// The target is an unsigned short, so a larger number is cut to 16 bits at the call: 65537 arrives
// as 1. No check in here can detect that, because the value has already changed.
ZECAM_API HRESULT Zecam_put_AutoExpoTarget(HZecam h, unsigned short target) {
    return DeviceExport(
        "Api_put_AutoExpoTarget", h,
        [&] { ZLOG_D("%s: %p, %hu", "Api_put_AutoExpoTarget", LogPtr(h), target); },
        [&](ICam* device) { return device->put_AutoExpoTarget(target); });
}

// The order is maximum before minimum, for both time and gain. The two times share a type and so
// do the two gains, so a swapped pair compiles silently, and this export does not compare them.
ZECAM_API HRESULT Zecam_put_AutoExpoRange(HZecam h, unsigned maxTime, unsigned minTime,
                                          unsigned short maxGain, unsigned short minGain) {
    return DeviceExport(
        "Api_put_AutoExpoRange", h,
        [&] {
            ZLOG_D("%s: %p, %u %u, %hu, %u", "Api_put_AutoExpoRange", LogPtr(h), maxTime, minTime, maxGain,
                   minGain);
        },
        [&](ICam* device) { return device->put_AutoExpoRange(maxTime, minTime, maxGain, minGain); });
}

// Returns the limits in the order that put_AutoExpoRange takes them, maximum first. That differs
// from get_ExpTimeRange and get_ExpoAGainRange, where the minimum comes first.
ZECAM_API HRESULT Zecam_get_AutoExpoRange(HZecam h, unsigned* maxTime, unsigned* minTime,
                                          unsigned short* maxGain, unsigned short* minGain) {
    return DeviceExport("Api_get_AutoExpoRange", h, [&](ICam* device) {
        return device->get_AutoExpoRange(maxTime, minTime, maxGain, minGain);
    });
}

// Sets a time and a gain together in one device call. The lower limits have their own export,
// put_MinAutoExpoTimeAGain, and put_AutoExpoRange takes all four at once.
ZECAM_API HRESULT Zecam_put_MaxAutoExpoTimeAGain(HZecam h, unsigned maxTime, unsigned short maxGain) {
    return DeviceExport(
        "Api_put_MaxAutoExpoTimeAGain", h,
        [&] { ZLOG_D("%s: %p, %u, %hu", "Api_put_MaxAutoExpoTimeAGain", LogPtr(h), maxTime, maxGain); },
        [&](ICam* device) { return device->put_MaxAutoExpoTimeAGain(maxTime, maxGain); });
}

ZECAM_API HRESULT Zecam_get_MaxAutoExpoTimeAGain(HZecam h, unsigned* maxTime, unsigned short* maxGain) {
    return DeviceExport("Api_get_MaxAutoExpoTimeAGain", h,
                        [&](ICam* device) { return device->get_MaxAutoExpoTimeAGain(maxTime, maxGain); });
}

// Does not compare the new minimum with the current maximum. A caller that moves both ends and
// wants them to arrive in a single device call can use put_AutoExpoRange.
ZECAM_API HRESULT Zecam_put_MinAutoExpoTimeAGain(HZecam h, unsigned minTime, unsigned short minGain) {
    return DeviceExport(
        "Api_put_MinAutoExpoTimeAGain", h,
        [&] { ZLOG_D("%s: %p, %u, %hu", "Api_put_MinAutoExpoTimeAGain", LogPtr(h), minTime, minGain); },
        [&](ICam* device) { return device->put_MinAutoExpoTimeAGain(minTime, minGain); });
}

ZECAM_API HRESULT Zecam_get_MinAutoExpoTimeAGain(HZecam h, unsigned* minTime, unsigned short* minGain) {
    return DeviceExport("Api_get_MinAutoExpoTimeAGain", h,
                        [&](ICam* device) { return device->get_MinAutoExpoTimeAGain(minTime, minGain); });
}

ZECAM_API HRESULT Zecam_get_ExpoTime(HZecam h, unsigned* microseconds) {
    return DeviceExport("Api_get_ExpoTime", h,
                        [&](ICam* device) { return device->get_ExpoTime(microseconds); });
}

// A 32-bit unsigned count of microseconds ends at 4294967295, about 71.6 minutes. One second is
// 1000000. Callers that hold milliseconds must multiply by 1000 first, and the product has to stay
// under that limit.
ZECAM_API HRESULT Zecam_put_ExpoTime(HZecam h, unsigned microseconds) {
    return DeviceExport(
        "Api_put_ExpoTime", h, [&] { ZLOG_D("%s: %p, %u", "Api_put_ExpoTime", LogPtr(h), microseconds); },
        [&](ICam* device) { return device->put_ExpoTime(microseconds); });
}

// A separate device query from get_ExpoTime. Code that needs one of the two must not replace it
// with the other, since nothing here makes them equal.
ZECAM_API HRESULT Zecam_get_RealExpoTime(HZecam h, unsigned* microseconds) {
    return DeviceExport("Api_get_RealExpoTime", h,
                        [&](ICam* device) { return device->get_RealExpoTime(microseconds); });
}

// Three outputs of one type in the order minimum, maximum, default. Mixing them up compiles, so
// check the order against the auto-exposure limits, which start with the maximum.
ZECAM_API HRESULT Zecam_get_ExpTimeRange(HZecam h, unsigned* min, unsigned* max, unsigned* def) {
    return DeviceExport("Api_get_ExpTimeRange", h,
                        [&](ICam* device) { return device->get_ExpTimeRange(min, max, def); });
}

ZECAM_API HRESULT Zecam_get_ExpoAGain(HZecam h, unsigned short* gain) {
    return DeviceExport("Api_get_ExpoAGain", h, [&](ICam* device) { return device->get_ExpoAGain(gain); });
}

// The gain is promoted to int when it is passed to the variadic log call, and %hu converts it back
// to an unsigned short for printing. Keep the format in step if the parameter type ever changes.
ZECAM_API HRESULT Zecam_put_ExpoAGain(HZecam h, unsigned short gain) {
    return DeviceExport(
        "Api_put_ExpoAGain", h, [&] { ZLOG_D("%s: %p, %hu", "Api_put_ExpoAGain", LogPtr(h), gain); },
        [&](ICam* device) { return device->put_ExpoAGain(gain); });
}

ZECAM_API HRESULT Zecam_get_ExpoAGainRange(HZecam h, unsigned short* min, unsigned short* max,
                                           unsigned short* def) {
    return DeviceExport("Api_get_ExpoAGainRange", h,
                        [&](ICam* device) { return device->get_ExpoAGainRange(min, max, def); });
}

// Both the function and its context go straight to the device; nothing is stored or wrapped here.
// The context is opaque to this layer and is never dereferenced, so its lifetime is the caller's
// concern: it has to stay valid as long as the callback can still be invoked with it.
ZECAM_API HRESULT Zecam_put_ExpoCallback(HZecam h, OrbcamExpoCallback cb, void* ctx) {
    return DeviceExport(
        "Api_put_ExpoCallback", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_ExpoCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->put_ExpoCallback(cb, ctx); });
}

// ---- White balance, black balance, colour and tone ----

ZECAM_API HRESULT Zecam_AwbOnce(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    // A null callback is not refused here but handed on with the context. The callback has the
    // type for temperature and tint; AwbInit takes a different type for its results.
    return DeviceExport(
        "Api_AwbOnce", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->AwbOnce(cb, ctx); });
}

// A second exported name for the same operation: the body calls AwbOnce with the same arguments.
// It also logs as Api_AwbOnce, so a log cannot tell which of the two names the program used. A
// change to Zecam_AwbOnce has to be repeated here to keep both alike.
ZECAM_API HRESULT Zecam_AwbOnePush(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    return DeviceExport(
        "Api_AwbOnce", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->AwbOnce(cb, ctx); });
}

// Uses the white-balance callback type, not the temperature and tint one, so a handler written for
// AwbOnce cannot be passed here without a cast.
ZECAM_API HRESULT Zecam_AwbInit(HZecam h, OrbcamWhiteBalanceCallback cb, void* ctx) {
    return DeviceExport(
        "Api_AwbInit", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_AwbInit", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->AwbInit(cb, ctx); });
}

// Temperature and tint are set in one call, so a caller that wants to change just one should read
// both with get_TempTint and write the other back unchanged.
ZECAM_API HRESULT Zecam_put_TempTint(HZecam h, int temperature, int tint) {
    return DeviceExport(
        "Api_put_TempTint", h,
        [&] { ZLOG_D("%s: %p, %d, %d", "Api_put_TempTint", LogPtr(h), temperature, tint); },
        [&](ICam* device) { return device->put_TempTint(temperature, tint); });
}

ZECAM_API HRESULT Zecam_get_TempTint(HZecam h, int* temperature, int* tint) {
    return DeviceExport("Api_get_TempTint", h,
                        [&](ICam* device) { return device->get_TempTint(temperature, tint); });
}

// The 3 in the parameter is documentation for the reader: an array parameter is really a pointer,
// so the compiler accepts a shorter array and no length is available to check. Callers must supply
// three ints. The log shows the address, not the gains.
ZECAM_API HRESULT Zecam_put_WhiteBalanceGain(HZecam h, int gain[3]) {
    return DeviceExport(
        "Api_put_WhiteBalanceGain", h,
        [&] { ZLOG_D("%s: %p, %p", "Api_put_WhiteBalanceGain", LogPtr(h), LogPtr(gain)); },
        [&](ICam* device) { return device->put_WhiteBalanceGain(gain); });
}

ZECAM_API HRESULT Zecam_get_WhiteBalanceGain(HZecam h, int gain[3]) {
    return DeviceExport("Api_get_WhiteBalanceGain", h,
                        [&](ICam* device) { return device->get_WhiteBalanceGain(gain); });
}

ZECAM_API HRESULT Zecam_AbbOnce(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return DeviceExport(
        "Api_AbbOnce", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->AbbOnce(cb, ctx); });
}

// An alias of AbbOnce in the same way as AwbOnePush is of AwbOnce, including the shared log name,
// so the two bodies have to be kept identical.
ZECAM_API HRESULT Zecam_AbbOnePush(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return DeviceExport(
        "Api_AbbOnce", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->AbbOnce(cb, ctx); });
}

// The three elements are unsigned shorts, whereas put_WhiteBalanceGain takes ints, so one buffer
// cannot serve both calls.
ZECAM_API HRESULT Zecam_put_BlackBalance(HZecam h, unsigned short offset[3]) {
    return DeviceExport(
        "Api_put_BlackBalance", h,
        [&] { ZLOG_D("%s: %p, %p", "Api_put_BlackBalance", LogPtr(h), LogPtr(offset)); },
        [&](ICam* device) { return device->put_BlackBalance(offset); });
}

ZECAM_API HRESULT Zecam_get_BlackBalance(HZecam h, unsigned short offset[3]) {
    return DeviceExport("Api_get_BlackBalance", h,
                        [&](ICam* device) { return device->get_BlackBalance(offset); });
}

// Takes three unsigned shorts, although put_WhiteBalanceGain describes its gains as ints. Values
// moved between the two must be converted element by element, not by casting the pointer.
ZECAM_API HRESULT Zecam_put_InitWBGain(HZecam h, unsigned short gain[3]) {
    return DeviceExport(
        "Api_put_InitWBGain", h, [&] { ZLOG_D("%s: %p, %p", "Api_put_InitWBGain", LogPtr(h), LogPtr(gain)); },
        [&](ICam* device) { return device->put_InitWBGain(gain); });
}

// The tone setters from here to gamma do no clamping: an out-of-range number is logged and passed
// on unchanged, and the lambda returns whatever the device answers. A limit added in one of them
// would make it behave differently from its neighbours.
ZECAM_API HRESULT Zecam_put_Hue(HZecam h, int hue) {
    return DeviceExport(
        "Api_put_Hue", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Hue", LogPtr(h), hue); },
        [&](ICam* device) { return device->put_Hue(hue); });
}

ZECAM_API HRESULT Zecam_get_Hue(HZecam h, int* hue) {
    return DeviceExport("Api_get_Hue", h, [&](ICam* device) { return device->get_Hue(hue); });
}

ZECAM_API HRESULT Zecam_put_Saturation(HZecam h, int saturation) {
    return DeviceExport(
        "Api_put_Saturation", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Saturation", LogPtr(h), saturation); },
        [&](ICam* device) { return device->put_Saturation(saturation); });
}

ZECAM_API HRESULT Zecam_get_Saturation(HZecam h, int* saturation) {
    return DeviceExport("Api_get_Saturation", h,
                        [&](ICam* device) { return device->get_Saturation(saturation); });
}

ZECAM_API HRESULT Zecam_put_Brightness(HZecam h, int brightness) {
    return DeviceExport(
        "Api_put_Brightness", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Brightness", LogPtr(h), brightness); },
        [&](ICam* device) { return device->put_Brightness(brightness); });
}

ZECAM_API HRESULT Zecam_get_Brightness(HZecam h, int* brightness) {
    return DeviceExport("Api_get_Brightness", h,
                        [&](ICam* device) { return device->get_Brightness(brightness); });
}

ZECAM_API HRESULT Zecam_get_Contrast(HZecam h, int* contrast) {
    return DeviceExport("Api_get_Contrast", h, [&](ICam* device) { return device->get_Contrast(contrast); });
}

ZECAM_API HRESULT Zecam_put_Contrast(HZecam h, int contrast) {
    return DeviceExport(
        "Api_put_Contrast", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Contrast", LogPtr(h), contrast); },
        [&](ICam* device) { return device->put_Contrast(contrast); });
}

ZECAM_API HRESULT Zecam_get_Gamma(HZecam h, int* gamma) {
    return DeviceExport("Api_get_Gamma", h, [&](ICam* device) { return device->get_Gamma(gamma); });
}

ZECAM_API HRESULT Zecam_put_Gamma(HZecam h, int gamma) {
    return DeviceExport(
        "Api_put_Gamma", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Gamma", LogPtr(h), gamma); },
        [&](ICam* device) { return device->put_Gamma(gamma); });
}

ZECAM_API HRESULT Zecam_get_Chrome(HZecam h, int* mono) {
    return DeviceExport("Api_get_Chrome", h, [&](ICam* device) { return device->get_Chrome(mono); });
}

// The value is handed over as mono without being inverted, despite the export's name. Keep that
// sense on both sides, as get_Chrome fills an output of the same name.
ZECAM_API HRESULT Zecam_put_Chrome(HZecam h, int mono) {
    return DeviceExport(
        "Api_put_Chrome", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Chrome", LogPtr(h), mono); },
        [&](ICam* device) { return device->put_Chrome(mono); });
}

ZECAM_API HRESULT Zecam_put_ChromeCallback(HZecam h, OrbcamChromeCallback cb, void* ctx) {
    return DeviceExport(
        "Api_put_ChromeCallback", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_ChromeCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx)); },
        [&](ICam* device) { return device->put_ChromeCallback(cb, ctx); });
}

ZECAM_API HRESULT Zecam_get_VFlip(HZecam h, int* flip) {
    return DeviceExport("Api_get_VFlip", h, [&](ICam* device) { return device->get_VFlip(flip); });
}

// The flag is an int and is not reduced to 0 or 1, so a caller's 2 reaches the device as 2. The
// same goes for the horizontal flip and the negative switch.
ZECAM_API HRESULT Zecam_put_VFlip(HZecam h, int flip) {
    return DeviceExport(
        "Api_put_VFlip", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_VFlip", LogPtr(h), flip); },
        [&](ICam* device) { return device->put_VFlip(flip); });
}

ZECAM_API HRESULT Zecam_get_HFlip(HZecam h, int* flip) {
    return DeviceExport("Api_get_HFlip", h, [&](ICam* device) { return device->get_HFlip(flip); });
}

ZECAM_API HRESULT Zecam_put_HFlip(HZecam h, int flip) {
    return DeviceExport(
        "Api_put_HFlip", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_HFlip", LogPtr(h), flip); },
        [&](ICam* device) { return device->put_HFlip(flip); });
}

ZECAM_API HRESULT Zecam_get_Negative(HZecam h, int* negative) {
    return DeviceExport("Api_get_Negative", h, [&](ICam* device) { return device->get_Negative(negative); });
}

ZECAM_API HRESULT Zecam_put_Negative(HZecam h, int negative) {
    return DeviceExport(
        "Api_put_Negative", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_Negative", LogPtr(h), negative); },
        [&](ICam* device) { return device->put_Negative(negative); });
}

ZECAM_API HRESULT Zecam_put_AWBAuxRect(HZecam h, const RECT* rect) {
    return DeviceExport(
        "Api_put_AWBAuxRect", h, [&] { ZLOG_D("%s: %p, %p", "Api_put_AWBAuxRect", LogPtr(h), LogPtr(rect)); },
        [&](ICam* device) -> HRESULT {
            // The rectangle is required when setting, so null is refused before the device method
            // can see it. The log lambda prints only the address and therefore copes with the null
            // case.
            if (!rect) return ZECAM_E_INVALIDARG;
            return device->put_AWBAuxRect(rect);
        });
}

// Has no null test, unlike the setter: the output pointer goes to the device as given.
ZECAM_API HRESULT Zecam_get_AWBAuxRect(HZecam h, RECT* rect) {
    return DeviceExport("Api_get_AWBAuxRect", h, [&](ICam* device) { return device->get_AWBAuxRect(rect); });
}

ZECAM_API HRESULT Zecam_put_AEAuxRect(HZecam h, const RECT* rect) {
    return DeviceExport(
        "Api_put_AEAuxRect", h, [&] { ZLOG_D("%s: %p, %p", "Api_put_AEAuxRect", LogPtr(h), LogPtr(rect)); },
        [&](ICam* device) -> HRESULT {
            // Follows the same rule as the white-balance rectangle. The three rectangle setters
            // differ only in the device method, so a change to the null rule belongs in each of
            // them.
            if (!rect) return ZECAM_E_INVALIDARG;
            return device->put_AEAuxRect(rect);
        });
}

ZECAM_API HRESULT Zecam_get_AEAuxRect(HZecam h, RECT* rect) {
    return DeviceExport("Api_get_AEAuxRect", h, [&](ICam* device) { return device->get_AEAuxRect(rect); });
}

ZECAM_API HRESULT Zecam_put_ABBAuxRect(HZecam h, const RECT* rect) {
    return DeviceExport(
        "Api_put_ABBAuxRect", h, [&] { ZLOG_D("%s: %p, %p", "Api_put_ABBAuxRect", LogPtr(h), LogPtr(rect)); },
        [&](ICam* device) -> HRESULT {
            // The explicit HRESULT type on this lambda is what allows the constant here and the
            // device result below to be returned from one body.
            if (!rect) return ZECAM_E_INVALIDARG;
            return device->put_ABBAuxRect(rect);
        });
}

ZECAM_API HRESULT Zecam_get_ABBAuxRect(HZecam h, RECT* rect) {
    return DeviceExport("Api_get_ABBAuxRect", h, [&](ICam* device) { return device->get_ABBAuxRect(rect); });
}

// Low and high are two separate arrays of four, matched by position. Both are plain pointers of
// one type, so swapping them compiles, and nothing here checks that an element of low lies below
// its partner in high.
ZECAM_API HRESULT Zecam_put_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return DeviceExport(
        "Api_put_LevelRange", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_LevelRange", LogPtr(h), LogPtr(low), LogPtr(high)); },
        [&](ICam* device) { return device->put_LevelRange(low, high); });
}

ZECAM_API HRESULT Zecam_get_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return DeviceExport("Api_get_LevelRange", h,
                        [&](ICam* device) { return device->get_LevelRange(low, high); });
}

// Adds a mode and a rectangle to the plain level range. The rectangle is not tested for null here,
// in contrast to the auxiliary rectangle setters, so null is passed to the device.
ZECAM_API HRESULT Zecam_put_LevelRangeV2(HZecam h, unsigned short mode, const RECT* rect,
                                         unsigned short low[4], unsigned short high[4]) {
    return DeviceExport(
        "Api_put_LevelRangeV2", h,
        [&] {
            ZLOG_D("%s: %p, %hu, %p, %p, %p", "Api_put_LevelRangeV2", LogPtr(h), mode, LogPtr(rect),
                   LogPtr(low), LogPtr(high));
        },
        [&](ICam* device) { return device->put_LevelRangeV2(mode, rect, low, high); });
}

// The mode is an output here, so it needs a pointer to an unsigned short, not to an int: writing
// two bytes into a four-byte variable would leave its other half unchanged.
ZECAM_API HRESULT Zecam_get_LevelRangeV2(HZecam h, unsigned short* mode, RECT* rect, unsigned short low[4],
                                         unsigned short high[4]) {
    return DeviceExport("Api_get_LevelRangeV2", h,
                        [&](ICam* device) { return device->get_LevelRangeV2(mode, rect, low, high); });
}

ZECAM_API HRESULT Zecam_LevelRangeAuto(HZecam h) {
    return DeviceExport(
        "Api_LevelRangeAuto", h, [&] { ZLOG_D("%s: %p", "Api_LevelRangeAuto", LogPtr(h)); },
        [&](ICam* device) { return device->LevelRangeAuto(); });
}

// The histogram has no output parameter and reaches the caller through the callback. Although it
// takes a callback, this export follows the getters and writes no log line of its own, unlike the
// callback setters above.
ZECAM_API HRESULT Zecam_GetHistogram(HZecam h, OrbcamHistogramCallback cb, void* ctx) {
    return DeviceExport("Api_GetHistogram", h, [&](ICam* device) { return device->GetHistogram(cb, ctx); });
}

// The callback has its own type, so the two histogram exports need separate handlers even though
// their calls look the same.
ZECAM_API HRESULT Zecam_GetHistogramV2(HZecam h, OrbcamHistogramCallbackV2 cb, void* ctx) {
    return DeviceExport("Api_GetHistogramV2", h,
                        [&](ICam* device) { return device->GetHistogramV2(cb, ctx); });
}

// Two tables with different element widths, 8 and 16 bits, are passed side by side. No length
// comes with them, so this layer cannot check their sizes and the caller must provide what the
// device method expects. Both are const and are not modified here.
ZECAM_API HRESULT Zecam_put_Linear(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return DeviceExport(
        "Api_put_Linear", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_Linear", LogPtr(h), LogPtr(lut8), LogPtr(lut16)); },
        [&](ICam* device) { return device->put_Linear(lut8, lut16); });
}

// Has the same parameter list as put_Linear but ends in a different device call, so the compiler
// will not notice if one is used for the other.
ZECAM_API HRESULT Zecam_put_Curve(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return DeviceExport(
        "Api_put_Curve", h,
        [&] { ZLOG_D("%s: %p, %p, %p", "Api_put_Curve", LogPtr(h), LogPtr(lut8), LogPtr(lut16)); },
        [&](ICam* device) { return device->put_Curve(lut8, lut16); });
}

// Nine doubles in one flat array, with no length check since the parameter is a pointer. A matrix
// held as floats must be converted first, because the elements are read as eight-byte values.
ZECAM_API HRESULT Zecam_put_ColorMatrix(HZecam h, const double matrix[9]) {
    return DeviceExport(
        "Api_put_ColorMatrix", h,
        [&] { ZLOG_D("%s: %p, %p", "Api_put_ColorMatrix", LogPtr(h), LogPtr(matrix)); },
        [&](ICam* device) { return device->put_ColorMatrix(matrix); });
}

// The switch, the amount and the mid point are three independent device calls. Setting an amount
// does not turn the correction on from here, and turning it on sends no amount.
ZECAM_API HRESULT Zecam_put_VignetEnable(HZecam h, int enable) {
    return DeviceExport(
        "Api_put_VignetEnable", h, [&] { ZLOG_D("%s: %p, %d", "Api_put_VignetEnable", LogPtr(h), enable); },
        [&](ICam* device) { return device->put_VignetEnable(enable); });
}

ZECAM_API HRESULT Zecam_get_VignetEnable(HZecam h, int* enable) {
    return DeviceExport("Api_get_VignetEnable", h,
                        [&](ICam* device) { return device->get_VignetEnable(enable); });
}

ZECAM_API HRESULT Zecam_put_VignetAmountInt(HZecam h, int amount) {
    return DeviceExport(
        "Api_put_VignetAmountInt", h,
        [&] { ZLOG_D("%s: %p, %d", "Api_put_VignetAmountInt", LogPtr(h), amount); },
        [&](ICam* device) { return device->put_VignetAmountInt(amount); });
}

ZECAM_API HRESULT Zecam_get_VignetAmountInt(HZecam h, int* amount) {
    return DeviceExport("Api_get_VignetAmountInt", h,
                        [&](ICam* device) { return device->get_VignetAmountInt(amount); });
}

// The value is a signed int and is forwarded without a limit, as is the amount; the log line
// records the requested number even if the device refuses it.
ZECAM_API HRESULT Zecam_put_VignetMidPointInt(HZecam h, int midPoint) {
    return DeviceExport(
        "Api_put_VignetMidPointInt", h,
        [&] { ZLOG_D("%s: %p, %d", "Api_put_VignetMidPointInt", LogPtr(h), midPoint); },
        [&](ICam* device) { return device->put_VignetMidPointInt(midPoint); });
}

ZECAM_API HRESULT Zecam_get_VignetMidPointInt(HZecam h, int* midPoint) {
    return DeviceExport("Api_get_VignetMidPointInt", h,
                        [&](ICam* device) { return device->get_VignetMidPointInt(midPoint); });
}
