/*
 * The driver's fault-manager client: registration, the owner information of
 * interrupt faults, and the faults and alarms of an ASIC declared, repeated
 * and cleared with the ASIC as the faulty object.
 *
 * Threads: sfe_fm_init on the main loop; the reports from the main thread
 * and the reset-recovery threads (no lock of their own). Results: 0, 16
 * (failure, and a report while the fault manager is not registered), or the
 * node-id library's code.
 *
 * Fault data as the driver fills it (fm_lib.h): object {rack, slot, ASIC
 * instance} of the ASIC's node id; fault_state the caller's state; level 5;
 * flags[0] 3; location the driver's node id as text; text[0] the
 * board-reload reason (tag 14); alarms also has_extra 1 and, when the first
 * route processor's slot is known, flags[1] that slot.
 */
#ifndef SFE_FM_H
#define SFE_FM_H

#include <stdint.h>

#include "fm_lib.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Fault tags (type in the comment). */
#define SFE_FM_TAG_INTR_CLASS10 1  /* 1 */
#define SFE_FM_TAG_INTR_CLASS13 2  /* 1 */
#define SFE_FM_TAG_INTR_CLASS11 3  /* 1 */
#define SFE_FM_TAG_LINK_ERROR 4    /* 11 */
#define SFE_FM_TAG_ECC_2B 5        /* 3 */
#define SFE_FM_TAG_DROP 6          /* 1 */
#define SFE_FM_TAG_PARITY 7        /* 4 */
#define SFE_FM_TAG_ECC_1B 8        /* 2 */
#define SFE_FM_TAG_UNEXPECTED 9    /* 1 */
#define SFE_FM_TAG_BOARD_RELOAD 14 /* 10 */
#define SFE_FM_TAG_PON_CLEANUP 15  /* 10 */
#define SFE_FM_TAG_FE_POWER 16     /* 10 */

#define SFE_FM_STATE_DECLARE 1u
#define SFE_FM_STATE_CLEAR 2u
#define SFE_FM_STATE_CLEANUP 3u

/* The default callback's answer to a null fifth word. */
#define SFE_FM_DFLT_CB_EINVAL ERRK_CODE(0x401100100000080bull)

/* The process's subsystem id with the fault manager (6). */
FABRIC_API extern uint32_t subsystem_id;
/* The driver's node id as text, set at registration. */
FABRIC_API extern char my_location[32];

long sfe_fm_init(loopa_t *loop);
uint64_t sfe_fm_dflt_cb(fm_lib_hdl_t handle, const fm_fault_data_t *data, uint64_t word3, uint64_t word4,
                        const void *word5, uint64_t word6);
int sfe_fm_error_handler(void);
/* Owner information of an interrupt: request word 1 holds the interrupt
 * class; owner word 0 gets the fault id, word 1 the owner object. */
void sfe_irqm_get_fm_get_owner_info(const uint64_t *request, uint64_t *owner);
/* Tag and type of an interrupt class; both left unchanged for other classes. */
void sfe_get_fm_fault_tag(uint32_t intr_class, uint64_t *tag, uint32_t *type);
/* sfe_report_fault: sfe_hooks.h (platform callback slot 16). */
int sfe_fm_report_alarm(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason, uint16_t word,
                        const char *text);
FABRIC_API int sfe_clear_fault(uint64_t tag, uint32_t type, uint32_t unit);
/* The reason text of a board reload. */
const char *sfe_fm_reload_reason(uint32_t reason, const char *text);

FABRIC_C_END

#endif
