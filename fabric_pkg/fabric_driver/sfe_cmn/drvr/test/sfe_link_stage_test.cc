// One link taken down and brought up in stages on the simulated SDK: the
// coefficients of the far end in the model, the port configuration, the
// retimer sides and the ANLT steps of a retimer board, and the warm-boot form.
#include <mutex>
#include <string>
#include <vector>

#include "fabric_quenby_soc.h"
#include "fabric_test_text.h"
#include "ktrail_test.h"
#include "retimer_lib_test.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_shr.h"
#include "sdk_test.h"
#include "sfe_hal_link_si.h"
#include "sfe_hal_retimer.h"
#include "sfe_hooks.h"
#include "sfe_link_cfg_fixture.h"
#include "sfe_pdlib.h"

namespace {

using fabric_test::format;
using sfe_test::kJ2Card;
using sfe_test::kNrzCard;
using sfe_test::LinkCfgTest;

// These cases use the board the base fixture sets up by itself. The coefficient lookup further
// down names it as 27043.
class LinkStageTest : public LinkCfgTest {};

// Each row sets one of the four fields, so either direction alone is enough to hold the call off.
// The call still returns 0: a link left alone is no error to the caller.
TEST_F(LinkStageTest, LinksInMaintenanceOrRecoveryAreLeftAlone) {
    struct Case {
        uint32_t rx_admin, tx_admin, rx_oper, tx_oper;
    } cases[] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(format("%u %u %u %u", c.rx_admin, c.tx_admin, c.rx_oper, c.tx_oper));
        wire(2, 0, 2, kNrzCard);
        rx(2).admin_state = c.rx_admin;
        tx(2).admin_state = c.tx_admin;
        rx(2).oper_state = c.rx_oper;
        tx(2).oper_state = c.tx_oper;
        // The 7 is a marker. A take-down resets this field to 255, so finding 7 afterwards shows
        // that the call did not even start one.
        rx(2).hw_far_end_link.link_num = 7;
        EXPECT_EQ(sfe_sdk_link_configure(0, 2, 1), 0u);
        EXPECT_EQ(port_on(2), 0);
        EXPECT_EQ(rx(2).hw_far_end_link.link_num, 7u);
        EXPECT_EQ(tx(2).link_bringup_stage, 0u);
    }
    // Here the arguments themselves are bad, link 192 on a good unit and then unit 40, and the
    // call does report an error.
    EXPECT_EQ(sfe_sdk_link_configure(0, 192, 1), static_cast<uint64_t>(SFE_RC_INVALID));
    EXPECT_EQ(sfe_sdk_link_configure(40, 0, 1), static_cast<uint64_t>(SFE_RC_INVALID));
}

TEST_F(LinkStageTest, ALinkWithoutAnExpectedFarEndOnlyGoesDown) {
    // The records are valid but wire() is not called, so there is no expected far end to choose
    // coefficients for.
    rx(2).is_link_valid = tx(2).is_link_valid = 1;
    // The port is switched on behind the driver's back, so that the take-down has something to
    // switch off.
    ASSERT_EQ(bcm_port_enable_set(0, 2, 1), 0);
    rx(2).oper_state = SFE_LINK_OPER_UP;
    // A request to enable comes first and must end just like the request to disable. The second
    // round starts from a link that is already down and must give the same picture.
    for (uint32_t enable : {1u, 0u}) {
        SCOPED_TRACE(enable);
        EXPECT_EQ(sfe_sdk_link_configure(0, 2, enable), 0u);
        EXPECT_EQ(port_on(2), 0);
        EXPECT_EQ(tx(2).oper_state, SFE_LINK_OPER_DN);
        EXPECT_EQ(rx(2).oper_state, SFE_LINK_OPER_DN);
        EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 2));
        // 255 stands for no far end found. The take-down has to forget the old neighbour, or a
        // later comparison would use stale data.
        EXPECT_EQ(rx(2).hw_far_end_link.link_num, 255u);
        EXPECT_EQ(rx(2).hw_far_end_link.asic_id.rack_num, 255u);
    }
    // Taking it down isolates it first (here only read: no RX-LOS handling).
    EXPECT_TRUE(traced("sfe_sdk_link_configure : unit 0 link 2 (DISABLED)\n"));
    EXPECT_EQ(tx(2).link_bringup_stage, 0u);
}

TEST_F(LinkStageTest, OneCallBringsALinkUpWithTheCoefficientsOfItsFarEnd) {
    wire(1, 0, 1, kNrzCard);
    ASSERT_EQ(sfe_sdk_link_configure(0, 1, 1), 0u);
    // On this board one call runs through all the steps, so the stage is already at its end when
    // the call returns.
    EXPECT_EQ(tx(1).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_FE_SIDE_END));
    EXPECT_EQ(port_on(1), 1);
    EXPECT_EQ(tx(1).oper_state, SFE_LINK_OPER_UP);
    EXPECT_TRUE(tx(1).link_event & SFE_LINK_EVT_UNISOLATED);
    EXPECT_TRUE(tx(1).link_event & SFE_LINK_EVT_POWER_UP);
    EXPECT_EQ(sdk_test_link_up(0, 1), 1);
    // The taps the platform's table gives this link towards an NRZ line card.
    uint8_t found = 0;
    // The expected taps come from the same table the driver uses, so the test follows a change of
    // the table. It checks that the right row reaches the port, not the numbers in it.
    const int32_t *want = sfe_hal_get_si_coefficient(0, 27043, 0, 0, 1, 2, 4, kNrzCard, &found, 0, 0);
    ASSERT_EQ(found, 1);
    bcm_port_phy_tx_t taps{};
    ASSERT_EQ(bcm_port_phy_tx_get(0, 1, &taps), 0);
    // The first three table entries are pre, main and post in this order. The 0 at the end is the
    // expected tap mode and does not come from the table.
    EXPECT_EQ((std::vector<int>{taps.pre, taps.main, taps.post, taps.tx_tap_mode}),
              (std::vector<int>{want[0], want[1], want[2], 0}));
    // The far end the model wires to the link.
    bcm_fabric_link_connectivity_t c{};
    ASSERT_EQ(bcm_fabric_link_connectivity_status_single_get(0, 1, &c), 0);
    EXPECT_EQ(c.link_id, 1);
    EXPECT_EQ(static_cast<uint32_t>(c.device_type), rx(1).far_end_link.node_stage);
    // Again without a take-down in between the stage stays: straight to power.
    ASSERT_EQ(sfe_sdk_link_configure(0, 1, 1), 0u);
    // The second call starts at the end stage and finds no step to run, yet the port must be on
    // after it.
    EXPECT_EQ(port_on(1), 1);
}

// The far card type alone decides this. With kJ2Card the port is set to train, and no coefficients
// are written from the table.
TEST_F(LinkStageTest, AJ2FarEndTrainsItselfAndGetsTheHigherPortSpeed) {
    wire(5, 1, 1, kJ2Card);
    ASSERT_EQ(sfe_sdk_link_configure(0, 5, 1), 0u);
    EXPECT_TRUE(traced("sfe_sdk_link_configure: enable ANLT for unit 0 link 5\n"));
    bcm_port_resource_t res{};
    ASSERT_EQ(bcm_port_resource_get(0, 5, &res), 0);
    // Read back from the SDK, this shows that training was really requested on the port and not
    // only announced in the trace.
    EXPECT_EQ(res.link_training, 1);
    bcm_port_phy_tx_t taps{};
    ASSERT_EQ(bcm_port_phy_tx_get(0, 5, &taps), 0);
    EXPECT_EQ(taps.tx_tap_mode, 0);  // no taps: training finds them
    EXPECT_EQ(port_on(5), 1);
}

// A failed step leaves the stage at its start value. That is how the next call knows to repeat the
// step instead of going on to power.
TEST_F(LinkStageTest, FailedStepsKeepTheirStage) {
    // A far end the platform has no line-card row for: the port configuration fails.
    wire(2, 0, 2, 99999);
    EXPECT_EQ(sfe_sdk_link_configure(0, 2, 1), SFE_LINK_CFG_PORT_FAIL);
    EXPECT_EQ(tx(2).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_FE_SIDE_ST));
    EXPECT_EQ(port_on(2), 0);
    // The coefficients do not read back.
    wire(3, 0, 3, kNrzCard);
    // The last argument limits the fault to one call. The retry below therefore succeeds without
    // the fault being cleared first.
    sdk_test_fail("bcm_port_phy_tx_get", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(sfe_sdk_link_configure(0, 3, 1), SFE_HAL_SI_FAILED);
    // The stage must not reach its end here, or the next call would power the port without having
    // verified its coefficients.
    EXPECT_EQ(tx(3).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_FE_SIDE_ST));
    EXPECT_TRUE(traced("sfe_hal_sdk_link_coefficient_check failed for unit 0 link 3, rc = 0x10\n"));
    // The next call repeats the step and succeeds.
    EXPECT_EQ(sfe_sdk_link_configure(0, 3, 1), 0u);
    EXPECT_EQ(port_on(3), 1);
    // Power refused.
    wire(4, 0, 3, kNrzCard);
    // With -1 the fault stays until it is cleared by the call with code 0. It has to be cleared
    // inside the test, so that it does not hit later calls.
    sdk_test_fail("bcm_port_enable_set", 0, SDK_E_FAIL, -1);
    EXPECT_EQ(sfe_sdk_link_configure(0, 4, 1), 16u);
    sdk_test_fail("bcm_port_enable_set", 0, 0, -1);
    // The state must stay down when power is refused, or the driver would report a link whose port
    // is off.
    EXPECT_EQ(tx(4).oper_state, SFE_LINK_OPER_DN);
}

// After a warm boot the stage is already at its end. This form writes the coefficients and
// switches the port, but does not move the stage in either direction.
TEST_F(LinkStageTest, TheWarmBootFormOnlyReappliesCoefficientsAndPower) {
    wire(1, 0, 1, kNrzCard);
    // Set by hand, because no sfe_sdk_link_configure() has run in this test to bring the stage
    // there.
    tx(1).link_bringup_stage = SFE_LINK_STG_FE_SIDE_END;
    ASSERT_EQ(sfe_sdk_link_configure_on_warm_boot(0, 1, 1), 0u);
    EXPECT_EQ(port_on(1), 1);
    EXPECT_EQ(tx(1).oper_state, SFE_LINK_OPER_UP);
    EXPECT_EQ(tx(1).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_FE_SIDE_END));
    EXPECT_TRUE(bit(dev().tx_link_oper_notif_pending, 1));
    bcm_port_phy_tx_t taps{};
    ASSERT_EQ(bcm_port_phy_tx_get(0, 1, &taps), 0);
    // The test does not compare with the table. A main tap other than 0 is enough to show that
    // coefficients were written before the port went on.
    EXPECT_NE(taps.main, 0);
    ASSERT_EQ(sfe_sdk_link_configure_on_warm_boot(0, 1, 0), 0u);
    EXPECT_EQ(port_on(1), 0);
    EXPECT_EQ(tx(1).oper_state, SFE_LINK_OPER_DN);
    EXPECT_TRUE(traced("sfe_sdk_link_configure_on_warm_boot : unit 0 link = 1 (DISABLED)\n"));
}

// The retimer library's answers and calls, in place of the platform HAL's.
struct Retimers {
    // Guards the call log and the return codes, which the hooks use while the test reads them
    // through take().
    std::mutex mutex;
    std::vector<std::string> calls;
    uint32_t enable_rc = 0;
    uint32_t status_rc = 0;
};
// The hooks are lambdas without captures, so their log and their return codes must be reachable
// through a function like this one.
Retimers &retimers() {
    static Retimers r;
    return r;
}

class RetimerBoardStageTest : public LinkCfgTest {
protected:
    // The board is chosen through setup(). The hooks are installed last, after the retimer library
    // has started, and each test begins with an empty log and return codes of 0.
    void SetUp() override {
        setup(SFE_ASIC_CLASS_FE9600, 27037);
        // The board's retimer library started, its retimers up.
        retimer_lib_test_reset();
        // Set before the library starts and taken back in TearDown(), so other fixtures do not see
        // it.
        sfe_pd_ctx_p->hw_change_bits_rcvd = 1;
        ASSERT_EQ(sfe_hal_retimer_lib_start(0, 0, 27037), 0u);
        // Retimers 3 and 9 are the two that retimer_link() uses. If either were down, the tests
        // would fail for a reason that has nothing to do with stages.
        ASSERT_EQ(retimer_lib_test_state(3), 1);
        ASSERT_EQ(retimer_lib_test_state(9), 1);
        Retimers &r = retimers();
        r.calls.clear();
        r.enable_rc = r.status_rc = 0;
        // The text puts the side before the slot and the enable flag last, unlike the parameters.
        // "enable 3/1 side 0 slot 1 0" is thus retimer 3 port 1, line side, far slot 1, being
        // switched off.
        sfe_core_hooks.hal_retimer_link_enable = [](uint32_t rt, uint32_t port, uint32_t, uint32_t, uint32_t slot,
                                                    uint32_t enable, uint32_t side) -> uint32_t {
            std::lock_guard<std::mutex> lock(retimers().mutex);
            retimers().calls.push_back(format("enable %u/%u side %u slot %u %u", rt, port, side, slot, enable));
            return retimers().enable_rc;
        };
        sfe_core_hooks.hal_retimer_link_status_check_reset = [](uint32_t rt, uint32_t port, uint32_t side,
                                                                uint32_t op) -> uint32_t {
            std::lock_guard<std::mutex> lock(retimers().mutex);
            retimers().calls.push_back(format("status %u/%u side %u op %u", rt, port, side, op));
            return retimers().status_rc;
        };
    }
    void TearDown() override {
        retimer_lib_test_reset();
        sfe_pd_ctx_p->hw_change_bits_rcvd = 0;
        LinkCfgTest::TearDown();
    }
    // A link through line-side retimer 3 port 1 and system-side retimer 9 port 2.
    void retimer_link(uint32_t l, uint32_t far_slot, uint32_t far_card) {
        // The receive record names the line-side retimer and the transmit record the system-side
        // one. Swapping them would turn 3/1 and 9/2 around in every expected call.
        wire(l, far_slot, l % 4, far_card);
        rx(l).cxp_id = 3;
        rx(l).cxp_link_id = 1;
        tx(l).cxp_id = 9;
        tx(l).cxp_link_id = 2;
        tx(l).link_event |= SFE_LINK_EVT_CXP_PRESENT;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(retimers().mutex);
        std::vector<std::string> out;
        // The swap empties the log under the lock, so each take() returns just the calls made
        // since the one before.
        out.swap(retimers().calls);
        return out;
    }
};

// The call returns RETRY after each step that needs time, and the caller has to call again. The
// stage in the transmit record carries the progress: 6, 8, 10, and then power at 10.
TEST_F(RetimerBoardStageTest, AnAnltRetimerLinkTakesFourCalls) {
    retimer_link(5, 1, kJ2Card);
    // Every one of the four calls first switches both retimers off, line side before system side,
    // even when it resumes halfway. The steps therefore list only what comes on top of this.
    const std::vector<std::string> down = {"enable 3/1 side 0 slot 1 0", "enable 9/2 side 1 slot 1 0"};
    struct Step {
        uint64_t rc;
        uint32_t stage;
        std::vector<std::string> more;
    } steps[] = {
        {SFE_LINK_CFG_RETRY, 6, {"enable 3/1 side 0 slot 1 1", "enable 9/2 side 1 slot 1 1"}},
        {SFE_LINK_CFG_RETRY, 8, {"status 9/2 side 0 op 1"}},
        {SFE_LINK_CFG_RETRY, 10, {"status 9/2 side 1 op 2"}},
        {0, 10, {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.stage);
        EXPECT_EQ(sfe_sdk_link_configure(0, 5, 1), s.rc);
        EXPECT_EQ(tx(5).link_bringup_stage, s.stage);
        std::vector<std::string> want = down;
        want.insert(want.end(), s.more.begin(), s.more.end());
        EXPECT_EQ(take(), want);
        // The port must stay off through the three retries and come on only with the call that
        // returns 0.
        EXPECT_EQ(port_on(5), s.rc == 0 ? 1 : 0);
    }
    EXPECT_EQ(tx(5).oper_state, SFE_LINK_OPER_UP);
    // A retimer link trains through its retimers: the FE side is not ANLT.
    EXPECT_FALSE(traced("enable ANLT for unit 0 link 5"));
}

// The same two disables and two enables as for an ANLT link, but no status calls and so no reason
// to return RETRY. One call gets to the last stage.
TEST_F(RetimerBoardStageTest, ARetimerLinkWithoutAnltComesUpInOneCall) {
    retimer_link(1, 0, kNrzCard);
    EXPECT_EQ(sfe_sdk_link_configure(0, 1, 1), 0u);
    EXPECT_EQ(tx(1).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_RT_SYS_SIDE_END));
    EXPECT_EQ(take(), (std::vector<std::string>{"enable 3/1 side 0 slot 0 0", "enable 9/2 side 1 slot 0 0",
                                                "enable 3/1 side 0 slot 0 1", "enable 9/2 side 1 slot 0 1"}));
    EXPECT_EQ(port_on(1), 1);
}

TEST_F(RetimerBoardStageTest, AFailedLineSideLeavesStageThreeAndTheNextCallPowersOn) {
    retimer_link(2, 0, kNrzCard);
    retimers().enable_rc = 0;
    // This hook refuses only to enable. Disabling still returns 0, so the call gets past its
    // take-down and fails at the line side, and the 20 comes back to the caller unchanged.
    sfe_core_hooks.hal_retimer_link_enable = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t enable,
                                                uint32_t) -> uint32_t { return enable ? 20u : 0u; };
    EXPECT_EQ(sfe_sdk_link_configure(0, 2, 1), 20u);
    EXPECT_EQ(tx(2).link_bringup_stage, static_cast<uint32_t>(SFE_LINK_STG_RT_LINE_SIDE_ST));
    EXPECT_EQ(port_on(2), 0);
    // No step test matches stage 3 on this board.
    EXPECT_EQ(sfe_sdk_link_configure(0, 2, 1), 0u);
    EXPECT_EQ(port_on(2), 1);
    // A take-down resets the stage.
    EXPECT_EQ(sfe_sdk_link_configure(0, 2, 0), 0u);
    // With the stage at 0 the next enable starts again from the first step.
    EXPECT_EQ(tx(2).link_bringup_stage, 0u);
    EXPECT_EQ(port_on(2), 0);
}

}  // namespace

namespace {

class Fe3200StageTest : public LinkCfgTest {
protected:
    void SetUp() override { setup(SFE_ASIC_CLASS_FE3200, 27003); }
};

// On this chip the coefficients are read back as four separate PHY controls, where the tests above
// read one record of taps.
TEST_F(Fe3200StageTest, TheFourPhyControlsOfTheFarEndsCoefficients) {
    wire(2, 0, 2, kNrzCard);
    ASSERT_EQ(sfe_sdk_link_configure(0, 2, 1), 0u);
    uint8_t found = 0;
    const int32_t *want = sfe_hal_get_si_coefficient(0, 27003, 0, 0, 2, 2, 4, kNrzCard, &found, 0, 0);
    ASSERT_NE(want, nullptr);
    // The order must match the table row: pre, main, post and driver current are want[0] to
    // want[3].
    const int controls[] = {SFE_PHY_CTL_TX_FIR_PRE, SFE_PHY_CTL_TX_FIR_MAIN, SFE_PHY_CTL_TX_FIR_POST,
                            SFE_PHY_CTL_DRIVER_CURRENT};
    for (int i = 0; i < 4; i++) {
        uint32_t v = 0;
        ASSERT_EQ(bcm_port_phy_control_get(0, 2, controls[i], &v), 0);
        // The SDK returns the control as unsigned while the table is signed, so the value is cast
        // back. A negative tap would otherwise never compare equal.
        EXPECT_EQ(static_cast<int32_t>(v), want[i]) << controls[i];
    }
    EXPECT_EQ(port_on(2), 1);
}

// The chip class is the same as in the fixture above. Only the board number differs, and with it
// the way the steps are run.
class Board27004StageTest : public LinkCfgTest {
protected:
    void SetUp() override { setup(SFE_ASIC_CLASS_FE3200, 27004); }
};

// Two calls without a take-down in between must both run the first step. On the default board the
// second call would go straight to power.
TEST_F(Board27004StageTest, EveryCallRunsEveryStepFromTheFabricElementSide) {
    wire(2, 0, 2, kNrzCard);
    ASSERT_EQ(sfe_sdk_link_configure(0, 2, 1), 0u);
    ASSERT_EQ(sfe_sdk_link_configure(0, 2, 1), 0u);
    size_t runs = 0;
    // The port looks the same after one run or two, so the test counts the trace line that the
    // first step writes on each run.
    for (const std::string &line : ktrail_test_lines(sfe_ktrail_buf_name(SFE_TRC_LINK, SFE_TRC_KIND_ERROR)))
        runs += line == "SFE_LINK_STG_FE_SIDE_ST  for unit 0 link 2 \n";
    EXPECT_EQ(runs, 2u);
    EXPECT_EQ(port_on(2), 1);
}

TEST_F(RetimerBoardStageTest, TakingALinkWithoutAFarEndDownLeavesItsRetimersAlone) {
    retimer_link(3, 0, kNrzCard);
    // A node stage of 0 withdraws the expected far end that retimer_link() has just set, while the
    // retimer numbers stay in the records.
    rx(3).far_end_link.node_stage = 0;
    ASSERT_EQ(bcm_port_enable_set(0, 3, 1), 0);
    EXPECT_EQ(sfe_sdk_link_configure(0, 3, 0), 0u);
    EXPECT_EQ(port_on(3), 0);
    EXPECT_EQ(tx(3).oper_state, SFE_LINK_OPER_DN);
    // With a far end the take-down would have logged a disable for 3/1 and for 9/2. Here the port
    // goes off and the retimers get no call at all.
    EXPECT_TRUE(take().empty());
}

}  // namespace
