// LensCtl: the lens controller of a lens model, created at the first successful open and freed by close.
// The device core writes its mode words and lens messages and runs its thread.
//
// unfinished (accessories issue): the lens state machine of LensThread (focus, aperture and zoom over the
// IAF channel); until it exists the thread only lives from creation to close and the lens stays idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zecam {

class IAF;

struct LensCtl {
    static constexpr uint32_t kIdle = 5;

    uint8_t network = 0;
    IAF* channel = nullptr;
    std::atomic<uint32_t> requestedMode{kIdle};
    std::atomic<uint32_t> requestedMode2{kIdle};
    std::atomic<uint32_t> state{kIdle};
    uint8_t pendingCommand = 0;
    uint32_t pendingWord = 0;
    // Focus statistics and the lens reply, written from camera events.
    double statMean = 0;
    uint32_t statCount = 0;
    uint32_t statValue = 0;
    uint8_t replyType = 0;
    uint8_t reply[5] = {};
    std::vector<uint8_t> buffer;
    std::atomic<uint8_t> run{1};
    std::thread thread;
};

// The lens thread's body: runs while the controller's run flag is set.
void LensThread(LensCtl* lens);

} // namespace zecam
