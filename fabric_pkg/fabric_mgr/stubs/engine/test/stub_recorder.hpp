// The recorder of the stub tests: one record (stub_record.hpp) for every
// callback a stub makes, oldest first, made by the recording callbacks of
// the generated tables (stub_tables.hpp) or by a test's own callbacks through
// the on_* helpers below. One thread at a time: a process test reads it on
// its loop's thread.
#ifndef STUBENG_TEST_STUB_RECORDER_HPP
#define STUBENG_TEST_STUB_RECORDER_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "stub_record.hpp"

namespace stub_test {

// What the recording callbacks of the generated tables (stub_tables.hpp)
// saw: one record per callback, oldest first. A message's record holds a
// copy of it; `what` is the slot ("connect", "disconnect", "error",
// "flow_resume", or the message's name without the service prefix).
using event = stub_record::entry;

struct recorder : stub_record::log {
    // Mark received messages kept: their contents then live in `kept` (a
    // copy of each record) until the end of the test.
    bool keep = false;
    std::vector<std::shared_ptr<void>> kept;
    // Run after each callback is recorded, inside the callback.
    std::function<void(const event &)> then;
};

// The recorder of the running test: the one the newest `recording` made.
recorder &rec();
void note(event e);

// A recorder for as long as it lives (a stub fixture has one per test);
// the one before it again after.
class recording {
public:
    recording();
    ~recording();
    recording(recording &&) = delete;

private:
    recorder *previous_;
    recorder own_;
};

// What the generated recording callbacks call, one per kind of callback.
template <class M>
using dup_fn = int32_t (*)(M *, const M *, gensc_alloc_fn, void *);
template <class M>
using free_fn = void (*)(M *, gensc_release_fn, void *, uint32_t);

// A received message's record. The stub's record is followed by its keep
// flag and a second flag (an ack hands back the sender's own message: no flags).
template <class M, dup_fn<M> Dup, free_fn<M> Free>
event received(const char *what, void *h, M *m, bool flagged) {
    event e;
    e.what = what;
    e.h = h;
    e.passed = m;
    if (m == nullptr) {
        return e;
    }
    e.type = &typeid(M);
    e.msg = stub_record::copy_of<M, Dup, Free>(m);
    if (flagged) {
        uint8_t *flags = reinterpret_cast<uint8_t *>(m) + sizeof(M);
        e.second_flag = flags[1];
        if (rec().keep) {
            flags[0] = 1;
            void *shallow = malloc(sizeof(M));
            memcpy(shallow, m, sizeof(M));
            rec().kept.emplace_back(shallow, [](void *p) {
                Free(static_cast<M *>(p), gensc_std_release, nullptr, 0);
                free(p);
            });
        }
    }
    return e;
}

template <class M, dup_fn<M> Dup, free_fn<M> Free>
void on_request(const char *what, void *h, M *m, uint32_t id) {
    event e = received<M, Dup, Free>(what, h, m, true);
    e.request_id = id;
    note(std::move(e));
}

template <class M, dup_fn<M> Dup, free_fn<M> Free>
void on_notify(const char *what, void *h, M *m) {
    note(received<M, Dup, Free>(what, h, m, true));
}

template <class M, dup_fn<M> Dup, free_fn<M> Free>
void on_response(const char *what, void *h, M *m, bool last, int status, uint64_t cookie) {
    event e = received<M, Dup, Free>(what, h, m, true);
    e.last = last;
    e.status = status;
    e.cookie = cookie;
    note(std::move(e));
}

template <class M, dup_fn<M> Dup, free_fn<M> Free>
void on_two_phase(const char *what, void *h, M *m, int status) {
    event e = received<M, Dup, Free>(what, h, m, true);
    e.status = status;
    note(std::move(e));
}

template <class M, dup_fn<M> Dup, free_fn<M> Free>
void on_ack(const char *what, void *h, M *m, uint64_t cookie, int32_t status) {
    event e = received<M, Dup, Free>(what, h, m, false);
    e.cookie = cookie;
    e.status = status;
    note(std::move(e));
}

void on_fixed(const char *what, void *h, void *server, int status, void *user_data);

}  // namespace stub_test

#endif
