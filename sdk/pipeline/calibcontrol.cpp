/*
 * Routes capture, status and file requests for the three calibrated corrections to whichever
 * pipeline the camera has now, refusing them when it has none. Small selectors turn the kind into
 * its state, its lock and its done callback, so one body serves all three. Where both locks are
 * taken here, settingsLock comes before the kind's lock, and new code must keep that order.
 * Capture arming only resets state; the frames that follow do the accumulating. Export and import
 * first compute the frame size a table must have and pass it to the file routines.
 */
#include "pipeline/calibcontrol.h"

#include "api/core/log.h"
#include "models/table/model.h"
#include "pipeline/plbase.h"

#include <functional>
#include <mutex>

namespace zecam {

namespace {

CalibKind& StateOf(PipeLineBase& pl, CalibFile kind) {
    return kind == CalibFile::Ffc ? pl.Ffc : kind == CalibFile::Dfc ? pl.Dfc : pl.Fpnc;
}
std::recursive_mutex& LockOf(PipeLineBase& pl, CalibFile kind) {
    return pl.locks[kind == CalibFile::Ffc ? kLockFfc : kind == CalibFile::Dfc ? kLockDfc : kLockFpnc];
}
// Returns a copy, so the callback can still be run after the lock it was read under is released.
std::function<void()> DoneOf(PipeLineBase& pl, CalibFile kind) {
    auto& cb = pl.softwareCallbacks;
    return kind == CalibFile::Ffc ? cb.fnFfcDone : kind == CalibFile::Dfc ? cb.fnDfcDone : cb.fnFpncDone;
}

} // namespace

void CalibExpectedSize(const PlBase& b, int& w, int& h) {
    const Cam* cam = b.cam;
    const CamRect* roi = cam && cam->m_roiValid ? &cam->m_roi : nullptr;
    // A valid ROI that is all zero counts as no ROI, and the binned frame size is used instead.
    if (roi && (roi->left || roi->top || roi->right || roi->bottom)) {
        w = roi->right - roi->left;
        h = roi->bottom - roi->top;
    } else {
        b.BinnedFrameSize(w, h);
    }
    // The high nibble names the binning method, not the factor.
    const unsigned f = cam ? cam->m_digitalBin & 0x0F : 1;
    // With factor 4, a 1606 x 1206 ROI gives 401 x 301, and clearing the lowest bit makes it 400 x
    // 300.
    if (f >= 2) {
        w = (w / int(f)) & ~1;
        h = (h / int(f)) & ~1;
    }
}

HRESULT OnceCalib(PlBase& b, CalibFile kind) {
    std::lock_guard<SettingsLock> settings(b.settingsLock);
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> lock(LockOf(*pl, kind));
    CalibKind& k = StateOf(*pl, kind);
    // Setting the lowest bit instead of assigning 1 leaves the upper byte of FramesCount as it
    // was.
    if (k.frames() == 0) k.FramesCount = uint16_t(k.FramesCount | 1);
    k.setCount(0);
    k.SumsW = k.SumsH = 0; // the sums start again, cleared, at the next frame
    k.Accum = 1;
    return ZECAM_S_OK;
}

HRESULT SetCalibStatus(PlBase& b, CalibFile kind, uint32_t v) {
    static const char* const tags[3] = {"PL_SetFfcStatus", "PL_SetDfcStatus", "PL_SetFpncStatus"};
    std::lock_guard<SettingsLock> settings(b.settingsLock);
    PipeLineBase* pl = b.Pipeline();
    if (!pl) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: 0x%08x", tags[int(kind)], v);
    std::lock_guard<std::recursive_mutex> lock(LockOf(*pl, kind));
    CalibKind& k = StateOf(*pl, kind);
    if (v == 1) {
        if (!k.Ready) return ZECAM_E_UNEXPECTED;
        k.Enable = 1;
    } else if (v == 0) {
        k.Enable = 0;
    } else if (v == 0xFFFFFFFFu) {
        // Nothing to discard also means no callback, so listeners hear only of a table that really
        // went away.
        if (!k.Ready) return ZECAM_S_FALSE;
        k.Enable = 0;
        k.Ready = 0;
        k.FramesCount = 0;
        if (const auto done = DoneOf(*pl, kind)) done();
    } else if ((v & 0xFF000000u) == 0xFF000000u && (v & 0xFFFFFFu) >= 1 && (v & 0xFFFFFFu) <= 255) {
        // Only the low byte is the frame count: 0xFF000010 asks for 16 frames and the upper byte
        // stays.
        k.FramesCount = uint16_t((k.FramesCount & 0xFF00) | (v & 0xFF));
    } else {
        return ZECAM_E_INVALIDARG;
    }
    return ZECAM_S_OK;
}

HRESULT CalibExportFile(PlBase& b, CalibFile kind, const char* path) {
    std::lock_guard<SettingsLock> settings(b.settingsLock);
    int w = 0, h = 0;
    CalibExpectedSize(b, w, h);
    if (PipeLine8* pl = b.pl8.get())
        return kind == CalibFile::Ffc   ? FfcSaveRaw8(pl, path, w, h)
               : kind == CalibFile::Dfc ? DfcSaveRaw8(pl, path, w, h)
                                        : FpncSaveRaw8(pl, path, w, h);
    if (PipeLine16* pl = b.pl16.get())
        return kind == CalibFile::Ffc   ? FfcSaveRaw16(pl, path, w, h)
               : kind == CalibFile::Dfc ? DfcSaveRaw16(pl, path, w, h)
                                        : FpncSaveRaw16(pl, path, w, h);
    return ZECAM_E_UNEXPECTED;
}

HRESULT CalibImportFile(PlBase& b, CalibFile kind, const char* path) {
    HRESULT hr;
    std::function<void()> done;
    {
        std::lock_guard<SettingsLock> settings(b.settingsLock);
        int w = 0, h = 0;
        CalibExpectedSize(b, w, h);
        const bool mono = (b.ModelFlags() & ZECAM_MODEL_MONO) != 0;
        if (PipeLine8* pl = b.pl8.get())
            hr = CalibImport8(*pl, kind, path, w, h, mono);
        else if (PipeLine16* pl16 = b.pl16.get())
            hr = CalibImport16(*pl16, kind, path, w, h, mono);
        else
            return ZECAM_E_UNEXPECTED;
        // Only ZECAM_S_OK fetches the callback; the result 1, installed over a valid table, does
        // not notify.
        if (hr == ZECAM_S_OK) done = DoneOf(*b.Pipeline(), kind);
    }
    // Runs after the block above has released settingsLock, so the callback does not hold up other
    // users of the settings.
    if (done) done();
    return hr;
}

} // namespace zecam
