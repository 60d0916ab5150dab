// fe9600: the multicast-table transfer channel registers and the start of a
// table transfer to a group of units.
#include "sdk_soc.h"
#include "sfe_asic_mct.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpMct;
const char *const kStatusName = SFE_MCT_STATUS_NAME;
constexpr uint32_t kBase = SOC_FE9600_SBUSDMA_BASE;  // CMC 0, channel 0
// Control and status are the registers that kFamily names as dma_ctrl and dma_status, at +0x00 and
// +0x24, so the two places must agree.
constexpr uint32_t kCtrl = kBase + 0x00, kReq = kBase + 0x04, kCount = kBase + 0x08, kOpcode = kBase + 0x0c,
                   kSbus = kBase + 0x10, kHostLo = kBase + 0x14, kHostHi = kBase + 0x18, kStatus = kBase + 0x24;
// The channel has been initialised on the unit (set once, never cleared).
bool channel_ready[SFE_MAX_UNITS];

}  // namespace

// Takes no mutex, so the caller has to keep other users of the channel out. The result of the
// write is dropped.
void dma_put(uint32_t unit, uint32_t offset, uint32_t value) {
    (void)sfe_write_cmic_register_no_mutex(static_cast<uint8_t>(unit), offset, 4, &value, kClass);
}

// Value starts at 0 and the read's result is not reported, so a caller cannot tell a failure from
// a register.
uint32_t dma_get(uint32_t unit, uint32_t offset) {
    uint32_t value = 0;
    uint8_t len = 4;
    (void)sfe_read_cmic_register_no_mutex(static_cast<uint8_t>(unit), offset, &len, &value, kClass);
    return value;
}

void trace_dma_registers(int unit, uint8_t dma_times) {
    const uint32_t u = static_cast<uint32_t>(unit);
    SFE_ASIC_TRC(kTp + 7, "sddddddddd",
                 "%s: unit %d dma_times %d ctrl = %x dwords = %x paddr_lo = %x paddr_hi = %x start_addr = %x "
                 "count = %x rval = %x \n\n",
                 kStatusName, unit, dma_times, dma_get(u, kCtrl), dma_get(u, kOpcode), dma_get(u, kHostLo),
                 dma_get(u, kHostHi), dma_get(u, kSbus), dma_get(u, kCount), dma_get(u, kReq));
}

// Stops the channel but leaves channel_ready set, so the next transfer skips the channel
// initialisation and repeats just the register set-up.
void channel_released(int unit) { (void)cmicx_sbusdma_stop(unit, 0, 0); }

// Starts the same host buffer towards each unit in asic_bitmap, one after another, and returns
// without waiting for completion. The buffer must therefore stay valid and unchanged until the
// transfers have ended.
void start_transfer(int, int count, int data_beats, uint32_t start_addr, void *mc_mem, uint32_t paddr,
                    uint64_t asic_bitmap, void *vaddr) {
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
        const uint32_t opcode = dma_header(unit, data_beats);
        // The start of the last transfer cleared too, so that this one starts on its own write.
        dma_put(u, kCtrl, dma_get(u, kCtrl) & ~(SOC_DMA_CTRL_MODE | SOC_DMA_CTRL_START));
        // The parameters are loaded while START is clear, so the channel cannot run on a mix of
        // old and new values.
        dma_put(u, kOpcode, opcode);
        dma_put(u, kHostLo, paddr);
        dma_put(u, kHostHi, 0x10000000);
        dma_put(u, kSbus, start_addr);
        dma_put(u, kCount, static_cast<uint32_t>(count));
        // Beats are 32-bit words: the flush below covers count * data_beats * 4 bytes, so 1024
        // entries of 5 beats are 20480 bytes.
        dma_put(u, kReq, static_cast<uint32_t>(data_beats) & SOC_DMA_REQ_BEATS_MASK);
        (void)soc_cm_sflush(unit, vaddr, count * data_beats * 4);
        // Must stay last: once START is set the device may fetch from host memory, which by then
        // has to be flushed and fully described by the registers above.
        dma_put(u, kCtrl, dma_get(u, kCtrl) | SOC_DMA_CTRL_START);
        SFE_ASIC_TRC(kTp + 2, "d", "Initiated multicast table DMA for unit: %d\n\n", unit);
    }
}

}  // namespace sfe_asic
