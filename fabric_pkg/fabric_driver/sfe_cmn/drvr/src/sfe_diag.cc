// Entry points of the SDK's diagnostic shell.
#include "sfe_diag.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "sdk_diag.h"
#include "sdk_sal.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_cards.h"
#include "sfe_info.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_DIAG;

bool diag_init_done;

// A shell's thread: nobody waits for it, it ends when the user leaves the shell. 0 or the creation's error.
int start_shell(pthread_t *thread, void *(*body)(void *)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int rc = pthread_create(thread, &attr, body, nullptr);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

extern "C" {

FABRIC_API uint8_t bcm_diag_started;

int fabric_tsapi_diag_init(void) {
    pthread_mutex_t *mutex = &kolvane_info_p->sfe_diag_shell_mutex;
    (void)sfe_mutex_lock(mutex);
    if (!diag_init_done) {
        diag_init();
        diag_init_done = true;
    }
    return sfe_mutex_unlock(mutex);
}

int sfe_sh_process_command(int unit, const char *cmd) {
    pthread_mutex_t *mutex = &kolvane_info_p->sfe_diag_shell_mutex;
    (void)sfe_mutex_lock(mutex);
    (void)sfe_sdk_guarded(static_cast<uint32_t>(unit), [&] { return sh_process_command(unit, cmd); });
    return sfe_mutex_unlock(mutex);
}

FABRIC_API int bcm_diag_shell_cmd_exec(int unit, const char *cmd) {
    if (cmd == nullptr || strlen(cmd) > SFE_DIAG_CMD_MAX) {
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 0, "s", "%s: Diag Shell - Command is too long..\n",
                    "bcm_diag_shell_cmd_exec");
        return SFE_RC_INVALID;
    }
    if (unit >= 0 && unit < SFE_DIAG_SDK_UNITS && soc_unit_valid(unit) && unit < SFE_MAX_UNITS) {
        fabric_tsapi_diag_init();
        sal_assert_set(_default_assert);
        SFE_TRC_INFO(SFE_TRC_DIAGSHELL, kTp + 1, "s", "BCM Diag Shell cmd:%s\n", cmd);
        sfe_sh_process_command(unit, cmd);
    } else {
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 2, "ds", "unit(%d) is NOT valid, cmd:%s not executed\n", unit, cmd);
    }
    return 0;
}

void *bcm_diag_thread(void *) {
    sal_thread_main_set(sal_thread_self());
    diag_init();
    sh_process(-1, "BCM", 1);
    __atomic_store_n(&bcm_diag_started, 0, __ATOMIC_RELEASE);
    return nullptr;
}

int bcm_diag_launch(void) {
    // Claimed before the thread starts, so a shell that ends at once cannot
    // leave the flag set, and two launches cannot both start one.
    if (__atomic_exchange_n(&bcm_diag_started, 1, __ATOMIC_ACQ_REL) != 0) {
        SFE_TRC_INFO(SFE_TRC_DIAGSHELL, kTp + 3, "", "BCM Diag Shell already started!\n");
        return SFE_RC_ALREADY;
    }
    // The shell shows the host and tree it runs in.
    sfe_build_info_from_env();
    if (kolvane_info_p == nullptr) {
        __atomic_store_n(&bcm_diag_started, 0, __ATOMIC_RELEASE);
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 4, "", "kolvane_info struct pointer is NULL!\n");
        return SFE_RC_INVALID;
    }
    const int rc = start_shell(&kolvane_info_p->bcm_diag_thread_id, bcm_diag_thread);
    if (rc != 0) {
        __atomic_store_n(&bcm_diag_started, 0, __ATOMIC_RELEASE);
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 5, "s", "Failed to create BCM Diag thread: %s\n", strerror(rc));
        return SFE_RC_THREAD;
    }
    return 0;
}

int sfe_diag_shell_start_wait_ms = 1000;

void *diag_shell_thread(void *) {
    // The shell shows the host and tree it runs in; the pause lets the
    // starter's own output come first.
    sfe_build_info_from_env();
    (void)msec_delay(sfe_diag_shell_start_wait_ms);
    printf("\n");
    fflush(stdout);
    (void)fabric_tsapi_diag_init();
    sh_process(-1, "BCM", 1);
    SFE_TRC_INFO(SFE_TRC_DIAGSHELL, SFE_TP_DIAG_SHELL + 0, "", "\nDIAG-SHELL EXITING...\n");
    return nullptr;
}

FABRIC_API int diag_shell_main(void) {
    pthread_t thread;
    const int rc = start_shell(&thread, diag_shell_thread);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, SFE_TP_DIAG_SHELL + 1, "s", "pthread_create failed %s\n", strerror(rc));
        return rc;
    }
    return 0;
}

int sfe_diag_shell_cmd_execute(int type, int unit, const char *cmd) {
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 6, "s", "%s: Diag Shell - Not a valid unit# (Valid unit is 0-35)\n",
                    "sfe_diag_shell_cmd_execute");
        return SFE_RC_INVALID;
    }
    if (type == SFE_DIAG_TYPE_LAUNCH) {
        return bcm_diag_launch();
    }
    if (type == SFE_DIAG_TYPE_CMD) {
        return bcm_diag_shell_cmd_exec(unit, cmd);
    }
    SFE_TRC_ERR(SFE_TRC_DIAGSHELL, kTp + 7, "s", "%s: Diag Shell type not known,\n", "sfe_diag_shell_cmd_execute");
    return 0;
}

}  // extern "C"
