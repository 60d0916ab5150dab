// The link topology store and the pending configuration of a unit.
#include <vector>

#include "loopa.h"

#include "sfe_fsdb.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::buffer_has;

// What the store and the pending configuration asked of the parts around them.
struct Seen {
    std::vector<uint32_t> configured;                // sdk_all_link_configure units
    std::vector<std::pair<uint32_t, uint32_t>> iso;  // asic_isolate_control (unit, isolate)
    long isolate_rc = 0;
    int optical = 0;
    int oper_reports = 0;
};
Seen seen;

class FsdbStoreTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        seen = Seen();
        kolvane_info_t *k = kolvane_info_p;
        k->rack_type = 0;
        k->rack_num = 0;
        k->slot_num = 21;
        k->pd_card_type = 27037;
        clear_links();
        sfe_core_hooks.sdk_all_link_configure = [](uint32_t unit) { seen.configured.push_back(unit); };
        sfe_core_hooks.asic_isolate_control = [](uint32_t unit, uint32_t isolate) {
            seen.iso.push_back({unit, isolate});
            return seen.isolate_rc;
        };
        sfe_core_hooks.is_optical_link = [](uint32_t, uint32_t) { return seen.optical; };
        sfe_core_hooks.fsdb_asic_oper_update_req = [] {
            seen.oper_reports++;
            return 0L;
        };
    }
    void TearDown() override {
        for (tsapi_unit_t &u : tsapi_p->unit) u.state = SFE_ASIC_STATE_NONE;
        clear_links();
        DriverTest::TearDown();
    }
    // The record's defaults leave link records alone (no links yet): each test
    // starts, and leaves the record, without any.
    static void clear_links() {
        for (sfe_device_ctx_t &d : kolvane_info_p->device) {
            memset(d.rx_link, 0, sizeof d.rx_link);
            memset(d.tx_link, 0, sizeof d.tx_link);
            memset(d.rx_link_conf_pending, 0, sizeof d.rx_link_conf_pending);
            memset(d.tx_link_conf_pending, 0, sizeof d.tx_link_conf_pending);
            memset(d.rx_far_cxp_change_pending, 0, sizeof d.rx_far_cxp_change_pending);
            d.far_end_change_bmap = 0;
        }
    }

    // An end of card 0/FC0 (slot 21) or of a line card (slot 2).
    static sfe_link_info_t end(uint32_t slot, uint32_t asic, uint32_t link, uint32_t type, uint32_t stage,
                               uint32_t asic_type = 2) {
        sfe_link_info_t e;
        memset(&e, 0, sizeof e);
        e.asic_id.rack_num = 0;
        e.asic_id.phy_slot_num = slot;
        e.asic_id.log_slot_num = slot >= 21 ? slot - 21 : slot - 1;
        e.asic_id.asic_instance = asic;
        e.asic_id.asic_type = asic_type;
        e.link_type = type;
        e.link_stage = stage;
        e.link_num = link;
        e.link_pd_card_type = slot >= 21 ? 27037 : 27000;
        return e;
    }
    static uint64_t store(const sfe_link_info_t &mine, const sfe_link_info_t &far, uint32_t admin,
                          uint8_t *local_changed = nullptr, uint8_t *far_changed = nullptr,
                          uint32_t remote_word = 0xffffff00u) {
        return sfe_set_topo_config_in_driver(&mine, &far, admin, 0, 0x00ff0305u, remote_word, 1, local_changed,
                                             far_changed);
    }
    static bool bit(const uint64_t *words, uint32_t link) { return (words[link / 64] >> (link % 64)) & 1; }
};

TEST_F(FsdbStoreTest, AUnitStillComingUpStoresItsLinksAndIsConfiguredOnceUp) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = &k->device[1];
    ASSERT_EQ(store(end(21, 1, 3, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1),
                    end(2, 0, 7, SFE_LINK_TYPE_TX, SFE_LINK_STG_FIA, 1), SFE_LINK_ADMIN_UP),
              0u);
    ASSERT_EQ(store(end(21, 1, 3, SFE_LINK_TYPE_TX, SFE_LINK_STG_S3),
                    end(2, 0, 7, SFE_LINK_TYPE_RX, SFE_LINK_STG_FIA, 1), SFE_LINK_ADMIN_UP),
              0u);
    const sfe_rx_link_t &rx = dev->rx_link[3];
    EXPECT_EQ(rx.is_link_valid, 1);
    EXPECT_EQ(rx.admin_state, SFE_LINK_ADMIN_UP);
    EXPECT_EQ(rx.far_end_link.asic_id.phy_slot_num, 2u);
    EXPECT_EQ(rx.far_end_link.link_num, 7u);
    EXPECT_EQ(rx.far_end_link.link_stage, SFE_LINK_STG_FIA);
    EXPECT_EQ(rx.far_end_link.link_pd_card_type, 27000u);
    EXPECT_EQ(rx.cxp_id, 3u);  // the local word's CXP and fiber
    EXPECT_EQ(rx.cxp_link_id, 5u);
    EXPECT_EQ(rx.far_end_link.cdr_slice_num, 255u);
    EXPECT_EQ(dev->tx_link[3].is_link_valid, 1);
    // Admin 1 -> 0 on a link that is not optical: both ends to be configured;
    // the line-card far end of the TX end marks its instance (6 x slot 1 + ASIC 0).
    EXPECT_TRUE(bit(dev->rx_link_conf_pending, 3));
    EXPECT_TRUE(bit(dev->tx_link_conf_pending, 3));
    EXPECT_EQ(dev->far_end_change_bmap, 1ull << 6);

    sfe_configure_pending_topo_updates(1);
    EXPECT_EQ(dev->is_topo_pending, 1);
    EXPECT_TRUE(seen.configured.empty());
    dev->is_valid = 1;
    dev->asic_oper_state = 1;
    sfe_configure_pending_topo_updates(1);
    EXPECT_EQ(dev->is_topo_pending, 0);
    EXPECT_EQ(seen.configured, std::vector<uint32_t>{1});
    EXPECT_EQ(seen.oper_reports, 0);
    k->asic_oper_notif_pending = 1ull << 1;
    sfe_configure_pending_topo_updates(1);
    EXPECT_EQ(seen.oper_reports, 1);
}

TEST_F(FsdbStoreTest, EndsOutsideTheDriversRecordsAreRefusedAndNothingIsStored) {
    kolvane_info_t *k = kolvane_info_p;
    const sfe_link_info_t far = end(2, 0, 7, SFE_LINK_TYPE_TX, SFE_LINK_STG_FIA, 1);
    sfe_link_info_t other_unit = end(21, 3, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1);  // the card has 3 ASICs
    sfe_link_info_t big_unit = end(21, 200, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1);
    sfe_link_info_t big_link = end(21, 0, 256, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1);
    sfe_link_info_t other_rack = end(21, 0, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1);
    other_rack.asic_id.rack_num = 7;
    for (const sfe_link_info_t *e : {&other_unit, &big_unit, &big_link, &other_rack}) {
        EXPECT_EQ(store(*e, far, SFE_LINK_ADMIN_UP), SFE_FSDB_ERR_MISSING_INFO);
    }
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "sfe_set_topo_config_in_driver: rack 0 unit 200 link 1 is not in the driver's records; "
                           "refused\n"));
    // A local end on no fabric-card slot is only traced.
    EXPECT_EQ(store(end(5, 0, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1), far, SFE_LINK_ADMIN_UP), 0u);
    EXPECT_TRUE(buffer_has("fsdb-error", "sfe_set_topo_config_in_driver: slot bad\n"));
    for (const sfe_device_ctx_t &d : k->device)
        for (uint32_t l = 0; l < SFE_MAX_LINKS; l++) ASSERT_EQ(d.rx_link[l].is_link_valid, 0) << d.unit << "/" << l;
}

TEST_F(FsdbStoreTest, ATxEndWhoseStagesFitNoRuleIsStoredAndAnswersTheFarEndError) {
    sfe_device_ctx_t *dev = &kolvane_info_p->device[2];
    sfe_link_info_t fcc = end(21, 0, 0, SFE_LINK_TYPE_RX, SFE_LINK_STG_S2);
    fcc.asic_id.rack_num = 240;
    fcc.asic_id.rack_type = 1;
    EXPECT_EQ(store(end(21, 2, 4, SFE_LINK_TYPE_TX, SFE_LINK_STG_S1), fcc, SFE_LINK_ADMIN_UP), SFE_FSDB_ERR_FAR_END);
    EXPECT_EQ(dev->tx_link[4].is_link_valid, 1);
    EXPECT_EQ(dev->tx_link[4].far_end_link.asic_id.rack_num, 240u);
    EXPECT_EQ(dev->far_end_change_bmap, 0u);
}

TEST_F(FsdbStoreTest, AdminChangesOfOpticalLinksFeedTheStateMachinesExceptMaintenance) {
    seen.optical = 1;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[0];
    const sfe_link_info_t mine = end(21, 0, 9, SFE_LINK_TYPE_TX, SFE_LINK_STG_S3);
    const sfe_link_info_t far = end(2, 1, 9, SFE_LINK_TYPE_RX, SFE_LINK_STG_FIA, 1);
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_UP), 0u);
    EXPECT_FALSE(bit(dev->tx_link_conf_pending, 9));  // optical: configured by the optics path
    dev->tx_link[9].oper_state = 1;
    sfe_test::clear_buffers();
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_ER), 0u);
    EXPECT_EQ(dev->tx_link[9].oper_state, 4u);
    EXPECT_TRUE(buffer_has("link-fsm-info",
                           "TXFSM: FSDB->SFE (LER) TX 0/FC0/0/9 [unit 0 link 9] admin_state ER oper_state 4 (far end "
                           "valid TRUE -> TRUE)\n"));
    sfe_test::clear_buffers();
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_MT), 0u);
    EXPECT_TRUE(ktrail_test_lines("link-fsm-info").empty());
}

TEST_F(FsdbStoreTest, AFarEndCxpOperatingTypeChangeIsReportedAndMarkedOnlyFromASetValue) {
    sfe_device_ctx_t *dev = &kolvane_info_p->device[0];
    const sfe_link_info_t mine = end(21, 0, 2, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1);
    sfe_link_info_t far = end(2, 0, 2, SFE_LINK_TYPE_TX, SFE_LINK_STG_FIA, 1);
    uint8_t local_changed = 9, far_changed = 9;
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_UP, &local_changed, &far_changed), 0u);
    EXPECT_EQ(local_changed, 0);
    EXPECT_EQ(far_changed, 0);
    far.cxp_oper_type = 1;  // from none
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_UP, &local_changed, &far_changed), 0u);
    EXPECT_EQ(far_changed, 1);
    EXPECT_FALSE(bit(dev->rx_far_cxp_change_pending, 2));
    far.cxp_oper_type = 2;  // from a set value
    ASSERT_EQ(store(mine, far, SFE_LINK_ADMIN_UP, &local_changed, &far_changed), 0u);
    EXPECT_EQ(far_changed, 1);
    EXPECT_TRUE(bit(dev->rx_far_cxp_change_pending, 2));
    EXPECT_EQ(dev->rx_link[2].far_end_link.cxp_oper_type, 2u);
}

TEST_F(FsdbStoreTest, APlaneShutIsolatesTheAsicAndReportsItsUpLinksDown) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = &k->device[0];
    dev->is_valid = 1;
    dev->asic_oper_state = 1;
    dev->max_links = 4;
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    for (uint32_t l = 0; l < 4; l++) {
        dev->rx_link[l].admin_state = SFE_LINK_ADMIN_UP;
        dev->rx_link[l].oper_state = l == 3 ? 2 : 1;
    }
    dev->rx_link[2].admin_state = SFE_LINK_ADMIN_DN;
    dev->is_plane_up = 1;  // shut
    dev->is_plane_conf_pending = 1;
    seen.isolate_rc = 1;  // a failed isolation is tried again later
    sfe_configure_pending_topo_updates(0);
    EXPECT_EQ(dev->is_plane_conf_pending, 1);
    seen.isolate_rc = 0;
    sfe_configure_pending_topo_updates(0);
    EXPECT_EQ(dev->is_plane_conf_pending, 0);
    EXPECT_EQ(seen.iso, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 1}}));
    for (uint32_t l : {0u, 1u}) {
        EXPECT_EQ(dev->rx_link[l].oper_state, 2u) << l;
        EXPECT_EQ(dev->rx_link[l].down_reason, SFE_DOWN_REASON_PLANE_SHUT) << l;
        EXPECT_TRUE(bit(dev->rx_link_oper_notif_pending, l)) << l;
    }
    EXPECT_EQ(dev->rx_link[2].oper_state, 1u);  // admin down: left alone
    EXPECT_EQ(dev->rx_link[2].down_reason, 0u);
    EXPECT_FALSE(bit(dev->rx_link_oper_notif_pending, 2));
    EXPECT_GE(k->reach_notif_version[0], 2u);

    // The plane back in service: the ASIC unisolated.
    dev->is_plane_up = 0;
    dev->is_plane_conf_pending = 1;
    sfe_configure_pending_topo_updates(0);
    EXPECT_EQ(seen.iso.back(), (std::pair<uint32_t, uint32_t>{0, 0}));
    EXPECT_EQ(dev->is_plane_conf_pending, 0);
}

// The topology request as the stub hands it over: card state and pairs applied, the answer refused
// by the unconnected handle (its result is not used).
class FsdbTopoTest : public FsdbStoreTest {
protected:
    void SetUp() override {
        FsdbStoreTest::SetUp();
        kolvane_info_p->card[0].asic_count = 0;
        kolvane_info_p->card[0].plane_mode = 0;
        kolvane_info_p->hotplug_asics_mask = 0;
        loop_ = loopa_create("fsdb-topo-test", 0);
        ASSERT_NE(loop_, nullptr);
        ASSERT_EQ(fsdb_handle_create(&h_, loop_, nullptr), 0);
    }
    void TearDown() override {
        fsdb_handle_destroy(h_);
        loopa_destroy(loop_);
        FsdbStoreTest::TearDown();
    }
    static void identity(gensc_fsdb_link_identity *m, const sfe_link_info_t &e) {
        gensc_fsdb_link_identity_init(m);
        sfe_set_link_id_to_msg(m, &e);
        gensc_fsdb_link_identity_set_cxp_cdr_info(m, 0xffffff00u);
    }
    static void side(gensc_fsdb_link_state_info *s, const sfe_link_info_t &mine, const sfe_link_info_t &far) {
        gensc_fsdb_link_state_info_init(s);
        identity(&s->link_conn_info.this_link, mine);
        identity(&s->link_conn_info.neig_link, far);
        gensc_fsdb_link_state_info_set_admin_state(s, SFE_LINK_ADMIN_UP);
        gensc_fsdb_link_state_info_set_error_state(s, 0);
    }
    static gensc_fsdb_card_state card(uint32_t slot) {
        gensc_fsdb_card_state c;
        gensc_fsdb_card_state_init(&c);
        gensc_fsdb_card_state_set_rack_num(&c, 0);
        gensc_fsdb_card_state_set_slot_num(&c, slot);
        gensc_fsdb_card_state_set_num_asics(&c, 3);
        gensc_fsdb_card_state_set_asic_admin_flag(&c, 5);  // taken as 0: every ASIC admin up
        gensc_fsdb_card_state_set_plane_admin_flag(&c, 0);
        gensc_fsdb_card_state_set_plane_mode(&c, 1);
        gensc_fsdb_card_state_set_plane_mode_pending(&c, true);
        return c;
    }
    loopa_t *loop_ = nullptr;
    fsdb_handle *h_ = nullptr;
};

TEST_F(FsdbTopoTest, TheCardStateTakesEveryAsicAdminUpAndAPairMissingASideIsNotApplied) {
    kolvane_info_t *k = kolvane_info_p;
    gensc_fsdb_linkpair_state_info pairs[2];
    gensc_fsdb_linkpair_state_info_init(&pairs[0]);
    gensc_fsdb_linkpair_state_info_init(&pairs[1]);
    side(&pairs[0].rx_link_state, end(21, 0, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1),
         end(1, 0, 1, SFE_LINK_TYPE_TX, SFE_LINK_STG_FIA, 1));
    side(&pairs[0].tx_link_state, end(21, 0, 1, SFE_LINK_TYPE_TX, SFE_LINK_STG_S3),
         end(1, 0, 1, SFE_LINK_TYPE_RX, SFE_LINK_STG_FIA, 1));
    side(&pairs[1].rx_link_state, end(21, 0, 2, SFE_LINK_TYPE_RX, SFE_LINK_STG_S1),
         end(1, 0, 2, SFE_LINK_TYPE_TX, SFE_LINK_STG_FIA, 1));  // no TX side
    gensc_fsdb_topo_update msg;
    gensc_fsdb_topo_update_init(&msg);
    gensc_fsdb_card_state c = card(21);
    gensc_fsdb_topo_update_set_card_state(&msg, &c);
    gensc_fsdb_topo_update_set_linkpair_info(&msg, pairs, 2);
    sfe_fsdb_topo_update_request_cb(h_, &msg, 9);
    for (uint32_t u = 0; u < 3; u++) {
        EXPECT_EQ(k->device[u].admin_state, 0u) << u;
        EXPECT_EQ(k->device[u].asic_id.phy_slot_num, 21u) << u;
        EXPECT_EQ(k->device[u].is_plane_conf_pending, 1) << u;  // every plane was down until now
        EXPECT_EQ(k->device[u].is_topo_pending, 1) << u;        // not up yet
    }
    EXPECT_EQ(k->device[3].admin_state, 1u);
    EXPECT_EQ(k->card[0].asic_count, 3u);
    EXPECT_EQ(k->card[0].plane_mode, 1u);
    EXPECT_EQ(k->hotplug_asics_mask & 0x3f, 0x7u);
    EXPECT_EQ(k->card_presence_mask & 1u, 1u);
    EXPECT_EQ(k->sfe_plane_admin_mask, 0u);
    EXPECT_EQ(k->device[0].rx_link[1].is_link_valid, 1);
    EXPECT_EQ(k->device[0].tx_link[1].is_link_valid, 1);
    EXPECT_EQ(k->device[0].rx_link[2].is_link_valid, 1);  // the RX side was stored before the pair failed
    EXPECT_EQ(k->device[0].tx_link[2].is_link_valid, 0);
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "Missing information in topology update request message from FSDB\n.Has Tx link state "
                           "info: N.\n"));
    EXPECT_TRUE(buffer_has("fsdb-info", "sfe_fsdb_topo_update_request_cb Processed SLOT 21 links 2\n"));
}

TEST_F(FsdbTopoTest, ACardStateOfAnotherSlotOrRackIsRefused) {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t rack : {0u, 7u}) {
        gensc_fsdb_topo_update msg;
        gensc_fsdb_topo_update_init(&msg);
        gensc_fsdb_card_state c = card(rack == 0 ? 22 : 21);
        gensc_fsdb_card_state_set_rack_num(&c, rack);
        gensc_fsdb_topo_update_set_card_state(&msg, &c);
        sfe_fsdb_topo_update_request_cb(h_, &msg, 1);
    }
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "sfe_fsdb_topo_update_request_cb: card state of rack 0 slot 22 is not this driver's; "
                           "refused\n"));
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "sfe_fsdb_topo_update_request_cb: card state of rack 7 slot 21 is not this driver's; "
                           "refused\n"));
    for (uint32_t u = 0; u < 3; u++) EXPECT_EQ(k->device[u].admin_state, 1u) << u;
    EXPECT_EQ(k->card[0].asic_count, 0u);
    // Neither card state nor pairs: said so.
    gensc_fsdb_topo_update empty;
    gensc_fsdb_topo_update_init(&empty);
    sfe_fsdb_topo_update_request_cb(h_, &empty, 2);
    EXPECT_TRUE(buffer_has("fsdb-error",
                           "Missing information in topology update request message from FSDB\n.Has link pair info: "
                           "N.\n"));
}

}  // namespace
