// Encode and decode of the aggregator's largest messages, full size, with
// libpelmar (its counters encoded by libsorrin) and with protobuf's
// generated code of the same file:
//   PlaneStats   the plane statistics for the standby: 13 planes with their
//                counters and saved counters, the 13 plane states and the
//                errors of 16 ASICs
//   BundleReport the bundle ports of a rack full of fabric cards for the
//                standby: 16 cards of 48 ports, counters, saved counters and
//                the status of each port
#include <vector>

#include "codec_bench.hpp"
#include "pelmar/pelmar.gensc.h"
#include "pelmar/pelmar.pb.h"

namespace {

using namespace gensc_bench;

constexpr uint32_t kPlanes = 13;
constexpr uint32_t kAsics = 16;
constexpr uint32_t kCards = 16;
constexpr uint32_t kPorts = 48;

// Fills one set of plane counters from a seed, so that equal seeds give equal records. It does not
// initialise the target; the caller does that through the enclosing record. plane_stats() passes
// seeds 1 to 13 for the current counters and 101 to 113 for the saved ones, so the two sets
// differ.
void fill_plane_stats(gensc_fsdb_plane_stats *s, uint64_t seed) {
    // Wraps modulo 2^64, which spreads even small seeds over the full width of the counter.
    gensc_fsdb_plane_stats_set_rx_data_cells(s, 0x9e3779b97f4a7c15ull * seed);
    gensc_fsdb_plane_stats_set_tx_data_cells(s, 0x9e3779b97f4a7c15ull * seed + 977);
    gensc_fsdb_plane_stats_set_rx_ce_cells(s, seed * 1231);
    gensc_fsdb_plane_stats_set_rx_uce_cells(s, seed * 7);
    gensc_fsdb_plane_stats_set_rx_pe_cells(s, 0);
    // The casts lose nothing for the seeds in use: the largest, 113, gives 3503 here and 1921 on
    // the next line.
    gensc_fsdb_plane_stats_set_drop_cells1(s, static_cast<uint32_t>(seed * 31));
    gensc_fsdb_plane_stats_set_drop_cells2(s, static_cast<uint32_t>(seed * 17));
    gensc_fsdb_plane_stats_set_error_mask(s, 0x5);
    gensc_fsdb_plane_stats_set_error_time(s, 1767000000 + seed);
    gensc_fsdb_plane_stats_set_spare1(s, 1766000000 + seed);
    gensc_fsdb_plane_stats_set_spare2(s, 3);
    // Pushes the value past 32 bits: seed 1 gives 2^33, and seed 113 still stays below 2^40.
    gensc_fsdb_plane_stats_set_aux_counter(s, seed << 33);
}

// Port counterpart of fill_plane_stats, with the same need for an initialised target.
// bundle_report() passes seeds 1 to 768 for the current counters and 5001 to 5768 for the saved
// ones.
void fill_bport_stats(gensc_fsdb_bport_stats *s, uint64_t seed) {
    gensc_fsdb_bport_stats_set_rx_data_cells(s, 0x9e3779b97f4a7c15ull * seed);
    gensc_fsdb_bport_stats_set_tx_data_cells(s, 0x9e3779b97f4a7c15ull * seed + 977);
    gensc_fsdb_bport_stats_set_rx_ce_cells(s, seed * 1231);
    gensc_fsdb_bport_stats_set_rx_uce_cells(s, seed * 7);
    gensc_fsdb_bport_stats_set_rx_pe_cells(s, 0);
    gensc_fsdb_bport_stats_set_last_clear(s, 1767000000 + seed);
}

// Gives the three counts different values: seed 0 yields 3 up, 0 someup and 1 down.
void fill_counts(gensc_plane_cnt *c, uint32_t seed) {
    gensc_plane_cnt_set_up_cnt(c, seed + 3);
    gensc_plane_cnt_set_someup_cnt(c, seed);
    gensc_plane_cnt_set_down_cnt(c, seed + 1);
}

// Builds the standby notification for the planes once and returns the same object afterwards. The
// three vectors are static because the record receives their addresses, and they are sized up
// front, so element pointers taken while filling stay valid. As with any unguarded done flag, the
// first call has to come from a single thread.
auto &plane_stats() {
    static Case<gensc_fsdb_plane_stats_standby_notify, pelmar::fsdb_plane_stats_standby_notify> c;
    static std::vector<gensc_fsdb_plane_stats_standby> stats(kPlanes);
    static std::vector<gensc_fsdbagg_plane_status> status(kPlanes);
    static std::vector<gensc_fsdb_asic_internal_error> errors(kAsics);
    static bool done = false;
    if (done) return c;
    done = true;
    for (uint32_t p = 0; p < kPlanes; ++p) {
        // The init has to precede the fills below, which write through pointers to records nested
        // in this element.
        gensc_fsdb_plane_stats_standby_init(&stats[p]);
        gensc_fsdb_plane_stats_standby_set_plane_id(&stats[p], p);
        fill_plane_stats(gensc_fsdb_plane_stats_standby_get_stats(&stats[p]), p + 1);
        // The offset of 100 keeps the saved counters apart from the current ones: plane 0 uses
        // seeds 1 and 101.
        fill_plane_stats(gensc_fsdb_plane_stats_standby_get_saved_stats(&stats[p]), p + 101);
        gensc_fsdbagg_plane_status_init(&status[p]);
        gensc_fsdbagg_plane_status_set_plane_id(&status[p], p);
        gensc_fsdbagg_plane_status_set_uc_plane_state(&status[p], 3);
        gensc_fsdbagg_plane_status_set_mc_plane_state(&status[p], 2);
        fill_counts(gensc_fsdbagg_plane_status_get_uc_cnt(&status[p]), p);
        fill_counts(gensc_fsdbagg_plane_status_get_mc_cnt(&status[p]), p + 7);
    }
    for (uint32_t a = 0; a < kAsics; ++a) {
        gensc_fsdb_asic_internal_error_init(&errors[a]);
        // Points at the identity nested in errors[a], so the setters below change the array
        // element directly.
        gensc_fsdb_asic_identity *id = gensc_fsdb_asic_internal_error_get_asic(&errors[a]);
        gensc_fsdb_asic_identity_set_rack_type(id, 2);
        gensc_fsdb_asic_identity_set_rack_num(id, 240);
        // Quotient and remainder give each ASIC its own slot and instance pair, four to a slot: a
        // = 6 becomes slot 1, instance 2.
        gensc_fsdb_asic_identity_set_slot_num(id, a / 4);
        gensc_fsdb_asic_identity_set_asic_instance(id, a % 4);
        gensc_fsdb_asic_identity_set_asic_type(id, 2);
        gensc_fsdb_asic_internal_error_set_error_mask(&errors[a], 0x11);
        gensc_fsdb_asic_internal_error_set_error_time(&errors[a], 1767000000 + a);
    }
    gensc_fsdb_plane_stats_standby_notify_init(&c.rec);
    gensc_fsdb_plane_stats_standby_notify_set_plane_stats(&c.rec, stats.data(), kPlanes);
    // This array has its own length, 16 entries against the 13 of the two plane arrays, so the
    // counts are not interchangeable.
    gensc_fsdb_plane_stats_standby_notify_set_asic_error(&c.rec, errors.data(), kAsics);
    gensc_fsdb_plane_stats_standby_notify_set_plane_status(&c.rec, status.data(), kPlanes);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_in_progress(&c.rec, true);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_current_plane(&c.rec, 4);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_planes_required(&c.rec, 9);
    gensc_fsdb_plane_stats_standby_notify_set_ppu_force(&c.rec, false);
    // Comes after the last setter, so that finish gets the record with all three arrays attached.
    finish(c, gensc_fsdb_plane_stats_standby_notify_encode_ext);
    return c;
}

// Builds the port report once, in the manner of plane_stats(). Two parallel arrays of 16 * 48 =
// 768 entries hold the counters and the status, and index i means the same port in both.
auto &bundle_report() {
    static Case<gensc_fsdb_bport_stats_standby_notify, pelmar::fsdb_bport_stats_standby_notify> c;
    static std::vector<gensc_fsdb_bport_stats_standby> stats(kCards * kPorts);
    static std::vector<gensc_fsdb_bport_status> status(kCards * kPorts);
    static bool done = false;
    if (done) return c;
    done = true;
    for (uint32_t i = 0; i < kCards * kPorts; ++i) {
        // Splits the flat index into card and port: i = 100 is slot 2, port 4. The divisor has to
        // be the ports per card, or pairs would repeat.
        const uint32_t slot = i / kPorts, port = i % kPorts;
        gensc_fsdb_bport_stats_standby *s = &stats[i];
        gensc_fsdb_bport_stats_standby_init(s);
        gensc_fsdb_bport_stats_standby_set_rack_num(s, 240);
        gensc_fsdb_bport_stats_standby_set_slot_num(s, slot);
        gensc_fsdb_bport_stats_standby_set_bport_id(s, port);
        fill_bport_stats(gensc_fsdb_bport_stats_standby_get_stats(s), i + 1);
        fill_bport_stats(gensc_fsdb_bport_stats_standby_get_saved_stats(s), i + 5001);
        gensc_fsdb_bport_status *t = &status[i];
        gensc_fsdb_bport_status_init(t);
        gensc_fsdb_bport_status_set_rack_num(t, 240);
        gensc_fsdb_bport_status_set_slot_num(t, slot);
        gensc_fsdb_bport_status_set_bport_id(t, port);
        gensc_fsdb_bport_status_set_num_links(t, 12);
        // Runs through 0, 1 and 2, so it stays below the 12 links of the port.
        gensc_fsdb_bport_status_set_down_links(t, port % 3);
        // Alternates between 1 and 2 and is never 0.
        gensc_fsdb_bport_status_set_bport_role(t, 1 + port % 2);
        // There are more cards than planes, so slots 13, 14 and 15 wrap round to planes 0, 1 and
        // 2.
        gensc_fsdb_bport_status_set_plane_id(t, slot % kPlanes);
        // Twelve ports go to each instance, which gives 0 to 3 for the 48 ports of a card.
        gensc_fsdb_bport_status_set_asic_instance(t, port / 12);
        // Steps by the 12 links of a port, so the link ranges within one instance do not overlap:
        // port 14 is instance 1 and starts at link 24, port 15 at 36.
        gensc_fsdb_bport_status_set_link_num(t, (port % 12) * 12);
        gensc_fsdb_bport_status_set_oper_state(t, 1);
        gensc_fsdb_bport_status_set_admin_state(t, 0);
        gensc_fsdb_bport_status_set_downed_link_state(t, 1);
    }
    gensc_fsdb_bport_stats_standby_notify_init(&c.rec);
    // Both counts must equal the vector sizes, which use the same product.
    gensc_fsdb_bport_stats_standby_notify_set_bport_stats(&c.rec, stats.data(), kCards * kPorts);
    gensc_fsdb_bport_stats_standby_notify_set_bport_status(&c.rec, status.data(), kCards * kPorts);
    finish(c, gensc_fsdb_bport_stats_standby_notify_encode_ext);
    return c;
}

void BM_PlaneStats_Encode_Ours(benchmark::State &s) {
    encode_ours(s, plane_stats(), gensc_fsdb_plane_stats_standby_notify_encode_ext);
}
// The protobuf type is not named here; it follows from the second template argument of the Case
// that plane_stats() returns.
void BM_PlaneStats_Encode_Protobuf(benchmark::State &s) { encode_pb(s, plane_stats()); }
// The free function goes in beside the decoder because a decoded record may own memory from the
// allocator. Both must belong to the record type named in the template argument.
void BM_PlaneStats_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fsdb_plane_stats_standby_notify>(s, plane_stats(),
                                                       gensc_fsdb_plane_stats_standby_notify_decode_ext,
                                                       gensc_fsdb_plane_stats_standby_notify_free_ext);
}
void BM_PlaneStats_Decode_Protobuf(benchmark::State &s) {
    decode_pb<pelmar::fsdb_plane_stats_standby_notify>(s, plane_stats());
}

void BM_BundleReport_Encode_Ours(benchmark::State &s) {
    encode_ours(s, bundle_report(), gensc_fsdb_bport_stats_standby_notify_encode_ext);
}
void BM_BundleReport_Encode_Protobuf(benchmark::State &s) { encode_pb(s, bundle_report()); }
void BM_BundleReport_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fsdb_bport_stats_standby_notify>(s, bundle_report(),
                                                       gensc_fsdb_bport_stats_standby_notify_decode_ext,
                                                       gensc_fsdb_bport_stats_standby_notify_free_ext);
}
// Takes its input from the same bundle_report() object as the other three bundle benchmarks, so
// the results of the two codecs can be compared.
void BM_BundleReport_Decode_Protobuf(benchmark::State &s) {
    decode_pb<pelmar::fsdb_bport_stats_standby_notify>(s, bundle_report());
}

// The BENCHMARK macro registers through static objects at program start, before any record is
// built; the builders run only when a benchmark does.
BENCHMARK(BM_PlaneStats_Encode_Ours);
BENCHMARK(BM_PlaneStats_Encode_Protobuf);
BENCHMARK(BM_PlaneStats_Decode_Ours);
BENCHMARK(BM_PlaneStats_Decode_Protobuf);
BENCHMARK(BM_BundleReport_Encode_Ours);
BENCHMARK(BM_BundleReport_Encode_Protobuf);
BENCHMARK(BM_BundleReport_Decode_Ours);
BENCHMARK(BM_BundleReport_Decode_Protobuf);

}  // namespace
