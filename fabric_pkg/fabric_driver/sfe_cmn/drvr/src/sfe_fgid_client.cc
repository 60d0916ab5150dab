// The driver as a client of the fgid manager ("fgid_driver"): connection,
// registration, the manager's revision notices and downloads handed to the
// programming state machine, the driver's revision reports, and the
// re-programming of one fgid after a parity error.
#include <strings.h>

#include "fabric_quenby_private.h"
#include "fgid_driver_nexi.h"
#include "platform_ident.h"
#include "sfe_fgid.h"
#include "sfe_hal_fgid.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_FGID_CLIENT;
constexpr int kEventFgidDownload = 6;
constexpr int32_t kExitHandle = -9;
constexpr int32_t kExitConnect = -14;

// Gives the one global context that the callbacks here share with the state machine and with the
// DMA polling, so a value stored before an event is run is the value that event sees.
sfe_fgid_fsm_context_t &fsm() { return sfe_fgid_fsm_context; }
kolvane_info_t &info() { return *kolvane_info_p; }
// Returns what sfe_fgid_svr_init stored. on_disconnect leaves the pointer in place, so a non-null
// handle does not mean a live connection; svc_registered tells that.
fgid_driver_handle *handle() { return static_cast<fgid_driver_handle *>(info().svc_conn[SFE_SVC_FGID].handle); }

// Takes a snapshot of the revisions by value. Both users pass its address with a count of 1, so
// their copy has to stay alive until the send call returns.
gensc_fgid_rdv own_record() {
    gensc_fgid_rdv r;
    gensc_fgid_rdv_init(&r);
    gensc_fgid_rdv_set_client(&r, sfe_fgid_client_id());
    gensc_fgid_rdv_set_rack(&r, info().rack_num);
    gensc_fgid_rdv_set_frdv(&r, fsm().frdv);
    gensc_fgid_rdv_set_drdv(&r, fsm().drdv);
    gensc_fgid_rdv_set_idt(&r, fsm().idt != 0);
    return r;
}

void on_connect(fgid_driver_handle *h, int status, void *user) {
    kolvane_info_t &k = info();
    FGID_INFO(0, "d", "kolvane FGID connect callback called - status [0x%x]\n", status);
    if (status != 0) {
        if (k.svc_connect_count[SFE_SVC_FGID] > 4) {
            FGID_ERR(1, "d", "kolvane client connection failed after %d retries .", 5);
        } else {
            FGID_ERR(2, "d", "kolvane client connection to FGID failed [0x%x].\n", status);
        }
        return;
    }
    k.svc_connected[SFE_SVC_FGID] = 1;
    k.svc_connect_count[SFE_SVC_FGID]++;
    gensc_fgid_rdv r = own_record();
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    gensc_fgid_driver_info_set_rdvs(&di, &r, 1);
    // The mode is chosen anew at each connect, before the registration goes out. rack_type 1
    // outside a cluster gives S2_MODE; rack_type 1 inside a cluster, or another rack_type, gives
    // S3_MODE.
    const bool s2 = k.rack_type == 1 && fabric_hal_is_system_wb_cluster() == 0;
    sfe_fgid_set_mode(s2 ? S2_MODE : S3_MODE);
    (void)fgid_driver_register(h, &di, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user)));
    FGID_INFO(3, "", "kolvane client registration request to FGID.\n");
}

// Clearing both flags makes sfe_fgid_db_notify refuse until a new connect and a new registration
// response have come in. The revisions in fsm() are kept, so the next registration reports them
// again.
void on_disconnect(fgid_driver_handle *, int status, void *) {
    FGID_INFO(4, "d", "kolvane FGID disconnect callback called - status [0x%x]\n", status);
    info().svc_connected[SFE_SVC_FGID] = 0;
    info().svc_registered[SFE_SVC_FGID] = 0;
}

void on_error(fgid_driver_handle *, int error) {
    FGID_ERR(5, "d", "kolvane error callback invoked for fgid nexi error %d\n", error);
}

// A failed or missing response leaves svc_registered as it was, which after a disconnect is 0, so
// no revision report goes out.
void on_reg(fgid_driver_handle *, gensc_fgid_driver_reg_resp *m, bool, int status, uint64_t) {
    if (status != 0 || m == nullptr) {
        FGID_ERR(6, "d", "kolvane registration failed return_code %d\n", status);
        return;
    }
    if (m->status == 0) {
        FGID_INFO(7, "dd", "kolvane [rack match (%d %d)] registration success for FGID \n", info().rack_num, m->rack);
    }
    info().svc_registered[SFE_SVC_FGID] = 1;
}

void on_mgr_db(fgid_driver_handle *, gensc_fgid_driver_info *m) {
    // The manager always sends one record; a notice without one changes nothing.
    if (m == nullptr || !m->has.rdvs || m->rdvs_count == 0 || m->rdvs == nullptr) {
        FGID_ERR(8, "s", "%s() revision notice without a record\n", "sfe_fgid_driver_db_notify_cb");
        return;
    }
    const gensc_fgid_rdv &r = m->rdvs[0];
    FGID_INFO(9, "sddddddd", "%s() count %d rack %d client %d frdv %d drdv %d idt %d %d\n",
              "sfe_fgid_driver_db_notify_cb", m->rdvs_count, r.rack, r.client, r.frdv, r.drdv, r.idt ? 1 : 0,
              fsm().mgr_idt);
    // frdv follows every valid notice, whereas drdv is taken over only when idt falls back to 0.
    fsm().frdv = r.frdv;
    const uint8_t idt = r.idt ? 1 : 0;
    // Only a change of idt runs an event. From the initial mgr_idt of 0, a first notice with idt 1
    // runs the flush event, a second with idt 1 only sends a report, and a later one with idt 0
    // runs the init event.
    if (idt != fsm().mgr_idt) {
        fsm().mgr_idt = idt;
        if (idt == 1) {
            (void)sfe_fgid_fsm_run_event(fsm().state, SFE_FGID_EVENT_ASIC_FGID_FLUSH);
        } else {
            // These three are set before the init event because the state machine reads the same
            // context while it runs.
            fsm().drdv = r.drdv;
            fsm().flush_pending = 1;
            fsm().idt = 0;
            (void)sfe_fgid_fsm_run_event(fsm().state, SFE_FGID_EVENT_ASIC_FGID_INIT);
        }
    }
    (void)sfe_fgid_db_notify();
}

void on_download(fgid_driver_handle *, gensc_fgid_download *m) {
    if (m == nullptr || !m->has.rdvs || m->rdvs_count == 0 || m->rdvs == nullptr) {
        FGID_ERR(10, "", "FGID->SFE: download without a revision record\n");
        return;
    }
    const gensc_fgid_rdv &r = m->rdvs[0];
    // A download may carry a revision and no values. The count is then 0 and the array null, and
    // the event still runs.
    const uint32_t count = m->has.fgid_values && m->fgid_values != nullptr ? m->fgid_values_count : 0;
    const uint32_t event = m->ack_type == 1 ? SFE_FGID_EVENT_BASIC_ACK_FGID : SFE_FGID_EVENT_TRUE_ACK_FGID;
    const gensc_fgid_value *first = count > 0 ? &m->fgid_values[0] : nullptr;
    FGID_INFO(11, "ddddddDD", "FGID->SFE: rdv %d(%d) %d(%d) cnt %d fgid %d bitmap %lx bitmap_ext %lx\n", r.frdv,
              fsm().frdv, r.drdv, fsm().drdv, count, first != nullptr ? first->fgid : 0,
              first != nullptr ? first->bitmap : 0, first != nullptr && first->has.bitmap_ext ? first->bitmap_ext : 0);
    kolvane_log_event(SFE_MAX_UNITS, kEventFgidDownload, 0, 0, static_cast<uint64_t>(pthread_self()));
    // The state machine borrows the message's array for the length of the event. Both fields are
    // cleared afterwards, so that nothing can read the array through the context once this
    // callback has returned.
    fsm().dnld_values = count > 0 ? m->fgid_values : nullptr;
    fsm().dnld_count = count;
    fsm().frdv = r.frdv;
    // A result of 0 sends no report from here; with another result the report goes out after the
    // event, carrying the revisions the event left behind.
    if (sfe_fgid_fsm_run_event(fsm().state, event) != 0) (void)sfe_fgid_db_notify();
    fsm().dnld_values = nullptr;
    fsm().dnld_count = 0;
}

}  // namespace

// The one named platform is client 0 whatever its slot, and the comparison ignores case. A null
// name falls through to the slot lookup.
uint32_t sfe_fgid_client_id(void) {
    const char *name = platform_get_internal_name();
    if (name != nullptr && strcasecmp(name, "skelby") == 0) return 0;
    return sfe_hal_fgid_get_client(info().log_slot_num);
}

extern "C" {

// A const array at namespace scope has internal linkage in C++, even inside an extern "C" block.
// This earlier extern declaration is what lets other files link to the definition.
FABRIC_API extern const char *const sfe_fgid_req_name[];
const char *const sfe_fgid_req_name[] = {"SFE_FGID_ASIC_DOWNLOAD"};

// Returns 0 once the connect request is accepted, or 1 with an exit code set that tells a handle
// failure from a connect failure. Connection and registration complete later, in on_connect and
// on_reg.
FABRIC_API long sfe_fgid_svr_init(loopa_t *loop) {
    fgid_driver_handle *h = nullptr;
    if (fgid_driver_handle_create(&h, loop, nullptr) != 0 || h == nullptr) {
        FGID_ERR(12, "", "Failed to create handle for fgid manager \n");
        sfe_set_exit_code(kExitHandle);
        return 1;
    }
    info().svc_conn[SFE_SVC_FGID].handle = h;
    // The callbacks are installed before the connect call, so that a connect answered at once
    // still finds on_connect in place.
    fgid_driver_set_connect_callback(h, on_connect);
    fgid_driver_set_disconnect_callback(h, on_disconnect);
    fgid_driver_set_error_callback(h, on_error);
    fgid_driver_set_reg_response_callback(h, on_reg);
    fgid_driver_set_download_notify_callback(h, on_download);
    fgid_driver_set_mgr_db_notify_callback(h, on_mgr_db);
    fgid_driver_set_mgbl_bitmap_req_callback(h, sfe_fgid_driver_mgbl_bitmap_req_cb);
    fgid_driver_set_mgbl_prog_err_list_req_callback(h, sfe_fgid_driver_mgbl_prog_err_list_req_cb);
    if (fgid_driver_connect(h, nullptr) == -1) {
        FGID_ERR(13, "", "Server: Unable to connect to service fgid\n");
        sfe_set_exit_code(kExitConnect);
        return 1;
    }
    fsm().mgr_idt = 0;
    fsm().idt = 1;
    return 0;
}

// Needs both a completed registration and a handle. Otherwise it logs, sends nothing and returns
// -1; callers in this file drop that result, since registering again reports the same revisions.
FABRIC_API int sfe_fgid_db_notify(void) {
    kolvane_info_t &k = info();
    if (!k.svc_registered[SFE_SVC_FGID] || handle() == nullptr) {
        FGID_ERR(14, "ddddd", "sfe_fgid_db_notify(): Inactive: Rack %d rdv %d %d idt %d %d\n", k.rack_num, fsm().frdv,
                 fsm().drdv, fsm().idt, fsm().mgr_idt);
        return -1;
    }
    gensc_fgid_rdv r = own_record();
    gensc_fgid_driver_info di;
    gensc_fgid_driver_info_init(&di);
    gensc_fgid_driver_info_set_rdvs(&di, &r, 1);
    FGID_INFO(15, "ddddd", " sfe_fgid_db_notify(): Rack %d frdv %d drdv %d idt %d %d\n", k.rack_num, fsm().frdv,
              fsm().drdv, fsm().idt, fsm().mgr_idt);
    return fgid_driver_db_notify(handle(), &di);
}

// Returns 0 for an invalid unit or slot as well as for success, so 0 does not prove that the fgid
// was written.
FABRIC_API uint64_t sfe_update_fgid_on_ser_error(uint32_t unit, uint32_t fgid) {
    kolvane_info_t &k = info();
    if (unit >= SFE_MAX_UNITS || k.device[unit].is_valid != 1) return 0;
    // In node scope card 0 serves all units. Otherwise unit 7 is in slot 2 with three units to a
    // card, and in slot 1 with six.
    const uint32_t slot = fabric_hal_is_kolvane_node_scope() ? 0 : unit / (k.rack_type != 0 ? 3 : 6);
    if (slot >= SFE_MAX_SLOTS) return 0;
    const sfe_card_ctx_t &card = k.card[slot];
    // Refreshes the static entries in the host image first, so that the read below finds their
    // bitmaps. The call takes and drops the image lock itself, before the S3 read takes it again.
    if (fgid > 1000 && fgid <= fabric_hal_get_end_static_fgid_value()) sfe_program_static_fgids_for_irb();
    // Four zeroed words are 32 bytes, enough for the widest entry of 28 bytes; narrower entries
    // leave the rest zero.
    uint64_t entry[4] = {};
    // An out-of-range mode falls back to S3, which keeps the index within the operations table.
    const uint32_t mode = fsm().mode < MAX_MODE ? fsm().mode : static_cast<uint32_t>(S3_MODE);
    if (sfe_fgid_mode_ops[mode].get_fgid_bitmap(entry, unit, fgid) != 0) {
        FGID_ERR(16, "dd", "sfe_get_fgid_bitmap_fn(): failed unit %d, fgid_id 0x%x\n", unit, fgid);
        return SFE_FGID_ERR_BITMAP;
    }
    FGID_INFO(17, "dDDD", "Reprogram FGID id %d due to parity intr: bit map 0x%016lx%016lx%016lx\n", fgid, entry[2],
              entry[1], entry[0]);
    if (sfe_asic_hal_reprogram_fgid(card.asic_class, static_cast<int>(unit), fgid, entry) != 0) {
        FGID_ERR(18, "dd", "sfe_get_fgid_bitmap_fn(): reprogram failed unit %d, fgid_id 0x%x\n", unit, fgid);
        return SFE_FGID_ERR_REPROGRAM;
    }
    return 0;
}

}  // extern "C"
