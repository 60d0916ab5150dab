/*
 * The "clock" command of a process's control channel (ctlchan.h), over the
 * test control of the timers' clock (tickr_test.h):
 *   clock freeze | release | show | advance <ms>
 * Each answers "clock frozen|running at <s>.<ns>". Register once, before
 * or after the channel is open; the command runs on the channel's loop.
 * With FABRIC_CLOCK_FROZEN=1 in the environment the registration also
 * freezes the clock, so that a process starts on a stepped clock.
 */
#ifndef TICKR_CLOCK_COMMAND_H
#define TICKR_CLOCK_COMMAND_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/* 0, or the registration's result (a second registration fails). */
int tickr_clock_command_register(void);

FABRIC_C_END

#endif
