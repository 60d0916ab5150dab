// What only the "fsdb" stubs have: one instance of the service per rack (a
// rack server publishes its own, a driver looks its rack's up), and the
// catalogue's trace-point counts and callback tables. The rest of the stubs' behaviour is the
// engine's suite and the generic suite over fsdb.catalog.
#include "fsdb_nexi.h"
#include "fsdb_nexi_server.h"
#include "stub_test_support.hpp"

STUB_TEST_TABLES(fsdb);
extern const stubeng::side &fsdb_server_side;
extern const stubeng::side &fsdb_client_side;

namespace {

using namespace stub_test;

TEST(FsdbCatalogue, TracePointsAndCallbackTablesHaveTheirSize) {
    EXPECT_EQ(fsdb_server_side.tp_count, 368u);
    EXPECT_EQ(fsdb_client_side.tp_count, 370u);
    using fn = void (*)();
    EXPECT_EQ(sizeof(fsdb_server_callback_table), 396 * sizeof(fn));
    EXPECT_EQ(sizeof(fsdb_callback_table), 137 * sizeof(fn));
    // Arrays are indexed by the other direction's ids: 0..31 on the server, 0..28 on the client.
    EXPECT_EQ(sizeof(fsdb_server_callback_table{}.topo_update_response) / sizeof(fn), 32u);
    EXPECT_EQ(sizeof(fsdb_callback_table{}.client_registered) / sizeof(fn), 29u);
}

using FsdbInstances = service_fixture<fsdb_server_tables, fsdb_client_tables>;

// A rack server publishes the instance it named last; a driver looks up the
// one it named last.
TEST_F(FsdbInstances, RackServerPublishesItsInstanceAndADriverLooksItsOneUp) {
    auto *s = static_cast<fsdb_server_handle *>(make_server(fsdb_server_tables));
    auto *h = static_cast<fsdb_handle *>(make_client(fsdb_client_tables));
    for (const char *instance : {"rack-0", "rack-1"}) {
        ASSERT_EQ(fsdb_server_set_service_instance(s, instance), 0);
        ASSERT_EQ(fsdb_set_service_instance(h, instance), 0);
    }
    gensc_ds_service_description d;
    gensc_ds_service_description_init(&d);
    gensc_vexn_endpoint_set_address(&d.endpoint, 0x7f000002);
    d.has.endpoint = 1;
    ASSERT_EQ(fsdb_server_activate(s, &d), 0);
    ASSERT_EQ(fsdb_connect(h, nullptr), 0);
    auto ds = ipc_fake::ds::handles();
    ASSERT_EQ(ds.size(), 2u);
    for (brisel_ds_handle_t *dh : ds) {
        ipc_fake::ds::fire_connect(dh, 0);
    }
    auto published = ipc_fake::ds::publications(ds[0]);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].service_name, "fsdb");
    EXPECT_TRUE(published[0].has_instance);
    EXPECT_EQ(published[0].instance, "rack-1");
    auto wanted = ipc_fake::ds::registrations(ds[1]);
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0].service_name, "fsdb");
    EXPECT_TRUE(wanted[0].has_instance);
    EXPECT_EQ(wanted[0].instance, "rack-1");
    fsdb_handle_destroy(h);
    fsdb_server_handle_destroy(s);
}

}  // namespace
