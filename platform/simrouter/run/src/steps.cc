// The scenario's steps (simrouter_run_steps.h).
#include <stdio.h>
#include <string.h>

#include "run_internal.h"
#include "simrouter_run_steps.h"

namespace {

struct Step {
    const char *name;
    void (*run)(simrouter_run_t *r, simrouter_run_step_t *s);
};

const Step kSteps[] = {{"none", nullptr}};

}  // namespace

extern "C" {

FABRIC_API uint32_t simrouter_run_step_count(void) { return 0; }

FABRIC_API const char *simrouter_run_step_name(uint32_t i) {
    return i < simrouter_run_step_count() ? kSteps[i].name : "";
}

FABRIC_API int simrouter_run_step(simrouter_run_t *run, uint32_t i, simrouter_run_step_t *step) {
    if (run == nullptr || step == nullptr || i >= simrouter_run_step_count()) return SIMROUTER_RUN_EINVAL;
    memset(step, 0, sizeof *step);
    snprintf(step->name, sizeof step->name, "%s", kSteps[i].name);
    kSteps[i].run(run, step);
    return run::cancelled(run) ? SIMROUTER_RUN_ECANCELED : SIMROUTER_RUN_OK;
}

}  // extern "C"
