// The standby manager: client 7 of the active manager's "fgid_driver"
// service. It registers its racks, mirrors the downloads and revision
// records it is sent, applies each committed write-ahead request to its
// allocator, and tells its host when the active manager says it is in sync.
#define FGID_TP_BASE 900
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "fgid_prog.h"

namespace {

void *g_connect_context;

uint32_t own_id() { return fgid_mgr_ha_my_client_id(); }

// Racks and clients from the wire that name no record are refused.
bool rack_known(uint32_t rack) { return rack < fgid_prog_rack_end() && fgid_rack_info[rack].present; }

void add_record(std::vector<gensc_fgid_rdv> &recs, uint32_t rack) {
    const uint32_t me = own_id();
    gensc_fgid_rdv rec;
    gensc_fgid_rdv_init(&rec);
    gensc_fgid_rdv_set_client(&rec, me);
    gensc_fgid_rdv_set_rack(&rec, rack);
    gensc_fgid_rdv_set_frdv(&rec, fgid_prog_get_frdv(rack, me));
    gensc_fgid_rdv_set_drdv(&rec, fgid_prog_get_drdv(rack, me));
    gensc_fgid_rdv_set_idt(&rec, fgid_prog_get_idt(rack, me) != 0);
    gensc_fgid_rdv_set_ip_addr(&rec, fgid_mgr_info.ip_addr);
    gensc_fgid_rdv_set_rack_type(&rec, fgid_rack_info[rack].rack_type);
    recs.push_back(rec);
}

int send_registration(const std::vector<gensc_fgid_rdv> &recs) {
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, const_cast<gensc_fgid_rdv *>(recs.data()),
                                    static_cast<uint32_t>(recs.size()));
    return fgid_driver_register(fgid_mgr_info.ha_handle, &info, reinterpret_cast<uintptr_t>(g_connect_context));
}

// ---- connection ----

void connect_cb(fgid_driver_handle *h, int status, void *context) {
    FGID_TRACE(FGID_DRVR_INFO, "sdD", "%s connect callback called - status 0x%x handle %p\n", __func__, status,
               static_cast<const void *>(h));
    if (status != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "s", "%s connection to FGID failed.\n", __func__);
        return;
    }
    fgid_mgr_info.conn_state = 2;
    g_connect_context = context;
    // What the active manager holds comes again with this registration: a
    // mirror kept from an earlier connection could hold what it released since.
    fgid_alloc_mirror_reset();
    std::vector<gensc_fgid_rdv> recs;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        if (!fgid_rack_info[rack].present) continue;
        fgid_rack_info[rack].ha_registered = 1;
        add_record(recs, rack);
    }
    int rc = send_registration(recs);
    FGID_TRACE(rc == 0 ? FGID_DRVR_INFO : FGID_DRVR_ERR, "sddd",
               "%s client %d ip_addr %x registration request to FGID Mgr. count %d\n", __func__, own_id(),
               fgid_mgr_info.ip_addr, static_cast<uint32_t>(recs.size()));
}

void disconnect_cb(fgid_driver_handle *h, int status, void *) {
    FGID_TRACE(FGID_DRVR_INFO, "sdD", "%s disconnect callback called - status 0x%x handle %p\n", __func__, status,
               static_cast<const void *>(h));
    if (fgid_mgr_info.ha_handle != nullptr) fgid_mgr_info.conn_state = 4;
}

void error_cb(fgid_driver_handle *, int error) {
    FGID_TRACE(FGID_DRVR_ERR, "sd", "%s driver error callback invoked for fgid nexi error %d\n", __func__, error);
}

void reg_response_cb(fgid_driver_handle *, gensc_fgid_driver_reg_resp *msg, bool, int status, uint64_t) {
    FGID_TRACE(FGID_DRVR_INFO, "sd", "%s reg response callback called - status 0x%x\n", __func__, status);
    if (status != 0 || msg == nullptr) {
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s registration failed return_code 0x%x\n", __func__, status);
        return;
    }
    if (msg->status != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s reg response callback failed - reg_rc 0x%x\n", __func__, msg->status);
        return;
    }
    fgid_mgr_info.conn_state = 3;
}

// ---- mirrored programming ----

// The active's bitmaps of the rack's fgids below max.
void mirror_fgid_values(uint32_t rack, const gensc_fgid_value *values, uint32_t count, uint32_t max) {
    for (uint32_t i = 0; i < count; i++) {
        const gensc_fgid_value &v = values[i];
        if (v.fgid >= max) continue;
        fgid_prog_rack_bitmap_update(rack, v.fgid, v.bitmap, v.has.bitmap_ext ? v.bitmap_ext : 0);
        fgid_prog_update_remote_rack_info(rack, v.fgid, v.is_remote_rack);
        if (v.has.fcc_bitmap) {
            fgid_prog_rack_fcc_bitmap_update(NODEID_FCC_RACK_BASE, v.fgid, v.fcc_bitmap);
            for (uint32_t r = NODEID_FCC_RACK_BASE; r < fgid_prog_rack_end(); r++)
                fgid_prog_update_in_use_info(r, v.fgid);
        }
    }
}

void download_notify_cb(fgid_driver_handle *, gensc_fgid_download *msg) {
    if (msg == nullptr) return;
    const uint32_t rack = msg->rack;
    const uint32_t count = msg->has.fgid_values && msg->fgid_values != nullptr ? msg->fgid_values_count : 0;
    const gensc_fgid_value *first = count > 0 ? &msg->fgid_values[0] : nullptr;
    FGID_TRACE(FGID_DRVR_INFO, "sddddDD", "%s() rack %d ack %d count %d 1st fgid %d bitmap 0x%lx fcc bitmap 0x%lx\n",
               __func__, rack, msg->ack_type, count, first != nullptr ? first->fgid : 0,
               first != nullptr ? first->bitmap : 0, first != nullptr ? first->fcc_bitmap : 0);
    if (!rack_known(rack)) {
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s() rack %d \n", __func__, rack);
        return;
    }
    const uint32_t max = fgid_prog_max_fgid();
    mirror_fgid_values(rack, msg->fgid_values, count, max);
    const uint32_t rdvs = msg->has.rdvs && msg->rdvs != nullptr ? msg->rdvs_count : 0;
    for (uint32_t k = 0; k < rdvs; k++) {
        const gensc_fgid_rdv &rec = msg->rdvs[k];
        FGID_TRACE(FGID_DRVR_INFO, "sdddd", "%s() client %d count %d frdv %d drdv %d \n", __func__, rec.client, count,
                   rec.frdv, rec.drdv);
        if (rec.client >= FGID_PROG_CLIENTS) continue;
        fgid_prog_set_frdv(rack, rec.client, rec.frdv);
        fgid_prog_set_drdv(rack, rec.client, rec.drdv);
        for (uint32_t i = 0; i < count; i++)
            if (msg->fgid_values[i].fgid < max)
                fgid_prog_set_block_rdv(rack, rec.client, fgid_prog_get_block(msg->fgid_values[i].fgid), rec.frdv);
    }
    fgid_prog_set_drdv(rack, own_id(), fgid_prog_get_frdv(rack, own_id()));
    fgid_ha_db_notify(rack, own_id());
}

void mgr_db_notify_cb(fgid_driver_handle *, gensc_fgid_driver_info *msg) {
    const uint32_t n = msg != nullptr && msg->has.rdvs && msg->rdvs != nullptr ? msg->rdvs_count : 0;
    if (n == 0) return;
    const gensc_fgid_rdv &rec = msg->rdvs[0];
    FGID_TRACE(FGID_DRVR_INFO, "sdddddd", "%s() count %d rack %d client %d frdv %d drdv %d idt %d\n", __func__, n,
               rec.rack, rec.client, rec.frdv, rec.drdv, static_cast<int32_t>(rec.idt));
    if (!rack_known(rec.rack) || rec.client >= FGID_PROG_CLIENTS) {
        FGID_TRACE(FGID_DRVR_ERR, "sd", "%s() rack %d \n", __func__, rec.rack);
        return;
    }
    const uint32_t rack = rec.rack, me = own_id();
    if (rec.client != me) {
        fgid_prog_set_drdv(rack, rec.client, rec.drdv);
        fgid_prog_set_idt(rack, rec.client, rec.idt);
        return;
    }
    if (static_cast<uint8_t>(rec.idt) != fgid_mgr_get_mgr_idt(rack, me)) {
        fgid_mgr_set_mgr_idt(rack, me, rec.idt);
        if (!rec.idt) {
            // The active manager starts this rack over.
            fgid_prog_set_drdv(rack, me, rec.drdv);
            fgid_rack_info_t &r = fgid_rack_info[rack];
            if (fgid_is_valid_lcc_rack_number(rack)) {
                const size_t bytes = static_cast<size_t>(fgid_prog_max_fgid()) * sizeof(uint64_t);
                if (r.lcc_bitmap != nullptr) memset(r.lcc_bitmap, 0, bytes);
                if (r.lcc_bitmap_ext != nullptr) memset(r.lcc_bitmap_ext, 0, bytes);
            }
            fgid_prog_set_idt(rack, me, 1);
        }
    }
    fgid_ha_db_notify(rack, me);
}

void sync_done_cb(fgid_driver_handle *h, gensc_fgid_sync_done_standby_notify *msg) {
    FGID_TRACE(FGID_DRVR_INFO, "s", "%s sync done from the active manager\n", __func__);
    if (fgid_pm_declare_stdby_ready != nullptr) fgid_pm_declare_stdby_ready(h, msg);
}

// ---- committed write-ahead requests ----

void reg_request_cb(fgid_driver_handle *, gensc_fgid_client_info *msg, int) {
    if (msg == nullptr) return;
    uint32_t lr_client_id = 0;
    FGID_TRACE(FGID_ALOC_INFO, "sDd", "DEBUG FGID %s Registration Status 0x%lx Clientid 0x%x\n", __func__,
               static_cast<uint64_t>(0), msg->lr_client_id);
    int rc = fgid_client_register(nullptr, msg, &lr_client_id, 1);
    FGID_TRACE(FGID_ALOC_INFO, "sDd", "FGID %s Registration Status 0x%lx Clientid 0x%x\n", __func__,
               static_cast<uint64_t>(static_cast<uint32_t>(rc)), lr_client_id);
}

void unreg_request_cb(fgid_driver_handle *, gensc_fgid_client_info *msg, int) {
    if (msg == nullptr || !msg->has.client_name || !msg->has.sdr_name || !msg->has.lr_client_id || !msg->has.sdr_id)
        return;
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(msg->lr_client_id, nullptr, nullptr, nullptr, &client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   __func__, msg->lr_client_id, static_cast<uint64_t>(rc));
        return;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s  unreg request for CL %s\n", __func__, client->client_name);
    fgid_client_unregister(client->conn, msg, 0);
}

void client_fgids_cb(fgid_driver_handle *, gensc_fgid_active_client_fgids *msg, int) {
    if (msg == nullptr) return;
    const uint32_t words = msg->has.usage_bitmap && msg->usage_bitmap != nullptr ? msg->usage_bitmap_count : 0;
    uint32_t n =
        fgid_alloc_fgids_in_bitmap(msg->lr_client_id, 0, msg->avid, words > 0 ? msg->usage_bitmap : nullptr, words);
    FGID_TRACE(FGID_ALOC_INFO, "sdddd", "FGID %s: lr_client_id 0x%x avid %dnum_fgids %d num_blocks %d \n", __func__,
               msg->lr_client_id, msg->avid, n, words);
}

void alloc_resp_cb(fgid_driver_handle *, gensc_fgid_alloc_resp_pending_ack *msg, int) {
    if (msg == nullptr) return;
    const uint32_t count = msg->has.fgids && msg->fgids != nullptr ? msg->fgids_count : 0;
    int rc = fgid_alloc_allocate_fgid_inarray(msg->lr_client_id, msg->tran_id, count, nullptr, msg->fgids);
    if (rc != FGID_OK)
        FGID_TRACE(FGID_ALOC_ERR, "sD", "FGID %s: Error!!!! rc 0x%lx\n", __func__, static_cast<uint64_t>(rc));
    FGID_TRACE(FGID_ALOC_INFO, "sdDdD", "FGID %s Fgid alloc Clientid 0x%x tranid 0x%lx  numfgids %d rc=0x%lx\n",
               __func__, msg->lr_client_id, msg->tran_id, count, static_cast<uint64_t>(static_cast<uint32_t>(rc)));
}

void free_request_cb(fgid_driver_handle *, gensc_fgid_free_req *msg, int) {
    if (msg == nullptr) return;
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(msg->lr_client_id, nullptr, nullptr, nullptr, &client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x  Err : 0x%lx\n",
                   __func__, msg->lr_client_id, static_cast<uint64_t>(rc));
        return;
    }
    const uint32_t count = msg->has.fgids && msg->fgids != nullptr ? msg->fgids_count : 0;
    FGID_TRACE(FGID_ALOC_INFO, "sdd", "FGID %s lr_client_id 0x%x numfgids %d\n", __func__, msg->lr_client_id, count);
    fgid_intf_ctx_t ctx;
    fgid_intf_ctx_set(&ctx, msg->lr_client_id, client->conn, 0, FGID_CTX_FREE, msg->tran_id, client);
    fgid_prog_reset_request(msg->lr_client_id, count, msg->fgids, 1, &ctx);
}

void sdr_update_request_cb(fgid_driver_handle *, gensc_fgid_sdrmgr_req_resp *msg, int) {
    if (msg == nullptr) return;
    FGID_TRACE(FGID_ALOC_INFO, "ssddd", "FGID %s SDR %s   sdrid %d  min_limit = %d, minmax %d\n",
               msg->operation == FGID_LR_OP_ADD ? "Add" : "Delete", msg->has.sdr_name ? msg->sdr_name : "", msg->sdr_id,
               fgid_hal_min_fgid_supported_per_sdr(), msg->minmax);
    if (uint32_t rc = fgid_sdrmgr_sdr_add_delete(msg); rc != FGID_LR_OK)
        FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s: Error!!!! req_resp %d\n", __func__, rc);
}

void set_callbacks(fgid_driver_handle *h) {
    fgid_driver_set_connect_callback(h, connect_cb);
    fgid_driver_set_disconnect_callback(h, disconnect_cb);
    fgid_driver_set_error_callback(h, error_cb);
    fgid_driver_set_reg_response_callback(h, reg_response_cb);
    fgid_driver_set_download_notify_callback(h, download_notify_cb);
    fgid_driver_set_mgr_db_notify_callback(h, mgr_db_notify_cb);
    fgid_driver_set_sync_done_standby_notify_callback(h, sync_done_cb);
    fgid_driver_set_stdby_client_reg_request_callback(h, reg_request_cb);
    fgid_driver_set_stdby_client_unreg_request_callback(h, unreg_request_cb);
    fgid_driver_set_stdby_client_fgids_callback(h, client_fgids_cb);
    fgid_driver_set_stdby_alloc_resp_callback(h, alloc_resp_cb);
    fgid_driver_set_stdby_client_free_request_callback(h, free_request_cb);
    fgid_driver_set_stdby_sdr_update_request_callback(h, sdr_update_request_cb);
}

}  // namespace

int fgid_mgr_ha_client_init(loopa_t *loop) {
    fgid_driver_handle *h = nullptr;
    if (fgid_driver_handle_create(&h, loop, nullptr) != 0 || h == nullptr) {
        FGID_TRACE(FGID_DRVR_ERR, "", "Failed to create handle for fgid manager \n");
        return 1;
    }
    fgid_mgr_info.ha_handle = h;
    set_callbacks(h);
    if (fgid_driver_connect(h, nullptr) != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "s", "%s Server: Unable to connect to service fgid\n", __func__);
        fgid_driver_handle_destroy(h);
        fgid_mgr_info.ha_handle = nullptr;
        return 1;
    }
    fgid_mgr_info.conn_state = 1;
    FGID_TRACE(FGID_DRVR_INFO, "sD", "%s client %p connect success to service fgid\n", __func__,
               static_cast<const void *>(h));
    if (fab_fgid_wardo_init() != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "", "failed to fgid_wardo_init");
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_wardo_init_failure, 3);
    }
    return 0;
}

int fgid_mgr_ha_client_free(void) {
    FGID_TRACE(FGID_DRVR_INFO, "sD", "%s(): Freeing HA client %p \n", __func__,
               static_cast<const void *>(fgid_mgr_info.ha_handle));
    if (fgid_mgr_info.conn_state == 0 || fgid_mgr_info.ha_handle == nullptr) return 0;
    if (fgid_driver_handle_destroy(fgid_mgr_info.ha_handle) != 0) {
        FGID_TRACE(FGID_DRVR_ERR, "D", "Failed to destroy client %p \n",
                   static_cast<const void *>(fgid_mgr_info.ha_handle));
        return 1;
    }
    fgid_mgr_info.ha_handle = nullptr;
    fgid_mgr_info.conn_state = 0;
    return 0;
}

namespace {
// Own idt of every rack, and no verdict heard yet.
void set_own_idts(uint8_t idt) {
    const uint32_t me = own_id();
    if (me >= FGID_PROG_CLIENTS) return;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        fgid_prog_set_idt(rack, me, idt);
        fgid_mgr_set_mgr_idt(rack, me, 0);
    }
}
}  // namespace

void fgid_mgr_ha_init_idts(void) { set_own_idts(1); }
void fgid_mgr_init_idts(void) { set_own_idts(0); }

void fgid_driver_re_register(void) {
    if (fgid_mgr_info.ha_handle == nullptr) return;
    std::vector<gensc_fgid_rdv> recs;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        fgid_rack_info_t &r = fgid_rack_info[rack];
        if (!r.present || r.ha_registered) continue;
        r.ha_registered = 1;
        FGID_TRACE(FGID_DRVR_INFO, "sdd", "%s rack %d client %d\n", __func__, rack, own_id());
        add_record(recs, rack);
    }
    if (recs.empty()) return;
    int rc = send_registration(recs);
    FGID_TRACE(rc == 0 ? FGID_DRVR_INFO : FGID_DRVR_ERR, "sddd",
               "%s client %d ip_addr %x re-registration request to FGID Mgr, count %d\n", __func__, own_id(),
               fgid_mgr_info.ip_addr, static_cast<uint32_t>(recs.size()));
}

void fgid_ha_sync_rack_db(void) {
    const uint32_t me = own_id();
    if (me >= FGID_PROG_CLIENTS) return;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++)
        if (fgid_rack_info[rack].present && fgid_mgr_get_mgr_idt(rack, me) != 1) fgid_ha_db_notify(rack, me);
}

void fgid_ha_db_notify(uint32_t rack, uint32_t client) {
    const uint32_t frdv = fgid_prog_get_frdv(rack, client), drdv = fgid_prog_get_drdv(rack, client);
    const uint8_t idt = fgid_prog_get_idt(rack, client);
    if (fgid_mgr_info.conn_state != 3) {
        FGID_TRACE(FGID_DRVR_ERR, "sdddd", "%s conn_state %d for Rack %d frdv %d drdv %d\n", __func__,
                   fgid_mgr_info.conn_state, rack, frdv, drdv);
        return;
    }
    gensc_fgid_rdv rec;
    gensc_fgid_rdv_init(&rec);
    gensc_fgid_rdv_set_client(&rec, client);
    gensc_fgid_rdv_set_rack(&rec, rack);
    gensc_fgid_rdv_set_frdv(&rec, frdv);
    gensc_fgid_rdv_set_drdv(&rec, drdv);
    gensc_fgid_rdv_set_idt(&rec, idt != 0);
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, &rec, 1);
    if (int rc = fgid_driver_db_notify(fgid_mgr_info.ha_handle, &info); rc != 0)
        FGID_TRACE(FGID_DRVR_ERR, "sdd", "%s db notify for rack %d failed (rc=%d)\n", __func__, rack, rc);
    else
        FGID_TRACE(FGID_DRVR_INFO, "sdddd", "%s Rack %d frdv %d drdv %d idt %d\n", __func__, rack, frdv, drdv,
                   static_cast<int32_t>(idt));
}
