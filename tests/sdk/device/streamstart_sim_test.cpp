// On simulated cameras (umockdev-wrapper), through zecam.h: a stream stopped while a read stood inside a
// frame (the camera held back the rest of it) and started again delivers the new stream's first frame;
// the reads of the new stream do not pass it over as the rest of the frame the old one left unfinished.
#include "device/baseimpl.h"
#include "sim/usb/camerafirmware.h"
#include "sim/usb/framestream.h"
#include "sim/usb/simbus.h"
#include "tests/sdk/support/simopen.h"
#include "tests/sdk/support/waitfor.h"
#include "usb/cusb.h"

#include <zecam.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace zecam {
namespace {

// A plain bulk stream (RVA01, RVB01) and a bridge's, which closes short frames with a zero-length block
// (RVC02V4).
const char* const kRestartModels[] = {"RVA01", "RVB01", "RVC02V4"};

class StreamStart : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testsupport::OpenOnSimulatedBus(bus, GetParam(), h, &cam));
        ASSERT_EQ(Zecam_put_AutoExpoEnable(h, 0), ZECAM_S_OK);
        // Raw frames: the camera's counter is in the first samples of what the caller pulls.
        ASSERT_EQ(Zecam_put_Option(h, ZECAM_OPTION_Raw, 1), ZECAM_S_OK);
        const HRESULT n = Zecam_get_ResolutionNumber(h);
        ASSERT_GT(n, 0);
        ASSERT_EQ(Zecam_put_eSize(h, unsigned(n) - 1), ZECAM_S_OK);
        int w = 0, hgt = 0;
        ASSERT_EQ(Zecam_get_Size(h, &w, &hgt), ZECAM_S_OK);
        frame.assign(size_t(w) * hgt * 2, 0);
    }
    void TearDown() override {
        if (h) {
            Zecam_Stop(h);
            Zecam_Close(h);
        }
        bus.reset();
    }
    // The counter of the next frame pulled.
    uint32_t nextCounter() {
        OrbcamFrameInfoV4 info{};
        const HRESULT hr =
            Zecam_WaitImageV4(h, 30000 * testsupport::WaitScale(), frame.data(), 0, 0, 0, &info);
        EXPECT_EQ(hr, ZECAM_S_OK);
        return hr == ZECAM_S_OK ? sim::FrameStream::FrameCounter(cam->frameFormat(), frame.data()) : ~0u;
    }

    std::unique_ptr<sim::SimBus> bus;
    sim::CameraFirmware* cam = nullptr;
    HZecam h = nullptr;
    std::vector<uint8_t> frame;
};

TEST_P(StreamStart, TheNewStreamsFirstFrameIsDeliveredAfterAReadCutInsideAFrame) {
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    ASSERT_NE(nextCounter(), ~0u) << "the stream flows";
    // The camera holds back the third block of the next frame: the read stands inside it.
    CUsb* usb = BaseImpl::FromHandle(h)->m_usb;
    ASSERT_NE(usb, nullptr);
    const uint32_t held = cam->framesStarted();
    cam->injectStreamFault({sim::StreamFaultKind::Hold, 0, 2, 0});
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return cam->framesStarted() > held && usb->m_streamAt.load() == CUsb::kInsideFrame;
    })) << "the read never stood inside the held frame";
    ASSERT_EQ(Zecam_Stop(h), ZECAM_S_OK);
    ASSERT_EQ(usb->m_streamAt.load(), CUsb::kInsideFrame) << "the stop left the read inside the frame";
    const uint32_t first = cam->framesStarted();
    ASSERT_EQ(Zecam_StartPullModeWithCallback(h, nullptr, nullptr), ZECAM_S_OK);
    EXPECT_EQ(nextCounter(), first) << "the new stream's first frame was passed over";
}

INSTANTIATE_TEST_SUITE_P(Models, StreamStart, ::testing::ValuesIn(kRestartModels));

} // namespace
} // namespace zecam
