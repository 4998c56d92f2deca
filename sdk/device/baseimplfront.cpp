// BaseImpl: the three frame callbacks of a transport that opens itself, and the front pool they use.
// (The transport's own headers stay out of this file: its frame record and the controller's frame grab
// share a name.)
#include "device/baseimpl.h"

#include "api/log.h"
#include "pipeline/framegrab.h"
#include "pipeline/plbase.h"
#include "settings/implcfg.h"
#include "usb/cam.h"

namespace zecam {

// ---- Frame callbacks of a self-driven transport ----

bool BaseImpl::realTimeFlag() const {
    return m_cam && m_cam->m_triggerMode == 0 && m_pl && m_pl->realTime != 0;
}

int BaseImpl::FrontBudgetProc() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    int budget = static_cast<int>(m_frontFree.size());
    if (m_frontGrow) {
        uint32_t target = m_frontEnd + (m_cam ? m_cam->GetFrameBufferNum() : 0);
        if (m_cfg && m_cfg->raw) target += m_backEnd;
        if (target > m_frontCount) budget += static_cast<int>(target);
    }
    return budget;
}

FrontBuffer* BaseImpl::cycFront(FrontBuffer* buffer) {
    FrontBuffer* fb = nullptr;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        if (buffer) {
            for (auto it = m_frontFree.begin(); it != m_frontFree.end(); ++it) {
                if (*it == buffer) {
                    m_frontFree.erase(it);
                    break;
                }
            }
            m_overflowReported = 0;
            fb = buffer;
        } else if (!m_frontFree.empty()) {
            // A real-time stream takes the most recently freed buffer; otherwise the oldest one.
            if (realTimeFlag()) {
                fb = m_frontFree.back();
                m_frontFree.pop_back();
            } else {
                fb = m_frontFree.front();
                m_frontFree.erase(m_frontFree.begin());
            }
        } else if (!m_overflowReported) {
            m_overflowReported = 1;
            ++m_counters.frontOverflow;
            overflow = true;
        }
    }
    if (overflow) {
        ZLOG_D("%s: overflow, %u", "cycFront", m_counters.frontOverflow);
        EvtCallback(kEvtFrontOverflow, 0, nullptr);
        return nullptr;
    }
    if (fb && m_pl) PrepareFrontBuffer(*m_pl, *fb);
    return fb;
}

void BaseImpl::FrameReadyProc(FrontBuffer* buffer, bool complete) {
    if (!buffer) return;
    {
        std::lock_guard<std::mutex> lock(m_frontMutex);
        if (!complete || !m_running.load()) {
            m_frontFree.push_back(buffer);
        } else {
            // unfinished (SDK-11): enqUsed with the real-time flag (the front queue's own policy).
            m_frontUsed.push_back(buffer);
        }
    }
    if (complete)
        m_usedSignal.post();
    else
        m_freeSignal.post();
}

void BaseImpl::initFront() {
    std::lock_guard<std::mutex> lock(m_frontMutex);
    const uint32_t target =
        m_frontEnd + (m_cam ? m_cam->GetFrameBufferNum() : 0) + ((m_cfg && m_cfg->raw) ? m_backEnd : 0);
    m_frontFree.clear();
    m_frontUsed.clear();
    m_frontPool = std::make_unique<FrontBuffer[]>(target);
    m_frontCount = target;
    for (uint32_t i = 0; i < target; ++i) m_frontFree.push_back(&m_frontPool[i]);
    ZLOG_D("%s: num = %u", "initFront", target);
}

void BaseImpl::finiFront() {
    m_frontUsed.clear();
    m_frontFree.clear();
    m_frontPool.reset();
    m_frontCount = 0;
}

} // namespace zecam
