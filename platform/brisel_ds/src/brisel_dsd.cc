// brisel_dsd: the directory daemon.
//
//   brisel_dsd [-l A.B.C.D:PORT]
//
// Listens at -l, or where the setting BRISEL_DS_ADDR says: at its address,
// or, when it names a file, at 127.0.0.1 on a port of the system's choosing
// with the address written into that file. Prints "LISTEN A.B.C.D:PORT"
// once listening; ends on SIGTERM or SIGINT, removing the file it wrote
// (unless another has replaced it since). It does not start while a live
// daemon holds the address the file names, or the address it would listen
// at. Exit status: 0 ended on a signal, 1 could not start, 2 bad usage or
// setting.
//
// Publications belong to the connection that made them and go with it;
// every registration hears the current services of its name (and instance)
// when it registers and after every change. A peer that sends what is not a
// well-formed client frame, or stops reading what it is sent, is dropped;
// so is one that sends no frame within FABRIC_HANDSHAKE_MS (10000).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ds_wire.hpp"
#include "ktrail.h"
#include "loopa.h"
#include "vexn.h"

using ds_wire::Frame;
using ds_wire::Kind;
using ds_wire::Service;

namespace {

constexpr size_t kMaxPublicationsPerPeer = 256;
constexpr size_t kMaxRegistrationsPerPeer = 256;

enum : uint32_t { kTpListening = 1, kTpPeer, kTpDropped, kTpPublished, kTpWithdrawn, kTpRegistered };

struct Conn;

struct Publication {
    uint64_t seq;
    Conn *owner;
    std::string name;
    std::vector<Service> services;
};

struct Registration {
    uint32_t id;
    std::string name;
    bool has_instance;
    std::string instance;

    bool sees(const Service &s) const { return !has_instance || (s.has_instance && s.instance == instance); }
};

struct Conn {
    explicit Conn(vexn_handle_t *h) : vh(h) {}
    vexn_handle_t *vh;
    uint32_t pid = 0;
    std::string program;
    size_t publications = 0;
    std::vector<Registration> registrations;
    bool dropped = false;
};

struct Daemon {
    loopa_t *loop = nullptr;
    vexn_handle_t *listener = nullptr;
    std::string file;  // the address file written, if any
    ktrail_hdl_t info = nullptr;
    ktrail_hdl_t error = nullptr;
    std::list<Publication> publications;  // oldest first
    std::map<vexn_handle_t *, std::unique_ptr<Conn>> conns;
    std::vector<Conn *> doomed;
    uint64_t next_seq = 1;
};

Daemon g;

const char *peer_name(const Conn *c) { return c->program.empty() ? "?" : c->program.c_str(); }

// Takes a peer out of every fan-out at once; its state goes in reap().
void drop(Conn *c, const std::string &why) {
    if (c->dropped) return;
    c->dropped = true;
    if (!why.empty()) {
        KTRAIL_TRACE(g.error, kTpDropped, "sds", "brisel_dsd: dropped peer %s (pid %d): %s\n", peer_name(c),
                     static_cast<int>(c->pid), why.c_str());
        fprintf(stderr, "brisel_dsd: dropped peer %s (pid %u): %s\n", peer_name(c), c->pid, why.c_str());
    }
    g.doomed.push_back(c);
}

void send(Conn *c, const Frame &f) {
    if (c->dropped) return;
    int len = 0;
    void *buf = ds_wire::encode(f, &len);
    if (buf != nullptr && vexn_send(c->vh, buf, len, 0, 0) == 0) return;
    free(buf);
    drop(c, "does not take what it is sent");
}

std::vector<Service> listing(const Registration &r, const std::vector<Service> *only = nullptr) {
    std::vector<Service> out;
    auto add = [&](const std::vector<Service> &from) {
        for (const Service &s : from) {
            if (r.sees(s) && out.size() < ds_wire::kMaxListed) out.push_back(s);
        }
    };
    if (only != nullptr) {
        add(*only);
        return out;
    }
    for (const Publication &p : g.publications) {
        if (p.name == r.name) add(p.services);
    }
    return out;
}

void notify(Conn *c, const Registration &r, std::vector<Service> services, bool deleted) {
    Frame f;
    f.kind = Kind::kNotify;
    f.registration_id = r.id;
    f.service_name = r.name;
    f.services = std::move(services);
    f.deleted = deleted;
    send(c, f);
}

// Tells every registration of name what changed: the services withdrawn
// (if any) and the list as it now is.
void announce(const std::string &name, const std::vector<Service> &withdrawn) {
    for (auto &[vh, c] : g.conns) {
        for (const Registration &r : c->registrations) {
            if (c->dropped || r.name != name) continue;
            std::vector<Service> gone = listing(r, &withdrawn);
            if (!gone.empty()) notify(c.get(), r, std::move(gone), true);
            notify(c.get(), r, listing(r), false);
        }
    }
}

Publication *find(Conn *c, const std::string &name) {
    for (Publication &p : g.publications) {
        if (p.owner == c && p.name == name) return &p;
    }
    return nullptr;
}

void withdraw(Conn *c, const std::string &name) {
    for (auto it = g.publications.begin(); it != g.publications.end(); ++it) {
        if (it->owner == c && it->name == name) {
            std::vector<Service> gone = std::move(it->services);
            g.publications.erase(it);
            c->publications--;
            KTRAIL_TRACE(g.info, kTpWithdrawn, "ssd", "brisel_dsd: %s withdrawn by %s (pid %d)\n", name.c_str(),
                         peer_name(c), static_cast<int>(c->pid));
            announce(name, gone);
            return;
        }
    }
}

void on_publish(Conn *c, Frame &f) {
    Publication *p = find(c, f.service_name);
    if (f.services.empty()) {
        withdraw(c, f.service_name);
    } else if (p != nullptr) {
        if (p->services != f.services) {
            p->services = std::move(f.services);
            announce(p->name, {});
        }
    } else {
        if (c->publications >= kMaxPublicationsPerPeer) {
            drop(c, "too many publications");
            return;
        }
        c->publications++;
        g.publications.push_back(Publication{g.next_seq++, c, f.service_name, std::move(f.services)});
        KTRAIL_TRACE(g.info, kTpPublished, "ssd", "brisel_dsd: %s published by %s (pid %d)\n", f.service_name.c_str(),
                     peer_name(c), static_cast<int>(c->pid));
        announce(f.service_name, {});
    }
    Frame ack;
    ack.kind = Kind::kPublished;
    ack.service_name = f.service_name;
    send(c, ack);
}

void on_register(Conn *c, Frame &f) {
    Registration *r = nullptr;
    for (Registration &q : c->registrations) {
        if (q.id == f.registration_id) r = &q;
    }
    if (r == nullptr) {
        if (c->registrations.size() >= kMaxRegistrationsPerPeer) {
            drop(c, "too many registrations");
            return;
        }
        r = &c->registrations.emplace_back(Registration{f.registration_id, {}, false, {}});
    }
    r->name = f.service_name;
    r->has_instance = f.has_instance;
    r->instance = f.instance;
    KTRAIL_TRACE(g.info, kTpRegistered, "ssd", "brisel_dsd: %s registered by %s (pid %d)\n", r->name.c_str(),
                 peer_name(c), static_cast<int>(c->pid));
    Frame ack;
    ack.kind = Kind::kRegistered;
    ack.registration_id = r->id;
    send(c, ack);
    notify(c, *r, listing(*r), false);
}

void on_message(Conn *c, void *buf, int size) {
    Frame f;
    const char *why = "";
    bool ok = ds_wire::decode(buf, static_cast<size_t>(size), &f, &why);
    free(buf);
    if (!ok) {
        drop(c, why);
        return;
    }
    // A peer that spoke is no longer held to the deadline of its first frame.
    (void)vexn_set_option(c->vh, VEXN_OPT_HANDSHAKE_DONE, 1);
    switch (f.kind) {
    case Kind::kHello:
        c->pid = f.pid;
        c->program = f.program;
        KTRAIL_TRACE(g.info, kTpPeer, "sd", "brisel_dsd: peer %s (pid %d)\n", peer_name(c), static_cast<int>(c->pid));
        break;
    case Kind::kPublish:
        on_publish(c, f);
        break;
    case Kind::kRegister:
        on_register(c, f);
        break;
    default:
        drop(c, "a frame only the directory sends");
        break;
    }
}

// Ends the dropped peers: their publications go, the others hear of it.
void reap() {
    while (!g.doomed.empty()) {
        Conn *c = g.doomed.back();
        g.doomed.pop_back();
        std::vector<std::string> names;
        for (const Publication &p : g.publications) {
            if (p.owner == c) names.push_back(p.name);
        }
        for (const std::string &n : names) withdraw(c, n);
        vexn_handle_t *vh = c->vh;
        g.conns.erase(vh);
        vexn_handle_destroy(vh);
    }
}

void handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int) {
    if (vh == g.listener) {
        if (event == VEXN_EV_CONNECTED && error != 0)
            fprintf(stderr, "brisel_dsd: accept failed: %s\n", strerror(error));
        return;
    }
    auto it = g.conns.find(vh);
    Conn *c = it == g.conns.end() ? nullptr : it->second.get();
    switch (event) {
    case VEXN_EV_CONNECTED:
        if (c == nullptr) g.conns.emplace(vh, std::make_unique<Conn>(vh));
        break;
    case VEXN_EV_RECEIVE_READY:
        if (c != nullptr && !c->dropped) {
            void *b = malloc(static_cast<size_t>(size));
            if (b != nullptr && vexn_receive(vh, b, size, 0, 0) != 0) free(b);
        }
        break;
    case VEXN_EV_MESSAGE:
        if (c != nullptr && !c->dropped) {
            on_message(c, buf, size);
        } else {
            free(buf);
        }
        break;
    case VEXN_EV_SEND_DONE:
        free(buf);
        break;
    case VEXN_EV_DISCONNECTED:
        if (c != nullptr)
            drop(c, error != 0 ? std::string("connection failed: ") + strerror(error) : "");
        else
            vexn_handle_destroy(vh);
        break;
    default:
        break;
    }
    reap();
}

void on_signal(int fd, uint16_t, void *) {
    struct signalfd_siginfo si;
    if (read(fd, &si, sizeof si) != sizeof si) return;
    for (auto &[vh, c] : g.conns) vexn_handle_destroy(vh);
    g.conns.clear();
    vexn_handle_destroy(g.listener);
    g.listener = nullptr;
    loopa_destroy(g.loop);
}

constexpr const char kUsage[] = "usage: brisel_dsd [-l A.B.C.D:PORT]\n";

int usage(const std::string &why) {
    fprintf(stderr, "brisel_dsd: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int help() {
    printf(
        "%s"
        "The directory daemon: servers publish where their services listen, clients hear of them.\n"
        "  -l A.B.C.D:PORT  listen there (port 0: one of the system's choosing)\n"
        "  -h, --help       print this and exit\n"
        "Without -l it listens where %s says: an address (default %s), or an absolute path\n"
        "(under $FABRIC_ROOT) of a file into which it writes the address it listens at, on\n"
        "127.0.0.1 and a port of the system's choosing. It prints \"LISTEN A.B.C.D:PORT\" once\n"
        "listening and runs until SIGTERM or SIGINT.\n",
        kUsage, ds_wire::kSettingVar, ds_wire::kDefaultAddr);
    return 0;
}

// The file names a daemon that still listens; false (and nothing printed) when not.
bool held_by_live_daemon(const std::string &file) {
    ds_wire::Addr other;
    if (!ds_wire::read_addr_file(file, &other) || !ds_wire::reachable(other, 1000)) return false;
    fprintf(stderr, "brisel_dsd: a directory daemon already listens at %s (named in %s); not starting another\n",
            ds_wire::addr_text(other).c_str(), file.c_str());
    return true;
}

// Writes the address file, replacing only a stale one; false with the reason printed.
bool claim_file(const ds_wire::Addr &listening) {
    if (ds_wire::write_addr_file(g.file, listening, true)) return true;
    if (errno == EEXIST && !held_by_live_daemon(g.file) && ds_wire::write_addr_file(g.file, listening)) return true;
    if (errno != EEXIST) fprintf(stderr, "brisel_dsd: cannot write %s: %s\n", g.file.c_str(), strerror(errno));
    return false;
}

// Removes the address file when it is still the one this daemon wrote.
void release_file(const ds_wire::Addr &listening, const struct stat &written) {
    ds_wire::Addr now;
    struct stat st;
    if (stat(g.file.c_str(), &st) == 0 && st.st_ino == written.st_ino && st.st_dev == written.st_dev &&
        ds_wire::read_addr_file(g.file, &now) && now.address == listening.address && now.port == listening.port) {
        unlink(g.file.c_str());
    }
}

constexpr int kGoOn = -1;

// The -l address when given; kGoOn, or the exit status.
int parse_args(int argc, char **argv, ds_wire::Addr *at, bool *have_at) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return help();
        if (strcmp(argv[i], "-l") != 0) return usage(std::string("unknown argument '") + argv[i] + "'");
        if (i + 1 == argc) return usage("-l needs an address A.B.C.D:PORT");
        if (!ds_wire::parse_addr(argv[++i], at))
            return usage(std::string("bad address '") + argv[i] +
                         "' for -l: want A.B.C.D:PORT, an IPv4 address and a port 0..65535");
        *have_at = true;
    }
    return kGoOn;
}

// SIGTERM and SIGINT end the loop; false with the reason printed.
bool open_loop(int *sfd) {
    signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    *sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    g.loop = loopa_create("brisel_dsd-loopa", 0);
    if (g.loop == nullptr || *sfd < 0 ||
        loopa_attach_fd(g.loop, *sfd, 0, on_signal, LOOPA_EV_READ, nullptr, 0, 0) != 0) {
        fprintf(stderr, "brisel_dsd: no event loop\n");
        return false;
    }
    return true;
}

// The listening handle at `at`; false with the reason printed.
bool listen_at(const ds_wire::Addr &at, gensc_vexn_endpoint *bound) {
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, at.address);
    gensc_vexn_endpoint_set_port(&ep, at.port);
    if (vexn_handle_create(0, &g.listener) != 0 || vexn_handle_set_name(g.listener, "brisel_dsd") != 0 ||
        loopa_attach_vexn_handle(g.loop, g.listener, handler, 0, 0, 0) != 0 ||
        vexn_set_option(g.listener, VEXN_OPT_HANDSHAKE_MS, ds_wire::handshake_ms()) != 0 ||
        vexn_bind(g.listener, 0, &ep, nullptr) != 0 || vexn_get_local_endpoint(g.listener, bound) != 0) {
        const int e = errno;
        fprintf(stderr, "brisel_dsd: cannot listen at %s: %s%s\n", ds_wire::addr_text(at).c_str(), strerror(e),
                e == EADDRINUSE ? " (another directory daemon there?)" : "");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    ds_wire::Addr at;
    bool have_at = false;
    const int rc = parse_args(argc, argv, &at, &have_at);
    if (rc != kGoOn) return rc;
    ds_wire::Addr setting;
    if (!ds_wire::read_setting(&setting, &g.file)) {
        const char *v = getenv(ds_wire::kSettingVar);
        fprintf(stderr, "brisel_dsd: %s='%s' is neither an address A.B.C.D:PORT nor an absolute path\n",
                ds_wire::kSettingVar, v != nullptr ? v : "");
        return 2;
    }
    if (!have_at) at = g.file.empty() ? setting : ds_wire::Addr{0x7f000001u, 0};
    if (!g.file.empty() && held_by_live_daemon(g.file)) return 1;

    int sfd = -1;
    if (!open_loop(&sfd)) return 1;
    ktrail_open_internal(&g.info, "brisel_dsd_info", 65536, 16, "platform/brisel_ds", "brisel_dsd", nullptr);
    ktrail_open_internal(&g.error, "brisel_dsd_error", 65536, 16, "platform/brisel_ds", "brisel_dsd", nullptr);

    gensc_vexn_endpoint bound;
    if (!listen_at(at, &bound)) return 1;
    const ds_wire::Addr listening{bound.address, bound.port};
    struct stat written = {};
    if (!g.file.empty() && (!claim_file(listening) || stat(g.file.c_str(), &written) != 0)) return 1;
    KTRAIL_TRACE(g.info, kTpListening, "s", "brisel_dsd: listening at %s\n", ds_wire::addr_text(listening).c_str());
    printf("LISTEN %s\n", ds_wire::addr_text(listening).c_str());
    fflush(stdout);

    loopa_block(g.loop);
    if (!g.file.empty()) release_file(listening, written);
    close(sfd);
    ktrail_close(g.info);
    ktrail_close(g.error);
    return 0;
}
