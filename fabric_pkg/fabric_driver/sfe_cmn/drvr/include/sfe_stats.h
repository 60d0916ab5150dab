/*
 * Link statistics: the 30 s collection of every up link's status and
 * counters through the SDK into the software aggregates, the plane records
 * and the bundle-port records (kolvane_info.h), the corrected-error noise
 * watch of optical links, and the statistics traffic with the rack server
 * (two notifications, four requests).
 *
 * Threads: the main thread only (tick, debug commands, "fsdb" callbacks).
 * Results: 0 or SFE_STATS_ERR.
 */
#ifndef SFE_STATS_H
#define SFE_STATS_H

#include <stdbool.h>
#include <stdint.h>

#include "fsdb_nexi.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

#define SFE_STATS_ERR ERRK_INVALID
/* The unit-test switch file. */
#define SFE_STATS_UT_FILE "/tmp/stats"
/* Noise watch: a two-sample CE sum at or above this is a crossing; more crossings than the limit post event 3. */
#define SFE_STATS_CE_THRESHOLD 150u
#define SFE_STATS_CE_FLAPS 20u
#define SFE_RX_FSM_EVENT_NOISE 3u
#define SFE_FLAP_CAUSE_CORR 2u
/* Units the SDK has attached: 0 .. this. */
#define SFE_STATS_MAX_SDK_UNIT 13u
/* Updates after a power-on initialisation whose uncorrected errors are dropped. */
#define SFE_STATS_UCE_FILTER 10u
/* The shared entry buffer of the statistics messages. */
#define SFE_STATS_ENTRY_BUFFER 1048576u

FABRIC_API extern uint32_t fprintf_control;
FABRIC_API extern uint32_t g_temp_link_err_sum[SFE_MAX_UNITS + 1][SFE_MAX_LINKS + 1];

FABRIC_API void sfe_stats_timer_start(void);
FABRIC_API void sfe_stats_timer_handler(void);
FABRIC_API uint64_t sfe_stats_collect_hdlr(uint32_t unit, sfe_link_stats_t *out, uint8_t force);
FABRIC_API void sfe_stats_update_hdlr(uint32_t unit, sfe_link_stats_t *in);
FABRIC_API void sfe_bport_stats_update(sfe_bport_stats_t *bport, const sfe_stats_area_t *cur, uint16_t link);
FABRIC_API void sfe_stats_clear_sw_counter(uint32_t unit);
FABRIC_API uint64_t sfe_copy_aggr_stats(uint32_t unit, uint32_t link, sfe_link_stats_t *out);
FABRIC_API uint64_t sfe_clear_aggr_stats(uint32_t unit);
FABRIC_API uint64_t sfe_fsdb_dump_link_error_summary(void);
FABRIC_API void sfe_stats_clear_all_counters_for_link(uint32_t unit, uint32_t link);
FABRIC_API bool sfe_stats_ut(void);
FABRIC_API int sfe_orvane_diag_counters(int unit);

/* ---- messages with the rack server ---- */

FABRIC_API void sfe_fsdb_plane_stats_set(gensc_fsdb_plane_stats *msg, const sfe_plane_stats_t *stats);
FABRIC_API void sfe_fsdb_bport_stats_set(gensc_fsdb_bport_stats *msg, const sfe_bport_stats_t *stats);
FABRIC_API void sfe_fsdb_link_stats_set(gensc_fsdb_link_stats *msg, const sfe_rx_link_fsdb_stats_t *rx,
                                        const sfe_tx_link_fsdb_stats_t *tx);
FABRIC_API int sfe_fsdb_plane_stats_notify(void);
FABRIC_API int sfe_fsdb_bport_stats_notify(void);
/* The request callbacks are declared with the client's (sfe_fsdb_later.h). */

/* Keeps a link's fsdb counter words up to date from a collected sample. */
void sfe_stats_fsdb_words_add(uint32_t unit, uint32_t link, const sfe_link_stats_t *sample);

FABRIC_C_END

#endif
