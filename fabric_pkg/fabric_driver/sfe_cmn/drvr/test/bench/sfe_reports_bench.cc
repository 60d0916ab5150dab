// A full card's link state report (every link side of its three fe9600
// units) from the driver's records to the bytes on the wire, against
// encoding the same message alone. The report should cost no more than
// twice the encoding.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "sfe_fsdb.h"
#include "sfe_fsdb_reports.h"
#include "sfe_info.h"
#include "sfe_trace.h"

// The message the sender below was handed last (its pairs stay in the client's storage).
gensc_fsdb_link_status_update_from_driver g_last;

namespace {

constexpr uint32_t kUnits = 3;
constexpr uint32_t kLinks = 192;
std::vector<uint8_t> g_wire(8u << 20);
size_t g_bytes = 0;

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/kolvane-reports-bench-XXXXXX";
    setenv("FABRIC_ROOT", mkdtemp(dir), 1);
    (void)sfe_ktrail_server_init();
    (void)kolvane_info_init(nullptr, 1);
    kolvane_info_t *k = kolvane_info_p;
    k->is_hw_env = 1;
    // Any handle: the sender below stands for the stub and only encodes.
    static int handle;
    k->fsdb_conn.handle = &handle;
    for (uint32_t u = 0; u < kUnits; u++) {
        sfe_device_ctx_t &d = k->device[u];
        d.is_valid = 1;
        d.max_links = kLinks;
        d.asic_id = {0, 3, 0, 21, 0, u, 0};
        for (uint32_t l = 0; l < kLinks; l++) {
            for (sfe_link_info_t *e : {&d.rx_link[l].this_link, &d.tx_link[l].this_link}) {
                e->asic_id = d.asic_id;
                e->link_num = e->phy_link_num = l;
                e->link_pd_card_type = 27037;
            }
            d.rx_link[l].this_link.link_type = 2;
            d.tx_link[l].this_link.link_type = 1;
            d.rx_link[l].far_end_link.link_stage = 1;
            d.rx_link[l].oper_state = d.tx_link[l].oper_state = 2;
            d.rx_link[l].oper_state_to_fsdb = d.tx_link[l].oper_state_to_fsdb = 1;
        }
    }
}

void mark_all() {
    for (uint32_t u = 0; u < kUnits; u++) {
        sfe_device_ctx_t &d = kolvane_info_p->device[u];
        for (uint32_t w = 0; w < kLinks / 64; w++)
            d.rx_link_oper_notif_pending[w] = d.tx_link_oper_notif_pending[w] = ~0ull;
    }
}

void BM_CardLinkReportToTheWire(benchmark::State &state) {
    setup_once();
    for (auto _ : state) {
        mark_all();
        sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);  // as the notify timer asks
        benchmark::DoNotOptimize(g_bytes);
    }
    state.counters["bytes"] = static_cast<double>(g_bytes);
}
BENCHMARK(BM_CardLinkReportToTheWire);

void BM_CardLinkReportEncodingAlone(benchmark::State &state) {
    setup_once();
    // The same message, as the timer's report built it.
    mark_all();
    sfe_fsdb_link_status_update_req(1, 0, 0, 0, 0);
    for (auto _ : state) {
        g_bytes = gensc_fsdb_link_status_update_from_driver_encode_ext(&g_last, g_wire.data(), g_wire.size(), nullptr,
                                                                       nullptr, 0);
        benchmark::DoNotOptimize(g_bytes);
    }
    state.counters["bytes"] = static_cast<double>(g_bytes);
}
BENCHMARK(BM_CardLinkReportEncodingAlone);

}  // namespace

// The stub's sender as far as the bytes: the message encoded for the wire.
extern "C" int fsdb_link_status_update_notify_from_driver(fsdb_handle *,
                                                          const gensc_fsdb_link_status_update_from_driver *msg) {
    g_last = *msg;
    g_bytes =
        gensc_fsdb_link_status_update_from_driver_encode_ext(msg, g_wire.data(), g_wire.size(), nullptr, nullptr, 0);
    return 0;
}
