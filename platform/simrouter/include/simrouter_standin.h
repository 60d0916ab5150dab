/*
 * What the platform stand-ins of the simulated router share inside: the
 * delivery of their events on a client's event loop, and small helpers.
 * C++ only, compiled into each stand-in (static library simrouter_standin);
 * no name of it leaves the stand-in.
 */
#ifndef SIMROUTER_STANDIN_H
#define SIMROUTER_STANDIN_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "ktrail.h"
#include "loopa.h"

namespace simrouter {

// Sets errno and answers -1, the failure of the stand-ins' C calls.
int fail(int err);

// A command word as a number (decimal, or hex after "0x") up to max; no sign,
// nothing after it. A leading zero is not octal: "010" is ten.
bool parse_number(const char *text, uint32_t max, uint32_t *out);

// Opens the stand-in's trace buffer name (32 KiB); null when it cannot.
ktrail_hdl_t open_trace(const char *name);

// The process's control channel on loop, opened by the first client handle
// of a process with $FABRIC_NODE set (when none is open yet); a failure is
// traced into trace.
void open_process_channel(loopa_t *loop, ktrail_hdl_t trace);

/*
 * Delivery on a client's event loop, as a real client library delivers its
 * callbacks: work posted from any thread runs later on the thread blocked in
 * the loop, one item at a time, in the order posted.
 */
class Mailbox {
public:
    // A mailbox on loop (an eventfd watched by it); null with errno set on failure.
    static Mailbox *create(loopa_t *loop);

    // Queues fn; from any thread. Dropped once the mailbox is closed or its loop is gone.
    void post(std::function<void()> fn);

    // Drops what is queued and frees the mailbox; on the loop's thread (an item
    // may close its own mailbox) or while the loop does not run.
    void close();

    loopa_t *loop() const { return loop_; }

private:
    explicit Mailbox(loopa_t *loop) : loop_(loop) {}
    ~Mailbox() = default;
    static void on_ready(int fd, uint16_t events, void *ctx);
    static void on_loop_destroy(loopa_t *loop, void *ctx);

    loopa_t *loop_;
    int fd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool loop_gone_ = false;
    bool closed_ = false;
    int dispatching_ = 0;  // loop thread only
};

// Where the connection of a client handle to a stand-in stands.
enum class Conn { kIdle, kConnecting, kConnected, kHeld };
// "idle", "connecting", "connected", "held down".
const char *conn_name(Conn state);

/*
 * What every client handle of a connecting stand-in (card and node manager)
 * holds: its mailbox, its connection, its registrations and the callbacks
 * of the connection. A stand-in's handle derives from it.
 */
template <class StatusCb, class ErrorCb>
struct Client {
    Mailbox *mb = nullptr;
    // Below: guarded by the Handles mutex.
    Conn state = Conn::kIdle;
    uint32_t registered = 0;  // one bit per kind the client registered for
    std::string client;       // the name in its hello
    StatusCb connect_cb = nullptr;
    StatusCb disconnect_cb = nullptr;
    ErrorCb error_cb = nullptr;
};

// The handles of a stand-in's clients, and the one mutex that guards them
// and their state.
template <class H>
struct Handles {
    using handle_type = H;
    std::mutex mutex;
    std::set<H *> set;

    bool known(H *h) const { return h != nullptr && set.count(h) != 0; }  // mutex held

    // A new handle with its mailbox on loop, set up by setup and then known;
    // null with errno set on failure.
    H *create(loopa_t *loop, const std::function<void(H *)> &setup = {}) {
        auto *h = new (std::nothrow) H;
        if (h == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        h->mb = Mailbox::create(loop);
        if (h->mb == nullptr) {
            const int e = errno;
            delete h;
            errno = e;
            return nullptr;
        }
        if (setup) setup(h);
        std::lock_guard<std::mutex> lock(mutex);
        set.insert(h);
        return h;
    }

    // Forgets a known handle and frees it with its mailbox; -1 (EINVAL) for one not known.
    int destroy(H *h) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (h == nullptr || set.erase(h) == 0) return fail(EINVAL);
        }
        h->mb->close();
        delete h;
        return 0;
    }

    // Sets a callback of a known handle (a field of H or of its Client part).
    template <class F, class C>
    int set_callback(H *h, F C::*field, F cb) {
        static_assert(std::is_base_of_v<C, H>);
        std::lock_guard<std::mutex> lock(mutex);
        if (!known(h)) return fail(EINVAL);
        h->*field = cb;
        return 0;
    }

    // Posts a call of one of h's callbacks, as set when the call runs (mutex held).
    template <class F, class C, class... A>
    void post_callback(H *h, F C::*field, A... args) {
        static_assert(std::is_base_of_v<C, H>);
        h->mb->post([this, h, field, args...] {
            F cb;
            {
                std::lock_guard<std::mutex> lock(mutex);
                cb = h->*field;
            }
            if (cb != nullptr) cb(h, args...);
        });
    }

    // ---- the connection of a Client handle ----

    // Posts h's move from state expect to next and then the callback in
    // field; nothing when h is in another state by then (mutex held).
    template <class F, class C, class... A>
    void post_transition(H *h, Conn expect, Conn next, F C::*field, A... args) {
        static_assert(std::is_base_of_v<C, H>);
        h->mb->post([this, h, expect, next, field, args...] {
            F cb;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (h->state != expect) return;
                h->state = next;
                cb = h->*field;
            }
            if (cb != nullptr) cb(h, args...);
        });
    }

    // Whether h may start connecting: 0, or -1 with EINVAL (not known),
    // EISCONN or EALREADY (mutex held).
    int may_connect(const H *h) const {
        if (!known(const_cast<H *>(h))) return fail(EINVAL);
        if (h->state == Conn::kConnected) return fail(EISCONN);
        if (h->state == Conn::kConnecting) return fail(EALREADY);
        return 0;
    }

    // h connects: connecting now, connected on its loop, where its connect
    // callback then runs with args (mutex held).
    template <class... A>
    void connect(H *h, A... args) {
        h->state = Conn::kConnecting;
        post_transition(h, Conn::kConnecting, Conn::kConnected, &H::connect_cb, args...);
    }

    // The client's hello: its name, at most max characters (none when name
    // is null). 0, or -1 with EINVAL for an unknown handle or no hello.
    int hello(H *h, bool given, const char *name, size_t max) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!known(h) || !given) return fail(EINVAL);
        h->client = name != nullptr ? std::string(name, strnlen(name, max)) : std::string();
        return 0;
    }

    // Calls the error callback of every handle with args; the number of handles (mutex held).
    template <class... A>
    int post_error(A... args) {
        for (H *h : set) post_callback(h, &H::error_cb, args...);
        return static_cast<int>(set.size());
    }

    // "client <name>: <state>, registered <kinds>" per handle, kinds named
    // by bit (mutex held).
    std::vector<std::string> client_lines(const char *const *kind_names, int kinds) const {
        std::vector<std::string> out;
        for (const H *h : set) {
            std::string regs;
            for (int i = 0; i < kinds; i++)
                if (h->registered & (1u << i)) regs += std::string(regs.empty() ? "" : ",") + kind_names[i];
            out.push_back("client " + (h->client.empty() ? std::string("(no hello)") : h->client) + ": " +
                          conn_name(h->state) + ", registered " + (regs.empty() ? "-" : regs));
        }
        return out;
    }
};

}  // namespace simrouter

// Defines the C call function(handle, cb) that sets the callback in field of
// the handles of the Handles object handles.
#define SIMROUTER_SET_CALLBACK(function, handles, field, cb_type) \
    FABRIC_API int function(decltype(handles)::handle_type *h, cb_type cb) { \
        return (handles).set_callback(h, &decltype(handles)::handle_type::field, cb); \
    }

// The C calls that set the callbacks of a Client's connection:
// <prefix>set_connect_callback, <prefix>set_disconnect_callback and
// <prefix>set_error_callback.
#define SIMROUTER_CONNECTION_SETTERS(prefix, handles, status_type, error_type) \
    SIMROUTER_SET_CALLBACK(prefix##set_connect_callback, handles, connect_cb, status_type) \
    SIMROUTER_SET_CALLBACK(prefix##set_disconnect_callback, handles, disconnect_cb, status_type) \
    SIMROUTER_SET_CALLBACK(prefix##set_error_callback, handles, error_cb, error_type)

#endif
