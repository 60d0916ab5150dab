// Links shut for good: the monitor's reset count in its 24-hour window, the
// request that announces the shut, and the detached threads (at most 5) that
// dump a link's state and then take it down.
#include "sfe_link_perm_shut.h"

#include <pthread.h>
#include <stdio.h>

#include <mutex>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_hal_fabric.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_start.h"
#include "sfe_trace.h"

namespace {

// Base of this module's trace ids; offsets 0 to 10 are in use.
constexpr int kTp = SFE_TP_LINK_PERM_SHUT;
constexpr const char *kDumpTool = "/opt/orvane/brisel/bin/lanscry";
// The two tags are printed in the failure traces of the shutdown thread, to tell the isolation
// step from the configuration step.
constexpr int kIsolateTag = 3401;
constexpr int kConfigureTag = 3410;

// A link's thread handle is written by the requester and cleared by the thread;
// the thread cannot clear it before the requester has stored it.
std::mutex g_thread_mutex;

// Rack in hex, the rest in decimal: rack 26, slot 3, instance 1, link 12 gives "1A/FC3/1/12". The
// error message and the dump command both use this text, so a format change reaches both.
void location(const sfe_rx_link_t &rx, char *out, size_t size) {
    const sfe_asic_id_t &id = rx.this_link.asic_id;
    snprintf(out, size, "%X/FC%d/%d/%d", id.rack_num, static_cast<int>(id.log_slot_num),
             static_cast<int>(id.asic_instance), static_cast<int>(rx.this_link.link_num));
}

// Stages other than S2 and S3 fall back to "s1", so the dump command always gets a stage word.
const char *stage_text(uint32_t stage) {
    return stage == SFE_LINK_STG_S2 ? "s2" : stage == SFE_LINK_STG_S3 ? "s3" : "s1";
}

// The unit and link of an RX record of the driver record; false for any other address.
bool unit_link_of(const sfe_rx_link_t *rx, uint32_t *unit, uint32_t *link) {
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        // Pointer subtraction counts records, not bytes: the address of the third record of a unit
        // gives link 2.
        const sfe_rx_link_t *first = &kolvane_info_p->device[u].rx_link[0];
        if (rx >= first && rx < first + SFE_MAX_LINKS) {
            *unit = u;
            *link = static_cast<uint32_t>(rx - first);
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

// Clock used for the reset window, held in a pointer so that it can be replaced. It must return
// nonzero when it filled in the time; 0 makes the check end without a shut.
FABRIC_API uint8_t (*sfe_perm_shut_clock)(struct timespec *out) = sfe_get_clock_time;

// Counts one reset per call, so call it once for each reset of the link. It returns 1 only when
// this reset crossed the threshold and the shut was requested.
FABRIC_API uint8_t sfe_sdk_link_check_and_perm_shut(sfe_rx_link_t *rx, uint32_t unit, uint32_t link) {
    if (rx == nullptr || !fabric_hal_is_kolvane_node_scope()) return 0;
    rx->total_num_of_resets++;
    struct timespec now = {};
    if (!sfe_perm_shut_clock(&now)) return 0;
    // The first reset opens the window; later ones are measured against its time.
    if (rx->total_num_of_resets == 1) {
        rx->first_reset_time = now;
        return 0;
    }
    // The window does not slide. A reset later than its length drops the old count and becomes
    // number 1 of a new window, while one exactly at the limit still counts in the old.
    if (now.tv_sec - rx->first_reset_time.tv_sec > SFE_PERM_SHUT_WINDOW_SEC) {
        rx->total_num_of_resets = 1;
        rx->first_reset_time = now;
        return 0;
    }
    const uint32_t threshold = sfe_get_perm_shut_threshhold_non_optical_line();
    // The threshold itself is still allowed: with a threshold of 3, the fourth reset in the window
    // shuts the link.
    if (rx->total_num_of_resets <= threshold) return 0;
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 0, "sdddd",
                "%s: [unit %d link %d] reset threshold %d crossed in %d hours. shutting down the link.",
                "sfe_sdk_link_check_and_perm_shut", static_cast<int>(unit), static_cast<int>(link),
                static_cast<int>(threshold), SFE_PERM_SHUT_WINDOW_SEC / 3600);
    sfe_sdk_link_perm_shut(unit, link);
    // Starts the count afresh, so a link brought back later gets a full new window instead of
    // being shut at its next reset.
    rx->total_num_of_resets = 0;
    return 1;
}

FABRIC_API void sfe_sdk_link_perm_shut(uint32_t unit, uint32_t link) {
    sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    if (dev == nullptr || link >= SFE_MAX_LINKS) return;
    sfe_rx_link_t &rx = dev->rx_link[link];
    char loc[256];
    location(rx, loc, sizeof loc);
    // Raised before the outcome is known, so it announces the request; the traces below tell how
    // it went.
    zeb_errmsg(zeb_msg_rec_kolvane_link_shut_getfn(), ZEB_SEV_WARNING, loc);
    uint32_t *count = &kolvane_info_p->perm_shut_thread_cnt;
    {
        // The lock spans the check, the creation and the stored handle, so two requests for one
        // link cannot both start a thread.
        std::lock_guard<std::mutex> lock(g_thread_mutex);
        // A zero handle means no thread is at work on this link. If one is, or the thread limit is
        // reached, control falls through to the direct shut below.
        if (rx.perm_shut_thread == 0 && __atomic_load_n(count, __ATOMIC_ACQUIRE) < SFE_PERM_SHUT_MAX_THREADS) {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            pthread_t thread = 0;
            // The argument points into the driver record, not to this stack frame, so it stays
            // valid after the return. The thread works out unit and link from that address.
            const int rc = pthread_create(&thread, &attr, sfe_link_collect_debug_data_and_shut_down, &rx);
            pthread_attr_destroy(&attr);
            if (rc == 0) {
                rx.perm_shut_thread = thread;
                // Still under the lock: the thread must take the same lock before it lowers the
                // count, so the raise always comes first and the unsigned count cannot wrap below
                // 0.
                __atomic_add_fetch(count, 1u, __ATOMIC_ACQ_REL);
                SFE_TRC_ERR(SFE_TRC_LINK, kTp + 1, "dds",
                            "sfe_sdk_link_perm_shut created thread to permanently shut down unit %d link %d (%s)\n",
                            static_cast<int>(unit), static_cast<int>(link),
                            sfe_stringify_cxp_type_for_link(unit, link));
                return;
            }
        }
    }
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 2, "dd",
                "sfe_sdk_link_perm_shut cannot create thread to permanently shut down unit %d link %d\n",
                static_cast<int>(unit), static_cast<int>(link));
    // Without a new thread the link is disabled on the caller's own thread, with no state dump. A
    // result of 0 is success.
    if (sfe_link_enable_control(unit, link, 0) == 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 3, "dd", "sfe_sdk_link_perm_shut permanently shut down unit %d link %d\n",
                    static_cast<int>(unit), static_cast<int>(link));
    } else {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 4, "dd",
                    "sfe_sdk_link_perm_shut cannot permanently shut down unit %d link %d\n", static_cast<int>(unit),
                    static_cast<int>(link));
    }
}

// Dumps, isolates and takes down the link, then clears the handle, publishes the state and gives
// back the thread slot.
FABRIC_API void *sfe_link_collect_debug_data_and_shut_down(void *arg) {
    static const char kFn[] = "sfe_link_collect_debug_data_and_shut_down";
    sfe_rx_link_t *rx = static_cast<sfe_rx_link_t *>(arg);
    uint32_t unit = 0, link = 0;
    if (rx == nullptr || !unit_link_of(rx, &unit, &link)) return nullptr;
    char loc[256];
    location(*rx, loc, sizeof loc);
    char name[300];
    const sfe_asic_id_t &id = rx->this_link.asic_id;
    snprintf(name, sizeof name, "%X_FC%d_%d_%d_DBG", id.rack_num, static_cast<int>(id.log_slot_num),
             static_cast<int>(id.asic_instance), static_cast<int>(rx->this_link.link_num));
    sfe_set_thread_name(name);
    // Words only, no shell: the runner puts the output into the dump file.
    char cmd[1024];
    // For an S2 link the words after the tool path read like "s2 rx 1A/FC3/1/12".
    snprintf(cmd, sizeof cmd, "chvrf 0 %s %s rx %s", kDumpTool, stage_text(rx->this_link.link_stage), loc);
    SFE_TRC_ERR(SFE_TRC_LINK, kTp + 5, "sdds", "Thread %s (unit %d link %d) about to call the command ''%s''\n", name,
                static_cast<int>(unit), static_cast<int>(link), cmd);
    // Comes before the isolation so that the dump shows the link before the shutdown changes it. A
    // failed dump is just traced and does not stop the shutdown.
    sfe_exec_shell_cmd(cmd);
    const int isolated = sfe_link_isolate_control(unit, link, 1);
    if (isolated != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 6, "sdddd", "%s : %d: unit %d link %d sfe_link_isolate_control returned %d\n",
                    kFn, kIsolateTag, static_cast<int>(unit), static_cast<int>(link), isolated);
    }
    // Taken down even when the isolation failed: a link reported shut must not carry traffic.
    const uint64_t down = sfe_sdk_link_configure(unit, link, 0);
    if (down != 0) {
        SFE_TRC_ERR(SFE_TRC_LINK, kTp + 7, "sdddd", "%s : %d : unit %d link %d sfe_sdk_link_configure returned %d\n",
                    kFn, kConfigureTag, static_cast<int>(unit), static_cast<int>(link), static_cast<int>(down));
    }
    {
        std::lock_guard<std::mutex> lock(g_thread_mutex);
        rx->perm_shut_thread = 0;
    }
    // A link already in this state is left alone, so no second notification is queued for it.
    if (__atomic_load_n(&rx->oper_state, __ATOMIC_ACQUIRE) != SFE_LINK_OPER_PSH) {
        // Cleared before the new oper_state is stored. With the release order, a reader that loads
        // the new state with acquire also sees this value.
        __atomic_store_n(&rx->oper_state_to_fsdb, 0u, __ATOMIC_RELEASE);
        __atomic_store_n(&rx->oper_state, SFE_LINK_OPER_PSH, __ATOMIC_RELEASE);
        __atomic_store_n(&rx->down_holdoff, 2u, __ATOMIC_RELEASE);
        // Marked after the state is stored, so that handling the notification finds the new values
        // in the record.
        SET_RX_LINK_OPER_NOTIF_PENDING(&kolvane_info_p->device[unit], link);
        sfe_hal_update_link_status_in_optics_info(unit, link, 0);
    }
    // Given back last, so the limit also covers threads that are still publishing their state.
    __atomic_sub_fetch(&kolvane_info_p->perm_shut_thread_cnt, 1u, __ATOMIC_ACQ_REL);
    return nullptr;
}

FABRIC_API void sfe_exec_shell_cmd(const char *cmd) {
    static const char kFn[] = "sfe_exec_shell_cmd";
    if (cmd == nullptr) return;
    const int rc = sfe_cmd_runner(cmd, SFE_PERM_SHUT_OUT_FILE);
    // Negative means the command did not start, positive is its own error code, and 0 is success.
    // The caller gets none of this; the trace is the only record.
    if (rc < 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sss", "%s - Failed to run \"%s\" command: %s\n", kFn, cmd,
                    "no such command, or it could not be started");
    } else if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "ssd", "%s - Failure returned by \"%s\" command: error code = %d\n", kFn,
                    cmd, rc);
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "ss", "%s - Successful execution of \"%s\" command\n", kFn, cmd);
    }
}

}  // extern "C"
