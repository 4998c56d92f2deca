// The statistics windows of automatic exposure, white balance and black balance: the check against the
// binned frame and the ROI, their storage in the pipeline object and their copy on a camera-side
// processor, which counts rows from the bottom of its readout rectangle.
#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pixel/pipeline.h"

#include <algorithm>

namespace zecam {

namespace {

RECT* Window(PipeLineBase& pl, int k) {
    RECT* windows[3] = {&pl.aeWindow, &pl.awbWindow, &pl.abbWindow};
    return windows[k];
}

bool Zero(const CamRect& r) {
    return !r.left && !r.top && !r.right && !r.bottom;
}

} // namespace

HRESULT PlBase::CheckRect(const RECT& r, const char* tag) const {
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0 || r.right > w || r.bottom - r.top < 4 ||
        r.right - r.left < 4 || r.bottom > h) {
        ZLOG_E("%s: bad rect", tag);
        return ZECAM_E_INVALIDARG;
    }
    CamRect roi{0, 0, w, h};
    if (cam && !Zero(cam->m_roi)) roi = cam->m_roi;
    if (r.left >= roi.left && r.top >= roi.top && r.right <= roi.right && r.bottom <= roi.bottom)
        return ZECAM_S_OK;
    ZLOG_E("%s: rect overflow, [%d, %d, %d, %d]", tag, roi.left, roi.top, roi.right, roi.bottom);
    return ZECAM_E_INVALIDARG;
}

HRESULT PlBase::SetStatRect(int k, const RECT& r, const char* tag) {
    ZLOG_D("%s: [%d, %d, %d, %d]", tag, r.left, r.top, r.right, r.bottom);
    HRESULT hr = CheckRect(r, tag);
    if (hr < 0) return hr;
    const std::lock_guard<SettingsLock> settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    if (pl->softwareCallbacks.fnCheckRect) {
        hr = pl->softwareCallbacks.fnCheckRect(&r);
        if (hr < 0) return hr;
    }
    RECT& w = *Window(*pl, k);
    if (w.left == r.left && w.top == r.top && w.right == r.right && w.bottom == r.bottom) {
        hr = ZECAM_S_FALSE;
    } else {
        w = r;
        pl->windowSet[k] = true;
        if (k == 0) pl->aeFrameCount = 0;
        hr = ZECAM_S_OK;
    }
    if (MeasuresOnCamera(k)) IspSyncRect(k);
    return hr;
}

void PlBase::IspSyncRect(int k) {
    if (!cam) return;
    if (k == 2 && !(Features() & kFeatIspBlackStats)) return;
    RECT r{0, 0, 0, 0};
    {
        const std::lock_guard<SettingsLock> settings(settingsLock);
        if (PipeLineBase* pl = Pipeline()) r = *Window(*pl, k);
    }
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    CamRect o{0, 0, w, h};
    if (!Zero(cam->m_readout)) o = cam->m_readout;
    if (upsideDown) {
        const int32_t top = h - o.bottom;
        o.bottom = h - o.top;
        o.top = top;
    }
    if (!(r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom)) return;
    if (!ispEnabled && !streaming) return;
    const auto x = static_cast<uint16_t>(r.left - o.left), width = static_cast<uint16_t>(r.right - r.left);
    const auto y = static_cast<uint16_t>(o.bottom - r.bottom),
               height = static_cast<uint16_t>(r.bottom - r.top);
    if (k == 0)
        cam->bIspSetAERect(x, y, width, height);
    else if (k == 1)
        cam->bIspSetAWBRect(x, y, width, height);
    else
        cam->bIspSetABBRect(x, y, width, height);
}

bool PlBase::MeasuresOnCamera(int k) const {
    const uint64_t f = ModelFlags();
    if (k == 0) return (model && model->ispae) || (f & kModelIspAeRect) || (Features() & kFeatHardwareAe);
    return (f & (kModelIsp | ZECAM_MODEL_MONO)) == kModelIsp;
}

void PlBase::IspSyncAllRects() {
    for (int k = 0; k < 3; ++k)
        if (MeasuresOnCamera(k)) IspSyncRect(k);
}

void PlBase::FitStatRectsToRoi() {
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    CamRect roi{0, 0, w, h};
    if (cam && !Zero(cam->m_roi)) roi = cam->m_roi;
    if (upsideDown) {
        const int32_t top = h - roi.bottom;
        roi.bottom = h - roi.top;
        roi.top = top;
    }
    const int32_t rw = roi.right - roi.left, rh = roi.bottom - roi.top;
    const int32_t ww = std::max(rw / 5, std::min(rw, 4)), wh = std::max(rh / 5, std::min(rh, 4));
    const RECT centre{roi.left + (rw - ww) / 2, roi.top + (rh - wh) / 2, roi.left + (rw - ww) / 2 + ww,
                      roi.top + (rh - wh) / 2 + wh};
    const std::lock_guard<SettingsLock> settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return;
    for (int k = 0; k < 3; ++k) {
        RECT& r = *Window(*pl, k);
        if (r.left >= roi.left && r.top >= roi.top && r.right <= roi.right && r.bottom <= roi.bottom)
            continue;
        ZLOG_D("%s: %d, [%d, %d, %d, %d] -> [%d, %d, %d, %d]", "FitStatRectsToRoi", k, r.left, r.top, r.right,
               r.bottom, centre.left, centre.top, centre.right, centre.bottom);
        r = centre;
        // Set in pixels now: the settings block's copy, kept as fractions of the whole frame, does not
        // take it back.
        pl->windowSet[k] = true;
        if (k == 0) pl->aeFrameCount = 0;
    }
}

} // namespace zecam
