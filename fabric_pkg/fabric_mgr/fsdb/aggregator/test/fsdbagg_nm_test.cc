// The main entry, the node-manager client with the simulated router's node
// manager, and the service activation it triggers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/timerfd.h>

#include "ctlchan_test.h"
#include "fsdbagg_fixture.h"
#include "ktrail_test.h"
#include "simrouter_test.h"
#include "zeb_errmsg_test.h"

namespace {

using fsdbagg_test::messages_of;
using fsdbagg_test::traced;

constexpr const char *kActivated = "MGBL init done";

TEST_F(Hosted, MainEntry) {
    ASSERT_EQ(start(0), 0);
    EXPECT_EQ(traced("host-info", "FSDB Aggregator init done"), 1);
    on_loop([this] {
        const fsdb_router_db &r = router();
        EXPECT_EQ(r.ha_role, 3u);
        EXPECT_EQ(r.old_ha_role, 3u);
        EXPECT_EQ(r.ppu_plane, 0xffffu);
        EXPECT_EQ(r.ppu_max_planes, 6u);
        EXPECT_EQ(r.ppu_in_progress, 0u);
        EXPECT_EQ(r.cluster_size_known, 1u);  // not a cluster
        EXPECT_NE(fsdbagg_cm_hdl, nullptr);
        EXPECT_NE(fsdbagg_nm_hdl, nullptr);
        // The tick: one-shot, 8500 ms.
        struct itimerspec spec;
        ASSERT_EQ(timerfd_gettime(fsdbagg_timer_fd, &spec), 0);
        EXPECT_EQ(spec.it_interval.tv_sec, 0);
        EXPECT_EQ(spec.it_interval.tv_nsec, 0);
        EXPECT_LE(spec.it_value.tv_sec, 8);
        EXPECT_GE(spec.it_value.tv_sec, 7);
        fsdb_router_db *rp = nullptr;
        uint32_t *num = nullptr, *type = nullptr;
        EXPECT_EQ(fsdbagg_get_lib_globals_func(&rp, &num, &type), 0);
        EXPECT_EQ(rp, &fsdbagg_router_info_db);
        EXPECT_EQ(num, &fsdbagg_my_rack_num);
        EXPECT_EQ(type, &fsdbagg_my_rack_type);
    });
    for (uint32_t i = 0; i < FSDB_MAX_SLOTS; i++) EXPECT_EQ(fsdbagg_admin_config[200][i].card_admin, 0u);
}

TEST_F(Hosted, MainEntryFailures) {
    // No loop: the tick cannot be attached.
    on_loop([] {
        fsdbagg_common_init_ptr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
        EXPECT_EQ(fsdbagg_common_main(0, nullptr), FSDBAGG_ERR_TIMER_CREATE);
    });
    // No router description: the card manager cannot be reached.
    on_loop([] { fsdbagg_test::reset(); });
    unlink(root_.path("/etc/fabric/router.conf").c_str());
    simrouter_test_reset_default();
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(0), FSDBAGG_ERR_CM_CONNECT);
    testing::internal::GetCapturedStderr();
    // A failed upgrade-library start stops the start-up there.
    on_loop([] { fsdbagg_test::reset(); });
    on_loop([this] {
        fsdbagg_common_init_ptr(
            loop_->loop(), nullptr, nullptr, nullptr, [](loopa_t *) { return 7; }, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr);
        EXPECT_EQ(fsdbagg_common_main(0, nullptr), 7);
        EXPECT_EQ(fsdbagg_cm_hdl, nullptr);
    });
    EXPECT_EQ(
        messages_of(&zeb_msg_rec_fsdb_agg_init_failure),
        std::vector<std::string>{"FSDB aggregator failed initialization: FPD Reload Aggregator init failed (0x7)"});
}

TEST_F(Hosted, MainEntryFailureMessages) {
    on_loop([] {
        fsdbagg_common_init_ptr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
        fsdbagg_common_main(0, nullptr);
    });
    EXPECT_EQ(messages_of(&zeb_msg_rec_fsdb_agg_init_failure),
              std::vector<std::string>{"FSDB aggregator failed initialization: fsdb agg timer init failed (0x2d)"});
}

// IP address, then node id, with the role established: one activation, from the node id.
TEST_F(Hosted, ActivatesOnceWhenTheValuesArrive) {
    ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
    ASSERT_TRUE(eventually([] { return fsdbagg_srvr_hdl != nullptr; }));
    EXPECT_EQ(traced("host-info", kActivated), 1);
    EXPECT_EQ(traced("host-info", "rcvd rack.slot.inst 0.0.0 Publishing services"), 1);
    on_loop([this] {
        const fsdb_router_db &r = router();
        EXPECT_TRUE(r.nm_connected);
        EXPECT_TRUE(r.rack_type_known);
        EXPECT_EQ(r.ip_address, 0x7f000001u);
        ASSERT_NE(r.nodeid, nullptr);
        char text[32];
        nodeid_to_str_external(*static_cast<nodeid_t *>(r.nodeid), text, sizeof text);
        EXPECT_STREQ(text, "0/RP0/CPU0");
        EXPECT_EQ(fsdbagg_my_rack_num, 0u);
        EXPECT_EQ(fsdbagg_my_rack_type, 0u);
        EXPECT_EQ(r.fabric_mode, FSDBAGG_FABRIC_MODE_DEFAULT);
    });
    EXPECT_EQ(fsdbagg_test::abandons, std::vector<uint32_t>{0});  // no upgrade was in progress
    // The node manager's answers to the three registrations and its errors
    // reach the callbacks under their own names.
    for (const char *cb : {"rack_type", "ip_address", "nodeid"})
        EXPECT_EQ(traced("host-info", std::string("FSDBAGG fsdbagg_nm_") + cb + "_registration_resp_cb Enter"), 1)
            << cb;
    EXPECT_EQ(ctlchan_test_run("nm error 7"), "1 handle\n");
    EXPECT_TRUE(eventually([] { return traced("host-error", "FSDBAGG fsdbagg_nm_error_cb  (Error code=7)") == 1; }));

    // Later values change nothing but the rack number.
    EXPECT_EQ(ctlchan_test_run("nm send ip_address 127.0.0.9"), "1 handle\n");
    EXPECT_EQ(ctlchan_test_run("nm send nodeid 0/RP1"), "1 handle\n");
    ASSERT_TRUE(eventually([] { return traced("host-info", "Second timeNo Action") == 1; }));
    EXPECT_EQ(traced("host-info", "Second time !!! No action"), 1);
    on_loop([this] { EXPECT_EQ(router().ip_address, 0x7f000001u); });
    EXPECT_EQ(traced("host-info", kActivated), 1);

    // A restart of the client activates again with the next pair.
    on_loop([] { EXPECT_EQ(fsdbagg_nm_reset(), 0); });
    ASSERT_TRUE(eventually([] { return traced("host-info", kActivated) == 2; }));
    EXPECT_EQ(traced("srvr-info", "Service is already published"), 1);
}

TEST_F(Hosted, NoActivationBeforeTheRole) {
    ASSERT_EQ(start(0), 0);
    ASSERT_TRUE(eventually([this] { return router().ip_known && router().nodeid_known; }));
    EXPECT_EQ(traced("host-info", kActivated), 0);
    on_loop([] { EXPECT_EQ(fsdbagg_srvr_hdl, nullptr); });
}

TEST_F(Hosted, NodeManagerStartFailures) {
    int nm = -1;
    unsetenv(PLATFORM_LOCAL_NODE_ENV);  // no node: the connect fails
    ASSERT_EQ(start(0, &nm), 0);
    EXPECT_EQ(nm, FSDBAGG_ERR_NM_CONNECT);
    on_loop([] {
        EXPECT_EQ(fsdbagg_nm_hdl, nullptr);
        fsdbagg_loopa = nullptr;
        EXPECT_EQ(fsdbagg_nm_reset(), FSDBAGG_ERR_NM_HANDLE);
    });
    EXPECT_EQ(messages_of(&zeb_msg_rec_fsdb_agg_nm_init_failure),
              (std::vector<std::string>{"FSDB aggregator failed to NM initialization with code 0x33",
                                        "FSDB aggregator failed to NM initialization with code 0x32"}));
}

// ---- the two stages of the activation ----

class Activation : public Hosted {
protected:
    void SetUp() override {
        Hosted::SetUp();
        ASSERT_EQ(start(0), 0);
        ASSERT_TRUE(eventually([this] { return router().ip_known && router().nodeid_known; }));
    }
};

// A standby connects to the active aggregator once the card manager's
// inventory is in, and publishes nothing itself.
TEST_F(Activation, Standby) {
    ASSERT_TRUE(eventually([this] { return router().cm_inv_done == 1; }));
    set_role(FSDB_HA_ROLE_STANDBY);
    on_loop([] { EXPECT_EQ(fsdbagg_service_activate(), 0); });
    EXPECT_EQ(traced("ha-info", "FSDB Aggregator standby init done"), 1);
    EXPECT_EQ(traced("host-info", kActivated), 0);
    on_loop([] {
        EXPECT_EQ(fsdbagg_srvr_hdl, nullptr);
        EXPECT_NE(fsdbagg_standby_hdl, nullptr);
        // Once is enough: a second activation keeps the client.
        struct fsdbagg_handle *h = fsdbagg_standby_hdl;
        EXPECT_EQ(fsdbagg_standby_activate(), 0);
        EXPECT_EQ(fsdbagg_standby_hdl, h);
    });
}

// A standby started while the management agent is down: its registration
// fails at the activation, and a tick once the agent is back registers it.
TEST_F(Activation, StandbyRegistersItsManagementOnceTheAgentIsBack) {
    ASSERT_TRUE(eventually([this] { return router().cm_inv_done == 1; }));
    agent_->stop();
    set_role(FSDB_HA_ROLE_STANDBY);
    on_loop([] {
        EXPECT_NE(fsdbagg_service_activate(), 0);
        EXPECT_NE(fsdbagg_standby_hdl, nullptr);
        EXPECT_EQ(fsdbagg_standby_obk_handle, nullptr);
        fsdbagg_process_timeout(FSDBAGG_TICK_MS);
        EXPECT_EQ(fsdbagg_standby_obk_handle, nullptr);  // still no agent
    });
    agent_->restart();
    ASSERT_TRUE(agent_->listening());
    on_loop([] { fsdbagg_process_timeout(FSDBAGG_TICK_MS); });
    EXPECT_TRUE(eventually([] { return fsdbagg_standby_obk_handle != nullptr; }));
    EXPECT_EQ(traced("ha-info", "FSDB Aggregator standby init done"), 1);
    EXPECT_EQ(traced("mgbl-info", "fsdbagg standby mgbl (oper) registration completed"), 1);
}

TEST_F(Activation, StandbyBecomesActive) {
    ASSERT_TRUE(eventually([this] { return router().cm_inv_done == 1; }));
    set_role(FSDB_HA_ROLE_STANDBY);
    on_loop([] { EXPECT_EQ(fsdbagg_service_activate(), 0); });
    set_role(FSDB_HA_ROLE_ACTIVE);
    on_loop([] { EXPECT_EQ(fsdbagg_service_activate(), 0); });
    EXPECT_EQ(traced("ha-info", "Standby disconnect Success"), 1);
    EXPECT_EQ(traced("host-info", "(ha_role 1 old_ha_role 2) MGBL init done"), 1);
    on_loop([] {
        EXPECT_NE(fsdbagg_srvr_hdl, nullptr);
        EXPECT_EQ(fsdbagg_standby_hdl, nullptr);
    });
}

TEST_F(Activation, SecondStageWaitsForTheConfiguration) {
    set_role(FSDB_HA_ROLE_ACTIVE);
    on_loop([this] {
        router().cluster_size_known = 0;
        router().mgbl_config_read = 1;
        EXPECT_EQ(fsdbagg_service_activate_actual(), 0);
        router().cluster_size_known = 1;
        router().mgbl_config_read = 0;
        EXPECT_EQ(fsdbagg_service_activate_actual(), 0);
        EXPECT_EQ(fsdbagg_srvr_hdl, nullptr);
        EXPECT_EQ(router().fabric_mode, 0u);
    });
    EXPECT_EQ(traced("host-info", "FSDBAGG (ha_role 1 old_ha_role 3) wait for config read"), 2);
    EXPECT_TRUE(fsdbagg_test::abandons.empty());
}

// A new active aggregator carries on with an upgrade that was in progress.
TEST_F(Activation, UpgradeInProgress) {
    set_role(FSDB_HA_ROLE_ACTIVE);
    on_loop([this] {
        router().ppu_in_progress = 1;
        router().fabric_mode = 2;
        EXPECT_EQ(fsdbagg_service_activate(), 0);
    });
    // The service starts once the configuration has been read.
    EXPECT_TRUE(eventually([] { return fsdbagg_srvr_hdl != nullptr; }));
    on_loop([this] {
        EXPECT_TRUE(tickr_running_and_sleeping(&fsdbagg_ppu_timer));
        EXPECT_EQ(router().fabric_mode, 2u);  // a mode that is set stays
    });
    EXPECT_TRUE(fsdbagg_test::abandons.empty());
    EXPECT_EQ(traced("ppu-info", "Set NUM PPU planes done to 0"), 1);
}

}  // namespace
