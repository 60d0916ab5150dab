// Start-up under the host process: trace buffers, the manager record, the
// card-manager client, the programming state and the one-second tick.
#define FGID_TP_BASE 0
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/timerfd.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "fgid_internal.h"
#include "fgid_mgbl.h"
#include "fgid_prog.h"

extern "C" {
// Brings the manager up on an event loop that the host process owns, then runs its periodic work
// from that loop. fgid_common_init_ptr has to come before fgid_common_main, because the trace
// configuration, the stop hook and the timer all use the stored loop. fgid_common_main goes
// through its init steps in order, stops at the first that fails and returns. From then on
// fgid_timer_callback drives the download, idle, client and query timers and re-arms the tick.
// fgid_chatty stands apart: it answers from a per-thread cache that a hold can freeze.
ktrail_hdl_t fgid_ktrail_hdl[FGID_KTRAIL_MAX];
fgid_mgr_info_t fgid_mgr_info;
loopa_t *fgid_loopa;
fgid_stdby_ready_func_t fgid_pm_declare_stdby_ready;
fgid_consistency_checker_func_t fgid_invoke_prog_consistency_checker;
// Null until fgid_common_main finds that the platform supports the consistency check.
const tickr_time_t *(*fgid_consistency_period_fn)(void);
// Stays -1 until the descriptor is attached to the loop; the callback refuses events for another
// descriptor.
int fgid_timer_fd = -1;
}

namespace {

struct BufferDesc {
    const char *name;
    uint32_t size;
};

// Error buffer, then info buffer, of each module in handle order.
constexpr BufferDesc kBuffers[FGID_KTRAIL_MAX] = {
    {"host-error", 65536}, {"host-info", 262144}, {"clnt-error", 65536}, {"clnt-info", 262144},
    {"drvr-error", 65536}, {"drvr-info", 262144}, {"aloc-error", 65536}, {"aloc-info", 262144},
    {"prog-error", 65536}, {"prog-info", 262144}, {"mgbl-error", 65536}, {"mgbl-info", 262144},
};

constexpr const char *kComponentPath = "./brisel/fabric_pkg/fabric_mgr/fgid/libdorvent";
constexpr const char *kBuildId = "5d0f3c9a71e24b86a9c40e1f7b2d6a38";
// The manager has no text for its error codes.
constexpr const char *kErrkText = "sp_errk string notyet";
constexpr long kTickMs = 1000;

// One-shot: it_interval stays zero, so a further tick needs another call. 1000 ms gives 1 s and 0
// ns; 1500 would give 1 s and 500000000 ns. Returns 0 or the errno value.
int arm_tick(int fd) {
    struct itimerspec spec = {};
    spec.it_value.tv_sec = kTickMs / 1000;
    spec.it_value.tv_nsec = (kTickMs % 1000) * 1000000L;
    return timerfd_settime(fd, 0, &spec, nullptr) == 0 ? 0 : errno;
}

}  // namespace

namespace {
thread_local int g_chatty_holds;
thread_local int g_chatty_held = -1;  // the held answer; -1 until asked
}  // namespace

void fgid_chatty_hold(void) { g_chatty_holds++; }

// Only the outermost release forgets the held answer; a release without a hold does nothing.
void fgid_chatty_release(void) {
    if (g_chatty_holds > 0 && --g_chatty_holds == 0) g_chatty_held = -1;
}

// The marker is looked for at most every kChattyRecheckNs per thread (a stat
// per request was a tenth of an allocation's cost), and at once when the
// root it lives under changes.
int fgid_chatty(void) {
    // Inside a hold that has its answer, even the clock read is skipped.
    if (g_chatty_holds > 0 && g_chatty_held >= 0) return g_chatty_held;
    constexpr uint64_t kChattyRecheckNs = 100'000'000;
    thread_local char root[PATH_MAX] = "";
    thread_local uint64_t until;
    thread_local int cached;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    const uint64_t now = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    const char *cur = fabric_root();
    // until starts at 0, so a thread's first call looks for the file.
    if (now >= until || strcmp(cur, root) != 0) {
        cached = fabric_path_exists(FGID_CHATTY_FILE);
        until = now + kChattyRecheckNs;
        snprintf(root, sizeof root, "%s", cur);
    }
    // The first question inside a hold fixes the answer for the rest of it, even if the marker
    // file comes or goes meanwhile.
    if (g_chatty_holds > 0) g_chatty_held = cached;
    return cached;
}

int fgid_ktrail_server_init(void) {
    ktrail_set_process_name(program_invocation_short_name);
    for (uint32_t i = 0; i < FGID_KTRAIL_MAX; i++) {
        int rc = ktrail_open_internal(&fgid_ktrail_hdl[i], kBuffers[i].name, kBuffers[i].size, FGID_KTRAIL_TP_COUNT,
                                      kComponentPath, kBuildId, nullptr);
        // Stops at the first failure; the handles after it stay null, which
        // fgid_ktrail_enable_configuration skips. The pair printed is module and error/info:
        // handle 5 shows as (2/1), the info buffer of the third module.
        if (rc != 0) {
            fgid_ktrail_hdl[i] = nullptr;
            fprintf(stderr, "ktrail_open() failed for (%u/%u)\n", i / 2, i % 2);
            return rc;
        }
    }
    return 0;
}

void fgid_ktrail_enable_configuration(void) {
    for (uint32_t i = 0; i < FGID_KTRAIL_MAX; i++) {
        if (fgid_ktrail_hdl[i] == nullptr) {
            printf("fgid: trace buffer %s is not open\n", kBuffers[i].name);
            continue;
        }
        ktrail_enable_configuration(fgid_ktrail_hdl[i], fgid_loopa);
    }
}

int fgid_timer_init(void) {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) return errno;
    if (loopa_attach_fd(fgid_loopa, fd, 0, fgid_timer_callback, LOOPA_EV_READ, nullptr, 0, 0) != 0) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        close(fd);
        return err;
    }
    // Published before the timer is armed, so the first expiry already passes the descriptor check
    // in the callback.
    fgid_timer_fd = fd;
    if (int err = arm_tick(fd); err != 0) FGID_TRACE(FGID_HOST_ERR, "d", "Timer Handler: arm failed %d\n", err);
    return 0;
}

void fgid_timer_callback(int fd, uint16_t events, void *) {
    // The comparison is exact: a read event that carries a further flag also ends up here.
    if (events != LOOPA_EV_READ) {
        FGID_TRACE(FGID_HOST_ERR, "d", "Timer Handler: bad flags 0x%x\n", static_cast<uint32_t>(events));
        // The tick ends here; a descriptor left watched would keep the loop spinning.
        if (fd == fgid_timer_fd) loopa_unwatch_fd(fgid_loopa, fd);
        return;
    }
    if (fd != fgid_timer_fd) {
        FGID_TRACE(FGID_HOST_ERR, "d", "Timer Handler: bad timer fd %d\n", fd);
        return;
    }
    uint64_t expirations = 0;
    // Reading the 8-byte counter resets it; without this the descriptor would stay readable and
    // the loop would call again at once.
    ssize_t n = read(fd, &expirations, sizeof expirations);
    if (n < static_cast<ssize_t>(sizeof expirations)) {
        FGID_TRACE(FGID_HOST_ERR, "d", "Timer Handler: bad read %d\n", static_cast<int32_t>(n));
        return;
    }
    if (expirations > 1) FGID_TRACE(FGID_HOST_INFO, "D", "Timer Handler: expired (%lx) times\n", expirations);

    fgid_prog_download_timer_process();
    fgid_prog_idle_fgid_timer_process();
    fgid_prog_client_idt_process();
    fgid_mgbl_query_timer_process();
    if (tickr_running_and_awake(&fgid_mgr_info.consistency_timer)) {
        // Stopped before the check runs, so that the next tick does not find the same expiry
        // again.
        tickr_stop(&fgid_mgr_info.consistency_timer);
        fgid_prog_consistency_check();
    }
    // Armed after the work, so the second counts from its end: slow work delays the next tick
    // instead of letting ticks pile up.
    if (int err = arm_tick(fd); err != 0) FGID_TRACE(FGID_HOST_ERR, "d", "Timer Handler: arm failed %d\n", err);
}

extern "C" {

FABRIC_API void fgid_common_init_ptr(loopa_t *loop, fgid_stdby_ready_func_t stdby_ready,
                                     fgid_consistency_checker_func_t checker) {
    fgid_loopa = loop;
    fgid_pm_declare_stdby_ready = stdby_ready;
    fgid_invoke_prog_consistency_checker = checker;
}

FABRIC_API int fgid_common_main(int, char **) {
    if (fgid_ktrail_server_init() != 0) {
        // Without the buffers that failed the manager still serves; its traces there are dropped.
        orvane_syslog(LOG_CRIT, "Failed to create ktrail buffers\n");
    }
    fgid_ktrail_enable_configuration();
    FGID_TRACE(FGID_HOST_INFO, "", "FGID Server KTRAIL init done\n");

    // Must precede the init steps; a later clear would wipe what they put in the record, such as
    // the consistency timer started below.
    memset(&fgid_mgr_info, 0, sizeof fgid_mgr_info);
    fgid_stop_with_loop(fgid_loopa);

    // The cast through uint32_t prevents sign extension: -1 is traced as ffffffff, not as sixteen
    // f digits, and the cast at the return gives -1 back.
    uint64_t code = static_cast<uint32_t>(fgid_cm_init());
    if (code != 0) {
        FGID_TRACE(FGID_HOST_ERR, "Ds", "failed to fab_fgids_nm_init %lx (%s). Exit FGID.", code, kErrkText);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "cm init failed", static_cast<uint32_t>(code));
    } else {
        FGID_TRACE(FGID_HOST_INFO, "", "FGID Server CM init done\n");
        code = static_cast<uint32_t>(fgid_prog_init());
        if (code != 0) {
            FGID_TRACE(FGID_HOST_ERR, "Ds", "failed to fgid_mgr_init %lx (%s). Exit FGID.", code, kErrkText);
            zeb_errmsg(&zeb_msg_rec_fgid_mgr_fgid_init_failure, 3, "fgid_mgr init failed", static_cast<uint32_t>(code));
        } else {
            FGID_TRACE(FGID_HOST_INFO, "", "FGID Mgr Init done\n");
            code = static_cast<uint32_t>(fgid_timer_init());
            if (code != 0) {
                FGID_TRACE(FGID_HOST_ERR, "Ds", "failed to init timer %lx (%s). Exit FGID.", code, kErrkText);
            } else if (fabric_hal_support_fgid_prog_consistency_check()) {
                fgid_consistency_period_fn = timer_const_5_min_fcn;
                tickr_start(&fgid_mgr_info.consistency_timer, fgid_consistency_period_fn());
            }
        }
    }
    // Also written after a good start, then with code 0; the manager lives on through the loop's
    // callbacks.
    FGID_TRACE(FGID_HOST_INFO, "D", "FGID Exiting!!!!! ERROR Code 0x%lx\n", code);
    return static_cast<int>(code);
}

// Hands out pointers to the live records, not copies. A caller passes null for what it does not
// want.
FABRIC_API int fgid_get_lib_globals_func(void **mgr_info, void **system_alloc, void **rack_info, void **pool_cfg) {
    if (mgr_info != nullptr) *mgr_info = &fgid_mgr_info;
    if (system_alloc != nullptr) *system_alloc = &fgid_system_alloc;
    if (rack_info != nullptr) *rack_info = fgid_rack_info;
    if (pool_cfg != nullptr) *pool_cfg = fgid_pool_cfg;
    return 0;
}

}  // extern "C"
