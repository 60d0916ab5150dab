// The router of the platform's full size (16 line-card and 4 fabric-card
// chassis) on this machine, through the run command's library: the time
// from start to every plane up as the aggregator reports its planes, the
// time from a fibre cut (every link of one line-card ASIC to plane 0, cut
// through a driver's control channel) to the aggregator's plane state
// changing and from the repair to the plane up again, and the resident
// memory, threads and descriptors of each kind of process. Run by hand:
//   <build>/sim/scale/scale_bench
// (a Release build gives the figures that mean something).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scale_measure.h"
#include "simrouter_run.h"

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

// Resident memory (MiB), threads (median) and descriptors (most) by kind of process.
void print_usage(simrouter_run_t *run, benchmark::State &state) {
    std::map<std::string, std::vector<double>> rss, threads, fds;
    for (uint32_t i = 0; i < simrouter_run_process_count(run); i++) {
        simrouter_run_process_t p;
        if (simrouter_run_process_at(run, i, &p) != SIMROUTER_RUN_OK || p.pid == 0) continue;
        const scale::Usage u = scale::usage_of(p.pid);
        if (u.rss_kib < 0) continue;
        const std::string k = kind_name(p.kind);
        rss[k].push_back(static_cast<double>(u.rss_kib) / 1024);
        threads[k].push_back(static_cast<double>(u.threads));
        fds[k].push_back(static_cast<double>(u.fds));
    }
    printf("%-13s %5s %10s %10s %10s %10s %8s %8s\n", "process", "count", "min MiB", "median", "max", "total",
           "threads", "max fds");
    double all = 0;
    for (const auto &[k, v] : rss) {
        const scale::Spread s = scale::spread(v);
        printf("%-13s %5zu %10.1f %10.1f %10.1f %10.1f %8.0f %8.0f\n", k.c_str(), s.count, s.min, s.median, s.max,
               s.total, scale::spread(threads[k]).median, scale::spread(fds[k]).max);
        all += s.total;
        state.counters[k + " MiB"] = s.total;
    }
    printf("%-13s %5s %10s %10s %10s %10.1f\n", "all", "", "", "", "", all);
    state.counters["all MiB"] = all;
}

void BM_FullRouter(benchmark::State &state) {
    for (auto _ : state) {
        char err[4096] = "";
        simrouter_run_config_t config = {FABRIC_BINARY_DIR, FABRIC_SOURCE_DIR, SIMROUTER_FULL, nullptr, 0, nullptr};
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
        const double planes_up = until_planes(agg, t0, 600, scale::all_up);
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
            "\nfull router: %u processes started in %.1f s; every plane up at the aggregator %.1f s after the "
            "start; every ASIC, link and plane up %s %.1f s\n",
            simrouter_run_process_count(run), started, planes_up, up == SIMROUTER_RUN_OK ? "at" : "NOT, gave up at",
            all_up);
        print_usage(run, state);

        // Line card 0/0's ASIC 0 reaches plane 0 (0/FC0) on links 0-2 of each of its three ASICs.
        const auto cut = [&](const char *verb) {
            for (int a = 0; a < 3; a++)
                for (int l = 0; l < 3; l++)
                    ctl(fc0, std::string("hw ") + verb + " 0/FC0/" + std::to_string(a) + " " + std::to_string(l));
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
            "fibre cut (9 links of 0/0 ASIC 0 to plane 0): plane 0 unicast %u after %.2f s; mended: up again "
            "after %.2f s\n",
            after.empty() ? 0 : after[0].uc, cut_seen, mend_seen);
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

BENCHMARK(BM_FullRouter)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
