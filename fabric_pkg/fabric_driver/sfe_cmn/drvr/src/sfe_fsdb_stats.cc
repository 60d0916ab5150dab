// The statistics messages with the rack server: the plane and bundle-port
// notifications of the 30 s cycle and the four statistics requests
// (sfe_stats.h). Entries are built in one buffer shared by the six builders;
// the stub encodes before its sender returns, so it is free again after.
#include <string.h>

#include <new>

#include "fabric_quenby_private.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_stats.h"
#include "sfe_trace.h"

namespace {

// Base of the trace points here; the traces below add offsets 0 to 3.
constexpr int kTp = SFE_TP_STATS_FSDB;

// The alignment lets an array of message entries start at the first byte. Since the builders share
// it, one must have finished sending before the next starts to fill it, or the entries of the
// first are overwritten.
alignas(16) unsigned char g_entries[SFE_STATS_ENTRY_BUFFER];

// The shared buffer as an array of n entries of T, zero-initialised; the
// number it holds is capacity<T>().
template <class T>
constexpr uint32_t capacity() {
    // The division rounds down, so a partial entry at the end is not counted: a 1000-byte buffer
    // and a 300-byte T would give 3.
    return static_cast<uint32_t>(sizeof g_entries / sizeof(T));
}
template <class T>
T *entries() {
    // Nothing is cleared here. The bytes of the previous message are still in place, which is why
    // each builder runs an entry's init before it sets fields.
    return reinterpret_cast<T *>(g_entries);
}

// The three clear requests use this to ignore messages for another rack. The link statistics
// request does not call it and answers for whatever rack it names.
bool rack_matches(uint32_t rack_type, uint32_t rack_num) {
    return rack_type == kolvane_info_p->rack_type && rack_num == kolvane_info_p->rack_num;
}

// The logical slot of card record s.
uint32_t log_slot_of_card(uint32_t s) { return fabric_hal_is_kolvane_node_scope() ? kolvane_info_p->log_slot_num : s; }

}  // namespace

extern "C" {

// Copies one unit's plane counters field by field into the message. If either pointer is null the
// message is left as it was.
FABRIC_API void sfe_fsdb_plane_stats_set(gensc_fsdb_plane_stats *m, const sfe_plane_stats_t *s) {
    if (m == nullptr || s == nullptr) return;
    gensc_fsdb_plane_stats_set_rx_data_cells(m, s->rx_data_cells);
    gensc_fsdb_plane_stats_set_tx_data_cells(m, s->tx_data_cells);
    gensc_fsdb_plane_stats_set_rx_ce_cells(m, s->rx_ce_cells);
    gensc_fsdb_plane_stats_set_rx_uce_cells(m, s->rx_uce_cells);
    gensc_fsdb_plane_stats_set_rx_pe_cells(m, s->rx_pe_cells);
    gensc_fsdb_plane_stats_set_drop_cells1(m, s->drop_cells1);
    gensc_fsdb_plane_stats_set_drop_cells2(m, s->drop_cells2);
    gensc_fsdb_plane_stats_set_error_mask(m, s->error_mask);
    gensc_fsdb_plane_stats_set_error_time(m, s->error_time);
    gensc_fsdb_plane_stats_set_aux_counter(m, s->aux_counter);
}

FABRIC_API void sfe_fsdb_bport_stats_set(gensc_fsdb_bport_stats *m, const sfe_bport_stats_t *s) {
    if (m == nullptr || s == nullptr) return;
    gensc_fsdb_bport_stats_set_rx_data_cells(m, s->rx_data_cells);
    gensc_fsdb_bport_stats_set_tx_data_cells(m, s->tx_data_cells);
    gensc_fsdb_bport_stats_set_rx_ce_cells(m, s->rx_ce_cells);
    gensc_fsdb_bport_stats_set_rx_uce_cells(m, s->rx_uce_cells);
    gensc_fsdb_bport_stats_set_rx_pe_cells(m, s->rx_pe_cells);
}

FABRIC_API void sfe_fsdb_link_stats_set(gensc_fsdb_link_stats *m, const sfe_rx_link_fsdb_stats_t *rx,
                                        const sfe_tx_link_fsdb_stats_t *tx) {
    if (m == nullptr || rx == nullptr || tx == nullptr) return;
    // The counter is kept as two 32-bit halves. The high half is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined; high 2 and low 5 give 8589934597.
    gensc_fsdb_link_stats_set_rx_data_cells(m,
                                            static_cast<uint64_t>(rx->rx_data_cells_hi) << 32 | rx->rx_data_cells_lo);
    gensc_fsdb_link_stats_set_tx_data_cells(m,
                                            static_cast<uint64_t>(tx->tx_data_cells_hi) << 32 | tx->tx_data_cells_lo);
    gensc_fsdb_link_stats_set_rx_crc_errors(m, rx->crc_errors);
    gensc_fsdb_link_stats_set_rx_ce_cells(m, rx->ce_cells);
}

// Sends one entry per valid unit and then starts its counters again from zero. The result is 0
// when sent or when there was nothing to send, -1 without a handle, and otherwise the sender's
// code.
FABRIC_API int sfe_fsdb_plane_stats_notify(void) {
    kolvane_info_t *k = kolvane_info_p;
    // Racks of type 1 send plane statistics only as part of a cluster; elsewhere the call ends
    // here with the counters untouched.
    if (k->rack_type == 1 && fabric_hal_is_system_wb_cluster() != 1) return 0;
    gensc_fsdb_plane_stats_notify msg;
    gensc_fsdb_plane_stats_notify_init(&msg);
    gensc_fsdb_plane_stats_notify_set_rack_type(&msg, k->rack_type);
    gensc_fsdb_plane_stats_notify_set_rack_num(&msg, k->rack_num);
    gensc_fsdb_plane_stats_notify_set_spare(&msg, k->stats_notify_spare);
    gensc_fsdb_plane_data *e = entries<gensc_fsdb_plane_data>();
    uint32_t n = 0;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        const sfe_device_ctx_t &d = k->device[unit];
        if (d.is_valid != 1) continue;
        // Entries are packed while the counters stay indexed by unit: with units 0 and 3 valid,
        // e[0] takes plane_stats[0] and e[1] takes plane_stats[3].
        gensc_fsdb_plane_data &p = e[n++];
        gensc_fsdb_plane_data_init(&p);
        sfe_set_asic_id_to_msg(&p.asic_id, &d.asic_id);
        p.has.asic_id = 1;
        gensc_fsdb_plane_data_set_plane_id(&p, d.fab_plane);
        gensc_fsdb_plane_stats_init(&p.stats);
        sfe_fsdb_plane_stats_set(&p.stats, &k->plane_stats[unit]);
        p.has.stats = 1;
        gensc_fsdb_plane_data_set_status(&p, 0);
    }
    if (sfe_stats_ut())
        SFE_TRC_INFO(SFE_TRC_STATS, kTp + 0, "d", "plane_stats_notify : stats_count %d\n", static_cast<int>(n));
    if (n == 0) return 0;
    gensc_fsdb_plane_stats_notify_set_plane_data(&msg, e, n);
    fsdb_handle *h = sfe_fsdb_handle();
    const int rc = h != nullptr ? fsdb_plane_stats_notify(h, &msg) : -1;
    // The counters are cleared only after a successful send, so a missing handle or a failed send
    // does not lose what they hold.
    if (rc != 0) return rc;
    for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
        // The same test as in the loop that built the entries, so just the counters that were
        // reported are reset.
        if (k->device[unit].is_valid == 1) k->plane_stats[unit] = {};
    }
    return 0;
}

// Sends one entry for each available CXP of each card, with the same return values as the plane
// notification.
FABRIC_API int sfe_fsdb_bport_stats_notify(void) {
    kolvane_info_t *k = kolvane_info_p;
    gensc_fsdb_bport_stats_notify msg;
    gensc_fsdb_bport_stats_notify_init(&msg);
    gensc_fsdb_bport_stats_notify_set_rack_type(&msg, k->rack_type);
    gensc_fsdb_bport_stats_notify_set_rack_num(&msg, k->rack_num);
    gensc_fsdb_bport_stats_notify_set_spare(&msg, k->stats_notify_spare);
    gensc_fsdb_bport_data *e = entries<gensc_fsdb_bport_data>();
    uint32_t n = 0;
    for (uint32_t s = 0; s < SFE_MAX_SLOTS; s++) {
        const sfe_card_ctx_t &c = k->card[s];
        if (c.cxp_avail_bitmap == 0) continue;
        // The message names the physical slot, so the record's logical slot is translated first,
        // once for all ports of the card.
        const int32_t phy = fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(log_slot_of_card(s)), k->rack_type);
        for (uint32_t b = 0; b < SFE_MAX_CXP; b++) {
            // Bit b stands for port b: a bitmap of 0x5 yields entries for ports 0 and 2.
            if (!(c.cxp_avail_bitmap & (1ull << b))) continue;
            gensc_fsdb_bport_data &p = e[n++];
            gensc_fsdb_bport_data_init(&p);
            gensc_fsdb_bport_data_set_slot_num(&p, static_cast<uint32_t>(phy));
            gensc_fsdb_bport_data_set_bport_id(&p, b);
            gensc_fsdb_bport_stats_init(&p.stats);
            sfe_fsdb_bport_stats_set(&p.stats, &c.bport_stats[b]);
            p.has.stats = 1;
            gensc_fsdb_bport_data_set_status(&p, 0);
        }
    }
    const bool ut = sfe_stats_ut();
    if (ut) SFE_TRC_INFO(SFE_TRC_STATS, kTp + 1, "d", "bport_stats_notify : stats_count %d\n", static_cast<int>(n));
    if (n == 0) return 0;
    gensc_fsdb_bport_stats_notify_set_bport_data(&msg, e, n);
    fsdb_handle *h = sfe_fsdb_handle();
    const int rc = h != nullptr ? fsdb_bport_stats_notify(h, &msg) : -1;
    // With sfe_stats_ut() on, the counters survive a successful send too. The plane notification
    // has no such exception and clears its counters in both modes.
    if (rc != 0 || ut) return rc;
    for (uint32_t s = 0; s < SFE_MAX_SLOTS; s++) {
        sfe_card_ctx_t &c = k->card[s];
        if (c.cxp_avail_bitmap == 0) continue;
        // This resets the whole array of the card, including ports whose bit is not set in the
        // bitmap.
        for (sfe_bport_stats_t &b : c.bport_stats) b = {};
    }
    return 0;
}

// Answers with one entry per link of each named unit. Nothing is cleared, so asking again returns
// the counters as they stand then.
void sfe_fsdb_link_stats_get_req_cb(fsdb_handle *handle, gensc_fsdb_link_stats_get_req *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    kolvane_info_t *k = kolvane_info_p;
    gensc_fsdb_link_data *e = entries<gensc_fsdb_link_data>();
    uint32_t n = 0;
    bool truncated = false;
    for (uint32_t i = 0; i < msg->asic_id_count; i++) {
        const uint32_t unit = msg->asic_id[i].asic_instance;
        // An instance outside the device array is passed over without an entry, so the answer can
        // cover fewer units than were asked for.
        if (unit >= SFE_MAX_UNITS) continue;
        const sfe_device_ctx_t &d = k->device[unit];
        // The record's link count is capped at the size of the link arrays, so the loop cannot run
        // past them.
        const uint32_t links = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
        for (uint32_t l = 0; l < links; l++) {
            // The answer holds what fits the entry buffer; the rest is left out with a trace.
            if (n == capacity<gensc_fsdb_link_data>()) {
                truncated = true;
                // This leaves only the loop over links. Later identities still come round, but
                // each stops at the same test on its first link, so n no longer changes.
                break;
            }
            gensc_fsdb_link_data &p = e[n++];
            gensc_fsdb_link_data_init(&p);
            gensc_fsdb_asic_identity_init(&p.link_id.asic_id);
            sfe_set_asic_id_to_msg(&p.link_id.asic_id, &d.asic_id);
            p.link_id.has.asic_id = 1;
            gensc_fsdb_link_identity_set_link_num(&p.link_id, l);
            p.has.link_id = 1;
            gensc_fsdb_link_stats_init(&p.stats);
            sfe_fsdb_link_stats_set(&p.stats, &d.rx_link[l].fsdb_stats, &d.tx_link[l].fsdb_stats);
            p.has.stats = 1;
            gensc_fsdb_link_data_set_status(&p, 0);
        }
    }
    if (truncated)
        SFE_TRC_ERR(SFE_TRC_STATS, kTp + 2, "d", "link stats answer holds only its first %d links\n",
                    static_cast<int>(n));
    gensc_fsdb_link_stats_get_rsp rsp;
    gensc_fsdb_link_stats_get_rsp_init(&rsp);
    // The rack numbers are echoed from the request, not taken from the driver's own record.
    gensc_fsdb_link_stats_get_rsp_set_rack_type(&rsp, msg->rack_type);
    gensc_fsdb_link_stats_get_rsp_set_rack_num(&rsp, msg->rack_num);
    if (n != 0) gensc_fsdb_link_stats_get_rsp_set_link_data(&rsp, e, n);
    (void)fsdb_link_stats_get_rsp(handle, &rsp, 1, 0, request_id);
}

void sfe_fsdb_link_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_link_stats_clr_req *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    kolvane_info_t *k = kolvane_info_p;
    // A request for another rack, an empty one or one with more than 35 elements is dropped
    // without a response. The limit also means that at most 35 entries are written to the shared
    // buffer below.
    if (!rack_matches(msg->rack_type, msg->rack_num) || msg->link_info_count == 0 || msg->link_info_count > 35) return;
    gensc_fsdb_link_info *e = entries<gensc_fsdb_link_info>();
    uint32_t n = 0;
    for (uint32_t i = 0; i < msg->link_info_count; i++) {
        const uint32_t unit = msg->link_info[i].asic_id.asic_instance;
        if (unit >= SFE_MAX_UNITS) continue;
        sfe_device_ctx_t &d = k->device[unit];
        const uint32_t links = d.max_links < SFE_MAX_LINKS ? d.max_links : SFE_MAX_LINKS;
        // The clear covers every link of the unit, both directions, since the loop takes nothing
        // but the ASIC instance from the request.
        for (uint32_t l = 0; l < links; l++) {
            d.rx_link[l].fsdb_stats = {};
            d.tx_link[l].fsdb_stats = {};
        }
        // One entry per cleared unit. A unit named twice is cleared twice and listed twice; one
        // out of range is not listed.
        gensc_fsdb_link_info &p = e[n++];
        gensc_fsdb_link_info_init(&p);
        sfe_set_asic_id_to_msg(&p.asic_id, &d.asic_id);
        p.has.asic_id = 1;
        gensc_fsdb_link_info_set_status(&p, 0);
    }
    gensc_fsdb_link_stats_clr_rsp rsp;
    gensc_fsdb_link_stats_clr_rsp_init(&rsp);
    gensc_fsdb_link_stats_clr_rsp_set_rack_type(&rsp, msg->rack_type);
    gensc_fsdb_link_stats_clr_rsp_set_rack_num(&rsp, msg->rack_num);
    // When no unit qualified, the response is still sent, without a list.
    if (n != 0) gensc_fsdb_link_stats_clr_rsp_set_link_info(&rsp, e, n);
    (void)fsdb_link_stats_clr_rsp(handle, &rsp, 1, 0, request_id);
}

void sfe_fsdb_bport_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_bport_stats_clr_req *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    // Traced ahead of the checks, so requests that are then dropped show up as well.
    SFE_TRC_INFO(SFE_TRC_STATS, kTp + 3, "ddd", "rcv bport_stats clear req for rtype %d rnum %d i_count %d\n",
                 static_cast<int>(msg->rack_type), static_cast<int>(msg->rack_num),
                 static_cast<int>(msg->bport_info_count));
    if (!rack_matches(msg->rack_type, msg->rack_num) || msg->bport_info_count == 0) return;
    const bool node_scope = fabric_hal_is_kolvane_node_scope() != 0;
    gensc_fsdb_bport_info *e = entries<gensc_fsdb_bport_info>();
    uint32_t n = 0;
    // The loop also ends when the buffer is full, so a port is cleared only if there is room to
    // report it.
    for (uint32_t i = 0; i < msg->bport_info_count && n < capacity<gensc_fsdb_bport_info>(); i++) {
        const uint32_t slot = msg->bport_info[i].slot_num, port = msg->bport_info[i].bport_id;
        // Both values come from the message and are checked before they select a record; the port
        // indexes bport_stats directly.
        if (port >= SFE_MAX_CXP || slot >= SFE_MAX_SLOTS) continue;
        // A node-scoped driver keeps only its own card's records.
        if (node_scope && slot != kolvane_info_p->log_slot_num) continue;
        sfe_card_ctx_t *card = sfe_card_of_slot(slot);
        // A slot without a card record is skipped, and its absence from the response is the only
        // sign of that.
        if (card == nullptr) continue;
        card->bport_stats[port] = {};
        gensc_fsdb_bport_info &p = e[n++];
        gensc_fsdb_bport_info_init(&p);
        gensc_fsdb_bport_info_set_slot_num(&p, slot);
        gensc_fsdb_bport_info_set_bport_id(&p, port);
        gensc_fsdb_bport_info_set_status(&p, 0);
    }
    gensc_fsdb_bport_stats_clr_rsp rsp;
    gensc_fsdb_bport_stats_clr_rsp_init(&rsp);
    gensc_fsdb_bport_stats_clr_rsp_set_rack_type(&rsp, msg->rack_type);
    gensc_fsdb_bport_stats_clr_rsp_set_rack_num(&rsp, msg->rack_num);
    if (n != 0) gensc_fsdb_bport_stats_clr_rsp_set_bport_info(&rsp, e, n);
    (void)fsdb_bport_stats_clr_rsp(handle, &rsp, 1, 0, request_id);
}

// Clears the counters of whole planes. Each requested plane gets an entry at its own index, so the
// response has as many entries as the request.
void sfe_fsdb_plane_stats_clr_req_cb(fsdb_handle *handle, gensc_fsdb_plane_stats_clr_req *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    kolvane_info_t *k = kolvane_info_p;
    // As with the link clear, a request for another rack or with a count out of range gets no
    // response. The upper bound here comes from the platform layer.
    if (!rack_matches(msg->rack_type, msg->rack_num) || msg->plane_info_count == 0 ||
        msg->plane_info_count > fabric_hal_max_num_fcs_per_lcc())
        return;
    gensc_fsdb_plane_info *e = entries<gensc_fsdb_plane_info>();
    uint32_t failed_any = 0;
    // Filled by the collect call below and not read here. Being static, it takes no stack space
    // and is shared by all calls of this function.
    static sfe_link_stats_t buffer[SFE_MAX_LINKS];
    for (uint32_t i = 0; i < msg->plane_info_count; i++) {
        const uint32_t plane = msg->plane_info[i].plane_id;
        uint32_t failed = 0;
        for (uint32_t unit = 0; unit < SFE_MAX_UNITS; unit++) {
            const sfe_device_ctx_t &d = k->device[unit];
            // Several units may belong to one plane, so the search goes on after a match. A plane
            // that matches no unit still gets its entry, with status 0.
            if (d.is_valid != 1 || d.fab_plane != plane) continue;
            // The collect comes before the clear, so anything it adds to the software counters is
            // wiped as well. A failed collect does not stop the clear; it only turns the plane's
            // status to 1.
            if (sfe_stats_collect_hdlr(unit, buffer, 0) != 0) failed = 1;
            sfe_stats_clear_sw_counter(unit);
        }
        gensc_fsdb_plane_info &p = e[i];
        gensc_fsdb_plane_info_init(&p);
        gensc_fsdb_plane_info_set_plane_id(&p, plane);
        gensc_fsdb_plane_info_set_status(&p, failed);
        // One failed plane is enough to make the overall status 1: plane statuses 0, 1, 0 give 1,
        // and the entries tell which one it was.
        failed_any |= failed;
    }
    gensc_fsdb_plane_stats_clr_rsp rsp;
    gensc_fsdb_plane_stats_clr_rsp_init(&rsp);
    gensc_fsdb_plane_stats_clr_rsp_set_rack_type(&rsp, msg->rack_type);
    gensc_fsdb_plane_stats_clr_rsp_set_rack_num(&rsp, msg->rack_num);
    gensc_fsdb_plane_stats_clr_rsp_set_plane_info(&rsp, e, msg->plane_info_count);
    gensc_fsdb_plane_stats_clr_rsp_set_status(&rsp, failed_any);
    (void)fsdb_plane_stats_clr_rsp(handle, &rsp, 1, 0, request_id);
}

}  // extern "C"
