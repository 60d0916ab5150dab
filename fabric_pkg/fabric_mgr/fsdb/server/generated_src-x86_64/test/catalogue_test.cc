// The "fsdb" catalogue as the stubs carry it: trace-point layout, table
// layout, first buffer sizes against the codec's own type tables, setters.
#include <string>

#include "fsdb_stub_fixture.hpp"
#include "gensc_meta.hpp"
#include "stubeng/stubeng.hpp"

extern const stubeng::side &fsdb_server_side;
extern const stubeng::side &fsdb_client_side;

namespace fsdb_test {
namespace {

TEST(FsdbCatalogue, SenderTracePointsContinueTheLibrarysOwnSites)
{
    for (const stubeng::side *sd : {&fsdb_server_side, &fsdb_client_side}) {
        const char *why = nullptr;
        EXPECT_EQ(stubeng::check_layout(*sd, &why), 0) << (why ? why : "");
    }
    // The first receive branch follows the receive-path sites.
    EXPECT_EQ(stubeng::rx_branch_tp(fsdb_server_side, 0), 12u);
    EXPECT_EQ(stubeng::rx_branch_tp(fsdb_client_side, 0), 11u);
    EXPECT_EQ(fsdb_server_side.tp_count, 368u);
    EXPECT_EQ(fsdb_client_side.tp_count, 370u);
}

TEST(FsdbCatalogue, CallbackTablesHaveTheirSizeAndArrays)
{
    EXPECT_EQ(sizeof(fsdb_server_callback_table), 396 * sizeof(void (*)()));
    EXPECT_EQ(sizeof(fsdb_callback_table), 137 * sizeof(void (*)()));
    // Arrays are indexed by the other direction's ids: 0..31 on the server, 0..28 on the client.
    EXPECT_EQ(sizeof(fsdb_server_callback_table{}.topo_update_response) / sizeof(void (*)()), 32u);
    EXPECT_EQ(sizeof(fsdb_callback_table{}.client_registered) / sizeof(void (*)()), 29u);
    EXPECT_EQ(fsdb_server_side.table_size, 396u);
    EXPECT_EQ(fsdb_client_side.table_size, 137u);
}

// Largest encoding of a type, counted field by field: tag, then 5 bytes a
// 32-bit number, 10 a 64-bit one, 1 a flag, 5 + 256 a string, 5 + the
// nested largest a message; a repeated field counts 32 elements.
size_t largest(const gensc_meta::Type &t)
{
    size_t n = 0;
    for (uint32_t i = 0; i < t.nfields; i++) {
        const gensc_meta::Field &f = t.fields[i];
        const size_t tag = f.number < 16 ? 1 : 2;
        switch (f.kind) {
        case GENSC_UINT32: n += tag + 5; break;
        case GENSC_UINT64: n += tag + 10; break;
        case GENSC_BOOL: n += tag + 1; break;
        case GENSC_STRING: n += tag + 5 + 256; break;
        case GENSC_MESSAGE: n += tag + 5 + largest(gensc_meta::nested(f)); break;
        case GENSC_REP_UINT32: n += 32 * (tag + 5); break;
        case GENSC_REP_UINT64: n += 32 * (tag + 10); break;
        case GENSC_REP_MESSAGE: n += 32 * (tag + 5 + largest(gensc_meta::nested(f))); break;
        case GENSC_PACKED_UINT32: n += tag + 5 + 32 * 5; break;
        default: ADD_FAILURE() << "kind " << int(f.kind); break;
        }
    }
    return n;
}

TEST(FsdbCatalogue, FirstBufferIsTheLargestHeaderPlusTheLargestPayload)
{
    for (const stubeng::side *sd : {&fsdb_server_side, &fsdb_client_side}) {
        for (uint32_t i = 0; i < sd->tx_count; i++) {
            const stubeng::tx_message &m = sd->tx[i];
            const std::string type = std::string(m.payload_type).substr(strlen("gensc_"));
            const gensc_meta::Type *t = gensc_meta::find(type);
            ASSERT_NE(t, nullptr) << type;
            EXPECT_EQ(m.first_buffer, 828 + largest(*t)) << m.name;
        }
    }
}

class FsdbSetters : public StubTest {};

TEST_F(FsdbSetters, UnregisteredSetterStoresNothing)
{
    fsdb_handle *h = make_client();
    fsdb_callback_table before;
    memcpy(&before, reinterpret_cast<stubeng::client *>(h)->table, sizeof before);
    fsdb_set_client_unregistered_callback(h, cli_registered);
    EXPECT_EQ(memcmp(&before, reinterpret_cast<stubeng::client *>(h)->table, sizeof before), 0);
    fsdb_handle_destroy(h);
}

TEST_F(FsdbSetters, PlainAndForSettersWriteTheEntryOfTheAnsweredRequest)
{
    fsdb_server_handle *s = make_server();
    auto *table = reinterpret_cast<fsdb_server_callback_table *>(reinterpret_cast<stubeng::server *>(s)->table);
    fsdb_server_set_topo_update_response_callback(s, nullptr);
    fsdb_server_set_topo_update_response_callback_for_topo_update_request(s, srv_topo_response);
    EXPECT_EQ(table->topo_update_response[3], srv_topo_response);
    fsdb_server_set_topo_update_response_callback(s, nullptr);
    EXPECT_EQ(table->topo_update_response[3], nullptr);
    for (int k = 0; k < 32; k++) {
        if (k != 3) {
            EXPECT_EQ(table->topo_update_response[k], nullptr) << k;
        }
    }
    fsdb_handle *h = make_client();
    auto *ct = reinterpret_cast<fsdb_callback_table *>(reinterpret_cast<stubeng::client *>(h)->table);
    EXPECT_EQ(ct->client_registered[1], cli_registered);
    EXPECT_NE(ct->ds_endpoint_filter, nullptr);  // the default filter
    fsdb_server_handle_destroy(s);
    fsdb_handle_destroy(h);
}

}  // namespace
}  // namespace fsdb_test
