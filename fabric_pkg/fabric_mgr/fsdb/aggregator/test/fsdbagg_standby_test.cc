// The standby's replay of what the active sends, the active's bookkeeping of
// its standby, and the per-plane upgrade's steps on the records.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsdbagg_fixture.h"
#include "pelmar/pelmar.gensc.h"
#include "zeb_errmsg_test.h"

namespace {

using Standby = Records;

fsdb_card_state_info card_state(uint32_t rack, uint32_t slot, uint32_t type, uint32_t asics) {
    fsdb_card_state_info s;
    memset(&s, 0, sizeof s);
    s.rack_num = rack;
    s.slot_num = slot;
    s.card_type = type;
    s.num_asics = asics;
    s.num_links = 4;
    for (uint32_t i = 0; i < asics; i++) s.asic_oper_state[i] = FSDB_ASIC_OPER_UP;
    return s;
}

// A card of a rack the standby has no record of: the rack and the card are
// made and the answer asks for the card again; the second time it is
// applied in place.
TEST_F(Standby, CardOfAnUnknownRackIsMadeAndAskedAgain) {
    fsdb_card_state_info s = card_state(0, 21, 3, 2);
    s.admin_state = 1;
    s.ppu_flag = 1;
    s.ppu_state = 2;
    s.plane_admin_flag = 0x2;
    fsdb_card_db *card = nullptr;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 1);
    ASSERT_NE(fsdbagg_rack(0), nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->valid);
    EXPECT_EQ(card->num_asics, 2u);
    EXPECT_EQ(card->admin_state, 1u);
    EXPECT_EQ(card->ppu_state, 2u);
    EXPECT_EQ(router().plane_admin_state[1], 1u);
    const fsdb_asic_pla *pla = card->asic_pla[0];
    s.admin_state = 0;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 0);
    EXPECT_EQ(card->asic_pla[0], pla);  // not made again
    EXPECT_EQ(card->admin_state, 0u);
    s.rack_num = 255;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 1);
    s.rack_num = 0;
    s.slot_num = 33;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 0);  // no card yet: traced
}

// A folded plane mode on plane 3 folds planes 2 and 3; a plane number the
// records do not hold changes no plane record.
TEST_F(Standby, PlaneModeOfAFabricCard) {
    add_rack(0);
    fsdb_card_state_info s = card_state(0, 24, 3, 1);
    s.plane_num = 3;
    s.plane_mode = FSDBAGG_PLANE_MODE_FOLD;
    fsdb_card_db *card = nullptr;
    const uint32_t mode2 = fsdbagg_plane_config[2].mode;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 0);
    EXPECT_EQ(fsdbagg_plane_config[3].mode, FSDBAGG_PLANE_MODE_FOLD);
    EXPECT_EQ(fsdbagg_plane_config[2].mode, mode2);
    for (uint32_t p : {2u, 3u}) {
        EXPECT_EQ(fsdbagg_plane_config[p].folded, 1u) << p;
        EXPECT_EQ(fsdbagg_plane_config[p].num_instances, 1u) << p;
    }
    const auto before = std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(fsdbagg_plane_config),
                                             reinterpret_cast<const uint8_t *>(fsdbagg_plane_config + FSDB_MAX_PLANES));
    s.plane_num = FSDB_MAX_PLANES;
    s.plane_mode = FSDBAGG_PLANE_MODE_B2B;
    EXPECT_EQ(fsdbagg_standby_proc_card_state(&s, &card), 0);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(fsdbagg_plane_config),
                                   reinterpret_cast<const uint8_t *>(fsdbagg_plane_config + FSDB_MAX_PLANES)),
              before);
}

// A link is copied with its ends, error and admin states; its validity,
// oper state, isolation and history stay the standby's own. One outside
// the records is refused with the lookup code.
TEST_F(Standby, LinkReplay) {
    add_rack(0);
    fsdb_card_db *fc = add_card(0, 21, 3, 1);
    fsdb_link_db &mine = fc->asic[0].rx_links[2];
    mine.valid = 0;
    mine.oper_state = FSDB_LINK_OPER_DN;
    mine.fia_isolation = 0;
    const fsdb_link_db kept = mine;
    fsdb_link_db l;
    memset(&l, 0, sizeof l);
    l.this_link = fsdbagg_test::link_id(0, 21, 0, 2, FSDB_LINK_TYPE_RX, 3);
    l.neig_link = fsdbagg_test::link_id(0, 1, 0, 2, FSDB_LINK_TYPE_TX, 6);
    l.valid = 1;
    l.admin_state = FSDB_LINK_ADMIN_DOWN;
    l.error_state = 1;
    l.oper_state = FSDB_LINK_OPER_UP;
    l.fia_isolation = 1;
    fsdb_card_db *card = nullptr;
    EXPECT_EQ(fsdbagg_standby_proc_link_info(&l, FSDB_LINK_TYPE_RX, &card), 0u);
    ASSERT_EQ(card, fc);
    const fsdb_link_db &rec = card->asic[0].rx_links[2];
    EXPECT_EQ(rec.admin_state, static_cast<uint32_t>(FSDB_LINK_ADMIN_DOWN));
    EXPECT_EQ(rec.error_state, 1u);
    EXPECT_EQ(rec.neig_link.asic_id.slot_num, 1u);
    EXPECT_EQ(rec.valid, kept.valid);
    EXPECT_EQ(rec.oper_state, kept.oper_state);
    EXPECT_EQ(rec.fia_isolation, kept.fia_isolation);
    EXPECT_EQ(memcmp(&rec.history, &kept.history, sizeof rec.history), 0);
    // The active compares the echo of it with its own record.
    mine.valid = l.valid;
    mine.fia_isolation = l.fia_isolation;
    EXPECT_EQ(fsdbagg_proc_link_info_from_standby(&l, FSDB_LINK_TYPE_RX, &card), 0u);
    l.admin_state = FSDB_LINK_ADMIN_UP;
    EXPECT_EQ(fsdbagg_proc_link_info_from_standby(&l, FSDB_LINK_TYPE_RX, &card), 266u);
    l.this_link.link_num = 256;
    EXPECT_NE(fsdbagg_standby_proc_link_info(&l, FSDB_LINK_TYPE_RX, &card), 0u);
}

// A standby taking over holds the planes it mirrored: its links are not
// the rack servers' report, so nothing is computed from them until every
// card has been reported again, which then changes nothing. A rack server
// that does not come back is given up on the third tick.
TEST_F(Standby, TakeOverHoldsThePlanesUntilTheCardsAreReportedAgain) {
    add_rack(0);
    fsdb_card_db *fc = add_card(0, 21, 3, 1);
    fsdb_card_db *lc = add_card(0, 1, 6, 1);
    for (uint32_t k = 0; k < 4; k++) wire(0, 21, 0, 0, 1, 0, k);
    fc->asic[0].oper_state = lc->asic[0].oper_state = FSDB_ASIC_OPER_UP;
    auto links = [&](bool up) {
        for (uint32_t k = 0; k < 4; k++)
            for (fsdb_link_db *l : {&fc->asic[0].rx_links[k], &fc->asic[0].tx_links[k]}) {
                l->valid = up;
                l->oper_state = up ? FSDB_LINK_OPER_UP : 0;
            }
    };
    links(true);
    const uint32_t plane = fc->plane_num;
    ASSERT_LT(plane, FSDB_MAX_PLANES);
    fsdbagg_update_router_pla();
    ASSERT_EQ(router().ucast_plane_state[plane], static_cast<uint32_t>(FSDB_PLANE_STATE_UP));
    const fsdb_uc_plane_transitions counts = router().uc_plane_transitions[plane];
    const size_t messages = fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_plane_updown).size();
    auto unchanged = [&](const char *when) {
        EXPECT_EQ(router().ucast_plane_state[plane], static_cast<uint32_t>(FSDB_PLANE_STATE_UP)) << when;
        EXPECT_EQ(memcmp(&router().uc_plane_transitions[plane], &counts, sizeof counts), 0) << when;
        EXPECT_EQ(fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_plane_updown).size(), messages) << when;
    };

    // As the standby mirrored them: ASICs and planes, no link state.
    links(false);
    fc->card_state_rcvd = lc->card_state_rcvd = 1;
    fsdbagg_pla_take_over();
    fsdbagg_update_router_pla();
    unchanged("taken over");
    EXPECT_TRUE(fsdbagg_pla_held());
    fsdbagg_pla_hold_tick(FSDBAGG_TICK_MS);
    fsdbagg_pla_hold_tick(FSDBAGG_TICK_MS);
    EXPECT_TRUE(fsdbagg_pla_held());
    links(true);
    fc->card_state_rcvd = 1;
    fsdbagg_update_router_pla();
    EXPECT_TRUE(fsdbagg_pla_held()) << "the line card is not reported yet";
    lc->card_state_rcvd = 1;
    fsdbagg_update_router_pla();
    EXPECT_FALSE(fsdbagg_pla_held());
    unchanged("reported again");

    // Taken over again, and the fabric card's rack server does not come back.
    links(false);
    fsdbagg_pla_take_over();
    lc->card_state_rcvd = 1;
    fsdbagg_update_router_pla();
    fsdbagg_pla_hold_tick(FSDBAGG_TICK_MS);
    fsdbagg_pla_hold_tick(FSDBAGG_TICK_MS);
    unchanged("two ticks later");
    fsdbagg_pla_hold_tick(FSDBAGG_TICK_MS);
    EXPECT_FALSE(fsdbagg_pla_held());
    EXPECT_EQ(router().ucast_plane_state[plane], static_cast<uint32_t>(FSDB_PLANE_STATE_DN));
    EXPECT_EQ(router().uc_plane_transitions[plane].down, counts.down + 1);
}

// The active's comparison of an echoed card state.
TEST_F(Standby, EchoedCardState) {
    add_rack(0);
    fsdb_card_db *c = add_card(0, 1, 6, 2);
    fsdb_card_state_info s = card_state(0, 1, 6, 2);
    s.num_links = c->asic[0].num_links;
    for (uint32_t i = 0; i < 2; i++) s.asic_oper_state[i] = c->asic[i].oper_state;
    fsdb_card_db *out = nullptr;
    EXPECT_EQ(fsdbagg_proc_card_state_from_standby(&s, &out), 0);
    EXPECT_EQ(out, c);
    struct Case {
        const char *what;
        void (*alter)(fsdb_card_state_info &);
    } cases[] = {
        {"card admin", [](fsdb_card_state_info &x) { x.admin_state ^= 1; }},
        {"CXP admin", [](fsdb_card_state_info &x) { x.cxp_admin_flag = 4; }},
        {"ASIC oper", [](fsdb_card_state_info &x) { x.asic_oper_state[1] = FSDB_ASIC_OPER_DOWN; }},
        {"ASIC admin", [](fsdb_card_state_info &x) { x.asic_admin_flag = 1; }},
        {"plane admin", [](fsdb_card_state_info &x) { x.plane_admin_flag = 1; }},
        {"links", [](fsdb_card_state_info &x) { x.num_links++; }},
    };
    for (const Case &k : cases) {
        fsdb_card_state_info x = s;
        k.alter(x);
        EXPECT_EQ(fsdbagg_proc_card_state_from_standby(&x, &out), 266) << k.what;
    }
    fsdb_card_state_info gone = s;
    gone.slot_num = 5;
    EXPECT_EQ(fsdbagg_proc_card_state_from_standby(&gone, &out), 260);
    // A card the card manager reported and no rack server yet has no topology to compare.
    add_card(0, 2, 6, 0);
    gone.slot_num = 2;
    gone.num_asics = 0;
    EXPECT_EQ(fsdbagg_proc_card_state_from_standby(&gone, &out), 260);
}

// Rack connections: applied to racks with a record, refused beyond 254.
TEST_F(Standby, RackConnectionReplay) {
    add_rack(0);
    std::vector<gensc_fsdbagg_rack_conn_info> el(2);
    for (auto &e : el) gensc_fsdbagg_rack_conn_info_init(&e);
    gensc_fsdbagg_rack_conn_info_set_rack_num(&el[0], 0);
    gensc_fsdbagg_rack_conn_info_set_conn_state(&el[0], 1);
    gensc_fsdbagg_rack_conn_info_set_rack_num(&el[1], 7);  // no record: traced
    gensc_fsdbagg_rack_conn_info_set_conn_state(&el[1], 1);
    gensc_fsdbagg_rack_conn_notify m;
    gensc_fsdbagg_rack_conn_notify_init(&m);
    gensc_fsdbagg_rack_conn_notify_set_rack_conn_info(&m, el.data(), 2);
    fsdbagg_standby_rack_conn_notify_cb(nullptr, &m);
    EXPECT_EQ(fsdbagg_rack(0)->conn_state, 1u);
    EXPECT_EQ(fsdbagg_rack(7), nullptr);
    std::vector<gensc_fsdbagg_rack_conn_info> many(255);
    for (auto &e : many) {
        gensc_fsdbagg_rack_conn_info_init(&e);
        gensc_fsdbagg_rack_conn_info_set_rack_num(&e, 0);
        gensc_fsdbagg_rack_conn_info_set_conn_state(&e, 2);
    }
    gensc_fsdbagg_rack_conn_notify_set_rack_conn_info(&m, many.data(), 255);
    fsdbagg_standby_rack_conn_notify_cb(nullptr, &m);
    EXPECT_EQ(fsdbagg_rack(0)->conn_state, 1u);
    fsdbagg_standby_rack_conn_notify_cb(nullptr, nullptr);
}

// The router state: the fabric mode adopted when asked, the configuration
// tuple stored, deleted or left by its mode, through the host's store.
std::vector<std::string> g_tuple_calls;
int test_update(const char *k, uint32_t, const char *v, uint32_t, char *, uint32_t) {
    g_tuple_calls.push_back(std::string("update ") + k + "=" + v);
    return 0;
}
int test_delete(const char *k, uint32_t, char *err, uint32_t len) {
    g_tuple_calls.push_back(std::string("delete ") + k);
    snprintf(err, len, "gone");
    return 1;
}
int test_read(const char *k, uint32_t, char *v, uint32_t len, char *, uint32_t) {
    g_tuple_calls.push_back(std::string("read ") + k);
    snprintf(v, len, "x");
    return 0;
}

TEST_F(Standby, RouterStateReplay) {
    fsdbagg_common_init_ptr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            test_update, test_delete, test_read);
    struct Case {
        uint32_t mode;
        bool apply;
        std::vector<std::string> calls;
    } cases[] = {
        {0, true, {}},
        {1, false, {"update k=v", "read k"}},
        {2, true, {"update k=v", "read k"}},
        {11, true, {"update k=v", "read k"}},
        {17, true, {"update k=v", "read k"}},
        {3, true, {"delete k", "read k"}},
        {4, true, {"delete k", "read k"}},
        {10, true, {"delete k", "read k"}},
        {18, true, {"delete k", "read k"}},
    };
    for (const Case &c : cases) {
        g_tuple_calls.clear();
        router().fabric_mode = 3;
        gensc_fsdbagg_router_state_notify m;
        gensc_fsdbagg_router_state_notify_init(&m);
        gensc_fsdbagg_router_state_notify_set_fabric_mode(&m, 12);
        gensc_fsdbagg_router_state_notify_set_apply(&m, c.apply);
        gensc_fsdbagg_router_state_notify_set_tuple_mode(&m, c.mode);
        gensc_fsdbagg_router_state_notify_set_tuple_key(&m, "k");
        gensc_fsdbagg_router_state_notify_set_tuple_value(&m, "v");
        fsdbagg_standby_router_state_notify_cb(nullptr, &m);
        EXPECT_EQ(g_tuple_calls, c.calls) << c.mode;
        EXPECT_EQ(router().fabric_mode, c.apply ? 12u : 3u) << c.mode;
    }
    // Without the host's store nothing is called.
    fsdbagg_common_init_ptr(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    g_tuple_calls.clear();
    gensc_fsdbagg_router_state_notify m;
    gensc_fsdbagg_router_state_notify_init(&m);
    gensc_fsdbagg_router_state_notify_set_tuple_mode(&m, 1);
    fsdbagg_standby_router_state_notify_cb(nullptr, &m);
    EXPECT_TRUE(g_tuple_calls.empty());
}

// Plane status round trip; a plane beyond the platform's changes nothing.
TEST_F(Standby, PlaneStatus) {
    fsdb_router_db &r = router();
    r.ucast_plane_state[2] = FSDB_PLANE_STATE_SU;
    r.mcast_plane_state[2] = FSDB_PLANE_STATE_DN;
    r.uc_plane_transitions[2] = {3, 2, 1};
    r.mc_plane_transitions[2] = {6, 5, 4};
    gensc_fsdbagg_plane_status m;
    fsdbagg_encode_plane_status_standby(&m, 2);
    memset(r.ucast_plane_state, 0, sizeof r.ucast_plane_state);
    memset(r.uc_plane_transitions, 0, sizeof r.uc_plane_transitions);
    memset(r.mc_plane_transitions, 0, sizeof r.mc_plane_transitions);
    fsdbagg_decode_plane_status_standby(&m);
    EXPECT_EQ(r.ucast_plane_state[2], static_cast<uint32_t>(FSDB_PLANE_STATE_SU));
    EXPECT_EQ(r.mcast_plane_state[2], static_cast<uint32_t>(FSDB_PLANE_STATE_DN));
    EXPECT_EQ(r.uc_plane_transitions[2].mcast_down, 2u);
    EXPECT_EQ(r.mc_plane_transitions[2].partial_up, 5u);
    EXPECT_EQ(r.mc_plane_transitions[2].down, 4u);
    gensc_fsdbagg_plane_status_set_plane_id(&m, 13);
    gensc_fsdbagg_plane_status_set_uc_plane_state(&m, FSDB_PLANE_STATE_UP);
    const fsdb_router_db before = r;
    fsdbagg_decode_plane_status_standby(&m);
    EXPECT_EQ(memcmp(&before, &r, sizeof r), 0);
}

// Without a standby the active counts as in sync and the setters do nothing.
TEST_F(Standby, SyncDoneWithoutStandby) {
    EXPECT_TRUE(fsdbagg_standby_is_sync_done());
    fsdbagg_standby_set_sync_not_done();
    EXPECT_TRUE(fsdbagg_standby_is_sync_done());
    fsdbagg_client_entry e = {};
    fsdbagg_standby_client = &e;
    fsdbagg_standby_set_sync_done();
    EXPECT_TRUE(fsdbagg_standby_is_sync_done());
    fsdbagg_standby_set_sync_not_done();
    EXPECT_FALSE(fsdbagg_standby_is_sync_done());
    fsdbagg_standby_client = nullptr;
}

// ---- the upgrade's steps ----

class Upgrade : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        add_rack(0);
        for (uint32_t i = 0; i < 2; i++) {
            clients_[i].in_use = 1;
            clients_[i].registered = 1;
            clients_[i].handle = reinterpret_cast<fsdbagg_client_handle *>(&clients_[i]);  // never sent to
            clients_[i].rack_num = i == 0 ? 0 : 240;
        }
        fsdbagg_rack(0)->client = &clients_[0];
    }
    void TearDown() override {
        if (fsdb_rack_db *rk = fsdbagg_rack(0); rk != nullptr) rk->client = nullptr;
        memset(fsdbagg_client_db, 0, sizeof fsdbagg_client_db);
        Records::TearDown();
    }
    fsdbagg_client_entry clients_[2] = {};
};

// Progress of a plane whose three fabric cards are in states 4, 4 and 2.
TEST_F(Upgrade, PlaneProgress) {
    const uint32_t states[] = {4, 4, 2};
    for (uint32_t i = 0; i < 3; i++) {
        fsdb_card_db *c = add_card(0, 21 + i, 3, 1);
        c->plane_num = 0;
        c->ppu_state = states[i];
    }
    EXPECT_EQ(fsdbagg_ppu_plane_state_get(0), 83);
    EXPECT_EQ(fsdbagg_ppu_plane_state_get(1), 0);
    fsdbagg_rack(0)->client = nullptr;  // racks without a rack server do not count
    EXPECT_EQ(fsdbagg_ppu_plane_state_get(0), 0);
}

// The rack servers' driver versions must agree before the FPD reload
// aggregator is asked (here there is none: asking it fails the upgrade).
TEST_F(Upgrade, DriverVersions) {
    struct Case {
        uint32_t first, second;
        bool asks;
    } cases[] = {{7, 8, false}, {0, 7, true}, {7, 0, false}, {7, 7, true}};
    for (const Case &c : cases) {
        zeb_errmsg_test_clear();
        memcpy(&fsdbagg_client_db[0], &clients_[0], sizeof clients_[0]);
        memcpy(&fsdbagg_client_db[1], &clients_[1], sizeof clients_[1]);
        fsdbagg_client_db[0].drvr_version = c.first;
        fsdbagg_client_db[1].drvr_version = c.second;
        EXPECT_EQ(fsdbagg_proc_ppu_cmd(0), 0);
        EXPECT_EQ(router().ppu_in_progress, 0u);
        EXPECT_EQ(fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_ppu_failure).size(), c.asks ? 1u : 0u)
            << c.first << " " << c.second;
    }
    // An upgrade in progress is not started again.
    router().ppu_in_progress = 1;
    EXPECT_EQ(fsdbagg_proc_ppu_cmd(1), 0);
    EXPECT_EQ(router().ppu_force, 0u);
}

// The FPD state's answer: an FPD upgrade running, nothing needed, a start.
TEST_F(Upgrade, FpdStates) {
    fsdb_card_db *fc = add_card(0, 21, 3, 1);
    fc->plane_num = 0;
    fsdb_router_db &r = router();
    struct Case {
        uint32_t state;
        bool force, needed;
        const zeb_msg_rec_t *raised;
        bool in_progress;
    } cases[] = {
        {2, false, true, &zeb_msg_rec_fsdb_agg_ppu_try_later, false},
        {1, false, false, &zeb_msg_rec_fsdb_agg_ppu_not_required, false},
        {3, false, false, nullptr, true},  // stays marked in progress
        {1, true, false, &zeb_msg_rec_fsdb_agg_ppu_start, false},
        {0, false, false, &zeb_msg_rec_fsdb_agg_ppu_start, false},
    };
    for (const Case &c : cases) {
        zeb_errmsg_test_clear();
        r.ppu_in_progress = 1;
        r.ppu_force = c.force;
        fc->ppu_flag = c.needed;
        // No plane is up: a start fails (71) and the upgrade ends as failed.
        EXPECT_EQ(fsdbagg_ppu_fpd_state_done(nullptr, c.state), 0);
        EXPECT_EQ(r.ppu_in_progress, c.in_progress ? 1u : 0u) << c.state;
        if (c.raised != nullptr) {
            EXPECT_EQ(fsdbagg_test::messages_of(c.raised).size(), 1u) << c.state;
        }
        const bool started = c.raised == &zeb_msg_rec_fsdb_agg_ppu_start;
        EXPECT_EQ(fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_ppu_failure).size(), started ? 1u : 0u) << c.state;
    }
    // An answer once the request was abandoned starts nothing.
    zeb_errmsg_test_clear();
    r.ppu_in_progress = 0;
    EXPECT_EQ(fsdbagg_ppu_fpd_state_done(nullptr, 0), 1);
    EXPECT_TRUE(fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_ppu_start).empty());
}

// A plane starts only with the planes it needs up, at the first up plane.
TEST_F(Upgrade, PlaneStart) {
    fsdb_router_db &r = router();
    const uint32_t planes = fsdbagg_num_planes();
    for (uint32_t p = 0; p < planes; p++) r.ucast_plane_state[p] = FSDB_PLANE_STATE_UP;
    r.ucast_plane_state[0] = FSDB_PLANE_STATE_DN;
    r.ppu_max_planes = planes;
    uint32_t plane = 0;
    EXPECT_EQ(fsdbagg_plane_ppu_start(&plane), 71);
    r.ppu_max_planes = planes - 1;
    r.ppu_in_progress = 1;
    EXPECT_EQ(fsdbagg_plane_ppu_start(&plane), 0);
    EXPECT_EQ(plane, 1u);  // plane 0 is not up: skipped
    EXPECT_EQ(r.ppu_plane, 1u);
    EXPECT_EQ(r.plane_admin_state[1], 1u);
    EXPECT_EQ(fsdbagg_process_ppu_request_on_plane(planes, nullptr), 263);
}

// The end of an upgrade clears the cards' upgrade state; a card coming up
// that takes no part in an upgrade is only traced.
TEST_F(Upgrade, AbandonAndCardUp) {
    fsdb_card_db *fc = add_card(0, 21, 3, 1);
    fc->ppu_flag = fc->ppu_in_progress = 1;
    fc->ppu_state = 2;
    router().ppu_in_progress = 1;
    router().ppu_plane = 0;
    router().plane_admin_state[0] = 1;
    fsdbagg_ppu_abandon(1);
    EXPECT_EQ(fsdbagg_test::messages_of(&zeb_msg_rec_fsdb_agg_ppu_failure),
              std::vector<std::string>{"FSDB aggregator failed to complete Per Plane Upgrade. Last Plane 0"});
    EXPECT_EQ(fc->ppu_state, 0u);
    EXPECT_EQ(fc->ppu_in_progress, 0u);
    EXPECT_EQ(router().ppu_plane, 0xffffu);
    EXPECT_EQ(router().plane_admin_state[0], 1u);  // stays shut
    EXPECT_EQ(fsdbagg_ppu_handle_card_up(0, 21), 0);
    EXPECT_EQ(fsdbagg_ppu_handle_card_up(0, 5), 1);
    // A reload answer for a card not in an upgrade is ignored.
    nodeid_t id = 0;
    ASSERT_EQ(nodeid_create2(NODEID_RACK_KIND_LCC, 0, NODEID_SLOT_KIND_FC, 0, 0, &id), 0);
    EXPECT_EQ(fsdbagg_ppu_card_reload_done(nullptr, id, 4), 1);
    EXPECT_EQ(fc->ppu_state, 0u);
}

}  // namespace

namespace {

using StandbyServed = Served;

// A standby lost in the middle of its synchronisation and back: it leaves
// the table, and its return is a new full synchronisation.
TEST_F(StandbyServed, LostAndBackMidSync) {
    fsdbagg_test::RackServer *rs = registered(0);
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    fsdbagg_test::RackServer *sb = registered(FSDBAGG_STANDBY_RACK);
    EXPECT_TRUE(eventually([&] { return !sb->card_updates.empty(); }));
    on_loop([&] {
        ASSERT_EQ(servers_.back().get(), sb);
        servers_.pop_back();  // gone before its echoes
    });
    EXPECT_TRUE(eventually([] { return !fsdbagg_is_standby_connected(); }));
    EXPECT_EQ(router().ha_peer_connected, 0u);
    fsdbagg_test::RackServer *back = registered(FSDBAGG_STANDBY_RACK);
    EXPECT_TRUE(eventually([&] {
        return std::any_of(back->card_updates.begin(), back->card_updates.end(),
                           [](const fsdbagg_test::CardUpdate &u) { return u.slot == 21 && u.pairs.size() == 16; });
    }));
    on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    EXPECT_TRUE(eventually([&] { return back->sync_done >= 1; }));
    on_loop([] { EXPECT_TRUE(fsdbagg_standby_is_sync_done()); });
}

// A line card whose ASICs are up without a link, as the router's rack
// servers report line cards: its update to a rack server says the ASICs are
// down, the standby gets them up as the active holds them, its echo matches
// and the standby is told it is in step.
TEST_F(StandbyServed, LineCardWithoutLinksIsMirroredAsTheActiveHoldsIt) {
    fsdbagg_test::RackServer *rs = registered(0);
    fsdbagg_test::CardTopology lc = card_of("0/0");
    lc.links.clear();
    lc.num_links = 0;
    ASSERT_EQ(topology(rs, lc), 0u);
    ASSERT_GT(lc.num_asics, 0u);
    fsdbagg_test::RackServer *sb = registered(FSDBAGG_STANDBY_RACK);
    auto update_of = [&](const fsdbagg_test::RackServer *to) {
        std::vector<uint32_t> oper;
        for (const fsdbagg_test::CardUpdate &u : to->card_updates)
            if (u.has_card_state && u.slot == lc.slot) oper = u.asic_oper;
        return oper;
    };
    const std::vector<uint32_t> up(lc.num_asics, FSDB_ASIC_OPER_UP);
    EXPECT_TRUE(eventually([&] { return update_of(sb) == up; })) << ::testing::PrintToString(update_of(sb));
    // A pass compares the echoes, the next one finds nothing left to send.
    for (int pass = 0; pass < 3; pass++) on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    EXPECT_TRUE(eventually([&] { return sb->sync_done >= 1; }));
    on_loop([&] {
        EXPECT_TRUE(fsdbagg_standby_is_sync_done());
        EXPECT_EQ(fsdbagg_rack(0)->card[lc.slot].stby_update_needed, 0u);
        // What a rack server is told of the card stays as the card update encodes it.
        fsdb_card_db *c = &fsdbagg_rack(0)->card[lc.slot];
        c->update_required = 1;
        EXPECT_EQ(fsdbagg_card_update_to_rack(0, c), 0);
    });
    EXPECT_TRUE(eventually([&] { return update_of(rs) == std::vector<uint32_t>(lc.num_asics, FSDB_ASIC_OPER_DOWN); }))
        << ::testing::PrintToString(update_of(rs));
}

// Plane and bundle-port statistics reach the standby as the rack servers
// report them, not only when a plane changes: a takeover starts from them.
TEST_F(StandbyServed, StatisticsReachTheStandbyAsTheyGrow) {
    fsdbagg_test::RackServer *rs = registered(0);
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    fsdbagg_test::RackServer *sb = registered(FSDBAGG_STANDBY_RACK);
    EXPECT_TRUE(eventually([&] { return !sb->card_updates.empty(); }));
    on_loop([&] {
        gensc_fsdb_plane_data d;
        gensc_fsdb_plane_data_init(&d);
        gensc_fsdb_plane_data_set_plane_id(&d, 0);
        gensc_fsdb_plane_stats_set_rx_data_cells(&d.stats, 340824309);
        d.has.stats = 1;
        gensc_fsdb_plane_data_set_status(&d, 0);
        EXPECT_EQ(rs->send_plane_stats(0, {d, d}), 0);
        gensc_fsdb_bport_data b;
        gensc_fsdb_bport_data_init(&b);
        gensc_fsdb_bport_data_set_slot_num(&b, 21);
        gensc_fsdb_bport_data_set_bport_id(&b, 3);
        gensc_fsdb_bport_stats_set_tx_data_cells(&b.stats, 9);
        b.has.stats = 1;
        EXPECT_EQ(rs->send_bport_stats(0, {b}), 0);
    });
    EXPECT_TRUE(eventually([&] {
        auto tx = sb->standby_bport_tx.find({0, 21, 3});
        return sb->standby_plane_rx[0] == 2 * 340824309ull && tx != sb->standby_bport_tx.end() && tx->second == 9;
    }));
}

}  // namespace
