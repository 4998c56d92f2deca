/*
 * Brings a pipeline's derived state in line with its settings block. UpdateAllLutsOf first scales
 * the statistics windows to pixels, then settles the white-balance gains, and last runs the table
 * builders through the ApplyBuilders overload for the sample type. Each window exists twice:
 * wantWindow keeps the requested rectangle, while FitStatWindow derives the one in use from it and
 * windowBounds, so a request that does not fit now is not lost.
 */
#include "pixel/lutupdate.h"

#include "api/core/cfgkeys.h"
#include "pixel/huesat.h"
#include "pixel/levellut.h"
#include "pixel/plinputs.h"
#include "pixel/pseudopalette.h"
#include "pixel/tonelut.h"
#include "pixel/wbconvert.h"
#include "pixel/wblut.h"
#include "settings/implcfg.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <limits>

namespace zecam {

namespace {

// far is the right or bottom coordinate: an exclusive bound, so the image's own edge (size) is a place
// it may take; a left or top coordinate stays on a pixel (size - 1 at most).
int32_t ScaleCoordinate(int32_t v, int32_t size, bool far) {
    // Adding half of the 1e-7 scale's divisor rounds to nearest: v = 5000000 with size 5 is 2.5
    // pixels, and (25000000 + 5000000) / 10000000 gives 3.
    const int64_t s = int64_t{v} * size + 5000000;
    if (s < 0) return 0;
    const int64_t q = s / kPLRectUnit;
    if (q > std::numeric_limits<int32_t>::max()) return 0;
    const int32_t last = far ? size : size - 1;
    if (q >= last) return last;
    return static_cast<int32_t>(q);
}

void ApplyBuilders(PipeLine8& pl, bool mono) {
    if (pl.ColorBGR)
        BuildLevelLut8Bgr(pl);
    else
        BuildLevelLut8Rgb(pl);
    // A mono camera keeps its white-balance tables as they are, just as UpdateAllLutsOf leaves its
    // gains alone.
    if (!mono) BuildWbLut8(pl);
    BuildHueSat8(pl);
    UpdateGammaLut8(pl);
    BuildPseudoPalette8(pl);
}

void ApplyBuilders(PipeLine16& pl, bool mono) {
    if (pl.ColorBGR)
        BuildLevelLut16Bgr(pl);
    else
        BuildLevelLut16Rgb(pl);
    if (!mono) BuildWbLut16(pl);
    BuildHueSat16(pl);
    UpdateGammaLut16(pl);
    BuildPseudoPalette16(pl);
}

template <class P>
void UpdateAllLutsOf(P& pl, bool fromParam) {
    const bool mono = ModelInfoOf(pl.ModelDesc).mono();
    const PLConfigT& p = pl.Param;
    // A window set in pixels since the block was loaded stays as set: the block's copy of it is stale
    // until the next export.
    const int32_t* rects[3] = {p.aeRect, p.awbRect, p.abbRect};
    for (int k = 0; k < 3; ++k) {
        // Mono skips the AWB window (k = 1) but still updates the AE and ABB ones.
        if ((k == 1 && mono) || !(fromParam || !pl.windowSet[k])) continue;
        ScaleWindow(pl.Width, pl.Height, pl.wantWindow[k], rects[k]);
        FitStatWindow(pl, k);
    }

    if (!mono) {
        // In this mode wbA and wbB hold temperature and tint, so the gains are recomputed whatever
        // fromParam says.
        const bool tempTint = pl.TempTint != 0;
        if (tempTint) {
            if (p.wbA == kPLNeutralTemp && p.wbB == kPLNeutralTint) {
                // The neutral pair gets exact unity gain without a conversion. The limit of 255
                // further down applies to gain mode only, so 256 survives here.
                pl.wbGain[0] = pl.wbGain[1] = pl.wbGain[2] = 256;
            } else {
                TempTintToGains(p.wbA, p.wbB, pl.wbGain);
            }
        } else {
            if (fromParam) {
                pl.wbGain[0] = PLUnpackGainR(p.wbA);
                pl.wbGain[1] = PLUnpackGainG(p.wbA);
                pl.wbGain[2] = p.wbB;
            }
            // Also applied to live gains kept when fromParam is false: 256 becomes 255, and 0 or
            // less becomes 1.
            for (int32_t& g : pl.wbGain) g = g >= 256 ? 255 : g <= 0 ? 1 : g;
        }
    }
    ApplyBuilders(pl, mono);
}

} // namespace

void UpdateAllLuts8(PipeLine8& pl, bool fromParam) {
    UpdateAllLutsOf(pl, fromParam);
}
void UpdateAllLuts16(PipeLine16& pl, bool fromParam) {
    UpdateAllLutsOf(pl, fromParam);
}

void ScaleWindow(int32_t width, int32_t height, RECT& out, const RECT& in) {
    // An axis without pixels must not reach ScaleCoordinate, whose upper limit of size - 1 would
    // return -1 for size 0. The other axis is still scaled normally.
    if (width <= 0 || height <= 0) {
        out = RECT{0, 0, 0, 0};
        if (width > 0) {
            out.left = ScaleCoordinate(in.left, width, false);
            out.right = ScaleCoordinate(in.right, width, true);
        }
        if (height > 0) {
            out.top = ScaleCoordinate(in.top, height, false);
            out.bottom = ScaleCoordinate(in.bottom, height, true);
        }
    } else {
        out.left = ScaleCoordinate(in.left, width, false);
        out.right = ScaleCoordinate(in.right, width, true);
        out.top = ScaleCoordinate(in.top, height, false);
        out.bottom = ScaleCoordinate(in.bottom, height, true);
    }
    if (out.left > out.right) std::swap(out.left, out.right);
    if (out.top > out.bottom) std::swap(out.top, out.bottom);
}

// Returns a reference into the pipeline, so assigning through it changes the window in use; k must
// be 0, 1 or 2.
RECT& StatWindow(PipeLineBase& pl, int k) {
    RECT* windows[3] = {&pl.aeWindow, &pl.awbWindow, &pl.abbWindow};
    return *windows[k];
}

bool FitStatWindow(PipeLineBase& pl, int k) {
    RECT b = pl.windowBounds;
    if (!b.left && !b.top && !b.right && !b.bottom) b = RECT{0, 0, pl.Width, pl.Height};
    const RECT& want = pl.wantWindow[k];
    RECT use = want;
    // A wanted window that sticks out on any side is replaced whole, not clipped. For bounds of
    // 1920 x 1080 the substitute is 384 x 216 at (768, 432); bounds 3 wide give a window 3 wide.
    if (!(want.left >= b.left && want.top >= b.top && want.right <= b.right && want.bottom <= b.bottom)) {
        const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
        const int32_t ww = std::max(bw / 5, std::min(bw, 4)), wh = std::max(bh / 5, std::min(bh, 4));
        use = RECT{b.left + (bw - ww) / 2, b.top + (bh - wh) / 2, b.left + (bw - ww) / 2 + ww,
                   b.top + (bh - wh) / 2 + wh};
    }
    RECT& w = StatWindow(pl, k);
    // An unchanged window returns early, so repeating the same request does not restart AE's frame
    // count.
    if (w.left == use.left && w.top == use.top && w.right == use.right && w.bottom == use.bottom)
        return false;
    w = use;
    if (k == 0) pl.aeFrameCount = 0;
    return true;
}

int32_t ReadPseudoEnable(const boost::property_tree::ptree* tree) {
    if (!tree) return 0;
    WatchCfgKey(kKeyPseudoEnable, false); // read past the settings store's readers
    const auto value =
        tree->get_optional<int16_t>(boost::property_tree::ptree::path_type(kKeyPseudoEnable, '.'));
    // A number outside 16 bits fails to parse and gives 0 instead of being clamped: "300" gives
    // 27, but "40000" gives 0.
    if (!value) return 0;
    return *value < -1 ? -1 : *value > 27 ? 27 : *value;
}

} // namespace zecam
