// Card manager stand-in: the inventory of the simulated router and its events.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cm_client.h"
#include "ctlchan.h"
#include "ktrail.h"
#include "simrouter.h"
#include "simrouter_standin.h"

namespace {

using simrouter::Conn;
using simrouter::fail;

// Card types, card states and rack kinds are copied from the router model into the client
// structures with plain casts and no translation table. That works only while both headers number
// them alike, so a mismatch in one of these values stops the build.
static_assert(CM_CARD_STATE_OPERATIONAL == SIMROUTER_CARD_STATE_OPERATIONAL &&
              CM_CARD_STATE_NOT_PRESENT == SIMROUTER_CARD_STATE_NOT_PRESENT &&
              CM_CARD_TYPE_FC == SIMROUTER_CM_CARD_FC && CM_CARD_TYPE_RP == SIMROUTER_CM_CARD_RP &&
              CM_RACK_TYPE_FCC == SIMROUTER_RACK_FCC);

// The trace is opened on the first call and kept in a function static, which C++ initializes once
// even when several threads arrive together.
ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("cardmgr");
    return hdl;
}

#define CM_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

// The entries of one notification.
struct Batch {
    // Decides which one of the vectors below is filled and handed out. For CM_OBJ_INVENTORY_DONE
    // all three stay empty.
    uint32_t kind = 0;  // CM_OBJ_*
    std::vector<cm_card_info_t> cards;
    std::vector<cm_rack_info_t> racks;
    std::vector<cm_node_info_t> nodes;
};

}  // namespace

// Registrations: bit per CM_REG_*.
struct cm_handle_s : simrouter::Client<cm_status_cb_t, cm_error_cb_t> {
    // Set while the handle is created and not changed afterwards, which is why the posted
    // callbacks may read it without the mutex.
    void *ctx = nullptr;
    // Below: guarded by g_handles.mutex.
    cm_reg_cb_t registered_cb = nullptr;
    cm_notify_cb_t notify_cb = nullptr;
    cm_reg_cb_t unregistered_cb = nullptr;
};

namespace {

// The one set of handles in the process. Its mutex also covers each model change made by a command
// together with the posting of its notifications, so a registration sees either the state before
// an event or the state after it, never half of one.
simrouter::Handles<cm_handle_s> g_handles;

// Cuts the text to fit: at most 31 characters and the terminating zero go into the 32 bytes of
// CM_MAX_NAME.
void copy_text(char *dst, const char *src) { snprintf(dst, CM_MAX_NAME, "%s", src); }

// The process's model; null with the reason reported when it cannot be read.
simrouter_t *model(std::string *why = nullptr) {
    simrouter_t *r = nullptr;
    char msg[512] = "";
    // Each failing call prints and traces the reason again. The text also goes to why when the
    // caller wants to show it, as the control commands do.
    if (simrouter_default(&r, msg, sizeof msg) == SIMROUTER_OK) return r;
    fprintf(stderr, "cardmgr: %s\n", msg);
    CM_TRACE("s", "no router description: %s", msg);
    if (why != nullptr) *why = msg;
    return nullptr;
}

// The state is a parameter and not taken from c, because an event reports states that differ from
// the copy of the card read before the change. An insertion, for example, sends two entries from
// the same c, first powered-on and then operational.
cm_card_info_t card_entry(const simrouter_card_t &c, int32_t event, uint32_t state) {
    cm_card_info_t e = {};
    e.event_present = 1;
    e.event = event;
    e.name_present = 1;
    copy_text(e.name, c.name);
    // The order is present, slot_present, rack_present, slot, rack, with the slot before the rack.
    // Slot 4 of rack 1 gives {1, 1, 1, 4, 1}.
    e.location = {1, 1, 1, static_cast<int32_t>(c.phy_slot), static_cast<int32_t>(c.rack)};
    e.card_type_present = 1;
    e.card_type = static_cast<int32_t>(c.cm_card_type);
    e.card_state_present = 1;
    e.card_state = static_cast<int32_t>(state);
    e.pd_card_type_present = 1;
    e.pd_card_type = static_cast<int32_t>(c.pd_card_type);
    e.serial_present = 1;
    copy_text(e.serial, c.serial);
    e.hw_version_present = 1;
    e.hw_major = c.hw_major;
    e.hw_minor = c.hw_minor;
    return e;
}

// A node is reported through the card it sits on, so it takes the node id and address from the
// card and repeats the card's type and state in card_info. As in card_entry, the state comes from
// the caller.
cm_node_info_t node_entry(const simrouter_card_t &c, int32_t event, uint32_t state) {
    cm_node_info_t e = {};
    e.event_present = 1;
    e.event = event;
    e.nodeid_present = 1;
    e.nodeid = c.node;
    e.ip_address_present = 1;
    e.ip_address = c.ip;
    e.card_info_present = 1;
    // Presence flags and values alternate here: type present, type, state present, state.
    e.card_info = {1, static_cast<int32_t>(c.cm_card_type), 1, static_cast<int32_t>(state)};
    return e;
}

// Unlike the card and node entries, the state is the one stored in r, so the entry shows the rack
// as it was when the caller read it.
cm_rack_info_t rack_entry(const simrouter_rack_t &r, int32_t event) {
    cm_rack_info_t e = {};
    e.event_present = 1;
    e.event = event;
    e.rack_num_present = 1;
    e.rack_num = r.rack;
    e.rack_type_present = 1;
    e.rack_type = r.kind;
    e.chassis_num_present = 1;
    e.chassis_num = r.chassis;
    e.serial_present = 1;
    copy_text(e.serial, r.serial);
    e.rack_state_present = 1;
    e.rack_state = r.state;
    return e;
}

// The current inventory of one kind.
Batch inventory(simrouter_t *r, int reg) {
    Batch b;
    switch (reg) {
    case CM_REG_RACK_INFO:
        b.kind = CM_OBJ_RACK_INFO;
        for (uint32_t i = 0; i < simrouter_rack_count(r); i++) {
            simrouter_rack_t rack;
            // Absent racks are left out instead of being listed with a remove event. With none
            // present, the batch still goes out with a count of 0.
            if (simrouter_rack_at(r, i, &rack) == SIMROUTER_OK && rack.present)
                b.racks.push_back(rack_entry(rack, CM_EVENT_ADD_UPDATE));
        }
        break;
    case CM_REG_CARD_INFO:
    case CM_REG_NODE_INFO:
        // Cards and nodes come from the same walk over the model's cards, so both kinds list the
        // same present cards in the same order.
        b.kind = reg == CM_REG_CARD_INFO ? CM_OBJ_CARD_INFO : CM_OBJ_NODE_INFO;
        for (uint32_t i = 0; i < simrouter_card_count(r); i++) {
            simrouter_card_t card;
            if (simrouter_card_at(r, i, &card) != SIMROUTER_OK || !card.present) continue;
            if (reg == CM_REG_CARD_INFO)
                b.cards.push_back(card_entry(card, CM_EVENT_ADD_UPDATE, card.state));
            else
                b.nodes.push_back(node_entry(card, CM_EVENT_ADD_UPDATE, card.state));
        }
        break;
    default:
        // Reached for CM_REG_INVENTORY_DONE. The batch has a kind but no entries, and its arrival
        // alone is the message.
        b.kind = CM_OBJ_INVENTORY_DONE;
        break;
    }
    return b;
}

// Maps an object kind to its registration bit number, the reverse of the choice made in inventory.
// The kinds count from 1 and the sub-requests from 0, so CM_OBJ_NODE_INFO, 3, becomes
// CM_REG_NODE_INFO, 2, and is tested with the mask 1u << 2, which is 4.
int reg_of(uint32_t kind) {
    switch (kind) {
    case CM_OBJ_RACK_INFO:
        return CM_REG_RACK_INFO;
    case CM_OBJ_CARD_INFO:
        return CM_REG_CARD_INFO;
    case CM_OBJ_NODE_INFO:
        return CM_REG_NODE_INFO;
    default:
        return CM_REG_INVENTORY_DONE;
    }
}

// Posts a notification to h (g_handles.mutex held); it is dropped when h is no
// longer registered for its kind by then.
void post_batch(cm_hdl_t h, Batch b) {
    // The closure owns its batch, which keeps the entries alive until the callback has returned.
    // The arrays in the notification point into these vectors, so a client must copy whatever it
    // wants to keep.
    h->mb->post([h, b = std::move(b)] {
        cm_notify_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            // Checked again at delivery, since the handle may have been disconnected or
            // unregistered after the posting. Clearing registered is therefore enough to silence
            // notifications that are already queued.
            if (h->state != Conn::kConnected || !(h->registered & (1u << reg_of(b.kind)))) return;
            cb = h->notify_cb;
        }
        // Everything from here on runs without the mutex, so the callback may itself call
        // functions such as cm_object_register or cm_disconnect. They lock the same mutex, which
        // cannot be taken twice by one thread.
        cm_notify_t n = {};
        n.obj_type = b.kind;
        if (b.kind == CM_OBJ_CARD_INFO) {
            n.card_info_present = 1;
            n.num_card_info = static_cast<uint32_t>(b.cards.size());
            n.card_info = b.cards.data();
        } else if (b.kind == CM_OBJ_RACK_INFO) {
            n.rack_info_present = 1;
            n.num_rack_info = static_cast<uint32_t>(b.racks.size());
            n.rack_info = b.racks.data();
        } else if (b.kind == CM_OBJ_NODE_INFO) {
            n.node_info_present = 1;
            n.num_node_info = static_cast<uint32_t>(b.nodes.size());
            n.node_info = b.nodes.data();
        }
        if (cb != nullptr) cb(h, &n, sizeof n, 0, h->ctx);
    });
}

// Sends a change to every handle registered for its kind (g_handles.mutex held).
void broadcast(const Batch &b) {
    // Each handle gets its own copy of the batch, because every posted closure is delivered
    // separately on the loop of its handle.
    for (cm_hdl_t h : g_handles.set)
        if (h->state == Conn::kConnected && (h->registered & (1u << reg_of(b.kind)))) post_batch(h, b);
}

// Serves both the registered and the unregistered callback. The member pointer is resolved only at
// delivery, so a callback set after the request still receives the answer. Unlike post_batch it
// does not look at the registrations, since an unregistration clears them right after posting its
// answer.
void post_answer(cm_hdl_t h, cm_reg_cb_t cm_handle_s::*field, cm_object_reg_resp_t resp) {
    h->mb->post([h, field, resp] {
        cm_reg_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            cb = h->*field;
        }
        if (cb != nullptr) cb(h, &resp, sizeof resp, 0, h->ctx);
    });
}

// ---- control channel ----

const char *kCardUsage =
    "card insert <loc> | remove <loc> | state <loc> <state> | raw [event=<n>] [name=<text>] [rack=<n>] [slot=<n>] "
    "[type=<n>] [state=<n>] [pd=<n>]: card events";

// A card object made of the fields given, the others absent (any values, for
// objects the router description does not hold); sent to every handle.
int raw_card_command(int argc, char **argv, ctlchan_out_t *out) {
    // All presence flags start at 0 and each field given sets its own. With "event=1 state=5" the
    // entry has an event and a card state, but no name, type or location.
    cm_card_info_t e = {};
    // argv[0] is the command and argv[1] is "raw", so the fields start at 2. When a field is
    // repeated, the last one counts.
    for (int i = 2; i < argc; i++) {
        const char *eq = strchr(argv[i], '=');
        if (eq == nullptr) return ctlchan_error(out, "bad field '%s'", argv[i]);
        const std::string key(argv[i], static_cast<size_t>(eq - argv[i]));
        const char *value = eq + 1;
        if (key == "name") {
            e.name_present = 1;
            // Handled before the number parsing because any text is allowed. "name=" marks the
            // name as present and leaves it empty.
            copy_text(e.name, value);
            continue;
        }
        int64_t v = 0;
        // The range joins those of signed and unsigned 32-bit numbers, so a value can be written
        // either way. Both -1 and 4294967295 are stored as -1.
        if (ctlchan_parse_i64(value, 0, INT32_MIN, UINT32_MAX, &v) != 0)
            return ctlchan_error(out, "bad number in '%s'", argv[i]);
        const int32_t n = static_cast<int32_t>(v);
        if (key == "event") {
            e.event_present = 1, e.event = n;
        } else if (key == "rack") {
            // A rack or a slot alone also marks the whole location as present. The flag of the
            // other part stays 0, so a client has to test each part by itself.
            e.location.present = e.location.rack_present = 1, e.location.rack = n;
        } else if (key == "slot") {
            e.location.present = e.location.slot_present = 1, e.location.slot = n;
        } else if (key == "type") {
            e.card_type_present = 1, e.card_type = n;
        } else if (key == "state") {
            e.card_state_present = 1, e.card_state = n;
        } else if (key == "pd") {
            e.pd_card_type_present = 1, e.pd_card_type = n;
        } else {
            return ctlchan_error(out, "unknown field '%s'", key.c_str());
        }
    }
    // Locked only after every field has parsed, so a bad field ends the command with nothing sent.
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    Batch b;
    b.kind = CM_OBJ_CARD_INFO;
    b.cards.push_back(e);
    broadcast(b);
    CM_TRACE("d", "raw card object with %d fields", argc - 2);
    ctlchan_print(out, "card object sent");
    return 0;
}
const char *kRackUsage = "rack add|remove|lost <rack>: rack events";
const char *kCmUsage = "cm disconnect | unregister | error <code> | state: card-manager connection events";

// Sends the card and node entries of a card event (g_handles.mutex held).
void card_event(const simrouter_card_t &c, int32_t event, std::initializer_list<uint32_t> card_states,
                uint32_t node_state) {
    // One notification per state, in the order given, then a single one for the node. An insertion
    // thus sends powered-on and operational for the card, followed by operational for the node. A
    // handle sees only the kinds it registered for.
    for (uint32_t s : card_states) {
        Batch b;
        b.kind = CM_OBJ_CARD_INFO;
        b.cards.push_back(card_entry(c, event, s));
        broadcast(b);
    }
    Batch b;
    b.kind = CM_OBJ_NODE_INFO;
    b.nodes.push_back(node_entry(c, event, node_state));
    broadcast(b);
}

int card_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    std::string sub = argc > 1 ? argv[1] : "";
    if (sub == "raw") return raw_card_command(argc, argv, out);
    // The word "card" counts in argc, so "card insert 0/FC2" has 3 arguments and "card state 0/FC2
    // 5" has 4. An empty or unknown subcommand matches neither form and gets the usage text.
    if (!((sub == "insert" || sub == "remove") && argc == 3) && !(sub == "state" && argc == 4))
        return ctlchan_error(out, "usage: %s", kCardUsage);
    uint32_t state = 0;
    if (sub == "state" && simrouter_card_state_parse(argv[3], &state) != SIMROUTER_OK)
        return ctlchan_error(out, "bad card state '%s'", argv[3]);
    std::lock_guard<std::mutex> lock(g_handles.mutex);  // one event at a time, model and deliveries alike
    std::string why;
    simrouter_t *r = model(&why);
    if (r == nullptr) return ctlchan_error(out, "no router description: %s", why.c_str());
    // A copy taken before the change. Its present flag decides below whether the event is
    // possible, and its own state is out of date once the model has been set.
    simrouter_card_t c;
    if (simrouter_card_find(r, argv[2], &c) != SIMROUTER_OK) return ctlchan_error(out, "no card %s", argv[2]);
    if (sub == "insert") {
        if (c.present) return ctlchan_error(out, "card %s is present already", c.location);
        // The model takes the final state at once, and powered-on exists only in the
        // notifications. A handle that registers after this command finds the card operational in
        // its inventory.
        simrouter_set_card_state(r, c.node, 1, CM_CARD_STATE_OPERATIONAL);
        card_event(c, CM_EVENT_ADD_UPDATE, {CM_CARD_STATE_POWERED_ON, CM_CARD_STATE_OPERATIONAL},
                   CM_CARD_STATE_OPERATIONAL);
    } else if (sub == "remove") {
        if (!c.present) return ctlchan_error(out, "card %s is not present", c.location);
        // The model is changed before the entries are posted, both under the mutex, so a later
        // registration no longer lists this card or its node.
        simrouter_set_card_state(r, c.node, 0, CM_CARD_STATE_NOT_PRESENT);
        card_event(c, CM_EVENT_REMOVE, {CM_CARD_STATE_NOT_PRESENT}, CM_CARD_STATE_NOT_PRESENT);
    } else {
        if (!c.present) return ctlchan_error(out, "card %s is not present", c.location);
        simrouter_set_card_state(r, c.node, 1, state);
        card_event(c, CM_EVENT_ADD_UPDATE, {state}, state);
    }
    CM_TRACE("ss", "card %s %s", sub.c_str(), c.location);
    ctlchan_print(out, "card %s: %s", c.location, sub.c_str());
    return 0;
}

// Checks the words and the number first, then reads the rack and changes the model under the
// mutex. Only the rack kind is sent: the cards of the rack get no events of their own.
int rack_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    std::string sub = argc > 1 ? argv[1] : "";
    if (argc != 3 || (sub != "add" && sub != "remove" && sub != "lost"))
        return ctlchan_error(out, "usage: %s", kRackUsage);
    uint32_t n;
    if (!simrouter::parse_number(argv[2], SIMROUTER_RACK_LAST, &n))
        return ctlchan_error(out, "bad rack number '%s'", argv[2]);
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    std::string why;
    simrouter_t *r = model(&why);
    if (r == nullptr) return ctlchan_error(out, "no router description: %s", why.c_str());
    simrouter_rack_t rack;
    if (simrouter_rack_get(r, n, &rack) != SIMROUTER_OK)
        return ctlchan_error(out, "no rack %u in the router description", n);
    if (sub == "add" && rack.present) return ctlchan_error(out, "rack %u is present already", rack.rack);
    if (sub != "add" && !rack.present) return ctlchan_error(out, "rack %u is not present", rack.rack);
    // A lost rack remains present in the model. It can therefore be reported lost repeatedly,
    // still appears in new inventories, and can be removed afterwards.
    if (sub != "lost") simrouter_set_rack_present(r, rack.rack, sub == "add");
    Batch b;
    b.kind = CM_OBJ_RACK_INFO;
    b.racks.push_back(rack_entry(rack, sub == "add"      ? CM_EVENT_ADD_UPDATE
                                       : sub == "remove" ? CM_EVENT_REMOVE
                                                         : CM_EVENT_LOST));
    broadcast(b);
    CM_TRACE("sd", "rack %s %d", sub.c_str(), static_cast<int>(rack.rack));
    ctlchan_print(out, "rack %u: %s", rack.rack, sub.c_str());
    return 0;
}

// Locks the mutex itself, so it must not be called with the mutex held. It serves both "cm state"
// and the state display registered under "cardmgr".
void print_state(ctlchan_out_t *out, void *) {
    // Indexed by registration bit, so the order has to follow the CM_REG_* numbers.
    static const char *const kRegNames[CM_REG_COUNT] = {"rack", "card", "node", "inventory-done"};
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    ctlchan_print(out, "%zu handle%s", g_handles.set.size(), g_handles.set.size() == 1 ? "" : "s");
    for (const std::string &line : g_handles.client_lines(kRegNames, CM_REG_COUNT))
        ctlchan_print(out, "%s", line.c_str());
}

int cm_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    std::string sub = argc > 1 ? argv[1] : "";
    // Handled before the lock below, because print_state takes the same mutex.
    if (sub == "state" && argc == 2) {
        print_state(out, nullptr);
        return 0;
    }
    uint32_t code = 0;
    if (sub == "error" && argc == 3) {
        // The limit is INT32_MAX so that the cast to int further down keeps the value.
        if (!simrouter::parse_number(argv[2], INT32_MAX, &code))
            return ctlchan_error(out, "bad error code '%s'", argv[2]);
    } else if (argc != 2 || (sub != "disconnect" && sub != "unregister")) {
        return ctlchan_error(out, "usage: %s", kCmUsage);
    }
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // post_error deals with the handles itself and returns the count to print. The loop below then
    // skips every handle for this subcommand.
    int count = sub == "error" ? g_handles.post_error(static_cast<int>(code)) : 0;
    for (cm_hdl_t h : g_handles.set) {
        if (sub == "error" || h->state != Conn::kConnected) {
            continue;
        } else if (sub == "disconnect") {
            // Cleared now, while the change to idle is only posted. Notifications queued earlier
            // are dropped at delivery, and new events pass this handle by.
            h->registered = 0;
            g_handles.post_transition(h, Conn::kConnected, Conn::kIdle, &cm_handle_s::disconnect_cb, 0, h->ctx);
        } else {
            // A handle without registrations gets no callback and is not counted.
            if (h->registered == 0) continue;
            // The answer carries status 0 and an empty registered mask, the state after the
            // unregistration.
            post_answer(h, &cm_handle_s::unregistered_cb, {0, 0});
            h->registered = 0;
        }
        count++;
    }
    ctlchan_print(out, "%d handle%s", count, count == 1 ? "" : "s");
    return 0;
}

// The constructor of the static object below registers the commands when the library is loaded, so
// they do not wait for a first handle. The usage texts are plain pointers to literals and are set
// before any constructor runs.
struct Commands {
    Commands() {
        ctlchan_register("card", kCardUsage, card_command, nullptr);
        ctlchan_register("rack", kRackUsage, rack_command, nullptr);
        ctlchan_register("cm", kCmUsage, cm_command, nullptr);
        ctlchan_register_state("cardmgr", print_state, nullptr);
    }
} g_commands;

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int cm_handle_create(cm_hdl_t *handle, loopa_t *loop, void *ctx) {
    if (handle == nullptr || loop == nullptr) return fail(EINVAL);
    // The lambda stores ctx as part of the creation, so no callback can run for the handle before
    // ctx is set.
    cm_handle_s *h = g_handles.create(loop, [ctx](cm_handle_s *n) { n->ctx = ctx; });
    if (h == nullptr) return -1;
    *handle = h;
    // Reached only on success. On failure the caller's *handle keeps its old value.
    return 0;
}

FABRIC_API int cm_handle_destroy(cm_hdl_t handle) { return g_handles.destroy(handle); }

SIMROUTER_CONNECTION_SETTERS(cm_, g_handles, cm_status_cb_t, cm_error_cb_t)
SIMROUTER_SET_CALLBACK(cm_set_object_registered_callback, g_handles, registered_cb, cm_reg_cb_t)
SIMROUTER_SET_CALLBACK(cm_set_notify_object_data_callback, g_handles, notify_cb, cm_notify_cb_t)
SIMROUTER_SET_CALLBACK(cm_set_object_unregistered_callback, g_handles, unregistered_cb, cm_reg_cb_t)

FABRIC_API int cm_connect(cm_hdl_t handle, const void *) {
    // Tested first, so a connection is not started when there is no inventory to answer from. This
    // also means that EIO comes before any complaint about the handle.
    if (model() == nullptr) return fail(EIO);
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (g_handles.may_connect(handle) != 0) return -1;
    g_handles.connect(handle, 0, handle->ctx);
    return 0;
}

FABRIC_API int cm_disconnect(cm_hdl_t handle, const void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(handle)) return fail(EINVAL);
    // Only an idle handle is refused. One that is still connecting can be disconnected as well.
    if (handle->state == Conn::kIdle) return fail(ENOTCONN);
    // No callback is posted. Clearing state and registered makes post_batch drop the notifications
    // still queued for this handle.
    handle->state = Conn::kIdle;
    handle->registered = 0;
    return 0;
}

FABRIC_API int cm_client_hi(cm_hdl_t handle, const cm_client_hello_t *hello) {
    // A null hello is passed on as a flag and a null name. The sizeof below is worked out at
    // compile time and does not read through the pointer.
    return g_handles.hello(handle, hello != nullptr, hello != nullptr && hello->name_present ? hello->name : nullptr,
                           sizeof hello->name);
}

FABRIC_API int cm_object_register(cm_hdl_t handle, const cm_object_reg_req_t *request, const void *) {
    simrouter_t *r = model();
    if (r == nullptr) return fail(EIO);
    // Held to the end, so no card or rack command can fall between setting the bits and reading
    // the inventory. A change made afterwards is posted behind the inventory and is not lost.
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(handle) || request == nullptr) return fail(EINVAL);
    if (handle->state != Conn::kConnected) return fail(ENOTCONN);
    uint32_t asked = 0;
    for (int i = 0; i < CM_REG_COUNT; i++)
        if (request->sub[i].reg) asked |= 1u << i;
    // New requests add to the earlier ones. A handle registered for racks, bit 0, that now asks
    // for nodes, bit 2, ends with the mask 1 | 4 = 5, and the answer reports all 5.
    handle->registered |= asked;
    // A request that asks for nothing still makes the call return 0. Its EINVAL arrives in the
    // answer, and no inventory follows.
    post_answer(handle, &cm_handle_s::registered_cb, {asked == 0 ? EINVAL : 0, handle->registered});
    // Only the kinds asked for in this call are sent, including those registered before. The order
    // is that of the CM_REG_* numbers, and CM_REG_INVENTORY_DONE has the highest, so the end
    // marker is posted after all the inventories it closes.
    for (int i = 0; i < CM_REG_COUNT; i++)
        if (asked & (1u << i)) post_batch(handle, inventory(r, i));
    return 0;
}

FABRIC_C_END
