/* The aggregator's records reset between tests, what the tests override at
 * link time (the cluster answer of the platform data, the message
 * processing and the upgrade abandon, which are recorded), and two fixtures:
 * the records alone, and the aggregator started under a host loop with the
 * simulated router's node and card managers. */
#ifndef FSDBAGG_FIXTURE_H
#define FSDBAGG_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fabric_test_agent.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fsdbagg_internal.h"
#include "fsdbagg_rack_server.h"

namespace fsdbagg_test {

// Link-time overrides (fsdbagg_fixture.cc).
extern int cluster;                           // fabric_hal_is_system_wb_cluster answers this
extern std::vector<uint32_t> cluster_planes;  // fabric_hal_set_cluster_planes arguments
extern int msgs_passes;                       // fsdbagg_process_timeout_for_msgs calls
extern std::vector<uint32_t> abandons;        // fsdbagg_ppu_abandon arguments
// Commits of the write-back (vmx_apply_trans) wait while held (at most 10 s).
void hold_commits(bool hold);
bool commit_held();                  // a commit is waiting
extern std::atomic<int> commits;     // vmx_apply_trans calls
extern std::string failing_creates;  // vmx_create of a path containing it fails; empty: none
extern int64_t fia_cores;            // fabric_hal_max_fia_cores_per_asic answers it; -1: the platform's
extern int failing_rack_conn_sends;  // so many fsdbagg_rack_conn_notify sends fail (-1)

// Every record, handle, timer and buffer of the aggregator back to its load state.
void reset();

// A plane's configuration of a mode and count of instances, every pair
// free but those given (instance id, then rack and logical slot).
fsdbagg_plane_cfg plane_cfg(uint32_t mode, uint8_t instances = 0,
                            std::initializer_list<std::pair<uint32_t, fsdbagg_plane_pair>> pairs = {});

// A port made the primary end of a bundle in the plane, up, of four links.
void primary_bport(fsdb_cxp_db *port, uint32_t plane);

// Lines of one of the aggregator's trace buffers containing text.
int traced(const char *buffer, const std::string &text);
// Texts of the system messages raised from rec.
std::vector<std::string> messages_of(const zeb_msg_rec_t *rec);

}  // namespace fsdbagg_test

// The router record as the main entry leaves it, with no platform client,
// no tick and no trace buffer.
class Records : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fsdb_rack_db *add_rack(uint32_t rack);
    // A card with n ASICs of num_links links each, as a rack server's topology creates it.
    fsdb_card_db *add_card(uint32_t rack, uint32_t slot, uint32_t card_type, uint32_t n, uint32_t num_links = 4);
    // Wires link k of (rack_a, slot_a, asic_a) to link k of (rack_b, slot_b, asic_b), both directions.
    void wire(uint32_t rack_a, uint32_t slot_a, uint32_t asic_a, uint32_t rack_b, uint32_t slot_b, uint32_t asic_b,
              uint32_t link);
    fsdb_router_db &router() { return fsdbagg_router_info_db; }

    fabric_test::TempRoot root_;
};

// The aggregator under a host: its loop runs on a thread of its own, the
// node and card managers are the simulated router's (node 0/RP0), and a
// management agent serves the aggregator's schema.
class Hosted : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host's order: init entry, main entry, node-manager entry, then the
    // role as the host writes it (0: none). The main entry's result.
    int start(uint32_t role, int *nm_rc = nullptr);
    // Writes the role as the host does (on the loop; write_role: already there).
    void set_role(uint32_t role);
    void write_role(uint32_t role);
    bool eventually(const std::function<bool()> &pred) { return loop_->wait_for(pred); }
    void on_loop(const std::function<void()> &fn) { loop_->run(fn); }
    fsdb_router_db &router() { return fsdbagg_router_info_db; }

    fabric_test::TempRoot root_;
    std::unique_ptr<fabric_test::ManagementAgent> agent_;
    std::unique_ptr<fabric_test::LoopThread> loop_;
};

// The aggregator active under a host, its "fsdbagg" server published in a
// directory of the test's own, the card manager's inventory in (racks 0
// and 240); rack servers of the test connect to it on the same loop. The
// plane and bundle hooks of the host are recorded.
class Served : public Hosted {
protected:
    void SetUp() override;
    void TearDown() override;

    // A rack server of the test, connected.
    fsdbagg_test::RackServer *rack_server();
    // Connected and registered for rack (answered, whatever the answer).
    fsdbagg_test::RackServer *registered(uint32_t rack);
    // Sends a card's topology and waits for its answer: the answer's status.
    uint32_t topology(fsdbagg_test::RackServer *rs, const fsdbagg_test::CardTopology &card);
    // The topology of a card of the simulated router as its rack server reports it:
    // every ASIC up, every link of the wiring up with its far end.
    fsdbagg_test::CardTopology card_of(const char *location);
    // The messages raised from rec so far (on the loop).
    std::vector<std::string> raised(const zeb_msg_rec_t *rec);

    struct PlaneTrap {
        uint32_t state, plane;
    };
    static std::vector<PlaneTrap> plane_traps;
    struct BundleTrap {
        uint32_t rack_id, slot_id, bport, oper, plane, down_links;
        bool downed;
    };
    static std::vector<BundleTrap> bundle_traps;

    std::unique_ptr<fabric_test::Directory> dir_;
    std::vector<std::unique_ptr<fsdbagg_test::RackServer>> servers_;
};

#endif
