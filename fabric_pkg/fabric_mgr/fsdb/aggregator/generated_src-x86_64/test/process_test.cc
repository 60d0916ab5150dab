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

namespace {

// The aggregator program on a port of its own choosing; *port that port.
std::unique_ptr<fabric_test::Child> aggregator(uint32_t *port)
{
    return stub_test::stand_in(FSDBAGG_TEST_SERVER_PATH, port);
}

// Ends it: every send of the aggregator went out, and it went cleanly.
void end(fabric_test::Child &agg)
{
    EXPECT_EQ(stub_test::end_of(agg), 0);
    for (const std::string &l : agg.seen()) {
        EXPECT_NE(l.rfind("ERROR send", 0), 0u) << l;
    }
}

// What the rack server's callbacks saw; touched on the loop thread only.
struct seen {
    std::vector<uint32_t> registered;  // fabric modes
    int topo_requests = 0;
    std::vector<uint32_t> traps;  // plane ids
    std::vector<gensc_fsdbagg_plane_statistics> planes;
    uint64_t planes_cookie = 0;
} got;

void on_registered(fsdbagg_handle_t *, gensc_fsdb_srvr_reg_resp *msg, bool last, int status, uint64_t cookie)
{
    EXPECT_TRUE(last);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cookie, 0xf0u);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->status, 1u);
    got.registered.push_back(msg->fabric_mode);
}
void on_topo_request(fsdbagg_handle_t *h, gensc_fsdb_topo_update *, uint32_t request_id)
{
    gensc_fsdb_topo_update resp;
    gensc_fsdb_topo_update_init(&resp);
    EXPECT_EQ(fsdbagg_topo_update_response(h, &resp, 1, 0, request_id), 0);
    got.topo_requests++;
}
void on_trap(fsdbagg_handle_t *, gensc_fsdbagg_plane_state_notify *msg)
{
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->oper_state, 3u);
    got.traps.push_back(msg->plane_id);
}
void on_planes(fsdbagg_handle_t *, gensc_fsdbagg_planes_statistics_response *msg, bool last, int status,
               uint64_t cookie)
{
    EXPECT_TRUE(last);
    EXPECT_EQ(status, 0);
    ASSERT_NE(msg, nullptr);
    got.planes.assign(msg->plane_statistics, msg->plane_statistics + msg->plane_statistics_count);
    got.planes_cookie = cookie;
}

class FsdbaggProcess : public stub_test::client_process_test<fsdbagg_handle_t> {
protected:
    FsdbaggProcess() : client_process_test(STUB_TEST_CLIENT_OPERATIONS(fsdbagg)) {}
    void SetUp() override
    {
        client_process_test::SetUp();
        got = seen{};
    }
    // The rack server's handle, looking the aggregator up in the directory, and handshaken.
    void connect_rack_server()
    {
        connect([](fsdbagg_handle_t *h) {
            fsdbagg_set_fsdb_registered_callback(h, on_registered);
            fsdbagg_set_topo_update_request_callback(h, on_topo_request);
            fsdbagg_set_plane_state_change_trap_notify_callback(h, on_trap);
            fsdbagg_set_client_planes_statistics_response_callback(h, on_planes);
        });
    }
    int register_rack(uint32_t rack)
    {
        gensc_fsdb_srvr_reg reg;
        gensc_fsdb_srvr_reg_init(&reg);
        gensc_fsdb_srvr_reg_set_rack_num(&reg, rack);
        return on_loop([&] { return fsdbagg_fsdb_register(h_, &reg, 0xf0); });
    }
};

TEST_F(FsdbaggProcess, RackServerRegistersAndBothSidesAskAnswerAndNotify)
{
    uint32_t port = 0;
    auto agg = aggregator(&port);
    connect_rack_server();
    EXPECT_EQ(server_port(), port) << "the publication carries the port the aggregator listens on";
    EXPECT_TRUE(agg->expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    lt_.run([this] { EXPECT_STREQ(fsdbagg_get_server_argv0(h_), "fsdbagg_test_server"); });
    ASSERT_EQ(register_rack(0xf1), 0);
    EXPECT_TRUE(agg->expect("REGISTER 241"));
    // The answer, the aggregator's own request (answered here) and its trap.
    ASSERT_TRUE(wait([] { return got.registered.size() == 1 && got.topo_requests == 1 && got.traps.size() == 1; }));
    EXPECT_EQ(got.registered[0], 1u);
    EXPECT_EQ(got.traps[0], 3u);
    EXPECT_TRUE(agg->expect("TOPO_RESPONSE 85 1"));
    lt_.run([] { EXPECT_TRUE(conn::errors.empty()); });
    end(*agg);
}

TEST_F(FsdbaggProcess, StatisticsAtFullSizeCrossBothWays)
{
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
    ASSERT_TRUE(wait([] { return got.planes.size() == 13; }));
    EXPECT_EQ(got.planes_cookie, 0x26u);
    EXPECT_EQ(got.planes[12].plane_id, 12u);
    EXPECT_EQ(got.planes[12].rx_uce_cells, UINT64_MAX);
    EXPECT_EQ(got.planes[0].aux_counter, UINT32_MAX);
    end(*agg);
}

TEST_F(FsdbaggProcess, RackServerFollowsTheDirectoryToTheRestartedAggregator)
{
    uint32_t first = 0, second = 0;
    auto agg = aggregator(&first);
    connect_rack_server();
    ASSERT_EQ(register_rack(3), 0);
    // The answer and the aggregator's own request both in before it goes.
    ASSERT_TRUE(wait([] { return got.registered.size() == 1 && got.topo_requests == 1; }));
    {
        agg->kill(SIGKILL);
        EXPECT_EQ(agg->wait(), 128 + SIGKILL);
        stub_test::port_hold hold(first);  // the new aggregator gets another port, the old one refuses
        ASSERT_TRUE(wait([] { return !conn::disconnects.empty(); }));
        EXPECT_EQ(register_rack(3), -1);  // nothing to send on until it is back
        agg = aggregator(&second);
        ASSERT_NE(second, first);
        ASSERT_TRUE(wait([] { return conn::handshakes() == 2; }));
    }
    EXPECT_EQ(server_port(), second);
    ASSERT_EQ(register_rack(4), 0);
    EXPECT_TRUE(agg->expect("REGISTER 4"));
    EXPECT_TRUE(wait([] { return got.registered.size() == 2 && got.topo_requests == 2; }));
    EXPECT_TRUE(agg->expect("TOPO_RESPONSE 85 1"));
    end(*agg);
}

}  // namespace
