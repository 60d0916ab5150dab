// What the management handlers of the driver share inside the driver: the
// key-path readers and the replies.
#ifndef SFE_MGBL_PRIV_H
#define SFE_MGBL_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

#include <string>

#include "fabric_vardis.h"
#include "nodeid.h"
#include "sfe_mgbl.h"
#include "vardis_leaves.hpp"

namespace sfe_mgbl {

// The source the key checks name, for every handler of the unit.
constexpr const char *kSource = "fabric_pkg/fabric_driver/sfe_cmn/drvr/src/sfe_mgbl";

// A key path that does not hold what the handler expects: traced into
// "mgbl-error", and the handler ends the list or finds nothing instead of
// stopping the driver.
bool check(bool ok, const char *expr, int line);
#define MGBL_CHECK(expr) ::sfe_mgbl::check((expr), #expr, __LINE__)

// The leaves of a get_object answer.
using Leaves = vardis::Leaves;

// The replies; each returns the handler's result, 0.
int reply_end(vardis_trans_ctx_t *tctx);
int reply_text_key(vardis_trans_ctx_t *tctx, const char *text, int64_t next);
int reply_not_found(vardis_trans_ctx_t *tctx);
// One key of a numeric kind (C_INT32, C_UINT32 or C_INT64) and the next value.
int reply_key(vardis_trans_ctx_t *tctx, uint32_t kind, int64_t value, int64_t next);
// The leaves (sfe_mgbl_reply_values), or "not found" when there are none.
int reply_leaves(vardis_trans_ctx_t *tctx, const Leaves &leaves);

// The list tag of a get_next call (row 0) and of a get_object entry (row
// 1); 0 (checked and traced) when the row is not a tag.
uint32_t list_tag(const vardis_hkeypath_t *kp);
uint32_t entry_tag(const vardis_hkeypath_t *kp);
// The key row of the list tag's entry in the key path (the row below the
// tag's row); null when the path has no such list.
const vardis_value_t *keys_of(const vardis_hkeypath_t *kp, uint32_t tag);
// The text of a C_BUF key (the agent ends it with a terminator); null when
// the key is of another kind.
const char *buf_text(const vardis_value_t *v);
// ASICs per card: 3 in a fabric-card chassis, 6 in a line-card chassis.
uint32_t per_card(void);
// The location text of a card of the rack; empty (and traced) when it cannot be made.
void loc_text_of_slot(uint32_t rack_num, uint32_t slot, char *text, uint32_t size);
// The rack number and slot of the key path's card location; false (traced)
// when there is none or it does not read.
bool card_key(const vardis_hkeypath_t *kp, uint32_t *rack, uint32_t *slot);
// The first valid unit at rack, logical slot and instance; -1 when none.
int find_unit(uint32_t rack, uint32_t slot, uint32_t instance);

// The node name, or the node id's text when there is none.
std::string node_name();
// An address kept in host order as dotted text.
std::string dotted(uint32_t host_order);
// A card location entry: its key and "location (R/S).".
int reply_location_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp);

// A leaf read from a field of a record: its tag, its kind (C_BOOL, C_UINT8,
// C_UINT32 or C_UINT64) and where the field is; rows are made with
// SFE_MGBL_FIELD, which takes the field's size from its type.
struct Field {
    uint32_t tag;
    uint32_t kind;
    uint32_t offset;
    uint32_t size;
};
#define SFE_MGBL_FIELD(tag, kind, type, member) \
    { (tag), (kind), offsetof(type, member), sizeof(static_cast<type *>(nullptr)->member) }
// The leaves of the rows, in order; with tags, only the rows of those tags, in their order.
void add_fields(Leaves *l, const void *record, const Field *rows, size_t count);
void add_fields(Leaves *l, const void *record, const Field *rows, size_t count, std::initializer_list<uint32_t> tags);
template <size_t N>
void add_fields(Leaves *l, const void *record, const Field (&rows)[N]) {
    add_fields(l, record, rows, N);
}
template <size_t N>
void add_fields(Leaves *l, const void *record, const Field (&rows)[N], std::initializer_list<uint32_t> tags) {
    add_fields(l, record, rows, N, tags);
}
// The counters of a link's statistics (sfe_link_stats_t), in its order:
// the error counts (C_UINT32) and then the cell and byte counts (C_UINT64).
extern const Field kLinkErrors[8];
extern const Field kLinkCounts[13];

// How the frame walks a list's keys, and how one of its entries is answered.
using NextFn = int(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next);
using ObjectFn = int(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp);

// The pairs of handlers (SFE_MGBL_CALLPOINT_NAMES), as the table of lists names them.
#define SFE_MGBL_HANDLERS_ID(name) name,
enum class Handlers { SFE_MGBL_CALLPOINT_NAMES(SFE_MGBL_HANDLERS_ID) };

// Answers a request from the table of lists in sfe_mgbl.cc: the row of the
// handlers and the request's list tag; a tag they do not list ends the list
// or finds nothing.
int serve_next(Handlers h, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, int64_t next);
int serve_object(Handlers h, vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp);

// The lists' walks and entries, by the file that answers them.
// sfe_mgbl.cc: the card locations (the node id only in node scope), the
// cards in every scope, the instances "0" .. "5", the node id as the one
// key, the RX/TX link range (one entry, 0 .. 255), the links of a range,
// the history of a link.
// An entry whose text key is its one leaf; "not found" for a key of another kind.
int reply_key_text(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp, uint32_t leaf);
// A list not walked here: its end.
NextFn list_end;
NextFn locations_next, cards_next, instances_next, node_key_next, link_ranges_next, links_next, history_next;
// sfe_mgbl_driver.cc (and reply_location_entry above)
NextFn driver_asics_next, driver_racks_next, driver_info_next;
ObjectFn driver_rack_entry, driver_node_entry, driver_info_entry, driver_asic_entry;
// sfe_mgbl_stats.cc
NextFn stats_instances_next, stats_types_next, stats_blocks_next;
ObjectFn stats_instance_entry, stats_type_entry, stats_block_entry;
// sfe_mgbl_link.cc
ObjectFn link_instance_entry, link_range_entry, link_entry, link_history_entry;
// sfe_mgbl_ports.cc
NextFn ports_location_next, ports_stages_next, ports_next;
ObjectFn ports_node_entry, ports_location_entry, ports_stage_entry, ports_entry;
// sfe_mgbl_parse.cc
NextFn parse_ranges_next, parse_links_next;
ObjectFn parse_instance_entry, parse_range_entry, parse_link_entry;
// sfe_mgbl_diag.cc
NextFn dump_pages_next, diag_pages_next, regs_dumps_next, regs_instances_next;
ObjectFn dump_file_entry, diag_command_entry, dump_page_entry, diag_page_entry, diag_instance_entry, regs_dump_entry,
    regs_instance_entry;
// sfe_mgbl_health.cc
NextFn health_status_next, health_key_next;
ObjectFn health_status_entry, health_key_entry;

}  // namespace sfe_mgbl

#endif
