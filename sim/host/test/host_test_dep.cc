// A dependency that the test service binds to by name.
#include "fabric_export.h"

extern "C" FABRIC_API int host_test_dep_value(void) { return 42; }
