// The rsx stand-in keeps registrations and asks for resets through them.
#include "rsx_test.h"

#include <gtest/gtest.h>

#include "ctlchan_test.h"

namespace {

// Checks how the rsx registration calls behave, both directly and through the control-channel
// commands that list units and request resets. reset_cb stores its arguments in two globals and
// returns 12, so a test can see that a request reached the callback and that its result came back.
// Each test starts with rsx_test_reset.
int g_type = -1;
void *g_ctx = nullptr;
int reset_cb(void *ctx, int type) {
    g_ctx = ctx;
    g_type = type;
    return 12;
}

TEST(Rsx, RegistersPerUnitAndRequestsResets) {
    rsx_test_reset();
    int ctx = 0;
    rsx_driver_info_t info{};
    info.count = 37;
    info.unit = 2;
    info.node_id = 0x820;
    info.ctx = &ctx;
    info.reset_req = reset_cb;
    ASSERT_EQ(rsx_driver_init(&info, nullptr), 0);
    EXPECT_EQ(rsx_test_request_reset(2, RSX_RESET_POWER_ON), 12);
    EXPECT_EQ(g_type, RSX_RESET_POWER_ON);
    EXPECT_EQ(g_ctx, &ctx);
    // Unit 3 was not registered, so the request gives -1; the command further down words the same
    // case as an error.
    EXPECT_EQ(rsx_test_request_reset(3, RSX_RESET_HARD), -1);

    EXPECT_EQ(ctlchan_test_run("rsx units"), "unit 2 count 37 node 0x820\n");
    EXPECT_EQ(ctlchan_test_run("rsx reset 2 hard"), "unit 2 reset hard requested: 12\n");
    EXPECT_EQ(g_type, RSX_RESET_HARD);
    EXPECT_EQ(ctlchan_test_run("rsx reset 5 hard"), "ERROR unit 5 is not registered\n");
    EXPECT_EQ(ctlchan_test_run("rsx reset 99x hard"), "ERROR bad unit 99x\n");
    EXPECT_EQ(ctlchan_test_run("rsx reset 2 soft").rfind("ERROR usage:", 0), 0u);
}

TEST(Rsx, RefusesBadRecords) {
    rsx_test_reset();
    rsx_driver_info_t info{};
    EXPECT_EQ(rsx_driver_init(nullptr, nullptr), RSX_E_PARAM);
    EXPECT_EQ(rsx_driver_init(&info, nullptr), RSX_E_PARAM);  // no reset callback
    info.reset_req = reset_cb;
    info.unit = RSX_MAX_UNITS;
    EXPECT_EQ(rsx_driver_init(&info, nullptr), RSX_E_PARAM);
    info.unit = 0;
    rsx_test_fail(-11);
    EXPECT_EQ(rsx_driver_init(&info, nullptr), -11);
    // Refused calls count too: null record, no callback, unit out of range and the injected -11
    // make four.
    EXPECT_EQ(rsx_test_registrations(), 4);
}

}  // namespace
