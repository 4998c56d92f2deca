// Pull delivery: the caller fetches finished frames from the ready lists.
#include "device/baseimpl.h"

namespace zecam {

// unfinished (SDK-11): the pull operations are being built; until then they refuse.
HRESULT BaseImpl::pull_image(uint32_t, void*, int, int, FrameInfo*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT BaseImpl::pull_stillimage(uint32_t, void*, int, int, FrameInfo*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT BaseImpl::trigger_sync(uint32_t, void*, int, int, FrameInfo*) {
    return ZECAM_E_NOTIMPL;
}
HRESULT BaseImpl::pull_ImagePtr(uint32_t, OrbcamImagePtr*, int) {
    return ZECAM_E_NOTIMPL;
}
HRESULT BaseImpl::push_ImagePtr(uint32_t) {
    return ZECAM_E_NOTIMPL;
}

} // namespace zecam
