// The "fsdbagg" server with rack servers of the test: who may register for
// what, what a new rack server is sent, a rack server lost, and the
// standby's card updates and sync-done notice from the processing pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fsdbagg_fixture.h"

namespace {

using fsdbagg_test::RackServer;

uint32_t last_status(const RackServer *rs) { return rs->registered.empty() ? 0 : rs->registered.back().first; }

class Registration : public Served {
protected:
    // Registers rs once more and returns the answer's status.
    uint32_t again(RackServer *rs, uint32_t rack) {
        size_t before = 0;
        on_loop([&] {
            before = rs->registered.size();
            EXPECT_EQ(rs->register_rack(rack), 0);
        });
        EXPECT_TRUE(eventually([&] { return rs->registered.size() > before; }));
        uint32_t status = 0;
        on_loop([&] { status = last_status(rs); });
        return status;
    }
    uint32_t entries() {
        uint32_t n = 0;
        on_loop([&] {
            for (const fsdbagg_client_entry &e : fsdbagg_client_db) n += e.in_use;
        });
        return n;
    }
};

TEST_F(Registration, WhoMayRegisterForWhat) {
    RackServer *a = rack_server();
    // Numbers that are no rack of the platform (239 lies between the
    // line-card and the fabric-card chassis): refused, and nothing is
    // allocated or taken for them.
    for (uint32_t rack : {16u, 239u, 244u, 255u, 1000u}) {
        EXPECT_EQ(again(a, rack), FSDBAGG_REG_INVALID) << rack;
        on_loop([rack] {
            if (rack <= FSDB_MAX_RACK_NUM) {
                EXPECT_EQ(fsdbagg_rack(rack), nullptr) << rack;
            }
        });
    }
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(again(a, 0), FSDBAGG_REG_OK);
    on_loop([&] {
        EXPECT_EQ(a->registered.back().second, 3u);  // the router's fabric mode
        const fsdbagg_client_entry *e = fsdbagg_rack_client(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->rack_num, 0u);
        EXPECT_EQ(fsdbagg_find_client_by_rack_num(0), e);
    });
    EXPECT_EQ(again(a, 0), FSDBAGG_REG_OK);         // its own rack again
    EXPECT_EQ(again(a, 240), FSDBAGG_REG_INVALID);  // one rack per client
    RackServer *b = rack_server();
    EXPECT_EQ(again(b, 0), FSDBAGG_REG_INVALID);  // the first keeps it
    EXPECT_EQ(again(b, 240), FSDBAGG_REG_OK);
    RackServer *standby = rack_server();
    EXPECT_EQ(again(standby, FSDBAGG_STANDBY_RACK), FSDBAGG_REG_OK);
    on_loop([this] {
        EXPECT_EQ(router().ha_peer_connected, 1u);
        ASSERT_NE(fsdbagg_standby_client, nullptr);
        EXPECT_EQ(fsdbagg_standby_client->rack, nullptr);
    });
    EXPECT_EQ(again(rack_server(), FSDBAGG_STANDBY_RACK), FSDBAGG_REG_INVALID);  // one standby at a time
    EXPECT_EQ(entries(), 3u);
}

// A rack of the platform the card manager has not reported (line-card
// chassis 5, fabric-card chassis 243) is added with placeholder data for its
// rack server; the card manager's report of it later fills it in.
TEST_F(Registration, RackNotYetReportedGetsAPlaceholder) {
    uint32_t racks_before = 0;
    on_loop([&] { racks_before = router().num_racks; });
    for (uint32_t rack : {5u, 243u}) {
        RackServer *rs = rack_server();
        EXPECT_EQ(again(rs, rack), FSDBAGG_REG_OK) << rack;
        on_loop([&] {
            const fsdb_rack_db *rk = fsdbagg_rack(rack);
            ASSERT_NE(rk, nullptr) << rack;
            EXPECT_EQ(rk->cm_state, FSDBAGG_RACK_STATE_UNKNOWN);
            EXPECT_STREQ(rk->serial, FSDBAGG_NO_SERIAL);
            EXPECT_EQ(rk->rack_type, rack >= FSDB_FIRST_FCC_RACK ? 1u : 0u);
            EXPECT_EQ(rk->client, fsdbagg_rack_client(rack));
            EXPECT_NE(rk->client, nullptr);
            for (const fsdb_card_db &c : rk->card) EXPECT_FALSE(c.valid);
        });
    }
    on_loop([&] {
        EXPECT_EQ(router().num_racks, racks_before + 2);
        EXPECT_EQ(fsdbagg_db_add_and_update_rack(5, 3, "SER5", 6, 0), 0);
        const fsdb_rack_db *rk = fsdbagg_rack(5);
        EXPECT_EQ(rk->cm_state, 6u);
        EXPECT_STREQ(rk->serial, "SER5");
        EXPECT_EQ(rk->chassis_num, 3u);
        EXPECT_NE(rk->client, nullptr) << "its rack server keeps it";
    });
}

TEST_F(Registration, NewRackServerIsSentEveryCardAndTheFabricIds) {
    RackServer *rs = registered(0);
    const std::set<uint32_t> slots = {1, 2, 21, 22};  // the cards the card manager reported
    ASSERT_TRUE(eventually([&] {
        std::set<uint32_t> got;
        for (const auto &u : rs->card_updates) got.insert(u.slot);
        return got == slots && !rs->fabid_lists.empty();
    }));
    on_loop([&] {
        for (const auto &u : rs->card_updates) {
            EXPECT_TRUE(u.has_card_state);
            EXPECT_EQ(u.rack, 0u);
            EXPECT_EQ(u.fabric_mode, 3u);
            EXPECT_EQ(u.plane_admin_flag, 0u);
        }
    });
    // Their echoes settle them: nothing is due any more.
    EXPECT_TRUE(eventually([] {
        const fsdbagg_client_entry *e = fsdbagg_rack_client(0);
        if (e == nullptr || e->fabid_pending) return false;
        for (const fsdb_card_db &c : fsdbagg_rack(0)->card)
            if (c.update_required) return false;
        return true;
    }));
}

// The processing pass sends the router's UC/MC ratio to each rack server it
// is due to: once after registration, again for a new ratio, and again
// after an answer that does not carry it. The standby is not sent it.
TEST_F(Registration, RackServersAreSentTheRatio) {
    RackServer *standby = registered(FSDBAGG_STANDBY_RACK);
    RackServer *rs = registered(0);
    ASSERT_TRUE(eventually([&] { return rs->ratios == std::vector<uint32_t>{0}; }));
    ASSERT_TRUE(eventually([] { return fsdbagg_rack_client(0)->ucmc_pending == FSDBAGG_UCMC_DONE; }));
    on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    on_loop([&] {
        fsdbagg_set_ucmc_ratio(7);
        EXPECT_EQ(fsdbagg_rack_client(0)->ucmc_pending, FSDBAGG_UCMC_DUE);
        rs->ratio_status = 1;  // the rack server could not store it
        fsdbagg_process_timeout_for_msgs(0, 0);
    });
    ASSERT_TRUE(eventually([&] { return rs->ratios == (std::vector<uint32_t>{0, 7}); }));
    ASSERT_TRUE(eventually([] { return fsdbagg_rack_client(0)->ucmc_pending == FSDBAGG_UCMC_DUE; }));
    EXPECT_EQ(fsdbagg_test::traced("srvr-error", "rack 0 holds ratio -1 ("), 1);
    on_loop([&] {
        rs->ratio_status = 0;
        fsdbagg_process_timeout_for_msgs(0, 0);
    });
    ASSERT_TRUE(eventually([&] { return rs->ratios == (std::vector<uint32_t>{0, 7, 7}); }));
    ASSERT_TRUE(eventually([] { return fsdbagg_rack_client(0)->ucmc_pending == FSDBAGG_UCMC_DONE; }));
    on_loop([&] {
        fsdbagg_process_timeout_for_msgs(0, 0);
        EXPECT_EQ(rs->ratios.size(), 3u);
        EXPECT_TRUE(standby->ratios.empty());
    });
}

// A new fabric mode once the configuration has been read, or one not to be
// applied, raises FABRIC_MODE_CHANGE and keeps the running mode; before the
// first read it is applied and the rack servers are sent it.
TEST_F(Registration, FabricModeChange) {
    RackServer *rs = registered(0);
    ASSERT_TRUE(eventually([&] { return !rs->card_updates.empty(); }));
    const zeb_msg_rec_t *rec = &zeb_msg_rec_fsdb_agg_fabric_mode_change;
    on_loop([&] {
        ASSERT_EQ(router().mgbl_config_read, 1u);
        EXPECT_EQ(fsdbagg_proc_fabric_mode(2, 1), FSDBAGG_ERR_FABRIC_MODE_RELOAD);
        EXPECT_EQ(fsdbagg_proc_fabric_mode(3, 1), 0) << "the running mode";
        router().mgbl_config_read = 0;
        EXPECT_EQ(fsdbagg_proc_fabric_mode(2, 0), FSDBAGG_ERR_FABRIC_MODE_RELOAD) << "not to be applied";
        EXPECT_EQ(router().fabric_mode, 3u);
    });
    EXPECT_EQ(raised(rec), (std::vector<std::string>(
                               2, "Required Router reload for fabric mode change, when all RP nodes are Operational")));
    size_t before = 0;
    on_loop([&] {
        before = rs->card_updates.size();
        EXPECT_EQ(fsdbagg_proc_fabric_mode(2, 1), 0);
        EXPECT_EQ(router().fabric_mode, 2u);
        router().mgbl_config_read = 1;
    });
    EXPECT_TRUE(eventually([&] {
        return rs->card_updates.size() > before && rs->card_updates.back().fabric_mode == 2 &&
               rs->card_updates.back().has_card_state;
    }));
    EXPECT_EQ(raised(rec).size(), 2u);
}

TEST_F(Registration, LostRackServerLeavesTheRecordsForTheNextOne) {
    RackServer *rs = registered(0);
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    // Lost in the middle of an update of its own.
    on_loop([&] {
        EXPECT_EQ(rs->send(card_of("0/FC1")), 0);
        servers_.clear();
    });
    ASSERT_TRUE(eventually([] { return fsdbagg_rack_client(0) == nullptr && fsdbagg_rack(0)->client == nullptr; }));
    on_loop([] {
        for (const fsdbagg_client_entry &e : fsdbagg_client_db) EXPECT_EQ(e.in_use, 0u);
        const fsdb_card_db &c = fsdbagg_rack(0)->card[21];
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(c.num_asics, 3u);
        EXPECT_EQ(fsdbagg_router_info_db.ucast_plane_state[0], FSDB_PLANE_STATE_DN);  // no line card reported yet
    });
    RackServer *next = registered(0);
    on_loop([&] { EXPECT_EQ(next->registered.back().first, FSDBAGG_REG_OK); });
    EXPECT_TRUE(eventually([&] {
        return std::any_of(next->card_updates.begin(), next->card_updates.end(),
                           [](const fsdbagg_test::CardUpdate &u) { return u.slot == 21; });
    }));
}

TEST_F(Registration, StandbyIsSentTheCardsThenTold) {
    RackServer *standby = registered(FSDBAGG_STANDBY_RACK);
    RackServer *rs = registered(0);
    ASSERT_EQ(topology(rs, card_of("0/FC0")), 0u);
    // Every pass sends what changed; the one after that tells the standby it is in sync.
    EXPECT_TRUE(eventually([&] { return !standby->card_updates.empty(); }));
    on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    EXPECT_TRUE(eventually([&] { return standby->sync_done >= 1; }));
    on_loop([&] {
        // The card as the topology left it: every link of it.
        const auto it = std::find_if(standby->card_updates.rbegin(), standby->card_updates.rend(),
                                     [](const fsdbagg_test::CardUpdate &u) { return u.slot == 21; });
        ASSERT_NE(it, standby->card_updates.rend());
        EXPECT_EQ(it->pairs.size(), 16u);
        EXPECT_TRUE(fsdbagg_standby_is_sync_done());
        EXPECT_EQ(fsdbagg_rack(0)->card[21].stby_update_needed, 0u);
    });
    // A card sent again takes the sync away until the next quiet pass.
    const int told = standby->sync_done;
    ASSERT_EQ(topology(rs, card_of("0/FC1")), 0u);
    on_loop([] { fsdbagg_process_timeout_for_msgs(0, 0); });
    EXPECT_TRUE(eventually([&] { return standby->sync_done > told; }));
}

}  // namespace
