/*
 * Carries closures from other threads to an event loop's thread, beside small helpers for errno
 * returns, bounded numbers, state names, traces and the control channel. A mailbox pairs a locked
 * queue with an eventfd: posting queues a closure and raises the fd, and the loop's read callback
 * drains the queue in order. The closed and loop-gone flags share the queue's mutex, so closing
 * and loop teardown may come in either order.
 */
#include "simrouter_standin.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <new>

#include "ctlchan.h"

namespace simrouter {

int fail(int err) {
    errno = err;
    return -1;
}

bool parse_number(const char *text, uint32_t max, uint32_t *out) {
    uint64_t v = 0;
    // On failure *out is left untouched. The bound is itself 32 bits wide, so the cast below loses
    // nothing.
    if (ctlchan_parse_u64(text, 0, 0, max, &v) != 0) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

const char *conn_name(Conn state) {
    switch (state) {
    case Conn::kIdle:
        return "idle";
    case Conn::kConnecting:
        return "connecting";
    case Conn::kConnected:
        return "connected";
    default:
        return "held down";
    }
}

ktrail_hdl_t open_trace(const char *name) {
    ktrail_hdl_t h = nullptr;
    ktrail_open_internal(&h, name, 32768, 0, nullptr, nullptr, nullptr);
    return h;
}

void open_process_channel(loopa_t *loop, ktrail_hdl_t trace) {
    const char *node = getenv("FABRIC_NODE");
    // An unset or empty variable means no channel and no trace; a failed open is only traced, and
    // the process carries on.
    if (node != nullptr && node[0] != '\0' &&
        ctlchan_process_channel(loop, node, program_invocation_short_name) == nullptr)
        KTRAIL_TRACE(trace, 0, "s", "no control channel: %s", strerror(errno));
}

Mailbox *Mailbox::create(loopa_t *loop) {
    if (loop == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    Mailbox *mb = new (std::nothrow) Mailbox(loop);
    if (mb == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    mb->fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mb->fd_ < 0) {
        // errno is saved because cleanup may overwrite it before the caller reads it.
        int e = errno;
        delete mb;
        errno = e;
        return nullptr;
    }
    if (loopa_watch_fd(loop, mb->fd_, LOOPA_EV_READ, on_ready, mb) != 0) {
        int e = errno;
        ::close(mb->fd_);
        delete mb;
        errno = e;
        return nullptr;
    }
    if (loopa_add_destroy_hook(loop, on_loop_destroy, mb) != 0) {
        int e = errno;
        loopa_unwatch_fd(loop, mb->fd_);
        ::close(mb->fd_);
        delete mb;
        errno = e;
        return nullptr;
    }
    return mb;
}

void Mailbox::post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || loop_gone_) return;
    queue_.push_back(std::move(fn));
    uint64_t one = 1;
    ssize_t rc = write(fd_, &one, sizeof one);  // fails only when the counter is already raised
    (void)rc;
}

void Mailbox::close() {
    bool gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        queue_.clear();
        gone = loop_gone_;
    }
    // Once the loop has gone, its watch and hook went with it, so only the descriptor is left to
    // release.
    if (!gone) {
        loopa_unwatch_fd(loop_, fd_);
        loopa_remove_destroy_hook(loop_, on_loop_destroy, this);
    }
    ::close(fd_);
    fd_ = -1;
    // Inside an item, on_ready still uses the object and deletes it after its last step; otherwise
    // it dies here.
    if (dispatching_ == 0) delete this;
}

void Mailbox::on_ready(int fd, uint16_t, void *ctx) {
    Mailbox *mb = static_cast<Mailbox *>(ctx);
    uint64_t count;
    ssize_t rc = read(fd, &count, sizeof count);
    (void)rc;
    mb->dispatching_++;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mb->mutex_);
            if (mb->closed_ || mb->queue_.empty()) break;
            fn = std::move(mb->queue_.front());
            mb->queue_.pop_front();
        }
        // Runs unlocked, so an item may itself call post or close, which take the same
        // non-recursive mutex.
        fn();
    }
    if (--mb->dispatching_ == 0 && mb->closed_) delete mb;
}

void Mailbox::on_loop_destroy(loopa_t *, void *ctx) {
    Mailbox *mb = static_cast<Mailbox *>(ctx);
    std::lock_guard<std::mutex> lock(mb->mutex_);
    mb->loop_gone_ = true;
    mb->queue_.clear();
}

}  // namespace simrouter
