// fgid_client: an fgid client process on libgrelm, for tests, the run
// command and a user at a shell.
//
//   fgid_client [--server A.B.C.D:PORT] [--timeout MS] [command ...]
//
// Connects to the fgid manager ("fgid" service) through the directory
// service, or straight to --server, and runs the commands one after the
// other (fgid_client_cmd.h): each argument is one command; without any,
// the lines of standard input are (a pipe or a terminal as they come, a
// file or /dev/null read to its end). Each command prints one line:
//
//   registered lr_client_id=0x101 status=0
//   unregistered lr_client_id=0x101 status=0
//   allocated tran_id=1 status=0 fgids=4096,4097
//   programmed tran_id=2 status=0 nacked=-
//   freed tran_id=3 status=0 fgids=4096,4097 [not_held=5000]
//   system total=65536 used=2 hwm=2
//   pool id=0 name=SDR type=1 total=32768 used=2 hwm=2
//   sdr id=0 used=2 hwm=2
//   app name=bgp id=0 pool=0 used=2 hwm=2
//   sdr add name=lr1 id=1 code=0
//
// A registration refused because every client slot of the logical router
// is held reads "registered lr_client_id=0x105 status=1 (refused: logical
// router lr1's client slots are full)"; a command that needs the
// registration then fails with that reason.
//
// A release names the fgids the manager released: those asked for that
// this client was granted and still holds; the manager leaves the others
// (not_held) as they are. A failed release names none: the answer does not
// say which it released before it stopped. A statistics answer for a pool,
// logical router or client the manager does not know reads "pool id=7 not
// found" (and so on). A registration the manager refuses leaves the
// client's earlier one as it was. A name the manager cuts short is noted on
// standard error.
//
// The first failure prints "error <command>: <reason>" and ends the run with
// exit status 1: a command that is not one, no connection within the
// timeout (default 10000 ms; with the reason: no directory daemon, the
// service not published, refused), no answer within it, a lost connection,
// a refused send. Otherwise the status is 0 once every command is answered;
// 2 for bad options or commands given as arguments.
//
// Traces go to fabric_path("/var/run/ktrail/fgid_client[<pid>]"); without
// $FABRIC_ROOT they are kept in memory only, so that the program writes
// nothing outside the user's own places.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "fabric_root.h"
#include "fgid_client_cmd.h"
#include "fgid_nexi.h"
#include "nexi_records.h"

namespace {

using fgid_client::command;
using fgid_client::op;

constexpr uint32_t max_timeout_ms = 86400000;  // a day

// What the program learns of the directory while it waits to connect, to
// say why no connection came.
struct directory_view {
    brisel_ds_handle_t *ds = nullptr;
    bool reached = false;  // the daemon answered once
    int last_status = 0;   // of the latest failed attempt
    bool listed = false;   // a list of the service came
    std::vector<gensc_vexn_endpoint> endpoints;
};

struct client_state {
    loopa_t *loop = nullptr;
    fgid_handle *h = nullptr;
    uint32_t timeout_ms = 10000;
    int timer = -1;
    bool direct = false;
    gensc_vexn_endpoint server{};
    directory_view dir;
    bool watching_input = false;
    bool input_done = false;
    std::string input;  // a partial line of standard input
    std::deque<std::string> queue;
    bool connected = false;
    bool busy = false;
    bool stopping = false;
    int exit_code = 0;
    std::string line;  // the command in flight, or the latest
    command cur;
    uint64_t next_tran = 1;
    uint64_t tran = 0;  // of the command in flight
    bool registered = false;
    uint32_t lr_client_id = 0;
    command registration;        // the register command that was granted, for unregister
    std::string refused;         // why the latest registration was refused, when the answer says
    std::vector<uint32_t> held;  // granted and not released
} app;

void say(const std::string &l) {
    fputs((l + "\n").c_str(), stdout);
    fflush(stdout);
}

void arm(uint32_t ms) {
    itimerspec t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timerfd_settime(app.timer, 0, &t, nullptr);
}

void stop(int code) {
    if (app.stopping) {
        return;
    }
    app.stopping = true;
    app.exit_code = code;
    arm(0);
    // After the callback that stops it: the stub may still be on the stack.
    loopa_delayed_ev_item_enqueue(
        app.loop,
        [](void *) {
            loopa_unwatch_fd(app.loop, app.timer);
            if (app.watching_input) {
                loopa_unwatch_fd(app.loop, STDIN_FILENO);
            }
            if (app.dir.ds != nullptr) {
                brisel_ds_handle_destroy(app.dir.ds);
            }
            fgid_handle_destroy(app.h);
            loopa_destroy(app.loop);
        },
        nullptr);
}

// "error <command>: why", the command being the one in flight, "connect"
// before the connection, and none between commands.
void fail(const std::string &why) {
    std::string verb;
    if (app.busy) {
        verb = " " + app.line.substr(0, app.line.find(' '));
    } else if (!app.connected) {
        verb = " connect";
    }
    say("error" + verb + ": " + why);
    stop(1);
}

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%#x", v);
    return b;
}

std::string endpoint_text(const gensc_vexn_endpoint &ep) {
    char b[32];
    snprintf(b, sizeof b, "%u.%u.%u.%u:%u", ep.address >> 24, (ep.address >> 16) & 255, (ep.address >> 8) & 255,
             ep.address & 255, ep.port);
    return b;
}

// Whether something accepts connections at ep (within a second).
bool accepts(const gensc_vexn_endpoint &ep) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ep.address);
    sa.sin_port = htons(static_cast<uint16_t>(ep.port));
    bool up = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    if (!up && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        up = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
    return up;
}

// Why the connection to the service did not come.
std::string no_connection_cause() {
    auto at = [](const gensc_vexn_endpoint &ep) {
        return accepts(ep) ? "the fgid service at " + endpoint_text(ep) + " accepts but does not answer"
                           : "refused: nothing listens at " + endpoint_text(ep);
    };
    if (app.direct) {
        return at(app.server);
    }
    const directory_view &d = app.dir;
    if (!d.reached) {
        const char *setting = getenv("BRISEL_DS_ADDR");
        std::string where = setting != nullptr && setting[0] != '\0' ? setting : "127.0.0.1:7411";
        if (where[0] == '/') {
            where = "the address in " + fabric_path(where);
        }
        return "no directory daemon at " + where + " (BRISEL_DS_ADDR)" +
               (d.last_status == -ENOENT ? ": no such file, or no address in it" : "");
    }
    if (!d.listed || d.endpoints.empty()) {
        return "the fgid service is not published in the directory (is the fgid manager running?)";
    }
    return at(d.endpoints.front());
}

int send(const command &c);

// Sends the command just parsed (p, app.cur); false when it failed (said, stopping).
bool start(fgid_client::parsed p, const std::string &error) {
    if (p == fgid_client::parsed::bad) {
        fail(error);
        return false;
    }
    const bool needs_id = app.cur.what == op::unregister || app.cur.what == op::alloc || app.cur.what == op::program ||
                          app.cur.what == op::release;
    if (needs_id && !app.registered) {
        fail(app.refused.empty() ? "not registered"
                                 : "not registered (the registration was refused: " + app.refused + ")");
        return false;
    }
    const std::string verb = app.line.substr(0, app.line.find(' '));
    for (const std::string &n : app.cur.notes) {
        fprintf(stderr, "fgid_client: %s: note: %s\n", verb.c_str(), n.c_str());
    }
    app.tran = app.cur.tran_id != 0 ? app.cur.tran_id : app.next_tran++;
    const int rc = send(app.cur);
    if (rc != 0) {
        fail("the stub refused to send it (" + std::to_string(rc) + ")");
        return false;
    }
    arm(app.timeout_ms);
    return true;
}

// Runs the next command when none is in flight.
void run_next() {
    while (!app.busy && !app.stopping && app.connected) {
        if (app.queue.empty()) {
            if (app.input_done) {
                stop(0);
            }
            return;
        }
        app.line = app.queue.front();
        app.queue.pop_front();
        std::string error;
        const fgid_client::parsed p = fgid_client::parse(app.line, &app.cur, &error);
        if (p == fgid_client::parsed::empty) {
            continue;
        }
        app.busy = true;  // from here on, failures name this command
        if (!start(p, error)) {
            return;
        }
    }
}

// The answer to the command in flight has been printed.
void done() {
    app.busy = false;
    arm(0);
    run_next();
}

int send(const command &c) {
    fgid_handle *h = app.h;
    switch (c.what) {
    case op::register_client:
    case op::unregister: {
        gensc_fgid_client_info m;
        gensc_fgid_client_info_init(&m);
        // The manager names the client in an unregistration as it registered.
        const command &who = c.what == op::unregister ? app.registration : c;
        gensc_fgid_client_info_set_client_name(&m, who.name.c_str());
        gensc_fgid_client_info_set_sdr_name(&m, who.sdr.c_str());
        gensc_fgid_client_info_set_sdr_id(&m, who.number);
        if (c.what == op::unregister) {
            gensc_fgid_client_info_set_lr_client_id(&m, app.lr_client_id);
            return fgid_client_unregister_request(h, &m, app.tran);
        }
        gensc_fgid_client_info_set_resync_capable(&m, c.resync);
        return fgid_client_register_request(h, &m, app.tran);
    }
    case op::alloc: {
        gensc_fgid_alloc_req_notify m;
        gensc_fgid_alloc_req_notify_init(&m);
        gensc_fgid_alloc_req_notify_set_lr_client_id(&m, app.lr_client_id);
        gensc_fgid_alloc_req_notify_set_tran_id(&m, app.tran);
        gensc_fgid_alloc_req_notify_set_num_fgids(&m, c.number);
        return fgid_client_alloc_request_notify(h, &m);
    }
    case op::program: {
        std::vector<uint64_t> words = fgid_client::rack_words(c.racks);
        gensc_fgid_bitmap b;
        gensc_fgid_bitmap_init(&b);
        gensc_fgid_bitmap_set_fgid(&b, c.number);
        gensc_fgid_bitmap_set_rack_bitmaps(&b, words.data(), static_cast<uint32_t>(words.size()));
        gensc_fgid_prog_req m;
        gensc_fgid_prog_req_init(&m);
        gensc_fgid_prog_req_set_lr_client_id(&m, app.lr_client_id);
        gensc_fgid_prog_req_set_tran_id(&m, app.tran);
        gensc_fgid_prog_req_set_ack_type(&m, c.ack_type);
        gensc_fgid_prog_req_set_fgid_bitmaps(&m, &b, 1);
        return fgid_client_prog_request(h, &m, app.tran);
    }
    case op::release: {
        app.cur.fgids = c.all ? app.held : c.fgids;
        gensc_fgid_free_req m;
        gensc_fgid_free_req_init(&m);
        gensc_fgid_free_req_set_lr_client_id(&m, app.lr_client_id);
        gensc_fgid_free_req_set_tran_id(&m, app.tran);
        gensc_fgid_free_req_set_fgids(&m, app.cur.fgids.data(), static_cast<uint32_t>(app.cur.fgids.size()));
        return fgid_client_free_request(h, &m, app.tran);
    }
    case op::stats_system: {
        gensc_fgid_stat_system_req m;
        gensc_fgid_stat_system_req_init(&m);
        return fgid_client_system_stat_request(h, &m, app.tran);
    }
    case op::stats_pool: {
        gensc_fgid_stat_pool_req m;
        gensc_fgid_stat_pool_req_init(&m);
        gensc_fgid_stat_pool_req_set_pool_id(&m, c.number);
        return fgid_client_pool_stat_request(h, &m, app.tran);
    }
    case op::stats_sdr: {
        gensc_fgid_stat_sdr_req m;
        gensc_fgid_stat_sdr_req_init(&m);
        gensc_fgid_stat_sdr_req_set_sdr_name(&m, c.sdr.c_str());
        return fgid_client_sdr_stat_request(h, &m, app.tran);
    }
    case op::stats_app: {
        gensc_fgid_stat_app_req m;
        gensc_fgid_stat_app_req_init(&m);
        gensc_fgid_stat_app_req_set_client_id(&m, c.number);
        gensc_fgid_stat_app_req_set_sdr_name(&m, c.sdr.c_str());
        return fgid_client_app_stat_request(h, &m, app.tran);
    }
    case op::sdr_request: {
        gensc_fgid_sdrmgr_req_resp m;
        gensc_fgid_sdrmgr_req_resp_init(&m);
        gensc_fgid_sdrmgr_req_resp_set_sdr_name(&m, c.sdr.c_str());
        gensc_fgid_sdrmgr_req_resp_set_sdr_id(&m, c.number);
        gensc_fgid_sdrmgr_req_resp_set_minmax(&m, c.minmax);
        gensc_fgid_sdrmgr_req_resp_set_operation(&m, c.operation);
        return fgid_sdrmgr_sdr_request(h, &m, app.tran);
    }
    }
    return -1;
}

// An answer is for the command in flight when that command is of its kind
// and carries its transaction (the cookie of the request).
bool expected(op what, uint64_t cookie, const void *msg, int status) {
    if (!app.busy || app.cur.what != what || cookie != app.tran) {
        return false;  // a late or stray answer
    }
    if (msg == nullptr) {
        fail("answered with status " + std::to_string(status));
        return false;
    }
    return true;
}

void on_reg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::register_client, cookie, m, status)) {
        // A refused registration changes nothing the manager holds, so the
        // one granted before stands.
        if (m->status == 0) {
            app.registered = true;
            app.lr_client_id = m->lr_client_id;
            app.registration = app.cur;
        }
        // Status 1, no resource: what a registration runs short of is a
        // free client slot of the logical router (the manager's memory aside).
        app.refused = m->status == 1 ? "logical router " + app.cur.sdr + "'s client slots are full" : "";
        say("registered lr_client_id=" + hex(m->lr_client_id) + " status=" + std::to_string(m->status) +
            (app.refused.empty() ? "" : " (refused: " + app.refused + ")"));
        done();
    }
}

void on_unreg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::unregister, cookie, m, status)) {
        app.registered = false;
        say("unregistered lr_client_id=" + hex(m->lr_client_id) + " status=" + std::to_string(m->status));
        done();
    }
}

void on_alloc(fgid_handle *h, gensc_fgid_alloc_resp_pending_ack *m, uint32_t request_id) {
    if (m == nullptr || !app.busy || app.cur.what != op::alloc || m->tran_id != app.tran) {
        return;  // the answer to a repeated or earlier request; the manager keeps it for that one
    }
    gensc_fgid_alloc_resp_ack ack;
    gensc_fgid_alloc_resp_ack_init(&ack);
    gensc_fgid_alloc_resp_ack_set_lr_client_id(&ack, m->lr_client_id);
    gensc_fgid_alloc_resp_ack_set_tran_id(&ack, m->tran_id);
    gensc_fgid_alloc_resp_ack_set_status(&ack, 0);
    const int rc = fgid_client_alloc_response_ack(h, &ack, 1, 0, request_id);
    if (rc != 0) {
        fail("acknowledgement not sent (" + std::to_string(rc) + ")");
        return;
    }
    for (uint32_t i = 0; i < m->fgids_count; i++) {
        if (std::find(app.held.begin(), app.held.end(), m->fgids[i]) == app.held.end()) {
            app.held.push_back(m->fgids[i]);  // a repeated transaction gets the same fgids again
        }
    }
    say("allocated tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status) +
        " fgids=" + fgid_client::list(m->fgids, m->fgids_count));
    done();
}

std::string list(const std::vector<uint32_t> &v) {
    return fgid_client::list(v.data(), static_cast<uint32_t>(v.size()));
}

void on_free(fgid_handle *, gensc_fgid_free_resp *m, bool, int status, uint64_t cookie) {
    if (!expected(op::release, cookie, m, status)) {
        return;
    }
    std::string l = "freed tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status);
    if (m->status == 0) {
        // The manager releases only what the client holds and skips the rest.
        std::vector<uint32_t> released, not_held;
        for (uint32_t f : app.cur.fgids) {
            std::vector<uint32_t> &to =
                std::find(app.held.begin(), app.held.end(), f) != app.held.end() ? released : not_held;
            if (std::find(to.begin(), to.end(), f) == to.end()) {
                to.push_back(f);
            }
        }
        auto gone = [&](uint32_t f) { return std::find(released.begin(), released.end(), f) != released.end(); };
        app.held.erase(std::remove_if(app.held.begin(), app.held.end(), gone), app.held.end());
        l += " fgids=" + list(released) + (not_held.empty() ? "" : " not_held=" + list(not_held));
    }
    say(l);
    done();
}

void on_prog(fgid_handle *, gensc_fgid_prog_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::program, cookie, m, status)) {
        say("programmed tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status) +
            " nacked=" + fgid_client::list(m->nacked_fgids, m->nacked_fgids_count));
        done();
    }
}

void on_system(fgid_handle *, gensc_fgid_stat_system_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::stats_system, cookie, m, status)) {
        say("system total=" + std::to_string(m->total_fgids) + " used=" + std::to_string(m->utilization) +
            " hwm=" + std::to_string(m->hwm_inuse_fgids));
        done();
    }
}

// The manager answers a statistics request for what it does not know with
// an empty record.
void say_stats(uint32_t has_bits, const std::string &what, const std::string &record) {
    say(has_bits == 0 ? what + " not found" : record);
    done();
}

void on_pool(fgid_handle *, gensc_fgid_stat_pool_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::stats_pool, cookie, m, status)) {
        say_stats(m->has_bits, "pool id=" + std::to_string(app.cur.number),
                  "pool id=" + std::to_string(m->pool_id) + " name=" + (m->pool_name != nullptr ? m->pool_name : "-") +
                      " type=" + std::to_string(m->pool_type) + " total=" + std::to_string(m->total_fgids) +
                      " used=" + std::to_string(m->utilization) + " hwm=" + std::to_string(m->hwm_inuse_fgids));
    }
}

void on_sdr(fgid_handle *, gensc_fgid_stat_sdr_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::stats_sdr, cookie, m, status)) {
        say_stats(m->has_bits, "sdr name=" + app.cur.sdr,
                  "sdr id=" + std::to_string(m->sdr_id) + " used=" + std::to_string(m->utilization) +
                      " hwm=" + std::to_string(m->hwm_inuse_fgids));
    }
}

void on_app(fgid_handle *, gensc_fgid_stat_app_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::stats_app, cookie, m, status)) {
        say_stats(m->has_bits, "app id=" + std::to_string(app.cur.number) + " sdr=" + app.cur.sdr,
                  std::string("app name=") + (m->client_name != nullptr ? m->client_name : "-") +
                      " id=" + std::to_string(m->client_id) + " pool=" + std::to_string(m->pool_id) +
                      " used=" + std::to_string(m->utilization) + " hwm=" + std::to_string(m->hwm_inuse_fgids));
    }
}

void on_sdr_request(fgid_handle *, gensc_fgid_sdrmgr_req_resp *m, bool, int status, uint64_t cookie) {
    if (expected(op::sdr_request, cookie, m, status)) {
        // The answer is the request with the manager's result in it.
        say(std::string(app.cur.operation == 1 ? "sdr add" : "sdr delete") +
            " name=" + (m->has.sdr_name && m->sdr_name != nullptr ? m->sdr_name : "-") +
            " id=" + std::to_string(m->sdr_id) + " code=" + std::to_string(m->resp_err_code));
        done();
    }
}

void on_connect(fgid_handle *, int status, void *) {
    if (status != 0 || app.stopping) {
        return;  // the stub tries again; the timer ends the wait
    }
    app.connected = true;
    if (app.dir.ds != nullptr) {
        brisel_ds_handle_destroy(app.dir.ds);  // the reason it was watched for is moot
        app.dir.ds = nullptr;
    }
    arm(0);
    run_next();
}

void on_disconnect(fgid_handle *, int, void *) {
    if (!app.stopping && app.connected) {
        fail(app.busy ? "connection to the fgid service lost"
                      : "connection to the fgid service lost (no request in flight)");
    }
    app.connected = false;
}

void on_error(fgid_handle *, int code) {
    if (!app.stopping) {
        fail("stub error " + std::to_string(code));
    }
}

void on_timer(int fd, uint16_t, void *) {
    uint64_t n = 0;
    if (read(fd, &n, sizeof n) != sizeof n || app.stopping) {
        return;
    }
    fail(app.connected ? "no answer in " + std::to_string(app.timeout_ms) + " ms"
                       : "no connection to the fgid service in " + std::to_string(app.timeout_ms) +
                             " ms: " + no_connection_cause());
}

// Takes what was read from standard input; n 0 is its end.
void take_input(const char *buf, size_t n) {
    if (n == 0) {
        if (!app.input.empty()) {
            app.queue.push_back(app.input);
            app.input.clear();
        }
        app.input_done = true;
        return;
    }
    app.input.append(buf, n);
    for (size_t nl; (nl = app.input.find('\n')) != std::string::npos;) {
        app.queue.push_back(app.input.substr(0, nl));
        app.input.erase(0, nl + 1);
    }
}

void on_input(int fd, uint16_t, void *) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
        return;
    }
    if (n <= 0) {
        loopa_unwatch_fd(app.loop, fd);
        app.watching_input = false;
    }
    take_input(buf, n > 0 ? static_cast<size_t>(n) : 0);
    run_next();
}

// A pipe or a terminal is read as lines come; what the loop cannot watch (a
// regular file, /dev/null) holds all its lines now.
bool start_input() {
    if (loopa_watch_fd(app.loop, STDIN_FILENO, LOOPA_EV_READ, on_input, nullptr) == 0) {
        app.watching_input = true;
        return true;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fprintf(stderr, "fgid_client: cannot read standard input: %s\n", strerror(errno));
            return false;
        }
        take_input(buf, static_cast<size_t>(n));
        if (n == 0) {
            return true;
        }
    }
}

// ---- the directory, watched for the reason of a missing connection ----

void on_ds_connect(brisel_ds_handle_t *ds, int status, void *) {
    if (status != 0) {
        app.dir.last_status = status;
        return;
    }
    app.dir.reached = true;
    gensc_ds_service_registration reg;
    gensc_ds_service_registration_init(&reg);
    reg.service_name = const_cast<char *>("fgid");
    reg.has.service_name = 1;
    brisel_ds_register_service_notification(ds, &reg, nullptr);
}

int on_ds_notify(brisel_ds_handle_t *, const gensc_ds_service_notification *n) {
    app.dir.listed = true;
    app.dir.endpoints.clear();
    for (int32_t i = 0; n != nullptr && i < n->service_info_count; i++) {
        const gensc_ds_service_info &si = n->service_info[i];
        gensc_vexn_endpoint ep;
        if (si.has.endpoint &&
            gensc_vexn_endpoint_decode_ext(&ep, si.endpoint, si.endpoint_len, gensc_std_alloc, nullptr, 0) >= 0) {
            app.dir.endpoints.push_back(ep);
        }
    }
    return 0;
}

void watch_directory() {
    if (brisel_ds_handle_create(&app.dir.ds, app.loop, nullptr) != 0) {
        app.dir.ds = nullptr;
        return;  // the reason will be less precise, nothing else
    }
    brisel_ds_set_connect_callback(app.dir.ds, on_ds_connect);
    brisel_ds_set_notify_service_callback(app.dir.ds, on_ds_notify);
    brisel_ds_connect(app.dir.ds, nullptr);
}

// ---- options ----

bool parse_endpoint(const char *text, gensc_vexn_endpoint *ep) {
    const char *colon = strrchr(text, ':');
    if (colon == nullptr) {
        return false;
    }
    const std::string host(text, colon);
    in_addr a{};
    uint64_t port = 0;
    if (inet_pton(AF_INET, host.c_str(), &a) != 1 || !fgid_client::decimal(colon + 1, 65535, &port) || port == 0) {
        return false;
    }
    gensc_vexn_endpoint_init(ep);
    gensc_vexn_endpoint_set_address(ep, ntohl(a.s_addr));
    gensc_vexn_endpoint_set_port(ep, static_cast<uint32_t>(port));
    return true;
}

constexpr const char usage_text[] = "usage: fgid_client [--server A.B.C.D:PORT] [--timeout MS] [command ...]\n";

int usage(const std::string &why) {
    fprintf(stderr, "fgid_client: %s\n%s", why.c_str(), usage_text);
    return 2;
}

int help() {
    printf(
        "%s"
        "Runs commands against the fgid manager: each argument is a command; without any, the lines of\n"
        "standard input are. Each command prints one answer line; the first failure prints\n"
        "\"error <command>: <reason>\" and ends the run.\n"
        "  --server A.B.C.D:PORT  connect there, not to where the directory service says\n"
        "  --timeout MS           wait at most MS (1..%u) for the connection and for each answer\n"
        "                         (default 10000)\n"
        "  -h, --help             print this and exit\n"
        "Commands (numbers decimal; a bitmap may be 0x-hexadecimal):\n%s"
        "Exit status: 0 every command answered, 1 a failure, 2 bad options or commands.\n",
        usage_text, max_timeout_ms, fgid_client::help_text);
    return 0;
}

// The options and commands given; -1 to go on, else the exit status.
int parse_args(int argc, char **argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        const std::string opt = argv[i];
        if (opt == "--") {
            i++;
            break;
        }
        if (opt == "--help") {
            return help();
        }
        if (opt != "--server" && opt != "--timeout") {
            return usage("unknown option " + opt);
        }
        if (i + 1 == argc) {
            return usage(opt + " needs a value");
        }
        const char *v = argv[++i];
        if (opt == "--server") {
            if (!parse_endpoint(v, &app.server)) {
                return usage(std::string("bad --server '") + v +
                             "': want A.B.C.D:PORT, an IPv4 address and a port 1..65535");
            }
            app.direct = true;
            continue;
        }
        uint64_t ms = 0;
        if (!fgid_client::decimal(v, max_timeout_ms, &ms) || ms == 0) {
            return usage(std::string("bad --timeout '") + v + "': milliseconds, 1.." + std::to_string(max_timeout_ms));
        }
        app.timeout_ms = static_cast<uint32_t>(ms);
    }
    if (i < argc && strcmp(argv[i], "-h") == 0) {
        return help();
    }
    for (; i < argc; i++) {
        command c;
        std::string error;
        if (fgid_client::parse(argv[i], &c, &error) == fgid_client::parsed::bad) {
            return usage(std::string("bad command '") + argv[i] + "': " + error);
        }
        app.queue.push_back(argv[i]);
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    const int given = parse_args(argc, argv);
    if (given >= 0) {
        return given;
    }
    const bool from_stdin = app.queue.empty();
    app.input_done = !from_stdin;
    if (fabric_root()[0] == '\0') {
        ktrail_set_memory_only();
    }
    ktrail_set_process_name("fgid_client");
    app.loop = loopa_create("fgid-client", 0);
    app.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (app.loop == nullptr || app.timer < 0 || fgid_handle_create(&app.h, app.loop, nullptr) != 0) {
        fprintf(stderr, "fgid_client: cannot set up the event loop and the fgid client handle\n");
        return 1;
    }
    if (from_stdin && !start_input()) {
        return 1;
    }
    fgid_set_connect_callback(app.h, on_connect);
    fgid_set_disconnect_callback(app.h, on_disconnect);
    fgid_set_error_callback(app.h, on_error);
    fgid_set_client_reg_response_callback(app.h, on_reg);
    fgid_set_client_unreg_response_callback(app.h, on_unreg);
    fgid_set_alloc_response_pending_ack_callback(app.h, on_alloc);
    fgid_set_free_response_callback(app.h, on_free);
    fgid_set_prog_response_callback(app.h, on_prog);
    fgid_set_client_system_stat_resp_callback(app.h, on_system);
    fgid_set_client_pool_stat_resp_callback(app.h, on_pool);
    fgid_set_client_sdr_stat_resp_callback(app.h, on_sdr);
    fgid_set_client_app_stat_resp_callback(app.h, on_app);
    fgid_set_sdrmgr_sdr_response_callback(app.h, on_sdr_request);
    loopa_watch_fd(app.loop, app.timer, LOOPA_EV_READ, on_timer, nullptr);
    if (!app.direct) {
        watch_directory();
    }
    const int rc = app.direct ? fgid_connect_with_endpoint(app.h, &app.server, nullptr) : fgid_connect(app.h, nullptr);
    if (rc != 0) {
        fail("connect failed (" + std::to_string(rc) + ")");
    } else {
        arm(app.timeout_ms);
    }
    loopa_block(app.loop);
    close(app.timer);
    return app.exit_code;
}
