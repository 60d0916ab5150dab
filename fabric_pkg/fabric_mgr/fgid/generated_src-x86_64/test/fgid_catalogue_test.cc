// The "fgid" and "fgid_driver" catalogues' own numbers: the trace points and
// callback tables of the four sides, and where the receive branches of the two-phase kinds
// fall among the trace points. (Row against row, first buffers, setters and
// every branch's point: the generic suite.)
#include <gtest/gtest.h>

#include <cstddef>

#include "fgid_driver_nexi.h"
#include "fgid_driver_nexi_server.h"
#include "fgid_nexi.h"
#include "fgid_nexi_server.h"
#include "stubeng/stubeng.hpp"

extern const stubeng::side &fgid_server_side;
extern const stubeng::side &fgid_client_side;
extern const stubeng::side &fgid_driver_server_side;
extern const stubeng::side &fgid_driver_client_side;

namespace {

using fn = void (*)();

uint32_t branch_of(const stubeng::side &sd, uint32_t id) {
    for (uint32_t i = 0; i < sd.rx_count; i++) {
        if (sd.rx[i].id == id) return stubeng::rx_branch_tp(sd, i);
    }
    ADD_FAILURE() << "no rx id " << id;
    return 0;
}

TEST(FgidCatalogue, TracePointsAndCallbackTablesHaveTheirSize) {
    EXPECT_EQ(fgid_server_side.tp_count, 308u);
    EXPECT_EQ(fgid_client_side.tp_count, 355u);
    EXPECT_EQ(fgid_driver_server_side.tp_count, 220u);
    EXPECT_EQ(fgid_driver_client_side.tp_count, 166u);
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

TEST(FgidCatalogue, ReceiveBranchesOfTheTwoPhaseKinds) {
    // The "fgid" server's last request; the "fgid_driver" server's acks have
    // three points each from 34; the standby's kept requests six each from
    // 36, its commit branch closing the receive branches at 86.
    EXPECT_EQ(branch_of(fgid_server_side, 18), 99u);
    EXPECT_EQ(branch_of(fgid_driver_server_side, 0x4005), 34u);
    EXPECT_EQ(branch_of(fgid_driver_server_side, 0x400a), 49u);
    EXPECT_EQ(branch_of(fgid_driver_client_side, 5), 36u);
    EXPECT_EQ(branch_of(fgid_driver_client_side, 0x7fff), 84u);
}

}  // namespace
