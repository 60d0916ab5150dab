// The "fsdbagg" server: started and published once the configuration has
// been read; the client table of the rack servers and the standby, their
// registration and loss, the card updates sent to them and their answers,
// and the standby's bookkeeping on the active side.
#define FSDBAGG_TP_BASE 240
#include <errno.h>
#include <string.h>

#include "fsdbagg_internal.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"
#include "stubeng/publication.hpp"

extern "C" {
// Null until fsdbagg_srvr_init succeeds and set back to null when it fails, so a non-null value
// means the service is already up.
fsdbagg_server_handle *fsdbagg_srvr_hdl;
// Points into fsdbagg_client_db, not to separate storage. Registration sets it and release()
// clears it, both together with the router's ha_peer_connected, so the two must change as a pair.
fsdbagg_client_entry *fsdbagg_standby_client;
}

namespace {

// Static because fsdbagg_server_activate is handed the address of its desc, which then stays valid
// after fsdbagg_srvr_init returns.
stubeng::publication g_publication;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// Finds the table entry that owns a connection handle. A null handle is turned away first, so it
// can't match an entry whose handle is null; a connection that has not registered yields null too.
fsdbagg_client_entry *entry_of(const fsdbagg_client_handle *h) {
    if (h == nullptr) return nullptr;
    for (fsdbagg_client_entry &e : fsdbagg_client_db)
        if (e.in_use && e.handle == h) return &e;
    return nullptr;
}

// Returns the first unused entry without claiming it: the caller has to set in_use before anything
// else asks for an entry, or the same one is handed out twice. Null means the table is full.
fsdbagg_client_entry *free_entry() {
    for (uint32_t i = 0; i < FSDBAGG_MAX_CLIENTS; i++)
        if (!fsdbagg_client_db[i].in_use) return &fsdbagg_client_db[i];
    return nullptr;
}

// The client leaves the table: its rack is no longer served, the standby gone.
void release(fsdbagg_client_entry &e) {
    // The standby check compares addresses, so it works for an entry in any state. It clears the
    // global before the entry is zeroed, otherwise fsdbagg_is_standby_connected would go on
    // reporting a standby that has left.
    if (&e == fsdbagg_standby_client) {
        fsdbagg_standby_client = nullptr;
        router().ha_peer_connected = 0;
    }
    // The back pointer is cleared only while it still names this entry, so releasing an entry
    // can't cut off another client that the rack record points to.
    if (e.rack != nullptr && e.rack->client == &e) e.rack->client = nullptr;
    // The index is the entry's position in the table, not client data, so it is carried across the
    // memset. Everything else goes to zero, including in_use, registered, the pending flags and
    // stby_sync_done, and the next client starts from a clean entry.
    const uint32_t index = e.index;
    memset(&e, 0, sizeof e);
    e.index = index;
}

// A new connection is traced and nothing more. It takes a table entry when it registers, in
// fsdbagg_fsdb_register_cb.
void connect_cb(fsdbagg_client_handle *client, fsdbagg_server_handle *, int status) {
    FSDBAGG_TRACE(status == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdD",
                  "FSDBAGG %s New client (nexi_status=%d), hdl=0x%p\n", __func__, status,
                  static_cast<const void *>(client));
}

// A lost client leaves the table, and its handle goes with it whether or
// not it had registered.
void disconnect_cb(fsdbagg_client_handle *client, int status) {
    FSDBAGG_TRACE(status == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdD",
                  "FSDBAGG %s client disconnect (nexi_status=%d), hdl=0x%p\n", __func__, status,
                  static_cast<const void *>(client));
    if (fsdbagg_client_entry *e = entry_of(client); e != nullptr) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "FSDBAGG %s rack %d lost its client\n", __func__, e->rack_num);
        // The entry is released before the handle is destroyed at the end, so the table no longer
        // refers to the handle by the time it goes.
        release(*e);
    } else if (fsdbagg_rack_conn_remove_client(client) == 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sD", "FSDBAGG %s rack-connection client 0x%p left\n", __func__,
                      reinterpret_cast<uint64_t>(client));
    } else if (fsdbagg_fabproxy_remove_client_entry(client) == 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sD", "FSDBAGG %s fabric proxy 0x%p left\n", __func__,
                      reinterpret_cast<uint64_t>(client));
    }
    fsdbagg_client_handle_destroy(client);
}

void error_cb(fsdbagg_client_handle *, fsdbagg_server_handle *, int error) {
    FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "FSDBAGG %s Received generic error =%d\n", __func__, error);
}

// Why a registration cannot be taken: FSDBAGG_REG_OK when it can.
uint32_t check_registration(const fsdbagg_client_entry *e, bool has_rack, uint32_t rack) {
    if (!has_rack) return FSDBAGG_REG_INVALID;
    // A connection keeps the rack number it first registered with. Repeating the same number is
    // accepted; a connection registered as rack 2 that now claims rack 5 is refused.
    if (e != nullptr && e->registered && e->rack_num != rack) return FSDBAGG_REG_INVALID;
    // There is one standby at a time. The one already held may register again, while a second
    // connection is refused until the first has been released.
    if (rack == FSDBAGG_STANDBY_RACK)
        return fsdbagg_standby_client != nullptr && fsdbagg_standby_client != e ? FSDBAGG_REG_INVALID : FSDBAGG_REG_OK;
    // A rack the card manager has not reported is added with placeholder
    // data, but only for rack numbers the platform has: a claim cannot make
    // the aggregator allocate records for any number it likes.
    if (!fsdbagg_rack_in_platform(rack)) return FSDBAGG_REG_INVALID;
    // Another live client on the same rack blocks the claim, the caller's own entry does not. A
    // restarted rack server can therefore register once its old connection has been released.
    const fsdbagg_client_entry *holder = fsdbagg_rack_client(rack);
    return holder != nullptr && holder != e ? FSDBAGG_REG_INVALID : FSDBAGG_REG_OK;
}

// Used for refusals as well as acceptance, and the fabric mode is filled in either way. A failed
// send is traced but not undone: the table stays as the registration left it.
void answer_registration(fsdbagg_client_handle *client, uint32_t status, uint32_t request_id) {
    gensc_fsdb_srvr_reg_resp resp;
    gensc_fsdb_srvr_reg_resp_init(&resp);
    gensc_fsdb_srvr_reg_resp_set_status(&resp, status);
    gensc_fsdb_srvr_reg_resp_set_fabric_mode(&resp, router().fabric_mode);
    if (int rc = fsdbagg_fsdb_registered(client, &resp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "FSDBAGG %s registration answer failed %d\n", __func__, rc);
}

// The echo confirms what it carries of the card state.
void confirm_card_state(fsdb_card_db &c, const gensc_fsdb_card_state &s) {
    const fsdb_router_db &r = router();
    // Bit p of plane_admin_flag stands for plane p being shut. With three planes, a flag of binary
    // 101, stored states 1, 0, 0 and a pending mask of binary 111, planes 0 and 1 agree and are
    // cleared; plane 2 is echoed as shut but stored as 0, so binary 100 remains.
    for (uint32_t p = 0; p < fsdbagg_num_planes(); p++) {
        const bool shut = (s.plane_admin_flag >> p & 1u) != 0;
        if (shut == (r.plane_admin_state[p] == 1)) c.plane_admin_pending &= ~(1u << p);
    }
    if (s.admin_state == c.admin_state) c.card_admin_pending = 0;
    if (s.cxp_admin_flag == c.cxp_admin_state) c.cxp_admin_pending = 0;
    // The same bit-per-item comparison for the ASICs, run over all FSDB_MAX_ASICS positions and
    // matched against the stored down state.
    for (uint32_t a = 0; a < FSDB_MAX_ASICS; a++) {
        const bool down = (s.asic_admin_flag >> a & 1u) != 0;
        if (down == (c.asic[a].admin_state == FSDB_ASIC_ADMIN_DOWN)) c.asic_admin_pending &= ~(1u << a);
    }
    if (s.plane_mode == c.plane_mode) c.plane_mode_pending = 0;
}

// An echoed link end whose admin state is the stored one is no longer pending.
void confirm_link(uint32_t rack, uint32_t slot, const gensc_fsdb_link_state_info &m, uint32_t type) {
    // The echo is decoded into a zeroed scratch record, so the stored link is not touched until
    // its identity and admin state have been compared.
    fsdb_link_db echo;
    memset(&echo, 0, sizeof echo);
    fsdb_get_link_info_from_resp(&echo, &m);
    const fsdb_link_id &id = echo.this_link;
    fsdb_asic_db *asic = nullptr;
    // The link numbers come from the peer's message and are used as array indexes below. They must
    // name the card the answer is for and pass the validity check, which also hands back the ASIC
    // record.
    if (id.asic_id.rack_num != rack || id.asic_id.slot_num != slot ||
        fsdb_is_this_link_valid(rack, slot, id.asic_id.asic_instance, id.link_num, nullptr, nullptr, &asic) != 0)
        return;
    fsdb_link_db &rec = type == FSDB_LINK_TYPE_RX ? asic->rx_links[id.link_num] : asic->tx_links[id.link_num];
    if (echo.admin_state != rec.admin_state) return;
    rec.admin_pending = 0;
    // The pending key is built from the stored link's own identity, with the link type set to the
    // end being confirmed, so the receive and transmit ends of one link are cleared separately.
    fsdb_link_id pending = rec.this_link;
    pending.link_type = type;
    fsdb_clear_link_admin_pending(pending);
}

// The card update encodes a line-card ASIC that is up with no receive link
// up as down, which a rack server is to hear; the standby mirrors the
// active, so it gets the ASIC states the active holds, and echoes them.
void mirror_asic_oper(uint32_t rack, uint32_t slot, gensc_fsdb_topo_update *msg) {
    fsdb_card_db *c = nullptr;
    gensc_fsdb_card_asic_oper *el = nullptr;
    if (!gensc_fsdb_topo_update_has_card_state(msg) || fsdb_is_this_slot_valid(rack, slot, nullptr, &c) != 0) return;
    const uint32_t n = gensc_fsdb_card_state_get_asic_oper(&msg->card_state, &el);
    for (uint32_t i = 0; el != nullptr && i < n; i++)
        if (el[i].asic_num < FSDB_MAX_ASICS)
            gensc_fsdb_card_asic_oper_set_oper_state(&el[i], c->asic[el[i].asic_num].oper_state);
}

}  // namespace

// ---- the server ----

int fsdbagg_srvr_init(void) {
    // Makes a repeated call harmless: the existing service is kept and success is returned.
    if (fsdbagg_srvr_hdl != nullptr) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s Service is already published\n", __func__);
        return 0;
    }
    if (fsdbagg_server_handle_create(&fsdbagg_srvr_hdl, fsdbagg_loopa) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "FSDBAGG SRVR %s HANDLE_CREATE_ERROR (errorcode=%d)\n", __func__, errno);
        // Reset so that a later call tries again instead of taking the service for published.
        fsdbagg_srvr_hdl = nullptr;
        return FSDBAGG_ERR_SRVR_HANDLE;
    }
    fsdbagg_server_handle *h = fsdbagg_srvr_hdl;
    // The callbacks are all installed before activation, so the first client to connect already
    // finds them in place.
    fsdbagg_server_set_connect_callback(h, connect_cb);
    fsdbagg_server_set_disconnect_callback(h, disconnect_cb);
    fsdbagg_server_set_error_callback(h, error_cb);
    fsdbagg_server_set_fsdb_register_callback(h, fsdbagg_fsdb_register_cb);
    fsdbagg_server_set_client_topo_update_request_callback(h, fsdbagg_client_topo_update_request_cb);
    fsdbagg_server_set_topo_update_response_callback(h, fsdbagg_topo_update_response_cb);
    fsdbagg_server_set_valid_fabid_response_callback(h, fsdbagg_valid_fabid_response_cb);
    fsdbagg_server_set_asic_pla_notify_callback(h, fsdbagg_asic_pla_update_cb);
    fsdbagg_server_set_asic_pla_response_callback(h, fsdbagg_asic_pla_response_cb);
    fsdbagg_server_set_plane_stats_notify_callback(h, fsdbagg_plane_stats_notify_cb);
    fsdbagg_server_set_bport_stats_notify_callback(h, fsdbagg_bport_stats_notify_cb);
    fsdbagg_server_set_plane_stats_clr_rsp_callback(h, fsdbagg_plane_stats_clr_rsp_cb);
    fsdbagg_server_set_bport_info_update_notify_callback(h, fsdbagg_bport_info_update_cb);
    fsdbagg_server_set_client_bundle_connection_update_request_callback(h, fsdbagg_bundle_connection_update_cb);
    fsdbagg_server_set_drvr_version_notify_callback(h, fsdbagg_drvr_version_notify_cb);
    fsdbagg_server_set_ppu_start_notify_callback(h, fsdbagg_ppu_start_notify_cb);
    fsdbagg_server_set_ucmc_ratio_response_callback(h, fsdbagg_ucmc_ratio_response_cb);
    fsdbagg_server_set_rack_conn_state_register_callback(h, fsdbagg_rack_conn_state_register_cb);
    fsdbagg_fabproxy_install(h);
    // Built from the router's address and this rack's number, so both must be set before this
    // function is called.
    g_publication.build(fsdbagg_router_info_db.ip_address, fsdbagg_my_rack_num);
    if (fsdbagg_server_activate(h, &g_publication.desc) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "FSDBAGG SRVR %s Bind Error \n", __func__);
        // The next activation makes a new handle; this one would only leak.
        fsdbagg_server_handle_destroy(h);
        fsdbagg_srvr_hdl = nullptr;
        return FSDBAGG_ERR_SRVR_BIND;
    }
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "FSDBAGG %s service published (rack %d)\n", __func__, fsdbagg_my_rack_num);
    return 0;
}

// ---- the client table ----

void fsdbagg_update_client_for_cmremove(fsdbagg_client_entry *entry) {
    if (entry == nullptr) return;
    // The handle is saved first because release() zeroes the entry that holds it.
    fsdbagg_client_handle *h = entry->handle;
    release(*entry);
    if (h != nullptr) fsdbagg_client_handle_destroy(h);
}

// The in_use test matters here: a released entry is all zeros and would otherwise match a search
// for rack 0. Unlike fsdbagg_rack_client, this does not ask whether the client is registered, and
// it also finds the standby under FSDBAGG_STANDBY_RACK.
fsdbagg_client_entry *fsdbagg_find_client_by_rack_num(uint32_t rack) {
    for (fsdbagg_client_entry &e : fsdbagg_client_db)
        if (e.in_use && e.rack_num == rack) return &e;
    return nullptr;
}

fsdbagg_client_entry *fsdbagg_find_client_by_client_handle(const fsdbagg_client_handle *handle) {
    return entry_of(handle);
}

// Goes through the rack record instead of scanning the table, and returns a client only if it is
// registered and has a handle, so callers can send to the result directly. The standby is not
// linked to a rack record by its registration and is not found this way.
fsdbagg_client_entry *fsdbagg_rack_client(uint32_t rack) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr || r->client == nullptr) return nullptr;
    fsdbagg_client_entry *e = static_cast<fsdbagg_client_entry *>(r->client);
    return e->in_use && e->registered && e->handle != nullptr ? e : nullptr;
}

// ---- registration ----

void fsdbagg_fsdb_register_cb(fsdbagg_client_handle *client, gensc_fsdb_srvr_reg *msg, uint32_t request_id) {
    fsdb_router_db &r = router();
    const bool has_rack = msg != nullptr && msg->has.rack_num;
    // The value for a missing rack number is never looked up, since check_registration refuses on
    // has_rack first.
    const uint32_t rack = has_rack ? msg->rack_num : UINT32_MAX;
    fsdbagg_client_entry *e = entry_of(client);
    uint32_t status = check_registration(e, has_rack, rack);
    // An entry is claimed only after the checks pass, so a refused newcomer uses up no place in
    // the table. A client registering again keeps the entry it has.
    if (status == FSDBAGG_REG_OK && e == nullptr) {
        e = free_entry();
        if (e == nullptr) {
            status = FSDBAGG_REG_NO_ENTRY;
        } else {
            e->in_use = 1;
            e->index = static_cast<uint32_t>(e - fsdbagg_client_db);
            e->handle = client;
        }
    }
    if (status != FSDBAGG_REG_OK) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sdd", "FSDBAGG %s Registration for rack %d refused (%d)\n", __func__,
                      has_rack ? static_cast<int32_t>(rack) : -1, status);
        answer_registration(client, status, request_id);
        return;
    }
    // From here msg is known to be non-null: a null message gives has_rack false and was refused
    // above.
    e->rack_num = rack;
    e->rack_type = msg->rack_type;
    e->registered = 1;
    e->fabid_pending = 1;
    if (rack == FSDBAGG_STANDBY_RACK) {
        // Read before the pointer is overwritten. A standby that registers again on the same
        // connection is answered, but the cards are not all marked for it a second time.
        const bool first = fsdbagg_standby_client == nullptr;
        fsdbagg_standby_client = e;
        e->rack = nullptr;
        r.ha_peer_connected = 1;
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s Standby aggregator registered\n", __func__);
        answer_registration(client, FSDBAGG_REG_OK, request_id);
        if (first) fsdbagg_set_standby_updated_needed_for_all();
        // The standby gets its cards at once, as a rack server does.
        if (!r.holdoff) fsdbagg_process_timeout_for_msgs(0, 0);
        return;
    }
    e->ucmc_pending = FSDBAGG_UCMC_DUE;
    fsdb_rack_db *rk = fsdbagg_rack(rack);
    if (rk == nullptr) {
        // Placeholder data: no card-manager state, the rack type of its
        // number, the card manager's placeholder serial; the card manager's
        // report of the rack replaces them.
        if (int rc = fsdbagg_add_rack(rack, FSDBAGG_RACK_STATE_UNKNOWN, FSDBAGG_RACK_TYPE_UNSET); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sdd", "FSDBAGG %s Registration for rack %d refused: no record (%d)\n",
                          __func__, rack, rc);
            // The entry was already marked in use and registered, so it has to be given back
            // before the refusal is sent; otherwise it would hold the rack number without a rack
            // record.
            release(*e);
            answer_registration(client, FSDBAGG_REG_INVALID, request_id);
            return;
        }
        fsdbagg_set_rack_serial_num(rack, FSDBAGG_NO_SERIAL);
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "FSDBAGG %s rack %d added with placeholder data\n", __func__, rack);
        rk = fsdbagg_rack(rack);
    }
    // The two records now point at each other. fsdbagg_rack_client depends on the rack's pointer
    // to the client, and release() uses the entry's pointer to the rack to undo it.
    e->rack = rk;
    rk->client = e;
    rk->agg_wait_ms = 0;
    rk->agg_retry = 0;
    // The new rack server gets everything again.
    for (fsdb_card_db &c : rk->card)
        if (c.valid) c.update_required = 1;
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "FSDBAGG %s Rack %d registered\n", __func__, rack);
    // The answer is sent before the topology request below, and it is sent during holdoff too;
    // holdoff delays the request, not the registration.
    answer_registration(client, FSDBAGG_REG_OK, request_id);
    if (r.holdoff) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s holdoff set: topology request deferred\n", __func__);
        return;
    }
    fsdbagg_all_racks_topo_update_request();
}

// ---- the UC/MC ratio ----

// The router's ratio goes to each registered rack server once it is due
// (registration, a new ratio) and is due again until an answer carries it:
// the rack server passes it on to its drivers.
int fsdbagg_send_ucmc_ratio(void) {
    // An entry moves from due to asked when the send is accepted, and an asked entry is skipped
    // until its answer arrives. A failed send leaves it due for the next call. The loop carries on
    // past a failure, and the first error is the one returned.
    const uint32_t ratio = router().ucmc_ratio;
    int result = 0;
    for (fsdbagg_client_entry &e : fsdbagg_client_db) {
        if (!e.in_use || !e.registered || e.handle == nullptr || &e == fsdbagg_standby_client ||
            e.ucmc_pending != FSDBAGG_UCMC_DUE)
            continue;
        gensc_fsdb_set_ucmc_ratio msg;
        gensc_fsdb_set_ucmc_ratio_init(&msg);
        gensc_fsdb_set_ucmc_ratio_set_ucmc_ratio(&msg, ratio);
        const int rc = fsdbagg_ucmc_ratio_request(e.handle, &msg, e.rack_num);
        FSDBAGG_TRACE(rc == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sddd", "FSDBAGG %s ratio %d to rack %d: %d\n",
                      __func__, ratio, e.rack_num, rc);
        if (rc == 0)
            e.ucmc_pending = FSDBAGG_UCMC_ASKED;
        else if (result == 0)
            result = rc;
    }
    return result;
}

// An unchanged ratio returns early, so rack servers that already hold it are not asked again. This
// only marks the clients as due; fsdbagg_send_ucmc_ratio does the sending.
void fsdbagg_set_ucmc_ratio(uint32_t ratio) {
    fsdb_router_db &r = router();
    if (r.ucmc_ratio == ratio) return;
    r.ucmc_ratio = ratio;
    for (fsdbagg_client_entry &e : fsdbagg_client_db)
        if (e.in_use && e.registered && &e != fsdbagg_standby_client) e.ucmc_pending = FSDBAGG_UCMC_DUE;
}

namespace {

// Receives the decoded ratio; user is the address of the caller's local variable.
void store_ucmc_answer(void *user, uint32_t ratio) { *static_cast<uint32_t *>(user) = ratio; }

}  // namespace

void fsdbagg_ucmc_ratio_response_cb(fsdbagg_client_handle *client, gensc_fsdb_set_ucmc_ratio_response *msg, bool,
                                    int status, uint64_t) {
    fsdbagg_client_entry *e = entry_of(client);
    if (e == nullptr || !e->registered) return;
    // If the decoder delivers no ratio, UINT32_MAX stays in place and shows as -1 in the trace.
    uint32_t answer_status = 0, ratio = UINT32_MAX;  // an answer without status reports none
    const int32_t rc = status == 0 && msg != nullptr
                           ? fsdb_decode_ucmc_ratio_response(msg, &answer_status, store_ucmc_answer, &ratio)
                           : -1;
    // A failed answer, or one for an earlier ratio, leaves it due.
    const bool done = rc == 0 && answer_status == 0 && ratio == router().ucmc_ratio;
    e->ucmc_pending = done ? FSDBAGG_UCMC_DONE : FSDBAGG_UCMC_DUE;
    FSDBAGG_TRACE(done ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sddd", "FSDBAGG %s rack %d holds ratio %d (%d)\n",
                  __func__, e->rack_num, static_cast<int32_t>(ratio),
                  rc != 0 ? rc : static_cast<int32_t>(answer_status));
}

// ---- card updates ----

int32_t fsdbagg_send_card_update_req(void *, uint32_t slot, uint32_t num_pairs, gensc_fsdb_topo_update *msg, void *user,
                                     uint32_t) {
    fsdbagg_client_entry *e = static_cast<fsdbagg_client_entry *>(user);
    if (e == nullptr || e->handle == nullptr || msg == nullptr) return -1;
    const uint32_t rack = msg->card_state.rack_num;
    if (e == fsdbagg_standby_client) mirror_asic_oper(rack, slot, msg);
    const int rc = fsdbagg_topo_update_request(e->handle, msg, FSDBAGG_CARD_COOKIE(rack, slot));
    FSDBAGG_TRACE(rc == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sddddd",
                  "FSDBAGG %s R/S %d/%d pairs %d to client %d: %d\n", __func__, rack, slot, num_pairs, e->rack_num, rc);
    return rc;
}

// Returns 1 when there is no registered client or no card, which leaves update_required set so the
// card is still owed. The flag is cleared once the request is accepted for sending; an answer that
// reports failure sets it again.
int fsdbagg_card_update_to_rack(uint32_t rack, fsdb_card_db *card) {
    fsdbagg_client_entry *e = fsdbagg_rack_client(rack);
    if (e == nullptr || card == nullptr) return 1;
    const int rc = fsdb_card_update_request(rack, card, 1, fsdbagg_send_card_update_req, 2, e, 0, 0);
    if (rc == 0) card->update_required = 0;
    return rc;
}

void fsdbagg_topo_update_response_cb(fsdbagg_client_handle *client, gensc_fsdb_topo_update *msg, bool, int status,
                                     uint64_t cookie) {
    fsdbagg_client_entry *e = entry_of(client);
    // The slot is the low eight bits of the cookie and the rack is everything above them: 773 is 3
    // * 256 + 5, so rack 3, slot 5.
    const uint32_t rack = static_cast<uint32_t>(cookie >> 8), slot = static_cast<uint32_t>(cookie & 0xff);
    fsdb_card_db *card = nullptr;
    if (e == nullptr || !e->registered || fsdb_is_this_slot_valid(rack, slot, nullptr, &card) != 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sdd", "FSDBAGG %s answer for R/S %d/%d dropped\n", __func__, rack, slot);
        return;
    }
    if (e == fsdbagg_standby_client) {
        // A failed or empty answer counts as one difference, so it is handled like an echo that
        // disagrees.
        const uint32_t invalid = status == 0 && msg != nullptr ? fsdbagg_standby_echo_differences(msg) : 1;
        FSDBAGG_TRACE(invalid != 0 ? FSDBAGG_HA_ERR : FSDBAGG_HA_INFO, "sddd",
                      "FSDBAGG %s standby echo of R/S %d/%d: %d differences\n", __func__, rack, slot, invalid);
        // Assigned in both cases: a matching echo clears the mark, and a differing one puts the
        // card back in line for the standby.
        card->stby_update_needed = invalid != 0;
        return;
    }
    // A rack server can confirm cards of its own rack only. The standby, which answers for cards
    // of any rack, was dealt with above.
    if (rack != e->rack_num) return;
    if (status != 0 || msg == nullptr || (msg->has.status && msg->status != 0)) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sddd", "FSDBAGG %s R/S %d/%d not applied (%d): sent again\n", __func__, rack,
                      slot,
                      status != 0      ? status
                      : msg != nullptr ? static_cast<int32_t>(msg->status)
                                       : -1);
        // Returning here leaves the pending flags alone, so nothing counts as confirmed until a
        // later answer succeeds.
        card->update_required = 1;
        return;
    }
    if (gensc_fsdb_topo_update_has_card_state(msg)) confirm_card_state(*card, msg->card_state);
    gensc_fsdb_linkpair_state_info *pairs = nullptr;
    const uint32_t n = gensc_fsdb_topo_update_get_linkpair_info(msg, &pairs);
    // Each end of a pair is confirmed by itself, and an end missing from the echo stays pending.
    for (uint32_t i = 0; pairs != nullptr && i < n; i++) {
        if (gensc_fsdb_linkpair_state_info_has_rx_link_state(&pairs[i]))
            confirm_link(rack, slot, pairs[i].rx_link_state, FSDB_LINK_TYPE_RX);
        if (gensc_fsdb_linkpair_state_info_has_tx_link_state(&pairs[i]))
            confirm_link(rack, slot, pairs[i].tx_link_state, FSDB_LINK_TYPE_TX);
    }
}

// ---- the standby on the active side ----

bool fsdbagg_is_standby_connected(void) { return fsdbagg_standby_client != nullptr; }

// With no standby there is nothing to wait for, so this reports done.
bool fsdbagg_standby_is_sync_done(void) {
    return fsdbagg_standby_client == nullptr || fsdbagg_standby_client->stby_sync_done != 0;
}

// The flag lives in the client entry, which release() zeroes, so a standby that takes a fresh
// entry starts out as not synced.
void fsdbagg_standby_set_sync_done(void) {
    if (fsdbagg_standby_client != nullptr) fsdbagg_standby_client->stby_sync_done = 1;
}

void fsdbagg_standby_set_sync_not_done(void) {
    if (fsdbagg_standby_client != nullptr) fsdbagg_standby_client->stby_sync_done = 0;
}

void fsdbagg_set_standby_updated_needed(fsdb_card_db *card) {
    if (card != nullptr) card->stby_update_needed = 1;
}

void fsdbagg_unset_standby_updated_needed(fsdb_card_db *card) {
    if (card != nullptr) card->stby_update_needed = 0;
}

void fsdbagg_set_standby_updated_needed_for_rack(uint32_t rack) {
    fsdb_rack_db *r = fsdbagg_rack(rack);
    if (r == nullptr) return;
    FSDBAGG_TRACE(FSDBAGG_HA_INFO, "s", "FSDB %s Enter for all cards ", __func__);
    // All card positions are marked here, without the valid test that registration applies when it
    // marks cards for a rack server.
    for (fsdb_card_db &c : r->card) c.stby_update_needed = 1;
    fsdbagg_bport_stats_standby_sync(rack);
}

void fsdbagg_set_standby_updated_needed_for_all(void) {
    // The bound is inclusive, so FSDB_MAX_RACK_NUM is itself a rack number; numbers without a rack
    // record are skipped inside the call.
    for (uint32_t rack = 0; rack <= FSDB_MAX_RACK_NUM; rack++) fsdbagg_set_standby_updated_needed_for_rack(rack);
    fsdbagg_rack_conn_standby_sync();
    fsdbagg_plane_stats_updates(63);
    fsdbagg_router_update_to_standby(router().fabric_mode, 1);
}

// Returns 0 when there is no standby, so callers don't see its absence as an error.
int fsdbagg_card_update_to_standby(uint32_t rack, fsdb_card_db *card) {
    if (fsdbagg_standby_client == nullptr || fsdbagg_standby_client->handle == nullptr || card == nullptr) return 0;
    const int rc =
        fsdb_card_update_request(rack, card, 1, fsdbagg_send_card_update_req, 4, fsdbagg_standby_client, 0, 0);
    if (rc == 0) card->stby_update_needed = 0;
    // Runs after a failed send as well: once a card has been attempted, an earlier sync-done no
    // longer holds and has to be reported again.
    fsdbagg_standby_set_sync_not_done();
    return rc;
}

int fsdbagg_sync_done_to_standby(void) {
    if (fsdbagg_standby_client == nullptr || fsdbagg_standby_client->handle == nullptr) return 0;
    gensc_fsdbagg_sync_done_standby_notify msg;
    gensc_fsdbagg_sync_done_standby_notify_init(&msg);
    const int rc = fsdbagg_sync_done_standby_notify(fsdbagg_standby_client->handle, &msg);
    FSDBAGG_TRACE(rc == 0 ? FSDBAGG_HA_INFO : FSDBAGG_HA_ERR, "sd", "FSDBAGG %s sync done sent: %d\n", __func__, rc);
    // Told again after the next pass.
    if (rc != 0) fsdbagg_standby_set_sync_not_done();
    return rc;
}
