// fgid_test_driver: a stand-in fabric driver for the fgid manager's tests,
// on the "fgid_driver" client stubs (libplinder). Not a deliverable.
//
//   fgid_test_driver --node <node> [--rack R] [--client C] [--asics N] [--fresh]
//
// Finds the manager's "fgid_driver" service through the directory service,
// registers {client, rack, frdv, drdv, idt} as a driver does on connecting,
// applies each download to its table (fgid_test_table.h, kept under
// $FABRIC_ROOT across restarts unless --fresh) and reports the revision it
// programmed, follows the manager's db notify (idt false: it starts over
// with an empty table), and answers bitmap and programming-error queries
// from the table. Rack and client come from the node ("0/FC1": rack 0,
// client 2; "F0/FC0": rack 240, client 1) unless given.
//
// Standard output, one line per event, after a first line
//   fgid_test_driver: rack R client C on NODE, control channel PATH
// CONNECTED | DISCONNECTED <status> | REGISTERED status <s> rack <r> |
// DOWNLOAD rack <r> frdv <f> count <n> ack <a> [lost|held] |
// REPORTED frdv <f> drdv <d> idt <i> | MGR_DB frdv <f> drdv <d> idt <i> |
// BITMAP fgid <f> entries <n> | ERRLIST rack <r> start <s> end <e> total <t> |
// BITMAP fgid <f> ignored | ERRLIST rack <r> start <s> end <e> ignored | ERROR <what>
//
// Control channel command "fgid":
//   fgid check              rack R client C entries N differ D [fgids a,b,...]
//                           (the hardware copy against what was downloaded)
//   fgid corrupt <fgid> [<bitmap>]   the hardware entry gets bitmap, or bit 0 flipped
//   fgid lose <n>           the next n downloads are missed by the hardware (reported all the same)
//   fgid drop <n>           the next n downloads are dropped unapplied and unreported
//   fgid delay on|off       downloads are held unapplied and unreported; off applies and reports them
//   fgid show <fgid>        the entry's expected and hardware values
//   fgid queries answer|ignore   bitmap and programming-error queries answered, or left unanswered
// and the state section "fgid". Ends at the end of its input, SIGTERM or SIGINT.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "ctlchan.h"
#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "fgid_driver_nexi.h"
#include "fgid_test_table.h"
#include "ktrail.h"
#include "loopa.h"
#include "nodeid.h"
#include "stub_test_server.hpp"

namespace {

using fgid_test::Header;
using fgid_test::Table;
using stub_test::say;

struct DownloadCopy {
    gensc_fgid_download msg;
    ~DownloadCopy() { gensc_fgid_download_free_ext(&msg, gensc_std_release, nullptr, 0); }
};

struct App {
    loopa_t *loop = nullptr;
    fgid_driver_handle *h = nullptr;
    int sigfd = -1;
    Table table;
    std::string node;
    uint32_t rack = 0, client = 0, asics = 2, slot = 0, rack_type = 0;
    bool connected = false, registered = false, stopping = false;
    uint8_t idt = 1;       // set when the client starts and by its initialisation
    uint8_t last_idt = 1;  // the idt of the manager's last db notify
    uint32_t lose = 0, drop = 0;
    bool delay = false;
    bool ignore_queries = false;
    std::deque<std::unique_ptr<DownloadCopy>> held;
    uint32_t downloads = 0, reports = 0, lost = 0, dropped = 0;
};

App app;

gensc_fgid_rdv own_record() {
    gensc_fgid_rdv r;
    gensc_fgid_rdv_init(&r);
    gensc_fgid_rdv_set_client(&r, app.client);
    gensc_fgid_rdv_set_rack(&r, app.rack);
    gensc_fgid_rdv_set_frdv(&r, app.table.header().frdv);
    gensc_fgid_rdv_set_drdv(&r, app.table.header().drdv);
    gensc_fgid_rdv_set_idt(&r, app.idt != 0);
    return r;
}

void report() {
    gensc_fgid_rdv r = own_record();
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, &r, 1);
    if (int rc = fgid_driver_db_notify(app.h, &info); rc != 0) {
        say("ERROR db_notify %d", rc);
        return;
    }
    app.reports++;
    say("REPORTED frdv %u drdv %u idt %u", r.frdv, r.drdv, r.idt);
}

// Programs a download and reports its revision.
void program(const gensc_fgid_download &d, bool lost) {
    Header &hd = app.table.header();
    if (d.has.rdvs && d.rdvs_count > 0) hd.frdv = d.rdvs[0].frdv;
    if (uint32_t skipped = app.table.apply(d, lost); skipped > 0) say("ERROR %u fgids out of range", skipped);
    hd.drdv = hd.frdv;
    say("DOWNLOAD rack %u frdv %u count %u ack %u%s", d.rack, hd.frdv, d.fgid_values_count, d.ack_type,
        lost ? " lost" : "");
    report();
}

// ---- stub callbacks ----

void on_connect(fgid_driver_handle *, int status, void *) {
    if (status != 0) {
        say("ERROR connect %d", status);
        return;
    }
    app.connected = true;
    say("CONNECTED");
    gensc_fgid_rdv r = own_record();
    gensc_fgid_driver_info info;
    gensc_fgid_driver_info_init(&info);
    gensc_fgid_driver_info_set_rdvs(&info, &r, 1);
    if (int rc = fgid_driver_register(app.h, &info, 1); rc != 0) say("ERROR register %d", rc);
}

void on_disconnect(fgid_driver_handle *, int status, void *) {
    app.connected = app.registered = false;
    say("DISCONNECTED %d", status);
}

void on_error(fgid_driver_handle *, int error) { say("ERROR transport %d", error); }

void on_reg(fgid_driver_handle *, gensc_fgid_driver_reg_resp *m, bool, int status, uint64_t) {
    const uint32_t s = m != nullptr ? m->status : 99;
    app.registered = status == 0 && s == 0;
    say("REGISTERED status %u rack %u", s, m != nullptr ? m->rack : 0);
}

void on_download(fgid_driver_handle *, gensc_fgid_download *m) {
    if (m == nullptr) {
        say("ERROR download without a message");
        return;
    }
    app.downloads++;
    const uint32_t frdv = m->has.rdvs && m->rdvs_count > 0 ? m->rdvs[0].frdv : 0;
    if (app.drop > 0) {
        app.drop--;
        app.dropped++;
        say("DOWNLOAD rack %u frdv %u count %u ack %u dropped", m->rack, frdv, m->fgid_values_count, m->ack_type);
        return;
    }
    if (app.delay) {
        auto copy = std::make_unique<DownloadCopy>();
        gensc_fgid_download_init(&copy->msg);
        gensc_fgid_download_duplicate(&copy->msg, m, gensc_std_alloc, nullptr);
        app.held.push_back(std::move(copy));
        say("DOWNLOAD rack %u frdv %u count %u ack %u held", m->rack, frdv, m->fgid_values_count, m->ack_type);
        return;
    }
    bool lost = app.lose > 0;
    if (lost) {
        app.lose--;
        app.lost++;
    }
    program(*m, lost);
}

void on_mgr_db(fgid_driver_handle *, gensc_fgid_driver_info *m) {
    if (m == nullptr || !m->has.rdvs || m->rdvs_count == 0) {
        say("ERROR db notify without a record");
        return;
    }
    const gensc_fgid_rdv &rec = m->rdvs[0];
    Header &hd = app.table.header();
    hd.frdv = rec.frdv;
    if (rec.idt != app.last_idt) {
        app.last_idt = rec.idt;
        if (!rec.idt) {
            // Start over: the programming restarts from nothing and its
            // initialisation sets the flag again.
            app.idt = 0;
            app.table.clear();
            hd.frdv = rec.frdv;
            hd.drdv = rec.drdv;
            app.held.clear();
            app.idt = 1;
        }
    }
    say("MGR_DB frdv %u drdv %u idt %u", rec.frdv, rec.drdv, rec.idt);
    report();
}

void on_bitmap_req(fgid_driver_handle *, gensc_fgid_mgbl_bitmap_req *m, uint32_t request_id) {
    if (m == nullptr) {
        say("ERROR bitmap query without a message");
        return;
    }
    if (app.ignore_queries) {
        say("BITMAP fgid %u ignored", m->fgid);
        return;
    }
    gensc_fgid_driver_mgbl_bitmap_response resp;
    app.table.bitmap_answer(*m, app.asics, app.slot, app.rack_type, &resp);
    if (int rc = fgid_driver_mgbl_bitmap_response(app.h, &resp, 1, 0, request_id); rc != 0)
        say("ERROR bitmap answer %d", rc);
    say("BITMAP fgid %u entries %u", m->fgid, resp.asic_infos_count);
}

void on_err_req(fgid_driver_handle *, gensc_fgid_prog_err_list_request *m, uint32_t request_id) {
    if (m == nullptr) {
        say("ERROR error list query without a message");
        return;
    }
    if (app.ignore_queries) {
        say("ERRLIST rack %u start %u end %u ignored", m->rack, m->start_fgid, m->end_fgid);
        return;
    }
    gensc_fgid_driver_prog_err_list_response resp;
    app.table.error_list_answer(*m, app.node, &resp);
    if (int rc = fgid_driver_mgbl_prog_err_list_response(app.h, &resp, 1, 0, request_id); rc != 0)
        say("ERROR error list answer %d", rc);
    say("ERRLIST rack %u start %u end %u total %u", m->rack, m->start_fgid, m->end_fgid, resp.total);
}

// ---- control channel ----

bool number(const char *text, uint64_t max, uint64_t *out) { return ctlchan_parse_u64(text, 0, 0, max, out) == 0; }

// Each verb of the fgid command: false when the words do not fit it (the
// usage then), else *rc is the command's answer.
bool fgid_check(int argc, char **, ctlchan_out_t *out, int *rc) {
    if (argc != 2) return false;
    fgid_test::CheckResult r = app.table.check();
    std::string line = "rack " + std::to_string(app.rack) + " client " + std::to_string(app.client) + " entries " +
                       std::to_string(r.entries) + " differ " + std::to_string(r.differ);
    for (size_t i = 0; i < r.first.size(); i++) line += (i == 0 ? " fgids " : ",") + std::to_string(r.first[i]);
    ctlchan_print(out, "%s", line.c_str());
    *rc = 0;
    return true;
}

bool fgid_corrupt(int argc, char **argv, ctlchan_out_t *out, int *rc) {
    uint64_t v = 0, b = 0;
    if ((argc != 3 && argc != 4) || !number(argv[2], UINT32_MAX, &v) || (argc == 4 && !number(argv[3], UINT64_MAX, &b)))
        return false;
    if (!app.table.corrupt(static_cast<uint32_t>(v), argc == 4, b)) {
        *rc = ctlchan_error(out, "fgid %s out of range", argv[2]);
        return true;
    }
    ctlchan_print(out, "fgid %s hardware bitmap 0x%llx", argv[2],
                  static_cast<unsigned long long>(app.table.hw(static_cast<uint32_t>(v)).bitmap));
    *rc = 0;
    return true;
}

bool fgid_lose_drop(int argc, char **argv, ctlchan_out_t *out, int *rc) {
    uint64_t v = 0;
    if (argc != 3 || !number(argv[2], UINT32_MAX, &v)) return false;
    const bool lose = strcmp(argv[1], "lose") == 0;
    (lose ? app.lose : app.drop) = static_cast<uint32_t>(v);
    ctlchan_print(out, "the next %s downloads %s", argv[2], lose ? "missed" : "dropped");
    *rc = 0;
    return true;
}

bool fgid_delay(int argc, char **argv, ctlchan_out_t *out, int *rc) {
    if (argc != 3 || (strcmp(argv[2], "on") != 0 && strcmp(argv[2], "off") != 0)) return false;
    app.delay = strcmp(argv[2], "on") == 0;
    uint32_t n = 0;
    while (!app.delay && !app.held.empty()) {
        std::unique_ptr<DownloadCopy> d = std::move(app.held.front());
        app.held.pop_front();
        program(d->msg, false);
        n++;
    }
    ctlchan_print(out, "delay %s, %u downloads applied", argv[2], n);
    *rc = 0;
    return true;
}

bool fgid_queries(int argc, char **argv, ctlchan_out_t *out, int *rc) {
    if (argc != 3 || (strcmp(argv[2], "answer") != 0 && strcmp(argv[2], "ignore") != 0)) return false;
    app.ignore_queries = strcmp(argv[2], "ignore") == 0;
    ctlchan_print(out, "queries %s", app.ignore_queries ? "ignored" : "answered");
    *rc = 0;
    return true;
}

bool fgid_show(int argc, char **argv, ctlchan_out_t *out, int *rc) {
    uint64_t v = 0;
    if (argc != 3 || !number(argv[2], UINT32_MAX, &v)) return false;
    if (v >= app.table.fgids()) {
        *rc = ctlchan_error(out, "fgid %s out of range", argv[2]);
        return true;
    }
    const fgid_test::Entry &e = app.table.expected(static_cast<uint32_t>(v));
    const fgid_test::Entry &h = app.table.hw(static_cast<uint32_t>(v));
    ctlchan_print(out,
                  "fgid %s expected 0x%llx ext 0x%llx fcc 0x%llx remote %u hw 0x%llx ext 0x%llx fcc 0x%llx remote %u",
                  argv[2], static_cast<unsigned long long>(e.bitmap), static_cast<unsigned long long>(e.ext),
                  static_cast<unsigned long long>(e.fcc), e.remote, static_cast<unsigned long long>(h.bitmap),
                  static_cast<unsigned long long>(h.ext), static_cast<unsigned long long>(h.fcc), h.remote);
    *rc = 0;
    return true;
}

struct FgidVerb {
    const char *verb;
    bool (*run)(int argc, char **argv, ctlchan_out_t *out, int *rc);
};

const FgidVerb kFgidVerbs[] = {
    {"check", fgid_check}, {"corrupt", fgid_corrupt}, {"lose", fgid_lose_drop}, {"drop", fgid_lose_drop},
    {"delay", fgid_delay}, {"queries", fgid_queries}, {"show", fgid_show},
};

int fgid_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string verb = argc > 1 ? argv[1] : "";
    int rc = 0;
    for (const FgidVerb &v : kFgidVerbs)
        if (verb == v.verb && v.run(argc, argv, out, &rc)) return rc;
    return ctlchan_error(out,
                         "usage: fgid check | corrupt <fgid> [<bitmap>] | lose <n> | drop <n> | delay on|off | "
                         "show <fgid> | queries answer|ignore");
}

void fgid_state(ctlchan_out_t *out, void *) {
    const Header &h = app.table.header();
    ctlchan_print(out,
                  "rack %u client %u node %s connected %d registered %d idt %u frdv %u drdv %u downloads %u reports %u "
                  "lost %u dropped %u held %zu queries %s",
                  app.rack, app.client, app.node.c_str(), app.connected, app.registered, app.idt, h.frdv, h.drdv,
                  app.downloads, app.reports, app.lost, app.dropped, app.held.size(),
                  app.ignore_queries ? "ignored" : "answered");
}

// ---- the end ----

void stop() {
    if (app.stopping) return;
    app.stopping = true;
    // After the callback that stops it: the stub may still be on the stack.
    loopa_delayed_ev_item_enqueue(
        app.loop,
        [](void *) {
            loopa_unwatch_fd(app.loop, STDIN_FILENO);
            loopa_unwatch_fd(app.loop, app.sigfd);
            fgid_driver_disconnect(app.h, nullptr);
            fgid_driver_handle_destroy(app.h);
            loopa_destroy(app.loop);
        },
        nullptr);
}

// "0/FC1" -> rack 0, FC 1; "F2/FC0" -> rack 242, FC 0.
bool parse_node(const std::string &node, uint32_t *rack, uint32_t *fc) {
    size_t slash = node.find("/FC");
    if (slash == std::string::npos || slash == 0) return false;
    std::string r = node.substr(0, slash), s = node.substr(slash + 3);
    uint32_t base = 0;
    if (r[0] == 'F') {
        base = NODEID_FCC_RACK_BASE;
        r = r.substr(1);
    }
    uint64_t rv = 0, sv = 0;
    if (!number(r.c_str(), 239, &rv) || !number(s.c_str(), 15, &sv)) return false;
    *rack = base + static_cast<uint32_t>(rv);
    *fc = static_cast<uint32_t>(sv);
    return true;
}

int usage(const char *why) {
    if (why != nullptr) fprintf(stderr, "fgid_test_driver: %s\n", why);
    fprintf(stderr, "usage: fgid_test_driver --node <node> [--rack R] [--client C] [--asics N] [--fresh]\n");
    return 2;
}

struct Args {
    bool fresh = false, rack_given = false, client_given = false;
};

// The command line into app and a; -1 to go on, else the exit status.
int parse_args(int argc, char **argv, Args *args) {
    bool &fresh = args->fresh, &rack_given = args->rack_given, &client_given = args->client_given;
    uint64_t v = 0;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--node" && has_value) {
            app.node = argv[++i];
        } else if (a == "--rack" && has_value && number(argv[i + 1], 252, &v)) {
            app.rack = static_cast<uint32_t>(v);
            rack_given = true;
            i++;
        } else if (a == "--client" && has_value && number(argv[i + 1], 8, &v)) {
            app.client = static_cast<uint32_t>(v);
            client_given = true;
            i++;
        } else if (a == "--asics" && has_value && number(argv[i + 1], 36, &v)) {
            app.asics = static_cast<uint32_t>(v);
            i++;
        } else if (a == "--fresh") {
            fresh = true;
        } else if (a == "-h" || a == "--help") {
            printf(
                "usage: fgid_test_driver --node <node> [--rack R] [--client C] [--asics N] [--fresh]\n"
                "A stand-in fabric driver of the fgid manager, for its tests; its control channel's fgid\n"
                "command checks its table and loses, drops, delays or corrupts entries.\n");
            return 0;
        } else {
            return usage(("bad argument '" + a + "'").c_str());
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    Args args;
    const int usage_rc = parse_args(argc, argv, &args);
    if (usage_rc >= 0) return usage_rc;
    const bool fresh = args.fresh, rack_given = args.rack_given, client_given = args.client_given;
    if (app.node.empty() && getenv("FABRIC_NODE") != nullptr) app.node = getenv("FABRIC_NODE");
    if (app.node.empty()) return usage("--node is needed (or $FABRIC_NODE)");
    uint32_t rack = 0, fc = 0;
    bool parsed = parse_node(app.node, &rack, &fc);
    if (!parsed && (!rack_given || !client_given)) return usage("--rack and --client are needed for this node");
    if (!rack_given) app.rack = rack;
    if (!client_given) app.client = fc + 1;
    app.slot = fc;
    app.rack_type = app.rack >= NODEID_FCC_RACK_BASE ? 1 : 0;

    std::string file = app.node + "-fgid_test_driver.table";
    for (char &c : file)
        if (c == '/') c = '_';
    std::string error;
    if (!app.table.open(fabric_path("/run/fabric/" + file), fgid_hal_max_fgid_supported(), app.rack, app.client, fresh,
                        &error)) {
        fprintf(stderr, "fgid_test_driver: %s\n", error.c_str());
        return 1;
    }

    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    sigprocmask(SIG_BLOCK, &sigs, nullptr);
    app.sigfd = signalfd(-1, &sigs, SFD_NONBLOCK | SFD_CLOEXEC);
    ktrail_set_process_name("fgid_test_driver");
    app.loop = loopa_create("fgid-test-driver", 0);
    if (app.loop == nullptr || app.sigfd < 0 || fgid_driver_handle_create(&app.h, app.loop, nullptr) != 0) {
        fprintf(stderr, "fgid_test_driver: cannot set up the event loop and the fgid_driver handle\n");
        return 1;
    }
    ctlchan_register("fgid",
                     "fgid check | corrupt <fgid> [<bitmap>] | lose <n> | drop <n> | delay on|off | show <fgid> | "
                     "queries answer|ignore",
                     fgid_command, nullptr);
    ctlchan_register_state("fgid", fgid_state, nullptr);
    ctlchan_t *ch = ctlchan_process_channel(app.loop, app.node.c_str(), "fgid_test_driver");
    if (ch == nullptr) {
        fprintf(stderr, "fgid_test_driver: no control channel: %s\n", strerror(errno));
        return 1;
    }
    fgid_driver_set_connect_callback(app.h, on_connect);
    fgid_driver_set_disconnect_callback(app.h, on_disconnect);
    fgid_driver_set_error_callback(app.h, on_error);
    fgid_driver_set_reg_response_callback(app.h, on_reg);
    fgid_driver_set_download_notify_callback(app.h, on_download);
    fgid_driver_set_mgr_db_notify_callback(app.h, on_mgr_db);
    fgid_driver_set_mgbl_bitmap_req_callback(app.h, on_bitmap_req);
    fgid_driver_set_mgbl_prog_err_list_req_callback(app.h, on_err_req);
    loopa_watch_fd(
        app.loop, app.sigfd, LOOPA_EV_READ, [](int, uint16_t, void *) { stop(); }, nullptr);
    loopa_watch_fd(
        app.loop, STDIN_FILENO, LOOPA_EV_READ,
        [](int fd, uint16_t, void *) {
            char buf[256];
            if (read(fd, buf, sizeof buf) <= 0) stop();
        },
        nullptr);
    say("fgid_test_driver: rack %u client %u on %s, control channel %s", app.rack, app.client, app.node.c_str(),
        ctlchan_path(ch));
    if (int rc = fgid_driver_connect(app.h, nullptr); rc != 0) say("ERROR connect %d", rc);
    loopa_block(app.loop);
    ctlchan_close(ch);
    close(app.sigfd);
    return 0;
}
