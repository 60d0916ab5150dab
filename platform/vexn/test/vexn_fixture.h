// Shared pieces of the transport tests: a loop on its own thread, a
// recording handler, message payloads and the peer program.
#ifndef VEXN_FIXTURE_H
#define VEXN_FIXTURE_H

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fabric_test_child.h"
#include "fabric_test_endpoint.h"
#include "fabric_test_loop.h"
#include "loopa.h"
#include "vexn.h"

namespace vexn_test {

constexpr auto kWait = std::chrono::seconds(20);  // only a hang ever waits this long

using LoopThread = fabric_test::LoopThread;

// Declared after what a test's hooks capture: takes the hooks away (on the
// loop thread) before those go, also when the test ends early.
class HookGuard {
public:
    HookGuard(LoopThread &lt, std::vector<std::function<void()>> clear) : lt_(lt), clear_(std::move(clear)) {}
    ~HookGuard() {
        lt_.run([this] {
            for (auto &c : clear_) c();
        });
    }

private:
    LoopThread &lt_;
    std::vector<std::function<void()>> clear_;
};

using fabric_test::endpoint;

// A loopback address of this test process's own, like a simulated node's.
inline uint32_t node_address() {
    uint32_t pid = static_cast<uint32_t>(getpid());
    return 0x7f000000u | ((pid & 0xffffu) << 8) | 2u;
}

inline std::string address_text(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
           "." + std::to_string(a & 0xff);
}

// Message seq of size bytes (at least 8): seq, size, then a pattern of both.
inline std::string payload(uint32_t seq, size_t size) {
    std::string s(size, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>(seq >> (24 - 8 * i));
        s[4 + i] = static_cast<char>(size >> (24 - 8 * i));
    }
    for (size_t i = 8; i < size; ++i) s[i] = static_cast<char>(seq * 131u + i * 7u);
    return s;
}

// The sequence number of a message that payload() made, or -1 when it is damaged.
inline long long payload_seq(const std::string &s) {
    if (s.size() < 8) return -1;
    uint32_t seq = 0, size = 0;
    for (int i = 0; i < 4; ++i) {
        seq = (seq << 8) | static_cast<uint8_t>(s[i]);
        size = (size << 8) | static_cast<uint8_t>(s[4 + i]);
    }
    return size == s.size() && s == payload(seq, size) ? static_cast<long long>(seq) : -1;
}

inline void *heap_copy(const std::string &s) {
    void *b = malloc(s.size());
    memcpy(b, s.data(), s.size());
    return b;
}

// What a handler does with event 6: a buffer of the size, handed to the transport.
inline int take_announced(vexn_handle_t *h, int size) {
    void *b = malloc(static_cast<size_t>(size));
    int rc = vexn_receive(h, b, size, 0, 0);
    if (rc != 0) free(b);
    return rc;
}

// An echo's handling of events 6, 1 (back where it came from, unless
// answer is false: then dropped) and 0.
inline void echo_event(vexn_handle_t *h, int event, void *buf, int size, bool answer = true) {
    if (event == VEXN_EV_RECEIVE_READY) {
        take_announced(h, size);
    } else if (event == VEXN_EV_MESSAGE) {
        if (!answer || vexn_send(h, buf, size, 0, 0) != 0) free(buf);
    } else if (event == VEXN_EV_SEND_DONE) {
        free(buf);
    }
}

struct Rec {
    vexn_handle_t *h;
    int event;
    int error;
    int size;
    int flags;
    int rc;  // event 6: what vexn_receive answered
    std::string data;
};

// The user context of the handles under test: records every event.
class Node {
public:
    bool auto_receive = true;  // event 6: a buffer of the size, taken with vexn_receive
    bool echo = false;         // event 1: the buffer goes back on the same connection
    // Runs first; true when it dealt with the event itself (nothing recorded).
    std::function<bool(vexn_handle_t *, int, int, void *, int, int)> hook;

    static void handler(vexn_handle_t *h, int event, int error, void *buf, int size, int flags) {
        static_cast<Node *>(vexn_handle_get_user_context(h))->on_event(h, event, error, buf, size, flags);
    }

    void on_event(vexn_handle_t *h, int event, int error, void *buf, int size, int flags) {
        if (hook && hook(h, event, error, buf, size, flags)) return;
        Rec r{h, event, error, size, flags, 0, {}};
        switch (event) {
        case VEXN_EV_SEND_DONE:
            free(buf);
            break;
        case VEXN_EV_RECEIVE_READY:
            if (auto_receive) r.rc = take_announced(h, size);
            break;
        case VEXN_EV_MESSAGE:
            r.data.assign(static_cast<char *>(buf), static_cast<size_t>(size));
            if (!echo || vexn_send(h, buf, size, 0, 0) != 0) free(buf);
            break;
        default:
            break;
        }
        update([&] { recs_.push_back(std::move(r)); });
    }

    template <class F>
    void update(F &&f) {
        std::lock_guard<std::mutex> lock(mutex_);
        f();
        cv_.notify_all();
    }

    template <class P>
    bool wait(P &&pred, std::chrono::milliseconds limit = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return pred(recs_); });
    }

    bool wait_count(vexn_handle_t *h, int event, size_t n, std::chrono::milliseconds limit = kWait) {
        return wait([&](const std::vector<Rec> &rs) { return count_in(rs, h, event) >= n; }, limit);
    }

    std::mutex &mutex() { return mutex_; }

    size_t count(vexn_handle_t *h, int event) {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_in(recs_, h, event);
    }

    std::vector<Rec> of(vexn_handle_t *h, int event = -1) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Rec> out;
        for (const Rec &r : recs_) {
            if ((h == nullptr || r.h == h) && (event < 0 || r.event == event)) out.push_back(r);
        }
        return out;
    }

    // Handles that arrived with event 4 and no error other than h (accepted ones, or a connected client).
    std::vector<vexn_handle_t *> connected(vexn_handle_t *except = nullptr) {
        std::vector<vexn_handle_t *> out;
        for (const Rec &r : of(nullptr, VEXN_EV_CONNECTED)) {
            if (r.error == 0 && r.h != except) out.push_back(r.h);
        }
        return out;
    }

private:
    static size_t count_in(const std::vector<Rec> &rs, vexn_handle_t *h, int event) {
        size_t n = 0;
        for (const Rec &r : rs) n += (h == nullptr || r.h == h) && r.event == event;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Rec> recs_;
};

#ifdef VEXN_PEER_PATH
// The peer program in another process, talked to through its standard input and output.
class Peer : public fabric_test::Child {
public:
    explicit Peer(const std::vector<std::string> &args) : Child(VEXN_PEER_PATH, args) {}

    // The number after "PORT " on its first line (0 when missing).
    uint32_t port() {
        std::string l = line();
        return l.rfind("PORT ", 0) == 0 ? static_cast<uint32_t>(std::stoul(l.substr(5))) : 0;
    }
};
#endif

}  // namespace vexn_test

#endif
