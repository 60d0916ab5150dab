// Bundle ports: the rack servers' reports of their state and of their
// actual far ends, their roles and mismatch alarms, and the bundle queries
// of the management and proxy services.
#define FSDBAGG_TP_BASE 700
#include <stdio.h>
#include <string.h>

#include "fsdbagg_internal.h"
#include "nodeid.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

namespace {

// Keeps the reported state of bundle ports in the card records and derives from it their roles,
// the host notifications and the mismatch alarms. A port report is checked against the client's
// rack, copied into the record, and then drives role, notifications and connection check in that
// order, since the later steps read what the earlier ones wrote. A connection report stores the
// actual far end and runs the same check. The expected far end comes from the neighbour of the
// port's first link, and roles, alarms and bundle counts all rest on that lookup. The queries read
// the records without changing them.
constexpr uint32_t kRolePrimary = 1;
constexpr uint32_t kRoleSecondary = 2;

uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }

// Every bundle port of every valid card.
template <class F>
void for_each_bport(F fn) {
    for (uint32_t r = 0; r <= FSDB_MAX_RACK_NUM; r++) {
        fsdb_rack_db *rk = fsdbagg_rack(r);
        if (rk == nullptr) continue;
        for (fsdb_card_db &c : rk->card) {
            if (!c.valid) continue;
            for (fsdb_cxp_db &x : c.cxp) fn(c, x);
        }
    }
}

// The first link of a port: the one its report names, else the first of
// the card's links on it.
bool first_link(const fsdb_cxp_db &x, const fsdb_card_db &c, uint32_t *asic, uint32_t *link) {
    // The reported link is used just when its ASIC number fits this card. Otherwise the search
    // below takes the lowest ASIC and, on it, the lowest valid link whose cxp_instance equals the
    // port id.
    if (x.num_links > 0 && x.links[0].asic < asics_of(c)) {
        *asic = x.links[0].asic;
        *link = x.links[0].link;
        return true;
    }
    for (uint32_t a = 0; a < asics_of(c); a++)
        for (uint32_t k = 0; k < c.asic[a].num_links && k < FSDB_MAX_LINKS; k++)
            if (c.asic[a].rx_links[k].valid && c.asic[a].rx_links[k].this_link.cxp_instance == x.bport_id) {
                *asic = a;
                *link = k;
                return true;
            }
    return false;
}

// The bundle port of a link end in the records, or null.
fsdb_cxp_db *bport_of_link(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link) {
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    if (fsdb_is_this_link_valid(rack, slot, asic, link, nullptr, &c, &a) != 0) return nullptr;
    const uint32_t cxp = a->rx_links[link].this_link.cxp_instance;
    // A link can carry a port number beyond the card's array; it then has no port record.
    return cxp < FSDB_MAX_CXP ? &c->cxp[cxp] : nullptr;
}

// The expected far end of a port's first link: rack, slot, ASIC, link.
bool expected_far(const fsdb_cxp_db &x, uint32_t end[4]) {
    fsdb_card_db *c = nullptr;
    uint32_t asic = 0, link = 0;
    if (fsdb_is_this_slot_valid(x.rack_num, x.slot_num, nullptr, &c) != 0 || !first_link(x, *c, &asic, &link))
        return false;
    const fsdb_link_id &far = c->asic[asic].rx_links[link].neig_link;
    // A neighbour with stage 0 counts as unknown. end is written only past this point, so the
    // caller's array keeps its values when the answer is false.
    if (far.link_stage == 0) return false;
    end[0] = far.asic_id.rack_num;
    end[1] = far.asic_id.slot_num;
    end[2] = far.asic_id.asic_instance;
    end[3] = far.link_num;
    return true;
}

// Orders two ports by rack, then slot, then port id. The two ends of a bundle get opposite
// answers, so both name the same primary: for 0/3/7 and 0/5/1 the racks tie, 3 is below 5, and
// 0/3/7 is the lower.
bool below(const fsdb_cxp_db &a, const fsdb_cxp_db &b) {
    if (a.rack_num != b.rack_num) return a.rack_num < b.rack_num;
    if (a.slot_num != b.slot_num) return a.slot_num < b.slot_num;
    return a.bport_id < b.bport_id;
}

// Sets the roles of both ends from one report: the lower end becomes primary, the other secondary.
// Without a far end in the records the port gets role 0, which the counts leave out. The rack,
// slot, port id and first link of x must be in place before the call, because the lookup and the
// ordering read them.
void set_role(fsdb_cxp_db &x) {
    fsdb_cxp_db *far = nullptr;
    if (fsdbagg_get_remote_bport(&x, &far) != 0) {
        x.bport_role = 0;
        return;
    }
    x.bport_role = below(x, *far) ? kRolePrimary : kRoleSecondary;
    far->bport_role = x.bport_role == kRolePrimary ? kRoleSecondary : kRolePrimary;
}

// The primary end of the port's bundle (the port itself without one).
const fsdb_cxp_db &primary_of(const fsdb_cxp_db &x) {
    fsdb_cxp_db *far = nullptr;
    if (x.bport_role == kRoleSecondary && fsdbagg_get_remote_bport(&x, &far) == 0) return *far;
    return x;
}

// LCC slots are turned into logical fabric-card slots, FCC slots are used as they are, and a
// result outside 0 to 255 falls back to the physical slot. FCC racks are counted from
// FSDB_FIRST_FCC_RACK, so that number itself gives FCC rack 0.
void node_ids(const fsdb_cxp_db &x, uint32_t *rack_id, uint32_t *slot_id) {
    const bool fcc = x.rack_num >= FSDB_FIRST_FCC_RACK;
    int32_t log = fcc ? x.slot_num : fabric_hal_phy_to_log_fc_slot(x.slot_num, FSDB_RACK_KIND_LCC);
    if (log < 0 || log > 255) log = x.slot_num;
    nodeid_t r = 0, s = 0;
    nodeid_rack_create(fcc ? NODEID_RACK_KIND_FCC : NODEID_RACK_KIND_LCC,
                       fcc ? x.rack_num - FSDB_FIRST_FCC_RACK : x.rack_num, &r);
    nodeid_slot_create(NODEID_SLOT_KIND_FC, static_cast<uint32_t>(log), &s);
    *rack_id = r;
    *slot_id = s;
}

// Both hooks name the bundle by its primary end, whichever end reported, but the state and the
// down-link count are those of the reporting port. The role must be set already, as primary_of
// reads it.
void bundle_traps(const fsdb_cxp_db &x, bool oper_changed, bool down_changed) {
    const fsdb_cxp_db &p = primary_of(x);
    uint32_t rack_id = 0, slot_id = 0;
    node_ids(p, &rack_id, &slot_id);
    if (oper_changed && fsdbagg_notify_bundle_state_change_fn_p != nullptr)
        fsdbagg_notify_bundle_state_change_fn_p(rack_id, slot_id, p.bport_id, x.oper_state, p.plane_id);
    if (down_changed && fsdbagg_notify_bundle_downed_link_change_fn_p != nullptr)
        fsdbagg_notify_bundle_downed_link_change_fn_p(rack_id, slot_id, p.bport_id, x.oper_state, p.plane_id,
                                                      x.down_links);
}

// Another port that shares the fault id of x is still mismatched.
bool tag_still_raised(const fsdb_cxp_db &x) {
    // The id is made from rack and port id without the slot, so ports 0/3/2 and 0/5/2 share one.
    const uint32_t tag = fsdbagg_mismatch_fault_tag(x.rack_num, x.bport_id);
    bool raised = false;
    for_each_bport([&](fsdb_card_db &, fsdb_cxp_db &o) {
        if (&o != &x && o.mismatch && fsdbagg_mismatch_fault_tag(o.rack_num, o.bport_id) == tag) raised = true;
    });
    return raised;
}

void end_text(const uint32_t end[4], char *buf, size_t len) {
    if (const fsdb_cxp_db *b = bport_of_link(end[0], end[1], end[2], end[3]); b != nullptr) {
        fsdbagg_bport_name(b->rack_num, b->slot_num, b->bport_id, buf, len);
        return;
    }
    snprintf(buf, len, "%u/%u/%u/%u", end[0], end[1], end[2], end[3]);
}

// Does nothing while the fault manager is not registered. A clear is held back while another port
// with the same fault id is mismatched, since it would take down that port's alarm too; the last
// such port to recover sends it.
void mismatch_alarm(fsdb_cxp_db &x, const uint32_t expected[4], const uint32_t actual[4], bool raise) {
    if (!fsdbagg_fm_registered()) return;
    if (!raise && tag_still_raised(x)) return;
    char name[64], exp[64], act[64];
    fsdbagg_bport_name(x.rack_num, x.slot_num, x.bport_id, name, sizeof name);
    end_text(expected, exp, sizeof exp);
    end_text(actual, act, sizeof act);
    fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(&x, nullptr, nullptr, name, exp, act, raise ? 1 : 0);
}

// Compares the actual far end the report gave with the expected one.
void check_connection(fsdb_cxp_db &x) {
    // Both arrays must keep the order rack, slot, ASIC, link, as they are compared byte for byte.
    uint32_t expected[4] = {}, actual[4] = {x.peer_rack_num, x.peer_slot_num, x.peer_asic_instance, x.peer_link_num};
    if (!x.peer_known || !expected_far(x, expected)) return;
    const bool differs = memcmp(expected, actual, sizeof expected) != 0;
    // Only a change of the flag goes further, so repeated reports of the same state do not raise
    // or clear the alarm again.
    if (differs == (x.mismatch != 0)) return;
    x.mismatch = differs ? 1 : 0;
    FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddds", "FSDBAGG %s %d/%d/%d %s\n", __func__, x.rack_num, x.slot_num, x.bport_id,
                  differs ? "mismatched" : "matched");
    mismatch_alarm(x, expected, actual, differs);
}

}  // namespace

// ---- names ----

void fsdbagg_bport_name(uint32_t rack, uint32_t slot, uint32_t bport, char *buf, size_t len) {
    if (buf == nullptr || len == 0) return;
    const bool fcc = rack >= FSDB_FIRST_FCC_RACK;
    const int32_t log = fcc ? static_cast<int32_t>(slot) : fabric_hal_phy_to_log_fc_slot(static_cast<int32_t>(slot), 0);
    // The logical slot is negative or too large when the physical slot has no usable fabric-card
    // number; such ports, like those out of range, are named NA.
    if (rack > FSDB_MAX_RACK_NUM || log < 0 || log > 255 || bport >= FSDB_MAX_CXP) {
        snprintf(buf, len, "NA");
        return;
    }
    char rack_text[8];
    if (fcc)
        snprintf(rack_text, sizeof rack_text, "F%u", rack - FSDB_FIRST_FCC_RACK);
    else
        snprintf(rack_text, sizeof rack_text, "%u", rack);
    // Port 2 in slot 4 of the second FCC rack becomes F1/FC4/2, or F1/FC4/1/2 on a wb cluster.
    snprintf(buf, len, fabric_hal_is_system_wb_cluster() ? "%s/FC%d/1/%u" : "%s/FC%d/%u", rack_text, log, bport);
}

// ---- reports of a rack server ----

void fsdbagg_bport_info_update_cb(fsdbagg_client_handle *client, gensc_fsdb_bport_info_update *msg) {
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    if (e == nullptr || !e->registered || e->rack == nullptr || msg == nullptr) return;
    gensc_fsdb_bport_status *el = nullptr;
    const uint32_t n = gensc_fsdb_bport_info_update_get_bport_status(msg, &el);
    for (uint32_t i = 0; el != nullptr && i < n; i++) {
        const gensc_fsdb_bport_status &s = el[i];
        fsdb_card_db *c = nullptr;
        // A rack server may report ports of its own rack only. A refused element is skipped and
        // the rest of the message is still taken.
        if (s.rack_num != e->rack_num || s.bport_id >= FSDB_MAX_CXP ||
            fsdb_is_this_slot_valid(s.rack_num, s.slot_num, nullptr, &c) != 0) {
            FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sdddd", "FSDBAGG %s %d/%d/%d from rack %d refused\n", __func__, s.rack_num,
                          s.slot_num, s.bport_id, e->rack_num);
            continue;
        }
        fsdb_cxp_db &x = c->cxp[s.bport_id];
        // Saved before the record is overwritten, so that the hooks below are called on a change
        // and not on every report.
        const uint32_t old_oper = x.oper_state, old_down = x.down_links;
        x.oper_state = s.oper_state;
        // The link count is cut to its limit first and the down count to the result, so down_links
        // equal to num_links means that no link is left up. The summaries rely on this.
        x.num_links = static_cast<uint8_t>(s.num_links < FSDB_MAX_CXP_LINKS ? s.num_links : FSDB_MAX_CXP_LINKS);
        x.down_links = static_cast<uint8_t>(s.down_links < x.num_links ? s.down_links : x.num_links);
        if (s.asic_instance < FSDB_MAX_ASICS && s.link_num < FSDB_MAX_LINKS)
            x.links[0] = {static_cast<uint8_t>(s.asic_instance), static_cast<uint8_t>(s.link_num)};
        x.rack_num = static_cast<uint8_t>(s.rack_num);
        x.slot_num = static_cast<uint8_t>(s.slot_num);
        x.bport_id = static_cast<uint8_t>(s.bport_id);
        x.plane_id = c->plane_num;
        // The state is 2 when more than half of the links are down, else 1: of 4 links, 2 down
        // gives 1 and 3 down gives 2. A port without links gets 1.
        x.downed_link_state = x.num_links > 0 && x.down_links * 2 > x.num_links ? 2 : 1;
        set_role(x);
        c->stby_update_needed = 1;
        bundle_traps(x, old_oper != x.oper_state, old_down != x.down_links);
        check_connection(x);
    }
}

// Stores the reported far ends and answers in every case under the request's id, with status 0, or
// 1 when the report is refused. The answer carries the received connections back, including those
// skipped for their port id.
void fsdbagg_bundle_connection_update_cb(fsdbagg_client_handle *client,
                                         gensc_fsdb_bundle_status_update_from_driver *msg, uint32_t request_id) {
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    fsdb_card_db *c = nullptr;
    uint32_t status = 0;
    if (e == nullptr || !e->registered || e->rack == nullptr || msg == nullptr || msg->rack_num != e->rack_num ||
        fsdb_is_this_slot_valid(msg->rack_num, msg->slot_num, nullptr, &c) != 0) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "s", "FSDBAGG %s report refused\n", __func__);
        status = 1;
    }
    gensc_fsdb_bundle_connection_info *el = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_bundle_status_update_from_driver_get_bundle_connection(msg, &el) : 0;
    for (uint32_t i = 0; status == 0 && el != nullptr && i < n; i++) {
        const gensc_fsdb_bundle_connection_info &b = el[i];
        if (b.bport_id >= FSDB_MAX_CXP) continue;
        fsdb_cxp_db &x = c->cxp[b.bport_id];
        // Tested on the full values, before they are narrowed to 8 bits below. A number beyond the
        // limits may be cut to another one there, but peer_known is then 0 and no comparison is
        // made.
        x.peer_known = b.peer_rack_num <= FSDB_MAX_RACK_NUM && b.peer_slot_num < FSDB_MAX_SLOTS &&
                       b.peer_asic_instance < FSDB_MAX_ASICS && b.peer_link_num < FSDB_MAX_LINKS;
        x.peer_rack_num = static_cast<uint8_t>(b.peer_rack_num);
        x.peer_slot_num = static_cast<uint8_t>(b.peer_slot_num);
        x.peer_asic_instance = static_cast<uint8_t>(b.peer_asic_instance);
        x.peer_link_num = static_cast<uint8_t>(b.peer_link_num);
        check_connection(x);
    }
    gensc_fsdb_bundle_status_update_response_to_driver resp;
    gensc_fsdb_bundle_status_update_response_to_driver_init(&resp);
    if (el != nullptr && n > 0) gensc_fsdb_bundle_status_update_response_to_driver_set_bundle_connection(&resp, el, n);
    gensc_fsdb_bundle_status_update_response_to_driver_set_status(&resp, status);
    if (int rc = fsdbagg_client_bundle_connection_update_response(client, &resp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_TOPO_ERR, "sd", "FSDBAGG %s answer failed %d\n", __func__, rc);
}

// Drops the mismatch of each port of a card, whether or not the card is still valid. When no
// expected far end can be found, expected stays all zero and the clear is attempted all the same.
void fsdbagg_clear_bundle_mismatch_alarm(uint32_t rack, uint32_t slot) {
    fsdb_rack_db *rk = fsdbagg_rack(rack);
    if (rk == nullptr || slot >= FSDB_MAX_SLOTS) return;
    for (fsdb_cxp_db &x : rk->card[slot].cxp) {
        if (!x.mismatch) continue;
        // Reset before the clear, so that a later port of this card with the same fault id no
        // longer finds this one mismatched and can send the clear itself.
        x.mismatch = 0;
        const uint32_t none[4] = {};
        uint32_t expected[4] = {};
        expected_far(x, expected);
        mismatch_alarm(x, expected, none, false);
    }
}

// ---- queries ----

int fsdbagg_get_remote_bport(const fsdb_cxp_db *bport, fsdb_cxp_db **far) {
    // Returns 0 with the port expected at the far end, or 1 without one; far may be null when only
    // the answer matters. The pointer leads into the card records, and set_role writes through it.
    uint32_t end[4];
    fsdb_cxp_db *b = nullptr;
    if (bport == nullptr || !expected_far(*bport, end) ||
        (b = bport_of_link(end[0], end[1], end[2], end[3])) == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_TOPO_INFO, "sddd", "FSDBAGG %s %d/%d/%d has no far end\n", __func__,
                      bport != nullptr ? bport->rack_num : 0, bport != nullptr ? bport->slot_num : 0,
                      bport != nullptr ? bport->bport_id : 0);
        return 1;
    }
    if (far != nullptr) *far = b;
    return 0;
}

// Goes by the far end that was reported, where fsdbagg_get_remote_bport goes by the expected one.
// The two can differ while a port is mismatched.
int fsdbagg_get_actual_peer_bport(const fsdb_cxp_db *bport, fsdb_cxp_db **far) {
    if (bport == nullptr || !bport->peer_known) return 1;
    fsdb_cxp_db *b =
        bport_of_link(bport->peer_rack_num, bport->peer_slot_num, bport->peer_asic_instance, bport->peer_link_num);
    if (b == nullptr) return 1;
    if (far != nullptr) *far = b;
    return 0;
}

// Ports are counted at both ends but bundles only at the primary, so that none counts twice: a
// bundle with one end up and the other down gives 2 ports, 1 bundle and 1 bundle down. Output
// pointers may be null, and the spare ones get 0.
void fsdbagg_get_bundle_summary(uint32_t *bundles, uint32_t *bundles_down, uint32_t *spare1, uint32_t *bports,
                                uint32_t *bports_all_down, uint32_t *spare2) {
    uint32_t nb = 0, nbd = 0, np = 0, npd = 0;
    for_each_bport([&](fsdb_card_db &, fsdb_cxp_db &x) {
        if ((x.bport_role == kRolePrimary || x.bport_role == kRoleSecondary) && x.oper_state != FSDB_CXP_OPER_NONE) {
            np++;
            if (x.num_links == x.down_links) npd++;
        }
        fsdb_cxp_db *far = nullptr;
        if (x.bport_role != kRolePrimary || x.oper_state == FSDB_CXP_OPER_NONE ||
            fsdbagg_get_remote_bport(&x, &far) != 0 || far->bport_role != kRoleSecondary ||
            far->oper_state == FSDB_CXP_OPER_NONE)
            return;
        nb++;
        if (x.oper_state != FSDB_CXP_OPER_UP || far->oper_state != FSDB_CXP_OPER_UP) nbd++;
    });
    if (bundles != nullptr) *bundles = nb;
    if (bundles_down != nullptr) *bundles_down = nbd;
    if (spare1 != nullptr) *spare1 = 0;
    if (bports != nullptr) *bports = np;
    if (bports_all_down != nullptr) *bports_all_down = npd;
    if (spare2 != nullptr) *spare2 = 0;
}

// Judges each port by its own role and state, without looking up its far end. A null card gives
// zeros.
void fsdbagg_get_card_bports_summary(const fsdb_card_db *card, uint32_t *connected, uint32_t *all_down,
                                     uint32_t *spare) {
    uint32_t n = 0, d = 0;
    for (uint32_t i = 0; card != nullptr && i < FSDB_MAX_CXP; i++) {
        const fsdb_cxp_db &x = card->cxp[i];
        if ((x.bport_role != kRolePrimary && x.bport_role != kRoleSecondary) || x.oper_state == FSDB_CXP_OPER_NONE)
            continue;
        n++;
        if (x.num_links == x.down_links) d++;
    }
    if (connected != nullptr) *connected = n;
    if (all_down != nullptr) *all_down = d;
    if (spare != nullptr) *spare = 0;
}

// Applies the bundle rule of fsdbagg_get_bundle_summary to one plane. The primary end's plane
// decides; that of the far end is not compared.
void fsdbagg_get_plane_bundle_info(uint32_t plane, uint32_t *bundles, uint32_t *bundles_down) {
    uint32_t nb = 0, nbd = 0;
    for_each_bport([&](fsdb_card_db &, fsdb_cxp_db &x) {
        fsdb_cxp_db *far = nullptr;
        if (x.plane_id != plane || x.bport_role != kRolePrimary || x.oper_state == FSDB_CXP_OPER_NONE ||
            fsdbagg_get_remote_bport(&x, &far) != 0 || far->bport_role != kRoleSecondary ||
            far->oper_state == FSDB_CXP_OPER_NONE)
            return;
        nb++;
        if (x.oper_state != FSDB_CXP_OPER_UP || far->oper_state != FSDB_CXP_OPER_UP) nbd++;
    });
    if (bundles != nullptr) *bundles = nb;
    if (bundles_down != nullptr) *bundles_down = nbd;
}

// Returns 1 at the first primary port on a valid card, so a rack whose ports are all secondary
// answers 0. Cards of types not listed in the switch are passed over.
int fsdbagg_rack_has_bundles(uint32_t rack) {
    const fsdb_rack_db *rk = fsdbagg_rack(rack);
    if (rk == nullptr) return 0;
    for (const fsdb_card_db &c : rk->card) {
        if (!c.valid) continue;
        uint32_t ports = 0;
        switch (c.card_type) {
        case 27:
            ports = 48;
            break;
        case 26:
            ports = 13;
            break;
        case 4:
            ports = fabric_hal_get_max_lcc_fc_cxps();
            break;
        case 5:
            ports = fabric_hal_get_max_fcc_fc_cxps();
            break;
        default:
            continue;
        }
        for (uint32_t i = 0; i < ports && i < FSDB_MAX_CXP; i++)
            if (c.cxp[i].bport_role == kRolePrimary) return 1;
    }
    return 0;
}
