// The client registry: slots, takeover by name, unregistration, lost
// connections, replays from the active manager, and the stored answers.
#include "fgid_fixture.h"

namespace {

using Registry = FgidAllocTest;
using StoredAnswers = FgidAllocTest;

// Null until an unregister answer has been sent, so the first use in a test is guarded by an
// assert. Later uses rely on getting the newest answer, not the first.
const gensc_fgid_reg_resp *last_unreg_answer() {
    return stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_unreg_response");
}

// Sends the unregister message straight to the manager. The name is "x" whatever the client
// registered as, so the tests that use this pass only if the client is found by its id.
void unregister(uint32_t lr_client_id, fgid_client_handle *conn, uint32_t request_id = 3) {
    gensc_fgid_client_info msg;
    gensc_fgid_client_info_init(&msg);
    gensc_fgid_client_info_set_client_name(&msg, "x");
    gensc_fgid_client_info_set_sdr_name(&msg, "lr");
    // An id is the router number shifted left by 8 with the slot in the low bits, so kLr << 8 | 3
    // gives back kLr here.
    gensc_fgid_client_info_set_sdr_id(&msg, lr_client_id >> 8);
    gensc_fgid_client_info_set_lr_client_id(&msg, lr_client_id);
    fgid_client_unregister(conn, &msg, request_id);
}

// Ids are handed out from the lowest free slot: kLr << 8 | 0 up to kLr << 8 | 4.
TEST_F(Registry, SlotsInOrderAndTheSixthNameRefused) {
    for (uint32_t i = 0; i < FGID_MAX_LR_CLIENTS; i++)
        EXPECT_EQ(register_client("app" + std::to_string(i)), kLr << 8 | i);
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->num_clients, 5u);
    EXPECT_EQ(sdr().no_reg_clients, 5u);
    int rc = 0;
    uint32_t id = register_client("app5", nullptr, false, kLr, &rc);
    EXPECT_EQ(rc, FGID_ERR_NO_SLOT);
    // The id is written even on refusal, and 5 is one past the last slot. Callers must go by the
    // return code and must not use the id to index the slots.
    EXPECT_EQ(id, kLr << 8 | 5);  // no slot given
    EXPECT_EQ(fgid_get_resp_status_errk(rc), 1u);
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->num_clients, 5u);
}

TEST_F(Registry, RefusedRequests) {
    int rc = 0;
    // Passing rc hands the result to the test; without it the helper itself would expect 0 and
    // fail.
    register_client("app", nullptr, false, 4, &rc);  // no such router
    EXPECT_EQ(rc, FGID_ERR_NO_LR);
    register_client("app", nullptr, false, 12, &rc);
    EXPECT_EQ(rc, FGID_ERR_NO_LR);

    // Built by hand because register_client fills in resync_capable on each call, and this case
    // needs the field left unset.
    gensc_fgid_client_info msg;
    gensc_fgid_client_info_init(&msg);
    gensc_fgid_client_info_set_client_name(&msg, "app");
    gensc_fgid_client_info_set_sdr_name(&msg, "lr");
    gensc_fgid_client_info_set_sdr_id(&msg, kLr);  // resync_capable missing
    uint32_t id = 0;
    EXPECT_EQ(fgid_client_register(fgid_server_fake::client(1), &msg, &id, 0), FGID_ERR_INVALID_REQ);
    // The request is turned down before a slot is looked for, so the id keeps its initial 0,
    // unlike the refusal for a full table.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->num_clients, 0u);
}

TEST_F(Registry, SameNameOnTheSameConnection) {
    fgid_client_handle *conn = fgid_server_fake::client(1);
    // Takes slot 0 first, so "app" lands in slot 1 and a matching id below cannot just be the
    // default first slot.
    register_client("other");
    uint32_t id = register_client("app", conn);
    int rc = 0;
    // Registering again on the same connection is an error, not a takeover, yet the existing id is
    // still returned.
    EXPECT_EQ(register_client("app", conn, false, kLr, &rc), id);
    EXPECT_EQ(rc, FGID_ERR_ALREADY_REG);
    EXPECT_EQ(fgid_get_resp_status_errk(rc), 3u);
    // Names are kept to 40 characters; a longer name is still the same client.
    std::string long_name(45, 'n');
    uint32_t long_id = register_client(long_name, conn);
    EXPECT_EQ(register_client(long_name, conn, false, kLr, &rc), long_id);
    EXPECT_EQ(rc, FGID_ERR_ALREADY_REG);
    // "other", "app" and the long name make three. If the 45 characters were compared with the 40
    // stored ones without cutting them first, the repeat would have taken a fourth slot.
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->num_clients, 3u);
}

// A known name arriving on another connection keeps its id and slot. What happens to its fgids
// depends on the new registration: one that can resync keeps all 6, one that cannot starts again
// from 0.
TEST_F(Registry, TakeoverOnANewConnection) {
    struct Case {
        bool resync;
        uint32_t kept;
    } cases[] = {{false, 0}, {true, 6}};
    for (const Case &c : cases) {
        // The second case needs an empty registry and an empty call record; otherwise the
        // disconnect from the first case would still be counted and the size would be 2.
        fgid_test_reset();
        SetUp();
        fgid_client_handle *old_conn = fgid_server_fake::client(1);
        fgid_client_handle *new_conn = fgid_server_fake::client(2);
        uint32_t id = register_client("app", old_conn);
        alloc(id, 6, 1);
        EXPECT_EQ(register_client("app", new_conn, c.resync), id) << c.resync;
        ASSERT_EQ(stub_fake::calls("fgid_client_disconnect").size(), 1u);
        // It is the old connection that must be dropped; disconnecting the new one would cut off
        // the client that has just registered.
        EXPECT_EQ(stub_fake::calls("fgid_client_disconnect")[0].h, old_conn);
        EXPECT_EQ(client(id)->conn, new_conn);
        EXPECT_EQ(client(id)->utilization, c.kept) << c.resync;
        // With a single client the SDR total has to equal the client's own count, so a release
        // that updated only one of the two would show here.
        EXPECT_EQ(sdr().utilization, c.kept);
        EXPECT_EQ(client(id)->resync_capable, c.resync);
        fgid_check_invariants();
    }
}

TEST_F(Registry, TakeoverOfAClientWhoseConnectionIsGone) {
    fgid_client_handle *old_conn = fgid_server_fake::client(1);
    uint32_t id = register_client("app", old_conn, true);
    // The disconnect handler clears the connection in the client record but keeps the record, so
    // the takeover below finds the name with no connection attached.
    fgid_disconnect_cb(old_conn, 0);
    EXPECT_EQ(register_client("app", fgid_server_fake::client(2), true), id);
    EXPECT_TRUE(stub_fake::calls("fgid_client_disconnect").empty());  // nothing left to disconnect
}

TEST_F(Registry, UnregisterAClientHoldingNothing) {
    fgid_client_handle *conn = fgid_server_fake::client(1);
    uint32_t id = register_client("app", conn);
    unregister(id, conn);
    EXPECT_EQ(client(id), nullptr);
    EXPECT_EQ(fgid_system_alloc.lr[kLr]->num_clients, 0u);
    EXPECT_EQ(sdr().no_reg_clients, 0u);
    const stub_record::entry *sent = nullptr;
    const gensc_fgid_reg_resp *r = stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_unreg_response", &sent);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->lr_client_id, id);
    // An unregister answer leaves reg_ack unset, although it uses the same message type as a
    // registration answer.
    EXPECT_FALSE(r->has.reg_ack);
    // 3 is the default request_id of the helper above. The answer has to carry it back, marked as
    // the last one for that request.
    EXPECT_EQ(sent->request_id, 3u);
    EXPECT_TRUE(sent->last);
}

TEST_F(Registry, UnregisterAClientHoldingFgids) {
    // Unregistered clients leave their slots: five come and go, a sixth still fits.
    for (int round = 0; round < 6; round++) {
        fgid_client_handle *conn = fgid_server_fake::client(10 + round);
        uint32_t id = register_client("app" + std::to_string(round), conn);
        // 40 fgids do not fit in one 32-bit usage word, so giving them back has to clear at least
        // two words of the bitmap.
        alloc(id, 40, 1);
        unregister(id, conn, 20 + round);
        ASSERT_NE(last_unreg_answer(), nullptr);
        EXPECT_EQ(last_unreg_answer()->status, 0u);
        EXPECT_EQ(client(id), nullptr);
        EXPECT_EQ(sdr().utilization, 0u);
    }
    EXPECT_EQ(stub_fake::calls("fgid_client_unreg_response").size(), 6u);
    fgid_check_invariants();
}

TEST_F(Registry, UnregisterOfAnUnknownClientAnswers) {
    fgid_client_handle *conn = fgid_server_fake::client(1);
    // Slot 3 of an existing router was never filled, which answers 6. The second request names
    // router 7, which was never added, and answers 5.
    unregister(kLr << 8 | 3, conn);
    ASSERT_NE(last_unreg_answer(), nullptr);
    EXPECT_EQ(last_unreg_answer()->status, 6u);
    unregister(7u << 8, conn);
    EXPECT_EQ(last_unreg_answer()->status, 5u);
}

TEST_F(Registry, LostConnectionKeepsTheClientAndItsFgids) {
    fgid_client_handle *conn = fgid_server_fake::client(1);
    uint32_t id = register_client("app", conn, true);
    alloc(id, 3, 1);
    fgid_alloc_client_t *c = client(id);
    // Imitates a resync in progress with a one-word bitmap and the active flag, so that the
    // handler has something to drop.
    c->alloc_resync_bitmap = static_cast<uint32_t *>(calloc(4, 1));
    c->alloc_resync_active = 1;
    fgid_disconnect_cb(conn, 0);
    // The same record must still be there, not a new one with equal contents, since c is read
    // again below.
    ASSERT_EQ(client(id), c);
    EXPECT_EQ(c->conn, nullptr);
    EXPECT_EQ(c->utilization, 3u);
    EXPECT_EQ(c->alloc_resync_bitmap, nullptr);
    EXPECT_EQ(c->alloc_resync_active, 0);
    ASSERT_EQ(stub_fake::calls("fgid_client_handle_destroy").size(), 1u);
    EXPECT_EQ(stub_fake::calls("fgid_client_handle_destroy")[0].h, conn);
}

// With a null connection and a last argument of 1, the id in the message decides the slot: the
// client goes to slot 3 although slot 0 is free. Slots end at 4, so slot 7 is refused, even for a
// name that is already registered.
TEST_F(Registry, ReplayFromTheActiveManagerTakesItsSlot) {
    gensc_fgid_client_info msg;
    gensc_fgid_client_info_init(&msg);
    gensc_fgid_client_info_set_client_name(&msg, "app");
    gensc_fgid_client_info_set_sdr_name(&msg, "lr");
    gensc_fgid_client_info_set_sdr_id(&msg, kLr);
    gensc_fgid_client_info_set_resync_capable(&msg, false);
    gensc_fgid_client_info_set_lr_client_id(&msg, kLr << 8 | 3);
    uint32_t id = 0;
    EXPECT_EQ(fgid_client_register(nullptr, &msg, &id, 1), 0);
    EXPECT_EQ(id, kLr << 8 | 3);
    EXPECT_NE(client(id), nullptr);
    gensc_fgid_client_info_set_lr_client_id(&msg, kLr << 8 | 7);
    EXPECT_EQ(fgid_client_register(nullptr, &msg, &id, 1), FGID_ERR_NO_SLOT);
}

TEST_F(StoredAnswers, KeptUntilAcknowledged) {
    uint32_t id = register_client("app");
    alloc(id, 2, 5);
    int i = fgid_stored_response_find(5, id);
    // A negative index means that nothing is stored, so this must hold before the table is
    // indexed.
    ASSERT_GE(i, 0);
    const fgid_stored_response_t &e = fgid_stored_response[i];
    EXPECT_EQ(e.granted, 2u);
    EXPECT_EQ(e.conn, client(id)->conn);
    EXPECT_EQ(e.wait_kind, 0u);
    // Transaction 6 was never stored. The acknowledgement fails and must leave the entry for 5
    // alone, which the next line then removes.
    EXPECT_EQ(fgid_process_alloc_response_ack(id, 6), FGID_ERR_STATE);  // unknown ids are ignored
    EXPECT_EQ(fgid_process_alloc_response_ack(id, 5), 0);
    EXPECT_LT(fgid_stored_response_find(5, id), 0);
}

TEST_F(StoredAnswers, WaitForTheStandbyWhenItIsRegistered) {
    uint32_t id = register_client("app");
    // The state is set directly, so no standby has to connect.
    fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].state = FGID_CLIENT_STATE_REGISTERED;
    alloc(id, 2, 1);
    // A request for no fgids changes nothing that the standby would have to learn, so its answer
    // does not wait.
    alloc(id, 0, 2);
    EXPECT_EQ(fgid_stored_response[fgid_stored_response_find(1, id)].wait_kind, FGID_WAIT_ALLOC);
    EXPECT_EQ(fgid_stored_response[fgid_stored_response_find(2, id)].wait_kind, FGID_WAIT_NONE);
}

TEST_F(StoredAnswers, DroppedWithTheClientRecord) {
    // A new client in the slot must not get the old client's fgids as a retry.
    fgid_client_handle *conn = fgid_server_fake::client(1);
    uint32_t a = register_client("a", conn);
    std::vector<uint32_t> of_a = alloc(a, 4, 7);
    unregister(a, conn);
    uint32_t b = register_client("b", conn);
    // Stored answers are looked up by transaction and client id, so the test proves something only
    // if b receives the same id as a.
    ASSERT_EQ(b, a);
    std::vector<uint32_t> of_b = alloc(b, 4, 7);
    EXPECT_EQ(of_b.size(), 4u);
    // The list size alone would not tell: a replayed answer also has 4 fgids, but would leave b's
    // count at 0.
    EXPECT_EQ(client(b)->utilization, 4u);
    fgid_check_invariants();
}

TEST_F(StoredAnswers, AnsweredOnesDroppedWhenATakeoverReleasesTheFgids) {
    uint32_t id = register_client("app", fgid_server_fake::client(1));
    std::vector<uint32_t> before = alloc(id, 4, 7);
    register_client("app", fgid_server_fake::client(2));  // cannot resync: its fgids go back
    EXPECT_EQ(client(id)->utilization, 0u);
    // Same client id and same transaction as before, so an answer left over from before the
    // takeover would match.
    std::vector<uint32_t> after = alloc(id, 4, 7);
    EXPECT_EQ(client(id)->utilization, 4u);  // allocated again, not an answer about released fgids
    fgid_check_invariants();
}

TEST_F(StoredAnswers, CleanupOfAClient) {
    uint32_t a = register_client("a");
    uint32_t b = register_client("b");
    alloc(a, 1, 1);
    alloc(a, 1, 2);
    // Uses the transaction number of a's first request, to show that the cleanup matches on the
    // client and not on the transaction alone.
    alloc(b, 1, 1);
    fgid_cleanup_stored_response(a);
    EXPECT_LT(fgid_stored_response_find(1, a), 0);
    EXPECT_LT(fgid_stored_response_find(2, a), 0);
    EXPECT_GE(fgid_stored_response_find(1, b), 0);
}

}  // namespace
