/*
 * ASIC bring-up and recovery: the SDK set-up of the process and of each
 * unit with its tear-down, the per-unit initialisation sequence, the unit
 * access states and the requests of the reset-recovery threads, power-on
 * and hard reset recovery, and reset deferral.
 *
 * Threads. A unit's requests run on its own reset-recovery thread (thread
 * u owns unit u); other threads only post requests (sfe_reset_recover_asics)
 * or run a request directly where the callers below say so. Every vendor SDK
 * call for a unit goes through the SDK thread check (kolvane_info.h): a
 * refused call is not made and counts as failed. The access state is a word
 * written by the thread running the unit's request and read by all.
 *
 * Results: 0 success; the driver status codes of kolvane_info.h (11 invalid
 * argument or unit, 16 failure, 41 queue put failed); composite codes where
 * a function says so; negative SDK codes where it returns an SDK result.
 */
#ifndef SFE_ASIC_H
#define SFE_ASIC_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Request types of a reset-recovery request (sfe_init_method). */
typedef enum sfe_init_method {
    SFE_ASIC_INIT_NORST = 0,
    SFE_ASIC_INIT_PON_RESET = 1,
    SFE_ASIC_INIT_PON_RESET_ON_INTR = 2,
    SFE_ASIC_INIT_HARD_RESET = 3,
    SFE_ASIC_INIT_WB = 4,
    SFE_ASIC_INIT_ISSU_WB = 5,
    SFE_ASIC_INIT_FC_REMOVE = 6,
    SFE_ASIC_INIT_FC_HOTPLUG = 7,
    SFE_ASIC_INIT_INT = 8,
    SFE_ASIC_INIT_MAX = 9
} sfe_init_method_t;

/* Bring-up methods of sfe_tamrel_init. */
#define SFE_TAMREL_METHOD_PON 1u
#define SFE_TAMREL_METHOD_HARD_RESET 3u

/* Event types of the unit's event history written here. */
#define SFE_EVENT_REQUEST 1
#define SFE_EVENT_STATE 2
#define SFE_EVENT_RSX_RESET 4

/* Composite code of a reset parked while no deferral window is active. */
#define SFE_ERRK_NO_WINDOW ERRK_CODE(0x1010118a0000080aull)
/* Reason of the fgid DMA recovery's power-on resets. */
#define SFE_RESET_REASON_FGID_DMA 0xabcdabcdu
#define SFE_RESET_DEFERRAL_SEC 2
#define SFE_RESET_WINDOW_SEC 86400

/* Names: enumerators (two identical tables) and request types (two identical tables). */
FABRIC_API extern const char *const sfe_access_state_en_name[SFE_ASIC_STATE_MAX];
FABRIC_API extern const char *const SFE_ASIC_STATE[SFE_ASIC_STATE_MAX];
FABRIC_API extern const char *const sfe_init_method_str[SFE_ASIC_INIT_MAX];
FABRIC_API extern const char *const sfe_init_method_name[SFE_ASIC_INIT_MAX];

/* ---- SDK set-up and tear-down of a unit ---- */

/* Build information the SDK reads. */
FABRIC_API extern const char *_build_release;
FABRIC_API extern const char *_build_user;
FABRIC_API extern const char *_build_host;
FABRIC_API extern const char *_build_date;
FABRIC_API extern const char *_build_datestamp;
FABRIC_API extern const char *_build_tree;
FABRIC_API extern const char *_build_arch;
FABRIC_API extern const char *_build_os;
/* _build_host and _build_tree from $HOSTNAME and $PWD (before the diagnostic shell starts). */
void sfe_build_info_from_env(void);

/* One-time SDK system set-up on the main thread; 0 or the failing result. */
FABRIC_API int fabric_sal_cm_init(void);
/* The unit's SDK device; 0, or the failing (negative) result; -1 above 35. */
FABRIC_API int fabric_unit_init(int unit);
FABRIC_API int fabric_libbcm_init(int unit);
/* Tear-down from the current state; the last SDK result (a refused call counts as SDK_E_ACCESS), -1 for a unit
 * that cannot be torn down. */
FABRIC_API int fabric_libbcm_clean(int unit);
FABRIC_API char *fabric_config_var_get(void *device, const char *name);
FABRIC_API int bde_create(void);
FABRIC_API void sal_config_init_defaults(void);

/* ---- per-unit initialisation sequence ---- */

FABRIC_API uint64_t sfe_tamrel_init(int unit, uint32_t fe_system_id, uint32_t method, int warm);
FABRIC_API uint64_t sfe_fabric_init(int asic_class, uint32_t plane_mode, int unit);
FABRIC_API uint64_t sfe_sdk_warmboot_init(uint32_t unit);
FABRIC_API int sfe_scache_read_dummy_func(int unit, uint8_t *buf, int offset, int nbytes);
FABRIC_API int sfe_scache_write_dummy_func(int unit, uint8_t *buf, int offset, int nbytes);
FABRIC_API int sfe_set_soc_properties(void);
FABRIC_API void sfe_asic_failover_recovery(void);

/* ---- states and requests ---- */

/* Records a state change of the unit: event, fsm trace, debug log, store. */
void sfe_asic_state_set(uint32_t unit, uint32_t state);
/* The unit's state. */
uint32_t sfe_asic_state_get(uint32_t unit);
/* Short name of a state (low 8 bits), "" beyond the table. */
FABRIC_API const char *sfe_mgbl_get_state_str(uint8_t state);
/* One request per selected unit of a slot; 0, 11, 29 (a request could not be allocated), 41 or the composite
 * invalid-argument code. Any thread. */
FABRIC_API long sfe_reset_recover_asics(int slot, uint64_t mask, int init_type);
/* Runs one request on the calling thread (the default of the handle_asics_init_msg hook). */
void sfe_asic_init_msg_run(uint32_t unit, uint32_t init_type);
FABRIC_API void sfe_hard_reset_asics(void);
/* The card record of a unit (record 0 under node scope), null without one. */
sfe_card_ctx_t *sfe_card_of_unit(uint32_t unit);
/* The slot of a unit under the driver's numbering (0 under node scope). */
int sfe_slot_of_unit(uint32_t unit);

/* ---- power-on and hard reset ---- */

FABRIC_API void sfe_asic_reset_recovery(sfe_device_ctx_t *dev, uint32_t type, int warm);
FABRIC_API long sfe_asic_pon_reset_recovery(sfe_device_ctx_t *dev, int warm);
FABRIC_API void sfe_asic_hard_reset_recovery(sfe_device_ctx_t *dev);
FABRIC_API void sfe_rr_asic_cleanup(uint32_t unit);
/* Sets (on 1) or clears the SDK's warm-boot (reloading) mark of the unit, where the calling thread may call the
 * SDK for it, the SDK holds the unit and the unit supports a warm reload. */
void sfe_sdk_reloading_mark(uint32_t unit, int on);

/* ---- reset deferral ---- */

typedef struct sfe_asic_reset_s {
    struct sfe_asic_reset_s *next; /* the list-queue's link */
    uint32_t unit;
    uint32_t init_type;
    uint32_t reason;
    int64_t enqueue_time;
} sfe_asic_reset_t;
FABRIC_API extern sfe_asic_reset_t sfe_asic_reset[SFE_MAX_UNITS];

FABRIC_API uint64_t sfe_reset_deferral_init(void);
FABRIC_API void sfe_reset_asic(uint32_t unit, uint32_t reason, int init_type);
FABRIC_API uint64_t sfe_enqueue_reset(uint32_t unit, uint32_t reason, int init_type);
FABRIC_API void sfe_remove_asic_from_reset_pending_queue(uint32_t unit);
FABRIC_API void sfe_reset_deferral_window_start(int unit);
FABRIC_API void sfe_deferral_timer_handler(void);

FABRIC_C_END

#endif
