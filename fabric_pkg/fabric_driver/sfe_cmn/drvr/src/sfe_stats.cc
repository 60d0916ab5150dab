// The 30 s link statistics cycle: collection of every up link through the
// SDK, the software aggregates, plane and bundle-port records, the noise
// watch of optical links and the debug commands' operations (sfe_stats.h).
#include "sfe_stats.h"

#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "sdk_link.h"
#include "sdk_soc.h"
#include "sdk_stats.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_reports.h"
#include "sfe_links.h"
#include "sfe_trace.h"
#include "trevant.h"

extern "C" {
FABRIC_API uint32_t fprintf_control = 0;
FABRIC_API uint32_t g_temp_link_err_sum[SFE_MAX_UNITS + 1][SFE_MAX_LINKS + 1];
}

namespace {

constexpr int kTp = SFE_TP_STATS;
const tickr_time_t kThirtySec = {30, 0};

// The link-status flags in the order of the record's first seven fields.
constexpr uint32_t kFlags[7] = {0x1, 0x2, 0x8, 0x4, 0x10, 0x20, 0x40};
constexpr uint32_t kTokensFlag = 0x40;

// The counters read per link, in reading order, with their record field,
// counter number (bit of link_ovf), width and fixed read number of the logs.
struct Counter {
    int stat;
    uint64_t sfe_link_stats_t::*field;
    uint32_t bit;
    bool narrow;  // low 32 bits, else 47
    int read_no;
};
constexpr Counter kCounters[] = {
    {SDK_STAT_TX_CONTROL_CELLS, &sfe_link_stats_t::TX_Control_cells_counter, 0, false, 1244},
    {SDK_STAT_TX_DATA_CELLS, &sfe_link_stats_t::TX_Data_cell_counter, 1, false, 1268},
    {SDK_STAT_TX_DATA_BYTES, &sfe_link_stats_t::TX_Data_byte_counter, 2, false, 1295},
    {SDK_STAT_RX_CRC_ERRORS, &sfe_link_stats_t::RX_CRC_errors_counter, 3, true, 1322},
    {SDK_STAT_RX_CONTROL_CELLS, &sfe_link_stats_t::RX_Control_cells_counter, 5, false, 1363},
    {SDK_STAT_RX_DATA_CELLS, &sfe_link_stats_t::RX_Data_cell_counter, 6, false, 1389},
    {SDK_STAT_RX_DATA_BYTES, &sfe_link_stats_t::RX_Data_byte_counter, 7, false, 1415},
    {SDK_STAT_TX_ASYN_FIFO_RATE, &sfe_link_stats_t::TX_Asyn_fifo_rate, 9, true, 1441},
    {SDK_STAT_RX_ASYN_FIFO_RATE, &sfe_link_stats_t::RX_Asyn_fifo_rate, 10, true, 1467},
    {SDK_STAT_RX_CE_CELLS, &sfe_link_stats_t::RX_LFEC_FEC_correctable_error, 4, true, 1495},
    {SDK_STAT_RX_UCE_CELLS, &sfe_link_stats_t::RX_LFEC_FEC_uncorrectable_erros, 11, true, 1574},
};

uint32_t *flag_field(sfe_link_stats_t *s, int i) { return &s->link_crc_error + i; }
const uint32_t *flag_field(const sfe_link_stats_t *s, int i) { return &s->link_crc_error + i; }

bool sdk_attached(uint32_t unit) { return unit <= SFE_STATS_MAX_SDK_UNIT && soc_control[unit] != nullptr; }

bool valid_unit(uint32_t unit) { return sdk_attached(unit) && kolvane_info_p->device[unit].is_valid == 1; }

// The collection's own conditions: attached, valid (or forced), NORMAL and not being cleaned up.
bool collectable(uint32_t unit, uint8_t force) {
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    return sdk_attached(unit) && (d.is_valid == 1 || force == 1) &&
           tsapi_p->unit[unit].state == SFE_ASIC_STATE_NORMAL && d.sfe_cleanup_in_progress == 0;
}

void refused(uint32_t unit, uint32_t link, int read_no, int rc, uint32_t ctxrc, const char *text) {
    SFE_TRC_ERR(SFE_TRC_STATS, kTp + 1, "sdddddd", text, "sfe_stats_collect_hdlr", read_no, static_cast<int>(unit),
                static_cast<int>(link), rc, static_cast<int>(fprintf_control), static_cast<int>(ctxrc));
}

// A refused counter read; the first counter's refusals are throttled.
void counter_refused(uint32_t unit, uint32_t link, const Counter &c, const sfe_sdk_step_t &step) {
    if (c.stat == SDK_STAT_TX_CONTROL_CELLS) {
        if (fprintf_control++ % 1000000u == 1)
            refused(unit, link, c.read_no, step.rv, step.ctxrc,
                    "%s:%d: bcm_stat_get:FAILEDunit:%d, link:%d, rc=%d fprintf_control %d, (rc=0x%x)\n");
    } else if (c.stat == SDK_STAT_RX_CE_CELLS || c.stat == SDK_STAT_RX_UCE_CELLS) {
        refused(unit, link, c.read_no, step.rv, step.ctxrc,
                "%s:%d: bcm_stat_get:FAILEDunit:%d, link:%d, rc=%d fprintf_control %d,(rc=0x%x)\n");
    } else {
        refused(unit, link, c.read_no, step.rv, step.ctxrc,
                "%s:%d: bcm_stat_get:FAILEDunit:%d, link:%d, rc=%d fprintf_control %d, (rc=0x%x)\n");
    }
}

// An error counter of a link whose errors are ignored this cycle.
void error_count_ignored(uint32_t unit, uint32_t link, const Counter &c, uint64_t value, uint64_t agr) {
    const int u = static_cast<int>(unit), l = static_cast<int>(link);
    if (c.stat == SDK_STAT_RX_CRC_ERRORS)
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "sddDD",
                     " %s Link CRC ignored for unit %d link %d Link CRC  %lu Agr CRC %lu \n", "sfe_stats_collect_hdlr",
                     u, l, value, agr);
    else if (c.stat == SDK_STAT_RX_CE_CELLS)
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "sddDD",
                     " %s Link CE ignored for unit %d link %d Link CE  %lu Agr CE %lu \n", "sfe_stats_collect_hdlr", u,
                     l, value, agr);
    else
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "sddDD",
                     " %s Link UCE ignored for unit %d link %d Link UCE  %lu Agr UCE %lu\n", "sfe_stats_collect_hdlr",
                     u, l, value, agr);
}

// The noise window: two consecutive CE samples at or above the threshold.
void ce_noise_watch(uint32_t unit, uint32_t link, sfe_rx_link_t &rx, uint64_t value) {
    const uint32_t ce = static_cast<uint32_t>(value);
    const uint32_t sum = ce + rx.prev_ce_cnt;
    rx.prev_ce_cnt = ce;
    if (sum < SFE_STATS_CE_THRESHOLD || __atomic_load_n(&kolvane_info_p->link_recovery_bypass, __ATOMIC_RELAXED) == 1 ||
        !sfe_is_optical_link(unit, link)) {
        return;
    }
    rx.ce_flap_cnt++;
    rx.flap_cause_bits |= 1u << SFE_FLAP_CAUSE_CORR;
    rx.prev_ce_cnt = 0;
    if (rx.ce_flap_cnt > SFE_STATS_CE_FLAPS) (void)sfe_post_rx_link_fsm_event(unit, link, SFE_RX_FSM_EVENT_NOISE);
}

bool error_counter(const Counter &c) {
    return c.stat == SDK_STAT_RX_CRC_ERRORS || c.stat == SDK_STAT_RX_CE_CELLS || c.stat == SDK_STAT_RX_UCE_CELLS;
}

// One counter of one link into the sample and aggregate; false when the access was refused.
bool read_counter(uint32_t unit, uint32_t link, const Counter &c, sfe_link_stats_t *sample, sfe_link_stats_t *aggr,
                  uint64_t *ovf) {
    sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    sfe_rx_link_t &rx = d.rx_link[link];
    uint64_t value = 0;
    const sfe_sdk_step_t step = sfe_sdk_step(
        unit, [&] { return bcm_stat_get(static_cast<int>(unit), static_cast<int>(link), c.stat, &value); });
    if (step.ctxrc != 0) {
        counter_refused(unit, link, c, step);
        return false;
    }
    // CE and UCE samples count whatever the SDK answered; the others only when it succeeded.
    if (step.rv != 0 && !(c.stat == SDK_STAT_RX_CE_CELLS || c.stat == SDK_STAT_RX_UCE_CELLS)) return true;
    if (step.rv != 0) value = 0;
    sample->*c.field = value;
    if (error_counter(c) && rx.ignore_err_stats) {
        error_count_ignored(unit, link, c, value, aggr->*c.field);
        sample->*c.field = 0;
        return true;
    }
    aggr->*c.field += c.narrow ? (value & 0xffffffffull) : (value & ((1ull << 47) - 1));
    if (value & (1ull << 47)) *ovf |= 1ull << c.bit;
    if (c.stat == SDK_STAT_RX_CE_CELLS) ce_noise_watch(unit, link, rx, value);
    return true;
}

// Link status of one link; false when the access was refused.
bool read_status(uint32_t unit, uint32_t link, sfe_link_stats_t *sample, sfe_link_stats_t *aggr,
                 sfe_link_stats_t *out) {
    uint32_t flags = 0, tokens = 0;
    const sfe_sdk_step_t step = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_status_get(static_cast<int>(unit), static_cast<int>(link), &flags, &tokens);
    });
    if (step.ctxrc != 0) {
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 4, "sddddddd",
                    "%s:%d: bcm_fabric_link_status_get:FAILED: unit:%d, link:%d, link_status:0x%x, rc=%d "
                    "fprintf_control %d (rc = 0x%x) \n",
                    "sfe_stats_collect_hdlr", 1182, static_cast<int>(unit), static_cast<int>(link),
                    static_cast<int>(flags), step.rv, static_cast<int>(fprintf_control), static_cast<int>(step.ctxrc));
        return false;
    }
    if (step.rv != 0) return true;
    for (int i = 0; i < 7; i++) {
        if (flags & kFlags[i]) {
            *flag_field(sample, i) = 1;
            *flag_field(aggr, i) += 1;
        }
    }
    if (flags & kTokensFlag) {
        sample->error_token_count = tokens;
        aggr->error_token_count += tokens;
    }
    if (out != nullptr) memcpy(out, aggr, offsetof(sfe_link_stats_t, TX_Control_cells_counter));
    return true;
}

// The plane's error mask takes the link's status flags, stamped with the time.
void plane_error_mask(sfe_plane_stats_t &p, const sfe_link_stats_t &s) {
    uint32_t mask = 0;
    for (int i = 0; i < 8; i++) {
        if (*flag_field(&s, i) != 0) mask |= 1u << i;
    }
    if (mask == 0) return;
    p.error_mask |= mask;
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) == 0)
        p.error_time = static_cast<uint64_t>(now.tv_sec);
    else
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 8, "", "Failed in get_clocktime");
}

// The bundle port the link belongs to, on the card of the unit's slot.
void bport_link_update(sfe_device_ctx_t &d, uint32_t l) {
    const sfe_rx_link_t &rx = d.rx_link[l];
    if (!rx.is_link_valid || rx.cxp_id >= SFE_MAX_CXP) return;
    sfe_card_ctx_t *owner = sfe_card_of_slot(d.asic_id.log_slot_num);
    if (owner == nullptr) return;
    sfe_bport_stats_t *b = &owner->bport_stats[rx.cxp_id];
    sfe_bport_stats_update(b, &d.cur_stats, static_cast<uint16_t>(l));
    if (sfe_stats_ut())
        SFE_TRC_INFO(SFE_TRC_STATS, kTp + 9, "sdDD", "%s: done link %d rx_data_cells %lu tx_data_cells %lu\n",
                     "sfe_stats_update_hdlr", static_cast<int>(l), b->rx_data_cells, b->tx_data_cells);
}

// One link's sample into the plane's records and its bundle port's.
void plane_link_update(uint32_t unit, sfe_device_ctx_t &d, sfe_plane_stats_t &p, uint32_t l) {
    const sfe_link_stats_t &s = d.cur_stats.link[l];
    if (!sfe_is_optical_link(unit, l)) {
        p.rx_data_cells += s.RX_Data_cell_counter;
        p.tx_data_cells += s.TX_Data_cell_counter;
    }
    p.rx_ce_cells += s.RX_LFEC_FEC_correctable_error;
    p.rx_uce_cells += s.RX_LFEC_FEC_uncorrectable_erros;
    if (d.uce_debug_cnt <= SFE_STATS_UCE_FILTER && s.RX_LFEC_FEC_uncorrectable_erros != 0)
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 7, "sdddD",
                    "%s: UCEDebug asic %d link %d count %d huge uce errors observed %lu\n", "sfe_stats_update_hdlr",
                    static_cast<int>(unit), static_cast<int>(l), static_cast<int>(d.uce_debug_cnt),
                    s.RX_LFEC_FEC_uncorrectable_erros);
    plane_error_mask(p, s);
    bport_link_update(d, l);
}

}  // namespace

extern "C" {

// Only a regular file of the driver's own user counts: anyone may create files in /tmp.
FABRIC_API bool sfe_stats_ut(void) {
    struct stat st;
    return lstat(fabric_path(SFE_STATS_UT_FILE).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

FABRIC_API void sfe_stats_timer_start(void) { tickr_start(&kolvane_info_p->stats_timer, timer_const_30_sec_fcn()); }

FABRIC_API uint64_t sfe_stats_collect_hdlr(uint32_t unit, sfe_link_stats_t *out, uint8_t force) {
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 5, "sd", "%s: ASIC (Unit:%d) is out of range\n", "sfe_stats_collect_hdlr",
                    static_cast<int>(unit));
        return SFE_STATS_ERR;
    }
    if (SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit) == nullptr) return SFE_STATS_ERR;
    sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    if (!collectable(unit, force)) {
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 6, "sdddd",
                    "%s: ASIC (unit:%d) is not valid is_valid %d, asic_state %d, sfe_cleanup_in_progress %d\n",
                    "sfe_stats_collect_hdlr", static_cast<int>(unit), d.is_valid,
                    static_cast<int>(tsapi_p->unit[unit].state), d.sfe_cleanup_in_progress);
        return SFE_STATS_ERR;
    }
    memset(&d.cur_stats, 0, sizeof d.cur_stats);
    const uint32_t links = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
    for (uint32_t l = 0; l < links; l++) {
        if (d.rx_link[l].oper_state != SFE_LINK_OPER_UP) continue;
        sfe_link_stats_t *sample = &d.cur_stats.link[l];
        sfe_link_stats_t *aggr = &d.aggr_stats.link[l];
        if (!read_status(unit, l, sample, aggr, out != nullptr ? &out[l] : nullptr)) return SFE_STATS_ERR;
        for (const Counter &c : kCounters) {
            if (!read_counter(unit, l, c, sample, aggr, &d.stats_ovf.link_ovf[l])) return SFE_STATS_ERR;
        }
        d.rx_link[l].ignore_err_stats = 0;
        sfe_stats_fsdb_words_add(unit, l, sample);
        if (out != nullptr) out[l] = *aggr;
    }
    if (collectable(unit, 0)) {
        const uint32_t cls = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit)->asic_class;
        sfe_asic_hal_collect_pipe_stats(cls, static_cast<int>(unit), d.aggr_stats.asic_counters, d.stats_ovf.asic_ovf);
        sfe_asic_hal_collect_asic_stats(cls, static_cast<int>(unit), d.aggr_stats.asic_counters, d.stats_ovf.asic_ovf,
                                        &d.cur_stats.aux_word);
    }
    return 0;
}

FABRIC_API void sfe_bport_stats_update(sfe_bport_stats_t *bport, const sfe_stats_area_t *cur, uint16_t link) {
    if (bport == nullptr || cur == nullptr || link >= SFE_MAX_LINKS) return;
    const sfe_link_stats_t &s = cur->link[link];
    bport->rx_data_cells += s.RX_Data_cell_counter;
    bport->tx_data_cells += s.TX_Data_cell_counter;
    bport->rx_ce_cells += s.RX_LFEC_FEC_correctable_error;
    bport->rx_uce_cells += s.RX_LFEC_FEC_uncorrectable_erros;
}

FABRIC_API void sfe_stats_update_hdlr(uint32_t unit, sfe_link_stats_t *) {
    if (unit >= SFE_MAX_UNITS) return;
    sfe_card_ctx_t *card = SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit);
    if (card == nullptr) return;
    kolvane_info_t *k = kolvane_info_p;
    sfe_device_ctx_t &d = k->device[unit];
    sfe_plane_stats_t &p = k->plane_stats[unit];
    const uint32_t links = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
    for (uint32_t l = 0; l < links; l++) {
        plane_link_update(unit, d, p, l);
    }
    uint64_t drops1 = 0, drops2 = 0;
    sfe_asic_hal_get_pipe_stats(card->asic_class, static_cast<int>(unit), 0, 0, &drops1, &drops2);
    p.drop_cells1 += static_cast<uint32_t>(drops1);
    p.drop_cells2 += static_cast<uint32_t>(drops2);
    if (d.uce_debug_cnt <= SFE_STATS_UCE_FILTER) {
        if (p.rx_uce_cells != 0)
            SFE_TRC_ERR(SFE_TRC_STATS, kTp + 10, "sddD", "%s: UCEDebug asic %d count %d huge uce errors observed %lu\n",
                        "sfe_stats_update_hdlr", static_cast<int>(unit), static_cast<int>(d.uce_debug_cnt),
                        p.rx_uce_cells);
        p.rx_uce_cells = 0;
        d.uce_debug_cnt++;
    }
    p.aux_counter = d.cur_stats.aux_word;
}

FABRIC_API void sfe_stats_timer_handler(void) {
    kolvane_info_t *k = kolvane_info_p;
    if (sfe_stats_ut()) SFE_TRC_INFO(SFE_TRC_STATS, kTp + 11, "", "Invoked stats timer handler\n");
    static sfe_link_stats_t buffer[SFE_MAX_LINKS];
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        sfe_device_ctx_t &d = k->device[unit];
        if (d.is_valid != 1) continue;
        if (d.reach_resend_pending) {
            if (d.reach_resend_armed) {
                if (__atomic_load_n(&k->reach_notif_version[unit], __ATOMIC_ACQUIRE) != 0)
                    sfe_fsdb_reach_mask_update_req(unit);
                d.reach_resend_pending = 0;
                d.reach_resend_armed = 0;
            } else {
                d.reach_resend_armed = 1;
            }
        }
        if (sfe_stats_collect_hdlr(unit, buffer, 0) == 0) sfe_stats_update_hdlr(unit, buffer);
    }
    if (k->svc_registered[SFE_SVC_FSDB]) {
        (void)sfe_fsdb_plane_stats_notify();
        (void)sfe_fsdb_bport_stats_notify();
    } else if (sfe_stats_ut()) {
        SFE_TRC_INFO(SFE_TRC_STATS, kTp + 12, "", "Ignoring stats processing, wait for fsdb connection\n");
    }
    tickr_start(&k->stats_timer, &kThirtySec);
}

FABRIC_API void sfe_stats_clear_sw_counter(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return;
    sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    memset(&d.aggr_stats, 0, sizeof d.aggr_stats);
    memset(&d.stats_ovf, 0, sizeof d.stats_ovf);
}

FABRIC_API uint64_t sfe_copy_aggr_stats(uint32_t unit, uint32_t link, sfe_link_stats_t *out) {
    if (unit >= SFE_MAX_UNITS || !valid_unit(unit) || out == nullptr) return SFE_STATS_ERR;
    const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    // A link the unit does not have is an error, not an untouched success.
    if (link >= d.max_links || link >= SFE_MAX_LINKS) return SFE_STATS_ERR;
    *out = d.aggr_stats.link[link];
    return 0;
}

FABRIC_API uint64_t sfe_clear_aggr_stats(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS || !valid_unit(unit)) return SFE_STATS_ERR;
    sfe_stats_clear_sw_counter(unit);
    return 0;
}

FABRIC_API uint64_t sfe_fsdb_dump_link_error_summary(void) {
    memset(g_temp_link_err_sum, 0, sizeof g_temp_link_err_sum);
    uint64_t rc = 0;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        const sfe_device_ctx_t &d = kolvane_info_p->device[unit];
        const uint32_t links = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
        if (links == 0) continue;
        // An invalid unit is skipped, so the summary of the others stays whole.
        if (!valid_unit(unit)) {
            rc = SFE_STATS_ERR;
            continue;
        }
        for (uint32_t l = 0; l < links; l++) {
            for (int i = 0; i < 7; i++) {
                if (*flag_field(&d.aggr_stats.link[l], i) != 0) g_temp_link_err_sum[unit][l] = 1;
            }
        }
    }
    return rc;
}

FABRIC_API void sfe_stats_clear_all_counters_for_link(uint32_t unit, uint32_t link) {
    if (unit >= SFE_MAX_UNITS || !valid_unit(unit) || link >= SFE_MAX_LINKS) return;
    const sfe_sdk_step_t step =
        sfe_sdk_step(unit, [&] { return bcm_stat_clear(static_cast<int>(unit), static_cast<int>(link)); });
    if (step.ctxrc != 0)
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 13, "ddd", "statistics clear failed for unit = %d, link = %d ctxrc 0x%x",
                    static_cast<int>(unit), static_cast<int>(link), static_cast<int>(step.ctxrc));
    kolvane_info_p->device[unit].aggr_stats.link[link] = {};
}

FABRIC_API int sfe_orvane_diag_counters(int unit) {
    SFE_TRC_ERR(SFE_TRC_STATS, kTp + 14, "d", "Not supported for unit %d \n", unit);
    return -1;
}

}  // extern "C"

// The words the rack server's link statistics requests read: added to from
// each collected sample, so that the answer carries the link's counts; left
// alone they would answer zeros for a link with traffic and errors.
void sfe_stats_fsdb_words_add(uint32_t unit, uint32_t link, const sfe_link_stats_t *s) {
    if (unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS || s == nullptr) return;
    sfe_device_ctx_t &d = kolvane_info_p->device[unit];
    sfe_rx_link_fsdb_stats_t &rx = d.rx_link[link].fsdb_stats;
    sfe_tx_link_fsdb_stats_t &tx = d.tx_link[link].fsdb_stats;
    uint64_t rx_cells =
        (static_cast<uint64_t>(rx.rx_data_cells_hi) << 32 | rx.rx_data_cells_lo) + s->RX_Data_cell_counter;
    uint64_t tx_cells =
        (static_cast<uint64_t>(tx.tx_data_cells_hi) << 32 | tx.tx_data_cells_lo) + s->TX_Data_cell_counter;
    rx.rx_data_cells_lo = static_cast<uint32_t>(rx_cells);
    rx.rx_data_cells_hi = static_cast<uint32_t>(rx_cells >> 32);
    tx.tx_data_cells_lo = static_cast<uint32_t>(tx_cells);
    tx.tx_data_cells_hi = static_cast<uint32_t>(tx_cells >> 32);
    rx.crc_errors += static_cast<uint32_t>(s->RX_CRC_errors_counter);
    rx.ce_cells += static_cast<uint32_t>(s->RX_LFEC_FEC_correctable_error);
}
