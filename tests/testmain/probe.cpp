// A test program for the checks of the shared main (check.cmake): one test that passes, and skips with
// and without a reason, each run alone through a filter. It is not a test of the suite: ctest runs it
// only through check.cmake, which expects the shared main to fail the skip without a reason, and any
// skip under CI. Its skips stand for a test that skips, not for a machine or camera that lacks anything.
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
