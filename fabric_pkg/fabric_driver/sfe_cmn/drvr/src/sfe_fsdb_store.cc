// The link topology store: each link end a topology update names goes into
// the unit's link records at once; what must be redone is marked, and
// applied to a unit once it is ready (sfe_configure_pending_topo_updates).
#include <pthread.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

// Base of the trace points here; the traces below add offsets 0 to 4.
constexpr int kTp = SFE_TP_FSDB_STORE;
// Marks a CDR that does not exist. It is also the largest value of the 8-bit cdr field, so a word
// with 0xff in its top byte arrives as this marker.
constexpr uint32_t kNone = 255;

// The unpacked form of the location word that a topology update carries for each end.
struct CxpCdr {
    uint32_t fiber, cxp, rx_lane, tx_lane, cdr;
};

// Bits 0-3 hold the fiber, 8-15 the CXP, 16-19 the RX lane, 20-23 the TX lane and 24-31 the CDR;
// bits 4-7 are ignored. For example 0xff210705 gives fiber 5, CXP 7, RX lane 1, TX lane 2 and CDR
// 255, which is kNone.
CxpCdr unpack(uint32_t w) {
    return {w & 0xfu, (w >> 8) & 0xffu, (w >> 16) & 0xfu, (w >> 20) & 0xfu, (w >> 24) & 0xffu};
}

// Link bitmaps are arrays of 64-bit words: link 70 is bit 6 of word 1. The caller must keep the
// link within the array.
void set_bit(uint64_t *words, uint32_t link) { words[link / 64] |= 1ull << (link % 64); }

const char *admin_name(uint32_t a) {
    switch (a) {
    case SFE_LINK_ADMIN_UP:
        return "UP";
    case SFE_LINK_ADMIN_DN:
        return "DN";
    case SFE_LINK_ADMIN_ER:
        return "ER";
    default:
        return "UK";
    }
}

const char *tf(int b) { return b ? "TRUE" : "FALSE"; }

// A node-scoped driver uses record 0 whatever slot the identity names. Otherwise the logical slot
// is the index, and one out of range gives null.
sfe_card_ctx_t *card_of(const sfe_asic_id_t &id) {
    kolvane_info_t *k = kolvane_info_p;
    if (fabric_hal_is_kolvane_node_scope()) return &k->card[0];
    return id.log_slot_num < SFE_MAX_SLOTS ? &k->card[id.log_slot_num] : nullptr;
}

sfe_card_ctx_t *card_of_unit(uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    if (fabric_hal_is_kolvane_node_scope()) return &k->card[0];
    if (unit >= SFE_MAX_UNITS) return nullptr;
    // Units are numbered card after card, so the division gives the card: with 6 ASICs per card,
    // unit 13 would be on card 2. The divisor depends on the rack type.
    return &k->card[unit / (k->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC)];
}

void store_cdr(sfe_link_info_t *dst, uint32_t asic_type, uint32_t link, const CxpCdr &c) {
    // Without a CDR there is nothing to convert, so the marker is stored for both slice and port.
    // The lanes are stored in either case.
    if (c.cdr == kNone) {
        dst->cdr_slice_num = kNone;
        dst->cdr_port_num = kNone;
    } else {
        dst->cdr_slice_num = static_cast<uint32_t>(fsdb_cdr_to_slice_num(asic_type, link, c.cdr));
        dst->cdr_port_num = static_cast<uint32_t>(fsdb_cdr_to_port_num_in_slice(asic_type, link, c.cdr));
    }
    dst->cdr_rx_lane = c.rx_lane;
    dst->cdr_tx_lane = c.tx_lane;
}

// Copies this end's identity into the record. The CXP operating type is left out on purpose of the
// order here: take_local_cxp_oper must still find the old value to see a change.
void store_local(sfe_link_info_t *dst, const sfe_link_info_t *src) {
    dst->asic_id = src->asic_id;
    uint32_t fe_id = 0;
    // The system id from the update is replaced only when the lookup succeeds; otherwise the
    // copied one stays.
    if (sfe_hal_get_fe_id(&src->asic_id, &fe_id) == 0) dst->asic_id.sfe_asic_system_id = fe_id;
    dst->link_type = src->link_type;
    dst->link_stage = src->link_stage;
    dst->link_num = src->link_num;
    dst->link_pd_card_type = src->link_pd_card_type;
    dst->phy_link_num = src->phy_link_num;
    dst->major_hw_version = src->major_hw_version;
    dst->minor_hw_version = src->minor_hw_version;
    dst->cxp_type = src->cxp_type;
}

// Copies the far end's identity. Its card type and CXP operating type are not touched here;
// store_end handles both after this call.
void store_far(sfe_link_info_t *dst, const sfe_link_info_t *src) {
    dst->asic_id = src->asic_id;
    uint32_t fe_id = 0;
    // Starts as a failure, so an ASIC type that neither branch covers keeps the system id that
    // came with the update.
    uint64_t rc = 1;
    if (src->asic_id.asic_type == 1) {
        rc = sfe_core_hooks.get_fapid(&src->asic_id, &fe_id);
    } else if (src->asic_id.asic_type == 3 || src->asic_id.asic_type == 4) {
        rc = sfe_hal_get_fe_id(&src->asic_id, &fe_id);
    }
    if (rc == 0) dst->asic_id.sfe_asic_system_id = fe_id;
    dst->link_type = src->link_type;
    dst->link_stage = src->link_stage;
    dst->link_num = src->link_num;
    dst->cxp_type = src->cxp_type;
}

// A changed non-zero CXP operating type of this end; true when it changed.
bool take_local_cxp_oper(sfe_link_info_t *dst, const sfe_link_info_t *src) {
    // Zero means the update carries no operating type, so it neither counts as a change nor erases
    // the stored value.
    if (src->cxp_oper_type == 0 || src->cxp_oper_type == dst->cxp_oper_type) return false;
    dst->cxp_oper_type = src->cxp_oper_type;
    return true;
}

// The far end's: true when it changed; *was_set when it changed from a non-zero value.
bool take_far_cxp_oper(sfe_link_info_t *dst, const sfe_link_info_t *src, bool *was_set) {
    *was_set = false;
    // For a stored 0 and a new 2 the result is true with was_set false; from 2 to 3 both are true;
    // from 3 to 0 nothing changes and 3 is kept.
    if (src->cxp_oper_type == 0 || src->cxp_oper_type == dst->cxp_oper_type) return false;
    *was_set = dst->cxp_oper_type != 0;
    dst->cxp_oper_type = src->cxp_oper_type;
    return true;
}

// The far-end instance of a TX end by its stage pair; false when no rule fits.
bool far_instance(const sfe_link_info_t &local, const sfe_link_info_t &far, uint32_t *inst) {
    // The stage pair decides how the instance is worked out: from the far end's slot for S3 to
    // FIA, from its instance and rack for S2 to S3. The S1 to S3 rule applies only to a local rack
    // number of 0.
    if (local.link_stage == SFE_LINK_STG_S3 && far.link_stage == SFE_LINK_STG_FIA) {
        *inst = sfe_get_far_end_instance(&far);
        return true;
    }
    if (local.link_stage == SFE_LINK_STG_S2 && far.link_stage == SFE_LINK_STG_S3) {
        *inst = static_cast<uint32_t>(fabric_hal_get_far_end_instance(static_cast<int32_t>(far.asic_id.asic_instance),
                                                                      static_cast<int32_t>(far.asic_id.rack_num)));
        return true;
    }
    if (local.asic_id.rack_num == 0 && local.link_stage == SFE_LINK_STG_S1 && far.link_stage == SFE_LINK_STG_S3) {
        *inst = fabric_hal_sfe_get_remote_rack_index();
        return true;
    }
    return false;
}

// What both ends store alike: the admin and error state with a history entry,
// the far end with its CXP operating type (a change from a set value marks
// the link in far_pending), its card type and the local CXP location.
template <class L>
void store_end(L *rec, uint64_t *far_pending, uint32_t link, uint32_t admin, uint32_t error,
               const sfe_link_info_t *far_end, const CxpCdr &local, uint8_t *far_cxp_changed) {
    // From here on the old admin state is gone, so callers have to compare against it before they
    // call this.
    rec->admin_state = admin;
    rec->error_state = error;
    // The entry pairs the new admin and error state with the oper state as it was before any link
    // event this update may raise.
    sfe_add_history(&rec->history, 5, static_cast<int>(admin), static_cast<int>(rec->oper_state),
                    static_cast<int>(rec->oper_state_to_fsdb), static_cast<int>(error), 0, 0);
    store_far(&rec->far_end_link, far_end);
    bool was_set = false;
    if (take_far_cxp_oper(&rec->far_end_link, far_end, &was_set)) {
        // A first operating type is reported through the changed flag alone; the pending bit is
        // for a far end whose type was already known and is now different.
        if (was_set) set_bit(far_pending, link);
        *far_cxp_changed = 1;
    }
    rec->far_end_link.link_pd_card_type = far_end->link_pd_card_type;
    rec->cxp_id = local.cxp;
    rec->cxp_link_id = local.fiber;
    rec->is_link_valid = 1;
}

void mark_far_end(sfe_device_ctx_t *dev, uint32_t inst) {
    // The bitmap has 64 bits, and a shift by 64 or more is undefined, so larger instances are not
    // recorded.
    if (inst < 64) dev->far_end_change_bmap |= 1ull << inst;
}

// The acquire load makes whatever was written before a matching release store of the state visible
// to the code that follows.
uint32_t thread_state(uint32_t unit) { return __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE); }

// One link end of a topology update, as the TX and RX steps see it.
struct TopoEnd {
    // Filled by position in sfe_set_topo_config_in_driver, so a field added or moved here has to
    // be added or moved there too. The pointers are borrowed for the length of that call.
    kolvane_info_t *k;
    sfe_device_ctx_t *dev;
    const sfe_link_info_t *this_end;
    const sfe_link_info_t *far_end;
    uint32_t unit, link, admin_state, error_state, plane_mode, card_pd;
    CxpCdr local, remote;
    bool new_valid, optical;
    uint8_t *local_cxp_changed, *far_cxp_changed;
};

// An optical TX end: its optics event, and an FSM event when the admin state
// or the far end's validity changed.
void tx_optical_event(const TopoEnd &u, sfe_tx_link_t *tx, bool admin_changed, bool old_valid) {
    const sfe_asic_id_t &id = u.this_end->asic_id;
    const uint32_t admin_state = u.admin_state;
    // Both types must be known before the optics can be set up; until then the event is withdrawn,
    // so that it does not linger from an earlier update.
    if (tx->this_link.cxp_type != 0 && tx->this_link.cxp_oper_type != 0) {
        tx->link_event |= SFE_LINK_EVENT_OPTICS;
        set_bit(u.dev->tx_link_conf_pending, u.link);
    } else {
        tx->link_event &= ~SFE_LINK_EVENT_OPTICS;
    }
    // An ER update raises the FSM event each time, even when repeated. For the other states a
    // change of admin state or far-end validity is needed, and MT raises none.
    if (!(admin_state == SFE_LINK_ADMIN_ER ||
          (admin_state != SFE_LINK_ADMIN_MT && (admin_changed || old_valid != u.new_valid)))) {
        return;
    }
    // An oper state that is still unknown is left so; just a known one is overwritten with ER.
    // This comes before the trace and the FSM call, so both see the new value.
    if (admin_state == SFE_LINK_ADMIN_ER && tx->oper_state != SFE_LINK_OPER_UNKNOWN) tx->oper_state = SFE_LINK_OPER_ER;
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 2, "ddddddsdss",
                 "TXFSM: FSDB->SFE (LER) TX %X/FC%d/%d/%d [unit %d link %d] admin_state %s oper_state %d "
                 "(far end valid %s -> %s)\n",
                 static_cast<int>(id.rack_num), static_cast<int>(id.log_slot_num), static_cast<int>(u.unit),
                 static_cast<int>(u.link), static_cast<int>(u.unit), static_cast<int>(u.link), admin_name(admin_state),
                 static_cast<int>(tx->oper_state), tf(old_valid), tf(u.new_valid));
    // ER is passed to the FSM as event 3, any other accepted change as event 7.
    sfe_consume_tx_link_fsm_event(u.unit, u.link, admin_state == SFE_LINK_ADMIN_ER ? 3 : 7, 0);
}

// The far-end instances whose view of this link changed: the new one, and the
// old one when it differs or the link lost its far end.
void mark_tx_far_ends(const TopoEnd &u, const sfe_tx_link_t *tx, const sfe_link_info_t &old_far, bool old_valid,
                      uint32_t inst) {
    uint32_t old_inst = 0;
    // The old instance is worked out from the saved far end, as the record already holds the new
    // one.
    const bool old_inst_known = old_valid && far_instance(tx->this_link, old_far, &old_inst);
    if (u.new_valid) {
        mark_far_end(u.dev, inst);
        // When a link moves from instance 5 to 9, bits 9 and 5 are both set; when the instance
        // stays 5, that bit is set once.
        if (old_inst_known && old_inst != inst) mark_far_end(u.dev, old_inst);
    } else if (old_inst_known) {
        mark_far_end(u.dev, old_inst);
    }
}

// false when no far-end instance fits the stage pair.
bool store_tx_end(const TopoEnd &u) {
    sfe_device_ctx_t *dev = u.dev;
    const sfe_link_info_t *far_end = u.far_end;
    const uint32_t link = u.link;
    sfe_tx_link_t *tx = &dev->tx_link[link];
    // A move into or out of ER does not count as an admin change here; tx_optical_event handles ER
    // by its own test.
    const bool admin_changed =
        tx->admin_state != u.admin_state && tx->admin_state != SFE_LINK_ADMIN_ER && u.admin_state != SFE_LINK_ADMIN_ER;
    const sfe_link_info_t old_far = tx->far_end_link;
    const bool old_valid = sfe_is_link_valid(&old_far) != 0;
    store_local(&tx->this_link, u.this_end);
    tx->link_config_attempts = 0;
    // The speed depends on the card types at both ends, so it is looked up again with each update.
    tx->speed = fabric_hal_get_link_speed(static_cast<int32_t>(u.unit), static_cast<int32_t>(link), u.card_pd,
                                          far_end->link_pd_card_type);
    *u.local_cxp_changed = take_local_cxp_oper(&tx->this_link, u.this_end) ? 1 : 0;
    store_cdr(&tx->this_link, u.this_end->asic_id.asic_type, link, u.local);
    store_cdr(&tx->far_end_link, far_end->asic_id.asic_type, far_end->link_num, u.remote);
    // Electrical links are marked for configuration here. Optical ones are marked in
    // tx_optical_event, and only once their CXP types are known.
    if ((admin_changed || old_far.link_stage != far_end->link_stage) && !u.optical) {
        set_bit(dev->tx_link_conf_pending, link);
    }
    store_end(tx, dev->tx_far_cxp_change_pending, link, u.admin_state, u.error_state, far_end, u.local,
              u.far_cxp_changed);
    // Must follow store_local, take_local_cxp_oper and store_end, since it reads the CXP types and
    // the oper state from the updated record.
    if (u.optical) tx_optical_event(u, tx, admin_changed, old_valid);
    uint32_t inst = 0;
    // By now the record has been updated; false tells the caller that no far-end instance was
    // marked.
    if (!far_instance(*u.this_end, *far_end, &inst)) {
        return false;
    }
    mark_tx_far_ends(u, tx, old_far, old_valid, inst);
    return true;
}

// An RX end on a valid unit of a cluster or an optical link: a changed far
// end is seen again, and the link FSM hears of admin or validity changes.
void rx_recheck(const TopoEnd &u, sfe_rx_link_t *rx, const sfe_link_info_t &old_far, bool admin_changed,
                bool old_valid) {
    const sfe_asic_id_t &id = u.this_end->asic_id;
    const uint32_t admin_state = u.admin_state;
    // The saved far end is compared with the one just stored, so this has to run after store_end.
    if (sfe_check_link_info_changed(&old_far, &rx->far_end_link)) {
        rx->link_event &= ~SFE_LINK_EVENT_FAR_END_SEEN;
        // Only a mark: the recheck itself runs in sfe_recheck_link_oper_state_require_and_check,
        // so many changed links of one unit lead to a single recheck.
        u.k->oper_recheck_required[u.unit] = 1;
    }
    // A link that is already up is not queued, so an update does not cause it to be configured
    // again.
    if (rx->this_link.cxp_type != 0 && rx->this_link.cxp_oper_type != 0 && rx->oper_state != SFE_LINK_OPER_UP) {
        set_bit(u.dev->rx_link_conf_pending, u.link);
    }
    // Unlike on the TX side, a repeated ER update with unchanged validity raises no event. MT
    // raises none here either.
    if (!((admin_state == SFE_LINK_ADMIN_ER && admin_changed) ||
          (admin_state != SFE_LINK_ADMIN_MT && (admin_changed || old_valid != u.new_valid)))) {
        return;
    }
    if (admin_state == SFE_LINK_ADMIN_ER && rx->oper_state != SFE_LINK_OPER_UNKNOWN) rx->oper_state = SFE_LINK_OPER_ER;
    SFE_TRC_INFO(SFE_TRC_LINK_FSM, kTp + 3, "ddddddsdss",
                 "RXFSM: FSDB->SFE (LER) RX %X/FC%d/%d/%d [unit %d link %d] admin_state %s oper_state %d "
                 "(far end valid %s -> %s)\n",
                 static_cast<int>(id.rack_num), static_cast<int>(id.log_slot_num), static_cast<int>(u.unit),
                 static_cast<int>(u.link), static_cast<int>(u.unit), static_cast<int>(u.link), admin_name(admin_state),
                 static_cast<int>(rx->oper_state), tf(old_valid), tf(u.new_valid));
    sfe_consume_rx_link_fsm_event(u.unit, u.link, 7, 0);
}

// The expected-topology result of the RX end.
uint64_t store_rx_end(const TopoEnd &u) {
    // The same pattern as the TX side: old admin state and old far end are saved before the record
    // is overwritten.
    sfe_device_ctx_t *dev = u.dev;
    const sfe_link_info_t *far_end = u.far_end;
    const uint32_t link = u.link;
    sfe_rx_link_t *rx = &dev->rx_link[link];
    // Any difference counts, including a move into or out of ER, which the TX side leaves out.
    const bool admin_changed = rx->admin_state != u.admin_state;
    const sfe_link_info_t old_far = rx->far_end_link;
    const bool old_valid = sfe_is_link_valid(&old_far) != 0;
    if ((admin_changed || old_far.link_stage != far_end->link_stage) && !u.optical) {
        set_bit(dev->rx_link_conf_pending, link);
    }
    store_local(&rx->this_link, u.this_end);
    store_cdr(&rx->this_link, u.this_end->asic_id.asic_type, link, u.local);
    store_cdr(&rx->far_end_link, far_end->asic_id.asic_type, far_end->link_num, u.remote);
    rx->far_end_link.cxp_type = far_end->cxp_type;
    *u.local_cxp_changed = take_local_cxp_oper(&rx->this_link, u.this_end) ? 1 : 0;
    // Counts just the step from up to down, and has to come before store_end replaces the stored
    // admin state.
    if (rx->admin_state == SFE_LINK_ADMIN_UP && u.admin_state == SFE_LINK_ADMIN_DN) rx->admin_down_count++;
    store_end(rx, dev->rx_far_cxp_change_pending, link, u.admin_state, u.error_state, far_end, u.local,
              u.far_cxp_changed);
    // When either end has no CXP type, the link's error monitor counters are started afresh. The
    // local type is already the new one, as store_local has run.
    if (far_end->cxp_type == 0 || rx->this_link.cxp_type == 0) {
        (void)sfe_clear_link_err_monitor_counters(u.unit, link, 1);
    }
    if (fabric_hal_is_kolvane_node_scope()) rx->total_num_of_resets = 0;
    // The hook gets the stored far end and not the caller's, so the system id that store_far
    // resolved is included. Its result becomes the result of the whole update.
    const uint64_t result = sfe_core_hooks.set_expected_topology(&rx->far_end_link, u.plane_mode);
    if (dev->is_valid && (fabric_hal_is_system_wb_cluster() || u.optical)) {
        rx_recheck(u, rx, old_far, admin_changed, old_valid);
    }
    return result;
}

// Plane shut: an up RX link goes down with the plane as its reason.
void plane_shut_link(sfe_device_ctx_t *dev, uint32_t unit, uint32_t l) {
    sfe_rx_link_t *rx = &dev->rx_link[l];
    // Links that are not up in both senses are skipped, so a second pass over the same unit does
    // not add another history entry or notification for them.
    if (rx->admin_state != SFE_LINK_ADMIN_UP || rx->oper_state != SFE_LINK_OPER_UP) return;
    rx->oper_state = SFE_LINK_OPER_DN;
    // The state for the server goes to unknown while the local state is down; the call at the end
    // marks the link for notification.
    rx->oper_state_to_fsdb = SFE_LINK_OPER_UNKNOWN;
    sfe_hal_update_link_status_in_optics_info(unit, l, 0);
    rx->link_state = 2;
    (void)sfe_core_hooks.ctrl_link_interrupts(unit, l, 0, 3);
    // The reason is set before the history entry below, and the previous one is reset to 0 and not
    // carried over.
    rx->down_reason_prev = 0;
    rx->down_reason = SFE_DOWN_REASON_PLANE_SHUT;
    sfe_add_history(&rx->history, 2, static_cast<int>(rx->admin_state), static_cast<int>(rx->oper_state),
                    static_cast<int>(rx->oper_state_to_fsdb), static_cast<int>(rx->error_state), 0,
                    static_cast<int>(SFE_DOWN_REASON_PLANE_SHUT));
    sfe_core_hooks.set_rx_link_oper_notif_pending(dev, l);
}

// The pending plane state: isolation on or off and the links with it.
void apply_plane_conf(uint32_t unit, sfe_device_ctx_t *dev) {
    const sfe_card_ctx_t *card = card_of_unit(unit);
    const uint32_t asic_class = card != nullptr ? card->asic_class : 0;
    // Capped at the array size, as the loops below index the link arrays up to this count.
    const uint32_t links = dev->max_links < SFE_MAX_LINKS ? dev->max_links : SFE_MAX_LINKS;
    long rc;
    if (dev->is_plane_up == 0) {
        rc = sfe_core_hooks.asic_isolate_control(unit, 0);
        for (uint32_t l = 0; l < links; l++) {
            sfe_asic_hal_clear_link_interrupts_MAC(asic_class, unit, l, 3);
            sfe_core_hooks.check_and_update_link_status(unit, l);
        }
    } else {
        rc = sfe_core_hooks.asic_isolate_control(unit, 1);
        // Runs whatever the isolate call returned. If the call failed and the step is repeated,
        // links already taken down are skipped by plane_shut_link.
        for (uint32_t l = 0; l < links; l++) plane_shut_link(dev, unit, l);
    }
    // A failed isolation is tried again by the next call.
    if (rc == 0) dev->is_plane_conf_pending = 0;
}

}  // namespace

extern "C" {

// A record counts as empty when physical slot, link type and link stage are all 0. One of them
// being non-zero is enough to make it valid; null is not valid.
int sfe_is_link_valid(const sfe_link_info_t *link) {
    return link != nullptr && (link->asic_id.phy_slot_num != 0 || link->link_type != 0 || link->link_stage != 0);
}

// Compares only what identifies the end: rack, slots, instance, stage and link number. A new CXP
// type, card type or system id alone is not a change. Neither pointer may be null.
int sfe_check_link_info_changed(const sfe_link_info_t *a, const sfe_link_info_t *b) {
    return a->asic_id.rack_num != b->asic_id.rack_num || a->asic_id.phy_slot_num != b->asic_id.phy_slot_num ||
           a->asic_id.log_slot_num != b->asic_id.log_slot_num || a->asic_id.asic_instance != b->asic_id.asic_instance ||
           a->link_stage != b->link_stage || a->link_num != b->link_num;
}

uint32_t sfe_get_far_end_instance(const sfe_link_info_t *far_end) {
    // In a cluster the rack number takes the place of the physical slot in the lookup.
    const int32_t slot = static_cast<int32_t>(fabric_hal_is_system_wb_cluster() ? far_end->asic_id.rack_num
                                                                                : far_end->asic_id.phy_slot_num);
    return static_cast<uint32_t>(
        fabric_hal_fia_phy_slot_to_asic_instances(slot, static_cast<int32_t>(far_end->asic_id.asic_instance)));
}

// The first unit number of this card's own ASICs. When the location lookup fails or gives a unit
// out of range, 0 is used, so the result is below SFE_MAX_UNITS either way.
uint32_t sfe_fsdb_own_asic_base(void) {
    const kolvane_info_t *k = kolvane_info_p;
    uint32_t base = 0;
    if (!fabric_hal_get_fc_phy_asic_loc(k->slot_num, k->rack_type, &base) || base >= SFE_MAX_UNITS) return 0;
    return base;
}

// Takes the first non-zero count of three sources: the card record, the platform's table for the
// card type and the fixed number for the rack type.
uint32_t sfe_fsdb_own_asic_count(void) {
    const kolvane_info_t *k = kolvane_info_p;
    uint32_t count = k->card[0].num_sfe_asics;
    if (count == 0 && fabric_hal_num_sfe_asics_per_card(k->pd_card_type, &count) != 0) count = 0;
    if (count == 0) count = k->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
    const uint32_t base = sfe_fsdb_own_asic_base();
    // Keeps base plus count within the device array. If the array had 8 units, base 6 and count 4
    // would give 2. The subtraction cannot wrap, as the base is below the array size.
    return count > SFE_MAX_UNITS - base ? SFE_MAX_UNITS - base : count;
}

int sfe_is_rx_link_conf_pending(const sfe_device_ctx_t *dev) {
    for (uint64_t w : dev->rx_link_conf_pending)
        if (w != 0) return 1;
    return 0;
}

int sfe_is_tx_link_conf_pending(const sfe_device_ctx_t *dev) {
    for (uint64_t w : dev->tx_link_conf_pending)
        if (w != 0) return 1;
    return 0;
}

// True when either direction has a marked link. A unit out of range has nothing pending.
int sfe_is_link_conf_pending(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return 0;
    const sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    return sfe_is_rx_link_conf_pending(dev) || sfe_is_tx_link_conf_pending(dev);
}

// Stores one link end of an update and, for the last one of a batch, starts the rechecks collected
// so far. The two changed flags are optional and tell the caller whether a CXP operating type
// changed.
uint64_t sfe_set_topo_config_in_driver(const sfe_link_info_t *this_end, const sfe_link_info_t *far_end,
                                       uint32_t admin_state, uint32_t error_state, uint32_t local_word,
                                       uint32_t remote_word, uint8_t last, uint8_t *local_cxp_changed,
                                       uint8_t *far_cxp_changed) {
    kolvane_info_t *k = kolvane_info_p;
    // Stand in for flags the caller does not want, so the code below can write through the
    // pointers without testing them.
    uint8_t local_dummy = 0, far_dummy = 0;
    if (local_cxp_changed == nullptr) local_cxp_changed = &local_dummy;
    if (far_cxp_changed == nullptr) far_cxp_changed = &far_dummy;
    *local_cxp_changed = 0;
    *far_cxp_changed = 0;
    const sfe_asic_id_t &id = this_end->asic_id;
    // A physical slot that the platform layer rejects is traced and the call returns 0 with
    // nothing stored.
    if (!fabric_hal_verify_phy_slot_num_fc(static_cast<int32_t>(id.phy_slot_num), k->rack_type)) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 0, "s", "%s: slot bad\n", "sfe_set_topo_config_in_driver");
        return 0;
    }
    const uint32_t unit = id.asic_instance;
    const uint32_t link = this_end->link_num;
    // The accepted units are one range: with base 6 and 6 ASICs, units 6 to 11 pass. The link
    // number is checked too, because it indexes the link arrays from here on.
    const uint32_t base = sfe_fsdb_own_asic_base();
    // Units, links and racks the driver does not have are refused.
    if (id.rack_num != k->rack_num || unit < base || unit >= base + sfe_fsdb_own_asic_count() ||
        link >= SFE_MAX_LINKS) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 1, "sddd",
                    "%s: rack %d unit %d link %d is not in the driver's records; refused\n",
                    "sfe_set_topo_config_in_driver", static_cast<int>(id.rack_num), static_cast<int>(unit),
                    static_cast<int>(link));
        return SFE_FSDB_ERR_MISSING_INFO;
    }
    sfe_card_ctx_t *card = card_of(id);
    // Without a card record the card type and plane mode are passed on as 0.
    const uint32_t card_pd = card != nullptr ? card->pd_card_type : 0;
    const TopoEnd u{k,
                    &k->device[unit],
                    this_end,
                    far_end,
                    unit,
                    link,
                    admin_state,
                    error_state,
                    card != nullptr ? card->plane_mode : 0,
                    card_pd,
                    unpack(local_word),
                    unpack(remote_word),
                    sfe_is_link_valid(far_end) != 0,
                    sfe_core_hooks.is_optical_link(unit, link) != 0,
                    local_cxp_changed,
                    far_cxp_changed};
    uint64_t result = 0;
    // Any link type other than TX is stored as an RX end.
    if (this_end->link_type == SFE_LINK_TYPE_TX) {
        if (!store_tx_end(u)) return SFE_FSDB_ERR_FAR_END;
    } else {
        result = store_rx_end(u);
    }

    // Only cards with dynamic S2 FGID programming need the far end's card type; the last flag is
    // passed along so the called function knows when the batch ends.
    if (fabric_hal_is_dyn_s2_fgid_prog_supp(card_pd)) {
        (void)sfe_hal_update_far_end_card_type(unit, id.log_slot_num, far_end->asic_id.rack_num, card_pd,
                                               far_end->link_pd_card_type, last);
    }
    if (last) {
        // Rechecks wait for the last update so that they run against the complete topology. A
        // node-scoped driver has its card in record 0, as in card_of.
        sfe_recheck_link_oper_state_require_and_check(id.phy_slot_num,
                                                      fabric_hal_is_kolvane_node_scope() ? 0 : id.log_slot_num);
    }
    return result;
}

// Works through the units of one card and rechecks those that rx_recheck marked. An index out of
// range or a slot without a known location ends the call with the marks kept.
void sfe_recheck_link_oper_state_require_and_check(uint32_t phy_slot, uint32_t card_index) {
    kolvane_info_t *k = kolvane_info_p;
    uint32_t base = 0;
    if (card_index >= SFE_MAX_SLOTS ||
        !fabric_hal_get_fc_phy_asic_loc(static_cast<int32_t>(phy_slot), k->rack_type, &base)) {
        return;
    }
    for (uint32_t i = 0; i < k->card[card_index].num_sfe_asics; i++) {
        const uint32_t unit = base + i;
        if (unit >= SFE_MAX_UNITS) break;
        sfe_device_ctx_t *dev = &k->device[unit];
        // An invalid unit keeps its mark, so a later call can still recheck it.
        if (!dev->is_valid || !k->oper_recheck_required[unit]) continue;
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 4, "sd", "%s: Triggering oper_state recheck for asic %d\n",
                     "sfe_recheck_link_oper_state_require_and_check", static_cast<int>(unit));
        // Cleared before the hook runs, so that the recheck it starts takes the optical links in
        // as well.
        dev->is_skip_optical_link_recheck = 0;
        sfe_core_hooks.recheck_link_oper_state(unit);
        k->oper_recheck_required[unit] = 0;
    }
}

// Applies to one unit what the stored updates left marked. Each step has its own pending mark and
// is skipped when that is not set, so the function can be called again at any time.
FABRIC_API void sfe_configure_pending_topo_updates(uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    if (unit >= SFE_MAX_UNITS) return;
    sfe_device_ctx_t *dev = &k->device[unit];
    // The unit must be valid and up and, where FGIDs are in use, their download must be complete.
    const bool ready = dev->is_valid && dev->asic_oper_state == SFE_ASIC_OPER_UP &&
                       (!fabric_hal_fgid_enabled() || dev->fgid_dnld_state == FGID_DOWNLOAD_COMPLETE);
    if (!ready) {
        // Nothing is applied yet; the flag records that this unit still has to be visited once it
        // is ready.
        dev->is_topo_pending = 1;
        return;
    }
    dev->is_topo_pending = 0;
    if (sfe_core_hooks.is_mclbt_table_update_pending(dev)) sfe_core_hooks.sdk_update_mclbt_table(unit);
    // In any thread state but normal the plane change stays pending, and the steps below go ahead
    // without it.
    if (dev->is_plane_conf_pending && thread_state(unit) == SFE_ASIC_STATE_NORMAL) apply_plane_conf(unit, dev);
    // The link marks are not cleared here. If the ASIC is not ready for link configuration they
    // stay set and are found again by the next call.
    if (sfe_is_link_conf_pending(unit) && sfe_core_hooks.is_asic_ready_for_link_config(unit)) {
        sfe_core_hooks.sdk_all_link_configure(unit);
    }
    // This mark belongs to the whole driver and not to the unit, so a call for any ready unit
    // sends the request.
    if (k->asic_oper_notif_pending != 0) (void)sfe_core_hooks.fsdb_asic_oper_update_req();
}

}  // extern "C"
