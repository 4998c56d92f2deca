// BaseImpl: the three frame callbacks of a transport that opens itself (network and other non-USB
// transports), over the front queue.
#include "device/baseimpl.h"

#include "api/core/log.h"
#include "pipeline/framegrab.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

namespace zecam {

bool BaseImpl::realTimeFlag() const {
    return m_cam && m_cam->m_triggerMode == 0 && m_pl && m_pl->realTime != 0;
}

int BaseImpl::FrontBudgetProc() {
    return m_front->budget();
}

FrontBuffer* BaseImpl::cycFront(FrontBuffer* buffer) {
    FrontBuffer* fb = nullptr;
    if (buffer) {
        // Only a buffer that is on the free list may be taken by name.
        fb = m_front->takeFree(buffer);
    } else {
        fb = m_front->deqFreeFront(realTimeFlag());
        if (!fb) {
            if (!m_front->reportOverflow()) return nullptr;
            const uint32_t n = ++m_counters.frontOverflow;
            ZLOG_D("%s: overflow, %u", "cycFront", n);
            EvtCallback(EvtFrontOverflow, 0, nullptr);
            return nullptr;
        }
    }
    if (fb && m_pl) PrepareFrontBuffer(*m_pl, *fb);
    return fb;
}

void BaseImpl::FrameReadyProc(FrontBuffer* buffer, bool complete) {
    if (!buffer) return;
    if (!complete || !m_workers.isRunning())
        m_front->enqFreeFront(buffer, false);
    else
        m_front->enqUsed(buffer, realTimeFlag());
}

} // namespace zecam
