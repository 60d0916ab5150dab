// The download of a full rack table to six drivers (the catch-up walk a
// registration or the consistency check starts), against encoding and
// sending the same messages alone. The senders here encode as the stub does
// (a first attempt in the catalogue's first buffer, then one at the exact
// size) and hand the frame to a stand-in transport that copies it; the rest
// of the "fgid_driver" stubs do nothing. Run by hand; the walk should stay
// within twice the encoding alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fabric_quenby_private.h"
#include "fgid_prog.h"
#include "fgid_stub_api.h"

// The manager handles this type only through pointers, so the benchmark is free to define it as it
// likes.
struct fgid_driver_client_handle {
    int id;
};
struct fgid_driver_server_handle {
    int id;
};

namespace {

constexpr size_t kFirstBuffer = 3752;  // the download's first buffer in the catalogue
constexpr uint32_t kDrivers = 6;
constexpr uint32_t kFirstFgid = 16384;  // the SDR pool, every fgid of it in use

// Kept between sends so that their capacity is reused; after the first few messages the timed
// loops no longer pay for allocating them.
std::vector<uint8_t> g_buffer, g_wire;
// Bytes sent since it was last zeroed. Each benchmark zeroes it right before its timed loop.
size_t g_bytes;

// The encoder returns the size the message needs even when the buffer is too small. If it returns
// 5000 for the 3752-byte buffer, the buffer is resized to 5000, the message is encoded a second
// time, and those 5000 bytes are copied and counted.
int encode_and_send(const gensc_fgid_download *m) {
    g_buffer.resize(kFirstBuffer);
    size_t n = gensc_fgid_download_encode_ext(m, g_buffer.data(), g_buffer.size(), nullptr, nullptr, 0);
    if (n > kFirstBuffer) {
        g_buffer.resize(n);
        n = gensc_fgid_download_encode_ext(m, g_buffer.data(), g_buffer.size(), nullptr, nullptr, 0);
    }
    // Only ever grows, so after the largest message has passed there is no resizing left, just the
    // copy.
    if (g_wire.size() < n) g_wire.resize(n);
    memcpy(g_wire.data(), g_buffer.data(), n);
    g_bytes += n;
    // Nothing reads the copied bytes, so without this the compiler could drop the copy and the
    // send would look too cheap.
    benchmark::DoNotOptimize(g_wire.data());
    return 0;
}

// One entry more than there are drivers, because drivers are numbered from 1 and driver c uses
// entry c.
fgid_driver_client_handle g_handles[kDrivers + 1];
fgid_driver_server_handle g_server;

// Rack 0 with every fgid of the SDR pool in use and six registered drivers.
void setup_table() {
    // Google Benchmark may enter a benchmark function several times while it settles on an
    // iteration count, and both benchmarks share this table, so it is filled only once.
    static bool done = false;
    if (done) return;
    done = true;
    fgid_mgr_info.my_role = FGID_ROLE_ACTIVE;
    fgid_mgr_info.rack_type_rcvd = 1;
    fgid_prog_allocate_memory_for_fcc_bitmap();
    fgid_prog_update_rack_info(1, 0, 1);
    // Mixing f into the value makes neighbouring entries differ: fgid 16384 (0x4000) gets bitmap
    // 0x3f3f7f3f and extension 0, fgid 16385 gets 0x3f3f7f3e and extension 1.
    for (uint32_t f = kFirstFgid; f < fgid_prog_max_fgid(); f++)
        fgid_prog_rack_bitmap_update(0, f, 0x3f3f3f3full ^ f, f & 0xff);
    // Comes after the loop above, so no driver is registered while the entries are being written.
    for (uint32_t c = 1; c <= kDrivers; c++) fgid_prog_process_register(&g_handles[c], c, 0, 0, 0, 1);
}

// The manager's walk of the whole rack for each driver.
void BM_FullTableWalkToSixDrivers(benchmark::State &state) {
    setup_table();
    // Zeroed after the setup, since registering the drivers can itself send downloads that must
    // not count towards the walk.
    g_bytes = 0;
    for (auto _ : state) {
        for (uint32_t c = 1; c <= kDrivers; c++) {
            // Marked again before each walk, so that each iteration has the full table to send and
            // not just the first.
            fgid_prog_mark_rack_dirty(0, c, true);
            fgid_prog_bitmap_download(0, c);
        }
    }
    // g_bytes already adds up all iterations and all six drivers, which is the total this call
    // expects, so it must not be multiplied by the iteration count.
    state.SetBytesProcessed(static_cast<int64_t>(g_bytes));
}
BENCHMARK(BM_FullTableWalkToSixDrivers)->Unit(benchmark::kMillisecond);

// The same messages, built once, encoded and sent alone.
void BM_EncodeAndSendTheSameMessages(benchmark::State &state) {
    // Called here too because a filter can run this benchmark alone.
    setup_table();
    // Built outside the timed loop, so that reading the table and filling in the values is not
    // measured, only putting the messages together, encoding and copying.
    std::vector<std::vector<gensc_fgid_value>> chunks;
    for (uint32_t f = kFirstFgid; f < fgid_prog_max_fgid(); f++) {
        // Opens a new chunk at offsets 0, FGID_DNLD_MAX, twice that, and so on. The first fgid has
        // offset 0, so chunks.back() below has an element from the start.
        if ((f - kFirstFgid) % FGID_DNLD_MAX == 0) chunks.emplace_back();
        gensc_fgid_value v;
        gensc_fgid_value_init(&v);
        uint64_t bitmap = 0, ext = 0;
        // Read back from the manager's table instead of computed again, so that the values are the
        // ones the walk sends.
        fgid_prog_rack_bitmap_get(0, f, &bitmap, &ext);
        gensc_fgid_value_set_fgid(&v, f);
        gensc_fgid_value_set_bitmap(&v, bitmap);
        gensc_fgid_value_set_bitmap_ext(&v, ext);
        gensc_fgid_value_set_is_remote_rack(&v, false);
        gensc_fgid_value_set_fcc_bitmap(&v, fgid_get_fcc_bitmap_info(f));
        chunks.back().push_back(v);
    }
    g_bytes = 0;
    for (auto _ : state) {
        for (uint32_t c = 1; c <= kDrivers; c++) {
            for (const auto &values : chunks) {
                // Carries the driver's number and therefore differs per driver; the values come
                // from the prepared chunks.
                gensc_fgid_rdv rdv;
                gensc_fgid_rdv_init(&rdv);
                gensc_fgid_rdv_set_client(&rdv, c);
                gensc_fgid_rdv_set_frdv(&rdv, 7);
                gensc_fgid_rdv_set_drdv(&rdv, 6);
                gensc_fgid_download m;
                gensc_fgid_download_init(&m);
                gensc_fgid_download_set_rack(&m, 0);
                gensc_fgid_download_set_ack_type(&m, 1);
                gensc_fgid_download_set_rdvs(&m, &rdv, 1);
                gensc_fgid_download_set_fgid_values(&m, values.data(), static_cast<uint32_t>(values.size()));
                // The same function the download stub below calls, so both benchmarks pay an equal
                // price per send and the difference between them is the walk.
                encode_and_send(&m);
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(g_bytes));
}
BENCHMARK(BM_EncodeAndSendTheSameMessages)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the "fgid_driver" server stubs the manager calls ----
extern "C" {
// This is where the manager's walk meets the benchmark: each download it sends ends up in
// encode_and_send. The handle is ignored, so all six drivers share one pair of buffers.
FABRIC_API int fgid_driver_download_notify(fgid_driver_client_handle *, const gensc_fgid_download *msg) {
    return encode_and_send(msg);
}
FABRIC_API int fgid_driver_mgr_db_notify(fgid_driver_client_handle *, const gensc_fgid_driver_info *) { return 0; }
FABRIC_API int fgid_driver_reg_response(fgid_driver_client_handle *, const gensc_fgid_driver_reg_resp *, int, int,
                                        uint32_t) {
    return 0;
}
FABRIC_API int fgid_driver_sync_done_standby_notify(fgid_driver_client_handle *,
                                                    const gensc_fgid_sync_done_standby_notify *) {
    return 0;
}
FABRIC_API int fgid_driver_client_handle_destroy(fgid_driver_client_handle *) { return 0; }
FABRIC_API int fgid_driver_server_handle_create(fgid_driver_server_handle **out, loopa_t *, void *) {
    *out = &g_server;
    return 0;
}
// Nothing to release: the handle given out by the create stub is a static object and must not be
// freed.
FABRIC_API int fgid_driver_server_handle_destroy(fgid_driver_server_handle *) { return 0; }
FABRIC_API int fgid_driver_server_activate(fgid_driver_server_handle *, const gensc_ds_service_description *) {
    return 0;
}
FABRIC_API void fgid_driver_server_set_connect_callback(fgid_driver_server_handle *, fgid_driver_server_connect_cb_t) {}
FABRIC_API void fgid_driver_server_set_disconnect_callback(fgid_driver_server_handle *,
                                                           fgid_driver_server_disconnect_cb_t) {}
FABRIC_API void fgid_driver_server_set_error_callback(fgid_driver_server_handle *, fgid_driver_server_error_cb_t) {}
FABRIC_API void fgid_driver_server_set_register_callback(fgid_driver_server_handle *,
                                                         fgid_driver_server_register_cb_t) {}
FABRIC_API void fgid_driver_server_set_db_notify_callback(fgid_driver_server_handle *,
                                                          fgid_driver_server_db_notify_cb_t) {}
FABRIC_API void fgid_driver_server_set_mgbl_bitmap_response_callback(fgid_driver_server_handle *,
                                                                     fgid_driver_server_mgbl_bitmap_response_cb_t) {}
FABRIC_API void fgid_driver_server_set_mgbl_prog_err_list_response_callback(
    fgid_driver_server_handle *, fgid_driver_server_mgbl_prog_err_list_response_cb_t) {}
// Its answer would come through a callback that the setter above throws away, so the request
// reports failure instead of leaving a caller waiting.
FABRIC_API int fgid_driver_mgbl_bitmap_req(fgid_driver_client_handle *, const gensc_fgid_mgbl_bitmap_req *, uint64_t) {
    return -1;
}
FABRIC_API int fgid_driver_mgbl_prog_err_list_req(fgid_driver_client_handle *, const gensc_fgid_prog_err_list_request *,
                                                  uint64_t) {
    return -1;
}
// Expands to a whole function definition, so its uses take no semicolon. The message type is given
// bare and the macro adds the pointer.
#define FGID_BENCH_STDBY(name, type) \
    FABRIC_API int name(fgid_driver_client_handle *, type *, uint64_t) { return -1; }
FGID_BENCH_STDBY(fgid_driver_stdby_client_reg_request, gensc_fgid_client_info)
FGID_BENCH_STDBY(fgid_driver_stdby_client_unreg_request, gensc_fgid_client_info)
FGID_BENCH_STDBY(fgid_driver_stdby_alloc_resp, gensc_fgid_alloc_resp_pending_ack)
FGID_BENCH_STDBY(fgid_driver_stdby_client_free_request, gensc_fgid_free_req)
FGID_BENCH_STDBY(fgid_driver_stdby_sdr_update_request, gensc_fgid_sdrmgr_req_resp)
FGID_BENCH_STDBY(fgid_driver_stdby_client_fgids, gensc_fgid_active_client_fgids)
FABRIC_API int fgid_driver_commit(fgid_driver_client_handle *, uint32_t) { return -1; }
// Defines a setter that discards its callback. The type is the callback type itself and is used as
// given, without an added pointer.
#define FGID_BENCH_ACK(name, type) \
    FABRIC_API void name(fgid_driver_server_handle *, type) {}
FGID_BENCH_ACK(fgid_driver_server_set_stdby_client_reg_request_ack_callback,
               fgid_driver_server_stdby_client_reg_request_ack_cb_t)
FGID_BENCH_ACK(fgid_driver_server_set_stdby_client_unreg_request_ack_callback,
               fgid_driver_server_stdby_client_unreg_request_ack_cb_t)
FGID_BENCH_ACK(fgid_driver_server_set_stdby_client_fgids_ack_callback, fgid_driver_server_stdby_client_fgids_ack_cb_t)
FGID_BENCH_ACK(fgid_driver_server_set_stdby_alloc_resp_ack_callback, fgid_driver_server_stdby_alloc_resp_ack_cb_t)
FGID_BENCH_ACK(fgid_driver_server_set_stdby_client_free_request_ack_callback,
               fgid_driver_server_stdby_client_free_request_ack_cb_t)
FGID_BENCH_ACK(fgid_driver_server_set_stdby_sdr_update_request_ack_callback,
               fgid_driver_server_stdby_sdr_update_request_ack_cb_t)
}
