// Level range from the camera's trailer with the one-shot save, and the histogram request.
#include "framefixture.h"

#include "../pipeline/fakecam.h"
#include "pipeline/levelrange.h"
#include "pipeline/plkeys.h"
#include "settings/implcfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace frametest;

namespace {

// Runs the trailer level step and the histogram step directly on 8-bit mono pipelines, with frames
// built in memory. A trailer frame is pixel bytes followed by a trailer whose level, histogram and
// valid fields are filled at named offsets. Effects are read back from the pipeline, the settings
// store, the event sink and a callback. Call order matters within a test, since the save, the
// histogram request and the counters carry over from one frame to the next.
Model HardwareLevelMono() {
    Model m("hw-level-mono", ZECAM_MODEL_MONO | kModelHwLevelRange);
    return m;
}

// A frame of pixels bytes and a full trailer with the level range lo..hi marked valid.
std::vector<uint8_t> TrailerFrame(size_t pixels, uint8_t lo, uint8_t hi, bool valid) {
    std::vector<uint8_t> f(pixels + 0x852, 0);
    f[pixels + kTrailerLevelLow] = lo;
    f[pixels + kTrailerLevelHigh] = hi;
    f[pixels + kTrailerLevelValid] = valid ? 1 : 0;
    return f;
}

} // namespace

TEST(LevelRange, TrailerLevelsEventAndOneShotSave) {
    test::Rig rig(HardwareLevelMono());
    auto pl = MakePipeline<PipeLine8>(&rig.model, kGray8, 8, kPixRaw8);
    BindSettings(*pl, rig.cfg.get());
    pl->InputTrailerBytes = 0x852;
    int events = 0;
    rig.pl->sinkEvent = [&](unsigned code, int, const unsigned char*) { events += code == 12; };
    rig.pl->levelRangeMode = 1;
    rig.pl->levelRangeAutoCount = 0;
    const size_t px = 16;
    auto f = TrailerFrame(px, 200, 100, true);
    TrailerLevelRange(*rig.pl, *pl, f.data(), px);
    EXPECT_EQ(pl->Param.levelLow[3], 0); // low not below high: 0..255 for the frame
    EXPECT_EQ(pl->Param.levelHigh[3], 255);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(rig.cfg->getIntDef("LevelRangeLow", -1), -1); // first valid frame: nothing saved
    TrailerLevelRange(*rig.pl, *pl, f.data(), px);
    // The saved value is the trailer's own byte, not the 0..255 used for the frame, repeated in
    // four bytes: 200 is 0xC8, giving 0xC8C8C8C8. That is too big for a signed 32-bit int, hence
    // the unsigned read.
    EXPECT_EQ(rig.cfg->getUIntDef("LevelRangeLow", 0), 200u * 0x01010101u);
    EXPECT_EQ(rig.cfg->getUIntDef("LevelRangeHigh", 0), 100u * 0x01010101u);
    EXPECT_EQ(rig.cfg->getIntDef("LevelRange", -1), 0);
    // A marker value: a second save would overwrite the 7.
    rig.cfg->putInt("LevelRangeLow", 7);
    TrailerLevelRange(*rig.pl, *pl, f.data(), px);
    EXPECT_EQ(rig.cfg->getIntDef("LevelRangeLow", -1), 7); // saved once only

    auto ok = TrailerFrame(px, 10, 90, true);
    TrailerLevelRange(*rig.pl, *pl, ok.data(), px);
    EXPECT_EQ(pl->Param.levelLow[0], 10);
    EXPECT_EQ(pl->Param.levelHigh[2], 90);
    // Invalid pair, or a frame without a known trailer: nothing changes, no event.
    auto invalid = TrailerFrame(px, 30, 60, false);
    TrailerLevelRange(*rig.pl, *pl, invalid.data(), px);
    pl->InputTrailerBytes = 0;
    TrailerLevelRange(*rig.pl, *pl, ok.data(), px);
    EXPECT_EQ(pl->Param.levelLow[0], 10);
    // Three frames at 200/100 and one at 10/90 make 4. The last call reuses the 10/90 frame, so
    // its levels could not show a change; this count shows it was ignored.
    EXPECT_EQ(events, 4);
}

namespace {
int g_histCalls = 0;
float g_lastGrey[256];
void OnHistogram(const float* y, const float*, const float*, const float*, void*) {
    ++g_histCalls;
    std::memcpy(g_lastGrey, y, sizeof g_lastGrey);
}
} // namespace

TEST(LevelRange, HistogramRequestSingleAndContinuous) {
    auto pl = MakePipeline<PipeLine8>(MonoModel(), kGray8, 8, kPixRaw8);
    pl->histogramCallback = &OnHistogram;
    // Eight pixels of value 9, so grey bin 9 must hold 8.
    std::vector<uint8_t> img(StrideOf<uint8_t>(4, 1) * 2, 9);
    g_histCalls = 0;
    pl->histogramRequest = 1; // one histogram
    for (int i = 0; i < 3; ++i)
        if (TakeHistogramRequest(*pl)) MonoHistogram(*pl, nullptr, img.data(), 4, 2, 1);
    EXPECT_EQ(g_histCalls, 1);
    EXPECT_EQ(g_lastGrey[9], 8.0f);
    pl->histogramRequest = 3; // continuous
    for (int i = 0; i < 3; ++i)
        if (TakeHistogramRequest(*pl)) MonoHistogram(*pl, nullptr, img.data(), 4, 2, 1);
    // The counter is not reset between requests: 1 from the single request plus 3 frames.
    EXPECT_EQ(g_histCalls, 4);
}

TEST(LevelRange, TrailerHistogramOnlyUnbinned) {
    static Model m = HardwareLevelMono();
    auto pl = MakePipeline<PipeLine8>(&m, kGray8, 8, kPixRaw8);
    pl->InputTrailerBytes = 0x852;
    const int w = 4, h = 2;
    std::vector<uint8_t> in(w * h + 0x852, 0);
    const uint64_t bin5 = 1234;
    // Trailer bins are 64-bit counts, so bin 5 starts 40 bytes in. The image holds only 9s, so
    // bins 5 and 9 tell which source was used.
    std::memcpy(in.data() + w * h + kTrailerHistogram + 8 * 5, &bin5, 8);
    in[w * h + kTrailerHistogramValid] = 1;
    std::vector<uint8_t> img(StrideOf<uint8_t>(w, 1) * h, 9);
    MonoHistogram(*pl, in.data(), img.data(), w, h, 1);
    EXPECT_EQ(pl->histPublished[0][5], 1234.0f);
    EXPECT_EQ(pl->histPublished[3][5], 1234.0f);
    MonoHistogram(*pl, in.data(), img.data(), w, h, 2); // bin 2: counted from the image
    EXPECT_EQ(pl->histPublished[0][5], 0.0f);
    EXPECT_EQ(pl->histPublished[0][9], 8.0f);
}
