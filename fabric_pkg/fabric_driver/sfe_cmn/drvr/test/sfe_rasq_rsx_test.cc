// Registrations with the register-access service and the fault-recovery
// library, the forced register access and the library's reset requests.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "rasq_test.h"
#include "rsx_test.h"
#include "sdk_soc.h"
#include "sdk_test.h"
#include "sfe_asic_fixture.h"
#include "sfe_host_msg.h"
#include "sfe_irqm.h"
#include "sfe_rasq_rsx.h"
#include "trevant.h"

namespace {

using sfe_test::buffer_has;

class RegistrationTest : public sfe_test::AsicTest {
protected:
    void SetUp() override {
        AsicTest::SetUp();
        insert_card(SFE_ASIC_CLASS_FE3200, 3);
        make_queues(3);
    }
};

TEST_F(RegistrationTest, RasqRegistersOnceAndUpdatesForAnotherClass) {
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), 0u);
    EXPECT_EQ(rasq_test_registrations(), 1);
    rasq_drv_info_t r{};
    ASSERT_EQ(rasq_test_record(&r), 0);
    EXPECT_EQ(r.asic_type, 3u);
    EXPECT_EQ(r.num_devices, 36u);
    EXPECT_EQ(r.device_ids[35], 35u);
    EXPECT_STREQ(r.device_names[0], "SFE0");
    EXPECT_STREQ(r.device_names[35], "SFE35");
    EXPECT_EQ(r.forced_get, sfe_rasq_reg_forced_get);
    EXPECT_EQ(r.forced, 1);
    EXPECT_EQ(r.version, 5u);
    EXPECT_EQ(kolvane_info_p->rasq_registered, 1);
    EXPECT_TRUE(buffer_has("main-info", "\nsfe_rasq_init: rasq registration - SUCCESS\n"));
    // A second card of the class: nothing to do; another class: updated unit by unit, not registered again.
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), 0u);
    EXPECT_TRUE(buffer_has(
        "main-info", "\nsfe_rasq_init: No registration required-> new asic class and prev asic class are same\n "));
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE9600), 0u);
    EXPECT_EQ(rasq_test_registrations(), 1);
    EXPECT_EQ(prev_asic_class, SFE_ASIC_CLASS_FE3200);
}

TEST_F(RegistrationTest, RasqRegistrationFailureIsReturned) {
    rasq_test_fail(-11);
    EXPECT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), static_cast<uint64_t>(-11));
    EXPECT_TRUE(buffer_has("main-error", "RASQ registration failed: Error (0xfffffff5)\n"));
    EXPECT_EQ(kolvane_info_p->rasq_registered, 0);
}

TEST_F(RegistrationTest, ForcedAccessReadsAndWritesConsecutiveRegistersAndRefusesBadRequests) {
    kolvane_info_t *k = kolvane_info_p;
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), 0u);
    ASSERT_EQ(soc_cm_device_create_id(0x8950, 2, nullptr, 0), 0);
    const uint64_t base = SOC_REG_ADDR(0x30, 0x100);
    k->device[0].is_valid = 1;
    tsapi_p->unit[0].state = SFE_ASIC_STATE_NORMAL;
    const uint32_t in[3] = {0x11111111, 0x22222222, 0x33333333};
    EXPECT_EQ(rasq_test_write(0, base, 4, 3, in), 0);
    uint32_t out[3] = {};
    EXPECT_EQ(rasq_test_read(0, base, 4, 3, out), 0);
    EXPECT_EQ(memcmp(in, out, sizeof in), 0);
    EXPECT_EQ(sdk_test_reg_get(0, base + 8) & 0xffffffffu, 0x33333333u);

    struct Row {
        const char *what;
        int unit, size, count;
        int rc;
    } rows[] = {
        {"size not in words", 0, 3, 1, 11},  {"too large", 0, 256, 1, 11}, {"too many", 0, 4, 5000, 11},
        {"unit out of range", 40, 4, 1, 11}, {"negative", 0, 4, -1, 11},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sfe_rasq_reg_forced_get(r.unit, base, r.size, r.count, out), r.rc);
    }
    EXPECT_EQ(sfe_rasq_reg_forced_get(0, base, 4, 1, nullptr), 11);
    // Not usable, or in EXCEPTION: nothing touched.
    k->device[0].is_valid = 0;
    EXPECT_EQ(sfe_rasq_reg_forced_get(0, base, 4, 1, out), 16);
    k->device[0].is_valid = 1;
    tsapi_p->unit[0].state = SFE_ASIC_STATE_EXCEPTION;
    const uint32_t other[1] = {0x55};
    EXPECT_EQ(sfe_rasq_reg_forced_set(0, base, 4, 1, other), 16);
    EXPECT_TRUE(buffer_has("main-error", "sfe_rasq_reg_forced_set : Device (0) access failed\n"));
    EXPECT_EQ(sdk_test_reg_get(0, base) & 0xffffffffu, 0x11111111u);
    // The service's read of a unit that is not a valid instance reads nothing.
    k->asic_instance_valid_mask = 0;
    uint32_t untouched[1] = {7};
    EXPECT_EQ(rasq_test_read(0, base, 4, 1, untouched), 0);
    EXPECT_EQ(untouched[0], 7u);
}

// The family's register tables go with the registration: the service finds a
// register by the name they give it and reads it on a device through the
// driver's forced read.
TEST_F(RegistrationTest, TheServiceFindsTheFamilysRegistersByNameAndReadsThemThroughTheDriver) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_asic_hal_dxq_get_registration_info(SFE_ASIC_CLASS_FE3200, &k->card[0].irqm_reg_info);
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), 0u);
    rasq_drv_info_t r{};
    ASSERT_EQ(rasq_test_record(&r), 0);
    EXPECT_EQ(r.blocks, k->card[0].irqm_reg_info.rasq_blocks);
    EXPECT_NE(r.blocks, nullptr);
    EXPECT_EQ(r.field_blocks, k->card[0].irqm_reg_info.rasq_field_blocks);
    ASSERT_EQ(soc_cm_device_create_id(0x8950, 2, nullptr, 1), 1);
    k->device[1].is_valid = 1;
    tsapi_p->unit[1].state = SFE_ASIC_STATE_NORMAL;
    // MAC 3's first link register: SDK block 25, offset 0x804; its LosInt of lane 1 set.
    const char *name = "fe3200_MAC_3_Fmac_Interrupt_Register_1";
    uint64_t addr = 0;
    ASSERT_EQ(rasq_test_find(name, &addr, nullptr), 0);
    EXPECT_EQ(addr, SOC_REG_ADDR(25, 0x804));
    ASSERT_EQ(sdk_test_reg_set(1, addr, 0x20), 0);
    uint64_t value = 0;
    ASSERT_EQ(rasq_test_read_named("SFE1", name, &value), 0);
    EXPECT_EQ(value, 0x20u);
    // A unit the driver does not serve reads as the driver answers.
    k->device[1].is_valid = 0;
    EXPECT_EQ(rasq_test_read_named("SFE1", name, &value), 16);
}

TEST_F(RegistrationTest, RsxRegistersEachUnitOnceAndItsResetRequestsAreQueued) {
    kolvane_info_t *k = kolvane_info_p;
    k->node_id = 0x820;
    ASSERT_EQ(sfe_rsx_init_for_devices_on_card(0), 0u);
    ASSERT_EQ(sfe_rsx_init_for_devices_on_card(0), 0u);
    EXPECT_EQ(rsx_test_registrations(), 3);
    EXPECT_TRUE(buffer_has("rsx-info", "sfe_rsx_init: is already registered for ASIC (2) asic_class 2.\n"));
    rsx_driver_info_t r{};
    ASSERT_EQ(rsx_test_record(1, &r), 0);
    EXPECT_EQ(r.count, 15u);
    EXPECT_EQ(r.node_id, 0x820u);
    EXPECT_EQ(r.ctx, &k->device[1]);
    EXPECT_EQ(r.ctx_aux, &k->device[1]);
    EXPECT_EQ(r.reg_get, sfe_dxq_asic_access_get);
    EXPECT_EQ(r.reg_set, sfe_dxq_asic_access_set);

    tsapi_p->unit[1].state = SFE_ASIC_STATE_NORMAL;
    EXPECT_EQ(rsx_test_request_reset(1, RSX_RESET_POWER_ON), 0);
    EXPECT_EQ(rsx_test_request_reset(1, RSX_RESET_HARD), 0);
    EXPECT_EQ(requests(1), (std::vector<uint32_t>{SFE_ASIC_INIT_PON_RESET, SFE_ASIC_INIT_HARD_RESET}));
    EXPECT_EQ(rsx_test_request_reset(1, 5), 11);
    EXPECT_TRUE(buffer_has("rsx-error", "sfe_rsx_asic_reset_req: INVALID reset_type \n"));
    EXPECT_EQ(rsx_test_request_reset(2, RSX_RESET_HARD), 12);
    EXPECT_TRUE(buffer_has("rsx-error", "sfe_rsx_asic_reset_req: ASIC 2 is not in normal state \n"));
    EXPECT_TRUE(requests(2).empty());
    // A request the driver cannot queue is answered as such.
    k->card[0].powered = 0;
    EXPECT_EQ(rsx_test_request_reset(1, RSX_RESET_HARD), 11);
    EXPECT_EQ(sfe_rsx_asic_reset_req(nullptr, 1), 11);
}

// At insertion no unit of the card is up yet (asic_count 0): both
// registrations still take every unit the card holds.
TEST_F(RegistrationTest, EveryUnitOfACardJustInsertedIsRegistered) {
    kolvane_info_p->card[0].asic_count = 0;
    ASSERT_EQ(sfe_rsx_init_for_devices_on_card(0), 0u);
    EXPECT_EQ(rsx_test_registrations(), 3);
    for (uint32_t u = 0; u < 3; u++) EXPECT_EQ(kolvane_info_p->device[u].rsx_registered[2], 1) << u;
    tsapi_p->unit[2].state = SFE_ASIC_STATE_NORMAL;
    EXPECT_EQ(rsx_test_request_reset(2, RSX_RESET_HARD), 0);
    ASSERT_EQ(sfe_rasq_init_for_devices_on_card(0, SFE_ASIC_CLASS_FE3200), 0u);
    EXPECT_EQ(rasq_test_registrations(), 1);
    EXPECT_TRUE(buffer_has("main-info", "\nsfe_rasq_init: rasq registration - SUCCESS\n"));
}

TEST_F(RegistrationTest, RsxFailureIs16) {
    rsx_test_fail(-3);
    EXPECT_EQ(sfe_rsx_init_for_devices_on_card(0), 16u);
    EXPECT_TRUE(buffer_has("rsx-error", "sfe_rsx_init: rsx_driver_init() for ASIC (0) failed.. rc = -3 \n"));
    EXPECT_EQ(kolvane_info_p->device[0].rsx_registered[2], 0);
}

// The fault-recovery library asks for resets; the units' threads run them and the units come back.
TEST_F(RegistrationTest, ResetsAskedForByTheLibraryRunToNormal) {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t u = 0; u < 3; u++) {
        qlink_handle_destroy(k->rr_queue[u]);
        k->rr_queue[u] = nullptr;
    }
    queues_ = 0;
    start_threads(1);
    ASSERT_EQ(sfe_rsx_init(k->main_loopa, 0), 0u);
    bring_up(0);
    EXPECT_EQ(rsx_test_request_reset(0, RSX_RESET_HARD), 0);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(states(0),
              (std::vector<uint32_t>{SFE_ASIC_STATE_HARD_RESET, SFE_ASIC_STATE_INTR_INIT, SFE_ASIC_STATE_NORMAL}));
    EXPECT_TRUE(buffer_has("rsx-error", "sfe_rsx_asic_reset_req: Hard reset ASIC 0 to recover from error.\n"));
    // A power-on reset of a running unit goes through the bring-up again, warm (its checkpoint says it was up).
    EXPECT_EQ(rsx_test_request_reset(0, RSX_RESET_POWER_ON), 0);
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(sfe_asic_state_get(0), static_cast<uint32_t>(SFE_ASIC_STATE_NORMAL));
    EXPECT_EQ(k->device[0].last_init_cause, static_cast<uint32_t>(SFE_ASIC_INIT_WB));
    EXPECT_EQ(host_states(0), std::vector<uint32_t>{SFE_ASIC_STATE_NORMAL});
}

}  // namespace
