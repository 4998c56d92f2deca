/* libzecam: the camera SDK's flat C interface.
 *
 * Every export takes the handle first (where it has one), returns a status code and never lets an
 * exception out. A handle is the device object returned by Zecam_Open; it stays valid until
 * Zecam_Close. Strings returned as const char* belong to the library.
 *
 * The header is valid C (C99 and later) and C++. The records below are binary interface: their field
 * offsets and sizes are pinned by the static assertions at the end of the type section. */
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZECAM_EXTERN_C extern "C"
#else
#define ZECAM_EXTERN_C
#endif

#if defined(ZECAM_BUILDING)
#define ZECAM_API ZECAM_EXTERN_C __attribute__((visibility("default")))
#else
#define ZECAM_API ZECAM_EXTERN_C
#endif

/* Compile-time layout checks: static_assert in C++, _Static_assert in C11; older C compilers skip them. */
#if defined(__cplusplus)
#define ZECAM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZECAM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define ZECAM_STATIC_ASSERT(cond, msg)
#endif

/* ---- status codes ------------------------------------------------------------------------------ */

/* HRESULT-style status: 0 success, 1 success without change, negative failure. */
typedef int32_t HRESULT;

#define ZECAM_S_OK ((HRESULT)0x00000000)
#define ZECAM_S_FALSE ((HRESULT)0x00000001)
#define ZECAM_E_UNEXPECTED ((HRESULT)0x8000FFFF)   /* unexpected in this state */
#define ZECAM_E_NOTIMPL ((HRESULT)0x80004001)      /* not implemented */
#define ZECAM_E_NOINTERFACE ((HRESULT)0x80004002)  /* no such interface */
#define ZECAM_E_POINTER ((HRESULT)0x80004003)      /* null pointer */
#define ZECAM_E_FAIL ((HRESULT)0x80004005)         /* failure */
#define ZECAM_E_PENDING ((HRESULT)0x8000000A)      /* no frame yet */
#define ZECAM_E_TIMEOUT ((HRESULT)0x8001011F)      /* timed out */
#define ZECAM_E_NOTFOUND ((HRESULT)0x80070002)     /* not found */
#define ZECAM_E_ACCESSDENIED ((HRESULT)0x80070005) /* access denied */
#define ZECAM_E_OUTOFMEMORY ((HRESULT)0x8007000E)  /* out of memory */
#define ZECAM_E_CRC ((HRESULT)0x80070017)          /* read-back or checksum mismatch */
#define ZECAM_E_GEN_FAILURE ((HRESULT)0x8007001F)  /* device I/O failure */
#define ZECAM_E_INVALIDARG ((HRESULT)0x80070057)   /* invalid argument */
#define ZECAM_E_BUSY ((HRESULT)0x800700AA)         /* busy */
#define ZECAM_E_CANCELLED ((HRESULT)0x800704C7)    /* synchronous trigger cancelled */

#define ZECAM_SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define ZECAM_FAILED(hr) (((HRESULT)(hr)) < 0)

/* ---- private flag word ------------------------------------------------------------------------- */

#define ZECAM_FLAG_LOG_ERROR 0x00000100u     /* error-class lines */
#define ZECAM_FLAG_LOG_DEBUG 0x00000200u     /* error- and debug-class lines */
#define ZECAM_FLAG_LOG_DEFECT 0x00000400u    /* with verbose: defect table dump */
#define ZECAM_FLAG_NET_DEBUG 0x00000800u     /* network debug */
#define ZECAM_FLAG_LOG_LUT 0x00001000u       /* with verbose: look-up table dump */
#define ZECAM_FLAG_LOG_VERBOSE 0x00008000u   /* every line */
#define ZECAM_FLAG_LOG_VENREQ 0x00010000u    /* with 0x8200: vendor-request trace */
#define ZECAM_FLAG_LOG_WALLCLOCK 0x00020000u /* wall-clock stamps */
#define ZECAM_FLAG_LOG_ASYNC 0x00040000u     /* background log writer */
#define ZECAM_FLAG_PRIVATE 0x00080000u       /* private mode */

/* ---- event codes ------------------------------------------------------------------------------- */

/* The codes passed to the caller's event callbacks. Cameras on the network may send further codes,
 * which are passed on unchanged. A one-shot white or black balance that found nothing to measure (the
 * camera sent no statistics for it, or sums no picture can give, or a window without light) applies
 * and saves nothing and does not call its callback: it posts its event (EvtTempTint, EvtWbGain or
 * EvtBlack) with its failure status, a 4-byte HRESULT, as the extended form's data. So does a one-shot
 * whose window cannot carry the balance: a channel clipped over more than 1 in 20 of its samples, a
 * white balance with a channel within 16 (8-bit) counts of black, a black balance over a window whose
 * mean is above 32 (8-bit) counts, or a result outside the balance's range. A flat-field, dark-field or
 * fixed-pattern capture whose frames cannot make a table (the same clipped share, a flat field within
 * 16 counts of black, a dark field above 32) keeps the table in force and posts EvtFfc, EvtDfc or
 * EvtFpnc the same way. */
enum SdkEvent {
    EvtExposure = 0x0001,       /* exposure time or gain changed */
    EvtTempTint = 0x0002,       /* one-shot white balance finished */
    EvtChrome = 0x0003,         /* colour/mono mode changed */
    EvtImage = 0x0004,          /* a video frame can be pulled */
    EvtStillImage = 0x0005,     /* a still frame can be pulled */
    EvtWbGain = 0x0006,         /* white-balance gains set */
    EvtBlack = 0x0008,          /* black balance finished */
    EvtFfc = 0x0009,            /* flat-field calibration finished */
    EvtDfc = 0x000A,            /* dark-field calibration finished */
    EvtRoi = 0x000B,            /* a region of interest was programmed */
    EvtLevelRange = 0x000C,     /* a level range supplied by the camera was applied */
    EvtAutoExpoConv = 0x000D,   /* automatic exposure converged */
    EvtAutoExpoFail = 0x000E,   /* a once-only automatic exposure ended without converging, or the
                                   camera's own automatic exposure reported a failure */
    EvtFpnc = 0x000F,           /* fixed-pattern calibration finished */
    EvtFrontOverflow = 0x0010,  /* no free front buffer for a new frame */
    EvtBackOverflow = 0x0011,   /* the back queue overflowed */
    EvtError = 0x0080,          /* acquisition ended on a transport error */
    EvtDisconnected = 0x0081,   /* the device is gone */
    EvtNoFrameTimeout = 0x0082, /* no frame in the frame time-out, or a stalled stream (once) */
    EvtFocusPos = 0x0084,       /* focus position changed */
    EvtGrabWait = 0x0085,       /* the transport's own shorter wait ended without a frame */
    EvtExpoStart = 0x4000,      /* exposure started */
    EvtExpoStop = 0x4001,       /* exposure ended */
    EvtTriggerAllow = 0x4002,   /* the camera accepts a trigger */
    EvtDevice4003 = 0x4003,     /* camera event 238 */
    EvtTriggerIn = 0x4004,      /* a trigger arrived */
    EvtPresetLoaded = 0x8001    /* a preset was loaded */
};

/* ---- pixel formats ----------------------------------------------------------------------------- */

/* Camera pixel formats (PixelFormatId); Zecam_get_PixelFormatName gives their names. */
#define ZECAM_PIXELFORMAT_RAW8 0x00
#define ZECAM_PIXELFORMAT_RAW10 0x01
#define ZECAM_PIXELFORMAT_RAW12 0x02
#define ZECAM_PIXELFORMAT_RAW14 0x03
#define ZECAM_PIXELFORMAT_RAW16 0x04
#define ZECAM_PIXELFORMAT_YUV411 0x05
#define ZECAM_PIXELFORMAT_VUYY 0x06
#define ZECAM_PIXELFORMAT_YUV444 0x07
#define ZECAM_PIXELFORMAT_RGB888 0x08
#define ZECAM_PIXELFORMAT_GMCY8 0x09
#define ZECAM_PIXELFORMAT_GMCY12 0x0A
#define ZECAM_PIXELFORMAT_UYVY 0x0B
#define ZECAM_PIXELFORMAT_RAW12PACK 0x0C
#define ZECAM_PIXELFORMAT_RAW11 0x0D
#define ZECAM_PIXELFORMAT_HDR8HL 0x0E
#define ZECAM_PIXELFORMAT_HDR10HL 0x0F
#define ZECAM_PIXELFORMAT_HDR11HL 0x10
#define ZECAM_PIXELFORMAT_HDR12HL 0x11
#define ZECAM_PIXELFORMAT_HDR14HL 0x12
#define ZECAM_PIXELFORMAT_RAW10PACK 0x13
#define ZECAM_PIXELFORMAT_RAW14PACK 0x14
#define ZECAM_PIXELFORMAT_COUNT 21

/* ---- option ids -------------------------------------------------------------------------------- */

/* The ids of Zecam_put_Option and Zecam_get_Option. Plain ids 1..150 and extended ids from 0x1001
 * name one setting each. An indexed id is one of the classes below ORed with an index in bits 0-23.
 * With a null handle, 113..115 and the library-wide ids (0x1007..0x100C, 0x100F, 0x1010, 0x1012)
 * set and read process-wide options; a camera refuses the library-wide ids. */
#define ZECAM_OPTION_NoFrameTimeout 1u
#define ZECAM_OPTION_ThreadPriority 2u
#define ZECAM_OPTION_Raw 4u
#define ZECAM_OPTION_Histogram 5u
#define ZECAM_OPTION_Bitdepth 6u
#define ZECAM_OPTION_Fan 7u
#define ZECAM_OPTION_TECEnable 8u
#define ZECAM_OPTION_Linear 9u
#define ZECAM_OPTION_ToneMapping 10u
#define ZECAM_OPTION_TriggerMode 11u
#define ZECAM_OPTION_RGB 12u
#define ZECAM_OPTION_Colormatix 13u
#define ZECAM_OPTION_WbGain 14u
#define ZECAM_OPTION_TECTarget 15u
#define ZECAM_OPTION_AEPolicy 16u
#define ZECAM_OPTION_Framerate 17u
#define ZECAM_OPTION_Demosaic 18u
#define ZECAM_OPTION_DemosaicVideo 19u
#define ZECAM_OPTION_DemosaicStill 20u
#define ZECAM_OPTION_BlackLevel 21u
#define ZECAM_OPTION_Multithread 22u
#define ZECAM_OPTION_DigitalBinning 23u
#define ZECAM_OPTION_Rotate 24u
#define ZECAM_OPTION_ConversionGain 25u
#define ZECAM_OPTION_PixelFormat 26u
#define ZECAM_OPTION_FFC 27u
#define ZECAM_OPTION_DdrDepth 28u
#define ZECAM_OPTION_DFC 29u
#define ZECAM_OPTION_Sharpen 30u
#define ZECAM_OPTION_Factory 31u
#define ZECAM_OPTION_TecVoltage 32u
#define ZECAM_OPTION_TecVoltageMax 33u
#define ZECAM_OPTION_DeviceReset 34u
#define ZECAM_OPTION_UpsideDown 35u
#define ZECAM_OPTION_FocusPos 36u
#define ZECAM_OPTION_AfMode 37u
#define ZECAM_OPTION_AfStatus 39u
#define ZECAM_OPTION_TestPattern 40u
#define ZECAM_OPTION_AEThreshold 41u
#define ZECAM_OPTION_ByteOrder 42u
#define ZECAM_OPTION_NoPacketTimeout 43u
#define ZECAM_OPTION_MaxPreciseFramerate 44u
#define ZECAM_OPTION_PreciseFramerate 45u
#define ZECAM_OPTION_Bandwidth 46u
#define ZECAM_OPTION_Reload 47u
#define ZECAM_OPTION_CallbackThread 48u
#define ZECAM_OPTION_FrontDequeLength 49u
#define ZECAM_OPTION_MinPreciseFramerate 50u
#define ZECAM_OPTION_SequencerMode 51u
#define ZECAM_OPTION_SequencerNumber 52u
#define ZECAM_OPTION_Denoise 53u
#define ZECAM_OPTION_HeatMax 54u
#define ZECAM_OPTION_Heat 55u
#define ZECAM_OPTION_LowNoise 56u
#define ZECAM_OPTION_Power 57u
#define ZECAM_OPTION_GlobalReset 58u
#define ZECAM_OPTION_OpenErrorCode 59u
#define ZECAM_OPTION_Flush 61u
#define ZECAM_OPTION_DropFrame 62u
#define ZECAM_OPTION_DumpCfg 63u
#define ZECAM_OPTION_DefectPixel 64u
#define ZECAM_OPTION_BackDequeLength 65u
#define ZECAM_OPTION_LightsourceMax 66u
#define ZECAM_OPTION_LightSource 67u
#define ZECAM_OPTION_Heartbeat 68u
#define ZECAM_OPTION_FrontDequeCurrent 69u
#define ZECAM_OPTION_BackDequeCurrent 70u
#define ZECAM_OPTION_TransferCount 71u
#define ZECAM_OPTION_FilterWheelSlot 72u
#define ZECAM_OPTION_FilterWheelPosition 73u
#define ZECAM_OPTION_AEPeak 74u
#define ZECAM_OPTION_AntiShutter 75u
#define ZECAM_OPTION_ChamberHT 76u
#define ZECAM_OPTION_EnvironmentHT 77u
#define ZECAM_OPTION_ExposurePreDelay 78u
#define ZECAM_OPTION_ExposurePostDelay 79u
#define ZECAM_OPTION_AEConv 80u
#define ZECAM_OPTION_AETrigger 81u
#define ZECAM_OPTION_LinePreDelay 82u
#define ZECAM_OPTION_LinePostDelay 83u
#define ZECAM_OPTION_TecVoltageMaxRange 84u
#define ZECAM_OPTION_HighFullwell 85u
#define ZECAM_OPTION_DynamicDefect 86u
#define ZECAM_OPTION_HdrKB 87u
#define ZECAM_OPTION_HdrThreshold 88u
#define ZECAM_OPTION_GigeTimeout 90u
#define ZECAM_OPTION_EepromSize 91u
#define ZECAM_OPTION_OverclockMax 92u
#define ZECAM_OPTION_OverClock 93u
#define ZECAM_OPTION_ResetSensor 94u
#define ZECAM_OPTION_ISP 95u
#define ZECAM_OPTION_AEDampTime 96u
#define ZECAM_OPTION_AEDampGain 97u
#define ZECAM_OPTION_MotorNumber 98u
#define ZECAM_OPTION_PseudoColorStart 99u
#define ZECAM_OPTION_PseudoColorEnd 100u
#define ZECAM_OPTION_PseudoColorEnable 101u
#define ZECAM_OPTION_LowPowerConsumption 102u
#define ZECAM_OPTION_FPNC 103u
#define ZECAM_OPTION_AEOverPolicy 104u
#define ZECAM_OPTION_ReadoutMode 105u
#define ZECAM_OPTION_Taillight 106u
#define ZECAM_OPTION_LensState 107u
#define ZECAM_OPTION_AwbContinuous 108u
#define ZECAM_OPTION_TECTargetRange 109u
#define ZECAM_OPTION_CDS 110u
#define ZECAM_OPTION_LowPowerExpoTime 111u
#define ZECAM_OPTION_ZeroOffset 112u
#define ZECAM_OPTION_GvcpTimeout 113u
#define ZECAM_OPTION_GvcpRetry 114u
#define ZECAM_OPTION_GvspWaitPercent 115u
#define ZECAM_OPTION_ResetSeqTimestamp 116u
#define ZECAM_OPTION_TriggerCancelMode 117u
#define ZECAM_OPTION_MechanicalShutter 118u
#define ZECAM_OPTION_LineTime 119u
#define ZECAM_OPTION_ZeroPadding 120u
#define ZECAM_OPTION_OpenErrorCodeHw 121u
#define ZECAM_OPTION_BitRange 122u
#define ZECAM_OPTION_ModeSeqTimestamp 123u
#define ZECAM_OPTION_TimedTriggerNum 124u
#define ZECAM_OPTION_AEThldTrigger 125u
#define ZECAM_OPTION_Lane 126u
#define ZECAM_OPTION_VoltageBias 127u
#define ZECAM_OPTION_VoltageBiasRange 128u
#define ZECAM_OPTION_ReadTime 129u
#define ZECAM_OPTION_AllExpoTime 130u
#define ZECAM_OPTION_CameraPeriod 131u
#define ZECAM_OPTION_FrontFull 132u
#define ZECAM_OPTION_BackFull 133u
#define ZECAM_OPTION_GPS 134u
#define ZECAM_OPTION_LineLength 135u
#define ZECAM_OPTION_ScanDirection 136u
#define ZECAM_OPTION_BlackLevelAutoAdjust 137u
#define ZECAM_OPTION_UserSet 138u
#define ZECAM_OPTION_AntiBlooming 139u
#define ZECAM_OPTION_AntiBloomingMax 140u
#define ZECAM_OPTION_CDSMax 141u
#define ZECAM_OPTION_DeviceScanType 142u
#define ZECAM_OPTION_OperationMode 143u
#define ZECAM_OPTION_TDITriggerMode 144u
#define ZECAM_OPTION_TDIStage 145u
#define ZECAM_OPTION_FrameInterval 146u
#define ZECAM_OPTION_FrameIntervalMin 147u
#define ZECAM_OPTION_FrameIntervalMax 148u
#define ZECAM_OPTION_ImagePtrRaw 149u
#define ZECAM_OPTION_ImagePtrBoth 150u

/* extended */
#define ZECAM_OPTION_DigitalGain 0x1001u
#define ZECAM_OPTION_AccessoryAf 0x1002u
#define ZECAM_OPTION_FpncHw 0x1003u
#define ZECAM_OPTION_HdrGain 0x1004u
#define ZECAM_OPTION_DefectHw 0x1005u
#define ZECAM_OPTION_DefectSw 0x1006u
#define ZECAM_OPTION_GvspLost 0x1007u
#define ZECAM_OPTION_GvcpLost 0x1008u
#define ZECAM_OPTION_MinTecTarget 0x1009u
#define ZECAM_OPTION_MaxTecTarget 0x100Au
#define ZECAM_OPTION_SupportWifi 0x100Bu
#define ZECAM_OPTION_MaxGamma 0x100Cu
#define ZECAM_OPTION_DfcHw 0x100Du
#define ZECAM_OPTION_FfcHw 0x100Eu
#define ZECAM_OPTION_TecFan 0x100Fu
#define ZECAM_OPTION_GvcpBlock 0x1010u
#define ZECAM_OPTION_UsmSelect 0x1011u
#define ZECAM_OPTION_Governor 0x1012u

/* indexed: class | index */
#define ZECAM_OPTION_SequencerExposureTime 0x01000000u
#define ZECAM_OPTION_SequencerGain 0x02000000u
#define ZECAM_OPTION_EventHardware 0x04000000u
#define ZECAM_OPTION_MotorPos 0x10000000u
#define ZECAM_OPTION_TimedTriggerLow 0x20000000u
#define ZECAM_OPTION_TimedTriggerHigh 0x40000000u

/* the black level in the scale of the model's highest bit depth */
#define ZECAM_OPTION_BlacklevelInternal 0x80000015u

/* ---- handle ------------------------------------------------------------------------------------ */

/* An open camera: the library's device object, opaque to the caller. */
typedef struct ZecamDevice* HZecam;

/* ---- public records ---------------------------------------------------------------------------- */

typedef struct OrbcamResolution {
    unsigned width;
    unsigned height;
} OrbcamResolution;

/* The public part at the start of every model-table row; natural alignment (172 bytes of fields, 176
 * with the tail padding that the 8-byte alignment adds). */
typedef struct OrbcamModelV2 {
    const char* name;         /* display name */
    uint64_t flag;            /* capability bits */
    unsigned maxspeed;        /* highest speed level; levels run 0..maxspeed */
    unsigned preview;         /* number of video resolutions */
    unsigned still;           /* number of still resolutions */
    unsigned maxfanspeed;     /* highest fan level */
    unsigned ioctrol;         /* number of I/O control lines */
    float xpixsz;             /* pixel width, micrometres */
    float ypixsz;             /* pixel height, micrometres */
    OrbcamResolution res[16]; /* resolutions */
} OrbcamModelV2;

/* Model flags: the bits of OrbcamModelV2::flag that tell an application what a camera offers. The
 * library's other flag bits describe the transport and the sensor to the library itself. */
#define ZECAM_MODEL_MONO UINT64_C(0x10)               /* monochrome sensor */
#define ZECAM_MODEL_BINSKIP UINT64_C(0x20)            /* bin-or-skip choice (put_Mode) */
#define ZECAM_MODEL_COOLER UINT64_C(0x80)             /* cooling */
#define ZECAM_MODEL_FAN UINT64_C(0x10000)             /* fan */
#define ZECAM_MODEL_TEC UINT64_C(0x20000)             /* cooler switch; with COOLER a settable target */
#define ZECAM_MODEL_TRIGGER_SOFT UINT64_C(0x80000)    /* software trigger */
#define ZECAM_MODEL_TRIGGER_EXT UINT64_C(0x100000)    /* external trigger */
#define ZECAM_MODEL_TRIGGER_SINGLE UINT64_C(0x200000) /* one triggered frame at a time: no trigger count */
#define ZECAM_MODEL_BLACKLEVEL UINT64_C(0x400000)     /* black level adjustable */
#define ZECAM_MODEL_LENS UINT64_C(0x800000)           /* electronic lens (focus) */
#define ZECAM_MODEL_CG UINT64_C(0x4000000)            /* conversion gain selectable */
#define ZECAM_MODEL_CG_HDR UINT64_C(0x800000000)      /* conversion gain: a third, HDR mode */
#define ZECAM_MODEL_GLOBAL_SHUTTER UINT64_C(0x1000000000)
#define ZECAM_MODEL_FOCUS_MOTOR UINT64_C(0x2000000000)       /* focus motor */
#define ZECAM_MODEL_PRECISE_FRAMERATE UINT64_C(0x4000000000) /* precise frame rate, no speed levels */
#define ZECAM_MODEL_HEATER UINT64_C(0x8000000000)            /* heater */
#define ZECAM_MODEL_LOW_NOISE UINT64_C(0x10000000000)        /* low-noise mode */
#define ZECAM_MODEL_LIGHT_SOURCE UINT64_C(0x80000000000)     /* light source */
/* Conversion gain: a third, MCG mode; the camera also keeps its defect table itself. */
#define ZECAM_MODEL_CG_MCG UINT64_C(0x100000000000000)

/* The older public model record, kept at the end of every model-table row (152 bytes). */
typedef struct OrbcamModel {
    const char* name;
    unsigned flag; /* low 32 bits of the model flags */
    unsigned maxspeed;
    unsigned preview;
    unsigned still;
    OrbcamResolution res[16];
} OrbcamModel;

/* One enumerated device (136 bytes). */
typedef struct OrbcamDeviceV2 {
    char displayname[64];       /* model name, possibly followed by a duplicate suffix */
    char id[64];                /* device id, as Zecam_Open accepts it */
    const OrbcamModelV2* model; /* owned by the library */
} OrbcamDeviceV2;

/* The older enumeration record (136 bytes), filled by Zecam_Enum. */
typedef struct OrbcamDevice {
    char displayname[64];
    char id[64];
    const OrbcamModel* model;
} OrbcamDevice;

/* Frame information: the first 24, 40 and 104 bytes of the library's 112-byte frame record. flag tells
 * which fields are valid (0x1 seq, 0x2 ts, 0x4 expotime, 0x8 expogain, 0x10/0x20/0x100 the transport's
 * values, 0x40 UTC times and position, 0x80 lum and fv, 0xc00 hob and vob, 0x8000 still from video). */
typedef struct OrbcamFrameInfoV2 {
    unsigned width;  /* of the delivered image */
    unsigned height; /* of the delivered image */
    unsigned flag;
    unsigned seq; /* frame sequence number from the camera */
    uint64_t ts;  /* time stamp from the camera */
} OrbcamFrameInfoV2;

typedef struct OrbcamFrameInfoV3 {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    uint64_t ts;
    unsigned xport0;   /* transport-defined (flag 0x20) */
    unsigned expotime; /* microseconds */
    unsigned short expogain;
    unsigned short xport1; /* transport-defined (flag 0x10) */
    unsigned reserved0;
} OrbcamFrameInfoV3;

typedef struct OrbcamFrameInfoV4 {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    uint64_t ts;
    unsigned xport0;
    unsigned expotime;
    unsigned short expogain;
    unsigned short xport1;
    unsigned reserved0;
    unsigned short hob; /* horizontal optical black level */
    unsigned short vob; /* vertical optical black level */
    unsigned lum;       /* mean luminance */
    uint64_t fv;        /* focus value */
    uint64_t xport2;    /* transport-defined (flag 0x100) */
    unsigned xport3;    /* transport-defined (flag 0x100) */
    unsigned xport4;    /* transport-defined (flag 0x100) */
    uint64_t utcstart;  /* exposure start, nanoseconds since 1970 (UTC) */
    uint64_t utcend;    /* exposure end, nanoseconds since 1970 (UTC) */
    int longitude;      /* millionths of a degree */
    int latitude;       /* millionths of a degree */
    int altitude;       /* thousandths of a metre */
    unsigned short satellite;
    unsigned short reserved1;
} OrbcamFrameInfoV4;

/* The bitmap information header of the BMP/DIB format (40 bytes), handed to OrbcamDataCallback. For a
 * raw frame biCompression holds the FourCC of the samples. */
typedef struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BitmapInfoHeader;

/* A frame lent without copying (Zecam_PullImagePtr); given back by id with Zecam_PushImagePtr. The
 * pointers stay valid until then, also across Zecam_Stop. */
typedef struct OrbcamImagePtr {
    unsigned id;               /* from 1 */
    unsigned char pixelformat; /* camera pixel format of the frame */
    unsigned char outputmode;  /* 0 rgb24, 1 rgb48, 2 rgb32, 3 gray8, 4 gray16, 5 rgb64; 0xff raw */
    unsigned char rawstill;    /* 1: a still kept raw, its samples only behind raw */
    unsigned char kind;        /* always 4 */
    uint64_t reserved;         /* always 0 */
    OrbcamFrameInfoV4* info;   /* the frame's information record inside the lent buffer */
    uint64_t tag;              /* the caller's tag of the still request */
    void* raw;                 /* raw samples travelling with the frame, or null */
    void* image8;              /* image with 8 bits per channel, or null */
    void* image16;             /* image with 16 bits per channel, or null */
} OrbcamImagePtr;

/* A rectangle in frame coordinates; right and bottom exclusive. */
typedef struct RECT {
    int left;
    int top;
    int right;
    int bottom;
} RECT;

/* The self-trigger record of Zecam_put_SelfTrigger and Zecam_get_SelfTrigger: the fields in the order
 * the device operation reads them, naturally aligned. */
typedef struct OrbcamSelfTrigger {
    unsigned x; /* sensing rectangle */
    unsigned y;
    unsigned width;
    unsigned height;
    unsigned threshold[2];
    unsigned expotime;       /* microseconds */
    unsigned short expogain; /* percent */
    unsigned short count[2];
} OrbcamSelfTrigger;

/* The focus-motor state filled by Zecam_get_FocusMotor (32 bytes): maximum, minimum and default position,
 * then words no model fills. */
typedef struct OrbcamFocusMotor {
    int maxpos;
    int minpos;
    int defpos;
    int reserved[5];
} OrbcamFocusMotor;

/* The lens record filled by Zecam_get_LensInfo (48 bytes, little-endian). */
typedef struct LensInfo {
    unsigned short lensid;
    unsigned char reserved2;
    unsigned char lensflag;
    unsigned short maxfocal; /* maximum focal length */
    unsigned char reserved6[2];
    unsigned short minfocal;   /* minimum focal length */
    unsigned short focusrange; /* upper minus lower motor limit */
    unsigned short focuspos;   /* motor position minus lower motor limit */
    unsigned short reserved14;
    /* Further values of the lens: u16 at 16 and 18 (the lens's registers 0x3118, 0x3119), the current,
     * widest and narrowest aperture codes (1/8 stops, f = 2^((code - 8) / 16)) at 20 to 22, the requested
     * aperture stop at 23, the focus target (u32) at 24, the number of aperture stops at 28 and the
     * stops' codes, widest first, from 29 on (at most 19). */
    unsigned char lensdata[32];
} LensInfo;

/* The autofocus state filled by Zecam_get_AFState (9 bytes written). */
typedef struct AFState {
    unsigned mode;  /* current autofocus mode */
    unsigned state; /* autofocus state code */
    unsigned char busy;
} AFState;

/* The caller's form of the defect table (ExtReadDefect, ExtWriteDefect, ExtFreeDefect): an array of
 * 8-byte slots, every block allocated with malloc. Slot 0 holds the table count T (count, the low
 * half); slots 1..T point to the tables, one per resolution row. Each table is a u32 point count N
 * followed by N pairs of int32 (x, y). */
typedef union DefectList {
    uint32_t count;
    uint64_t slot;
    uint32_t* table;
} DefectList;

/* Head of the encoded defect table stored in a camera: record length (to the end of the compressed
 * payload), format version '2', payload length, then the bzip2 payload and 32 bytes of serial number. */
#pragma pack(push, 1)
typedef struct DefectRecord {
    uint32_t length;
    uint8_t version;
    uint32_t payloadlength;
} DefectRecord;
#pragma pack(pop)

/* ---- callback types ---------------------------------------------------------------------------- */

/* Events (SdkEvent codes); the extended form also gets the event's data, null and 0 for most. */
typedef void (*OrbcamEventCallback)(unsigned event, void* ctx);
typedef void (*OrbcamEventCallbackExt)(unsigned event, const void* data, unsigned length, void* ctx);
/* Push-mode frames, on the pipeline thread; still is 1 for a still image. */
typedef void (*OrbcamDataCallback)(const void* data, const BitmapInfoHeader* header, int still, void* ctx);
typedef void (*OrbcamDataCallbackV2)(const void* data, const OrbcamFrameInfoV2* info, int still, void* ctx);
typedef void (*OrbcamDataCallbackV4)(const void* data, const OrbcamFrameInfoV4* info, int still, void* ctx);
/* Raw samples before processing; roi is x0, y0, x1, y1, or null for a full frame. */
typedef void (*OrbcamFrameHook)(const void* samples, const uint32_t* roi, unsigned pixelFormat, void* ctx);
typedef void (*OrbcamExpoCallback)(void* ctx);
typedef void (*OrbcamChromeCallback)(void* ctx);
typedef void (*OrbcamTempTintCallback)(int temperature, int tint, void* ctx);
typedef void (*OrbcamWhiteBalanceCallback)(const int gain[3], void* ctx);
typedef void (*OrbcamBlackBalanceCallback)(const unsigned short level[3], void* ctx);
/* Four histograms of 256 bins: luminance, red, green, blue. */
typedef void (*OrbcamHistogramCallback)(const float* histY, const float* histR, const float* histG,
                                        const float* histB, void* ctx);
/* 2^bits counters per channel (one array for mono, else red, green, blue one after another); flags is
 * the bit depth, with 0x8000 for a mono image. */
typedef void (*OrbcamHistogramCallbackV2)(const unsigned* counts, unsigned flags, void* ctx);
/* The pixel-processing callbacks below take the types this library chose for their values.
 * Replaces the built-in demosaic: FourCC of the Bayer order ("YYYY" for none), bits per sample. */
typedef void (*OrbcamDemosaicCallback)(unsigned fourCC, int width, int height, const void* input,
                                       void* output, unsigned char bits, void* ctx);
/* Stage hook: stage 'F' entering processing, 'D' before demosaic, 'B' later in the video step. */
typedef void (*OrbcamProcessCallback)(char stage, int still, unsigned fourCC, int width, int height,
                                      void* buffer, unsigned char pixelFormat, void* ctx);
/* Firmware update progress, whole percent 0..100. */
typedef void (*OrbcamProgressCallback)(int percent, void* ctx);
/* Hot plug and network discovery: something changed, enumerate again. */
typedef void (*OrbcamHotplugProc)(void* ctx);

/* ---- layout checks ----------------------------------------------------------------------------- */

#define ZECAM_LAYOUT(type, field, offset)                                                                    \
    ZECAM_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define ZECAM_SIZE(type, size) ZECAM_STATIC_ASSERT(sizeof(type) == (size), #type " is " #size " bytes")

ZECAM_SIZE(OrbcamResolution, 8);
ZECAM_LAYOUT(OrbcamModelV2, name, 0);
ZECAM_LAYOUT(OrbcamModelV2, flag, 8);
ZECAM_LAYOUT(OrbcamModelV2, maxspeed, 16);
ZECAM_LAYOUT(OrbcamModelV2, preview, 20);
ZECAM_LAYOUT(OrbcamModelV2, still, 24);
ZECAM_LAYOUT(OrbcamModelV2, maxfanspeed, 28);
ZECAM_LAYOUT(OrbcamModelV2, ioctrol, 32);
ZECAM_LAYOUT(OrbcamModelV2, xpixsz, 36);
ZECAM_LAYOUT(OrbcamModelV2, ypixsz, 40);
ZECAM_LAYOUT(OrbcamModelV2, res, 44);
ZECAM_SIZE(OrbcamModelV2, 176); /* 172 bytes of fields and 4 of tail padding */
ZECAM_LAYOUT(OrbcamModel, name, 0);
ZECAM_LAYOUT(OrbcamModel, flag, 8);
ZECAM_LAYOUT(OrbcamModel, maxspeed, 12);
ZECAM_LAYOUT(OrbcamModel, preview, 16);
ZECAM_LAYOUT(OrbcamModel, still, 20);
ZECAM_LAYOUT(OrbcamModel, res, 24);
ZECAM_SIZE(OrbcamModel, 152);
ZECAM_LAYOUT(OrbcamDeviceV2, displayname, 0);
ZECAM_LAYOUT(OrbcamDeviceV2, id, 64);
ZECAM_LAYOUT(OrbcamDeviceV2, model, 128);
ZECAM_SIZE(OrbcamDeviceV2, 136);
ZECAM_LAYOUT(OrbcamDevice, displayname, 0);
ZECAM_LAYOUT(OrbcamDevice, id, 64);
ZECAM_LAYOUT(OrbcamDevice, model, 128);
ZECAM_SIZE(OrbcamDevice, 136);
ZECAM_LAYOUT(OrbcamFrameInfoV2, width, 0);
ZECAM_LAYOUT(OrbcamFrameInfoV2, height, 4);
ZECAM_LAYOUT(OrbcamFrameInfoV2, flag, 8);
ZECAM_LAYOUT(OrbcamFrameInfoV2, seq, 12);
ZECAM_LAYOUT(OrbcamFrameInfoV2, ts, 16);
ZECAM_SIZE(OrbcamFrameInfoV2, 24);
ZECAM_LAYOUT(OrbcamFrameInfoV3, ts, 16);
ZECAM_LAYOUT(OrbcamFrameInfoV3, xport0, 24);
ZECAM_LAYOUT(OrbcamFrameInfoV3, expotime, 28);
ZECAM_LAYOUT(OrbcamFrameInfoV3, expogain, 32);
ZECAM_LAYOUT(OrbcamFrameInfoV3, xport1, 34);
ZECAM_LAYOUT(OrbcamFrameInfoV3, reserved0, 36);
ZECAM_SIZE(OrbcamFrameInfoV3, 40);
ZECAM_LAYOUT(OrbcamFrameInfoV4, expotime, 28);
ZECAM_LAYOUT(OrbcamFrameInfoV4, expogain, 32);
ZECAM_LAYOUT(OrbcamFrameInfoV4, hob, 40);
ZECAM_LAYOUT(OrbcamFrameInfoV4, vob, 42);
ZECAM_LAYOUT(OrbcamFrameInfoV4, lum, 44);
ZECAM_LAYOUT(OrbcamFrameInfoV4, fv, 48);
ZECAM_LAYOUT(OrbcamFrameInfoV4, xport2, 56);
ZECAM_LAYOUT(OrbcamFrameInfoV4, xport3, 64);
ZECAM_LAYOUT(OrbcamFrameInfoV4, xport4, 68);
ZECAM_LAYOUT(OrbcamFrameInfoV4, utcstart, 72);
ZECAM_LAYOUT(OrbcamFrameInfoV4, utcend, 80);
ZECAM_LAYOUT(OrbcamFrameInfoV4, longitude, 88);
ZECAM_LAYOUT(OrbcamFrameInfoV4, latitude, 92);
ZECAM_LAYOUT(OrbcamFrameInfoV4, altitude, 96);
ZECAM_LAYOUT(OrbcamFrameInfoV4, satellite, 100);
ZECAM_LAYOUT(OrbcamFrameInfoV4, reserved1, 102);
ZECAM_SIZE(OrbcamFrameInfoV4, 104);
ZECAM_LAYOUT(BitmapInfoHeader, biWidth, 4);
ZECAM_LAYOUT(BitmapInfoHeader, biHeight, 8);
ZECAM_LAYOUT(BitmapInfoHeader, biPlanes, 12);
ZECAM_LAYOUT(BitmapInfoHeader, biBitCount, 14);
ZECAM_LAYOUT(BitmapInfoHeader, biCompression, 16);
ZECAM_LAYOUT(BitmapInfoHeader, biSizeImage, 20);
ZECAM_LAYOUT(BitmapInfoHeader, biXPelsPerMeter, 24);
ZECAM_LAYOUT(BitmapInfoHeader, biYPelsPerMeter, 28);
ZECAM_LAYOUT(BitmapInfoHeader, biClrUsed, 32);
ZECAM_LAYOUT(BitmapInfoHeader, biClrImportant, 36);
ZECAM_SIZE(BitmapInfoHeader, 40);
ZECAM_LAYOUT(OrbcamImagePtr, id, 0);
ZECAM_LAYOUT(OrbcamImagePtr, pixelformat, 4);
ZECAM_LAYOUT(OrbcamImagePtr, outputmode, 5);
ZECAM_LAYOUT(OrbcamImagePtr, rawstill, 6);
ZECAM_LAYOUT(OrbcamImagePtr, kind, 7);
ZECAM_LAYOUT(OrbcamImagePtr, reserved, 8);
ZECAM_LAYOUT(OrbcamImagePtr, info, 16);
ZECAM_LAYOUT(OrbcamImagePtr, tag, 24);
ZECAM_LAYOUT(OrbcamImagePtr, raw, 32);
ZECAM_LAYOUT(OrbcamImagePtr, image8, 40);
ZECAM_LAYOUT(OrbcamImagePtr, image16, 48);
ZECAM_SIZE(OrbcamImagePtr, 56);
ZECAM_SIZE(RECT, 16);
ZECAM_LAYOUT(OrbcamSelfTrigger, threshold, 16);
ZECAM_LAYOUT(OrbcamSelfTrigger, expotime, 24);
ZECAM_LAYOUT(OrbcamSelfTrigger, expogain, 28);
ZECAM_LAYOUT(OrbcamSelfTrigger, count, 30);
ZECAM_SIZE(OrbcamSelfTrigger, 36); /* 34 bytes of fields and 2 of tail padding */
ZECAM_SIZE(OrbcamFocusMotor, 32);
ZECAM_LAYOUT(LensInfo, lensflag, 3);
ZECAM_LAYOUT(LensInfo, maxfocal, 4);
ZECAM_LAYOUT(LensInfo, minfocal, 8);
ZECAM_LAYOUT(LensInfo, focusrange, 10);
ZECAM_LAYOUT(LensInfo, focuspos, 12);
ZECAM_LAYOUT(LensInfo, lensdata, 16);
ZECAM_SIZE(LensInfo, 48);
ZECAM_LAYOUT(AFState, state, 4);
ZECAM_LAYOUT(AFState, busy, 8);
ZECAM_SIZE(AFState, 12); /* 9 bytes of fields and 3 of tail padding */
ZECAM_SIZE(DefectList, 8);
ZECAM_LAYOUT(DefectRecord, version, 4);
ZECAM_LAYOUT(DefectRecord, payloadlength, 5);
ZECAM_SIZE(DefectRecord, 9);

/* ---- identity ---------------------------------------------------------------------------------- */

ZECAM_API const char* DllPrefix(void);
ZECAM_API const char* DllCompany(void);
ZECAM_API const char* DllCamName(void);
ZECAM_API const char* DllMmgrName(void);
ZECAM_API const char* DllVersion(void);
ZECAM_API const char* Zecam_Version(void);
ZECAM_API void DllAppName(const char* name);

/* ---- log and private flags --------------------------------------------------------------------- */

ZECAM_API HRESULT DllputPrivateFlag(unsigned set, unsigned clear);
ZECAM_API unsigned DllgetPrivateFlag(void);
ZECAM_API void Dlllog(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
ZECAM_API void DlllogV(int type, const char* format, va_list args);
ZECAM_API void Dlllogstr(int type, const char* text);
/* The application names the log file (wall-clock stamps follow); refused while a log file is open. */
ZECAM_API HRESULT Zecam_log_File(const char* path);
/* 0 no lines, 1 error, 2 debug, 3 and 4 verbose. */
ZECAM_API HRESULT Zecam_log_Level(unsigned level);
/* cls 0 always, 1 error, 2 debug, anything else verbose. */
ZECAM_API void Zecam_log(int cls, const char* format, ...) __attribute__((format(printf, 2, 3)));
ZECAM_API void Zecam_log_str(int cls, const char* text);

/* ---- enumeration ------------------------------------------------------------------------------- */

/* The caller's array must have room for every device (out may be null: the count only). */
ZECAM_API unsigned DllEnumV2(OrbcamDeviceV2* out);
ZECAM_API unsigned Zecam_EnumV2(OrbcamDeviceV2* out);
/* As DllEnumV2, accessories hidden. */
ZECAM_API unsigned DllEnumCamera(OrbcamDeviceV2* out);
/* Accessories hidden, USB cameras shown with the name stored in them. */
ZECAM_API unsigned Zecam_EnumWithName(OrbcamDeviceV2* out);
/* The older record form; list must have room for 128 entries. */
ZECAM_API unsigned Zecam_Enum(OrbcamDevice list[]);
/* The index-th value of a string option and its name. */
ZECAM_API HRESULT DllGetEnum(const char* option, unsigned index, int* value, const char** valueName);
/* 1 when the id carries a vendor and a product id (both stored), else 0. */
ZECAM_API int DllParseToPidVid(const char* id, unsigned short* vid, unsigned short* pid);

/* ---- model table ------------------------------------------------------------------------------- */

ZECAM_API const OrbcamModelV2* Zecam_get_Model(unsigned short vendorId, unsigned short productId);
/* 2048 entries, ending at the first null. */
ZECAM_API const OrbcamModelV2* const* Zecam_all_Model(void);

/* ---- opening cameras and id-level operations --------------------------------------------------- */

/* id: an enumerated id, optionally preceded by '@' or '$' and followed by ";key=value;..." options;
 * null, "" "@" or "$" open the first device. Null when nothing could be opened. */
ZECAM_API HZecam Zecam_Open(const char* id);
ZECAM_API HZecam DllOpen(const char* id);
ZECAM_API HZecam Zecam_OpenByIndex(unsigned index);
ZECAM_API HRESULT Zecam_Replug(const char* id);
ZECAM_API HRESULT DllReplug(const char* id);
ZECAM_API HRESULT Zecam_Reset(const char* id);
/* A network camera by id: 0x800700AA while this process holds a session on it, else 0. Whether another
 * program holds the camera cannot be asked: the camera protocol has no query of the camera's sessions
 * (its discovery reply carries none), and the only sign of another session is an open answered busy,
 * which, were the camera free, would open a session of this process instead (or take over a session
 * whose program has stopped answering). So this reads 0 while another program streams the camera, and
 * the open is the test: Zecam_Open then gives a handle whose ZECAM_OPTION_OpenErrorCode is 0x800700AA.
 * 0x80070057 for an id that names no discovered network camera. */
ZECAM_API HRESULT DllIsBusy(const char* id);
ZECAM_API HRESULT Zecam_put_Name(const char* id, const char* name);
ZECAM_API HRESULT DllputName(const char* id, const char* name);
/* name receives up to 64 bytes. */
ZECAM_API HRESULT Zecam_get_Name(const char* id, char* name);
ZECAM_API HRESULT DllgetName(const char* id, char* name);
ZECAM_API HRESULT Zecam_query_SerialNumber(const char* id, char* serial);
ZECAM_API HRESULT Zecam_set_Name(HZecam h, const char* name);
ZECAM_API HRESULT Zecam_query_Name(HZecam h, char* name);
ZECAM_API const OrbcamModelV2* Zecam_query_Model(HZecam h);
ZECAM_API HRESULT DllGigeWriteId(const char* id, const char* key, unsigned value, void* data);
ZECAM_API HRESULT DllGigeReadId(const char* id, const char* key, unsigned length, void* out);

/* ---- hot plug and transports ------------------------------------------------------------------- */

/* A callback starts watching USB arrivals and removals, null stops it. */
ZECAM_API void Zecam_HotPlug(OrbcamHotplugProc callback, void* ctx);
ZECAM_API HRESULT Zecam_GigeEnable(OrbcamHotplugProc callback, void* ctx);
ZECAM_API HRESULT Zecam_GigeEnableV2(OrbcamHotplugProc callback, void* ctx, const char* options);
ZECAM_API HRESULT DllGigeEnable(OrbcamHotplugProc callback, void* ctx);
/* No PCI or frame-grabber transport on this platform: these answer ZECAM_E_NOTIMPL. The callback
 * argument is typed as the discovery callback of Zecam_GigeEnable. */
ZECAM_API HRESULT Zecam_PciEnable(OrbcamHotplugProc callback, void* ctx);
ZECAM_API HRESULT Zecam_CtiEnable(OrbcamHotplugProc callback, void* ctx, void* p);
ZECAM_API HRESULT DllInitPci(void* a, void* b);
ZECAM_API HRESULT DllInitCti(void* a, void* b, void* c);

/* ---- global options (null handle: process-wide settings) --------------------------------------- */

ZECAM_API HRESULT DllReadPtr(HZecam h, const char* name, unsigned n, int* value);
ZECAM_API HRESULT DllWritePtr(HZecam h, const char* name, int value, void* data);

/* ---- library-level device exports -------------------------------------------------------------- */

ZECAM_API HRESULT DllVenReq(HZecam h, unsigned char scramble, unsigned char request, unsigned char direction,
                            unsigned short index, unsigned short value, void* data, unsigned length,
                            unsigned* transferred);
ZECAM_API HRESULT DllStartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx);
ZECAM_API HRESULT DllStartPullModeWithCallbackExt(HZecam h, OrbcamEventCallbackExt cb, void* ctx);
ZECAM_API HRESULT DllPullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                             OrbcamFrameInfoV2* info);
ZECAM_API HRESULT DllPullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                 OrbcamFrameInfoV3* info);
ZECAM_API HRESULT DllPullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                 OrbcamFrameInfoV4* info);
/* record: the caller's own 112-byte frame record, or null. */
ZECAM_API HRESULT DllPullImageExt(HZecam h, void* buffer, int still, int bits, int rowPitch, void* record);
ZECAM_API HRESULT DllPullImagePtr(HZecam h, int still, OrbcamImagePtr* image);
/* code: flash zone in the high 8 bits, action in the low 24. */
ZECAM_API HRESULT DllRwcFlash(HZecam h, unsigned code, unsigned address, unsigned length, void* data);
ZECAM_API HRESULT DllRdEEPROM(HZecam h, unsigned address, void* buffer, unsigned length);
ZECAM_API HRESULT DllWrEEPROM(HZecam h, unsigned address, const void* buffer, unsigned length);
ZECAM_API HRESULT DllSetHwEvent(HZecam h, unsigned event, unsigned enable);
ZECAM_API HRESULT DllResetDefect(HZecam h);
ZECAM_API HRESULT DllIspEnable(HZecam h, unsigned value);
ZECAM_API HRESULT ExtReadDefect(HZecam h, DefectList** out);
ZECAM_API HRESULT ExtWriteDefect(HZecam h, DefectList* list, unsigned maximum);
/* Frees a list returned by ExtReadDefect; null does nothing. */
ZECAM_API void ExtFreeDefect(DefectList* list);
ZECAM_API HRESULT DllWriteFlashBlock(HZecam h, int skipVerify, unsigned zone, const void* data,
                                     unsigned length, unsigned offset, unsigned blockSize);
/* Default automatic-exposure limits: 350000 microseconds and gain 500 percent. */
ZECAM_API HRESULT DllGetDefAE(int* maxTime, unsigned short* maxGain);
ZECAM_API int DllAfStep(void);
/* Null when the lens id is not known. */
ZECAM_API const char* DllLensName(unsigned short lensId);

/* ---- device exports (handle first; a null handle gives ZECAM_E_INVALIDARG) ----------------------- */

/* ---- streaming and frame delivery ---- */

ZECAM_API void Zecam_Close(HZecam h);
ZECAM_API HRESULT Zecam_StartPullModeWithCallback(HZecam h, OrbcamEventCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_StartPushMode(HZecam h, OrbcamDataCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_StartPushModeV2(HZecam h, OrbcamDataCallbackV2 cb, void* ctx);
ZECAM_API HRESULT Zecam_StartPushModeV3(HZecam h, OrbcamDataCallbackV2 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx);
ZECAM_API HRESULT Zecam_StartPushModeV4(HZecam h, OrbcamDataCallbackV4 cb, void* dataCtx,
                                        OrbcamEventCallback evCb, void* evCtx);
ZECAM_API HRESULT Zecam_Stop(HZecam h);
ZECAM_API HRESULT Zecam_Pause(HZecam h, int pause);
ZECAM_API HRESULT Zecam_Snap(HZecam h, unsigned resolutionIndex);
ZECAM_API HRESULT Zecam_SnapN(HZecam h, unsigned resolutionIndex, unsigned number);
ZECAM_API HRESULT Zecam_SnapR(HZecam h, unsigned resolutionIndex, unsigned number);
ZECAM_API HRESULT Zecam_SnapV2(HZecam h, unsigned resolutionIndex, unsigned number, int rgb, void* p);
ZECAM_API HRESULT Zecam_Trigger(HZecam h, unsigned short number);
ZECAM_API HRESULT Zecam_TriggerSync(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info);
ZECAM_API HRESULT Zecam_TriggerSyncV4(HZecam h, unsigned waitMs, void* buffer, int bits, int rowPitch,
                                      OrbcamFrameInfoV4* info);
ZECAM_API HRESULT Zecam_PullImage(HZecam h, void* buffer, int bits, int* width, int* height);
ZECAM_API HRESULT Zecam_PullStillImage(HZecam h, void* buffer, int bits, int* width, int* height);
ZECAM_API HRESULT Zecam_PullImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                              int* height);
ZECAM_API HRESULT Zecam_PullStillImageWithRowPitch(HZecam h, void* buffer, int bits, int rowPitch, int* width,
                                                   int* height);
ZECAM_API HRESULT Zecam_PullImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullStillImageV2(HZecam h, void* buffer, int bits, OrbcamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                OrbcamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullStillImageWithRowPitchV2(HZecam h, void* buffer, int bits, int rowPitch,
                                                     OrbcamFrameInfoV2* info);
ZECAM_API HRESULT Zecam_PullImageV3(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV3* info);
/* A waiting video pull (Zecam_WaitImageV3/V4) for 24 bits per pixel from an RGB24 road, at the frame's own
   rows (rowPitch 0, or -1 or one row's bytes where they agree), lends its buffer to the next frame, which is
   built straight into it: no copy, and no EvtImage for that frame (it is never queued). The buffer is
   written only while the call lasts. */
ZECAM_API HRESULT Zecam_WaitImageV3(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV3* info);
ZECAM_API HRESULT Zecam_PullImageV4(HZecam h, void* buffer, int still, int bits, int rowPitch,
                                    OrbcamFrameInfoV4* info);
ZECAM_API HRESULT Zecam_WaitImageV4(HZecam h, unsigned waitMs, void* buffer, int still, int bits,
                                    int rowPitch, OrbcamFrameInfoV4* info);
ZECAM_API HRESULT Zecam_PullImagePtr(HZecam h, int still, OrbcamImagePtr* image);
ZECAM_API HRESULT Zecam_WaitImagePtr(HZecam h, unsigned waitMs, int still, OrbcamImagePtr* image);
ZECAM_API HRESULT Zecam_PushImagePtr(HZecam h, unsigned id);
ZECAM_API HRESULT Zecam_Flush(HZecam h);
ZECAM_API HRESULT Zecam_put_RealTime(HZecam h, int mode);
ZECAM_API HRESULT Zecam_get_RealTime(HZecam h, int* mode);
ZECAM_API HRESULT Zecam_put_Demosaic(HZecam h, OrbcamDemosaicCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_put_Process(HZecam h, OrbcamProcessCallback cb, void* ctx);

/* ---- resolution, region of interest, binning and format ---- */

ZECAM_API HRESULT Zecam_put_Size(HZecam h, int width, int height);
ZECAM_API HRESULT Zecam_get_Size(HZecam h, int* width, int* height);
ZECAM_API HRESULT Zecam_get_FinalSize(HZecam h, int* width, int* height);
ZECAM_API HRESULT Zecam_put_eSize(HZecam h, unsigned index);
ZECAM_API HRESULT Zecam_get_eSize(HZecam h, unsigned* index);
ZECAM_API HRESULT Zecam_get_ResolutionNumber(HZecam h);
ZECAM_API HRESULT Zecam_get_Resolution(HZecam h, unsigned index, int* width, int* height);
ZECAM_API HRESULT Zecam_get_ResolutionRatio(HZecam h, unsigned index, int* numerator, int* denominator);
ZECAM_API HRESULT Zecam_get_StillResolutionNumber(HZecam h);
ZECAM_API HRESULT Zecam_get_StillResolution(HZecam h, unsigned index, int* width, int* height);
ZECAM_API HRESULT Zecam_get_Field(HZecam h);
ZECAM_API HRESULT Zecam_get_RawFormat(HZecam h, unsigned* fourCC, unsigned* bitsPerPixel);
ZECAM_API HRESULT Zecam_get_PixelSize(HZecam h, unsigned index, float* x, float* y);
ZECAM_API HRESULT Zecam_get_MonoMode(HZecam h);
ZECAM_API HRESULT Zecam_get_MaxBitDepth(HZecam h);
ZECAM_API HRESULT Zecam_get_PixelFormatSupport(HZecam h, char index, int* pixelFormat);
ZECAM_API HRESULT Zecam_put_Roi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                unsigned height);
ZECAM_API HRESULT Zecam_get_Roi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                unsigned* height);
ZECAM_API HRESULT Zecam_put_RoiMode(HZecam h, int mode, unsigned a, unsigned b);
ZECAM_API HRESULT Zecam_get_RoiMode(HZecam h, int* mode, unsigned* a, unsigned* b);
ZECAM_API HRESULT Zecam_put_RoiN(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                 unsigned* height, unsigned number);
ZECAM_API HRESULT Zecam_put_Binning(HZecam h, const char* value, const char* method);
ZECAM_API HRESULT Zecam_get_Binning(HZecam h, const char** value, const char** method);
ZECAM_API HRESULT Zecam_get_BinningNumber(HZecam h);
ZECAM_API HRESULT Zecam_get_BinningValue(HZecam h, unsigned index, const char** value);
ZECAM_API HRESULT Zecam_get_BinningMethod(HZecam h, unsigned index, const char** method);

/* ---- exposure and gain ---- */

ZECAM_API HRESULT Zecam_get_AutoExpoEnable(HZecam h, int* mode);
ZECAM_API HRESULT Zecam_put_AutoExpoEnable(HZecam h, int mode);
ZECAM_API HRESULT Zecam_get_AutoExpoTarget(HZecam h, unsigned short* target);
ZECAM_API HRESULT Zecam_put_AutoExpoTarget(HZecam h, unsigned short target);
ZECAM_API HRESULT Zecam_put_AutoExpoRange(HZecam h, unsigned maxTime, unsigned minTime,
                                          unsigned short maxGain, unsigned short minGain);
ZECAM_API HRESULT Zecam_get_AutoExpoRange(HZecam h, unsigned* maxTime, unsigned* minTime,
                                          unsigned short* maxGain, unsigned short* minGain);
ZECAM_API HRESULT Zecam_put_MaxAutoExpoTimeAGain(HZecam h, unsigned maxTime, unsigned short maxGain);
ZECAM_API HRESULT Zecam_get_MaxAutoExpoTimeAGain(HZecam h, unsigned* maxTime, unsigned short* maxGain);
ZECAM_API HRESULT Zecam_put_MinAutoExpoTimeAGain(HZecam h, unsigned minTime, unsigned short minGain);
ZECAM_API HRESULT Zecam_get_MinAutoExpoTimeAGain(HZecam h, unsigned* minTime, unsigned short* minGain);
ZECAM_API HRESULT Zecam_get_ExpoTime(HZecam h, unsigned* microseconds);
ZECAM_API HRESULT Zecam_put_ExpoTime(HZecam h, unsigned microseconds);
ZECAM_API HRESULT Zecam_get_RealExpoTime(HZecam h, unsigned* microseconds);
ZECAM_API HRESULT Zecam_get_ExpTimeRange(HZecam h, unsigned* min, unsigned* max, unsigned* def);
ZECAM_API HRESULT Zecam_get_ExpoAGain(HZecam h, unsigned short* gain);
ZECAM_API HRESULT Zecam_put_ExpoAGain(HZecam h, unsigned short gain);
ZECAM_API HRESULT Zecam_get_ExpoAGainRange(HZecam h, unsigned short* min, unsigned short* max,
                                           unsigned short* def);
ZECAM_API HRESULT Zecam_put_ExpoCallback(HZecam h, OrbcamExpoCallback cb, void* ctx);

/* ---- white balance, black balance, colour and tone ---- */

ZECAM_API HRESULT Zecam_AwbOnce(HZecam h, OrbcamTempTintCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_AwbOnePush(HZecam h, OrbcamTempTintCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_AwbInit(HZecam h, OrbcamWhiteBalanceCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_put_TempTint(HZecam h, int temperature, int tint);
ZECAM_API HRESULT Zecam_get_TempTint(HZecam h, int* temperature, int* tint);
ZECAM_API HRESULT Zecam_put_WhiteBalanceGain(HZecam h, int gain[3]);
ZECAM_API HRESULT Zecam_get_WhiteBalanceGain(HZecam h, int gain[3]);
ZECAM_API HRESULT Zecam_AbbOnce(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_AbbOnePush(HZecam h, OrbcamBlackBalanceCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_put_BlackBalance(HZecam h, unsigned short offset[3]);
ZECAM_API HRESULT Zecam_get_BlackBalance(HZecam h, unsigned short offset[3]);
ZECAM_API HRESULT Zecam_put_InitWBGain(HZecam h, unsigned short gain[3]);
ZECAM_API HRESULT Zecam_put_Hue(HZecam h, int hue);
ZECAM_API HRESULT Zecam_get_Hue(HZecam h, int* hue);
ZECAM_API HRESULT Zecam_put_Saturation(HZecam h, int saturation);
ZECAM_API HRESULT Zecam_get_Saturation(HZecam h, int* saturation);
ZECAM_API HRESULT Zecam_put_Brightness(HZecam h, int brightness);
ZECAM_API HRESULT Zecam_get_Brightness(HZecam h, int* brightness);
ZECAM_API HRESULT Zecam_get_Contrast(HZecam h, int* contrast);
ZECAM_API HRESULT Zecam_put_Contrast(HZecam h, int contrast);
ZECAM_API HRESULT Zecam_get_Gamma(HZecam h, int* gamma);
ZECAM_API HRESULT Zecam_put_Gamma(HZecam h, int gamma);
ZECAM_API HRESULT Zecam_get_Chrome(HZecam h, int* mono);
ZECAM_API HRESULT Zecam_put_Chrome(HZecam h, int mono);
ZECAM_API HRESULT Zecam_put_ChromeCallback(HZecam h, OrbcamChromeCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_get_VFlip(HZecam h, int* flip);
ZECAM_API HRESULT Zecam_put_VFlip(HZecam h, int flip);
ZECAM_API HRESULT Zecam_get_HFlip(HZecam h, int* flip);
ZECAM_API HRESULT Zecam_put_HFlip(HZecam h, int flip);
ZECAM_API HRESULT Zecam_get_Negative(HZecam h, int* negative);
ZECAM_API HRESULT Zecam_put_Negative(HZecam h, int negative);
ZECAM_API HRESULT Zecam_put_AWBAuxRect(HZecam h, const RECT* rect);
ZECAM_API HRESULT Zecam_get_AWBAuxRect(HZecam h, RECT* rect);
ZECAM_API HRESULT Zecam_put_AEAuxRect(HZecam h, const RECT* rect);
ZECAM_API HRESULT Zecam_get_AEAuxRect(HZecam h, RECT* rect);
ZECAM_API HRESULT Zecam_put_ABBAuxRect(HZecam h, const RECT* rect);
ZECAM_API HRESULT Zecam_get_ABBAuxRect(HZecam h, RECT* rect);
ZECAM_API HRESULT Zecam_put_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]);
ZECAM_API HRESULT Zecam_get_LevelRange(HZecam h, unsigned short low[4], unsigned short high[4]);
ZECAM_API HRESULT Zecam_put_LevelRangeV2(HZecam h, unsigned short mode, const RECT* rect,
                                         unsigned short low[4], unsigned short high[4]);
ZECAM_API HRESULT Zecam_get_LevelRangeV2(HZecam h, unsigned short* mode, RECT* rect, unsigned short low[4],
                                         unsigned short high[4]);
ZECAM_API HRESULT Zecam_LevelRangeAuto(HZecam h);
ZECAM_API HRESULT Zecam_GetHistogram(HZecam h, OrbcamHistogramCallback cb, void* ctx);
ZECAM_API HRESULT Zecam_GetHistogramV2(HZecam h, OrbcamHistogramCallbackV2 cb, void* ctx);
ZECAM_API HRESULT Zecam_put_Linear(HZecam h, const unsigned char* lut8, const unsigned short* lut16);
ZECAM_API HRESULT Zecam_put_Curve(HZecam h, const unsigned char* lut8, const unsigned short* lut16);
ZECAM_API HRESULT Zecam_put_ColorMatrix(HZecam h, const double matrix[9]);
ZECAM_API HRESULT Zecam_put_VignetEnable(HZecam h, int enable);
ZECAM_API HRESULT Zecam_get_VignetEnable(HZecam h, int* enable);
ZECAM_API HRESULT Zecam_put_VignetAmountInt(HZecam h, int amount);
ZECAM_API HRESULT Zecam_get_VignetAmountInt(HZecam h, int* amount);
ZECAM_API HRESULT Zecam_put_VignetMidPointInt(HZecam h, int midPoint);
ZECAM_API HRESULT Zecam_get_VignetMidPointInt(HZecam h, int* midPoint);

/* ---- camera control and calibration ---- */

ZECAM_API HRESULT Zecam_put_Speed(HZecam h, unsigned short speed);
ZECAM_API HRESULT Zecam_get_Speed(HZecam h, unsigned short* speed);
ZECAM_API HRESULT Zecam_get_MaxSpeed(HZecam h);
ZECAM_API HRESULT Zecam_get_FanMaxSpeed(HZecam h);
ZECAM_API HRESULT Zecam_put_HZ(HZecam h, int frequency);
ZECAM_API HRESULT Zecam_get_HZ(HZecam h, int* frequency);
ZECAM_API HRESULT Zecam_put_Mode(HZecam h, int skip);
ZECAM_API HRESULT Zecam_get_Mode(HZecam h, int* skip);
ZECAM_API HRESULT Zecam_get_Temperature(HZecam h, short* temperature);
ZECAM_API HRESULT Zecam_put_Temperature(HZecam h, short temperature);
ZECAM_API HRESULT Zecam_get_FrameRate(HZecam h, unsigned* frames, unsigned* time, unsigned* totalFrames);
ZECAM_API HRESULT Zecam_put_SelfTrigger(HZecam h, const OrbcamSelfTrigger* trigger);
ZECAM_API HRESULT Zecam_get_SelfTrigger(HZecam h, OrbcamSelfTrigger* trigger);
ZECAM_API HRESULT Zecam_FfcOnce(HZecam h);
ZECAM_API HRESULT Zecam_FfcOnePush(HZecam h);
ZECAM_API HRESULT Zecam_DfcOnce(HZecam h);
ZECAM_API HRESULT Zecam_DfcOnePush(HZecam h);
ZECAM_API HRESULT Zecam_FpncOnce(HZecam h);
/* Files the caller names, here and below (calibration tables, settings and preset files, firmware
 * packages, the log file): only a regular file is read or written, a link is followed, and none is
 * waited on (a FIFO, device or folder is refused). A file written replaces the old one whole: a link
 * stays a link, the file keeps its mode, and a write that fails leaves the old file as it was and
 * answers its cause (0x80070005 access denied, 0x80070002 no such folder, 0x80004005 a full disk).
 * Every reader answers a file the caller may not read with 0x80070005, and logs each refusal, a
 * missing file too. */
ZECAM_API HRESULT Zecam_FfcExport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_FfcImport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_DfcExport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_DfcImport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_FpncExport(HZecam h, const char* path);
ZECAM_API HRESULT Zecam_FpncImport(HZecam h, const char* path);

/* ---- settings by id, name and file ---- */

ZECAM_API HRESULT Zecam_put_Option(HZecam h, unsigned option, int value);
ZECAM_API HRESULT Zecam_get_Option(HZecam h, unsigned option, int* value);
ZECAM_API HRESULT Zecam_put_Int(HZecam h, const char* name, int value);
ZECAM_API HRESULT Zecam_get_Int(HZecam h, const char* name, int* value);
ZECAM_API HRESULT Zecam_put_Str(HZecam h, const char* name, const char* value);
/* value must hold 128 bytes: the longest text any name gives, with its terminating NUL. */
ZECAM_API HRESULT Zecam_get_Str(HZecam h, const char* name, char* value);
ZECAM_API HRESULT Zecam_get_StrPtr(HZecam h, const char* name, const char** value);
/* Named device values. The call has no capacity argument: value must hold what the name writes.
 *   "cls" the model code and its NUL (16 bytes hold every code); "stat" 64 bytes (16 counters);
 *   "colormatrix" 72 bytes (9 doubles); "wbgain" and "triggertimeout" 12 bytes (3 x 32 bits);
 *   "fpgaversion" 8 bytes; "productiondate" 9 bytes; "adoffset" n bytes (n at most 14); "fpga" 2 bytes;
 *   "defect" n bytes; "~defect" 4 bytes per defect table of the model (at most 128 bytes); "epf" 8
 *   bytes (n: the video resolution index); "ispoffset" 64 bytes (the result is the number of 16-bit
 *   offsets written); "stillratio" 8 bytes (n: the still index);
 *   "name" 64 bytes; "fwversion", "hwversion" 16 bytes. "checkepf" (n: a pixel format), "isfx5" and
 *   "hid" write nothing and answer 0 or 1. */
ZECAM_API HRESULT Zecam_readPtr(HZecam h, const char* name, unsigned n, void* value);
ZECAM_API HRESULT Zecam_writePtr(HZecam h, const char* name, int value, void* data);
/* Replaces the camera's settings source while the stream is stopped: "factory", "preset=NAME", an
 * INI or JSON file path (by its extension, any case), "eeprom[=ADDRESS][;...]", or null / "" for the
 * record at EEPROM address 0. Stored values outside the model's range are clamped, values the camera
 * cannot take are dropped; both are logged under "postCfg". */
ZECAM_API HRESULT Zecam_Load(HZecam h, const char* source);
/* Writes the camera's settings to a file (JSON when the name ends in ".json", any case; INI otherwise),
 * to the EEPROM record at "0xADDRESS", or with "*" to the record of an EEPROM settings source. */
ZECAM_API HRESULT Zecam_export_Cfg(HZecam h, const char* path);

/* ---- storage, input and output, identity and accessories ---- */

ZECAM_API HRESULT Zecam_read_EEPROM(HZecam h, unsigned address, unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_write_EEPROM(HZecam h, unsigned address, const unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_rwc_Flash(HZecam h, unsigned action, unsigned address, unsigned length, void* data);
ZECAM_API HRESULT Zecam_read_Pipe(HZecam h, unsigned pipe, unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_write_Pipe(HZecam h, unsigned pipe, const unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_feed_Pipe(HZecam h, unsigned pipe);
ZECAM_API HRESULT Zecam_read_UART(HZecam h, unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_write_UART(HZecam h, const unsigned char* data, unsigned length);
ZECAM_API HRESULT Zecam_IoControl(HZecam h, unsigned ioLine, unsigned command, int outValue, int* inValue);
ZECAM_API HRESULT Zecam_put_LEDState(HZecam h, unsigned short index, unsigned short state,
                                     unsigned short period);
ZECAM_API HRESULT Zecam_put_XY(HZecam h, int x, int y);
ZECAM_API HRESULT Zecam_get_FocusMotor(HZecam h, OrbcamFocusMotor* motor);
ZECAM_API HRESULT Zecam_get_SerialNumber(HZecam h, char* serial);
ZECAM_API HRESULT Zecam_get_FwVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_HwVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_ProductionDate(HZecam h, char* date);
ZECAM_API HRESULT Zecam_get_FpgaVersion(HZecam h, char* version);
ZECAM_API HRESULT Zecam_get_Revision(HZecam h, unsigned short* revision);
ZECAM_API HRESULT Zecam_ST4PlusGuide(HZecam h, unsigned direction, unsigned duration);
ZECAM_API HRESULT Zecam_ST4PlusGuideState(HZecam h);
ZECAM_API HRESULT Zecam_QWF(HZecam h, int action, int value, void* result);
ZECAM_API HRESULT Zecam_get_LensInfo(HZecam h, LensInfo* info);
ZECAM_API HRESULT Zecam_get_AFState(HZecam h, AFState* state);
ZECAM_API HRESULT Zecam_put_AFMode(HZecam h, unsigned mode, int fixedWindow, unsigned near, unsigned far);
ZECAM_API HRESULT Zecam_put_AFRoi(HZecam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                  unsigned height);
ZECAM_API HRESULT Zecam_get_AFRoi(HZecam h, unsigned* xOffset, unsigned* yOffset, unsigned* width,
                                  unsigned* height);
ZECAM_API HRESULT Zecam_put_AFAperture(HZecam h, int aperture);
ZECAM_API HRESULT Zecam_put_AFFMPos(HZecam h, int position);

/* ---- device-less utilities --------------------------------------------------------------------- */

/* Pixel format name and bit depth; null or 0 for a code outside 0..20. */
ZECAM_API const char* Zecam_get_PixelFormatName(int pixelFormat);
ZECAM_API unsigned Zecam_get_PixelFormatBitdepth(int pixelFormat);
/* Colour temperature (kelvin) and tint (1000 neutral) to white-balance gains (256 = 1.0), and back. */
ZECAM_API void Zecam_TempTint2Gain(int temperature, int tint, int gain[3]);
ZECAM_API HRESULT Zecam_Gain2TempTint(const int gain[3], int* temperature, int* tint);
/* Clarity (focus) measure of the centre fifth of the image, or of the given region; -1 when rejected. */
ZECAM_API double Zecam_calc_ClarityFactor(const void* image, int bits, unsigned width, unsigned height);
ZECAM_API double Zecam_calc_ClarityFactorV2(const void* image, int bits, unsigned width, unsigned height,
                                            unsigned xOffset, unsigned yOffset, unsigned xWidth,
                                            unsigned yHeight);
/* Converts a caller's Bayer, grey or YUV 4:2:2 buffer to 24 (deBayer) or outputBits bits per pixel. */
ZECAM_API void Zecam_deBayer(unsigned fourCC, int width, int height, const void* input, void* output,
                             unsigned char bitDepth);
ZECAM_API void Zecam_deBayerV2(unsigned fourCC, int width, int height, const void* input, void* output,
                               unsigned char bitDepth, unsigned char outputBits);
/* Writes a flat-field table file built from count frames. */
ZECAM_API HRESULT Zecam_FfcFile(const void* frames[], unsigned count, unsigned width, unsigned height,
                                unsigned fourCC, unsigned bitDepth, const char* path);
ZECAM_API HRESULT Zecam_Update(const char* camId, const char* packagePath, OrbcamProgressCallback progress,
                               void* ctx);
/* White-balances a caller's 3-channel image in place (rows bottom-up); 0 balanced, 1 unchanged. */
ZECAM_API int DllAwbOnce(void* image, int width, int height, int left, int top, int right, int bottom,
                         int bits);
