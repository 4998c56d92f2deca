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
        // unfinished (SDK-11): put_Size (slot 3)
        return Unwired(h, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_Size(HZecam h, int* width, int* height) {
    return ExportCall("Api_get_Size", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Size (slot 4)
        return Unwired(h, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_FinalSize(HZecam h, int* width, int* height) {
    return ExportCall("Api_get_FinalSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_FinalSize (slot 134)
        return Unwired(h, width, height);
    });
}

ZECAM_API HRESULT Zecam_put_eSize(HZecam h, unsigned index) {
    return ExportCall("Api_put_eSize", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_put_eSize", LogPtr(h), index);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_eSize (slot 5)
        return Unwired(h, index);
    });
}

ZECAM_API HRESULT Zecam_get_eSize(HZecam h, unsigned* index) {
    return ExportCall("Api_get_eSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_eSize (slot 6)
        return Unwired(h, index);
    });
}

ZECAM_API HRESULT Zecam_get_ResolutionNumber(HZecam h) {
    return ExportCall("Api_get_ResolutionNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ResolutionNumber (slot 59)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_Resolution(HZecam h, unsigned index, int* width, int* height) {
    return ExportCall("Api_get_Resolution", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Resolution (slot 60)
        return Unwired(h, index, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_ResolutionRatio(HZecam h, unsigned index, int* numerator, int* denominator) {
    return ExportCall("Api_get_ResolutionRatio", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ResolutionRatio (slot 86)
        return Unwired(h, index, numerator, denominator);
    });
}

ZECAM_API HRESULT Zecam_get_StillResolutionNumber(HZecam h) {
    return ExportCall("Api_get_StillResolutionNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): QueryInterface for IStillImage (0x80004001 when the object has none), then its
        // get_StillResolutionNumber (slot 7)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_StillResolution(HZecam h, unsigned index, int* width, int* height) {
    return ExportCall("Api_get_StillResolution", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): QueryInterface for IStillImage (0x80004001 when the object has none), then its
        // get_StillResolution (slot 8)
        return Unwired(h, index, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_Field(HZecam h) {
    return ExportCall("Api_get_Field", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Field (slot 89)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_RawFormat(HZecam h, unsigned* fourCC, unsigned* bitsPerPixel) {
    return ExportCall("Api_get_RawFormat", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        if (!fourCC && !bitsPerPixel) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_RawFormat (slot 137)
        return Unwired(h, fourCC, bitsPerPixel);
    });
}

ZECAM_API HRESULT Zecam_get_PixelSize(HZecam h, unsigned index, float* x, float* y) {
    return ExportCall("Api_get_PixelSize", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_PixelSize (slot 90)
        return Unwired(h, index, x, y);
    });
}

ZECAM_API HRESULT Zecam_get_MonoMode(HZecam h) {
    return ExportCall("Api_get_MonoMode", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_MonoMode (slot 72)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_MaxBitDepth(HZecam h) {
    return ExportCall("Api_get_MaxBitDepth", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_MaxBitDepth (slot 75)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_PixelFormatSupport(HZecam h, char index, int* pixelFormat) {
    return ExportCall("Api_get_PixelFormatSupport", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_PixelFormatSupport (slot 146) with the index as a signed byte (-1 asks for
        // the count)
        return Unwired(h, index, pixelFormat);
    });
}

ZECAM_API HRESULT Zecam_put_Roi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                unsigned height) {
    return ExportCall("Api_put_Roi", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %u, %u, %u", "Api_put_Roi", LogPtr(h), xOffset, yOffset, width, height);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Roi (slot 80)
        return Unwired(h, xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_get_Roi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                unsigned* height) {
    return ExportCall("Api_get_Roi", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Roi (slot 81)
        return Unwired(h, xOffset, yOffset, width, height);
    });
}

ZECAM_API HRESULT Zecam_put_RoiMode(HZecam h, int mode, unsigned a, unsigned b) {
    return ExportCall("Api_put_RoiMode", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %u, %u", "Api_put_RoiMode", LogPtr(h), mode, a, b);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_RoiMode (slot 170)
        return Unwired(h, mode, a, b);
    });
}

ZECAM_API HRESULT Zecam_get_RoiMode(HZecam h, int* mode, unsigned* a, unsigned* b) {
    return ExportCall("Api_get_RoiMode", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_RoiMode (slot 171)
        return Unwired(h, mode, a, b);
    });
}

ZECAM_API HRESULT Zecam_put_RoiN(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                 unsigned* height, unsigned number) {
    return ExportCall("Api_put_RoiN", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p, %p, %p, %u", "Api_put_RoiN", LogPtr(h), LogPtr(xOffset), LogPtr(yOffset),
               LogPtr(width), LogPtr(height), number);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_RoiN (slot 140)
        return Unwired(h, xOffset, yOffset, width, height, number);
    });
}

ZECAM_API HRESULT Zecam_put_Binning(HZecam h, const char* value, const char* method) {
    return ExportCall("Api_put_Binning", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Binning", LogPtr(h), LogPtr(value), LogPtr(method));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Binning (slot 157)
        return Unwired(h, value, method);
    });
}

ZECAM_API HRESULT Zecam_get_Binning(HZecam h, const char** value, const char** method) {
    return ExportCall("Api_get_Binning", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Binning (slot 156)
        return Unwired(h, value, method);
    });
}

ZECAM_API HRESULT Zecam_get_BinningNumber(HZecam h) {
    return ExportCall("Api_get_BinningNumber", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_BinningNumber (slot 153)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_get_BinningValue(HZecam h, unsigned index, const char** value) {
    return ExportCall("Api_get_BinningValue", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_BinningValue (slot 154)
        return Unwired(h, index, value);
    });
}

ZECAM_API HRESULT Zecam_get_BinningMethod(HZecam h, unsigned index, const char** method) {
    return ExportCall("Api_get_BinningMethod", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_BinningMethod (slot 155)
        return Unwired(h, index, method);
    });
}

// ---- Exposure and gain ----

ZECAM_API HRESULT Zecam_get_AutoExpoEnable(HZecam h, int* mode) {
    return ExportCall("Api_get_AutoExpoEnable", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_AutoExpoEnable (slot 10)
        return Unwired(h, mode);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoEnable(HZecam h, int mode) {
    return ExportCall("Api_put_AutoExpoEnable", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_AutoExpoEnable", LogPtr(h), mode);
        if (!h) return ZECAM_E_INVALIDARG;
        if (static_cast<unsigned>(mode) > 2) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_AutoExpoEnable (slot 11)
        return Unwired(h, mode);
    });
}

ZECAM_API HRESULT Zecam_get_AutoExpoTarget(HZecam h, unsigned short* target) {
    return ExportCall("Api_get_AutoExpoTarget", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_AutoExpoTarget (slot 12)
        return Unwired(h, target);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoTarget(HZecam h, unsigned short target) {
    return ExportCall("Api_put_AutoExpoTarget", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_AutoExpoTarget", LogPtr(h), target);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_AutoExpoTarget (slot 13)
        return Unwired(h, target);
    });
}

ZECAM_API HRESULT Zecam_put_AutoExpoRange(HZecam h, unsigned maxTime, unsigned minTime,
                                          unsigned short maxGain, unsigned short minGain) {
    return ExportCall("Api_put_AutoExpoRange", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u %u, %hu, %u", "Api_put_AutoExpoRange", LogPtr(h), maxTime, minTime, maxGain,
               minGain);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_AutoExpoRange (slot 141)
        return Unwired(h, maxTime, minTime, maxGain, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_AutoExpoRange(HZecam h, unsigned* maxTime, unsigned* minTime,
                                          unsigned short* maxGain, unsigned short* minGain) {
    return ExportCall("Api_get_AutoExpoRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_AutoExpoRange (slot 142)
        return Unwired(h, maxTime, minTime, maxGain, minGain);
    });
}

ZECAM_API HRESULT Zecam_put_MaxAutoExpoTimeAGain(HZecam h, unsigned maxTime, unsigned short maxGain) {
    return ExportCall("Api_put_MaxAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %hu", "Api_put_MaxAutoExpoTimeAGain", LogPtr(h), maxTime, maxGain);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_MaxAutoExpoTimeAGain (slot 73)
        return Unwired(h, maxTime, maxGain);
    });
}

ZECAM_API HRESULT Zecam_get_MaxAutoExpoTimeAGain(HZecam h, unsigned* maxTime, unsigned short* maxGain) {
    return ExportCall("Api_get_MaxAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_MaxAutoExpoTimeAGain (slot 130)
        return Unwired(h, maxTime, maxGain);
    });
}

ZECAM_API HRESULT Zecam_put_MinAutoExpoTimeAGain(HZecam h, unsigned minTime, unsigned short minGain) {
    return ExportCall("Api_put_MinAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u, %hu", "Api_put_MinAutoExpoTimeAGain", LogPtr(h), minTime, minGain);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_MinAutoExpoTimeAGain (slot 131)
        return Unwired(h, minTime, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_MinAutoExpoTimeAGain(HZecam h, unsigned* minTime, unsigned short* minGain) {
    return ExportCall("Api_get_MinAutoExpoTimeAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_MinAutoExpoTimeAGain (slot 132)
        return Unwired(h, minTime, minGain);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoTime(HZecam h, unsigned* microseconds) {
    return ExportCall("Api_get_ExpoTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ExpoTime (slot 33)
        return Unwired(h, microseconds);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoTime(HZecam h, unsigned microseconds) {
    return ExportCall("Api_put_ExpoTime", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %u", "Api_put_ExpoTime", LogPtr(h), microseconds);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ExpoTime (slot 34)
        return Unwired(h, microseconds);
    });
}

ZECAM_API HRESULT Zecam_get_RealExpoTime(HZecam h, unsigned* microseconds) {
    return ExportCall("Api_get_RealExpoTime", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_RealExpoTime (slot 74)
        return Unwired(h, microseconds);
    });
}

ZECAM_API HRESULT Zecam_get_ExpTimeRange(HZecam h, unsigned* min, unsigned* max, unsigned* def) {
    return ExportCall("Api_get_ExpTimeRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ExpTimeRange (slot 57)
        return Unwired(h, min, max, def);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoAGain(HZecam h, unsigned short* gain) {
    return ExportCall("Api_get_ExpoAGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ExpoAGain (slot 35)
        return Unwired(h, gain);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoAGain(HZecam h, unsigned short gain) {
    return ExportCall("Api_put_ExpoAGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu", "Api_put_ExpoAGain", LogPtr(h), gain);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ExpoAGain (slot 36)
        return Unwired(h, gain);
    });
}

ZECAM_API HRESULT Zecam_get_ExpoAGainRange(HZecam h, unsigned short* min, unsigned short* max,
                                           unsigned short* def) {
    return ExportCall("Api_get_ExpoAGainRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ExpoAGainRange (slot 58)
        return Unwired(h, min, max, def);
    });
}

ZECAM_API HRESULT Zecam_put_ExpoCallback(HZecam h, OrbcamExpoCallback cb, void* ctx) {
    return ExportCall("Api_put_ExpoCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_ExpoCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ExpoCallback (slot 9)
        return Unwired(h, cb, ctx);
    });
}

// ---- White balance, black balance, colour and tone ----

ZECAM_API HRESULT Zecam_AwbOnce(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    return ExportCall("Api_AwbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): AwbOnce (slot 67)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AwbOnePush(HZecam h, OrbcamTempTintCallback cb, void* ctx) {
    return ExportCall("Api_AwbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): AwbOnce (slot 67)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AwbInit(HZecam h, OrbcamWhiteBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AwbInit", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AwbInit", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): AwbInit (slot 14)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_TempTint(HZecam h, int temperature, int tint) {
    return ExportCall("Api_put_TempTint", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d, %d", "Api_put_TempTint", LogPtr(h), temperature, tint);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_TempTint (slot 61)
        return Unwired(h, temperature, tint);
    });
}

ZECAM_API HRESULT Zecam_get_TempTint(HZecam h, int* temperature, int* tint) {
    return ExportCall("Api_get_TempTint", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_TempTint (slot 62)
        return Unwired(h, temperature, tint);
    });
}

ZECAM_API HRESULT Zecam_put_WhiteBalanceGain(HZecam h, int gain[3]) {
    return ExportCall("Api_put_WhiteBalanceGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_WhiteBalanceGain", LogPtr(h), LogPtr(gain));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_WhiteBalanceGain (slot 25)
        return Unwired(h, gain);
    });
}

ZECAM_API HRESULT Zecam_get_WhiteBalanceGain(HZecam h, int gain[3]) {
    return ExportCall("Api_get_WhiteBalanceGain", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_WhiteBalanceGain (slot 26)
        return Unwired(h, gain);
    });
}

ZECAM_API HRESULT Zecam_AbbOnce(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AbbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): AbbOnce (slot 101)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_AbbOnePush(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx) {
    return ExportCall("Api_AbbOnce", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_AbbOnce", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): AbbOnce (slot 101)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_BlackBalance(HZecam h, unsigned short offset[3]) {
    return ExportCall("Api_put_BlackBalance", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_BlackBalance", LogPtr(h), LogPtr(offset));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_BlackBalance (slot 99)
        return Unwired(h, offset);
    });
}

ZECAM_API HRESULT Zecam_get_BlackBalance(HZecam h, unsigned short offset[3]) {
    return ExportCall("Api_get_BlackBalance", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_BlackBalance (slot 100)
        return Unwired(h, offset);
    });
}

ZECAM_API HRESULT Zecam_put_InitWBGain(HZecam h, unsigned short gain[3]) {
    return ExportCall("Api_put_InitWBGain", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_InitWBGain", LogPtr(h), LogPtr(gain));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_InitWBGain (slot 98)
        return Unwired(h, gain);
    });
}

ZECAM_API HRESULT Zecam_put_Hue(HZecam h, int hue) {
    return ExportCall("Api_put_Hue", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Hue", LogPtr(h), hue);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Hue (slot 27)
        return Unwired(h, hue);
    });
}

ZECAM_API HRESULT Zecam_get_Hue(HZecam h, int* hue) {
    return ExportCall("Api_get_Hue", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Hue (slot 28)
        return Unwired(h, hue);
    });
}

ZECAM_API HRESULT Zecam_put_Saturation(HZecam h, int saturation) {
    return ExportCall("Api_put_Saturation", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Saturation", LogPtr(h), saturation);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Saturation (slot 29)
        return Unwired(h, saturation);
    });
}

ZECAM_API HRESULT Zecam_get_Saturation(HZecam h, int* saturation) {
    return ExportCall("Api_get_Saturation", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Saturation (slot 30)
        return Unwired(h, saturation);
    });
}

ZECAM_API HRESULT Zecam_put_Brightness(HZecam h, int brightness) {
    return ExportCall("Api_put_Brightness", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Brightness", LogPtr(h), brightness);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Brightness (slot 31)
        return Unwired(h, brightness);
    });
}

ZECAM_API HRESULT Zecam_get_Brightness(HZecam h, int* brightness) {
    return ExportCall("Api_get_Brightness", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Brightness (slot 32)
        return Unwired(h, brightness);
    });
}

ZECAM_API HRESULT Zecam_get_Contrast(HZecam h, int* contrast) {
    return ExportCall("Api_get_Contrast", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Contrast (slot 39)
        return Unwired(h, contrast);
    });
}

ZECAM_API HRESULT Zecam_put_Contrast(HZecam h, int contrast) {
    return ExportCall("Api_put_Contrast", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Contrast", LogPtr(h), contrast);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Contrast (slot 40)
        return Unwired(h, contrast);
    });
}

ZECAM_API HRESULT Zecam_get_Gamma(HZecam h, int* gamma) {
    return ExportCall("Api_get_Gamma", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Gamma (slot 41)
        return Unwired(h, gamma);
    });
}

ZECAM_API HRESULT Zecam_put_Gamma(HZecam h, int gamma) {
    return ExportCall("Api_put_Gamma", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Gamma", LogPtr(h), gamma);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Gamma (slot 42)
        return Unwired(h, gamma);
    });
}

ZECAM_API HRESULT Zecam_get_Chrome(HZecam h, int* mono) {
    return ExportCall("Api_get_Chrome", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Chrome (slot 43)
        return Unwired(h, mono);
    });
}

ZECAM_API HRESULT Zecam_put_Chrome(HZecam h, int mono) {
    return ExportCall("Api_put_Chrome", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Chrome", LogPtr(h), mono);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Chrome (slot 44)
        return Unwired(h, mono);
    });
}

ZECAM_API HRESULT Zecam_put_ChromeCallback(HZecam h, OrbcamChromeCallback cb, void* ctx) {
    return ExportCall("Api_put_ChromeCallback", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_ChromeCallback", LogPtr(h), LogPtr(cb), LogPtr(ctx));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ChromeCallback (slot 56)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_get_VFlip(HZecam h, int* flip) {
    return ExportCall("Api_get_VFlip", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_VFlip (slot 45)
        return Unwired(h, flip);
    });
}

ZECAM_API HRESULT Zecam_put_VFlip(HZecam h, int flip) {
    return ExportCall("Api_put_VFlip", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VFlip", LogPtr(h), flip);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_VFlip (slot 46)
        return Unwired(h, flip);
    });
}

ZECAM_API HRESULT Zecam_get_HFlip(HZecam h, int* flip) {
    return ExportCall("Api_get_HFlip", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_HFlip (slot 47)
        return Unwired(h, flip);
    });
}

ZECAM_API HRESULT Zecam_put_HFlip(HZecam h, int flip) {
    return ExportCall("Api_put_HFlip", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_HFlip", LogPtr(h), flip);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_HFlip (slot 48)
        return Unwired(h, flip);
    });
}

ZECAM_API HRESULT Zecam_get_Negative(HZecam h, int* negative) {
    return ExportCall("Api_get_Negative", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_Negative (slot 117)
        return Unwired(h, negative);
    });
}

ZECAM_API HRESULT Zecam_put_Negative(HZecam h, int negative) {
    return ExportCall("Api_put_Negative", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_Negative", LogPtr(h), negative);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Negative (slot 116)
        return Unwired(h, negative);
    });
}

ZECAM_API HRESULT Zecam_put_AWBAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_AWBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_AWBAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_AWBAuxRect (slot 68)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_get_AWBAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_AWBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_AWBAuxRect (slot 69)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_put_AEAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_AEAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_AEAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_AEAuxRect (slot 70)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_get_AEAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_AEAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_AEAuxRect (slot 71)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_put_ABBAuxRect(HZecam h, const RECT* rect) {
    return ExportCall("Api_put_ABBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_ABBAuxRect", LogPtr(h), LogPtr(rect));
        if (!h) return ZECAM_E_INVALIDARG;
        if (!rect) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ABBAuxRect (slot 102)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_get_ABBAuxRect(HZecam h, RECT* rect) {
    return ExportCall("Api_get_ABBAuxRect", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_ABBAuxRect (slot 103)
        return Unwired(h, rect);
    });
}

ZECAM_API HRESULT Zecam_put_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_put_LevelRange", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_LevelRange", LogPtr(h), LogPtr(low), LogPtr(high));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_LevelRange (slot 37)
        return Unwired(h, low, high);
    });
}

ZECAM_API HRESULT Zecam_get_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_get_LevelRange", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_LevelRange (slot 38)
        return Unwired(h, low, high);
    });
}

ZECAM_API HRESULT Zecam_put_LevelRangeV2(HZecam h, unsigned short mode, const RECT* rect,
                                         unsigned short low[4], unsigned short high[4]) {
    return ExportCall("Api_put_LevelRangeV2", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %hu, %p, %p, %p", "Api_put_LevelRangeV2", LogPtr(h), mode, LogPtr(rect), LogPtr(low),
               LogPtr(high));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_LevelRangeV2 (slot 135)
        return Unwired(h, mode, rect, low, high);
    });
}

ZECAM_API HRESULT Zecam_get_LevelRangeV2(HZecam h, unsigned short* mode, RECT* rect, unsigned short low[4],
                                         unsigned short high[4]) {
    return ExportCall("Api_get_LevelRangeV2", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_LevelRangeV2 (slot 136)
        return Unwired(h, mode, rect, low, high);
    });
}

ZECAM_API HRESULT Zecam_LevelRangeAuto(HZecam h) {
    return ExportCall("Api_LevelRangeAuto", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p", "Api_LevelRangeAuto", LogPtr(h));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): LevelRangeAuto (slot 7)
        return Unwired(h);
    });
}

ZECAM_API HRESULT Zecam_GetHistogram(HZecam h, OrbcamHistogramCallback cb, void* ctx) {
    return ExportCall("Api_GetHistogram", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): GetHistogram (slot 8)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_GetHistogramV2(HZecam h, OrbcamHistogramCallbackV2 cb, void* ctx) {
    return ExportCall("Api_GetHistogramV2", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): GetHistogramV2 (slot 173)
        return Unwired(h, cb, ctx);
    });
}

ZECAM_API HRESULT Zecam_put_Linear(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return ExportCall("Api_put_Linear", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Linear", LogPtr(h), LogPtr(lut8), LogPtr(lut16));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Linear (slot 95)
        return Unwired(h, lut8, lut16);
    });
}

ZECAM_API HRESULT Zecam_put_Curve(HZecam h, const unsigned char* lut8, const unsigned short* lut16) {
    return ExportCall("Api_put_Curve", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p, %p", "Api_put_Curve", LogPtr(h), LogPtr(lut8), LogPtr(lut16));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_Curve (slot 96)
        return Unwired(h, lut8, lut16);
    });
}

ZECAM_API HRESULT Zecam_put_ColorMatrix(HZecam h, const double matrix[9]) {
    return ExportCall("Api_put_ColorMatrix", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %p", "Api_put_ColorMatrix", LogPtr(h), LogPtr(matrix));
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_ColorMatrix (slot 97)
        return Unwired(h, matrix);
    });
}

ZECAM_API HRESULT Zecam_put_VignetEnable(HZecam h, int enable) {
    return ExportCall("Api_put_VignetEnable", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetEnable", LogPtr(h), enable);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_VignetEnable (slot 19)
        return Unwired(h, enable);
    });
}

ZECAM_API HRESULT Zecam_get_VignetEnable(HZecam h, int* enable) {
    return ExportCall("Api_get_VignetEnable", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_VignetEnable (slot 20)
        return Unwired(h, enable);
    });
}

ZECAM_API HRESULT Zecam_put_VignetAmountInt(HZecam h, int amount) {
    return ExportCall("Api_put_VignetAmountInt", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetAmountInt", LogPtr(h), amount);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_VignetAmountInt (slot 63)
        return Unwired(h, amount);
    });
}

ZECAM_API HRESULT Zecam_get_VignetAmountInt(HZecam h, int* amount) {
    return ExportCall("Api_get_VignetAmountInt", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_VignetAmountInt (slot 64)
        return Unwired(h, amount);
    });
}

ZECAM_API HRESULT Zecam_put_VignetMidPointInt(HZecam h, int midPoint) {
    return ExportCall("Api_put_VignetMidPointInt", [&]() -> HRESULT {
        EnsureInit();
        ZLOG_D("%s: %p, %d", "Api_put_VignetMidPointInt", LogPtr(h), midPoint);
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): put_VignetMidPointInt (slot 65)
        return Unwired(h, midPoint);
    });
}

ZECAM_API HRESULT Zecam_get_VignetMidPointInt(HZecam h, int* midPoint) {
    return ExportCall("Api_get_VignetMidPointInt", [&]() -> HRESULT {
        EnsureInit();
        if (!h) return ZECAM_E_INVALIDARG;
        // unfinished (SDK-11): get_VignetMidPointInt (slot 66)
        return Unwired(h, midPoint);
    });
}
