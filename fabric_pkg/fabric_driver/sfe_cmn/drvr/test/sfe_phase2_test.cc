// The second start-up phase: its gate, the reset-recovery threads, the
// service connections in their order, and the exits when a service fails.
#include <dirent.h>
#include <stdlib.h>

#include <fstream>
#include <set>

#include "fabric_test_text.h"
#include "sfe_host_msg.h"
#include "sfe_start_fixture.h"

namespace {

using fabric_test::format;
using sfe_test::calls;

class Phase2Test : public sfe_test::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        record_hooks();
    }
    // Runs the phase on the loop and brings its result back. The lambda writes to a local by
    // reference, so this relies on on_loop returning only after the lambda has finished.
    long proceed() {
        long rc = 0;
        on_loop([&] { rc = sfe_proceed_with_driver_init(); });
        return rc;
    }
};

// The names of this process's threads.
std::multiset<std::string> thread_names() {
    // A multiset keeps duplicates, so a count of exactly 1 also rules out a second thread with the
    // same name.
    std::multiset<std::string> out;
    DIR *d = opendir("/proc/self/task");
    // If the directory cannot be opened the loop ends at once and the result is empty.
    while (dirent *e = d != nullptr ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between the directory read and this open; the read then fails and an
        // empty name is added, which matches none of the names looked up.
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(f, name);
        out.insert(name);
    }
    if (d != nullptr) closedir(d);
    return out;
}

TEST_F(Phase2Test, GateWaitsForTheActiveRoleAndTheWholeIdentity) {
    kolvane_info_t *k = kolvane_info_p;
    // Each row removes one item from a complete identity and gives the status line expected for
    // it. The role is printed as a number: 1 is active, 2 standby and 4 unknown.
    const struct {
        const char *what;
        std::function<void()> take_away;
        const char *line;
    } rows[] = {
        {"role not known", [k] { k->role = SFE_ROLE_UNKNOWN; },
         "role[4]:rack_type[TRUE]:rack_num_rcvd[TRUE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[TRUE]"},
        {"standby", [k] { k->role = SFE_ROLE_STANDBY; },
         "role[2]:rack_type[TRUE]:rack_num_rcvd[TRUE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[TRUE]"},
        {"no rack type", [k] { k->rack_type_rcvd = 0; },
         "role[1]:rack_type[FALSE]:rack_num_rcvd[TRUE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[TRUE]"},
        {"no node id", [k] { k->rack_num_rcvd = 0; },
         "role[1]:rack_type[TRUE]:rack_num_rcvd[FALSE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[TRUE]"},
        {"no IP address", [k] { k->ip_address_rcvd = 0; },
         "role[1]:rack_type[TRUE]:rack_num_rcvd[TRUE]:ip_address_rcvd[FALSE]:pd_card_type_rcvd[TRUE]"},
        {"no card type", [k] { k->pd_card_type_rcvd = 0; },
         "role[1]:rack_type[TRUE]:rack_num_rcvd[TRUE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[FALSE]"},
        // The slot is part of the gate but not of the line.
        {"no slot", [k] { k->slot_num_rcvd = 0; },
         "role[1]:rack_type[TRUE]:rack_num_rcvd[TRUE]:ip_address_rcvd[TRUE]:pd_card_type_rcvd[TRUE]"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Restores the complete identity, so that what the previous row took away does not also
        // hold the gate shut.
        set_identity();
        r.take_away();
        EXPECT_EQ(proceed(), 0);
        EXPECT_TRUE(sfe_test::buffer_has_line("main-info",
                                              std::string("Waiting for information to start init ") + r.line + "\n"));
        EXPECT_EQ(sfe_init_proceeded, 0);
        // The CM client is the first service to be connected, so no call to it means that the
        // connections were never begun.
        EXPECT_EQ(calls().count("cm_init"), 0u);
    }
}

TEST_F(Phase2Test, RunsOnceWithItsThreadsAndServicesInOrder) {
    kolvane_info_t *k = kolvane_info_p;
    set_identity();
    k->cold_start = 0;
    // The result is 1 once the phase has run, against 0 while the gate is still waiting.
    EXPECT_EQ(proceed(), 1);
    // Comparing the whole list pins the order as well as the set of services. Taking the calls
    // also empties the record for the checks that follow.
    EXPECT_EQ(calls().take(),
              (std::vector<std::string>{"cm_init", "fsdb_client_init", "debug_agent_init", "mgbl_init", "fm_init",
                                        "senq_server_init", "init_platform_spec_services 1 0 27037"}));
    EXPECT_TRUE(sfe_test::buffer_has_line(
        "main-info",
        "Initialized role[1]:rack_type[0]:rack_num[0]:slot_num[21]:ip_address[0x7f000005]:dual_router[0]\n"));
    EXPECT_TRUE(sfe_test::buffer_has_line("main-info", "SFE Thread creation complete. [0x0]\n"));
    // Six threads, each owning its unit with its own loop and queue, none
    // waited for in vain.
    std::multiset<std::string> names = thread_names();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(names.count(format("SFE_RR_Thrd-%d", i)), 1u) << i;
        EXPECT_NE(k->rr_queue[i], nullptr);
        EXPECT_NE(k->rr_loopa[i], nullptr);
        // The recorded owner of each unit must be the thread that serves its queue, not the thread
        // that created it.
        EXPECT_TRUE(pthread_equal(tsapi_p->owner[i].thread, k->rr_thread_id[i]));
        EXPECT_STREQ(loopa_name(k->rr_loopa[i]), format("sfe-reset-recovery-loopa-%d", i).c_str());
    }
    EXPECT_EQ(k->rr_queue[6], nullptr);
    EXPECT_EQ(names.count("SFE_RR_Thrd-6"), 0u);
    std::vector<std::string> errors = ktrail_test_lines("main-error");
    for (const std::string &l : errors) EXPECT_EQ(l.find("Condition variable wait failed"), std::string::npos) << l;
    // A request on a unit's queue runs on the unit's own thread.
    sfe_rr_msg_t *msg = static_cast<sfe_rr_msg_t *>(calloc(1, sizeof *msg));
    msg->unit = 3;
    msg->init_type = 1;
    ASSERT_EQ(qlink_put(k->rr_queue[3], msg), 0);
    // The request is handled on another thread, so the test has to wait for the record. Its text
    // carries the unit, the init type and the name of the thread that ran it.
    ASSERT_TRUE(wait_for([] { return calls().count("handle_asics_init_msg 3 1 on SFE_RR_Thrd-3") == 1; }));
    // Later calls return at once, also at a new ACTIVE role.
    calls().take();
    EXPECT_EQ(proceed(), 1);
    EXPECT_EQ(proceed(), 1);
    EXPECT_TRUE(calls().take().empty());
}

TEST_F(Phase2Test, ServiceConnectionsByRoleAndHandle) {
    kolvane_info_t *k = kolvane_info_p;
    set_identity(SFE_ROLE_STANDBY);
    // Called directly and not through the gate, which would stop a standby. In that role only the
    // CM client is made, the result is still success and the timers stay off.
    EXPECT_EQ(sfe_connect_for_services(loop()), 0);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"cm_init"}));
    EXPECT_FALSE(tickr_running(&k->fsdb_notify_timer));

    // Clients already made are not made again; the timers start, statistics only on hardware.
    int cm = 0, mgbl = 0;
    set_identity();
    // The driver only needs to find a handle that is not null, so the address of a local serves.
    // Both handles must be cleared before the test returns, or they would point at dead stack
    // memory.
    k->svc_conn[SFE_SVC_CM].handle = &cm;
    k->svc_conn[SFE_SVC_MGBL].handle = &mgbl;
    k->is_hw_env = 0;
    EXPECT_EQ(sfe_connect_for_services(loop()), 0);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"fsdb_client_init", "debug_agent_init", "fm_init",
                                                        "senq_server_init", "init_platform_spec_services 0 0 27037"}));
    for (tickr_timer_t *t :
         {&k->fsdb_notify_timer, &k->link_mon_timer, &k->cxp_cdr_info_timer, &k->link_recover_timer,
          &k->serdes_lcpll_mon_timer, &k->discovery_timer, &k->mcast_mon_timer, &k->transmit_enable_timer})
        EXPECT_TRUE(tickr_running(t));
    EXPECT_FALSE(tickr_running(&k->stats_timer));
    // The only change from the previous call, so the statistics timer starting now is due to this
    // flag alone.
    k->is_hw_env = 1;
    EXPECT_EQ(sfe_connect_for_services(loop()), 0);
    EXPECT_TRUE(tickr_running(&k->stats_timer));
    k->svc_conn[SFE_SVC_CM].handle = nullptr;
    k->svc_conn[SFE_SVC_MGBL].handle = nullptr;
}

TEST_F(Phase2Test, TheFirstFailingServiceEndsTheConnections) {
    set_identity();
    const struct {
        const char *hook;
        const char *line;
    } rows[] = {
        {"cm_init", "Failed to connect for CM services [0x5]"},
        {"fsdb_client_init", "Failed to connect for FSDB services [0x5]"},
        {"debug_agent_init", "Failed to publish Debug services [0x5]"},
        {"mgbl_init", "Failed to connect for CLI services [0x5]"},
        {"fm_init", "Failed to initialize FM services [0x5]"},
        {"senq_server_init", "Failed to initialize envmon services [0x5]"},
        {"sfe_hal_init_platform_spec_services", "Failed to initialize platform specific services [0x5]"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.hook);
        // The answer set for the previous row has to go too; otherwise cm_init would still fail in
        // the second row and fsdb_client_init would never be reached.
        calls().clear();
        // The 5 is expected twice: as the return value of the whole function and as [0x5] in the
        // error line.
        calls().answer(r.hook, 5);
        EXPECT_EQ(sfe_connect_for_services(loop()), 5);
        EXPECT_TRUE(sfe_test::buffer_has_line("main-error", r.line));
        const std::vector<std::string> seen = calls().take();
        // Stops the test here if nothing was recorded, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(seen.empty());
        // Searching backwards from position 0 is a test for a prefix, needed because the platform
        // call is recorded with its arguments and under a shorter name than its hook. That the
        // failing service is the last call shows that none after it was tried.
        EXPECT_EQ(
            seen.back().rfind(
                std::string(r.hook) == "sfe_hal_init_platform_spec_services" ? "init_platform_spec_services" : r.hook,
                0),
            0u);
    }
}

using Phase2DeathTest = Phase2Test;

TEST_F(Phase2DeathTest, AFailedServiceEndsTheProcessWith226) {
    // The threadsafe style starts the test program afresh for the child and runs this test again
    // up to the statement. A bare fork would carry over only the calling thread, while the driver
    // relies on several.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_identity();
    calls().answer("fm_init", 7);
    // If the driver returned instead of ending the process, the exit(0) would give status 0 and
    // the expectation of 226 would fail.
    EXPECT_EXIT(
        {
            sfe_proceed_with_driver_init();
            exit(0);
        },
        ::testing::ExitedWithCode(226), "");
}

}  // namespace
