/* libzenam: the network camera SDK (enumeration, open, streaming, numbered parameters, stream
 * recording) and the video file writer that every camera uses for recording.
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
#define ZENAM_E_POINTER ((int32_t)0x80004003)
#define ZENAM_E_INVALIDARG ((int32_t)0x80070057)

/* Events given to the callback of Zenam_Init. */
#define ZENAM_EVENT_LIST 1  /* the camera list changed */
#define ZENAM_EVENT_PARA 3  /* a parameter changed; the parameter is its id */
#define ZENAM_EVENT_IMAGE 4 /* a frame is ready to pull */
#define ZENAM_EVENT_ERROR 0x80

typedef struct ZenamCamera* ZenamHandle;
typedef struct ZenamVideo* ZenamVideoHandle;
typedef struct ZenamMjpg* ZenamMjpgHandle;

/* One parameter of a network camera: its id, range and default. */
typedef struct {
    uint32_t id;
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
ZENAM_API int32_t Zenam_PriFlag(unsigned set, unsigned clear);
ZENAM_API int32_t Zenam_put_LogDir(const char* dir);

/* Fills up to capacity records; returns the number filled. */
ZENAM_API unsigned Zenam_Enum(OrbnamDevice* devices, unsigned capacity);
ZENAM_API int32_t Zenam_get_Resolution(const OrbnamDevice* device, OrbnamResolution* table);

ZENAM_API ZenamHandle Zenam_Open(const OrbnamDevice* device);
ZENAM_API void Zenam_Close(ZenamHandle h);
ZENAM_API int32_t Zenam_get_Device(ZenamHandle h, OrbnamDevice* device);
ZENAM_API int32_t Zenam_StartPullModeWithCallback(ZenamHandle h, void* ctx);
ZENAM_API int32_t Zenam_Stop(ZenamHandle h);
ZENAM_API int32_t Zenam_PullImage(ZenamHandle h, void* buffer, int bits, int* width, int* height);
ZENAM_API int32_t Zenam_get_Size(ZenamHandle h, int* width, int* height);
ZENAM_API int32_t Zenam_get_CapSize(ZenamHandle h, int* width, int* height);
ZENAM_API int32_t Zenam_get_Para(ZenamHandle h, unsigned id, int* value);
ZENAM_API int32_t Zenam_put_Para(ZenamHandle h, unsigned id, int value);
/* A UTF-8 path starts recording the stream into that file; null stops it. */
ZENAM_API int32_t Zenam_Record(ZenamHandle h, const char* path);

/* Video file writer: frames of width x height, 24-bit RGB (R, G, B) with rows padded to a multiple of 4
 * bytes, time stamps in milliseconds; H.264 (codec "libx264") in the container the extension names. */
ZENAM_API ZenamVideoHandle Zenam_OpenVideo(int width, int height, int fps, int flags, int quality,
                                           const char* path, const char* codec);
ZENAM_API int32_t Zenam_WriteVideo(ZenamVideoHandle v, const void* data, int timeMs);
ZENAM_API void Zenam_CloseVideo(ZenamVideoHandle v);

/* MJPEG decoder: one JPEG frame in, 24-bit RGB out. */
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
