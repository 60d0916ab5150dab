// Topology updates from the rack server: the card's state into the driver
// record, every link end into the link topology store, and the driver's
// own view of both back as the answer.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

// Where the platform layer keeps the optics and CDR actions of an update.
extern "C" {
// These four are filled by the allocate call at the start of sfe_fsdb_topo_update_request_cb,
// handed to the HAL by sfe_fsdb_process_link_state whenever a local end changed, then sent and
// freed by the callback. Link states are therefore meant to be processed between the allocate and
// the free of one update.
FABRIC_API void *p_cxp_action_cmd = nullptr;
FABRIC_API uint32_t max_cxp_count = 0;
FABRIC_API void *p_cdr_action_cmd = nullptr;
FABRIC_API uint32_t max_cdr_count = 0;
}

namespace {

// Base of the trace point numbers. Each trace below adds its own offset, 0 to 24 so far, so a new
// trace needs an offset not yet taken.
constexpr int kTp = SFE_TP_FSDB_TOPO;
constexpr uint32_t kKind = SFE_FSDB_MSG_TOPO_UPDATE;
// Status words of the answer: nothing in the update could be used, or a card was applied with a
// version mismatch. Zero is the remaining case; failed link pairs are told in the per-pair results
// and not here.
constexpr uint32_t kStatusNothing = 1;
constexpr uint32_t kStatusMismatch = 2;

// The ASIC list of a card-state echo, until the answer is sent (main thread only).
gensc_fsdb_card_asic_oper g_asic_oper[SFE_MAX_UNITS];

char yn(bool b) { return b ? 'Y' : 'N'; }
const char *kind_name() { return sfe_fsdb_msg_kind_name(kKind); }

// The card record of a logical slot and its index; null for a slot without one.
sfe_card_ctx_t *card_for(uint32_t log_slot, uint32_t *index) {
    kolvane_info_t *k = kolvane_info_p;
    // In node scope the driver keeps a single card record, so the slot is ignored and the index is
    // 0 whatever the message says. Otherwise the slot indexes the array directly, which is why it
    // is bounded first.
    if (fabric_hal_is_kolvane_node_scope()) {
        *index = 0;
        return &k->card[0];
    }
    if (log_slot >= SFE_MAX_SLOTS) return nullptr;
    *index = log_slot;
    return &k->card[log_slot];
}

// Decodes the message into the driver's form, keeping a presence flag beside most values so that
// later steps can tell an absent field from a zero. The rack and slot get no flag because
// take_card_update has already insisted on both. The memset leaves anything not copied here at
// zero.
void take_card_state(const gensc_fsdb_card_state *in, sfe_fsdb_card_state_t *cs) {
    memset(cs, 0, sizeof *cs);
    cs->rack_num = in->rack_num;
    cs->slot_num = in->slot_num;
    cs->admin_state = in->admin_state;
    cs->admin_state_present = in->has.admin_state;
    cs->plane_admin_flag = in->plane_admin_flag;
    cs->plane_admin_flag_present = in->has.plane_admin_flag;
    cs->asic_admin_flag = 0;  // every ASIC is taken admin up
    cs->asic_admin_flag_present = in->has.asic_admin_flag;
    cs->cxp_admin_flag = in->cxp_admin_flag;
    cs->cxp_admin_flag_present = in->has.cxp_admin_flag;
    cs->num_asics = in->num_asics;
    cs->num_asics_present = in->has.num_asics;
    cs->num_links = in->num_links;
    cs->num_links_present = in->has.num_links;
    cs->num_planes = in->num_planes;
    cs->num_planes_present = in->has.num_planes;
    cs->plane_num = in->plane_num;
    cs->plane_mode = in->plane_mode;
    cs->plane_mode_present = in->has.plane_mode_pending;
}

// A message counts as useful as soon as one of these fields is present, whatever its value: an
// admin state of 0 that was sent is still useful. A message carrying just the rack and slot is
// not.
bool useful(const sfe_fsdb_card_state_t &cs, const gensc_fsdb_card_state *in) {
    return cs.admin_state_present || cs.plane_admin_flag_present || cs.asic_admin_flag_present ||
           cs.cxp_admin_flag_present || cs.num_asics_present || cs.num_links_present || cs.plane_mode_present ||
           in->has.ppu_flag;
}

// A card state for another rack, or for a card this driver does not serve.
bool card_state_refused(const sfe_fsdb_card_state_t &cs) {
    const kolvane_info_t *k = kolvane_info_p;
    // The rack must match in every mode. The slot is compared only in node scope, where the driver
    // has one card; elsewhere one driver holds records for many slots and card_for picks the right
    // one.
    if (cs.rack_num != k->rack_num || (fabric_hal_is_kolvane_node_scope() && cs.slot_num != k->slot_num)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 0, "sdd", "%s: card state of rack %d slot %d is not this driver's; refused\n",
                    "sfe_fsdb_topo_update_request_cb", static_cast<int>(cs.rack_num), static_cast<int>(cs.slot_num));
        return true;
    }
    return false;
}

// The acquire load keeps reads that follow it from being moved ahead of the state check, so code
// that acts on a running unit does not work with data read earlier.
uint32_t unit_state(uint32_t unit) { return __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE); }

// The fabric plane of a unit: an FCC rack's from the card state, an LCC
// rack's from the unit's slot.
void set_fab_plane(const sfe_fsdb_card_state_t &cs, uint32_t log_slot, sfe_device_ctx_t *dev, uint32_t unit) {
    // This runs for every unit, not just those of the card in the message. On an FCC rack a unit
    // whose rack or physical slot differs keeps the plane it had, since a card state speaks for
    // its own units alone.
    if (kolvane_info_p->rack_type != 0) {
        if (dev->asic_id.rack_num == cs.rack_num && dev->asic_id.phy_slot_num == cs.slot_num) {
            dev->fab_plane = cs.plane_num;
            SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 1, "dd", "FCC Rack Set fab plane to %d (unit %d)\n",
                         static_cast<int>(dev->fab_plane), static_cast<int>(unit));
        }
        return;
    }
    // In node scope the units belong to the one card, so their logical slot is refreshed from the
    // message before it is read back as the plane on the next line. Outside node scope the slot
    // already stored in the unit is used as it is.
    if (fabric_hal_is_kolvane_node_scope()) dev->asic_id.log_slot_num = log_slot;
    dev->fab_plane = dev->asic_id.log_slot_num;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 2, "dd", "LCC Rack Set fab plane to %d (unit %d)\n",
                 static_cast<int>(dev->fab_plane), static_cast<int>(unit));
}

void set_plane_mode2(const sfe_card_ctx_t &card, uint32_t plane) {
    kolvane_info_t *k = kolvane_info_p;
    // The mask is eight bits wide, so higher planes have no place in it. For plane 3 a card in
    // mode 2 sets 0x08, and a card in another mode clears that bit while leaving the other seven
    // alone.
    if (plane >= 8) return;
    if (card.plane_mode == 2) {
        k->plane_mode2_mask |= static_cast<uint8_t>(1u << plane);
    } else {
        k->plane_mode2_mask &= static_cast<uint8_t>(~(1u << plane));
    }
}

// Whether the unit's plane is up after a shut or an open of it.
void set_plane_up(const sfe_card_ctx_t &card, sfe_device_ctx_t *dev, uint32_t unit, bool shut) {
    const kolvane_info_t *k = kolvane_info_p;
    const bool cluster = fabric_hal_is_system_wb_cluster() != 0;
    if (k->rack_type != 1 || cluster) {
        if (!shut) {
            dev->is_plane_up = 0;
        } else if ((k->rack_type == 0 && !cluster) || (k->rack_type == 1 && cluster)) {
            dev->is_plane_up = 1;
        }
        return;
    }
    dev->is_plane_up = 0;
    // The interrupt setting is touched only on a unit in the normal state. Other units get just
    // the flag above; their plane is still marked for configuration by change_plane_state.
    if (unit_state(unit) == SFE_ASIC_STATE_NORMAL) {
        (void)sfe_hal_enable_disable_dch_interrupts(card.asic_class, unit, shut ? 0 : 1);
    }
}

// A plane whose admin flag changed, or a unit not yet running: its plane
// state is taken and configured later.
void change_plane_state(const sfe_fsdb_card_state_t &cs, const sfe_card_ctx_t &card, uint32_t change_mask,
                        uint32_t unit, uint32_t bit) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = &k->device[unit];
    const uint32_t plane = dev->fab_plane;
    // A set bit in the admin flag word means the plane is shut. For a plane of 32 or above the bit
    // is 0, so the test is false and the plane is handled as open.
    const bool shut = (cs.plane_admin_flag & bit) != 0;
    // This condition guards the trace alone. A unit that is here because it is not yet running,
    // with no flag changed, goes through the same steps silently.
    if (plane < fabric_hal_max_num_fcs_per_lcc() && change_mask != 0) {
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 3, "dsddddd",
                     "sfe_set_card_state_from_fsdb plane %d going %s. (unit %d normal:%d) plane_state_change_mask "
                     "%d  card_plane_admin_flag %d sfe_plane_admin_mask %d\n",
                     static_cast<int>(plane), shut ? "DOWN" : "UP", static_cast<int>(unit),
                     unit_state(unit) == SFE_ASIC_STATE_NORMAL ? 1 : 0, static_cast<int>(change_mask),
                     static_cast<int>(cs.plane_admin_flag), static_cast<int>(k->sfe_plane_admin_mask));
    }
    set_plane_up(card, dev, unit, shut);
    // Without hardware the reachability state is marked for sending again here.
    if (!k->is_hw_env) {
        dev->reach_resend_pending = 1;
        dev->reach_notif_state = 2;
    }
    // Nothing is programmed at this point. The mark is left for the pass over all units that ends
    // sfe_fsdb_topo_update_request_cb, after the answer has gone out.
    dev->is_plane_conf_pending = 1;
}

// The plane side of a card state for one unit.
void apply_plane_admin(const sfe_fsdb_card_state_t &cs, const sfe_card_ctx_t &card, uint32_t log_slot,
                       uint32_t change_mask, uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = &k->device[unit];
    // The plane must be settled first, because the bit, the mode mask and the change test below
    // are all derived from it.
    set_fab_plane(cs, log_slot, dev, unit);
    const uint32_t plane = dev->fab_plane;
    // Planes above the flag words have no bit: nothing to shut or open.
    const uint32_t bit = plane < 32 ? 1u << plane : 0;
    set_plane_mode2(card, plane);
    // A running unit is touched only if its own plane's flag changed. A unit that is not running
    // is always taken, so that it comes up with the current plane state even when the flags are
    // the same as last time.
    if (unit_state(unit) != SFE_ASIC_STATE_NORMAL || (change_mask & bit) != 0) {
        change_plane_state(cs, card, change_mask, unit, bit);
    }
    // Written once per unit with the same value. That is harmless to the change test because the
    // caller worked out change_mask before its loop and does not read this word again.
    k->sfe_plane_admin_mask = cs.plane_admin_flag;
}

// The ASIC count of a card state, refused when it names units of other cards.
void take_asic_count(sfe_fsdb_card_state_t *cs, sfe_card_ctx_t *card, uint32_t index) {
    kolvane_info_t *k = kolvane_info_p;
    const uint32_t most = sfe_fsdb_own_asic_count();
    if (cs->num_asics > most) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 4, "dd", "card state names %d ASICs, the card has %d; count refused\n",
                    static_cast<int>(cs->num_asics), static_cast<int>(most));
        // Clearing the flag carries the refusal onward: apply_asic_admin then sees no count and
        // brings up no ASIC, while the rest of the card state is still applied. The count already
        // in the card record stays.
        cs->num_asics_present = 0;
        return;
    }
    card->asic_count = cs->num_asics;
    const uint32_t shift = index * (k->rack_type == 1 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC);
    // Sets one bit per ASIC, starting at the card's first position in the mask. Three ASICs give
    // (1 << 3) - 1 = 0x7, which at index 0 marks bits 0 to 2 and for a later card is moved up by
    // the ASICs of the cards before it. Bits are only added here, so a smaller count does not
    // clear earlier ones. Cards starting at bit 64 or beyond are not recorded.
    if (shift < 64) k->hotplug_asics_mask |= ((1ull << cs->num_asics) - 1) << shift;
}

// A new plane mode; the first valid one connects to the FGID manager.
void take_plane_mode(const sfe_fsdb_card_state_t *cs, sfe_card_ctx_t *card, uint32_t log_slot) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 5, "ddd", "card slot:%d old plane_mode:%d new plane_mode:%d\n",
                 static_cast<int>(log_slot), static_cast<int>(card->plane_mode), static_cast<int>(cs->plane_mode));
    // Connects only when the card had no mode, the new one is not zero and no connection exists
    // yet, so a second card getting its first mode reuses the connection. Node scope does not
    // connect at all.
    if (card->plane_mode == 0 && cs->plane_mode != 0 && k->svc_conn[SFE_SVC_FGID].handle == nullptr &&
        !fabric_hal_is_kolvane_node_scope()) {
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 6, "d", "Connecting to fgid_mgr as valid plane mode %d received\n",
                     static_cast<int>(cs->plane_mode));
        if (sfe_core_hooks.fgid_svr_init(k->main_loopa) != 0) {
            SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 7, "", "Unable to connect to server for FGID services\n");
            // A failed connection ends the whole process with its own exit code; the update is not
            // answered.
            exit(SFE_EXIT_FSDB_FGID);
        }
    }
    // Stored last, as the trace and the first-mode test above need the old value.
    card->plane_mode = cs->plane_mode;
}

// One ASIC of the card taken admin up, and its checkpoint version compared.
void asic_admin_up(const sfe_card_ctx_t *card, uint32_t log_slot, uint32_t i, uint32_t unit, uint8_t *mismatch) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t *dev = &k->device[unit];
    // The identity, the event and the state change happen only on the step to admin up. A repeated
    // card state for an ASIC already up leaves its slots alone and logs no further event, but the
    // version comparison below still runs.
    if (dev->admin_state != SFE_ASIC_ADMIN_UP) {
        dev->asic_id.phy_slot_num =
            static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(log_slot), k->rack_type));
        dev->asic_id.log_slot_num = log_slot;
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 9, "sd", "%s: set asic_id log_slot to %d\n", "sfe_set_card_state_from_fsdb",
                     static_cast<int>(log_slot));
        kolvane_log_event(static_cast<int>(unit), SFE_EVENT_FSDB_TOPO, SFE_FSDB_ASIC_ADMIN_UP,
                          static_cast<int>(unit_state(unit)), static_cast<uint64_t>(pthread_self()));
        dev->admin_state = SFE_ASIC_ADMIN_UP;
    }
    if (card->asic_class != 0) {
        // Starts at 0 and the compare's return value is ignored, so a compare that leaves it
        // unwritten counts as a mismatch.
        uint8_t match = 0;
        (void)sfe_asic_hal_hw_chkpt_issu_ver_compare(card->asic_class, i, &match);
        // The flag is raised here and not lowered, so one differing ASIC is enough to mark the
        // whole card, whichever order they are visited in.
        if (match != 1) *mismatch = 1;
    }
}

uint64_t apply_asic_admin(const sfe_fsdb_card_state_t *cs, const sfe_card_ctx_t *card, int32_t phy_slot,
                          uint32_t log_slot, uint8_t *mismatch) {
    uint32_t base = 0;
    // base becomes the unit number of the card's first ASIC; ASIC i of the card is then unit base
    // + i. Without it no unit can be named, so the card state fails with an error.
    if (!fabric_hal_get_fc_phy_asic_loc(phy_slot, kolvane_info_p->rack_type, &base)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 8, "", "Couldn't determine the asic offset number\n");
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    // The count comes from the record that take_asic_count has just filled. If the message had no
    // count, or one that was refused, no ASIC is brought up.
    const uint32_t count = cs->num_asics_present ? card->asic_count : 0;
    for (uint32_t i = 0; i < count && base + i < SFE_MAX_UNITS; i++) {
        asic_admin_up(card, log_slot, i, base + i, mismatch);
    }
    return 0;
}

// What the card state of a topology update did.
struct CardUpdate {
    // The callback clears this struct with memset, so its members must stay plain data. Cleared
    // means no card was applied and no reload is due, which is also the result when
    // take_card_update returns early.
    sfe_fsdb_card_state_t cs;
    bool applied;
    uint8_t mismatch;
    bool reload;
    uint32_t reload_slot;
};

// A plane mode change the card can take only by a reload; *log_slot is its slot.
bool plane_mode_reload_due(const sfe_fsdb_card_state_t &cs, uint32_t *log_slot) {
    const kolvane_info_t *k = kolvane_info_p;
    const int32_t phy = static_cast<int32_t>(cs.slot_num);
    // The slot is verified before it is converted, so that a bad slot number never reaches the
    // record lookup.
    if (!cs.plane_mode_present || !fabric_hal_verify_phy_slot_num_fc(phy, k->rack_type)) return false;
    uint32_t index = 0;
    const uint32_t slot = static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy, k->rack_type));
    const sfe_card_ctx_t *card = card_for(slot, &index);
    // A reload is for a change from one valid mode to another: 1 to 2 qualifies if the card type
    // supports it, while 0 to 2 is a first setting and 2 to 2 is no change. The record must still
    // hold the old mode when this runs.
    if (card != nullptr && card->plane_mode != 0 && cs.plane_mode != 0 && card->plane_mode != cs.plane_mode &&
        sfe_hal_is_plane_mode_change_supported(card->pd_card_type)) {
        *log_slot = slot;
        return true;
    }
    return false;
}

void take_card_update(const gensc_fsdb_card_state *in, CardUpdate *cu) {
    // Rack and slot say which card is meant, so without both nothing else in the message can be
    // placed.
    if (!in->has.rack_num || !in->has.slot_num) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 18, "sd",
                    "Missing information in %s message from FSDB\n.Has card state info: %c.\n", kind_name(), 'Y');
        return;
    }
    take_card_state(in, &cu->cs);
    if (!useful(cu->cs, in)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 19, "s", "No useful card state information in %s message from FSDB\n.",
                    kind_name());
        return;
    }
    if (card_state_refused(cu->cs)) return;
    cu->mismatch = in->ppu_flag ? 1 : 0;
    // This has to come before sfe_set_card_state_from_fsdb, which overwrites the stored plane
    // mode. Asked afterwards, old and new would be equal and no reload would be found.
    if (plane_mode_reload_due(cu->cs, &cu->reload_slot)) cu->reload = true;
    // A card state the driver could not apply is not echoed as applied.
    cu->applied = sfe_set_card_state_from_fsdb(&cu->cs, &cu->mismatch) == 0;
    if (!cu->applied) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 20, "sd", "%s: card state of slot %d not applied\n",
                    "sfe_fsdb_topo_update_request_cb", static_cast<int>(cu->cs.slot_num));
    }
}

// One link pair into the store, its answer in *out; true when a side failed.
bool take_link_pair(const gensc_fsdb_linkpair_state_info &p, gensc_fsdb_linkpair_state_info *out, uint8_t last) {
    bool failed = false;
    // The Rx side goes first and the Tx side is processed only if it succeeded. The answer covers
    // the pair as a whole: a failure on either side resets the entire entry, including an Rx half
    // already filled in.
    if (gensc_fsdb_linkpair_state_info_has_rx_link_state(&p)) {
        failed = sfe_fsdb_process_link_state(&p.rx_link_state, &out->rx_link_state, kKind, last) != 0;
    } else {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 21, "sd",
                    "Missing information in %s message from FSDB\n.Has Rx link state info: %c.\n", kind_name(), 'N');
        failed = true;
    }
    if (failed || !gensc_fsdb_linkpair_state_info_has_tx_link_state(&p)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 22, "sd",
                    "Missing information in %s message from FSDB\n.Has Tx link state info: %c.\n", kind_name(), 'N');
        failed = true;
    } else {
        failed = sfe_fsdb_process_link_state(&p.tx_link_state, &out->tx_link_state, kKind, last) != 0;
    }
    // A side that failed is answered empty.
    if (failed) gensc_fsdb_linkpair_state_info_init(out);
    return failed;
}

}  // namespace

extern "C" {

// Applies a decoded card state in a fixed order: the count, the plane mode, the planes, then the
// ASICs. Each part is taken only if its presence flag is set. Returns 0 when applied, otherwise an
// error that keeps the callback from echoing the card. The struct is not const because a refused
// ASIC count is marked absent in it.
uint64_t sfe_set_card_state_from_fsdb(sfe_fsdb_card_state_t *cs, uint8_t *mismatch) {
    kolvane_info_t *k = kolvane_info_p;
    const int32_t phy_slot = static_cast<int32_t>(cs->slot_num);
    if (!fabric_hal_verify_phy_slot_num_fc(phy_slot, k->rack_type)) {
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    const uint32_t log_slot = static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, k->rack_type));
    *mismatch = 0;
    uint32_t index = 0;
    sfe_card_ctx_t *card = card_for(log_slot, &index);
    if (card == nullptr) return SFE_FSDB_ERR_MISSING_INFO;
    card->slot = log_slot;
    // More ASICs than the card has would name units of other cards.
    if (cs->num_asics_present) take_asic_count(cs, card, index);
    k->card_presence_mask |= 1u << (log_slot & 31u);
    if (cs->plane_mode_present && cs->plane_mode != card->plane_mode) take_plane_mode(cs, card, log_slot);
    if (cs->plane_admin_flag_present) {
        // Exclusive-or leaves just the planes whose flag differs. With 0x01 stored and 0x21
        // received the result is 0x20, so only plane 5 changed. It is computed once, ahead of the
        // loop, because apply_plane_admin replaces the stored mask on the first unit.
        const uint32_t change = cs->plane_admin_flag ^ k->sfe_plane_admin_mask;
        for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
            apply_plane_admin(*cs, *card, log_slot, change, unit);
        }
    }
    if (cs->asic_admin_flag_present) {
        const uint64_t rc = apply_asic_admin(cs, card, phy_slot, log_slot, mismatch);
        // A failure here leaves the function before the CXP flag and the plane count are taken;
        // what was applied above stays applied.
        if (rc != 0) return rc;
    }
    if (cs->cxp_admin_flag_present) card->cxp_admin_flag = cs->cxp_admin_flag;
    if (cs->num_planes_present) fabric_hal_set_cluster_planes(cs->num_planes);
    return 0;
}

// Reads one link end back from the driver record. On a bad slot, unit or link number it returns
// without writing any output, so the caller must give the outputs their defaults first.
void sfe_get_topo_and_link_info_from_driver(const sfe_link_info_t *this_end, sfe_link_info_t *far_end, uint32_t *admin,
                                            uint32_t *error, uint32_t *oper) {
    kolvane_info_t *k = kolvane_info_p;
    if (!fabric_hal_verify_phy_slot_num_fc(static_cast<int32_t>(this_end->asic_id.phy_slot_num), k->rack_type)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 10, "s", "%s: slot bad\n", "sfe_get_topo_and_link_info_from_driver");
        return;
    }
    const uint32_t unit = sfe_hal_get_rack_asic_instance(&this_end->asic_id);
    const uint32_t link = this_end->link_num;
    // Both numbers index fixed arrays below, so they are checked before the first access.
    if (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS) return;
    const sfe_device_ctx_t *dev = &k->device[unit];
    const sfe_link_info_t *stored;
    uint32_t a, e, o;
    if (this_end->link_type == SFE_LINK_TYPE_TX) {
        const sfe_tx_link_t &tx = dev->tx_link[link];
        stored = &tx.far_end_link;
        a = tx.admin_state, e = tx.error_state, o = tx.oper_state;
    } else {
        const sfe_rx_link_t &rx = dev->rx_link[link];
        stored = &rx.far_end_link;
        a = rx.admin_state, e = rx.error_state, o = rx.oper_state;
    }
    *admin = a;
    *error = e;
    // A link reads as down when its unit is not valid or no valid far end is stored, whatever
    // operational state the record holds.
    if (!dev->is_valid || !sfe_is_link_valid(stored)) {
        *oper = 0;
    } else {
        // Without hardware an admin-up link counts as up.
        *oper = (k->is_hw_env || a != SFE_LINK_ADMIN_UP) ? o : 1;
    }
    far_end->asic_id = stored->asic_id;
    far_end->link_type = stored->link_type;
    far_end->link_stage = stored->link_stage;
    far_end->link_num = stored->link_num;
    far_end->link_pd_card_type = stored->link_pd_card_type;
}

// Checks one link end, stores it, and fills the answer from what the driver then holds, not from
// the message. Everything required is checked before the store is touched. With out null the link
// is stored but no answer is built.
uint64_t sfe_fsdb_process_link_state(const gensc_fsdb_link_state_info *in, gensc_fsdb_link_state_info *out,
                                     uint32_t kind, uint8_t last) {
    const bool conn = gensc_fsdb_link_state_info_has_link_conn_info(in);
    if (!conn || !in->has.admin_state || !in->has.error_state) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 11, "sddd",
                    "Missing information in %s message from FSDB\n.Has link conn info: %c;  Has admin state: %c; Has "
                    "error state: %c.\n",
                    sfe_fsdb_msg_kind_name(kind), yn(conn), yn(in->has.admin_state), yn(in->has.error_state));
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    const gensc_fsdb_link_connectivity_info &ci = in->link_conn_info;
    const bool has_this = gensc_fsdb_link_connectivity_info_has_this_link(&ci);
    const bool has_neig = gensc_fsdb_link_connectivity_info_has_neig_link(&ci);
    if (!has_this || !has_neig) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 12, "sdd",
                    "Missing information in %s message from FSDB\n.Has this link id: %c; Has neighbor link id: %c.\n",
                    sfe_fsdb_msg_kind_name(kind), yn(has_this), yn(has_neig));
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    uint32_t local_word;
    if (ci.this_link.has.cxp_cdr_info) {
        local_word = ci.this_link.cxp_cdr_info;
    } else {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 13, "s", "Missing local cxp-cdr information in %s message from FSDB\n.",
                    sfe_fsdb_msg_kind_name(kind));
        // Puts 0xff in bits 8 to 15, the value the test below treats as no CXP, so a link without
        // this information marks none as available. The missing word is logged but does not stop
        // the link.
        local_word = 0xffu << 8;
    }
    sfe_link_info_t this_end, far_end;
    uint64_t rc = sfe_get_link_id_from_msg(&ci.this_link, &this_end, kind);
    if (rc != 0) return rc;
    // The CXP number sits in the second byte. A word of 0x0312 gives 3 and sets bit 3, 0x8, in the
    // card's bitmap; 0xff and numbers from SFE_MAX_CXP up set nothing.
    const uint32_t cxp = (local_word >> 8) & 0xffu;
    if (cxp != 0xffu && cxp < SFE_MAX_CXP) {
        uint32_t index = 0;
        // The lookup returns null for a slot outside the table, and the bitmap is then left alone.
        if (sfe_card_ctx_t *card = card_for(this_end.asic_id.log_slot_num, &index)) {
            card->cxp_avail_bitmap |= 1ull << cxp;
        }
    }
    // A missing remote word stays 0 and is logged; the link is still processed. The same 0 is then
    // passed to the store and echoed in the answer.
    uint32_t remote_word = 0;
    if (ci.neig_link.has.cxp_cdr_info) {
        remote_word = ci.neig_link.cxp_cdr_info;
    } else {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 14, "s", "Missing remote cxp-cdr information in %s message from FSDB\n.",
                    sfe_fsdb_msg_kind_name(kind));
    }
    rc = sfe_get_link_id_from_msg(&ci.neig_link, &far_end, kind);
    if (rc != 0) return rc;
    uint8_t local_changed = 0, far_changed = 0;
    rc = sfe_set_topo_config_in_driver(&this_end, &far_end, in->admin_state, in->error_state, local_word, remote_word,
                                       last, &local_changed, &far_changed);
    // Optics and CDR actions are gathered only for a local end that changed, so repeating the same
    // topology adds none. This runs before rc is looked at, so a change reported together with an
    // error still gets its action.
    if (local_changed) {
        sfe_hal_set_cxp_cdr_speed_info_in_mesg(local_word, &this_end, p_cxp_action_cmd, &max_cxp_count,
                                               p_cdr_action_cmd, &max_cdr_count);
    }
    if (rc != 0 || out == nullptr) return rc;
    sfe_link_info_t stored_far;
    // Cleared because the read-back below may return without writing; the answer then carries
    // zeros and not stack contents.
    memset(&stored_far, 0, sizeof stored_far);
    uint32_t admin = 0, error = 0, oper = 0;
    sfe_get_topo_and_link_info_from_driver(&this_end, &stored_far, &admin, &error, &oper);
    gensc_fsdb_link_state_info_set_admin_state(out, admin);
    gensc_fsdb_link_state_info_set_oper_state(out, oper);
    gensc_fsdb_link_state_info_set_error_state(out, error);
    gensc_fsdb_link_identity *mine = &out->link_conn_info.this_link;
    sfe_set_link_id_to_msg(mine, &this_end);
    gensc_fsdb_link_identity_set_cxp_cdr_info(mine, local_word);
    gensc_fsdb_link_identity *theirs = &out->link_conn_info.neig_link;
    sfe_set_link_id_to_msg(theirs, &stored_far);
    gensc_fsdb_link_identity_set_cxp_cdr_info(theirs, remote_word);
    return 0;
}

// Builds the echo of an applied card state. Most values are repeated from the message as received,
// while the operational state of each ASIC comes from the driver's device records.
void sfe_encode_fsdb_card_state(const sfe_fsdb_card_state_t *cs, const gensc_fsdb_card_state *in,
                                gensc_fsdb_card_state *out) {
    kolvane_info_t *k = kolvane_info_p;
    gensc_fsdb_card_state_set_rack_num(out, in->rack_num);
    gensc_fsdb_card_state_set_slot_num(out, in->slot_num);
    gensc_fsdb_card_state_set_card_type(out, in->card_type);
    gensc_fsdb_card_state_set_admin_state(out, in->admin_state);
    gensc_fsdb_card_state_set_plane_admin_flag(out, in->plane_admin_flag);
    // Taken from the decoded state, not from the message as its neighbours are, so the answer
    // shows the value the driver actually used, which take_card_state sets to 0.
    gensc_fsdb_card_state_set_asic_admin_flag(out, cs->asic_admin_flag);
    gensc_fsdb_card_state_set_cxp_admin_flag(out, in->cxp_admin_flag);
    gensc_fsdb_card_state_set_num_asics(out, in->num_asics);
    gensc_fsdb_card_state_set_plane_mode(out, in->plane_mode);
    gensc_fsdb_card_state_set_plane_mode_pending(out, in->plane_mode_pending != 0);
    uint32_t base = 0;
    if (!fabric_hal_get_fc_phy_asic_loc(static_cast<int32_t>(in->slot_num), k->rack_type, &base)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 15, "", "Couldn't determine the asic offset number\n");
        // Leaves the echo without the ASIC list and the link count; the fields set above are still
        // sent.
        return;
    }
    uint32_t count = 0;
    // The count is the raw one from the message, which may be one that take_asic_count refused, so
    // it is capped again here. The last condition also keeps i inside g_asic_oper, since base is
    // never negative.
    for (uint32_t i = 0; i < in->num_asics && i < sfe_fsdb_own_asic_count() && base + i < SFE_MAX_UNITS; i++) {
        gensc_fsdb_card_asic_oper_init(&g_asic_oper[i]);
        gensc_fsdb_card_asic_oper_set_asic_num(&g_asic_oper[i], i);
        gensc_fsdb_card_asic_oper_set_oper_state(&g_asic_oper[i], k->device[base + i].asic_oper_state);
        count++;
    }
    if (count > 0) gensc_fsdb_card_state_set_asic_oper(out, g_asic_oper, count);
    gensc_fsdb_card_state_set_num_links(out, in->num_links);
}

// Handles one topology update from start to end: the card state first, then the link pairs, the
// gathered optics actions, the answer, and last the reload and the pending configuration. A null
// message is answered too, with the status for nothing usable.
void sfe_fsdb_topo_update_request_cb(fsdb_handle *handle, gensc_fsdb_topo_update *msg, uint32_t request_id) {
    kolvane_info_t *k = kolvane_info_p;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 16, "s", "%s.\n", kind_name());
    int rc = sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(1, &p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd,
                                                         &max_cdr_count);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 17, "DdDdd",
                    "MIXEDMODE: sfe_hal_allocate_cxp_and_cdr_action_cmd_msg returned cxp %p (%d) cdr %p (%d), rc %d\n",
                    p_cxp_action_cmd, static_cast<int>(max_cxp_count), p_cdr_action_cmd,
                    static_cast<int>(max_cdr_count), rc);
    }
    gensc_fsdb_topo_update_response_info resp;
    gensc_fsdb_topo_update_response_info_init(&resp);
    CardUpdate cu;
    memset(&cu, 0, sizeof cu);
    const sfe_fsdb_card_state_t &cs = cu.cs;
    const bool has_card = msg != nullptr && gensc_fsdb_topo_update_has_card_state(msg);
    if (has_card) take_card_update(&msg->card_state, &cu);
    const bool card_applied = cu.applied;
    const uint32_t pairs = msg != nullptr ? msg->linkpair_info_count : 0;
    // Both arrays live at function scope because the response is given their data and must find it
    // intact when it is sent.
    std::vector<gensc_fsdb_linkpair_state_info> elems(pairs);
    std::vector<uint32_t> results(pairs, 0);
    for (uint32_t i = 0; i < pairs; i++) {
        gensc_fsdb_linkpair_state_info_init(&elems[i]);
        // The last pair alone is flagged, on both its sides, and the flag is passed down to the
        // store. With three pairs, i = 2 gets 1 and the others 0. A failed pair gives result 1 and
        // the loop goes on with the next.
        results[i] = take_link_pair(msg->linkpair_info[i], &elems[i], i + 1 == pairs ? 1 : 0) ? 1 : 0;
    }
    if (pairs > 0) {
        // One message carries the actions of all pairs, so it goes out after the loop and not per
        // link.
        sfe_hal_pack_and_send_cxp_cdr_action_cmd_msg(p_cxp_action_cmd, max_cxp_count, p_cdr_action_cmd, max_cdr_count);
    }
    sfe_hal_free_cxp_cdr_action_cmd_msg(&p_cxp_action_cmd, &max_cxp_count, &p_cdr_action_cmd, &max_cdr_count);
    if (!has_card && pairs == 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 23, "sd",
                    "Missing information in %s message from FSDB\n.Has link pair info: %c.\n", kind_name(), 'N');
    }
    if (pairs > 0) {
        gensc_fsdb_topo_update_response_info_set_linkpair_info(&resp, elems.data(), pairs);
        gensc_fsdb_topo_update_response_info_set_linkpair_resp(&resp, results.data(), pairs);
    }
    // The card is echoed only if it was applied. It is encoded in place inside the response, so
    // the presence flag is set by hand.
    if (card_applied) {
        sfe_encode_fsdb_card_state(&cs, &msg->card_state, &resp.card_state);
        resp.has.card_state = 1;
    }
    // A refused card and no pairs gives 1; an applied card with a mismatch gives 2. Pairs that all
    // failed still give 0 unless there was a mismatch, so the sender has to look at the results
    // too.
    gensc_fsdb_topo_update_response_info_set_status(&resp, !card_applied && pairs == 0 ? kStatusNothing
                                                           : cu.mismatch               ? kStatusMismatch
                                                                                       : 0);
    (void)fsdb_topo_update_response(handle, &resp, 1, 0, request_id);
    if (card_applied) {
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 24, "sdd", "%s Processed SLOT %d links %d\n",
                     "sfe_fsdb_topo_update_request_cb", static_cast<int>(cs.slot_num), static_cast<int>(pairs));
    }
    // Left until after the response call, so that the answer is handed over before the board goes
    // down. The unit passed is the card's first: its slot times the ASICs per card, so slot 2
    // starts after the units of two cards.
    if (cu.reload) {
        const uint32_t unit = cu.reload_slot * (k->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC);
        (void)sfe_core_hooks.reload_board(unit, 6, "Board reload due to plane mode change");
    }
    // Picks up the units marked by change_plane_state. It visits every unit, even after an update
    // that marked none.
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) sfe_configure_pending_topo_updates(unit);
}

}  // extern "C"
