// The process-manager and node-manager clients against their stand-ins:
// connection, role requests, node events, the node's values and the gate of
// the second phase they open.
#include <errno.h>

#include "ctlchan_test.h"
#include "fabric_test_text.h"
#include "nodeid.h"
#include "sfe_clients.h"
#include "sfe_start_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

std::string command(const char *line) { return ctlchan_test_run(line); }

class ClientsTest : public sfe_test::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        record_hooks();
        command("pm fault none");
        __proc_total_respawn = 0;
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT has left a test early, so a fault set there
        // does not reach the next test.
        command("pm fault none");
        __proc_total_respawn = 0;
        StartTest::TearDown();
    }
    uint64_t pm_init() {
        // Seeded non-zero, so a lambda that never ran cannot pass for success. It is captured by
        // reference, so on_loop must have finished the lambda before it returns.
        uint64_t rc = 1;
        on_loop([&] { rc = sfe_pm_client_init(loop()); });
        return rc;
    }
    uint64_t nm_init() {
        uint64_t rc = 1;
        on_loop([&] { rc = sfe_platform_local_client_init(loop()); });
        return rc;
    }
    // Polls, because the client handles requests on its loop and not within the command. The match
    // is a plain substring: "accepted 1" would also be found in "accepted 10".
    bool pm_state_has(const std::string &text) {
        return wait_for([&] { return command("pm state").find(text) != std::string::npos; });
    }
    bool main_has(const char *buffer, const std::string &line) {
        return wait_for([&] { return sfe_test::buffer_has_line(buffer, line); });
    }
};

TEST_F(ClientsTest, ProcessManagerConnectsAndTheRestartCounterDecidesTheColdStart) {
    kolvane_info_t *k = kolvane_info_p;
    const uint32_t respawns[] = {0, 3};
    for (uint32_t respawn : respawns) {
        SCOPED_TRACE(respawn);
        __proc_total_respawn = respawn;
        // Cleared in each round, so that the ACTIVE seen below was set by this round's init and
        // not left by the one before.
        k->role = SFE_ROLE_UNKNOWN;
        // The checks share the loop callback with the init, so the loop cannot dispatch the
        // connection's completion in between and the connect is still pending. A failed ASSERT in
        // here leaves only the lambda, not the test.
        on_loop([&] {
            ASSERT_EQ(sfe_pm_client_init(loop()), 0u);
            // The driver serves only its own node: ACTIVE at once.
            EXPECT_EQ(k->role, SFE_ROLE_ACTIVE);
            EXPECT_EQ(k->svc_conn[SFE_SVC_PM].connect_pending, 1);
            EXPECT_TRUE(tickr_running(&k->svc_conn[SFE_SVC_PM].retry_timer));
        });
        // The trace is the point to wait for; the fields below are then read without polling. A
        // respawn count of 0 gives cold start 1, a count of 3 gives 0.
        ASSERT_TRUE(main_has("main-info", format("SFE sfe_pm_connect_cb Success (nexi status=0) cold start: %d\n",
                                                 respawn == 0 ? 1 : 0)));
        EXPECT_EQ(k->cold_start, respawn == 0 ? 1 : 0);
        EXPECT_EQ(k->svc_connected[SFE_SVC_PM], 1);
        EXPECT_FALSE(tickr_running(&k->svc_conn[SFE_SVC_PM].retry_timer));
        // The process manager's ACTIVE request repeats the role.
        ASSERT_TRUE(pm_state_has("accepted 1 (role 1 kolvane_core_test)"));
        ASSERT_TRUE(main_has("main-error", "No change in kolvane role.\n"));
        EXPECT_STREQ(k->pm_service_name, "kolvane_core_test");
        // The handle is destroyed on the loop that serves it and then cleared, so the next round
        // connects afresh.
        on_loop([k] {
            pm_handle_destroy(static_cast<pm_hdl_t>(k->svc_conn[SFE_SVC_PM].handle));
            k->svc_conn[SFE_SVC_PM].handle = nullptr;
        });
    }
    // The count runs on across inits: one connection in each of the two rounds.
    EXPECT_EQ(k->svc_connect_count[SFE_SVC_PM], 2);
}

TEST_F(ClientsTest, StandbyFirstDeclaresReadyOnceAndActiveLaterRunsThePhase) {
    kolvane_info_t *k = kolvane_info_p;
    k->is_hw_env = 1;
    ASSERT_EQ(pm_init(), 0u);
    // The first ACTIVE request must be dealt with before the role is overwritten below, or it
    // could arrive late and set the role back to ACTIVE.
    ASSERT_TRUE(pm_state_has("accepted 1"));
    set_identity(SFE_ROLE_UNKNOWN);  // as on a platform that does not scope the driver to its node
    command("pm role standby");
    ASSERT_TRUE(pm_state_has("ha-ready 1 kolvane_core_test"));
    EXPECT_EQ(k->role, SFE_ROLE_STANDBY);
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "kolvane with standby role.\n"));
    // Standby declares readiness without running the second phase; only the later ACTIVE request
    // makes the one cm_init call.
    EXPECT_EQ(calls().count("cm_init"), 0u);
    command("pm role active");
    ASSERT_TRUE(wait_for([] { return sfe_init_proceeded == 1; }));
    EXPECT_EQ(k->role, SFE_ROLE_ACTIVE);
    EXPECT_EQ(calls().count("cm_init"), 1u);
    EXPECT_EQ(calls().count("process_role_change 1"), 1u);  // on hardware
    // Still 1 after the change to ACTIVE, so readiness was not declared a second time. The
    // trailing space keeps a longer number such as 10 from matching.
    EXPECT_NE(command("pm state").find("ha-ready 1 "), std::string::npos);
}

TEST_F(ClientsTest, RefusedAcceptanceAndUnknownRolesLeaveTheRoleAlone) {
    kolvane_info_t *k = kolvane_info_p;
    ASSERT_EQ(pm_init(), 0u);
    ASSERT_TRUE(pm_state_has("accepted 1"));
    command("pm fault accept");
    command("pm role standby");
    // Waiting for the error line shows that the request was handled, so the unchanged role below
    // is a result and not merely an early look.
    ASSERT_TRUE(main_has("main-error", "SFE sfe_pm_service_control_cb Error 0xffffffffffffffff in accepting role\n"));
    EXPECT_EQ(k->role, SFE_ROLE_ACTIVE);
    command("pm fault none");
    // A role the driver does not know is taken as not known yet, from STANDBY.
    k->role = SFE_ROLE_STANDBY;
    command("pm role 9");
    // The refused standby request did not count: one acceptance at connection, and this one makes
    // two.
    ASSERT_TRUE(pm_state_has("accepted 2 (role 9"));
    EXPECT_EQ(k->role, SFE_ROLE_UNKNOWN);
}

// Each row sets the role by hand and passes one event straight to the callback. Types 1, 2, 4 and
// 5 disconnect an ACTIVE driver; type 3, a STANDBY role or a message with has_type 0 does not,
// even when the type field holds 1.
TEST_F(ClientsTest, NodeGoingDownDisconnectsOnlyAnActiveDriver) {
    kolvane_info_t *k = kolvane_info_p;
    const struct {
        uint32_t role;
        uint8_t has_type;
        uint32_t type;
        bool disconnects;
    } rows[] = {{SFE_ROLE_ACTIVE, 1, 1, true}, {SFE_ROLE_ACTIVE, 1, 2, true},  {SFE_ROLE_ACTIVE, 1, 4, true},
                {SFE_ROLE_ACTIVE, 1, 5, true}, {SFE_ROLE_ACTIVE, 1, 3, false}, {SFE_ROLE_STANDBY, 1, 1, false},
                {SFE_ROLE_ACTIVE, 0, 1, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(format("role %u event %u/%u", r.role, r.has_type, r.type));
        k->role = r.role;
        // Empties the call record, so the count below belongs to this row alone.
        calls().take();
        pm_process_update_event_t msg = {r.has_type, r.type};
        on_loop([&] { sfe_pm_process_update_event_cb(nullptr, &msg); });
        EXPECT_EQ(calls().count("disconnect_platform_spec_services"), r.disconnects ? 1u : 0u);
    }
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-info",
        "sfe_pm_process_update_event_cb: Received self node going down event 5, disconnecting active services\n"));
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "sfe_pm_process_update_event_cb: Received event from PM, 3\n"));
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-info", "sfe_pm_process_update_event_cb: Update event msg from PM without event type \n"));
    // A null message is reported and otherwise ignored.
    on_loop([] { sfe_pm_process_update_event_cb(nullptr, nullptr); });
    EXPECT_TRUE(
        sfe_test::buffer_has_line("main-error", "sfe_pm_process_update_event_cb: Update event msg from PM is NULL \n"));
    // The liveness question is answered: alive.
    ASSERT_EQ(pm_init(), 0u);
    ASSERT_TRUE(pm_state_has("accepted 1"));
    command("pm liveness");
    ASSERT_TRUE(pm_state_has("liveness 0"));
}

// Five refused connections in a row are raised, however often the client
// connected before.
TEST_F(ClientsTest, ConsecutiveConnectFailuresAreRaisedAtTheFifth) {
    kolvane_info_t *k = kolvane_info_p;
    // A high connect count that must not matter: the threshold follows the failures since the last
    // success.
    k->svc_connect_count[SFE_SVC_PM] = 9;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        zeb_errmsg_test_clear();
        for (int i = 1; i <= 5; i++) {
            sfe_pm_connect_cb(nullptr, ECONNREFUSED);
            // Failures 1 to 4 raise nothing, the fifth raises one message.
            EXPECT_EQ(zeb_errmsg_test_count(), i < 5 ? 0u : 1u) << i;
        }
        EXPECT_TRUE(sfe_test::buffer_has_line("main-error", "kolvane connection to PM failed after 5 retries."));
        // A success puts the retry count back to 0, which is why the second round again needs five
        // failures.
        sfe_pm_connect_cb(nullptr, 0);
        EXPECT_EQ(k->svc_conn[SFE_SVC_PM].retry_count, 0u);
    }
    // 0x6f is 111, the value of ECONNREFUSED on Linux.
    EXPECT_TRUE(sfe_test::buffer_has_line("main-error", "kolvane client connection to PM failed [0x6f].\n"));
}

TEST_F(ClientsTest, ProcessManagerRefusalsAtStartUpRecordTheirExitCodes) {
    kolvane_info_t *k = kolvane_info_p;
    const struct {
        const char *fault;
        int32_t exit_code;
        const char *line;
    } rows[] = {
        {"create", SFE_EXIT_PM_HANDLE, "Failed to create handle for proc_mgr 0xffffffffffffffff\n"},
        {"connect", SFE_EXIT_PM_CONNECT, "Failed to connect kolvane to connect to proc_mgr(0ffffffffffffffff)\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.fault);
        command((std::string("pm fault ") + r.fault).c_str());
        // Reset for each row, so an exit code left by the previous fault cannot satisfy the check.
        g_sfe_exit_code = -1;
        EXPECT_EQ(pm_init(), static_cast<uint64_t>(-1));
        EXPECT_EQ(g_sfe_exit_code, r.exit_code);
        // Holds for the connect fault too, where creating the handle was not the step that failed:
        // a failed start leaves no handle in the record.
        EXPECT_EQ(k->svc_conn[SFE_SVC_PM].handle, nullptr);
        EXPECT_TRUE(sfe_test::buffer_has_line("main-error", r.line));
    }
    g_sfe_exit_code = -1;
}

TEST_F(ClientsTest, NodeManagerValuesFillTheRecordAndOpenThePhase) {
    kolvane_info_t *k = kolvane_info_p;
    // The process-manager client is not started here, so the role is set by hand; without ACTIVE
    // the values would not open the phase.
    k->role = SFE_ROLE_ACTIVE;
    on_loop([&] {
        ASSERT_EQ(sfe_platform_local_client_init(loop()), 0u);
        EXPECT_EQ(k->svc_conn[SFE_SVC_PLFM].connect_pending, 1);
    });
    // The phase opens only once the five values are in, so after this wait the record can be read
    // directly.
    ASSERT_TRUE(wait_for([] { return sfe_init_proceeded == 1; }));
    nodeid_t own;
    ASSERT_EQ(nodeid_from_str_external("0/FC0/CPU0", &own), NODEID_OK);
    EXPECT_EQ(k->node_id, own);
    EXPECT_EQ(k->rack_num, 0);
    EXPECT_EQ(k->slot_num, 21);
    // 27037 is 0x699d, the pd card type in the trace checked below.
    EXPECT_EQ(k->pd_card_type, 27037u);
    EXPECT_EQ(k->rack_type, 0u);
    EXPECT_EQ(k->pd_rack_type, 0x60010001u);
    EXPECT_EQ(k->ip_address, 0x7f000005u);
    EXPECT_EQ(calls().count("cm_init"), 1u);
    EXPECT_EQ(calls().count("fgid_set_mode 0"), 1u);
    // 63 is six bits set, one for each of the six registered names. It needs its own wait because
    // the MAC address is not among the values that open the phase, so its answer may come later.
    ASSERT_TRUE(wait_for([k] { return k->plfm_reg_resp_mask == 63; }));
    EXPECT_EQ(k->svc_connected[SFE_SVC_PLFM], 1);
    EXPECT_EQ(k->svc_connect_count[SFE_SVC_PLFM], 1);
    EXPECT_NE(command("nm state")
                  .find("client plfm_local_test_clnt: connected, registered "
                        "nodeid,card_type,rack_type,slot_num,ip_address,mac_address"),
              std::string::npos);
    EXPECT_TRUE(sfe_test::buffer_has_line("platfor-local-info", "[PL]: Got NID 0/FC0/CPU0\n"));
    EXPECT_TRUE(sfe_test::buffer_has_line("platfor-local-info", "[PL]: MAC address 02:00:7f:00:00:05\n"));
    EXPECT_TRUE(sfe_test::buffer_has_line("platfor-local-info", "[PL]: MC_DEBUG: pi card type 3, pd card type 699d\n"));

    // A disconnect and fresh values overwrite the record; the phase stays done.
    command("nm disconnect");
    // The mask alone could still be the first connection's, so the second connect is awaited with
    // it.
    ASSERT_TRUE(wait_for([k] { return k->svc_connect_count[SFE_SVC_PLFM] == 2 && k->plfm_reg_resp_mask == 63; }));
    // Unlike the process-manager client's timer, this one keeps running while connected.
    EXPECT_TRUE(tickr_running(&k->svc_conn[SFE_SVC_PLFM].retry_timer));
    command("nm send ip_address 127.0.0.9");
    ASSERT_TRUE(wait_for([k] { return k->ip_address == 0x7f000009u; }));
    EXPECT_EQ(calls().count("cm_init"), 1u);
    EXPECT_TRUE(sfe_test::buffer_has_line("platfor-local-info", "[PL]: successful disconnection from service \n"));
}

TEST_F(ClientsTest, TheLastOfTheFiveValuesOpensThePhaseInAnyOrder) {
    kolvane_info_t *k = kolvane_info_p;
    k->role = SFE_ROLE_UNKNOWN;  // the gate stays shut while the stand-in answers
    ASSERT_EQ(nm_init(), 0u);
    ASSERT_TRUE(wait_for([k] { return k->plfm_reg_resp_mask == 63 && k->ip_address_rcvd; }));
    const std::vector<std::vector<const char *>> orders = {
        {"nodeid", "card_type", "rack_type", "slot_num", "ip_address"},
        {"ip_address", "slot_num", "rack_type", "card_type", "nodeid"},
        {"slot_num", "nodeid", "ip_address", "card_type", "rack_type"},
    };
    for (const auto &order : orders) {
        SCOPED_TRACE(order.back());
        // Each order opens the phase anew, so the threads of the previous opening are stopped
        // before the flag and the call record are cleared.
        stop_rr_threads();
        sfe_init_proceeded = 0;
        calls().take();
        // Role and flags change in one loop callback, so no value can be handled halfway through.
        // rack_num_rcvd is the flag that stands for the node id.
        on_loop([k] {
            k->role = SFE_ROLE_ACTIVE;
            k->rack_num_rcvd = k->rack_type_rcvd = k->slot_num_rcvd = k->pd_card_type_rcvd = k->ip_address_rcvd = 0;
        });
        for (size_t i = 0; i < order.size(); i++) {
            // A MAC address after the value changes nothing but its trace, and
            // once it has come the value before it has been handled.
            const size_t macs =
                sfe_test::buffer_count("platfor-local-info", "[PL]: received response mac_address_resp.\n");
            command((std::string("nm send ") + order[i]).c_str());
            command("nm send mac_address");
            ASSERT_TRUE(wait_for([macs] {
                return sfe_test::buffer_count("platfor-local-info", "[PL]: received response mac_address_resp.\n") ==
                       macs + 1;
            }));
            // For i from 0 to 3 the gate must stay shut; the fifth value, i = 4, opens it with
            // exactly one cm_init.
            EXPECT_EQ(sfe_init_proceeded, i + 1 < order.size() ? 0 : 1) << order[i];
            EXPECT_EQ(calls().count("cm_init"), i + 1 < order.size() ? 0u : 1u) << order[i];
        }
    }
}

TEST_F(ClientsTest, ANodeIdThatCannotBeMadeIsNotTakenAsReceived) {
    kolvane_info_t *k = kolvane_info_p;
    k->rack_num_rcvd = 0;
    platform_local_nodeid_t bad = {};
    bad.rack = 255;  // never a rack
    bad.slot = 3 << 8;
    // Called directly: no client has been started, so nothing else writes the record. The 22 in
    // the trace is EINVAL.
    sfe_nodeid_cb(nullptr, &bad);
    EXPECT_EQ(k->rack_num_rcvd, 0);
    EXPECT_EQ(k->node_id, 0u);
    EXPECT_TRUE(sfe_test::buffer_has_line("platform-local-error", "Error (22) copying nodeid from platform service"));
}

TEST_F(ClientsTest, AMacAddressIsOnlyTracedAndAtMostSixBytesAreTaken) {
    const uint8_t long_mac[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes are cut to six, two are padded with zeros, and a null pointer gives all zeros
    // whatever length it claims.
    platform_local_mac_address_t msgs[] = {{long_mac, 8}, {long_mac, 2}, {nullptr, 6}};
    for (const auto &m : msgs) sfe_mac_address_cb(nullptr, &m);
    for (const char *line : {"[PL]: MAC address 01:02:03:04:05:06\n", "[PL]: MAC address 01:02:00:00:00:00\n",
                             "[PL]: MAC address 00:00:00:00:00:00\n"})
        EXPECT_TRUE(sfe_test::buffer_has_line("platfor-local-info", line)) << line;
    // A MAC address marks no value as received, so it cannot help to open the phase.
    EXPECT_EQ(kolvane_info_p->rack_num_rcvd, 0);
    EXPECT_EQ(calls().count("cm_init"), 0u);
}

TEST_F(ClientsTest, RackTypeDecidesTheFgidModeAndANodeMissingFromTheRouterRefuses) {
    // Rack type 1 selects mode 1; the values test above has rack type 0 and mode 0.
    platform_local_rack_type_t fcc = {1, 0x60020000};
    sfe_rack_type_cb(nullptr, &fcc);
    EXPECT_EQ(kolvane_info_p->rack_type, 1u);
    EXPECT_EQ(calls().count("fgid_set_mode 1"), 1u);

    // The old object must go first. In a plain assignment the new EnvVar is built before the old
    // one is destroyed, so the old destructor would run last and could undo the new setting.
    node_.reset();
    node_ = std::make_unique<fabric_test::EnvVar>("FABRIC_NODE", "0/FC9");
    // Here the init itself fails, with no retry left pending on a handle: the record's handle
    // stays null.
    EXPECT_EQ(nm_init(), ERRK_FAILURE);
    EXPECT_EQ(kolvane_info_p->svc_conn[SFE_SVC_PLFM].handle, nullptr);
    EXPECT_TRUE(sfe_test::buffer_has_line("platform-local-error",
                                          "[PL]: Server:Unable to connect to service platform_local\n"));
}

}  // namespace
