/* Fault injection for tests of qlink's callers. */
#ifndef QLINK_TEST_H
#define QLINK_TEST_H

#include "qlink.h"

FABRIC_C_BEGIN

/*
 * The next count puts on queue (null: on any queue) fail with QLINK_E_FULL
 * and leave the message with the producer. count 0 clears the injection.
 */
FABRIC_API void qlink_test_fail_puts(qlink_t *queue, int count);
/* The next count qlink_handle_create calls fail with QLINK_E_NOMEM. */
FABRIC_API void qlink_test_fail_creates(int count);

FABRIC_C_END

#endif
