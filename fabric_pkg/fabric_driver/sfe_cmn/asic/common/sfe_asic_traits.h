/*
 * The numbers and small choices that set one ASIC family apart where both
 * run the same code. Each family's folder defines its sfe_asic::kFamily
 * (sfe_family_traits.h); code of its own sits in its src/.
 */
#ifndef SFE_ASIC_TRAITS_H
#define SFE_ASIC_TRAITS_H

#include <stdint.h>

#include "rasq.h"
#include "sdk_soc.h"
#include "sfe_asic_counters.h"

namespace sfe_asic {

struct family_traits_t {
    uint32_t asic_class;
    uint32_t max_links;
    const char *trace_name;
    // The family traces its register reads and transfer steps in detail.
    bool trace_detail;

    // Checkpoint, ISSU and RTP registers.
    uint64_t checkpoint;
    uint64_t issu;
    uint64_t rtp_interrupt;
    uint64_t rtp_interrupt_test;
    uint64_t rtp_active;
    uint64_t rtp_allowed;
    uint64_t rtp_mode;
    uint8_t rtp_read_len;        // bytes of a link mask read
    uint8_t allowed_zero_bytes;  // of the allowed mask cleared when its read fails
    uint8_t s13_bit;             // of the RTP mode register
    int8_t multi_stage_bit;      // -1: the family has none

    // Interrupts.
    uint32_t asic_type;
    uint32_t rsx_count;
    uint8_t rasq_asic_type;  // 0: the family has no RAS tables
    const rasq_block_t *rasq_blocks;
    const rasq_field_block_t *rasq_field_blocks;
    uint64_t rtp_general;
    uint64_t rtp_topology_mask_offset;  // from rtp_general
    uint32_t rtp_block;
    uint32_t rtp_mask_without_rtp_links;
    bool reread_topology;  // the change register is read again once cleared
    bool block_instances;  // block ids convert to their instance
    bool link_number_in_action;
    bool clears_unmapped_action;  // an unmapped SDK action answers no action
    uint32_t dch_sdk_base;
    uint32_t dch_count;
    uint32_t dch_links;
    uint64_t altop_offsets[3];
    uint64_t fifo_depth_offsets[2];
    uint32_t fifo_ids[3];
    const char *interrupt_override;

    // Identification.
    uint64_t ident_reg;
    uint32_t device_ids[2];
    uint32_t device_id_count;

    // Multicast table.
    soc_mem_t mct_view;
    uint32_t mct_size;
    uint32_t mct_array_shift;
    int dma_header_flag;  // of the SBUS write command
    uint32_t dma_ctrl;
    uint32_t dma_status;

    // Tuning.
    uint64_t tuning_step1;
    int threshold_links;
    // After the common tuning, the family's own (finish_overrides).
    bool finishes_overrides;

    // Statistics: on the cluster system some counters and the total come
    // from the drop record (cluster_counter, cluster_total).
    bool cluster_drop_record;
    const sfe_counter_info_t *counters;  // the counter table
};

}  // namespace sfe_asic

#endif
