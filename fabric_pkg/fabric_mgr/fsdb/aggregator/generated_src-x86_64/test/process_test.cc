// A rack server's client (libquessel, this process) and the test aggregator
// (libhaldrim, fsdbagg_test_server) in two processes over the real transport:
// registration, requests and answers both ways, notifies, statistics at full
// size, and reconnection after the aggregator restarts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_loop.h"
#include "fabric_test_root.h"
#include "fsdbagg_nexi.h"
#include "ipc_fake.hpp"
#include "stub_peer_program.hpp"

namespace {

using namespace std::chrono_literals;
constexpr uint32_t kLoopback = 0x7f000001;

// The aggregator program, on a port of its own choosing or the one given.
class aggregator : public stub_test::peer_program {
public:
    explicit aggregator(uint32_t port = 0)
        : peer_program({FSDBAGG_TEST_SERVER_PATH, "127.0.0.1", std::to_string(port)})
    {
        if (sscanf(line().c_str(), "PORT %u", &port_) != 1) {
            ADD_FAILURE() << "no port from the aggregator";
        }
    }
    // Every send of the aggregator went out.
    ~aggregator()
    {
        for (const std::string &l : seen()) {
            EXPECT_NE(l.rfind("SEND ", 0), 0u) << l;
        }
    }
    uint32_t port() const { return port_; }

private:
    uint32_t port_ = 0;
};

// What the rack server's callbacks saw; touched on the loop thread only.
struct seen {
    std::vector<int> connects, disconnects, errors;
    std::vector<uint32_t> registered;  // fabric modes
    int topo_requests = 0;
    std::vector<uint32_t> traps;  // plane ids
    std::vector<gensc_fsdbagg_plane_statistics> planes;
    uint64_t planes_cookie = 0;
} *got;

void on_connect(fsdbagg_handle_t *, int status, void *) { got->connects.push_back(status); }
void on_disconnect(fsdbagg_handle_t *, int status, void *) { got->disconnects.push_back(status); }
void on_error(fsdbagg_handle_t *, int code) { got->errors.push_back(code); }
void on_registered(fsdbagg_handle_t *, gensc_fsdb_srvr_reg_resp *msg, bool last, int status, uint64_t cookie)
{
    EXPECT_TRUE(last);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cookie, 0xf0u);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->status, 1u);
    got->registered.push_back(msg->fabric_mode);
}
void on_topo_request(fsdbagg_handle_t *h, gensc_fsdb_topo_update *, uint32_t request_id)
{
    gensc_fsdb_topo_update resp;
    gensc_fsdb_topo_update_init(&resp);
    EXPECT_EQ(fsdbagg_topo_update_response(h, &resp, 1, 0, request_id), 0);
    got->topo_requests++;
}
void on_trap(fsdbagg_handle_t *, gensc_fsdbagg_plane_state_notify *msg)
{
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->oper_state, 3u);
    got->traps.push_back(msg->plane_id);
}
void on_planes(fsdbagg_handle_t *, gensc_fsdbagg_planes_statistics_response *msg, bool last, int status,
               uint64_t cookie)
{
    EXPECT_TRUE(last);
    EXPECT_EQ(status, 0);
    ASSERT_NE(msg, nullptr);
    got->planes.assign(msg->plane_statistics, msg->plane_statistics + msg->plane_statistics_count);
    got->planes_cookie = cookie;
}

class FsdbaggProcess : public ::testing::Test {
protected:
    void SetUp() override { got = new seen; }
    void TearDown() override
    {
        if (h_ != nullptr) {
            lt_.run([this] { fsdbagg_handle_destroy(h_); });
        }
        delete got;
    }
    bool wait(const std::function<bool()> &pred) { return lt_.wait_for(pred, 15000ms); }
    void connect_rack_server(uint32_t port)
    {
        lt_.run([&] {
            ASSERT_EQ(fsdbagg_handle_create(&h_, lt_.loop(), nullptr), 0);
            fsdbagg_set_connect_callback(h_, on_connect);
            fsdbagg_set_disconnect_callback(h_, on_disconnect);
            fsdbagg_set_error_callback(h_, on_error);
            fsdbagg_set_fsdb_registered_callback(h_, on_registered);
            fsdbagg_set_topo_update_request_callback(h_, on_topo_request);
            fsdbagg_set_plane_state_change_trap_notify_callback(h_, on_trap);
            fsdbagg_set_client_planes_statistics_response_callback(h_, on_planes);
            gensc_vexn_endpoint ep;
            gensc_vexn_endpoint_init(&ep);
            gensc_vexn_endpoint_set_address(&ep, kLoopback);
            gensc_vexn_endpoint_set_port(&ep, port);
            ASSERT_EQ(fsdbagg_connect_with_endpoint(h_, &ep, nullptr), 0);
        });
        ASSERT_TRUE(wait([] { return !got->connects.empty(); }));
        ASSERT_EQ(got->connects.back(), 0);
    }
    int register_rack(uint32_t rack)
    {
        int rc = -100;
        lt_.run([&] {
            gensc_fsdb_srvr_reg reg;
            gensc_fsdb_srvr_reg_init(&reg);
            gensc_fsdb_srvr_reg_set_rack_num(&reg, rack);
            rc = fsdbagg_fsdb_register(h_, &reg, 0xf0);
        });
        return rc;
    }

    fabric_test::TempRoot root_;
    fabric_test::LoopThread lt_{"fsdbagg-process-test"};
    fsdbagg_handle_t *h_ = nullptr;
};

TEST_F(FsdbaggProcess, RackServerRegistersAndBothSidesAskAnswerAndNotify)
{
    aggregator agg;
    connect_rack_server(agg.port());
    EXPECT_TRUE(agg.expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    lt_.run([this] { EXPECT_STREQ(fsdbagg_get_server_argv0(h_), "fsdbagg_test_server"); });
    ASSERT_EQ(register_rack(0xf1), 0);
    EXPECT_TRUE(agg.expect("REGISTER 241"));
    // The answer, the aggregator's own request (answered here) and its trap.
    ASSERT_TRUE(wait([] { return got->registered.size() == 1 && got->topo_requests == 1 && got->traps.size() == 1; }));
    EXPECT_EQ(got->registered[0], 1u);
    EXPECT_EQ(got->traps[0], 3u);
    EXPECT_TRUE(agg.expect("TOPO_RESPONSE 85 1"));
    EXPECT_TRUE(got->errors.empty());
}

TEST_F(FsdbaggProcess, StatisticsAtFullSizeCrossBothWays)
{
    aggregator agg;
    connect_rack_server(agg.port());
    // More ASICs than the first buffer counts on, every field at its largest.
    std::vector<gensc_fsdb_plane_data> data(48);
    for (uint32_t i = 0; i < data.size(); i++) {
        gensc_fsdb_plane_data &d = data[i];
        gensc_fsdb_plane_data_init(&d);
        gensc_fsdb_asic_identity_set_rack_type(&d.asic_id, UINT32_MAX);
        gensc_fsdb_asic_identity_set_rack_num(&d.asic_id, UINT32_MAX);
        gensc_fsdb_asic_identity_set_slot_num(&d.asic_id, UINT32_MAX);
        gensc_fsdb_asic_identity_set_asic_instance(&d.asic_id, UINT32_MAX);
        gensc_fsdb_asic_identity_set_asic_type(&d.asic_id, UINT32_MAX);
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
    int rc = -100;
    lt_.run([&] { rc = fsdbagg_plane_stats_notify(h_, &n); });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(agg.expect("PLANE_STATS 48 " + std::to_string(UINT64_MAX - 47)));
    // Thirteen planes asked for: thirteen answered, every counter at its largest.
    std::vector<uint32_t> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    gensc_fsdbagg_planes_statistics_request req;
    gensc_fsdbagg_planes_statistics_request_init(&req);
    req.plane_id = ids.data();
    req.plane_id_count = static_cast<uint32_t>(ids.size());
    req.has.plane_id = 1;
    lt_.run([&] { rc = fsdbagg_client_planes_statistics_request(h_, &req, 0x26); });
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(agg.expect("PLANES_STATISTICS 13"));
    ASSERT_TRUE(wait([] { return got->planes.size() == 13; }));
    EXPECT_EQ(got->planes_cookie, 0x26u);
    EXPECT_EQ(got->planes[12].plane_id, 12u);
    EXPECT_EQ(got->planes[12].rx_uce_cells, UINT64_MAX);
    EXPECT_EQ(got->planes[0].aux_counter, UINT32_MAX);
}

TEST_F(FsdbaggProcess, RackServerReconnectsWhenTheAggregatorComesBack)
{
    auto agg = std::make_unique<aggregator>();
    const uint32_t port = agg->port();
    connect_rack_server(port);
    ASSERT_EQ(register_rack(3), 0);
    ASSERT_TRUE(wait([] { return got->registered.size() == 1; }));
    agg->kill_now();
    agg.reset();
    ASSERT_TRUE(wait([] { return !got->disconnects.empty(); }));
    EXPECT_EQ(register_rack(3), -1);  // nothing to send on until it is back
    agg = std::make_unique<aggregator>(port);
    ASSERT_EQ(agg->port(), port);
    ASSERT_TRUE(wait([] { return std::count(got->connects.begin(), got->connects.end(), 0) == 2; }));
    ASSERT_EQ(register_rack(4), 0);
    EXPECT_TRUE(agg->expect("REGISTER 4"));
    EXPECT_TRUE(wait([] { return got->registered.size() == 2 && got->topo_requests == 2; }));
    EXPECT_TRUE(agg->expect("TOPO_RESPONSE 85 1"));
}

}  // namespace
