// The shared test helpers: a failed set-up fails the test binary, and a
// program that has ended does not take the test process with it.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fabric_test_child.h"

namespace {

struct ProbeRun {
    int status;
    std::string output;
};

// The probe's exit status and its output (both streams).
ProbeRun probe(const char *mode) {
    setenv("FABRIC_GUARD_PROBE", mode, 1);
    FILE *f = popen(FABRIC_TEST_GUARD_PROBE_PATH " 2>&1", "r");
    unsetenv("FABRIC_GUARD_PROBE");
    ProbeRun r{-1, ""};
    if (f == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) r.output.append(buf, n);
    const int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// The probe's output for a failure message, its skip marks disguised: CTest
// would take the marks for a skip of this test.
std::string shown(std::string out) {
    for (size_t at; (at = out.find("SKIPPED")) != std::string::npos;) out.replace(at, 7, "skipped");
    return out;
}

TEST(SetUpGuard, AFailedSetUpFailsTheBinaryAndSkipsNothing) {
    struct Case {
        const char *mode;
        int status;
        const char *says;  // a line of its output
    } cases[] = {
        {"environment", 1, "the set-up of the test environment failed: the tests of this binary cannot run\n"},
        {"suite", 1, "the set-up of test suite Probe failed: the tests of this binary cannot run\n"},
        {"", 0, "[  PASSED  ] 1 test.\n"},
        // A skip of the environment (a missing machine capability) stays one.
        {"skip", 0, "probe: no such capability on this machine\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ProbeRun r = probe(c.mode);
        EXPECT_EQ(r.status, c.status) << shown(r.output);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << shown(r.output);
        if (c.status != 0) {
            EXPECT_EQ(r.output.find("SKIPPED"), std::string::npos) << shown(r.output);
        }
    }
}

TEST(Child, TalkingToAProgramThatHasEndedFailsWithoutASignal) {
    fabric_test::Child c("/bin/true", {});
    EXPECT_EQ(c.wait(), 0);
    EXPECT_FALSE(c.say("anyone there?"));
    EXPECT_EQ(c.line(fabric_test::Child::ms(100)), "");
}

}  // namespace
