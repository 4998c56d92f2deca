#pragma once

// Starts a simulated camera's stream in pull mode at the smallest resolution that shows the whole scene:
// a crop of the sensor shows only a part of it, and a window measured there would miss the patches.

#include "sim/usb/camerafirmware.h"
#include "sim/usb/framestream.h"

#include <zecam.h>

#include <gtest/gtest.h>

namespace testsupport {

// Call with ASSERT_NO_FATAL_FAILURE: a refused resolution or start fails the test.
inline void StartAtWholeScene(HZecam h, const zecam::sim::CameraFirmware& camera,
                              OrbcamEventCallbackExt onEvent, void* ctx) {
    const HRESULT resolutions = Zecam_get_ResolutionNumber(h);
    ASSERT_GT(resolutions, 0);
    for (int r = int(resolutions) - 1; r >= 0; --r) {
        ASSERT_EQ(Zecam_put_eSize(h, unsigned(r)), ZECAM_S_OK);
        ASSERT_EQ(DllStartPullModeWithCallbackExt(h, onEvent, ctx), ZECAM_S_OK);
        const zecam::sim::SimFrameFormat f = camera.frameFormat();
        if (r == 0 || f.sensorWidth == 0 || (f.sensorWidth <= f.width && f.sensorHeight <= f.height)) return;
        ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    }
}

} // namespace testsupport
