// The supervision tick: connections the aggregator depends on, rack
// ownership, the peer aggregator, the hold-off of the message processing,
// the per-plane upgrade timer and, on a cluster, the cluster size file.
// Missing connections are reported (the card manager's also restarted) on a
// doubling schedule of 30000 << retries ms of accumulated waiting.
#define FSDBAGG_TP_BASE 280
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "fabric_root.h"
#include "fsdbagg_internal.h"

extern "C" {
int32_t fsdbagg_timer_fd = -1;
tickr_timer_t fsdbagg_ppu_timer;
}

namespace {

constexpr uint32_t kNoIpWaitMs = 60000;
constexpr uint32_t kNoRoleWaitMs = 59999;
constexpr uint32_t kRoleReportMs = 30000;
constexpr tickr_time_t kPpuDuration = {600, 0};

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// A 32-bit count of milliseconds: it wraps, as the threshold does.
void add_wait(uint32_t &wait, uint32_t t) { wait += t; }

bool backoff_due(uint32_t wait, uint32_t retries) { return wait >= fsdbagg_backoff_threshold(retries); }

bool cluster_size_valid(long n) { return n == 2 || n == 7 || n == 13; }

}  // namespace

// The shift count modulo 32 keeps the shift defined; the bits shifted out are lost.
uint32_t fsdbagg_backoff_threshold(uint32_t retries) { return 30000u << (retries % 32u); }

// ---- the tick ----

int fsdbagg_timer_start(uint32_t ms) {
    if (fsdblib_timer_start(fsdbagg_timer_fd, ms, 0) == -1) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB %s TIMER_START_ERROR (errorcode=%d)", __func__, errno);
        return FSDBAGG_ERR_TIMER_START;
    }
    return 0;
}

int fsdbagg_timer_init(void) {
    int32_t fd = -1;
    if (int32_t rc = fsdblib_timer_create(fsdbagg_loopa, fsdbagg_timer_callback, &fd); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB %s TIMER_CREATE_ERROR (errorcode=%d)", __func__, rc);
        fsdbagg_timer_fd = -1;
        return FSDBAGG_ERR_TIMER_CREATE;
    }
    fsdbagg_timer_fd = fd;
    return fsdbagg_timer_start(FSDBAGG_TICK_MS);
}

void fsdbagg_timer_callback(int fd, uint16_t events, void *) {
    if (fd != fsdbagg_timer_fd) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB %s bad timer fd %d", __func__, fd);
        return;
    }
    if (events != LOOPA_EV_READ) {
        // The tick ends here; a descriptor left watched would keep the loop spinning.
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB %s bad flags 0x%x", __func__, static_cast<uint32_t>(events));
        loopa_unwatch_fd(fsdbagg_loopa, fd);
        return;
    }
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) {
        // Armed again all the same: a tick lost here would be the last one.
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB %s short timer read (errno %d)", __func__, errno);
        fsdbagg_timer_start(FSDBAGG_TICK_MS);
        return;
    }
    fsdbagg_cluster_size_poll();
    fsdbagg_process_timeout(FSDBAGG_TICK_MS);
    fsdbagg_timer_start(FSDBAGG_TICK_MS);
}

void fsdbagg_cluster_size_poll(void) {
    fsdb_router_db &r = router();
    if (!fabric_hal_is_system_wb_cluster() || r.ha_role != FSDB_HA_ROLE_ACTIVE || r.cluster_size_known) return;
    FILE *f = fopen(fabric_path(FSDBAGG_CLUSTER_SIZE_FILE).c_str(), "r");
    if (f == nullptr) return;
    char word[16] = "";
    if (fscanf(f, "%15s", word) == 1) {
        const long n = strtol(word, nullptr, 10);
        if (cluster_size_valid(n)) {
            FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDB %s cluster size %d", __func__, static_cast<int32_t>(n));
            fabric_hal_set_cluster_planes(static_cast<uint32_t>(n));
            r.cluster_size_known = 1;
            fsdbagg_service_activate_actual();
        }
    }
    fclose(f);
}

// ---- the supervision pass ----

int fsdbagg_process_timeout_for_external_server(uint32_t t) {
    fsdb_router_db &r = router();
    bool ok = true;
    if (r.pm_connected != 1) {
        add_wait(r.pm_wait_ms, t);
        if (backoff_due(r.pm_wait_ms, r.pm_retry)) {
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "d", "PM connection not established duration %d ms",
                          fsdbagg_backoff_threshold(r.pm_retry));
            r.pm_retry++;
        }
        ok = false;
    } else if (r.role_established != 1) {
        add_wait(r.pm_wait_ms, t);
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "dd", "Process role not established duration %d ms reset retry %d ",
                      kRoleReportMs, r.pm_retry + 1);
        if (r.pm_wait_ms > kNoRoleWaitMs)
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "s", "FSDB SRVR %s No Role from PM yet..", __func__);
        ok = false;
    } else {
        r.pm_wait_ms = 0;
        r.pm_retry = 0;
    }

    if (r.nm_connected != 1) {
        add_wait(r.nm_wait_ms, t);
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "dd", "NM connection not established duration %d ms reset retry %d ",
                      fsdbagg_backoff_threshold(r.nm_retry), r.nm_retry + 1);
        if (backoff_due(r.nm_wait_ms, r.nm_retry)) {
            r.nm_retry++;
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB SRVR %s NM Retry.. Count %d", __func__, r.nm_retry);
        }
        ok = false;
    } else if (r.ip_known != 1 || r.nodeid_known != 1) {
        add_wait(r.nm_wait_ms, t);
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "dd", "IP_address and rack_num not established duration %d ms  reset retry %d ",
                      kNoIpWaitMs, r.nm_retry + 1);
        if (r.nm_wait_ms >= kNoIpWaitMs)
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sdd", "FSDB SRVR %s No IP and Node so far after %d retry and %d ms",
                          __func__, r.nm_retry, kNoIpWaitMs);
        ok = false;
    } else {
        r.nm_wait_ms = 0;
        r.nm_retry = 0;
    }
    if (!ok) return FSDBAGG_ERR_NOT_CONNECTED;

    if (r.cm_connected == 1) {
        r.cm_wait_ms = 0;
        r.cm_retry = 0;
        return 0;
    }
    add_wait(r.cm_wait_ms, t);
    if (!backoff_due(r.cm_wait_ms, r.cm_retry)) return FSDBAGG_ERR_NOT_CONNECTED;
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "dd", "CM connection not established duration %d ms  reset retry %d ",
                  fsdbagg_backoff_threshold(r.cm_retry), r.cm_retry);
    if (int rc = fsdbagg_cm_reset(); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "FSDB SRVR %s CM Reset Error %lx", __func__, static_cast<uint64_t>(rc));
    r.cm_retry++;
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDB SRVR %s CM Retry.. Count %d", __func__, r.cm_retry);
    return FSDBAGG_ERR_NOT_CONNECTED;
}

int fsdbagg_process_timeout_for_peers(uint32_t t) {
    fsdb_router_db &r = router();
    int result = 0;
    if (r.role_active) {
        for (uint32_t i = 0; i <= FSDB_MAX_RACK_NUM; i++) {
            fsdb_rack_db *rack = fsdbagg_rack(i);
            if (rack == nullptr || rack->client != nullptr) continue;
            add_wait(rack->agg_wait_ms, t);
            if (backoff_due(rack->agg_wait_ms, rack->agg_retry)) {
                FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "dd", "Rack Ownership not claimed by FSDB for rack %d duration %d ms",
                              i, fsdbagg_backoff_threshold(rack->agg_retry));
                rack->agg_retry++;
            }
            result = FSDBAGG_ERR_RACK_NOT_OWNED;
        }
    }
    if (!r.role_established) return result;
    if (r.ha_peer_connected == 1) {
        r.ha_peer_wait_ms = 0;
        r.ha_peer_retry = 0;
        return result;
    }
    add_wait(r.ha_peer_wait_ms, t);
    if (backoff_due(r.ha_peer_wait_ms, r.ha_peer_retry)) {
        if (r.role_active)
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "d", " Active : Connection to  Standby not established duration %d ms",
                          fsdbagg_backoff_threshold(r.ha_peer_retry));
        else
            FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "d", " Standby : Connection to Active not established duration %d ms",
                          fsdbagg_backoff_threshold(r.ha_peer_retry));
        r.ha_peer_retry++;
    }
    return FSDBAGG_ERR_NOT_CONNECTED;
}

extern "C" FABRIC_API int fsdbagg_process_timeout(uint32_t t) {
    fsdb_router_db &r = router();
    int rc = fsdbagg_process_timeout_for_external_server(t);
    if (rc != 0) return rc;
    if (!r.ip_known || !r.role_established) return 0;
    rc = fsdbagg_process_timeout_for_peers(t);
    if (!r.role_active) {
        fsdbagg_standby_mgbl_retry();
        return rc;
    }
    fsdbagg_pla_hold_tick(t);
    if (!r.holdoff) {
        rc = fsdbagg_process_timeout_for_msgs(t, 0);
    } else if (r.holdoff_elapsed_ms > FSDBAGG_HOLDOFF_MS) {
        rc = fsdbagg_process_timeout_for_msgs(t, 0);
        r.holdoff_elapsed_ms = 0;
        r.holdoff = 0;
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDB %s holdoff clear", __func__);
    } else {
        add_wait(r.holdoff_elapsed_ms, t);
    }
    if (r.rack_conn_stby_sync_retry) fsdbagg_rack_conn_standby_sync();
    if (r.rack_conn_notify_retry) fsdbagg_notify_rack_conn_state_change();
    if (tickr_running_and_awake(&fsdbagg_ppu_timer)) fsdbagg_process_ppu_timeout();
    return rc;
}

void fsdbagg_holdoff_timer_start(void) {
    router().holdoff = 1;
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDB %s done", __func__);
}

// ---- the per-plane upgrade timer ----

void fsdbagg_ppu_timer_start(void) { tickr_start(&fsdbagg_ppu_timer, &kPpuDuration); }

void fsdbagg_ppu_timer_stop(void) { tickr_stop(&fsdbagg_ppu_timer); }

void fsdbagg_process_ppu_timeout(void) {
    fsdbagg_ppu_timer_stop();
    FSDBAGG_TRACE(FSDBAGG_PPU_ERR, "s", "FSDB %s per-plane upgrade timed out", __func__);
    // Without the host's hook the upgrade would stay in progress for ever.
    if (fsdbagg_ppu_abandon_fn_p != nullptr)
        fsdbagg_ppu_abandon_fn_p(1);
    else
        fsdbagg_ppu_abandon(1);
}
