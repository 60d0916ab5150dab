// Encode and decode of the largest fgid messages, full size, with libnarvel
// and with protobuf's generated code of the same file:
//   Download   one rack's download of 1024 changed fgids to a driver
//   ProgErr    a consistency query over 8192 fgids with every bitmap word
#include <vector>

#include "codec_bench.hpp"
#include "narvel/narvel.gensc.h"
#include "narvel/narvel.pb.h"

namespace {

using namespace gensc_bench;

constexpr uint32_t kDownloadFgids = 1024;
// A multiple of 64, so one bit per fgid fills whole words: 8192 / 64 = 128.
constexpr uint32_t kRangeFgids = 8192;

// Builds the download record on the first call and returns that same object on later ones, so the
// encode and decode benchmarks share one input. The value array and the rdv are static because the
// record is handed their addresses and outlives the call. The plain done flag means the first call
// has to come from a single thread.
auto &download() {
    static Case<gensc_fgid_download, narvel::fgid_download> c;
    static std::vector<gensc_fgid_value> values(kDownloadFgids);
    static gensc_fgid_rdv rdv;
    static bool done = false;
    if (done) return c;
    done = true;
    gensc_fgid_download_init(&c.rec);
    gensc_fgid_download_set_rack(&c.rec, 0);
    gensc_fgid_download_set_ack_type(&c.rec, 1);
    gensc_fgid_rdv_init(&rdv);
    gensc_fgid_rdv_set_client(&rdv, 3);
    gensc_fgid_rdv_set_rack(&rdv, 0);
    gensc_fgid_rdv_set_frdv(&rdv, 123456);
    gensc_fgid_rdv_set_drdv(&rdv, 123455);
    gensc_fgid_rdv_set_idt(&rdv, true);
    gensc_fgid_download_set_rdvs(&c.rec, &rdv, 1);
    for (uint32_t i = 0; i < kDownloadFgids; ++i) {
        gensc_fgid_value_init(&values[i]);
        gensc_fgid_value_set_fgid(&values[i], 0x10000 + i);
        // Unsigned multiplication wraps modulo 2^64, and the odd factor keeps the products
        // distinct and nonzero: i = 1 gives 0x3c6ef372fe94f82a.
        gensc_fgid_value_set_bitmap(&values[i], 0x9e3779b97f4a7c15ull * (i + 1));
        gensc_fgid_value_set_is_remote_rack(&values[i], (i & 1) != 0);
        // The modulo keeps the shift below 64, where it would be undefined. The mask shrinks from
        // 64 set bits at i = 0 to one at i = 63, then starts again.
        gensc_fgid_value_set_bitmap_ext(&values[i], ~0ull >> (i % 64));
        // Shifts stop at 59, so all four bits stay inside the word: i = 59 sets bits 59 to 62, and
        // i = 60 is back at bits 0 to 3.
        gensc_fgid_value_set_fcc_bitmap(&values[i], 0xfull << (i % 60));
    }
    gensc_fgid_download_set_fgid_values(&c.rec, values.data(), kDownloadFgids);
    finish(c, gensc_fgid_download_encode_ext);
    return c;
}

auto &prog_err() {
    static Case<gensc_fgid_prog_err_list_request, narvel::fgid_prog_err_list_request> c;
    // The first two arrays hold one word per fgid, while remote is sized by bits and comes to 8192
    // / 64 + 1 = 129 words.
    static std::vector<uint64_t> bitmaps(kRangeFgids), ext(kRangeFgids), remote(kRangeFgids / 64 + 1);
    static bool done = false;
    if (done) return c;
    done = true;
    for (uint32_t i = 0; i < kRangeFgids; ++i) {
        bitmaps[i] = 0x9e3779b97f4a7c15ull * (i + 1);
        ext[i] = ~0ull >> (i % 64);
    }
    // Sets the odd bits of each word, the same alternation that download() makes with i & 1.
    for (auto &w : remote) w = 0xaaaaaaaaaaaaaaaaull;
    gensc_fgid_prog_err_list_request_init(&c.rec);
    gensc_fgid_prog_err_list_request_set_rack(&c.rec, 0);
    gensc_fgid_prog_err_list_request_set_start_fgid(&c.rec, 0x10000);
    // The last fgid of the range itself, 0x11fff, so that start and end counted together span 8192
    // fgids, one per bitmap word.
    gensc_fgid_prog_err_list_request_set_end_fgid(&c.rec, 0x10000 + kRangeFgids - 1);
    gensc_fgid_prog_err_list_request_set_bitmaps(&c.rec, bitmaps.data(), kRangeFgids);
    gensc_fgid_prog_err_list_request_set_remote_rack_bitmap(&c.rec, remote.data(),
                                                            static_cast<uint32_t>(remote.size()));
    gensc_fgid_prog_err_list_request_set_bitmaps_ext(&c.rec, ext.data(), kRangeFgids);
    finish(c, gensc_fgid_prog_err_list_request_encode_ext);
    return c;
}

// The record is built while the arguments are evaluated, before encode_ours starts, so the cost of
// filling it stays out of any loop in there.
void BM_Download_Encode_Ours(benchmark::State &s) { encode_ours(s, download(), gensc_fgid_download_encode_ext); }
void BM_Download_Encode_Protobuf(benchmark::State &s) { encode_pb(s, download()); }
void BM_Download_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fgid_download>(s, download(), gensc_fgid_download_decode_ext, gensc_fgid_download_free_ext);
}
void BM_Download_Decode_Protobuf(benchmark::State &s) { decode_pb<narvel::fgid_download>(s, download()); }

void BM_ProgErr_Encode_Ours(benchmark::State &s) {
    encode_ours(s, prog_err(), gensc_fgid_prog_err_list_request_encode_ext);
}
void BM_ProgErr_Encode_Protobuf(benchmark::State &s) { encode_pb(s, prog_err()); }
void BM_ProgErr_Decode_Ours(benchmark::State &s) {
    decode_ours<gensc_fgid_prog_err_list_request>(s, prog_err(), gensc_fgid_prog_err_list_request_decode_ext,
                                                  gensc_fgid_prog_err_list_request_free_ext);
}
void BM_ProgErr_Decode_Protobuf(benchmark::State &s) { decode_pb<narvel::fgid_prog_err_list_request>(s, prog_err()); }

}  // namespace

// Benchmarks run in the order of registration. Each one calls its own builder, so a filter may
// pick any of them alone.
BENCHMARK(BM_Download_Encode_Ours);
BENCHMARK(BM_Download_Encode_Protobuf);
BENCHMARK(BM_Download_Decode_Ours);
BENCHMARK(BM_Download_Decode_Protobuf);
BENCHMARK(BM_ProgErr_Encode_Ours);
BENCHMARK(BM_ProgErr_Encode_Protobuf);
BENCHMARK(BM_ProgErr_Decode_Ours);
BENCHMARK(BM_ProgErr_Decode_Protobuf);
