// The wait scale's rule: the host's slowness from the text of /proc/loadavg and the CPU count, and the
// first-frame wait of launched programs stretched by it.
#include "waitscale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(WaitScale, HostSlownessIsTheLoadPerCpuRoundedUpWithinBounds) {
    struct Case {
        const char* loadavg;
        long cpus;
        unsigned slowness;
    };
    const Case cases[] = {
        {"0.00 0.00 0.00 1/100 1\n", 8, 1},      // idle: never below 1
        {"0.52 0.61 0.70 2/812 4242\n", 8, 1},   // quiet
        {"8.00 7.00 6.00 9/812 4242\n", 8, 1},   // one runnable thread a CPU
        {"8.01 7.00 6.00 9/812 4242\n", 8, 2},   // just beyond: rounded up
        {"16.00 1.00 1.00 17/812 4242\n", 8, 2}, // only the one-minute load counts
        {"40.25 30.00 20.00 41/900 1\n", 8, 6},  // 5.03 a CPU
        {"72.00 60.00 50.00 73/900 1\n", 8, 9},
        {"80.00 60.00 50.00 81/900 1\n", 8, 10},
        {"81.00 60.00 50.00 82/900 1\n", 8, 11}, // room beyond a load of 80
        {"320.00 60.00 50.00 82/900 1\n", 8, 40},
        {"320.01 60.00 50.00 82/900 1\n", 8, ZECAM_HOST_SLOWNESS_MAX}, // capped
        {"500.00 1.00 1.00 1/1 1\n", 8, ZECAM_HOST_SLOWNESS_MAX},
        {"99999999999999999999.99 1 1 1/1 1\n", 8, ZECAM_HOST_SLOWNESS_MAX}, // no overflow
        {"3.50 1.00 1.00 4/100 1\n", 1, 4},
        {"3.5 1.00 1.00 4/100 1\n", 2, 2}, // one decimal
        {"3 1.00 1.00 4/100 1\n", 2, 2},   // none
        {"  12.00 1 1 1/1 1\n", 4, 3},     // leading blanks
        {"12.00 1 1 1/1 1\n", 0, 1},       // no CPU count: unusable
        {"12.00 1 1 1/1 1\n", -1, 1},      // sysconf failed
        {"", 8, 1},                        // unreadable text
        {"x 1 1 1/1 1\n", 8, 1},
        {"-4.00 1 1 1/1 1\n", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loadavg) + " on " + std::to_string(c.cpus));
        EXPECT_EQ(zecam_host_slowness_of(c.loadavg, c.cpus), c.slowness);
    }
    EXPECT_EQ(zecam_host_slowness_of(nullptr, 8), 1u);
}

// A test's time-out counts every second up to the base slowness and base / slowness of it beyond, so that
// it stretches in proportion on a slower host; an absurd slowness counts as the cap.
TEST(WaitScale, TimeoutShareFollowsTheSlownessBeyondTheBase) {
    struct Case {
        unsigned slowness, permille;
    };
    for (const Case& c : {Case{0, 1000}, Case{1, 1000}, Case{ZECAM_TIMEOUT_BASE_SLOWNESS, 1000}, Case{5, 800},
                          Case{8, 500}, Case{10, 400}, Case{ZECAM_HOST_SLOWNESS_MAX, 100}, Case{1000, 100}}) {
        SCOPED_TRACE(c.slowness);
        EXPECT_EQ(zecam_timeout_share_permille(c.slowness), c.permille);
    }
}

// The scale multiplies the sanitizer's part with the host's slowness now; the first frame's wait of a
// launched program is the build's value (which holds the sanitizer's part) times the host's slowness, or
// the caller's own (already scaled) when unset.
TEST(WaitScale, SanitizerPartAndFirstFrame) {
    struct Case {
        const char* waitScale; // nullptr: unset
        unsigned sanitizer;
    };
    for (const Case& c :
         {Case{nullptr, 1}, Case{"6", 6}, Case{"20", 20}, Case{"0", 1}, Case{"101", 1}, Case{"x", 1}}) {
        SCOPED_TRACE(c.waitScale ? c.waitScale : "unset");
        if (c.waitScale)
            setenv("ZECAM_WAIT_SCALE", c.waitScale, 1);
        else
            unsetenv("ZECAM_WAIT_SCALE");
        EXPECT_EQ(zecam_sanitizer_wait_scale(), c.sanitizer);
        const unsigned scale = zecam_wait_scale();
        EXPECT_EQ(scale % c.sanitizer, 0u);
        EXPECT_GE(scale / c.sanitizer, 1u);
        EXPECT_LE(scale / c.sanitizer, ZECAM_HOST_SLOWNESS_MAX);
    }
    unsetenv("ZECAM_WAIT_SCALE");

    struct First {
        const char* firstFrameMs; // nullptr: unset
        unsigned slowness, ms;
    };
    for (const First& c :
         {First{nullptr, 1, 1234}, First{nullptr, 7, 1234}, First{"0", 3, 1234}, First{"-5", 3, 1234},
          First{"5000", 1, 5000}, First{"5000", 3, 15000}, First{"30000", 10, 300000}, First{"1", 10, 10},
          First{"4000000000", 10, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(std::string(c.firstFrameMs ? c.firstFrameMs : "unset") + " at " +
                     std::to_string(c.slowness));
        if (c.firstFrameMs)
            setenv("ZECAM_FIRST_FRAME_MS", c.firstFrameMs, 1);
        else
            unsetenv("ZECAM_FIRST_FRAME_MS");
        EXPECT_EQ(zecam_first_frame_ms_at(1234, c.slowness), c.ms);
    }
    unsetenv("ZECAM_FIRST_FRAME_MS");
}

} // namespace
