#include "pictal.h"

#include "edf.h"
#include "stitcher.h"

#include <algorithm>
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

// Handles are the sessions themselves. No exception leaves the library: a call that fails returns
// kFailure (or a null handle).
struct PictalStitch {
    pictal::Stitcher session;
};
struct PictalEdf {
    pictal::Edf session;
};

namespace {

template <typename F>
int guarded(F&& f) {
    try {
        return f() ? 0 : kFailure;
    } catch (...) {
        return kFailure;
    }
}

} // namespace

PICTAL_API PictalStitch* pictal_stitch_newV3(int, int, int width, int height, int, int precision,
                                             int threshold, PictalStitchFrameCallback frameCb,
                                             PictalEventCallback eventCb, void* ctx) {
    if (width <= 0 || height <= 0) return nullptr;
    try {
        return new PictalStitch{pictal::Stitcher(width, height, precision, threshold, frameCb, eventCb, ctx)};
    } catch (...) {
        return nullptr;
    }
}
PICTAL_API int pictal_stitch_start(PictalStitch* h) {
    return guarded([h] { return h && h->session.start(); });
}
PICTAL_API int pictal_stitch_pushback(PictalStitch* h, const void* data, int width, int height, int bits,
                                      int) {
    return guarded([=] { return h && bits == 8 && h->session.push(data, width, height, false, 0, 0); });
}
PICTAL_API int pictal_stitch_pushbackV2(PictalStitch* h, const void* data, int width, int height, int bits,
                                        int, int x, int y) {
    return guarded([=] { return h && bits == 8 && h->session.push(data, width, height, true, x, y); });
}
PICTAL_API int pictal_stitch_readdata(PictalStitch* h, void* dst, int dstW, int dstH, int x, int y, int w,
                                      int hgt) {
    return guarded([=] { return h && h->session.readData(dst, dstW, dstH, x, y, w, hgt); });
}
PICTAL_API int pictal_stitch_stop(PictalStitch* h, int mode, int) {
    return guarded([h, mode] {
        if (!h) return false;
        h->session.stop(mode == PICTAL_STITCH_STOP_NOW);
        return true;
    });
}
PICTAL_API int pictal_stitch_cropparams(PictalStitch* h, int* x, int* y, int* w, int* hgt) {
    // A rectangle of width or height 0 means "no mosaic".
    cv::Rect r;
    const int rc = guarded([h, &r] {
        if (h) r = h->session.cropRect();
        return h != nullptr;
    });
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.width;
    if (hgt) *hgt = r.height;
    return rc;
}
PICTAL_API int pictal_stitch_notplaced(PictalStitch* h) {
    return h ? h->session.notPlaced() : kFailure;
}
PICTAL_API void pictal_stitch_delete(PictalStitch* h) {
    delete h; // stops the worker first, placing no more frames
}

PICTAL_API PictalEdf* pictal_edf_new(int, PictalEdfResultCallback resultCb, PictalEventCallback eventCb,
                                     void* ctx) {
    try {
        return new PictalEdf{pictal::Edf(resultCb, eventCb, ctx)};
    } catch (...) {
        return nullptr;
    }
}
PICTAL_API int pictal_edf_start(PictalEdf* h) {
    return guarded([h] { return h && h->session.start(); });
}
PICTAL_API int pictal_edf_pushback(PictalEdf* h, const void* data, int width, int height, int bits, int) {
    return guarded([=] { return h && bits == 8 && h->session.push(data, width, height); });
}
PICTAL_API int pictal_edf_readdata(PictalEdf* h, void* dst, int stride) {
    return guarded([=] { return h && h->session.readData(dst, stride); });
}
PICTAL_API void pictal_edf_delete(PictalEdf* h) {
    delete h;
}

// Edge snapping: the point moves to the pixel of strongest luminance gradient within the radius
// (a disc), the nearest one on ties; in a flat neighbourhood it stays. Rows are padded to 4 bytes,
// as the application's images are. The detector keeps only the geometry, so one detector may serve
// several threads at once.
struct PictalEdge {
    int bytesPerPixel; // 3 for type 0, else 4 (8-bit samples, blue-green-red-x or red-green-blue)
    int width;
    int height;
    size_t stride;
};

PICTAL_API PictalEdge* pictal_edge_new(int type, int width, int height, int radius) {
    if (width < 3 || height < 3 || radius < 0) return nullptr;
    const int bpp = type == 0 ? 3 : 4;
    auto* h = static_cast<PictalEdge*>(std::calloc(1, sizeof(PictalEdge)));
    if (!h) return nullptr;
    h->bytesPerPixel = bpp;
    h->width = width;
    h->height = height;
    h->stride = (static_cast<size_t>(width) * bpp * 8 + 31) / 32 * 4;
    return h;
}

PICTAL_API int pictal_edge_get(PictalEdge* h, const void* data, int* x, int* y, int radius) {
    if (!h || !data || !x || !y || radius < 0) return kFailure;
    const auto* base = static_cast<const unsigned char*>(data);
    auto luma = [h, base](int px, int py) {
        const unsigned char* p =
            base + static_cast<size_t>(py) * h->stride + static_cast<size_t>(px) * h->bytesPerPixel;
        return 77 * p[0] + 150 * p[1] + 29 * p[2]; // channel order does not matter for a gradient's size
    };
    const int cx = std::clamp(*x, 0, h->width - 1);
    const int cy = std::clamp(*y, 0, h->height - 1);
    long best = 0;
    long bestDist = 0;
    int bx = *x;
    int by = *y;
    const long r2 = static_cast<long>(radius) * radius;
    for (int py = std::max(1, cy - radius); py <= std::min(h->height - 2, cy + radius); ++py) {
        for (int px = std::max(1, cx - radius); px <= std::min(h->width - 2, cx + radius); ++px) {
            const long dist = static_cast<long>(px - cx) * (px - cx) + static_cast<long>(py - cy) * (py - cy);
            if (dist > r2) continue;
            // Sobel magnitude (L1) of the luminance.
            const long gx = (luma(px + 1, py - 1) + 2 * luma(px + 1, py) + luma(px + 1, py + 1)) -
                            (luma(px - 1, py - 1) + 2 * luma(px - 1, py) + luma(px - 1, py + 1));
            const long gy = (luma(px - 1, py + 1) + 2 * luma(px, py + 1) + luma(px + 1, py + 1)) -
                            (luma(px - 1, py - 1) + 2 * luma(px, py - 1) + luma(px + 1, py - 1));
            const long mag = std::labs(gx) + std::labs(gy);
            if (mag > best || (mag == best && mag > 0 && dist < bestDist)) {
                best = mag;
                bestDist = dist;
                bx = px;
                by = py;
            }
        }
    }
    *x = bx;
    *y = by;
    return 0;
}

PICTAL_API void pictal_edge_delete(PictalEdge* h) {
    std::free(h);
}
