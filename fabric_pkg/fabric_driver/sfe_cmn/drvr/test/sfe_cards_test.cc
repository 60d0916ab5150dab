// Fabric cards in the driver: card objects from the card manager, the
// insertion bring-up and its registrations, presence, power-up and removal,
// the unit utilities. The driver serves its own card here (node scope), on a
// line-card chassis in slot 21 (logical 0).
#include <errno.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_link_mgmt.h"
#include "sfe_test_fixture.h"
#include "trevant.h"

namespace {

using sfe_test::buffer_has;

// Feeds card-manager notifications and direct calls into the driver's card code, then checks the
// card records, masks and bring-up requests that result. The Cards fixture swaps the driver's
// hooks for small functions that count their calls or store their arguments in the global g, so a
// test can tell which steps ran and how often. The driver record behind kolvane_info_p outlives a
// single test, so SetUp zeroes the card state and saves the device records, and TearDown puts them
// back. The CmClient test at the end calls the card-manager client's callbacks by hand to walk
// through its connection states.
struct Counts {
    int irqm_init = 0, irqm_deinit = 0, rsx = 0, rasq = 0, isolate = 0;
    long irqm_rc = 0;
    std::vector<sfe_bringup_request_t> requests;
    uint8_t powered_at_fcremv = 0;
};
// Global because the hooks are plain functions and captureless lambdas, which have no state of
// their own. SetUp resets it, so counts start at zero in each Cards test.
Counts g;

// Samples the powered flag at the moment a removal request is queued. The handler clears that flag
// later, so a check after the call could not show which of the two came first.
long record_request(int slot, uint64_t mask, int type) {
    if (type == SFE_INIT_FCREMV) g.powered_at_fcremv = kolvane_info_p->card[0].powered;
    g.requests.push_back({slot, mask, type, 0});
    return 0;
}

class Cards : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        g = Counts();
        kolvane_info_t *k = kolvane_info_p;
        memset(k->card, 0, sizeof k->card);
        memset(k->last_asic_class, 0, sizeof k->last_asic_class);
        k->card_presence_mask = k->fc_presence_mask = k->card_bringup_pending_mask = 0;
        k->hotplug_asics_mask = k->asic_instance_valid_mask = 0;
        k->rack_type = 0;
        k->rack_num = 0;
        k->slot_num = 21;
        log_slot_num_recd = 0;
        sfe_discovery_done = 0;
        // Copies the raw bytes of units 0 to 5 before a test changes them. A test that writes a
        // higher unit's device record has to raise kSavedUnits or restore that record itself.
        saved_devices_.resize(kSavedUnits * sizeof(sfe_device_ctx_t));
        memcpy(saved_devices_.data(), k->device, saved_devices_.size());
        sfe_core_hooks.reset_recover_asics = record_request;
        // The comma expression counts the call and then returns g.irqm_rc, so a test can make this
        // one step fail by setting that field. The other counting hooks always return 0.
        sfe_core_hooks.irqm_init_for_devices_on_card = [](uint32_t) { return g.irqm_init++, g.irqm_rc; };
        sfe_core_hooks.irqm_deinit_for_devices_on_card = [](uint32_t) { return g.irqm_deinit++, 0L; };
        sfe_core_hooks.rsx_init_for_devices_on_card = [](uint32_t) { return g.rsx++, 0L; };
        sfe_core_hooks.rasq_init_for_devices_on_card = [](uint32_t, uint32_t) { return g.rasq++, 0L; };
        sfe_core_hooks.asic_isolate_control = [](uint32_t, uint32_t) { return g.isolate++, 0L; };
    }
    void TearDown() override {
        // What an insertion leaves behind is not the record's defaults.
        kolvane_info_t *k = kolvane_info_p;
        memcpy(k->device, saved_devices_.data(), saved_devices_.size());
        for (sfe_card_ctx_t &card : k->card) {
            // Cleanup has to run before the memset below wipes the fields it works on. It goes
            // through the default hook table, so a test that replaced this hook in sfe_core_hooks
            // does not change what happens here.
            for (sfe_brz_eid_storage_t &eid : card.eid) sfe_core_hooks_default.fm_cleanup_eid_tsi(&eid);
            for (sfe_temp_sensor_t &sensor : card.sensor) sfe_core_hooks_default.fm_cleanup_eid_tsi(&sensor.eid);
        }
        memset(k->card, 0, sizeof k->card);
        memset(k->last_asic_class, 0, sizeof k->last_asic_class);
        k->card_presence_mask = k->fc_presence_mask = k->card_bringup_pending_mask = 0;
        k->hotplug_asics_mask = k->asic_instance_valid_mask = 0;
        log_slot_num_recd = 0;
        sfe_discovery_done = 0;
        DriverTest::TearDown();
    }

    // The units an insertion writes, as the record's defaults left them.
    static constexpr size_t kSavedUnits = 6;
    std::vector<uint8_t> saved_devices_;

    // One card object as the card manager fills it; negative values leave a field out.
    static cm_card_info_t object(int32_t rack, int32_t slot, int32_t type, int32_t state, int32_t pd,
                                 int32_t event = 1) {
        // The presence flags follow the sign of the arguments: a slot of -1 clears the slot's flag
        // but is still stored as the slot value. The handler therefore has to look at the flag and
        // not at the number.
        cm_card_info_t o = {};
        o.event_present = event >= 0;
        o.event = event;
        o.name_present = 1;
        strcpy(o.name, "0/FC0");
        o.location = {1, slot >= 0, rack >= 0, slot, rack};
        o.card_type_present = type >= 0;
        o.card_type = type;
        o.card_state_present = state >= 0;
        o.card_state = state;
        o.pd_card_type_present = pd >= 0;
        o.pd_card_type = pd;
        return o;
    }
    // Takes the vector by value, so the array that n.card_info points to lives until the handler
    // returns. An empty vector gives a notification that claims card info but has a count of 0.
    static void notify(std::vector<cm_card_info_t> objects) {
        cm_notify_t n = {};
        n.obj_type = CM_OBJ_CARD_INFO;
        n.card_info_present = 1;
        n.num_card_info = static_cast<uint32_t>(objects.size());
        n.card_info = objects.data();
        sfe_fabric_card_oir_notify_action(&n);
    }
    // The defaults describe the driver's own card: rack 0, physical slot 21, card type 3, state 5
    // and event 1.
    static void insert(int32_t pd = QUENBY_PD_FC_A16, int32_t state = 5) { notify({object(0, 21, 3, state, pd)}); }
};

TEST_F(Cards, AnInsertedCardIsPreparedForBringUpOnce) {
    insert();
    const kolvane_info_t *k = kolvane_info_p;
    const sfe_card_ctx_t &c = k->card[0];
    EXPECT_EQ(c.powered, 1);
    EXPECT_EQ(c.slot, 0u);
    EXPECT_EQ(c.asic_class, SFE_ASIC_CLASS_FE9600);  // the plug-in of that class was chosen
    EXPECT_EQ(c.num_sfe_asics, 3u);
    EXPECT_EQ(c.card_state, 5u);
    EXPECT_EQ(k->log_slot_num, 0);
    EXPECT_EQ(log_slot_num_recd, 1);
    EXPECT_EQ(k->card_presence_mask, 1u);
    EXPECT_EQ(k->last_asic_class[0], SFE_ASIC_CLASS_FE9600);
    for (uint32_t u = 0; u < 3; u++) {
        // Physical slot 21 becomes logical slot 0, and on that first card the unit number and the
        // ASIC instance are the same.
        EXPECT_EQ(k->device[u].asic_id.log_slot_num, 0u);
        EXPECT_EQ(k->device[u].asic_id.asic_instance, u);
        EXPECT_EQ(k->device[u].asic_id.phy_slot_num, 21u);
    }
    EXPECT_EQ(g.irqm_init, 1);
    EXPECT_EQ(g.rsx, 1);
    EXPECT_EQ(g.rasq, 0);  // no register-access service for fe9600
    EXPECT_TRUE(buffer_has("main-info",
                           "CM->SFE Fabric card insert event. rack/slot 0/FC0 CardType: 0x3 "
                           "pd_card_type 27037 state 5\n"));
    // Reported again (state 3 or 5): nothing is brought up twice.
    insert(QUENBY_PD_FC_A16, 3);
    EXPECT_TRUE(buffer_has("main-info", "SFE sfe_fabric_card_oir_notify_action slot FC0 already Powered\n"));
    EXPECT_EQ(g.irqm_init, 1);
    EXPECT_EQ(g.rsx, 1);
    EXPECT_TRUE(g.requests.empty());  // bring-up waits for discovery
}

TEST_F(Cards, ObjectsThatAreNotTheDriversOwnFabricCardChangeNothing) {
    // The rows run in order on the same records, with only the trace buffers cleared in between.
    // Each row must therefore leave the card unpowered and absent, or the rows after it would
    // start from the wrong state.
    const struct Row {
        const char *what;
        cm_card_info_t object;
        const char *buffer;
        const char *trace;  // null: no trace expected
    } rows[] = {
        {"another rack", object(1, 21, 3, 5, QUENBY_PD_FC_A16), "main-error", "Object's rack 1 not mine (0)\n"},
        {"another fabric slot", object(0, 22, 3, 5, QUENBY_PD_FC_A16), "main-info", nullptr},
        {"no slot", object(0, -1, 3, 5, QUENBY_PD_FC_A16), "main-info", nullptr},
        {"outside every slot", object(0, 30, 3, 5, QUENBY_PD_FC_A16), "main-error",
         "Not fabric card in slot 30 rack_type 0\n"},
        {"not a fabric card type", object(0, 21, 0, 5, QUENBY_PD_FC_A16), "main-error",
         "Not fabric type 0 (0/FC0) in slot 21\n"},
        {"line card without its type", object(0, 3, 0, 5, -1), "main-error", "Not line card info in msg, slot 3\n"},
        {"no platform type", object(0, 21, 3, 5, 0), "main-error",
         "CM->SFE. Slot: 0 pd_card_type is TYPE_NONE,no action\n"},
        {"no state", object(0, 21, 3, -1, QUENBY_PD_FC_A16), "main-error",
         "CM->SFE. Slot: 0 no pd_ card_state or card_type.no action\n"},
        {"no event", object(0, 21, 3, 5, QUENBY_PD_FC_A16, -1), "main-info", nullptr},
        {"a state without action", object(0, 21, 3, 7, QUENBY_PD_FC_A16), "main-info", nullptr},
        {"going away while absent", object(0, 21, 3, 1, QUENBY_PD_FC_A16), "main-info",
         "SFE sfe_fabric_card_oir_notify_action slot FC0 not in DB anyway\n"},
        {"removed while absent", object(0, 21, 3, 1, QUENBY_PD_FC_A16, 2), "main-info", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Without this, a trace left by an earlier row could satisfy the check of a later one.
        sfe_test::clear_buffers();
        notify({r.object});
        if (r.trace != nullptr) {
            EXPECT_TRUE(buffer_has(r.buffer, r.trace));
        }
        EXPECT_EQ(kolvane_info_p->card[0].powered, 0);
        EXPECT_EQ(kolvane_info_p->card_presence_mask, 0u);
        EXPECT_EQ(g.irqm_init, 0);
        EXPECT_TRUE(g.requests.empty());
    }
    // The last row carries state 1, and that value stays in the record although the card was never
    // powered.
    EXPECT_EQ(kolvane_info_p->card[0].card_state, 1u);  // stored, whatever its value
    // A bad object does not stop the ones after it.
    notify({object(1, 21, 3, 5, QUENBY_PD_FC_A16), object(0, 21, 3, 5, QUENBY_PD_FC_A16)});
    EXPECT_EQ(kolvane_info_p->card[0].powered, 1);
    // No object array at all.
    cm_notify_t none = {};
    // A zeroed notification has card_info_present at 0 and is reported as an error. The empty list
    // that follows has the flag set with a count of 0, which is only an info trace.
    sfe_fabric_card_oir_notify_action(&none);
    EXPECT_TRUE(buffer_has("main-error", "SFE CM has no card Info\n"));
    notify({});
    EXPECT_TRUE(buffer_has("main-info", "CM->SFE sfe_fabric_card_oir_notify_action recvd 0 \n"));
}

TEST_F(Cards, RemovalQueuesTheUnitsAndReinsertionKeepsTheInterruptRegistration) {
    // The validity check takes its instance mask from this platform type. For 27037 that is units
    // 0 to 2, so unit 2 is valid and unit 3 is not.
    kolvane_info_p->pd_card_type = 27037;
    insert();
    EXPECT_TRUE(sfe_is_asic_instance_valid(2));
    // No discovery runs in this test, so its result is written by hand. The removal request below
    // carries this bitmap as its mask: 0x7 is units 0, 1 and 2.
    kolvane_info_p->card[0].asics_bmap_on_card = 0x7;  // what discovery found
    kolvane_info_p->plane_stats[1].rx_data_cells = 5;
    sfe_discovery_done = SFE_DISCOVERY_DONE;
    notify({object(0, 21, 3, 1, QUENBY_PD_FC_A16, 2)});
    ASSERT_EQ(g.requests.size(), 1u);
    EXPECT_EQ(g.requests[0].init_type, SFE_INIT_FCREMV);
    EXPECT_EQ(g.requests[0].mask, 0x7u);
    EXPECT_EQ(g.powered_at_fcremv, 1);  // queued while the card still counts as powered
    EXPECT_EQ(g.isolate, 0);
    EXPECT_EQ(kolvane_info_p->plane_stats[1].rx_data_cells, 0u);
    // This refers to the live record, so later checks through c see what each further notification
    // changed.
    const sfe_card_ctx_t &c = kolvane_info_p->card[0];
    EXPECT_EQ(c.powered, 0);
    EXPECT_EQ(c.is_card_removed, 1);
    // The class is cleared with the removal, yet the reinsertion below still recognises the same
    // class, so the earlier class has to be remembered outside this field.
    EXPECT_EQ(c.asic_class, 0u);
    EXPECT_EQ(kolvane_info_p->card_presence_mask, 0u);
    EXPECT_EQ(kolvane_info_p->hotplug_asics_mask & 0x7, 0u);  // the bits the units were set with
    EXPECT_EQ(sfe_discovery_done, 0);                         // a returning card is discovered again
    EXPECT_FALSE(sfe_is_asic_instance_valid(2));
    // The same class again: no new interrupt registration; its units are valid ASICs again.
    insert();
    EXPECT_EQ(c.powered, 1);
    EXPECT_TRUE(sfe_is_asic_instance_valid(2));
    EXPECT_FALSE(sfe_is_asic_instance_valid(3));
    EXPECT_EQ(g.irqm_init, 1);
    EXPECT_EQ(g.irqm_deinit, 0);
    // Shutting down (state 9) isolates the units first.
    kolvane_info_p->card[0].asics_bmap_on_card = 0x7;
    notify({object(0, 21, 3, 9, QUENBY_PD_FC_A16)});
    // One isolate call for each of the three units. The removal event earlier in this test made
    // none.
    EXPECT_EQ(g.isolate, 3);
    // A card of another class first undoes the old registration.
    notify({object(0, 21, 3, 5, QUENBY_PD_FC_U8)});
    EXPECT_EQ(c.asic_class, SFE_ASIC_CLASS_FE3200);
    // The totals cover all three insertions: the first registers interrupts, the return of the
    // same class does not, and the new class undoes the old registration once and registers again,
    // giving one deinit and two inits.
    EXPECT_EQ(g.irqm_deinit, 1);
    EXPECT_EQ(g.irqm_init, 2);
    EXPECT_EQ(g.rasq, 1);
}

TEST_F(Cards, AFailedInsertionStepEndsTheProcessWithItsCode) {
    // In this style the child process re-executes the test binary instead of only forking, which
    // is the dependable way when threads may exist. The insertions happen in the child, so the
    // parent's card records stay empty for the second check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only eight bits, so a negative code such as -5 arrives as 251. Adding
    // 256 turns the driver's code into the value the parent sees.
    EXPECT_EXIT(insert(12345), ::testing::ExitedWithCode(256 + SFE_EXIT_ASIC_CLASS), "");
    g.irqm_rc = 16;
    EXPECT_EXIT(insert(), ::testing::ExitedWithCode(256 + SFE_EXIT_IRQM_INIT), "");
}

TEST_F(Cards, PresencePowerUpAndRemovalOfTheDebugPath) {
    kolvane_info_t *k = kolvane_info_p;
    EXPECT_EQ(sfe_detected_card_presence(2, 3, 0x60020204), 0);
    EXPECT_EQ(k->card_presence_mask, 0x4u);
    EXPECT_EQ(k->fc_presence_mask, 0x4u);
    // Slot 3 adds bit 0x8 to the presence mask, making 0xc, but this platform type is not counted
    // as a fabric card, so the fabric mask stays at 0x4.
    EXPECT_EQ(sfe_detected_card_presence(3, 3, 12345), 0);
    EXPECT_EQ(k->card_presence_mask, 0xcu);
    EXPECT_EQ(k->fc_presence_mask, 0x4u);
    EXPECT_EQ(sfe_detected_card_presence(12, 3, 0x60020204), SFE_RC_INVALID);  // outside the records
    // Three calls but two requests: the slot outside the records is refused before anything is
    // queued.
    ASSERT_EQ(g.requests.size(), 2u);
    EXPECT_EQ(g.requests[0].init_type, SFE_INIT_PRESENCE);

    // Presence and power-up of slot 0, as the card-insertion debug command makes them.
    g.requests.clear();
    memset(k->card, 0, sizeof k->card);
    // The calls above reported cards too. Clearing the pending mask makes the next power-up a true
    // "nothing pending" case, which still returns 0.
    k->card_bringup_pending_mask = 0;
    EXPECT_EQ(sfe_card_power_up(0), 0);  // nothing pending
    EXPECT_TRUE(g.requests.empty());
    // Power-up needs all three units of the card online. Unit 2 is held back at "created" so that
    // the first attempt has to be put off.
    tsapi_p->unit[0].state = tsapi_p->unit[1].state = SFE_ASIC_STATE_DEVICE_ONLINE;
    tsapi_p->unit[2].state = SFE_ASIC_STATE_DEVICE_CREATED;
    EXPECT_EQ(sfe_detected_card_presence(0, 3, QUENBY_PD_FC_A16), 0);
    EXPECT_EQ(sfe_card_power_up(0), 0);
    ASSERT_EQ(g.requests.size(), 1u);  // presence only: one unit is not online yet
    EXPECT_EQ(g.requests[0].init_type, SFE_INIT_PRESENCE);
    // The pending bit survives the attempt that was put off, which is what lets the second
    // power-up find the card again. It is cleared once the power-on request has been queued.
    EXPECT_EQ(k->card_bringup_pending_mask, 0x1u);
    EXPECT_FALSE(sfe_is_hp_detach_done(0));
    tsapi_p->unit[2].state = SFE_ASIC_STATE_DEVICE_ONLINE;
    EXPECT_EQ(sfe_card_power_up(0), 0);
    ASSERT_EQ(g.requests.size(), 2u);
    EXPECT_EQ(g.requests[1].init_type, SFE_INIT_PON);
    EXPECT_EQ(g.requests[1].mask, 0x7u);
    EXPECT_EQ(k->card_bringup_pending_mask, 0u);
    EXPECT_EQ(k->asic_instance_valid_mask, 0x7u);
    // Removal hands back the card's own record, queues a removal request and takes the card's
    // units out of the valid mask.
    EXPECT_EQ(sfe_detected_card_removal(0, 3, 0), &k->card[0]);
    EXPECT_EQ(g.requests.back().init_type, SFE_INIT_FCREMV);
    EXPECT_EQ(k->asic_instance_valid_mask, 0u);
    EXPECT_EQ(k->card_presence_mask & 1u, 0u);
}

// The units' reset threads ask together after the driver's initialisation:
// each sees its unit valid, whichever of them sets the card type's mask.
TEST_F(Cards, EveryUnitsResetThreadSeesTheCardTypesInstanceMask) {
    kolvane_info_p->pd_card_type = 27037;
    int refused = 0;
    for (int round = 0; round < 1000; round++) {
        // Resetting the card info and zeroing the mask puts the driver back to its state before
        // the first question, so the threads compete to set the mask again in each round.
        sfe_cards_info_init();
        kolvane_info_p->asic_instance_valid_mask = 0;
        std::atomic<bool> go{false};
        std::atomic<int> no{0};
        std::vector<std::thread> units;
        for (uint32_t u = 0; u < 3; u++)
            units.emplace_back([&, u] {
                // The threads spin until the flag is raised, so that their calls overlap. The flag
                // may go up before the last thread has started, so one round proves little and
                // many are run.
                while (!go.load()) {
                }
                if (!sfe_is_asic_instance_valid(u)) no++;
            });
        go = true;
        for (std::thread &t : units) t.join();
        refused += no.load();
    }
    // Refusals are summed over all rounds, so a single unit turned away in any one of them fails
    // the test.
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(kolvane_info_p->asic_instance_valid_mask, 0x7u);
}

TEST_F(Cards, UnitUtilities) {
    // Writes 5, binary 101, into bits 4 to 6. With all bits set beforehand only bit 5 changes to
    // 0, which turns the low byte from 0xff into 0xdf.
    EXPECT_EQ(insert_field(0xffffffffu, 5, 4, 6), 0xffffffdfu);
    EXPECT_EQ(SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(7), &kolvane_info_p->card[0]);   // node scope
    EXPECT_EQ(SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(36), &kolvane_info_p->card[0]);  // node scope
    const uint64_t words[3] = {0, 0, 4};
    EXPECT_TRUE(sfe_is_any_bit_set_in_u64(words, 3));
    // The only set bit is in the third word, so a count of 2 stops short of it.
    EXPECT_FALSE(sfe_is_any_bit_set_in_u64(words, 2));
    kolvane_info_p->pd_card_type = 27037;
    EXPECT_TRUE(sfe_is_asic_instance_valid(2));
    EXPECT_FALSE(sfe_is_asic_instance_valid(3));

    sfe_device_ctx_t &d = kolvane_info_p->device[4];
    d.max_links = 10;
    d.asic_id.asic_type = 4;
    d.rx_link[3].this_link.cxp_type = 2;
    d.rx_link[3].this_link.cxp_oper_type = 0;
    // The link's configured type is 2 but its operating type is 0, and the text names both. With
    // type 1 and the same operating type no mismatch is reported.
    EXPECT_STREQ(sfe_stringify_cxp_type_for_link(4, 3), "23G CXP programmed as invalid");
    d.rx_link[3].this_link.cxp_type = 1;
    EXPECT_STREQ(sfe_stringify_cxp_type_for_link(4, 3), "10G CXP");
    d.asic_id.asic_type = 2;
    // An ASIC of type 2 is reported without a CXP even though the link record still holds a CXP
    // type.
    EXPECT_STREQ(sfe_stringify_cxp_type_for_link(4, 3), "no CXP");
    // Shut by either machine's own shut state; a transmit side waiting for its CXP to resume is not shut.
    d.tx_link[9].link_fsm_state = SFE_TX_ST_PERM_SHUT;
    d.rx_link[9].admin_state = 2;
    EXPECT_TRUE(sfe_is_link_perm_shut(4, 9));
    EXPECT_TRUE(sfe_is_link_in_maintenance(4, 9));
    d.tx_link[9].link_fsm_state = SFE_TX_ST_WAIT_CXP_RESUME;
    EXPECT_FALSE(sfe_is_link_perm_shut(4, 9));
    d.rx_link[9].link_fsm_state = SFE_RX_ST_PERM_SHUT;
    EXPECT_TRUE(sfe_is_link_perm_shut(4, 9));
    // With max_links at 10 the last link is 9. Link 10 gets the same states that made link 9 count
    // as shut and in maintenance, so only the range check can turn it away.
    d.tx_link[10].link_fsm_state = SFE_TX_ST_PERM_SHUT;  // at max_links: no link
    d.rx_link[10].admin_state = 2;
    EXPECT_FALSE(sfe_is_link_perm_shut(4, 10));
    EXPECT_FALSE(sfe_is_link_in_maintenance(4, 10));
    EXPECT_FALSE(sfe_is_link_perm_shut(36, 0));

    sfe_asic_id_t id;
    sfe_conv_fe_id_to_asic_id(2, 0, 0, &id);  // fe id 0: rack 0, a line-card chassis
    EXPECT_EQ(id.asic_type, 2u);
    EXPECT_EQ(id.sfe_asic_system_id, 0u);
    sfe_conv_fe_id_to_asic_id(7, 0, 0, &id);  // no such stage: no type, no id
    EXPECT_EQ(id.asic_type, 0u);
    sfe_conv_fe_id_to_asic_id(1, 5000, 0, &id);  // no such fe id: zeroed
    EXPECT_EQ(id.sfe_asic_system_id, 0u);

    uint32_t fapid = 0;
    sfe_asic_id_t lc = {};
    lc.rack_num = 3;
    lc.phy_slot_num = 2;  // logical line-card slot 1
    lc.asic_instance = 1;
    EXPECT_EQ(sfe_get_fapid(lc, &fapid), 0);
    // The rack sits above bit 8, the logical slot above bit 3 and the instance below it: 768 + 8 +
    // 1 = 777. The local form leaves out the rack and gives 9.
    EXPECT_EQ(fapid, 3u << 8 | 1u << 3 | 1u);
    EXPECT_EQ(sfe_get_local_rack_fapid(lc, &fapid), 0);
    EXPECT_EQ(fapid, 1u << 3 | 1u);
    // Instance 9 does not fit in the three bits below the slot, and the call fails.
    lc.asic_instance = 9;
    EXPECT_EQ(sfe_get_fapid(lc, &fapid), SFE_RC_FAILURE);
    lc.phy_slot_num = 21;
    // The instance is still 9, but the error for a slot that holds no line card is the one
    // returned. The cast lets the result be compared with the 64-bit error constant.
    EXPECT_EQ(static_cast<uint64_t>(sfe_get_fapid(lc, &fapid)), ERRK_INVALID);

    uint32_t ctx_unit = 17, unit = 0;
    // The unit is read through the second pointer of the array; the first may be null.
    void *info[2] = {nullptr, &ctx_unit};
    sfe_get_unit_from_irqm_info(info, &unit);
    EXPECT_EQ(unit, 17u);
    struct timespec ts;
    EXPECT_TRUE(sfe_get_clock_time(&ts));
}

// The units' threads take their first power-on at once and each asks whether
// it is a valid instance: every one of them must find the card type's mask,
// not only the first to ask (the others would never be brought up).
TEST_F(Cards, UnitsAskingAtOnceAtTheFirstBringUpAllFindThemselvesValid) {
    kolvane_info_t *k = kolvane_info_p;
    k->pd_card_type = 27037;
    constexpr uint32_t kUnits = 3;
    for (int round = 0; round < 100; round++) {
        k->asic_instance_valid_mask = 0;
        sfe_cards_info_init();
        // Works as a barrier: it starts at 3, each thread takes one off and then yields until it
        // reaches 0. No thread asks before all three are running, which a simple start flag would
        // not ensure.
        std::atomic<uint32_t> waiting{kUnits}, valid{0};
        std::vector<std::thread> units;
        for (uint32_t u = 0; u < kUnits; u++)
            units.emplace_back([&, u] {
                waiting.fetch_sub(1);
                while (waiting.load() != 0) std::this_thread::yield();
                if (sfe_is_asic_instance_valid(u)) valid.fetch_add(1);
            });
        for (std::thread &t : units) t.join();
        // Stops at the first bad round and names it, since later rounds would add nothing.
        ASSERT_EQ(valid.load(), kUnits) << "round " << round;
    }
    EXPECT_FALSE(sfe_is_asic_instance_valid(3));
}

}  // namespace

namespace {

class CmClient : public sfe_test::DriverTest {
protected:
    void TearDown() override {
        sfe_svc_conn_t &c = kolvane_info_p->svc_conn[SFE_SVC_CM];
        // The test ends with a reconnect pending, so the retry timer may still be armed and must
        // not outlive the test. The exit code is put back as well, because the failed connect
        // stores one.
        tickr_stop(&c.retry_timer);
        c.handle = nullptr;
        g_sfe_exit_code = -1;
        DriverTest::TearDown();
    }
};

TEST_F(CmClient, ConnectionStatesAndARefusedRegistrationThatDoesNotHoldTheLoop) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = k->svc_conn[SFE_SVC_CM];
    // No router description here: the card manager cannot be reached.
    loopa_t *loop = loopa_create("cm-test", 0);
    ASSERT_NE(loop, nullptr);
    // A failed connect is reported through the return value and the stored exit code; the process
    // goes on running.
    EXPECT_EQ(sfe_cm_init(loop), 1);
    EXPECT_EQ(g_sfe_exit_code, SFE_EXIT_CM_CONNECT);
    EXPECT_TRUE(buffer_has("main-error", "SFE CM Client: Unable to connect to cm server: 0xffffffffffffffff\n"));
    // The failed init leaves its handle in the connection record, so the test destroys it, and
    // does so before the loop that was passed to the init. Clearing the pointer keeps the stale
    // handle from being used later.
    cm_handle_destroy(static_cast<cm_hdl_t>(c.handle));
    c.handle = nullptr;
    loopa_destroy(loop);

    k->cm_connect_count = 0;
    sfe_cm_connect_cb(nullptr, 111, nullptr);
    EXPECT_TRUE(buffer_has("main-error", "kolvane client connection to CM failed [0x6f].\n"));
    // The same error, 111 or 0x6f, is traced as a single failure at a count of 0 and as giving up
    // at a count of 5.
    k->cm_connect_count = 5;
    sfe_cm_connect_cb(nullptr, 111, nullptr);
    EXPECT_TRUE(buffer_has("main-error", "kolvane connection to CM failed after 5 retries."));
    EXPECT_EQ(k->cm_connected, 0);

    // Sets up a live connection with a registration under way, so the flags checked below can only
    // have been changed by the callbacks.
    k->cm_connected = 1;
    c.register_pending = 1;
    // The refusal is in the answer's own status. The callback's separate error argument, 5 in the
    // first call and 0 in the second, decides whether the answer is looked at.
    const cm_object_reg_resp_t refused = {EINVAL, 0};
    sfe_cm_registered_cb(nullptr, &refused, sizeof refused, 5, nullptr);  // a failed answer is ignored
    EXPECT_EQ(c.register_pending, 1);
    sfe_cm_registered_cb(nullptr, &refused, sizeof refused, 0, nullptr);  // one disconnect attempt, then on
    EXPECT_TRUE(buffer_has("main-error", "kolvane CM client registration failed. Exit driver"));
    EXPECT_EQ(c.register_pending, 0);
    EXPECT_EQ(c.connect_pending, 1);
    EXPECT_EQ(k->cm_connected, 0);
    EXPECT_EQ(k->cm_registered, 0);
    // Despite the wording of the trace the process carries on: the client marks itself
    // disconnected and leaves the next attempt to this timer. A later successful registration
    // stops it.
    EXPECT_TRUE(tickr_running(&c.retry_timer));
    const cm_object_reg_resp_t ok = {0, 1u << CM_REG_CARD_INFO};
    sfe_cm_registered_cb(nullptr, &ok, sizeof ok, 0, nullptr);
    EXPECT_EQ(k->cm_registered, 1);
    EXPECT_FALSE(tickr_running(&c.retry_timer));
    // Losing the connection drops the registration too, and a new connect is marked as pending.
    sfe_cm_disconnect_cb(nullptr, 0, nullptr);
    EXPECT_TRUE(buffer_has("main-error", "kolvane CM client disconnected."));
    EXPECT_EQ(k->cm_registered, 0);
    EXPECT_EQ(c.connect_pending, 1);
    cm_notify_t racks = {};
    // The zeroed notification has only its object type set, to racks, so it carries no card info
    // and is turned down with a trace.
    racks.obj_type = CM_OBJ_RACK_INFO;
    sfe_cm_notify_cb(nullptr, &racks, sizeof racks, 0, nullptr);
    EXPECT_TRUE(buffer_has("main-error", "SFE received notification without card info from CM.\n"));
}

}  // namespace
