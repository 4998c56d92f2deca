// The parameters of automatic exposure: values taken, repeated and refused, the search state a new target
// resets, and what a camera that runs AE itself is told.
#include "fakecam.h"
#include "pixel/pipeline.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace zecam;
using namespace zecam::test;

namespace {

// The cases share one pipeline and run in table order, so each starts from what the earlier ones
// left. The refused 15 and 221 still read 120, the value before any target was taken, and "target
// again" gets ZECAM_S_FALSE only because the case before it stored 220. Moving or removing a row
// can change what later rows expect.
TEST(AeParams, TakenRepeatedAndRefused) {
    Model m = MakeModel();
    m.autoexpostep = 3;
    Rig r(m);
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    struct Case {
        const char* what;
        std::function<HRESULT()> set;
        HRESULT hr;
        std::function<int()> read;
        int want;
    } cases[] = {
        {"target 15", [&] { return r.pl->SetAutoExpoTarget(15); }, ZECAM_E_INVALIDARG,
         [&] { return pl.Param.aeTarget; }, 120},
        {"target 221", [&] { return r.pl->SetAutoExpoTarget(221); }, ZECAM_E_INVALIDARG,
         [&] { return pl.Param.aeTarget; }, 120},
        {"target 16", [&] { return r.pl->SetAutoExpoTarget(16); }, ZECAM_S_OK,
         [&] { return pl.Param.aeTarget; }, 16},
        {"target 220", [&] { return r.pl->SetAutoExpoTarget(220); }, ZECAM_S_OK,
         [&] { return pl.Param.aeTarget; }, 220},
        {"target again", [&] { return r.pl->SetAutoExpoTarget(220); }, ZECAM_S_FALSE,
         [&] { return pl.Param.aeTarget; }, 220},
        // Kept in a byte: a wider value is refused whole, not cut to its low byte (100).
        {"target above a byte", [&] { return r.pl->SetAutoExpoTarget(256 + 100); }, ZECAM_E_INVALIDARG,
         [&] { return pl.Param.aeTarget; }, 220},
        {"threshold", [&] { return r.pl->SetAeThreshold(9); }, ZECAM_S_OK,
         [&] { return pl.Param.aeThreshold; }, 9},
        {"threshold in force", [&] { return r.pl->SetAeThreshold(8); }, ZECAM_S_OK,
         [&] { return pl.aeThresholdWork; }, 8},
        {"threshold again", [&] { return r.pl->SetAeThreshold(8); }, ZECAM_S_FALSE,
         [&] { return pl.aeThresholdWork; }, 8},
        {"trigger", [&] { return r.pl->SetAeThldTrigger(20); }, ZECAM_S_OK,
         [&] { return pl.Param.aeThldTrigger; }, 20},
        {"trigger again", [&] { return r.pl->SetAeThldTrigger(20); }, ZECAM_S_FALSE,
         [&] { return pl.Param.aeThldTrigger; }, 20},
        {"time damping", [&] { return r.pl->SetExpoDamp(false, 300); }, ZECAM_S_OK,
         [&] { return pl.Param.expoTimeDamp; }, 300},
        {"gain damping", [&] { return r.pl->SetExpoDamp(true, 700); }, ZECAM_S_OK,
         [&] { return pl.Param.expoGainDamp; }, 700},
        {"gain damping again", [&] { return r.pl->SetExpoDamp(true, 700); }, ZECAM_S_FALSE,
         [&] { return pl.Param.expoGainDamp; }, 700},
        {"percent", [&] { return r.pl->SetAePercent(10); }, ZECAM_S_OK, [&] { return pl.Param.aePercent; },
         10},
        {"percent 101", [&] { return r.pl->SetAePercent(101); }, ZECAM_E_INVALIDARG,
         [&] { return pl.Param.aePercent; }, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(), c.hr) << c.what;
        // Read only after the setter has run, and for refused values too: 256 + 100 must leave the
        // 220 taken earlier in place.
        EXPECT_EQ(c.read(), c.want) << c.what;
    }
    // No hardware AE: the camera is told nothing.
    EXPECT_TRUE(r.cam->calls.empty());
}

TEST(AeParams, NewTargetRestartsTheSearch) {
    Model m = MakeModel();
    // The frame count expected below is this interval less one: with 4, the count restarts at 3.
    m.autoexpostep = 4;
    Rig r(m);
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    // Both fields are moved off the values expected after the call, so the checks can't pass on
    // leftover state.
    pl.aeStatus = 2;
    pl.aeFrameCount = 0;
    // 90 differs from the initial target of 120, so this is a real change and not a repeat.
    EXPECT_EQ(r.pl->SetAutoExpoTarget(90), ZECAM_S_OK);
    EXPECT_EQ(pl.aeStatus, 0);
    EXPECT_EQ(pl.aeFrameCount, 3); // the next stale frame is acted on
}

// A camera that runs AE itself gets each value once its AE is set up; a value above 100 never reaches it.
TEST(AeParams, HardwareAeCallbacksAndThePercentOnTheCamera) {
    Model m = MakeModel();
    Rig r(m);
    r.cam->features = kFeatHardwareAe | kFeatAePercent;
    r.pl->PLNew(nullptr);
    PipeLineBase& pl = *r.pl->Pipeline();
    // Taken and stored, but not passed on while hardwareAeReady is unset. The 7 is not sent later
    // either: the call list below holds only the 6.
    EXPECT_EQ(r.pl->SetAeThreshold(7), ZECAM_S_OK);
    EXPECT_TRUE(r.cam->calls.empty()) << "before the AE set-up";
    pl.hardwareAeReady = true;
    // The percentage reaches the camera through bSetAePercent only while streaming; the end of the
    // test clears this flag to show the difference.
    r.pl->streaming = true;
    EXPECT_EQ(r.pl->SetAutoExpoTarget(100), ZECAM_S_OK);
    EXPECT_EQ(r.pl->SetAeThreshold(6), ZECAM_S_OK);
    EXPECT_EQ(r.pl->SetAeThreshold(6), ZECAM_S_FALSE);
    // Each damping call sends the time and gain values together, so this one carries a gain
    // damping of 0 and the next repeats the 250 beside its 500.
    EXPECT_EQ(r.pl->SetExpoDamp(false, 250), ZECAM_S_OK);
    EXPECT_EQ(r.pl->SetExpoDamp(true, 500), ZECAM_S_OK);
    EXPECT_EQ(r.pl->SetAePercent(50), ZECAM_S_OK);
    EXPECT_EQ(r.pl->SetAePercent(150), ZECAM_E_INVALIDARG);
    // The whole list is compared, so order and absence count as well. Seven setter calls give six
    // entries: the repeated 6 and the refused 150 add none, while the percentage of 50 adds two.
    EXPECT_EQ(r.cam->calls,
              (std::vector<std::string>{"bSetAETarget(100)", "bSetAEThreshold(6)", "bSetAEDamp(250,0)",
                                        "bSetAEDamp(250,500)", "bSetAEPeak(50)", "bSetAePercent(50)"}));
    r.cam->fail["bSetAETarget"] = ZECAM_E_FAIL;
    // 101 rather than 100 again, since a repeated value would not get as far as the camera's
    // failure.
    EXPECT_EQ(r.pl->SetAutoExpoTarget(101), ZECAM_E_FAIL);
    EXPECT_EQ(pl.Param.aeTarget, 101) << "stored before the camera refused it";
    // Not started: the percentage stays with the pipeline.
    r.pl->streaming = false;
    r.cam->clear();
    // ZECAM_S_FALSE does not mean a repeat here, as 60 follows 50. The peak call still goes out;
    // only bSetAePercent is held back.
    EXPECT_EQ(r.pl->SetAePercent(60), ZECAM_S_FALSE);
    EXPECT_EQ(r.cam->calls, std::vector<std::string>{"bSetAEPeak(60)"});
}

} // namespace
