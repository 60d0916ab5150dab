// Node manager stand-in: answers of the simulated router for $FABRIC_NODE.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <mutex>
#include <new>
#include <string>

#include "ctlchan.h"
#include "ktrail.h"
#include "platform_local.h"
#include "simrouter.h"
#include "simrouter_standin.h"

namespace {

using simrouter::Conn;
using simrouter::fail;

enum Value { kNodeid, kCardType, kRackType, kSlotNum, kIpAddress, kMacAddress, kValues };
constexpr std::array<const char *, kValues> kValueNames = {"nodeid",   "card_type",  "rack_type",
                                                           "slot_num", "ip_address", "mac_address"};

// What the node manager says about the node.
struct Answers {
    std::string node;
    platform_local_nodeid_t nodeid = {};
    platform_local_card_type_t card_type = {};
    platform_local_rack_type_t rack_type = {};
    platform_local_slot_num_t slot = {};
    platform_local_ip_address_t ip = {};
    std::array<uint8_t, 6> mac = {};
};

ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("nodemgr");
    return hdl;
}

#define NM_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

}  // namespace

// Registrations: bit per Value.
struct platform_local_handle_s : simrouter::Client<platform_local_status_cb_t, platform_local_error_cb_t> {
    // Below: guarded by g_handles.mutex.
    Answers answers;
    std::array<platform_local_reg_resp_cb_t, kValues> reg_cb = {};
    platform_local_nodeid_cb_t nodeid_cb = nullptr;
    platform_local_card_type_cb_t card_type_cb = nullptr;
    platform_local_rack_type_cb_t rack_type_cb = nullptr;
    platform_local_slot_num_cb_t slot_num_cb = nullptr;
    platform_local_ip_address_cb_t ip_address_cb = nullptr;
    platform_local_mac_address_cb_t mac_address_cb = nullptr;
};

namespace {

simrouter::Handles<platform_local_handle_s> g_handles;

// The answers for $FABRIC_NODE; false with errno set and the reason reported.
bool resolve(Answers *a) {
    const char *node = getenv(PLATFORM_LOCAL_NODE_ENV);
    std::string why;
    int err = ENOENT;
    simrouter_t *r = nullptr;
    simrouter_card_t card;
    simrouter_rack_t rack;
    char msg[512] = "";
    if (node == nullptr || node[0] == '\0') {
        why = "$" PLATFORM_LOCAL_NODE_ENV " is not set";
    } else if (simrouter_default(&r, msg, sizeof msg) != SIMROUTER_OK) {
        why = msg;
        err = EIO;
    } else if (simrouter_card_find(r, node, &card) != SIMROUTER_OK) {
        why = std::string("node ") + node + " is not in the router description";
    } else if (simrouter_rack_get(r, card.rack, &rack) != SIMROUTER_OK) {
        why = std::string("node ") + node + ": no rack";
    } else {
        a->node = card.location;
        nodeid_t rack_id, slot_id;
        uint32_t instance;
        nodeid_extract_fields(card.node, &rack_id, &slot_id, &instance);
        a->nodeid = {card.node, rack_id, slot_id, instance};
        a->card_type = {card.cm_card_type, card.pd_card_type};
        a->rack_type = {rack.kind, rack.pd_rack_type};
        a->slot = {card.phy_slot};
        a->ip = {card.ip};
        a->mac = {0x02,
                  0x00,
                  static_cast<uint8_t>(card.ip >> 24),
                  static_cast<uint8_t>(card.ip >> 16),
                  static_cast<uint8_t>(card.ip >> 8),
                  static_cast<uint8_t>(card.ip)};
        return true;
    }
    fprintf(stderr, "nodemgr: %s\n", why.c_str());
    NM_TRACE("s", "cannot connect: %s", why.c_str());
    errno = err;
    return false;
}

// Calls a value callback of h unless h was disconnected or unregistered since.
template <class Cb, class Msg>
void deliver(platform_local_hdl_t h, Value v, Cb platform_local_handle_s::*field, const Msg *msg) {
    Cb cb;
    {
        std::lock_guard<std::mutex> lock(g_handles.mutex);
        if (h->state != Conn::kConnected || !(h->registered & (1u << v))) return;
        cb = h->*field;
    }
    if (cb != nullptr) cb(h, msg);
}

// Posts the notification of value v from a snapshot of answers (g_handles.mutex held).
void post_value(platform_local_hdl_t h, Value v, const Answers &a) {
    h->mb->post([h, v, a] {
        using H = platform_local_handle_s;
        switch (v) {
        case kNodeid:
            return deliver(h, v, &H::nodeid_cb, &a.nodeid);
        case kCardType:
            return deliver(h, v, &H::card_type_cb, &a.card_type);
        case kRackType:
            return deliver(h, v, &H::rack_type_cb, &a.rack_type);
        case kSlotNum:
            return deliver(h, v, &H::slot_num_cb, &a.slot);
        case kIpAddress:
            return deliver(h, v, &H::ip_address_cb, &a.ip);
        default: {
            platform_local_mac_address_t mac = {a.mac.data(), static_cast<uint32_t>(a.mac.size())};
            return deliver(h, v, &H::mac_address_cb, &mac);
        }
        }
    });
}

int register_for(platform_local_hdl_t h, Value v) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(h)) return fail(EINVAL);
    if (h->state != Conn::kConnected) return fail(ENOTCONN);
    h->registered |= 1u << v;
    h->mb->post([h, v] {
        platform_local_reg_resp_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            if (h->state != Conn::kConnected) return;
            cb = h->reg_cb[v];
        }
        platform_local_reg_resp_t resp = {0};
        if (cb != nullptr) cb(h, &resp);
    });
    post_value(h, v, h->answers);
    return 0;
}

int set_reg_cb(platform_local_hdl_t h, Value v, platform_local_reg_resp_cb_t cb) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(h)) return fail(EINVAL);
    h->reg_cb[v] = cb;
    return 0;
}

// ---- control channel ----

bool parse_u32(const char *text, uint32_t *out) { return simrouter::parse_number(text, UINT32_MAX, out); }

bool parse_ipv4(const char *text, uint32_t *out) {
    unsigned b[4];
    char extra;
    if (sscanf(text, "%3u.%3u.%3u.%3u%c", &b[0], &b[1], &b[2], &b[3], &extra) != 4) return false;
    for (unsigned x : b)
        if (x > 255) return false;
    *out = b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3];
    return true;
}

// Overrides value v of a with the command's words; false with the reason in out.
bool parse_value(Value v, int argc, char **argv, Answers *a, ctlchan_out_t *out) {
    const int want = v == kCardType || v == kRackType ? 2 : 1;
    if (argc != want) {
        ctlchan_error(out, "nm send %s needs %d value%s", kValueNames[v], want, want > 1 ? "s" : "");
        return false;
    }
    bool ok = true;
    switch (v) {
    case kNodeid: {
        nodeid_t id, rack, slot;
        uint32_t inst;
        ok = nodeid_from_str_external(argv[0], &id) == NODEID_OK &&
             nodeid_extract_fields(id, &rack, &slot, &inst) == NODEID_OK;
        if (ok) a->nodeid = {id, rack, slot, inst};
        break;
    }
    case kCardType:
        ok = parse_u32(argv[0], &a->card_type.pi_card_type) && parse_u32(argv[1], &a->card_type.pd_card_type);
        break;
    case kRackType:
        ok = parse_u32(argv[0], &a->rack_type.pi_rack_type) && parse_u32(argv[1], &a->rack_type.pd_rack_type);
        break;
    case kSlotNum:
        ok = parse_u32(argv[0], &a->slot.slot);
        break;
    case kIpAddress:
        ok = parse_ipv4(argv[0], &a->ip.addr);
        break;
    default: {
        unsigned m[6];
        char extra;
        ok = sscanf(argv[0], "%2x:%2x:%2x:%2x:%2x:%2x%c", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &extra) == 6;
        for (int i = 0; ok && i < 6; i++) a->mac[i] = static_cast<uint8_t>(m[i]);
        break;
    }
    }
    if (!ok) ctlchan_error(out, "bad %s value", kValueNames[v]);
    return ok;
}

void print_state(ctlchan_out_t *out, void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    const char *node = getenv(PLATFORM_LOCAL_NODE_ENV);
    ctlchan_print(out, "node %s, %zu handle%s", node != nullptr ? node : "(unset)", g_handles.set.size(),
                  g_handles.set.size() == 1 ? "" : "s");
    for (const std::string &line : g_handles.client_lines(kValueNames.data(), kValues))
        ctlchan_print(out, "%s", line.c_str());
}

// One subcommand, run under the handle lock; *count gets the handles it touched.
struct SubCommand {
    const char *name;
    int min_argc;
    int max_argc;
    int (*run)(int argc, char **argv, ctlchan_out_t *out, int *count);
};

constexpr const char kUsage[] = "usage: nm disconnect [hold] | connect | error <code> | send <value> [<v>...] | state";

int cmd_disconnect(int argc, char **argv, ctlchan_out_t *out, int *count) {
    if (argc == 3 && strcmp(argv[2], "hold") != 0) return ctlchan_error(out, "%s", kUsage);
    bool hold = argc == 3;
    for (platform_local_hdl_t h : g_handles.set) {
        if (h->state != Conn::kConnected && h->state != Conn::kConnecting) continue;
        h->state = Conn::kHeld;
        h->registered = 0;
        g_handles.post_callback(h, &platform_local_handle_s::disconnect_cb, 0);
        if (!hold) g_handles.connect(h, 0);
        (*count)++;
    }
    NM_TRACE("dd", "injected disconnect of %d handles (hold %d)", *count, hold ? 1 : 0);
    return 0;
}

int cmd_connect(int, char **, ctlchan_out_t *, int *count) {
    for (platform_local_hdl_t h : g_handles.set) {
        if (h->state != Conn::kHeld) continue;
        g_handles.connect(h, 0);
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

int cmd_send(int argc, char **argv, ctlchan_out_t *out, int *count) {
    int v = 0;
    while (v < kValues && strcmp(argv[2], kValueNames[v]) != 0) v++;
    if (v == kValues) return ctlchan_error(out, "unknown value '%s'", argv[2]);
    Answers given;  // only the field of v is delivered
    if (argc > 3 && !parse_value(static_cast<Value>(v), argc - 3, argv + 3, &given, out)) return 1;
    for (platform_local_hdl_t h : g_handles.set) {
        if (h->state != Conn::kConnected || !(h->registered & (1u << v))) continue;
        post_value(h, static_cast<Value>(v), argc > 3 ? given : h->answers);
        (*count)++;
    }
    return 0;
}

constexpr SubCommand kSubCommands[] = {
    {"disconnect", 2, 3, cmd_disconnect},
    {"connect", 2, 2, cmd_connect},
    {"error", 3, 3, cmd_error},
    {"send", 3, INT_MAX, cmd_send},
};

int nm_command(int argc, char **argv, ctlchan_out_t *out, void *) {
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
        if (rc != 0) return rc;
        ctlchan_print(out, "%d handle%s", count, count == 1 ? "" : "s");
        return 0;
    }
    return ctlchan_error(out, "%s", kUsage);
}

struct Commands {
    Commands() {
        ctlchan_register("nm",
                         "nm disconnect [hold] | connect | error <code> | send <value> [<v>...] | state: "
                         "node-manager events",
                         nm_command, nullptr);
        ctlchan_register_state("nodemgr", print_state, nullptr);
    }
} g_commands;

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int platform_local_handle_create(platform_local_hdl_t *handle, loopa_t *loop, int) {
    if (handle == nullptr || loop == nullptr) return fail(EINVAL);
    platform_local_handle_s *h = g_handles.create(loop);
    if (h == nullptr) return -1;
    simrouter::open_process_channel(loop, trace_handle());
    *handle = h;
    return 0;
}

FABRIC_API int platform_local_handle_destroy(platform_local_hdl_t handle) { return g_handles.destroy(handle); }

FABRIC_API int platform_local_connect(platform_local_hdl_t handle, const void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (g_handles.may_connect(handle) != 0) return -1;
    Answers a;
    if (!resolve(&a)) return -1;
    handle->answers = a;
    g_handles.connect(handle, 0);
    return 0;
}

FABRIC_API int platform_local_client_hi(platform_local_hdl_t handle, const platform_local_hello_t *hello) {
    return g_handles.hello(handle, hello != nullptr, hello != nullptr ? hello->client_name : nullptr,
                           sizeof hello->client_name);
}

SIMROUTER_CONNECTION_SETTERS(platform_local_, g_handles, platform_local_status_cb_t, platform_local_error_cb_t)
FABRIC_API int platform_local_set_nodeid_registration_resp_callback(platform_local_hdl_t h,
                                                                    platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kNodeid, cb);
}
FABRIC_API int platform_local_set_card_type_registration_resp_callback(platform_local_hdl_t h,
                                                                       platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kCardType, cb);
}
FABRIC_API int platform_local_set_rack_type_registration_resp_callback(platform_local_hdl_t h,
                                                                       platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kRackType, cb);
}
FABRIC_API int platform_local_set_slot_num_registration_resp_callback(platform_local_hdl_t h,
                                                                      platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kSlotNum, cb);
}
FABRIC_API int platform_local_set_ip_address_registration_resp_callback(platform_local_hdl_t h,
                                                                        platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kIpAddress, cb);
}
FABRIC_API int platform_local_set_mac_address_registration_resp_callback(platform_local_hdl_t h,
                                                                         platform_local_reg_resp_cb_t cb) {
    return set_reg_cb(h, kMacAddress, cb);
}
SIMROUTER_SET_CALLBACK(platform_local_set_nodeid_callback, g_handles, nodeid_cb, platform_local_nodeid_cb_t)
SIMROUTER_SET_CALLBACK(platform_local_set_card_type_callback, g_handles, card_type_cb, platform_local_card_type_cb_t)
SIMROUTER_SET_CALLBACK(platform_local_set_rack_type_callback, g_handles, rack_type_cb, platform_local_rack_type_cb_t)
SIMROUTER_SET_CALLBACK(platform_local_set_slot_num_callback, g_handles, slot_num_cb, platform_local_slot_num_cb_t)
SIMROUTER_SET_CALLBACK(platform_local_set_ip_address_callback, g_handles, ip_address_cb, platform_local_ip_address_cb_t)
SIMROUTER_SET_CALLBACK(platform_local_set_mac_address_callback, g_handles, mac_address_cb,
                       platform_local_mac_address_cb_t)

FABRIC_API int platform_local_register_for_my_nodeid(platform_local_hdl_t h, const platform_local_reg_req_t *, int) {
    return register_for(h, kNodeid);
}
FABRIC_API int platform_local_register_for_my_card_type(platform_local_hdl_t h, const platform_local_reg_req_t *, int) {
    return register_for(h, kCardType);
}
FABRIC_API int platform_local_register_for_my_rack_type(platform_local_hdl_t h, const platform_local_reg_req_t *, int) {
    return register_for(h, kRackType);
}
FABRIC_API int platform_local_register_for_my_slot_num(platform_local_hdl_t h, const platform_local_reg_req_t *, int) {
    return register_for(h, kSlotNum);
}
FABRIC_API int platform_local_register_for_my_ip_address(platform_local_hdl_t h, const platform_local_reg_req_t *,
                                                         int) {
    return register_for(h, kIpAddress);
}
FABRIC_API int platform_local_register_for_my_mac_address(platform_local_hdl_t h, const platform_local_reg_req_t *,
                                                          int) {
    return register_for(h, kMacAddress);
}

FABRIC_C_END
