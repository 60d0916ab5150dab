/*
 * The stub operations the manager calls: the "fgid" server stubs (libbrascot),
 * the "fgid_driver" server stubs (libhovsted) and, on a standby, the
 * "fgid_driver" client stubs (libplinder), bound by name in the host
 * process. Their generated headers declare them.
 */
#ifndef FGID_STUB_API_H
#define FGID_STUB_API_H

#include "fgid_driver_nexi.h"
#include "fgid_driver_nexi_server.h"
#include "fgid_nexi_server.h"

#endif
