// The driver's debug commands: the two command tables, their publication
// with the debug agent, and the handlers that act (statistics, interrupts,
// switches, fault-manager faults, link thresholds and forced states, far-end
// and multicast repairs, SerDes data).
#include "sfedebug.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "fabric_quenby_private.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_diag.h"
#include "sfe_fgid.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "sfedebug_usage.h"
#include "trevant.h"
#include "zeb_errmsg.h"

extern "C" {

FABRIC_API int32_t sfe_flap_cnt_thresh = -1;

// ---- the tables ----

const wardo_cmd_t sfedebug_cmd[SFEDEBUG_ROWS + 1] = {
    {U_STATS, sfe_stats},
    {U_LINK_ERRORS, sfe_link_errors},
    {U_ERROR_SUM, sfe_link_error_sum},
    {U_DIAG, sfe_diag_shell},
    {U_INJECT, sfe_inject_fault},
    {U_ENABLE_INTR, sfe_enable_interrupts_all},
    {U_DISABLE_INTR, sfe_disable_interrupts_all},
    {U_DUMP_INTR, sfe_dump_interrupts_all},
    {U_DUMP_MASK, sfe_dump_enable_mask_interrupts_all},
    {U_LINK_INTR, sfe_enable_link_interrupts_all},
    {U_MON_BYPASS, sfe_set_link_monitor_bypass_flag},
    {U_REC_BYPASS, sfe_set_link_recovery_bypass_flag},
    {U_STATS_BYPASS, sfe_set_stats_collection_bypass_flag},
    {U_FM_TRIGGER, sfe_trigger_fm_faults},
    {U_FM_CLEAR, sfe_clear_fm_faults},
    {U_RELOAD, sfe_set_board_reload_flag},
    {U_BPORT, sfe_dump_bport_stats},
    {U_LANE_BYPASS, sfe_set_lane_recovery_bypass_flag},
    {U_ASIC, display_asic},
    {U_RT_STATUS, retimer_status},
    {U_RT_EYESCAN, retimer_eyescan},
    {U_RT_DUMP, retimer_dump},
    {U_RT_DIAG, retimer_diag},
    {U_RT_RESET, retimer_reset},
    {U_RT_CONF_SRD, retimer_conf_srd},
    {U_RT_GET_SRD, retimer_get_srd},
    {U_RT_SDS_RD, retimer_sds_rd},
    {U_RT_SDS_WR, retimer_sds_wr},
    {U_RT_REG_RD, retimer_reg_rd},
    {U_RT_REG_WR, retimer_reg_wr},
    {U_RT_LOOPBACK, retimer_loopback_set},
    {U_RT_PRBS, retimer_prbs_test},
    {U_FAR_END_MASK, sfe_dump_far_end_mask},
    {U_REPROGRAM, sfe_repogram_fgid_bitmap},
    {U_DUMP_LINK, sfe_dump_link},
    {U_OPER_NOTIFY, sfe_trigger_oper_status_notify},
    {U_MCAST, sfe_dump_multicast_info},
    {U_EVENTS, sfe_dump_asic_event_history},
    {U_PON_DISABLE, sfe_deferred_pon_disable},
    {U_LINK_SI, sfe_dump_link_si},
    {nullptr, nullptr},
};

const wardo_cmd_t sfedebug_cmd_tmx[SFEDEBUG_ROWS + 1] = {
    {U_STATS, sfe_stats},
    {U_LINK_ERRORS, sfe_link_errors},
    {U_ERROR_SUM, sfe_link_error_sum},
    {U_CLEAR_STATS, sfe_clear_stats},
    {U_INIT, sfe_init},
    {U_DIAG, sfe_diag_shell},
    {U_INJECT, sfe_inject_fault},
    {U_CLEAR_INTR, sfe_clear_interrupts_all},
    {U_ENABLE_INTR, sfe_enable_interrupts_all},
    {U_DISABLE_INTR, sfe_disable_interrupts_all},
    {U_DUMP_INTR, sfe_dump_interrupts_all},
    {U_DUMP_MASK, sfe_dump_enable_mask_interrupts_all},
    {U_INTR_MAC, sfe_enable_interrupts_all_MAC},
    {U_INTR_DCS, sfe_enable_interrupts_all_DCS_CCS},
    {U_INTR_RTP, sfe_enable_interrupts_all_RTP},
    {U_INTR_SRD, sfe_enable_interrupts_all_SRD},
    {U_LINK_INTR, sfe_enable_link_interrupts_all},
    {U_INTR_TABLE, sfe_init_intr_id_table},
    {U_MON_BYPASS, sfe_set_link_monitor_bypass_flag},
    {U_REC_BYPASS, sfe_set_link_recovery_bypass_flag},
    {U_STATS_BYPASS, sfe_set_stats_collection_bypass_flag},
    {U_FM_TRIGGER, sfe_trigger_fm_faults},
    {U_FM_CLEAR, sfe_clear_fm_faults},
    {U_RELOAD, sfe_set_board_reload_flag},
    {U_BPORT, sfe_dump_bport_stats},
    {U_LANE_BYPASS, sfe_set_lane_recovery_bypass_flag},
    {U_ASIC, display_asic},
    {U_FAKE_RACK, sfe_fake_rack_type},
    {U_FAR_END_CARD, sfe_update_far_end_card_type},
    {U_FAR_END_MASK, sfe_dump_far_end_mask},
    {U_REPROGRAM, sfe_repogram_fgid_bitmap},
    {U_DUMP_LINK, sfe_dump_link},
    {U_OPER_NOTIFY, sfe_trigger_oper_status_notify},
    {U_MCAST, sfe_dump_multicast_info},
    {U_EVENTS, sfe_dump_asic_event_history},
    {U_PON_DISABLE, sfe_deferred_pon_disable},
    {U_PERM_THRESH, sfe_edit_perm_shut_thresh},
    {U_FLAP_THRESH, sfe_edit_flap_cnt_thresh},
    {U_PERM_SHUT, sfe_perm_shut_link},
    {U_LINK_SI, sfe_dump_link_si},
    {nullptr, nullptr},
};

int32_t sfedebug_init(loopa_t *loop) {
    const kolvane_info_t *k = kolvane_info_p;
    const wardo_cmd_t *table = sfedebug_cmd_tmx;
    int slot = 255;
    if (sfe_core_hooks.hal_get_platform_type() != 0) {
        table = sfedebug_cmd;
        slot = fabric_hal_phy_to_log_fc_slot(k->slot_num, k->rack_type);
    }
    if (wardo_srvr_init(loop, table, program_invocation_short_name, static_cast<int>(k->role),
                        static_cast<int>(k->rack_num), slot, 255) != 0) {
        orvane_syslog(LOG_CRIT, "failed to wardo_srvr_init");
        return 1;
    }
    return 0;
}

// ---- shared checks ----

int sfedebug_has_words(char **words, int count, const char *usage) {
    for (int i = 0; i < count; i++) {
        if (words == nullptr || words[i] == nullptr) {
            DPRINTF("Usage: %s\n", usage);
            SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_DEBUG_CMD, "s", "debug command refused, words missing: %s\n", usage);
            return 0;
        }
    }
    return 1;
}

void sfedebug_refuse(const char *what, int value) {
    DPRINTF("invalid %s# %d \n", what, value);
    SFE_TRC_ERR(SFE_TRC_MAIN, SFE_TP_DEBUG_CMD + 1, "sd", "debug command refused, %s %d\n", what, value);
}

int sfedebug_unit_ok(int unit) {
    if (unit >= 0 && unit < SFE_MAX_UNITS) return 1;
    sfedebug_refuse("unit", unit);
    return 0;
}

int sfedebug_link_ok(int link) {
    if (link >= 0 && link < SFE_MAX_LINKS) return 1;
    sfedebug_refuse("link", link);
    return 0;
}

int sfedebug_slot_ok(int slot) {
    if (slot >= 0 && slot < SFE_MAX_SLOTS) return 1;
    sfedebug_refuse("slot", slot);
    return 0;
}

uint32_t sfedebug_asics_per_card(void) {
    return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
}

sfe_card_ctx_t *sfedebug_card_of(uint32_t unit) {
    if (fabric_hal_is_kolvane_node_scope()) return &kolvane_info_p->card[0];
    const uint32_t slot = unit / sfedebug_asics_per_card();
    return slot < SFE_MAX_SLOTS ? &kolvane_info_p->card[slot] : &kolvane_info_p->card[0];
}

namespace {

// A unit and a link from words 1 and 2, checked; false after the refusal.
bool unit_link(char **w, int count, const char *usage, int *unit, int *link) {
    if (!sfedebug_has_words(w, count, usage)) return false;
    *unit = atoi(w[1]);
    if (link != nullptr) *link = atoi(w[2]);
    return sfedebug_unit_ok(*unit) && (link == nullptr || sfedebug_link_ok(*link));
}

// Units the SDK has control records for (0..13).
bool sdk_unit_valid(int unit) { return unit >= 0 && unit <= 13 && unit < SFE_MAX_UNITS && soc_unit_valid(unit); }

void copy_and_dump(char **w, const char *usage, const char *failed,
                   void (*dump)(uint32_t, uint32_t, const sfe_link_stats_t *), bool header) {
    if (!sfedebug_has_words(w, 3, usage)) return;
    const int unit = atoi(w[1]), link = atoi(w[2]);
    if (header) DPRINTF("sfe_stats# %s: %d:%d\n", w[0], unit, link);
    if (!sfedebug_unit_ok(unit) || !sfedebug_link_ok(link)) return;
    sfe_link_stats_t stats;
    memset(&stats, 0, sizeof stats);
    if (sfe_copy_aggr_stats(static_cast<uint32_t>(unit), static_cast<uint32_t>(link), &stats) != 0) {
        DPRINTF(failed, unit, link);
        return;
    }
    dump(static_cast<uint32_t>(unit), static_cast<uint32_t>(link), &stats);
}

}  // namespace

// ---- statistics ----

void sfe_stats(char **w) {
    copy_and_dump(w, U_STATS, "sfe_stats_collect_hdlr for Unit#[%d], Link[%d] failed:\n", sfe_fsdb_dump_stats, true);
}

void sfe_link_errors(char **w) {
    copy_and_dump(w, U_LINK_ERRORS, "Link Error status for Unit#[%d], Link[%d] failed:\n",
                  sfe_fsdb_dump_link_error_stats, false);
}

void sfe_link_error_sum(char **w) {
    if (!sfedebug_has_words(w, 2, U_ERROR_SUM)) return;
    const int unit = atoi(w[1]);
    (void)sfe_fsdb_dump_link_error_summary();
    DPRINTF("Link Error for:\n ");
    if (!sdk_unit_valid(unit)) {
        DPRINTF("Unit#[%d]: invalid\n ", unit);
        return;
    }
    DPRINTF("Unit#[%d]: Link#: ", unit);
    bool any = false;
    for (int l = 0; l < SFE_MAX_LINKS; l++) {
        if (g_temp_link_err_sum[unit][l] != 0) {
            DPRINTF("[%d], ", l);
            any = true;
        }
    }
    DPRINTF(any ? "\n" : "none.\n");
}

void sfe_clear_stats(char **w) {
    if (!sfedebug_has_words(w, 2, U_CLEAR_STATS)) return;
    const int unit = atoi(w[1]);
    if (!sdk_unit_valid(unit)) {
        DPRINTF("Unit#[%d]: invalid\n ", unit);
        return;
    }
    if (sfe_clear_aggr_stats(static_cast<uint32_t>(unit)) == 0)
        DPRINTF("Stats for Unit#[%d], cleared:\n", unit);
    else
        DPRINTF("Stats for Unit#[%d], fail to clear:\n", unit);
}

// ---- ASIC bring-up and diagnostic shell ----

// The typed unit is brought up (not always unit 0): a command naming one
// ASIC must not re-initialise another.
void sfe_init(char **w) {
    if (!sfedebug_has_words(w, 2, U_INIT)) return;
    const int unit = atoi(w[1]);
    DPRINTF("sfe_init# %s:\n", w[0]);
    DPRINTF("sfe_init# %s: %d:\n", w[1], unit);
    DPRINTF("sfe_init# %s:\n", w[2] != nullptr ? w[2] : "");
    if (!sfedebug_unit_ok(unit)) return;
    (void)sfe_tamrel_init(unit, kolvane_info_p->device[unit].asic_id.sfe_asic_system_id, SFE_TAMREL_METHOD_PON, 0);
}

void sfe_diag_shell(char **w) {
    if (!sfedebug_has_words(w, 3, U_DIAG)) return;
    const int rc = sfe_diag_shell_cmd_execute(2, atoi(w[1]), w[2]);
    if (rc == 0)
        DPRINTF("Successfully executed the diag shell cmd.\n");
    else
        DPRINTF("Failed to execute the diag shell cmd. Error: %d.\n", rc);
}

// ---- interrupts ----

void sfe_inject_fault(char **) {}
void sfe_dump_interrupts_all(char **) {}
void sfe_dump_enable_mask_interrupts_all(char **) {}
void sfe_enable_interrupts_all_MAC(char **) {}
void sfe_enable_interrupts_all_DCS_CCS(char **) {}
void sfe_enable_interrupts_all_RTP(char **) {}
void sfe_enable_interrupts_all_SRD(char **) {}

namespace {

void config_interrupts(char **w, const char *usage, uint8_t enable) {
    int unit = 0;
    if (!unit_link(w, 2, usage, &unit, nullptr)) return;
    const uint32_t u = static_cast<uint32_t>(unit);
    (void)sfe_asic_hal_config_device_interrupts(sfedebug_card_of(u)->asic_class, u, enable);
}

}  // namespace

void sfe_enable_interrupts_all(char **w) { config_interrupts(w, U_ENABLE_INTR, 1); }
void sfe_disable_interrupts_all(char **w) { config_interrupts(w, U_DISABLE_INTR, 0); }

void sfe_init_intr_id_table(char **w) {
    int unit = 0;
    if (!unit_link(w, 2, U_INTR_TABLE, &unit, nullptr)) return;
    const uint32_t u = static_cast<uint32_t>(unit);
    (void)sfe_asic_hal_update_leaf_id_interrupt_id_table(sfedebug_card_of(u)->asic_class, u);
}

void sfe_clear_interrupts_all(char **w) {
    int unit = 0;
    if (!unit_link(w, 2, U_CLEAR_INTR, &unit, nullptr)) return;
    (void)sfe_clear_interrupts(unit);
}

void sfe_enable_link_interrupts_all(char **w) {
    int unit = 0, link = 0;
    if (!sfedebug_has_words(w, 4, U_LINK_INTR) || !unit_link(w, 3, U_LINK_INTR, &unit, &link)) return;
    (void)sfe_ctrl_link_interrupts(unit, link, atoi(w[3]) != 0 ? 1 : 0, 1);
}

// ---- switches ----

namespace {

void set_switch(char **w, const char *usage, void (*setter)(int)) {
    if (!sfedebug_has_words(w, 3, usage)) return;
    setter(atoi(w[2]));
}

}  // namespace

void sfe_set_link_monitor_bypass_flag(char **w) { set_switch(w, U_MON_BYPASS, sfe_set_link_monitor_bypass); }
void sfe_set_link_recovery_bypass_flag(char **w) { set_switch(w, U_REC_BYPASS, sfe_set_link_recovery_bypass); }
void sfe_set_stats_collection_bypass_flag(char **w) { set_switch(w, U_STATS_BYPASS, sfe_set_stats_collection_bypass); }
void sfe_set_board_reload_flag(char **w) { set_switch(w, U_RELOAD, sfe_set_board_reload); }
void sfe_set_lane_recovery_bypass_flag(char **w) { set_switch(w, U_LANE_BYPASS, sfe_set_gn_lane_recovery_bypass); }

void sfe_deferred_pon_disable(char **w) {
    if (!sfedebug_has_words(w, 2, U_PON_DISABLE)) return;
    kolvane_info_p->deferred_pon_disable = atoi(w[1]) != 0 ? 1 : 0;
}

// ---- fault-manager faults ----

namespace {

struct FmFault {
    const char *line;
    uint64_t tag;
    uint32_t type, state, flag;
    bool typed_unit;
};

const FmFault kFmFaults[] = {
    {"sfe_trigger_fm_faults: setting SBE fault\n", 8, 2, 3, 0, false},
    {"sfe_trigger_fm_faults: setting unexpected fault\n", 9, 1, 3, 0, false},
    {"sfe_trigger_fm_faults: setting link error\n", 4, 11, 3, 0, false},
    {"sfe_trigger_fm_faults: setting parity error\n", 7, 4, 3, 0, false},
    {"sfe_trigger_fm_faults: setting mbe error\n", 5, 3, 3, 0, false},
    {"sfe_trigger_fm_faults: setting board reload error\n", 14, 10, 1, 1, true},
};

}  // namespace

void sfe_trigger_fm_faults(char **w) {
    if (!sfedebug_has_words(w, 3, U_FM_TRIGGER)) return;
    const int unit = atoi(w[2]);
    if (!sfedebug_unit_ok(unit)) return;
    DPRINTF("%s: called.\n", __func__);
    for (const FmFault &f : kFmFaults) {
        DPRINTF("%s", f.line);
        (void)sfe_report_fault(f.tag, f.type, f.typed_unit ? static_cast<uint32_t>(unit) : 0u, f.state, f.flag,
                               nullptr);
    }
}

void sfe_clear_fm_faults(char **w) {
    if (!sfedebug_has_words(w, 3, U_FM_CLEAR)) return;
    const int unit = atoi(w[2]);
    if (!sfedebug_unit_ok(unit)) return;
    (void)sfe_report_fault(14, 10, static_cast<uint32_t>(unit), 2, 0, nullptr);
}

// ---- link thresholds and forced states ----

namespace {

bool edit_threshold(char **w, const char *usage, int32_t *setting) {
    if (!sfedebug_has_words(w, 2, usage)) return false;
    *setting = atoi(w[1]);
    if (strchr(w[1], '-') != nullptr) {
        DPRINTF(" OK : Value is back to Default -1 \n");
        return false;
    }
    DPRINTF(" IMP!!! NOTE : After the test Reset back to -1 \n");
    return true;
}

// "rx" (first two letters) selects the RX link.
bool is_rx(const char *word) { return strncmp(word, "rx", 2) == 0; }

}  // namespace

void sfe_edit_flap_cnt_thresh(char **w) { (void)edit_threshold(w, U_FLAP_THRESH, &sfe_flap_cnt_thresh); }

void sfe_edit_perm_shut_thresh(char **w) {
    if (edit_threshold(w, U_PERM_THRESH, &sfe_perm_shut_thresh))
        DPRINTF(" Value set to %d \n", static_cast<int>(sfe_get_perm_shut_threshhold()));
}

void sfe_perm_shut_link(char **w) {
    int unit = 0, link = 0;
    if (!sfedebug_has_words(w, 4, U_PERM_SHUT) || !unit_link(w, 3, U_PERM_SHUT, &unit, &link)) return;
    const bool rx = is_rx(w[3]);
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    const uint32_t oper = rx ? dev.rx_link[link].oper_state : dev.tx_link[link].oper_state;
    DPRINTF("Forcing perm shut of unit %d link %d, [%s] oper_state %d->%d\n.", unit, link, rx ? "RX" : "TX",
            static_cast<int>(oper), static_cast<int>(SFE_LINK_OPER_PSH));
    const uint32_t u = static_cast<uint32_t>(unit), l = static_cast<uint32_t>(link);
    if (rx)
        sfe_rx_link_perm_shut(u, l, SFE_LINK_OPER_PSH, 0);
    else
        sfe_tx_link_perm_shut(u, l, SFE_LINK_OPER_PSH, 0);
}

// The typed state is the one written (UP 1, DN 2, ER 4), so the command can
// report each of the states the rack server knows.
void sfe_trigger_oper_status_notify(char **w) {
    int unit = 0, link = 0;
    if (!sfedebug_has_words(w, 5, U_OPER_NOTIFY) || !unit_link(w, 3, U_OPER_NOTIFY, &unit, &link)) return;
    uint32_t state = 0;
    if (strcmp(w[4], "UP") == 0)
        state = SFE_LINK_OPER_UP;
    else if (strcmp(w[4], "DN") == 0)
        state = SFE_LINK_OPER_DN;
    else if (strcmp(w[4], "ER") == 0)
        state = SFE_LINK_OPER_ER;
    else {
        DPRINTF("Usage: %s\n", U_OPER_NOTIFY);
        return;
    }
    const bool rx = is_rx(w[3]);
    sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    if (rx) {
        dev.rx_link[link].oper_state = state;
        SET_RX_LINK_OPER_NOTIF_PENDING(&dev, static_cast<uint32_t>(link));
    } else {
        sfe_tx_link_t &tx = dev.tx_link[link];
        tx.oper_state = state;
        if (tx.oper_state_to_fsdb != state) dev.tx_link_oper_notif_pending[link / 64] |= 1ull << (link % 64);
    }
    sfe_core_hooks.fsdb_link_status_update_req(0, 1, static_cast<uint32_t>(unit), static_cast<uint32_t>(link),
                                               rx ? 1 : 0);
}

// ---- far-end and multicast data ----

void sfe_fake_rack_type(char **w) {
    if (!sfedebug_has_words(w, 2, U_FAKE_RACK)) return;
    const int typed = atoi(w[1]);
    DPRINTF("%s: faking rack_type from %d to %d", w[0], static_cast<int>(kolvane_info_p->rack_type), typed);
    sfe_fgid_set_mode(typed == 1 ? 1u : 0u);
}

void sfe_update_far_end_card_type(char **w) {
    if (!sfedebug_has_words(w, 7, U_FAR_END_CARD)) return;
    int v[6];
    for (int i = 0; i < 6; i++) v[i] = atoi(w[i + 1]);
    DPRINTF("%s: unit %d rack %d l_card_type %d r_card_type %d last %d", w[0], v[0], v[2], v[3], v[4], v[5]);
    if (!sfedebug_unit_ok(v[0])) return;
    (void)sfe_hal_update_far_end_card_type(static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                                           static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]),
                                           static_cast<uint32_t>(v[4]), v[5] != 0 ? 1u : 0u);
}

void sfe_repogram_fgid_bitmap(char **w) {
    int unit = 0;
    if (!sfedebug_has_words(w, 3, U_REPROGRAM) || !unit_link(w, 2, U_REPROGRAM, &unit, nullptr)) return;
    const int fgid = atoi(w[2]);
    const uint64_t rc = sfe_update_fgid_on_ser_error(static_cast<uint32_t>(unit), static_cast<uint32_t>(fgid));
    DPRINTF("%s: unit %d fgid %d rc 0x%x", w[0], unit, fgid, static_cast<unsigned>(rc));
}

// ---- SerDes data of a link ----

// The platform HAL is a needed library of the driver: it is looked up among
// the loaded ones only, never loaded from a search path.
void sfe_dump_link_si(char **w) {
    int unit = 0, link = 0;
    if (!sfedebug_has_words(w, 7, U_LINK_SI) || !unit_link(w, 3, U_LINK_SI, &unit, &link)) return;
    const int ctype = atoi(w[3]), remote = atoi(w[4]), ifside = atoi(w[5]), rslot = atoi(w[6]);
    if (rslot < 0 || rslot >= FABRIC_NUM_LC_SLOTS) {
        sfedebug_refuse("rslot", rslot);
        return;
    }
    void *lib = dlopen(SFEDEBUG_HAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) {
        DPRINTF("sfe_dump_link_si: cannot open %s\n", SFEDEBUG_HAL_LIBRARY);
        return;
    }
    // The HAL binds the platform data by name from the process; so do we when
    // the library itself does not define a name.
    auto lookup = [lib](const char *name) {
        void *sym = dlsym(lib, name);
        return sym != nullptr ? sym : dlsym(RTLD_DEFAULT, name);
    };
    auto *table = static_cast<uint32_t *>(lookup("quenby_lc_card_type_info"));
    using coef_fn = const int32_t *(*)(uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                       uint8_t *, uint32_t, uint32_t);
    auto coef = reinterpret_cast<coef_fn>(lookup("sfe_hal_get_si_coefficient"));
    if (table == nullptr || coef == nullptr) {
        DPRINTF("sfe_dump_link_si: %s not found in %s\n",
                table == nullptr ? "quenby_lc_card_type_info" : "sfe_hal_get_si_coefficient", SFEDEBUG_HAL_LIBRARY);
        dlclose(lib);
        return;
    }
    for (int i = 0; i < FABRIC_NUM_LC_SLOTS; i++) DPRINTF("%d\n", static_cast<int>(table[i]));
    table[rslot] = static_cast<uint32_t>(remote);
    // The platform HAL sets the byte when coefficients apply.
    uint8_t found = 0;
    (void)coef(static_cast<uint32_t>(ifside), static_cast<uint32_t>(ctype), rslot, static_cast<uint32_t>(unit),
               static_cast<uint32_t>(link), 0, 0, static_cast<uint32_t>(remote), &found, 0, 0);
    dlclose(lib);
    if (found == 0) DPRINTF("Failed to get SI data \n");
}

}  // extern "C"
