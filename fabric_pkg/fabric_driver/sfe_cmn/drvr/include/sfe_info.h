/*
 * The driver record: defaults, per-unit initialisation, accessors, mutex
 * wrappers and the process-wide start-up values (exit code, option -n).
 */
#ifndef SFE_INFO_H
#define SFE_INFO_H

#include <stdint.h>

#include "kolvane_info.h"
#include "sfe_hooks.h"

FABRIC_C_BEGIN

/* Record version. */
#define SFE_INFO_VERSION_MAJOR 1u
#define SFE_INFO_VERSION_MINOR 1u
#define SFE_INFO_VERSION_PATCH 0u

/* All six planes administratively down until the fabric database says otherwise. */
#define SFE_PLANE_ADMIN_MASK_ALL 63u

/* Exit status of a failed mutex creation during record initialisation. */
#define SFE_EXIT_MUTEX_INIT (-5)

/*
 * Record defaults, called once after the record was zeroed. 0 on success,
 * else the error of the first failing step; a failed mutex creation ends
 * the process with -5.
 */
uint64_t kolvane_info_init(loopa_t *main_loop, uint8_t cold_start);

/* Defaults of one device context and its tsapi slot; warm 1 resets only the first group. */
int32_t sfe_device_info_init(uint32_t unit, uint8_t warm);

/*
 * The CDR fields of both ends of all 256 link records of a unit set to
 * none, once after the record's defaults: when a card first brings the
 * unit. Until then its link records stay untouched (zero).
 */
void sfe_device_links_prepare(uint32_t unit);

/* Resets the fabric-database facing state of one unit and its links. */
uint64_t sfe_device_fsdb_state_reset(sfe_device_ctx_t *dev);

/* The card record of a logical slot, or null when the platform data rejects the slot. */
sfe_card_ctx_t *sfe_get_card_ctx(uint32_t slot);

/* The device context of a unit, or null above 35. */
sfe_device_ctx_t *sfe_get_device_ctx(uint32_t unit);

/* Error-checking mutexes: 0, or 1 when the underlying call fails. */
int sfe_mutex_init(pthread_mutex_t *mutex);
int sfe_mutex_lock(pthread_mutex_t *mutex);
int sfe_mutex_unlock(pthread_mutex_t *mutex);
int sfe_mutex_destroy(pthread_mutex_t *mutex);

/* The process's diagnostic-file mutex (guards sfe_bcm_diag_log). */
FABRIC_API extern pthread_mutex_t sfe_diag_file_lock;

/* The process exit code, -1 until something records another. */
FABRIC_API extern int32_t g_sfe_exit_code;
void sfe_set_exit_code(int32_t code);

/* 1 when the driver was started with -n. */
extern uint8_t kolvane_was_called_with_dash_n;

/* The main event loop. */
FABRIC_API loopa_t *sfe_loopa_get(void);

FABRIC_C_END

#endif
