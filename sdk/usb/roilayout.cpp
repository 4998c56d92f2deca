/*
 * Checks and arranges several regions of interest. CheckRoiRegion tests one region against the
 * frame, CalcRoiN combines the regions into one rectangle by running Axis on x and then on y, and
 * GridRoiN splits them into column and row ranges. Right and bottom ends are exclusive, so a size
 * is the plain difference of the two ends.
 */
#include "usb/roilayout.h"

#include "api/core/log.h"

namespace zecam {

namespace {

// One axis of CalcRoiN: lo and hi select left/right or top/bottom.
HRESULT Axis(int32_t& realLo, int32_t& realHi, const CamRect* regions, unsigned count, int32_t CamRect::*lo,
             int32_t CamRect::*hi, uint16_t align, uint16_t step) {
    // One region counts as shared, since the loop has nothing to compare; its range is then kept
    // without testing alignment or step.
    bool shared = true;
    for (unsigned i = 1; i < count; ++i)
        shared = shared && regions[i].*lo == regions[0].*lo && regions[i].*hi == regions[0].*hi;
    if (shared) {
        realLo = regions[0].*lo;
        realHi = regions[0].*hi;
        return ZECAM_S_OK;
    }
    // An alignment or step of 0 means no restriction; 1 also keeps the remainders below from
    // dividing by zero.
    const int32_t a = align ? align : 1, s = step ? step : 1;
    for (unsigned i = 0; i < count; ++i) {
        const int32_t l = regions[i].*lo, h = regions[i].*hi;
        if (l % a || h % a || (h - l) % s) {
            ZLOG_E("%s: divide, %u, %u", "CalcRoiN", unsigned(align), unsigned(step));
            return ZECAM_E_INVALIDARG;
        }
        // Each pair is compared once. Ranges that only touch, such as 0 to 100 and 100 to 200, do
        // not overlap; two equal ranges do, once a third region differs.
        for (unsigned j = 0; j < i; ++j)
            if (l < regions[j].*hi && regions[j].*lo < h) {
                ZLOG_E("%s: overlap", "CalcRoiN");
                return ZECAM_E_INVALIDARG;
            }
        // Adds to the value passed in, hence the need for a zeroed rectangle: 0 to 100 and 200 to
        // 300 give a range of 0 to 200, gaps left out.
        realHi += h - l;
    }
    return ZECAM_S_OK;
}

} // namespace

HRESULT CheckRoiRegion(const char* tag, unsigned i, unsigned x, unsigned y, unsigned width, unsigned height,
                       unsigned W, unsigned H) {
    if (width == 0 || height == 0) {
        ZLOG_E("%s: %u = [%u, %u, %u, %u], bad width or height", tag, i, x, y, width, height);
        return ZECAM_E_INVALIDARG;
    }
    // The first test must stay first: it guarantees that W - x cannot wrap. With W 1000 and x 900,
    // a width of 100 fits and 101 does not.
    if (x >= W || width > W - x) {
        ZLOG_E("%s: %u = [%u, %u, %u, %u], width overflow", tag, i, x, y, width, height);
        return ZECAM_E_INVALIDARG;
    }
    if (y >= H || height > H - y) {
        ZLOG_E("%s: %u = [%u, %u, %u, %u], height overflow", tag, i, x, y, width, height);
        return ZECAM_E_INVALIDARG;
    }
    ZLOG_D("%s: %u = [%u, %u, %u, %u]", tag, i, x, y, width, height);
    return ZECAM_S_OK;
}

HRESULT CalcRoiN(CamRect& real, const CamRect* regions, unsigned count, uint16_t ax, uint16_t ay, uint16_t sx,
                 uint16_t sy) {
    if (count == 0) return ZECAM_S_OK;
    HRESULT hr = Axis(real.left, real.right, regions, count, &CamRect::left, &CamRect::right, ax, sx);
    if (hr < 0) return hr;
    // When this axis fails, real already holds the x range, so its contents count only on success.
    hr = Axis(real.top, real.bottom, regions, count, &CamRect::top, &CamRect::bottom, ay, sy);
    if (hr < 0) return hr;
    ZLOG_D("%s: ok, real = [%d, %d, %d, %d]", "CalcRoiN", real.left, real.top, real.right, real.bottom);
    return ZECAM_S_OK;
}

HRESULT GridRoiN(const CamRect* regions, unsigned count, std::vector<CamRect>& columns,
                 std::vector<CamRect>& rows) {
    const char* tag = "GenTLRoiN";
    columns.clear();
    rows.clear();
    if (count == 0) return ZECAM_S_OK;
    const CamRect& first = regions[0];
    columns.push_back(CamRect{first.left, 0, first.right, 0});
    for (unsigned i = 1; i < count; ++i) {
        // The first row ends at the first region that differs in both top and bottom. One that
        // shares just one of them is still taken as a column, and the grid is then refused.
        if (regions[i].top != first.top && regions[i].bottom != first.bottom) break;
        columns.push_back(CamRect{regions[i].left, 0, regions[i].right, 0});
    }
    const unsigned c = static_cast<unsigned>(columns.size());
    // c is at least 1, as the first region is always a column. A last row that is not full is
    // refused here.
    if (count % c) return ZECAM_E_INVALIDARG;
    for (unsigned k = 0; k < count; k += c) rows.push_back(CamRect{0, regions[k].top, 0, regions[k].bottom});
    // Compares each region with the first row for its x range and with the start of its own row
    // for its y range. With 3 columns, region 4 is row 1, column 1 and is held against regions 1
    // and 3.
    for (unsigned k = 0; k < count; ++k) {
        const unsigned r = k / c, j = k % c;
        if (r >= 1 && (regions[k].left != regions[j].left || regions[k].right != regions[j].right)) {
            ZLOG_E("%s: row mismatch", tag);
            return ZECAM_E_INVALIDARG;
        }
        if (j >= 1 && (regions[k].top != regions[r * c].top || regions[k].bottom != regions[r * c].bottom)) {
            ZLOG_E("%s: col mismatch", tag);
            return ZECAM_E_INVALIDARG;
        }
    }
    ZLOG_D("%s: ok, row = %u, col = %u", tag, static_cast<unsigned>(columns.size()),
           static_cast<unsigned>(rows.size()));
    return ZECAM_S_OK;
}

} // namespace zecam
