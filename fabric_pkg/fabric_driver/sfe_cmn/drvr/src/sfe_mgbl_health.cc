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

extern "C" {

int sfe_mgbl_health_get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    const uint32_t tag = list_tag(kp);
    if (next != -1) return reply_end(tctx);
    const kolvane_info_t &k = *kolvane_info_p;
    if (tag == KOLVANE_TAG_SFE_STATUS) {
        if (sfe_mgbl_hal.is_kolvane_node_scope() && !cluster()) return reply_text_key(tctx, nodeid_str, 0);
        return reply_key(tctx, C_INT32, k.rack_num, 0);
    }
    if (tag == KOLVANE_TAG_KOLVANE_LOC || tag == KOLVANE_TAG_SFE_FM_SEP) {
        if (!cluster()) return reply_text_key(tctx, nodeid_str, 0);
        char text[8];
        snprintf(text, sizeof text, k.rack_type == 1 ? "%X" : "%d", static_cast<unsigned>(k.rack_num));
        return reply_text_key(tctx, text, 0);
    }
    return reply_end(tctx);
}

int sfe_mgbl_health_get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    const uint32_t tag = entry_tag(kp);
    Leaves l;
    if (tag == KOLVANE_TAG_SFE_STATUS) {
        l.boolean(KOLVANE_TAG_HEALTHY, healthy());
    } else if (tag == KOLVANE_TAG_KOLVANE_LOC || tag == KOLVANE_TAG_SFE_FM_SEP) {
        const char *text = buf_text(&kp->v[0][0]);
        if (text == nullptr) return reply_not_found(tctx);
        l.text(KOLVANE_TAG_KOLVANE_LOC_NODE, text);
    }
    return reply_leaves(tctx, l);
}

}  // extern "C"
