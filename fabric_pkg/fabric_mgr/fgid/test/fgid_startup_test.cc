// Start-up under the host contract, the platform clients and the readiness
// gate (with the node-manager and card-manager stand-ins), the tick, and the
// system-log catalogue.
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <syslog.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "ctlchan_test.h"
#include "fabric_test_agent.h"
#include "fabric_test_loop.h"
#include "fgid_fixture.h"
#include "fgid_mgbl.h"
#include "ktrail_test.h"
#include "simrouter_test.h"
#include "tickr_test.h"
#include "zeb_errmsg_test.h"

namespace {

// The order matters to the buffer test, which picks the expected size by index: even entries are
// the error buffers at 65536, odd entries the info buffers at 262144. A name inserted in the
// middle would shift that pairing.
const char *const kBufferNames[] = {"host-error", "host-info", "clnt-error", "clnt-info", "drvr-error", "drvr-info",
                                    "aloc-error", "aloc-info", "prog-error", "prog-info", "mgbl-error", "mgbl-info"};

// Copies the sample router configuration into the temporary root, so a test can alter or remove
// its own copy without touching the sample.
void write_router(const fabric_test::TempRoot &root) {
    std::ifstream in(SIMROUTER_SAMPLE);
    std::stringstream ss;
    ss << in.rdbuf();
    root.write("/etc/fabric/router.conf", ss.str());
}

// The manager under a host: its loop runs on a thread of its own, the
// node and card managers are the simulated router's, and a management agent
// takes the active manager's registration.
class HostedManager : public ::testing::Test {
protected:
    // The configuration file and the local-node variable are put in place before the simulated
    // router is reset, and the loop thread is made last, so nothing runs on the loop while this
    // state is being changed.
    void SetUp() override {
        fgid_test_reset();
        write_router(root_);
        setenv(PLATFORM_LOCAL_NODE_ENV, "0/RP0", 1);
        simrouter_test_reset_default();
        zeb_errmsg_test_clear();
        loop_ = std::make_unique<fabric_test::LoopThread>("fgid-test-loopa");
    }
    // The manager is reset on its own loop thread while that thread still exists, because its
    // timer and its client handles belong to that loop. Only then is the thread destroyed and the
    // process-wide state put back.
    void TearDown() override {
        loop_->run([] { fgid_test_reset(); });
        loop_.reset();
        // Takes back the injected open failure. It is process-wide, so otherwise it would reach
        // the tests that run after this one.
        ktrail_test_fail_open(nullptr, 0, 0);
        unsetenv(PLATFORM_LOCAL_NODE_ENV);
        simrouter_test_reset_default();
    }

    // The host's order: init entry, main entry, node-manager entry, role.
    int start(uint32_t role, int *nm_rc = nullptr, loopa_t *loop = nullptr) {
        // Stays -1 unless the lambda stores the main entry's result. run() has finished the lambda
        // by the time rc is returned, so the captured references remain valid.
        int rc = -1;
        loop_->run([&] {
            // A null loop argument means the fixture's own loop, so start() cannot be used to hand
            // the manager a null loop.
            fgid_common_init_ptr(loop != nullptr ? loop : loop_->loop(), nullptr, nullptr);
            rc = fgid_common_main(0, nullptr);
            // Leaves the lambda only. After a failed main entry the node-manager entry is not
            // called, no role is set and *nm_rc keeps the caller's value.
            if (rc != 0) return;
            // A failure here is reported through nm_rc and does not change the return value; the
            // role is still set afterwards.
            int nm = fgid_nm_init();
            if (nm_rc != nullptr) *nm_rc = nm;
            // Role 0 stands for a host that has not assigned a role yet, so the call is left out
            // altogether.
            if (role != 0) fgid_mgr_ha_set_my_role(role);
        });
        return rc;
    }

    // For state that notifications change after start() has returned; checking it once right away
    // would race with the loop.
    bool eventually(const std::function<bool()> &pred) { return loop_->wait_for(pred); }
    // The four facts the gate needs besides a role. The flags are read without a lock, so call
    // this from a loop task or from a predicate given to eventually().
    bool facts_known() {
        const fgid_mgr_info_t &m = fgid_mgr_info;
        return m.nodeid_rcvd && m.ip_addr_rcvd && m.rack_type_rcvd && m.rack_inv_rcvd;
    }
    // Computes a value on the loop thread and hands back a copy, so the expectation itself can run
    // on the test thread. T has to be named by the caller, since it cannot be deduced from a
    // lambda, and it must be default constructible.
    template <class T>
    T on_loop(const std::function<T()> &fn) {
        T v{};
        loop_->run([&] { v = fn(); });
        return v;
    }

    // Members are destroyed in reverse order: the loop first, then the agent, then the directory
    // tree. The manager therefore never outlives the agent it registered with.
    fabric_test::TempRoot root_;
    fabric_test::Agent agent_{VARDISD_PATH, FGID_SCHEMA};
    std::unique_ptr<fabric_test::LoopThread> loop_;
};

using StartUp = HostedManager;
using Gate = HostedManager;

// Starts with no role, so the buffers, the card-manager handle and the tick are shown to exist
// before any role is known.
TEST_F(StartUp, TraceBuffersCardManagerAndTick) {
    ASSERT_EQ(start(0), 0);
    for (uint32_t i = 0; i < 12; i++) {
        // Each buffer's header: requested size, trace point count, component path.
        char path[512];
        ASSERT_EQ(ktrail_test_path(kBufferNames[i], path, sizeof path), 0) << kBufferNames[i];
        std::ifstream f(path, std::ios::binary);
        // Filled with zeros so that a file shorter than 1024 bytes gives zero fields and empty
        // strings rather than leftover memory.
        std::string head(1024, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        uint32_t size, tp_count;
        // The two counters are neighbouring 4-byte fields at offsets 64 and 68. They are copied
        // out because a cast of the character buffer would break the aliasing rules.
        memcpy(&size, head.data() + 64, 4);
        memcpy(&tp_count, head.data() + 68, 4);
        EXPECT_EQ(size, i % 2 == 0 ? 65536u : 262144u) << kBufferNames[i];
        EXPECT_EQ(tp_count, 365u);
        EXPECT_STREQ(head.data() + 248, "./brisel/fabric_pkg/fabric_mgr/fgid/libdorvent");
        // The string at offset 504 is checked for its length of 32 and not for its content. The
        // comparison still ends inside the buffer if the terminator is missing, as std::string
        // keeps one of its own.
        EXPECT_EQ(strlen(head.data() + 504), 32u);
    }
    EXPECT_TRUE(traced("host-info", "FGID Server KTRAIL init done"));
    EXPECT_TRUE(traced("host-info", "FGID Server CM init done"));
    EXPECT_TRUE(traced("host-info", "FGID Mgr Init done"));
    // Despite its wording this trace belongs to a successful start: the code 0x0 is the same 0
    // that start() returned.
    EXPECT_TRUE(traced("host-info", "FGID Exiting!!!!! ERROR Code 0x0"));
    loop_->run([] {
        EXPECT_NE(fgid_cm_hdl, nullptr);
        ASSERT_GE(fgid_timer_fd, 0);
        struct itimerspec spec;
        // A zero interval means the tick is one-shot. The callback has to arm it again each time,
        // which the Tick tests below check.
        ASSERT_EQ(timerfd_gettime(fgid_timer_fd, &spec), 0);
        EXPECT_EQ(spec.it_interval.tv_sec, 0);
        EXPECT_EQ(spec.it_interval.tv_nsec, 0);
        EXPECT_LE(spec.it_value.tv_sec, 1);
        // The platform has no periodic consistency check.
        EXPECT_FALSE(tickr_running(&fgid_mgr_info.consistency_timer));
        EXPECT_EQ(fgid_mgr_info.my_role, 0u);
    });
}

TEST_F(StartUp, TraceBuffersThatCannotBeOpened) {
    ktrail_test_fail_open(nullptr, 3, -ENOSPC);  // the fourth buffer fails
    // Capture covers the start alone, and GetCapturedStderr() both ends it and returns the text.
    testing::internal::CaptureStderr();
    ASSERT_EQ(start(FGID_ROLE_ACTIVE), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ktrail_open() failed for (1/1)\n"), std::string::npos);
    bool logged = false;
    // This message is not a catalogue record, so rec is null and it can be recognised only by its
    // severity and its exact text, newline included.
    for (const zeb_test_msg &m : zeb_errmsg_test_messages())
        logged |= m.rec == nullptr && m.severity == LOG_CRIT && m.text == "Failed to create ktrail buffers\n";
    EXPECT_TRUE(logged);
    // The manager still starts: traces into the missing buffers are dropped.
    EXPECT_TRUE(eventually([] { return fgid_mgr_info.conn_state == FGID_CONN_STATE_PUBLISHED; }));
    loop_->run([] { EXPECT_GE(fgid_timer_fd, 0); });
}

// SetUp() has already installed the configuration, so the file is removed and the simulated router
// reset once more to take notice. The connect error 0x5 appears in the first message only; the
// code 3 is what the second message, the trace and the return value carry.
TEST_F(StartUp, CardManagerConnectFailure) {
    unlink(root_.path("/etc/fabric/router.conf").c_str());
    simrouter_test_reset_default();
    EXPECT_EQ(start(0), 3);
    EXPECT_EQ(messages_of(&zeb_msg_rec_fgid_mgr_cm_init_failure),
              std::vector<std::string>{"FGID manager failed to CM initialization: Failed to connect to CM (0x5)"});
    EXPECT_EQ(messages_of(&zeb_msg_rec_fgid_mgr_fgid_init_failure),
              std::vector<std::string>{"FGID initialization failed due to cm init failed with error code: 0x3"});
    EXPECT_TRUE(traced("host-error", "failed to fab_fgids_nm_init 3 (sp_errk string notyet). Exit FGID."));
    // The tick is created after the card manager is connected, so a failure there leaves the
    // descriptor at -1.
    loop_->run([] { EXPECT_EQ(fgid_timer_fd, -1); });
}

// Calls the entries directly because start() would replace the null loop with the fixture's.
// Without a loop no handle can be made, and the main entry returns 2, distinct from the 3 of a
// failed connect.
TEST_F(StartUp, CardManagerHandleFailure) {
    loop_->run([] {
        fgid_common_init_ptr(nullptr, nullptr, nullptr);
        EXPECT_EQ(fgid_common_main(0, nullptr), 2);
        EXPECT_EQ(fgid_timer_fd, -1);
    });
    EXPECT_EQ(messages_of(&zeb_msg_rec_fgid_mgr_cm_init_failure).size(), 1u);
}

TEST_F(StartUp, NodeManagerEntryFailures) {
    int nm = -1;
    unsetenv(PLATFORM_LOCAL_NODE_ENV);  // no node: the connect fails
    // The main entry still succeeds: losing the node manager is reported by its own entry, with 6
    // for a failed connect.
    ASSERT_EQ(start(0, &nm), 0);
    EXPECT_EQ(nm, 6);
    loop_->run([] {
        EXPECT_EQ(fgid_nm_hdl, nullptr);
        // With the loop pointer taken away the entry fails earlier and returns 5, so the two codes
        // tell the two causes apart.
        fgid_loopa = nullptr;
        EXPECT_EQ(fgid_nm_init(), 5);
    });
}

// Each output pointer may be null. The two calls ask for complementary pairs, and p[1] staying
// null after the first shows that a skipped output does not disturb the others.
TEST_F(StartUp, HostEntries) {
    void *p[4] = {};
    EXPECT_EQ(fgid_get_lib_globals_func(&p[0], nullptr, &p[2], nullptr), 0);
    EXPECT_EQ(p[0], &fgid_mgr_info);
    EXPECT_EQ(p[1], nullptr);
    EXPECT_EQ(p[2], fgid_rack_info);
    EXPECT_EQ(fgid_get_lib_globals_func(nullptr, &p[1], nullptr, &p[3]), 0);
    EXPECT_EQ(p[1], &fgid_system_alloc);
    EXPECT_EQ(p[3], fgid_pool_cfg);

    loop_->run([] {
        // Only the standby and active roles are accepted. The values 3 and 0 that follow are
        // ignored, so the role read back is still standby.
        fgid_mgr_ha_set_my_role(FGID_ROLE_STANDBY);
        fgid_mgr_ha_set_my_role(3);
        fgid_mgr_ha_set_my_role(0);
        EXPECT_EQ(fgid_mgr_ha_get_my_role(), static_cast<uint32_t>(FGID_ROLE_STANDBY));
        // The manager's own client id follows its role: 7 as standby, 10 as active.
        EXPECT_EQ(fgid_mgr_ha_my_client_id(), 7u);
        fgid_mgr_ha_set_my_role(FGID_ROLE_ACTIVE);
        EXPECT_EQ(fgid_mgr_ha_my_client_id(), 10u);
    });
}

// The full path through the gate: the simulated managers deliver node id, address, rack type and
// racks, and once all are known the active manager builds its allocator and activates the server
// exactly once.
TEST_F(Gate, ActiveManagerPublishesOnceEverythingIsKnown) {
    ASSERT_EQ(start(FGID_ROLE_ACTIVE), 0);
    ASSERT_TRUE(eventually([] { return fgid_mgr_info.conn_state == FGID_CONN_STATE_PUBLISHED; }));
    loop_->run([&] {
        EXPECT_TRUE(facts_known());
        EXPECT_EQ(fgid_mgr_info.ip_addr, 0x7f000001u);  // 0/RP0
        EXPECT_EQ(fgid_mgr_info.rack_num, 0);
        EXPECT_EQ(fgid_mgr_info.pd_rack_type, 0x60010001u);
        // A fatal assertion in this lambda leaves the lambda only, so the checks after run() are
        // still carried out.
        ASSERT_NE(fgid_mgr_info.nodeid, nullptr);
        EXPECT_TRUE(fgid_rack_info[0].present);
        EXPECT_TRUE(fgid_rack_info[240].present);
        EXPECT_TRUE(fgid_rack_info[240].first_download);
        EXPECT_TRUE(fgid_mgr_info.alloc_db_init_done);
        EXPECT_EQ(fgid_pool_cfg[FGID_SDR_POOL].total_fgids, 104448u);
        // The stub's record is written on the loop thread, so it is also read there, together with
        // the message that last_msg() points into.
        ASSERT_EQ(stub_fake::calls("fgid_server_activate").size(), 1u);
        const auto *activated = stub_fake::last_msg<stub_fake::description>("fgid_server_activate");
        EXPECT_EQ(activated->d.endpoint.address, 0x7f000001u);
        ASSERT_EQ(activated->attributes.size(), 3u);
        EXPECT_EQ(activated->attributes[0].int_value, 0);
    });
    EXPECT_TRUE(traced("host-info", "FGID fgid_invoke_services Publishing services"));
    EXPECT_TRUE(traced("host-info", "FGID Debug Tool init done"));
    // Later gate runs find the service published.
    ctlchan_test_run("rack remove 240");
    EXPECT_TRUE(eventually([] { return !fgid_rack_info[240].present; }));
    EXPECT_TRUE(traced("host-info", "Service is already published"));
    // Removing the rack ran the gate again, yet the count is still 1: a published service is not
    // activated a second time.
    EXPECT_EQ(on_loop<int>([] { return stub_fake::calls("fgid_server_activate").size(); }), 1);
}

// Covers the order opposite to the usual one: the facts arrive first and the role last.
TEST_F(Gate, RoleSetAfterTheFactsWaitsForTheNextGateEvent) {
    ASSERT_EQ(start(0), 0);
    ASSERT_TRUE(eventually([&] { return facts_known(); }));
    loop_->run([] {
        // All facts are in, but with role 0 the gate stays closed.
        EXPECT_EQ(fgid_mgr_info.conn_state, 0u);
        EXPECT_EQ(stub_fake::calls("fgid_server_activate").size(), 0u);
        fgid_mgr_ha_set_my_role(3);
        EXPECT_EQ(fgid_mgr_info.my_role, 0u);
        // Going from no role to active records the role without running the gate, so conn_state is
        // still 0 until something else runs it.
        fgid_mgr_ha_set_my_role(FGID_ROLE_ACTIVE);
        EXPECT_EQ(fgid_mgr_info.my_role, static_cast<uint32_t>(FGID_ROLE_ACTIVE));
        EXPECT_EQ(fgid_mgr_info.conn_state, 0u);
        fgid_invoke_services();  // what the next rack-inventory notification runs
        EXPECT_EQ(fgid_mgr_info.conn_state, static_cast<uint32_t>(FGID_CONN_STATE_PUBLISHED));
    });
}

// The same facts lead a standby the other way: it makes a client connection to the active manager
// and activates no server of its own.
TEST_F(Gate, StandbyConnectsToTheActiveManager) {
    ASSERT_EQ(start(FGID_ROLE_STANDBY), 0);
    ASSERT_TRUE(eventually([&] { return facts_known(); }));
    EXPECT_TRUE(eventually([] { return traced("drvr-info", "FGID fgid_invoke_services Connecting to FGID service"); }));
    EXPECT_EQ(on_loop<int>([] { return stub_fake::calls("fgid_server_activate").size(); }), 0);
    // Connecting (state 1): the client to the active manager is made and started.
    EXPECT_EQ(on_loop<uint32_t>([] { return fgid_mgr_info.conn_state; }), 1u);
    EXPECT_EQ(on_loop<int>([] { return stub_fake::calls("fgid_driver_connect").size(); }), 1);
}

TEST_F(Gate, FailedActivationIsTriedAgainOnTheNextRun) {
    // The failing answer is installed before start(), because the gate may open as soon as the
    // facts arrive.
    loop_->run([] { stub_fake::answer("fgid_server_activate", -1); });
    ASSERT_EQ(start(FGID_ROLE_ACTIVE), 0);
    // Waiting for the facts alone is not enough, since the activation could still be ahead. The
    // recorded call proves that it was tried and refused.
    ASSERT_TRUE(eventually([&] { return facts_known() && stub_fake::calls("fgid_server_activate").size() > 0; }));
    loop_->run([] {
        EXPECT_EQ(fgid_mgr_info.conn_state, 0u);
        // Changed in the same loop task that checks the state, so no other gate run can fall
        // between the two.
        stub_fake::answer("fgid_server_activate", 0);
    });
    EXPECT_FALSE(messages_of(&zeb_msg_rec_fgid_mgr_fgid_init_failure).empty());
    EXPECT_TRUE(traced("host-error", "failed to fgid_service_init f . Exit FGID Server."));
    ctlchan_test_run("rack remove 240");  // a rack notification that leaves rack 0 present
    EXPECT_TRUE(eventually([] { return fgid_mgr_info.conn_state == FGID_CONN_STATE_PUBLISHED; }));
}

// Without a management agent the activation stops after the servers; the
// next run registers the management data and keeps the servers it has.
TEST_F(Gate, ActivationWithoutAManagementAgentIsFinishedLater) {
    // Stopped before the start, so the first activation finds no agent to register with.
    agent_.stop();
    ASSERT_EQ(start(FGID_ROLE_ACTIVE), 0);
    ASSERT_TRUE(eventually([] { return traced("host-error", "failed to init mgbl a . Exit FGID Server."); }));
    loop_->run([] {
        // The servers are already active at this point, but conn_state stays 0, which is what lets
        // the next gate run pick the work up again.
        EXPECT_EQ(fgid_mgr_info.conn_state, 0u);
        EXPECT_EQ(fgid_obk_handle, nullptr);
    });
    // A local object, destroyed before TearDown() runs. That is why the manager has to be reset at
    // the end of the test body and not left to the fixture.
    fabric_test::Agent agent(VARDISD_PATH, FGID_SCHEMA);
    ASSERT_TRUE(agent.listening());
    ctlchan_test_run("rack remove 240");
    EXPECT_TRUE(eventually([] { return fgid_mgr_info.conn_state == FGID_CONN_STATE_PUBLISHED; }));
    loop_->run([] {
        EXPECT_NE(fgid_obk_handle, nullptr);
        // Still one call for each server after two gate runs: the second run reuses them and adds
        // only the missing registration.
        EXPECT_EQ(stub_fake::calls("fgid_server_activate").size(), 1u);
        EXPECT_EQ(stub_fake::calls("fgid_driver_server_activate").size(), 1u);
        fgid_test_reset();  // the handle goes before its agent
    });
}

// ---- the clients' handlers, called directly ----

class PlatformEvents : public FgidAllocTest {
protected:
    // Tracing has to be initialised by hand, as these tests skip the start-up entries and read the
    // trace buffers.
    void SetUp() override {
        FgidAllocTest::SetUp();
        fgid_mgr_info.my_role = 0;  // keep the gate closed
        ASSERT_EQ(fgid_ktrail_server_init(), 0);
    }
    // Builds a complete entry; a test clears a presence flag to make it incomplete. Event 1 adds a
    // rack and event 2 removes it.
    static cm_rack_info_t rack(int event, uint32_t num, uint32_t type = 0) {
        cm_rack_info_t r = {};
        r.event_present = r.rack_num_present = r.rack_type_present = 1;
        r.event = event;
        r.rack_num = num;
        r.rack_type = type;
        return r;
    }
    // The notification only points into the vector, which the caller keeps alive until the handler
    // has returned.
    static void racks(const std::vector<cm_rack_info_t> &entries) {
        cm_notify_t n = {};
        n.obj_type = CM_OBJ_RACK_INFO;
        n.rack_info_present = 1;
        n.num_rack_info = static_cast<uint32_t>(entries.size());
        n.rack_info = entries.data();
        fgid_cm_handle_rack_inventory_objects(&n);
    }
    static void nodes(const std::vector<cm_node_info_t> &entries) {
        cm_notify_t n = {};
        n.obj_type = CM_OBJ_NODE_INFO;
        n.node_info_present = 1;
        n.num_node_info = static_cast<uint32_t>(entries.size());
        n.node_info = entries.data();
        fgid_cm_handle_node_inventory_objects(&n);
    }
    // Event 2 is a removal, as for racks. The card's type and state have presence flags of their
    // own, separate from the one for the card information.
    static cm_node_info_t node(int event, uint32_t ip, int card_type, int card_state) {
        cm_node_info_t e = {};
        e.event_present = 1;
        e.event = event;
        e.ip_address_present = 1;
        e.ip_address = ip;
        e.card_info_present = 1;
        e.card_info.card_type_present = e.card_info.card_state_present = 1;
        e.card_info.card_type = card_type;
        e.card_info.card_state = card_state;
        return e;
    }
};

TEST_F(PlatformEvents, RackInventory) {
    cm_rack_info_t no_event = rack(1, 5);
    no_event.event_present = 0;
    // Neither entry brings a rack, so the inventory does not yet count as received. The trace
    // shows event 0 because the event of the first entry is marked absent.
    racks({no_event, rack(2, 3)});  // an incomplete entry, and the delete of an absent rack
    EXPECT_FALSE(fgid_rack_info[5].present);
    EXPECT_TRUE(traced("host-info", "CM_RACK event 0 rack_num 5 type 0 (rc 0x43)"));
    EXPECT_EQ(fgid_mgr_info.rack_inv_rcvd, 0);

    // One notification mixes accepted and refused entries: 250 is dropped while 3 and 241 are
    // still taken, and the inventory then counts as received.
    racks({rack(1, 3), rack(1, 241, 1), rack(1, 250, 1)});
    EXPECT_TRUE(fgid_rack_info[3].present);
    EXPECT_TRUE(fgid_rack_info[241].present);
    EXPECT_FALSE(fgid_rack_info[250].present);  // beyond the last fabric-card chassis
    EXPECT_EQ(fgid_mgr_info.rack_inv_rcvd, 1);
    EXPECT_EQ(fgid_register_required, 1);
    EXPECT_TRUE(traced("host-info",
                       "FGID Register Required: fgid_cm_handle_rack_inventory_objects CM_RACK event 1 "
                       "rack_num 3 type 0"));

    racks({rack(2, 3), rack(2, 241)});
    EXPECT_FALSE(fgid_rack_info[3].present);
    EXPECT_EQ(fgid_mgr_info.rack_inv_rcvd, 1);  // never goes back
}

// The standby's record is cleared when its node is removed, or when a card of type 1 there reports
// state 4. The same state with type 0, the other states tried and a removal at another address
// leave it alone.
TEST_F(PlatformEvents, NodeInventoryWatchesTheStandbysNode) {
    const uint32_t ip = 0x7f000002;
    struct Case {
        cm_node_info_t entry;
        bool cleared;
    } cases[] = {
        {node(2, ip, 1, 1), true},      {node(1, ip, 1, 3), false}, {node(1, ip, 1, 5), false},
        {node(1, ip, 2, 6), false},     {node(1, ip, 1, 4), true},  {node(1, ip, 0, 4), false},  // a line card
        {node(2, ip + 1, 1, 1), false},                                                          // another node
    };
    for (const Case &c : cases) {
        fgid_mgr_client_t &s = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID];
        // The record is filled in again for each case, because a case that clears it would
        // otherwise make the next one pass or fail for the wrong reason.
        s = {fgid_driver_server_fake::client(7), FGID_CLIENT_STATE_REGISTERED, ip};
        nodes({c.entry});
        EXPECT_EQ(s.handle == nullptr, c.cleared) << c.entry.event << " " << c.entry.card_info.card_state;
        if (c.cleared) {
            EXPECT_EQ(s.ip_addr, 0u);
        }
    }
    // An entry without its event spoils the notification.
    fgid_mgr_client_t &s = fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID];
    // Address and event would match the first case, which clears the record. The missing presence
    // flag alone keeps the handle in place.
    s = {fgid_driver_server_fake::client(7), FGID_CLIENT_STATE_REGISTERED, ip};
    cm_node_info_t no_event = node(2, ip, 1, 1);
    no_event.event_present = 0;
    nodes({no_event});
    EXPECT_NE(s.handle, nullptr);
    EXPECT_TRUE(traced("host-error", "recvd card obj event done error 0x21"));
}

// Later notifications are treated differently by field: rack number and node id follow the newest
// one, while the address keeps its first value.
TEST_F(PlatformEvents, NodeIdsAndAddresses) {
    platform_local_nodeid_t id = {};
    ASSERT_EQ(nodeid_create2(0, 2, NODEID_SLOT_KIND_RP, 0, 0, &id.nodeid), 0);
    id.rack = 2;
    fgid_nm_nodeid_cb(nullptr, &id);
    EXPECT_EQ(fgid_mgr_info.nodeid_rcvd, 1);
    EXPECT_EQ(fgid_mgr_info.rack_num, 2);
    ASSERT_NE(fgid_mgr_info.nodeid, nullptr);
    EXPECT_EQ(*fgid_mgr_info.nodeid, id.nodeid);

    platform_local_nodeid_t bad = {};
    bad.rack = 4;  // node id 0 is never valid
    fgid_nm_nodeid_cb(nullptr, &bad);
    EXPECT_EQ(fgid_mgr_info.rack_num, 4);  // the rack follows every notification
    // The invalid id does not leave the earlier one standing: the pointer becomes null.
    EXPECT_EQ(fgid_mgr_info.nodeid, nullptr);
    EXPECT_TRUE(traced("host-error", "copying nodeid from platform service"));
    EXPECT_TRUE(traced("host-info", "Second time!!!! No Action"));

    platform_local_ip_address_t a = {0x7f000009};
    fgid_nm_ip_address_cb(nullptr, &a);
    platform_local_ip_address_t b = {0x7f00000a};
    fgid_nm_ip_address_cb(nullptr, &b);
    // The second address, ending in 0a, is ignored; the manager keeps the one ending in 09.
    EXPECT_EQ(fgid_mgr_info.ip_addr, 0x7f000009u);
}

TEST_F(PlatformEvents, RackTypeTwiceBuildsTheAllocatorOnce) {
    // The base fixture leaves an allocator set up. It is reset so that the first rack-type
    // notification has to build it, and tracing is then initialised again.
    fgid_test_reset();
    ASSERT_EQ(fgid_ktrail_server_init(), 0);
    platform_local_rack_type_t rt = {0, 0x60010001};
    fgid_nm_rack_type_cb(nullptr, &rt);
    ASSERT_EQ(fgid_mgr_info.alloc_db_init_done, 1);
    EXPECT_EQ(fgid_mgr_info.pd_rack_type, 0x60010001u);
    ASSERT_EQ(fgid_alloc_add_lr("lr1", kLr, kMax, 0), 0u);
    uint32_t id = register_client("app");
    alloc(id, 5, 1);
    fgid_nm_rack_type_cb(nullptr, &rt);
    EXPECT_TRUE(traced("host-info", "fgid_nm_rack_type_cb: Alloc DB already initialized"));
    // A rebuilt allocator would show 0 here and would have lost the client; 5 proves that the
    // second notification left the database alone.
    EXPECT_EQ(sdr().utilization, 5u);
    EXPECT_NE(client(id), nullptr);
}

// ---- the tick ----

class Tick : public FgidAllocTest {
protected:
    void SetUp() override {
        FgidAllocTest::SetUp();
        ASSERT_EQ(fgid_ktrail_server_init(), 0);
        loop_ = loopa_create("fgid-tick-test", 0);  // not run: the test plays the loop
        // Must be set before fgid_timer_init(), which puts the tick's descriptor under watch on
        // this loop.
        fgid_loopa = loop_;
        ASSERT_EQ(fgid_timer_init(), 0);
    }
    // The manager's state goes first, while the loop its tick is registered with still exists. The
    // frozen clock is released last, for the tests that follow.
    void TearDown() override {
        FgidAllocTest::TearDown();
        loopa_destroy(loop_);
        tickr_test_clock_release();
    }
    // Lets the armed tick expire now and waits until it can be read.
    void expire() {
        struct itimerspec spec = {};
        // One nanosecond is the shortest delay possible, since a value of zero would disarm the
        // timer instead of firing it.
        spec.it_value.tv_nsec = 1;
        ASSERT_EQ(timerfd_settime(fgid_timer_fd, 0, &spec, nullptr), 0);
        struct pollfd p = {fgid_timer_fd, POLLIN, 0};
        // Waits up to five seconds for the descriptor to become readable, so the callback called
        // next finds an expiry to read.
        ASSERT_EQ(poll(&p, 1, 5000), 1);
    }
    // Returns the time left. All zeros mean the timer is disarmed.
    static itimerspec armed() {
        struct itimerspec spec = {};
        timerfd_gettime(fgid_timer_fd, &spec);
        return spec;
    }
    loopa_t *loop_ = nullptr;
};

// Two clocks are involved: the manager's timers follow the frozen test clock, while the tick
// descriptor runs on kernel time and is fired by expire(). Advancing one does not move the other.
TEST_F(Tick, RunsTheTimersInOrderAndRearms) {
    root_.write(FGID_CHATTY_FILE, "");
    // A download timer, an idle timer, the clients' resync period and the consistency period, all expired.
    tickr_test_clock_freeze();
    fgid_rack_info[0].present = 1;
    for (tickr_timer_t *t : {&fgid_rack_info[0].clients[1].dnld_timer, &fgid_rack_info[0].idle_fgid_timer,
                             &fgid_mgr_info.client_resync_timer, &fgid_mgr_info.consistency_timer})
        tickr_start(t, timer_const_1_sec_fcn());
    // Exactly the one second the timers were started with, so a timer counts as expired when its
    // time is reached and not only once it has passed.
    tickr_test_clock_advance(1000000000LL);
    expire();
    fgid_timer_callback(fgid_timer_fd, LOOPA_EV_READ, nullptr);
    itimerspec spec = armed();
    EXPECT_EQ(spec.it_interval.tv_sec, 0);
    EXPECT_EQ(spec.it_interval.tv_nsec, 0);
    // Armed again for one second. Some of it may already have run off, so either a full second or
    // more than 0.9 seconds left is accepted.
    EXPECT_TRUE(spec.it_value.tv_sec == 1 || spec.it_value.tv_nsec > 900000000L);
    std::vector<std::string> lines = ktrail_test_lines("prog-info");
    std::vector<std::string> order;
    // Collects the function names in the order of the trace lines. Comparing the whole list also
    // fails if a step is missing or runs twice.
    for (const std::string &l : lines)
        for (const char *fn : {"fgid_prog_download_timer_process", "fgid_prog_idle_fgid_timer_process",
                               "fgid_prog_client_idt_process", "fgid_prog_consistency_check"})
            if (l.find(fn) != std::string::npos) order.push_back(fn);
    EXPECT_EQ(order, (std::vector<std::string>{"fgid_prog_download_timer_process", "fgid_prog_idle_fgid_timer_process",
                                               "fgid_prog_client_idt_process", "fgid_prog_consistency_check"}));
}

TEST_F(Tick, ConsistencyCheckWhenItsTimerExpires) {
    root_.write(FGID_CHATTY_FILE, "");
    tickr_test_clock_freeze();
    tickr_start(&fgid_mgr_info.consistency_timer, timer_const_5_min_fcn());
    // The first tick comes while the five minutes are still running and must not run the check.
    expire();
    fgid_timer_callback(fgid_timer_fd, LOOPA_EV_READ, nullptr);
    EXPECT_FALSE(traced("prog-info", "fgid_prog_consistency_check"));
    tickr_test_clock_advance(5LL * 60 * 1000000000LL);
    // The previous callback armed the tick for another second; this fires it at once instead of
    // waiting.
    expire();
    fgid_timer_callback(fgid_timer_fd, LOOPA_EV_READ, nullptr);
    EXPECT_TRUE(traced("prog-info", "fgid_prog_consistency_check"));
    // The check does not start its own timer again, so it runs once for each start.
    EXPECT_FALSE(tickr_running(&fgid_mgr_info.consistency_timer));
}

TEST_F(Tick, BadEventsStopTheTick) {
    fgid_timer_callback(fgid_timer_fd + 100, LOOPA_EV_READ, nullptr);
    EXPECT_TRUE(traced("host-error", "Timer Handler: bad timer fd"));
    expire();
    // READ is set as well and an expiry is waiting, yet the error flag decides: the tick is given
    // up.
    fgid_timer_callback(fgid_timer_fd, LOOPA_EV_READ | LOOPA_EV_ERROR, nullptr);
    EXPECT_TRUE(traced("host-error", "Timer Handler: bad flags 0xa"));
    itimerspec spec = armed();
    EXPECT_EQ(spec.it_value.tv_sec, 0);  // expired and not armed again
    EXPECT_EQ(spec.it_value.tv_nsec, 0);
    // The failure with ENOENT is the expected result, showing that the callback has already
    // removed the watch.
    EXPECT_EQ(loopa_unwatch_fd(loop_, fgid_timer_fd), -1);  // the loop no longer watches it
    EXPECT_EQ(errno, ENOENT);
}

// ---- the system-log catalogue ----

TEST(Catalogue, NineRecords) {
    // The rows stand in message-id order, since the row index becomes the low part of the expected
    // id. severity_word is compared with the record's whole attributes value.
    struct Row {
        const zeb_msg_rec_t *(*get)(void);
        const char *mnemonic;
        uint32_t severity_word;
        const char *text;
    } rows[] = {
        {zeb_msg_rec_fgid_mgr_client_resync_timeout_getfn, "CLIENT_RESYNC_TIMEOUT", 0x30002,
         "Client id %d name %s did not finish resync at given time"},
        {zeb_msg_rec_fgid_mgr_cm_init_failure_getfn, "CM_INIT_FAILURE", 0x30007,
         "FGID manager failed to CM initialization: %s (0x%0x)"},
        {zeb_msg_rec_fgid_mgr_drvr_info_request_failed_getfn, "DRVR_INFO_REQUEST_FAILED", 0x30002,
         "fgid_mgr failed to send request to kolvane client 0x%0x. rc = 0x%0xRequests to rest of the clients will be "
         "aborted."},
        {zeb_msg_rec_fgid_mgr_drvr_service_init_getfn, "DRVR_SERVICE_INIT", 0x30000,
         "FGID manager failed to initalize service driver: 0x%0x."},
        {zeb_msg_rec_fgid_mgr_err_mem_alloc_getfn, "ERR_MEM_ALLOC", 0x30007,
         "FGID manager failed to allocate memory to %d num of bytes"},
        {zeb_msg_rec_fgid_mgr_fgid_init_failure_getfn, "FGID_INIT_FAILURE", 0x30007,
         "FGID initialization failed due to %s with error code: 0x%0x"},
        {zeb_msg_rec_fgid_mgr_wardo_init_failure_getfn, "WARDO_INIT_FAILURE", 0x30007,
         "FGID failed to initialize wardo and exiting."},
        {zeb_msg_rec_fgid_mgr_prog_err_request_failed_getfn, "PROG_ERR_REQUEST_FAILED", 0x30002,
         "fgid_mgr failed to send request to kolvane client 0x%0x. rc = 0x%0xRequests to rest of the clients will be "
         "aborted."},
        {zeb_msg_rec_fgid_mgr_service_init_failure_getfn, "SERVICE_INIT_FAILURE", 0x30007,
         "FGID failed to initialize service with code 0x%0x."},
    };
    for (uint32_t i = 0; i < 9; i++) {
        const zeb_msg_rec_t *r = rows[i].get();
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->facility, "FGID_MGR");
        EXPECT_STREQ(r->category, "FABRIC");
        EXPECT_STREQ(r->mnemonic, rows[i].mnemonic);
        EXPECT_EQ(r->attributes, rows[i].severity_word) << rows[i].mnemonic;
        // The shift binds tighter than the OR, so the row index fills the low 16 bits:
        // FGID_INIT_FAILURE at index 5 must have id 0x11890005.
        EXPECT_EQ(r->msg_id, 0x1189u << 16 | i) << rows[i].mnemonic;
        EXPECT_STREQ(r->text, rows[i].text);
    }
}

}  // namespace
