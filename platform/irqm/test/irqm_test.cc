// The irqm stand-in walks a small tree through register callbacks over a
// plain register map, calls handlers, thresholds and masks storms.
#include "irqm_test.h"

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "tickr_test.h"

namespace {

// Registers: status bits are write-one-to-clear; "stuck" bits cannot be cleared.
std::map<uint64_t, uint32_t> g_regs;
std::map<uint64_t, uint32_t> g_stuck;
constexpr uint64_t kTopStatus = 0x100, kTopMask = 0x104, kSubStatus = 0x200, kSubMask = 0x204;

// Reads merge the stored bits with the held ones, and an address not written yet reads as 0. The
// access pointer has to lead to a 32-bit 3, the value held by both user[0] and info.unit in the
// fixture. The top summary bit is worked out on each read and not stored: with sub status 0x2 and
// sub mask 0x7, top reads with bit 0 set, and it drops once the sub bit is cleared or masked.
int get(void *access, uint64_t addr, uint32_t, uint32_t, uint32_t, void *buf) {
    EXPECT_EQ(*static_cast<uint32_t *>(access), 3u);
    uint32_t v = g_regs[addr] | g_stuck[addr];
    // The summary bit 0 of the top register follows the sub-register.
    if (addr == kTopStatus && (g_regs[kSubStatus] | g_stuck[kSubStatus]) & g_regs[kSubMask]) v |= 1;
    *static_cast<uint32_t *>(buf) = v;
    return 0;
}

int set(void *, uint64_t addr, uint32_t, uint32_t, uint32_t, void *buf, uint32_t, uint32_t type) {
    uint32_t v = *static_cast<uint32_t *>(buf);
    if (addr == kTopStatus || addr == kSubStatus) {
        // Only g_regs is changed, so a bit held in g_stuck still reads as set after this write.
        // The write type plays no part for status registers.
        g_regs[addr] &= ~v;
        return 0;
    }
    // An AND or OR write merges with the current value and any other type replaces it: mask 0x7
    // AND 0xfffffffb leaves 0x3.
    if (type == IRQM_WRITE_AND) v &= g_regs[addr];
    if (type == IRQM_WRITE_OR) v |= g_regs[addr];
    g_regs[addr] = v;
    return 0;
}

const irqm_action_t kDyn[] = {{IRQM_ACTION_DYNAMIC, ""}};
const irqm_action_list_t kDynList = {1, kDyn};
const irqm_threshold_t kRate[] = {{0, IRQM_THRESH_RATE, 3, 10, 10, 1}};
const irqm_threshold_list_t kRateList = {1, kRate};
const irqm_threshold_t kStuck[] = {{0, IRQM_THRESH_STUCK, 2, 0, 0, 1}};
const irqm_threshold_list_t kStuckList = {1, kStuck};

// Parents point at their children and children at their parents, so the nodes have to be declared
// before any of them is defined.
extern const irqm_node_t top, sub, f_top1, f_sub0, f_sub1, f_sub2;
const irqm_reg_desc_t top_d = {"CMIC.Top", 2, kTopStatus, kTopMask};
const irqm_reg_desc_t sub_d = {"BLK.Sub", 3, kSubStatus, kSubMask};
const irqm_field_desc_t f_top1_d = {"TopField", 0x24002001, 1, 0, 10, 0, "", nullptr, nullptr, nullptr, nullptr, {}};
const irqm_field_desc_t f_sub0_d = {"DynField", 0x24004001, 0,          0,       1,       0,
                                    "",         &kDynList,  &kRateList, nullptr, nullptr, {}};
const irqm_field_desc_t f_sub1_d = {"Handled", 0x24004002, 1, 0, 5, 0, "", nullptr, nullptr, nullptr, nullptr, {}};
const irqm_field_desc_t f_sub2_d = {"Stuck", 0x24004003, 2, 0, 5, 0, "", nullptr, &kStuckList, nullptr, nullptr, {}};
// sub stands before f_top1 and also has the lower bit; the first test relies on fields beneath sub
// being served before TopField.
const irqm_node_t *const top_c[] = {&sub, &f_top1};
const irqm_node_t *const sub_c[] = {&f_sub0, &f_sub1, &f_sub2};
// The third value of a node is its bit in the parent's register, -1 for the root. sub is bit 0 of
// top, which has to agree with the summary bit that get() computes.
const irqm_node_t top = {IRQM_NODE_REGISTER, nullptr, -1, 2, top_c, nullptr, &top_d, nullptr};
const irqm_node_t sub = {IRQM_NODE_REGISTER, &top, 0, 3, sub_c, nullptr, &sub_d, nullptr};
const irqm_node_t f_top1 = {IRQM_NODE_FIELD, &top, 1, 0, nullptr, nullptr, &f_top1_d, nullptr};
const irqm_node_t f_sub0 = {IRQM_NODE_FIELD, &sub, 0, 0, nullptr, nullptr, &f_sub0_d, nullptr};
const irqm_node_t f_sub1 = {IRQM_NODE_FIELD, &sub, 1, 0, nullptr, nullptr, &f_sub1_d, nullptr};
const irqm_node_t f_sub2 = {IRQM_NODE_FIELD, &sub, 2, 0, nullptr, nullptr, &f_sub2_d, nullptr};
const irqm_root_t root = {"test_asic_interrupt", 528, &top};

// One handler call, copied out so that a test can inspect it after the walk has returned. row()
// leaves actions all zero.
struct Seen {
    const irqm_node_t *node;
    uint32_t actions[IRQM_MAX_ACTIONS];
    const char *by;
};
std::vector<Seen> g_seen;
uint32_t g_dyn_action = 10;
// Makes dflt() unregister the client from within the walk. The answer is kept in g_unregister_rc
// because dflt() itself returns 0 either way.
bool g_unregister_inside = false;
int g_unregister_rc = 0;

// Clears the field's bit directly in the parent register's status word, without going through
// set(). For f_sub1 that is bit 1 at 0x200, so 0x2 goes. The cast holds because the parent of each
// field here is a register node. A bit in g_stuck stays pending.
void clear_field(const irqm_intr_info_t *info) {
    g_regs[static_cast<const irqm_reg_desc_t *>(info->node->parent->desc)->status_addr] &= ~(1u << info->field->bit);
}

int dflt(irqm_intr_info_t *info, irqm_cb_result_t *) {
    Seen s{info->node, {}, "default"};
    memcpy(s.actions, info->actions, sizeof s.actions);
    g_seen.push_back(s);
    clear_field(info);
    if (g_unregister_inside) g_unregister_rc = irqm_interrupt_unregister(100, info->user_data);
    return 0;
}

int dyn(irqm_intr_info_t *, irqm_cb_result_t *, uint8_t *handled, uint32_t *action) {
    *handled = 1;
    *action = g_dyn_action;
    return 0;
}

// Registered on the register node sub, yet info->node is the field that fired, which is what the
// first test checks.
int row(irqm_intr_info_t *info, irqm_cb_result_t *) {
    g_seen.push_back({info->node, {}, "row"});
    clear_field(info);
    return 0;
}

struct IrqmTest : ::testing::Test {
    uint32_t user[4] = {3, 0, 0, 0};
    irqm_ctx_t ctx{};
    // The register maps and the record of calls are globals shared by the tests, so they are
    // emptied before the new registration. The masks then enable both top bits and all three sub
    // bits.
    void SetUp() override {
        irqm_test_reset();
        g_regs.clear();
        g_stuck.clear();
        g_seen.clear();
        g_dyn_action = 10;
        g_unregister_inside = false;
        g_regs[kTopMask] = 0x3;
        g_regs[kSubMask] = 0x7;
        irqm_reg_info_t info{};
        info.client = 100;
        info.user_data = user;
        info.one = 1;
        info.root = &root;
        info.dflt_cb = dflt;
        info.dyn_handler = dyn;
        info.get = get;
        info.set = set;
        info.owner = "KOLVANE";
        info.unit = 3;
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null interrupt_handling.
        ASSERT_EQ(irqm_interrupt_register(&info, &ctx), 0);
        ASSERT_NE(ctx.interrupt_handling, nullptr);
    }
};

TEST_F(IrqmTest, WalksPendingFieldsToTheirHandlers) {
    ASSERT_EQ(irqm_callback_register(&sub, row), 0);
    g_regs[kTopStatus] = 0x2;  // TopField
    g_regs[kSubStatus] = 0x2;  // Handled, beneath the row's register node
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].node, &f_sub1);
    EXPECT_STREQ(g_seen[0].by, "row");
    EXPECT_EQ(g_seen[1].node, &f_top1);
    EXPECT_STREQ(g_seen[1].by, "default");
    // A masked-off bit is not pending.
    g_seen.clear();
    // Leaves the summary bit enabled and masks TopField: 0x2 & 0x1 is 0. row() has already cleared
    // the sub bit, so nothing else is pending.
    g_regs[kTopMask] = 0x1;
    g_regs[kTopStatus] = 0x2;
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(IrqmTest, DynamicHandlerDecidesTheActionAndThresholdsAddTheirs) {
    // With the clock frozen, the three passes fall into one rate window however slowly the test
    // runs.
    tickr_test_clock_freeze();
    for (int i = 0; i < 3; i++) {
        // dflt() clears the bit on each pass, so it has to be raised again to count as a new
        // occurrence.
        g_regs[kSubStatus] = 0x1;
        EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    }
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].actions[0], 10u);  // 9 replaced by the dynamic answer
    EXPECT_EQ(g_seen[0].actions[1], 0u);
    // The third occurrence within 10 s passes the threshold: its action joins.
    EXPECT_EQ(g_seen[2].actions[1], 10u);
    uint8_t states[5] = {};
    // Passed in as the capacity of states and read back below as the number of entries.
    uint32_t count = 5;
    EXPECT_EQ(irqm_get_threshold_exceed_state(user, &f_sub0, states, &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(states[0], 1);
    // Outside the window the count starts again.
    tickr_test_clock_advance(11ll * 1000000000);
    g_regs[kSubStatus] = 0x1;
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    // 11 s is past the 10 s window, so this event counts as the first of a new one, below the
    // limit of 3, and no second action is added.
    EXPECT_EQ(g_seen.back().actions[1], 0u);
    tickr_test_clock_release();
}

TEST_F(IrqmTest, AStuckBitIsMaskedAtItsThresholdAndOthersAreStillServed) {
    g_stuck[kSubStatus] = 0x4;  // Stuck: kind 2, limit 2
    g_regs[kTopStatus] = 0x2;   // TopField, served in the same call
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    // The bit survives clear_field(), so the same call serves it again until the limit of 2.
    // Masking then turns 0x7 into 0x3, which also drops the summary bit and lets the walk end.
    EXPECT_EQ(irqm_test_handled(3, &f_sub2), 2u);
    EXPECT_EQ(irqm_test_masked(3, &f_sub2), 1);
    EXPECT_EQ(g_regs[kSubMask], 0x3u);
    EXPECT_EQ(irqm_test_handled(3, &f_top1), 1u);
    // A bit without a threshold storms up to the framework's own limit.
    g_stuck[kSubStatus] = 0x2;
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    EXPECT_EQ(irqm_test_handled(3, &f_sub1), static_cast<uint32_t>(IRQM_STORM_LIMIT));
    // Bit 2 is still masked from the first call, so masking bit 1 as well turns 0x3 into 0x1.
    EXPECT_EQ(g_regs[kSubMask], 0x1u);
    // Enabling again lets it through.
    EXPECT_EQ(irqm_intr_enable(ctx.handle, {&sub, 0x6}), 0);
    EXPECT_EQ(g_regs[kSubMask], 0x7u);
    EXPECT_EQ(irqm_test_masked(3, &f_sub1), 0);
    EXPECT_EQ(irqm_intr_disable(ctx.handle, {&sub, 0x7}), 0);
    EXPECT_EQ(g_regs[kSubMask], 0u);
}

TEST_F(IrqmTest, UnregisterWhileWalkedAsksForARetry) {
    g_unregister_inside = true;
    g_regs[kTopStatus] = 0x2;
    EXPECT_EQ(ctx.interrupt_handling(user, 1), 0);
    // The refused call leaves the registration in place, which is why the next unregister succeeds
    // and only the one after it finds nothing.
    EXPECT_EQ(g_unregister_rc, IRQM_E_RETRY);
    EXPECT_EQ(irqm_interrupt_unregister(100, user), 0);
    EXPECT_EQ(irqm_interrupt_unregister(100, user), IRQM_E_NOT_FOUND);
    EXPECT_EQ(ctx.interrupt_handling(user, 1), IRQM_E_NOT_FOUND);
    // Refused and failed calls count too: one from inside dflt() and two from here.
    EXPECT_EQ(irqm_test_unregister_calls(), 3);
    // The next two calls are made to return the retry code although nothing is registered any
    // more; the third gets the real answer again.
    irqm_test_fail("irqm_interrupt_unregister", IRQM_E_RETRY, 2);
    EXPECT_EQ(irqm_interrupt_unregister(100, user), IRQM_E_RETRY);
    EXPECT_EQ(irqm_interrupt_unregister(100, user), IRQM_E_RETRY);
    EXPECT_EQ(irqm_interrupt_unregister(100, user), IRQM_E_NOT_FOUND);
}

}  // namespace
