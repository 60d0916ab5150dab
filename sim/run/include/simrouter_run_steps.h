/*
 * The run command's scenario on a router started by simrouter_run: faults
 * injected one at a time, each step measuring how long the system took to
 * notice it and to recover (wall time from the injection until the state is
 * seen at the driver, the rack server or the aggregator), and checking the
 * outcome. Every step leaves the router as it found it: all up.
 *
 * Threads: the caller's. Each step answers 0 when it ran (its outcome in
 * step->ok), SIMROUTER_RUN_ECANCELED when the run was cancelled, or
 * SIMROUTER_RUN_EINVAL for a bad index.
 */
#ifndef SIMROUTER_RUN_STEPS_H
#define SIMROUTER_RUN_STEPS_H

#include <stdint.h>

#include "fabric_export.h"
#include "simrouter_run.h"

FABRIC_C_BEGIN

typedef struct simrouter_run_step_s {
    char name[64];                 /* "link cut and mended" */
    char what[512];                /* what was done and what changed */
    int ok;                        /* the outcome was what it should be */
    double notice_ms;              /* injection until the change was seen */
    double recover_ms;             /* injection (or repair) until all was up again */
    char seen[512];                /* what was seen where while it was down */
    char detail[1024];             /* on failure: what was not as it should be */
    char card[SIMROUTER_MAX_TEXT]; /* the card the fault was on */
    uint32_t asic, link;           /* the link of a link step */
    uint32_t down_reason;          /* its down reason in the driver's records while down */
    uint32_t cycles;               /* health monitor cycles until its reset */
    uint32_t fgids_held;           /* the client's fgids after a takeover, as it holds them */
    uint32_t fgids_owned;          /* of those, owned by it at the new manager */
    uint32_t fgids_twice;          /* fgids the new manager gives more than one owner */
} simrouter_run_step_t;

/* The steps in the order the scenario runs them. */
FABRIC_API uint32_t simrouter_run_step_count(void);
FABRIC_API const char *simrouter_run_step_name(uint32_t i);
FABRIC_API int simrouter_run_step(simrouter_run_t *run, uint32_t i, simrouter_run_step_t *step);
/* The same on another link or card: the step's choice among the managed links to line cards moved on by target
 * (taken round), as a chaos run draws it; target 0 is the scenario's. */
FABRIC_API int simrouter_run_step_on(simrouter_run_t *run, uint32_t i, uint32_t target, simrouter_run_step_t *step);

FABRIC_C_END

#endif
