// The driver's state reports to its rack server on the 1 s notify timer and
// the server's answers to them (sfe_fsdb_reports.h).
#include "sfe_fsdb_reports.h"
#include "sfe_hooks.h"

#include <string.h>

#include <algorithm>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_hal_fabric.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"

extern "C" {
FABRIC_API uint64_t bundle_req_bitmask = 0;
}

namespace {

constexpr int kTp = SFE_TP_FSDB_REPORT;
const tickr_time_t kOneSec = {1, 0};
constexpr uint32_t kMaxPairs = SFE_MAX_UNITS * SFE_MAX_LINKS;

// The element storage of every builder of the client: large enough for the
// largest message (a pair per link of every unit).
constexpr size_t kStorage =
    std::max({sizeof(gensc_fsdb_linkpair_oper_state_info) * kMaxPairs,
              sizeof(gensc_s1_link_reach_mask) * SFE_FSDB_REACH_FABIDS, sizeof(gensc_fsdb_asic_oper) * SFE_MAX_UNITS,
              sizeof(gensc_fsdb_bundle_connection_info) * SFE_MAX_CXP *SFE_MAX_SLOTS});
alignas(16) unsigned char g_storage[kStorage];

template <class T>
T *storage() {
    return reinterpret_cast<T *>(g_storage);
}

bool bit(const uint64_t *words, uint32_t i) { return (words[i / 64] >> (i % 64)) & 1; }
void clear_bit(uint64_t *words, uint32_t i) { words[i / 64] &= ~(1ull << (i % 64)); }
void set_bit(uint64_t *words, uint32_t i) { words[i / 64] |= 1ull << (i % 64); }

bool any(const uint64_t *words) {
    for (uint32_t w = 0; w < SFE_LINK_WORDS; w++) {
        if (words[w] != 0) return true;
    }
    return false;
}

bool is_hw() { return kolvane_info_p->is_hw_env == 1; }

// The state a side is reported with: its own on hardware, UP for an admin-UP link elsewhere.
uint32_t reported(uint32_t oper, uint32_t admin) { return is_hw() || admin != SFE_LINK_ADMIN_UP ? oper : 1; }

const char *state_text(uint32_t s) {
    static const char *const kText[] = {"UK", "UP", "DN", "CD", "ER", "ERC", "PSH"};
    return s >= 1 && s <= 6 ? kText[s] : "UK";
}

bool far_known(const sfe_link_info_t &far) {
    return far.link_stage != SFE_LINK_STG_UNU && far.link_stage != SFE_LINK_STG_UNK;
}

uint32_t unit_links(const sfe_device_ctx_t &d) { return d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS; }

// Where the sides packed into a message came from, to raise them again when it is not sent.
struct Packed {
    uint16_t unit;
    uint16_t link;
    uint8_t rx;
    uint8_t tx;
};
Packed g_packed[kMaxPairs];

void restore(const Packed *p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        sfe_device_ctx_t &d = kolvane_info_p->device[p[i].unit];
        if (p[i].rx) set_bit(d.rx_link_oper_notif_pending, p[i].link);
        if (p[i].tx) set_bit(d.tx_link_oper_notif_pending, p[i].link);
    }
}

// One side of a pair packed: its identity, reported state and error state; logged when log.
void pack_side(gensc_fsdb_linkpair_oper_state_info *p, bool rx, const sfe_link_info_t &id, uint32_t state,
               uint32_t error, bool log, uint32_t unit, uint32_t link) {
    gensc_fsdb_link_identity *msg_id = rx ? &p->rx_link_id : &p->tx_link_id;
    gensc_fsdb_link_identity_init(msg_id);
    sfe_set_link_id_to_msg(msg_id, &id);
    if (rx) {
        p->has.rx_link_id = 1;
        gensc_fsdb_linkpair_oper_state_info_set_rx_oper_state(p, state);
        gensc_fsdb_linkpair_oper_state_info_set_rx_error_state(p, error);
    } else {
        p->has.tx_link_id = 1;
        gensc_fsdb_linkpair_oper_state_info_set_tx_oper_state(p, state);
        gensc_fsdb_linkpair_oper_state_info_set_tx_error_state(p, error);
    }
    if (!log) return;
    const int rack = static_cast<int>(id.asic_id.rack_num), slot = static_cast<int>(id.asic_id.log_slot_num),
              asic = static_cast<int>(id.asic_id.asic_instance), u = static_cast<int>(unit), l = static_cast<int>(link);
    if (rx)
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 2, "dddddds",
                     "RXFSM: SFE->FSDB (LER) RX %X/FC%d/%d/%d [unit %d link %d] oper_state %s\n", rack, slot, asic, l,
                     u, l, state_text(state));
    else
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 3, "dddddds",
                     "TXFSM: SFE->FSDB (LER) TX %X/FC%d/%d/%d [unit %d link %d] oper_state %s\n", rack, slot, asic, l,
                     u, l, state_text(state));
}

// One link status request: every pending side, or one link's.
struct LinkReq {
    uint32_t query_hw, specific_link, link, is_rx;
};

void pack_rx_side(const LinkReq &q, sfe_device_ctx_t &d, uint32_t u, uint32_t l, bool rx_bit,
                  gensc_fsdb_linkpair_oper_state_info *p, Packed *from) {
    const sfe_rx_link_t &rx = d.rx_link[l];
    if (rx_bit && rx.oper_state_to_fsdb != rx.oper_state &&
        ((rx.oper_state_to_fsdb == SFE_LINK_OPER_UP && rx.oper_state != SFE_LINK_OPER_UNKNOWN) ||
         far_known(rx.far_end_link))) {
        pack_side(p, true, rx.this_link, reported(rx.oper_state, rx.admin_state), rx.error_state, !q.query_hw, u, l);
        from->rx = 1;
    }
    clear_bit(d.rx_link_oper_notif_pending, l);
}

void pack_tx_side(const LinkReq &q, sfe_device_ctx_t &d, uint32_t u, uint32_t l, bool tx_bit,
                  gensc_fsdb_linkpair_oper_state_info *p, Packed *from) {
    const sfe_tx_link_t &tx = d.tx_link[l];
    if (tx_bit && tx.oper_state_to_fsdb != tx.oper_state) {
        pack_side(p, false, tx.this_link, reported(tx.oper_state, tx.admin_state), tx.error_state, !q.query_hw, u, l);
        from->tx = 1;
    }
    clear_bit(d.tx_link_oper_notif_pending, l);
}

// The pending sides of a link packed as pair n; true when a side was.
bool pack_link(const LinkReq &q, sfe_device_ctx_t &d, uint32_t u, uint32_t l, uint32_t n) {
    const bool rx_bit = bit(d.rx_link_oper_notif_pending, l), tx_bit = bit(d.tx_link_oper_notif_pending, l);
    if (!rx_bit && !tx_bit) return false;
    const sfe_rx_link_t &rx = d.rx_link[l];
    const sfe_tx_link_t &tx = d.tx_link[l];
    if (!q.specific_link && (rx.oper_state == SFE_LINK_OPER_ER || tx.oper_state == SFE_LINK_OPER_ER ||
                             rx.admin_state == SFE_LINK_ADMIN_ER || tx.admin_state == SFE_LINK_ADMIN_ER)) {
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 1, "sdd",
                     "%s : LINK_IS_UNDER_ERROR_RECOVERY asic %d link %d clearing fsdb notify pending bits \n",
                     "sfe_fsdb_link_status_update_req", static_cast<int>(u), static_cast<int>(l));
        clear_bit(d.rx_link_oper_notif_pending, l);
        clear_bit(d.tx_link_oper_notif_pending, l);
        return false;
    }
    gensc_fsdb_linkpair_oper_state_info &p = storage<gensc_fsdb_linkpair_oper_state_info>()[n];
    gensc_fsdb_linkpair_oper_state_info_init(&p);
    Packed &from = g_packed[n];
    from = {static_cast<uint16_t>(u), static_cast<uint16_t>(l), 0, 0};
    if (!q.specific_link || q.is_rx != 0) pack_rx_side(q, d, u, l, rx_bit, &p, &from);
    if (!q.specific_link || q.is_rx != 1) pack_tx_side(q, d, u, l, tx_bit, &p, &from);
    return from.rx || from.tx;
}

// The pending links of a unit packed from pair n on; the pairs packed after.
uint32_t pack_unit(const LinkReq &q, uint32_t u, uint32_t n) {
    sfe_device_ctx_t &d = kolvane_info_p->device[u];
    if (!any(d.rx_link_oper_notif_pending) && !any(d.tx_link_oper_notif_pending)) return n;
    if (q.query_hw) {
        (void)sfe_core_hooks.process_topo_change_event(u);
        sfe_core_hooks.update_link_oper_state(u, 0);
    }
    const uint32_t first_link = q.specific_link ? q.link : 0;
    const uint32_t last_link = q.specific_link ? q.link + 1 : unit_links(d);
    for (uint32_t l = first_link; l < last_link; l++) {
        if (pack_link(q, d, u, l, n)) n++;
    }
    return n;
}

// A bundle whose link is down for want of its peer, reported with its far end.
struct BundleCandidate {
    uint32_t unit, link, cxp;
};
BundleCandidate g_bundle_candidates[SFE_MAX_CXP];

// The unit's links to a bundle: the bundles up in *up, new candidates after *found.
void find_bundle_candidates(uint32_t unit, uint32_t bundles, uint32_t *found, uint64_t *up) {
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    for (uint32_t l = 0; l < unit_links(d) && *found < bundles && *found < SFE_MAX_CXP; l++) {
        const sfe_rx_link_t &rx = d.rx_link[l];
        if (rx.cxp_id >= SFE_MAX_CXP) continue;
        if (rx.far_end_link.link_stage < SFE_LINK_STG_FIA || rx.far_end_link.link_stage > SFE_LINK_STG_S3) continue;
        if (rx.oper_state == SFE_LINK_OPER_UP) {
            *up |= 1ull << rx.cxp_id;
        } else if (!(bundle_req_bitmask & (1ull << rx.cxp_id)) && rx.down_reason == 8) {
            bundle_req_bitmask |= 1ull << rx.cxp_id;
            g_bundle_candidates[(*found)++] = {unit, l, rx.cxp_id};
        }
    }
}

// The candidates whose bundle is not up into e; their count.
uint32_t pack_bundles(uint32_t found, uint64_t up, gensc_fsdb_bundle_connection_info *e) {
    const kolvane_info_t *k = kolvane_info_p;
    uint32_t n = 0;
    for (uint32_t i = 0; i < found; i++) {
        const BundleCandidate &c = g_bundle_candidates[i];
        if (up & (1ull << c.cxp)) continue;
        const sfe_link_info_t &far = k->device[c.unit].rx_link[c.link].learned_far_end_link;
        gensc_fsdb_bundle_connection_info &b = e[n++];
        gensc_fsdb_bundle_connection_info_init(&b);
        gensc_fsdb_bundle_connection_info_set_bport_id(&b, c.cxp);
        gensc_fsdb_bundle_connection_info_set_peer_link_num(&b, far.link_num);
        gensc_fsdb_bundle_connection_info_set_peer_rack_num(&b, far.asic_id.rack_num);
        gensc_fsdb_bundle_connection_info_set_peer_slot_num(&b, far.asic_id.phy_slot_num);
        gensc_fsdb_bundle_connection_info_set_peer_asic_instance(&b, far.asic_id.asic_instance);
    }
    return n;
}

}  // namespace

extern "C" {

FABRIC_API void sfe_fsdb_notify_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    tickr_stop(&k->fsdb_notify_timer);
    if (k->asic_oper_notif_pending != 0) (void)sfe_fsdb_asic_oper_update_req();
    bool links_pending = false;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        sfe_device_ctx_t &d = k->device[unit];
        if (!d.is_valid) continue;
        if (d.reach_notif_state != SFE_REACH_NONE) {
            __atomic_add_fetch(&k->reach_notif_version[unit], 1, __ATOMIC_ACQ_REL);
            sfe_fsdb_reach_mask_update_req(unit);
        }
        // Later units are looked at in the next second.
        if (any(d.rx_link_oper_notif_pending) || any(d.tx_link_oper_notif_pending)) {
            links_pending = true;
            break;
        }
    }
    if (links_pending) sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    tickr_start(&k->fsdb_notify_timer, &kOneSec);
}

FABRIC_API void sfe_fsdb_link_status_update_req(uint32_t query_hw, uint32_t specific_link, uint32_t unit, uint32_t link,
                                                uint32_t is_rx) {
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 0, "sddddd",
                 "%s (query_current_hw_link_status=%d, specific_link=%d, [unit %d link %d], is_rx=%d) received\n",
                 sfe_fsdb_msg_kind_name(SFE_FSDB_KIND_LINK_NOTIFY), static_cast<int>(query_hw),
                 static_cast<int>(specific_link), static_cast<int>(unit), static_cast<int>(link),
                 static_cast<int>(is_rx));
    if (specific_link && (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS)) return;
    gensc_fsdb_linkpair_oper_state_info *pairs = storage<gensc_fsdb_linkpair_oper_state_info>();
    const LinkReq q{query_hw, specific_link, link, is_rx};
    uint32_t n = 0;
    const uint32_t first_unit = specific_link ? unit : 0;
    const uint32_t last_unit = specific_link ? unit + 1 : SFE_MAX_UNITS;
    for (uint32_t u = first_unit; u < last_unit; u++) n = pack_unit(q, u, n);
    if (n == 0) return;
    fsdb_handle *h = sfe_fsdb_handle();
    if (h == nullptr) {
        restore(g_packed, n);
        return;
    }
    gensc_fsdb_link_status_update_from_driver msg;
    gensc_fsdb_link_status_update_from_driver_init(&msg);
    gensc_fsdb_link_status_update_from_driver_set_linkpair_oper(&msg, pairs, n);
    const int rc = fsdb_link_status_update_notify_from_driver(h, &msg);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 4, "sdd", "SFE %s sent %u updates, nexi_rc : %x",
                    "sfe_fsdb_link_status_update_req", static_cast<int>(n), rc);
        // Not sent: the sides are reported again in the next second. Dropped,
        // a change would reach the server only with the link's next change.
        restore(g_packed, n);
    }
}

FABRIC_API long sfe_fsdb_asic_oper_update_req(void) {
    kolvane_info_t *k = kolvane_info_p;
    const uint64_t pending = k->asic_oper_notif_pending;
    if (pending == 0) return 0;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 5, "D",
                 "Async ASIC oper state notification message to FSDB. ASIC oper state bitmap: 0x%lx\n", pending);
    gensc_fsdb_asic_oper *e = storage<gensc_fsdb_asic_oper>();
    uint32_t n = 0;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        if (!(pending & (1ull << unit))) continue;
        const sfe_device_ctx_t &d = k->device[unit];
        gensc_fsdb_asic_oper &a = e[n++];
        gensc_fsdb_asic_oper_init(&a);
        gensc_fsdb_asic_identity_init(&a.asic_id);
        sfe_set_asic_id_to_msg(&a.asic_id, &d.asic_id);
        a.has.asic_id = 1;
        gensc_fsdb_asic_oper_set_oper_state(&a, d.asic_oper_state);
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 6, "dd", "Send oper state %d for asic %d\n",
                     static_cast<int>(d.asic_oper_state), static_cast<int>(unit));
    }
    fsdb_handle *h = sfe_fsdb_handle();
    if (h == nullptr) return 0;
    gensc_fsdb_asic_oper_update_from_driver msg;
    gensc_fsdb_asic_oper_update_from_driver_init(&msg);
    gensc_fsdb_asic_oper_update_from_driver_set_asic_oper(&msg, e, n);
    const int rc = fsdb_asic_oper_update_req_from_driver(h, &msg, 0);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 7, "d",
                    "Send Async ASIC oper state notification message to FSDB failed. Error: 0x%x\n", rc);
        // Not sent: reported again with the next timer cycle, or the server
        // would hold the ASIC's old state until its next change.
        k->asic_oper_notif_pending |= pending;
        return rc;
    }
    k->asic_oper_notif_pending &= ~pending;
    return 0;
}

bool sfe_fsdb_build_reach(uint32_t unit, uint32_t kind, gensc_s1_reacha_mask *r) {
    kolvane_info_t *k = kolvane_info_p;
    if (unit >= SFE_MAX_UNITS) return false;
    sfe_device_ctx_t &d = k->device[unit];
    gensc_s1_reacha_mask_init(r);
    gensc_s1_reacha_mask_set_reach_version(r, __atomic_load_n(&k->reach_notif_version[unit], __ATOMIC_ACQUIRE));
    gensc_fsdb_asic_identity_init(&r->asic_id);
    sfe_set_asic_id_to_msg(&r->asic_id, &d.asic_id);
    r->has.asic_id = 1;
    const bool type3 = d.asic_id.asic_type == 3;
    const bool wide = d.max_links > 128;
    uint64_t all[SFE_LINK_WORDS] = {};
    sfe_sdk_get_all_reachability_mask(unit, all, kind);
    gensc_s1_link_reach_mask_init(&r->mc_reach_mask);
    gensc_s1_link_reach_mask_set_link_mask0(&r->mc_reach_mask, type3 ? 0 : all[0]);
    gensc_s1_link_reach_mask_set_link_mask1(&r->mc_reach_mask, all[1]);
    if (wide) gensc_s1_link_reach_mask_set_link_mask2(&r->mc_reach_mask, all[2]);
    r->has.mc_reach_mask = 1;
    gensc_s1_link_reach_mask *uc = storage<gensc_s1_link_reach_mask>();
    uint64_t reached[SFE_LINK_WORDS] = {};
    uint8_t recheck = 0;
    for (uint32_t f = 0; f < SFE_FSDB_REACH_FABIDS; f++) {
        uint64_t m[SFE_LINK_WORDS] = {};
        uint8_t need = 0;
        (void)sfe_sdk_get_reachability_mask(unit, f, m, &need, kind);
        recheck |= need;
        gensc_s1_link_reach_mask_init(&uc[f]);
        gensc_s1_link_reach_mask_set_fabid(&uc[f], f);
        gensc_s1_link_reach_mask_set_link_mask0(&uc[f], m[0]);
        gensc_s1_link_reach_mask_set_link_mask1(&uc[f], m[1]);
        if (wide) gensc_s1_link_reach_mask_set_link_mask2(&uc[f], m[2]);
        for (uint32_t w = 0; w < SFE_LINK_WORDS; w++) reached[w] |= m[w];
    }
    gensc_s1_reacha_mask_set_uc_reach_mask(r, uc, SFE_FSDB_REACH_FABIDS);
    d.reach_notif_state = SFE_REACH_NONE;
    if (!sfe_use_rtp_intr_for_link_bringup() && d.is_plane_up == 0) {
        for (uint32_t w = 0; w < SFE_LINK_WORDS; w++) {
            if (d.rx_link_up_bmap[w] & ~reached[w]) d.reach_notif_state = SFE_REACH_INCOMPLETE;
        }
    }
    if (recheck) sfe_recheck_link_oper_state(unit);
    return true;
}

FABRIC_API void sfe_fsdb_reach_mask_update_req(uint32_t unit) {
    kolvane_info_t *k = kolvane_info_p;
    if (unit >= SFE_MAX_UNITS) return;
    sfe_device_ctx_t &d = k->device[unit];
    if (!d.is_valid || tsapi_p->unit[unit].state != SFE_ASIC_STATE_NORMAL) return;
    if (__atomic_load_n(&k->reach_notif_version[unit], __ATOMIC_ACQUIRE) == 0 && d.asic_id.asic_type != 3) return;
    if (d.is_skip_optical_link_recheck) {
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 8, "sd",
                     "%s: is_skip_optical_link_recheck is TRUE for unit %d,  skipping reach mask update to fsdb\n",
                     "sfe_fsdb_reach_mask_update_req", static_cast<int>(unit));
        return;
    }
    gensc_s1_reacha_mask r;
    if (!sfe_fsdb_build_reach(unit, SFE_FSDB_KIND_REACH_NOTIFY, &r)) return;
    fsdb_handle *h = sfe_fsdb_handle();
    if (h == nullptr) return;
    gensc_fsdb_reach_mask_update_from_driver msg;
    gensc_fsdb_reach_mask_update_from_driver_init(&msg);
    gensc_fsdb_reach_mask_update_from_driver_set_s1_reach_info(&msg, &r, 1);
    (void)fsdb_reach_mask_update_notify_from_driver(h, &msg);
}

FABRIC_API void sfe_fsdb_bundle_status_update_req(void) {
    kolvane_info_t *k = kolvane_info_p;
    const uint64_t prev = bundle_req_bitmask;
    bundle_req_bitmask = 0;
    const uint32_t bundles = sfe_hal_get_num_bundles(0);
    if (bundles == 0) return;
    uint32_t asics = 0;
    if (fabric_hal_num_sfe_asics_per_driver(k->card[0].pd_card_type, &asics) != 0) asics = 0;
    uint32_t found = 0;
    uint64_t up = 0;
    for (uint32_t unit = 0; unit < asics && unit < SFE_MAX_UNITS; unit++) {
        find_bundle_candidates(unit, bundles, &found, &up);
    }
    bundle_req_bitmask &= ~up;
    gensc_fsdb_bundle_connection_info *e = storage<gensc_fsdb_bundle_connection_info>();
    const uint32_t n = pack_bundles(found, up, e);
    fsdb_handle *h = sfe_fsdb_handle();
    if (h == nullptr || (prev == 0 && bundle_req_bitmask == 0)) return;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 9, "DD", "bundle_req_bitmask 0x%lx prev_bundle_req_bitmask: 0x%lx \n",
                 bundle_req_bitmask, prev);
    gensc_fsdb_bundle_status_update_from_driver msg;
    gensc_fsdb_bundle_status_update_from_driver_init(&msg);
    gensc_fsdb_bundle_status_update_from_driver_set_rack_num(&msg, k->rack_num);
    gensc_fsdb_bundle_status_update_from_driver_set_slot_num(&msg, k->log_slot_num);
    gensc_fsdb_bundle_status_update_from_driver_set_num_bundles(&msg, bundles);
    if (n != 0) gensc_fsdb_bundle_status_update_from_driver_set_bundle_connection(&msg, e, n);
    const int rc = fsdb_bundle_status_update_notify_from_driver(h, &msg);
    if (rc != 0)
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 10, "sdd", "SFE %s sent %u bundle updates, nexi_rc : %x",
                    "sfe_fsdb_bundle_status_update_req", static_cast<int>(n), rc);
}

void sfe_fsdb_link_status_update_rsp_notify_cb(fsdb_handle *, gensc_fsdb_link_status_update_response_to_driver *msg) {
    const char *kind = sfe_fsdb_msg_kind_name(SFE_FSDB_KIND_LINK_ANSWER);
    if (msg == nullptr || !msg->has.status || !msg->has.linkpair_oper || !msg->has.linkpair_resp || msg->status == 1) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 11, "s", "Received %s message from FSDB without required info.\n", kind);
        return;
    }
    if (msg->linkpair_oper_count != msg->linkpair_resp_count) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 12, "sdd",
                    "Insufficient info for %s message from FSDB\n.num_status: %d  num_updates: %d.\n", kind,
                    static_cast<int>(msg->linkpair_resp_count), static_cast<int>(msg->linkpair_oper_count));
        return;
    }
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 13, "s", "Received valid %s message from FSDB\n.", kind);
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t i = 0; i < msg->linkpair_oper_count; i++) {
        if (msg->linkpair_resp[i] != 0) continue;
        const gensc_fsdb_linkpair_oper_state_info &p = msg->linkpair_oper[i];
        if (!p.has.rx_link_id || !p.has.tx_link_id) continue;
        sfe_link_info_t rx_id, tx_id;
        if (sfe_get_link_id_from_msg(&p.rx_link_id, &rx_id, SFE_FSDB_KIND_LINK_ANSWER) != 0 ||
            sfe_get_link_id_from_msg(&p.tx_link_id, &tx_id, SFE_FSDB_KIND_LINK_ANSWER) != 0)
            continue;
        // Identities of units or links the driver does not have are not ours to apply.
        const uint32_t ru = rx_id.asic_id.asic_instance, rl = rx_id.link_num;
        const uint32_t tu = tx_id.asic_id.asic_instance, tl = tx_id.link_num;
        if (ru >= SFE_MAX_UNITS || rl >= SFE_MAX_LINKS || tu >= SFE_MAX_UNITS || tl >= SFE_MAX_LINKS) continue;
        sfe_device_ctx_t &rd = k->device[ru];
        sfe_rx_link_t &rx = rd.rx_link[rl];
        rx.oper_state_to_fsdb = p.rx_oper_state;
        if (rx.oper_state_to_fsdb == rx.oper_state || !is_hw())
            clear_bit(rd.rx_link_oper_notif_pending, rl);
        else
            SET_RX_LINK_OPER_NOTIF_PENDING(&rd, rl);
        sfe_device_ctx_t &td = k->device[tu];
        sfe_tx_link_t &tx = td.tx_link[tl];
        tx.oper_state_to_fsdb = p.tx_oper_state;
        if (tx.oper_state_to_fsdb == tx.oper_state || !is_hw())
            clear_bit(td.tx_link_oper_notif_pending, tl);
        else
            set_bit(td.tx_link_oper_notif_pending, tl);
    }
}

FABRIC_API void sfe_asic_oper_state_change_received_by_fsdb(const gensc_fsdb_asic_oper *e) {
    const char *fn = "sfe_asic_oper_state_change_received_by_fsdb";
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 14, "s", "%s: Enter.\n", fn);
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 15, "", "Received confirmation of ASIC state notif from FSDB.\n");
    if (e == nullptr || !e->has.asic_id || !e->has.oper_state) return;
    sfe_asic_id_t id;
    if (sfe_get_asic_id_from_msg(&e->asic_id, &id, SFE_FSDB_KIND_ASIC_OPER_ANSWER) != 0) return;
    const uint32_t unit = id.asic_instance;
    if (unit >= SFE_MAX_UNITS) return;
    kolvane_info_t *k = kolvane_info_p;
    const uint32_t actual = k->device[unit].asic_oper_state;
    const bool equal = actual == e->oper_state;
    SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 16, "ddds",
                 "sfe_asic_oper_state_change_received_by_fsdb:asic %d, operstate from fsdb %dactual asic operstate %d "
                 "%s.\n",
                 static_cast<int>(unit), static_cast<int>(e->oper_state), static_cast<int>(actual),
                 equal ? "clearing" : "not clearing");
    if (equal) {
        k->asic_oper_notif_pending &= ~(1ull << unit);
    } else {
        (void)sfe_fsdb_asic_oper_update_req();
    }
}

void sfe_fsdb_asic_oper_update_response_receive_cb(fsdb_handle *, gensc_fsdb_asic_oper_update_response_to_driver *msg,
                                                   bool, int status, uint64_t) {
    const char *kind = sfe_fsdb_msg_kind_name(SFE_FSDB_KIND_ASIC_OPER_ANSWER);
    if (status != 0) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 17, "ds", "Return code 0x%x for %s message from FSDB.\n", status, kind);
        return;
    }
    if (msg == nullptr || !msg->has.asic_oper || !msg->has.asic_oper_resp || !msg->has.status) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 18, "s", "Received %s message from FSDB without required info.\n", kind);
        return;
    }
    if (msg->asic_oper_count != msg->asic_oper_resp_count) {
        SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 19, "sdd",
                    "Insufficient info for %s message from FSDB\n.num_status: %d  num_updates: %d.\n", kind,
                    static_cast<int>(msg->asic_oper_resp_count), static_cast<int>(msg->asic_oper_count));
        return;
    }
    for (uint32_t i = 0; i < msg->asic_oper_count; i++) {
        if (msg->asic_oper_resp[i] == 0) sfe_asic_oper_state_change_received_by_fsdb(&msg->asic_oper[i]);
    }
}

void sfe_fsdb_reach_mask_update_rsp_notify_cb(fsdb_handle *, gensc_fsdb_reach_mask_update_response_to_driver *msg) {
    if (msg == nullptr || !msg->has.asic_id || !msg->has.reach_version || !msg->has.asic_resp || !msg->has.status ||
        msg->status != 0 || msg->asic_id_count != msg->reach_version_count ||
        msg->asic_id_count != msg->asic_resp_count)
        return;
    kolvane_info_t *k = kolvane_info_p;
    const char *fn = "sfe_fsdb_reach_mask_update_rsp_notify_cb";
    for (uint32_t i = 0; i < msg->asic_id_count; i++) {
        if (msg->asic_resp[i] != 0) continue;
        sfe_asic_id_t id;
        if (sfe_get_asic_id_from_msg(&msg->asic_id[i], &id, SFE_FSDB_KIND_REACH_ANSWER) != 0) return;
        const uint32_t unit = id.asic_instance;
        if (unit >= SFE_MAX_UNITS) return;
        uint32_t expected = msg->reach_version[i];
        if (__atomic_compare_exchange_n(&k->reach_notif_version[unit], &expected, 0u, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE)) {
            SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 20, "sddD",
                         "%s: DEBUG_REACH asic %d Pending version cleared Recvd_version:%d and Current_version:%ld\n",
                         fn, static_cast<int>(unit), static_cast<int>(msg->reach_version[i]),
                         static_cast<uint64_t>(msg->reach_version[i]));
        } else {
            SFE_TRC_INFO(
                SFE_TRC_FSDB, kTp + 21, "sddD",
                "%s:DEBUG_REACH asic %d Pending version not cleared Recvd_version:%d and Current_version:%ld\n", fn,
                static_cast<int>(unit), static_cast<int>(msg->reach_version[i]), static_cast<uint64_t>(expected));
            k->device[unit].reach_resend_pending = 1;
        }
    }
}

void sfe_fsdb_bundle_status_update_notify_to_driver_cb(fsdb_handle *,
                                                       gensc_fsdb_bundle_status_update_response_to_driver *) {}

}  // extern "C"
