/*
 * The multicast-table DMA context of the driver's fgid client: per fabric
 * group a host image of the group's multicast table (one entry per fgid) and
 * its physical address, and the state of the DMA that copies changed blocks
 * into the ASICs. One static, exported object (sfe_fgid_dma_context), zeroed
 * by the fgid memory set-up and never freed; the platform HAL allocates and
 * splits the images, the ASIC plug-ins start the DMAs.
 */
#ifndef SFE_FGID_DMA_H
#define SFE_FGID_DMA_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SFE_FGID_DMA_GROUPS 8
#define SFE_FGID_MC_WINDOWS 16
#define SFE_FGID_BLOCK_WORDS 10

typedef struct mc_group_s {
    void *mc_mem; /* one PCIe multicast window; null when the platform maps none */
} mc_group_t;

typedef struct dma_group_s {
    uint8_t dma_in_progress;
    void *dma_mem; /* the group's entry image; null for a group without one */
    uint64_t asic_bitmap;
} dma_group_t;

typedef struct sfe_fgid_dma_context_s {
    uint64_t mc_phys_addr;
    mc_group_t mc_group[SFE_FGID_MC_WINDOWS];
    uint64_t dma_phys_addr[SFE_FGID_DMA_GROUPS];
    dma_group_t dma_group[SFE_FGID_DMA_GROUPS];
    uint64_t block_bitmap[SFE_FGID_BLOCK_WORDS];
    uint32_t basic_block;
    uint32_t first_fgid; /* 0xffffffff: empty */
    uint32_t last_fgid;
} sfe_fgid_dma_context_t;

FABRIC_C_END

#endif
