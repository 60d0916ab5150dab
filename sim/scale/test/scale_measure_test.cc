/*
 * Checks the measuring helpers of the scale benchmark without starting a router. The text parsers
 * get hand-written smaps and aggregator output whose sums can be worked out by hand, while the
 * /proc readers are pointed at the test's own process and at a child that has already ended. The
 * tests share no state.
 */
#include "scale_measure.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// This process shows memory, a thread and its descriptors; an ended one shows nothing.
TEST(ScaleMeasure, UsageOfALiveAndOfAnEndedProcess) {
    const scale::Usage self = scale::usage_of(getpid());
    EXPECT_GT(self.rss_kib, 0);
    EXPECT_GE(self.threads, 1);
    // Standard input, output and error make three; usage_of also counts the descriptor its own
    // opendir holds while it lists the directory.
    EXPECT_GE(self.fds, 3);
    EXPECT_GE(self.swap_kib, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Reaping the child removes its /proc entry, so no VmRSS line is read and usage_of returns its
    // defaults, -1 in each field.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const scale::Usage gone = scale::usage_of(child);
    EXPECT_EQ(gone.rss_kib, -1);
    EXPECT_EQ(gone.threads, -1);
    EXPECT_EQ(gone.fds, -1);
    EXPECT_EQ(gone.swap_kib, -1);
}

// Resident pages by mapping: a simulation library's count to the simulation, the
// product's, the system's and anonymous ones do not; a mapping after a
// simulation one is judged by its own path.
TEST(ScaleMeasure, ResidentSplitsTheSimulationsLibrariesFromTheRest) {
    const std::string smaps =
        "55d0-55e0 r-xp 00000000 08:01 12 /b/platform/sdk/libsdk.so\n"
        "Size:                 64 kB\n"
        "Rss:                  40 kB\n"
        "Pss:                  10 kB\n"
        "7f00-7f10 rw-p 00000000 00:00 0 \n"
        "Rss:                 300 kB\n"
        "Pss:                 300 kB\n"
        "7f20-7f30 r-xp 00000000 08:01 13 /b/fabric_pkg/libtoskar.so\n"
        "Rss:                  20 kB\n"
        "Pss:                   5 kB\n"
        "7f40-7f50 r--p 00000000 08:01 14 /b/sim/rackserver/librackserver.so\n"
        "Rss:                   8 kB\n"
        "Pss:                   8 kB\n"
        "7f60-7f70 r--p 00000000 08:01 15 /usr/lib/libc.so.6\n"
        "Rss:                 100 kB\n"
        "Pss:                   4 kB\n";
    const scale::Resident r = scale::resident_of_smaps(smaps, {"/b/platform/", "/b/sim/"});
    // Rss adds up as 40 + 300 + 20 + 8 + 100 and Pss as 10 + 300 + 5 + 8 + 4; only the 40 and the
    // 8 lie under the two given directories, hence 48.
    EXPECT_EQ(r.rss_kib, 468);
    EXPECT_EQ(r.pss_kib, 327);
    EXPECT_EQ(r.sim_file_kib, 48);
    EXPECT_EQ(scale::resident_of_smaps(smaps, {}).sim_file_kib, 0);
    EXPECT_GT(scale::resident_of(getpid(), {}).rss_kib, 0);
    EXPECT_EQ(scale::model_bytes_of("model 123456 bytes"), 123456);
    EXPECT_EQ(scale::model_bytes_of("error: usage"), -1);
}

TEST(ScaleMeasure, SpreadTakesTheMiddleOfAnOddOrTheMeanOfTheTwoMiddlesOfAnEvenCount) {
    const struct {
        std::vector<double> v;
        double min, median, max, total;
    } cases[] = {
        {{5}, 5, 5, 5, 5},
        {{9, 1, 4}, 1, 4, 9, 14},
        {{8, 2, 6, 4}, 2, 5, 8, 20},
    };
    for (const auto &c : cases) {
        const scale::Spread s = scale::spread(c.v);
        EXPECT_EQ(s.count, c.v.size());
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.median, c.median);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.total, c.total);
    }
    EXPECT_EQ(scale::spread({}).count, 0u);
}

TEST(ScaleMeasure, PlanesFromTheAggregatorsState) {
    const std::string state =
        "role 1 peer 0 fabric_mode 1\n"
        "rack 0 conn 0\n"
        "card 0/21 type 3 plane 0 asics 1/96 1/96 1/96 ppu 0/0/0\n"
        "plane 0 admin 0 uc 3 mc 3\n"
        "plane 1 admin 1 uc 2 mc 1\n"
        "ppu in_progress 0 plane 65535 max_planes 6\n";
    const std::vector<scale::Plane> planes = scale::planes_of(state);
    // Fatal, because the checks below index planes[1]. The card and ppu lines also contain "plane
    // <n>", but the pattern must match from the start of a line.
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[1].plane, 1u);
    EXPECT_EQ(planes[1].admin, 1u);
    EXPECT_EQ(planes[1].uc, 2u);
    EXPECT_EQ(planes[1].mc, 1u);
    // Plane 1 is listed with unicast 2, and only 3 counts as up.
    EXPECT_FALSE(scale::all_up(planes, {0, 1}));
    EXPECT_TRUE(scale::all_up(planes, {0}));  // plane 1 has no fabric card
    EXPECT_FALSE(scale::all_up(planes, {0, 2}));
    EXPECT_FALSE(scale::all_up({}, {0}));  // an aggregator that did not answer
    // all_of over an empty list would be true, so all_up tests for that case first.
    EXPECT_FALSE(scale::all_up(planes, {}));
}

}  // namespace
