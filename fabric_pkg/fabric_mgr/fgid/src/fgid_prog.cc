// The programming records: per rack the destination bitmap of every fgid,
// the in-use marks and the download buffer, per (rack, client) the revision
// state of the rack's table; the accessors, the bitmap operations, the life
// of the records as racks come and go, and the request lists.
#define FGID_TP_BASE 400
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "fabric_quenby_private.h"
#include "fgid_bits.h"
#include "fgid_prog.h"

extern "C" {
fgid_rack_info_t fgid_rack_info[FGID_MAX_RACKS];
uint64_t *fgid_fcc_rack_bitmap;
fgid_list_t fgid_pend_list;
fgid_list_t fgid_acked_list;
}

namespace {

// A bit per rack whose download buffer is not empty (dnld_count != 0): the
// rack records are kilobytes apart, so a walk of every rack for the few that
// hold something touched a page per rack.
fgid_bits<FGID_MAX_RACKS> g_pending;
// A bit per present rack, beside the records' present flags, which only
// fgid_prog_update_rack_info sets and clears.
fgid_bits<FGID_MAX_RACKS> g_present;

template <class T>
T *zeroed(uint32_t n) {
    return static_cast<T *>(calloc(n, sizeof(T)));
}

template <class T>
void release(T *&p) {
    free(p);
    p = nullptr;
}

bool ext_supported() { return fgid_hal_is_ext_bitmap_supported() != 0; }

bool bit_of(const uint64_t *bits, uint32_t fgid) {
    return bits != nullptr && (bits[fgid_prog_get_sub_block(fgid)] & fgid_prog_get_block_bit_value(fgid)) != 0;
}

// The arrays whose size follows the platform's fgids; the bitmap and its
// extension only when asked (an FCC rack keeps them when deleted).
void free_rack_arrays(fgid_rack_info_t &r, bool bitmaps) {
    if (bitmaps) {
        release(r.lcc_bitmap);
        release(r.lcc_bitmap_ext);
    }
    release(r.in_use_bitmap);
    release(r.remote_rack_bitmap);
    for (fgid_prog_client_t &c : r.clients) {
        release(c.block_rdv);
        release(c.block_dirty);
    }
}

}  // namespace

uint32_t fgid_prog_max_fgid(void) { return fgid_hal_max_fgid_supported(); }
uint32_t fgid_prog_bit_words(void) { return fgid_prog_max_fgid() / 64 + 1; }
uint32_t fgid_prog_blocks(void) { return fgid_prog_max_fgid() / 1024 + 1; }

// Fixed by the platform's geometry; the rack loops of every request test it
// per rack, so it is asked for once.
uint32_t fgid_prog_rack_end(void) {
    static const uint32_t end = fabric_hal_fcc_rack_end() < FGID_MAX_RACKS ? fabric_hal_fcc_rack_end() : FGID_MAX_RACKS;
    return end;
}

int fgid_is_valid_fcc_rack_number(uint32_t rack) { return rack >= NODEID_FCC_RACK_BASE && rack < fgid_prog_rack_end(); }

int fgid_is_valid_lcc_rack_number(uint32_t rack) { return rack < fabric_hal_max_num_lcc() && rack < FGID_MAX_RACKS; }

// ---- accessors ----

fgid_prog_client_t *fgid_prog_client(uint32_t rack, uint32_t client) { return &fgid_rack_info[rack].clients[client]; }

uint32_t fgid_prog_next_frdv(uint32_t rack, uint32_t client) {
    uint32_t next = fgid_prog_client(rack, client)->frdv + 1;
    return next == 0 ? 1 : next;
}

uint32_t fgid_prog_get_frdv(uint32_t rack, uint32_t client) { return fgid_prog_client(rack, client)->frdv; }
void fgid_prog_set_frdv(uint32_t rack, uint32_t client, uint32_t frdv) { fgid_prog_client(rack, client)->frdv = frdv; }
uint32_t fgid_prog_get_drdv(uint32_t rack, uint32_t client) { return fgid_prog_client(rack, client)->drdv; }
void fgid_prog_set_drdv(uint32_t rack, uint32_t client, uint32_t drdv) { fgid_prog_client(rack, client)->drdv = drdv; }
uint8_t fgid_prog_get_idt(uint32_t rack, uint32_t client) { return fgid_prog_client(rack, client)->idt; }
void fgid_prog_set_idt(uint32_t rack, uint32_t client, uint8_t idt) { fgid_prog_client(rack, client)->idt = idt; }
bool fgid_prog_is_client_dirty(uint32_t rack, uint32_t client) { return fgid_prog_client(rack, client)->dirty != 0; }

bool fgid_prog_is_client_in_sync(uint32_t rack, uint32_t client) {
    const fgid_prog_client_t *c = fgid_prog_client(rack, client);
    return c->frdv == c->drdv;
}

void fgid_prog_set_block_rdv(uint32_t rack, uint32_t client, uint32_t block, uint32_t rdv) {
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    if (c->block_rdv != nullptr && block < fgid_prog_blocks()) c->block_rdv[block] = rdv;
}

void fgid_prog_download_set_ack(uint32_t rack, uint32_t client, uint32_t ack_type) {
    fgid_prog_client(rack, client)->ack_type = ack_type;
}
uint32_t fgid_prog_download_get_ack(uint32_t rack, uint32_t client) { return fgid_prog_client(rack, client)->ack_type; }
void fgid_prog_download_set_state(uint32_t rack, uint32_t client, uint32_t state) {
    fgid_prog_client(rack, client)->dnld_state = state;
}
bool fgid_prog_download_is_done(uint32_t rack, uint32_t client) {
    return fgid_prog_client(rack, client)->dnld_state == FGID_DNLD_SENT;
}
bool fgid_prog_download_is_free(uint32_t rack) { return fgid_rack_info[rack].dnld_count == 0; }
uint32_t fgid_prog_download_get_first_fgid(uint32_t rack) { return fgid_rack_info[rack].dnld_fgids[0]; }
void fgid_prog_download_free(uint32_t rack) {
    fgid_rack_info[rack].dnld_count = 0;
    g_pending.clear(rack);
}

void fgid_prog_note_pending(uint32_t rack) { g_pending.set(rack); }

uint32_t fgid_prog_next_pending_rack(uint32_t from, uint32_t end) { return g_pending.next(from, end); }

uint32_t fgid_prog_next_present_rack(uint32_t from, uint32_t end) { return g_present.next(from, end); }

void fgid_prog_download_timer_start(uint32_t rack, uint32_t client) {
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    if (tickr_running(&c->dnld_timer)) {
        if (fgid_chatty()) FGID_TRACE(FGID_PROG_INFO, "s", "%s already running...\n", __func__);
        return;
    }
    tickr_start(&c->dnld_timer, fgid_hal_download_time());
}

void fgid_prog_download_timer_stop(uint32_t rack, uint32_t client) {
    tickr_stop(&fgid_prog_client(rack, client)->dnld_timer);
}

void fgid_prog_stop_client_download(uint32_t rack, uint32_t client) {
    fgid_prog_client_t *c = fgid_prog_client(rack, client);
    tickr_stop(&c->dnld_timer);
    c->expiry_count = 0;
    c->idt = 0;
}

fgid_driver_client_handle *fgid_prog_get_conn_handle(uint32_t rack, uint32_t client) {
    if (fgid_prog_hal_client_is_driver(client)) return fgid_prog_client(rack, client)->handle;
    return fgid_mgr_info.mgr_clients[client].handle;
}

void fgid_prog_set_conn_handle(uint32_t rack, uint32_t client, fgid_driver_client_handle *handle) {
    if (fgid_prog_hal_client_is_driver(client))
        fgid_prog_client(rack, client)->handle = handle;
    else
        fgid_mgr_info.mgr_clients[client].handle = handle;
}

void fgid_prog_clear_conn_handle(uint32_t rack, uint32_t client) {
    fgid_prog_stop_client_download(rack, client);
    fgid_prog_set_conn_handle(rack, client, nullptr);
}

bool fgid_prog_client_rgstrd(uint32_t rack, uint32_t client) {
    if (fgid_prog_hal_client_is_driver(client))
        return fgid_prog_client(rack, client)->state == FGID_CLIENT_STATE_REGISTERED;
    return fgid_mgr_info.mgr_clients[client].state == FGID_CLIENT_STATE_REGISTERED;
}

void fgid_prog_set_client_state(uint32_t rack, uint32_t client, uint32_t state) {
    if (fgid_prog_hal_client_is_driver(client))
        fgid_prog_client(rack, client)->state = state;
    else
        fgid_mgr_info.mgr_clients[client].state = state;
}

uint8_t fgid_mgr_get_mgr_idt(uint32_t rack, uint32_t client) { return fgid_mgr_info.mgr_idt[rack][client]; }
void fgid_mgr_set_mgr_idt(uint32_t rack, uint32_t client, uint8_t idt) { fgid_mgr_info.mgr_idt[rack][client] = idt; }

uint64_t fgid_get_fcc_bitmap_info(uint32_t fgid) {
    return fgid_fcc_rack_bitmap != nullptr && fgid < fgid_prog_max_fgid() ? fgid_fcc_rack_bitmap[fgid] : 0;
}

void fgid_set_rack_first_download(uint32_t rack, uint8_t value) { fgid_rack_info[rack].first_download = value; }
uint8_t fgid_get_fcc_rack_first_download(uint32_t rack) { return fgid_rack_info[rack].first_download; }

// ---- bitmaps ----

void fgid_prog_rack_bitmap_update(uint32_t rack, uint32_t fgid, uint64_t bitmap, uint64_t ext) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (fgid_is_valid_fcc_rack_number(rack)) {
        if (fgid_fcc_rack_bitmap != nullptr) fgid_fcc_rack_bitmap[fgid] = bitmap;
    } else if (fgid_is_valid_lcc_rack_number(rack)) {
        if (r.lcc_bitmap != nullptr) r.lcc_bitmap[fgid] = bitmap;
        if (r.lcc_bitmap_ext != nullptr && ext_supported()) r.lcc_bitmap_ext[fgid] = ext;
    }
    fgid_prog_update_in_use_info(rack, fgid);
}

void fgid_prog_rack_fcc_bitmap_update(uint32_t rack, uint32_t fgid, uint64_t bitmap) {
    if (fgid_is_valid_fcc_rack_number(rack) && fgid_fcc_rack_bitmap != nullptr) fgid_fcc_rack_bitmap[fgid] = bitmap;
}

void fgid_prog_rack_bitmap_get(uint32_t rack, uint32_t fgid, uint64_t *bitmap, uint64_t *ext) {
    if (fgid_is_valid_fcc_rack_number(rack)) {
        if (fabric_hal_is_system_wb_cluster()) {
            uint64_t v = 0;
            uint32_t per_rack = fabric_hal_max_num_kestle_asics_per_rack();
            for (uint32_t i = 0; i < fabric_hal_max_num_lcc() && i < FGID_MAX_RACKS; i++) {
                const fgid_rack_info_t &l = fgid_rack_info[i];
                if (l.present && l.lcc_bitmap != nullptr) v |= l.lcc_bitmap[fgid] << ((per_rack * i) % 64);
            }
            *bitmap = v;
        } else {
            *bitmap = fgid_get_fcc_bitmap_info(fgid);
        }
    } else if (fgid_is_valid_lcc_rack_number(rack)) {
        const fgid_rack_info_t &r = fgid_rack_info[rack];
        *bitmap = r.lcc_bitmap != nullptr ? r.lcc_bitmap[fgid] : 0;
        if (r.lcc_bitmap_ext != nullptr) *ext = r.lcc_bitmap_ext[fgid];
    }
}

bool fgid_prog_fgid_in_use(uint32_t rack, uint32_t fgid) { return bit_of(fgid_rack_info[rack].in_use_bitmap, fgid); }

void fgid_prog_update_in_use_info(uint32_t rack, uint32_t fgid) {
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (r.in_use_bitmap == nullptr || bit_of(r.in_use_bitmap, fgid)) return;
    r.low_mark = r.low_mark == 0 || fgid < r.low_mark ? fgid : r.low_mark;
    r.high_mark = r.high_mark == 0 || fgid > r.high_mark ? fgid : r.high_mark;
    r.in_use_bitmap[fgid_prog_get_sub_block(fgid)] |= fgid_prog_get_block_bit_value(fgid);
}

void fgid_prog_update_remote_rack_info(uint32_t rack, uint32_t fgid, bool flag) {
    uint64_t *bits = fgid_rack_info[rack].remote_rack_bitmap;
    if (bits == nullptr) return;
    if (flag)
        bits[fgid_prog_get_sub_block(fgid)] |= fgid_prog_get_block_bit_value(fgid);
    else
        bits[fgid_prog_get_sub_block(fgid)] &= ~fgid_prog_get_block_bit_value(fgid);
}

bool fgid_prog_fgid_is_remote_rack_set(uint32_t rack, uint32_t fgid) {
    return bit_of(fgid_rack_info[rack].remote_rack_bitmap, fgid);
}

// ---- life of the records ----

int fgid_prog_init(void) {
    for (fgid_rack_info_t &r : fgid_rack_info) {
        free_rack_arrays(r, true);
        memset(&r, 0, sizeof r);
    }
    g_pending.clear_all();
    g_present.clear_all();
    for (fgid_list_t *list : {&fgid_pend_list, &fgid_acked_list}) {
        while (!fgid_list_empty(list)) {
            fgid_list_elem_t *e = fgid_list_get_first(list);
            fgid_list_remove(list, e);
            fgid_list_elem_free(e);
        }
    }
    return 0;
}

int fgid_prog_allocate_memory_for_fcc_bitmap(void) {
    if (fgid_fcc_rack_bitmap != nullptr) return 0;
    fgid_fcc_rack_bitmap = zeroed<uint64_t>(fgid_prog_max_fgid());
    if (fgid_fcc_rack_bitmap == nullptr) {
        FGID_TRACE(FGID_PROG_ERR, "s", "%s calloc failed for fgid_fcc_rack_bitmap\n", __func__);
        return FGID_ERR_NO_MEM;
    }
    return 0;
}

int fgid_prog_allocate_memory_for_lcc_bitmap(uint32_t rack) {
    if (rack >= FGID_MAX_RACKS) return FGID_ERR_INVALID_REQ;
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (r.lcc_bitmap != nullptr) return 0;
    const uint32_t max = fgid_prog_max_fgid();
    if ((r.lcc_bitmap = zeroed<uint64_t>(max)) == nullptr) {
        FGID_TRACE(FGID_PROG_ERR, "sd", "%s Malloc failed for fcc_rack %d\n", __func__, rack);
        return FGID_ERR_NO_MEM;
    }
    if (ext_supported() && r.lcc_bitmap_ext == nullptr && (r.lcc_bitmap_ext = zeroed<uint64_t>(max)) == nullptr) {
        FGID_TRACE(FGID_PROG_ERR, "sd", "%s Malloc failed for fcc_rack %d ext\n", __func__, rack);
        return FGID_ERR_NO_MEM;
    }
    bool ok = (r.in_use_bitmap != nullptr || (r.in_use_bitmap = zeroed<uint64_t>(fgid_prog_bit_words())) != nullptr) &&
              (r.remote_rack_bitmap != nullptr ||
               (r.remote_rack_bitmap = zeroed<uint64_t>(fgid_prog_bit_words())) != nullptr);
    for (fgid_prog_client_t &c : r.clients) {
        if (!ok) break;
        ok = (c.block_rdv != nullptr || (c.block_rdv = zeroed<uint32_t>(fgid_prog_blocks())) != nullptr) &&
             (c.block_dirty != nullptr || (c.block_dirty = zeroed<uint8_t>(fgid_prog_blocks())) != nullptr);
    }
    if (!ok) {
        FGID_TRACE(FGID_PROG_ERR, "sd", "%s calloc failed for rack %d\n", __func__, rack);
        return FGID_ERR_NO_MEM;
    }
    return 0;
}

void fgid_prog_update_rack_info(uint32_t kind, uint32_t rack, uint32_t rack_type) {
    if (rack >= fgid_prog_rack_end()) return;
    fgid_rack_info_t &r = fgid_rack_info[rack];
    if (kind == 1) {
        if (r.present) {
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s Exist Rack %d rack_type %d \n", __func__, rack, rack_type);
            return;
        }
        FGID_TRACE(FGID_PROG_INFO, "sdd", "%s Adding Rack %d rack_type %d \n", __func__, rack, rack_type);
        r.present = 1;
        g_present.set(rack);
        r.rack_type = rack_type;
        r.rack_num = rack;
        if (fgid_is_valid_fcc_rack_number(rack)) {
            r.first_download = 1;
        } else {
            r.first_download = 0;
            if (fgid_mgr_info.rack_type_rcvd) {
                FGID_TRACE(FGID_PROG_INFO, "sd", "%s: Allocating memory for bitmap for rack_num %d", __func__, rack);
                fgid_prog_allocate_memory_for_lcc_bitmap(rack);
            }
        }
    } else if (kind == 2) {
        if (!r.present) {
            FGID_TRACE(FGID_PROG_INFO, "sdd", "%s No entry Rack %d rack_type %d \n", __func__, rack, rack_type);
            return;
        }
        FGID_TRACE(FGID_PROG_INFO, "sddd", "%s Delete Rack %d entry, rack_type %d pd rack type = %d \n", __func__, rack,
                   rack_type, fgid_mgr_info.pd_rack_type);
        r.present = 0;
        g_present.clear(rack);
        r.first_download = 0;
        if (!fgid_is_valid_fcc_rack_number(rack)) free_rack_arrays(r, fgid_mgr_info.rack_type_rcvd != 0);
    }
}

void fgid_prog_free_memory(void) {
    for (fgid_rack_info_t &r : fgid_rack_info) free_rack_arrays(r, true);
    release(fgid_fcc_rack_bitmap);
}

// ---- request lists ----

void fgid_list_add(fgid_list_t *list, fgid_list_elem_t *elem) {
    elem->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = elem;
    else
        list->first = elem;
    list->tail = elem;
    list->count++;
}

void fgid_list_remove(fgid_list_t *list, fgid_list_elem_t *elem) {
    fgid_list_elem_t *prev = nullptr;
    for (fgid_list_elem_t *e = list->first; e != nullptr; prev = e, e = e->next) {
        if (e != elem) continue;
        (prev != nullptr ? prev->next : list->first) = e->next;
        if (list->tail == e) list->tail = prev;
        list->count--;
        e->next = nullptr;
        return;
    }
}

bool fgid_list_empty(const fgid_list_t *list) { return list->count == 0; }
fgid_list_elem_t *fgid_list_get_first(const fgid_list_t *list) { return list->first; }

fgid_list_elem_t *fgid_list_elem_create(uint32_t lr_client_id, const fgid_intf_ctx_t *ctx) {
    fgid_list_elem_t *e = zeroed<fgid_list_elem_t>(1);
    if (e == nullptr) return nullptr;
    e->lr_client_id = lr_client_id;
    e->ctx = *ctx;
    return e;
}

void fgid_list_elem_free(fgid_list_elem_t *elem) { free(elem); }

void fgid_list_print(const fgid_list_t *) {}
