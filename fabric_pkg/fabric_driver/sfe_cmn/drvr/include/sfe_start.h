/*
 * The driver program's start-up: the binding of the platform HAL and the
 * ASIC HAL dispatch of the first phase, the 10 ms main tick with the
 * software timers it polls, the second start-up phase with the
 * reset-recovery threads and the service connections, and the exit codes.
 *
 * Everything here runs on the main thread, except the reset-recovery
 * threads' own bodies. Results: 0 success; otherwise the failing call's
 * result as each function says. Codes that end the process are the
 * SFE_EXIT_ values.
 */
#ifndef SFE_START_H
#define SFE_START_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "fabric_hal_pci.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Exit codes the driver records or exits with. */
#define SFE_EXIT_KTRAIL (-2)
#define SFE_EXIT_LOOPA (-4)
#define SFE_EXIT_INIT (-5) /* record initialisation, a mutex, the role change to ACTIVE */
#define SFE_EXIT_PM_HANDLE (-6)
#define SFE_EXIT_PM_CONNECT (-11)
#define SFE_EXIT_RR_THREAD (-26)
#define SFE_EXIT_TIMER (-27)
#define SFE_EXIT_SERVICES (-30)
#define SFE_EXIT_PHASE2_MUTEX (-31)
#define SFE_EXIT_BDE_ATTACH (-39)
#define SFE_EXIT_RLIMIT (-40)
#define SFE_EXIT_ROLE_CHANGE 114

#define SFE_MAIN_THREAD_NAME "SFE_Main_Thread"
#define SFE_MAIN_LOOPA_NAME "sfe-main-loopa"
#define SFE_LOG_FILE "/var/log/sfe.log"

/* ---- first phase ---- */

/* While bit 0 of wait_flags is set, sleeps 1 s and looks again; the bit (0). */
int kolvane_has_been_invoked_with_option_w(void);
/* Binds the platform HAL with the 44-slot callback table; its result. */
uint64_t sfe_init_platform_lib(void);
/* Sets up the ASIC HAL dispatch with the main loop; its result. */
uint64_t sfe_init_asic_hal_lib(void);
/* Names the calling thread with the first 15 characters of name. */
void sfe_set_thread_name(const char *name);
/* 1 on real hardware (not a simulation platform), else 0; traced on the fabric-udrv module. */
FABRIC_API int fabric_is_hw_env(void);
/* The PCI device table the platform HAL's discovery fills, one entry per unit. */
FABRIC_API extern fabric_pci_info_t fabric_pci_info_table[SFE_MAX_UNITS];

/* ---- the main tick (10 ms, one-shot, re-armed after its work) ---- */

#define SFE_TICK_MS 10
FABRIC_API extern int32_t sfe_timer_fd;
uint32_t sfe_timer_init(loopa_t *loop);
int sfe_timer_create(loopa_t *loop, void (*handler)(int fd, uint16_t events, void *ctx), int32_t *fd);
void sfe_timer_destroy(int32_t *fd);
int sfe_timer_start(int32_t fd, uint32_t ms, int periodic);
void sfe_timer_ms_to_timespec(uint32_t ms, struct timespec *ts);
void sfe_timer_handler(int fd, uint16_t events, void *ctx);
FABRIC_API const tickr_time_t *sfe_timer_const_2_sec_fcn(void);

/* ---- second phase ---- */

/* 1 once the second phase has run to its end. */
extern uint8_t sfe_init_proceeded;
FABRIC_API extern pthread_mutex_t rr_thread_init_completion_mutex;
FABRIC_API extern pthread_cond_t rr_thread_init_completion_condvar;
/* How long the main thread waits for a reset-recovery thread to be ready. */
#define SFE_RR_THREAD_WAIT_SEC 2

/* The gate and the phase; runs the phase once. Returns sfe_init_proceeded. */
FABRIC_API long sfe_proceed_with_driver_init(void);
/* The reset-recovery threads; 0 or the first pthread_create error. */
long sfe_process_threads_create(void);
/* The service connections; 0 or the first failing result. */
long sfe_connect_for_services(loopa_t *loop);

/* Body of reset-recovery thread i (arg points at tsapi.owner[i].index). */
void *sfe_reset_recovery_thread(void *arg);
/* The request queue consumer of a reset-recovery loop. */
void sfe_consume_asic_msgs(qlink_t *queue, void *ctx);
/* Ready marks of the reset-recovery threads, under rr_thread_init_completion_mutex. */
extern uint8_t sfe_rr_thread_ready[SFE_MAX_UNITS];

FABRIC_C_END

#endif
