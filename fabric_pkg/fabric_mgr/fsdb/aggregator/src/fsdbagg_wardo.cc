// The aggregator's debug commands through the debug agent: displays of the
// router, rack, card, ASIC, link and plane-reachability records, admin
// changes, card addition and removal as the card manager would make them,
// and the per-plane upgrade controls. Handlers run on the aggregator's loop.
#define FSDBAGG_TP_BASE 460
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <vector>

#include "fsdbagg_internal.h"
#include "wardo.h"

namespace {

constexpr uint32_t kAdminInvalid = UINT32_MAX;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

uint32_t num(const char *word) { return static_cast<uint32_t>(strtoul(word, nullptr, 10)); }

// The typed word against the keywords in order, over the word's length: a
// prefix selects the first it begins, so an empty word selects "enable". A
// missing word selects nothing.
uint32_t admin_word(const char *word, bool with_maintenance) {
    if (word == nullptr) return kAdminInvalid;
    const size_t n = strlen(word);
    const char *keys[] = {"enable", "disable", "maintenance"};
    for (uint32_t i = 0; i < (with_maintenance ? 3u : 2u); i++)
        if (strncmp(word, keys[i], n) == 0) return i;
    return kAdminInvalid;
}

// Splits a word like "0/3/1" into at most max numbers; how many it held.
uint32_t split(const char *word, uint32_t *out, uint32_t max) {
    if (word == nullptr) return 0;
    char buf[128];
    snprintf(buf, sizeof buf, "%s", word);
    uint32_t n = 0;
    char *save = nullptr;
    for (char *t = strtok_r(buf, " /\t\n", &save); t != nullptr && n < max; t = strtok_r(nullptr, " /\t\n", &save))
        out[n++] = num(t);
    return n;
}

const char *yes_no(uint64_t v) { return v != 0 ? "Yes" : "No"; }

void display_router(char **) {
    const fsdb_router_db &r = router();
    DPRINTF("FSDB Router info:\n");
    DPRINTF("               Racks: %d\n", r.num_racks);
    DPRINTF("              Planes: %d\n", r.num_planes);
    DPRINTF("            UC Ratio: %d\n", r.ucmc_ratio);
    DPRINTF("             HA role: %d\n", r.ha_role);
    DPRINTF("        role active?: %d\n", r.role_active);
    DPRINTF("     Number of Kestles: %d\n", r.num_fapids);
    DPRINTF("     PPU in Progress: %d\n", r.ppu_in_progress);
    DPRINTF("   Current PPU Plane: %d\n", r.ppu_plane);
    DPRINTF("  Plane Reqd for PPU: %d\n", r.ppu_max_planes);
    DPRINTF("Current Rack numbers: \n");
    for (uint32_t i = 0; i <= FSDB_MAX_RACK_NUM; i++)
        if (fsdbagg_rack(i) != nullptr) DPRINTF("         Rack number: %d\n", i);
}

void display_rack(char **w) {
    if (w[2] == nullptr) return DPRINTF("Rack number not provided\n");
    const uint32_t rack = num(w[2]);
    fsdb_rack_db *rk = nullptr;
    if (fsdb_is_this_rack_valid(rack, &rk) != 0 || rk == nullptr)
        return DPRINTF("Rack number %d not available\n", rack);
    DPRINTF("     Rack number   : %d\n", rack);
    DPRINTF("     Rack Type     : %d\n", rk->rack_type);
    DPRINTF("   Chassis number  : %d\n", rk->chassis_num);
    DPRINTF("   Rack serial     : %s\n", rk->serial);
    DPRINTF("   Rack CMState    : %d\n", rk->cm_state);
    DPRINTF("   Rack ConnState  : %d\n", rk->conn_state);
    DPRINTF("   Rack ConnMap     \n");
    for (uint32_t i = 0; i < 4; i++) DPRINTF("               [%d]: 0x%16.16lx\n", i, rk->conn_map[i]);
    DPRINTF("   Number of cards : %d\n", rk->num_cards);
    DPRINTF("Available of cards : ");
    for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++)
        if (rk->card[s].valid) DPRINTF(" %d ", s);
    DPRINTF("\n");
    for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++)
        if (rk->card[s].valid)
            DPRINTF("    Card Number %d : asics %d  and %d link in each asic\n", s, rk->card[s].num_asics,
                    rk->card[s].asic[0].num_links);
    DPRINTF("Rack has Client    : ");
    DPRINTF(rk->client != nullptr ? " Yes\n" : " No\n");
}

// Rack and slot of two words; false (the line printed) when one is missing.
bool rack_slot(const char *rack_w, const char *slot_w, uint32_t *rack, uint32_t *slot) {
    if (rack_w == nullptr || slot_w == nullptr) {
        DPRINTF(rack_w == nullptr ? "Rack number not provided\n" : "Slot number not provided\n");
        return false;
    }
    *rack = num(rack_w);
    *slot = num(slot_w);
    return true;
}

// The card of two words; false (the line printed) when missing or absent.
bool card_of(const char *rack_w, const char *slot_w, uint32_t *rack, uint32_t *slot, fsdb_card_db **c) {
    if (!rack_slot(rack_w, slot_w, rack, slot)) return false;
    if (fsdb_is_this_slot_valid(*rack, *slot, nullptr, c) != 0 || *c == nullptr) {
        DPRINTF(" Slot %d in Rack %d not available\n", *slot, *rack);
        return false;
    }
    return true;
}

void display_card(char **w) {
    uint32_t rack = 0, slot = 0;
    fsdb_card_db *c = nullptr;
    if (!card_of(w[3], w[4], &rack, &slot, &c)) return;
    DPRINTF(" FSDB slot info for slot %d in rack %d :\n", slot, rack);
    DPRINTF("                              slot_num : %d\n", c->slot_num);
    DPRINTF("                             card_type : %d\n", c->card_type);
    DPRINTF("                           admin_state : %d\n", c->admin_state);
    DPRINTF("                            oper_state : %d\n", c->oper_state);
    DPRINTF("                      Mapped plane_num : %d\n", c->plane_num);
    DPRINTF("                             Num Asics : %d\n", c->num_asics);
    DPRINTF("         CXP Admin State (in bit maps) : 0x%lx\n", c->cxp_admin_state);
    DPRINTF("                       PPU in Progress : %d\n", c->ppu_in_progress);
    DPRINTF("                        Card PPU State : %d\n", c->ppu_state);
    DPRINTF("          Pending Sync status to driver:\n");
    DPRINTF("                            Card Admin : %s\n", yes_no(c->card_admin_pending));
    DPRINTF("                            Asic Admin : %s\n", yes_no(c->asic_admin_pending));
    DPRINTF("                             CXP Admin : %s\n", yes_no(c->cxp_admin_pending));
    DPRINTF("     Pending Sync status to Aggregator :\n");
    DPRINTF("                             Card Oper : %s\n", yes_no(c->card_oper_pending));
    DPRINTF("                             Asic Oper : %s\n", yes_no(c->asic_oper_pending));
    DPRINTF("                             CXP  Oper : %s\n", yes_no(c->cxp_oper_pending));
}

// Rack, slot and ASIC of words 1 to 3; false (the line printed) when one is missing or absent.
bool asic_of(char **w, uint32_t *rack, uint32_t *slot, uint32_t *asic, fsdb_asic_db **a) {
    if (w[1] == nullptr || w[2] == nullptr || w[3] == nullptr) {
        DPRINTF("Asic Invalid\n");
        return false;
    }
    *rack = num(w[1]);
    *slot = num(w[2]);
    *asic = num(w[3]);
    if (fsdb_is_this_asic_valid(*rack, *slot, *asic, nullptr, nullptr, a) != 0 || *a == nullptr) {
        DPRINTF(" Asic %d Slot %d in Rack %d not available\n", *asic, *slot, *rack);
        return false;
    }
    return true;
}

// Two words of a link map: links 64..127 and 0..63 of those below n that pass.
template <class Pred>
void link_words(const fsdb_link_db *links, uint32_t n, Pred pass, uint64_t *hi, uint64_t *lo) {
    *hi = *lo = 0;
    for (uint32_t l = 0; l < n && l < 128 && l < FSDB_MAX_LINKS; l++)
        if (pass(links[l])) *(l < 64 ? lo : hi) |= 1ull << (l % 64);
}

void print_link_line(const char *head, const fsdb_link_db &l) {
    const fsdb_link_id &t = l.this_link, &n = l.neig_link;
    DPRINTF(" %s %d.%d.%d.%d cxp_id %d/%d", head, t.asic_id.rack_num, t.asic_id.slot_num, t.asic_id.asic_instance,
            t.link_num, t.cxp_instance, t.cxp_fiber_id);
    if (n.link_stage != 0)
        DPRINTF(" Neighbour %d.%d.%d.%d cxp_id %d/%d\n", n.asic_id.rack_num, n.asic_id.slot_num,
                n.asic_id.asic_instance, n.link_num, n.cxp_instance, n.cxp_fiber_id);
    else
        DPRINTF(" Neighbour NULL\n");
}

void display_asic(char **w) {
    uint32_t rack = 0, slot = 0, asic = 0;
    fsdb_asic_db *a = nullptr;
    if (!asic_of(w, &rack, &slot, &asic, &a)) return;
    const uint32_t n = a->num_links < FSDB_MAX_LINKS ? a->num_links : FSDB_MAX_LINKS;
    DPRINTF("FSDB Asic info for %d/%d/%d :\n", rack, slot, asic);
    DPRINTF("     admin_state : %s\n", a->admin_state == FSDB_ASIC_ADMIN_UP     ? "Up"
                                       : a->admin_state == FSDB_ASIC_ADMIN_DOWN ? "Down"
                                                                                : "N/A");
    DPRINTF("     Oper_state  : %s\n", a->oper_state == FSDB_ASIC_OPER_UP     ? "Up"
                                       : a->oper_state == FSDB_ASIC_OPER_DOWN ? "Down"
                                                                              : "N/A");
    DPRINTF("     Num  Links  : %d\n", a->num_links);
    for (uint32_t i = 0; i < FSDB_MAX_LINKS / 64; i++)
        DPRINTF(" Rx.Dr Up Pndng%d : 0x%lx\n", i, a->rx_drv_update_pending.word[i]);
    for (uint32_t i = 0; i < FSDB_MAX_LINKS / 64; i++)
        DPRINTF(" Tx.Dr Up Pndng%d : 0x%lx\n", i, a->tx_drv_update_pending.word[i]);
    for (uint32_t i = 0; i < FSDB_MAX_LINKS / 64; i++)
        DPRINTF(" Rx.Agg.Up Pndng%d : 0x%lx\n", i, a->rx_agg_update_pending.word[i]);
    for (uint32_t i = 0; i < FSDB_MAX_LINKS / 64; i++)
        DPRINTF(" Tx.Agg.Up Pndng%d : 0x%lx\n", i, a->tx_agg_update_pending.word[i]);
    uint64_t hi = 0, lo = 0;
    const auto admin_up = [](const fsdb_link_db &l) { return l.admin_state == FSDB_LINK_ADMIN_UP; };
    const auto oper_up = [](const fsdb_link_db &l) { return l.oper_state == FSDB_LINK_OPER_UP; };
    link_words(a->rx_links, n, admin_up, &hi, &lo);
    DPRINTF("   RxLink Admn2 : 0x%lx Admn1 0x%lx\n", hi, lo);
    link_words(a->tx_links, n, admin_up, &hi, &lo);
    DPRINTF("   TxLink Admn2 : 0x%lx Admn1 0x%lx\n", hi, lo);
    link_words(a->rx_links, n, oper_up, &hi, &lo);
    DPRINTF("   RxLink Oper2 : 0x%lx Oper1 0x%lx\n", hi, lo);
    link_words(a->tx_links, n, oper_up, &hi, &lo);
    DPRINTF("   TxLink Oper2 : 0x%lx Oper1 0x%lx\n", hi, lo);
    for (uint32_t l = 0; l < n; l++) print_link_line("RXLINK", a->rx_links[l]);
    for (uint32_t l = 0; l < n; l++) print_link_line("TXLINK", a->tx_links[l]);
}

void fsdbagg_display_bport_stats(char **w) {
    uint32_t rack = 0, slot = 0;
    fsdb_card_db *c = nullptr;
    if (!card_of(w[1], w[2], &rack, &slot, &c)) return;
    DPRINTF("FSDBAGG bundle stats for slot %d in rack %d :\n", slot, rack);
    for (uint32_t b = 0; b < FSDB_MAX_CXP; b++) {
        const fsdb_bport_stats &s = c->bport_stats[b];
        DPRINTF(" %d/%d cxp %d rx_data_cells: %lu\n", rack, slot, b, s.rx_data_cells);
        DPRINTF(" %d/%d cxp %d tx_data_cells: %lu\n", rack, slot, b, s.tx_data_cells);
        DPRINTF(" %d/%d cxp %d rx_ce_cells  : %lu\n", rack, slot, b, s.rx_ce_cells);
        DPRINTF(" %d/%d cxp %d rx_uce_cells : %lu\n", rack, slot, b, s.rx_uce_cells);
        DPRINTF(" %d/%d cxp %d rx_pe_cells  : %lu\n", rack, slot, b, s.rx_pe_cells);
        DPRINTF(" %d/%d cxp %d last_clear   : %lu\n\n", rack, slot, b, static_cast<uint64_t>(s.last_clear));
    }
}

void fsdbagg_set_plane_admin(char **w) {
    if (w[1] == nullptr) return DPRINTF("Plane number not provided\n");
    const uint32_t plane = num(w[1]);
    const uint32_t admin = admin_word(w[2], false);
    if (admin == kAdminInvalid) return DPRINTF("Invalid admin state\n");
    if (int rc = fsdbagg_proc_plane_admin(plane, admin, 1); rc != 0)
        DPRINTF("Plane %d admin set error 0x%lx\n", plane, static_cast<uint64_t>(rc));
    else
        DPRINTF("Succeful Plane %d admin set", plane);
}

void fsdbagg_set_card_admin(char **w) {
    uint32_t v[2];
    wardo_debug_set(1);
    fprintf(stderr, "%s Enter\n", __func__);
    if (split(w[1], v, 2) < 2) return DPRINTF("Card Invalid\n");
    fprintf(stderr, " r %s c %s r %d c %d\n", w[1], w[2] != nullptr ? w[2] : "", v[0], v[1]);
    const uint32_t admin = admin_word(w[2], false);
    if (admin == kAdminInvalid) return DPRINTF("Invalid admin state\n");
    if (int rc = fsdbagg_proc_card_admin(v[0], v[1], admin); rc != 0)
        DPRINTF("Card %d/%d admin set error 0x%lx \n", v[0], v[1], static_cast<uint64_t>(rc));
    else
        DPRINTF("Succesful Card %d/%d admin set", v[0], v[1]);
}

void fsdbagg_set_asic_admin(char **w) {
    uint32_t v[3];
    if (split(w[1], v, 3) < 3) return DPRINTF("Asic Invalid\n");
    const uint32_t admin = admin_word(w[2], false);
    if (admin == kAdminInvalid) return DPRINTF("Invalid admin state\n");
    if (int rc = fsdbagg_proc_asic_admin(v[0], v[1], v[2], admin); rc != 0)
        DPRINTF("Asic %d/%d/%d admin set error 0x%lx \n", v[0], v[1], v[2], static_cast<uint64_t>(rc));
    else
        DPRINTF("Succesful Asic %d/%d/%d admin set", v[0], v[1], v[2]);
}

void fsdbagg_set_link_admin(char **w) {
    uint32_t v[4];
    if (split(w[1], v, 4) < 4 || w[2] == nullptr) return DPRINTF("Link Invalid\n");
    const uint32_t end = num(w[2]);
    const uint32_t admin = admin_word(w[3], true);
    if (admin == kAdminInvalid) return DPRINTF("Invalid admin state\n");
    if (end < v[3]) return DPRINTF("end_link should be greater than start_link\n");
    uint32_t ok = 0, failed = 0;
    for (uint32_t l = v[3]; l <= end && l < FSDB_MAX_LINKS; l++) {
        if (int rc = fsdbagg_proc_link_admin(v[0], v[1], v[2], l, admin, 0); rc != 0) {
            DPRINTF("Link %d/%d/%d/%d admin set error 0x%lx \n", v[0], v[1], v[2], l, static_cast<uint64_t>(rc));
            failed++;
        } else {
            ok++;
        }
    }
    DPRINTF("Asic %d/%d/%d link admin set start_link %d end_link %d Success %d Error %d\n", v[0], v[1], v[2], v[3], end,
            ok, failed);
}

// The card-manager card type of a slot: 0 line card, 3 fabric card, -1 neither.
int cm_type_of(uint32_t slot) {
    if (fabric_hal_verify_phy_slot_num_lc(static_cast<int32_t>(slot))) return 0;
    if (fabric_hal_verify_phy_slot_num_fc(static_cast<int32_t>(slot), 0)) return 3;
    return -1;
}

void fsdb_add_card(char **w) {
    uint32_t rack = 0, slot = 0;
    if (!rack_slot(w[3], w[4], &rack, &slot)) return;
    const int type = cm_type_of(slot);
    if (type < 0) return DPRINTF("Invalid Slot number %d\n", slot);
    const int rc = fsdbagg_cm_add_and_update_card(rack, slot, static_cast<uint32_t>(type), 3, "01234", 0x420833, 0, 0);
    DPRINTF("Card add error code 0x%lx\n", static_cast<uint64_t>(rc));
}

void fsdb_remove_card(char **w) {
    uint32_t rack = 0, slot = 0;
    if (!rack_slot(w[3], w[4], &rack, &slot)) return;
    const int type = cm_type_of(slot);
    if (type < 0) return DPRINTF("Invalid Slot number %d\n", slot);
    DPRINTF("card type is %d in Slot number %d\n", type, slot);
    DPRINTF("Card remove error code 0x%lx\n", static_cast<uint64_t>(fsdbagg_cm_remove_card(rack, slot)));
}

void plane_states(const uint32_t *uc, const uint32_t *mc) {
    const uint32_t n = fsdbagg_num_planes();
    DPRINTF("Plane    1     2     3     4     5     6\n");
    DPRINTF("Ucast");
    for (uint32_t p = 0; p < n; p++) DPRINTF("   %s", fsdb_get_plane_str(uc[p]));
    DPRINTF("\nMcast");
    for (uint32_t p = 0; p < n; p++) DPRINTF("   %s", fsdb_get_plane_str(mc[p]));
    DPRINTF("\n");
}

void display_pla(char **) {
    const fsdb_router_db &r = router();
    DPRINTF("Number of fapids : %d\n", r.num_fapids);
    for (uint32_t i = 0; i < r.num_fapids && i < FSDBAGG_MAX_FABIDS; i++) {
        if (i != 0 && i % 10 == 0) DPRINTF("\n");
        DPRINTF(" %d : ", r.fapids[i]);
    }
    DPRINTF("\n");
    plane_states(r.ucast_plane_state, r.mcast_plane_state);
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        DPRINTF("Rack Number : %d\n", rack);
        plane_states(rk->ucast_plane_state, rk->mcast_plane_state);
        for (uint32_t s = 0; s < FSDB_MAX_SLOTS; s++) {
            const fsdb_card_db &c = rk->card[s];
            if (!c.valid || !(c.card_type == 3 || c.card_type == 4 || c.card_type == 5 || c.card_type == 27)) continue;
            for (uint32_t a = 0; a < c.num_asics && a < FSDB_MAX_ASICS; a++) {
                if (c.asic_pla[a] == nullptr) continue;
                DPRINTF("Card %d S1ASIC %d", s, a);
                DPRINTF(" UCAST   %s", fsdb_get_plane_str(c.asic_pla[a]->uc_plane_state));
                DPRINTF(" MCAST  %s", fsdb_get_plane_str(c.asic_pla[a]->mc_plane_state));
                DPRINTF("\n");
            }
        }
    }
}

void fsdbagg_ppu_start(char **) {
    if (fsdbagg_proc_ppu_cmd_fn_p != nullptr) fsdbagg_proc_ppu_cmd_fn_p(1);
}

void fsdbagg_ppu_stop(char **) {
    if (fsdbagg_ppu_abandon_fn_p != nullptr) fsdbagg_ppu_abandon_fn_p(0);
}

void fsdbagg_ppu_max_plane(char **w) {
    if (router().ppu_in_progress) return DPRINTF("PPU in progress, please try later!!!\n");
    const uint32_t n = w[2] != nullptr ? num(w[2]) : 0;
    const uint32_t planes = fabric_hal_max_num_fcs_per_lcc();
    if (n > 0 && n <= planes) {
        router().ppu_max_planes = n;
        DPRINTF("Max planes required for PPU = %d\n", n);
    } else {
        DPRINTF(" Max Plane value %d is invalid. Should be > 0 and < %d \n", n, planes);
    }
}

// One row of the link dump: the field, then its TX and RX values.
void row(const char *name, uint32_t tx, uint32_t rx, bool hex) {
    DPRINTF(hex ? "%-44s: %-15x%-15x\n" : "%-44s: %-15d%-15d\n", name, tx, rx);
}

void dump_id(const char *prefix, const fsdb_link_id &t, const fsdb_link_id &r) {
    char name[64];
    const auto f = [&](const char *field, uint32_t tv, uint32_t rv, bool hex) {
        snprintf(name, sizeof name, "%s.%s", prefix, field);
        row(name, tv, rv, hex);
    };
    f("asic_id.rack_type", t.asic_id.rack_type, r.asic_id.rack_type, true);
    f("asic_id.rack_num", t.asic_id.rack_num, r.asic_id.rack_num, true);
    f("asic_id.slot_num", t.asic_id.slot_num, r.asic_id.slot_num, false);
    f("asic_id.asic_type", t.asic_id.asic_type, r.asic_id.asic_type, false);
    f("asic_id.asic_instance", t.asic_id.asic_instance, r.asic_id.asic_instance, false);
    f("link_type", t.link_type, r.link_type, false);
    f("link_stage", t.link_stage, r.link_stage, false);
    f("link_num", t.link_num, r.link_num, false);
    f("phy_link_num", t.phy_link_num, r.phy_link_num, false);
    f("cdr_instance", t.cdr_instance, r.cdr_instance, false);
    f("rx_cdr_lane_id", t.rx_cdr_lane_id, r.rx_cdr_lane_id, false);
    f("tx_cdr_lane_id", t.tx_cdr_lane_id, r.tx_cdr_lane_id, false);
    f("link_pd_card_type", t.link_pd_card_type, r.link_pd_card_type, true);
    f("power_mode", t.power_mode, r.power_mode, false);
    f("cxp_instance", t.cxp_instance, r.cxp_instance, false);
    f("cxp_fiber_id", t.cxp_fiber_id, r.cxp_fiber_id, false);
    f("cxp_type", t.cxp_type, r.cxp_type, false);
    f("cxp_oper_type", t.cxp_oper_type, r.cxp_oper_type, false);
}

void dump_link_info(char **w) {
    uint32_t rack = 0, slot = 0, asic = 0;
    fsdb_asic_db *a = nullptr;
    if (!asic_of(w, &rack, &slot, &asic, &a)) return;
    if (w[4] == nullptr) return DPRINTF("Link Invalid\n");
    const uint32_t link = num(w[4]);
    if (link > 143 || link >= FSDB_MAX_LINKS) return DPRINTF(" link number not valid %d \n", link);
    const fsdb_link_db &tx = a->tx_links[link], &rx = a->rx_links[link];
    const char *rule = "=================================================================\n";
    DPRINTF("%s : RACK %d SLOT %d UNIT %d LINK %d:", __func__, rack, slot, asic, link);
    DPRINTF("\n%s", rule);
    DPRINTF("%-44s  %-15s%-15s\n", "", "TX", "RX");
    DPRINTF("%s", rule);
    row("valid", tx.valid, rx.valid, false);
    row("admin_state", tx.admin_state, rx.admin_state, true);
    row("oper_state", tx.oper_state, rx.oper_state, true);
    row("error_state", tx.error_state, rx.error_state, true);
    dump_id("this_link", tx.this_link, rx.this_link);
    dump_id("neig_link", tx.neig_link, rx.neig_link);
    DPRINTF("%s", rule);
}

// The command table: 16 rows, then the row that ends it.
const wardo_cmd_t fsdbagg_cmd[] = {
    {"display router", display_router},
    {"display rack <racknum>", display_rack},
    {"display slot rack <rack> <slot>", display_card},
    {"display_asic <rack> <slot> <asic> ", display_asic},
    {"display_bport_stats <rack> <slot>", fsdbagg_display_bport_stats},
    {"plane <plane> <enable/disable> ", fsdbagg_set_plane_admin},
    {"card <rack/card> <enable/disable> ", fsdbagg_set_card_admin},
    {"asic <rack/card/asic> <enable/disable> ", fsdbagg_set_asic_admin},
    {"link <rack/card/asic/start_link> <end_link> <enable/disable> ", fsdbagg_set_link_admin},
    {"add card rack <rack> <slot>", fsdb_add_card},
    {"remove card rack <rack> <slot>", fsdb_remove_card},
    {"aggpla", display_pla},
    {"ppu start", fsdbagg_ppu_start},
    {"ppu stop", fsdbagg_ppu_stop},
    {"ppu max_plane <num_plane>", fsdbagg_ppu_max_plane},
    {"dump_link_info <rack> <slot> <asic> <link>", dump_link_info},
    {nullptr, nullptr},
};

}  // namespace

extern "C" {

const char *fsdb_get_plane_str(uint32_t state) {
    switch (state) {
    case 1:
        return "DN";
    case 2:
        return "SU";
    case 3:
        return "UP";
    default:
        return "NA";
    }
}

int fsdbagg_proc_card_admin(uint32_t rack, uint32_t slot, uint32_t state) {
    if (rack > FSDB_MAX_RACK_NUM) return FSDBAGG_ERR_RACK_RANGE;
    if (slot >= FSDB_MAX_SLOTS) return FSDBAGG_ERR_SLOT_RANGE;
    fsdbagg_admin_config[rack][slot].card_admin = state;
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    if (uint32_t rc = fsdb_is_this_slot_valid(rack, slot, &rk, &c); rc != 0) return static_cast<int>(rc);
    c->admin_state = state;
    c->card_admin_pending = 1;
    if (rk->client == nullptr) return 0;
    return fsdb_card_update_request(rack, c, 1, fsdbagg_send_card_update_req, 2, rk->client, 0, 0);
}

int fsdbagg_proc_asic_admin(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t state) {
    if (rack > FSDB_MAX_RACK_NUM) return FSDBAGG_ERR_RACK_RANGE;
    if (slot >= FSDB_MAX_SLOTS) return FSDBAGG_ERR_SLOT_RANGE;
    if (asic >= FSDB_MAX_ASICS) return 261;
    fsdbagg_admin_config[rack][slot].asic[asic].asic_admin = state;
    fsdb_rack_db *rk = nullptr;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    if (uint32_t rc = fsdb_is_this_asic_valid(rack, slot, asic, &rk, &c, &a); rc != 0) return static_cast<int>(rc);
    if (a->admin_state == state) return 0;
    fsdb_set_asic_admin_state(a, state);
    c->asic_admin_pending |= 1u << asic;
    if (rk->client == nullptr) return 0;
    return fsdb_card_update_request(rack, c, 1, fsdbagg_send_card_update_req, 2, rk->client, 0, 0);
}

int fsdbagg_wardo_init(void) {
    const int role = router().ha_role == 1 ? 1 : 2;
    if (wardo_srvr_init(fsdbagg_loopa, fsdbagg_cmd, program_invocation_short_name, role,
                        static_cast<int>(fsdbagg_my_rack_num), 255, 255) != 0) {
        syslog(LOG_CRIT, "failed to wardo_srvr_init");
        return 1;
    }
    return 0;
}

}  // extern "C"
