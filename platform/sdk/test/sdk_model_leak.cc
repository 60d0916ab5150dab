// A library that exports a C++ name of the model, as a model built without
// its version script would: the split linkage check must refuse it.
#include "fabric_export.h"

namespace sdk {
FABRIC_API int leaked_first_unit();
FABRIC_API int leaked_first_unit() { return -1; }
}  // namespace sdk
