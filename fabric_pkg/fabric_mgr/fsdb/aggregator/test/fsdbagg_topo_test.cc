// Topology from rack servers of the test on the simulated router (rack 0:
// line cards 0/0 and 0/1 on fabric cards 0/FC0 and 0/FC1, planes 0 and 1;
// rack 240 behind them): the plane states, their messages, hooks and
// alarms, and of a burst of messages; refused topology; far ends across racks; link, CXP and plane
// admin; the valid fabric ids; bundle ports; statistics.
#include <gtest/gtest.h>

#include <algorithm>

#include "fm_lib_test.h"
#include "fsdbagg_fixture.h"

namespace {

using fsdbagg_test::CardTopology;
using fsdbagg_test::CardUpdate;
using fsdbagg_test::LinkEnd;
using fsdbagg_test::RackServer;

constexpr uint32_t UP = FSDB_PLANE_STATE_UP, SU = FSDB_PLANE_STATE_SU, DN = FSDB_PLANE_STATE_DN;

class Topology : public Served {
protected:
    // Rack 0's rack server with every card of the rack reported.
    RackServer *rack0() {
        RackServer *rs = registered(0);
        for (const char *loc : {"0/0", "0/1", "0/FC0", "0/FC1"}) EXPECT_EQ(topology(rs, card_of(loc)), 0u) << loc;
        return rs;
    }
    std::vector<uint32_t> uc() {
        std::vector<uint32_t> s;
        on_loop([&] { s.assign(router().ucast_plane_state, router().ucast_plane_state + 6); });
        return s;
    }
    std::vector<std::string> alarm_texts() {
        std::vector<std::string> t;
        on_loop([&] {
            for (const auto &f : fm_lib_test_faults()) t.push_back(f.data.text[0]);
        });
        std::sort(t.begin(), t.end());
        return t;
    }
    // The card with the links of one ASIC set to oper.
    CardTopology with_asic_links(const char *loc, uint32_t asic, uint32_t oper) {
        CardTopology c = card_of(loc);
        for (auto &l : c.links)
            if (l.asic == asic) l.oper = oper;
        return c;
    }
    // Waits for a card update of slot that pred accepts.
    bool update_where(RackServer *rs, const std::function<bool(const CardUpdate &)> &pred) {
        return eventually([&] { return std::any_of(rs->card_updates.begin(), rs->card_updates.end(), pred); });
    }
};

TEST_F(Topology, LinkCutChangesThePlaneRaisesAndClearsItsAlarms) {
    RackServer *rs = rack0();
    EXPECT_EQ(uc(), (std::vector<uint32_t>{UP, UP, DN, DN, DN, DN}));
    on_loop([this] {
        const fsdb_card_db &fc0 = fsdbagg_rack(0)->card[21];
        EXPECT_EQ(fc0.num_asics, 3u);
        EXPECT_EQ(fc0.card_state_rcvd, 1u);
        const fsdb_link_db &l = fc0.asic[0].rx_links[2];
        EXPECT_EQ(l.valid, 1u);
        EXPECT_EQ(l.neig_link.asic_id.slot_num, 1u);  // line card 0/0, its ASIC 0
        EXPECT_EQ(l.neig_link.asic_id.asic_instance, 0u);
        EXPECT_EQ(router().mcast_plane_state[0], UP);
        EXPECT_EQ(router().uc_plane_transitions[0].up, 1u);
        EXPECT_EQ(fsdbagg_rack(0)->ucast_plane_state[1], UP);    // its line cards reach plane 1
        EXPECT_EQ(fsdbagg_rack(240)->ucast_plane_state[0], DN);  // it has none
        EXPECT_EQ(fsdbagg_planes_in_service(), 3u);
    });
    const auto ups = raised(&zeb_msg_rec_fsdb_agg_plane_updown);
    EXPECT_EQ(ups, (std::vector<std::string>{"Plane 0 state changed to UP", "Plane 1 state changed to UP"}));
    EXPECT_TRUE(alarm_texts().empty());  // planes 2 to 5 were never up

    // Line card 0/0's ASIC 0 loses every link to plane 0: some destinations out of reach.
    ASSERT_EQ(topology(rs, with_asic_links("0/FC0", 0, FSDB_LINK_OPER_DN)), 0u);
    EXPECT_EQ(uc()[0], SU);
    on_loop([this] {
        EXPECT_EQ(router().mcast_plane_state[0], SU);
        EXPECT_EQ(router().uc_plane_transitions[0].mcast_down, 1u);
        EXPECT_EQ(router().mc_plane_transitions[0].partial_up, 1u);
        EXPECT_EQ(fsdbagg_rack(0)->ucast_plane_state[0], SU);
        EXPECT_EQ(plane_traps.back().plane, 0u);
        EXPECT_EQ(plane_traps.back().state, SU);
    });
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_plane_updown).back(), "Plane 0 state changed to MCAST_DOWN");
    EXPECT_EQ(alarm_texts(),
              (std::vector<std::string>{"Fabric Plane-0 MCAST_DOWN", "Fabric Redundancy Lost As Planes Are Down"}));
    on_loop([] {
        for (const auto &f : fm_lib_test_faults()) {
            if (f.id == fm_lib_create_fault_id(6, 53, 12)) {
                EXPECT_EQ(f.data.level, 4u);
            }
        }
    });

    // The links come back: up, every alarm cleared.
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    EXPECT_EQ(uc()[0], UP);
    EXPECT_TRUE(alarm_texts().empty());
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_plane_updown).back(), "Plane 0 state changed to UP");

    // Both planes lose links: plane 1 down, redundancy at level 5.
    ASSERT_EQ(topology(rs, with_asic_links("0/FC0", 1, FSDB_LINK_OPER_DN)), 0u);
    CardTopology fc1 = card_of("0/FC1");
    for (auto &l : fc1.links) l.oper = FSDB_LINK_OPER_DN;
    ASSERT_EQ(topology(rs, fc1), 0u);
    EXPECT_EQ(uc(), (std::vector<uint32_t>{SU, DN, DN, DN, DN, DN}));
    EXPECT_EQ(alarm_texts(), (std::vector<std::string>{"Fabric Plane-0 MCAST_DOWN", "Fabric Plane-1 DOWN",
                                                       "Fabric Redundancy Lost As Planes Are Down"}));
    on_loop([this] {
        EXPECT_EQ(router().uc_plane_transitions[1].down, 1u);
        for (const auto &f : fm_lib_test_faults()) {
            if (f.id == fm_lib_create_fault_id(6, 53, 12)) {
                EXPECT_EQ(f.data.level, 5u);
            }
        }
    });
}

// Messages the loop reads in one turn are answered one by one, at once, but
// the planes are computed once, on the state they leave together: a plane
// reported up, cut and mended within one burst goes up once (one transition,
// one message and hook call, no alarm), where the same messages one at a
// time count it up twice and MCAST_DOWN once.
TEST_F(Topology, ABurstComputesThePlanesOnceOnTheStateItLeaves) {
    RackServer *rs = registered(0);
    for (const char *loc : {"0/0", "0/1"}) ASSERT_EQ(topology(rs, card_of(loc)), 0u) << loc;
    size_t before = 0, traps = 0;
    on_loop([&] {
        before = rs->topo_answers.size();
        traps = plane_traps.size();
        for (const CardTopology &c :
             {card_of("0/FC0"), with_asic_links("0/FC0", 0, FSDB_LINK_OPER_DN), card_of("0/FC0"), card_of("0/FC1")})
            EXPECT_EQ(rs->send(c), 0);
    });
    ASSERT_TRUE(eventually([&] { return rs->topo_answers.size() == before + 4; }));
    on_loop([&] {
        EXPECT_EQ(std::vector<uint32_t>(rs->topo_answers.begin() + static_cast<long>(before), rs->topo_answers.end()),
                  (std::vector<uint32_t>{0, 0, 0, 0}));
        const fsdb_uc_plane_transitions &t = router().uc_plane_transitions[0];
        EXPECT_EQ(t.up, 1u);
        EXPECT_EQ(t.mcast_down, 0u);
        EXPECT_EQ(router().mc_plane_transitions[0].partial_up, 0u);
        ASSERT_EQ(plane_traps.size(), traps + 2);
        for (size_t i = traps; i < plane_traps.size(); i++) EXPECT_EQ(plane_traps[i].state, UP);
        EXPECT_EQ(fsdbagg_planes_in_service(), 3u);
    });
    EXPECT_EQ(uc(), (std::vector<uint32_t>{UP, UP, DN, DN, DN, DN}));
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_plane_updown),
              (std::vector<std::string>{"Plane 0 state changed to UP", "Plane 1 state changed to UP"}));
    EXPECT_TRUE(alarm_texts().empty());
}

TEST_F(Topology, RackServerReportsOfPlaneReachabilityCount) {
    RackServer *rs = rack0();
    // Its fabric ASICs report unicast down: no destination is reached through them.
    CardTopology fc1 = card_of("0/FC1");
    fc1.uc_plane_state = DN;
    fc1.mc_plane_state = DN;
    ASSERT_EQ(topology(rs, fc1), 0u);
    EXPECT_EQ(uc()[1], DN);
    // Unicast up, multicast down: the plane is partly up for multicast.
    fc1.uc_plane_state = UP;
    fc1.mc_plane_state = SU;
    ASSERT_EQ(topology(rs, fc1), 0u);
    EXPECT_EQ(uc()[1], UP);
    on_loop([this] { EXPECT_EQ(router().mcast_plane_state[1], SU); });
    // An ASIC down is down whatever it reported before.
    fc1.asic_oper = FSDB_ASIC_OPER_DOWN;
    ASSERT_EQ(topology(rs, fc1), 0u);
    EXPECT_EQ(uc()[1], DN);
}

TEST_F(Topology, RefusedTopology) {
    RackServer *rs = registered(0);
    // Another rack's card: refused, nothing of it created.
    EXPECT_EQ(topology(rs, card_of("F0/FC0")), 1u);
    on_loop([] { EXPECT_FALSE(fsdbagg_rack(240)->card[0].valid); });
    // Counts beyond the records: refused as a whole by the decoding.
    CardTopology lc = card_of("0/0");
    lc.num_asics = 9;
    EXPECT_EQ(topology(rs, lc), 1u);
    lc = card_of("0/0");
    lc.card_type = 31;
    EXPECT_EQ(topology(rs, lc), 1u);
    // Links outside the card: those are refused, the rest applied.
    lc = card_of("0/0");
    lc.links.push_back({.asic = 5, .link = 0});
    lc.links.push_back({.asic = 0, .link = 300});
    lc.links.push_back({.asic = 0, .link = 200});  // beyond its link count
    EXPECT_EQ(topology(rs, lc), 1u);
    on_loop([] {
        const fsdb_card_db &c = fsdbagg_rack(0)->card[1];
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(c.asic[0].rx_links[3].valid, 1u);
        EXPECT_EQ(c.asic[0].rx_links[200].valid, 0u);
    });
    // Links of another rack in a message without card state.
    CardTopology far = card_of("F0/FC0");
    far.with_card_state = false;
    EXPECT_EQ(topology(rs, far), 1u);
    // A rack server's fabric mode is not the router's: it is told the router's.
    lc = card_of("0/0");
    lc.fabric_mode = 1;
    on_loop([&] { rs->card_updates.clear(); });
    EXPECT_EQ(topology(rs, lc), 0u);
    on_loop([this] { EXPECT_EQ(router().fabric_mode, 3u); });
    EXPECT_TRUE(update_where(rs, [](const CardUpdate &u) { return u.slot == 1 && u.fabric_mode == 3; }));
    // From a client that registered for no rack.
    EXPECT_EQ(topology(rack_server(), card_of("0/1")), 1u);
    on_loop([] { EXPECT_FALSE(fsdbagg_rack(0)->card[2].agg_sync); });
}

TEST_F(Topology, FarEndsAcrossRacks) {
    RackServer *rs0 = registered(0);
    RackServer *rs240 = registered(240);
    // Rack 0's rack server does not know where its links to rack 240 go.
    CardTopology fc0 = card_of("0/FC0");
    for (auto &l : fc0.links)
        if (l.asic == 2) l.far_known = false;
    ASSERT_EQ(topology(rs0, fc0), 0u);
    on_loop([] { EXPECT_EQ(fsdbagg_rack(0)->card[21].asic[2].rx_links[4].neig_link.link_stage, 0u); });
    // Rack 240's does: rack 0's links learn it, and rack 0's rack server is told.
    ASSERT_EQ(topology(rs240, card_of("F0/FC0")), 0u);
    on_loop([] {
        const fsdb_card_db &s2 = fsdbagg_rack(240)->card[0];
        EXPECT_TRUE(s2.valid);
        EXPECT_EQ(s2.card_type, 5u);
        for (const fsdb_link_db *l :
             {&fsdbagg_rack(0)->card[21].asic[2].rx_links[4], &fsdbagg_rack(0)->card[21].asic[2].tx_links[4]}) {
            EXPECT_NE(l->neig_link.link_stage, 0u);
            EXPECT_EQ(l->neig_link.asic_id.rack_num, 240u);
            EXPECT_EQ(l->neig_link.asic_id.slot_num, 0u);
            EXPECT_EQ(l->neig_link.link_num, 4u);
        }
    });
    EXPECT_TRUE(update_where(rs0, [](const CardUpdate &u) {
        return u.slot == 21 && std::any_of(u.pairs.begin(), u.pairs.end(), [](const CardUpdate::Pair &p) {
                   return p.end == LinkEnd{0, 21, 2, 4} && p.far_known && p.far == LinkEnd{240, 0, 0, 4};
               });
    }));
    // A report that still does not know it leaves what was learnt.
    ASSERT_EQ(topology(rs0, fc0), 0u);
    on_loop([] { EXPECT_EQ(fsdbagg_rack(0)->card[21].asic[2].rx_links[4].neig_link.asic_id.rack_num, 240u); });
    // A multi-chassis plane whose links reach more stage-2 cards than it has
    // instances: reported once, and again only after its configuration changed.
    on_loop([] {
        fsdbagg_plane_cfg cfg = fsdbagg_plane_config[0];
        cfg.mode = FSDBAGG_PLANE_MODE_MC;
        cfg.num_instances = 0;
        EXPECT_EQ(fsdbagg_proc_plane_config(0, cfg), 0);
        fsdbagg_update_router_pla();
        fsdbagg_update_router_pla();
        cfg.num_instances = 1;
        cfg.pair[0] = {240, 0};
        EXPECT_EQ(fsdbagg_proc_plane_config(0, cfg), 0);
        fsdbagg_update_router_pla();
    });
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_missing_plane_config),
              std::vector<std::string>{"Plane config is missing or inconsistent: Plane 0"});
    // A far end in a rack the card manager has not reported holds the processing off.
    CardTopology lc = card_of("0/0");
    lc.links[0].far = {3, 21, 0, 0};
    ASSERT_EQ(topology(rs0, lc), 0u);
    on_loop([this] { EXPECT_EQ(router().holdoff, 1u); });
}

TEST_F(Topology, LinkAndCxpAdmin) {
    struct Case {
        uint32_t rack, slot, asic, link;
        int rc;
    } ranges[] = {
        {255, 21, 0, 0, 259}, {0, 33, 0, 0, 260}, {0, 21, 8, 0, 264}, {0, 21, 0, 256, 262}, {5, 21, 0, 3, 262}};
    on_loop([&] {
        for (const Case &c : ranges)
            EXPECT_EQ(fsdbagg_proc_link_admin(c.rack, c.slot, c.asic, c.link, 1, 1), c.rc) << c.rack << "/" << c.slot;
        // The wanted state of an absent link is kept for when it comes.
        EXPECT_EQ(fsdbagg_admin_cfg_link(&fsdbagg_admin_config[5][21].asic[0], 3), 1u);
        EXPECT_EQ(fsdbagg_proc_cxp_admin(0, 21, 48, 1, 0), 264);
        EXPECT_EQ(fsdbagg_proc_cxp_admin(255, 21, 0, 1, 0), 259);
        EXPECT_EQ(fsdbagg_proc_cxp_admin(0, 33, 0, 1, 0), 260);
        EXPECT_EQ(fsdbagg_proc_cxp_admin(0, 25, 0, 1, 0), static_cast<int>(fsdb_err_invalid_slot));
    });
    RackServer *rs = rack0();
    on_loop([&] {
        rs->card_updates.clear();
        EXPECT_EQ(fsdbagg_proc_link_admin(0, 21, 0, 1, FSDB_LINK_ADMIN_DOWN, 1), 0);
        const fsdb_asic_db &a = fsdbagg_rack(0)->card[21].asic[0];
        EXPECT_EQ(a.rx_links[1].admin_state, 1u);
        EXPECT_EQ(a.tx_links[1].admin_state, 1u);
    });
    auto link1_down = [](const CardUpdate &u) {
        return u.slot == 21 && std::any_of(u.pairs.begin(), u.pairs.end(), [](const CardUpdate::Pair &p) {
                   return p.end == LinkEnd{0, 21, 0, 1} && p.admin == 1;
               });
    };
    EXPECT_TRUE(update_where(rs, link1_down));
    // The echo confirms it: no longer pending.
    EXPECT_TRUE(eventually([] { return fsdbagg_rack(0)->card[21].asic[0].rx_links[1].admin_pending == 0; }));
    // A rack server that reports it up again is told again.
    on_loop([&] { rs->card_updates.clear(); });
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    EXPECT_TRUE(update_where(rs, link1_down));
    // A shut bundle port shuts its links.
    CardTopology fc0 = card_of("0/FC0");
    for (auto &l : fc0.links)
        if (l.asic == 2) l.cxp = 5;
    ASSERT_EQ(topology(rs, fc0), 0u);
    on_loop([&] {
        rs->card_updates.clear();
        EXPECT_EQ(fsdbagg_proc_cxp_admin(0, 21, 5, 1, 0), 0);
        const fsdb_card_db &c = fsdbagg_rack(0)->card[21];
        EXPECT_EQ(c.cxp_admin_state, 1ull << 5);
        EXPECT_EQ(c.cxp[5].admin_state, 1u);
        EXPECT_EQ(c.asic[2].rx_links[7].admin_state, 1u);
        EXPECT_EQ(c.asic[0].rx_links[2].admin_state, 0u);
        EXPECT_EQ(fsdbagg_admin_config[0][21].cxp_admin, 1ull << 5);
    });
    EXPECT_TRUE(update_where(rs, [](const CardUpdate &u) { return u.slot == 21 && u.cxp_admin_flag == 1ull << 5; }));
}

TEST_F(Topology, PlaneAdmin) {
    on_loop([this] {
        EXPECT_EQ(fsdbagg_proc_plane_admin(6, 1, 1), FSDBAGG_ERR_INVALID_PLANE);
        EXPECT_EQ(fsdbagg_proc_plane_admin(0, 2, 1), FSDBAGG_ERR_INVALID_PLANE);
        EXPECT_EQ(fsdbagg_proc_plane_admin(0, 0, 1), 0);  // already up
        EXPECT_EQ(fsdbagg_proc_plane_admin(1, 1, 0), 0);  // a check only
        EXPECT_EQ(router().plane_admin_state[1], 0u);
        // Fabric mode 2 uses planes 0, 2, 4, 5 and 6: plane 1 may not come up.
        router().plane_admin_state[1] = 1;
        router().fabric_mode = 2;
        EXPECT_EQ(fsdbagg_proc_plane_admin(1, 0, 1), FSDBAGG_ERR_PLANE_MODE);
        EXPECT_EQ(fsdbagg_proc_plane_admin(2, 1, 1), 0);
        EXPECT_EQ(fsdbagg_proc_plane_admin(2, 0, 1), 0);
        router().fabric_mode = 3;
        router().plane_admin_state[1] = 0;
    });
    RackServer *rs = rack0();
    on_loop([&] {
        rs->card_updates.clear();
        EXPECT_EQ(fsdbagg_proc_plane_admin(1, 1, 1), 0);
    });
    // Every card of the rack is told, the plane is down, and a shut plane raises no alarm.
    for (uint32_t slot : {1u, 2u, 21u, 22u})
        EXPECT_TRUE(update_where(rs, [slot](const CardUpdate &u) { return u.slot == slot && u.plane_admin_flag == 2; }))
            << slot;
    EXPECT_EQ(uc()[1], DN);
    EXPECT_EQ(raised(&zeb_msg_rec_fsdb_agg_plane_updown).back(), "Plane 1 state changed to DOWN");
    EXPECT_TRUE(alarm_texts().empty());
    EXPECT_TRUE(eventually([] { return fsdbagg_rack(0)->card[22].plane_admin_pending == 0; }));
    on_loop([&] {
        rs->card_updates.clear();
        EXPECT_EQ(fsdbagg_proc_plane_admin(1, 0, 1), 0);
    });
    EXPECT_TRUE(update_where(rs, [](const CardUpdate &u) { return u.slot == 22 && u.plane_admin_flag == 0; }));
    EXPECT_EQ(uc()[1], UP);

    // Shut again, its links go down as its drivers shut them; brought up, it
    // is not alarmed while its links come up, and is alarmed again once up.
    on_loop([] { EXPECT_EQ(fsdbagg_proc_plane_admin(1, 1, 1), 0); });
    CardTopology fc1_down = card_of("0/FC1");
    for (auto &l : fc1_down.links) l.oper = FSDB_LINK_OPER_DN;
    ASSERT_EQ(topology(rs, fc1_down), 0u);
    on_loop([] { EXPECT_EQ(fsdbagg_proc_plane_admin(1, 0, 1), 0); });
    EXPECT_EQ(uc()[1], DN);
    EXPECT_TRUE(alarm_texts().empty());
    ASSERT_EQ(topology(rs, card_of("0/FC1")), 0u);
    EXPECT_EQ(uc()[1], UP);
    EXPECT_TRUE(alarm_texts().empty());
    ASSERT_EQ(topology(rs, fc1_down), 0u);
    EXPECT_EQ(alarm_texts(),
              (std::vector<std::string>{"Fabric Plane-1 DOWN", "Fabric Redundancy Lost As Planes Are Down"}));
}

TEST_F(Topology, ValidFabricIds) {
    on_loop([] {
        fsdb_card_db lc = {};
        lc.card_type = 6;
        lc.slot_num = 1;
        EXPECT_EQ(fsdbagg_fabid_of(0, &lc, 0), 0);
        lc.slot_num = 2;
        EXPECT_EQ(fsdbagg_fabid_of(0, &lc, 1), 14);
        lc.slot_num = 16;
        EXPECT_EQ(fsdbagg_fabid_of(48, &lc, 5), 48 * 192 + 15 * 12 + 10);
        EXPECT_EQ(fsdbagg_fabid_of(49, &lc, 0), -1);
        EXPECT_EQ(fsdbagg_fabid_of(0, &lc, 6), -1);
        lc.slot_num = 17;
        EXPECT_EQ(fsdbagg_fabid_of(0, &lc, 0), -1);
        lc.slot_num = 1;
        lc.card_type = 3;
        EXPECT_EQ(fsdbagg_fabid_of(0, &lc, 0), -1);
    });
    RackServer *rs = rack0();
    on_loop([this] {
        EXPECT_EQ(std::vector<uint32_t>(router().fapids, router().fapids + router().num_fapids),
                  (std::vector<uint32_t>{0, 2, 12, 14}));
    });
    EXPECT_TRUE(eventually([&] {
        return !rs->fabid_lists.empty() && rs->fabid_lists.back() == std::vector<uint32_t>{0, 2, 12, 14};
    }));
    // Line card 0/0 goes down: its ids leave the list, which the rack server is sent.
    CardTopology lc = card_of("0/0");
    lc.asic_oper = FSDB_ASIC_OPER_DOWN;
    ASSERT_EQ(topology(rs, lc), 0u);
    EXPECT_TRUE(eventually([&] { return rs->fabid_lists.back() == std::vector<uint32_t>{12, 14}; }));
    EXPECT_EQ(uc()[0], UP);  // a line card that is down is no destination
    // Its removal by the card manager withdraws 0/1's.
    on_loop([] { fsdbagg_cm_remove_card(0, 2); });
    EXPECT_TRUE(eventually([&] { return rs->fabid_lists.back().empty(); }));
}

TEST_F(Topology, BundlePorts) {
    RackServer *rs0 = rack0();
    RackServer *rs240 = registered(240);
    CardTopology fc0 = card_of("0/FC0"), fc1 = card_of("0/FC1"), s2 = card_of("F0/FC0");
    for (CardTopology *c : {&fc0, &fc1})
        for (auto &l : c->links)
            if (l.asic == 2) l.cxp = 3;
    for (auto &l : s2.links) l.cxp = 1;
    ASSERT_EQ(topology(rs0, fc0), 0u);
    ASSERT_EQ(topology(rs0, fc1), 0u);
    ASSERT_EQ(topology(rs240, s2), 0u);
    auto port = [](uint32_t rack, uint32_t slot, uint32_t id, uint32_t oper, uint32_t down) {
        gensc_fsdb_bport_status s;
        gensc_fsdb_bport_status_init(&s);
        gensc_fsdb_bport_status_set_rack_num(&s, rack);
        gensc_fsdb_bport_status_set_slot_num(&s, slot);
        gensc_fsdb_bport_status_set_bport_id(&s, id);
        gensc_fsdb_bport_status_set_num_links(&s, 8);
        gensc_fsdb_bport_status_set_down_links(&s, down);
        gensc_fsdb_bport_status_set_asic_instance(&s, rack == 0 ? 2 : 0);
        gensc_fsdb_bport_status_set_link_num(&s, 0);
        gensc_fsdb_bport_status_set_oper_state(&s, oper);
        return s;
    };
    on_loop([&] {
        EXPECT_EQ(rs240->send_bport_status({port(240, 0, 1, 1, 0)}), 0);
        EXPECT_EQ(rs0->send_bport_status({port(0, 21, 3, 1, 0), port(240, 0, 1, 2, 8), port(0, 21, 48, 1, 0)}), 0);
    });
    ASSERT_TRUE(eventually([] {
        return fsdbagg_rack(0)->card[21].cxp[3].oper_state == 1 && fsdbagg_rack(240)->card[0].cxp[1].oper_state == 1;
    }));
    on_loop([] {
        const fsdb_cxp_db &p = fsdbagg_rack(0)->card[21].cxp[3], &s = fsdbagg_rack(240)->card[0].cxp[1];
        EXPECT_EQ(p.bport_role, 1u);
        EXPECT_EQ(s.bport_role, 2u);
        EXPECT_EQ(s.oper_state, 1u);  // rack 0's report of rack 240's port was refused
        EXPECT_EQ(p.downed_link_state, 1u);
        uint32_t bundles = 9, down = 9, spare = 9, bports = 9, all_down = 9, spare2 = 9;
        fsdbagg_get_bundle_summary(&bundles, &down, &spare, &bports, &all_down, &spare2);
        EXPECT_EQ(bundles, 1u);
        EXPECT_EQ(down, 0u);
        EXPECT_EQ(bports, 2u);
        EXPECT_EQ(all_down, 0u);
        EXPECT_EQ(spare + spare2, 0u);
        fsdbagg_get_plane_bundle_info(0, &bundles, &down);
        EXPECT_EQ(bundles, 1u);
        fsdb_cxp_db *far = nullptr;
        EXPECT_EQ(fsdbagg_get_remote_bport(&p, &far), 0);
        EXPECT_EQ(far, &s);
    });
    // Links down on the primary end: both hooks, with the primary end's node ids.
    on_loop([&] {
        bundle_traps.clear();
        EXPECT_EQ(rs0->send_bport_status({port(0, 21, 3, 2, 5)}), 0);
    });
    ASSERT_TRUE(eventually([] { return bundle_traps.size() == 2; }));
    on_loop([] {
        EXPECT_FALSE(bundle_traps[0].downed);
        EXPECT_EQ(bundle_traps[0].oper, 2u);
        EXPECT_EQ(bundle_traps[0].rack_id, 0u);
        EXPECT_EQ(bundle_traps[0].slot_id, NODEID_SLOT_KIND_FC << 8 | 0u);
        EXPECT_EQ(bundle_traps[0].bport, 3u);
        EXPECT_TRUE(bundle_traps[1].downed);
        EXPECT_EQ(bundle_traps[1].down_links, 5u);
        EXPECT_EQ(fsdbagg_rack(0)->card[21].cxp[3].downed_link_state, 2u);
    });

    // Far ends that differ from the topology's: mismatched, one alarm for both
    // ports of bundle-port id 3 (the alarm names no slot), cleared with the last.
    auto connection = [](uint32_t id, uint32_t rack, uint32_t slot) {
        gensc_fsdb_bundle_connection_info b;
        gensc_fsdb_bundle_connection_info_init(&b);
        gensc_fsdb_bundle_connection_info_set_bport_id(&b, id);
        gensc_fsdb_bundle_connection_info_set_peer_rack_num(&b, rack);
        gensc_fsdb_bundle_connection_info_set_peer_slot_num(&b, slot);
        gensc_fsdb_bundle_connection_info_set_peer_asic_instance(&b, 0);
        gensc_fsdb_bundle_connection_info_set_peer_link_num(&b, 0);
        return b;
    };
    on_loop([&] {
        EXPECT_EQ(rs0->send_bundle_connections(0, 21, {connection(3, 240, 2)}), 0);
        EXPECT_EQ(rs0->send_bundle_connections(0, 22, {connection(3, 240, 0)}), 0);
    });
    ASSERT_TRUE(eventually([&] { return rs0->bundle_answers.size() == 2; }));
    const fm_fault_id_t id = fm_lib_create_fault_id(6, 65, 17);
    on_loop([&] {
        EXPECT_EQ(rs0->bundle_answers, (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(fsdbagg_rack(0)->card[21].cxp[3].mismatch, 1u);
        EXPECT_EQ(fsdbagg_rack(0)->card[22].cxp[3].mismatch, 1u);
        const auto faults = fm_lib_test_faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].id, id);
        EXPECT_STREQ(faults[0].data.text[0], "Fabric Conn Mismatch for 0/FC1/3, Exp:240/1/0/0 Act:F0/FC0/1");
    });
    on_loop([&] { EXPECT_EQ(rs0->send_bundle_connections(0, 21, {connection(3, 240, 0)}), 0); });
    ASSERT_TRUE(eventually([&] { return rs0->bundle_answers.size() == 3; }));
    on_loop([] {
        EXPECT_EQ(fsdbagg_rack(0)->card[21].cxp[3].mismatch, 0u);
        EXPECT_EQ(fm_lib_test_fault_count(), 1u);  // 0/FC1/3 still holds it
    });
    on_loop([] { fsdbagg_clear_bundle_mismatch_alarm(0, 22); });
    on_loop([] { EXPECT_EQ(fm_lib_test_fault_count(), 0u); });
    // A report for another rack is refused.
    on_loop([&] { EXPECT_EQ(rs0->send_bundle_connections(240, 0, {connection(1, 0, 21)}), 0); });
    ASSERT_TRUE(eventually([&] { return rs0->bundle_answers.size() == 4; }));
    on_loop([&] { EXPECT_EQ(rs0->bundle_answers.back(), 1u); });
}

TEST_F(Topology, Statistics) {
    RackServer *rs = rack0();
    auto data = [](uint32_t rack, uint32_t plane, uint64_t rx, uint32_t mask) {
        gensc_fsdb_plane_data d;
        gensc_fsdb_plane_data_init(&d);
        gensc_fsdb_asic_identity_set_rack_num(&d.asic_id, rack);
        gensc_fsdb_asic_identity_set_slot_num(&d.asic_id, 21);
        gensc_fsdb_asic_identity_set_asic_instance(&d.asic_id, 1);
        d.has.asic_id = 1;
        gensc_fsdb_plane_data_set_plane_id(&d, plane);
        gensc_fsdb_plane_stats_set_rx_data_cells(&d.stats, rx);
        gensc_fsdb_plane_stats_set_drop_cells1(&d.stats, 1);
        gensc_fsdb_plane_stats_set_error_mask(&d.stats, mask);
        gensc_fsdb_plane_stats_set_error_time(&d.stats, 1234);
        d.has.stats = 1;
        gensc_fsdb_plane_data_set_status(&d, 0);
        return d;
    };
    on_loop([&] {
        // Planes beyond the platform's and ASICs of another rack do not count.
        EXPECT_EQ(rs->send_plane_stats(0, {data(0, 0, 100, 0x1), data(0, 7, 5, 0), data(240, 0, 7, 0)}), 0);
        EXPECT_EQ(rs->send_plane_stats(0, {data(0, 0, 50, 0x4)}), 0);
        gensc_fsdb_bport_data b;
        gensc_fsdb_bport_data_init(&b);
        gensc_fsdb_bport_data_set_slot_num(&b, 21);
        gensc_fsdb_bport_data_set_bport_id(&b, 3);
        gensc_fsdb_bport_stats_set_tx_data_cells(&b.stats, 9);
        b.has.stats = 1;
        EXPECT_EQ(rs->send_bport_stats(0, {b, b}), 0);
    });
    ASSERT_TRUE(eventually([this] {
        return router().plane_stats[0].rx_data_cells == 150 &&
               fsdbagg_rack(0)->card[21].bport_stats[3].tx_data_cells == 18;
    }));
    on_loop([this] {
        const fsdb_plane_stats_rec &p = router().plane_stats[0];
        EXPECT_EQ(p.drop_cells1, 2u);
        EXPECT_EQ(p.error_mask, 0x5u);
        const fsdb_asic_db &a = fsdbagg_rack(0)->card[21].asic[1];
        EXPECT_EQ(a.plane_error_mask, 0x5u);
        EXPECT_EQ(a.plane_error_time, 1234);
        const uint8_t planes[] = {0, 13};
        EXPECT_EQ(fsdbagg_send_plane_stats_clear_req(2, planes), 0);
        EXPECT_EQ(p.clear_status, 0u);
        EXPECT_GT(p.clear_request_time, 0);
    });
    ASSERT_TRUE(eventually([this] { return router().plane_stats[0].clear_status != 0; }));
    on_loop([&] {
        EXPECT_EQ(rs->clear_requests, (std::vector<std::vector<uint32_t>>{{0}}));
        const fsdb_plane_stats_rec &p = router().plane_stats[0];
        EXPECT_EQ(p.clear_status, 1u);
        EXPECT_EQ(p.clear_reason, 2u);
        EXPECT_GT(p.last_clear_time, 0);
        EXPECT_EQ(p.rx_data_cells, 0u);
        EXPECT_EQ(router().plane_stats_saved[0].rx_data_cells, 150u);
        rs->clear_status = 1;
        const uint8_t one[] = {0};
        EXPECT_EQ(fsdbagg_send_plane_stats_clear_req(1, one), 0);
    });
    EXPECT_TRUE(eventually([this] { return router().plane_stats[0].clear_status == 2; }));
    // An answer for a plane no clear was asked for sets nothing aside.
    on_loop([&] { EXPECT_EQ(rs->send_plane_stats(0, {data(0, 1, 30, 0)}), 0); });
    ASSERT_TRUE(eventually([this] { return router().plane_stats[1].rx_data_cells == 30; }));
    on_loop([this] {
        gensc_fsdb_plane_info info;
        gensc_fsdb_plane_info_init(&info);
        gensc_fsdb_plane_info_set_plane_id(&info, 1);
        gensc_fsdb_plane_stats_clr_rsp rsp;
        gensc_fsdb_plane_stats_clr_rsp_init(&rsp);
        gensc_fsdb_plane_stats_clr_rsp_set_plane_info(&rsp, &info, 1);
        fsdbagg_plane_stats_clr_rsp_cb(fsdbagg_rack_client(0)->handle, &rsp, true, 0, 0);
        EXPECT_EQ(router().plane_stats[1].rx_data_cells, 30u);
        EXPECT_EQ(router().plane_stats_saved[1].rx_data_cells, 0u);
        EXPECT_EQ(router().plane_stats[1].clear_status, 0u);
    });
}

// The queries on records alone: which cards count their bundle ports.
TEST_F(Records, RackHasBundles) {
    add_rack(0);
    EXPECT_EQ(fsdbagg_rack_has_bundles(0), 0);
    EXPECT_EQ(fsdbagg_rack_has_bundles(7), 0);
    fsdb_card_db *c27 = add_card(0, 3, 27, 1);
    c27->cxp[47].bport_role = 1;
    EXPECT_EQ(fsdbagg_rack_has_bundles(0), 1);
    c27->cxp[47].bport_role = 2;
    EXPECT_EQ(fsdbagg_rack_has_bundles(0), 0);
    fsdb_card_db *c26 = add_card(0, 4, 26, 1);
    c26->cxp[20].bport_role = 1;  // beyond the 13 ports it counts
    EXPECT_EQ(fsdbagg_rack_has_bundles(0), 0);
    c26->cxp[12].bport_role = 1;
    EXPECT_EQ(fsdbagg_rack_has_bundles(0), 1);
}

}  // namespace
