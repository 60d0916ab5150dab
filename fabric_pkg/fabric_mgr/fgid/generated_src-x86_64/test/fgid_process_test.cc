// The stubs between processes over the real transport, each side finding
// the other through a directory daemon of the test's own: a standby
// manager's client (libplinder, this process) against a stand-in active
// manager (libhovsted, fgid_driver_test_active) running the two-phase
// exchange, and the fgid client program (libgrelm) against a stand-in fgid
// manager (libbrascot, fgid_test_server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_test_process.h"
#include "fgid_driver_nexi.h"
#include "ipc_fake.hpp"
#include "stub_process_test.hpp"

extern const stub_test::side_ops fgid_driver_client_ops;

namespace {

bool starts(const std::string &l, const std::string &prefix) { return l.rfind(prefix, 0) == 0; }

class FgidStandbyProcess : public stub_test::client_process_test<fgid_driver_handle> {
protected:
    FgidStandbyProcess() : client_process_test(fgid_driver_client_ops) {}
};

// The records of the standby's own messages: the registration's answer and the kept requests.
std::vector<stub_test::event> delivered() {
    std::vector<stub_test::event> out;
    for (const stub_test::event &e : stub_test::rec().entries) {
        if (e.what == "reg_response" || e.what.rfind("stdby_", 0) == 0) out.push_back(e);
    }
    return out;
}

TEST_F(FgidStandbyProcess, ActiveFoundInTheDirectoryMirrorsAcksAndCommits) {
    uint32_t port = 0;
    auto active = stub_test::stand_in(FGID_DRIVER_TEST_ACTIVE_PATH, &port);
    connect();
    EXPECT_EQ(server_port(), port);
    EXPECT_TRUE(active->expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    EXPECT_EQ(on_loop([&] { return fgid_driver_register(h_, &info, 7); }), 0);
    EXPECT_TRUE(active->expect("REGISTER"));
    // Every request is acked at once with the standby's entry id; the active
    // side commits the first two and holds the third.
    for (const char *want : {"ACK stdby_client_reg_request_ack 11 ", "ACK stdby_alloc_resp_ack 12 ",
                             "ACK stdby_sdr_update_request_ack 13 "}) {
        const std::string l = active->line();
        EXPECT_TRUE(starts(l, want)) << l;
        EXPECT_NE(l.find(std::string(want) == "ACK stdby_sdr_update_request_ack 13 " ? "HOLD" : "COMMIT"),
                  std::string::npos)
            << l;
    }
    // The answer, then the two committed requests, at their commits (status 0).
    ASSERT_TRUE(wait([] { return delivered().size() >= 3; }));
    lt_.run([] {
        const auto d = delivered();
        ASSERT_EQ(d.size(), 3u);
        EXPECT_EQ(d[0].what, "reg_response");
        ASSERT_NE(d[0].as<gensc_fgid_driver_reg_resp>(), nullptr);
        EXPECT_EQ(d[0].as<gensc_fgid_driver_reg_resp>()->rack, 3u);
        EXPECT_TRUE(d[0].last);
        EXPECT_EQ(d[0].cookie, 7u);
        EXPECT_EQ(d[1].what, "stdby_client_reg_request");
        EXPECT_EQ(d[1].status, 0);
        ASSERT_NE(d[1].as<gensc_fgid_client_info>(), nullptr);
        EXPECT_STREQ(d[1].as<gensc_fgid_client_info>()->client_name, "mcastd");
        EXPECT_EQ(d[2].what, "stdby_alloc_resp");
        EXPECT_EQ(d[2].status, 0);
        ASSERT_NE(d[2].as<gensc_fgid_alloc_resp_pending_ack>(), nullptr);
        EXPECT_EQ(d[2].as<gensc_fgid_alloc_resp_pending_ack>()->fgids_count, 2u);
    });
    // The held one is delivered without its commit, marked as such.
    lt_.run([&] {
        EXPECT_EQ(fgid_driver_play_pending(h_), 0);
        auto d = delivered();
        ASSERT_EQ(d.size(), 4u);
        EXPECT_EQ(d[3].what, "stdby_sdr_update_request");
        EXPECT_EQ(d[3].status, -2);
        ASSERT_NE(d[3].as<gensc_fgid_sdrmgr_req_resp>(), nullptr);
        EXPECT_STREQ(d[3].as<gensc_fgid_sdrmgr_req_resp>()->sdr_name, "lr1");
        EXPECT_EQ(fgid_driver_play_pending(h_), 0);
        EXPECT_EQ(delivered().size(), 4u);
        EXPECT_TRUE(stub_test::rec().of("error").empty());
        EXPECT_TRUE(stub_test::rec().of("disconnect").empty());
        fgid_driver_handle_destroy(h_);
        h_ = nullptr;
    });
    EXPECT_TRUE(active->expect("DISCONNECT 0"));
    EXPECT_EQ(stub_test::end_of(*active), 0);
}

using FgidClientProcess = stub_test::process_test;

std::string client(const std::string &args) { return std::string(FGID_CLIENT_PATH) + " " + args; }

TEST_F(FgidClientProcess, ClientFindsTheManagerRegistersAllocatesProgramsFreesAndReadsStatistics) {
    uint32_t port = 0;
    auto srv = stub_test::stand_in(FGID_TEST_SERVER_PATH, &port);
    const fabric_test::CommandResult r =
        fabric_test::run_command(client("'register bgp default' 'alloc 3' 'program 4096 0:0x3,17:0x1'"
                                        " 'program 4097 2:0x4' 'free 4096' 'stats system' 'stats pool 0'"
                                        " 'free all' 'unregister'"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "registered lr_client_id=0x100 status=0\n"
              "allocated tran_id=2 status=0 fgids=4096,4097,4098\n"
              "programmed tran_id=3 status=2 nacked=4096\n"
              "programmed tran_id=4 status=0 nacked=-\n"
              "freed tran_id=5 status=0 fgids=4096\n"
              "system total=65536 used=2 hwm=3\n"
              "pool id=0 name=SDR type=1 total=32768 used=2 hwm=3\n"
              "freed tran_id=8 status=0 fgids=4097,4098\n"
              "unregistered lr_client_id=0x100 status=0\n");
    // What the manager received, in order: the allocation was acknowledged.
    for (const char *want :
         {"REGISTER bgp default", "ALLOC 3 2", "ALLOC_ACK 2", "PROG 4096:0,17", "PROG 4097:2", "FREE 4096",
          "STAT system", "STAT pool 0", "FREE 4097 4098", "UNREGISTER 0x100", "DISCONNECT 0"}) {
        EXPECT_TRUE(srv->expect(want)) << want;
    }
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FgidClientProcess, CommandsFromStandardInputStopAtTheFirstFailure) {
    // --server: straight to the endpoint given, not through the directory.
    uint32_t port = 0;
    auto srv = stub_test::stand_in(FGID_TEST_SERVER_PATH, &port);
    const std::string ep = "127.0.0.1:" + std::to_string(port);
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"# a comment\n\nstats sdr lr1\nstats app 2 lr1\n",
         "sdr id=0 used=0 hwm=0\napp name=app id=2 pool=0 used=0 hwm=0\n"},
        {"stats sdr lr1\nbogus 1\nstats system\n", "sdr id=0 used=0 hwm=0\nerror bogus: unknown command bogus\n"},
        {"alloc 2\n", "error alloc: not registered\n"},
    };
    for (auto &k : cases) {
        const fabric_test::CommandResult r =
            fabric_test::run_command("printf '" + k.input + "' | " + client("--server " + ep));
        EXPECT_EQ(r.output, k.output) << k.input;
        EXPECT_EQ(r.status, k.output.find("error") == std::string::npos ? 0 : 1) << k.input;
    }
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FgidClientProcess, NoServerEndsTheRunWithAnError) {
    // A port nobody listens on, and the directory, where nobody publishes.
    uint32_t closed = 0;
    EXPECT_EQ(stub_test::end_of(*stub_test::stand_in(FGID_TEST_SERVER_PATH, &closed)), 0);
    const struct {
        std::string where, why;
    } cases[] = {
        {"--server 127.0.0.1:" + std::to_string(closed),
         "refused: nothing listens at 127.0.0.1:" + std::to_string(closed)},
        {"", "the fgid service is not published in the directory (is the fgid manager running?)"},
    };
    for (const auto &k : cases) {
        const fabric_test::CommandResult r =
            fabric_test::run_command(client(k.where + " --timeout 200 'stats system'"));
        EXPECT_EQ(r.status, 1) << k.where;
        EXPECT_EQ(r.output, "error connect: no connection to the fgid service in 200 ms: " + k.why + "\n") << k.where;
    }
    const fabric_test::CommandResult bad = fabric_test::run_command(client("--server nowhere 'stats system'"));
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
