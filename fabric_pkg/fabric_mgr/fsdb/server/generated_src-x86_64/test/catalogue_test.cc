// The "fsdb" catalogue as the stubs carry it: trace-point layout, table
// layout, first buffer sizes against the codec's own type tables, setters.
#include <string>

#include "fsdb_stub_fixture.hpp"
#include "gensc_meta.hpp"
#include "stub_sizes.hpp"
#include "stubeng/stubeng.hpp"

extern const stubeng::side &fsdb_server_side;
extern const stubeng::side &fsdb_client_side;

namespace fsdb_test {
namespace {

TEST(FsdbCatalogue, SenderTracePointsContinueTheLibrarysOwnSites)
{
    for (const stubeng::side *sd : {&fsdb_server_side, &fsdb_client_side}) {
        // Stays null if check_layout gives no reason, hence the fallback to an empty string in the
        // failure text.
        const char *why = nullptr;
        EXPECT_EQ(stubeng::check_layout(*sd, &why), 0) << (why ? why : "");
    }
    // The first receive branch follows the receive-path sites.
    EXPECT_EQ(stubeng::rx_branch_tp(fsdb_server_side, 0), 12u);
    EXPECT_EQ(stubeng::rx_branch_tp(fsdb_client_side, 0), 11u);
    // Pins the totals, so adding or removing a trace point on either side means changing these
    // numbers too.
    EXPECT_EQ(fsdb_server_side.tp_count, 368u);
    EXPECT_EQ(fsdb_client_side.tp_count, 370u);
}

TEST(FsdbCatalogue, CallbackTablesHaveTheirSizeAndArrays)
{
    // Sizes are counted in function pointers, so an entry added, dropped or of another size is
    // noticed.
    EXPECT_EQ(sizeof(fsdb_server_callback_table), 396 * sizeof(void (*)()));
    EXPECT_EQ(sizeof(fsdb_callback_table), 137 * sizeof(void (*)()));
    // Arrays are indexed by the other direction's ids: 0..31 on the server, 0..28 on the client.
    EXPECT_EQ(sizeof(fsdb_server_callback_table{}.topo_update_response) / sizeof(void (*)()), 32u);
    EXPECT_EQ(sizeof(fsdb_callback_table{}.client_registered) / sizeof(void (*)()), 29u);
    // The engine's own figure must equal the struct's size in pointers checked above.
    EXPECT_EQ(fsdb_server_side.table_size, 396u);
    EXPECT_EQ(fsdb_client_side.table_size, 137u);
}

TEST(FsdbCatalogue, FirstBufferIsTheLargestHeaderPlusTheLargestPayload)
{
    for (const stubeng::side *sd : {&fsdb_server_side, &fsdb_client_side}) {
        for (uint32_t i = 0; i < sd->tx_count; i++) {
            const stubeng::tx_message &m = sd->tx[i];
            // The type tables are searched by names without the "gensc_" prefix, so its six
            // characters are cut off.
            const std::string type = std::string(m.payload_type).substr(strlen("gensc_"));
            const gensc_meta::Type *t = gensc_meta::find(type);
            // Ends the test on an unknown type, since t is dereferenced on the next line.
            ASSERT_NE(t, nullptr) << type;
            EXPECT_EQ(m.first_buffer, stub_sizes::largest_header + stub_sizes::largest(*t)) << m.name;
        }
    }
}

class FsdbSetters : public StubTest {};

TEST_F(FsdbSetters, UnregisteredSetterStoresNothing)
{
    fsdb_handle *h = make_client();
    fsdb_callback_table before;
    // Takes a byte copy of the whole table, so a write to any entry shows up, not just one to the
    // entry the setter is named after.
    memcpy(&before, reinterpret_cast<stubeng::client *>(h)->table, sizeof before);
    fsdb_set_client_unregistered_callback(h, cli_registered);
    EXPECT_EQ(memcmp(&before, reinterpret_cast<stubeng::client *>(h)->table, sizeof before), 0);
    fsdb_handle_destroy(h);
}

TEST_F(FsdbSetters, PlainAndForSettersWriteTheEntryOfTheAnsweredRequest)
{
    fsdb_server_handle *s = make_server();
    auto *table = reinterpret_cast<fsdb_server_callback_table *>(reinterpret_cast<stubeng::server *>(s)->table);
    // Empties the entry first, so the check below does not depend on what make_server put there.
    fsdb_server_set_topo_update_response_callback(s, nullptr);
    fsdb_server_set_topo_update_response_callback_for_topo_update_request(s, srv_topo_response);
    EXPECT_EQ(table->topo_update_response[3], srv_topo_response);
    // The plain setter must reach the same entry 3 that the longer-named one filled, which
    // clearing it shows.
    fsdb_server_set_topo_update_response_callback(s, nullptr);
    EXPECT_EQ(table->topo_update_response[3], nullptr);
    // The remaining 31 entries must still be null, so neither setter wrote to a neighbour.
    for (int k = 0; k < 32; k++) {
        if (k != 3) {
            EXPECT_EQ(table->topo_update_response[k], nullptr) << k;
        }
    }
    fsdb_handle *h = make_client();
    auto *ct = reinterpret_cast<fsdb_callback_table *>(reinterpret_cast<stubeng::client *>(h)->table);
    // make_client has already registered this callback, so it is found here without a setter call
    // in the test.
    EXPECT_EQ(ct->client_registered[1], cli_registered);
    EXPECT_NE(ct->ds_endpoint_filter, nullptr);  // the default filter
    fsdb_server_handle_destroy(s);
    fsdb_handle_destroy(h);
}

}  // namespace
}  // namespace fsdb_test
