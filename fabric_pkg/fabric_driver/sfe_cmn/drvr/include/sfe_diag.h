/*
 * Ways into the SDK's diagnostic shell: an interactive shell on a thread of
 * its own, and single command lines run on a unit.
 */
#ifndef SFE_DIAG_H
#define SFE_DIAG_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

#define SFE_DIAG_CMD_MAX 1024
#define SFE_DIAG_SDK_UNITS 14 /* SDK units 0..13 can run commands */

#define SFE_DIAG_TYPE_LAUNCH 0
#define SFE_DIAG_TYPE_CMD 2

/* 1 while the interactive shell thread runs. */
FABRIC_API extern uint8_t bcm_diag_started;

/* Runs one command line on unit; 0, or 11 for a line longer than 1,024 characters. The plug-ins bind it by name. */
FABRIC_API int bcm_diag_shell_cmd_exec(int unit, const char *cmd);
/* Starts the interactive shell thread, detached; 0, 11, 18 (thread not created) or 35 (already running). */
int bcm_diag_launch(void);
void *bcm_diag_thread(void *arg);
/* Starts diag_shell_thread, detached: 0, or the thread creation's error. Exported; the driver does not call it. */
FABRIC_API int diag_shell_main(void);
/* The SDK's interactive shell on a thread of its own, after a pause of sfe_diag_shell_start_wait_ms (1 s; tests
 * shorten it); traces its end. */
void *diag_shell_thread(void *arg);
extern int sfe_diag_shell_start_wait_ms;
/* Type 0 launches the shell, type 2 runs the line on unit; 11 for a negative unit or one of 36 or more. */
int sfe_diag_shell_cmd_execute(int type, int unit, const char *cmd);

/* Initialises the SDK's shell once; the unlock result. */
int fabric_tsapi_diag_init(void);
/* Runs one line under the shell mutex and the SDK thread check; the unlock result. */
int sfe_sh_process_command(int unit, const char *cmd);

FABRIC_C_END

#endif
