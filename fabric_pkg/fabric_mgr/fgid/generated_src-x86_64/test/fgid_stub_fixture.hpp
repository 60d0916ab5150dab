// Fixture of the "fgid" and "fgid_driver" stub tests: a loop, the fake
// transport and directory service, trace read-back, a recorder of the
// callbacks every side makes, and handles of the four sides, accepted or
// connected and handshaken.
#ifndef FGID_STUB_FIXTURE_HPP
#define FGID_STUB_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fabric_test_root.h"
#include "fgid_driver_nexi.h"
#include "fgid_driver_nexi_server.h"
#include "fgid_nexi.h"
#include "fgid_nexi_server.h"
#include "ipc_fake.hpp"
#include "ktrail_test.h"
#include "stub_test_support.hpp"
#include "stubeng/stubeng.hpp"
#include "stubeng/stubeng_test.hpp"
#include "vexn_fake.h"

namespace fgid_test {

using namespace stub_test;  // the shared helpers of every stub test

struct recorder : stub_test::events {
    void (*then)(const event &e) = nullptr;  // run at the end of every message callback
};

recorder &rec();
void note(event e);

// Recording callbacks of one kind; `what` names the slot. Message types
// stay untyped here: every use goes through the message's own typed
// callback, made by the macros below.
void note_request(const char *what, void *h, const void *msg, uint32_t request_id, std::string text = "");
void note_notify(const char *what, void *h, const void *msg, std::string text = "");
// connect, disconnect (status) and error (code).
void note_fixed(const char *what, void *h, int status);
void note_response(const char *what, void *h, const void *msg, bool last, int status, uint64_t cookie,
                   std::string text = "");

// A captureless typed callback that records under the setter's slot name.
#define FGID_REC_REQUEST(H, M, what) \
    [](H *h, M *m, uint32_t id) { ::fgid_test::note_request(what, h, m, id); }
#define FGID_REC_NOTIFY(H, M, what) [](H *h, M *m) { ::fgid_test::note_notify(what, h, m); }
#define FGID_REC_RESPONSE(H, M, what)                             \
    [](H *h, M *m, bool last, int status, uint64_t cookie) {      \
        ::fgid_test::note_response(what, h, m, last, status, cookie); \
    }

// Encodes a record of a generated type.
template <class T, size_t (*Encode)(const T *, void *, size_t, gensc_segment *, uint32_t *, uint32_t)>
std::string encoded(const T &m)
{
    std::string out(Encode(&m, nullptr, 0, nullptr, nullptr, 0), '\0');
    Encode(&m, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

class StubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Trace point of the last record of buffer with that text; -1 when none.
    int64_t tp_of(const char *buffer, const std::string &text);

    // The four sides, with the recording callbacks set (every message of the
    // service unless said otherwise); bound or connected and handshaken.
    fgid_server_handle *make_fgid_server();
    fgid_handle *make_fgid_client(vexn_handle_t **t);
    fgid_driver_server_handle *make_driver_server();
    // with_standby: the six standby slots and sync-done set too (a standby
    // manager); without: the driver's set.
    fgid_driver_handle *make_driver_client(vexn_handle_t **t, bool with_standby = true);

    fabric_test::TempRoot root_;
    std::unique_ptr<stub_test::surroundings> env_;
    loopa_t *loop_ = nullptr;
    // Frames between the two ends of a connection made in the test.
    stub_test::relay relay;
};

}  // namespace fgid_test

#endif
