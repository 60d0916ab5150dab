// One message-processing pass over the simulated router's racks with every
// card due for an update (the work after a registration or a plane admin
// change), one plane computation, and the defaults a full configuration
// read restores, with the aggregator active and both racks' rack servers
// registered and reported (built by the test command, run by hand).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fsdbagg_internal.h"
#include "fsdbagg_rack_server.h"

namespace {

using fsdbagg_test::CardTopology;
using fsdbagg_test::RackServer;

// Brings one aggregator up inside the benchmark process and keeps it for every benchmark here. The
// constructor works in stages, each waiting for the one before: environment, directory and agent,
// the aggregator on its loop thread, then rack servers and their cards. A stage that fails returns
// early and leaves ready false, which on_loop_timed checks before it times anything. Aggregator
// and rack server calls are handed to the loop thread with run(), whose results the caller reads
// straight afterwards.
struct Router {
    fabric_test::TempRoot root;
    std::unique_ptr<fabric_test::Directory> dir;
    std::unique_ptr<fabric_test::ManagementAgent> agent;
    std::unique_ptr<fabric_test::LoopThread> loop;
    std::vector<std::unique_ptr<RackServer>> servers;
    bool ready = false;

    Router() {
        std::ifstream in(SIMROUTER_SAMPLE);
        std::stringstream ss;
        ss << in.rdbuf();
        root.write("/etc/fabric/router.conf", ss.str());
        setenv(PLATFORM_LOCAL_NODE_ENV, "0/RP0", 1);
        dir = std::make_unique<fabric_test::Directory>(BRISEL_DSD_PATH);
        agent = std::make_unique<fabric_test::ManagementAgent>(VARDISD_PATH, std::vector<std::string>{FSDBAGG_SCHEMA});
        loop = std::make_unique<fabric_test::LoopThread>("fsdbagg-bench");
        int rc = -1;
        loop->run([&] {
            fsdbagg_common_init_ptr(loop->loop(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
            rc = fsdbagg_common_main(0, nullptr);
            // Leaves only the lambda; the check of rc after run() is what ends the constructor.
            if (rc != 0) return;
            fsdbagg_nm_reset();
            fsdb_router_db &r = fsdbagg_router_info_db;
            r.pm_connected = 1;
            // The old role has to be saved before the next line overwrites it.
            r.old_ha_role = r.ha_role;
            r.ha_role = FSDB_HA_ROLE_ACTIVE;
            r.role_active = 1;
            r.role_established = 1;
        });
        // A failed start skips the wait. Otherwise rack servers are held back until the service
        // handle exists and the card inventory is done.
        if (rc != 0 ||
            !loop->wait_for([] { return fsdbagg_srvr_hdl != nullptr && fsdbagg_router_info_db.cm_inv_done; }))
            return;
        const std::vector<std::pair<uint32_t, std::vector<const char *>>> racks = {
            {0, {"0/0", "0/1", "0/FC0", "0/FC1"}}, {240, {"F0/FC0", "F0/FC1", "F0/FC2"}}};
        for (const auto &[rack, cards] : racks) {
            RackServer *rs = nullptr;
            loop->run([&] {
                servers.push_back(std::make_unique<RackServer>(loop->loop()));
                // The raw pointer stays good when the vector grows, since only the unique_ptr
                // moves and not the object.
                rs = servers.back().get();
                rs->connect();
            });
            if (!loop->wait_for([rs] { return rs->connected; })) return;
            loop->run([&] { rs->register_rack(rack); });
            if (!loop->wait_for([rs] { return !rs->registered.empty(); })) return;
            for (const char *loc : cards) {
                CardTopology c;
                if (!fsdbagg_test::card_of_router(loc, &c)) return;
                size_t before = 0;
                loop->run([&] {
                    // The count is taken in the same run() as the send, so an answer to this card
                    // can't be included in it. With 2 answers so far, the wait ends at the third.
                    before = rs->topo_answers.size();
                    rs->send(c);
                });
                if (!loop->wait_for([&] { return rs->topo_answers.size() > before; })) return;
            }
        }
        ready = true;
    }
    ~Router() {
        // Destroys the rack servers on their own loop, which must happen before stop() while the
        // loop can still run work.
        loop->run([this] { servers.clear(); });
        loop->stop();
        unsetenv(PLATFORM_LOCAL_NODE_ENV);
    }
};

Router &router() {
    // Built on the first call, ahead of any timed iteration, and then shared, so state left by one
    // benchmark carries into the next.
    static Router r;
    return r;
}

// Times fn on the aggregator's loop.
template <class F>
void on_loop_timed(benchmark::State &state, F fn) {
    Router &r = router();
    if (!r.ready) {
        state.SkipWithError("the simulated router did not come up");
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        r.loop->run([&] {
            // Both clock readings are taken on the loop thread, which keeps the handover from the
            // benchmark thread out of the result.
            const auto t0 = std::chrono::steady_clock::now();
            fn();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        state.SetIterationTime(seconds);
    }
}

void BM_ProcessingPassEveryCardDue(benchmark::State &state) {
    on_loop_timed(state, [] {
        // Marks are set again in each iteration, whatever the last pass left behind. This loop
        // lies inside the timed span and counts towards the result.
        for (uint32_t rack : {0u, 240u})
            for (fsdb_card_db &c : fsdbagg_rack(rack)->card)
                if (c.valid) c.update_required = 1;
        fsdbagg_process_timeout_for_msgs(0, 0);
    });
}
// Manual time makes the library use the seconds given to SetIterationTime; 0.00025 is reported as
// 250 microseconds.
BENCHMARK(BM_ProcessingPassEveryCardDue)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ProcessingPassNothingDue(benchmark::State &state) {
    // Same call without the marking, so the gap to the benchmark above is the due cards' work plus
    // the marking loop.
    on_loop_timed(state, [] { fsdbagg_process_timeout_for_msgs(0, 0); });
}
BENCHMARK(BM_ProcessingPassNothingDue)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlaneComputation(benchmark::State &state) {
    on_loop_timed(state, [] { fsdbagg_update_router_pla(); });
}
BENCHMARK(BM_PlaneComputation)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every wanted link state of every rack, slot, ASIC and link back to up,
// with the links of the two racks that have records following.
void BM_ConfigRestoreDefault(benchmark::State &state) {
    // From the second iteration on, this starts from links the previous call already restored.
    on_loop_timed(state, [] { fsdbagg_config_restore_default(); });
}
BENCHMARK(BM_ConfigRestoreDefault)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
