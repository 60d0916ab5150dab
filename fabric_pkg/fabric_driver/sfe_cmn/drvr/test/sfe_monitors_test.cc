// The periodic monitors: discovery hands the card's units over once, when
// every unit is admin up and the request is taken; the SerDes clock monitor
// reports each change of a unit's clock-failure bitmap once. The PCI
// discovery is replaced at link time, the plug-in's clock read and multicast
// interrupt control in its operations table.
#include <string.h>

#include <string>
#include <vector>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_hal_swap.h"
#include "sfe_test_fixture.h"
#include "tickr_test.h"
#include "trevant.h"

namespace {

// One set of canned answers and recordings shared by all the fakes below. While active is false
// each fake hands its call on to the function it stands in for, so code outside a Monitors test
// sees the usual behaviour.
struct Fakes {
    bool active = false;
    int discover_rc = 0;
    uint32_t devices = 3;
    uint32_t lcpll = 0;
    long request_rc = 0;
    std::vector<std::pair<uint32_t, uint8_t>> mcast;  // (unit, enable) in call order
    std::vector<sfe_bringup_request_t> requests;
};
Fakes f;

}  // namespace

extern "C" {
int __real_fabric_hal_devices_discover(uint32_t, uint32_t, uint32_t, fabric_pci_info_t *);
// The linker's symbol wrapping sends calls here, while the __real_ name still reaches the
// original; both need C linkage to match the symbol names. With the fake active the table t is not
// filled in, so a caller gets just the return code and the faked device count.
int __wrap_fabric_hal_devices_discover(uint32_t pd, uint32_t required, uint32_t ignored, fabric_pci_info_t *t) {
    return f.active ? f.discover_rc : __real_fabric_hal_devices_discover(pd, required, ignored, t);
}
uint32_t __real_fabric_hal_get_num_devices_discovered(const fabric_pci_info_t *);
uint32_t __wrap_fabric_hal_get_num_devices_discovered(const fabric_pci_info_t *t) {
    return f.active ? f.devices : __real_fabric_hal_get_num_devices_discovered(t);
}
}

// The ASIC HAL's side, through its operations tables (sfe_hal_swap.h).
namespace {

// Instantiated once per ASIC class: a table entry is a plain function pointer with no context
// argument, so the class has to be part of the function itself for the pass-through to find the
// entry it replaced.
template <uint32_t C>
void control_mcast_interrupts(uint32_t unit, uint8_t enable) {
    if (f.active) {
        f.mcast.emplace_back(unit, enable);
        return;
    }
    auto op =
        sfe_test::replaced<sfe_asic_hal_control_mcast_interrupts_fn>(C, SFE_ASIC_HAL_POS_CONTROL_MCAST_INTERRUPTS);
    if (op != nullptr) op(unit, enable);
}

template <uint32_t C>
void detect_serdes_clock(uint32_t unit, uint32_t *flags) {
    // The flags are ORed in, so with f.lcpll at 0 the caller's word stays as it was. A recovery
    // can be seen only if the caller starts from a cleared word.
    if (f.active) {
        *flags |= f.lcpll;  // the plug-in only ever sets flags
        return;
    }
    auto op = sfe_test::replaced<sfe_asic_hal_detect_serdes_clock_fn>(C, SFE_ASIC_HAL_POS_DETECT_SERDES_CLOCK);
    if (op != nullptr) op(unit, flags);
}

constexpr uint32_t kA = SFE_ASIC_CLASS_FE3200;
constexpr uint32_t kB = SFE_ASIC_CLASS_FE9600;

}  // namespace

namespace sfe_test {

// Each row ties a position in the operations table to one replacement per class, kA first and kB
// second. The position must match the signature of the functions beside it.
const HalSwap kMonitorSwaps[] = {
    {SFE_ASIC_HAL_POS_CONTROL_MCAST_INTERRUPTS,
     per_class<&control_mcast_interrupts<kA>, &control_mcast_interrupts<kB>>},
    {SFE_ASIC_HAL_POS_DETECT_SERDES_CLOCK, per_class<&detect_serdes_clock<kA>, &detect_serdes_clock<kB>>},
};
const size_t kMonitorSwapCount = sizeof kMonitorSwaps / sizeof kMonitorSwaps[0];

}  // namespace sfe_test

namespace {

// Sets up one powered card in slot 0 with three units, all admin up, and discovery not yet done.
// The tests then take away or change just what they are about.
class Monitors : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The tables the fakes are swapped into.
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
        // Assigned only after the HAL tables are initialised, so any call made until then still
        // passes through. The fresh object also empties the recordings of the previous test.
        f = Fakes();
        f.active = true;
        kolvane_info_t *k = kolvane_info_p;
        memset(k->card, 0, sizeof k->card);
        k->card[0].powered = 1;
        k->card[0].pd_card_type = QUENBY_PD_FC_A16;
        k->hotplug_asics_mask = 0;
        sfe_discovery_done = 0;
        // Zero is the admin up state: with units 0 and 2 set to 1, the first test gets an
        // admin_up_mask of 0x2.
        for (uint32_t u = 0; u < 3; u++) k->device[u].admin_state = 0;
        // The driver compares against the bitmap it last reported, so a value left by another test
        // would swallow or add a report.
        memset(sfe_lcpll_err_reported, 0, sizeof sfe_lcpll_err_reported);
        // The request is recorded before the result is returned, so refused requests count in
        // f.requests as well.
        sfe_core_hooks.reset_recover_asics = [](int slot, uint64_t mask, int type) {
            f.requests.push_back({slot, mask, type, f.request_rc});
            return f.request_rc;
        };
        // Multicast is off for every test here, which is why the FGID retry timer is left alone in
        // the connection timer test.
        sfe_core_hooks.hal_is_multicast_enabled = [] { return 0; };
    }
    void TearDown() override {
        f.active = false;
        kolvane_info_t *k = kolvane_info_p;
        memset(k->card, 0, sizeof k->card);
        for (uint32_t u = 0; u < 3; u++) k->device[u].admin_state = 1;
        sfe_discovery_done = 0;
        DriverTest::TearDown();
    }
};

TEST_F(Monitors, DiscoveryHandsTheUnitsOverOnceAllAreAdminUpAndTheRequestIsTaken) {
    kolvane_info_t *k = kolvane_info_p;
    // Only unit 1 stays up, so one bit of three is present and the handover has to wait.
    k->device[0].admin_state = 1;
    k->device[2].admin_state = 1;
    EXPECT_EQ(sfe_asic_discover_timer_handler(), 0);
    EXPECT_TRUE(sfe_test::buffer_has(
        "main-info",
        "sfe_asic_discover_timer_handler Card in slot 0 : Did not receive admin_up for all the ASICs - "
        "admin_up_mask = 0x2, asics_bmap_on_card = 0x7 \n"));
    EXPECT_TRUE(f.requests.empty());
    EXPECT_TRUE(tickr_running(&k->discovery_timer));
    // Three discovered devices give bits 0 to 2, or 0x7. The bitmaps are filled in even though the
    // handover is still pending.
    EXPECT_EQ(k->card[0].asics_bmap_on_card, 0x7u);
    EXPECT_EQ(k->hotplug_asics_mask, 0x7u);

    // All up, but the reset-recovery side refuses: asked again at the next expiry.
    k->device[0].admin_state = k->device[2].admin_state = 0;
    f.request_rc = SFE_RC_QUEUE_PUT;
    // Stopped by hand so that a running timer afterwards proves that this very call started it
    // again.
    tickr_stop(&k->discovery_timer);
    EXPECT_EQ(sfe_asic_discover_timer_handler(), 0);
    EXPECT_NE(sfe_discovery_done, SFE_DISCOVERY_DONE);
    EXPECT_TRUE(tickr_running(&k->discovery_timer));
    f.request_rc = 0;
    tickr_stop(&k->discovery_timer);
    EXPECT_EQ(sfe_asic_discover_timer_handler(), 0);
    // One refused request and one accepted; the first call, with two units down, made none.
    ASSERT_EQ(f.requests.size(), 2u);
    EXPECT_EQ(f.requests[1].mask, 0x7u);
    EXPECT_EQ(f.requests[1].init_type, SFE_INIT_PON);
    EXPECT_EQ(sfe_discovery_done, SFE_DISCOVERY_DONE);
    EXPECT_FALSE(tickr_running(&k->discovery_timer));
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_asic_discover_timer_handler: Reset and initialize 3 devices\n"));
    // Done: later expiries hand nothing over.
    EXPECT_EQ(sfe_asic_discover_timer_handler(), 0);
    EXPECT_EQ(f.requests.size(), 2u);

    // A failed discovery or an unpowered card only postpones.
    sfe_discovery_done = 0;
    for (int variant = 0; variant < 2; variant++) {
        // Each variant has a single cause: first discovery fails on a powered card, then discovery
        // succeeds but the card has no power.
        f.discover_rc = variant == 0 ? -1 : 0;
        k->card[0].powered = variant == 0 ? 1 : 0;
        tickr_stop(&k->discovery_timer);
        EXPECT_EQ(sfe_asic_discover_timer_handler(), 0);
        EXPECT_TRUE(tickr_running(&k->discovery_timer));
    }
    EXPECT_EQ(f.requests.size(), 2u);
}

TEST_F(Monitors, EachChangeOfTheClockFailureBitmapIsReportedOnce) {
    // The card's class selects the operations table, so the clock read lands in the kB instance of
    // the fake.
    kolvane_info_p->card[0].asic_class = SFE_ASIC_CLASS_FE9600;
    // Five readings give three reports: the first 0 equals the cleared state, 0x2 is new, the
    // second 0x2 is silent, 0x6 is a change although a failure is already known, and the last 0 is
    // the recovery.
    const uint32_t steps[] = {0, 0x2, 0x2, 0x6, 0};
    std::vector<std::string> reports;
    for (uint32_t v : steps) {
        // Without clearing, a line from an earlier step would be collected again and look like a
        // repeated report.
        sfe_test::clear_buffers();
        f.lcpll = v;
        EXPECT_EQ(sfe_asic_check_serdes_clock(1), 0);
        for (const std::string &l : ktrail_test_lines("main-error"))
            if (l.find("SerDes Clock") != std::string::npos) reports.push_back(l);
    }
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "sfe_asic_check_serdes_clock: SerDes Clock Failure at R/S/I 0/0/0 lcpll_err=0x2\n",
                           "sfe_asic_check_serdes_clock: SerDes Clock Failure at R/S/I 0/0/0 lcpll_err=0x6\n",
                           "sfe_asic_check_serdes_clock: SerDes Clock Recover at R/S/I 0/0/0 lcpll_err=0x0\n",
                       }));
    EXPECT_EQ(sfe_asic_check_serdes_clock(36), SFE_RC_INVALID);
    // No unit serves: each expiry looks at all and starts again from unit 0.
    kolvane_info_p->lcpll_mon_next_unit = 5;
    sfe_serdes_lcpll_mon_timer_handler();
    EXPECT_EQ(kolvane_info_p->lcpll_mon_next_unit, 0u);
    EXPECT_TRUE(tickr_running(&kolvane_info_p->serdes_lcpll_mon_timer));
}

TEST_F(Monitors, OnlyTheLastUnitOfAPassKeepsItsMulticastInterrupts) {
    kolvane_info_t *k = kolvane_info_p;
    k->card[0].asic_class = SFE_ASIC_CLASS_FE9600;  // the class whose plug-in the calls reach
    for (uint32_t u : {3u, 7u}) {
        k->device[u].is_valid = 1;
        k->device[u].asic_oper_state = 1;
    }
    sfe_manage_mcast_interrupts(3);
    sfe_manage_mcast_interrupts(7);
    using Call = std::pair<uint32_t, uint8_t>;
    // Read in pairs, one pair per call: each call goes through both serving units in ascending
    // order, switching on the unit it was given and switching off the other. After the second call
    // only unit 7 is left enabled.
    EXPECT_EQ(f.mcast, (std::vector<Call>{{3, 1}, {7, 0}, {3, 0}, {7, 1}}));
    // The fixture's TearDown resets only the admin state of units 0 to 2, so these two have to be
    // put back here.
    for (uint32_t u : {3u, 7u}) {
        k->device[u].is_valid = 0;
        k->device[u].asic_oper_state = 0;
    }
}

TEST_F(Monitors, ExpiredRetryTimersOfConnectionsWithoutRetryStateStop) {
    kolvane_info_t *k = kolvane_info_p;
    // With the clock frozen, timers expire only when the test advances it, so the running,
    // sleeping and awake checks do not depend on how fast the test runs.
    tickr_test_clock_freeze();
    const tickr_time_t now = {0, 0};
    for (int i : {SFE_SVC_PM, SFE_SVC_FGID, SFE_SVC_CM}) tickr_start(&k->svc_conn[i].retry_timer, &now);
    // Only CM gets retry state, so of the two serviced connections its timer is restarted while
    // PM's is stopped.
    k->svc_conn[SFE_SVC_CM].state = 1;
    tickr_test_clock_advance(1);
    sfe_process_conn_mgmt_timers();
    EXPECT_FALSE(tickr_running(&k->svc_conn[SFE_SVC_PM].retry_timer));
    EXPECT_TRUE(tickr_running_and_sleeping(&k->svc_conn[SFE_SVC_CM].retry_timer));  // restarted for 30 s
    EXPECT_TRUE(tickr_running_and_awake(&k->svc_conn[SFE_SVC_FGID].retry_timer));   // no multicast: not serviced
    // Stopped before the clock is released, so none of them is left to fire in real time.
    for (int i : {SFE_SVC_PM, SFE_SVC_FGID, SFE_SVC_CM}) tickr_stop(&k->svc_conn[i].retry_timer);
    k->svc_conn[SFE_SVC_CM].state = 0;
    tickr_test_clock_release();
}

}  // namespace
