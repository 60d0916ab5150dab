// The driver's debug displays (ASIC and link records, bundle-port counters,
// far-end and multicast data, event history) and the retimer commands, which
// hand the typed numbers to the platform HAL and print what comes back.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_fgid.h"
#include "sfe_hal_retimer.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfedebug.h"
#include "sfedebug_usage.h"
#include "trevant.h"

extern "C" {

namespace {

#define RULE65 "================================================================="

// Slot and ASIC of words 1 and 2, checked against the card; the unit out.
bool slot_asic(char **w, const char *usage, int *unit) {
    if (!sfedebug_has_words(w, 3, usage)) return false;
    const int slot = atoi(w[1]), asic = atoi(w[2]);
    if (!sfedebug_slot_ok(slot)) return false;
    const int n = static_cast<int>(kolvane_info_p->card[slot].num_sfe_asics);
    if (asic < 0 || asic >= n) {
        sfedebug_refuse("asic", asic);
        return false;
    }
    *unit = slot * static_cast<int>(sfedebug_asics_per_card()) + asic;
    // A slot beyond the driver's units (six ASICs a card) has no device record.
    if (*unit >= SFE_MAX_UNITS) {
        sfedebug_refuse("slot", slot);
        return false;
    }
    return true;
}

const char *up_down(uint32_t v, uint32_t up, uint32_t down) { return v == up ? "Up" : v == down ? "Down" : "N/A"; }

const char *stage_name(uint32_t s) { return s < 6 ? sfe_link_stage[s] : "---"; }
const char *node_stage_name(uint32_t s) { return s < 8 ? bcm_node_stage[s] : "---"; }

// " %X/%s%d/%d/%d" with "FC" before the slot of another rack, then the two stage texts.
void print_end(const sfe_link_info_t &e) {
    const bool other_rack = e.asic_id.rack_num != kolvane_info_p->rack_num;
    DPRINTF(" %X/%s%d/%d/%d", e.asic_id.rack_num, other_rack ? "FC" : "", static_cast<int>(e.asic_id.log_slot_num),
            static_cast<int>(e.asic_id.asic_instance), static_cast<int>(e.link_num));
    DPRINTF(" %s %s", stage_name(e.link_stage), node_stage_name(e.node_stage));
}

void print_this_end(int slot, int asic, int link, const sfe_link_info_t &e) {
    DPRINTF("\n %X/FC%d/%d/%d", static_cast<unsigned>(kolvane_info_p->rack_num), slot, asic, link);
    DPRINTF(" %s %s", stage_name(e.link_stage), node_stage_name(e.node_stage));
}

}  // namespace

// ---- names of the link records' states ----

const char *sfedebug_admin_name(uint32_t s) {
    static const char *const extra[] = {"ER", "ERA"};
    if (s < 3) return sfe_link_admin_state[s];
    return s < 5 ? extra[s - 3] : "---";
}

const char *sfedebug_oper_name(uint32_t s) {
    static const char *const extra[] = {"CD", "ER", "ERC", "PSH"};
    if (s < 3) return sfe_link_oper_state[s];
    return s < 7 ? extra[s - 3] : "---";
}

const char *sfedebug_error_name(uint32_t s) { return s < 2 ? sfe_link_error_state[s] : "---"; }

// ---- ASIC and router displays ----

void display_router(char **) { DPRINTF("Lumbra Router info:\n"); }
void display_card(char **) { DPRINTF("Lumbra Card info:\n"); }

void display_asic(char **w) {
    int unit = 0;
    if (!slot_asic(w, U_ASIC, &unit)) return;
    const int slot = atoi(w[1]), asic = atoi(w[2]);
    const kolvane_info_t *k = kolvane_info_p;
    const sfe_device_ctx_t &d = k->device[unit];
    DPRINTF("SFE Asic info for R/S/A %d/%d/%d :\n", static_cast<int>(k->rack_num), slot, asic);
    DPRINTF("     admin_state : %s\n", up_down(d.admin_state, 0, 1));
    const uint32_t state = __atomic_load_n(&tsapi_p->unit[unit].state, __ATOMIC_ACQUIRE);
    DPRINTF("\n                 asic_state : %s", state < SFE_ASIC_STATE_MAX ? SFE_ASIC_STATE[state] : "");
    DPRINTF("\n                 Oper_state : %s", up_down(d.asic_oper_state, 1, 2));
    DPRINTF("\n                  fab_plane : %d", static_cast<int>(d.fab_plane));
    DPRINTF("\n                  fab_group : %d", static_cast<int>(d.fab_group));
    DPRINTF("\n                is_plane_up : %d", static_cast<int>(d.is_plane_up));
    DPRINTF("\n      is_plane_conf_pending : %d", d.is_plane_conf_pending);
    DPRINTF("\nis_any_tx_link_conf_pending : %016lx-%016lx", d.tx_link_conf_pending[1], d.tx_link_conf_pending[0]);
    DPRINTF("\nis_any_rx_link_conf_pending : %016lx-%016lx", d.rx_link_conf_pending[1], d.rx_link_conf_pending[0]);
    DPRINTF("\n            last_init_cause : %d", static_cast<int>(d.last_init_cause));
    DPRINTF("\n         asic_reset_pending : %d", d.asic_reset_pending);
    DPRINTF("\n            is_module_enabled : %d", d.is_module_enabled);
    DPRINTF("\n            is_topo_pending : %d", d.is_topo_pending);

    DPRINTF("\n Rxlink: Rack/Slot/Asic/Link link_stage ");
    DPRINTF("\n Neighbour: Rack/Slot/Asic/Link link_stage \n");
    DPRINTF("----------------------------------------------------------------------------------------------------");
    DPRINTF("\n Rxlink            farend            fared_hw          admin error oper to_fsdb reason flaps");
    DPRINTF("\n Rxlink            farend            fared_hw          (R/S/A/L stage node_stage)");
    DPRINTF("\n Rxlink            farend            fared_hw          (states: admin, error, oper)");
    DPRINTF("\n Rxlink            farend            fared_hw          (oper last sent to the rack server)");
    for (int l = 0; l < SFE_MAX_LINKS; l++) {
        const sfe_rx_link_t &rx = d.rx_link[l];
        if (rx.is_link_valid != 1) continue;
        print_this_end(slot, asic, l, rx.this_link);
        print_end(rx.far_end_link);
        print_end(rx.far_end_link_hw);
        DPRINTF(" %s %s %s %s", sfedebug_admin_name(rx.admin_state), sfedebug_error_name(rx.error_state),
                sfedebug_oper_name(rx.oper_state), sfedebug_oper_name(rx.oper_state_to_fsdb));
        DPRINTF(" %d %d", static_cast<int>(rx.down_reason), static_cast<int>(rx.flap_cnt));
    }
    for (int l = 0; l < SFE_MAX_LINKS; l++) {
        const sfe_tx_link_t &tx = d.tx_link[l];
        if (tx.is_link_valid != 1) continue;
        print_this_end(slot, asic, l, tx.this_link);
        print_end(tx.far_end_link);
        DPRINTF("%20s", "");
        DPRINTF(" %s %s %s", sfedebug_admin_name(tx.admin_state), sfedebug_error_name(tx.error_state),
                sfedebug_oper_name(tx.oper_state));
        DPRINTF(" %d", static_cast<int>(tx.link_config_attempts));
    }
    DPRINTF("\n");
}

// ---- one link's records ----

namespace {

enum Form { kDec, kHex };

// A row of the link dump: the TX value (none: blank) and the RX value (none: blank).
void row(const char *name, Form form, const uint32_t *tx, const uint32_t *rx) {
    char t[32] = "", r[32] = "";
    const char *fmt = form == kHex ? "0x%x" : "%d";
    if (tx != nullptr) snprintf(t, sizeof t, fmt, *tx);
    if (rx != nullptr) snprintf(r, sizeof r, fmt, *rx);
    DPRINTF("%-44s: %-15s %s\n", name, t, r);
}

void info_rows(const char *prefix, const sfe_link_info_t &tx, const sfe_link_info_t &rx) {
    struct Field {
        const char *name;
        uint32_t sfe_link_info_t::*word;
    };
    static const Field kFields[] = {
        {"link_type", &sfe_link_info_t::link_type},         {"link_stage", &sfe_link_info_t::link_stage},
        {"link_num", &sfe_link_info_t::link_num},           {"cdr_slice_num", &sfe_link_info_t::cdr_slice_num},
        {"cdr_port_num", &sfe_link_info_t::cdr_port_num},   {"cdr_rx_lane", &sfe_link_info_t::cdr_rx_lane},
        {"cdr_tx_lane", &sfe_link_info_t::cdr_tx_lane},     {"link_pd_card_type", &sfe_link_info_t::link_pd_card_type},
        {"phy_link_num", &sfe_link_info_t::phy_link_num},   {"cxp_type", &sfe_link_info_t::cxp_type},
        {"cxp_oper_type", &sfe_link_info_t::cxp_oper_type},
    };
    struct IdField {
        const char *name;
        uint32_t sfe_asic_id_t::*word;
    };
    static const IdField kIds[] = {
        {"asic_id.asic_type", &sfe_asic_id_t::asic_type},
        {"asic_id.rack_num", &sfe_asic_id_t::rack_num},
        {"asic_id.phy_slot_num", &sfe_asic_id_t::phy_slot_num},
        {"asic_id.log_slot_num", &sfe_asic_id_t::log_slot_num},
        {"asic_id.asic_instance", &sfe_asic_id_t::asic_instance},
        {"asic_id.sfe_asic_system_id", &sfe_asic_id_t::sfe_asic_system_id},
    };
    std::string name;
    for (const IdField &f : kIds) {
        name = std::string(prefix) + "." + f.name;
        row(name.c_str(), f.word == &sfe_asic_id_t::rack_num ? kHex : kDec, &(tx.asic_id.*f.word),
            &(rx.asic_id.*f.word));
    }
    for (const Field &f : kFields) {
        name = std::string(prefix) + "." + f.name;
        row(name.c_str(), f.word == &sfe_link_info_t::link_pd_card_type ? kHex : kDec, &(tx.*f.word), &(rx.*f.word));
    }
}

}  // namespace

void sfe_dump_link(char **w) {
    if (!sfedebug_has_words(w, 3, U_DUMP_LINK)) return;
    const int unit = atoi(w[1]), link = atoi(w[2]);
    if (!sfedebug_unit_ok(unit) || !sfedebug_link_ok(link)) return;
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    const sfe_tx_link_t &tx = d.tx_link[link];
    const sfe_rx_link_t &rx = d.rx_link[link];
    DPRINTF("%s : UNIT %d LINK %d:\n" RULE65 "\n", w[0], unit, link);
    DPRINTF("%-44s  %-15s %s\n" RULE65 "\n", "", "TX", "RX");
    const uint32_t tv = tx.is_link_valid, rv = rx.is_link_valid;
    row("is_link_valid", kDec, &tv, &rv);
    row("speed", kDec, &tx.speed, &rx.speed);
    row("cxp_id", kDec, &tx.cxp_id, &rx.cxp_id);
    row("cxp_link_id", kDec, &tx.cxp_link_id, &rx.cxp_link_id);
    row("admin_state", kHex, &tx.admin_state, &rx.admin_state);
    row("oper_state", kHex, &tx.oper_state, &rx.oper_state);
    row("oper_state_to_fsdb", kHex, &tx.oper_state_to_fsdb, &rx.oper_state_to_fsdb);
    row("flap_cnt", kHex, nullptr, &rx.flap_cnt);
    row("error_state", kHex, &tx.error_state, &rx.error_state);
    row("link_event", kHex, &tx.link_event, &rx.link_event);
    row("link_event_from_rxlos_thread", kHex, &tx.link_event_from_rxlos_thread, &rx.link_event_from_rxlos_thread);
    row("total_num_of_resets", kHex, nullptr, &rx.total_num_of_resets);
    DPRINTF("%-44s: TX %s [%s %d]\n", "link_fsm_state", get_sfe_tx_state_name(tx.link_fsm_state),
            get_sfe_tx_timer_name(tx.fsm_timer), static_cast<int>(tx.fsm_timer_count));
    DPRINTF("%-44s  RX %s [%s %d]\n", "", get_sfe_rx_state_name(rx.link_fsm_state), get_sfe_rx_timer_name(rx.fsm_timer),
            static_cast<int>(rx.fsm_timer_count));
    info_rows("this_link", tx.this_link, rx.this_link);
    info_rows("far_end_link", tx.far_end_link, rx.far_end_link);
    DPRINTF(RULE65 "\n");
}

// ---- bundle ports, far ends, multicast, event history ----

void sfe_dump_bport_stats(char **w) {
    if (!sfedebug_has_words(w, 2, U_BPORT)) return;
    const int slot = atoi(w[1]);
    if (!sfedebug_slot_ok(slot)) return;
    const sfe_card_ctx_t &c = kolvane_info_p->card[slot];
    DPRINTF(" slot %d cxp_avail_bitmap: 0x%lx\n", slot, c.cxp_avail_bitmap);
    for (int i = 0; i < SFE_MAX_CXP; i++) {
        const sfe_bport_stats_t &b = c.bport_stats[i];
        DPRINTF(" slot %d cxp %d rx_data_cells: %lu\n", slot, i, b.rx_data_cells);
        DPRINTF(" slot %d cxp %d tx_data_cells: %lu\n", slot, i, b.tx_data_cells);
        DPRINTF(" slot %d cxp %d rx_ce_cells  : %lu\n", slot, i, b.rx_ce_cells);
        DPRINTF(" slot %d cxp %d rx_uce_cells : %lu\n", slot, i, b.rx_uce_cells);
        DPRINTF(" slot %d cxp %d rx_pe_cells  : %lu\n", slot, i, b.rx_pe_cells);
        DPRINTF(" slot %d cxp %d last_clear   : %lu\n\n", slot, i, b.last_clear);
    }
    DPRINTF(" UT cmd, not to use in normal condition. Create /tmp/stats before UT\n");
}

void sfe_dump_far_end_mask(char **w) {
    if (!sfedebug_has_words(w, 2, U_FAR_END_MASK)) return;
    const int unit = atoi(w[1]);
    if (!sfedebug_unit_ok(unit)) return;
    const kolvane_info_t *k = kolvane_info_p;
    const sfe_device_ctx_t &d = k->device[unit];
    DPRINTF("%s: unit %d group %d lrc 0x%lx 0x%lx 0x%lx asic 0x%lx 0x%lx\n", w[0], unit,
            static_cast<int>(d.fgid_mcast_group), d.fgid_lrc_groups, k->sfe_3600_all_lrc_groups_bitmap,
            k->sfe_3600_mig_lrc_groups_bitmap, k->sfe_3600_all_asic_bitmap, k->sfe_3600_mig_asic_bitmap);
}

// Helpers returning C++ types: C++ linkage inside the C block.
extern "C++" {
namespace {

int dump_depth = 6;

std::string indent(int level) {
    return std::string(static_cast<size_t>(dump_depth > level ? dump_depth - level : 0), ' ');
}

void word_line(const std::string &in, const char *name, uint64_t v) {
    DPRINTF("%s%-40s = 0x%016lx (%lu decimal)\n", in.c_str(), name, v, v);
}

uint64_t address(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

const char *truth(uint64_t v) { return v != 0 ? "true" : "false"; }

}  // namespace
}  // extern "C++"

void sfe_fgid_dump_mc_group_t(const mc_group_t *g, int level) {
    if (g == nullptr) {
        DPRINTF("%s: null pointer passed!!\n", __func__);
        return;
    }
    const std::string in = indent(level);
    DPRINTF("%s{\n", in.c_str());
    word_line(in, "mc_mem", address(g->mc_mem));
    DPRINTF("%s}\n", in.c_str());
}

void sfe_fgid_dump_dma_group_t(const dma_group_t *g, int level) {
    if (g == nullptr) {
        DPRINTF("%s: null pointer passed!!\n", __func__);
        return;
    }
    const std::string in = indent(level);
    DPRINTF("%s{\n", in.c_str());
    DPRINTF("%s%-40s = %s\n", in.c_str(), "dma_in_progress", truth(g->dma_in_progress));
    word_line(in, "dma_mem", address(g->dma_mem));
    word_line(in, "asic_bitmap", g->asic_bitmap);
    DPRINTF("%s}\n", in.c_str());
}

void sfe_fgid_dump_sfe_fgid_dma_context_t(const sfe_fgid_dma_context_t *c, int level) {
    if (c == nullptr) {
        DPRINTF("%s: null pointer passed!!\n", __func__);
        return;
    }
    const std::string in = indent(level);
    const char *s = in.c_str();
    DPRINTF("%s{\n", s);
    word_line(in, "mc_phys_addr", c->mc_phys_addr);
    if (level >= 2) {
        for (int i = 0; i < SFE_FGID_MC_WINDOWS; i++) {
            DPRINTF("%s mc_group_t mc_group[%d] = ", s, i);
            sfe_fgid_dump_mc_group_t(&c->mc_group[i], level - 1);
        }
    }
    DPRINTF("%s dma_phys_addr[] =", s);
    for (uint64_t a : c->dma_phys_addr) DPRINTF(" %lu (0x%lx)", a, a);
    if (level >= 2) {
        for (int i = 0; i < SFE_FGID_DMA_GROUPS; i++) {
            DPRINTF("\n%s dma_group_t dma_group[%d] = ", s, i);
            sfe_fgid_dump_dma_group_t(&c->dma_group[i], level - 1);
        }
    }
    DPRINTF("%s block_bitmap[] =", s);
    for (uint64_t b : c->block_bitmap) DPRINTF(" %ld (0x%lx)", static_cast<int64_t>(b), b);
    DPRINTF("\n%s%-40s = 0x%08x\n", s, "basic_block", c->basic_block);
    DPRINTF("%s%-40s = 0x%08x\n", s, "first_fgid", c->first_fgid);
    DPRINTF("%s%-40s = 0x%08x\n", s, "last_fgid", c->last_fgid);
    DPRINTF("%s}\n", s);
}

void sfe_dump_mcast_information(void) {
    const kolvane_info_t *k = kolvane_info_p;
    dump_depth = 6;
    const int level = 5;
    sfe_fgid_dump_sfe_fgid_dma_context_t(&sfe_fgid_dma_context, level);
    const std::string in = indent(level);
    const char *s = in.c_str();
    DPRINTF("\n%s%-40s = 0x%08lx\n", s, "sfe_3600_all_asic_bitmap", k->sfe_3600_all_asic_bitmap);
    DPRINTF("%s%-40s = 0x%08lx\n", s, "sfe_3600_mig_asic_bitmap", k->sfe_3600_mig_asic_bitmap);
    DPRINTF("%s%-40s = 0x%08lx\n", s, "sfe_3600_all_lrc_groups_bitmap", k->sfe_3600_all_lrc_groups_bitmap);
    DPRINTF("%s%-40s = 0x%08lx\n", s, "sfe_3600_mig_lrc_groups_bitmap", k->sfe_3600_mig_lrc_groups_bitmap);
    DPRINTF("%s%-40s = %s\n", s, "sfe_3600_all_group_need_update", truth(k->sfe_3600_all_group_need_update));
    DPRINTF("%s%-40s = %s\n", s, "sfe_3600_mig_group_need_update", truth(k->sfe_3600_mig_group_need_update));
    DPRINTF("%s%-40s = %s\n", s, "sfe_3600_topo_update_change", truth(k->sfe_3600_topo_update_change));
}

void sfe_dump_multicast_info(char **) { sfe_dump_mcast_information(); }

void sfe_dump_asic_event_history(char **w) {
    int unit = 0;
    if (!slot_asic(w, U_EVENTS, &unit)) return;
    kolvane_dump_all_log_event(unit);
}

// ---- other exported commands ----

void soft_reset_asic(char **w) {
    if (!sfedebug_has_words(w, 2, "soft_reset_asic <asic#>")) return;
    const int unit = atoi(w[1]);
    DPRINTF("Soft reset asic# %s:\n", w[0]);
    DPRINTF("Soft reset asic# %s: %d:\n", w[1], unit);
    DPRINTF("Soft reset asic# %s:\n", w[2] != nullptr ? w[2] : "");
    if (!sfedebug_unit_ok(unit)) return;
    sfe_asic_hal_soft_reset_test(kolvane_info_p->card[0].asic_class, static_cast<uint32_t>(unit));
}

void sfe_card_trigger_card_oir(char **) { sfe_card_oir(); }

// ---- retimer commands ----

namespace {

#define RETIMER_TEXT 1024
#define RETIMER_ARGS 32

enum RetimerOp {
    kRtStatus = 0,
    kRtEyescan = 1,
    kRtSdsRd = 2,
    kRtSdsWr = 3,
    kRtRegRd = 4,
    kRtRegWr = 5,
    kRtDump = 6,
    kRtDiag = 7,
    kRtGetSrd = 8,
    kRtLoopback = 9,
    kRtPrbs = 10,
    kRtInfo = 11,
};

// Words 2.. as the argument array: nargs numbers.
uint32_t retimer_op(char **w, uint32_t nargs, uint32_t op, char *text) {
    int32_t args[RETIMER_ARGS] = {};
    for (uint32_t i = 0; i < nargs; i++) args[i] = atoi(w[i + 2]);
    return sfe_hal_retimer_debug(static_cast<uint32_t>(atoi(w[1])), args, nargs, op, text);
}

// The command with its text: "%s: %s", always or only for a failure.
void text_command(char **w, const char *usage, uint32_t nargs, uint32_t op, bool only_failure) {
    if (!sfedebug_has_words(w, static_cast<int>(nargs) + 2, usage)) return;
    char text[RETIMER_TEXT] = "";
    const uint32_t rc = retimer_op(w, nargs, op, text);
    if (!only_failure || rc != 0) DPRINTF("%s: %s", w[0], text);
}

// Eye scan and dump: banners around the operation in the retimer dump file.
void banner_command(char **w, const char *usage, uint32_t op, const char *opening) {
    if (!sfedebug_has_words(w, 3, usage)) return;
    const kolvane_info_t *k = kolvane_info_p;
    const int fc = fabric_hal_phy_to_log_fc_slot(k->slot_num, k->rack_type);
    const std::string path = fabric_path(SFEDEBUG_RETIMER_DUMP_FILE);
    auto banner = [&](bool open) {
        FILE *f = fopen(path.c_str(), "a");
        FILE *out = f != nullptr ? f : stderr;
        if (open)
            fprintf(out, opening, fc, atoi(w[1]), static_cast<unsigned>(atoi(w[2])));
        else
            fprintf(out, "\n ##########################  END  ########################## \n");
        if (f != nullptr) fclose(f);
    };
    banner(true);
    char text[RETIMER_TEXT] = "";
    (void)retimer_op(w, 1, op, text);
    banner(false);
    DPRINTF("%s: %s", w[0], text);
}

void result_command(char **w, const char *usage, uint32_t nargs, uint32_t op) {
    if (!sfedebug_has_words(w, static_cast<int>(nargs) + 2, usage)) return;
    DPRINTF("%s: 0x%x", w[0], retimer_op(w, nargs, op, nullptr));
}

}  // namespace

void retimer_status(char **w) { text_command(w, U_RT_STATUS, 1, kRtStatus, true); }
void retimer_diag(char **w) { text_command(w, U_RT_DIAG, 1, kRtDiag, false); }
void retimer_get_srd(char **w) { text_command(w, U_RT_GET_SRD, 1, kRtGetSrd, false); }
void retimer_sds_rd(char **w) { text_command(w, U_RT_SDS_RD, 3, kRtSdsRd, false); }
void retimer_sds_wr(char **w) { text_command(w, U_RT_SDS_WR, 4, kRtSdsWr, false); }
void retimer_reg_rd(char **w) { text_command(w, U_RT_REG_RD, 1, kRtRegRd, false); }
void retimer_reg_wr(char **w) { text_command(w, U_RT_REG_WR, 2, kRtRegWr, false); }

void retimer_eyescan(char **w) {
    banner_command(w, U_RT_EYESCAN, kRtEyescan,
                   "\n #####  Cli executed: retimer_eyescan : FC - 0/FC%d Retimer-number %d Lane-mask 0x%x  ###### \n");
}

void retimer_dump(char **w) {
    banner_command(w, U_RT_DUMP, kRtDump,
                   "\n #####  Cli executed: retimer_dump : FC - 0/FC%d Retimer-number %d Lane-mask 0x%x    ####### \n");
}

void retimer_loopback_set(char **w) { result_command(w, U_RT_LOOPBACK, 4, kRtLoopback); }
void retimer_prbs_test(char **w) { result_command(w, U_RT_PRBS, 2, kRtPrbs); }

void retimer_reset(char **w) {
    if (!sfedebug_has_words(w, 2, U_RT_RESET)) return;
    DPRINTF("%s: 0x%x\n", w[0], sfe_hal_reset_recover_retimer(static_cast<uint32_t>(atoi(w[1]))));
}

void retimer_conf_srd(char **w) {
    if (!sfedebug_has_words(w, 6, U_RT_CONF_SRD)) return;
    uint32_t v[5];
    for (int i = 0; i < 5; i++) v[i] = static_cast<uint32_t>(atoi(w[i + 1]));
    const uint32_t rc = sfe_hal_retimer_link_enable(v[0], v[1], v[2], v[3], v[4], 1, 1) |
                        sfe_hal_retimer_link_enable(v[0], v[1], v[2], v[3], v[4], 1, 0);
    if (rc != 0) DPRINTF("%s: 0x%x", w[0], rc);
}

void retimer_drv_status(char **w) {
    int32_t args[RETIMER_ARGS] = {};
    char text[RETIMER_TEXT] = "";
    const uint32_t rc = sfe_hal_retimer_debug(0, args, 0, kRtInfo, text);
    if (rc != 0) DPRINTF("%s: %s", w != nullptr && w[0] != nullptr ? w[0] : "retimer_drv_status", text);
}

// ---- a link's statistics record, for the statistics commands ----

FABRIC_API void sfe_fsdb_dump_stats(uint32_t unit, uint32_t link, const sfe_link_stats_t *s) {
    if (s == nullptr) return;
    DPRINTF("%s:SFE-FSDB stats for unit:%d, link:%d\n\n", __func__, static_cast<int>(unit), static_cast<int>(link));
    const struct {
        const char *name;
        uint32_t value;
    } errors[] = {{"link_crc_error", s->link_crc_error},
                  {"link_size_error", s->link_size_error},
                  {"link_mis_align_error", s->link_mis_align_error},
                  {"link_code_group_error", s->link_code_group_error},
                  {"link_no_sig_lock_error", s->link_no_sig_lock_error},
                  {"link_no_sig_accept_error", s->link_no_sig_accept_error},
                  {"link_tokens_error", s->link_tokens_error}};
    for (const auto &e : errors) DPRINTF("%s: %u\n", e.name, e.value);
    DPRINTF("error_token_count: 0x%x\n", s->error_token_count);
    const struct {
        const char *name;
        uint64_t value;
    } counters[] = {{"TX_Control_cells_counter", s->TX_Control_cells_counter},
                    {"TX_Data_cell_counter", s->TX_Data_cell_counter},
                    {"TX_Data_byte_counter", s->TX_Data_byte_counter},
                    {"RX_CRC_errors_counter", s->RX_CRC_errors_counter},
                    {"RX_LFEC_FEC_correctable_error", s->RX_LFEC_FEC_correctable_error},
                    {"RX_Control_cells_counter", s->RX_Control_cells_counter},
                    {"RX_Data_cell_counter", s->RX_Data_cell_counter},
                    {"RX_Data_byte_counter", s->RX_Data_byte_counter},
                    {"RX_dropped_retransmitted_control", s->RX_dropped_retransmitted_control},
                    {"TX_Asyn_fifo_rate", s->TX_Asyn_fifo_rate},
                    {"RX_Asyn_fifo_rate", s->RX_Asyn_fifo_rate},
                    {"RX_LFEC_FEC_uncorrectable_erros", s->RX_LFEC_FEC_uncorrectable_erros},
                    {"RX_8b_10b_code_errors", s->RX_8b_10b_code_errors}};
    for (const auto &c : counters) DPRINTF("%s: %llu\n", c.name, static_cast<unsigned long long>(c.value));
}

FABRIC_API void sfe_fsdb_dump_link_error_stats(uint32_t unit, uint32_t link, const sfe_link_stats_t *s) {
    if (s == nullptr) return;
    const uint32_t errors[] = {s->link_crc_error,        s->link_size_error,        s->link_mis_align_error,
                               s->link_code_group_error, s->link_no_sig_lock_error, s->link_no_sig_accept_error,
                               s->link_tokens_error};
    bool any = false;
    for (uint32_t e : errors) any |= e != 0;
    if (!any) return;
    DPRINTF("unit:%d, Link:%d has errors:\n", static_cast<int>(unit), static_cast<int>(link));
    const char *const names[] = {"link_crc_error",        "link_size_error",        "link_mis_align_error",
                                 "link_code_group_error", "link_no_sig_lock_error", "link_no_sig_accept_error",
                                 "link_tokens_error"};
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; i++) DPRINTF("\t%s: %u\n", names[i], errors[i]);
}

}  // extern "C"
