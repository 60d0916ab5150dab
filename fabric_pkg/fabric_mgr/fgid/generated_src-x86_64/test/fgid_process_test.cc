// The stubs between processes over the real transport: a standby manager's
// client (libplinder, this process) against a stand-in active manager
// (libhovsted, fgid_driver_test_active) running the two-phase exchange, and
// the fgid client program (libgrelm) against a stand-in fgid manager
// (libbrascot, fgid_test_server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "fabric_test_root.h"
#include "fgid_driver_nexi.h"
#include "ipc_fake.hpp"
#include "stub_peer_program.hpp"

namespace {

constexpr uint32_t kLoopback = 0x7f000001;

// The port a stand-in prints first.
uint32_t port_of(stub_test::peer_program &c)
{
    unsigned port = 0;
    const std::string l = c.line();
    if (sscanf(l.c_str(), "PORT %u", &port) != 1) {
        ADD_FAILURE() << "stand-in said " << l;
    }
    return port;
}

bool starts(const std::string &l, const std::string &prefix) { return l.rfind(prefix, 0) == 0; }

// What the standby's callbacks saw; touched on the loop's thread only.
std::vector<std::string> seen;
int connects;

template <class M> std::string text_of(M *) { return ""; }
std::string text_of(gensc_fgid_client_info *m) { return m->client_name != nullptr ? m->client_name : "-"; }
std::string text_of(gensc_fgid_alloc_resp_pending_ack *m) { return std::to_string(m->fgids_count); }
std::string text_of(gensc_fgid_sdrmgr_req_resp *m) { return m->sdr_name != nullptr ? m->sdr_name : "-"; }

template <class M> void standby_cb(const char *what, M *m, int status)
{
    seen.push_back(std::string(what) + " " + std::to_string(status) + " " + text_of(m));
}

class FgidStandbyProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        connects = 0;
    }
    fabric_test::TempRoot root_;
};

TEST_F(FgidStandbyProcess, ActiveMirrorsAcksAndCommitsOverTheRealTransport)
{
    stub_test::peer_program active({FGID_DRIVER_TEST_ACTIVE_PATH, "127.0.0.1"});
    const uint32_t port = port_of(active);
    ASSERT_NE(port, 0u);
    fabric_test::LoopThread lt("fgid-standby-test");
    fgid_driver_handle *h = nullptr;
    lt.run([&] {
        ASSERT_EQ(fgid_driver_handle_create(&h, lt.loop(), nullptr), 0);
        fgid_driver_set_connect_callback(h, [](fgid_driver_handle *, int status, void *) { connects += status == 0; });
        fgid_driver_set_disconnect_callback(h, [](fgid_driver_handle *, int st, void *) {
            seen.push_back("disconnect " + std::to_string(st));
        });
        fgid_driver_set_error_callback(h, [](fgid_driver_handle *, int code) {
            seen.push_back("error " + std::to_string(code));
        });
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
        gensc_vexn_endpoint ep;
        gensc_vexn_endpoint_init(&ep);
        gensc_vexn_endpoint_set_address(&ep, kLoopback);
        gensc_vexn_endpoint_set_port(&ep, port);
        ASSERT_EQ(fgid_driver_connect_with_endpoint(h, &ep, nullptr), 0);
    });
    ASSERT_TRUE(lt.wait_for([] { return connects == 1; }));
    EXPECT_TRUE(active.expect("CONNECT " + std::string(ipc_fake::init_argv0()) + " " + std::to_string(getpid())));
    lt.run([&] {
        gensc_fgid_driver_info info;
        gensc_fgid_driver_info_init(&info);
        EXPECT_EQ(fgid_driver_register(h, &info, 7), 0);
    });
    EXPECT_TRUE(active.expect("REGISTER"));
    // Every request is acked at once with the standby's entry id; the active
    // side commits the first two and holds the third.
    for (const char *want : {"ACK stdby_client_reg_request_ack 11 ", "ACK stdby_alloc_resp_ack 12 ",
                             "ACK stdby_sdr_update_request_ack 13 "}) {
        const std::string l = active.line();
        EXPECT_TRUE(starts(l, want)) << l;
        EXPECT_NE(l.find(std::string(want) == "ACK stdby_sdr_update_request_ack 13 " ? "HOLD" : "COMMIT"),
                  std::string::npos)
            << l;
    }
    const std::vector<std::string> committed = {"reg_response rack=3 last=1 cookie=7",
                                                "stdby_client_reg_request 0 mcastd", "stdby_alloc_resp 0 2"};
    ASSERT_TRUE(lt.wait_for([&] { return seen.size() >= committed.size(); }));
    lt.run([&] { EXPECT_EQ(seen, committed); });
    // The held one is delivered without its commit, marked as such.
    lt.run([&] {
        EXPECT_EQ(fgid_driver_play_pending(h), 0);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[3], "stdby_sdr_update_request -2 lr1");
        EXPECT_EQ(fgid_driver_play_pending(h), 0);
        EXPECT_EQ(seen.size(), 4u);
        fgid_driver_handle_destroy(h);
    });
    lt.stop();
    EXPECT_TRUE(active.expect("DISCONNECT 0"));
}

class FgidClientProcess : public ::testing::Test {
protected:
    fabric_test::TempRoot root_;
};

std::string client(const std::string &args) { return std::string(FGID_CLIENT_PATH) + " " + args; }

TEST_F(FgidClientProcess, ScriptedClientRegistersAllocatesProgramsFreesAndReadsStatistics)
{
    stub_test::peer_program srv({FGID_TEST_SERVER_PATH, "127.0.0.1"});
    const std::string ep = "127.0.0.1:" + std::to_string(port_of(srv));
    const fabric_test::CommandResult r =
        fabric_test::run_command(client("--server " + ep +
                                        " 'register bgp default' 'alloc 3' 'program 4096 0:0x3,17:0x1'"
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
        EXPECT_TRUE(srv.expect(want)) << want;
    }
}

TEST_F(FgidClientProcess, CommandsFromStandardInputStopAtTheFirstFailure)
{
    stub_test::peer_program srv({FGID_TEST_SERVER_PATH, "127.0.0.1"});
    const std::string ep = "127.0.0.1:" + std::to_string(port_of(srv));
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
}

TEST_F(FgidClientProcess, NoServerEndsTheRunWithAnError)
{
    // A port nobody listens on, and the directory service (its stand-in
    // offers no endpoint).
    uint32_t closed = 0;
    {
        stub_test::peer_program srv({FGID_TEST_SERVER_PATH, "127.0.0.1"});
        closed = port_of(srv);
    }
    for (const std::string &where : {"--server 127.0.0.1:" + std::to_string(closed), std::string()}) {
        const fabric_test::CommandResult r = fabric_test::run_command(client(where + " --timeout 200 'stats system'"));
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_EQ(r.output, "error connect: no connection to the fgid service in 200 ms\n") << where;
    }
    const fabric_test::CommandResult bad = fabric_test::run_command(client("--server nowhere 'stats system'"));
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
