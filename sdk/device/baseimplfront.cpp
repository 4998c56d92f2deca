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
    const uint32_t target = TargetFront();
    std::lock_guard<std::mutex> lock(m_frontMutex);
    int budget = static_cast<int>(m_freeCount);
    if (m_frontGrow && target > m_frontNum) budget += static_cast<int>(target);
    return budget;
}

FrontBuffer* BaseImpl::cycFront(FrontBuffer* buffer) {
    FrontBuffer* fb = nullptr;
    if (buffer) {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        // Only a buffer that is on the free list may be taken by name.
        for (FrontBuffer* b = m_freeList.head; b; b = b->next) {
            if (b == buffer) {
                m_freeList.unlink(b);
                --m_freeCount;
                m_overflowReported = 0;
                fb = b;
                break;
            }
        }
    } else {
        fb = deqFreeFront(realTimeFlag());
        if (!fb) {
            uint8_t clear = 0;
            if (!m_overflowReported.compare_exchange_strong(clear, 1)) return nullptr;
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
    if (!complete || !m_running.load())
        enqFreeFront(buffer, false);
    else
        enqUsed(buffer, realTimeFlag());
}

} // namespace zecam
