/*
 * Expands 4-byte YUV groups into two RGB pixels each, through precomputed tables and integer sums.
 * The public functions choose the byte order and the output layout, Convert walks the groups, and
 * Layout::put places and clamps each pixel. The source is read as one unbroken run without row
 * padding; only the output can have padded rows.
 */
#include "pixel/yuvconvert.h"

#include "pixel/lumatables.h"
#include "pixel/pixelformat.h"

#include <cstddef>

namespace zecam {

namespace {

inline uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Writes pixel i of the frame: blue, green, red (or red, green, blue) at its place in the layout.
struct Layout {
    uint8_t* dst;
    size_t width;
    size_t stride; // 0: packed 3-byte pixels
    unsigned bpp;
    bool bgr;
    void put(size_t i, int32_t b, int32_t g, int32_t r) const {
        // The index runs over the whole frame, so a group may straddle two rows: at width 5,
        // pixels 4 and 5 land at the end of row 0 and the start of row 1.
        uint8_t* p = stride ? dst + (i / width) * stride + (i % width) * bpp : dst + 3 * i;
        p[bgr ? 0 : 2] = Clamp255(b);
        p[1] = Clamp255(g);
        p[bgr ? 2 : 0] = Clamp255(r);
        // The fourth byte is written as 0, not 255, so it doesn't mark the pixel opaque.
        if (bpp == 4) p[3] = 0;
    }
};

// uyvy: group bytes u, y0, v, y1; otherwise v, u, y1, y0.
void Convert(const uint8_t* src, const Layout& out, int width, int height, bool uyvy) {
    if (!src || !out.dst || width <= 0 || height <= 0) return;
    const size_t pixels = size_t(width) * size_t(height);
    // Only whole groups are converted: a 3 x 3 frame has four, and its ninth pixel is left
    // unwritten.
    if (pixels < 2) return;
    const int32_t* L = YuvTable(kYuvLuma);
    const int32_t* c391 = YuvTable(kYuvChroma391);
    const int32_t* c813 = YuvTable(kYuvChroma813);
    const int32_t* c1596 = YuvTable(kYuvChroma1596);
    const int32_t* c2018 = YuvTable(kYuvChroma2018);
    for (size_t g = 0; g < pixels / 2; ++g) {
        const uint8_t* q = src + 4 * g;
        const uint8_t u = uyvy ? q[0] : q[1];
        const uint8_t v = uyvy ? q[2] : q[0];
        const uint8_t y0 = uyvy ? q[1] : q[3];
        const uint8_t y1 = uyvy ? q[3] : q[2];
        // Both pixels share these chroma offsets and differ only in luma. The sums may leave
        // 0..255 until put clamps them.
        const int32_t db = c2018[u], dg = -c813[v] - c391[u], dr = c1596[v];
        out.put(2 * g, L[y0] + db, L[y0] + dg, L[y0] + dr);
        out.put(2 * g + 1, L[y1] + db, L[y1] + dg, L[y1] + dr);
    }
}

bool ConvertLaidOut(const uint8_t* src, uint8_t* dst, int width, int height, unsigned bpp, bool bgr,
                    bool uyvy) {
    // The result speaks for the pixel size alone: a null buffer or an empty frame writes nothing
    // and still returns true.
    if (bpp != 3 && bpp != 4) return false;
    // A negative width becomes 0 here, as a plain cast would give a huge row size.
    const size_t w = width > 0 ? size_t(width) : 0;
    Convert(src, Layout{dst, w, PaddedRowBytes(w, bpp, 8), bpp, bgr}, width, height, uyvy);
    return true;
}

} // namespace

void YuvToRgbUyvy(const uint8_t* src, uint8_t* dst, int width, int height) {
    Convert(src, Layout{dst, size_t(width > 0 ? width : 0), 0, 3, true}, width, height, true);
}
void YuvToRgbVuyy(const uint8_t* src, uint8_t* dst, int width, int height) {
    Convert(src, Layout{dst, size_t(width > 0 ? width : 0), 0, 3, true}, width, height, false);
}
bool YuvToRgbUyvy(const uint8_t* src, uint8_t* dst, int width, int height, unsigned bytesPerPixel, bool bgr) {
    return ConvertLaidOut(src, dst, width, height, bytesPerPixel, bgr, true);
}
bool YuvToRgbVuyy(const uint8_t* src, uint8_t* dst, int width, int height, unsigned bytesPerPixel, bool bgr) {
    return ConvertLaidOut(src, dst, width, height, bytesPerPixel, bgr, false);
}

} // namespace zecam
