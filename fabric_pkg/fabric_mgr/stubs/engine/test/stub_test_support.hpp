// What the stub unit tests of every service share: their surroundings (a
// loop, the fakes, the stubs' trace buffers held open), the recorder of the
// generated recording callbacks, reading back trace buffers, the frames the
// fake transport accepted, headers as a peer writes them, connections
// brought up and frames carried between their ends, the pending table of a
// connection end, and the fixture that makes handles of a service's sides
// from their tables (stub_tables.hpp).
#ifndef STUBENG_TEST_STUB_TEST_SUPPORT_HPP
#define STUBENG_TEST_STUB_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "fabric_test_endpoint.h"
#include "fabric_test_root.h"
#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "loopa.h"
#include "stub_recorder.hpp"
#include "stub_tables.hpp"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace stub_test {

// A loop for the stubs, the fakes reset, and the stubs' trace buffers opened
// first (and large) so that their lines outlive the handles and do not wrap
// within a test.
class surroundings {
public:
    surroundings(const char *loop_name, const std::vector<const char *> &buffers) {
        vexn_fake::reset();
        ipc_fake::ds::reset();
        loop_ = loopa_create(loop_name, 0);
        EXPECT_NE(loop_, nullptr);
        for (const char *b : buffers) {
            held_.push_back(nullptr);
            EXPECT_EQ(ktrail_open_internal(&held_.back(), b, 1u << 20, 1000, "test", "0", nullptr), 0) << b;
        }
    }
    ~surroundings() {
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
    void run_loop() {
        if (loop_ != nullptr) {
            loopa_destroy(loop_);
            loop_ = nullptr;
        }
    }

private:
    loopa_t *loop_ = nullptr;
    std::vector<ktrail_hdl_t> held_;
};

// Lines of a trace buffer, placeholders as written.
inline std::vector<std::string> lines(const char *buffer) { return ktrail_test_lines(buffer, KTRAIL_READ_RAW); }

inline bool has_line(const char *buffer, const std::string &text) {
    auto l = lines(buffer);
    return std::find(l.begin(), l.end(), text) != l.end();
}

inline bool has_line_starting(const char *buffer, const std::string &prefix) {
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
}

// Trace point of the newest record of buffer with that text; -1 when none.
inline int64_t tp_of(const char *buffer, const std::string &text) {
    int64_t tp = -1;
    for (const ktrail_test_line &l : ktrail_test_records(buffer, KTRAIL_READ_RAW)) {
        if (l.text == text) tp = l.tp_id;
    }
    return tp;
}

inline bool has_line_containing(const char *buffer, const std::string &part) {
    auto l = lines(buffer);
    return std::any_of(l.begin(), l.end(), [&](const std::string &s) { return s.find(part) != std::string::npos; });
}

// Frames the fake transport accepted from h, oldest first.
inline std::vector<std::string> sent(vexn_handle_t *h) {
    std::vector<std::string> out;
    for (auto &f : vexn_fake::frames(h)) out.push_back(f.bytes);
    return out;
}

// The header (and payload) of the last frame h sent.
inline ipc_fake::header last_header(vexn_handle_t *h, std::string *payload = nullptr) {
    ipc_fake::header hdr;
    auto f = sent(h);
    EXPECT_FALSE(f.empty());
    if (!f.empty()) {
        EXPECT_TRUE(ipc_fake::parse_frame(f.back(), &hdr, payload));
    }
    return hdr;
}

// Returns every accepted buffer of h through event 0.
inline void complete_all(vexn_handle_t *h) {
    while (vexn_fake::complete_send(h)) {
    }
}

// The request id of what a sender just put on t; rc is the sender's result.
inline uint32_t sent_request(int rc, vexn_handle_t *t) {
    EXPECT_EQ(rc, 0);
    return last_header(t).request_id;
}

// The INIT a connection end sent first, on transport t.
inline ipc_fake::header init_sent(vexn_handle_t *t) {
    ipc_fake::header h;
    auto f = sent(t);
    EXPECT_FALSE(f.empty());
    if (!f.empty()) {
        EXPECT_TRUE(ipc_fake::parse_frame(f.front(), &h, nullptr));
    }
    EXPECT_EQ(h.function_id, stubeng::init_function_id);
    return h;
}

// The trace buffers of a side, as its descriptor names them.
struct buffers {
    const char *info, *error, *conn, *msc;
};

// Header of a request (or a notify), and of a response, as a peer writes them.
inline ipc_fake::header request_header(uint32_t function_id, uint32_t request_id, int32_t status = 0) {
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

inline ipc_fake::header response_header(uint32_t function_id, uint32_t request_id, bool last, int32_t status = 0) {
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
inline void come_up(vexn_handle_t *t, const char *service) {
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
inline vexn_handle_t *accept_handshaken(vexn_handle_t *listener, const char *service) {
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
    int operator()(vexn_handle_t *from, vexn_handle_t *to) {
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
inline brisel_ds_handle_t *directory_answers() {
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
inline uint32_t pending_of(void *connection_end) {
    return nexi_table_count(&static_cast<stubeng::endpoint *>(connection_end)->pending);
}

// The two sides of a service.
struct service {
    const tables &server;
    const tables &client;
};

// Handles of the sides of the services a test names, made and wired on the
// fake transport, every callback recording (rec()). Handles are void *: a
// test casts them to its service's types.
class stub_fixture : public ::testing::Test {
protected:
    explicit stub_fixture(std::vector<service> services) : services_(std::move(services)) {}
    void SetUp() override;
    void TearDown() override;

    // Runs the delayed releases (the loop is gone for the rest of the test).
    void run_loop() { env_->run_loop(); }
    loopa_t *loop() const { return env_->loop(); }

    // A server handle, the recording callback in every slot, bound to 127.0.0.1.
    void *make_server(const tables &t);
    // A connection accepted on server: its transport, its INIT sent.
    vexn_handle_t *accept_client(const tables &t, void *server);
    // Accepted, the peer's INIT delivered: the per-client handle.
    void *connected_client(const tables &t, void *server, vexn_handle_t **transport);
    // A client handle, the recording callback in every slot.
    void *make_client(const tables &t);
    // Connected to 127.0.0.1:5000, the transport up, its INIT sent; the
    // server's INIT delivered when handshake is set.
    void *connected_server_side(const tables &t, vexn_handle_t **transport, bool handshake = true);

    // A server and a client of one service, each the other's peer.
    struct linked {
        void *srv = nullptr;
        void *conn = nullptr;  // the server's end
        vexn_handle_t *conn_t = nullptr;
        void *cli = nullptr;
        vexn_handle_t *cli_t = nullptr;
    };
    linked link(const service &s);
    // Delivers every frame either end sent to the other until none is left.
    void pump(const linked &l);
    void unlink(const service &s, linked &l);

    std::vector<service> services_;
    std::unique_ptr<recording> recording_;
    fabric_test::TempRoot root_;
    std::unique_ptr<surroundings> env_;
    relay relay_;
};

// The fixture of one service's two sides.
template <const tables &Server, const tables &Client>
class service_fixture : public stub_fixture {
protected:
    service_fixture() : stub_fixture({{Server, Client}}) {}
};

// The per-client handle an accepted transport serves.
inline void *end_of(vexn_handle_t *t) { return vexn_handle_get_user_context(t); }

}  // namespace stub_test

#endif
