// The fault-manager client on the fault-manager stand-in: registration,
// faults and alarms declared with their ASIC and reason, and their clearing.
#include <string.h>

#include "fm_lib_test.h"
#include "nodeid.h"
#include "sfe_cards.h"
#include "sfe_fm.h"
#include "sfe_test_fixture.h"

namespace {

using sfe_test::buffer_has;

class FaultManager : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        fm_lib_test_reset();
        kolvane_info_t *k = kolvane_info_p;
        k->fm_handle = nullptr;
        k->rack_type = 0;
        k->rack_num = 0;
        k->ip_address = 0x7f000005;
        nodeid_t id = 0;
        ASSERT_EQ(nodeid_create2(0, 0, NODEID_SLOT_KIND_FC, 0, 0, &id), 0);
        k->node_id = id;
        memset(k->card, 0, sizeof k->card);
        k->card[0].card_type = 3;
        for (uint32_t u = 0; u < 3; u++) {
            k->device[u].asic_id.log_slot_num = 0;
            k->device[u].asic_id.rack_num = 0;
        }
    }
    void TearDown() override {
        fm_lib_test_reset();
        kolvane_info_p->fm_handle = nullptr;
        DriverTest::TearDown();
    }
};

TEST_F(FaultManager, ReportsBeforeRegistrationFailAndDeclareNothing) {
    EXPECT_EQ(sfe_report_fault(SFE_FM_TAG_BOARD_RELOAD, 10, 1, SFE_FM_STATE_DECLARE, 2, nullptr), SFE_RC_FAILURE);
    EXPECT_TRUE(buffer_has("fm-error",
                           "sfe_report_fault : FM handle invalid, Failed to notify FM for Asic(1), "
                           "fault tag (14)\n"));
    EXPECT_EQ(fm_lib_test_fault_count(), 0u);
}

TEST_F(FaultManager, RegistersThenDeclaresAndClearsTheFaultsOfAnAsic) {
    ASSERT_EQ(sfe_fm_init(nullptr), 0);
    EXPECT_STREQ(my_location, "0/FC0/CPU0");
    std::vector<std::string> calls;
    for (const fm_lib_test_call_t &c : fm_lib_test_calls()) calls.push_back(c.call);
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "register", "set_my_location", "local_vm_ip_update",
                                               "set_owner_comp_ha_role", "registerations_complete",
                                               "fault_report_resync", "fault_report_resync"}));
    EXPECT_TRUE(buffer_has("fm-info", "sfe_fm_init: FM registration SUCCESS\n"));

    // A board reload of unit 1: the reason's text, unit 1's location, repeated.
    EXPECT_EQ(sfe_report_fault(SFE_FM_TAG_BOARD_RELOAD, 10, 1, SFE_FM_STATE_DECLARE, 2, nullptr), 0);
    // An ASIC power failure with the caller's text.
    EXPECT_EQ(sfe_report_fault(SFE_FM_TAG_BOARD_RELOAD, 10, 2, SFE_FM_STATE_DECLARE, 4, "FE 2 lost power"), 0);
    // An FE power alarm.
    EXPECT_EQ(sfe_fm_report_alarm(SFE_FM_TAG_FE_POWER, 10, 0, SFE_FM_STATE_DECLARE, 0, 5, nullptr), 0);
    const auto faults = fm_lib_test_faults();
    ASSERT_EQ(faults.size(), 2u);  // the two reloads share one fault id
    EXPECT_EQ(faults[0].id, fm_lib_create_fault_id(6, 10, SFE_FM_TAG_BOARD_RELOAD));
    EXPECT_STREQ(faults[0].data.text[0], "FE 2 lost power");
    EXPECT_EQ(faults[0].data.object.instance, 2u);
    EXPECT_EQ(faults[0].data.level, 5u);
    EXPECT_STREQ(faults[0].data.location, "0/FC0/CPU0");
    EXPECT_EQ(faults[1].data.has_extra, 1);  // the alarm
    EXPECT_EQ(faults[1].data.tag, static_cast<uint32_t>(SFE_FM_TAG_FE_POWER));
    bool repeated = false;
    for (const fm_lib_test_call_t &c : fm_lib_test_calls())
        repeated = repeated || (strcmp(c.call, "set_action_repeat") == 0 && c.value == 1);
    EXPECT_TRUE(repeated);

    EXPECT_EQ(sfe_clear_fault(SFE_FM_TAG_BOARD_RELOAD, 10, 1), 0);
    ASSERT_EQ(fm_lib_test_fault_count(), 1u);
    EXPECT_EQ(fm_lib_test_faults()[0].data.tag, static_cast<uint32_t>(SFE_FM_TAG_FE_POWER));
    // A failed declaration is a failure.
    fm_lib_test_fail("fault_declare", FM_LIB_EINVAL);
    EXPECT_EQ(sfe_report_fault(SFE_FM_TAG_PARITY, 4, 0, SFE_FM_STATE_DECLARE, 0, nullptr), SFE_RC_FAILURE);
}

TEST_F(FaultManager, ReasonsTagsAndTheDefaultCallback) {
    EXPECT_STREQ(sfe_fm_reload_reason(4, nullptr), "Power domain failure affacting all FE devices");
    EXPECT_STREQ(sfe_fm_reload_reason(4, "own text"), "own text");
    EXPECT_STREQ(sfe_fm_reload_reason(1, "ignored"), "Board reload on exceeding reset threshold");
    uint64_t tag = 99;
    uint32_t type = 99;
    sfe_get_fm_fault_tag(0, &tag, &type);
    EXPECT_EQ(tag, 8u);
    EXPECT_EQ(type, 2u);
    sfe_get_fm_fault_tag(2, &tag, &type);
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(type, 4u);
    sfe_get_fm_fault_tag(3, &tag, &type);  // not in the table: unchanged
    EXPECT_EQ(tag, 7u);
    EXPECT_EQ(sfe_fm_dflt_cb(nullptr, nullptr, 0, 0, nullptr, 0), SFE_FM_DFLT_CB_EINVAL);
    fm_fault_data_t d = {};
    d.tag = 15;
    int word = 0;
    EXPECT_EQ(sfe_fm_dflt_cb(nullptr, &d, 0, 0, &word, 0), 0u);
    EXPECT_TRUE(buffer_has("fm-error", "sfe_fm_dflt_cb:Unknown fault tag = 15"));
}

}  // namespace
