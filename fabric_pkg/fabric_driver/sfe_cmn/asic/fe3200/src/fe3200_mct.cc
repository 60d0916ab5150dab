// fe3200: the multicast-table transfer channel registers and the start of a
// table transfer to a group of units.
#include "sdk_soc.h"
#include "sfe_asic_mct.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpMct;
const char *const kStatusName = SFE_MCT_STATUS_NAME;
constexpr uint32_t kCtrl = 0x31650, kReq = 0x31654, kCount = 0x31658, kOpcode = 0x3165c, kSbus = 0x31660,
                   kHostLo = 0x31664, kStatus = 0x3166c;
constexpr uint32_t kStatusBlock = SOC_FE3200_SLAM_DMA_BLOCK;

}  // namespace

void dma_put(uint32_t unit, uint32_t offset, uint32_t value) {
    const uint64_t addr = static_cast<uint64_t>(sfe_get_cmic_block(kClass)) << 40 | offset;
    (void)sfe_write_register_no_mutex(static_cast<uint8_t>(unit), addr, 4, &value, kClass);
}

uint32_t dma_get(uint32_t unit, uint32_t offset) {
    uint32_t value = 0;
    uint8_t len = 4;
    const uint64_t addr = static_cast<uint64_t>(kStatusBlock) << 40 | offset;
    (void)sfe_read_register_no_mutex(static_cast<uint8_t>(unit), addr, &len, &value, kClass);
    return value;
}

void trace_dma_registers(int unit, uint8_t dma_times) {
    const uint32_t u = static_cast<uint32_t>(unit);
    SFE_ASIC_TRC(kTp + 7, "sdddddddd",
                 "%s: unit %d dma_times %d ctrl = %x dwords = %x paddr = %x start_addr = %x count = %x rval = %x "
                 "\n\n",
                 kStatusName, unit, dma_times, dma_get(u, kCtrl), dma_get(u, kOpcode), dma_get(u, kHostLo),
                 dma_get(u, kSbus), dma_get(u, kCount), dma_get(u, kReq));
}

void channel_released(int unit) { (void)unit; }

void start_transfer(int last_unit, int count, int data_beats, uint32_t start_addr, void *mc_mem, uint32_t paddr,
                    uint64_t asic_bitmap, void *vaddr) {
    (void)vaddr;
    const uint32_t opcode = dma_header(last_unit, data_beats);
    const uint32_t beats = static_cast<uint32_t>(data_beats) & SOC_DMA_REQ_BEATS_MASK;
    if (mc_mem != nullptr && fe3200_ctx.iowrite32 != nullptr) {
        // One write for the whole group through its window.
        const uint64_t w = reinterpret_cast<uintptr_t>(mc_mem);
        fe3200_ctx.iowrite32(0, w + kCtrl);
        fe3200_ctx.iowrite32(opcode, w + kOpcode);
        fe3200_ctx.iowrite32(paddr, w + kHostLo);
        fe3200_ctx.iowrite32(start_addr, w + kSbus);
        fe3200_ctx.iowrite32(static_cast<uint32_t>(count), w + kCount);
        fe3200_ctx.iowrite32(beats, w + kReq);
        fe3200_ctx.iowrite32(SOC_DMA_CTRL_START, w + kCtrl);
        return;
    }
    // Every unit programmed before the first is started.
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(asic_bitmap & (1ull << u))) continue;
        dma_put(u, kCtrl, 0);
        dma_put(u, kOpcode, opcode);
        dma_put(u, kHostLo, paddr);
        dma_put(u, kSbus, start_addr);
        dma_put(u, kCount, static_cast<uint32_t>(count));
        dma_put(u, kReq, beats);
    }
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (asic_bitmap & (1ull << u)) dma_put(u, kCtrl, SOC_DMA_CTRL_START);
    }
}

}  // namespace sfe_asic
