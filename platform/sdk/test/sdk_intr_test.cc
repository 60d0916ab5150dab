// The device model's interrupts: leaves raise their summaries and the
// top-level registers while enabled, clear by write-one and switch events,
// and the SDK's own handling reports its corrective action.
#include <gtest/gtest.h>

#include <string>

#include "sdk_hw.h"
#include "sdk_intr.h"
#include "sdk_intr_test.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr const char *kLeaf = "FSRD_9.Fsrd_Quad_Interrupt_Register.FsrdNSyncStatusChanged_I0";
constexpr uint64_t kQuad = (69ull << 40) | 0x400, kQuadMask = (69ull << 40) | 0x404, kQuadTest = (69ull << 40) | 0x408;
constexpr uint64_t kFsrdSum = 69ull << 40, kFsrdSumMask = (69ull << 40) | 0x40;
constexpr uint64_t kTop2 = 0x7f0000041748ull, kTop2Mask = 0x7f0000041738ull;

struct Seen {
    int unit, instance, id, action;
    std::string msg;
    uint32_t w1;
} g_seen;

int action_cb(int unit, int instance, int id, char *msg, int action, void *user) {
    g_seen = {unit, instance, id, action, msg != nullptr ? msg : "", static_cast<uint32_t *>(user)[1]};
    return 0;
}

struct SdkIntr : ::testing::Test {
    void SetUp() override {
        sdk_test_reset();
        ASSERT_EQ(soc_cm_device_create_id(0x8790, 1, nullptr, 0), 0);
        soc_cm_device_vectors_t v{};
        v.intr_action = action_cb;
        ASSERT_EQ(soc_cm_device_init(0, &v), 0);
        g_seen = {};
    }
    void TearDown() override { sdk_test_reset(); }
};

TEST_F(SdkIntr, ALeafShowsUpToTheTopWhileEnabledAndClearsByWritingOne) {
    EXPECT_EQ(sdk_test_intr_inject(0, kLeaf, 0), 0);
    EXPECT_EQ(sdk_test_reg_get(0, kQuad) & 1, 1u);
    EXPECT_EQ(sdk_test_reg_get(0, kTop2), 0u);  // nothing enabled yet
    EXPECT_EQ(sdk_test_intr_raised(0), 0u);
    sdk_test_reg_set(0, kFsrdSumMask, 0x3);
    sdk_test_reg_set(0, kTop2Mask, 0xffffffff);
    uint8_t one[4] = {1, 0, 0, 0};
    ASSERT_EQ(sdk_hw_reg_write(0, kQuadMask, one, 4), 0);  // enabling raises the line
    EXPECT_EQ(sdk_test_reg_get(0, kFsrdSum) & 0x2, 0x2u);
    EXPECT_EQ(sdk_test_reg_get(0, kTop2) & (1u << 5), 1u << 5);
    EXPECT_EQ(sdk_test_intr_raised(0), 1u);
    ASSERT_EQ(sdk_hw_reg_write(0, kQuad, one, 4), 0);
    EXPECT_EQ(sdk_test_intr_status(0, kLeaf), 0);
    EXPECT_EQ(sdk_test_reg_get(0, kTop2), 0u);
    // The test register raises the bit again; a stuck bit survives its clear.
    ASSERT_EQ(sdk_hw_reg_write(0, kQuadTest, one, 4), 0);
    EXPECT_EQ(sdk_test_intr_status(0, kLeaf), 1);
    EXPECT_EQ(sdk_test_intr_raised(0), 2u);
    EXPECT_EQ(sdk_test_intr_inject(0, kLeaf, SDK_INTR_STUCK), 0);
    ASSERT_EQ(sdk_hw_reg_write(0, kQuad, one, 4), 0);
    EXPECT_EQ(sdk_test_intr_status(0, kLeaf), 1);
    EXPECT_EQ(sdk_test_intr_release(0, kLeaf), 0);
    ASSERT_EQ(sdk_hw_reg_write(0, kQuad, one, 4), 0);
    EXPECT_EQ(sdk_test_intr_status(0, kLeaf), 0);
    EXPECT_EQ(sdk_test_intr_inject(0, "FSRD_9.Nothing.Here", 0), -1);
}

// The line follows every register it depends on, however that changed: a
// change made without a look at the line (the test access's) shows at the
// next write of any interrupt register, one of another block included; a
// write that changes nothing of the line leaves a raised line as it is.
TEST_F(SdkIntr, TheNextInterruptWriteSeesEveryChangeOfTheLine) {
    constexpr uint64_t kOtherMask = (12ull << 40) | 0x404;  // FMAC_0's first link mask
    struct Case {
        const char *what;
        uint64_t quad_mask, sum_mask;  // enables before the change
        bool inject;                   // the leaf's bit set before the change
        uint64_t addr, value;          // the change, by the test access
    } cases[] = {
        {"the leaf's bit set", 1, 3, false, kQuad, 1},
        {"the leaf's enable set", 0, 3, true, kQuadMask, 1},
        {"the summary's enable set", 1, 0, true, kFsrdSumMask, 3},
        {"the top's enable set", 1, 3, true, kTop2Mask, 0xffffffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sdk_test_reset();
        ASSERT_EQ(soc_cm_device_create_id(0x8790, 1, nullptr, 0), 0);
        sdk_test_reg_set(0, kTop2Mask, c.addr == kTop2Mask ? 0 : 0xffffffff);
        uint32_t v = static_cast<uint32_t>(c.sum_mask);
        ASSERT_EQ(sdk_hw_reg_write(0, kFsrdSumMask, &v, 4), 0);
        v = static_cast<uint32_t>(c.quad_mask);
        ASSERT_EQ(sdk_hw_reg_write(0, kQuadMask, &v, 4), 0);
        if (c.inject) {
            ASSERT_EQ(sdk_test_intr_inject(0, kLeaf, 0), 0);
        }
        ASSERT_EQ(sdk_test_intr_raised(0), 0u);
        ASSERT_EQ(sdk_test_reg_set(0, c.addr, c.value), 0);
        EXPECT_EQ(sdk_test_intr_raised(0), 0u);  // not looked at yet
        v = 1;
        ASSERT_EQ(sdk_hw_reg_write(0, kOtherMask, &v, 4), 0);
        EXPECT_EQ(sdk_test_intr_raised(0), 1u);
        EXPECT_EQ(sdk_test_reg_get(0, kTop2) & (1u << 5), 1u << 5);
        // Up already: writes of other registers, and a rewrite of the same enable, raise nothing more.
        for (uint32_t w : {0u, 1u, 3u}) ASSERT_EQ(sdk_hw_reg_write(0, kOtherMask, &w, 4), 0);
        v = 1;
        ASSERT_EQ(sdk_hw_reg_write(0, kQuadMask, &v, 4), 0);
        EXPECT_EQ(sdk_test_intr_raised(0), 1u);
        // Cleared, the line drops; set again by the test access, the next write raises it again.
        ASSERT_EQ(sdk_test_intr_clear(0, kLeaf), 0);
        EXPECT_EQ(sdk_test_reg_get(0, kTop2), 0u);
        ASSERT_EQ(sdk_test_reg_set(0, kQuad, 1), 0);
        ASSERT_EQ(sdk_hw_reg_write(0, kOtherMask, &v, 4), 0);
        EXPECT_EQ(sdk_test_intr_raised(0), 2u);
    }
}

TEST_F(SdkIntr, IdsSwitchEventsAndTheSdkHandling) {
    int id = -1;
    // DCH_1 of fe9600 is SDK block 97; its summary's bit 5 is a FIFO interrupt.
    EXPECT_EQ(soc_get_interrupt_id_specific(0, 0, 97, 5, &id), 0);
    EXPECT_EQ(id, 290);
    EXPECT_EQ(soc_get_interrupt_id_specific(0, 0, 97, 30, &id), SDK_E_NOT_FOUND);
    const char *ecc = "DCH_1.Ecc_Interrupt_Register.Ecc2BErrInt";
    int ecc_id = 0, inst = 0;
    ASSERT_EQ(sdk_test_intr_id(0, ecc, &ecc_id, &inst), 0);
    EXPECT_EQ(inst, 1);
    ASSERT_EQ(sdk_test_intr_inject(0, ecc, 0), 0);
    EXPECT_EQ(bcm_switch_event_control_set(0, BCM_SWITCH_EVENT_DEVICE_INTERRUPT, {ecc_id, 1, bcmSwitchEventClear}, 1),
              0);
    EXPECT_EQ(sdk_test_intr_status(0, ecc), 0);
    ASSERT_EQ(sdk_test_intr_inject(0, ecc, 0), 0);
    ASSERT_EQ(sdk_test_intr_inject(0, kLeaf, 0), 0);
    EXPECT_EQ(bcm_switch_event_control_set(0, BCM_SWITCH_EVENT_DEVICE_INTERRUPT, {-1, 0, bcmSwitchEventClear}, 1), 0);
    EXPECT_EQ(sdk_test_intr_status(0, ecc) + sdk_test_intr_status(0, kLeaf), 0);
    EXPECT_EQ(sdk_test_intr_clears(0, 1), 1u);
    EXPECT_EQ(bcm_switch_event_control_set(0, BCM_SWITCH_EVENT_DEVICE_INTERRUPT, {-1, 0, bcmSwitchEventMask}, 1), 0);
    EXPECT_EQ(sdk_test_intr_sdk_masked(0), 1);
    EXPECT_EQ(bcm_switch_event_control_set(0, 12, {-1, 0, bcmSwitchEventClear}, 1), SDK_E_PARAM);

    // The SDK's record: memory errors have handlers, which report the described action.
    soc_interrupt_cb_info_t rec{};
    ASSERT_EQ(soc_interrupt_info_func_cb_get(0, ecc_id, &rec), 0);
    ASSERT_NE(rec.func_arr, nullptr);
    ASSERT_EQ(sdk_test_intr_inject(0, ecc, 0), 0);
    EXPECT_EQ(rec.func_arr(0, 1, static_cast<uint32_t>(ecc_id), nullptr), 0);
    EXPECT_EQ(g_seen.action, 25);
    EXPECT_EQ(g_seen.id, ecc_id);
    EXPECT_EQ(g_seen.instance, 1);
    EXPECT_NE(g_seen.msg.find("memory="), std::string::npos);
    EXPECT_EQ(sdk_test_intr_status(0, ecc), 0);
    // An injected action with its user data, then an injected failure.
    const uint32_t words[4] = {0, 2, 0, 100};
    ASSERT_EQ(sdk_test_intr_action(0, ecc, 65, "mcast entry", words), 0);
    EXPECT_EQ(rec.func_arr(0, 1, static_cast<uint32_t>(ecc_id), nullptr), 0);
    EXPECT_EQ(g_seen.action, 65);
    EXPECT_EQ(g_seen.w1, 2u);
    ASSERT_EQ(sdk_test_intr_handler_rc(0, ecc, SDK_E_FAIL), 0);
    EXPECT_EQ(rec.func_arr(0, 1, static_cast<uint32_t>(ecc_id), nullptr), SDK_E_FAIL);
    ASSERT_EQ(soc_interrupt_info_func_cb_get(0, 290, &rec), 0);
    EXPECT_EQ(rec.func_arr, nullptr);
    EXPECT_EQ(soc_interrupt_info_func_cb_get(0, 9999, &rec), SDK_E_NOT_FOUND);
}

}  // namespace
