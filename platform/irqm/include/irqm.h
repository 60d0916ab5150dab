/*
 * irqm, the interrupt framework: it walks a registered ASIC's interrupt
 * tree through the driver's register callbacks, counts and masks its
 * interrupts and calls the handlers of the interrupts it finds.
 *
 * The tree (irqm_root_t) is constant data of the ASIC's owner: register
 * nodes (kind IRQM_NODE_REGISTER) with their status and mask registers,
 * and field nodes (IRQM_NODE_FIELD), one per interrupt bit. An interrupt is
 * pending where a register's status bit and its mask (enable) bit are both
 * set; the walk starts at the root's top-level chain and descends into the
 * child registers whose summary bit is pending.
 *
 * Handling a pending field: the handler registered for the field's node or
 * its nearest ancestor (irqm_callback_register) is called, and when it
 * answers 0 the framework clears the field (writes its bit to the status
 * register, which is write-one-to-clear); otherwise the
 * registration's default callback, with the field's actions (up to
 * IRQM_MAX_ACTIONS, zero-filled). Before that, every action
 * IRQM_ACTION_DYNAMIC is offered to the dynamic handler, whose decided
 * action replaces it when it answers handled.
 *
 * Thresholds. Each field may carry one threshold entry
 * {0, kind, limit, window, action, enable}. With enable 1 and limit > 0:
 *   kind 0  exceeded when limit occurrences fall within window seconds
 *           (tickr's clock);
 *   kind 2  exceeded when the field was still set after limit handlings in
 *           a row.
 * An exceeded field reports state 1 for every action slot
 * (irqm_get_threshold_exceed_state) and gets the threshold's action in its
 * first empty slot. Storms: a field found still set after its storm limit
 * of handlings in a row (the limit of a kind 2 threshold, otherwise
 * IRQM_STORM_LIMIT) is masked in its register's mask through the write
 * callback (write type 2, AND) and stays masked until enabled again; the
 * walk of the other fields goes on.
 *
 * One call of the handling entry (irqm_ctx_t.interrupt_handling) walks the
 * tree again while it handled something, at most IRQM_MAX_PASSES times; a
 * callback answering IRQM_STATUS_HARD_RESET, IRQM_STATUS_PON_RESET or
 * IRQM_STATUS_RELOAD ends the call (the device was reset or is going).
 *
 * Calls: every call below takes the framework's lock only while it reads or
 * changes its own state; callbacks run without it, on the caller's thread
 * (the driver calls the handling entry on the unit's reset-recovery
 * thread). Results: 0, IRQM_E_PARAM, IRQM_E_NOT_FOUND, or IRQM_E_RETRY
 * (unregister: the registration is being walked; try again).
 * Ownership: the descriptor is copied; the tree, the user data and the
 * callbacks must stay valid while registered.
 */
#ifndef IRQM_H
#define IRQM_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

#define IRQM_NODE_FIELD 0
#define IRQM_NODE_REGISTER 6
#define IRQM_MAX_ACTIONS 5
#define IRQM_ACTION_DYNAMIC 9
#define IRQM_TEXT_LEN 160
#define IRQM_STORM_LIMIT 8
#define IRQM_MAX_PASSES 64

#define IRQM_E_PARAM 0x47130e01
#define IRQM_E_NOT_FOUND 0x47130e02
#define IRQM_E_RETRY 0x47130e00

/* Callback result statuses that end a handling call. */
#define IRQM_STATUS_HARD_RESET 2
#define IRQM_STATUS_PON_RESET 4
#define IRQM_STATUS_RELOAD 16

/* Threshold kinds. */
#define IRQM_THRESH_RATE 0
#define IRQM_THRESH_STUCK 2

/* Write types of the register write callback. */
#define IRQM_WRITE_PLAIN 1
#define IRQM_WRITE_AND 2
#define IRQM_WRITE_OR 3

typedef struct irqm_action_s {
    uint32_t code;
    const char *text;
} irqm_action_t;

typedef struct irqm_action_list_s {
    uint32_t count;
    const irqm_action_t *entries;
} irqm_action_list_t;

typedef struct irqm_threshold_s {
    uint32_t word0;
    uint32_t kind;
    uint32_t limit;
    uint32_t window;
    uint32_t action;
    uint32_t enable;
} irqm_threshold_t;

typedef struct irqm_threshold_list_s {
    uint32_t count;
    const irqm_threshold_t *entries;
} irqm_threshold_list_t;

typedef struct irqm_dump_reg_s {
    const char *name;
    uint64_t addr;
    uint32_t len;
} irqm_dump_reg_t;

typedef struct irqm_dump_list_s {
    uint32_t count;
    const irqm_dump_reg_t *entries;
} irqm_dump_list_t;

typedef struct irqm_test_reg_s {
    const char *name;
    uint64_t addr;
} irqm_test_reg_t;

typedef struct irqm_test_list_s {
    uint32_t count;
    const irqm_test_reg_t *entries;
} irqm_test_list_t;

typedef struct irqm_reg_desc_s {
    const char *name; /* "FSRD_9.Fsrd_Quad_Interrupt_Register" */
    uint32_t field_count;
    uint64_t status_addr;
    uint64_t mask_addr;
} irqm_reg_desc_t;

typedef struct irqm_field_desc_s {
    const char *name;
    uint32_t leaf_id; /* 0x24 << 24 | block id << 13 | field number */
    uint32_t bit;
    uint32_t zero;
    uint32_t class_code;
    uint32_t handling;
    const char *description;
    const irqm_action_list_t *actions;
    const irqm_threshold_list_t *thresholds;
    const irqm_dump_list_t *dumps;
    const irqm_test_list_t *tests;
    const void *reserved[3];
} irqm_field_desc_t;

typedef struct irqm_node_s {
    uint32_t kind;
    const struct irqm_node_s *parent;
    int32_t bit; /* -1 for a top-level register */
    uint32_t child_count;
    const struct irqm_node_s *const *children;
    const struct irqm_node_s *next_top;
    const void *desc; /* irqm_reg_desc_t or irqm_field_desc_t by kind */
    const void *reserved;
} irqm_node_t;

typedef struct irqm_root_s {
    const char *name;
    uint32_t value;
    const irqm_node_t *first_top;
} irqm_root_t;

#define IRQM_LEAF_BLOCK(leaf) (((leaf) >> 13) & 0xfffu)
#define IRQM_LEAF_FIELD(leaf) ((leaf)&0x1fffu)

/* What a callback is told of one interrupt. */
typedef struct irqm_intr_info_s {
    void *ref;       /* passed on unchanged */
    void *user_data; /* the registration's user data */
    const irqm_field_desc_t *field;
    const irqm_node_t *node;
    uint32_t actions[IRQM_MAX_ACTIONS];
    uint8_t escalate;
} irqm_intr_info_t;

/* What a callback answers. */
typedef struct irqm_cb_result_s {
    uint32_t status;
    char action_msg[IRQM_TEXT_LEN];
    char location[IRQM_TEXT_LEN];
} irqm_cb_result_t;

typedef int (*irqm_callback_t)(irqm_intr_info_t *info, irqm_cb_result_t *result);
typedef int (*irqm_dyn_handler_t)(irqm_intr_info_t *info, irqm_cb_result_t *result, uint8_t *handled, uint32_t *action);
/* Register access of the owner; access_info's first 32-bit word is the unit. */
typedef int (*irqm_reg_get_t)(void *access_info, uint64_t addr, uint32_t len, uint32_t word, uint32_t count, void *buf);
typedef int (*irqm_reg_set_t)(void *access_info, uint64_t addr, uint32_t len, uint32_t word, uint32_t count, void *buf,
                              uint32_t word2, uint32_t write_type);
typedef void (*irqm_owner_info_t)(const uint64_t *request, uint64_t *owner);

/* Registration of one ASIC, fields in order. */
typedef struct irqm_reg_info_s {
    loopa_t *loop;
    uint64_t client;
    void *user_data; /* its first 32-bit word is the unit */
    uint64_t one;
    const irqm_root_t *root;
    irqm_callback_t dflt_cb;
    irqm_dyn_handler_t dyn_handler;
    void *null1;
    irqm_reg_get_t get;
    irqm_reg_set_t set;
    const char *owner;
    void *null2;
    uint32_t zero;
    uint32_t unit;
    irqm_owner_info_t owner_info;
    uint64_t reserved[4];
} irqm_reg_info_t;

/* Filled at registration: the handle and the handling entry (called with the user data and 1). */
typedef struct irqm_ctx_s {
    void *handle;
    int (*interrupt_handling)(void *user_data, int flag);
} irqm_ctx_t;

/* A register node and the bits of its mask to change. */
typedef struct irqm_block_sel_s {
    const irqm_node_t *node;
    uint32_t mask;
} irqm_block_sel_t;

FABRIC_API int irqm_interrupt_register(const irqm_reg_info_t *info, irqm_ctx_t *ctx);
FABRIC_API int irqm_callback_register(const irqm_node_t *node, irqm_callback_t handler);
FABRIC_API int irqm_interrupt_unregister(uint64_t client, void *user_data);
FABRIC_API int irqm_intr_enable(void *handle, irqm_block_sel_t sel);
FABRIC_API int irqm_intr_disable(void *handle, irqm_block_sel_t sel);
/* The threshold state of a field of the registration of user_data, one byte a slot; *count in: room, out: filled. */
FABRIC_API int irqm_get_threshold_exceed_state(void *user_data, const irqm_node_t *node, uint8_t *states,
                                               uint32_t *count);

FABRIC_C_END

#endif
