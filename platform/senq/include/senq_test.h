/*
 * The tests' monitors of the sensor server library (senq.h): they connect,
 * send requests that reach the server's callbacks at once, and read back
 * the answers and notifications each client received.
 */
#ifndef SENQ_TEST_H
#define SENQ_TEST_H

#include "senq.h"

FABRIC_C_BEGIN

/* The server activated last (null when none is). */
FABRIC_API senq_server_t *senq_test_server(void);
/* What the last activation published; 0, or ENOTCONN when the server is not active. */
FABRIC_API int senq_test_activation(const senq_server_t *server, senq_activation_t *out, senq_served_entity_t *entities,
                                    uint32_t max_entities);
/* A monitor connects (its connect callback gets status); the new client, null without an active server. */
FABRIC_API senq_client_t *senq_test_connect(senq_server_t *server, int status);
FABRIC_API int senq_test_disconnect(senq_client_t *client, int status);
FABRIC_API int senq_test_error(senq_client_t *client, int error);
/* The requests; each answers its request id (from 1), 0 when the client cannot send. */
FABRIC_API uint32_t senq_test_eid_register(senq_client_t *client, const senq_eid_register_req_t *req);
FABRIC_API uint32_t senq_test_eid_unregister(senq_client_t *client);
FABRIC_API uint32_t senq_test_config_polling(senq_client_t *client, const senq_config_polling_req_t *req);
FABRIC_API uint32_t senq_test_get_sensor_info(senq_client_t *client, const senq_get_sensor_info_req_t *req);

/* An answer a client received: its kind, request id and status, and what it carried. */
#define SENQ_ANSWER_REGISTER 1
#define SENQ_ANSWER_UNREGISTER 2
#define SENQ_ANSWER_CONFIG_POLLING 3
#define SENQ_ANSWER_SENSOR_INFO 4
typedef struct senq_test_answer_s {
    int kind;
    uint32_t req_id;
    int status;
    int count; /* messages, as the server gave it */
    uint32_t num_eids;
    brz_eid_t eids[SENQ_MAX_EIDS]; /* the TSI lists stay the library's */
    uint32_t num_results;
    uint32_t results[SENQ_MAX_EIDS];
    uint32_t num_data;
    senq_sensor_data_t data[SENQ_MAX_EIDS];
} senq_test_answer_t;
/* Answers and notifications the client received, oldest first. */
FABRIC_API uint32_t senq_test_answer_count(const senq_client_t *client);
FABRIC_API int senq_test_answer(const senq_client_t *client, uint32_t index, senq_test_answer_t *out);
FABRIC_API uint32_t senq_test_notify_count(const senq_client_t *client);
/* A notification's records (into out, at most max), their number into n. */
FABRIC_API int senq_test_notify(const senq_client_t *client, uint32_t index, senq_sensor_data_t *out, uint32_t max,
                                uint32_t *n);
/* 1 after senq_client_handle_destroy of the client (the times it came into destroyed). */
FABRIC_API int senq_test_client_destroyed(const senq_client_t *client);

FABRIC_C_END

#endif
