/*
 * The vendor SDK's interrupt calls: switch-event control of a unit's
 * device interrupts, interrupt ids and the SDK's interrupt records.
 *
 * The device model raises interrupts from the project's interrupt
 * descriptions (chips/, one .intr file a family): a status bit is pending while it and its
 * mask (enable) bit are set; summary and top-level registers show their
 * pending children; status bits are write-one-to-clear and a register's test
 * register raises them. While anything is pending on the top-level
 * registers the unit's interrupt line is up: it is raised on the BDE's
 * interrupt thread (the device of the card's ASIC of the unit's number) when
 * it rises and at every injection (sdk_intr_test.h).
 * Threads: any. Results: 0, or SDK_E_UNIT, SDK_E_PARAM, SDK_E_NOT_FOUND.
 */
#ifndef SDK_INTR_H
#define SDK_INTR_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define BCM_SWITCH_EVENT_DEVICE_INTERRUPT 13
#define bcmSwitchEventMask 0
#define bcmSwitchEventClear 1

typedef struct bcm_switch_event_control_s {
    int event_id; /* an interrupt id, or -1 for all */
    int index;    /* the block instance */
    int action;   /* bcmSwitchEventMask or bcmSwitchEventClear */
} bcm_switch_event_control_t;

/* Event type 13: action Clear with value 1 clears the interrupt (all with id -1); Mask sets or removes the SDK's own
 * mask. */
FABRIC_API int bcm_switch_event_control_set(int unit, int type, bcm_switch_event_control_t control, uint32_t value);

/* The interrupt id of the field at bit of the register at word offset reg_adr of SDK block reg_block. */
FABRIC_API int soc_get_interrupt_id_specific(int unit, int reg_adr, int reg_block, int field_bit, int *interrupt_id);

/* The SDK's handling of one interrupt: (unit, block instance, interrupt id, message) -> 0 or an SDK error. */
typedef int (*soc_handle_interrupt_func)(int unit, int block_instance, uint32_t interrupt_id, char *msg);

/* The SDK's record of an interrupt: its regular handler and the one for a passed threshold (null: none). */
typedef struct soc_interrupt_cb_info_s {
    int id;
    const char *name;
    soc_handle_interrupt_func func_arr;
    soc_handle_interrupt_func func_arr_recurring_action;
} soc_interrupt_cb_info_t;

FABRIC_API int soc_interrupt_info_func_cb_get(int unit, int interrupt_id, soc_interrupt_cb_info_t *info);

FABRIC_C_END

#endif
