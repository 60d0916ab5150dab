#include "pm.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fabric_test_text.h"
#include "simrouter_test.h"

namespace {

using fabric_test::format;

// What the callbacks saw, in order; written and read on the loop's thread.
std::vector<std::string> g_events;
std::vector<void *> g_contexts;
int g_liveness_answer = 0;

void set_callbacks(pm_hdl_t h) {
    pm_set_connect_callback(h, [](pm_hdl_t, int st) { g_events.push_back(format("connect %d", st)); });
    pm_set_disconnect_callback(h, [](pm_hdl_t, int st) { g_events.push_back(format("disconnect %d", st)); });
    pm_set_error_callback(h, [](pm_hdl_t, int e) { g_events.push_back(format("error %d", e)); });
    pm_set_service_control_callback(h, [](pm_hdl_t, const pm_service_role_req_t *r, void *ctx) {
        g_events.push_back(format("role %u %s", r->role, r->service_name));
        g_contexts.push_back(ctx);
    });
    pm_set_liveness_callback(h, [](pm_hdl_t, int *answer) {
        g_events.push_back("liveness");
        *answer = g_liveness_answer;
    });
    pm_set_process_update_event_callback(h, [](pm_hdl_t, const pm_process_update_event_t *m) {
        g_events.push_back(m->has_event_type ? format("event %u", m->event_type) : std::string("event none"));
    });
}

class ProcessManager : public ::testing::Test {
protected:
    void SetUp() override {
        root_.write("/etc/fabric/router.conf", fabric_test::read_file(SIMROUTER_SAMPLE));
        setenv("FABRIC_NODE", "0/FC1", 1);
        simrouter_test_reset_default();
        g_events.clear();
        g_contexts.clear();
        g_liveness_answer = 0;
        command("pm fault none");
    }
    void TearDown() override {
        loop_.run([&] {
            if (h_ != nullptr) pm_handle_destroy(h_);
        });
        loop_.stop();
        command("pm fault none");
        unsetenv("FABRIC_NODE");
        simrouter_test_reset_default();
    }

    void create_and_connect() {
        loop_.run([&] {
            ASSERT_EQ(pm_handle_create(&h_, loop_.loop(), 0), 0);
            set_callbacks(h_);
            ASSERT_EQ(pm_connect(h_, 0), 0);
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
    int accept(void *ctx, uint32_t role, int *err = nullptr) {
        int rc = 0;
        loop_.run([&] {
            pm_service_role_accept_t msg = {};
            snprintf(msg.service_name, sizeof msg.service_name, "pm_test");
            msg.role = role;
            rc = pm_service_accept_role(h_, &msg, 0, ctx);
            if (err != nullptr) *err = errno;
        });
        return rc;
    }
    static std::string command(const char *line) { return ctlchan_test_run(line); }

    fabric_test::TempRoot root_;
    fabric_test::LoopThread loop_;
    pm_hdl_t h_ = nullptr;
};

TEST_F(ProcessManager, ConnectGivesTheRoleOfTheCardAndTakesOneAcceptEach) {
    EXPECT_EQ(__proc_total_respawn, 0u);  // nothing set it for this process
    create_and_connect();
    ASSERT_TRUE(saw(2));
    EXPECT_EQ(events(), (std::vector<std::string>{"connect 0", "role 1 pm_test"}));
    ASSERT_EQ(g_contexts.size(), 1u);
    int err = 0;
    EXPECT_EQ(accept(g_contexts[0], 1), 0);
    EXPECT_EQ(accept(g_contexts[0], 1, &err), -1);  // accepted already
    EXPECT_EQ(err, EINVAL);
    EXPECT_NE(command("pm state").find("connected, role requests 1 (0 outstanding), accepted 1 (role 1 pm_test)"),
              std::string::npos)
        << command("pm state");
    ASSERT_NE(ctlchan_process_channel_get(), nullptr);
}

TEST_F(ProcessManager, AStandbyCardIsToldStandby) {
    setenv("FABRIC_NODE", "0/RP1", 1);
    create_and_connect();
    ASSERT_TRUE(saw(2));
    EXPECT_EQ(events()[1], "role 2 pm_test");
}

TEST_F(ProcessManager, InjectedRequestsEventsAndLiveness) {
    create_and_connect();
    ASSERT_TRUE(saw(2));
    clear();
    g_liveness_answer = 7;
    EXPECT_EQ(command("pm role standby"), "1 handle\n");
    EXPECT_EQ(command("pm role 9 other"), "1 handle\n");
    EXPECT_EQ(command("pm event 4"), "1 handle\n");
    EXPECT_EQ(command("pm event none"), "1 handle\n");
    EXPECT_EQ(command("pm liveness"), "1 handle\n");
    EXPECT_EQ(command("pm error 3"), "1 handle\n");
    ASSERT_TRUE(saw(6));
    EXPECT_EQ(events(), (std::vector<std::string>{"role 2 pm_test", "role 9 other", "event 4", "event none", "liveness",
                                                  "error 3"}));
    EXPECT_NE(command("pm state").find("3 outstanding"), std::string::npos);
    EXPECT_NE(command("pm state").find("liveness 7"), std::string::npos);
    struct {
        const char *line;
        const char *answer;
    } bad[] = {
        {"pm role chief", "ERROR bad role 'chief'\n"},       {"pm event -1", "ERROR bad event type '-1'\n"},
        {"pm error x", "ERROR bad error code 'x'\n"},        {"pm fault everything", "ERROR bad fault 'everything'\n"},
        {"pm fault create,", "ERROR bad fault 'create,'\n"}, {"pm reboot", nullptr},
    };
    for (const auto &b : bad) {
        std::string answer = command(b.line);
        if (b.answer != nullptr)
            EXPECT_EQ(answer, b.answer) << b.line;
        else
            EXPECT_EQ(answer.rfind("ERROR usage: pm role", 0), 0u) << answer;
    }
}

TEST_F(ProcessManager, DisconnectForgetsOutstandingRequestsAndReconnectAsksAgain) {
    create_and_connect();
    ASSERT_TRUE(saw(2));
    void *first = g_contexts[0];
    clear();
    EXPECT_EQ(command("pm disconnect"), "1 handle\n");
    ASSERT_TRUE(saw(3));
    EXPECT_EQ(events(), (std::vector<std::string>{"disconnect 0", "connect 0", "role 1 pm_test"}));
    EXPECT_EQ(accept(first, 1), -1);  // asked before the disconnect
    EXPECT_EQ(accept(g_contexts[1], 1), 0);

    clear();
    EXPECT_EQ(command("pm disconnect hold"), "1 handle\n");
    ASSERT_TRUE(saw(1));
    int err = 0;
    EXPECT_EQ(accept(g_contexts[1], 1, &err), -1);
    EXPECT_EQ(err, ENOTCONN);
    EXPECT_EQ(command("pm role active"), "0 handles\n");
    EXPECT_EQ(command("pm connect"), "1 handle\n");
    ASSERT_TRUE(saw(3));
}

TEST_F(ProcessManager, RefusalsMakeTheirCallsFail) {
    struct Case {
        const char *fault;
        int err;  // of the call that fails
    } cases[] = {{"create", EAGAIN}, {"connect", ECONNREFUSED}, {"accept", EPERM}, {"ha-ready", EIO}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        std::string line = std::string("pm fault ") + c.fault;
        EXPECT_EQ(command(line.c_str()), format("faults %s\n", c.fault));
        loop_.run([&] {
            pm_hdl_t h = nullptr;
            int rc = pm_handle_create(&h, loop_.loop(), 0);
            if (strcmp(c.fault, "create") == 0) {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(errno, c.err);
                return;
            }
            ASSERT_EQ(rc, 0);
            set_callbacks(h);
            rc = pm_connect(h, 0);
            if (strcmp(c.fault, "connect") == 0) {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(errno, c.err);
            }
            h_ = h;
        });
        if (strcmp(c.fault, "accept") == 0 || strcmp(c.fault, "ha-ready") == 0) {
            ASSERT_TRUE(saw(2));
            loop_.run([&] {
                pm_service_role_accept_t acc = {};
                pm_service_ha_ready_t ready = {};
                int rc = strcmp(c.fault, "accept") == 0 ? pm_service_accept_role(h_, &acc, 0, g_contexts.back())
                                                        : pm_lib_service_ha_ready(h_, &ready);
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(errno, c.err);
            });
        }
        loop_.run([&] {
            if (h_ != nullptr) pm_handle_destroy(h_);
            h_ = nullptr;
        });
        clear();
        loop_.run([] { g_contexts.clear(); });
    }
    command("pm fault none");
}

TEST_F(ProcessManager, ARefusedConnectionIsHeldUntilConnectAgain) {
    command("pm fault refuse");
    create_and_connect();
    ASSERT_TRUE(saw(1));
    EXPECT_EQ(events(), (std::vector<std::string>{format("connect %d", ECONNREFUSED)}));
    EXPECT_NE(command("pm state").find("held down"), std::string::npos);
    command("pm fault none");
    EXPECT_EQ(command("pm connect"), "1 handle\n");
    ASSERT_TRUE(saw(3));
    EXPECT_EQ(events()[1], "connect 0");
    EXPECT_EQ(events()[2], "role 1 pm_test");
}

TEST_F(ProcessManager, CallsOutOfOrderAreRefused) {
    loop_.run([&] {
        ASSERT_EQ(pm_handle_create(&h_, loop_.loop(), 0), 0);
        pm_service_ha_ready_t ready = {};
        EXPECT_EQ(pm_lib_service_ha_ready(h_, &ready), -1);
        EXPECT_EQ(errno, ENOTCONN);
        ASSERT_EQ(pm_connect(h_, 0), 0);
        EXPECT_EQ(pm_connect(h_, 0), -1);
        EXPECT_EQ(errno, EALREADY);
        EXPECT_EQ(pm_lib_service_ha_ready(h_, nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(pm_set_connect_callback(nullptr, nullptr), -1);
        EXPECT_EQ(pm_handle_create(nullptr, loop_.loop(), 0), -1);
        EXPECT_EQ(pm_handle_create(&h_, nullptr, 0), -1);
        EXPECT_EQ(pm_handle_destroy(nullptr), -1);
    });
}

}  // namespace
