#include "device/lensctl.h"

#include <chrono>

namespace zecam {

void LensThread(LensCtl* lens) {
    // unfinished (accessories issue): the lens state machine; the idle lens only watches its run flag.
    while (lens->run.load()) {
        lens->state = lens->requestedMode.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace zecam
