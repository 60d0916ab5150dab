// The second start-up phase: once the role is ACTIVE and the node's identity
// is known, the reset-recovery threads and the service connections.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "fabric_quenby_private.h"
#include "sfe_errmsg.h"
#include "sfe_host_msg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_PHASE2;
// Linux thread names hold 15 characters. These eleven plus the dash leave room for an index of
// three digits.
constexpr const char *kRrThreadName = "SFE_RR_Thrd";
constexpr const char *kRrLoopaName = "sfe-reset-recovery-loopa";
constexpr int kQueueSize = 10240;

const tickr_time_t kOneSec = {1, 0};
const tickr_time_t kTenSec = {10, 0};
const tickr_time_t kThirtySec = {30, 0};
const tickr_time_t kCxpCdrPeriod = {360, 0};

const char *tf(uint8_t flag) { return flag ? "TRUE" : "FALSE"; }

// Puts a start-up failure into the system's error messages in addition to the trace. Callers pass
// 0 as the code when the failed call gave no error number.
void raise_drv_init(const char *text, uint32_t code) {
    zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, text, code);
}

// The thread's start is over (ready or failed): tell the creator.
void rr_thread_started(uint32_t index) {
    // The flag has to change under the mutex that wait_started holds while testing it; otherwise
    // the broadcast could fall between the test and the wait and be lost. If the lock fails the
    // flag stays unset, and the creator waits until its deadline.
    if (pthread_mutex_lock(&rr_thread_init_completion_mutex) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 20, "sd", "%s: rr thread init mutex lock failed, unit %d\n",
                    "sfe_reset_recovery_thread", static_cast<int>(index));
        return;
    }
    // Means only that the start is over. It is set after a failed setup too, so it does not prove
    // that the thread has a loop or a queue.
    sfe_rr_thread_ready[index] = 1;
    if (pthread_cond_broadcast(&rr_thread_init_completion_condvar) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 21, "d", " Condition signal failed for unit %d\n", static_cast<int>(index));
    }
    if (pthread_mutex_unlock(&rr_thread_init_completion_mutex) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 22, "sd", "%s: Unable to unlock rr thread init mutex, unit %d\n",
                    "sfe_reset_recovery_thread", static_cast<int>(index));
    }
}

// Waits until reset-recovery thread i has started or the deadline passed
// (rr_thread_init_completion_mutex held).
int wait_started(uint32_t i, const struct timespec *deadline) {
    int rc = 0;
    // Testing the flag again after each wake-up covers spurious wake-ups. The loop ends when the
    // flag is set or the wait returns an error such as ETIMEDOUT.
    while (!sfe_rr_thread_ready[i] && rc == 0) {
        // The condition variable is statically initialized, so a plain timed wait would measure
        // the deadline against the realtime clock. Naming CLOCK_MONOTONIC here matches how the
        // creator computed it and makes the wait immune to changes of the wall clock.
        rc = pthread_cond_clockwait(&rr_thread_init_completion_condvar, &rr_thread_init_completion_mutex,
                                    CLOCK_MONOTONIC, deadline);
    }
    // The flag outweighs the error: a thread that reported just as the deadline passed still
    // counts as started.
    return sfe_rr_thread_ready[i] ? 0 : rc;
}

// The loop and request queue of reset-recovery thread index; null after a
// traced failure.
loopa_t *rr_thread_setup(uint32_t index) {
    kolvane_info_t *k = kolvane_info_p;
    char loop_name[48];
    snprintf(loop_name, sizeof loop_name, "%s-%d", kRrLoopaName, static_cast<int>(index));
    loopa_t *loop = loopa_create(loop_name, 0);
    if (loop == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 25, "d", "LOOPA create failed for reset recovery thread [unit %d].",
                    static_cast<int>(index));
        raise_drv_init("reset recovery: Failed to create LOOPA", 0);
        return nullptr;
    }
    k->rr_loopa[index] = loop;
    int rc = qlink_handle_create(kQueueSize, 0, kQueueSize, 0, &k->rr_queue[index]);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 26, "d", "Failed to create message queue [0x%x]", rc);
        raise_drv_init("Reset recovery failure: Failed to create message queues", static_cast<uint32_t>(rc));
        // The shared pointer is cleared before the loop is destroyed, so that rr_loopa does not
        // keep the address of a loop that is gone.
        k->rr_loopa[index] = nullptr;
        loopa_destroy(loop);
        return nullptr;
    }
    // From here on, requests put into this queue are handled by sfe_consume_asic_msgs on whichever
    // thread runs the loop, which is the reset-recovery thread itself.
    rc = loopa_attach_qlink_handle(loop, k->rr_queue[index], sfe_consume_asic_msgs, nullptr, 0, 0, 0);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 27, "sd", "%s:loopa_attach_qlink_handle call failed (%d)\n",
                    "sfe_reset_recovery_thread", rc);
        k->rr_loopa[index] = nullptr;
        loopa_destroy(loop);
        return nullptr;
    }
    return loop;
}

}  // namespace

extern "C" {

// Becomes 1 once the second phase has completed and is never cleared here;
// sfe_proceed_with_driver_init uses it to do the work a single time.
uint8_t sfe_init_proceeded;
FABRIC_API pthread_mutex_t rr_thread_init_completion_mutex = PTHREAD_MUTEX_INITIALIZER;
FABRIC_API pthread_cond_t rr_thread_init_completion_condvar = PTHREAD_COND_INITIALIZER;
// Guarded by rr_thread_init_completion_mutex, which both the starting thread and its creator take.
uint8_t sfe_rr_thread_ready[SFE_MAX_UNITS];

// Empties the queue on each call and stops when qlink_get returns non-zero. The consumer owns each
// message and releases it with free, so senders must allocate it with malloc and not touch it
// after queueing. A null entry is skipped without ending the drain.
void sfe_consume_asic_msgs(qlink_t *queue, void *) {
    void *m = nullptr;
    while (qlink_get(queue, &m) == 0) {
        if (m != nullptr) {
            const sfe_rr_msg_t *msg = static_cast<const sfe_rr_msg_t *>(m);
            sfe_handle_asics_init_msg(msg->unit, msg->init_type);
            free(m);
        }
    }
}

void *sfe_reset_recovery_thread(void *arg) {
    tsapi_owner_t *owner = static_cast<tsapi_owner_t *>(arg);
    // SFE_MAX_UNITS stands for "no valid unit": if the argument is rejected there is no flag to
    // set, and the check at the end skips the signal.
    uint32_t index = SFE_MAX_UNITS;
    bool signalled = false;
    if (owner == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 23, "s", "%s: parm passed is NULL\n", "sfe_reset_recovery_thread");
    } else if (owner->index >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 24, "sd", "%s: unit %d above the max sfe limit\n", "sfe_reset_recovery_thread",
                    static_cast<int>(owner->index));
    } else {
        index = owner->index;
        char name[32];
        snprintf(name, sizeof name, "%s-%d", kRrThreadName, static_cast<int>(index));
        sfe_set_thread_name(name);
        __atomic_store_n(&owner->thread, pthread_self(), __ATOMIC_RELEASE);

        loopa_t *loop = rr_thread_setup(index);
        if (loop != nullptr) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 28, "sd", "%s: rr thread init done successfully for unit %d\n",
                         "sfe_reset_recovery_thread", static_cast<int>(index));
            // The creator must be told before loopa_block, which keeps this thread in the loop;
            // signalling afterwards would make the creator run into its deadline.
            rr_thread_started(index);
            signalled = true;
            loopa_block(loop);
        }
    }
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 29, "s", "%s: rr thread init failed\n", "sfe_reset_recovery_thread");
    // Covers a failed setup, so that the creator does not wait out its deadline for a thread that
    // has already given up. If the loop had been running and then returned, signalled prevents a
    // second report.
    if (!signalled && index < SFE_MAX_UNITS) {
        rr_thread_started(index);
    }
    return nullptr;
}

// Starts the threads one after another, each reporting before the next is created. Only a failing
// pthread_create aborts and gives an error; a failed lock or an expired wait is traced and the
// loop goes on.
long sfe_process_threads_create(void) {
    kolvane_info_t *k = kolvane_info_p;
    int failed = 0;
    for (uint32_t i = 0; i < SFE_MAX_UNITS && i < static_cast<uint32_t>(sfe_hal_get_max_rr_thread_per_driver()); i++) {
        // The index is filled in before pthread_create because the new thread reads it from this
        // structure at once.
        tsapi_p->owner[i].index = static_cast<uint8_t>(i);
        struct timespec deadline;
        // An absolute deadline, taken before the thread is created, so the time spent creating it
        // counts towards the limit.
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += SFE_RR_THREAD_WAIT_SEC;
        int rc = pthread_create(&k->rr_thread_id[i], nullptr, sfe_reset_recovery_thread, &tsapi_p->owner[i]);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "Dd", "Failed to create reset recovery thread [0x%lx] for unit %d\n",
                        static_cast<uint64_t>(rc), static_cast<int>(i));
            // Threads created earlier are left running; the caller reacts to the error by ending
            // the process.
            failed = rc;
            break;
        }
        if (pthread_mutex_lock(&rr_thread_init_completion_mutex) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sd", "%s: Main thread init mutex lock failed, unit %d\n",
                        "sfe_process_threads_create", static_cast<int>(i));
            continue;
        }
        if (wait_started(i, &deadline) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sd", "%s: Condition variable wait failed for unit %d\n",
                        "sfe_process_threads_create", static_cast<int>(i));
        }
        if (pthread_mutex_unlock(&rr_thread_init_completion_mutex) != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sd", "%s: Unable to unlock Main thread init mutex, unit %d\n",
                        "sfe_process_threads_create", static_cast<int>(i));
        }
    }
    if (failed != 0) {
        sfe_set_exit_code(SFE_EXIT_RR_THREAD);
        return failed;
    }
    return 0;
}

// Opens the connections in a fixed order and returns the first error, leaving the later ones
// untried. Those guarded by a null handle are skipped if already open, while the debug agent, FM
// and environment services are initialized on every call that gets that far.
long sfe_connect_for_services(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    long rc = 0;
    // The assignment runs only when the handle is null; for an existing connection rc keeps its 0
    // and the branch is not taken.
    if (k->svc_conn[SFE_SVC_CM].handle == nullptr && (rc = sfe_core_hooks.cm_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "D", "Failed to connect for CM services [0x%lx]", static_cast<uint64_t>(rc));
        return rc;
    }
    // A driver that is not active needs only the CM connection; ending here counts as success, and
    // neither the timers nor the other services are started.
    if (k->role != SFE_ROLE_ACTIVE) {
        return 0;
    }
    if (k->svc_conn[SFE_SVC_FSDB].handle == nullptr && (rc = sfe_core_hooks.fsdb_client_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "D", "Failed to connect for FSDB services [0x%lx]",
                    static_cast<uint64_t>(rc));
        return rc;
    }
    if (k->is_hw_env) {
        tickr_start(&k->stats_timer, &kThirtySec);
    }
    // The timers start only once FSDB is connected, and before the remaining services. The
    // discovery, clock and multicast monitor handlers start their own timers again, so this is
    // just the first expiry for them.
    tickr_start(&k->fsdb_notify_timer, &kOneSec);
    tickr_start(&k->link_mon_timer, &kTenSec);
    tickr_start(&k->cxp_cdr_info_timer, &kCxpCdrPeriod);
    tickr_start(&k->link_recover_timer, &kTenSec);
    tickr_start(&k->serdes_lcpll_mon_timer, &kThirtySec);
    tickr_start(&k->discovery_timer, &kTenSec);
    tickr_start(&k->mcast_mon_timer, &kThirtySec);
    tickr_start(&k->transmit_enable_timer, &kOneSec);
    if ((rc = sfe_core_hooks.debug_agent_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "D", "Failed to publish Debug services [0x%lx]", static_cast<uint64_t>(rc));
        return rc;
    }
    if (k->svc_conn[SFE_SVC_MGBL].handle == nullptr && (rc = sfe_core_hooks.mgbl_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "D", "Failed to connect for CLI services [0x%lx]",
                    static_cast<uint64_t>(rc));
        return rc;
    }
    if ((rc = sfe_core_hooks.fm_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "D", "Failed to initialize FM services [0x%lx]", static_cast<uint64_t>(rc));
        return rc;
    }
    if ((rc = sfe_core_hooks.senq_server_init(loop)) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "D", "Failed to initialize envmon services [0x%lx]",
                    static_cast<uint64_t>(rc));
        return rc;
    }
    // Turns the cold-start flag round: cold_start 0 gives warm 1, and any other value gives 0.
    const uint8_t warm = k->cold_start == 0;
    const int32_t log_slot = fabric_hal_phy_to_log_fc_slot(k->slot_num, k->rack_type);
    if ((rc = sfe_hal_init_platform_spec_services(warm, log_slot, static_cast<int32_t>(k->pd_card_type))) != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "D", "Failed to initialize platform specific services [0x%lx]",
                    static_cast<uint64_t>(rc));
        return rc;
    }
    return 0;
}

// Meant to be called again as pieces of information arrive: it returns 0 while something is
// missing and 1 once the phase is done. Failures in between do not return, they end the process.
FABRIC_API long sfe_proceed_with_driver_init(void) {
    kolvane_info_t *k = kolvane_info_p;
    if (sfe_init_proceeded) {
        return sfe_init_proceeded;
    }
    // Every item has to be there, as the steps below use the slot, rack type and card type without
    // checking them again. The trace in this branch does not show the slot and dr_info flags, so a
    // wait can go on although all flags printed are TRUE.
    if (k->role != SFE_ROLE_ACTIVE || !k->rack_type_rcvd || !k->rack_num_rcvd || !k->slot_num_rcvd ||
        !k->pd_card_type_rcvd || !k->ip_address_rcvd || !fabric_hal_is_dr_info_rcvd(k->dr_info_rcvd)) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 11, "dssss",
                     "Waiting for information to start init role[%d]:rack_type[%s]:rack_num_rcvd[%s]:"
                     "ip_address_rcvd[%s]:pd_card_type_rcvd[%s]\n",
                     static_cast<int>(k->role), tf(k->rack_type_rcvd), tf(k->rack_num_rcvd), tf(k->ip_address_rcvd),
                     tf(k->pd_card_type_rcvd));
        return 0;
    }
    // Held for the phase, so that releasing it at the end releases a lock taken.
    (void)sfe_mutex_lock(&k->phase2_mutex);
    // A failure is not fatal at this point, since multicast_setup makes the same call from the
    // discovery timer and ends the driver if it fails there.
    if (k->is_hw_env && sfe_core_hooks.hal_is_multicast_enabled()) {
        (void)sfe_core_hooks.fgid_mem_init();
    }
    if (sfe_process_threads_create() != 0) {
        exit(SFE_EXIT_RR_THREAD);
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 12, "D", "SFE Thread creation complete. [0x%lx]\n", static_cast<uint64_t>(0));
    long rc = sfe_connect_for_services(k->main_loopa);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "D", "SFE connect to services failed [0x%lx]. Exit driver.\n",
                    static_cast<uint64_t>(rc));
        exit(SFE_EXIT_SERVICES);
    }
    // With an error-checking mutex, unlocking fails if this thread does not hold it, so a lock
    // failure ignored above would show up here and end the driver.
    int urc = sfe_mutex_unlock(&k->phase2_mutex);
    if (urc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 14, "D",
                    "sfe_proceed_with_driver_init: SFE mutex lock failed [0x%lx]. Exit driver.\n",
                    static_cast<uint64_t>(urc));
        exit(SFE_EXIT_PHASE2_MUTEX);
    }
    // Set last, after the threads were created and the services connected, so that a value of 1
    // never describes a phase still in progress.
    sfe_init_proceeded = 1;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 15, "dddddd",
                 "Initialized role[%d]:rack_type[%d]:rack_num[%d]:slot_num[%d]:ip_address[0x%08x]:dual_router[%d]\n",
                 static_cast<int>(k->role), static_cast<int>(k->rack_type), static_cast<int>(k->rack_num),
                 static_cast<int>(k->slot_num), static_cast<int>(k->ip_address), static_cast<int>(k->dual_router));
    return sfe_init_proceeded;
}

}  // extern "C"
