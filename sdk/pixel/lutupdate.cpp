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

#include <limits>

namespace zecam {

namespace {

int32_t ScaleCoordinate(int32_t v, int32_t size) {
    const int64_t s = int64_t{v} * size + 5000000;
    if (s < 0) return 0;
    const int64_t q = s / kPLRectUnit;
    if (q > std::numeric_limits<int32_t>::max()) return 0;
    if (q >= size) return size - 1;
    return static_cast<int32_t>(q);
}

void ApplyBuilders(PipeLine8& pl, bool mono) {
    if (pl.ColorBGR)
        BuildLevelLut8Bgr(pl);
    else
        BuildLevelLut8Rgb(pl);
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
    if (fromParam || !pl.windowSet[0]) ScaleWindow(pl.Width, pl.Height, pl.aeWindow, p.aeRect);
    if (!mono && (fromParam || !pl.windowSet[1])) ScaleWindow(pl.Width, pl.Height, pl.awbWindow, p.awbRect);
    if (fromParam || !pl.windowSet[2]) ScaleWindow(pl.Width, pl.Height, pl.abbWindow, p.abbRect);

    if (!mono) {
        const bool tempTint = pl.TempTint != 0;
        if (tempTint) {
            if (p.wbA == kPLNeutralTemp && p.wbB == kPLNeutralTint) {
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
    if (width <= 0 || height <= 0) {
        out = RECT{0, 0, 0, 0};
        if (width > 0) {
            out.left = ScaleCoordinate(in.left, width);
            out.right = ScaleCoordinate(in.right, width);
        }
        if (height > 0) {
            out.top = ScaleCoordinate(in.top, height);
            out.bottom = ScaleCoordinate(in.bottom, height);
        }
    } else {
        out.left = ScaleCoordinate(in.left, width);
        out.right = ScaleCoordinate(in.right, width);
        out.top = ScaleCoordinate(in.top, height);
        out.bottom = ScaleCoordinate(in.bottom, height);
    }
    if (out.left > out.right) std::swap(out.left, out.right);
    if (out.top > out.bottom) std::swap(out.top, out.bottom);
}

int32_t ReadPseudoEnable(const boost::property_tree::ptree* tree) {
    if (!tree) return 0;
    WatchCfgKey(kKeyPseudoEnable, false); // read past the settings store's readers
    const auto value =
        tree->get_optional<int16_t>(boost::property_tree::ptree::path_type(kKeyPseudoEnable, '.'));
    if (!value) return 0;
    return *value < -1 ? -1 : *value > 27 ? 27 : *value;
}

} // namespace zecam
