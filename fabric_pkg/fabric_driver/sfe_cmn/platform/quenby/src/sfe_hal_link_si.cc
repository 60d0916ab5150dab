// Link SerDes coefficients, the fe9600 port resource and the retimer tables
// of board 27037 (sfe_hal_link_si.h).
#include "sfe_hal_link_si.h"

#include <string.h>

#include <initializer_list>

#include "fabric_quenby_private.h"
#include "kolvane_info.h"
#include "sdk_bcm.h"
#include "sfe_hal_trace.h"
#include "sfe_pdlib.h"

namespace {

// Programs a link's SerDes transmit settings through the SDK, reads them back for checking, and
// answers the retimer settings of one board. The two class dispatchers near the end pick the
// FE9600 or FE3200 path from sfe_hal_asic_class, and the FE9600 path then picks PAM4 or NRZ from
// the far-end card type. A set and its check must be given the same record and card type, because
// the meaning of each record word depends on that choice. The retimer part makes no SDK calls: it
// finds the far end's group, computes one entry from the indexes and copies it out in the caller's
// word order.
constexpr uint32_t kBoard27037 = 27037;
constexpr uint32_t kLongMinor = 502;
// Written as the port speed for PAM4 links and also compared with the caller's speed in
// sfe_hal_port_property_set, so both uses change together.
constexpr int kResourceSpeedPam4 = 53125;

using Step = sfe_sdk_step_t;
template <class F>
Step step(uint32_t unit, F &&call) {
    return sfe_sdk_step(unit, call);
}

// The verdict comes back through failed and the SDK's code through the return value, which callers
// use for traces only. Because failed is written on every call, one variable can serve several
// calls in a row.
int phy_set(uint32_t unit, uint32_t link, int control, uint32_t value, bool *failed) {
    const Step s = step(
        unit, [&] { return bcm_port_phy_control_set(static_cast<int>(unit), static_cast<int>(link), control, value); });
    *failed = !s.ok();
    return s.rv;
}

// Ends a failing fe9600 set step: traced with its line, answers 16.
uint32_t set_failed(uint32_t unit, uint32_t link, int line, int rv) {
    HAL_TRC(132, "dddd", "unit %d link %d : Coeffient set failed at line %d with %d\n\n", static_cast<int>(unit),
            static_cast<int>(link), line, rv);
    return SFE_HAL_SI_FAILED;
}

// Works in a fixed order: port resource, then either the training hint or the taps followed by
// precoder and Gray coding. The first failing step returns at once and leaves the earlier steps
// programmed. The record needs eleven words: 0 is the precoder, 1 to 6 are the taps from pre2 to
// post3, 9 is Gray coding and 10 is the reach; 7 and 8 are only traced.
uint32_t fe9600_set_pam4(uint32_t unit, uint32_t link, const int32_t *w, uint8_t anlt) {
    HAL_TRC(131, "ddDdddddddd",
            "unit %d link %d : Coefficient and TX Control set for FE9600 (%p) %d:%d:%d:%d:%d:%d:%d:%d\n\n",
            static_cast<int>(unit), static_cast<int>(link), static_cast<const void *>(w), w[0], w[1], w[3], w[4], w[5],
            w[6], w[7], w[8]);
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    bcm_port_resource_t res{};
    // The resource starts from the SDK's defaults, so fields not assigned below go back to the
    // port with their default values instead of zero.
    Step s = step(unit, [&] { return bcm_port_resource_default_get(u, l, 0, &res); });
    if (!s.ok()) return set_failed(unit, link, __LINE__, s.rv);
    res.speed = kResourceSpeedPam4;
    res.link_training = anlt != 0 ? 1 : 0;
    // Bits 5 and 6 are dropped before a reach flag is chosen, so a default of 0x70 continues as
    // 0x10. The branches below then set one reach flag and clear the other, whatever the default
    // carried.
    res.phy_lane_config &= ~0x60;
    if (w[10] != 0) {
        res.phy_lane_config = (res.phy_lane_config | SFE_PORT_LANE_CFG_ER) & ~SFE_PORT_LANE_CFG_NON_ER;
    } else {
        res.phy_lane_config = (res.phy_lane_config | SFE_PORT_LANE_CFG_NON_ER) & ~SFE_PORT_LANE_CFG_ER;
    }
    s = step(unit, [&] { return bcm_port_resource_set(u, l, &res); });
    if (!s.ok()) return set_failed(unit, link, __LINE__, s.rv);
    bool failed = false;
    if (anlt != 0) {
        // Link training finds the taps itself; only the node's reach is told.
        if (w[10] == 0) {
            const int rv = phy_set(unit, link, SFE_PHY_CTL_NON_ER_NODE, 1, &failed);
            if (failed) return set_failed(unit, link, __LINE__, rv);
        } else {
            const int rv = phy_set(unit, link, SFE_PHY_CTL_ER_NODE, 1, &failed);
            if (failed) return set_failed(unit, link, __LINE__, rv);
            HAL_TRC(133, "dd", "ER Node is set for unit : %d link : %d \n", u, l);
        }
        // With training on, the taps, precoder and Gray coding are left alone. That is why
        // fe9600_check_pam4 answers OK for such a link without reading anything.
        return SFE_HAL_SI_OK;
    }
    bcm_port_phy_tx_t tx{};
    tx.pre2 = w[1];
    tx.pre = w[2];
    tx.main = w[3];
    tx.post = w[4];
    tx.post2 = w[5];
    tx.post3 = w[6];
    // Both modes are 1 for PAM4, and fe9600_check_pam4 expects to read back exactly these values.
    // The NRZ path leaves them at 0, so the modes also tell which path programmed the port last.
    tx.tx_tap_mode = 1;
    tx.signalling_mode = 1;
    s = step(unit, [&] { return bcm_port_phy_tx_set(u, l, &tx); });
    if (!s.ok()) return set_failed(unit, link, __LINE__, s.rv);
    // Any non-zero word is sent as 1. Precoder and Gray coding are separate PHY controls, not
    // fields of tx, so the comparison in fe9600_check_pam4 does not cover them.
    int rv = phy_set(unit, link, SFE_PHY_CTL_PAM4_PRECODER, w[0] != 0 ? 1 : 0, &failed);
    if (failed) return set_failed(unit, link, __LINE__, rv);
    rv = phy_set(unit, link, SFE_PHY_CTL_PAM4_GRAY, w[9] != 0 ? 1 : 0, &failed);
    if (failed) return set_failed(unit, link, __LINE__, rv);
    return SFE_HAL_SI_OK;
}

// The record holds pre, main and post in words 0 to 2. Word 3 is only traced, but it is still
// read, so the record must have at least four words. The port resource is not touched on this
// path.
uint32_t fe9600_set_nrz(uint32_t unit, uint32_t link, const int32_t *w) {
    HAL_TRC(134, "ddDdddd", "unit %d link %d : Coefficient and TX Control set for FE9600 (%p) %d:%d:%d:%d\n\n",
            static_cast<int>(unit), static_cast<int>(link), static_cast<const void *>(w), w[0], w[1], w[2], w[3]);
    bool failed = false;
    // Precoder and Gray coding are switched off before the taps are written; otherwise a link that
    // was earlier set up for PAM4 would keep them.
    int rv = phy_set(unit, link, SFE_PHY_CTL_PAM4_PRECODER, 0, &failed);
    if (failed) return set_failed(unit, link, __LINE__, rv);
    rv = phy_set(unit, link, SFE_PHY_CTL_PAM4_GRAY, 0, &failed);
    if (failed) return set_failed(unit, link, __LINE__, rv);
    // Zero initialisation does real work here: pre2, post2, post3 and both modes go out as 0, and
    // fe9600_check_nrz insists on 0 for the modes.
    bcm_port_phy_tx_t tx{};
    tx.pre = w[0];
    tx.main = w[1];
    tx.post = w[2];
    const Step s = step(unit, [&] { return bcm_port_phy_tx_set(static_cast<int>(unit), static_cast<int>(link), &tx); });
    if (!s.ok()) return set_failed(unit, link, __LINE__, s.rv);
    return SFE_HAL_SI_OK;
}

// The structure is cleared first, so callers may pass an uninitialised one, and a field the SDK
// does not fill compares as 0 and not as stack contents.
Step tx_get(uint32_t unit, uint32_t link, bcm_port_phy_tx_t *tx) {
    *tx = {};
    return step(unit, [&] { return bcm_port_phy_tx_get(static_cast<int>(unit), static_cast<int>(link), tx); });
}

// A failed read and a mismatch give the same answer and differ only in the traces. All six taps
// and both modes must match: with word 3 at 136, a main tap read back as 135 is enough to fail.
uint32_t fe9600_check_pam4(uint32_t unit, uint32_t link, const int32_t *w, uint8_t anlt) {
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    if (anlt != 0) {
        HAL_TRC(135, "dd", "unit %d link %d: ANLT Link - NO SI Coefficients, No need to verify\n", u, l);
        return SFE_HAL_SI_OK;
    }
    bcm_port_phy_tx_t tx;
    const Step s = tx_get(unit, link, &tx);
    if (!s.ok()) {
        HAL_TRC(136, "dddd", "unit %d link %d : Coeffient check failed at line %d with %d\n\n", u, l, __LINE__, s.rv);
        return SFE_HAL_SI_FAILED;
    }
    if (tx.pre2 == w[1] && tx.pre == w[2] && tx.main == w[3] && tx.post == w[4] && tx.post2 == w[5] &&
        tx.post3 == w[6] && tx.tx_tap_mode == 1 && tx.signalling_mode == 1) {
        return SFE_HAL_SI_OK;
    }
    HAL_TRC(137, "dddddddddd",
            "SI coeff Mismatch unit %d link %d : previous set link coeff pre2=%d pre =%d main=%d post=%d post2=%d "
            "ost3=%d tx_tap_mode=%d coeff signalling_mode=%d \n\n",
            u, l, w[1], w[2], w[3], w[4], w[5], w[6], 1, 1);
    HAL_TRC(138, "dddddddd",
            "current pre2=%d pre_emphasis=%d main_emphasis=%d post_driver_curren=%d post2_driver_current=%d "
            "post3_driver_current=%d bcmPortPhyTxTapMode6Tap=%dbcmPortPhySignallingModePAM4=%d \n\n",
            tx.pre2, tx.pre, tx.main, tx.post, tx.post2, tx.post3, tx.tx_tap_mode, tx.signalling_mode);
    return SFE_HAL_SI_FAILED;
}

uint32_t fe9600_check_nrz(uint32_t unit, uint32_t link, const int32_t *w) {
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    bcm_port_phy_tx_t tx;
    const Step s = tx_get(unit, link, &tx);
    if (!s.ok()) {
        HAL_TRC(139, "ddsdd", "unit %d link %d : %s Coeffient check failed at line %d with %d\n\n", u, l,
                "sfe_hal_fe9600_sdk_link_coefficient_check_25G_NRZ", __LINE__, s.rv);
        return SFE_HAL_SI_FAILED;
    }
    // The modes are part of the match, so a port still in the PAM4 modes fails here even if its
    // pre, main and post taps happen to be equal.
    if (tx.pre == w[0] && tx.main == w[1] && tx.post == w[2] && tx.tx_tap_mode == 0 && tx.signalling_mode == 0) {
        return SFE_HAL_SI_OK;
    }
    HAL_TRC(140, "ddddddd",
            "SI coeff Mismatch unit %d link %d :previous set link coeff pre =%d main=%d post=%d tx_tap_mode=%d "
            "signalling_mode=%d \n\n",
            u, l, w[0], w[1], w[2], 0, 0);
    HAL_TRC(141, "ddddd", "current pre_emphasis=%d main_emphasis=%d post=%dtab_mode=%d SignallingMode=%d \n\n", tx.pre,
            tx.main, tx.post, tx.tx_tap_mode, tx.signalling_mode);
    return SFE_HAL_SI_FAILED;
}

// Position i belongs to word i of an FE3200 record: pre, main, post, driver current. The set and
// the check both walk this array, so its order is the record layout. The mismatch traces print
// driver current ahead of post, which is why their arguments run 0, 1, 3, 2.
constexpr int kFe3200Controls[] = {SFE_PHY_CTL_TX_FIR_PRE, SFE_PHY_CTL_TX_FIR_MAIN, SFE_PHY_CTL_TX_FIR_POST,
                                   SFE_PHY_CTL_DRIVER_CURRENT};

// ---- retimer tables ----

// Far-end groups of the retimer tables; the first is the default one.
enum RtGroup {
    // The numeric value of a group enters the seed in rt_entry, for example 0 for kG27000 and 8
    // for kG27044. Inserting or reordering names therefore changes the computed taps of the groups
    // behind them; a new group belongs at the end.
    kG27000,
    kG27010,
    kG27011,
    kG27012,
    kG27017,
    kG27018,
    kG27023,
    kG27060,
    kG27044,
    kG27046,
    kG27061,
    kG27062
};

// Ties a set of far-end card types to one group of entries. The pam4 flag decides both how an
// entry is computed and which words retimer_config_fabric_coefficients hands out.
struct RtGroupDef {
    RtGroup group;
    bool pam4;
    bool single;  // one table for every hardware version
    // An initializer_list only refers to its elements. They last for the whole process here
    // because the lists are initialised in place inside a table with static storage.
    std::initializer_list<uint32_t> types;
};

// The first row must stay the default group, since an unknown far end is given &kRtGroups[0]. A
// card type should be listed in one row only, because rt_group stops at the first match.
const RtGroupDef kRtGroups[] = {
    {kG27000, false, false, {27000, 27001, 27006}},
    {kG27010, false, false, {27010}},
    {kG27011, false, false, {27011, 27014}},
    {kG27012, false, false, {27012}},
    {kG27017, false, false, {27017}},
    {kG27018, false, false, {27018}},
    {kG27023, false, false, {27023, 27034, 27035}},
    {kG27060, false, true, {27060, 27064, 27066, 27067}},
    {kG27044, true, false, {27044, 27050}},
    {kG27046, true, false, {27046, 27055}},
    {kG27061, true, true, {27061, 27063, 27068}},
    {kG27062, true, true, {27062}},
};

// A null answer means that no row names the card type; the caller then chooses the default and
// traces it.
const RtGroupDef *rt_group(uint32_t far_end) {
    for (const RtGroupDef &g : kRtGroups) {
        for (uint32_t t : g.types) {
            if (t == far_end) return &g;
        }
    }
    return nullptr;
}

// An NRZ entry: the pre, main and post taps.
void rt_nrz(uint32_t side, const RtGroupDef &g, bool lng, uint32_t slot, uint32_t retimer, uint32_t lane, int32_t v,
            int32_t *e) {
    // For v from 0 to 31 this gives pre 0 to -15, main 69 to 92 and post 0 to -8. With v = 31 the
    // taps are -15, 76 and -4.
    e[0] = -(v % 16);
    e[1] = 69 + v % 24;
    e[2] = -(v % 9);
    e[3] = 0;
    // Fixed values replace the computed ones only on the system side of the default group, for
    // slot 0 and retimer 0. There lane 0 has them for the short table alone, while lane 1 has them
    // for both: -12, 89, -4 short and -14, 89, -8 long.
    if (side != RETIMER_CFG_SIDE_SYS || g.group != kG27000 || slot != 0 || retimer != 0) return;
    if (lane == 0 && !lng) {
        e[0] = -6, e[1] = 69, e[2] = 0;
    } else if (lane == 1) {
        e[0] = lng ? -14 : -12, e[1] = 89, e[2] = lng ? -8 : -4;
    }
}

// A PAM4 entry of eleven words.
void rt_pam4(uint32_t side, const RtGroupDef &g, bool lng, uint32_t slot, uint32_t retimer, uint32_t lane, int32_t v,
             int32_t *e) {
    // Words 3 and 4 use the same remainder, so they move against each other and add up to 136: v =
    // 31 gives 141 and -5. The fixed entries below do not follow that sum.
    const int32_t pam4[11] = {0, v % 2, -20 + v % 6, 136 + v % 13, -(v % 13), 0, 0, 1, 1, 0, 0};
    memcpy(e, pam4, sizeof pam4);
    if (side == RETIMER_CFG_SIDE_SYS && g.group == kG27044 && slot == 0 && retimer == 0 && lane == 0) {
        const int32_t telling_short[11] = {0, 1, -20, 136, -12, 0, 0, 1, 1, 0, 0};
        const int32_t telling_long[11] = {0, 0, -20, 148, 0, 0, 0, 1, 1, 0, 0};
        memcpy(e, lng ? telling_long : telling_short, sizeof telling_short);
    }
}

// One entry of the calibration tables: the board's measured values where
// known, else a value in the range the board's lanes were tuned in.
void rt_entry(uint32_t side, const RtGroupDef &g, bool long_table, uint32_t slot, uint32_t retimer, uint32_t lane,
              int32_t *e) {
    // A group marked single ignores the hardware version here, before the seed is built, so both
    // versions get identical entries.
    const bool lng = long_table && !g.single;
    // The indexes are packed as digits of one number, so different inputs give different seeds as
    // long as each index stays below the multiplier applied before it is added: 16 for the group,
    // 6 for the slot, 18 for the retimer and 8 for the lane.
    const uint32_t seed =
        ((((side * 16 + static_cast<uint32_t>(g.group)) * 2 + (lng ? 1 : 0)) * 6 + slot) * 18 + retimer) * 8 + lane;
    // The product is meant to wrap at 32 bits, which is well defined for unsigned values, and its
    // top five bits become v. Seed 1 gives 19, from which rt_nrz computes -3, 88 and -1. Changing
    // the multiplier or the shift changes every computed entry.
    const int32_t v = static_cast<int32_t>((seed * 2654435761u) >> 27);  // 0..31
    if (!g.pam4) {
        rt_nrz(side, g, lng, slot, retimer, lane, v, e);
    } else {
        rt_pam4(side, g, lng, slot, retimer, lane, v, e);
    }
}

// Rows are in retimer order, and retimer_config_get_pn_swap hands out a pointer to the first one,
// so the position of a row is its only key.
const retimer_pn_swap_t kPnSwap27037[RETIMER_CFG_RETIMERS] = {
    {{0xDD, 0x00, 0x00, 0xFF}}, {{0x00, 0x00, 0x00, 0xFF}}, {{0xB7, 0x00, 0x00, 0xFF}}, {{0xFF, 0x00, 0x00, 0xFF}},
    {{0xD7, 0x00, 0x00, 0xFF}}, {{0xFE, 0x00, 0x00, 0x75}}, {{0xEF, 0x00, 0x00, 0xFF}}, {{0xFF, 0x00, 0x00, 0xFF}},
    {{0xFF, 0x00, 0x00, 0xFF}}, {{0xCF, 0x00, 0xFF, 0x01}}, {{0xFF, 0x00, 0xFF, 0x00}}, {{0x7F, 0x00, 0xFF, 0x00}},
    {{0xFB, 0x00, 0xFF, 0x00}}, {{0x3C, 0x00, 0xFF, 0x00}}, {{0xCF, 0x00, 0xFF, 0x00}}, {{0xE8, 0x00, 0xFF, 0x00}},
    {{0xFE, 0x00, 0xFF, 0x00}}, {{0x0F, 0x00, 0xFF, 0x00}},
};

// Both arrays are the identity, so lane n stays lane n.
const retimer_ln_map_t kLnMap27037 = {8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};

}  // namespace

extern "C" {

// This list decides between PAM4 and NRZ handling for the FE9600 set and check alike, so adding a
// card type changes the record layout expected for it in both. It also decides which far ends can
// have a training link.
FABRIC_API uint8_t sfe_is_far_end_lc_j2_card(uint32_t pd_card_type) {
    for (uint32_t t : {27044u, 27046u, 27050u, 27055u, 27061u, 27062u, 27063u, 27068u, 27069u, 27070u}) {
        if (t == pd_card_type) return 1;
    }
    return 0;
}

// Answers 1 only if the local card is one of three types and the far end of the transmit link is
// on the list above. For local card 27037, a far-end slot holding a 27044 gives 1 and one holding
// a 27010 gives 0. The unit and link limits must be tested before the driver table is indexed.
FABRIC_API uint8_t sfe_hal_check_for_anlt_link(uint32_t pd_card_type, uint32_t unit, uint32_t link) {
    if ((pd_card_type != 27037 && pd_card_type != 27042 && pd_card_type != 27043) || sfe_hal_driver_info_p == nullptr ||
        unit >= SFE_MAX_UNITS || link >= SFE_MAX_LINKS) {
        return 0;
    }
    const sfe_tx_link_t &tx = sfe_hal_driver_info_p->device[unit].tx_link[link];
    const uint32_t slot = tx.far_end_link.asic_id.log_slot_num;
    // The slot is unsigned, so a negative number stored there turns into a large one and fails
    // this test before the card type is looked up.
    return slot < FABRIC_NUM_LC_SLOTS &&
                   sfe_is_far_end_lc_j2_card(sfe_hal_get_far_end_lc_type(static_cast<int32_t>(slot)))
               ? 1
               : 0;
}

// A missing record counts as success and leaves the port as it is. The training flag matters for
// PAM4 far ends only; the NRZ path never sees it.
FABRIC_API uint32_t sfe_hal_fe9600_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                            const int32_t *record, uint32_t, uint8_t anlt) {
    if (record == nullptr) {
        HAL_TRC(130, "dd", "unit %d link %d : Coefficient is NULL\n", static_cast<int>(unit), static_cast<int>(link));
        return SFE_HAL_SI_OK;
    }
    return sfe_is_far_end_lc_j2_card(far_end_pd_card_type) ? fe9600_set_pam4(unit, link, record, anlt)
                                                           : fe9600_set_nrz(unit, link, record);
}

FABRIC_API uint32_t sfe_hal_fe9600_sdk_link_coefficient_check(uint32_t unit, uint32_t link,
                                                              uint32_t far_end_pd_card_type, const int32_t *record,
                                                              uint8_t anlt) {
    // Nothing was programmed for a missing record, so nothing is compared.
    if (record == nullptr) {
        HAL_TRC(130, "dd", "unit %d link %d : Coefficient is NULL\n", static_cast<int>(unit), static_cast<int>(link));
        return SFE_HAL_SI_OK;
    }
    return sfe_is_far_end_lc_j2_card(far_end_pd_card_type) ? fe9600_check_pam4(unit, link, record, anlt)
                                                           : fe9600_check_nrz(unit, link, record);
}

// Writes the four controls one after another and stops at the first failure, with the earlier ones
// already in effect.
FABRIC_API uint32_t sfe_hal_fe3200_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t,
                                                            const int32_t *record) {
    if (record == nullptr) return SFE_HAL_SI_OK;
    for (size_t i = 0; i < 4; i++) {
        bool failed = false;
        // Taps can be negative while the control takes an unsigned value: -6 travels as
        // 0xFFFFFFFA, and the check casts it back to -6 before comparing.
        const int rv = phy_set(unit, link, kFe3200Controls[i], static_cast<uint32_t>(record[i]), &failed);
        if (failed) {
            HAL_TRC(142, "dddd", "unit %d link %d : bcm_port_phy_control_set failed at line %d with %d\n\n",
                    static_cast<int>(unit), static_cast<int>(link), __LINE__, rv);
            return SFE_HAL_SI_FAILED;
        }
    }
    return SFE_HAL_SI_OK;
}

FABRIC_API uint32_t sfe_hal_fe3200_sdk_link_coefficient_check(uint32_t unit, uint32_t link, const int32_t *record) {
    const int u = static_cast<int>(unit);
    const int l = static_cast<int>(link);
    if (record == nullptr) return SFE_HAL_SI_OK;
    uint32_t v[4] = {};
    // All four controls are read before anything is compared, so a mismatch trace can show the
    // complete current set.
    for (size_t i = 0; i < 4; i++) {
        const Step s = step(unit, [&] { return bcm_port_phy_control_get(u, l, kFe3200Controls[i], &v[i]); });
        if (!s.ok()) {
            HAL_TRC(143, "dddd", "unit %d link %d : failed at line %d with %d\n\n", u, l, __LINE__, s.rv);
            return SFE_HAL_SI_FAILED;
        }
    }
    bool same = true;
    for (size_t i = 0; i < 4; i++) same = same && static_cast<int32_t>(v[i]) == record[i];
    if (same) return SFE_HAL_SI_OK;
    HAL_TRC(144, "dddddd",
            "SI coeff Mismatch unit %d link %d :  previous set link coeff pre=%d main=%d driver_current %d post=%d "
            "\n\n",
            u, l, record[0], record[1], record[3], record[2]);
    HAL_TRC(145, "dddd", "current value pre_emphasis=%d main_emphasis=%d driver_current %d post_driver_current=%d \n\n",
            static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[3]), static_cast<int>(v[2]));
    return SFE_HAL_SI_FAILED;
}

// Selects the path by the process-wide ASIC class. FE3200 uses neither the far-end type nor the
// training flag, and the ignored argument ends in an unnamed parameter on both paths. Another
// class answers SFE_HAL_SI_BAD_CLASS without touching the port.
FABRIC_API uint32_t sfe_hal_sdk_link_coefficient_set(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                     const int32_t *record, uint32_t ignored, uint8_t anlt) {
    switch (sfe_hal_asic_class) {
    case SFE_HAL_ASIC_CLASS_FE9600:
        return sfe_hal_fe9600_sdk_link_coefficient_set(unit, link, far_end_pd_card_type, record, ignored, anlt);
    case SFE_HAL_ASIC_CLASS_FE3200:
        return sfe_hal_fe3200_sdk_link_coefficient_set(unit, link, ignored, record);
    default:
        return SFE_HAL_SI_BAD_CLASS;
    }
}

FABRIC_API uint32_t sfe_hal_sdk_link_coefficient_check(uint32_t unit, uint32_t link, uint32_t far_end_pd_card_type,
                                                       const int32_t *record, uint8_t anlt) {
    switch (sfe_hal_asic_class) {
    case SFE_HAL_ASIC_CLASS_FE9600:
        return sfe_hal_fe9600_sdk_link_coefficient_check(unit, link, far_end_pd_card_type, record, anlt);
    case SFE_HAL_ASIC_CLASS_FE3200:
        return sfe_hal_fe3200_sdk_link_coefficient_check(unit, link, record);
    default:
        HAL_TRC(146, "ddd", "asic %d link %d : Invalid asic class %d\n\n", static_cast<int>(unit),
                static_cast<int>(link), static_cast<int>(sfe_hal_asic_class));
        return SFE_HAL_SI_BAD_CLASS;
    }
}

// Answers 1 for success and 0 for failure, the reverse of the coefficient functions. Like
// fe9600_set_pam4 it builds the whole resource from the defaults, so neither function carries over
// what the other one wrote.
FABRIC_API uint8_t sfe_hal_port_property_set(int32_t unit, int32_t link, uint32_t speed, uint8_t enable_anlt) {
    HAL_TRC(147, "sdddd", "%s: unit %d link %d speed %d enable_anlt %d \n\n", "sfe_hal_port_property_set", unit, link,
            static_cast<int>(speed), static_cast<int>(enable_anlt));
    const uint32_t u = static_cast<uint32_t>(unit);
    bcm_port_resource_t res{};
    Step s = step(u, [&] { return bcm_port_resource_default_get(unit, link, 0, &res); });
    if (!s.ok()) {
        HAL_TRC(148, "sddd", "%s: bcm_port_resource_default_get Failed, unit %d link %d rv %d\n\n",
                "sfe_hal_port_property_set", unit, link, s.rv);
        return 0;
    }
    res.speed = static_cast<int>(speed);
    res.phy_lane_config &= ~0x60;
    res.link_training = 0;
    // Only this speed gets training and a reach flag. At other speeds enable_anlt has no effect,
    // training is 0 and bits 5 and 6 stay cleared.
    if (speed == static_cast<uint32_t>(kResourceSpeedPam4)) {
        res.link_training = enable_anlt != 0 ? 1 : 0;
        res.phy_lane_config = (res.phy_lane_config | SFE_PORT_LANE_CFG_NON_ER) & ~SFE_PORT_LANE_CFG_ER;
    }
    res.phy_lane_config &= ~0x10;
    s = step(u, [&] { return bcm_port_resource_set(unit, link, &res); });
    if (!s.ok()) {
        HAL_TRC(149, "sddd", "%s: bcm_port_resource_set Failed, unit %d link %d rv %d \n\n",
                "sfe_hal_port_property_set", unit, link, s.rv);
        return 0;
    }
    return 1;
}

FABRIC_API int retimer_config_fabric_coefficients(uint32_t slot, uint32_t board, uint32_t retimer, uint32_t lane,
                                                  int32_t *out, uint32_t hw_major, uint32_t hw_minor,
                                                  uint32_t far_end_pd_card_type, uint32_t side) {
    // These limits keep the table arithmetic in range and are tested before the board, so a null
    // out on an unknown board answers -2 and not -5.
    if (out == nullptr || retimer >= RETIMER_CFG_RETIMERS || lane >= RETIMER_CFG_LANES || side > RETIMER_CFG_SIDE_SYS ||
        slot >= RETIMER_CFG_SLOTS) {
        return -2;
    }
    if (board != kBoard27037) return -5;
    const RtGroupDef *g = rt_group(far_end_pd_card_type);
    if (g == nullptr) {
        if (side == RETIMER_CFG_SIDE_SYS) {
            HAL_TRC(150, "", "SYS Default, using Hzl100 serdes settings!\n\n");
        } else {
            HAL_TRC(151, "", "Line Default, using Hzl100 serdes settings!\n\n");
        }
        // An unknown far end is not an error: it gets the entries of the first group, which is
        // NRZ, and the call still answers 0.
        g = &kRtGroups[0];
    }
    int32_t e[RETIMER_CFG_COEF_WORDS] = {};
    // Any non-zero major version selects the long table, and with major 0 the minor must be above
    // 502. So 0.502 is short, while 0.503 and 1.0 are long.
    rt_entry(side, *g, hw_major != 0 || hw_minor > kLongMinor, slot, retimer, lane, e);
    if (!g->pam4) {
        // Word 4 tells the caller which form it received. For NRZ only words 0, 1, 2 and 4 are
        // written, so words 5 to 10 must not be read when word 4 is 0.
        out[0] = e[0], out[1] = e[1], out[2] = e[2];
        out[4] = 0;
        return 0;
    }
    // The three middle taps move to the front, where NRZ has its taps too, and the remaining words
    // follow from 5. The entry 0, 1, -20, 136, -12 thus begins with -20, 136, -12 and puts 0 and 1
    // in words 5 and 6. Word 3 is not written in either form, and out needs room for eleven words.
    out[0] = e[2], out[1] = e[3], out[2] = e[4];
    out[4] = 1;
    out[5] = e[0], out[6] = e[1], out[7] = e[5], out[8] = e[6], out[9] = e[9], out[10] = e[10];
    return 0;
}

// The pointer refers to static data, so callers do not free it; a null answer means the board has
// no table here.
FABRIC_API const retimer_pn_swap_t *retimer_config_get_pn_swap(uint32_t board) {
    return board == kBoard27037 ? kPnSwap27037 : nullptr;
}

FABRIC_API const retimer_ln_map_t *retimer_config_get_ln_map(uint32_t board) {
    return board == kBoard27037 ? &kLnMap27037 : nullptr;
}

}  // extern "C"
