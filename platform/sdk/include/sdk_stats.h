/*
 * The counters of the simulated devices: per-link statistics and the drop
 * counter registers read by SDK register id.
 *
 * Traffic. A link carries traffic while its RX side is up (sdk_link.h; on a
 * unit without a hardware-table binding: while a test gave it a rate), at
 * SDK_STATS_CELLS_PER_SEC data cells a second each way unless a rate was
 * set, on the timers' clock (tickr.h), which tests step. Per up second:
 *   109 / 116   TX / RX data cells       the rate
 *   110 / 117   TX / RX data bytes       the rate x SDK_STATS_CELL_BYTES
 *   108 / 115   TX / RX control cells    SDK_STATS_CONTROL_PER_SEC
 *   111         RX CRC errors            rate x error rate / 10^6
 *   112         RX corrected cells (CE)  the same: each errored cell fails
 *                                        its CRC and is corrected by FEC
 *   121, 122, 123                        0 (no FIFO drops, nothing uncorrectable)
 * The error rate (errors per million cells) is the link's one injected rate of
 * sdk_link_err.h, 0 until set (sdk_test_link_errrate_set, or "hw errrate <unit> <link> <errors-per-million>"
 * on the process's control channel). A link's clock starts at the first
 * access to it (a read, a clear, a rate set).
 *
 * bcm_stat_get answers what a statistic gained since its last read or clear
 * (clear on read); a gain beyond the counter's width (47 bits; 32 for 111,
 * 112, 121, 122, 123), or one injected with sdk_test_stat_overflow, comes
 * with bit 47 set over its low bits. bcm_stat_clear zeroes every statistic
 * of the port. Statistics not listed answer SDK_E_PARAM.
 *
 * soc_reg32_get (unit, register id, instance as the port, index): a register
 * the chip description names by id reads as described; any other id reads
 * the model's drop counter of (register, instance, index), clear on read,
 * which tests and "sdk drop" raise.
 *
 * Each call takes part in failure injection under its own name (sdk_test.h);
 * SDK_E_INIT before bcm_init, SDK_E_PORT for a link beyond the family's.
 * Threads: any.
 */
#ifndef SDK_STATS_H
#define SDK_STATS_H

#include <stdint.h>

#include "fabric_export.h"
#include "sdk_soc.h"

FABRIC_C_BEGIN

#define SDK_STATS_CELLS_PER_SEC 1000000ull
#define SDK_STATS_CELL_BYTES 64ull
#define SDK_STATS_CONTROL_PER_SEC 1000ull
#define SDK_STATS_OVERFLOW_BIT (1ull << 47)

/* The statistics of bcm_stat_get by number. */
#define SDK_STAT_TX_CONTROL_CELLS 108
#define SDK_STAT_TX_DATA_CELLS 109
#define SDK_STAT_TX_DATA_BYTES 110
#define SDK_STAT_RX_CRC_ERRORS 111
#define SDK_STAT_RX_CE_CELLS 112
#define SDK_STAT_RX_CONTROL_CELLS 115
#define SDK_STAT_RX_DATA_CELLS 116
#define SDK_STAT_RX_DATA_BYTES 117
#define SDK_STAT_TX_ASYN_FIFO_RATE 121
#define SDK_STAT_RX_ASYN_FIFO_RATE 122
#define SDK_STAT_RX_UCE_CELLS 123

FABRIC_API int bcm_stat_get(int unit, int port, int stat, uint64_t *value);
FABRIC_API int bcm_stat_clear(int unit, int port);
FABRIC_API int soc_reg32_get(int unit, soc_reg_t reg, int port, int index, uint32_t *data);

/* Test access; 0, or SDK_E_UNIT / SDK_E_PORT. */
FABRIC_API int sdk_test_link_errrate_set(int unit, int link, uint32_t errors_per_million);
FABRIC_API uint32_t sdk_test_link_errrate(int unit, int link);
FABRIC_API int sdk_test_link_traffic_set(int unit, int link, uint64_t cells_per_sec);
/* The next read of stat on the link comes with bit 47 set. */
FABRIC_API int sdk_test_stat_overflow(int unit, int link, int stat);
/* Adds value to the drop counter of (reg, instance, index) of the unit. */
FABRIC_API int sdk_test_drop_add(int unit, soc_reg_t reg, int instance, int index, uint32_t value);
/* Forgets every counter of every unit (sdk_test_reset does too). */
FABRIC_API void sdk_test_stats_reset(void);

FABRIC_C_END

#endif
