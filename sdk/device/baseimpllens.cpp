// The electronic-lens operations of the device object: they check their arguments and write the lens
// controller's request fields (put_AFRoi also programs the lens's AF window), or read its snapshot.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "device/lenstable.h"
#include "pipeline/plbase.h"

#include <cstring>

namespace zecam {

namespace {

// The frame the AF window lies in: the current resolution, divided by the row's ratio where it is not 1
// (lowest bit cleared).
void AfFrame(const BaseImpl& d, uint32_t& w, uint32_t& h) {
    // The zero size stays when the model, pipeline or resolution list is missing, and put_AFRoi
    // then refuses every rectangle, since x >= 0 always holds.
    w = h = 0;
    if (!d.m_model || !d.m_pl || !d.m_model->reslist) return;
    const ModelResolution& r = d.m_model->reslist[d.m_pl->resolutionIndex];
    w = r.width;
    h = r.height;
    // Each ratio field divides its own axis, so the two are not used as one fraction: a width of
    // 1000 with ratioNum 3 gives 333, then 332.
    if (r.ratioNum > 1) w = (w / r.ratioNum) & ~1u;
    if (r.ratioDen > 1) h = (h / r.ratioDen) & ~1u;
}

} // namespace

HRESULT BaseImpl::get_LensInfo(LensInfo* info) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!info) return ZECAM_E_POINTER;
    const LensRecord r = m_lens->record();
    // The check covers the size only; the memcpy also needs both structs to keep their fields in
    // the same order.
    static_assert(sizeof(LensInfo) == sizeof(LensRecord), "one record");
    std::memcpy(info, &r, sizeof *info);
    // Focus values are reported relative to rangeMin, overwriting what the copy put there: with
    // range 200 to 1000 and position 450, focusrange is 800 and focuspos 250.
    info->focusrange = static_cast<unsigned short>(r.rangeMax - r.rangeMin);
    info->focuspos = static_cast<unsigned short>(r.position - r.rangeMin);
    info->reserved14 = 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_AFState(AFState* state) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!state) return ZECAM_E_POINTER;
    state->mode = m_lens->mode.load();
    state->state = m_lens->afResult.load();
    state->busy = m_lens->busy() ? 1 : 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AFMode(unsigned mode, int fixedWindow, unsigned nearLimit, unsigned farLimit) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    if (mode > 4) return ZECAM_E_INVALIDARG;
    const int fixed = fixedWindow ? 1 : 0;
    ZLOG_D("%s: mode = %u, fixwd = %d, near = %u, far = %u", "AF_Set_Mode", mode, fixed, nearLimit, farLimit);
    m_lens->setMode(mode, fixed != 0, nearLimit, farLimit);
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AFRoi(unsigned x, unsigned y, unsigned width, unsigned height) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    // Height is ignored here. The stored rectangle stays as it was, so get_AFRoi still reports the
    // previous one.
    if (x == 0 && y == 0 && width == 0) {
        m_lens->wholeFrame = 1;
        m_lens->roiState = 1;
        return ZECAM_S_OK;
    }
    if (width < 8 || height < 8) return ZECAM_E_INVALIDARG;
    uint32_t w, h;
    AfFrame(*this, w, h);
    // The single bounds come first so that the sums cannot wrap: once reached, both terms of each
    // sum are within the frame.
    if (x >= w || y >= h || width > w || height > h || x + width > w || y + height > h)
        return ZECAM_E_INVALIDARG;
    // The window is kept by its distance from the frame's lower edge: h = 1080, y = 100 and height
    // = 200 give 780.
    const uint32_t bottom = h - y - height;
    // All four values share one 64-bit word, so get_AFRoi gets a matching set from a single load.
    // The widening before each shift keeps the upper fields from being lost.
    m_lens->rectangle = uint64_t(width & 0xFFFF) | uint64_t(height & 0xFFFF) << 16 |
                        uint64_t(x & 0xFFFF) << 32 | uint64_t(bottom & 0xFFFF) << 48;
    ZLOG_D("%s: %hu, %hu, %hu, %hu", "CL_Set_AF_ROI", static_cast<unsigned short>(x / 4),
           static_cast<unsigned short>(bottom), static_cast<unsigned short>(width / 4),
           static_cast<unsigned short>(height));
    // x and width in units of 4 pixels, the vertical values in lines; results are not checked.
    AF_Call120(lensreg::kRoiEnable, 1);
    // The division drops the remainder: x = 10 sends 2, while the rectangle above keeps 10 for
    // get_AFRoi.
    AF_Call120(lensreg::kRoiX, static_cast<uint16_t>(x / 4));
    AF_Call120(lensreg::kRoiBottom, static_cast<uint16_t>(bottom));
    AF_Call120(lensreg::kRoiWidth, static_cast<uint16_t>(width / 4));
    AF_Call120(lensreg::kRoiHeight, static_cast<uint16_t>(height));
    m_lens->wholeFrame = 0;
    m_lens->roiState = 0;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::get_AFRoi(unsigned* x, unsigned* y, unsigned* width, unsigned* height) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    const uint64_t r = m_lens->rectangle.load();
    uint32_t w, h;
    AfFrame(*this, w, h);
    const uint32_t rw = r & 0xFFFF, rh = (r >> 16) & 0xFFFF, rx = (r >> 32) & 0xFFFF,
                   bottom = (r >> 48) & 0xFFFF;
    if (x) *x = rx;
    // Reverses the conversion in put_AFRoi against the current frame: 1080 - 200 - 780 gives back
    // 100. Each output pointer may be null.
    if (y) *y = h - rh - bottom;
    if (width) *width = rw;
    if (height) *height = rh;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AFAperture(uint8_t aperture) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %u", "AF_Set_Aperture", static_cast<unsigned>(aperture));
    // This only records the request; the call itself sends nothing to the lens.
    m_lens->stopIndex = aperture;
    return ZECAM_S_OK;
}

HRESULT BaseImpl::put_AFFMPos(int position) {
    if (!m_lens) return ZECAM_E_NOTIMPL;
    if (!isStarted()) return ZECAM_E_UNEXPECTED;
    ZLOG_D("%s: %d", "AF_Set_FMPos", position);
    // The position counts from rangeMin, like focuspos in get_LensInfo, while the target is
    // absolute: 250 with rangeMin 200 becomes 450.
    m_lens->target = static_cast<int32_t>(m_lens->record().rangeMin) + position;
    return ZECAM_S_OK;
}

} // namespace zecam
