// R2630: the transport base of the cameras on the R2630 bridge. The bridge frames its bulk stream in its
// own block layout (UsbGrabFrame, Calc2630) and may deliver the last data block up to 32 bytes short with
// the rest in a further block; older bridges start and stop the stream with their own legacy requests.
#pragma once

#include "models/ccmos.h"

namespace zecam {

class R2630 : public CCmos {
public:
    // The family uses 14 transfers and the bridge's block layout.
    R2630(uint8_t* resolutionIndex, uint8_t bulkEndpoint, const Model* model, Implcfg* configuration,
          const char* id);

    bool OnGrabPacket(FrameContext& frame, unsigned slot) override;
    HRESULT bLegacyInit(uint16_t mode) override;
    HRESULT bLegacyFini() override;
    HRESULT Set2630Format(uint16_t a, uint16_t b);
    // One bridge register write (request 0x51, host to device: value = data, index = register, unkeyed).
    HRESULT BridgeWrite(uint16_t address, uint16_t value);
    // (register, value) pairs with BridgeWrite; stops at the first failing write and returns its status.
    HRESULT BridgePairs(const uint16_t* words, size_t count);

    // What the bridge cameras share around their sensor set-up. A still-mode switch sets the sensor up
    // again for resolution, and a ROI write for the window (all zero: the full frame), while the bridge
    // is stopped (legacy mode 4); then the gain is sent again and the bridge streams (mode 3). A window
    // whose set-up fails (the camera does not answer its id) leaves the bridge stopped.
    HRESULT SensorStillMode(uint32_t resolution, bool enter);
    void bWriteRoiHw(const CamRect& roi) override;
    HRESULT bAdjustRoi(CamRect& roi) override;
    // The sensor set up for the full frame of the current resolution and streaming (a bridge without a
    // model behind it has no sensor: 0x80004001).
    virtual HRESULT SensorStart();

protected:
    // The model's parts of those steps: its bridge and sensor set-up with a window at (x, y), the gain
    // sent again, the sensor's streaming switch after a window set-up (nothing where the set-up starts
    // the sensor itself), and whether the sensor counts window columns from the right edge.
    virtual HRESULT InitSensor(uint16_t w, uint16_t h, uint16_t x, uint16_t y);
    virtual HRESULT ResendGain() { return ZECAM_S_OK; }
    virtual HRESULT StreamOn() { return ZECAM_S_OK; }
    virtual bool MirroredColumns() const { return false; }
    // The full frame of the current resolution in the model's list.
    void FullFrame(uint16_t& width, uint16_t& height) const;
};

// A placeholder run of register-table pairs: count registers from first on, step apart, each set to
// value. The bridge and sensor set-up tables of the bridge cameras are calibration data of the camera
// models; runs keep their sizes and order where our sensor set-up has no values of its own.
template <size_t Pairs>
constexpr std::array<uint16_t, 2 * Pairs> BridgeRun(uint16_t first, uint16_t step, uint16_t value) {
    std::array<uint16_t, 2 * Pairs> t{};
    for (size_t i = 0; i < Pairs; ++i) {
        t[2 * i] = static_cast<uint16_t>(first + i * step);
        t[2 * i + 1] = value;
    }
    return t;
}

} // namespace zecam
