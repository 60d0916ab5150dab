// Process manager stand-in: roles, liveness and node events for this process.
#include "pm.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <set>
#include <string>

#include "ctlchan.h"
#include "ktrail.h"
#include "simrouter.h"
#include "simrouter_standin.h"

namespace {

// Refusals, one bit each.
enum Fault : unsigned { kCreate = 1, kConnect = 2, kRefuse = 4, kAccept = 8, kHaReady = 16 };
constexpr struct {
    const char *name;
    unsigned bit;
} kFaults[] = {
    {"create", kCreate}, {"connect", kConnect}, {"refuse", kRefuse}, {"accept", kAccept}, {"ha-ready", kHaReady}};

ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("pm");
    return hdl;
}

#define PM_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

uint32_t respawn_from_env() {
    const char *v = getenv(PM_RESPAWN_ENV);
    uint32_t n = 0;
    return v != nullptr && simrouter::parse_number(v, UINT32_MAX, &n) ? n : 0;
}

// Parses "word,word" or "none"; false for an unknown word.
bool parse_faults(const char *text, unsigned *out) {
    unsigned bits = 0;
    if (strcmp(text, "none") != 0) {
        std::string all(text);
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(',', start);
            if (end == std::string::npos) end = all.size();
            std::string word = all.substr(start, end - start);
            unsigned bit = 0;
            for (const auto &f : kFaults)
                if (word == f.name) bit = f.bit;
            if (bit == 0) return false;
            bits |= bit;
            start = end + 1;
        }
    }
    *out = bits;
    return true;
}

std::string fault_text(unsigned bits) {
    std::string out;
    for (const auto &f : kFaults)
        if (bits & f.bit) out += std::string(out.empty() ? "" : ",") + f.name;
    return out.empty() ? "none" : out;
}

}  // namespace

FABRIC_C_BEGIN
FABRIC_API uint32_t __proc_total_respawn = respawn_from_env();
FABRIC_C_END

struct pm_handle_s : simrouter::Client<pm_status_cb_t, pm_error_cb_t> {
    // Below: guarded by g_handles.mutex.
    std::set<uintptr_t> outstanding;  // role requests not yet accepted
    uintptr_t next_request = 1;
    uint32_t requests = 0;
    uint32_t accepted_role = 0;
    std::string accepted_service;
    uint32_t accepts = 0;
    uint32_t ha_ready = 0;
    std::string ha_ready_service;
    int liveness = -1;  // last answer, -1 before any
    pm_service_control_cb_t service_control_cb = nullptr;
    pm_liveness_cb_t liveness_cb = nullptr;
    pm_process_update_event_cb_t update_cb = nullptr;
};

namespace {

simrouter::Handles<pm_handle_s> g_handles;
// The refusals; from $FABRIC_PM_FAULT at load, guarded by g_handles.mutex after.
unsigned faults_from_env() {
    const char *env = getenv(PM_FAULT_ENV);
    unsigned bits = 0;
    if (env != nullptr && !parse_faults(env, &bits)) fprintf(stderr, "pm: bad $%s '%s'\n", PM_FAULT_ENV, env);
    return bits;
}
unsigned g_faults = faults_from_env();

using simrouter::fail;

bool faulty(unsigned bit) { return (g_faults & bit) != 0; }

// The role the process manager gives this process.
uint32_t configured_role() {
    const char *node = getenv("FABRIC_NODE");
    simrouter_t *r = nullptr;
    simrouter_card_t card;
    char msg[256];
    if (node != nullptr && node[0] != '\0' && simrouter_default(&r, msg, sizeof msg) == SIMROUTER_OK &&
        simrouter_card_find(r, node, &card) == SIMROUTER_OK && card.role == SIMROUTER_ROLE_STANDBY)
        return PM_ROLE_STANDBY;
    return PM_ROLE_ACTIVE;
}

// Posts a role request to h (mutex held).
void post_role_request(pm_hdl_t h, uint32_t role, const std::string &service) {
    const uintptr_t ctx = h->next_request++;
    h->outstanding.insert(ctx);
    h->requests++;
    pm_service_role_req_t req = {};
    snprintf(req.service_name, sizeof req.service_name, "%s", service.c_str());
    req.role = role;
    h->mb->post([h, req, ctx] {
        pm_service_control_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            if (h->state != simrouter::Conn::kConnected) return;
            cb = h->service_control_cb;
        }
        if (cb != nullptr) cb(h, &req, reinterpret_cast<void *>(ctx));
    });
}

// h connects: connected, then asked to take its role; or refused and held
// down (mutex held).
void connect(pm_hdl_t h) {
    if (faulty(kRefuse)) {
        h->state = simrouter::Conn::kConnecting;
        g_handles.post_transition(h, simrouter::Conn::kConnecting, simrouter::Conn::kHeld, &pm_handle_s::connect_cb,
                                  static_cast<int>(ECONNREFUSED));
        return;
    }
    g_handles.connect(h, 0);
    h->mb->post([h] {
        std::lock_guard<std::mutex> lock(g_handles.mutex);
        if (h->state == simrouter::Conn::kConnected)
            post_role_request(h, configured_role(), program_invocation_short_name);
    });
}

// ---- control channel ----

void print_state(ctlchan_out_t *out, void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    ctlchan_print(out, "respawn %u, faults %s, %zu handle%s", __proc_total_respawn, fault_text(g_faults).c_str(),
                  g_handles.set.size(), g_handles.set.size() == 1 ? "" : "s");
    for (pm_hdl_t h : g_handles.set) {
        ctlchan_print(out,
                      "client %s: %s, role requests %u (%zu outstanding), accepted %u (role %u%s%s), ha-ready %u%s%s, "
                      "liveness %d",
                      program_invocation_short_name, simrouter::conn_name(h->state), h->requests, h->outstanding.size(),
                      h->accepts, h->accepted_role, h->accepted_service.empty() ? "" : " ", h->accepted_service.c_str(),
                      h->ha_ready, h->ha_ready_service.empty() ? "" : " ", h->ha_ready_service.c_str(), h->liveness);
    }
}

bool parse_role(const char *text, uint32_t *role) {
    if (strcmp(text, "active") == 0) {
        *role = PM_ROLE_ACTIVE;
        return true;
    }
    if (strcmp(text, "standby") == 0) {
        *role = PM_ROLE_STANDBY;
        return true;
    }
    return simrouter::parse_number(text, UINT32_MAX, role);
}

constexpr const char kUsage[] =
    "pm role <role> [<service>] | event <type>|none | liveness | disconnect [hold] | connect | error <code> | "
    "fault <word>[,...]|none | state: process-manager events";

// One subcommand, run under the handle lock; sets *count to the handles it
// touched, or to -1 when it prints its own answer.
struct SubCommand {
    const char *name;
    int min_argc;
    int max_argc;
    int (*run)(int argc, char **argv, ctlchan_out_t *out, int *count);
};

int cmd_role(int argc, char **argv, ctlchan_out_t *out, int *count) {
    uint32_t role;
    if (!parse_role(argv[2], &role)) return ctlchan_error(out, "bad role '%s'", argv[2]);
    std::string service = argc == 4 ? argv[3] : program_invocation_short_name;
    for (pm_hdl_t h : g_handles.set) {
        if (h->state != simrouter::Conn::kConnected) continue;
        post_role_request(h, role, service);
        (*count)++;
    }
    return 0;
}

void post_update_event(pm_hdl_t h, const pm_process_update_event_t &ev) {
    h->mb->post([h, ev] {
        pm_process_update_event_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            if (h->state != simrouter::Conn::kConnected) return;
            cb = h->update_cb;
        }
        if (cb != nullptr) cb(h, &ev);
    });
}

int cmd_event(int, char **argv, ctlchan_out_t *out, int *count) {
    pm_process_update_event_t ev = {};
    if (strcmp(argv[2], "none") != 0) {
        if (!simrouter::parse_number(argv[2], UINT32_MAX, &ev.event_type))
            return ctlchan_error(out, "bad event type '%s'", argv[2]);
        ev.has_event_type = 1;
    }
    for (pm_hdl_t h : g_handles.set) {
        if (h->state != simrouter::Conn::kConnected) continue;
        post_update_event(h, ev);
        (*count)++;
    }
    return 0;
}

void post_liveness_query(pm_hdl_t h) {
    h->mb->post([h] {
        pm_liveness_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            if (h->state != simrouter::Conn::kConnected) return;
            cb = h->liveness_cb;
        }
        if (cb == nullptr) return;
        int answer = -1;
        cb(h, &answer);
        std::lock_guard<std::mutex> lock(g_handles.mutex);
        h->liveness = answer;
    });
}

int cmd_liveness(int, char **, ctlchan_out_t *, int *count) {
    for (pm_hdl_t h : g_handles.set) {
        if (h->state != simrouter::Conn::kConnected) continue;
        post_liveness_query(h);
        (*count)++;
    }
    return 0;
}

int cmd_disconnect(int argc, char **argv, ctlchan_out_t *out, int *count) {
    if (argc == 3 && strcmp(argv[2], "hold") != 0) return ctlchan_error(out, "usage: %s", kUsage);
    const bool hold = argc == 3;
    for (pm_hdl_t h : g_handles.set) {
        if (h->state != simrouter::Conn::kConnected && h->state != simrouter::Conn::kConnecting) continue;
        h->state = simrouter::Conn::kHeld;
        h->outstanding.clear();
        g_handles.post_callback(h, &pm_handle_s::disconnect_cb, 0);
        if (!hold) connect(h);
        (*count)++;
    }
    PM_TRACE("dd", "injected disconnect of %d handles (hold %d)", *count, hold ? 1 : 0);
    return 0;
}

int cmd_connect(int, char **, ctlchan_out_t *, int *count) {
    for (pm_hdl_t h : g_handles.set) {
        if (h->state != simrouter::Conn::kHeld) continue;
        connect(h);
        (*count)++;
    }
    return 0;
}

int cmd_error(int, char **argv, ctlchan_out_t *out, int *count) {
    uint32_t code;
    if (!simrouter::parse_number(argv[2], INT32_MAX, &code)) return ctlchan_error(out, "bad error code '%s'", argv[2]);
    *count = g_handles.post_error(static_cast<int>(code));
    return 0;
}

int cmd_fault(int, char **argv, ctlchan_out_t *out, int *count) {
    unsigned bits;
    if (!parse_faults(argv[2], &bits)) return ctlchan_error(out, "bad fault '%s'", argv[2]);
    g_faults = bits;
    ctlchan_print(out, "faults %s", fault_text(g_faults).c_str());
    *count = -1;
    return 0;
}

constexpr SubCommand kSubCommands[] = {
    {"role", 3, 4, cmd_role},         {"event", 3, 3, cmd_event},
    {"liveness", 2, 2, cmd_liveness}, {"disconnect", 2, 3, cmd_disconnect},
    {"connect", 2, 2, cmd_connect},   {"error", 3, 3, cmd_error},
    {"fault", 3, 3, cmd_fault},
};

int pm_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    std::string sub = argc > 1 ? argv[1] : "";
    if (sub == "state" && argc == 2) {
        print_state(out, nullptr);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    for (const SubCommand &c : kSubCommands) {
        if (sub != c.name || argc < c.min_argc || argc > c.max_argc) continue;
        int count = 0;
        int rc = c.run(argc, argv, out, &count);
        if (rc != 0 || count < 0) return rc;
        ctlchan_print(out, "%d handle%s", count, count == 1 ? "" : "s");
        return 0;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

struct Commands {
    Commands() {
        ctlchan_register("pm", kUsage, pm_command, nullptr);
        ctlchan_register_state("pm", print_state, nullptr);
    }
} g_commands;

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int pm_handle_create(pm_hdl_t *handle, loopa_t *loop, int) {
    if (handle == nullptr || loop == nullptr) return fail(EINVAL);
    {
        std::lock_guard<std::mutex> lock(g_handles.mutex);
        if (faulty(kCreate)) {
            PM_TRACE("s", "refused handle creation for %s", program_invocation_short_name);
            return fail(EAGAIN);
        }
    }
    pm_handle_s *h = g_handles.create(loop);
    if (h == nullptr) return -1;
    simrouter::open_process_channel(loop, trace_handle());
    *handle = h;
    return 0;
}

FABRIC_API int pm_handle_destroy(pm_hdl_t handle) { return g_handles.destroy(handle); }

FABRIC_API int pm_connect(pm_hdl_t handle, const void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (g_handles.may_connect(handle) != 0) return -1;
    if (faulty(kConnect)) {
        PM_TRACE("s", "refused connect of %s", program_invocation_short_name);
        return fail(ECONNREFUSED);
    }
    connect(handle);
    return 0;
}

SIMROUTER_CONNECTION_SETTERS(pm_, g_handles, pm_status_cb_t, pm_error_cb_t)
SIMROUTER_SET_CALLBACK(pm_set_service_control_callback, g_handles, service_control_cb, pm_service_control_cb_t)
SIMROUTER_SET_CALLBACK(pm_set_liveness_callback, g_handles, liveness_cb, pm_liveness_cb_t)
SIMROUTER_SET_CALLBACK(pm_set_process_update_event_callback, g_handles, update_cb, pm_process_update_event_cb_t)

FABRIC_API int pm_service_accept_role(pm_hdl_t h, const pm_service_role_accept_t *msg, int, void *req_ctx) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(h) || msg == nullptr) return fail(EINVAL);
    if (h->state != simrouter::Conn::kConnected) return fail(ENOTCONN);
    if (faulty(kAccept)) return fail(EPERM);
    if (h->outstanding.erase(reinterpret_cast<uintptr_t>(req_ctx)) == 0) return fail(EINVAL);
    h->accepts++;
    h->accepted_role = msg->role;
    h->accepted_service.assign(msg->service_name, strnlen(msg->service_name, sizeof msg->service_name));
    PM_TRACE("sd", "%s accepted role %d", h->accepted_service.c_str(), static_cast<int>(msg->role));
    return 0;
}

FABRIC_API int pm_lib_service_ha_ready(pm_hdl_t h, const pm_service_ha_ready_t *msg) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(h) || msg == nullptr) return fail(EINVAL);
    if (h->state != simrouter::Conn::kConnected) return fail(ENOTCONN);
    if (faulty(kHaReady)) return fail(EIO);
    h->ha_ready++;
    h->ha_ready_service.assign(msg->service_name, strnlen(msg->service_name, sizeof msg->service_name));
    return 0;
}

FABRIC_C_END
