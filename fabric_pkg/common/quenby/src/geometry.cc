// Racks, slots, ASIC locations and fabric-element ids of the router.
#include "fabric_quenby_private.h"
#include "nodeid.h"

namespace {

constexpr uint32_t kMaxNumLcc = 16;
constexpr uint32_t kMaxNumFcc = 4;
constexpr uint32_t kFabidsPerLc = 12;
constexpr uint32_t kFabidsPerRack = kFabidsPerLc * FABRIC_NUM_LC_SLOTS;  // 192
constexpr uint32_t kFiaCoresPerAsic = 2;
constexpr uint32_t kFcAsicIdsPerRack = 36;  // 6 slots x 6 ASICs
constexpr uint32_t kFcAsicsPerSlot = 6;
constexpr uint32_t kFccAsicsPerCard = 3;

static_assert(FABRIC_FE_ID_LCC_FC_BASE == kMaxNumFcc * kFabidsPerRack);
static_assert(FABRIC_FE_ID_FCC_FC_BASE == FABRIC_FE_ID_LCC_FC_BASE + kMaxNumLcc * kFcAsicIdsPerRack);
static_assert(FABRIC_FE_ID_COUNT == FABRIC_FE_ID_FCC_FC_BASE + kMaxNumFcc * kFcAsicIdsPerRack);

int32_t empty_string(char *buf, uint32_t size) {
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API int32_t fabric_hal_get_asic_info_from_fe_id(fabric_fe_id_t fe_id, uint32_t asic_type, uint32_t *rack,
                                                       uint32_t *rack_kind, uint32_t *phy_slot, uint32_t *asic) {
    uint32_t r_rack, r_kind, r_slot, r_asic;
    if (fe_id < FABRIC_FE_ID_LCC_FC_BASE) {
        // line-card ASIC cores: two FIA cores per ASIC, 12 ids per slot
        uint32_t r = fe_id % kFabidsPerRack;
        r_rack = fe_id / kFabidsPerRack;
        r_kind = FABRIC_RACK_KIND_LCC;
        r_slot = r / fabric_hal_max_num_fabids_per_lc() + FABRIC_LC_PHY_SLOT_FIRST;
        r_asic = (r % fabric_hal_max_num_fabids_per_lc()) / fabric_hal_max_fia_cores_per_asic(asic_type);
    } else if (fe_id < FABRIC_FE_ID_FCC_FC_BASE) {
        uint32_t r = fe_id % FABRIC_FE_ID_LCC_FC_BASE;
        uint32_t s = r % kFcAsicIdsPerRack;
        r_rack = r / kFcAsicIdsPerRack;
        r_kind = FABRIC_RACK_KIND_LCC;
        r_slot = s / kFcAsicsPerSlot + FABRIC_FC_PHY_SLOT_FIRST;
        r_asic = s % kFcAsicsPerSlot;
    } else if (fe_id < FABRIC_FE_ID_COUNT) {
        uint32_t r = fe_id % FABRIC_FE_ID_FCC_FC_BASE;
        uint32_t s = r % kFcAsicIdsPerRack;
        nodeid_t rack_id;
        int rc = nodeid_rack_create(FABRIC_RACK_KIND_FCC, r / kFcAsicIdsPerRack, &rack_id);
        if (rc != 0) return rc;
        r_rack = rack_id;
        r_kind = FABRIC_RACK_KIND_FCC;
        r_slot = static_cast<uint32_t>(fabric_hal_log_to_phy_fc_slot(0, FABRIC_RACK_KIND_FCC));
        r_asic = s % kFccAsicsPerCard;
    } else {
        return -1;
    }
    *rack = r_rack;
    *rack_kind = r_kind;
    *phy_slot = r_slot;
    *asic = r_asic;
    return 0;
}

FABRIC_API int32_t fabric_hal_log_to_phy_fc_slot(int32_t log_slot, uint32_t rack_kind) {
    return rack_kind == FABRIC_RACK_KIND_LCC ? log_slot + FABRIC_FC_PHY_SLOT_FIRST : FABRIC_SLOT_NONE;
}

FABRIC_API int32_t fabric_hal_phy_to_log_fc_slot(int32_t phy_slot, uint32_t rack_kind) {
    return rack_kind == FABRIC_RACK_KIND_LCC ? phy_slot - FABRIC_FC_PHY_SLOT_FIRST : FABRIC_SLOT_NONE;
}

FABRIC_API int32_t fabric_hal_verify_phy_slot_num_fc(int32_t phy_slot, uint32_t rack_kind) {
    return rack_kind == FABRIC_RACK_KIND_LCC && phy_slot >= FABRIC_FC_PHY_SLOT_FIRST &&
           phy_slot <= FABRIC_FC_PHY_SLOT_LAST;
}

FABRIC_API int32_t fabric_hal_verify_log_slot_num_fc(int32_t log_slot, uint32_t rack_kind) {
    return rack_kind == FABRIC_RACK_KIND_LCC && static_cast<uint32_t>(log_slot) < FABRIC_NUM_FC_SLOTS;
}

FABRIC_API int32_t fabric_hal_get_last_log_slot_num_fc(uint32_t rack_kind) {
    return rack_kind == FABRIC_RACK_KIND_LCC ? FABRIC_NUM_FC_SLOTS - 1 : FABRIC_SLOT_NONE;
}

FABRIC_API int32_t fabric_hal_get_fc_phy_asic_loc(int32_t phy_slot, uint32_t rack_kind, uint32_t *base) {
    if (rack_kind == FABRIC_RACK_KIND_LCC) {
        *base = 0;
        return 1;
    }
    if (rack_kind == FABRIC_RACK_KIND_FCC) {
        *base = static_cast<uint32_t>(kFccAsicsPerCard * fabric_hal_phy_to_log_fc_slot(phy_slot, rack_kind));
        return 1;
    }
    return 0;
}

FABRIC_API int32_t fabric_hal_verify_phy_slot_num_lc(int32_t phy_slot) {
    return phy_slot >= FABRIC_LC_PHY_SLOT_FIRST && phy_slot <= FABRIC_LC_PHY_SLOT_LAST;
}

FABRIC_API int32_t fabric_hal_phy_to_log_lc_slot(int32_t phy_slot) { return phy_slot - FABRIC_LC_PHY_SLOT_FIRST; }

FABRIC_API int32_t fabric_hal_log_to_phy_lc_slot(int32_t log_slot) { return log_slot + FABRIC_LC_PHY_SLOT_FIRST; }

FABRIC_API int32_t fabric_hal_fia_phy_slot_to_asic_instances(int32_t phy_slot, int32_t asic) {
    return static_cast<int32_t>(fabric_hal_max_num_kestles_per_lc()) * fabric_hal_phy_to_log_lc_slot(phy_slot) + asic;
}

FABRIC_API int32_t fsdb_hal_get_lc_phy_to_log_asic_num(int32_t asic) {
    return asic >= 0 && asic < static_cast<int32_t>(fabric_hal_max_num_kestles_per_lc()) ? asic : -1;
}

FABRIC_API int32_t fabric_hal_get_far_end_instance(int32_t base, int32_t index) { return base + 4 * index; }

FABRIC_API uint32_t fabric_hal_asic_bitmap(uint32_t rack_kind) { return rack_kind != 0 ? 0x3u : 0x3fu; }

FABRIC_API uint32_t fabric_hal_slot_bitmap(void) { return 0; }

FABRIC_API int32_t fabric_hal_get_hwid(uint32_t, char *buf, uint32_t size) { return empty_string(buf, size); }

FABRIC_API int32_t fabric_hal_get_plx_bdf(uint32_t, char *buf, uint32_t size) { return empty_string(buf, size); }

FABRIC_API uint32_t fabric_hal_max_num_lcc(void) { return kMaxNumLcc; }
FABRIC_API uint32_t fabric_hal_max_num_fcc(void) { return kMaxNumFcc; }
FABRIC_API uint32_t fabric_hal_max_rack(void) { return kMaxNumLcc + kMaxNumFcc; }
FABRIC_API uint32_t fabric_hal_fcc_rack_end(void) { return NODEID_FCC_RACK_BASE + kMaxNumFcc; }
FABRIC_API uint32_t fabric_hal_max_num_lcs_per_lcc(void) { return FABRIC_NUM_LC_SLOTS; }
FABRIC_API uint32_t fabric_hal_max_num_fcs_per_lcc(void) { return FABRIC_NUM_FC_SLOTS; }
FABRIC_API uint32_t fabric_hal_max_num_fcs_per_fcc(void) { return 0; }
FABRIC_API uint32_t fabric_hal_max_num_kestles_per_lc(void) { return 6; }
FABRIC_API uint32_t fabric_hal_max_num_kestle_asics_per_rack(void) { return 0; }
FABRIC_API uint32_t fabric_hal_max_fia_cores_per_asic(uint32_t) { return kFiaCoresPerAsic; }
FABRIC_API uint32_t fabric_hal_max_num_fabids_per_rack(void) { return kFabidsPerRack; }
FABRIC_API uint32_t fabric_hal_max_num_fabids_per_lc(void) { return kFabidsPerLc; }
FABRIC_API uint32_t fabric_hal_fe_id_base_for_line_card_rack_fc(void) { return FABRIC_FE_ID_LCC_FC_BASE; }
FABRIC_API uint32_t fabric_hal_fe_id_base_for_fabric_card_rack_fc(void) { return FABRIC_FE_ID_FCC_FC_BASE; }
FABRIC_API uint32_t fabric_hal_total_fe_ids_in_system(void) { return FABRIC_FE_ID_COUNT; }
FABRIC_API uint32_t fabric_hal_s3_grps_max_in_rack(void) { return 4; }
FABRIC_API uint32_t fabric_hal_s3_grps_members_max(void) { return 24; }
FABRIC_API uint32_t fabric_hal_get_modid_count(const void *) { return fabric_hal_s3_grps_members_max(); }
FABRIC_API uint32_t fabric_hal_max_num_links_per_bport(void) { return 12; }
FABRIC_API uint32_t fabric_hal_get_unused_local_fap_in_lcc_rack(void) { return 1023; }
FABRIC_API uint32_t sfe_hal_get_rp1_slot(void) { return 28; }
FABRIC_API uint32_t fabric_hal_sfe_get_remote_rack_index(void) { return 255; }
FABRIC_API uint32_t fabric_hal_sfe_get_b2b_fe2_rack_num(void) { return 0; }

FABRIC_API int32_t sfe_hal_get_b2b_remote_rack_fapids(uint32_t **fapids) {
    *fapids = nullptr;
    return 0;
}

FABRIC_API uint32_t fabric_hal_virtual_FC_slot(void) { return 0; }
FABRIC_API uint32_t fabric_hal_virtual_LC_slot(void) { return 0; }
FABRIC_API uint32_t fabric_hal_get_fcc_hwid_sc(void) { return 0; }
FABRIC_API uint32_t fabric_hal_get_fcc_hwid_sc_proto(void) { return 0; }
FABRIC_API int32_t sfe_hal_get_fc_hwid(void) { return -1; }
FABRIC_API uint32_t fabric_hal_get_iofpga_asic_instance(void) { return 0; }

}  // extern "C"
