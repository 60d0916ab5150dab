// One trace record against formatting the same line once with snprintf: the
// record must be the cheaper of the two, or tracing costs what logging does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "ktrail.h"

namespace {

constexpr char kFmt[] = "sfe_link_state_change: unit %d link %d state %s reason 0x%lx\n";

ktrail_hdl_t g_hdl;

void open_buffer(const benchmark::State &) {
    static fabric_test::TempRoot root;  // removed at exit
    if (g_hdl == nullptr) {
        ktrail_open_internal(&g_hdl, "bench-info", 3072000, 1, "./bench", "0123456789abcdef0123456789abcdef", nullptr);
    }
}

void BM_KtrailRecord(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        KTRAIL_TRACE(g_hdl, 17, "ddsD", kFmt, 3, i++ & 255, "UP", uint64_t{0x4010118a0000080b});
    }
}
BENCHMARK(BM_KtrailRecord)->Setup(open_buffer);
BENCHMARK(BM_KtrailRecord)->Setup(open_buffer)->Threads(4);

// Records as a busy process writes them: each from its own call site, with
// the caches long since taken by other work (evicted before each burst; the
// time is that of the burst alone, per record).
void BM_KtrailRecordCold(benchmark::State &state) {
    static std::vector<char> other_work(2 << 20);
    const std::string runtime_fmt = "dispatched remote invocation of function %s\n";
    ktrail_fmt_cache_t runtime_cache{};
    int i = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < other_work.size(); k += 64) other_work[k]++;
        auto start = std::chrono::steady_clock::now();
        KTRAIL_TRACE(g_hdl, 1, "sddd", "%s start alloc cl 0x%x, tid 0x%x pool %d\n", "alloc", i, 7, 3);
        KTRAIL_TRACE(g_hdl, 2, "sdD", "%s allocated %d error 0x%lx\n", "alloc", i, uint64_t{0});
        KTRAIL_TRACE_CACHED(&runtime_cache, g_hdl, 3, "s", runtime_fmt.c_str(), "free_response");
        KTRAIL_TRACE(g_hdl, 4, "sdDd", "%s Enter client 0x%x tran 0x%lx count %d\n", "alloc_notify", i, uint64_t{9}, 1);
        KTRAIL_TRACE(g_hdl, 5, "sdd", "%s CLNT->FGID: indx %d fgid %d\n", "alloc", i, 4);
        KTRAIL_TRACE(g_hdl, 6, "D", "NEXI=%p send invoked succesfully.\n", uint64_t{1});
        KTRAIL_TRACE(g_hdl, 7, "D", "NEXI=%p entered\n", uint64_t{1});
        KTRAIL_TRACE(g_hdl, 8, "ddsD", kFmt, 3, i++ & 255, "UP", uint64_t{0x4010118a0000080b});
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count() / 8);
    }
}
BENCHMARK(BM_KtrailRecordCold)->Setup(open_buffer)->UseManualTime()->Iterations(20000);

void BM_SnprintfLine(benchmark::State &state) {
    char line[256];
    int i = 0;
    for (auto _ : state) {
        snprintf(line, sizeof line, kFmt, 3, i++ & 255, "UP", 0x4010118a0000080bul);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_SnprintfLine);
BENCHMARK(BM_SnprintfLine)->Threads(4);

}  // namespace
