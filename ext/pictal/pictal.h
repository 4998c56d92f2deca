/* libpictal: image stitching, extended depth of field and edge detection for 8-bit RGB images
 * (3 bytes per pixel). Handles are opaque. Status results: 0 success, negative failure. Callbacks run
 * on the library's own threads. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#define PICTAL_EXTERN_C extern "C"
#else
#define PICTAL_EXTERN_C
#endif
#if defined(PICTAL_BUILDING)
#define PICTAL_API PICTAL_EXTERN_C __attribute__((visibility("default")))
#else
#define PICTAL_API PICTAL_EXTERN_C
#endif

typedef struct PictalStitch PictalStitch;
typedef struct PictalEdf PictalEdf;
typedef struct PictalEdge PictalEdge;

/* Memory for results handed to the caller comes from this allocator. */
typedef void* (*PictalAlloc)(size_t size);

/* One stitched frame: the canvas (outData, outW x outH), the current frame's size (curW x curH) and its
 * place on the canvas (posX, posY). A null outData means stitching cannot go on. */
typedef void (*PictalStitchFrameCallback)(void* ctx, void* outData, int state, int outW, int outH, int curW,
                                          int curH, int reserved, int posX, int posY, int quality,
                                          float sharpness, int bupdate, int bsize);
/* Events of stitching and depth of field: 1 and 2 failure, 3 the canvas must grow, 4 and 5 growth done. */
typedef void (*PictalEventCallback)(void* ctx, int evt);
/* A new depth-of-field result of outW x outH with the given row stride; read it with pictal_edf_readdata. */
typedef void (*PictalEdfResultCallback)(void* ctx, int result, void* outData, int stride, int outW, int outH,
                                        int outType);

PICTAL_API void pictal_init(PictalAlloc alloc);

PICTAL_API PictalStitch* pictal_stitch_newV3(int mode, int flags, int width, int height, int reserved,
                                             int precision, int threshold, PictalStitchFrameCallback frameCb,
                                             PictalEventCallback eventCb, void* ctx);
PICTAL_API int pictal_stitch_start(PictalStitch* h);
PICTAL_API int pictal_stitch_pushback(PictalStitch* h, const void* data, int width, int height, int bits,
                                      int flags);
PICTAL_API int pictal_stitch_pushbackV2(PictalStitch* h, const void* data, int width, int height, int bits,
                                        int flags, int x, int y);
/* Copies the canvas region (x, y, w, hgt) scaled to dstW x dstH into dst (rows padded to 4 bytes); parts
 * outside the canvas are black. It waits at most for the placing of a frame's pixels, never for a
 * registration or a growth of the canvas. */
PICTAL_API int pictal_stitch_readdata(PictalStitch* h, void* dst, int dstW, int dstH, int x, int y, int w,
                                      int hgt);
/* Ends stitching. Mode 0 places every frame handed in before it returns, each against the last placed
 * frame only: a frame that would need the search over the mosaic is reported not placed and counted
 * (pictal_stitch_counts), so that Stop costs little more than the frames it places.
 * Mode PICTAL_STITCH_STOP_NOW drops the frames not yet placed and gives up the frame in hand after the
 * registration under way, so that it returns within about the time of one frame; the mosaic holds the
 * frames placed before. flags: 0. pictal_stitch_delete stops as PICTAL_STITCH_STOP_NOW does. */
#define PICTAL_STITCH_STOP_NOW 1
PICTAL_API int pictal_stitch_stop(PictalStitch* h, int mode, int flags);
PICTAL_API int pictal_stitch_cropparams(PictalStitch* h, int* x, int* y, int* w, int* hgt);
/* The frames of the session so far: placed; not placed (quality 3), counted by the fields they show, as
 * the user sees what is missing: consecutive frames not placed that show one field count once (a camera
 * held over a place that does not register reports every frame not placed: it is one field), and a run
 * of them ends where its content changes to another field (the frame no longer registers against the one
 * before it, nor differs from it by noise alone, or shares less than two thirds of the field's first
 * frame, or is of another size); and of those fields, the ones in which Stop (mode 0) reported a frame
 * not placed without searching the mosaic for it (the last placed frame did not place it). Any pointer
 * may be null. */
PICTAL_API int pictal_stitch_counts(PictalStitch* h, int* placed, int* unplaced, int* unsearched);
PICTAL_API void pictal_stitch_delete(PictalStitch* h);

PICTAL_API PictalEdf* pictal_edf_new(int mode, PictalEdfResultCallback resultCb, PictalEventCallback eventCb,
                                     void* ctx);
PICTAL_API int pictal_edf_start(PictalEdf* h);
PICTAL_API int pictal_edf_pushback(PictalEdf* h, const void* data, int width, int height, int bits,
                                   int flags);
/* Copies the last result published into dst; it never waits for the fusion under way. */
PICTAL_API int pictal_edf_readdata(PictalEdf* h, void* dst, int stride);
PICTAL_API void pictal_edf_delete(PictalEdf* h);

/* type 0: RGB888 images; any other type: 3. */
PICTAL_API PictalEdge* pictal_edge_new(int type, int width, int height, int radius);
/* Moves (x, y) onto the nearest edge within radius. */
PICTAL_API int pictal_edge_get(PictalEdge* h, const void* data, int* x, int* y, int radius);
PICTAL_API void pictal_edge_delete(PictalEdge* h);
