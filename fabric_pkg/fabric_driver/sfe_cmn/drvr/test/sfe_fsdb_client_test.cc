// The fabric database client's connection and registration state, driven
// through the callbacks the stub calls (the handle is real but never
// connected: what it would send is refused, which the client allows).
#include "loopa.h"
#include "sfe_errmsg.h"
#include "sfe_fsdb.h"
#include "sfe_test_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

using sfe_test::buffer_has;

class FsdbClientTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        zeb_errmsg_test_clear();
        kolvane_info_p->role = SFE_ROLE_ACTIVE;
        kolvane_info_p->fsdb_conn.handle = nullptr;
        loop_ = loopa_create("fsdb-client-test", 0);
        ASSERT_NE(loop_, nullptr);
        ASSERT_EQ(sfe_fsdb_client_init(loop_), 0);
        h_ = sfe_fsdb_handle();
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override {
        fsdb_handle_destroy(h_);
        kolvane_info_p->fsdb_conn.handle = nullptr;
        loopa_destroy(loop_);
        DriverTest::TearDown();
    }
    // connect_pending, svc_connected, register_pending, svc_registered.
    static std::vector<int> state() {
        const kolvane_info_t *k = kolvane_info_p;
        return {k->fsdb_conn.connect_pending, k->svc_connected[SFE_SVC_FSDB], k->fsdb_conn.register_pending,
                k->svc_registered[SFE_SVC_FSDB]};
    }
    static bool timer_armed() { return tickr_running(&kolvane_info_p->fsdb_conn.conn_timer) != 0; }
    void answer(int transport_status, uint32_t status) {
        gensc_fsdb_client_registration_resp resp;
        gensc_fsdb_client_registration_resp_init(&resp);
        gensc_fsdb_client_registration_resp_set_status(&resp, status);
        sfe_fsdb_registered_cb(h_, transport_status == 0 ? &resp : nullptr, true, transport_status, 0);
    }
    static bool raised(const std::string &text) {
        for (const zeb_test_msg &m : zeb_errmsg_test_messages())
            if (m.rec == zeb_msg_rec_kolvane_fsdb_init_failure_getfn() && m.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    loopa_t *loop_ = nullptr;
    fsdb_handle *h_ = nullptr;
};

TEST_F(FsdbClientTest, EachConnectionRegistersAndAnAcceptedAnswerMakesTheDriverRegistered) {
    EXPECT_EQ(state(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_TRUE(timer_armed());
    EXPECT_TRUE(buffer_has("main-info", "kolvane request to setup a NEXI connection to FSDB.\n"));
    sfe_fsdb_connect_cb(h_, 0, nullptr);
    EXPECT_EQ(state(), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(kolvane_info_p->svc_connect_count[SFE_SVC_FSDB], 1);
    EXPECT_TRUE(buffer_has("main-info", "kolvane client registration request to FSDB.\n"));
    answer(0, 1);
    EXPECT_EQ(state(), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_FALSE(timer_armed());

    // Lost: only the connection state goes (the stub reconnects by itself).
    sfe_fsdb_disconnect_cb(h_, 0, nullptr);
    EXPECT_EQ(state(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_TRUE(timer_armed());
    // A failed attempt is only traced.
    sfe_fsdb_connect_cb(h_, -1, nullptr);
    EXPECT_EQ(state(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_TRUE(buffer_has("main-error", "kolvane client connection to FSDB failed [0xffffffff].\n"));
    sfe_fsdb_connect_cb(h_, 0, nullptr);
    EXPECT_EQ(kolvane_info_p->svc_connect_count[SFE_SVC_FSDB], 2);
    // Not ACTIVE: a disconnect arms nothing.
    kolvane_info_p->role = SFE_ROLE_STANDBY;
    sfe_fsdb_disconnect_cb(h_, -1, nullptr);
    EXPECT_FALSE(timer_armed());
    EXPECT_TRUE(buffer_has("main-info", "kolvane FSDB client disconnect failed [ffffffff]. Disconnect anyway!"));
}

TEST_F(FsdbClientTest, RefusedAndFailedAnswersFollowTheConnectionCount) {
    const struct {
        const char *what;
        uint8_t connections;
        int transport;
        uint32_t status;
        std::vector<int> after;
        const char *raised;
    } rows[] = {
        {"table update failed: stays connected, unregistered", 1, 0, 2, {0, 1, 1, 0}, nullptr},
        {"invalid status: reconnects", 1, 0, 3, {1, 0, 0, 0}, nullptr},
        {"invalid status 0: reconnects", 9, 0, 0, {1, 0, 0, 0}, nullptr},
        {"failed answer, early: raised, no reconnect", 4, -1, 0, {0, 1, 1, 0}, "FSDB init:client registrartion failed"},
        {"failed answer, later: raised, reconnects", 5, -1, 0, {1, 0, 0, 0}, "FSDB:client registrartion failed"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        zeb_errmsg_test_clear();
        kolvane_info_p->svc_connect_count[SFE_SVC_FSDB] = static_cast<uint8_t>(r.connections - 1);
        sfe_fsdb_connect_cb(h_, 0, nullptr);
        answer(r.transport, r.status);
        EXPECT_EQ(state(), r.after);
        EXPECT_EQ(kolvane_info_p->svc_connect_count[SFE_SVC_FSDB], r.connections);  // a reconnect keeps it
        if (r.raised != nullptr) {
            EXPECT_TRUE(raised(r.raised));
        } else {
            EXPECT_EQ(zeb_errmsg_test_count(), 0u);
        }
    }
    EXPECT_TRUE(buffer_has("fsdb-error", "kolvane client registration return code invalid [0x3]"));
    EXPECT_TRUE(buffer_has("main-error", "sfe_fsdb_registered_cb: Disconnect and reconnect to FSDB\n"));
    // The 8-bit count wraps: after 256 connections the early handling applies again.
    kolvane_info_p->svc_connect_count[SFE_SVC_FSDB] = 255;
    sfe_fsdb_connect_cb(h_, 0, nullptr);
    EXPECT_EQ(kolvane_info_p->svc_connect_count[SFE_SVC_FSDB], 0);
    zeb_errmsg_test_clear();
    answer(-1, 0);
    EXPECT_TRUE(raised("FSDB init:client registrartion failed"));
}

}  // namespace
