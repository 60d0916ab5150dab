// Topology updates and the smaller state messages: built from the records
// into static storage and handed to the caller's sender, or walked on
// receipt and handed, element by element, to the caller's callbacks.
#include <cstdio>
#include <cstring>

#include "fabric_quenby_private.h"
#include "fsdb_internal.h"
#include "fsdb_lib.h"
#include "sorrin/sorrin.gensc.h"

using fsdb::asics_of;
using fsdb::links_of;

namespace {

// Room for a card with each ASIC and link in use: collect_pairs adds at most one pair per link
// number of an ASIC.
constexpr uint32_t kMaxPairs = FSDB_MAX_ASICS * FSDB_MAX_LINKS;

// Repeated lists of the messages being built: one pair per link number of
// every ASIC of a card, or the identities of a card's ASICs. Builds do not
// nest, so the lists share the area.
union Scratch {
    gensc_fsdb_linkpair_state_info pairs[kMaxPairs];
    gensc_fsdb_asic_identity asic_ids[FSDB_MAX_ASICS];
};
Scratch g_scratch;
gensc_fsdb_card_asic_oper g_asic_oper[FSDB_MAX_ASICS];
gensc_fsdb_card_state g_card_state;
// The messages are static and reinitialised by the next build. A sender must therefore have
// finished with its message, or copied it, by the time it returns, and two builds must not run at
// once.
gensc_fsdb_topo_update g_topo;
gensc_fsdb_get_asic_oper_state g_asic_state_req;
gensc_fsdb_set_asic_admin_state g_asic_admin_req;
gensc_fsdb_set_card_admin_state g_card_admin_req;
gensc_fsdb_set_cxp_admin_state g_cxp_admin_req;

// Capped to the size of the router's plane arrays, which build_card_state indexes with it.
uint32_t planes() {
    const uint32_t n = fabric_hal_max_num_fcs_per_lcc();
    return n < FSDB_MAX_PLANES ? n : FSDB_MAX_PLANES;
}

bool any_bit(const fsdb_link_bitmap &m) {
    for (uint64_t w : m.word)
        if (w) return true;
    return false;
}

// Looks at the low n bits only, so bits left at or above an ASIC's link count are ignored; any_bit
// tests the whole map.
bool any_bit_below(const fsdb_link_bitmap &m, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (fsdb::bit_test(m, i)) return true;
    return false;
}

// Fills a card state from the record. Without a router database the fabric mode and both plane
// masks are sent as 0.
void build_card_state(gensc_fsdb_card_state *m, uint32_t rack, const fsdb_card_db &c) {
    const fsdb_router_db *r = fsdb::router();
    gensc_fsdb_card_state_init(m);
    gensc_fsdb_card_state_set_rack_num(m, rack);
    gensc_fsdb_card_state_set_slot_num(m, c.slot_num);
    gensc_fsdb_card_state_set_card_type(m, c.card_type);
    gensc_fsdb_card_state_set_admin_state(m, c.admin_state);
    gensc_fsdb_card_state_set_cxp_admin_flag(m, c.cxp_admin_state);
    gensc_fsdb_card_state_set_ppu_flag(m, c.ppu_flag != 0);
    gensc_fsdb_card_state_set_ppu_state(m, c.ppu_state);
    gensc_fsdb_card_state_set_ppu_in_progress(m, c.ppu_in_progress != 0);
    gensc_fsdb_card_state_set_fabric_mode(m, r ? r->fabric_mode : 0);

    uint32_t asic_admin = 0;
    // Runs over the whole array, not just the card's ASIC count. A set bit means that the ASIC is
    // administratively down.
    for (uint32_t i = 0; i < FSDB_MAX_ASICS; ++i)
        if (c.asic[i].admin_state == FSDB_ASIC_ADMIN_DOWN) asic_admin |= 1u << i;
    gensc_fsdb_card_state_set_asic_admin_flag(m, asic_admin);
    gensc_fsdb_card_state_set_plane_num(m, c.plane_num);

    uint32_t plane_admin = 0, mode_map = 0;
    for (uint32_t p = 0; r && p < planes(); ++p) {
        if (r->plane_admin_state[p] == 1) plane_admin |= 1u << p;
        // Four bits per plane: the map holds eight planes.
        if (p < 8 && r->plane_mode[p] >= 1 && r->plane_mode[p] <= 3) mode_map |= r->plane_mode[p] << (4 * p);
    }
    gensc_fsdb_card_state_set_plane_admin_flag(m, plane_admin);
    gensc_fsdb_card_state_set_num_asics(m, c.num_asics);

    const bool line_card = fsdb::is_line_card(c.card_type);
    const bool fabric_card = fsdb::is_fabric_card(c.card_type);
    const uint32_t n = asics_of(c);
    for (uint32_t i = 0; i < n; ++i) {
        const fsdb_asic_db &a = c.asic[i];
        gensc_fsdb_card_asic_oper &e = g_asic_oper[i];
        gensc_fsdb_card_asic_oper_init(&e);
        gensc_fsdb_card_asic_oper_set_asic_num(&e, i);
        // A line card ASIC that is up but has no receive link up is reported as down. Only the
        // message says so; the record keeps its own state.
        if (line_card && a.oper_state == FSDB_ASIC_OPER_UP && !any_bit_below(a.rx_oper_up_map, links_of(a))) {
            gensc_fsdb_card_asic_oper_set_oper_state(&e, FSDB_ASIC_OPER_DOWN);
            continue;
        }
        gensc_fsdb_card_asic_oper_set_oper_state(&e, a.oper_state);
        // Plane states are set only when the ASIC has a plane record. Otherwise they stay absent,
        // and decode_card_state tests for their presence.
        if (fabric_card && c.asic_pla[i]) {
            gensc_fsdb_card_asic_oper_set_uc_plane_state(&e, c.asic_pla[i]->uc_plane_state);
            gensc_fsdb_card_asic_oper_set_mc_plane_state(&e, c.asic_pla[i]->mc_plane_state);
        }
    }
    // A card without ASICs sends no list at all.
    if (n) gensc_fsdb_card_state_set_asic_oper(m, g_asic_oper, n);
    // The count of the first ASIC is sent for the whole card.
    gensc_fsdb_card_state_set_num_links(m, c.asic[0].num_links);
    gensc_fsdb_card_state_set_plane_mode(m, c.plane_mode);
    gensc_fsdb_card_state_set_pd_card_type(m, c.pd_card_type);
    gensc_fsdb_card_state_set_major_hw_version(m, c.major_hw_version);
    gensc_fsdb_card_state_set_minor_hw_version(m, c.minor_hw_version);
    gensc_fsdb_card_state_set_npu_power_mode(m, c.npu_power_mode);
    gensc_fsdb_card_state_set_plane_mode_pending(m, c.plane_mode_pending != 0);
    gensc_fsdb_card_state_set_plane_mode_map(m, mode_map);
    if (r && fabric_hal_set_master_device_in_topo()) gensc_fsdb_card_state_set_master_dev(m, r->master_dev);
    // Sends the hardware layer's own number, without the cap that planes() applies.
    if (fabric_hal_is_system_wb_cluster()) gensc_fsdb_card_state_set_num_planes(m, fabric_hal_max_num_fcs_per_lcc());
}

void build_link_state(gensc_fsdb_link_state_info *m, const fsdb_link_db &l) {
    gensc_fsdb_link_identity id;
    gensc_fsdb_link_connectivity_info conn;
    gensc_fsdb_link_connectivity_info_init(&conn);
    gensc_fsdb_link_identity_init(&id);
    fsdb_nexi_set_link_id(&id, &l.this_link);
    gensc_fsdb_link_connectivity_info_set_this_link(&conn, &id);
    // The identity is reused for the neighbour; initialising it again keeps fields of the near end
    // from carrying over.
    gensc_fsdb_link_identity_init(&id);
    fsdb_nexi_set_link_id(&id, &l.neig_link);
    gensc_fsdb_link_connectivity_info_set_neig_link(&conn, &id);

    gensc_fsdb_link_state_info_init(m);
    gensc_fsdb_link_state_info_set_link_conn_info(m, &conn);
    gensc_fsdb_link_state_info_set_admin_state(m, l.admin_state);
    gensc_fsdb_link_state_info_set_oper_state(m, l.oper_state);
    gensc_fsdb_link_state_info_set_error_state(m, l.error_state);
    gensc_fsdb_link_state_info_set_fia_isolate(m, l.fia_isolation);
    gensc_fsdb_link_state_info_set_plane_num(m, l.plane_num);
}

// Decides from the request mode whether a pair goes out: 1 and 2 take what is pending for drivers,
// 3 what is pending for the aggregator, 4 everything. Any other mode selects no pair, which leaves
// at most the card state to send.
bool pair_wanted(uint32_t mode, const fsdb_asic_db &a, uint32_t n) {
    switch (mode) {
    case 1:
    case 2:
        return fsdb::bit_test(a.rx_drv_update_pending, n) || fsdb::bit_test(a.tx_drv_update_pending, n) ||
               a.rx_links[n].admin_pending;
    case 3:
        return fsdb::bit_test(a.rx_agg_update_pending, n) || fsdb::bit_test(a.tx_agg_update_pending, n);
    case 4:
        return true;
    default:
        return false;
    }
}

// Walks the ASICs of one owner (every ASIC outside mode 1) into the pair list.
uint32_t collect_pairs(fsdb_card_db &c, uint32_t mode, const void *owner) {
    uint32_t np = 0;
    for (uint32_t i = 0; i < asics_of(c); ++i) {
        // Owners are compared by pointer. In mode 1 each pass handles one owner's ASICs, so links
        // of the others are neither collected nor cleaned up in that pass.
        if (mode == 1 && c.asic_owner[i] != owner) continue;
        fsdb_asic_db &a = c.asic[i];
        for (uint32_t n = 0; n < links_of(a); ++n) {
            fsdb_link_db &rx = a.rx_links[n];
            fsdb_link_db &tx = a.tx_links[n];
            // Collecting also cleans up: a pair whose receive end is not valid loses all its
            // pending marks and is left out in every mode, 4 included. Marks of valid pairs stay,
            // whether they are sent or not.
            if (rx.valid != 1) {
                fsdb_clear_link_error_pending_with_link_num(&a, n);
                fsdb_clear_link_admin_pending(rx.this_link);
                fsdb_clear_link_admin_pending(tx.this_link);
                rx.admin_pending = 0;
                tx.admin_pending = 0;
                continue;
            }
            // One pending end is enough, and the pair is then sent with both ends.
            if (!pair_wanted(mode, a, n)) continue;
            gensc_fsdb_linkpair_state_info &p = g_scratch.pairs[np++];
            gensc_fsdb_link_state_info s;
            gensc_fsdb_linkpair_state_info_init(&p);
            build_link_state(&s, rx);
            gensc_fsdb_linkpair_state_info_set_rx_link_state(&p, &s);
            build_link_state(&s, tx);
            gensc_fsdb_linkpair_state_info_set_tx_link_state(&p, &s);
        }
    }
    return np;
}

// The card ASICs of mode 1 that have something for their driver, by owner.
uint32_t mode1_owners(const fsdb_card_db &c, void *owners[FSDB_MAX_ASICS]) {
    // A change at card level concerns each driver on the card, so each ASIC with an owner takes
    // part even when nothing is pending on it.
    const bool card_wide = c.card_admin_pending == 1 || c.plane_admin_pending != 0 || c.cxp_admin_pending == 1 ||
                           c.plane_mode_pending == 1 || c.master_dev_update_pending == 1;
    uint32_t count = 0;
    for (uint32_t i = 0; i < asics_of(c); ++i) {
        const fsdb_asic_db &a = c.asic[i];
        // The shift binds tighter than the mask, so this tests bit i of the pending word.
        const bool takes_part = card_wide || (c.asic_admin_pending >> i & 1u) || any_bit(a.rx_drv_update_pending) ||
                                any_bit(a.tx_drv_update_pending);
        void *owner = c.asic_owner[i];
        // An ASIC without an owner has no driver to address.
        if (!takes_part || !owner) continue;
        bool known = false;
        // Lists each owner once, in order of first appearance: ASICs owned by A, B, A give A and
        // B, and a count of 2.
        for (uint32_t k = 0; k < count; ++k) known = known || owners[k] == owner;
        if (!known) owners[count++] = owner;
    }
    return count;
}

// Card state check against the record bounds: 0 or the lookup code refusing it.
uint32_t card_state_bounds(const gensc_fsdb_card_state *m) {
    // Rack numbers may equal their limit and the two counts may fill their arrays, but slot and
    // ASIC numbers are indices and must stay below theirs.
    if (m->rack_num > FSDB_MAX_RACK_NUM) return fsdb_err_invalid_rack;
    if (m->slot_num >= FSDB_MAX_SLOTS) return fsdb_err_invalid_slot;
    if (m->num_asics > FSDB_MAX_ASICS) return fsdb_err_invalid_asic;
    if (m->num_links > FSDB_MAX_LINKS) return fsdb_err_invalid_link;
    gensc_fsdb_card_asic_oper *e = nullptr;
    const uint32_t n = gensc_fsdb_card_state_get_asic_oper(m, &e);
    // Each entry's ASIC number is checked, because decode_card_state uses it to index its state
    // arrays.
    for (uint32_t i = 0; i < n; ++i)
        if (e[i].asic_num >= FSDB_MAX_ASICS) return fsdb_err_invalid_asic;
    return 0;
}

// Fills the decoded form of a card state; 0, or the code refusing a card
// state that names something outside the records (nothing is adopted then).
uint32_t decode_card_state(const gensc_fsdb_card_state *m, fsdb_card_state_info *s, const char *op) {
    // Comes before any write, so a refused message changes neither the caller's structure nor the
    // router's fabric mode.
    const uint32_t code = card_state_bounds(m);
    if (code != 0) {
        fprintf(stderr, "FSDB %s: card state rack %u slot %u num_asics %u num_links %u refused (%u)\n", op, m->rack_num,
                m->slot_num, m->num_asics, m->num_links, code);
        return code;
    }
    // Fields that the message lacks, and ASICs without an entry, then read as 0.
    memset(s, 0, sizeof *s);
    s->rack_num = m->rack_num;
    s->slot_num = m->slot_num;
    s->card_type = m->card_type;
    s->admin_state = m->admin_state;
    s->plane_admin_flag = m->plane_admin_flag;
    s->plane_num = m->plane_num;
    s->asic_admin_flag = m->asic_admin_flag;
    s->cxp_admin_flag = m->cxp_admin_flag;
    s->num_asics = m->num_asics;
    s->num_links = m->num_links;
    s->ppu_flag = m->ppu_flag;
    s->ppu_in_progress = m->ppu_in_progress;
    s->ppu_state = m->ppu_state;
    const bool fabric_card = fsdb::is_fabric_card(m->card_type);
    gensc_fsdb_card_asic_oper *e = nullptr;
    const uint32_t n = gensc_fsdb_card_state_get_asic_oper(m, &e);
    for (uint32_t i = 0; i < n; ++i) {
        // Entries are placed by the number they carry, not by position: a list holding only ASIC 3
        // fills element 3. If a number appears twice, the later entry wins.
        const uint32_t k = e[i].asic_num;
        s->asic_oper_state[k] = e[i].oper_state;
        if (!fabric_card) continue;
        if (gensc_fsdb_card_asic_oper_has_uc_plane_state(&e[i])) s->uc_plane_state[k] = e[i].uc_plane_state;
        if (gensc_fsdb_card_asic_oper_has_mc_plane_state(&e[i])) s->mc_plane_state[k] = e[i].mc_plane_state;
    }
    s->plane_mode = m->plane_mode;
    s->pd_card_type = m->pd_card_type;
    s->major_hw_version = m->major_hw_version;
    s->minor_hw_version = m->minor_hw_version;
    s->npu_power_mode = m->npu_power_mode;
    s->plane_mode_pending = m->plane_mode_pending;
    s->plane_mode_map = m->plane_mode_map;
    // Other card types leave the number of planes at 0.
    if (fsdb::carries_num_planes(m->card_type)) s->num_planes = m->num_planes;
    if (gensc_fsdb_card_state_has_master_dev(m)) s->master_dev = m->master_dev;
    if (gensc_fsdb_card_state_has_is_time_synced(m)) s->is_time_synced = m->is_time_synced;
    fsdb_router_db *r = fsdb::router();
    // Decoding also updates the router: a non-zero fabric mode is adopted before the caller's card
    // callback runs. Zero leaves the stored mode alone.
    if (r && m->fabric_mode != 0) r->fabric_mode = m->fabric_mode;
    return 0;
}

// Decodes one link end and hands it on; one that names an end outside the
// records is refused with the lookup code.
template <typename Call>
int32_t link_end(const gensc_fsdb_link_state_info *m, uint32_t type, const char *op, Call call) {
    // The decoded link lives on this stack frame, so a callback that wants to keep it must copy
    // it.
    fsdb_link_db l;
    memset(&l, 0, sizeof l);
    fsdb_get_link_info_from_resp(&l, m);
    const fsdb_asic_id &a = l.this_link.asic_id;
    uint32_t code = 0;
    // Checked from the rack downwards; the first level out of range gives the code. Only bounds
    // count here: whether the rack or card exists is for the callback to find out.
    if (a.rack_num > FSDB_MAX_RACK_NUM)
        code = fsdb_err_invalid_rack;
    else if (a.slot_num >= FSDB_MAX_SLOTS)
        code = fsdb_err_invalid_slot;
    else if (a.asic_instance >= FSDB_MAX_ASICS)
        code = fsdb_err_invalid_asic;
    else if (l.this_link.link_num >= FSDB_MAX_LINKS)
        code = fsdb_err_invalid_link;
    if (code != 0) {
        fprintf(stderr, "FSDB %s: link %u/%u/%u/%u type %u refused (%u)\n", op, a.rack_num, a.slot_num, a.asic_instance,
                l.this_link.link_num, type, code);
        return static_cast<int32_t>(code);
    }
    // The callback's result is passed on, so link_pair counts its failure in the same way as a
    // refused end.
    return call(&l, type);
}

template <typename Call>
void link_pair(const gensc_fsdb_linkpair_state_info &p, uint32_t *failures, const char *op, Call call) {
    // The ends are handled independently: a failed receive end does not hold back the transmit
    // end, and one pair can add 2 to the count. An absent end is not a failure.
    if (gensc_fsdb_linkpair_state_info_has_rx_link_state(&p) &&
        link_end(&p.rx_link_state, FSDB_LINK_TYPE_RX, op, call) != 0)
        ++*failures;
    if (gensc_fsdb_linkpair_state_info_has_tx_link_state(&p) &&
        link_end(&p.tx_link_state, FSDB_LINK_TYPE_TX, op, call) != 0)
        ++*failures;
}

// Rack and slot a topology message is about: the card state's, else the
// first pair's receive end's, else its transmit end's.
template <typename Msg>
bool message_card(const Msg *m, uint32_t *rack, uint32_t *slot) {
    // Either sign of a card state will do: the presence flag, or any field set inside it.
    if (m->has.card_state || gensc_fsdb_card_state_has_any(&m->card_state)) {
        *rack = m->card_state.rack_num;
        *slot = m->card_state.slot_num;
        return true;
    }
    // Without a card state only the first pair is consulted; later pairs are taken to concern the
    // same card.
    if (m->linkpair_info_count == 0 || !m->linkpair_info) return false;
    const gensc_fsdb_linkpair_state_info &p = m->linkpair_info[0];
    const gensc_fsdb_link_state_info *end = nullptr;
    if (gensc_fsdb_linkpair_state_info_has_rx_link_state(&p))
        end = &p.rx_link_state;
    else if (gensc_fsdb_linkpair_state_info_has_tx_link_state(&p))
        end = &p.tx_link_state;
    if (!end) return false;
    *rack = end->link_conn_info.this_link.asic_id.rack_num;
    *slot = end->link_conn_info.this_link.asic_id.slot_num;
    return true;
}

// Returns 1 on a match. A mismatch, a message that names no card and a card outside the database
// all return 0; only the last of these is logged.
template <typename Msg>
int32_t sequence_matches(const Msg *m, uint8_t driver, uint32_t seq, const char *op) {
    uint32_t rack = 0, slot = 0;
    if (!m || !message_card(m, &rack, &slot)) return 0;
    fsdb_rack_db *rk = nullptr;
    // The slot needs only to be in range. The card need not be marked valid for its sequence
    // number to be compared.
    if (fsdb_is_this_rack_valid(rack, &rk) != 0 || slot >= FSDB_MAX_SLOTS) {
        fprintf(stderr, "FSDB %s: rack %u slot %u is not in the database\n", op, rack, slot);
        return 0;
    }
    const fsdb_card_db &c = rk->card[slot];
    // Drivers and the aggregator have separate sequence numbers; a non-zero driver argument
    // selects the driver's.
    return seq == (driver ? c.drv_topo_seq : c.agg_topo_seq) ? 1 : 0;
}

// A present status is copied into *status; non-zero then refuses the message.
template <typename Msg>
bool status_refuses(const Msg *m, uint32_t *status) {
    // If the message carries no status, the value the caller passed in decides. It must therefore
    // be set to 0 beforehand, or a leftover value refuses the message.
    if (m->has.status) *status = m->status;
    return *status != 0;
}

}  // namespace

// Builds and sends the card's updates: one message per owner in mode 1, a single one with a null
// owner in other modes. Pending marks of valid links are not cleared on sending.
FABRIC_API int32_t fsdb_card_update_request(uint32_t rack, fsdb_card_db *c, uint8_t with_card_state,
                                            fsdb_card_update_sender_t sender, uint32_t mode, void *user,
                                            uint32_t with_status, uint32_t status) {
    if (!c || !sender) return 0;
    void *owners[FSDB_MAX_ASICS] = {};
    // Outside mode 1 the single pass uses owners[0], which is null. In mode 1 a card with nothing
    // pending, or with no owners, gives 0 passes, so not even a requested card state goes out.
    const uint32_t n_owners = mode == 1 ? mode1_owners(*c, owners) : 1;
    int32_t result = 0;
    for (uint32_t k = 0; k < n_owners; ++k) {
        gensc_fsdb_topo_update_init(&g_topo);
        // Runs before the decision to send, so invalid links are cleaned up even if no message
        // results.
        const uint32_t np = collect_pairs(*c, mode, owners[k]);
        // A message without pairs is still sent when it carries the card state.
        if (np == 0 && !with_card_state) continue;
        if (np) gensc_fsdb_topo_update_set_linkpair_info(&g_topo, g_scratch.pairs, np);
        if (with_card_state) {
            build_card_state(&g_card_state, rack, *c);
            gensc_fsdb_topo_update_set_card_state(&g_topo, &g_card_state);
        }
        if (with_status) gensc_fsdb_topo_update_set_status(&g_topo, status);
        const int32_t rc = sender(owners[k], c->slot_num, np, &g_topo, user, with_status);
        // A failed send does not stop the rest, and the first non-zero result is kept: results 0,
        // 5 and 7 return 5.
        if (rc != 0 && result == 0) result = rc;
    }
    return result;
}

// The return value speaks for the card state alone; failed link ends appear only in *failures,
// which is added to and never reset.
FABRIC_API int32_t fsdb_decode_topo_update(const gensc_fsdb_topo_update *m, fsdb_topo_card_cb_t card_cb,
                                           fsdb_topo_link_cb_t link_cb, uint32_t *failures, uint32_t *status,
                                           void *user, uint8_t flag) {
    // The status is only passed back; unlike in the response decoders, it does not end the
    // decoding.
    if (m->has.status) *status = m->status;
    int32_t result = 0;
    if (gensc_fsdb_topo_update_has_card_state(m)) {
        fsdb_card_state_info info;
        const uint32_t code = decode_card_state(&m->card_state, &info, __func__);
        // A refused card state counts as one failure, and the pairs are still walked.
        if (code != 0) {
            ++*failures;
            result = static_cast<int32_t>(code);
        } else {
            result = card_cb ? card_cb(&info, user, flag, nullptr) : 0;
            if (result != 0) ++*failures;
            const fsdb_router_db *r = fsdb::router();
            // decode_card_state has already adopted any non-zero mode. Unless the callback changes
            // the mode, a difference remains only when the message says 0 and the router holds
            // another value.
            if (r && r->fabric_mode != m->card_state.fabric_mode) ++*failures;
        }
    }
    gensc_fsdb_linkpair_state_info *pairs = nullptr;
    const uint32_t np = gensc_fsdb_topo_update_get_linkpair_info(m, &pairs);
    for (uint32_t i = 0; pairs && i < np; ++i)
        link_pair(pairs[i], failures, __func__,
                  [&](fsdb_link_db *l, uint32_t type) { return link_cb ? link_cb(l, type, user, flag) : 0; });
    return result;
}

// Walks an answer in order: status, card state, then pairs. The return value covers the status and
// the shape of the lists; card and link failures are only counted.
FABRIC_API int32_t fsdb_decode_topo_update_response(const gensc_fsdb_topo_update_response_info *m,
                                                    fsdb_topo_rsp_card_cb_t card_cb, fsdb_topo_rsp_link_cb_t link_cb,
                                                    uint32_t *status, uint32_t *invalid_pairs, uint32_t *failures,
                                                    fsdb_card_db **card_out, void *user) {
    if (m->has.status) *status = m->status;
    // Only status 1 rejects the answer; other values let decoding go on.
    if (*status == 1) return static_cast<int32_t>(fsdb_err_decode_status);
    if (gensc_fsdb_topo_update_response_info_has_card_state(m)) {
        fsdb_card_state_info info;
        if (decode_card_state(&m->card_state, &info, __func__) != 0) {
            ++*failures;
        } else {
            if (card_cb && card_cb(&info, card_out, 0, user) != 0) ++*failures;
            // Has to follow the card callback, which may be what fills *card_out. Status 2 marks
            // that card with ppu_flag.
            if (*status == 2 && card_out && *card_out) (*card_out)->ppu_flag = 1;
        }
    }
    gensc_fsdb_linkpair_state_info *pairs = nullptr;
    uint32_t *resp = nullptr;
    const uint32_t np = gensc_fsdb_topo_update_response_info_get_linkpair_info(m, &pairs);
    const uint32_t nr = gensc_fsdb_topo_update_response_info_get_linkpair_resp(m, &resp);
    // The lists run in parallel, resp[i] being the verdict on pairs[i], so unequal lengths make
    // them unusable. Both empty is accepted. The card state has already been handed on by this
    // point.
    if (np != nr || (np && !pairs) || (nr && !resp)) {
        fprintf(stderr, "FSDB num_linkpair_info %d  num_linkpair_resp %d head_linkpair_info %p head_linkpair_resp %p",
                static_cast<int>(np), static_cast<int>(nr), static_cast<void *>(pairs), static_cast<void *>(resp));
        return static_cast<int32_t>(fsdb_err_decode_missing);
    }
    for (uint32_t i = 0; i < np; ++i) {
        // A non-zero verdict means the pair was not accepted: it is counted, and neither of its
        // ends reaches the callback.
        if (resp[i] != 0) {
            ++*invalid_pairs;
            continue;
        }
        link_pair(pairs[i], failures, __func__,
                  [&](fsdb_link_db *l, uint32_t type) { return link_cb ? link_cb(l, type, card_out) : 0; });
    }
    return 0;
}

// Like the other admin response decoders, tests the status first, then the required fields, and
// only then calls back, so the callback never sees a partial answer.
FABRIC_API int32_t fsdb_decode_asic_admin_response(const gensc_fsdb_set_asic_admin_state_response *m, uint32_t *status,
                                                   fsdb_asic_admin_rsp_cb_t cb) {
    if (status_refuses(m, status)) return static_cast<int32_t>(fsdb_err_decode_status);
    if (!gensc_fsdb_set_asic_admin_state_response_has_asic_id(m) || !m->has.admin_state)
        return static_cast<int32_t>(fsdb_err_decode_missing);
    fsdb_asic_id id;
    fsdb_nexi_get_asic_id(&id, &m->asic_id);
    if (cb) cb(&id, m->admin_state);
    return 0;
}

FABRIC_API int32_t fsdb_decode_card_admin_response(const gensc_fsdb_set_card_admin_state_response *m, uint32_t *status,
                                                   fsdb_card_admin_rsp_cb_t cb) {
    if (status_refuses(m, status)) return static_cast<int32_t>(fsdb_err_decode_status);
    // All four fields must be present, even those that a receiver might not use.
    if (!m->has.rack_type || !m->has.rack_num || !m->has.slot_num || !m->has.admin_state)
        return static_cast<int32_t>(fsdb_err_decode_missing);
    if (cb) cb(m->rack_type, m->rack_num, m->slot_num, m->admin_state);
    return 0;
}

FABRIC_API int32_t fsdb_decode_cxp_admin_response(const gensc_fsdb_set_cxp_admin_state_response *m, uint32_t *status,
                                                  fsdb_cxp_admin_rsp_cb_t cb) {
    if (status_refuses(m, status)) return static_cast<int32_t>(fsdb_err_decode_status);
    // The rack type is required but is not passed to the callback.
    if (!m->has.rack_type || !m->has.rack_num || !m->has.slot_num || !m->has.cxp_id || !m->has.admin_state)
        return static_cast<int32_t>(fsdb_err_decode_missing);
    if (cb) cb(m->rack_num, m->slot_num, m->cxp_id, m->admin_state);
    return 0;
}

FABRIC_API int32_t fsdb_decode_ucmc_ratio_response(const gensc_fsdb_set_ucmc_ratio_response *m, uint32_t *status,
                                                   fsdb_ucmc_ratio_rsp_cb_t cb, void *user) {
    if (status_refuses(m, status)) return static_cast<int32_t>(fsdb_err_decode_status);
    if (!m->has.ucmc_ratio) return static_cast<int32_t>(fsdb_err_decode_missing);
    if (cb) cb(user, m->ucmc_ratio);
    return 0;
}

FABRIC_API int32_t fsdb_process_asic_oper_state_info(const gensc_fsdb_asic_oper_state *e,
                                                     fsdb_asic_oper_state_cb_t cb) {
    // An incomplete element is skipped and reported as 0, not as an error.
    if (!gensc_fsdb_asic_oper_state_has_asic_id(e) || !e->has.admin_state || !e->has.oper_state) return 0;
    fsdb_asic_id id;
    fsdb_nexi_get_asic_id(&id, &e->asic_id);
    return cb ? cb(&id, e->admin_state, e->oper_state) : 0;
}

FABRIC_API int32_t fsdb_decode_asic_oper_responses(const gensc_fsdb_get_asic_oper_state_response *m, uint32_t *status,
                                                   fsdb_asic_oper_state_cb_t cb) {
    if (status_refuses(m, status)) return static_cast<int32_t>(fsdb_err_decode_status);
    gensc_fsdb_asic_oper_state *e = nullptr;
    const uint32_t n = gensc_fsdb_get_asic_oper_state_response_get_asic_oper_state(m, &e);
    // Results of single elements are dropped, so one failing callback does not keep the others
    // from being processed.
    for (uint32_t i = 0; e && i < n; ++i) fsdb_process_asic_oper_state_info(&e[i], cb);
    return 0;
}

// Sends one request for each run of ASICs with the same owner. Owners A, A, B, A give three
// requests with 2, 1 and 1 ASICs, as runs are not merged across the card the way mode1_owners
// does.
FABRIC_API int32_t fsdb_send_get_asic_state_request(fsdb_card_db *c, fsdb_asic_state_req_sender_t sender) {
    if (!c || !sender) return 0;
    uint32_t n = 0;
    void *owner = nullptr;
    // Uses the current owner and count by reference, then resets the count so that the next run
    // starts again at the front of the list.
    auto flush = [&] {
        gensc_fsdb_get_asic_oper_state_init(&g_asic_state_req);
        gensc_fsdb_get_asic_oper_state_set_asic_id(&g_asic_state_req, g_scratch.asic_ids, n);
        sender(c->slot_num, n, &g_asic_state_req, owner);
        n = 0;
    };
    for (uint32_t i = 0; i < asics_of(*c); ++i) {
        void *o = c->asic_owner[i];
        // An ASIC without an owner is left out but does not end the current run.
        if (!o) continue;
        // Must come before owner is overwritten, or the finished run would go to the next owner.
        if (n > 0 && o != owner) flush();
        owner = o;
        gensc_fsdb_asic_identity_init(&g_scratch.asic_ids[n]);
        fsdb_nexi_set_asic_id(&g_scratch.asic_ids[n], &c->asic[i].asic_id);
        ++n;
    }
    // The loop sends a run only when the owner changes, so the last one is still waiting here.
    if (n > 0) flush();
    return 0;
}

// Only sends the request; the record's own admin state is not changed. The sender's result is
// ignored and the return value is 0 in each case.
FABRIC_API int32_t fsdb_send_asic_admin_state_request(void *user, fsdb_asic_db *a, uint32_t admin,
                                                      fsdb_asic_admin_req_sender_t sender) {
    if (!a || !sender) return 0;
    gensc_fsdb_asic_identity id;
    gensc_fsdb_asic_identity_init(&id);
    fsdb_nexi_set_asic_id(&id, &a->asic_id);
    gensc_fsdb_set_asic_admin_state_init(&g_asic_admin_req);
    gensc_fsdb_set_asic_admin_state_set_asic_id(&g_asic_admin_req, &id);
    gensc_fsdb_set_asic_admin_state_set_admin_state(&g_asic_admin_req, admin);
    sender(user, a->asic_id.slot_num, a->asic_id.asic_instance, &g_asic_admin_req);
    return 0;
}

// Takes plain numbers and no record, so it makes no database lookup. A missing sender makes it do
// nothing.
FABRIC_API int32_t fsdb_send_card_admin_state_request(void *user, uint32_t rack_type, uint32_t rack, uint32_t slot,
                                                      uint32_t admin, fsdb_card_admin_req_sender_t sender) {
    if (!sender) return 0;
    gensc_fsdb_set_card_admin_state *m = &g_card_admin_req;
    gensc_fsdb_set_card_admin_state_init(m);
    gensc_fsdb_set_card_admin_state_set_rack_type(m, rack_type);
    gensc_fsdb_set_card_admin_state_set_rack_num(m, rack);
    gensc_fsdb_set_card_admin_state_set_slot_num(m, slot);
    gensc_fsdb_set_card_admin_state_set_admin_state(m, admin);
    sender(user, slot, m);
    return 0;
}

FABRIC_API int32_t fsdb_send_cxp_admin_state_request(void *user, uint32_t rack_type, uint32_t rack, uint32_t slot,
                                                     uint32_t cxp, uint32_t admin, fsdb_cxp_admin_req_sender_t sender) {
    if (!sender) return 0;
    gensc_fsdb_set_cxp_admin_state *m = &g_cxp_admin_req;
    gensc_fsdb_set_cxp_admin_state_init(m);
    gensc_fsdb_set_cxp_admin_state_set_rack_type(m, rack_type);
    gensc_fsdb_set_cxp_admin_state_set_rack_num(m, rack);
    gensc_fsdb_set_cxp_admin_state_set_slot_num(m, slot);
    gensc_fsdb_set_cxp_admin_state_set_cxp_id(m, cxp);
    gensc_fsdb_set_cxp_admin_state_set_admin_state(m, admin);
    sender(user, slot, m);
    return 0;
}

FABRIC_API int32_t fsdb_asic_admin_state_receive(const gensc_fsdb_set_asic_admin_state *m,
                                                 fsdb_asic_admin_receive_cb_t cb) {
    // The rack number in the identity is not handed on; the callback gets slot, instance and state
    // only.
    if (m && cb) cb(m->asic_id.slot_num, m->asic_id.asic_instance, m->admin_state);
    return 0;
}

// Answers 1 when seq equals the stored number of the card that the message is about, and 0
// otherwise, including for a null message.
FABRIC_API int32_t fsdb_is_topo_update_valid(const gensc_fsdb_topo_update *m, uint8_t driver, uint32_t seq) {
    return sequence_matches(m, driver, seq, __func__);
}

FABRIC_API int32_t fsdb_is_topo_update_response_info_valid(const gensc_fsdb_topo_update_response_info *m,
                                                           uint8_t driver, uint32_t seq) {
    return sequence_matches(m, driver, seq, __func__);
}

// Bits are only added, so the caller clears the four words first unless it wants to merge several
// ASICs. A non-zero link stage is taken as the sign of a known neighbour.
FABRIC_API void fsdb_get_nei_status(const fsdb_asic_db *a, uint64_t bitmap[4]) {
    if (!a || !bitmap) return;
    // Link 70 lands in word 1, bit 6.
    for (uint32_t n = 0; n < links_of(*a); ++n)
        if (a->rx_links[n].neig_link.link_stage != 0) bitmap[n / 64] |= 1ull << (n % 64);
}

// Hex dump to stderr with 16 bytes a row, each row headed by its address. Twenty bytes give a full
// row and one of four; a null pointer prints just the final newline.
FABRIC_API void print_memory(const void *bytes, uint32_t length) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (uint32_t i = 0; p && i < length; ++i) {
        if (i % 16 == 0)
            fprintf(stderr, "\n0x%016lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p + i)));
        fprintf(stderr, "%02x", p[i]);
        // A space closes each group of four bytes.
        if (i % 4 == 3) fputc(' ', stderr);
    }
    fputc('\n', stderr);
}
