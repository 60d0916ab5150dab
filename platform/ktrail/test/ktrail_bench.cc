// One trace record against formatting the same line once with snprintf: the
// record must be the cheaper of the two, or tracing costs what logging does.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "fabric_test_root.h"
#include "ktrail.h"

namespace {

constexpr char kFmt[] = "sfe_link_state_change: unit %d link %d state %s reason 0x%lx\n";

ktrail_hdl_t g_hdl;

void open_buffer(const benchmark::State &)
{
    static fabric_test::TempRoot root;  // removed at exit
    if (g_hdl == nullptr) {
        ktrail_open_internal(&g_hdl, "bench-info", 3072000, 1, "./bench",
                             "0123456789abcdef0123456789abcdef", nullptr);
    }
}

void BM_KtrailRecord(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        KTRAIL_TRACE(g_hdl, 17, "ddsD", kFmt, 3, i++ & 255, "UP", uint64_t{0x4010118a0000080b});
    }
}
BENCHMARK(BM_KtrailRecord)->Setup(open_buffer);
BENCHMARK(BM_KtrailRecord)->Setup(open_buffer)->Threads(4);

void BM_SnprintfLine(benchmark::State &state)
{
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
