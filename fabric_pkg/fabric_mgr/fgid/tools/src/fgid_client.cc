// fgid_client: an fgid client process on libgrelm, for tests, the run
// command and a user at a shell.
//
//   fgid_client [--server A.B.C.D:PORT] [--timeout MS] [command ...]
//
// Connects to the fgid manager ("fgid" service) through the directory
// service, or straight to --server, and runs the commands one after the
// other (fgid_client_cmd.h): each argument is one command; without any,
// the lines of standard input are. Each command prints one line:
//
//   registered lr_client_id=0x101 status=0
//   unregistered lr_client_id=0x101 status=0
//   allocated tran_id=1 status=0 fgids=4096,4097
//   programmed tran_id=2 status=0 nacked=-
//   freed tran_id=3 status=0 fgids=4096,4097
//   system total=65536 used=2 hwm=2
//   pool id=0 name=SDR type=1 total=32768 used=2 hwm=2
//   sdr id=0 used=2 hwm=2
//   app name=bgp id=0 pool=0 used=2 hwm=2
//   sdr add name=lr1 id=1 code=0
//
// The first failure prints "error <command>: <reason>" and ends the run with
// exit status 1 (a command that is not one, no connection or no answer
// within the timeout, default 10000 ms, a lost connection, a refused send);
// otherwise the status is 0 once every command is answered.
#include <arpa/inet.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fgid_client_cmd.h"
#include "fgid_nexi.h"

namespace {

using fgid_client::command;
using fgid_client::op;

struct client_state {
    loopa_t *loop = nullptr;
    fgid_handle *h = nullptr;
    uint32_t timeout_ms = 10000;
    int timer = -1;
    bool from_stdin = false;
    bool input_done = false;
    std::string input;  // a partial line of standard input
    std::deque<std::string> queue;
    bool connected = false;
    bool busy = false;
    bool stopping = false;
    int exit_code = 0;
    std::string line;  // the command in flight
    command cur;
    uint64_t next_tran = 1;
    uint64_t tran = 0;  // of the command in flight
    bool registered = false;
    uint32_t lr_client_id = 0;
    command registration;  // the register command that was answered, for unregister
    std::vector<uint32_t> held;  // granted and not released
} app;

void say(const std::string &l)
{
    fputs((l + "\n").c_str(), stdout);
    fflush(stdout);
}

void arm(uint32_t ms)
{
    itimerspec t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timerfd_settime(app.timer, 0, &t, nullptr);
}

void stop(int code)
{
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
            if (app.from_stdin) {
                loopa_unwatch_fd(app.loop, STDIN_FILENO);
            }
            fgid_handle_destroy(app.h);
            loopa_destroy(app.loop);
        },
        nullptr);
}

void fail(const std::string &why)
{
    const std::string verb = app.line.empty() ? "connect" : app.line.substr(0, app.line.find(' '));
    say("error " + verb + ": " + why);
    stop(1);
}

std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%#x", v);
    return b;
}

int send(const command &c);

// Runs the next command when none is in flight.
void run_next()
{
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
        if (p == fgid_client::parsed::bad) {
            fail(error);
            return;
        }
        const bool needs_id = app.cur.what == op::unregister || app.cur.what == op::alloc ||
                              app.cur.what == op::program || app.cur.what == op::release;
        if (needs_id && !app.registered) {
            fail("not registered");
            return;
        }
        app.tran = app.cur.tran_id != 0 ? app.cur.tran_id : app.next_tran++;
        app.busy = true;
        const int rc = send(app.cur);
        if (rc != 0) {
            fail("send failed (" + std::to_string(rc) + ")");
            return;
        }
        arm(app.timeout_ms);
    }
}

// The answer to the command in flight has been printed.
void done()
{
    app.busy = false;
    arm(0);
    run_next();
}

int send(const command &c)
{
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
bool expected(op what, uint64_t cookie, const void *msg, int status)
{
    if (!app.busy || app.cur.what != what || cookie != app.tran) {
        return false;  // a late or stray answer
    }
    if (msg == nullptr) {
        fail("answered with status " + std::to_string(status));
        return false;
    }
    return true;
}

void on_reg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::register_client, cookie, m, status)) {
        app.registered = m->status == 0;
        app.lr_client_id = m->lr_client_id;
        app.registration = app.cur;
        say("registered lr_client_id=" + hex(m->lr_client_id) + " status=" + std::to_string(m->status));
        done();
    }
}

void on_unreg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::unregister, cookie, m, status)) {
        app.registered = false;
        say("unregistered lr_client_id=" + hex(m->lr_client_id) + " status=" + std::to_string(m->status));
        done();
    }
}

void on_alloc(fgid_handle *h, gensc_fgid_alloc_resp_pending_ack *m, uint32_t request_id)
{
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
    app.held.insert(app.held.end(), m->fgids, m->fgids + m->fgids_count);
    say("allocated tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status) +
        " fgids=" + fgid_client::list(m->fgids, m->fgids_count));
    done();
}

void on_free(fgid_handle *, gensc_fgid_free_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::release, cookie, m, status)) {
        const std::vector<uint32_t> &gone = app.cur.fgids;
        if (m->status == 0) {
            auto released = [&](uint32_t f) { return std::find(gone.begin(), gone.end(), f) != gone.end(); };
            app.held.erase(std::remove_if(app.held.begin(), app.held.end(), released), app.held.end());
        }
        say("freed tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status) +
            " fgids=" + fgid_client::list(gone.data(), static_cast<uint32_t>(gone.size())));
        done();
    }
}

void on_prog(fgid_handle *, gensc_fgid_prog_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::program, cookie, m, status)) {
        say("programmed tran_id=" + std::to_string(m->tran_id) + " status=" + std::to_string(m->status) +
            " nacked=" + fgid_client::list(m->nacked_fgids, m->nacked_fgids_count));
        done();
    }
}

void on_system(fgid_handle *, gensc_fgid_stat_system_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::stats_system, cookie, m, status)) {
        say("system total=" + std::to_string(m->total_fgids) + " used=" + std::to_string(m->utilization) +
            " hwm=" + std::to_string(m->hwm_inuse_fgids));
        done();
    }
}

void on_pool(fgid_handle *, gensc_fgid_stat_pool_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::stats_pool, cookie, m, status)) {
        say("pool id=" + std::to_string(m->pool_id) + " name=" + (m->pool_name != nullptr ? m->pool_name : "-") +
            " type=" + std::to_string(m->pool_type) + " total=" + std::to_string(m->total_fgids) +
            " used=" + std::to_string(m->utilization) + " hwm=" + std::to_string(m->hwm_inuse_fgids));
        done();
    }
}

void on_sdr(fgid_handle *, gensc_fgid_stat_sdr_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::stats_sdr, cookie, m, status)) {
        say("sdr id=" + std::to_string(m->sdr_id) + " used=" + std::to_string(m->utilization) +
            " hwm=" + std::to_string(m->hwm_inuse_fgids));
        done();
    }
}

void on_app(fgid_handle *, gensc_fgid_stat_app_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::stats_app, cookie, m, status)) {
        say(std::string("app name=") + (m->client_name != nullptr ? m->client_name : "-") +
            " id=" + std::to_string(m->client_id) + " pool=" + std::to_string(m->pool_id) +
            " used=" + std::to_string(m->utilization) + " hwm=" + std::to_string(m->hwm_inuse_fgids));
        done();
    }
}

void on_sdr_request(fgid_handle *, gensc_fgid_sdrmgr_req_resp *m, bool, int status, uint64_t cookie)
{
    if (expected(op::sdr_request, cookie, m, status)) {
        // The answer is the request with the manager's result in it.
        say(std::string(app.cur.operation == 1 ? "sdr add" : "sdr delete") +
            " name=" + (m->has.sdr_name && m->sdr_name != nullptr ? m->sdr_name : "-") +
            " id=" + std::to_string(m->sdr_id) + " code=" + std::to_string(m->resp_err_code));
        done();
    }
}

void on_connect(fgid_handle *, int status, void *)
{
    if (status != 0 || app.stopping) {
        return;  // the stub tries again; the timer ends the wait
    }
    app.connected = true;
    arm(0);
    run_next();
}

void on_disconnect(fgid_handle *, int, void *)
{
    app.connected = false;
    if (!app.stopping) {
        fail("connection to the fgid service lost");
    }
}

void on_error(fgid_handle *, int code)
{
    if (!app.stopping) {
        fail("stub error " + std::to_string(code));
    }
}

void on_timer(int fd, uint16_t, void *)
{
    uint64_t n = 0;
    if (read(fd, &n, sizeof n) != sizeof n || app.stopping) {
        return;
    }
    fail(app.connected ? "no answer in " + std::to_string(app.timeout_ms) + " ms"
                       : "no connection to the fgid service in " + std::to_string(app.timeout_ms) + " ms");
}

void on_input(int fd, uint16_t, void *)
{
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        loopa_unwatch_fd(app.loop, fd);
        app.from_stdin = false;
        if (!app.input.empty()) {
            app.queue.push_back(app.input);
            app.input.clear();
        }
        app.input_done = true;
    } else {
        app.input.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = app.input.find('\n')) != std::string::npos;) {
            app.queue.push_back(app.input.substr(0, nl));
            app.input.erase(0, nl + 1);
        }
    }
    run_next();
}

bool parse_endpoint(const char *text, gensc_vexn_endpoint *ep)
{
    const char *colon = strrchr(text, ':');
    if (colon == nullptr) {
        return false;
    }
    const std::string host(text, colon);
    in_addr a{};
    char *end = nullptr;
    const unsigned long port = strtoul(colon + 1, &end, 10);
    if (inet_pton(AF_INET, host.c_str(), &a) != 1 || *end != '\0' || port == 0 || port > 65535) {
        return false;
    }
    gensc_vexn_endpoint_init(ep);
    gensc_vexn_endpoint_set_address(ep, ntohl(a.s_addr));
    gensc_vexn_endpoint_set_port(ep, static_cast<uint32_t>(port));
    return true;
}

int usage(const char *prog)
{
    fprintf(stderr, "usage: %s [--server A.B.C.D:PORT] [--timeout MS] [command ...]\n", prog);
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    gensc_vexn_endpoint server;
    bool direct = false;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
        if (strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
            if (!parse_endpoint(argv[++i], &server)) {
                fprintf(stderr, "%s: bad server endpoint %s\n", argv[0], argv[i]);
                return 2;
            }
            direct = true;
        } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            app.timeout_ms = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
            if (app.timeout_ms == 0) {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    for (; i < argc; i++) {
        app.queue.push_back(argv[i]);
    }
    app.from_stdin = app.queue.empty();
    app.input_done = !app.from_stdin;
    ktrail_set_process_name("fgid_client");
    app.loop = loopa_create("fgid-client", 0);
    app.timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (app.loop == nullptr || app.timer < 0 || fgid_handle_create(&app.h, app.loop, nullptr) != 0) {
        fprintf(stderr, "%s: cannot set up the event loop and the fgid client handle\n", argv[0]);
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
    if (app.from_stdin) {
        loopa_watch_fd(app.loop, STDIN_FILENO, LOOPA_EV_READ, on_input, nullptr);
    }
    const int rc = direct ? fgid_connect_with_endpoint(app.h, &server, nullptr) : fgid_connect(app.h, nullptr);
    if (rc != 0) {
        fail("connect failed (" + std::to_string(rc) + ")");
    } else {
        arm(app.timeout_ms);
    }
    loopa_block(app.loop);
    close(app.timer);
    return app.exit_code;
}
