// The fgid programming path on a card of three fe9600 units brought up on
// the simulated SDK: downloads into the host image, the state machine's
// DMAs through the plug-in into every unit's multicast table, failed and
// never-ending DMAs, the read-back of the management queries and the
// parity repair.
#include <string.h>

#include <thread>
#include <vector>

#include "sdk_mcast.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_cards.h"
#include "sfe_fgid.h"
#include "sfe_hal_fgid.h"
#include "sfe_pdlib.h"
#include "trevant.h"
#include "zeb_errmsg_test.h"

namespace {

constexpr uintptr_t kPhys = 0x7c0000000ull;
constexpr uint32_t kMax = 0x20000;
constexpr uint32_t kGroup = SFE_FE9600_ALL;

// The host image; the units' devices convert its addresses.
std::vector<uint8_t> &pool() {
    static std::vector<uint8_t> p(static_cast<size_t>(kMax) * 28 + 4096);
    return p;
}
void *p2l(soc_cm_dev_t *, uintptr_t a) {
    return a >= kPhys && a < kPhys + pool().size() ? pool().data() + (a - kPhys) : nullptr;
}
void *salloc(soc_cm_dev_t *, int size, const char *) { return malloc(static_cast<size_t>(size)); }
void sfree(soc_cm_dev_t *, void *p) { free(p); }

gensc_fgid_value value(uint32_t fgid, uint64_t bitmap) {
    gensc_fgid_value v;
    gensc_fgid_value_init(&v);
    gensc_fgid_value_set_fgid(&v, fgid);
    gensc_fgid_value_set_bitmap(&v, bitmap);
    return v;
}

class FgidTest : public sfe_test::AsicTest {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        insert_card(SFE_ASIC_CLASS_FE9600, 3);
        start_threads(3);
        kolvane_info_t *k = kolvane_info_p;
        for (uint32_t u = 0; u < 3; u++) {
            bring_up(u);
            k->device[u].is_valid = 1;
            k->device[u].asic_id.rack_type = 0;
            ASSERT_TRUE(soc_unit_valid(static_cast<int>(u)));
            soc_control[u]->vectors.p2l = p2l;
            soc_control[u]->vectors.salloc = salloc;
            soc_control[u]->vectors.sfree = sfree;
        }
        sfe_hal_set_drvr_asic_class(SFE_ASIC_CLASS_FE9600);
        k->is_hw_env = 1;
        k->rack_type = 0;
        k->card_group_type = 16;
        k->max_fgids = kMax;
        k->fgid_mem_init_done = 1;
        memset(pool().data(), 0, pool().size());
        sfe_fgid_dma_context_t &c = sfe_fgid_dma_context;
        memset(&c, 0, sizeof c);
        c.dma_group[kGroup].dma_mem = pool().data();
        c.dma_phys_addr[kGroup] = kPhys;
        c.first_fgid = 0;
        c.last_fgid = kMax - 1;
        memset(&sfe_fgid_fsm_context, 0, sizeof sfe_fgid_fsm_context);
        sfe_fgid_fsm_context.idt = 1;
        sfe_fgid_fsm_context.mgr_idt = 1;
        misuse_ = sdk_test_mutex_misuse_count();
    }
    void TearDown() override {
        EXPECT_EQ(sdk_test_mutex_misuse_count(), misuse_);
        EXPECT_TRUE(locks_free());
        memset(&sfe_fgid_dma_context, 0, sizeof sfe_fgid_dma_context);
        memset(&sfe_fgid_fsm_context, 0, sizeof sfe_fgid_fsm_context);
        kolvane_info_p->fgid_mem_init_done = 0;
        kolvane_info_p->card_group_type = 0;
        sfe_hal_asic_class = 0;
        AsicTest::TearDown();
    }
    // Runs a download's event in the current state.
    uint64_t download(std::vector<gensc_fgid_value> values, uint32_t event, uint32_t frdv) {
        sfe_fgid_fsm_context.dnld_values = values.data();
        sfe_fgid_fsm_context.dnld_count = static_cast<uint32_t>(values.size());
        sfe_fgid_fsm_context.frdv = frdv;
        const uint64_t rc = sfe_fgid_fsm_run_event(sfe_fgid_fsm_context.state, event);
        sfe_fgid_fsm_context.dnld_values = nullptr;
        sfe_fgid_fsm_context.dnld_count = 0;
        return rc;
    }
    // The timer's expiries until the machine is idle; their number, or -1 past limit.
    int run_to_idle(int limit = 200) {
        for (int i = 0; i < limit; i++) {
            if (sfe_fgid_fsm_context.state == SFE_FGID_STATE_IDLE) return i;
            (void)sfe_fgid_fsm_timer_handler();
        }
        return -1;
    }
    static uint64_t word0(uint32_t unit, uint32_t fgid) {
        uint64_t w[4] = {};
        return sdk_mcast_entry_get(static_cast<int>(unit), fgid, w, sizeof w) > 0 ? w[0] : ~0ull;
    }
    // No thread holds a unit's transfer locks.
    static bool locks_free() {
        bool free_all = true;
        std::thread other([&] {
            for (int u = 0; u < 3; u++) {
                for (sal_mutex_t m : {soc_mem_lock_get(u, SOC_MEM_MCAST_TABLE), soc_tslam_dma_lock_get(u)}) {
                    if (m == nullptr) continue;
                    if (sal_mutex_take(m, 0) != 0) {
                        free_all = false;
                    } else {
                        sal_mutex_give(m);
                    }
                }
            }
        });
        other.join();
        return free_all;
    }
    size_t misuse_ = 0;
};

TEST_F(FgidTest, ATrueDownloadReachesEveryUnitBlockByBlock) {
    sdk_mcast_dma_state_t st;
    ASSERT_EQ(sdk_mcast_dma_state(2, &st), 0);
    const auto before = st.completed;  // the model's channel counts outlive a unit, and so a test
    gensc_fgid_value ext = value(8193, 0x1);
    gensc_fgid_value_set_bitmap_ext(&ext, 0x10001);  // destination 48 and, in word 1, 64
    EXPECT_EQ(download({value(5, 0x3), ext}, SFE_FGID_EVENT_TRUE_ACK_FGID, 7), 0u);
    EXPECT_EQ(sfe_fgid_fsm_context.state, SFE_FGID_STATE_BASIC_DMA_INITIATED);
    EXPECT_EQ(sfe_fgid_fsm_context.drdv, 7u);
    EXPECT_EQ(sfe_fgid_dma_context.basic_block, 0u);
    // Block 0, then block 1 started by the pending download.
    EXPECT_GT(run_to_idle(), 0);
    for (uint32_t u = 0; u < 3; u++) {
        EXPECT_EQ(word0(u, 5), 0x3u) << u;
        EXPECT_EQ(word0(u, 8193), 0x0001000000000001ull) << u;
        uint64_t w[4] = {};
        ASSERT_GT(sdk_mcast_entry_get(static_cast<int>(u), 8193, w, sizeof w), 0);
        EXPECT_EQ(w[1], 0x1u);
    }
    EXPECT_EQ(sfe_fgid_dma_context.basic_block, 1u);
    EXPECT_EQ(sfe_fgid_dma_context.block_bitmap[0], 0u);
    ASSERT_EQ(sdk_mcast_dma_state(2, &st), 0);
    EXPECT_EQ(st.completed - before, 2u);
    EXPECT_EQ(st.last_count, SFE_FGID_BLOCK_FGIDS);
}

TEST_F(FgidTest, BasicDownloadsWaitForTheWindowAndRefusalsWhileTheManagerIsNotReady) {
    EXPECT_EQ(download({value(1, 0x1)}, SFE_FGID_EVENT_BASIC_ACK_FGID, 1), 0u);
    EXPECT_EQ(sfe_fgid_fsm_context.state, SFE_FGID_STATE_BUFFERING);
    EXPECT_EQ(download({value(2, 0x2)}, SFE_FGID_EVENT_BASIC_ACK_FGID, 2), 0u);
    EXPECT_EQ(word0(0, 1), 0u);   // nothing sent within the window
    EXPECT_EQ(run_to_idle(), 3);  // the window's expiry starts the DMA, which ends at its second poll
    EXPECT_EQ(word0(1, 2), 0x2u);
    EXPECT_EQ(sfe_fgid_fsm_context.drdv, 2u);

    // Until the manager's verdict, downloads only reach the image.
    sfe_fgid_fsm_context.mgr_idt = 0;
    EXPECT_EQ(download({value(3, 0x3)}, SFE_FGID_EVENT_TRUE_ACK_FGID, 3), SFE_FGID_ERR_NOT_READY);
    EXPECT_EQ(sfe_fgid_fsm_context.state, SFE_FGID_STATE_IDLE);
    EXPECT_EQ(sfe_fgid_fsm_context.drdv, 2u);
    EXPECT_EQ(word0(0, 3), 0u);
    sfe_fgid_fsm_context.mgr_idt = 1;
    EXPECT_EQ(sfe_fgid_fsm_run_event(SFE_FGID_STATE_IDLE, SFE_FGID_EVENT_ASIC_FGID_FLUSH), 0u);
    EXPECT_EQ(sfe_fgid_fsm_run_event(sfe_fgid_fsm_context.state, SFE_FGID_EVENT_ASIC_FGID_INIT),
              SFE_FGID_ERR_NOT_READY);
    EXPECT_GE(run_to_idle(), 1);
    EXPECT_EQ(word0(2, 3), 0x3u);
    EXPECT_EQ(sfe_fgid_fsm_context.drdv, 3u);

    // An fgid beyond the table ends the batch; the earlier ones stay written.
    EXPECT_EQ(download({value(kMax - 1, 0x9), value(kMax, 0x1)}, SFE_FGID_EVENT_BASIC_ACK_FGID, 4),
              static_cast<uint64_t>(SFE_FGID_BAD_ARG));
    EXPECT_EQ(sfe_fgid_fsm_context.state, SFE_FGID_STATE_IDLE);
    EXPECT_EQ(sfe_fgid_dma_context.block_bitmap[0], 1ull << 15);
    EXPECT_EQ(download({}, SFE_FGID_EVENT_TRUE_ACK_FGID, 5), 0u);
    EXPECT_GE(run_to_idle(), 1);
    EXPECT_EQ(word0(0, kMax - 1), 0x9u);
}

TEST_F(FgidTest, FailedAndNeverEndingTransfersAreReleasedAndReported) {
    zeb_errmsg_test_clear();
    ASSERT_EQ(sdk_mcast_dma_inject(1, "error", 1), 0);
    EXPECT_EQ(download({value(10, 0x5)}, SFE_FGID_EVENT_TRUE_ACK_FGID, 1), 0u);
    EXPECT_GE(run_to_idle(), 1);
    EXPECT_EQ(word0(0, 10), 0x5u);
    EXPECT_EQ(word0(1, 10), 0u);
    EXPECT_EQ(word0(2, 10), 0x5u);
    EXPECT_TRUE(locks_free());
    ASSERT_EQ(sdk_mcast_dma_inject(1, "clear", 0), 0);

    // Never done: 50 restarts of the timer, the give-up, one flush, the same again, then the report.
    ASSERT_EQ(sdk_mcast_dma_inject(2, "never", 1), 0);
    EXPECT_EQ(download({value(11, 0x6)}, SFE_FGID_EVENT_TRUE_ACK_FGID, 2), 0u);
    // The failed DMA before left its one unfinished poll counted: the first give-up comes a poll early.
    EXPECT_EQ(run_to_idle(), 50 + 51);
    EXPECT_EQ(sfe_fgid_fsm_context.recovery_flush_done, 0u);
    EXPECT_TRUE(locks_free());
    EXPECT_EQ(zeb_errmsg_test_count(), 2u) << "unit 1's error, then unit 2's time-out";
    sdk_mcast_dma_state_t st;
    ASSERT_EQ(sdk_mcast_dma_state(2, &st), 0);
    EXPECT_EQ(st.busy, 0u);  // the channel was stopped at each give-up
    ASSERT_EQ(sdk_mcast_dma_inject(2, "clear", 0), 0);
    EXPECT_EQ(word0(0, 11), 0x6u);
    EXPECT_EQ(word0(2, 11), 0u);
    // The next flush brings the unit to the image.
    EXPECT_EQ(sfe_fgid_fsm_run_event(SFE_FGID_STATE_IDLE, SFE_FGID_EVENT_ASIC_FGID_FLUSH), 0u);
    EXPECT_GE(run_to_idle(), 1);
    EXPECT_EQ(word0(2, 11), 0x6u);
    EXPECT_EQ(word0(1, 10), 0x5u);
}

// Before the driver leaves ACTIVE it waits on sfe_is_pending_dma_in_progress,
// which polls a running transfer on to its end.
TEST_F(FgidTest, TheRoleChangesWaitPollsARunningTransferToItsEnd) {
    EXPECT_EQ(sfe_is_pending_dma_in_progress(), 0);
    EXPECT_EQ(download({value(12, 0x7)}, SFE_FGID_EVENT_TRUE_ACK_FGID, 1), 0u);
    ASSERT_EQ(sfe_fgid_is_dma_in_progress(), 1);
    int polls = 0;
    while (sfe_is_pending_dma_in_progress() != 0 && polls < 100) polls++;
    EXPECT_LT(polls, 100);
    EXPECT_EQ(sfe_fgid_is_dma_in_progress(), 0);
    EXPECT_TRUE(locks_free());
}

TEST_F(FgidTest, TheQueriesReadTheTablesAndTheRepairRewritesAnEntry) {
    gensc_fgid_value v = value(40000, 0x3);
    gensc_fgid_value_set_bitmap_ext(&v, 0x1);  // destination 48
    EXPECT_EQ(download({v, value(32767, 0x11), value(32768, 0x22)}, SFE_FGID_EVENT_TRUE_ACK_FGID, 1), 0u);
    EXPECT_GE(run_to_idle(), 1);
    gensc_fgid_driver_asic_fgid_info infos[SFE_MAX_UNITS];
    uint64_t entries[SFE_MAX_UNITS][3];
    ASSERT_EQ(get_asic_fgid_bitmap_info(40000, infos, entries), 3u);
    // Node scope: the entry split at bit 48.
    EXPECT_EQ(entries[1][0], 0x3u);
    EXPECT_EQ(entries[1][1], 0x1u);
    EXPECT_EQ(infos[1].instance, 1u);
    EXPECT_EQ(infos[2].bitmap_ext_count, 3u);
    // A range across two arrays of the view.
    std::vector<uint64_t> words(4), ext(4);
    ASSERT_EQ(get_fgids_bitmap_from_MCT(0, 32766, 32769, words.data(), ext.data()), 0);
    EXPECT_EQ(words, (std::vector<uint64_t>{0, 0x11, 0x22, 0}));
    EXPECT_EQ(get_fgids_bitmap_from_MCT(7, 0, 1, words.data(), nullptr), -1);  // no such unit

    // A parity error on one entry: rewritten from the image.
    uint64_t bad = 0x80;
    ASSERT_EQ(sdk_mcast_entry_set(1, 32767, &bad, 8), 0);
    EXPECT_EQ(sfe_update_fgid_on_ser_error(1, 32767), 0u);
    EXPECT_EQ(word0(1, 32767), 0x11u);
    EXPECT_EQ(sfe_update_fgid_on_ser_error(5, 32767), 0u);  // not a valid unit: nothing read
}

TEST_F(FgidTest, ModeChecksPresenceAndTheStaticIrbEntries) {
    kolvane_info_t *k = kolvane_info_p;
    uint8_t more = 0;
    uint64_t errors = 0;
    gensc_fgid_value v = value(1, 0x1);
    // Each mode serves its own rack type: the other one's operations do not apply.
    struct Case {
        uint32_t rack_type;
        uint32_t mode;
    } cases[] = {{1, S3_MODE}, {0, S2_MODE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        k->rack_type = c.rack_type;
        const sfe_fgid_mode_ops_t &ops = sfe_fgid_mode_ops[c.mode];
        EXPECT_EQ(ops.build(&v, 1), SFE_FGID_NOT_APPLICABLE);
        EXPECT_EQ(ops.dma(0, &errors), SFE_FGID_NOT_APPLICABLE);
        EXPECT_EQ(ops.dma_flush(), SFE_FGID_NOT_APPLICABLE);
        EXPECT_EQ(ops.reset_bitmap(), SFE_FGID_NOT_APPLICABLE);
        EXPECT_EQ(ops.check_dma_status(0, &more, &errors), 0u);
    }
    k->rack_type = 0;
    EXPECT_EQ(sfe_fgid_build_s3(nullptr, 1), SFE_FGID_BAD_ARG);
    EXPECT_EQ(sfe_fgid_build_s3(&v, 0), SFE_FGID_BAD_ARG);
    // No changed block, an unsupported presence value, no presence at all.
    EXPECT_EQ(sfe_fgid_dma_s3(0, &errors), SFE_FGID_NOTHING);
    k->card_group_type = 32;
    EXPECT_EQ(sfe_fgid_dma_flush_s3(), SFE_FGID_NOT_APPLICABLE);
    EXPECT_EQ(sfe_fgid_check_dma_status_s3(0, &more, &errors), 0u);
    k->card_group_type = 0;
    EXPECT_EQ(sfe_fgid_check_dma_status_s3(0, &more, &errors), 1u);
    k->card_group_type = 16;

    // Static IRB fgids 1001..0x3fff by card type.
    struct Irb {
        uint32_t pd_card_type;
        uint64_t w0, w1;
    } irbs[] = {{27037, ~0ull, 0xffffffffull}, {27001, 0x0000ffffffffffffull, 0}, {0x6002020c, 0, 0}};
    for (const Irb &c : irbs) {
        SCOPED_TRACE(c.pd_card_type);
        memset(pool().data(), 0, pool().size());
        k->pd_card_type = c.pd_card_type;
        sfe_program_static_fgids_for_irb();
        for (uint32_t f : {1000u, 1001u, 0x3fffu, 0x4000u}) {
            uint64_t e[4] = {};
            ASSERT_EQ(sfe_get_fgid_bitmap_s3(e, 0, f), 0);
            const bool in = f >= 1001 && f <= 0x3fff;
            EXPECT_EQ(e[0], in ? c.w0 : 0) << f;
            EXPECT_EQ(e[1], in ? c.w1 : 0) << f;
        }
    }
    EXPECT_EQ(sfe_fgid_dma_context.block_bitmap[0], 0u);  // nothing marked: the next DMA of the block carries them

    // Names outside the enumerations.
    EXPECT_STREQ(sfe_fgid_state_name(7), "garbage");
    EXPECT_STREQ(sfe_fgid_event_name(9), "garbage");
    EXPECT_STREQ(sfe_fabric_group_name(9), "garbage");
    EXPECT_STREQ(sfe_fabric_group_name(SFE_FABRIC_GROUP_MAX), "SFE_FABRIC_GROUP_MAX");
    EXPECT_EQ(sfe_fgid_entry_width(SFE_FE3200_MIG), 20u);
    EXPECT_EQ(sfe_get_asic_class_for_mc_group(SFE_MULTI_FE1600_GROUP_1), 1);
}

}  // namespace
