// The fault manager stand-in: the order of its calls, what declares, clears
// and updates leave declared, injected failures and the control channel.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ctlchan.h"
#include "fm_lib_test.h"

namespace {

// Drives the library through its public calls, then checks the results against the logged calls,
// the declared faults and the control channel text. Library state is shared by the whole process,
// so the fixture wipes it around each test. Most tests begin with a registered handle, while those
// about registration or injected failures build their own step by step. The order of statements
// matters, since later checks depend on what earlier calls left behind.
class FaultManager : public ::testing::Test {
protected:
    void SetUp() override { fm_lib_test_reset(); }
    void TearDown() override { fm_lib_test_reset(); }

    // Leaves two entries in the call log, init and register. It uses EXPECT because the ASSERT
    // macros return without a value and so cannot be used in a function that returns one.
    fm_lib_hdl_t registered() {
        EXPECT_EQ(fm_lib_init("comp"), FM_LIB_OK);
        fm_lib_init_info_t info;
        fm_lib_init_info_init(&info);
        strcpy(info.component, "comp");
        fm_lib_hdl_t h = nullptr;
        EXPECT_EQ(fm_lib_register(&info, "comp_fm.xml", &h), FM_LIB_OK);
        return h;
    }
    // The record is zeroed first, so the strncpy of at most 96 characters leaves the last byte as
    // the terminator. The tag stays 0, which lets a test see that a declaration fills it in.
    static fm_fault_data_t fault(uint32_t state, const char *text) {
        fm_fault_data_t d;
        fm_lib_fault_data_init(&d);
        d.fault_state = state;
        d.level = 3;
        d.object = {1, 3, 4};
        d.text_count = 1;
        strncpy(d.text[0], text, FM_FAULT_TEXT_LEN - 1);
        return d;
    }
};

TEST_F(FaultManager, RegistrationInOrder) {
    fm_lib_init_info_t info;
    fm_lib_init_info_init(&info);
    strcpy(info.component, "comp");
    fm_lib_hdl_t h = nullptr;
    EXPECT_EQ(fm_lib_register(&info, "comp_fm.xml", &h), FM_LIB_ESTATE);  // before init
    EXPECT_EQ(h, nullptr);
    // An empty name is short enough to fit, so this exercises the separate check for emptiness.
    // The refusal is still logged, which matters for the indexes below.
    EXPECT_EQ(fm_lib_init(""), FM_LIB_EINVAL);
    EXPECT_EQ(fm_lib_init("comp"), FM_LIB_OK);
    EXPECT_EQ(fm_lib_init("comp"), FM_LIB_ESTATE);
    ASSERT_EQ(fm_lib_register(&info, "comp_fm.xml", &h), FM_LIB_OK);
    EXPECT_EQ(fm_lib_set_my_location(h, "0/RP0/CPU0"), FM_LIB_OK);
    EXPECT_EQ(fm_lib_local_vm_ip_update(h, 0x7f000001), FM_LIB_OK);
    EXPECT_EQ(fm_lib_set_owner_comp_ha_role(h, 3), FM_LIB_EINVAL);
    EXPECT_EQ(fm_lib_set_owner_comp_ha_role(h, 1), FM_LIB_OK);
    EXPECT_EQ(fm_lib_registerations_complete(h, "other"), FM_LIB_EINVAL);
    EXPECT_EQ(fm_lib_registerations_complete(h, "comp"), FM_LIB_OK);
    EXPECT_EQ(fm_lib_fault_report_resync(h, FM_RESYNC_START), FM_LIB_OK);
    EXPECT_EQ(fm_lib_fault_report_resync(h, 7), FM_LIB_EINVAL);
    // Anything not made by the library is not a handle.
    fm_lib_hdl_t bogus = reinterpret_cast<fm_lib_hdl_t>(&info);
    // The pointer refers to a real object of the wrong type; the library compares its address with
    // its own handles and does not read through it.
    EXPECT_EQ(fm_lib_set_my_location(bogus, "x"), FM_LIB_EBADF);
    EXPECT_EQ(fm_lib_set_my_location(nullptr, "x"), FM_LIB_EBADF);
    const auto calls = fm_lib_test_calls();
    ASSERT_GE(calls.size(), 12u);
    // Refused calls count too: the early register is call 0, the three inits are 1 to 3, so the
    // successful register is 4, the location 5 and the ip 6.
    EXPECT_STREQ(calls[4].call, "register");
    EXPECT_STREQ(calls[4].text, "comp_fm.xml");
    EXPECT_STREQ(calls[5].text, "0/RP0/CPU0");
    EXPECT_EQ(calls[6].value, 0x7f000001u);
}

TEST_F(FaultManager, DeclareClearUpdate) {
    fm_lib_hdl_t h = registered();
    const fm_fault_id_t a = fm_lib_create_fault_id(6, 53, 4), b = fm_lib_create_fault_id(6, 53, 12);
    // Subsystem 6 fills the top 16 bits, code 53 is 0x35 in the next 16, and tag 4 takes the low
    // 32.
    EXPECT_EQ(a, 0x0006003500000004ull);
    fm_fault_data_t d = fault(FM_FAULT_STATE_UPDATE, "x");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_EINVAL);  // update is not a declaration
    EXPECT_EQ(fm_lib_fault_update(h, a, &d), FM_LIB_ENOENT);   // nothing declared to update
    d = fault(FM_FAULT_STATE_DECLARE, "Fabric Plane-3 DOWN");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);
    d = fault(FM_FAULT_STATE_DECLARE, "second");
    EXPECT_EQ(fm_lib_fault_declare(h, b, &d), FM_LIB_OK);
    d = fault(FM_FAULT_STATE_DECLARE, "Fabric Plane-3 MCAST_DOWN");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);  // declared again: the record is replaced
    auto faults = fm_lib_test_faults();
    ASSERT_EQ(faults.size(), 2u);
    // a was declared again after b yet still comes first, because a repeat overwrites the entry in
    // place.
    EXPECT_EQ(faults[0].id, a);
    EXPECT_STREQ(faults[0].data.text[0], "Fabric Plane-3 MCAST_DOWN");
    d = fault(FM_FAULT_STATE_UPDATE, "updated");
    d.level = 5;
    EXPECT_EQ(fm_lib_fault_update(h, b, &d), FM_LIB_OK);
    d = fault(FM_FAULT_STATE_CLEAR, "");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);  // clearing what is clear changes nothing
    faults = fm_lib_test_faults();
    ASSERT_EQ(faults.size(), 1u);
    // Only b is left, now carrying level 5 from the update instead of the 3 that fault() sets.
    EXPECT_EQ(faults[0].id, b);
    EXPECT_EQ(faults[0].data.level, 5u);
    // A record without terminators stays inside its fields.
    memset(&d, 'A', sizeof d);
    // The fill also overwrote the state, so a valid one is needed to get past the state check. The
    // counts stay at 0x41414141 and are clamped to their array sizes.
    d.fault_state = FM_FAULT_STATE_DECLARE;
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);
    faults = fm_lib_test_faults();
    // Index 1 is a: it was cleared earlier, so this declaration appended it after b. The length is
    // 96 because the last byte was replaced by a terminator.
    EXPECT_EQ(strlen(faults[1].data.text[1]), FM_FAULT_TEXT_LEN - 1);
    EXPECT_EQ(fm_lib_fault_declare(h, a, nullptr), FM_LIB_EINVAL);
}

TEST_F(FaultManager, InjectedFailuresAndState) {
    // Set before init to show that the injection hits only the named call: init still succeeds,
    // and register fails although its order and arguments are right.
    fm_lib_test_fail("register", 0x123);
    EXPECT_EQ(fm_lib_init("comp"), FM_LIB_OK);
    fm_lib_init_info_t info;
    fm_lib_init_info_init(&info);
    strcpy(info.component, "comp");
    fm_lib_hdl_t h = nullptr;
    EXPECT_EQ(fm_lib_register(&info, "comp_fm.xml", &h), 0x123u);
    // No handle is created on failure, so the caller's variable is untouched.
    EXPECT_EQ(h, nullptr);
    fm_lib_test_fail("register", FM_LIB_OK);
    ASSERT_EQ(fm_lib_register(&info, "comp_fm.xml", &h), FM_LIB_OK);
    fm_lib_test_fail("fault_declare", 5);
    fm_fault_data_t d = fault(FM_FAULT_STATE_DECLARE, "Fabric Plane-0 DOWN");
    EXPECT_EQ(fm_lib_fault_declare(h, fm_lib_create_fault_id(6, 53, 1), &d), 5u);
    EXPECT_EQ(fm_lib_test_fault_count(), 0u);  // a failed declaration declares nothing
    fm_lib_test_fail("fault_declare", FM_LIB_OK);
    ASSERT_EQ(fm_lib_fault_declare(h, fm_lib_create_fault_id(6, 53, 1), &d), FM_LIB_OK);
    std::string out;
    // The lambda captures nothing, so the output string reaches it through the context pointer. It
    // adds a newline after each line, which lets a test match across lines.
    EXPECT_EQ(
        ctlchan_execute(
            "state fm", [](const char *l, void *ctx) { *static_cast<std::string *>(ctx) += std::string(l) + "\n"; },
            nullptr, &out),
        0);
    EXPECT_NE(out.find("component comp file comp_fm.xml"), std::string::npos) << out;
    EXPECT_NE(out.find("code 53 tag 1 level 3 object 1/3/4 text \"Fabric Plane-0 DOWN\""), std::string::npos) << out;
    EXPECT_NE(out.find("faults declared 1"), std::string::npos) << out;
}

TEST_F(FaultManager, CleanupDeclaresObjectsTagsAndTheHistory) {
    fm_lib_hdl_t h = registered();
    const fm_fault_id_t a = fm_lib_create_fault_id(6, 10, 15);
    // Accepted although the fault is not declared yet; only the handle and the repeat value are
    // checked.
    EXPECT_EQ(fm_lib_set_action_repeat(h, a, 1), FM_LIB_OK);
    EXPECT_EQ(fm_lib_set_action_repeat(h, a, 7), FM_LIB_EINVAL);
    const fm_fault_object_t obj = {0, 3, 2};
    EXPECT_EQ(fm_lib_set_owner_comp_object_id(h, &obj), FM_LIB_OK);
    EXPECT_EQ(fm_lib_set_owner_comp_object_id(h, nullptr), FM_LIB_EINVAL);
    fm_fault_data_t d = fault(FM_FAULT_STATE_CLEANUP, "cleanup");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);  // kept like a declaration
    auto faults = fm_lib_test_faults();
    ASSERT_EQ(faults.size(), 1u);
    // fault() left the tag at 0, so 15 can only have come from the low half of the id.
    EXPECT_EQ(fm_lib_get_fault_tag(&faults[0].data), 15u);
    EXPECT_EQ(fm_lib_get_fault_tag(nullptr), 0u);
    d = fault(FM_FAULT_STATE_CLEAR, "");
    EXPECT_EQ(fm_lib_fault_declare(h, a, &d), FM_LIB_OK);
    EXPECT_EQ(fm_lib_test_fault_count(), 0u);
    std::string out;
    EXPECT_EQ(
        ctlchan_execute(
            "fm history", [](const char *l, void *ctx) { *static_cast<std::string *>(ctx) += std::string(l) + "\n"; },
            nullptr, &out),
        0);
    // In the id, 10 appears as 000a and 15 as 0000000f. The object printed is 1/3/4 from the
    // declared record, not the 0/3/2 set on the handle.
    EXPECT_NE(out.find("cleanup 0x0006000a0000000f code 10 tag 15 object 1/3/4 text \"cleanup\"\n"
                       "clear 0x0006000a0000000f code 10 tag 15"),
              std::string::npos)
        << out;
    // The repeat and object calls are in the same log but are not counted.
    EXPECT_NE(out.find("2 declarations and clears"), std::string::npos) << out;
}

}  // namespace
