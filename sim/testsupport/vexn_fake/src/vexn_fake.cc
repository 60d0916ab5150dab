// The scriptable transport. One translation unit, so that a program which
// refers to any of it gets all of it.
#include "vexn_fake.h"

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <mutex>
#include <utility>

// All fields but mutex are guarded by State::m. The fake never locks mutex itself; it only hands
// it out through vexn_get_mutex, so a test or stub may hold it during any call here.
struct vexn_handle_s {
    pthread_mutex_t mutex;
    std::string name;
    void *ctx = nullptr;
    loopa_t *loop = nullptr;
    loopa_vexn_cb_t cb = nullptr;
    bool destroyed = false;
    bool connected = false;
    bool connecting = false;
    int error = 0;
    uint32_t delay = 0;
    gensc_vexn_endpoint local{};
    gensc_vexn_endpoint remote{};
    uintptr_t options[VEXN_OPT_HANDSHAKE_DONE + 1] = {};
    ktrail_hdl_t trace[3] = {};
    // Accepted send buffers with their lengths, oldest first. They belong to the fake until
    // complete_send pops them or drop_buffers frees them.
    std::deque<std::pair<void *, int>> unsent;
    int announced = -1;  // size of the message event 6 announces, while deliver runs
    // The buffer vexn_receive took, held until deliver fills it. While it is set, a further
    // vexn_receive answers -1 by default.
    void *rx_buf = nullptr;
    bool receive_called = false;
    int receive_rc = 0;
};

namespace vexn_fake {
namespace {

// One mutex covers the lists and the fields of every handle. It is not recursive, so code that
// holds it must call neither the public functions nor a handler.
struct State {
    std::mutex m;
    std::vector<vexn_handle_s *> handles;
    std::vector<Call> calls;
    std::vector<Frame> frames;
    std::map<std::string, std::deque<int>> scripts;
    uint32_t next_port = 40000;
};

State &st() {
    static State *s = new State;  // outlives every static destructor that might still call in
    return *s;
}

using Lock = std::lock_guard<std::mutex>;

// Records the call and gives its answer: the scripted one, else dflt. Lock held.
int note(const char *fn, vexn_handle_t *h, int dflt, intptr_t a = 0, intptr_t b = 0,
         const gensc_vexn_endpoint *ep = nullptr) {
    // A scripted answer replaces dflt even when the arguments are bad, so callers check their
    // pointers again before they act on rc 0. After script("vexn_connect", -1, 2), two calls
    // answer -1 and the third gets dflt again.
    State &s = st();
    // The destroyed flag is read before the caller changes anything, so a first
    // vexn_handle_destroy is not misuse and a second one is.
    Call c{fn, h, a, b, {}, h != nullptr && h->destroyed};
    if (ep != nullptr) c.ep = *ep;
    s.calls.push_back(c);
    auto it = s.scripts.find(fn);
    if (it == s.scripts.end() || it->second.empty()) return dflt;
    int rc = it->second.front();
    it->second.pop_front();
    return rc;
}

// Call with the lock held. The handle stays in State::handles, even once destroyed, until reset
// deletes it.
vexn_handle_s *new_handle() {
    auto *h = new vexn_handle_s;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that already holds the handle's mutex can take it again.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&h->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    st().handles.push_back(h);
    return h;
}

// Buffers are released with free, so stubs must allocate them with malloc or its kin. Clearing
// both places lets reset run this again on a handle already destroyed without a double free.
void drop_buffers(vexn_handle_s *h) {
    for (auto &b : h->unsent) free(b.first);
    h->unsent.clear();
    free(h->rx_buf);
    h->rx_buf = nullptr;
}

// A null cb detaches: it is recorded with a = 0, and inject then returns false. A scripted refusal
// keeps the previous loop and handler.
int attach_hook(loopa_t *loop, struct vexn_handle_s *h, loopa_vexn_cb_t cb, int, int, int) {
    Lock lock(st().m);
    int rc = note("loopa_attach_vexn_handle", h, 0, cb != nullptr ? 1 : 0);
    if (rc == 0) {
        h->loop = loop;
        h->cb = cb;
    }
    return rc;
}

// The constructor attribute runs this before main, so a test program needs no set-up call to have
// the hook in place.
__attribute__((constructor)) void register_attach_hook() { loopa_set_vexn_attach_hook(attach_hook); }

// Only clears the state flags. No event is raised and unsent buffers stay with the fake, so the
// test still returns them with complete_send. A scripted refusal leaves the flags as they were.
int disconnect(const char *fn, vexn_handle_t *h) {
    Lock lock(st().m);
    int rc = note(fn, h, h != nullptr ? 0 : -1);
    if (rc == 0 && h != nullptr) h->connected = h->connecting = false;
    return rc;
}

}  // namespace

// Every handle pointer dangles after this, including those in copies that calls() or frames()
// returned earlier.
void reset() {
    State &s = st();
    Lock lock(s.m);
    for (vexn_handle_s *h : s.handles) {
        drop_buffers(h);
        pthread_mutex_destroy(&h->mutex);
        delete h;
    }
    s.handles.clear();
    s.calls.clear();
    s.frames.clear();
    s.scripts.clear();
    // Starting over gives each test the same port numbers whatever ran before it.
    s.next_port = 40000;
}

std::vector<Call> calls(const std::string &fn) {
    Lock lock(st().m);
    std::vector<Call> out;
    for (const Call &c : st().calls) {
        if (fn.empty() || c.fn == fn) out.push_back(c);
    }
    return out;
}

std::vector<Call> misuse() {
    Lock lock(st().m);
    std::vector<Call> out;
    for (const Call &c : st().calls) {
        if (c.after_destroy) out.push_back(c);
    }
    return out;
}

std::vector<Frame> frames(vexn_handle_t *h) {
    Lock lock(st().m);
    std::vector<Frame> out;
    for (const Frame &f : st().frames) {
        if (h == nullptr || f.h == h) out.push_back(f);
    }
    return out;
}

// Answers queue behind those already scripted for fn, so successive calls build a sequence such as
// one failure followed by a success.
void script(const std::string &fn, int rc, int times) {
    Lock lock(st().m);
    for (int i = 0; i < times; ++i) st().scripts[fn].push_back(rc);
}

// Changes only what the queries answer; the handler hears of it when the test injects the event.
// Switching off leaves connecting alone.
void set_connected(vexn_handle_t *h, bool on) {
    Lock lock(st().m);
    h->connected = on;
    if (on) h->connecting = false;
}

void set_connecting(vexn_handle_t *h, bool on) {
    Lock lock(st().m);
    h->connecting = on;
}

void set_error(vexn_handle_t *h, int err) {
    Lock lock(st().m);
    h->error = err;
}

void set_local_endpoint(vexn_handle_t *h, uint32_t address, uint32_t port) {
    Lock lock(st().m);
    gensc_vexn_endpoint_init(&h->local);
    gensc_vexn_endpoint_set_address(&h->local, address);
    gensc_vexn_endpoint_set_port(&h->local, port);
}

void set_remote_endpoint(vexn_handle_t *h, uint32_t address, uint32_t port) {
    Lock lock(st().m);
    gensc_vexn_endpoint_init(&h->remote);
    gensc_vexn_endpoint_set_address(&h->remote, address);
    gensc_vexn_endpoint_set_port(&h->remote, port);
}

// The handler is copied under the lock and called after its release, because it will usually call
// vexn_* functions, which take the same mutex and would deadlock.
bool inject(vexn_handle_t *h, int event, int error, void *buf, int size, int flags) {
    loopa_vexn_cb_t cb;
    {
        Lock lock(st().m);
        if (h->destroyed) return false;
        cb = h->cb;
    }
    if (cb == nullptr) return false;
    cb(h, event, error, buf, size, flags);
    return true;
}

// For a 5-byte message, announced is 5 while event 6 runs. A handler calling vexn_receive with
// size 5 gets 0 and its buffer is filled; with size 4 it gets -2, which deliver returns without
// raising event 1.
int deliver(vexn_handle_t *h, const std::string &bytes, int error1) {
    int size = static_cast<int>(bytes.size());
    {
        Lock lock(st().m);
        h->announced = size;
        h->receive_called = false;
        h->receive_rc = 0;
    }
    bool handled = inject(h, VEXN_EV_RECEIVE_READY, 0, nullptr, size, 0);
    void *buf;
    int rc;
    {
        Lock lock(st().m);
        h->announced = -1;
        rc = h->receive_called ? h->receive_rc : 1;
        buf = h->rx_buf;
        // Taken off the handle before event 1, so a handler that destroys the handle there does
        // not have the buffer freed while it is using it.
        h->rx_buf = nullptr;
    }
    // The buffer is also null when the handler destroyed the handle after vexn_receive took it;
    // drop_buffers has then freed it.
    if (!handled || buf == nullptr) return rc;
    memcpy(buf, bytes.data(), bytes.size());
    // False means that no handler got the buffer back, for instance because it was detached during
    // event 6, so the fake still owns it and frees it.
    if (!inject(h, VEXN_EV_MESSAGE, error1, buf, size, 0)) free(buf);
    return rc;
}

bool complete_send(vexn_handle_t *h, int error) {
    std::pair<void *, int> b;
    {
        Lock lock(st().m);
        // Checked before the pop, so that a buffer nobody could receive stays in the queue for
        // drop_buffers.
        if (h->unsent.empty() || h->cb == nullptr || h->destroyed) return false;
        b = h->unsent.front();
        h->unsent.pop_front();
    }
    // Ownership passes to the handler here. The entry is already popped, so the handler may send
    // again at once and the new frame joins the end of the queue.
    inject(h, VEXN_EV_SEND_DONE, error, b.first, b.second, 0);
    return true;
}

size_t unsent(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->unsent.size();
}

// With a nonzero error the handle is still created and returned, but it is not connected.
// Endpoints are not inherited, so during event 4 they are still zero.
vexn_handle_t *accept(vexn_handle_t *listener, int error) {
    vexn_handle_s *c;
    {
        Lock lock(st().m);
        if (listener->cb == nullptr || listener->destroyed) return nullptr;
        c = new_handle();
        c->name = listener->name;
        c->ctx = listener->ctx;
        c->loop = listener->loop;
        c->cb = listener->cb;
        c->connected = error == 0;
        std::copy(std::begin(listener->options), std::end(listener->options), std::begin(c->options));
    }
    inject(c, VEXN_EV_CONNECTED, error);
    return c;
}

loopa_t *loop_of(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->loop;
}

loopa_vexn_cb_t handler_of(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->cb;
}

bool destroyed(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->destroyed;
}

std::string name_of(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->name;
}

uintptr_t option_of(vexn_handle_t *h, int option) {
    Lock lock(st().m);
    return option >= 0 && option <= VEXN_OPT_HANDSHAKE_DONE ? h->options[option] : 0;
}

uint32_t connect_delay_of(vexn_handle_t *h) {
    Lock lock(st().m);
    return h->delay;
}

int live_handles() {
    Lock lock(st().m);
    int n = 0;
    // Accepted handles count as well as created ones, so a test can find a stub that leaks either
    // kind.
    for (vexn_handle_s *h : st().handles) n += !h->destroyed;
    return n;
}

}  // namespace vexn_fake

using vexn_fake::Lock;
using vexn_fake::note;
using vexn_fake::st;

extern "C" {

int vexn_handle_create(int flags, vexn_handle_t **out) {
    Lock lock(st().m);
    // Recorded before out is checked, so even a call with a null out uses up a scripted answer.
    int rc = note("vexn_handle_create", nullptr, 0, flags);
    if (out == nullptr) return -1;
    *out = rc == 0 ? vexn_fake::new_handle() : nullptr;
    return rc;
}

// Marks the handle dead but keeps its memory, so later calls can be recorded as misuse. Held
// buffers are freed without event 0 or 1, and this happens whatever answer is scripted.
int vexn_handle_destroy(vexn_handle_t *h) {
    Lock lock(st().m);
    int rc = note("vexn_handle_destroy", h, h != nullptr ? 0 : -1);
    if (h != nullptr && !h->destroyed) {
        h->destroyed = true;
        h->cb = nullptr;
        vexn_fake::drop_buffers(h);
    }
    return rc;
}

int vexn_handle_set_name(vexn_handle_t *h, const char *name) {
    Lock lock(st().m);
    // The answer of note is dropped, so a script for this name does not change the result.
    note("vexn_handle_set_name", h, 0);
    if (h == nullptr || name == nullptr) return -1;
    h->name = name;
    return 0;
}

int vexn_handle_set_user_context(vexn_handle_t *h, void *ctx) {
    Lock lock(st().m);
    note("vexn_handle_set_user_context", h, 0, reinterpret_cast<intptr_t>(ctx));
    if (h == nullptr) return -1;
    h->ctx = ctx;
    return 0;
}

// Not recorded, so calls() and misuse() do not show it; the same holds for vexn_get_mutex.
void *vexn_handle_get_user_context(vexn_handle_t *h) {
    Lock lock(st().m);
    return h != nullptr ? h->ctx : nullptr;
}

pthread_mutex_t *vexn_get_mutex(vexn_handle_t *h) { return h != nullptr ? &h->mutex : nullptr; }

loopa_t *vexn_get_loopa(vexn_handle_t *h) {
    Lock lock(st().m);
    note("vexn_get_loopa", h, 0);
    return h != nullptr ? h->loop : nullptr;
}

int vexn_bind(vexn_handle_t *h, int, const gensc_vexn_endpoint *ep, void *) {
    Lock lock(st().m);
    int rc = note("vexn_bind", h, h != nullptr && ep != nullptr ? 0 : -1, 0, 0, ep);
    if (rc == 0 && h != nullptr && ep != nullptr) {
        h->local = *ep;
        // Port 0 asks for a free port: the first such bind after reset gets 40000, the next 40001.
        // The recorded call keeps the 0 that was passed.
        if (ep->port == 0) gensc_vexn_endpoint_set_port(&h->local, st().next_port++);
    }
    return rc;
}

int vexn_unbind(vexn_handle_t *h) {
    Lock lock(st().m);
    return note("vexn_unbind", h, h != nullptr ? 0 : -1);
}

// The handle stays in the connecting state until the test calls set_connected, set_connecting or a
// disconnect; no event follows by itself.
int vexn_connect(vexn_handle_t *h, int, const gensc_vexn_endpoint *ep, void *) {
    Lock lock(st().m);
    int rc = note("vexn_connect", h, h != nullptr && ep != nullptr ? 0 : -1, 0, 0, ep);
    if (rc == 0 && h != nullptr && ep != nullptr) {
        h->connecting = true;
        h->remote = *ep;
    }
    return rc;
}

int vexn_set_connect_delay(vexn_handle_t *h, uint32_t ms) {
    Lock lock(st().m);
    int rc = note("vexn_set_connect_delay", h, h != nullptr ? 0 : -1, ms);
    if (h != nullptr) h->delay = ms;
    return rc;
}

// State queries are recorded too, so asking a destroyed handle shows up in misuse(). It still
// answers with its last state.
int vexn_is_connected(vexn_handle_t *h) {
    Lock lock(st().m);
    note("vexn_is_connected", h, 0);
    return h != nullptr && h->connected ? 1 : 0;
}

int vexn_is_connecting(vexn_handle_t *h) {
    Lock lock(st().m);
    note("vexn_is_connecting", h, 0);
    return h != nullptr && h->connecting ? 1 : 0;
}

int vexn_get_error(vexn_handle_t *h) {
    Lock lock(st().m);
    note("vexn_get_error", h, 0);
    return h != nullptr ? h->error : 0;
}

int vexn_disconnect(vexn_handle_t *h, void *) { return vexn_fake::disconnect("vexn_disconnect", h); }

int vexn_silent_disconnect(vexn_handle_t *h, void *) { return vexn_fake::disconnect("vexn_silent_disconnect", h); }

int vexn_send(vexn_handle_t *h, void *buf, int len, int, uint32_t tag) {
    Lock lock(st().m);
    int rc = note("vexn_send", h, h != nullptr && buf != nullptr && len >= 0 ? 0 : VEXN_SEND_ERROR, len, tag);
    if (rc == 0) {
        // The bytes are copied now, so the frame stays readable after the buffer has been returned
        // or freed. On any other answer the caller keeps the buffer.
        st().frames.push_back({h, std::string(static_cast<const char *>(buf), static_cast<size_t>(len)), tag});
        h->unsent.emplace_back(buf, len);
    }
    return rc;
}

int vexn_receive(vexn_handle_t *h, void *buf, int size, int, int) {
    Lock lock(st().m);
    // Checked in order: a null argument gives -2, a buffer already held gives -1, and a size other
    // than the announced one gives -2. Outside deliver announced is -1, so no real size matches.
    int dflt = h == nullptr || buf == nullptr ? -2 : h->rx_buf != nullptr ? -1 : h->announced != size ? -2 : 0;
    int rc = note("vexn_receive", h, dflt, size);
    if (h == nullptr) return rc;
    // Lets deliver tell a handler that never asked, reported as 1, from one that was refused.
    h->receive_called = true;
    h->receive_rc = rc;
    if (rc == 0) h->rx_buf = buf;
    return rc;
}

int vexn_get_local_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep) {
    Lock lock(st().m);
    int rc = note("vexn_get_local_endpoint", h, h != nullptr && ep != nullptr ? 0 : -1);
    if (rc == 0) *ep = h->local;
    return rc;
}

int vexn_get_remote_endpoint(vexn_handle_t *h, gensc_vexn_endpoint *ep) {
    Lock lock(st().m);
    int rc = note("vexn_get_remote_endpoint", h, h != nullptr && ep != nullptr ? 0 : -1);
    if (rc == 0) *ep = h->remote;
    return rc;
}

// Compares address and port only. Two null pointers count as unequal, and the call is not
// recorded.
int vexn_endpoint_equals(const gensc_vexn_endpoint *a, const gensc_vexn_endpoint *b) {
    return a != nullptr && b != nullptr && a->address == b->address && a->port == b->port ? 1 : 0;
}

// Resets the remote endpoint only; a bound local one is kept.
int vexn_handle_endpoint_init(vexn_handle_t *h) {
    Lock lock(st().m);
    int rc = note("vexn_handle_endpoint_init", h, h != nullptr ? 0 : -1);
    if (h != nullptr) gensc_vexn_endpoint_init(&h->remote);
    return rc;
}

int vexn_set_option(vexn_handle_t *h, int option, uintptr_t value) {
    Lock lock(st().m);
    bool valid = h != nullptr && option >= VEXN_OPT_APP1 && option <= VEXN_OPT_HANDSHAKE_DONE;
    int rc = note("vexn_set_option", h, valid ? 0 : -1, option, static_cast<intptr_t>(value));
    // valid is tested again because a scripted 0 must not let an out-of-range option write past
    // the array.
    if (rc == 0 && valid) h->options[option] = value;
    return rc;
}

// This and the two setters below each fill their own slot of trace, and the parent is recorded as
// the call's first number, where a test can check it.
int vexn_set_ktrail_info_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    Lock lock(st().m);
    note("vexn_set_ktrail_info_parent_handle", h, 0, reinterpret_cast<intptr_t>(parent));
    if (h != nullptr) h->trace[0] = parent;
    return h != nullptr ? 0 : -1;
}

int vexn_set_ktrail_error_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    Lock lock(st().m);
    note("vexn_set_ktrail_error_parent_handle", h, 0, reinterpret_cast<intptr_t>(parent));
    if (h != nullptr) h->trace[1] = parent;
    return h != nullptr ? 0 : -1;
}

int vexn_set_ktrail_conn_parent_handle(vexn_handle_t *h, ktrail_hdl_t parent) {
    Lock lock(st().m);
    note("vexn_set_ktrail_conn_parent_handle", h, 0, reinterpret_cast<intptr_t>(parent));
    if (h != nullptr) h->trace[2] = parent;
    return h != nullptr ? 0 : -1;
}

}  // extern "C"
