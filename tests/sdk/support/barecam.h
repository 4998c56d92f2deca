// A transport for tests: the operations every transport must implement, each answering success and
// doing nothing; every other operation keeps Cam's default answer. Test fakes derive from it and
// override what their tests watch.
#pragma once

#include "usb/cam.h"

#include <vector>

namespace zecam::test {

class BareCam : public Cam {
public:
    using Cam::Cam;
    bool IsOpen() override { return false; }
    HRESULT bDeviceReset() override { return 0; }
    HRESULT bIspEn(bool) override { return 0; }
    int bReadDefect(std::vector<uint8_t>&) override { return 0; }
    HRESULT bAdjustRoi(CamRect&) override { return 0; }
    HRESULT bSetLEDState(uint16_t, uint16_t, uint16_t) override { return 0; }
    int bRdEEPROM(uint32_t, uint8_t*, uint32_t) override { return 0; }
    int bWrEEPROM(uint32_t, const uint8_t*, uint32_t) override { return 0; }
    int GetEEPROMSize() override { return 0; }
    HRESULT bIspSetWB(const int32_t*) override { return 0; }
    HRESULT bIspSetBB(const uint16_t*) override { return 0; }
    HRESULT bIspSetMatrix(const double*) override { return 0; }
    HRESULT bIspSetAWBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    HRESULT bIspSetAERect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    HRESULT bIspSetABBRect(uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
    HRESULT bIspSetGamma(const void*, int) override { return 0; }
    HRESULT bPause(bool) override { return 0; }
    HRESULT bFlush() override { return 0; }
    HRESULT bSetDdrRealtime(uint8_t) override { return 0; }
    HRESULT bSetSequencerNumber(uint32_t) override { return 0; }
    HRESULT bGetHwEvent(uint16_t) override { return 0; }
    HRESULT bSetHwEvent(uint16_t, uint8_t) override { return 0; }
    HRESULT bSetTestPattern(uint32_t) override { return 0; }
};

} // namespace zecam::test
