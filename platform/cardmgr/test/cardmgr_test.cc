#include "cm_client.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace {

using fabric_test::format;

std::string card_text(const cm_card_info_t &c) {
    return format("card ev %d %s %d/%d type %d state %d pd %d serial %s hw %u.%u", c.event, c.name, c.location.rack,
                  c.location.slot, c.card_type, c.card_state, c.pd_card_type, c.serial, c.hw_major, c.hw_minor);
}

std::string node_text(const cm_node_info_t &n) {
    char id[32];
    nodeid_to_str_external(n.nodeid, id, sizeof id);
    return format("node ev %d %s ip 0x%08x type %d state %d", n.event, id, n.ip_address, n.card_info.card_type,
                  n.card_info.card_state);
}

std::vector<int> g_errors;  // loop thread only: the error callback has no context

// One client: the callbacks it saw, each notification as one line per entry.
struct Client {
    cm_hdl_t h = nullptr;
    std::vector<std::string> events;  // loop thread only
    uint32_t register_mask = 0;       // registers for these sub-requests on connect

    void create(loopa_t *loop) {
        ASSERT_EQ(cm_handle_create(&h, loop, this), 0);
        cm_set_connect_callback(h, [](cm_hdl_t h, int st, void *ctx) {
            Client *c = static_cast<Client *>(ctx);
            c->events.push_back(format("connect %d", st));
            if (c->register_mask == 0) return;
            cm_object_reg_req_t req = {};
            for (int i = 0; i < CM_REG_COUNT; i++) req.sub[i].reg = (c->register_mask >> i) & 1;
            EXPECT_EQ(cm_object_register(h, &req, nullptr), 0);
        });
        cm_set_disconnect_callback(h, [](cm_hdl_t, int st, void *ctx) {
            static_cast<Client *>(ctx)->events.push_back(format("disconnect %d", st));
        });
        cm_set_object_registered_callback(h,
                                          [](cm_hdl_t, const cm_object_reg_resp_t *a, uint32_t len, int st, void *ctx) {
                                              EXPECT_EQ(len, sizeof *a);
                                              static_cast<Client *>(ctx)->events.push_back(
                                                  format("registered %d 0x%x (%d)", a->status, a->registered, st));
                                          });
        cm_set_object_unregistered_callback(h, [](cm_hdl_t, const cm_object_reg_resp_t *a, uint32_t, int, void *ctx) {
            static_cast<Client *>(ctx)->events.push_back(format("unregistered %d", a->status));
        });
        cm_set_error_callback(h, [](cm_hdl_t, int e) { g_errors.push_back(e); });
        cm_set_notify_object_data_callback(h, [](cm_hdl_t, const cm_notify_t *n, uint32_t len, int st, void *ctx) {
            Client *c = static_cast<Client *>(ctx);
            EXPECT_EQ(len, sizeof *n);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(n->card_info_present + n->rack_info_present + n->node_info_present,
                      n->obj_type == CM_OBJ_INVENTORY_DONE ? 0 : 1);
            std::string head = format("notify %u:", n->obj_type);
            if (n->card_info_present) head += format(" %u cards", n->num_card_info);
            if (n->rack_info_present) head += format(" %u racks", n->num_rack_info);
            if (n->node_info_present) head += format(" %u nodes", n->num_node_info);
            c->events.push_back(head);
            for (uint32_t i = 0; i < n->num_card_info; i++) c->events.push_back(card_text(n->card_info[i]));
            for (uint32_t i = 0; i < n->num_rack_info; i++) {
                const cm_rack_info_t &r = n->rack_info[i];
                c->events.push_back(format("rack ev %d %u type %u chassis %u serial %s state %u", r.event, r.rack_num,
                                           r.rack_type, r.chassis_num, r.serial, r.rack_state));
            }
            for (uint32_t i = 0; i < n->num_node_info; i++) c->events.push_back(node_text(n->node_info[i]));
        });
    }
};

class CardManager : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        simrouter_test_reset_default();
    }
    void TearDown() override {
        loop_.run([&] {
            for (Client *c : {&a_, &b_})
                if (c->h != nullptr) cm_handle_destroy(c->h);
        });
        loop_.stop();
        simrouter_test_reset_default();
    }

    void start(Client &c, uint32_t mask) {
        c.register_mask = mask;
        loop_.run([&] {
            c.create(loop_.loop());
            ASSERT_EQ(cm_connect(c.h, nullptr), 0);
            EXPECT_TRUE(c.events.empty());
        });
    }
    // The client's events once count of them have arrived; then forgets them.
    std::vector<std::string> take(Client &c, size_t count) {
        EXPECT_TRUE(loop_.wait_for([&] { return c.events.size() >= count; })) << "got " << c.events.size();
        std::vector<std::string> got;
        loop_.run([&] {
            got = c.events;
            c.events.clear();
        });
        return got;
    }
    static std::string command(const char *line) { return ctlchan_test_run(line); }

    fabric_test::TempRoot root_;
    fabric_test::LoopThread loop_;
    Client a_, b_;
};

TEST_F(CardManager, CardRegistrationGetsThePresentCards) {
    start(a_, 1u << CM_REG_CARD_INFO);  // as the driver registers
    auto ev = take(a_, 12);
    ASSERT_EQ(ev.size(), 12u);
    EXPECT_EQ(ev[0], "connect 0");
    EXPECT_EQ(ev[1], "registered 0 0x2 (0)");
    EXPECT_EQ(ev[2], "notify 2: 9 cards");
    EXPECT_EQ(ev[3], "card ev 1 RP0 0/27 type 1 state 5 pd 0 serial RP00000001 hw 1.0");
    EXPECT_EQ(ev[7], "card ev 1 FC0 0/21 type 3 state 5 pd 27037 serial FC00000001 hw 1.0");
    EXPECT_EQ(ev[11], "card ev 1 FC2 240/2 type 3 state 5 pd 27037 serial FC00000012 hw 1.0");  // 0/FC2 is absent
}

TEST_F(CardManager, RackAndNodeInventoryWithItsEnd) {
    start(a_, 1u << CM_REG_NODE_INFO | 1u << CM_REG_RACK_INFO | 1u << CM_REG_INVENTORY_DONE);
    auto ev = take(a_, 16);
    ASSERT_EQ(ev.size(), 16u);
    EXPECT_EQ(ev[1], "registered 0 0xd (0)");
    EXPECT_EQ(ev[2], "notify 1: 2 racks");
    EXPECT_EQ(ev[3], "rack ev 1 0 type 0 chassis 1 serial LCC0000001 state 1");
    EXPECT_EQ(ev[4], "rack ev 1 240 type 1 chassis 2 serial FCC0000001 state 1");
    EXPECT_EQ(ev[5], "notify 3: 9 nodes");
    EXPECT_EQ(ev[7], "node ev 1 0/RP1/CPU0 ip 0x7f000002 type 1 state 5");
    EXPECT_EQ(ev[15], "notify 4:");
}

const std::string kCardUsage =
    "ERROR usage: card insert <loc> | remove <loc> | state <loc> <state> | raw [event=<n>] [name=<text>] "
    "[rack=<n>] [slot=<n>] [type=<n>] [state=<n>] [pd=<n>]: card events\n";

TEST_F(CardManager, InjectedEventsReachTheRegisteredHandles) {
    start(a_, 1u << CM_REG_CARD_INFO | 1u << CM_REG_NODE_INFO);
    start(b_, 1u << CM_REG_RACK_INFO);
    take(a_, 2 + 10 + 10);
    take(b_, 5);

    EXPECT_EQ(command("card insert 0/FC2"), "card 0/FC2: insert\n");
    EXPECT_EQ(take(a_, 6), (std::vector<std::string>{
                               "notify 2: 1 cards",
                               "card ev 1 FC2 0/23 type 3 state 3 pd 27037 serial FC00000003 hw 0.0",
                               "notify 2: 1 cards",
                               "card ev 1 FC2 0/23 type 3 state 5 pd 27037 serial FC00000003 hw 0.0",
                               "notify 3: 1 nodes",
                               "node ev 1 0/FC2/CPU0 ip 0x7f000007 type 3 state 5",
                           }));
    EXPECT_EQ(command("card remove 0/FC0"), "card 0/FC0: remove\n");
    EXPECT_EQ(command("card state 0/FC1 shutting-down"), "card 0/FC1: state\n");
    EXPECT_EQ(take(a_, 8), (std::vector<std::string>{
                               "notify 2: 1 cards",
                               "card ev 2 FC0 0/21 type 3 state 1 pd 27037 serial FC00000001 hw 1.0",
                               "notify 3: 1 nodes",
                               "node ev 2 0/FC0/CPU0 ip 0x7f000005 type 3 state 1",
                               "notify 2: 1 cards",
                               "card ev 1 FC1 0/22 type 3 state 9 pd 27037 serial FC00000002 hw 1.0",
                               "notify 3: 1 nodes",
                               "node ev 1 0/FC1/CPU0 ip 0x7f000006 type 3 state 9",
                           }));
    EXPECT_EQ(command("rack remove 240"), "rack 240: remove\n");
    EXPECT_EQ(command("rack add 240"), "rack 240: add\n");
    EXPECT_EQ(command("rack lost 0"), "rack 0: lost\n");
    EXPECT_EQ(take(b_, 6), (std::vector<std::string>{
                               "notify 1: 1 racks",
                               "rack ev 2 240 type 1 chassis 2 serial FCC0000001 state 1",
                               "notify 1: 1 racks",
                               "rack ev 1 240 type 1 chassis 2 serial FCC0000001 state 1",
                               "notify 1: 1 racks",
                               "rack ev 3 0 type 0 chassis 1 serial LCC0000001 state 1",
                           }));

    struct {
        const char *line;
        std::string answer;
    } bad[] = {
        {"card insert 0/FC2", "ERROR card 0/FC2 is present already\n"},
        {"card remove 0/FC0", "ERROR card 0/FC0 is not present\n"},
        {"card state 0/FC0 5", "ERROR card 0/FC0 is not present\n"},
        {"card state 0/FC1 awake", "ERROR bad card state 'awake'\n"},
        {"card insert 0/FC9", "ERROR no card 0/FC9\n"},
        {"card insert nowhere", "ERROR no card nowhere\n"},
        {"card insert", kCardUsage},
        {"card pull 0/FC1", kCardUsage},
        {"rack add 240", "ERROR rack 240 is present already\n"},
        {"rack remove 7", "ERROR no rack 7 in the router description\n"},
        {"rack remove 255", "ERROR bad rack number '255'\n"},
        {"rack remove -1", "ERROR bad rack number '-1'\n"},
        {"rack remove 1x", "ERROR bad rack number '1x'\n"},
        {"rack drop 0", "ERROR usage: rack add|remove|lost <rack>: rack events\n"},
        {"cm error",
         "ERROR usage: cm disconnect | unregister | error <code> | state: card-manager connection events\n"},
        {"cm error -5", "ERROR bad error code '-5'\n"},
    };
    for (const auto &b : bad) EXPECT_EQ(command(b.line), b.answer) << b.line;
    for (const char *line : {"card raw slot", "card raw bogus=1", "card raw slot=x", "card raw pd=99999999999"})
        EXPECT_EQ(command(line).rfind("ERROR ", 0), 0u) << line;

    // An object outside the description, with only the fields given.
    EXPECT_EQ(command("card raw event=1 rack=0 slot=30 type=3 state=5 pd=12345"), "card object sent\n");
    EXPECT_EQ(take(a_, 2), (std::vector<std::string>{"notify 2: 1 cards",
                                                     "card ev 1  0/30 type 3 state 5 pd 12345 serial  hw 0.0"}));

    // A later registration sees the model as the events left it.
    Client c;
    c.register_mask = 1u << CM_REG_CARD_INFO;
    loop_.run([&] {
        c.create(loop_.loop());
        ASSERT_EQ(cm_connect(c.h, nullptr), 0);
    });
    auto ev = take(c, 12);
    EXPECT_EQ(ev[2], "notify 2: 9 cards");
    bool fc0 = false, fc2 = false, fc1_state = false;
    for (const std::string &e : ev) {
        fc0 = fc0 || e.find(" FC0 0/21 ") != std::string::npos;
        fc2 = fc2 || e.find(" FC2 0/23 ") != std::string::npos;
        fc1_state = fc1_state || e.find(" FC1 0/22 type 3 state 9 ") != std::string::npos;
    }
    EXPECT_FALSE(fc0);
    EXPECT_TRUE(fc2);
    EXPECT_TRUE(fc1_state);
    loop_.run([&] { cm_handle_destroy(c.h); });
}

TEST_F(CardManager, ConnectionEvents) {
    start(a_, 1u << CM_REG_RACK_INFO);
    start(b_, 0);
    take(a_, 5);
    take(b_, 1);
    EXPECT_EQ(command("cm unregister"), "1 handle\n");
    EXPECT_EQ(take(a_, 1), std::vector<std::string>{"unregistered 0"});
    EXPECT_EQ(command("rack lost 0"), "rack 0: lost\n");
    EXPECT_EQ(command("cm disconnect"), "2 handles\n");
    EXPECT_EQ(take(a_, 1), std::vector<std::string>{"disconnect 0"});
    EXPECT_EQ(take(b_, 1), std::vector<std::string>{"disconnect 0"});
    EXPECT_NE(command("cm state").find("client (no hello): idle, registered -"), std::string::npos);

    // Connect again; a registration asking for nothing is refused in its answer.
    loop_.run([&] {
        EXPECT_EQ(cm_object_register(a_.h, nullptr, nullptr), -1);
        cm_object_reg_req_t none = {};
        EXPECT_EQ(cm_object_register(a_.h, &none, nullptr), -1);
        EXPECT_EQ(errno, ENOTCONN);
        a_.register_mask = 0;
        EXPECT_EQ(cm_connect(a_.h, nullptr), 0);
        EXPECT_EQ(cm_connect(a_.h, nullptr), -1);
        EXPECT_EQ(errno, EALREADY);
    });
    EXPECT_EQ(take(a_, 1), std::vector<std::string>{"connect 0"});
    loop_.run([&] {
        cm_object_reg_req_t none = {};
        EXPECT_EQ(cm_object_register(a_.h, &none, nullptr), 0);
        cm_client_hello_t hello = {1, "kolvane"};
        EXPECT_EQ(cm_client_hi(a_.h, &hello), 0);
    });
    EXPECT_EQ(take(a_, 1), std::vector<std::string>{"registered 22 0x0 (0)"});
    EXPECT_NE(command("state cardmgr").find("client kolvane: connected, registered -"), std::string::npos);

    // A local disconnect calls nothing back; the handle is idle again.
    loop_.run([&] {
        EXPECT_EQ(cm_disconnect(a_.h, nullptr), 0);
        EXPECT_EQ(cm_disconnect(a_.h, nullptr), -1);
        EXPECT_EQ(errno, ENOTCONN);
    });
    EXPECT_EQ(command("cm disconnect"), "0 handles\n");
    EXPECT_EQ(command("cm error 7"), "2 handles\n");
    EXPECT_TRUE(loop_.wait_for([] { return g_errors.size() == 2; }));
    loop_.run([&] {
        EXPECT_EQ(g_errors, (std::vector<int>{7, 7}));
        EXPECT_TRUE(a_.events.empty());
    });
}

TEST_F(CardManager, NoDescriptionNoConnection) {
    root_.write("/etc/fabric/router.conf", "card 0/FC0 slot=1\n");
    simrouter_test_reset_default();
    loop_.run([&] {
        a_.create(loop_.loop());
        EXPECT_EQ(cm_connect(a_.h, nullptr), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(cm_handle_create(nullptr, loop_.loop(), nullptr), -1);
        EXPECT_EQ(cm_set_connect_callback(nullptr, nullptr), -1);
    });
    std::string answer = command("card insert 0/FC0");
    EXPECT_EQ(answer.rfind("ERROR no router description: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("router.conf:1: card 0/FC0: rack 0 is not declared above"), std::string::npos) << answer;
}

}  // namespace
