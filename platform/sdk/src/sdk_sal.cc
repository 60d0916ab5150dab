// The SDK's system abstraction: start-up, threads, owner-checked mutexes
// and the assertion handler.
#include "sdk_sal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sdk_api.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_test.h"

// Provides detached POSIX threads, a recursive mutex with timeouts and a replaceable assertion
// handler behind plain C calls. The inner std::mutex is held only while owner and depth are
// examined or changed; the caller's own hold is a depth above 0, and cv wakes those waiting for it
// to reach 0. Owner therefore means something only while depth is above 0, and only that thread
// may give the mutex back.
struct sal_mutex_s {
    std::mutex m;
    std::condition_variable cv;
    pthread_t owner = 0;
    unsigned depth = 0;
    char desc[32];
};

namespace {

std::atomic<pthread_t> main_thread{0};
std::atomic<sal_assert_func_t> assert_handler{_default_assert};
std::atomic<size_t> mutex_misuse{0};

struct ThreadStart {
    sal_thread_func_t f;
    void *arg;
    char name[16];
};

void *thread_main(void *p) {
    // Copied and freed before f runs, so the block is released even if f ends the thread itself
    // and never returns here.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    pthread_setname_np(pthread_self(), start.name);
    start.f(start.arg);
    return nullptr;
}

}  // namespace

int sal_core_init(void) { return sdk::fault("sal_core_init", -1); }

int sal_appl_init(void) { return sdk::fault("sal_appl_init", -1); }

sal_thread_t sal_thread_self(void) { return pthread_self(); }

void sal_thread_main_set(sal_thread_t thread) { main_thread.store(thread); }

sal_thread_t sal_thread_main_get(void) { return main_thread.load(); }

sal_thread_t sal_thread_create(const char *name, int, int, sal_thread_func_t f, void *arg) {
    if (f == nullptr) {
        return SAL_THREAD_ERROR;
    }
    auto *start = new ThreadStart{f, arg, {}};
    // Cut to 15 characters and the terminator, the longest thread name Linux accepts;
    // pthread_setname_np refuses a longer one.
    snprintf(start->name, sizeof start->name, "%s", name != nullptr ? name : "sal");
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // thread_main never ran, so the block still belongs to this function.
        delete start;
        return SAL_THREAD_ERROR;
    }
    return thread;
}

sal_mutex_t sal_mutex_create(const char *desc) {
    auto *m = new sal_mutex_s;
    snprintf(m->desc, sizeof m->desc, "%s", desc != nullptr ? desc : "");
    return m;
}

void sal_mutex_destroy(sal_mutex_t m) { delete m; }

int sal_mutex_take(sal_mutex_t m, int usec) {
    if (m == nullptr) {
        return SDK_E_PARAM;
    }
    pthread_t self = pthread_self();
    std::unique_lock<std::mutex> lock(m->m);
    // The holder takes it again without waiting, and each take needs its own give: after two takes
    // and one give, depth is 1 and others still wait.
    if (m->depth > 0 && pthread_equal(m->owner, self)) {
        m->depth++;
        return 0;
    }
    auto free_now = [m] { return m->depth == 0; };
    if (usec == sal_mutex_FOREVER) {
        // The forever value is tested first, because any other negative time is treated as 0, a
        // single try without waiting.
        m->cv.wait(lock, free_now);
    } else if (!m->cv.wait_for(lock, std::chrono::microseconds(usec < 0 ? 0 : usec), free_now)) {
        return SDK_E_TIMEOUT;
    }
    m->owner = self;
    m->depth = 1;
    return 0;
}

int sal_mutex_give(sal_mutex_t m) {
    if (m == nullptr) {
        return SDK_E_PARAM;
    }
    std::unique_lock<std::mutex> lock(m->m);
    if (m->depth == 0 || !pthread_equal(m->owner, pthread_self())) {
        mutex_misuse++;
        fprintf(stderr, "sal_mutex_give: mutex \"%s\" not held by the caller\n", m->desc);
        return SDK_E_ACCESS;
    }
    if (--m->depth == 0) {
        m->owner = 0;
        lock.unlock();
        m->cv.notify_one();
    }
    return 0;
}

void sal_assert_set(sal_assert_func_t handler) { assert_handler.store(handler != nullptr ? handler : _default_assert); }

void _default_assert(const char *expr, const char *file, int line) {
    fprintf(stderr, "ERROR: Assertion failed: (%s) at %s:%d\n", expr != nullptr ? expr : "",
            file != nullptr ? file : "", line);
    abort();
}

size_t sdk_test_mutex_misuse_count(void) { return mutex_misuse.load(); }

sal_assert_func_t sdk_test_assert_handler(void) { return assert_handler.load(); }

namespace sdk {

// _default_assert aborts, but a handler set through sal_assert_set may return, and then this
// returns to its caller too.
void assert_fail(const char *expr, const char *file, int line) { assert_handler.load()(expr, file, line); }

}  // namespace sdk
