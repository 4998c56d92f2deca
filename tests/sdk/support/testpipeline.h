// A fixture step shared by the settings tests of the pipeline: an 8-bit pipeline as PLNew makes it before
// the settings are read back (1920 x 1080, RGB24, an exposure range, the block's defaults, the marker set),
// bound to a settings tree.
#pragma once

#include "models/table/model.h"
#include "pipeline/plkeys.h"
#include "pixel/pipeline.h"
#include "pixel/plconfig.h"
#include "settings/implcfg.h"

namespace testsupport {

inline void SetUpPipeline8(zecam::PipeLine8& pl, const zecam::Model& model, zecam::Implcfg* cfg) {
    pl.ModelDesc = &model;
    zecam::BindSettings(pl, cfg);
    pl.Width = 1920;
    pl.Height = 1080;
    pl.BytesPerPixel = 3;
    pl.expoMin = 100;
    pl.expoMax = 1000000;
    pl.expoDefault = 20000;
    zecam::DefaultPLParam8(&pl, &pl.Param);
    pl.Param.marker = 255;
}

} // namespace testsupport
