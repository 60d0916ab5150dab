/*
 * simrouter_run: the whole simulated router's fabric management on this
 * machine, for the run command (fabric_run), its process test and the scale
 * benchmark.
 *
 * What it starts (simrouter_run_start), in this order, each on its node's
 * address from the description and all in one process group of their own:
 * the simulated fabric's hardware table (fabric_hw create), the directory
 * daemon brisel_dsd, the management agent vardisd with every schema of the
 * system, the fgid manager active on the active route processor and standby
 * on the standby one, the aggregator likewise, a stand-in rack server per
 * rack (on its active route processor, else its first present fabric card),
 * one kolvane per present fabric card, and an fgid client (a resync-capable
 * one, holding SIMROUTER_RUN_CLIENT_FGIDS fgids). All but the hardware table
 * and the client are started and watched by the router's process manager,
 * fabric_pm (src/fabric_pm.cc), whose process group is the run's: it starts
 * what ends again, makes a ready standby active when its active ends, and
 * is the only one that restarts processes or sends roles. The debug agent and the
 * other platform stand-ins live inside those processes. Each process's output
 * goes to <root>/<name>.out.
 *
 * Environment: start sets FABRIC_ROOT (the run's root, made here),
 * FABRIC_ROUTER, BRISEL_DS_ADDR and the clients' retry delays in the calling
 * process, which the processes inherit and the queries use.
 *
 * What the system manages (and so what "up" means): the ASICs a driver holds
 * from its card state (a fabric-card chassis's card holds none on this
 * platform: its platform data has no fabric-card slots there), and the links
 * of those ASICs whose far end is managed too (a line card, whose simulated
 * ASICs always transmit, or a fabric card holding ASICs); a plane is expected
 * up when a fabric card holding ASICs serves it. Once all was up, a card is
 * expected to hold as many ASICs again (after its driver's restart). The
 * scenario's steps on a started router: simrouter_run_steps.h.
 *
 * Threads: none of its own; every call runs on the caller's thread and waits
 * by polling with deadlines. Calls answer 0 or a SIMROUTER_RUN_E* code and
 * write a reason into err (errlen bytes, may be NULL) on failure.
 * Ownership: the handle owns its processes; stop sends SIGTERM to the
 * process manager, which ends them all, and SIGKILL to the group's
 * leftovers, and frees the handle; detach frees the handle
 * and leaves them running. Unless config.keep, the process manager gets
 * SIGTERM (and the client SIGKILL) when the caller's thread that started
 * them ends; the manager's processes get SIGKILL whenever it ends.
 */
#ifndef SIMROUTER_RUN_H
#define SIMROUTER_RUN_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "fabric_export.h"
#include "simrouter.h"

FABRIC_C_BEGIN

#define SIMROUTER_RUN_OK 0
#define SIMROUTER_RUN_EINVAL 22     /* bad configuration or description */
#define SIMROUTER_RUN_ESTART 3      /* a process did not start or a setup step failed */
#define SIMROUTER_RUN_ETIMEDOUT 110 /* not up (or not recovered) in time */
#define SIMROUTER_RUN_ECANCELED 125 /* *config.cancel became non-zero */
#define SIMROUTER_RUN_EFAILED 1     /* a step's outcome was not what it should be */

#define SIMROUTER_RUN_MAX_CARDS 512
#define SIMROUTER_RUN_MAX_PLANES 16
#define SIMROUTER_RUN_MAX_PROCS 600
#define SIMROUTER_RUN_CLIENT_FGIDS 8

typedef struct simrouter_run_s simrouter_run_t;

typedef struct simrouter_run_config_s {
    const char *build_dir;  /* lists its programs (<build>/programs) and services (<build>/services) */
    const char *source_dir; /* the schema files */
    const char *router;     /* the description (path as given) */
    const char *root;       /* the run's root, made here (it must not exist); NULL: a new one under $TMPDIR */
    int keep;               /* the processes may outlive the caller */
    const volatile sig_atomic_t *cancel; /* may be NULL */
} simrouter_run_config_t;

typedef enum simrouter_run_kind_e {
    SIMROUTER_RUN_DIRECTORY,
    SIMROUTER_RUN_AGENT,
    SIMROUTER_RUN_FGID,
    SIMROUTER_RUN_AGGREGATOR,
    SIMROUTER_RUN_RACKSERVER,
    SIMROUTER_RUN_DRIVER,
    SIMROUTER_RUN_CLIENT,
} simrouter_run_kind_t;

typedef struct simrouter_run_process_s {
    simrouter_run_kind_t kind;
    char name[48];                 /* "kolvane-0_FC0", "fgid-0_RP1", ... (its output file's name) */
    char node[SIMROUTER_MAX_TEXT]; /* "0/FC0" */
    uint32_t role;                 /* SIMROUTER_ROLE_* of a manager or aggregator */
    uint32_t rack;                 /* of a rack server or driver */
    pid_t pid;                     /* 0 once ended */
    char channel[256];             /* its control channel, "" for none */
    uint32_t restarts;             /* by the process manager since its last start by hand */
    char state[16];                /* the process manager's: running, restarting, stopped, left-down */
} simrouter_run_process_t;

typedef struct simrouter_run_card_s {
    char location[SIMROUTER_MAX_TEXT];
    uint32_t rack, phy_slot;
    int32_t plane;                     /* from the aggregator, -1 not known */
    pid_t pid;                         /* its driver, 0 when not running */
    int registered;                    /* with its rack server */
    int asics_known;                   /* the driver has its card state */
    uint32_t asics;                    /* the ASICs its driver holds */
    uint32_t asics_up;                 /* of those, in NORMAL */
    uint32_t links_expected, links_up; /* up: both directions up at the rack server */
} simrouter_run_card_t;

typedef struct simrouter_run_plane_s {
    uint32_t plane, admin, uc, mc; /* states as the aggregator numbers them (3 up, 2 partly, 1 down) */
    uint32_t cards;                /* fabric cards holding ASICs on it */
} simrouter_run_plane_t;

typedef struct simrouter_run_status_s {
    uint32_t card_count;
    simrouter_run_card_t cards[SIMROUTER_RUN_MAX_CARDS];
    uint32_t plane_count; /* 0 when the aggregator did not answer */
    simrouter_run_plane_t planes[SIMROUTER_RUN_MAX_PLANES];
    int aggregator_role;                 /* of the serving aggregator, 0 none answered */
    uint32_t fgid_clients, fgids_in_use; /* at the serving fgid manager */
    int fgid_answered;
    /* Totals. */
    uint32_t asics, asics_up, links_expected, links_up, planes_expected, planes_up;
    uint32_t cards_unmanaged; /* present fabric cards whose drivers hold no ASICs */
    uint32_t links_unmanaged; /* links with an end on such a card */
} simrouter_run_status_t;

/* Progress while waiting: the status just read. */
typedef void (*simrouter_run_progress_fn)(const simrouter_run_status_t *status, void *ctx);

FABRIC_API int simrouter_run_start(const simrouter_run_config_t *config, simrouter_run_t **out, char *err,
                                   size_t errlen);
/* Waits until every managed ASIC, link and plane is up; on timeout err names what is not. */
FABRIC_API int simrouter_run_wait_up(simrouter_run_t *run, uint32_t timeout_ms, simrouter_run_progress_fn progress,
                                     void *ctx, simrouter_run_status_t *status, char *err, size_t errlen);
/* The status now. */
FABRIC_API int simrouter_run_query(simrouter_run_t *run, simrouter_run_status_t *status);
/* 1 when everything managed is up. */
FABRIC_API int simrouter_run_all_up(const simrouter_run_status_t *status);
/* What is not up, in one line, into buf. */
FABRIC_API void simrouter_run_not_up(const simrouter_run_status_t *status, char *buf, size_t len);

FABRIC_API uint32_t simrouter_run_process_count(const simrouter_run_t *run);
FABRIC_API int simrouter_run_process_at(const simrouter_run_t *run, uint32_t i, simrouter_run_process_t *out);
/* The process of a kind on a node (role 0: any); -1 none. */
FABRIC_API int simrouter_run_find(const simrouter_run_t *run, simrouter_run_kind_t kind, const char *node,
                                  uint32_t role);
/* A control-channel command; its output lines ("ERROR <text>" lines for errors) into out. -1 no answer. */
FABRIC_API int simrouter_run_ctl(const char *channel, const char *command, char *out, size_t len);

/* The pids, roles, restarts and states of the processes, read from the process manager. */
FABRIC_API int simrouter_run_refresh(simrouter_run_t *run);
/* The process manager's control channel (list, stop <name> [kill], start <name>). */
FABRIC_API const char *simrouter_run_pm_channel(const simrouter_run_t *run);

FABRIC_API const char *simrouter_run_root(const simrouter_run_t *run);
FABRIC_API const simrouter_t *simrouter_run_router(const simrouter_run_t *run);
FABRIC_API pid_t simrouter_run_group(const simrouter_run_t *run);

/* Ends every process; removes the root when remove_root. Frees run. */
FABRIC_API void simrouter_run_stop(simrouter_run_t *run, int remove_root);
/* Before the run is left running: each of the run's own fgid clients unregisters, giving back its slot and
   fgids (it ends with the run, and would stay a holder with nobody behind it). OK when each confirmed; the
   first that did not is named in err. */
FABRIC_API int simrouter_run_release_clients(simrouter_run_t *run, char *err, size_t errlen);
/* Frees run and leaves its processes running. */
FABRIC_API void simrouter_run_detach(simrouter_run_t *run);

FABRIC_C_END

#endif
