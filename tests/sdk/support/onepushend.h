#pragma once

// A one-push white balance's end, as its callbacks tell it: the temperature and tint found (the
// one-push's own callback), or the failure posted with the balance's event (EvtTempTint carrying an
// HRESULT).

#include <zecam.h>

#include <cstring>
#include <mutex>

namespace testsupport {

struct OnePushEnd {
    std::mutex lock;
    bool came = false;
    HRESULT failure = ZECAM_S_OK;
    int temp = 0, tint = 0;
    void result(int t, int ti) {
        std::lock_guard<std::mutex> g(lock);
        temp = t;
        tint = ti;
        came = true;
    }
    void event(unsigned code, const void* data, unsigned length) {
        if (code != EvtTempTint || length != sizeof(HRESULT) || !data) return;
        std::lock_guard<std::mutex> g(lock);
        std::memcpy(&failure, data, sizeof failure);
        came = true;
    }
    bool ended() {
        std::lock_guard<std::mutex> g(lock);
        return came;
    }
    void reset() {
        std::lock_guard<std::mutex> g(lock);
        came = false;
        failure = ZECAM_S_OK;
        temp = tint = 0;
    }
};

} // namespace testsupport
