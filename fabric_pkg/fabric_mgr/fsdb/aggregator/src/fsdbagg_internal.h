/*
 * What the sources of the aggregator share: trace buffers, process-wide
 * records and handles, result codes, the raise routines of the catalogue, and
 * the operations one unit calls in another. Nothing here leaves libtoskar.
 */
#ifndef FSDBAGG_INTERNAL_H
#define FSDBAGG_INTERNAL_H

#include <stdbool.h>
#include <stdint.h>

#include "cm_client.h"
#include "fabric_quenby_private.h"
#include "fsdb_lib.h"
#include "fsdbagg.h"
#include "fsdbagg_nexi_server.h"
#include "fsdbagg_tags.h"
#include "ktrail.h"
#include "obk.h"
#include "platform_local.h"
#include "tickr.h"
#include "vardis.h"

/* ---- trace buffers: an error and an info buffer per module ---- */
enum {
    FSDBAGG_HOST_ERR = 0, /* start-up, platform clients, supervision */
    FSDBAGG_HOST_INFO,
    FSDBAGG_SRVR_ERR, /* the "fsdbagg" server and its clients */
    FSDBAGG_SRVR_INFO,
    FSDBAGG_TOPO_ERR, /* rack and card records, topology */
    FSDBAGG_TOPO_INFO,
    FSDBAGG_PLANE_ERR, /* planes and their configuration */
    FSDBAGG_PLANE_INFO,
    FSDBAGG_HA_ERR, /* the standby aggregator */
    FSDBAGG_HA_INFO,
    FSDBAGG_PPU_ERR, /* per-plane upgrade */
    FSDBAGG_PPU_INFO,
    FSDBAGG_MGBL_ERR, /* management */
    FSDBAGG_MGBL_INFO,
    FSDBAGG_KTRAIL_MAX
};

#define FSDBAGG_KTRAIL_TP_COUNT 365

/* Each source file sets FSDBAGG_TP_BASE so that its trace point ids differ. */
#ifndef FSDBAGG_TP_BASE
#define FSDBAGG_TP_BASE 0
#endif
#define FSDBAGG_TRACE(buf, types, fmt, ...) \
    KTRAIL_TRACE(fsdbagg_ktrail_hdl[(buf)], FSDBAGG_TP_BASE + __COUNTER__, types, fmt __VA_OPT__(, ) __VA_ARGS__)

/* ---- result codes ---- */
enum {
    FSDBAGG_OK = 0,
    FSDBAGG_ERR_ROUTER_INIT = 1, /* the router record could not be set up */
    FSDBAGG_ERR_CM_HANDLE = 2,   /* card-manager handle creation failed */
    FSDBAGG_ERR_CM_CONNECT = 3,  /* card-manager connect failed */
    FSDBAGG_ERR_NO_MEM = 10,
    FSDBAGG_ERR_SRVR_HANDLE = 14, /* "fsdbagg" server handle creation failed */
    FSDBAGG_ERR_SRVR_BIND = 15,   /* "fsdbagg" server activation failed */
    FSDBAGG_ERR_TIMER_CREATE = 45,
    FSDBAGG_ERR_TIMER_START = 46,
    FSDBAGG_ERR_NO_RACK = 47,
    FSDBAGG_ERR_CARD_TYPE = 48,
    FSDBAGG_ERR_NM_HANDLE = 50,
    FSDBAGG_ERR_NM_CONNECT = 51,
    FSDBAGG_ERR_NOT_CONNECTED = 53,
    FSDBAGG_ERR_RACK_NOT_OWNED = 54,
    FSDBAGG_ERR_STANDBY_HANDLE = 61, /* the standby's client handle could not be made */
    FSDBAGG_ERR_SET_NO_RACK = 67,
    FSDBAGG_ERR_RACK_STATE = 70,
    FSDBAGG_ERR_PPU_PLANES = 71,         /* not the planes up an upgrade needs */
    FSDBAGG_ERR_FABRIC_MODE_RELOAD = 72, /* a new fabric mode not applied: the router must be reloaded */
    FSDBAGG_ERR_PLANE_MODE = 73,         /* the fabric mode does not use the plane */
    FSDBAGG_ERR_RACK_RANGE = 259,
    FSDBAGG_ERR_SLOT_RANGE = 260,
    FSDBAGG_ERR_LINK_RANGE = 262,
    FSDBAGG_ERR_INVALID_PLANE = 263,
    FSDBAGG_ERR_ASIC_RANGE = 264,      /* an ASIC or a CXP port above its range */
    FSDBAGG_ERR_STANDBY_DIFFERS = 266, /* the standby's echo differs from the records */
};

/* Answers to a rack server's registration (gensc_fsdb_srvr_reg_resp.status). */
#define FSDBAGG_REG_OK 1u
#define FSDBAGG_REG_NO_ENTRY 2u
#define FSDBAGG_REG_INVALID 3u

#define FSDBAGG_TICK_MS 8500u
#define FSDBAGG_HOLDOFF_MS 10000u
#define FSDBAGG_RACK_STATE_REFUSED 254u
#define FSDBAGG_RACK_TYPE_UNSET 255u
/* A rack added before the card manager reported it: its state and serial. */
#define FSDBAGG_RACK_STATE_UNKNOWN 255u
#define FSDBAGG_NO_SERIAL "NO-SERIAL-FR-CM"
#define FSDBAGG_CONN_STATE_DOWN 2u
#define FSDBAGG_CONN_STATE_UP 1u
#define FSDBAGG_NO_PLANE FSDB_MAX_PLANES /* plane of a card no plane holds */
#define FSDBAGG_CLUSTER_SIZE_FILE "/misc/disk1/ZSM_CLUSTER_SIZE"
#define FSDBAGG_SERVICE_TYPE 2
#define FSDBAGG_FABRIC_MODE_DEFAULT 3u
#define FSDBAGG_MAX_FABIDS 1023u
#define FSDBAGG_TUPLE_TEXT 64u      /* a configuration tuple's key or value, with its end */
#define FSDBAGG_FABID_LAST_RACK 48u /* fabric ids exist for racks 0..48 */
/* Cookie of a card update: rack << 8 | slot. */
#define FSDBAGG_CARD_COOKIE(rack, slot) ((uint64_t)(rack) << 8 | (uint64_t)(slot))

FABRIC_C_BEGIN

/* ---- process-wide state ---- */
extern ktrail_hdl_t fsdbagg_ktrail_hdl[FSDBAGG_KTRAIL_MAX];
extern fsdb_router_db fsdbagg_router_info_db;
extern loopa_t *fsdbagg_loopa;
extern cm_hdl_t fsdbagg_cm_hdl;
extern platform_local_hdl_t fsdbagg_nm_hdl;
extern fsdbagg_server_handle *fsdbagg_srvr_hdl;
extern int32_t fsdbagg_timer_fd;
extern tickr_timer_t fsdbagg_ppu_timer;
extern nodeid_t fsdbagg_nodeid_value;
/* The registered standby aggregator's entry, or null. */
extern fsdbagg_client_entry *fsdbagg_standby_client;
/* The standby's client of the active aggregator (fsdbagg_nexi.h), or null. */
struct fsdbagg_handle;
extern struct fsdbagg_handle *fsdbagg_standby_hdl;

/* The host's hooks (null when not given). */
extern fsdbagg_stdby_ha_ready_fn_t fsdbagg_send_stdby_ha_ready_fn_p;
extern fsdbagg_standby_mgbl_stop_service_fn_t fsdbagg_standby_mgbl_stop_service_fn_p;
extern fsdbagg_notify_plane_state_change_fn_t fsdbagg_notify_plane_state_change_fn_p;
extern fsdbagg_ppu_fra_init_fn_t fsdbagg_ppu_fra_init_fn_p;
extern fsdbagg_notify_bundle_state_change_fn_t fsdbagg_notify_bundle_state_change_fn_p;
extern fsdbagg_notify_bundle_downed_link_change_fn_t fsdbagg_notify_bundle_downed_link_change_fn_p;
extern fsdbagg_ppu_abandon_fn_t fsdbagg_ppu_abandon_fn_p;
extern fsdbagg_proc_ppu_cmd_fn_t fsdbagg_proc_ppu_cmd_fn_p;
extern fsdbagg_update_tuple_fn_t fsdbagg_update_tuple_fn_p;
extern fsdbagg_delete_tuple_fn_t fsdbagg_delete_tuple_fn_p;
extern fsdbagg_read_tuple_fn_t fsdbagg_read_tuple_fn_p;

/* ---- raising the catalogue's records: fixed severity, code cut to 32 bits ---- */
void fsdbagg_raise_init_failure(const char *step, uint64_t code);
void fsdbagg_raise_cm_init_failure(const char *why, uint64_t code);
void fsdbagg_raise_nm_init_failure(uint64_t code);
void fsdbagg_raise_wardo_init_failure(uint64_t code);
void fsdbagg_raise_server_init_failure(uint64_t code);
void fsdbagg_raise_standby_dis_failure(uint64_t code);
void fsdbagg_raise_standby_init_failure(uint64_t code);
void fsdbagg_raise_fabric_mode_change(void);

/* ---- start-up and activation ---- */
int fsdbagg_ktrail_server_init(void);
int fsdbagg_service_activate_actual(void);
/* Starts the "fsdbagg" server and publishes it: 0, 14 or 15. */
int fsdbagg_srvr_init(void);

/* ---- card-manager client ---- */
int fsdbagg_cm_init(void);
int fsdbagg_cm_reset(void);
void fsdbagg_cm_notify(const cm_notify_t *notification);

/* ---- node-manager client ---- */
int fsdbagg_nm_init(void);
void fsdbagg_nm_connect_cb(platform_local_hdl_t handle, int status);
void fsdbagg_nm_disconnect_cb(platform_local_hdl_t handle, int status);
void fsdbagg_nm_error_cb(platform_local_hdl_t handle, int code);
/* The registration answers only trace. */
void fsdbagg_nm_rack_type_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *msg);
void fsdbagg_nm_ip_address_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *msg);
void fsdbagg_nm_nodeid_registration_resp_cb(platform_local_hdl_t handle, const platform_local_reg_resp_t *msg);
void fsdbagg_nm_rack_type_cb(platform_local_hdl_t handle, const platform_local_rack_type_t *msg);
void fsdbagg_nm_ip_address_cb(platform_local_hdl_t handle, const platform_local_ip_address_t *msg);
void fsdbagg_nm_nodeid_cb(platform_local_hdl_t handle, const platform_local_nodeid_t *msg);

/* ---- supervision tick ---- */
/* 30000 << (retries modulo 32) ms, in 32 bits. */
uint32_t fsdbagg_backoff_threshold(uint32_t retries);
int fsdbagg_timer_init(void);
int fsdbagg_timer_start(uint32_t ms);
void fsdbagg_timer_callback(int fd, uint16_t events, void *ctx);
int fsdbagg_process_timeout_for_external_server(uint32_t elapsed_ms);
int fsdbagg_process_timeout_for_peers(uint32_t elapsed_ms);
void fsdbagg_holdoff_timer_start(void);
void fsdbagg_ppu_timer_start(void);
void fsdbagg_ppu_timer_stop(void);
void fsdbagg_process_ppu_timeout(void);
/* One poll of the cluster size file (cluster systems, active role). */
void fsdbagg_cluster_size_poll(void);

/* ---- plane configuration and plane maps ---- */
void fsdbagg_plane_config_init(void);
uint32_t fsdbagg_get_plane_mode(uint32_t plane, uint32_t *mode);
int fsdbagg_proc_plane_config(uint32_t plane, fsdbagg_plane_cfg cfg);
void fsdbagg_remove_b2b_inplane_config(uint32_t plane);
void fsdbagg_remove_inst_inplane_config(uint32_t plane, uint32_t instance);
uint32_t fsdb_map_s2_slot_num_to_plane_num(uint32_t rack, uint32_t phy_slot);
uint32_t fsdb_map_slot_num_to_plane_num(uint32_t phy_slot);
/* Planes of the platform, at most FSDB_MAX_PLANES. */
uint32_t fsdbagg_num_planes(void);
void fsdbagg_all_cards_topo_update_required(uint32_t plane);
void fsdbagg_set_update_neighbor_flag_for_card_num(uint32_t rack, uint32_t log_slot);
void fsdbagg_set_asic_unicast_plane_state(uint32_t state);
void fsdbagg_update_peer_rack_conn_state(uint32_t rack_a, uint32_t conn_state, uint32_t rack_b);

/* ---- rack and card records ---- */
bool fsdbagg_is_fabric_card(uint32_t card_type);
bool fsdbagg_is_line_card(uint32_t card_type);
bool fsdbagg_is_cluster_card(uint32_t card_type);
bool fsdbagg_is_stage2_card(uint32_t card_type);
/* The rack record, or null. */
fsdb_rack_db *fsdbagg_rack(uint32_t rack);
/* A line-card chassis below fabric_hal_max_num_lcc () or a fabric-card
 * chassis 240 .. fabric_hal_fcc_rack_end () - 1: a rack number the platform has. */
bool fsdbagg_rack_in_platform(uint32_t rack);
int fsdbagg_add_rack(uint32_t rack, uint32_t cm_state, uint32_t rack_type);
int fsdbagg_db_add_and_update_rack(uint32_t rack, uint32_t chassis, const char *serial, uint32_t cm_state,
                                   uint32_t rack_type);
int fsdbagg_set_cm_rack_state(uint32_t rack, uint32_t state);
int fsdbagg_set_rack_chassis_num(uint32_t rack, uint32_t chassis);
int fsdbagg_set_rack_serial_num(uint32_t rack, const char *serial);
int fsdbagg_cm_lost_rack(uint32_t rack, uint32_t chassis, const char *serial, uint32_t state);
void fsdbagg_cm_disconnect_rack(uint32_t rack);
int fsdbagg_cm_remove_rack(uint32_t rack, uint32_t chassis);
uint32_t fsdbagg_clean_fabids(uint32_t rack);
void fsdbagg_rack_init(uint32_t rack, fsdb_rack_db *record);
int fsdbagg_cm_add_and_update_card(uint32_t rack, uint32_t slot, uint32_t cm_card_type, uint32_t card_state,
                                   const char *serial, uint32_t pd_card_type, uint32_t hw_major, uint32_t hw_minor);
uint32_t fsdbagg_cm_remove_card(uint32_t rack, uint32_t slot);
int fsdbagg_create_card_db_for_card_type(uint32_t card_type, uint32_t rack, uint32_t slot, uint32_t num_asics,
                                         uint32_t pd_card_type);
uint32_t fsdbagg_remove_card_db(uint32_t rack, uint32_t slot);
bool fsdb_verify_slot_num_for_card_type(uint32_t slot, uint32_t cm_card_type, uint32_t card_type);
void fsdbagg_bport_info_init(fsdb_card_db *card);
int fsdbagg_all_racks_topo_update_request(void);
/* Wanted 2-bit admin state of a link in the admin configuration store. */
uint32_t fsdbagg_admin_cfg_link(const fsdbagg_asic_admin_cfg *cfg, uint32_t link);
/* Frees every rack record (process teardown and tests). */
void fsdbagg_free_all_racks(void);

/* ---- the "fsdbagg" server and its clients ---- */
void fsdbagg_update_client_for_cmremove(fsdbagg_client_entry *entry);
fsdbagg_client_entry *fsdbagg_find_client_by_rack_num(uint32_t rack);
fsdbagg_client_entry *fsdbagg_find_client_by_client_handle(const fsdbagg_client_handle *handle);
/* The registered rack server of a rack, or null. */
fsdbagg_client_entry *fsdbagg_rack_client(uint32_t rack);
void fsdbagg_fsdb_register_cb(fsdbagg_client_handle *client, gensc_fsdb_srvr_reg *msg, uint32_t request_id);
void fsdbagg_topo_update_response_cb(fsdbagg_client_handle *client, gensc_fsdb_topo_update *msg, bool last, int status,
                                     uint64_t cookie);
/* The card-update sender of fsdb_card_update_request; user is the client entry. */
int32_t fsdbagg_send_card_update_req(void *owner, uint32_t slot, uint32_t num_pairs, gensc_fsdb_topo_update *msg,
                                     void *user, uint32_t with_status);
/* The UC/MC ratio of a rack server (fsdbagg_client_entry.ucmc_pending). */
#define FSDBAGG_UCMC_DONE 0u
#define FSDBAGG_UCMC_DUE 1u
#define FSDBAGG_UCMC_ASKED 2u
/* Sends the router's ratio (fsdbagg_ucmc_ratio_request) to each registered
 * rack server it is due to: 0, or the first failed send (left due). */
int fsdbagg_send_ucmc_ratio(void);
/* A new ratio for the router: due to every rack server again. */
void fsdbagg_set_ucmc_ratio(uint32_t ratio);
void fsdbagg_ucmc_ratio_response_cb(fsdbagg_client_handle *client, gensc_fsdb_set_ucmc_ratio_response *msg, bool last,
                                    int status, uint64_t cookie);
/* The card's update to the rack's rack server (mode 2, with the card state):
 * 0 sent, 1 no registered rack server, else the send's result. */
int fsdbagg_card_update_to_rack(uint32_t rack, fsdb_card_db *card);

/* ---- the standby's bookkeeping on the active side ---- */
bool fsdbagg_is_standby_connected(void);
bool fsdbagg_standby_is_sync_done(void);
void fsdbagg_standby_set_sync_done(void);
void fsdbagg_standby_set_sync_not_done(void);
void fsdbagg_set_standby_updated_needed(fsdb_card_db *card);
void fsdbagg_unset_standby_updated_needed(fsdb_card_db *card);
void fsdbagg_set_standby_updated_needed_for_rack(uint32_t rack);
void fsdbagg_set_standby_updated_needed_for_all(void);
/* 0 sent or no standby, else the send's result. */
int fsdbagg_card_update_to_standby(uint32_t rack, fsdb_card_db *card);
int fsdbagg_sync_done_to_standby(void);

/* ---- topology, the processing pass and admin ---- */
void fsdbagg_client_topo_update_request_cb(fsdbagg_client_handle *client, gensc_fsdb_topo_update *msg,
                                           uint32_t request_id);
int32_t fsdbagg_proc_card_state(fsdb_card_state_info *state, void *user, uint8_t flag, void *unused);
int32_t fsdbagg_proc_link_info(fsdb_link_db *link, uint32_t link_type, void *user, uint8_t flag);
int fsdbagg_process_timeout_for_msgs(uint32_t elapsed_ms, uint32_t unused);
/*
 * What a rack server's message leaves to do: the planes computed again
 * (FSDBAGG_AFTER_PLANES), and after topology also the valid fabric ids and,
 * unless the hold-off holds it, the processing pass (FSDBAGG_AFTER_TOPOLOGY).
 * On the loop's thread it is done once for every message of the loop's
 * turn, after them; elsewhere at once.
 */
#define FSDBAGG_AFTER_PLANES 1u
#define FSDBAGG_AFTER_TOPOLOGY 2u
void fsdbagg_after_rack_message(uint32_t what);
/* The link's effective admin state: the wanted one, or shut while its bundle port is shut. */
uint32_t fsdbagg_effective_link_admin(uint32_t rack, const fsdb_card_db *card, uint32_t asic, uint32_t link);
int fsdbagg_proc_link_admin(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t link, uint32_t admin, uint32_t send);
int fsdbagg_proc_cxp_admin(uint32_t rack, uint32_t slot, uint32_t port, uint32_t admin, uint32_t unused);
/* Every wanted link state up again; the links of the racks with records follow, unsent. */
void fsdbagg_reset_link_admin_config(void);
FABRIC_API int fsdbagg_proc_plane_admin(uint32_t plane, uint32_t admin, uint32_t apply);
/*
 * A new fabric mode for the router. It is applied (the racks and the
 * standby are sent it) only when apply is 1 and the fabric configuration
 * has not been read yet; otherwise FABRIC_MODE_CHANGE is raised, the mode
 * stays and 72 is returned. 0 when applied or already the mode; mode 0 is none.
 */
FABRIC_API int fsdbagg_proc_fabric_mode(uint32_t mode, uint32_t apply);
/* 1 when the fabric mode uses the plane. */
bool fsdbagg_fabric_mode_uses_plane(uint32_t mode, uint32_t plane);

/* ---- valid fabric ids and plane states ---- */
/* The fabric id of a line-card ASIC, or -1 when it has none. */
int32_t fsdbagg_fabid_of(uint32_t rack, const fsdb_card_db *card, uint32_t asic);
void fsdbagg_remove_valid_fabid(fsdb_asic_db *asic);
int fsdbagg_update_valid_fabid(void);
/* The list built again; when it changed every registered client is due to receive it. Sends nothing. */
void fsdbagg_eval_valid_fabid(void);
/* Sends the list to every client due to receive it: 0, or the first failure. */
int fsdbagg_send_valid_fabid(void);
void fsdbagg_valid_fabid_response_cb(fsdbagg_client_handle *client, gensc_fsdb_valid_fabid *msg, bool last, int status,
                                     uint64_t cookie);
void fsdbagg_update_router_pla(void);
/* Planes that have been up since the aggregator started (bit per plane). */
uint32_t fsdbagg_planes_in_service(void);
/* A plane's configuration changed: its MISSING_PLANE_CONFIG may be raised again. */
void fsdbagg_plane_config_changed(uint32_t plane);
/* Forgets the plane history (tests and a new activation). */
void fsdbagg_pla_reset(void);
/* A standby taking over: the planes it mirrored as up, or as having been up,
 * are in service; no alarm is declared yet. The mirrored plane states hold
 * until every card with topology has been reported again by its rack server,
 * or the supervision tick (fsdbagg_pla_hold_tick) has waited long enough. */
void fsdbagg_pla_take_over(void);
void fsdbagg_pla_hold_tick(uint32_t ms);
bool fsdbagg_pla_held(void);
/* A plane brought up by its operator: not alarmed until it has come up. */
void fsdbagg_pla_out_of_service(uint32_t plane);
void fsdbagg_asic_pla_update_cb(fsdbagg_client_handle *client, gensc_fsdb_asic_pla_update *msg);
void fsdbagg_asic_pla_response_cb(fsdbagg_client_handle *client, gensc_fsdb_asic_pla_update *msg, bool last, int status,
                                  uint64_t cookie);
/* Asks the rack server for the plane reachability of the card's ASICs: 0 sent, else the result. */
int fsdbagg_request_asic_pla(fsdbagg_client_entry *entry, fsdb_card_db *card);

/* ---- fault-manager alarms ---- */
int fsdbagg_fm_plane_alarms_asked(void);
uint64_t fsdbagg_fm_init(loopa_t *loop);
bool fsdbagg_fm_registered(void);
/* Forgets the registration (tests). */
void fsdbagg_fm_reset(void);
uint32_t fsdbagg_get_fault_tag(uint32_t plane);
uint32_t fsdbagg_mismatch_fault_tag(uint32_t rack, uint32_t bport);
uint64_t fabric_set_or_clear_plane_state_alarm(uint32_t plane, uint32_t plane_state, uint32_t fault_state);
uint64_t fabric_set_or_clear_fabric_redund_alarm(uint32_t level, uint32_t fault_state);
uint64_t fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(const fsdb_cxp_db *local,
                                                                     const fsdb_cxp_db *expected,
                                                                     const fsdb_cxp_db *actual, const char *name,
                                                                     const char *expected_text, const char *actual_text,
                                                                     uint32_t raise);

/* ---- bundles and bundle ports ---- */
void fsdbagg_get_bundle_summary(uint32_t *bundles, uint32_t *bundles_down, uint32_t *spare1, uint32_t *bports,
                                uint32_t *bports_all_down, uint32_t *spare2);
void fsdbagg_get_card_bports_summary(const fsdb_card_db *card, uint32_t *connected, uint32_t *all_down,
                                     uint32_t *spare);
void fsdbagg_get_plane_bundle_info(uint32_t plane, uint32_t *bundles, uint32_t *bundles_down);
int fsdbagg_get_remote_bport(const fsdb_cxp_db *bport, fsdb_cxp_db **far);
int fsdbagg_get_actual_peer_bport(const fsdb_cxp_db *bport, fsdb_cxp_db **far);
int fsdbagg_rack_has_bundles(uint32_t rack);
void fsdbagg_clear_bundle_mismatch_alarm(uint32_t rack, uint32_t slot);
/* "0/FC1/3" into buf[len]; "NA" when the port has no name. */
void fsdbagg_bport_name(uint32_t rack, uint32_t slot, uint32_t bport, char *buf, size_t len);
void fsdbagg_bport_info_update_cb(fsdbagg_client_handle *client, gensc_fsdb_bport_info_update *msg);
void fsdbagg_bundle_connection_update_cb(fsdbagg_client_handle *client,
                                         gensc_fsdb_bundle_status_update_from_driver *msg, uint32_t request_id);

/* ---- statistics ---- */
void fsdbagg_plane_stats_notify_cb(fsdbagg_client_handle *client, gensc_fsdb_plane_stats_notify *msg);
void fsdbagg_bport_stats_notify_cb(fsdbagg_client_handle *client, gensc_fsdb_bport_stats_notify *msg);
void fsdbagg_plane_stats_clr_rsp_cb(fsdbagg_client_handle *client, gensc_fsdb_plane_stats_clr_rsp *msg, bool last,
                                    int status, uint64_t cookie);
int fsdbagg_send_plane_stats_clear_req(uint32_t count, const uint8_t *planes);
/* The counts and error mask of a plane-statistics element. */
fsdb_plane_stats_rec fsdbagg_plane_counts_of(const gensc_fsdb_plane_stats *s);

/* ---- the standby aggregator (fsdbagg_standby.cc) ---- */
int fsdbagg_standby_activate(void);
int fsdbagg_standby_init(void);
int fsdbagg_standby_process_connect(void);
int fsdbagg_standby_disconnect(void);
FABRIC_API int fsdbagg_standby_reset(void);
void fsdbagg_standby_remove_all_racks(void);
/* Callbacks of the standby's client handle. */
void fsdbagg_standby_connect_cb(struct fsdbagg_handle *handle, int status, void *ctx);
void fsdbagg_standby_disconnect_cb(struct fsdbagg_handle *handle, int status, void *ctx);
void fsdbagg_standby_error_cb(struct fsdbagg_handle *handle, int code);
void fsdbagg_standby_fsdb_registered_cb(struct fsdbagg_handle *handle, gensc_fsdb_srvr_reg_resp *msg, bool last,
                                        int status, uint64_t cookie);
void fsdbagg_standby_sync_done_standby_notify_cb(struct fsdbagg_handle *handle,
                                                 gensc_fsdbagg_sync_done_standby_notify *msg);
void fsdbagg_standby_rack_conn_notify_cb(struct fsdbagg_handle *handle, gensc_fsdbagg_rack_conn_notify *msg);
void fsdbagg_standby_router_state_notify_cb(struct fsdbagg_handle *handle, gensc_fsdbagg_router_state_notify *msg);
void fsdbagg_standby_topo_update_request_cb(struct fsdbagg_handle *handle, gensc_fsdb_topo_update *msg,
                                            uint32_t request_id);
void fsdbagg_standby_valid_fabid_request_cb(struct fsdbagg_handle *handle, gensc_fsdb_valid_fabid *msg,
                                            uint32_t request_id);
int32_t fsdbagg_standby_proc_card_state(fsdb_card_state_info *state, fsdb_card_db **card_out);
uint32_t fsdbagg_standby_proc_link_info(fsdb_link_db *link, uint32_t link_type, fsdb_card_db **card_out);
void fsdbagg_plane_stats_notify_standby_cb(struct fsdbagg_handle *handle, gensc_fsdb_plane_stats_standby_notify *msg);
void fsdbagg_bport_stats_notify_standby_cb(struct fsdbagg_handle *handle, gensc_fsdb_bport_stats_standby_notify *msg);
void fsdbagg_encode_plane_status_standby(gensc_fsdbagg_plane_status *msg, uint32_t plane);
void fsdbagg_decode_plane_status_standby(const gensc_fsdbagg_plane_status *msg);
/* The active's comparisons of the standby's echo: 0 equal, 266 different, or the lookup code. */
int32_t fsdbagg_proc_card_state_from_standby(fsdb_card_state_info *state, fsdb_card_db **card_out);
uint32_t fsdbagg_proc_link_info_from_standby(fsdb_link_db *link, uint32_t link_type, fsdb_card_db **card_out);
/* Differences of an echo (and a refused update) with the records; 0 when it matches. */
uint32_t fsdbagg_standby_echo_differences(const gensc_fsdb_topo_update *msg);
void fsdbagg_bport_stats_standby_sync(uint32_t rack);
void fsdbagg_plane_stats_updates(uint32_t plane_mask);
void fsdbagg_router_update_to_standby(uint32_t fabric_mode, uint32_t apply);
void fsdbagg_rack_conn_standby_sync(void);
/* The fabric mode's configuration tuple that the router state carries (mode 0: none). */
void fsdbagg_router_tuple_set(uint32_t mode, const char *key, const char *value);
/* The standby's client and tuple forgotten (tests). */
void fsdbagg_standby_reset_state(void);
const char *tmp_errkstrerror(int code);

/* ---- per-plane upgrade (fsdbagg_ppu.cc) ---- */
FABRIC_API int fsdbagg_ppu_fra_init(loopa_t *loop);
FABRIC_API int fsdbagg_proc_ppu_cmd(uint32_t force);
FABRIC_API int fsdbagg_ppu_fpd_state_done(void *ctx, uint32_t fpd_state);
FABRIC_API int fsdbagg_ppu_card_reload_done(void *ctx, nodeid_t node, uint32_t status);
FABRIC_API void fsdbagg_ppu_abandon(uint32_t failed);
FABRIC_API int fsdbagg_ppu_plane_state_get(uint32_t plane);
int fsdbagg_plane_ppu_start(uint32_t *plane);
void fsdbagg_ppu_continue(uint32_t plane);
void fsdbagg_ppu_cards_reload(uint32_t plane);
void fsdbagg_ppu_card_state_set(uint32_t plane);
void fsdbagg_reset_cardinfo_ppu_flag(void);
uint32_t fsdbagg_fabric_ppu_required(void);
int fsdbagg_ppu_handle_card_up(uint32_t rack, uint32_t slot);
int fsdbagg_ppu_handle_failover(uint32_t plane, uint32_t rack, fsdb_card_db *card, fsdbagg_client_entry *client);
void fsdbagg_ppu_num_planes_done_set(void);
void fsdbagg_drvr_version_notify_cb(fsdbagg_client_handle *client, gensc_fsdbagg_drvr_version_update *msg);
int fsdbagg_process_ppu_request_on_plane(uint32_t plane, uint32_t *count);
int fsdbagg_ppu_send_plane_shut(uint32_t plane, uint32_t rack, fsdb_card_db *card, fsdbagg_client_entry *client);
int fsdbagg_process_ppu_card_up(uint32_t rack, uint32_t plane, fsdb_card_db *card);
/* Planes finished in the running upgrade; both counters back to 0 (tests). */
uint32_t fsdbagg_ppu_planes_done(void);
void fsdbagg_ppu_reset(void);

/* ---- management frame (fsdbagg_mgbl.cc) ---- */
#define FSDBAGG_MGBL_TAG_PLANE \
    FSDBAGG_TAG_FABRIC_FSDBAGG_PLANE /* the plane list of the configuration and operational trees */
/*
 * Plane number of a key path: the key of the innermost plane list entry
 * (C_INT32 as it is, C_BUF read as a decimal, "all" giving
 * fabric_hal_max_num_fcs_per_lcc () + 1); -1 without one or unreadable.
 */
int get_plane_idx(const vardis_hkeypath_t *kp);
/* Card types 3, 4, 5 and 27. */
bool fsdbagg_mgbl_is_fabric_card(uint32_t card_type);
/* Bundle ports of a card type: 27 48, 26 13, 4 and 5 the platform's counts, others 0. */
uint32_t fsdbagg_mgbl_bport_count(uint32_t card_type);
/* Logical slot the texts show for a physical slot of a rack kind and card type. */
uint32_t fsdbagg_mgbl_log_slot(uint32_t rack_type, uint32_t card_type, uint32_t phy_slot);
/* Physical slot of a parsed text's slot (fab_mgbl_loc_type_get's kinds). */
uint32_t fsdbagg_mgbl_phy_slot(uint8_t rack_kind, uint8_t slot_kind, uint32_t log_slot);
/*
 * The clear node ("fabric_fsdb_aggr_clear"): reads answer "clear", its list
 * is empty; its action clears the plane statistics (tag FSDBAGG_TAG_STATISTICS) or
 * resets the plane state transition counters (FSDBAGG_TAG_TRANSITIONS) of the key
 * path's plane or of all ("all"). 0, or -1 for a request that could not be
 * sent or an unknown action.
 */
int fsdbagg_mgbl_clear_get_elem(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
int fsdbagg_mgbl_clear_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int fsdbagg_mgbl_clear_action(vardis_user_info_t *uinfo, vardis_xmltag_t *name, vardis_hkeypath_t *kp,
                              vardis_tag_value_t *params, int nparams);
/* An outstanding action given up by its requester: answered "aborted". */
int fsdbagg_mgbl_action_abort(vardis_user_info_t *uinfo);
/* The per-plane upgrade started from "fabric_ap": tag FSDBAGG_TAG_START, or forced FSDBAGG_TAG_FORCE. */
int fsdbagg_mgbl_fabric_ap_action(vardis_user_info_t *uinfo, vardis_xmltag_t *name, vardis_hkeypath_t *kp,
                                  vardis_tag_value_t *params, int nparams);
/* An outside client's upgrade start request (a notification: nothing answers it). */
void fsdbagg_ppu_start_notify_cb(fsdbagg_client_handle *client, gensc_fsdb_ppu_start_notify *msg);

/* ---- registration with the management agent (fsdbagg_mgbl.cc) ---- */
#define FSDBAGG_MGBL_NS FSDBAGG_NS_FSDBAGG
#define FSDBAGG_MGBL_NS_PATH "/controller/fabric/fabric/fsdbagg"
extern obk_handle_t *fsdbagg_obk_handle;
extern obk_handle_t *fsdbagg_standby_obk_handle;
/*
 * The active's callpoints, actions, validation point and configuration
 * subscription: 0, 1 (no handle, or the validation point refused), 58
 * (another step failed; the handle is destroyed). A handle already
 * registered is kept: 0 at once.
 */
int fsdbagg_mgbl_init(loopa_t *loop, ktrail_hdl_t trace);
/* The standby's plane callpoint: 0, 1 or 58 likewise. */
int fsdbagg_mgbl_standby_init(loopa_t *loop, ktrail_hdl_t trace);
/* A standby whose management registration failed at its activation tries it again (the supervision tick). */
void fsdbagg_standby_mgbl_retry(void);
void fsdbagg_standby_mgbl_stop_service(void);
bool fsdbagg_mgbl_config_read_get(void);
fsdb_router_db *fsdbagg_mgbl_config_read_set(uint8_t value);
void fsdbagg_mgbl_abc_cb(obk_handle_t *handle);
void fsdbagg_mgbl_error_cb(obk_handle_t *handle, uint64_t code);
void fsdbagg_mgbl_conf_shutdown_cb(void);
int fsdbagg_mgbl_config_read_cb(int subsock, int datasock, void *opaque, uint32_t ns, int subid);
int fsdbagg_conf_val_obk_trans_validate_init_cb(obk_handle_t *handle, vardis_trans_ctx_t *tctx);
int fsdbagg_conf_val_obk_trans_validate_stop_cb(obk_handle_t *handle, vardis_trans_ctx_t *tctx);
/* The handle, session socket and flag forgotten (tests). */
void fsdbagg_mgbl_reset(void);

/* ---- fabric configuration (fsdbagg_mgbl_config.cc) ---- */
#define FSDBAGG_MGBL_ERR_CONFIG 36 /* a configuration entry that cannot be read or parsed */
void fsdbagg_config_restore_default(void);
int fsdbagg_mgbl_read_full_config(int sock);
int update_fsdb_plane_config(int sock);
int update_fsdb_ppu_cmd(int sock);
int fsdbagg_conf_diff_iter_cb(vardis_hkeypath_t *kp, int op, vardis_value_t *oldv, vardis_value_t *newv, void *state);
int fsdbagg_validate_plane_instance(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, vardis_value_t *newval);
/* A per-plane upgrade ended: plane admin changes held back during it are read again. */
void fsdbagg_mgbl_upgrade_ended(void);

/* ---- operational data (fsdbagg_mgbl_oper.cc) ---- */
int get_next_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_bundle(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
int get_next_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_plane(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
int get_next_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_system_info(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
int get_next_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
int get_object_fabric_health_fsdbagg(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
/* "%Y %b %e %H:%M:%S.000" of realtime seconds, "Never" for 0, "NA" when not convertible. */
void fsdbagg_mgbl_time_text(int64_t seconds, char *buf, size_t len);
/* ASIC counts of a rack record: fabric-element and line-card ASICs, up and not up. */
typedef struct fsdbagg_asic_counts {
    uint32_t fe, fe_up, fe_down, lc, lc_up, lc_down;
} fsdbagg_asic_counts;
void fsdbagg_mgbl_count_asics(const fsdb_rack_db *rack, fsdbagg_asic_counts *out);

/* ---- rack-connection clients (fsdbagg_rack_conn.cc) ---- */
#define FSDBAGG_MAX_RACK_CONN_CLIENTS 255u
#define FSDBAGG_RACK_CONN_REG_OK 1u /* gensc_rack_conn_state_reg_resp.status */
#define FSDBAGG_RACK_CONN_FULL 4u   /* all entries taken */
void fsdbagg_rack_conn_state_register_cb(fsdbagg_client_handle *client, gensc_rack_conn_state_reg *msg,
                                         uint32_t request_id);
/* Frees the handle's entry: 0, or 20 when it holds none. */
int fsdbagg_rack_conn_remove_client(const fsdbagg_client_handle *handle);
/* The rack connection states to every rack-connection client; a failed send
 * sets rack_conn_notify_retry, which the tick retries. */
void fsdbagg_notify_rack_conn_state_change(void);
void fsdbagg_rack_conn_reset(void);

/* ---- debug commands (fsdbagg_wardo.cc) ---- */
int fsdbagg_wardo_init(void);
/* Admin changes of a card and an ASIC
 * (0, 259 rack, 260 slot, 261 ASIC out of range, or the lookup's code). */
FABRIC_API int fsdbagg_proc_card_admin(uint32_t rack, uint32_t slot, uint32_t state);
FABRIC_API int fsdbagg_proc_asic_admin(uint32_t rack, uint32_t slot, uint32_t asic, uint32_t state);
const char *fsdb_get_plane_str(uint32_t state);

/* ---- the plane shutdown write-back (fsdbagg_fabproxy_vmx.cc) ---- */
#define FSDBAGG_VMX_NOT_ACTIVATED 55u
#define FSDBAGG_VMX_WAIT_LIMIT_MS 5000u
/* The commit's result (0 committed), on the loop's thread. */
typedef void (*fsdbagg_vmx_done_fn_t)(void *ctx, int rc);
int fsdbagg_vmx_init(obk_handle_t *handle);
void fsdbagg_vmx_activated_cb(void);
int fsdbagg_vmx_open_socket(void);
int fsdbagg_vmx_begin_trans(void);
int fsdbagg_close_vmx_session(void);
void *fsdbagg_end_vmx_session(void *arg);
/*
 * Writes plane's shutdown (admin_state 1) or its absence into the running
 * configuration. 0 when the edits were made and the commit started; then
 * done (when not null) gets the commit's result later on the loop.
 * Otherwise 55 (not activated), ETIMEDOUT (an earlier commit still runs),
 * the agent's error number or the thread-creation error, and nothing is
 * committed.
 */
uint32_t fsdbagg_vmx_set_plane_state_then(uint32_t plane, uint32_t admin_state, fsdbagg_vmx_done_fn_t done, void *ctx);
uint32_t fsdbagg_vmx_set_plane_state(uint32_t plane, uint32_t admin_state);
bool fsdbagg_vmx_committing(void);
void fsdbagg_vmx_set_wait_limit(uint32_t ms);
void fsdbagg_vmx_reset(void);

/* ---- fabric proxies (fsdbagg_fabproxy.cc, fsdbagg_fabproxy_bundle.cc) ---- */
#define FSDBAGG_MAX_FABPROXY 144u
#define FSDBAGG_FABPROXY_FULL 19u
#define FSDBAGG_FABPROXY_NOT_FOUND 20u
#define FSDBAGG_SRVR_MSG_BUF_SIZE (2u << 20)
typedef struct fsdbagg_fabproxy_entry {
    uint8_t in_use;
    uint32_t client_id;
    uint32_t pending_req_id;
    fsdbagg_client_handle *client_hdl;
    uint32_t generation; /* counted up each time the entry is taken */
} fsdbagg_fabproxy_entry;
extern fsdbagg_fabproxy_entry fsdbagg_fabproxy_db[FSDBAGG_MAX_FABPROXY];
extern uint8_t fsdbagg_srvr_msg_buf[FSDBAGG_SRVR_MSG_BUF_SIZE];
FABRIC_API int fsdbagg_fabproxy_get_client_entry(fsdbagg_client_handle *handle);
FABRIC_API fsdbagg_fabproxy_entry *fsdbagg_fabproxy_find_by_client_handle(const fsdbagg_client_handle *handle);
FABRIC_API int fsdbagg_fabproxy_remove_client_entry(const fsdbagg_client_handle *handle);
FABRIC_API int fsdbagg_fabproxy_update_client_info(fsdbagg_fabproxy_entry *entry, const gensc_fabproxy_reg *msg);
void fsdbagg_fabproxy_reset(void);
void fsdbagg_fabproxy_install(fsdbagg_server_handle *h);
uint32_t fsdbagg_convert_fsdb_plane_to_snmp_plane_state(uint32_t state);
uint32_t fsdbagg_convert_oper_state_to_snmp_oper_state(uint32_t state);
FABRIC_API int fsdbagg_notify_plane_state_change(uint32_t state, uint32_t plane);
FABRIC_API int fsdbagg_notify_bundle_state_change(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                                  uint32_t oper_state, uint32_t plane);
FABRIC_API int fsdbagg_notify_bundle_downed_link_change(uint32_t rack_nodeid, uint32_t slot_nodeid, uint32_t bport,
                                                        uint32_t oper_state, uint32_t plane, uint32_t down_links);
int fsdbagg_find_bundle(uint32_t *rack, uint32_t *slot, uint32_t *bport);
int fsdbagg_bport_to_str(uint32_t rack_type, uint32_t rack, uint32_t log_slot, uint32_t bport, char *buf, uint32_t len);
void fsdbagg_fabproxy_bundle_install(fsdbagg_server_handle *h);

FABRIC_C_END

#endif
