// The frame size a calibration file belongs to: the ROI, else the binned resolution, then the digital
// binning factor from the low nibble of its byte (the high nibble names the method).
#include "fakecam.h"

#include "pipeline/calibcontrol.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

TEST(CalibExpectedSize, RoiBinningAndDigitalBinning) {
    struct Case {
        CamRect roi;
        uint8_t roiValid, binX, digitalBin;
        int w, h;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 1, 1, 1920, 1080},        {{0, 0, 0, 0}, 0, 2, 1, 960, 1080},
        {{0, 0, 0, 0}, 0, 1, 0x42, 960, 540},       {{0, 0, 0, 0}, 0, 1, 0x83, 640, 360},
        {{100, 50, 740, 530}, 1, 1, 1, 640, 480},   {{100, 50, 740, 530}, 1, 1, 0x42, 320, 240},
        {{100, 50, 740, 530}, 0, 1, 1, 1920, 1080},
    };
    for (const Case& c : cases) {
        Rig r(MakeModel());
        r.cam->m_roi = c.roi;
        r.cam->m_roiValid = c.roiValid;
        r.cam->m_binX = c.binX;
        r.cam->m_digitalBin = c.digitalBin;
        int w = 0, h = 0;
        CalibExpectedSize(*r.pl, w, h);
        EXPECT_EQ(w, c.w) << std::hex << int(c.digitalBin);
        EXPECT_EQ(h, c.h) << std::hex << int(c.digitalBin);
    }
}

} // namespace
} // namespace zecam::test
