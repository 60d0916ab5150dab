// The standby aggregator: its client of the active's "fsdbagg" service,
// registration as the pseudo-rack 0xffff, the replay of what the active
// sends (topology, valid fabric ids, statistics with plane status and the
// upgrade's values, rack connections, router state with its configuration
// tuple), and on the active side the senders of that state and the
// comparison of the standby's echoes.
#define FSDBAGG_TP_BASE 900
#include <stdio.h>
#include <string.h>

#include <vector>

#include "fsdbagg_internal.h"
#include "fsdbagg_nexi.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

extern "C" {
// Null means there is no standby client, and fsdbagg_standby_activate starts one only in that
// case. fsdbagg_standby_init sets it. A refused registration, a successful disconnect and both
// resets clear it, so code that destroys the handle has to clear this too or activation stays a
// no-op.
fsdbagg_handle *fsdbagg_standby_hdl;
}

namespace {

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// Bounds every loop over a card's ASIC arrays: a count above FSDB_MAX_ASICS is cut to
// FSDB_MAX_ASICS, so a wrong num_asics can't carry an index past the records.
uint32_t asics_of(const fsdb_card_db &c) { return c.num_asics < FSDB_MAX_ASICS ? c.num_asics : FSDB_MAX_ASICS; }

// The last configuration tuple of the fabric mode, sent with the router state.
struct Tuple {
    // Selects what the standby does with the pair: 0 is traced as unknown, 1, 2 and 11 to 17 store
    // it, and any other value deletes the key.
    uint32_t mode;
    char key[FSDBAGG_TUPLE_TEXT];
    char value[FSDBAGG_TUPLE_TEXT];
};
// Starts zeroed as a static, so until fsdbagg_router_tuple_set runs the standby gets mode 0 with
// empty texts and leaves its tuple store alone.
Tuple g_tuple;

// What the standby's card callback found, for the echo's trace.
struct ReplayCtx {
    // Stays null when no record of the message led to a card. The request handler uses that to
    // choose its trace and to decide whether the valid fabric ids need updating.
    fsdb_card_db *card;
    uint32_t rack, slot;
    bool line_card;
};

// ---- tuple store of the host ----

void update_tuple_config(const char *key, const char *value) {
    // The host installs these hooks, and without one the tuple functions silently do nothing. The
    // buffers are zeroed and the hook is told one byte less than their size (255 of 256), so a
    // hook that keeps to that limit leaves the text terminated for the trace.
    if (fsdbagg_update_tuple_fn_p == nullptr) return;
    char err[256] = {};
    // Key and value go with explicit lengths that leave out the terminator, so a key "ab" is
    // passed with length 2.
    if (fsdbagg_update_tuple_fn_p(key, static_cast<uint32_t>(strlen(key)), value, static_cast<uint32_t>(strlen(value)),
                                  err, 255) != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "ss", "%s: Update FC mode config operation error msg : %s", __func__, err);
    else
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sss", "%s: Successfully updated FC mode config for key=value pair : %s=%s",
                      __func__, key, value);
}

void delete_tuple_config(const char *key) {
    if (fsdbagg_delete_tuple_fn_p == nullptr) return;
    char err[256] = {};
    if (fsdbagg_delete_tuple_fn_p(key, static_cast<uint32_t>(strlen(key)), err, 255) != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "ss", "%s: Delete operation FC mode config with err-msg : %s", __func__, err);
    else
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "ss", "%s: Successfully deleted FC mode config for key : %s", __func__, key);
}

// The value read goes only to the trace: callers use this after an update or a delete to log what
// the store now holds, and nothing is returned to them.
void read_tuple_config(const char *key) {
    if (fsdbagg_read_tuple_fn_p == nullptr) return;
    char err[256] = {}, value[64] = {};
    if (fsdbagg_read_tuple_fn_p(key, static_cast<uint32_t>(strlen(key)), value, 63, err, 255) != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "ss", "%s: Read operation FC mode config with err-msg : %s", __func__, err);
    else
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sss", "%s: Successfully read FC mode config for key : %s which is : %s",
                      __func__, key, value);
}

// A message text, cut to what the tuple store takes.
void copy_text(char (&to)[FSDBAGG_TUPLE_TEXT], const char *from) { snprintf(to, sizeof to, "%s", from ? from : ""); }

}  // namespace

// ---- the standby's client ----

void fsdbagg_standby_connect_cb(fsdbagg_handle *h, int status, void *) {
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAGG %s Enter (Status=%d)", __func__, status);
    if (status != 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s ERROR (Status=%d)", __func__, status);
        return;
    }
    fsdb_router_db &r = router();
    // The pid tells a restarted active from a mere reconnect. It has to be compared before the new
    // one is stored below, or the two would always match. On the first connection
    // active_agg_pid_known is still 0, so nothing is removed, and a reconnect with the same pid
    // keeps the mirror.
    const uint64_t pid = fsdbagg_get_pid(h);
    // A new active process builds its database again: the mirror of the old one goes.
    if (r.active_agg_pid_known && pid != r.active_agg_pid && fabric_hal_is_clear_rackDB_on_active_restart())
        fsdbagg_standby_remove_all_racks();
    // Stored on every successful connect, also when the HAL option keeps the mirror, so the next
    // connect compares with the latest active process.
    r.active_agg_pid = pid;
    r.active_agg_pid_known = 1;
    // A connection alone doesn't make the peer count as connected. The registration only starts
    // here, and ha_peer_connected is raised in fsdbagg_standby_fsdb_registered_cb once the active
    // has accepted it. The pseudo-rack number is what marks this client as the standby and not as
    // a real rack.
    gensc_fsdb_srvr_reg reg;
    gensc_fsdb_srvr_reg_init(&reg);
    gensc_fsdb_srvr_reg_set_rack_type(&reg, fsdbagg_my_rack_type);
    gensc_fsdb_srvr_reg_set_rack_num(&reg, FSDBAGG_STANDBY_RACK);
    fsdbagg_fsdb_register(h, &reg, 0);
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDBAGG %s AGG Register Initiated", __func__);
}

// Only the flag is lowered: fsdbagg_standby_hdl stays set, so fsdbagg_standby_activate still sees
// a client and creates no second one.
void fsdbagg_standby_disconnect_cb(fsdbagg_handle *, int status, void *) {
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAGG %s rcvd (status=%d)", __func__, status);
    router().ha_peer_connected = 0;
}

void fsdbagg_standby_error_cb(fsdbagg_handle *, int code) {
    printf("received generic error %d.\n", code);
    fflush(stdout);
}

void fsdbagg_standby_fsdb_registered_cb(fsdbagg_handle *h, gensc_fsdb_srvr_reg_resp *msg, bool, int, uint64_t) {
    fsdb_router_db &r = router();
    // A response without a status, or no response at all, counts as status 0.
    const uint32_t status = msg != nullptr && msg->has.status ? msg->status : 0;
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAGG %s Enter (Status=%d)", __func__, status);
    // The active's fabric mode is taken before the status is looked at, so a refused registration
    // updates it too.
    if (msg != nullptr && msg->has.fabric_mode) r.fabric_mode = msg->fabric_mode;
    if (status == FSDBAGG_REG_OK) {
        r.ha_peer_connected = 1;
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s ERROR in AGGREGATOR Registration(rc=%d)", __func__, status);
    // Destroyed later on the loop: this callback runs inside the handle.
    if (fsdbagg_handle_destroy(h) == -1)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s ERROR in disconnect (Status=%d)", __func__, -1);
    // The global is cleared only if it still names this handle, so that a late response for an
    // older handle can't drop a newer client. Once it is null, fsdbagg_standby_activate can build
    // a new client.
    if (fsdbagg_standby_hdl == h) fsdbagg_standby_hdl = nullptr;
    r.ha_peer_connected = 0;
}

void fsdbagg_standby_sync_done_standby_notify_cb(fsdbagg_handle *h, gensc_fsdbagg_sync_done_standby_notify *msg) {
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDBAGG %s standby in sync", __func__);
    // Being in sync changes no state here; the message is handed on through the hook, and without
    // a hook the event ends with the trace.
    if (fsdbagg_send_stdby_ha_ready_fn_p != nullptr) fsdbagg_send_stdby_ha_ready_fn_p(h, msg);
}

void fsdbagg_standby_rack_conn_notify_cb(fsdbagg_handle *, gensc_fsdbagg_rack_conn_notify *msg) {
    gensc_fsdbagg_rack_conn_info *el = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdbagg_rack_conn_notify_get_rack_conn_info(msg, &el) : 0;
    // An empty list is treated as an error and not as "no racks": nothing is changed and
    // connection states received earlier stay.
    if (n == 0 || el == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdD", "FSDB %s INVALID num_racks %d or 0x%p", __func__, n,
                      static_cast<const void *>(el));
        return;
    }
    if (n > FSDB_MAX_RACK_NUM) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDB %s INVALID num_racks %d", __func__, n);
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        const gensc_fsdbagg_rack_conn_info &e = el[i];
        const char *serial = e.serial_num != nullptr ? e.serial_num : "";
        // Racks are not created from this message. An entry for a rack the mirror doesn't hold is
        // traced and skipped, and the entries after it are still applied. For known racks only
        // conn_state is taken; the serial number serves the trace.
        fsdb_rack_db *rk = fsdbagg_rack(e.rack_num);
        if (rk == nullptr) {
            FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdsd", "FSDB %s rack %d serial %s INVALID conn_state %d  ", __func__,
                          e.rack_num, serial, e.conn_state);
            continue;
        }
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sdsdd", "FSDB %s rack %d serial %s conn_state %d old %d", __func__, e.rack_num,
                      serial, e.conn_state, rk->conn_state);
        rk->conn_state = e.conn_state;
    }
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDB %s done _ num_racks %d", __func__, n);
}

void fsdbagg_standby_router_state_notify_cb(fsdbagg_handle *, gensc_fsdbagg_router_state_notify *msg) {
    if (msg == nullptr) return;
    fsdb_router_db &r = router();
    // Only the fabric mode depends on apply. The tuple below is handled either way, so a message
    // with apply false can still change the tuple store.
    if (msg->apply) r.fabric_mode = msg->fabric_mode;
    char key[FSDBAGG_TUPLE_TEXT], value[FSDBAGG_TUPLE_TEXT];
    // Bounded local copies are used from here on, so a long text from the peer is cut to
    // FSDBAGG_TUPLE_TEXT - 1 characters and an absent one becomes empty.
    copy_text(key, msg->has.tuple_key ? msg->tuple_key : "");
    copy_text(value, msg->has.tuple_value ? msg->tuple_value : "");
    const uint32_t mode = msg->tuple_mode;
    // The mode picks the operation. Mode 12 lies in 11 to 17, so the pair is stored; mode 4 gets
    // an extra trace and then has its key deleted; mode 20 has its key deleted without that trace.
    // Mode 0 touches nothing.
    if (mode == 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sss", "%s: Unknown mode for key=value pair : %s=%s", __func__, key, value);
    } else if (mode == 1 || mode == 2 || (mode >= 11 && mode <= 17)) {
        update_tuple_config(key, value);
        read_tuple_config(key);
    } else {
        if (mode == 4)
            FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sss", "%s: Max FC mode for key=value pair : %s=%s. Setting Max fc mode",
                          __func__, key, value);
        delete_tuple_config(key);
        read_tuple_config(key);
    }
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sdd", "FSDB %s running fabric_mode : %d, apply : %d", __func__, r.fabric_mode,
                  msg->apply ? 1 : 0);
}

namespace {

// ---- the standby's replay of topology ----

int32_t standby_card_cb(fsdb_card_state_info *s, void *user, uint8_t, void *) {
    // Stays null if fsdbagg_standby_proc_card_state fails before it reaches a card record, and is
    // then stored as null in the context. The context is overwritten for each card, so with
    // several cards in one message it describes the last one.
    fsdb_card_db *card = nullptr;
    const int32_t rc = fsdbagg_standby_proc_card_state(s, &card);
    if (ReplayCtx *ctx = static_cast<ReplayCtx *>(user); ctx != nullptr) {
        ctx->card = card;
        ctx->rack = s->rack_num;
        ctx->slot = s->slot_num;
        ctx->line_card = fsdbagg_is_line_card(s->card_type);
    }
    return rc;
}

// Shares the context with standby_card_cb but updates only its card pointer; rack, slot and
// line_card keep what the last card record left there.
int32_t standby_link_cb(fsdb_link_db *link, uint32_t type, void *user, uint8_t) {
    ReplayCtx *ctx = static_cast<ReplayCtx *>(user);
    return static_cast<int32_t>(fsdbagg_standby_proc_link_info(link, type, ctx != nullptr ? &ctx->card : nullptr));
}

}  // namespace

void fsdbagg_standby_topo_update_request_cb(fsdbagg_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    // Lives on the stack for the length of the decode, which calls both callbacks with it as their
    // user pointer.
    ReplayCtx ctx = {nullptr, 0, 0, false};
    uint32_t invalid = 0, status = 0;
    const int32_t rc = fsdb_decode_topo_update(msg, standby_card_cb, standby_link_cb, &invalid, &status, &ctx, 0);
    // The wire status is only 0 or 1: any non-zero result of the decoder becomes 1, whatever its
    // value.
    const uint32_t resp = rc != 0 ? 1 : 0;
    if (ctx.card != nullptr)
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sdddd",
                      "FSDBAGG %s Recvd update from rack %d for card %d pair_invalid %d respstatus %d", __func__,
                      ctx.rack, ctx.slot, invalid, resp);
    else
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdd",
                      "FSDBAGG %s Recvd update from invrack!!!  for !!!invalidcardpairinvalid %d resp %d", __func__,
                      invalid, resp);
    // The received message itself is sent back with the status filled in, under the same
    // request_id. That lets the active match the echo to its request and compare the content with
    // its own database through fsdbagg_standby_echo_differences. The echo goes out even when the
    // decode failed.
    gensc_fsdb_topo_update_set_status(msg, resp);
    if (int src = fsdbagg_topo_update_response(h, msg, 1, 0, request_id); src != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s echo failed %d", __func__, src);
    // Runs after the echo, so the active's answer doesn't wait for it, and only when a card was
    // found and it is a line card.
    if (ctx.card != nullptr && ctx.line_card) fsdbagg_update_valid_fabid();
}

void fsdbagg_standby_valid_fabid_request_cb(fsdbagg_handle *h, gensc_fsdb_valid_fabid *msg, uint32_t request_id) {
    uint32_t *ids = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_valid_fabid_get_fabid(msg, &ids) : 0;
    // An empty list is valid and clears the ids, so a null array is an error only when the count
    // says there should be elements.
    if (msg == nullptr || (n > 0 && ids == nullptr)) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "s", "FSDBAgg Standby %s Received no valid valid_fabid for pla", __func__);
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAgg Standby %s Received %d valid_fabid for pla.", __func__, n);
    fsdb_router_db &r = router();
    // The bound guards the copy into the fixed fapids array. A longer list is not cut: the old ids
    // and their count both stay, so the two always belong together.
    if (n <= FSDBAGG_MAX_FABIDS) {
        if (n > 0) memcpy(r.fapids, ids, n * sizeof ids[0]);
        r.num_fapids = n;
    }
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAgg Standby %s sends valid_fabid resp to Agg for num_valid %d", __func__,
                  n);
    fsdbagg_valid_fabid_response(h, msg, 1, 0, request_id);
}

namespace {

// ---- statistics for the standby ----

void stats_to_msg(gensc_fsdb_plane_stats *m, const fsdb_plane_stats_rec &s) {
    gensc_fsdb_plane_stats_init(m);
    gensc_fsdb_plane_stats_set_rx_data_cells(m, s.rx_data_cells);
    gensc_fsdb_plane_stats_set_tx_data_cells(m, s.tx_data_cells);
    gensc_fsdb_plane_stats_set_rx_ce_cells(m, s.rx_ce_cells);
    gensc_fsdb_plane_stats_set_rx_uce_cells(m, s.rx_uce_cells);
    gensc_fsdb_plane_stats_set_rx_pe_cells(m, s.rx_pe_cells);
    gensc_fsdb_plane_stats_set_drop_cells1(m, s.drop_cells1);
    gensc_fsdb_plane_stats_set_drop_cells2(m, s.drop_cells2);
    gensc_fsdb_plane_stats_set_error_mask(m, s.error_mask);
    // The plane statistics have no words of their own for the last clear, so the time travels in
    // spare1 and the reason in spare2. stats_from_msg has to read them back from the same two. The
    // signed time is cast to 64 unsigned bits and back without loss.
    gensc_fsdb_plane_stats_set_spare1(m, static_cast<uint64_t>(s.last_clear_time));
    gensc_fsdb_plane_stats_set_spare2(m, s.clear_reason);
    gensc_fsdb_plane_stats_set_aux_counter(m, s.aux_counter);
}

// The counts, and the last clear that the spare words carry.
void stats_from_msg(fsdb_plane_stats_rec &s, const gensc_fsdb_plane_stats &m) {
    // This assigns the whole record, so the two clear fields must be set after it; set before,
    // they would be overwritten.
    s = fsdbagg_plane_counts_of(&m);
    s.last_clear_time = static_cast<int64_t>(m.spare1);
    s.clear_reason = m.spare2;
}

void bport_stats_to_msg(gensc_fsdb_bport_stats *m, const fsdb_bport_stats &s) {
    gensc_fsdb_bport_stats_init(m);
    gensc_fsdb_bport_stats_set_rx_data_cells(m, s.rx_data_cells);
    gensc_fsdb_bport_stats_set_tx_data_cells(m, s.tx_data_cells);
    gensc_fsdb_bport_stats_set_rx_ce_cells(m, s.rx_ce_cells);
    gensc_fsdb_bport_stats_set_rx_uce_cells(m, s.rx_uce_cells);
    gensc_fsdb_bport_stats_set_rx_pe_cells(m, s.rx_pe_cells);
    gensc_fsdb_bport_stats_set_last_clear(m, static_cast<uint64_t>(s.last_clear));
}

// The mirror of bport_stats_to_msg: a counter added to one has to be added to the other, or the
// standby's copy goes without it.
void bport_stats_from_msg(fsdb_bport_stats &s, const gensc_fsdb_bport_stats &m) {
    s.rx_data_cells = m.rx_data_cells;
    s.tx_data_cells = m.tx_data_cells;
    s.rx_ce_cells = m.rx_ce_cells;
    s.rx_uce_cells = m.rx_uce_cells;
    s.rx_pe_cells = m.rx_pe_cells;
    s.last_clear = static_cast<decltype(s.last_clear)>(m.last_clear);
}

// The active's handle for the connected standby, or null when there is none. The senders below
// test it first and return without sending, so they can be called whether or not a standby exists.
fsdbagg_client_handle *standby_handle() {
    return fsdbagg_standby_client != nullptr ? fsdbagg_standby_client->handle : nullptr;
}

}  // namespace

// ---- standby side ----

int fsdbagg_standby_activate(void) {
    // Returning 0 here means "nothing to do yet" as well as success. It can therefore be called
    // again whenever one of the conditions may have changed: the address, the node id and the role
    // are known, the inventory is done and no client exists. Only the call that finds all of them
    // met goes on.
    const fsdb_router_db &r = router();
    if (fsdbagg_standby_hdl != nullptr || r.ip_known != 1 || r.nodeid_known != 1 || r.ha_role != FSDB_HA_ROLE_STANDBY ||
        r.cm_inv_done != 1)
        return 0;
    int rc = fsdbagg_standby_init();
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "Ds", "failed to fsdbagg_standby_init %lx (%s). Exit fsdbagg.",
                      static_cast<uint64_t>(rc), tmp_errkstrerror(rc));
        fsdbagg_raise_standby_init_failure(static_cast<uint32_t>(rc));
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "D", "FSDBAGG Standby Exiting!!!!! ERROR Code 0x%lx", static_cast<uint64_t>(rc));
        return rc;
    }
    // The management service starts only after the client was set up. If it fails, the error is
    // returned but the client is kept, and fsdbagg_standby_mgbl_retry can start the service later
    // without touching the connection.
    rc = fsdbagg_mgbl_standby_init(fsdbagg_loopa, fsdbagg_ktrail_hdl[FSDBAGG_MGBL_INFO]);
    if (rc == 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "", "FSDB Aggregator standby init done");
        return 0;
    }
    FSDBAGG_TRACE(FSDBAGG_HA_ERR, "D", "failed to init mgbl %lx . Exit standby fsdbagg.", static_cast<uint64_t>(rc));
    FSDBAGG_TRACE(FSDBAGG_HA_ERR, "D", "FSDBAGG Standby Exiting!!!!! ERROR Code 0x%lx", static_cast<uint64_t>(rc));
    return rc;
}

// Does something only in the state a failed management start leaves behind: standby role, a client
// handle, but no fsdbagg_standby_obk_handle. In any other state it returns at once, so repeated
// calls are harmless, and a further failure is left for the next call.
void fsdbagg_standby_mgbl_retry(void) {
    const fsdb_router_db &r = router();
    if (r.ha_role != FSDB_HA_ROLE_STANDBY || fsdbagg_standby_hdl == nullptr || fsdbagg_standby_obk_handle != nullptr)
        return;
    // Its activation found no management agent; the agent may be back.
    if (int rc = fsdbagg_mgbl_standby_init(fsdbagg_loopa, fsdbagg_ktrail_hdl[FSDBAGG_MGBL_INFO]); rc == 0)
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "", "FSDB Aggregator standby init done");
}

// Returns FSDBAGG_ERR_STANDBY_HANDLE if no handle could be made, otherwise the result of the
// connect, where -1 is failure. tmp_errkstrerror has a text for both.
int fsdbagg_standby_init(void) {
    fsdbagg_handle *h = nullptr;
    if (fsdbagg_handle_create(&h, fsdbagg_loopa, nullptr) != 0 || h == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s handle create ERROR (err=%d)", __func__, -1);
        return FSDBAGG_ERR_STANDBY_HANDLE;
    }
    // Must be set before fsdbagg_standby_process_connect, which takes the handle from the global
    // and not from an argument.
    fsdbagg_standby_hdl = h;
    // All callbacks are registered before the connect below, so that no event or message of the
    // new connection finds its handler unset.
    fsdbagg_set_connect_callback(h, fsdbagg_standby_connect_cb);
    fsdbagg_set_disconnect_callback(h, fsdbagg_standby_disconnect_cb);
    fsdbagg_set_error_callback(h, fsdbagg_standby_error_cb);
    fsdbagg_set_fsdb_registered_callback(h, fsdbagg_standby_fsdb_registered_cb);
    fsdbagg_set_topo_update_request_callback(h, fsdbagg_standby_topo_update_request_cb);
    fsdbagg_set_valid_fabid_request_callback(h, fsdbagg_standby_valid_fabid_request_cb);
    fsdbagg_set_plane_stats_standby_notify_callback(h, fsdbagg_plane_stats_notify_standby_cb);
    fsdbagg_set_bport_stats_standby_notify_callback(h, fsdbagg_bport_stats_notify_standby_cb);
    fsdbagg_set_sync_done_standby_notify_callback(h, fsdbagg_standby_sync_done_standby_notify_cb);
    fsdbagg_set_rack_conn_notify_callback(h, fsdbagg_standby_rack_conn_notify_cb);
    fsdbagg_set_router_state_notify_callback(h, fsdbagg_standby_router_state_notify_cb);
    return fsdbagg_standby_process_connect();
}

int fsdbagg_standby_process_connect(void) {
    const int rc = fsdbagg_connect(fsdbagg_standby_hdl, nullptr);
    if (rc == -1) FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sD", "FSDB %s connect ERROR (err=0x%lx)", __func__, uint64_t{1});
    return rc;
}

// Without a client this returns 0 straight away, and the management service is not asked to stop
// either.
int fsdbagg_standby_disconnect(void) {
    if (fsdbagg_standby_hdl == nullptr) return 0;
    const int rc = fsdbagg_handle_destroy(fsdbagg_standby_hdl);
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "s", "FSDBAGG SRVR %s Standby disconnect Error ", __func__);
    } else {
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDBAGG SRVR %s Standby disconnect Success ", __func__);
        // Only after a successful destroy: on an error the handle and the connected flag stay, so
        // the caller can try again with the same handle.
        fsdbagg_standby_hdl = nullptr;
        router().ha_peer_connected = 0;
    }
    // Runs whether or not the destroy succeeded, and its outcome doesn't change the returned code.
    if (fsdbagg_standby_mgbl_stop_service_fn_p != nullptr) fsdbagg_standby_mgbl_stop_service_fn_p();
    return rc;
}

extern "C" FABRIC_API int fsdbagg_standby_reset(void) {
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDBAGG SRVR %s  ", __func__);
    if (fsdbagg_standby_hdl != nullptr) {
        if (int rc = fsdbagg_handle_destroy(fsdbagg_standby_hdl); rc != 0)
            FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sD", "FSDB SRVR %s destroy error 0x%lx ", __func__,
                          static_cast<uint64_t>(rc));
    }
    // Cleared even if the destroy failed, because fsdbagg_standby_activate returns without doing
    // anything while the handle is set.
    fsdbagg_standby_hdl = nullptr;
    // A result of 0 doesn't prove that a new client exists: if, say, the role is no longer
    // standby, activation returns 0 and the handle stays null.
    const int rc = fsdbagg_standby_activate();
    if (rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "D", "failed to fsdbagg_standby_init Error %lx ", static_cast<uint64_t>(rc));
        fsdbagg_raise_standby_init_failure(static_cast<uint32_t>(rc));
    }
    return rc;
}

// Empties the standby's mirror when a different active process is found. The rack count is set to
// 0 with it, so the count and the records agree before the new active's updates add racks again.
void fsdbagg_standby_remove_all_racks(void) {
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDBAGG %s Enter", __func__);
    fsdbagg_free_all_racks();
    router().num_racks = 0;
}

namespace {

// The ASICs' states as the active reported them.
void copy_asic_states(fsdb_card_db &c, const fsdb_card_state_info *s) {
    // Loops by c.num_asics, so the caller has to store the reported count first; with the old
    // count, ASICs would be missed or stale ones touched. The message has one num_links for the
    // card, and each ASIC gets that same value.
    for (uint32_t i = 0; i < asics_of(c); i++) {
        fsdb_asic_db &a = c.asic[i];
        fsdb_set_asic_oper_state(&a, s->asic_oper_state[i], &c);
        a.num_links = s->num_links;
        // Not every ASIC has a plane record; where the pointer is null the reported unicast and
        // multicast plane states are dropped.
        if (fsdb_asic_pla *pla = c.asic_pla[i]; pla != nullptr) {
            pla->uc_plane_state = s->uc_plane_state[i];
            pla->mc_plane_state = s->mc_plane_state[i];
        }
    }
}

// A folded plane folds its even-odd pair; any other mode unfolds it.
void fold_plane(uint32_t plane, uint32_t mode) {
    if (mode == FSDBAGG_PLANE_MODE_FOLD) {
        // Clearing the lowest bit gives the even plane of the pair: planes 4 and 5 both give 4, so
        // a report for either one folds records 4 and 5.
        const uint32_t even = plane & ~1u;
        // Guards a last plane without a partner: with 13 records, plane 12 would need record 13,
        // so nothing is folded.
        if (even + 1 < FSDB_MAX_PLANES) {
            fsdbagg_plane_config[even].folded = 1;
            fsdbagg_plane_config[even].num_instances = 1;
            fsdbagg_plane_config[even + 1].folded = 1;
            fsdbagg_plane_config[even + 1].num_instances = 1;
            fsdbagg_plane_config[even + 1].mode = FSDBAGG_PLANE_MODE_FOLD;
        }
    } else {
        fsdbagg_plane_config[plane].folded = 0;
        fsdbagg_plane_config[plane].num_instances = 0;
    }
}

// The admin state of every ASIC slot: a set bit is down.
void copy_asic_admin(fsdb_card_db &c, uint32_t flags) {
    // Covers all FSDB_MAX_ASICS slots and not just the card's own ASICs. Flags of 5 (binary 101)
    // put slots 0 and 2 down and every other slot up.
    for (uint32_t a = 0; a < FSDB_MAX_ASICS; a++) {
        const uint32_t want = (flags >> a & 1u) ? FSDB_ASIC_ADMIN_DOWN : FSDB_ASIC_ADMIN_UP;
        // The setter is called only on a real change, so replaying the same card state over and
        // over doesn't go through it each time.
        if (c.asic[a].admin_state != want) fsdb_set_asic_admin_state(&c.asic[a], want);
    }
}

}  // namespace

int32_t fsdbagg_standby_proc_card_state(fsdb_card_state_info *s, fsdb_card_db **card_out) {
    fsdb_router_db &r = router();
    // Records whether the rack was missing on entry. It is also the value returned at the end, so
    // the first card of a new rack gives 1 even though it was stored, and the next card of that
    // rack gives 0.
    int32_t result = fsdbagg_rack(s->rack_num) == nullptr ? 1 : 0;
    if (result != 0) {
        // Checked before the rack is added, so a number out of range from the peer never creates a
        // record.
        if (s->rack_num > FSDB_MAX_RACK_NUM) return 1;
        if (fsdbagg_add_rack(s->rack_num, FSDBAGG_RACK_TYPE_UNSET, FSDBAGG_RACK_TYPE_UNSET) != 0) return 1;
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sd", "FSDBAGG %s new rack (%d) added", __func__, s->rack_num);
    }
    fsdb_rack_db *rk = fsdbagg_rack(s->rack_num);
    // The slot number comes from the peer and indexes the card array below, so it has to be
    // checked first. The early return leaves card_out untouched.
    if (rk == nullptr || s->slot_num >= FSDB_MAX_SLOTS) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdd", "FSDBAGG %s Nocardyet!!! (%d.%d)", __func__, s->rack_num, s->slot_num);
        return result;
    }
    // The reference is taken before the card may be created, and everything below writes through
    // it, so the creation has to fill this same record in place and not replace it.
    fsdb_card_db &c = rk->card[s->slot_num];
    // A card that is valid but not yet synchronised with the aggregator is also built anew. If the
    // creation fails, its code goes back to the caller and card_out isn't set.
    if (!c.valid || !c.agg_sync) {
        if (s->num_asics > 0)
            FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sddd", "FSDBAGG  %s Adding (stdby) in %d/%d num_asics %d ", __func__,
                          s->rack_num, s->slot_num, s->num_asics);
        if (int rc = fsdbagg_create_card_db_for_card_type(s->card_type, s->rack_num, s->slot_num, s->num_asics,
                                                          s->pd_card_type);
            rc != 0)
            return rc;
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sdd", "FSDBAGG %s new card (%d.%d) added", __func__, s->rack_num, s->slot_num);
    }
    if (card_out != nullptr) *card_out = &c;
    // The decoder bounded the ASIC and link counts by the records.
    c.num_asics = s->num_asics;
    // Comes after the assignment of c.num_asics, which sets how many ASICs it copies.
    copy_asic_states(c, s);
    c.admin_state = s->admin_state;
    c.cxp_admin_state = s->cxp_admin_flag;
    c.ppu_flag = s->ppu_flag;
    c.ppu_in_progress = s->ppu_in_progress;
    c.ppu_state = s->ppu_state;
    c.card_state_rcvd = 1;
    const bool fabric = fsdbagg_is_fabric_card(c.card_type);
    const uint32_t plane = s->plane_num;
    // Kept as a flag because both the trace and the update below index fsdbagg_plane_config with
    // the plane; the trace prints mode 0 for a plane out of range.
    const bool plane_ok = plane < FSDB_MAX_PLANES;
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sddddddd",
                  "FSDB %s received update from active for card %d/%d  type %d, plane %d, is_FC %d, plane_mode %d "
                  "plane_cfg.plane_mode %d",
                  __func__, s->rack_num, s->slot_num, s->card_type, plane, fabric ? 1 : 0, s->plane_mode,
                  plane_ok ? fsdbagg_plane_config[plane].mode : 0);
    // A plane number from the peer indexes the 13 plane records: only those.
    if (fabric && plane_ok && s->plane_mode != fsdbagg_plane_config[plane].mode) {
        c.plane_mode = s->plane_mode;
        fsdbagg_plane_config[plane].mode = s->plane_mode;
        fold_plane(plane, s->plane_mode);
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sddd", "FSDB %s received update from active for card %d/%d  plane_mode %d ",
                      __func__, s->rack_num, s->slot_num, s->plane_mode);
    }
    if (fsdbagg_is_cluster_card(c.card_type)) {
        FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sdd", "AGG STBY %s: set num_planes of ZSM cluster %d, prev_num_planes %d",
                      __func__, s->num_planes, c.num_planes);
        fabric_hal_set_cluster_planes(s->num_planes);
    }
    copy_asic_admin(c, s->asic_admin_flag);
    // One bit per plane, turned into 0 or 1: a flag word of 9 (binary 1001) sets planes 0 and 3 to
    // 1 and the others to 0. This is router state and not card state, so each card update writes
    // it again and the latest one counts.
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++) r.plane_admin_state[p] = s->plane_admin_flag >> p & 1u;
    return result;
}

uint32_t fsdbagg_standby_proc_link_info(fsdb_link_db *link, uint32_t type, fsdb_card_db **card_out) {
    const fsdb_link_id &id = link->this_link;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    // The check comes before any indexing, since rack, slot, ASIC and link numbers all come from
    // the peer. It also yields the card and ASIC records used below; on failure nothing is written
    // and card_out is left as it was.
    if (uint32_t rc = fsdb_is_this_link_valid(id.asic_id.rack_num, id.asic_id.slot_num, id.asic_id.asic_instance,
                                              id.link_num, nullptr, &c, &a);
        rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdddd", "FSDBAGG %s invlink (%d.%d.%d.%d) ", __func__, id.asic_id.rack_num,
                      id.asic_id.slot_num, id.asic_id.asic_instance, id.link_num);
        return rc;
    }
    if (card_out != nullptr) *card_out = c;
    // Whatever isn't FSDB_LINK_TYPE_RX is treated as a transmit link.
    fsdb_link_db &rec = type == FSDB_LINK_TYPE_RX ? a->rx_links[id.link_num] : a->tx_links[id.link_num];
    rec.this_link = link->this_link;
    // The copied identity carries its own link_type, which is replaced by the direction the
    // decoder named, so the record agrees with the array it sits in. Fields of the record that
    // aren't assigned here keep their values.
    rec.this_link.link_type = type;
    rec.neig_link = link->neig_link;
    rec.error_state = link->error_state;
    rec.admin_state = link->admin_state;
    return 0;
}

void fsdbagg_plane_stats_notify_standby_cb(fsdbagg_handle *, gensc_fsdb_plane_stats_standby_notify *msg) {
    if (msg == nullptr) return;
    fsdb_router_db &r = router();
    gensc_fsdb_plane_stats_standby *st = nullptr;
    const uint32_t ns = gensc_fsdb_plane_stats_standby_notify_get_plane_stats(msg, &st);
    for (uint32_t i = 0; st != nullptr && i < ns; i++) {
        const uint32_t p = st[i].plane_id;
        // Skips a plane the router doesn't have and goes on with the rest, so a bad id costs one
        // entry and not the whole message.
        if (p >= fsdbagg_num_planes()) continue;
        stats_from_msg(r.plane_stats[p], st[i].stats);
        stats_from_msg(r.plane_stats_saved[p], st[i].saved_stats);
    }
    gensc_fsdbagg_plane_status *ps = nullptr;
    const uint32_t np = gensc_fsdb_plane_stats_standby_notify_get_plane_status(msg, &ps);
    // Plane ids aren't checked here because the decoder function checks each one itself.
    for (uint32_t i = 0; ps != nullptr && i < np; i++) fsdbagg_decode_plane_status_standby(&ps[i]);
    // The four upgrade values are taken only if present, so a message without one leaves the
    // mirrored value as it is and doesn't reset it to 0.
    if (msg->has.ppu_in_progress) r.ppu_in_progress = msg->ppu_in_progress ? 1 : 0;
    if (msg->has.ppu_current_plane) r.ppu_plane = msg->ppu_current_plane;
    if (msg->has.ppu_planes_required) r.ppu_max_planes = msg->ppu_planes_required;
    if (msg->has.ppu_force) r.ppu_force = msg->ppu_force ? 1 : 0;
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "sddd", "FSDBAGG %s %d planes, ppu %d plane %d", __func__, np, r.ppu_in_progress,
                  r.ppu_plane);
}

void fsdbagg_bport_stats_notify_standby_cb(fsdbagg_handle *, gensc_fsdb_bport_stats_standby_notify *msg) {
    if (msg == nullptr) return;
    gensc_fsdb_bport_stats_standby *st = nullptr;
    const uint32_t n = gensc_fsdb_bport_stats_standby_notify_get_bport_stats(msg, &st);
    for (uint32_t i = 0; st != nullptr && i < n; i++) {
        fsdb_card_db *c = nullptr;
        // The port number is checked first because it indexes the card's arrays; the slot check
        // then supplies the card pointer, which is used only when that check returns 0.
        if (st[i].bport_id >= FSDB_MAX_CXP || fsdb_is_this_slot_valid(st[i].rack_num, st[i].slot_num, nullptr, &c) != 0)
            continue;
        bport_stats_from_msg(c->bport_stats[st[i].bport_id], st[i].stats);
        bport_stats_from_msg(c->bport_stats_clear[st[i].bport_id], st[i].saved_stats);
    }
}

// ---- plane status ----

void fsdbagg_encode_plane_status_standby(gensc_fsdbagg_plane_status *m, uint32_t p) {
    const fsdb_router_db &r = router();
    gensc_fsdbagg_plane_status_init(m);
    // The message is already initialised here, so for a plane out of range the caller gets an
    // empty one and not stale memory.
    if (p >= FSDB_MAX_PLANES) return;
    gensc_fsdbagg_plane_status_set_plane_id(m, p);
    gensc_fsdbagg_plane_status_set_uc_plane_state(m, r.ucast_plane_state[p]);
    gensc_fsdbagg_plane_status_set_mc_plane_state(m, r.mcast_plane_state[p]);
    gensc_plane_cnt uc, mc;
    gensc_plane_cnt_init(&uc);
    gensc_plane_cnt_set_up_cnt(&uc, r.uc_plane_transitions[p].up);
    // The message has one "someup" word for both kinds of traffic: for unicast it carries
    // mcast_down, for multicast partial_up. The decoder puts it back in the same places.
    gensc_plane_cnt_set_someup_cnt(&uc, r.uc_plane_transitions[p].mcast_down);
    gensc_plane_cnt_set_down_cnt(&uc, r.uc_plane_transitions[p].down);
    gensc_plane_cnt_init(&mc);
    gensc_plane_cnt_set_up_cnt(&mc, r.mc_plane_transitions[p].up);
    gensc_plane_cnt_set_someup_cnt(&mc, r.mc_plane_transitions[p].partial_up);
    gensc_plane_cnt_set_down_cnt(&mc, r.mc_plane_transitions[p].down);
    gensc_fsdbagg_plane_status_set_uc_cnt(m, &uc);
    gensc_fsdbagg_plane_status_set_mc_cnt(m, &mc);
}

void fsdbagg_decode_plane_status_standby(const gensc_fsdbagg_plane_status *m) {
    fsdb_router_db &r = router();
    // Two limits apply: the number of planes the HAL allows on this chassis and the size of the
    // arrays. The second still protects the indexing if the HAL were to report more.
    if (m == nullptr || m->plane_id >= fabric_hal_max_num_fcs_per_lcc() || m->plane_id >= FSDB_MAX_PLANES) return;
    const uint32_t p = m->plane_id;
    r.ucast_plane_state[p] = m->uc_plane_state;
    r.mcast_plane_state[p] = m->mc_plane_state;
    // The braces fill the transition record by member order, up, middle count, down, so reordering
    // those members would silently swap the counts. Absent counts leave the old ones in place.
    if (gensc_fsdbagg_plane_status_has_uc_cnt(m))
        r.uc_plane_transitions[p] = {m->uc_cnt.up_cnt, m->uc_cnt.someup_cnt, m->uc_cnt.down_cnt};
    if (gensc_fsdbagg_plane_status_has_mc_cnt(m))
        r.mc_plane_transitions[p] = {m->mc_cnt.up_cnt, m->mc_cnt.someup_cnt, m->mc_cnt.down_cnt};
}

// ---- active side: what the standby echoes ----

int32_t fsdbagg_proc_card_state_from_standby(fsdb_card_state_info *s, fsdb_card_db **card_out) {
    // Only compares: the active's database is never changed by an echo. An unknown slot, or a card
    // not yet synchronised, gives FSDBAGG_ERR_SLOT_RANGE and so can be told from a real
    // difference, which gives FSDBAGG_ERR_STANDBY_DIFFERS.
    const fsdb_router_db &r = router();
    fsdb_card_db *c = nullptr;
    if (s->rack_num > FSDB_MAX_RACK_NUM || s->slot_num >= FSDB_MAX_SLOTS ||
        fsdb_is_this_slot_valid(s->rack_num, s->slot_num, nullptr, &c) != 0 || !c->agg_sync)
        return FSDBAGG_ERR_SLOT_RANGE;
    if (card_out != nullptr) *card_out = c;
    bool differ = s->admin_state != c->admin_state || s->cxp_admin_flag != c->cxp_admin_state;
    const bool fabric = fsdbagg_is_fabric_card(c->card_type);
    // The loops stop at the first difference, since only the fact that there is one gets reported.
    for (uint32_t i = 0; i < asics_of(*c) && !differ; i++) {
        const fsdb_asic_db &a = c->asic[i];
        differ = a.num_links != s->num_links || a.oper_state != s->asic_oper_state[i];
        // Plane states are compared only on fabric cards, and only for ASICs that have a plane
        // record.
        if (fabric && c->asic_pla[i] != nullptr)
            differ = differ || c->asic_pla[i]->uc_plane_state != s->uc_plane_state[i] ||
                     c->asic_pla[i]->mc_plane_state != s->mc_plane_state[i];
        // A set bit means down, as in copy_asic_admin. Both sides are reduced to "is down" before
        // comparing, so any admin state other than down matches a clear bit.
        differ = differ || (a.admin_state == FSDB_ASIC_ADMIN_DOWN) != ((s->asic_admin_flag >> i & 1u) != 0);
    }
    for (uint32_t p = 0; p < fsdbagg_num_planes() && !differ; p++)
        differ = (r.plane_admin_state[p] == 1) != ((s->plane_admin_flag >> p & 1u) != 0);
    return differ ? FSDBAGG_ERR_STANDBY_DIFFERS : 0;
}

uint32_t fsdbagg_proc_link_info_from_standby(fsdb_link_db *link, uint32_t type, fsdb_card_db **card_out) {
    const fsdb_link_id &id = link->this_link;
    fsdb_card_db *c = nullptr;
    fsdb_asic_db *a = nullptr;
    if (uint32_t rc = fsdb_is_this_link_valid(id.asic_id.rack_num, id.asic_id.slot_num, id.asic_id.asic_instance,
                                              id.link_num, nullptr, &c, &a);
        rc != 0)
        return rc;
    if (card_out != nullptr) *card_out = c;
    const fsdb_link_db &rec = type == FSDB_LINK_TYPE_RX ? a->rx_links[id.link_num] : a->tx_links[id.link_num];
    // Works on a copy so that the decoder's link stays unchanged. The link type is taken from the
    // record because the direction came as an argument and already chose the array; a different
    // type field alone therefore isn't counted as a difference.
    fsdb_link_db echo = *link;
    echo.this_link.link_type = rec.this_link.link_type;
    return fsdb_is_compare_link_info(&echo, &rec) != 0 ? FSDBAGG_ERR_STANDBY_DIFFERS : 0;
}

namespace {

// In these two callbacks the user pointer is a pointer to a card pointer, while the standby's
// callbacks take a ReplayCtx. The casts aren't checked, so each pair of callbacks must be passed
// with its own kind of context.
int32_t echo_card_cb(fsdb_card_state_info *s, void *user, uint8_t, void *) {
    return fsdbagg_proc_card_state_from_standby(s, static_cast<fsdb_card_db **>(user));
}

int32_t echo_link_cb(fsdb_link_db *link, uint32_t type, void *user, uint8_t) {
    return static_cast<int32_t>(fsdbagg_proc_link_info_from_standby(link, type, static_cast<fsdb_card_db **>(user)));
}

}  // namespace

uint32_t fsdbagg_standby_echo_differences(const gensc_fsdb_topo_update *msg) {
    fsdb_router_db &r = router();
    // Saved before the decode, which overwrites it, and put back right after.
    const uint32_t mode = r.fabric_mode;
    uint32_t invalid = 0, status = 0;
    fsdb_card_db *card = nullptr;
    fsdb_decode_topo_update(msg, echo_card_cb, echo_link_cb, &invalid, &status, &card, 0);
    // The decoding takes the echoed fabric mode; the active keeps its own,
    // and the decoder has counted a difference.
    r.fabric_mode = mode;
    // A non-zero status in the echo counts as one more: 2 invalid records with status 1 give 3. A
    // result of 0 means that the echo agrees.
    if (status != 0) invalid++;
    return invalid;
}

// ---- active side: the senders ----

void fsdbagg_plane_stats_updates(uint32_t plane_mask) {
    fsdbagg_client_handle *h = standby_handle();
    // Updates are dropped, not queued, while no standby is connected.
    if (h == nullptr) return;
    const fsdb_router_db &r = router();
    const uint32_t planes = fsdbagg_num_planes();
    // Both arrays hold FSDB_MAX_PLANES entries and are filled by the router's plane count, which
    // therefore must not exceed it.
    gensc_fsdb_plane_stats_standby stats[FSDB_MAX_PLANES];
    gensc_fsdbagg_plane_status status[FSDB_MAX_PLANES];
    uint32_t ns = 0;
    for (uint32_t p = 0; p < planes; p++) {
        // The status of every plane is sent, whatever the mask; the mask selects only the
        // statistics. With a mask of 0 the message still carries plane status and upgrade values.
        fsdbagg_encode_plane_status_standby(&status[p], p);
        if (!(plane_mask >> p & 1u)) continue;
        // Selected planes are packed at the front, so the index is not the plane number. With 4
        // planes and a mask of 5, stats[0] is plane 0, stats[1] is plane 2 and ns is 2, while
        // status has 4 entries. The plane_id set below tells the standby which is which.
        gensc_fsdb_plane_stats_standby &s = stats[ns++];
        gensc_fsdb_plane_stats_standby_init(&s);
        gensc_fsdb_plane_stats_standby_set_plane_id(&s, p);
        gensc_fsdb_plane_stats cur, saved;
        stats_to_msg(&cur, r.plane_stats[p]);
        stats_to_msg(&saved, r.plane_stats_saved[p]);
        gensc_fsdb_plane_stats_standby_set_stats(&s, &cur);
        gensc_fsdb_plane_stats_standby_set_saved_stats(&s, &saved);
    }
    gensc_fsdb_plane_stats_standby_notify msg;
    gensc_fsdb_plane_stats_standby_notify_init(&msg);
    if (ns > 0) gensc_fsdb_plane_stats_standby_notify_set_plane_stats(&msg, stats, ns);
    if (planes > 0) gensc_fsdb_plane_stats_standby_notify_set_plane_status(&msg, status, planes);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_in_progress(&msg, r.ppu_in_progress != 0);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_current_plane(&msg, r.ppu_plane);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_planes_required(&msg, r.ppu_max_planes);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_force(&msg, r.ppu_force != 0);
    if (int rc = fsdbagg_plane_stats_standby_notify(h, &msg); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s send failed %d", __func__, rc);
}

void fsdbagg_bport_stats_standby_sync(uint32_t rack) {
    fsdbagg_client_handle *h = standby_handle();
    fsdb_rack_db *rk = fsdbagg_rack(rack);
    if (h == nullptr || rk == nullptr) return;
    std::vector<gensc_fsdb_bport_stats_standby> el;
    for (uint32_t slot = 0; slot < FSDB_MAX_SLOTS; slot++) {
        const fsdb_card_db &c = rk->card[slot];
        // Only fabric and cluster cards contribute port statistics; each of them adds FSDB_MAX_CXP
        // entries, with current and saved counts side by side.
        if (!c.valid || !(fsdbagg_is_fabric_card(c.card_type) || fsdbagg_is_cluster_card(c.card_type))) continue;
        for (uint32_t p = 0; p < FSDB_MAX_CXP; p++) {
            gensc_fsdb_bport_stats_standby s;
            gensc_fsdb_bport_stats_standby_init(&s);
            gensc_fsdb_bport_stats_standby_set_rack_num(&s, rack);
            gensc_fsdb_bport_stats_standby_set_slot_num(&s, slot);
            gensc_fsdb_bport_stats_standby_set_bport_id(&s, p);
            gensc_fsdb_bport_stats cur, saved;
            bport_stats_to_msg(&cur, c.bport_stats[p]);
            bport_stats_to_msg(&saved, c.bport_stats_clear[p]);
            gensc_fsdb_bport_stats_standby_set_stats(&s, &cur);
            gensc_fsdb_bport_stats_standby_set_saved_stats(&s, &saved);
            el.push_back(s);
        }
    }
    if (el.empty()) return;
    gensc_fsdb_bport_stats_standby_notify msg;
    gensc_fsdb_bport_stats_standby_notify_init(&msg);
    // The vector's storage is handed over only after the last push_back, because growing the
    // vector may move it.
    gensc_fsdb_bport_stats_standby_notify_set_bport_stats(&msg, el.data(), static_cast<uint32_t>(el.size()));
    if (int rc = fsdbagg_bport_stats_standby_notify(h, &msg); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sdd", "FSDBAGG %s rack %d send failed %d", __func__, rack, rc);
}

void fsdbagg_rack_conn_standby_sync(void) {
    fsdb_router_db &r = router();
    fsdbagg_client_handle *h = standby_handle();
    if (h == nullptr) {
        // The retry flag is set only by a failed send. With no standby, or no rack to report,
        // there is nothing to repeat, so an old request is dropped.
        r.rack_conn_stby_sync_retry = 0;
        return;
    }
    std::vector<gensc_fsdbagg_rack_conn_info> el;
    // The upper end is included: FSDB_MAX_RACK_NUM is itself a usable rack number, as it is in the
    // range check that precedes adding a rack.
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) {
        const fsdb_rack_db *rk = fsdbagg_rack(rack);
        if (rk == nullptr) continue;
        gensc_fsdbagg_rack_conn_info e;
        gensc_fsdbagg_rack_conn_info_init(&e);
        gensc_fsdbagg_rack_conn_info_set_rack_num(&e, rack);
        gensc_fsdbagg_rack_conn_info_set_serial_num(&e, rk->serial);
        gensc_fsdbagg_rack_conn_info_set_conn_state(&e, rk->conn_state);
        el.push_back(e);
    }
    if (el.empty()) {
        r.rack_conn_stby_sync_retry = 0;
        return;
    }
    gensc_fsdbagg_rack_conn_notify msg;
    gensc_fsdbagg_rack_conn_notify_init(&msg);
    gensc_fsdbagg_rack_conn_notify_set_rack_conn_info(&msg, el.data(), static_cast<uint32_t>(el.size()));
    const int rc = fsdbagg_rack_conn_notify(h, &msg);
    // Written after every attempt, so a later success also clears the flag that an earlier failure
    // set.
    r.rack_conn_stby_sync_retry = rc != 0 ? 1 : 0;
    if (rc != 0) FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s send failed %d", __func__, rc);
}

void fsdbagg_router_update_to_standby(uint32_t fabric_mode, uint32_t apply) {
    fsdbagg_client_handle *h = standby_handle();
    if (h == nullptr) return;
    gensc_fsdbagg_router_state_notify msg;
    gensc_fsdbagg_router_state_notify_init(&msg);
    gensc_fsdbagg_router_state_notify_set_fabric_mode(&msg, fabric_mode);
    gensc_fsdbagg_router_state_notify_set_apply(&msg, apply != 0);
    // The stored tuple goes with every router state, so fsdbagg_router_tuple_set has to be called
    // first if this update is to carry a new one; otherwise the previous tuple is sent again.
    gensc_fsdbagg_router_state_notify_set_tuple_mode(&msg, g_tuple.mode);
    gensc_fsdbagg_router_state_notify_set_tuple_key(&msg, g_tuple.key);
    gensc_fsdbagg_router_state_notify_set_tuple_value(&msg, g_tuple.value);
    // The sizes leave out the terminator, and they measure the stored text, which may already have
    // been cut by copy_text.
    gensc_fsdbagg_router_state_notify_set_tuple_key_size(&msg, static_cast<uint32_t>(strlen(g_tuple.key)));
    gensc_fsdbagg_router_state_notify_set_tuple_value_size(&msg, static_cast<uint32_t>(strlen(g_tuple.value)));
    if (int rc = fsdbagg_router_state_notify(h, &msg); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_HA_ERR, "sd", "FSDBAGG %s send failed %d", __func__, rc);
}

// Only stores the tuple and sends nothing. The texts are copied, so the caller may free its own
// afterwards; a null text is stored as empty and a long one is cut.
void fsdbagg_router_tuple_set(uint32_t mode, const char *key, const char *value) {
    g_tuple.mode = mode;
    copy_text(g_tuple.key, key);
    copy_text(g_tuple.value, value);
}

// Returns constant strings that the caller must not free. Codes it doesn't know, such as one from
// the management start, give the plain text "error".
const char *tmp_errkstrerror(int code) {
    switch (code) {
    case 0:
        return "success";
    case -1:
        return "connect failed";
    case FSDBAGG_ERR_STANDBY_HANDLE:
        return "handle creation failed";
    case FSDBAGG_ERR_NO_MEM:
        return "out of memory";
    default:
        return "error";
    }
}

// Unlike fsdbagg_standby_reset, this starts no new client. It drops the handle whatever the
// destroy returns and zeroes the tuple, which brings back mode 0 and empty texts as at program
// start.
void fsdbagg_standby_reset_state(void) {
    if (fsdbagg_standby_hdl != nullptr) fsdbagg_handle_destroy(fsdbagg_standby_hdl);
    fsdbagg_standby_hdl = nullptr;
    memset(&g_tuple, 0, sizeof g_tuple);
}
