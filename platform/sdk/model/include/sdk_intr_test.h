/*
 * Test access to the SDK model's interrupts: faults that set a named
 * leaf's status bit, the corrective action the SDK's own handling reports,
 * and what the SDK saw. A leaf is named "<block>.<register>.<field>", as
 * "FSRD_9.Fsrd_Quad_Interrupt_Register.FsrdNSyncStatusChanged_I0".
 */
#ifndef SDK_INTR_TEST_H
#define SDK_INTR_TEST_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_INTR_STUCK 0x1 /* the bit cannot be cleared until sdk_test_intr_release */

/* Sets the leaf's status bit on the unit and raises the unit's line when pending. 0, or -1 (no unit or leaf). */
FABRIC_API int sdk_test_intr_inject(int unit, const char *leaf, uint32_t flags);
/* Clears the leaf's status bit as a write-one-to-clear would (a stuck one stays); 0 or -1. */
FABRIC_API int sdk_test_intr_clear(int unit, const char *leaf);
/* Lets a stuck leaf be cleared again; 0 or -1. */
FABRIC_API int sdk_test_intr_release(int unit, const char *leaf);
/* 1 while the leaf's status bit is set, 0 when clear, -1 without it. */
FABRIC_API int sdk_test_intr_status(int unit, const char *leaf);
/* The leaf's SDK interrupt id and block instance; 0 or -1. */
FABRIC_API int sdk_test_intr_id(int unit, const char *leaf, int *interrupt_id, int *instance);
/*
 * The corrective action the SDK's handling of the leaf reports next (once):
 * action (0: none), its text (null: the SDK's own) and four words of user
 * data. Without it the handling reports the description's action. 0 or -1.
 */
FABRIC_API int sdk_test_intr_action(int unit, const char *leaf, int action, const char *text, const uint32_t words[4]);
/* The SDK handling's next result for the leaf (once); 0 or -1. */
FABRIC_API int sdk_test_intr_handler_rc(int unit, const char *leaf, int rc);
/* Times the unit's line was raised, and switch-event clears of one or all interrupts. */
FABRIC_API uint32_t sdk_test_intr_raised(int unit);
FABRIC_API uint32_t sdk_test_intr_clears(int unit, int all);
/* The SDK's own mask of all interrupts (event control Mask with id -1). */
FABRIC_API int sdk_test_intr_sdk_masked(int unit);

FABRIC_C_END

#endif
