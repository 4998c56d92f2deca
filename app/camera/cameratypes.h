#pragma once

// What every camera kind shares with the control hub and the panels: the parameter block with its
// fixed record indices, the camera events sent to the hub, and the trigger request kinds.

#include "shell/core/utils.h"

#include <QMetaType>

#include <cstring>

// The kind of a camera object (ObCamera::camType) and of an entry of the camera list. A UVC camera's
// kind is the dialect its device id decides; the camera list knows UVC cameras only as CAM_UVC.
enum eCamKind : int {
    CAM_NONE = 0,          // no camera; the list's placeholder entry
    CAM_USB = 1,           // a camera of the camera library (ObUCamera)
    CAM_NET = 2,           // a network camera (ObNCamera)
    CAM_UVC = 3,           // a UVC camera on the standard controls (ObSCamera)
    CAM_UVC_GAMMA_HUE = 4, // id with "50010547": registers over the gamma (number) and hue (value) controls
    CAM_UVC_ROLL_ZOOM = 5, // id with "0547abce" or "0547abcd": registers over the roll and zoom controls
    CAM_UVC_QUVAM = 6,     // an id quvam_match accepts: the roll and zoom channel with more settings on it
};

// Exposure times are counted in milliseconds by the register-channel UVC kinds, in microseconds by the
// others.
inline bool camKindExpInMs(int kind) {
    return kind >= CAM_UVC_GAMMA_HUE && kind <= CAM_UVC_QUVAM;
}

// Record indices of CameraParam. The same index is used by every camera kind, by the control panels and
// by both stored forms; records without a setting keep their place.
enum eParamIndex : int {
    PARAM_PREVIEW_RES = 0,
    PARAM_SNAP_RES = 1,
    PARAM_AUTO_EXP = 2,
    PARAM_AUTO_EXP_TARGET = 3,
    PARAM_EXP_COMP = 4,
    PARAM_EXP_TIME = 5,
    PARAM_EXP_TIME_EDIT = 6,
    PARAM_EXP_GAIN = 7,
    PARAM_WB_TEMP = 8,
    PARAM_WB_TINT = 9,
    PARAM_RESERVED10 = 10,
    PARAM_BLACK_LEVEL = 11,
    PARAM_AWB = 12,
    PARAM_WB_R = 13,
    PARAM_WB_G = 14,
    PARAM_WB_B = 15,
    PARAM_SHARPNESS = 16,
    PARAM_DENOISE = 17,
    PARAM_SATURATION = 18,
    PARAM_GAMMA = 19,
    PARAM_CONTRAST = 20,
    PARAM_HUE = 21,
    PARAM_BRIGHTNESS = 22,
    PARAM_POWER_FREQ = 23,
    PARAM_BIT_DEPTH = 24,
    PARAM_FRAME_SPEED = 25,
    PARAM_HFLIP = 26,
    PARAM_VFLIP = 27,
    PARAM_MONO = 28,
    PARAM_BIN_SKIP = 29,
    PARAM_TEC_ON = 30,
    PARAM_TEC_TARGET = 31,
    PARAM_FAN_SPEED = 32,
    PARAM_HEAT = 33,
    PARAM_LOW_NOISE = 34,
    PARAM_ANTI_SHUTTER = 35,
    PARAM_DEBAYER = 36,
    PARAM_TONE_MAPPING = 37,
    PARAM_RESERVED38 = 38,
    PARAM_RESERVED39 = 39,
    PARAM_GLOBAL_RESET = 40,
    PARAM_TRIGGER_EXP = 41,
    PARAM_TRIGGER_SOURCE = 42,
    PARAM_TRIGGER_NUM = 43,
    PARAM_TRIGGER_IO = 44,
    PARAM_CONV_GAIN = 45,
    PARAM_RESERVED46 = 46,
    PARAM_RESERVED47 = 47,
    PARAM_FOCUS_MOTOR = 48,
    PARAM_AF_MODE = 49,
    PARAM_LIGHT_SOURCE = 50,
    PARAM_PRECISE_FPS = 51,
    PARAM_BANDWIDTH = 52,
    PARAM_PIXEL_FORMAT = 53,
    PARAM_BPS = 54,
    PARAM_AF_POSITION = 55,
    PARAM_AF_ABS_POSITION = 56,
    PARAM_AF_ZONE = 57,
    PARAM_HBIN_VALUE = 58,
    PARAM_HBIN_METHOD = 59,
    PARAM_ZOOM = 60,
    PARAM_BB_R = 61,
    PARAM_BB_G = 62,
    PARAM_BB_B = 63,
    PARAM_COUNT = 64,
};

// The 64 parameter records of one camera, copied and allocated as one block. stParam's flag is the
// record's "supported" mark.
struct CameraParam {
    stParam rec[PARAM_COUNT];

    CameraParam() { std::memset(rec, 0, sizeof rec); }
    stParam& operator[](int i) { return rec[i]; }
    const stParam& operator[](int i) const { return rec[i]; }
};
static_assert(sizeof(CameraParam) == 2048, "CameraParam is 64 records of 32 bytes");

// Camera events reported to the control hub with ObCamera::sendEvent(event, value). 10 and 13 are
// never sent.
enum eEvent : int {
    EVT_ERROR = 0,           // value: eErrors code
    EVT_WARNING = 1,         // value: eWarnings code
    EVT_DFC_RESET = 2,       // dead-pixel correction reset
    EVT_FFC_RESET = 3,       // flat-field correction reset
    EVT_FPNC_RESET = 4,      // fixed-pattern correction reset
    EVT_AUTO_EXP = 5,        // automatic exposure state
    EVT_AUTO_EXP_TARGET = 6, // automatic exposure target
    EVT_AUTO_EXP_PANEL = 7,  // automatic exposure switch of the exposure panel only
    EVT_EXP_TIME = 8,        // exposure time set (microseconds)
    EVT_EXP_GAIN = 9,        // analog gain set
    EVT_AE_GAIN = 11,        // gain changed by automatic exposure
    EVT_AE_EXP_TIME = 12,    // exposure time changed by automatic exposure (microseconds)
    EVT_AWB = 14,            // automatic white balance state
    EVT_WB_MODE = 15,        // white-balance mode 0..2
    EVT_WB_TINT = 16,
    EVT_WB_TEMP = 17,
    EVT_WB_R = 18,
    EVT_WB_G = 19,
    EVT_WB_B = 20,
    EVT_HUE = 21,
    EVT_SATURATION = 22,
    EVT_GAMMA = 23,
    EVT_CONTRAST = 24,
    EVT_BRIGHTNESS = 25,
    EVT_HIST_MODE = 26, // colour or monochrome
    EVT_HIST_CHANNEL = 27,
    EVT_PREVIEW_RES = 28, // preview resolution changed
    EVT_POWER_FREQ = 29,
    EVT_SUBSAMPLE = 30,
    EVT_SHARPNESS = 31,
    EVT_DENOISE = 32,
    EVT_DEBAYER = 33,
    EVT_TONE_MAPPING = 34,
    EVT_SHUTTER = 35,
    EVT_TRIGGER_DONE = 36, // trigger sequence finished
    EVT_SHOW_PANEL = 37,   // value: panel 0..4
    EVT_WAIT = 38,         // value: milliseconds
    EVT_BIT_DEPTH = 39,    // pixel format or bit depth changed
    EVT_AF_MODE = 40,
    EVT_AF_POSITION = 41,
    EVT_ZOOM = 42,
    EVT_BPS = 43,
    EVT_LIGHT_SOURCE = 44,
    EVT_SIZE_KEPT = 45, // a size change was refused: the size controls show the size in use again
};

// A trigger request of the capture panel.
enum eTriggerType : int {
    TRIGGER_STOP = 0,
    TRIGGER_SINGLE = 1,
    TRIGGER_SEQUENCE = 2,
    TRIGGER_LOOP = 3,
};

// The histogram callback of installHistCb: four arrays of 256 values and the context.
typedef void (*HistogramCallback)(const float*, const float*, const float*, const float*, void*);

Q_DECLARE_METATYPE(eEvent)
Q_DECLARE_METATYPE(eTriggerType)
