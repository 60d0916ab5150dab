/* The fe9600 family's numbers (sfe_asic_traits.h). */
#ifndef SFE_FAMILY_TRAITS_H
#define SFE_FAMILY_TRAITS_H

#include "kolvane_info.h"
#include "sdk_mcast.h"
#include "sfe_asic_counters.h"
#include "sfe_asic_traits.h"

/* The names of the family's generated interrupt tables and its DCH link bitmap handler. */
#define SFE_FAMILY_INTR_TABLE sfe_9600_asic_intr_table
// Belongs to the table named by SFE_FAMILY_INTR_TABLE; the two change as a pair.
#define SFE_FAMILY_INTR_TABLE_SIZE sfe_9600_asic_intr_table_size
#define SFE_FAMILY_DCH_ALTOP_HDLR sfe_9600_dch_altop_intr_hdlr

/* The trace of an SDK corrective action. */
#define SFE_FAMILY_ACTION_FMT "Corrective action %d\n\n"

/* Error codes are traced as ints. */
#define SFE_FAMILY_RC_FMT "%d"
// The argument type letter has to agree with SFE_FAMILY_RC_FMT and with the cast in
// SFE_FAMILY_RC_ARG: here "d", %d and int. Changing one means changing all three.
#define SFE_FAMILY_RC_T "d"
#define SFE_FAMILY_RC_ARG(e) static_cast<int>(e)

namespace sfe_asic {

// Designated initialisers must follow the declaration order of family_traits_t, and a member left
// out becomes zero. Several values depend on each other: 192 links are 8 DCH instances of 24
// links, and a 24-byte RTP read is 192 bits, one per link. The RTP addresses carry their block
// from bit 40 up, so 0x56 there is 86, the same as rtp_block. The block numbers 86 and 96 also
// appear in the enable groups of fe9600_intr.cc.
inline constexpr family_traits_t kFamily = {
    .asic_class = SFE_ASIC_CLASS_FE9600,
    .max_links = 192,
    .trace_name = "fe9600_hal",
    .trace_detail = true,
    .checkpoint = SOC_REG_ADDR(0, 0x80c),
    .issu = SOC_REG_ADDR(0, 0x810),
    .rtp_interrupt = 0x560000000400ull,
    .rtp_interrupt_test = 0x560000000408ull,
    .rtp_active = 0x5600000004b8ull,
    .rtp_allowed = 0x56000000053cull,
    .rtp_mode = 0x5600000003d0ull,
    .rtp_read_len = 24,
    .allowed_zero_bytes = 24,
    .s13_bit = 0,
    .multi_stage_bit = -1,
    .asic_type = 37,
    .rsx_count = 37,
    .rasq_asic_type = 0,
    .rasq_blocks = nullptr,
    .rasq_field_blocks = nullptr,
    .rtp_general = 0x560000000400ull,
    .rtp_topology_mask_offset = 0x4,
    .rtp_block = 86,
    .rtp_mask_without_rtp_links = 1,
    .reread_topology = true,
    .block_instances = true,
    .link_number_in_action = false,
    .clears_unmapped_action = false,
    .dch_sdk_base = 96,
    .dch_count = 8,
    .dch_links = 24,
    .altop_offsets = {0x5f4, 0x5f8, 0x5fc},
    .fifo_depth_offsets = {0x43c, 0x440},
    .fifo_ids = {289, 290, 291},
    .interrupt_override = "/misc/scratch/fe9600_interrupts_override.soc",
    .ident_reg = SOC_REG_ADDR(127, 0x41000),
    .device_ids = {0x8792, 0},
    .device_id_count = 1,
    .mct_view = SOC_MEM_FE9600_MCAST_VIEW,
    .mct_size = 0x20000,
    .mct_array_shift = 15,
    .dma_header_flag = 1,
    .dma_ctrl = SOC_FE9600_SBUSDMA_BASE + 0x00,
    .dma_status = SOC_FE9600_SBUSDMA_BASE + 0x24,
    .tuning_step1 = SOC_REG_ADDR(86, 0x414),
    .threshold_links = 192,
    .finishes_overrides = false,
    .cluster_drop_record = true,
    .counters = &fe9600_counter_info,
};

}  // namespace sfe_asic

#endif
