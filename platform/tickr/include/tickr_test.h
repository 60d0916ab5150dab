/*
 * Test control of the timers' clock, process-wide. While frozen, the clock
 * stands still except for tickr_test_clock_advance; released, it runs on from
 * where it stood, so it never goes backwards. A process's control channel can
 * drive its timers through these calls.
 */
#ifndef TICKR_TEST_H
#define TICKR_TEST_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Stops the clock at its current reading; returns that reading in ns. */
FABRIC_API int64_t tickr_test_clock_freeze(void);
/* Moves the clock forward by ns (ignored when negative); also when running. */
FABRIC_API void tickr_test_clock_advance(int64_t ns);
/* Lets the clock run again from its current reading. */
FABRIC_API void tickr_test_clock_release(void);
/* 1 while the clock is frozen. */
FABRIC_API int tickr_test_clock_frozen(void);

FABRIC_C_END

#endif
