/*
 * The permanent shut's seams (its operations: sfe_link_mgmt.h). The dump
 * command runs through the board-reload collection's command runner
 * (sfe_cmd_runner, sfe_links.h), never through a shell.
 */
#ifndef SFE_LINK_PERM_SHUT_H
#define SFE_LINK_PERM_SHUT_H

#include <stdint.h>
#include <time.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* The clock of the reset-count window: sfe_get_clock_time (1 read, 0 failed); tests step it. */
FABRIC_API extern uint8_t (*sfe_perm_shut_clock)(struct timespec *out);

FABRIC_C_END

#endif
