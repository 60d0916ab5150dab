/* Test access to the irqm stand-in: registrations, handler rows, injected results and what it did. */
#ifndef IRQM_TEST_H
#define IRQM_TEST_H

#include <stdint.h>

#include "irqm.h"

FABRIC_C_BEGIN

/* Forgets every registration, handler row, counter and injected result. */
FABRIC_API void irqm_test_reset(void);
/* Registered units, and handler rows. */
FABRIC_API int irqm_test_registrations(void);
FABRIC_API int irqm_test_callback_rows(void);
/* The registration of a unit into out; 0, or -1. */
FABRIC_API int irqm_test_record(uint32_t unit, irqm_reg_info_t *out);
/*
 * The next count calls of the named call ("irqm_interrupt_register",
 * "irqm_callback_register", "irqm_interrupt_unregister",
 * "irqm_get_threshold_exceed_state") answer rc (count -1: every call; rc 0 removes it).
 */
FABRIC_API void irqm_test_fail(const char *call, int rc, int count);
/* Calls of irqm_interrupt_unregister since the reset. */
FABRIC_API int irqm_test_unregister_calls(void);
/* Handlings of a field of a unit's registration, and whether the framework masked it. */
FABRIC_API uint32_t irqm_test_handled(uint32_t unit, const irqm_node_t *field);
FABRIC_API int irqm_test_masked(uint32_t unit, const irqm_node_t *field);

FABRIC_C_END

#endif
