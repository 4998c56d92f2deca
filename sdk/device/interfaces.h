// Module device: BaseImpl and its parts, threads, front and back queues, delivery. May include
// pipeline, usb, pixel, settings, models/table and api/core.
//
// The COM-style interfaces of the device object. Every interface but ImplCallback and IAF begins with
// IUnknown; the device object (BaseImpl) implements them all, reaches one from another through
// QueryInterface and its 16-byte identifiers (api/core/guid.h), and counts no references: AddRef and Release
// answer 2 and the object lives until close deletes it.
//
// ICam is the camera interface behind every handle: slots 3-205 in their fixed order, each exported
// device function calling exactly one of them. The secondary interfaces carry operations of the
// object's later slots; each entry behaves as the primary slot of the same name.
#pragma once

#include "api/core/guid.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

// Defines the pure virtual interfaces through which a camera object is called, generated from
// X-macro tables so that declarations, overrides and recording doubles share one list. A table row
// passes through ZECAM_PURE_SLOT to become an abstract method here, and through
// ZECAM_OVERRIDE_SLOT to become its override in the implementing class. Callers enter through ICam
// and reach the secondary interfaces with QueryInterface; the pipeline comes in from the other
// side, through ImplCallback and the trampolines. The order of rows and hand-written declarations
// is the vtable order, so it must stay as it is. Interface pointers are usable only until close
// deletes the object.
struct Model;
// An incomplete type is enough here because the pull and trigger_sync methods only pass a
// FrameInfo pointer. Code that reads its fields has to include the full definition, and that
// definition must stay in namespace zecam and keep this name to be the same type.
struct FrameInfo;

// The slot tables. One row per operation: X(slot, result, name, (parameters), (arguments)). The device
// object declares its overrides from the same rows (ZECAM_OVERRIDE_SLOT), and a test double can record
// every call from them. Rows stand in slot order; ICam's table is split where the pull and trigger
// slots 191-193, 200 and 201 are declared by hand.
// clang-format off
#define ZECAM_ICAM_SLOTS_3_TO_190(X)                                                                         \
    X(3, HRESULT, put_Size, (int width, int height), (width, height))                                        \
    X(4, HRESULT, get_Size, (int* width, int* height), (width, height))                                      \
    X(5, HRESULT, put_eSize, (unsigned index), (index))                                                      \
    X(6, HRESULT, get_eSize, (unsigned* index), (index))                                                     \
    X(7, HRESULT, LevelRangeAuto, (), ())                                                                    \
    X(8, HRESULT, GetHistogram, (OrbcamHistogramCallback cb, void* ctx), (cb, ctx))                          \
    X(9, HRESULT, put_ExpoCallback, (OrbcamExpoCallback cb, void* ctx), (cb, ctx))                           \
    X(10, HRESULT, get_AutoExpoEnable, (int* mode), (mode))                                                  \
    X(11, HRESULT, put_AutoExpoEnable, (unsigned mode), (mode))                                              \
    X(12, HRESULT, get_AutoExpoTarget, (unsigned short* target), (target))                                   \
    X(13, HRESULT, put_AutoExpoTarget, (unsigned target), (target))                                          \
    X(14, HRESULT, AwbInit, (OrbcamWhiteBalanceCallback cb, void* ctx), (cb, ctx))                           \
    X(15, HRESULT, SetAuxRect, (const ::RECT* rect), (rect))                                                 \
    X(16, HRESULT, get_AuxRect, (::RECT* rect), (rect))                                                      \
    X(17, HRESULT, put_PipelineFlag, (int value), (value))                                                   \
    X(18, HRESULT, get_PipelineFlag, (int* value), (value))                                                  \
    X(19, HRESULT, put_VignetEnable, (int enable), (enable))                                                 \
    X(20, HRESULT, get_VignetEnable, (int* enable), (enable))                                                \
    X(21, HRESULT, put_VignetAmount, (double amount), (amount))                                              \
    X(22, HRESULT, get_VignetAmount, (double* amount), (amount))                                             \
    X(23, HRESULT, put_VignetMidPoint, (double midPoint), (midPoint))                                        \
    X(24, HRESULT, get_VignetMidPoint, (double* midPoint), (midPoint))                                       \
    X(25, HRESULT, put_WhiteBalanceGain, (const int gain[3]), (gain))                                        \
    X(26, HRESULT, get_WhiteBalanceGain, (int gain[3]), (gain))                                              \
    X(27, HRESULT, put_Hue, (int hue), (hue))                                                                \
    X(28, HRESULT, get_Hue, (int* hue), (hue))                                                               \
    X(29, HRESULT, put_Saturation, (int saturation), (saturation))                                           \
    X(30, HRESULT, get_Saturation, (int* saturation), (saturation))                                          \
    X(31, HRESULT, put_Brightness, (int brightness), (brightness))                                           \
    X(32, HRESULT, get_Brightness, (int* brightness), (brightness))                                          \
    X(33, HRESULT, get_ExpoTime, (unsigned* microseconds), (microseconds))                                   \
    X(34, HRESULT, put_ExpoTime, (unsigned microseconds), (microseconds))                                    \
    X(35, HRESULT, get_ExpoAGain, (unsigned short* gain), (gain))                                            \
    X(36, HRESULT, put_ExpoAGain, (unsigned short gain), (gain))                                             \
    X(37, HRESULT, put_LevelRange, (const unsigned short low[4], const unsigned short high[4]), (low, high)) \
    X(38, HRESULT, get_LevelRange, (unsigned short low[4], unsigned short high[4]), (low, high))             \
    X(39, HRESULT, get_Contrast, (int* contrast), (contrast))                                                \
    X(40, HRESULT, put_Contrast, (int contrast), (contrast))                                                 \
    X(41, HRESULT, get_Gamma, (int* gamma), (gamma))                                                         \
    X(42, HRESULT, put_Gamma, (int gamma), (gamma))                                                          \
    X(43, HRESULT, get_Chrome, (int* mono), (mono))                                                          \
    X(44, HRESULT, put_Chrome, (int mono), (mono))                                                           \
    X(45, HRESULT, get_VFlip, (int* flip), (flip))                                                           \
    X(46, HRESULT, put_VFlip, (int flip), (flip))                                                            \
    X(47, HRESULT, get_HFlip, (int* flip), (flip))                                                           \
    X(48, HRESULT, put_HFlip, (int flip), (flip))                                                            \
    X(49, HRESULT, put_Speed, (unsigned short speed), (speed))                                               \
    X(50, HRESULT, get_Speed, (unsigned short* speed), (speed))                                              \
    X(51, HRESULT, get_MaxSpeed, (), ())                                                                     \
    X(52, HRESULT, put_HZ, (int frequency), (frequency))                                                     \
    X(53, HRESULT, get_HZ, (int* frequency), (frequency))                                                    \
    X(54, HRESULT, put_Mode, (int skip), (skip))                                                             \
    X(55, HRESULT, get_Mode, (int* skip), (skip))                                                            \
    X(56, HRESULT, put_ChromeCallback, (OrbcamChromeCallback cb, void* ctx), (cb, ctx))                      \
    X(57, HRESULT, get_ExpTimeRange, (unsigned* min, unsigned* max, unsigned* def), (min, max, def))         \
    X(58, HRESULT, get_ExpoAGainRange, (unsigned short* min, unsigned short* max, unsigned short* def),      \
      (min, max, def))                                                                                       \
    X(59, HRESULT, get_ResolutionNumber, (), ())                                                             \
    X(60, HRESULT, get_Resolution, (unsigned index, int* width, int* height), (index, width, height))        \
    X(61, HRESULT, put_TempTint, (int temperature, int tint), (temperature, tint))                           \
    X(62, HRESULT, get_TempTint, (int* temperature, int* tint), (temperature, tint))                         \
    X(63, HRESULT, put_VignetAmountInt, (int amount), (amount))                                              \
    X(64, HRESULT, get_VignetAmountInt, (int* amount), (amount))                                             \
    X(65, HRESULT, put_VignetMidPointInt, (int midPoint), (midPoint))                                        \
    X(66, HRESULT, get_VignetMidPointInt, (int* midPoint), (midPoint))                                       \
    X(67, HRESULT, AwbOnce, (OrbcamTempTintCallback cb, void* ctx), (cb, ctx))                               \
    X(68, HRESULT, put_AWBAuxRect, (const ::RECT* rect), (rect))                                             \
    X(69, HRESULT, get_AWBAuxRect, (::RECT* rect), (rect))                                                   \
    X(70, HRESULT, put_AEAuxRect, (const ::RECT* rect), (rect))                                              \
    X(71, HRESULT, get_AEAuxRect, (::RECT* rect), (rect))                                                    \
    X(72, HRESULT, get_MonoMode, (), ())                                                                     \
    X(73, HRESULT, put_MaxAutoExpoTimeAGain, (unsigned maxTime, unsigned short maxGain), (maxTime, maxGain)) \
    X(74, HRESULT, get_RealExpoTime, (unsigned* microseconds), (microseconds))                               \
    X(75, HRESULT, get_MaxBitDepth, (), ())                                                                  \
    X(76, HRESULT, get_Bitdepth, (int* high), (high))                                                        \
    X(77, HRESULT, put_Bitdepth, (int high), (high))                                                         \
    X(78, HRESULT, get_Temperature, (short* temperature), (temperature))                                     \
    X(79, HRESULT, put_Temperature, (int temperature), (temperature))                                        \
    X(80, HRESULT, put_Roi, (unsigned x, unsigned y, unsigned width, unsigned height),                       \
      (x, y, width, height))                                                                                 \
    X(81, HRESULT, get_Roi, (unsigned* x, unsigned* y, unsigned* width, unsigned* height),                   \
      (x, y, width, height))                                                                                 \
    X(82, HRESULT, get_Fan, (unsigned short* level), (level))                                                \
    X(83, HRESULT, put_Fan, (int level), (level))                                                            \
    X(84, HRESULT, get_TEC, (unsigned* on), (on))                                                            \
    X(85, HRESULT, put_TEC, (unsigned on), (on))                                                             \
    X(86, HRESULT, get_ResolutionRatio, (unsigned index, int* numerator, int* denominator),                  \
      (index, numerator, denominator))                                                                       \
    X(87, HRESULT, get_TECTarget, (int* target), (target))                                                   \
    X(88, HRESULT, put_TECTarget, (int target), (target))                                                    \
    X(89, HRESULT, get_Field, (), ())                                                                        \
    X(90, HRESULT, get_PixelSize, (unsigned index, float* x, float* y), (index, x, y))                       \
    X(91, HRESULT, get_FanMaxSpeed, (), ())                                                                  \
    X(92, HRESULT, get_FrameRate, (unsigned* frames, unsigned* time, unsigned* total),                       \
      (frames, time, total))                                                                                 \
    X(93, HRESULT, put_Option, (unsigned option, int value), (option, value))                                \
    X(94, HRESULT, get_Option, (unsigned option, int* value), (option, value))                               \
    X(95, HRESULT, put_Linear, (const unsigned char* lut8, const unsigned short* lut16), (lut8, lut16))      \
    X(96, HRESULT, put_Curve, (const unsigned char* lut8, const unsigned short* lut16), (lut8, lut16))       \
    X(97, HRESULT, put_ColorMatrix, (const double matrix[9]), (matrix))                                      \
    X(98, HRESULT, put_InitWBGain, (const unsigned short gain[3]), (gain))                                   \
    X(99, HRESULT, put_BlackBalance, (const unsigned short offset[3]), (offset))                             \
    X(100, HRESULT, get_BlackBalance, (unsigned short offset[3]), (offset))                                  \
    X(101, HRESULT, AbbOnce, (OrbcamBlackBalanceCallback cb, void* ctx), (cb, ctx))                          \
    X(102, HRESULT, put_ABBAuxRect, (const ::RECT* rect), (rect))                                            \
    X(103, HRESULT, get_ABBAuxRect, (::RECT* rect), (rect))                                                  \
    X(104, HRESULT, get_PixelFormat, (int* format), (format))                                                \
    X(105, HRESULT, put_PixelFormat, (int format), (format))                                                 \
    X(106, HRESULT, FfcOnce, (), ())                                                                         \
    X(107, HRESULT, get_Ffc, (unsigned* state), (state))                                                     \
    X(108, HRESULT, put_Ffc, (int value), (value))                                                           \
    X(109, HRESULT, IoControl, (unsigned line, unsigned type, int outValue, int* inValue),                   \
      (line, type, outValue, inValue))                                                                       \
    X(110, HRESULT, DfcOnce, (), ())                                                                         \
    X(111, HRESULT, get_Dfc, (unsigned* state), (state))                                                     \
    X(112, HRESULT, put_Dfc, (int value), (value))                                                           \
    X(113, HRESULT, put_RealTime, (int mode), (mode))                                                        \
    X(114, HRESULT, get_RealTime, (int* mode), (mode))                                                       \
    X(115, HRESULT, Flush, (), ())                                                                           \
    X(116, HRESULT, put_Negative, (int negative), (negative))                                                \
    X(117, HRESULT, get_Negative, (int* negative), (negative))                                               \
    X(118, HRESULT, put_LEDState, (unsigned short index, unsigned short state, unsigned short period),       \
      (index, state, period))                                                                                \
    X(119, HRESULT, read_EEPROM, (uint32_t address, uint8_t* buffer, uint32_t length),                       \
      (address, buffer, length))                                                                             \
    X(120, HRESULT, write_EEPROM, (uint32_t address, const uint8_t* buffer, uint32_t length),                \
      (address, buffer, length))                                                                             \
    X(121, HRESULT, read_UART, (unsigned char* buffer, unsigned length), (buffer, length))                   \
    X(122, HRESULT, write_UART, (const unsigned char* buffer, unsigned length), (buffer, length))            \
    X(123, HRESULT, DfcExport, (const char* path), (path))                                                   \
    X(124, HRESULT, DfcImport, (const char* path), (path))                                                   \
    X(125, HRESULT, FfcExport, (const char* path), (path))                                                   \
    X(126, HRESULT, FfcImport, (const char* path), (path))                                                   \
    X(127, HRESULT, read_Pipe, (unsigned pipe, unsigned char* buffer, unsigned length),                      \
      (pipe, buffer, length))                                                                                \
    X(128, HRESULT, write_Pipe, (unsigned pipe, const unsigned char* buffer, unsigned length),               \
      (pipe, buffer, length))                                                                                \
    X(129, HRESULT, feed_Pipe, (unsigned pipe), (pipe))                                                      \
    X(130, HRESULT, get_MaxAutoExpoTimeAGain, (unsigned* maxTime, unsigned short* maxGain),                  \
      (maxTime, maxGain))                                                                                    \
    X(131, HRESULT, put_MinAutoExpoTimeAGain, (unsigned minTime, unsigned short minGain),                    \
      (minTime, minGain))                                                                                    \
    X(132, HRESULT, get_MinAutoExpoTimeAGain, (unsigned* minTime, unsigned short* minGain),                  \
      (minTime, minGain))                                                                                    \
    X(133, HRESULT, get_FocusMotor, (OrbcamFocusMotor* motor), (motor))                                      \
    X(134, HRESULT, get_FinalSize, (int* width, int* height), (width, height))                               \
    X(135, HRESULT, put_LevelRangeV2,                                                                        \
      (unsigned short mode, const ::RECT* rect, const unsigned short low[4], const unsigned short high[4]),  \
      (mode, rect, low, high))                                                                               \
    X(136, HRESULT, get_LevelRangeV2,                                                                        \
      (unsigned short* mode, ::RECT* rect, unsigned short low[4], unsigned short high[4]),                   \
      (mode, rect, low, high))                                                                               \
    X(137, HRESULT, get_RawFormat, (unsigned* fourCC, unsigned* bitsPerPixel), (fourCC, bitsPerPixel))       \
    X(138, HRESULT, trigger, (unsigned short count), (count))                                                \
    X(139, HRESULT, query_Flags, (uint64_t* flags), (flags))                                                 \
    X(140, HRESULT, put_RoiN,                                                                                \
      (const unsigned* x, const unsigned* y, const unsigned* width, const unsigned* height,                  \
       unsigned count),                                                                                      \
      (x, y, width, height, count))                                                                          \
    X(141, HRESULT, put_AutoExpoRange,                                                                       \
      (unsigned maxTime, unsigned minTime, unsigned short maxGain, unsigned short minGain),                  \
      (maxTime, minTime, maxGain, minGain))                                                                  \
    X(142, HRESULT, get_AutoExpoRange,                                                                       \
      (unsigned* maxTime, unsigned* minTime, unsigned short* maxGain, unsigned short* minGain),              \
      (maxTime, minTime, maxGain, minGain))                                                                  \
    X(143, HRESULT, get_EEPROMSize, (), ())                                                                  \
    X(144, HRESULT, put_SelfTrigger, (const OrbcamSelfTrigger* record), (record))                            \
    X(145, HRESULT, get_SelfTrigger, (OrbcamSelfTrigger* record), (record))                                  \
    X(146, HRESULT, get_PixelFormatSupport, (int index, int* format), (index, format))                       \
    X(147, HRESULT, put_XY, (int x, int y), (x, y))                                                          \
    X(148, HRESULT, FpncOnce, (), ())                                                                        \
    X(149, HRESULT, get_Fpnc, (unsigned* state), (state))                                                    \
    X(150, HRESULT, put_Fpnc, (int value), (value))                                                          \
    X(151, HRESULT, FpncExport, (const char* path), (path))                                                  \
    X(152, HRESULT, FpncImport, (const char* path), (path))                                                  \
    X(153, HRESULT, get_BinningNumber, (), ())                                                               \
    X(154, HRESULT, get_BinningValue, (unsigned index, const char** value), (index, value))                  \
    X(155, HRESULT, get_BinningMethod, (unsigned index, const char** method), (index, method))               \
    X(156, HRESULT, get_Binning, (const char** value, const char** method), (value, method))                 \
    X(157, HRESULT, put_Binning, (const char* value, const char* method), (value, method))                   \
    X(158, HRESULT, put_Int, (const char* name, int value), (name, value))                                   \
    X(159, HRESULT, get_Int, (const char* name, int* value), (name, value))                                  \
    X(160, HRESULT, put_Str, (const char* name, const char* value), (name, value))                           \
    X(161, HRESULT, get_Str, (const char* name, char* value), (name, value))                                 \
    X(162, HRESULT, get_StrPtr, (const char* name, const char** value), (name, value))                       \
    X(163, HRESULT, Load, (const char* source), (source))                                                    \
    X(164, HRESULT, get_EnumValue, (const char* name, uint32_t* count, int* values, const char** names),     \
      (name, count, values, names))                                                                          \
    X(165, HRESULT, start,                                                                                   \
      (OrbcamDataCallback dataCb, OrbcamDataCallbackV2 dataCbV2, OrbcamDataCallbackV4 dataCbV4,              \
       void* dataCtx, OrbcamEventCallback eventCb, OrbcamEventCallbackExt eventCbExt, void* eventCtx),       \
      (dataCb, dataCbV2, dataCbV4, dataCtx, eventCb, eventCbExt, eventCtx))                                  \
    X(166, void, stop, (bool final), (final))                                                                \
    X(167, void, close, (), ())                                                                              \
    X(168, HRESULT, snap, (uint32_t resolution, uint32_t count, int raw, uint32_t rgb, uint64_t tag),        \
      (resolution, count, raw, rgb, tag))                                                                    \
    X(169, HRESULT, pause, (bool pause), (pause))                                                            \
    X(170, HRESULT, put_RoiMode, (int mode, unsigned a, unsigned b), (mode, a, b))                           \
    X(171, HRESULT, get_RoiMode, (int* mode, unsigned* a, unsigned* b), (mode, a, b))                        \
    X(172, void, put_FrameHook, (OrbcamFrameHook hook, void* ctx), (hook, ctx))                              \
    X(173, HRESULT, GetHistogramV2, (OrbcamHistogramCallbackV2 cb, void* ctx), (cb, ctx))                    \
    X(174, void, put_Demosaic, (::OrbcamDemosaicCallback cb, void* ctx), (cb, ctx))                          \
    X(175, HRESULT, VendorRequest,                                                                           \
      (uint8_t scramble, uint8_t request, uint8_t direction, uint16_t index, uint16_t value, void* data,     \
       uint32_t length, uint32_t* transferred),                                                              \
      (scramble, request, direction, index, value, data, length, transferred))                               \
    X(176, HRESULT, get_FrameStatistics,                                                                     \
      (uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed, uint32_t* delivered,                        \
       uint32_t* totalDelivered),                                                                            \
      (frames, time, totalGrabbed, delivered, totalDelivered))                                               \
    X(177, HRESULT, dump_Cfg, (const char* path), (path))                                                    \
    X(178, const Model*, query_Model, (), ())                                                                \
    X(179, HRESULT, rwc_Flash, (uint32_t code, uint32_t address, uint32_t length, void* data),               \
      (code, address, length, data))                                                                         \
    X(180, HRESULT, reset_Defect, (), ())                                                                    \
    X(181, HRESULT, QWF, (int action, int value, void* result), (action, value, result))                     \
    X(182, HRESULT, get_HwPixelFormat, (uint8_t index, uint32_t* format), (index, format))                   \
    X(183, HRESULT, RdEEPROM, (uint32_t address, void* buffer, uint32_t length), (address, buffer, length))  \
    X(184, HRESULT, WrEEPROM, (uint32_t address, const void* buffer, uint32_t length),                       \
      (address, buffer, length))                                                                             \
    X(185, HRESULT, get_LensInfo, (LensInfo* info), (info))                                                  \
    X(186, HRESULT, get_AFState, (AFState* state), (state))                                                  \
    X(187, HRESULT, put_AFMode, (unsigned mode, int fixedWindow, unsigned nearLimit, unsigned farLimit),     \
      (mode, fixedWindow, nearLimit, farLimit))                                                              \
    X(188, HRESULT, put_AFRoi, (unsigned x, unsigned y, unsigned width, unsigned height),                    \
      (x, y, width, height))                                                                                 \
    X(189, HRESULT, put_AFAperture, (uint8_t aperture), (aperture))                                          \
    X(190, HRESULT, put_AFFMPos, (int position), (position))

// Continues ICam right after the hand-written slot 193. Getter and setter need not be neighbours:
// get_AFRoi is 195 while put_AFRoi is 188 in the first table, and moving either would shift the
// slots between them. readPtr and writePtr pass their data as void pointers, so the compiler
// cannot check the caller's type against the name. put_Process returns void, so its caller gets no
// status.
#define ZECAM_ICAM_SLOTS_194_TO_199(X)                                                                       \
    X(194, HRESULT, SetHwEvent, (uint16_t event, unsigned enable), (event, enable))                          \
    X(195, HRESULT, get_AFRoi, (unsigned* x, unsigned* y, unsigned* width, unsigned* height),                \
      (x, y, width, height))                                                                                 \
    X(196, HRESULT, query_Cap, (const char* name), (name))                                                   \
    X(197, HRESULT, readPtr, (const char* name, void* value, int number), (name, value, number))             \
    X(198, HRESULT, writePtr, (const char* name, const void* data, int value), (name, data, value))          \
    X(199, void, put_Process, (::OrbcamProcessCallback cb, void* ctx), (cb, ctx))

// The last four slots of ICam. A row appended here leaves slots 0-205 where they are, while one
// inserted earlier moves each slot behind it. Each row but the last needs its trailing backslash.
// Do not put a // comment inside a table: lines are joined before comments are removed, so the
// comment would swallow the rest of the rows. ReadDefect hands back a list pointer through a
// pointer to pointer, whereas WrDefect takes the list itself.
#define ZECAM_ICAM_SLOTS_202_TO_205(X)                                                                       \
    X(202, HRESULT, get_CfgValue, (const char* key, int* value), (key, value))                               \
    X(203, HRESULT, put_CfgValue, (const char* key, int value), (key, value))                                \
    X(204, HRESULT, ReadDefect, (DefectList** out), (out))                                                   \
    X(205, HRESULT, WrDefect, (DefectList* list, unsigned maximum), (list, maximum))

// The secondary interfaces, from their slot 3 on; the number is the object's primary slot.
#define ZECAM_ISTILLIMAGE_SLOTS(X)                                                                           \
    X(223, HRESULT, put_StillSize, (int width, int height), (width, height))                                 \
    X(224, HRESULT, get_StillSize, (int* width, int* height), (width, height))                               \
    X(221, HRESULT, put_eStillSize, (unsigned index), (index))                                               \
    X(222, HRESULT, get_eStillSize, (unsigned* index), (index))                                              \
    X(219, HRESULT, get_StillResolutionNumber, (), ())                                                       \
    X(220, HRESULT, get_StillResolution, (unsigned index, int* width, int* height), (index, width, height))

// With slots 0-2 taken by IUnknown, these rows land at entries 3 and 4 of the interface's own
// table: 226 - 223 = 3 and 227 - 223 = 4. Neither row carries a buffer length, so the caller has
// to supply a buffer large enough for the longest text the implementation can write.
#define ZECAM_ISERIALNUMBER_SLOTS(X)                                                                         \
    X(226, HRESULT, get_SerialNumber, (char* serial), (serial))                                              \
    X(227, HRESULT, get_ModelName, (char* name), (name))

// The numbers have gaps, but the interface's own table has none: rows 217, 218, 225, 228, 229, 243
// and 244 become entries 3 to 9. The entry follows from the position of the row, never from its
// number, so 225 is entry 5 and 243 is entry 8. put_InternalCallback takes its function as a void
// pointer; the signature is therefore not checked, and caller and implementation must agree on it,
// together with the mode argument.
#define ZECAM_IINTERNAL_SLOTS(X)                                                                             \
    X(217, HRESULT, get_MaxFrameRate, (), ())                                                                \
    X(218, HRESULT, get_ResolutionFrameRate, (unsigned index), (index))                                      \
    X(225, HRESULT, put_InternalCallback, (void* fn, void* ctx, int mode), (fn, ctx, mode))                  \
    X(228, HRESULT, put_ModeTime, (int mode, unsigned time), (mode, time))                                   \
    X(229, HRESULT, get_ModeTime, (int mode, unsigned* time), (mode, time))                                  \
    X(243, HRESULT, put_IspRefresh, (uint8_t state), (state))                                                \
    X(244, HRESULT, get_PipelineState, (uint32_t* state), (state))

// These rows are in number order without gaps, so the entry in the interface's table is the number
// minus 233: preset_Count is 236 - 233 = 3 and preset_Import is 242 - 233 = 9. preset_Save is
// given a name, whereas preset_Overwrite, preset_load and preset_Get are given an index. Records
// travel as void pointers, so their layout has to be agreed outside this interface. Keep the
// lower-case l of preset_load: the generated overrides and their definitions use the same
// spelling.
#define ZECAM_IPRESET_SLOTS(X)                                                                               \
    X(236, HRESULT, preset_Count, (), ())                                                                    \
    X(237, HRESULT, preset_Current, (char* name), (name))                                                    \
    X(238, HRESULT, preset_Get, (int index, void* record), (index, record))                                  \
    X(239, HRESULT, preset_Save, (const char* name), (name))                                                 \
    X(240, HRESULT, preset_load, (int index), (index))                                                       \
    X(241, HRESULT, preset_Overwrite, (int index), (index))                                                  \
    X(242, HRESULT, preset_Import, (const void* records, unsigned count), (records, count))

// The rows are deliberately not sorted by number: 232, 233, 231, 216 and 230 become entries 3, 4,
// 5, 6 and 7. Sorting them would put get_FpgaVersion at entry 3, and a caller built against the
// present order would reach it when asking for the firmware version. Four rows fill a char buffer
// that comes without a length, so its size is the caller's responsibility; get_Revision writes one
// unsigned short instead.
#define ZECAM_IVERSION_SLOTS(X)                                                                              \
    X(232, HRESULT, get_FwVersion, (char* version), (version))                                               \
    X(233, HRESULT, get_HwVersion, (char* version), (version))                                               \
    X(231, HRESULT, get_ProductionDate, (char* date), (date))                                                \
    X(216, HRESULT, get_FpgaVersion, (char* version), (version))                                             \
    X(230, HRESULT, get_Revision, (unsigned short* revision), (revision))

// Entries 3 and 4 of the interface's table. The guide call takes a direction and a duration, while
// the state query takes nothing and can answer only through its HRESULT, so a caller has to look
// at the returned value itself and not just at success or failure.
#define ZECAM_IST4_SLOTS(X)                                                                                  \
    X(234, HRESULT, ST4PlusGuide, (unsigned direction, unsigned duration), (direction, duration))            \
    X(235, HRESULT, ST4PlusGuideState, (), ())

// Row order again differs from number order: fw_Cmd3301, number 245, stands after 251 and is entry
// 9, while ota_Hid, number 246, is entry 3. Watch the argument order too. ota_Hid and fw_Query
// take the buffer before the length, but fw_Write and fw_Read take the length first. fw_Query ends
// with an address where ota_Hid ends with an offset, and both are plain unsigned, so swapping
// length and address compiles without complaint.
#define ZECAM_IUPDATE_SLOTS(X)                                                                               \
    X(246, HRESULT, ota_Hid, (unsigned zone, const void* buffer, unsigned length, unsigned offset),          \
      (zone, buffer, length, offset))                                                                        \
    X(247, HRESULT, fw_Status, (unsigned zone), (zone))                                                      \
    X(248, HRESULT, fw_Start, (uint8_t parameter), (parameter))                                              \
    X(249, HRESULT, fw_Reset, (), ())                                                                        \
    X(250, HRESULT, fw_Reboot, (), ())                                                                       \
    X(251, HRESULT, fw_Query, (unsigned zone, void* buffer, unsigned length, unsigned address),              \
      (zone, buffer, length, address))                                                                       \
    X(245, HRESULT, fw_Cmd3301, (unsigned zone, uint8_t parameter), (zone, parameter))                       \
    X(252, HRESULT, fw_Write, (unsigned length, const void* buffer), (length, buffer))                       \
    X(253, HRESULT, fw_Read, (unsigned length, void* buffer), (length, buffer))                              \
    X(254, HRESULT, fw_Program, (int action, const void* image, OrbcamProgressCallback progress, void* ctx), \
      (action, image, progress, ctx))

// IAF has no IUnknown base, so its rows start at entry 0 and not at 3: 255 is entry 0 and 258 is
// entry 3. AF_Call120 takes its 16-bit value directly, while AF_Call121 takes a pointer to one.
// The EEPROM rows have the same parameter types as write_EEPROM and read_EEPROM in ICam, slots 120
// and 119, but here the write comes first.
#define ZECAM_IAF_SLOTS(X)                                                                                   \
    X(255, HRESULT, AF_Call120, (uint16_t address, uint16_t value), (address, value))                        \
    X(256, HRESULT, AF_Call121, (uint16_t address, uint16_t* value), (address, value))                       \
    X(257, HRESULT, AF_WriteEEPROM, (uint32_t address, const uint8_t* buffer, uint32_t length),              \
      (address, buffer, length))                                                                             \
    X(258, HRESULT, AF_ReadEEPROM, (uint32_t address, uint8_t* buffer, uint32_t length),                     \
      (address, buffer, length))

// clang-format on

#define ZECAM_PURE_SLOT(slot, result, name, parameters, arguments) virtual result name parameters = 0;
// Turns the row X(3, HRESULT, put_Size, (int width, int height), (width, height)) into "HRESULT
// put_Size (int width, int height) override;". The parentheses in the row keep the commas inside
// one macro argument and then serve as the parameter list. Because of override, a row that matches
// no base method fails to compile. The slot number and the argument list are dropped here; a
// forwarding macro can use the latter to write "return target->name arguments;", which is valid
// for void rows as well. The semicolon is included, so uses of a table need none.
#define ZECAM_OVERRIDE_SLOT(slot, result, name, parameters, arguments) result name parameters override;

// The root of ICam and the secondary interfaces. It lives in namespace zecam and is a different
// type from the Windows interface of the same name. The interfaces inherit it without virtual, so
// a class deriving from several of them contains several IUnknown parts. One override of each
// method serves them all, but converting such an object straight to IUnknown is ambiguous; go
// through a particular interface first.
class IUnknown {
public:
    // The result comes back as a void pointer, so the caller must treat it as exactly the
    // interface named by iid; the compiler cannot check this. The implementation has to convert to
    // that interface before storing the pointer, because with multiple inheritance each interface
    // part may have its own address and the conversion to void loses the adjustment.
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0; // slot 0
    // Since nothing is counted, calling this does not keep the object alive. A pointer obtained
    // from QueryInterface dangles after close, however many AddRef calls came before.
    virtual uint32_t AddRef() = 0;                                   // 1
    // The answer stays 2 and never falls to 0, so a loop that releases until it reads zero would
    // not end. Ending the object's life is the work of close, slot 167 of ICam.
    virtual uint32_t Release() = 0;                                  // 2

protected:
    // Protected, so code holding only an interface pointer cannot delete the object through it. It
    // is also deliberately not virtual: a virtual destructor would occupy vtable space after slot
    // 2 and push put_Size away from slot 3. The destructors of the other interfaces here follow
    // the same rule.
    ~IUnknown() = default;
};

// The vtable is assembled in declaration order from five pieces after the three IUnknown slots:
// 3-190 from a table, 191-193 by hand, 194-199 from a table, 200-201 by hand, 202-205 from a
// table. That makes 206 entries in all. The slot numbers in rows and comments are labels which the
// compiler does not check, so a piece moved or a row dropped still compiles while shifting what
// follows.
class ICam : public IUnknown {
public:
    // Gives 188 methods, slots 3 to 190. Do not tidy the order for symmetry: put_Size (3) precedes
    // get_Size (4), yet get_AutoExpoEnable (10) precedes put_AutoExpoEnable (11). Array parameters
    // such as gain[3] or matrix[9] are plain pointers to the compiler, so the stated length is a
    // duty of the caller that is not enforced. Most rows return HRESULT, but stop, close,
    // put_FrameHook and put_Demosaic return void and query_Model returns a pointer, so code built
    // on the table must use the result column.
    ZECAM_ICAM_SLOTS_3_TO_190(ZECAM_PURE_SLOT)
    virtual HRESULT pull_image(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                               FrameInfo* info) = 0; // 191
    // Has the same parameters as pull_image and trigger_sync. Exchanging any of these declarations
    // would therefore still compile, but would send callers built against the old order to the
    // wrong operation. As they are in no table, an implementing class has to declare its overrides
    // by hand.
    virtual HRESULT pull_stillimage(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                                    FrameInfo* info) = 0; // 192
    // Unlike trigger in slot 138, which takes only a count, this call carries a wait time, a
    // destination buffer and a FrameInfo pointer, the same set as the two pulls above.
    virtual HRESULT trigger_sync(uint32_t waitMs, void* buffer, int bits, int rowPitch,
                                 FrameInfo* info) = 0; // 193
    // Must directly follow trigger_sync: its six rows then fill slots 194 to 199 and leave 200 for
    // pull_ImagePtr.
    ZECAM_ICAM_SLOTS_194_TO_199(ZECAM_PURE_SLOT)
    virtual HRESULT pull_ImagePtr(uint32_t waitMs, OrbcamImagePtr* image, int still) = 0; // 200
    // Takes a 32-bit id and not the OrbcamImagePtr pointer of slot 200, so the address of the
    // caller's structure plays no part in this call.
    virtual HRESULT push_ImagePtr(uint32_t id) = 0;                                       // 201
    // Closes the interface at slot 205. The object's numbering resumes at 208 with the
    // notifications in ImplCallback.
    ZECAM_ICAM_SLOTS_202_TO_205(ZECAM_PURE_SLOT)

protected:
    ~ICam() = default;
};

// Secondary interfaces: slots 0-2 are those of IUnknown, answered by the object itself.
class IStillImage : public IUnknown {
public:
    // Here the size calls come first, then the index calls, then the resolution list: numbers 223,
    // 224, 221, 222, 219 and 220 become entries 3 to 8. So put_StillSize is entry 3 in this
    // interface although its primary number is the second highest of the six.
    ZECAM_ISTILLIMAGE_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IStillImage() = default;
};
// Obtained from the object through QueryInterface and not by a cast from an ICam pointer: the two
// interfaces are unrelated apart from each having its own IUnknown base, so a reinterpreting cast
// would call through the wrong vtable.
class ISerialNumber : public IUnknown {
public:
    ZECAM_ISERIALNUMBER_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~ISerialNumber() = default;
};
class IInternal : public IUnknown {
public:
    // An interface of ten entries, three inherited and seven from the table. Code that reaches
    // slot 4 through this pointer gets get_ResolutionFrameRate, whereas slot 4 of ICam is
    // get_Size, so slot numbers mean nothing without the interface they belong to.
    ZECAM_IINTERNAL_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IInternal() = default;
};
class IPreset : public IUnknown {
public:
    ZECAM_IPRESET_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IPreset() = default;
};
class IVersion : public IUnknown {
public:
    ZECAM_IVERSION_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IVersion() = default;
};
class IST4 : public IUnknown {
public:
    // ST4PlusGuide has two unsigned parameters in a row, so exchanging direction and duration at a
    // call compiles; keep the order of the row.
    ZECAM_IST4_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IST4() = default;
};
class IUpdate : public IUnknown {
public:
    // Expands to entries 3 to 12. fw_Program is the last of them and the only one that takes a
    // callback; its ctx is an untyped pointer, so the callback has to know what type the caller
    // put there.
    ZECAM_IUPDATE_SLOTS(ZECAM_PURE_SLOT)

protected:
    ~IUpdate() = default;
};

// Notifications from the pipeline into the device object (not reachable through QueryInterface).
class ImplCallback {
public:
    // Entry 0 of this interface, since there are no IUnknown slots before it: the entry is the
    // number minus 208, which gives 7 for OnFpncDone at 215. The notifications return void, so an
    // implementation cannot report a failure to the pipeline. This one carries no value, only the
    // fact of the change.
    virtual void OnExpoChanged() = 0;                                // 208
    // One of the three notifications with arguments, and each of those has a trampoline below with
    // the same parameters plus a context. Changing the parameters here means changing
    // TempTintTrampoline too.
    virtual void OnTempTint(int temperature, int tint) = 0;          // 209
    // Three ints, the element type used by put_WhiteBalanceGain and get_WhiteBalanceGain, not the
    // unsigned short of put_InitWBGain. The array arrives as a pointer and nothing here promises
    // that its memory outlives the call, so copy values that are needed later.
    virtual void OnWbGain(const int gains[3]) = 0;                   // 210
    virtual void OnChromeChanged() = 0;                              // 211
    // Three unsigned shorts, as in put_BlackBalance and get_BlackBalance. A buffer of ints cannot
    // stand in for them, because the elements differ in width.
    virtual void OnBlackBalance(const unsigned short levels[3]) = 0; // 212
    // This and the next two report completion with no argument and no status; an implementation
    // that needs the outcome has to get it by other means.
    virtual void OnFfcDone() = 0;                                    // 213
    virtual void OnDfcDone() = 0;                                    // 214
    virtual void OnFpncDone() = 0;                                   // 215

protected:
    // The pipeline only borrows the object through this interface and cannot delete it from here.
    ~ImplCallback() = default;
};

// The lens register and EEPROM channel used by the lens thread (not reachable through QueryInterface).
class IAF {
public:
    // Four entries, 0 to 3, with no QueryInterface among them. Code holding an IAF pointer cannot
    // get from it to another interface, so it must be handed whatever else it needs.
    ZECAM_IAF_SLOTS(ZECAM_PURE_SLOT)

protected:
    // Keeps the holder of an IAF pointer from deleting the device object; the holder must stop
    // using the pointer before that object is destroyed.
    ~IAF() = default;
};

// The trampolines through which the pipeline calls the notifications with a C callback pointer; the
// context is the object's ImplCallback interface.
void TempTintTrampoline(int temperature, int tint, void* ctx);
// The context must have been converted from an ImplCallback pointer. Passing the address of the
// whole object can give a different value, because ImplCallback is one of several bases, and a
// void pointer is converted back without adjustment; the call would then go through the wrong
// vtable.
void WbGainTrampoline(const int gains[3], void* ctx);
// Callback types with a context cannot hold a member function, which is why a free function stands
// in between. It has to keep the parameters of OnBlackBalance, with ctx last, to match the pointer
// type the pipeline stores.
void BlackBalanceTrampoline(const unsigned short levels[3], void* ctx);

} // namespace zecam
