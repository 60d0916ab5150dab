// vardis_peer: a client of the management agent for the process tests. It
// serves the operational tree of test.schema (cards under
// /controller/test/oper/location, a summary), an action and a validation
// point, subscribes to /controller/test/config, and writes configuration
// back through the session API, as its standard input commands it (one
// command a line, answered "OK" or "ERR <code>"); what the agent asks of it
// it prints, a line per event.
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "loopa.h"
#include "obk.h"
#include "schema.hpp"
#include "vardis.h"
#include "vkb.h"
#include "vmx.h"

namespace {

// The subscription is registered under this number and the write-back sets it on its transaction;
// on_config prints it back as ns=0x1234.
constexpr uint32_t kNs = 0x1234;
// Name tags of the two lists served here. get_next and get_object compare the list row of a key
// path with them.
constexpr uint32_t kLocation = 0x6cec49f6, kInstance = 0x081e7686;

loopa_t *g_loop;
obk_handle_t *g_h;
// The position of a key in this vector matters: get_next walks by it, and reply_card and the error
// counters compute their values from it.
std::vector<std::string> g_cards;
// Set together by the mode command from one word, so at most one is true. A word that names none
// of them, such as "none", turns all off.
bool g_bad_kind, g_bad_count, g_die_on_get, g_silent, g_delay, g_action_delay;
// INT_MIN stands for "no value chosen", so until a command sets them no ordinary new value matches
// in validate.
int g_refuse = INT_MIN, g_die_on = INT_MIN;
// The one request that get_object has put off. The release command answers it and sets this back
// to null.
vardis_trans_ctx_t *g_held;
std::string g_held_loc;
vardis_user_info_t *g_held_action;
// Its address is what counts, not its value: it is handed out as an opaque pointer, and the
// callbacks print "kept" if the same address comes back.
int g_marker;
std::string g_input;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A whole line at a time: the write-back thread prints too.
void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The stream lock is recursive, so vprintf, printf and fflush can take it again inside this
    // section without blocking.
    flockfile(stdout);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    // Standard output into a pipe is fully buffered; without the flush the reader would wait for a
    // line that is still in this process.
    fflush(stdout);
    funlockfile(stdout);
}

void result(uint64_t rc) {
    if (rc == 0) {
        say("OK");
    } else {
        say("ERR 0x%lx", static_cast<unsigned long>(rc));
    }
}

uint32_t tag(const char *name) { return vschema::name_tag(name); }

// The prefix tells the kind, so text "3" from a buffer prints as b:3 and the number 3 as i:3. A
// null value prints as "-", which is how a change without an old or new value looks. Kinds without
// a case print as k and their number.
std::string value_text(const vardis_value_t *v) {
    if (v == nullptr) return "-";
    char buf[64];
    switch (v->type) {
    case C_XMLTAG:
        snprintf(buf, sizeof buf, "0x%08x", v->val.xmltag.tag);
        return buf;
    case C_BUF:
        // Built from pointer and size, so the text need not end in a null byte.
        return "b:" + std::string(reinterpret_cast<const char *>(v->val.buf.ptr), v->val.buf.size);
    case C_STR:
        return std::string("s:") + v->val.s;
    case C_INT32:
        snprintf(buf, sizeof buf, "i:%d", v->val.i32);
        return buf;
    case C_NONE:
        return "none";
    default:
        snprintf(buf, sizeof buf, "k%u", v->type);
        return buf;
    }
}

// Row 0 is the innermost node, so the path reads from the leaf up to the root: plane{3}/shutdown
// starts with the tag of shutdown, then b:3, then the tag of the list. Rows are parted by spaces,
// the keys within a row by commas.
std::string kp_text(const vardis_hkeypath_t *kp) {
    std::string s;
    for (int r = 0; r < kp->len; ++r) {
        if (r > 0) s += " ";
        // A row ends at its first C_NONE or when it is full. The bound is tested first, so nothing
        // behind a full row is read.
        for (int k = 0; k < VARDIS_MAXKEYLEN && kp->v[r][k].type != C_NONE; ++k) {
            if (k > 0) s += ",";
            s += value_text(&kp->v[r][k]);
        }
    }
    return s;
}

int card_index(const std::string &loc) {
    for (size_t i = 0; i < g_cards.size(); ++i) {
        if (g_cards[i] == loc) return static_cast<int>(i);
    }
    return -1;
}

// A value of another kind gives an empty text. That matches no card, because the cards command
// splits its words at white space and never stores an empty one.
std::string buf_text(const vardis_value_t &v) {
    return v.type == C_BUF ? std::string(reinterpret_cast<const char *>(v.val.buf.ptr), v.val.buf.size) : "";
}

// ---- Data ----

int get_next(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next) {
    const uint32_t list = kp->v[0][0].val.xmltag.tag;
    const size_t i = next < 0 ? 0 : static_cast<size_t>(next);
    if (list == kLocation) {
        if (i >= g_cards.size()) return vardis_data_reply_next_key(tctx, nullptr, -1, -1);
        vardis_value_t keys[2];
        keys[0].type = C_STR;
        keys[0].val.s = const_cast<char *>(g_cards[i].c_str());
        // The second key is a copy that is sent in bad_count mode only, where two keys are claimed
        // for a list that has one. bad_kind changes the first key after the copy was taken.
        keys[1] = keys[0];
        if (g_bad_kind) {
            keys[0].type = C_INT32;
            keys[0].val.i32 = 7;
        }
        return vardis_data_reply_next_key(tctx, keys, g_bad_count ? 2 : 1, static_cast<int64_t>(i + 1));
    }
    // The same two instances, "0" and "1", are given under any card; the card's own key is not
    // looked at here.
    if (list == kInstance && i < 2) {
        vardis_value_t key;
        key.type = C_STR;
        key.val.s = const_cast<char *>(i == 0 ? "0" : "1");
        return vardis_data_reply_next_key(tctx, &key, 1, static_cast<int64_t>(i + 1));
    }
    return vardis_data_reply_next_key(tctx, nullptr, -1, -1);
}

// Shared by get_object and the release command. The values follow from the card's position: the
// second card (i = 1) has up false, temp 41 and serial 1000000000001.
int reply_card(vardis_trans_ctx_t *tctx, const std::string &loc) {
    const int i = card_index(loc);
    if (i < 0) return vardis_data_reply_not_found(tctx);
    // Must live until the reply call at the end, as the first tagged value points into it.
    const std::string name = "card-" + loc;
    vardis_tag_value_t tv[4] = {};
    tv[0].tag.tag = tag("name");
    tv[0].v.type = C_STR;
    tv[0].v.val.s = const_cast<char *>(name.c_str());
    tv[1].tag.tag = tag("up");
    tv[1].v.type = C_BOOL;
    tv[1].v.val.boolean = i % 2 == 0;
    tv[2].tag.tag = tag("temp");
    tv[2].v.type = C_INT32;
    tv[2].v.val.i32 = 40 + i;
    tv[3].tag.tag = tag("serial");
    tv[3].v.type = C_UINT64;
    tv[3].v.val.u64 = 1000000000000ull + static_cast<uint64_t>(i);
    return vardis_data_reply_tag_value_array(tctx, tv, 4);
}

int get_object(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    // For a list entry row 0 holds its keys and row 1 the tag of the list. An instance lies one
    // list deeper, so its card's key is in row 2.
    const uint32_t list = kp->v[1][0].val.xmltag.tag;
    if (list == kLocation) {
        const std::string loc = buf_text(kp->v[0][0]);
        // The modes are looked at for cards only; instances are answered in any mode. The status 3
        // is what the test waits for.
        if (g_die_on_get) _exit(3);
        if (g_silent) return VARDIS_DELAYED_RESPONSE;  // and never answers
        if (g_delay) {
            // The context and a copy of the key are kept for release, which runs after this
            // callback has returned. HELD tells the test that the request has arrived.
            g_held = tctx;
            g_held_loc = loc;
            say("HELD %s", loc.c_str());
            return VARDIS_DELAYED_RESPONSE;
        }
        return reply_card(tctx, loc);
    }
    if (list == kInstance) {
        const int card = card_index(buf_text(kp->v[2][0]));
        const std::string inst = buf_text(kp->v[0][0]);
        if (card < 0 || (inst != "0" && inst != "1")) return vardis_data_reply_not_found(tctx);
        vardis_tag_value_t tv = {};
        tv.tag.tag = tag("errors");
        tv.v.type = C_UINT32;
        // Card position times ten plus the instance: the second card's instance 1 reports 1 * 10 +
        // 1 = 11 errors.
        tv.v.val.u32 = static_cast<uint32_t>(card * 10 + atoi(inst.c_str()));
        return vardis_data_reply_tag_value_array(tctx, &tv, 1);
    }
    return vardis_data_reply_not_found(tctx);
}

int get_elem(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp) {
    vardis_value_t v;
    // For a single leaf, row 0 holds the leaf's own tag. The count is that of this client's cards,
    // not of the cards all clients serve.
    if (kp->v[0][0].val.xmltag.tag == tag("cards")) {
        v.type = C_UINT32;
        v.val.u32 = static_cast<uint32_t>(g_cards.size());
    } else if (kp->v[0][0].val.xmltag.tag == tag("label")) {
        v.type = C_STR;
        v.val.s = const_cast<char *>("peer summary");
    } else {
        return vardis_data_reply_not_found(tctx);
    }
    return vardis_data_reply_value(tctx, &v);
}

// ---- Actions and validation ----

int clear_action(vardis_user_info_t *uinfo, vardis_xmltag_t *name, vardis_hkeypath_t *kp, vardis_tag_value_t *params,
                 int n) {
    std::string ps;
    // Stays -1 when no plane parameter comes, and the answer is then "cleared all"; a plane of 0
    // still counts as given.
    int plane = -1;
    for (int i = 0; i < n; ++i) {
        if (params[i].tag.tag == tag("plane")) plane = params[i].v.val.i32;
        ps += " " + value_text(&params[i].v);
    }
    say("ACTION 0x%08x kp=%s params=%s", name->tag, kp_text(kp).c_str(), ps.c_str());
    // Leaves the action unanswered, so the agent's time runs out and it calls clear_abort, which
    // replies with the error.
    if (g_action_delay) {
        g_held_action = uinfo;
        return VARDIS_DELAYED_RESPONSE;
    }
    const std::string text = plane >= 0 ? "cleared plane " + std::to_string(plane) : "cleared all";
    vardis_tag_value_t out = {};
    out.tag.tag = tag("result");
    out.v.type = C_STR;
    out.v.val.s = const_cast<char *>(text.c_str());
    return vardis_action_reply_values(uinfo, &out, 1);
}

int clear_abort(vardis_user_info_t *uinfo) {
    say("ABORT");
    g_held_action = nullptr;
    return vardis_action_delayed_reply_error(uinfo, "aborted");
}

int validate(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, vardis_value_t *nv) {
    // Printed before the checks below: say flushes, so the line gets out even when _exit, which
    // flushes nothing, ends the process next.
    say("VALIDATE kp=%s new=%s", kp_text(kp).c_str(), value_text(nv).c_str());
    if (nv->type == C_INT32 && nv->val.i32 == g_die_on) _exit(4);
    if (nv->type == C_INT32 && nv->val.i32 == g_refuse) {
        // The text goes with the refusal; the tool shows it followed by "(warning)".
        vardis_trans_seterr(tctx, "Instance already in use");
        return VARDIS_VALIDATION_WARN;
    }
    return 0;
}

int val_init(obk_handle_t *, vardis_trans_ctx_t *tctx) {
    say("VAL_INIT");
    // val_stop compares this pointer, which shows whether both calls of one validation get the
    // same context.
    tctx->t_opaque = &g_marker;
    return 0;
}

int val_stop(obk_handle_t *, vardis_trans_ctx_t *tctx) {
    say("VAL_STOP %s", tctx->t_opaque == &g_marker ? "kept" : "lost");
    return 0;
}

// ---- Configuration ----

int on_change(vardis_hkeypath_t *kp, int op, vardis_value_t *oldv, vardis_value_t *newv, void *) {
    say("CHANGE op=%d kp=%s old=%s new=%s", op, kp_text(kp).c_str(), value_text(oldv).c_str(),
        value_text(newv).c_str());
    // Recursing makes the iteration go on below a changed entry, so a new plane and the shutdown
    // under it are both printed.
    return VKB_ITER_RECURSE;
}

// Prints the changes first, then what a read of the new configuration gives. SUB_END must stay the
// last line, because the tests read up to it. A failing step is printed in its place and the rest
// still runs.
int on_config(int subsock, int datasock, void *opaque, uint32_t ns, int subid) {
    say("SUB ns=0x%x opaque=%s", ns, opaque == &g_marker ? "kept" : "lost");
    if (vkb_set_namespace(datasock, ns) != 0) say("NAMESPACE %s", vardis_strerror(vardis_errno));
    if (vkb_diff_iterate(subsock, subid, on_change, VKB_ITER_WANT_PREV, nullptr) != 0) {
        say("DIFF %s", vardis_strerror(vardis_errno));
    }
    int32_t p = 0;
    // While percent is unset this fails, and the line carries the error text instead of a number.
    if (vkb_get_int32(datasock, &p, "/controller/test/config/percent") == 0) {
        say("PERCENT %d", p);
    } else {
        say("PERCENT %s", vardis_strerror(vardis_errno));
    }
    say("PLANES %d", vkb_num_instances(datasock, "/controller/test/config/plane"));
    say("SUB_END");
    return 0;
}

struct WriteBack {
    int plane, admin;
};

// The plane write-back of the aggregator, on a thread of its own.
void *write_back(void *arg) {
    // The thread owns the argument: it copies and frees it at once, as the command that made it
    // does not wait.
    WriteBack wb = *static_cast<WriteBack *>(arg);
    delete static_cast<WriteBack *>(arg);
    int sock = -1;
    const char *groups[] = {"admin"};
    if (obk_vmx_connect(g_h, &sock) != 0 ||
        obk_vmx_start_user_session(g_h, sock, "admin", "system", groups, 1, 1) != 0) {
        say("WRITEBACK no session");
        return nullptr;
    }
    const int th = vmx_start_trans_flags2(sock, VMX_DB_RUNNING, VMX_MODE_READ_WRITE, 0, 0, 0, 0, 0, "vardis_peer");
    // After the first failure rc is not 0 and the later edits are skipped.
    int rc = th < 0 || vmx_set_namespace(th, kNs) != 0 ? -1 : 0;
    // The plane may be there from an earlier write-back, as with "writeback 3 0" after "writeback
    // 3 1", so it is created only when missing.
    if (rc == 0 && vmx_exists(th, "/controller/test/config/plane{%d}", wb.plane) != 1) {
        rc = vmx_create(th, "/controller/test/config/plane{%d}", wb.plane);
    }
    // The presence of shutdown is its value: admin 1 creates it, any other number deletes it if it
    // is there.
    if (rc == 0 && wb.admin == 1) {
        rc = vmx_create(th, "/controller/test/config/plane{%d}/shutdown", wb.plane);
    } else if (rc == 0 && vmx_exists(th, "/controller/test/config/plane{%d}/shutdown", wb.plane) == 1) {
        rc = vmx_delete(th, "/controller/test/config/plane{%d}/shutdown", wb.plane);
    }
    // Taken before any further call can change vardis_errno. The transaction is applied only if
    // all edits went through.
    const int edit_errno = rc != 0 ? vardis_errno : 0;
    const int applied = rc == 0 ? vmx_apply_trans(sock, th, 0) : -1;
    say("WRITEBACK edits=%s apply=%s", edit_errno != 0 ? vardis_strerror(edit_errno) : "ok",
        applied == 0 ? "ok" : vardis_strerror(vardis_errno));
    // Undone from the inside out: the transaction, the session it belongs to, then the socket.
    if (th >= 0) vmx_finish_trans(th);
    vmx_end_user_session(sock);
    close(sock);
    return nullptr;
}

// ---- Commands ----

void on_error(obk_handle_t *, uint64_t code) { say("ERROR 0x%lx", static_cast<unsigned long>(code)); }
void on_abc(obk_handle_t *) { say("ABC"); }
void on_oper_shutdown() {
    // The session these belonged to has ended, so a later release says "nothing held" instead of
    // answering into it.
    g_held = nullptr;
    g_held_action = nullptr;
    say("OPER_SHUTDOWN");
}
void on_conf_shutdown() { say("CONF_SHUTDOWN"); }
void on_vmx() { say("VMX_ACTIVATED"); }

obk_data_cbs_t card_cbs() {
    obk_data_cbs_t cbs = {};
    snprintf(cbs.callpoint, sizeof cbs.callpoint, "test_card_cp");
    cbs.get_next = get_next;
    cbs.get_object = get_object;
    return cbs;
}

void command(const std::string &line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    // The first word picks the command, the others are its arguments. A command with the wrong
    // number of them, such as range with one bound, falls through to "unknown command" at the end.
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    if (cmd == "create") {
        uint64_t rc = obk_handle_create(&g_h, g_loop, w.empty() ? "vardis_peer" : w[0].c_str(), nullptr, 0);
        // The callbacks are set before OK is printed, so they are in place when the next command
        // registers or activates something.
        if (rc == 0) {
            obk_set_synchronicity(g_h, 2);
            obk_set_error_callback(g_h, on_error);
            obk_set_abc_callback(g_h, on_abc);
            obk_set_oper_shutdown_callback(g_h, on_oper_shutdown);
            obk_set_conf_shutdown_callback(g_h, on_conf_shutdown);
            obk_set_vmx_activated_callback(g_h, on_vmx);
            obk_set_oper_disconnect_on_replace(g_h, 1);
            obk_set_trans_validate_init_callback(g_h, val_init);
            obk_set_trans_validate_stop_callback(g_h, val_stop);
        }
        return result(rc);
    }
    if (cmd == "cards") {
        g_cards = w;
        return say("OK");
    }
    if (cmd == "range" && w.size() == 2) {
        obk_data_cbs_t cbs = card_cbs();
        vardis_value_t lo, hi;
        lo.type = hi.type = C_STR;
        lo.val.s = const_cast<char *>(w[0].c_str());
        hi.val.s = const_cast<char *>(w[1].c_str());
        return result(obk_oper_register_range_trans(g_h, &cbs, 1, &lo, &hi, "/controller/test/oper/location"));
    }
    if (cmd == "cp") {
        obk_data_cbs_t cbs = card_cbs();
        if (!w.empty()) snprintf(cbs.callpoint, sizeof cbs.callpoint, "%s", w[0].c_str());
        return result(obk_oper_register_trans(g_h, &cbs));
    }
    if (cmd == "summary") {
        obk_data_cbs_t cbs = {};
        snprintf(cbs.callpoint, sizeof cbs.callpoint, "test_summary_cp");
        cbs.get_elem = get_elem;
        return result(obk_oper_register_trans(g_h, &cbs));
    }
    if (cmd == "action") {
        obk_action_cbs_t a = {};
        snprintf(a.actionpoint, sizeof a.actionpoint, "test_ap");
        a.action = clear_action;
        a.abort = clear_abort;
        return result(obk_oper_register_action(g_h, &a));
    }
    if (cmd == "valpoint") {
        obk_valpoint_cbs_t v = {};
        snprintf(v.valpoint, sizeof v.valpoint, "test_instance_vp");
        v.validate = validate;
        return result(obk_oper_register_valpoint(g_h, &v));
    }
    if (cmd == "activate") return result(obk_oper_activate(g_h));
    if (cmd == "subscribe") {
        uint64_t rc = obk_conf_register_namespace(g_h, &g_marker, on_config, kNs,
                                                  w.empty() ? "/controller/test/config" : w[0].c_str());
        // The first step that fails ends the chain, and its code is the one reported.
        if (rc == 0) rc = obk_set_sub_priority(g_h, 3);
        if (rc == 0) rc = obk_conf_activate(g_h);
        return result(rc);
    }
    if (cmd == "conf_restart") {
        uint64_t rc = obk_conf_shutdown(g_h);
        return result(rc != 0 ? rc : obk_conf_activate(g_h));
    }
    if (cmd == "vmx") return result(obk_vmx_activate(g_h));
    if (cmd == "writeback" && w.size() == 2) {
        pthread_t t;
        // Passes to the thread once that has started; if it cannot be started the argument is
        // freed here. OK means the thread runs; how the commit went is told by its WRITEBACK line.
        auto *arg = new WriteBack{atoi(w[0].c_str()), atoi(w[1].c_str())};
        if (pthread_create(&t, nullptr, write_back, arg) != 0) {
            delete arg;
            return say("ERR thread");
        }
        pthread_detach(t);
        return say("OK");
    }
    if (cmd == "mode" && w.size() == 1) {
        g_bad_kind = w[0] == "bad_kind";
        g_bad_count = w[0] == "bad_count";
        g_die_on_get = w[0] == "die_on_get";
        g_silent = w[0] == "silent";
        g_delay = w[0] == "delay";
        g_action_delay = w[0] == "action_delay";
        return say("OK");
    }
    if (cmd == "refuse" && w.size() == 1) {
        g_refuse = atoi(w[0].c_str());
        return say("OK");
    }
    if (cmd == "die_on" && w.size() == 1) {
        g_die_on = atoi(w[0].c_str());
        return say("OK");
    }
    if (cmd == "release") {
        if (g_held == nullptr) return say("ERR nothing held");
        vardis_trans_ctx_t *t = g_held;
        // Cleared before the answer, so a second release finds nothing. Delay mode ends too, and
        // later requests are answered at once until it is set again.
        g_held = nullptr;
        g_delay = false;
        // The error text is all that follows the first space of the line, not just the next word:
        // "release a b" sends "a b".
        if (!w.empty())
            return say(vardis_delayed_reply_error(t, line.substr(line.find(' ') + 1).c_str()) == 0 ? "OK" : "ERR");
        return say(reply_card(t, g_held_loc) == 0 ? "OK" : "ERR");
    }
    if (cmd == "destroy") {
        uint64_t rc = obk_handle_destroy(g_h);
        // Keeps the end of input from destroying the handle a second time.
        g_h = nullptr;
        return result(rc);
    }
    say("ERR unknown command");
}

void on_stdin(int fd, uint16_t, void *) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    // Closing this process's standard input is the ordinary way to end it.
    if (n <= 0) {
        if (g_h != nullptr) obk_handle_destroy(g_h);
        exit(0);
    }
    g_input.append(buf, static_cast<size_t>(n));
    size_t nl;
    // One read may bring several lines or part of one. From "activate\nran" the first command runs
    // and "ran" waits in g_input for the rest.
    while ((nl = g_input.find('\n')) != std::string::npos) {
        std::string line = g_input.substr(0, nl);
        g_input.erase(0, nl + 1);
        command(line);
    }
}

}  // namespace

int main() {
    g_loop = loopa_create("vardis_peer-loopa", 0);
    if (g_loop == nullptr || loopa_attach_fd(g_loop, 0, 0, on_stdin, LOOPA_EV_READ, nullptr, 0, 0) != 0) return 1;
    // Printed once input is being watched; the tests wait for it before they send a command.
    say("READY");
    loopa_block(g_loop);
    return 0;
}
