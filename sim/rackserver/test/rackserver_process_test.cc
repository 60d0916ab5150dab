// The stand-in rack server under fabric_host, with a driver's "fsdb" client
// of this process: registration by slot, the topology it pushes, and that a
// client of another rack does not find it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
#include "fsdb_nexi.h"

namespace {

using namespace std::chrono_literals;

// What the client saw (written on the loop's thread, read by the test after a wait).
struct Seen {
    std::atomic<int> connected{0};
    std::atomic<int> reg_status{-1};
    std::atomic<int> topos{0};
    uint32_t slot_bits = 0;
    uint32_t card_rack = 0, card_slot = 0, num_asics = 0, plane_mode = 0, plane_num = 0;
    bool plane_mode_pending = false;
    std::vector<std::vector<uint32_t>> pairs;  // per pair: RX stage, RX far stage, TX stage, TX far stage, link
};
Seen *seen;

void on_connect(fsdb_handle *h, int status, void *) {
    if (status != 0) return;
    seen->connected = 1;
    gensc_fsdb_client_info info;
    gensc_fsdb_client_info_init(&info);
    gensc_fsdb_client_info_set_drvr_name(&info, "kolvane");
    gensc_fsdb_client_info_set_card_instance_bitmap(&info, seen->slot_bits);
    gensc_fsdb_client_info_set_drvr_version(&info, 1);
    fsdb_client_register(h, &info, 0);
}

void on_registered(fsdb_handle *, gensc_fsdb_client_registration_resp *msg, bool, int status, uint64_t) {
    seen->reg_status = status == 0 && msg != nullptr ? static_cast<int>(msg->status) : -2;
}

void on_topo(fsdb_handle *h, gensc_fsdb_topo_update *msg, uint32_t request_id) {
    if (msg == nullptr) return;
    const gensc_fsdb_card_state &c = msg->card_state;
    seen->card_rack = c.rack_num;
    seen->card_slot = c.slot_num;
    seen->num_asics = c.num_asics;
    seen->plane_mode = c.plane_mode;
    seen->plane_num = c.plane_num;
    seen->plane_mode_pending = c.has.plane_mode_pending;
    std::vector<uint32_t> zeros;
    for (uint32_t i = 0; i < msg->linkpair_info_count; i++) {
        const gensc_fsdb_linkpair_state_info &p = msg->linkpair_info[i];
        seen->pairs.push_back(
            {p.rx_link_state.link_conn_info.this_link.link_stage, p.rx_link_state.link_conn_info.neig_link.link_stage,
             p.tx_link_state.link_conn_info.this_link.link_stage, p.tx_link_state.link_conn_info.neig_link.link_stage,
             p.rx_link_state.link_conn_info.this_link.link_num});
        zeros.push_back(0);
    }
    gensc_fsdb_topo_update_response_info resp;
    gensc_fsdb_topo_update_response_info_init(&resp);
    if (!zeros.empty()) {
        gensc_fsdb_topo_update_response_info_set_linkpair_resp(&resp, zeros.data(),
                                                               static_cast<uint32_t>(zeros.size()));
    }
    gensc_fsdb_topo_update_response_info_set_status(&resp, 0);
    fsdb_topo_update_response(h, &resp, 1, 0, request_id);
    seen->topos++;
}

class RackServerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        seen = &seen_;
        ASSERT_TRUE(dir_.listening());
        std::vector<std::string> args = fabric_test::service_args(FSDB_SERVICE);
        ASSERT_FALSE(args.empty());
        args.insert(args.end(), {"--node", "0/RP0", "--role", "active", "--router", SIMROUTER_SAMPLE});
        host_ = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string head = "fabric_host: fsdb running on 0/RP0, role active, control channel ";
        const std::string line = host_->line();
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        ctl_ = line.substr(head.size());
    }
    void TearDown() override {
        disconnect();
        if (!host_) return;
        // The server drops the client's connection before it stops: nothing left behind.
        for (auto end = std::chrono::steady_clock::now() + 10s;
             state().find("driver ") != std::string::npos && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(5ms);  // a poll of another process
        host_->kill(SIGTERM);
        EXPECT_EQ(host_->wait(), 0);
    }

    // A client of the instance given, registering for the slots given.
    void connect(const char *instance, uint32_t slot_bits) {
        seen_.slot_bits = slot_bits;
        loop_.run([&] {
            ASSERT_EQ(fsdb_handle_create(&h_, loop_.loop(), nullptr), 0);
            fsdb_set_connect_callback(h_, on_connect);
            fsdb_set_client_registered_callback(h_, on_registered);
            fsdb_set_topo_update_request_callback(h_, on_topo);
            fsdb_set_service_instance(h_, instance);
            ASSERT_EQ(fsdb_connect(h_, nullptr), 0);
        });
    }
    void disconnect() {
        loop_.run([&] {
            if (h_ != nullptr) fsdb_handle_destroy(h_);
            h_ = nullptr;
        });
    }
    std::string state() {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctl_ + " state rackserver").output;
    }

    Seen seen_;
    fabric_test::TempRoot root_;
    fabric_test::Directory dir_{BRISEL_DSD_PATH};
    fabric_test::LoopThread loop_{"rackserver-test"};
    std::unique_ptr<fabric_test::Child> host_;
    std::string ctl_;
    fsdb_handle *h_ = nullptr;
};

TEST_F(RackServerProcess, RegistersAFabricCardOfItsRackAndPushesItsTopology) {
    connect("rack0", 1u << 21);
    ASSERT_TRUE(loop_.wait_for([] { return seen->topos.load() == 1; }, 10000ms));
    EXPECT_EQ(seen_.reg_status.load(), 1);
    EXPECT_EQ(seen_.card_rack, 0u);
    EXPECT_EQ(seen_.card_slot, 21u);
    EXPECT_EQ(seen_.num_asics, 3u);
    EXPECT_EQ(seen_.plane_num, 0u);
    EXPECT_EQ(seen_.plane_mode, 3u);  // the router has a fabric-card chassis
    EXPECT_TRUE(seen_.plane_mode_pending);
    // 0/FC0: 4 + 4 links to the line cards (S1 in, S3 out, FIA far ends), 8 to F0/FC0 (S3 in, S1 out, S2 far ends).
    ASSERT_EQ(seen_.pairs.size(), 16u);
    int to_lc = 0, to_fcc = 0;
    for (const auto &p : seen_.pairs) {
        if (p[0] == 2 && p[1] == 1 && p[2] == 4 && p[3] == 1) to_lc++;
        if (p[0] == 4 && p[1] == 3 && p[2] == 2 && p[3] == 3) to_fcc++;
    }
    EXPECT_EQ(to_lc, 8);
    EXPECT_EQ(to_fcc, 8);
    EXPECT_TRUE(loop_.wait_for(
        [&] {
            return state().find("slot 21: registered, registrations 1, pairs sent 16, answers 1") != std::string::npos;
        },
        10000ms))
        << state();
}

// The card manager of the server's process takes the card out and puts it
// back: the registered driver gets its card's topology again; a card of no
// registered driver sends nothing.
TEST_F(RackServerProcess, ACardPutBackGetsItsTopologyAgain) {
    connect("rack0", 1u << 21);
    ASSERT_TRUE(loop_.wait_for([] { return seen->topos.load() == 1; }, 10000ms));
    auto card = [&](const std::string &event) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctl_ + " card " + event).status;
    };
    ASSERT_EQ(card("remove 0/FC0"), 0);
    ASSERT_EQ(card("remove 0/FC1"), 0);
    ASSERT_EQ(card("insert 0/FC1"), 0);
    ASSERT_EQ(card("insert 0/FC0"), 0);
    ASSERT_TRUE(loop_.wait_for([] { return seen->topos.load() == 2; }, 10000ms));
    EXPECT_EQ(seen_.card_slot, 21u);
    EXPECT_EQ(seen_.num_asics, 3u);
    EXPECT_TRUE(loop_.wait_for(
        [&] { return state().find("topologies sent again on insertion 1\n") != std::string::npos; }, 10000ms))
        << state();
}

TEST_F(RackServerProcess, RefusesWhatIsNoFabricCardOfItsRack) {
    connect("rack0", 1u << 1);  // a line card's slot
    ASSERT_TRUE(loop_.wait_for([] { return seen->reg_status.load() != -1; }, 10000ms));
    EXPECT_EQ(seen_.reg_status.load(), 3);
    EXPECT_EQ(seen_.topos.load(), 0);
    EXPECT_NE(state().find("slot 0: not registered"), std::string::npos) << state();
}

TEST_F(RackServerProcess, AClientOfAnotherRackDoesNotFindIt) {
    connect("rack240", 1u << 21);
    EXPECT_FALSE(loop_.wait_for([] { return seen->connected.load() != 0; }, 1000ms));
    EXPECT_EQ(state().find("driver "), std::string::npos);
}

// Stopped while the client is still connected: its connection goes with the
// host's loop, nothing is left for the leak checker.
TEST_F(RackServerProcess, StoppedWithAClientConnectedItExitsCleanly) {
    connect("rack0", 1u << 21);
    ASSERT_TRUE(loop_.wait_for([] { return seen->topos.load() == 1; }, 10000ms));
    ASSERT_NE(state().find("slot 21: registered"), std::string::npos) << state();
    host_->kill(SIGTERM);
    EXPECT_EQ(host_->wait(), 0);
    host_.reset();
}

}  // namespace
