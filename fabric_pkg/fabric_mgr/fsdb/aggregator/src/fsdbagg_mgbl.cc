// The aggregator's management frame: what its callpoint handlers share (the
// plane of a key path, card kinds, slot numbering, bundle-port counts), and
// the clear actions.
#define FSDBAGG_TP_BASE 900
#include <stdio.h>
#include <string.h>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"

namespace {

// The card types that carry bundle ports, with a fixed count or none (0).
struct BportCard {
    uint32_t type, ports;
};
constexpr BportCard kBportCards[] = {{4, 0}, {5, 0}, {26, 13}, {27, 48}};

constexpr uint32_t kTagClearStats = 0x38b07c60;
constexpr uint32_t kTagClearTransitions = 0x537dc7a7;
constexpr const char *kNotSent = "the request could not be sent";

void reset_transitions(uint32_t plane) {
    fsdb_router_db &r = fsdbagg_router_info_db;
    r.uc_plane_transitions[plane] = {};
    r.mc_plane_transitions[plane] = {};
}

int clear_stats(const vardis_hkeypath_t *kp) {
    const uint32_t planes = fabric_hal_max_num_fcs_per_lcc();
    const int plane = get_plane_idx(kp);
    if (plane == static_cast<int>(planes) + 1) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "Aggregator to clear stats for all planes.\n");
        uint8_t list[FSDB_MAX_PLANES];
        const uint32_t n = planes < FSDB_MAX_PLANES ? planes : FSDB_MAX_PLANES;
        for (uint32_t i = 0; i < n; i++) list[i] = static_cast<uint8_t>(i);
        if (int rc = fsdbagg_send_plane_stats_clear_req(n, list); rc != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "Ds", "Plane statistics clear failed for plane id: 0-5, rc: %lx (%s).\n",
                          static_cast<uint64_t>(rc), kNotSent);
            return -1;
        }
        return 0;
    }
    if (plane < 0 || plane >= static_cast<int>(planes)) return 0;
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "d", "Aggregator to clear stats for plane %d.\n", plane);
    const uint8_t one = static_cast<uint8_t>(plane);
    if (int rc = fsdbagg_send_plane_stats_clear_req(1, &one); rc != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dDs", "Plane statistics clear failed for plane id: %d, rc: %lx (%s).\n", plane,
                      static_cast<uint64_t>(rc), kNotSent);
        return -1;
    }
    return 0;
}

int clear_transitions(const vardis_hkeypath_t *kp) {
    const int plane = get_plane_idx(kp);
    if (plane < 0) return 0;
    if (plane == static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1) {
        for (uint32_t p = 0; p < FSDB_MAX_PLANES; p++) reset_transitions(p);
    } else if (plane < static_cast<int>(FSDB_MAX_PLANES)) {
        reset_transitions(static_cast<uint32_t>(plane));
    }
    return 0;
}

}  // namespace

int get_plane_idx(const vardis_hkeypath_t *kp) {
    if (kp == nullptr) return -1;
    const int len = kp->len < VARDIS_MAXDEPTH ? kp->len : VARDIS_MAXDEPTH;
    for (int i = 1; i < len; i++) {
        const vardis_value_t &tag = kp->v[i][0];
        const vardis_value_t &key = kp->v[i - 1][0];
        if (tag.type != C_XMLTAG || tag.val.xmltag.tag != FSDBAGG_MGBL_TAG_PLANE) continue;
        if (key.type == C_INT32) return key.val.i32;
        if (key.type != C_BUF) continue;
        const char *text = key.val.buf.ptr != nullptr ? reinterpret_cast<const char *>(key.val.buf.ptr) : "";
        if (strcmp(text, "all") == 0) return static_cast<int>(fabric_hal_max_num_fcs_per_lcc()) + 1;
        int plane = -1;
        return sscanf(text, "%d", &plane) == 1 ? plane : -1;
    }
    return -1;
}

bool fsdbagg_mgbl_is_fabric_card(uint32_t card_type) {
    return card_type == 3 || card_type == 4 || card_type == 5 || card_type == 27;
}

uint32_t fsdbagg_mgbl_bport_count(uint32_t card_type) {
    for (const BportCard &c : kBportCards) {
        if (c.type != card_type) continue;
        if (c.ports != 0) return c.ports;
        return card_type == 4 ? fabric_hal_get_max_lcc_fc_cxps() : fabric_hal_get_max_fcc_fc_cxps();
    }
    return 0;
}

uint32_t fsdbagg_mgbl_log_slot(uint32_t rack_type, uint32_t card_type, uint32_t phy_slot) {
    if (rack_type == FSDB_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 1));
    if (card_type == 26) return static_cast<uint32_t>(fabric_hal_phy_to_log_lc_slot(phy_slot));
    return static_cast<uint32_t>(fabric_hal_phy_to_log_fc_slot(phy_slot, 0));
}

uint32_t fsdbagg_mgbl_phy_slot(uint8_t rack_kind, uint8_t slot_kind, uint32_t log_slot) {
    if (rack_kind == FAB_MGBL_RACK_KIND_FCC) return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 1));
    if (slot_kind == FAB_MGBL_SLOT_KIND_LC) return static_cast<uint32_t>(fabric_hal_log_to_phy_lc_slot(log_slot));
    return static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(log_slot, 0));
}

int fsdbagg_mgbl_clear_get_elem(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *) {
    vardis_value_t v = {};
    v.type = C_STR;
    v.val.s = const_cast<char *>("clear");
    vardis_data_reply_value(tctx, &v);
    return 0;
}

int fsdbagg_mgbl_clear_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *, int64_t) {
    vardis_data_reply_next_key(tctx, nullptr, -1, -1);
    return 0;
}

int fsdbagg_mgbl_clear_action(vardis_user_info_t *, vardis_xmltag_t *name, vardis_hkeypath_t *kp, vardis_tag_value_t *,
                              int) {
    const uint32_t tag = name != nullptr ? name->tag : 0;
    if (tag == kTagClearStats) return clear_stats(kp);
    if (tag == kTagClearTransitions) return clear_transitions(kp);
    FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Bad operation\n");
    return -1;
}

int fsdbagg_mgbl_action_abort(vardis_user_info_t *uinfo) {
    FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Aborting outstanding action\n");
    vardis_action_delayed_reply_error(uinfo, "aborted");
    return 0;
}
