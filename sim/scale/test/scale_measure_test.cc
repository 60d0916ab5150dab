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
    EXPECT_GE(self.fds, 3);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const scale::Usage gone = scale::usage_of(child);
    EXPECT_EQ(gone.rss_kib, -1);
    EXPECT_EQ(gone.threads, -1);
    EXPECT_EQ(gone.fds, -1);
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
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[1].plane, 1u);
    EXPECT_EQ(planes[1].admin, 1u);
    EXPECT_EQ(planes[1].uc, 2u);
    EXPECT_EQ(planes[1].mc, 1u);
    EXPECT_FALSE(scale::all_up(planes));
    EXPECT_TRUE(scale::all_up({planes[0]}));
    EXPECT_FALSE(scale::all_up({}));  // an aggregator that did not answer
}

}  // namespace
