/*
 * The simulation's handle on the driver: its commands on the process's
 * control channel (ctlchan.h), for tests, the run scripts and a user at a
 * shell:
 *   asic ...   the units' states, bring-up and reset requests
 *   sfe ...    the units' admin state and the cards' records (state "sfe"),
 *              with the timers' clock command (tickr_clock_command.h)
 *   fgid ...   the fgid client's table image against the units' tables
 *              (state "fgid")
 *   links ...  a unit's link records beside what its ASIC shows
 * and the state section "fsdb" (the fabric database client).
 * Nothing of the driver registers them by itself: the program does at start,
 * a test before it runs them.
 */
#ifndef SFE_SIM_CTL_H
#define SFE_SIM_CTL_H

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Registers every command and state section above; later calls change nothing. */
void sfe_sim_ctl_register(void);

FABRIC_C_END

#endif
