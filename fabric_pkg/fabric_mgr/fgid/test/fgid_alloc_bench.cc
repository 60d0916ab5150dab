// Allocation and release through the real service: this process is an fgid
// client on libgrelm, the manager runs under fabric_host with a directory
// daemon of its own (fgid_process_fixture.h). One round trip is an
// allocation request, its answer and acknowledgement, and the release of
// what was granted with its answer; a benchmark iteration chains a batch of
// them on the client's loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_cpu.h"
#include "fabric_test_loop.h"
#include "fgid_nexi.h"
#include "fgid_process_fixture.h"

namespace {

constexpr int kBatch = 64;

// Touched on the client loop's thread, but for the flags the benchmark waits on.
struct Client {
    fgid_handle *h = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<bool> registered{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    uint32_t lr_client_id = 0;
    uint64_t next_tran = 1;
    uint32_t per_alloc = 1;
    int left = 0;
    std::vector<uint32_t> granted;
} g_client;

void finish(bool ok) {
    if (!ok) g_client.failed = true;
    g_client.done = true;
    g_client.done.notify_all();
}

void send_alloc() {
    gensc_fgid_alloc_req_notify m;
    gensc_fgid_alloc_req_notify_init(&m);
    gensc_fgid_alloc_req_notify_set_lr_client_id(&m, g_client.lr_client_id);
    gensc_fgid_alloc_req_notify_set_tran_id(&m, g_client.next_tran++);
    gensc_fgid_alloc_req_notify_set_num_fgids(&m, g_client.per_alloc);
    if (fgid_client_alloc_request_notify(g_client.h, &m) != 0) finish(false);
}

void on_alloc(fgid_handle *h, gensc_fgid_alloc_resp_pending_ack *m, uint32_t request_id) {
    if (m == nullptr || m->status != 0 || m->fgids_count != g_client.per_alloc) {
        finish(false);
        return;
    }
    gensc_fgid_alloc_resp_ack ack;
    gensc_fgid_alloc_resp_ack_init(&ack);
    gensc_fgid_alloc_resp_ack_set_lr_client_id(&ack, m->lr_client_id);
    gensc_fgid_alloc_resp_ack_set_tran_id(&ack, m->tran_id);
    gensc_fgid_alloc_resp_ack_set_status(&ack, 0);
    gensc_fgid_free_req f;
    gensc_fgid_free_req_init(&f);
    gensc_fgid_free_req_set_lr_client_id(&f, m->lr_client_id);
    gensc_fgid_free_req_set_tran_id(&f, g_client.next_tran++);
    gensc_fgid_free_req_set_fgids(&f, m->fgids, m->fgids_count);
    if (fgid_client_alloc_response_ack(h, &ack, 1, 0, request_id) != 0 || fgid_client_free_request(h, &f, 0) != 0)
        finish(false);
}

void on_free(fgid_handle *, gensc_fgid_free_resp *m, bool, int, uint64_t) {
    if (m == nullptr || m->status != 0) {
        finish(false);
    } else if (--g_client.left > 0) {
        send_alloc();
    } else {
        finish(true);
    }
}

void on_reg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int, uint64_t) {
    if (m != nullptr && m->status == 0) {
        g_client.lr_client_id = m->lr_client_id;
        g_client.registered = true;
    }
    g_client.registered.notify_all();
}

void on_connect(fgid_handle *, int status, void *) {
    if (status != 0) return;  // the stub tries again
    g_client.connected = true;
    g_client.connected.notify_all();
}

void on_disconnect(fgid_handle *, int, void *) { finish(false); }

// The manager, a logical router for the client, and the client registered in it.
struct Setup {
    fgid_test::ManagerProcess mgr;
    fabric_test::LoopThread lt{"fgid-bench"};
    bool ok = false;

    Setup() {
        if (!mgr.up() ||
            fgid_test::ManagerProcess::client({"sdr add lr1 1"}).output != "sdr add name=lr1 id=1 code=0\n")
            return;
        // The client's loop and the manager on one fixed CPU, as the ends of
        // the transport's own round trip, which this one is compared with.
        fabric_test::pin_process(mgr.host_pid(), 0);
        lt.run([this] {
            fabric_test::pin_thread(0);
            if (fgid_handle_create(&g_client.h, lt.loop(), nullptr) != 0) return;
            fgid_set_connect_callback(g_client.h, on_connect);
            fgid_set_disconnect_callback(g_client.h, on_disconnect);
            fgid_set_client_reg_response_callback(g_client.h, on_reg);
            fgid_set_alloc_response_pending_ack_callback(g_client.h, on_alloc);
            fgid_set_free_response_callback(g_client.h, on_free);
            fgid_connect(g_client.h, nullptr);
        });
        if (g_client.h == nullptr || !lt.wait_for([] { return g_client.connected.load(); })) return;
        lt.run([] {
            gensc_fgid_client_info m;
            gensc_fgid_client_info_init(&m);
            gensc_fgid_client_info_set_client_name(&m, "bench");
            gensc_fgid_client_info_set_sdr_name(&m, "lr1");
            gensc_fgid_client_info_set_sdr_id(&m, 1);
            gensc_fgid_client_info_set_resync_capable(&m, false);
            fgid_client_register_request(g_client.h, &m, 0);
        });
        ok = lt.wait_for([] { return g_client.registered.load(); });
    }
    ~Setup() {
        lt.run([] {
            if (g_client.h != nullptr) fgid_handle_destroy(g_client.h);
        });
        lt.stop();
    }
};

// Made at the first benchmark; ended, with its temporary root, at exit.
Setup &setup() {
    static Setup s;
    return s;
}

// Round trips of one allocation of per_alloc fgids and its release.
void BM_AllocFreeRoundTrip(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) {
        state.SkipWithError("no fgid manager to talk to");
        return;
    }
    g_client.per_alloc = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        g_client.done = false;
        s.lt.run([] {
            g_client.left = kBatch;
            send_alloc();
        });
        g_client.done.wait(false);
        if (g_client.failed) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
    state.counters["fgids_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBatch * g_client.per_alloc), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AllocFreeRoundTrip)->Arg(1)->Arg(32)->Arg(1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
