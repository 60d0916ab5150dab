// Link SerDes coefficients set and read back on units of both families, the
// port resource of the fe9600 boards and the retimer tables of board 27037.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sdk_bcm.h"
#include "sdk_link_cfg.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_hal_link_si.h"
#include "yordel_fixture.h"

namespace {

using fabric_test::format;
using yordel_test::hal_lines;
using yordel_test::has_line;

constexpr int kUnit = 0;

// Fixture for both chip families. Tests that touch the SDK call unit_of_class() first, program a
// link through the HAL, then read the result back from the SDK with phy() and taps() instead of
// relying on the return code alone. Tests of the retimer tables need only bind().
class LinkSi : public yordel_test::HalTest {
protected:
    // A unit of the class's family with its SDK unit initialised, in NORMAL.
    void unit_of_class(uint32_t cls) {
        bind();
        sfe_hal_asic_class = cls;
        // Any class other than FE9600 gets the second device id, so a new family needs its own
        // case here.
        const uint16_t dev_id = cls == SFE_HAL_ASIC_CLASS_FE9600 ? 0x8790 : 0x8950;
        // The SDK hands out the unit number. It must come back as kUnit, because every later call
        // uses that constant.
        ASSERT_EQ(soc_cm_device_create_id(dev_id, 1, nullptr, kUnit), kUnit);
        soc_cm_device_vectors_t vectors{};
        ASSERT_EQ(soc_cm_device_init(kUnit, &vectors), 0);
        ASSERT_EQ(soc_reset_init(kUnit), 0);
        ASSERT_EQ(soc_misc_init(kUnit), 0);
        ASSERT_EQ(bcm_init(kUnit), 0);
        // NORMAL comes last, once reset, misc and bcm init have succeeded. A coefficient set on a
        // unit still in BCM_INIT fails, as the Fe3200 test shows.
        tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_NORMAL;
    }
    void TearDown() override {
        // The unit state and the class outlive a test, so both are put back before the base
        // fixture goes down. A leftover class would break the test that expects class 0.
        tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_NONE;
        sfe_hal_asic_class = 0;
        HalTest::TearDown();
    }
    // Answers 0xdead when the SDK get fails, which the tests read as "this control was not
    // written". A control written as 0 answers 0, so "off" and "untouched" stay distinct.
    static uint32_t phy(int link, int control) {
        uint32_t v = 0xdead;
        return bcm_port_phy_control_get(kUnit, link, control, &v) == 0 ? v : 0xdead;
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A link without
    // programmed taps still reads successfully and gives zeros.
    static bcm_port_phy_tx_t taps(int link) {
        bcm_port_phy_tx_t tx{};
        EXPECT_EQ(bcm_port_phy_tx_get(kUnit, link, &tx), 0);
        return tx;
    }
};

// Words 1 to 6 are the taps pre2, pre, main, post, post2 and post3, here -2, -18, 140, -10, 3, 4.
// The last word is 0 here and 1 in kPam4Er, and the two records lead to the non-ER and the ER
// setting.
const int32_t kPam4[11] = {1, -2, -18, 140, -10, 3, 4, 7, 8, 1, 0};
const int32_t kPam4Er[11] = {0, 0, -20, 150, 0, 0, 0, 0, 0, 0, 1};
// Pre, main and post, then a fourth word that the fe3200 family writes as driver current. On the
// fe9600 it shows up in the trace but not among the taps read back.
const int32_t kNrz[4] = {-8, 80, -6, 99};

// Skips unit_of_class(), so the class is still 0 and both calls must give up before they need an
// SDK unit.
TEST_F(LinkSi, WithoutAnAsicClassSetAnswers20AndCheckTracesIt) {
    bind();
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 4, 27000, kNrz, 0, 0), SFE_HAL_SI_BAD_CLASS);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 4, 27000, kNrz, 0), SFE_HAL_SI_BAD_CLASS);
    EXPECT_TRUE(has_line(hal_lines(), "asic 0 link 4 : Invalid asic class 0\n\n"));
}

TEST_F(LinkSi, Fe9600TakesThePathOfTheFarEnd) {
    unit_of_class(SFE_HAL_ASIC_CLASS_FE9600);
    // A J2-class far end: six taps in PAM4 with the precoder and gray controls.
    ASSERT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 5, 27069, kPam4, 0, 0), SFE_HAL_SI_OK);
    bcm_port_phy_tx_t tx = taps(5);
    // Comparing whole vectors prints all the taps on a failure. The last two entries are the tap
    // mode and the signalling mode, 1 and 1 for PAM4 against 0 and 0 on the NRZ link below.
    EXPECT_EQ(
        (std::vector<int>{tx.pre2, tx.pre, tx.main, tx.post, tx.post2, tx.post3, tx.tx_tap_mode, tx.signalling_mode}),
        (std::vector<int>{-2, -18, 140, -10, 3, 4, 1, 1}));
    EXPECT_EQ(phy(5, SFE_PHY_CTL_PAM4_PRECODER), 1u);
    EXPECT_EQ(phy(5, SFE_PHY_CTL_PAM4_GRAY), 1u);
    bcm_port_resource_t res{};
    ASSERT_EQ(bcm_port_resource_get(kUnit, 5, &res), 0);
    EXPECT_EQ(res.speed, 53125);
    EXPECT_EQ(res.link_training, 0);
    // Masking with both reach bits proves that NON_ER is set and ER is clear, while other lane
    // bits may take any value.
    EXPECT_EQ(res.phy_lane_config & (SFE_PORT_LANE_CFG_ER | SFE_PORT_LANE_CFG_NON_ER), SFE_PORT_LANE_CFG_NON_ER);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 5, 27069, kPam4, 0), SFE_HAL_SI_OK);
    // Any other far end: three taps in NRZ, both PAM4 controls off.
    ASSERT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 6, 27000, kNrz, 0, 0), SFE_HAL_SI_OK);
    tx = taps(6);
    EXPECT_EQ((std::vector<int>{tx.pre, tx.main, tx.post, tx.tx_tap_mode, tx.signalling_mode}),
              (std::vector<int>{-8, 80, -6, 0, 0}));
    // A plain 0 means the control was written as off; an untouched one would read 0xdead.
    EXPECT_EQ(phy(6, SFE_PHY_CTL_PAM4_PRECODER), 0u);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 6, 27000, kNrz, 0), SFE_HAL_SI_OK);
    const auto lines = hal_lines();
    // The trace prints the address of the record, so the expected text has to be built from the
    // same kNrz pointer.
    EXPECT_TRUE(has_line(lines, format("unit 0 link 6 : Coefficient and TX Control set for FE9600 (%p) "
                                       "-8:80:-6:99\n\n",
                                       static_cast<const void *>(kNrz))));
    // A read-back that differs is a mismatch; the NRZ values checked against PAM4 too.
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 6, 27000, kPam4, 0), SFE_HAL_SI_FAILED);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 6, 27069, kPam4, 0), SFE_HAL_SI_FAILED);
    EXPECT_TRUE(
        has_line(hal_lines(), "current pre_emphasis=-8 main_emphasis=80 post=-6tab_mode=0 SignallingMode=0 \n\n"));
}

// The last argument marks the link as ANLT. The record then only picks the reach control, and its
// taps are ignored because link training takes over.
TEST_F(LinkSi, Fe9600AnltSetsOnlyTheReachControlAndChecksNothing) {
    unit_of_class(SFE_HAL_ASIC_CLASS_FE9600);
    ASSERT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 7, 27044, kPam4Er, 0, 1), SFE_HAL_SI_OK);
    EXPECT_EQ(phy(7, SFE_PHY_CTL_ER_NODE), 1u);
    // The opposite control stays unwritten; it is not cleared to 0.
    EXPECT_EQ(phy(7, SFE_PHY_CTL_NON_ER_NODE), 0xdeadu);
    EXPECT_EQ(taps(7).main, 0);  // no taps written
    bcm_port_resource_t res{};
    ASSERT_EQ(bcm_port_resource_get(kUnit, 7, &res), 0);
    EXPECT_EQ(res.link_training, 1);
    EXPECT_EQ(res.phy_lane_config & (SFE_PORT_LANE_CFG_ER | SFE_PORT_LANE_CFG_NON_ER), SFE_PORT_LANE_CFG_ER);
    EXPECT_TRUE(has_line(hal_lines(), "ER Node is set for unit : 0 link : 7 \n"));
    ASSERT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 8, 27044, kPam4, 0, 1), SFE_HAL_SI_OK);
    EXPECT_EQ(phy(8, SFE_PHY_CTL_NON_ER_NODE), 1u);
    // Link 8 holds no taps, so a real comparison with main 140 would fail. OK therefore proves
    // that the check returns before comparing.
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 8, 27044, kPam4, 1), SFE_HAL_SI_OK);
    EXPECT_TRUE(has_line(hal_lines(), "unit 0 link 8: ANLT Link - NO SI Coefficients, No need to verify\n"));
    // Nothing to program or compare without a record.
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 9, 27044, nullptr, 0, 0), SFE_HAL_SI_OK);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 9, 27044, nullptr, 0), SFE_HAL_SI_OK);
    EXPECT_TRUE(has_line(hal_lines(), "unit 0 link 9 : Coefficient is NULL\n"));
}

// The order is pre, main, post, driver current, each a separate SDK call. There is no rollback, so
// a failure midway leaves the earlier controls changed.
TEST_F(LinkSi, Fe3200WritesFourControlsAndStopsAtTheFirstFailure) {
    unit_of_class(SFE_HAL_ASIC_CLASS_FE3200);
    ASSERT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 3, 27000, kNrz, 0, 0), SFE_HAL_SI_OK);
    // The SDK control is unsigned, so negative taps come back as their 32-bit two's complement: -8
    // reads as 0xFFFFFFF8.
    EXPECT_EQ(phy(3, SFE_PHY_CTL_TX_FIR_PRE), static_cast<uint32_t>(-8));
    EXPECT_EQ(phy(3, SFE_PHY_CTL_TX_FIR_MAIN), 80u);
    EXPECT_EQ(phy(3, SFE_PHY_CTL_TX_FIR_POST), static_cast<uint32_t>(-6));
    EXPECT_EQ(phy(3, SFE_PHY_CTL_DRIVER_CURRENT), 99u);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 3, 27000, kNrz, 0), SFE_HAL_SI_OK);
    // Differs from kNrz only in the fourth word, 98 against 99, which proves that this family
    // compares the driver current too.
    const int32_t other[4] = {-8, 80, -6, 98};
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 3, 27000, other, 0), SFE_HAL_SI_FAILED);
    EXPECT_TRUE(has_line(hal_lines(),
                         "current value pre_emphasis=-8 main_emphasis=80 driver_current 99 "
                         "post_driver_current=-6 \n\n"));
    // The second control fails: the first stays written.
    ASSERT_EQ(sdk_test_phy_control_fail(kUnit, 4, SFE_PHY_CTL_TX_FIR_MAIN, SDK_E_FAIL), 0);
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 4, 27000, kNrz, 0, 0), SFE_HAL_SI_FAILED);
    EXPECT_EQ(phy(4, SFE_PHY_CTL_TX_FIR_PRE), static_cast<uint32_t>(-8));
    EXPECT_EQ(phy(4, SFE_PHY_CTL_TX_FIR_POST), 0xdeadu);
    const auto lines = hal_lines();
    // Only the start and the end of the line are matched, because the source line number between
    // them moves whenever the HAL file is edited.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
        return l.rfind("unit 0 link 4 : bcm_port_phy_control_set failed at line ", 0) == 0 &&
               l.find(" with -11\n\n") != std::string::npos;
    }));
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_check(kUnit, 4, 27000, kNrz, 0), SFE_HAL_SI_FAILED);
    // A refused SDK call fails the step too.
    tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_BCM_INIT;
    EXPECT_EQ(sfe_hal_sdk_link_coefficient_set(kUnit, 5, 27000, kNrz, 0, 0), SFE_HAL_SI_FAILED);
    // NORMAL is restored before the read-back, so that 0xdead below means "not written" and cannot
    // come from a refused get.
    tsapi_p->unit[kUnit].state = SFE_ASIC_STATE_NORMAL;
    EXPECT_EQ(phy(5, SFE_PHY_CTL_TX_FIR_PRE), 0xdeadu);
}

// Training needs both the ANLT flag and 53125: 25000 with the flag gives 0, and so does 53125
// without it. The NON_ER lane bit follows the speed alone.
TEST_F(LinkSi, PortPropertySetEnablesLinkTrainingOnlyAtTheHigherSpeed) {
    unit_of_class(SFE_HAL_ASIC_CLASS_FE9600);
    struct Case {
        uint32_t speed;
        uint8_t anlt;
        int training;
        int lane_bits;
    } cases[] = {{25000, 1, 0, 0}, {53125, 1, 1, SFE_PORT_LANE_CFG_NON_ER}, {53125, 0, 0, SFE_PORT_LANE_CFG_NON_ER}};
    int link = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(format("%u %u", c.speed, c.anlt));
        // This function answers 1 for success and 0 for failure, the reverse of the SDK calls
        // around it.
        ASSERT_EQ(sfe_hal_port_property_set(kUnit, link, c.speed, c.anlt), 1);
        bcm_port_resource_t res{};
        ASSERT_EQ(bcm_port_resource_get(kUnit, link, &res), 0);
        EXPECT_EQ(res.speed, static_cast<int>(c.speed));
        EXPECT_EQ(res.link_training, c.training);
        // Compared without a mask, so any extra lane bit fails the case.
        EXPECT_EQ(res.phy_lane_config, c.lane_bits);
        link++;
    }
    sdk_test_fail("bcm_port_resource_set", kUnit, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_hal_port_property_set(kUnit, 20, 25000, 0), 0);
    EXPECT_TRUE(
        has_line(hal_lines(), "sfe_hal_port_property_set: bcm_port_resource_set Failed, unit 0 link 20 rv -11 \n\n"));
    EXPECT_EQ(sfe_hal_port_property_set(kUnit, 500, 25000, 0), 0);  // no such port
}

TEST_F(LinkSi, RetimerCoefficientsByFarEndSideAndVersion) {
    bind();
    int32_t out[11];
    // Takes the far end, side and version first, an order that differs from the call below.
    // Filling the buffer with 77 exposes words the function leaves alone, such as word 3 in both
    // the NRZ and the PAM4 results.
    auto get = [&](uint32_t far, uint32_t side, uint32_t major, uint32_t minor, uint32_t lane) {
        for (int32_t &w : out) w = 77;
        return retimer_config_fabric_coefficients(0, 27037, 0, lane, out, major, minor, far, side);
    };
    ASSERT_EQ(get(27000, RETIMER_CFG_SIDE_SYS, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 5)), (std::vector<int32_t>{-6, 69, 0, 77, 0}));
    EXPECT_EQ(out[5], 77);  // not written for an NRZ entry
    // The settings change between versions 0.502 and 0.503. Version 1.0 gets the newer ones
    // although its minor number is 0, so the major number has to be compared first.
    ASSERT_EQ(get(27000, RETIMER_CFG_SIDE_SYS, 0, 502, 1), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{-12, 89, -4}));
    ASSERT_EQ(get(27000, RETIMER_CFG_SIDE_SYS, 0, 503, 1), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{-14, 89, -8}));
    ASSERT_EQ(get(27000, RETIMER_CFG_SIDE_SYS, 1, 0, 1), 0);
    EXPECT_EQ(out[0], -14);
    // PAM4: words 2-4 first, then the mode and the remaining words.
    ASSERT_EQ(get(27044, RETIMER_CFG_SIDE_SYS, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 11)), (std::vector<int32_t>{-20, 136, -12, 77, 1, 0, 1, 0, 0, 0, 0}));
    ASSERT_EQ(get(27050, RETIMER_CFG_SIDE_SYS, 0, 600, 0), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{-20, 148, 0}));
    // A far end without a table: the default, traced by side.
    ASSERT_EQ(get(27069, RETIMER_CFG_SIDE_SYS, 0, 0, 0), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 3)), (std::vector<int32_t>{-6, 69, 0}));
    EXPECT_TRUE(has_line(hal_lines(), "SYS Default, using Hzl100 serdes settings!\n\n"));
    ASSERT_EQ(get(27069, RETIMER_CFG_SIDE_LINE, 0, 0, 0), 0);
    EXPECT_TRUE(has_line(hal_lines(), "Line Default, using Hzl100 serdes settings!\n\n"));
    // Bad arguments and other boards.
    EXPECT_EQ(retimer_config_fabric_coefficients(0, 27037, 18, 0, out, 0, 0, 27000, 1), -2);
    EXPECT_EQ(retimer_config_fabric_coefficients(0, 27037, 0, 8, out, 0, 0, 27000, 1), -2);
    EXPECT_EQ(retimer_config_fabric_coefficients(6, 27037, 0, 0, out, 0, 0, 27000, 1), -2);
    EXPECT_EQ(retimer_config_fabric_coefficients(0, 27037, 0, 0, out, 0, 0, 27000, 2), -2);
    EXPECT_EQ(retimer_config_fabric_coefficients(0, 27037, 0, 0, nullptr, 0, 0, 27000, 1), -2);
    EXPECT_EQ(retimer_config_fabric_coefficients(0, 27004, 0, 0, out, 0, 0, 27000, 1), -5);
    // Every entry of the table is there.
    for (uint32_t slot = 0; slot < RETIMER_CFG_SLOTS; slot++) {
        for (uint32_t rt = 0; rt < RETIMER_CFG_RETIMERS; rt++) {
            // Lane 7 is the highest lane, so a table row that is too short would show up here.
            EXPECT_EQ(retimer_config_fabric_coefficients(slot, 27037, rt, 7, out, 0, 0, 27062, 0), 0);
        }
    }
}

TEST_F(LinkSi, PolaritySwapAndLaneMapOfBoard27037Only) {
    // The result is indexed by retimer, with four mask words each; index 17 is the last one.
    // Boards without a table give null, which callers must test before indexing.
    const retimer_pn_swap_t *pn = retimer_config_get_pn_swap(27037);
    ASSERT_NE(pn, nullptr);
    EXPECT_EQ((std::vector<uint32_t>(pn[5].mask, pn[5].mask + 4)), (std::vector<uint32_t>{0xFE, 0, 0, 0x75}));
    EXPECT_EQ((std::vector<uint32_t>(pn[9].mask, pn[9].mask + 4)), (std::vector<uint32_t>{0xCF, 0, 0xFF, 0x01}));
    EXPECT_EQ(pn[17].mask[0], 0x0Fu);
    EXPECT_EQ(retimer_config_get_pn_swap(27004), nullptr);
    const retimer_ln_map_t *map = retimer_config_get_ln_map(27037);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->lane_count, 8u);
    // Both maps are the identity: lane i stays lane i in each direction.
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(map->map_a[i], i);
        EXPECT_EQ(map->map_b[i], i);
    }
    EXPECT_EQ(retimer_config_get_ln_map(27043), nullptr);
    EXPECT_EQ(sfe_is_far_end_lc_j2_card(27070), 1);
    EXPECT_EQ(sfe_is_far_end_lc_j2_card(27045), 0);
}

}  // namespace
