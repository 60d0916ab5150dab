// A rack server's client (libquessel, this process) and the test aggregator
// (libhaldrim, fsdbagg_test_server) in two processes over the real transport,
// finding each other through a directory daemon of the test's own:
// registration, requests and answers both ways, notifies, statistics at full
// size, and reconnection after the aggregator restarts elsewhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fsdbagg_nexi.h"
#include "ipc_fake.hpp"
#include "stub_process_test.hpp"

extern const stub_test::side_ops fsdbagg_client_ops;

namespace {

// The aggregator program on a port of its own choosing; *port that port.
std::unique_ptr<fabric_test::Child> aggregator(uint32_t *port) {
    return stub_test::stand_in(FSDBAGG_TEST_SERVER_PATH, port);
}

// Ends it: every send of the aggregator went out, and it went cleanly.
void end(fabric_test::Child &agg) {
    EXPECT_EQ(stub_test::end_of(agg), 0);
    for (const std::string &l : agg.seen()) {
        EXPECT_NE(l.rfind("ERROR send", 0), 0u) << l;
    }
}

class FsdbaggProcess : public stub_test::client_process_test<fsdbagg_handle_t> {
protected:
    FsdbaggProcess() : client_process_test(fsdbagg_client_ops) {}
    // The rack server's handle, looking the aggregator up in the directory,
    // and handshaken; it answers the aggregator's topology requests.
    void connect_rack_server() {
        connect(answering<gensc_fsdb_topo_update>("topo_update_request", gensc_fsdb_topo_update_init,
                                                  fsdbagg_topo_update_response));
    }
    int register_rack(uint32_t rack) {
        gensc_fsdb_srvr_reg reg;
        gensc_fsdb_srvr_reg_init(&reg);
        gensc_fsdb_srvr_reg_set_rack_num(&reg, rack);
        return on_loop([&] { return fsdbagg_fsdb_register(h_, &reg, 0xf0); });
    }
    // Every registration was answered: the last answer, status 0 and the
    // aggregator's status 1 with fabric mode 1.
    void expect_registered(size_t n) {
        auto r = seen("fsdb_registered");
        ASSERT_EQ(r.size(), n);
        for (const stub_test::event &e : r) {
            EXPECT_TRUE(e.last);
            EXPECT_EQ(e.status, 0);
            EXPECT_EQ(e.cookie, 0xf0u);
            ASSERT_NE(e.as<gensc_fsdb_srvr_reg_resp>(), nullptr);
            EXPECT_EQ(e.as<gensc_fsdb_srvr_reg_resp>()->status, 1u);
            EXPECT_EQ(e.as<gensc_fsdb_srvr_reg_resp>()->fabric_mode, 1u);
        }
    }
};

TEST_F(FsdbaggProcess, RackServerRegistersAndBothSidesAskAnswerAndNotify) {
    uint32_t port = 0;
    auto agg = aggregator(&port);
    connect_rack_server();
    EXPECT_EQ(server_port(), port) << "the publication carries the port the aggregator listens on";
    EXPECT_TRUE(agg->expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    lt_.run([this] { EXPECT_STREQ(fsdbagg_get_server_argv0(h_), "fsdbagg_test_server"); });
    ASSERT_EQ(register_rack(0xf1), 0);
    EXPECT_TRUE(agg->expect("REGISTER 241"));
    // The answer, the aggregator's own request (answered here) and its trap.
    ASSERT_TRUE(wait([] {
        return recorded("fsdb_registered") == 1 && recorded("topo_update_request") == 1 &&
               recorded("plane_state_change_trap_notify") == 1;
    }));
    expect_registered(1);
    const auto *trap = seen("plane_state_change_trap_notify")[0].as<gensc_fsdbagg_plane_state_notify>();
    ASSERT_NE(trap, nullptr);
    EXPECT_EQ(trap->plane_id, 3u);
    EXPECT_EQ(trap->oper_state, 3u);
    EXPECT_TRUE(agg->expect("TOPO_RESPONSE 85 1"));
    EXPECT_TRUE(seen("error").empty());
    end(*agg);
}

TEST_F(FsdbaggProcess, StatisticsAtFullSizeCrossBothWays) {
    uint32_t port = 0;
    auto agg = aggregator(&port);
    connect_rack_server();
    // More ASICs than the first buffer counts on, every field at its largest.
    std::vector<gensc_fsdb_plane_data> data(48);
    for (uint32_t i = 0; i < data.size(); i++) {
        gensc_fsdb_plane_data &d = data[i];
        gensc_fsdb_plane_data_init(&d);
        gensc_fsdb_asic_identity &a = d.asic_id;
        a.rack_type = a.rack_num = a.slot_num = a.asic_instance = a.asic_type = UINT32_MAX;
        a.has_bits = 0x1f;  // all five
        d.has.asic_id = 1;
        gensc_fsdb_plane_data_set_plane_id(&d, UINT32_MAX);
        gensc_fsdb_plane_stats_set_rx_data_cells(&d.stats, UINT64_MAX - i);
        gensc_fsdb_plane_stats_set_tx_data_cells(&d.stats, UINT64_MAX);
        gensc_fsdb_plane_stats_set_rx_ce_cells(&d.stats, UINT64_MAX);
        gensc_fsdb_plane_stats_set_rx_uce_cells(&d.stats, UINT64_MAX);
        gensc_fsdb_plane_stats_set_rx_pe_cells(&d.stats, UINT64_MAX);
        gensc_fsdb_plane_stats_set_drop_cells1(&d.stats, UINT32_MAX);
        gensc_fsdb_plane_stats_set_drop_cells2(&d.stats, UINT32_MAX);
        gensc_fsdb_plane_stats_set_error_mask(&d.stats, UINT32_MAX);
        gensc_fsdb_plane_stats_set_error_time(&d.stats, UINT64_MAX);
        d.has.stats = 1;
        gensc_fsdb_plane_data_set_status(&d, UINT32_MAX);
    }
    gensc_fsdb_plane_stats_notify n;
    gensc_fsdb_plane_stats_notify_init(&n);
    gensc_fsdb_plane_stats_notify_set_rack_num(&n, 0xf1);
    n.plane_data = data.data();
    n.plane_data_count = static_cast<uint32_t>(data.size());
    n.has.plane_data = 1;
    ASSERT_GT(gensc_fsdb_plane_stats_notify_encode_ext(&n, nullptr, 0, nullptr, nullptr, 0), 6355u);
    ASSERT_EQ(on_loop([&] { return fsdbagg_plane_stats_notify(h_, &n); }), 0);
    EXPECT_TRUE(agg->expect("PLANE_STATS 48 " + std::to_string(UINT64_MAX - 47)));
    // Thirteen planes asked for: thirteen answered, every counter at its largest.
    std::vector<uint32_t> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    gensc_fsdbagg_planes_statistics_request req;
    gensc_fsdbagg_planes_statistics_request_init(&req);
    req.plane_id = ids.data();
    req.plane_id_count = static_cast<uint32_t>(ids.size());
    req.has.plane_id = 1;
    ASSERT_EQ(on_loop([&] { return fsdbagg_client_planes_statistics_request(h_, &req, 0x26); }), 0);
    EXPECT_TRUE(agg->expect("PLANES_STATISTICS 13"));
    ASSERT_TRUE(wait([] { return recorded("client_planes_statistics_response") == 1; }));
    const stub_test::event answer = seen("client_planes_statistics_response")[0];
    EXPECT_TRUE(answer.last);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.cookie, 0x26u);
    const auto *planes = answer.as<gensc_fsdbagg_planes_statistics_response>();
    ASSERT_NE(planes, nullptr);
    ASSERT_EQ(planes->plane_statistics_count, 13u);
    EXPECT_EQ(planes->plane_statistics[12].plane_id, 12u);
    EXPECT_EQ(planes->plane_statistics[12].rx_uce_cells, UINT64_MAX);
    EXPECT_EQ(planes->plane_statistics[0].aux_counter, UINT32_MAX);
    end(*agg);
}

TEST_F(FsdbaggProcess, RackServerFollowsTheDirectoryToTheRestartedAggregator) {
    uint32_t first = 0, second = 0;
    auto agg = aggregator(&first);
    connect_rack_server();
    ASSERT_EQ(register_rack(3), 0);
    // The answer and the aggregator's own request both in before it goes.
    ASSERT_TRUE(wait([] { return recorded("fsdb_registered") == 1 && recorded("topo_update_request") == 1; }));
    {
        agg->kill(SIGKILL);
        EXPECT_EQ(agg->wait(), 128 + SIGKILL);
        stub_test::port_hold hold(first);  // the new aggregator gets another port, the old one refuses
        ASSERT_TRUE(wait([] { return recorded("disconnect") > 0; }));
        EXPECT_EQ(register_rack(3), -1);  // nothing to send on until it is back
        agg = aggregator(&second);
        ASSERT_NE(second, first);
        ASSERT_TRUE(wait([] { return handshakes() == 2; }));
    }
    EXPECT_EQ(server_port(), second);
    ASSERT_EQ(register_rack(4), 0);
    EXPECT_TRUE(agg->expect("REGISTER 4"));
    EXPECT_TRUE(wait([] { return recorded("fsdb_registered") == 2 && recorded("topo_update_request") == 2; }));
    expect_registered(2);
    EXPECT_TRUE(agg->expect("TOPO_RESPONSE 85 1"));
    end(*agg);
}

}  // namespace
