// FGID DMA memory: the local fabric group, its region and its entries.
#include "sfe_hal_fgid.h"

#include <string.h>

#include "fabric_hal_pci.h"
#include "sdk_dma.h"
#include "sfe_hal_trace.h"
#include "sfe_zero_fill.h"

namespace {

constexpr uint32_t kGroupFe9600 = 7;
constexpr uint32_t kGroupFe3200 = 1;
constexpr uint8_t kCardGroupFe3200All = 2;
constexpr uint8_t kCardGroupFe9600All = 16;
constexpr uint32_t kFgidTraceHandle = 11;  // info buffer of the driver's fgid module

uint32_t entry_width(uint32_t group) {
    if (group == 0 || group == 1) {
        return 20;
    }
    return group == 7 ? 28 : 16;
}

kolvane_info_t *record() { return sfe_hal_driver_info_p != nullptr ? sfe_hal_driver_info_p : kolvane_info_p; }

uint32_t max_fgids() { return record() != nullptr ? record()->max_fgids : 0; }

void put64(uint8_t *at, uint64_t v) {
    for (int i = 0; i < 8; i++) {
        at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace

extern "C" {

FABRIC_API const char *sfe_host_memory_for_Fgid = "Host Memory for FGIDs";

FABRIC_API uint32_t sfe_hal_get_my_fabric_group(void) {
    return sfe_hal_asic_class == SFE_HAL_ASIC_CLASS_FE9600 ? kGroupFe9600 : kGroupFe3200;
}

FABRIC_API void sfe_hal_get_max_fgids_supported(uint32_t *max) {
    if (max != nullptr) {
        *max = SFE_HAL_MAX_FGIDS;
    }
}

FABRIC_API void sfe_hal_get_num_mcast_groups(uint8_t *count, uint8_t *flag) {
    if (count != nullptr) {
        *count = 1;
    }
    if (flag != nullptr) {
        *flag = 1;
    }
}

FABRIC_API uint32_t sfe_hal_get_max_fgid_dma_mem_size(uint32_t fgids) {
    const uint32_t size = fgids * entry_width(sfe_hal_get_my_fabric_group());
    KTRAIL_TRACE(sfe_ktrail_hdl[kFgidTraceHandle], 110, "d", "sfe_hal_get_max_fgid_dma_mem_size: %d\n", size);
    sfe_debug_msg(1, "sfe_hal_get_max_fgid_dma_mem_size: %d\n", size);
    return size;
}

FABRIC_API uint32_t sfe_hal_get_group_dma_addr_region(uint8_t count, sfe_fgid_dma_context_t *ctx) {
    const uint32_t first = sfe_hal_get_my_fabric_group();
    // The context holds eight groups; a range past them would overrun it.
    if (ctx == nullptr || first + count > SFE_FGID_DMA_GROUPS) {
        HAL_TRC(111, "sdd", "%s: groups %d..+%d out of range\n\n", "sfe_hal_get_group_dma_addr_region", first, count);
        return SFE_HAL_FGID_NO_MEMORY;
    }
    uint64_t size = 0;
    for (uint32_t g = first; g < first + count; g++) {
        size += static_cast<uint64_t>(max_fgids()) * entry_width(g);
    }
    if (size == 0 || size > UINT32_MAX) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    void *va = sal_dma_alloc(static_cast<uint32_t>(size), sfe_host_memory_for_Fgid);
    if (va == nullptr) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    const uintptr_t pa = fabric_hal_l2p(nullptr, va);
    if (pa == 0) {
        sal_dma_free(va);  // nobody holds it
        return SFE_HAL_FGID_NO_MEMORY;
    }
    HAL_TRC(112, "DDd",
            "sfe_hal_get_group_dma_addr_region Partision Region: DMA Phy Addr: 0x%lx Virtual Addr: 0x%lx Size: %d\n\n",
            static_cast<uint64_t>(pa), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va)),
            static_cast<uint32_t>(size));
    sfe_zero_written(va, size);  // fresh pool pages stay unmapped until an fgid is written
    uint64_t offset = 0;
    for (uint32_t g = first; g < first + count; g++) {
        ctx->dma_group[g].dma_mem = static_cast<uint8_t *>(va) + offset;
        ctx->dma_phys_addr[g] = pa + offset;
        offset += static_cast<uint64_t>(max_fgids()) * entry_width(g);
    }
    return 0;
}

FABRIC_API uint32_t sfe_hal_prepare_fgid_dma_mem(uint32_t fgid, uint64_t bitmap, uint64_t bitmap_ext,
                                                 sfe_fgid_dma_context_t *ctx, const void *) {
    HAL_TRC(113, "sddDD", "\n%s(%d) fgid=%d fgid_bitmap=0x%lx fgid_bitmap_ext=0x%lx\n\n",
            "sfe_hal_prepare_fgid_dma_mem", __LINE__, fgid, bitmap, bitmap_ext);
    const kolvane_info_t *info = record();
    if (info == nullptr || !(info->card_group_type & (kCardGroupFe3200All | kCardGroupFe9600All))) {
        return 0;
    }
    const uint32_t g = sfe_hal_get_my_fabric_group();
    if (ctx == nullptr || ctx->dma_group[g].dma_mem == nullptr) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    // The image holds exactly max_fgids entries.
    if (fgid >= max_fgids()) {
        HAL_TRC(114, "sdd", "%s: fgid %d beyond the image of %d fgids\n\n", "sfe_hal_prepare_fgid_dma_mem", fgid,
                max_fgids());
        return SFE_HAL_FGID_INVALID;
    }
    uint8_t *at = static_cast<uint8_t *>(ctx->dma_group[g].dma_mem) + static_cast<size_t>(fgid) * entry_width(g);
    put64(at, bitmap);
    put64(at + 8, bitmap_ext);
    return 0;
}

FABRIC_API uint32_t sfe_hal_get_fgid_bitmap_s3(void *entry, uint32_t, uint32_t fgid,
                                               const sfe_fgid_dma_context_t *ctx) {
    const uint32_t g = sfe_hal_get_my_fabric_group();
    if (ctx == nullptr || ctx->dma_group[g].dma_mem == nullptr || max_fgids() == 0) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    if (entry == nullptr) {
        return SFE_HAL_FGID_INVALID;
    }
    const size_t index = fgid % max_fgids();
    memcpy(entry, static_cast<const uint8_t *>(ctx->dma_group[g].dma_mem) + index * entry_width(g), entry_width(g));
    return 0;
}

FABRIC_API uint32_t sfe_hal_fgid_get_client(uint32_t log_slot) { return log_slot <= 5 ? log_slot + 1 : 10; }

FABRIC_API uint8_t sfe_hal_get_asic_type_for_fgid(uint32_t, uint32_t type) { return static_cast<uint8_t>(type); }

FABRIC_API uint32_t sfe_hal_pcie_get_mcast_info(uint64_t *a, uint64_t *b) {
    if (a != nullptr) {
        *a = 0;
    }
    if (b != nullptr) {
        *b = 0;
    }
    return 0;
}

FABRIC_API uint32_t sfe_dma_memory_get_info(uint64_t *phys, void **virt, uint32_t size) {
    if (phys == nullptr || virt == nullptr) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    void *va = sal_dma_alloc(size, sfe_host_memory_for_Fgid);
    *virt = va;
    if (va == nullptr) {
        return SFE_HAL_FGID_NO_MEMORY;
    }
    const uintptr_t pa = fabric_hal_l2p(nullptr, va);
    *phys = pa;
    if (pa == 0) {
        sal_dma_free(va);
        *virt = nullptr;
        return SFE_HAL_FGID_NO_MEMORY;
    }
    return 0;
}

FABRIC_API uint32_t sfe_hal_get_fgid_bitmap_s2(void *, uint32_t, uint32_t, const sfe_fgid_dma_context_t *) { return 0; }
FABRIC_API uint32_t sfe_hal_replicate_fgid_dma_mem(void) { return 0; }
FABRIC_API uint32_t fabric_hal_sfe_add_migration_group_type(void) { return 0; }
FABRIC_API uint32_t fabric_hal_sfe_rem_migration_group_type(void) { return 0; }
FABRIC_API uint32_t sfe_hal_sfe_migration_supported(void) { return 0; }
FABRIC_API uint32_t sfe_hal_get_lrc_groups_bitmap(void) { return 0; }
FABRIC_API uint32_t sfe_hal_mmap_dma_memory(void) { return 0; }
FABRIC_API void sfe_hal_fgid_dma_classify_group(void) {}
FABRIC_API void sfe_hal_iowrite32(uint32_t, uint64_t, uint32_t) {}
FABRIC_API uint32_t sfe_hal_ioread32(uint32_t, uint64_t) { return 0; }

}  // extern "C"
