// Linked into every test binary (fabric_test()): a failure in the set-up of
// a test environment or of a test suite ends the binary with a failure.
// GoogleTest would instead mark every test it then cannot run as skipped,
// and CTest counts a skipped test as not failed.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

[[noreturn]] void fail_binary(const char *what, const char *name) {
    printf("%s%s failed: the tests of this binary cannot run\n", what, name);
    fflush(stdout);
    fflush(stderr);
    _Exit(1);
}

class SetUpGuard : public ::testing::EmptyTestEventListener {
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &unit) override {
        if (unit.ad_hoc_test_result().Failed()) {
            fail_binary("the set-up of the test environment", "");
        }
    }
    // A suite whose SetUpTestSuite failed has its tests started only to be skipped.
    void OnTestStart(const ::testing::TestInfo &) override {
        const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
            fail_binary("the set-up of test suite ", suite->name());
        }
    }
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SetUpGuard);
    return true;
}();

}  // namespace
