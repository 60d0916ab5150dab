// Fabric proxies against the served aggregator: their registry, the plane
// requests, the plane admin change written back through the management
// agent, the bundle requests and the traps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fabric_test_process.h"
#include "fsdbagg_fixture.h"
#include "fsdbagg_test_proxy.h"

namespace {

using fsdbagg_test::Proxy;

// Fixture for tests that talk to the served aggregator as its clients. The proxies are created,
// used and destroyed on the event loop through on_loop, while the test body waits outside it with
// eventually. A test takes a proxy() or a registered_proxy(), sends through ask() or change(), and
// then reads the answer lists that the Proxy object collects.
class Proxies : public Served {
protected:
    void TearDown() override {
        // The proxies were built with the loop, so they are destroyed on it, and before the base
        // class tears down what they are connected to.
        on_loop([this] { proxies_.clear(); });
        Served::TearDown();
    }
    // Gives a connected proxy that has not registered, which is what the refusal tests need. The
    // fixture keeps ownership. The returned pointer stays good when more proxies are added,
    // because the vector moves its unique_ptrs and not the objects.
    Proxy *proxy() {
        Proxy *p = nullptr;
        on_loop([&] {
            proxies_.push_back(std::make_unique<Proxy>(loop_->loop()));
            p = proxies_.back().get();
            EXPECT_EQ(p->connect(), 0);
        });
        // Waits outside the on_loop block, which has to return before the loop can go on to the
        // connection's events.
        EXPECT_TRUE(eventually([p] { return p->connected; }));
        return p;
    }
    // Returns once a registration answer has arrived, whatever its status. A test that cares
    // whether the proxy was accepted checks registered[0].status itself.
    Proxy *registered_proxy() {
        Proxy *p = proxy();
        on_loop([p] { EXPECT_EQ(p->register_proxy(), 0); });
        EXPECT_TRUE(eventually([p] { return !p->registered.empty(); }));
        return p;
    }
    // Sends a request on the loop and waits until the list grew.
    template <class List>
    void ask(const std::function<int()> &send, const List &list) {
        // The size is taken in the same loop step as the send, so an answer cannot slip in between
        // and be missed. Waiting for growth instead of a non-empty list lets the same list be used
        // for one request after another.
        size_t before = 0;
        on_loop([&] {
            before = list.size();
            EXPECT_EQ(send(), 0);
        });
        EXPECT_TRUE(eventually([&] { return list.size() > before; }));
    }
    // Sends one plane change and returns the status of the newest answer. A nullopt leaves that
    // field out of the request, and header, when given, receives the status from the answer's
    // header. It relies on one request being under way at a time; tests with overlapping changes
    // call plane_state_change with cookies instead.
    uint32_t change(Proxy *p, std::optional<uint32_t> plane, std::optional<uint32_t> admin, int *header = nullptr) {
        ask([&] { return p->plane_state_change(plane, admin); }, p->changes);
        uint32_t status = 0;
        on_loop([&] {
            status = p->changes.back().status;
            if (header != nullptr) *header = p->changes.back().header_status;
        });
        return status;
    }
    std::vector<std::unique_ptr<Proxy>> proxies_;
};

// Without an activated agent the call has to fail at once and leave no commit marked as running,
// since a later change would otherwise wait for it.
TEST_F(Records, WriteBackBeforeTheAgentActivatedItOpensNothing) {
    EXPECT_EQ(fsdbagg_vmx_set_plane_state(1, 1), FSDBAGG_VMX_NOT_ACTIVATED);
    EXPECT_FALSE(fsdbagg_vmx_committing());
    EXPECT_EQ(fsdbagg_convert_fsdb_plane_to_snmp_plane_state(FSDB_PLANE_STATE_UP), 0u);
    EXPECT_EQ(fsdbagg_convert_fsdb_plane_to_snmp_plane_state(FSDB_PLANE_STATE_SU), 2u);
    EXPECT_EQ(fsdbagg_convert_fsdb_plane_to_snmp_plane_state(FSDB_PLANE_STATE_DN), 1u);
    // A state that is neither up nor SU is reported as 1, the same as down; 0 stands here for a
    // plane whose state has not been set.
    EXPECT_EQ(fsdbagg_convert_fsdb_plane_to_snmp_plane_state(0), 1u);
}

// The table is filled in steps: the first proxy takes entry 0, made-up handles take the rest, a
// late proxy is turned away, entry 5 is freed, and the next proxy must land there.
TEST_F(Proxies, RegistryFillsLowestEntryFirstAndRefusesTheOneTooMany) {
    Proxy *first = registered_proxy();
    on_loop([&] {
        ASSERT_EQ(first->registered.size(), 1u);
        EXPECT_EQ(first->registered[0].status, 1u);
        EXPECT_EQ(first->registered[0].num_planes, fabric_hal_max_num_fcs_per_lcc());
        const fsdbagg_fabproxy_entry *e = fsdbagg_fabproxy_find_by_client_handle(fsdbagg_fabproxy_db[0].client_hdl);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->client_id, 0u) << "no client id: the entry's index";
        // Registering again on the same connection updates the same entry.
        EXPECT_EQ(first->register_proxy(77), 0);
    });
    // The second answer has to be in before the table is read, since the update is made when the
    // aggregator handles the request.
    EXPECT_TRUE(eventually([&] { return first->registered.size() == 2; }));
    on_loop([&] {
        // The client id moves from the default 0 to 77 in entry 0 while entry 1 stays free, so the
        // connection's handle decides the entry and not the client id.
        EXPECT_EQ(fsdbagg_fabproxy_db[0].client_id, 77u);
        EXPECT_EQ(fsdbagg_fabproxy_db[1].in_use, 0u);
        // The rest of the table taken by stand-in handles.
        for (uintptr_t i = 1; i < FSDBAGG_MAX_FABPROXY; i++)
            EXPECT_EQ(fsdbagg_fabproxy_get_client_entry(reinterpret_cast<fsdbagg_client_handle *>(0x1000 + i)), 0);
        // Entries 1 to FSDBAGG_MAX_FABPROXY - 1 are now held by the made-up handles and entry 0 by
        // the first proxy, so one more handle finds no room.
        EXPECT_EQ(fsdbagg_fabproxy_get_client_entry(reinterpret_cast<fsdbagg_client_handle *>(0x9999)),
                  static_cast<int>(FSDBAGG_FABPROXY_FULL));
    });
    Proxy *late = proxy();
    on_loop([&] { EXPECT_EQ(late->register_proxy(), 0); });
    ASSERT_TRUE(eventually([&] { return !late->registered.empty(); }));
    // The refused proxy still gets an answer, with status 5 instead of 1, before its connection is
    // ended.
    on_loop([&] { EXPECT_EQ(late->registered[0].status, 5u); });
    EXPECT_TRUE(eventually([&] { return late->disconnects > 0; })) << "the aggregator ends the connection";
    on_loop([&] {
        // Handle 0x1005 was entered fifth after the proxy in entry 0, so it sits in entry 5.
        // Removing it a second time finds nothing.
        EXPECT_EQ(fsdbagg_fabproxy_remove_client_entry(reinterpret_cast<fsdbagg_client_handle *>(0x1000 + 5)), 0);
        EXPECT_EQ(fsdbagg_fabproxy_remove_client_entry(reinterpret_cast<fsdbagg_client_handle *>(0x1000 + 5)),
                  static_cast<int>(FSDBAGG_FABPROXY_NOT_FOUND));
        // A free entry shows its own index as client id, the same default that entry 0 had before
        // it was given 77.
        EXPECT_EQ(fsdbagg_fabproxy_db[5].client_id, 5u);
    });
    Proxy *next = registered_proxy();
    on_loop([&] {
        EXPECT_EQ(next->registered[0].status, 1u);
        EXPECT_EQ(fsdbagg_fabproxy_db[5].in_use, 1u) << "the freed entry";
        // Takes the made-up handles out again, as no connection will ever end for them. The pass
        // includes 0x1005, which is already gone; entry 5 now belongs to the new proxy under
        // another handle and is left alone.
        for (uintptr_t i = 1; i < FSDBAGG_MAX_FABPROXY; i++)
            fsdbagg_fabproxy_remove_client_entry(reinterpret_cast<fsdbagg_client_handle *>(0x1000 + i));
    });
    // A proxy that leaves frees its entry.
    on_loop([&] { proxies_.front().reset(); });
    // The first proxy holds entry 0, and its entry is freed when the aggregator notices that the
    // connection has ended, hence the wait.
    EXPECT_TRUE(eventually([] { return fsdbagg_fabproxy_db[0].in_use == 0; }));
}

TEST_F(Proxies, PlaneStateAndStatistics) {
    Proxy *p = registered_proxy();
    on_loop([this] {
        router().plane_admin_state[2] = 1;
        router().ucast_plane_state[2] = FSDB_PLANE_STATE_SU;
        // Three different counts, so that swapped fields show: the answer must give 3 as
        // someup_cnt and 2 as down_cnt.
        router().uc_plane_transitions[2] = {4, 3, 2};
        router().plane_stats[2].rx_data_cells = 10;
        // This is 2^32 + 5. The answer's field holds the low 32 bits, so 5 is expected in both
        // passes.
        router().plane_stats[2].aux_counter = 0x100000005ull;
        // Saved counts are added only when cumulative figures are asked for: 10 + 5 gives 15 for
        // rx_data_cells, and 0 + 7 gives 7 for drop_cells1, against 10 and 0 without them.
        router().plane_stats_saved[2].rx_data_cells = 5;
        router().plane_stats_saved[2].drop_cells1 = 7;
    });
    // Plane 9 is left out without failing the request, and a plane named twice is answered twice,
    // so three ids give two entries.
    ask([&] { return p->planes_state({2, 9, 2}); }, p->plane_states);
    on_loop([&] {
        const auto &a = p->plane_states.back();
        ASSERT_EQ(a.size(), 2u) << "plane 9 skipped, plane 2 twice";
        for (const gensc_fsdbagg_plane_state &s : a) {
            EXPECT_EQ(s.plane_id, 2u);
            EXPECT_EQ(s.admin_state, 1u);
            EXPECT_EQ(s.oper_state, 2u);
            EXPECT_EQ(s.down_cnt, 2u);
            EXPECT_EQ(s.someup_cnt, 3u);
            EXPECT_EQ(s.ppu_plane_state, 0xffffu) << "no upgrade running";
        }
    });
    EXPECT_EQ(fsdbagg_test::traced("srvr-error", "plane id 9 not valid, skipping"), 1);
    // An empty request is still answered, with an empty list; ask() returns because the list of
    // answers grows by one.
    ask([&] { return p->planes_state({}); }, p->plane_states);
    on_loop([&] { EXPECT_TRUE(p->plane_states.back().empty()); });
    for (bool cumulative : {false, true}) {
        ask([&] { return p->planes_statistics({2}, cumulative); }, p->plane_stats);
        on_loop([&] {
            ASSERT_EQ(p->plane_stats.back().size(), 1u);
            const gensc_fsdbagg_plane_statistics &s = p->plane_stats.back()[0];
            EXPECT_EQ(s.rx_data_cells, cumulative ? 15u : 10u);
            EXPECT_EQ(s.drop_cells1, cumulative ? 7u : 0u);
            EXPECT_EQ(s.aux_counter, 5u) << "low 32 bits";
        });
    }
}

TEST_F(Proxies, PlaneShutWrittenBackAndAnsweredAfterTheCommit) {
    Proxy *p = registered_proxy();
    Proxy *stranger = proxy();
    // Until the agent has activated the write-back a change would be refused for that reason, and
    // the refusals below would prove nothing.
    ASSERT_TRUE(eventually([] { return fsdbagg_vmx_committing() == false && fsdbagg_obk_handle != nullptr; }));
    int header = 0;
    // Refused before any session: missing fields, no such plane, no registration.
    EXPECT_EQ(change(p, std::nullopt, 1, &header), 3u);
    EXPECT_EQ(header, 3);
    EXPECT_EQ(change(p, 1, std::nullopt), 3u);
    // A number with the top bit set, which would turn negative and pass an upper-bound check if it
    // were handled as a signed int.
    EXPECT_EQ(change(p, 0x80000000u, 1), 3u);
    // Planes count from 0, so the plane count itself is the first number out of range.
    EXPECT_EQ(change(p, fabric_hal_max_num_fcs_per_lcc(), 1), 3u);
    EXPECT_EQ(change(stranger, 1, 1), 3u);
    on_loop([this] { EXPECT_EQ(router().plane_admin_state[1], 0u); });

    // Shut: the answer comes once the commit is done, and the configuration
    // brings the plane's admin state.
    EXPECT_EQ(change(p, 1, 1, &header), 1u);
    EXPECT_EQ(header, 1);
    // The success answer follows the commit, but the router's admin state is set by the
    // configuration coming back, which may arrive later.
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[1] == 1; }));
    fabric_test::CommandResult r =
        fabric_test::run_command(std::string(VARDIS_CLI_PATH) + " config /controller/fabric/fabric/fsdbagg");
    // Reads the stored configuration through the command line tool, a second view that does not
    // depend on the aggregator's own records.
    EXPECT_NE(r.output.find("shutdown"), std::string::npos) << r.output;
    // Unshut, twice: a plane that is not shut is no failure.
    EXPECT_EQ(change(p, 1, 0), 1u);
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[1] == 0; }));
    // Sends 2 instead of 0 for a plane that is already unshut, and gets the same success.
    EXPECT_EQ(change(p, 1, 2), 1u);
    // Two in quick succession: the second waits for the first commit.
    on_loop([&] {
        EXPECT_EQ(p->plane_state_change(3, 1, 40), 0);
        EXPECT_EQ(p->plane_state_change(4, 1, 41), 0);
    });
    // Earlier answers are still in the list, so its size proves little; cookie 41 is what marks
    // the answer to the second change.
    ASSERT_TRUE(eventually([&] { return p->changes.size() >= 2 && p->changes.back().cookie == 41; }));
    on_loop([&] { EXPECT_EQ(p->changes.back().status, 1u); });
    EXPECT_TRUE(
        eventually([this] { return router().plane_admin_state[3] == 1 && router().plane_admin_state[4] == 1; }));
}

// An edit that fails discards the transaction: the plane entry made before
// the shutdown leaf that could not be is not committed.
TEST_F(Proxies, AFailedEditCommitsNothing) {
    Proxy *p = registered_proxy();
    ASSERT_TRUE(eventually([] { return fsdbagg_vmx_committing() == false && fsdbagg_obk_handle != nullptr; }));
    // Makes creates for the shutdown leaf fail while the create for the plane entry above it still
    // works, so the edit breaks off halfway.
    on_loop([] { fsdbagg_test::failing_creates = "/shutdown"; });
    const int before = fsdbagg_test::commits;
    EXPECT_EQ(change(p, 2, 1), 3u);
    // The plane entry had been made by then, so an unchanged count shows that the half-finished
    // transaction was dropped.
    EXPECT_EQ(fsdbagg_test::commits, before);
    EXPECT_GE(
        fsdbagg_test::traced("srvr-error", "VMX create failed for /controller/fabric/fabric/fsdbagg/plane{2}/shutdown"),
        1);
    // The session was closed: the next write-back has one of its own.
    on_loop([] { fsdbagg_test::failing_creates.clear(); });
    // The same request now succeeds with exactly one more commit. A session left open by the
    // failure would get in its way.
    EXPECT_EQ(change(p, 2, 1), 1u);
    EXPECT_EQ(fsdbagg_test::commits, before + 1);
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[2] == 1; }));
}

// The first change is kept waiting in its commit, the second gives up after the wait limit, and
// releasing the commit lets the first one finish. The answers therefore come in the reverse order
// of the requests.
TEST_F(Proxies, ACommitThatDoesNotEndHoldsTheNextOneBoundedly) {
    Proxy *p = registered_proxy();
    ASSERT_TRUE(eventually([] { return fsdbagg_obk_handle != nullptr; }));
    fsdbagg_test::hold_commits(true);
    on_loop([&] {
        // Shortens the wait to 50 ms so that the refusal of the second change comes quickly.
        fsdbagg_vmx_set_wait_limit(50);
        EXPECT_EQ(p->plane_state_change(3, 1, 60), 0);
    });
    // The second change must not go out before the first commit is really held, or it would have
    // nothing to wait for.
    ASSERT_TRUE(eventually([] { return fsdbagg_test::commit_held(); }));
    EXPECT_TRUE(fsdbagg_vmx_committing());
    // The next change waits 50 ms for the commit, then is refused.
    on_loop([&] { EXPECT_EQ(p->plane_state_change(4, 1, 61), 0); });
    ASSERT_TRUE(eventually([&] { return !p->changes.empty(); }));
    on_loop([&] {
        EXPECT_EQ(p->changes[0].cookie, 61u) << "the first is not answered before its commit";
        EXPECT_EQ(p->changes[0].status, 3u);
    });
    EXPECT_GE(fsdbagg_test::traced("srvr-error", "earlier commit still running after"), 1);
    fsdbagg_test::hold_commits(false);
    // The refused change has already been answered, so the second entry in the list can only be
    // the one that was held.
    ASSERT_TRUE(eventually([&] { return p->changes.size() == 2; }));
    on_loop([&] {
        EXPECT_EQ(p->changes[1].cookie, 60u);
        EXPECT_EQ(p->changes[1].status, 1u);
    });
    EXPECT_TRUE(eventually([this] { return router().plane_admin_state[3] == 1; }));
    // The refusal of plane 4 was final: the change is not kept and carried out once the earlier
    // commit ends.
    on_loop([this] { EXPECT_EQ(router().plane_admin_state[4], 0u); });
}

TEST_F(Proxies, NoAgentNoWriteBack) {
    Proxy *p = registered_proxy();
    // The agent has to be up first, so that the refusal comes from its loss and not from a
    // write-back that was never activated.
    ASSERT_TRUE(eventually([] { return fsdbagg_obk_handle != nullptr; }));
    // The agent stopped: the session cannot be had, nothing is edited.
    agent_.reset();
    EXPECT_EQ(change(p, 1, 1), 3u);
    on_loop([this] { EXPECT_EQ(router().plane_admin_state[1], 0u); });
}

TEST_F(Proxies, PlaneTrapReachesEveryRegisteredProxy) {
    Proxy *a = registered_proxy();
    Proxy *b = registered_proxy();
    Proxy *unregistered = proxy();
    // The down state goes out as oper_state 1, by the same conversion that the plane state answers
    // use.
    on_loop([] { fsdbagg_notify_plane_state_change(FSDB_PLANE_STATE_DN, 3); });
    EXPECT_TRUE(eventually([&] { return !a->plane_traps.empty() && !b->plane_traps.empty(); }));
    on_loop([&] {
        EXPECT_EQ(a->plane_traps[0].plane_id, 3u);
        EXPECT_EQ(a->plane_traps[0].oper_state, 1u);
        // Checked after both registered proxies have their trap, when one for the third would have
        // been sent as well.
        EXPECT_TRUE(unregistered->plane_traps.empty());
    });
    // One trace line for each proxy served: two registered proxies give 2, and a trap to the
    // unregistered one would make it 3.
    EXPECT_EQ(fsdbagg_test::traced("srvr-info", "plane trap sent, plane : 3, state: 1"), 2);
}

// A refused request is still answered, under its own cookie and without a fabric id, so a client
// is not left waiting. The trace line tells the reasons apart, as the answers look alike.
TEST_F(Proxies, CardPlaneConnectivityRefusals) {
    Proxy *p = registered_proxy();
    struct Case {
        const char *name;
        uint32_t rack, slot, instance;
        const char *trace;
    };
    // Rack 300 fails the range check. Rack 0 is in range, but no rack server has registered for it
    // in this test, so there is nobody to ask.
    const Case cases[] = {
        {"rack above 254", 300, 0, 0, "Invalid Input"},
        {"rack without rack server", 0, 0, 0, "fsdb_server NEXI handle on rack 0 is NULL"},
    };
    uint64_t cookie = 100;
    for (const Case &c : cases) {
        gensc_fsdb_asic_identity id;
        gensc_fsdb_asic_identity_init(&id);
        gensc_fsdb_asic_identity_set_rack_num(&id, c.rack);
        gensc_fsdb_asic_identity_set_slot_num(&id, c.slot);
        gensc_fsdb_asic_identity_set_asic_instance(&id, c.instance);
        ask([&] { return p->card_plane_conn(id, cookie); }, p->card_conns);
        on_loop([&] {
            EXPECT_EQ(p->card_conns.back().first, cookie) << c.name;
            EXPECT_FALSE(gensc_fsdbagg_card_plane_conn_resp_has_fabid(&p->card_conns.back().second)) << c.name;
        });
        EXPECT_GE(fsdbagg_test::traced("srvr-error", c.trace), 1) << c.name;
        cookie++;
    }
}

TEST_F(Proxies, CardPlaneConnectivityFromTheRackServer) {
    fsdbagg_test::RackServer *rs = registered(0);
    // Pairs of a plane and whether it is reached. Plane 1 is listed as not reached and plane 20
    // lies outside the planes taken into account, so neither may set a bit.
    on_loop([rs] { rs->pla_reach = {{0, 1}, {1, 0}, {2, 1}, {5, 1}, {20, 1}}; });
    Proxy *p = registered_proxy();
    gensc_fsdb_asic_identity id;
    gensc_fsdb_asic_identity_init(&id);
    gensc_fsdb_asic_identity_set_rack_num(&id, 0);
    gensc_fsdb_asic_identity_set_slot_num(&id, 0);  // logical line-card slot
    gensc_fsdb_asic_identity_set_asic_instance(&id, 1);
    // Two requests before the first answer: each is answered with its own id.
    on_loop([&] {
        // Both go out in one loop step, so the second is sent while the first is still open.
        // Mixed-up bookkeeping would answer both with the same cookie.
        EXPECT_EQ(p->card_plane_conn(id, 300), 0);
        EXPECT_EQ(p->card_plane_conn(id, 301), 0);
    });
    ASSERT_TRUE(eventually([&] { return p->card_conns.size() == 2; }));
    on_loop([&] {
        ASSERT_EQ(rs->pla_requests.size(), 2u);
        EXPECT_EQ(rs->pla_requests[0], 2u) << "rack 0, logical slot 0, instance 1";
        EXPECT_EQ(p->card_conns[0].first, 300u);
        EXPECT_EQ(p->card_conns[1].first, 301u);
        const gensc_fsdbagg_card_plane_conn_resp &r = p->card_conns[0].second;
        EXPECT_EQ(r.fabid, 2u);
        // Bits 0, 2 and 5 give 1 + 4 + 32 = 37, which is 0x25.
        EXPECT_EQ(r.plane_conn, 0x25u) << "planes 0, 2 and 5; plane 20 ignored";
        EXPECT_EQ(r.plane_conn2, 0x25u);
        EXPECT_TRUE(r.card_valid);
        EXPECT_EQ(r.card_up_secs, 100u);
    });
    // An instance the card does not have gives no fabric id.
    gensc_fsdb_asic_identity_set_asic_instance(&id, 6);
    // The id is refused before a fabric id is found, yet the answer still arrives and lets ask()
    // return.
    ask([&] { return p->card_plane_conn(id, 302); }, p->card_conns);
    on_loop([&] { EXPECT_FALSE(gensc_fsdbagg_card_plane_conn_resp_has_fabid(&p->card_conns.back().second)); });
    EXPECT_GE(fsdbagg_test::traced("srvr-error", "failed to get fabid"), 1);
}

TEST_F(Proxies, BundleRequestsAnswerTheirCodes) {
    Proxy *p = registered_proxy();
    // A fabric card of rack 0 with a primary bundle port 3 and a role-less port 5.
    fsdb_card_db *fc = nullptr;
    on_loop([&] {
        fsdb_rack_db *rk = fsdbagg_rack(0);
        ASSERT_NE(rk, nullptr);
        // Turns logical fabric card slot 1, the FC1 in the locations below, into the physical slot
        // that indexes the card array.
        const int32_t phy = fabric_hal_log_to_phy_fc_slot(1, 0);
        // The pointer is kept for the clean-up at the end of the test, so rack 0's record has to
        // stay in place until then.
        fc = &rk->card[phy];
        fc->valid = 1;
        fc->card_type = 4;
        fsdbagg_test::primary_bport(&fc->cxp[3], 1);
        fc->cxp[3].down_links = 1;
        fc->cxp[3].rack_num = 0;
        fc->cxp[3].slot_num = static_cast<uint32_t>(phy);
        fc->cxp[3].bport_id = 3;
        // Live count 9 and cleared count 1 are reported together as 10 by the port statistics
        // further down.
        fc->bport_stats[3].rx_data_cells = 9;
        fc->bport_stats_clear[3].rx_data_cells = 1;
    });
    struct InfoCase {
        const char *name, *location;
        uint32_t bport;
        uint64_t rc;
        // The port in the answer can differ from the one asked for: a request for port 0 searches
        // and comes back with port 3, while the failing cases echo the request.
        uint32_t answered_bport;
    };
    const InfoCase info[] = {
        {"text that is no location", "x/y", 3, UINT64_MAX, 3},
        {"exact primary port", "0/FC1", 3, 1, 3},  // rc of the far-end lookup: no far end
        {"search from port 0 finds it", "0/FC1", 0, 1, 3},
        {"port above 48", "0/FC1", 49, 1, 49},
    };
    uint64_t cookie = 200;
    for (const InfoCase &c : info) {
        ask([&] { return p->bundle_info(c.location, c.bport, cookie); }, p->bundle_infos);
        on_loop([&] {
            const fsdbagg_test::ProxyBundleInfo &b = p->bundle_infos.back();
            EXPECT_EQ(b.cookie, cookie) << c.name;
            EXPECT_EQ(b.rc, c.rc) << c.name;
            EXPECT_EQ(b.bport_id, c.answered_bport) << c.name;
            // An rc of 1 comes both from a port that was found but has no far end and from port
            // 49, so rc alone does not tell whether details are present. The limit of 3 picks the
            // two cases that found the primary port.
            if (c.rc != UINT64_MAX && c.bport <= 3) {
                EXPECT_EQ(b.plane_id, 1u) << c.name;
                EXPECT_EQ(b.oper_state, 0u) << c.name;
                EXPECT_EQ(b.local_name, "0/FC1/3") << c.name;
                EXPECT_FALSE(b.has_remote_name) << c.name;
            }
        });
        cookie++;
    }
    struct PortCase {
        const char *name, *location;
        uint32_t bport;
        uint64_t rc;
        bool named;
    };
    // Only the primary port gives rc 0 and a bundle name. A port without a role and port 48 give
    // the same code, while an empty slot and an unreadable location each have their own.
    const PortCase ports[] = {
        {"primary", "0/FC1", 3, 0, true},
        {"no role", "0/FC1", 5, 1, false},
        {"port 48", "0/FC1", 48, 1, false},
        {"empty slot", "0/FC5", 3, 260, false},
        {"bad text", "nowhere", 3, UINT64_MAX, false},
    };
    for (const PortCase &c : ports) {
        ask([&] { return p->bport_info(c.location, c.bport, cookie); }, p->bport_infos);
        on_loop([&] {
            const fsdbagg_test::ProxyBportInfo &b = p->bport_infos.back();
            EXPECT_EQ(b.rc, c.rc) << c.name;
            EXPECT_EQ(b.bport_id, c.bport) << c.name;
            EXPECT_EQ(b.has_bundle_name, c.named) << c.name;
            if (c.named) {
                EXPECT_EQ(b.bundle_name, "0/FC1/3") << c.name;
            }
        });
        cookie++;
    }
    ask([&] { return p->bport_stats("0/FC1", 3, cookie); }, p->bport_counts);
    on_loop([&] {
        EXPECT_EQ(p->bport_counts.back().second.rc, 0u);
        EXPECT_EQ(p->bport_counts.back().second.rx_data_cells, 10u) << "cleared counts always included";
    });
    // The cookie is raised inside the send, which ask() calls once, so this request does not share
    // an id with the one before.
    ask([&] { return p->bport_stats("0/FC1", 47, ++cookie); }, p->bport_counts);
    on_loop([&] { EXPECT_EQ(p->bport_counts.back().second.rc, 1u) << "port beyond the card's"; });
    ask([&] { return p->bundle_racks(std::nullopt); }, p->bundle_rack_lists);
    // No rack has number 300, so the answer comes back as an empty list and not as an error.
    ask([&] { return p->bundle_racks(300); }, p->bundle_rack_lists);
    on_loop([&] { EXPECT_TRUE(p->bundle_rack_lists.back().empty()); });
    ask([&] { return p->bundle_summary(); }, p->summaries);
    on_loop([&] {
        EXPECT_EQ(p->summaries.back().spare1, 0u);
        // Recounts the planes in state 1 or 2 from the router's records; each comparison adds 0 or
        // 1. The sum is compared because the number of planes that are down depends on what the
        // simulated router has reported.
        EXPECT_EQ(p->summaries.back().num_planes_down + p->summaries.back().num_planes_someup, [&] {
            uint32_t n = 0;
            for (uint32_t pl = 0; pl < fsdbagg_num_planes(); pl++)
                n += router().ucast_plane_state[pl] == 1 || router().ucast_plane_state[pl] == 2;
            return n;
        }());
        // Takes the hand-made card and its port role back, so that nothing after this works on a
        // card that was set up only for the test.
        fc->valid = 0;
        fc->cxp[3].bport_role = 0;
    });
}

TEST_F(Proxies, BundleTrapsReachProxiesAndTheSystemLog) {
    on_loop([] { fsdbagg_notify_bundle_state_change(0, 0x301, 3, 2, 1); });
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_bundle_state_change).size(), 1u) << "no proxy: still logged";
    Proxy *p = registered_proxy();
    on_loop([] {
        // The last argument is the new state: 1 reaches the proxy as bundle_state 1 and the system
        // log as DOWN.
        fsdbagg_notify_bundle_state_change(0, 0x301, 3, 2, 1);
        fsdbagg_notify_bundle_downed_link_change(0, 0x301, 3, 1, 1, 2);
    });
    EXPECT_TRUE(eventually([&] { return !p->bundle_traps.empty() && !p->downed_link_traps.empty(); }));
    on_loop([&] {
        EXPECT_EQ(p->bundle_traps[0].bundle_state, 1u);
        EXPECT_EQ(p->bundle_traps[0].bport_id, 3u);
        EXPECT_EQ(p->downed_link_traps[0].down_links, 2u);
        EXPECT_EQ(p->downed_link_traps[0].bundle_state, 0u);
    });
    const std::vector<std::string> logged = raised(&zeb_msg_rec_fsdb_agg_bundle_state_change);
    // One entry from the call without a proxy and one from the call with it. The downed-link
    // change sends a trap but adds nothing to this record's messages.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[1].find("Bundle-name:0/FC1/3 State:DOWN"), std::string::npos) << logged[1];
}

// Rack-connection clients register on the service and are sent the
// connection state of every rack the card manager reported, in client form;
// a failed send is retried by the tick.
TEST_F(Proxies, RackConnectionClientsAreToldTheStates) {
    // Neither proxy calls register_proxy: registering for rack connections stands on its own.
    Proxy *a = proxy();
    Proxy *b = proxy();
    ask([&] { return a->register_rack_conn(42); }, a->rack_conn_registered);
    ask([&] { return b->register_rack_conn(); }, b->rack_conn_registered);
    on_loop([&] {
        EXPECT_EQ(a->rack_conn_registered.back(), FSDBAGG_RACK_CONN_REG_OK);
        EXPECT_EQ(b->rack_conn_registered.back(), FSDBAGG_RACK_CONN_REG_OK);
        fsdbagg_rack(0)->conn_state = FSDBAGG_CONN_STATE_UP;
        fsdbagg_rack(240)->conn_state = FSDBAGG_CONN_STATE_UP;
        fsdbagg_rack(240)->cm_state = 6;  // down at the card manager: shown as 0
        // A rack added before the card manager reported it is left out.
        EXPECT_EQ(fsdbagg_add_rack(5, FSDBAGG_RACK_STATE_UNKNOWN, FSDBAGG_RACK_TYPE_UNSET), 0);
        // Rack 5 was added by hand and has no serial number, so the lists must hold racks 0 and
        // 240 only.
        fsdbagg_set_rack_serial_num(5, FSDBAGG_NO_SERIAL);
        fsdbagg_notify_rack_conn_state_change();
        // A retry count of 0 means that the sends to both clients went out.
        EXPECT_EQ(router().rack_conn_notify_retry, 0u);
    });
    ASSERT_TRUE(eventually([&] { return !a->rack_conn_lists.empty() && !b->rack_conn_lists.empty(); }));
    on_loop([&] {
        const std::vector<Proxy::RackConn> &l = a->rack_conn_lists.back();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0].rack, 0u);
        EXPECT_EQ(l[0].conn_state, FSDBAGG_CONN_STATE_UP);
        EXPECT_EQ(l[1].rack, 240u);
        EXPECT_EQ(l[1].conn_state, 0u);
        for (const Proxy::RackConn &c : l) {
            EXPECT_EQ(c.sender, fsdbagg_my_rack_num);
            EXPECT_FALSE(c.serial.empty());
        }
        EXPECT_EQ(b->rack_conn_lists.back().size(), 2u);
    });
    // One send does not go out: the tick sends them again.
    on_loop([&] {
        // Each client has one list so far, 2 in all. One of the next two sends fails, which makes
        // 3, and the tick then sends to both clients again, which makes the 5 awaited below.
        fsdbagg_test::failing_rack_conn_sends = 1;
        fsdbagg_notify_rack_conn_state_change();
        EXPECT_EQ(router().rack_conn_notify_retry, 1u);
        // The tick is called directly instead of waiting for the timer, so the retry and the
        // cleared count can be checked in the same loop step.
        fsdbagg_process_timeout(FSDBAGG_TICK_MS);
        EXPECT_EQ(router().rack_conn_notify_retry, 0u);
    });
    // The one that got it before gets it again.
    EXPECT_TRUE(eventually([&] { return a->rack_conn_lists.size() + b->rack_conn_lists.size() == 5; }));
    // A client that leaves gives its entry back.
    on_loop([&] { proxies_.erase(proxies_.begin() + 1); });
    // The erased element is the second proxy; destroying it ends its connection, while the first
    // client stays, so exactly one departure is traced.
    EXPECT_TRUE(eventually([] { return fsdbagg_test::traced("srvr-info", "rack-connection client 0x") == 1; }));
}

}  // namespace
