// Download of the racks' tables to the fgid_driver clients: a flush sends a
// rack's download buffer, one message per receiving client with a fresh
// revision; a client that missed some catches up through the walk of its
// dirty blocks on the expiries of its download timer. Also the purge of the
// fgids that no longer reach a rack.
#define FGID_TP_BASE 600
#include <string.h>

#include "fabric_quenby_private.h"
#include "fgid_prog.h"

namespace {

// The values and revision records of one download, built before it is sent
// (the sender encodes them during the call).
gensc_fgid_value fgid_value_buf[FGID_DNLD_MAX + 1];
// One slot per client, because a standby manager's message carries a record for each of them. The
// buffer is refilled for each receiver.
gensc_fgid_rdv fgid_rdv_buf[FGID_PROG_CLIENTS];

constexpr uint32_t kLastClient = FGID_PROG_CLIENTS - 1;

bool is_standby(uint32_t client) { return client == 7 || client == 8; }

// Adds up the set bits of the block's sub-blocks, one 64-bit word each, with the end sub-block
// included. A rack without an in-use bitmap counts as 0.
uint32_t count_in_use(const fgid_rack_info_t &r, uint32_t block) {
    if (r.in_use_bitmap == nullptr) return 0;
    uint32_t n = 0;
    for (uint32_t s = fgid_prog_get_start_sub_block(block); s <= fgid_prog_get_end_sub_block(block); s++)
        if (s < fgid_prog_bit_words()) n += static_cast<uint32_t>(__builtin_popcountll(r.in_use_bitmap[s]));
    return n;
}

// Reads the revisions at the time of the call, so fgid_prog_download_flush must have advanced frdv
// before the records are built.
void fill_rdv(gensc_fgid_rdv *rec, uint32_t rack, uint32_t client) {
    gensc_fgid_rdv_init(rec);
    gensc_fgid_rdv_set_client(rec, client);
    gensc_fgid_rdv_set_frdv(rec, fgid_prog_get_frdv(rack, client));
    gensc_fgid_rdv_set_drdv(rec, fgid_prog_get_drdv(rack, client));
}

// The rdv records a receiver gets: its own (a driver), every client's (a
// standby manager), or none.
uint32_t build_rdvs(uint32_t rack, uint32_t client) {
    const bool chatty = fgid_chatty();
    uint32_t n = 0;
    if (fgid_prog_hal_client_is_driver(client)) {
        fill_rdv(&fgid_rdv_buf[n++], rack, client);
    } else if (is_standby(client)) {
        for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++) fill_rdv(&fgid_rdv_buf[n++], rack, c);
    }
    if (chatty) {
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s client %d rdv_count %d\n", __func__, client, n);
        for (uint32_t i = 0; i < n; i++)
            FGID_TRACE(FGID_PROG_INFO, "sddddd", "%s client %d fdrv %d %d drdv %d %d\n", __func__,
                       fgid_rdv_buf[i].client, fgid_rdv_buf[i].frdv, fgid_prog_get_frdv(rack, fgid_rdv_buf[i].client),
                       fgid_rdv_buf[i].drdv, fgid_prog_get_drdv(rack, fgid_rdv_buf[i].client));
    }
    return n;
}

// Turns the rack's buffered fgids into message values, in buffer order. The values depend on the
// rack and not on the client, so one flush builds them once and sends the same array to each
// receiver.
uint32_t build_values(uint32_t rack) {
    const fgid_rack_info_t &r = fgid_rack_info[rack];
    const bool ext = fgid_hal_is_ext_bitmap_supported() != 0;
    const bool fcc_rack = fgid_is_valid_fcc_rack_number(rack);
    for (uint32_t i = 0; i < r.dnld_count; i++) {
        const uint32_t fgid = r.dnld_fgids[i];
        uint64_t bitmap = 0, bitmap_ext = 0;
        fgid_prog_rack_bitmap_get(rack, fgid, &bitmap, &bitmap_ext);
        gensc_fgid_value *v = &fgid_value_buf[i];
        gensc_fgid_value_init(v);
        gensc_fgid_value_set_fgid(v, fgid);
        gensc_fgid_value_set_bitmap(v, bitmap);
        // The extended bitmap is set only where the hardware supports it, and an FCC rack then
        // gets an explicit 0 in place of the looked-up value.
        if (ext) gensc_fgid_value_set_bitmap_ext(v, fcc_rack ? 0 : bitmap_ext);
        gensc_fgid_value_set_is_remote_rack(v, fgid_prog_fgid_is_remote_rack_set(rack, fgid));
        gensc_fgid_value_set_fcc_bitmap(v, fgid_get_fcc_bitmap_info(fgid));
    }
    if (r.dnld_count > 0 && fgid_chatty()) {
        const gensc_fgid_value &v = fgid_value_buf[0];
        FGID_TRACE(FGID_PROG_INFO, "sddDDdD",
                   "%s rack %d fgid %d bitmap 0x%lu bitmap_ext 0x%lu is_remote_rack %d fcc_bitmap = %lu \n", __func__,
                   rack, v.fgid, v.bitmap, v.bitmap_ext, static_cast<int32_t>(v.is_remote_rack), v.fcc_bitmap);
    }
    return r.dnld_count;
}

// Adds the walk's fgid; false when a flush it caused could not be sent.
bool walk_add(uint32_t rack, uint32_t client, uint32_t fgid) {
    if (fgid_prog_download_add_fgid(rack, fgid) != FGID_PROG_BUFFER_FULL) return true;
    fgid_prog_flush_router_fgid(rack, rack, 1, client, client);
    // The result has to be read before the reset below, which puts the client's download state
    // back to idle and empties the buffer.
    bool sent = fgid_prog_download_is_done(rack, client);
    fgid_prog_download_reset(rack, rack, client, client);
    // The mark moves only after a successful send, so a later walk resumes from this fgid's block.
    // After a failure the flush has already handled the mark in fgid_prog_mark_fgids_dirty.
    if (sent) fgid_prog_client(rack, client)->curr_mark = fgid;
    return sent;
}

// Whether a registered driver of the rack has not yet acknowledged a change in block b.
bool block_pending(uint32_t rack, uint32_t b) {
    bool pending = false;
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS && !pending; c++) {
        const fgid_prog_client_t *pc = fgid_prog_client(rack, c);
        pending = fgid_prog_client_rgstrd(rack, c) && pc->block_rdv != nullptr && pc->block_rdv[b] > pc->drdv;
    }
    return pending;
}

// Block b's fgids in use that no longer go anywhere are in use no more.
void clear_idle_in_block(fgid_rack_info_t &r, uint32_t b, bool fcc_rack) {
    for (uint32_t s = fgid_prog_get_start_sub_block(b);
         s <= fgid_prog_get_end_sub_block(b) && s < fgid_prog_bit_words(); s++) {
        // The loop works on a copy of the word, so clearing bits in the bitmap below does not
        // disturb it. Each round drops the lowest set bit of the copy.
        for (uint64_t word = r.in_use_bitmap[s]; word != 0; word &= word - 1) {
            uint32_t fgid = fgid_prog_get_sub_block_start_fgid(s) + static_cast<uint32_t>(__builtin_ctzll(word));
            // An FCC rack is judged by the fgid's FCC bitmap, other racks by their own line-card
            // bitmap. Where a rack has no line-card bitmap at all, each of its fgids counts as
            // idle.
            bool idle =
                fcc_rack ? fgid_get_fcc_bitmap_info(fgid) == 0 : r.lcc_bitmap == nullptr || r.lcc_bitmap[fgid] == 0;
            if (idle) r.in_use_bitmap[s] &= ~fgid_prog_get_block_bit_value(fgid);
        }
    }
}

}  // namespace

// Sends the buffers of the pending racks in the inclusive rack range to the inclusive client
// range. It picks the receivers, lets fgid_prog_download_flush send, then records what did not get
// through. The buffer is still full on return, so the caller reads the outcome and then calls
// fgid_prog_download_reset.
void fgid_prog_flush_router_fgid(uint32_t start_rack, uint32_t end_rack, uint32_t ack_type, uint32_t start_client,
                                 uint32_t end_client) {
    const bool chatty = fgid_chatty();
    if (chatty)
        FGID_TRACE(FGID_PROG_INFO, "sddddddd",
                   "%s start_rack %d end_rack %d ack_type %d start_client %d end_client %d %d %d\n", __func__,
                   start_rack, end_rack, ack_type, start_client, end_client, fgid_prog_rack_end(), FGID_PROG_CLIENTS);
    // Turns the inclusive end into an exclusive one. Adding 1 only below the rack limit keeps a
    // very large end_rack from wrapping to 0: racks 3 to 3 give end 4, and a larger number than
    // the limit gives the limit.
    const uint32_t end = end_rack < fgid_prog_rack_end() ? end_rack + 1 : fgid_prog_rack_end();
    for (uint32_t rack = fgid_prog_next_pending_rack(start_rack, end); rack < end;
         rack = fgid_prog_next_pending_rack(rack + 1, end)) {
        if (!fgid_rack_info[rack].present) continue;
        if (chatty) FGID_TRACE(FGID_PROG_INFO, "sd", "%s Flushing fgid for rack %d \n", __func__, rack);
        for (uint32_t c = start_client; c <= end_client && c < FGID_PROG_CLIENTS; c++) {
            // Clients without an idt are not chosen, so the flush sends them nothing even though
            // they are registered.
            if (!fgid_prog_client_rgstrd(rack, c) || !fgid_prog_get_idt(rack, c)) continue;
            fgid_prog_download_set_ack(rack, c, ack_type);
            fgid_prog_download_set_state(rack, c, FGID_DNLD_CHOSEN);
        }
        fgid_prog_download_flush(rack, start_client, end_client);
        for (uint32_t c = start_client; c <= end_client && c < FGID_PROG_CLIENTS; c++) {
            if (!fgid_prog_client_rgstrd(rack, c)) continue;
            // Has to run while the buffer still holds its fgids, since those tell which blocks the
            // client missed.
            if (!fgid_prog_download_is_done(rack, c)) fgid_prog_mark_fgids_dirty(rack, c);
            // Started after a successful send as well: the expiry compares revisions and so finds
            // a download that was sent but never acknowledged.
            fgid_prog_download_timer_start(rack, c);
        }
    }
}

// Works in two passes over the clients. The first gives out the new revisions and the second
// sends, because a standby manager's message lists the revisions of each client and these must be
// final before the first message is built. Only clients in state FGID_DNLD_CHOSEN are sent to, and
// each ends as sent, failed or not registered.
void fgid_prog_download_flush(uint32_t rack, uint32_t start_client, uint32_t end_client) {
    // On such a cluster, line-card racks are sent to client 7 alone, whatever range the caller
    // gave.
    if (fabric_hal_is_system_wb_cluster() && rack < NODEID_FCC_RACK_BASE) start_client = end_client = 7;
    FGID_TRACE(FGID_PROG_INFO, "sddd", "%s Rack %d start_client %d end_client %d\n", __func__, rack, start_client,
               end_client);
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (r.dnld_count == 0) {
        FGID_TRACE(FGID_PROG_ERR, "sddd", "%s Empty download for Rack %d start_client %d end_client %d\n", __func__,
                   rack, start_client, end_client);
        return;
    }
    const bool chatty = fgid_chatty();
    if (end_client > kLastClient) end_client = kLastClient;
    for (uint32_t c = start_client; c <= end_client; c++) {
        fgid_prog_client_t *pc = fgid_prog_client(rack, c);
        // The revision advances for each client in the range, chosen or not. A client that gets no
        // message is thereby left with a block revision above its drdv, which is how
        // fgid_prog_mark_rack_dirty later finds what it missed.
        pc->frdv = fgid_prog_next_frdv(rack, c);
        for (uint32_t i = 0; i < r.dnld_count; i++)
            fgid_prog_set_block_rdv(rack, c, fgid_prog_get_block(r.dnld_fgids[i]), pc->frdv);
        if (chatty)
            FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s Rack %d client %d frdv %d fgid %d\n", __func__, rack, c, pc->frdv,
                       r.dnld_fgids[0]);
    }
    const uint32_t count = build_values(rack);
    // The empty buffer was turned away above, so count is at least 1 and the last index cannot
    // wrap.
    const uint32_t first = r.dnld_fgids[0], last = r.dnld_fgids[count - 1];
    for (uint32_t c = start_client; c <= end_client; c++) {
        fgid_prog_client_t *pc = fgid_prog_client(rack, c);
        if (pc->dnld_state != FGID_DNLD_CHOSEN) continue;
        if (!fgid_prog_client_rgstrd(rack, c)) {
            FGID_TRACE(FGID_PROG_ERR, "sdd", "%s client not registred for Rack %d client %d\n", __func__, rack, c);
            pc->dnld_state = FGID_DNLD_NOT_REGISTERED;
            continue;
        }
        gensc_fgid_download msg;
        gensc_fgid_download_init(&msg);
        gensc_fgid_download_set_rack(&msg, rack);
        gensc_fgid_download_set_ack_type(&msg, pc->ack_type);
        uint32_t rdvs = build_rdvs(rack, c);
        if (rdvs > 0) gensc_fgid_download_set_rdvs(&msg, fgid_rdv_buf, rdvs);
        gensc_fgid_download_set_fgid_values(&msg, fgid_value_buf, count);
        int rc = fgid_driver_download_notify(fgid_prog_get_conn_handle(rack, c), &msg);
        // A failed send keeps the new revision; the state set here is what makes the caller mark
        // the blocks dirty.
        if (rc == 0) {
            pc->dnld_state = FGID_DNLD_SENT;
            fgid_prog_note_sent(rack, c, pc->frdv);
            FGID_TRACE(FGID_PROG_INFO, "sddddddd", "%s FGID->(%d): Rack %d rdv %d %d cnt %d fgid %d %d\n", __func__, c,
                       rack, pc->frdv, pc->drdv, count, first, last);
        } else {
            pc->dnld_state = FGID_DNLD_SEND_FAILED;
            FGID_TRACE(FGID_PROG_ERR, "sddddddd", "%s FGID->(%d): Rack %d rdv %d %d cnt %d fgid %d %d\n", __func__, c,
                       rack, pc->frdv, pc->drdv, count, first, last);
        }
    }
}

// Ends a download: registered clients in the range go back to idle and the rack's buffer is
// emptied. It takes the same inclusive ranges as the flush and must follow it, after the outcome
// has been read.
void fgid_prog_download_reset(uint32_t start_rack, uint32_t end_rack, uint32_t start_client, uint32_t end_client) {
    const uint32_t end = end_rack < fgid_prog_rack_end() ? end_rack + 1 : fgid_prog_rack_end();
    for (uint32_t rack = fgid_prog_next_pending_rack(start_rack, end); rack < end;
         rack = fgid_prog_next_pending_rack(rack + 1, end)) {
        for (uint32_t c = start_client; c <= end_client && c < FGID_PROG_CLIENTS; c++)
            if (fgid_prog_client_rgstrd(rack, c)) fgid_prog_download_set_state(rack, c, FGID_DNLD_IDLE);
        if (fgid_chatty())
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s rack %d count %d\n", __func__, rack, fgid_rack_info[rack].dnld_count);
        fgid_prog_download_free(rack);
    }
}

// Records at block level what a client missed: a single lost fgid causes its whole block to be
// walked again.
void fgid_prog_mark_fgids_dirty(uint32_t rack, uint32_t client) {
    const fgid_rack_info_t &r = fgid_rack_info[rack];
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    for (uint32_t i = 0; i < r.dnld_count && c->block_dirty != nullptr; i++) {
        uint32_t block = fgid_prog_get_block(r.dnld_fgids[i]);
        if (block < fgid_prog_blocks()) c->block_dirty[block] = 1;
    }
    // Pulls the resume point back so that the next walk does not start beyond the lost fgids: with
    // curr_mark 500 and a buffer starting at 300 it becomes 300. A mark of 0 is left alone, as it
    // already means a start from low_mark.
    if (r.dnld_count > 0 && c->curr_mark != 0 && c->curr_mark > r.dnld_fgids[0]) c->curr_mark = r.dnld_fgids[0];
    FGID_TRACE(FGID_PROG_INFO, "sddd", "%s rack %d client %d curr_mark %d\n", __func__, rack, client, c->curr_mark);
    c->dirty = 1;
}

// Marks the blocks between the rack's low and high marks that changed after the client's last
// acknowledgement. With drdv 7, a block at revision 9 is marked and one at 5 is not; force marks
// both. Only the marks are set here; fgid_prog_bitmap_download does the sending.
void fgid_prog_mark_rack_dirty(uint32_t rack, uint32_t client, bool force) {
    const fgid_rack_info_t &r = fgid_rack_info[rack];
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s  Rack %d client %d frdv %d drdv %d \n", __func__, rack, client, c->frdv,
               c->drdv);
    uint32_t blocks = 0, fgids = 0;
    if ((c->frdv != c->drdv || force) && c->block_rdv != nullptr && c->block_dirty != nullptr) {
        const uint32_t last = fgid_prog_get_block(r.high_mark);
        for (uint32_t b = fgid_prog_get_block(r.low_mark); b <= last && b < fgid_prog_blocks(); b++) {
            uint32_t active = count_in_use(r, b);
            FGID_TRACE(FGID_PROG_INFO, "sddd", "%s block %d block rdv %d active fgids %d\n", __func__, b,
                       c->block_rdv[b], active);
            if (c->drdv < c->block_rdv[b] || force) {
                c->block_dirty[b] = 1;
                c->dirty = 1;
                blocks++;
                fgids += active;
            }
        }
        // Newly marked blocks may lie before the old resume point, so the walk has to start over
        // from low_mark.
        c->curr_mark = 0;
    }
    FGID_TRACE(FGID_PROG_INFO, "sdd", "%s block_out_sync %d total fgids %d\n", __func__, blocks, fgids);
}

// Walks the client's dirty blocks and feeds their in-use fgids through the rack's buffer, which
// walk_add sends whenever it fills up. A failed send ends the walk with the client still dirty,
// and the download timer the flush started brings it back here. Only a walk that got everything
// out clears the dirty flag and sends the closing notices.
void fgid_prog_bitmap_download(uint32_t rack, uint32_t client) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    FGID_TRACE(FGID_PROG_INFO, "sdddddddd", "%s Entr: Rack %d client %d dirty %d rdv %d %d marks: c %d l %d h %d \n",
               __func__, rack, client, c->dirty, c->frdv, c->drdv, c->curr_mark, r.low_mark, r.high_mark);
    if (c->curr_mark == 0) c->curr_mark = r.low_mark;
    bool stopped = false;
    if (r.in_use_bitmap != nullptr && c->block_dirty != nullptr) {
        const uint32_t last = fgid_prog_get_block(r.high_mark);
        for (uint32_t b = fgid_prog_get_block(c->curr_mark); b <= last && b < fgid_prog_blocks() && !stopped; b++) {
            if (!c->block_dirty[b]) continue;
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s Dirty block %d start fgid %d\n", __func__, b,
                       fgid_prog_get_block_start_fgid(b));
            // Cleared before the block is walked, because a failed flush during the walk marks
            // blocks dirty again. Clearing it afterwards would wipe out that mark.
            c->block_dirty[b] = 0;
            for (uint32_t s = fgid_prog_get_start_sub_block(b);
                 s <= fgid_prog_get_end_sub_block(b) && s < fgid_prog_bit_words() && !stopped; s++) {
                // Visits the set bits from the lowest up: a word of binary 10100 gives the
                // sub-block's start plus 2, then plus 4, and then becomes 0.
                for (uint64_t word = r.in_use_bitmap[s]; word != 0 && !stopped; word &= word - 1) {
                    uint32_t fgid =
                        fgid_prog_get_sub_block_start_fgid(s) + static_cast<uint32_t>(__builtin_ctzll(word));
                    stopped = !walk_add(rack, client, fgid);
                }
            }
        }
    }
    // Returns with dirty still set and curr_mark kept, so the next expiry resumes this walk
    // instead of marking the rack afresh.
    if (stopped) {
        FGID_TRACE(FGID_PROG_INFO, "sdddddddd", "%s Flow control: Rack %d client %d %d rdv %d %d marks: %d %d %d \n",
                   __func__, rack, client, c->dirty, c->frdv, c->drdv, c->curr_mark, r.low_mark, r.high_mark);
        return;
    }
    // The last fgids rarely fill the buffer, so walk_add has not sent them and they need a flush
    // of their own.
    if (!fgid_prog_download_is_free(rack)) {
        fgid_prog_flush_router_fgid(rack, rack, 1, client, client);
        bool sent = fgid_prog_download_is_done(rack, client);
        fgid_prog_download_reset(rack, rack, client, client);
        if (!sent) return;
    }
    // Reached only when no send failed. The zero mark makes the next walk begin at low_mark.
    c->curr_mark = 0;
    c->dirty = 0;
    fgid_mgr_ha_db_notify(rack, client);
    fgid_prog_idt_notify(rack, client, fgid_prog_idt_value(rack, client));
    FGID_TRACE(FGID_PROG_INFO, "sdddddddd", "%s Exit: Rack %d client %d dirty %d rdv %d %d marks: c %d l %d h %d \n",
               __func__, rack, client, c->dirty, c->frdv, c->drdv, c->curr_mark, r.low_mark, r.high_mark);
}

// Handles the download timers that have expired. A client with an idt gets its dirty blocks; one
// without only gets its idt notice and a new timer, so its blocks wait for a later expiry.
void fgid_prog_download_timer_process(void) {
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        if (!fgid_rack_info[rack].present) continue;
        for (uint32_t client = 0; client < FGID_PROG_CLIENTS; client++) {
            fgid_prog_client_t *c = fgid_prog_client(rack, client);
            if (!tickr_running_and_awake(&c->dnld_timer)) continue;
            tickr_stop(&c->dnld_timer);
            FGID_TRACE(FGID_PROG_INFO, "sdddd", "%s expired (%d) times for Rack %d Client %d dirty %d\n", __func__,
                       c->expiry_count, rack, client, c->dirty);
            // Counts the expiry before comparing: with a limit of 3, the first three go on to the
            // download and the fourth zeroes the count, sends nothing and leaves this timer
            // stopped.
            if (++c->expiry_count > FGID_EXPIRY_LIMIT) {
                FGID_TRACE(FGID_PROG_ERR, "sddd", "%s MAX download %d expired for Rack %d Client %d\n", __func__,
                           FGID_EXPIRY_LIMIT, rack, client);
                c->expiry_count = 0;
                return;
            }
            // A client already dirty is in the middle of a catch-up. Marking it again would reset
            // curr_mark and restart its walk from the beginning.
            if (!c->dirty) fgid_prog_mark_rack_dirty(rack, client, false);
            if (c->idt) {
                fgid_prog_bitmap_download(rack, client);
            } else {
                fgid_prog_idt_notify(rack, client, fgid_prog_idt_value(rack, client));
                fgid_prog_download_timer_start(rack, client);
            }
        }
    }
}

// The timer is stopped before the purge and not started again here, so each start leads to one
// purge.
void fgid_prog_idle_fgid_timer_process(void) {
    for (uint32_t rack = 0; rack < fgid_prog_rack_end(); rack++) {
        fgid_rack_info_t &r = fgid_rack_info[rack];
        if (!r.present || !tickr_running_and_awake(&r.idle_fgid_timer)) continue;
        tickr_stop(&r.idle_fgid_timer);
        FGID_TRACE(FGID_PROG_INFO, "sd", "%s idle_fgid timer expired for Rack %d \n", __func__, rack);
        fgid_prog_purge_idle_fgids(rack);
    }
}

// Drops idle fgids from the in-use bitmap and then narrows the marks to what is left, which
// shortens later walks over the rack.
void fgid_prog_purge_idle_fgids(uint32_t rack) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    FGID_TRACE(FGID_PROG_INFO, "sddd", "%s Rack %d low mark %d high mark %d \n", __func__, rack, r.low_mark,
               r.high_mark);
    for (uint32_t c = 0; c < FGID_PROG_CLIENTS; c++)
        if (fgid_prog_client_rgstrd(rack, c))
            FGID_TRACE(FGID_PROG_INFO, "sddd", "%s client %d frdv %d drdv %d \n", __func__, c,
                       fgid_prog_get_frdv(rack, c), fgid_prog_get_drdv(rack, c));
    if (r.in_use_bitmap == nullptr) return;
    const bool fcc_rack = fgid_is_valid_fcc_rack_number(rack);
    const bool lcc_rack = fgid_is_valid_lcc_rack_number(rack);
    const uint32_t last = fgid_prog_get_block(r.high_mark);
    for (uint32_t b = fgid_prog_get_block(r.low_mark); b <= last && b < fgid_prog_blocks(); b++) {
        // A block with an unacknowledged change keeps its bits, because the catch-up walk sends
        // only fgids in use. Without the bit, a driver that missed the change to an empty bitmap
        // would not get it from that walk. Racks that are neither FCC nor line card are left as
        // they are.
        if (block_pending(rack, b) || (!fcc_rack && !lcc_rack)) continue;
        clear_idle_in_block(r, b, fcc_rack);
    }
    fgid_prog_adjust_use_marks(rack);
    FGID_TRACE(FGID_PROG_INFO, "sddd", "%s Rack %d low_mark %d high_mark %d\n", __func__, rack, r.low_mark,
               r.high_mark);
}

// Moves low_mark up and high_mark down to the first and last fgid still in use. It searches only
// between the present marks' sub-blocks, so it can narrow the range but does not look outside it.
void fgid_prog_adjust_use_marks(uint32_t rack) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    const uint32_t first_sub = fgid_prog_get_sub_block(r.low_mark);
    const uint32_t last_sub = fgid_prog_get_sub_block(r.high_mark);
    FGID_TRACE(FGID_PROG_INFO, "sddddd", "%s Rack %d block start %d end %d mark low %d high %d \n", __func__, rack,
               first_sub, last_sub, r.low_mark, r.high_mark);
    if (r.in_use_bitmap == nullptr) return;
    const uint32_t words = fgid_prog_bit_words();
    // Starts one past the last sub-block, and so above high_mark. If the search finds no bit, the
    // next test sees this value and sets both marks to 0.
    uint32_t b = fgid_prog_get_sub_block_end_fgid(last_sub) + 1;  // none set
    for (uint32_t s = first_sub; s <= last_sub && s < words; s++) {
        if (r.in_use_bitmap[s] != 0) {
            b = fgid_prog_get_sub_block_start_fgid(s) + static_cast<uint32_t>(__builtin_ctzll(r.in_use_bitmap[s]));
            break;
        }
    }
    if (b > r.high_mark) {
        r.low_mark = r.high_mark = 0;
        return;
    }
    if (b == r.high_mark) {
        r.low_mark = r.high_mark;
        return;
    }
    r.low_mark = b;
    // Counts down without going below zero: s is compared first and then lowered, so the body sees
    // last_sub down to the sub-block of b. That last word holds b's own bit, so the search finds a
    // set bit there at the latest.
    for (uint32_t s = last_sub + 1; s-- > fgid_prog_get_sub_block(b);) {
        if (s < words && r.in_use_bitmap[s] != 0) {
            // The count of leading zeros gives the highest set bit: in a word starting at fgid 128
            // whose top bit is 8 there are 55 leading zeros, and 128 + 63 - 55 is 136.
            r.high_mark = fgid_prog_get_sub_block_start_fgid(s) + 63u -
                          static_cast<uint32_t>(__builtin_clzll(r.in_use_bitmap[s]));
            break;
        }
    }
}
