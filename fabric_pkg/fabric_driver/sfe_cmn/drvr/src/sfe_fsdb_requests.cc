// The rack server's questions to the driver besides topology: link and ASIC
// oper states, the refused admin changes, the UC/MC ratio and the current
// reach masks (sfe_fsdb_reports.h).
#include <string.h>

#include <vector>

#include "sfe_fsdb.h"
#include "sfe_fsdb_later.h"
#include "sfe_fsdb_reports.h"
#include "sfe_trace.h"

namespace {

// Base of this group's trace points; each trace below adds its own offset, 0 for a refused pair
// count and 1 for a sent reach mask.
constexpr int kTp = SFE_TP_FSDB_REQ;
// The most pairs or identities one request may carry: every link side of every unit.
constexpr uint32_t kMaxElements = SFE_MAX_UNITS * SFE_MAX_LINKS;

// Both numbers index fixed arrays (device[] and its rx_link[] or tx_link[]), so both must be in
// range before a record is touched. Null is refused as well.
bool own_link(const sfe_link_info_t *id) {
    return id != nullptr && id->asic_id.asic_instance < SFE_MAX_UNITS && id->link_num < SFE_MAX_LINKS;
}

// Picks the oper state to report. With is_hw_env other than 1, a link whose admin state is up is
// reported as 1 whatever its record says: a stored oper of 2 gives 1. With is_hw_env at 1, or with
// any other admin state, the stored 2 is returned unchanged.
uint32_t side_state(uint32_t oper, uint32_t admin) {
    return kolvane_info_p->is_hw_env == 1 || admin != SFE_LINK_ADMIN_UP ? oper : 1;
}

}  // namespace

extern "C" {

FABRIC_API uint64_t sfe_get_asic_state(const sfe_asic_id_t *id, uint32_t *admin_state, uint32_t *oper_state) {
    if (id == nullptr || id->asic_instance >= SFE_MAX_UNITS) return SFE_FSDB_ERR_MISSING_INFO;
    const sfe_device_ctx_t &d = kolvane_info_p->device[id->asic_instance];
    // Either output may be null when the caller wants just the other state.
    if (admin_state != nullptr) *admin_state = d.admin_state;
    if (oper_state != nullptr) *oper_state = d.asic_oper_state;
    return 0;
}

// The value is stored as given, without a range check, and the result is 0 for every ratio.
FABRIC_API uint64_t sfe_set_ucmc_ratio(uint32_t ratio) {
    kolvane_info_p->ucmc_ratio = ratio;
    return 0;
}

FABRIC_API void sfe_get_ucmc_ratio(uint32_t *ratio) {
    if (ratio != nullptr) *ratio = kolvane_info_p->ucmc_ratio;
}

// Looks up the stored states of an RX side, a TX side or both. A null identity means that side is
// not asked for and its outputs stay untouched; each output pointer may also be null by itself.
FABRIC_API uint64_t sfe_get_link_oper_state_from_drvr(const sfe_link_info_t *rx_id, const sfe_link_info_t *tx_id,
                                                      uint32_t *rx_oper, uint32_t *tx_oper, uint32_t *rx_error,
                                                      uint32_t *tx_error) {
    // Both identities are checked before any output is written, so a refused call leaves the
    // caller's four values as they were.
    if ((rx_id != nullptr && !own_link(rx_id)) || (tx_id != nullptr && !own_link(tx_id)))
        return SFE_FSDB_ERR_MISSING_INFO;
    const kolvane_info_t *k = kolvane_info_p;
    if (rx_id != nullptr) {
        const sfe_rx_link_t &r = k->device[rx_id->asic_id.asic_instance].rx_link[rx_id->link_num];
        if (rx_oper != nullptr) *rx_oper = side_state(r.oper_state, r.admin_state);
        // The error state is passed on as stored; the substitution in side_state applies to the
        // oper state alone.
        if (rx_error != nullptr) *rx_error = r.error_state;
    }
    if (tx_id != nullptr) {
        const sfe_tx_link_t &t = k->device[tx_id->asic_id.asic_instance].tx_link[tx_id->link_num];
        if (tx_oper != nullptr) *tx_oper = side_state(t.oper_state, t.admin_state);
        if (tx_error != nullptr) *tx_error = t.error_state;
    }
    return 0;
}

// Answers one pair. The result starts as 1 and becomes 0 in the last statement, so every early
// return reports a failure without setting it again.
FABRIC_API void sfe_fsdb_process_link_oper_pair(const gensc_fsdb_linkpair_oper_state_info *in,
                                                gensc_fsdb_linkpair_oper_state_info *out, uint32_t *result) {
    gensc_fsdb_linkpair_oper_state_info_init(out);
    *result = 1;
    // With neither identity present there is nothing to decode, and the pair fails here without
    // calling the decoder.
    if (!in->has.rx_link_id && !in->has.tx_link_id) return;
    sfe_link_info_t rx_id, tx_id;
    // A missing identity fails its decoding; the TX side is looked at only after the RX side.
    if (sfe_get_link_id_from_msg(in->has.rx_link_id ? &in->rx_link_id : nullptr, &rx_id, SFE_FSDB_KIND_LINK_OPER_REQ) !=
            0 ||
        sfe_get_link_id_from_msg(in->has.tx_link_id ? &in->tx_link_id : nullptr, &tx_id, SFE_FSDB_KIND_LINK_OPER_REQ) !=
            0)
        return;
    uint32_t rx_oper = 0, tx_oper = 0, rx_error = 0, tx_error = 0;
    if (sfe_get_link_oper_state_from_drvr(&rx_id, &tx_id, &rx_oper, &tx_oper, &rx_error, &tx_error) != 0) return;
    // The identities are written only after the lookup succeeded, so a failed pair leaves the
    // output as the init at the top made it.
    gensc_fsdb_link_identity_init(&out->rx_link_id);
    sfe_set_link_id_to_msg(&out->rx_link_id, &rx_id);
    // The identity is filled in place and not through a setter of the enclosing message, so its
    // presence flag has to be set by hand.
    out->has.rx_link_id = 1;
    gensc_fsdb_linkpair_oper_state_info_set_rx_oper_state(out, rx_oper);
    gensc_fsdb_linkpair_oper_state_info_set_rx_error_state(out, rx_error);
    gensc_fsdb_link_identity_init(&out->tx_link_id);
    sfe_set_link_id_to_msg(&out->tx_link_id, &tx_id);
    out->has.tx_link_id = 1;
    gensc_fsdb_linkpair_oper_state_info_set_tx_oper_state(out, tx_oper);
    gensc_fsdb_linkpair_oper_state_info_set_tx_error_state(out, tx_error);
    *result = 0;
}

// Answers a list of link pairs with one response: entry i of the states and entry i of the results
// belong to pair i of the request.
void sfe_fsdb_link_oper_state_request_cb(fsdb_handle *handle, gensc_fsdb_get_link_oper_state *msg,
                                         uint32_t request_id) {
    // A null message gets no response, since there is no count to work with.
    if (msg == nullptr) return;
    const uint32_t count = msg->linkpair_oper_count;
    gensc_fsdb_get_link_oper_state_response rsp;
    gensc_fsdb_get_link_oper_state_response_init(&rsp);
    // An empty list and an oversized one both get status 1, but only the oversized one is traced.
    // The upper limit also bounds the two allocations below, whose size comes from the message.
    if (count == 0 || count > kMaxElements) {
        if (count > kMaxElements)
            SFE_TRC_ERR(SFE_TRC_FSDB, kTp + 0, "sd", "%s with %d pairs refused\n",
                        sfe_fsdb_msg_kind_name(SFE_FSDB_KIND_LINK_OPER_REQ), static_cast<int>(count));
        gensc_fsdb_get_link_oper_state_response_set_status(&rsp, 1);
        (void)fsdb_link_oper_response(handle, &rsp, 1, 0, request_id);
        return;
    }
    // Both vectors live until this function returns, so the pointers handed to the response stay
    // valid while it is being sent.
    std::vector<gensc_fsdb_linkpair_oper_state_info> pairs(count);
    std::vector<uint32_t> results(count);
    for (uint32_t i = 0; i < count; i++)
        sfe_fsdb_process_link_oper_pair(&msg->linkpair_oper[i], &pairs[i], &results[i]);
    gensc_fsdb_get_link_oper_state_response_set_linkpair_oper(&rsp, pairs.data(), count);
    gensc_fsdb_get_link_oper_state_response_set_linkpair_resp(&rsp, results.data(), count);
    // Status 0 means the list was processed, not that each pair succeeded. If the second of three
    // pairs fails, the results are 0, 1, 0 and the status is still 0.
    gensc_fsdb_get_link_oper_state_response_set_status(&rsp, 0);
    (void)fsdb_link_oper_response(handle, &rsp, 1, 0, request_id);
}

// The request is not read and no state is changed: the answer is status 1 for whatever was asked.
// The response still carries the request id, so the asker can match the refusal.
void sfe_fsdb_asic_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_asic_admin_state *, uint32_t request_id) {
    gensc_fsdb_set_asic_admin_state_response rsp;
    gensc_fsdb_set_asic_admin_state_response_init(&rsp);
    gensc_fsdb_set_asic_admin_state_response_set_status(&rsp, 1);
    (void)fsdb_asic_admin_response(handle, &rsp, 1, 0, request_id);
}

// Refused in the same way as the ASIC admin change, with the card response type.
void sfe_fsdb_card_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_card_admin_state *, uint32_t request_id) {
    gensc_fsdb_set_card_admin_state_response rsp;
    gensc_fsdb_set_card_admin_state_response_init(&rsp);
    gensc_fsdb_set_card_admin_state_response_set_status(&rsp, 1);
    (void)fsdb_card_admin_response(handle, &rsp, 1, 0, request_id);
}

// Refused in the same way, with the CXP response type.
void sfe_fsdb_cxp_admin_state_request_cb(fsdb_handle *handle, gensc_fsdb_set_cxp_admin_state *, uint32_t request_id) {
    gensc_fsdb_set_cxp_admin_state_response rsp;
    gensc_fsdb_set_cxp_admin_state_response_init(&rsp);
    gensc_fsdb_set_cxp_admin_state_response_set_status(&rsp, 1);
    (void)fsdb_cxp_admin_response(handle, &rsp, 1, 0, request_id);
}

void sfe_fsdb_asic_oper_state_request_cb(fsdb_handle *handle, gensc_fsdb_get_asic_oper_state *msg,
                                         uint32_t request_id) {
    gensc_fsdb_get_asic_oper_state_response rsp;
    gensc_fsdb_get_asic_oper_state_response_init(&rsp);
    // A null message or too long a list counts as zero identities; the response then has no
    // entries and status 0.
    const uint32_t count = msg != nullptr && msg->asic_id_count <= kMaxElements ? msg->asic_id_count : 0;
    std::vector<gensc_fsdb_asic_oper_state> out(count);
    for (uint32_t i = 0; i < count; i++) {
        gensc_fsdb_asic_oper_state &e = out[i];
        gensc_fsdb_asic_oper_state_init(&e);
        sfe_asic_id_t id;
        uint32_t admin = 0, oper = 0;
        // The state lookup runs only after a successful decode, because the identity is not
        // initialised before that. A failure at either step gives this entry status 1 without an
        // identity, and it keeps its place in the list, so the server can match answers by
        // position.
        if (sfe_get_asic_id_from_msg(&msg->asic_id[i], &id, SFE_FSDB_KIND_ASIC_OPER_REQ) != 0 ||
            sfe_get_asic_state(&id, &admin, &oper) != 0) {
            gensc_fsdb_asic_oper_state_set_status(&e, 1);
            continue;
        }
        gensc_fsdb_asic_identity_init(&e.asic_id);
        sfe_set_asic_id_to_msg(&e.asic_id, &id);
        e.has.asic_id = 1;
        gensc_fsdb_asic_oper_state_set_admin_state(&e, admin);
        gensc_fsdb_asic_oper_state_set_oper_state(&e, oper);
        gensc_fsdb_asic_oper_state_set_status(&e, 0);
    }
    if (count != 0) gensc_fsdb_get_asic_oper_state_response_set_asic_oper_state(&rsp, out.data(), count);
    gensc_fsdb_get_asic_oper_state_response_set_status(&rsp, 0);
    (void)fsdb_asic_oper_response(handle, &rsp, 1, 0, request_id);
}

void sfe_fsdb_ucmc_ratio_request_cb(fsdb_handle *handle, gensc_fsdb_set_ucmc_ratio *msg, uint32_t request_id) {
    gensc_fsdb_set_ucmc_ratio_response rsp;
    gensc_fsdb_set_ucmc_ratio_response_init(&rsp);
    // The presence flag tells a request without a ratio, which gets status 1, from one that asks
    // for a ratio of 0, which is stored.
    if (msg != nullptr && msg->has.ucmc_ratio) {
        (void)sfe_set_ucmc_ratio(msg->ucmc_ratio);
        // The response carries the value read back from the driver's record, not the one in the
        // message.
        uint32_t ratio = 0;
        sfe_get_ucmc_ratio(&ratio);
        gensc_fsdb_set_ucmc_ratio_response_set_ucmc_ratio(&rsp, ratio);
        gensc_fsdb_set_ucmc_ratio_response_set_status(&rsp, 0);
    } else {
        gensc_fsdb_set_ucmc_ratio_response_set_status(&rsp, 1);
    }
    (void)fsdb_ucmc_ratio_response(handle, &rsp, 1, 0, request_id);
}

// Sends one response for each identity that can be answered, all under the same request id. Of
// three identities with the second skipped, the first goes out with last 0 and the third with last
// 1. If the third is skipped instead, an empty closing response carries last 1.
void sfe_fsdb_get_reach_mask_request_cb(fsdb_handle *handle, gensc_fsdb_get_reach_mask *msg, uint32_t request_id) {
    const uint32_t count = msg != nullptr && msg->asic_id_count <= kMaxElements ? msg->asic_id_count : 0;
    bool last_sent = false;
    bool sent_any = false;
    for (uint32_t i = 0; i < count; i++) {
        sfe_asic_id_t id;
        if (sfe_get_asic_id_from_msg(&msg->asic_id[i], &id, SFE_FSDB_KIND_REACH_REQ) != 0) continue;
        const uint32_t unit = id.asic_instance;
        // The range test has to come first, as the next two conditions index arrays with the unit.
        if (unit >= SFE_MAX_UNITS || !kolvane_info_p->device[unit].is_valid ||
            tsapi_p->unit[unit].state != SFE_ASIC_STATE_NORMAL)
            continue;
        gensc_s1_reacha_mask r;
        if (!sfe_fsdb_build_reach(unit, SFE_FSDB_KIND_REACH_REQ, &r)) continue;
        SFE_TRC_INFO(SFE_TRC_FSDB, kTp + 1, "sdd",
                     "%s: Sent response for reachability state of asic %d num_updates %d\n",
                     "sfe_fsdb_get_reach_mask_request_cb", static_cast<int>(unit), static_cast<int>(count));
        gensc_fsdb_reach_mask_update_from_driver rsp;
        gensc_fsdb_reach_mask_update_from_driver_init(&rsp);
        gensc_fsdb_reach_mask_update_from_driver_set_s1_reach_info(&rsp, &r, 1);
        // This looks at the position in the request, not at how many responses went out, so it is
        // 1 only when the final identity itself is answered.
        const int last = i + 1 == count ? 1 : 0;
        (void)fsdb_get_reach_mask_response(handle, &rsp, last, 0, request_id);
        sent_any = true;
        last_sent = last == 1;
    }
    // The server learns the answers are complete also when the last identity was skipped.
    if (!sent_any || !last_sent) {
        // This response holds no reach info and serves only to carry last 1. It is also the sole
        // answer to a null, empty or oversized request.
        gensc_fsdb_reach_mask_update_from_driver rsp;
        gensc_fsdb_reach_mask_update_from_driver_init(&rsp);
        (void)fsdb_get_reach_mask_response(handle, &rsp, 1, 0, request_id);
    }
}

}  // extern "C"
