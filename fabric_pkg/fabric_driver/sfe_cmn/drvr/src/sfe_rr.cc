// Unit access states and the requests of the reset-recovery threads: the
// posting call any thread may use, and the dispatch of a request to its path
// on the unit's own thread.
#include <pthread.h>
#include <stdlib.h>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_RR;

constexpr const char *kShortNames[SFE_ASIC_STATE_MAX] = {
    "NONE",       "OFFLINE",    "CREATED",     "ONLINE",      "DEINIT_START", "INTR_DEINIT",
    "BCM_DETACH", "SOC_DEINIT", "DEINIT_DONE", "SOC_INIT_ST", "BCM_INIT_ST",  "INTR_INIT_ST",
    "SOC_INIT",   "BCM_INIT",   "INTR_INIT",   "HARD_RESET",  "NRML",         "EXCPT"};

#define SFE_STATE_NAMES \
    { \
        "SFE_ASIC_STATE_NONE", "SFE_ASIC_STATE_DEVICE_OFFLINE", "SFE_ASIC_STATE_DEVICE_CREATED", \
            "SFE_ASIC_STATE_DEVICE_ONLINE", "SFE_ASIC_STATE_DEINIT_START", "SFE_ASIC_STATE_INTR_DEINIT", \
            "SFE_ASIC_STATE_BCM_DETACH", "SFE_ASIC_STATE_SOC_DEINIT", "SFE_ASIC_STATE_DEINIT_DONE", \
            "SFE_ASIC_STATE_SOC_INIT_START", "SFE_ASIC_STATE_BCM_INIT_START", "SFE_ASIC_STATE_INTR_INIT_START", \
            "SFE_ASIC_STATE_SOC_INIT", "SFE_ASIC_STATE_BCM_INIT", "SFE_ASIC_STATE_INTR_INIT", \
            "SFE_ASIC_STATE_HARD_RESET", "SFE_ASIC_STATE_NORMAL", "SFE_ASIC_STATE_EXCEPTION" \
    }
#define SFE_METHOD_NAMES \
    { "NORST", "PON", "PON", "HPON", "WB", "ISSUWB", "FCREMV", "FCREMV", "INT" }

constexpr int kSdkUnits = SOC_MAX_NUM_DEVICES;

uint32_t asics_per_card() { return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC; }

int slot_text(uint32_t unit) { return static_cast<int>(unit / asics_per_card()); }

// The units of mask from first on that may be reset: admin up, on a card whose plane mode allows it.
uint64_t admin_up_units(const sfe_card_ctx_t *card, uint32_t first, uint64_t mask) {
    const kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u = first; u < SFE_MAX_UNITS && (mask >> u) != 0; u++) {
        if (!(mask & (1ull << u))) {
            continue;
        }
        if (k->device[u].admin_state != SFE_ASIC_ADMIN_UP ||
            (sfe_hal_is_plane_mode_change_supported(card->pd_card_type) && card->plane_mode == 0)) {
            mask &= ~(1ull << u);
        }
    }
    return mask;
}

// One request per unit of mask to its reset-recovery thread; a failed put ends the posting.
long post_requests(const sfe_card_ctx_t *card, uint64_t mask, int init_type) {
    kolvane_info_t *k = kolvane_info_p;
    long result = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(mask & (1ull << u))) {
            continue;
        }
        sfe_rr_msg_t *msg = static_cast<sfe_rr_msg_t *>(calloc(1, sizeof *msg));
        if (msg == nullptr) {
            // The unit gets no request; the caller must not think it did.
            result = SFE_RC_NO_MEMORY;
            continue;
        }
        msg->card_type = card->card_type;
        msg->unit = u;
        msg->init_type = static_cast<uint32_t>(init_type);
        int rc = k->rr_queue[u] != nullptr ? qlink_put(k->rr_queue[u], msg) : -1;
        if (rc != 0) {
            free(msg);
            SFE_TRC_ERR(
                SFE_TRC_MAIN, kTp + 5, "sdD", "%s:Failed to send a message for unit %d reset recovery thread[0x%lx]",
                "sfe_reset_recover_asics", static_cast<int>(u), static_cast<unsigned long>(static_cast<int64_t>(rc)));
            return SFE_RC_QUEUE_PUT;
        }
    }
    return result;
}

}  // namespace

extern "C" {

FABRIC_API extern const char *const sfe_access_state_en_name[SFE_ASIC_STATE_MAX] = SFE_STATE_NAMES;
FABRIC_API extern const char *const SFE_ASIC_STATE[SFE_ASIC_STATE_MAX] = SFE_STATE_NAMES;
FABRIC_API extern const char *const sfe_init_method_str[SFE_ASIC_INIT_MAX] = SFE_METHOD_NAMES;
FABRIC_API extern const char *const sfe_init_method_name[SFE_ASIC_INIT_MAX] = SFE_METHOD_NAMES;

FABRIC_API const char *sfe_mgbl_get_state_str(uint8_t state) {
    return state < SFE_ASIC_STATE_MAX ? kShortNames[state] : "";
}

uint32_t sfe_asic_state_get(uint32_t unit) {
    return unit < SFE_MAX_UNITS ? __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE)
                                : static_cast<uint32_t>(SFE_ASIC_STATE_NONE);
}

void sfe_asic_state_set(uint32_t unit, uint32_t state) {
    if (unit >= SFE_MAX_UNITS) {
        return;
    }
    const uint32_t old = sfe_asic_state_get(unit);
    kolvane_log_event(static_cast<int>(unit), SFE_EVENT_STATE, static_cast<int>(state), static_cast<int>(old),
                      static_cast<uint64_t>(pthread_self()));
    SFE_TRC_BUF(SFE_TRC_FSM, SFE_TRC_KIND_INFO, kTp + 0, "dss", "Unit (%d) : FSM:%s->%s\n", static_cast<int>(unit),
                sfe_mgbl_get_state_str(static_cast<uint8_t>(old)), sfe_mgbl_get_state_str(static_cast<uint8_t>(state)));
    sfe_debug_msg(1, "Unit (%d) : FSM:%s->%s\n", static_cast<int>(unit),
                  sfe_mgbl_get_state_str(static_cast<uint8_t>(old)),
                  sfe_mgbl_get_state_str(static_cast<uint8_t>(state)));
    __atomic_store_n(&tsapi_p->unit[unit].state, state, __ATOMIC_RELEASE);
}

sfe_card_ctx_t *sfe_card_of_unit(uint32_t unit) {
    if (fabric_hal_is_kolvane_node_scope()) {
        return &kolvane_info_p->card[0];
    }
    return unit < SFE_MAX_UNITS ? sfe_get_card_ctx(unit / asics_per_card()) : nullptr;
}

int sfe_slot_of_unit(uint32_t unit) {
    return fabric_hal_is_kolvane_node_scope() ? 0 : static_cast<int>(unit / asics_per_card());
}

FABRIC_API long sfe_reset_recover_asics(int slot, uint64_t mask, int init_type) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t *card = fabric_hal_is_kolvane_node_scope()
                               ? &k->card[0]
                               : (slot >= 0 ? sfe_get_card_ctx(static_cast<uint32_t>(slot)) : nullptr);
    const bool removal_or_attach = init_type == SFE_ASIC_INIT_FC_REMOVE || init_type == SFE_ASIC_INIT_FC_HOTPLUG;
    // A removal or a hot-plug attach is posted whatever the card's power:
    // removal clears it first, and the units must still reach NONE.
    if (card == nullptr || (card->powered != 1 && !removal_or_attach)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sd", "%s Card in slot FC%d not powered.\n", "sfe_reset_recover_asics",
                    slot);
        return SFE_RC_INVALID;
    }
    const int32_t phy = fabric_hal_log_to_phy_fc_slot(slot, k->rack_type);
    uint32_t first = 0;
    if (fabric_hal_get_fc_phy_asic_loc(phy, k->rack_type, &first) != 1) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 2, "", "Couldn't determine the unit number\n");
        return static_cast<long>(ERRK_INVALID);
    }
    // Scoped to its own card the driver numbers that card's units from 0, so the
    // admin filter must start there (the rack-wide location would skip them all).
    if (fabric_hal_is_kolvane_node_scope()) {
        first = 0;
    }
    // Bits of units the driver cannot have are no request.
    mask &= (1ull << SFE_MAX_UNITS) - 1;
    if (!removal_or_attach) {
        mask = admin_up_units(card, first, mask);
    }
    if (mask == 0) {
        SFE_TRC_ERR(
            SFE_TRC_MAIN, kTp + 3, "sddd", "%s Card in slot %d with zero mask. Card power state: %d plane_mode: %d.\n",
            "sfe_reset_recover_asics", slot, static_cast<int>(card->powered), static_cast<int>(card->plane_mode));
        return SFE_RC_INVALID;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sdDd",
                 "%s: qlink_put to reset recover ASICS on slot FC%d. Recovery mask 0x%lx Reset type: %d.\n",
                 "sfe_reset_recover_asics", slot, static_cast<unsigned long>(mask), init_type);
    return post_requests(card, mask, init_type);
}

void sfe_asic_init_msg_run(uint32_t unit, uint32_t type) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    if (dev == nullptr || card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "d", "SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM returned null for unit %d.",
                    static_cast<int>(unit));
        return;
    }
    kolvane_log_event(static_cast<int>(unit), SFE_EVENT_REQUEST, static_cast<int>(type),
                      static_cast<int>(sfe_asic_state_get(unit)), static_cast<uint64_t>(pthread_self()));
    int warm = 0;
    switch (type) {
    case SFE_ASIC_INIT_PON_RESET:
        // The SDK holds units 0..13 only.
        if (unit >= static_cast<uint32_t>(kSdkUnits)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "d", "Unit %d cannot be held by the SDK: power-on refused\n",
                        static_cast<int>(unit));
            return;
        }
        if (!soc_unit_valid(static_cast<int>(unit))) {
            int rc = fabric_unit_init(static_cast<int>(unit));
            if (rc < 0) {
                // Nothing to bring up: undo what the set-up left and say so.
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "dd", "Unit %d SDK set-up failed (%d): power-on stopped\n",
                            static_cast<int>(unit), rc);
                if (soc_unit_valid(static_cast<int>(unit))) {
                    (void)fabric_libbcm_clean(static_cast<int>(unit));
                    (void)sfe_notify_main_thread(unit, static_cast<int>(sfe_asic_state_get(unit)));
                }
                return;
            }
        }
        warm = 1;
        break;
    case SFE_ASIC_INIT_PON_RESET_ON_INTR:
        if (sfe_core_hooks.max_reset_threshold_reached(unit)) {
            return;
        }
        break;
    case SFE_ASIC_INIT_HARD_RESET:
        if (sfe_core_hooks.max_hardr_threshold_reached(unit)) {
            return;
        }
        break;
    case SFE_ASIC_INIT_ISSU_WB:
        warm = 1;
        break;
    case SFE_ASIC_INIT_FC_REMOVE:
        break;
    case SFE_ASIC_INIT_FC_HOTPLUG:
        dev->last_init_cause = SFE_ASIC_INIT_FC_HOTPLUG;
        if (fabric_hal_hotplug_attach(static_cast<int>(unit)) != 0) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 9, "dd",
                         "sfe_asic_reset_recovery: fabric_hotplug_attach failed for slot FC%d asic %d\n",
                         slot_text(unit), static_cast<int>(unit));
        }
        return;
    case SFE_ASIC_INIT_INT:
        (void)sfe_irqm_common_handler(unit);
        return;
    default:
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "dd", "Invalid ASICs initialize type %d slot FC%d specified.",
                    static_cast<int>(type), slot_text(unit));
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 11, "sdd", "%s: slot FC%d ASIC instance %d\n", warm ? "Warm init" : "Reset init",
                 slot_text(unit), static_cast<int>(dev->asic_id.asic_instance));
    uint32_t fe_id = 0;
    if (sfe_hal_get_fe_id(&dev->asic_id, &fe_id) == 0) {
        dev->asic_id.sfe_asic_system_id = fe_id;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 12, "sdd", "%s: Updated unit#:%d, fe_system_id:%d \n", "sfe_handle_asics_init_msg",
                 static_cast<int>(unit), static_cast<int>(dev->asic_id.sfe_asic_system_id));
    dev->last_init_cause = type;
    sfe_asic_reset_recovery(dev, type, warm);
}

FABRIC_API void sfe_hard_reset_asics(void) {}

}  // extern "C"
