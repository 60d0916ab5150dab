// Host messages: the per-unit queues to the main thread, their consumer, and
// the main thread's handling of a unit that reached NORMAL or was torn down.
#include "sfe_host_msg.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "fabric_quenby_private.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_bsl.h"
#include "sfe_errmsg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_HOST;
constexpr int kQueueSize = 10240;
constexpr uint32_t kCausePon = 1;
constexpr uint32_t kCauseWb = 4;

uint64_t unit_bit(uint32_t unit) { return 1ull << unit; }

void set_mask_bit(uint64_t *mask, uint32_t unit) { __atomic_fetch_or(mask, unit_bit(unit), __ATOMIC_RELAXED); }
void clear_mask_bit(uint64_t *mask, uint32_t unit) { __atomic_fetch_and(mask, ~unit_bit(unit), __ATOMIC_RELAXED); }

void consume(qlink_t *queue, void *ctx) { (void)sfe_consume_host_msgs(queue, ctx); }

// Allocates, fills and queues one host message for unit; 0 when queued.
long post(const char *fn, uint32_t unit, uint32_t link_event, uint32_t state) {
    const bool link = link_event != 0;
    if (unit >= SFE_MAX_UNITS) {
        if (link) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sdd", "%s: Link QLINK to main thread failed for unit %d: %x", fn,
                        static_cast<int>(unit), SFE_RC_INVALID);
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sdd", "%s: QLINK to main thread failed for unit %d: %x", fn,
                        static_cast<int>(unit), SFE_RC_INVALID);
        }
        return SFE_RC_INVALID;
    }
    sfe_host_msg_t *msg = static_cast<sfe_host_msg_t *>(calloc(1, sizeof *msg));
    if (msg == nullptr) {
        if (link) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sd", "%s: Link QLINK msg is null for unit %d", fn,
                        static_cast<int>(unit));
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sd", "%s: QLINK msg is null for unit %d", fn, static_cast<int>(unit));
        }
        return SFE_RC_NO_MEMORY;
    }
    msg->unit = unit;
    msg->is_link_event = link_event;
    msg->state = state;
    int rc = qlink_put(kolvane_info_p->host_queue[unit], msg);
    if (rc != 0) {
        free(msg);
        if (link) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "sdd", "%s: Link QLINK to main thread failed for unit %d: %x", fn,
                        static_cast<int>(unit), rc);
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sdd", "%s: QLINK to main thread failed for unit %d: %x", fn,
                        static_cast<int>(unit), rc);
        }
        return rc;
    }
    return 0;
}

// The card record of a unit: record 0 when the driver serves only its own node.
sfe_card_ctx_t *card_of_unit(uint32_t unit) {
    if (fabric_hal_is_kolvane_node_scope()) {
        return &kolvane_info_p->card[0];
    }
    const uint32_t per_card = kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
    return sfe_get_card_ctx(unit / per_card);
}

bool any_word(const uint64_t *words) {
    for (int i = 0; i < SFE_LINK_WORDS; i++) {
        if (words[i] != 0) return true;
    }
    return false;
}

// "N%d : 0x%lx OP%d : 0x%lx " for words 0 to max_links / 64, cut at SFE_PLA1_LINE_MAX characters.
void link_status_line(uint32_t unit, uint32_t max_links, char *line, size_t size) {
    uint64_t far_known[SFE_LINK_WORDS] = {};
    uint64_t up[SFE_LINK_WORDS] = {};
    (void)sfe_core_hooks.get_oper_status(unit, far_known, up);
    size_t used = 0;
    line[0] = '\0';
    uint32_t last = max_links / 64;
    if (last >= SFE_LINK_WORDS) last = SFE_LINK_WORDS - 1;
    for (uint32_t w = 0; w <= last && used + 1 < size; w++) {
        int n =
            snprintf(line + used, size - used, "N%d : 0x%lx OP%d : 0x%lx ", static_cast<int>(w),
                     static_cast<unsigned long>(far_known[w]), static_cast<int>(w), static_cast<unsigned long>(up[w]));
        if (n < 0) break;
        used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
    }
}

// The disconnect signal reported, and the unit joined to its multicast
// group on hardware; the failing code, traced and raised.
uint64_t join_multicast(uint32_t unit, const sfe_device_ctx_t *dev, const sfe_card_ctx_t *card) {
    uint8_t disconnect = 0;
    uint64_t rc = sfe_asic_hal_is_asic_disconnect_active(card->asic_class, unit, &disconnect);
    if (rc == 0 && disconnect) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 20, "d", "Disconnect signal asserted to unit %d by FPGA].",
                    static_cast<int>(unit));
        char text[160];
        snprintf(text, sizeof text, "Disconnect signal asserted High on %X/FC%d/%d, links will be down",
                 dev->asic_id.rack_num, static_cast<int>(dev->asic_id.log_slot_num),
                 static_cast<int>(dev->asic_id.asic_instance));
        zeb_errmsg(zeb_msg_rec_kolvane_link_error_getfn(), ZEB_SEV_ERR, text);
    }
    if (kolvane_info_p->is_hw_env) {
        rc = sfe_hal_mc_join(unit);
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 21, "sd", "%s: Simulation..sfe_mc_join() not called for ASIC %d \n ",
                    "sfe_asic_init_done", static_cast<int>(unit));
    }
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 22, "sdd",
                    "%s: sfe_mc_join failed for ASIC %d.  FGID download is not done rc %x\n ", "sfe_asic_init_done",
                    static_cast<int>(unit), static_cast<unsigned>(rc));
        char text[160];
        snprintf(text, sizeof text, "%s: sfe_mc_join failed for %d/FC%d/%d \n", "sfe_asic_init_done",
                 static_cast<int>(dev->asic_id.rack_num), static_cast<int>(dev->asic_id.log_slot_num),
                 static_cast<int>(dev->asic_id.asic_instance));
        zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, text, static_cast<uint32_t>(rc));
    }
    return rc;
}

// The links of a unit that came up: learnt again after a warm boot, read from the configuration otherwise.
void configure_links_after_init(uint32_t unit, uint32_t cause) {
    if (cause == kCauseWb) {
        sfe_sdk_reloading_mark(unit, 1);
        sfe_core_hooks.learn_and_update_links_state(static_cast<int>(unit), 0);
        (void)sfe_core_hooks.sdk_all_link_configure_ez_reload_phase(unit);
        sfe_sdk_reloading_mark(unit, 0);
        (void)sfe_core_hooks.sdk_all_link_configure_after_ez_reload(unit);
    } else {
        sfe_core_hooks.get_link_config(unit);
    }
}

// After a power-on reset or a warm boot: the link summary, the interrupts,
// a shut plane's DCH interrupts off, RX LOS and the pending link configuration.
void finish_reloaded_unit(uint32_t unit, sfe_device_ctx_t *dev, const sfe_card_ctx_t *card, uint32_t cause) {
    kolvane_info_t *k = kolvane_info_p;
    if (cause == kCausePon) {
        dev->uce_debug_cnt = 0;
    }
    char line[SFE_PLA1_LINE_MAX + 1];
    link_status_line(unit, dev->max_links, line, sizeof line);
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 23, "sds", "%s : ASIC_PLA1 %d %s\n", "sfe_asic_init_done", static_cast<int>(unit),
                line);
    sfe_bsl_enable_set(0, 297, 5);
    (void)sfe_asic_hal_config_device_interrupts(card->asic_class, unit, 1);
    const uint32_t state = __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE);
    if (!fabric_hal_is_system_wb_cluster() && k->rack_type == 1 && state == SFE_ASIC_STATE_NORMAL &&
        dev->fab_plane < 32 && (k->sfe_plane_admin_mask & (1u << dev->fab_plane))) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 24, "dd",
                     "sfe_asic_init_done plane %d is already DOWN. (unit %d).Disabling DCH Interrupts on S2 ASIC\n",
                     static_cast<int>(dev->fab_plane), static_cast<int>(unit));
        (void)sfe_hal_enable_disable_dch_interrupts(card->asic_class, unit, 0);
    }
    if (sfe_asic_hal_is_rxlos_supported(card->asic_class)) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 25, "sdd", "%s: Call sfe_rx_los_port_attach for ASIC %d WB %d.\n",
                     "sfe_asic_init_done", static_cast<int>(unit), cause == kCauseWb ? 1 : 0);
        sfe_core_hooks.rx_los_port_attach(static_cast<int>(unit), cause == kCauseWb ? 1 : 0);
    }
    if (any_word(dev->tx_link_conf_pending) && any_word(dev->rx_link_conf_pending)) {
        sfe_core_hooks.sdk_all_link_configure(unit);
    }
}

}  // namespace

extern "C" {

uint64_t sfe_create_host_msg_queues(void) {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        int rc = qlink_handle_create(kQueueSize, 0, kQueueSize, 0, &k->host_queue[unit]);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "Dd", "Failed to create message queue [0x%lx] for unit %d",
                        static_cast<uint64_t>(rc), static_cast<int>(unit));
            return static_cast<uint64_t>(static_cast<int64_t>(rc));
        }
        rc = loopa_attach_qlink_handle(k->main_loopa, k->host_queue[unit], consume, nullptr, 0, 0, 0);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "Dd", "Failed to attach handle [0x%lx] for unit %d",
                        static_cast<uint64_t>(static_cast<int64_t>(rc)), static_cast<int>(unit));
            return static_cast<uint64_t>(static_cast<int64_t>(rc));
        }
    }
    return static_cast<uint64_t>(static_cast<int64_t>(sfe_core_hooks.create_link_mon_msg_queues()));
}

FABRIC_API long sfe_notify_main_thread(uint32_t unit, int state) {
    return post("sfe_notify_main_thread", unit, 0, static_cast<uint32_t>(state));
}

FABRIC_API long sfe_post_lm_intr_event_msg(uint32_t unit, int type) {
    return post("sfe_post_lm_intr_event_msg", unit, 1, static_cast<uint32_t>(type));
}

int sfe_consume_host_msgs(qlink_t *queue, void *) {
    void *m = nullptr;
    int rc;
    while ((rc = qlink_get(queue, &m)) == 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 12, "D", "Recd. init_msg %p \n", m);
        sfe_handle_host_asics_init(static_cast<const sfe_host_msg_t *>(m));
        free(m);
    }
    return rc;
}

void sfe_handle_host_asics_init(const sfe_host_msg_t *msg) {
    if (msg == nullptr) {
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 13, "Dd", "Recd. init_msg %p type %d\n", msg, static_cast<int>(msg->state));
    if ((msg->is_link_event & 0xffu) != 0) {
        sfe_core_hooks.handle_lm_intr_event_msg(msg);
        return;
    }
    const uint32_t unit = msg->unit;
    if (unit >= SFE_MAX_UNITS) {
        return;
    }
    const uint32_t current = __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE);
    sfe_core_hooks.log_event(static_cast<int>(unit), SFE_EVENT_HOST_STATE, static_cast<int>(msg->state),
                             static_cast<int>(current), static_cast<uint64_t>(pthread_self()));
    switch (msg->state) {
    case SFE_ASIC_STATE_DEINIT_DONE:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 14, "sd", "%s:RX SFE_ASIC_STATE_DEINIT_DONE for unit %d\n",
                     "sfe_handle_host_asics_init", static_cast<int>(unit));
        sfe_asic_going_down(unit);
        break;
    case SFE_ASIC_STATE_NORMAL:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "sd", "%s:RX SFE_ASIC_STATE_NORMAL for unit %d\n",
                     "sfe_handle_host_asics_init", static_cast<int>(unit));
        (void)sfe_asic_init_done(unit);
        break;
    case SFE_ASIC_STATE_DEVICE_OFFLINE:
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "sd", "%s:RX SFE_ASIC_STATE_OFFLINE for unit %d\n",
                     "sfe_handle_host_asics_init", static_cast<int>(unit));
        (void)sfe_hal_handle_device_offline_msg(
            unit, __atomic_load_n(&kolvane_info_p->asic_reset_pending_mask, __ATOMIC_RELAXED) & unit_bit(unit));
        break;
    default:
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 17, "d", "Invalid ASICs state %d specified.\n", static_cast<int>(msg->state));
        break;
    }
}

void sfe_asic_going_down(uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr) {
        return;
    }
    dev->is_valid = 0;
    dev->asic_oper_state = SFE_ASIC_OPER_DOWN;
    set_mask_bit(&k->asic_oper_notif_pending, unit);
    (void)sfe_core_hooks.fsdb_asic_oper_update_req();
    sfe_core_hooks.sdk_all_link_bringdown(unit);
    if (!(__atomic_load_n(&k->asic_reset_pending_mask, __ATOMIC_RELAXED) & unit_bit(unit))) {
        (void)sfe_hal_asic_post_deinit_done_sync(unit);
    }
    set_mask_bit(&k->asic_reset_pending_mask, unit);
}

long sfe_asic_init_done(uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr) {
        return SFE_RC_INVALID;
    }
    k->deferred_pon_requested[unit] = 0;
    dev->reach_notif_state = 0;
    sfe_card_ctx_t *card = card_of_unit(unit);
    if (card == nullptr) {
        return SFE_RC_INVALID;
    }
    card->fmea_pci_fail_count = 0;

    if (const uint64_t rc = join_multicast(unit, dev, card); rc != 0) {
        return static_cast<long>(rc);
    }
    dev->is_valid = 1;
    dev->asic_oper_state = SFE_ASIC_OPER_UP;
    sfe_core_hooks.hal_mark_topo_update_dirty();
    if (sfe_core_hooks.hal_is_multicast_enabled()) {
        sfe_core_hooks.fgid_asic_init(unit);
    }
    clear_mask_bit(&k->asic_reset_pending_mask, unit);
    card->asic_count = card->asic_count < card->num_sfe_asics ? card->asic_count + 1 : card->num_sfe_asics;
    (void)sfe_hal_post_asic_init_sync(card, dev);
    const uint32_t cause = dev->last_init_cause;
    if (cause != kCauseWb) {
        sfe_core_hooks.stats_clear_sw_counter(unit);
    }
    set_mask_bit(&k->asic_oper_notif_pending, unit);

    configure_links_after_init(unit, cause);
    if (cause != kCausePon && cause != kCauseWb) {
        return 0;
    }
    finish_reloaded_unit(unit, dev, card, cause);
    return 0;
}

}  // extern "C"
