// The system-log catalogue: records, getters, ids and severity words, and
// what a raise formats.
#include <gtest/gtest.h>

#include "fsdbagg_fixture.h"
#include "zeb_errmsg_test.h"

namespace {

// The row index doubles as the expected message id: row 0 must carry 0x11890000 and row 17 must
// carry 0x11890011. The rows therefore have to stay in id order, which is not quite alphabetical,
// since WARDO_INIT_FAILURE comes before SERVER_INIT_FAILURE. Sorting them or inserting one in the
// middle shifts the expected id of each row after it.
TEST(Catalogue, EighteenRecords) {
    struct Row {
        // Getter and record are held separately so that the test can tell a getter that returns a
        // neighbour's record from a record with wrong contents.
        const zeb_msg_rec_t *(*get)(void);
        const zeb_msg_rec_t *rec;
        const char *mnemonic;
        // Compared with the whole attributes word of the record, not just with the part that
        // ZEB_MSG_SEVERITY takes from it.
        uint32_t severity_word;
        const char *text;
    } rows[] = {
        {zeb_msg_rec_fsdb_agg_bundle_state_change_getfn, &zeb_msg_rec_fsdb_agg_bundle_state_change,
         "BUNDLE_STATE_CHANGE", 0x30006, "Bundle state change Rack:%X Plane:%u Bundle-name:%s State:%s"},
        {zeb_msg_rec_fsdb_agg_cm_init_failure_getfn, &zeb_msg_rec_fsdb_agg_cm_init_failure, "CM_INIT_FAILURE", 0x30007,
         "FSDB aggregator failed to CM initialization: %s (0x%0x)"},
        {zeb_msg_rec_fsdb_agg_fabric_mode_change_getfn, &zeb_msg_rec_fsdb_agg_fabric_mode_change, "FABRIC_MODE_CHANGE",
         0x10006, "Required Router reload for fabric mode change, when all RP nodes are Operational"},
        {zeb_msg_rec_fsdb_agg_fra_init_failure_getfn, &zeb_msg_rec_fsdb_agg_fra_init_failure, "FRA_INIT_FAILURE",
         0x30007, "FSDB aggregator failed to initialize FPD reload aggregator library: 0x%0x"},
        {zeb_msg_rec_fsdb_agg_init_failure_getfn, &zeb_msg_rec_fsdb_agg_init_failure, "INIT_FAILURE", 0x30007,
         "FSDB aggregator failed initialization: %s (0x%0x)"},
        {zeb_msg_rec_fsdb_agg_missing_plane_config_getfn, &zeb_msg_rec_fsdb_agg_missing_plane_config,
         "MISSING_PLANE_CONFIG", 0x30006, "Plane config is missing or inconsistent: Plane %d"},
        {zeb_msg_rec_fsdb_agg_nm_init_failure_getfn, &zeb_msg_rec_fsdb_agg_nm_init_failure, "NM_INIT_FAILURE", 0x30007,
         "FSDB aggregator failed to NM initialization with code 0x%0x"},
        {zeb_msg_rec_fsdb_agg_plane_updown_getfn, &zeb_msg_rec_fsdb_agg_plane_updown, "PLANE_UPDOWN", 0x50006,
         "Plane %d state changed to %s"},
        {zeb_msg_rec_fsdb_agg_pm_init_failure_getfn, &zeb_msg_rec_fsdb_agg_pm_init_failure, "PM_INIT_FAILURE", 0x30007,
         "FSDB server failed to PM initialization: %s (0x%0x)"},
        {zeb_msg_rec_fsdb_agg_ppu_end_getfn, &zeb_msg_rec_fsdb_agg_ppu_end, "PPU_END", 0x60006,
         "Brisel Per Plane Upgrade has completed"},
        {zeb_msg_rec_fsdb_agg_ppu_failure_getfn, &zeb_msg_rec_fsdb_agg_ppu_failure, "PPU_FAILURE", 0x30007,
         "FSDB aggregator failed to complete Per Plane Upgrade. Last Plane %d"},
        {zeb_msg_rec_fsdb_agg_ppu_not_required_getfn, &zeb_msg_rec_fsdb_agg_ppu_not_required, "PPU_NOT_REQUIRED",
         0x60006, "FSDB aggregator skipped PPU steps,  PPU need not reload FC cards"},
        {zeb_msg_rec_fsdb_agg_ppu_start_getfn, &zeb_msg_rec_fsdb_agg_ppu_start, "PPU_START", 0x60006,
         "Brisel Per Plane Upgrade has started"},
        {zeb_msg_rec_fsdb_agg_ppu_try_later_getfn, &zeb_msg_rec_fsdb_agg_ppu_try_later, "PPU_TRY_LATER", 0x30006,
         "FPD upgrade in progress, FSDB aggregator could not continue PPU cmd, retry later"},
        {zeb_msg_rec_fsdb_agg_wardo_init_failure_getfn, &zeb_msg_rec_fsdb_agg_wardo_init_failure, "WARDO_INIT_FAILURE",
         0x30007, "FSDB aggregator failed to initialize wardo with error: 0x%0x."},
        {zeb_msg_rec_fsdb_agg_server_init_failure_getfn, &zeb_msg_rec_fsdb_agg_server_init_failure,
         "SERVER_INIT_FAILURE", 0x30007, "FSDB aggregator server failed initialization:0x%0x"},
        {zeb_msg_rec_fsdb_agg_standby_dis_failure_getfn, &zeb_msg_rec_fsdb_agg_standby_dis_failure,
         "STANDBY_DIS_FAILURE", 0x30007, "FSDB aggregator failed disconnect standby with error: 0x%0x"},
        {zeb_msg_rec_fsdb_agg_standby_init_failure_getfn, &zeb_msg_rec_fsdb_agg_standby_init_failure,
         "STANDBY_INIT_FAILURE", 0x30007, "FSDB aggregator failed to standby init with error: 0x%0x"},
    };
    // Ties the table to the literal 18 in the loop below. A row added or dropped without changing
    // both stops the build, so no row goes unchecked and the loop cannot run past the end.
    static_assert(sizeof rows / sizeof rows[0] == 18);
    for (uint32_t i = 0; i < 18; i++) {
        const zeb_msg_rec_t *r = rows[i].get();
        // Compares addresses, so an equal copy of the record would not pass. It is an ASSERT
        // because the checks below read through r, and a getter that gave null has to end the test
        // here.
        ASSERT_EQ(r, rows[i].rec) << rows[i].mnemonic;
        EXPECT_STREQ(r->facility, "FSDB_AGG");
        EXPECT_STREQ(r->category, "FABRIC");
        EXPECT_STREQ(r->mnemonic, rows[i].mnemonic);
        EXPECT_EQ(r->attributes, rows[i].severity_word) << rows[i].mnemonic;
        // The mnemonic is streamed into the failure text because the ids alone differ just by the
        // row number.
        EXPECT_EQ(r->msg_id, 0x11890000u + i) << rows[i].mnemonic;
        EXPECT_STREQ(r->text, rows[i].text);
    }
}

// Raises pass the record's severity and cut 64-bit codes to their low half.
TEST(Catalogue, RaisesCutCodesTo32Bits) {
    // The captured messages outlive a single test, so whatever was raised before has to go, or the
    // count of three and the indexes below would be off.
    zeb_errmsg_test_clear();
    // The low 32 bits of 0x1234500000003 are 0x00000003 and the upper part 0x12345 is dropped, so
    // the text ends in (0x3).
    fsdbagg_raise_init_failure("fsdb agg cm init failed", 0x1234500000003ull);
    // Given in decimal and printed in hexadecimal: 51 is 3 * 16 + 3, hence 0x33 in the text.
    fsdbagg_raise_nm_init_failure(51);
    // The upper half is all ones here, so a code that was passed on uncut or sign-extended would
    // show up as more than 0x2.
    fsdbagg_raise_cm_init_failure("CM init failed on CM reset", 0xffffffff00000002ull);
    const std::vector<zeb_test_msg> msgs = zeb_errmsg_test_messages();
    // Has to stop the test when it fails, because msgs[0] to msgs[2] are read without a further
    // check.
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].text, "FSDB aggregator failed initialization: fsdb agg cm init failed (0x3)");
    EXPECT_EQ(msgs[1].text, "FSDB aggregator failed to NM initialization with code 0x33");
    EXPECT_EQ(msgs[2].text, "FSDB aggregator failed to CM initialization: CM init failed on CM reset (0x2)");
    // The expected severity is worked out from the record each message points to, so this loop
    // holds for all three records without naming a level.
    for (const zeb_test_msg &m : msgs) EXPECT_EQ(m.severity, ZEB_MSG_SEVERITY(m.rec->attributes));
    // Leaves the capture empty for whichever test runs next in this process.
    zeb_errmsg_test_clear();
}

}  // namespace
