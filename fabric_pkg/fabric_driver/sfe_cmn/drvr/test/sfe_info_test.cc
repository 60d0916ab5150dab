// The driver record: defaults, warm initialisation, accessors, the SDK
// thread check and the mutex wrappers.
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <functional>
#include <thread>
#include <vector>

#include "sfe_test_fixture.h"
#include "sfe_zero_fill.h"

namespace {

using sfe_test::DriverTest;

// These checks stop the build when a change to a structure moves or resizes something that other
// code relies on. The first three pin total sizes, so adding a field to one of these records fails
// here.
static_assert(sizeof(sfe_asic_id_t) == 7 * 4);
static_assert(sizeof(sfe_link_info_t) == 21 * 4);
static_assert(sizeof(sfe_event_history_entry_t) == 40);
// The tick timers must lie next to each other: the last one starts exactly SFE_NUM_TICK_TIMERS - 1
// timers after the first. A field put between them would break access to them as an array.
static_assert(offsetof(kolvane_info_t, cxp_cdr_info_timer) - offsetof(kolvane_info_t, fgid_fsm_timer) ==
              (SFE_NUM_TICK_TIMERS - 1) * sizeof(tickr_timer_t));
// The named mutex and element 1 of the array are the same storage, so locking either one locks the
// other.
static_assert(offsetof(sfe_device_ctx_t, event_history_mutex) == offsetof(sfe_device_ctx_t, sfe_device_mutex[1]));
// The named connection fields and the arrays indexed by service share storage too. Reordering
// either the fields or the service numbers would make an indexed access reach another service's
// data.
static_assert(offsetof(kolvane_info_t, svc_conn[SFE_SVC_PLFM]) == offsetof(kolvane_info_t, plfm_conn));
static_assert(offsetof(kolvane_info_t, svc_connected[SFE_SVC_CM]) == offsetof(kolvane_info_t, cm_connected));
static_assert(offsetof(kolvane_info_t, svc_registered[SFE_SVC_PLFM]) == offsetof(kolvane_info_t, plfm_reg_resp_mask));
static_assert(offsetof(kolvane_info_t, svc_connect_count[SFE_SVC_FGID]) ==
              offsetof(kolvane_info_t, fgid_connect_count));

// Runs f on a thread of its own and waits for it.
void on_other_thread(const std::function<void()> &f) {
    // The join before returning lets callers capture locals by reference and read the results
    // without a lock.
    std::thread t(f);
    t.join();
}

// Clearing zero-started memory: every written byte of the range is cleared,
// nothing outside it, on page edges and off them; the static-storage variant
// leaves the pages nothing wrote unmapped (not even read).
TEST(ZeroFill, ClearsWhatWasWrittenAndLeavesUntouchedPagesAlone) {
    // untouched_stay_out tells what mincore should report for pages nothing wrote. Comparing a
    // page reads it, and that maps it; going by the page map leaves it out.
    struct Case {
        const char *name;
        void (*clear)(void *, size_t);
        bool untouched_stay_out;
    };
    const Case cases[] = {
        {"compare page by page", sfe_zero_written, false},
        {"by the page map", sfe_zero_written_static, true},
    };
    constexpr size_t kPage = 4096, kPages = 600;  // more than one read of the page map
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A private anonymous mapping starts as zeros with no page present, which is the state
        // both functions are meant for.
        auto *mem = static_cast<unsigned char *>(
            mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(mem, MAP_FAILED);
        (void)madvise(mem, kPages * kPage, MADV_NOHUGEPAGE);  // a written byte maps its own page only
        // Both ends lie 100 bytes inside a page, so the first and last pages are only partly in
        // the range: 100 up to, but not including, 2457500.
        const size_t from = 100, to = kPages * kPage - 100;
        // Bytes 0, 99, to and to + 99 lie just outside the range or at the ends of the mapping and
        // must keep 0x5a. Bytes 100 and to - 1 are the first and last to be cleared. kPage - 1 and
        // kPage sit on the two sides of a page edge.
        const size_t written[] = {0, 99, 100, kPage - 1, kPage, 7 * kPage + 5, 520 * kPage, to - 1, to, to + 99};
        for (size_t at : written) mem[at] = 0x5a;
        (void)mem[300 * kPage];  // a page only read: the zero page
        c.clear(mem + from, to - from);
        for (size_t at : written) EXPECT_EQ(mem[at], (at >= from && at < to) ? 0 : 0x5a) << "byte " << at;
        std::vector<unsigned char> in(kPages);
        // Must come before the scan below, which reads the whole range and would map the very
        // pages being checked. The loop above reads only pages that were already written.
        ASSERT_EQ(mincore(mem, kPages * kPage, in.data()), 0);
        // Neither page holds a written byte, and neither is page 300, which was read on purpose.
        for (size_t page : {size_t{2}, size_t{400}}) {
            EXPECT_EQ((in[page] & 1) == 0, c.untouched_stay_out) << "untouched page " << page;
        }
        size_t nonzero = 0;
        for (size_t i = from; i < to; i++) nonzero += mem[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        munmap(mem, kPages * kPage);
    }
}

TEST_F(DriverTest, RecordSize) {
    // The sizes are put in the test report and printed but not checked. The only expectation is
    // that the last unit, 35, carries its own number.
    RecordProperty("kolvane_info_t_bytes", std::to_string(sizeof(kolvane_info_t)));
    RecordProperty("tsapi_t_bytes", std::to_string(sizeof(tsapi_t)));
    printf("kolvane_info_t: %zu bytes, sfe_device_ctx_t: %zu, tsapi_t: %zu\n", sizeof(kolvane_info_t),
           sizeof(sfe_device_ctx_t), sizeof(tsapi_t));
    EXPECT_EQ(kolvane_info_p->device[35].unit, 35u);
}

TEST_F(DriverTest, DefaultsAfterInit) {
    kolvane_info_t *k = kolvane_info_p;
    EXPECT_EQ(k->info_version_major, 1u);
    EXPECT_EQ(k->info_version_minor, 1u);
    EXPECT_EQ(k->info_version_patch, 0u);
    EXPECT_EQ(k->role, 4u);
    // 63 has bits 0 to 5 set.
    EXPECT_EQ(k->sfe_plane_admin_mask, 63u);
    EXPECT_EQ(k->board_reload_enabled, 1);
    EXPECT_EQ(k->cold_start, 1);
    EXPECT_EQ(k->link_recovery_bypass, 0);
    EXPECT_EQ(k->stats_collection_bypass, 0);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The start time must not lie in the future nor more than five seconds back, which shows that
    // it was taken by this test's initialisation.
    EXPECT_LE(k->start_time.tv_sec, now.tv_sec);
    EXPECT_GE(k->start_time.tv_sec, now.tv_sec - 5);

    // 255 lies outside the unit range of 0 to 35, so the main thread's context cannot be mistaken
    // for a unit's.
    EXPECT_EQ(tsapi_p->main_ctx.unit, 255u);
    EXPECT_EQ(tsapi_p->main_ctx.ctxrc, 0u);
    EXPECT_TRUE(pthread_equal(tsapi_p->main_thread, pthread_self()));

    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        SCOPED_TRACE(unit);
        const sfe_device_ctx_t &d = k->device[unit];
        EXPECT_EQ(tsapi_p->unit[unit].state, SFE_ASIC_STATE_NONE);
        EXPECT_EQ(tsapi_p->unit[unit].sdk_ctx.unit, unit);
        EXPECT_EQ(tsapi_p->unit[unit].sdk_ctx.ctxrc, 0u);
        EXPECT_EQ(d.unit, unit);
        EXPECT_EQ(d.asic_id.asic_type, 6u);
        EXPECT_EQ(d.admin_state, 1u);
        EXPECT_EQ(d.is_plane_up, 1u);
        EXPECT_EQ(d.fab_plane, 6u);
        EXPECT_EQ(d.uce_debug_cnt, 0xFFFFu);
        // -1 marks an empty history, since 0 would already be the index of an entry.
        EXPECT_EQ(d.event_history.head, -1);
        EXPECT_EQ(d.event_history.tail, -1);
        // Until a card brings the unit its link records stay as the record was zeroed:
        // max_links is 0 at initialisation, so the link reset writes nothing either.
        for (uint32_t link = 0; link < SFE_MAX_LINKS; link++) {
            for (const sfe_link_info_t *end : {&d.tx_link[link].this_link, &d.tx_link[link].far_end_link,
                                               &d.rx_link[link].this_link, &d.rx_link[link].far_end_link}) {
                // Asserting stops at the first wrong link. With 36 units, 256 links and four ends
                // each, an expectation could print tens of thousands of failures.
                ASSERT_EQ(end->cdr_slice_num, 0u);
                ASSERT_EQ(end->cdr_rx_lane, 0u);
            }
            ASSERT_EQ(d.rx_link[link].cxp_id, 0u);
            ASSERT_EQ(d.tx_link[link].cxp_id, 0u);
        }
    }
    // A unit that appears gets no CDR on both ends of all 256 links, once: what the
    // link code stores later stays, whatever brings the unit again.
    sfe_device_ctx_t &u = k->device[7];
    // Unlike the reset at initialisation, this does not depend on max_links, which is still 0
    // here: all the links of the unit are filled.
    sfe_device_links_prepare(7);
    for (uint32_t link = 0; link < SFE_MAX_LINKS; link++) {
        for (const sfe_link_info_t *end : {&u.tx_link[link].this_link, &u.tx_link[link].far_end_link,
                                           &u.rx_link[link].this_link, &u.rx_link[link].far_end_link}) {
            ASSERT_EQ(end->cdr_slice_num, 255u);
            ASSERT_EQ(end->cdr_port_num, 255u);
            ASSERT_EQ(end->cdr_rx_lane, 15u);
            ASSERT_EQ(end->cdr_tx_lane, 15u);
        }
    }
    // Preparing unit 7 leaves its neighbour as it was zeroed.
    EXPECT_EQ(k->device[8].rx_link[0].this_link.cdr_slice_num, 0u);
    u.rx_link[3].this_link.cdr_slice_num = 1;
    sfe_device_links_prepare(7);
    EXPECT_EQ(u.rx_link[3].this_link.cdr_slice_num, 1u);
    sfe_device_links_prepare(SFE_MAX_UNITS);  // no such unit: nothing
    // The device mutexes are error-checking.
    pthread_mutex_t *m = &k->device[3].drv_mutex;
    ASSERT_EQ(sfe_mutex_lock(m), 0);
    // The second lock by the same thread returns 1 at once, where a plain mutex could block the
    // test forever.
    EXPECT_EQ(sfe_mutex_lock(m), 1);
    EXPECT_EQ(sfe_mutex_unlock(m), 0);
}

TEST_F(DriverTest, SdkConfigurationBySetting) {
    // Simulation: no BIST, no PHYs.
    EXPECT_STREQ(sal_config_test_get("bist_enable"), "0");
    EXPECT_STREQ(sal_config_test_get("phy_null"), "1");

    // Drops the values set for simulation, so the checks below see only what the next
    // initialisation stores.
    sal_config_test_reset();
    kolvane_info_p->is_hw_env = 1;
    kolvane_was_called_with_dash_n = 1;
    int fgid_calls = 0;
    // The hook's lambda captures nothing, so it reaches the local counter through this static
    // pointer.
    static int *calls;
    calls = &fgid_calls;
    // With multicast reported as enabled, the initialisation must set up the FGID memory exactly
    // once.
    sfe_core_hooks.hal_is_multicast_enabled = [] { return 1; };
    sfe_core_hooks.fgid_mem_init = []() -> uint64_t {
        ++*calls;
        return 0;
    };
    EXPECT_EQ(kolvane_info_init(nullptr, 0), 0u);
    // On hardware bist_enable is not set at all, while phy_null is set explicitly to 0.
    EXPECT_EQ(sal_config_test_get("bist_enable"), nullptr);
    EXPECT_STREQ(sal_config_test_get("phy_null"), "0");
    EXPECT_EQ(fgid_calls, 1);
    EXPECT_EQ(kolvane_info_p->link_recovery_bypass, 1);
    EXPECT_EQ(kolvane_info_p->cold_start, 0);
    kolvane_info_p->is_hw_env = 0;
}

TEST_F(DriverTest, InitFailures) {
    // The hardware setting has a row for phy_null only, because bist_enable is not set there and
    // so cannot fail.
    struct Case {
        const char *fail;
        uint8_t hw;
        uint64_t result;
        const char *trace;
    } cases[] = {
        {"bist_enable", 0, 0x4010118ACA100810ull, "kolvane_info_init: Failed to set bist_enable configError: -4\n"},
        {"phy_null", 0, 16, "kolvane_info_init: Failed to set config for phy_pullError: -4\n"},
        {"phy_null", 1, 16, "kolvane_info_init: Failed to set config for phy_pullError: -4\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        // Two rows expect the same trace text, so the last one could pass on the text of the row
        // before it if the buffers were not cleared.
        sfe_test::clear_buffers();
        sal_config_test_reset();
        // Makes the setting of this one key return -4, the number that ends the expected trace.
        sal_config_test_fail(c.fail, -4);
        kolvane_info_p->is_hw_env = c.hw;
        EXPECT_EQ(kolvane_info_init(nullptr, 1), c.result);
        EXPECT_TRUE(sfe_test::buffer_has("main-error", c.trace));
    }
    kolvane_info_p->is_hw_env = 0;
    sal_config_test_reset();

    // A failed SDK set-up is only traced; the RX-LOS configuration gives the result.
    sfe_core_hooks.sal_cm_init = [] { return -11; };
    sfe_core_hooks.rx_los_config = []() -> uint64_t { return 0x77; };
    // The result is the 0x77 of the RX-LOS hook. The -11 appears only in the trace, widened to 64
    // bits as 0xfffffffffffffff5.
    EXPECT_EQ(kolvane_info_init(nullptr, 1), 0x77u);
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "Vendor SDK software init failed (0xfffffffffffffff5)\n"));
}

// The fields are first given values that differ from their defaults, so that keeping and resetting
// can be told apart. A warm initialisation keeps the access state, admin state, links and
// identity. It resets the counters, the last cause, the pending flag, the event history and the
// SDK verdict.
TEST_F(DriverTest, WarmInitKeepsStateAndLinks) {
    sfe_device_ctx_t *d = sfe_get_device_ctx(4);
    tsapi_p->unit[4].state = SFE_ASIC_STATE_NORMAL;
    tsapi_p->unit[4].sdk_ctx.ctxrc = 13;
    d->admin_state = 0;
    d->rx_link[9].cxp_id = 3;
    d->asic_id.asic_type = 2;
    d->last_init_cause = 1;
    d->pon_reset_count = 4;
    d->hard_reset_count = 2;
    d->is_topo_pending = 1;
    d->uce_debug_cnt = 0;
    d->event_history.head = 7;
    d->event_history.tail = 2;

    // The second argument selects the kind: 1 is warm, 0 further down is cold.
    EXPECT_EQ(sfe_device_info_init(4, 1), 0);
    EXPECT_EQ(tsapi_p->unit[4].state, SFE_ASIC_STATE_NORMAL);
    EXPECT_EQ(d->admin_state, 0u);
    EXPECT_EQ(d->rx_link[9].cxp_id, 3u);
    EXPECT_EQ(d->asic_id.asic_type, 2u);
    EXPECT_EQ(d->last_init_cause, 0u);
    EXPECT_EQ(d->pon_reset_count, 0u);
    EXPECT_EQ(d->hard_reset_count, 0u);
    EXPECT_EQ(d->is_topo_pending, 0);
    EXPECT_EQ(d->uce_debug_cnt, 0xFFFFu);
    EXPECT_EQ(d->event_history.head, -1);
    EXPECT_EQ(d->event_history.tail, -1);
    EXPECT_EQ(tsapi_p->unit[4].sdk_ctx.ctxrc, 0u);

    // A cold one resets the access state and identity too, and leaves a held
    // device mutex alone (created once per process, never re-initialised).
    ASSERT_EQ(sfe_mutex_lock(&d->drv_mutex), 0);
    EXPECT_EQ(sfe_device_info_init(4, 0), 0);
    // The result 1 proves that the mutex is still held by this thread. Had it been initialised
    // again, the lock would succeed with 0.
    EXPECT_EQ(sfe_mutex_lock(&d->drv_mutex), 1);
    EXPECT_EQ(sfe_mutex_unlock(&d->drv_mutex), 0);
    EXPECT_EQ(tsapi_p->unit[4].state, SFE_ASIC_STATE_NONE);
    EXPECT_EQ(d->admin_state, 1u);
    EXPECT_EQ(d->asic_id.asic_type, 6u);
    EXPECT_EQ(sfe_device_info_init(36, 0), SFE_RC_INVALID);
}

TEST_F(DriverTest, FsdbStateResetOfLinks) {
    sfe_device_ctx_t *d = sfe_get_device_ctx(1);
    // Limits the reset to links 0 to 3: link 2 is reset, link 5 keeps its values.
    d->max_links = 4;
    d->rx_link[2].oper_state = 1;
    d->rx_link[2].oper_state_to_fsdb = 1;
    d->rx_link[2].flap_cnt = 9;
    d->tx_link[2].oper_state_to_fsdb = 1;
    d->tx_link[2].cxp_id = 7;
    d->rx_link[5].cxp_id = 7;  // beyond max_links: untouched
    // The bitmaps are cleared as a whole, so one is marked in its first element and the other in a
    // later one.
    d->rx_link_conf_pending[0] = 0xff;
    d->tx_disable_link_bitmap[4] = 1;
    d->asic_oper_state = 1;
    d->is_valid = 1;

    EXPECT_EQ(sfe_device_fsdb_state_reset(d), 0u);
    EXPECT_EQ(d->asic_oper_state, 0u);
    EXPECT_EQ(d->is_valid, 0);
    EXPECT_EQ(d->rx_link_conf_pending[0], 0u);
    EXPECT_EQ(d->tx_disable_link_bitmap[4], 0u);
    const sfe_rx_link_t &rx = d->rx_link[2];
    const sfe_tx_link_t &tx = d->tx_link[2];
    // The far end of a receive link is a transmitter and the other way round, so the two ends get
    // opposite types.
    EXPECT_EQ(rx.this_link.link_type, SFE_LINK_TYPE_RX);
    EXPECT_EQ(rx.far_end_link.link_type, SFE_LINK_TYPE_TX);
    EXPECT_EQ(tx.this_link.link_type, SFE_LINK_TYPE_TX);
    EXPECT_EQ(tx.far_end_link.link_type, SFE_LINK_TYPE_RX);
    EXPECT_EQ(rx.this_link.link_stage, 5u);
    EXPECT_EQ(rx.this_link.asic_id.asic_type, 6u);
    // The near end is numbered with the link's own index. The far end is not known yet and stays
    // at 0.
    EXPECT_EQ(rx.this_link.link_num, 2u);
    EXPECT_EQ(rx.this_link.phy_link_num, 2u);
    EXPECT_EQ(rx.far_end_link.link_num, 0u);
    EXPECT_EQ(rx.far_end_link.cdr_port_num, 255u);
    EXPECT_EQ(rx.cxp_id, 255u);
    EXPECT_EQ(rx.cxp_link_id, 15u);
    EXPECT_EQ(rx.admin_state, 1u);
    EXPECT_EQ(rx.oper_state, 0u);
    EXPECT_EQ(rx.oper_state_to_fsdb, 0u);
    EXPECT_EQ(rx.flap_cnt, 0u);
    EXPECT_EQ(tx.cxp_id, 255u);
    EXPECT_EQ(tx.oper_state_to_fsdb, 1u);  // the TX record keeps it
    EXPECT_EQ(d->rx_link[5].cxp_id, 7u);
    // DefaultsAfterInit relies on max_links being 0. With 4 left here, an initialisation would
    // reset four link records of this unit.
    d->max_links = 0;
}

TEST_F(DriverTest, AccessorBounds) {
    EXPECT_EQ(sfe_get_device_ctx(0), &kolvane_info_p->device[0]);
    EXPECT_EQ(sfe_get_device_ctx(35), &kolvane_info_p->device[35]);
    EXPECT_EQ(sfe_get_device_ctx(36), nullptr);
    // The largest value would pass as -1 if the bound were checked on a signed number.
    EXPECT_EQ(sfe_get_device_ctx(UINT32_MAX), nullptr);

    kolvane_info_p->rack_type = 0;
    EXPECT_EQ(sfe_get_card_ctx(0), &kolvane_info_p->card[0]);
    EXPECT_EQ(sfe_get_card_ctx(5), &kolvane_info_p->card[5]);
    // Slots 0 to 5 are accepted with rack type 0, so 6 is the first to be refused.
    EXPECT_EQ(sfe_get_card_ctx(6), nullptr);
    EXPECT_EQ(sfe_get_card_ctx(12), nullptr);
    kolvane_info_p->rack_type = 1;  // the platform data rejects every slot of a fabric-card chassis
    EXPECT_EQ(sfe_get_card_ctx(0), nullptr);
    kolvane_info_p->rack_type = 0;
}

TEST_F(DriverTest, SdkThreadCheckFromMainThread) {
    for (uint32_t state = 0; state < SFE_ASIC_STATE_MAX; state++) {
        SCOPED_TRACE(state);
        tsapi_p->unit[7].state = state;
        // A thread that does not own the unit may use the SDK only in these two states. 13 is the
        // refusal.
        int expected = state == SFE_ASIC_STATE_HARD_RESET || state == SFE_ASIC_STATE_NORMAL ? 0 : 13;
        sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(7);
        // The main thread gets its shared context whichever unit it asks for, not the one stored
        // with unit 7.
        EXPECT_EQ(ctx, &tsapi_p->main_ctx);
        EXPECT_EQ(sfe_sdk_thread_check(7, ctx), expected);
        // The verdict is stored in the context as well as returned, and each check overwrites the
        // one before.
        EXPECT_EQ(tsapi_p->main_ctx.ctxrc, static_cast<uint32_t>(expected));
        int calls = 0;
        // The call returns -5 so that its own result can be told from the 0 of a skipped call.
        int rc = sfe_sdk_guarded(7, [&] {
            calls++;
            return -5;
        });
        EXPECT_EQ(calls, expected == 0 ? 1 : 0);
        EXPECT_EQ(rc, expected == 0 ? -5 : 0);  // a skipped call counts as 0
    }
    // An invalid unit is refused before the missing context matters.
    EXPECT_EQ(sfe_sdk_thread_check(36, nullptr), 13);
    EXPECT_EQ(sfe_tsapi_access_check(36), 13);
}

TEST_F(DriverTest, SdkThreadCheckFromOwnerAndOtherThreads) {
    on_other_thread([] {
        // The owner may call in every state, on its unit's own context.
        tsapi_p->owner[2].index = 2;
        // Ownership goes by thread identity, so the thread enters itself as the owner of unit 2.
        tsapi_p->owner[2].thread = pthread_self();
        for (uint32_t state = 0; state < SFE_ASIC_STATE_MAX; state++) {
            tsapi_p->unit[2].state = state;
            EXPECT_EQ(sfe_sdk_ctx_get(2), &tsapi_p->unit[2].sdk_ctx);
            EXPECT_EQ(sfe_tsapi_access_check(2), 0) << state;
        }
        // It owns only its unit.
        tsapi_p->unit[3].state = SFE_ASIC_STATE_NONE;
        // Unit 3 is in state NONE and has another owner entry, so this thread is treated like any
        // thread that does not own it.
        EXPECT_EQ(sfe_tsapi_access_check(3), 13);
    });
    tsapi_p->unit[2].state = SFE_ASIC_STATE_NONE;
    EXPECT_EQ(sfe_sdk_thread_check(2, nullptr), 13);  // not from the main thread

    // A thread that owns nothing gets a context of its own: the main context keeps its verdict.
    tsapi_p->main_ctx.ctxrc = 0;
    on_other_thread([] {
        sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(5);
        EXPECT_NE(ctx, &tsapi_p->main_ctx);
        EXPECT_EQ(sfe_sdk_thread_check(5, ctx), 13);
        EXPECT_EQ(ctx->ctxrc, 13u);
        // The state rule also applies to a thread that is neither the owner nor the main one:
        // HARD_RESET lets it in.
        tsapi_p->unit[5].state = SFE_ASIC_STATE_HARD_RESET;
        EXPECT_EQ(sfe_sdk_thread_check(5, ctx), 0);
    });
    EXPECT_EQ(tsapi_p->main_ctx.ctxrc, 0u);
}

TEST_F(DriverTest, MutexWrapperResults) {
    pthread_mutex_t m;
    ASSERT_EQ(sfe_mutex_init(&m), 0);
    EXPECT_EQ(sfe_mutex_lock(&m), 0);
    EXPECT_EQ(sfe_mutex_lock(&m), 1);  // second lock by the owner fails at once
    // -1 is neither of the wrapper's results seen here, so it would show that the other thread
    // never stored one.
    int other_unlock = -1;
    on_other_thread([&] { other_unlock = sfe_mutex_unlock(&m); });
    EXPECT_EQ(other_unlock, 1);  // an unlock by a non-owner fails
    // The failed unlock by the other thread left the mutex held, so its owner can still release
    // it.
    EXPECT_EQ(sfe_mutex_unlock(&m), 0);
    EXPECT_EQ(sfe_mutex_unlock(&m), 1);  // not held
    EXPECT_EQ(sfe_mutex_destroy(&m), 0);

    // The wrappers take a null mutex and answer with 1, the same value as for a failed operation.
    EXPECT_EQ(sfe_mutex_init(nullptr), 1);
    EXPECT_EQ(sfe_mutex_lock(nullptr), 1);
    EXPECT_EQ(sfe_mutex_unlock(nullptr), 1);
    EXPECT_EQ(sfe_mutex_destroy(nullptr), 1);
}

TEST_F(DriverTest, ExitCodeAndMainLoop) {
    EXPECT_EQ(g_sfe_exit_code, -1);
    sfe_set_exit_code(-30);
    sfe_set_exit_code(114);
    EXPECT_EQ(g_sfe_exit_code, 114);  // the last code stored wins
    // The code is global to the process, so the initial value checked at the top is put back.
    sfe_set_exit_code(-1);
    // A made-up address that is only stored and compared. Nothing may use it as a loop.
    loopa_t *loop = reinterpret_cast<loopa_t *>(0x1000);
    kolvane_info_p->is_bde_attached = 1;  // found by the start-up's BDE attach
    ASSERT_EQ(kolvane_info_init(loop, 1), 0u);
    EXPECT_EQ(sfe_loopa_get(), loop);
    EXPECT_EQ(kolvane_info_p->is_bde_attached, 1);
    // Removes the made-up loop from the record, which lives on after this test.
    kolvane_info_p->main_loopa = nullptr;
    kolvane_info_p->is_bde_attached = 0;
}

}  // namespace
