/*
 * Drives the reload library through its C calls and its "fra" commands and checks which callbacks
 * arrive, in which order and with which values. The fixture makes a handle and a card-manager
 * client on one loop thread; both append text lines to a shared event list that only this thread
 * touches. Test bodies send calls to the loop, wait until enough events have arrived and compare a
 * copy of the list. The script, its counters and its log belong to the process and outlast a test,
 * so the settings are put back at the end and the counters are compared with an earlier reading.
 */
#include "fra.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "cm_client.h"
#include "ctlchan_test.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace {

using fabric_test::format;

// What the callbacks and the card manager saw, in order (loop thread only).
std::vector<std::string> g_events;

// The pointer goes into the text, so one string comparison covers both the state and the context
// handed through.
int on_fpd(void *ctx, uint32_t state) {
    g_events.push_back(format("fpd %u ctx %p", state, ctx));
    return 0;
}
int on_reload(void *, nodeid_t node, uint32_t status) {
    char text[32];
    nodeid_to_str_external(node, text, sizeof text);
    g_events.push_back(format("reload %s %u", text, status));
    return 0;
}

// A fresh root directory, loop thread, handle and card-manager client for each test.
class Fra : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        simrouter_test_reset_default();
        // Runs on the loop's thread, where the handle and g_events belong. A failing ASSERT in
        // here leaves only the lambda, not SetUp.
        loop_.run([&] {
            // The list is global and may still hold events of the test before.
            g_events.clear();
            fra_params_t p = {loop_.loop(), on_reload, on_fpd, &ctx_, 0};
            ASSERT_EQ(fra_init(&p, &h_), 0);
            // A card-manager client sees the cards come up.
            ASSERT_EQ(cm_handle_create(&cm_, loop_.loop(), nullptr), 0);
            // Registers for card information from the connect callback, once there is a connection
            // to register on. Both callbacks are set before cm_connect, so neither can miss an
            // early event.
            cm_set_connect_callback(cm_, [](cm_hdl_t h, int, void *) {
                cm_object_reg_req_t req = {};
                req.sub[CM_REG_CARD_INFO].reg = 1;
                cm_object_register(h, &req, nullptr);
            });
            cm_set_notify_object_data_callback(cm_, [](cm_hdl_t, const cm_notify_t *n, uint32_t, int, void *) {
                // Notices that do not carry exactly one card are left out of the list.
                if (n->num_card_info == 1)
                    g_events.push_back(format("card %s state %d", n->card_info[0].name, n->card_info[0].card_state));
            });
            ASSERT_EQ(cm_connect(cm_, nullptr), 0);
        });
    }
    // Puts the script's switches back while the control channel still works, then destroys the
    // handle and the client on their own thread, and only then stops the loop, since destroying
    // them needs it running.
    void TearDown() override {
        ctlchan_test_run("fra answer 0 0");
        for (const char *c :
             {"fra fpd 0", "fra fail fpd off", "fra fail reload off", "fra card-up on", "fra notify none"})
            ctlchan_test_run(c);
        loop_.run([&] {
            fra_destroy(h_);
            cm_handle_destroy(cm_);
        });
        loop_.stop();
        simrouter_test_reset_default();
    }
    // Waits for at least n events and copies the list on the loop's thread, so the caller can read
    // it without racing the callbacks. The result may hold more than n, which is why tests check
    // the size too. EXPECT is used because ASSERT cannot appear in a function that returns a
    // value.
    std::vector<std::string> events(size_t n) {
        EXPECT_TRUE(loop_.wait_for([&] { return g_events.size() >= n; })) << g_events.size();
        std::vector<std::string> got;
        loop_.run([&] { got = g_events; });
        return got;
    }
    // The card in fabric slot fc of rack 0: node(1) prints as "0/FC1/CPU0".
    static nodeid_t node(uint32_t fc) {
        nodeid_t id = 0;
        nodeid_create2(NODEID_RACK_KIND_LCC, 0, NODEID_SLOT_KIND_FC, fc, 0, &id);
        return id;
    }

    // The stand-in's reload count and log, which every test of the process adds to.
    struct Reloads {
        unsigned count = 0;
        std::vector<std::string> log;
    };
    // Reads the numbers back from the text of "state fra", so it depends on the wording
    // print_state uses.
    static Reloads reloads() {
        Reloads r;
        std::istringstream in(ctlchan_test_run("state fra"));
        for (std::string l; std::getline(in, l);) {
            // The starred field is skipped and not counted, so a match returns 1: the reloads
            // figure alone.
            if (sscanf(l.c_str(), "fpd requests %*u reloads %u", &r.count) == 1) continue;
            // rfind from position 0 is a prefix test; it picks the log lines and passes over the
            // two summary lines.
            if (l.rfind("reload ", 0) == 0) r.log.push_back(l);
        }
        return r;
    }

    fabric_test::TempRoot root_;
    fabric_test::LoopThread loop_;
    fra_hdl_t h_ = nullptr;
    cm_hdl_t cm_ = nullptr;
    int ctx_ = 0;
};

TEST_F(Fra, FpdStateIsAnsweredLaterFromTheScript) {
    EXPECT_EQ(ctlchan_test_run("fra fpd 2"), "fpd state 2\n");
    loop_.run([&] {
        EXPECT_EQ(fra_request_fpd_state(h_, 6), 0);
        // The loop's thread is still busy with this lambda, so a posted answer cannot have run
        // yet; an event here would mean the callback ran inside the request.
        EXPECT_TRUE(g_events.empty());  // never inside the call
    });
    EXPECT_EQ(events(1)[0], format("fpd 2 ctx %p", static_cast<void *>(&ctx_)));
    ctlchan_test_run("fra fail fpd on");
    loop_.run([&] {
        errno = 0;
        EXPECT_EQ(fra_request_fpd_state(h_, 6), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(fra_request_fpd_state(nullptr, 6), -1);
        // This -1 comes from the arguments, a count of 0 and null node ids: only the FPD call is
        // scripted to fail.
        EXPECT_EQ(fra_reload(h_, 0, nullptr, 1, 0), -1);
    });
    EXPECT_EQ(ctlchan_test_run("fra fpd x"), "ERROR usage: " +
                                                 std::string("fra fpd <state> | answer <status> [<count>] | "
                                                             "fail fpd|reload on|off | card-up on|off | "
                                                             "notify <channel>...|none") +
                                                 "\n");
}

// Scripted answers in order, then 0; a card answered 0 comes up through the
// card manager after its answer; with card-up off it stays down.
TEST_F(Fra, ReloadAnswersAndCardsComingUp) {
    // Tests before this one may have added reloads; the checks at the end look only at the
    // difference.
    const Reloads before = reloads();
    // Two answers for three nodes: the nodes get 4, 4 and then 0 from the empty queue. Three
    // answers and one card coming up make the four events awaited.
    EXPECT_EQ(ctlchan_test_run("fra answer 4 2"), "2 answers scripted\n");
    const nodeid_t ids[] = {node(0), node(1), node(0)};
    loop_.run([&] { EXPECT_EQ(fra_reload(h_, 3, ids, 1, 0), 0); });
    auto ev = events(4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0], "reload 0/FC0/CPU0 4");
    EXPECT_EQ(ev[1], "reload 0/FC1/CPU0 4");
    EXPECT_EQ(ev[2], "reload 0/FC0/CPU0 0");
    EXPECT_EQ(ev[3], "card FC0 state 5");
    ctlchan_test_run("fra card-up off");
    // One answer for two nodes: 9, then 0. The second would bring its card up, but card-up is off,
    // so the total is 4 + 2 = 6 events.
    ctlchan_test_run("fra answer 9");
    loop_.run([&] { EXPECT_EQ(fra_reload(h_, 2, ids, 1, 0), 0); });
    ev = events(6);
    EXPECT_EQ(ev[4], "reload 0/FC0/CPU0 9");
    EXPECT_EQ(ev[5], "reload 0/FC1/CPU0 0");
    // Two empty rounds through the loop give a wrongly posted card event time to show before the
    // size is checked.
    loop_.run([] {});
    loop_.run([] {});
    EXPECT_EQ(events(6).size(), 6u);  // no card came up
    const Reloads after = reloads();
    // Three nodes in the first call and two in the second.
    EXPECT_EQ(after.count, before.count + 5);
    ASSERT_GE(after.log.size(), before.log.size());
    // Compares only the entries added since the first reading, by skipping as many as the log had
    // then.
    EXPECT_EQ(std::vector<std::string>(after.log.begin() + static_cast<long>(before.log.size()), after.log.end()),
              (std::vector<std::string>{"reload 0/FC0 -> 4", "reload 0/FC1 -> 4", "reload 0/FC0 -> 0",
                                        "reload 0/FC0 -> 9", "reload 0/FC1 -> 0"}));
}

// The channels of "fra notify" are told of each card going down and coming up.
TEST_F(Fra, NotifiedChannels) {
    // Static because the command callbacks are plain functions and cannot capture a local. Only
    // the peer's thread touches it.
    static std::vector<std::string> told;
    // The channel needs a thread of its own: the notices are sent from the handle's loop, which
    // could not answer them at the same time.
    fabric_test::LoopThread peer("fra-peer");
    const std::string path = root_.path("/run/peer.ctl");
    ctlchan_t *ch = nullptr;
    peer.run([&] {
        ctlchan_register(
            "down", "down <loc>",
            [](int, char **argv, ctlchan_out_t *, void *) {
                told.push_back(std::string("down ") + argv[1]);
                return 0;
            },
            nullptr);
        ctlchan_register(
            "up", "up <loc>",
            [](int, char **argv, ctlchan_out_t *, void *) {
                told.push_back(std::string("up ") + argv[1]);
                return 0;
            },
            nullptr);
        ch = ctlchan_open(peer.loop(), path.c_str());
    });
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ctlchan_test_run(("fra notify " + path).c_str()), "1 channels told\n");
    const nodeid_t id = node(1);
    loop_.run([&] { EXPECT_EQ(fra_reload(h_, 1, &id, 1, 0), 0); });
    // The answer and the card coming up; the list itself is of no interest here.
    events(2);
    std::vector<std::string> got;
    EXPECT_TRUE(peer.wait_for([&] { return told.size() >= 2; }));
    // The copy, the close and the unregistering happen on the peer's thread, while its loop still
    // runs.
    peer.run([&] {
        got = told;
        ctlchan_close(ch);
        ctlchan_unregister("down");
        ctlchan_unregister("up");
    });
    EXPECT_EQ(got, (std::vector<std::string>{"down 0/FC1", "up 0/FC1"}));
}

}  // namespace
