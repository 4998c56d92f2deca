// CallerCallbacks: the caller's functions of one device and their contexts: the data callbacks of push
// mode (three generations), the event callbacks (plain and extended), the raw-frame hook and the
// notification functions (exposure, temperature and tint, white balance, colour mode, black balance).
// Each call method calls the function that is set, with its own context, and does nothing otherwise.
//
// The pointers are set by the caller's thread while no worker runs (start, or a slot that only stores)
// and read by the worker threads; no lock is taken and none is held while a caller's function runs.
#pragma once

#include "pipeline/frontbuffer.h"

#include <zecam.h>

#include <cstdint>

namespace zecam {

class CallerCallbacks {
public:
    // Push mode: the data callbacks and their shared context.
    void setData(OrbcamDataCallback v1, OrbcamDataCallbackV2 v2, OrbcamDataCallbackV4 v4, void* ctx);
    void setEvents(OrbcamEventCallback cb, OrbcamEventCallbackExt ext, void* ctx);
    void setFrameHook(OrbcamFrameHook hook, void* ctx);
    void setExpo(OrbcamExpoCallback cb, void* ctx);
    void setTempTint(OrbcamTempTintCallback cb, void* ctx);
    void setChrome(OrbcamChromeCallback cb, void* ctx);
    void setWhiteBalance(OrbcamWhiteBalanceCallback cb, void* ctx);
    void setBlackBalance(OrbcamBlackBalanceCallback cb, void* ctx);

    // A data callback of any generation is set (push mode).
    bool hasData() const { return m_dataCb || m_dataCbV2 || m_dataCbV4; }
    // An event callback of either kind is set.
    bool hasEvents() const { return m_eventCb || m_eventCbExt; }
    bool hasFrameHook() const { return m_frameHook != nullptr; }
    bool hasExpo() const { return m_expoCb != nullptr; }
    bool hasChrome() const { return m_chromeCb != nullptr; }

    // One frame to the newest data callback: V4 gets the frame information as it is, V2 its leading
    // part, V1 the bitmap header. Null data (and null information) says the stream ended on a failure.
    void deliverData(const void* data, const FrameInfo* info, const BitmapInfoHeader* header, int still);
    void frameHook(const void* samples, const uint32_t* roi, unsigned pixelFormat);
    // An event to the plain callback, else to the extended one without data (the callback thread's way).
    void event(uint32_t event);
    // An event with its data to the extended callback; false when none is set.
    bool extEvent(uint32_t event, const void* data, uint32_t length);
    // An event to the plain callback; false when none is set.
    bool plainEvent(uint32_t event);
    void expo();
    void tempTint(int temperature, int tint);
    void chrome();
    void whiteBalance(const int gains[3]);
    void blackBalance(const unsigned short levels[3]);

private:
    OrbcamDataCallback m_dataCb = nullptr;
    OrbcamDataCallbackV2 m_dataCbV2 = nullptr;
    OrbcamDataCallbackV4 m_dataCbV4 = nullptr;
    void* m_dataCtx = nullptr;
    OrbcamFrameHook m_frameHook = nullptr;
    void* m_frameHookCtx = nullptr;
    OrbcamEventCallback m_eventCb = nullptr;
    OrbcamEventCallbackExt m_eventCbExt = nullptr;
    void* m_eventCtx = nullptr;
    OrbcamExpoCallback m_expoCb = nullptr;
    void* m_expoCtx = nullptr;
    OrbcamTempTintCallback m_tempTintCb = nullptr;
    void* m_tempTintCtx = nullptr;
    OrbcamChromeCallback m_chromeCb = nullptr;
    void* m_chromeCtx = nullptr;
    OrbcamWhiteBalanceCallback m_wbCb = nullptr;
    void* m_wbCtx = nullptr;
    OrbcamBlackBalanceCallback m_bbCb = nullptr;
    void* m_bbCtx = nullptr;
};

} // namespace zecam
