/*
 * The driver's debug commands, served through the debug agent (wardo.h):
 * two command tables of 40 rows, of which the platform type picks the one
 * published (non-zero: sfedebug_cmd with the retimer commands, 0:
 * sfedebug_cmd_tmx with the statistics clear, ASIC init and thresholds).
 *
 * Handlers get the typed words (word 0 the command's first word, null
 * after the last) and print through DPRINTF. A command given too few words
 * prints "Usage: <usage>\n"; a unit outside 0..35, a link outside 0..255 or
 * a slot outside 0..11 prints "invalid unit# %d \n", "invalid link# %d \n"
 * or "invalid slot# %d \n"; either way nothing changes and the refusal is
 * traced. Handlers run on the
 * main loop and read the driver record without locks.
 */
#ifndef SFEDEBUG_H
#define SFEDEBUG_H

#include <stdint.h>

#include "kolvane_info.h"
#include "sfe_fgid_dma.h"
#include "wardo.h"

FABRIC_C_BEGIN

#define SFEDEBUG_ROWS 40
FABRIC_API extern const wardo_cmd_t sfedebug_cmd[SFEDEBUG_ROWS + 1];
FABRIC_API extern const wardo_cmd_t sfedebug_cmd_tmx[SFEDEBUG_ROWS + 1];

/* Flap-count threshold of the link monitor; -1 the platform default. */
FABRIC_API extern int32_t sfe_flap_cnt_thresh;

/* The retimer eye-scan and dump banners' file. */
#define SFEDEBUG_RETIMER_DUMP_FILE "/misc/scratch/retimer_cli_dump.txt"
/* The platform HAL library sfe_dump_link_si looks its names up in. */
#define SFEDEBUG_HAL_LIBRARY "libyordel.so"

/*
 * Publishes the table on loop under the program's name, with the role,
 * rack, fabric-card slot (255 with sfedebug_cmd_tmx) and instance 255.
 * 0, or 1 after a critical system-log line when publishing failed.
 */
FABRIC_API int32_t sfedebug_init(loopa_t *loop);

/* ---- handlers of the tables ---- */

#define SFEDEBUG_HANDLER(name) FABRIC_API void name(char **words)

SFEDEBUG_HANDLER(sfe_stats);
SFEDEBUG_HANDLER(sfe_link_errors);
SFEDEBUG_HANDLER(sfe_link_error_sum);
SFEDEBUG_HANDLER(sfe_clear_stats);
SFEDEBUG_HANDLER(sfe_init);
SFEDEBUG_HANDLER(sfe_diag_shell);
SFEDEBUG_HANDLER(sfe_inject_fault);
SFEDEBUG_HANDLER(sfe_clear_interrupts_all);
SFEDEBUG_HANDLER(sfe_enable_interrupts_all);
SFEDEBUG_HANDLER(sfe_disable_interrupts_all);
SFEDEBUG_HANDLER(sfe_dump_interrupts_all);
SFEDEBUG_HANDLER(sfe_dump_enable_mask_interrupts_all);
SFEDEBUG_HANDLER(sfe_enable_interrupts_all_MAC);
SFEDEBUG_HANDLER(sfe_enable_interrupts_all_DCS_CCS);
SFEDEBUG_HANDLER(sfe_enable_interrupts_all_RTP);
SFEDEBUG_HANDLER(sfe_enable_interrupts_all_SRD);
SFEDEBUG_HANDLER(sfe_enable_link_interrupts_all);
SFEDEBUG_HANDLER(sfe_init_intr_id_table);
SFEDEBUG_HANDLER(sfe_set_link_monitor_bypass_flag);
SFEDEBUG_HANDLER(sfe_set_link_recovery_bypass_flag);
SFEDEBUG_HANDLER(sfe_set_stats_collection_bypass_flag);
SFEDEBUG_HANDLER(sfe_trigger_fm_faults);
SFEDEBUG_HANDLER(sfe_clear_fm_faults);
SFEDEBUG_HANDLER(sfe_set_board_reload_flag);
SFEDEBUG_HANDLER(sfe_set_lane_recovery_bypass_flag);
SFEDEBUG_HANDLER(sfe_fake_rack_type);
SFEDEBUG_HANDLER(sfe_update_far_end_card_type);
SFEDEBUG_HANDLER(sfe_repogram_fgid_bitmap);
/* The state word picks the oper state written: UP 1, DN 2, ER 4; others are refused. */
SFEDEBUG_HANDLER(sfe_trigger_oper_status_notify);
SFEDEBUG_HANDLER(sfe_deferred_pon_disable);
SFEDEBUG_HANDLER(sfe_edit_perm_shut_thresh);
SFEDEBUG_HANDLER(sfe_edit_flap_cnt_thresh);
SFEDEBUG_HANDLER(sfe_perm_shut_link);
SFEDEBUG_HANDLER(sfe_dump_link_si);

/* ---- displays and retimer commands ---- */

SFEDEBUG_HANDLER(display_asic);
SFEDEBUG_HANDLER(display_router);
SFEDEBUG_HANDLER(display_card);
SFEDEBUG_HANDLER(sfe_dump_link);
SFEDEBUG_HANDLER(sfe_dump_bport_stats);
SFEDEBUG_HANDLER(sfe_dump_far_end_mask);
SFEDEBUG_HANDLER(sfe_dump_multicast_info);
SFEDEBUG_HANDLER(sfe_dump_asic_event_history);
SFEDEBUG_HANDLER(soft_reset_asic);
SFEDEBUG_HANDLER(sfe_card_trigger_card_oir);
SFEDEBUG_HANDLER(retimer_status);
SFEDEBUG_HANDLER(retimer_eyescan);
SFEDEBUG_HANDLER(retimer_dump);
SFEDEBUG_HANDLER(retimer_diag);
SFEDEBUG_HANDLER(retimer_reset);
SFEDEBUG_HANDLER(retimer_conf_srd);
SFEDEBUG_HANDLER(retimer_get_srd);
SFEDEBUG_HANDLER(retimer_sds_rd);
SFEDEBUG_HANDLER(retimer_sds_wr);
SFEDEBUG_HANDLER(retimer_reg_rd);
SFEDEBUG_HANDLER(retimer_reg_wr);
SFEDEBUG_HANDLER(retimer_loopback_set);
SFEDEBUG_HANDLER(retimer_prbs_test);
SFEDEBUG_HANDLER(retimer_drv_status);

/* The multicast DMA context dump; a level's indent is (depth - level) spaces, depth 6. */
FABRIC_API void sfe_dump_mcast_information(void);
FABRIC_API void sfe_fgid_dump_sfe_fgid_dma_context_t(const sfe_fgid_dma_context_t *ctx, int level);
FABRIC_API void sfe_fgid_dump_mc_group_t(const mc_group_t *group, int level);
FABRIC_API void sfe_fgid_dump_dma_group_t(const dma_group_t *group, int level);

/* ---- the statistics module's, until it lands (same declarations there) ---- */

FABRIC_API extern uint32_t g_temp_link_err_sum[SFE_MAX_UNITS + 1][SFE_MAX_LINKS + 1];
FABRIC_API uint64_t sfe_copy_aggr_stats(uint32_t unit, uint32_t link, sfe_link_stats_t *out);
FABRIC_API uint64_t sfe_clear_aggr_stats(uint32_t unit);
FABRIC_API uint64_t sfe_fsdb_dump_link_error_summary(void);
/* Print one link's statistics record (the error counters only when one is non-zero). */
FABRIC_API void sfe_fsdb_dump_stats(uint32_t unit, uint32_t link, const sfe_link_stats_t *stats);
FABRIC_API void sfe_fsdb_dump_link_error_stats(uint32_t unit, uint32_t link, const sfe_link_stats_t *stats);

/* ---- shared by the handlers' sources ---- */

/* 1 when words[1..count-1] are all there; else prints the usage and answers 0. */
int sfedebug_has_words(char **words, int count, const char *usage);
/* Prints "invalid <what># <value> \n" and traces it. */
void sfedebug_refuse(const char *what, int value);
/* 1 for a unit 0..35 / link 0..255 / slot 0..11; else prints the refusal and answers 0. */
int sfedebug_unit_ok(int unit);
int sfedebug_link_ok(int link);
int sfedebug_slot_ok(int slot);
/* ASICs per card of the driver's rack type (3 or 6), and a unit's card record. */
uint32_t sfedebug_asics_per_card(void);
sfe_card_ctx_t *sfedebug_card_of(uint32_t unit);
/* Names of a link record's states; "---" outside the tables. */
const char *sfedebug_admin_name(uint32_t state);
const char *sfedebug_oper_name(uint32_t state);
const char *sfedebug_error_name(uint32_t state);

FABRIC_C_END

#endif
