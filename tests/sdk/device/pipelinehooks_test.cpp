// The device's pipeline hooks over the fake transport: the caller's pipeline flag (AE-window marking) and
// the band workers' permission are two settings of the pipeline, and a start clears only the first; the
// state byte and the histogram hook answer as the state of the device allows.
#include "fakedevice.h"

#include "pixel/bandworkers.h"
#include "pixel/pipeline.h"

#include <gtest/gtest.h>

namespace zecam::test {
namespace {

TEST(PipelineFlag, StartClearsTheMarkAndKeepsTheBandWorkers) {
    Model model = MakeModel(0);
    model.preview = 1;
    model.res[0] = {2048, 1024}; // large enough for band workers on a many-processor machine
    FakeDevice* dev = NewFake(model);
    dev->pixelFormat = kPixRaw8;
    dev->setUseCallbackThread(false);
    dev->formatSupported[kPixRaw8] = true;
    dev->PLNew(nullptr);
    ASSERT_NE(dev->Pipeline(), nullptr);
    ASSERT_EQ(dev->put_PipelineFlag(1), ZECAM_S_OK);

    ASSERT_GE(dev->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    PipeLineBase* pl = dev->Pipeline();
    ASSERT_NE(pl, nullptr);
    int flag = -1;
    ASSERT_EQ(dev->get_PipelineFlag(&flag), ZECAM_S_OK);
    EXPECT_EQ(flag, 0) << "a start clears the mark";
    // The band workers are still allowed: with 16 processors a frame of this size gets some.
    PL_Stop(pl);
    PL_Start(pl, 16);
    EXPECT_TRUE(pl->Bands.running());
    ASSERT_EQ(dev->put_PipelineFlag(0), ZECAM_S_OK);
    PL_Stop(pl);
    PL_Start(pl, 16);
    EXPECT_TRUE(pl->Bands.running()) << "clearing the mark leaves the band workers allowed";
    dev->close();
}

TEST(PipelineHooks, WithoutPipelineOrStart) {
    const Model model = MakeModel(0);
    FakeDevice* dev = NewFake(model);
    ASSERT_EQ(dev->Pipeline(), nullptr);
    uint32_t state = 99;
    EXPECT_EQ(dev->put_IspRefresh(0x10), ZECAM_E_UNEXPECTED);
    EXPECT_EQ(dev->get_PipelineState(nullptr), ZECAM_E_POINTER);
    ASSERT_EQ(dev->get_PipelineState(&state), ZECAM_S_OK);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(dev->put_InternalCallback(nullptr, nullptr, 1), ZECAM_E_UNEXPECTED);
    dev->close();
}

} // namespace
} // namespace zecam::test
