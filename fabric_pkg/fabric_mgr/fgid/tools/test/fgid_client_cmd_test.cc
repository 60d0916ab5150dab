// The command lines of the fgid client program.
#include "fgid_client_cmd.h"

#include <gtest/gtest.h>

namespace {

using fgid_client::command;
using fgid_client::op;
using fgid_client::parse;
using fgid_client::parsed;

// One command object serves all the lines below, so the checks also depend on parse clearing what
// the previous line left. The number field changes meaning with the command: logical router id for
// register and sdr, count for alloc, fgid for program, client id for stats app.
TEST(FgidClientCommands, WellFormedLines) {
    command c;
    std::string error;
    ASSERT_EQ(parse("register bgp default 3 resync", &c, &error), parsed::ok);
    EXPECT_EQ(c.what, op::register_client);
    EXPECT_EQ(c.name, "bgp");
    EXPECT_EQ(c.sdr, "default");
    EXPECT_EQ(c.number, 3u);
    EXPECT_TRUE(c.resync);
    // Blanks before and after the words are skipped. Read as octal, 020 would be 16.
    ASSERT_EQ(parse("  alloc 020 77 ", &c, &error), parsed::ok);  // decimal, never octal
    EXPECT_EQ(c.what, op::alloc);
    EXPECT_EQ(c.number, 20u);
    EXPECT_EQ(c.tran_id, 77u);
    ASSERT_EQ(parse("program 4096 0:0x3,17:1,0:8 2", &c, &error), parsed::ok);  // bitmaps may be hex
    EXPECT_EQ(c.number, 4096u);
    EXPECT_EQ(c.ack_type, 2u);
    // Rack 0 is named twice and its bitmaps are ORed: 0x3 | 8 = 0xb. Each rack number is the index
    // of its word, so naming rack 17 makes the vector 18 words long, with zeros for the racks
    // between.
    EXPECT_EQ(fgid_client::rack_words(c.racks),
              (std::vector<uint64_t>{0xb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(parse("free 4096,4097", &c, &error), parsed::ok);
    EXPECT_EQ(c.fgids, (std::vector<uint32_t>{4096, 4097}));
    ASSERT_EQ(parse("free all", &c, &error), parsed::ok);
    // The word all sets a flag of its own instead of filling the fgid list.
    EXPECT_TRUE(c.all);
    ASSERT_EQ(parse("stats app 2 lr1", &c, &error), parsed::ok);
    EXPECT_EQ(c.what, op::stats_app);
    EXPECT_EQ(c.number, 2u);
    EXPECT_EQ(c.sdr, "lr1");
    ASSERT_EQ(parse("sdr add lr1 1", &c, &error), parsed::ok);
    EXPECT_EQ(c.what, op::sdr_request);
    EXPECT_EQ(c.operation, 1u);
    EXPECT_EQ(c.sdr, "lr1");
    EXPECT_EQ(c.number, 1u);
    // A minmax left out reads as UINT32_MAX, so it stays distinct from a given value such as the
    // 1024 below.
    EXPECT_EQ(c.minmax, UINT32_MAX);
    // Out-of-range ids go to the manager, which judges them.
    ASSERT_EQ(parse("sdr delete lr12 12 1024", &c, &error), parsed::ok);
    EXPECT_EQ(c.operation, 2u);
    EXPECT_EQ(c.number, 12u);
    EXPECT_EQ(c.minmax, 1024u);
    // Lines without a command get a result of their own, neither ok nor bad, so blank lines and
    // comments in an input file are not errors.
    for (const char *l : {"", "   ", "# a comment", "#"}) {
        EXPECT_EQ(parse(l, &c, &error), parsed::empty) << l;
    }
    EXPECT_TRUE(c.notes.empty());
}

// The manager keeps 40 characters of a client name and 32 of a logical
// router's: a longer one goes as it is, with a note.
TEST(FgidClientCommands, NamesTheManagerCutsAreNoted) {
    // Each name is one character over its limit.
    const std::string client(41, 'c'), lr(33, 'l');
    command c;
    std::string error;
    ASSERT_EQ(parse("register " + client + " " + lr, &c, &error), parsed::ok);
    EXPECT_EQ(c.name, client);
    // One line can earn several notes; they come in the order of its words, client name first.
    ASSERT_EQ(c.notes.size(), 2u);
    EXPECT_EQ(c.notes[0], "the manager keeps 40 characters of a client name: '" + client + "' is cut to '" +
                              client.substr(0, 40) + "'");
    EXPECT_EQ(c.notes[1], "the manager keeps 32 characters of a logical router's name: '" + lr + "' is cut to '" +
                              lr.substr(0, 32) + "'");
    for (const std::string &l : {"stats sdr " + lr, "stats app 0 " + lr, "sdr add " + lr + " 1"}) {
        ASSERT_EQ(parse(l, &c, &error), parsed::ok) << l;
        // The register line left two notes in c, so a count of one shows that each parse starts
        // the notes afresh.
        EXPECT_EQ(c.notes.size(), 1u) << l;
    }
    // Names of exactly 40 and 32 characters still fit: the limits are inclusive.
    ASSERT_EQ(parse("register " + client.substr(0, 40) + " " + lr.substr(0, 32), &c, &error), parsed::ok);
    EXPECT_TRUE(c.notes.empty());
}

// Too few or too many words, or an unknown subcommand, yield the usage line; a word that is
// present but unreadable is quoted in the reason. Register limits the router id to 0..9 itself,
// whereas sdr passes 12 on. The fgid 4294967296 is one more than 32 bits hold.
TEST(FgidClientCommands, MalformedLinesSayWhy) {
    const struct {
        const char *line;
        const char *why;  // start of the reason
    } cases[] = {
        {"fly away", "unknown command fly"},
        {"register bgp", "usage: register"},
        {"register bgp default 10", "bad logical router id '10' (0..9)"},
        {"register bgp default x", "bad logical router id 'x'"},
        {"alloc", "usage: alloc"},
        {"alloc 0", "bad count '0' (1..1024)"},
        {"alloc 1025", "bad count '1025'"},
        {"alloc -1", "bad count '-1'"},
        {"alloc 0x10", "bad count '0x10'"},  // decimal only
        {"alloc 4abc", "bad count '4abc'"},
        {"alloc 4 0", "bad transaction id '0'"},
        {"alloc 4 99999999999999999999", "bad transaction id"},
        {"program 4096", "usage: program"},
        {"program 4096 255:1", "bad rack bitmap '255:1'"},
        {"program 4096 3", "bad rack bitmap '3'"},
        {"program 4096 3:0x1ffffffffffffffff", "bad rack bitmap"},
        {"program 4096 3:0x", "bad rack bitmap"},
        {"program 4096 3:0x-1", "bad rack bitmap"},
        {"program x 3:1", "bad fgid 'x'"},
        {"program 4096 3:1 2x", "bad ack type '2x'"},
        {"free", "usage: free"},
        {"free 1,,2", "bad fgid ''"},
        {"free 4096,0x1001", "bad fgid '0x1001'"},
        {"free 4294967296", "bad fgid '4294967296'"},
        {"stats", "usage: stats"},
        {"stats pool", "usage: stats"},
        {"stats app x lr1", "bad client id 'x'"},
        {"stats pool +1", "bad pool id '+1'"},
        {"unregister now", "usage: unregister"},
        {"sdr add lr1", "usage: sdr"},
        {"sdr rename lr1 1", "usage: sdr"},
        {"sdr add lr1 one", "bad logical router id 'one'"},
        {"sdr add lr1 1 -5", "bad minmax '-5'"},
    };
    for (auto &k : cases) {
        // A fresh command and error for each row keep one row's result from satisfying the next.
        command c;
        std::string error;
        EXPECT_EQ(parse(k.line, &c, &error), parsed::bad) << k.line;
        // With position 0, rfind matches only at the start, so a row may leave out the end of the
        // message.
        EXPECT_EQ(error.rfind(k.why, 0), 0u) << k.line << ": " << error;
    }
}

TEST(FgidClientCommands, Lists) {
    const uint32_t v[] = {4096, 4097};
    EXPECT_EQ(fgid_client::list(v, 2), "4096,4097");
    // An empty list prints as a dash, so the field in an answer is never blank; the null pointer
    // is fine with a count of 0.
    EXPECT_EQ(fgid_client::list(nullptr, 0), "-");
}

}  // namespace
