// The fabric health callpoints: whether the driver is healthy, and the
// location key under which it reports.
#include <stdio.h>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sfe_links.h"
#include "sfe_mgbl_priv.h"

namespace {

using namespace sfe_mgbl;

constexpr uint8_t kAllNodeAnswers = 0x3f;

bool cluster() { return sfe_mgbl_hal.is_system_wb_cluster() != 0; }

// Every connection and registration the driver needs, and its ASICs' modes in step.
bool healthy() {
    const kolvane_info_t &k = *kolvane_info_p;
    return k.pm_connected && k.plfm_reg_resp_mask == kAllNodeAnswers && k.fsdb_registered && k.cm_registered &&
           (!fabric_hal_fgid_enabled() || k.fgid_registered) && (!fabric_hal_hmz_enabled() || k.hmz_registered) &&
           (!fabric_hal_rasq_enabled() || k.rasq_registered) && (!fabric_hal_irqm_enabled() || k.irqm_registered) &&
           sfe_is_asic_mode_in_sync();
}

}  // namespace

namespace sfe_mgbl {

int health_status_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next != -1) return reply_end(tctx);
    if (sfe_mgbl_hal.is_kolvane_node_scope() && !cluster()) return reply_text_key(tctx, nodeid_str, 0);
    return reply_key(tctx, C_INT32, kolvane_info_p->rack_num, 0);
}

// The key the driver reports under: its rack in a cluster, else its node.
int health_key_next(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *, int64_t next) {
    if (next != -1) return reply_end(tctx);
    if (!cluster()) return reply_text_key(tctx, nodeid_str, 0);
    const kolvane_info_t &k = *kolvane_info_p;
    char text[8];
    snprintf(text, sizeof text, k.rack_type == 1 ? "%X" : "%d", static_cast<unsigned>(k.rack_num));
    return reply_text_key(tctx, text, 0);
}

int health_status_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *) {
    Leaves l;
    l.boolean(KOLVANE_TAG_HEALTHY, healthy());
    return reply_leaves(tctx, l);
}

int health_key_entry(vardis_trans_ctx_t *tctx, const vardis_hkeypath_t *kp) {
    return reply_key_text(tctx, kp, KOLVANE_TAG_KOLVANE_LOC_NODE);
}

}  // namespace sfe_mgbl
