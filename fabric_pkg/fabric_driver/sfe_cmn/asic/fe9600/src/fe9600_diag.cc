// fe9600: the SDK's fabric diagnostic-shell commands of a unit, and the
// iProc and CMIC operations, which this family leaves empty.
#include <pthread.h>

#include "sdk_diag.h"
#include "sfe_asic_family.h"

namespace {

constexpr int kTp = sfe_asic::kTpAccess;

// Serialises the shell set-up of all units.
pthread_mutex_t diag_shell_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

extern "C" {

FABRIC_API void sfe_fe9600_iproc_init(uint32_t unit, uint64_t base) {
    (void)base;
    SFE_ASIC_TRC(kTp + 0, "sd", "%s: unit %d \n\n", __func__, static_cast<int>(unit));
}

FABRIC_API uint32_t sfe_fe9600_iproc_read(uint32_t unit, uint32_t addr, uint64_t base) {
    (void)unit;
    (void)addr;
    (void)base;
    return 95;
}

FABRIC_API void sfe_fe9600_iproc_write(uint32_t unit, uint32_t addr, uint32_t value, uint64_t base) {
    (void)unit;
    (void)addr;
    (void)value;
    (void)base;
}

FABRIC_API void sfe_fe9600_cmic_init(uint32_t unit, uint64_t cmic_base, uint64_t iproc_base) {
    (void)cmic_base;
    (void)iproc_base;
    SFE_ASIC_TRC(kTp + 1, "sd", "%s: unit %d \n\n", __func__, static_cast<int>(unit));
}

FABRIC_API uint64_t sfe_fe9600_init_diag_shell_cmd(uint32_t unit) {
    int rc = pthread_mutex_lock(&diag_shell_mutex);
    if (rc != 0) {
        SFE_ASIC_TRC(kTp + 2, "dd", " Failed to acquire the lock [%d] for unit %d.\n\n", rc, static_cast<int>(unit));
        return static_cast<uint64_t>(rc);
    }
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    int result = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? cmd_dnxf_sh_init(static_cast<int>(unit)) : 0;
    if (result < 0 || __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED) != 0) {
        // Only traced: the unit comes up without the fabric shell commands.
        SFE_ASIC_TRC(kTp + 3, "dd", "sfe_fe9600_init_diag_shell_cmd failed for unit:%d failed error:%d\n\n",
                     static_cast<int>(unit), result);
    }
    rc = pthread_mutex_unlock(&diag_shell_mutex);
    if (rc != 0) {
        SFE_ASIC_TRC(kTp + 4, "dd", " Failed to free the lock [%d] for unit %d.\n\n", rc, static_cast<int>(unit));
    }
    return static_cast<uint64_t>(rc);
}

}  // extern "C"
