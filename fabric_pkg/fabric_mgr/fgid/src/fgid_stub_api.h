/*
 * The stub operations the manager calls: the "fgid" server stubs (libbrascot)
 * and the "fgid_driver" server stubs (libhovsted), both bound by name in the
 * host process. Their generated headers declare them.
 */
#ifndef FGID_STUB_API_H
#define FGID_STUB_API_H

#include "fgid_driver_nexi_server.h"
#include "fgid_nexi_server.h"

#endif
