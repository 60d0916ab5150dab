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

namespace {

bool starts(const std::string &l, const std::string &prefix) { return l.rfind(prefix, 0) == 0; }

// What the standby's callbacks saw; touched on the loop's thread only.
std::vector<std::string> seen;

template <class M> std::string text_of(M *) { return ""; }
std::string text_of(gensc_fgid_client_info *m) { return m->client_name != nullptr ? m->client_name : "-"; }
std::string text_of(gensc_fgid_alloc_resp_pending_ack *m) { return std::to_string(m->fgids_count); }
std::string text_of(gensc_fgid_sdrmgr_req_resp *m) { return m->sdr_name != nullptr ? m->sdr_name : "-"; }

template <class M> void standby_cb(const char *what, M *m, int status)
{
    seen.push_back(std::string(what) + " " + std::to_string(status) + " " + text_of(m));
}

class FgidStandbyProcess : public stub_test::client_process_test<fgid_driver_handle> {
protected:
    FgidStandbyProcess() : client_process_test(STUB_TEST_CLIENT_OPERATIONS(fgid_driver)) {}
    void SetUp() override
    {
        client_process_test::SetUp();
        seen.clear();
    }
};

TEST_F(FgidStandbyProcess, ActiveFoundInTheDirectoryMirrorsAcksAndCommits)
{
    uint32_t port = 0;
    auto active = stub_test::stand_in(FGID_DRIVER_TEST_ACTIVE_PATH, &port);
    connect([](fgid_driver_handle *h) {
        fgid_driver_set_reg_response_callback(
            h, [](fgid_driver_handle *, gensc_fgid_driver_reg_resp *m, bool last, int, uint64_t cookie) {
                seen.push_back("reg_response rack=" + std::to_string(m != nullptr ? m->rack : 0) +
                               " last=" + std::to_string(last) + " cookie=" + std::to_string(cookie));
            });
        fgid_driver_set_stdby_client_reg_request_callback(
            h, [](fgid_driver_handle *, gensc_fgid_client_info *m, int s) {
                standby_cb("stdby_client_reg_request", m, s);
            });
        fgid_driver_set_stdby_alloc_resp_callback(
            h, [](fgid_driver_handle *, gensc_fgid_alloc_resp_pending_ack *m, int s) {
                standby_cb("stdby_alloc_resp", m, s);
            });
        fgid_driver_set_stdby_sdr_update_request_callback(
            h, [](fgid_driver_handle *, gensc_fgid_sdrmgr_req_resp *m, int s) {
                standby_cb("stdby_sdr_update_request", m, s);
            });
    });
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
    const std::vector<std::string> committed = {"reg_response rack=3 last=1 cookie=7",
                                                "stdby_client_reg_request 0 mcastd", "stdby_alloc_resp 0 2"};
    ASSERT_TRUE(wait([&] { return seen.size() >= committed.size(); }));
    lt_.run([&] { EXPECT_EQ(seen, committed); });
    // The held one is delivered without its commit, marked as such.
    lt_.run([&] {
        EXPECT_EQ(fgid_driver_play_pending(h_), 0);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[3], "stdby_sdr_update_request -2 lr1");
        EXPECT_EQ(fgid_driver_play_pending(h_), 0);
        EXPECT_EQ(seen.size(), 4u);
        EXPECT_TRUE(conn::errors.empty());
        EXPECT_TRUE(conn::disconnects.empty());
        fgid_driver_handle_destroy(h_);
        h_ = nullptr;
    });
    EXPECT_TRUE(active->expect("DISCONNECT 0"));
    EXPECT_EQ(stub_test::end_of(*active), 0);
}

using FgidClientProcess = stub_test::process_test;

std::string client(const std::string &args) { return std::string(FGID_CLIENT_PATH) + " " + args; }

TEST_F(FgidClientProcess, ClientFindsTheManagerRegistersAllocatesProgramsFreesAndReadsStatistics)
{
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
    for (const char *want : {"REGISTER bgp default", "ALLOC 3 2", "ALLOC_ACK 2", "PROG 4096:0,17", "PROG 4097:2",
                             "FREE 4096", "STAT system", "STAT pool 0", "FREE 4097 4098", "UNREGISTER 0x100",
                             "DISCONNECT 0"}) {
        EXPECT_TRUE(srv->expect(want)) << want;
    }
    EXPECT_EQ(stub_test::end_of(*srv), 0);
}

TEST_F(FgidClientProcess, CommandsFromStandardInputStopAtTheFirstFailure)
{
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

TEST_F(FgidClientProcess, NoServerEndsTheRunWithAnError)
{
    // A port nobody listens on, and the directory, where nobody publishes.
    uint32_t closed = 0;
    EXPECT_EQ(stub_test::end_of(*stub_test::stand_in(FGID_TEST_SERVER_PATH, &closed)), 0);
    const struct {
        std::string where, why;
    } cases[] = {
        {"--server 127.0.0.1:" + std::to_string(closed), "refused: nothing listens at 127.0.0.1:" + std::to_string(closed)},
        {"", "the fgid service is not published in the directory (is the fgid manager running?)"},
    };
    for (const auto &k : cases) {
        const fabric_test::CommandResult r = fabric_test::run_command(client(k.where + " --timeout 200 'stats system'"));
        EXPECT_EQ(r.status, 1) << k.where;
        EXPECT_EQ(r.output, "error connect: no connection to the fgid service in 200 ms: " + k.why + "\n") << k.where;
    }
    const fabric_test::CommandResult bad = fabric_test::run_command(client("--server nowhere 'stats system'"));
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
