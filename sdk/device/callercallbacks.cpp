/*
 * Stores the caller's function pointers with their contexts and later calls them directly, on
 * whichever thread delivers the frame or notification. Setters are plain stores, so passing null
 * switches a callback off. The three data callbacks share one context, as do the two event
 * callbacks, and each such group is replaced as a whole. Function and context are written one
 * after the other, so a setter must finish before a delivery that uses them begins.
 */
#include "device/callercallbacks.h"

#include <cstring>

namespace zecam {

void CallerCallbacks::setData(OrbcamDataCallback v1, OrbcamDataCallbackV2 v2, OrbcamDataCallbackV4 v4,
                              void* ctx) {
    m_dataCb = v1;
    m_dataCbV2 = v2;
    m_dataCbV4 = v4;
    m_dataCtx = ctx;
}

void CallerCallbacks::setEvents(OrbcamEventCallback cb, OrbcamEventCallbackExt ext, void* ctx) {
    m_eventCb = cb;
    m_eventCbExt = ext;
    m_eventCtx = ctx;
}

void CallerCallbacks::setFrameHook(OrbcamFrameHook hook, void* ctx) {
    m_frameHook = hook;
    m_frameHookCtx = ctx;
}

void CallerCallbacks::setExpo(OrbcamExpoCallback cb, void* ctx) {
    m_expoCb = cb;
    m_expoCtx = ctx;
}

void CallerCallbacks::setTempTint(OrbcamTempTintCallback cb, void* ctx) {
    m_tempTintCb = cb;
    m_tempTintCtx = ctx;
}

void CallerCallbacks::setChrome(OrbcamChromeCallback cb, void* ctx) {
    m_chromeCb = cb;
    m_chromeCtx = ctx;
}

void CallerCallbacks::setWhiteBalance(OrbcamWhiteBalanceCallback cb, void* ctx) {
    m_wbCb = cb;
    m_wbCtx = ctx;
}

void CallerCallbacks::setBlackBalance(OrbcamBlackBalanceCallback cb, void* ctx) {
    m_bbCb = cb;
    m_bbCtx = ctx;
}

// Exactly one generation is called, the newest that is set. V4 relies on FrameInfo having the
// layout of OrbcamFrameInfoV4. V2 gets a copy on the stack, so its pointer is valid only during
// the call; null information is passed on before the copy, which could not read from it.
void CallerCallbacks::deliverData(const void* data, const FrameInfo* info, const BitmapInfoHeader* header,
                                  int still) {
    if (m_dataCbV4) {
        m_dataCbV4(data, reinterpret_cast<const OrbcamFrameInfoV4*>(info), still, m_dataCtx);
    } else if (m_dataCbV2) {
        if (!info) {
            m_dataCbV2(data, nullptr, still, m_dataCtx);
            return;
        }
        OrbcamFrameInfoV2 info2;
        std::memcpy(&info2, info, sizeof info2);
        m_dataCbV2(data, &info2, still, m_dataCtx);
    } else if (m_dataCb) {
        m_dataCb(data, header, still, m_dataCtx);
    }
}

void CallerCallbacks::frameHook(const void* samples, const uint32_t* roi, unsigned pixelFormat) {
    if (m_frameHook) m_frameHook(samples, roi, pixelFormat, m_frameHookCtx);
}

// The plain callback wins when both are set, unlike extEvent, which looks only at the extended
// one.
void CallerCallbacks::event(uint32_t event) {
    if (m_eventCb)
        m_eventCb(event, m_eventCtx);
    else if (m_eventCbExt)
        m_eventCbExt(event, nullptr, 0, m_eventCtx);
}

bool CallerCallbacks::extEvent(uint32_t event, const void* data, uint32_t length) {
    // Copied so that the pointer tested is the one called.
    OrbcamEventCallbackExt ext = m_eventCbExt;
    if (!ext) return false;
    ext(event, data, length, m_eventCtx);
    return true;
}

bool CallerCallbacks::plainEvent(uint32_t event) {
    OrbcamEventCallback cb = m_eventCb;
    if (!cb) return false;
    cb(event, m_eventCtx);
    return true;
}

void CallerCallbacks::expo() {
    if (m_expoCb) m_expoCb(m_expoCtx);
}

void CallerCallbacks::tempTint(int temperature, int tint) {
    if (m_tempTintCb) m_tempTintCb(temperature, tint, m_tempTintCtx);
}

void CallerCallbacks::chrome() {
    if (m_chromeCb) m_chromeCb(m_chromeCtx);
}

void CallerCallbacks::whiteBalance(const int gains[3]) {
    if (m_wbCb) m_wbCb(gains, m_wbCtx);
}

void CallerCallbacks::blackBalance(const unsigned short levels[3]) {
    if (m_bbCb) m_bbCb(levels, m_bbCtx);
}

} // namespace zecam
