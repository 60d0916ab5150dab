// The link interrupt control of one ASIC family: a fabric link's interrupts
// switched on or off in the device.
#include "sdk_link.h"
#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpLinkIntr;

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

// Validates the request, makes one SDK call behind the thread check, then folds the call's result
// and the context's status into one return code: 0, SFE_ERRK_INVALID or SFE_ERRK_FAILURE.
FABRIC_API uint64_t SFE_FAM_B(ctrl_port_interrupts)(uint32_t unit, const sfe_port_intr_ctrl_t *request,
                                                    uint8_t enable) {
    // The null test must come first, since the other two read through the pointer; a link equal to
    // kMaxLinks is already out of range.
    if (request == nullptr || request->port_type != SFE_PORT_TYPE_FABRIC || request->link >= kMaxLinks) {
        SFE_ASIC_TRC(kTp + 0, "sd", "%s: unit %d: no fabric link in the request\n", __func__, static_cast<int>(unit));
        return SFE_ERRK_INVALID;
    }
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    const bool allowed = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK;
    // Any nonzero enable becomes 1. On refusal the SDK is not called and rv stays 0, so only ctxrc
    // can then report a failure.
    const int rv = allowed ? bcm_port_link_interrupt_set(static_cast<int>(unit), static_cast<int>(request->link),
                                                         enable != 0 ? 1 : 0)
                           : 0;
    // Read after the call, so that a status set while it ran is seen too.
    const uint32_t ctxrc = __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED);
    if (rv < 0 || ctxrc != 0) {
        SFE_ASIC_TRC(kTp + 1, "sdddd", "%s: unit %d link %d: interrupt control failed rv %d ctxrc %d\n", __func__,
                     static_cast<int>(unit), static_cast<int>(request->link), rv, static_cast<int>(ctxrc));
        return SFE_ERRK_FAILURE;
    }
    return 0;
}

}  // extern "C"

namespace sfe_asic {

// Sets this one slot and leaves the rest of the table untouched.
void fill_link_intr_ops(sfe_asic_hal_ops_t *ops) { ops->ctrl_port_interrupts = SFE_FAM_B(ctrl_port_interrupts); }

}  // namespace sfe_asic
