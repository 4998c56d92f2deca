// The saved form of a white-balance result: the keys the pipeline hands to its settings as the one-push
// result is applied, in each white-balance mode and on both pipeline depths, hold the balance the
// pipeline took, each under its own name.
#include "../frame/framefixture.h"
#include "api/core/cfgkeys.h"
#include "pixel/wbresult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace zecam {
namespace {

using frametest::ColourModel;
using frametest::MakePipeline;
using Saved = std::map<std::string, int32_t>;

template <typename P>
void ExpectSavedResult(bool tempTint) {
    auto pl = MakePipeline<P>(ColourModel(), sizeof(typename P::Sample) == 1 ? kRgb24 : kRgb48,
                              sizeof(typename P::Sample) == 1 ? 8 : 12,
                              sizeof(typename P::Sample) == 1 ? kPixRaw8 : kPixRaw12);
    pl->TempTint = tempTint ? 1 : 0;
    Saved saved;
    pl->SaveKey = [&saved](const char* key, int32_t value) { saved[key] = value; };
    // A reddish grey: the red mean twice the green, the blue three quarters of it, so that the red and
    // the blue gain differ.
    const uint32_t n = 100;
    if constexpr (sizeof(typename P::Sample) == 1)
        ApplyWbResult8(pl.get(), n, n, n, 200.0 * n, 100.0 * n, 75.0 * n);
    else
        ApplyWbResult16(pl.get(), n, n, n, 200.0 * n, 100.0 * n, 75.0 * n);
    Saved want;
    if (tempTint) {
        want = {{kKeyWhiteBalanceTemp, pl->Param.wbA}, {kKeyWhiteBalanceTint, pl->Param.wbB}};
    } else {
        EXPECT_NE(pl->wbGain[0], pl->wbGain[2]) << "the red and the blue gain must differ";
        want = {{kKeyWBGainR, pl->wbGain[0] - 128},
                {kKeyWBGainG, pl->wbGain[1] - 128},
                {kKeyWBGainB, pl->wbGain[2] - 128}};
    }
    EXPECT_EQ(saved, want);
}

TEST(WbResult, SavesTheBalanceTakenUnderItsOwnKeys) {
    struct Case {
        const char* what;
        void (*run)(bool);
        bool tempTint;
    } const cases[] = {
        {"8-bit pipeline, gains", ExpectSavedResult<PipeLine8>, false},
        {"16-bit pipeline, gains", ExpectSavedResult<PipeLine16>, false},
        {"8-bit pipeline, temperature and tint", ExpectSavedResult<PipeLine8>, true},
        {"16-bit pipeline, temperature and tint", ExpectSavedResult<PipeLine16>, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(c.tempTint);
    }
}

// A result the balance cannot express (a temperature or tint outside its range, a gain that rounds to
// nothing) is refused on both pipelines: the balance in force stays and nothing is saved, never set at the
// nearest end of the range. Means within the range are taken.
template <typename P>
void ExpectRangeKept(bool tempTint, const double means[3], bool taken) {
    auto pl = MakePipeline<P>(ColourModel(), sizeof(typename P::Sample) == 1 ? kRgb24 : kRgb48,
                              sizeof(typename P::Sample) == 1 ? 8 : 12,
                              sizeof(typename P::Sample) == 1 ? kPixRaw8 : kPixRaw12);
    pl->TempTint = tempTint ? 1 : 0;
    const int32_t gains[3] = {300, 256, 200};
    std::copy(gains, gains + 3, pl->wbGain);
    pl->Param.wbA = 4000;
    pl->Param.wbB = 1300;
    int saves = 0;
    pl->SaveKey = [&saves](const char*, int32_t) { ++saves; };
    const uint32_t n = 64;
    bool got = false;
    if constexpr (sizeof(typename P::Sample) == 1)
        got = ApplyWbResult8(pl.get(), n, n, n, means[0] * n, means[1] * n, means[2] * n);
    else
        got = ApplyWbResult16(pl.get(), n, n, n, means[0] * n, means[1] * n, means[2] * n);
    EXPECT_EQ(got, taken);
    if (taken) {
        EXPECT_GT(saves, 0);
        if (tempTint) {
            EXPECT_GE(pl->Param.wbA, 2010);
            EXPECT_LE(pl->Param.wbA, 14990);
            EXPECT_GE(pl->Param.wbB, 200);
            EXPECT_LE(pl->Param.wbB, 2500);
        }
        return;
    }
    EXPECT_EQ(saves, 0) << "a refused result was saved";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pl->wbGain[c], gains[c]) << "gain " << c << " changed";
    EXPECT_EQ(pl->Param.wbA, 4000);
    EXPECT_EQ(pl->Param.wbB, 1300);
}

TEST(WbResult, AResultOutsideTheRangeIsRefusedAndTheBalanceKept) {
    struct Case {
        const char* what;
        bool tempTint;
        double means[3];
        bool taken;
    } const cases[] = {
        {"reddish grey, temperature and tint", true, {200, 100, 75}, true},
        {"red light past the warm end", true, {250, 12, 6}, false},
        {"blue light past the cold end", true, {6, 12, 250}, false},
        {"green light past the tint's end", true, {10, 250, 10}, false},
        {"magenta light past the tint's end", true, {250, 10, 250}, false},
        {"reddish grey, gains", false, {200, 100, 75}, true},
        {"no red worth a gain (past 256 to 1)", false, {1, 300, 300}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRangeKept<PipeLine8>(c.tempTint, c.means, c.taken);
        ExpectRangeKept<PipeLine16>(c.tempTint, c.means, c.taken);
    }
}

} // namespace
} // namespace zecam
