// What every codec benchmark does with one message: our encode and decode
// against protobuf's generated code of the same .proto, on one wire form.
#ifndef GENSC_CODEC_BENCH_HPP
#define GENSC_CODEC_BENCH_HPP

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "gensc/gensc_runtime.h"

namespace gensc_bench {

// Both codecs' views of one message: ours as the sender builds it, protobuf's
// parsed from our encoding (the oracle suite shows the two agree).
template <class Rec, class Pb>
struct Case {
    Rec rec;
    Pb pb;
    std::vector<uint8_t> wire;
};

template <class Rec, class Pb, class Enc>
void finish(Case<Rec, Pb> &c, Enc enc) {
    c.wire.resize(enc(&c.rec, nullptr, 0, nullptr, nullptr, 0));
    enc(&c.rec, c.wire.data(), c.wire.size(), nullptr, nullptr, 0);
    if (!c.pb.ParseFromArray(c.wire.data(), static_cast<int>(c.wire.size()))) std::abort();
}

template <class C, class Enc>
void encode_ours(benchmark::State &state, C &c, Enc enc) {
    std::vector<uint8_t> buf(c.wire.size() + 64);
    for (auto _ : state) {
        size_t n = enc(&c.rec, buf.data(), buf.size(), nullptr, nullptr, 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

// A sender's way with a message longer than its first buffer: an attempt
// at first bytes, which reports the length, then the encoding at that length.
template <class C, class Enc>
void encode_grown(benchmark::State &state, C &c, Enc enc, size_t first) {
    std::vector<uint8_t> small(first), whole(c.wire.size());
    if (first >= c.wire.size()) std::abort();  // the attempt would not fail
    for (auto _ : state) {
        size_t n = enc(&c.rec, small.data(), small.size(), nullptr, nullptr, 0);
        n = enc(&c.rec, whole.data(), n, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

// The same sender once it has seen the message not fit: a measure, then
// the encoding at that length.
template <class C, class Enc>
void encode_measured(benchmark::State &state, C &c, Enc enc) {
    std::vector<uint8_t> whole(c.wire.size());
    for (auto _ : state) {
        size_t n = enc(&c.rec, nullptr, 0, nullptr, nullptr, 0);
        n = enc(&c.rec, whole.data(), n, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

template <class C>
void encode_pb(benchmark::State &state, C &c) {
    std::vector<uint8_t> buf(c.wire.size() + 64);
    for (auto _ : state) {
        size_t n = c.pb.ByteSizeLong();
        c.pb.SerializeWithCachedSizesToArray(buf.data());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

template <class Rec, class C, class Dec, class Free>
void decode_ours(benchmark::State &state, C &c, Dec dec, Free fr) {
    for (auto _ : state) {
        Rec out;
        int32_t rc = dec(&out, c.wire.data(), c.wire.size(), gensc_std_alloc, nullptr, 0);
        benchmark::DoNotOptimize(rc);
        fr(&out, gensc_std_release, nullptr, 0);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

template <class Pb, class C>
void decode_pb(benchmark::State &state, C &c) {
    for (auto _ : state) {
        Pb out;
        bool ok = out.ParseFromArray(c.wire.data(), static_cast<int>(c.wire.size()));
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(c.wire.size()));
}

}  // namespace gensc_bench

#endif
