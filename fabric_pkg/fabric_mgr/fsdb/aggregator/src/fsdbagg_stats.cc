// Plane and bundle-port statistics: the rack servers' counts added up,
// and the clearing of the plane counts.
#define FSDBAGG_TP_BASE 800
#include <time.h>

#include "fsdbagg_internal.h"
#include "sorrin/sorrin.gensc.h"

namespace {

fsdb_router_db &router() { return fsdbagg_router_info_db; }

int64_t now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// A registered rack server of a rack, or null.
fsdbagg_client_entry *rack_server(fsdbagg_client_handle *client) {
    fsdbagg_client_entry *e = fsdbagg_find_client_by_client_handle(client);
    return e != nullptr && e->registered && e->rack != nullptr ? e : nullptr;
}

void add(fsdb_plane_stats_rec &to, const fsdb_plane_stats_rec &from) {
    to.rx_data_cells += from.rx_data_cells;
    to.tx_data_cells += from.tx_data_cells;
    to.rx_ce_cells += from.rx_ce_cells;
    to.rx_uce_cells += from.rx_uce_cells;
    to.rx_pe_cells += from.rx_pe_cells;
    to.drop_cells1 += from.drop_cells1;
    to.drop_cells2 += from.drop_cells2;
    to.error_mask |= from.error_mask;
    to.aux_counter += from.aux_counter;
}

// The counts of a clear go into the saved ones; the clear's own fields stay.
void set_aside(fsdb_plane_stats_rec &cur, fsdb_plane_stats_rec &saved) {
    add(saved, cur);
    fsdb_plane_stats_rec cleared = {};
    cleared.last_clear_time = cur.last_clear_time;
    cleared.clear_request_time = cur.clear_request_time;
    cleared.clear_reason = cur.clear_reason;
    cleared.clear_status = cur.clear_status;
    cur = cleared;
}

}  // namespace

fsdb_plane_stats_rec fsdbagg_plane_counts_of(const gensc_fsdb_plane_stats *s) {
    fsdb_plane_stats_rec c = {};
    c.rx_data_cells = s->rx_data_cells;
    c.tx_data_cells = s->tx_data_cells;
    c.rx_ce_cells = s->rx_ce_cells;
    c.rx_uce_cells = s->rx_uce_cells;
    c.rx_pe_cells = s->rx_pe_cells;
    c.drop_cells1 = s->drop_cells1;
    c.drop_cells2 = s->drop_cells2;
    c.error_mask = s->error_mask;
    c.aux_counter = s->aux_counter;
    return c;
}

void fsdbagg_plane_stats_notify_cb(fsdbagg_client_handle *client, gensc_fsdb_plane_stats_notify *msg) {
    fsdbagg_client_entry *e = rack_server(client);
    if (e == nullptr || msg == nullptr) return;
    fsdb_router_db &r = router();
    gensc_fsdb_plane_data *el = nullptr;
    const uint32_t n = gensc_fsdb_plane_stats_notify_get_plane_data(msg, &el);
    uint32_t skipped = 0, changed = 0;
    for (uint32_t i = 0; el != nullptr && i < n; i++) {
        const gensc_fsdb_plane_data &d = el[i];
        fsdb_asic_id id;
        fsdb_nexi_get_asic_id(&id, &d.asic_id);
        if (d.status != 0 || d.plane_id >= fsdbagg_num_planes() ||
            (gensc_fsdb_plane_data_has_asic_id(&d) && id.rack_num != e->rack_num)) {
            skipped++;
            continue;
        }
        add(r.plane_stats[d.plane_id], fsdbagg_plane_counts_of(&d.stats));
        changed |= 1u << d.plane_id;
        fsdb_asic_db *a = nullptr;
        if (d.stats.error_mask != 0 &&
            fsdb_is_this_asic_valid(id.rack_num, id.slot_num, id.asic_instance, nullptr, nullptr, &a) == 0) {
            a->plane_error_mask |= d.stats.error_mask;
            a->plane_error_time = d.stats.error_time != 0 ? static_cast<int64_t>(d.stats.error_time) : now_seconds();
        }
    }
    if (skipped != 0)
        FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sdd", "FSDBAGG %s rack %d: %d elements skipped\n", __func__, e->rack_num,
                      skipped);
    // The standby keeps the counts as they grow: a takeover starts from them.
    if (changed != 0) fsdbagg_plane_stats_updates(changed);
}

void fsdbagg_bport_stats_notify_cb(fsdbagg_client_handle *client, gensc_fsdb_bport_stats_notify *msg) {
    fsdbagg_client_entry *e = rack_server(client);
    if (e == nullptr || msg == nullptr) return;
    gensc_fsdb_bport_data *el = nullptr;
    const uint32_t n = gensc_fsdb_bport_stats_notify_get_bport_data(msg, &el);
    bool changed = false;
    for (uint32_t i = 0; el != nullptr && i < n; i++) {
        const gensc_fsdb_bport_data &d = el[i];
        fsdb_card_db *c = nullptr;
        if (d.status != 0 || d.bport_id >= FSDB_MAX_CXP ||
            fsdb_is_this_slot_valid(e->rack_num, d.slot_num, nullptr, &c) != 0)
            continue;
        fsdb_bport_stats &s = c->bport_stats[d.bport_id];
        s.rx_data_cells += d.stats.rx_data_cells;
        s.tx_data_cells += d.stats.tx_data_cells;
        s.rx_ce_cells += d.stats.rx_ce_cells;
        s.rx_uce_cells += d.stats.rx_uce_cells;
        s.rx_pe_cells += d.stats.rx_pe_cells;
        changed = true;
    }
    if (changed) fsdbagg_bport_stats_standby_sync(e->rack_num);
}

int fsdbagg_send_plane_stats_clear_req(uint32_t count, const uint8_t *planes) {
    fsdb_router_db &r = router();
    gensc_fsdb_plane_info info[FSDB_MAX_PLANES];
    uint32_t n = 0;
    const int64_t now = now_seconds();
    for (uint32_t i = 0; planes != nullptr && i < count && n < FSDB_MAX_PLANES; i++) {
        if (planes[i] >= FSDB_MAX_PLANES) continue;
        r.plane_stats[planes[i]].clear_status = 0;
        r.plane_stats[planes[i]].clear_request_time = now;
        gensc_fsdb_plane_info_init(&info[n]);
        gensc_fsdb_plane_info_set_plane_id(&info[n], planes[i]);
        n++;
    }
    int result = 0;
    for (fsdbagg_client_entry &e : fsdbagg_client_db) {
        if (!e.in_use || !e.registered || e.rack == nullptr || e.handle == nullptr) continue;
        gensc_fsdb_plane_stats_clr_req msg;
        gensc_fsdb_plane_stats_clr_req_init(&msg);
        gensc_fsdb_plane_stats_clr_req_set_rack_type(&msg, e.rack_type);
        gensc_fsdb_plane_stats_clr_req_set_rack_num(&msg, e.rack_num);
        if (n > 0) gensc_fsdb_plane_stats_clr_req_set_plane_info(&msg, info, n);
        if (int rc = fsdbagg_plane_stats_clr_req(e.handle, &msg, e.index); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_PLANE_ERR, "sdd", "FSDBAGG %s to rack %d failed %d\n", __func__, e.rack_num, rc);
            if (result == 0) result = rc;
        }
    }
    return result;
}

void fsdbagg_plane_stats_clr_rsp_cb(fsdbagg_client_handle *client, gensc_fsdb_plane_stats_clr_rsp *msg, bool,
                                    int status, uint64_t) {
    if (rack_server(client) == nullptr || msg == nullptr) return;
    fsdb_router_db &r = router();
    gensc_fsdb_plane_info *el = nullptr;
    const uint32_t n = gensc_fsdb_plane_stats_clr_rsp_get_plane_info(msg, &el);
    const int64_t now = now_seconds();
    uint32_t changed = 0;
    for (uint32_t i = 0; el != nullptr && i < n; i++) {
        if (el[i].plane_id >= FSDB_MAX_PLANES) continue;
        changed |= 1u << el[i].plane_id;
        fsdb_plane_stats_rec &p = r.plane_stats[el[i].plane_id];
        const bool ok = status == 0 && el[i].status == 0;
        if (p.clear_status == 0 && p.clear_request_time != 0) {
            set_aside(p, r.plane_stats_saved[el[i].plane_id]);
            p.last_clear_time = now;
            p.clear_reason = 2;
            p.clear_status = ok ? 1 : 2;
        } else if (!ok) {
            p.clear_status = 2;
        }
    }
    if (changed != 0) fsdbagg_plane_stats_updates(changed);
}
