// vardisd: the management agent of the simulated router.
//
//   vardisd [-s <schema file or folder>]...
//
// Loads the schema from the -s files and folders (every "*.schema" file of
// a folder), or else from the folder the setting VARDIS_SCHEMA_DIR names
// (default "/etc/vardis/schema"), under $FABRIC_ROOT. Listens on the agent's
// socket (VARDIS_SOCKET, default "/run/vardis/vardisd.sock" under
// $FABRIC_ROOT), prints "LISTEN <path>" and serves until SIGTERM or SIGINT.
//
// What it keeps: the running configuration, in memory and, from each
// commit on, in the file VARDIS_STORE names (default
// "/var/lib/vardis/running.conf" under $FABRIC_ROOT), which it reads at
// start: a restarted agent serves what was committed before, and its
// subscribers, who connect again, read it as after any restart. A commit
// that cannot be stored is not applied. A file it cannot read is set aside
// as "<file>.bad" (said on standard error) and the agent starts empty; an
// edit of it the schema no longer takes is left out and named. The
// registrations of callpoints, actionpoints, validation points and
// subscriptions belong to the connection that made them and go with it;
// transactions belong to their session.
//
// Requests to a client's callbacks (data, actions, validation) wait at most
// VARDIS_CALL_TIMEOUT_MS (default 10000) for the answer; a late, missing or
// malformed answer, or a client that goes away, fails that request with a
// text that names the client, and only that request. A commit is validated
// by the validation points its new values name, one commit at a time; any
// refusal, or a validator that fails to answer, leaves the configuration
// as it was. Subscribers hear of a commit once it is applied and read its
// changes at their pace; a commit does not wait for them. A connection that
// sends no message within FABRIC_HANDSHAKE_MS (default 10000) is closed: it
// would hold one of the agent's connections for nothing.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data.hpp"
#include "fabric_root.h"
#include "ktrail.h"
#include "loopa.h"
#include "obk.h"
#include "schema.hpp"
#include "store.hpp"
#include "wire.hpp"

namespace {

using vdata::DNode;
using vschema::Node;
using vschema::Steps;
using vwire::Reader;
using vwire::Value;
using vwire::Writer;

// A connection past this count is accepted and closed at once in on_accept, so a client sees an
// orderly close instead of waiting in the listen backlog.
constexpr size_t kMaxConns = 512;
// Counts callpoint registrations and subscriptions through Conn::regs. At 4096 the next one is
// refused with an error while the connection stays open.
constexpr size_t kMaxRegsPerConn = 4096;
// 64u << 20 is 67108864 bytes. The test in send_to adds the new message to what is already queued,
// so the message that would pass the limit is not queued and its receiver is dropped.
constexpr size_t kMaxOut = 64u << 20;   // unread output before a peer is dropped
// Bounds the memory a slow subscriber can tie up. With 64 sets queued, the next one makes
// push_changes clear the queue and send a reset instead.
constexpr size_t kMaxPendingSets = 64;  // change sets a subscriber may leave unread
// Ends a get_next walk whose client keeps offering keys outside the range it registered. The count
// is kept per session request and starts again at 0 with the next one.
constexpr int kMaxSkips = 100000;       // keys outside its range a registration may offer

enum : uint32_t { kTpListen = 1, kTpDrop, kTpRegister, kTpCommit, kTpRefused, kTpLate, kTpStore };

// Milliseconds on the monotonic clock, the same clock the timerfd runs on, so that setting the
// system time neither expires nor extends a deadline. For example, 12 s and 345678901 ns give
// 12345.
int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One client socket. The same structure serves connections that register callbacks and connections
// that run a session, since the message type alone decides what a connection does. Other
// structures refer to it by id and look it up through conn(), because a stored pointer would
// dangle after reap_one.
struct Conn {
    uint64_t id = 0;
    int fd = -1;
    vwire::FrameIn in;
    std::string out;
    // True while the loop also watches the socket for writability, which is the case as long as
    // out holds unsent bytes. It spares flush a call into the loop when nothing changes.
    bool writing = false;
    // Set by drop. The object stays in g.conns until reap runs, but conn() already hides it, so a
    // dropped client gets no further messages or requests.
    bool dead = false;
    int64_t first_by = 0;  // when its first message is due; 0 once it came
    std::string name = "?";
    uint32_t pid = 0;
    // library handle
    bool oper_active = false;
    bool disconnect_on_replace = false;
    // Goes up with a callpoint registration or a subscription and down when replace_others removes
    // a callpoint registration. Actionpoints and validation points are not counted.
    size_t regs = 0;
    // session
    uint32_t ns = 0;
    // The position relative paths start from in on_read. Transaction, action and subscription
    // paths are resolved from the root instead.
    Steps cwd;
    std::string user;
    // Transactions this connection may look into though another session owns them, as a validator
    // does during a commit. end_commit takes the handle out of this set on every connection.
    std::set<uint32_t> attached;
};

// One client's claim to serve a callpoint, either whole or for a range of keys of one list. For a
// given name, g.cps holds either one unranged registration or ranged ones that do not overlap,
// because replace_others runs before each insertion.
struct CpReg {
    // Unique and rising from 1, so 0 is free to mean "no cursor" in get_next requests. Pending
    // calls keep this number and not a pointer, as g.cps may be rearranged while they wait.
    uint64_t seq = 0;
    uint64_t conn = 0;
    std::string name;
    const Node *cp = nullptr;
    // Bits of vwire::kHasGetElem, kHasGetNext and kHasGetObject. call_reg tests the one the
    // request needs before it sends anything.
    uint8_t handlers = 0;
    bool ranged = false;
    Steps range;  // the ranged list (last, unkeyed) and the keys of the lists above it
    // Both bounds are inclusive and carry one value per key of the list, with text held as C_BUF
    // so that it compares with request keys in the same form.
    std::vector<Value> lower, upper;
};

struct PointReg {
    uint64_t conn = 0;
    std::string name;
};

// A subscriber's interest in one subtree of the configuration. It starts inactive and gets nothing
// until its connection sends kConfActivate. From then on pending holds the change sets it has yet
// to read, oldest first.
struct Sub {
    uint32_t id = 0;
    uint64_t conn = 0;
    uint32_t ns = 0;
    Steps root;
    int prio = 0;
    bool active = false;
    // True from the moment kSubNotify is sent until the client answers kSubDone, so that at most
    // one notification per subscription is outstanding however many sets are queued.
    bool notified = false;
    // The front set stays here while the client reads it and is popped by on_sub_done, so repeated
    // kDiff requests before that return the same changes.
    std::deque<std::vector<vwire::Change>> pending;
};

// One recorded change of a transaction. Edits are kept beside the candidate tree because
// start_commit replays them on the configuration of that moment, which may be newer than the one
// the transaction began with.
struct Edit {
    uint8_t op = 0;  // vwire::kTransCreate, kTransDelete, kTransSet
    Steps steps;
    Value v;
    bool parents = false;
};

// An open transaction of a session, found by its handle th. It moves from open to applying to
// applied; a refused commit brings it back to open, with its edits kept, so that the session can
// correct it and apply again.
struct Trans {
    uint32_t th = 0;
    uint64_t owner = 0;
    uint32_t ns = 0;
    std::vector<Edit> edits;
    // The session's private view: a copy of the running configuration taken at the start, with the
    // edits so far made on it. Paths and existence tests of the transaction are resolved here, so
    // it sees its own changes.
    std::unique_ptr<DNode> cand;
    // Set when the commit is queued, not when it starts. Until it ends, edits, a second apply and
    // a finish are refused, and ending the user session leaves the transaction in place.
    bool applying = false;
    bool applied = false;
};

// An answer a client owes the daemon.
struct Answer {
    bool ok = false;  // false: no answer (why says why)
    std::string why;
    uint8_t type = 0;
    std::string payload;  // the whole message
};

// A request sent to a client that has not been answered yet, filed in g.pending under its request
// id. It ends through an answer, the deadline or the target going away, which run done, or through
// the asking session going away, which does not.
struct Pending {
    uint64_t target = 0;
    // Connection ids start at 1, so 0 matches no session and such a request outlives the session's
    // end. Validation relies on this, see ask_validator.
    uint64_t from = 0;  // the session the answer goes to (0: none)
    int64_t deadline = 0;
    // Marks a request that its client is told to stop, with kActionAbort, when it runs late or its
    // session goes away.
    bool action = false;
    std::function<void(const Answer &)> done;
};

// The whole state of the agent, worked on by callbacks of one event loop and therefore without
// locks. A callback must not block: where the agent needs a client's answer, it files a
// continuation in pending through ask and returns to the loop, and on_reply, on_timer or reap_one
// runs that continuation later.
struct Daemon {
    vschema::Schema schema;
    std::unique_ptr<DNode> running;
    loopa_t *loop = nullptr;
    int listen_fd = -1;
    int timer_fd = -1;
    std::string path;
    std::string store;  // the running configuration's file
    ktrail_hdl_t info = nullptr, error = nullptr;
    std::map<uint64_t, std::unique_ptr<Conn>> conns;
    // Maps the descriptor the loop reports to a connection id. reap_one removes the entry together
    // with the connection, as the system may give the same number to the next socket.
    std::map<int, uint64_t> by_fd;
    // Ids of connections that drop has marked dead. Removing them is left to reap, at the end of
    // an event, because the code that drops one may still hold its pointer or be walking g.subs or
    // g.conns.
    std::vector<uint64_t> doomed;
    // These counters start at 1 because 0 has a meaning of its own for both: no session in
    // Pending::from, and no cursor in a get_next request.
    uint64_t next_conn = 1, next_seq = 1;
    uint32_t next_rid = 1, next_sub = 1, next_th = 1;
    std::vector<CpReg> cps;
    std::map<std::string, PointReg> actions, valpoints;
    std::vector<Sub> subs;
    std::map<uint32_t, Trans> trans;
    std::map<uint32_t, Pending> pending;
    // Applies that wait for their turn, run in order of arrival by next_commit. An entry holds ids
    // and no pointers, since session and transaction may be gone when it runs.
    std::deque<std::function<void()>> commits;  // waiting to start
    // True from start_commit to end_commit, across the event loop turns in which validators are
    // asked. It is what keeps a second commit from changing g.running under the first one.
    bool committing = false;
    int call_ms = vwire::kDefaultCallTimeoutMs;
    int handshake_ms = vwire::kDefaultHandshakeMs;
};

Daemon g;

// The lookup to use for a stored connection id. It gives null for an unknown id and for a dropped
// connection that reap has not removed yet, so callers must test the result.
Conn *conn(uint64_t id) {
    auto it = g.conns.find(id);
    return it == g.conns.end() || it->second->dead ? nullptr : it->second.get();
}

// Names a client for messages. It takes null as well, so it can be given the result of conn()
// directly. The form is "name (pid 123)".
std::string who(const Conn *c) {
    return c == nullptr ? "a client that is gone" : c->name + " (pid " + std::to_string(c->pid) + ")";
}

// Marks a connection for removal without freeing it, so c stays valid until reap. A second call
// does nothing, which keeps an id from being listed twice. An empty why is for an ordinary
// disconnect and logs nothing.
void drop(Conn *c, const std::string &why) {
    if (c->dead) return;
    c->dead = true;
    if (!why.empty()) {
        KTRAIL_TRACE(g.error, kTpDrop, "ssd", "vardisd: dropped %s: %s (pid %d)\n", c->name.c_str(), why.c_str(),
                     static_cast<int>(c->pid));
        fprintf(stderr, "vardisd: dropped %s: %s\n", who(c).c_str(), why.c_str());
    }
    g.doomed.push_back(c->id);
}

void on_conn(int fd, uint16_t events, void *ctx);

// Sends as much of the queued output as the socket takes now and keeps the rest. It may drop the
// connection, so callers that go on using it check dead afterwards.
void flush(Conn *c) {
    while (c->out.size() > 0 && !c->dead) {
        ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket buffer is full, which is no error: the rest stays in out, and write interest
        // is set below so that on_conn calls flush again when there is room.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        drop(c, "");
        return;
    }
    // Write interest is wanted only while bytes are left. Left on with an empty queue, it would
    // keep waking the loop, since an idle socket is nearly always writable.
    const bool want = !c->out.empty();
    if (want != c->writing) {
        loopa_modify_fd_interest(g.loop, c->fd, want ? LOOPA_EV_READ | LOOPA_EV_WRITE : LOOPA_EV_READ);
        c->writing = want;
    }
}

// Queues one finished message and tries to send it at once, so messages to a connection keep their
// order. It accepts null and dropped connections, which lets callers pass conn(id) unchecked. A
// failure shows as a dropped connection and not as a return value.
void send_to(Conn *c, std::string msg) {
    if (c == nullptr || c->dead) return;
    // An empty string stands for a message that could not be built because of its size. Without an
    // answer the peer would wait on a request that never ends, so the connection is dropped.
    if (msg.empty()) {
        drop(c, "an answer too large to send");
        return;
    }
    if (c->out.size() + msg.size() > kMaxOut) {
        drop(c, "does not read what it is sent");
        return;
    }
    c->out += msg;
    flush(c);
}

// Starts an answer with the request id, the code (0 for success) and a text. Requests that return
// data append it to this Writer before finish().
Writer result(uint32_t rid, int code, const std::string &text) {
    Writer w(vwire::kResult);
    w.u32(rid).i32(code).str(text);
    return w;
}

void reply(Conn *c, uint32_t rid, int code = 0, const std::string &text = "") {
    send_to(c, result(rid, code, text).finish());
}

// Sets the one timer to the earliest of the answer deadlines and first-message deadlines, or
// disarms it when there are none. It must run after a change to either; ask, on_accept, on_timer
// and reap do so.
void arm_timer() {
    int64_t next = 0;
    for (const auto &[rid, p] : g.pending) {
        if (next == 0 || p.deadline < next) next = p.deadline;
    }
    for (const auto &[id, c] : g.conns) {
        if (c->first_by != 0 && (next == 0 || c->first_by < next)) next = c->first_by;
    }
    struct itimerspec t = {};
    if (next != 0) {
        // At least 1 ms, because a timerfd set to zero is disarmed: a deadline that has already
        // passed would never fire. With 2500 ms left, the value becomes 2 s and 500000000 ns.
        const int64_t in = std::max<int64_t>(1, next - now_ms());
        t.it_value.tv_sec = in / 1000;
        t.it_value.tv_nsec = (in % 1000) * 1000000;
    }
    timerfd_settime(g.timer_fd, 0, &t, nullptr);
}

// Sends a request to a client and runs done with its answer, its absence
// or its end. The message is built with rid already in place.
void ask(Conn *target, uint64_t from, uint32_t rid, std::string msg, bool action,
         std::function<void(const Answer &)> done) {
    Pending p;
    p.target = target->id;
    p.from = from;
    p.deadline = now_ms() + g.call_ms;
    p.action = action;
    p.done = std::move(done);
    // Filed before sending, so that a target dropped by send_to is seen by reap_one as owing this
    // request, and done still runs.
    g.pending.emplace(rid, std::move(p));
    send_to(target, std::move(msg));
    arm_timer();
}

// Ends a request at most once: an id no longer in g.pending, such as that of an answer after the
// deadline, is ignored.
void finish_pending(uint32_t rid, const Answer &a) {
    auto it = g.pending.find(rid);
    if (it == g.pending.end()) return;
    // Moved out and erased before done runs, since done may send further requests or end a commit
    // and so change g.pending itself.
    Pending p = std::move(it->second);
    g.pending.erase(it);
    p.done(a);
}

Answer no_answer(const std::string &why) {
    Answer a;
    a.why = why;
    return a;
}

void reap();

void on_timer(int fd, uint16_t, void *) {
    uint64_t n;
    if (read(fd, &n, sizeof n) < 0) {
        // nothing: the timer is re-armed below
    }
    const int64_t now = now_ms();
    // The ids are gathered first because finish_pending changes g.pending, which must not happen
    // while it is being iterated. The lookup is repeated below, as ending one request can end
    // another.
    std::vector<uint32_t> late;
    for (const auto &[rid, p] : g.pending) {
        if (p.deadline <= now) late.push_back(rid);
    }
    for (uint32_t rid : late) {
        auto it = g.pending.find(rid);
        if (it == g.pending.end()) continue;
        Conn *t = conn(it->second.target);
        // The action may still be running in the client, so it is told to stop. Its later answer
        // finds no pending entry and is ignored.
        if (it->second.action && t != nullptr) send_to(t, Writer(vwire::kActionAbort).u32(rid).finish());
        KTRAIL_TRACE(g.error, kTpLate, "sd", "vardisd: %s did not answer request %d in time\n", who(t).c_str(),
                     static_cast<int>(rid));
        finish_pending(rid, no_answer(who(t) + " did not answer within " + std::to_string(g.call_ms) + " ms"));
    }
    for (const auto &[id, c] : g.conns) {
        if (c->first_by != 0 && c->first_by <= now && !c->dead)
            drop(c.get(), "sent nothing within " + std::to_string(g.handshake_ms) + " ms");
    }
    reap();
    arm_timer();
}

// ---- Registrations ----

bool in_range(const CpReg &r, const std::vector<Value> &keys) {
    auto cmp = [](const std::vector<Value> &a, const std::vector<Value> &b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            int c = vwire::compare(a[i], b[i]);
            if (c != 0) return c;
        }
        return 0;
    };
    return cmp(r.lower, keys) <= 0 && cmp(keys, r.upper) <= 0;
}

// Tells whether two ranges cut up the same list under the same parent entries. The last step is
// compared by node alone, because it is the ranged list itself and carries no keys.
bool same_enclosing(const Steps &a, const Steps &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        if (a[i].node != b[i].node || a[i].keyed != b[i].keyed) return false;
        for (size_t k = 0; k < a[i].keys.size() && k < b[i].keys.size(); ++k) {
            if (!(a[i].keys[k] == b[i].keys[k])) return false;
        }
    }
    return a.back().node == b.back().node;
}

// Decides whether two registrations of one name compete. An unranged one competes with everything.
// For ranges it is enough to look for an end of one inside the other.
bool overlaps(const CpReg &a, const CpReg &b) {
    if (!a.ranged || !b.ranged) return true;
    if (!same_enclosing(a.range, b.range)) return false;
    // The third test catches a range that b encloses: with a as 10..20 and b as 5..30, neither 5
    // nor 30 lies in a, but 10 lies in b. Ranges 1..10 and 11..20 pass none of the tests and live
    // side by side.
    return in_range(a, b.lower) || in_range(a, b.upper) || in_range(b, a.lower);
}

// Makes room for a new registration by removing those it overlaps, including earlier ones of the
// same client. Owners that asked for it with disconnect_on_replace are told and dropped; others
// stay connected and merely lose the registration.
void replace_others(const CpReg &fresh, Conn *by) {
    // A set, so that a client losing several ranges to one registration is told and dropped once.
    // It is handled after the loop, when g.cps is no longer being walked.
    std::set<uint64_t> replaced;
    for (auto it = g.cps.begin(); it != g.cps.end();) {
        if (it->name == fresh.name && overlaps(*it, fresh)) {
            if (it->conn != by->id) replaced.insert(it->conn);
            if (Conn *o = conn(it->conn)) o->regs--;
            it = g.cps.erase(it);
        } else {
            ++it;
        }
    }
    for (uint64_t id : replaced) {
        Conn *o = conn(id);
        if (o == nullptr || !o->disconnect_on_replace) continue;
        send_to(o, Writer(vwire::kError).u64(OBK_ERR_REPLACED).finish());
        flush(o);
        drop(o, "callpoint " + fresh.name + " taken over by " + who(by));
    }
}

// Checks one bound against the list's keys: as many values as keys, each of a kind that fits the
// key's type. It must come before in_range, which would silently compare just the leading values
// of a bound that is too short.
bool check_bounds(const Node &list, const std::vector<Value> &b, std::string *why) {
    if (b.size() != list.keys.size()) {
        *why = "the list " + list.path() + " has " + std::to_string(list.keys.size()) + " key(s), bounds of " +
               std::to_string(b.size()) + " given";
        return false;
    }
    for (size_t k = 0; k < b.size(); ++k) {
        if (!vschema::value_fits(b[k], list.keys[k]->type)) {
            *why = "bound of key " + list.keys[k]->name + " of " + list.path() + " is not a " +
                   vschema::type_name(list.keys[k]->type);
            return false;
        }
    }
    return true;
}

// Checks the range a registration names and sets its bounds' kinds; false
// once refused.
bool check_range(Conn *c, uint32_t rid, CpReg &reg, const std::string &path) {
    std::string why;
    if (!vdata::resolve(g.schema, *g.running, {}, path, &reg.range, &why)) {
        reply(c, rid, VARDIS_ERR_BADPATH, why);
        return false;
    }
    const Node *list = reg.range.empty() ? nullptr : reg.range.back().node;
    // The path must end at the list without keys. Keys of the lists above it are allowed and
    // confine the registration to those entries.
    if (list == nullptr || list->kind != vschema::kList || reg.range.back().keyed) {
        reply(c, rid, VARDIS_ERR_BADPATH, path + " does not name a list");
        return false;
    }
    // The range must be on a list this very callpoint serves; otherwise requests looked up by the
    // callpoint's name would be matched against a range of some other list.
    if (list->callpoint_node() != reg.cp) {
        reply(c, rid, VARDIS_ERR_BADPATH, path + " is not served by callpoint " + reg.name);
        return false;
    }
    if (!check_bounds(*list, reg.lower, &why) || !check_bounds(*list, reg.upper, &why)) {
        reply(c, rid, VARDIS_ERR_BADTYPE, why);
        return false;
    }
    // Request keys reach the agent's comparisons with text as C_BUF (see on_oper and keys_fit), so
    // text bounds get the same kind before they are compared.
    for (Value &v : reg.lower) v.type = v.is_text() ? C_BUF : v.type;
    for (Value &v : reg.upper) v.type = v.is_text() ? C_BUF : v.type;
    // For the lower bound this comes down to lower <= upper. A range of 20..10 fails, while 10..10
    // is accepted and holds one key.
    if (!in_range(reg, reg.lower) || !in_range(reg, reg.upper)) {
        reply(c, rid, VARDIS_ERR_ARGS, "the lower bound is above the upper bound");
        return false;
    }
    return true;
}

// Registers a data callback. The checks come before replace_others, so a refused registration
// leaves the present holder in place. The client gets no requests for it before its connection is
// activated with kOperActivate.
void on_reg_callpoint(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    CpReg reg;
    reg.name = r.str(vwire::kMaxName);
    reg.handlers = r.u8();
    reg.ranged = r.u8() != 0;
    std::string path;
    if (reg.ranged) {
        // One count serves both bounds: n values of the lower one, then n of the upper one, then
        // the list's path.
        const uint8_t n = r.u8();
        for (uint8_t i = 0; i < n && r.ok(); ++i) reg.lower.push_back(r.value());
        for (uint8_t i = 0; i < n && r.ok(); ++i) reg.upper.push_back(r.value());
        path = r.str(vwire::kMaxPath);
    }
    if (!r.done()) return drop(c, "malformed callpoint registration");
    reg.cp = g.schema.find_point("callpoint", reg.name);
    if (reg.cp == nullptr) return reply(c, rid, VARDIS_ERR_BADPATH, "the schema has no callpoint '" + reg.name + "'");
    if (c->regs >= kMaxRegsPerConn) return reply(c, rid, VARDIS_ERR_TOOBIG, "too many registrations");
    if (reg.ranged && !check_range(c, rid, reg, path)) return;
    reg.conn = c->id;
    reg.seq = g.next_seq++;
    replace_others(reg, c);
    // Counted after replace_others, which lowers this client's count when it replaces a
    // registration of its own. Registering the same name again thus leaves regs where it was.
    c->regs++;
    KTRAIL_TRACE(g.info, kTpRegister, "ss", "vardisd: callpoint %s registered by %s\n", reg.name.c_str(),
                 c->name.c_str());
    g.cps.push_back(std::move(reg));
    reply(c, rid);
}

// Registers an actionpoint or a validation point. There is one holder per name and the latest
// registration wins. A client that registers its own name again just confirms it.
void on_reg_point(Conn *c, Reader &r, bool action) {
    const uint32_t rid = r.u32();
    const std::string name = r.str(vwire::kMaxName);
    if (!r.done()) return drop(c, "malformed registration");
    const char *what = action ? "actionpoint" : "valpoint";
    if (g.schema.find_point(what, name) == nullptr) {
        return reply(
            c, rid, VARDIS_ERR_BADPATH,
            std::string("the schema has no ") + (action ? "actionpoint" : "validation point") + " '" + name + "'");
    }
    auto &table = action ? g.actions : g.valpoints;
    auto it = table.find(name);
    if (it != table.end() && it->second.conn != c->id) {
        Conn *o = conn(it->second.conn);
        if (o != nullptr && o->disconnect_on_replace) {
            send_to(o, Writer(vwire::kError).u64(OBK_ERR_REPLACED).finish());
            drop(o, std::string(what) + " " + name + " taken over by " + who(c));
        }
    }
    table[name] = PointReg{c->id, name};
    reply(c, rid);
}

bool active_conn(uint64_t id) {
    Conn *c = conn(id);
    return c != nullptr && c->oper_active;
}

// ---- Subscriptions ----

void notify(Sub &s) {
    if (s.notified || s.pending.empty() || !s.active) return;
    Conn *c = conn(s.conn);
    if (c == nullptr) return;
    s.notified = true;
    send_to(c, Writer(vwire::kSubNotify).u32(s.id).finish());
}

// Queues one commit's changes for a subscriber. An empty set is valid and is used by on_conf_state
// for the first reading.
void push_changes(Sub &s, std::vector<vwire::Change> changes) {
    if (s.pending.size() >= kMaxPendingSets) {
        // The subscriber has fallen behind: it reads the whole configuration again.
        s.pending.clear();
        // Cleared with the queue, so that the next commit's set leads to a new notification.
        s.notified = false;
        if (Conn *c = conn(s.conn)) send_to(c, Writer(vwire::kError).u64(OBK_ERR_SUB_RESET).finish());
        return;
    }
    s.pending.push_back(std::move(changes));
    notify(s);
}

Sub *find_sub(uint32_t id) {
    for (Sub &s : g.subs) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// ---- Data requests ----

struct OperReq {
    uint64_t session;
    uint32_t rid;
    uint8_t op;
    Steps steps;
    vwire::KeyPath kp;
};

void answer_session(const OperReq &q, std::string msg) { send_to(conn(q.session), std::move(msg)); }

void answer_error(const OperReq &q, int code, const std::string &text) {
    answer_session(q, result(q.rid, code, text).finish());
}

// Checks the keys a client returned against the list, so that a wrong count or kind is reported
// with the client's name and does not reach the session. C_STR is turned into C_BUF for comparison
// with the bounds.
bool keys_fit(const Node &list, std::vector<Value> *keys, std::string *why) {
    if (keys->size() != list.keys.size()) {
        *why = "answered " + std::to_string(keys->size()) + " key(s) for the list " + list.path() + ", which has " +
               std::to_string(list.keys.size());
        return false;
    }
    for (size_t k = 0; k < keys->size(); ++k) {
        Value &v = (*keys)[k];
        if (!vschema::value_fits(v, list.keys[k]->type)) {
            *why = "answered key " + list.keys[k]->name + " of " + list.path() + " as kind " + std::to_string(v.type) +
                   ", not a " + vschema::type_name(list.keys[k]->type);
            return false;
        }
        if (v.type == C_STR) v.type = C_BUF;
    }
    return true;
}

void call_reg(const OperReq &q, const CpReg &reg, int64_t next, size_t chain_index, int skips);

// Whether a request's path lies under the entries of the lists above a
// ranged registration's list.
bool under_range(const CpReg &r, const Steps &steps) {
    for (size_t i = 0; i + 1 < r.range.size() && i < steps.size(); ++i) {
        if (steps[i].node != r.range[i].node) return false;
        for (size_t k = 0; k < r.range[i].keys.size() && k < steps[i].keys.size(); ++k) {
            if (!(steps[i].keys[k] == r.range[i].keys[k])) return false;
        }
    }
    return true;
}

// Unranged first, the latest of them first; then ranged by lower bound.
bool range_order(const CpReg *a, const CpReg *b) {
    if (a->ranged != b->ranged) return !a->ranged;
    if (!a->ranged) return a->seq > b->seq;
    for (size_t i = 0; i < a->lower.size() && i < b->lower.size(); ++i) {
        int c = vwire::compare(a->lower[i], b->lower[i]);
        if (c != 0) return c < 0;
    }
    return a->seq < b->seq;
}

// The ranged registrations a request may go to, in range order.
std::vector<const CpReg *> eligible(const std::string &name, const Steps &steps) {
    std::vector<const CpReg *> out;
    for (const CpReg &r : g.cps) {
        if (r.name != name || !active_conn(r.conn)) continue;
        if (r.ranged && !under_range(r, steps)) continue;
        out.push_back(&r);
    }
    std::stable_sort(out.begin(), out.end(), range_order);
    return out;
}

// The end of a list: a key count of -1, no next position and no cursor. Sessions get it also when
// no registration covers the path or the cursor's registration is gone.
void reply_end(const OperReq &q) {
    Writer w = result(q.rid, 0, "");
    w.u8(vwire::kGetNext).i32(-1).i64(-1).u64(0);
    answer_session(q, w.finish());
}

// The zero after the result stands where a found value has its operation code, so "not found"
// reaches the session as a success without data and not as an error.
void reply_not_found(const OperReq &q) {
    Writer w = result(q.rid, 0, "");
    w.u8(0);
    answer_session(q, w.finish());
}

// Walks the registrations of a ranged list from chain_index.
void walk_chain(const OperReq &q, const std::string &name, size_t chain_index) {
    std::vector<const CpReg *> regs = eligible(name, q.steps);
    if (chain_index >= regs.size()) return reply_end(q);
    call_reg(q, *regs[chain_index], -1, chain_index, 0);
}

// What a callpoint's answer goes back to.
struct CallCtx {
    OperReq q;
    uint64_t seq;
    bool chained;
    size_t chain_index;
    int skips;
    std::string name;
};

const CpReg *reg_by_seq(uint64_t seq) {
    const CpReg *self = nullptr;
    for (const CpReg &c : g.cps) {
        // There is at most one match, as seq values are not reused. Null means the registration
        // was replaced or its client went away in the meantime.
        if (c.seq == seq) self = &c;
    }
    return self;
}

// Handles the answer to get_next. It may pass a key to the session, ask the same client for
// another key, go on to the next registration of the chain, or report the end of the list.
void on_next_key(const CallCtx &k, const std::string &cp, Reader &r) {
    const OperReq &q = k.q;
    const int32_t n = r.i32();
    std::vector<Value> keys;
    for (int32_t i = 0; i < n && i < VARDIS_MAXKEYLEN && r.ok(); ++i) keys.push_back(r.value());
    const int64_t nx = r.i64();
    if (!r.done() || n >= VARDIS_MAXKEYLEN) return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": a malformed answer");
    // A negative count is the client's end of list. For a chained walk that is the end of one
    // range only, so the next registration is tried before the session is told.
    if (n < 0) return k.chained ? walk_chain(q, k.name, k.chain_index + 1) : reply_end(q);
    std::string why;
    if (!keys_fit(*q.steps.back().node, &keys, &why)) {
        KTRAIL_TRACE(g.error, kTpLate, "ss", "vardisd: %s %s\n", cp.c_str(), why.c_str());
        return answer_error(q, VARDIS_ERR_BADTYPE, cp + " " + why);
    }
    const CpReg *self = reg_by_seq(k.seq);
    if (self == nullptr) return answer_error(q, VARDIS_ERR_EXTERNAL, cp + " went away during the walk");
    // The client may return keys beyond its range. Those are skipped by asking again from nx,
    // without the session noticing: with range 10..20 and an answer of 5, the call is repeated
    // with skips at 1.
    if (k.chained && !in_range(*self, keys)) {
        if (k.skips >= kMaxSkips) return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": no key within its range");
        return call_reg(q, *self, nx, k.chain_index, k.skips + 1);
    }
    Writer w = result(q.rid, 0, "");
    w.u8(vwire::kGetNext).i32(n);
    for (const Value &key : keys) w.value(key);
    // The session sends both numbers back with its next request. nx is the client's own position
    // and means nothing to another client, so the registration's seq goes along to lead the
    // request to the same one. An unchained walk needs no cursor and gets 0.
    w.i64(nx).u64(k.chained ? k.seq : 0);
    return answer_session(q, w.finish());
}

// Turns a callpoint client's answer into the session's result. Failures are worded with the
// callpoint and the client, and the answer's type must suit what was asked for.
void on_call_answer(const CallCtx &k, const std::string &client, const Answer &a) {
    const OperReq &q = k.q;
    if (conn(q.session) == nullptr) return;
    const std::string cp = "callpoint " + k.name + " of " + client;
    if (!a.ok) return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": " + a.why);
    Reader r(a.payload);
    // The payload is the whole message, so the type and the request id are read past; on_reply has
    // used both already.
    r.u8();
    r.u32();
    switch (a.type) {
    case vwire::kReplyNextKey:
        return on_next_key(k, cp, r);
    case vwire::kReplyTagValues: {
        std::vector<vwire::TagValue> tvs = r.tag_values();
        if (!r.done() || q.op != vwire::kGetObject)
            return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": a malformed answer");
        Writer w = result(q.rid, 0, "");
        w.u8(vwire::kGetObject).tag_values(tvs);
        return answer_session(q, w.finish());
    }
    case vwire::kReplyValue: {
        Value v = r.value();
        if (!r.done() || q.op != vwire::kGetElem)
            return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": a malformed answer");
        Writer w = result(q.rid, 0, "");
        w.u8(vwire::kGetElem).value(v);
        return answer_session(q, w.finish());
    }
    case vwire::kReplyNotFound:
        return reply_not_found(q);
    case vwire::kReplyError: {
        const std::string text = r.str();
        return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": " + (text.empty() ? "failed" : text));
    }
    default:
        return answer_error(q, VARDIS_ERR_EXTERNAL, cp + ": an answer of the wrong type");
    }
}

// Sends one data request to the client behind reg. reg must belong to a live connection, as those
// from eligible do. What is needed later is copied into CallCtx, because reg may be gone when the
// answer comes.
void call_reg(const OperReq &q, const CpReg &reg, int64_t next, size_t chain_index, int skips) {
    Conn *target = conn(reg.conn);
    const uint8_t need = q.op == vwire::kGetElem   ? vwire::kHasGetElem
                         : q.op == vwire::kGetNext ? vwire::kHasGetNext
                                                   : vwire::kHasGetObject;
    if ((reg.handlers & need) == 0) {
        return answer_error(q, VARDIS_ERR_NOTREGISTERED,
                            "callpoint " + reg.name + " has no " +
                                (q.op == vwire::kGetElem   ? "get_elem"
                                 : q.op == vwire::kGetNext ? "get_next"
                                                           : "get_object"));
    }
    const uint32_t rid = g.next_rid++;
    Writer w(vwire::kCall);
    w.u32(rid).u8(q.op).str(reg.name).keypath(q.kp).i64(next);
    // A walk is chained only if the path ends at the ranged list itself. get_next on a list inside
    // one of its entries belongs to a single client and ends when that client says so.
    const bool chained = reg.ranged && q.op == vwire::kGetNext && q.steps.size() == reg.range.size();
    CallCtx k{q, reg.seq, chained, chain_index, skips, reg.name};
    // Taken now, since the client may have disconnected by the time its failure is reported.
    const std::string client = who(target);
    ask(target, q.session, rid, w.finish(), false, [k, client](const Answer &a) { on_call_answer(k, client, a); });
}

// Whether the request's operation applies to the node its path ends at.
bool op_fits(uint8_t op, const vschema::Step &last) {
    if (op == vwire::kGetNext) return last.node->kind == vschema::kList && !last.keyed;
    if (op == vwire::kGetObject) return last.node->kind == vschema::kList && last.keyed;
    return last.node->kind == vschema::kLeaf;
}

// A request that reaches a ranged list goes to the registration whose range
// holds it, or walks the chain of them.
void route_ranged(const OperReq &q, const std::vector<const CpReg *> &regs, const std::string &callpoint, int64_t next,
                  uint64_t cursor) {
    const CpReg *first = regs.front();
    const vschema::Step &last = q.steps.back();
    const size_t depth = first->range.size();
    if (q.steps.size() > depth || (q.steps.size() == depth && last.keyed)) {
        // Inside an entry of the ranged list: its keys pick the registration.
        const vschema::Step &entry = q.steps[depth - 1];
        for (const CpReg *reg : regs) {
            if (entry.node == reg->range.back().node && entry.keyed && in_range(*reg, entry.keys)) {
                return call_reg(q, *reg, next, 0, 0);
            }
        }
        // No client covers this key, so there is nothing there. This is answered as an empty list
        // or as not found, and not as an error.
        return q.op == vwire::kGetNext ? reply_end(q) : reply_not_found(q);
    }
    if (q.steps.size() == depth && last.node == first->range.back().node) {
        // No cursor means a new walk, which starts with the lowest range.
        if (cursor == 0) return walk_chain(q, callpoint, 0);
        for (size_t i = 0; i < regs.size(); ++i) {
            // The cursor names a registration and not an index, as other ranges may have come or
            // gone since the last key. The position found now lets the walk go on from there.
            if (regs[i]->seq == cursor) return call_reg(q, *regs[i], next, i, 0);
        }
        return reply_end(q);
    }
    call_reg(q, *first, next, 0, 0);
}

// Checks a data request and picks the registration for it. The answer usually comes later through
// on_call_answer; errors found here are answered at once.
void on_oper(Conn *c, Reader &r) {
    OperReq q;
    q.session = c->id;
    q.rid = r.u32();
    q.op = r.u8();
    q.kp = r.keypath();
    int64_t next = r.i64();
    const uint64_t cursor = r.u64();
    if (!r.done() || q.op < vwire::kGetElem || q.op > vwire::kGetObject) return drop(c, "malformed data request");
    std::string why;
    if (!vschema::from_keypath(g.schema, q.kp, &q.steps, &why)) return reply(c, q.rid, VARDIS_ERR_BADPATH, why);
    if (q.steps.empty()) return reply(c, q.rid, VARDIS_ERR_BADPATH, "no node named");
    q.kp = vschema::to_keypath(q.steps);  // text keys as C_BUF
    const vschema::Step &last = q.steps.back();
    // Indexed by the operation code, so the order of the names must follow that of kGetElem,
    // kGetNext and kGetObject from 1 on. The range check above keeps the index valid.
    const char *ops[] = {"", "get_elem", "get_next", "get_object"};
    if (!op_fits(q.op, last))
        return reply(c, q.rid, VARDIS_ERR_BADPATH,
                     std::string(ops[q.op]) + " does not apply to " + vschema::show(q.steps));
    const Node *cpn = last.node->callpoint_node();
    if (cpn == nullptr)
        return reply(c, q.rid, VARDIS_ERR_BADPATH, vschema::show(q.steps) + " is not served by a callpoint");
    std::vector<const CpReg *> regs = eligible(cpn->callpoint, q.steps);
    if (regs.empty())
        return reply(c, q.rid, VARDIS_ERR_NOTREGISTERED, "callpoint " + cpn->callpoint + " has no client");
    // Unranged registrations sort first, so if the front one is ranged, they all are, as
    // route_ranged expects.
    if (!regs.front()->ranged) return call_reg(q, *regs.front(), next, 0, 0);
    route_ranged(q, regs, cpn->callpoint, next, cursor);
}

// ---- Actions ----

using Params = std::vector<std::pair<std::string, std::string>>;

// The action's parameters as tagged values; false once refused.
bool action_params(Conn *c, uint32_t rid, const std::string &path, const Node *act, const Params &params,
                   std::vector<vwire::TagValue> *tvs) {
    const Node *input = act->child("input");
    std::string why;
    for (const auto &[name, text] : params) {
        const Node *leaf = input != nullptr ? input->child(name) : nullptr;
        if (leaf == nullptr || leaf->kind != vschema::kLeaf) {
            std::string names;
            if (input != nullptr) {
                for (const auto &ch : input->children) names += " " + ch->name;
            }
            reply(c, rid, VARDIS_ERR_BADPATH,
                  "the action " + path + " has no parameter '" + name + "'" +
                      (names.empty() ? " (it takes none)" : " (it takes:" + names + ")"));
            return false;
        }
        vwire::TagValue tv;
        tv.tag = leaf->tag;
        // An empty leaf has no value to parse: that it was named is the information, sent as true,
        // and the text given with it is not used.
        if (leaf->type == vschema::kEmpty) {
            tv.v = Value::boolean(true);
        } else if (!vschema::parse_value(text, leaf->type, false, &tv.v, &why)) {
            reply(c, rid, VARDIS_ERR_BADTYPE, "parameter " + name + ": " + why);
            return false;
        }
        tvs->push_back(std::move(tv));
    }
    return true;
}

// Passes an action's outcome to the session that ran it. rid is the session's own request id; the
// client answered under another one, drawn from next_rid.
void on_action_answer(uint64_t session, uint32_t rid, const std::string &ap_name, const Answer &a) {
    Conn *s = conn(session);
    if (s == nullptr) return;
    if (!a.ok) return reply(s, rid, VARDIS_ERR_EXTERNAL, ap_name + ": " + a.why);
    Reader rr(a.payload);
    rr.u8();
    rr.u32();
    if (a.type == vwire::kReplyAction) {
        std::vector<vwire::TagValue> out = rr.tag_values();
        if (!rr.done()) return reply(s, rid, VARDIS_ERR_EXTERNAL, ap_name + ": a malformed answer");
        Writer w = result(rid, 0, "");
        w.tag_values(out);
        return send_to(s, w.finish());
    }
    if (a.type == vwire::kReplyError) {
        const std::string text = rr.str();
        return reply(s, rid, VARDIS_ERR_EXTERNAL, ap_name + ": " + (text.empty() ? "failed" : text));
    }
    reply(s, rid, VARDIS_ERR_EXTERNAL, ap_name + ": an answer of the wrong type");
}

void on_action(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    const std::string path = r.str(vwire::kMaxPath);
    const uint32_t n = r.u32();
    Params params;
    for (uint32_t i = 0; i < n && i < vwire::kMaxItems && r.ok(); ++i) {
        std::string k = r.str(vwire::kMaxName);
        params.emplace_back(k, r.str());
    }
    if (!r.done() || n > vwire::kMaxItems) return drop(c, "malformed action request");
    Steps steps;
    std::string why;
    if (!vdata::resolve(g.schema, *g.running, {}, path, &steps, &why)) return reply(c, rid, VARDIS_ERR_BADPATH, why);
    const Node *act = steps.empty() ? nullptr : steps.back().node;
    if (act == nullptr || act->kind != vschema::kAction)
        return reply(c, rid, VARDIS_ERR_BADPATH, path + " is not an action");
    std::vector<vwire::TagValue> tvs;
    if (!action_params(c, rid, path, act, params, &tvs)) return;
    auto ap = g.actions.find(act->actionpoint);
    Conn *target = ap == g.actions.end() ? nullptr : conn(ap->second.conn);
    if (target == nullptr || !target->oper_active) {
        return reply(c, rid, VARDIS_ERR_NOTREGISTERED, "actionpoint " + act->actionpoint + " has no client");
    }
    // The action's own step is cut off: the client gets the path of the node the action sits on,
    // and the action itself as tag and namespace.
    Steps parent(steps.begin(), steps.end() - 1);
    const uint32_t crid = g.next_rid++;
    Writer w(vwire::kActionCall);
    w.u32(crid).str(act->actionpoint).u32(act->tag).u32(act->ns).keypath(vschema::to_keypath(parent)).tag_values(tvs);
    const uint64_t session = c->id;
    const std::string ap_name = "actionpoint " + act->actionpoint + " of " + who(target);
    ask(target, session, crid, w.finish(), true,
        [session, rid, ap_name](const Answer &a) { on_action_answer(session, rid, ap_name, a); });
}

// ---- Transactions and commits ----

bool replay(DNode &root, const Edit &e, int *code, std::string *why) {
    switch (e.op) {
    case vwire::kTransCreate:
        return vdata::create(root, e.steps, e.parents, code, why);
    case vwire::kTransDelete:
        return vdata::remove(root, e.steps, code, why);
    default:
        return vdata::set(root, e.steps, e.v, e.parents, code, why);
    }
}

enum class Phase { kInit, kCheck, kStop };

// The state of the commit in progress, kept alive by the continuations that share it.
// validate_step reads phase, vi and ci to know what comes next.
struct Commit {
    uint64_t session;
    uint32_t rid, th;
    std::unique_ptr<DNode> cand;
    std::vector<vdata::Checked> checks;
    std::vector<uint64_t> validators;  // in order of their first check
    // vi is the validator being asked, and ci the check it is at. ci goes back to 0 for each
    // validator, since its checks may lie anywhere in the list.
    size_t vi = 0, ci = 0;
    Phase phase = Phase::kInit;
};

void next_commit();

// The one way out of a commit that has set g.committing, for success and failure alike. Leaving by
// another way would keep the flag set and hold up later commits. Code 0 means applied.
void end_commit(const std::shared_ptr<Commit> &cm, int code, const std::string &text) {
    auto t = g.trans.find(cm->th);
    if (t != g.trans.end()) {
        t->second.applying = false;
        // The transaction gets the tree built for this commit, which includes what others
        // committed in the meantime, so that reading it afterwards shows the merged state.
        t->second.cand = std::move(cm->cand);
        if (code == 0) t->second.applied = true;
    }
    for (auto &[id, c] : g.conns) c->attached.erase(cm->th);
    if (code != 0) {
        KTRAIL_TRACE(g.error, kTpRefused, "ds", "vardisd: transaction %d not applied: %s\n", static_cast<int>(cm->th),
                     text.c_str());
    }
    // The session may be gone by now; reply accepts the null that conn() then returns.
    reply(conn(cm->session), cm->rid, code, text);
    g.committing = false;
    next_commit();
}

// Puts a validated candidate into force. It is stored first, so that a failed write leaves
// g.running as it was and a restart does not bring back less than the session was told.
void apply_commit(const std::shared_ptr<Commit> &cm) {
    std::string why;
    if (!vstore::save(*cm->cand, g.store, &why)) {
        return end_commit(cm, VARDIS_ERR_EXTERNAL, "the configuration cannot be stored: " + why + "; not applied");
    }
    std::unique_ptr<DNode> old = std::move(g.running);
    // A copy, because end_commit hands the candidate back to the transaction, while the running
    // tree must belong to the agent alone. The old tree is kept for the diffs below.
    g.running = cm->cand->clone();
    std::vector<Sub *> order;
    for (Sub &s : g.subs) order.push_back(&s);
    // Lower prio is told first; equal ones keep the order in which they subscribed.
    std::stable_sort(order.begin(), order.end(), [](const Sub *a, const Sub *b) { return a->prio < b->prio; });
    for (Sub *s : order) {
        if (!s->active) continue;
        // The difference is limited to the subscriber's subtree. If the commit did not touch it,
        // the set is empty and the subscriber is not woken.
        std::vector<vwire::Change> ch = vdata::diff(*old, *g.running, s->root);
        if (!ch.empty()) push_changes(*s, std::move(ch));
    }
    KTRAIL_TRACE(g.info, kTpCommit, "d", "vardisd: transaction %d applied\n", static_cast<int>(cm->th));
    end_commit(cm, 0, "");
}

void validate_step(const std::shared_ptr<Commit> &cm);

// A validation point refused the commit's current check.
void refuse_check(const std::shared_ptr<Commit> &cm, int32_t code, const std::string &text) {
    const vdata::Checked &ck = cm->checks[cm->ci];
    std::string msg =
        "validation point " + ck.leaf->valpoint + " refused " + vschema::show(ck.steps) + " = " + ck.value.show();
    if (!text.empty()) msg += ": " + text;
    if (code == VARDIS_VALIDATION_WARN) msg += " (warning)";
    // Close the validator's transaction view before answering.
    Conn *vc = conn(cm->validators[cm->vi]);
    if (vc != nullptr) {
        const uint32_t srid = g.next_rid++;
        Writer w(vwire::kValidateStop);
        w.u32(srid).u32(cm->th);
        // The answer to the stop is of no interest, but it is still registered as a pending
        // request. The commit ends without waiting for it.
        ask(vc, 0, srid, w.finish(), false, [](const Answer &) {});
    }
    end_commit(cm, VARDIS_ERR_VALIDATION, msg + "; not applied");
}

// Sends one validation message to the validator and goes on with next.
void ask_validator(const std::shared_ptr<Commit> &cm, Conn *v, std::string msg, uint32_t rid, Phase phase,
                   void (*next)(const std::shared_ptr<Commit> &)) {
    const std::string name = who(v);
    // Asked with from at 0, not with the session's id. Otherwise the session's disconnect would
    // erase this continuation through drop_waited, end_commit would not run, and g.committing
    // would stay set. Here the continuation runs in any case and checks for the session itself.
    ask(v, 0, rid, std::move(msg), false, [cm, name, phase, next](const Answer &a) {
        if (conn(cm->session) == nullptr || g.trans.find(cm->th) == g.trans.end()) {
            return end_commit(cm, VARDIS_ERR_BADSTATE, "the session ended during validation");
        }
        if (!a.ok) return end_commit(cm, VARDIS_ERR_VALIDATION, "validator " + name + ": " + a.why + "; not applied");
        Reader r(a.payload);
        r.u8();
        r.u32();
        const int32_t code = r.i32();
        const std::string text = r.str();
        if (a.type != vwire::kReplyStatus || !r.done()) {
            return end_commit(cm, VARDIS_ERR_VALIDATION, "validator " + name + " answered badly; not applied");
        }
        if (code != 0 && phase == Phase::kInit) {
            return end_commit(cm, VARDIS_ERR_VALIDATION,
                              "validator " + name + " could not start validating" + (text.empty() ? "" : ": " + text) +
                                  "; not applied");
        }
        // A non-zero status matters when starting and checking. After a stop it is passed over, as
        // that validator has already accepted its values.
        if (code != 0 && phase == Phase::kCheck) {
            return refuse_check(cm, code, text);
        }
        next(cm);
    });
}

// Each validator in turn: start, the checks it serves, stop.
void validate_step(const std::shared_ptr<Commit> &cm) {
    if (cm->vi >= cm->validators.size()) return apply_commit(cm);
    Conn *v = conn(cm->validators[cm->vi]);
    if (v == nullptr) return end_commit(cm, VARDIS_ERR_VALIDATION, "a validator went away; not applied");
    const uint32_t rid = g.next_rid++;
    if (cm->phase == Phase::kInit) {
        Writer w(vwire::kValidateInit);
        w.u32(rid).u32(cm->th);
        return ask_validator(cm, v, w.finish(), rid, Phase::kInit, [](const std::shared_ptr<Commit> &c) {
            c->phase = Phase::kCheck;
            c->ci = 0;
            validate_step(c);
        });
    }
    if (cm->phase == Phase::kCheck) {
        // Skips checks that other validators serve. When none is left for this one, control falls
        // through to the stop message below.
        while (cm->ci < cm->checks.size()) {
            auto vp = g.valpoints.find(cm->checks[cm->ci].leaf->valpoint);
            if (vp != g.valpoints.end() && vp->second.conn == v->id) break;
            ++cm->ci;
        }
        if (cm->ci < cm->checks.size()) {
            const vdata::Checked &ck = cm->checks[cm->ci];
            Writer m(vwire::kValidate);
            m.u32(rid).u32(cm->th).str(ck.leaf->valpoint).keypath(vschema::to_keypath(ck.steps)).value(ck.value);
            return ask_validator(cm, v, m.finish(), rid, Phase::kCheck, [](const std::shared_ptr<Commit> &c) {
                c->ci++;
                validate_step(c);
            });
        }
        cm->phase = Phase::kStop;
    }
    Writer w(vwire::kValidateStop);
    w.u32(rid).u32(cm->th);
    ask_validator(cm, v, w.finish(), rid, Phase::kStop, [](const std::shared_ptr<Commit> &c) {
        c->vi++;
        c->phase = Phase::kInit;
        validate_step(c);
    });
}

// Begins a queued commit. Time may have passed since on_apply, so session and transaction are
// looked up again. Each failure path must lead to next_commit, directly or through end_commit, so
// that the queue goes on.
void start_commit(uint64_t session, uint32_t rid, uint32_t th) {
    auto t = g.trans.find(th);
    Conn *s = conn(session);
    if (s == nullptr || t == g.trans.end()) {
        if (s != nullptr) reply(s, rid, VARDIS_ERR_BADSTATE, "the transaction has ended");
        return next_commit();
    }
    auto cm = std::make_shared<Commit>();
    cm->session = session;
    cm->rid = rid;
    cm->th = th;
    // The edits, on the configuration as it is now.
    cm->cand = g.running->clone();
    // If another commit has set X since this transaction began and this one sets Y, the result has
    // both. An edit that no longer works on the current tree refuses the commit.
    for (const Edit &e : t->second.edits) {
        int code = 0;
        std::string why;
        if (!replay(*cm->cand, e, &code, &why)) {
            // g.committing is not set yet, so this path resets the transaction itself instead of
            // calling end_commit. Its own candidate is left as it was.
            t->second.applying = false;
            reply(s, rid, code, "a commit made meanwhile conflicts: " + why + "; not applied");
            return next_commit();
        }
    }
    g.committing = true;
    cm->checks = vdata::to_validate(*g.running, *cm->cand);
    // Every check must have an active client before the first validator is asked, so a missing one
    // is reported without starting a validation round. The loop also collects the validators, once
    // each.
    for (const vdata::Checked &ck : cm->checks) {
        auto vp = g.valpoints.find(ck.leaf->valpoint);
        Conn *v = vp == g.valpoints.end() ? nullptr : conn(vp->second.conn);
        if (v == nullptr || !v->oper_active) {
            return end_commit(cm, VARDIS_ERR_NOTREGISTERED,
                              "validation point " + ck.leaf->valpoint + " (for " + vschema::show(ck.steps) +
                                  ") has no client; not applied");
        }
        if (std::find(cm->validators.begin(), cm->validators.end(), v->id) == cm->validators.end()) {
            cm->validators.push_back(v->id);
        }
    }
    validate_step(cm);
}

// Starts waiting commits until one has to wait for a validator or none is left. Commits without
// validation finish inside job() and leave g.committing false, so the loop can take the next one.
void next_commit() {
    while (!g.committing && !g.commits.empty()) {
        auto job = std::move(g.commits.front());
        g.commits.pop_front();
        job();
    }
}

// Finds a transaction that the connection owns or is attached to, or answers with an error and
// returns null. Being attached is enough for looking; on_trans_edit asks for ownership before it
// changes something.
Trans *own_trans(Conn *c, uint32_t th, uint32_t rid) {
    auto it = g.trans.find(th);
    if (it == g.trans.end() || (it->second.owner != c->id && c->attached.count(th) == 0)) {
        reply(c, rid, VARDIS_ERR_BADSTATE, "no transaction " + std::to_string(th) + " in this session");
        return nullptr;
    }
    return &it->second;
}

void on_trans_edit(Conn *c, Reader &r, uint8_t op) {
    const uint32_t rid = r.u32(), th = r.u32();
    const std::string path = r.str(vwire::kMaxPath);
    std::string text;
    if (op == vwire::kTransSet) text = r.str();
    // An existence test carries no flag byte after the path, so none is read for it.
    const bool parents = op != vwire::kTransExists && r.u8() != 0;
    if (!r.done()) return drop(c, "malformed transaction request");
    Trans *t = own_trans(c, th, rid);
    if (t == nullptr) return;
    Steps steps;
    std::string why;
    if (!vdata::resolve(g.schema, *t->cand, {}, path, &steps, &why)) return reply(c, rid, VARDIS_ERR_BADPATH, why);
    if (op == vwire::kTransExists) {
        // A list named without keys exists if it has at least one entry; other paths are looked up
        // as a node.
        const bool list = !steps.empty() && steps.back().node->kind == vschema::kList && !steps.back().keyed;
        const bool there = list ? vdata::count(*t->cand, steps) > 0 : vdata::find(*t->cand, steps) != nullptr;
        Writer w = result(rid, 0, "");
        w.u8(there);
        return send_to(c, w.finish());
    }
    if (t->applying || t->applied || t->owner != c->id) {
        return reply(c, rid, VARDIS_ERR_BADSTATE, "the transaction can no longer change");
    }
    Edit e;
    e.op = op;
    e.steps = steps;
    e.parents = parents;
    if (op == vwire::kTransSet) {
        const Node &leaf = *steps.back().node;
        if (leaf.kind != vschema::kLeaf || leaf.type == vschema::kEmpty) {
            return reply(c, rid, VARDIS_ERR_BADTYPE, vschema::show(steps) + " is not a leaf with a value");
        }
        if (!vschema::parse_value(text, leaf.type, false, &e.v, &why)) {
            return reply(c, rid, VARDIS_ERR_BADTYPE, vschema::show(steps) + ": " + why);
        }
    }
    int code = 0;
    // Tried on the candidate first and recorded only on success, so the list replayed at commit
    // holds edits that worked at least once. The session learns of a bad edit here and not at
    // apply time.
    if (!replay(*t->cand, e, &code, &why)) return reply(c, rid, code, why);
    t->edits.push_back(std::move(e));
    reply(c, rid);
}

// ---- Configuration reads ----

void on_read(Conn *c, Reader &r, uint8_t type) {
    const uint32_t rid = r.u32();
    if (type == vwire::kSetNamespace) {
        const uint32_t ns = r.u32();
        if (!r.done()) return drop(c, "malformed request");
        if (g.schema.find_namespace(ns) == nullptr)
            return reply(c, rid, VARDIS_ERR_BADPATH, "no namespace " + std::to_string(ns));
        c->ns = ns;
        return reply(c, rid);
    }
    const std::string path = r.str(vwire::kMaxPath);
    if (!r.done()) return drop(c, "malformed request");
    Steps steps;
    std::string why;
    if (!vdata::resolve(g.schema, *g.running, c->cwd, path, &steps, &why))
        return reply(c, rid, VARDIS_ERR_BADPATH, why);
    const Node *n = steps.empty() ? &g.schema.root() : steps.back().node;
    const bool list = n->kind == vschema::kList && !steps.empty() && !steps.back().keyed;
    // A list without keys is no single node, so it is not looked up; the cases below count its
    // entries or refuse it.
    const DNode *d = list ? nullptr : vdata::find(*g.running, steps);
    Writer w = result(rid, 0, "");
    switch (type) {
    case vwire::kCd:
        if (list) return reply(c, rid, VARDIS_ERR_BADPATH, "name an entry of the list " + vschema::show(steps));
        // A plain container may be entered though it holds nothing yet. List entries and presence
        // containers have to exist, because their existence is itself data.
        if (d == nullptr && (n->kind != vschema::kContainer || n->presence)) {
            return reply(c, rid, VARDIS_ERR_NOEXISTS, vschema::show(steps) + " does not exist");
        }
        c->cwd = steps;
        return reply(c, rid);
    case vwire::kExists:
        w.u8(list ? vdata::count(*g.running, steps) > 0 : d != nullptr);
        return send_to(c, w.finish());
    case vwire::kNumInstances:
        if (!list) return reply(c, rid, VARDIS_ERR_BADPATH, vschema::show(steps) + " is not a list");
        w.i32(vdata::count(*g.running, steps));
        return send_to(c, w.finish());
    default:  // kGet
        if (n->kind != vschema::kLeaf || n->type == vschema::kEmpty) {
            return reply(c, rid, VARDIS_ERR_BADTYPE, vschema::show(steps) + " is not a leaf with a value");
        }
        if (d == nullptr) return reply(c, rid, VARDIS_ERR_NOEXISTS, vschema::show(steps) + " is not set");
        w.value(d->value);
        return send_to(c, w.finish());
    }
}

// ---- Dispatch ----

// The id and the resolved path of a request that names one path; false
// when answered already (a bad path) or the sender dropped.
bool path_request(Conn *c, Reader &r, uint32_t *rid, Steps *steps) {
    *rid = r.u32();
    const std::string path = r.str(vwire::kMaxPath);
    if (!r.done()) {
        drop(c, "malformed request");
        return false;
    }
    std::string why;
    if (vdata::resolve(g.schema, *g.running, {}, path, steps, &why)) return true;
    reply(c, *rid, VARDIS_ERR_BADPATH, why);
    return false;
}

// Returns the oldest unread change set without removing it. Reading takes place on another
// connection than the subscription's, so the two are matched by the process id of the socket's
// peer. An empty queue gives an empty set.
void on_diff(Conn *c, Reader &r) {
    const uint32_t rid = r.u32(), id = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    Sub *s = find_sub(id);
    Conn *owner = s != nullptr ? conn(s->conn) : nullptr;
    if (owner == nullptr || owner->pid != c->pid)
        return reply(c, rid, VARDIS_ERR_BADSTATE, "no subscription " + std::to_string(id) + " of this process");
    Writer w = result(rid, 0, "");
    vwire::encode(w, s->pending.empty() ? std::vector<vwire::Change>{} : s->pending.front());
    return send_to(c, w.finish());
}

void on_user_session(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    c->user = r.str(vwire::kMaxName);
    // The fields after the user name are read to get past them and not kept. Up to 64 strings may
    // follow the count; a count of 65 drops the connection.
    r.str(vwire::kMaxName);
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && i < 64 && r.ok(); ++i) r.str(vwire::kMaxName);
    if (!r.done() || n > 64) return drop(c, "malformed request");
    return reply(c, rid);
}

// Opens a transaction on a copy of the running configuration. Taking it holds no lock: other
// sessions may commit meanwhile, which start_commit deals with by replaying the edits.
void on_start_trans(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    const int32_t db = r.i32(), mode = r.i32();
    r.str(vwire::kMaxPath);
    if (!r.done()) return drop(c, "malformed request");
    if (db != 2 || (mode != 1 && mode != 2))
        return reply(c, rid, VARDIS_ERR_ARGS, "only the running datastore (2), read (1) or read-write (2)");
    Trans t;
    t.th = g.next_th++;
    t.owner = c->id;
    t.cand = g.running->clone();
    const uint32_t th = t.th;
    g.trans.emplace(th, std::move(t));
    Writer w = result(rid, 0, "");
    w.u32(th);
    return send_to(c, w.finish());
}

void on_trans_namespace(Conn *c, Reader &r) {
    const uint32_t rid = r.u32(), th = r.u32(), ns = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    Trans *t = own_trans(c, th, rid);
    if (t == nullptr) return;
    if (g.schema.find_namespace(ns) == nullptr)
        return reply(c, rid, VARDIS_ERR_BADPATH, "no namespace " + std::to_string(ns));
    t->ns = ns;
    return reply(c, rid);
}

// The session's transaction a request names, or end() once refused.
std::map<uint32_t, Trans>::iterator session_trans(Conn *c, uint32_t rid, uint32_t th) {
    auto it = g.trans.find(th);
    if (it == g.trans.end() || it->second.owner != c->id) {
        reply(c, rid, VARDIS_ERR_BADSTATE, "no transaction " + std::to_string(th) + " in this session");
        return g.trans.end();
    }
    return it;
}

void on_apply(Conn *c, Reader &r) {
    const uint32_t rid = r.u32(), th = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    auto it = session_trans(c, rid, th);
    if (it == g.trans.end()) return;
    if (it->second.applying || it->second.applied)
        return reply(c, rid, VARDIS_ERR_BADSTATE, "the transaction is applied already");
    // Set before the commit is queued, since it may wait behind others and the edits must stay as
    // they were when the session asked.
    it->second.applying = true;
    const uint64_t session = c->id;
    // The session gets its answer from the commit's end. If no commit is in progress, next_commit
    // starts this one before returning.
    g.commits.push_back([session, rid, th] { start_commit(session, rid, th); });
    return next_commit();
}

void on_finish(Conn *c, Reader &r) {
    const uint32_t rid = r.u32(), th = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    auto it = session_trans(c, rid, th);
    if (it == g.trans.end()) return;
    if (it->second.applying) return reply(c, rid, VARDIS_ERR_BADSTATE, "the transaction is being applied");
    g.trans.erase(it);
    return reply(c, rid);
}

void on_end_user_session(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    for (auto it = g.trans.begin(); it != g.trans.end();) {
        // A transaction being applied is passed over, because its commit looks it up again by
        // handle.
        it = it->second.owner == c->id && !it->second.applying ? g.trans.erase(it) : std::next(it);
    }
    c->user.clear();
    return reply(c, rid);
}

void on_attach(Conn *c, Reader &r, uint8_t type) {
    const uint32_t rid = r.u32();
    const uint32_t ns = type == vwire::kAttach ? r.u32() : 0;
    const uint32_t th = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    auto it = g.trans.find(th);
    // Detaching does not look at the transaction, so it succeeds also after the commit has ended
    // and end_commit has removed the handle.
    if (type == vwire::kDetach) {
        c->attached.erase(th);
        return reply(c, rid);
    }
    if (it == g.trans.end() || !it->second.applying)
        return reply(c, rid, VARDIS_ERR_BADSTATE, "transaction " + std::to_string(th) + " is not being validated");
    if (ns != 0 && g.schema.find_namespace(ns) == nullptr)
        return reply(c, rid, VARDIS_ERR_BADPATH, "no namespace " + std::to_string(ns));
    c->attached.insert(th);
    return reply(c, rid);
}

void on_schema(Conn *c, Reader &r) {
    uint32_t rid;
    Steps steps;
    if (!path_request(c, r, &rid, &steps)) return;
    Writer w = result(rid, 0, "");
    w.keypath(vschema::to_keypath(steps));
    vschema::encode(w, steps.empty() ? g.schema.root() : *steps.back().node);
    return send_to(c, w.finish());
}

// Returns a subtree of the running configuration. A path that touches operational data anywhere is
// refused, since those values are with the clients and not in g.running.
void on_config(Conn *c, Reader &r) {
    uint32_t rid;
    Steps steps;
    if (!path_request(c, r, &rid, &steps)) return;
    for (const vschema::Step &st : steps) {
        if (st.node->oper)
            return reply(c, rid, VARDIS_ERR_BADPATH, vschema::show(steps) + " is operational data, not configuration");
    }
    vwire::Tree t;
    if (!vdata::to_tree(*g.running, steps, &t)) {
        const Node *n = steps.empty() ? nullptr : steps.back().node;
        // A plain container without content is not an error and is answered as an empty tree.
        // Other missing nodes are reported as not existing.
        if (n == nullptr || n->kind != vschema::kContainer || n->presence) {
            return reply(c, rid, VARDIS_ERR_NOEXISTS, vschema::show(steps) + " does not exist");
        }
        t.name = n->name;  // an empty container
        t.tag = n->tag;
    }
    Writer w = result(rid, 0, "");
    vwire::encode(w, t);
    return send_to(c, w.finish());
}

struct RegRow {
    std::string kind, name, client, range;
    uint32_t pid;
};

RegRow reg_row(std::string kind, std::string name, uint64_t owner, std::string range) {
    Conn *o = conn(owner);
    return {std::move(kind), std::move(name), o != nullptr ? o->name : "?", std::move(range),
            o != nullptr ? o->pid : 0};
}

// Gives text such as "<list path> 1 .. 10", or an empty string for an unranged registration.
std::string callpoint_range(const CpReg &reg) {
    if (!reg.ranged) return "";
    std::string range = vschema::show(reg.range) + " ";
    for (const Value &v : reg.lower) range += v.show() + " ";
    range += "..";
    for (const Value &v : reg.upper) range += " " + v.show();
    return range;
}

// Lists the registrations for display, including those that get no requests because their
// connection is not activated yet; these are marked as inactive.
void on_registrations(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    std::vector<RegRow> rows;
    for (const CpReg &reg : g.cps) {
        rows.push_back(reg_row(active_conn(reg.conn) ? "callpoint" : "callpoint (inactive)", reg.name, reg.conn,
                               callpoint_range(reg)));
    }
    for (const auto &[name, p] : g.actions) rows.push_back(reg_row("actionpoint", name, p.conn, ""));
    for (const auto &[name, p] : g.valpoints) rows.push_back(reg_row("valpoint", name, p.conn, ""));
    for (const Sub &s : g.subs) {
        rows.push_back(
            reg_row(s.active ? "subscription" : "subscription (inactive)", vschema::show(s.root), s.conn, ""));
    }
    Writer w = result(rid, 0, "");
    w.u32(static_cast<uint32_t>(rows.size()));
    for (const RegRow &row : rows) w.str(row.kind).str(row.name).str(row.client).u32(row.pid).str(row.range);
    return send_to(c, w.finish());
}

void on_session(Conn *c, Reader &r, uint8_t type) {
    switch (type) {
    case vwire::kSetNamespace:
    case vwire::kCd:
    case vwire::kExists:
    case vwire::kNumInstances:
    case vwire::kGet:
        return on_read(c, r, type);
    case vwire::kDiff:
        return on_diff(c, r);
    case vwire::kUserSession:
        return on_user_session(c, r);
    case vwire::kStartTrans:
        return on_start_trans(c, r);
    case vwire::kTransNamespace:
        return on_trans_namespace(c, r);
    case vwire::kTransExists:
    case vwire::kTransCreate:
    case vwire::kTransDelete:
    case vwire::kTransSet:
        return on_trans_edit(c, r, type);
    case vwire::kApply:
        return on_apply(c, r);
    case vwire::kFinish:
        return on_finish(c, r);
    case vwire::kEndUserSession:
        return on_end_user_session(c, r);
    case vwire::kAttach:
    case vwire::kDetach:
        return on_attach(c, r, type);
    case vwire::kSchema:
        return on_schema(c, r);
    case vwire::kOper:
        return on_oper(c, r);
    case vwire::kAction:
        return on_action(c, r);
    case vwire::kConfig:
        return on_config(c, r);
    case vwire::kRegistrations:
        return on_registrations(c, r);
    default:
        return drop(c, "unknown message " + std::to_string(type));
    }
}

void on_hello(Conn *c, Reader &r) {
    std::string name = r.str(vwire::kMaxName);
    r.u32();  // the pid it claims; the socket's credentials count
    if (!r.done()) return drop(c, "malformed hello");
    c->name = name.empty() ? "?" : name;
}

// From here on, requests are routed to this connection. eligible, on_action and start_commit pass
// over clients without it, so a client can make its registrations first and start serving when it
// is ready.
void on_oper_activate(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    c->disconnect_on_replace = r.u8() != 0;
    if (!r.done()) return drop(c, "malformed request");
    c->oper_active = true;
    return reply(c, rid);
}

void on_subscribe(Conn *c, Reader &r) {
    const uint32_t rid = r.u32(), ns = r.u32();
    const std::string path = r.str(vwire::kMaxPath);
    const int32_t prio = r.i32();
    if (!r.done()) return drop(c, "malformed request");
    const Node *root = g.schema.find_namespace(ns);
    Steps steps;
    std::string why;
    if (root == nullptr) return reply(c, rid, VARDIS_ERR_BADPATH, "no namespace " + std::to_string(ns));
    if (!vdata::resolve(g.schema, *g.running, {}, path, &steps, &why)) return reply(c, rid, VARDIS_ERR_BADPATH, why);
    // Subscriptions cover configuration alone, as change sets come from comparing two
    // configuration trees. The subtree must also belong to the namespace given.
    if (steps.empty() || steps.back().node->ns != ns || steps.back().node->oper) {
        return reply(c, rid, VARDIS_ERR_BADPATH, path + " is not configuration of namespace " + std::to_string(ns));
    }
    if (c->regs >= kMaxRegsPerConn) return reply(c, rid, VARDIS_ERR_TOOBIG, "too many registrations");
    c->regs++;
    Sub s;
    s.id = g.next_sub++;
    s.conn = c->id;
    s.ns = ns;
    s.root = steps;
    s.prio = prio;
    const uint32_t id = s.id;
    g.subs.push_back(std::move(s));
    Writer w = result(rid, 0, "");
    w.u32(id);
    return send_to(c, w.finish());
}

void on_conf_state(Conn *c, Reader &r, uint8_t type) {
    const uint32_t rid = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    if (type == vwire::kConfShutdown) {
        g.subs.erase(std::remove_if(g.subs.begin(), g.subs.end(), [&](const Sub &s) { return s.conn == c->id; }),
                     g.subs.end());
        return reply(c, rid);
    }
    // Answered before the notifications go out, so the client has its result before the first
    // kSubNotify arrives.
    reply(c, rid);
    for (Sub &s : g.subs) {
        if (s.conn != c->id || s.active) continue;
        s.active = true;
        // The empty set makes the client read once though nothing has changed, so that it starts
        // from the current configuration. Subscriptions already active are skipped and do not get
        // this twice.
        push_changes(s, {});  // the first reading
    }
}

void on_vmx_activate(Conn *c, Reader &r) {
    const uint32_t rid = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    reply(c, rid);
    return send_to(c, Writer(vwire::kVmxActivated).finish());
}

void on_reply(Conn *c, Reader &r, uint8_t type, const std::string &payload) {
    const uint32_t rid = r.u32();
    auto it = g.pending.find(rid);
    // The target is compared as well as the id, since ids come from one shared counter: a client
    // can end only the requests that were sent to it.
    if (it == g.pending.end() || it->second.target != c->id) return;  // late, or for a request that is gone
    Answer a;
    a.ok = true;
    a.type = type;
    a.payload = payload;
    return finish_pending(rid, a);
}

// Releases the set the subscriber has read and announces the next one if there is any. The
// sequence per set is kSubNotify, kDiff, kSubDone.
void on_sub_done(Conn *c, Reader &r) {
    const uint32_t id = r.u32();
    if (!r.done()) return drop(c, "malformed request");
    Sub *s = find_sub(id);
    if (s == nullptr || s->conn != c->id) return;
    if (!s->pending.empty()) s->pending.pop_front();
    s->notified = false;
    return notify(*s);
}

void on_handle(Conn *c, Reader &r, uint8_t type, const std::string &payload) {
    switch (type) {
    case vwire::kHello:
        return on_hello(c, r);
    case vwire::kRegCallpoint:
        return on_reg_callpoint(c, r);
    case vwire::kRegAction:
        return on_reg_point(c, r, true);
    case vwire::kRegValpoint:
        return on_reg_point(c, r, false);
    case vwire::kOperActivate:
        return on_oper_activate(c, r);
    case vwire::kSubscribe:
        return on_subscribe(c, r);
    case vwire::kConfActivate:
    case vwire::kConfShutdown:
        return on_conf_state(c, r, type);
    case vwire::kVmxActivate:
        return on_vmx_activate(c, r);
    case vwire::kReplyNextKey:
    case vwire::kReplyTagValues:
    case vwire::kReplyValue:
    case vwire::kReplyNotFound:
    case vwire::kReplyError:
    case vwire::kReplyAction:
    case vwire::kReplyStatus:
        return on_reply(c, r, type, payload);
    case vwire::kSubDone:
        return on_sub_done(c, r);
    default:
        return on_session(c, r, type);
    }
}

void on_message(Conn *c, const std::string &payload) {
    // A message of whatever type meets the first-message deadline. Being 0, it is then ignored by
    // arm_timer and on_timer.
    c->first_by = 0;
    Reader r(payload);
    const uint8_t type = r.u8();
    on_handle(c, r, type, payload);
}

// Drops the requests a connection waits for, telling an action's client to
// stop.
void drop_waited(const std::vector<uint32_t> &waited) {
    for (uint32_t rid : waited) {
        auto p = g.pending.find(rid);
        if (p == g.pending.end()) continue;
        if (p->second.action) {
            if (Conn *t = conn(p->second.target)) send_to(t, Writer(vwire::kActionAbort).u32(rid).finish());
        }
        // Erased without running done: the session that would get the result is gone.
        g.pending.erase(p);
    }
}

// Removes one dropped connection for good. Its registrations go first, so that the continuations
// run at the end cannot pick it again, and those run last, when the connection is no longer in
// g.conns.
void reap_one(std::map<uint64_t, std::unique_ptr<Conn>>::iterator it) {
    const uint64_t id = it->first;
    Conn *c = it->second.get();
    g.cps.erase(std::remove_if(g.cps.begin(), g.cps.end(), [&](const CpReg &r) { return r.conn == id; }), g.cps.end());
    for (auto *table : {&g.actions, &g.valpoints}) {
        for (auto p = table->begin(); p != table->end();) p = p->second.conn == id ? table->erase(p) : std::next(p);
    }
    g.subs.erase(std::remove_if(g.subs.begin(), g.subs.end(), [&](const Sub &s) { return s.conn == id; }),
                 g.subs.end());
    for (auto t = g.trans.begin(); t != g.trans.end();) {
        // A transaction in a commit is left alone here; the commit's continuation sees that the
        // session is gone and ends it.
        t = t->second.owner == id && !t->second.applying ? g.trans.erase(t) : std::next(t);
    }
    // Collected before anything is ended, as ending requests changes g.pending. A request this
    // connection made to itself is in both lists: drop_waited erases it, and finish_pending then
    // finds nothing.
    std::vector<uint32_t> owed, waited;
    for (const auto &[rid, p] : g.pending) {
        if (p.target == id) owed.push_back(rid);
        if (p.from == id) waited.push_back(rid);
    }
    drop_waited(waited);
    // Taken while the connection still exists, for the messages at the end of this function.
    const std::string name = who(c);
    // Unwatched before it is closed. After close the number may belong to a new socket, and the
    // loop must not hold the old watch for it.
    loopa_unwatch_fd(g.loop, c->fd);
    close(c->fd);
    g.by_fd.erase(c->fd);
    g.conns.erase(it);
    for (uint32_t rid : owed) finish_pending(rid, no_answer(name + " went away before answering"));
}

// Takes the dropped connections out: their registrations, subscriptions,
// transactions and the requests they owe or wait for.
void reap() {
    // The list can grow while it is worked on, because a continuation may send to another client
    // and drop it. An id is therefore taken off before it is handled, and the loop runs until none
    // is left.
    while (!g.doomed.empty()) {
        const uint64_t id = g.doomed.back();
        g.doomed.pop_back();
        auto it = g.conns.find(id);
        if (it != g.conns.end()) reap_one(it);
    }
    arm_timer();
}

void on_conn(int fd, uint16_t events, void *) {
    auto id = g.by_fd.find(fd);
    Conn *c = id == g.by_fd.end() ? nullptr : conn(id->second);
    if (c == nullptr) return;
    if (events & LOOPA_EV_WRITE) flush(c);
    if (!c->dead && (events & (LOOPA_EV_READ | LOOPA_EV_ERROR))) {
        // A peer that has closed may still have complete messages in the buffer. They are handled
        // before alive is looked at, so a last request sent just before closing is not lost.
        const bool alive = c->in.fill(fd);
        std::string payload;
        int rc;
        while (!c->dead && (rc = c->in.next(&payload)) == 1) on_message(c, payload);
        if (!c->dead && rc < 0) drop(c, "a message of a bad length");
        if (!c->dead && !alive) drop(c, "");
    }
    // The one place in this handler where connections are freed. Below this line c may no longer
    // exist.
    reap();
}

void on_accept(int fd, uint16_t, void *) {
    int cfd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cfd < 0) return;
    if (g.conns.size() >= kMaxConns) {
        fprintf(stderr, "vardisd: refused a connection: %zu clients already\n", g.conns.size());
        close(cfd);
        return;
    }
    auto c = std::make_unique<Conn>();
    c->id = g.next_conn++;
    c->fd = cfd;
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    // The kernel supplies this pid for a Unix socket's peer. The pid in the hello message is read
    // past, and on_diff relies on this one.
    if (getsockopt(cfd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) c->pid = static_cast<uint32_t>(cred.pid);
    if (loopa_watch_fd(g.loop, cfd, LOOPA_EV_READ, on_conn, nullptr) != 0) {
        close(cfd);
        return;
    }
    c->first_by = now_ms() + g.handshake_ms;
    g.by_fd[cfd] = c->id;
    g.conns.emplace(c->id, std::move(c));
    arm_timer();
}

void on_signal(int fd, uint16_t, void *) {
    struct signalfd_siginfo si;
    if (read(fd, &si, sizeof si) != sizeof si) return;
    // Ends loopa_block in main, which then closes the sockets and removes the socket's path.
    loopa_destroy(g.loop);
}

int usage(FILE *to, int code) {
    fprintf(to,
            "usage: vardisd [-s <schema file or folder>]...\n"
            "The management agent. Schema from the -s files and folders, else from\n"
            "$VARDIS_SCHEMA_DIR (default /etc/vardis/schema, under $FABRIC_ROOT).\n"
            "Listens on $VARDIS_SOCKET (default /run/vardis/vardisd.sock, under $FABRIC_ROOT).\n");
    return code;
}

// Loads the sources into the one schema, in the order given, and stops at the first that fails. A
// folder is left to load_dir; a file is read whole and parsed.
bool load_schema(const std::vector<std::string> &sources) {
    std::string why;
    for (const std::string &src : sources) {
        struct stat st;
        if (stat(src.c_str(), &st) != 0) {
            fprintf(stderr, "vardisd: %s: %s\n", src.c_str(), strerror(errno));
            return false;
        }
        bool ok;
        if (S_ISDIR(st.st_mode)) {
            ok = g.schema.load_dir(src, &why);
        } else {
            std::string text;
            FILE *f = fopen(src.c_str(), "re");
            char buf[4096];
            size_t n;
            while (f != nullptr && (n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            if (f != nullptr) fclose(f);
            ok = f != nullptr && g.schema.load(text, src, &why);
            if (f == nullptr) why = src + ": cannot read";
        }
        if (!ok) {
            fprintf(stderr, "vardisd: bad schema: %s\n", why.c_str());
            return false;
        }
    }
    return true;
}

// The -s sources; the exit code when main ends here, else -1.
int parse_args(int argc, char **argv, std::vector<std::string> *sources) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return usage(stdout, 0);
        if (strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            sources->push_back(argv[++i]);
        } else {
            return usage(stderr, 2);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> sources;
    const int done = parse_args(argc, argv, &sources);
    if (done >= 0) return done;
    if (sources.empty()) {
        const char *dir = getenv("VARDIS_SCHEMA_DIR");
        // A value that does not start with "/" counts as not set. Paths given with -s are used as
        // they are, without fabric_path.
        sources.push_back(fabric_path(dir != nullptr && dir[0] == '/' ? dir : "/etc/vardis/schema"));
    }
    // The schema comes before the stored configuration, since the stored edits are checked against
    // it.
    if (!load_schema(sources)) return 1;
    g.store = vstore::path();
    std::vector<std::string> skipped;
    std::string why;
    if (!vstore::load(g.schema, g.store, &g.running, &skipped, &why)) {
        const std::string aside = g.store + ".bad";
        // Moving the file away keeps the next commit from overwriting it. If the move fails, the
        // agent starts all the same and the message just leaves out the new name.
        const bool moved = rename(g.store.c_str(), aside.c_str()) == 0;
        fprintf(stderr, "vardisd: %s; starting with an empty configuration%s\n", why.c_str(),
                moved ? (", the file kept as " + aside).c_str() : "");
    }
    for (const std::string &s : skipped) fprintf(stderr, "vardisd: %s: left out: %s\n", g.store.c_str(), s.c_str());
    g.call_ms = vwire::call_timeout_ms();
    g.handshake_ms = vwire::handshake_ms();

    signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    // Blocked before the signalfd is made. An unblocked SIGTERM would end the process by its
    // default action, without the cleanup at the end of main, and would not show up on the
    // descriptor.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    g.timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    g.path = vwire::socket_path();
    g.listen_fd = vwire::listen_socket(g.path, true);
    if (g.listen_fd < 0) {
        fprintf(stderr, "vardisd: cannot listen on %s: %s\n", g.path.c_str(), strerror(errno));
        return 1;
    }
    g.loop = loopa_create("vardisd-loopa", 0);
    if (g.loop == nullptr || sfd < 0 || g.timer_fd < 0 ||
        loopa_watch_fd(g.loop, sfd, LOOPA_EV_READ, on_signal, nullptr) != 0 ||
        loopa_watch_fd(g.loop, g.timer_fd, LOOPA_EV_READ, on_timer, nullptr) != 0 ||
        loopa_watch_fd(g.loop, g.listen_fd, LOOPA_EV_READ, on_accept, nullptr) != 0) {
        fprintf(stderr, "vardisd: no event loop\n");
        return 1;
    }
    ktrail_open_internal(&g.info, "vardisd_info", 65536, 8, "platform/vardis", "vardisd", nullptr);
    ktrail_open_internal(&g.error, "vardisd_error", 65536, 8, "platform/vardis", "vardisd", nullptr);
    KTRAIL_TRACE(g.info, kTpListen, "s", "vardisd: listening on %s\n", g.path.c_str());
    // The trails were not open yet when the file was loaded, so what went wrong then is recorded
    // now. why is still empty if the load succeeded.
    if (!why.empty() || !skipped.empty()) {
        KTRAIL_TRACE(g.error, kTpStore, "sd", "vardisd: stored configuration %s: %d edit(s) left out, or unreadable\n",
                     g.store.c_str(), static_cast<int>(skipped.size()));
    }
    printf("LISTEN %s\n", g.path.c_str());
    // Flushed because output to a pipe is buffered in blocks, and a program that waits for the
    // LISTEN line would otherwise not see it while the agent runs.
    fflush(stdout);

    loopa_block(g.loop);
    for (auto &[id, c] : g.conns) close(c->fd);
    close(g.listen_fd);
    // The path of a Unix socket outlives the descriptor, so it is removed here; otherwise a dead
    // socket file would be left behind.
    unlink(g.path.c_str());
    close(sfd);
    close(g.timer_fd);
    ktrail_close(g.info);
    ktrail_close(g.error);
    return 0;
}
