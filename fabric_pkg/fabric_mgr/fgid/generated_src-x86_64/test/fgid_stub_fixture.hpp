// Fixture of the "fgid" and "fgid_driver" stub tests that only these
// services have: handles of their sides on the fake transport, every
// callback recording (stub_test_support.hpp).
#ifndef FGID_STUB_FIXTURE_HPP
#define FGID_STUB_FIXTURE_HPP

#include "fgid_driver_nexi.h"
#include "fgid_driver_nexi_server.h"
#include "fgid_nexi.h"
#include "fgid_nexi_server.h"
#include "stub_test_support.hpp"

STUB_TEST_TABLES(fgid);
STUB_TEST_TABLES(fgid_driver);

namespace fgid_test {

using namespace stub_test;

class StubTest : public stub_fixture {
protected:
    StubTest()
        : stub_fixture(
              {{fgid_server_tables, fgid_client_tables}, {fgid_driver_server_tables, fgid_driver_client_tables}}) {}

    fgid_server_handle *make_fgid_server() {
        return static_cast<fgid_server_handle *>(make_server(fgid_server_tables));
    }
    fgid_handle *make_fgid_client(vexn_handle_t **t) {
        return static_cast<fgid_handle *>(connected_server_side(fgid_client_tables, t));
    }
    fgid_driver_server_handle *make_driver_server() {
        return static_cast<fgid_driver_server_handle *>(make_server(fgid_driver_server_tables));
    }
    // A standby manager's handle, connected and handshaken: no callback for
    // the manager's queries of a driver. A driver's (standby: false): none
    // for the kept requests and the end of the standby's sync.
    fgid_driver_handle *make_driver_client(vexn_handle_t **t, bool standby = true) {
        void *h = connected_server_side(fgid_driver_client_tables, t);
        driver_callbacks(h, standby);
        return static_cast<fgid_driver_handle *>(h);
    }
    static void driver_callbacks(void *h, bool standby) {
        const stubeng::side &sd = *fgid_driver_client_tables.sd;
        for (uint32_t i = 0; i < sd.rx_count; i++) {
            const bool kept =
                sd.rx[i].k == stubeng::kind::two_phase || std::string(sd.rx[i].iface) == "sync_done_standby_notify";
            if (sd.rx[i].k == stubeng::kind::request ? standby : !standby && kept) {
                fgid_driver_client_tables.set[i](h, false);
            }
        }
    }
    const service &driver() const { return services_[1]; }
};

}  // namespace fgid_test

#endif
