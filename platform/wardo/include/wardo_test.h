/*
 * Test-only access to the debug agent's server in a process: a test that
 * publishes a table on one event loop after another ends the server between
 * them, on the thread of the loop it was published on while that loop is
 * still alive (the server's sockets are unwatched, closed and removed).
 */
#ifndef WARDO_TEST_H
#define WARDO_TEST_H

#include "fabric_export.h"

FABRIC_C_BEGIN

FABRIC_API void wardo_test_reset(void);

FABRIC_C_END

#endif
