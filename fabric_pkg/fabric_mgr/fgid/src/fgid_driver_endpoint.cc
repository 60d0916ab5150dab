// The "fgid_driver" service of the active manager: the drivers' and the
// standby manager's registrations, their revision reports, the initial
// download verdict (idt) and the mirroring of revision records to the
// standby, and the clean-up when a client goes.
#define FGID_TP_BASE 700
#include <errno.h>

#include <initializer_list>

#include "fabric_quenby_private.h"
#include "fgid_mgbl.h"
#include "stubeng/publication.hpp"

extern "C" {
// Null until fgid_driver_service_init has created the handle, and set back to null there when
// creation or activation fails, so after init a non-null value means an activated service.
fgid_driver_server_handle *fgid_driver_srvr_hdl;
}

namespace {

// Kept at file scope because activation is given the address of its desc; the object has to
// outlive fgid_driver_service_init.
stubeng::publication g_publication;

// Clients 7 and 8 both count as standby managers here, whereas the block sync at registration is
// tied to FGID_STDBY_CLIENT_ID alone.
bool is_standby(uint32_t client) { return client == 7 || client == 8; }

// Reads the role afresh on each call, so a role change takes effect at the next notification.
bool active() { return fgid_mgr_info.my_role == FGID_ROLE_ACTIVE; }

// Both revisions are read from the program tables at the time of the call, so a caller that
// changes them must do so before filling the record. Only the idt comes from the caller.
void fill_record(gensc_fgid_rdv *rec, uint32_t rack, uint32_t client, bool idt) {
    gensc_fgid_rdv_init(rec);
    gensc_fgid_rdv_set_client(rec, client);
    gensc_fgid_rdv_set_rack(rec, rack);
    gensc_fgid_rdv_set_frdv(rec, fgid_prog_get_frdv(rack, client));
    gensc_fgid_rdv_set_drdv(rec, fgid_prog_get_drdv(rack, client));
    gensc_fgid_rdv_set_idt(rec, idt);
}

// The standby manager is clean on every present rack where it is registered.
bool initial_sync_done(uint32_t client) {
    if (fgid_stdby_bulk_sync_pending()) return false;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        const bool up = fgid_rack_info[rack].present != 0;
        const bool registered = fgid_prog_client_rgstrd(rack, client);
        const bool dirty = fgid_prog_is_client_dirty(rack, client);
        if (up && registered && dirty) {
            FGID_TRACE(FGID_DRVR_INFO, "sddddd", "%s client %d rack %d up %d registered %d dirty %d\n", __func__,
                       client, rack, up, registered, dirty);
            return false;
        }
    }
    return true;
}

// Sends the one answer a registration request gets, tied to it by request_id. The internal code
// goes through fgid_driver_reg_status first, so clients see only the wire values. A failed send is
// just traced; whatever was registered stays registered.
void answer_register(fgid_driver_client_handle *handle, uint32_t rack, int rc, uint32_t request_id) {
    gensc_fgid_driver_reg_resp resp;
    gensc_fgid_driver_reg_resp_init(&resp);
    gensc_fgid_driver_reg_resp_set_rack(&resp, rack);
    gensc_fgid_driver_reg_resp_set_status(&resp, fgid_driver_reg_status(rc));
    if (int sent = fgid_driver_reg_response(handle, &resp, 1, 0, request_id); sent != 0)
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s fgid_driver_reg_response failed (rc=%d)\n", __func__, sent);
}

// Wire numbers outside the tables name no record.
bool in_range(uint32_t rack, uint32_t client) { return rack < fgid_prog_rack_end() && client < FGID_PROG_CLIENTS; }

}  // namespace

// Translates internal result codes into the status numbers of the registration answer. Any code
// without a case of its own, including new ones, reaches the client as 7, so a distinct status
// needs a case here.
uint32_t fgid_driver_reg_status(int code) {
    switch (code) {
    case FGID_OK:
        return 0;
    case FGID_ERR_INVALID_REQ:
        return 4;
    case FGID_ERR_NO_MEM:
        return 1;
    case FGID_ERR_ALREADY_REG:
        return 3;
    default:
        return 7;
    }
}

// Returns 0 on success, 14 when no handle could be created and 15 when activation failed. Both
// failures leave fgid_driver_srvr_hdl null, so a later call can start again from creation.
int fgid_driver_service_init(void) {
    if (fgid_driver_server_handle_create(&fgid_driver_srvr_hdl, fgid_loopa, nullptr) != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s HANDLE_CREATE_ERROR (errorcode=%d)\n", __func__, errno);
        fgid_driver_srvr_hdl = nullptr;
        return 14;
    }
    fgid_driver_server_handle *h = fgid_driver_srvr_hdl;
    // All callbacks go in before activation, because from then on clients can connect and a
    // registration could arrive at once.
    fgid_driver_server_set_connect_callback(h, fgid_driver_connect_cb);
    fgid_driver_server_set_disconnect_callback(h, fgid_driver_disconnect_cb);
    fgid_driver_server_set_error_callback(h, fgid_driver_error_cb);
    fgid_driver_server_set_register_callback(h, fgid_driver_register_cb);
    fgid_driver_server_set_db_notify_callback(h, fgid_driver_db_notify_cb);
    fgid_driver_server_set_mgbl_bitmap_response_callback(h, fgid_driver_mgbl_bitmap_response_cb);
    fgid_driver_server_set_mgbl_prog_err_list_response_callback(h, fgid_driver_mgbl_prog_err_list_response_cb);
    fgid_stdby_set_ack_callbacks(h);
    // The publication must be built from this manager's address and rack before activation, which
    // is handed its descriptor.
    g_publication.build(fgid_mgr_info.ip_addr, fgid_mgr_info.rack_num);
    if (fgid_driver_server_activate(h, &g_publication.desc) != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "s", "%s activate Error \n", __func__);
        // The next gate run makes a new handle.
        fgid_driver_server_handle_destroy(h);
        fgid_driver_srvr_hdl = nullptr;
        return 15;
    }
    FGID_TRACE(FGID_DRVR_INFO, "sD", "%s Server %p activate success! \n", __func__, static_cast<const void *>(h));
    return 0;
}

// ---- connections ----

void fgid_driver_connect_cb(fgid_driver_client_handle *client, fgid_driver_server_handle *server, int status) {
    // Only a connection that came up is tracked; fgid_driver_disconnect_cb takes it off again.
    if (status == 0) fgid_driver_conn_track(client, true);
    if (status == 0)
        FGID_TRACE(FGID_DRVR_INFO, "sDdD", "%s New Driver %p Enter (nexi_status=%d) Success with Server %p\n", __func__,
                   static_cast<const void *>(client), status, static_cast<const void *>(server));
    else
        FGID_TRACE(FGID_DRVR_ERR, "sDdD", "%s New Driver %p Enter (nexi_status=%d) Success with Server %p\n", __func__,
                   static_cast<const void *>(client), status, static_cast<const void *>(server));
}

// Undoes everything tied to a connection. The order matters: each step still passes the handle, so
// the destroy must stay last. A failing step is traced and the rest still runs, since stopping
// halfway would leave other records pointing at a connection that is gone.
void fgid_driver_disconnect_cb(fgid_driver_client_handle *client, int status) {
    FGID_TRACE(FGID_DRVR_INFO, "sDd", "%s Driver client %p gone (nexi_status=%d)\n", __func__,
               static_cast<const void *>(client), status);
    fgid_mgbl_driver_gone(client);
    // A connection that dropped before it registered anything has no record, so this gives
    // FGID_PROG_NO_ENTRY and an error trace while the clean-up carries on.
    if (int rc = fgid_prog_clear_driver_handle(client); rc != 0)
        FGID_TRACE(FGID_DRVR_ERR, "sDD", "%s Driver client %p ,failed to clear from fgid db. rc = %lu\n", __func__,
                   static_cast<const void *>(client), static_cast<uint64_t>(rc));
    fgid_driver_conn_track(client, false);
    // The stub dropped its entries of this connection: their copies are the manager's.
    fgid_stdby_release_kept(client);
    int rc = fgid_driver_client_handle_destroy(client);
    FGID_TRACE(rc == 0 ? FGID_DRVR_INFO : FGID_DRVR_ERR, "sdD",
               "%s Driver client destroy (nexi_status=%d) Error rc = %lu\n", __func__, status,
               static_cast<uint64_t>(static_cast<uint32_t>(rc)));
}

// Only traces the error; connection state is left alone and is cleaned up by
// fgid_driver_disconnect_cb.
void fgid_driver_error_cb(fgid_driver_client_handle *client, fgid_driver_server_handle *server, int error) {
    FGID_TRACE(FGID_DRVR_ERR, "sdDD", "%s Received generic error =%d Client %p Server %p\n", __func__, error,
               static_cast<const void *>(client), static_cast<const void *>(server));
}

// ---- registration ----

namespace {

// After a registration's answer: an FCC rack's first download marks its
// fgids for driver 0, or every registered driver learns its idt.
void notify_registered(uint32_t last_rack, uint32_t last_client,
                       const bool (&registered)[FGID_MAX_RACKS][FGID_PROG_CLIENTS]) {
    // The last record may be the one that was refused, with a rack or client outside the tables,
    // so the range check must come before registered is indexed.
    if (in_range(last_rack, last_client) && registered[last_rack][last_client] && last_client == 0 &&
        fgid_get_fcc_rack_first_download(last_rack)) {
        fgid_rack_info_t &r = fgid_rack_info[last_rack];
        // A low_mark of 0 means no blocks are marked and the revision stays as it is; the
        // first-download flag is still cleared and the notification still sent.
        if (r.low_mark != 0) {
            fgid_prog_client_t *c = fgid_prog_client(last_rack, 0);
            // The new revision is stored first and then stamped on every block from that of
            // low_mark to that of high_mark, both included, so the blocks and the client's frdv
            // agree.
            c->frdv = fgid_prog_next_frdv(last_rack, 0);
            for (uint32_t b = fgid_prog_get_block(r.low_mark); b <= fgid_prog_get_block(r.high_mark); b++)
                fgid_prog_set_block_rdv(last_rack, 0, b, c->frdv);
        }
        // Cleared so that the next registration on this rack takes the ordinary path below.
        fgid_set_rack_first_download(last_rack, 0);
        // The verdict is a fixed false: the client has to start its download from revision 0.
        fgid_prog_idt_notify(last_rack, 0, false);
        return;
    }
    // Only pairs this request really registered get a verdict, so records that were skipped,
    // refused or never reached are left out.
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++)
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++)
            if (registered[rack][c]) fgid_prog_idt_notify(rack, c, fgid_prog_idt_value(rack, c));
}

}  // namespace

// Handles one registration request of one or more records. Records are taken in order and the
// first refusal ends the loop, but those already processed stay registered. The client gets a
// single answer with the code of the last step, and then a verdict for each pair that was
// registered.
void fgid_driver_register_cb(fgid_driver_client_handle *handle, gensc_fgid_driver_info *info, uint32_t request_id) {
    // The count is used only when the message, its has flag and its array are all there; otherwise
    // n is 0 and the request is refused as invalid, which the client sees as status 4.
    const uint32_t n = info != nullptr && info->has.rdvs && info->rdvs != nullptr ? info->rdvs_count : 0;
    if (n == 0) {
        FGID_TRACE(FGID_DRVR_ERR, "sD", "%s registration of %p without records\n", __func__,
                   static_cast<const void *>(handle));
        answer_register(handle, 0, FGID_ERR_INVALID_REQ, request_id);
        return;
    }
    const uint32_t first_client = info->rdvs[0].client;
    if (first_client == FGID_STDBY_CLIENT_ID) {
        // The sync comes before any record is processed, so a standby that fails it is answered
        // with the error and leaves no registration behind.
        if (int rc = fgid_stdby_block_sync(handle); rc != 0) {
            FGID_TRACE(FGID_DRVR_ERR, "sDd", "%s standby %p not synchronised (rc %d): not registered\n", __func__,
                       static_cast<const void *>(handle), rc);
            answer_register(handle, info->rdvs[0].rack, rc, request_id);
            return;
        }
    }
    int rc = FGID_OK;
    uint32_t rack_type = 0, last_rack = 0, last_client = 0;
    // Marks the pairs registered by this request alone, which notify_registered needs because the
    // tables also hold earlier registrations.
    bool registered[FGID_MAX_RACKS][FGID_PROG_CLIENTS] = {};
    for (uint32_t i = 0; i < n; i++) {
        const gensc_fgid_rdv &rec = info->rdvs[i];
        const uint32_t client = rec.client, rack = rec.rack, frdv = rec.frdv, drdv = rec.drdv;
        const uint8_t idt = rec.idt;
        // Declared outside the loop, so a rack type stays in force for the following records until
        // one brings its own: with type 2 in the first record and none in the second, both are
        // skipped below.
        if (rec.has.rack_type) rack_type = rec.rack_type;
        // Set before the checks so that the answer names the rack of the refused record; this is
        // why notify_registered checks the range again.
        last_rack = rack;
        last_client = client;
        // A standby registers as client 7 in every record, from its first.
        if (!in_range(rack, client) || (client == FGID_STDBY_CLIENT_ID && first_client != FGID_STDBY_CLIENT_ID)) {
            FGID_TRACE(FGID_DRVR_ERR, "sDddd", "%s %p record %d names client %d rack %d: refused\n", __func__,
                       static_cast<const void *>(handle), i, client, rack);
            rc = FGID_ERR_INVALID_REQ;
            break;
        }
        if (client == FGID_STDBY_CLIENT_ID && rec.has.ip_addr) {
            fgid_mgr_info.mgr_clients[client].ip_addr = rec.ip_addr;
            FGID_TRACE(FGID_DRVR_INFO, "sdd", "%s client %d stby ip_addr %x\n", __func__, client, rec.ip_addr);
        }
        FGID_TRACE(FGID_DRVR_INFO, "sdDdddd", "%s client %d hdl %p rack %d frdv %d drdv %d idt %d\n", __func__, client,
                   static_cast<const void *>(handle), rack, frdv, drdv, static_cast<int32_t>(idt));
        // Such a record is accepted without being registered: rc keeps its value and the pair gets
        // no verdict.
        if (rack_type == 2) continue;
        rc = fgid_prog_process_register(handle, client, rack, frdv, drdv, idt);
        if (rc != FGID_OK) {
            FGID_TRACE(FGID_DRVR_ERR, "sDdDddd",
                       "%s Failed rc %lx registration client %d hdl %p rack %d frdv %d drdv %d \n", __func__,
                       static_cast<uint64_t>(static_cast<uint32_t>(rc)), client, static_cast<const void *>(handle),
                       rack, frdv, drdv);
            break;
        }
        registered[rack][client] = true;
    }
    // The answer goes out ahead of the verdicts, so the client learns the result of its
    // registration before any idt arrives.
    answer_register(handle, last_rack, rc, request_id);
    notify_registered(last_rack, last_client, registered);
}

// Binds the connection to one rack and client and takes over the revision it reports. The caller
// must have checked both indexes. Registering again over the same handle just refreshes the
// record; a different handle replaces the old one.
int fgid_prog_process_register(fgid_driver_client_handle *handle, uint32_t client, uint32_t rack, uint32_t frdv,
                               uint32_t drdv, uint8_t idt) {
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    if (fgid_prog_client_rgstrd(rack, client)) {
        fgid_driver_client_handle *old = fgid_prog_get_conn_handle(rack, client);
        FGID_TRACE(FGID_DRVR_INFO, "sDDddddd", "%s hdl %p i/c hdl %p client %d Rack %d frdv %d drdv %d idt %d\n",
                   __func__, static_cast<const void *>(old), static_cast<const void *>(handle), client, rack, frdv,
                   drdv, static_cast<int32_t>(idt));
        if (old != handle) {
            // The standby's sync is ended while the old handle is still in the record; only then
            // is the handle cleared.
            if (is_standby(client)) fgid_stdby_sync_disconnected(client);
            fgid_prog_clear_conn_handle(rack, client);
        }
    }
    fgid_prog_set_conn_handle(rack, client, handle);
    fgid_prog_set_client_state(rack, client, FGID_CLIENT_STATE_REGISTERED);
    // A client that claims more than the manager holds (the manager restarted) starts from nothing.
    fgid_prog_process_db_info(client, rack, frdv, drdv > c->drdv ? 0 : drdv, idt);
    // If frdv is 12 and the client was entered with 3, it is behind and must be downloaded to.
    // Marking it dirty comes after fgid_prog_process_db_info, which mirrors the record to the
    // standby only while it is not dirty.
    if (c->frdv != c->drdv) {
        fgid_prog_mark_rack_dirty(rack, client, false);
        fgid_prog_download_timer_start(rack, client);
    }
    return FGID_OK;
}

// ---- revision reports ----

void fgid_driver_db_notify_cb(fgid_driver_client_handle *handle, gensc_fgid_driver_info *info) {
    const uint32_t n = info != nullptr && info->has.rdvs && info->rdvs != nullptr ? info->rdvs_count : 0;
    for (uint32_t i = 0; i < n; i++) {
        const gensc_fgid_rdv &rec = info->rdvs[i];
        const uint32_t client = rec.client, rack = rec.rack;
        FGID_TRACE(FGID_DRVR_INFO, "sddddd", "%s client %d rack %d frdv %d drdv %d idt %d\n", __func__, client, rack,
                   rec.frdv, rec.drdv, static_cast<int32_t>(rec.idt));
        // Only what this connection registered is its to report.
        if (!in_range(rack, client) || !fgid_prog_client_rgstrd(rack, client) ||
            fgid_prog_get_conn_handle(rack, client) != handle) {
            FGID_TRACE(FGID_DRVR_ERR, "sDdd", "%s %p reports client %d rack %d it did not register: dropped\n",
                       __func__, static_cast<const void *>(handle), client, rack);
            continue;
        }
        // A revision the manager never sent: the client starts over.
        if (rec.drdv != 0 && rec.drdv > fgid_prog_get_frdv(rack, client)) {
            FGID_TRACE(FGID_DRVR_ERR, "sdddd", "%s client %d rack %d reports drdv %d beyond frdv %d: starting over\n",
                       __func__, client, rack, rec.drdv, fgid_prog_get_frdv(rack, client));
            fgid_prog_idt_notify(rack, client, false);
            continue;
        }
        fgid_prog_process_db_info(client, rack, rec.frdv, rec.drdv, rec.idt);
    }
}

// Stores the idt and the reported revision rdv, then lets waiting work, the standby and the
// download timer follow. The frdv argument is only traced; the manager's own c->frdv decides
// whether the client is behind.
int fgid_prog_process_db_info(uint32_t client, uint32_t rack, uint32_t frdv, uint32_t rdv, uint8_t idt) {
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    if (fgid_chatty())
        FGID_TRACE(FGID_PROG_INFO, "sddddddddd", "%s client %d dirty %d rdv %d %d rack %d rdv %d %d idt %d %d\n",
                   __func__, client, c->dirty, c->frdv, c->drdv, rack, frdv, rdv, static_cast<int32_t>(c->idt),
                   static_cast<int32_t>(idt));
    c->idt = idt;
    // An unchanged revision ends here with just the idt updated: nothing is mirrored and a running
    // download timer keeps its time.
    if (rdv == c->drdv) {
        FGID_TRACE(FGID_PROG_INFO, "sddddddddd", "%s M: client %d dirty %d rdv %d %d rack %d rdv %d %d idt %d %d\n",
                   __func__, client, c->dirty, c->frdv, c->drdv, rack, frdv, rdv, static_cast<int32_t>(c->idt),
                   static_cast<int32_t>(idt));
        return 0;
    }
    // Stored before the mirroring below, whose record is filled from the tables and has to carry
    // the new revision.
    c->drdv = rdv;
    if (fgid_prog_hal_client_is_driver(client)) fgid_prog_process_pend_list(rack, client, rdv);
    if (active() && !c->dirty) fgid_mgr_ha_db_notify(rack, client);
    // A report from a clean client is progress, so the expiry count starts again and the timer
    // gets a fresh period if more is due. With frdv 12, a move from 9 to 11 restarts the timer and
    // a move to 12 leaves it stopped. A dirty client's timer is not touched.
    if (!c->dirty) {
        c->expiry_count = 0;
        fgid_prog_download_timer_stop(rack, client);
        if (c->frdv != c->drdv) fgid_prog_download_timer_start(rack, client);
    }
    FGID_TRACE(FGID_PROG_INFO, "sddddddddd", "%s E: client %d dirty %d rdv %d %d rack %d rdv %d %d idt %d %d\n",
               __func__, client, c->dirty, c->frdv, c->drdv, rack, frdv, rdv, static_cast<int32_t>(c->idt),
               static_cast<int32_t>(idt));
    return 0;
}

// ---- the initial download verdict ----

bool fgid_prog_idt_value(uint32_t rack, uint32_t client) {
    return !tickr_running(&fgid_mgr_info.client_resync_timer) && fgid_is_client_resync_done() &&
           !fgid_prog_is_client_dirty(rack, client);
}

// Sends a client its verdict, and on false also resets the manager's own record. A false call is
// therefore not just a message: it throws away the client's download progress on that rack. On a
// manager that is not active it only traces.
void fgid_prog_idt_notify(uint32_t rack, uint32_t client, bool idt) {
    FGID_TRACE(FGID_PROG_INFO, "sdddDdd", "%s rack %d role %d client %d %p idt new %d old %d\n", __func__, rack,
               fgid_mgr_info.my_role, client, static_cast<const void *>(fgid_prog_get_conn_handle(rack, client)),
               static_cast<int32_t>(idt), static_cast<int32_t>(fgid_mgr_get_mgr_idt(rack, client)));
    if (!active()) return;
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    // Done before the handle is looked at, so a client without a connection is also reset and
    // marked for a full download.
    if (!idt) {
        c->idt = 0;
        c->drdv = 0;
        fgid_prog_mark_rack_dirty(rack, client, false);
        fgid_prog_download_timer_start(rack, client);
    }
    fgid_driver_client_handle *h = fgid_prog_get_conn_handle(rack, client);
    if (h == nullptr) return;
    // The standby is told that the sync is done only once it is clean on all its racks, so a true
    // verdict for one rack may go out without this message.
    if (idt && is_standby(client) && initial_sync_done(client)) {
        FGID_TRACE(FGID_DRVR_INFO, "sd", "%s client %d sync_done_standby_notify\n", __func__, client);
        gensc_fgid_sync_done_standby_notify msg;
        gensc_fgid_sync_done_standby_notify_init(&msg);
        if (fgid_driver_sync_done_standby_notify(h, &msg) != 0) {
            fgid_prog_download_timer_start(rack, client);
            c->idt = 0;
        }
    }
    fgid_prog_db_notify(rack, client, idt);
}

// Sends one record with the verdict over the client's own connection. If the send fails, the
// download timer is started and the noted manager idt keeps its old value.
void fgid_prog_db_notify(uint32_t rack, uint32_t client, bool idt) {
    gensc_fgid_rdv rec;
    fill_record(&rec, rack, client, idt);
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, &rec, 1);
    if (fgid_driver_mgr_db_notify(fgid_prog_get_conn_handle(rack, client), &info) != 0) {
        FGID_TRACE(FGID_PROG_ERR, "sdd", "%s rack %d client %d \n", __func__, rack, client);
        fgid_prog_download_timer_start(rack, client);
        return;
    }
    // Noted only after a successful send, so it reflects the last verdict that was handed over.
    fgid_mgr_set_mgr_idt(rack, client, idt);
    FGID_TRACE(FGID_PROG_INFO, "sdddddd", "%s rack %d client %d frdv %d drdv %d idt %d %d\n", __func__, rack, client,
               rec.frdv, rec.drdv, static_cast<int32_t>(idt), static_cast<int32_t>(fgid_prog_get_idt(rack, client)));
}

// Copies one client's revisions and idt to the registered standby managers. The idt here is the
// one in the client's record, not the verdict the manager last sent.
void fgid_mgr_ha_db_notify(uint32_t rack, uint32_t client) {
    gensc_fgid_rdv rec;
    fill_record(&rec, rack, client, fgid_prog_get_idt(rack, client) != 0);
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, &rec, 1);
    for (uint32_t s : {7u, 8u}) {
        // A standby is not sent its own record: a change of client 7 goes to client 8 only, if
        // that one is registered on the rack.
        if (s == client || !fgid_prog_client_rgstrd(rack, s)) continue;
        if (fgid_driver_mgr_db_notify(fgid_mgr_info.mgr_clients[s].handle, &info) != 0) {
            FGID_TRACE(FGID_PROG_ERR, "sdd", "%s rack %d client %d \n", __func__, rack, client);
            fgid_prog_download_timer_start(rack, client);
            // A failed send to one standby does not keep the other from getting the record.
            continue;
        }
        FGID_TRACE(FGID_PROG_INFO, "sddddddd", "%s rack %d client %d for client %d frdv %d drdv %d idt %d %d\n",
                   __func__, rack, client, s, rec.frdv, rec.drdv, static_cast<int32_t>(rec.idt),
                   static_cast<int32_t>(fgid_mgr_get_mgr_idt(rack, s)));
    }
}

// Recomputes and sends the verdict for every registered client on every present rack. The argument
// serves only the trace and may be null; it does not narrow the walk.
void fgid_prog_check_idt(const fgid_alloc_client_t *client) {
    if (client != nullptr)
        FGID_TRACE(FGID_PROG_INFO, "sdsdd", "%s Client id %d name %s resync alloc %d prog %d \n", __func__,
                   client->client_id, client->client_name, static_cast<int32_t>(client->alloc_resync_done),
                   static_cast<int32_t>(client->prog_resync_done));
    FGID_TRACE(FGID_PROG_INFO, "s", "%s checking IDT \n", __func__);
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        if (!fgid_rack_info[rack].present) continue;
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++)
            if (fgid_prog_client_rgstrd(rack, c)) fgid_prog_idt_notify(rack, c, fgid_prog_idt_value(rack, c));
    }
}

// Can be called again and again: it returns at once unless the resync timer is running and has
// expired, and stopping the timer makes the work happen once per expiry.
void fgid_prog_client_idt_process(void) {
    if (!tickr_running_and_awake(&fgid_mgr_info.client_resync_timer)) return;
    FGID_TRACE(FGID_PROG_INFO, "s", "%s client_resync_timeer expired \n", __func__);
    fgid_prog_check_idt(nullptr);
    tickr_stop(&fgid_mgr_info.client_resync_timer);
    fgid_warn_clients_not_resynced();
}

// ---- a client gone ----

// Every record of the connection goes, not only the first: a handle left in
// another record would be used after the stub frees it.
int fgid_prog_clear_driver_handle(fgid_driver_client_handle *handle) {
    if (handle == nullptr) return FGID_PROG_NO_ENTRY;
    bool found = false;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
            if (!fgid_prog_hal_client_is_driver(c) || fgid_prog_client(rack, c)->handle != handle) continue;
            fgid_prog_clear_conn_handle(rack, c);
            fgid_prog_set_client_state(rack, c, 0);
            // Waits on this client must go with it, as no further revision report will come over
            // this connection to complete them.
            fgid_prog_drop_client_waits(rack, c);
            found = true;
        }
    }
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) {
        fgid_mgr_client_t &m = fgid_mgr_info.mgr_clients[c];
        if (fgid_prog_hal_client_is_driver(c) || m.handle != handle) continue;
        if (is_standby(c)) fgid_stdby_sync_disconnected(c);
        // The entry covers all racks, so the client's download is stopped on each of them before
        // the handle and state are cleared.
        for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) fgid_prog_stop_client_download(rack, c);
        m.handle = nullptr;
        m.state = 0;
        found = true;
    }
    return found ? static_cast<int>(FGID_OK) : static_cast<int>(FGID_PROG_NO_ENTRY);
}
