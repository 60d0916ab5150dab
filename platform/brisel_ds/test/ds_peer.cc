// The directory-service client in a process of its own, for the tests.
//
//   brisel_ds_peer [stublike]
//
// Reads commands from its input, one a line, and prints what happens:
//   ds                              create a handle and connect it
//   listen                          listen for "testsvc" on 127.0.0.1 (port of the system's
//                                   choosing): prints "PORT n"
//   publish NAME ADDR PORT|- [INST] publish one service (no port with -): "PUBLISH rc"
//   withdraw NAME                   publish NAME without services: "PUBLISH rc"
//   register NAME [INST]            "REGISTER rc"
//   destroy                         destroy the handle: "DESTROYED"
// Callbacks print "CONNECT s", "DISCONNECT s", "ERROR c", "PUBLISHED NAME s n",
// "REGISTERED NAME id s", and "NOTIFY NAME n EP..." or "DELETED NAME n EP..."
// with each endpoint as A.B.C.D:PORT (":-" without a port) and "@INST" when
// it has an instance. With stublike, every connect callback publishes and
// registers everything again, as the service stubs do. The program ends
// when its input does.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "nexi_records.h"
#include "vexn.h"

namespace {

loopa_t *g_loop;
brisel_ds_handle_t *g_ds;
vexn_handle_t *g_listener;
bool g_stublike;
int g_server_ctx;  // stands for the publishing stub's server handle

struct Published {
    gensc_ds_service_publish_info info;
    gensc_ds_service_info service;
    gensc_ds_service_attribute rack;
    uint8_t endpoint[NEXI_ENDPOINT_MAX_ENCODED];
    std::string name, instance;
};
std::vector<std::unique_ptr<Published>> g_published;

struct Registered {
    std::string name, instance;
    bool has_instance;
};
std::vector<Registered> g_registered;

void out(const std::string &s) {
    printf("%s\n", s.c_str());
    fflush(stdout);
}

std::string dotted(uint32_t a) {
    struct in_addr in = {htonl(a)};
    char buf[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &in, buf, sizeof buf);
}

std::string listing(const char *what, const gensc_ds_service_notification *n) {
    std::string s = std::string(what) + " " + n->service_name + " " + std::to_string(n->service_info_count);
    for (int32_t i = 0; i < n->service_info_count; ++i) {
        const gensc_ds_service_info &si = n->service_info[i];
        gensc_vexn_endpoint ep;
        if (gensc_vexn_endpoint_decode_ext(&ep, si.endpoint, si.endpoint_len, gensc_std_alloc, nullptr, 0) < 0) {
            s += " ?";
            continue;
        }
        // Appended piece by piece: GCC 12 warns falsely on the concatenation at -O3.
        s += ' ';
        s += dotted(ep.address);
        s += ':';
        s += gensc_vexn_endpoint_has_port(&ep) ? std::to_string(ep.port) : "-";
        if (si.has.service_instance) s += std::string("@") + si.service_instance;
    }
    return s;
}

int publish(Published *p) { return brisel_ds_publish_service(g_ds, &p->info, 0); }

int register_for(const Registered &r) {
    gensc_ds_service_registration reg;
    gensc_ds_service_registration_init(&reg);
    reg.service_name = const_cast<char *>(r.name.c_str());
    reg.has.service_name = 1;
    if (r.has_instance) {
        reg.service_instance = const_cast<char *>(r.instance.c_str());
        reg.has.service_instance = 1;
    }
    return brisel_ds_register_service_notification(g_ds, &reg, &g_registered);
}

void on_connect(brisel_ds_handle_t *, int status, void *) {
    out("CONNECT " + std::to_string(status));
    if (status != 0 || !g_stublike) return;
    for (auto &p : g_published) publish(p.get());
    for (const Registered &r : g_registered) register_for(r);
}

void on_disconnect(brisel_ds_handle_t *, int status, void *) { out("DISCONNECT " + std::to_string(status)); }
void on_error(brisel_ds_handle_t *, int code) { out("ERROR " + std::to_string(code)); }

void on_published(brisel_ds_handle_t *, const void *record, int status, int count, void *ctx) {
    const auto *info = static_cast<const gensc_ds_service_publish_info *>(record);
    out(std::string("PUBLISHED ") + info->service_name + " " + std::to_string(status) + " " + std::to_string(count) +
        (ctx == &g_server_ctx ? "" : " (wrong context)"));
}

void on_registered(brisel_ds_handle_t *, const gensc_ds_registration_result *res, int, int status, void *ctx) {
    out(std::string("REGISTERED ") + res->service_name + " " + std::to_string(res->registration_id) + " " +
        std::to_string(status) + (ctx == &g_registered ? "" : " (wrong context)"));
}

int on_notify(brisel_ds_handle_t *, const gensc_ds_service_notification *n) {
    out(listing("NOTIFY", n));
    return 0;
}

void on_deleted(brisel_ds_handle_t *, const void *record) {
    out(listing("DELETED", static_cast<const gensc_ds_service_notification *>(record)));
}

void command(const std::string &line) {
    std::istringstream in(line);
    std::string cmd, a1, a2, a3, a4;
    in >> cmd >> a1 >> a2 >> a3 >> a4;
    if (cmd == "ds") {
        brisel_ds_handle_create(&g_ds, g_loop, &g_server_ctx);
        brisel_ds_set_connect_callback(g_ds, on_connect);
        brisel_ds_set_disconnect_callback(g_ds, on_disconnect);
        brisel_ds_set_error_callback(g_ds, on_error);
        brisel_ds_set_published_service_callback(g_ds, on_published);
        brisel_ds_set_registered_service_callback(g_ds, on_registered);
        brisel_ds_set_notify_service_callback(g_ds, on_notify);
        brisel_ds_set_notify_deleted_service_callback(g_ds, on_deleted);
        out("DS " + std::to_string(brisel_ds_connect(g_ds, nullptr)));
    } else if (cmd == "listen") {
        gensc_vexn_endpoint ep, bound;
        gensc_vexn_endpoint_init(&ep);
        gensc_vexn_endpoint_set_address(&ep, 0x7f000001);
        gensc_vexn_endpoint_set_port(&ep, 0);
        vexn_handle_create(0, &g_listener);
        vexn_handle_set_name(g_listener, "testsvc_server");
        vexn_bind(g_listener, 0, &ep, nullptr);
        vexn_get_local_endpoint(g_listener, &bound);
        out("PORT " + std::to_string(bound.port));
    } else if (cmd == "publish" || cmd == "withdraw") {
        auto p = std::make_unique<Published>();
        p->name = a1;
        p->instance = a4;
        gensc_ds_service_publish_info_init(&p->info);
        p->info.service_name = p->name.data();
        p->info.has.service_name = 1;
        p->info.has.service_info = 1;
        if (cmd == "publish") {
            gensc_vexn_endpoint ep;
            gensc_vexn_endpoint_init(&ep);
            struct in_addr in;
            if (inet_pton(AF_INET, a2.c_str(), &in) == 1) gensc_vexn_endpoint_set_address(&ep, ntohl(in.s_addr));
            if (a3 != "-") gensc_vexn_endpoint_set_port(&ep, static_cast<uint32_t>(atoi(a3.c_str())));
            gensc_ds_service_info_init(&p->service);
            p->service.endpoint = p->endpoint;
            p->service.endpoint_len =
                gensc_vexn_endpoint_encode_ext(&ep, p->endpoint, sizeof p->endpoint, nullptr, nullptr, 0);
            p->service.has.endpoint = 1;
            p->service.service_type = 1;
            p->service.has.service_type = 1;
            gensc_ds_service_attribute_init(&p->rack);
            p->rack.key = 10;
            p->rack.int_value = 7;
            p->rack.has.key = p->rack.has.int_value = 1;
            p->service.attributes = &p->rack;
            p->service.attributes_count = 1;
            p->service.has.attributes = 1;
            if (!p->instance.empty()) {
                p->service.service_instance = p->instance.data();
                p->service.has.service_instance = 1;
            }
            p->info.service_info = &p->service;
            p->info.service_info_count = 1;
        }
        out("PUBLISH " + std::to_string(publish(p.get())));
        for (auto &q : g_published) {
            if (q->name == p->name) {
                q = std::move(p);  // the handle holds the new record now
                break;
            }
        }
        if (p) g_published.push_back(std::move(p));
    } else if (cmd == "register") {
        g_registered.push_back(Registered{a1, a2, !a2.empty()});
        out("REGISTER " + std::to_string(register_for(g_registered.back())));
    } else if (cmd == "destroy") {
        brisel_ds_handle_destroy(g_ds);
        g_ds = nullptr;
        out("DESTROYED");
    }
}

std::string g_input;

void on_stdin(int fd, uint16_t, void *) {
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        loopa_unwatch_fd(g_loop, fd);
        if (g_ds != nullptr) brisel_ds_handle_destroy(g_ds);
        g_ds = nullptr;
        if (g_listener != nullptr) vexn_handle_destroy(g_listener);
        g_listener = nullptr;
        loopa_destroy(g_loop);
        return;
    }
    g_input.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = g_input.find('\n')) != std::string::npos;) {
        std::string l = g_input.substr(0, nl);
        g_input.erase(0, nl + 1);
        command(l);
    }
}

}  // namespace

// The getter the directory binds by name to learn where "testsvc" listens.
extern "C" FABRIC_API vexn_handle_t *testsvc_server_get_transport(void *server) {
    return server == &g_server_ctx ? g_listener : nullptr;
}

int main(int argc, char **argv) {
    g_stublike = argc > 1 && strcmp(argv[1], "stublike") == 0;
    g_loop = loopa_create("ds-peer", 0);
    if (g_loop == nullptr || loopa_attach_fd(g_loop, 0, 0, on_stdin, LOOPA_EV_READ, nullptr, 0, 0) != 0) return 1;
    loopa_block(g_loop);
    return 0;
}
