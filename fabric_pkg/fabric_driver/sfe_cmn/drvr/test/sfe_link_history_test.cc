// Link histories, down-reason codes and words, the notification marks, the
// link status bitmaps and the per-unit event history with its dump.
#include <pthread.h>
#include <string.h>

#include <string>

#include "sfe_links.h"
#include "sfe_test_fixture.h"
#include "trevant.h"

namespace {

class LinkHistoryTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        kolvane_info_p->card[0].asic_class = SFE_ASIC_CLASS_FE9600;
        kolvane_info_p->device[0].max_links = 192;
        kolvane_info_p->device[0].is_plane_up = 0;
        memset(kolvane_info_p->device[0].rx_link, 0, sizeof kolvane_info_p->device[0].rx_link);
        memset(kolvane_info_p->device[0].tx_link, 0, sizeof kolvane_info_p->device[0].tx_link);
        memset(kolvane_info_p->device[0].rx_link_oper_notif_pending, 0, sizeof(uint64_t) * SFE_LINK_WORDS);
    }
    sfe_device_ctx_t &dev() { return kolvane_info_p->device[0]; }
};

std::string code(uint32_t f, uint32_t r) {
    char text[SFE_LINK_REASON_LEN];
    sfe_add_link_down_reason(text, sizeof text, f, r);
    return text;
}

TEST_F(LinkHistoryTest, ReasonCodesSpellTheirLetters) {
    const struct {
        uint32_t f, r;
        const char *text;
    } cases[] = {
        {0, 0, "................"},
        {0, SFE_DR_ISOLATED, "I..............."},
        {0, SFE_DR_ISOLATED | SFE_DR_RX_DOWN | SFE_DR_PLANE_DOWN, "I..............."},
        {0, SFE_DR_PLANE_DOWN | SFE_DR_RX_DOWN, ".P.............."},
        {0, SFE_DR_RX_DOWN | SFE_DR_TX_DOWN | SFE_DR_ERRORS, "....XDE........."},
        {0x21, 0, "..........C....R"},
        {0, SFE_DR_UNUSED | SFE_DR_RX_DOWN, ".U.............."},
        {0, SFE_DR_NO_SIGNAL | SFE_DR_NO_FEC | SFE_DR_NOT_CONF, "...N...V........"},
        {0, SFE_DR_NO_FEC | SFE_DR_NO_BLOCK | SFE_DR_NO_TOKEN | SFE_DR_ZERO | SFE_DR_WRONG_FAR, "..W...ZFBT......"},
        {0x3f, SFE_DR_CXP_ADMIN, ".O........CSGMLR"},
    };
    for (const auto &c : cases) EXPECT_EQ(code(c.f, c.r), c.text) << c.f << " " << c.r;
    // A short buffer gets the head of the code, terminated.
    char small[4] = {'x', 'x', 'x', 'x'};
    sfe_add_link_down_reason(small, sizeof small, 0, SFE_DR_ISOLATED);
    EXPECT_STREQ(small, "I..");
}

TEST_F(LinkHistoryTest, TheSixthEntryOverwritesTheOldestAndUnflaggedFieldsKeepTheirValues) {
    sfe_link_history_t h = {};
    for (int i = 0; i < 5; i++) sfe_add_history(&h, 7, i, 10 + i, 20 + i, 30 + i, 0, 0);
    EXPECT_EQ(h.count, 5u);
    EXPECT_EQ(h.start, 0u);
    sfe_add_history(&h, 2, 99, 1, 2, 99, 0x1, SFE_DR_RX_DOWN);
    EXPECT_EQ(h.count, 5u);
    EXPECT_EQ(h.start, 1u);
    const sfe_link_history_entry_t &e = h.entry[0];
    EXPECT_EQ(e.flags, 2);
    EXPECT_EQ(e.oper_state, 1u);
    EXPECT_EQ(e.oper_state_to_fsdb, 2u);
    EXPECT_EQ(e.admin_state, 0u);  // kept from the first entry
    EXPECT_EQ(e.error_state, 30u);
    EXPECT_STREQ(e.reason, ".....D....C.....");
    EXPECT_GT(e.time, 0);
    // No flags or no ring: nothing.
    sfe_add_history(&h, 0, 1, 1, 1, 1, 0, 0);
    sfe_add_history(nullptr, 2, 1, 1, 1, 1, 0, 0);
    EXPECT_EQ(h.start, 1u);
}

TEST_F(LinkHistoryTest, TheReasonWordTakesTheFirstRuleThatApplies) {
    const struct {
        uint32_t plane, rx, tx;
        uint8_t optical;
        uint32_t fsm, cxp, want;
    } cases[] = {
        {1, 0, 0, 0, 6, 1, SFE_DR_PLANE_DOWN},
        {0, 0, 0, 0, 6, 1, SFE_DR_CXP_ADMIN},
        {0, 0x800, 0, 0, 6, 0, SFE_DR_UNUSED},
        {0, 0x801, 0, 0, 0, 0, SFE_DR_ADMIN},
        {0, 0x0, 0, 0, 0, 0, SFE_DR_NOT_CONF},
        // Bit 0x2 with the second mask (0x13 without RX LOS) whole: what is missing of FEC, token, block.
        {0, 0x13, 0, 0, 0, 0, SFE_DR_NO_FEC | SFE_DR_NO_TOKEN | SFE_DR_NO_BLOCK},
        {0, 0x13 | 0x40 | 0x80 | 0x20, 0, 0, 0, 0, 0},
        {0, 0x03, 0, 0, 0, 0, SFE_DR_NO_SIGNAL},
        {0, 0x01, 0, 1, 0, 0, SFE_DR_RX_DOWN | SFE_DR_TX_DOWN},
        {0, 0x01, 0x400, 1, 0, 0, SFE_DR_RX_DOWN},
        {0, 0x01, 0, 0, 0, 0, SFE_DR_RX_DOWN},
    };
    for (const auto &c : cases) {
        uint32_t r = 0xdead;
        sfe_get_link_down_reason(c.plane, c.rx, c.tx, c.optical, c.fsm, &r, 0, c.cxp);
        EXPECT_EQ(r, c.want) << c.rx;
    }
}

TEST_F(LinkHistoryTest, AnRxLinkChangeRecordsItsReasonAndAnUpLinkRecordsNone) {
    sfe_rx_link_t &rx = dev().rx_link[3];
    rx.oper_state = 2;
    rx.link_event = 0x1;
    dev().tx_link[3].link_event = 0;
    ASSERT_EQ(sfe_add_rxlink_history(0, 3, 0x4), 0);
    EXPECT_EQ(rx.down_event_flags, 0x4u);
    EXPECT_EQ(rx.down_reason & SFE_DR_RX_DOWN, SFE_DR_RX_DOWN);
    EXPECT_EQ(rx.history.count, 1u);
    EXPECT_EQ(std::string(rx.history.entry[0].reason).substr(5, 1), "D");
    EXPECT_EQ(std::string(rx.history.entry[0].reason).substr(12, 1), "G");
    rx.oper_state = 1;
    ASSERT_EQ(sfe_add_rxlink_history(0, 3, 0), 0);
    EXPECT_EQ(rx.down_reason, 0u);
    EXPECT_STREQ(rx.history.entry[1].reason, "................");
    rx.oper_state = 2;
    ASSERT_EQ(sfe_update_rxlink_down_reason(0, 3), 0);
    EXPECT_NE(rx.down_reason, 0u);
    EXPECT_EQ(rx.history.count, 2u);
    sfe_clear_link_down_reason(0, 3);
    EXPECT_EQ(rx.down_reason, 0u);
    // Out of range: refused, nothing touched.
    EXPECT_EQ(sfe_add_rxlink_history(-1, 3, 0), SFE_RC_INVALID);
    EXPECT_EQ(sfe_add_rxlink_history(0, 256, 0), SFE_RC_INVALID);
    EXPECT_EQ(sfe_update_rxlink_down_reason(36, 0), SFE_RC_INVALID);
}

TEST_F(LinkHistoryTest, AMarkIsSetOnlyWhenTheReportedStateDiffers) {
    const uint32_t before = kolvane_info_p->reach_notif_version[0];
    sfe_rx_link_t &rx = dev().rx_link[70];
    rx.oper_state = 2;
    rx.oper_state_to_fsdb = 2;
    SET_RX_LINK_OPER_NOTIF_PENDING(&dev(), 70);
    EXPECT_EQ(dev().rx_link_oper_notif_pending[1], 0u);
    EXPECT_EQ(kolvane_info_p->reach_notif_version[0], before);
    rx.oper_state_to_fsdb = 0;
    SET_RX_LINK_OPER_NOTIF_PENDING(&dev(), 70);
    EXPECT_EQ(dev().rx_link_oper_notif_pending[1], 1ull << 6);
    EXPECT_EQ(kolvane_info_p->reach_notif_version[0], before + 1);
    SET_RX_LINK_OPER_NOTIF_PENDING(nullptr, 1);
    SET_RX_LINK_OPER_NOTIF_PENDING(&dev(), 256);
}

TEST_F(LinkHistoryTest, StatusBitmapsShowKnownFarEndsAndUpLinks) {
    dev().rx_link[1].far_end_link.link_stage = 1;
    dev().rx_link[2].oper_state = 1;
    dev().rx_link[65].admin_state = 0;
    for (uint32_t l = 0; l < 192; l++) dev().rx_link[l].admin_state = l == 65 ? 0 : 1;
    uint64_t far[SFE_LINK_WORDS], up[SFE_LINK_WORDS];
    kolvane_info_p->is_hw_env = 1;
    EXPECT_EQ(sfe_get_oper_status(0, far, up), 192u);
    EXPECT_EQ(far[0], 1ull << 1);
    EXPECT_EQ(up[0], 1ull << 2);
    EXPECT_EQ(up[1], 0u);
    // Off real hardware an admin-up link counts as up.
    kolvane_info_p->is_hw_env = 0;
    sfe_get_oper_status(0, far, up);
    EXPECT_EQ(up[1], 1ull << 1);
}

TEST_F(LinkHistoryTest, EventRingsKeepTheLastHundredAndUnit36WritesEveryRing) {
    const uint64_t self = static_cast<uint64_t>(pthread_self());
    for (int i = 0; i < 101; i++) sfe_links_log_event(5, SFE_ASIC_RR, i, 16, self);
    const sfe_event_history_t &h = kolvane_info_p->device[5].event_history;
    EXPECT_EQ(h.head, 0);
    EXPECT_EQ(h.tail, 1);
    EXPECT_EQ(h.entry[0].value, 100u);
    EXPECT_EQ(h.entry[1].value, 1u);
    tsapi_p->unit[7].state = SFE_ASIC_STATE_HARD_RESET;
    sfe_links_log_event(SFE_EVENT_ALL_UNITS, SFE_FSDB_TOPO, 2, 16, self);
    for (int u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_event_history_t &r = kolvane_info_p->device[u].event_history;
        ASSERT_GE(r.head, 0) << u;
        EXPECT_EQ(r.entry[r.head].type, static_cast<uint32_t>(SFE_FSDB_TOPO)) << u;
    }
    EXPECT_EQ(kolvane_info_p->device[7].event_history.entry[0].state, static_cast<uint32_t>(SFE_ASIC_STATE_HARD_RESET));
    // Units below 0 or above 36 are refused.
    const int32_t head0 = kolvane_info_p->device[0].event_history.head;
    sfe_links_log_event(-1, 1, 1, 1, self);
    sfe_links_log_event(37, 1, 1, 1, self);
    EXPECT_EQ(kolvane_info_p->device[0].event_history.head, head0);
}

TEST_F(LinkHistoryTest, TheDumpPrintsLoggedUnitsNewestFirstAndSkipsOthers) {
    kolvane_info_p->asic_instance_valid_mask = 0x3;
    kolvane_info_p->device[1].asic_id.rack_num = 0;
    kolvane_info_p->device[1].asic_id.log_slot_num = 2;
    kolvane_info_p->device[1].asic_id.asic_instance = 1;
    tsapi_p->unit[1].state = SFE_ASIC_STATE_NORMAL;
    const uint64_t self = static_cast<uint64_t>(pthread_self());
    sfe_links_log_event(1, SFE_ASIC_RSX, 1, 16, self);
    sfe_links_log_event(1, SFE_FGID_FSM, 9, 4, self);
    testing::internal::CaptureStdout();
    kolvane_dump_all_log_event(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SFE ASIC Event History For (R/S/I): 0/FC2/1 \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(R/S/I): 0/FC0/0"), std::string::npos) << out;  // unit 0 never logged
    EXPECT_NE(out.find("Current  ASIC State : SFE_ASIC_STATE_NORMAL \n"), std::string::npos) << out;
    const size_t fsm = out.find("SFE_FGID_FSM:UNKNOWN");
    const size_t rsx = out.find("SFE_ASIC_RSX:SFE_RSX_RESET_HARD");
    ASSERT_NE(fsm, std::string::npos) << out;
    ASSERT_NE(rsx, std::string::npos) << out;
    EXPECT_LT(fsm, rsx);
    EXPECT_NE(out.find("SFE_ASIC_STATE_DEINIT_START"), std::string::npos) << out;
}

}  // namespace
