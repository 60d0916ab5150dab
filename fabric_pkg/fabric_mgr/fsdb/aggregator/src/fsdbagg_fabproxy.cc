// Fabric proxies: outside clients of the "fsdbagg" service that read the
// router's plane picture, shut planes through the configuration and hear
// the plane traps. Their registry, plane requests and plane trap.
#define FSDBAGG_TP_BASE 380
#include <errno.h>
#include <string.h>
#include <time.h>

#include <new>

#include "fsdbagg_internal.h"
#include "pelmar/pelmar.gensc.h"
#include "sorrin/sorrin.gensc.h"

extern "C" {
// Keeps a fixed table of registered proxies, answers their plane state, statistics and
// connectivity requests, hands plane admin changes to the configuration and sends plane traps.
// State and statistics are answered at once from fsdbagg_router_info_db. An admin change ends
// later in change_committed, and a connectivity query in fsdbagg_fabid_pla_info_response_cb; both
// carry an entry's index and generation and check them before they answer, since the proxy may
// have gone meanwhile. The callbacks share this table and one message buffer, and a proxy must
// register before it can change a plane or query connectivity.
fsdbagg_fabproxy_entry fsdbagg_fabproxy_db[FSDBAGG_MAX_FABPROXY];
// Scratch space for the repeated part of an answer. It is cast to message structs, hence the
// 16-byte alignment, and its content holds only until the next request builds its own answer here.
// The bundle rack request uses it too, as a list of node ids.
alignas(16) uint8_t fsdbagg_srvr_msg_buf[FSDBAGG_SRVR_MSG_BUF_SIZE];
}

namespace {

// kRegNoEntry is more than a status: the register callback also destroys the client's handle after
// sending it.
constexpr uint32_t kRegOk = 1, kRegNoEntry = 5;
// Sent twice in a change answer, as the status field of the response and as the status argument of
// the send call.
constexpr uint32_t kChangeOk = 1, kChangeFailed = 3;
// Fills the upgrade field of a plane while no per-plane upgrade runs; fsdbagg_ppu_plane_state_get
// is not asked then.
constexpr uint32_t kNoUpgrade = 0xffff;

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// The pointer distance gives the table slot, so e must point into fsdbagg_fabproxy_db. client_id
// cannot serve instead, because a proxy may set it to a value of its own when it registers.
uint32_t index_of(const fsdbagg_fabproxy_entry *e) { return static_cast<uint32_t>(e - fsdbagg_fabproxy_db); }

// A forward to a rack server names the proxy by its entry, the entry's
// generation and the proxy's request id, so that a late answer finds the
// proxy that asked or nobody.
uint64_t forward_cookie(const fsdbagg_fabproxy_entry *e, uint32_t request_id) {
    // Bits 56 to 63 hold the index, bits 32 to 55 the low 24 bits of the generation, and the low
    // 32 bits the request id. Index 2, generation 5 and request 0x10 give 0x0200000500000010. The
    // mask keeps a large generation from running into the index, and eight index bits limit the
    // table to 256 entries.
    return static_cast<uint64_t>(index_of(e)) << 56 | static_cast<uint64_t>(e->generation & 0xffffffu) << 32 |
           request_id;
}

// Undoes forward_cookie. request_id is written only when the entry still belongs to the proxy that
// asked; on nullptr the caller's value is unchanged.
fsdbagg_fabproxy_entry *entry_of_cookie(uint64_t cookie, uint32_t *request_id) {
    const uint32_t index = static_cast<uint32_t>(cookie >> 56);
    // The index byte can hold up to 255, so it is checked before it is used on the table.
    if (index >= FSDBAGG_MAX_FABPROXY) return nullptr;
    fsdbagg_fabproxy_entry *e = &fsdbagg_fabproxy_db[index];
    // Both sides are cut to 24 bits because the cookie carries no more; comparing with the full
    // generation would refuse good answers once it passed 0xffffff.
    if (!e->in_use || (e->generation & 0xffffffu) != static_cast<uint32_t>(cookie >> 32 & 0xffffffu)) return nullptr;
    *request_id = static_cast<uint32_t>(cookie);
    return e;
}

// Fills one state element from the router database. The plane indexes the arrays directly, so it
// must have passed the checks in collect.
void fsdbagg_nexi_set_plane_state(gensc_fsdbagg_plane_state *m, uint32_t plane) {
    const fsdb_router_db &r = router();
    gensc_fsdbagg_plane_state_init(m);
    gensc_fsdbagg_plane_state_set_plane_id(m, plane);
    gensc_fsdbagg_plane_state_set_admin_state(m, r.plane_admin_state[plane]);
    gensc_fsdbagg_plane_state_set_oper_state(
        m, fsdbagg_convert_fsdb_plane_to_snmp_plane_state(r.ucast_plane_state[plane]));
    gensc_fsdbagg_plane_state_set_down_cnt(m, r.uc_plane_transitions[plane].down);
    // The two sides use different words: what the database counts as mcast_down goes out as the
    // someup count.
    gensc_fsdbagg_plane_state_set_someup_cnt(m, r.uc_plane_transitions[plane].mcast_down);
    gensc_fsdbagg_plane_state_set_ppu_plane_state(
        m, r.ppu_in_progress ? static_cast<uint32_t>(fsdbagg_ppu_plane_state_get(plane)) : kNoUpgrade);
    // Zeros make the answer defined even if a helper leaves its outputs unset; the return values
    // of the helpers are not looked at.
    uint32_t bundles = 0, down = 0, mode = 0;
    fsdbagg_get_plane_bundle_info(plane, &bundles, &down);
    gensc_fsdbagg_plane_state_set_num_bundles(m, bundles);
    gensc_fsdbagg_plane_state_set_num_bundles_down(m, down);
    fsdbagg_get_plane_mode(plane, &mode);
    gensc_fsdbagg_plane_state_set_plane_mode(m, mode);
}

// Fills one statistics element from the live counters, with the saved ones added when cumulative
// is set. As with the state element, collect must have checked the plane.
void fsdbagg_nexi_set_plane_statistics(gensc_fsdbagg_plane_statistics *m, uint32_t plane, bool cumulative) {
    const fsdb_plane_stats_rec &s = router().plane_stats[plane];
    fsdb_plane_stats_rec v;
    // Zeroed so that the same additions serve both kinds of request. With 40 live and 100 saved
    // cells, a plain request reports 40 and a cumulative one 140.
    memset(&v, 0, sizeof v);
    if (cumulative) v = router().plane_stats_saved[plane];
    gensc_fsdbagg_plane_statistics_init(m);
    gensc_fsdbagg_plane_statistics_set_plane_id(m, plane);
    gensc_fsdbagg_plane_statistics_set_rx_data_cells(m, s.rx_data_cells + v.rx_data_cells);
    gensc_fsdbagg_plane_statistics_set_tx_data_cells(m, s.tx_data_cells + v.tx_data_cells);
    gensc_fsdbagg_plane_statistics_set_rx_ce_cells(m, s.rx_ce_cells + v.rx_ce_cells);
    gensc_fsdbagg_plane_statistics_set_rx_uce_cells(m, s.rx_uce_cells + v.rx_uce_cells);
    gensc_fsdbagg_plane_statistics_set_rx_pe_cells(m, s.rx_pe_cells + v.rx_pe_cells);
    gensc_fsdbagg_plane_statistics_set_drop_cells1(m, s.drop_cells1 + v.drop_cells1);
    gensc_fsdbagg_plane_statistics_set_drop_cells2(m, s.drop_cells2 + v.drop_cells2);
    // The sum is cut to its low 32 bits, as the message field is narrower than the other counters.
    gensc_fsdbagg_plane_statistics_set_aux_counter(m, static_cast<uint32_t>(s.aux_counter + v.aux_counter));
    struct timespec now;
    // Stays 0 if the clock cannot be read; the counters are sent all the same.
    uint32_t secs = 0;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "%s: Failed in clock_gettime.\n", __func__);
    else
        secs = static_cast<uint32_t>(now.tv_sec) - static_cast<uint32_t>(s.last_clear_time);
    gensc_fsdbagg_plane_statistics_set_secs_since_clear(m, secs);
}

// The elements of the valid plane ids of a request, in request order, built
// in the shared buffer: at most as many as it holds.
template <class Elem, class Fill>
uint32_t collect(const char *fn, const uint32_t *ids, uint32_t n, Elem **out, Fill fill) {
    // The elements are written straight into the raw buffer, so Elem has to be a plain message
    // struct that fill initialises fully. Each call overwrites what the previous one built.
    Elem *elems = reinterpret_cast<Elem *>(fsdbagg_srvr_msg_buf);
    // The division drops a partial element at the end: 60-byte elements in a 4096-byte buffer
    // would give 68.
    const uint32_t cap = static_cast<uint32_t>(sizeof fsdbagg_srvr_msg_buf / sizeof(Elem));
    uint32_t count = 0;
    // A null list yields no elements. Once the buffer is full the remaining ids are dropped
    // without a trace, so the answer may be shorter than the request.
    for (uint32_t i = 0; ids != nullptr && i < n && count < cap; i++) {
        // An id has to pass both the hardware layer's plane limit and FSDB_MAX_PLANES before fill
        // uses it as an array index. A bad id takes no room: if 99 is out of range, the list 0,
        // 99, 1 gives two elements, for planes 0 and 1.
        if (ids[i] >= fabric_hal_max_num_fcs_per_lcc() || ids[i] >= FSDB_MAX_PLANES) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "%s: plane id %d not valid, skipping\n", fn,
                          static_cast<int>(ids[i]));
            continue;
        }
        fill(&elems[count++], ids[i]);
    }
    *out = elems;
    return count;
}

// A plane admin change answered once its commit is known.
struct PendingChange {
    // Holds index and generation rather than the client handle, because the client may disconnect
    // before the commit ends. It lives on the heap: change_committed frees it, or the request
    // callback does when the commit was not taken on.
    uint32_t index, generation, request_id;
};

// Serves both the immediate refusal and the late answer after a commit. A failed send is traced
// and not tried again.
void answer_change(fsdbagg_client_handle *client, uint32_t request_id, uint32_t status) {
    gensc_fsdbagg_plane_state_change_response rsp;
    gensc_fsdbagg_plane_state_change_response_init(&rsp);
    gensc_fsdbagg_plane_state_change_response_set_status(&rsp, status);
    if (int rc = fsdbagg_client_plane_state_change_response(client, &rsp, 1, static_cast<int>(status), request_id);
        rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "%s: NEXI response failed, rc: %x\n", __func__, rc);
}

// Called with the commit's result. ctx is the PendingChange made by the request callback, and
// ownership of it passes to this function.
void change_committed(void *ctx, int rc) {
    PendingChange *p = static_cast<PendingChange *>(ctx);
    const fsdbagg_fabproxy_entry &e = fsdbagg_fabproxy_db[p->index];
    FSDBAGG_TRACE(rc == 0 ? FSDBAGG_SRVR_INFO : FSDBAGG_SRVR_ERR, "sdd", "%s: proxy %d plane change commit rc %d\n",
                  __func__, static_cast<int>(p->index), rc);
    // The entry may have been released, or taken by another proxy, while the commit ran. Then
    // nobody is answered, though the commit's outcome stands. Here the full 32-bit generation is
    // compared, as no cookie is involved.
    if (e.in_use && e.generation == p->generation && e.client_hdl != nullptr)
        answer_change(e.client_hdl, p->request_id, rc == 0 ? kChangeOk : kChangeFailed);
    // Freed whether or not an answer went out, so this callback may run just once per accepted
    // change.
    delete p;
}

// Shared by the late answer and the empty one. Without a client nothing is sent, and a failed send
// is traced only.
void answer_card_plane_conn(fsdbagg_client_handle *client, uint32_t request_id,
                            const gensc_fsdbagg_card_plane_conn_resp *rsp) {
    if (client == nullptr) return;
    if (int rc = fsdbagg_client_card_plane_conn_response(client, rsp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "%s: NEXI response failed, rc: %lx\n", __func__,
                      static_cast<uint64_t>(rc));
}

// Answers a connectivity request that cannot be served with a response in which no field is set.
// The send status is 0, as for a full answer, so the missing fields are what tells the two apart.
void answer_empty(fsdbagg_client_handle *client, uint32_t request_id) {
    gensc_fsdbagg_card_plane_conn_resp rsp;
    gensc_fsdbagg_card_plane_conn_resp_init(&rsp);
    answer_card_plane_conn(client, request_id, &rsp);
}

}  // namespace

extern "C" {

// Up gives 0 and SU gives 2. Down and any value not known here give 1, so an unexpected state is
// not reported as up.
uint32_t fsdbagg_convert_fsdb_plane_to_snmp_plane_state(uint32_t state) {
    if (state == FSDB_PLANE_STATE_UP) return 0;
    if (state == FSDB_PLANE_STATE_SU) return 2;
    return 1;
}

// The sense is reversed from a usual flag: 0 means up, and any other state gives 1.
uint32_t fsdbagg_convert_oper_state_to_snmp_oper_state(uint32_t state) { return state == FSDB_CXP_OPER_UP ? 0 : 1; }

// ---- the registry ----

int fsdbagg_fabproxy_get_client_entry(fsdbagg_client_handle *handle) {
    // Takes the first free entry in table order. It does not look for the handle first, so the
    // caller must do that or one client could hold two entries.
    for (uint32_t i = 0; i < FSDBAGG_MAX_FABPROXY; i++) {
        fsdbagg_fabproxy_entry &e = fsdbagg_fabproxy_db[i];
        if (e.in_use) continue;
        e.in_use = 1;
        // The slot number stands in until the registration message brings an id of the proxy's
        // own.
        e.client_id = i;
        e.client_hdl = handle;
        e.pending_req_id = 0;
        // Raised on each take and left alone on release, so whatever was pending for the former
        // holder stops matching. If entry 3 at generation 4 is released and taken again it becomes
        // 5, and an answer marked 4 is dropped.
        e.generation++;
        return 0;
    }
    return FSDBAGG_FABPROXY_FULL;
}

fsdbagg_fabproxy_entry *fsdbagg_fabproxy_find_by_client_handle(const fsdbagg_client_handle *handle) {
    // Free entries hold a null handle, so without this test a null lookup would return a free
    // entry as if it were registered.
    if (handle == nullptr) return nullptr;
    // in_use need not be tested, because releasing an entry clears its handle as well.
    for (fsdbagg_fabproxy_entry &e : fsdbagg_fabproxy_db)
        if (e.client_hdl == handle) return &e;
    return nullptr;
}

// Frees the client's entry but keeps its generation, on which the check for late answers depends.
// A second removal of the same handle returns FSDBAGG_FABPROXY_NOT_FOUND.
int fsdbagg_fabproxy_remove_client_entry(const fsdbagg_client_handle *handle) {
    fsdbagg_fabproxy_entry *e = fsdbagg_fabproxy_find_by_client_handle(handle);
    if (e == nullptr) return FSDBAGG_FABPROXY_NOT_FOUND;
    e->client_id = index_of(e);
    e->in_use = 0;
    e->client_hdl = nullptr;
    e->pending_req_id = 0;
    return 0;
}

// Overrides the slot number with the proxy's own id if the message has one; otherwise the entry
// stays as it was. Ids are not checked for duplicates: entries are found by handle or index, and
// the id is just traced.
int fsdbagg_fabproxy_update_client_info(fsdbagg_fabproxy_entry *entry, const gensc_fabproxy_reg *msg) {
    if (entry != nullptr && msg != nullptr && gensc_fabproxy_reg_has_client_id(msg)) entry->client_id = msg->client_id;
    return 0;
}

// Restarts the generations as well, so cookies and pending changes from before the call could
// match again. It belongs before the first registration.
void fsdbagg_fabproxy_reset(void) {
    memset(fsdbagg_fabproxy_db, 0, sizeof fsdbagg_fabproxy_db);
    for (uint32_t i = 0; i < FSDBAGG_MAX_FABPROXY; i++) fsdbagg_fabproxy_db[i].client_id = i;
}

// ---- plane requests ----

void fsdbagg_fabproxy_register_cb(fsdbagg_client_handle *client, gensc_fabproxy_reg *msg, uint32_t request_id) {
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "s", "FSDBAGG %s Enter\n", __func__);
    uint32_t status = kRegOk;
    // A client that registers again keeps its entry and generation, so answers still pending for
    // it stay valid.
    fsdbagg_fabproxy_entry *e = fsdbagg_fabproxy_find_by_client_handle(client);
    if (e == nullptr) {
        if (int rc = fsdbagg_fabproxy_get_client_entry(client); rc != 0)
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "FSDB %s max client reached, rc: %lx\n", __func__,
                          static_cast<uint64_t>(rc));
        else
            e = fsdbagg_fabproxy_find_by_client_handle(client);
    }
    uint64_t code = 0;
    if (e != nullptr) {
        fsdbagg_fabproxy_update_client_info(e, msg);
    } else {
        status = kRegNoEntry;
        code = 22;
    }
    gensc_fabproxy_reg_resp rsp;
    gensc_fabproxy_reg_resp_init(&rsp);
    gensc_fabproxy_reg_resp_set_status(&rsp, status);
    // Sent on refusal too. It is the same limit that collect applies, so a proxy learns from it
    // which plane ids can be asked for.
    gensc_fabproxy_reg_resp_set_num_planes(&rsp, fabric_hal_max_num_fcs_per_lcc());
    fsdbagg_fabproxy_registered(client, &rsp, 1, 0, request_id);
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sD", "FSDBAGG %s registration done and responsed (errorcode=0x%lx)\n", __func__,
                  code);
    // Done after the response has been sent, since that goes out over this same handle. The handle
    // must not be used once it is destroyed.
    if (status == kRegNoEntry) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "FSDBAGG %s disconnecting client_hdl 0x%p as Max client reached \n",
                      __func__, reinterpret_cast<uint64_t>(client));
        fsdbagg_client_handle_destroy(client);
    }
}

// Collects the state of the requested planes and sends it in one response. No message, no ids or
// just bad ids still bring an answer, without elements. Registration is not required.
void fsdbagg_planes_state_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_planes_state_request *msg,
                                     uint32_t request_id) {
    uint32_t *ids = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdbagg_planes_state_request_get_plane_id(msg, &ids) : 0;
    gensc_fsdbagg_plane_state *elems = nullptr;
    const uint32_t count = collect(__func__, ids, n, &elems, fsdbagg_nexi_set_plane_state);
    gensc_fsdbagg_planes_state_response rsp;
    gensc_fsdbagg_planes_state_response_init(&rsp);
    if (count > 0) gensc_fsdbagg_planes_state_response_set_plane_state(&rsp, elems, count);
    // The elements lie in the shared buffer, so the response has to go out before another request
    // is handled.
    if (int rc = fsdbagg_client_planes_state_response(client, &rsp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "%s: NEXI response failed, rc: %lx\n", __func__,
                      static_cast<uint64_t>(rc));
}

// Works like the state request, with the cumulative flag handed on to the element filler.
void fsdbagg_planes_statistics_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_planes_statistics_request *msg,
                                          uint32_t request_id) {
    uint32_t *ids = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdbagg_planes_statistics_request_get_plane_id(msg, &ids) : 0;
    // A flag that is absent counts as false, which gives the live counters alone.
    const bool cumulative =
        msg != nullptr && gensc_fsdbagg_planes_statistics_request_has_cumulative(msg) && msg->cumulative;
    gensc_fsdbagg_plane_statistics *elems = nullptr;
    // The lambda carries the flag, because collect calls fill with just an element and a plane.
    const uint32_t count =
        collect(__func__, ids, n, &elems, [cumulative](gensc_fsdbagg_plane_statistics *m, uint32_t plane) {
            fsdbagg_nexi_set_plane_statistics(m, plane, cumulative);
        });
    gensc_fsdbagg_planes_statistics_response rsp;
    gensc_fsdbagg_planes_statistics_response_init(&rsp);
    if (count > 0) gensc_fsdbagg_planes_statistics_response_set_plane_statistics(&rsp, elems, count);
    if (int rc = fsdbagg_client_planes_statistics_response(client, &rsp, 1, 0, request_id); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "%s: NEXI response failed, rc: %lx\n", __func__,
                      static_cast<uint64_t>(rc));
}

void fsdbagg_plane_state_change_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_plane_state_change_request *msg,
                                           uint32_t request_id) {
    // -1 marks a field that was not sent. The detour through int32_t makes a sent 0xffffffff
    // become -1 too, so it is refused in the same way.
    int64_t plane = -1, admin = -1;
    if (msg != nullptr && gensc_fsdbagg_plane_state_change_request_has_plane_id(msg))
        plane = static_cast<int32_t>(msg->plane_id);
    if (msg != nullptr && gensc_fsdbagg_plane_state_change_request_has_admin_state(msg))
        admin = static_cast<int32_t>(msg->admin_state);
    fsdbagg_fabproxy_entry *e = fsdbagg_fabproxy_find_by_client_handle(client);
    // Stays 1 unless the change is handed to the configuration, so a request refused by the checks
    // below is answered as failed.
    uint32_t code = 1;
    // Only a registered proxy, and only the planes this router has: any
    // other number would become a plane entry of the running configuration.
    if (plane >= 0 && admin >= 0 && e != nullptr && e->in_use && plane < fsdbagg_num_planes()) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sddd", "%s: proxy client %d asks plane %d admin %d\n", __func__,
                      static_cast<int>(e->client_id), static_cast<int>(plane), static_cast<int>(admin));
        // With nothrow, lack of memory turns into ENOMEM and a failed answer instead of an
        // exception passing through a C callback.
        PendingChange *p = new (std::nothrow) PendingChange{index_of(e), e->generation, request_id};
        code = p == nullptr ? ENOMEM
                            : fsdbagg_vmx_set_plane_state_then(static_cast<uint32_t>(plane),
                                                               static_cast<uint32_t>(admin), change_committed, p);
        // A non-zero code means the change was not taken on, so the record still belongs here.
        // With code 0 change_committed owns it, and deleting it here would free it twice.
        if (code != 0) delete p;
        // Answered when the commit is known: an answer now would report
        // success for a commit that may still fail.
        if (code == 0) return;
    } else if (plane >= 0 && admin >= 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "%s: plane %d refused (not a plane or not a registered proxy)\n",
                      __func__, static_cast<int>(plane));
    }
    // Refusals are answered at once. A request that lacks the plane or the admin state ends here
    // without a trace line.
    answer_change(client, request_id, code == 0 ? kChangeOk : kChangeFailed);
}

// Sends one and the same trap message to each registered proxy. A failed send is traced and the
// loop goes on, so one dead proxy does not keep the trap from the others; the result is 0 either
// way.
int fsdbagg_notify_plane_state_change(uint32_t state, uint32_t plane) {
    gensc_fsdbagg_plane_state_notify m;
    gensc_fsdbagg_plane_state_notify_init(&m);
    gensc_fsdbagg_plane_state_notify_set_plane_id(&m, plane);
    // The message carries the converted state while the trace lines below print the internal one,
    // so the two numbers may differ for one event.
    gensc_fsdbagg_plane_state_notify_set_oper_state(&m, fsdbagg_convert_fsdb_plane_to_snmp_plane_state(state));
    for (fsdbagg_fabproxy_entry &e : fsdbagg_fabproxy_db) {
        if (!e.in_use || e.client_hdl == nullptr) continue;
        if (int rc = fsdbagg_plane_state_change_trap_notify(e.client_hdl, &m); rc != 0)
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sDdd",
                          "%s: NEXI notification send failed, rc: %lx, for plane trap, plane: %d, state: %d", __func__,
                          static_cast<uint64_t>(rc), static_cast<int>(plane), static_cast<int>(state));
        else
            FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sdd", "%s: plane trap sent, plane : %d, state: %d\n", __func__,
                          static_cast<int>(plane), static_cast<int>(state));
    }
    return 0;
}

// ---- plane connectivity of a line-card ASIC ----

void fsdbagg_card_plane_conn_request_cb(fsdbagg_client_handle *client, gensc_fsdbagg_card_plane_conn_req *msg,
                                        uint32_t request_id) {
    // The proxy gets one answer per request: an empty one from here, or the late one from the
    // response callback once the query has been forwarded.
    if (msg == nullptr) return answer_empty(client, request_id);
    const gensc_fsdb_asic_identity &id = msg->asic;
    const uint32_t rack = id.rack_num, log_slot = id.slot_num, instance = id.asic_instance;
    // The request names the logical slot, but the rack's card table is indexed by physical slot. A
    // negative result means there is no such slot.
    const int32_t phy = fabric_hal_log_to_phy_lc_slot(static_cast<int32_t>(log_slot));
    fsdbagg_client_entry *rc_entry = fsdbagg_find_client_by_rack_num(rack);
    fsdbagg_fabproxy_entry *e = fsdbagg_fabproxy_find_by_client_handle(client);
    if (rack > FSDB_MAX_RACK_NUM || phy < 0 || phy > 32) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sddddd", "%s: Invalid Input -> R/S(pd)/I: %d/%d/%d,RackType:%d AsicType:%d\n",
                      __func__, static_cast<int>(rack), static_cast<int>(phy), static_cast<int>(instance),
                      static_cast<int>(id.rack_type), static_cast<int>(id.asic_type));
        return answer_empty(client, request_id);
    }
    // Remains -1 when no fabric id is found, which the checks below treat as a failure.
    int32_t fabid = -1;
    // On a single-board system the first known id is taken, whatever rack, slot and instance were
    // asked for. Elsewhere the id comes from the card table, if the rack exists and the card in
    // that slot is valid.
    if (fabric_hal_is_single_board_system() && router().num_fapids != 0) {
        fabid = static_cast<int32_t>(router().fapids[0]);
    } else if (const fsdb_rack_db *rk = fsdbagg_rack(rack); rk != nullptr && rk->card[phy].valid) {
        fabid = fsdbagg_fabid_of(rack, &rk->card[phy], instance);
    }
    // Forwarding needs a registered proxy, a connected server on the rack and a fabric id. The
    // proxy must be registered because the cookie is built from its entry.
    if (e != nullptr && e->client_hdl != nullptr && rc_entry != nullptr && rc_entry->handle != nullptr && fabid >= 0) {
        // Notes the latest forwarded request. The answer takes its request id from the cookie
        // instead, so two overlapping requests of one proxy keep their own ids.
        e->pending_req_id = request_id;
        gensc_fsdb_fabid_pla_info_request req;
        gensc_fsdb_fabid_pla_info_request_init(&req);
        gensc_fsdb_fabid_pla_info_request_set_fabid(&req, static_cast<uint32_t>(fabid));
        if (int rc = fsdbagg_fabid_pla_info_request(rc_entry->handle, &req, forward_cookie(e, request_id)); rc == 0) {
            FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sd", "%s: PLA request sent to fsdb, fapid: %d\n", __func__, fabid);
            return;
        } else {
            FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sD", "%s: NEXI failed. No response from fsdb server, rc: %lx\n", __func__,
                          static_cast<uint64_t>(rc));
            // No answer will come for this forward, so the note is cleared and control falls
            // through to the empty answer.
            e->pending_req_id = 0;
        }
    } else if (rc_entry == nullptr || rc_entry->handle == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sd", "%s: fsdb_server NEXI handle on rack %d is NULL\n", __func__,
                      static_cast<int>(rack));
    } else if (fabid < 0) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "sddd", "%s: failed to get fabid, R/S(pd)/I: %d/%d/%d\n", __func__,
                      static_cast<int>(rack), static_cast<int>(phy), static_cast<int>(instance));
    }
    // Reached after a failed forward, without a rack server, without a fabric id, or for a client
    // that is not registered. The client parameter is used, not the entry, so an unregistered
    // client is answered as well.
    answer_empty(client, request_id);
}

// Second half of the connectivity request. The handle passed in is that of the answering rack
// server, so the proxy is found through the cookie.
void fsdbagg_fabid_pla_info_response_cb(fsdbagg_client_handle *, gensc_fsdb_fabid_pla_info_response *msg, bool, int,
                                        uint64_t cookie) {
    uint32_t request_id = 0;
    fsdbagg_fabproxy_entry *e = entry_of_cookie(cookie, &request_id);
    // The proxy left, or its entry has a new holder; the answer is dropped rather than sent to
    // someone who did not ask.
    if (e == nullptr || e->client_hdl == nullptr) {
        FSDBAGG_TRACE(FSDBAGG_SRVR_ERR, "s", "%s: Client_hdl (fabproxy) for NEXI is NULL.\n", __func__);
        return;
    }
    uint32_t mask = 0;
    gensc_fsdb_plane_asic_reach_mask *reach = nullptr;
    const uint32_t n = msg != nullptr ? gensc_fsdb_fabid_pla_info_response_get_plane_reach(msg, &reach) : 0;
    // Sets one bit per reachable plane: planes 0, 1 and 3 give 0xb. Ids of 16 and above are left
    // out, which also keeps the shift within the 32-bit mask.
    for (uint32_t i = 0; reach != nullptr && i < n; i++)
        if (reach[i].reachable != 0 && reach[i].plane_id < 16) mask |= 1u << reach[i].plane_id;
    gensc_fsdbagg_card_plane_conn_resp rsp;
    gensc_fsdbagg_card_plane_conn_resp_init(&rsp);
    // Without a message no field is set, so the proxy receives the same as from answer_empty.
    if (msg != nullptr) {
        gensc_fsdbagg_card_plane_conn_resp_set_fabid(&rsp, msg->fabid);
        gensc_fsdbagg_card_plane_conn_resp_set_plane_conn(&rsp, mask);
        // Both connectivity fields carry the same mask.
        gensc_fsdbagg_card_plane_conn_resp_set_plane_conn2(&rsp, mask);
        gensc_fsdbagg_card_plane_conn_resp_set_current_time(&rsp, msg->current_time);
        gensc_fsdbagg_card_plane_conn_resp_set_card_valid(&rsp, msg->card_valid);
        gensc_fsdbagg_card_plane_conn_resp_set_card_update_time(&rsp, msg->card_update_time);
        gensc_fsdbagg_card_plane_conn_resp_set_card_up_secs(&rsp, msg->card_up_secs);
    }
    FSDBAGG_TRACE(FSDBAGG_SRVR_INFO, "sdd", "%s: PLA resp, fapid: %d, Plane conn: 0x%x\n", __func__,
                  static_cast<int>(msg != nullptr ? msg->fabid : 0), static_cast<int>(mask));
    answer_card_plane_conn(e->client_hdl, request_id, &rsp);
}

// Hooks up the plane callbacks and, through the last call, the bundle ones, so one call covers
// both. The connectivity response is hooked on the same server handle, as it completes a proxy's
// request.
void fsdbagg_fabproxy_install(fsdbagg_server_handle *h) {
    fsdbagg_server_set_fabproxy_register_callback(h, fsdbagg_fabproxy_register_cb);
    fsdbagg_server_set_client_planes_state_request_callback(h, fsdbagg_planes_state_request_cb);
    fsdbagg_server_set_client_planes_statistics_request_callback(h, fsdbagg_planes_statistics_request_cb);
    fsdbagg_server_set_client_plane_state_change_request_callback(h, fsdbagg_plane_state_change_request_cb);
    fsdbagg_server_set_client_card_plane_conn_request_callback(h, fsdbagg_card_plane_conn_request_cb);
    fsdbagg_server_set_fabid_pla_info_response_callback(h, fsdbagg_fabid_pla_info_response_cb);
    fsdbagg_fabproxy_bundle_install(h);
}

}  // extern "C"
