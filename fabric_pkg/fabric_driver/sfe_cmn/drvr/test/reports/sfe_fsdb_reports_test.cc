// The state reports to the rack server and its answers, and the server's
// questions, with the client stubs recorded: which link sides are packed
// and with what state, what the answers clear or raise again, reach
// versions, and the answers to the admin, ratio, oper-state and reach-mask
// requests.
#include <string.h>

#include "fsdb_nexi_fake.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_fsdb_reports.h"
#include "sfe_hooks.h"
#include "sfe_links.h"
#include "sfe_stats.h"
#include "sfe_test_fixture.h"

namespace {

// The unit whose links the tests move. It sits in the middle of the three valid units, so a report
// that fell back to unit 0 would fail the asic_instance checks below.
constexpr uint32_t kUnit = 1;

// The pending bitmaps hold 64 links a word: link 130 is bit 2 of word 2. There is no range check,
// so l must stay below the bitmap's size in bits.
bool bit(const uint64_t *w, uint32_t l) { return (w[l / 64] >> (l % 64)) & 1; }
// The one must be 64 bits wide, since l % 64 reaches 63 and shifting a plain int that far is
// undefined.
void set(uint64_t *w, uint32_t l) { w[l / 64] |= 1ull << (l % 64); }

// Fills one link end from zero, so nothing of an earlier identity survives. The unit and link go
// in unchecked, which lets a test write an identity the driver has no record for.
void end(sfe_link_info_t *e, uint32_t unit, uint32_t link, uint32_t type, uint32_t stage) {
    *e = sfe_link_info_t{};
    e->asic_id = {0, 3, 0, 3, 2, unit, 0};
    e->link_type = type;
    e->link_stage = stage;
    e->link_num = link;
    e->phy_link_num = link;
}

// Each test starts from three valid units in state NORMAL with a connected client whose stubs only
// record. A test sets link, ASIC or reach state in the driver record, calls a report or callback,
// then reads the recorded message and the bits left pending.
class ReportsTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the lines below write through kolvane_info_p and
        // tsapi_p and replace hooks.
        DriverTest::SetUp();
        stub_fake::reset();
        // No hardware below these units: the link records say what it shows.
        sfe_core_hooks.process_topo_change_event = [](uint32_t) { return 0; };
        sfe_core_hooks.update_link_oper_state = [](uint32_t, int) {};
        kolvane_info_t *k = kolvane_info_p;
        k->asic_oper_notif_pending = 0;
        for (uint32_t u = 0; u < 3; u++) {
            sfe_device_ctx_t &d = k->device[u];
            // The whole record is replaced, which also clears the pending bitmaps, the accepted
            // states and the admin states. It has to come before the identity fields are filled
            // in.
            d = sfe_device_ctx_t{};
            d.unit = u;
            d.is_valid = 1;
            d.max_links = 192;
            d.asic_id = {0, 3, 0, 3, 2, u, 0};
            // Reach reports and reach-mask answers leave out units that are not NORMAL, so the
            // tests that need a silent unit change this state themselves.
            tsapi_p->unit[u].state = SFE_ASIC_STATE_NORMAL;
            k->reach_notif_version[u] = 0;
            // Only links 0 to 3 get identities, although max_links is 192. A test that uses a
            // higher link must fill in its ends first.
            for (uint32_t l = 0; l < 4; l++) {
                end(&d.rx_link[l].this_link, u, l, 2, SFE_LINK_STG_S1);
                end(&d.tx_link[l].this_link, u, l, 1, SFE_LINK_STG_S3);
                // A known far end makes the RX side reportable even when the server has accepted
                // nothing yet; the first test sets it to UNK to see the side dropped.
                d.rx_link[l].far_end_link.link_stage = SFE_LINK_STG_FIA;
            }
        }
        // A fatal assertion returns from SetUp, so a handle that could not be created never
        // reaches the driver record.
        ASSERT_EQ(fsdb_handle_create(&h_, nullptr, nullptr), 0);
        k->fsdb_conn.handle = h_;
    }
    void TearDown() override {
        kolvane_info_t *k = kolvane_info_p;
        // The driver's pointer to the handle goes before the fakes are reset, so the record does
        // not refer to it afterwards.
        k->fsdb_conn.handle = nullptr;
        for (uint32_t u = 0; u < 3; u++) k->device[u] = sfe_device_ctx_t{};
        k->asic_oper_notif_pending = 0;
        stub_fake::reset();
        DriverTest::TearDown();
    }
    sfe_device_ctx_t &dev() { return kolvane_info_p->device[kUnit]; }
    // Link l of the unit moved from what the server accepted to oper.
    void moved(uint32_t l, uint32_t accepted, uint32_t oper, bool rx = true, bool tx = true) {
        // The state and its pending bit are set together: reports look at the sides whose bit is
        // set, and the two states then decide whether such a side is packed or just consumed.
        if (rx) {
            dev().rx_link[l].oper_state_to_fsdb = accepted;
            dev().rx_link[l].oper_state = oper;
            set(dev().rx_link_oper_notif_pending, l);
        }
        if (tx) {
            dev().tx_link[l].oper_state_to_fsdb = accepted;
            dev().tx_link[l].oper_state = oper;
            set(dev().tx_link_oper_notif_pending, l);
        }
    }
    // Gives the latest recorded message, not proof of a new one: after a report that sent nothing
    // it would still return the one before.
    const gensc_fsdb_link_status_update_from_driver *sent() {
        return stub_fake::last_msg<gensc_fsdb_link_status_update_from_driver>(
            "fsdb_link_status_update_notify_from_driver");
    }
    fsdb_handle *h_ = nullptr;
};

TEST_F(ReportsTest, ChangedLinkSidesArePackedWithTheirStateAndConsumed) {
    // With hardware the recorded oper_state is what goes out. Without it the DN of link 0 would be
    // sent as UP, as the end of this test shows.
    kolvane_info_p->is_hw_env = 1;
    moved(0, 1, 2);               // UP -> DN: reported
    moved(1, 1, 1);               // flipped back to what was accepted: consumed, not reported
    moved(2, 2, 4);               // under error recovery: not part of the timer's report
    moved(3, 0, 1, true, false);  // RX only
    dev().rx_link[3].far_end_link.link_stage = SFE_LINK_STG_UNK;  // no far end and nothing accepted: not RX
    sfe_fsdb_notify_timer_handler();
    const gensc_fsdb_link_status_update_from_driver *m = sent();
    ASSERT_NE(m, nullptr);
    // Four links had pending bits and one pair is left: link 1 has equal states, link 2 is in
    // state 4, and link 3 has an unknown far end with accepted state 0.
    ASSERT_EQ(m->linkpair_oper_count, 1u);
    const gensc_fsdb_linkpair_oper_state_info &p = m->linkpair_oper[0];
    EXPECT_EQ(p.rx_link_id.link_num, 0u);
    EXPECT_EQ(p.rx_link_id.asic_id.asic_instance, kUnit);
    EXPECT_EQ(p.rx_oper_state, 2u);
    EXPECT_EQ(p.tx_oper_state, 2u);
    // Links 1 to 3 were not packed, yet their bits must be gone too, or the next timer run would
    // go through them again.
    for (uint32_t l = 0; l < 4; l++) {
        EXPECT_FALSE(bit(dev().rx_link_oper_notif_pending, l)) << l;
        EXPECT_FALSE(bit(dev().tx_link_oper_notif_pending, l)) << l;
    }
    EXPECT_TRUE(sfe_test::buffer_has("fsdb-info",
                                     "sfe_fsdb_link_status_update_req : LINK_IS_UNDER_ERROR_RECOVERY asic 1 link 2 "
                                     "clearing fsdb notify pending bits \n"));
    // The handler has to leave its timer running, otherwise later changes would stay pending with
    // nothing to report them.
    EXPECT_TRUE(tickr_running(&kolvane_info_p->fsdb_notify_timer));
    // The error-recovery machine reports its own link side at once.
    moved(2, 2, 4, true, false);
    // The timer's form of this call is (1, 0, 0, 0, 0). This form names unit 1 and link 2, and
    // state 4, which the timer's report dropped above, is now packed.
    sfe_fsdb_link_status_update_req(0, 1, kUnit, 2, 1);
    m = sent();
    ASSERT_EQ(m->linkpair_oper_count, 1u);
    EXPECT_EQ(m->linkpair_oper[0].rx_oper_state, 4u);
    // Only the RX side was moved, so the pair carries no TX identity; the has flag is how a reader
    // tells a missing side from one in state 0.
    EXPECT_FALSE(m->linkpair_oper[0].has.tx_link_id);
    EXPECT_TRUE(
        sfe_test::buffer_has("fsdb-info", "RXFSM: SFE->FSDB (LER) RX 0/FC2/1/2 [unit 1 link 2] oper_state ER\n"));
    // Without hardware an admin-UP link is reported UP.
    kolvane_info_p->is_hw_env = 0;
    // SetUp's zeroed record leaves the link admin UP, so its oper state 3 goes out as 1.
    moved(0, 2, 3);
    sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    EXPECT_EQ(sent()->linkpair_oper[0].rx_oper_state, 1u);
}

TEST_F(ReportsTest, SidesThatCouldNotBeSentAreReportedAgain) {
    moved(0, 1, 2);
    // The send itself fails here, after the pair was built. The trace prints the code in hex, so
    // -3 shows as fffffffd.
    stub_fake::answer("fsdb_link_status_update_notify_from_driver", -3);
    sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    // Both sides must be pending again after the failure; if the bits stayed consumed, the server
    // would never hear of the change from UP to DN.
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 0));
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 0));
    EXPECT_TRUE(
        sfe_test::buffer_has("fsdb-error", "SFE sfe_fsdb_link_status_update_req sent 1 updates, nexi_rc : fffffffd"));
    // Without a connection the bits must survive as well, so that the change goes out once a
    // handle is back.
    kolvane_info_p->fsdb_conn.handle = nullptr;
    sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 0));
    kolvane_info_p->fsdb_conn.handle = h_;
    stub_fake::answer("fsdb_link_status_update_notify_from_driver", 0);
    sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    // The same change, never marked again by the test, is consumed by the first send that
    // succeeds.
    EXPECT_FALSE(bit(dev().rx_link_oper_notif_pending, 0));
}

TEST_F(ReportsTest, LinkAnswersStoreTheAcceptedStateAndRaiseMovedLinksOnHardware) {
    // Plays a server answer for link 0 of the unit. The message holds one pair whatever results
    // says, so results = 2 makes the counts disagree. The identities are read from the record at
    // each call, so changing this_link changes the next answer.
    auto answer = [&](uint32_t echoed, uint32_t status, uint32_t results) {
        gensc_fsdb_linkpair_oper_state_info p;
        gensc_fsdb_linkpair_oper_state_info_init(&p);
        gensc_fsdb_link_identity_init(&p.rx_link_id);
        sfe_set_link_id_to_msg(&p.rx_link_id, &dev().rx_link[0].this_link);
        p.has.rx_link_id = 1;
        gensc_fsdb_link_identity_init(&p.tx_link_id);
        sfe_set_link_id_to_msg(&p.tx_link_id, &dev().tx_link[0].this_link);
        p.has.tx_link_id = 1;
        gensc_fsdb_linkpair_oper_state_info_set_rx_oper_state(&p, echoed);
        gensc_fsdb_linkpair_oper_state_info_set_tx_oper_state(&p, echoed);
        // Two entries, so that a result count of 2 still stays inside the array.
        uint32_t resp[2] = {0, 0};
        gensc_fsdb_link_status_update_response_to_driver m;
        gensc_fsdb_link_status_update_response_to_driver_init(&m);
        gensc_fsdb_link_status_update_response_to_driver_set_linkpair_oper(&m, &p, 1);
        gensc_fsdb_link_status_update_response_to_driver_set_linkpair_resp(&m, resp, results);
        gensc_fsdb_link_status_update_response_to_driver_set_status(&m, status);
        sfe_fsdb_link_status_update_rsp_notify_cb(h_, &m);
    };
    // The link is UP again when the server echoes DN.
    dev().rx_link[0].oper_state = dev().tx_link[0].oper_state = 1;
    kolvane_info_p->is_hw_env = 1;
    // The server accepted 2 while the link is at 1. The echo is stored as the accepted state, and
    // because it differs from oper_state both sides are raised for another report.
    answer(2, 0, 1);
    EXPECT_EQ(dev().rx_link[0].oper_state_to_fsdb, 2u);
    EXPECT_TRUE(bit(dev().rx_link_oper_notif_pending, 0));
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 0));
    // Cleared by hand, so that a bit found after the next answer could only come from that answer.
    memset(dev().rx_link_oper_notif_pending, 0, sizeof dev().rx_link_oper_notif_pending);
    memset(dev().tx_link_oper_notif_pending, 0, sizeof dev().tx_link_oper_notif_pending);
    kolvane_info_p->is_hw_env = 0;
    answer(2, 0, 1);
    // The same mismatch of 2 against 1 raises nothing without hardware.
    EXPECT_FALSE(bit(dev().rx_link_oper_notif_pending, 0));
    // Status 1, or one more result than pairs, changes nothing.
    dev().rx_link[0].oper_state_to_fsdb = 0;
    answer(1, 1, 1);
    answer(1, 0, 2);
    // The 0 stored beforehand is a marker: had either answer been taken, it would now be 1.
    EXPECT_EQ(dev().rx_link[0].oper_state_to_fsdb, 0u);
    EXPECT_TRUE(sfe_test::buffer_has(
        "fsdb-error",
        "Insufficient info for Link oper update rcvd by FSDB message from FSDB\n.num_status: 2  num_updates: 1.\n"));
    sfe_fsdb_link_status_update_rsp_notify_cb(h_, nullptr);  // a header error: no message
    // Identities of units and links the driver does not have are skipped.
    end(&dev().rx_link[0].this_link, 40, 0, 2, SFE_LINK_STG_S1);
    // Unit 40 is beyond the three valid ones and link 300 is beyond max_links of 192, so RX tests
    // the unit check and TX the link check.
    end(&dev().tx_link[0].this_link, kUnit, 300, 1, SFE_LINK_STG_S3);
    answer(3, 0, 1);
    EXPECT_EQ(dev().rx_link[0].oper_state_to_fsdb, 0u);
    // TX still has the 2 from the earlier accepted answers. A 3 on either side would mean the
    // unknown identity had reached link 0.
    EXPECT_EQ(dev().tx_link[0].oper_state_to_fsdb, 2u);
}

TEST_F(ReportsTest, AsicOperReportsKeepTheirBitsUntilSentAndConfirmed) {
    // One bit per unit: units 1 and 2 give binary 110. Shifts bind tighter than the or, so no
    // parentheses are needed.
    kolvane_info_p->asic_oper_notif_pending = 1ull << kUnit | 1ull << 2;
    dev().asic_oper_state = 2;
    kolvane_info_p->fsdb_conn.handle = nullptr;
    // No connection is not an error to the caller: the result is 0, but the bits stay for a later
    // try. A failed send, below, returns nonzero and keeps them too.
    EXPECT_EQ(sfe_fsdb_asic_oper_update_req(), 0);
    EXPECT_EQ(kolvane_info_p->asic_oper_notif_pending, 1ull << kUnit | 1ull << 2);
    kolvane_info_p->fsdb_conn.handle = h_;
    stub_fake::answer("fsdb_asic_oper_update_req_from_driver", -1);
    EXPECT_NE(sfe_fsdb_asic_oper_update_req(), 0);
    EXPECT_EQ(kolvane_info_p->asic_oper_notif_pending, 1ull << kUnit | 1ull << 2);
    stub_fake::answer("fsdb_asic_oper_update_req_from_driver", 0);
    sfe_fsdb_notify_timer_handler();
    const gensc_fsdb_asic_oper_update_from_driver *m =
        stub_fake::last_msg<gensc_fsdb_asic_oper_update_from_driver>("fsdb_asic_oper_update_req_from_driver");
    ASSERT_NE(m, nullptr);
    // One message carries both units, the lower one first, which the echo below relies on.
    ASSERT_EQ(m->asic_oper_count, 2u);
    EXPECT_EQ(m->asic_oper[0].asic_id.asic_instance, kUnit);
    EXPECT_EQ(m->asic_oper[0].oper_state, 2u);
    EXPECT_EQ(kolvane_info_p->asic_oper_notif_pending, 0u);
    EXPECT_TRUE(sfe_test::buffer_has("fsdb-info", "Send oper state 2 for asic 1\n"));
    // The answer: an echo of the current state clears, another one reports again at once.
    uint32_t resp[2] = {0, 0};
    gensc_fsdb_asic_oper_update_response_to_driver a;
    gensc_fsdb_asic_oper_update_response_to_driver_init(&a);
    // Copies, so that one state can be changed without touching the recorded message.
    gensc_fsdb_asic_oper echo[2] = {m->asic_oper[0], m->asic_oper[1]};
    echo[1].oper_state = 1;  // unit 2 is in state 0
    gensc_fsdb_asic_oper_update_response_to_driver_set_asic_oper(&a, echo, 2);
    gensc_fsdb_asic_oper_update_response_to_driver_set_asic_oper_resp(&a, resp, 2);
    gensc_fsdb_asic_oper_update_response_to_driver_set_status(&a, 0);
    // Counted before the callback, because the new report is sent from inside it. One more call is
    // expected: unit 1 echoes its state 2 and is cleared, unit 2 echoes 1 against 0 and is
    // reported again.
    const size_t before = stub_fake::calls("fsdb_asic_oper_update_req_from_driver").size();
    kolvane_info_p->asic_oper_notif_pending = 1ull << kUnit | 1ull << 2;
    sfe_fsdb_asic_oper_update_response_receive_cb(h_, &a, true, 0, 0);
    EXPECT_EQ(stub_fake::calls("fsdb_asic_oper_update_req_from_driver").size(), before + 1);
    EXPECT_TRUE(sfe_test::buffer_has("fsdb-info",
                                     "sfe_asic_oper_state_change_received_by_fsdb:asic 1, operstate from fsdb 2actual "
                                     "asic operstate 2 clearing.\n"));
    // A transport error comes without a message, so the callback must look at the return code
    // before it reads the answer.
    sfe_fsdb_asic_oper_update_response_receive_cb(h_, nullptr, true, -1, 0);
    EXPECT_TRUE(sfe_test::buffer_has("fsdb-error",
                                     "Return code 0xffffffff for ASIC oper update rcvd by FSDB message from FSDB.\n"));
}

TEST_F(ReportsTest, ReachReportsCarryTheirVersionAndStaleEchoesAreSentAgain) {
    dev().reach_notif_state = SFE_REACH_PENDING;
    sfe_fsdb_notify_timer_handler();
    const gensc_fsdb_reach_mask_update_from_driver *m =
        stub_fake::last_msg<gensc_fsdb_reach_mask_update_from_driver>("fsdb_reach_mask_update_notify_from_driver");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->s1_reach_info_count, 1u);
    const gensc_s1_reacha_mask &r = m->s1_reach_info[0];
    // SetUp left the version at 0 and sending raises it to 1. The server's echo of this number is
    // what later closes the report.
    EXPECT_EQ(r.reach_version, 1u);
    EXPECT_EQ(r.asic_id.asic_instance, kUnit);
    // One entry per fabid, 0 to 767, with the index equal to the fabid.
    ASSERT_EQ(r.uc_reach_mask_count, 768u);
    EXPECT_EQ(r.uc_reach_mask[767].fabid, 767u);
    EXPECT_TRUE(r.uc_reach_mask[5].has.link_mask2);  // 192 links
    EXPECT_TRUE(r.mc_reach_mask.has.link_mask0);
    // Masks cover 64 links each, so 192 links fill link_mask0 to link_mask2 and the fourth stays
    // absent.
    EXPECT_FALSE(r.mc_reach_mask.has.link_mask3);
    EXPECT_EQ(dev().reach_notif_state, SFE_REACH_NONE);
    // A stale echo: the report goes again on the second statistics cycle.
    kolvane_info_p->reach_notif_version[kUnit] = 2;
    gensc_fsdb_asic_identity id = r.asic_id;
    uint32_t version = 1, resp = 0;
    gensc_fsdb_reach_mask_update_response_to_driver a;
    gensc_fsdb_reach_mask_update_response_to_driver_init(&a);
    gensc_fsdb_reach_mask_update_response_to_driver_set_asic_id(&a, &id, 1);
    gensc_fsdb_reach_mask_update_response_to_driver_set_reach_version(&a, &version, 1);
    gensc_fsdb_reach_mask_update_response_to_driver_set_asic_resp(&a, &resp, 1);
    gensc_fsdb_reach_mask_update_response_to_driver_set_status(&a, 0);
    sfe_fsdb_reach_mask_update_rsp_notify_cb(h_, &a);
    // Version 1 was echoed while 2 is current, so the answer only marks a resend and leaves the
    // version open.
    EXPECT_EQ(dev().reach_resend_pending, 1u);
    EXPECT_EQ(kolvane_info_p->reach_notif_version[kUnit], 2u);
    const size_t sent = stub_fake::calls("fsdb_reach_mask_update_notify_from_driver").size();
    // The first cycle only counts down; the report goes out on the second and the mark is then
    // cleared.
    sfe_stats_timer_handler();
    EXPECT_EQ(stub_fake::calls("fsdb_reach_mask_update_notify_from_driver").size(), sent);
    sfe_stats_timer_handler();
    EXPECT_EQ(stub_fake::calls("fsdb_reach_mask_update_notify_from_driver").size(), sent + 1);
    EXPECT_EQ(dev().reach_resend_pending, 0u);
    // The matching echo closes the version.
    version = 2;
    // The answer refers to the variable version, so the assignment above turns the same message
    // into an echo of 2. That matches the current version, and 0 then means nothing is
    // outstanding.
    sfe_fsdb_reach_mask_update_rsp_notify_cb(h_, &a);
    EXPECT_EQ(kolvane_info_p->reach_notif_version[kUnit], 0u);
    // A unit not yet NORMAL sends nothing, its version growing each second.
    tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_HARD_RESET;
    dev().reach_notif_state = SFE_REACH_PENDING;
    // Two timer runs take the version from 0 to 2, while the number of sent messages does not
    // move.
    sfe_fsdb_notify_timer_handler();
    sfe_fsdb_notify_timer_handler();
    EXPECT_EQ(kolvane_info_p->reach_notif_version[kUnit], 2u);
    EXPECT_EQ(stub_fake::calls("fsdb_reach_mask_update_notify_from_driver").size(), sent + 1);
}

TEST_F(ReportsTest, NoBundleMessageWithoutBundlesOfThePlatform) {
    // A bundle id and a down reason on a link are not enough by themselves: no message may go out
    // and no request bit may be left set.
    dev().rx_link[0].cxp_id = 3;
    dev().rx_link[0].down_reason = 8;
    sfe_fsdb_bundle_status_update_req();
    EXPECT_EQ(stub_fake::last("fsdb_bundle_status_update_notify_from_driver"), nullptr);
    EXPECT_EQ(bundle_req_bitmask, 0u);
}

TEST_F(ReportsTest, RequestsAreAnsweredAsTheDriverHoldsThem) {
    // Admin changes are refused, without an echo.
    sfe_fsdb_asic_admin_state_request_cb(h_, nullptr, 3);
    const stub_record::entry *e = nullptr;
    // The second argument returns the recorded call itself, which holds the request id. The answer
    // must carry the id of its request, here 3.
    const auto *admin = stub_fake::last_msg<gensc_fsdb_set_asic_admin_state_response>("fsdb_asic_admin_response", &e);
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->status, 1u);
    EXPECT_FALSE(admin->has.asic_id);
    EXPECT_EQ(e->request_id, 3u);
    // The ratio: stored and read back; without the field, status 1 and nothing stored.
    gensc_fsdb_set_ucmc_ratio ratio;
    gensc_fsdb_set_ucmc_ratio_init(&ratio);
    gensc_fsdb_set_ucmc_ratio_set_ucmc_ratio(&ratio, 7);
    sfe_fsdb_ucmc_ratio_request_cb(h_, &ratio, 4);
    EXPECT_EQ(stub_fake::last_msg<gensc_fsdb_set_ucmc_ratio_response>("fsdb_ucmc_ratio_response")->ucmc_ratio, 7u);
    // Initialising the message again drops the field, so request 5 arrives without a ratio and the
    // 7 stored by request 4 must remain.
    gensc_fsdb_set_ucmc_ratio_init(&ratio);
    sfe_fsdb_ucmc_ratio_request_cb(h_, &ratio, 5);
    EXPECT_EQ(stub_fake::last_msg<gensc_fsdb_set_ucmc_ratio_response>("fsdb_ucmc_ratio_response")->status, 1u);
    EXPECT_EQ(kolvane_info_p->ucmc_ratio, 7u);
    // Link oper states: no pairs is status 1; a pair without its TX identity fails alone.
    gensc_fsdb_get_link_oper_state req;
    gensc_fsdb_get_link_oper_state_init(&req);
    sfe_fsdb_link_oper_state_request_cb(h_, &req, 6);
    EXPECT_EQ(stub_fake::last_msg<gensc_fsdb_get_link_oper_state_response>("fsdb_link_oper_response")->status, 1u);
    gensc_fsdb_linkpair_oper_state_info pairs[2];
    // Both pairs name the RX side of link 1; only the second gets a TX identity below.
    for (gensc_fsdb_linkpair_oper_state_info &p : pairs) {
        gensc_fsdb_linkpair_oper_state_info_init(&p);
        gensc_fsdb_link_identity_init(&p.rx_link_id);
        sfe_set_link_id_to_msg(&p.rx_link_id, &dev().rx_link[1].this_link);
        p.has.rx_link_id = 1;
    }
    gensc_fsdb_link_identity_init(&pairs[1].tx_link_id);
    sfe_set_link_id_to_msg(&pairs[1].tx_link_id, &dev().tx_link[1].this_link);
    pairs[1].has.tx_link_id = 1;
    dev().rx_link[1].oper_state = 2;  // admin UP on a simulation platform: reported UP
    // Admin DN turns off the simulated UP: TX is answered with its recorded 2, while RX, also at 2
    // but admin UP, is answered with 1.
    dev().tx_link[1].admin_state = SFE_LINK_ADMIN_DN;
    dev().tx_link[1].oper_state = 2;
    // Copied after the TX identity was set, so the unit number is the only thing that can make
    // this pair fail.
    gensc_fsdb_linkpair_oper_state_info outside = pairs[1];  // a unit the driver does not have
    outside.rx_link_id.asic_id.asic_instance = 40;
    gensc_fsdb_linkpair_oper_state_info three[3] = {pairs[0], pairs[1], outside};
    gensc_fsdb_get_link_oper_state_set_linkpair_oper(&req, three, 3);
    sfe_fsdb_link_oper_state_request_cb(h_, &req, 7);
    const auto *oper = stub_fake::last_msg<gensc_fsdb_get_link_oper_state_response>("fsdb_link_oper_response");
    ASSERT_NE(oper, nullptr);
    ASSERT_EQ(oper->linkpair_resp_count, 3u);
    // Results stand in request order: no TX identity gives 1, the complete pair 0, unit 40 gives
    // 1. The status of the whole answer is still 0, so a caller has to read each result.
    EXPECT_EQ(oper->linkpair_resp[0], 1u);
    EXPECT_EQ(oper->linkpair_resp[1], 0u);
    EXPECT_EQ(oper->linkpair_resp[2], 1u);
    EXPECT_EQ(oper->linkpair_oper[1].rx_oper_state, 1u);
    EXPECT_EQ(oper->linkpair_oper[1].tx_oper_state, 2u);
    EXPECT_EQ(oper->status, 0u);
    // Reach masks: three NORMAL ASICs give three answers, only the last with last = 1.
    gensc_fsdb_asic_identity ids[3];
    for (uint32_t u = 0; u < 3; u++) {
        gensc_fsdb_asic_identity_init(&ids[u]);
        sfe_set_asic_id_to_msg(&ids[u], &kolvane_info_p->device[u].asic_id);
    }
    gensc_fsdb_get_reach_mask reach;
    gensc_fsdb_get_reach_mask_init(&reach);
    gensc_fsdb_get_reach_mask_set_asic_id(&reach, ids, 3);
    // The fakes keep the calls of the whole test, so answers are picked by request id and each
    // request below uses a new one.
    auto answers_to = [](uint32_t id) {
        std::vector<stub_record::entry> out;
        for (const stub_record::entry &a : stub_fake::calls("fsdb_get_reach_mask_response"))
            if (a.request_id == id) out.push_back(a);
        return out;
    };
    sfe_fsdb_get_reach_mask_request_cb(h_, &reach, 8);
    std::vector<stub_record::entry> answers = answers_to(8);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].last);
    EXPECT_FALSE(answers[1].last);
    EXPECT_TRUE(answers[2].last);
    // All down: one empty answer that ends it; the last skipped: an empty last answer after the others.
    for (uint32_t u = 0; u < 3; u++) tsapi_p->unit[u].state = SFE_ASIC_STATE_HARD_RESET;
    sfe_fsdb_get_reach_mask_request_cb(h_, &reach, 9);
    answers = answers_to(9);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].last);
    EXPECT_EQ(answers[0].as<gensc_fsdb_reach_mask_update_from_driver>()->s1_reach_info_count, 0u);
    // Unit 0 answers first with last unset; units 1 and 2 are skipped, so an empty second message
    // has to carry the end mark.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    sfe_fsdb_get_reach_mask_request_cb(h_, &reach, 10);
    answers = answers_to(10);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].last);
    EXPECT_TRUE(answers[1].last);
}

}  // namespace
