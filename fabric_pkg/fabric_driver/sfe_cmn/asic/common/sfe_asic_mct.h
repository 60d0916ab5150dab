/*
 * What the multicast-table sources of one plug-in share: the table's SBUS
 * write command, the transfer locks, and the family's channel registers.
 */
#ifndef SFE_ASIC_MCT_H
#define SFE_ASIC_MCT_H

#include "sdk_mcast.h"
#include "sdk_shr.h"
#include "sfe_asic_family.h"

namespace sfe_asic {

constexpr soc_mem_t kDmaMem = SOC_MEM_MCAST_TABLE;
#define SFE_MCT_STATUS_NAME SFE_STR(SFE_FAM_B(slam_dma_status_get))

// The first word of the SBUS memory-write command of the table on the unit.
uint32_t dma_header(int unit, int data_beats);
// The locks a give-up or the release hands back: both, the DMA lock first.
void give_transfer_locks(int unit);

// ---- The family's own (its src/<family>_mct.cc) ----

// The transfer channel registers of a unit.
void dma_put(uint32_t unit, uint32_t offset, uint32_t value);
uint32_t dma_get(uint32_t unit, uint32_t offset);
// Starts the table transfer to the units of asic_bitmap (slam_dma_start).
void start_transfer(int last_unit, int count, int data_beats, uint32_t start_addr, void *mc_mem, uint32_t paddr,
                    uint64_t asic_bitmap, void *vaddr);
// The channel registers of a transfer that does not end.
void trace_dma_registers(int unit, uint8_t dma_times);
// The channel of a released transfer.
void channel_released(int unit);

}  // namespace sfe_asic

#endif
