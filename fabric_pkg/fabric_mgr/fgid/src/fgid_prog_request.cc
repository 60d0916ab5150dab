// Programming requests and releases of the "fgid" clients: the changes go
// into the per-rack bitmaps and download buffers, are flushed to the clients
// of every rack, and the request is answered at once (ack type 1) or when
// every driver that was sent the change reports it programmed.
#define FGID_TP_BASE 500
#include "fabric_quenby_private.h"
#include "fgid_prog.h"

namespace {

// The nacked fgids of the request being processed, each at most once.
uint32_t g_nacks[FGID_NACK_MAX];
uint32_t g_nack_count;

// The parked answer of the true-ack request being processed: every flush of
// the request records in it the drivers it reached.
fgid_list_elem_t *g_collect;

void add_fgid(uint32_t rack, uint32_t fgid, uint32_t ack_type) {
    if (fgid_prog_download_add_fgid(rack, fgid) != FGID_PROG_BUFFER_FULL) return;
    fgid_prog_flush_router_fgid(rack, rack, ack_type, 0, FGID_PROG_CLIENTS - 1);
    fgid_prog_download_reset(rack, rack, 0, FGID_PROG_CLIENTS - 1);
}

void flush_all(uint32_t ack_type) {
    fgid_prog_flush_router_fgid(0, fgid_prog_rack_end() - 1, ack_type, 0, FGID_PROG_CLIENTS - 1);
}

void reset_all() { fgid_prog_download_reset(0, fgid_prog_rack_end() - 1, 0, FGID_PROG_CLIENTS - 1); }

// Folds the destinations of an LCC rack into the fgid's FCC bitmap: bit
// (rack x G + i) stands for S3 group i, set when any of the M bits of the
// rack's main word from bit (M x i) mod 64 on is set. The word has 64 bits:
// a group whose bits would run past bit 63 has only those below it, and
// the extension word takes no part.
void fcc_bitmap_build(uint64_t *fcc, uint32_t rack, uint64_t bitmap) {
    if (!fgid_is_valid_lcc_rack_number(rack)) return;
    const uint32_t groups = fabric_hal_s3_grps_max_in_rack();
    const uint32_t members = fabric_hal_s3_grps_members_max();
    if (members == 0) return;
    for (uint32_t i = 0; i < groups; i++) {
        const uint64_t bit = static_cast<uint64_t>(rack) * groups + i;
        if (bit >= 64) break;
        const uint32_t first = static_cast<uint32_t>((static_cast<uint64_t>(members) * i) % 64);
        const uint64_t mask = members >= 64 ? ~0ull : (1ull << members) - 1;
        if ((bitmap >> first) & mask) *fcc |= 1ull << bit;
    }
}

bool bitmap_changed(uint32_t rack, uint32_t fgid, uint64_t bitmap, uint64_t ext, bool rack0_remote_changed) {
    uint64_t stored = 0, stored_ext = 0;
    fgid_prog_rack_bitmap_get(rack, fgid, &stored, &stored_ext);
    if (stored != bitmap) return true;
    if (fgid_is_valid_lcc_rack_number(rack) && fgid_rack_info[rack].lcc_bitmap_ext != nullptr && stored_ext != ext)
        return true;
    return rack == 0 && rack0_remote_changed;
}

// A true acknowledgement says the drivers programmed the request; what it
// named for absent racks is not reported.
void answer(fgid_list_elem_t *e) { fgid_prog_update_response(e->lr_client_id, 0, nullptr, 2, FGID_OK, false, &e->ctx); }

void answer_acked(uint32_t rack, uint32_t rdv) {
    if (fgid_list_empty(&fgid_acked_list)) {
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s empty ack list for rack %d rdv %d \n", __func__, rack, rdv);
        return;
    }
    while (fgid_list_elem_t *e = fgid_list_get_first(&fgid_acked_list)) {
        FGID_TRACE(FGID_PROG_INFO, "sDdd", "%s acked_list..elem %p cmd_type %d request_id %d\n", __func__,
                   static_cast<const void *>(e), e->ctx.kind, e->ctx.request_id);
        answer(e);
        fgid_list_remove(&fgid_acked_list, e);
        fgid_list_elem_free(e);
    }
}

// One awaited (rack, client) of e has reported.
void clear_wait(fgid_list_elem_t *e, uint32_t rack, uint32_t client) {
    e->rdv[rack][client] = 0;
    e->waiting--;
    bool rack_waits = false;
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) rack_waits = rack_waits || e->rdv[rack][c] != 0;
    if (!rack_waits) e->wait_mask &= ~(1u << (rack % 32));
    if (e->waiting == 0) {
        fgid_list_remove(&fgid_pend_list, e);
        fgid_list_add(&fgid_acked_list, e);
    }
}

// Parks the true-ack request whose flushes g_collect recorded. An element
// that waits for nobody (no driver was reached) is answered at once, as is
// a request that could not be parked for lack of memory.
void pend_request(uint32_t lr_client_id, fgid_intf_ctx_t *ctx) {
    fgid_list_elem_t *e = g_collect;
    g_collect = nullptr;
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        if (!fgid_rack_info[rack].present) continue;
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++)
            if (fgid_prog_hal_client_is_driver(c)) fgid_prog_download_set_state(rack, c, FGID_DNLD_IDLE);
    }
    if (e == nullptr) {
        FGID_TRACE(FGID_PROG_ERR, "sd", "%s no memory to park the request of client 0x%x\n", __func__, lr_client_id);
        fgid_prog_update_response(lr_client_id, 0, nullptr, 2, FGID_ERR_NO_MEM, false, ctx);
        return;
    }
    if (e->waiting == 0) {
        answer(e);
        fgid_list_elem_free(e);
        return;
    }
    fgid_list_add(&fgid_pend_list, e);
}

}  // namespace

bool fgid_prog_fgid_valid_for_client(uint32_t fgid, fgid_intf_ctx_t *ctx) {
    fgid_alloc_client_t *client = ctx->client;
    if (client == nullptr || client->pool_id >= FGID_NUM_POOLS || client->usage_bitmap == nullptr) return false;
    const fgid_pool_cfg_t &p = fgid_pool_cfg[client->pool_id];
    if (p.end_block < p.start_block) return false;
    uint64_t first = static_cast<uint64_t>(p.start_block) * FGID_BLOCK_SIZE;
    uint64_t last = (static_cast<uint64_t>(p.end_block) + 1) * FGID_BLOCK_SIZE - 1;
    if (fgid < first || fgid > last || fgid >= fgid_prog_max_fgid()) return false;
    uint32_t index = fgid / FGID_BLOCK_SIZE - p.start_block;
    uint32_t bit = 1u << (fgid % FGID_BLOCK_SIZE);
    if (index >= p.total_fgids / FGID_BLOCK_SIZE || (client->usage_bitmap[index] & bit) != 0) return false;
    if ((ctx->kind == FGID_CTX_PROG || ctx->kind == FGID_CTX_PROG_RESYNC_END) && client->prog_resync_bitmap != nullptr)
        client->prog_resync_bitmap[index] |= bit;
    return true;
}

int fgid_prog_download_add_fgid(uint32_t rack, uint32_t fgid) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (r.dnld_count >= FGID_DNLD_MAX) {
        FGID_TRACE(FGID_PROG_ERR, "sddd", "%s Faield to add fgid %d download buffer full rack %d count %d\n", __func__,
                   fgid, rack, r.dnld_count);
        return FGID_PROG_BUFFER_OVERFLOW;
    }
    r.dnld_fgids[r.dnld_count++] = fgid;
    fgid_prog_note_pending(rack);
    return r.dnld_count == FGID_DNLD_MAX ? FGID_PROG_BUFFER_FULL : 0;
}

void fgid_prog_note_sent(uint32_t rack, uint32_t client, uint32_t frdv) {
    fgid_list_elem_t *e = g_collect;
    if (e == nullptr || rack >= FGID_MAX_RACKS || client >= FGID_PROG_CLIENTS ||
        !fgid_prog_hal_client_is_driver(client))
        return;
    if (e->rdv[rack][client] == 0) e->waiting++;
    e->rdv[rack][client] = frdv;
    e->wait_mask |= 1u << (rack % 32);
}

namespace {

// One update request on its way through its fgids.
struct UpdateWalk {
    const char *fn;  // the request's name in the traces
    uint32_t lr_client_id, count, ack_type;
    fgid_intf_ctx_t *ctx;
    bool ext, chatty;
    int status;
    bool rack0_remote_changed;
};

// One fgid of the request: its per-rack bitmaps and the FCC bitmap folded from them.
struct FgidUpdate {
    const gensc_fgid_bitmap &b;
    uint32_t index, racks, exts;
    uint64_t fcc;
    bool nacked;
};

void update_fgid(UpdateWalk &w, uint32_t i, const gensc_fgid_bitmap &b);

void update_request(uint32_t lr_client_id, uint32_t count, const gensc_fgid_bitmap *fgid_bitmaps, uint32_t ack_type,
                    fgid_intf_ctx_t *ctx) {
    FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s CLNT->FGID: cmd_type %d req_id %d num_fgids %d ack_type %d \n", __func__,
               ctx->kind, ctx->request_id, count, ack_type);
    const bool ext = fgid_hal_is_ext_bitmap_supported() != 0;
    UpdateWalk w{__func__, lr_client_id, count, ack_type, ctx, ext, fgid_chatty() != 0, FGID_OK, false};
    g_nack_count = 0;
    if (ack_type != 1) g_collect = fgid_list_elem_create(lr_client_id, ctx);
    for (uint32_t i = 0; i < count; i++) update_fgid(w, i, fgid_bitmaps[i]);
    flush_all(ack_type);
    if (ack_type == 1)
        fgid_prog_update_response(lr_client_id, g_nack_count, g_nacks, ack_type, w.status, false, ctx);
    else
        pend_request(lr_client_id, ctx);
    reset_all();
}

bool fgid_accepted(const UpdateWalk &w, const gensc_fgid_bitmap &b) {
    if (b.has.fgid && fgid_prog_fgid_valid_for_client(b.fgid, w.ctx)) return true;
    if (w.chatty) FGID_TRACE(FGID_PROG_ERR, "sdd", "%s invalid client_id %d, fgid %d \n", w.fn, w.lr_client_id, b.fgid);
    return false;
}

void update_rack(UpdateWalk &w, FgidUpdate &u, uint32_t k) {
    const uint32_t fgid = u.b.fgid;
    const uint64_t bm = u.b.rack_bitmaps[k];
    const uint64_t ex = w.ext && k < u.exts ? u.b.rack_bitmaps_ext[k] : 0;
    // A rack beyond the table is never present: nacked like one that is gone.
    if (k >= FGID_MAX_RACKS || !fgid_rack_info[k].present) {
        if (bm == 0) return;
        FGID_TRACE(FGID_PROG_ERR, "sdDd", "%s fgid %d  bitmap %lx nacked as rack %d removed \n", w.fn, fgid, bm, k);
        if (!u.nacked && g_nack_count < FGID_NACK_MAX) g_nacks[g_nack_count++] = fgid;
        u.nacked = true;
        w.status = FGID_ERR_PROG_NACK;
        return;
    }
    if (!w.ext) {
        if (k == 0) {
            bool remote = u.racks > 1 && u.b.rack_bitmaps[1] != 0;
            if (remote != fgid_prog_fgid_is_remote_rack_set(0, fgid)) {
                fgid_prog_update_remote_rack_info(0, fgid, remote);
                w.rack0_remote_changed = true;
            }
        }
        if (!bitmap_changed(k, fgid, bm, ex, w.rack0_remote_changed)) {
            fcc_bitmap_build(&u.fcc, k, bm);
            return;
        }
    }
    if (u.index == 0 || u.index + 1 == w.count)
        FGID_TRACE(FGID_PROG_INFO, "sdddDD", "%s CLNT->FGID: rack %d indx %d fgid %d %lx %lx\n", w.fn, k, u.index, fgid,
                   bm, ex);
    fgid_prog_rack_bitmap_update(k, fgid, bm, ex);
    add_fgid(k, fgid, w.ack_type);
    fcc_bitmap_build(&u.fcc, k, bm);
}

void update_fcc(const UpdateWalk &w, uint32_t fgid, uint64_t fcc) {
    FGID_TRACE(FGID_PROG_INFO, "sdD", "%s fgid %d 0x%lx\n", w.fn, fgid, fcc);
    if (fgid_fcc_rack_bitmap == nullptr || fcc == fgid_fcc_rack_bitmap[fgid]) return;
    fgid_fcc_rack_bitmap[fgid] = fcc;
    for (uint32_t r = NODEID_FCC_RACK_BASE; r < fgid_prog_rack_end(); r++) {
        fgid_prog_update_in_use_info(r, fgid);
        if (fgid_rack_info[r].present) add_fgid(r, fgid, w.ack_type);
    }
}

void update_fgid(UpdateWalk &w, uint32_t i, const gensc_fgid_bitmap &b) {
    if (!fgid_accepted(w, b)) return;
    FgidUpdate u{b,
                 i,
                 b.has.rack_bitmaps && b.rack_bitmaps != nullptr ? b.rack_bitmaps_count : 0,
                 b.has.rack_bitmaps_ext && b.rack_bitmaps_ext != nullptr ? b.rack_bitmaps_ext_count : 0,
                 0,
                 false};
    for (uint32_t k = 0; k < u.racks; k++) update_rack(w, u, k);
    update_fcc(w, b.fgid, u.fcc);
}

// One release request: the present racks, looked up once rather than for
// every fgid, and those whose idle fgids are to be purged after it.
struct ResetWalk {
    const char *fn;  // the request's name in the traces
    uint32_t lr_client_id, count;
    fgid_intf_ctx_t *ctx;
    bool chatty;
    bool purge[FGID_MAX_RACKS];
    uint8_t present[FGID_MAX_RACKS];
    uint32_t present_count;
};

void reset_fgid(ResetWalk &w, uint32_t i, uint32_t fgid);
void start_purges(const ResetWalk &w);

void reset_request(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, uint32_t ack_type,
                   fgid_intf_ctx_t *ctx) {
    FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s CLNT->FGID: cmd_type %d req_id %d num_fgids %d ack_type %d \n", __func__,
               ctx->kind, ctx->request_id, count, ack_type);
    const uint32_t end = fgid_prog_rack_end();
    ResetWalk w{__func__, lr_client_id, count, ctx, fgid_chatty() != 0, {}, {}, 0};
    if (count > 0 && fgids != nullptr)
        for (uint32_t r = fgid_prog_next_present_rack(0, end); r < end; r = fgid_prog_next_present_rack(r + 1, end))
            w.present[w.present_count++] = static_cast<uint8_t>(r);
    for (uint32_t i = 0; i < count && fgids != nullptr; i++) reset_fgid(w, i, fgids[i]);
    flush_all(1);
    fgid_prog_reset_response(lr_client_id, count, fgids, nullptr, ack_type, ctx, 0);
    reset_all();
    start_purges(w);
}

void reset_fgid(ResetWalk &w, uint32_t i, uint32_t fgid) {
    if (!fgid_prog_fgid_valid_for_client(fgid, w.ctx)) {
        if (w.chatty)
            FGID_TRACE(FGID_PROG_ERR, "sdd", "%s Freeing invalid fgid %d for client_id 0x%x\n", w.fn, fgid,
                       w.lr_client_id);
        return;
    }
    if (i == 0 || i + 1 == w.count)
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s CLNT->FGID: indx %d fgid %d \n", w.fn, i, fgid);
    for (uint32_t p = 0; p < w.present_count; p++) {
        const uint32_t r = w.present[p];
        if (fgid_prog_fgid_in_use(r, fgid)) {
            fgid_prog_rack_bitmap_update(r, fgid, 0, 0);
            add_fgid(r, fgid, 1);
            w.purge[r] = true;
        } else if (w.chatty) {
            FGID_TRACE(FGID_PROG_INFO, "sd", "%s fgid %d not in use\n", w.fn, fgid);
        }
    }
    if (fgid_fcc_rack_bitmap != nullptr) fgid_fcc_rack_bitmap[fgid] = 0;
    for (uint32_t p = 0; p < w.present_count; p++)
        if (w.present[p] >= NODEID_FCC_RACK_BASE) add_fgid(w.present[p], fgid, 1);
}

void start_purges(const ResetWalk &w) {
    for (uint32_t p = 0; p < w.present_count; p++) {
        const uint32_t r = w.present[p];
        if (!w.purge[r]) continue;
        FGID_TRACE(FGID_PROG_INFO, "sd", "%s purging rack %d \n", w.fn, r);
        tickr_start(&fgid_rack_info[r].idle_fgid_timer, timer_const_1_min_fcn());
    }
}

}  // namespace

void fgid_prog_update_request(uint32_t lr_client_id, uint32_t count, const gensc_fgid_bitmap *fgid_bitmaps,
                              uint32_t ack_type, fgid_intf_ctx_t *ctx) {
    fgid_chatty_hold();
    update_request(lr_client_id, count, fgid_bitmaps, ack_type, ctx);
    fgid_chatty_release();
}

void fgid_prog_reset_request(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, uint32_t ack_type,
                             fgid_intf_ctx_t *ctx) {
    fgid_chatty_hold();
    reset_request(lr_client_id, count, fgids, ack_type, ctx);
    fgid_chatty_release();
}

void fgid_prog_process_pend_list(uint32_t rack, uint32_t client, uint32_t rdv) {
    if (fgid_list_empty(&fgid_pend_list)) {
        if (fgid_chatty())
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s empty pend list for rack %d rdv %d \n", __func__, rack, rdv);
        return;
    }
    fgid_list_rdv_update(&fgid_pend_list, rack, client, rdv);
    answer_acked(rack, rdv);
}

void fgid_list_rdv_update(fgid_list_t *list, uint32_t rack, uint32_t client, uint32_t rdv) {
    if (rack >= FGID_MAX_RACKS || client >= FGID_PROG_CLIENTS) return;
    for (fgid_list_elem_t *e = fgid_list_get_first(list); e != nullptr;) {
        fgid_list_elem_t *next = e->next;
        const uint32_t awaited = e->rdv[rack][client];
        if (awaited != 0) {
            // Later requests were sent later revisions of the same table.
            if (awaited > rdv) break;
            clear_wait(e, rack, client);
        }
        e = next;
    }
}

void fgid_prog_drop_client_waits(uint32_t rack, uint32_t client) {
    if (rack >= FGID_MAX_RACKS || client >= FGID_PROG_CLIENTS) return;
    bool dropped = false;
    for (fgid_list_elem_t *e = fgid_list_get_first(&fgid_pend_list); e != nullptr;) {
        fgid_list_elem_t *next = e->next;
        if (e->rdv[rack][client] != 0) {
            clear_wait(e, rack, client);
            dropped = true;
        }
        e = next;
    }
    if (dropped) {
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s rack %d client %d gone: not awaited any more\n", __func__, rack, client);
        answer_acked(rack, 0);
    }
}

extern "C" FABRIC_API void fgid_cleanup_prog_pending_response(void) {}
