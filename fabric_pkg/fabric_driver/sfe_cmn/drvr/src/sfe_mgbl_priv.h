// What the management handlers of the driver share inside the driver: the
// key-path readers and the replies.
#ifndef SFE_MGBL_PRIV_H
#define SFE_MGBL_PRIV_H

#include <stdint.h>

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

}  // namespace sfe_mgbl

#endif
