// The multicast load-balance, module-group and link-topology tables: each
// pending destination of a unit is bound to its local destination or module
// group, and its link list is written only when the ASIC holds another one.
#include <string.h>

#include <algorithm>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sdk_fabric.h"
#include "sdk_shr.h"
#include "sfe_cards.h"
#include "sfe_fsdb.h"
#include "sfe_link_mgmt.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

// Matches the four 32-bit words of mclbt_update_pending that the update walks, 4 * 32 = 128.
constexpr uint32_t kDestinations = 128;
// Length of every link list here. evaluate stores one entry per matching link without a check, so
// it must not be smaller than SFE_MAX_LINKS.
constexpr uint32_t kListSize = 256;
// The tag in the top bits tells the SDK tables which kind of destination a word names: destination
// 5 is 0x40000005 as a local one and 0x80000005 as a group.
constexpr uint32_t kLocalWord = 0x40000000u;
constexpr uint32_t kGroupWord = 0x80000000u;
constexpr uint32_t kTraceLine = 4294;
constexpr uint32_t kPlaneModeGroups = 2;
constexpr uint32_t kAsicTypeS1tx = 3;
// Negative, so it can never equal a destination number in the comparison evaluate makes.
constexpr int kNoDest = -1;

using List = std::vector<int>;

// The first argument is an offset from SFE_TP_MCLBT, different for each message. __VA_OPT__ drops
// the comma when a message has no arguments.
#define MCLBT_INFO(tp, types, fmt, ...) \
    SFE_TRC_INFO(SFE_TRC_INIT_SEQ, SFE_TP_MCLBT + (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)
#define MCLBT_ERR(tp, types, fmt, ...) \
    SFE_TRC_ERR(SFE_TRC_INIT_SEQ, SFE_TP_MCLBT + (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)

// The destination a valid TX link's far end stands for, or kNoDest.
int far_end_destination(const sfe_tx_link_t &tx) {
    // The pair of near and far stage decides how the destination is numbered; a pair not handled
    // below belongs to no destination and its link is left out of every list.
    const sfe_link_info_t &far = tx.far_end_link;
    const uint32_t stage = tx.this_link.link_stage;
    if (stage == SFE_LINK_STG_S3 && far.link_stage == SFE_LINK_STG_FIA) {
        return static_cast<int>(sfe_get_far_end_instance(&far));
    }
    if (stage == SFE_LINK_STG_S2 && far.link_stage == SFE_LINK_STG_S3) {
        return fabric_hal_get_far_end_instance(static_cast<int32_t>(far.asic_id.asic_instance),
                                               static_cast<int32_t>(far.asic_id.rack_num));
    }
    // Such a link counts only on the rack whose number the HAL gives for this case, and then all
    // of them stand for one destination, the remote rack's index.
    if (stage == SFE_LINK_STG_S1 && far.link_stage == SFE_LINK_STG_S3 &&
        tx.this_link.asic_id.rack_num == fabric_hal_sfe_get_b2b_fe2_rack_num()) {
        return static_cast<int>(fabric_hal_sfe_get_remote_rack_index());
    }
    return kNoDest;
}

bool failed(const sfe_sdk_step_t &s) { return !s.ok(); }

// The platform's S1TX list of a local destination word, written; false when the write failed.
bool program_s1tx(uint32_t unit, uint32_t pd_card_type, uint32_t word, bool with_get_trace, const char *err_fmt) {
    // The HAL fills the list through a bare pointer, so the vector is created at full length, not
    // just reserved.
    List s1tx(kListSize, 0);
    uint32_t count = 0;
    (void)sfe_hal_get_s1tx_topology(unit, pd_card_type, s1tx.data(), &count);
    // Keeps the SDK from reading past the vector if the platform reports more links than it holds.
    if (count > kListSize) count = kListSize;
    if (with_get_trace) {
        MCLBT_INFO(10, "dddd", "asic %d: sfe_hal_get_s1tx_topology  %d card_type %d links starting with %d\n",
                   static_cast<int>(unit), static_cast<int>(count), static_cast<int>(pd_card_type), s1tx[0]);
    }
    const char *ok_fmt = with_get_trace
                             ? "asic %d: bcm_fabric_link_topology_set programs local_dest 0x%x with %d links "
                               "starting with %d\n"
                             : "asic %d: b2b bcm_fabric_link_topology_set programs local_dest 0x%x with %d "
                               "links starting with %d\n";
    const sfe_sdk_step_t s = sfe_sdk_step(unit, [&] {
        return bcm_fabric_link_topology_set(static_cast<int>(unit), static_cast<int>(word), static_cast<int>(count),
                                            s1tx.data());
    });
    if (failed(s)) {
        // err_fmt comes from the caller and must take the word, the unit, the SDK return value and
        // the context code, in that order.
        MCLBT_ERR(11, "dddd", err_fmt, word, static_cast<int>(unit), s.rv, s.ctxrc);
        return false;
    }
    MCLBT_INFO(12, "dddd", ok_fmt, static_cast<int>(unit), word, static_cast<int>(count), s1tx[0]);
    return true;
}

// The state of one update run, handed by reference from destination to destination.
struct Unit {
    uint32_t unit;
    sfe_device_ctx_t *dev;
    const sfe_card_ctx_t *card;
    bool mapping;  // local FAP mapping rather than module groups is this rack's way
    // The length found by the last topology read that succeeded, starting at 0 for each run.
    int programmed_count;
};

// Binds d to its local destination or module group; its table word, and whether an SDK call failed.
uint32_t bind_destination(Unit &u, uint32_t d, bool *sdk_failed) {
    // Local mapping is used for rack type 0 when mapping is set, and for every rack of a system of
    // the second kind tested here. All other cases build a module group.
    if ((u.dev->asic_id.rack_type == 0 && u.mapping) || fabric_hal_is_system_wb_cluster()) {
        const uint32_t word = d | kLocalWord;
        (void)sfe_hal_fabric_modid_local_mapping_set(u.card->asic_class, u.unit, d);
        MCLBT_INFO(3, "sddd", "%s(%d) local_dest = 0x%x dest = %d \n", "sfe_sdk_update_mclbt_table",
                   static_cast<int>(kTraceLine), word, static_cast<int>(d));
        return word;
    }
    const uint32_t word = d | kGroupWord;
    std::vector<int> members;
    // The remote rack's members come as a list from the HAL, because the consecutive numbering
    // below does not apply to it.
    if (d == fabric_hal_sfe_get_remote_rack_index()) {
        uint32_t *fapids = nullptr;
        const int32_t n = sfe_hal_get_b2b_remote_rack_fapids(&fapids);
        // With no members known, no group is written and no failure is flagged; the word is still
        // valid for the topology steps.
        if (fapids == nullptr || n <= 0) return word;
        members.assign(fapids, fapids + n);
    } else {
        // Members are consecutive ids: with 4 per group, destination 3 gets 12 to 15. If a rack
        // has room for only 2, the list is cut to 12 and 13.
        const uint32_t per_group = fabric_hal_get_modid_count(nullptr);
        const uint32_t room = fabric_hal_max_num_fabids_per_rack();
        members.assign(std::min(per_group, room), 0);
        for (uint32_t i = 0; i < members.size(); i++) members[i] = static_cast<int>(per_group * d + i);
    }
    const sfe_sdk_step_t s = sfe_sdk_step(u.unit, [&] {
        return bcm_fabric_modid_group_set(static_cast<int>(u.unit), static_cast<int>(word),
                                          static_cast<int>(members.size()), members.data());
    });
    // The failure is passed back through the flag while the word is still returned, so the link
    // list is handled even if the group could not be set. The flag is only ever raised here, and
    // the caller must clear it first.
    if (failed(s)) {
        SFE_TRC_ERR(SFE_TRC_FGID, SFE_TP_MCLBT + 4, "ddsd",
                    "Error, in bcm_fabric_modid_group_set for Unit:%d rv=%d(%s)  rc = 0x%x  \n",
                    static_cast<int>(u.unit), s.rv, sdk_errmsg(s.rv), s.ctxrc);
        *sdk_failed = true;
    }
    return word;
}

// Steps of one destination with its n links; true when every SDK call of it went through.
bool evaluate(Unit &u, uint32_t d, int &n) {
    // Collects the links that lead to d, binds d, reads the ASIC's list and writes a new one only
    // on a difference. n returns the number of links found, whatever the SDK calls do.
    List computed(kListSize, 0), programmed(kListSize, 0);
    n = 0;
    int far_slot = 0;
    const uint32_t links = std::min(u.dev->max_links, static_cast<uint32_t>(SFE_MAX_LINKS));
    for (uint32_t l = 0; l < links; l++) {
        const sfe_tx_link_t &tx = u.dev->tx_link[l];
        // Links are taken in ascending order, and the comparison with the ASIC's list depends on
        // the order as well as on the members.
        if (!tx.is_link_valid || far_end_destination(tx) != static_cast<int>(d)) continue;
        // Overwritten by each match, so the slot of the last matching link is the one given to the
        // HAL further down; it stays 0 if none matches.
        far_slot = static_cast<int>(tx.far_end_link.asic_id.log_slot_num);
        MCLBT_INFO(2, "dddd", "asic %d: dest = %d link_array[%d]= %d\n", static_cast<int>(u.unit), static_cast<int>(d),
                   n, static_cast<int>(l));
        computed[static_cast<size_t>(n++)] = static_cast<int>(l);
    }
    bool sdk_failed = false;
    // Comes before the read because the returned word is the key under which the ASIC holds the
    // list.
    const uint32_t word = bind_destination(u, d, &sdk_failed);

    int got = 0;
    const sfe_sdk_step_t g = sfe_sdk_step(u.unit, [&] {
        return bcm_fabric_link_topology_get(static_cast<int>(u.unit), static_cast<int>(word), static_cast<int>(links),
                                            &got, programmed.data());
    });
    if (failed(g)) {
        MCLBT_ERR(5, "dddd", "Error, in bcm_fabric_link_topology_get, (unit %d, local_dest 0x%08x)rv=%d, rc = 0x%x \n",
                  static_cast<int>(u.unit), word, g.rv, g.ctxrc);
        // A failed read may have left part of a list behind; zeroing it keeps that out of the
        // comparison.
        std::fill(programmed.begin(), programmed.end(), 0);
        sdk_failed = true;
    } else {
        u.programmed_count = got;
        MCLBT_INFO(6, "dddd", "bcm_fabric_link_topology_get (unit %d, des 0x%08x) returned %d links starting at %d\n",
                   static_cast<int>(u.unit), word, got, programmed[0]);
    }
    // All 256 entries are compared, which works because the unused ones are zero in both lists.
    // The count is needed too: a list holding just link 0 and an empty list are both all zero.
    // Even when nothing has to be written, an earlier failure makes the result false.
    if (u.programmed_count == n && programmed == computed) return !sdk_failed;

    MCLBT_ERR(7, "dddd",
              "About to call bcm_fabric_link_topology_set for destination 0x%08x on asic %d because  programmed link "
              "count %d is either different from computed count %d or the lists of links differ.\n",
              word, static_cast<int>(u.unit), u.programmed_count, n);
    if (u.dev->asic_id.asic_type == kAsicTypeS1tx && u.mapping) {
        (void)program_s1tx(u.unit, u.card->pd_card_type, word, false,
                           "Error, in b2b bcm_fabric_link_topology_set for s1tx links for local_dest 0x%x on asic %d, "
                           "rv=%d, rc = 0x%x \n");
    }
    // The HAL may change both the list and the count in place, so what is written can differ from
    // what was computed and compared above.
    int final_count = n;
    sfe_hal_modify_link_array(u.card->pd_card_type, far_slot, u.unit, &final_count, computed.data());
    // The count comes back as a signed value from outside; clamping it to 0..256 bounds both the
    // index in the trace below and the SDK's read of the list.
    final_count = std::clamp(final_count, 0, static_cast<int>(kListSize));
    // Both branches only trace; the write that follows is the same either way.
    if (final_count == n) {
        MCLBT_ERR(8, "ddddd",
                  "final_link_cnt has NOT changed: card 0x%x, asic %d, dest_id %d, far_end_log_slot %d, link_cnt %d\n",
                  u.card->pd_card_type, static_cast<int>(u.unit), static_cast<int>(d), far_slot, n);
    } else {
        MCLBT_ERR(9, "ddddddd",
                  "final_link_cnt has changed: card 0x%x, asic %d, dest_id %d, far_end_log_slot %d, link_cnt %d, "
                  "final_link_cnt %d, link %d has been used\n",
                  u.card->pd_card_type, static_cast<int>(u.unit), static_cast<int>(d), far_slot, n, final_count,
                  final_count > 0 ? computed[static_cast<size_t>(final_count - 1)] : 0);
    }
    const sfe_sdk_step_t s = sfe_sdk_step(u.unit, [&] {
        return bcm_fabric_link_topology_set(static_cast<int>(u.unit), static_cast<int>(word), final_count,
                                            computed.data());
    });
    if (failed(s)) {
        MCLBT_ERR(13, "dd", "Error, in bcm_fabric_link_topology_set, rv=%d, rc = 0x%x \n", s.rv, s.ctxrc);
        sdk_failed = true;
    } else {
        MCLBT_INFO(14, "dddd",
                   "asic %d: bcm_fabric_link_topology_set programs local_dest 0x%x with %d links starting "
                   "with %d\n",
                   static_cast<int>(u.unit), word, final_count, computed[0]);
    }
    return !sdk_failed;
}

}  // namespace

extern "C" {

// Answers 1 if any destination bit is set and 0 for a null device. It reads the words without
// changing them.
FABRIC_API int sfe_is_mclbt_table_update_pending(const sfe_device_ctx_t *dev) {
    if (dev == nullptr) return 0;
    for (uint32_t w : dev->mclbt_update_pending) {
        if (w != 0) return 1;
    }
    return 0;
}

FABRIC_API void sfe_sdk_update_mclbt_table(uint32_t unit) {
    // A node-scoped driver answers card 0 for any unit: the unit is checked first.
    const sfe_card_ctx_t *card = unit < SFE_MAX_UNITS ? SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(unit) : nullptr;
    if (card == nullptr) {
        MCLBT_ERR(0, "sd", "%s: invalid unit %d\n", __func__, static_cast<int>(unit));
        return;
    }
    // Module groups are left only for rack 0 with plane mode 2; any other rack or plane mode sets
    // mapping.
    Unit u{unit, &kolvane_info_p->device[unit], card,
           kolvane_info_p->rack_num != 0 || card->plane_mode != kPlaneModeGroups, 0};
    MCLBT_INFO(1, "sdd", "%s called for unit %d card_plane_mode %d \n", __func__, static_cast<int>(unit),
               static_cast<int>(card->plane_mode));
    // The spare local FAP id is marked only when it is one of the table's destinations.
    const uint32_t spare = fabric_hal_get_unused_local_fap_in_lcc_rack();
    // Marked on every run, so this destination is evaluated even if no topology change asked for
    // it. Number 70 would be bit 6 of word 2.
    if (spare < kDestinations) u.dev->mclbt_update_pending[spare / 32] |= 1u << (spare % 32);

    for (uint32_t w = 0; w < 4; w++) {
        // The word is read again at each step, so the loop ends early once its last bit is
        // cleared. A bit kept after a failure does not cause a second try within the same run, as
        // b moves on regardless.
        for (uint32_t b = 0; b < 32 && u.dev->mclbt_update_pending[w] != 0; b++) {
            const uint32_t bit = 1u << b;
            if ((u.dev->mclbt_update_pending[w] & bit) == 0) continue;
            int n = 0;
            // A destination whose SDK steps failed stays pending: cleared, it would
            // wait for the next topology change to mark it, and its ASIC table
            // would stay wrong until then. The next run tries it again.
            if (evaluate(u, 32 * w + b, n)) u.dev->mclbt_update_pending[w] &= ~bit;
            // Records that the destination had at least one link, whether or not its SDK calls
            // went through; nothing here clears the bit again.
            if (n != 0) u.dev->mclbt_dest_programmed[w] |= bit;
        }
    }
    // Runs after the loop, so for the spare destination this list replaces whatever the loop wrote
    // under the same word. It is written on every call for this ASIC type with mapping set, not
    // just when the topology changed.
    if (u.dev->asic_id.asic_type == kAsicTypeS1tx && u.mapping) {
        (void)program_s1tx(unit, card->pd_card_type, fabric_hal_get_unused_local_fap_in_lcc_rack() | kLocalWord, true,
                           "Error, in bcm_fabric_link_topology_set for s1tx links for local_dest 0x%x on asic %d, "
                           "rv=%d, rc = 0x%x \n");
    }
}

}  // extern "C"
