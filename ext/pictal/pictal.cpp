#include "pictal.h"

#include <atomic>
#include <cstdlib>

#include <opencv2/core.hpp>

namespace {

constexpr int kFailure = -1;

std::atomic<PictalAlloc> g_alloc{nullptr};

} // namespace

PICTAL_API void pictal_init(PictalAlloc alloc) {
    // Results handed out later are allocated with the caller's allocator; plain malloc without one.
    g_alloc.store(alloc ? alloc : &std::malloc);
    cv::setNumThreads(0); // the library runs its own worker threads; OpenCV's pool stays out of the way
}

// unfinished (APP-STITCH): the stitching engine is built with the stitching drive; until then no session
// can be created and every call on a handle fails.
PICTAL_API PictalStitch* pictal_stitch_newV3(int, int, int, int, int, int, int, PictalStitchFrameCallback,
                                             PictalEventCallback, void*) {
    return nullptr;
}
PICTAL_API int pictal_stitch_start(PictalStitch*) {
    return kFailure;
}
PICTAL_API int pictal_stitch_pushback(PictalStitch*, const void*, int, int, int, int) {
    return kFailure;
}
PICTAL_API int pictal_stitch_pushbackV2(PictalStitch*, const void*, int, int, int, int, int, int) {
    return kFailure;
}
PICTAL_API int pictal_stitch_readdata(PictalStitch*, void*, int, int, int, int, int, int) {
    return kFailure;
}
PICTAL_API int pictal_stitch_stop(PictalStitch*, int, int) {
    return kFailure;
}
PICTAL_API int pictal_stitch_cropparams(PictalStitch*, int* x, int* y, int* w, int* h) {
    // A rectangle of width or height 0 means "no mosaic".
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = 0;
    if (h) *h = 0;
    return kFailure;
}
PICTAL_API void pictal_stitch_delete(PictalStitch*) {}

// unfinished (APP-STITCH): extended depth of field is built with the stitching drive.
PICTAL_API PictalEdf* pictal_edf_new(int, PictalEdfResultCallback, PictalEventCallback, void*) {
    return nullptr;
}
PICTAL_API int pictal_edf_start(PictalEdf*) {
    return kFailure;
}
PICTAL_API int pictal_edf_pushback(PictalEdf*, const void*, int, int, int, int) {
    return kFailure;
}
PICTAL_API int pictal_edf_readdata(PictalEdf*, void*, int) {
    return kFailure;
}
PICTAL_API void pictal_edf_delete(PictalEdf*) {}

// unfinished (APP-02): edge snapping is built with the live view.
PICTAL_API PictalEdge* pictal_edge_new(int, int, int, int) {
    return nullptr;
}
PICTAL_API int pictal_edge_get(PictalEdge*, const void*, int*, int*, int) {
    return kFailure;
}
PICTAL_API void pictal_edge_delete(PictalEdge*) {}
