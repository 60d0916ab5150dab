// The plug-in entry, its context and trace module, and the identity, RTP,
// checkpoint and ISSU operations of one ASIC family (sfe_asic_family.h).
#include <pthread.h>
#include <string.h>

#include "sdk_soc.h"
#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr soc_reg_t kS13Reach = 78286;
// set_hw_chkpt_issu_ver writes this number and hw_chkpt_issu_ver_compare tests for it. Raising it
// makes a register stamped with the earlier value compare as a mismatch.
constexpr uint32_t kIssuVersion = 1;
// Compared with the low four bits of the checkpoint register only. Any other nibble, 0 included,
// counts as not done.
constexpr uint32_t kCheckpointDone = 5;

constexpr int kTp = kTpIdentity;

// The verdict of the SDK thread check in the calling thread's context.
sfe_sdk_ctx_t *sdk_check(uint32_t unit, int *allowed) {
    // The context goes back to the caller even when the check refuses the thread, because ctxrc is
    // read from it in both cases.
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    *allowed = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK;
    return ctx;
}

}  // namespace

// The range test has to come before the cast to uint8_t, or a unit of 256 would turn into unit 0
// and reach the wrong ASIC. A rejected unit sets *len to 0 and leaves buf as it was.
uint64_t read_reg(uint32_t unit, uint64_t addr, uint8_t *len, void *buf) {
    if (unit >= SFE_MAX_UNITS) {
        *len = 0;
        return ERRK_INVALID;
    }
    return sfe_read_register(static_cast<uint8_t>(unit), addr, len, buf, kClass);
}

// Rejects an out-of-range unit before narrowing it, as read_reg does, so nothing is written for
// it.
uint64_t write_reg(uint32_t unit, uint64_t addr, uint8_t len, const void *buf) {
    if (unit >= SFE_MAX_UNITS) {
        return ERRK_INVALID;
    }
    return sfe_write_register(static_cast<uint8_t>(unit), addr, len, buf, kClass);
}

// Reads one 32-bit register. The value is 0 after any failure, so a caller that ignores the result
// works with zero bits; status, when given, receives the raw code for callers that must pass it
// on.
bool read32(uint32_t unit, uint64_t addr, uint32_t *value, uint64_t *status) {
    uint8_t len = 4;
    *value = 0;
    uint64_t rc = read_reg(unit, addr, &len, value);
    if (status != nullptr) {
        *status = rc;
    }
    if (rc != 0) {
        *value = 0;
    }
    return rc == 0;
}

// Prints from the last byte to the first, so a little-endian mask reads as one number: {0x34,
// 0x12} gives "1234". Each step needs three free bytes, two digits and the terminator, so 2 * len
// + 1 bytes hold the whole run. In a shorter buffer the low-order bytes are the ones dropped.
void hex_bytes(const uint8_t *bytes, size_t len, char *out, size_t out_len) {
    size_t pos = 0;
    // The test sees i before the decrement and the body sees it after, so the body runs from len -
    // 1 down to 0, and not at all for len 0.
    for (size_t i = len; i-- > 0 && pos + 3 <= out_len;) {
        pos += static_cast<size_t>(snprintf(out + pos, out_len - pos, "%02x", bytes[i]));
    }
    if (out_len > 0) {
        out[pos < out_len ? pos : out_len - 1] = '\0';
    }
}

// Success needs both a non-negative rv and a zero ctxrc. When the thread check refuses the call,
// rv is 0 and value stays zeroed, so ctxrc alone decides the result. Both codes go back to the
// caller for its trace.
bool wide_sdk_read(uint32_t unit, soc_reg_t reg, soc_reg_above_64_val_t value, int *rv, uint32_t *ctxrc) {
    memset(value, 0, sizeof(soc_reg_above_64_val_t));
    int allowed = 0;
    sfe_sdk_ctx_t *ctx = sdk_check(unit, &allowed);
    *rv = allowed ? soc_reg_above_64_get(static_cast<int>(unit), reg, REG_PORT_ANY, 0, value) : 0;
    *ctxrc = __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED);
    return *rv >= 0 && *ctxrc == 0;
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API ktrail_hdl_t SFE_FAM_C(ktrail_hdl);
FABRIC_API sfe_asic_hal_ctx_t SFE_FAM_A(ctx);

// Opens the trace module and hands it the loop passed as value. A failed open returns 15 and
// leaves the global handle unchanged; the result of enabling the configuration is dropped.
FABRIC_API int sfe_asic_hal_ktrail_init(void *value) {
    ktrail_hdl_t hdl = nullptr;
    if (ktrail_open_internal(&hdl, kTraceName, kTraceSize, kTracePoints, SFE_ASIC_SOURCE_DIR, SFE_ASIC_BUILD_ID,
                             nullptr) != 0) {
        // There is no trace handle to log through at this point, so the message goes to stderr.
        fprintf(stderr, "%s(): ktrail_open failed for asic-hal\n", "sfe_asic_hal_ktrail_init");
        return 15;
    }
    SFE_FAM_C(ktrail_hdl) = hdl;
    (void)ktrail_enable_configuration(hdl, static_cast<loopa_t *>(value));
    return 0;
}

// ---- Plug-in context --------------------------------------------------

FABRIC_API void SFE_FAM_A(init_ctx)(const sfe_asic_hal_ctx_cbs_t *cbs) {
    sfe_asic_hal_ctx_t &ctx = SFE_FAM_A(ctx);
    // Clearing comes first, so a null cbs resets the whole context and any field not copied below
    // stays zero.
    memset(&ctx, 0, sizeof ctx);
    if (cbs == nullptr) {
        return;
    }
    // The pointers are copied one by one, so the caller's table is not needed after the return.
    ctx.get_unit_from_irqm_info = cbs->get_unit_from_irqm_info;
    ctx.disable_interrupt_if_link_down = cbs->disable_interrupt_if_link_down;
    ctx.sigdet_changed_intr_hdlr = cbs->sigdet_changed_intr_hdlr;
    ctx.update_rx_flap_count = cbs->update_rx_flap_count;
    ctx.iowrite32 = cbs->iowrite32;
    ctx.ioread32 = cbs->ioread32;
    ctx.use_rtp_intr_for_link_bringup = cbs->use_rtp_intr_for_link_bringup;
}

// ---- Register access ----------------------------------------------------

FABRIC_API uint64_t SFE_FAM_B(read_register)(uint8_t unit, uint64_t addr, uint8_t *len, void *buf) {
    return sfe_read_register(unit, addr, len, buf, kClass);
}

FABRIC_API uint64_t SFE_FAM_B(write_register)(uint8_t unit, uint64_t addr, uint8_t len, const void *buf) {
    return sfe_write_register(unit, addr, len, buf, kClass);
}

// ---- RTP ------------------------------------------------------------------

FABRIC_API uint8_t SFE_FAM_A(is_rxlos_supported)(void) { return 0; }

// This getter and the two below answer from kFamily without touching the hardware.
FABRIC_API uint64_t SFE_FAM_A(get_rtp_interrupt_register_addr)(void) { return kFamily.rtp_interrupt; }

FABRIC_API uint64_t SFE_FAM_A(get_rtp_link_active_mask_register_addr)(void) { return kFamily.rtp_active; }

FABRIC_API uint64_t SFE_FAM_A(get_rtp_allowed_links_register_addr)(void) { return kFamily.rtp_allowed; }

// Hands out the address and value that force_topology_changed_event writes itself, for a caller
// that does its own write. Either pointer may be null.
FABRIC_API void SFE_FAM_A(get_rtp_info_to_force_linkmask_change_intr)(uint64_t *addr, uint32_t *value) {
    if (addr != nullptr) {
        *addr = kFamily.rtp_interrupt_test;
    }
    if (value != nullptr) {
        *value = 1;
    }
}

FABRIC_API uint64_t SFE_FAM_A(force_topology_changed_event)(uint32_t unit) {
    uint32_t one = 1;
    return write_reg(unit, kFamily.rtp_interrupt_test, 4, &one);
}

// The read result is not checked: read32 leaves mode at 0 on failure, so both answers become 0.
// With s13_bit 1 and multi_stage_bit 2, a mode of 0x6 gives 1 and multi_stage 1, while 0x2 gives 1
// and multi_stage 0.
FABRIC_API uint8_t SFE_FAM_B(is_s13_mode)(uint32_t unit, uint8_t *multi_stage) {
    uint32_t mode = 0;
    read32(unit, kFamily.rtp_mode, &mode);
    // A negative bit number means the family has no such bit; it is tested first because a shift
    // by a negative count is undefined.
    if (multi_stage != nullptr) {
        *multi_stage = kFamily.multi_stage_bit < 0 ? 0 : (mode >> kFamily.multi_stage_bit) & 0x1;
    }
    return (mode >> kFamily.s13_bit) & 0x1;
}

// Each buffer must hold kFamily.rtp_read_len bytes. If either pointer is null, neither is written.
// The two reads are independent, so a failure of the first does not stop the second.
FABRIC_API void SFE_FAM_A(get_rtp_link_state_from_asic)(uint32_t unit, uint8_t *active_links, uint8_t *allowed_links) {
    if (active_links == nullptr || allowed_links == nullptr) {
        SFE_ASIC_TRC(kTp + 0, "sd", "%s: unit %d: no link buffers\n", __func__, static_cast<int>(unit));
        return;
    }
    uint8_t active_len = kFamily.rtp_read_len;
    // A failed read leaves no bytes read: the whole requested run is zeroed.
    if (read_reg(unit, kFamily.rtp_active, &active_len, active_links) != 0) {
        memset(active_links, 0, kFamily.rtp_read_len);
    }
    uint8_t allowed_len = kFamily.rtp_read_len;
    if (read_reg(unit, kFamily.rtp_allowed, &allowed_len, allowed_links) != 0) {
        memset(allowed_links, 0, kFamily.allowed_zero_bytes);
    }
    trace_link_state(unit, active_links, allowed_links, active_len, allowed_len);
}

// Link n is bit n % 8 of byte n / 8: link 10 is bit 2 of byte 1. A failed read answers 0, the same
// as a link that is down.
FABRIC_API uint8_t SFE_FAM_A(is_link_receiving_reach_cells)(uint32_t unit, uint32_t link) {
    // A link beyond the ASIC's has no bit in the mask.
    if (link >= kMaxLinks) {
        return 0;
    }
    uint8_t mask[kRtpBufferBytes] = {};
    uint8_t len = kFamily.rtp_read_len;
    if (read_reg(unit, kFamily.rtp_active, &len, mask) != 0) {
        memset(mask, 0, sizeof mask);
    }
    // Decided at compile time, so a family without detailed tracing does not format the mask on
    // each call.
    if constexpr (kFamily.trace_detail) {
        char hex[2 * kRtpBufferBytes + 1];
        hex_bytes(mask, kFamily.rtp_read_len, hex, sizeof hex);
        SFE_ASIC_TRC(kTp + 3, "sddsd", "%s: unit %d link %d integ vec 0x%s, %d\n", __func__, static_cast<int>(unit),
                     static_cast<int>(link), hex, static_cast<int>(len));
    }
    return (mask[link / 8] >> (link % 8)) & 0x1;
}

// ---- Checkpoint and ISSU ----------------------------------------------------

FABRIC_API uint8_t SFE_FAM_A(get_hw_chkpt_init_state)(uint32_t unit) {
    // A failed read gives the same 0 as an unfinished checkpoint. Only the low nibble counts, so
    // 0x15 is done and 0x51 is not.
    uint32_t v = 0;
    return read32(unit, kFamily.checkpoint, &v) && (v & 0xf) == kCheckpointDone ? 1 : 0;
}

FABRIC_API uint8_t SFE_FAM_A(hw_chkpt_asic_init_done)(uint32_t unit) {
    return SFE_FAM_A(get_hw_chkpt_init_state)(unit);
}

// Changes the low nibble and keeps the other 28 bits: 0x123 becomes 0x125 for done and 0x120
// otherwise. A failed read returns its code without writing, since the bits to keep are then
// unknown.
FABRIC_API uint64_t SFE_FAM_A(set_hw_chkpt_init_state)(uint32_t unit, uint8_t done) {
    uint32_t v = 0;
    uint64_t rc = 0;
    if (!read32(unit, kFamily.checkpoint, &v, &rc)) {
        return rc;
    }
    v &= ~0xfu;
    if (done != 0) {
        v |= kCheckpointDone;
    }
    return write_reg(unit, kFamily.checkpoint, 4, &v);
}

// Overwrites the whole register without reading it, which suits the comparison below, as that
// tests all 32 bits.
FABRIC_API uint64_t SFE_FAM_A(set_hw_chkpt_issu_ver)(uint32_t unit) {
    uint32_t v = kIssuVersion;
    return write_reg(unit, kFamily.issu, 4, &v);
}

// A mismatch is not an error: it returns 0 with *match at 0. When the read fails *match is not
// written, so check the return code first.
FABRIC_API uint64_t SFE_FAM_A(hw_chkpt_issu_ver_compare)(uint32_t unit, uint8_t *match) {
    if (match == nullptr) {
        return ERRK_INVALID;
    }
    uint32_t v = 0;
    uint64_t rc = 0;
    if (!read32(unit, kFamily.issu, &v, &rc)) {
        return rc;
    }
    *match = v == kIssuVersion ? 1 : 0;
    SFE_ASIC_TRC(kTp + 4, "sdddd", "%s Unit %d: reg_val 0x%x curr version: 0x%x, ver_match: %d\n", __func__,
                 static_cast<int>(unit), v, kIssuVersion, static_cast<int>(*match));
    return 0;
}

// ---- Identity ---------------------------------------------------------------

FABRIC_API uint32_t SFE_FAM_A(get_asic_version)(uint32_t unit) {
    uint32_t v = 0;
    // The version is the top four bits, so 0x30000000 gives 3. A failed read gives 0 and cannot be
    // told apart from version 0.
    uint32_t version = read32(unit, kIdentity, &v) ? v >> 28 : 0;
    SFE_ASIC_TRC(kTp + 5, "sdd", "%s : unit %d, version = 0x%x\n\n", __func__, static_cast<int>(unit), version);
    return version;
}

FABRIC_API void SFE_FAM_B(get_max_links)(uint32_t *max_links) {
    if (max_links != nullptr) {
        *max_links = kMaxLinks;
    }
}

// ---- Isolation and disconnect -------------------------------------------------

FABRIC_API uint64_t SFE_FAM_B(get_current_isolate_state)(uint32_t unit, uint32_t *state) {
    if (state == nullptr) {
        return ERRK_INVALID;
    }
    // Needs no initialiser, because wide_sdk_read clears it before anything else.
    soc_reg_above_64_val_t reach;
    int rv = 0;
    uint32_t ctxrc = 0;
    // On failure *state keeps its old value. Otherwise it is 1 when no reach bit is set; bits
    // above the low 16 of reach[4] are ignored, so 0x10000 there alone still gives 1.
    if (!wide_sdk_read(unit, kS13Reach, reach, &rv, &ctxrc)) {
        SFE_ASIC_TRC(kTp + 7, "sddd", "%s :failed to get S13 SFE asic cur isolate state:%d err = 0x%x ctxrc = 0x%x\n\n",
                     __func__, static_cast<int>(unit), rv, ctxrc);
        return ERRK_FAILURE;
    }
    // The words are traced from the highest to the lowest, so they read as one wide number.
    SFE_ASIC_TRC(kTp + 8, "dddddd", "asic %d S13 reach %08x%08x%08x%08x%08x\n\n", static_cast<int>(unit), reach[4],
                 reach[3], reach[2], reach[1], reach[0]);
    // Only the 144 low bits carry reach.
    *state = (reach[0] | reach[1] | reach[2] | reach[3] | (reach[4] & 0xffff)) == 0 ? 1 : 0;
    return 0;
}

FABRIC_API void SFE_FAM_B(soft_reset_test)(uint32_t unit) { (void)unit; }

// ---- Entry ------------------------------------------------------------------

FABRIC_API void sfe_hal_init_func(sfe_asic_hal_ops_t *ops) {
    (void)sfe_asic_hal_ktrail_init(sfe_asic_lib_ctx_p != nullptr ? sfe_asic_lib_ctx_p->main_loop : nullptr);
    // Tracing has been set up by now even for a null ops, and a failed trace open does not keep
    // the table from being filled.
    if (ops == nullptr) {
        return;
    }
    fill_ops(ops);
}

}  // extern "C"
