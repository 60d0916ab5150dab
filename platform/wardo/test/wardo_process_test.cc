// The debug agent end to end: processes serving a command table
// (wardo_peer) and the tool that lists and runs their commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"

namespace {

using fabric_test::Child;

// Two peers share the name fabd and differ in rack and slot, so the name alone is ambiguous until
// an option, or the end of one peer, leaves a single match.
class Debug : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = start("fabd", "0", "1");
        b_ = start("fabd", "1", "255");
    }

    static std::unique_ptr<Child> start(const char *name, const char *rack, const char *slot) {
        auto c = std::make_unique<Child>(WARDO_PEER_PATH, std::vector<std::string>{name, rack, slot});
        // Waiting for READY keeps a test from running the tool before the peer's server is up.
        EXPECT_EQ(c->line(), "READY");
        return c;
    }

    static fabric_test::CommandResult cli(const std::vector<std::string> &words) {
        std::string cmd = WARDO_CLI_PATH;
        // Single quotes keep characters such as < and spaces within one word; a word must not
        // itself contain a single quote.
        for (const std::string &w : words) cmd += " '" + w + "'";
        return fabric_test::run_command(cmd);
    }

    std::string who(const Child &c, const char *rack, const char *slot) {
        // Role 1 and instance 255 are the constants wardo_peer passes to wardo_srvr_init; only
        // pid, rack and slot vary.
        return "fabd (pid " + std::to_string(c.pid()) + " role 1 rack " + rack + " slot " + slot + " instance 255)";
    }

    // Declared before the children, so it exists before SetUp starts them and is destroyed after
    // they are.
    fabric_test::TempRoot root_;
    std::unique_ptr<Child> a_, b_;
};

TEST_F(Debug, ListsProcessesAndTheirCommands) {
    auto r = cli({"processes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(who(*a_, "0", "1") + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(who(*b_, "1", "255") + "\n"), std::string::npos) << r.output;

    r = cli({"fabd", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("2 processes fabd; pick one with --pid, --rack or --slot"), std::string::npos) << r.output;
    r = cli({"--rack", "0", "fabd", "list"});
    EXPECT_EQ(r.status, 0);
    // The usages come in table order, and the null row that ends the table is not listed.
    EXPECT_EQ(r.output, "display router\ndisplay rack <racknum>\necho <word> <word>\nbig\nset debug <0|1>\n");
    EXPECT_EQ(cli({"--pid", std::to_string(b_->pid()), "fabd", "list"}).status, 0);

    b_.reset();  // its process ends
    r = cli({"processes"});
    // Compared whole rather than searched, so a leftover entry for the ended peer would fail here.
    EXPECT_EQ(r.output, who(*a_, "0", "1") + "\n");
    EXPECT_EQ(cli({"fabd", "list"}).status, 0) << "one left";
}

TEST_F(Debug, RunsACommandWithItsWords) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {{"display", "router"}, 0, "router: 2 racks\n"},
        {{"display", "rack", "3"}, 0, "rack 3\n"},
        {{"display", "rack"}, 0, "Rack number not provided\n"},  // a trailing parameter left out
        {{"echo", "a", "b", "c", "d"}, 0, "words: a b c d\n"},   // more words than the usage
        {{"set", "debug", "1"}, 0, "debug 1\n"},
    };
    for (const Case &c : cases) {
        // Slot 1 selects a_ alone, since b_ sits in slot 255.
        std::vector<std::string> w{"--slot", "1", "fabd", "run"};
        w.insert(w.end(), c.words.begin(), c.words.end());
        auto r = cli(w);
        EXPECT_EQ(r.status, c.status) << c.words[0];
        EXPECT_NE(r.output.find(c.out), std::string::npos) << r.output;
    }
    // "display" alone is too short for either display row, so the tool fails and prints the
    // usages.
    auto r = cli({"--slot", "1", "fabd", "run", "display"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("no command of fabd matches; its commands:\n  display router\n"), std::string::npos)
        << r.output;
    r = cli({"--slot", "1", "fabd", "run", "big"});
    EXPECT_EQ(r.status, 0);
    // The peer writes 5 MiB, but 4u << 20 is 4194304, so the output is that many bytes plus the
    // notice, and the status stays 0.
    EXPECT_EQ(r.output.size(), (4u << 20) + std::string("\n... output cut at 4194304 bytes\n").size());
}

TEST_F(Debug, UsageAndMissingProcesses) {
    // Status 1 means no process fits the selection, 2 a command line the tool cannot use, and 0
    // that help was asked for.
    struct Case {
        std::vector<std::string> words;
        int status;
        const char *says;
    } cases[] = {
        {{"nobody", "list"}, 1, "no process nobody serves debug commands"},
        {{"--rack", "7", "fabd", "list"}, 1, "with that pid, rack and slot"},
        {{}, 2, "usage: wardo_cli"},
        {{"fabd"}, 2, "list or run expected"},
        {{"fabd", "run"}, 2, "run needs the command's words"},
        {{"--rack", "x", "fabd", "list"}, 2, "bad option --rack"},
        {{"--help"}, 0, "usage: wardo_cli processes"},
    };
    for (const Case &c : cases) {
        auto r = cli(c.words);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

}  // namespace
