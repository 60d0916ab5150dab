// fgid_resync_client: a resync-capable fgid client for the fgid manager's
// process tests (test support, not a deliverable).
//
//   fgid_resync_client --name <client> --lr <logical router> --lr-id <id>
//
// It registers as resync-capable and takes commands on standard input, one
// a line, each answered by one event line on standard output:
//   alloc <n>     ALLOCATED tran <t> status <s> fgids <a,b,..>|-
//   free <n>      FREED tran <t> status <s> fgids <..>: the oldest n it holds
//   held          HELD <count> <a,b,..>|-
//   unregister    UNREGISTERED status <s>: gives back its slot and fgids; it
//                 neither resyncs nor takes commands after it
// It sends a command without waiting for the answers to earlier ones. When
// its connection goes (the manager died or was replaced), it makes a new
// handle, finds the manager through the directory service and resyncs:
// registration, allocation resync start, the fgids it holds (its answered
// allocations less its asked releases: an allocation or a release not
// answered is not counted, the manager drops what the client no longer
// claims), allocation resync end, programming resync start and end; then
// RESYNCED status <s> held <count> and takes commands again. Commands that
// come meanwhile wait. Other lines: REGISTERED status <s> lr_client_id <id>,
// LOST, ERROR <text>. At the end of its input it exits 0.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fgid_nexi.h"
#include "loopa.h"

namespace {

enum class phase { connecting, registering, resync_start, announcing, resync_end, prog_start, prog_end, ready, gone };

struct app_t {
    std::string name, lr;
    uint32_t lr_id = 0;
    loopa_t *loop = nullptr;
    fgid_handle *h = nullptr;
    phase ph = phase::connecting;
    bool resync = false;  // the next registration is followed by a resync
    uint32_t lr_client_id = 0;
    uint64_t tran = 0;
    uint32_t session = 0;
    std::vector<uint32_t> held;                         // answered as its own, not asked back
    std::map<uint64_t, std::vector<uint32_t>> freeing;  // tran -> fgids asked back
    std::deque<std::string> waiting;                    // commands that came while not ready
    std::string input;
};

app_t app;

void say(const std::string &l) {
    printf("%s\n", l.c_str());
    fflush(stdout);
}

std::string list(const std::vector<uint32_t> &v) {
    if (v.empty()) return "-";
    std::string s;
    for (uint32_t f : v) s += (s.empty() ? "" : ",") + std::to_string(f);
    return s;
}

void connect_new();

void send_resync(uint32_t type) {
    gensc_fgid_client_resync m;
    gensc_fgid_client_resync_init(&m);
    gensc_fgid_client_resync_set_lr_client_id(&m, app.lr_client_id);
    gensc_fgid_client_resync_set_tran_id(&m, ++app.tran);
    gensc_fgid_client_resync_set_session(&m, app.session);
    gensc_fgid_client_resync_set_resync_type(&m, type);
    if (fgid_client_resync_request(app.h, &m, type) != 0) say("ERROR resync request not sent");
}

void run(const std::string &line);

void ready() {
    app.ph = phase::ready;
    while (!app.waiting.empty() && app.ph == phase::ready) {
        std::string l = app.waiting.front();
        app.waiting.pop_front();
        run(l);
    }
}

void send_register() {
    gensc_fgid_client_info m;
    gensc_fgid_client_info_init(&m);
    gensc_fgid_client_info_set_client_name(&m, app.name.c_str());
    gensc_fgid_client_info_set_sdr_name(&m, app.lr.c_str());
    gensc_fgid_client_info_set_sdr_id(&m, app.lr_id);
    gensc_fgid_client_info_set_resync_capable(&m, true);
    app.ph = phase::registering;
    if (fgid_client_register_request(app.h, &m, 0) != 0) say("ERROR register not sent");
}

void on_connect(fgid_handle *, int status, void *) {
    if (status != 0) return;  // the stub tries again
    send_register();
}

void on_disconnect(fgid_handle *h, int, void *) {
    if (h != app.h || app.ph == phase::gone) return;
    say("LOST");
    // Unanswered releases are given up: their fgids are not claimed again.
    app.freeing.clear();
    app.resync = true;
    app.ph = phase::connecting;
    // A new handle finds whichever manager publishes the service now.
    loopa_delayed_ev_item_enqueue(
        app.loop,
        [](void *old) {
            fgid_handle_destroy(static_cast<fgid_handle *>(old));
            connect_new();
        },
        h);
}

void on_error(fgid_handle *, int) {}

void on_reg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t) {
    if (m == nullptr || status != 0) {
        say("ERROR registration answer " + std::to_string(status));
        return;
    }
    app.lr_client_id = m->lr_client_id;
    say("REGISTERED status " + std::to_string(m->status) + " lr_client_id " + std::to_string(m->lr_client_id));
    if (m->status != 0) return;
    if (!app.resync) {
        ready();
        return;
    }
    app.session++;
    app.ph = phase::resync_start;
    send_resync(1);
}

void on_resync(fgid_handle *, gensc_fgid_client_resync_resp *m, bool, int status, uint64_t cookie) {
    const uint32_t st = m != nullptr && status == 0 ? m->status : 99;
    if (st != 0) say("ERROR resync type " + std::to_string(cookie) + " status " + std::to_string(st));
    switch (cookie) {
    case 1: {
        app.ph = phase::announcing;
        gensc_fgid_resync_alloc_req r;
        gensc_fgid_resync_alloc_req_init(&r);
        gensc_fgid_resync_alloc_req_set_lr_client_id(&r, app.lr_client_id);
        gensc_fgid_resync_alloc_req_set_tran_id(&r, ++app.tran);
        gensc_fgid_resync_alloc_req_set_session(&r, app.session);
        if (!app.held.empty())
            gensc_fgid_resync_alloc_req_set_fgids(&r, app.held.data(), static_cast<uint32_t>(app.held.size()));
        if (fgid_client_resync_alloc_request(app.h, &r, 0) != 0) say("ERROR resync allocation not sent");
        break;
    }
    case 2:
        app.ph = phase::prog_start;
        send_resync(3);
        break;
    case 3:
        app.ph = phase::prog_end;
        send_resync(4);
        break;
    case 4:
        app.resync = false;
        say("RESYNCED status " + std::to_string(st) + " held " + std::to_string(app.held.size()));
        ready();
        break;
    default:
        break;
    }
}

void on_resync_alloc(fgid_handle *, gensc_fgid_resync_alloc_resp *m, bool, int status, uint64_t) {
    const uint32_t st = m != nullptr && status == 0 ? m->status : 99;
    if (st != 0) say("ERROR resync allocation status " + std::to_string(st));
    app.ph = phase::resync_end;
    send_resync(2);
}

void on_alloc(fgid_handle *h, gensc_fgid_alloc_resp_pending_ack *m, uint32_t request_id) {
    if (m == nullptr) return;
    gensc_fgid_alloc_resp_ack ack;
    gensc_fgid_alloc_resp_ack_init(&ack);
    gensc_fgid_alloc_resp_ack_set_lr_client_id(&ack, m->lr_client_id);
    gensc_fgid_alloc_resp_ack_set_tran_id(&ack, m->tran_id);
    gensc_fgid_alloc_resp_ack_set_status(&ack, 0);
    fgid_client_alloc_response_ack(h, &ack, 1, 0, request_id);
    std::vector<uint32_t> got(m->fgids, m->fgids + (m->has.fgids ? m->fgids_count : 0));
    for (uint32_t f : got)
        if (std::find(app.held.begin(), app.held.end(), f) == app.held.end()) app.held.push_back(f);
    say("ALLOCATED tran " + std::to_string(m->tran_id) + " status " + std::to_string(m->status) + " fgids " +
        list(got));
}

void on_free(fgid_handle *, gensc_fgid_free_resp *m, bool, int status, uint64_t cookie) {
    auto it = app.freeing.find(cookie);
    if (it == app.freeing.end()) return;  // asked of a manager since replaced
    std::vector<uint32_t> fgids = it->second;
    app.freeing.erase(it);
    const uint32_t st = m != nullptr && status == 0 ? m->status : 99;
    say("FREED tran " + std::to_string(cookie) + " status " + std::to_string(st) + " fgids " + list(fgids));
}

void on_unreg(fgid_handle *, gensc_fgid_reg_resp *m, bool, int status, uint64_t) {
    const uint32_t st = m != nullptr && status == 0 ? m->status : 99;
    say("UNREGISTERED status " + std::to_string(st));
}

void run(const std::string &line) {
    if (app.ph == phase::gone) {
        say("ERROR unregistered");
        return;
    }
    if (app.ph != phase::ready) {
        app.waiting.push_back(line);
        return;
    }
    char verb[16] = "";
    unsigned n = 0;
    int words = sscanf(line.c_str(), "%15s %u", verb, &n);
    if (words >= 1 && strcmp(verb, "held") == 0) {
        std::vector<uint32_t> sorted = app.held;
        std::sort(sorted.begin(), sorted.end());
        say("HELD " + std::to_string(sorted.size()) + " " + list(sorted));
    } else if (words == 1 && strcmp(verb, "unregister") == 0) {
        gensc_fgid_client_info m;
        gensc_fgid_client_info_init(&m);
        gensc_fgid_client_info_set_client_name(&m, app.name.c_str());
        gensc_fgid_client_info_set_sdr_name(&m, app.lr.c_str());
        gensc_fgid_client_info_set_sdr_id(&m, app.lr_id);
        gensc_fgid_client_info_set_lr_client_id(&m, app.lr_client_id);
        if (fgid_client_unregister_request(app.h, &m, ++app.tran) != 0) {
            say("ERROR unregister not sent");
            return;
        }
        app.ph = phase::gone;
    } else if (words == 2 && strcmp(verb, "alloc") == 0) {
        gensc_fgid_alloc_req_notify r;
        gensc_fgid_alloc_req_notify_init(&r);
        gensc_fgid_alloc_req_notify_set_lr_client_id(&r, app.lr_client_id);
        gensc_fgid_alloc_req_notify_set_tran_id(&r, ++app.tran);
        gensc_fgid_alloc_req_notify_set_num_fgids(&r, n);
        if (fgid_client_alloc_request_notify(app.h, &r) != 0) say("ERROR alloc not sent");
    } else if (words == 2 && strcmp(verb, "free") == 0) {
        // Asked back: no longer claimed, whatever the answer.
        std::vector<uint32_t> fgids(app.held.begin(), app.held.begin() + std::min<size_t>(n, app.held.size()));
        app.held.erase(app.held.begin(), app.held.begin() + static_cast<long>(fgids.size()));
        const uint64_t tran = ++app.tran;
        app.freeing[tran] = fgids;
        gensc_fgid_free_req r;
        gensc_fgid_free_req_init(&r);
        gensc_fgid_free_req_set_lr_client_id(&r, app.lr_client_id);
        gensc_fgid_free_req_set_tran_id(&r, tran);
        if (!fgids.empty()) gensc_fgid_free_req_set_fgids(&r, fgids.data(), static_cast<uint32_t>(fgids.size()));
        if (fgid_client_free_request(app.h, &r, tran) != 0) {
            // Never reached the manager: still ours.
            app.freeing.erase(tran);
            app.held.insert(app.held.begin(), fgids.begin(), fgids.end());
            say("ERROR free not sent");
        }
    } else {
        say("ERROR bad command: " + line);
    }
}

void on_input(int fd, uint16_t, void *) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        loopa_unwatch_fd(app.loop, fd);
        if (app.h != nullptr) fgid_handle_destroy(app.h);
        app.h = nullptr;
        loopa_destroy(app.loop);
        return;
    }
    app.input.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = app.input.find('\n')) != std::string::npos;) {
        std::string line = app.input.substr(0, nl);
        app.input.erase(0, nl + 1);
        if (!line.empty()) run(line);
    }
}

void connect_new() {
    if (fgid_handle_create(&app.h, app.loop, nullptr) != 0) {
        say("ERROR no handle");
        exit(1);
    }
    fgid_set_connect_callback(app.h, on_connect);
    fgid_set_disconnect_callback(app.h, on_disconnect);
    fgid_set_error_callback(app.h, on_error);
    fgid_set_client_reg_response_callback(app.h, on_reg);
    fgid_set_alloc_response_pending_ack_callback(app.h, on_alloc);
    fgid_set_free_response_callback(app.h, on_free);
    fgid_set_resync_response_callback(app.h, on_resync);
    fgid_set_resync_alloc_response_callback(app.h, on_resync_alloc);
    fgid_set_client_unreg_response_callback(app.h, on_unreg);
    if (fgid_connect(app.h, nullptr) != 0) say("ERROR connect");
}

}  // namespace

int main(int argc, char **argv) {
    static const option opts[] = {{"name", required_argument, nullptr, 'n'},
                                  {"lr", required_argument, nullptr, 'l'},
                                  {"lr-id", required_argument, nullptr, 'i'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
    static const char kUsage[] = "usage: fgid_resync_client --name <client> --lr <logical router> --lr-id <id>\n";
    for (int c; (c = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        if (c == 'n')
            app.name = optarg;
        else if (c == 'l')
            app.lr = optarg;
        else if (c == 'i')
            app.lr_id = static_cast<uint32_t>(strtoul(optarg, nullptr, 10));
        else if (c == 'h')
            return printf("%s", kUsage) < 0 ? 1 : 0;
        else
            return 2;
    }
    if (app.name.empty() || app.lr.empty() || optind < argc) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    app.loop = loopa_create("fgid_resync_client", 0);
    if (app.loop == nullptr || loopa_watch_fd(app.loop, 0, LOOPA_EV_READ, on_input, nullptr) != 0) return 1;
    connect_new();
    loopa_block(app.loop);
    return 0;
}
