/*
 * An event loop served by a thread of its own, for tests of code that
 * delivers its callbacks on a loop (link loopa). Header only.
 */
#ifndef FABRIC_TEST_LOOP_H
#define FABRIC_TEST_LOOP_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fabric_test_poll.h"
#include "loopa.h"

namespace fabric_test {

class LoopThread {
public:
    explicit LoopThread(const char *name = "test-loop") : loop_(loopa_create(name, 0)) {
        if (loop_ == nullptr) throw std::runtime_error("loopa_create failed");
        thread_ = std::thread([this] { loopa_block(loop_); });
        run([] {});  // blocking now: a destroy from here on waits for it
    }
    ~LoopThread() { stop(); }
    LoopThread(const LoopThread &) = delete;
    LoopThread &operator=(const LoopThread &) = delete;

    loopa_t *loop() const { return loop_; }

    // Runs fn on the loop's thread and waits until it has run.
    void run(std::function<void()> fn) {
        struct Call {
            std::function<void()> fn;
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        } call{std::move(fn), {}, {}, false};
        auto item = [](void *arg) {
            Call *c = static_cast<Call *>(arg);
            c->fn();
            std::lock_guard<std::mutex> lock(c->mutex);
            c->done = true;
            c->cv.notify_all();
        };
        if (loopa_delayed_ev_item_enqueue(loop_, item, &call) != 0) throw std::runtime_error("loop has stopped");
        std::unique_lock<std::mutex> lock(call.mutex);
        call.cv.wait(lock, [&] { return call.done; });
    }

    // Checks pred on the loop's thread until it holds; false after limit.
    bool wait_for(const std::function<bool()> &pred,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
        return eventually(
            [&] {
                bool ok = false;
                run([&] { ok = pred(); });
                return ok;
            },
            limit, std::chrono::milliseconds(1));
    }

    // Destroys the loop and waits for its thread.
    void stop() {
        if (!thread_.joinable()) return;
        loopa_destroy(loop_);
        thread_.join();
    }

private:
    loopa_t *loop_;
    std::thread thread_;
};

}  // namespace fabric_test

#endif
