// Card-manager plug-in stand-in: the fabric card's FE power state, change
// bits, ROV reports and IO-FPGA register reads.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "ctlchan.h"
#include "pcibus.h"
#include "sfe_cmgr_plugin_quenby.h"
#include "sfe_cmgr_plugin_quenby_test.h"
#include "simrouter.h"
#include "simrouter_standin.h"

namespace {

// A handle goes from kIdle to kConnecting to kConnected, and a test disconnect takes it back to
// kIdle. kConnecting lasts from the accepted connect call until the post made for it runs.
enum class State { kIdle, kConnecting, kConnected };

}  // namespace

// ctx is read without the mutex when a callback runs, so it must not change once the handle can
// receive posts. The callbacks may be set at any time: each post copies the one it needs under the
// mutex just before calling it.
struct sfe_cmgr_plugin_quenby_s {
    simrouter::Mailbox *mb = nullptr;
    void *ctx = nullptr;
    // Below: guarded by g_handles.mutex.
    State state = State::kIdle;
    // Set by a test disconnect with hold; cleared by test_reconnect or by the client's own
    // connect. It tells a handle kept down on purpose from one that has not connected yet, which
    // test_reconnect leaves alone.
    bool held = false;
    sfe_cmgr_plugin_quenby_status_cb_t connect_cb = nullptr;
    sfe_cmgr_plugin_quenby_status_cb_t disconnect_cb = nullptr;
    sfe_cmgr_plugin_quenby_status_cb_t error_cb = nullptr;
    sfe_cmgr_plugin_quenby_fe_state_cb_t fe_state_cb = nullptr;
    sfe_cmgr_plugin_quenby_reg_read_cb_t reg_read_cb = nullptr;
};

namespace {

using Handle = sfe_cmgr_plugin_quenby_s;
using simrouter::fail;

// Its mutex also guards g_card, so one lock covers both a handle's state and the registers or
// faults a call looks at. It is a plain std::mutex: code that already holds it must not call a
// function that takes it, or it deadlocks.
simrouter::Handles<Handle> g_handles;

// Opened on first use rather than at load time, so a trace made during static initialization still
// finds a handle.
ktrail_hdl_t trace_handle() {
    static ktrail_hdl_t hdl = simrouter::open_trace("cmgrplugin");
    return hdl;
}

// types has one letter per argument, "sdd" for a string and two ints, so integers are cast to int
// to match. At least one argument must follow fmt.
#define CMGR_TRACE(types, fmt, ...) KTRAIL_TRACE(trace_handle(), 0, types, fmt, __VA_ARGS__)

// count is the number of register reads still to disturb: 0 for none, negative for every read
// until it is set again. status matters only when per_entry is false.
struct ReadFault {
    bool per_entry = false;
    int status = 0;
    int count = 0;
};

// The card and the stand-in's state; guarded by g_handles.mutex.
struct Card {
    bool loaded = false;
    bool powered = false;
    uint32_t phy_slot = 0;
    uint32_t pd_card_type = 0;
    uint32_t asics = 0;
    uint64_t change_bits = 0;
    // Register values by offset. An offset that is absent does not exist for a client and fails
    // its entry, which is different from a register holding 0.
    std::map<uint64_t, uint64_t> regs;
    std::map<uint32_t, uint32_t> rov;
    // Calls still to fail, by call name; a negative count does not run out. take_fault erases an
    // entry that reaches 0, so an entry found here means the next call fails.
    std::map<std::string, int> faults;
    ReadFault read_fault;
    size_t requests = 0;
};

Card g_card;

// Bits 0 to asics - 1: 3 ASICs give 0x7 and none gives 0. The case of 32 is separate because
// shifting a 32-bit value by 32 is undefined.
uint32_t all_asics(const Card &c) { return c.asics >= 32 ? ~0u : (1u << c.asics) - 1; }

// Starts from an empty Card, so registers, ROV values, faults and the request count all go. loaded
// is set even when no card is found: the card then stays one with no ASICs and no power until the
// next reset, instead of being looked up on every call.
void load(Card &c) {
    c = Card{};
    c.loaded = true;
    const char *node = getenv("FABRIC_NODE");
    simrouter_t *r = nullptr;
    char err[256] = "";
    simrouter_card_t card;
    if (node != nullptr && simrouter_default(&r, err, sizeof err) == SIMROUTER_OK &&
        simrouter_card_find(r, node, &card) == SIMROUTER_OK) {
        c.phy_slot = card.phy_slot;
        c.pd_card_type = card.pd_card_type;
        c.asics = pcibus_board_asics(card.pd_card_type);
        c.powered = card.present &&
                    (card.state == SIMROUTER_CARD_STATE_POWERED_ON || card.state == SIMROUTER_CARD_STATE_OPERATIONAL);
    } else {
        CMGR_TRACE("ss", "no card %s: %s", node != nullptr ? node : "(no FABRIC_NODE)", err);
    }
    uint64_t clocks = 0;
    // Six clock bits per ASIC, all good: 3 ASICs give 0x3FFFF. Ten ASICs fill 60 bits and an
    // eleventh would not fit in the register, hence the second limit.
    for (uint32_t k = 0; k < c.asics && k < 10; k++) clocks |= 0x3Full << (6 * k);
    c.regs[SFE_CMGR_CLK_REG_OFFSET] = clocks;
}

// Loads the card on first use, so no call needs a reset before it. The mutex must be held, as for
// the other helpers that take a Card.
Card &card() {
    if (!g_card.loaded) load(g_card);
    return g_card;
}

// Uses up one injected failure of call. The API functions ask only after their own checks have
// passed, so a call refused for another reason leaves the count alone.
bool take_fault(Card &c, const char *call) {
    auto it = c.faults.find(call);
    if (it == c.faults.end()) return false;
    // A count of 2 fails this call and leaves 1; a count of 1 fails this call and is erased. A
    // negative count is not decremented, so it goes on failing.
    if (it->second > 0 && --it->second == 0) c.faults.erase(it);
    return true;
}

// Posts an FE state update to h (mutex held); dropped when h is no longer connected.
void post_fe_state(Handle *h, uint32_t power, uint32_t bitmap, const std::string &info) {
    const Card &c = card();
    // Card data and change bits are taken now, not when the callback runs: a later change of the
    // bits does not alter an update already posted. The info pointer stays null here because the
    // text it will point to is the copy inside the post.
    sfe_cmgr_fe_state_update_t m = {0x3f, c.phy_slot, c.pd_card_type, bitmap, power, nullptr, c.change_bits};
    h->mb->post([h, m, info] {
        sfe_cmgr_plugin_quenby_fe_state_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            // The client may have been disconnected between the post and now.
            if (h->state != State::kConnected) return;
            cb = h->fe_state_cb;
        }
        sfe_cmgr_fe_state_update_t msg = m;
        // Points into the string held by this post, so the text is valid only during the callback.
        // An empty text is passed on as null.
        msg.pwr_fail_info = info.empty() ? nullptr : info.c_str();
        // Called with the mutex released, so the client can call the plug-in from inside its
        // callback. The other posts do the same.
        if (cb != nullptr) cb(h->ctx, &msg);
    });
}

// Posts a status callback of h (mutex held), as set when it runs.
void post_status(Handle *h, sfe_cmgr_plugin_quenby_status_cb_t Handle::*field, int value) {
    // The state is not checked here, unlike in the other posts: a disconnect callback has to
    // arrive although the handle has already left kConnected, and an error may go to a handle that
    // is not connected.
    h->mb->post([h, field, value] {
        sfe_cmgr_plugin_quenby_status_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            cb = h->*field;
        }
        if (cb != nullptr) cb(h->ctx, value);
    });
}

// Connecting -> connected with the connect callback and the card's power state (mutex held).
void post_connect(Handle *h) {
    // Set before the post, so a second connect call is refused with EALREADY and a handle has at
    // most one connect post waiting.
    h->state = State::kConnecting;
    h->mb->post([h] {
        sfe_cmgr_plugin_quenby_status_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            if (h->state != State::kConnecting) return;
            h->state = State::kConnected;
            cb = h->connect_cb;
            // This only queues the update, so the client gets its connect callback first and the
            // power state after it. The state must already be kConnected, or the update would be
            // dropped when it runs. A card that is not powered sends nothing.
            if (card().powered) post_fe_state(h, SFE_CMGR_FE_POWER_UP, all_asics(card()), "");
        }
        if (cb != nullptr) cb(h->ctx, 0);
    });
}

// ---- control channel ----

const char *kUsage =
    "cmgr state | fe up|down [<bitmap>] | change-bits <bits> | clock <asic> core|uc|serdes<n>|all fail|ok | "
    "reg <offset> <value> | read fail|status <code> [<count>] | read ok | disconnect [hold] | connect | "
    "error <code>: the card-manager plug-in";

// Takes the mutex itself, so neither the "state" command nor the control channel may hold it when
// calling.
void print_state(ctlchan_out_t *out, void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    Card &c = card();
    int connected = 0;
    for (Handle *h : g_handles.set) connected += h->state == State::kConnected;
    ctlchan_print(out, "%zu handle%s, %d connected; card pd %u slot %u, %u asics, change bits 0x%llx, %zu requests",
                  g_handles.set.size(), g_handles.set.size() == 1 ? "" : "s", connected, c.pd_card_type, c.phy_slot,
                  c.asics, static_cast<unsigned long long>(c.change_bits), c.requests);
    for (const auto &[off, v] : c.regs)
        ctlchan_print(out, "reg %llu: 0x%llx", static_cast<unsigned long long>(off),
                      static_cast<unsigned long long>(v));
    for (const auto &[fe, v] : c.rov) ctlchan_print(out, "rov fe %u: %u", fe, v);
}

// Accepts decimal and 0x-prefixed text over the whole 64-bit range; callers with a smaller range
// check it themselves, as sub_fe does for its bitmap.
bool number64(const char *text, uint64_t *out) { return ctlchan_parse_u64(text, 0, 0, UINT64_MAX, out) == 0; }

// The limits lie inside the range of int, so the narrowing cast loses nothing. On failure *out is
// left as it was.
bool signed_number(const char *text, int *out) {
    int64_t v = 0;
    if (ctlchan_parse_i64(text, 0, -1000000, 0x7fffffff, &v) != 0) return false;
    *out = static_cast<int>(v);
    return true;
}

// arg2 refers to a string in command(), so a Words must not outlive that call.
struct Words {
    int argc;
    char **argv;
    const std::string &arg2;
};

// One subcommand: false when the words do not fit it, else *res is the command's answer.
struct SubCommand {
    const char *name;
    // Must return false before it changes anything, because command() may then try another entry
    // of the same name. Once it returns true, *res has to be set, also for an error.
    bool (*run)(const Words &w, ctlchan_out_t *out, int *res);
};

// Takes the error text from errno, so a negative rc must come from a call that sets it.
int answer(ctlchan_out_t *out, int rc) { return rc < 0 ? ctlchan_error(out, "%s", strerror(errno)) : 0; }

int answer_handles(ctlchan_out_t *out, int rc) {
    ctlchan_print(out, "%d handle%s", rc, rc == 1 ? "" : "s");
    return answer(out, rc);
}

bool sub_fe(const Words &w, ctlchan_out_t *out, int *res) {
    if ((w.arg2 != "up" && w.arg2 != "down") || w.argc > 4) return false;
    uint64_t bitmap = UINT32_MAX;
    // A bitmap that does not parse or exceeds 32 bits is an answered error, not a usage error.
    // Without the word the bitmap stays UINT32_MAX, which test_fe_update turns into every ASIC of
    // the card.
    if (w.argc == 4 && (!number64(w.argv[3], &bitmap) || bitmap > UINT32_MAX)) {
        *res = ctlchan_error(out, "bad bitmap");
        return true;
    }
    int rc = sfe_cmgr_plugin_quenby_test_fe_update(w.arg2 == "up" ? SFE_CMGR_FE_POWER_UP : SFE_CMGR_FE_POWER_DOWN,
                                                   static_cast<uint32_t>(bitmap), nullptr);
    if (rc >= 0) ctlchan_print(out, "fe %s sent to %d handle%s", w.arg2.c_str(), rc, rc == 1 ? "" : "s");
    *res = answer(out, rc);
    return true;
}

bool sub_change_bits(const Words &w, ctlchan_out_t *out, int *res) {
    uint64_t v = 0;
    if (w.argc != 3 || !number64(w.argv[2], &v)) return false;
    sfe_cmgr_plugin_quenby_test_set_change_bits(v);
    *res = answer(out, 0);
    return true;
}

bool sub_clock(const Words &w, ctlchan_out_t *out, int *res) {
    uint32_t a = 0;
    // The limit of 31 only screens the word: "clock 32" gets the usage, while "clock 3" on a card
    // with 3 ASICs passes here and is refused by test_clock with its own message.
    if (w.argc != 5 || !simrouter::parse_number(w.argv[2], 31, &a) ||
        (strcmp(w.argv[4], "fail") != 0 && strcmp(w.argv[4], "ok") != 0))
        return false;
    int rc = sfe_cmgr_plugin_quenby_test_clock(a, w.argv[3], strcmp(w.argv[4], "ok") == 0);
    *res = rc != 0 ? ctlchan_error(out, "no asic %u or clock %s", a, w.argv[3]) : answer(out, rc);
    return true;
}

bool sub_reg(const Words &w, ctlchan_out_t *out, int *res) {
    uint64_t v = 0, value = 0;
    if (w.argc != 4 || !number64(w.argv[2], &v) || !number64(w.argv[3], &value)) return false;
    sfe_cmgr_plugin_quenby_test_set_reg(v, value);
    *res = answer(out, 0);
    return true;
}

// Shares the name "read" with sub_read_fail and comes first in the table; for other words it
// returns false and the next entry is tried.
bool sub_read_ok(const Words &w, ctlchan_out_t *out, int *res) {
    if (w.argc != 3 || w.arg2 != "ok") return false;
    sfe_cmgr_plugin_quenby_test_read_fail(0, 0, 0);
    *res = answer(out, 0);
    return true;
}

bool sub_read_fail(const Words &w, ctlchan_out_t *out, int *res) {
    // Without a count one read is disturbed.
    int code = 0, count = 1;
    if ((w.arg2 != "fail" && w.arg2 != "status") || (w.argc != 4 && w.argc != 5)) return false;
    // -1 disturbs every read until "read ok", so anything below it is refused. The code must be
    // given for "fail" too, although failing entries do not use it.
    if (!signed_number(w.argv[3], &code) || (w.argc != 4 && !signed_number(w.argv[4], &count)) || count < -1)
        return false;
    // Status 0 would be an ordinary successful response and no failure at all.
    if (w.arg2 == "status" && code == 0) {
        *res = ctlchan_error(out, "a failing status is not 0");
        return true;
    }
    sfe_cmgr_plugin_quenby_test_read_fail(w.arg2 == "fail", code, count);
    *res = answer(out, 0);
    return true;
}

bool sub_disconnect(const Words &w, ctlchan_out_t *out, int *res) {
    // "disconnect" alone reconnects at once; "hold" is the only other word accepted.
    if (w.argc != 2 && (w.argc != 3 || w.arg2 != "hold")) return false;
    *res = answer_handles(out, sfe_cmgr_plugin_quenby_test_disconnect(w.argc == 3));
    return true;
}

bool sub_connect(const Words &w, ctlchan_out_t *out, int *res) {
    if (w.argc != 2) return false;
    *res = answer_handles(out, sfe_cmgr_plugin_quenby_test_reconnect());
    return true;
}

bool sub_error(const Words &w, ctlchan_out_t *out, int *res) {
    int code = 0;
    if (w.argc != 3 || !signed_number(w.argv[2], &code)) return false;
    *res = answer_handles(out, sfe_cmgr_plugin_quenby_test_error(code));
    return true;
}

// Tried in order: the first that fits the words answers.
constexpr SubCommand kSubCommands[] = {
    {"fe", sub_fe},        {"change-bits", sub_change_bits}, {"clock", sub_clock},           {"reg", sub_reg},
    {"read", sub_read_ok}, {"read", sub_read_fail},          {"disconnect", sub_disconnect}, {"connect", sub_connect},
    {"error", sub_error},
};

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    const std::string sub = argc > 1 ? argv[1] : "";
    const std::string arg2 = argc > 2 ? argv[2] : "";
    if (sub == "state" && argc == 2) {
        print_state(out, nullptr);
        return 0;
    }
    const Words w{argc, argv, arg2};
    for (const SubCommand &c : kSubCommands) {
        int res = 0;
        // A false from run goes on with the search: "read fail 5" is refused by sub_read_ok and
        // taken by sub_read_fail. When no entry fits, the usage is the answer.
        if (sub == c.name && c.run(w, out, &res)) return res;
    }
    return ctlchan_error(out, "usage: %s", kUsage);
}

// Its constructor registers the command and the state printer during static initialization, so
// they exist without any call from a client.
struct Commands {
    Commands() {
        ctlchan_register("cmgr", kUsage, command, nullptr);
        ctlchan_register_state("cmgrplugin", print_state, nullptr);
    }
} g_commands;

// Each connected handle (mutex held).
template <class F>
int for_connected(F &&f) {
    // f runs with the mutex held and may change a handle's state, as test_disconnect does, but
    // must not add or remove handles while the set is being walked. The result counts the handles
    // f was run for.
    int n = 0;
    for (Handle *h : g_handles.set) {
        if (h->state != State::kConnected) continue;
        f(h);
        n++;
    }
    return n;
}

}  // namespace

FABRIC_C_BEGIN

FABRIC_API int sfe_cmgr_plugin_quenby_handle_create(sfe_cmgr_plugin_quenby_hdl_t *handle, loopa_t *loop, void *ctx) {
    if (handle == nullptr || loop == nullptr) return fail(EINVAL);
    {
        // The lock covers only the fault check and is released before g_handles.create is called.
        // *handle is written only on success.
        std::lock_guard<std::mutex> lock(g_handles.mutex);
        if (take_fault(card(), "create")) return fail(EIO);
    }
    Handle *h = g_handles.create(loop, [ctx](Handle *n) { n->ctx = ctx; });
    if (h == nullptr) return -1;
    *handle = h;
    return 0;
}

FABRIC_API int sfe_cmgr_plugin_quenby_handle_destroy(sfe_cmgr_plugin_quenby_hdl_t handle) {
    return g_handles.destroy(handle);
}

FABRIC_API int sfe_cmgr_plugin_quenby_set_connect_callback(sfe_cmgr_plugin_quenby_hdl_t h,
                                                           sfe_cmgr_plugin_quenby_status_cb_t cb) {
    return g_handles.set_callback(h, &Handle::connect_cb, cb);
}
FABRIC_API int sfe_cmgr_plugin_quenby_set_disconnect_callback(sfe_cmgr_plugin_quenby_hdl_t h,
                                                              sfe_cmgr_plugin_quenby_status_cb_t cb) {
    return g_handles.set_callback(h, &Handle::disconnect_cb, cb);
}
FABRIC_API int sfe_cmgr_plugin_quenby_set_error_callback(sfe_cmgr_plugin_quenby_hdl_t h,
                                                         sfe_cmgr_plugin_quenby_status_cb_t cb) {
    return g_handles.set_callback(h, &Handle::error_cb, cb);
}
FABRIC_API int sfe_cmgr_plugin_quenby_set_fe_state_update_notify_callback(sfe_cmgr_plugin_quenby_hdl_t h,
                                                                          sfe_cmgr_plugin_quenby_fe_state_cb_t cb) {
    return g_handles.set_callback(h, &Handle::fe_state_cb, cb);
}
FABRIC_API int sfe_cmgr_plugin_quenby_set_sfe_cmgr_reg_read_response_callback(sfe_cmgr_plugin_quenby_hdl_t h,
                                                                              sfe_cmgr_plugin_quenby_reg_read_cb_t cb) {
    return g_handles.set_callback(h, &Handle::reg_read_cb, cb);
}

// The state is checked before the fault, so a refused second connect does not use up an injected
// failure. Success means only that the connect is under way; the result reaches the client through
// its connect callback.
FABRIC_API int sfe_cmgr_plugin_quenby_connect(sfe_cmgr_plugin_quenby_hdl_t handle, const void *) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    if (!g_handles.known(handle)) return fail(EINVAL);
    if (handle->state == State::kConnected) return fail(EISCONN);
    if (handle->state == State::kConnecting) return fail(EALREADY);
    if (take_fault(card(), "connect")) return fail(EIO);
    // The client has taken over the reconnect, so a later test_reconnect must not count this
    // handle.
    handle->held = false;
    post_connect(handle);
    return 0;
}

FABRIC_API int sfe_cmgr_plugin_quenby_fe_rov_update_notify(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                           const sfe_cmgr_rov_update_t *msg) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // Both low present bits are required, so a message lacking either one is refused with EINVAL
    // and stores nothing.
    if (!g_handles.known(handle) || msg == nullptr || (msg->present & 0x3) != 0x3) return fail(EINVAL);
    if (handle->state != State::kConnected) return fail(ENOTCONN);
    if (take_fault(card(), "rov")) return fail(EIO);
    // One value per FE: a later report replaces the earlier one.
    card().rov[msg->fe_num] = msg->rov_value;
    CMGR_TRACE("dd", "rov fe %d: %d", static_cast<int>(msg->fe_num), static_cast<int>(msg->rov_value));
    return 0;
}

// Builds the whole response now, from the registers as they are at the request, and posts it. A
// register changed before the callback runs does not show in it.
FABRIC_API int sfe_cmgr_plugin_quenby_sfe_cmgr_reg_read_request(sfe_cmgr_plugin_quenby_hdl_t handle,
                                                                const sfe_cmgr_reg_read_t *request,
                                                                sfe_cmgr_plugin_quenby_handler_t handler) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // The count is checked before the entries are walked, since a larger one would run past the
    // entry array.
    if (!g_handles.known(handle) || request == nullptr || request->count > SFE_CMGR_REG_READ_MAX) return fail(EINVAL);
    if (handle->state != State::kConnected) return fail(ENOTCONN);
    Card &c = card();
    if (take_fault(c, "read")) return fail(EIO);
    // Counted after the refusals, so reads that fail with EIO do not count, while those answered
    // with failing entries or a failing status do.
    c.requests++;
    sfe_cmgr_reg_read_t resp = *request;
    int status = 0;
    bool entries_fail = false;
    if (c.read_fault.count != 0) {
        // A positive count runs down by one for each request, however many entries it has; a
        // negative one stays.
        if (c.read_fault.count > 0) c.read_fault.count--;
        entries_fail = c.read_fault.per_entry;
        status = c.read_fault.per_entry ? 0 : c.read_fault.status;
    }
    // With a failing status the loop does not run, so the entries go back as they were sent,
    // without results.
    for (uint32_t i = 0; i < resp.count && status == 0; i++) {
        sfe_cmgr_reg_entry_t &e = resp.entry[i];
        auto reg = c.regs.find(e.reg_offset);
        e.present |= SFE_CMGR_REG_RESULT1;
        if (entries_fail || reg == c.regs.end()) {
            e.result1 = SFE_CMGR_READ_FAILED_STATUS;
            // Clears a flag the request may have carried, so a failed entry never claims to hold a
            // value.
            e.present &= ~SFE_CMGR_REG_RESULT2;
        } else {
            e.result1 = 0;
            e.result2 = reg->second;
            e.present |= SFE_CMGR_REG_RESULT2;
        }
    }
    // The post keeps its own copy of the response, so the caller's request may go away after the
    // call. handler is only handed back to the callback, not called here.
    handle->mb->post([handle, resp, status, handler] {
        sfe_cmgr_plugin_quenby_reg_read_cb_t cb;
        {
            std::lock_guard<std::mutex> lock(g_handles.mutex);
            // A disconnect after the request drops the response; the client gets no callback for
            // it.
            if (handle->state != State::kConnected) return;
            cb = handle->reg_read_cb;
        }
        if (cb != nullptr) cb(handle->ctx, &resp, nullptr, status, handler);
    });
    return 0;
}

FABRIC_API void sfe_cmgr_plugin_quenby_test_reset(void) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // Calls load directly because card() would keep a card that is already loaded. Connected
    // handles are not told.
    load(g_card);
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_fe_update(uint32_t power_state, uint32_t bitmap, const char *info) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // Only UINT32_MAX is fitted to the card, to 0x7 for 3 ASICs; another bitmap goes out as given,
    // even with bits beyond the card's ASICs.
    const uint32_t asics = bitmap == UINT32_MAX ? all_asics(card()) : bitmap;
    const std::string text = info != nullptr ? info : "";
    return for_connected([&](Handle *h) { post_fe_state(h, power_state, asics, text); });
}

FABRIC_API void sfe_cmgr_plugin_quenby_test_set_change_bits(uint64_t bits) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    card().change_bits = bits;
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_clock(uint32_t asic, const char *clock, int ok) {
    if (clock == nullptr) return fail(EINVAL);
    // An ASIC's six bits are serdes0 to serdes3 in bits 0 to 3, uc in bit 4 and core in bit 5.
    uint64_t bits;
    if (strcmp(clock, "core") == 0)
        bits = 0x20;
    else if (strcmp(clock, "uc") == 0)
        bits = 0x10;
    else if (strcmp(clock, "all") == 0)
        bits = 0x3F;
    else if (strncmp(clock, "serdes", 6) == 0 && clock[6] >= '0' && clock[6] <= '3' && clock[7] == '\0')
        bits = 1u << (clock[6] - '0');
    else
        return fail(EINVAL);
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    Card &c = card();
    if (asic >= c.asics || asic >= 10) return fail(EINVAL);
    uint64_t &reg = c.regs[SFE_CMGR_CLK_REG_OFFSET];
    // Core of ASIC 1 is 0x20 << 6 = 0x800; stopping it on a 3-ASIC card turns 0x3FFFF into
    // 0x3F7FF. The ASIC was checked against 10 first, so the shift is at most 54.
    bits <<= 6 * asic;
    reg = ok ? reg | bits : reg & ~bits;
    CMGR_TRACE("sdd", "clock %s of asic %d %d", clock, static_cast<int>(asic), ok);
    return 0;
}

FABRIC_API void sfe_cmgr_plugin_quenby_test_set_reg(uint64_t offset, uint64_t value) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // Creates the register when it does not exist, so clients can read it from then on.
    card().regs[offset] = value;
}

FABRIC_API uint64_t sfe_cmgr_plugin_quenby_test_reg(uint64_t offset) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    auto it = card().regs.find(offset);
    return it != card().regs.end() ? it->second : 0;
}

FABRIC_API void sfe_cmgr_plugin_quenby_test_read_fail(int per_entry, int status, int count) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    card().read_fault = {per_entry != 0, status, count};
}

FABRIC_API void sfe_cmgr_plugin_quenby_test_fail(const char *call, int count) {
    if (call == nullptr) return;
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    // A count of 0 has to erase the entry: take_fault treats any entry it finds as a failure.
    if (count == 0)
        card().faults.erase(call);
    else
        card().faults[call] = count;
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_disconnect(int hold) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    return for_connected([&](Handle *h) {
        // The state changes at once, so calls are refused with ENOTCONN even before the client has
        // seen its disconnect callback.
        h->state = State::kIdle;
        h->held = hold != 0;
        post_status(h, &Handle::disconnect_cb, 0);
        // Posted after the disconnect callback, so the client sees disconnect, then connect, then
        // the power state.
        if (!h->held) post_connect(h);
    });
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_reconnect(void) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    int n = 0;
    for (Handle *h : g_handles.set) {
        // Skips handles that never connected and those whose client has connected again itself.
        if (!h->held || h->state != State::kIdle) continue;
        h->held = false;
        post_connect(h);
        n++;
    }
    return n;
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_error(int code) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    int n = 0;
    // Every handle gets the error, connected or not, and no state changes.
    for (Handle *h : g_handles.set) {
        post_status(h, &Handle::error_cb, code);
        n++;
    }
    return n;
}

FABRIC_API int sfe_cmgr_plugin_quenby_test_rov(uint32_t fe, uint32_t *value) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    auto it = card().rov.find(fe);
    // A null value gives -1 even when a report is stored.
    if (it == card().rov.end() || value == nullptr) return -1;
    *value = it->second;
    return 0;
}

FABRIC_API size_t sfe_cmgr_plugin_quenby_test_requests(void) {
    std::lock_guard<std::mutex> lock(g_handles.mutex);
    return card().requests;
}

FABRIC_C_END
