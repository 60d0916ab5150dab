/* Test access to the BDE stand-in: its pool, instances and interrupt delivery. */
#ifndef BDE_TEST_H
#define BDE_TEST_H

#include <stddef.h>
#include <stdint.h>

#include "linux_bde.h"

FABRIC_C_BEGIN

/* Removes injected failures and interrupt handlers, waits for the interrupt
 * thread to go idle, releases the DMA pool (nothing may still use it) and
 * lets the held devices go. Instances and devices stay. */
FABRIC_API void bde_test_reset(void);

/* The next count calls (-1 every) of call ("create", "find", "attach",
 * "connect", "salloc") fail with rc; rc 0 removes the failure. */
FABRIC_API void bde_test_fail(const char *call, int rc, int count);

/* Raises an interrupt of device d (-3 when d has no handler: counted as spurious). */
FABRIC_API int bde_test_raise(int d);
/* The same for the device of the card's ASIC asic (its place on the card, as the device model binds units). */
FABRIC_API int bde_test_raise_asic(uint32_t asic);
/* Waits until every raised interrupt has been handled. */
FABRIC_API void bde_test_wait_delivered(void);
/* Interrupts raised for devices without a handler. */
FABRIC_API size_t bde_test_spurious(void);

/* Live operation sets of linux_bde_create. */
FABRIC_API int bde_test_instances(void);
/* The devices attached so far, the pool's size (0: none) and the bytes given out. */
FABRIC_API uint32_t bde_test_attached_mask(void);
FABRIC_API int bde_test_dma_size_mb(void);
FABRIC_API size_t bde_test_dma_in_use(void);

FABRIC_C_END

#endif
