// The retimer library through a record of recording callbacks: its start,
// the state callbacks of insertion, removal and failure, recovery, link
// enable with coefficients, injected answers and bad arguments.
#include "retimer_lib.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ctlchan_test.h"
#include "retimer_lib_test.h"

namespace {

// Tests hand the library a configuration record from cfg() and compare what comes back through it.
// The callbacks take no context argument, so what they share sits in file-level variables: calls
// are logged as text lines in g_calls, and register traffic goes to g_regs unless g_mdio_dead
// marks the retimer. The fixture clears these and the library's state before a test. Tests then
// call start(), or retimer_lib_init directly when the startup itself is checked, and compare
// g_calls exactly, so the order of callbacks matters as much as their arguments.
std::vector<std::string> g_calls;
// Keyed by retimer and full register address. A register nobody wrote reads as 0, because
// operator[] creates the entry.
std::map<std::pair<int, uint32_t>, uint16_t> g_regs;
// A true entry makes both MDIO callbacks fail for that retimer; one without an entry answers.
std::map<int, bool> g_mdio_dead;

// The second number is passed even when the format uses only one; snprintf ignores the surplus, so
// text("reset %d", 1) gives "reset 1".
std::string text(const char *fmt, int a, int b = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

int state_cb(int retimer, int state) {
    g_calls.push_back(text("state %d %d", retimer, state));
    return 0;
}
int mdio_init(int board, int flag) {
    g_calls.push_back(text("mdio_init %d %d", board, flag));
    return 0;
}
int mdio_read(int rt, uint32_t reg, uint16_t *value) {
    if (g_mdio_dead[rt]) return -3;
    *value = g_regs[{rt, reg}];
    return 0;
}
int mdio_write(int rt, uint32_t reg, uint16_t value) {
    // Checked before the store, so a refused write leaves the register as it was.
    if (g_mdio_dead[rt]) return -3;
    g_regs[{rt, reg}] = value;
    return 0;
}
int bcast(int flag) {
    g_calls.push_back(text("bcast %d", flag));
    return 0;
}
int reset_one(int rt) {
    g_calls.push_back(text("reset %d", rt));
    return 0;
}
const uint32_t kPn[3][4] = {{0xdd, 0, 0, 0xff}, {0x11, 0x22, 0x33, 0x44}, {0, 0, 0, 0}};
// Hands out the static table whatever the argument, so the pointer stays valid for the whole run.
const uint32_t (*pn_swap(int))[4] { return kPn; }
// Echoes far and side into the first two words, so a test can see which arguments reached the
// callback. Retimer 1 gets -2, which gives the tests a refusal without further setup.
int coefficients(int, int, int retimer, int, int32_t out[RETIMER_LIB_COEFF_WORDS], int, int, int far, int side) {
    out[0] = far;
    out[1] = side;
    return retimer == 1 ? -2 : 0;
}

// Value initialisation zeroes the fields not set here, such as download_type, which a test may
// then set itself.
retimer_lib_cfg_t cfg(int count) {
    retimer_lib_cfg_t c{};
    c.state_cb = state_cb;
    c.mdio_init = mdio_init;
    c.mdio_read = mdio_read;
    c.mdio_write = mdio_write;
    c.bcast_download = bcast;
    c.reset_one = reset_one;
    c.pn_swap = pn_swap;
    c.coefficients = coefficients;
    c.retimer_count = count;
    return c;
}

// The library keeps its state between calls, so it is reset on both sides of a test; otherwise a
// second start would be refused as already started.
class RetimerLib : public ::testing::Test {
protected:
    void SetUp() override {
        retimer_lib_test_reset();
        g_calls.clear();
        g_regs.clear();
        g_mdio_dead.clear();
    }
    void TearDown() override { retimer_lib_test_reset(); }
    void start(int count = 2) {
        const retimer_lib_cfg_t c = cfg(count);
        // ASSERT_EQ leaves only start() on failure, not the test that called it, so the test would
        // run on against a library that did not start.
        ASSERT_EQ(retimer_lib_init(27037, 0, &c), 0);
        // Drops the startup calls, so a test compares only what it caused itself.
        g_calls.clear();
    }
};

TEST_F(RetimerLib, StartRefusesOtherBoardsAndBadRecords) {
    retimer_lib_cfg_t c = cfg(2);
    EXPECT_EQ(retimer_lib_init(27002, 0, &c), RETIMER_LIB_E_UNAVAIL);
    EXPECT_EQ(retimer_lib_init(27037, 0, nullptr), RETIMER_LIB_E_PARAM);
    c.retimer_count = 33;
    EXPECT_EQ(retimer_lib_init(27004, 0, &c), RETIMER_LIB_E_PARAM);
    c = cfg(2);
    c.mdio_read = nullptr;
    EXPECT_EQ(retimer_lib_init(27004, 0, &c), RETIMER_LIB_E_PARAM);
    // None of the four refusals may leave the library half started or reach a callback.
    EXPECT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(g_calls.empty());
    // Retimer -1 matches any and the count is 1: the first start gets -5, the second succeeds, and
    // the third is refused because the library already runs.
    retimer_lib_test_fail("init", -1, -5, 1);
    c = cfg(2);
    EXPECT_EQ(retimer_lib_init(27004, 0, &c), -5);
    EXPECT_EQ(retimer_lib_init(27004, 0, &c), 0);
    EXPECT_EQ(retimer_lib_init(27004, 0, &c), RETIMER_LIB_E_TIMEOUT);
}

TEST_F(RetimerLib, StartInitialisesMdioResetsAndReportsEachRetimer) {
    // An absent retimer is still reset at the start, but reported with state 0.
    retimer_lib_test_absent(1, 1);
    retimer_lib_cfg_t c = cfg(3);
    c.download_type = 1;
    ASSERT_EQ(retimer_lib_init(27037, 0, &c), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mdio_init 27037 0", "bcast 1", "bcast 0", "reset 0", "state 0 1",
                                                 "reset 1", "state 1 0", "reset 2", "state 2 1"}));
    // The polarity row of the retimer, and the firmware through retimer 0.
    EXPECT_EQ((g_regs[{0, RETIMER_LIB_REG(1, 0xd0a0)}]), 0xdd);
    EXPECT_EQ((g_regs[{0, RETIMER_LIB_REG(1, 0x8000)}]), 0x5a5a);
    EXPECT_EQ(retimer_lib_test_state(0), 1);
    EXPECT_EQ(retimer_lib_test_state(1), 0);
    // Both start with values other than the expected ones, so an output left unwritten fails the
    // test.
    int board = 0, warm = 1;
    EXPECT_EQ(retimer_lib_test_started(nullptr, &board, &warm), 1);
    EXPECT_EQ(board, 27037);
    EXPECT_EQ(warm, 0);
}

TEST_F(RetimerLib, AWarmStartResetsNothingAndAFailingMdioInitStopsIt) {
    retimer_lib_cfg_t c = cfg(1);
    // The callback's -4 must come back unchanged and leave the library stopped, which is why the
    // second start below is accepted.
    c.mdio_init = [](int, int) { return -4; };
    EXPECT_EQ(retimer_lib_init(27004, 1, &c), -4);
    EXPECT_EQ(retimer_lib_test_started(nullptr, nullptr, nullptr), 0);
    c = cfg(1);
    ASSERT_EQ(retimer_lib_init(27004, 1, &c), 0);
    // With the warm flag set, neither a broadcast nor a reset appears, yet the retimer's state is
    // still reported.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mdio_init 27004 1", "state 0 1"}));
}

TEST_F(RetimerLib, OperStatusFollowsInsertionRemovalAndTheRetimersAnswers) {
    start();
    // 9 is neither up nor down, so the check below proves the value was written.
    uint8_t st = 9;
    EXPECT_EQ(retimer_lib_check_oper_status(0, &st), 0);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(retimer_lib_test_remove(0), 0);
    EXPECT_EQ(retimer_lib_check_oper_status(0, &st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(retimer_lib_test_insert(0), 0);
    // One report for each change; the status queries in between add none.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"state 0 0", "state 0 1"}));
    g_mdio_dead[0] = true;
    EXPECT_EQ(retimer_lib_check_oper_status(0, &st), RETIMER_LIB_E_TIMEOUT);
    const struct {
        int retimer;
        uint8_t *out;
        int rc;
    } bad[] = {{2, &st, RETIMER_LIB_E_PARAM}, {-1, &st, RETIMER_LIB_E_PARAM}, {1, nullptr, RETIMER_LIB_E_PARAM}};
    // start() configures two retimers, so 2 is the first index out of range.
    for (const auto &b : bad) EXPECT_EQ(retimer_lib_check_oper_status(b.retimer, b.out), b.rc);
    retimer_lib_test_fail("check_oper_status", 1, -5, 2);
    EXPECT_EQ(retimer_lib_check_oper_status(1, &st), -5);
    EXPECT_EQ(retimer_lib_check_oper_status(1, &st), -5);
    EXPECT_EQ(retimer_lib_check_oper_status(1, &st), 0);
    // Refused and injected answers count too: three plain queries, three bad ones and three after
    // the injection make 9.
    EXPECT_EQ(retimer_lib_test_count("check_oper_status"), 9u);
}

TEST_F(RetimerLib, ResetRecoveryBringsAnAnsweringRetimerBackUnlessKeptDown) {
    start();
    ASSERT_EQ(retimer_lib_test_remove(1), 0);
    g_calls.clear();
    // Still absent: the reset runs, the retimer stays down, nothing is reported.
    EXPECT_EQ(retimer_lib_reset_recover(1), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"reset 1"});
    retimer_lib_test_absent(1, 0);
    // The retimer could answer again, but keep-down holds it at state 0 although recovery itself
    // returns 0.
    retimer_lib_test_keep_down(1, 1);
    EXPECT_EQ(retimer_lib_reset_recover(1), 0);
    EXPECT_EQ(retimer_lib_test_state(1), 0);
    retimer_lib_test_keep_down(1, 0);
    g_calls.clear();
    EXPECT_EQ(retimer_lib_reset_recover(1), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reset 1", "state 1 1"}));
    // A count of -1 does not run out, so both retimers fail until the injection is replaced by
    // result 0.
    retimer_lib_test_fail("reset_recover", -1, -3, -1);
    EXPECT_EQ(retimer_lib_reset_recover(0), -3);
    EXPECT_EQ(retimer_lib_reset_recover(1), -3);
    retimer_lib_test_fail("reset_recover", -1, 0, 0);
    EXPECT_EQ(retimer_lib_reset_recover(5), RETIMER_LIB_E_PARAM);
}

TEST_F(RetimerLib, LinkEnableKeepsTheSideAndAsksForTheLanesCoefficients) {
    start();
    EXPECT_EQ(retimer_lib_link_enable(0, 9, 1, 503, 27044, 1, 1), 0);
    // Only the side that was enabled is marked; side 0 of the same port stays off.
    EXPECT_EQ(retimer_lib_test_link_enabled(0, 9, 1), 1);
    EXPECT_EQ(retimer_lib_test_link_enabled(0, 9, 0), 0);
    int32_t rec[RETIMER_LIB_COEFF_WORDS] = {};
    EXPECT_EQ(retimer_lib_test_coefficients(0, 1, rec), 0);
    EXPECT_EQ(rec[0], 27044);
    EXPECT_EQ(rec[1], 1);
    EXPECT_EQ(retimer_lib_link_status_check_reset(0, 9, 1, 1), 0);
    // Side 0 was never enabled, so its check times out where side 1 succeeds.
    EXPECT_EQ(retimer_lib_link_status_check_reset(0, 9, 0, 1), RETIMER_LIB_E_TIMEOUT);
    EXPECT_EQ(retimer_lib_link_status_check_reset(0, 9, 1, 2), 0);
    EXPECT_EQ(retimer_lib_link_status_check_reset(0, 9, 1, 3), RETIMER_LIB_E_PARAM);
    // The coefficient callback's refusal is the answer.
    EXPECT_EQ(retimer_lib_link_enable(1, 0, 0, 0, 27044, 1, 0), -2);
    EXPECT_EQ(retimer_lib_link_enable(0, 16, 0, 0, 27044, 1, 0), RETIMER_LIB_E_PARAM);
    // A removed retimer forgets its ports and cannot enable them.
    ASSERT_EQ(retimer_lib_test_remove(0), 0);
    EXPECT_EQ(retimer_lib_test_link_enabled(0, 9, 1), 0);
    EXPECT_EQ(retimer_lib_link_enable(0, 9, 0, 0, 27044, 1, 1), RETIMER_LIB_E_TIMEOUT);
}

TEST_F(RetimerLib, FmeaPollTakesDownARetimerThatStoppedAnswering) {
    start();
    g_mdio_dead[1] = true;
    EXPECT_EQ(retimer_lib_retimer_fmea_poll(), 0);
    // The second poll finds retimer 1 already down and must not report it again, so one state line
    // remains.
    EXPECT_EQ(retimer_lib_retimer_fmea_poll(), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"state 1 0"});
    EXPECT_EQ(retimer_lib_test_count("retimer_fmea_poll"), 2u);
}

TEST_F(RetimerLib, DebugOperationsAnswerTextsAndReadRegistersThroughMdio) {
    char out[RETIMER_LIB_TEXT_MAX];
    // Asked before start(), when there is no board to describe.
    EXPECT_EQ(retimer_lib_status_check(0, out), RETIMER_LIB_E_UNAVAIL);
    start();
    g_regs[{1, RETIMER_LIB_REG(1, 0x10)}] = 0xabcd;
    EXPECT_EQ(retimer_lib_phy_reg_rd(1, RETIMER_LIB_REG(1, 0x10), out), 0);
    // The text shows how the address is built: RETIMER_LIB_REG(1, 0x10) is 0x10010, the first
    // argument above the low 16 bits.
    EXPECT_STREQ(out, "reg 0x10010 = 0xabcd");
    EXPECT_EQ(retimer_lib_phy_reg_wr(1, RETIMER_LIB_REG(1, 0x11), 0x1234, out), 0);
    EXPECT_EQ((g_regs[{1, RETIMER_LIB_REG(1, 0x11)}]), 0x1234);
    EXPECT_EQ(retimer_lib_status_check(1, out), 0);
    EXPECT_STREQ(out, "retimer 1 up");
    EXPECT_EQ(retimer_lib_phy_eyescan(0, 3, out), 0);
    EXPECT_STREQ(out, "phy_eyescan 0 lane 3: open");
    EXPECT_EQ(retimer_lib_phy_dump(7, 0, out), RETIMER_LIB_E_PARAM);
    std::vector<char> info(RETIMER_LIB_INFO_SIZE);
    EXPECT_EQ(retimer_lib_get_retimer_info(info.data()), 0);
    EXPECT_STREQ(info.data(), "board 27037: up up");
    EXPECT_EQ(retimer_lib_loopback_set(0, 1, 2, 3, 4), 0);
    EXPECT_EQ(retimer_lib_prbs_test(2, 0, 0), RETIMER_LIB_E_PARAM);
}

TEST_F(RetimerLib, TheControlChannelInsertsRemovesAndInjects) {
    EXPECT_EQ(ctlchan_test_run("retimer insert 0"), "ERROR not started\n");
    start();
    EXPECT_EQ(ctlchan_test_run("retimer remove 1"), "retimer 1: down, callback 0\n");
    // The last field holds one digit per retimer, so "10" means retimer 0 up and retimer 1 down.
    EXPECT_EQ(ctlchan_test_run("state retimer_lib"),
              "[retimer_lib]\nboard 27037 warm boot 0 slot 0, 2 retimers up 10\n");
    EXPECT_EQ(ctlchan_test_run("retimer insert 1"), "retimer 1: up, callback 0\n");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"state 1 0", "state 1 1"}));
    EXPECT_EQ(ctlchan_test_run("retimer fail check_oper_status any -3 1"), "");
    uint8_t st = 0;
    EXPECT_EQ(retimer_lib_check_oper_status(0, &st), -3);
    EXPECT_EQ(ctlchan_test_run("retimer fail reset_recover 1 -5"), "");
    EXPECT_EQ(retimer_lib_reset_recover(1), -5);
    EXPECT_EQ(ctlchan_test_run("retimer ok reset_recover 1"), "");
    EXPECT_EQ(retimer_lib_reset_recover(1), 0);
    EXPECT_EQ(ctlchan_test_run("retimer keep-down 1 on"), "");
    EXPECT_EQ(ctlchan_test_run("retimer remove 1"), "retimer 1: down, callback 0\n");
    // Clears the absence left by the removal, so keep-down alone explains the state 0 below.
    retimer_lib_test_absent(1, 0);
    EXPECT_EQ(retimer_lib_reset_recover(1), 0);
    EXPECT_EQ(retimer_lib_test_state(1), 0);
    // Index 2 is well formed but not configured, so it gets its own error; 32 in the list below is
    // a usage error.
    EXPECT_EQ(ctlchan_test_run("retimer insert 2"), "ERROR no retimer 2\n");
    for (const char *bad : {"retimer", "retimer insert", "retimer insert 32", "retimer insert x", "retimer fail x 1 3",
                            "retimer fail x 1 -3 0", "retimer keep-down 1 maybe", "retimer ok x 99"}) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(ctlchan_test_run(bad).rfind("ERROR usage", 0), 0u) << bad;
    }
}

}  // namespace
