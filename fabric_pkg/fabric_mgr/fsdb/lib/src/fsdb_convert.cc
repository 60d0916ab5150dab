// Identities and reach masks between the records and the message types.
#include "fsdb_lib.h"
#include "sorrin/sorrin.gensc.h"

namespace {

// Platform card types whose links carry the mux and retimer fields.
bool carries_mux_fields(uint32_t pd_card_type) {
    // The test compares the whole value, so a neighbour such as 0x460622 does not match. Only the
    // send direction, fsdb_nexi_set_link_id, consults it.
    return pd_card_type == 0x460620 || pd_card_type == 0x460621 || pd_card_type == 0x460626;
}

}  // namespace

FABRIC_API void fsdb_nexi_set_asic_id(gensc_fsdb_asic_identity *m, const fsdb_asic_id *id) {
    gensc_fsdb_asic_identity_set_rack_type(m, id->rack_type);
    gensc_fsdb_asic_identity_set_rack_num(m, id->rack_num);
    gensc_fsdb_asic_identity_set_slot_num(m, id->slot_num);
    gensc_fsdb_asic_identity_set_asic_instance(m, id->asic_instance);
    gensc_fsdb_asic_identity_set_asic_type(m, id->asic_type);
}

// Plain copy without range checks: rack, slot and ASIC numbers come out exactly as the message
// held them, so they must pass a lookup before they index a record array.
FABRIC_API void fsdb_nexi_get_asic_id(fsdb_asic_id *id, const gensc_fsdb_asic_identity *m) {
    id->rack_type = m->rack_type;
    id->rack_num = m->rack_num;
    id->slot_num = m->slot_num;
    id->asic_instance = m->asic_instance;
    id->asic_type = m->asic_type;
}

// Expects an initialised message, since the mux and retimer fields are written for some card types
// only and otherwise keep what m already held.
FABRIC_API void fsdb_nexi_set_link_id(gensc_fsdb_link_identity *m, const fsdb_link_id *l) {
    gensc_fsdb_asic_identity asic;
    // The nested identity is built in a local first, and the initialisation gives it a defined
    // state before the setters fill it in.
    gensc_fsdb_asic_identity_init(&asic);
    fsdb_nexi_set_asic_id(&asic, &l->asic_id);
    gensc_fsdb_link_identity_set_asic_id(m, &asic);
    gensc_fsdb_link_identity_set_link_type(m, l->link_type);
    gensc_fsdb_link_identity_set_link_stage(m, l->link_stage);
    gensc_fsdb_link_identity_set_link_num(m, l->link_num);
    gensc_fsdb_link_identity_set_phy_link_num(m, l->phy_link_num);
    gensc_fsdb_link_identity_set_cxp_type(m, l->cxp_type);
    gensc_fsdb_link_identity_set_cxp_oper_type(m, l->cxp_oper_type);
    gensc_fsdb_link_identity_set_link_pd_card_type(m, l->link_pd_card_type);
    gensc_fsdb_link_identity_set_major_hw_version(m, l->major_hw_version);
    gensc_fsdb_link_identity_set_minor_hw_version(m, l->minor_hw_version);
    gensc_fsdb_link_identity_set_power_mode(m, l->power_mode);
    // Layout: fiber in bits 0-3, CXP instance in 8-15, receive lane in 16-19, transmit lane in
    // 20-23, CDR instance in 24-31; bits 4-7 stay zero. Fiber 5, instance 3, receive lane 2,
    // transmit lane 7 and CDR 1 give 0x01720305. Larger values are cut to their field's width, so
    // fiber 16 would travel as 0.
    const uint32_t cxp_cdr = (l->cxp_fiber_id & 0xfu) | ((l->cxp_instance << 8) & 0xff00u) |
                             ((l->rx_cdr_lane_id << 16) & 0xf0000u) | ((l->tx_cdr_lane_id << 20) & 0xf00000u) |
                             (l->cdr_instance << 24);
    gensc_fsdb_link_identity_set_cxp_cdr_info(m, cxp_cdr);
    // A field meant for every card type has to be set above this return.
    if (!carries_mux_fields(l->link_pd_card_type)) return;
    // Only the low eight bits of mux_en decide, whereas the retimer enables below test the whole
    // value.
    gensc_fsdb_link_identity_set_mux_en(m, (l->mux_en & 0xffu) != 0);
    gensc_fsdb_link_identity_set_src_mux_inst(m, l->src_mux_inst);
    gensc_fsdb_link_identity_set_src_mux_link_num(m, l->src_mux_link_num);
    gensc_fsdb_link_identity_set_con_mux_inst(m, l->con_mux_inst);
    gensc_fsdb_link_identity_set_con_mux_link_num(m, l->con_mux_link_num);
    gensc_fsdb_link_identity_set_ext_rt_en(m, l->ext_rt_en != 0);
    gensc_fsdb_link_identity_set_int_rt_en(m, l->int_rt_en != 0);
    gensc_fsdb_link_identity_set_src_rt_num(m, l->src_rt_num);
    gensc_fsdb_link_identity_set_src_rt_port(m, l->src_rt_port);
    gensc_fsdb_link_identity_set_con_rt_num(m, l->con_rt_num);
    gensc_fsdb_link_identity_set_con_rt_port(m, l->con_rt_port);
    gensc_fsdb_link_identity_set_mux_mode(m, l->mux_mode);
}

// Writes no mux or retimer field, so those in l keep their earlier contents.
FABRIC_API void fsdb_nexi_get_link_id(fsdb_link_id *l, const gensc_fsdb_link_identity *m) {
    fsdb_nexi_get_asic_id(&l->asic_id, &m->asic_id);
    l->link_type = m->link_type;
    l->link_stage = m->link_stage;
    l->link_num = m->link_num;
    l->phy_link_num = m->phy_link_num;
    l->link_pd_card_type = m->link_pd_card_type;
    l->major_hw_version = m->major_hw_version;
    l->minor_hw_version = m->minor_hw_version;
    l->power_mode = m->power_mode;
    l->cxp_type = m->cxp_type;
    l->cxp_oper_type = m->cxp_oper_type;
    // Reverses the packing of fsdb_nexi_set_link_id, and the two layouts must change together:
    // 0x01720305 yields instance 3, fiber 5, CDR 1, receive lane 2 and transmit lane 7.
    const uint32_t c = m->cxp_cdr_info;
    l->cxp_instance = (c >> 8) & 0xffu;
    l->cxp_fiber_id = c & 0xfu;
    // No mask needed: the unsigned shift leaves just the top eight bits.
    l->cdr_instance = c >> 24;
    l->rx_cdr_lane_id = (c >> 16) & 0xfu;
    l->tx_cdr_lane_id = (c >> 20) & 0xfu;
}

// Writes three mask words; link_mask3 of the message is left as the caller had it.
FABRIC_API void fsdb_nexi_set_s1_link_reach_mask(gensc_s1_link_reach_mask *m, uint64_t mask0, uint64_t mask1,
                                                 uint64_t mask2, uint32_t fabid) {
    gensc_s1_link_reach_mask_set_fabid(m, fabid);
    gensc_s1_link_reach_mask_set_link_mask0(m, mask0);
    gensc_s1_link_reach_mask_set_link_mask1(m, mask1);
    gensc_s1_link_reach_mask_set_link_mask2(m, mask2);
}

FABRIC_API void fsdb_nexi_get_s1_link_reach_mask(fsdb_reach_mask *r, const gensc_s1_link_reach_mask *m) {
    r->fabid = m->fabid;
    r->link_mask[0] = m->link_mask0;
    r->link_mask[1] = m->link_mask1;
    r->link_mask[2] = m->link_mask2;
    // The fourth word is read too, although the setter above takes no value for it.
    r->link_mask[3] = m->link_mask3;
}

FABRIC_API void fsdb_get_link_info_from_resp(fsdb_link_db *l, const gensc_fsdb_link_state_info *m) {
    l->admin_state = m->admin_state;
    l->oper_state = m->oper_state;
    l->error_state = m->error_state;
    // Any non-zero value is stored as 1.
    l->fia_isolation = m->fia_isolate != 0 ? 1 : 0;
    // Both ends are overwritten in place, apart from their mux and retimer fields, which
    // fsdb_nexi_get_link_id leaves alone.
    fsdb_nexi_get_link_id(&l->this_link, &m->link_conn_info.this_link);
    fsdb_nexi_get_link_id(&l->neig_link, &m->link_conn_info.neig_link);
}
