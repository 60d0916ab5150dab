/*
 * What the interrupt sources of one plug-in share: the enable groups (the
 * family's tables), register access by SDK block, the driver callbacks a
 * handler reaches, and the steps the family's own source supplies.
 */
#ifndef SFE_ASIC_INTR_H
#define SFE_ASIC_INTR_H

#include <span>

#include "sfe_asic_family.h"
#include "sfe_irqm_types.h"

extern "C" {
// Driver calls bound by name in the driver process.
FABRIC_API uint8_t sfe_is_optical_link(uint32_t unit, uint32_t link);
FABRIC_API long sfe_post_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event);
FABRIC_API int sfe_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API long sfe_post_lm_intr_event_msg(uint32_t unit, int type);
}

namespace sfe_asic {

struct EnableReg {
    const char *name;
    uint32_t offset;
    uint8_t width;
    uint32_t enable;
    uint32_t disable;
};

struct EnableGroup {
    const char *name;
    uint32_t kind;  // 2: word offsets, 1: byte offsets
    uint32_t instances;
    uint32_t first_block;
    EnableReg *regs;
    uint32_t count;
    const uint32_t *blocks;  // explicit blocks, or null
};

#define SFE_GROUP(name, kind, n, first, regs) \
    { name, kind, n, first, regs, sizeof(regs) / sizeof(regs[0]), nullptr }

inline uint64_t addr_of(uint32_t block, uint64_t offset) { return (static_cast<uint64_t>(block) << 40) | offset; }
inline uint64_t set_bits(uint64_t v, uint64_t bits, bool on) { return on ? v | bits : v & ~bits; }

// The registers of instance j of a group, set to their enable or disable values.
void write_group(uint32_t unit, EnableGroup &g, uint32_t j, bool enable);

void rd(uint32_t unit, uint64_t addr, uint8_t len, void *buf, bool no_mutex = false);
void wr(uint32_t unit, uint64_t addr, uint8_t len, const void *buf, bool no_mutex = false);
void wr32(uint32_t unit, uint64_t addr, uint32_t v);

// The driver callbacks of a handler.
uint32_t unit_of(irqm_intr_info_t *info);
uint32_t instance_of(uint32_t block_id);
void link_down(uint32_t unit, uint32_t link);
void flap(uint32_t unit, uint32_t link, int cause);
void sigdet(uint32_t unit, uint32_t link);
void optical_tx_event(uint32_t unit, uint32_t link);

// The SDK thread check, then the call; false when refused or failed.
template <class F>
bool sdk_call(uint32_t unit, F &&call, int *rv = nullptr) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    int r = 0;
    if (sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK) r = call();
    if (rv != nullptr) *rv = r;
    return r >= 0 && __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED) == 0;
}

// ---- The family's own (its src/<family>_intr.cc) ----

// The device's interrupt enable groups.
std::span<EnableGroup> enable_groups();
// A link's MAC and SerDes interrupt masks, and their clears.
void mac_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable);
void serdes_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable);
void clear_mac(uint32_t unit, const sfe_port_intr_ctrl_t *req);
void clear_serdes(uint32_t unit, const sfe_port_intr_ctrl_t *req);
// The steps before the enable groups are written, after each instance of a
// group, and after all.
void interrupts_before(uint32_t unit, bool on);
void group_written(uint32_t unit, const EnableGroup &g);
void interrupts_after(uint32_t unit, bool on);
// The link a MAC or SerDes interrupt names, its callbacks made.
uint32_t interrupt_link(uint32_t unit, uint32_t block_id, uint32_t instance, uint32_t reg_no, uint32_t bit);
// The action message of a DCH link bitmap interrupt.
void altop_message(irqm_cb_result_t *result, uint32_t unit, const uint64_t w[3]);

}  // namespace sfe_asic

#endif
