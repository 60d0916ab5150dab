/*
 * What the run and its process manager read of a host's `state host`
 * answer. Header only: the process manager does not link the run library.
 */
#ifndef SIMROUTER_RUN_HOST_H
#define SIMROUTER_RUN_HOST_H

#include <stdio.h>
#include <string.h>

/* How often the host's standby was told it is ready ("hooks: standby ready
 * N"); 0 when the answer shows no such line. */
static inline unsigned simrouter_host_standby_ready(const char *state_host) {
    const char *at = state_host != NULL ? strstr(state_host, "hooks: standby ready ") : NULL;
    unsigned n = 0;
    return at != NULL && sscanf(at, "hooks: standby ready %u", &n) == 1 ? n : 0;
}

#endif
