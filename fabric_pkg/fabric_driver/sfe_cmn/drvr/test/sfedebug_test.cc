// The debug command tables and their handlers, called directly with word
// arrays (their output, DPRINTF outside a request, goes to standard output).
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fabric_quenby_private.h"
#include "fabric_test_loop.h"
#include "fabric_test_process.h"
#include "sfe_hooks.h"
#include "sfe_link_mgmt.h"
#include "sfe_links.h"
#include "sfe_start_fixture.h"
#include "sfe_test_fixture.h"
#include "sfedebug.h"
#include "trevant.h"
#include "wardo_test.h"

namespace {

// The handler's output for the words of text (split at spaces).
std::string run(wardo_cmd_fn_t fn, const std::string &text) {
    // Handlers take an array of word pointers, not one string, so the text is cut here. Only
    // pieces longer than zero are kept, so two spaces in a row do not produce an empty word that
    // would shift the parameters behind it.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < text.size()) {
        size_t sp = text.find(' ', at);
        if (sp == std::string::npos) sp = text.size();
        if (sp > at) parts.push_back(text.substr(at, sp - at));
        at = sp + 1;
    }
    std::vector<char *> words;
    // The pointers lead into the strings held by parts, so parts must keep its size and stay alive
    // until fn has returned.
    for (std::string &p : parts) words.push_back(p.data());
    // Fills the array with null up to WARDO_MAX_WORDS + 1 entries, so a handler that looks at a
    // missing parameter reads null, not memory past the end. The text must hold at most
    // WARDO_MAX_WORDS words: resize would cut off any beyond that, and the closing null with them.
    words.resize(WARDO_MAX_WORDS + 1, nullptr);
    // Text still buffered from earlier output would otherwise land in this capture and break the
    // exact comparisons.
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn(words.data());
    // The capture works on the file descriptor, so what the handler left in the stdio buffer has
    // to be pushed out before the capture ends.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    // The search restarts one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

const wardo_cmd_t *row_of(const wardo_cmd_t *table, const char *first_word) {
    // Tables have no stored length here; the row with a null usage ends them.
    for (const wardo_cmd_t *r = table; r->usage != nullptr; r++) {
        const std::string u = r->usage;
        // Compares the whole first word, so "sfe_dump_link" does not select the row of
        // "sfe_dump_link_si". For a usage without a space, find gives npos and substr returns the
        // full text.
        if (u.substr(0, u.find(' ')) == first_word) return r;
    }
    return nullptr;
}

// The plain words of a usage, which select its row.
std::string plain_words(const char *usage) {
    std::string out, u = usage;
    size_t at = 0;
    while (at < u.size()) {
        size_t sp = u.find(' ', at);
        if (sp == std::string::npos) sp = u.size();
        const std::string w = u.substr(at, sp - at);
        // A word counts as a parameter when it starts with '<'. For example "sfe_perm_shut_link
        // <unit> <link> <rx|tx>" becomes "sfe_perm_shut_link". The separating space is added only
        // from the second kept word on.
        if (!w.empty() && w[0] != '<') out += (out.empty() ? "" : " ") + w;
        at = sp + 1;
    }
    return out;
}

// The two thresholds are process-wide variables that the commands under test overwrite, so the
// fixture sets them to -1 both before and after each test. Tests that check another table, counter
// or hook prepare that state themselves.
class SfeDebug : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The plug-ins' tables, where the ASIC HAL spies are swapped in.
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE3200), 0u);
        ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
        // -1 means that no override is set; with it sfe_get_perm_shut_threshhold answers 5, as the
        // threshold test checks.
        sfe_perm_shut_thresh = -1;
        sfe_flap_cnt_thresh = -1;
    }
    void TearDown() override {
        // Other suites in the same process would otherwise run with a threshold left over from a
        // command.
        sfe_perm_shut_thresh = -1;
        sfe_flap_cnt_thresh = -1;
        DriverTest::TearDown();
    }
};

TEST_F(SfeDebug, BothTablesHaveFortyRowsAndThePlatformTypesOwnCommands) {
    for (const wardo_cmd_t *t : {sfedebug_cmd, sfedebug_cmd_tmx}) {
        // SFEDEBUG_ROWS must match the real number of rows in both tables: each row below it needs
        // a usage and a handler, and the entry at that index must be the null end row the other
        // loops stop at.
        for (int i = 0; i < SFEDEBUG_ROWS; i++) {
            EXPECT_NE(t[i].usage, nullptr) << i;
            EXPECT_NE(t[i].fn, nullptr) << i;
        }
        EXPECT_EQ(t[SFEDEBUG_ROWS].usage, nullptr);
        EXPECT_STREQ(t[0].usage, "sfe_stats <asic#> <link#>");
        EXPECT_STREQ(t[SFEDEBUG_ROWS - 1].usage,
                     "sfe_dump_link_si <unit> <link> <ctype> <remote_type> <ifside> <rslot>");
    }
    // One table has retimer_status and lacks sfe_clear_stats, the other the reverse. A row moved
    // to the wrong table fails here even though the row counts still agree.
    EXPECT_NE(row_of(sfedebug_cmd, "retimer_status"), nullptr);
    EXPECT_EQ(row_of(sfedebug_cmd, "sfe_clear_stats"), nullptr);
    EXPECT_EQ(row_of(sfedebug_cmd_tmx, "retimer_status"), nullptr);
    EXPECT_NE(row_of(sfedebug_cmd_tmx, "sfe_clear_stats"), nullptr);
    // Fixed indexes pin the row order, so inserting a row before these and removing one behind
    // them is noticed.
    EXPECT_STREQ(sfedebug_cmd[35].usage, "sfe_trigger_oper_status_notify <unit> <link> <rx|tx> <UP|DN|ER>");
    EXPECT_STREQ(sfedebug_cmd_tmx[38].usage, "sfe_perm_shut_link <unit> <link> <rx|tx>");
}

// Every row given only its plain words prints its usage (or, having no
// parameters or doing nothing, runs) and changes nothing the others read.
TEST_F(SfeDebug, EveryRowWithoutItsParametersPrintsItsUsage) {
    for (const wardo_cmd_t *t : {sfedebug_cmd, sfedebug_cmd_tmx}) {
        for (const wardo_cmd_t *r = t; r->usage != nullptr; r++) {
            // The handler is really executed. A new row whose usage has no '<' therefore runs its
            // full action in this loop and must be harmless in the test process.
            const std::string out = run(r->fn, plain_words(r->usage));
            if (strchr(r->usage, '<') == nullptr) {
                EXPECT_EQ(out.find("Usage:"), std::string::npos) << r->usage;
                continue;
            }
            if (out.empty()) {
                // The handlers that do nothing.
                EXPECT_TRUE(strstr(r->usage, "inject") || strstr(r->usage, "dump_interrupts") ||
                            strstr(r->usage, "dump_enable_mask") || strstr(r->usage, "interrupts_all_"))
                    << r->usage;
                continue;
            }
            // The handler's own usage text has to equal the table's character for character, so a
            // changed usage must be edited in both places.
            EXPECT_EQ(out, std::string("Usage: ") + r->usage + "\n") << r->usage;
        }
    }
    // The loop also called sfe_deferred_pon_disable without a value; the flag still being 0 shows
    // that a missing parameter is not taken as a setting.
    EXPECT_EQ(kolvane_info_p->deferred_pon_disable, 0);
}

TEST_F(SfeDebug, NumbersOutOfRangeAreRefused) {
    // Each case holds a handler, its full command line and the exact output. The refused values
    // sit right at the limits: units run 0..35, links 0..255, slots 0..11 and rslot 0..15, so 36,
    // 256, 12 and 16 are the first ones too large.
    struct Case {
        wardo_cmd_fn_t fn;
        const char *words, *out;
    } cases[] = {
        {sfe_dump_link, "sfe_dump_link 36 0", "invalid unit# 36 \n"},
        {sfe_dump_link, "sfe_dump_link 0 256", "invalid link# 256 \n"},
        {sfe_dump_link, "sfe_dump_link -1 0", "invalid unit# -1 \n"},
        {sfe_dump_far_end_mask, "sfe_dump_far_end_mask 40", "invalid unit# 40 \n"},
        {sfe_perm_shut_link, "sfe_perm_shut_link 2 300 tx", "invalid link# 300 \n"},
        {sfe_dump_link_si, "sfe_dump_link_si 0 0 1 2 0 16", "invalid rslot# 16 \n"},
        {sfe_dump_link_si, "sfe_dump_link_si 0 0 1 2 0 -1", "invalid rslot# -1 \n"},
        {display_asic, "display_asic 12 0", "invalid slot# 12 \n"},
        {sfe_dump_bport_stats, "display_bport_stats 12", "invalid slot# 12 \n"},
        {sfe_dump_asic_event_history, "sfe_dump_asic_event_history -1 0", "invalid slot# -1 \n"},
        {sfe_link_error_sum, "sfe_link_error_sum 20", "Link Error for:\n Unit#[20]: invalid\n "},
        {sfe_clear_stats, "sfe_clear_stats 20", "Unit#[20]: invalid\n "},
        {sfe_enable_interrupts_all, "sfe_enable_interrupts_all 36", "invalid unit# 36 \n"},
        {sfe_inject_fault, "sfe_inject_fault 0 5", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.fn, c.words), c.out) << c.words;
    // A refusal is also traced to the main-error buffer, with the kind of number and its value,
    // besides being printed.
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "debug command refused, unit 36\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "debug command refused, rslot 16\n"));
    // An ASIC number equal to the card's count.
    kolvane_info_p->card[1].num_sfe_asics = 3;
    // With three ASICs on the card the valid numbers are 0..2. The slot is accepted first, so the
    // message names the ASIC.
    EXPECT_EQ(run(display_asic, "display_asic 1 3"), "invalid asic# 3 \n");
    EXPECT_EQ(run(sfe_dump_asic_event_history, "sfe_dump_asic_event_history 1 3"), "invalid asic# 3 \n");
    // A line-card chassis slot whose sixth ASIC would be past the driver's units.
    kolvane_info_p->rack_type = 0;
    // ASIC 5 is within this card's count of 6, so the ASIC check alone would let it pass. Counting
    // six units per slot it would be unit 11 x 6 + 5 = 71, beyond the last unit 35, and the
    // refusal names the slot.
    kolvane_info_p->card[11].num_sfe_asics = 6;
    EXPECT_EQ(run(display_asic, "display_asic 11 5"), "invalid slot# 11 \n");
}

TEST_F(SfeDebug, ThresholdsAreSetAndPutBackToTheDefault) {
    EXPECT_EQ(run(sfe_edit_perm_shut_thresh, "sfe_edit_perm_shut_thresh 3"),
              " IMP!!! NOTE : After the test Reset back to -1 \n Value set to 3 \n");
    EXPECT_EQ(sfe_perm_shut_thresh, 3);
    EXPECT_EQ(run(sfe_edit_perm_shut_thresh, "sfe_edit_perm_shut_thresh -1"), " OK : Value is back to Default -1 \n");
    EXPECT_EQ(sfe_perm_shut_thresh, -1);
    // With the override back at -1 the getter falls back to its built-in value, which shows that
    // -1 itself is never handed out as a threshold.
    EXPECT_EQ(sfe_get_perm_shut_threshhold(), 5u);
    // Unlike the permanent-shut command, this one prints only the reminder and no "Value set"
    // line, so the stored value is checked separately.
    EXPECT_EQ(run(sfe_edit_flap_cnt_thresh, "sfe_edit_flap_cnt_thresh 7"),
              " IMP!!! NOTE : After the test Reset back to -1 \n");
    EXPECT_EQ(sfe_flap_cnt_thresh, 7);
    EXPECT_EQ(run(sfe_edit_flap_cnt_thresh, "sfe_edit_flap_cnt_thresh -1"), " OK : Value is back to Default -1 \n");
    EXPECT_EQ(sfe_flap_cnt_thresh, -1);
    // Any non-zero number is stored as 1: the 5 given here reads back as 1.
    EXPECT_EQ(run(sfe_deferred_pon_disable, "sfe_deferred_pon_disable 5"), "");
    EXPECT_EQ(kolvane_info_p->deferred_pon_disable, 1);
    EXPECT_EQ(run(sfe_deferred_pon_disable, "sfe_deferred_pon_disable 0"), "");
    EXPECT_EQ(kolvane_info_p->deferred_pon_disable, 0);
}

TEST_F(SfeDebug, APermanentShutOfATxLinkShutsThatLink) {
    sfe_tx_link_t &tx = kolvane_info_p->device[2].tx_link[17];
    // Starting from UP (1) makes the old state visible in the message, "1->6", where 6 is
    // SFE_LINK_OPER_PSH. A record left at zero would print 0 instead.
    tx.oper_state = SFE_LINK_OPER_UP;
    EXPECT_EQ(run(sfe_perm_shut_link, "sfe_perm_shut_link 2 17 tx"),
              "Forcing perm shut of unit 2 link 17, [TX] oper_state 1->6\n.");
    EXPECT_EQ(tx.oper_state, SFE_LINK_OPER_PSH);
    EXPECT_EQ(kolvane_info_p->device[2].rx_link[17].oper_state, 0u) << "the RX link is left alone";
}

TEST_F(SfeDebug, AForcedOperStateIsWrittenMarkedAndReported) {
    // Static, because the hook below captures nothing and so can reach only variables with static
    // storage. It outlives the test body, hence the clear before use.
    static std::vector<std::vector<int>> reports;
    reports.clear();
    sfe_core_hooks.fsdb_link_status_update_req = [](int q, int s, uint32_t u, uint32_t l, int rx) {
        reports.push_back({q, s, static_cast<int>(u), static_cast<int>(l), rx});
    };
    sfe_device_ctx_t &dev = kolvane_info_p->device[1];
    EXPECT_EQ(run(sfe_trigger_oper_status_notify, "sfe_trigger_oper_status_notify 1 70 rx ER"), "");
    EXPECT_EQ(dev.rx_link[70].oper_state, SFE_LINK_OPER_ER);
    // The pending bitmap has 64 links per word: link 70 is word 70 / 64 = 1, bit 70 - 64 = 6.
    EXPECT_NE(dev.rx_link_oper_notif_pending[1] & (1ull << 6), 0u);
    EXPECT_EQ(run(sfe_trigger_oper_status_notify, "sfe_trigger_oper_status_notify 1 5 tx DN"), "");
    EXPECT_EQ(dev.tx_link[5].oper_state, SFE_LINK_OPER_DN);
    EXPECT_NE(dev.tx_link_oper_notif_pending[0] & (1ull << 5), 0u);
    // Each report carries the two leading values, the unit, the link and 1 for RX or 0 for TX. The
    // new state is not among the arguments, so ER and DN give the same leading pair 0, 1.
    EXPECT_EQ(reports, (std::vector<std::vector<int>>{{0, 1, 1, 70, 1}, {0, 1, 1, 5, 0}}));
    // A state word it does not know: refused, nothing written.
    EXPECT_EQ(run(sfe_trigger_oper_status_notify, "sfe_trigger_oper_status_notify 1 6 tx XX"),
              "Usage: sfe_trigger_oper_status_notify <unit> <link> <rx|tx> <UP|DN|ER>\n");
    EXPECT_EQ(dev.tx_link[6].oper_state, 0u);
    // The count is unchanged from the two accepted commands, so the refused one sent no report
    // either.
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SfeDebug, FaultManagerFaultsAreReportedInOrder) {
    // The command starts with "set", so its name is the second word and the number 4 the third,
    // one place later than in the other commands.
    EXPECT_EQ(run(sfe_trigger_fm_faults, "set sfe_trigger_fm_faults 4"),
              "sfe_trigger_fm_faults: called.\n"
              "sfe_trigger_fm_faults: setting SBE fault\n"
              "sfe_trigger_fm_faults: setting unexpected fault\n"
              "sfe_trigger_fm_faults: setting link error\n"
              "sfe_trigger_fm_faults: setting parity error\n"
              "sfe_trigger_fm_faults: setting mbe error\n"
              "sfe_trigger_fm_faults: setting board reload error\n");
    // Without a fault-manager handle each report is traced with its unit and tag.
    for (const auto &[unit, tag] : std::vector<std::pair<int, int>>{{0, 8}, {0, 9}, {0, 4}, {0, 7}, {0, 5}, {4, 14}})
        EXPECT_TRUE(
            sfe_test::buffer_has("fm-error", "sfe_report_fault : FM handle invalid, Failed to notify FM for Asic(" +
                                                 std::to_string(unit) + "), fault tag (" + std::to_string(tag) + ")\n"))
            << tag;
    // The trigger run already traced ASIC 4 with tag 14, the same line the clear command is
    // expected to write. Without emptying the buffers the next check would pass on the old line.
    sfe_test::clear_buffers();
    EXPECT_EQ(run(sfe_clear_fm_faults, "set sfe_clear_fm_faults 4"), "");
    EXPECT_TRUE(sfe_test::buffer_has(
        "fm-error", "sfe_report_fault : FM handle invalid, Failed to notify FM for Asic(4), fault tag (14)\n"));
}

TEST_F(SfeDebug, TheMulticastDumpShowsEveryGroupOneSpaceDeeper) {
    const std::string out = run(sfe_dump_multicast_info, "sfe_dump_multicast_info");
    EXPECT_EQ(count(out, " mc_group_t mc_group["), 16u);
    EXPECT_EQ(count(out, " dma_group_t dma_group["), 8u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(out.rfind(" {\n", 0), 0u) << out.substr(0, 80);
    // Index 15 is the last of the 16 groups, and the extra leading space shows that nested records
    // are indented one step further than the outer one.
    EXPECT_NE(out.find("  mc_group_t mc_group[15] =   {\n"), std::string::npos);
    EXPECT_NE(out.find("  dma_in_progress                          = false\n"), std::string::npos);
    EXPECT_NE(out.find(" sfe_3600_topo_update_change              = false\n"), std::string::npos);
    testing::internal::CaptureStdout();
    sfe_fgid_dump_sfe_fgid_dma_context_t(nullptr, 5);
    // The comparison is exact, so for a null record the message is all that may be printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sfe_fgid_dump_sfe_fgid_dma_context_t: null pointer passed!!\n");
}

TEST_F(SfeDebug, TheLinkDumpAndTheAsicDisplayShowTheRecords) {
    kolvane_info_p->rack_type = 1;
    kolvane_info_p->card[0].num_sfe_asics = 3;
    // In a fabric-card chassis a slot has three units, so slot 0, ASIC 1 is unit 0 x 3 + 1 = 1.
    // The link dump addresses this record by unit and the ASIC display by slot and ASIC.
    sfe_device_ctx_t &dev = kolvane_info_p->device[1];
    dev.admin_state = 0;
    dev.asic_oper_state = 1;
    sfe_rx_link_t &rx = dev.rx_link[9];
    // The display lists only links marked valid; the remaining links of the zero-filled record
    // must not appear, which the final count checks.
    rx.is_link_valid = 1;
    rx.admin_state = 0;
    rx.oper_state = SFE_LINK_OPER_PSH;
    // The two commands format this value differently: the link dump shows 0x1f, the ASIC display
    // 31.
    rx.flap_cnt = 0x1f;
    rx.far_end_link.link_stage = 2;
    rx.far_end_link.asic_id.rack_num = 240;
    std::string out = run(sfe_dump_link, "sfe_dump_link 1 9");
    EXPECT_EQ(out.rfind("sfe_dump_link : UNIT 1 LINK 9:\n", 0), 0u) << out;
    // Only the RX record has a flap count, so the first column, which belongs to TX, stays blank.
    EXPECT_NE(out.find("flap_cnt                                    :                 0x1f\n"), std::string::npos)
        << out;
    // Left is the untouched TX link with 0x0, right the RX link with SFE_LINK_OPER_PSH, 0x6.
    EXPECT_NE(out.find("oper_state                                  : 0x0             0x6\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("far_end_link.link_stage                     : 0               2\n"), std::string::npos);
    EXPECT_NE(out.find("far_end_link.asic_id.rack_num               : 0x0             0xf0\n"), std::string::npos)
        << out;
    out = run(display_asic, "display_asic 0 1");
    EXPECT_EQ(out.rfind("SFE Asic info for R/S/A 0/0/1 :\n     admin_state : Up\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n                 Oper_state : Up"), std::string::npos);
    EXPECT_NE(out.find("\n 0/FC0/1/9 UNU Unkn"), std::string::npos) << out;
    EXPECT_NE(out.find(" UP NONE PSH UNKNOWN 0 31"), std::string::npos) << out;
    EXPECT_NE(out.find(" F0/FC0/0/0 S1 Unkn"), std::string::npos) << "a far end in another rack: " << out;
    // The leading newline ties the match to the start of a row, so far-end names in the middle of
    // a row are not counted.
    EXPECT_EQ(count(out, "\n 0/FC0/1/"), 1u) << "only the valid link";
}

// The SerDes command prints the far-end card table, writes the typed card
// type into the slot's entry and says when the platform HAL has no coefficients.
TEST_F(SfeDebug, TheLinkSerdesCommandPrintsTheCardTableAndLooksTheCoefficientsUp) {
    uint32_t saved[FABRIC_NUM_LC_SLOTS];
    // The card table is a process-wide array that the command writes to, so it is copied here and
    // put back at the end. The checks between are EXPECT, which continue after a failure; an
    // ASSERT would leave the test before the restore.
    memcpy(saved, quenby_lc_card_type_info, sizeof saved);
    // A different number per slot, 100, 101, 102 and so on, makes a wrong order or a skipped slot
    // visible in the printout.
    for (int i = 0; i < FABRIC_NUM_LC_SLOTS; i++) quenby_lc_card_type_info[i] = static_cast<uint32_t>(i + 100);
    std::string table;
    for (int i = 0; i < FABRIC_NUM_LC_SLOTS; i++) table += std::to_string(i + 100) + "\n";
    // The table is printed before the typed card type is stored: slot 2 still shows 102 here
    // although its entry is 7 afterwards.
    EXPECT_EQ(run(sfe_dump_link_si, "sfe_dump_link_si 0 0 27004 7 0 2"), table);
    EXPECT_EQ(quenby_lc_card_type_info[2], 7u);
    // The second run sees what the first one wrote, so the expected line of slot 2 changes from
    // 102 to 7. Slot 3 still prints its old 103, since its 9 is stored after the printing.
    table.replace(table.find("102\n"), 4, "7\n");
    EXPECT_EQ(run(sfe_dump_link_si, "sfe_dump_link_si 0 0 1 9 0 3"), table + "Failed to get SI data \n");
    EXPECT_EQ(quenby_lc_card_type_info[3], 9u);
    memcpy(quenby_lc_card_type_info, saved, sizeof saved);
}

// With platform type 0 the agent's tool lists and runs the other table, in
// this process.
TEST_F(SfeDebug, PlatformTypeZeroPublishesTheOtherTable) {
    // Must be set before sfedebug_init, which is expected to choose the table by this answer.
    sfe_core_hooks.hal_get_platform_type = [] { return 0u; };
    kolvane_info_p->rack_type = 1;
    fabric_test::LoopThread loop("debug-tmx");
    int32_t rc = -1;
    // The initialisation runs on the loop's own thread, and so does the reset at the end. rc
    // starts at -1, so it has to be really assigned for the check to pass.
    loop.run([&] { rc = sfedebug_init(loop.loop()); });
    ASSERT_EQ(rc, 0);
    const std::string tool =
        std::string(WARDO_CLI_PATH) + " --pid " + std::to_string(getpid()) + " " + program_invocation_short_name + " ";
    fabric_test::CommandResult r = fabric_test::run_command(tool + "list");
    EXPECT_EQ(r.status, 0) << r.output;
    // The list must be the usages in table order, one per line, with nothing before or after them.
    std::string want;
    for (const wardo_cmd_t *row = sfedebug_cmd_tmx; row->usage != nullptr; row++)
        want += std::string(row->usage) + "\n";
    EXPECT_EQ(r.output, want);
    r = fabric_test::run_command(tool + "run sfe_fake_rack_type 0");
    EXPECT_EQ(r.output, "sfe_fake_rack_type: faking rack_type from 1 to 0");
    r = fabric_test::run_command(tool + "run sfe_edit_flap_cnt_thresh 4");
    EXPECT_EQ(r.output, " IMP!!! NOTE : After the test Reset back to -1 \n");
    // The tool is a separate program, yet the variable of this process has changed: the handler
    // ran here and only its output went back to the tool.
    EXPECT_EQ(sfe_flap_cnt_thresh, 4);
    r = fabric_test::run_command(tool + "run sfe_update_far_end_card 3 2 0 27004 27037 1");
    EXPECT_EQ(r.output, "sfe_update_far_end_card: unit 3 rack 0 l_card_type 27004 r_card_type 27037 last 1");
    r = fabric_test::run_command(tool + "run sfe_enable_interrupts_all_MAC 0 1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    loop.run([] { wardo_test_reset(); });
}

// The interrupt commands go to the ASIC HAL with the class of the unit's card.
TEST_F(SfeDebug, InterruptCommandsReachTheAsicHalWithTheCardsClass) {
    // With any rack_type but 0 a card has three ASICs, so unit 4 belongs to card 4 / 3 = 1. The
    // two cards get different classes so that using the wrong card shows in the recorded call.
    kolvane_info_p->rack_type = 1;
    kolvane_info_p->card[0].asic_class = SFE_ASIC_CLASS_FE3200;
    kolvane_info_p->card[1].asic_class = SFE_ASIC_CLASS_FE9600;
    // A driver scoped to its node has only its own card.
    const unsigned cls = fabric_hal_is_kolvane_node_scope() ? SFE_ASIC_CLASS_FE3200 : SFE_ASIC_CLASS_FE9600;
    (void)sfe_test::calls().take();
    EXPECT_EQ(run(sfe_enable_interrupts_all, "sfe_enable_interrupts_all 4"), "");
    EXPECT_EQ(run(sfe_disable_interrupts_all, "sfe_disable_interrupts_all 4"), "");
    // Unit 36 must be stopped before the HAL; the list compared below has room for just the two
    // calls for unit 4.
    EXPECT_EQ(run(sfe_disable_interrupts_all, "sfe_disable_interrupts_all 36"), "invalid unit# 36 \n");
    const std::vector<std::string> seen = sfe_test::calls().take();
    std::vector<std::string> config;
    for (const std::string &l : seen)
        if (l.rfind("config_device_interrupts", 0) == 0) config.push_back(l);
    // The recorded words are the class, the unit and then 1 for enable or 0 for disable, in the
    // order the commands were given.
    EXPECT_EQ(config, (std::vector<std::string>{fabric_test::format("config_device_interrupts %u 4 1", cls),
                                                fabric_test::format("config_device_interrupts %u 4 0", cls)}));
}

// The eye scan's banners go around the operation in the dump file, or to
// standard error when the file cannot be written; the result text is printed either way.
TEST_F(SfeDebug, EyeScanBannersGoToTheDumpFileOrStandardError) {
    const std::string file = root_->path(SFEDEBUG_RETIMER_DUMP_FILE);
    testing::internal::CaptureStderr();
    // run captures only standard output, so standard error has its own capture around it and the
    // two can be checked apart.
    EXPECT_EQ(run(retimer_eyescan, "retimer_eyescan 0 3"), "retimer_eyescan: ");
    std::string err = testing::internal::GetCapturedStderr();
    FILE *f = fopen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    const std::string text = sfe_test::read_all(f);
    fclose(f);
    EXPECT_NE(text.find(" #####  Cli executed: retimer_eyescan : FC - 0/FC"), std::string::npos) << text;
    EXPECT_NE(text.find("Retimer-number 0 Lane-mask 0x3  ###### \n"), std::string::npos) << text;
    EXPECT_NE(text.find("END"), std::string::npos);
    // Once the file could be written, the banner must not be repeated on standard error.
    EXPECT_EQ(err.find("Cli executed"), std::string::npos);
    // The file has to go first, since rmdir removes only an empty directory. With the directory
    // missing the dump file cannot be created, which forces the second command onto standard
    // error.
    ASSERT_EQ(unlink(file.c_str()), 0);
    ASSERT_EQ(rmdir(root_->path("/misc/scratch").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(retimer_dump, "retimer_dump 1 5"), "retimer_dump: ");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" #####  Cli executed: retimer_dump : FC - 0/FC"), std::string::npos) << err;
    EXPECT_NE(err.find("Retimer-number 1 Lane-mask 0x5    ####### \n"), std::string::npos) << err;
    EXPECT_NE(err.find("END"), std::string::npos) << err;
    // Puts the directory back as the test found it.
    ASSERT_EQ(mkdir(root_->path("/misc/scratch").c_str(), 0755), 0);
}

}  // namespace

// A link's statistics record: every counter in its order; the error view
// only when one of the seven error counters is set.
TEST_F(SfeDebug, TheStatisticsPrintoutsShowTheRecordInItsOrder) {
    sfe_link_stats_t s{};
    // The three values use both number formats: error_token_count prints in hexadecimal as 0x3f,
    // the other two in decimal.
    s.link_tokens_error = 4;
    s.error_token_count = 0x3f;
    s.RX_8b_10b_code_errors = 7;
    fflush(stdout);
    testing::internal::CaptureStdout();
    sfe_fsdb_dump_stats(2, 9, &s);
    sfe_fsdb_dump_link_error_stats(2, 9, &s);
    // error_token_count and RX_8b_10b_code_errors stay non-zero, yet the call for link 10 must
    // print nothing: these two are not among the counters that open the error view.
    s.link_tokens_error = 0;
    sfe_fsdb_dump_link_error_stats(2, 10, &s);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("sfe_fsdb_dump_stats:SFE-FSDB stats for unit:2, link:9\n\n"), 0u) << out;
    size_t at = 0;
    for (const char *line :
         {"link_crc_error: 0\n", "link_tokens_error: 4\n", "error_token_count: 0x3f\n", "TX_Control_cells_counter: 0\n",
          "RX_8b_10b_code_errors: 7\n", "unit:2, Link:9 has errors:\n", "\tlink_tokens_error: 4\n"}) {
        // Each search begins at the previous hit, so a line that is present but too early counts
        // as missing. The last two lines come from the error view, which was printed after the
        // full record.
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " in order in " << out;
        at = next;
    }
    EXPECT_EQ(out.find("Link:10"), std::string::npos);
}
