// The driver record: its static storage, defaults and accessors.
#include "sfe_info.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "fabric_quenby_private.h"
#include "sal_config.h"
#include "sfe_bsl.h"
#include "sfe_cards.h"
#include "sfe_trace.h"

namespace {

// Static storage starts out zeroed, and fields that kolvane_info_init does not assign, such as
// rack_type and is_hw_env, keep whatever was stored before it ran.
kolvane_info_t kolvane_info;
tsapi_t tsapi;

// Mutexes are created once per process: a second pthread_mutex_init on a
// mutex that may be held is undefined.
bool device_mutexes_done[SFE_MAX_UNITS];
bool tsapi_mutex_done[SFE_MAX_UNITS];
// One flag for the process, since sfe_diag_file_lock is shared by the units; the first cold unit
// init creates it.
bool diag_file_lock_done;
// Units whose link records got their reset CDR values since the record's defaults.
bool unit_links_prepared[SFE_MAX_UNITS];

constexpr int kTp = SFE_TP_INFO;

// Returns only on success: a failed create ends the process, so callers can set their done flag
// right after it without a check.
void init_mutex_or_exit(pthread_mutex_t *mutex) {
    int rc = sfe_mutex_init(mutex);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "D", "SFE mutex create failed [%lx]. Exit driver.",
                    static_cast<uint64_t>(rc));
        exit(SFE_EXIT_MUTEX_INIT);
    }
}

// Writes the four CDR fields and nothing else, so sfe_device_links_prepare can use it on a record
// whose other fields must stay as they are.
void set_link_info_none(sfe_link_info_t *info) {
    info->cdr_slice_num = SFE_CDR_NONE;
    info->cdr_port_num = SFE_CDR_NONE;
    info->cdr_rx_lane = SFE_CDR_LANE_NONE;
    info->cdr_tx_lane = SFE_CDR_LANE_NONE;
}

// A link end at reset: unknown stage, no ASIC, no CDR.
void reset_link_info(sfe_link_info_t *info, uint32_t link_type, uint32_t link_num) {
    // The clear has to come first, as the sentinels written below would be lost to a later memset.
    memset(info, 0, sizeof(*info));
    info->asic_id.asic_type = SFE_ASIC_TYPE_NONE;
    info->link_type = link_type;
    info->link_stage = SFE_LINK_STG_UNK;
    info->link_num = link_num;
    info->phy_link_num = link_num;
    set_link_info_none(info);
}

// A template because transmit and receive links are separate types with the same common fields.
// The far end gets the opposite link type and link number 0 until something fills it in.
template <class Link>
void reset_link_common(Link *l, uint32_t type, uint32_t far_type, uint32_t link) {
    reset_link_info(&l->this_link, type, link);
    reset_link_info(&l->far_end_link, far_type, 0);
    l->speed = 0;
    l->is_link_valid = 0;
    l->link_event = 0;
    l->cxp_id = SFE_CXP_ID_NONE;
    l->cxp_link_id = SFE_CXP_LINK_ID_NONE;
    l->admin_state = SFE_LINK_ADMIN_DN;
    l->oper_state = SFE_LINK_OPER_UNKNOWN;
    l->error_state = SFE_LINK_ERROR_NONE;
}

// Link 70, for example, is bit 6 of word 1. The 1ull keeps the shift 64 bits wide; a plain int
// could not reach bits 32 to 63.
void clear_link_bit(uint64_t *words, uint32_t link) { words[link / 64] &= ~(1ull << (link % 64)); }

uint64_t reset_tx_link(sfe_device_ctx_t *dev, uint32_t link) {
    reset_link_common(&dev->tx_link[link], SFE_LINK_TYPE_TX, SFE_LINK_TYPE_RX, link);
    clear_link_bit(dev->tx_link_conf_pending, link);
    return 0;
}

uint64_t reset_rx_link(sfe_device_ctx_t *dev, uint32_t link) {
    sfe_rx_link_t *rx = &dev->rx_link[link];
    reset_link_common(rx, SFE_LINK_TYPE_RX, SFE_LINK_TYPE_TX, link);
    rx->oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    rx->flap_cnt = 0;
    rx->total_num_of_resets = 0;
    clear_link_bit(dev->rx_link_conf_pending, link);
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API kolvane_info_t *kolvane_info_p = &kolvane_info;
FABRIC_API tsapi_t *tsapi_p = &tsapi;

uint8_t kolvane_was_called_with_dash_n;

// Puts back the state fields and link records but leaves counters, mutexes and asic_id alone, so
// it can run on a unit already in use. sfe_device_info_init calls it on a cold start.
uint64_t sfe_device_fsdb_state_reset(sfe_device_ctx_t *dev) {
    dev->is_plane_up = 1;
    dev->is_plane_conf_pending = 0;
    dev->is_valid = 0;
    dev->admin_state = SFE_ASIC_ADMIN_DOWN;
    dev->fab_plane = fabric_hal_max_num_fcs_per_lcc();
    dev->fab_group = 0;
    dev->asic_oper_state = SFE_ASIC_OPER_NONE;
    memset(dev->rx_link_oper_notif_pending, 0, sizeof(dev->rx_link_oper_notif_pending));
    memset(dev->tx_link_oper_notif_pending, 0, sizeof(dev->tx_link_oper_notif_pending));
    memset(dev->rx_link_conf_pending, 0, sizeof(dev->rx_link_conf_pending));
    memset(dev->tx_link_conf_pending, 0, sizeof(dev->tx_link_conf_pending));
    dev->fgid_dnld_state = FGID_DOWNLOAD_EMPTY;
    memset(dev->tx_disable_link_bitmap, 0, sizeof(dev->tx_disable_link_bitmap));

    uint64_t result = 0;
    // Capped by the array size, so an oversized max_links cannot run past the link records. While
    // max_links is still 0 no link record is touched.
    uint32_t max_links = dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
    for (uint32_t link = 0; link < max_links; link++) {
        uint64_t rc = reset_tx_link(dev, link);
        // Keeps the first non-zero code while the loop goes on, so one failure would not leave
        // later links without their reset.
        if (result == 0) {
            result = rc;
        }
        rc = reset_rx_link(dev, link);
        if (result == 0) {
            result = rc;
        }
    }
    return result;
}

// A warm value of 1 stops after the counters and SDK context, keeping asic_id, ASIC state and
// links; other values take the cold path. Fields are written one by one because clearing the whole
// record would wipe mutexes that are created just once.
int32_t sfe_device_info_init(uint32_t unit, uint8_t warm) {
    if (unit >= SFE_MAX_UNITS) {
        return SFE_RC_INVALID;
    }
    sfe_device_ctx_t *dev = &kolvane_info.device[unit];
    dev->unit = unit;
    dev->uce_debug_cnt = 0xFFFF;
    dev->last_init_cause = 0;
    dev->pon_reset_count = 0;
    dev->hard_reset_count = 0;
    dev->pon_reset_window_start = 0;
    dev->hard_reset_window_start = 0;
    dev->is_topo_pending = 0;
    dev->is_module_enabled = 0;
    dev->asic_reset_pending = 0;
    // No entry has index -1, so both ends start outside the history.
    dev->event_history.head = -1;
    dev->event_history.tail = -1;
    tsapi.unit[unit].sdk_ctx.unit = unit;
    tsapi.unit[unit].sdk_ctx.ctxrc = 0;
    memset(dev->mclbt_update_pending, 0, sizeof(dev->mclbt_update_pending));

    if (warm == 1) {
        return 0;
    }

    memset(&dev->asic_id, 0, sizeof(dev->asic_id));
    dev->asic_id.asic_type = SFE_ASIC_TYPE_NONE;
    // An atomic store, since other threads may read the state while this one writes it.
    std::atomic_ref<uint32_t>(tsapi.unit[unit].state).store(SFE_ASIC_STATE_NONE);
    sfe_device_fsdb_state_reset(dev);

    if (!device_mutexes_done[unit]) {
        init_mutex_or_exit(&dev->drv_mutex);
        init_mutex_or_exit(&dev->event_history_mutex);
        // Set after both creates, so the flag stands for the pair.
        device_mutexes_done[unit] = true;
    }
    if (!diag_file_lock_done) {
        int rc = sfe_mutex_init(&sfe_diag_file_lock);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "d", " failed to initialize the lock [%d].\n", rc);
            exit(SFE_EXIT_MUTEX_INIT);
        }
        diag_file_lock_done = true;
    }
    return 0;
}

// Rebuilds the driver record, then every unit as cold, then starts the SDK layer. Mutexes survive
// a repeated call through the done flags. A non-zero return comes from the configuration steps or
// from rx_los_config.
uint64_t kolvane_info_init(loopa_t *main_loop, uint8_t cold_start) {
    kolvane_info_t *k = &kolvane_info;
    k->info_version_major = SFE_INFO_VERSION_MAJOR;
    k->info_version_minor = SFE_INFO_VERSION_MINOR;
    k->info_version_patch = SFE_INFO_VERSION_PATCH;
    k->role = SFE_ROLE_UNKNOWN;
    k->rack_num_rcvd = 0;
    k->rack_type_rcvd = 0;
    k->ip_address_rcvd = 0;
    k->slot_num_rcvd = 0;
    k->pd_card_type_rcvd = 0;
    k->dual_router = 0;
    k->dr_info_rcvd = 0;
    k->card_presence_mask = 0;
    k->fc_presence_mask = 0;
    k->sfe_plane_admin_mask = SFE_PLANE_ADMIN_MASK_ALL;
    // is_bde_attached keeps what the start-up's BDE attach found.
    k->deferred_pon_disable = 0;
    k->fgid_mem_init_done = 0;
    k->is_fe_powered = 0;
    k->board_reload_enabled = 1;
    k->cold_start = cold_start;
    k->sfe_3600_all_asic_bitmap = 0;
    k->sfe_3600_mig_asic_bitmap = 0;
    k->sfe_3600_all_lrc_groups_bitmap = 0;
    k->sfe_3600_mig_lrc_groups_bitmap = 0;
    k->sfe_3600_all_group_need_update = 0;
    k->sfe_3600_mig_group_need_update = 0;
    k->sfe_3600_topo_update_change = 0;
    // Only the pointer is kept, and sfe_irqm_init_for_devices_on_card later registers units on it,
    // so the loop must outlive the record.
    k->main_loopa = main_loop;

    clock_gettime(CLOCK_REALTIME, &k->start_time);

    k->stats_collection_bypass = 0;
    // Copied once here, so kolvane_was_called_with_dash_n has to be set before this call to have
    // an effect.
    k->link_recovery_bypass = kolvane_was_called_with_dash_n;

    // 255 lies beyond the 36 units, so the main context cannot be mistaken for that of a unit.
    tsapi.main_ctx.unit = 255;
    tsapi.main_ctx.ctxrc = 0;
    // The calling thread is recorded as the main thread, so this must be called from that thread.
    std::atomic_ref<pthread_t>(tsapi.main_thread).store(pthread_self());

    sfe_cards_info_init();
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        sfe_device_info_init(unit, 0);
        // A unit's 512 link records are written once its card brings it (sfe_device_links_prepare):
        // the 36 units' records are most of the driver's memory, and a card holds at most a few.
        unit_links_prepared[unit] = false;
        // Created here and not in sfe_device_info_init, so a unit initialised through that
        // function alone does not get this mutex.
        if (!tsapi_mutex_done[unit]) {
            init_mutex_or_exit(&tsapi.unit[unit].tsapi_unit_mutex);
            tsapi_mutex_done[unit] = true;
        }
    }

    (void)sfe_core_hooks.reset_deferral_init();

    // A failure is traced but does not stop the start-up; rc is reused by the configuration calls
    // below.
    int rc = sfe_core_hooks.sal_cm_init();
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "D", "Vendor SDK software init failed (0x%lx)\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
    }

    // Hardware sets phy_null to 0. Elsewhere bist_enable is turned off first, then phy_null
    // becomes 1. Both branches leave the phy_null result in rc for the shared check below.
    if (k->is_hw_env == 1) {
        if (sfe_core_hooks.hal_is_multicast_enabled()) {
            (void)sfe_core_hooks.fgid_mem_init();
        }
        rc = sal_config_set("phy_null", "0");
    } else {
        rc = sal_config_set("bist_enable", "0");
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sd", "%s: Failed to set bist_enable configError: %d\n",
                        "kolvane_info_init", rc);
            return ERRK_FAILURE;
        }
        rc = sal_config_set("phy_null", "1");
    }
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "sd", "%s: Failed to set config for phy_pullError: %d\n",
                    "kolvane_info_init", rc);
        return SFE_RC_FAILURE;
    }

    return sfe_core_hooks.rx_los_config();
}

// Does its work once per unit until kolvane_info_init clears the flag. The flag is a plain bool
// set before the loop, so calls for the same unit must not overlap.
void sfe_device_links_prepare(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS || unit_links_prepared[unit]) return;
    unit_links_prepared[unit] = true;
    sfe_device_ctx_t *dev = &kolvane_info.device[unit];
    for (uint32_t link = 0; link < SFE_MAX_LINKS; link++) {
        set_link_info_none(&dev->tx_link[link].this_link);
        set_link_info_none(&dev->tx_link[link].far_end_link);
        set_link_info_none(&dev->rx_link[link].this_link);
        set_link_info_none(&dev->rx_link[link].far_end_link);
    }
}

// The range test comes first, so the HAL sees only slots that fit the table. The answer also
// depends on rack_type, which must be known by then; callers have to handle null.
sfe_card_ctx_t *sfe_get_card_ctx(uint32_t slot) {
    if (slot >= SFE_MAX_SLOTS ||
        fabric_hal_verify_log_slot_num_fc(static_cast<int32_t>(slot), kolvane_info.rack_type) != 1) {
        return nullptr;
    }
    return &kolvane_info.card[slot];
}

sfe_device_ctx_t *sfe_get_device_ctx(uint32_t unit) {
    return unit < SFE_MAX_UNITS ? &kolvane_info.device[unit] : nullptr;
}

}  // extern "C"
