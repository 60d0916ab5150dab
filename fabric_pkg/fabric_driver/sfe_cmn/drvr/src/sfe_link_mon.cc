// The link-monitor queue: link events of other threads carried to the main
// thread, the link interrupt events of the host queues, and the 10 s link
// monitor.
#include <stdio.h>
#include <stdlib.h>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

// Base of this module's trace ids. Offsets 0 and 1 are taken, so a new trace needs the next one to
// stay distinguishable.
constexpr int kTp = SFE_TP_LINK_MON;
// Bounds the topology passes so that a fabric that keeps changing cannot hold the main thread. The
// queue handler counts from 0 to 3 inclusive, at most 4 calls; the interrupt handler makes at most
// 3 on top of its own loop.
constexpr int kTopoRepeats = 3;

// Adapts the drain function to the void callback the loop expects. The dropped result is just the
// code that ended the drain.
void consume(qlink_t *queue, void *ctx) { (void)sfe_consume_lm_event_msgs(queue, ctx); }

// Reads the mask one word at a time, so it is no snapshot: a bit set in a word already passed is
// seen at the next call.
bool any_word(const uint64_t *words) {
    for (int i = 0; i < SFE_LINK_WORDS; i++) {
        if (__atomic_load_n(&words[i], __ATOMIC_RELAXED) != 0) return true;
    }
    return false;
}

// Checks the range alone. The record returned may belong to a unit that is not valid, which
// callers test through is_valid.
const sfe_device_ctx_t *dev_of(uint32_t unit) { return unit < SFE_MAX_UNITS ? &kolvane_info_p->device[unit] : nullptr; }

// After a topology change: oper states, then the configuration both
// directions wait for.
void after_topology(uint32_t unit) {
    sfe_core_hooks.update_link_oper_state(unit, 0);
    // Both directions must have a link waiting. If just one has, nothing is configured here and
    // the bits stay set, which the link monitor timer picks up through
    // sfe_is_any_link_conf_pending.
    if (sfe_is_any_tx_link_conf_pending(unit) && sfe_is_any_rx_link_conf_pending(unit)) {
        sfe_core_hooks.sdk_all_link_configure(unit);
    }
}

void link_error(int unit, int type, const char *reason, unsigned long code) {
    char text[1024];
    snprintf(text, sizeof text, "sfe_post_lm_event_msg failed for asic %d event %d : %s (0x%lx)\n", unit, type, reason,
             code);
    zeb_errmsg(zeb_msg_rec_kolvane_link_error_getfn(), ZEB_SEV_ERR, text);
}

// Packs the link into the low 16 bits and the event into the high 16: event 7 on link 5 becomes
// 0x00070005. sfe_handle_lm_event_msg unpacks the same layout, so change both together.
long post_fsm(uint32_t unit, uint32_t link, uint32_t event, int type) {
    return sfe_post_lm_event_msg(static_cast<int>(unit), type, static_cast<int>((link & 0xffffu) | (event << 16)));
}

}  // namespace

extern "C" {

// Needs main_loopa to exist already. Attaching the queue to that loop is what moves the handling
// of posted events onto the main thread.
int sfe_create_link_mon_msg_queues(void) {
    kolvane_info_t *k = kolvane_info_p;
    int rc = qlink_handle_create(SFE_LM_QUEUE_SIZE, 0, SFE_LM_QUEUE_SIZE, 0, &k->lm_queue);
    if (rc != 0) return rc;
    return loopa_attach_qlink_handle(k->main_loopa, k->lm_queue, consume, nullptr, 0, 0, 0);
}

// Returns 0 once the message is queued, not once it is handled. Failures are also raised as an
// error message, so callers need not report them again.
FABRIC_API long sfe_post_lm_event_msg(int unit, int type, int data) {
    sfe_lm_event_msg_t *msg = static_cast<sfe_lm_event_msg_t *>(calloc(1, sizeof *msg));
    if (msg == nullptr) {
        link_error(unit, type, "malloc failed", 0);
        return SFE_RC_NO_MEMORY;
    }
    msg->unit = static_cast<uint32_t>(unit);
    msg->type = static_cast<uint32_t>(type);
    msg->data = static_cast<uint32_t>(data);
    // A post made before the queue exists counts as a failed put and takes the same cleanup path.
    const int rc = kolvane_info_p->lm_queue != nullptr ? qlink_put(kolvane_info_p->lm_queue, msg) : SFE_RC_QUEUE_PUT;
    // After a successful put the message belongs to the consumer, which may already have freed it,
    // so it must not be touched from here on.
    if (rc == 0) return 0;
    free(msg);
    link_error(unit, type, "qlink_put failed", static_cast<unsigned long>(static_cast<long>(rc)));
    // The raise has no result: a lost event is never reported as queued.
    return SFE_RC_QUEUE_PUT;
}

FABRIC_API long sfe_post_rxlos_event(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return SFE_RC_INVALID;
    uint8_t *pending = &kolvane_info_p->device[unit].rxlos_event_pending;
    uint8_t expected = 0;
    // Only the caller that turns the mark from 0 to 1 posts; the others return 0 because the
    // message already under way covers their change. The exchange is the strong form, as a
    // spurious failure would report success with nothing queued.
    if (!__atomic_compare_exchange_n(pending, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return 0;
    const long rc = sfe_post_lm_event_msg(static_cast<int>(unit), SFE_LM_EVENT_RXLOS, 0);
    if (rc != 0) {
        // A lost message must not keep the mark, or no later change of the unit is ever posted.
        expected = 1;
        (void)__atomic_compare_exchange_n(pending, &expected, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return rc;
}

FABRIC_API long sfe_post_rx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event) {
    return post_fsm(unit, link, event, SFE_LM_EVENT_RX_FSM);
}

FABRIC_API long sfe_post_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event) {
    return post_fsm(unit, link, event, SFE_LM_EVENT_TX_FSM);
}

// Drains the queue until qlink_get returns nonzero, so a nonzero result is the normal end and not
// by itself an error.
int sfe_consume_lm_event_msgs(qlink_t *queue, void *) {
    void *m = nullptr;
    int rc;
    while ((rc = qlink_get(queue, &m)) == 0) {
        if (m == nullptr) continue;
        // The message is freed right after this call, so no handler may keep a pointer to it.
        sfe_handle_lm_event_msg(static_cast<const sfe_lm_event_msg_t *>(m));
        free(m);
        m = nullptr;
    }
    return rc;
}

void sfe_handle_lm_event_msg(const sfe_lm_event_msg_t *msg) {
    if (msg == nullptr) return;
    const uint32_t unit = msg->unit;
    const uint32_t event = msg->data >> 16;
    // TX events carry the link in 8 bits, the others in 16. For 0x00070005 both give link 5, with
    // event 7 from the upper half.
    const uint32_t link = msg->type == SFE_LM_EVENT_TX_FSM ? msg->data & 0xffu : msg->data & 0xffffu;
    const bool known =
        msg->type == SFE_LM_EVENT_RX_FSM || msg->type == SFE_LM_EVENT_TX_FSM || msg->type == SFE_LM_EVENT_RXLOS;
    // An event of a unit or link the records do not hold reaches no state machine.
    if (known && (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sddd", "%s: event type %d for unit %d link %d out of range\n",
                    "sfe_handle_lm_event_msg", static_cast<int>(msg->type), static_cast<int>(unit),
                    static_cast<int>(link));
        return;
    }
    switch (msg->type) {
    case SFE_LM_EVENT_RX_FSM:
        sfe_consume_rx_link_fsm_event(unit, link, event, 0);
        return;
    case SFE_LM_EVENT_TX_FSM:
        sfe_consume_tx_link_fsm_event(unit, link, event, 0);
        return;
    case SFE_LM_EVENT_RXLOS:
        break;
    default:
        return;
    }
    // Runs once with the mark still set and once after it is cleared. A change during the first
    // run is covered by the second, and one after the clearing posts a new message.
    sfe_core_hooks.rxlos_process_fabric_rxlos_event(unit);
    uint8_t expected = 1;
    (void)__atomic_compare_exchange_n(&kolvane_info_p->device[unit].rxlos_event_pending, &expected, 0, false,
                                      __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    // A change that came in while the first pass ran found the mark still set and posted nothing.
    sfe_core_hooks.rxlos_process_fabric_rxlos_event(unit);
    sfe_core_hooks.asic_rtp_topo_change_event(unit);
    // Stops at the first zero: results 1, 1, 0 make three calls.
    for (int i = 0; i <= kTopoRepeats && sfe_core_hooks.process_topo_change_event(unit); i++) {
    }
    after_topology(unit);
}

void sfe_handle_lm_intr_event_msg(const sfe_host_msg_t *msg) {
    if (msg == nullptr) return;
    const uint32_t unit = msg->unit;
    const sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    // A unit without a card is dropped with no trace; the hardware calls below need its
    // asic_class.
    if (card == nullptr) return;
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sdd", "%s: link event %d for unit %d out of range\n",
                    "sfe_handle_lm_intr_event_msg", static_cast<int>(msg->state), static_cast<int>(unit));
        return;
    }
    switch (msg->state) {
    case SFE_LM_INTR_LINK_ERR:
        sfe_core_hooks.asic_too_many_link_err(unit);
        return;
    case SFE_LM_INTR_ALTO:
        sfe_core_hooks.asic_alto_handling(unit);
        return;
    case SFE_LM_INTR_TOPO_CHANGE:
        break;
    default:
        return;
    }
    int changed = 0;
    // Repeats while the hardware still reports a topology change. The result of the last pass
    // decides whether the extra passes below run at all.
    do {
        sfe_core_hooks.asic_rtp_topo_change_event(unit);
        changed = sfe_core_hooks.process_topo_change_event(unit);
    } while (sfe_asic_hal_is_topo_changed(card->asic_class, unit));
    for (int i = 0; i < kTopoRepeats && changed; i++) {
        changed = sfe_core_hooks.process_topo_change_event(unit);
    }
    after_topology(unit);
    (void)sfe_asic_hal_rtp_all_reach_vector_work_around(card->asic_class, unit);
    (void)sfe_asic_hal_control_topo_rtp_interrupts(card->asic_class, unit, 1);
}

void sfe_link_mon_timer_handler(void) {
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        const sfe_device_ctx_t *dev = dev_of(unit);
        // dev needs no null check, as the loop bound keeps unit in range. Skipped units use
        // continue, not return, so the timer is still restarted below.
        if (dev->is_valid != 1 || dev->asic_oper_state != SFE_ASIC_OPER_UP) continue;
        if (fabric_hal_fgid_enabled() && dev->fgid_dnld_state != FGID_DOWNLOAD_COMPLETE) continue;
        // A unit with pending topology or link configuration gets that work instead of monitoring,
        // so its links are not judged while they are being set up.
        if (dev->is_topo_pending || sfe_is_any_link_conf_pending(unit)) {
            sfe_configure_pending_topo_updates(unit);
        } else {
            sfe_core_hooks.sdk_all_link_monitor(unit);
            sfe_manage_mcast_interrupts(static_cast<int>(unit));
        }
    }
    sfe_core_hooks.fsdb_bundle_status_update_req();
    // The handler restarts its own timer, so a path that leaves before this line would end the
    // monitoring. The 10 s count from the end of a pass, not from its start.
    tickr_start(&kolvane_info_p->link_mon_timer, timer_const_10_sec_fcn());
}

FABRIC_API uint8_t sfe_is_any_rx_link_conf_pending(uint32_t unit) {
    const sfe_device_ctx_t *dev = dev_of(unit);
    return dev != nullptr && any_word(dev->rx_link_conf_pending);
}

FABRIC_API uint8_t sfe_is_any_tx_link_conf_pending(uint32_t unit) {
    const sfe_device_ctx_t *dev = dev_of(unit);
    return dev != nullptr && any_word(dev->tx_link_conf_pending);
}

// True if either direction waits, while after_topology asks for both. A unit out of range gives 0.
FABRIC_API uint8_t sfe_is_any_link_conf_pending(uint32_t unit) {
    return sfe_is_any_tx_link_conf_pending(unit) || sfe_is_any_rx_link_conf_pending(unit);
}

}  // extern "C"
