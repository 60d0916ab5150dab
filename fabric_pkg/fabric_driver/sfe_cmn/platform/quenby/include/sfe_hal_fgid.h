/*
 * The platform side of the fgid DMA memory: the fabric group of the local
 * cards and the width of its entries, the one DMA region of the groups and
 * its split, and the write and read of one fgid's entry.
 *
 * Entry n of group g sits at byte n x width(g) of the group's image (host
 * memory, little-endian): bytes 0-7 the fgid bitmap, 8-15 its extension, the
 * rest 0. Widths: groups 0 and 1 20 bytes, group 7 28, any other 16. The
 * local group is 7 for fe9600 (sfe_hal_asic_class 3), else 1. Every size
 * comes from the driver record's max_fgids.
 *
 * Memory: the region comes from the SDK's DMA allocator (sal_dma_alloc,
 * "Host Memory for FGIDs") and its physical address from the BDE of table
 * entry 0 (fabric_hal_l2p); it lives for the process. The library also
 * defines sal_dma_alloc (answers no memory) and sal_dma_free as fallbacks;
 * in the driver process the SDK's definitions are found first.
 *
 * Threads: the driver's main thread (its fgid client).
 */
#ifndef SFE_HAL_FGID_H
#define SFE_HAL_FGID_H

#include <stdint.h>

#include "fabric_export.h"
#include "sfe_fgid_dma.h"

FABRIC_C_BEGIN

#define SFE_HAL_MAX_FGIDS 0x20000u
#define SFE_HAL_FGID_NO_MEMORY 13u
#define SFE_HAL_FGID_INVALID 11u

FABRIC_API extern const char *sfe_host_memory_for_Fgid; /* "Host Memory for FGIDs" */

FABRIC_API uint32_t sfe_hal_get_my_fabric_group(void);
FABRIC_API void sfe_hal_get_max_fgids_supported(uint32_t *max);
FABRIC_API void sfe_hal_get_num_mcast_groups(uint8_t *count, uint8_t *flag);
FABRIC_API uint32_t sfe_hal_get_max_fgid_dma_mem_size(uint32_t fgids);
/* Allocates, zeroes and splits the region of count groups from the local one; 0 or 13. */
FABRIC_API uint32_t sfe_hal_get_group_dma_addr_region(uint8_t count, sfe_fgid_dma_context_t *ctx);
/* Writes an entry of the local group; 0 (also when the card group type has
 * no fe3200 or fe9600 group), 13 without an image, 11 for an fgid at or
 * above max_fgids. */
FABRIC_API uint32_t sfe_hal_prepare_fgid_dma_mem(uint32_t fgid, uint64_t bitmap, uint64_t bitmap_ext,
                                                 sfe_fgid_dma_context_t *ctx, const void *record);
/* Copies the entry of fgid modulo max_fgids of the local group; 0, or 13 without an image. */
FABRIC_API uint32_t sfe_hal_get_fgid_bitmap_s3(void *entry, uint32_t unit, uint32_t fgid,
                                               const sfe_fgid_dma_context_t *ctx);
FABRIC_API uint32_t sfe_hal_fgid_get_client(uint32_t log_slot);
FABRIC_API uint8_t sfe_hal_get_asic_type_for_fgid(uint32_t a, uint32_t type);
FABRIC_API uint32_t sfe_hal_pcie_get_mcast_info(uint64_t *a, uint64_t *b);
/* size bytes of DMA memory: its physical and virtual address; 0, or 13. */
FABRIC_API uint32_t sfe_dma_memory_get_info(uint64_t *phys, void **virt, uint32_t size);

/* Empty operations. */
FABRIC_API uint32_t sfe_hal_get_fgid_bitmap_s2(void *entry, uint32_t unit, uint32_t fgid,
                                               const sfe_fgid_dma_context_t *ctx);
FABRIC_API uint32_t sfe_hal_replicate_fgid_dma_mem(void);
FABRIC_API uint32_t fabric_hal_sfe_add_migration_group_type(void);
FABRIC_API uint32_t fabric_hal_sfe_rem_migration_group_type(void);
FABRIC_API uint32_t sfe_hal_sfe_migration_supported(void);
FABRIC_API uint32_t sfe_hal_get_lrc_groups_bitmap(void);
FABRIC_API uint32_t sfe_hal_mmap_dma_memory(void);
FABRIC_API void sfe_hal_fgid_dma_classify_group(void);
/* The register write and read of the plug-ins' callback record: nothing / 0. */
FABRIC_API void sfe_hal_iowrite32(uint32_t unit, uint64_t addr, uint32_t value);
FABRIC_API uint32_t sfe_hal_ioread32(uint32_t unit, uint64_t addr);

FABRIC_C_END

#endif
