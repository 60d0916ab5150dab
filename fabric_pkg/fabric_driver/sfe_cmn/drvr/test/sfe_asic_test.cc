// ASIC bring-up on the reset-recovery threads: power-on to NORMAL for both
// families, a failing SDK step at each point of the sequence, the tear-down
// walk, refused requests, hard reset, power-on reset on error and warm boot.
#include <functional>
#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "fabric_hal_pci.h"
#include "sal_config.h"
#include "sal_config_test.h"
#include "sdk_bcm.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_hal_fabric.h"
#include "sfe_host_msg.h"
#include "sfe_sim_ctl.h"
#include "trevant.h"
#include "zeb_errmsg_test.h"

namespace {

using sfe_test::buffer_has;
using States = std::vector<uint32_t>;

// Short names for the walks below, which list states in the order the driver logs them.
constexpr uint32_t NONE = SFE_ASIC_STATE_NONE, CREATED = SFE_ASIC_STATE_DEVICE_CREATED,
                   ONLINE = SFE_ASIC_STATE_DEVICE_ONLINE, DEINIT_START = SFE_ASIC_STATE_DEINIT_START,
                   INTR_DEINIT = SFE_ASIC_STATE_INTR_DEINIT, BCM_DETACH = SFE_ASIC_STATE_BCM_DETACH,
                   SOC_DEINIT = SFE_ASIC_STATE_SOC_DEINIT, DEINIT_DONE = SFE_ASIC_STATE_DEINIT_DONE,
                   SOC_INIT_ST = SFE_ASIC_STATE_SOC_INIT_START, BCM_INIT_ST = SFE_ASIC_STATE_BCM_INIT_START,
                   INTR_INIT_ST = SFE_ASIC_STATE_INTR_INIT_START, SOC_INIT = SFE_ASIC_STATE_SOC_INIT,
                   BCM_INIT = SFE_ASIC_STATE_BCM_INIT, INTR_INIT = SFE_ASIC_STATE_INTR_INIT,
                   HARD_RESET = SFE_ASIC_STATE_HARD_RESET, NORMAL = SFE_ASIC_STATE_NORMAL,
                   EXCEPTION = SFE_ASIC_STATE_EXCEPTION;

// The expected power-on of an fe3200: nine states, each of the SOC, BCM and interrupt steps with a
// start and an end.
const States kFe3200Walk = {CREATED,  ONLINE,       SOC_INIT_ST, SOC_INIT, BCM_INIT_ST,
                            BCM_INIT, INTR_INIT_ST, INTR_INIT,   NORMAL};
// An fe9600 goes from SOC_INIT_ST straight to BCM_INIT_ST and logs no SOC_INIT, so it has one
// state fewer.
const States kFe9600Walk = {CREATED, ONLINE, SOC_INIT_ST, BCM_INIT_ST, BCM_INIT, INTR_INIT_ST, INTR_INIT, NORMAL};
// Port numbers, turned into mask bits by the test: 82 is bit 18 of word 1.
const int kSimPorts[] = {18, 19, 50, 51, 82, 83, 114, 115};

class BringUpTest : public sfe_test::AsicTest {};

// Runs the same checks for both families, then looks at the fe3200 register overrides on a fresh
// single unit.
TEST_F(BringUpTest, PowerOnBringsEveryUnitToNormalInParallel) {
    struct Family {
        uint32_t cls;
        uint32_t units;
        const States &walk;
        uint32_t links;
    } families[] = {{SFE_ASIC_CLASS_FE3200, 2, kFe3200Walk, 144}, {SFE_ASIC_CLASS_FE9600, 3, kFe9600Walk, 192}};
    for (const Family &f : families) {
        SCOPED_TRACE(f.cls);
        // Ends the set-up the framework made, or the previous family's threads and records, so
        // that each family starts from nothing.
        TearDown();
        SetUp();
        insert_card(f.cls, f.units);
        start_threads(f.units);
        for (uint32_t u = 0; u < f.units; u++) {
            // All units get their request before any is waited for, so the power-ons can overlap
            // on their threads.
            post(u, SFE_ASIC_INIT_PON_RESET);
        }
        for (uint32_t u = 0; u < f.units; u++) {
            ASSERT_TRUE(drain(u));
            EXPECT_EQ(states(u), f.walk) << u;
            // The main thread hears the final state and none of the steps before it.
            EXPECT_EQ(host_states(u), States{NORMAL}) << u;
            sdk_test_unit_state_t st;
            ASSERT_EQ(sdk_test_unit_state(static_cast<int>(u), &st), 0);
            EXPECT_TRUE(st.bcm_done);
            // The system id insert_card() gave the unit, handed on to the SDK.
            EXPECT_EQ(st.modid, static_cast<int>(100 + u));
            EXPECT_TRUE(st.scache_registered);
            // Simulation: every link enabled but the simulation ports.
            uint64_t want[4] = {};
            // 144 links fill words 0 and 1 and bits 0 to 15 of word 2; 192 links fill words 0 to
            // 2. Word 3 stays zero for both.
            for (uint32_t l = 0; l < f.links; l++) want[l / 64] |= 1ull << (l % 64);
            for (int p : kSimPorts) want[p / 64] &= ~(1ull << (p % 64));
            for (int w = 0; w < 4; w++) EXPECT_EQ(st.ports_enabled[w], want[w]) << w;
            // The checkpoint mark that a later power-on reads to decide on a warm start.
            EXPECT_EQ(sfe_asic_hal_hw_chkpt_asic_init_done(f.cls, u), 1) << u;
            EXPECT_EQ(kolvane_info_p->device[u].last_init_cause, 1u);
            EXPECT_EQ(kolvane_info_p->device[u].pon_reset_count, 1u);
            // The unit's SerDes clock property of the platform data, fe9600 boards only.
            const std::string clk = "serdes_fabric_clk_freq_in." + std::to_string(u);
            EXPECT_EQ(sal_config_test_get(clk.c_str()) != nullptr, f.cls == SFE_ASIC_CLASS_FE9600) << clk;
        }
        // insert_card() left this at 0.
        EXPECT_EQ(kolvane_info_p->card[0].irqm_reg_info.leaf_id_table_updated, 1);
        EXPECT_EQ(soc_mem_config_set, sal_config_set);
        const soc_cm_device_vectors_t *v = sdk_test_unit_vectors(0);
        ASSERT_NE(v, nullptr);
        // The device's register access has to go through the driver's own functions, which is
        // checked by comparing the pointers.
        EXPECT_EQ(v->read, fabric_hal_read);
        EXPECT_EQ(v->iproc_write, fabric_hal_iproc_write);
        EXPECT_TRUE(buffer_has("main-info", "sfe_tamrel_init:slot FC0 unit:1 fe_system_id:101 success\n"));
        EXPECT_TRUE(buffer_has("fsm-info", "Unit (1) : FSM:INTR_INIT->NRML\n"));
    }
    // The fe3200 overrides are in the model: four plain writes and the read-modify-writes.
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    TearDown();
    SetUp();
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    start_threads(1);
    bring_up(0);
    for (uint32_t block : {6u, 8u, 9u, 10u}) {
        EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(block, 0x508)), 0x0500F028u) << block;
    }
    // Block 7 lies between the written ones but is not one of them, so its register is still zero.
    EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(7, 0x508)), 0u);
    // Starts with bits 21 to 26 and bit 0 set. After the override, bit 23 is the only one of the
    // upper group left and bit 0 has survived, which shows a read-modify-write and not a plain
    // write.
    ASSERT_EQ(sdk_test_reg_set(0, SOC_REG_ADDR(3, 0x410), 0x7E00001ull), 0);
    EXPECT_EQ(sfe_hal_init_fabric_overrides(SFE_ASIC_CLASS_FE3200, 0, 1), 0u);
    EXPECT_EQ(sdk_test_reg_get(0, SOC_REG_ADDR(3, 0x410)), 0x800001ull);
    // No family has class 0, and the call reports that as 20.
    EXPECT_EQ(sfe_hal_init_fabric_overrides(0, 0, 1), 20u);
}

// A failing SDK call at each step: the unit ends where the sequence leaves it, its thread
// takes the next power-on, the other unit is untouched.
TEST_F(BringUpTest, FailingStepTable) {
    // In the walks the tear-down undoes what was reached: a failure before BCM_INIT_ST goes to
    // SOC_DEINIT, and a later one goes through BCM_DETACH first. INTR_DEINIT is missing because
    // these steps all fail before interrupts are set up. Where creation itself fails, no state is
    // logged and the main thread hears nothing.
    struct Row {
        const char *call;
        States walk;  // after the failure
        States host;  // what the main thread hears
        const char *trace;
        const char *buffer;
        const char *message;  // ASIC_INIT_FAILURE's cause, null for none
    } rows[] = {
        {"soc_cm_device_create_id",
         {},
         {},
         "fabric_libbcm_init failed for unit 1, rv: Operation failed\n",
         "fabric-udrv-error",
         nullptr},
        {"soc_cm_device_init",
         {CREATED, DEINIT_DONE},
         {DEINIT_DONE},
         "soc_cm_device_init for unit 1 failed: Operation failed ctxrc 0\n",
         "fabric-udrv-error",
         nullptr},
        {"soc_reset_init",
         {CREATED, ONLINE, SOC_INIT_ST, SOC_DEINIT, DEINIT_DONE},
         {DEINIT_DONE},
         "sfe_tamrel_init: Reset Method : 1 soc_reset_init failed. rv: -11(Operation failed).ctx_rc 0\n",
         "main-error",
         "soc_reset_init/soc_init failed with error: 0x10 R/S/I:0/FC0/1"},
        {"soc_misc_init",
         {CREATED, ONLINE, SOC_INIT_ST, SOC_INIT, SOC_DEINIT, DEINIT_DONE},
         {DEINIT_DONE},
         "sfe_tamrel_init: soc_misc/mmu_init failed. rv: -11., ctxrc 0\n",
         "main-error",
         "soc_misc/mmu_init failed with error: 0x10 R/S/I:0/FC0/1"},
        {"bcm_init",
         {CREATED, ONLINE, SOC_INIT_ST, SOC_INIT, BCM_INIT_ST, BCM_DETACH, SOC_DEINIT, DEINIT_DONE},
         {DEINIT_DONE},
         "sfe_tamrel_init: slot FC0 bcm_init failed. rc: fffffff5. ctxrc 0x0\n",
         "main-error",
         "bcm_init failed. with error: 0x10 R/S/I:0/FC0/1"},
        {"bcm_port_enable_set",
         {CREATED, ONLINE, SOC_INIT_ST, SOC_INIT, BCM_INIT_ST, BCM_INIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE},
         {DEINIT_DONE},
         "Failed to enable link = 0, unit:1, rv = -11, rc = 0x0\n",
         "main-error",
         nullptr},
        {"bcm_stk_modid_set",
         {CREATED, ONLINE, SOC_INIT_ST, SOC_INIT, BCM_INIT_ST, BCM_INIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE},
         {DEINIT_DONE},
         "sfe_tamrel_init: bcm_stk_modid_set failed. rv: -11(Operation failed)rc = 0x0.\n",
         "main-error",
         "bcm_stk_modid_set failed with error: 0x10 R/S/I:0/FC0/1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.call);
        TearDown();
        SetUp();
        insert_card(SFE_ASIC_CLASS_FE3200, 2);
        start_threads(2);
        // The whole message list is compared below, so it has to start empty.
        zeb_errmsg_test_clear();
        // Fails the call for unit 1 a single time, which lets the later power-on succeed.
        // SDK_E_FAIL is -11, printed by the bcm_init trace as fffffff5.
        sdk_test_fail(r.call, 1, SDK_E_FAIL, 1);
        post(0, SFE_ASIC_INIT_PON_RESET);
        // Both units are started, so unit 1 fails while unit 0 may still be in its own sequence.
        post(1, SFE_ASIC_INIT_PON_RESET);
        ASSERT_TRUE(drain(1));
        EXPECT_EQ(states(1), r.walk);
        EXPECT_EQ(host_states(1), r.host);
        EXPECT_TRUE(buffer_has(r.buffer, r.trace)) << r.trace;
        // Holds for each row: whatever had been created is destroyed again.
        EXPECT_FALSE(soc_unit_valid(1));
        std::vector<std::string> messages;
        for (const zeb_test_msg &m : zeb_errmsg_test_messages()) messages.push_back(m.text);
        std::vector<std::string> want;
        if (r.message != nullptr)
            want.push_back(std::string("kolvane failed to initialize driver due to ") + r.message);
        // For a row without a message the wanted list is empty, so an unexpected message fails the
        // test too.
        EXPECT_EQ(messages, want);
        ASSERT_TRUE(drain(0));
        EXPECT_EQ(states(0), kFe3200Walk);
        // The next power-on request brings the unit up.
        bring_up(1);
    }
}

// An interrupt connection refused at the end of a power-on ends the sequence
// where it stands: the unit keeps its SDK device, is not torn down and the
// sequence reports neither success nor failure; the main thread hears the state.
TEST_F(BringUpTest, ARefusedInterruptConnectionEndsThePowerOnWithoutATearDown) {
    // Static because the callback is a plain function pointer: its lambda cannot capture, but it
    // can use a static. It is zeroed separately since it keeps its value if the test is repeated
    // in one process.
    static int connects;
    connects = 0;
    static linux_bde_ops_t refusing{};
    // The device's set-up connects first; the power-on's connection is the second.
    refusing.interrupt_connect = [](int, linux_bde_isr_t, void *) { return ++connects > 1 ? -5 : 0; };
    refusing.interrupt_disconnect = [](int) { return 0; };
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    // Has to follow insert_card(), which fills in the accepting table, and precede the threads.
    dev_info_[0].bde_ops = &refusing;
    start_threads(1);
    post(0, SFE_ASIC_INIT_PON_RESET);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(connects, 2);
    // The walk stops at INTR_INIT: there is no NORMAL and no state of a tear-down.
    EXPECT_EQ(states(0),
              (States{CREATED, ONLINE, SOC_INIT_ST, SOC_INIT, BCM_INIT_ST, BCM_INIT, INTR_INIT_ST, INTR_INIT}));
    EXPECT_EQ(host_states(0), States{INTR_INIT});
    EXPECT_TRUE(soc_unit_valid(0));
    const std::string outcome = "sfe_tamrel_init:slot FC0 unit:0 fe_system_id:100 ";
    for (const char *buffer : {"main-info", "main-error"}) {
        for (const std::string &line : ktrail_test_lines(buffer)) {
            // Compares just the beginning of the line, so it would catch the outcome trace whether
            // it ends in success or in something else.
            EXPECT_NE(line.compare(0, outcome.size(), outcome), 0) << line;
        }
    }
}

// The tear-down enters its walk at the current state; the test thread owns the unit.
TEST_F(BringUpTest, TearDownWalksFromTheCurrentState) {
    // The starting state decides how much of the tear-down runs. INTR_INIT_ST enters at
    // INTR_DEINIT, past DEINIT_START, and SOC_INIT enters at SOC_DEINIT. EXCEPTION has no entry
    // into the walk, so nothing is done.
    struct Row {
        uint32_t cls;
        uint32_t from;
        States walk;
    } rows[] = {
        {SFE_ASIC_CLASS_FE3200, NORMAL, {DEINIT_START, INTR_DEINIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE}},
        {SFE_ASIC_CLASS_FE3200, SOC_INIT, {SOC_DEINIT, DEINIT_DONE}},
        {SFE_ASIC_CLASS_FE3200, ONLINE, {DEINIT_DONE}},
        {SFE_ASIC_CLASS_FE3200, BCM_INIT, {BCM_DETACH, SOC_DEINIT, DEINIT_DONE}},
        {SFE_ASIC_CLASS_FE9600, INTR_INIT_ST, {INTR_DEINIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE}},
        {SFE_ASIC_CLASS_FE3200, EXCEPTION, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.from);
        TearDown();
        SetUp();
        insert_card(r.cls, 1);
        // The SDK's tear-down calls are refused off the owner thread, and no reset-recovery thread
        // runs here, so the test takes the ownership.
        tsapi_p->owner[0].thread = pthread_self();
        ASSERT_EQ(fabric_unit_init(0), 0);
        ASSERT_EQ(soc_reset_init(0), 0);
        ASSERT_EQ(soc_misc_init(0), 0);
        ASSERT_EQ(bcm_init(0), 0);
        // The device was fully initialised above for every row. Only the recorded state differs,
        // which ties the walk to that state and not to what the SDK holds.
        tsapi_p->unit[0].state = r.from;
        (void)states(0);
        sdk_test_fail("soc_deinit", 0, SDK_E_FAIL, -1);  // fe9600 never calls it
        int rc = fabric_libbcm_clean(0);
        EXPECT_EQ(states(0), r.walk);
        // With an empty walk the device is still there.
        EXPECT_EQ(soc_unit_valid(0), r.walk.empty() ? 1 : 0);
        // The trace shows whether soc_deinit was called. From ONLINE the walk goes straight to
        // DEINIT_DONE and leaves it out. Where it is called and fails, the walk still goes on to
        // the end.
        bool deinit = r.cls == SFE_ASIC_CLASS_FE3200 && r.from != ONLINE && !r.walk.empty();
        EXPECT_EQ(buffer_has("fabric-udrv-error", "soc_deinit failed for unit 0: Operation failed rc 0x0\n"), deinit);
        EXPECT_EQ(rc, 0);  // the last call, the destroy, succeeded
        // A trace left from one row would spoil a later row that expects none.
        sfe_test::clear_buffers();
    }
    // Units the SDK cannot hold.
    EXPECT_EQ(fabric_libbcm_clean(14), -1);
    EXPECT_TRUE(buffer_has("fabric-udrv-error", "fabric_libbcm_clean: unit 14 is not valid\n"));
    EXPECT_EQ(fabric_libbcm_clean(36), -1);
    EXPECT_EQ(fabric_unit_init(36), -1);
}

// Off its owner thread a tear-down is refused call by call: nothing is destroyed, and it says so.
TEST_F(BringUpTest, RefusedTearDownIsAFailure) {
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    start_threads(1);
    bring_up(0);
    // The reset-recovery thread owns the unit after start_threads(), and this call comes from the
    // test's thread.
    EXPECT_LT(fabric_libbcm_clean(0), 0);
    EXPECT_TRUE(soc_unit_valid(0));
    // The walk is logged to its end although the device is still valid, so the negative return
    // value is what tells the caller of the refusal.
    EXPECT_EQ(states(0), (States{DEINIT_START, INTR_DEINIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE}));
}

// Refusals are checked at two levels: first what sfe_reset_recover_asics turns down before
// posting, then what the unit's thread or the message handler turns down afterwards.
TEST_F(BringUpTest, RefusedRequests) {
    kolvane_info_t *k = kolvane_info_p;
    insert_card(SFE_ASIC_CLASS_FE3200, 3);
    start_threads(3);
    // Kept because one row sets the pointer to null, while the unit's thread, later requests and
    // TearDown() still need the queue.
    qlink_t *queue2 = k->rr_queue[2];
    // Code 11 means that nothing could be sent for the card or mask, and 41 that putting a message
    // on a unit's queue failed.
    struct Row {
        const char *what;
        std::function<void()> set;
        uint64_t mask;
        int type;
        long rc;
        const char *trace;
    } rows[] = {
        {"unpowered", [k] { k->card[0].powered = 0; }, 0x7, 1, 11,
         "sfe_reset_recover_asics Card in slot FC0 not powered.\n"},
        {"all admin down", [k] { k->device[0].admin_state = k->device[1].admin_state = k->device[2].admin_state = 1; },
         0x7, 1, 11, "sfe_reset_recover_asics Card in slot 0 with zero mask. Card power state: 1 plane_mode: 1.\n"},
        {"units out of range", [] {}, 1ull << 40, 1, 11,
         "sfe_reset_recover_asics Card in slot 0 with zero mask. Card power state: 1 plane_mode: 1.\n"},
        {"no queue", [k] { k->rr_queue[2] = nullptr; }, 0x6, 1, 41,
         "sfe_reset_recover_asics:Failed to send a message for unit 2 reset recovery thread[0xffffffffffffffff]"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.set();
        EXPECT_EQ(sfe_reset_recover_asics(0, r.mask, r.type), r.rc);
        EXPECT_TRUE(buffer_has("main-error", r.trace)) << r.trace;
        // Puts back everything a row may have changed, so the rows do not depend on each other.
        k->card[0].powered = 1;
        for (uint32_t u = 0; u < 3; u++) k->device[u].admin_state = 0;
        k->rr_queue[2] = queue2;
    }
    // The unit before the one refused got its request.
    ASSERT_TRUE(drain(1));
    EXPECT_EQ(sfe_asic_state_get(1), NORMAL);
    // Removal goes out to admin-down units of an unpowered card, and sets them to NONE.
    bring_up(2);
    k->card[0].powered = 0;
    k->device[2].admin_state = 1;
    // Mask 0x4 is unit 2 alone. The same card state would have stopped a power-on with 11.
    EXPECT_EQ(sfe_reset_recover_asics(0, 0x4, SFE_ASIC_INIT_FC_REMOVE), 0);
    ASSERT_TRUE(drain(2));
    // bring_up() has already discarded the power-on's states. Removal adds NONE and no tear-down
    // walk.
    EXPECT_EQ(states(2), States{NONE});
    k->card[0].powered = 1;
    k->device[2].admin_state = 0;

    // Types outside the table, and a power-on the SDK cannot hold.
    post(1, SFE_ASIC_INIT_WB);
    ASSERT_TRUE(drain(1));
    EXPECT_TRUE(buffer_has("main-error", "Invalid ASICs initialize type 4 slot FC0 specified."));
    // This trace comes from the marker request that drain() posts.
    EXPECT_TRUE(buffer_has("main-error", "Invalid ASICs initialize type 0 slot FC0 specified."));
    // Called on the test's thread, without a queue. Unit 20 still has a card but is beyond what
    // the SDK holds; for unit 40 the card lookup already returns null.
    sfe_handle_asics_init_msg(20, SFE_ASIC_INIT_PON_RESET);
    EXPECT_TRUE(buffer_has("main-error", "Unit 20 cannot be held by the SDK: power-on refused\n"));
    sfe_handle_asics_init_msg(40, SFE_ASIC_INIT_PON_RESET);
    EXPECT_TRUE(buffer_has("main-error", "SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM returned null for unit 40."));
    // A power-on of a unit that is not a valid ASIC instance.
    k->asic_instance_valid_mask &= ~0x2ull;
    post(1, SFE_ASIC_INIT_PON_RESET);
    ASSERT_TRUE(drain(1));
    EXPECT_TRUE(buffer_has("main-error", "sfe_asic_reset_recovery : Unit = 1, ASIC is not ready for Reset\n"));
    // Type 5 only traces.
    post(0, SFE_ASIC_INIT_ISSU_WB);
    ASSERT_TRUE(drain(0));
    EXPECT_TRUE(buffer_has("main-info", " init_type:SFE_ASIC_INIT_ISSU_WB\n"));
    EXPECT_EQ(sfe_mgbl_get_state_str(16), std::string("NRML"));
    // State 16 is NORMAL; a number without a name gives an empty string and not null.
    EXPECT_EQ(sfe_mgbl_get_state_str(18), std::string(""));
}

// One hard reset succeeds and one fails. The difference to watch is what the main thread hears:
// nothing in the first case, the end of the tear-down in the second.
TEST_F(BringUpTest, HardResetReturnsToNormalAndEscalatesWhenItFails) {
    kolvane_info_t *k = kolvane_info_p;
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    start_threads(1);
    bring_up(0);
    EXPECT_EQ(sfe_reset_recover_asics(0, 0x1, SFE_ASIC_INIT_HARD_RESET), 0);
    ASSERT_TRUE(drain(0));
    // A hard reset skips the creation and SOC/BCM states of a power-on and does not tear the unit
    // down.
    EXPECT_EQ(states(0), (States{HARD_RESET, INTR_INIT, NORMAL}));
    EXPECT_TRUE(host_states(0).empty());  // the main thread is not told
    sdk_test_unit_state_t st;
    ASSERT_EQ(sdk_test_unit_state(0, &st), 0);
    EXPECT_EQ(st.soc_inits, 1u);
    EXPECT_EQ(k->device[0].hard_reset_count, 1u);
    // A hard reset raises this count as well: 1 from bring_up() and 1 from the reset.
    EXPECT_EQ(k->device[0].pon_reset_count, 2u);
    EXPECT_TRUE(tickr_running(&k->reset_deferral_timer));

    // A failing chip re-init turns into a power-on reset on error.
    sdk_test_fail("soc_init", 0, SDK_E_TIMEOUT, 1);
    post(0, SFE_ASIC_INIT_HARD_RESET);
    ASSERT_TRUE(drain(0));
    // The failed reset is followed by the full tear-down. No power-on follows by itself; the unit
    // stays at DEINIT_DONE until it is asked for.
    EXPECT_EQ(states(0), (States{HARD_RESET, DEINIT_START, INTR_DEINIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE}));
    EXPECT_EQ(sfe_asic_state_get(0), DEINIT_DONE);
    EXPECT_EQ(host_states(0), States{DEINIT_DONE});
    EXPECT_TRUE(buffer_has(
        "main-error", "sfe_tamrel_init: Reset Method : 3 soc_init failed. rv: -9(Operation timed out) ctxrc 0.\n"));
    bring_up(0);
}

TEST_F(BringUpTest, PowerOnResetOnErrorTearsDownAndTheNextPowerOnIsWarm) {
    kolvane_info_t *k = kolvane_info_p;
    insert_card(SFE_ASIC_CLASS_FE9600, 1);
    start_threads(1);
    bring_up(0);
    // Set by hand so that the zero checked below has to come from the tear-down.
    k->device[0].is_module_enabled = 1;
    post(0, SFE_ASIC_INIT_PON_RESET_ON_INTR);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(states(0), (States{DEINIT_START, INTR_DEINIT, BCM_DETACH, SOC_DEINIT, DEINIT_DONE}));
    EXPECT_EQ(host_states(0), States{DEINIT_DONE});
    EXPECT_EQ(k->device[0].is_module_enabled, 0);
    EXPECT_FALSE(soc_unit_valid(0));

    // A unit whose SDK device stayed and whose checkpoint says it was initialised comes back warm,
    // without its interrupts cleared.
    bring_up(0);
    // Removal changes the state and keeps the SDK device and the checkpoint, the two things a warm
    // start needs.
    post(0, SFE_ASIC_INIT_FC_REMOVE);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(states(0), States{NONE});
    static int clears;
    clears = 0;
    // Installed after the normal power-on, so it counts calls from the warm one alone.
    sfe_core_hooks.clear_interrupts = [](uint32_t) { clears++; };
    post(0, SFE_ASIC_INIT_PON_RESET);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(sfe_asic_state_get(0), NORMAL);
    // The request posted was a power-on; the recorded cause shows that the sequence turned it into
    // a warm start.
    EXPECT_EQ(k->device[0].last_init_cause, static_cast<uint32_t>(SFE_ASIC_INIT_WB));
    EXPECT_EQ(clears, 0);
    EXPECT_TRUE(buffer_has("main-info", "sfe_asic_pon_reset_recovery: unit:0 slot FC0 sfe_warmboot started\n"));
    (void)host_states(0);

    // A tear-down that fails leaves EXCEPTION, which the main thread hears.
    sdk_test_fail("soc_cm_device_destroy", 0, SDK_E_FAIL, 1);
    post(0, SFE_ASIC_INIT_PON_RESET_ON_INTR);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(sfe_asic_state_get(0), EXCEPTION);
    EXPECT_EQ(host_states(0), States{EXCEPTION});
}

// Requests and states through the control channel, as a user at a shell sees them.
TEST_F(BringUpTest, ControlChannelRequestsAndStates) {
    // The commands have to be registered before ctlchan_test_run() can find them.
    sfe_sim_ctl_register();
    insert_card(SFE_ASIC_CLASS_FE3200, 1);
    start_threads(1);
    kolvane_info_p->card[0].powered = 0;
    // The 11 is the code sfe_reset_recover_asics returns for a card without power.
    EXPECT_EQ(ctlchan_test_run("asic pon 0"), "ERROR unit 0: pon refused (11)\n");
    kolvane_info_p->card[0].powered = 1;
    EXPECT_EQ(ctlchan_test_run("asic pon 0"), "unit 0: pon posted\n");
    // The answer "posted" means the request is queued, so the state is asked for only after the
    // thread has finished.
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(ctlchan_test_run("asic"), "unit 0 state NRML cause 1 pon-resets 1 hard-resets 0 fe-id 100\n");
    EXPECT_EQ(ctlchan_test_run("asic hard 0"), "unit 0: hard posted\n");
    ASSERT_TRUE(drain(0));
    // The cause is now the hard reset's, and pon-resets has risen to 2 together with hard-resets,
    // as in the record checked by the hard reset test.
    EXPECT_EQ(ctlchan_test_run("asic"), "unit 0 state NRML cause 3 pon-resets 2 hard-resets 1 fe-id 100\n");
    EXPECT_EQ(ctlchan_test_run("asic pon 99"), "ERROR bad unit 99\n");
    // rfind limited to position 0 tests whether the text begins with the words, leaving the rest
    // of the usage line open.
    EXPECT_EQ(ctlchan_test_run("asic reboot 0").rfind("ERROR usage:", 0), 0u);
}

TEST_F(BringUpTest, BuildInformationTakesTheShellsHostAndTree) {
    EXPECT_STREQ(_build_release, "-1.0.0");
    EXPECT_STREQ(_build_user, "orvane");
    // Set before the call, which reads the environment at that moment.
    setenv("HOSTNAME", "fc0-host", 1);
    sfe_build_info_from_env();
    EXPECT_STREQ(_build_host, "fc0-host");
    // The environment may lack PWD, and the tree is then expected to be empty.
    EXPECT_STREQ(_build_tree, getenv("PWD") != nullptr ? getenv("PWD") : "");
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("HOSTNAME");
}

}  // namespace
