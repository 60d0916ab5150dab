/*
 * The environment monitor's sensor server library: a process that owns
 * sensors serves them to up to a few monitor clients. The server's owner
 * creates a handle, sets its callbacks and activates the service; each
 * monitor that connects gets a client handle, registers for entities,
 * configures polling per sensor (operation, interval, delta) and asks for
 * current values. The owner answers every request with the senq_resp_*
 * call of its kind (the request id it was given, status 0 or -1) and pushes
 * sensor data with senq_notify_sensor_data.
 *
 * Here the monitors are the tests' (senq_test.h): a client connects and
 * sends its requests, each delivered at once to the server's callback on
 * the caller's thread (the owner's loop thread in a real process), and
 * every answer and notification a client received is kept for them to
 * read. What a request or answer points to stays the caller's; the library
 * copies what it keeps (equipment ids with their TSI lists too).
 *
 * Ownership and life: a client handle stays valid until its server is
 * destroyed, also after senq_client_handle_destroy, which only marks it.
 * Results: 0, or an errno value (EINVAL for a null or bad argument, EBUSY
 * for a second activation, ENOTCONN for a client that is destroyed or whose
 * server is not active). Threads: one at a time per server.
 */
#ifndef SENQ_H
#define SENQ_H

#include <stdint.h>

#include "fabric_export.h"
#include "inv.h"
#include "loopa.h"

FABRIC_C_BEGIN

typedef struct senq_server_s senq_server_t;
typedef struct senq_client_s senq_client_t;

#define SENQ_MAX_EIDS 64 /* equipment ids, values or results a request or answer carries */

/* One sensor's data as a server reports it; each field with its presence bit. */
#define SENQ_DATA_EID 0x01
#define SENQ_DATA_VALUE 0x02
#define SENQ_DATA_VALUE_KIND 0x04
#define SENQ_DATA_DATA_KIND 0x08
#define SENQ_DATA_STATUS 0x10
#define SENQ_DATA_TIME 0x20
#define SENQ_DATA_UNIT 0x40
#define SENQ_DATA_SCALE 0x80
typedef struct senq_sensor_data_s {
    uint32_t present; /* SENQ_DATA_* */
    brz_eid_t eid;
    uint32_t value;
    uint64_t value_kind;
    uint32_t data_kind;
    uint32_t status;
    uint64_t time; /* seconds since the epoch */
    uint32_t unit;
    uint32_t scale;
} senq_sensor_data_t;

/* Activation: the server's address, its scope and the entities it serves. */
typedef struct senq_served_entity_s {
    uint32_t kind;
    uint32_t count;
    uint32_t spare[2];
    uint8_t spare_present[2];
} senq_served_entity_t;
typedef struct senq_activation_s {
    uint32_t ip_address;
    uint8_t ip_address_present;
    uint32_t scope;
    uint8_t scope_present;
    const senq_served_entity_t *entities;
    uint32_t num_entities;
    uint8_t entities_present;
    uint32_t spare;
    uint8_t spare_present;
} senq_activation_t;

/* Requests. A null list is a list the request does not carry. */
typedef struct senq_eid_register_req_s {
    const uint32_t *req_oper;
    const uint32_t *parent_type;
    uint32_t num_entity_type;
    const uint32_t *regi_for_types;
} senq_eid_register_req_t;
typedef struct senq_eid_unregister_req_s {
    uint32_t spare;
} senq_eid_unregister_req_t;
typedef struct senq_config_polling_req_s {
    uint32_t oper;
    const brz_eid_t *eids;
    uint32_t num_eids;
    const uint32_t *deltas;
    uint32_t num_deltas;
    const uint32_t *intervals;
    uint32_t num_intervals;
} senq_config_polling_req_t;
typedef struct senq_get_sensor_info_req_s {
    const brz_eid_t *eids;
    uint32_t num_eids;
} senq_get_sensor_info_req_t;

/* Answers and notifications. */
typedef struct senq_eid_list_msg_s {
    const brz_eid_t *eids;
    uint32_t num_eids;
} senq_eid_list_msg_t;
typedef struct senq_config_polling_resp_s {
    const brz_eid_t *eids;
    uint32_t num_eids;
    const uint32_t *results;
    uint32_t num_results;
} senq_config_polling_resp_t;
typedef struct senq_sensor_info_resp_s {
    const senq_sensor_data_t *data;
    uint32_t num_data;
    const uint32_t *results;
    uint32_t num_results;
} senq_sensor_info_resp_t;
typedef struct senq_notify_msg_s {
    const senq_sensor_data_t *data;
    uint32_t num_data;
} senq_notify_msg_t;

/* Callbacks, each with the client handle first. */
typedef void (*senq_connect_cb_t)(senq_client_t *client, int status);
typedef void (*senq_disconnect_cb_t)(senq_client_t *client, int status);
typedef void (*senq_error_cb_t)(senq_client_t *client, int error);
typedef void (*senq_eid_register_cb_t)(senq_client_t *client, const senq_eid_register_req_t *req, uint32_t req_id);
typedef void (*senq_eid_unregister_cb_t)(senq_client_t *client, const senq_eid_unregister_req_t *req, uint32_t req_id);
typedef void (*senq_config_polling_cb_t)(senq_client_t *client, const senq_config_polling_req_t *req, uint32_t req_id);
typedef void (*senq_get_sensor_info_cb_t)(senq_client_t *client, const senq_get_sensor_info_req_t *req,
                                          uint32_t req_id);

/* ---- the server's owner ---- */

FABRIC_API int senq_server_handle_create(senq_server_t **out, loopa_t *loop, int flags);
FABRIC_API int senq_server_set_connect_callback(senq_server_t *server, senq_connect_cb_t cb);
FABRIC_API int senq_server_set_disconnect_callback(senq_server_t *server, senq_disconnect_cb_t cb);
FABRIC_API int senq_server_set_error_callback(senq_server_t *server, senq_error_cb_t cb);
FABRIC_API int senq_server_set_eid_register_callback(senq_server_t *server, senq_eid_register_cb_t cb);
FABRIC_API int senq_server_set_eid_unregister_callback(senq_server_t *server, senq_eid_unregister_cb_t cb);
FABRIC_API int senq_server_set_eid_config_polling_callback(senq_server_t *server, senq_config_polling_cb_t cb);
FABRIC_API int senq_server_set_get_sensor_info_callback(senq_server_t *server, senq_get_sensor_info_cb_t cb);
/* Publishes the service; the activation is copied. */
FABRIC_API int senq_server_activate(senq_server_t *server, const senq_activation_t *act);
/* Ends the service and frees the server with its clients. */
FABRIC_API int senq_server_handle_destroy(senq_server_t *server);
FABRIC_API int senq_client_handle_destroy(senq_client_t *client);

/* Answers, count messages each (1 here). */
FABRIC_API int senq_resp_eid_register(senq_client_t *client, const senq_eid_list_msg_t *msg, int count, int status,
                                      uint32_t req_id);
FABRIC_API int senq_resp_eid_unregister(senq_client_t *client, const senq_eid_list_msg_t *msg, int count, int status,
                                        uint32_t req_id);
FABRIC_API int senq_resp_eid_config_polling(senq_client_t *client, const senq_config_polling_resp_t *msg, int count,
                                            int status, uint32_t req_id);
FABRIC_API int senq_resp_get_sensor_info(senq_client_t *client, const senq_sensor_info_resp_t *msg, int count,
                                         int status, uint32_t req_id);
FABRIC_API int senq_notify_sensor_data(senq_client_t *client, const senq_notify_msg_t *msg);

FABRIC_C_END

#endif
