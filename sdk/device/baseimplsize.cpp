// The device object's size operations: the video resolution (by size and by index), the resolution
// list, the exposure and gain ranges, the region of interest with its saved form per resolution, the
// size of the delivered frames and the frame-rate statistics.
#include "device/baseimpl.h"
#include "device/savedcfg.h"

#include "api/core/log.h"
#include "models/table/modelflags.h"
#include "pipeline/plbase.h"
#include "pipeline/plstart.h"
#include "settings/cfgstatus.h"
#include "settings/implcfg.h"
#include "usb/cam.h"
#include "usb/cusb.h"
#include "usb/roilayout.h"
#include "usb/vendorrequest.h"

#include <cstdio>
#include <vector>

namespace zecam {

namespace {

// An all-zero rectangle is this file's mark for the whole frame: put_Roi stores it when the
// request covers the full frame, and get_Roi and get_FinalSize turn it back into the frame size.
// All four edges must be zero, so a rectangle with no width but a non-zero left edge does not
// count as empty.
bool Empty(const CamRect& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// Compares the edges literally, so an empty rectangle and a spelled-out full frame come out
// different. Callers that want them equal replace the empty one by the full frame first.
bool Same(const CamRect& a, const CamRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---- Resolution ----

HRESULT BaseImpl::put_Size(int width, int height) {
    const unsigned count = m_model && !isAccessory() ? m_model->preview : 0;
    if (width || height) {
        for (unsigned i = 0; i < count && i < 16; ++i) {
            const OrbcamResolution& r = m_model->res[i];
            // A zero width or height matches anything, and the first entry that fits wins:
            // put_Size(0, 1080) takes the first resolution 1080 lines high. Zero for both skips
            // the search and ends in the error below.
            if ((!width || static_cast<int>(r.width) == width) &&
                (!height || static_cast<int>(r.height) == height))
                return put_eSize(i);
        }
    }
    ZLOG_E("%s: bad, %d x %d", "put_Size", width, height);
    return ZECAM_E_INVALIDARG;
}

HRESULT BaseImpl::get_Size(int* width, int* height) {
    const uint8_t index = previewResolution();
    if (!m_pl || !m_model || index >= get_ResolutionNumber()) return ZECAM_E_INVALIDARG;
    const OrbcamResolution& r = m_model->res[index];
    if (width) *width = static_cast<int>(r.width);
    if (height) *height = static_cast<int>(r.height);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_eSize(unsigned index) {
    // With no model the count is 0 and every index fails here, which is why m_model is used
    // further down without a check of its own.
    if (index >= static_cast<unsigned>(get_ResolutionNumber()) || !m_pl) {
        ZLOG_E("%s: bad, %u", "put_eSize", index);
        return ZECAM_E_INVALIDARG;
    }
    // The threads are asked as well as the started flag, because PLInit below replaces the
    // pipeline they work on. This test precedes the comparison with the current index, so even an
    // unchanged index is refused while anything runs.
    if (isStarted() || m_workers.running(WorkerThreads::kGrab) ||
        m_workers.running(WorkerThreads::kPipeline) || m_events.hasThread()) {
        ZLOG_E("%s: unexpected", "put_eSize");
        return ZECAM_E_UNEXPECTED;
    }
    if (index == m_pl->resolutionIndex) return ZECAM_S_OK;
    // The stored regions are coordinates in the old resolution's frame and mean nothing in the new
    // one, so all forms of them go together: requested, adjusted, list and grid.
    if (m_cam) {
        m_cam->m_roiValid = 0;
        m_cam->m_roi = CamRect{};
        m_cam->m_readout = CamRect{}; // the next start reads out the whole new size
        m_cam->m_requestedRoi = CamRect{};
        m_cam->m_adjustedRoi = CamRect{};
        m_cam->m_roiList.clear();
        m_cam->m_gridColumns.clear();
        m_cam->m_gridRows.clear();
    }
    ZLOG_D("%s: %hhu", "SetRes", static_cast<uint8_t>(index));
    m_pl->resolutionIndex = static_cast<uint8_t>(index);
    keepStreamResolution();
    // Models with a range table have one entry per resolution; the others keep the exposure limits
    // already in the controller.
    if (m_model->exporange) {
        const ModelExpoRange& e = m_model->exporange[index];
        m_pl->expoMin = e.min;
        m_pl->expoMax = e.max;
        m_pl->expoDefault = e.def;
    }
    // Zero means no stored rate: applyStartPrecise then picks a rate from the camera's own range
    // instead of clamping one chosen for the old size.
    if (flags() & ZECAM_MODEL_PRECISE_FRAMERATE) m_pl->precise = 0;
    // A pipeline that cannot be re-created for the new size is a failure of the call, not a success
    // that leaves the camera without a pipeline.
    PLInit(*m_pl, m_pl->pixelFormat);
    if (!m_pl->Pipeline()) {
        ZLOG_E("%s: pipeline, %u", "put_eSize", index);
        return ZECAM_E_OUTOFMEMORY;
    }
    // Must follow the clearing above, which would otherwise wipe the region it restores, and the
    // change of resolutionIndex.
    LoadRoiCfg();
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_eSize(unsigned* index) {
    if (!index) return ZECAM_E_POINTER;
    *index = previewResolution();
    return ZECAM_S_OK;
}

// The result is the count itself, not a status code. The cap of 16 matches the loop bound in
// put_Size, so an index accepted here is one that put_Size can also reach.
HRESULT BaseImpl::get_ResolutionNumber() {
    if (!m_model || isAccessory()) return 0;
    return static_cast<HRESULT>(m_model->preview < 16 ? m_model->preview : 16);
}

HRESULT BaseImpl::get_Resolution(unsigned index, int* width, int* height) {
    if (index >= static_cast<unsigned>(get_ResolutionNumber())) return ZECAM_E_INVALIDARG;
    if (width) *width = static_cast<int>(m_model->res[index].width);
    if (height) *height = static_cast<int>(m_model->res[index].height);
    return ZECAM_S_OK;
}

// Reports the limits put_eSize copied from the model's table. Without a pipeline controller the
// outputs are 0 and the call still succeeds.
HRESULT BaseImpl::get_ExpTimeRange(unsigned* min, unsigned* max, unsigned* def) {
    if (min) *min = m_pl ? m_pl->expoMin : 0;
    if (max) *max = m_pl ? m_pl->expoMax : 0;
    if (def) *def = m_pl ? m_pl->expoDefault : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_ExpoAGainRange(unsigned short* min, unsigned short* max, unsigned short* def) {
    if (min) *min = m_pl ? m_pl->MinGain() : 0;
    if (max) *max = m_pl ? m_pl->MaxGain() : 0;
    // A model default of 0 counts as none given, and the minimum gain is reported in its place.
    if (def) *def = m_model && m_model->defgain ? m_model->defgain : (m_pl ? m_pl->MinGain() : 0);
    return ZECAM_S_OK;
}

// ---- Region of interest ----

// The flat-field, dark-field and fixed-pattern tables were taken of the old frame.
void BaseImpl::DiscardCalibration() {
    // put_Roi and put_RoiN call this after stopStep has joined the workers, so no pipeline thread
    // is using the tables while the flags drop.
    if (PipeLineBase* pl = pipeline()) {
        pl->Ffc.Ready = pl->Ffc.Enable = 0;
        pl->Dfc.Ready = pl->Dfc.Enable = 0;
        pl->Fpnc.Ready = pl->Fpnc.Enable = 0;
    }
}

// Guards calls that stop the stream: stopStep joins the worker threads, so a call made from one of
// them, for instance inside a callback, would wait for itself. A device that is not started has
// nothing to join and passes.
HRESULT BaseImpl::CheckWrongThread(const char*) {
    if (!isStarted()) return ZECAM_S_OK;
    if (m_events.isCurrent() || m_workers.isCurrent(WorkerThreads::kGrab) ||
        m_workers.isCurrent(WorkerThreads::kPipeline) || m_workers.isCurrent(WorkerThreads::kEvent)) {
        ZLOG_E("%s: wrong thread", "CheckWrongThread");
        return kStatusWrongThread;
    }
    return ZECAM_S_OK;
}

void BaseImpl::ApplyThreadPriority(int level) {
    // An id of 0 means there is no grab thread to adjust, and the call does nothing.
    if (const int tid = m_grabTid.load()) WorkerThreads::ApplyThreadPriority(tid, level);
}

// start() clears the failure counter, so an earlier session's failures do not show after a new
// start. Without a USB transport the answer is false.
bool BaseImpl::transportFailed() const {
    return m_usb && m_usb->request().deviceFailures() != 0;
}

// Works in stages: check the numbers, convert them to a rectangle in sensor orientation, compare
// with the last request, and only then stop the stream, store the region and restart. Refusals up
// to the comparison leave the stream and the stored region untouched.
HRESULT BaseImpl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) {
    const char* tag = "checkRoi";
    if (!m_cam || !m_pl) return ZECAM_E_UNEXPECTED;
    // The OR carries bit 0 if any one value is odd: 10, 20, 641 and 480 are refused because of the
    // 641.
    if ((x | y | width | height) & 1) {
        ZLOG_E("%s: %u, %u, %u, %u, odd number", tag, x, y, width, height);
        return ZECAM_E_INVALIDARG;
    }
    if ((width == 0) != (height == 0)) {
        ZLOG_E("%s: %u, %u, %u, %u, bad width or height", tag, x, y, width, height);
        return ZECAM_E_INVALIDARG;
    }
    const uint8_t scan = m_cam->m_scanType;
    if (scan == 1 && y) {
        ZLOG_E("%s: %u, yoffset is non-zero in linescan", tag, y);
        return ZECAM_E_INVALIDARG;
    }
    int fw = 0, fh = 0;
    m_pl->BinnedFrameSize(fw, fh);
    const unsigned W = static_cast<unsigned>(fw), H = static_cast<unsigned>(fh);
    // Four zeros ask for the whole frame and skip the range checks, which would otherwise refuse a
    // width of 0.
    const bool full = (x | y | width | height) == 0;
    // Each sum is checked as a difference, so a huge offset cannot wrap past the frame.
    if (!full && scan == 0) {
        // The offset tests come first so that W - x cannot go below zero. With W = 1920 and x =
        // 1900, 20 columns remain and a width of 40 is refused.
        if (width < 8 || height < 8 || x >= W || y >= H || width > W || height > H || width > W - x ||
            height > H - y) {
            ZLOG_E("%s: %u, %u, %u, %u, overflow", tag, x, y, width, height);
            return ZECAM_E_INVALIDARG;
        }
        const unsigned bin = m_cam->m_digitalBin & 0x0F;
        if (bin >= 2) {
            const CamRect& r = m_cam->m_roi;
            const int cw = Empty(r) ? fw : r.right - r.left, ch = Empty(r) ? fh : r.bottom - r.top;
            if (cw < static_cast<int>(2 * bin) || ch < static_cast<int>(2 * bin)) {
                ZLOG_E("%s: too small, width = %d, height = %d, bin = %hhu", tag, cw, ch,
                       static_cast<uint8_t>(bin));
                return ZECAM_E_INVALIDARG;
            }
        }
    } else if (!full && scan == 1) {
        // In line scan the height is not tied to the frame: it may run from 2 to 100000 lines,
        // while the width must still fit the sensor.
        if (width < 8 || height < 2 || height > 100000 || x >= W || width > W) {
            ZLOG_E("%s: %u, %u, %u, %u, overflow", tag, x, y, width, height);
            return ZECAM_E_INVALIDARG;
        }
        if (width > W - x) {
            ZLOG_E("%s: %u, %u, width overflow", tag, x, width);
            return ZECAM_E_INVALIDARG;
        }
    }
    ZLOG_D("%s: ok, %u, %u, %u, %u", tag, x, y, width, height);
    HRESULT hr = CheckWrongThread("put_Roi");
    if (hr < 0) return hr;

    CamRect rect;
    // The rectangle stays empty for the whole frame, whether asked for with zeros or as 0, 0, W,
    // H, so both spellings are stored alike.
    if (!full && !(x == 0 && y == 0 && width == W && height == H)) {
        rect.left = static_cast<int32_t>(x);
        rect.right = static_cast<int32_t>(x + width);
        // An upside-down image counts its rows from the other end. With H = 1080, y = 100 and
        // height = 200 the stored rows are 780 to 980; get_Roi turns them back with 1080 - 980 =
        // 100.
        if (m_pl->upsideDown) {
            rect.top = static_cast<int32_t>(H - y - height);
            rect.bottom = static_cast<int32_t>(H - y);
        } else {
            rect.top = static_cast<int32_t>(y);
            rect.bottom = static_cast<int32_t>(y + height);
        }
    }
    const CamRect fullRect{0, 0, fw, fh};
    const CamRect& current = m_cam->m_requestedRoi;
    // The comparison uses the region last requested, not the adjusted one. Repeating a request
    // that the camera had to adjust is thus still recognised and does not restart the stream.
    if (Same(Empty(rect) ? fullRect : rect, Empty(current) ? fullRect : current)) {
        ZLOG_D("%s: sfalse", "put_Roi");
        return ZECAM_S_FALSE;
    }

    const bool started = isStarted();
    if (started) stopStep();
    DiscardCalibration(); // streaming or not, the new region is not the frame the tables were taken of
    m_cam->m_requestedRoi = rect;
    CamRect adjusted = rect;
    if (!Empty(rect)) {
        // Changes the copy in place to what the camera accepts; m_requestedRoi keeps the caller's
        // wish for the comparison above.
        hr = m_cam->bAdjustRoi(adjusted);
        if (hr < 0) return hr;
    }
    m_cam->m_adjustedRoi = adjusted;
    m_cam->m_roi = adjusted;
    m_cam->m_roiValid = 1;
    // The sensor's start programs the whole frame, without a region to write after it.
    if (Empty(adjusted)) m_cam->m_readout = CamRect{};
    // Has to come after m_roi is set, since the statistics windows are fitted to that region.
    m_pl->FitStatRectsToRoi();
    // Saves the caller's own coordinates, before flip and adjustment, so the saved form does not
    // depend on the orientation at the time.
    m_pl->SaveRoiCfg(int(x), int(y), int(width), int(height));
    // The restart writes the region itself, in startCameraSide. A stopped camera gets it at its
    // next start, except for the models in the branch below, which take it now.
    if (started) {
        hr = startStep(true);
        if (hr < 0) return hr;
    } else if (flags() & kModelNoBandwidth) { // models that take the ROI at once
        m_cam->m_roiValid = 0;
        if (!m_cam->m_roiList.empty())
            hr = m_cam->bWriteRoiN(m_cam->m_roiList.data(), static_cast<unsigned>(m_cam->m_roiList.size()),
                                   adjusted);
        else
            hr = m_cam->bWriteRoi(adjusted);
        if (hr < 0) return hr;
    }
    ZLOG_D("%s: ok", "put_Roi");
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_Roi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) {
    int fw = 0, fh = 0;
    if (m_pl) m_pl->BinnedFrameSize(fw, fh);
    CamRect r = m_cam ? m_cam->m_roi : CamRect{};
    // Reports the region in use after adjustment, which can differ from what put_Roi was given; an
    // empty one is reported as the full frame.
    if (Empty(r)) r = CamRect{0, 0, fw, fh};
    if (x) *x = static_cast<unsigned>(r.left);
    if (y) *y = static_cast<unsigned>(m_pl && m_pl->upsideDown ? fh - r.bottom : r.top);
    if (width) *width = static_cast<unsigned>(r.right - r.left);
    if (height) *height = static_cast<unsigned>(r.bottom - r.top);
    return ZECAM_S_OK;
}

// The order matters: region first, then digital binning, then rotation, each step working on the
// size the one before it left.
HRESULT BaseImpl::get_FinalSize(int* width, int* height) {
    if (!width || !height) return ZECAM_E_POINTER;
    int w = 0, h = 0;
    if (m_pl) m_pl->BinnedFrameSize(w, h);
    if (m_cam && !Empty(m_cam->m_roi)) {
        const CamRect& r = m_cam->m_roi;
        // The region replaces both dimensions together, and only when it is smaller than the frame
        // in at least one of them.
        if (r.right - r.left < w || r.bottom - r.top < h) {
            w = r.right - r.left;
            h = r.bottom - r.top;
        }
    }
    const unsigned bin = m_cam ? (m_cam->m_digitalBin & 0x0F) : 1;
    if (bin > 1) {
        // Integer division, then rounding down to an even number: 1080 lines binned by 8 give 135,
        // reported as 134.
        w = (w / static_cast<int>(bin)) & ~1;
        h = (h / static_cast<int>(bin)) & ~1;
    }
    if (const PipeLineBase* pl = m_pl ? m_pl->Pipeline() : nullptr) {
        const uint32_t f = pl->Param.flags;
        // The 270 flag together with the 180 flag is not a quarter turn by itself. A quarter turn
        // swaps the sides, 1920 x 1080 becoming 1080 x 1920, but raw output keeps the sensor's
        // layout.
        const bool quarter = (f & kPLFlagRotate90) || ((f & kPLFlagRotate270) && !(f & kPLFlagRotate180));
        if (quarter && !rawOutput()) std::swap(w, h);
    }
    *width = w;
    *height = h;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_FrameRate(unsigned* frames, unsigned* time, unsigned* total) {
    if (!frames && !time && !total) return ZECAM_E_POINTER;
    uint32_t n = 0, ms = 0, all = 0;
    m_frameRate.QueryFrameRate(&n, &ms, &all, nullptr, nullptr);
    if (frames) *frames = n;
    // Never reports 0, so that a caller can divide frames by time.
    if (time) *time = ms ? ms : 1;
    if (total) *total = all;
    return ZECAM_S_OK;
}

// ---- Multiple regions of interest ----

HRESULT BaseImpl::put_RoiN(const unsigned* x, const unsigned* y, const unsigned* width,
                           const unsigned* height, unsigned count) {
    const char* tag = "put_RoiN";
    if (count && (!x || !y || !width || !height)) return ZECAM_E_POINTER;
    const unsigned capacity = m_model ? m_model->roin : 0;
    // A capacity of 0 marks a model without multiple regions; none or one is then an ordinary
    // put_Roi call, with none meaning the whole frame.
    if (capacity == 0) {
        if (count == 0) return put_Roi(0, 0, 0, 0);
        if (count == 1) return put_Roi(x[0], y[0], width[0], height[0]);
        ZLOG_E("%s: notimpl", tag);
        return ZECAM_E_NOTIMPL;
    }
    ZLOG_D("%s: Num = %u", tag, count);
    if (count > capacity) {
        ZLOG_E("%s: num too big, %u > %hu", tag, count, static_cast<unsigned short>(capacity));
        return ZECAM_E_INVALIDARG;
    }
    if (!m_cam || !m_pl) return ZECAM_E_UNEXPECTED;
    int fw = 0, fh = 0;
    m_pl->BinnedFrameSize(fw, fh);
    const unsigned W = static_cast<unsigned>(fw), H = static_cast<unsigned>(fh);
    std::vector<CamRect> list(count);
    HRESULT hr = ZECAM_S_OK;
    // The regions are gathered in a local list, so one bad entry refuses the whole call before the
    // stream or the stored regions are touched. Rows are flipped for an upside-down image as in
    // put_Roi.
    for (unsigned i = 0; i < count; ++i) {
        hr = CheckRoiRegion(tag, i, x[i], y[i], width[i], height[i], W, H);
        if (hr < 0) return hr;
        CamRect& r = list[i];
        r.left = static_cast<int32_t>(x[i]);
        r.right = static_cast<int32_t>(x[i] + width[i]);
        r.top = static_cast<int32_t>(m_pl->upsideDown ? H - y[i] - height[i] : y[i]);
        r.bottom = static_cast<int32_t>(m_pl->upsideDown ? H - y[i] : y[i] + height[i]);
    }
    CamRect real;
    hr = m_cam->bCheckRoiN(real, list.data(), count);
    if (hr < 0) {
        ZLOG_E("%s: real roi failed, hr = 0x%08x", tag, static_cast<unsigned>(hr));
        return hr;
    }
    // Grid models are compared and stored by the columns and rows that GridRoiN derives, not by
    // the list of rectangles. A count of 0 takes the list path.
    const bool grid = (flags() & kModelNoBandwidth) != 0 && count > 0;
    std::vector<CamRect> columns, rows;
    if (grid) {
        hr = GridRoiN(list.data(), count, columns, rows);
        if (hr < 0) return hr;
    }
    hr = CheckWrongThread(tag);
    if (hr < 0) return hr;

    // Position counts: the same rectangles in another order are a changed list and restart the
    // stream.
    auto sameList = [](const std::vector<CamRect>& a, const std::vector<CamRect>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!Same(a[i], b[i])) return false;
        return true;
    };
    bool unchanged;
    if (grid) {
        unchanged = sameList(columns, m_cam->m_gridColumns) && sameList(rows, m_cam->m_gridRows);
    } else if (count == 1 && m_cam->m_roiList.size() <= 1) {
        // A single region can mean the full frame either as an empty rectangle or spelled out, and
        // no stored list means it too, so both sides are normalised before comparing.
        const CamRect fullRect{0, 0, fw, fh};
        const CamRect stored = m_cam->m_roiList.empty() ? CamRect{} : m_cam->m_roiList[0];
        unchanged = Same(Empty(list[0]) ? fullRect : list[0], Empty(stored) ? fullRect : stored);
    } else {
        unchanged = sameList(list, m_cam->m_roiList);
    }
    if (unchanged) {
        ZLOG_D("%s: sfalse", tag);
        return ZECAM_S_FALSE;
    }
    const bool started = isStarted();
    if (started) stopStep();
    DiscardCalibration(); // streaming or not, the new region is not the frame the tables were taken of
    // The one rectangle from bCheckRoiN serves as requested, adjusted and current region alike, so
    // get_Roi and get_FinalSize report it rather than the single regions.
    m_cam->m_requestedRoi = real;
    m_cam->m_adjustedRoi = real;
    m_cam->m_roi = real;
    if (grid) {
        m_cam->m_gridColumns = std::move(columns);
        m_cam->m_gridRows = std::move(rows);
    } else {
        m_cam->m_roiList = std::move(list);
    }
    m_cam->m_roiValid = 1;
    if (m_pl) m_pl->FitStatRectsToRoi();
    // The restart sends the stored regions to the camera; on a stopped device they wait for the
    // next start.
    if (started) {
        hr = startStep(true);
        if (hr < 0) return hr;
    }
    ZLOG_D("%s: ok", tag);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_RoiMode(int mode, unsigned a, unsigned b) {
    (void)a;
    (void)b;
    if (!m_cam) return ZECAM_E_NOTIMPL;
    return m_cam->bSetRoiMode(static_cast<uint8_t>(mode));
}

HRESULT BaseImpl::get_RoiMode(int* mode, unsigned* a, unsigned* b) {
    (void)a;
    (void)b;
    if (!mode) return ZECAM_E_POINTER;
    if (!m_cam) return ZECAM_E_NOTIMPL;
    uint8_t m = 0;
    const HRESULT hr = m_cam->bGetRoiMode(&m);
    // The caller's value is written only on success and keeps its old content when the camera
    // refuses.
    if (hr >= 0) *mode = m;
    return hr;
}

// ---- Raw vendor request and frame statistics ----

HRESULT BaseImpl::VendorRequest(uint8_t scramble, uint8_t request, uint8_t direction, uint16_t index,
                                uint16_t value, void* data, uint32_t length, uint32_t* transferred) {
    if (!m_usb) return ZECAM_E_NOTIMPL;
    // The count is the request's one answer besides its data: without a place for it nothing is sent.
    if (!transferred) return ZECAM_E_POINTER;
    // The setup takes value before index, the reverse of this method's parameters; swapping them
    // would compile without complaint, as both are 16-bit.
    VenReqSetup setup{direction, request, value, index};
    // Only value and index go through Keyed; the request code, direction, length and data are
    // passed on as given.
    if (scramble) {
        setup.value = m_usb->Keyed(value);
        setup.index = m_usb->Keyed(index);
    }
    uint32_t got = 0;
    const HRESULT hr = m_usb->VenReq(setup, data, length, &got, false);
    if (hr >= 0) *transferred = got;
    return hr;
}

// Null outputs are skipped: a caller that wants only some of the five values passes null for the rest.
HRESULT BaseImpl::get_FrameStatistics(uint32_t* frames, uint32_t* time, uint32_t* totalGrabbed,
                                      uint32_t* delivered, uint32_t* totalDelivered) {
    uint32_t v[5] = {0, 0, 0, 0, 0};
    m_frameRate.QueryFrameRate(&v[0], &v[1], &v[2], &v[3], &v[4]);
    if (v[1] == 0) v[1] = 1;
    // The order must match that of v, which the loop pairs with it by position.
    uint32_t* out[5] = {frames, time, totalGrabbed, delivered, totalDelivered};
    for (int i = 0; i < 5; ++i)
        if (out[i]) *out[i] = v[i];
    return ZECAM_S_OK;
}

} // namespace zecam
