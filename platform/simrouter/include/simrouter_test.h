/* Test access to the simulated router description. */
#ifndef SIMROUTER_TEST_H
#define SIMROUTER_TEST_H

#include "simrouter.h"

FABRIC_C_BEGIN

/*
 * Forgets the process's description, so that the next simrouter_default()
 * reads the file again (another $FABRIC_ROOT or $FABRIC_ROUTER). Only while
 * no stand-in of the process holds it: the old one is freed.
 */
FABRIC_API void simrouter_test_reset_default(void);

FABRIC_C_END

#endif
