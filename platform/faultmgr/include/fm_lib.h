/*
 * Fault manager client library ("fm_lib_"): a component registers with the
 * fault manager under a description file, then declares, updates and clears
 * faults, each named by a fault id made of a subsystem, a fault code and a
 * tag. The fault manager raises and clears the alarms the operator sees.
 *
 * This stand-in is the fault manager of its process: it keeps the faults
 * currently declared and, in order, every call made (fm_lib_test.h), and
 * shows them on the process's control channel ("state fm"; "fm history"
 * lists the declarations and clears in order). Nothing is
 * sent anywhere; the registration's callbacks are never called.
 *
 * Order: fm_lib_init, then fm_lib_register (the handle), then the handle's
 * calls. A fault is declared by fm_lib_fault_declare with fault state
 * FM_FAULT_STATE_DECLARE or FM_FAULT_STATE_CLEANUP (again: its record is
 * replaced; the record's tag is the id's) and cleared by it
 * with FM_FAULT_STATE_CLEAR (clearing a fault that is not declared is
 * kept in the history and changes nothing); fm_lib_fault_update replaces
 * the record of a declared fault.
 *
 * Threads: any thread; one lock inside. Results: FM_LIB_OK or an FM_LIB_E*
 * code (a test can make any call fail with a code of its own).
 * Ownership: every text and record given is copied; a handle lives until the
 * process ends.
 */
#ifndef FM_LIB_H
#define FM_LIB_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

typedef uint64_t fm_lib_err_t;
#define FM_LIB_OK 0u
#define FM_LIB_EINVAL 22u /* a null or over-long argument, a bad state */
#define FM_LIB_ENOENT 2u  /* an update of a fault that is not declared */
#define FM_LIB_EBADF 9u   /* not a handle of this library */
#define FM_LIB_ESTATE 71u /* out of order: register before init, a second init */

#define FM_LIB_MAX_NAME 32u   /* component names, description files, locations */
#define FM_FAULT_TEXT_LEN 97u /* texts of a fault record: at most 96 characters */
#define FM_FAULT_MAX_TEXTS 2u
#define FM_FAULT_MAX_FLAGS 4u

#define FM_FAULT_STATE_DECLARE 1u
#define FM_FAULT_STATE_CLEAR 2u
#define FM_FAULT_STATE_CLEANUP 3u /* declared by a clean-up: kept like a declaration */
#define FM_FAULT_STATE_UPDATE 9u

#define FM_RESYNC_START 1u
#define FM_RESYNC_END 2u

typedef struct fm_lib_handle_s *fm_lib_hdl_t;

/* subsystem << 48 | code << 32 | tag. */
typedef uint64_t fm_fault_id_t;

typedef struct fm_fault_object_s {
    uint32_t kind;
    uint32_t sub_kind;
    uint32_t instance;
} fm_fault_object_t;

typedef struct fm_fault_data_s {
    uint32_t fault_state; /* FM_FAULT_STATE_* */
    uint16_t level;
    uint8_t has_extra;
    uint8_t extra;
    fm_fault_object_t object;
    uint32_t text_count; /* texts given, at most FM_FAULT_MAX_TEXTS */
    char text[FM_FAULT_MAX_TEXTS][FM_FAULT_TEXT_LEN];
    char location[FM_FAULT_TEXT_LEN]; /* "" none */
    uint32_t flag_count;
    uint32_t flags[FM_FAULT_MAX_FLAGS];
    uint32_t tag; /* the fault's tag in records the library hands out */
} fm_fault_data_t;

/* Asked of the component by the fault manager; 0 when handled. */
typedef int (*fm_lib_cb_t)(void *ctx);
/* (handle, fault, two words, a context word that is never null, a word): 0 when handled. */
typedef uint64_t (*fm_lib_default_cb_t)(fm_lib_hdl_t hdl, const fm_fault_data_t *data, uint64_t word3, uint64_t word4,
                                        const void *word5, uint64_t word6);

typedef struct fm_lib_init_info_s {
    loopa_t *loop;
    char component[FM_LIB_MAX_NAME];
    fm_lib_cb_t resync_cb; /* report every declared fault again */
    fm_lib_cb_t role_cb;   /* the fault manager's view of the HA role changed */
    void *ctx;
    uint32_t flags;
    fm_lib_default_cb_t default_cb; /* asked about a fault the component owns; may be null */
    int (*error_handler)(void);     /* told of the library's own errors; may be null */
} fm_lib_init_info_t;

FABRIC_API fm_lib_err_t fm_lib_init(const char *component);
/* Zeroes the record. */
FABRIC_API void fm_lib_init_info_init(fm_lib_init_info_t *info);
FABRIC_API fm_lib_err_t fm_lib_register(const fm_lib_init_info_t *info, const char *description_file,
                                        fm_lib_hdl_t *hdl);
FABRIC_API fm_lib_err_t fm_lib_set_my_location(fm_lib_hdl_t hdl, const char *location);
FABRIC_API fm_lib_err_t fm_lib_local_vm_ip_update(fm_lib_hdl_t hdl, uint32_t ip_address);
/* 1 active, 2 standby. */
FABRIC_API fm_lib_err_t fm_lib_set_owner_comp_ha_role(fm_lib_hdl_t hdl, uint32_t role);
FABRIC_API fm_lib_err_t fm_lib_registerations_complete(fm_lib_hdl_t hdl, const char *component);
/* FM_RESYNC_START, then FM_RESYNC_END, around a report of the faults declared. */
FABRIC_API fm_lib_err_t fm_lib_fault_report_resync(fm_lib_hdl_t hdl, uint32_t phase);

/* Zeroes the record. */
FABRIC_API void fm_lib_fault_data_init(fm_fault_data_t *data);
FABRIC_API fm_fault_id_t fm_lib_create_fault_id(uint32_t subsystem, uint32_t code, uint32_t tag);
FABRIC_API fm_lib_err_t fm_lib_fault_declare(fm_lib_hdl_t hdl, fm_fault_id_t id, const fm_fault_data_t *data);
FABRIC_API fm_lib_err_t fm_lib_fault_update(fm_lib_hdl_t hdl, fm_fault_id_t id, const fm_fault_data_t *data);
/* The fault is declared again whenever its condition repeats (repeat 1) or once (0). */
FABRIC_API fm_lib_err_t fm_lib_set_action_repeat(fm_lib_hdl_t hdl, fm_fault_id_t id, uint32_t repeat);
/* The object the component's next declarations are about. */
FABRIC_API fm_lib_err_t fm_lib_set_owner_comp_object_id(fm_lib_hdl_t hdl, const fm_fault_object_t *object);
/* The tag of a fault record the library handed out; 0 for none. */
FABRIC_API uint64_t fm_lib_get_fault_tag(const fm_fault_data_t *data);

FABRIC_C_END

#endif
