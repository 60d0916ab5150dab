// Reading the full router's description: every process of the simulated
// router does it once at start-up, all of them at the same moment.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "simrouter.h"

namespace {

std::string full_text() {
    std::ifstream in(SIMROUTER_FULL, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_ParseFull(benchmark::State &state) {
    static const std::string text = full_text();
    char err[256];
    for (auto _ : state) {
        simrouter_t *r = nullptr;
        if (simrouter_parse(text.data(), text.size(), "full", &r, err, sizeof err) != SIMROUTER_OK) {
            state.SkipWithError(err);
            break;
        }
        benchmark::DoNotOptimize(r);
        simrouter_free(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFull)->Unit(benchmark::kMillisecond);

}  // namespace
