/* libzenam: the network camera SDK (enumeration, open, streaming, numbered parameters, stream
 * recording) and the video file writer that every camera uses for recording.
 *
 * Cameras are IP cameras that stream RTSP (H.264 or MJPEG) or MJPEG over HTTP. They come from two
 * places: the camera list that the user keeps (a small INI file: $ZENAM_CONFIG, else
 * $XDG_CONFIG_HOME/zenam/cameras.ini, else ~/.config/zenam/cameras.ini; see cameralist.h), and a
 * WS-Discovery probe of the local network that asks each ONVIF camera found for its stream address.
 * A discovered camera leaves the list after three probes in a row without its answer, unless it is open
 * and its stream delivers (its pictures show that it is there).
 * Events: 1 when the list changes, 4 when a frame is ready, 3 when the camera changed a parameter
 * (39: the stream's picture size changed; reopen to take it), 0x80 when the stream failed or ended.
 *
 * Every function except DllPrefix and the MJPEG decoder is exported under the name DllPrefix()
 * followed by "_" and the operation ("Zenam_Open"). Status results: 0 success, negative failure
 * (HRESULT-style codes). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZENAM_EXTERN_C extern "C"
#else
#define ZENAM_EXTERN_C
#endif
#if defined(ZENAM_BUILDING)
#define ZENAM_API ZENAM_EXTERN_C __attribute__((visibility("default")))
#else
#define ZENAM_API ZENAM_EXTERN_C
#endif

#define ZENAM_E_NOTIMPL ((int32_t)0x80004001)
#define ZENAM_E_FAIL ((int32_t)0x80004005)
#define ZENAM_E_UNEXPECTED ((int32_t)0x8000ffff)
#define ZENAM_E_PENDING ((int32_t)0x8000000a) /* no new frame yet */
#define ZENAM_E_POINTER ((int32_t)0x80004003)
#define ZENAM_E_INVALIDARG ((int32_t)0x80070057)
#define ZENAM_E_WRITEFAULT ((int32_t)0x8007001d) /* the file could not be written (disk full, size limit) */
#define ZENAM_E_NODATA ((int32_t)0x800700e8)     /* a recording ended without a frame: no file is kept */
#define ZENAM_S_DROPPED                                                                                      \
    ((int32_t)1) /* Zenam_WriteVideo: the encoder was behind, the frame is not in the file */

/* Events given to the callback of Zenam_Init. */
#define ZENAM_EVENT_LIST 1     /* the camera list changed */
#define ZENAM_EVENT_PARA 3     /* a parameter changed; the parameter is its id */
#define ZENAM_EVENT_IMAGE 4    /* a frame is ready to pull */
#define ZENAM_EVENT_RECORD 5   /* the recording of Zenam_Record changed state: ZENAM_RECORD_* */
#define ZENAM_EVENT_ERROR 0x80 /* the parameter is the reason (ZENAM_REASON_LOST or _TIMEOUT) */

/* Why an open or a stream failed: the reason of Zenam_OpenEx and the parameter of event 0x80. */
#define ZENAM_REASON_FAILED 1    /* any other failure (also a camera not in the list) */
#define ZENAM_REASON_AUTH 2      /* the camera refused the user name or password */
#define ZENAM_REASON_NOTFOUND 3  /* the camera has no stream at that address (404) */
#define ZENAM_REASON_REFUSED 4   /* nothing accepts connections at that address */
#define ZENAM_REASON_NOSTREAM 5  /* the camera answered with something that is not a video stream */
#define ZENAM_REASON_TIMEOUT 6   /* no stream within the opening time, or the stream stalled */
#define ZENAM_REASON_LOST 7      /* the connection ended mid-stream */
#define ZENAM_REASON_CANCELLED 8 /* Zenam_CancelOpen interrupted the open */
#define ZENAM_REASON_NOHOST 9    /* the address's host name does not resolve */
#define ZENAM_REASON_SERVER 10   /* the camera answered with a server error of its own (5XX) */
#define ZENAM_REASON_ADDRESS                                                                                 \
    11 /* the address cannot be used: no host, a port outside 1..65535, or malformed */

/* The parameter of event 5. A recording starts at a key frame of the stream: until the camera sends
 * its next one (some send one every few seconds only) nothing is written. */
#define ZENAM_RECORD_WAITKEY 1 /* the recording waits for the camera's next key frame */
#define ZENAM_RECORD_WRITING 2 /* the first key frame is in the file */
#define ZENAM_RECORD_FAILED                                                                                  \
    3 /* the file could not be written further: the recording stopped, what was                              \
         written before is kept and plays; Zenam_Record(h, null) then tells how it ended */

/* Parameter ids of Zenam_get_Para/Zenam_put_Para. A camera offers those whose descriptor in its
 * OrbnamDevice record is available; ids above 63 have no descriptor (capability bits tell). */
#define ZENAM_PARA_EXPOTIME 1
#define ZENAM_PARA_GAIN 2
#define ZENAM_PARA_AE_TARGET 3
#define ZENAM_PARA_TEMP 4
#define ZENAM_PARA_TINT 5
#define ZENAM_PARA_CONTRAST 6
#define ZENAM_PARA_HUE 7
#define ZENAM_PARA_SATURATION 8
#define ZENAM_PARA_BRIGHTNESS 9
#define ZENAM_PARA_GAMMA 10
#define ZENAM_PARA_AE 11
#define ZENAM_PARA_AWB 12
#define ZENAM_PARA_BINSKIP 13
#define ZENAM_PARA_POWERFREQ 14
#define ZENAM_PARA_BPS 15
#define ZENAM_PARA_LOWLIGHT 17
#define ZENAM_PARA_SHARPNESS 18
#define ZENAM_PARA_WB_R 19
#define ZENAM_PARA_WB_G 20
#define ZENAM_PARA_WB_B 21
#define ZENAM_PARA_DENOISE 22
#define ZENAM_PARA_AF_POSITION 25
#define ZENAM_PARA_AF_MODE 26
#define ZENAM_PARA_AF_ZONE 27 /* maximum: columns in bits 0..7, rows in bits 16..23 */
#define ZENAM_PARA_AF_FEEDBACK 28
#define ZENAM_PARA_AF_ABS 29
#define ZENAM_PARA_WBROI_X 32 /* white-balance rectangle, capture coordinates */
#define ZENAM_PARA_WBROI_Y 33
#define ZENAM_PARA_WBROI_W 34
#define ZENAM_PARA_WBROI_H 35
#define ZENAM_PARA_VFLIP 36
#define ZENAM_PARA_HFLIP 37
#define ZENAM_PARA_RESOLUTION 39
#define ZENAM_PARA_LIGHT 40
#define ZENAM_PARA_ZOOM 41
#define ZENAM_PARA_MONO 128
#define ZENAM_PARA_VFLIP2 129 /* the flips of cameras without descriptors 36 and 37 */
#define ZENAM_PARA_HFLIP2 130

/* Capability word bits. */
#define ZENAM_CAP_MONO_GAINS 0x0040 /* monochrome switch, with the colour gains */
#define ZENAM_CAP_MONO_AWB 0x0020   /* monochrome switch, with automatic white balance */
#define ZENAM_CAP_WBROI 0x0800      /* white-balance rectangle (parameters 32 to 35) */
#define ZENAM_CAP_AE_ON_FREQ 0x4000 /* a power frequency change turns automatic exposure on */

typedef struct ZenamCamera* ZenamHandle;
typedef struct ZenamVideo* ZenamVideoHandle;
typedef struct ZenamMjpg* ZenamMjpgHandle;

/* One parameter of a network camera: descriptor k describes parameter id k + 1. */
typedef struct {
    uint32_t unavailable; /* non-zero when the camera lacks the parameter */
    int32_t min;
    int32_t max;
    int32_t def;
} OrbnamParaDesc;

/* One enumerated network camera, 1672 bytes. */
typedef struct {
    char id[128];          /* "ip:" or "mac:" followed by the address */
    char displayname[128]; /* byte 128 */
    char model[64];
    char sn[64];
    char ip[64];
    char mac[64];
    char fwver[64];
    char hwver[64];
    char reserved0[4];
    uint32_t caps; /* byte 644: capability word */
    char reserved1[16];
    OrbnamParaDesc para[63]; /* byte 664 */
} OrbnamDevice;

/* The resolutions of a camera: count, then up to 64 widths (byte 4) and heights (byte 260). */
typedef struct {
    uint32_t count;
    int32_t width[64];
    int32_t height[64];
} OrbnamResolution;

typedef struct OrbnamEventExtra OrbnamEventExtra;

/* Called on a thread of the library: (event, parameter, context given to Zenam_Init, extra data). */
typedef void (*OrbnamEventCallback)(unsigned event, unsigned parameter, void* ctx, OrbnamEventExtra* extra);

ZENAM_API const char* DllPrefix(void);

ZENAM_API int32_t Zenam_Init(OrbnamEventCallback cb, void* ctx);
ZENAM_API void Zenam_Fini(void);
/* Zenam_PriFlag(0, 1): network cameras on (the default); Zenam_PriFlag(0, 2): off (no camera is
 * enumerated, no probe is sent). */
ZENAM_API int32_t Zenam_PriFlag(unsigned which, unsigned mode);
/* Writes the library's log (zenam.log) into the folder; null or "" stops it. */
ZENAM_API int32_t Zenam_put_LogDir(const char* dir);

/* Fills up to capacity records; returns the number filled. */
ZENAM_API unsigned Zenam_Enum(OrbnamDevice* devices, unsigned capacity);
ZENAM_API int32_t Zenam_get_Resolution(const OrbnamDevice* device, OrbnamResolution* table);

ZENAM_API ZenamHandle Zenam_Open(const OrbnamDevice* device);
/* Zenam_Open that also gives the reason of a failure (ZENAM_REASON_*) in *reason (may be null). It
 * blocks for up to 10 s; another thread ends it at once with Zenam_CancelOpen. */
ZENAM_API ZenamHandle Zenam_OpenEx(const OrbnamDevice* device, int32_t* reason);
/* Interrupts every open of the device in progress: each fails with ZENAM_REASON_CANCELLED. */
ZENAM_API int32_t Zenam_CancelOpen(const OrbnamDevice* device);
ZENAM_API void Zenam_Close(ZenamHandle h);
ZENAM_API int32_t Zenam_get_Device(ZenamHandle h, OrbnamDevice* device);
/* Starts streaming; the camera's events reach the callback of Zenam_Init with ctx as their context (a
 * null ctx: the context given to Zenam_Init). */
ZENAM_API int32_t Zenam_StartPullModeWithCallback(ZenamHandle h, void* ctx);
ZENAM_API int32_t Zenam_Stop(ZenamHandle h);
ZENAM_API int32_t Zenam_PullImage(ZenamHandle h, void* buffer, int bits, int* width, int* height);
ZENAM_API int32_t Zenam_get_Size(ZenamHandle h, int* width, int* height);
ZENAM_API int32_t Zenam_get_CapSize(ZenamHandle h, int* width, int* height);
ZENAM_API int32_t Zenam_get_Para(ZenamHandle h, unsigned id, int* value);
ZENAM_API int32_t Zenam_put_Para(ZenamHandle h, unsigned id, int value);
/* A UTF-8 path starts recording the stream into that file; null stops it. An MP4 file is written in
 * fragments, so that what was written plays even when the recording cannot end properly (a full disk, a
 * crash). Stopping returns ZENAM_E_NODATA when no frame reached the file, whatever ended the recording
 * (the file is removed), and ZENAM_E_WRITEFAULT when its end could not be written; after event 5 with
 * ZENAM_RECORD_FAILED the recording has ended, and the next stop returns how. Frames count as in the
 * file once written to disk whole (an MP4 fragment or a Matroska cluster is written when complete), not
 * when handed to the file's writer. */
ZENAM_API int32_t Zenam_Record(ZenamHandle h, const char* path);

/* Video file writer: frames of width x height, 24-bit RGB (R, G, B) with rows padded to a multiple of 4
 * bytes, time stamps in milliseconds; H.264 (codec "libx264") in the container the extension names (MP4
 * in fragments, see Zenam_Record). Frames are encoded on a thread of the writer: Zenam_WriteVideo copies
 * the frame into a short queue and returns 0, ZENAM_S_DROPPED when the queue is full (the frame is not
 * in the file; the others keep their own times), or ZENAM_E_WRITEFAULT once the file could not be
 * written (the writer takes no more frames; what was written plays). Zenam_CloseVideoEx encodes what is
 * queued, ends the file, frees the writer and returns 0, ZENAM_E_WRITEFAULT, or ZENAM_E_NODATA when the
 * file holds no frame, as for Zenam_Record (it is removed); Zenam_CloseVideo does the same without the
 * result. */
ZENAM_API ZenamVideoHandle Zenam_OpenVideo(int width, int height, int fps, int flags, int quality,
                                           const char* path, const char* codec);
ZENAM_API int32_t Zenam_WriteVideo(ZenamVideoHandle v, const void* data, int timeMs);
ZENAM_API void Zenam_CloseVideo(ZenamVideoHandle v);
ZENAM_API int32_t Zenam_CloseVideoEx(ZenamVideoHandle v);

/* MJPEG decoder: one JPEG frame in, 24-bit RGB (rows padded to 4 bytes) out. On entry *width x *height
 * is the picture size dst holds; a larger picture is refused (ZENAM_E_INVALIDARG) with its size in
 * *width and *height. A null dst only reads the size. */
ZENAM_API ZenamMjpgHandle MJPGDecoderOpen(void);
ZENAM_API int32_t MJPGDecoderDecode(ZenamMjpgHandle d, const void* src, int srcLen, void* dst, int* width,
                                    int* height);
ZENAM_API void MJPGDecoderClose(ZenamMjpgHandle d);

#ifdef __cplusplus
static_assert(sizeof(OrbnamDevice) == 1672, "OrbnamDevice is 1672 bytes");
static_assert(offsetof(OrbnamDevice, displayname) == 128, "display name at byte 128");
static_assert(offsetof(OrbnamDevice, caps) == 644, "capability word at byte 644");
static_assert(offsetof(OrbnamDevice, para) == 664, "parameter descriptors from byte 664");
static_assert(offsetof(OrbnamResolution, height) == 260, "heights from byte 260");
#endif
