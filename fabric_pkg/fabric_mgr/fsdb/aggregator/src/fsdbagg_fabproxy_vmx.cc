// The write-back of a fabric proxy's plane admin change: a session of the
// management agent edits the running configuration on the loop's thread, a
// detached thread commits it and hands the commit's result back to the
// loop. The change itself reaches the planes through the configuration
// handling, as an operator's does.
#define FSDBAGG_TP_BASE 360
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "fsdbagg_internal.h"
#include "vmx.h"

namespace {

constexpr const char *kPlanePath = "/controller/fabric/fabric/fsdbagg/plane";
constexpr int kWaitStepMs = 10;

struct VmxState {
    obk_handle_t *obk = nullptr;
    std::atomic<int> activated{0};
    int sock = -1;
    int trans = -1;
    // Set while a commit thread owns sock and trans; the thread clears it last.
    std::atomic<int> committing{0};
    fsdbagg_vmx_done_fn_t done = nullptr;
    void *done_ctx = nullptr;
};

VmxState g_vmx;
uint32_t g_wait_limit_ms = FSDBAGG_VMX_WAIT_LIMIT_MS;

// A setting of the session's identity: the environment's value, else the default.
const char *setting(const char *name, const char *fallback) {
    const char *v = getenv(name);
    return v != nullptr && v[0] != '\0' ? v : fallback;
}

struct Commit {
    fsdbagg_vmx_done_fn_t done;
    void *ctx;
    int rc;
};

void deliver(void *arg) {
    Commit *c = static_cast<Commit *>(arg);
    c->done(c->ctx, c->rc);
    delete c;
}

void close_session(void) {
    if (g_vmx.trans >= 0) vmx_finish_trans(g_vmx.trans);
    if (g_vmx.sock >= 0) {
        vmx_end_user_session(g_vmx.sock);
        close(g_vmx.sock);
    }
    g_vmx.trans = -1;
    g_vmx.sock = -1;
}

}  // namespace

extern "C" {

void fsdbagg_vmx_activated_cb(void) {
    g_vmx.activated = 1;
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "", "Activated VMX subsystem");
}

int fsdbagg_vmx_init(obk_handle_t *handle) {
    g_vmx.obk = handle;
    obk_set_verbosity(handle, 1);
    obk_set_vmx_activated_callback(handle, fsdbagg_vmx_activated_cb);
    const uint64_t rc = obk_vmx_activate(handle);
    if (rc != 0) FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "", "Unable to activate VMX subsystem");
    return static_cast<int>(rc != 0);
}

int fsdbagg_vmx_open_socket(void) {
    int sock = -1;
    if (uint64_t rc = obk_vmx_connect(g_vmx.obk, &sock); rc != 0 || sock < 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "D", "Vmx Connect, rc %lx\n", rc);
        vardis_fatal("Failed to open VMX socket to vardis \n");
        const int err = static_cast<int>(rc & 0xff);
        return err != 0 ? err : EIO;
    }
    g_vmx.sock = sock;
    return 0;
}

int fsdbagg_vmx_begin_trans(void) {
    if (g_vmx.activated == 0) return FSDBAGG_VMX_NOT_ACTIVATED;
    // The loop waits for the previous commit, but not for ever.
    for (uint32_t waited = 0; g_vmx.committing != 0; waited += kWaitStepMs) {
        if (waited >= g_wait_limit_ms) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "%s: earlier commit still running after %d ms\n", __func__,
                          static_cast<int>(waited));
            return ETIMEDOUT;
        }
        const struct timespec step = {0, kWaitStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    if (int rc = fsdbagg_vmx_open_socket(); rc != 0) return rc;
    const char *group = setting("FSDBAGG_VMX_GROUP", "admin");
    const char *groups[1] = {group};
    obk_vmx_start_user_session(g_vmx.obk, g_vmx.sock, setting("FSDBAGG_VMX_USER", "admin"),
                               setting("FSDBAGG_VMX_CONTEXT", "system"), groups, 1, 1);
    char loc[64];
    snprintf(loc, sizeof loc, "fsdbagg_fabproxy_vmx:%d", __LINE__);
    g_vmx.trans = vmx_start_trans_flags2(g_vmx.sock, VMX_DB_RUNNING, VMX_MODE_READ_WRITE, 0, 0, 0, 0, 0, loc);
    if (g_vmx.trans < 0) {
        const int err = vardis_errno != 0 ? vardis_errno : EIO;
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "VMX start transaction failed: %s", vardis_strerror(err));
        vardis_fatal("failed to start trans \n");
        close_session();
        return err;
    }
    vmx_set_namespace(g_vmx.trans, FSDBAGG_MGBL_NS);
    return 0;
}

void *fsdbagg_end_vmx_session(void *) {
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sdd", "%s: vmx_sock = %d, trans_handle = %d", "fsdbagg_end_vmx_session",
                  g_vmx.sock, g_vmx.trans);
    int rc = 0;
    if (vmx_apply_trans(g_vmx.sock, g_vmx.trans, 0) != 0) {
        rc = vardis_errno != 0 ? vardis_errno : EIO;
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "VMX transaction commit failed: %s", vardis_strerror(rc));
    }
    close_session();
    if (g_vmx.done != nullptr) {
        Commit *c = new (std::nothrow) Commit{g_vmx.done, g_vmx.done_ctx, rc};
        if (c != nullptr && loopa_delayed_ev_item_enqueue(fsdbagg_loopa, deliver, c) != 0) delete c;
    }
    g_vmx.done = nullptr;
    g_vmx.done_ctx = nullptr;
    g_vmx.committing = 0;
    return nullptr;
}

int fsdbagg_close_vmx_session(void) {
    g_vmx.committing = 1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, fsdbagg_end_vmx_session, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "%s: Failed to create Vmx thread", "fsdbagg_close_vmx_session");
        close_session();
        g_vmx.done = nullptr;
        g_vmx.committing = 0;
    }
    return rc;
}

uint32_t fsdbagg_vmx_set_plane_state_then(uint32_t plane, uint32_t admin_state, fsdbagg_vmx_done_fn_t done, void *ctx) {
    if (int rc = fsdbagg_vmx_begin_trans(); rc != 0) return static_cast<uint32_t>(rc);
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sdd", "%s: vmx_sock = %d, trans_handle = %d", __func__, g_vmx.sock, g_vmx.trans);
    const int th = g_vmx.trans;
    int result = 0;
    if (vmx_exists(th, "%s{%d}", kPlanePath, static_cast<int>(plane)) != 1 &&
        vmx_create(th, "%s{%d}", kPlanePath, static_cast<int>(plane)) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "ssds", "%s: VMX create failed for %s{%d} : %s", __func__, kPlanePath,
                      static_cast<int>(plane), vardis_strerror(vardis_errno));
        result = vardis_errno;
    }
    if (result == 0 && admin_state == 1) {
        if (vmx_exists(th, "%s{%d}/shutdown", kPlanePath, static_cast<int>(plane)) != 1 &&
            vmx_create(th, "%s{%d}/shutdown", kPlanePath, static_cast<int>(plane)) != 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "ssds", "%s: VMX create failed for %s{%d}/shutdown : %s", __func__,
                          kPlanePath, static_cast<int>(plane), vardis_strerror(vardis_errno));
            result = vardis_errno;
        }
    } else if (result == 0) {
        // An absent leaf is already the wanted state.
        if (vmx_exists(th, "%s{%d}/shutdown", kPlanePath, static_cast<int>(plane)) == 1 &&
            vmx_delete(th, "%s{%d}/shutdown", kPlanePath, static_cast<int>(plane)) != 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "ssds", "%s: VMX delete failed for %s{%d}/shutdown : %s", __func__,
                          kPlanePath, static_cast<int>(plane), vardis_strerror(vardis_errno));
            result = vardis_errno;
        }
    }
    if (result != 0) {
        // Nothing of a failed write-back is committed: the edits that worked
        // would leave a plane entry without the leaf it was made for.
        close_session();
        return static_cast<uint32_t>(result);
    }
    g_vmx.done = done;
    g_vmx.done_ctx = ctx;
    return static_cast<uint32_t>(fsdbagg_close_vmx_session());
}

uint32_t fsdbagg_vmx_set_plane_state(uint32_t plane, uint32_t admin_state) {
    return fsdbagg_vmx_set_plane_state_then(plane, admin_state, nullptr, nullptr);
}

bool fsdbagg_vmx_committing(void) { return g_vmx.committing != 0; }

void fsdbagg_vmx_set_wait_limit(uint32_t ms) { g_wait_limit_ms = ms; }

void fsdbagg_vmx_reset(void) {
    // A commit thread still running keeps the session until it ends.
    for (int i = 0; g_vmx.committing != 0 && i < 1000; i++) {
        const struct timespec step = {0, kWaitStepMs * 1000000L};
        nanosleep(&step, nullptr);
    }
    g_vmx.obk = nullptr;
    g_vmx.activated = 0;
    g_vmx.sock = -1;
    g_vmx.trans = -1;
    g_vmx.done = nullptr;
    g_vmx.done_ctx = nullptr;
    g_wait_limit_ms = FSDBAGG_VMX_WAIT_LIMIT_MS;
}

}  // extern "C"
