/*
 * Passive deadline timers. A timer is a small record embedded in its owner;
 * zero-filled storage is a stopped timer. Nothing calls back: the owner's tick
 * asks each timer whether it is awake.
 *
 * The clock is monotonic. Start and stop may be called from any thread while
 * the owner's tick polls the same timer; a null timer or duration does nothing
 * (the predicates answer 0).
 */
#ifndef TICKR_H
#define TICKR_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* A duration or a point on the timers' monotonic clock. */
typedef struct tickr_time_s {
    int64_t tv_sec;
    int64_t tv_nsec;
} tickr_time_t;

/*
 * Internal: one word, read and written atomically. 0 = stopped; otherwise the
 * deadline in nanoseconds of the timers' clock, offset by 2^63 so that no
 * reachable deadline encodes as 0.
 */
typedef struct tickr_timer_s {
    uint64_t state;
} tickr_timer_t;

/* Arms the timer to expire the duration after now (re-arms a running one). */
FABRIC_API void tickr_start(tickr_timer_t *timer, const tickr_time_t *duration);
FABRIC_API void tickr_stop(tickr_timer_t *timer);
/* Armed, expired or not. */
FABRIC_API int tickr_running(const tickr_timer_t *timer);
/* Armed and the deadline has come (now >= deadline). */
FABRIC_API int tickr_running_and_awake(const tickr_timer_t *timer);
/* Armed and the deadline has not come yet. */
FABRIC_API int tickr_running_and_sleeping(const tickr_timer_t *timer);
/* The current time of the timers' clock. */
FABRIC_API void tickr_gettime(tickr_time_t *now);

FABRIC_API const tickr_time_t *timer_const_1_sec_fcn(void);
FABRIC_API const tickr_time_t *timer_const_10_sec_fcn(void);
FABRIC_API const tickr_time_t *timer_const_30_sec_fcn(void);
FABRIC_API const tickr_time_t *timer_const_1_min_fcn(void);
FABRIC_API const tickr_time_t *timer_const_5_min_fcn(void);
FABRIC_API const tickr_time_t *timer_const_10_min_fcn(void);
FABRIC_API const tickr_time_t *timer_const_60_min_fcn(void);

FABRIC_C_END

#endif
