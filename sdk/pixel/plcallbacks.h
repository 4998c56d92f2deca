// The controller's callbacks that a pipeline object keeps copies of: 15 software callbacks (always
// present) and 11 hardware automatic-exposure callbacks (present only when the camera runs its AE
// itself). Each captures the controller only; an empty one is skipped by its caller.
#pragma once

#include "pixel/plconfig.h"

#include <functional>

namespace zecam {

struct PLSwCallbacks {
    std::function<void(unsigned code)> fnEventProc;
    std::function<void(unsigned short gain, bool fromAeHw)> fnExpoBoth;
    std::function<void(int temp, int tint)> fnTempTint;
    std::function<void(const int gains[3])> fnWbGain;
    std::function<void(const unsigned short levels[3])> fnBlackBalance;
    // A one-shot balance that found nothing to measure, or a calibration whose frames could make no
    // table: the operation's event (EvtTempTint, EvtWbGain, EvtBlack; EvtFfc, EvtDfc, EvtFpnc) and the
    // failure's status; a balance's result callback is dropped, not called.
    std::function<void(unsigned event, int32_t status)> fnBalanceFailed;
    std::function<void()> fnFfcDone;
    std::function<void()> fnDfcDone;
    std::function<void()> fnFpncDone;
    std::function<void(const double m[9])> fnIspMatrix;
    std::function<void(const int gains[3])> fnIspWB;
    std::function<void(const unsigned short levels[3])> fnIspBB;
    std::function<void(void* table)> fnIspGamma;
    std::function<unsigned(unsigned us)> fnRealExpoTime;
    std::function<int(const RECT* rect)> fnCheckRect;
};

struct PLHwCallbacks {
    std::function<int(unsigned char mode)> fnAEMode;
    std::function<int(unsigned short target)> fnAETarget;
    std::function<int(unsigned char policy)> fnAEPolicy;
    std::function<int(unsigned minTime, unsigned maxTime)> fnAETimeRange;
    std::function<int(unsigned short minGain, unsigned short maxGain)> fnAEGainRange;
    std::function<int(unsigned char threshold)> fnAEThreshold;
    std::function<int(unsigned char percent)> fnAEPeak;
    std::function<int(unsigned short a, unsigned short b)> fnAEDamp;
    std::function<int(unsigned short threshold)> fnAEOverThreshold;
    std::function<int(unsigned short policy)> fnAEOverPolicy;
    std::function<int(unsigned char hz)> fnHz;
};

} // namespace zecam
