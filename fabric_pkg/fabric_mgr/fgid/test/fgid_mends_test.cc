// Faults found by running the manager, each shown here: client ids with
// stray bits, kept answers after a lost connection, a takeover whose old
// connection will not go.

#include <algorithm>
#include <iterator>
#include <set>

#include "fgid_fixture.h"

namespace {

// ---- the stub fake, reached only from here ----
fgid_client_handle *conn(int id) { return fgid_fake::client(id); }
void set_disconnect_result(int rc) { fgid_fake::state().disconnect_result = rc; }
bool was_destroyed(fgid_client_handle *h) {
    const auto &d = fgid_fake::state().destroyed;
    return std::find(d.begin(), d.end(), h) != d.end();
}
const gensc_fgid_reg_resp *last_registration_answer() {
    return fgid_fake::last<gensc_fgid_reg_resp>("fgid_client_reg_response");
}

}  // namespace

namespace {

int stored_in_use() {
    return static_cast<int>(std::count_if(std::begin(fgid_stored_response), std::end(fgid_stored_response),
                                          [](const fgid_stored_response_t &e) { return e.in_use != 0; }));
}

gensc_fgid_client_info registration(const char *name, bool resync) {
    gensc_fgid_client_info msg;
    gensc_fgid_client_info_init(&msg);
    gensc_fgid_client_info_set_client_name(&msg, name);
    gensc_fgid_client_info_set_sdr_name(&msg, "lr1");
    gensc_fgid_client_info_set_sdr_id(&msg, 1);
    gensc_fgid_client_info_set_resync_capable(&msg, resync);
    return msg;
}

void unregister(uint32_t lr_client_id, fgid_client_handle *h) {
    gensc_fgid_client_info msg = registration("gone", false);
    gensc_fgid_client_info_set_lr_client_id(&msg, lr_client_id);
    fgid_client_unregister(h, &msg, 3);
}

using ClientIds = FgidAllocTest;
using KeptAnswers = FgidAllocTest;
using Takeover = FgidAllocTest;

// An id with bits beyond its router and slot fields finds the client; its
// answers must be kept under the client's own id, or they outlive it and a
// later client of the slot is handed fgids it does not hold.
TEST_F(ClientIds, StrayBitsKeepAnswersUnderTheClientsId) {
    for (uint32_t stray : {0x1000u, 0x10000u, 0xf000u, 0x80000000u}) {
        SCOPED_TRACE(stray);
        fgid_test_reset();
        SetUp();
        uint32_t a = register_client("a", conn(1));
        EXPECT_EQ(alloc(a | stray, 4, 7).size(), 4u);
        unregister(a, conn(1));
        ASSERT_EQ(client(a), nullptr);
        EXPECT_EQ(stored_in_use(), 0);

        uint32_t b = register_client("b", conn(2));
        ASSERT_EQ(b, a);  // the slot is used again
        std::vector<uint32_t> got = alloc(b | stray, 4, 7);
        EXPECT_EQ(got.size(), 4u);
        EXPECT_EQ(client(b)->utilization, 4u);  // a fresh grant, not a's answer again
        uint32_t c = register_client("c", conn(3));
        std::vector<uint32_t> other = alloc(c, 4, 1);
        std::set<uint32_t> both(got.begin(), got.end());
        both.insert(other.begin(), other.end());
        EXPECT_EQ(both.size(), 8u) << "two clients hold one fgid";
        fgid_check_invariants();

        // Retries and acknowledgements match whichever form of the id they carry.
        std::vector<uint32_t> first = alloc(b | stray, 2, 9);
        EXPECT_EQ(alloc(b, 2, 9), first);
        EXPECT_EQ(fgid_process_alloc_response_ack(b, 9), FGID_OK);
        alloc(b, 2, 10);
        EXPECT_EQ(fgid_process_alloc_response_ack(b | stray, 10), FGID_OK);
        EXPECT_EQ(fgid_process_alloc_response_ack(b | stray, 10), FGID_ERR_STATE);
    }
}

// A kept answer outlives its connection (a retry on the next connection gets
// it again) but must not keep the handle that went with the connection.
TEST_F(KeptAnswers, DoNotKeepTheHandleOfAConnectionThatWent) {
    enum Way { kDisconnected, kTakenOver };
    for (Way way : {kDisconnected, kTakenOver}) {
        SCOPED_TRACE(way);
        fgid_test_reset();
        SetUp();
        fgid_client_handle *old_conn = conn(1);
        uint32_t id = register_client("app", old_conn, true);
        std::vector<uint32_t> first = alloc(id, 3, 5);
        int i = fgid_stored_response_find(5, id);
        ASSERT_GE(i, 0);
        ASSERT_EQ(fgid_stored_response[i].conn, old_conn);
        if (way == kDisconnected) {
            fgid_disconnect_cb(old_conn, 0);
            EXPECT_TRUE(was_destroyed(old_conn));
        }
        register_client("app", conn(2), true);
        EXPECT_EQ(fgid_stored_response[i].in_use, 1);
        EXPECT_EQ(fgid_stored_response[i].conn, nullptr);
        EXPECT_EQ(alloc(id, 3, 5), first);  // still the answer to the retry
        fgid_check_invariants();
    }
}

// The takeover moves the record to the new connection whatever the old
// connection's disconnect answers; the registration answers that result. A
// client that cannot resync then holds nothing, since its retry on the new
// connection is answered "already registered" and releases nothing.
TEST_F(Takeover, OldConnectionThatCannotBeDisconnected) {
    struct Case {
        bool resync;
        uint32_t kept;
    } cases[] = {{false, 0}, {true, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resync);
        fgid_test_reset();
        SetUp();
        uint32_t id = register_client("app", conn(1));
        alloc(id, 5, 1);
        fgid_process_alloc_response_ack(id, 1);
        set_disconnect_result(-1);

        gensc_fgid_client_info msg = registration("app", c.resync);
        fgid_client_register_request_cb(conn(2), &msg, 21);
        const gensc_fgid_reg_resp *r = last_registration_answer();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, static_cast<uint32_t>(FGID_RESP_FAILURE));
        EXPECT_EQ(r->lr_client_id, kLr << 8 | FGID_MAX_LR_CLIENTS);
        ASSERT_NE(client(id), nullptr);
        EXPECT_EQ(client(id)->conn, conn(2));
        EXPECT_EQ(client(id)->utilization, c.kept);
        EXPECT_EQ(sdr().utilization, c.kept);
        fgid_check_invariants();

        fgid_client_register_request_cb(conn(2), &msg, 22);
        r = last_registration_answer();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, static_cast<uint32_t>(FGID_RESP_ALREADY_REG));
        EXPECT_EQ(r->lr_client_id, id);
        EXPECT_EQ(client(id)->utilization, c.kept);
    }
}

}  // namespace
