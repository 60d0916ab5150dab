// A library without an entry of its own; the fake plug-in it needs has one.
#include "fabric_export.h"

extern "C" FABRIC_API int trevant_fake_dep_only_marker(void) { return 1; }
