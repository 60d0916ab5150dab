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

#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>

#include "ktrail.h"
#include "loopa.h"

namespace simrouter {

// Sets errno and answers -1, the failure of the stand-ins' C calls.
int fail(int err);

// A command word as a number (decimal or 0x-hex) up to max; no sign, nothing after it.
bool parse_number(const char *text, uint32_t max, uint32_t *out);

// Opens the stand-in's trace buffer name (32 KiB); null when it cannot.
ktrail_hdl_t open_trace(const char *name);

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

// The handles of a stand-in's clients, and the one mutex that guards them
// and their state.
template <class H>
struct Handles {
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

    // Sets a callback of a known handle.
    template <class F>
    int set_callback(H *h, F H::*field, F cb) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!known(h)) return fail(EINVAL);
        h->*field = cb;
        return 0;
    }

    // Posts a call of one of h's callbacks, as set when the call runs (mutex held).
    template <class F, class... A> void post_callback(H *h, F H::*field, A... args) {
        h->mb->post([this, h, field, args...] {
            F cb;
            {
                std::lock_guard<std::mutex> lock(mutex);
                cb = h->*field;
            }
            if (cb != nullptr) cb(h, args...);
        });
    }
};

}  // namespace simrouter

#endif
