#include "platform_local.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace {

// What the callbacks saw, in order; written and read on the loop's thread.
std::vector<std::string> g_events;
bool g_register_on_connect = true;
bool g_destroy_on_reg_resp = false;

using fabric_test::format;

void register_all(platform_local_hdl_t h) {
    platform_local_reg_req_t req = {};
    EXPECT_EQ(platform_local_register_for_my_nodeid(h, &req, 0), 0);
    EXPECT_EQ(platform_local_register_for_my_card_type(h, &req, 0), 0);
    EXPECT_EQ(platform_local_register_for_my_rack_type(h, &req, 0), 0);
    EXPECT_EQ(platform_local_register_for_my_slot_num(h, &req, 0), 0);
    EXPECT_EQ(platform_local_register_for_my_ip_address(h, nullptr, 0), 0);
    EXPECT_EQ(platform_local_register_for_my_mac_address(h, &req, 0), 0);
}

void set_callbacks(platform_local_hdl_t h) {
    platform_local_set_connect_callback(h, [](platform_local_hdl_t h, int st) {
        g_events.push_back(format("connect %d", st));
        if (g_register_on_connect) register_all(h);
    });
    platform_local_set_disconnect_callback(
        h, [](platform_local_hdl_t, int st) { g_events.push_back(format("disconnect %d", st)); });
    platform_local_set_error_callback(h,
                                      [](platform_local_hdl_t, int e) { g_events.push_back(format("error %d", e)); });
    platform_local_set_nodeid_registration_resp_callback(
        h, [](platform_local_hdl_t h, const platform_local_reg_resp_t *r) {
            g_events.push_back(format("reg nodeid %d", r->status));
            if (g_destroy_on_reg_resp) platform_local_handle_destroy(h);
        });
    platform_local_set_card_type_registration_resp_callback(
        h, [](platform_local_hdl_t, const platform_local_reg_resp_t *r) {
            g_events.push_back(format("reg card_type %d", r->status));
        });
    platform_local_set_rack_type_registration_resp_callback(
        h, [](platform_local_hdl_t, const platform_local_reg_resp_t *r) {
            g_events.push_back(format("reg rack_type %d", r->status));
        });
    platform_local_set_slot_num_registration_resp_callback(
        h, [](platform_local_hdl_t, const platform_local_reg_resp_t *r) {
            g_events.push_back(format("reg slot_num %d", r->status));
        });
    platform_local_set_ip_address_registration_resp_callback(
        h, [](platform_local_hdl_t, const platform_local_reg_resp_t *r) {
            g_events.push_back(format("reg ip_address %d", r->status));
        });
    // The MAC answer is left unset: its notification still comes.
    platform_local_set_nodeid_callback(h, [](platform_local_hdl_t, const platform_local_nodeid_t *m) {
        char text[32];
        nodeid_to_str_external(m->nodeid, text, sizeof text);
        g_events.push_back(format("nodeid %s rack %u slot 0x%x inst %u", text, m->rack, m->slot, m->instance));
    });
    platform_local_set_card_type_callback(h, [](platform_local_hdl_t, const platform_local_card_type_t *m) {
        g_events.push_back(format("card_type %u %u", m->pi_card_type, m->pd_card_type));
    });
    platform_local_set_rack_type_callback(h, [](platform_local_hdl_t, const platform_local_rack_type_t *m) {
        g_events.push_back(format("rack_type %u 0x%x", m->pi_rack_type, m->pd_rack_type));
    });
    platform_local_set_slot_num_callback(h, [](platform_local_hdl_t, const platform_local_slot_num_t *m) {
        g_events.push_back(format("slot_num %u", m->slot));
    });
    platform_local_set_ip_address_callback(h, [](platform_local_hdl_t, const platform_local_ip_address_t *m) {
        g_events.push_back(format("ip_address 0x%08x", m->addr));
    });
    platform_local_set_mac_address_callback(h, [](platform_local_hdl_t, const platform_local_mac_address_t *m) {
        std::string s = "mac_address";
        for (uint32_t i = 0; i < m->len; i++) s += format(" %02x", m->addr[i]);
        g_events.push_back(s);
    });
}

const std::vector<std::string> kFc1Answers = {
    "connect 0",
    "reg nodeid 0",
    "nodeid 0/FC1/CPU0 rack 0 slot 0x301 inst 0",
    "reg card_type 0",
    "card_type 3 27037",
    "reg rack_type 0",
    "rack_type 0 0x60010001",
    "reg slot_num 0",
    "slot_num 22",
    "reg ip_address 0",
    "ip_address 0x7f000006",
    "mac_address 02 00 7f 00 00 06",
};

class NodeManager : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        setenv(PLATFORM_LOCAL_NODE_ENV, "0/FC1", 1);
        simrouter_test_reset_default();
        g_events.clear();
        g_register_on_connect = true;
        g_destroy_on_reg_resp = false;
    }
    void TearDown() override {
        loop_.run([&] {
            if (h_ != nullptr) platform_local_handle_destroy(h_);
        });
        loop_.stop();
        unsetenv(PLATFORM_LOCAL_NODE_ENV);
        simrouter_test_reset_default();
    }

    void create_and_connect() {
        loop_.run([&] {
            ASSERT_EQ(platform_local_handle_create(&h_, loop_.loop(), 0), 0);
            set_callbacks(h_);
            ASSERT_EQ(platform_local_connect(h_, 0), 0);
            EXPECT_TRUE(g_events.empty());  // never from inside the call
        });
    }

    bool saw(size_t count) {
        return loop_.wait_for([&] { return g_events.size() >= count; });
    }
    std::vector<std::string> events() {
        std::vector<std::string> copy;
        loop_.run([&] { copy = g_events; });
        return copy;
    }
    void clear() {
        loop_.run([] { g_events.clear(); });
    }

    static std::string command(const char *line) { return ctlchan_test_run(line); }

    fabric_test::TempRoot root_;
    fabric_test::LoopThread loop_;
    platform_local_hdl_t h_ = nullptr;
};

TEST_F(NodeManager, AnswersForTheNodeArriveOnTheLoop) {
    create_and_connect();
    ASSERT_TRUE(saw(kFc1Answers.size()));
    EXPECT_EQ(events(), kFc1Answers);
    // The first handle opened the process's control channel.
    ASSERT_NE(ctlchan_process_channel_get(), nullptr);
    struct stat st;
    EXPECT_EQ(stat(root_.path("/run/fabric/0_FC1-nodemgr_test.ctl").c_str(), &st), 0);
}

TEST_F(NodeManager, CallsOutOfOrderAreRefused) {
    g_register_on_connect = false;
    loop_.run([&] {
        ASSERT_EQ(platform_local_handle_create(&h_, loop_.loop(), 0), 0);
        set_callbacks(h_);
        EXPECT_EQ(platform_local_register_for_my_nodeid(h_, nullptr, 0), -1);
        EXPECT_EQ(errno, ENOTCONN);
        ASSERT_EQ(platform_local_connect(h_, 0), 0);
        EXPECT_EQ(platform_local_connect(h_, 0), -1);
        EXPECT_EQ(errno, EALREADY);
        EXPECT_EQ(platform_local_register_for_my_nodeid(h_, nullptr, 0), -1);
        EXPECT_EQ(errno, ENOTCONN);
    });
    ASSERT_TRUE(saw(1));
    loop_.run([&] {
        EXPECT_EQ(platform_local_connect(h_, 0), -1);
        EXPECT_EQ(errno, EISCONN);
        EXPECT_EQ(platform_local_set_connect_callback(nullptr, nullptr), -1);
        EXPECT_EQ(platform_local_handle_create(nullptr, loop_.loop(), 0), -1);
        EXPECT_EQ(platform_local_handle_create(&h_, nullptr, 0), -1);
        EXPECT_EQ(platform_local_client_hi(h_, nullptr), -1);
    });
}

TEST_F(NodeManager, ConnectFailsForAnUnknownNodeOrDescription) {
    struct Case {
        const char *node;
        const char *file;
        int err;
    } cases[] = {
        {nullptr, nullptr, ENOENT},
        {"0/FC7", nullptr, ENOENT},
        {"0/FC1", "rack 0 lcc\n", EIO},
        {"0/FC1", "", ENOENT},
    };
    for (const Case &c : cases) {
        if (c.node != nullptr)
            setenv(PLATFORM_LOCAL_NODE_ENV, c.node, 1);
        else
            unsetenv(PLATFORM_LOCAL_NODE_ENV);
        if (c.file != nullptr) root_.write("/etc/fabric/router.conf", c.file);
        simrouter_test_reset_default();
        loop_.run([&] {
            platform_local_hdl_t h;
            ASSERT_EQ(platform_local_handle_create(&h, loop_.loop(), 0), 0);
            EXPECT_EQ(platform_local_connect(h, 0), -1);
            EXPECT_EQ(errno, c.err) << (c.node ? c.node : "unset");
            EXPECT_EQ(platform_local_handle_destroy(h), 0);
        });
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(NodeManager, InjectedDisconnectReconnectsAndRegistrationsStartOver) {
    create_and_connect();
    ASSERT_TRUE(saw(kFc1Answers.size()));
    clear();
    EXPECT_EQ(command("nm disconnect"), "1 handle\n");
    std::vector<std::string> expected = {"disconnect 0"};
    expected.insert(expected.end(), kFc1Answers.begin(), kFc1Answers.end());
    ASSERT_TRUE(saw(expected.size()));
    EXPECT_EQ(events(), expected);

    clear();
    EXPECT_EQ(command("nm disconnect hold"), "1 handle\n");
    ASSERT_TRUE(saw(1));
    EXPECT_EQ(command("nm send ip_address"), "0 handles\n");  // not registered any more
    EXPECT_NE(command("nm state").find("held down, registered -"), std::string::npos);
    EXPECT_EQ(command("nm connect"), "1 handle\n");
    ASSERT_TRUE(saw(1 + kFc1Answers.size()));
    EXPECT_EQ(events()[1], "connect 0");
}

TEST_F(NodeManager, InjectedValuesAndErrors) {
    create_and_connect();
    ASSERT_TRUE(saw(kFc1Answers.size()));
    clear();
    EXPECT_EQ(command("nm send ip_address 127.0.0.9"), "1 handle\n");
    EXPECT_EQ(command("nm send nodeid 3/RP1"), "1 handle\n");
    EXPECT_EQ(command("nm send rack_type 1 0x60020000"), "1 handle\n");
    EXPECT_EQ(command("nm send slot_num"), "1 handle\n");
    EXPECT_EQ(command("nm error 42"), "1 handle\n");
    ASSERT_TRUE(saw(5));
    EXPECT_EQ(events(), (std::vector<std::string>{"ip_address 0x7f000009", "nodeid 3/RP1/CPU0 rack 3 slot 0x101 inst 0",
                                                  "rack_type 1 0x60020000", "slot_num 22", "error 42"}));
    struct {
        const char *line;
        const char *answer;
    } bad[] = {
        {"nm send ip_address 300.1.1.1", "ERROR bad ip_address value\n"},
        {"nm send ip_address 1.2.3.4x", "ERROR bad ip_address value\n"},
        {"nm send nodeid nowhere", "ERROR bad nodeid value\n"},
        {"nm send rack_type 1", "ERROR nm send rack_type needs 2 values\n"},
        {"nm send mac_address 01:02:03", "ERROR bad mac_address value\n"},
        {"nm send slot_num -1", "ERROR bad slot_num value\n"},
        {"nm send colour red", "ERROR unknown value 'colour'\n"},
        {"nm error x", "ERROR bad error code 'x'\n"},
        {"nm reboot", "ERROR usage: nm disconnect [hold] | connect | error <code> | send <value> [<v>...] | state\n"},
        {"nm disconnect now",
         "ERROR usage: nm disconnect [hold] | connect | error <code> | send <value> [<v>...] | state\n"},
    };
    for (const auto &b : bad) EXPECT_EQ(command(b.line), b.answer) << b.line;
    EXPECT_EQ(events().size(), 5u);
}

TEST_F(NodeManager, DestroyInsideACallbackDropsWhatIsPending) {
    g_destroy_on_reg_resp = true;
    create_and_connect();
    ASSERT_TRUE(saw(2));
    h_ = nullptr;  // destroyed by the callback
    loop_.run([] {});
    EXPECT_EQ(events(), (std::vector<std::string>{"connect 0", "reg nodeid 0"}));
    EXPECT_NE(command("state nodemgr").find("0 handles"), std::string::npos);
}

TEST_F(NodeManager, StateNamesTheClients) {
    g_register_on_connect = false;
    loop_.run([&] {
        ASSERT_EQ(platform_local_handle_create(&h_, loop_.loop(), 0), 0);
        platform_local_hello_t hello = {};
        snprintf(hello.client_name, sizeof hello.client_name, "plfm_local_test_clnt");
        EXPECT_EQ(platform_local_client_hi(h_, &hello), 0);
    });
    std::string state = command("state nodemgr");
    EXPECT_NE(state.find("node 0/FC1, 1 handle"), std::string::npos) << state;
    EXPECT_NE(state.find("client plfm_local_test_clnt: idle, registered -"), std::string::npos) << state;
}

}  // namespace
