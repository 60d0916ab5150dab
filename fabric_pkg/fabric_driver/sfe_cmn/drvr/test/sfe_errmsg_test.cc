// The driver's system-log catalogue, record by record.
#include <gtest/gtest.h>

#include "fabric_test_root.h"
#include "sfe_errmsg.h"
#include "zeb_errmsg_test.h"

namespace {

struct Row {
    const zeb_msg_rec_t *rec;
    const zeb_msg_rec_t *(*getfn)(void);
    const char *mnemonic;
    int severity;
    int cls;
    uint32_t id;
    const char *text;
};

#define ROW(name) &zeb_msg_rec_kolvane_##name, zeb_msg_rec_kolvane_##name##_getfn

const Row kCatalogue[] = {
    {ROW(asic_dma_failure), "ASIC_DMA_FAILURE", 3, 6, 0x118A0000, "%s"},
    {ROW(asic_init_failure), "ASIC_INIT_FAILURE", 3, 7, 0x118A0001, "kolvane failed to initialize driver due to %s"},
    {ROW(asic_pon_reset), "ASIC_PON_RESET", 3, 6, 0x118A0002,
     "SFE asic %d has to be Power On Reset because %s R/S/I:%d/FC%d/%d"},
    {ROW(drop_counter_notify), "DROP_COUNTER_NOTIFY", 3, 6, 0x118A0003, "%s"},
    {ROW(err_ktrail_init), "ERR_KTRAIL_INIT", 3, 7, 0x118A0004,
     "kolvane failed to initialize the ktrail buffers with error code: 0x%0x. Exiting.."},
    {ROW(err_db_init), "ERR_DB_INIT", 3, 7, 0x118A0005,
     "kolvane failed to initialize the DB with error code: 0x%lx . Exiting.."},
    {ROW(err_drv_init), "ERR_DRV_INIT", 3, 7, 0x118A0006,
     "kolvane failed initialization due to %s with error: 0x%0x. Exiting.."},
    {ROW(fsdb_init_failure), "FSDB_INIT_FAILURE", 3, 7, 0x118A0007,
     "kolvane failed to connect with FSDB due to %s with error: 0x%0x."},
    {ROW(link_error), "LINK_ERROR", 3, 6, 0x118A0008, "%s"},
    {ROW(link_shut), "LINK_SHUT", 4, 6, 0x118A0009, "link %s is too noisy and will be shut down"},
    {ROW(pm_control_cb_failure), "PM_CONTROL_CB_FAILURE", 3, 7, 0x118A000A,
     "kolvane role changing from active to standby: %s. Exiting.."},
    {ROW(retimer_init_fail), "RETIMER_INIT_FAIL", 3, 6, 0x118A000B, "Retimer %d failed to initialize."},
    {ROW(serdes_clock), "SERDES_CLOCK", 3, 6, 0x118A000C, "%s LCPLL_REFCLK[BMP:0x%x]on SFE asic %d R/S/I:%d/FC%d/%d"},
};

TEST(SfeErrmsg, CatalogueMatchesRecordByRecord) {
    for (const Row &r : kCatalogue) {
        SCOPED_TRACE(r.mnemonic);
        EXPECT_EQ(r.getfn(), r.rec);
        EXPECT_STREQ(r.rec->facility, "KOLVANE");
        EXPECT_STREQ(r.rec->category, "FABRIC");
        EXPECT_STREQ(r.rec->mnemonic, r.mnemonic);
        EXPECT_STREQ(r.rec->text, r.text);
        EXPECT_EQ(r.rec->attributes, static_cast<uint32_t>(r.severity) << 16 | static_cast<uint32_t>(r.cls));
        EXPECT_EQ(r.rec->msg_id, r.id);
        EXPECT_TRUE(zeb_msg_rec_rest_is_zero(r.rec));
    }
}

TEST(SfeErrmsg, RaisedWithTheRecordsSeverity) {
    fabric_test::TempRoot root;
    zeb_errmsg_test_clear();
    const zeb_msg_rec_t *rec = zeb_msg_rec_kolvane_link_shut_getfn();
    zeb_errmsg(rec, ZEB_MSG_SEVERITY(rec->attributes), "0/FC1/2/17");
    std::vector<zeb_test_msg> msgs = zeb_errmsg_test_messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].rec, rec);
    EXPECT_EQ(msgs[0].severity, 4);
    EXPECT_EQ(msgs[0].text, "link 0/FC1/2/17 is too noisy and will be shut down");
}

}  // namespace
