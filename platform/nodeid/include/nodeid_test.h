/* Fault injection of the node-id stand-in, for tests only. */
#ifndef NODEID_TEST_H
#define NODEID_TEST_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/* From now on nodeid_rack_create answers rc and writes nothing; 0 ends it. */
FABRIC_API void nodeid_test_fail_rack_create(int rc);

FABRIC_C_END

#endif
