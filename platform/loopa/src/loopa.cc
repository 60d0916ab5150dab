// Event loop on epoll. One eventfd wakes the loop for delayed items and for a
// destroy from another thread; a qlink source is the queue's own eventfd.
//
// Lifetime: the loop holds one reference for its existence and loopa_block
// one more while it runs; whoever drops the last frees it. A watch record
// removed while the loop runs is kept until the end of the current epoll
// batch, so events of that batch that still point at it are skipped.
#include "loopa.h"

#include <errno.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qlink.h"

namespace {

struct Watch {
    int fd;
    uint16_t interest;
    loopa_fd_cb_t cb;
    void *ctx;
    qlink_t *queue;  // set for a queue source: cb is unused then
    loopa_qlink_cb_t consumer;
    bool dead;
};

struct DelayedItem {
    loopa_delayed_fn_t fn;
    void *arg;
    DelayedItem *next;
};

constexpr uint16_t kInterestBits = LOOPA_EV_READ | LOOPA_EV_WRITE;
constexpr int kBatch = 64;

std::atomic<loopa_vexn_attach_hook_t> g_vexn_attach_hook{nullptr};

int fail(int err) {
    errno = err;
    return -1;
}

uint32_t epoll_bits(uint16_t interest) {
    uint32_t bits = 0;
    if (interest & LOOPA_EV_READ) bits |= EPOLLIN;
    if (interest & LOOPA_EV_WRITE) bits |= EPOLLOUT;
    return bits;
}

uint16_t loopa_bits(uint32_t events) {
    uint16_t bits = 0;
    if (events & EPOLLIN) bits |= LOOPA_EV_READ;
    if (events & EPOLLOUT) bits |= LOOPA_EV_WRITE;
    if (events & (EPOLLERR | EPOLLHUP)) bits |= LOOPA_EV_ERROR;
    return bits;
}

}  // namespace

struct loopa_s {
    std::string name;
    int epfd = -1;
    int wakefd = -1;
    std::mutex mutex;  // guards everything below; never held across a callback
    std::unordered_map<int, Watch *> watches;
    std::vector<Watch *> graveyard;
    DelayedItem *delayed_head = nullptr;
    DelayedItem *delayed_tail = nullptr;
    // Set under the mutex with the list and the graveyard, read without it:
    // a turn with nothing to run or free takes no lock for them.
    std::atomic<bool> delayed_waiting{false};
    std::atomic<bool> graveyard_full{false};
    std::vector<std::pair<loopa_destroy_hook_t, void *>> destroy_hooks;
    bool blocking = false;
    pthread_t owner{};
    std::atomic<bool> destroying{false};
    bool torn_down = false;  // delayed items are refused from here on
    std::atomic<int> refs{1};
};

namespace {

void raise_wake(loopa_t *loop) {
    uint64_t one = 1;
    ssize_t rc = write(loop->wakefd, &one, sizeof one);  // EAGAIN only when already raised
    (void)rc;
}

// Frees a record taken out of the table (mutex held): at once when no batch
// can refer to it, else at the end of the batch.
void retire_locked(loopa_t *loop, Watch *w) {
    if (!loop->blocking) {
        delete w;
        return;
    }
    w->dead = true;
    try {
        loop->graveyard.push_back(w);
        loop->graveyard_full.store(true, std::memory_order_relaxed);
    } catch (...) {
        // No room to defer the free: keep the record (dead) rather than risk a dangling event.
    }
}

void kill_watch_locked(loopa_t *loop, Watch *w) {
    epoll_ctl(loop->epfd, EPOLL_CTL_DEL, w->fd, nullptr);  // fails harmlessly for a closed fd
    loop->watches.erase(w->fd);
    retire_locked(loop, w);
}

int add_watch(loopa_t *loop, int fd, uint16_t interest, loopa_fd_cb_t cb, void *ctx, qlink_t *queue,
              loopa_qlink_cb_t consumer) {
    Watch *w = new (std::nothrow) Watch{fd, interest, cb, ctx, queue, consumer, false};
    if (w == nullptr) return fail(ENOMEM);
    std::lock_guard<std::mutex> lock(loop->mutex);
    if (loop->destroying.load()) {
        delete w;
        return fail(ESHUTDOWN);
    }
    struct epoll_event ev = {};
    ev.events = epoll_bits(interest);
    ev.data.ptr = w;
    if (epoll_ctl(loop->epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        int err = errno;
        delete w;
        return fail(err);
    }
    auto it = loop->watches.find(fd);
    if (it != loop->watches.end()) {
        // The kernel took the fd, so the old record's descriptor was closed
        // without a detach and its number reused: the old record is stale.
        Watch *stale = it->second;
        loop->watches.erase(it);
        retire_locked(loop, stale);
    }
    try {
        loop->watches.emplace(fd, w);
    } catch (...) {
        epoll_ctl(loop->epfd, EPOLL_CTL_DEL, fd, nullptr);
        delete w;
        return fail(ENOMEM);
    }
    return 0;
}

Watch *find_queue_locked(loopa_t *loop, qlink_t *queue) {
    auto it = loop->watches.find(qlink_handle_wakeup_fd(queue));
    if (it == loop->watches.end() || it->second->queue != queue) return nullptr;
    return it->second;
}

// qlink_handle_destroy calls this before freeing the queue.
void qlink_detach_from_loop(qlink_t *queue, void *arg) {
    loopa_t *loop = static_cast<loopa_t *>(arg);
    std::lock_guard<std::mutex> lock(loop->mutex);
    if (Watch *w = find_queue_locked(loop, queue)) kill_watch_locked(loop, w);
}

DelayedItem *take_delayed(loopa_t *loop) {
    if (!loop->delayed_waiting.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> lock(loop->mutex);
    DelayedItem *items = loop->delayed_head;
    loop->delayed_head = loop->delayed_tail = nullptr;
    loop->delayed_waiting.store(false, std::memory_order_relaxed);
    return items;
}

// Runs the items queued so far; those they queue run on the next turn.
// Returns false when there were none.
bool run_delayed(loopa_t *loop) {
    DelayedItem *item = take_delayed(loop);
    if (item == nullptr) return false;
    while (item != nullptr) {
        DelayedItem *next = item->next;
        item->fn(item->arg);
        delete item;
        item = next;
    }
    return true;
}

void dispatch_queue(loopa_t *loop, Watch *w, qlink_t *queue, loopa_qlink_cb_t consumer, void *ctx) {
    // Clear before looking: a put after this point raises the wake-up again.
    qlink_handle_wakeup_clear(queue);
    if (qlink_handle_count(queue) == 0) return;
    consumer(queue, ctx);
    bool alive;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        alive = !w->dead;
    }
    // A consumer that stopped early gets called again on a later turn.
    if (alive && qlink_handle_count(queue) > 0) qlink_handle_wakeup_raise(queue);
}

void dispatch(loopa_t *loop, const struct epoll_event &ev) {
    if (ev.data.ptr == nullptr) {
        uint64_t value;
        ssize_t rc = read(loop->wakefd, &value, sizeof value);
        (void)rc;
        return;
    }
    Watch *w = static_cast<Watch *>(ev.data.ptr);
    Watch copy;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (w->dead) return;
        copy = *w;
    }
    uint16_t events = loopa_bits(ev.events) & (copy.interest | LOOPA_EV_ERROR);
    if (events == 0) return;  // interest changed since the kernel reported it
    if (copy.queue != nullptr)
        dispatch_queue(loop, w, copy.queue, copy.consumer, copy.ctx);
    else
        copy.cb(copy.fd, events, copy.ctx);
}

// Records retired on this thread during the batch are seen; one retired from
// another thread meanwhile waits for the next turn, which is as safe.
void free_graveyard(loopa_t *loop) {
    if (!loop->graveyard_full.load(std::memory_order_relaxed)) return;
    std::vector<Watch *> dead;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        dead.swap(loop->graveyard);
        loop->graveyard_full.store(false, std::memory_order_relaxed);
    }
    for (Watch *w : dead) delete w;
}

// The destroy's work that may call back into the owners: queued delayed
// items, the destroy hooks, then the items those queued. Sources stop here.
void teardown(loopa_t *loop) {
    while (run_delayed(loop)) {
    }
    // One at a time, so that a hook removed by an earlier one (its owner
    // destroyed there) does not run on what was freed.
    for (;;) {
        std::pair<loopa_destroy_hook_t, void *> hook;
        {
            std::lock_guard<std::mutex> lock(loop->mutex);
            if (loop->destroy_hooks.empty()) break;
            hook = loop->destroy_hooks.front();
            loop->destroy_hooks.erase(loop->destroy_hooks.begin());
        }
        hook.first(loop, hook.second);
    }
    std::unique_lock<std::mutex> lock(loop->mutex);
    // Refuse further items only once none is left, also from other threads.
    while (loop->delayed_head != nullptr) {
        lock.unlock();
        while (run_delayed(loop)) {
        }
        lock.lock();
    }
    loop->torn_down = true;
    for (auto &entry : loop->watches) {
        Watch *w = entry.second;
        if (w->queue != nullptr) qlink_handle_set_detach_hook(w->queue, nullptr, nullptr);
        retire_locked(loop, w);
    }
    loop->watches.clear();
}

void release(loopa_t *loop) {
    if (loop->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (auto &entry : loop->watches) delete entry.second;
    for (Watch *w : loop->graveyard) delete w;
    DelayedItem *item = loop->delayed_head;
    while (item != nullptr) {
        DelayedItem *next = item->next;
        delete item;
        item = next;
    }
    if (loop->epfd >= 0) close(loop->epfd);
    if (loop->wakefd >= 0) close(loop->wakefd);
    delete loop;
}

}  // namespace

extern "C" {

loopa_t *loopa_create(const char *name, int) {
    loopa_t *loop = new (std::nothrow) loopa_s;
    if (loop == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        loop->name = name != nullptr ? name : "";
    } catch (...) {
        delete loop;
        errno = ENOMEM;
        return nullptr;
    }
    loop->epfd = epoll_create1(EPOLL_CLOEXEC);
    loop->wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the wake-up
    if (loop->epfd < 0 || loop->wakefd < 0 || epoll_ctl(loop->epfd, EPOLL_CTL_ADD, loop->wakefd, &ev) != 0) {
        int err = errno;
        release(loop);
        errno = err;
        return nullptr;
    }
    return loop;
}

int loopa_block(loopa_t *loop) {
    if (loop == nullptr) return fail(EINVAL);
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (loop->blocking || loop->destroying.load()) return fail(EBUSY);
        loop->blocking = true;
        loop->owner = pthread_self();
        loop->refs.fetch_add(1, std::memory_order_relaxed);
    }
    int rc = 0;
    int err = 0;
    struct epoll_event events[kBatch];
    while (!loop->destroying.load()) {
        int n = epoll_wait(loop->epfd, events, kBatch, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            rc = -1;
            break;
        }
        for (int i = 0; i < n && !loop->destroying.load(); ++i) dispatch(loop, events[i]);
        free_graveyard(loop);
        // Items queued during the batch ran after their callbacks returned;
        // any queued meanwhile raised the wake-up, so epoll_wait returns at once.
        run_delayed(loop);
    }
    if (loop->destroying.load()) {
        teardown(loop);
        rc = 0;
    }
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        loop->blocking = false;
    }
    release(loop);
    if (rc != 0) errno = err;
    return rc;
}

int loopa_destroy(loopa_t *loop) {
    if (loop == nullptr) return fail(EINVAL);
    bool blocked;
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        if (loop->destroying.load()) return fail(EALREADY);
        loop->destroying.store(true);
        raise_wake(loop);
        blocked = loop->blocking;
    }
    // A blocked loop finishes the destroy on its own thread; otherwise here.
    if (!blocked) teardown(loop);
    release(loop);
    return 0;
}

const char *loopa_name(const loopa_t *loop) { return loop != nullptr ? loop->name.c_str() : ""; }

int loopa_attach_fd(loopa_t *loop, int fd, int, loopa_fd_cb_t cb, int events, void *ctx, int, int) {
    if (loop == nullptr || cb == nullptr || events == 0 || (events & ~kInterestBits) != 0) return fail(EINVAL);
    return add_watch(loop, fd, static_cast<uint16_t>(events), cb, ctx, nullptr, nullptr);
}

int loopa_attach_qlink_handle(loopa_t *loop, struct qlink_s *queue, loopa_qlink_cb_t consumer, void *ctx, int, int,
                              int) {
    if (loop == nullptr || queue == nullptr || consumer == nullptr) return fail(EINVAL);
    if (int rc = qlink_handle_set_detach_hook(queue, qlink_detach_from_loop, loop); rc != 0) return fail(rc);
    if (add_watch(loop, qlink_handle_wakeup_fd(queue), LOOPA_EV_READ, nullptr, ctx, queue, consumer) != 0) {
        int err = errno;
        qlink_handle_set_detach_hook(queue, nullptr, nullptr);
        return fail(err);
    }
    return 0;
}

int loopa_detach_qlink_handle(loopa_t *loop, struct qlink_s *queue) {
    if (loop == nullptr || queue == nullptr) return fail(EINVAL);
    {
        std::lock_guard<std::mutex> lock(loop->mutex);
        Watch *w = find_queue_locked(loop, queue);
        if (w == nullptr) return fail(ENOENT);
        kill_watch_locked(loop, w);
    }
    qlink_handle_set_detach_hook(queue, nullptr, nullptr);
    return 0;
}

int loopa_delayed_ev_item_enqueue(loopa_t *loop, loopa_delayed_fn_t fn, void *arg) {
    if (loop == nullptr || fn == nullptr) return fail(EINVAL);
    DelayedItem *item = new (std::nothrow) DelayedItem{fn, arg, nullptr};
    if (item == nullptr) return fail(ENOMEM);
    std::lock_guard<std::mutex> lock(loop->mutex);
    if (loop->torn_down) {
        delete item;
        return fail(ESHUTDOWN);
    }
    if (loop->delayed_tail == nullptr) {
        loop->delayed_head = loop->delayed_tail = item;
        loop->delayed_waiting.store(true, std::memory_order_release);
        raise_wake(loop);
    } else {
        loop->delayed_tail->next = item;
        loop->delayed_tail = item;
    }
    return 0;
}

int loopa_attach_vexn_handle(loopa_t *loop, struct vexn_handle_s *handle, loopa_vexn_cb_t cb, int a3, int a4, int a5) {
    if (loop == nullptr || handle == nullptr) return fail(EINVAL);
    loopa_vexn_attach_hook_t hook = g_vexn_attach_hook.load();
    if (hook == nullptr) return fail(ENOSYS);
    return hook(loop, handle, cb, a3, a4, a5);
}

void loopa_set_vexn_attach_hook(loopa_vexn_attach_hook_t hook) { g_vexn_attach_hook.store(hook); }

int loopa_watch_fd(loopa_t *loop, int fd, uint16_t interest, loopa_fd_cb_t cb, void *ctx) {
    if (loop == nullptr || cb == nullptr || (interest & ~kInterestBits) != 0) return fail(EINVAL);
    return add_watch(loop, fd, interest, cb, ctx, nullptr, nullptr);
}

int loopa_modify_fd_interest(loopa_t *loop, int fd, uint16_t interest) {
    if (loop == nullptr || (interest & ~kInterestBits) != 0) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto it = loop->watches.find(fd);
    if (it == loop->watches.end() || it->second->queue != nullptr) return fail(ENOENT);
    struct epoll_event ev = {};
    ev.events = epoll_bits(interest);
    ev.data.ptr = it->second;
    if (epoll_ctl(loop->epfd, EPOLL_CTL_MOD, fd, &ev) != 0) return fail(errno);
    it->second->interest = interest;
    return 0;
}

int loopa_unwatch_fd(loopa_t *loop, int fd) {
    if (loop == nullptr) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto it = loop->watches.find(fd);
    if (it == loop->watches.end() || it->second->queue != nullptr) return fail(ENOENT);
    kill_watch_locked(loop, it->second);
    return 0;
}

int loopa_in_loop_thread(const loopa_t *loop) {
    if (loop == nullptr) return 0;
    loopa_t *l = const_cast<loopa_t *>(loop);  // only the mutex is touched
    std::lock_guard<std::mutex> lock(l->mutex);
    return l->blocking && pthread_equal(l->owner, pthread_self()) ? 1 : 0;
}

int loopa_add_destroy_hook(loopa_t *loop, loopa_destroy_hook_t fn, void *arg) {
    if (loop == nullptr || fn == nullptr) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(loop->mutex);
    if (loop->destroying.load()) return fail(ESHUTDOWN);
    try {
        loop->destroy_hooks.emplace_back(fn, arg);
    } catch (...) {
        return fail(ENOMEM);
    }
    return 0;
}

int loopa_remove_destroy_hook(loopa_t *loop, loopa_destroy_hook_t fn, void *arg) {
    if (loop == nullptr || fn == nullptr) return fail(EINVAL);
    std::lock_guard<std::mutex> lock(loop->mutex);
    for (auto it = loop->destroy_hooks.begin(); it != loop->destroy_hooks.end(); ++it) {
        if (it->first == fn && it->second == arg) {
            loop->destroy_hooks.erase(it);
            return 0;
        }
    }
    return fail(ENOENT);
}

}  // extern "C"
