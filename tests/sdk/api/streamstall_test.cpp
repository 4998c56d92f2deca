// The stall rule every transport's stream check follows: told once when no new frame came for 10000 ms
// beyond twice the frame period; a new frame ends the stall, so the next one is told again; a stream not
// watched (paused, or frames only on triggers) is watched afresh from when it runs on.
#include "api/core/streamstall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zecam {
namespace {

TEST(StreamStall, ToldOncePerStallPastTwiceTheFramePeriod) {
    struct Step {
        uint32_t at; // ms after the start of the watch
        uint32_t mark;
        bool watched;
        bool told;
    };
    const struct {
        const char* name;
        uint32_t start;
        uint32_t period;
        std::vector<Step> steps;
    } cases[] = {
        {"no frame", 0, 0, {{10000, 0, true, false}, {10001, 0, true, true}, {90000, 0, true, false}}},
        {"long frames", 0, 7000, {{24000, 0, true, false}, {24001, 0, true, true}}},
        {"a frame ends the stall",
         0,
         100,
         {{10201, 0, true, true}, {15000, 1, true, false}, {25200, 1, true, false}, {25201, 1, true, true}}},
        {"paused, then running",
         0,
         0,
         {{10001, 0, false, false},
          {60000, 0, false, false},
          {70000, 0, true, false},
          {70001, 0, true, true}}},
        {"stalled, paused and running again",
         0,
         0,
         {{10001, 0, true, true}, {12000, 0, false, false}, {22000, 0, true, false}, {22001, 0, true, true}}},
        {"the clock wraps", 0xFFFFF000u, 0, {{10000, 0, true, false}, {10001, 0, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamStall stall;
        stall.restart(c.start);
        for (const Step& s : c.steps)
            EXPECT_EQ(stall.look(c.start + s.at, s.mark, s.watched, c.period), s.told) << s.at;
    }
    // The frame period: the exposure time in force or the automatic exposure's longest, in ms.
    EXPECT_EQ(StreamStall::FramePeriodMs(20000, 350000), 350u);
    EXPECT_EQ(StreamStall::FramePeriodMs(60000000, 350000), 60000u);
    EXPECT_EQ(StreamStall::FramePeriodMs(0xFFFFFFFFu, 0), 4294967u);
}

} // namespace
} // namespace zecam
