// The router at three sizes on this machine, through the run command's
// library: the small description, one of half the platform's size (8
// line-card and 2 fabric-card chassis) and the full one (16 and 4). For
// each: the time from start to every plane up as the aggregator reports its
// planes, the time from a fibre cut (every link of one line-card ASIC to
// plane 0, cut through a driver's control channel) to the aggregator's plane
// state changing and from the repair to the plane up again, and the resident
// memory, threads and descriptors of each kind of process, its resident
// memory split into the product's and the simulation's (the stand-ins'
// libraries and processes, the device model a driver holds). Run by hand:
//   <build>/sim/scale/scale_bench [--benchmark_filter=small|half|full]
// (a Release build gives the figures that mean something).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scale_measure.h"
#include "simrouter_run.h"

#ifndef SIMROUTER_HALF
#error "SIMROUTER_HALF: the half-size description's path"
#endif

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

std::string ctl(const std::string &channel, const std::string &command) {
    std::vector<char> out(1u << 20);
    if (simrouter_run_ctl(channel.c_str(), command.c_str(), out.data(), out.size()) != 0) return "";
    return out.data();
}

std::string channel_of(simrouter_run_t *run, simrouter_run_kind_t kind, const char *node, uint32_t role) {
    const int i = simrouter_run_find(run, kind, node, role);
    simrouter_run_process_t p;
    if (i < 0 || simrouter_run_process_at(run, static_cast<uint32_t>(i), &p) != SIMROUTER_RUN_OK) return "";
    return p.channel;
}

// Polls the aggregator's planes until done(planes) or limit; the seconds it took, -1 on timeout.
template <class F>
double until_planes(const std::string &agg, clock_type::time_point from, double limit, F done) {
    while (seconds_since(from) < limit) {
        if (done(scale::planes_of(ctl(agg, "state fsdbagg")))) return seconds_since(from);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // another process's state: polled
    }
    return -1;
}

const char *kind_name(simrouter_run_kind_t k) {
    switch (k) {
    case SIMROUTER_RUN_DRIVER:
        return "kolvane";
    case SIMROUTER_RUN_RACKSERVER:
        return "rack server";
    case SIMROUTER_RUN_AGGREGATOR:
        return "aggregator";
    case SIMROUTER_RUN_FGID:
        return "fgid manager";
    case SIMROUTER_RUN_CLIENT:
        return "fgid client";
    default:
        return "stand-ins";  // the directory daemon and the management agent
    }
}

// Kinds whose processes are the simulation's as a whole: the rack server
// stand-in, the client, the directory daemon and the management agent.
bool simulation_kind(simrouter_run_kind_t k) {
    return k != SIMROUTER_RUN_DRIVER && k != SIMROUTER_RUN_AGGREGATOR && k != SIMROUTER_RUN_FGID;
}

// The simulation's files: the platform's stand-ins in the build tree, and the
// simulated router's own files under the run's root (the hardware table every
// driver maps), which start puts in FABRIC_ROOT. The trace buffers under the
// root are the processes' own: their sizes and what fills them are the product's.
std::vector<std::string> simulation_dirs() {
    const std::string b = FABRIC_BINARY_DIR;
    std::vector<std::string> dirs = {b + "/platform/", b + "/sim/"};
    if (const char *root = getenv("FABRIC_ROOT"); root != nullptr && root[0] == '/')
        dirs.push_back(std::string(root) + "/run/fabric/");
    return dirs;
}

struct KindUsage {
    std::vector<double> rss, threads, fds;
    double product = 0, simulation = 0, pss = 0, swap = 0;  // MiB, summed
};

struct Totals {
    double rss = 0, pss = 0, product = 0, simulation = 0, swap = 0;
};

// Resident memory (MiB) by kind of process: spread, the product's and the
// simulation's share, proportional sum; threads (median) and descriptors (most).
Totals print_usage(simrouter_run_t *run, benchmark::State &state) {
    std::map<std::string, KindUsage> kinds;
    const std::vector<std::string> sim_dirs = simulation_dirs();
    for (uint32_t i = 0; i < simrouter_run_process_count(run); i++) {
        simrouter_run_process_t p;
        if (simrouter_run_process_at(run, i, &p) != SIMROUTER_RUN_OK || p.pid == 0) continue;
        const scale::Usage u = scale::usage_of(p.pid);
        const scale::Resident r = scale::resident_of(p.pid, sim_dirs);
        if (u.rss_kib < 0 || r.rss_kib == 0) continue;
        KindUsage &k = kinds[kind_name(p.kind)];
        const double rss = static_cast<double>(r.rss_kib) / 1024;
        double sim = static_cast<double>(r.sim_file_kib) / 1024;
        if (simulation_kind(p.kind)) {
            sim = rss;
        } else if (p.kind == SIMROUTER_RUN_DRIVER && p.channel[0] != '\0') {
            const long long model = scale::model_bytes_of(ctl(p.channel, "sdk mem"));
            if (model > 0) sim += static_cast<double>(model) / (1024 * 1024);
        }
        if (sim > rss) sim = rss;
        k.rss.push_back(rss);
        k.threads.push_back(static_cast<double>(u.threads));
        k.fds.push_back(static_cast<double>(u.fds));
        k.simulation += sim;
        k.product += rss - sim;
        k.pss += static_cast<double>(r.pss_kib) / 1024;
        k.swap += static_cast<double>(u.swap_kib > 0 ? u.swap_kib : 0) / 1024;
    }
    printf("%-13s %5s %8s %8s %8s %9s %9s %9s %9s %7s %7s\n", "process", "count", "min MiB", "median", "max", "total",
           "product", "sim", "PSS", "threads", "max fds");
    Totals all;
    for (const auto &[name, k] : kinds) {
        const scale::Spread s = scale::spread(k.rss);
        printf("%-13s %5zu %8.1f %8.1f %8.1f %9.1f %9.1f %9.1f %9.1f %8.1f %7.0f %7.0f\n", name.c_str(), s.count, s.min,
               s.median, s.max, s.total, k.product, k.simulation, k.pss, k.swap, scale::spread(k.threads).median,
               scale::spread(k.fds).max);
        all.rss += s.total;
        all.pss += k.pss;
        all.product += k.product;
        all.simulation += k.simulation;
        all.swap += k.swap;
        state.counters[name + " MiB"] = s.total;
    }
    printf("%-13s %5s %8s %8s %8s %9.1f %9.1f %9.1f %9.1f %8.1f\n", "all", "", "", "", "", all.rss, all.product,
           all.simulation, all.pss, all.swap);
    state.counters["all MiB"] = all.rss;
    state.counters["product MiB"] = all.product;
    state.counters["PSS MiB"] = all.pss;
    return all;
}

struct Shape {
    std::vector<unsigned> planes;  // served by a present fabric card of a line-card chassis: those brought up
    std::vector<std::string> cut;  // "0/FC0/<asic> <link>": 0/FC0's ends of line card 0/0's ASIC 0
};

Shape shape_of(const char *description) {
    Shape shape;
    std::vector<unsigned> &planes = shape.planes;
    char err[512];
    simrouter_t *r = nullptr;
    if (simrouter_load(description, &r, err, sizeof err) != SIMROUTER_OK) return shape;
    simrouter_card_t lc, fc;
    if (simrouter_card_find(r, "0/0", &lc) == SIMROUTER_OK && simrouter_card_find(r, "0/FC0", &fc) == SIMROUTER_OK) {
        for (uint32_t i = 0; i < simrouter_link_count(r); i++) {
            simrouter_link_t l;
            if (simrouter_link_at(r, i, &l) != SIMROUTER_OK) continue;
            if (l.b.card == lc.node) std::swap(l.a, l.b);
            if (l.a.card == lc.node && l.a.asic == 0 && l.b.card == fc.node)
                shape.cut.push_back(std::to_string(l.b.asic) + " " + std::to_string(l.b.link));
        }
    }
    for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
        simrouter_card_t c;
        simrouter_rack_t rack;
        if (simrouter_card_at(r, i, &c) != SIMROUTER_OK || !c.present || c.cm_card_type != SIMROUTER_CM_CARD_FC ||
            simrouter_rack_get(r, c.rack, &rack) != SIMROUTER_OK || rack.kind != SIMROUTER_RACK_LCC)
            continue;
        if (std::find(planes.begin(), planes.end(), c.log_slot) == planes.end()) planes.push_back(c.log_slot);
    }
    simrouter_free(r);
    return shape;
}

void BM_Router(benchmark::State &state, const char *size, const char *description) {
    const Shape shape = shape_of(description);
    const std::vector<unsigned> &expected = shape.planes;
    if (expected.empty() || shape.cut.empty()) {
        state.SkipWithError("the description names no plane a fabric card serves, or no link of 0/0 to 0/FC0");
        return;
    }
    const auto all_up = [&expected](const std::vector<scale::Plane> &ps) { return scale::all_up(ps, expected); };
    for (auto _ : state) {
        char err[4096] = "";
        simrouter_run_config_t config = {FABRIC_BINARY_DIR, FABRIC_SOURCE_DIR, description, nullptr, 0, nullptr};
        simrouter_run_t *run = nullptr;
        const auto t0 = clock_type::now();
        if (simrouter_run_start(&config, &run, err, sizeof err) != SIMROUTER_RUN_OK) {
            if (run != nullptr) simrouter_run_stop(run, 0);
            state.SkipWithError(err);
            return;
        }
        const double started = seconds_since(t0);
        const std::string agg = channel_of(run, SIMROUTER_RUN_AGGREGATOR, nullptr, SIMROUTER_ROLE_ACTIVE);
        const std::string fc0 = channel_of(run, SIMROUTER_RUN_DRIVER, "0/FC0", 0);
        const double planes_up = until_planes(agg, t0, 600, all_up);
        if (agg.empty() || fc0.empty() || planes_up < 0) {
            simrouter_run_stop(run, 0);
            state.SkipWithError("the planes did not come up in 600 s (the run's root is kept)");
            return;
        }
        // Everything the run command waits for: every managed ASIC and link up at the drivers and rack servers.
        simrouter_run_status_t *status = new simrouter_run_status_t;
        const int up = simrouter_run_wait_up(run, 600000, nullptr, nullptr, status, err, sizeof err);
        const double all_up = seconds_since(t0);
        delete status;
        printf(
            "\n%s router: %u processes started in %.1f s; every plane up at the aggregator %.1f s after the "
            "start; every ASIC, link and plane up %s %.1f s\n",
            size, simrouter_run_process_count(run), started, planes_up,
            up == SIMROUTER_RUN_OK ? "at" : "NOT, gave up at", all_up);
        print_usage(run, state);

        // Every link of line card 0/0's ASIC 0 to plane 0 (0/FC0), cut at the fabric card's end.
        const auto cut = [&](const char *verb) {
            for (const std::string &end : shape.cut) ctl(fc0, std::string("hw ") + verb + " 0/FC0/" + end);
        };
        auto plane0 = [](unsigned want_uc, bool equal) {
            return [want_uc, equal](const std::vector<scale::Plane> &ps) {
                return !ps.empty() && (ps[0].uc == want_uc) == equal;
            };
        };
        auto t = clock_type::now();
        cut("cut");
        const double cut_seen = until_planes(agg, t, 120, plane0(3, false));
        const std::vector<scale::Plane> after = scale::planes_of(ctl(agg, "state fsdbagg"));
        t = clock_type::now();
        cut("mend");
        const double mend_seen = until_planes(agg, t, 120, plane0(3, true));
        printf(
            "fibre cut (%zu links of 0/0 ASIC 0 to plane 0): plane 0 unicast %u after %.2f s; mended: up again "
            "after %.2f s\n",
            shape.cut.size(), after.empty() ? 0 : after[0].uc, cut_seen, mend_seen);
        fflush(stdout);
        simrouter_run_stop(run, 1);
        state.SetIterationTime(planes_up);
        state.counters["start s"] = started;
        state.counters["planes up s"] = planes_up;
        state.counters["all up s"] = all_up;
        state.counters["cut to plane s"] = cut_seen;
        state.counters["mend to plane s"] = mend_seen;
    }
}

}  // namespace

// Smallest first, so that growth per rack shows in the order of the lines.
BENCHMARK_CAPTURE(BM_Router, small, "small", SIMROUTER_SAMPLE)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Router, half, "half-size", SIMROUTER_HALF)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Router, full, "full-size", SIMROUTER_FULL)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
