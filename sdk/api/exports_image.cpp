// Device exports: resolution, region of interest, binning and format; exposure and gain; white and
// black balance, colour and tone.
#include "api/exportframe.h"
#include "api/exportsupport.h"

#include <zecam.h>

using namespace zecam;

// ---- Resolution, region of interest, binning and format ----

ZECAM_API HRESULT Zecam_put_Size(HZecam h, int width, int height) {
    return ExportCall("Api_put_Size", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u", "Api_put_Size", LogPtr(h), width, height);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Size(width, height);
    });
}

ZECAM_API HRESULT Zecam_get_Size(HZecam h, int* width, int* height) {
    return ExportCall("Api_get_Size", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Size(width, height);
    });
}

ZECAM_API HRESULT Zecam_get_FinalSize(HZecam h, int* width, int* height) {
    return ExportCall("Api_get_FinalSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_FinalSize(width, height);
    });
}

ZECAM_API HRESULT Zecam_put_eSize(HZecam h, unsigned index) {
    return ExportCall("Api_put_eSize", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_put_eSize", LogPtr(h), index);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_eSize(index);
    });
}

ZECAM_API HRESULT Zecam_get_eSize(HZecam h, unsigned* index) {
    return ExportCall("Api_get_eSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_eSize(index);
    });
}

ZECAM_API HRESULT Zecam_get_ResolutionNumber(HZecam h) {
    return ExportCall("Api_get_ResolutionNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ResolutionNumber();
    });
}

ZECAM_API HRESULT Zecam_get_Resolution(HZecam h, unsigned index, int* width, int* height) {
    return ExportCall("Api_get_Resolution", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Resolution(index, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_ResolutionRatio(HZecam h, unsigned index, int* numerator, int* denominator) {
    return ExportCall("Api_get_ResolutionRatio", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ResolutionRatio(index, numerator, denominator);
    });
}

ZECAM_API HRESULT Zecam_get_StillResolutionNumber(HZecam h) {
    return ExportCall("Api_get_StillResolutionNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IStillImage>(h, kIidIStillImage,
                                          [&](IStillImage* itf) { return itf->get_StillResolutionNumber(); });
    });
}

ZECAM_API HRESULT Zecam_get_StillResolution(HZecam h, unsigned index, int* width, int* height) {
    return ExportCall("Api_get_StillResolution", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return CallInterface<IStillImage>(h, kIidIStillImage, [&](IStillImage* itf) {
            return itf->get_StillResolution(index, width, height);
        });
    });
}

ZECAM_API HRESULT Zecam_get_Field(HZecam h) {
    return ExportCall("Api_get_Field", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Field();
    });
}

ZECAM_API HRESULT Zecam_get_RawFormat(HZecam h, unsigned* fourCC, unsigned* bitsPerPixel) {
    return ExportCall("Api_get_RawFormat", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        if (!fourCC && !bitsPerPixel) return ZECAM_E_INVALIDARG;
        return Device(h)->get_RawFormat(fourCC, bitsPerPixel);
    });
}

ZECAM_API HRESULT Zecam_get_PixelSize(HZecam h, unsigned index, float* x, float* y) {
    return ExportCall("Api_get_PixelSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_PixelSize(index, x, y);
    });
}

ZECAM_API HRESULT Zecam_get_MonoMode(HZecam h) {
    return ExportCall("Api_get_MonoMode", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_MonoMode();
    });
}

ZECAM_API HRESULT Zecam_get_MaxBitDepth(HZecam h) {
    return ExportCall("Api_get_MaxBitDepth", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_MaxBitDepth();
    });
}

ZECAM_API HRESULT Zecam_get_PixelFormatSupport(HZecam h, char index, int* pixelFormat) {
    return ExportCall("Api_get_PixelFormatSupport", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // The index is a signed byte: -1 asks for the count.
        return Device(h)->get_PixelFormatSupport(static_cast<signed char>(index), pixelFormat);
    });
}

ZECAM_API HRESULT Zecam_put_Roi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                unsigned height) {
    return ExportCall("Api_put_Roi", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u, %u, %u", "Api_put_Roi", LogPtr(h), xOffset, yOffset, width, height);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Roi(xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_Roi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                unsigned* height) {
    return ExportCall("Api_get_Roi", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Roi(xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_put_RoiMode(HZecam h, int mode, unsigned a, unsigned b) {
    return ExportCall("Api_put_RoiMode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %u, %u", "Api_put_RoiMode", LogPtr(h), mode, a, b);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_RoiMode(mode, a, b);
    });
}

ZECAM_API HRESULT Zecam_get_RoiMode(HZecam h, int* mode, unsigned* a, unsigned* b) {
    return ExportCall("Api_get_RoiMode", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_RoiMode(mode, a, b);
    });
}

ZECAM_API HRESULT Zecam_put_RoiN(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                 unsigned* height, unsigned number) {
    return ExportCall("Api_put_RoiN", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p, %p, %p, %u", "Api_put_RoiN", LogPtr(h), LogPtr(xOffset), LogPtr(yOffset),
               LogPtr(width), LogPtr(height), number);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_RoiN(xOffset, yOffset, width, height, number);
    });
}

ZECAM_API HRESULT Zecam_put_Binning(HZecam h, const char* value, const char* method) {
    return ExportCall("Api_put_Binning", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Binning", LogPtr(h), LogPtr(value), LogPtr(method));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Binning(value, method);
    });
}

ZECAM_API HRESULT Zecam_get_Binning(HZecam h, const char** value, const char** method) {
    return ExportCall("Api_get_Binning", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Binning(value, method);
    });
}

ZECAM_API HRESULT Zecam_get_BinningNumber(HZecam h) {
    return ExportCall("Api_get_BinningNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_BinningNumber();
    });
}

ZECAM_API HRESULT Zecam_get_BinningValue(HZecam h, unsigned index, const char** value) {
    return ExportCall("Api_get_BinningValue", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_BinningValue(index, value);
    });
}

ZECAM_API HRESULT Zecam_get_BinningMethod(HZecam h, unsigned index, const char** method) {
    return ExportCall("Api_get_BinningMethod", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_BinningMethod(index, method);
    });
}

// ---- Exposure and gain ----

ZECAM_API HRESULT Zecam_get_AutoExpoEnable(HZecam h, int* mode) {
    return ExportCall("Api_get_AutoExpoEnable", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AutoExpoEnable(mode);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoEnable(HZecam h, int mode) {
    return ExportCall("Api_put_AutoExpoEnable", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_AutoExpoEnable", LogPtr(h), mode);
        if (!h) return ZECAM_E_INVALIDARG;
        if (static_cast<unsigned>(mode) > 2) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AutoExpoEnable(mode);
    });
}

ZECAM_API HRESULT Zecam_get_AutoExpoTarget(HZecam h, unsigned short* target) {
    return ExportCall("Api_get_AutoExpoTarget", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AutoExpoTarget(target);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoTarget(HZecam h, unsigned short target) {
    return ExportCall("Api_put_AutoExpoTarget", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_AutoExpoTarget", LogPtr(h), target);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AutoExpoTarget(target);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoRange(HZecam h, unsigned maxTime, unsigned minTime,
                                          unsigned short maxGain, unsigned short minGain) {
    return ExportCall("Api_put_AutoExpoRange", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u %u, %hu, %u", "Api_put_AutoExpoRange", LogPtr(h), maxTime, minTime, maxGain,
               minGain);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AutoExpoRange(maxTime, minTime, maxGain, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_AutoExpoRange(HZecam h, unsigned* maxTime, unsigned* minTime,
                                          unsigned short* maxGain, unsigned short* minGain) {
    return ExportCall("Api_get_AutoExpoRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AutoExpoRange(maxTime, minTime, maxGain, minGain);
    });
}

ZECAM_API HRESULT Zecam_put_MaxAutoExpoTimeAGain(HZecam h, unsigned maxTime, unsigned short maxGain) {
    return ExportCall("Api_put_MaxAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %hu", "Api_put_MaxAutoExpoTimeAGain", LogPtr(h), maxTime, maxGain);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_MaxAutoExpoTimeAGain(maxTime, maxGain);
    });
}

ZECAM_API HRESULT Zecam_get_MaxAutoExpoTimeAGain(HZecam h, unsigned* maxTime, unsigned short* maxGain) {
    return ExportCall("Api_get_MaxAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_MaxAutoExpoTimeAGain(maxTime, maxGain);
    });
}

ZECAM_API HRESULT Zecam_put_MinAutoExpoTimeAGain(HZecam h, unsigned minTime, unsigned short minGain) {
    return ExportCall("Api_put_MinAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %hu", "Api_put_MinAutoExpoTimeAGain", LogPtr(h), minTime, minGain);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_MinAutoExpoTimeAGain(minTime, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_MinAutoExpoTimeAGain(HZecam h, unsigned* minTime, unsigned short* minGain) {
    return ExportCall("Api_get_MinAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_MinAutoExpoTimeAGain(minTime, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoTime(HZecam h, unsigned* microseconds) {
    return ExportCall("Api_get_ExpoTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ExpoTime(microseconds);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoTime(HZecam h, unsigned microseconds) {
    return ExportCall("Api_put_ExpoTime", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_put_ExpoTime", LogPtr(h), microseconds);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ExpoTime(microseconds);
    });
}

ZECAM_API HRESULT Zecam_get_RealExpoTime(HZecam h, unsigned* microseconds) {
    return ExportCall("Api_get_RealExpoTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_RealExpoTime(microseconds);
    });
}

ZECAM_API HRESULT Zecam_get_ExpTimeRange(HZecam h, unsigned* min, unsigned* max, unsigned* def) {
    return ExportCall("Api_get_ExpTimeRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ExpTimeRange(min, max, def);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoAGain(HZecam h, unsigned short* gain) {
    return ExportCall("Api_get_ExpoAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ExpoAGain(gain);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoAGain(HZecam h, unsigned short gain) {
    return ExportCall("Api_put_ExpoAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_ExpoAGain", LogPtr(h), gain);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ExpoAGain(gain);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoAGainRange(HZecam h, unsigned short* min, unsigned short* max,
                                           unsigned short* def) {
    return ExportCall("Api_get_ExpoAGainRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ExpoAGainRange(min, max, def);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoCallback(HZecam h, OrbcamExpoCallback cb, void* ctx) {
    return ExportCall("Api_put_ExpoCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_ExpoCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ExpoCallback(cb, ctx);
    });
}

// ---- White balance, black balance, colour and tone ----

ZECAM_API HRESULT Zecam_AwbOnce(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    return ExportCall("Api_AwbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->AwbOnce(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AwbOnePush(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    return ExportCall("Api_AwbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->AwbOnce(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AwbInit(HZecam h, OrbcamWhiteBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AwbInit", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbInit", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->AwbInit(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_TempTint(HZecam h, int temperature, int tint) {
    return ExportCall("Api_put_TempTint", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %d", "Api_put_TempTint", LogPtr(h), temperature, tint);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_TempTint(temperature, tint);
    });
}

ZECAM_API HRESULT Zecam_get_TempTint(HZecam h, int* temperature, int* tint) {
    return ExportCall("Api_get_TempTint", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_TempTint(temperature, tint);
    });
}

ZECAM_API HRESULT Zecam_put_WhiteBalanceGain(HZecam h, int gain[3]) {
    return ExportCall("Api_put_WhiteBalanceGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_WhiteBalanceGain", LogPtr(h), LogPtr(gain));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_WhiteBalanceGain(gain);
    });
}

ZECAM_API HRESULT Zecam_get_WhiteBalanceGain(HZecam h, int gain[3]) {
    return ExportCall("Api_get_WhiteBalanceGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_WhiteBalanceGain(gain);
    });
}

ZECAM_API HRESULT Zecam_AbbOnce(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AbbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->AbbOnce(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AbbOnePush(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AbbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->AbbOnce(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_BlackBalance(HZecam h, unsigned short offset[3]) {
    return ExportCall("Api_put_BlackBalance", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_BlackBalance", LogPtr(h), LogPtr(offset));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_BlackBalance(offset);
    });
}

ZECAM_API HRESULT Zecam_get_BlackBalance(HZecam h, unsigned short offset[3]) {
    return ExportCall("Api_get_BlackBalance", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_BlackBalance(offset);
    });
}

ZECAM_API HRESULT Zecam_put_InitWBGain(HZecam h, unsigned short gain[3]) {
    return ExportCall("Api_put_InitWBGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_InitWBGain", LogPtr(h), LogPtr(gain));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_InitWBGain(gain);
    });
}

ZECAM_API HRESULT Zecam_put_Hue(HZecam h, int hue) {
    return ExportCall("Api_put_Hue", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Hue", LogPtr(h), hue);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Hue(hue);
    });
}

ZECAM_API HRESULT Zecam_get_Hue(HZecam h, int* hue) {
    return ExportCall("Api_get_Hue", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Hue(hue);
    });
}

ZECAM_API HRESULT Zecam_put_Saturation(HZecam h, int saturation) {
    return ExportCall("Api_put_Saturation", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Saturation", LogPtr(h), saturation);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Saturation(saturation);
    });
}

ZECAM_API HRESULT Zecam_get_Saturation(HZecam h, int* saturation) {
    return ExportCall("Api_get_Saturation", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Saturation(saturation);
    });
}

ZECAM_API HRESULT Zecam_put_Brightness(HZecam h, int brightness) {
    return ExportCall("Api_put_Brightness", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Brightness", LogPtr(h), brightness);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Brightness(brightness);
    });
}

ZECAM_API HRESULT Zecam_get_Brightness(HZecam h, int* brightness) {
    return ExportCall("Api_get_Brightness", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Brightness(brightness);
    });
}

ZECAM_API HRESULT Zecam_get_Contrast(HZecam h, int* contrast) {
    return ExportCall("Api_get_Contrast", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Contrast(contrast);
    });
}

ZECAM_API HRESULT Zecam_put_Contrast(HZecam h, int contrast) {
    return ExportCall("Api_put_Contrast", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Contrast", LogPtr(h), contrast);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Contrast(contrast);
    });
}

ZECAM_API HRESULT Zecam_get_Gamma(HZecam h, int* gamma) {
    return ExportCall("Api_get_Gamma", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Gamma(gamma);
    });
}

ZECAM_API HRESULT Zecam_put_Gamma(HZecam h, int gamma) {
    return ExportCall("Api_put_Gamma", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Gamma", LogPtr(h), gamma);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Gamma(gamma);
    });
}

ZECAM_API HRESULT Zecam_get_Chrome(HZecam h, int* mono) {
    return ExportCall("Api_get_Chrome", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Chrome(mono);
    });
}

ZECAM_API HRESULT Zecam_put_Chrome(HZecam h, int mono) {
    return ExportCall("Api_put_Chrome", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Chrome", LogPtr(h), mono);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Chrome(mono);
    });
}

ZECAM_API HRESULT Zecam_put_ChromeCallback(HZecam h, OrbcamChromeCallback cb, void* ctx) {
    return ExportCall("Api_put_ChromeCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_ChromeCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ChromeCallback(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_get_VFlip(HZecam h, int* flip) {
    return ExportCall("Api_get_VFlip", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_VFlip(flip);
    });
}

ZECAM_API HRESULT Zecam_put_VFlip(HZecam h, int flip) {
    return ExportCall("Api_put_VFlip", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VFlip", LogPtr(h), flip);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_VFlip(flip);
    });
}

ZECAM_API HRESULT Zecam_get_HFlip(HZecam h, int* flip) {
    return ExportCall("Api_get_HFlip", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_HFlip(flip);
    });
}

ZECAM_API HRESULT Zecam_put_HFlip(HZecam h, int flip) {
    return ExportCall("Api_put_HFlip", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_HFlip", LogPtr(h), flip);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_HFlip(flip);
    });
}

ZECAM_API HRESULT Zecam_get_Negative(HZecam h, int* negative) {
    return ExportCall("Api_get_Negative", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_Negative(negative);
    });
}

ZECAM_API HRESULT Zecam_put_Negative(HZecam h, int negative) {
    return ExportCall("Api_put_Negative", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Negative", LogPtr(h), negative);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Negative(negative);
    });
}

ZECAM_API HRESULT Zecam_put_AWBAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_AWBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_AWBAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AWBAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_get_AWBAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_AWBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AWBAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_put_AEAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_AEAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_AEAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        return Device(h)->put_AEAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_get_AEAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_AEAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_AEAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_put_ABBAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_ABBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_ABBAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ABBAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_get_ABBAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_ABBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_ABBAuxRect(rect);
    });
}

ZECAM_API HRESULT Zecam_put_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_put_LevelRange", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_LevelRange", LogPtr(h), LogPtr(low), LogPtr(high));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_LevelRange(low, high);
    });
}

ZECAM_API HRESULT Zecam_get_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_get_LevelRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_LevelRange(low, high);
    });
}

ZECAM_API HRESULT Zecam_put_LevelRangeV2(HZecam h, unsigned short mode, const RECT* rect,
                                         unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_put_LevelRangeV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu, %p, %p, %p", "Api_put_LevelRangeV2", LogPtr(h), mode, LogPtr(rect), LogPtr(low),
               LogPtr(high));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_LevelRangeV2(mode, rect, low, high);
    });
}

ZECAM_API HRESULT Zecam_get_LevelRangeV2(HZecam h, unsigned short* mode, RECT* rect, unsigned short low[4],
                                         unsigned short high[4]) {
    return ExportCall("Api_get_LevelRangeV2", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_LevelRangeV2(mode, rect, low, high);
    });
}

ZECAM_API HRESULT Zecam_LevelRangeAuto(HZecam h) {
    return ExportCall("Api_LevelRangeAuto", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_LevelRangeAuto", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->LevelRangeAuto();
    });
}

ZECAM_API HRESULT Zecam_GetHistogram(HZecam h, OrbcamHistogramCallback cb, void* ctx) {
    return ExportCall("Api_GetHistogram", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->GetHistogram(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_GetHistogramV2(HZecam h, OrbcamHistogramCallbackV2 cb, void* ctx) {
    return ExportCall("Api_GetHistogramV2", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->GetHistogramV2(cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_Linear(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return ExportCall("Api_put_Linear", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Linear", LogPtr(h), LogPtr(lut8), LogPtr(lut16));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Linear(lut8, lut16);
    });
}

ZECAM_API HRESULT Zecam_put_Curve(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return ExportCall("Api_put_Curve", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Curve", LogPtr(h), LogPtr(lut8), LogPtr(lut16));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_Curve(lut8, lut16);
    });
}

ZECAM_API HRESULT Zecam_put_ColorMatrix(HZecam h, const double matrix[9]) {
    return ExportCall("Api_put_ColorMatrix", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_ColorMatrix", LogPtr(h), LogPtr(matrix));
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_ColorMatrix(matrix);
    });
}

ZECAM_API HRESULT Zecam_put_VignetEnable(HZecam h, int enable) {
    return ExportCall("Api_put_VignetEnable", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetEnable", LogPtr(h), enable);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_VignetEnable(enable);
    });
}

ZECAM_API HRESULT Zecam_get_VignetEnable(HZecam h, int* enable) {
    return ExportCall("Api_get_VignetEnable", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_VignetEnable(enable);
    });
}

ZECAM_API HRESULT Zecam_put_VignetAmountInt(HZecam h, int amount) {
    return ExportCall("Api_put_VignetAmountInt", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetAmountInt", LogPtr(h), amount);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_VignetAmountInt(amount);
    });
}

ZECAM_API HRESULT Zecam_get_VignetAmountInt(HZecam h, int* amount) {
    return ExportCall("Api_get_VignetAmountInt", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_VignetAmountInt(amount);
    });
}

ZECAM_API HRESULT Zecam_put_VignetMidPointInt(HZecam h, int midPoint) {
    return ExportCall("Api_put_VignetMidPointInt", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetMidPointInt", LogPtr(h), midPoint);
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->put_VignetMidPointInt(midPoint);
    });
}

ZECAM_API HRESULT Zecam_get_VignetMidPointInt(HZecam h, int* midPoint) {
    return ExportCall("Api_get_VignetMidPointInt", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        return Device(h)->get_VignetMidPointInt(midPoint);
    });
}
