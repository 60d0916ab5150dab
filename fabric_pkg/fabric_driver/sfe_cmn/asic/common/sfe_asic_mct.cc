// The multicast table of one ASIC family: the table-SLAM DMA of a group of
// units (start, status, release), the table's size and read-back view, one
// entry read, and the rewrite of one entry after a parity error.
#include <string.h>

#include "sdk_mcast.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpMct;
constexpr soc_mem_t kDmaMem = SOC_MEM_MCAST_TABLE;
#ifdef SFE_FAMILY_FE9600
constexpr soc_mem_t kViewMem = SOC_MEM_FE9600_MCAST_VIEW;
constexpr uint32_t kTableSize = 0x20000;
constexpr uint32_t kArrayShift = 15;
constexpr uint32_t kBase = SOC_FE9600_SBUSDMA_BASE;  // CMC 0, channel 0
constexpr uint32_t kCtrl = kBase + 0x00, kReq = kBase + 0x04, kCount = kBase + 0x08, kOpcode = kBase + 0x0c,
                   kSbus = kBase + 0x10, kHostLo = kBase + 0x14, kHostHi = kBase + 0x18, kStatus = kBase + 0x24;
constexpr int kDmaFlag = 1;
const char *const kStatusName = "sfe_fe9600_slam_dma_status_get";
// The channel has been initialised on the unit (set once, never cleared).
bool channel_ready[SFE_MAX_UNITS];
#else
constexpr soc_mem_t kViewMem = SOC_MEM_FE3200_MCAST_VIEW;
constexpr uint32_t kTableSize = 0x40000;
constexpr uint32_t kArrayShift = 16;
constexpr uint32_t kCtrl = 0x31650, kReq = 0x31654, kCount = 0x31658, kOpcode = 0x3165c, kSbus = 0x31660,
                   kHostLo = 0x31664, kStatus = 0x3166c;
constexpr uint32_t kStatusBlock = SOC_FE3200_SLAM_DMA_BLOCK;
constexpr int kDmaFlag = 0;
const char *const kStatusName = "sfe_fe3200_slam_dma_status_get";
#endif
constexpr uint32_t kEntryMask = (1u << kArrayShift) - 1;

// The channel registers of a unit.
void put(uint32_t unit, uint32_t offset, uint32_t value) {
#ifdef SFE_FAMILY_FE9600
    (void)sfe_write_cmic_register_no_mutex(static_cast<uint8_t>(unit), offset, 4, &value, kClass);
#else
    const uint64_t addr = static_cast<uint64_t>(sfe_get_cmic_block(kClass)) << 40 | offset;
    (void)sfe_write_register_no_mutex(static_cast<uint8_t>(unit), addr, 4, &value, kClass);
#endif
}

uint32_t get(uint32_t unit, uint32_t offset) {
    uint32_t value = 0;
    uint8_t len = 4;
#ifdef SFE_FAMILY_FE9600
    (void)sfe_read_cmic_register_no_mutex(static_cast<uint8_t>(unit), offset, &len, &value, kClass);
#else
    const uint64_t addr = static_cast<uint64_t>(kStatusBlock) << 40 | offset;
    (void)sfe_read_register_no_mutex(static_cast<uint8_t>(unit), addr, &len, &value, kClass);
#endif
    return value;
}

// The first word of the SBUS memory-write command of the table on the unit.
uint32_t header(int unit, int data_beats) {
    const int acc = static_cast<int>((soc_mem_flags(unit, kDmaMem) >> SOC_MEM_ACC_TYPE_SHIFT) & 0x1f);
    return soc_schan_header_cmd_set(unit, SOC_SCHAN_OP_WRITE_MEMORY, soc_mem_block_any(unit, kDmaMem), 0, acc,
                                    data_beats * 4, kDmaFlag, 0);
}

void give(sal_mutex_t m) {
    if (m != nullptr) (void)sal_mutex_give(m);
}

// The locks a give-up or the release hands back: both, the DMA lock first.
// The driver takes both for every unit of the group, for either family.
void give_transfer_locks(int unit) {
    give(soc_tslam_dma_lock_get(unit));
    give(soc_mem_lock_get(unit, kDmaMem));
}

}  // namespace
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
#ifdef SFE_FAMILY_FE9600
    (void)mc_mem;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(asic_bitmap & (1ull << u))) continue;
        const int unit = static_cast<int>(u);
        if (!channel_ready[u]) {
            SFE_ASIC_TRC(kTp + 1, "sd", "%s: unit %d\n\n", "sfe_fe9600_cmic_dma_init", unit);
            (void)cmicx_sbusdma_ch_init(unit, 10000);
            channel_ready[u] = true;
        }
        (void)cmicx_sbusdma_reg_init(unit);
        const uint32_t opcode = header(unit, data_beats);
        // The start of the last transfer cleared too, so that this one starts on its own write.
        put(u, kCtrl, get(u, kCtrl) & ~(SOC_DMA_CTRL_MODE | SOC_DMA_CTRL_START));
        put(u, kOpcode, opcode);
        put(u, kHostLo, paddr);
        put(u, kHostHi, 0x10000000);
        put(u, kSbus, start_addr);
        put(u, kCount, static_cast<uint32_t>(count));
        put(u, kReq, static_cast<uint32_t>(data_beats) & SOC_DMA_REQ_BEATS_MASK);
        (void)soc_cm_sflush(unit, vaddr, count * data_beats * 4);
        put(u, kCtrl, get(u, kCtrl) | SOC_DMA_CTRL_START);
        SFE_ASIC_TRC(kTp + 2, "d", "Initiated multicast table DMA for unit: %d\n\n", unit);
    }
#else
    (void)vaddr;
    const uint32_t opcode = header(last_unit, data_beats);
    const uint32_t beats = static_cast<uint32_t>(data_beats) & SOC_DMA_REQ_BEATS_MASK;
    if (mc_mem != nullptr && SFE_FAM_A(ctx).iowrite32 != nullptr) {
        // One write for the whole group through its window.
        const uint64_t w = reinterpret_cast<uintptr_t>(mc_mem);
        SFE_FAM_A(ctx).iowrite32(0, w + kCtrl);
        SFE_FAM_A(ctx).iowrite32(opcode, w + kOpcode);
        SFE_FAM_A(ctx).iowrite32(paddr, w + kHostLo);
        SFE_FAM_A(ctx).iowrite32(start_addr, w + kSbus);
        SFE_FAM_A(ctx).iowrite32(static_cast<uint32_t>(count), w + kCount);
        SFE_FAM_A(ctx).iowrite32(beats, w + kReq);
        SFE_FAM_A(ctx).iowrite32(SOC_DMA_CTRL_START, w + kCtrl);
        return;
    }
    // Every unit programmed before the first is started.
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(asic_bitmap & (1ull << u))) continue;
        put(u, kCtrl, 0);
        put(u, kOpcode, opcode);
        put(u, kHostLo, paddr);
        put(u, kSbus, start_addr);
        put(u, kCount, static_cast<uint32_t>(count));
        put(u, kReq, beats);
    }
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (asic_bitmap & (1ull << u)) put(u, kCtrl, SOC_DMA_CTRL_START);
    }
#endif
}

FABRIC_API int SFE_FAM_B(slam_dma_status_get)(int unit, uint8_t abort_dma, void *soc_ctl, uint8_t dma_times) {
    (void)soc_ctl;
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return SDK_E_FAIL;
    const uint32_t u = static_cast<uint32_t>(unit);
#ifdef SFE_FAMILY_FE9600
    SFE_ASIC_TRC(kTp + 3, "sdddd", "%s(%d) unit = %d cmc = %d ch = %d\n\n", kStatusName, __LINE__, unit,
                 soc_tslam_dma_cmc(unit), soc_tslam_dma_channel(unit));
#endif
    const uint32_t status = get(u, kStatus);
    SFE_ASIC_TRC(kTp + 4, "sdd", "%s: unit %d CMIC_SLAM_DMA_CFG = 0x%08x\n\n", kStatusName, unit, status);
    if (status & SOC_DMA_STAT_ERROR) {
        SFE_ASIC_TRC(kTp + 5, "sd", "%s: unit %d failed(NAK)\n\n", kStatusName, unit);
        return SDK_E_FAIL;
    }
    if (status & SOC_DMA_STAT_DONE) {
#ifdef SFE_FAMILY_FE9600
        SFE_ASIC_TRC(kTp + 6, "sd", "%s: unit %d DMA Done \n\n", kStatusName, unit);
#endif
        return 0;
    }
    if (dma_times > 48) {
#ifdef SFE_FAMILY_FE9600
        SFE_ASIC_TRC(kTp + 7, "sddddddddd",
                     "%s: unit %d dma_times %d ctrl = %x dwords = %x paddr_lo = %x paddr_hi = %x start_addr = %x "
                     "count = %x rval = %x \n\n",
                     kStatusName, unit, dma_times, get(u, kCtrl), get(u, kOpcode), get(u, kHostLo), get(u, kHostHi),
                     get(u, kSbus), get(u, kCount), get(u, kReq));
#else
        SFE_ASIC_TRC(kTp + 7, "sdddddddd",
                     "%s: unit %d dma_times %d ctrl = %x dwords = %x paddr = %x start_addr = %x count = %x rval = %x "
                     "\n\n",
                     kStatusName, unit, dma_times, get(u, kCtrl), get(u, kOpcode), get(u, kHostLo), get(u, kSbus),
                     get(u, kCount), get(u, kReq));
#endif
    }
    if (abort_dma) {
        SFE_ASIC_TRC(kTp + 8, "sd", "%s: unit %d timeout\n\n", kStatusName, unit);
        // A wait for the done bit bounded by the SDK's time-out; a transfer still
        // running then is stopped, so that it cannot write the table later.
        bool done = false;
        const int polls = soc_sbusdma_timeout_usec(unit) > 10000 ? soc_sbusdma_timeout_usec(unit) : 10000;
        for (int i = 0; i < polls && !done; i++) done = (get(u, kStatus) & SOC_DMA_STAT_DONE) != 0;
        if (!done) {
            SFE_ASIC_TRC(kTp + 9, "sd", "%s: %d abort failed\n\n", kStatusName, unit);
            put(u, kCtrl, (get(u, kCtrl) & ~SOC_DMA_CTRL_START) | SOC_DMA_CTRL_ABORT);
        }
        put(u, kCtrl, 0);
        give_transfer_locks(unit);
        return SDK_E_TIMEOUT;
    }
    if (dma_times == 50) {
        SFE_ASIC_TRC(kTp + 10, "sd", "%s: unit %d dma timeout\n\n", kStatusName, unit);
        // Stopped as well: a transfer given up must not write the table later.
        put(u, kCtrl, (get(u, kCtrl) & ~SOC_DMA_CTRL_START) | SOC_DMA_CTRL_ABORT);
        put(u, kCtrl, 0);
        give_transfer_locks(unit);
        return SDK_E_TIMEOUT;
    }
    return SDK_E_TIMEOUT;
}

FABRIC_API void SFE_FAM_B(slam_dma_mutex_release)(int unit, void *soc_ctl) {
    (void)soc_ctl;
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return;
    const uint32_t status = get(static_cast<uint32_t>(unit), kStatus);
    // Called for units whose transfer is done; a unit still running keeps its locks.
    if (!(status & SOC_DMA_STAT_DONE)) return;
#ifdef SFE_FAMILY_FE9600
    SFE_ASIC_TRC(kTp + 11, "sdddd", "%s(%d) unit = %d cmc = %d ch = %d\n\n", SFE_STR(SFE_FAM_B(slam_dma_mutex_release)),
                 __LINE__, unit, soc_tslam_dma_cmc(unit), soc_tslam_dma_channel(unit));
    give_transfer_locks(unit);
    (void)cmicx_sbusdma_stop(unit, 0, 0);
#else
    give_transfer_locks(unit);
#endif
    put(static_cast<uint32_t>(unit), kCtrl, 0);
}

FABRIC_API uint32_t SFE_FAM_B(get_MCT_table_size)(void) { return kTableSize; }

FABRIC_API int SFE_FAM_C(get_bcm_mem_view)(void) { return kViewMem; }

FABRIC_API int SFE_FAM_C(read_mct)(int unit, uint32_t index, void *entry) {
    return soc_mem_array_read(unit, kViewMem, index >> kArrayShift, -1, static_cast<int>(index & kEntryMask), entry);
}

FABRIC_API int SFE_FAM_B(reprogram_fgid)(int unit, uint32_t index, void *entry) {
    if (unit < 0 || unit >= static_cast<int>(SFE_MAX_UNITS)) return SFE_RC_SDK_REFUSED;
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(static_cast<uint32_t>(unit));
    if (int rc = sfe_sdk_thread_check(static_cast<uint32_t>(unit), ctx); rc != SFE_RC_OK) return rc;
    return soc_mem_array_write(unit, kViewMem, index >> kArrayShift, -1, static_cast<int>(index & kEntryMask), entry);
}

}  // extern "C"
