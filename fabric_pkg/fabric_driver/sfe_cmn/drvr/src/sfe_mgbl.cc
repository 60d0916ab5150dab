// The driver's management client: registration of its callpoints, the
// routines the handlers share, and the key lists of the frame (card
// locations, instances, the link information lists).
#include "sfe_mgbl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "fabric_quenby_private.h"
#include "fabric_vardis.h"
#include "nodeid.h"
#include "sfe_mgbl_priv.h"
#include "sfe_trace.h"

// One frame walks the lists of every callpoint: each list it names has one
// tag wherever the schema has it.
static_assert(KOLVANE_TAG_DRIVER_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_STATISTICS_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_PARSE_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_DUMP_FILE_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_REGISTER_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_DIAGSHELL_LOCATION == SFE_MGBL_TAG_LOCATION &&
              KOLVANE_TAG_NODE_LOCATION_LOCATION == SFE_MGBL_TAG_LOCATION);
static_assert(KOLVANE_TAG_TX_LINKS_LINK == SFE_MGBL_TAG_LINK && KOLVANE_TAG_RANGE_LINK == SFE_MGBL_TAG_LINK);
static_assert(KOLVANE_TAG_TX_LINKS_LINK_LINK == KOLVANE_TAG_RX_LINKS_LINK_LINK);

namespace {

// Trace points of this file: 850..899.
constexpr int kTp = SFE_TP_MGBL;
constexpr uint32_t kInstances = 6;
constexpr uint32_t kLinks = SFE_MAX_LINKS;

}  // namespace

namespace sfe_mgbl {

bool check(bool ok, const char *expr, int line) {
    if (!ok) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 0, "ssd", "assertion \"%s\" failed: file \"%s\", line %d\n", expr, kSource,
                    line);
    }
    return ok;
}

int reply_end(vardis_trans_ctx_t *tctx) {
    vardis_data_reply_next_key(tctx, nullptr, -1, -1);
    return 0;
}

int reply_text_key(vardis_trans_ctx_t *tctx, const char *text, int64_t next) {
    vardis_value_t key = {};
    key.type = C_STR;
    key.val.s = const_cast<char *>(text);
    vardis_data_reply_next_key(tctx, &key, 1, next);
    return 0;
}

int reply_key(vardis_trans_ctx_t *tctx, uint32_t kind, int64_t value, int64_t next) {
    vardis_value_t key = {};
    key.type = kind;
    if (kind == C_INT32) {
        key.val.i32 = static_cast<int32_t>(value);
    } else if (kind == C_UINT32) {
        key.val.u32 = static_cast<uint32_t>(value);
    } else {
        key.val.i64 = value;
    }
    vardis_data_reply_next_key(tctx, &key, 1, next);
    return 0;
}

int reply_not_found(vardis_trans_ctx_t *tctx) {
    vardis_data_reply_not_found(tctx);
    return 0;
}

int reply_leaves(vardis_trans_ctx_t *tctx, const Leaves &leaves) {
    if (leaves.count() == 0) return reply_not_found(tctx);
    return sfe_mgbl_reply_values(tctx, leaves.data(), leaves.count());
}

uint32_t list_tag(const vardis_hkeypath_t *kp) {
    if (!MGBL_CHECK(kp != nullptr && kp->len > 0)) return 0;
    if (!MGBL_CHECK((&(kp->v[0][0]))->type == C_XMLTAG)) return 0;
    return kp->v[0][0].val.xmltag.tag;
}

uint32_t entry_tag(const vardis_hkeypath_t *kp) {
    if (!MGBL_CHECK(kp != nullptr && kp->len > 1)) return 0;
    if (!MGBL_CHECK((&(kp->v[1][0]))->type == C_XMLTAG)) return 0;
    return kp->v[1][0].val.xmltag.tag;
}

const vardis_value_t *keys_of(const vardis_hkeypath_t *kp, uint32_t tag) {
    const int at = find_vardis_path_xmltag_index(kp, tag);
    return at >= 1 ? kp->v[at - 1] : nullptr;
}

const char *buf_text(const vardis_value_t *v) {
    if (!MGBL_CHECK(v->type == C_BUF) || v->val.buf.ptr == nullptr) return nullptr;
    return reinterpret_cast<const char *>(v->val.buf.ptr);
}

uint32_t per_card(void) { return kolvane_info_p->rack_type != 0 ? 3 : 6; }

void loc_text_of_slot(uint32_t rack_num, uint32_t slot, char *text, uint32_t size) {
    const kolvane_info_t *k = kolvane_info_p;
    text[0] = '\0';
    int rc = fab_mgbl_slot_to_str(k->rack_type, rack_num, 0, slot, 0, text, size);
    if (rc != 0) {
        text[0] = '\0';
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 1, "dddd", "fab_mgbl_slot_to_str %d, %d, %d, returned %x\n",
                    static_cast<int>(k->rack_type), static_cast<int>(rack_num), static_cast<int>(slot), rc);
    }
}

bool card_key(const vardis_hkeypath_t *kp, uint32_t *rack, uint32_t *slot) {
    const vardis_value_t *loc = keys_of(kp, SFE_MGBL_TAG_LOCATION);
    if (loc == nullptr) return false;
    const char *loc_text = buf_text(loc);
    if (loc_text == nullptr) return false;
    uint8_t index = 0, s = 0, rack_kind = 0;
    if (fab_mgbl_str_to_rack_slot(loc_text, &index, &s, &rack_kind, nullptr) != 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 2, "s", "unknown card location %s\n", loc_text);
        return false;
    }
    nodeid_t r = 0;
    if (nodeid_rack_create(rack_kind == FAB_MGBL_RACK_KIND_FCC, index, &r) != 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 3, "s", "unknown card location %s\n", loc_text);
        return false;
    }
    if (rack != nullptr) *rack = r;
    if (slot != nullptr) *slot = s;
    return true;
}

int find_unit(uint32_t rack, uint32_t slot, uint32_t instance) {
    const kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_asic_id_t &id = k->device[u].asic_id;
        if (k->device[u].is_valid == 1 && id.rack_num == rack && id.log_slot_num == slot &&
            id.asic_instance == instance) {
            return static_cast<int>(u);
        }
    }
    return -1;
}

}  // namespace sfe_mgbl

namespace {

using namespace sfe_mgbl;

bool same_card(const sfe_device_ctx_t &a, const sfe_device_ctx_t &b) {
    return a.asic_id.rack_num == b.asic_id.rack_num && a.asic_id.log_slot_num == b.asic_id.log_slot_num;
}

// The card, the ASIC instance and the link range of a link-information
// key path, parsed.
struct LinkScope {
    uint32_t rack = 0, slot = 0, instance = 0;
    int32_t first = 0, last = 0;
    bool rx = true;
};

// The RX (else TX) link range row of the key path: its direction and bounds.
bool link_range(const vardis_hkeypath_t *kp, LinkScope *s) {
    const vardis_value_t *keys = keys_of(kp, SFE_MGBL_TAG_RX_RANGE);
    s->rx = keys != nullptr;
    if (keys == nullptr) keys = keys_of(kp, SFE_MGBL_TAG_TX_RANGE);
    if (keys == nullptr) return false;
    if (!MGBL_CHECK(keys[0].type == C_INT32 && keys[1].type == C_INT32)) return false;
    s->first = keys[0].val.i32;
    s->last = keys[1].val.i32;
    return true;
}

bool link_card(const vardis_hkeypath_t *kp, LinkScope *s) {
    const vardis_value_t *inst = keys_of(kp, SFE_MGBL_TAG_INSTANCE);
    if (keys_of(kp, SFE_MGBL_TAG_LOCATION) == nullptr || inst == nullptr) return false;
    const char *inst_text = buf_text(inst);
    if (inst_text == nullptr || !card_key(kp, &s->rack, &s->slot)) return false;
    char *end = nullptr;
    const unsigned long instance = strtoul(inst_text, &end, 10);
    if (end == inst_text || *end != '\0' || instance >= kInstances) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 4, "s", "unknown ASIC instance %s\n", inst_text);
        return false;
    }
    s->instance = static_cast<uint32_t>(instance);
    return true;
}

}  // namespace

namespace sfe_mgbl {

int links_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    LinkScope s;
    if (!link_range(kp, &s) || s.last < s.first || !link_card(kp, &s)) return reply_end(tctx);
    const kolvane_info_t *k = kolvane_info_p;
    uint32_t unit = SFE_MAX_UNITS, link = 0;
    if (next == -1) {
        const int found = find_unit(s.rack, s.slot, s.instance);
        if (found >= 0) unit = static_cast<uint32_t>(found);
    } else if (next >= 0) {
        unit = static_cast<uint32_t>(next >> 16);
        link = static_cast<uint32_t>(next & 0xffff);
    }
    if (unit >= SFE_MAX_UNITS) return reply_end(tctx);
    const sfe_device_ctx_t &dev = k->device[unit];
    for (; link < kLinks; link++) {
        const sfe_link_info_t &id = s.rx ? dev.rx_link[link].this_link : dev.tx_link[link].this_link;
        const uint8_t valid = s.rx ? dev.rx_link[link].is_link_valid : dev.tx_link[link].is_link_valid;
        if (valid == 1 && static_cast<int64_t>(id.link_num) >= s.first && static_cast<int64_t>(id.link_num) <= s.last) {
            vardis_value_t key = {};
            key.type = C_INT64;
            key.val.i64 = static_cast<int64_t>(static_cast<uint64_t>(unit) << 32 | link);
            vardis_data_reply_next_key(tctx, &key, 1, static_cast<int64_t>(unit) << 16 | (link + 1));
            return 0;
        }
    }
    return reply_end(tctx);
}

int history_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    LinkScope s;
    const vardis_value_t *link_key = keys_of(kp, SFE_MGBL_TAG_LINK);
    if (find_vardis_path_xmltag_index(kp, SFE_MGBL_TAG_DETAIL) < 0 || !link_range(kp, &s) || link_key == nullptr) {
        return reply_end(tctx);
    }
    if (!MGBL_CHECK(link_key->type == C_INT64)) return reply_end(tctx);
    const uint64_t key = static_cast<uint64_t>(link_key->val.i64);
    const uint64_t unit = key >> 32, link = key & 0xffffffffu;
    if (unit >= SFE_MAX_UNITS || link >= kLinks) return reply_end(tctx);
    const sfe_device_ctx_t &dev = kolvane_info_p->device[unit];
    const sfe_link_history_t &h = s.rx ? dev.rx_link[link].history : dev.tx_link[link].history;
    const int64_t count = h.count < SFE_LINK_HISTORY_SIZE ? h.count : SFE_LINK_HISTORY_SIZE;
    const int64_t index = next == -1 ? 0 : next;
    if (index < 0 || index >= count) return reply_end(tctx);
    vardis_value_t v = {};
    v.type = C_INT32;
    v.val.i32 = static_cast<int32_t>(index);
    vardis_data_reply_next_key(tctx, &v, 1, index + 1);
    return 0;
}

int link_ranges_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next != -1) return reply_end(tctx);
    vardis_value_t keys[2] = {};
    keys[0].type = keys[1].type = C_INT32;
    keys[0].val.i32 = 0;
    keys[1].val.i32 = static_cast<int32_t>(kLinks - 1);
    vardis_data_reply_next_key(tctx, keys, 2, 0);
    return 0;
}

int locations_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return sfe_mgbl_location_get_next(tctx, next, 0);
}

int cards_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return sfe_mgbl_location_get_next(tctx, next, 1);
}

int instances_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return sfe_mgbl_instance_get_next(tctx, next);
}

int node_key_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    return next == -1 ? reply_text_key(tctx, nodeid_str, 1) : reply_end(tctx);
}

}  // namespace sfe_mgbl

namespace {

// ---- Leaves read from fields ----

uint64_t field_value(const void *record, const Field &f) {
    const unsigned char *at = static_cast<const unsigned char *>(record) + f.offset;
    uint8_t v8 = 0;
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    uint64_t v64 = 0;
    switch (f.size) {
    case 1:
        memcpy(&v8, at, 1);
        return v8;
    case 2:
        memcpy(&v16, at, 2);
        return v16;
    case 4:
        memcpy(&v32, at, 4);
        return v32;
    default:
        memcpy(&v64, at, sizeof v64);
        return v64;
    }
}

void add_field(Leaves *l, const void *record, const Field &f) {
    const uint64_t v = field_value(record, f);
    if (f.kind == C_BOOL) {
        l->boolean(f.tag, v != 0);
    } else if (f.kind == C_UINT8) {
        l->u8(f.tag, static_cast<uint8_t>(v));
    } else if (f.kind == C_UINT32) {
        l->u32(f.tag, static_cast<uint32_t>(v));
    } else {
        l->u64(f.tag, v);
    }
}

// ---- The lists of every callpoint ----

struct List {
    Handlers handlers;
    uint32_t tag;
    NextFn *next;
    ObjectFn *object;
};

// The dump-file, diagnostic-shell and register callpoints serve the node id
// only in node scope (locations_next): a card text offered there would lie
// outside what the agent routes to them.
const List kLists[] = {
    {Handlers::driver, KOLVANE_TAG_RACK_ASIC, driver_asics_next, driver_asic_entry},
    {Handlers::driver, KOLVANE_TAG_SFE_DRIVER_RACK, driver_racks_next, driver_rack_entry},
    {Handlers::driver, KOLVANE_TAG_RACK_DRIVER, driver_info_next, driver_info_entry},
    {Handlers::driver, SFE_MGBL_TAG_LOCATION, node_key_next, driver_node_entry},
    {Handlers::statistics, SFE_MGBL_TAG_LOCATION, locations_next, reply_location_entry},
    {Handlers::statistics, SFE_MGBL_TAG_INSTANCE, stats_instances_next, stats_instance_entry},
    {Handlers::statistics, KOLVANE_TAG_ASIC_TYPE, stats_types_next, stats_type_entry},
    {Handlers::statistics, KOLVANE_TAG_BLOCK, stats_blocks_next, stats_block_entry},
    {Handlers::link_info, SFE_MGBL_TAG_LOCATION, locations_next, reply_location_entry},
    {Handlers::link_info, SFE_MGBL_TAG_INSTANCE, instances_next, link_instance_entry},
    {Handlers::link_info, SFE_MGBL_TAG_RX_RANGE, link_ranges_next, link_range_entry},
    {Handlers::link_info, SFE_MGBL_TAG_TX_RANGE, link_ranges_next, link_range_entry},
    {Handlers::link_info, SFE_MGBL_TAG_LINK, links_next, link_entry},
    {Handlers::link_info, SFE_MGBL_TAG_HISTORY, history_next, link_history_entry},
    {Handlers::port_stats, KOLVANE_TAG_NODE_LOCATION, locations_next, ports_node_entry},
    {Handlers::port_stats, SFE_MGBL_TAG_LOCATION, ports_location_next, ports_location_entry},
    {Handlers::port_stats, KOLVANE_TAG_NODE_LOCATION_STAGE, ports_stages_next, ports_stage_entry},
    {Handlers::port_stats, KOLVANE_TAG_PORTS_PORT, ports_next, ports_entry},
    {Handlers::parse_link, SFE_MGBL_TAG_LOCATION, cards_next, reply_location_entry},
    {Handlers::parse_link, SFE_MGBL_TAG_INSTANCE, instances_next, parse_instance_entry},
    {Handlers::parse_link, SFE_MGBL_TAG_PARSE_RANGE, parse_ranges_next, parse_range_entry},
    {Handlers::parse_link, SFE_MGBL_TAG_LINK, parse_links_next, parse_link_entry},
    {Handlers::dump_file, KOLVANE_TAG_PAGE, dump_pages_next, dump_page_entry},
    {Handlers::dump_file, SFE_MGBL_TAG_LOCATION, locations_next, reply_location_entry},
    {Handlers::dump_file, KOLVANE_TAG_FILE, list_end, dump_file_entry},
    {Handlers::registers, KOLVANE_TAG_DUMP, regs_dumps_next, regs_dump_entry},
    {Handlers::registers, SFE_MGBL_TAG_LOCATION, locations_next, reply_location_entry},
    {Handlers::registers, SFE_MGBL_TAG_INSTANCE, regs_instances_next, regs_instance_entry},
    {Handlers::diagshell, KOLVANE_TAG_PAGE, diag_pages_next, diag_page_entry},
    {Handlers::diagshell, SFE_MGBL_TAG_LOCATION, locations_next, reply_location_entry},
    {Handlers::diagshell, SFE_MGBL_TAG_INSTANCE, list_end, diag_instance_entry},
    {Handlers::diagshell, KOLVANE_TAG_COMMAND, list_end, diag_command_entry},
    {Handlers::health, KOLVANE_TAG_SFE_STATUS, health_status_next, health_status_entry},
    {Handlers::health, KOLVANE_TAG_KOLVANE_LOC, health_key_next, health_key_entry},
    {Handlers::health, KOLVANE_TAG_SFE_FM_SEP, health_key_next, health_key_entry},
};

const List *list_of(Handlers handlers, uint32_t tag) {
    for (const List &list : kLists) {
        if (list.handlers == handlers && list.tag == tag) return &list;
    }
    return nullptr;
}

}  // namespace

namespace sfe_mgbl {

int serve_next(Handlers handlers, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next) {
    const List *list = list_of(handlers, list_tag(kp));
    return list != nullptr ? list->next(tctx, kp, next) : reply_end(tctx);
}

int serve_object(Handlers handlers, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    const List *list = list_of(handlers, entry_tag(kp));
    return list != nullptr ? list->object(tctx, kp) : reply_not_found(tctx);
}

#define SFE_MGBL_LINK_ERROR(tag, member) SFE_MGBL_FIELD(tag, C_UINT32, sfe_link_stats_t, member)
const Field kLinkErrors[8] = {
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_CRC, link_crc_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_SIZE, link_size_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_MISALIGNMENT, link_mis_align_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_CODE_GROUP, link_code_group_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_NO_SIGNAL_LOCK, link_no_sig_lock_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_NO_SIGNAL_ACCEPT, link_no_sig_accept_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_TOKENS, link_tokens_error),
    SFE_MGBL_LINK_ERROR(KOLVANE_TAG_ERROR_TOKENS, error_token_count),
};

#define SFE_MGBL_LINK_COUNT(tag, member) SFE_MGBL_FIELD(tag, C_UINT64, sfe_link_stats_t, member)
const Field kLinkCounts[13] = {
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_TX_CONTROL_CELLS, TX_Control_cells_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_TX_DATA_CELLS, TX_Data_cell_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_TX_DATA_BYTES, TX_Data_byte_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_CRC_ERRORS, RX_CRC_errors_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_CORRECTABLE_ERRORS, RX_LFEC_FEC_correctable_error),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_RX_CONTROL_CELLS, RX_Control_cells_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_RX_DATA_CELLS, RX_Data_cell_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_RX_DATA_BYTES, RX_Data_byte_counter),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_DROPPED_RETRANSMITTED_CONTROL, RX_dropped_retransmitted_control),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_TX_FIFO_RATE, TX_Asyn_fifo_rate),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_RX_FIFO_RATE, RX_Asyn_fifo_rate),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_UNCORRECTABLE_ERRORS, RX_LFEC_FEC_uncorrectable_erros),
    SFE_MGBL_LINK_COUNT(KOLVANE_TAG_CODE_ERRORS, RX_8b_10b_code_errors),
};

void add_fields(Leaves *l, const void *record, const Field *rows, size_t count) {
    for (size_t i = 0; i < count; i++) add_field(l, record, rows[i]);
}

void add_fields(Leaves *l, const void *record, const Field *rows, size_t count, std::initializer_list<uint32_t> tags) {
    for (const uint32_t tag : tags) {
        for (size_t i = 0; i < count; i++) {
            if (rows[i].tag == tag) add_field(l, record, rows[i]);
        }
    }
}

int list_end(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t) { return reply_end(tctx); }

int reply_key_text(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, uint32_t leaf) {
    const char *text = buf_text(&kp->v[0][0]);
    if (text == nullptr) return reply_not_found(tctx);
    Leaves l;
    l.text(leaf, text);
    return reply_leaves(tctx, l);
}

}  // namespace sfe_mgbl

namespace {

// ---- Registration ----

enum Bounds {
    kCardRange,       // the cards of the rack; node scope: the node id
    kNodeOrRackText,  // node scope: the node id; else the rack text
    kNodeOrRackNum,   // node scope: the node id; else the rack number
    kHealthStatus,    // node scope on a system that is not a cluster: the node id; else the rack number
    kRackTextOrNode,  // cluster: the rack text; else the node id
};

struct Callpoint {
    const char *name;
    const char *node_path;  // node scope
    const char *rack_path;
    Bounds bounds;
    bool in_node_scope;
    int (*get_next)(vardis_trans_ctx_t *, vardis_hkeypath_t *, int64_t);
    int (*get_object)(vardis_trans_ctx_t *, vardis_hkeypath_t *);
};

const Callpoint kCallpoints[SFE_MGBL_CALLPOINTS] = {
    {"kolvane_cp", "/controller/sfe_oper/sfe/driver/location", "/controller/sfe_oper/sfe/driver/rack", kNodeOrRackText,
     true, sfe_mgbl_driver_get_next, sfe_mgbl_driver_get_object},
    {"sfe_statistics_cp", "/controller/sfe_oper/sfe/statistics/location", nullptr, kCardRange, true,
     sfe_mgbl_statistics_get_next, sfe_mgbl_statistics_get_object},
    {"sfe_link_info_cp", "/controller/sfe_oper/sfe/link-info/location", nullptr, kCardRange, true,
     sfe_mgbl_link_info_get_next, sfe_mgbl_link_info_get_object},
    {"fabric_sfe_link_port_stats_cp", "/controller/fabric/oper/link/node_location", "/controller/fabric/oper/link/rack",
     kNodeOrRackNum, true, sfe_mgbl_port_stats_get_next, sfe_mgbl_port_stats_get_object},
    {"sfe_parse_link_cp", "/controller/sfe_oper/sfe/parse/location", nullptr, kCardRange, false,
     sfe_mgbl_parse_link_get_next, sfe_mgbl_parse_link_get_object},
    {"sfe_dump_file", "/controller/sfe_oper/sfe/dump-file/location", nullptr, kCardRange, true,
     sfe_mgbl_dump_file_get_next, sfe_mgbl_dump_file_get_object},
    {"sfe_registers_cp", "/controller/sfe_oper/sfe/register/location", nullptr, kCardRange, true,
     sfe_mgbl_registers_get_next, sfe_mgbl_registers_get_object},
    {"sfe_diagshell_cmd", "/controller/sfe_oper/sfe/diagshell/location", nullptr, kCardRange, true,
     sfe_mgbl_diagshell_get_next, sfe_mgbl_diagshell_get_object},
    {"sfe_health", "/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_status", nullptr, kHealthStatus, true,
     sfe_mgbl_health_get_next, sfe_mgbl_health_get_object},
    {"sfe_health_drvr_loc", "/controller/fabric/oper/fab_health/sys_info_list{0}/kolvane_loc", nullptr, kRackTextOrNode,
     true, sfe_mgbl_health_get_next, sfe_mgbl_health_get_object},
    {"sfe_health_fm_sep", "/controller/fabric/oper/fab_health/sys_info_list{0}/sfe_fm_sep", nullptr, kRackTextOrNode,
     true, sfe_mgbl_health_get_next, sfe_mgbl_health_get_object},
};

// The key bounds, built once at registration.
struct KeyBounds {
    char rack_text[8];
    char card_low[32];
    char card_high[32];
    vardis_value_t node_key, rack_text_key, rack_num_key, card_low_key, card_high_key;
};

vardis_value_t str_value(char *text) {
    vardis_value_t v = {};
    v.type = C_STR;
    v.val.s = text;
    return v;
}

void build_bounds(KeyBounds *b) {
    const kolvane_info_t *k = kolvane_info_p;
    snprintf(b->rack_text, sizeof b->rack_text, k->rack_type == 1 ? "%X" : "%d", static_cast<unsigned>(k->rack_num));
    uint32_t last_slot = 0;
    if (k->rack_type != 0) {
        last_slot = fabric_hal_max_num_fcs_per_fcc() - 1;
        if (last_slot > 9) last_slot = 9;
    } else {
        last_slot = fabric_hal_max_num_fcs_per_lcc() - 1;
    }
    loc_text_of_slot(k->rack_num, 0, b->card_low, sizeof b->card_low);
    loc_text_of_slot(k->rack_num, last_slot, b->card_high, sizeof b->card_high);
    b->node_key = str_value(nodeid_str);
    b->rack_text_key = str_value(b->rack_text);
    b->rack_num_key = {};
    b->rack_num_key.type = C_INT32;
    b->rack_num_key.val.i32 = k->rack_num;
    b->card_low_key = str_value(b->card_low);
    b->card_high_key = str_value(b->card_high);
}

void bounds_of(const Callpoint &cp, KeyBounds *b, bool node_scope, const vardis_value_t **low,
               const vardis_value_t **high) {
    const bool cluster = sfe_mgbl_hal.is_system_wb_cluster() != 0;
    const vardis_value_t *key = &b->node_key;
    switch (cp.bounds) {
    case kCardRange:
        if (!node_scope) {
            *low = &b->card_low_key;
            *high = &b->card_high_key;
            return;
        }
        break;
    case kNodeOrRackText:
        if (!node_scope) key = &b->rack_text_key;
        break;
    case kNodeOrRackNum:
        if (!node_scope) key = &b->rack_num_key;
        break;
    case kHealthStatus:
        if (!node_scope || cluster) key = &b->rack_num_key;
        break;
    case kRackTextOrNode:
        if (cluster) key = &b->rack_text_key;
        break;
    }
    *low = *high = key;
}

}  // namespace

extern "C" {

FABRIC_API int sfe_mgbl_reply_values(vardis_trans_ctx_t *tctx, const vardis_tag_value_t *values, int count) {
    // The agent's reply holds at most 255 values: a callpoint that builds
    // more is a fault of the driver, which ends rather than answer cut short.
    if (count > SFE_MGBL_MAX_REPLY_VALUES) {
        SFE_TRC_ERR(SFE_TRC_MGBL, SFE_TP_MGBL_REPLY, "dd", "management reply of %d values, more than %d: exiting\n",
                    count, SFE_MGBL_MAX_REPLY_VALUES);
        exit(1);
    }
    vardis_data_reply_tag_value_array(tctx, values, count);
    return 0;
}

static int32_t default_node_scope(void) { return fabric_hal_is_kolvane_node_scope(); }
static int32_t default_cluster(void) { return fabric_hal_is_system_wb_cluster(); }

const sfe_mgbl_hal_t sfe_mgbl_hal_default = {default_node_scope, default_cluster};
sfe_mgbl_hal_t sfe_mgbl_hal = sfe_mgbl_hal_default;

obk_handle_t *sfe_obk_handle;
char nodeid_str[SFE_MGBL_NODEID_STR_LEN];
sfe_diagcmd_data_t diagcmd_data = {-1, "", 0};

void sfe_obk_abc_cb(obk_handle_t *) { SFE_TRC_INFO(SFE_TRC_MGBL, kTp + 5, "s", "%s called\n", "sfe_obk_abc_cb"); }

void sfe_obk_error_cb(obk_handle_t *, uint64_t code) {
    SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 6, "sD", "%s called, err_code: %lx\n", "sfe_obk_error_cb", code);
}

int32_t sfe_mgbl_init(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    if (k->node_id != 0) {
        nodeid_to_str_external(static_cast<nodeid_t>(k->node_id), nodeid_str, sizeof nodeid_str);
    }
    char name[80];
    snprintf(name, sizeof name, "kolvane_daemon_%s_ip%u_p%u", nodeid_str, static_cast<unsigned>(k->ip_address),
             static_cast<unsigned>(getpid()));
    uint64_t rc = obk_handle_create(&sfe_obk_handle, loop, name, SFE_KTRAIL(SFE_TRC_MGBL, SFE_TRC_KIND_INFO), 0);
    if (rc != 0 || sfe_obk_handle == nullptr) {
        sfe_obk_handle = nullptr;
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 7, "", "Failed to create OBK handle\n");
        return 1;
    }
    obk_set_synchronicity(sfe_obk_handle, 2);
    obk_set_abc_callback(sfe_obk_handle, sfe_obk_abc_cb);
    obk_set_error_callback(sfe_obk_handle, sfe_obk_error_cb);

    KeyBounds bounds;
    build_bounds(&bounds);
    const bool node_scope = sfe_mgbl_hal.is_kolvane_node_scope() != 0;
    obk_data_cbs_t rec;
    for (const Callpoint &cp : kCallpoints) {
        if (node_scope && !cp.in_node_scope) continue;
        memset(&rec, 0, sizeof rec);
        snprintf(rec.callpoint, sizeof rec.callpoint, "%s", cp.name);
        rec.get_next = cp.get_next;
        rec.get_object = cp.get_object;
        const vardis_value_t *low = nullptr, *high = nullptr;
        bounds_of(cp, &bounds, node_scope, &low, &high);
        const char *path = node_scope || cp.rack_path == nullptr ? cp.node_path : cp.rack_path;
        rc = obk_oper_register_range_trans(sfe_obk_handle, &rec, 1, low, high, path);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 8, "D", "obk_oper_resgiter_trans failed, rc: %lx\n", rc);
            obk_handle_destroy(sfe_obk_handle);
            sfe_obk_handle = nullptr;
            return 1;
        }
    }
    rc = obk_oper_activate(sfe_obk_handle);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MGBL, kTp + 9, "D", "obk_oper_activate failed with rc: %lx\n", rc);
    }
    k->svc_conn[SFE_SVC_MGBL].handle = sfe_obk_handle;
    SFE_TRC_INFO(SFE_TRC_MGBL, kTp + 10, "", "sfe mgbl (oper) registration completed\n");
    return 0;
}

// ---- Routines of the management unit ----

uint32_t sfe_mgbl_asic_inst_get(uint32_t instance) { return instance % per_card(); }

uint32_t sfe_mgbl_unit_get(uint32_t slot, uint32_t instance) { return slot * per_card() + instance % per_card(); }

bool sfe_mgbl_phy_asic_num_get(uint32_t phy_slot, uint32_t instance, uint32_t *out) {
    uint32_t base = 0;
    if (out == nullptr ||
        !fabric_hal_get_fc_phy_asic_loc(static_cast<int32_t>(phy_slot), kolvane_info_p->rack_type, &base)) {
        return false;
    }
    *out = instance % per_card() + base;
    return true;
}

bool sfe_mgbl_need_exec_diagcmd(int32_t unit, const char *cmd) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return !(diagcmd_data.unit >= 0 && diagcmd_data.unit == unit && cmd != nullptr &&
             strncmp(cmd, diagcmd_data.cmd, SFE_MGBL_CMD_LEN) == 0 && now.tv_sec <= diagcmd_data.exec_time + 2);
}

void sfe_mgbl_fmt_thousandths(char *text, size_t size, const sfe_rx_link_t *link) {
    if (text == nullptr || size == 0) return;
    snprintf(text, size, "%4.2f", link != nullptr ? static_cast<double>(link->speed) / 1000.0 : 0.0);
}

// ---- Key lists of the frame ----

int sfe_mgbl_location_get_next(vardis_trans_ctx_t *tctx, int64_t next, int per_card_in_node_scope) {
    const kolvane_info_t *k = kolvane_info_p;
    if (!per_card_in_node_scope && sfe_mgbl_hal.is_kolvane_node_scope()) {
        return next == -1 ? reply_text_key(tctx, nodeid_str, 1) : reply_end(tctx);
    }
    if (next < -1 || next >= SFE_MAX_UNITS) return reply_end(tctx);
    uint32_t unit = next == -1 ? 0 : static_cast<uint32_t>(next);
    while (unit < SFE_MAX_UNITS && k->device[unit].is_valid != 1) unit++;
    if (unit >= SFE_MAX_UNITS) return reply_end(tctx);
    const sfe_device_ctx_t &dev = k->device[unit];
    char text[SFE_MGBL_LOC_LEN];
    loc_text_of_slot(dev.asic_id.rack_num, dev.asic_id.log_slot_num, text, sizeof text);
    uint32_t after = unit + 1;
    while (after < SFE_MAX_UNITS && (k->device[after].is_valid != 1 || same_card(k->device[after], dev))) after++;
    return reply_text_key(tctx, text, after);
}

int sfe_mgbl_instance_get_next(vardis_trans_ctx_t *tctx, int64_t next) {
    const int64_t instance = next == -1 ? 0 : next;
    if (instance < 0 || instance >= kInstances) return reply_end(tctx);
    char text[8];
    snprintf(text, sizeof text, "%d", static_cast<int>(instance));
    return reply_text_key(tctx, text, instance + 1);
}

// ---- Handlers ----

// Each callpoint's pair answers from its rows of kLists.
#define SFE_MGBL_SERVE(name) \
    int sfe_mgbl_##name##_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) { \
        return serve_next(Handlers::name, tctx, kp, next); \
    } \
    int sfe_mgbl_##name##_get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) { \
        return serve_object(Handlers::name, tctx, kp); \
    }
SFE_MGBL_CALLPOINT_NAMES(SFE_MGBL_SERVE)

}  // extern "C"
