/*
 * Card manager client ("cm_"): the router's inventory of racks, cards and
 * nodes, and the changes to it (insertion, removal, state changes).
 *
 * This stand-in answers from the simulated router description (simrouter.h)
 * as this process's model holds it. Like a real client library it works
 * asynchronously: a handle belongs to an event loop and every callback runs
 * later on that loop's thread, never inside the call that caused it:
 *   cm_connect          -> connect callback (status 0)
 *   cm_object_register  -> registered callback (answer status 0), then one
 *                          notification per object kind registered for,
 *                          holding the current inventory of that kind
 *                          (present racks, present cards, their nodes), then
 *                          the end-of-inventory notification when asked for
 *   later changes       -> one notification per change and kind
 * cm_disconnect ends the connection without a callback; a handle can
 * connect again. The library never reconnects by itself. A callback that is
 * not set is skipped.
 *
 * Events (control channel commands of the process, ctlchan.h); they change
 * the model and reach every handle registered for the kind:
 *   card insert <loc>         card: event 1 state powered-on, event 1 state
 *                             operational; node: event 1 state operational
 *   card remove <loc>         card and node: event 2, state not-present
 *   card state <loc> <state>  card and node: event 1 with the state (a
 *                             number or a name, simrouter.h)
 *   card raw [event=<n>] [name=<text>] [rack=<n>] [slot=<n>] [type=<n>]
 *            [state=<n>] [pd=<n>]
 *                             card: one object with only the fields given
 *                             (any values; the model is not changed)
 *   rack add|remove|lost <n>  rack: event 1, 2 or 3
 *   cm disconnect             disconnect callback (status 0), connection gone
 *   cm unregister             unregistered callback, registrations gone
 *   cm error <code>           error callback
 *   cm state                  the handles (also "state cardmgr")
 * <loc> is a card location ("0/FC2"). Racks added or removed keep their
 * cards as they are.
 *
 * Calls return 0, or -1 with errno set: EINVAL (null handle or argument),
 * ENOMEM, EISCONN / EALREADY (connect while connected or connecting),
 * ENOTCONN (register or disconnect while not connected), EIO (the router
 * description cannot be read; the reason is printed on standard error and
 * traced). A handle is used and destroyed on its loop's thread, or while the
 * loop does not run.
 */
#ifndef CM_CLIENT_H
#define CM_CLIENT_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "nodeid.h"

FABRIC_C_BEGIN

#define CM_MAX_NAME 32

/* Object kinds of a notification (cm_notify_t.obj_type). */
#define CM_OBJ_RACK_INFO 1u
#define CM_OBJ_CARD_INFO 2u
#define CM_OBJ_NODE_INFO 3u
#define CM_OBJ_INVENTORY_DONE 4u

/* Events of an entry. */
#define CM_EVENT_ADD_UPDATE 1
#define CM_EVENT_REMOVE 2
#define CM_EVENT_LOST 3 /* racks: the card manager lost contact with the rack */

/* Card types. */
#define CM_CARD_TYPE_LC 0
#define CM_CARD_TYPE_RP 1
#define CM_CARD_TYPE_FC 3

/* Card states (the numbering of simrouter.h; other values occur too). */
#define CM_CARD_STATE_NOT_PRESENT 1
#define CM_CARD_STATE_POWERED_OFF 2
#define CM_CARD_STATE_POWERED_ON 3
#define CM_CARD_STATE_FAILED 4
#define CM_CARD_STATE_OPERATIONAL 5
#define CM_CARD_STATE_BOOTING 6
#define CM_CARD_STATE_RESETTING 7
#define CM_CARD_STATE_SW_DOWN 8
#define CM_CARD_STATE_SHUTTING_DOWN 9

/* Rack types: 0 line-card chassis, 1 fabric-card chassis. */
#define CM_RACK_TYPE_LCC 0u
#define CM_RACK_TYPE_FCC 1u

/* Sub-requests of a registration request. */
#define CM_REG_RACK_INFO 0
#define CM_REG_CARD_INFO 1
#define CM_REG_NODE_INFO 2
#define CM_REG_INVENTORY_DONE 3
#define CM_REG_COUNT 4

typedef struct cm_handle_s *cm_hdl_t;

/* Each field has its presence flag (field_present, 1 when set). */
typedef struct cm_card_location_s {
    uint8_t present;
    uint8_t slot_present;
    uint8_t rack_present;
    int32_t slot; /* physical slot */
    int32_t rack; /* rack number */
} cm_card_location_t;

typedef struct cm_card_info_s {
    uint8_t event_present;
    int32_t event;
    uint8_t name_present;
    char name[CM_MAX_NAME];
    cm_card_location_t location;
    uint8_t card_type_present;
    int32_t card_type;
    uint8_t card_state_present;
    int32_t card_state;
    uint8_t pd_card_type_present;
    int32_t pd_card_type; /* 0: none */
    uint8_t serial_present;
    char serial[CM_MAX_NAME];
    uint8_t hw_version_present;
    uint32_t hw_major;
    uint32_t hw_minor;
} cm_card_info_t;

typedef struct cm_rack_info_s {
    uint8_t event_present;
    int32_t event;
    uint8_t rack_num_present;
    uint32_t rack_num;
    uint8_t rack_type_present;
    uint32_t rack_type;
    uint8_t chassis_num_present;
    uint32_t chassis_num;
    uint8_t serial_present;
    char serial[CM_MAX_NAME];
    uint8_t rack_state_present;
    uint32_t rack_state;
} cm_rack_info_t;

/* The card of a node. */
typedef struct cm_node_card_info_s {
    uint8_t card_type_present;
    int32_t card_type;
    uint8_t card_state_present;
    int32_t card_state;
} cm_node_card_info_t;

typedef struct cm_node_info_s {
    uint8_t event_present;
    int32_t event;
    uint8_t nodeid_present;
    nodeid_t nodeid;
    uint8_t ip_address_present;
    uint32_t ip_address; /* as a number: 127.0.0.5 is 0x7f000005 */
    uint8_t card_info_present;
    cm_node_card_info_t card_info;
} cm_node_info_t;

/*
 * One notification: the entries of one object kind; the arrays of the other
 * kinds are absent (present 0, count 0, null). Valid during the callback.
 */
typedef struct cm_notify_s {
    uint32_t obj_type; /* CM_OBJ_* */
    uint8_t card_info_present;
    uint32_t num_card_info;
    const cm_card_info_t *card_info;
    uint8_t rack_info_present;
    uint32_t num_rack_info;
    const cm_rack_info_t *rack_info;
    uint8_t node_info_present;
    uint32_t num_node_info;
    const cm_node_info_t *node_info;
} cm_notify_t;

/* Registration: the first flag of a sub-request asks for its objects. */
typedef struct cm_obj_reg_sub_s {
    uint8_t reg;
    uint8_t reserved[3];
} cm_obj_reg_sub_t;

typedef struct cm_object_reg_req_s {
    cm_obj_reg_sub_t sub[CM_REG_COUNT];
} cm_object_reg_req_t;

/* Answer of a registration (and of an unregistration). status, the first
 * word, is 0 when registered; EINVAL (22) for a request that asks for
 * nothing. registered has bit i set for sub-request i now registered. */
typedef struct cm_object_reg_resp_s {
    int32_t status;
    uint32_t registered;
} cm_object_reg_resp_t;

typedef struct cm_client_hello_s {
    uint8_t name_present;
    char name[64];
} cm_client_hello_t;

/* ctx is the one given to cm_handle_create. */
typedef void (*cm_status_cb_t)(cm_hdl_t handle, int status, void *ctx);
typedef void (*cm_reg_cb_t)(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t length, int status,
                            void *ctx);
typedef void (*cm_notify_cb_t)(cm_hdl_t handle, const cm_notify_t *notification, uint32_t length, int status,
                               void *ctx);
typedef void (*cm_error_cb_t)(cm_hdl_t handle, int error);

/* A new handle on loop; ctx is handed to the callbacks that take one. */
FABRIC_API int cm_handle_create(cm_hdl_t *handle, loopa_t *loop, void *ctx);
/* Frees the handle; callbacks still pending for it are dropped. */
FABRIC_API int cm_handle_destroy(cm_hdl_t handle);

FABRIC_API int cm_set_connect_callback(cm_hdl_t handle, cm_status_cb_t cb);
FABRIC_API int cm_set_disconnect_callback(cm_hdl_t handle, cm_status_cb_t cb);
FABRIC_API int cm_set_object_registered_callback(cm_hdl_t handle, cm_reg_cb_t cb);
FABRIC_API int cm_set_notify_object_data_callback(cm_hdl_t handle, cm_notify_cb_t cb);
FABRIC_API int cm_set_object_unregistered_callback(cm_hdl_t handle, cm_reg_cb_t cb);
FABRIC_API int cm_set_error_callback(cm_hdl_t handle, cm_error_cb_t cb);

/* args is not used (callers pass null). */
FABRIC_API int cm_connect(cm_hdl_t handle, const void *args);
FABRIC_API int cm_disconnect(cm_hdl_t handle, const void *args);
/* Introduces the client; kept for the state display. */
FABRIC_API int cm_client_hi(cm_hdl_t handle, const cm_client_hello_t *hello);
FABRIC_API int cm_object_register(cm_hdl_t handle, const cm_object_reg_req_t *request, const void *args);

FABRIC_C_END

#endif
