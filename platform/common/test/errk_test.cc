#include "errk.h"

#include <gtest/gtest.h>

// Peers and the rack servers compare these numbers; a changed shift or
// component id would still compile everywhere.
TEST(Errk, CodesKeepTheirWireValues) {
    EXPECT_EQ(ERRK_INVALID, 0x4010118aca10080bull);
    EXPECT_EQ(ERRK_FAILURE, 0x4010118aca100810ull);
    EXPECT_EQ(ERRK_CODE(0x401012e700000821ull), 0x401012e7ca100821ull);
    EXPECT_EQ(static_cast<uint32_t>(ERRK_CODE(0x80bu)), 0xca10080bu);
}
