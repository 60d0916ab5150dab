/*
 * The driver's fabric database client: the one "fsdb" connection of the
 * process to its rack's fabric database server, its registration, the
 * topology updates the server pushes and the link topology store they fill.
 *
 * Threads: everything here runs on the main thread (callbacks of the main
 * event loop, the tick, the link monitor); nothing is locked.
 *
 * Which server: the directory offers a driver only its own rack's server.
 * The rack server publishes "fsdb" with attribute 10 = its rack number and
 * the service instance "rack<n>"; the client asks for that instance
 * (SFE_FSDB_INSTANCE_FMT with kolvane_info_t.rack_num) before it connects.
 *
 * Results: 0 or a composite error code (SFE_FSDB_ERR_*); the stub
 * operations' own codes are passed on where a call hands them up as they are.
 *
 * What comes from the server is checked against the driver's records:
 * units outside the driver's own card, link numbers above 255, a card state
 * of another rack or (node-scoped) another slot, more ASICs than the card
 * has: refused with a trace, the rest of the message applied.
 */
#ifndef SFE_FSDB_H
#define SFE_FSDB_H

#include <stdint.h>

#include "fsdb_nexi.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Composite errors: a message lacks a field (or names what the driver does
 * not have); a far end whose stages fit no rule. */
#define SFE_FSDB_ERR_MISSING_INFO ERRK_INVALID
#define SFE_FSDB_ERR_FAR_END ERRK_CODE(0x4010118a00000814ull)

/* Exit codes the client records. */
#define SFE_EXIT_FSDB_HANDLE (-8)
#define SFE_EXIT_FSDB_CONNECT (-13)
#define SFE_EXIT_FSDB_UNREGISTER (-24)
#define SFE_EXIT_FSDB_FGID (-30)

/* Connections after which failed registrations reconnect. */
#define SFE_FSDB_EARLY_CONNECTS 4
/* Disconnect attempts after a refused registration (one second apart). */
#define SFE_FSDB_DISCONNECT_TRIES 5
/* Service instance of a rack's server. */
#define SFE_FSDB_INSTANCE_FMT "rack%u"

/* Registration answer statuses. */
#define SFE_FSDB_REG_OK 1u
#define SFE_FSDB_REG_TABLE_FAILED 2u

/* Link stages. */
#define SFE_LINK_STG_UNU 0u
#define SFE_LINK_STG_FIA 1u
#define SFE_LINK_STG_S1 2u
#define SFE_LINK_STG_S2 3u
#define SFE_LINK_STG_S3 4u

/* Link-event bits set here. */
#define SFE_LINK_EVENT_FAR_END_SEEN 0x80u
#define SFE_LINK_EVENT_OPTICS 0x400u
/* Down reason of a link on a shut plane. */
#define SFE_DOWN_REASON_PLANE_SHUT 0x80u

/* Event history: type SFE_FSDB_TOPO, value ASIC admin up. */
#define SFE_EVENT_FSDB_TOPO 5
#define SFE_FSDB_ASIC_ADMIN_UP 0

/* ---- message kinds and identities ---- */

#define SFE_FSDB_MSG_KINDS 18
#define SFE_FSDB_MSG_TOPO_UPDATE 4
FABRIC_API extern const char *const sfe_fsdb_msg_type_str[SFE_FSDB_MSG_KINDS];
/* The kind's text; "unknown" outside the table. */
const char *sfe_fsdb_msg_kind_name(uint32_t kind);

uint64_t sfe_get_asic_id_from_msg(const gensc_fsdb_asic_identity *msg, sfe_asic_id_t *id, uint32_t kind);
void sfe_set_asic_id_to_msg(gensc_fsdb_asic_identity *msg, const sfe_asic_id_t *id);
uint64_t sfe_get_link_id_from_msg(const gensc_fsdb_link_identity *msg, sfe_link_info_t *link, uint32_t kind);
void sfe_set_link_id_to_msg(gensc_fsdb_link_identity *msg, const sfe_link_info_t *link);

/* ---- connection and registration ---- */

/* 0, or the failing stub operation's code (exit code -8 or -13 recorded, main loop destroyed). */
long sfe_fsdb_client_init(loopa_t *loop);
void sfe_fsdb_connect_cb(fsdb_handle *handle, int status, void *user_data);
void sfe_fsdb_disconnect_cb(fsdb_handle *handle, int status, void *user_data);
void sfe_fsdb_error_cb(fsdb_handle *handle, int error);
void sfe_fsdb_registered_cb(fsdb_handle *handle, gensc_fsdb_client_registration_resp *msg, bool last, int status,
                            uint64_t cookie);
void sfe_fsdb_unregistered_cb(fsdb_handle *handle, gensc_fsdb_client_registration_resp *msg, bool last, int status,
                              uint64_t cookie);
/* The client handle, null until created. */
fsdb_handle *sfe_fsdb_handle(void);

/* ---- topology updates ---- */

/* The card state of a topology update, as taken from the message. */
typedef struct sfe_fsdb_card_state_s {
    uint32_t rack_num;
    uint32_t slot_num; /* physical */
    uint32_t admin_state;
    uint8_t admin_state_present;
    uint32_t plane_admin_flag;
    uint8_t plane_admin_flag_present;
    uint32_t asic_admin_flag; /* always 0 */
    uint8_t asic_admin_flag_present;
    uint64_t cxp_admin_flag;
    uint8_t cxp_admin_flag_present;
    uint32_t num_asics;
    uint8_t num_asics_present;
    uint32_t num_links;
    uint8_t num_links_present;
    uint32_t num_planes;
    uint8_t num_planes_present;
    uint32_t plane_num;
    uint32_t plane_mode;
    uint8_t plane_mode_present;
} sfe_fsdb_card_state_t;

void sfe_fsdb_topo_update_request_cb(fsdb_handle *handle, gensc_fsdb_topo_update *msg, uint32_t request_id);
/* 0, or SFE_FSDB_ERR_MISSING_INFO (card untouched). *mismatch: a checkpoint version differs. */
uint64_t sfe_set_card_state_from_fsdb(sfe_fsdb_card_state_t *cs, uint8_t *mismatch);
/* One side of a pair into the store; out (may be null) gets the driver's view. */
uint64_t sfe_fsdb_process_link_state(const gensc_fsdb_link_state_info *in, gensc_fsdb_link_state_info *out,
                                     uint32_t kind, uint8_t last);
void sfe_encode_fsdb_card_state(const sfe_fsdb_card_state_t *cs, const gensc_fsdb_card_state *in,
                                gensc_fsdb_card_state *out);
void sfe_get_topo_and_link_info_from_driver(const sfe_link_info_t *this_end, sfe_link_info_t *far_end, uint32_t *admin,
                                            uint32_t *error, uint32_t *oper);

/* ---- link topology store ---- */

uint64_t sfe_set_topo_config_in_driver(const sfe_link_info_t *this_end, const sfe_link_info_t *far_end,
                                       uint32_t admin_state, uint32_t error_state, uint32_t local_word,
                                       uint32_t remote_word, uint8_t last, uint8_t *local_cxp_changed,
                                       uint8_t *far_cxp_changed);
/* sfe_configure_pending_topo_updates (unit) is declared in sfe_hooks.h. */
void sfe_recheck_link_oper_state_require_and_check(uint32_t phy_slot, uint32_t card_index);
uint32_t sfe_get_far_end_instance(const sfe_link_info_t *far_end);
int sfe_is_rx_link_conf_pending(const sfe_device_ctx_t *dev);
int sfe_is_tx_link_conf_pending(const sfe_device_ctx_t *dev);
int sfe_is_link_conf_pending(uint32_t unit);
/* An identity is set when its physical slot, link type or link stage is non-zero. */
int sfe_is_link_valid(const sfe_link_info_t *link);
/* Rack, slots, ASIC instance, stage or link number differ. */
int sfe_check_link_info_changed(const sfe_link_info_t *a, const sfe_link_info_t *b);

/* The unit base and ASIC count of the driver's own card, for the bounds checks. */
uint32_t sfe_fsdb_own_asic_base(void);
uint32_t sfe_fsdb_own_asic_count(void);

FABRIC_C_END

#endif
