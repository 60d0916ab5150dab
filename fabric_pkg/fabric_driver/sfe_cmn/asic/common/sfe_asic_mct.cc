// The multicast table of one ASIC family: the table-SLAM DMA of a group of
// units (start, status, release), the table's size and read-back view, one
// entry read, and the rewrite of one entry after a parity error.
#include "sfe_asic_mct.h"
#include <string.h>
#include "sdk_soc.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpMct;
constexpr uint32_t kEntryMask = (1u << kFamily.mct_array_shift) - 1;
constexpr uint32_t kCtrl = kFamily.dma_ctrl;
constexpr uint32_t kStatus = kFamily.dma_status;
const char *const kStatusName = SFE_MCT_STATUS_NAME;

void give(sal_mutex_t m) {
    if (m != nullptr) (void)sal_mutex_give(m);
}

}  // namespace

uint32_t dma_header(int unit, int data_beats) {
    const int acc = static_cast<int>((soc_mem_flags(unit, kDmaMem) >> SOC_MEM_ACC_TYPE_SHIFT) & 0x1f);
    return soc_schan_header_cmd_set(unit, SOC_SCHAN_OP_WRITE_MEMORY, soc_mem_block_any(unit, kDmaMem), 0, acc,
                                    data_beats * 4, kFamily.dma_header_flag, 0);
}

// The driver takes both for every unit of the group, for either family.
void give_transfer_locks(int unit) {
    give(soc_tslam_dma_lock_get(unit));
    give(soc_mem_lock_get(unit, kDmaMem));
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API void SFE_FAM_B(slam_dma_start)(int last_unit, int count, int data_beats, uint32_t start_addr, void *mc_mem,
                                          uint32_t paddr, uint64_t asic_bitmap, void *vaddr) {
    SFE_ASIC_TRC(kTp + 0, "sdddddDdDD",
                 "%s(%d) last_unit=%d count=%d data_beats=%d start_addr=0x%x mc_mem=0x%lx paddr=0x%x "
                 "asic_bitmap=0x%lx vaddr=0x%lx\n\n",
                 SFE_STR(SFE_FAM_B(slam_dma_start)), __LINE__, last_unit, count, data_beats, start_addr,
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mc_mem)), paddr, asic_bitmap,
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vaddr)));
    start_transfer(last_unit, count, data_beats, start_addr, mc_mem, paddr, asic_bitmap, vaddr);
}

FABRIC_API int SFE_FAM_B(slam_dma_status_get)(int unit, uint8_t abort_dma, void *soc_ctl, uint8_t dma_times) {
    (void)soc_ctl;
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return SDK_E_FAIL;
    const uint32_t u = static_cast<uint32_t>(unit);
    if constexpr (kFamily.trace_detail) {
        SFE_ASIC_TRC(kTp + 3, "sdddd", "%s(%d) unit = %d cmc = %d ch = %d\n\n", kStatusName, __LINE__, unit,
                     soc_tslam_dma_cmc(unit), soc_tslam_dma_channel(unit));
    }
    const uint32_t status = dma_get(u, kStatus);
    SFE_ASIC_TRC(kTp + 4, "sdd", "%s: unit %d CMIC_SLAM_DMA_CFG = 0x%08x\n\n", kStatusName, unit, status);
    if (status & SOC_DMA_STAT_ERROR) {
        SFE_ASIC_TRC(kTp + 5, "sd", "%s: unit %d failed(NAK)\n\n", kStatusName, unit);
        return SDK_E_FAIL;
    }
    if (status & SOC_DMA_STAT_DONE) {
        if constexpr (kFamily.trace_detail) {
            SFE_ASIC_TRC(kTp + 6, "sd", "%s: unit %d DMA Done \n\n", kStatusName, unit);
        }
        return 0;
    }
    if (dma_times > 48) trace_dma_registers(unit, dma_times);
    if (abort_dma) {
        SFE_ASIC_TRC(kTp + 8, "sd", "%s: unit %d timeout\n\n", kStatusName, unit);
        // A wait for the done bit bounded by the SDK's time-out; a transfer still
        // running then is stopped, so that it cannot write the table later.
        bool done = false;
        const int polls = soc_sbusdma_timeout_usec(unit) > 10000 ? soc_sbusdma_timeout_usec(unit) : 10000;
        for (int i = 0; i < polls && !done; i++) done = (dma_get(u, kStatus) & SOC_DMA_STAT_DONE) != 0;
        if (!done) {
            SFE_ASIC_TRC(kTp + 9, "sd", "%s: %d abort failed\n\n", kStatusName, unit);
            dma_put(u, kCtrl, (dma_get(u, kCtrl) & ~SOC_DMA_CTRL_START) | SOC_DMA_CTRL_ABORT);
        }
        dma_put(u, kCtrl, 0);
        give_transfer_locks(unit);
        return SDK_E_TIMEOUT;
    }
    if (dma_times == 50) {
        SFE_ASIC_TRC(kTp + 10, "sd", "%s: unit %d dma timeout\n\n", kStatusName, unit);
        // Stopped as well: a transfer given up must not write the table later.
        dma_put(u, kCtrl, (dma_get(u, kCtrl) & ~SOC_DMA_CTRL_START) | SOC_DMA_CTRL_ABORT);
        dma_put(u, kCtrl, 0);
        give_transfer_locks(unit);
        return SDK_E_TIMEOUT;
    }
    return SDK_E_TIMEOUT;
}

FABRIC_API void SFE_FAM_B(slam_dma_mutex_release)(int unit, void *soc_ctl) {
    (void)soc_ctl;
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return;
    const uint32_t status = dma_get(static_cast<uint32_t>(unit), kStatus);
    // Called for units whose transfer is done; a unit still running keeps its locks.
    if (!(status & SOC_DMA_STAT_DONE)) return;
    if constexpr (kFamily.trace_detail) {
        SFE_ASIC_TRC(kTp + 11, "sdddd", "%s(%d) unit = %d cmc = %d ch = %d\n\n",
                     SFE_STR(SFE_FAM_B(slam_dma_mutex_release)), __LINE__, unit, soc_tslam_dma_cmc(unit),
                     soc_tslam_dma_channel(unit));
    }
    give_transfer_locks(unit);
    channel_released(unit);
    dma_put(static_cast<uint32_t>(unit), kCtrl, 0);
}

FABRIC_API uint32_t SFE_FAM_B(get_MCT_table_size)(void) { return kFamily.mct_size; }

FABRIC_API int SFE_FAM_C(get_bcm_mem_view)(void) { return kFamily.mct_view; }

FABRIC_API int SFE_FAM_C(read_mct)(int unit, uint32_t index, void *entry) {
    return soc_mem_array_read(unit, kFamily.mct_view, index >> kFamily.mct_array_shift, -1,
                              static_cast<int>(index & kEntryMask), entry);
}

FABRIC_API int SFE_FAM_B(reprogram_fgid)(int unit, uint32_t index, void *entry) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return SFE_RC_SDK_REFUSED;
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(static_cast<uint32_t>(unit));
    if (int rc = sfe_sdk_thread_check(static_cast<uint32_t>(unit), ctx); rc != SFE_RC_OK) return rc;
    return soc_mem_array_write(unit, kFamily.mct_view, index >> kFamily.mct_array_shift, -1,
                               static_cast<int>(index & kEntryMask), entry);
}

}  // extern "C"
