// The chaos run on the small router: a fixed seed whose first faults cover
// every kind, each recovered with every invariant holding, and the table
// that says so; and its refusals of bad usage.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the chaos program through the shell and judges it by exit status and printed text alone.
// chaos() puts the fixed build and source directories before a test's own arguments and hands both
// results back in a Result. One test parses the table rows out of that text, the other looks for
// the usage message. No state is shared, so the tests can run in any order.
struct Result {
    int status = -1;
    std::string out;
};

Result chaos(const std::string &args) {
    Result r;
    // The shell splits args at its spaces, so one string can carry several options; stderr is
    // folded in so that messages on either stream are found.
    const std::string cmd = std::string(FABRIC_CHAOS_PATH) + " --build " + FABRIC_BINARY_DIR + " --source " +
                            FABRIC_SOURCE_DIR + " " + args + " 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    char buf[4096];
    for (size_t n; f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0;) r.out.append(buf, n);
    const int st = f != nullptr ? pclose(f) : -1;
    // A failed popen or a shell that did not exit normally gives -1, which matches neither
    // expected status, 0 or 2.
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(FabricChaos, EveryKindOfFaultRecoversWithEveryInvariantHolding) {
    // Eleven kinds: the first round of any seed has each once.
    const Result r = chaos("--seed 55 --faults 11");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> kinds = {"driver killed",
                                            "rack server killed",
                                            "active fgid manager killed",
                                            "standby fgid manager killed",
                                            "active aggregator killed",
                                            "standby aggregator killed",
                                            "directory daemon killed",
                                            "management agent killed",
                                            "fibre cut and mended",
                                            "card removed and put back",
                                            "plane shut and unshut"};
    std::map<std::string, std::pair<unsigned, unsigned>> rows;  // count, broken
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        for (const std::string &k : kinds) {
            unsigned count = 0, broken = 0;
            char ms[3][16];
            // The name must open the line; scanning starts after it. The three middle columns are
            // read as words only to reach the last: "driver killed 1 a b c 0" stores {1, 0}.
            if (l.rfind(k + " ", 0) == 0 &&
                sscanf(l.c_str() + k.size(), "%u %15s %15s %15s %u", &count, ms[0], ms[1], ms[2], &broken) == 5)
                rows[k] = {count, broken};
        }
    for (const std::string &k : kinds) {
        // Must stop here on a missing row: rows[k] would insert {0, 0}, and its broken count would
        // pass.
        ASSERT_EQ(rows.count(k), 1u) << k << "\n" << r.out;
        EXPECT_EQ(rows[k].first, 1u) << k;
        EXPECT_EQ(rows[k].second, 0u) << k;
    }
    EXPECT_NE(r.out.find("seed 55: 11 faults in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("every invariant held after every fault"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BROKEN"), std::string::npos) << r.out;
}

TEST(FabricChaos, BadUsageIsRefusedBeforeAnythingStarts) {
    for (const char *args : {"--faults 3", "--seed 1", "--seed x --faults 3", "--seed 1 --faults 0",
                             "--seed 1 --minutes -2", "--seed 1 --faults 3 extra", "--seed"}) {
        const Result r = chaos(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
        EXPECT_NE(r.out.find("usage: fabric_chaos"), std::string::npos) << args;
        EXPECT_EQ(r.out.find("starting"), std::string::npos) << args;
    }
}

}  // namespace
