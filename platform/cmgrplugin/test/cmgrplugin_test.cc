/*
 * Runs a client of the card-manager plug-in on a loop thread and checks, line by line, the
 * callbacks it gets. The tests steer the card from their own thread, through the test calls or the
 * "cmgr" control commands, while the client's calls run on the loop. Each callback becomes one
 * text line in the client's list, and a test waits for the number it expects and compares them in
 * order. The card's state is shared by the whole process, so the fixture resets it before it
 * connects. Tests without the fixture cover refused command words and failures on demand.
 */
#include "sfe_cmgr_plugin_quenby.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_card.h"
#include "fabric_test_loop.h"
#include "sfe_cmgr_plugin_quenby_test.h"

namespace {

using fabric_test::format;

// A client: every callback as one line (loop thread only).
struct Client {
    sfe_cmgr_plugin_quenby_hdl_t h = nullptr;
    std::vector<std::string> events;

    // The callbacks are lambdas without captures, as plain function pointers need; the client
    // comes back through ctx, which create sets to this. The Client must therefore stay in place
    // until its handle is destroyed.
    static Client *of(void *ctx) { return static_cast<Client *>(ctx); }
    // Only its address matters: a response must carry the same handler that the request gave.
    static void handler() {}

    void create(loopa_t *loop) {
        // A failed ASSERT leaves only create, so the caller carries on with h still null.
        ASSERT_EQ(sfe_cmgr_plugin_quenby_handle_create(&h, loop, this), 0);
        sfe_cmgr_plugin_quenby_set_connect_callback(
            h, [](void *ctx, int st) { of(ctx)->events.push_back(format("connect %d", st)); });
        sfe_cmgr_plugin_quenby_set_disconnect_callback(
            h, [](void *ctx, int flag) { of(ctx)->events.push_back(format("disconnect %d", flag)); });
        sfe_cmgr_plugin_quenby_set_error_callback(
            h, [](void *ctx, int code) { of(ctx)->events.push_back(format("error %d", code)); });
        sfe_cmgr_plugin_quenby_set_fe_state_update_notify_callback(
            h, [](void *ctx, const sfe_cmgr_fe_state_update_t *m) {
                of(ctx)->events.push_back(format("fe 0x%x slot %u pd %u bitmap 0x%x power %u bits 0x%llx info %s",
                                                 m->present, m->word0, m->board_type, m->bitmap, m->power_state,
                                                 static_cast<unsigned long long>(m->change_bits),
                                                 m->pwr_fail_info != nullptr ? m->pwr_fail_info : "-"));
            });
        sfe_cmgr_plugin_quenby_set_sfe_cmgr_reg_read_response_callback(
            h, [](void *ctx, const sfe_cmgr_reg_read_t *r, void *, int status, sfe_cmgr_plugin_quenby_handler_t hd) {
                std::string line = format("read status %d handler %d:", status, hd == &Client::handler);
                for (uint32_t i = 0; i < r->count; i++) {
                    const sfe_cmgr_reg_entry_t &e = r->entry[i];
                    line += format(" [0x%x %u %u %llu", e.present, e.slot, e.reg_index,
                                   static_cast<unsigned long long>(e.reg_offset));
                    // Results are printed only when their flag is set, so a failed entry shows r1
                    // and no r2.
                    if (e.present & SFE_CMGR_REG_RESULT1)
                        line += format(" r1 0x%llx", static_cast<unsigned long long>(e.result1));
                    if (e.present & SFE_CMGR_REG_RESULT2)
                        line += format(" r2 0x%llx", static_cast<unsigned long long>(e.result2));
                    line += "]";
                }
                of(ctx)->events.push_back(line);
            });
    }
};

// Gives each test a connected client on the sample card. Every test starts with two events on
// their way, the connect and the power state, and has to take them first.
class CmgrPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the connect: it clears failures, registers and change bits left by an
        // earlier test.
        sfe_cmgr_plugin_quenby_test_reset();
        loop_.run([&] {
            c_.create(loop_.loop());
            ASSERT_EQ(sfe_cmgr_plugin_quenby_connect(c_.h, nullptr), 0);
        });
    }
    void TearDown() override {
        // The handle is destroyed while the loop still runs, since run needs it, and before c_
        // goes away, since the callbacks write to it.
        loop_.run([&] { sfe_cmgr_plugin_quenby_handle_destroy(c_.h); });
        loop_.stop();
    }
    // Waits for at least count events but takes all that are there, so a surplus one that has
    // arrived fails the comparison. A timeout is recorded and the events so far are still
    // returned.
    std::vector<std::string> take(size_t count) {
        EXPECT_TRUE(loop_.wait_for([&] { return c_.events.size() >= count; })) << "got " << c_.events.size();
        std::vector<std::string> got;
        loop_.run([&] {
            got = c_.events;
            c_.events.clear();
        });
        return got;
    }
    int read(std::vector<sfe_cmgr_reg_entry_t> entries) {
        sfe_cmgr_reg_read_t req = {};
        req.count = static_cast<uint32_t>(entries.size());
        // The copy stops at the array's size while count keeps the full number, so an oversized
        // list reaches the plug-in as a count that is too large.
        for (size_t i = 0; i < entries.size() && i < SFE_CMGR_REG_READ_MAX; i++) req.entry[i] = entries[i];
        int rc = 0;
        loop_.run([&] {
            rc = sfe_cmgr_plugin_quenby_sfe_cmgr_reg_read_request(c_.h, &req, &Client::handler);
            // errno belongs to the loop thread, so it has to be saved there for the test thread to
            // check.
            err_ = errno;
        });
        return rc;
    }
    // Present bits 0xF carry no result flag. In the responses 0x1f is then an entry with r1 only
    // and 0x3f one with r1 and r2.
    static sfe_cmgr_reg_entry_t entry(uint32_t slot, uint64_t offset) { return {0xF, slot, 0, offset, 0, 0, 0}; }

    // Declared first, so the simulated card is there before the loop and the client and is
    // destroyed after them.
    fabric_test::SimCard card_{"0/FC0", fabric_test::read_file(SIMROUTER_SAMPLE)};
    fabric_test::LoopThread loop_;
    Client c_;
    int err_ = 0;  // errno of the last call on the loop
};

TEST_F(CmgrPlugin, ConnectThenThePoweredCard) {
    EXPECT_EQ(take(2),
              (std::vector<std::string>{"connect 0", "fe 0x3f slot 21 pd 27037 bitmap 0x7 power 1 bits 0x0 info -"}));
    loop_.run([&] {
        // The connect event has been taken, so the handle is connected and the answer is EISCONN,
        // not EALREADY.
        EXPECT_EQ(sfe_cmgr_plugin_quenby_connect(c_.h, nullptr), -1);
        EXPECT_EQ(errno, EISCONN);
    });
    // The bits are copied into updates when they are posted, so they must be set before both
    // updates below.
    sfe_cmgr_plugin_quenby_test_set_change_bits(0x240);
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_fe_update(SFE_CMGR_FE_POWER_DOWN, 0x2, "power domain 1"), 1);
    // Without a bitmap the update names every ASIC, 0x7 for the three on this card.
    EXPECT_EQ(ctlchan_test_run("cmgr fe up"), "fe up sent to 1 handle\n");
    EXPECT_EQ(take(2),
              (std::vector<std::string>{"fe 0x3f slot 21 pd 27037 bitmap 0x2 power 2 bits 0x240 info power domain 1",
                                        "fe 0x3f slot 21 pd 27037 bitmap 0x7 power 1 bits 0x240 info -"}));
}

TEST_F(CmgrPlugin, RegisterReadsAndTheirFailures) {
    take(2);
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_reg(SFE_CMGR_CLK_REG_OFFSET), 0x3FFFFu);  // three ASICs, all clocks
    EXPECT_EQ(ctlchan_test_run("cmgr clock 1 core fail"), "");
    EXPECT_EQ(ctlchan_test_run("cmgr clock 2 serdes3 fail"), "");
    // Core of ASIC 1 is 0x20 << 6 = 0x800 and serdes3 of ASIC 2 is 0x8 << 12 = 0x8000; 0x3FFFF
    // without these two bits is 0x377FF.
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_reg(SFE_CMGR_CLK_REG_OFFSET), 0x377FFu);
    // Register 12 does not exist yet: its entry fails alone, while the other entry and the status
    // are good.
    ASSERT_EQ(read({entry(21, 776), entry(99, 12)}), 0);
    EXPECT_EQ(take(1), (std::vector<std::string>{
                           "read status 0 handler 1: [0x3f 21 0 776 r1 0x0 r2 0x377ff] [0x1f 99 0 12 r1 0xdeadbea7]"}));

    // The failure is limited to two requests, so of the three reads below the last one gets the
    // value.
    EXPECT_EQ(ctlchan_test_run("cmgr read fail 0 2"), "");
    EXPECT_EQ(ctlchan_test_run("cmgr reg 12 0x55"), "");
    ASSERT_EQ(read({entry(21, 12)}), 0);
    ASSERT_EQ(read({entry(21, 12)}), 0);
    ASSERT_EQ(read({entry(21, 12)}), 0);
    EXPECT_EQ(take(3), (std::vector<std::string>{"read status 0 handler 1: [0x1f 21 0 12 r1 0xdeadbea7]",
                                                 "read status 0 handler 1: [0x1f 21 0 12 r1 0xdeadbea7]",
                                                 "read status 0 handler 1: [0x3f 21 0 12 r1 0x0 r2 0x55]"}));
    // A failing status leaves the entries as sent, here with present bits 0xf and no results.
    EXPECT_EQ(ctlchan_test_run("cmgr read status 5"), "");
    ASSERT_EQ(read({entry(21, 12)}), 0);
    EXPECT_EQ(take(1), (std::vector<std::string>{"read status 5 handler 1: [0xf 21 0 12]"}));
    // One read of two entries, three of register 12 and one with the failing status: requests are
    // counted, not entries.
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_requests(), 5u);

    // Exactly the maximum is accepted; one more is refused below.
    std::vector<sfe_cmgr_reg_entry_t> many(SFE_CMGR_REG_READ_MAX, entry(21, 776));
    EXPECT_EQ(read(many), 0);
    sfe_cmgr_reg_read_t big = {};
    big.count = SFE_CMGR_REG_READ_MAX + 1;
    loop_.run([&] { EXPECT_EQ(sfe_cmgr_plugin_quenby_sfe_cmgr_reg_read_request(c_.h, &big, nullptr), -1); });
    sfe_cmgr_plugin_quenby_test_fail("read", 1);
    EXPECT_EQ(read({entry(21, 776)}), -1);
    EXPECT_EQ(err_, EIO);
    // 3 is a valid number for the command, but the card has only ASICs 0 to 2.
    EXPECT_EQ(ctlchan_test_run("cmgr clock 3 core fail"), "ERROR no asic 3 or clock core\n");
    EXPECT_EQ(ctlchan_test_run("cmgr clock 0 pll fail"), "ERROR no asic 0 or clock pll\n");
}

TEST_F(CmgrPlugin, DisconnectsReconnectsAndRov) {
    take(2);
    // Present bits 0x3, FE 4, value 5.
    sfe_cmgr_rov_update_t rov = {0x3, 4, 5};
    loop_.run([&] { EXPECT_EQ(sfe_cmgr_plugin_quenby_fe_rov_update_notify(c_.h, &rov), 0); });
    uint32_t v = 0;
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_rov(4, &v), 0);
    EXPECT_EQ(v, 5u);
    // FE 0 has had no report, so the result is -1.
    EXPECT_EQ(sfe_cmgr_plugin_quenby_test_rov(0, &v), -1);

    EXPECT_EQ(ctlchan_test_run("cmgr disconnect"), "1 handle\n");
    EXPECT_EQ(take(3), (std::vector<std::string>{"disconnect 0", "connect 0",
                                                 "fe 0x3f slot 21 pd 27037 bitmap 0x7 power 1 bits 0x0 info -"}));
    // With hold nothing follows the disconnect event; the handle stays down until "cmgr connect".
    EXPECT_EQ(ctlchan_test_run("cmgr disconnect hold"), "1 handle\n");
    EXPECT_EQ(take(1), (std::vector<std::string>{"disconnect 0"}));
    loop_.run([&] {
        EXPECT_EQ(sfe_cmgr_plugin_quenby_fe_rov_update_notify(c_.h, &rov), -1);
        EXPECT_EQ(errno, ENOTCONN);
    });
    EXPECT_EQ(read({entry(21, 776)}), -1);
    // The error also reaches the held handle, ahead of the events of the reconnect.
    EXPECT_EQ(ctlchan_test_run("cmgr error 7"), "1 handle\n");
    EXPECT_EQ(ctlchan_test_run("cmgr connect"), "1 handle\n");
    EXPECT_EQ(take(3), (std::vector<std::string>{"error 7", "connect 0",
                                                 "fe 0x3f slot 21 pd 27037 bitmap 0x7 power 1 bits 0x0 info -"}));
    const std::string state = ctlchan_test_run("cmgr state");
    EXPECT_NE(state.find("1 handle, 1 connected; card pd 27037 slot 21, 3 asics"), std::string::npos) << state;
    EXPECT_NE(state.find("rov fe 4: 5"), std::string::npos) << state;
    EXPECT_EQ(ctlchan_test_run("cmgr fe sideways").substr(0, 12), "ERROR usage:");
}

// Words that do not fit a subcommand get its usage, whatever subcommand they name.
TEST(CmgrPluginCommand, RefusedWords) {
    // No client is needed: the words are refused before an update is sent. A bad bitmap and a
    // status of 0 have their own messages because the rest of their words fit. 0x100000000 is the
    // first value above 32 bits.
    const struct {
        const char *line;
        const char *answer;  // nullptr: the usage
    } cases[] = {
        {"cmgr", nullptr},
        {"cmgr state extra", nullptr},
        {"cmgr fe up 1 2", nullptr},
        {"cmgr fe up 0x100000000", "ERROR bad bitmap\n"},
        {"cmgr fe up x", "ERROR bad bitmap\n"},
        {"cmgr change-bits", nullptr},
        {"cmgr change-bits x", nullptr},
        {"cmgr clock 32 core fail", nullptr},
        {"cmgr clock 1 core maybe", nullptr},
        {"cmgr reg 1", nullptr},
        {"cmgr reg 1 x", nullptr},
        {"cmgr read ok 1", nullptr},
        {"cmgr read fail", nullptr},
        {"cmgr read fail x", nullptr},
        {"cmgr read fail 1 x", nullptr},
        {"cmgr read fail 1 -2", nullptr},
        {"cmgr read status 0", "ERROR a failing status is not 0\n"},
        {"cmgr read sometimes 1", nullptr},
        {"cmgr disconnect later", nullptr},
        {"cmgr connect now", nullptr},
        {"cmgr error", nullptr},
        {"cmgr error x", nullptr},
    };
    for (const auto &c : cases) {
        const std::string got = ctlchan_test_run(c.line);
        if (c.answer == nullptr) {
            // The first 12 characters are exactly "ERROR usage:", so the test does not depend on
            // the usage text.
            EXPECT_EQ(got.substr(0, 12), "ERROR usage:") << c.line;
        } else {
            EXPECT_EQ(got, c.answer) << c.line;
        }
    }
}

TEST(CmgrPluginCreate, InjectedFailures) {
    fabric_test::LoopThread loop;
    sfe_cmgr_plugin_quenby_hdl_t h = nullptr;
    // A count of 1 fails the first create only; the second one succeeds.
    sfe_cmgr_plugin_quenby_test_fail("create", 1);
    EXPECT_EQ(sfe_cmgr_plugin_quenby_handle_create(&h, loop.loop(), nullptr), -1);
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(sfe_cmgr_plugin_quenby_handle_create(&h, loop.loop(), nullptr), 0);
    sfe_cmgr_plugin_quenby_test_fail("connect", 1);
    // All calls run in one go on the loop thread, so the connect post cannot run between them. The
    // handle is still connecting at the third connect, hence EALREADY.
    loop.run([&] {
        EXPECT_EQ(sfe_cmgr_plugin_quenby_connect(h, nullptr), -1);
        EXPECT_EQ(sfe_cmgr_plugin_quenby_connect(h, nullptr), 0);
        EXPECT_EQ(sfe_cmgr_plugin_quenby_connect(h, nullptr), -1);
        EXPECT_EQ(errno, EALREADY);
        // Destroys the handle with its connect still pending; the second destroy no longer knows
        // it and fails.
        EXPECT_EQ(sfe_cmgr_plugin_quenby_handle_destroy(h), 0);
        EXPECT_EQ(sfe_cmgr_plugin_quenby_handle_destroy(h), -1);
    });
}

}  // namespace
