/*
 * Exercises the loop through its public calls, with real pipes, sockets and qlink queues as
 * sources. In the tests that need a running loop, LoopThread blocks it on a thread of its own
 * while the test thread attaches sources, feeds them and checks what came back. Callbacks record
 * into a probe struct on the loop thread and then raise a Signal, or the loop ends; only then does
 * the test read the plain fields. on_loop runs code between batches and so also serves as a
 * barrier: when it returns, the batch under way at the call is finished.
 */
#include "loopa.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlink.h"

namespace {

constexpr auto kWait = std::chrono::seconds(20);  // only a hang ever waits this long

// A one-shot flag one thread raises and another waits for.
class Signal {
public:
    // The flag stays raised, so a raise that comes before the wait is not lost. Notifying with the
    // mutex held matters for a Signal on the waiter's stack: the waiter cannot return and destroy
    // it before notify_all is done.
    void raise() {
        std::lock_guard<std::mutex> lock(mutex_);
        raised_ = true;
        cv_.notify_all();
    }
    // Returns false on a timeout, so callers must check the result. The predicate covers both
    // spurious wake-ups and a flag raised earlier.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, kWait, [this] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool raised_ = false;
};

// Owns both ends and closes whichever is still open. An end closed early is set to -1, so the
// destructor does not close a number that has since gone to another descriptor.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        // Non-blocking is required by drain: on an empty pipe read must fail with EAGAIN, where a
        // blocking read would hang the loop thread.
        EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (r >= 0) close(r);
        r = -1;
    }
    void close_write() {
        if (w >= 0) close(w);
        w = -1;
    }
    // The ASSERT in here ends only this function on failure; the calling test carries on.
    void poke() { ASSERT_EQ(write(w, "x", 1), 1); }
};

// Reads until end of file or an error such as EAGAIN. The loop registers its descriptors
// level-triggered, so a callback that left bytes behind would be called again on each turn.
void drain(int fd) {
    char buf[64];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Runs std::function items as delayed items of a loop.
void run_fn(void *arg) {
    // The item owns the heap copy made by enqueue, and it is freed here after its single run.
    auto *fn = static_cast<std::function<void()> *>(arg);
    (*fn)();
    delete fn;
}
int enqueue(loopa_t *loop, std::function<void()> fn) {
    auto *heap = new std::function<void()>(std::move(fn));
    int rc = loopa_delayed_ev_item_enqueue(loop, run_fn, heap);
    // A refused item never reaches run_fn, so the copy is still ours to free.
    if (rc != 0) delete heap;
    return rc;
}

// A loop blocked on its own thread. The destructor destroys it unless it
// has ended already.
class LoopThread {
public:
    // The loop is created in the initializer list, before the thread that uses it starts. The
    // future is likewise taken from ended_promise_ before the thread can fulfil it.
    explicit LoopThread(const char *name = "test-loopa") : loop_(loopa_create(name, 0)) {
        EXPECT_NE(loop_, nullptr);
        std::promise<std::thread::id> started;
        std::future<std::thread::id> id = started.get_future();
        ended_ = ended_promise_.get_future();
        thread_ = std::thread([this, p = std::move(started)]() mutable {
            p.set_value(std::this_thread::get_id());
            // The result is stored before the promise is fulfilled, so rc() is final once
            // wait_ended() has returned true.
            rc_ = loopa_block(loop_);
            ended_promise_.set_value();
        });
        // Waits for the new thread to report its id, so id_ is written by the constructing thread
        // and can be read without a lock.
        id_ = id.get();
        // Only a loop known to block may be destroyed from this thread.
        Signal blocking;
        // The item can only run from inside loopa_block, which has by then marked the loop as
        // blocking and taken its own reference. A destroy before that point would tear the loop
        // down on this thread and free it under the thread about to block on it.
        EXPECT_EQ(enqueue(loop_, [&] { blocking.raise(); }), 0);
        EXPECT_TRUE(blocking.wait());
    }
    // A loop that has ended was destroyed by the test and may be freed already, so it must not be
    // destroyed twice. The join comes before the members go away, because the thread writes rc_
    // and ended_promise_.
    ~LoopThread() {
        if (!ended()) loopa_destroy(loop_);
        thread_.join();
    }
    loopa_t *loop() const { return loop_; }
    std::thread::id id() const { return id_; }
    // A zero timeout makes this a poll: it reports the state at this moment and does not wait.
    bool ended() { return ended_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    bool wait_ended() { return ended_.wait_for(kWait) == std::future_status::ready; }
    int rc() const { return rc_; }

private:
    loopa_t *loop_;
    std::thread thread_;
    std::thread::id id_;
    std::promise<void> ended_promise_;
    std::future<void> ended_;
    // Starts at -2, which loopa_block never returns, so a result read before the end cannot pass
    // for a real one.
    std::atomic<int> rc_{-2};
};

// Runs fn on the loop's thread and waits for it.
void on_loop(LoopThread &lt, std::function<void()> fn) {
    // Must not be called from the loop thread: the item could not run while that thread waits
    // here, and the wait would last until the timeout.
    Signal done;
    ASSERT_EQ(enqueue(lt.loop(),
                      [&] {
                          fn();
                          done.raise();
                      }),
              0);
    // The wait also orders memory: whatever the loop thread wrote before raising is visible here,
    // so tests may then read plain fields.
    ASSERT_TRUE(done.wait());
}

// The callback fills the fields first and raises seen last; the test reads them only after the
// wait.
struct SourceProbe {
    std::thread::id tid;
    uint16_t events = 0;
    Signal seen;
};

TEST(LoopaTest, EverySourceRunsOnTheLoopThread) {
    // Declared before the LoopThread, so they are destroyed after it has joined and outlive every
    // callback that points at them.
    SourceProbe fd_probe, queue_probe, delayed_probe;
    Pipe p;
    qlink_t *q = nullptr;
    ASSERT_EQ(qlink_handle_create(10240, 0, 10240, 0, &q), 0);
    LoopThread lt("sfe-main-loopa");
    EXPECT_STREQ(loopa_name(lt.loop()), "sfe-main-loopa");

    ASSERT_EQ(loopa_attach_fd(
                  lt.loop(), p.r, 0,
                  [](int fd, uint16_t events, void *ctx) {
                      auto *probe = static_cast<SourceProbe *>(ctx);
                      drain(fd);
                      probe->tid = std::this_thread::get_id();
                      probe->events = events;
                      probe->seen.raise();
                  },
                  LOOPA_EV_READ, &fd_probe, 0, 0),
              0);
    ASSERT_EQ(loopa_attach_qlink_handle(
                  lt.loop(), q,
                  [](qlink_t *queue, void *ctx) {
                      auto *probe = static_cast<SourceProbe *>(ctx);
                      // The consumer owns what it takes out of the queue and frees it. Emptying
                      // the queue in one call leaves no reason for the loop to raise the wake-up
                      // again.
                      void *m;
                      while (qlink_get(queue, &m) == 0) free(m);
                      probe->tid = std::this_thread::get_id();
                      probe->seen.raise();
                  },
                  &queue_probe, 0, 0, 0),
              0);
    // All three sources are fed from the test thread, so a callback that ran on the feeding thread
    // would show up as a wrong tid below.
    p.poke();
    ASSERT_EQ(qlink_put(q, malloc(8)), 0);
    ASSERT_EQ(enqueue(lt.loop(),
                      [&] {
                          delayed_probe.tid = std::this_thread::get_id();
                          delayed_probe.seen.raise();
                      }),
              0);

    for (SourceProbe *probe : {&fd_probe, &queue_probe, &delayed_probe}) {
        ASSERT_TRUE(probe->seen.wait());
        EXPECT_EQ(probe->tid, lt.id());
    }
    // The write end is still open, so the event carries the read bit alone, with no error bit from
    // a hang-up.
    EXPECT_EQ(fd_probe.events, LOOPA_EV_READ);
    // Destroyed on the loop thread, where no consumer can be in the middle of using the queue.
    on_loop(lt, [&] { EXPECT_EQ(qlink_handle_destroy(q), 0); });
}

// The entries need no lock: they are appended on the loop thread only and read after done.
struct OrderLog {
    loopa_t *loop = nullptr;
    std::vector<std::string> entries;
    Signal done;
};

TEST(LoopaTest, DelayedItemsRunAfterTheCurrentCallbackInOrder) {
    OrderLog log;
    Pipe p;
    LoopThread lt;
    log.loop = lt.loop();
    p.poke();
    ASSERT_EQ(loopa_attach_fd(
                  lt.loop(), p.r, 0,
                  [](int fd, uint16_t, void *ctx) {
                      auto *log = static_cast<OrderLog *>(ctx);
                      drain(fd);
                      // Removing the watch from inside its own callback is allowed: the record is
                      // only marked dead and is freed once the batch is over.
                      loopa_unwatch_fd(log->loop, fd);
                      log->entries.push_back("callback");
                      enqueue(log->loop, [log] {
                          log->entries.push_back("A");
                          // A runs from a list that was taken off the loop as a whole (A, B, C). D
                          // therefore starts a new list and runs on the next turn, after B and C,
                          // although A queued it before either of them ran.
                          enqueue(log->loop, [log] {
                              log->entries.push_back("D");
                              log->done.raise();
                          });
                          log->entries.push_back("A returns");
                      });
                      enqueue(log->loop, [log] { log->entries.push_back("B"); });
                      enqueue(log->loop, [log] { log->entries.push_back("C"); });
                      log->entries.push_back("callback returns");
                  },
                  LOOPA_EV_READ, &log, 0, 0),
              0);
    ASSERT_TRUE(log.done.wait());
    const std::vector<std::string> want = {"callback", "callback returns", "A", "A returns", "B", "C", "D"};
    EXPECT_EQ(log.entries, want);
}

struct DestroyProbe {
    loopa_t *loop = nullptr;
    int callbacks = 0;
    int second_destroy_rc = 0, second_destroy_errno = 0;
    int attach_rc = 0, attach_errno = 0;
    std::vector<std::string> order;
    std::thread::id item_tid;
};

// The first destroy drops the loop's own reference, but loopa_block still holds one. The second
// call therefore finds a live loop with destroying set and gets EALREADY, and the attach gets
// ESHUTDOWN. Each errno is copied at once, before another call can change it.
void destroy_in_callback(int fd, uint16_t, void *ctx) {
    auto *probe = static_cast<DestroyProbe *>(ctx);
    drain(fd);
    ++probe->callbacks;
    EXPECT_EQ(loopa_destroy(probe->loop), 0);
    probe->second_destroy_rc = loopa_destroy(probe->loop);
    probe->second_destroy_errno = errno;
    // The loop lives on until the callback returns: calls on it stay safe.
    probe->attach_rc = loopa_attach_fd(probe->loop, fd, 0, destroy_in_callback, LOOPA_EV_READ, probe, 0, 0);
    probe->attach_errno = errno;
    // Still accepted after the destroy: items are refused only when teardown has finished running
    // them, so this one runs on the loop thread.
    EXPECT_EQ(enqueue(probe->loop,
                      [probe] {
                          probe->order.push_back("item");
                          probe->item_tid = std::this_thread::get_id();
                      }),
              0);
}

// Two sources ready in one batch: the first destroys the loop, the second
// must not be called, the item queued before the end still runs, then the
// destroy hook, all before loopa_block returns.
TEST(LoopaTest, DestroyFromACallbackEndsBlock) {
    DestroyProbe probe;
    Pipe a, b;
    a.poke();
    b.poke();
    LoopThread lt;
    probe.loop = lt.loop();
    ASSERT_EQ(
        loopa_add_destroy_hook(
            lt.loop(), [](loopa_t *, void *ctx) { static_cast<DestroyProbe *>(ctx)->order.push_back("hook"); }, &probe),
        0);
    // Both watches are added by one item, between two calls of epoll_wait, so the next wait
    // reports both pipes together. Added from the test thread, the first could be reported and
    // destroy the loop before the second was attached.
    ASSERT_EQ(enqueue(lt.loop(),
                      [&] {
                          loopa_attach_fd(lt.loop(), a.r, 0, destroy_in_callback, LOOPA_EV_READ, &probe, 0, 0);
                          loopa_attach_fd(lt.loop(), b.r, 0, destroy_in_callback, LOOPA_EV_READ, &probe, 0, 0);
                      }),
              0);
    ASSERT_TRUE(lt.wait_ended());
    EXPECT_EQ(lt.rc(), 0);
    // The batch loop checks destroying before each event, so the second ready pipe is dropped.
    // Which of the two ran first does not matter, as both share the callback.
    EXPECT_EQ(probe.callbacks, 1);
    EXPECT_EQ(probe.second_destroy_rc, -1);
    EXPECT_EQ(probe.second_destroy_errno, EALREADY);
    EXPECT_EQ(probe.attach_rc, -1);
    EXPECT_EQ(probe.attach_errno, ESHUTDOWN);
    // Teardown runs the queued items before it takes the first hook, whatever the order in which
    // they were registered.
    EXPECT_EQ(probe.order, (std::vector<std::string>{"item", "hook"}));
    EXPECT_EQ(probe.item_tid, lt.id());
    // The write can succeed only while the read end is open: teardown drops the loop's records but
    // closes none of the watched descriptors.
    EXPECT_EQ(write(a.w, "y", 1), 1) << "the sources' descriptors stay open";
}

TEST(LoopaTest, DestroyFromAnotherThreadEndsBlock) {
    {
        LoopThread lt;
        std::atomic<bool> item_ran{false};
        std::thread::id item_tid;
        ASSERT_EQ(enqueue(lt.loop(),
                          [&] {
                              item_tid = std::this_thread::get_id();
                              item_ran = true;
                          }),
                  0);
        // The loop is blocked, so this call only sets destroying, raises the wake-up and drops a
        // reference; the teardown happens on the loop thread. The item runs either in a normal
        // turn or in that teardown.
        EXPECT_EQ(loopa_destroy(lt.loop()), 0);
        ASSERT_TRUE(lt.wait_ended());
        EXPECT_EQ(lt.rc(), 0);
        EXPECT_TRUE(item_ran.load()) << "queued before the destroy";
        EXPECT_EQ(item_tid, lt.id());
    }
    {
        // The destroy arrives while a callback runs: the loop ends when it returns.
        LoopThread lt;
        Signal in_callback, go_on;
        std::atomic<bool> returned{false};
        ASSERT_EQ(enqueue(lt.loop(),
                          [&] {
                              in_callback.raise();
                              go_on.wait();
                              returned = true;
                          }),
                  0);
        ASSERT_TRUE(in_callback.wait());
        EXPECT_EQ(loopa_destroy(lt.loop()), 0);
        // Not a race: the item is held in go_on.wait(), so loopa_block cannot have returned yet.
        EXPECT_FALSE(lt.ended());
        go_on.raise();
        ASSERT_TRUE(lt.wait_ended());
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(lt.rc(), 0);
    }
}

TEST(LoopaTest, DestroyOfALoopNeverBlockedFreesItAtOnce) {
    std::vector<std::string> order;
    Pipe p;
    loopa_t *loop = loopa_create("idle", 0);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loopa_attach_fd(
                  loop, p.r, 0, [](int, uint16_t, void *) {}, LOOPA_EV_READ, nullptr, 0, 0),
              0);
    ASSERT_EQ(enqueue(loop, [&] { order.push_back("item"); }), 0);
    ASSERT_EQ(loopa_add_destroy_hook(
                  loop, [](loopa_t *, void *ctx) { static_cast<std::vector<std::string> *>(ctx)->push_back("hook"); },
                  &order),
              0);
    // With no thread in loopa_block, the teardown runs inside this call on this thread. The item
    // and the hook are done when it returns, so order can be read without waiting.
    EXPECT_EQ(loopa_destroy(loop), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"item", "hook"}));
    p.poke();  // still open
}

struct DetachProbe {
    loopa_t *loop = nullptr;
    Pipe *pipes[2] = {nullptr, nullptr};
    std::atomic<int> runs{0};
    std::atomic<int> reused_runs{0};
    // Made on the heap inside the callback, because it must stay open after the callback returns;
    // the test deletes it.
    Pipe *reused = nullptr;
    Signal done;
};

// Whichever of two ready sources runs first detaches and closes the other,
// detaches itself, and watches a new pipe that takes the freed numbers. The
// other's event of the same batch must reach nobody.
void detach_others(int fd, uint16_t, void *ctx) {
    auto *probe = static_cast<DetachProbe *>(ctx);
    drain(fd);
    probe->runs++;
    // The order of events within a batch is not fixed, so the callback works out from fd which
    // pipe is its own.
    Pipe *self = probe->pipes[0]->r == fd ? probe->pipes[0] : probe->pipes[1];
    Pipe *other = self == probe->pipes[0] ? probe->pipes[1] : probe->pipes[0];
    // The other pipe's event may already sit in the current batch, pointing at this record. The
    // record is marked dead and kept until the batch ends, so the event is recognised and skipped,
    // and the new watch below cannot be given the same address.
    EXPECT_EQ(loopa_unwatch_fd(probe->loop, other->r), 0);
    // Closing through the Pipe also marks both ends as closed, so the test's destructors leave the
    // reused numbers alone.
    other->close_read();
    other->close_write();
    EXPECT_EQ(loopa_unwatch_fd(probe->loop, fd), 0);
    probe->reused = new Pipe;
    EXPECT_EQ(loopa_watch_fd(
                  probe->loop, probe->reused->r, LOOPA_EV_READ,
                  [](int, uint16_t, void *c) { static_cast<DetachProbe *>(c)->reused_runs++; }, probe),
              0);
    // Raised from an item and not directly: items run after the whole batch, so the other pipe's
    // event has been dealt with when the test wakes.
    EXPECT_EQ(enqueue(probe->loop, [probe] { probe->done.raise(); }), 0);
}

TEST(LoopaTest, DetachInsideACallbackStopsEventsOfTheSameBatch) {
    DetachProbe probe;
    Pipe a, b;
    probe.pipes[0] = &a;
    probe.pipes[1] = &b;
    a.poke();
    b.poke();
    LoopThread lt;
    probe.loop = lt.loop();
    // One item adds both watches, so that the two ready pipes arrive in a single batch.
    ASSERT_EQ(enqueue(lt.loop(),
                      [&] {
                          for (Pipe *p : probe.pipes)
                              EXPECT_EQ(loopa_watch_fd(lt.loop(), p->r, LOOPA_EV_READ, detach_others, &probe), 0);
                      }),
              0);
    ASSERT_TRUE(probe.done.wait());
    on_loop(lt, [] {});  // one more turn
    EXPECT_EQ(probe.runs.load(), 1);
    // Nothing is ever written to the new pipe, so any run of its callback would have been the old
    // pipe's event going astray.
    EXPECT_EQ(probe.reused_runs.load(), 0);
    on_loop(lt, [&] { loopa_unwatch_fd(lt.loop(), probe.reused->r); });
    delete probe.reused;
}

TEST(LoopaTest, DetachFromAnotherThread) {
    Pipe p;
    std::atomic<int> runs{0};
    LoopThread lt;
    ASSERT_EQ(loopa_watch_fd(
                  lt.loop(), p.r, LOOPA_EV_READ,
                  [](int fd, uint16_t, void *ctx) {
                      drain(fd);
                      (*static_cast<std::atomic<int> *>(ctx))++;
                  },
                  &runs),
              0);
    p.poke();
    // One turn may not be enough: its batch can have been collected before the poke, with the item
    // run at its end. Hence the repeated turns until the callback has run.
    on_loop(lt, [] {});
    while (runs.load() == 0) on_loop(lt, [] {});
    EXPECT_EQ(loopa_unwatch_fd(lt.loop(), p.r), 0);
    // The first call took the record out of the table, so the second finds nothing under that
    // number.
    EXPECT_EQ(loopa_unwatch_fd(lt.loop(), p.r), -1);
    EXPECT_EQ(errno, ENOENT);
    p.poke();
    // The byte just written has no watch any more; a full turn gives a wrongly kept one the chance
    // to run and push the count to 2.
    on_loop(lt, [] {});
    EXPECT_EQ(runs.load(), 1);
}

TEST(LoopaTest, HangUpIsReportedAsNotReadable) {
    Pipe p;
    SourceProbe probe;
    struct Ctx {
        loopa_t *loop;
        SourceProbe *probe;
    } ctx{nullptr, &probe};
    LoopThread lt;
    ctx.loop = lt.loop();
    ASSERT_EQ(loopa_attach_fd(
                  lt.loop(), p.r, 0,
                  [](int fd, uint16_t events, void *c) {
                      auto *ctx = static_cast<Ctx *>(c);
                      // A hang-up stays pending and is reported whatever the interest, so without
                      // this the callback would run on every turn.
                      loopa_unwatch_fd(ctx->loop, fd);
                      ctx->probe->events = events;
                      ctx->probe->seen.raise();
                  },
                  LOOPA_EV_READ, &ctx, 0, 0),
              0);
    // With the pipe empty and its only writer closed, epoll reports a hang-up without readable
    // data. The loop maps that to the error bit and passes it on although only read interest was
    // asked for.
    p.close_write();
    ASSERT_TRUE(probe.seen.wait());
    EXPECT_NE(probe.events, LOOPA_EV_READ);
    EXPECT_TRUE(probe.events & LOOPA_EV_ERROR);
}

struct WriteProbe {
    loopa_t *loop = nullptr;
    std::vector<uint16_t> events;
    std::vector<int> in_loop_thread;
    Signal writable, readable;
};

// A watch with no interest sleeps until another thread arms write interest,
// as a send from another thread does; the blocked loop sees it at once.
TEST(LoopaTest, WriteInterestArmedFromAnotherThreadWakesTheLoop) {
    // A socket pair, since one descriptor has to be both writable and readable here.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    WriteProbe probe;
    LoopThread lt;
    probe.loop = lt.loop();
    // Interest 0 is valid for loopa_watch_fd, while loopa_attach_fd refuses it. The record exists,
    // but neither reading nor writing is reported.
    ASSERT_EQ(loopa_watch_fd(
                  lt.loop(), sv[0], 0,
                  [](int fd, uint16_t events, void *ctx) {
                      auto *probe = static_cast<WriteProbe *>(ctx);
                      probe->events.push_back(events);
                      probe->in_loop_thread.push_back(loopa_in_loop_thread(probe->loop));
                      if (events & LOOPA_EV_WRITE) {
                          // An idle socket is writable all the time, so keeping write interest
                          // would call this on every turn. Switching to read interest leaves the
                          // same callback waiting for the byte sent later.
                          loopa_modify_fd_interest(probe->loop, fd, LOOPA_EV_READ);
                          probe->writable.raise();
                      } else {
                          drain(fd);
                          probe->readable.raise();
                      }
                  },
                  &probe),
              0);
    on_loop(lt, [] {});
    EXPECT_EQ(loopa_in_loop_thread(lt.loop()), 0);
    // A change made through epoll_ctl reaches a wait already in progress, so the loop needs no
    // separate wake-up.
    ASSERT_EQ(loopa_modify_fd_interest(lt.loop(), sv[0], LOOPA_EV_WRITE), 0);
    ASSERT_TRUE(probe.writable.wait());
    ASSERT_EQ(write(sv[1], "z", 1), 1);
    ASSERT_TRUE(probe.readable.wait());
    // The vectors are written on the loop thread, so they are checked there. Exactly two entries
    // also prove that nothing was reported while the interest was 0.
    on_loop(lt, [&] {
        EXPECT_EQ(probe.events, (std::vector<uint16_t>{LOOPA_EV_WRITE, LOOPA_EV_READ}));
        EXPECT_EQ(probe.in_loop_thread, (std::vector<int>{1, 1}));
        EXPECT_EQ(loopa_unwatch_fd(lt.loop(), sv[0]), 0);
    });
    EXPECT_EQ(loopa_modify_fd_interest(lt.loop(), sv[0], LOOPA_EV_READ), -1);
    EXPECT_EQ(errno, ENOENT);
    close(sv[0]);
    close(sv[1]);
}

// A timer descriptor closed without a detach (as the timer owners do) leaves
// its number free; attaching the next descriptor with that number works.
TEST(LoopaTest, ReattachANumberClosedWithoutDetach) {
    SourceProbe probe;
    LoopThread lt;
    auto *first = new Pipe;
    int number = first->r;
    ASSERT_EQ(loopa_attach_fd(
                  lt.loop(), number, 0, [](int, uint16_t, void *) { ADD_FAILURE(); }, LOOPA_EV_READ, nullptr, 0, 0),
              0);
    // Closing the descriptor makes the kernel forget it, but the loop's table still holds a record
    // under that number.
    delete first;
    Pipe second;
    ASSERT_EQ(second.r, number) << "the test needs the number reused";
    // The kernel accepts the number as new, which tells the loop that its old record is stale. It
    // retires that record and stores the new one, so the failing callback above must never run.
    ASSERT_EQ(loopa_attach_fd(
                  lt.loop(), second.r, 0,
                  [](int fd, uint16_t events, void *ctx) {
                      drain(fd);
                      static_cast<SourceProbe *>(ctx)->events = events;
                      static_cast<SourceProbe *>(ctx)->seen.raise();
                  },
                  LOOPA_EV_READ, &probe, 0, 0),
              0);
    // This time the descriptor is still registered, so epoll refuses the add before the table is
    // touched. The poke below then shows that the first callback is still in place.
    EXPECT_EQ(loopa_attach_fd(
                  lt.loop(), second.r, 0, [](int, uint16_t, void *) {}, LOOPA_EV_READ, nullptr, 0, 0),
              -1);
    EXPECT_EQ(errno, EEXIST) << "a live attachment is not replaced";
    second.poke();
    ASSERT_TRUE(probe.seen.wait());
    on_loop(lt, [&] { loopa_unwatch_fd(lt.loop(), second.r); });
}

TEST(LoopaTest, BadInputIsRefused) {
    auto cb = [](int, uint16_t, void *) {};
    auto consumer = [](qlink_t *, void *) {};
    auto item = [](void *) {};
    auto hook = [](loopa_t *, void *) {};
    // One refused call with the errno it must leave; the return value expected is -1 throughout.
    struct Case {
        const char *what;
        std::function<int()> call;
        int err;
    };
    Pipe p;
    qlink_t *q = nullptr;
    ASSERT_EQ(qlink_handle_create(4, 0, 4, 0, &q), 0);
    loopa_t *loop = loopa_create(nullptr, 0);
    ASSERT_NE(loop, nullptr);
    EXPECT_STREQ(loopa_name(loop), "");
    EXPECT_STREQ(loopa_name(nullptr), "");
    // Only a non-null address is needed: the one case that passes it is refused for its null loop,
    // so it is never used as a handle.
    auto *vh = reinterpret_cast<vexn_handle_s *>(&p);
    // Each case spoils one thing and keeps the rest valid, so that the named check is the one that
    // answers. The bad descriptor, for example, comes with an accepted interest and gets as far as
    // epoll, hence EBADF and not EINVAL.
    const Case cases[] = {
        {"block null", [] { return loopa_block(nullptr); }, EINVAL},
        {"destroy null", [] { return loopa_destroy(nullptr); }, EINVAL},
        {"attach_fd null loop", [&] { return loopa_attach_fd(nullptr, p.r, 0, cb, 2, nullptr, 0, 0); }, EINVAL},
        {"attach_fd null callback", [&] { return loopa_attach_fd(loop, p.r, 0, nullptr, 2, nullptr, 0, 0); }, EINVAL},
        {"attach_fd no interest", [&] { return loopa_attach_fd(loop, p.r, 0, cb, 0, nullptr, 0, 0); }, EINVAL},
        {"attach_fd unknown bits", [&] { return loopa_attach_fd(loop, p.r, 0, cb, 0x10, nullptr, 0, 0); }, EINVAL},
        {"attach_fd bad fd", [&] { return loopa_attach_fd(loop, -1, 0, cb, 2, nullptr, 0, 0); }, EBADF},
        {"attach_qlink null loop", [&] { return loopa_attach_qlink_handle(nullptr, q, consumer, nullptr, 0, 0, 0); },
         EINVAL},
        {"attach_qlink null queue",
         [&] { return loopa_attach_qlink_handle(loop, nullptr, consumer, nullptr, 0, 0, 0); }, EINVAL},
        {"attach_qlink null consumer", [&] { return loopa_attach_qlink_handle(loop, q, nullptr, nullptr, 0, 0, 0); },
         EINVAL},
        {"detach_qlink not attached", [&] { return loopa_detach_qlink_handle(loop, q); }, ENOENT},
        {"delayed null loop", [&] { return loopa_delayed_ev_item_enqueue(nullptr, item, nullptr); }, EINVAL},
        {"delayed null fn", [&] { return loopa_delayed_ev_item_enqueue(loop, nullptr, nullptr); }, EINVAL},
        {"vexn null loop", [&] { return loopa_attach_vexn_handle(nullptr, vh, nullptr, 0, 0, 0); }, EINVAL},
        {"vexn null handle", [&] { return loopa_attach_vexn_handle(loop, nullptr, nullptr, 0, 0, 0); }, EINVAL},
        {"watch null loop", [&] { return loopa_watch_fd(nullptr, p.r, 2, cb, nullptr); }, EINVAL},
        {"modify null loop", [&] { return loopa_modify_fd_interest(nullptr, p.r, 2); }, EINVAL},
        {"modify unknown fd", [&] { return loopa_modify_fd_interest(loop, p.r, 2); }, ENOENT},
        {"unwatch null loop", [&] { return loopa_unwatch_fd(nullptr, p.r); }, EINVAL},
        {"unwatch unknown fd", [&] { return loopa_unwatch_fd(loop, p.r); }, ENOENT},
        {"add hook null", [&] { return loopa_add_destroy_hook(loop, nullptr, nullptr); }, EINVAL},
        {"remove hook unknown", [&] { return loopa_remove_destroy_hook(loop, hook, nullptr); }, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a value left by the previous case cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(loopa_in_loop_thread(nullptr), 0);
    EXPECT_EQ(loopa_in_loop_thread(loop), 0);
    EXPECT_EQ(loopa_destroy(loop), 0);
    qlink_handle_destroy(q);
}

TEST(LoopaTest, BlockIsRefusedWhileTheLoopRuns) {
    LoopThread lt;
    int nested_rc = 0, nested_errno = 0;
    on_loop(lt, [&] {
        // Called on the loop's own thread from inside a running item. errno belongs to the thread,
        // so it has to be copied here and not in the test body.
        nested_rc = loopa_block(lt.loop());
        nested_errno = errno;
    });
    EXPECT_EQ(nested_rc, -1);
    EXPECT_EQ(nested_errno, EBUSY);
    // Another completed turn shows that the refused call left the running loop working.
    on_loop(lt, [] {});
    EXPECT_EQ(loopa_block(lt.loop()), -1) << "from a second thread";
    EXPECT_EQ(errno, EBUSY);
}

// Touched by the consumer on the loop thread only, so plain ints are enough. next holds the
// sequence number expected from each producer; the run is complete at 8 * 20000 = 160000 messages.
struct Tally {
    static constexpr int kProducers = 8;
    static constexpr int kPerProducer = 20000;
    std::thread::id loop_tid;
    int next[kProducers] = {};
    int received = 0;
    int out_of_order = 0;
    int wrong_thread = 0;
    Signal all;
};

struct Msg {
    int producer;
    int seq;
};

// Producers on many threads, one consumer on the loop: nothing lost, each
// producer's messages in order, a full queue refused and retried.
TEST(LoopaTest, ManyProducersOneConsumerLoseNothing) {
    // With 4 slots the producers keep meeting a full queue; 10240 slots exercise long runs of
    // messages taken in one call.
    for (int capacity : {4, 10240}) {
        SCOPED_TRACE(capacity);
        Tally tally;
        qlink_t *q = nullptr;
        ASSERT_EQ(qlink_handle_create(capacity, 0, capacity, 0, &q), 0);
        LoopThread lt;
        tally.loop_tid = lt.id();
        ASSERT_EQ(loopa_attach_qlink_handle(
                      lt.loop(), q,
                      [](qlink_t *queue, void *ctx) {
                          auto *t = static_cast<Tally *>(ctx);
                          if (std::this_thread::get_id() != t->loop_tid) t->wrong_thread++;
                          void *m;
                          while (qlink_get(queue, &m) == 0) {
                              auto *msg = static_cast<Msg *>(m);
                              if (msg->seq != t->next[msg->producer]) t->out_of_order++;
                              // Continues from what actually arrived, so one gap counts once:
                              // after 0, a 2 is an error against the expected 1, then 3 is in
                              // order again.
                              t->next[msg->producer] = msg->seq + 1;
                              free(msg);
                              if (++t->received == Tally::kProducers * Tally::kPerProducer) t->all.raise();
                          }
                      },
                      &tally, 0, 0, 0),
                  0);
        std::atomic<long> refusals{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < Tally::kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int s = 0; s < Tally::kPerProducer; ++s) {
                    auto *msg = static_cast<Msg *>(malloc(sizeof(Msg)));
                    *msg = {p, s};
                    while (qlink_put(q, msg) != 0) {
                        refusals++;
                        std::this_thread::yield();  // still ours: offer it again
                    }
                }
            });
        }
        // After the joins every message has been accepted by the queue, so the wait below covers
        // only what the consumer has left to take.
        for (auto &t : producers) t.join();
        ASSERT_TRUE(tally.all.wait());
        on_loop(lt, [&] {
            EXPECT_EQ(tally.received, Tally::kProducers * Tally::kPerProducer);
            EXPECT_EQ(tally.out_of_order, 0);
            EXPECT_EQ(tally.wrong_thread, 0);
            EXPECT_EQ(qlink_handle_destroy(q), 0);
        });
        // Checked for the small queue only: the large one may or may not fill, depending on how
        // the threads are scheduled.
        if (capacity == 4) {
            EXPECT_GT(refusals.load(), 0) << "the small queue must have filled";
        }
    }
}

struct QueueProbe {
    loopa_t *loop = nullptr;
    qlink_t *queue = nullptr;
    int calls = 0;
    int taken = 0;
    Signal done;
};

TEST(LoopaTest, QueueConsumerCases) {
    {
        // A consumer that takes one message per call is called again.
        QueueProbe probe;
        ASSERT_EQ(qlink_handle_create(16, 0, 16, 0, &probe.queue), 0);
        // All five are queued before the attach, so no later put can raise the wake-up. Calls two
        // to five happen only because the loop raises it again while messages remain.
        for (int i = 0; i < 5; ++i) ASSERT_EQ(qlink_put(probe.queue, malloc(4)), 0);
        LoopThread lt;
        ASSERT_EQ(loopa_attach_qlink_handle(
                      lt.loop(), probe.queue,
                      [](qlink_t *queue, void *ctx) {
                          auto *probe = static_cast<QueueProbe *>(ctx);
                          probe->calls++;
                          void *m;
                          if (qlink_get(queue, &m) == 0) {
                              free(m);
                              if (++probe->taken == 5) probe->done.raise();
                          }
                      },
                      &probe, 0, 0, 0),
                  0);
        ASSERT_TRUE(probe.done.wait());
        on_loop(lt, [&] {
            // After the fifth message the count is 0, so the wake-up is not raised again and the
            // total stays at one call per message.
            EXPECT_EQ(probe.calls, 5) << "never called with nothing waiting";
            qlink_handle_destroy(probe.queue);
        });
    }
    {
        // A consumer may destroy its own queue, messages left in it included;
        // a queue has one loop at a time.
        QueueProbe probe;
        ASSERT_EQ(qlink_handle_create(16, 0, 16, 0, &probe.queue), 0);
        LoopThread lt, other;
        probe.loop = lt.loop();
        auto consumer = [](qlink_t *queue, void *ctx) {
            auto *probe = static_cast<QueueProbe *>(ctx);
            probe->calls++;
            void *m;
            ASSERT_EQ(qlink_get(queue, &m), 0);
            free(m);
            // Destroying the queue detaches it from the loop, which marks the record dead. When
            // the consumer returns, the loop sees that mark and does not touch the freed queue to
            // count what is left.
            EXPECT_EQ(qlink_handle_destroy(queue), 0);
            EXPECT_EQ(enqueue(probe->loop, [probe] { probe->done.raise(); }), 0);
        };
        // The queue is still empty here, so the other loop has nothing to hand to the consumer,
        // which would destroy the queue.
        ASSERT_EQ(loopa_attach_qlink_handle(other.loop(), probe.queue, consumer, &probe, 0, 0, 0), 0);
        EXPECT_EQ(loopa_attach_qlink_handle(lt.loop(), probe.queue, consumer, &probe, 0, 0, 0), -1);
        EXPECT_EQ(errno, EBUSY);
        // The detach also clears the queue's hook; while that is set, no other loop can attach the
        // queue.
        EXPECT_EQ(loopa_detach_qlink_handle(other.loop(), probe.queue), 0);
        // Filled before the attach: once attached, the consumer may destroy
        // the queue at any moment.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(qlink_put(probe.queue, malloc(4)), 0);
        ASSERT_EQ(loopa_attach_qlink_handle(lt.loop(), probe.queue, consumer, &probe, 0, 0, 0), 0);
        ASSERT_TRUE(probe.done.wait());
        on_loop(lt, [] {});
        // Two messages were left when the queue was destroyed, and they must not lead to a second
        // call.
        EXPECT_EQ(probe.calls, 1);
    }
}

struct HookCall {
    loopa_t *loop;
    vexn_handle_s *handle;
    loopa_vexn_cb_t cb;
    int a3, a4, a5;
    int calls;
};
// Global because the attach hook is a plain function pointer without a context argument, so its
// lambda can capture nothing.
HookCall g_hook_call;

TEST(LoopaTest, VexnAttachIsForwardedToTheTransportHook) {
    loopa_t *loop = loopa_create("vexn", 0);
    ASSERT_NE(loop, nullptr);
    int dummy;
    auto *vh = reinterpret_cast<vexn_handle_s *>(&dummy);
    loopa_vexn_cb_t handler = [](vexn_handle_s *, int, int, void *, int, int) {};

    EXPECT_EQ(loopa_attach_vexn_handle(loop, vh, handler, 0, 0, 0), -1);
    EXPECT_EQ(errno, ENOSYS) << "no transport registered";

    g_hook_call = {};
    loopa_set_vexn_attach_hook([](loopa_t *l, vexn_handle_s *h, loopa_vexn_cb_t cb, int a3, int a4, int a5) {
        // The right side is built before the assignment, so the old count is read first and goes
        // up by one.
        g_hook_call = {l, h, cb, a3, a4, a5, g_hook_call.calls + 1};
        // 7 is neither success nor the loop's own -1, so seeing it in the caller proves that the
        // hook's result is passed back unchanged.
        return cb != nullptr ? 0 : 7;
    });
    EXPECT_EQ(loopa_attach_vexn_handle(loop, vh, handler, 1, 2, 3), 0);
    EXPECT_EQ(g_hook_call.loop, loop);
    EXPECT_EQ(g_hook_call.handle, vh);
    EXPECT_EQ(g_hook_call.cb, handler);
    // Gives each argument its own decimal place: 1, 2, 3 make 123, and any swap gives another
    // number.
    EXPECT_EQ(g_hook_call.a3 * 100 + g_hook_call.a4 * 10 + g_hook_call.a5, 123);
    EXPECT_EQ(loopa_attach_vexn_handle(loop, vh, nullptr, 0, 0, 0), 7) << "detach reaches the hook too";
    EXPECT_EQ(g_hook_call.cb, nullptr);
    EXPECT_EQ(loopa_attach_vexn_handle(nullptr, vh, handler, 0, 0, 0), -1);
    EXPECT_EQ(g_hook_call.calls, 2) << "bad input stops before the hook";

    // The hook is shared by the whole process, so it is cleared to keep later tests from calling
    // it.
    loopa_set_vexn_attach_hook(nullptr);
    EXPECT_EQ(loopa_attach_vexn_handle(loop, vh, handler, 0, 0, 0), -1);
    EXPECT_EQ(errno, ENOSYS);
    loopa_destroy(loop);
}

TEST(LoopaTest, DestroyHooksCanBeRemoved) {
    int runs = 0;
    auto hook = [](loopa_t *, void *ctx) { ++*static_cast<int *>(ctx); };
    loopa_t *loop = loopa_create("hooks", 0);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(loopa_add_destroy_hook(loop, hook, &runs), 0);
    ASSERT_EQ(loopa_add_destroy_hook(loop, hook, &runs), 0);
    // The same pair was added twice and counts as two entries. A removal takes out only the first
    // match, so one is left to run.
    ASSERT_EQ(loopa_remove_destroy_hook(loop, hook, &runs), 0);
    loopa_destroy(loop);
    EXPECT_EQ(runs, 1);
}

// An owner destroyed by an earlier hook takes its own hook with it.
TEST(LoopaTest, AHookRemovedByAnEarlierHookDoesNotRun) {
    struct Owner {
        int runs = 0;
    };
    // Static, since the hook that deletes the owner captures nothing and its one context argument
    // is already taken.
    static Owner *victim;
    victim = new Owner;
    auto owner_hook = [](loopa_t *, void *ctx) { static_cast<Owner *>(ctx)->runs++; };
    loopa_t *loop = loopa_create("hooks", 0);
    ASSERT_NE(loop, nullptr);
    // The context carries the other hook's function pointer, which the removal needs to find the
    // entry; the unary plus turns the lambda into that pointer. Hooks run in the order added, so
    // this one must be registered first.
    ASSERT_EQ(loopa_add_destroy_hook(
                  loop,
                  [](loopa_t *l, void *hook) {
                      // Must happen during the hook itself: teardown takes one hook at a time off
                      // the list, so an entry removed here is never reached.
                      loopa_remove_destroy_hook(l, reinterpret_cast<loopa_destroy_hook_t>(hook), victim);
                      delete victim;
                      victim = nullptr;
                  },
                  reinterpret_cast<void *>(+owner_hook)),
              0);
    ASSERT_EQ(loopa_add_destroy_hook(loop, owner_hook, victim), 0);
    loopa_destroy(loop);  // under ASan, a hook run on the freed owner fails here
    // A null victim shows that the first hook did run, so the second was skipped through its
    // removal and not because no hooks ran.
    EXPECT_EQ(victim, nullptr);
}

}  // namespace
