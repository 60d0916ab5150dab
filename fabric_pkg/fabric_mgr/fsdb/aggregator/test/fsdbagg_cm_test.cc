// The card-manager client against the simulated router's card manager:
// inventory, events of its control channel, bad entries, a lost card
// manager and its restart.
#include <gtest/gtest.h>

#include "ctlchan_test.h"
#include "fsdbagg_fixture.h"

namespace {

using fsdbagg_test::messages_of;

// The present cards of a rack record, by slot.
std::vector<uint32_t> cards_of(uint32_t rack) {
    std::vector<uint32_t> out;
    if (fsdb_rack_db *r = fsdbagg_rack(rack); r != nullptr)
        for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++)
            if (r->card[s].valid) out.push_back(s);
    return out;
}

class CardManager : public Hosted {
protected:
    void SetUp() override {
        Hosted::SetUp();
        ASSERT_EQ(start(FSDB_HA_ROLE_ACTIVE), 0);
        ASSERT_TRUE(eventually([this] { return router().cm_inv_done == 1; }));
        ASSERT_TRUE(eventually([this] { return router().nm_connected && router().ip_known && router().nodeid_known; }));
    }
    std::vector<uint32_t> cards(uint32_t rack) {
        std::vector<uint32_t> out;
        on_loop([&] { out = cards_of(rack); });
        return out;
    }
    bool rack_present(uint32_t rack) {
        bool p = false;
        on_loop([&] { p = fsdbagg_rack(rack) != nullptr; });
        return p;
    }
};

// Racks and cards of small.router: the line cards and fabric cards of rack 0;
// rack 240's fabric cards sit in slots this platform does not have.
TEST_F(CardManager, InventoryBuildsRacksAndCards) {
    EXPECT_EQ(cards(0), (std::vector<uint32_t>{1, 2, 21, 22}));
    EXPECT_TRUE(rack_present(240));
    EXPECT_TRUE(cards(240).empty());
    on_loop([this] {
        EXPECT_EQ(router().num_racks, 2u);
        EXPECT_TRUE(router().cm_connected);
        const fsdb_rack_db *r0 = fsdbagg_rack(0);
        EXPECT_EQ(r0->rack_type, FSDB_RACK_KIND_LCC);
        EXPECT_EQ(r0->chassis_num, 1u);
        EXPECT_STREQ(r0->serial, "LCC0000001");
        EXPECT_EQ(fsdbagg_rack(240)->rack_type, FSDB_RACK_KIND_FCC);
        const fsdb_card_db &lc = r0->card[2];
        EXPECT_EQ(lc.card_type, 17u);
        EXPECT_EQ(lc.pd_card_type, 27044u);
        EXPECT_EQ(lc.cm_card_state, static_cast<uint32_t>(CM_CARD_STATE_OPERATIONAL));
        EXPECT_EQ(lc.num_asics, 0u);  // until a rack server reports them
        EXPECT_FALSE(lc.agg_sync);
        EXPECT_EQ(r0->card[22].plane_num, 1u);
    });
}

TEST_F(CardManager, EventsFromTheControlChannel) {
    EXPECT_EQ(ctlchan_test_run("card insert 0/FC2"), "card 0/FC2: insert\n");
    ASSERT_TRUE(eventually([] { return cards_of(0).size() == 5; }));
    EXPECT_EQ(cards(0), (std::vector<uint32_t>{1, 2, 21, 22, 23}));

    EXPECT_EQ(ctlchan_test_run("card remove 0/FC1"), "card 0/FC1: remove\n");
    ASSERT_TRUE(eventually([] { return cards_of(0) == std::vector<uint32_t>{1, 2, 21, 23}; }));

    // A failed card goes; its removal is remembered until it is added again.
    EXPECT_EQ(ctlchan_test_run("card state 0/0 failed"), "card 0/0: state\n");
    ASSERT_TRUE(eventually([] { return cards_of(0) == std::vector<uint32_t>{2, 21, 23}; }));
    on_loop([] { EXPECT_EQ(fsdbagg_rack(0)->card[1].cm_removing, 1u); });
    EXPECT_EQ(ctlchan_test_run("card state 0/0 operational"), "card 0/0: state\n");
    ASSERT_TRUE(eventually([] { return cards_of(0) == std::vector<uint32_t>{1, 2, 21, 23}; }));
    on_loop([] { EXPECT_EQ(fsdbagg_rack(0)->card[1].cm_removing, 0u); });

    // Racks: lost keeps the record, removed takes it with its cards, added makes it anew.
    EXPECT_EQ(ctlchan_test_run("rack lost 0"), "rack 0: lost\n");
    EXPECT_EQ(ctlchan_test_run("rack remove 240"), "rack 240: remove\n");
    ASSERT_TRUE(eventually([] { return fsdbagg_rack(240) == nullptr; }));
    EXPECT_EQ(cards(0).size(), 4u);
    EXPECT_EQ(ctlchan_test_run("rack add 240"), "rack 240: add\n");
    ASSERT_TRUE(eventually([] { return fsdbagg_rack(240) != nullptr; }));
    on_loop([this] { EXPECT_EQ(router().num_racks, 2u); });
}

// Entries outside the platform or the records, or without their keys,
// allocate nothing and leave the other racks as they were.
TEST_F(CardManager, BadEntries) {
    std::vector<cm_rack_info_t> racks(4);
    for (cm_rack_info_t &e : racks) e = {1, CM_EVENT_ADD_UPDATE, 1, 0, 1, 0, 0, 0, 1, "", 1, 1};
    racks[0].rack_num = 300;  // not a rack number
    racks[1].rack_num = 100;  // no such chassis on this platform
    racks[2].rack_num_present = 0;
    racks[3].rack_num = 5;
    racks[3].event = 9;  // unknown event
    std::vector<cm_card_info_t> cards_in(4);
    for (cm_card_info_t &e : cards_in) {
        e = {};
        e.event_present = 1;
        e.event = CM_EVENT_ADD_UPDATE;
        e.location = {1, 1, 1, 1, 0};
        e.card_type_present = 1;
        e.card_type = CM_CARD_TYPE_LC;
        e.card_state_present = 1;
        e.card_state = CM_CARD_STATE_OPERATIONAL;
        e.pd_card_type_present = 1;
        e.pd_card_type = 27000;
    }
    cards_in[0].location.slot = 40;
    cards_in[1].location.rack = -1;
    cards_in[2].card_state_present = 0;
    cards_in[3].location.rack = 7;  // no record
    fsdb_rack_db *before0 = nullptr;
    on_loop([&] {
        before0 = fsdbagg_rack(0);
        fsdbagg_rack(0)->card[1].valid = 0;
        cm_notify_t n = {};
        n.obj_type = CM_OBJ_RACK_INFO;
        n.rack_info_present = 1;
        n.num_rack_info = static_cast<uint32_t>(racks.size());
        n.rack_info = racks.data();
        fsdbagg_cm_notify(&n);
        n = {};
        n.obj_type = CM_OBJ_CARD_INFO;
        n.card_info_present = 1;
        n.num_card_info = static_cast<uint32_t>(cards_in.size());
        n.card_info = cards_in.data();
        fsdbagg_cm_notify(&n);
        n = {};
        n.obj_type = 77;
        fsdbagg_cm_notify(&n);
    });
    on_loop([&] {
        EXPECT_EQ(router().num_racks, 2u);
        for (uint32_t r : {5u, 7u, 100u}) EXPECT_EQ(fsdbagg_rack(r), nullptr) << r;
        EXPECT_EQ(fsdbagg_rack(0), before0);
        EXPECT_FALSE(fsdbagg_rack(0)->card[1].valid);
    });
    EXPECT_EQ(cards(0), (std::vector<uint32_t>{2, 21, 22}));
}

// A card manager that goes away is started again on the tick's schedule and
// its inventory comes back.
TEST_F(CardManager, LostAndBack) {
    EXPECT_EQ(ctlchan_test_run("cm disconnect"), "1 handle\n");
    ASSERT_TRUE(eventually([this] { return router().cm_connected == 0; }));
    on_loop([this] {
        cm_hdl_t old = fsdbagg_cm_hdl;
        for (int tick = 1; tick <= 3; tick++) EXPECT_EQ(fsdbagg_process_timeout(FSDBAGG_TICK_MS), 53);
        EXPECT_EQ(fsdbagg_cm_hdl, old);
        EXPECT_EQ(fsdbagg_process_timeout(FSDBAGG_TICK_MS), 53);
        EXPECT_EQ(router().cm_retry, 1u);
        EXPECT_NE(fsdbagg_cm_hdl, nullptr);
    });
    ASSERT_TRUE(eventually([this] { return router().cm_connected == 1; }));
    ASSERT_TRUE(eventually([] { return fsdbagg_test::traced("host-info", "CM inventory done") == 2; }));
    EXPECT_EQ(cards(0), (std::vector<uint32_t>{1, 2, 21, 22}));
    on_loop([this] {
        EXPECT_EQ(router().num_racks, 2u);
        fsdbagg_process_timeout(FSDBAGG_TICK_MS);
        EXPECT_EQ(router().cm_wait_ms, 0u);
        EXPECT_EQ(router().cm_retry, 0u);
    });
    EXPECT_TRUE(messages_of(&zeb_msg_rec_fsdb_agg_cm_init_failure).empty());
}

// Without its registrations the client would hear nothing more: it counts as lost.
TEST_F(CardManager, Unregistered) {
    EXPECT_EQ(ctlchan_test_run("cm unregister"), "1 handle\n");
    ASSERT_TRUE(eventually([this] { return router().cm_connected == 0; }));
}

TEST_F(CardManager, RestartThatFails) {
    on_loop([this] {
        fsdbagg_loopa = nullptr;  // no loop for the new handle
        EXPECT_EQ(fsdbagg_cm_reset(), FSDBAGG_ERR_CM_HANDLE);
        fsdbagg_loopa = loop_->loop();
    });
    EXPECT_EQ(
        messages_of(&zeb_msg_rec_fsdb_agg_cm_init_failure),
        std::vector<std::string>{"FSDB aggregator failed to CM initialization: CM init failed on CM reset (0x2)"});
}

}  // namespace
