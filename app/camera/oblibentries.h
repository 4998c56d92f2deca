#pragma once

// The binding table's entries, in table order, as X-macro lists:
//   NAM(field, suffix, type)  network camera SDK, resolved as its DllPrefix() + suffix
//   NAMPLAIN(field, type)      network camera SDK, resolved by the field's own name
//   CAM(field, suffix, type)   camera SDK, resolved as its DllPrefix() + suffix
//   CAMPLAIN(field, type)      camera SDK, resolved by the field's own name
//   XY(field, type)            stage library, resolved by the field's own name
// A type is a function pointer type. Tests build fake libraries from the same lists.

#include "axlink.h"
#include "zenam.h"

#include <zecam.h>

namespace oblib {

// Lets a function pointer type stand before a field name: Id<R (*)(A)> field;
template <typename T>
using Id = T;

// unfinished (SDK-01): the camera entries take the exact types of the exports of zecam.h once the
// header declares them all; until then these signatures follow the documented export interface, with
// the device object and the records passed as untyped pointers.
using Handle = void*;
using EventCallback = void (*)(unsigned event, void* ctx);
using TempTintCallback = void (*)(int temp, int tint, void* ctx);
using BlackBalanceCallback = void (*)(const unsigned short offset[3], void* ctx);
using HistogramCallback = void (*)(const float* histY, const float* histR, const float* histG,
                                   const float* histB, void* ctx);
using HotplugCallback = void (*)(void* ctx);
struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

} // namespace oblib

#define OBLIB_NAM_ENTRIES(NAM, NAMPLAIN)                                                                     \
    NAM(zenam_Enum, _Enum, decltype(&::Zenam_Enum))                                                          \
    NAM(zenam_Init, _Init, decltype(&::Zenam_Init))                                                          \
    NAM(zenam_Fini, _Fini, decltype(&::Zenam_Fini))                                                          \
    NAM(zenam_Close, _Close, decltype(&::Zenam_Close))                                                       \
    NAM(zenam_CloseVideo, _CloseVideo, decltype(&::Zenam_CloseVideo))                                        \
    NAM(zenam_OpenVideo, _OpenVideo, decltype(&::Zenam_OpenVideo))                                           \
    NAM(zenam_WriteVideo, _WriteVideo, decltype(&::Zenam_WriteVideo))                                        \
    NAM(zenam_Open, _Open, decltype(&::Zenam_Open))                                                          \
    NAM(zenam_StartPullModeWithCallback, _StartPullModeWithCallback,                                         \
        decltype(&::Zenam_StartPullModeWithCallback))                                                        \
    NAM(zenam_Stop, _Stop, decltype(&::Zenam_Stop))                                                          \
    NAM(zenam_get_Para, _get_Para, decltype(&::Zenam_get_Para))                                              \
    NAM(zenam_put_Para, _put_Para, decltype(&::Zenam_put_Para))                                              \
    NAM(zenam_get_Device, _get_Device, decltype(&::Zenam_get_Device))                                        \
    NAM(zenam_get_Size, _get_Size, decltype(&::Zenam_get_Size))                                              \
    NAM(zenam_get_Resolution, _get_Resolution, decltype(&::Zenam_get_Resolution))                            \
    NAM(zenam_PullImage, _PullImage, decltype(&::Zenam_PullImage))                                           \
    NAM(zenam_PriFlag, _PriFlag, decltype(&::Zenam_PriFlag))                                                 \
    NAM(zenam_Record, _Record, decltype(&::Zenam_Record))                                                    \
    NAM(zenam_get_CapSize, _get_CapSize, decltype(&::Zenam_get_CapSize))                                     \
    NAMPLAIN(MJPGDecoderOpen, decltype(&::MJPGDecoderOpen))                                                  \
    NAMPLAIN(MJPGDecoderDecode, decltype(&::MJPGDecoderDecode))                                              \
    NAMPLAIN(MJPGDecoderClose, decltype(&::MJPGDecoderClose))                                                \
    NAM(zenam_put_LogDir, _put_LogDir, decltype(&::Zenam_put_LogDir))

#define OBLIB_CAM_ENTRIES(CAM, CAMPLAIN)                                                                     \
    CAM(zecam_Open, _Open, oblib::Handle (*)(const char* id))                                                \
    CAM(zecam_Close, _Close, void (*)(oblib::Handle))                                                        \
    CAMPLAIN(DllEnumCamera, unsigned (*)(void* devices))                                                     \
    CAM(zecam_StartPullModeWithCallback, _StartPullModeWithCallback,                                         \
        HRESULT (*)(oblib::Handle, oblib::EventCallback, void* ctx))                                         \
    CAM(zecam_PullImage, _PullImage, HRESULT (*)(oblib::Handle, void* buffer, int bits, int* w, int* h))     \
    CAM(zecam_PullStillImage, _PullStillImage,                                                               \
        HRESULT (*)(oblib::Handle, void* buffer, int bits, int* w, int* h))                                  \
    CAM(zecam_PullStillImageV2, _PullStillImageV2,                                                           \
        HRESULT (*)(oblib::Handle, void* buffer, int bits, void* frameInfoV2))                               \
    CAM(zecam_PullImagePtr, _PullImagePtr, HRESULT (*)(oblib::Handle, int still, void* imagePtr))            \
    CAM(zecam_PushImagePtr, _PushImagePtr, HRESULT (*)(oblib::Handle, unsigned id))                          \
    CAM(zecam_Stop, _Stop, HRESULT (*)(oblib::Handle))                                                       \
    CAM(zecam_Snap, _Snap, HRESULT (*)(oblib::Handle, unsigned resolutionIndex))                             \
    CAM(zecam_SnapV2, _SnapV2,                                                                               \
        HRESULT (*)(oblib::Handle, unsigned resolutionIndex, unsigned number, int rgb, void* p))             \
    CAM(zecam_put_Size, _put_Size, HRESULT (*)(oblib::Handle, int w, int h))                                 \
    CAM(zecam_get_Size, _get_Size, HRESULT (*)(oblib::Handle, int* w, int* h))                               \
    CAM(zecam_get_FinalSize, _get_FinalSize, HRESULT (*)(oblib::Handle, int* w, int* h))                     \
    CAM(zecam_put_eSize, _put_eSize, HRESULT (*)(oblib::Handle, unsigned index))                             \
    CAM(zecam_get_eSize, _get_eSize, HRESULT (*)(oblib::Handle, unsigned* index))                            \
    CAM(zecam_get_ResolutionRatio, _get_ResolutionRatio,                                                     \
        HRESULT (*)(oblib::Handle, unsigned index, int* numerator, int* denominator))                        \
    CAM(zecam_get_AutoExpoEnable, _get_AutoExpoEnable, HRESULT (*)(oblib::Handle, int* mode))                \
    CAM(zecam_put_AutoExpoEnable, _put_AutoExpoEnable, HRESULT (*)(oblib::Handle, int mode))                 \
    CAM(zecam_get_AutoExpoTarget, _get_AutoExpoTarget, HRESULT (*)(oblib::Handle, unsigned short* target))   \
    CAM(zecam_put_AutoExpoTarget, _put_AutoExpoTarget, HRESULT (*)(oblib::Handle, unsigned short target))    \
    CAM(zecam_get_ExpoTime, _get_ExpoTime, HRESULT (*)(oblib::Handle, unsigned* us))                         \
    CAM(zecam_put_ExpoTime, _put_ExpoTime, HRESULT (*)(oblib::Handle, unsigned us))                          \
    CAM(zecam_get_ExpTimeRange, _get_ExpTimeRange,                                                           \
        HRESULT (*)(oblib::Handle, unsigned* min, unsigned* max, unsigned* def))                             \
    CAM(zecam_get_ExpoAGain, _get_ExpoAGain, HRESULT (*)(oblib::Handle, unsigned short* gain))               \
    CAM(zecam_put_ExpoAGain, _put_ExpoAGain, HRESULT (*)(oblib::Handle, unsigned short gain))                \
    CAM(zecam_get_ExpoAGainRange, _get_ExpoAGainRange,                                                       \
        HRESULT (*)(oblib::Handle, unsigned short* min, unsigned short* max, unsigned short* def))           \
    CAM(zecam_AwbOnce, _AwbOnce, HRESULT (*)(oblib::Handle, oblib::TempTintCallback, void* ctx))             \
    CAM(zecam_AbbOnce, _AbbOnce, HRESULT (*)(oblib::Handle, oblib::BlackBalanceCallback, void* ctx))         \
    CAM(zecam_put_TempTint, _put_TempTint, HRESULT (*)(oblib::Handle, int temp, int tint))                   \
    CAM(zecam_get_TempTint, _get_TempTint, HRESULT (*)(oblib::Handle, int* temp, int* tint))                 \
    CAM(zecam_put_BlackBalance, _put_BlackBalance, HRESULT (*)(oblib::Handle, unsigned short offset[3]))     \
    CAM(zecam_get_BlackBalance, _get_BlackBalance, HRESULT (*)(oblib::Handle, unsigned short offset[3]))     \
    CAM(zecam_put_Hue, _put_Hue, HRESULT (*)(oblib::Handle, int))                                            \
    CAM(zecam_get_Hue, _get_Hue, HRESULT (*)(oblib::Handle, int*))                                           \
    CAM(zecam_put_Saturation, _put_Saturation, HRESULT (*)(oblib::Handle, int))                              \
    CAM(zecam_get_Saturation, _get_Saturation, HRESULT (*)(oblib::Handle, int*))                             \
    CAM(zecam_put_Brightness, _put_Brightness, HRESULT (*)(oblib::Handle, int))                              \
    CAM(zecam_get_Brightness, _get_Brightness, HRESULT (*)(oblib::Handle, int*))                             \
    CAM(zecam_get_Contrast, _get_Contrast, HRESULT (*)(oblib::Handle, int*))                                 \
    CAM(zecam_put_Contrast, _put_Contrast, HRESULT (*)(oblib::Handle, int))                                  \
    CAM(zecam_get_Gamma, _get_Gamma, HRESULT (*)(oblib::Handle, int*))                                       \
    CAM(zecam_put_Gamma, _put_Gamma, HRESULT (*)(oblib::Handle, int))                                        \
    CAM(zecam_get_Chrome, _get_Chrome, HRESULT (*)(oblib::Handle, int*))                                     \
    CAM(zecam_put_Chrome, _put_Chrome, HRESULT (*)(oblib::Handle, int))                                      \
    CAM(zecam_get_VFlip, _get_VFlip, HRESULT (*)(oblib::Handle, int*))                                       \
    CAM(zecam_put_VFlip, _put_VFlip, HRESULT (*)(oblib::Handle, int))                                        \
    CAM(zecam_get_HFlip, _get_HFlip, HRESULT (*)(oblib::Handle, int*))                                       \
    CAM(zecam_put_HFlip, _put_HFlip, HRESULT (*)(oblib::Handle, int))                                        \
    CAM(zecam_put_Speed, _put_Speed, HRESULT (*)(oblib::Handle, unsigned short))                             \
    CAM(zecam_get_Speed, _get_Speed, HRESULT (*)(oblib::Handle, unsigned short*))                            \
    CAM(zecam_get_FanMaxSpeed, _get_FanMaxSpeed, HRESULT (*)(oblib::Handle))                                 \
    CAM(zecam_get_MaxSpeed, _get_MaxSpeed, HRESULT (*)(oblib::Handle))                                       \
    CAM(zecam_get_MaxBitDepth, _get_MaxBitDepth, HRESULT (*)(oblib::Handle))                                 \
    CAM(zecam_get_PixelFormatSupport, _get_PixelFormatSupport,                                               \
        HRESULT (*)(oblib::Handle, char index, int* pixelFormat))                                            \
    CAM(zecam_get_PixelFormatName, _get_PixelFormatName, const char* (*)(int pixelFormat))                   \
    CAM(zecam_put_HZ, _put_HZ, HRESULT (*)(oblib::Handle, int))                                              \
    CAM(zecam_get_HZ, _get_HZ, HRESULT (*)(oblib::Handle, int*))                                             \
    CAM(zecam_put_Mode, _put_Mode, HRESULT (*)(oblib::Handle, int))                                          \
    CAM(zecam_get_Mode, _get_Mode, HRESULT (*)(oblib::Handle, int*))                                         \
    CAM(zecam_put_AWBAuxRect, _put_AWBAuxRect, HRESULT (*)(oblib::Handle, const oblib::Rect*))               \
    CAM(zecam_get_AWBAuxRect, _get_AWBAuxRect, HRESULT (*)(oblib::Handle, oblib::Rect*))                     \
    CAM(zecam_put_ABBAuxRect, _put_ABBAuxRect, HRESULT (*)(oblib::Handle, const oblib::Rect*))               \
    CAM(zecam_get_ABBAuxRect, _get_ABBAuxRect, HRESULT (*)(oblib::Handle, oblib::Rect*))                     \
    CAM(zecam_put_AEAuxRect, _put_AEAuxRect, HRESULT (*)(oblib::Handle, const oblib::Rect*))                 \
    CAM(zecam_get_AEAuxRect, _get_AEAuxRect, HRESULT (*)(oblib::Handle, oblib::Rect*))                       \
    CAM(zecam_put_Temperature, _put_Temperature, HRESULT (*)(oblib::Handle, short))                          \
    CAM(zecam_get_Temperature, _get_Temperature, HRESULT (*)(oblib::Handle, short*))                         \
    CAM(zecam_put_LevelRange, _put_LevelRange,                                                               \
        HRESULT (*)(oblib::Handle, unsigned short low[4], unsigned short high[4]))                           \
    CAM(zecam_get_LevelRange, _get_LevelRange,                                                               \
        HRESULT (*)(oblib::Handle, unsigned short low[4], unsigned short high[4]))                           \
    CAM(zecam_LevelRangeAuto, _LevelRangeAuto, HRESULT (*)(oblib::Handle))                                   \
    CAM(zecam_GetHistogram, _GetHistogram, HRESULT (*)(oblib::Handle, oblib::HistogramCallback, void* ctx))  \
    CAM(zecam_put_Option, _put_Option, HRESULT (*)(oblib::Handle, unsigned option, int value))               \
    CAM(zecam_get_Option, _get_Option, HRESULT (*)(oblib::Handle, unsigned option, int* value))              \
    CAM(zecam_put_Roi, _put_Roi, HRESULT (*)(oblib::Handle, unsigned x, unsigned y, unsigned w, unsigned h)) \
    CAM(zecam_get_Roi, _get_Roi,                                                                             \
        HRESULT (*)(oblib::Handle, unsigned* x, unsigned* y, unsigned* w, unsigned* h))                      \
    CAM(zecam_Trigger, _Trigger, HRESULT (*)(oblib::Handle, unsigned short number))                          \
    CAM(zecam_IoControl, _IoControl,                                                                         \
        HRESULT (*)(oblib::Handle, unsigned ioLine, unsigned command, int outValue, int* inValue))           \
    CAM(zecam_GigeEnable, _GigeEnable, HRESULT (*)(oblib::HotplugCallback, void* ctx))                       \
    CAM(zecam_CtiEnable, _CtiEnable, HRESULT (*)(oblib::HotplugCallback, void* ctx, const char* config))     \
    CAM(zecam_FfcOnce, _FfcOnce, HRESULT (*)(oblib::Handle))                                                 \
    CAM(zecam_FpncOnce, _FpncOnce, HRESULT (*)(oblib::Handle))                                               \
    CAM(zecam_HotPlug, _HotPlug, void (*)(oblib::HotplugCallback, void* ctx))                                \
    CAM(zecam_get_FrameRate, _get_FrameRate,                                                                 \
        HRESULT (*)(oblib::Handle, unsigned* frames, unsigned* time, unsigned* totalFrames))                 \
    CAM(zecam_get_FocusMotor, _get_FocusMotor, HRESULT (*)(oblib::Handle, void* focusMotor))                 \
    CAM(zecam_put_Binning, _put_Binning, HRESULT (*)(oblib::Handle, const char* value, const char* method))  \
    CAM(zecam_get_Binning, _get_Binning,                                                                     \
        HRESULT (*)(oblib::Handle, const char** value, const char** method))                                 \
    CAM(zecam_get_BinningNumber, _get_BinningNumber, HRESULT (*)(oblib::Handle))                             \
    CAM(zecam_get_BinningValue, _get_BinningValue, HRESULT (*)(oblib::Handle, unsigned index, const char**)) \
    CAM(zecam_get_BinningMethod, _get_BinningMethod,                                                         \
        HRESULT (*)(oblib::Handle, unsigned index, const char**))                                            \
    CAM(zecam_export_Cfg, _export_Cfg, HRESULT (*)(oblib::Handle, const char* path))                         \
    CAMPLAIN(DllputPrivateFlag, decltype(&::DllputPrivateFlag))                                              \
    CAM(zecam_put_Int, _put_Int, HRESULT (*)(oblib::Handle, const char* name, int value))                    \
    CAM(zecam_get_Int, _get_Int, HRESULT (*)(oblib::Handle, const char* name, int* value))                   \
    CAM(zecam_put_Str, _put_Str, HRESULT (*)(oblib::Handle, const char* name, const char* value))            \
    CAM(zecam_get_Str, _get_Str, HRESULT (*)(oblib::Handle, const char* name, char* value))

#define OBLIB_XY_ENTRIES(XY)                                                                                 \
    XY(xy_Open, decltype(&::xy_Open))                                                                        \
    XY(xy_Close, decltype(&::xy_Close))                                                                      \
    XY(xy_DetectPortNum, decltype(&::xy_DetectPortNum))                                                      \
    XY(xy_FwVersion, decltype(&::xy_FwVersion))                                                              \
    XY(xy_Reset, decltype(&::xy_Reset))                                                                      \
    XY(xy_Reboot, decltype(&::xy_Reboot))                                                                    \
    XY(xy_GoToHomePoint, decltype(&::xy_GoToHomePoint))                                                      \
    XY(xy_Stop, decltype(&::xy_Stop))                                                                        \
    XY(xy_Set, decltype(&::xy_Set))                                                                          \
    XY(xy_Get, decltype(&::xy_Get))                                                                          \
    XY(xy_Range, decltype(&::xy_Range))
