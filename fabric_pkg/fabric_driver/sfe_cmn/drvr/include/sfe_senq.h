/*
 * The die temperatures of the driver's ASICs and the sensor service that
 * serves them to the environment monitor (senq.h): sensor readings through
 * the SDK, the per-sensor report test of the 1 s poll, the sensor data
 * records sent, and the server's clients and requests.
 *
 * Everything runs on the main loop. The poll runs only when the platform
 * layer calls it on the expiry of the sensor timer; this platform's layer
 * never does, so monitors get the data pushed after an accepted polling
 * configuration and the answers to their requests.
 */
#ifndef SFE_SENQ_H
#define SFE_SENQ_H

#include <stdint.h>

#include "kolvane_info.h"
#include "senq.h"

FABRIC_C_BEGIN

#define SFE_SENQ_RECORDS SFE_MAX_UNITS /* sensor data records of kolvane_info_t.senq_sensor_data */
#define SFE_SENQ_TSI_TEMPERATURE 25u   /* entity type of a temperature sensor (last TSI level) */

/* The records of kolvane_info_t.senq_sensor_data. */
FABRIC_API senq_sensor_data_t *sfe_senq_records(void);

/* ---- readings and reports ---- */
FABRIC_API int sfe_senq_server_read_sensor_data(void);
/* Logs every valid sensor; the cards scanned. */
FABRIC_API int sfe_senq_server_dump_sensors_data(void);
FABRIC_API bool sfe_senq_server_is_update_needed(sfe_temp_sensor_t *sensor);
/* 0, or ERRK_INVALID for a missing argument. */
FABRIC_API uint64_t sfe_senq_server_copy_sensor_data(sfe_temp_sensor_t *sensor, senq_sensor_data_t *record);
/* Notifies the records to every registered, polling client; the last failure, else 0. */
FABRIC_API int sfe_senq_server_send_notify_msg(senq_sensor_data_t *records, uint32_t count);
FABRIC_API void sfe_senq_server_free_tsi_mem(senq_sensor_data_t *records, uint32_t count);
/* The poll (the platform callback slot senq_sensor_poll_timer_hdlr; declared in sfe_hooks.h). */
FABRIC_API int sfe_senq_server_send_sensors_data(uint32_t slice);

/* ---- the server ---- */
/* Creates and activates the service; 0 or the library's result. */
FABRIC_API long kolvane_init_senq_server(loopa_t *loop);
FABRIC_API void senq_server_connect_cb(senq_client_t *client, int status);
FABRIC_API void senq_server_disconnect_cb(senq_client_t *client, int status);
FABRIC_API void senq_server_error_cb(senq_client_t *client, int error);
FABRIC_API void senq_server_eid_register_cb(senq_client_t *client, const senq_eid_register_req_t *req, uint32_t req_id);
FABRIC_API void senq_server_eid_unregister_cb(senq_client_t *client, const senq_eid_unregister_req_t *req,
                                              uint32_t req_id);
FABRIC_API void senq_server_eid_config_polling_cb(senq_client_t *client, const senq_config_polling_req_t *req,
                                                  uint32_t req_id);
FABRIC_API void senq_server_get_sensor_info_cb(senq_client_t *client, const senq_get_sensor_info_req_t *req,
                                               uint32_t req_id);

/* The request routines; 0 or ERRK_INVALID (1 for a polling configuration with an EID that failed). */
FABRIC_API uint64_t sfe_senq_server_cmd_eid_register(const senq_eid_register_req_t *req);
FABRIC_API uint64_t sfe_senq_server_cmd_eid_unregister(const senq_eid_unregister_req_t *req);
FABRIC_API uint64_t sfe_senq_server_cmd_eid_config_poll(const senq_config_polling_req_t *req, const brz_eid_t *eids,
                                                        uint32_t *results, uint32_t count);
/* 0 applied, 1 not (no EID or no sensor). */
FABRIC_API uint32_t sfe_senq_server_update_poll_info(const brz_eid_t *eid, uint32_t delta, uint32_t interval,
                                                     uint32_t oper);
/* The sensor of an EID, or null; its unit into unit when unit is not null. */
FABRIC_API sfe_temp_sensor_t *sfe_senq_server_get_sensor_info(const brz_eid_t *eid, uint32_t *unit);
FABRIC_API uint64_t sfe_senq_server_get_active_sensors_data(const brz_eid_t *eids, senq_sensor_data_t *records,
                                                            uint32_t count, uint32_t *active);
FABRIC_API uint64_t sfe_senq_server_cmd_get_sensor_info(const brz_eid_t *eids, senq_sensor_data_t *records,
                                                        uint32_t *results, uint32_t count);

FABRIC_C_END

#endif
