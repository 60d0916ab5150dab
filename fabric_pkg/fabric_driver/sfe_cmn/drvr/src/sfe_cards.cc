// Card presence, power-up and removal: the per-slot and per-unit bookkeeping
// and the reset-recovery requests of each step; the unit and slot utilities.
#include <string.h>

#include <atomic>
#include <mutex>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_fgid.h"
#include "sfe_hal_fabric.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_CARDS;
const tickr_time_t kTenSec = {10, 0};

// Platform types of fabric cards.
constexpr uint32_t kFcPdCardTypes[] = {27002,    27003,    27037,    27042,      27043,      0x420816,   0x42083b,
                                       0x42083c, 0x420845, 0x420848, 0x420849,   0x42084a,   0x42094a,   0x42094b,
                                       0x42094c, 0x42094d, 0x42094e, 0x60020100, 0x60020102, 0x60020204, 0x60020205};

bool node_scope() { return fabric_hal_is_kolvane_node_scope() != 0; }

uint64_t low_bits(uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Units of a slot's card: num_sfe_asics from the slot's first unit, within the 36.
uint64_t slot_unit_mask(uint32_t slot, const sfe_card_ctx_t *card) {
    const uint32_t first = sfe_first_unit_of_slot(slot);
    if (first >= SFE_MAX_UNITS) return 0;
    return (low_bits(card->num_sfe_asics) << first) & low_bits(SFE_MAX_UNITS);
}

uint32_t slot_bit(uint32_t slot) { return slot < 32 ? 1u << slot : 0; }

// The card type's instance mask is set once per driver initialisation: later
// card removals and power-ups change the mask itself.
std::atomic<bool> g_instance_mask_done{false};
std::mutex g_instance_mask_mutex;

// The units of a card type (0: not known, the mask is left as power-up sets it).
uint64_t card_type_instance_mask(uint32_t pd_card_type) {
    switch (pd_card_type) {
    case 27002:
    case 27043:
    case 0x60020204:
    case 0x60020205:
        return 0x1;
    case 27003:
    case 27042:
    case 0x60020100:
    case 0x60020101:
    case 0x60020102:
    case 0x6002020c:
        return 0x3;
    case 27037:
        return 0x7;
    case 27004:
        return 0x3f;
    default:
        return 0;
    }
}

}  // namespace

extern "C" {

// ---- unit and slot utilities ----

uint32_t sfe_asics_per_slot(void) {
    return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
}

FABRIC_API sfe_card_ctx_t *SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(uint32_t unit) {
    if (node_scope()) return &kolvane_info_p->card[0];
    if (unit >= SFE_MAX_UNITS) return nullptr;
    return &kolvane_info_p->card[unit / sfe_asics_per_slot()];
}

sfe_card_ctx_t *sfe_card_of_slot(uint32_t slot) {
    if (slot >= SFE_MAX_SLOTS) return nullptr;
    return node_scope() ? &kolvane_info_p->card[0] : &kolvane_info_p->card[slot];
}

uint32_t sfe_first_unit_of_slot(uint32_t slot) { return node_scope() ? 0 : slot * sfe_asics_per_slot(); }

void sfe_cards_info_init(void) { sfe_asic_instance_valid_mask_renew(); }

void sfe_asic_instance_valid_mask_renew(void) { g_instance_mask_done.store(false, std::memory_order_release); }

FABRIC_API uint8_t sfe_is_asic_instance_valid(uint32_t instance) {
    kolvane_info_t *k = kolvane_info_p;
    // The units' reset threads ask at once: none may see the set-up done before the mask is in.
    if (node_scope() && !g_instance_mask_done.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_instance_mask_mutex);
        if (!g_instance_mask_done.load(std::memory_order_relaxed)) {
            const uint64_t m = card_type_instance_mask(k->pd_card_type);
            if (m != 0) __atomic_store_n(&k->asic_instance_valid_mask, m, __ATOMIC_RELAXED);
            g_instance_mask_done.store(true, std::memory_order_release);
        }
    }
    const uint64_t mask = __atomic_load_n(&k->asic_instance_valid_mask, __ATOMIC_RELAXED);
    return instance < 64 && ((mask >> instance) & 1) != 0;
}

FABRIC_API uint32_t insert_field(uint32_t word, uint32_t value, uint32_t low_bit, uint32_t high_bit) {
    return sfe_asic_hal_insert_field(word, value, low_bit, high_bit);
}

FABRIC_API uint8_t sfe_is_any_bit_set_in_u64(const uint64_t *words, int count) {
    for (int i = 0; words != nullptr && i < count; i++)
        if (words[i] != 0) return 1;
    return 0;
}

uint8_t sfe_is_fc_pd_card_type(uint32_t pd_card_type) {
    for (uint32_t t : kFcPdCardTypes)
        if (t == pd_card_type) return 1;
    return 0;
}

// ---- presence ----

uint64_t sfe_hotplug_asics_mask_get(sfe_card_ctx_t *card) {
    kolvane_info_t *k = kolvane_info_p;
    uint32_t n = 0;
    const int32_t rv = fabric_hal_num_sfe_asics_per_card(card->pd_card_type, &n);
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sdd",
                    "%s: fabric_hal_num_sfe_asics_per_card failed, pd_card_type 0x%x, rv %d\n",
                    "sfe_hotplug_asics_mask_get", card->pd_card_type, rv);
        return 0;
    }
    card->num_sfe_asics = n;
    uint64_t mask = low_bits(n);
    if (!node_scope()) {
        const uint32_t first = card->slot * sfe_asics_per_slot();
        mask = first < SFE_MAX_UNITS ? (mask << first) & low_bits(SFE_MAX_UNITS) : 0;
    }
    k->hotplug_asics_mask |= mask;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 1, "sdddD",
                 "%s: slot %d card_type %d pd_card_type x%x hotplug_asics_mask: 0x%lx\n", "sfe_hotplug_asics_mask_get",
                 card->slot, card->card_type, card->pd_card_type, k->hotplug_asics_mask);
    return mask;
}

void sfe_update_group_presence_bitmap(int slot, uint8_t include_slot) {
    kolvane_info_t *k = kolvane_info_p;
    uint8_t group = 0;
    for (int32_t i = 0; i < SFE_MAX_SLOTS && fabric_hal_verify_log_slot_num_fc(i, k->rack_type) == 1; i++) {
        const sfe_card_ctx_t *card = sfe_get_card_ctx(static_cast<uint32_t>(i));
        if (card != nullptr && card->powered && (include_slot || i != slot))
            group |= static_cast<uint8_t>(fabric_hal_sfe_get_card_group_type(card->pd_card_type));
    }
    k->card_group_type = group;
}

void sfe_update_asic_id_for_logical_fc_slot(uint32_t slot) {
    kolvane_info_t *k = kolvane_info_p;
    const sfe_card_ctx_t *card = sfe_card_of_slot(slot);
    if (card == nullptr) return;
    const uint32_t first = sfe_first_unit_of_slot(slot);
    for (uint32_t u = first; u < first + card->num_sfe_asics && u < SFE_MAX_UNITS; u++) {
        sfe_asic_id_t &id = k->device[u].asic_id;
        id.rack_type = k->rack_type;
        id.rack_num = k->rack_num;
        id.phy_slot_num =
            static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(slot), k->rack_type));
        id.log_slot_num = slot;
        id.asic_instance = u % sfe_asics_per_slot();
        k->device[u].recheck_pending = 0;
        const int32_t rv = fabric_hal_get_fsdb_asic_type(card->pd_card_type, &id.asic_type);
        if (rv != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sdd",
                        "%s: fabric_hal_get_fsdb_asic_type() failed, pd_card_type 0x%x, rv %d\n",
                        "sfe_update_asic_id_for_logical_fc_slot", card->pd_card_type, rv);
        }
        (void)sfe_hal_get_fe_id(&id, &id.sfe_asic_system_id);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "sdd", "%s: Updated unit#:%d, fe_system_id:%d \n",
                     "sfe_update_asic_id_for_logical_fc_slot", u, id.sfe_asic_system_id);
    }
}

FABRIC_API long sfe_detected_card_presence(uint32_t slot, uint32_t card_type, uint32_t pd_card_type) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "sddd", "%s: slot FC%d card_type %d pd_card_type x%x\n",
                 "sfe_detected_card_presence", slot, card_type, pd_card_type);
    if (slot >= SFE_MAX_SLOTS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sd", "%s: slot FC%d is outside the card records\n",
                    "sfe_detected_card_presence", slot);
        return SFE_RC_INVALID;
    }
    k->card_presence_mask |= slot_bit(slot);
    if (sfe_is_fc_pd_card_type(pd_card_type)) k->fc_presence_mask |= slot_bit(slot);
    sfe_card_ctx_t *card = &k->card[slot];
    card->card_type = card_type;
    card->pd_card_type = pd_card_type;
    card->slot = slot;
    card->is_card_removed = 0;
    card->powered = 1;
    sfe_update_group_presence_bitmap(static_cast<int>(slot), 1);
    const uint64_t mask = sfe_hotplug_asics_mask_get(card);
    sfe_update_asic_id_for_logical_fc_slot(slot);
    k->card_bringup_pending_mask |= slot_bit(slot);
    return sfe_core_hooks.reset_recover_asics(static_cast<int>(slot), mask, SFE_INIT_PRESENCE);
}

// ---- visibility and power-up ----

void fabric_get_asic_availability_mask(uint64_t *mask) {
    uint64_t m = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++)
        if (__atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE) == SFE_ASIC_STATE_DEVICE_ONLINE) m |= 1ull << u;
    *mask = m;
}

void fabric_get_asics_in_card_mask(uint32_t slot, uint64_t *mask) {
    const sfe_card_ctx_t *card = sfe_card_of_slot(slot);
    *mask = card != nullptr ? slot_unit_mask(slot, card) : 0;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "D", "asic_in_card_mask %lx\n", *mask);
}

uint8_t fabric_non_hp_pci_scan(int slot, uint64_t *mask) {
    uint64_t avail = 0, on_card = 0;
    fabric_get_asic_availability_mask(&avail);
    fabric_get_asics_in_card_mask(static_cast<uint32_t>(slot), &on_card);
    *mask = avail & on_card;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 7, "DdD", "asic_in_rack_bmap %lx slot FC%d asic_detect_bmap %lx\n", avail, slot,
                 on_card);
    return *mask == on_card;
}

uint8_t sfe_is_hp_detach_done(uint32_t slot) {
    uint64_t on_card = 0;
    fabric_get_asics_in_card_mask(slot, &on_card);
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!((on_card >> u) & 1)) continue;
        const uint32_t state = __atomic_load_n(&tsapi_p->unit[u].state, __ATOMIC_ACQUIRE);
        if (state != SFE_ASIC_STATE_NONE && state != SFE_ASIC_STATE_DEVICE_OFFLINE) return 0;
    }
    return 1;
}

FABRIC_API long sfe_card_power_up(int slot) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t *card = slot >= 0 ? sfe_card_of_slot(static_cast<uint32_t>(slot)) : nullptr;
    if (card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sd", "%s: slot FC%d is outside the card records\n", "sfe_card_power_up",
                    slot);
        return SFE_RC_INVALID;
    }
    const uint32_t bit = slot_bit(static_cast<uint32_t>(slot));
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 9, "ddd", "slot_num FC%d card_bringup_pending_mask : 0x%x powered %d\n", slot,
                 k->card_bringup_pending_mask, card->powered);
    if (!(k->card_bringup_pending_mask & bit)) return 0;
    uint64_t bmap = 0;
    const bool ready = fabric_non_hp_pci_scan(slot, &bmap) != 0;
    if (!card->powered) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "sdD",
                    "%s: power off for slot FC%d but bringup pending ? asics_bmap_on_card: 0x%lx\n",
                    "sfe_card_power_up", slot, card->asics_bmap_on_card);
        return 0;
    }
    if (k->is_hw_env) {
        if (k->slot_num_rcvd && k->slot_num == sfe_hal_get_rp1_slot()) {
            if (k->dual_router) {
                SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 11, "sdd", "%s: DR FO for slot FC%d bmap 0x%x\n", "sfe_card_power_up",
                             slot, bit);
            } else if (sfe_is_hp_detach_done(static_cast<uint32_t>(slot))) {
                SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 12, "sd", "%s: Doing TB mode set all for slot FC%d\n",
                             "sfe_card_power_up", slot);
            }
        }
        if (k->role == SFE_ROLE_ACTIVE) {
            const uint32_t rc = sfe_hal_pcie_tb_mode_set_fc_slot(static_cast<uint32_t>(slot), 1);
            if (rc != 0) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "sdD",
                            "%s: sfe_hal_pcie_tb_mode_set_fc_slot for logical slot FC%d failed. rc 0x%lx\n",
                            "sfe_card_power_up", slot, static_cast<uint64_t>(rc));
            } else {
                SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 14, "sd", "%s: TB set for slot FC%d\n", "sfe_card_power_up", slot);
            }
        }
    }
    k->card_bringup_pending_mask |= bit;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "sdD", "%s: slot FC%d asics_bmap_on_card: 0x%lx\n", "sfe_card_power_up", slot,
                 card->asics_bmap_on_card);
    if (!ready) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "sdD",
                     "%s: Wait for ASICs in slot FC%d to be detected. asics_bmap_on_card: 0x%lx\n", "sfe_card_power_up",
                     slot, card->asics_bmap_on_card);
        return 0;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 17, "sd", "%s: slot FC%d: Asics are ready and valid reset_recover_asics",
                 "sfe_card_power_up", slot);
    __atomic_fetch_or(&k->asic_instance_valid_mask, bmap, __ATOMIC_RELAXED);  // read by the units' reset threads
    card->asics_bmap_on_card = bmap;
    const long rc = sfe_core_hooks.reset_recover_asics(slot, bmap, SFE_INIT_PON);
    if (rc == 0) k->card_bringup_pending_mask &= ~bit;
    return rc;
}

// ---- removal ----

void sfe_clr_asic_reset_pending_mask_and_timers(sfe_card_ctx_t *card) {
    __atomic_fetch_and(&kolvane_info_p->asic_reset_pending_mask, ~card->asics_bmap_on_card, __ATOMIC_ACQ_REL);
}

long sfe_cleanup_card_info(sfe_card_ctx_t *card, uint32_t slot) {
    kolvane_info_t *k = kolvane_info_p;
    // The bits the slot's units were set with: unshifted when the driver serves only its own card.
    const uint64_t all = low_bits(sfe_asics_per_slot());
    const uint32_t first = slot * sfe_asics_per_slot();
    const uint64_t units = node_scope() ? all : first < SFE_MAX_UNITS ? all << first : 0;
    k->hotplug_asics_mask &= ~units;
    __atomic_fetch_and(&k->asic_instance_valid_mask, ~units, __ATOMIC_RELAXED);
    sfe_clr_asic_reset_pending_mask_and_timers(card);
    for (sfe_brz_eid_storage_t &eid : card->eid) sfe_core_hooks.fm_cleanup_eid_tsi(&eid);
    // The sensors' ids hold lists of their own; the record is zeroed next.
    for (sfe_temp_sensor_t &sensor : card->sensor) sfe_core_hooks.fm_cleanup_eid_tsi(&sensor.eid);
    memset(card, 0, sizeof *card);
    const uint32_t bit = slot_bit(slot);
    k->card_presence_mask &= ~bit;
    k->fc_presence_mask &= ~bit;
    k->card_bringup_pending_mask &= ~bit;
    card->is_card_removed = 1;
    return 0;
}

sfe_card_ctx_t *sfe_detected_card_removal(uint32_t slot, uint32_t card_type, uint8_t isolate) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t *card = sfe_card_of_slot(slot);
    if (card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 18, "sd", "%s: slot FC%d is outside the card records\n",
                    "sfe_detected_card_removal", slot);
        return nullptr;
    }
    const uint64_t bmap = card->asics_bmap_on_card;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 19, "sddD", "%s:slot FC%d, card_type:0x%x, asic_bmap:0x%lx\n",
                 "sfe_detected_card_removal", slot, card_type, bmap);
    for (uint32_t c = 0; c < SFE_MAX_UNITS; c++) {
        if (!((bmap >> c) & 1)) continue;
        sfe_device_ctx_t *dev = &k->device[c];
        sfe_core_hooks.remove_asic_from_reset_pending_queue(c);
        __atomic_fetch_and(&k->asic_oper_notif_pending, ~(1ull << c), __ATOMIC_ACQ_REL);
        (void)__atomic_exchange_n(&k->reach_notif_version[c], 0u, __ATOMIC_ACQ_REL);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 20, "sd", "%s DEBUG_REACH asic %d clearing pending\n",
                     "sfe_detected_card_removal", c);
        if (dev->fab_plane < 32) k->sfe_plane_admin_mask |= 1u << dev->fab_plane;
        if (isolate) {
            (void)sfe_core_hooks.asic_isolate_control(c, isolate);
            (void)sfe_asic_hal_config_device_interrupts(card->asic_class, c, 0);
            sfe_core_hooks.clear_interrupts(c);
        }
        (void)sfe_device_fsdb_state_reset(dev);
        memset(&k->plane_stats[c], 0, sizeof k->plane_stats[c]);
    }
    card->card_type = card_type;
    card->slot = slot;
    const uint64_t mask = sfe_hotplug_asics_mask_get(card);
    if (node_scope()) {
        k->card_group_type = 0;
    } else {
        sfe_update_group_presence_bitmap(static_cast<int>(slot), 0);
        sfe_core_hooks.hal_clear_far_end_card_type(slot);
    }
    card->is_card_removed = 1;
    // The card counts as unpowered only once its units' removal is queued:
    // the reset-recovery side refuses requests for an unpowered card.
    (void)sfe_core_hooks.reset_recover_asics(static_cast<int>(slot), mask, SFE_INIT_FCREMV);
    if (sfe_hal_get_platform_type() == 1) card->powered = 0;
    (void)sfe_cleanup_card_info(card, slot);
    // Discovery hands card record 0's units over; when the card comes back they are handed over again.
    if (card == &k->card[0]) {
        sfe_discovery_done = 0;
        if (!tickr_running(&k->discovery_timer)) tickr_start(&k->discovery_timer, &kTenSec);
    }
    return card;
}

// ---- stubs of the role change ----

int sfe_is_asic_ready(uint32_t, uint8_t *ready) {
    if (ready != nullptr) *ready = 1;
    return 0;
}

int sfe_send_srcc(void) { return 0; }

// Polled by the role change before the driver leaves ACTIVE: an fgid DMA
// still running would be cut off with the process, leaving the units'
// multicast tables half written, so the answer is the DMA's, polled on.
int sfe_is_pending_dma_in_progress(void) { return sfe_fgid_pending_dma_poll(); }

uint8_t sfe_is_retimer_link(uint32_t unit, uint32_t link) { return sfe_hal_is_retimer_link(unit, link); }

}  // extern "C"
