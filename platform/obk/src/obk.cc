// The operational-data library (see obk.h): a handle's connection to the
// agent, its registrations and the dispatch of the agent's requests to the
// callbacks.
#include "obk.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "request.hpp"
#include "wire.hpp"

namespace {

using vwire::Reader;
using vwire::Value;
using vwire::Writer;

enum : uint32_t { kTpConnect = 1, kTpLost, kTpRefused, kTpError };

using Handle = obk_handle_s;

// A data or action request being answered.
struct Req {
    // The reply functions get a pointer to r and req_send casts its owner back to Req, so a Req
    // must stay at one address from new_req until it is answered or dropped. It is therefore held
    // by unique_ptr and never copied.
    vwire::Request r;  // first: the reply calls find the request through it
    vardis_trans_ctx_t tctx{};
    vardis_user_info_t uinfo{};
    Handle *h = nullptr;
    // The handle's session number when the request arrived. A mismatch in req_send means the
    // connection that asked is gone.
    uint64_t session = 0;
    // True while the Req is owned by a function on the stack, false once settle has taken over. It
    // decides whether req_send may erase the entry in open.
    bool in_callback = true;
    std::string point;  // the actionpoint of an action
};

// A transaction being validated.
struct ValTrans {
    vwire::Request r;
    vardis_trans_ctx_t tctx{};
};

// A callpoint as it was registered, kept so that on_timer can register it again on a new
// connection. For a range, lower and upper have the same length, one value for each key; otherwise
// both are empty and path is not sent.
struct CpRec {
    obk_data_cbs_t cbs;
    bool ranged = false;
    std::vector<Value> lower, upper;
    std::string path;
};

// A subscription kept across connections. An id of 0 means not subscribed at the moment:
// conf_activate subscribes just those entries, and on_sub_notify never matches them.
struct SubRec {
    void *opaque = nullptr;
    obk_sub_cb_t cb = nullptr;
    uint32_t ns = 0;
    std::string path;
    uint32_t id = 0;  // the agent's, while subscribed
};

// Monotonic, so that setting the wall clock neither shortens nor stretches a wait. 3 s and
// 250000000 ns give 3250.
int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Read again each time the retry is armed. A value outside 1 to 3600000 is not clamped but
// replaced by the default: "250" gives 250, while "abc" (parsed as 0) and "7200000" both give
// 1000.
int retry_ms() {
    const char *v = getenv("VARDIS_RETRY_MS");
    long ms = v != nullptr ? strtol(v, nullptr, 10) : 0;
    return ms > 0 && ms <= 3600000 ? static_cast<int>(ms) : 1000;
}

}  // namespace

// The state of one handle. An fd of -1 means disconnected; the callbacks, cps, actions, valpoints
// and subs outlive a connection, while backlog, open, vals, the subscription ids and the two
// session sockets belong to one connection and are dropped when it ends.
struct obk_handle_s {
    loopa_t *loop = nullptr;
    std::string name;
    ktrail_hdl_t trace = nullptr;
    int fd = -1;
    vwire::FrameIn in;
    std::deque<std::string> backlog;  // requests that came while a call waited
    uint32_t next_rid = 1;
    // Raised by connect_handle and again by lost. From 1 the first connection makes it 2, its loss
    // 3 and the next connection 4, so a request taken at 2 can never be answered on a later
    // connection.
    uint64_t session = 1;  // changes with every connection
    int sync_mode = 2, verbosity = 0, priority = 0;
    bool disconnect_on_replace = false;
    obk_abc_cb_t abc = nullptr;
    obk_error_cb_t error = nullptr;
    obk_shutdown_cb_t conf_shutdown = nullptr, oper_shutdown = nullptr;
    obk_trans_cb_t val_init = nullptr, val_stop = nullptr;
    obk_vmx_activated_cb_t vmx_activated = nullptr;
    std::vector<CpRec> cps;
    std::vector<obk_action_cbs_t> actions;
    std::vector<obk_valpoint_cbs_t> valpoints;
    std::vector<SubRec> subs;
    // Each is set once the agent has accepted the activation, and on_timer repeats the activations
    // whose flag is set. A refused activation is thus not retried after a reconnect.
    bool oper_active = false, conf_active = false, vmx_active = false;
    bool replaced = false, destroyed = false, drain_queued = false;
    // The number of drain calls running for this handle. While it is above 0, obk_handle_destroy
    // just marks the handle, and the outermost drain frees it.
    int dispatching = 0;
    int subsock = -1, datasock = -1;
    int timer_fd = -1;
    // Requests whose callback returned VARDIS_DELAYED_RESPONSE, by the agent's request id, until
    // they are answered, aborted or dropped with the connection.
    std::map<uint32_t, std::unique_ptr<Req>> open;
    std::map<uint32_t, std::unique_ptr<ValTrans>> vals;
};

namespace {

// Handles created and not yet freed. Queued loop items and code that has just run a callback may
// hold a pointer to a freed handle; looking the pointer up here does not read through it.
std::set<Handle *> &live() {
    static std::set<Handle *> handles;
    return handles;
}

uint64_t err(int code) { return OBK_ERR(code); }

// The order matters: membership in live() is tested before destroyed is read, because h may
// already have been freed.
bool usable(Handle *h) { return h != nullptr && live().count(h) != 0 && !h->destroyed; }

void lost(Handle *h);
void drain(Handle *h);

// Returns false when disconnected or when the message is empty. A failed write ends the connection
// through lost, so after false the caller must expect fd to be -1; the handle itself still exists.
bool write_msg(Handle *h, const std::string &msg) {
    if (h->fd < 0 || msg.empty()) return false;
    if (vwire::write_all(h->fd, msg)) return true;
    lost(h);
    return false;
}

// Serves, on a later turn, what a call left waiting: the backlog and what
// was read with its answer.
void queue_drain(Handle *h) {
    // Several calls in one turn share one queued item. The flag is cleared before drain runs, so
    // that a callback making another call can queue the next one.
    if (h->drain_queued) return;
    h->drain_queued = true;
    loopa_delayed_ev_item_enqueue(
        h->loop,
        [](void *arg) {
            Handle *hh = static_cast<Handle *>(arg);
            if (live().count(hh) == 0) return;
            hh->drain_queued = false;
            drain(hh);
        },
        h);
}

// A request on the handle's connection and its answer; other messages that
// come meanwhile wait in the backlog. 0 and the answer's code in *code, or
// the failure.
uint64_t call(Handle *h, uint32_t rid, const std::string &msg, vwire::Result *res) {
    if (h->fd < 0) return err(VARDIS_ERR_PROTO);
    // An empty message stands for one that could not be built within the size limit. It is refused
    // before anything is sent, and the connection stays up.
    if (msg.empty()) return err(VARDIS_ERR_TOOBIG);
    if (!write_msg(h, msg)) return err(VARDIS_ERR_PROTO);
    // The deadline is fixed once for the whole wait. With a timeout of 5000 ms and an unrelated
    // message after 3000 ms, the next poll waits at most 2000 ms more, so a stream of requests
    // cannot postpone it.
    const int64_t end = now_ms() + vwire::session_timeout_ms();
    for (;;) {
        std::string p;
        int rc;
        // Whole messages already in the buffer are taken before polling. The socket would not
        // become readable again for bytes that were read earlier.
        while ((rc = h->in.next(&p)) == 1) {
            Reader r(p);
            const uint8_t type = r.u8();
            const uint32_t got = r.u32();
            if (type == vwire::kResult && got == rid) {
                res->code = r.i32();
                res->text = r.str();
                res->payload = std::move(p);
                // Frames behind the answer may already sit in h->in, and requests may have gone to
                // the backlog. No socket event need follow for either, so without this they could
                // wait until the agent sends something else.
                queue_drain(h);
                return r.ok() ? 0 : err(VARDIS_ERR_PROTO);
            }
            // Callbacks are not run from here. The caller may be in the middle of a callback or of
            // a loop over the registration lists, which a nested callback could change.
            h->backlog.push_back(std::move(p));
        }
        // A broken stream and a passed deadline end alike: the connection is given up, and the
        // retry registers everything again.
        const int64_t left = end - now_ms();
        if (rc < 0 || left <= 0) {
            lost(h);
            return err(VARDIS_ERR_PROTO);
        }
        struct pollfd pf = {h->fd, POLLIN, 0};
        if (poll(&pf, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            lost(h);
            return err(VARDIS_ERR_PROTO);
        }
        // After EINTR or a timeout revents is still 0, so nothing is read and the loop checks the
        // deadline again.
        if ((pf.revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !h->in.fill(h->fd)) {
            lost(h);
            return err(VARDIS_ERR_PROTO);
        }
    }
}

// A request whose answer is only its code.
uint64_t simple(Handle *h, Writer &w, uint32_t rid, vwire::Result *res = nullptr) {
    vwire::Result local;
    vwire::Result *r = res != nullptr ? res : &local;
    uint64_t rc = call(h, rid, w.finish(), r);
    if (rc != 0) return rc;
    if (r->code != 0) {
        KTRAIL_TRACE(h->trace, kTpRefused, "ss", "obk %s: agent refused: %s\n", h->name.c_str(), r->text.c_str());
        return err(r->code);
    }
    return 0;
}

// Opens a separate connection that introduces itself with the handle's name and process id. It is
// neither made non-blocking here nor watched by the loop, and the descriptor is not stored, so the
// caller owns it.
int session_socket(Handle *h) {
    int fd = vwire::connect_agent();
    if (fd < 0) return -1;
    Writer w(vwire::kHello);
    w.str(h->name).u32(static_cast<uint32_t>(getpid()));
    if (!vwire::write_all(fd, w.finish())) {
        close(fd);
        return -1;
    }
    return fd;
}

void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void on_fd(int fd, uint16_t events, void *ctx);
void on_timer(int fd, uint16_t events, void *ctx);

// Opens the handle's own connection. Nothing in the handle changes until the greeting is written
// and the loop watches the descriptor, so a failure leaves it disconnected as before.
// Registrations are not sent here; on_timer does that after a reconnect.
bool connect_handle(Handle *h) {
    int fd = vwire::connect_agent();
    if (fd < 0) return false;
    // on_fd reads on the loop's thread, where a blocking read would hold up everything else the
    // loop serves. call waits with poll instead.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Writer w(vwire::kHello);
    w.str(h->name).u32(static_cast<uint32_t>(getpid()));
    if (!vwire::write_all(fd, w.finish()) || loopa_watch_fd(h->loop, fd, LOOPA_EV_READ, on_fd, h) != 0) {
        close(fd);
        return false;
    }
    h->fd = fd;
    // A fresh buffer drops any partial frame of the previous connection, which would otherwise be
    // joined to the first bytes of the new one.
    h->in = vwire::FrameIn();
    h->backlog.clear();
    h->session++;
    KTRAIL_TRACE(h->trace, kTpConnect, "s", "obk %s: connected to the agent\n", h->name.c_str());
    return true;
}

// Starts a single shot, since it_interval stays zero; each failed attempt arms it again. The
// descriptor is created and watched at the first use and then kept. For 1500 ms the fields are 1 s
// and 500000000 ns.
void arm_retry(Handle *h) {
    if (h->timer_fd < 0) {
        h->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (h->timer_fd < 0 || loopa_watch_fd(h->loop, h->timer_fd, LOOPA_EV_READ, on_timer, h) != 0) {
            close_fd(&h->timer_fd);
            return;
        }
    }
    const int ms = retry_ms();
    struct itimerspec t = {};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timerfd_settime(h->timer_fd, 0, &t, nullptr);
}

// The end of a connection: what was pending goes, the application hears of
// it on a later turn, and a new connection is tried.
void lost(Handle *h) {
    // Makes repeated calls harmless. A failed write, a failed read and drain can each report the
    // same loss, but just the first queues the shutdown callbacks.
    if (h->fd < 0) return;
    loopa_unwatch_fd(h->loop, h->fd);
    close_fd(&h->fd);
    close_fd(&h->subsock);
    close_fd(&h->datasock);
    h->backlog.clear();
    h->session++;
    for (SubRec &s : h->subs) s.id = 0;
    KTRAIL_TRACE(h->trace, kTpLost, "s", "obk %s: lost the agent\n", h->name.c_str());
    // lost can be reached from inside a callback's own reply or registration call, so the requests
    // in use must survive until that callback has returned. Queuing the rest keeps them alive.
    loopa_delayed_ev_item_enqueue(
        h->loop,
        [](void *arg) {
            Handle *hh = static_cast<Handle *>(arg);
            if (live().count(hh) == 0 || hh->destroyed) return;
            if (hh->oper_shutdown != nullptr) hh->oper_shutdown();
            // A shutdown callback may destroy the handle, and outside drain that frees it at once.
            // Hence the check again after each of them, with live() first.
            if (live().count(hh) == 0 || hh->destroyed) return;
            if (hh->conf_active && hh->conf_shutdown != nullptr) hh->conf_shutdown();
            if (live().count(hh) == 0 || hh->destroyed) return;
            // Requests of the old connection can no longer be answered.
            for (auto &[rid, q] : hh->open) q->r.answered = true;
            hh->open.clear();
            hh->vals.clear();
            // No retry for a replaced handle, which would otherwise take the registration back
            // from its successor.
            if (!hh->replaced && hh->fd < 0) arm_retry(hh);
        },
        h);
}

// Sends one callpoint with a bit for each callback that is set, so the agent knows what it may ask
// for. A range adds the key count, all lower bounds, all upper bounds and the list's path, in that
// order. Also used to replay kept records.
uint64_t register_cp(Handle *h, const CpRec &c) {
    const uint32_t rid = h->next_rid++;
    Writer w(vwire::kRegCallpoint);
    const uint8_t handlers = static_cast<uint8_t>((c.cbs.get_elem != nullptr ? vwire::kHasGetElem : 0) |
                                                  (c.cbs.get_next != nullptr ? vwire::kHasGetNext : 0) |
                                                  (c.cbs.get_object != nullptr ? vwire::kHasGetObject : 0));
    w.u32(rid).str(c.cbs.callpoint).u8(handlers).u8(c.ranged);
    if (c.ranged) {
        w.u8(static_cast<uint8_t>(c.lower.size()));
        for (const Value &v : c.lower) w.value(v);
        for (const Value &v : c.upper) w.value(v);
        w.str(c.path);
    }
    return simple(h, w, rid);
}

uint64_t register_point(Handle *h, uint8_t type, const char *name) {
    const uint32_t rid = h->next_rid++;
    Writer w(type);
    w.u32(rid).str(name);
    return simple(h, w, rid);
}

uint64_t plain(Handle *h, uint8_t type) {
    const uint32_t rid = h->next_rid++;
    Writer w(type);
    w.u32(rid);
    return simple(h, w, rid);
}

// This message is what carries disconnect_on_replace, so the setter has to be called before
// activation to count for the present connection.
uint64_t oper_activate(Handle *h) {
    const uint32_t rid = h->next_rid++;
    Writer w(vwire::kOperActivate);
    w.u32(rid).u8(h->disconnect_on_replace);
    return simple(h, w, rid);
}

// Can be called again: open sockets are reused and subscriptions that have an id are skipped. If
// one is refused, the earlier ones keep their ids and a later call goes on with the rest. The
// sockets come first because the callbacks are handed both of them.
uint64_t conf_activate(Handle *h) {
    if (h->subsock < 0) h->subsock = session_socket(h);
    if (h->datasock < 0) h->datasock = session_socket(h);
    if (h->subsock < 0 || h->datasock < 0) return err(VARDIS_ERR_PROTO);
    for (SubRec &s : h->subs) {
        if (s.id != 0) continue;
        const uint32_t rid = h->next_rid++;
        Writer w(vwire::kSubscribe);
        w.u32(rid).u32(s.ns).str(s.path).i32(h->priority);
        vwire::Result res;
        uint64_t rc = simple(h, w, rid, &res);
        if (rc != 0) return rc;
        Reader r = res.rest();
        s.id = r.u32();
        if (!r.done()) return err(VARDIS_ERR_PROTO);
    }
    return plain(h, vwire::kConfActivate);
}

// The error callback may destroy the handle, so callers must not touch h afterwards without
// checking. A code of 0 does not reach the callback.
void report(Handle *h, uint64_t code) {
    KTRAIL_TRACE(h->trace, kTpError, "D", "obk: error 0x%lx\n", static_cast<unsigned long>(code));
    if (code != 0 && h->error != nullptr) h->error(h, code);
}

// A new connection: everything registered before is registered again.
void on_timer(int fd, uint16_t, void *ctx) {
    Handle *h = static_cast<Handle *>(ctx);
    uint64_t n;
    if (read(fd, &n, sizeof n) < 0 && errno != EAGAIN) return;
    // A late expiry is ignored when the handle is connected again or has been replaced.
    if (h->fd >= 0 || h->replaced) return;
    if (!connect_handle(h)) return arm_retry(h);
    // Results are collected and reported after the replay. An error callback run in between could
    // change the lists being walked or destroy the handle.
    std::vector<uint64_t> failures;
    for (const CpRec &c : h->cps) failures.push_back(register_cp(h, c));
    for (const obk_action_cbs_t &a : h->actions)
        failures.push_back(register_point(h, vwire::kRegAction, a.actionpoint));
    for (const obk_valpoint_cbs_t &v : h->valpoints)
        failures.push_back(register_point(h, vwire::kRegValpoint, v.valpoint));
    // Activations follow the registrations they put into service, and are sent just for what the
    // application had activated before the loss.
    if (h->oper_active) failures.push_back(oper_activate(h));
    if (h->conf_active) failures.push_back(conf_activate(h));
    if (h->vmx_active) failures.push_back(plain(h, vwire::kVmxActivate));
    if (h->fd < 0) return;  // lost again; the retry is armed
    if (h->abc != nullptr) h->abc(h);
    failures.push_back(OBK_ERR_AGENT_RESTART);
    for (uint64_t f : failures) {
        // Both the abc callback and the error callback may have destroyed the handle.
        if (!usable(h)) return;
        report(h, f);
    }
}

int reply_error(Handle *h, uint32_t rid, const std::string &text) {
    Writer w(vwire::kReplyError);
    w.u32(rid).str(text);
    return write_msg(h, w.finish()) ? 0 : -1;
}

// Sends the reply for a request, whether from inside its callback or later. Returns -1 when the
// connection that asked has ended. A failed write calls lost, which leaves open untouched until a
// later turn, so q is still valid on the next line.
int req_send(vwire::Request *r, std::string msg) {
    Req *q = static_cast<Req *>(r->owner);
    Handle *h = q->h;
    const bool ok = h->session == q->session && write_msg(h, msg);
    r->answered = true;
    // Inside a callback the Req belongs to the caller's unique_ptr and is not in open. Afterwards
    // open owns it, and erasing it frees q and r, which is why the result was worked out first.
    if (!q->in_callback) h->open.erase(r->rid);  // q is gone
    return ok ? 0 : -1;
}

std::unique_ptr<Req> new_req(Handle *h, uint32_t rid, vwire::ReqKind kind, uint8_t op) {
    auto q = std::make_unique<Req>();
    q->r.rid = rid;
    q->r.kind = kind;
    q->r.op = op;
    q->r.send = req_send;
    q->r.owner = q.get();
    q->h = h;
    q->session = h->session;
    q->tctx.priv = &q->r;
    q->uinfo.priv = &q->r;
    return q;
}

// After a callback: an answer given, kept for later, or the failure.
void settle(Handle *h, std::unique_ptr<Req> q, int ret, const char *what) {
    q->in_callback = false;
    if (q->r.answered) return;
    if (ret == VARDIS_DELAYED_RESPONSE) {
        const uint32_t rid = q->r.rid;
        h->open[rid] = std::move(q);
        return;
    }
    // An action without output parameters may just return 0, and an empty reply is sent for it. A
    // data callback that returns 0 without replying gets an error instead, such as "callpoint x
    // gave no answer".
    if (ret == 0 && q->r.kind == vwire::ReqKind::kAction) {
        Writer w(vwire::kReplyAction);
        w.u32(q->r.rid).tag_values({});
        write_msg(h, w.finish());
        return;
    }
    reply_error(h, q->r.rid,
                !q->r.error.empty() ? q->r.error : std::string(what) + (ret == 0 ? " gave no answer" : " failed"));
}

void on_call(Handle *h, Reader &r) {
    const uint32_t rid = r.u32();
    const uint8_t op = r.u8();
    const std::string name = r.str(vwire::kMaxName);
    const vwire::KeyPath kp = r.keypath();
    const int64_t next = r.i64();
    vardis_hkeypath_t ckp;
    if (!r.done() || !vwire::to_c(kp, &ckp)) return (void)reply_error(h, rid, "a malformed request");
    const CpRec *cp = nullptr;
    for (const CpRec &c : h->cps) {
        if (name == c.cbs.callpoint) cp = &c;
    }
    if (cp == nullptr) return (void)reply_error(h, rid, "callpoint " + name + " is not registered here");
    // A copy, because the callback may register callpoints itself, which can move or erase the
    // records cp points into.
    const obk_data_cbs_t cbs = cp->cbs;
    auto q = new_req(h, rid, vwire::ReqKind::kData, op);
    int ret = -1;
    if (op == vwire::kGetNext && cbs.get_next != nullptr) {
        ret = cbs.get_next(&q->tctx, &ckp, next);
    } else if (op == vwire::kGetObject && cbs.get_object != nullptr) {
        ret = cbs.get_object(&q->tctx, &ckp);
    } else if (op == vwire::kGetElem && cbs.get_elem != nullptr) {
        ret = cbs.get_elem(&q->tctx, &ckp);
    } else {
        return (void)reply_error(h, rid, "callpoint " + name + " has no such handler");
    }
    // The callback may have destroyed the handle. drain still holds its memory, but the request is
    // dropped without a reply.
    if (live().count(h) == 0 || h->destroyed) return;
    settle(h, std::move(q), ret, ("callpoint " + name).c_str());
}

void on_action_call(Handle *h, Reader &r) {
    const uint32_t rid = r.u32();
    const std::string name = r.str(vwire::kMaxName);
    vardis_xmltag_t tag;
    tag.tag = r.u32();
    tag.ns = r.u32();
    const vwire::KeyPath kp = r.keypath();
    const std::vector<vwire::TagValue> tvs = r.tag_values();
    vardis_hkeypath_t ckp;
    if (!r.done() || !vwire::to_c(kp, &ckp)) return (void)reply_error(h, rid, "a malformed request");
    const obk_action_cbs_t *ap = nullptr;
    for (const obk_action_cbs_t &a : h->actions) {
        if (name == a.actionpoint) ap = &a;
    }
    if (ap == nullptr || ap->action == nullptr)
        return (void)reply_error(h, rid, "actionpoint " + name + " is not registered here");
    std::vector<vardis_tag_value_t> params(tvs.size());
    for (size_t i = 0; i < tvs.size(); ++i) {
        params[i].tag.tag = tvs[i].tag;
        params[i].tag.ns = tvs[i].ns;
        params[i].v = tvs[i].v.view();
    }
    // Copied out for the same reason as in on_call: a registration made by the action can
    // invalidate ap. The name goes into point, so that an abort can find the entry again later.
    auto action = ap->action;
    auto q = new_req(h, rid, vwire::ReqKind::kAction, 0);
    q->point = name;
    int ret = action(&q->uinfo, &tag, &ckp, params.data(), static_cast<int>(params.size()));
    if (live().count(h) == 0 || h->destroyed) return;
    settle(h, std::move(q), ret, ("actionpoint " + name).c_str());
}

// Handles an abort for an action that returned VARDIS_DELAYED_RESPONSE. An id that was already
// answered is no longer in open, and the abort is ignored.
void on_action_abort(Handle *h, Reader &r) {
    const uint32_t rid = r.u32();
    auto it = h->open.find(rid);
    if (!r.done() || it == h->open.end() || it->second->r.kind != vwire::ReqKind::kAction) return;
    std::unique_ptr<Req> q = std::move(it->second);
    h->open.erase(it);
    // The request is now owned here and no longer in the map. With the flag set, a reply given
    // inside the abort callback does not try to erase or free it.
    q->in_callback = true;
    for (const obk_action_cbs_t &a : h->actions) {
        if (q->point == a.actionpoint && a.abort != nullptr) {
            a.abort(&q->uinfo);
            // Leaving at once also matters because the abort callback may have changed h->actions,
            // which would invalidate the loop.
            break;
        }
    }
}

void reply_status(Handle *h, uint32_t rid, int code, const std::string &text) {
    Writer w(vwire::kReplyStatus);
    w.u32(rid).i32(code).str(text);
    write_msg(h, w.finish());
}

// Finds or creates the context of transaction th. The map holds pointers, so its address stays the
// same while other transactions come and go. The request serves to collect the error text; the
// verdict travels as the callback's return value through reply_status.
ValTrans *val_trans(Handle *h, uint32_t th) {
    auto &v = h->vals[th];
    if (!v) {
        v = std::make_unique<ValTrans>();
        v->r.kind = vwire::ReqKind::kValidate;
        v->tctx.thandle = th;
        v->tctx.priv = &v->r;
    }
    return v.get();
}

void on_validate(Handle *h, Reader &r, uint8_t type) {
    const uint32_t rid = r.u32(), th = r.u32();
    if (type == vwire::kValidateInit || type == vwire::kValidateStop) {
        if (!r.done()) return reply_status(h, rid, -1, "a malformed request");
        ValTrans *v = val_trans(h, th);
        // Cleared before each callback, so that a text left by an earlier one is not sent with
        // this verdict.
        v->r.error.clear();
        obk_trans_cb_t cb = type == vwire::kValidateInit ? h->val_init : h->val_stop;
        const int code = cb != nullptr ? cb(h, &v->tctx) : 0;
        if (live().count(h) == 0 || h->destroyed) return;
        // Copied before the erase below, which frees v and the text with it.
        const std::string text = v->r.error;
        if (type == vwire::kValidateStop) h->vals.erase(th);
        return reply_status(h, rid, code, text);
    }
    const std::string name = r.str(vwire::kMaxName);
    const vwire::KeyPath kp = r.keypath();
    const Value nv = r.value();
    vardis_hkeypath_t ckp;
    if (!r.done() || !vwire::to_c(kp, &ckp)) return reply_status(h, rid, -1, "a malformed request");
    const obk_valpoint_cbs_t *vp = nullptr;
    for (const obk_valpoint_cbs_t &p : h->valpoints) {
        if (name == p.valpoint) vp = &p;
    }
    if (vp == nullptr || vp->validate == nullptr)
        return reply_status(h, rid, -1, "validation point " + name + " is not registered here");
    ValTrans *v = val_trans(h, th);
    v->r.error.clear();
    vardis_value_t cv = nv.view();
    const int code = vp->validate(&v->tctx, &ckp, &cv);
    if (live().count(h) == 0 || h->destroyed) return;
    reply_status(h, rid, code, v->r.error);
}

// Runs the callback of one subscription, then tells the agent it has returned. Notices with an
// unknown id, such as those still waiting when obk_conf_shutdown cleared the ids, are dropped
// without an answer.
void on_sub_notify(Handle *h, Reader &r) {
    const uint32_t id = r.u32();
    if (!r.done()) return;
    SubRec *s = nullptr;
    for (SubRec &x : h->subs) {
        if (x.id == id && id != 0) s = &x;
    }
    if (s == nullptr) return;
    if (s->cb != nullptr) s->cb(h->subsock, h->datasock, s->opaque, s->ns, static_cast<int>(id));
    if (live().count(h) == 0 || h->destroyed) return;
    // Uses the local id, not s: the callback may have registered another namespace, which can move
    // the elements of h->subs.
    Writer w(vwire::kSubDone);
    w.u32(id);
    write_msg(h, w.finish());
}

void dispatch(Handle *h, const std::string &payload) {
    Reader r(payload);
    const uint8_t type = r.u8();
    switch (type) {
    case vwire::kCall:
        return on_call(h, r);
    case vwire::kActionCall:
        return on_action_call(h, r);
    case vwire::kActionAbort:
        return on_action_abort(h, r);
    case vwire::kValidateInit:
    case vwire::kValidate:
    case vwire::kValidateStop:
        return on_validate(h, r, type);
    case vwire::kSubNotify:
        return on_sub_notify(h, r);
    case vwire::kVmxActivated:
        if (h->vmx_activated != nullptr) h->vmx_activated();
        return;
    case vwire::kError: {
        const uint64_t code = r.u64();
        // Set before the callback hears of it, so that the loss of the connection that may follow
        // does not start the retry.
        if (code == OBK_ERR_REPLACED) h->replaced = true;
        return report(h, code);
    }
    default:
        return;  // a late answer
    }
}

// Leaves live() first, so queued items that still carry the pointer find nothing and return.
// Descriptors are unwatched before they are closed. Sockets handed out by obk_vmx_connect are not
// known here and stay open.
void free_handle(Handle *h) {
    live().erase(h);
    if (h->fd >= 0) loopa_unwatch_fd(h->loop, h->fd);
    if (h->timer_fd >= 0) loopa_unwatch_fd(h->loop, h->timer_fd);
    close_fd(&h->fd);
    close_fd(&h->timer_fd);
    close_fd(&h->subsock);
    close_fd(&h->datasock);
    for (auto &[rid, q] : h->open) q->r.answered = true;
    delete h;
}

// Serves what waits, the backlog first.
void drain(Handle *h) {
    h->dispatching++;
    for (;;) {
        // Checked before each message, since the previous one's callback may have destroyed the
        // handle.
        if (h->destroyed) break;
        std::string p;
        if (!h->backlog.empty()) {
            p = std::move(h->backlog.front());
            h->backlog.pop_front();
        } else {
            int rc = h->fd >= 0 ? h->in.next(&p) : 0;
            if (rc < 0) lost(h);
            if (rc != 1) break;
        }
        dispatch(h, p);
    }
    if (--h->dispatching == 0 && h->destroyed) free_handle(h);
}

void on_fd(int fd, uint16_t events, void *ctx) {
    Handle *h = static_cast<Handle *>(ctx);
    if (live().count(h) == 0 || fd != h->fd) return;
    // A failed fill does not end the connection yet: whole messages that came before the end are
    // still served by drain, and lost follows. By then a callback may have destroyed the handle,
    // or drain may have reported the loss itself.
    const bool alive = (events & (LOOPA_EV_READ | LOOPA_EV_ERROR)) == 0 || h->in.fill(fd);
    drain(h);
    if (!alive && live().count(h) != 0 && !h->destroyed) lost(h);
}

// At most 255 characters, so the terminator lies within the 256-byte arrays of the callback
// structures and the later strcmp calls stay inside them.
bool good_name(const char *n) { return n != nullptr && n[0] != '\0' && strnlen(n, 256) < 256; }

// Registers an actionpoint or validation point and keeps it (replacing one of the same name).
template <typename T, size_t N>
uint64_t keep_point(Handle *h, std::vector<T> *list, const T &cbs, char (T::*name)[N], uint8_t type) {
    if (!good_name(cbs.*name)) return err(VARDIS_ERR_ARGS);
    // The agent is asked first. If it refuses, the entry kept so far remains and goes on serving.
    uint64_t rc = register_point(h, type, cbs.*name);
    if (rc != 0) return rc;
    for (auto it = list->begin(); it != list->end();) {
        it = strcmp((*it).*name, cbs.*name) == 0 ? list->erase(it) : std::next(it);
    }
    list->push_back(cbs);
    return 0;
}

}  // namespace

uint64_t obk_handle_create(obk_handle_t **handle, loopa_t *loop, const char *name, ktrail_hdl_t trace, int) {
    if (handle == nullptr) return err(VARDIS_ERR_ARGS);
    *handle = nullptr;
    if (loop == nullptr || name == nullptr || strnlen(name, vwire::kMaxName + 1) > vwire::kMaxName) {
        return err(VARDIS_ERR_ARGS);
    }
    auto h = std::make_unique<Handle>();
    h->loop = loop;
    h->name = name;
    h->trace = trace;
    // The first connection is not retried: on failure the handle is freed and the caller gets the
    // error. It enters live() only once connected.
    if (!connect_handle(h.get())) return err(VARDIS_ERR_PROTO);
    live().insert(h.get());
    *handle = h.release();
    return 0;
}

uint64_t obk_handle_destroy(obk_handle_t *h) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    // Called from a callback that drain is running, this only marks the handle; drain frees it
    // after the callback has returned. Otherwise it is freed before this returns.
    h->destroyed = true;
    if (h->dispatching == 0) free_handle(h);
    return 0;
}

// Each setter stores the value locally and sends nothing. A null callback turns that notice off;
// the priority is read when conf_activate sends a subscription, so those already active keep
// theirs.
#define OBK_SETTER(fn, field, type) \
    uint64_t fn(obk_handle_t *h, type v) { \
        if (!usable(h)) return err(VARDIS_ERR_ARGS); \
        h->field = v; \
        return 0; \
    }
OBK_SETTER(obk_set_abc_callback, abc, obk_abc_cb_t)
OBK_SETTER(obk_set_error_callback, error, obk_error_cb_t)
OBK_SETTER(obk_set_conf_shutdown_callback, conf_shutdown, obk_shutdown_cb_t)
OBK_SETTER(obk_set_oper_shutdown_callback, oper_shutdown, obk_shutdown_cb_t)
OBK_SETTER(obk_set_trans_validate_init_callback, val_init, obk_trans_cb_t)
OBK_SETTER(obk_set_trans_validate_stop_callback, val_stop, obk_trans_cb_t)
OBK_SETTER(obk_set_vmx_activated_callback, vmx_activated, obk_vmx_activated_cb_t)
OBK_SETTER(obk_set_sub_priority, priority, int)
#undef OBK_SETTER

uint64_t obk_set_synchronicity(obk_handle_t *h, int mode) {
    if (!usable(h) || (mode != 1 && mode != 2)) return err(VARDIS_ERR_ARGS);
    h->sync_mode = mode;
    return 0;
}

uint64_t obk_set_verbosity(obk_handle_t *h, int level) {
    if (!usable(h) || level < 0 || level > 3) return err(VARDIS_ERR_ARGS);
    h->verbosity = level;
    return 0;
}

uint64_t obk_set_oper_disconnect_on_replace(obk_handle_t *h, int on) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    h->disconnect_on_replace = on != 0;
    return 0;
}

uint64_t obk_oper_register_trans(obk_handle_t *h, const obk_data_cbs_t *cbs) {
    if (!usable(h) || cbs == nullptr || !good_name(cbs->callpoint)) return err(VARDIS_ERR_ARGS);
    CpRec c;
    c.cbs = *cbs;
    uint64_t rc = register_cp(h, c);
    if (rc != 0) return rc;
    // Removes every kept record of the name, ranges included, so a reconnect does not bring back
    // what this registration replaced.
    for (auto it = h->cps.begin(); it != h->cps.end();) {
        it = strcmp(it->cbs.callpoint, cbs->callpoint) == 0 ? h->cps.erase(it) : std::next(it);
    }
    h->cps.push_back(std::move(c));
    return 0;
}

uint64_t obk_oper_register_range_trans(obk_handle_t *h, const obk_data_cbs_t *cbs, int nkeys,
                                       const vardis_value_t *lower, const vardis_value_t *upper, const char *path) {
    if (!usable(h) || cbs == nullptr || !good_name(cbs->callpoint) || nkeys < 1 || nkeys >= VARDIS_MAXKEYLEN ||
        lower == nullptr || upper == nullptr || path == nullptr ||
        strnlen(path, vwire::kMaxPath + 1) > vwire::kMaxPath) {
        return err(VARDIS_ERR_ARGS);
    }
    CpRec c;
    c.cbs = *cbs;
    c.ranged = true;
    c.path = path;
    // The bounds are converted before anything is sent, so an unsupported type in any key leaves
    // both the agent and the handle unchanged.
    for (int i = 0; i < nkeys; ++i) {
        Value lo, hi;
        if (!vwire::from_c(lower[i], &lo) || !vwire::from_c(upper[i], &hi)) return err(VARDIS_ERR_BADTYPE);
        c.lower.push_back(std::move(lo));
        c.upper.push_back(std::move(hi));
    }
    uint64_t rc = register_cp(h, c);
    if (rc != 0) return rc;
    for (auto it = h->cps.begin(); it != h->cps.end();) {
        // Just the identical range is replaced. With 0 to 9 and 10 to 19 registered on one path,
        // registering 0 to 9 again drops the first record and keeps the second, and a reconnect
        // sends each of them once.
        const bool same = strcmp(it->cbs.callpoint, cbs->callpoint) == 0 && it->ranged && it->path == c.path &&
                          it->lower == c.lower && it->upper == c.upper;
        it = same ? h->cps.erase(it) : std::next(it);
    }
    h->cps.push_back(std::move(c));
    return 0;
}

uint64_t obk_oper_register_action(obk_handle_t *h, const obk_action_cbs_t *cbs) {
    if (!usable(h) || cbs == nullptr || cbs->action == nullptr) return err(VARDIS_ERR_ARGS);
    return keep_point(h, &h->actions, *cbs, &obk_action_cbs_t::actionpoint, vwire::kRegAction);
}

uint64_t obk_oper_register_valpoint(obk_handle_t *h, const obk_valpoint_cbs_t *cbs) {
    if (!usable(h) || cbs == nullptr || cbs->validate == nullptr) return err(VARDIS_ERR_ARGS);
    return keep_point(h, &h->valpoints, *cbs, &obk_valpoint_cbs_t::valpoint, vwire::kRegValpoint);
}

uint64_t obk_oper_activate(obk_handle_t *h) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    uint64_t rc = oper_activate(h);
    if (rc == 0) h->oper_active = true;
    return rc;
}

// Nothing is sent, so this also works while disconnected. The new entry has id 0 and is picked up
// by the next conf_activate, also when others are already active. Equal registrations are not
// merged: each becomes a subscription of its own.
uint64_t obk_conf_register_namespace(obk_handle_t *h, void *opaque, obk_sub_cb_t cb, uint32_t ns, const char *path) {
    if (!usable(h) || cb == nullptr || path == nullptr || path[0] != '/' ||
        strnlen(path, vwire::kMaxPath + 1) > vwire::kMaxPath) {
        return err(VARDIS_ERR_ARGS);
    }
    SubRec s;
    s.opaque = opaque;
    s.cb = cb;
    s.ns = ns;
    s.path = path;
    h->subs.push_back(std::move(s));
    return 0;
}

uint64_t obk_conf_activate(obk_handle_t *h) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    uint64_t rc = conf_activate(h);
    if (rc == 0) h->conf_active = true;
    return rc;
}

uint64_t obk_conf_shutdown(obk_handle_t *h) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    uint64_t rc = plain(h, vwire::kConfShutdown);
    // Done even when the agent could not be told, so a reconnect does not subscribe again. The
    // entries and both session sockets remain for the next obk_conf_activate.
    for (SubRec &s : h->subs) s.id = 0;
    h->conf_active = false;
    return rc;
}

uint64_t obk_vmx_activate(obk_handle_t *h) {
    if (!usable(h)) return err(VARDIS_ERR_ARGS);
    uint64_t rc = plain(h, vwire::kVmxActivate);
    if (rc == 0) h->vmx_active = true;
    return rc;
}

uint64_t obk_vmx_connect(obk_handle_t *h, int *sock) {
    if (!usable(h) || sock == nullptr) return err(VARDIS_ERR_ARGS);
    *sock = session_socket(h);
    return *sock >= 0 ? 0 : err(VARDIS_ERR_PROTO);
}

uint64_t obk_vmx_start_user_session(obk_handle_t *h, int sock, const char *user, const char *context,
                                    const char **groups, int ngroups, int) {
    if (!usable(h) || sock < 0 || user == nullptr || ngroups < 0 || ngroups > 64 ||
        (ngroups > 0 && groups == nullptr)) {
        return err(VARDIS_ERR_ARGS);
    }
    const uint32_t rid = h->next_rid++;
    Writer w(vwire::kUserSession);
    w.u32(rid).str(user).str(context != nullptr ? context : "").u32(static_cast<uint32_t>(ngroups));
    for (int i = 0; i < ngroups; ++i) w.str(groups[i] != nullptr ? groups[i] : "");
    vwire::Result res;
    // The exchange runs on the session socket itself, not through the handle's call, so it leaves
    // the backlog alone and a failure does not end the handle's connection.
    if (vwire::call(sock, rid, w.finish(), &res) != 0) return err(VARDIS_ERR_PROTO);
    return res.code == 0 ? 0 : err(res.code);
}
