// The main of every test program. A skipped test must say why (GTEST_SKIP() << "reason"). Under CI
// (CI=true) a skip fails the test: the CI machine has everything the tests need, so a skip there means
// that something is broken (a missing package, a simulator that did not start), not that a test does
// not apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

bool skipSaysWhy(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.skipped() && part.message() != nullptr && part.message()[0] != '\0') return true;
    }
    return false;
}

class SkipPolicy : public testing::EmptyTestEventListener {
public:
    explicit SkipPolicy(bool ci_) : ci(ci_) {}

    // Runs before the result printer's OnTestEnd, so the added failure is reported with the test.
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult& result = *info.result();
        if (!result.Skipped()) return;
        if (ci) {
            ADD_FAILURE() << "skipped under CI (CI=true): the CI machine has everything the tests need, "
                             "so this skip means something is broken";
            return;
        }
        // A skip of a whole suite or program carries its reason in the suite's or program's result.
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        const testing::TestSuite* suite = unit.current_test_suite();
        if (skipSaysWhy(result) || (suite && skipSaysWhy(suite->ad_hoc_test_result())) ||
            skipSaysWhy(unit.ad_hoc_test_result()))
            return;
        ADD_FAILURE() << "skipped without a reason: GTEST_SKIP() << \"why\"";
    }

private:
    bool ci;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const bool ci = underCi();
    testing::UnitTest::GetInstance()->listeners().Append(new SkipPolicy(ci));
    int rc = RUN_ALL_TESTS();
    // A program that ran no test (a filter or a shard that matches nothing, a test left out of the build)
    // proves nothing, so it does not pass. Listing the tests runs none by design.
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (!GTEST_FLAG_GET(list_tests) && unit.test_to_run_count() == 0) {
        std::fprintf(stderr, "no test ran (filter or shard matches none): failing the run\n");
        rc = 1;
    }
    // Whatever slipped past the listener (a skip outside any test's own result) still fails under CI.
    const int skipped = unit.skipped_test_count();
    if (ci && skipped > 0) {
        std::fprintf(stderr, "%d test(s) skipped under CI (CI=true): failing the run\n", skipped);
        rc = 1;
    }
    return rc;
}
