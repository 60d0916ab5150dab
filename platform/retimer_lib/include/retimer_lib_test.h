/*
 * Test access to the retimer library of this process: injected answers,
 * retimers that are absent, inserted, removed or kept down through a reset,
 * the record it was started with and what it did.
 */
#ifndef RETIMER_LIB_TEST_H
#define RETIMER_LIB_TEST_H

#include "retimer_lib.h"

FABRIC_C_BEGIN

/* Stops the library and forgets every retimer, answer and count. */
FABRIC_API void retimer_lib_test_reset(void);
/*
 * The next count calls (-1: all) of the operation named without
 * "retimer_lib_" ("init", "check_oper_status", "link_enable",
 * "link_status_check_reset", "reset_recover", ...) for retimer (-1: any)
 * answer rc and do nothing else; rc 0 removes the injection.
 */
FABRIC_API void retimer_lib_test_fail(const char *call, int retimer, int rc, int count);
/* The retimer does not answer from now on (on 1) or answers again (0); takes effect at the next read. */
FABRIC_API void retimer_lib_test_absent(int retimer, int on);
/* A reset recovery leaves the retimer down (on 1), or brings it up again (0, the default). */
FABRIC_API void retimer_lib_test_keep_down(int retimer, int on);
/* Insertion: the retimer answers and is up, then the state callback with 1. Removal: down, absent, callback 0.
 * The callback's answer, or -5 before the start. */
FABRIC_API int retimer_lib_test_insert(int retimer);
FABRIC_API int retimer_lib_test_remove(int retimer);
/* 1 up, 0 down, -1 not started or bad id. */
FABRIC_API int retimer_lib_test_state(int retimer);
/* 1 started; the record it was started with into out (may be null), with the board and warm boot. */
FABRIC_API int retimer_lib_test_started(retimer_lib_cfg_t *out, int *board, int *warm_boot);
/* Calls of an operation (named as for retimer_lib_test_fail) since the reset, whatever they answered. */
FABRIC_API uint32_t retimer_lib_test_count(const char *call);
/* State-callback calls made, with the last retimer and state. */
FABRIC_API uint32_t retimer_lib_test_state_cb_count(int *last_retimer, int *last_state);
/* 1 when the port's side is enabled, 0 when not, -1 for a bad argument. */
FABRIC_API int retimer_lib_test_link_enabled(int retimer, int port, int system_side);
/* The last coefficient record the callback filled for (retimer, lane), and its answer; -1 when never asked. */
FABRIC_API int retimer_lib_test_coefficients(int retimer, int lane, int32_t out[RETIMER_LIB_COEFF_WORDS]);

FABRIC_C_END

#endif
