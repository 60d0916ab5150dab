// The fault-manager link: the registration's steps and failures, and what
// the plane, redundancy and bundle-mismatch alarms hand the fault manager.
#include <gtest/gtest.h>

#include "fm_lib_test.h"
#include "fsdbagg_fixture.h"

namespace {

using fsdbagg_test::traced;

// Gives the records a node id and an address, which the registration passes to the fault manager,
// whose test library logs each call it receives. Records::SetUp() has to run first because it
// clears the router record. The node id is static as the record keeps just a pointer to it.
class Alarms : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        static nodeid_t node = 0x00810000;  // 0/RP0/CPU0
        router().nodeid = &node;
        router().ip_address = 0x7f000001;
    }
    // A failed ASSERT returns from this helper only; the calling test is marked failed but carries
    // on.
    void registered() { ASSERT_EQ(fsdbagg_fm_init(nullptr), 0u); }
    // A copy, so later calls do not change it. With no call logged it is all zeros.
    static fm_lib_test_call_t last() {
        const auto calls = fm_lib_test_calls();
        return calls.empty() ? fm_lib_test_call_t{} : calls.back();
    }
};

TEST_F(Alarms, RegistrationSteps) {
    EXPECT_EQ(fsdbagg_fm_plane_alarms_asked(), 1);
    registered();
    EXPECT_TRUE(fsdbagg_fm_registered());
    const auto calls = fm_lib_test_calls();
    // The order matters as much as the set. The resync appears twice because it is a bracket, told
    // apart below by its values for start and end.
    const std::vector<std::string> want = {"init",
                                           "register",
                                           "set_my_location",
                                           "local_vm_ip_update",
                                           "set_owner_comp_ha_role",
                                           "registerations_complete",
                                           "fault_report_resync",
                                           "fault_report_resync"};
    // Fatal on a mismatch, since the indexes below rely on eight entries.
    ASSERT_EQ(calls.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(calls[i].call, want[i]) << i;
    EXPECT_STREQ(calls[0].text, "fsdbagg");
    EXPECT_STREQ(calls[1].text, "fsdbagg_fm_quenby.xml");
    EXPECT_STREQ(calls[2].text, "0/RP0/CPU0");
    EXPECT_STREQ(my_location, "0/RP0/CPU0");
    EXPECT_EQ(calls[3].value, 0x7f000001u);
    EXPECT_EQ(calls[4].value, 1u);
    EXPECT_EQ(calls[6].value, FM_RESYNC_START);
    EXPECT_EQ(calls[7].value, FM_RESYNC_END);
    // Once only.
    EXPECT_EQ(fsdbagg_fm_init(nullptr), 0u);
    // The second init succeeds without a further call, so the count stays at eight.
    EXPECT_EQ(fm_lib_test_call_count(), want.size());
}

TEST_F(Alarms, RegistrationFailures) {
    // One step fails per case, and the count includes the failing call. The role step is the fifth
    // because local_vm_ip_update, which has no case of its own, comes before it.
    struct Case {
        const char *call;
        const char *trace;
        size_t calls;  // made before it stopped
    } cases[] = {
        {"init", "fm_lib_init fail", 1},
        {"register", "fm_lib_register failed, err = 0x77", 2},
        {"set_my_location", "fm_lib_set_my_location Fail err = 0x77", 3},
        {"set_owner_comp_ha_role", "failed to set active role err = 0x77", 5},
        {"registerations_complete", "fm_lib_registerations_complete failed,err=0x77", 6},
        {"fault_report_resync", "fm_lib_fault_report_resync start fail, rc:77", 7},
    };
    // Records opens no trace buffer, and the check on "plane-error" needs one.
    ASSERT_EQ(fsdbagg_ktrail_server_init(), 0);
    for (const Case &c : cases) {
        // Both resets are needed in each round: one makes the aggregator forget its registration,
        // the other empties the call log and lifts the failure set for the round before.
        fsdbagg_fm_reset();
        fm_lib_test_reset();
        fm_lib_test_fail(c.call, 0x77);
        EXPECT_EQ(fsdbagg_fm_init(nullptr), 0x77u) << c.call;
        EXPECT_FALSE(fsdbagg_fm_registered()) << c.call;
        EXPECT_EQ(fm_lib_test_call_count(), c.calls) << c.call;
        EXPECT_GE(traced("plane-error", c.trace), 1) << c.call;
    }
    // A node id without text does not stop it.
    fsdbagg_fm_reset();
    fm_lib_test_reset();
    router().nodeid = nullptr;
    EXPECT_EQ(fsdbagg_fm_init(nullptr), 0u);
    EXPECT_STREQ(my_location, "");
}

TEST_F(Alarms, PlaneAlarmByFabricMode) {
    registered();
    // A result of 1 with no text means that the mode raises no alarm for the plane. In mode 2,
    // planes 1 and 3 are turned down and plane 5 is declared with tag 6. The tag is the plane plus
    // one up to plane 9, and 11 from there on. State 1 reads DOWN and state 2 MCAST_DOWN.
    struct Case {
        uint32_t mode, plane, state;
        uint64_t rc;
        uint32_t tag;
        const char *text;
    } cases[] = {
        {2, 1, 1, 1, 0, nullptr},
        {2, 3, 1, 1, 0, nullptr},
        {2, 5, 1, 0, 6, "Fabric Plane-5 DOWN"},
        {1, 0, 1, 1, 0, nullptr},
        {1, 5, 2, 0, 6, "Fabric Plane-5 MCAST_DOWN"},
        {0, 3, 1, 0, 4, "Fabric Plane-3 DOWN"},
        {4, 3, 2, 0, 4, "Fabric Plane-3 MCAST_DOWN"},
        {13, 4, 1, 0, 5, "Fabric Plane-4 DOWN"},
        {13, 1, 1, 1, 0, nullptr},
        {3, 10, 1, 0, 11, "Fabric Plane-10 DOWN"},  // the tag of every plane from 10
    };
    for (const Case &c : cases) {
        router().fabric_mode = c.mode;
        // Compared again for the planes turned down: the result alone would not show that the
        // fault manager was left alone.
        const uint32_t before = fm_lib_test_call_count();
        EXPECT_EQ(fabric_set_or_clear_plane_state_alarm(c.plane, c.state, 1), c.rc) << c.mode << "/" << c.plane;
        if (c.text == nullptr) {
            EXPECT_EQ(fm_lib_test_call_count(), before) << c.mode << "/" << c.plane;
            continue;
        }
        const fm_lib_test_call_t call = last();
        EXPECT_STREQ(call.call, "fault_declare");
        EXPECT_EQ(call.id, fm_lib_create_fault_id(6, 53, c.tag)) << c.plane;
        EXPECT_STREQ(call.data.text[0], c.text);
        EXPECT_STREQ(call.data.text[1], c.text);
        EXPECT_EQ(call.data.text_count, 2u);
        EXPECT_EQ(call.data.level, 3u);
        EXPECT_EQ(call.data.has_extra, 0u);
        EXPECT_EQ(call.data.object.kind, 1u);
        EXPECT_EQ(call.data.object.sub_kind, 3u);
        EXPECT_EQ(call.data.object.instance, c.plane + 1);
        EXPECT_EQ(call.data.flag_count, 2u);
        EXPECT_EQ(call.data.flags[1], 1u);
        EXPECT_EQ(call.data.fault_state, 1u);
    }
    // Plane 9 is the last with a tag of its own, 10; plane 12 shares 11 with plane 10.
    EXPECT_EQ(fsdbagg_get_fault_tag(9), 10u);
    EXPECT_EQ(fsdbagg_get_fault_tag(12), 11u);
}

// The second argument picks the action: 1 declares, 9 updates and 2 clears. All of them work on a
// single fault with the fixed tag 12, so the update raises the stored level from 4 to 5 without
// adding a second fault.
TEST_F(Alarms, RedundancyAlarm) {
    registered();
    const fm_fault_id_t id = fm_lib_create_fault_id(6, 53, 12);
    EXPECT_EQ(fabric_set_or_clear_fabric_redund_alarm(4, 1), 0u);
    fm_lib_test_call_t c = last();
    EXPECT_STREQ(c.call, "fault_declare");
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.data.level, 4u);
    EXPECT_EQ(c.data.extra, 1u);
    EXPECT_EQ(c.data.object.instance, 255u);
    EXPECT_STREQ(c.data.text[0], "Fabric Redundancy Lost As Planes Are Down");
    EXPECT_EQ(fabric_set_or_clear_fabric_redund_alarm(5, 9), 0u);  // an update, not a declaration
    c = last();
    EXPECT_STREQ(c.call, "fault_update");
    EXPECT_EQ(c.data.extra, 2u);
    // Fatal, as the next line reads the first fault.
    ASSERT_EQ(fm_lib_test_fault_count(), 1u);
    EXPECT_EQ(fm_lib_test_faults()[0].data.level, 5u);
    EXPECT_EQ(fabric_set_or_clear_fabric_redund_alarm(5, 2), 0u);
    EXPECT_EQ(fm_lib_test_fault_count(), 0u);
    // Updating what is not declared: the fault manager's refusal comes back.
    EXPECT_EQ(fabric_set_or_clear_fabric_redund_alarm(4, 9), FM_LIB_ENOENT);
}

TEST_F(Alarms, MismatchAlarm) {
    registered();
    // The listed tags fit two ranges. Racks 0 to 47 take 14 + rack * 13 + bport, so rack 47, bport
    // 1 gives 14 + 611 + 1 = 626. From rack 240 it is 638 + (rack - 240) * 48 + bport, so rack 252
    // gives 638 + 576 = 1214. Racks 48 and 100 lie between the ranges and get the common tag 11.
    struct Case {
        uint32_t rack, bport, tag;
    } cases[] = {{240, 3, 641}, {1, 0, 27}, {0, 12, 26}, {47, 1, 626}, {252, 0, 1214}, {100, 3, 11}, {48, 0, 11}};
    for (const Case &k : cases) {
        fsdb_cxp_db port = {};
        port.rack_num = static_cast<uint8_t>(k.rack);
        port.bport_id = static_cast<uint8_t>(k.bport);
        EXPECT_EQ(fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(&port, nullptr, nullptr, "0/FC1/3",
                                                                              "F0/FC0/1", "F0/FC1/1", 1),
                  0u);
        const fm_lib_test_call_t c = last();
        EXPECT_EQ(c.id, fm_lib_create_fault_id(6, 65, k.tag)) << k.rack << "/" << k.bport;
        EXPECT_EQ(c.data.object.kind, 10u);
        EXPECT_EQ(c.data.object.instance, k.rack);
        EXPECT_EQ(c.data.level, 4u);
        EXPECT_EQ(c.data.extra, 2u);
        EXPECT_STREQ(c.data.location, "0/FC1/3");
        EXPECT_STREQ(c.data.text[0], "Fabric Conn Mismatch for 0/FC1/3, Exp:F0/FC0/1 Act:F0/FC1/1");
    }
    fsdb_cxp_db port = {};
    EXPECT_EQ(fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(&port, nullptr, nullptr, "x", "y", "z", 0),
              0u);
    // The last argument was 0, which reports the fault as state 2; the alarms that are set carry
    // 1.
    EXPECT_EQ(last().data.fault_state, 2u);
    // A text longer than the record holds is cut, not overrun.
    const std::string name(200, 'n');
    EXPECT_EQ(
        fabric_set_or_clear_fabric_bundle_connection_mismatch_alarm(&port, nullptr, nullptr, name.c_str(), "y", "z", 1),
        0u);
    // The words before the name take 25 characters, so 71 of its 200 are left and the Exp and Act
    // part is lost.
    EXPECT_EQ(strlen(last().data.text[0]), 96u);
}

}  // namespace
