// The saved form of a white-balance result: the keys the pipeline hands to its settings as the one-push
// result is applied, in each white-balance mode and on both pipeline depths, hold the balance the
// pipeline took, each under its own name.
#include "../frame/framefixture.h"
#include "api/core/cfgkeys.h"
#include "pixel/wbresult.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace zecam
