// The stall rule every transport's stream check follows: told once when no new frame came for 10000 ms
// beyond twice the frame period; a new frame ends the stall, so the next one is told again; a stream not
// watched (paused, or frames only on triggers) is watched afresh from when it runs on. Each attempt to
// read a frame counts only for what it allowed the camera (the frame period and 3 s): a host that ran an
// attempt late does not make a stream that sends stalled.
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

// The grab thread and a still's fetch look at the stream by attempts to read a frame, each ending without
// a frame at its time-out (the frame period and 3 s) on a host in time. On a loaded host an attempt ends
// later: what it took beyond its time-out is not counted, so that only the camera's own silence (or its
// frames discarded one after another) tells the stall.
TEST(StreamStall, AnAttemptCountsOnlyForWhatItAllowedTheCamera) {
    struct Attempt {
        uint32_t took; // ms from the attempt's start to its end without a frame
        bool told;     // the stall is told when it ends
    };
    const struct {
        const char* name;
        uint32_t start;
        uint32_t period;
        std::vector<Attempt> attempts;
    } cases[] = {
        {"in time, the camera silent",
         1000,
         350,
         {{3350, false}, {3350, false}, {3350, false}, {3350, true}}},
        {"frames discarded at once",
         1000,
         0,
         {{2000, false}, {2000, false}, {2000, false}, {2000, false}, {2000, false}, {2000, true}}},
        {"one attempt held up by the host", 1000, 350, {{11225, false}, {4300, false}, {3350, false}}},
        {"every attempt held up", 1000, 350, {{9000, false}, {9000, false}, {9000, false}, {9000, true}}},
        {"long exposures", 1000, 7000, {{30000, false}, {10000, false}, {10000, true}}},
        {"the clock wraps", 0xFFFFC000u, 0, {{20000, false}, {3000, false}, {3000, false}, {3000, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamStall stall;
        uint32_t now = c.start;
        stall.restart(now);
        unsigned n = 0;
        for (const Attempt& a : c.attempts) {
            const uint32_t start = now;
            now += a.took;
            stall.lookedFrom(start, now, c.period);
            EXPECT_EQ(stall.due(now, c.period), a.told) << "attempt " << n;
            ++n;
        }
    }
}

} // namespace
} // namespace zecam
