// The plug-ins' fabric tuning, reached only through the dispatcher.
#include <string>
#include <vector>

#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_cards.h"
#include "sfe_hal_fabric.h"
#include "sfe_pdlib.h"
#include "trevant.h"

namespace {

using sfe_test::buffer_has;

// Runs the fabric tuning of both ASIC families through sfe_asic_hal_asic_init_overrides, where the
// class argument picks the family, and compares the recorded SDK calls and register values with
// what is expected. Each test inserts a card, starts the threads and brings the unit up before it
// tunes, because the operation is refused in an unsuitable unit state. The last test is separate:
// it sets board types in the driver info and checks the answers of the platform HAL.
class TuningTest : public sfe_test::AsicTest {};

// Builds the expected SDK calls in order; the comparison is on whole lists, so a changed order
// fails too. The gport handle holds the type in its top byte and the cosq in the low bits: type 42
// gives 0x2a000000 for cosq 0 and 0x2a000001 for cosq 1. Links are numbered from 0, so 192 links
// end at 191.
std::vector<std::string> tuning_calls(uint32_t pipe0_gport_type, int links) {
    char g0[16], g1[16];
    snprintf(g0, sizeof g0, "0x%x", pipe0_gport_type << 24);
    snprintf(g1, sizeof g1, "0x%x", (pipe0_gport_type << 24) | 1);
    return {
        std::string("bcm_cosq_gport_handle_get type 42 in -1 cosq 0 -> ") + g0,
        std::string("bcm_cosq_gport_sched_set gport ") + g0 + " cosq -1 mode 0 weight 1",
        std::string("bcm_cosq_gport_handle_get type 42 in -1 cosq 1 -> ") + g1,
        std::string("bcm_cosq_gport_sched_set gport ") + g1 + " cosq -1 mode 0 weight 4",
        "bcm_fabric_link_thresholds_pipe_set fifo 0 pipe 0 flags 0 types 42 values 760",
        "bcm_fabric_link_thresholds_pipe_set fifo 0 pipe 1 flags 0 types 42 values 392",
        "bcm_fabric_link_thresholds_attach fifo 0 links " + std::to_string(links) + " first 0 last " +
            std::to_string(links - 1),
        "bcm_fabric_link_thresholds_pipe_set fifo 0 pipe 0 flags 0 types 37,38,39,40 values 640,680,720,640",
        "bcm_fabric_link_thresholds_pipe_set fifo 0 pipe 1 flags 0 types 37,38,39,40 values 312,272,352,272",
    };
}

TEST_F(TuningTest, BothFamiliesTuneRegistersSchedulerAndThresholds) {
    struct Row {
        uint32_t cls;
        // Address of the register checked for step 1, or 0 when the family has no such check.
        uint64_t step1;
        int links;
    } rows[] = {{SFE_ASIC_CLASS_FE9600, SOC_REG_ADDR(86, 0x414), 192}, {SFE_ASIC_CLASS_FE3200, 0, 144}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cls);
        // Each family needs a driver in its initial state, so the fixture is cycled by hand. The
        // pairs still balance: the framework's SetUp is undone here, and the last one made here is
        // undone by the framework.
        TearDown();
        SetUp();
        insert_card(r.cls, 1);
        start_threads(1);
        bring_up(0);
        const size_t before = sdk_test_call_count(0);
        // Mode 1 must come first, since it expects the step 4 register to be still 0, and mode 2
        // then writes it.
        for (uint32_t plane_mode : {1u, 2u}) {
            EXPECT_EQ(sfe_asic_hal_asic_init_overrides(r.cls, 0, plane_mode, 0), 0u);
            std::vector<std::string> calls = sdk_test_call_lines(0);
            calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
            EXPECT_EQ(calls, tuning_calls(42, r.links));
            sdk_test_reset_calls(0);
            // Step 4 writes only in plane mode 2.
            EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(12, 0x4bc)), plane_mode == 2 ? 0x00000007ff7ff7ffull : 0u);
        }
        if (r.step1 != 0) {
            // Only bit 27 is compared, leaving the rest of the register free.
            EXPECT_EQ(sdk_test_reg_get(0, r.step1) & 0x8000000ull, 0x8000000ull);
        }
        EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(9, 0x508)), 0x0500f028u);
        EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(5, 0x410)), 0x800000u);
    }
}

TEST_F(TuningTest, Fe3200InS13ModeSetsTheMinimumLinks) {
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    start_threads(1);
    bring_up(0);
    ASSERT_EQ(sdk_test_reg_set(0, SOC_REG_ADDR(20, 0x3d0), 0x2), 0);  // RTP_MODE: S13
    // All ones beforehand make a cleared field visible: zeroing the seven bits 18 to 24 (mask
    // 0x01fc0000) turns 0xffffffff into 0xfe03ffff.
    ASSERT_EQ(sdk_test_reg_set(0, SOC_REG_ADDR(20, 0x82c), 0xffffffffu), 0);
    EXPECT_EQ(sfe_asic_hal_asic_init_overrides(SFE_ASIC_CLASS_FE3200, 0, 1, 0), 0u);
    EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(20, 0x82c)) & 0xffffffffu, 0xfe03ffffu);  // minimum 0 in bits 18..24
}

TEST_F(TuningTest, ARefusedOrFailedSdkCallFailsTheOperation) {
    insert_card(SFE_ASIC_CLASS_FE9600, 1);
    start_threads(1);
    bring_up(0);
    // Neither HARD_RESET nor NORMAL, and the test thread does not own the unit: refused.
    tsapi_p->unit[0].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_EQ(sfe_asic_hal_asic_init_overrides(SFE_ASIC_CLASS_FE9600, 0, 1, 0), ERRK_FAILURE);
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    // The unit is back in its normal state, so calls reach the SDK again and the failure now comes
    // from the attach call itself.
    sdk_test_fail("bcm_fabric_link_thresholds_attach", 0, -4, 1);
    EXPECT_EQ(sfe_asic_hal_asic_init_overrides(SFE_ASIC_CLASS_FE9600, 0, 1, 0), ERRK_FAILURE);
    std::vector<std::string> lines = ktrail_test_lines("fe9600_hal");
    // Compares whole lines, so the trailing blank line is part of the expected text.
    auto has = [&](const std::string &t) { return std::find(lines.begin(), lines.end(), t) != lines.end(); };
    // Error 0 belongs to the refused run, where no SDK error code was returned; the -4 in the next
    // check is the injected code.
    EXPECT_TRUE(has("sfe_fe9600_sched_set: 0 bcm_cosq_gport_handle_getfailed error:0\n\n"));
    EXPECT_TRUE(has("sfe_fe9600_fifo_thresholds_set:0bcm_fabric_link_thresholds_attachfailed error:-4\n\n"));
}

}  // namespace

namespace {

// The platform HAL's link predicates and optics operations, by board.
TEST_F(TuningTest, LinkPredicatesAndOpticsByBoard) {
    kolvane_info_t *k = kolvane_info_p;
    // The HAL reads the driver info through its own global pointer, which is redirected for this
    // test and restored at the end.
    kolvane_info_t *saved = sfe_hal_driver_info_p;
    sfe_hal_driver_info_p = k;
    k->pd_card_type = 27004;
    EXPECT_EQ(sfe_hal_check_link_stage(1, 2), 1);
    // On this board the answer depends on the arguments: 1 and 2 give 0, while 4 and 4 give 1. The
    // board before it accepts 1 and 2.
    k->pd_card_type = 27037;
    EXPECT_EQ(sfe_hal_check_link_stage(1, 2), 0);
    EXPECT_EQ(sfe_hal_check_link_stage(4, 4), 1);
    k->device[1].tx_link[7].cxp_id = SFE_CXP_ID_NONE;
    k->device[1].rx_link[7].cxp_id = SFE_CXP_ID_NONE;
    EXPECT_EQ(sfe_hal_is_retimer_link(1, 7), 0);
    // A CXP id on the receive side alone is enough to make it a retimer link; the transmit side
    // still has none.
    k->device[1].rx_link[7].cxp_id = 3;
    EXPECT_EQ(sfe_hal_is_retimer_link(1, 7), 1);
    EXPECT_EQ(sfe_is_retimer_link(1, 7), 1);  // the driver's name for the same answer
    // Link number 300 is answered with 0.
    EXPECT_EQ(sfe_hal_is_retimer_link(1, 300), 0);
    // The link still has CXP id 3, so the changed answer comes from the board type alone.
    k->pd_card_type = 27042;
    EXPECT_EQ(sfe_hal_is_retimer_link(1, 7), 0);
    EXPECT_EQ(sfe_hal_is_fabric_link_shut_supported(), 0);
    // Optics: nothing to command; the caller's messages and counts stay as they were.
    void *cxp = &k;
    void *cdr = nullptr;
    uint32_t ncxp = 5, ncdr = 6;
    EXPECT_EQ(sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(1, &cxp, &ncxp, &cdr, &ncdr), 0u);
    EXPECT_EQ(cxp, static_cast<void *>(&k));
    EXPECT_EQ(ncxp, 5u);
    // These three hand back one of their arguments unchanged (77, 9 and 27062), so a caller that
    // stores the result keeps its old value.
    EXPECT_EQ(sfe_hal_set_cxp_chan_in_request(1, 2, 77, cxp, &ncxp), 77u);
    EXPECT_EQ(sfe_hal_insert_lane_mask_in_cxp_info(0, 1, 9), 9u);
    EXPECT_EQ(sfe_hal_update_far_end_card_type(1, 2, 3, 4, 5, 27062), 27062u);
    k->device[1].rx_link[7].cxp_id = 0;
    k->device[1].tx_link[7].cxp_id = 0;
    k->pd_card_type = 0;
    sfe_hal_driver_info_p = saved;
}

}  // namespace
