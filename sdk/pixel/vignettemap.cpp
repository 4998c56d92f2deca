#include "pixel/vignettemap.h"

#include "pixel/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zecam {

namespace {

void BuildVignetteMap(PipeLineBase* pl, int width, int height) {
    if (width == pl->VignetMapWidth && height == pl->VignetMapHeight) return;
    pl->VignetMapWidth = width;
    pl->VignetMapHeight = height;
    const size_t mapW = static_cast<size_t>(std::max({pl->Width, width, 0}));
    const size_t mapH = static_cast<size_t>(std::max({pl->Height, height, 0}));
    // One radius more than the gain formula's count R: the corner pixel of the radius map can reach
    // radius R itself (a 2 x 2 frame has corner radius 1 and R = 1), and must not read past the table.
    const size_t gains =
        static_cast<size_t>(std::sqrt((mapH / 2.0) * (mapH / 2.0) + (mapW / 2.0) * (mapW / 2.0)) + 0.5) + 1;
    int32_t* map = reinterpret_cast<int32_t*>(pl->VignetMap.reserve(std::max<size_t>(mapW * mapH, 1) * 4));
    double* gain = reinterpret_cast<double*>(pl->VignetGain.reserve(gains * sizeof(double)));
    if (!map || !gain) {
        pl->VignetMap.reset();
        pl->VignetGain.reset();
        pl->VignetMapWidth = 0;
        return;
    }
    const int W = std::max(pl->Width, 0), H = std::max(pl->Height, 0);
    // A frame larger than the configured one indexes map entries beyond W x H: they hold radius 0.
    std::memset(map, 0, pl->VignetMap.capacity());
    const size_t count = static_cast<size_t>(W) * H;
    for (size_t i = 0; i < count; ++i) {
        const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
        const int dx = W / 2 - x, dy = H / 2 - y;
        map[i] = static_cast<int32_t>(std::sqrt(double(dx) * dx + double(dy) * dy));
    }
    const int R = static_cast<int>(std::sqrt((W / 2.0) * (W / 2.0) + (H / 2.0) * (H / 2.0)) + 0.5);
    std::fill(gain, gain + gains, 1.0);
    if (R <= 0) return;
    const double A = pl->Param.vignetAmount;
    const double M = pl->Param.vignetMidPoint;
    for (int r = 0; r <= R && static_cast<size_t>(r) < gains; ++r) {
        const double t = std::max(r - M * R, 0.0) / R * A;
        const double c = std::pow(std::cos(t), 4);
        gain[r] = A < 0 ? c : 1.0 / c;
    }
}

} // namespace

void BuildVignetteMap8(PipeLine8* pl, int width, int height) {
    BuildVignetteMap(pl, width, height);
}
void BuildVignetteMap16(PipeLine16* pl, int width, int height) {
    BuildVignetteMap(pl, width, height);
}

} // namespace zecam
