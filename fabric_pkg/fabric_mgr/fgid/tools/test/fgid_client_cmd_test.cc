// The command lines of the fgid client program.
#include "fgid_client_cmd.h"

#include <gtest/gtest.h>

namespace {

using fgid_client::command;
using fgid_client::op;
using fgid_client::parse;
using fgid_client::parsed;

TEST(FgidClientCommands, WellFormedLines)
{
    command c;
    std::string error;
    ASSERT_EQ(parse("register bgp default 3 resync", &c, &error), parsed::ok);
    EXPECT_EQ(c.what, op::register_client);
    EXPECT_EQ(c.name, "bgp");
    EXPECT_EQ(c.sdr, "default");
    EXPECT_EQ(c.number, 3u);
    EXPECT_TRUE(c.resync);
    ASSERT_EQ(parse("  alloc 0x20 77 ", &c, &error), parsed::ok);
    EXPECT_EQ(c.what, op::alloc);
    EXPECT_EQ(c.number, 32u);
    EXPECT_EQ(c.tran_id, 77u);
    ASSERT_EQ(parse("program 4096 0:0x3,17:1,0:0x8 2", &c, &error), parsed::ok);
    EXPECT_EQ(c.number, 4096u);
    EXPECT_EQ(c.ack_type, 2u);
    EXPECT_EQ(fgid_client::rack_words(c.racks), (std::vector<uint64_t>{0xb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                        0, 0, 0, 1}));
    ASSERT_EQ(parse("free 4096,4097", &c, &error), parsed::ok);
    EXPECT_EQ(c.fgids, (std::vector<uint32_t>{4096, 4097}));
    ASSERT_EQ(parse("free all", &c, &error), parsed::ok);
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
    EXPECT_EQ(c.minmax, UINT32_MAX);
    // Out-of-range ids go to the manager, which judges them.
    ASSERT_EQ(parse("sdr delete lr12 12 0x400", &c, &error), parsed::ok);
    EXPECT_EQ(c.operation, 2u);
    EXPECT_EQ(c.number, 12u);
    EXPECT_EQ(c.minmax, 1024u);
    for (const char *l : {"", "   ", "# a comment", "#"}) {
        EXPECT_EQ(parse(l, &c, &error), parsed::empty) << l;
    }
}

TEST(FgidClientCommands, MalformedLinesSayWhy)
{
    const struct {
        const char *line;
        const char *why;  // start of the reason
    } cases[] = {
        {"fly away", "unknown command fly"},
        {"register bgp", "usage: register"},
        {"register bgp default 10", "bad logical router id 10"},
        {"register bgp default x", "bad logical router id x"},
        {"alloc", "usage: alloc"},
        {"alloc 0", "usage: alloc"},
        {"alloc 1025", "usage: alloc"},
        {"alloc -1", "usage: alloc"},
        {"alloc 4 0", "bad transaction id 0"},
        {"alloc 4 99999999999999999999", "bad transaction id"},
        {"program 4096", "usage: program"},
        {"program 4096 255:1", "bad rack bitmap 255:1"},
        {"program 4096 3", "bad rack bitmap 3"},
        {"program 4096 3:0x1ffffffffffffffff", "bad rack bitmap"},
        {"program x 3:1", "bad fgid x"},
        {"free", "usage: free"},
        {"free 1,,2", "bad fgid "},
        {"stats", "usage: stats"},
        {"stats pool", "usage: stats"},
        {"stats app x lr1", "bad client id x"},
        {"unregister now", "usage: unregister"},
        {"sdr add lr1", "usage: sdr"},
        {"sdr rename lr1 1", "usage: sdr"},
        {"sdr add lr1 one", "bad logical router id one"},
        {"sdr add lr1 1 -5", "bad minmax -5"},
    };
    for (auto &k : cases) {
        command c;
        std::string error;
        EXPECT_EQ(parse(k.line, &c, &error), parsed::bad) << k.line;
        EXPECT_EQ(error.rfind(k.why, 0), 0u) << k.line << ": " << error;
    }
}

TEST(FgidClientCommands, Lists)
{
    const uint32_t v[] = {4096, 4097};
    EXPECT_EQ(fgid_client::list(v, 2), "4096,4097");
    EXPECT_EQ(fgid_client::list(nullptr, 0), "-");
}

}  // namespace
