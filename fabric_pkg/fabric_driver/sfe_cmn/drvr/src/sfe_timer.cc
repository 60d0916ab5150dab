// The main thread's 10 ms tick: a one-shot timerfd on the main loop, re-armed
// after each run, that polls the record's software timers in a fixed order.
#include <errno.h>
#include <stdio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_TIMER;
// The discovery trace names the line it stood on in the first driver.
constexpr int kDiscoveryTraceLine = 305;

const tickr_time_t kTenSec = {10, 0};
const tickr_time_t kCxpCdrPeriod = {360, 0};
const tickr_time_t kTwoSec = {2, 0};

bool awake(tickr_timer_t *t) { return tickr_running_and_awake(t) != 0; }

bool discovery_platform(uint32_t type) { return type == 1 || type == 2; }

void discovery_step(kolvane_info_t *k) {
    tickr_stop(&k->discovery_timer);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 0, "sddd", "%s:%d is bde attached: %d, is_fe_powered: %d\n", "sfe_timer_handler",
                 kDiscoveryTraceLine, k->is_bde_attached, k->is_fe_powered);
    if (!k->is_bde_attached && k->is_fe_powered) {
        uint8_t found = 0;
        int rc = fabric_hal_bde_instance_attach(&found);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "d", "SFE: fabric_hal_bde_instance_attach: ERR rc %d\n", rc);
        } else if (found) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 2, "", "SFE: fabric_hal_bde_instance_attach : successful\n");
            k->is_bde_attached = 1;
        } else {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "",
                         "SFE: fabric_hal_bde_instance_attach :FE devices not found in pcie tree..\n");
        }
        // Discovery itself runs one period after the attach.
        tickr_start(&k->discovery_timer, &kTenSec);
    } else if (k->is_bde_attached) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 4, "", "SFE: device discovery starting...\n");
        (void)sfe_core_hooks.asic_discover_timer_handler();
    } else {
        tickr_start(&k->discovery_timer, &kTenSec);
    }
}

// The tick's work, in its fixed order.
void run_timers(kolvane_info_t *k) {
    const uint32_t platform = sfe_core_hooks.hal_get_platform_type();
    if (discovery_platform(platform) && awake(&k->discovery_timer)) {
        discovery_step(k);
    }
    if (awake(&k->link_mon_timer)) {
        tickr_stop(&k->link_mon_timer);
        if (k->is_hw_env && !k->link_monitor_bypass) {
            sfe_core_hooks.link_mon_timer_handler();
        }
    }
    if (!discovery_platform(platform) && awake(&k->cxp_cdr_info_timer)) {
        tickr_stop(&k->cxp_cdr_info_timer);
        if (k->is_hw_env) {
            (void)sfe_core_hooks.send_cxp_cdr_speed_info(0);
            (void)sfe_core_hooks.send_cxp_lane_mask_info(0);
        }
        tickr_start(&k->cxp_cdr_info_timer, &kCxpCdrPeriod);
    }
    if (awake(&k->reset_deferral_timer)) {
        sfe_core_hooks.deferral_timer_handler();
    }
    if (awake(&k->transmit_enable_timer)) {
        sfe_core_hooks.link_transmit_enable_timer_handler();
    }
    if (!discovery_platform(platform) && awake(&k->link_recover_timer) && k->is_hw_env && !k->gn_lane_recovery_bypass) {
        sfe_core_hooks.link_recover_timer_handler();
    }
    if (awake(&k->serdes_lcpll_mon_timer)) {
        tickr_stop(&k->serdes_lcpll_mon_timer);
        if (k->is_hw_env) {
            sfe_core_hooks.serdes_lcpll_mon_timer_handler();
        }
    }
    if (awake(&k->fsdb_notify_timer)) {
        sfe_core_hooks.fsdb_notify_timer_handler();
    }
    if (awake(&k->stats_timer) && !k->stats_collection_bypass) {
        sfe_core_hooks.stats_timer_handler();
    }
    if (sfe_core_hooks.hal_is_multicast_enabled() && awake(&k->fgid_fsm_timer)) {
        sfe_core_hooks.fgid_fsm_timer_handler();
    }
    if (awake(&k->mcast_mon_timer)) {
        tickr_stop(&k->mcast_mon_timer);
        if (k->is_hw_env) {
            sfe_core_hooks.asic_mcast_mon_timer_handler();
        }
    }
    sfe_hal_temp_mon_timer(&k->senq_sensor_poll_timer);
    (void)sfe_hal_process_platform_spec_timers();
    sfe_core_hooks.process_conn_mgmt_timers();
}

// A validation failure: the line on standard output (the debug-log file),
// and as an error trace; the tick goes on.
void tick_problem(int tp, const char *fmt, int value) {
    printf(fmt, value);
    fflush(stdout);
    SFE_TRC_ERR(SFE_TRC_MAIN, tp, "d", fmt, value);
}

}  // namespace

extern "C" {

FABRIC_API int32_t sfe_timer_fd = -1;

void sfe_timer_ms_to_timespec(uint32_t ms, struct timespec *ts) {
    if (ms < 1000) {
        ts->tv_sec = 0;
        ts->tv_nsec = static_cast<long>(ms) * 1000000L;
    } else {
        ts->tv_sec = ms / 1000;
        ts->tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    }
}

int sfe_timer_start(int32_t fd, uint32_t ms, int periodic) {
    if (fd == -1) {
        return -1;
    }
    struct itimerspec its = {};
    sfe_timer_ms_to_timespec(ms, &its.it_value);
    if (periodic) {
        its.it_interval = its.it_value;
    }
    return timerfd_settime(fd, 0, &its, nullptr);
}

void sfe_timer_destroy(int32_t *fd) {
    if (*fd != -1) {
        close(*fd);
        *fd = -1;
    }
}

int sfe_timer_create(loopa_t *loop, void (*handler)(int fd, uint16_t events, void *ctx), int32_t *fd) {
    // Non-blocking: a wake-up without an expiry must not hold the main thread.
    int f = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (f < 0) {
        *fd = -1;
        return errno;
    }
    *fd = f;
    if (loopa_attach_fd(loop, f, 0, handler, LOOPA_EV_READ, nullptr, 0, 0) != 0) {
        int e = errno;
        sfe_timer_destroy(fd);
        return e;
    }
    return 0;
}

uint32_t sfe_timer_init(loopa_t *loop) {
    int rc = sfe_timer_create(loop, sfe_timer_handler, &sfe_timer_fd);
    if (rc != 0) {
        return static_cast<uint32_t>(rc);
    }
    rc = sfe_timer_start(sfe_timer_fd, SFE_TICK_MS, 0);
    return rc == 0 ? 0 : static_cast<uint32_t>(errno != 0 ? errno : EINVAL);
}

void sfe_timer_handler(int fd, uint16_t events, void *) {
    kolvane_info_t *k = kolvane_info_p;
    bool work = true;
    if (events != LOOPA_EV_READ) {
        tick_problem(kTp + 10, "Timer Handler: bad flags 0x%x\n", events);
        work = false;
    } else if (fd != sfe_timer_fd) {
        tick_problem(kTp + 11, "Timer Handler: bad timer fd %d\n", sfe_timer_fd);
        work = false;
    } else {
        uint64_t count = 0;
        ssize_t n = read(fd, &count, sizeof count);
        if (n != static_cast<ssize_t>(sizeof count)) {
            // A wake-up without an expiry is no failure; anything else is traced.
            if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
                tick_problem(kTp + 12, "Timer Handler: bad read %d\n", static_cast<int>(n));
            }
            work = false;
        } else if (count > 1) {
            printf("Timer Handler: expired (%lx) times\n", static_cast<unsigned long>(count));
            fflush(stdout);
        }
    }
    if (work) {
        run_timers(k);
    }
    // Re-armed in every case: one bad wake-up must not stop every periodic job for good.
    (void)sfe_timer_start(sfe_timer_fd, SFE_TICK_MS, 0);
}

FABRIC_API const tickr_time_t *sfe_timer_const_2_sec_fcn(void) { return &kTwoSec; }

}  // extern "C"
