// Reset deferral: after a reset a 2 s window runs; deferrable resets asked
// for inside it are parked and released one per window expiry, oldest first.
#include <time.h>

#include "sfe_asic.h"
#include "sfe_info.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "tickr.h"
#include "trevant.h"

namespace {

// Spaces out ASIC resets by parking deferrable ones while a deferral window is active.
// sfe_reset_asic either parks a request through sfe_enqueue_reset or marks the window active and
// starts the reset at once. sfe_reset_deferral_window_start then starts the timer, whose handler
// releases one parked entry or, when none is left, ends the window. The queue links the per-unit
// entries of sfe_asic_reset, so each unit can be parked once; queue and active flag change
// together under one mutex.
constexpr int kTp = SFE_TP_DEFERRAL;
const tickr_time_t kWindow = {SFE_RESET_DEFERRAL_SEC, 0};
// Not guarded by a lock itself, so the first sfe_reset_deferral_init must not run in two threads
// at once.
bool g_mutex_done;

// On the timers' clock, which the deferral window itself runs on.
int64_t now_sec() {
    // Whole seconds, so the ages in the traces are rounded to that step.
    tickr_time_t now;
    tickr_gettime(&now);
    return now.tv_sec;
}

// The list-queue of parked entries (oldest first), under the deferral mutex.
sfe_queue_head_t *queue() { return &kolvane_info_p->reset_pending_queue; }

// Entries are compared by address, which is enough because every unit has one fixed entry. The
// caller must hold the mutex.
bool queued(const sfe_asic_reset_t *e) {
    for (auto *p = static_cast<sfe_asic_reset_t *>(queue()->head); p != nullptr; p = p->next) {
        if (p == e) {
            return true;
        }
    }
    return false;
}

bool enqueue(sfe_asic_reset_t *e) {
    sfe_queue_head_t *q = queue();
    // The limit equals the number of units and a unit already queued is refused earlier, so the
    // queue has room for every entry that sfe_enqueue_reset offers.
    if (q->count >= q->limit) {
        return false;
    }
    e->next = nullptr;
    if (q->tail != nullptr) {
        static_cast<sfe_asic_reset_t *>(q->tail)->next = e;
    } else {
        q->head = e;
    }
    q->tail = e;
    q->count++;
    return true;
}

sfe_asic_reset_t *dequeue() {
    sfe_queue_head_t *q = queue();
    auto *e = static_cast<sfe_asic_reset_t *>(q->head);
    if (e != nullptr) {
        q->head = e->next;
        // Taking the last entry must clear the tail too, or the next enqueue would link behind an
        // entry that has left the queue and head would stay null.
        if (q->head == nullptr) {
            q->tail = nullptr;
        }
        q->count--;
        e->next = nullptr;
    }
    return e;
}

// Removes an entry that has a predecessor; the head goes through dequeue instead. When the tail is
// removed, prev takes its place so that later entries are linked to a live one.
void unlink_after(sfe_asic_reset_t *prev, sfe_asic_reset_t *e) {
    sfe_queue_head_t *q = queue();
    prev->next = e->next;
    if (q->tail == e) {
        q->tail = prev;
    }
    q->count--;
    e->next = nullptr;
}

uint32_t class_of(uint32_t unit, bool *found) {
    // The card's class is returned even if found is false for an out-of-range unit, so callers
    // test found before using the unit as an index.
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    *found = card != nullptr && unit < SFE_MAX_UNITS;
    return card != nullptr ? card->asic_class : 0;
}

const char *reason_text(uint32_t cls, uint32_t unit, uint32_t reason) {
    const char *t = sfe_hal_reset_intr_string(cls, unit, reason);
    // The result goes straight into %s traces, so an unknown reason becomes an empty text and not
    // a null pointer.
    return t != nullptr ? t : "";
}

void lock() { (void)sfe_mutex_lock(&kolvane_info_p->sfe_reset_pending_queue_mutex); }
void unlock() { (void)sfe_mutex_unlock(&kolvane_info_p->sfe_reset_pending_queue_mutex); }

void set_active(uint8_t on) { __atomic_store_n(&kolvane_info_p->reset_deferral_active, on, __ATOMIC_RELEASE); }

}  // namespace

extern "C" {

FABRIC_API sfe_asic_reset_t sfe_asic_reset[SFE_MAX_UNITS];

FABRIC_API uint64_t sfe_reset_deferral_init(void) {
    kolvane_info_t *k = kolvane_info_p;
    // Created once per process: the record initialisation may run again.
    if (!g_mutex_done) {
        int rc = sfe_mutex_init(&k->sfe_reset_pending_queue_mutex);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "sd", "%s : Failed to create mutex! rc = 0x%x\n",
                        "sfe_reset_deferral_init", rc);
            return static_cast<uint64_t>(rc);
        }
        g_mutex_done = true;
    }
    // A repeated init drops whatever was parked. Head, tail and entries are reset under one lock,
    // so no stale next link survives into the new queue.
    lock();
    k->reset_pending_queue = sfe_queue_head_t{nullptr, nullptr, 0, SFE_MAX_UNITS};
    for (sfe_asic_reset_t &e : sfe_asic_reset) {
        e = sfe_asic_reset_t{};
    }
    unlock();
    return 0;
}

FABRIC_API uint64_t sfe_enqueue_reset(uint32_t unit, uint32_t reason, int init_type) {
    bool found = false;
    const uint32_t cls = class_of(unit, &found);
    // Zero is returned here without parking anything, so 0 alone does not prove that a reset is
    // queued. sfe_reset_asic checks for defer support before it relies on the result.
    if (!found || !sfe_hal_is_asic_reset_defer_supported(cls, unit)) {
        return 0;
    }
    lock();
    // The flag is read under the mutex that the timer handler holds when it clears it. Otherwise
    // an entry could be parked just after the handler found the queue empty, with no window left
    // to release it.
    if (__atomic_load_n(&kolvane_info_p->reset_deferral_active, __ATOMIC_ACQUIRE) != 1) {
        unlock();
        return SFE_ERRK_NO_WINDOW;
    }
    sfe_asic_reset_t *e = &sfe_asic_reset[unit];
    // The first request wins: its reason, time and init type stay, and the repeat still returns 0
    // because a reset of that unit is already on its way.
    if (queued(e)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sdsds",
                    "%s :Reset of unit %d for %s already enqueued %d seconds ago. Ignoring present occurrence of %s\n",
                    "sfe_enqueue_reset", static_cast<int>(unit), reason_text(cls, unit, e->reason),
                    static_cast<int>(now_sec() - e->enqueue_time), reason_text(cls, unit, reason));
    } else {
        e->unit = unit;
        e->enqueue_time = now_sec();
        e->init_type = static_cast<uint32_t>(init_type);
        e->reason = reason;
        if (enqueue(e)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "sds", "%s :Reset of unit %d for %s enqueued for later execution\n",
                        "sfe_enqueue_reset", static_cast<int>(unit), reason_text(cls, unit, reason));
        }
    }
    unlock();
    return 0;
}

FABRIC_API void sfe_reset_asic(uint32_t unit, uint32_t reason, int init_type) {
    bool found = false;
    const uint32_t cls = class_of(unit, &found);
    if (!found) {
        return;
    }
    if (sfe_hal_is_asic_reset_defer_supported(cls, unit)) {
        // A deferrable reset ends here once it is parked. With no window active the enqueue
        // returns SFE_ERRK_NO_WINDOW, and the request carries on as an immediate reset, like one
        // that cannot be deferred.
        if (sfe_hal_is_asic_reset_deferrable(cls, unit, reason) && sfe_enqueue_reset(unit, reason, init_type) == 0) {
            return;
        }
        tickr_timer_t *t = &kolvane_info_p->reset_deferral_timer;
        // A running window is stopped because this reset opens a new one. The flag stays 1 while
        // the timer is idle, so requests arriving during the reset are parked until
        // sfe_reset_deferral_window_start sets the timer going.
        if (tickr_running_and_sleeping(t)) {
            tickr_stop(t);
        }
        lock();
        set_active(1);
        unlock();
    }
    sfe_handle_asics_init_msg(unit, static_cast<uint32_t>(init_type));
}

FABRIC_API void sfe_remove_asic_from_reset_pending_queue(uint32_t unit) {
    bool found = false;
    const uint32_t cls = class_of(unit, &found);
    if (!found || !sfe_hal_is_asic_reset_defer_supported(cls, unit)) {
        return;
    }
    lock();
    sfe_asic_reset_t *target = &sfe_asic_reset[unit];
    sfe_asic_reset_t *prev = nullptr;
    // prev trails p by one entry because the list is singly linked, and it is still null when the
    // match is at the head.
    for (auto *p = static_cast<sfe_asic_reset_t *>(queue()->head); p != nullptr; prev = p, p = p->next) {
        if (p != target) {
            continue;
        }
        const int age = static_cast<int>(now_sec() - p->enqueue_time);
        if (prev == nullptr) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "sdsd",
                        "%s :Reset of unit %d for %s enqueued %d seconds ago cancelled (at the head)\n",
                        "sfe_remove_asic_from_reset_pending_queue", static_cast<int>(unit),
                        reason_text(cls, unit, p->reason), age);
            (void)dequeue();
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "sdsd",
                        "%s :Reset of unit %d for %s enqueued %d seconds ago cancelled\n",
                        "sfe_remove_asic_from_reset_pending_queue", static_cast<int>(unit),
                        reason_text(cls, unit, p->reason), age);
            unlink_after(prev, p);
        }
        // Leaving the loop at once is required: both removal paths have cleared p->next. A unit
        // has at most one entry, so there is nothing more to find.
        break;
    }
    unlock();
}

FABRIC_API void sfe_reset_deferral_window_start(int unit) {
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        return;
    }
    // The unit's own parked reset is cancelled first, so it is not reset again when the window
    // expires.
    sfe_remove_asic_from_reset_pending_queue(static_cast<uint32_t>(unit));
    tickr_timer_t *t = &kolvane_info_p->reset_deferral_timer;
    // A window already running is restarted at its full length, so the time counts from the latest
    // call.
    if (tickr_running_and_sleeping(t)) {
        tickr_stop(t);
    }
    tickr_start(t, &kWindow);
}

FABRIC_API void sfe_deferral_timer_handler(void) {
    tickr_stop(&kolvane_info_p->reset_deferral_timer);
    lock();
    sfe_asic_reset_t *e = dequeue();
    // The flag is cleared in the same locked section that found the queue empty. While entries
    // remain it stays 1, and one expiry releases one entry.
    if (e == nullptr) {
        set_active(0);
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "s", "%s : No further resets pending in this rack\n",
                    "sfe_deferral_timer_handler");
        unlock();
        return;
    }
    // The entry is copied before unlocking, because from then on the same unit may be parked again
    // and its static entry overwritten.
    const sfe_asic_reset_t entry = *e;
    unlock();
    bool found = false;
    const uint32_t cls = class_of(entry.unit, &found);
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "sdsd",
                "%s :Reset of unit %d for %s enqueued %d seconds ago despatched for execution\n",
                "sfe_deferral_timer_handler", static_cast<int>(entry.unit), reason_text(cls, entry.unit, entry.reason),
                static_cast<int>(now_sec() - entry.enqueue_time));
    (void)sfe_reset_recover_asics(sfe_slot_of_unit(entry.unit), 1ull << entry.unit, static_cast<int>(entry.init_type));
}

}  // extern "C"
