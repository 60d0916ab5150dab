// The aggregator as it runs on the router: libtoskar under fabric_host on
// node 0/RP0 of the simulated router, with a directory daemon of the test's
// own. It builds its racks and cards from the card manager, activates when
// the node manager's values are in, and publishes "fsdbagg", which a client
// of this process then finds and connects to.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_directory.h"
#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fabric_test_service.h"
#include "fsdb_db.h"
#include "fsdbagg_nexi.h"
#include "ktrail_reader.h"

namespace {

using namespace std::chrono_literals;

class AggregatorProcess : public ::testing::Test {
protected:
    // Starts the host with the role given (none: unset until a command).
    void start(const std::string &role) {
        ASSERT_TRUE(dir_.listening());
        // libtoskar after the codecs, the platform data, the database library and the stubs.
        std::vector<std::string> args = fabric_test::service_args(FSDBAGG_SERVICE);
        ASSERT_FALSE(args.empty()) << "no service file " FSDBAGG_SERVICE;
        args.insert(args.end(), {"--node", "0/RP0", "--role", role, "--router", SIMROUTER_SAMPLE});
        host_ = std::make_unique<fabric_test::Child>(FABRIC_HOST_PATH, args);
        const std::string line = host_->line();
        const std::string head = "fabric_host: fsdbagg running on 0/RP0, role " + role + ", control channel ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        ctl_ = line.substr(head.size());
    }
    void TearDown() override {
        if (!host_) return;
        // Still up after all it was sent, and nothing leaked or broke on the way out.
        host_->kill(SIGTERM);
        EXPECT_EQ(host_->wait(), 0);
    }

    fabric_test::CommandResult ctl(const std::string &command) {
        return fabric_test::run_command(std::string(FABRIC_CTL_PATH) + " " + ctl_ + " " + command);
    }

    std::vector<std::string> traces(const std::string &buffer) const {
        std::vector<std::string> lines;
        const std::string path =
            root_.path("/var/run/ktrail/fabric_host[" + std::to_string(host_->pid()) + "]/" + buffer);
        ktrail_read_file(
            path.c_str(), 0, nullptr,
            [](const ktrail_line_t *l, void *ctx) {
                static_cast<std::vector<std::string> *>(ctx)->emplace_back(l->text, l->text_len);
                return 0;
            },
            &lines);
        return lines;
    }
    // Waits until the aggregator traced a line containing text in buffer.
    bool traced(const std::string &buffer, const std::string &text) {
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            auto lines = traces(buffer);
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const std::string &l) { return l.find(text) != std::string::npos; }))
                return true;
            std::this_thread::sleep_for(5ms);  // a trace buffer has nothing to wait on
        }
        return false;
    }

    // A client of the "fsdbagg" service found through the directory completes its handshake.
    bool client_connects() {
        static bool connected;
        connected = false;
        fsdbagg_handle_t *h = nullptr;
        loop_.run([&] {
            if (fsdbagg_handle_create(&h, loop_.loop(), nullptr) != 0) return;
            fsdbagg_set_connect_callback(h, [](fsdbagg_handle_t *, int status, void *) { connected = status == 0; });
            fsdbagg_connect(h, nullptr);
        });
        const bool ok = loop_.wait_for([] { return connected; }, 10000ms);
        loop_.run([&] {
            if (h != nullptr) fsdbagg_handle_destroy(h);
        });
        return ok;
    }

    long resident_kib() const {
        std::ifstream status("/proc/" + std::to_string(host_->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    fabric_test::TempRoot root_;
    fabric_test::Directory dir_{BRISEL_DSD_PATH};
    fabric_test::LoopThread loop_{"fsdbagg-process-test"};
    std::unique_ptr<fabric_test::Child> host_;
    std::string ctl_;
};

TEST_F(AggregatorProcess, BuildsTheRouterActivatesAndPublishes) {
    start("active");
    // The card manager's inventory: rack 0 with its line and fabric cards;
    // rack 240's cards sit in slots this platform has no fabric cards in.
    for (const char *rs : {"0/1", "0/2", "0/21", "0/22"})
        EXPECT_TRUE(traced("topo-info", std::string("FSDBAGG Creating DB for R/S ") + rs + " ")) << rs;
    EXPECT_TRUE(traced("host-info", "CM_CARD event 1 r/s 240/0 (rc 48)"));
    EXPECT_TRUE(traced("host-info", "CM inventory done"));
    // The node manager's values complete the pair: the services go up.
    EXPECT_TRUE(traced("host-info", "rcvd rack.slot.inst 0.0.0 Publishing services"));
    EXPECT_TRUE(traced("srvr-info", "service published (rack 0)"));
    EXPECT_TRUE(client_connects());
    EXPECT_TRUE(traced("srvr-info", "New client (nexi_status=0)"));

    // Cards and racks that come and go through the simulated router's card manager.
    EXPECT_EQ(ctl("card insert 0/FC2").output, "card 0/FC2: insert\n");
    EXPECT_TRUE(traced("topo-info", "FSDBAGG Creating DB for R/S 0/23 "));
    EXPECT_EQ(ctl("card remove 0/FC0").output, "card 0/FC0: remove\n");
    EXPECT_TRUE(traced("topo-info", "FSDB fsdbagg_cm_remove_card for rack 0 slot 21"));
    EXPECT_EQ(ctl("rack remove 240").output, "rack 240: remove\n");
    EXPECT_TRUE(traced("topo-info", "FSDBAGG fsdbagg_cm_remove_rack: rack num 240"));
    EXPECT_EQ(ctl("rack add 240").output, "rack 240: add\n");

    const auto state = ctl("state host");
    EXPECT_NE(state.output.find("called ha_role(1)"), std::string::npos) << state.output;
    const long kib = resident_kib();
    RecordProperty("resident_kib", static_cast<int>(kib));
    printf("aggregator resident size with racks 0 and 240: %ld KiB (rack record %zu bytes)\n", kib,
           sizeof(fsdb_rack_db));
}

// A role the host gives later: the host activates the services itself.
TEST_F(AggregatorProcess, RoleGivenLater) {
    start("none");
    EXPECT_TRUE(traced("host-info", "rcvd rack.slot.inst 0.0.0 First time"));
    EXPECT_EQ(ctl("role active").output, "role active\n");
    EXPECT_TRUE(traced("srvr-info", "service published (rack 0)"));
    EXPECT_TRUE(client_connects());
    const auto state = ctl("state host");
    EXPECT_NE(state.output.find("called fsdbagg_service_activate -> 0"), std::string::npos) << state.output;
}

}  // namespace
