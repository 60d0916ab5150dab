// A test binary with the set-up guard whose set-up fails as
// $FABRIC_GUARD_PROBE says: "environment" (a fatal failure in a test
// environment's SetUp), "suite" (in a SetUpTestSuite), "skip" (the
// environment skips, as for a missing machine capability); otherwise its
// one test passes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

std::string mode() {
    const char *m = getenv("FABRIC_GUARD_PROBE");
    return m != nullptr ? m : "";
}

class ProbeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (mode() == "environment") {
            FAIL() << "probe environment";
        }
        if (mode() == "skip") {
            GTEST_SKIP() << "probe: no such capability on this machine";
        }
    }
};

[[maybe_unused]] ::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new ProbeEnvironment);

class Probe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (mode() == "suite") {
            FAIL() << "probe suite";
        }
    }
};

TEST_F(Probe, Runs) { SUCCEED(); }

}  // namespace
