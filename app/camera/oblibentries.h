/*
 * Describes, as data, the functions that are bound at run time from the two camera libraries and
 * the stage library. Nothing is generated here: a list yields code only where it is invoked, and
 * the macros passed to it decide what each row becomes, so a struct of pointers and the code that
 * fills it can come from the same rows and stay in step. The vendor headers are needed for their
 * declarations only. decltype does not evaluate its operand, so naming a function in a row creates
 * no link dependency on its library. A signature changed in a header reaches the pointer type at
 * the next compilation, but nothing here compares it with the library that is loaded.
 */
#pragma once

// The binding table's entries, in table order, as X-macro lists:
//   NAM(field, suffix, type)  network camera SDK, resolved as its DllPrefix() + suffix
//   NAMPLAIN(field, type)      network camera SDK, resolved by the field's own name
//   CAM(field, suffix, type)   camera SDK, resolved as its DllPrefix() + suffix
//   CAMPLAIN(field, type)      camera SDK, resolved by the field's own name
//   XY(field, type)            stage library, resolved by the field's own name
// A type is a function pointer type: the declared type of the export of that name (camera entries
// under libzecam's own prefix "Zecam"). Tests build fake libraries from the same lists.

#include "axlink.h"
#include "zenam.h"

#include <zecam.h>

namespace oblib {

// Lets a function pointer type stand before a field name: Id<R (*)(A)> field;
template <typename T>
using Id = T;

} // namespace oblib

// Takes two macros because the three MJPGDecoder rows have no prefix to join: with a prefix P, the
// _Open row is looked up as P_Open, while MJPGDecoderOpen is looked up exactly as written. Rows
// stand side by side with no separator, so the macros passed in must supply their own semicolon or
// comma. The suffix is a bare token rather than a string, so a macro that needs text has to
// stringize it with #. Each row except the last ends in a backslash; a row appended at the end
// needs one added to the row before it, or the list stops short and the new row becomes stray
// code.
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
    NAM(zenam_put_LogDir, _put_LogDir, decltype(&::Zenam_put_LogDir))                                        \
    NAM(zenam_OpenEx, _OpenEx, decltype(&::Zenam_OpenEx))                                                    \
    NAM(zenam_CancelOpen, _CancelOpen, decltype(&::Zenam_CancelOpen))                                        \
    NAM(zenam_CloseVideoEx, _CloseVideoEx, decltype(&::Zenam_CloseVideoEx))

// The suffix and the type of a row are independent: the suffix selects the export, the decltype
// selects the signature it is called with. With the prefix "Zecam", _put_Size gives
// Zecam_put_Size; another prefix gives another export name but keeps the same pointer type, so a
// library bound that way must match the signatures in zecam.h. A row pairing _get_Hue with the
// type of Zecam_put_Hue would still compile, and calling through that pointer would be undefined
// behaviour. When copying a row, change the field, the suffix and the type together. The three
// CAMPLAIN rows sit among the others to hold their place in the order.
#define OBLIB_CAM_ENTRIES(CAM, CAMPLAIN)                                                                     \
    CAM(zecam_Open, _Open, decltype(&::Zecam_Open))                                                          \
    CAM(zecam_Close, _Close, decltype(&::Zecam_Close))                                                       \
    CAMPLAIN(DllEnumCamera, decltype(&::DllEnumCamera))                                                      \
    CAM(zecam_StartPullModeWithCallback, _StartPullModeWithCallback,                                         \
        decltype(&::Zecam_StartPullModeWithCallback))                                                        \
    CAM(zecam_PullImage, _PullImage, decltype(&::Zecam_PullImage))                                           \
    CAM(zecam_PullStillImage, _PullStillImage, decltype(&::Zecam_PullStillImage))                            \
    CAM(zecam_PullStillImageV2, _PullStillImageV2, decltype(&::Zecam_PullStillImageV2))                      \
    CAM(zecam_PullImagePtr, _PullImagePtr, decltype(&::Zecam_PullImagePtr))                                  \
    CAM(zecam_PushImagePtr, _PushImagePtr, decltype(&::Zecam_PushImagePtr))                                  \
    CAM(zecam_Stop, _Stop, decltype(&::Zecam_Stop))                                                          \
    CAM(zecam_Snap, _Snap, decltype(&::Zecam_Snap))                                                          \
    CAM(zecam_SnapV2, _SnapV2, decltype(&::Zecam_SnapV2))                                                    \
    CAM(zecam_put_Size, _put_Size, decltype(&::Zecam_put_Size))                                              \
    CAM(zecam_get_Size, _get_Size, decltype(&::Zecam_get_Size))                                              \
    CAM(zecam_get_FinalSize, _get_FinalSize, decltype(&::Zecam_get_FinalSize))                               \
    CAM(zecam_put_eSize, _put_eSize, decltype(&::Zecam_put_eSize))                                           \
    CAM(zecam_get_eSize, _get_eSize, decltype(&::Zecam_get_eSize))                                           \
    CAM(zecam_get_ResolutionRatio, _get_ResolutionRatio, decltype(&::Zecam_get_ResolutionRatio))             \
    CAM(zecam_get_AutoExpoEnable, _get_AutoExpoEnable, decltype(&::Zecam_get_AutoExpoEnable))                \
    CAM(zecam_put_AutoExpoEnable, _put_AutoExpoEnable, decltype(&::Zecam_put_AutoExpoEnable))                \
    CAM(zecam_get_AutoExpoTarget, _get_AutoExpoTarget, decltype(&::Zecam_get_AutoExpoTarget))                \
    CAM(zecam_put_AutoExpoTarget, _put_AutoExpoTarget, decltype(&::Zecam_put_AutoExpoTarget))                \
    CAM(zecam_get_ExpoTime, _get_ExpoTime, decltype(&::Zecam_get_ExpoTime))                                  \
    CAM(zecam_put_ExpoTime, _put_ExpoTime, decltype(&::Zecam_put_ExpoTime))                                  \
    CAM(zecam_get_ExpTimeRange, _get_ExpTimeRange, decltype(&::Zecam_get_ExpTimeRange))                      \
    CAM(zecam_get_ExpoAGain, _get_ExpoAGain, decltype(&::Zecam_get_ExpoAGain))                               \
    CAM(zecam_put_ExpoAGain, _put_ExpoAGain, decltype(&::Zecam_put_ExpoAGain))                               \
    CAM(zecam_get_ExpoAGainRange, _get_ExpoAGainRange, decltype(&::Zecam_get_ExpoAGainRange))                \
    CAM(zecam_AwbOnce, _AwbOnce, decltype(&::Zecam_AwbOnce))                                                 \
    CAM(zecam_AbbOnce, _AbbOnce, decltype(&::Zecam_AbbOnce))                                                 \
    CAM(zecam_put_TempTint, _put_TempTint, decltype(&::Zecam_put_TempTint))                                  \
    CAM(zecam_get_TempTint, _get_TempTint, decltype(&::Zecam_get_TempTint))                                  \
    CAM(zecam_put_BlackBalance, _put_BlackBalance, decltype(&::Zecam_put_BlackBalance))                      \
    CAM(zecam_get_BlackBalance, _get_BlackBalance, decltype(&::Zecam_get_BlackBalance))                      \
    CAM(zecam_put_Hue, _put_Hue, decltype(&::Zecam_put_Hue))                                                 \
    CAM(zecam_get_Hue, _get_Hue, decltype(&::Zecam_get_Hue))                                                 \
    CAM(zecam_put_Saturation, _put_Saturation, decltype(&::Zecam_put_Saturation))                            \
    CAM(zecam_get_Saturation, _get_Saturation, decltype(&::Zecam_get_Saturation))                            \
    CAM(zecam_put_Brightness, _put_Brightness, decltype(&::Zecam_put_Brightness))                            \
    CAM(zecam_get_Brightness, _get_Brightness, decltype(&::Zecam_get_Brightness))                            \
    CAM(zecam_get_Contrast, _get_Contrast, decltype(&::Zecam_get_Contrast))                                  \
    CAM(zecam_put_Contrast, _put_Contrast, decltype(&::Zecam_put_Contrast))                                  \
    CAM(zecam_get_Gamma, _get_Gamma, decltype(&::Zecam_get_Gamma))                                           \
    CAM(zecam_put_Gamma, _put_Gamma, decltype(&::Zecam_put_Gamma))                                           \
    CAM(zecam_get_Chrome, _get_Chrome, decltype(&::Zecam_get_Chrome))                                        \
    CAM(zecam_put_Chrome, _put_Chrome, decltype(&::Zecam_put_Chrome))                                        \
    CAM(zecam_get_VFlip, _get_VFlip, decltype(&::Zecam_get_VFlip))                                           \
    CAM(zecam_put_VFlip, _put_VFlip, decltype(&::Zecam_put_VFlip))                                           \
    CAM(zecam_get_HFlip, _get_HFlip, decltype(&::Zecam_get_HFlip))                                           \
    CAM(zecam_put_HFlip, _put_HFlip, decltype(&::Zecam_put_HFlip))                                           \
    CAM(zecam_put_Speed, _put_Speed, decltype(&::Zecam_put_Speed))                                           \
    CAM(zecam_get_Speed, _get_Speed, decltype(&::Zecam_get_Speed))                                           \
    CAM(zecam_get_FanMaxSpeed, _get_FanMaxSpeed, decltype(&::Zecam_get_FanMaxSpeed))                         \
    CAM(zecam_get_MaxSpeed, _get_MaxSpeed, decltype(&::Zecam_get_MaxSpeed))                                  \
    CAM(zecam_get_MaxBitDepth, _get_MaxBitDepth, decltype(&::Zecam_get_MaxBitDepth))                         \
    CAM(zecam_get_PixelFormatSupport, _get_PixelFormatSupport, decltype(&::Zecam_get_PixelFormatSupport))    \
    CAM(zecam_get_PixelFormatName, _get_PixelFormatName, decltype(&::Zecam_get_PixelFormatName))             \
    CAM(zecam_put_HZ, _put_HZ, decltype(&::Zecam_put_HZ))                                                    \
    CAM(zecam_get_HZ, _get_HZ, decltype(&::Zecam_get_HZ))                                                    \
    CAM(zecam_put_Mode, _put_Mode, decltype(&::Zecam_put_Mode))                                              \
    CAM(zecam_get_Mode, _get_Mode, decltype(&::Zecam_get_Mode))                                              \
    CAM(zecam_put_AWBAuxRect, _put_AWBAuxRect, decltype(&::Zecam_put_AWBAuxRect))                            \
    CAM(zecam_get_AWBAuxRect, _get_AWBAuxRect, decltype(&::Zecam_get_AWBAuxRect))                            \
    CAM(zecam_put_ABBAuxRect, _put_ABBAuxRect, decltype(&::Zecam_put_ABBAuxRect))                            \
    CAM(zecam_get_ABBAuxRect, _get_ABBAuxRect, decltype(&::Zecam_get_ABBAuxRect))                            \
    CAM(zecam_put_AEAuxRect, _put_AEAuxRect, decltype(&::Zecam_put_AEAuxRect))                               \
    CAM(zecam_get_AEAuxRect, _get_AEAuxRect, decltype(&::Zecam_get_AEAuxRect))                               \
    CAM(zecam_put_Temperature, _put_Temperature, decltype(&::Zecam_put_Temperature))                         \
    CAM(zecam_get_Temperature, _get_Temperature, decltype(&::Zecam_get_Temperature))                         \
    CAM(zecam_put_LevelRange, _put_LevelRange, decltype(&::Zecam_put_LevelRange))                            \
    CAM(zecam_get_LevelRange, _get_LevelRange, decltype(&::Zecam_get_LevelRange))                            \
    CAM(zecam_LevelRangeAuto, _LevelRangeAuto, decltype(&::Zecam_LevelRangeAuto))                            \
    CAM(zecam_GetHistogram, _GetHistogram, decltype(&::Zecam_GetHistogram))                                  \
    CAM(zecam_put_Option, _put_Option, decltype(&::Zecam_put_Option))                                        \
    CAM(zecam_get_Option, _get_Option, decltype(&::Zecam_get_Option))                                        \
    CAM(zecam_put_Roi, _put_Roi, decltype(&::Zecam_put_Roi))                                                 \
    CAM(zecam_get_Roi, _get_Roi, decltype(&::Zecam_get_Roi))                                                 \
    CAM(zecam_Trigger, _Trigger, decltype(&::Zecam_Trigger))                                                 \
    CAM(zecam_IoControl, _IoControl, decltype(&::Zecam_IoControl))                                           \
    CAM(zecam_GigeEnable, _GigeEnable, decltype(&::Zecam_GigeEnable))                                        \
    CAM(zecam_CtiEnable, _CtiEnable, decltype(&::Zecam_CtiEnable))                                           \
    CAM(zecam_FfcOnce, _FfcOnce, decltype(&::Zecam_FfcOnce))                                                 \
    CAM(zecam_FpncOnce, _FpncOnce, decltype(&::Zecam_FpncOnce))                                              \
    CAM(zecam_HotPlug, _HotPlug, decltype(&::Zecam_HotPlug))                                                 \
    CAM(zecam_get_FrameRate, _get_FrameRate, decltype(&::Zecam_get_FrameRate))                               \
    CAM(zecam_get_FocusMotor, _get_FocusMotor, decltype(&::Zecam_get_FocusMotor))                            \
    CAM(zecam_put_Binning, _put_Binning, decltype(&::Zecam_put_Binning))                                     \
    CAM(zecam_get_Binning, _get_Binning, decltype(&::Zecam_get_Binning))                                     \
    CAM(zecam_get_BinningNumber, _get_BinningNumber, decltype(&::Zecam_get_BinningNumber))                   \
    CAM(zecam_get_BinningValue, _get_BinningValue, decltype(&::Zecam_get_BinningValue))                      \
    CAM(zecam_get_BinningMethod, _get_BinningMethod, decltype(&::Zecam_get_BinningMethod))                   \
    CAM(zecam_export_Cfg, _export_Cfg, decltype(&::Zecam_export_Cfg))                                        \
    CAMPLAIN(DllputPrivateFlag, decltype(&::DllputPrivateFlag))                                              \
    CAMPLAIN(DllIsBusy, decltype(&::DllIsBusy))                                                              \
    CAM(zecam_put_Int, _put_Int, decltype(&::Zecam_put_Int))                                                 \
    CAM(zecam_get_Int, _get_Int, decltype(&::Zecam_get_Int))                                                 \
    CAM(zecam_put_Str, _put_Str, decltype(&::Zecam_put_Str))                                                 \
    CAM(zecam_get_Str, _get_Str, decltype(&::Zecam_get_Str))

// One macro is enough since no row has a prefix. The field name doubles as the export name, so
// renaming a field changes what is looked up: #field on the first row gives "xy_Open". The leading
// :: in each type matters most in rows like these, where the field is spelled like the global
// function. Inside a struct, a member xy_Open declared with an unqualified decltype(&xy_Open)
// would change the meaning of that name within the class, which is ill-formed; the qualified name
// always means the global function. The same holds for the plain rows of the two camera lists.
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
