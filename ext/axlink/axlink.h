/* libaxlink: the XY stage library, a stage on a serial port (115200 baud). Status results: negative
 * on failure. Events reach the callback given to xy_Open, possibly on a thread of the library:
 * 1 a motion ended on axis, 2 homing ended on axis, 0x8000 and 0x8001 the stage is gone. */
#pragma once

#ifdef __cplusplus
#define AXLINK_EXTERN_C extern "C"
#else
#define AXLINK_EXTERN_C
#endif
#if defined(AXLINK_BUILDING)
#define AXLINK_API AXLINK_EXTERN_C __attribute__((visibility("default")))
#else
#define AXLINK_API AXLINK_EXTERN_C
#endif

typedef struct XyStage* XyHandle;
typedef void (*XyCallback)(void* ctx, int event, int ret, int axis);

/* The number of the serial port on which a stage answers; negative when there is none. */
AXLINK_API int xy_DetectPortNum(void);
AXLINK_API XyHandle xy_Open(int port, int baud, XyCallback cb, void* ctx);
AXLINK_API void xy_Close(XyHandle h);
AXLINK_API int xy_FwVersion(XyHandle h, char* version, int size);
AXLINK_API int xy_Reset(XyHandle h, int axis);
AXLINK_API void xy_Reboot(XyHandle h);
AXLINK_API int xy_GoToHomePoint(XyHandle h, int axis);
AXLINK_API int xy_Stop(XyHandle h, int axis, int* position);
/* id 12 moves the axis by value, id 13 moves it to the position value; other ids set a parameter. */
AXLINK_API int xy_Set(XyHandle h, int id, int axis, int value);
AXLINK_API int xy_Get(XyHandle h, int id, int axis, int* value);
AXLINK_API int xy_Range(XyHandle h, int id, int axis, int* min, int* max, int* aux);
