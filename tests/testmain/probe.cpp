// A test program for the checks of the shared main (check.cmake): one test that passes, and skips with
// and without a reason, each run alone through a filter.
#include <gtest/gtest.h>

namespace {

TEST(Probe, Passes) {
    SUCCEED();
}

TEST(Probe, SkipsWithAReason) {
    GTEST_SKIP() << "the probe's own skip";
}

TEST(Probe, SkipsWithoutAReason) {
    GTEST_SKIP();
}

} // namespace
