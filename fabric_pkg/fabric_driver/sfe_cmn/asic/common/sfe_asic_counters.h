/*
 * The plug-ins' statistics: the generated counter tables of an ASIC family
 * (tools/countergen.py from <family>/<family>.counters), the per-pipe drop
 * records, and the report of get_asic_stats_detail.
 *
 * Counter index of a field = block base + instance x stride + field index;
 * the driver's counter array has one 64-bit word and its overflow array one
 * byte per index. Fields are taken from bit 0 of the register sum upward in
 * row order, each with its overflow bit just above it when it has one; the
 * start bits of the rows are not consulted.
 */
#ifndef SFE_ASIC_COUNTERS_H
#define SFE_ASIC_COUNTERS_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

typedef struct sfe_counter_field_info_s {
    const char *name;
    uint8_t start;
    uint8_t width;
    uint8_t has_ovf;
    uint8_t ovf_bit;
    uint16_t index; /* within the block instance */
} sfe_counter_field_info_t;

typedef struct sfe_counter_reg_info_s {
    const char *name;
    const uint32_t *offsets; /* values added */
    uint8_t num_offsets;
    uint32_t size; /* bytes */
    const sfe_counter_field_info_t *fields;
    uint8_t num_fields;
} sfe_counter_reg_info_t;

typedef struct sfe_counter_blk_info_s {
    const char *name;
    uint32_t two; /* 2 in every row */
    uint8_t instances;
    uint8_t first_block; /* SDK block of instance 0 */
    const sfe_counter_reg_info_t *regs;
    uint16_t num_regs;
    uint16_t base;
    uint16_t stride;
    uint16_t zero;
} sfe_counter_blk_info_t;

typedef struct sfe_counter_info_s {
    uint32_t total;
    const sfe_counter_blk_info_t *blocks;
    uint8_t num_blocks;
} sfe_counter_info_t;

FABRIC_API extern const sfe_counter_info_t fe9600_counter_info;
FABRIC_API extern const sfe_counter_info_t fe3200_counter_info;
/* The SDK blocks of the fe3200 DCL instances. */
FABRIC_API extern const uint8_t fe3200_counter_dcl_blocks[4];

/* Report of get_asic_stats_detail, allocated zero-filled; the caller frees it. */
#define SFE_STATS_REPORT_BLOCKS 10
#define SFE_STATS_REPORT_COUNTERS 100
typedef struct sfe_counter_entry_s {
    char label[56];
    uint64_t value;
    uint8_t overflow;
} sfe_counter_entry_t;
typedef struct sfe_block_entry_s {
    char name[16];
    sfe_counter_entry_t counter[SFE_STATS_REPORT_COUNTERS];
    uint8_t count;
} sfe_block_entry_t;
typedef struct sfe_asic_stats_report_s {
    sfe_block_entry_t block[SFE_STATS_REPORT_BLOCKS];
    uint8_t count;
} sfe_asic_stats_report_t;

/* ---- per-pipe drop records ---- */

typedef struct sfe_drop_entry_s {
    uint64_t count;
    uint32_t ovf;
    uint8_t streak[2]; /* per pipe; entries without a pipe use the first */
} sfe_drop_entry_t;

typedef struct sfe_fe9600_dch_drops_s {
    sfe_drop_entry_t fifo_discard, drop_filter, type_error_drop, error_filter, unreachable_dest, low_priority_drop;
} sfe_fe9600_dch_drops_t;
typedef struct sfe_fe9600_dcml_drops_s {
    sfe_drop_entry_t cdm_lp_discard[8];
} sfe_fe9600_dcml_drops_t;
typedef struct sfe_fe9600_lcm_drops_s {
    sfe_drop_entry_t admit_drop, admit_drop_cpu, dtl_dropped_src, dtl_lclrt_dropped_src;
    sfe_drop_entry_t dtl_dropped_ip_prio[4], dtl_lclrt_dropped_ip_prio[4];
} sfe_fe9600_lcm_drops_t;
typedef struct sfe_fe9600_fmac_drops_s {
    sfe_drop_entry_t rx_rrr_crl_ovf_drop[4], rx_rrr_data_linkdown_drop[4];
} sfe_fe9600_fmac_drops_t;

typedef struct sfe_fe9600_counters_info_s {
    sfe_fe9600_dch_drops_t dch[8];
    sfe_fe9600_dcml_drops_t dcml[8];
    sfe_fe9600_lcm_drops_t lcm[8];
    sfe_fe9600_fmac_drops_t fmac[48];
    uint32_t num_pipes;
    sfe_fe9600_dch_drops_t pipe_dch[2];
    sfe_fe9600_lcm_drops_t pipe_lcm[2];
    uint64_t total;
} sfe_fe9600_counters_info_t;

typedef struct sfe_drop_count_s {
    uint64_t count;
    uint32_t ovf;
} sfe_drop_count_t;
typedef struct sfe_fe3200_pipe_drops_s {
    sfe_drop_count_t dch_fifo_discard, dcm_drop, dcl_dropped_ip;
} sfe_fe3200_pipe_drops_t;
typedef struct sfe_fe3200_counters_info_s {
    sfe_fe3200_pipe_drops_t pipe[4];
    uint32_t num_pipes;
} sfe_fe3200_counters_info_t;

#define SFE_DROP_UNITS 36
FABRIC_API extern sfe_fe9600_counters_info_t sfe_fe9600_counters_info[SFE_DROP_UNITS];
FABRIC_API extern sfe_fe3200_counters_info_t sfe_fe3200_counters_info[SFE_DROP_UNITS];
FABRIC_API extern uint8_t sfe_fe3200_drop_th[SFE_DROP_UNITS][64];
/* fe9600 in a cluster: the drop record's value for a counter register instead of a read; 1 when supplied. */
FABRIC_API uint8_t sfe_fe9600_set_non_pipe_specific_drop_counter(uint32_t block, uint32_t offset, uint64_t *sum);
/* Zeroes every count and flag of one fe3200 drop record; returns it. */
FABRIC_API sfe_fe3200_counters_info_t *sfe_fe3200_counters_info_init(sfe_fe3200_counters_info_t *record);

FABRIC_C_END

#endif
