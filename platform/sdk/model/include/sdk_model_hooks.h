/*
 * The device model's calls up into the SDK (libsdk_model -> libsdk), made
 * through a table the SDK registers, so that the model never links the SDK.
 *
 * Role: the hardware reaches the SDK's own engines in two places. The
 * multicast DMA engine watches its channel registers: it sees every
 * register read before it happens and every write after it. And a test
 * reset (sdk_test_reset, sdk_test.h) clears the SDK's state with the
 * model's. The SDK's API library registers its table when it is loaded;
 * a process that has only the model runs it without one.
 *
 * Threads: register before any unit exists (the API library does it at
 * load); registering again replaces the table for later calls. The model
 * calls reg_read and stop before it takes its lock (a caller of the model
 * may hold it already), reg_written and reset with it held (it is
 * recursive: a hook may access registers). Only stop may wait for a
 * thread that waits for the model's lock.
 *
 * Ownership: the table and its functions stay the caller's and must live
 * as long as the process (a static table); the model keeps the pointer.
 * A null function is skipped.
 *
 * Results: sdk_model_hooks_register returns 0, or SDK_E_PARAM (sdk_shr.h)
 * for a null table or one of another version, which leaves the registered
 * one in place.
 */
#ifndef SDK_MODEL_HOOKS_H
#define SDK_MODEL_HOOKS_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define SDK_MODEL_HOOKS_VERSION 1u

typedef struct sdk_model_hooks_s {
    uint32_t version; /* SDK_MODEL_HOOKS_VERSION */
    /* A register of unit at addr is about to be read (a poll of a DMA status). */
    void (*reg_read)(int unit, uint64_t addr);
    /* A register of unit at addr was written (a start or abort of a DMA channel). */
    void (*reg_written)(int unit, uint64_t addr);
    /* sdk_test_reset, first: stop the SDK's threads that reach the model. */
    void (*stop)(void);
    /* sdk_test_reset, next: forget the SDK's units and state; the model's own follows. */
    void (*reset)(void);
} sdk_model_hooks_t;

FABRIC_API int sdk_model_hooks_register(const sdk_model_hooks_t *hooks);

FABRIC_C_END

#endif
