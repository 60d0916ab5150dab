// Encode and decode of the largest fabric database reports, full size, with
// libsorrin and with protobuf's generated code of the same file:
//   ReachMask    one ASIC's reach-mask report: the multicast mask and 768
//                unicast masks with three full words each (about 29 kB)
//   LinkStatus   a link status report of 192 link pairs with full identities
//   TopoUpdate   a topology update of 192 link pairs (six levels of nesting)
//                with the card state
//   CardUpdate   the same for a line card of three ASICs (576 pairs), also
//                the sender's way: first into the topology update's first
//                buffer (28056 bytes), then again at the length it reported;
//                and measured first, as a sender does once it has seen it long
#include <vector>

#include "codec_bench.hpp"
#include "sorrin/sorrin.gensc.h"
#include "sorrin/sorrin.pb.h"

namespace {

using namespace gensc_bench;

// Builds each report once and times both codecs on it. The fill_ helpers write one nested record
// each, from link state down to ASIC identity; reach_mask, link_status and build_topo_update put
// such records into lists, attach the lists to a Case and end with finish. The Case is static and
// stays for the whole run, so the Ours and Protobuf benchmarks of one report are handed the same
// object. Each BM_ function just pairs a case with the generated functions it needs and passes
// them to a helper of codec_bench.hpp.
constexpr uint32_t kMasks = 768;
constexpr uint32_t kPairs = 192;
constexpr uint32_t kCardPairs = 3 * kPairs;
constexpr size_t kTopoFirstBuffer = 28056;

// Sets fields and nothing else: the record that holds a must have gone through its init function
// before, as the callers here do with the outermost record.
void fill_asic(gensc_fsdb_asic_identity *a, uint32_t inst) {
    gensc_fsdb_asic_identity_set_rack_type(a, 1);
    gensc_fsdb_asic_identity_set_rack_num(a, 240);
    gensc_fsdb_asic_identity_set_slot_num(a, 3);
    gensc_fsdb_asic_identity_set_asic_instance(a, inst);
    gensc_fsdb_asic_identity_set_asic_type(a, 2);
}

// Fills one end of a link. The numbers derived from link make the list elements differ, while the
// remaining fields are the same in each. As with fill_asic, the enclosing record must already be
// initialized.
void fill_link(gensc_fsdb_link_identity *l, uint32_t link, uint32_t type) {
    // Spreads the links over instances 0 to 3 in turn: link 5 lands on instance 1, link 191 on
    // instance 3.
    fill_asic(gensc_fsdb_link_identity_get_asic_id(l), link % 4);
    gensc_fsdb_link_identity_set_link_type(l, type);
    gensc_fsdb_link_identity_set_link_stage(l, 2);
    gensc_fsdb_link_identity_set_link_num(l, link);
    gensc_fsdb_link_identity_set_cxp_cdr_info(l, 0xFFFFFF0Fu);
    gensc_fsdb_link_identity_set_phy_link_num(l, link + 3);
    gensc_fsdb_link_identity_set_link_pd_card_type(l, 4589088);
    gensc_fsdb_link_identity_set_major_hw_version(l, 2);
    gensc_fsdb_link_identity_set_minor_hw_version(l, 1);
    gensc_fsdb_link_identity_set_mux_en(l, false);
    gensc_fsdb_link_identity_set_con_mux_link_num(l, link);
    gensc_fsdb_link_identity_set_ext_rt_en(l, false);
    gensc_fsdb_link_identity_set_int_rt_en(l, false);
    gensc_fsdb_link_identity_set_mux_mode(l, 0);
    gensc_fsdb_link_identity_set_power_mode(l, 2);
}

// Returns the one reach-mask case, building it on the first call. The benchmarks call this as an
// argument, so the building is over before the helper they call starts its work.
auto &reach_mask() {
    static Case<gensc_fsdb_reach_mask_update_from_driver, sorrin::fsdb_reach_mask_update_from_driver> c;
    // Sized in full at once, so the element addresses stay put. The vector and asic are static
    // like the case, and so they live as long as the record they are attached to.
    static std::vector<gensc_s1_link_reach_mask> masks(kMasks);
    static gensc_s1_reacha_mask asic;
    static bool done = false;
    // A benchmark function may be entered several times while the library settles its iteration
    // count; later entries leave here with the finished case.
    if (done) return c;
    done = true;
    gensc_s1_reacha_mask_init(&asic);
    fill_asic(gensc_s1_reacha_mask_get_asic_id(&asic), 0);
    gensc_s1_link_reach_mask *mc = gensc_s1_reacha_mask_get_mc_reach_mask(&asic);
    // The three words together have 64 + 64 + 16 = 144 bits set.
    gensc_s1_link_reach_mask_set_link_mask0(mc, ~0ull);
    gensc_s1_link_reach_mask_set_link_mask1(mc, ~0ull);
    gensc_s1_link_reach_mask_set_link_mask2(mc, 0xffff);
    gensc_s1_reacha_mask_set_reach_version(&asic, 9);
    for (uint32_t i = 0; i < kMasks; ++i) {
        gensc_s1_link_reach_mask_init(&masks[i]);
        gensc_s1_link_reach_mask_set_fabid(&masks[i], i);
        // The words vary from element to element but stay nearly full: the two shifts take away at
        // most 6 and 4 bits. For i = 6 the second word is all ones shifted right by 6, and the
        // third is shifted left by 1.
        gensc_s1_link_reach_mask_set_link_mask0(&masks[i], ~0ull - i);
        gensc_s1_link_reach_mask_set_link_mask1(&masks[i], ~0ull >> (i % 7));
        gensc_s1_link_reach_mask_set_link_mask2(&masks[i], ~0ull << (i % 5));
    }
    gensc_s1_reacha_mask_set_uc_reach_mask(&asic, masks.data(), kMasks);
    gensc_fsdb_reach_mask_update_from_driver_init(&c.rec);
    // The list has a single element, so the address of asic serves as an array of length 1.
    gensc_fsdb_reach_mask_update_from_driver_set_s1_reach_info(&c.rec, &asic, 1);
    // finish is given the encoder and works on the record as it stands, so it has to come after
    // the last setter.
    finish(c, gensc_fsdb_reach_mask_update_from_driver_encode_ext);
    return c;
}

// Same build-once scheme as reach_mask. Each pair carries two full link identities, 384 in all for
// 192 pairs.
auto &link_status() {
    static Case<gensc_fsdb_link_status_update_from_driver, sorrin::fsdb_link_status_update_from_driver> c;
    static std::vector<gensc_fsdb_linkpair_oper_state_info> pairs(kPairs);
    static bool done = false;
    if (done) return c;
    done = true;
    for (uint32_t i = 0; i < kPairs; ++i) {
        gensc_fsdb_linkpair_oper_state_info *p = &pairs[i];
        // Must come before the get_ calls below, because fill_link writes straight into the
        // identities nested in this element.
        gensc_fsdb_linkpair_oper_state_info_init(p);
        fill_link(gensc_fsdb_linkpair_oper_state_info_get_rx_link_id(p), i, 2);
        gensc_fsdb_linkpair_oper_state_info_set_rx_oper_state(p, 1);
        gensc_fsdb_linkpair_oper_state_info_set_rx_error_state(p, 0);
        // Both ends of a pair have the same link number and differ in type: 2 for rx, 1 for tx.
        fill_link(gensc_fsdb_linkpair_oper_state_info_get_tx_link_id(p), i, 1);
        gensc_fsdb_linkpair_oper_state_info_set_tx_oper_state(p, 2);
        gensc_fsdb_linkpair_oper_state_info_set_tx_error_state(p, 0);
    }
    gensc_fsdb_link_status_update_from_driver_init(&c.rec);
    gensc_fsdb_link_status_update_from_driver_set_linkpair_oper(&c.rec, pairs.data(), kPairs);
    finish(c, gensc_fsdb_link_status_update_from_driver_encode_ext);
    return c;
}

// Fills one direction of a pair: the link itself, its neighbour and the states. type must be 1 or
// 2, since the neighbour's type is computed from it.
void fill_state(gensc_fsdb_link_state_info *s, uint32_t link, uint32_t type) {
    gensc_fsdb_link_connectivity_info *conn = gensc_fsdb_link_state_info_get_link_conn_info(s);
    fill_link(gensc_fsdb_link_connectivity_info_get_this_link(conn), link, type);
    // 3 - type swaps 1 and 2, so a link of type 2 gets a neighbour of type 1. The neighbour's
    // number is one higher; for link 191 it is 192, which is on instance 0 again.
    fill_link(gensc_fsdb_link_connectivity_info_get_neig_link(conn), link + 1, 3 - type);
    gensc_fsdb_link_state_info_set_admin_state(s, 0);
    gensc_fsdb_link_state_info_set_oper_state(s, 1);
    gensc_fsdb_link_state_info_set_error_state(s, 0);
    gensc_fsdb_link_state_info_set_fia_isolate(s, 0);
    gensc_fsdb_link_state_info_set_plane_num(s, link % 6);
}

using TopoCase = Case<gensc_fsdb_topo_update, sorrin::fsdb_topo_update>;

// Fills c.rec from vectors the caller has already sized: their sizes decide how many pairs and
// ASICs the report has. The caller also has to keep both vectors alive as long as c, which
// topo_case does by making all three static.
void build_topo_update(TopoCase &c, std::vector<gensc_fsdb_linkpair_state_info> &pairs,
                       std::vector<gensc_fsdb_card_asic_oper> &asics) {
    const uint32_t n = static_cast<uint32_t>(pairs.size());
    for (uint32_t i = 0; i < n; ++i) {
        gensc_fsdb_linkpair_state_info_init(&pairs[i]);
        // Each pair ends up with four link identities, this link and its neighbour for rx and for
        // tx, so 192 pairs hold 768 and 576 pairs hold 2304.
        fill_state(gensc_fsdb_linkpair_state_info_get_rx_link_state(&pairs[i]), i, 2);
        fill_state(gensc_fsdb_linkpair_state_info_get_tx_link_state(&pairs[i]), i, 1);
    }
    gensc_fsdb_topo_update_init(&c.rec);
    gensc_fsdb_topo_update_set_linkpair_info(&c.rec, pairs.data(), n);
    // cs leads into c.rec, so the card state can be filled only after topo_update_init above.
    gensc_fsdb_card_state *cs = gensc_fsdb_topo_update_get_card_state(&c.rec);
    gensc_fsdb_card_state_set_rack_num(cs, 240);
    gensc_fsdb_card_state_set_slot_num(cs, 3);
    // Taken from the vector, as is the list length below, so the stated count and the list agree
    // for 4 as well as for 3 ASICs.
    gensc_fsdb_card_state_set_num_asics(cs, static_cast<uint32_t>(asics.size()));
    gensc_fsdb_card_state_set_num_links(cs, kPairs);
    for (uint32_t i = 0; i < asics.size(); ++i) {
        gensc_fsdb_card_asic_oper_init(&asics[i]);
        gensc_fsdb_card_asic_oper_set_asic_num(&asics[i], i);
        gensc_fsdb_card_asic_oper_set_oper_state(&asics[i], 1);
    }
    gensc_fsdb_card_state_set_asic_oper(cs, asics.data(), static_cast<uint32_t>(asics.size()));
    gensc_fsdb_card_state_set_master_dev(cs, 0xffff);
    gensc_fsdb_card_state_set_npu_power_mode(cs, 0xffffffffu);
    gensc_fsdb_topo_update_set_status(&c.rec, 0);
    finish(c, gensc_fsdb_topo_update_encode_ext);
}

// One case per size, built on first use.
template <uint32_t kPairCount, uint32_t kAsicCount>
TopoCase &topo_case() {
    // Each pair of template arguments gets its own set of these statics, so the two sizes never
    // share a record. Two callers with the same arguments would share one.
    static TopoCase c;
    static std::vector<gensc_fsdb_linkpair_state_info> pairs(kPairCount);
    static std::vector<gensc_fsdb_card_asic_oper> asics(kAsicCount);
    static bool done = false;
    // The vectors are passed at their final size; build_topo_update fills the elements and does
    // not resize them.
    if (!done) build_topo_update(c, pairs, asics);
    done = true;
    return c;
}

// 192 pairs and 4 ASICs.
TopoCase &topo_update() { return topo_case<kPairs, 4>(); }
// 576 pairs and 3 ASICs, in the same record type, which is why the CardUpdate benchmarks use the
// topo_update functions.
TopoCase &card_update() { return topo_case<kCardPairs, 3>(); }

void BM_ReachMask_Encode_Ours(benchmark::State &s) {
    encode_ours(s, reach_mask(), gensc_fsdb_reach_mask_update_from_driver_encode_ext);
}
void BM_ReachMask_Encode_Protobuf(benchmark::State &s) { encode_pb(s, reach_mask()); }
void BM_ReachMask_Decode_Ours(benchmark::State &s) {
    // The decoder goes in together with the free function of the same record type; the two must be
    // changed as a pair.
    decode_ours<gensc_fsdb_reach_mask_update_from_driver>(s, reach_mask(),
                                                          gensc_fsdb_reach_mask_update_from_driver_decode_ext,
                                                          gensc_fsdb_reach_mask_update_from_driver_free_ext);
}
void BM_ReachMask_Decode_Protobuf(benchmark::State &s) {
    decode_pb<sorrin::fsdb_reach_mask_update_from_driver>(s, reach_mask());
}

void BM_LinkStatus_Encode_Ours(benchmark::State &s) {
    encode_ours(s, link_status(), gensc_fsdb_link_status_update_from_driver_encode_ext);
}
void BM_LinkStatus_Encode_Protobuf(benchmark::State &s) { encode_pb(s, link_status()); }
void BM_LinkStatus_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fsdb_link_status_update_from_driver>(s, link_status(),
                                                           gensc_fsdb_link_status_update_from_driver_decode_ext,
                                                           gensc_fsdb_link_status_update_from_driver_free_ext);
}
void BM_LinkStatus_Decode_Protobuf(benchmark::State &s) {
    decode_pb<sorrin::fsdb_link_status_update_from_driver>(s, link_status());
}

void BM_TopoUpdate_Encode_Ours(benchmark::State &s) {
    encode_ours(s, topo_update(), gensc_fsdb_topo_update_encode_ext);
}
void BM_TopoUpdate_Encode_Protobuf(benchmark::State &s) { encode_pb(s, topo_update()); }
void BM_TopoUpdate_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fsdb_topo_update>(s, topo_update(), gensc_fsdb_topo_update_decode_ext,
                                        gensc_fsdb_topo_update_free_ext);
}
void BM_TopoUpdate_Decode_Protobuf(benchmark::State &s) { decode_pb<sorrin::fsdb_topo_update>(s, topo_update()); }

void BM_CardUpdate_Encode_Ours(benchmark::State &s) {
    encode_ours(s, card_update(), gensc_fsdb_topo_update_encode_ext);
}
void BM_CardUpdate_Encode_Protobuf(benchmark::State &s) { encode_pb(s, card_update()); }
// The sender's ways have no protobuf counterpart: no ratio is taken of them.
void BM_CardUpdate_SenderGrown(benchmark::State &s) {
    // Uses the same encoder as the plain encode benchmark, with the size of the first buffer as an
    // additional argument.
    encode_grown(s, card_update(), gensc_fsdb_topo_update_encode_ext, kTopoFirstBuffer);
}
void BM_CardUpdate_SenderMeasured(benchmark::State &s) {
    encode_measured(s, card_update(), gensc_fsdb_topo_update_encode_ext);
}
void BM_CardUpdate_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fsdb_topo_update>(s, card_update(), gensc_fsdb_topo_update_decode_ext,
                                        gensc_fsdb_topo_update_free_ext);
}
void BM_CardUpdate_Decode_Protobuf(benchmark::State &s) { decode_pb<sorrin::fsdb_topo_update>(s, card_update()); }

// The library runs benchmarks in the order of registration by default, which puts each Ours result
// next to its Protobuf counterpart in the report.
BENCHMARK(BM_ReachMask_Encode_Ours);
BENCHMARK(BM_ReachMask_Encode_Protobuf);
BENCHMARK(BM_ReachMask_Decode_Ours);
BENCHMARK(BM_ReachMask_Decode_Protobuf);
BENCHMARK(BM_LinkStatus_Encode_Ours);
BENCHMARK(BM_LinkStatus_Encode_Protobuf);
BENCHMARK(BM_LinkStatus_Decode_Ours);
BENCHMARK(BM_LinkStatus_Decode_Protobuf);
BENCHMARK(BM_TopoUpdate_Encode_Ours);
BENCHMARK(BM_TopoUpdate_Encode_Protobuf);
BENCHMARK(BM_TopoUpdate_Decode_Ours);
BENCHMARK(BM_TopoUpdate_Decode_Protobuf);
BENCHMARK(BM_CardUpdate_Encode_Ours);
BENCHMARK(BM_CardUpdate_Encode_Protobuf);
BENCHMARK(BM_CardUpdate_SenderGrown);
BENCHMARK(BM_CardUpdate_SenderMeasured);
BENCHMARK(BM_CardUpdate_Decode_Ours);
BENCHMARK(BM_CardUpdate_Decode_Protobuf);

}  // namespace
