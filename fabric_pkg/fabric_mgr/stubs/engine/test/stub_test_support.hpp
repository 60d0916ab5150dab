// What the stub tests of every service share: their surroundings (a loop,
// the fakes, the stubs' trace buffers held open), reading back trace
// buffers, the frames the fake transport accepted, headers as a peer writes
// them, connections brought up and frames carried between their ends, and
// the pending table of a connection end. Header only.
#ifndef STUBENG_TEST_STUB_TEST_SUPPORT_HPP
#define STUBENG_TEST_STUB_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fabric_test_endpoint.h"
#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "loopa.h"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace stub_test {

// A loop for the stubs, the fakes reset, and the stubs' trace buffers opened
// first (and large) so that their lines outlive the handles and do not wrap
// within a test.
class surroundings {
public:
    surroundings(const char *loop_name, const std::vector<const char *> &buffers)
    {
        vexn_fake::reset();
        ipc_fake::ds::reset();
        loop_ = loopa_create(loop_name, 0);
        EXPECT_NE(loop_, nullptr);
        for (const char *b : buffers) {
            held_.push_back(nullptr);
            EXPECT_EQ(ktrail_open_internal(&held_.back(), b, 1u << 20, 1000, "test", "0", nullptr), 0) << b;
        }
    }
    ~surroundings()
    {
        run_loop();
        stubeng::testing::fail_allocation_after(-1);
        vexn_fake::reset();
        ipc_fake::ds::reset();
        for (ktrail_hdl_t h : held_) {
            ktrail_close(h);
        }
    }
    surroundings(const surroundings &) = delete;
    surroundings &operator=(const surroundings &) = delete;

    loopa_t *loop() const { return loop_; }
    // Runs the delayed releases; the loop is gone afterwards.
    void run_loop()
    {
        if (loop_ != nullptr) {
            loopa_destroy(loop_);
            loop_ = nullptr;
        }
    }

private:
    loopa_t *loop_ = nullptr;
    std::vector<ktrail_hdl_t> held_;
};

// One callback a stub made: its slot ("connect", "client_register", ...)
// and what it was handed.
struct event {
    std::string what;
    void *h = nullptr;
    void *server = nullptr;
    int status = 0;
    uint32_t request_id = 0;
    bool last = false;
    uint64_t cookie = 0;
    bool had_msg = false;
    const void *msg = nullptr;  // valid during the callback only, unless kept
    std::string text;           // what the test read from the message
    uint8_t second_flag = 0;    // the byte after the record's keep flag
    void *user_data = nullptr;
};

// The callbacks of a test, oldest first; a service's recorder adds what its
// callbacks do besides recording.
struct events {
    std::vector<event> events;
    std::vector<event> of(const std::string &what) const
    {
        std::vector<event> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [&](const event &e) { return e.what == what; });
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const event &e : events) out.push_back(e.what);
        return out;
    }
};

// Lines of a trace buffer, placeholders as written.
inline std::vector<std::string> lines(const char *buffer) { return ktrail_test_lines(buffer, KTRAIL_READ_RAW); }

inline bool has_line(const char *buffer, const std::string &text)
{
    auto l = lines(buffer);
    return std::find(l.begin(), l.end(), text) != l.end();
}

inline bool has_line_starting(const char *buffer, const std::string &prefix)
{
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
}

inline bool has_line_containing(const char *buffer, const std::string &part)
{
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.find(part) != std::string::npos; });
}

// Frames the fake transport accepted from h, oldest first.
inline std::vector<std::string> sent(vexn_handle_t *h)
{
    std::vector<std::string> out;
    for (auto &f : vexn_fake::frames(h)) out.push_back(f.bytes);
    return out;
}

// The header (and payload) of the last frame h sent.
inline ipc_fake::header last_header(vexn_handle_t *h, std::string *payload = nullptr)
{
    ipc_fake::header hdr;
    auto f = sent(h);
    EXPECT_FALSE(f.empty());
    if (!f.empty()) {
        EXPECT_TRUE(ipc_fake::parse_frame(f.back(), &hdr, payload));
    }
    return hdr;
}

// Returns every accepted buffer of h through event 0.
inline void complete_all(vexn_handle_t *h)
{
    while (vexn_fake::complete_send(h)) {
    }
}

// Header of a request (or a notify), and of a response, as a peer writes them.
inline ipc_fake::header request_header(uint32_t function_id, uint32_t request_id, int32_t status = 0)
{
    ipc_fake::header h = ipc_fake::fid(function_id);
    h.has_request_id = true;
    h.request_id = request_id;
    h.has_unique_id = true;
    h.unique_id = 31;
    if (status != 0) {
        h.has_status = true;
        h.status = status;
    }
    return h;
}

inline ipc_fake::header response_header(uint32_t function_id, uint32_t request_id, bool last, int32_t status = 0)
{
    ipc_fake::header h = request_header(function_id, request_id, status);
    h.has_last = true;
    h.last = last;
    return h;
}

// 127.0.0.1 at port.
inline gensc_vexn_endpoint loopback_endpoint(uint32_t port = 5000) { return fabric_test::endpoint(0x7f000001, port); }

// A client transport's connect to 127.0.0.1:5000 comes up (from
// 127.0.0.1:1234), and the server's INIT for service arrives (none when
// service is null).
inline void come_up(vexn_handle_t *t, const char *service)
{
    vexn_fake::set_local_endpoint(t, 0x7f000001, 1234);
    vexn_fake::set_remote_endpoint(t, 0x7f000001, 5000);
    vexn_fake::set_connected(t, true);
    vexn_fake::inject(t, VEXN_EV_CONNECTED);
    if (service != nullptr) {
        vexn_fake::deliver(t, ipc_fake::init_frame(service));
    }
}

// A connection accepted on a listening transport, up, the peer's INIT for
// service delivered; the new connection's transport.
inline vexn_handle_t *accept_handshaken(vexn_handle_t *listener, const char *service)
{
    vexn_handle_t *t = vexn_fake::accept(listener);
    EXPECT_NE(t, nullptr);
    vexn_fake::set_connected(t, true);
    vexn_fake::deliver(t, ipc_fake::init_frame(service));
    return t;
}

// Carries frames between the two ends of a connection of one test:
// relay(from, to) delivers to `to` every frame `from` sent since the last
// relay from it, and says how many.
class relay {
public:
    // The frames from has sent so far go nowhere.
    void skip(vexn_handle_t *from) { done_[from] = vexn_fake::frames(from).size(); }
    int operator()(vexn_handle_t *from, vexn_handle_t *to)
    {
        auto f = vexn_fake::frames(from);
        size_t &done = done_[from];
        int n = 0;
        for (; done < f.size(); done++, n++) {
            vexn_fake::deliver(to, f[done].bytes);
        }
        return n;
    }

private:
    std::map<vexn_handle_t *, size_t> done_;
};

// The directory service answers the latest lookup: connected, registered;
// the lookup's directory handle.
inline brisel_ds_handle_t *directory_answers()
{
    auto ds = ipc_fake::ds::handles();
    EXPECT_FALSE(ds.empty());
    if (ds.empty()) {
        return nullptr;
    }
    ipc_fake::ds::fire_connect(ds.back(), 0);
    ipc_fake::ds::fire_registered(ds.back(), 0);
    return ds.back();
}

// Entries in the pending table of a connection end (a client handle or a
// per-client handle).
inline uint32_t pending_of(void *connection_end)
{
    return nexi_table_count(&static_cast<stubeng::endpoint *>(connection_end)->pending);
}

}  // namespace stub_test

#endif
