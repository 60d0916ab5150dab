// The fgid programming state machine: buffers downloads for one 10 ms
// window, runs one DMA at a time and polls it on its timer, recovers from
// DMA time-outs, and runs the table initialisation and the full flush the
// manager's revisions and an ASIC's bring-up ask for.
#include <stdio.h>

#include "fabric_quenby_private.h"
#include "sfe_asic.h"
#include "sfe_errmsg.h"
#include "sfe_fgid.h"
#include "sfe_fsdb.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_trace.h"
#include "tickr.h"

// Events come in through sfe_fgid_fsm_run_event, which picks an action by state and event. The
// action works through the current mode's operations and changes state with
// sfe_fgid_fsm_set_state, which also starts or stops the timer. An expired timer returns as the
// time-out event, which either starts the DMA for what was buffered or polls the one in flight. A
// finished DMA goes to idle first and then through sfe_fgid_pending_download, which picks up work
// that arrived meanwhile. Everything shares one global context, whose flush_pending,
// asic_init_pending and revision fields remember work that could not run at once.
FABRIC_C_BEGIN
FABRIC_API sfe_fgid_fsm_context_t sfe_fgid_fsm_context;
FABRIC_C_END

namespace {

constexpr int kTp = SFE_TP_FGID_FSM;
constexpr int kEventFgidState = 7;
// Seconds, then nanoseconds: 10,000,000 ns is the 10 ms used both as the buffering window and as
// the DMA poll interval.
constexpr const tickr_time_t kTenMs = {0, 10000000};
constexpr const tickr_time_t kTwoSec = {2, 0};

sfe_fgid_fsm_context_t &fsm() { return sfe_fgid_fsm_context; }
kolvane_info_t &info() { return *kolvane_info_p; }
const sfe_fgid_mode_ops_t &ops() {
    // sfe_fgid_set_mode stores its argument unchecked, so a mode of MAX_MODE or above is mapped to
    // S3_MODE here to keep the index inside the table.
    return sfe_fgid_mode_ops[fsm().mode < MAX_MODE ? fsm().mode : static_cast<uint32_t>(S3_MODE)];
}

void raise_dma_failure(const char *fmt, uint32_t rack, uint32_t card, uint32_t asic) {
    char text[256];
    snprintf(text, sizeof text, fmt, rack, card, asic);
    zeb_errmsg(zeb_msg_rec_kolvane_asic_dma_failure_getfn(), ZEB_SEV_ERR, text);
}

uint64_t build() {
    // An empty download counts as success, so the calling action still goes on to buffer or to
    // start a DMA.
    if (fsm().dnld_count == 0) return 0;
    return static_cast<uint64_t>(ops().build(fsm().dnld_values, fsm().dnld_count));
}

uint64_t init_tables() {
    FGID_INFO(0, "", "FGID->SFE: START init \n");
    const int rc = ops().reset_bitmap();
    if (rc != 0) FGID_ERR(1, "d", "FGID->SFE: sfe_fgid_set_range failed rc [0x%x]\n", rc);
    if (sfe_core_hooks.hal_get_platform_type() == 1) sfe_program_static_fgids_for_irb();
    FGID_INFO(2, "", "FGID->SFE: END init \n");
    // Marks the tables as initialised, which stops sfe_fgid_pending_download from running this
    // again after every DMA.
    fsm().idt = 1;
    (void)sfe_fgid_db_notify();
    return static_cast<uint64_t>(rc);
}

uint64_t start_dma() {
    // No DMA starts until mgr_idt is 1. Going idle also stops a buffering timer that would
    // otherwise still be running.
    if (fsm().mgr_idt != 1) {
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
        return SFE_FGID_ERR_NOT_READY;
    }
    uint64_t errors = 0;
    const int rc = ops().dma(0, &errors);
    if (rc == 0) {
        // Records the revision this DMA covers. With frdv 7 and drdv 5, drdv becomes 7; if frdv
        // reaches 8 while the DMA runs, 8 > 7 makes sfe_fgid_pending_download start another.
        fsm().drdv = fsm().frdv;
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_BASIC_DMA_INITIATED);
        return 0;
    }
    if (rc == SFE_FGID_NOTHING) {
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
        return 0;
    }
    return static_cast<uint64_t>(rc);
}

// Bit u stands for unit u and is shifted out as it is handled: 0x5 completes units 0 and 2, and
// the loop then ends because the bitmap is zero.
void complete_pending_asics() {
    for (uint32_t u = 0; u < SFE_MAX_UNITS && fsm().asic_init_pending != 0; u++) {
        if (fsm().asic_init_pending & 1) {
            info().device[u].fgid_dnld_state = FGID_DOWNLOAD_COMPLETE;
            sfe_configure_pending_topo_updates(u);
        }
        fsm().asic_init_pending >>= 1;
    }
    fsm().asic_init_pending = 0;
}

// flush_pending is cleared only when the flush DMA has started or there was nothing to flush.
// After any other result it stays set, so a later sfe_fgid_pending_download tries again.
uint64_t flush() {
    if (fsm().mgr_idt != 1) {
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
        return SFE_FGID_ERR_NOT_READY;
    }
    const int rc = ops().dma_flush();
    if (rc == 0) {
        fsm().flush_pending = 0;
        fsm().drdv = fsm().frdv;
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_BASIC_DMA_INITIATED);
        return 0;
    }
    if (rc == SFE_FGID_NOTHING) {
        fsm().flush_pending = 0;
        // With nothing to flush, no DMA completion will follow to finish the waiting ASICs, so it
        // is done here. When a flush DMA does start, they wait for sfe_fgid_pending_download after
        // it ends.
        complete_pending_asics();
        return 0;
    }
    return static_cast<uint64_t>(rc);
}

// ---- actions: s<state+1>_e<event+1> ----

uint64_t nothing() { return 0; }
uint64_t refused() { return SFE_FGID_ERR_NOT_READY; }

uint64_t idle_basic() {
    const uint64_t rc = build();
    // Entering the state starts the 10 ms timer. Later basic downloads only build and do not set
    // the state again, so the window runs from the first download and is not extended by the
    // following ones.
    if (rc == 0) sfe_fgid_fsm_set_state(SFE_FGID_STATE_BUFFERING);
    return rc;
}
uint64_t build_then_start() {
    const uint64_t rc = build();
    return rc != 0 ? rc : start_dma();
}
uint64_t buffering_basic() { return build(); }

uint64_t dma_true() {
    const uint64_t rc = build();
    if (rc != 0) {
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
        return rc;
    }
    uint8_t more = 0;
    uint64_t errors = 0;
    // A new DMA may start only once the running one is done and has no more to send. Otherwise the
    // data just built waits, and the timer's polls carry on.
    if (ops().check_dma_status(0, &more, &errors) == 1 && more != 1) {
        sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
        return start_dma();
    }
    return 0;
}
uint64_t dma_basic() {
    const uint64_t rc = build();
    if (rc != 0) sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
    return rc;
}

// One failure raised per ASIC the finished DMA's error bits name, card by card.
void raise_dma_errors(uint64_t errors) {
    const bool fcc = info().rack_type == 1;
    const uint32_t per = fcc ? 3 : 6;
    const uint64_t mask = fcc ? 7 : 0x3f;
    const uint32_t cards = fcc ? fabric_hal_max_num_fcs_per_fcc() : fabric_hal_max_num_fcs_per_lcc();
    for (uint32_t i = 0; i < cards && errors != 0; i++) {
        // The low bits belong to card i, one per ASIC. With rack_type 1 there are three per card,
        // so errors 0x28 (binary 101 000) skips card 0 and raises FC1/0 and FC1/2.
        if (errors & mask) {
            for (uint32_t j = 0; j < per; j++) {
                if (errors & (1ull << j))
                    raise_dma_failure("SFE FGID DMA WRITE NOT SUCCESSFUL due to dma error on %x/FC%d/%d",
                                      info().rack_num, i, j);
            }
        }
        errors >>= per;
    }
}

uint64_t dma_finished(uint8_t more, uint64_t errors) {
    if (errors != 0) {
        raise_dma_errors(errors);
    } else {
        fsm().timeout_count = 0;
    }
    // A DMA that finishes ends the recovery cycle, so the next time-out gets its own flush attempt
    // before any failure is raised.
    fsm().recovery_flush_done = 0;
    // Idle has to come before the pending work, which may start a DMA and set its state; going
    // idle afterwards would stop that DMA's poll timer.
    sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
    (void)sfe_fgid_pending_download(more);
    return 0;
}

uint64_t dma_poll() {
    uint8_t more = 0;
    uint64_t errors = 0;
    if (ops().check_dma_status(0, &more, &errors) != 0) return dma_finished(more, errors);
    if (fsm().timeout_count < SFE_FGID_MAX_TIMEOUTS) {
        // Setting the state starts the timer only once, so each unfinished poll must start it
        // again or the DMA would never be looked at again.
        tickr_start(&info().fgid_fsm_timer, &kTenMs);
        fsm().timeout_count++;
        return 0;
    }
    FGID_ERR(3, "d", "FGID DMA maximum time-out (%d polls) expired\n", SFE_FGID_MAX_TIMEOUTS);
    fsm().timeout_count = 0;
    // Done before the recovery, because its flush may enter the DMA state and start the timer,
    // which a later move to idle would undo.
    sfe_fgid_fsm_set_state(SFE_FGID_STATE_IDLE);
    const uint64_t units = fsm().timeout_bitmap;
    FGID_ERR(4, "D", "FGID DMA timeout_bitmap 0x%lx\n", units);
    sfe_fgid_dma_recovery_func(units);
    fsm().timeout_bitmap = 0;
    return 0;
}

uint64_t buffering_timeout() { return start_dma(); }
uint64_t init_tables_action() { return init_tables(); }

}  // namespace

extern "C" {

// Rows are states and columns are events, in the order of the name tables below. A flush refused
// during a DMA is not lost: sfe_fgid_asic_init has already set flush_pending, and the completion
// path runs it.
const sfe_fgid_action_t sfe_fgid_state_table[SFE_FGID_STATE_MAX][SFE_FGID_EVENT_MAX] = {
    {idle_basic, build_then_start, nothing, flush, init_tables_action},
    {buffering_basic, build_then_start, buffering_timeout, flush, init_tables_action},
    {dma_basic, dma_true, dma_poll, refused, refused},
    // No transition enters DMA_BUFFERING; its row refuses like a running DMA.
    {dma_basic, dma_true, dma_poll, refused, refused},
};

const char *const sfe_fgid_fsm_req_name[SFE_FGID_STATE_MAX + 1] = {
    "SFE_FGID_STATE_IDLE", "SFE_FGID_STATE_BUFFERING", "SFE_FGID_STATE_BASIC_DMA_INITIATED",
    "SFE_FGID_STATE_DMA_BUFFERING", "SFE_FGID_STATE_MAX"};

FABRIC_API const char *sfe_fgid_state_name(uint32_t state) {
    // The bound is inclusive because the table has one extra entry for the MAX value: 4 gives
    // SFE_FGID_STATE_MAX and 5 gives garbage.
    return state <= SFE_FGID_STATE_MAX ? sfe_fgid_fsm_req_name[state] : "garbage";
}

FABRIC_API const char *sfe_fgid_event_name(uint32_t event) {
    static const char *const names[] = {"SFE_FGID_EVENT_BASIC_ACK_FGID", "SFE_FGID_EVENT_TRUE_ACK_FGID",
                                        "SFE_FGID_EVENT_TIMEOUT",        "SFE_FGID_EVENT_ASIC_FGID_FLUSH",
                                        "SFE_FGID_EVENT_ASIC_FGID_INIT", "SFE_FGID_EVENT_MAX"};
    return event <= SFE_FGID_EVENT_MAX ? names[event] : "garbage";
}

FABRIC_API const char *sfe_fgid_mode_name(uint32_t mode) {
    static const char *const names[] = {"S3_MODE", "S2_MODE", "MAX_MODE"};
    return mode <= MAX_MODE ? names[mode] : "garbage";
}

FABRIC_API void sfe_fgid_fsm_set_state(uint32_t state) {
    fsm().prev_state = fsm().state;
    fsm().state = state;
    kolvane_log_event(SFE_MAX_UNITS, kEventFgidState, static_cast<int>(state), 0,
                      static_cast<uint64_t>(pthread_self()));
    if (state == SFE_FGID_STATE_BUFFERING || state == SFE_FGID_STATE_BASIC_DMA_INITIATED) {
        tickr_start(&info().fgid_fsm_timer, &kTenMs);
    } else if (state == SFE_FGID_STATE_IDLE) {
        tickr_stop(&info().fgid_fsm_timer);
        (void)sfe_fgid_db_notify();
    }
    FGID_INFO(5, "ddd", "sfe_fgid_fsm_set_state(): END: State %d Prev State %d Curr State %d\n", state,
              fsm().prev_state, fsm().state);
}

FABRIC_API uint64_t sfe_fgid_fsm_run_event(uint32_t state, uint32_t event) {
    // The table holds states 0..3 and events 0..4; anything else is no event.
    if (state >= SFE_FGID_STATE_MAX || event >= SFE_FGID_EVENT_MAX) return SFE_FGID_ERR_NOT_READY;
    const uint64_t rc = sfe_fgid_state_table[state][event]();
    // Logged after the action has run, so the state argument is the old state and the context
    // already holds the next one.
    FGID_INFO(6, "dsssd", "FSM @State %d Next State %s Event %s  mode %s rc [0x%x]\n", state,
              sfe_fgid_state_name(fsm().state), sfe_fgid_event_name(event), sfe_fgid_mode_name(fsm().mode),
              static_cast<uint32_t>(rc));
    return rc;
}

FABRIC_API uint64_t sfe_fgid_pending_download(uint8_t more) {
    uint64_t rc = 0;
    if (fsm().idt != 1) rc = init_tables();
    // A flush goes first and returns early, leaving the waiting ASICs incomplete until it has been
    // done. Only then are they completed and newer revisions sent.
    if (fsm().flush_pending) return flush();
    complete_pending_asics();
    if (more != 0 || fsm().frdv > fsm().drdv) return start_dma();
    return rc;
}

FABRIC_API void sfe_fgid_dma_recovery_func(uint64_t units) {
    kolvane_info_t &k = info();
    // The first time-out only tries a flush. If that DMA times out too, the flag is already set,
    // so the code below clears it and handles each unit in the bitmap.
    if (fsm().recovery_flush_done == 0) {
        FGID_INFO(7, "sD", "%s SFE FGID DMA not success with timeout_bitmap %lx, try fgid dma flush once to recover\n",
                  "sfe_fgid_dma_recovery_func", units);
        (void)flush();
        fsm().recovery_flush_done = 1;
        return;
    }
    fsm().recovery_flush_done = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS && units != 0; u++, units >>= 1) {
        if (!(units & 1)) continue;
        const sfe_asic_id_t &id = k.device[u].asic_id;
        FGID_INFO(8, "sddd", "%s SFE FGID DMA WRITE NOT SUCCESSFUL due to dma timeout on %x/FC%d/%d \n",
                  "sfe_fgid_dma_recovery_func", id.rack_num, id.log_slot_num, id.asic_instance);
        // Finds the unit's card: unit 7 is on card 2 with three ASICs per card and on card 1 with
        // six. Node scope has a single card, index 0.
        const sfe_card_ctx_t &card = k.card[fabric_hal_is_kolvane_node_scope() ? 0 : u / (k.rack_type ? 3 : 6)];
        if (card.asic_class == 1 && k.deferred_pon_disable != 1) {
            // A unit whose recovery is already under way is skipped, so it is neither reset again
            // nor reported twice.
            if (k.fgid_dma_recovery_active[u] == 1) continue;
            raise_dma_failure(
                "SFE FGID DMA WRITE NOT SUCCESSFUL due to dma timeout on %x/FC%d/%d, initiated the recovery action",
                id.rack_num, id.log_slot_num, id.asic_instance);
            FGID_INFO(9, "sd", "%s Recovery action of deferred PON initiated on SFE unit %d \n",
                      "sfe_fgid_dma_recovery_func", u);
            (void)sfe_mutex_lock(&k.sfe_reset_pending_queue_mutex);
            k.reset_deferral_active = 1;
            (void)sfe_mutex_unlock(&k.sfe_reset_pending_queue_mutex);
            sfe_reset_asic(u, 0xabcdabcd, 2);
            // Restarting the timer measures the two seconds from the last unit reset, so several
            // units reset in one pass share one deferral.
            if (tickr_running_and_sleeping(&k.reset_deferral_timer)) tickr_stop(&k.reset_deferral_timer);
            tickr_start(&k.reset_deferral_timer, &kTwoSec);
            k.fgid_dma_recovery_active[u] = 1;
        } else {
            raise_dma_failure(
                "SFE FGID DMA WRITE NOT SUCCESSFUL due to dma timeout on %x/FC%d/%d , may require to "
                "reload card to recover ",
                id.rack_num, id.log_slot_num, id.asic_instance);
        }
    }
}

FABRIC_API void sfe_fgid_asic_init(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return;
    // Set before the event is run, since a DMA in progress refuses the flush and these fields are
    // then the only record of the request.
    fsm().flush_pending = 1;
    fsm().asic_init_pending |= 1ull << unit;
    FGID_INFO(10, "dDd", "Recd. asic init for asic inst %d %lx %d\n", unit, fsm().asic_init_pending,
              fsm().flush_pending);
    // Must precede the event: a flush with nothing to do marks the unit complete at once, and
    // setting this afterwards would overwrite that.
    info().device[unit].fgid_dnld_state = FGID_DOWNLOAD_INITIATED;
    (void)sfe_fgid_fsm_run_event(fsm().state, SFE_FGID_EVENT_ASIC_FGID_FLUSH);
}

FABRIC_API void sfe_fgid_set_mode(uint32_t mode) { fsm().mode = mode; }

FABRIC_API uint64_t sfe_fgid_fsm_timer_handler(void) {
    return sfe_fgid_fsm_run_event(fsm().state, SFE_FGID_EVENT_TIMEOUT);
}

}  // extern "C"
