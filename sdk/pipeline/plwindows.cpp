// The statistics windows of automatic exposure, white balance and black balance: the check against the
// binned frame and the ROI, their storage in the pipeline object and their copy on a camera-side
// processor, which counts rows from the bottom of its readout rectangle.
#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/balance.h"
#include "pipeline/plbase.h"
#include "pixel/lutupdate.h"
#include "pixel/pipeline.h"

namespace zecam {

namespace {

bool Zero(const CamRect& r) {
    return !r.left && !r.top && !r.right && !r.bottom;
}

bool Same(const CamRect& a, const CamRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

RECT PlBase::StatBounds() const {
    if (!cam || Zero(cam->m_roi)) return RECT{0, 0, 0, 0};
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    CamRect roi = cam->m_roi;
    if (upsideDown) {
        const int32_t top = h - roi.bottom;
        roi.bottom = h - roi.top;
        roi.top = top;
    }
    return RECT{roi.left, roi.top, roi.right, roi.bottom};
}

HRESULT PlBase::CheckRect(const RECT& r, const char* tag) const {
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    if (r.left < 0 || r.top < 0 || r.right < 0 || r.bottom < 0 || r.right > w || r.bottom - r.top < 4 ||
        r.right - r.left < 4 || r.bottom > h) {
        ZLOG_E("%s: bad rect", tag);
        return ZECAM_E_INVALIDARG;
    }
    RECT roi = StatBounds();
    if (!roi.left && !roi.top && !roi.right && !roi.bottom) roi = RECT{0, 0, w, h};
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
    // The caller's window is kept as asked, also while a region leaves it out.
    pl->wantWindow[k] = r;
    pl->windowSet[k] = true;
    hr = FitStatWindow(*pl, k) ? ZECAM_S_OK : ZECAM_S_FALSE;
    if (MeasuresOnCamera(k)) IspSyncRect(k);
    return hr;
}

void PlBase::IspSyncRect(int k) {
    if (!cam) return;
    if (k == 2 && !(Features() & kFeatIspBlackStats)) return;
    int w = 0, h = 0;
    BinnedFrameSize(w, h);
    const CamRect full{0, 0, w, h};
    CamRect o = Zero(cam->m_readout) ? full : cam->m_readout;
    // A USB camera reads out the region it was last programmed with. Until the region held is written
    // (a start writes it and then sends the windows) a window would be placed in the old readout.
    if (!(ModelFlags() & kModelNonUsbTransport) && !Zero(cam->m_roi) && !Same(cam->m_roi, o)) return;
    RECT r{0, 0, 0, 0};
    {
        const std::lock_guard<SettingsLock> settings(settingsLock);
        if (PipeLineBase* pl = Pipeline()) r = StatWindow(*pl, k);
    }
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
    // The frames the camera began before it took the window carry sums over the one before: those
    // grabbed by now, the one on its way and the next, which the camera may begin as the last block of
    // that one leaves. The processor's sums ride on the frame they were taken from (no further delay).
    const uint32_t from = MarkAfterWrite(grabCount.load());
    const std::lock_guard<SettingsLock> settings(settingsLock);
    if (PipeLineBase* pl = Pipeline()) pl->statsFromGrab[k].store(from);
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
    const RECT bounds = StatBounds();
    const std::lock_guard<SettingsLock> settings(settingsLock);
    PipeLineBase* pl = Pipeline();
    if (!pl) return;
    pl->windowBounds = bounds;
    for (int k = 0; k < 3; ++k) {
        const RECT was = StatWindow(*pl, k);
        if (!FitStatWindow(*pl, k)) continue;
        const RECT& now = StatWindow(*pl, k);
        ZLOG_D("%s: %d, [%d, %d, %d, %d] -> [%d, %d, %d, %d]", "FitStatRectsToRoi", k, was.left, was.top,
               was.right, was.bottom, now.left, now.top, now.right, now.bottom);
    }
}

} // namespace zecam
