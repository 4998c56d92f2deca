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

// The refresh rebuilds the white-balance tables from the gains in force, except on a monochrome model.
TEST(PipelineHooks, RefreshRebuildsTheBalanceTablesOfAColourModel) {
    const struct {
        uint64_t flags;
        uint8_t tablesOn;
        uint8_t red100;
    } cases[] = {{0, 1, 200}, {ZECAM_MODEL_MONO, 0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Model model = MakeModel(c.flags);
        model.preview = 1;
        model.res[0] = {16, 8};
        FakeDevice* dev = NewFake(model);
        dev->pixelFormat = kPixRaw8;
        dev->formatSupported[kPixRaw8] = true;
        dev->PLNew(nullptr);
        ASSERT_NE(dev->pl8, nullptr);
        PipeLine8& pl = *dev->pl8;
        for (int i = 0; i < 256; ++i) pl.WbLut[0][i] = static_cast<uint8_t>(i);
        pl.WbLutActive = 0;
        pl.wbGain[0] = 512; // red twice green and blue, not yet in the tables
        pl.wbGain[1] = pl.wbGain[2] = 256;
        ASSERT_EQ(dev->put_IspRefresh(0x24), ZECAM_S_OK);
        uint32_t state = 0;
        ASSERT_EQ(dev->get_PipelineState(&state), ZECAM_S_OK);
        EXPECT_EQ(state, 0x24u);
        EXPECT_EQ(pl.WbLutActive, c.tablesOn);
        EXPECT_EQ(pl.WbLut[0][100], c.red100);
        dev->close();
    }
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
