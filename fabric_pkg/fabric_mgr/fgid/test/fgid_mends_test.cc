// Faults found by running the manager, each shown here: client ids with
// stray bits, kept answers after a lost connection, a takeover whose old
// connection will not go, the service restart, logical routers that cannot
// be inserted for lack of memory, and the layouts hosts read by offset.
#include <stddef.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "fgid_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

// ---- the stub fake, reached only from here ----
fgid_client_handle *conn(int id) { return fgid_server_fake::client(id); }
void set_disconnect_result(int rc) { stub_fake::answer("fgid_client_disconnect", rc); }
bool was_destroyed(fgid_client_handle *h) {
    const auto d = stub_fake::calls("fgid_client_handle_destroy");
    return std::any_of(d.begin(), d.end(), [h](const stub_record::entry &e) { return e.h == h; });
}
int servers_created() { return static_cast<int>(stub_fake::calls("fgid_server_handle_create").size()); }
int servers_destroyed() { return static_cast<int>(stub_fake::calls("fgid_server_handle_destroy").size()); }
const gensc_fgid_reg_resp *last_registration_answer() {
    return stub_fake::last_msg<gensc_fgid_reg_resp>("fgid_client_reg_response");
}

}  // namespace

// calloc calls of one size fail on demand (the test links with --wrap=calloc).
namespace {
size_t g_fail_size;  // 0: none
int g_fail_skip;     // matching calls that still succeed first
}  // namespace

extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" FABRIC_API void *__wrap_calloc(size_t n, size_t size) {
    if (g_fail_size != 0 && n * size == g_fail_size && g_fail_skip-- == 0) {
        g_fail_size = 0;
        return nullptr;
    }
    return __real_calloc(n, size);
}

namespace {

void fail_calloc_of(size_t size, int skip = 0) {
    g_fail_size = size;
    g_fail_skip = skip;
}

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
using LogicalRouterMemory = FgidAllocTest;
using Service = FgidAllocTest;
using Layouts = FgidAllocTest;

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

// A restart of the service replaces the server handle: the old one is
// destroyed, the clients it served keep their connections.
TEST_F(Service, RestartDestroysTheOldServer) {
    ASSERT_EQ(fgid_service_init(), 0);
    uint32_t id = register_client("app", conn(1));
    ASSERT_EQ(servers_created(), 1);
    ASSERT_EQ(servers_destroyed(), 0);
    EXPECT_EQ(fgid_service_reset(), 0);
    EXPECT_EQ(servers_created(), 2);
    EXPECT_EQ(servers_destroyed(), 1);
    EXPECT_EQ(client(id)->conn, conn(1));
    EXPECT_FALSE(was_destroyed(conn(1)));
    EXPECT_NE(fgid_srvr_hdl, nullptr);
}

// Only the logical router's own record answers "no memory" (1); an insertion
// that fails for memory is a failed creation (6), and leaves nothing behind.
TEST_F(LogicalRouterMemory, InsertionFailuresAnswerFailedCreation) {
    struct Case {
        const char *what;
        size_t size;
        int skip;
        uint32_t code;
    } cases[] = {
        {"router record", sizeof(fgid_alloc_lr_t), 0, FGID_LR_NO_MEM},
        {"first pool array", FGID_MAX_LR_CLIENTS, 0, FGID_LR_FAILED},
        {"second pool array", FGID_MAX_LR_CLIENTS, 1, FGID_LR_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fail_calloc_of(c.size, c.skip);
        EXPECT_EQ(fgid_alloc_add_lr("lr3", 3, kMax, 0), c.code);
        fail_calloc_of(0);
        EXPECT_EQ(fgid_system_alloc.lr[3], nullptr);
        for (const fgid_pool_cfg_t &p : fgid_pool_cfg) EXPECT_EQ(p.lr_clients[3], nullptr);
    }
    EXPECT_EQ(fgid_alloc_add_lr("lr3", 3, kMax, 0), FGID_LR_OK);
}

// ---- records hosts read by offset ----

// The manager record in the order hosts read it: each field right after
// the one before it, at its natural alignment.
TEST_F(Layouts, ManagerRecordFieldsInTheirOrder) {
    struct Field {
        const char *name;
        size_t offset, size, align;
    };
#define FIELD(f) \
    Field { #f, offsetof(fgid_mgr_info_t, f), sizeof(fgid_mgr_info_t::f), alignof(decltype(fgid_mgr_info_t::f)) }
    const Field fields[] = {
        FIELD(nodeid_rcvd),
        FIELD(rack_num),
        FIELD(alloc_db_init_done),
        FIELD(pi_rack_type),
        FIELD(pd_rack_type),
        FIELD(rack_type_rcvd),
        FIELD(ip_addr_rcvd),
        FIELD(ip_addr),
        FIELD(rack_inv_rcvd),
        FIELD(nodeid),
        FIELD(my_role),
        FIELD(ha_handle),
        FIELD(conn_state),
        FIELD(ha_connect_retry),
        FIELD(mgr_clients),
        FIELD(client_resync_timer),
        FIELD(consistency_timer),
        FIELD(mgr_idt),
    };
#undef FIELD
    size_t end = 0;
    for (const Field &f : fields) {
        size_t want = (end + f.align - 1) / f.align * f.align;
        EXPECT_EQ(f.offset, want) << f.name;
        end = f.offset + f.size;
    }

    // The node id object lives outside the record.
    platform_local_nodeid_t id = {};
    ASSERT_EQ(nodeid_create2(0, 2, NODEID_SLOT_KIND_RP, 0, 0, &id.nodeid), 0);
    id.rack = 2;
    fgid_nm_nodeid_cb(nullptr, &id);
    ASSERT_NE(fgid_mgr_info.nodeid, nullptr);
    EXPECT_EQ(*fgid_mgr_info.nodeid, id.nodeid);
    const char *p = reinterpret_cast<const char *>(fgid_mgr_info.nodeid);
    const char *rec = reinterpret_cast<const char *>(&fgid_mgr_info);
    EXPECT_TRUE(p < rec || p >= rec + sizeof fgid_mgr_info);
}

// Every record of the catalogue is the facility's 72-byte record with the
// fields the system does not fill left zero.
TEST(Catalogue, RecordsLeaveTheFacilitysOtherFieldsZero) {
    static_assert(sizeof(zeb_msg_rec_t) == 72);
    const zeb_msg_rec_t *records[] = {
        zeb_msg_rec_fgid_mgr_client_resync_timeout_getfn(),
        zeb_msg_rec_fgid_mgr_cm_init_failure_getfn(),
        zeb_msg_rec_fgid_mgr_drvr_info_request_failed_getfn(),
        zeb_msg_rec_fgid_mgr_drvr_service_init_getfn(),
        zeb_msg_rec_fgid_mgr_err_mem_alloc_getfn(),
        zeb_msg_rec_fgid_mgr_fgid_init_failure_getfn(),
        zeb_msg_rec_fgid_mgr_wardo_init_failure_getfn(),
        zeb_msg_rec_fgid_mgr_prog_err_request_failed_getfn(),
        zeb_msg_rec_fgid_mgr_service_init_failure_getfn(),
    };
    for (const zeb_msg_rec_t *r : records) EXPECT_TRUE(zeb_msg_rec_rest_is_zero(r)) << r->mnemonic;
}

}  // namespace
