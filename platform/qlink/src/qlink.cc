// Bounded FIFO of message pointers under a mutex, with an eventfd that tells
// the consumer's loop when a put finds the queue empty.
#include "qlink.h"

#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "qlink_test.h"

struct qlink_s {
    std::mutex mutex;
    void **ring = nullptr;
    int capacity = 0;  // the most messages the queue takes
    int slots = 0;     // the ring's length: grows to capacity as messages wait
    int head = 0;      // oldest message
    int count = 0;
    int wakeup_fd = -1;
    qlink_detach_hook_t detach = nullptr;
    void *detach_arg = nullptr;
    std::atomic<int> fail_puts{0};
};

namespace {

std::atomic<int> g_fail_puts_any{0};
std::atomic<int> g_fail_creates{0};

// Takes one injected failure from counter when there is one left.
bool take_injected(std::atomic<int> &counter) {
    int n = counter.load(std::memory_order_relaxed);
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

// A queue is made for its most messages but seldom holds more than a few:
// its ring starts at this length and doubles when a put finds it full.
constexpr int kFirstSlots = 16;

// Doubles the ring (at most to capacity), oldest message first; false without memory.
bool grow(qlink_t *q) {
    const int slots = q->slots > q->capacity / 2 ? q->capacity : q->slots * 2;
    void **ring = static_cast<void **>(calloc(static_cast<size_t>(slots), sizeof(void *)));
    if (ring == nullptr) return false;
    for (int i = 0; i < q->count; ++i) ring[i] = q->ring[(q->head + i) % q->slots];
    free(q->ring);
    q->ring = ring;
    q->slots = slots;
    q->head = 0;
    return true;
}

void raise_wakeup(int fd) {
    uint64_t one = 1;
    // Only EAGAIN (counter saturated) can fail here, and then it is raised already.
    ssize_t rc = write(fd, &one, sizeof one);
    (void)rc;
}

}  // namespace

extern "C" {

int qlink_handle_create(int capacity, int, int, int, qlink_t **queue) {
    if (queue == nullptr) return QLINK_E_INVAL;
    *queue = nullptr;
    if (capacity < 1) return QLINK_E_INVAL;
    if (take_injected(g_fail_creates)) return QLINK_E_NOMEM;
    qlink_t *q = new (std::nothrow) qlink_s;
    if (q == nullptr) return QLINK_E_NOMEM;
    const int slots = capacity < kFirstSlots ? capacity : kFirstSlots;
    q->ring = static_cast<void **>(calloc(static_cast<size_t>(slots), sizeof(void *)));
    q->wakeup_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (q->ring == nullptr || q->wakeup_fd < 0) {
        int rc = q->ring == nullptr ? QLINK_E_NOMEM : errno;
        if (q->wakeup_fd >= 0) close(q->wakeup_fd);
        free(q->ring);
        delete q;
        return rc;
    }
    q->capacity = capacity;
    q->slots = slots;
    *queue = q;
    return 0;
}

int qlink_handle_destroy(qlink_t *queue) {
    if (queue == nullptr) return QLINK_E_INVAL;
    qlink_detach_hook_t detach;
    void *arg;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        detach = queue->detach;
        arg = queue->detach_arg;
        queue->detach = nullptr;
    }
    if (detach != nullptr) detach(queue, arg);
    for (int i = 0; i < queue->count; ++i) free(queue->ring[(queue->head + i) % queue->slots]);
    close(queue->wakeup_fd);
    free(queue->ring);
    delete queue;
    return 0;
}

int qlink_put(qlink_t *queue, void *msg) {
    if (queue == nullptr || msg == nullptr) return QLINK_E_INVAL;
    if (take_injected(queue->fail_puts) || take_injected(g_fail_puts_any)) return QLINK_E_FULL;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->count == queue->capacity) return QLINK_E_FULL;
    if (queue->count == queue->slots && !grow(queue)) return QLINK_E_NOMEM;
    queue->ring[(queue->head + queue->count) % queue->slots] = msg;
    // Raised under the lock, so a consumer that clears the wake-up and then
    // finds the queue empty is certain to be woken by the next put.
    if (queue->count++ == 0) raise_wakeup(queue->wakeup_fd);
    return 0;
}

int qlink_get(qlink_t *queue, void **msg) {
    if (msg != nullptr) *msg = nullptr;
    if (queue == nullptr || msg == nullptr) return QLINK_E_INVAL;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->count == 0) return QLINK_E_EMPTY;
    *msg = queue->ring[queue->head];
    queue->head = (queue->head + 1) % queue->slots;
    --queue->count;
    return 0;
}

int qlink_handle_wakeup_fd(qlink_t *queue) { return queue == nullptr ? -1 : queue->wakeup_fd; }

void qlink_handle_wakeup_clear(qlink_t *queue) {
    if (queue == nullptr) return;
    uint64_t value;
    ssize_t rc = read(queue->wakeup_fd, &value, sizeof value);  // EAGAIN: nothing pending
    (void)rc;
}

void qlink_handle_wakeup_raise(qlink_t *queue) {
    if (queue != nullptr) raise_wakeup(queue->wakeup_fd);
}

int qlink_handle_count(qlink_t *queue) {
    if (queue == nullptr) return 0;
    std::lock_guard<std::mutex> lock(queue->mutex);
    return queue->count;
}

int qlink_handle_set_detach_hook(qlink_t *queue, qlink_detach_hook_t fn, void *arg) {
    if (queue == nullptr) return QLINK_E_INVAL;
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (fn != nullptr && queue->detach != nullptr) return EBUSY;
    queue->detach = fn;
    queue->detach_arg = fn != nullptr ? arg : nullptr;
    return 0;
}

void qlink_test_fail_puts(qlink_t *queue, int count) {
    if (count < 0) count = 0;
    if (queue != nullptr)
        queue->fail_puts.store(count, std::memory_order_relaxed);
    else
        g_fail_puts_any.store(count, std::memory_order_relaxed);
}

void qlink_test_fail_creates(int count) { g_fail_creates.store(count < 0 ? 0 : count, std::memory_order_relaxed); }

}  // extern "C"
