/* The fe3200 family's numbers (sfe_asic_traits.h). */
#ifndef SFE_FAMILY_TRAITS_H
#define SFE_FAMILY_TRAITS_H

#include "kolvane_info.h"
#include "sdk_mcast.h"
#include "sfe_asic_counters.h"
#include "sfe_asic_traits.h"

extern "C" {
// Declared without a length, so sizeof cannot give the number of entries here; kFamily stores only
// the address.
FABRIC_API extern const rasq_block_t rasq_fe3200_blocks[];
FABRIC_API extern const rasq_field_block_t rasq_fe3200_field_blocks[];
}

/* The names of the family's generated interrupt tables and its DCH link bitmap handler. */
#define SFE_FAMILY_INTR_TABLE sfe_asic_intr_table
#define SFE_FAMILY_INTR_TABLE_SIZE sfe_asic_intr_table_size
#define SFE_FAMILY_DCH_ALTOP_HDLR sfe_dch_altop_intr_hdlr

/* The trace of an SDK corrective action. */
#define SFE_FAMILY_ACTION_FMT "Corrective action %d\n"

/* Error codes are traced as longs. */
#define SFE_FAMILY_RC_FMT "%ld"
// The type letter, the %ld format and the cast are spliced into one trace call and all describe a
// long, so they have to change together.
#define SFE_FAMILY_RC_T "D"
#define SFE_FAMILY_RC_ARG(e) static_cast<long>(e)

namespace sfe_asic {

// Being constexpr, it can drive if constexpr branches and array sizes such as the link list of
// fifo_thresholds_set. The initialisers must keep the field order of family_traits_t, and a field
// left out silently becomes zero. Several numbers depend on each other: 4 DCH times 36 links makes
// the 144 of max_links, whose bits fill 18 bytes, and the RTP addresses carry block 20 as 0x14
// from bit 40 up. The topology mask offset counts from rtp_general, giving 0x140000000464.
inline constexpr family_traits_t kFamily = {
    .asic_class = SFE_ASIC_CLASS_FE3200,
    .max_links = 144,
    .trace_name = "fe3200_hal",
    .trace_detail = false,
    .checkpoint = SOC_REG_ADDR(0, 0x800),
    .issu = SOC_REG_ADDR(0, 0x804),
    .rtp_interrupt = 0x140000000424ull,
    .rtp_interrupt_test = 0x1400000005a4ull,
    .rtp_active = 0x140000000870ull,
    .rtp_allowed = 0x140000000920ull,
    .rtp_mode = 0x1400000003d0ull,
    .rtp_read_len = 20,
    .allowed_zero_bytes = 18,
    .s13_bit = 1,
    .multi_stage_bit = 2,
    .asic_type = 15,
    .rsx_count = 15,
    .rasq_asic_type = 3,
    .rasq_blocks = rasq_fe3200_blocks,
    .rasq_field_blocks = rasq_fe3200_field_blocks,
    .rtp_general = 0x140000000424ull,
    .rtp_topology_mask_offset = 0x40,
    .rtp_block = 20,
    .rtp_mask_without_rtp_links = 0x1ff,
    .reread_topology = false,
    .block_instances = false,
    .link_number_in_action = true,
    .clears_unmapped_action = true,
    .dch_sdk_base = 2,
    .dch_count = 4,
    .dch_links = 36,
    .altop_offsets = {0x840, 0x848, 0x850},
    .fifo_depth_offsets = {0x428, 0x42c},
    .fifo_ids = {127, 128, 129},
    .interrupt_override = "/misc/scratch/fe3200_interrupts_override.soc",
    .ident_reg = SOC_REG_ADDR(70, 0x10224),
    .device_ids = {0x8772, 0x8952},
    .device_id_count = 2,
    .mct_view = SOC_MEM_FE3200_MCAST_VIEW,
    .mct_size = 0x40000,
    .mct_array_shift = 16,
    .dma_header_flag = 0,
    .dma_ctrl = 0x31650,
    .dma_status = 0x3166c,
    .tuning_step1 = SOC_REG_ADDR(20, 0x804),
    .threshold_links = 144,
    .finishes_overrides = true,
    .cluster_drop_record = false,
    .counters = &fe3200_counter_info,
};

}  // namespace sfe_asic

#endif
