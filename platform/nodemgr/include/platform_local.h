/*
 * Node manager client ("platform_local"): tells a process who and where its
 * node is (node id, card type, rack type, slot, IP and MAC address).
 *
 * This stand-in answers from the simulated router description (simrouter.h)
 * for the node named by $FABRIC_NODE ("0/RP0", "0/FC1", ...; fabric_host sets
 * it from --node). Like a real client library it works asynchronously: a
 * handle belongs to an event loop, and every callback runs later on that
 * loop's thread, never inside the call that caused it:
 *   platform_local_connect        -> connect callback (status 0)
 *   platform_local_register_for_my_<value>
 *                                 -> <value> registration answer (status 0),
 *                                    then the <value> notification
 * A callback that is not set is skipped. The library reconnects by itself
 * after a disconnection: disconnect callback, then connect callback again;
 * registrations do not survive it (the client registers again on connect).
 *
 * Control channel commands of the process (ctlchan.h), acting on every
 * handle of the process:
 *   nm disconnect [hold]   disconnect; reconnect at once unless "hold"
 *   nm connect             reconnect handles held down
 *   nm error <code>        error callback
 *   nm send <value> [<v>]  notification again, with the node's value or v
 *   nm state               the handles (also "state nodemgr")
 * The first handle created in a process with $FABRIC_NODE set opens the
 * process's control channel on its loop when none is open, so every
 * simulated process (the driver among them) has one.
 *
 * Calls return 0, or -1 with errno set: EINVAL (null handle or argument),
 * ENOMEM, EISCONN / EALREADY (connect while connected or connecting),
 * ENOTCONN (register while not connected), ENOENT ($FABRIC_NODE unset or not
 * in the description), EIO (the description cannot be read; the reason is
 * printed on standard error and traced). A handle is used and destroyed on
 * its loop's thread, or while the loop does not run.
 */
#ifndef PLATFORM_LOCAL_H
#define PLATFORM_LOCAL_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"
#include "nodeid.h"

FABRIC_C_BEGIN

#define PLATFORM_LOCAL_NODE_ENV "FABRIC_NODE"
#define PLATFORM_LOCAL_MAX_NAME 64

typedef struct platform_local_handle_s *platform_local_hdl_t;

/* Node id of this node. rack is the rack number (the node id's rack id), slot
 * the slot id (nodeid_slot_create: kind << 8 | slot, so its low byte is the
 * slot number), instance the CPU; nodeid the whole node id. */
typedef struct platform_local_nodeid_s {
    nodeid_t nodeid;
    uint32_t rack;
    uint32_t slot;
    uint32_t instance;
} platform_local_nodeid_t;

/* Platform-independent card type (the card manager's: 0 line card, 1 route
 * processor, 3 fabric card) and platform card type (the pd card type). */
typedef struct platform_local_card_type_s {
    uint32_t pi_card_type;
    uint32_t pd_card_type;
} platform_local_card_type_t;

/* Platform-independent rack type (0 line-card chassis, 1 fabric-card
 * chassis) and platform rack type. */
typedef struct platform_local_rack_type_s {
    uint32_t pi_rack_type;
    uint32_t pd_rack_type;
} platform_local_rack_type_t;

/* Physical slot of the node's card (low byte). */
typedef struct platform_local_slot_num_s {
    uint32_t slot;
} platform_local_slot_num_t;

/* IPv4 address as a number: 127.0.0.5 is 0x7f000005. */
typedef struct platform_local_ip_address_s {
    uint32_t addr;
} platform_local_ip_address_t;

/* addr points at len bytes, valid during the callback. */
typedef struct platform_local_mac_address_s {
    const uint8_t *addr;
    uint32_t len;
} platform_local_mac_address_t;

/* Registration request: callers pass it zero-filled. */
typedef struct platform_local_reg_req_s {
    uint32_t flags;
    uint32_t reserved;
} platform_local_reg_req_t;

/* Registration answer: status 0 when registered. */
typedef struct platform_local_reg_resp_s {
    int32_t status;
} platform_local_reg_resp_t;

typedef struct platform_local_hello_s {
    char client_name[PLATFORM_LOCAL_MAX_NAME];
} platform_local_hello_t;

typedef void (*platform_local_status_cb_t)(platform_local_hdl_t handle, int status);
typedef void (*platform_local_error_cb_t)(platform_local_hdl_t handle, int error);
typedef void (*platform_local_reg_resp_cb_t)(platform_local_hdl_t handle, const platform_local_reg_resp_t *resp);
typedef void (*platform_local_nodeid_cb_t)(platform_local_hdl_t handle, const platform_local_nodeid_t *msg);
typedef void (*platform_local_card_type_cb_t)(platform_local_hdl_t handle, const platform_local_card_type_t *msg);
typedef void (*platform_local_rack_type_cb_t)(platform_local_hdl_t handle, const platform_local_rack_type_t *msg);
typedef void (*platform_local_slot_num_cb_t)(platform_local_hdl_t handle, const platform_local_slot_num_t *msg);
typedef void (*platform_local_ip_address_cb_t)(platform_local_hdl_t handle, const platform_local_ip_address_t *msg);
typedef void (*platform_local_mac_address_cb_t)(platform_local_hdl_t handle, const platform_local_mac_address_t *msg);

/* A new handle on loop; flags are not used (callers pass 0). */
FABRIC_API int platform_local_handle_create(platform_local_hdl_t *handle, loopa_t *loop, int flags);
/* Frees the handle; callbacks still pending for it are dropped. */
FABRIC_API int platform_local_handle_destroy(platform_local_hdl_t handle);
/* Starts the connection; args is not used (callers pass 0). */
FABRIC_API int platform_local_connect(platform_local_hdl_t handle, const void *args);
/* Introduces the client; kept for the state display. */
FABRIC_API int platform_local_client_hi(platform_local_hdl_t handle, const platform_local_hello_t *hello);

FABRIC_API int platform_local_set_connect_callback(platform_local_hdl_t handle, platform_local_status_cb_t cb);
FABRIC_API int platform_local_set_disconnect_callback(platform_local_hdl_t handle, platform_local_status_cb_t cb);
FABRIC_API int platform_local_set_error_callback(platform_local_hdl_t handle, platform_local_error_cb_t cb);
FABRIC_API int platform_local_set_nodeid_registration_resp_callback(platform_local_hdl_t handle,
                                                                    platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_card_type_registration_resp_callback(platform_local_hdl_t handle,
                                                                       platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_rack_type_registration_resp_callback(platform_local_hdl_t handle,
                                                                       platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_slot_num_registration_resp_callback(platform_local_hdl_t handle,
                                                                      platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_ip_address_registration_resp_callback(platform_local_hdl_t handle,
                                                                        platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_mac_address_registration_resp_callback(platform_local_hdl_t handle,
                                                                         platform_local_reg_resp_cb_t cb);
FABRIC_API int platform_local_set_nodeid_callback(platform_local_hdl_t handle, platform_local_nodeid_cb_t cb);
FABRIC_API int platform_local_set_card_type_callback(platform_local_hdl_t handle, platform_local_card_type_cb_t cb);
FABRIC_API int platform_local_set_rack_type_callback(platform_local_hdl_t handle, platform_local_rack_type_cb_t cb);
FABRIC_API int platform_local_set_slot_num_callback(platform_local_hdl_t handle, platform_local_slot_num_cb_t cb);
FABRIC_API int platform_local_set_ip_address_callback(platform_local_hdl_t handle, platform_local_ip_address_cb_t cb);
FABRIC_API int platform_local_set_mac_address_callback(platform_local_hdl_t handle, platform_local_mac_address_cb_t cb);

/* Registrations; req may be null (same as zero-filled), flags are not used. */
FABRIC_API int platform_local_register_for_my_nodeid(platform_local_hdl_t handle, const platform_local_reg_req_t *req,
                                                     int flags);
FABRIC_API int platform_local_register_for_my_card_type(platform_local_hdl_t handle,
                                                        const platform_local_reg_req_t *req, int flags);
FABRIC_API int platform_local_register_for_my_rack_type(platform_local_hdl_t handle,
                                                        const platform_local_reg_req_t *req, int flags);
FABRIC_API int platform_local_register_for_my_slot_num(platform_local_hdl_t handle, const platform_local_reg_req_t *req,
                                                       int flags);
FABRIC_API int platform_local_register_for_my_ip_address(platform_local_hdl_t handle,
                                                         const platform_local_reg_req_t *req, int flags);
FABRIC_API int platform_local_register_for_my_mac_address(platform_local_hdl_t handle,
                                                          const platform_local_reg_req_t *req, int flags);

FABRIC_C_END

#endif
