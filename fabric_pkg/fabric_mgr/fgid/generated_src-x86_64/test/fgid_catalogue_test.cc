// The "fgid" and "fgid_driver" catalogues as the stubs carry them:
// trace-point layout, table layout, first buffer sizes against the codec's
// own type tables, the setters of the response arrays.
#include <string>

#include "fgid_stub_fixture.hpp"
#include "stub_sizes.hpp"

extern const stubeng::side &fgid_server_side;
extern const stubeng::side &fgid_client_side;
extern const stubeng::side &fgid_driver_server_side;
extern const stubeng::side &fgid_driver_client_side;

namespace fgid_test {
namespace {

using fn = void (*)();

struct side_case {
    const stubeng::side *sd;
    uint32_t tp_count;
    uint32_t table_size;
};

const side_case sides[] = {
    {&fgid_server_side, 308, 56},
    {&fgid_client_side, 355, 292},
    {&fgid_driver_server_side, 220, 38},
    {&fgid_driver_client_side, 166, 21},
};

uint32_t rx_index(const stubeng::side &sd, uint32_t id)
{
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].id == id) return i;
    }
    ADD_FAILURE() << "no rx id " << id;
    return 0;
}

TEST(FgidCatalogue, TracePointsOfEverySideEndAtItsCount)
{
    for (const side_case &k : sides) {
        SCOPED_TRACE(k.sd->build_path);
        const char *why = nullptr;
        EXPECT_EQ(stubeng::check_layout(*k.sd, &why), 0) << (why ? why : "");
        EXPECT_EQ(k.sd->tp_count, k.tp_count);
        EXPECT_EQ(k.sd->table_size, k.table_size);
    }
    // Receive branches start after the receive-path sites; the "fgid_driver"
    // server's acks have three points each from 34, the standby client's
    // commit branch closes the receive branches at 86.
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_server_side, 0), 12u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_server_side, rx_index(fgid_server_side, 18)), 99u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_client_side, 0), 11u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_driver_server_side, rx_index(fgid_driver_server_side, 0x4005)), 34u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_driver_server_side, rx_index(fgid_driver_server_side, 0x400a)), 49u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_driver_client_side, rx_index(fgid_driver_client_side, 5)), 36u);
    EXPECT_EQ(stubeng::rx_branch_tp(fgid_driver_client_side, rx_index(fgid_driver_client_side, 0x7fff)), 84u);
}

TEST(FgidCatalogue, CallbackTablesHaveTheirSizeAndArrays)
{
    EXPECT_EQ(sizeof(fgid_server_callback_table), 56 * sizeof(fn));
    EXPECT_EQ(sizeof(fgid_callback_table), 292 * sizeof(fn));
    EXPECT_EQ(sizeof(fgid_driver_server_callback_table), 38 * sizeof(fn));
    EXPECT_EQ(sizeof(fgid_driver_callback_table), 21 * sizeof(fn));
    // Arrays are indexed by the other direction's catalogue ids (not the acks, not the commit).
    EXPECT_EQ(sizeof(fgid_server_callback_table{}.client_alloc_response_ack) / sizeof(fn), 18u);
    EXPECT_EQ(sizeof(fgid_callback_table{}.client_reg_response) / sizeof(fn), 19u);
    EXPECT_EQ(sizeof(fgid_driver_server_callback_table{}.mgbl_bitmap_response) / sizeof(fn), 13u);
    EXPECT_EQ(sizeof(fgid_driver_callback_table{}.reg_response) / sizeof(fn), 5u);
    // The acks and the standby requests each have one slot, in catalogue order.
    EXPECT_EQ(offsetof(fgid_driver_server_callback_table, stdby_client_reg_request_ack), 32 * sizeof(fn));
    EXPECT_EQ(offsetof(fgid_driver_callback_table, stdby_client_reg_request), 13 * sizeof(fn));
    EXPECT_EQ(offsetof(fgid_driver_callback_table, mgbl_prog_err_list_req), 20 * sizeof(fn));
}

TEST(FgidCatalogue, FirstBufferIsTheLargestHeaderPlusTheLargestPayload)
{
    for (const side_case &k : sides) {
        for (uint32_t i = 0; i < k.sd->tx_count; i++) {
            const stubeng::tx_message &m = k.sd->tx[i];
            SCOPED_TRACE(m.name);
            if (m.k == stubeng::kind::ack || m.k == stubeng::kind::commit) {
                // The header alone, in one fixed buffer.
                EXPECT_EQ(m.first_buffer, m.k == stubeng::kind::ack ? 824u : 828u);
                EXPECT_EQ(m.payload, nullptr);
                continue;
            }
            const std::string type = std::string(m.payload_type).substr(strlen("gensc_"));
            const gensc_meta::Type *t = gensc_meta::find(type);
            ASSERT_NE(t, nullptr) << type;
            EXPECT_EQ(m.first_buffer, stub_sizes::largest_header + stub_sizes::largest(*t));
        }
    }
}

class FgidSetters : public StubTest {};

template <class T> T *table_of(void *handle, bool server)
{
    stubeng::generic_fn *t = server ? reinterpret_cast<stubeng::server *>(handle)->table
                      : reinterpret_cast<stubeng::client *>(handle)->table;
    return reinterpret_cast<T *>(t);
}

TEST_F(FgidSetters, PlainAndForSettersWriteTheOneElementOfTheAnsweredRequest)
{
    fgid_server_handle *s = make_fgid_server();
    auto *st = table_of<fgid_server_callback_table>(s, true);
    const auto ack = st->client_alloc_response_ack[3];
    ASSERT_NE(ack, nullptr);
    fgid_server_set_client_alloc_response_ack_callback_for_alloc_response_pending_ack(s, nullptr);
    EXPECT_EQ(st->client_alloc_response_ack[3], nullptr);
    ASSERT_NE(st->client_srvr_resync_req_response[5], nullptr);
    fgid_server_set_client_srvr_resync_req_response_callback_for_srvr_resync_request(s, nullptr);
    for (int k = 0; k < 18; k++) {
        EXPECT_EQ(st->client_alloc_response_ack[k], nullptr) << k;
        EXPECT_EQ(st->client_srvr_resync_req_response[k], nullptr) << k;
    }

    vexn_handle_t *t = nullptr;
    fgid_handle *h = make_fgid_client(&t);
    auto *ct = table_of<fgid_callback_table>(h, false);
    // Each response's element is the c->s id of its request.
    EXPECT_NE(ct->client_reg_response[1], nullptr);
    EXPECT_NE(ct->free_response[5], nullptr);
    EXPECT_NE(ct->sdrmgr_validate_resource_response[18], nullptr);
    EXPECT_EQ(ct->client_reg_response[2], nullptr);
    fgid_set_client_unreg_response_callback_for_client_unregister_request(h, nullptr);
    EXPECT_EQ(ct->client_unreg_response[2], nullptr);

    fgid_driver_server_handle *ds = make_driver_server();
    auto *dst = table_of<fgid_driver_server_callback_table>(ds, true);
    EXPECT_NE(dst->mgbl_bitmap_response[4], nullptr);
    EXPECT_NE(dst->mgbl_prog_err_list_response[12], nullptr);
    fgid_driver_server_set_mgbl_bitmap_response_callback_for_mgbl_bitmap_req(ds, nullptr);
    EXPECT_EQ(dst->mgbl_bitmap_response[4], nullptr);
    EXPECT_EQ(dst->mgbl_bitmap_response[5], nullptr);

    vexn_handle_t *dt = nullptr;
    fgid_driver_handle *dh = make_driver_client(&dt);
    auto *dct = table_of<fgid_driver_callback_table>(dh, false);
    EXPECT_NE(dct->reg_response[1], nullptr);
    fgid_driver_set_reg_response_callback_for_register(dh, nullptr);
    EXPECT_EQ(dct->reg_response[1], nullptr);
    EXPECT_NE(dct->ds_endpoint_filter, nullptr);  // the default filter

    fgid_server_handle_destroy(s);
    fgid_handle_destroy(h);
    fgid_driver_server_handle_destroy(ds);
    fgid_driver_handle_destroy(dh);
}

}  // namespace
}  // namespace fgid_test
