/*
 * Checks which SoC properties are handed to the SDK for a board number, by reading back the calls
 * that the sal_config_test functions recorded. The per-lane lists are split into family, lane and
 * ASIC and compared with a table of expected families. The unit clock selector is checked against
 * board and change bits. The card-wide properties are tested in child processes, where plain
 * checks count failures and the exit status carries the result to the parent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "fabric_regex.h"

#include "fabric_quenby_soc.h"
#include "sal_config_test.h"

namespace {

struct Pair {
    std::string name, value;
    int rc;
};

// Copies the recorded calls in order. A null value becomes the text "(null)", because a
// std::string must not be built from a null pointer; that text then fails the value checks.
std::vector<Pair> sdk_calls() {
    std::vector<Pair> out;
    for (size_t i = 0; i < sal_config_test_call_count(); i++) {
        const char *name = nullptr, *value = nullptr;
        int rc = 0;
        sal_config_test_call(i, &name, &value, &rc);
        out.push_back({name, value ? value : "(null)", rc});
    }
    return out;
}

// Clearing on both sides keeps recorded calls from leaking between tests, whatever order they run
// in.
class SocProps : public ::testing::Test {
protected:
    void SetUp() override { sal_config_test_reset(); }
    void TearDown() override { sal_config_test_reset(); }
};

// One entry stands for lanes x asics.size() properties, named name + lane + "." + asic, with lanes
// counted from 0.
struct Family {
    const char *name;
    int lanes;
    std::vector<int> asics;
};

// pairs is the total number of calls, so it must equal the sum over the families plus the size of
// device_wide.
struct BoardList {
    uint32_t board;
    size_t pairs;
    std::vector<Family> families;
    std::map<std::string, std::string> device_wide;
};

// These must stay above kLists, which copies them during start-up; within one source file,
// initialisation follows the order of definition.
const std::vector<int> A0 = {0}, A01 = {0, 1}, A012 = {0, 1, 2}, A0to5 = {0, 1, 2, 3, 4, 5};
const char *const kRxFlip = "phy_rx_polarity_flip_fabric";
const char *const kTxFlip = "phy_tx_polarity_flip_fabric";
const char *const kQuad = "phy_tx_lane_map_quad";
const char *const kLaneMap = "lane_to_serdes_map_fabric_lane";
const std::map<std::string, std::string> kFe9600Wide = {{"phy_rx_polarity_flip.BCM8879X", "0"},
                                                        {"phy_tx_polarity_flip.BCM8879X", "0"}};

// When a row changes, recompute its total. For 27003 it is (4 x 144 + 36) x 2 ASICs = 1224, plus 3
// device-wide pairs = 1227. Lane counts may differ within a board, as in 27042.
const BoardList kLists[] = {
    {27002, 324, {{kRxFlip, 144, A0}, {kTxFlip, 144, A0}, {kQuad, 36, A0}}, {}},
    {27003,
     1227,
     {{"serdes_driver_current_fabric", 144, A01},
      {"serdes_preemphasis_fabric", 144, A01},
      {kRxFlip, 144, A01},
      {kTxFlip, 144, A01},
      {kQuad, 36, A01}},
     {{"phy_rx_polarity_flip.BCM88950", "1"},
      {"port_init_speed.BCM88950", "25000"},
      {"phy_tx_polarity_flip.BCM88950", "1"}}},
    {27004, 216, {{kQuad, 36, A0to5}}, {}},
    {27037, 1730, {{kLaneMap, 192, A012}, {kRxFlip, 192, A012}, {kTxFlip, 192, A012}}, kFe9600Wide},
    {27042, 1058, {{kLaneMap, 192, A01}, {kRxFlip, 144, A01}, {kTxFlip, 192, A01}}, kFe9600Wide},
    {27043, 480, {{kLaneMap, 192, A0}, {kRxFlip, 144, A0}, {kTxFlip, 144, A0}}, {}},
};

// A value fits its property family.
void check_value(const std::string &family, int lane, const std::string &value) {
    static const std::regex quad("0x([0-3])([0-3])([0-3])([0-3])");
    static const std::regex lane_map("rx([0-9]+):tx([0-9]+)");
    std::smatch m;
    if (family == kRxFlip || family == kTxFlip) {
        EXPECT_TRUE(value == "0" || value == "1") << family << lane << " = " << value;
    } else if (family == kQuad) {
        // ASSERT leaves just this helper, so the calling test goes on with its next pair. It is
        // needed because the groups of m are read below.
        ASSERT_TRUE(std::regex_match(value, m, quad)) << value;
        // Four distinct digits from 0 to 3 make a permutation: 0x3210 passes, while 0x3211 matches
        // the pattern but leaves three digits in the set.
        EXPECT_EQ((std::set<std::string>{m[1], m[2], m[3], m[4]}).size(), 4u) << value;
    } else if (family == kLaneMap) {
        ASSERT_TRUE(std::regex_match(value, m, lane_map)) << value;
        // Lane 13 is in octet 1, so both its rx and tx numbers must be from 8 to 15.
        EXPECT_EQ(std::stoi(m[1]) / 8, lane / 8) << value;  // within the lane's octet
        EXPECT_EQ(std::stoi(m[2]) / 8, lane / 8) << value;
    } else if (family == "serdes_driver_current_fabric") {
        EXPECT_EQ(value, "0xf");
    } else {
        EXPECT_EQ(value.rfind("0x", 0), 0u) << value;
    }
}

TEST_F(SocProps, EachBoardPassesItsWholeListToTheSdk) {
    // The whole name must match: "phy_tx_lane_map_quad35.5" splits into the family, lane 35 and
    // ASIC 5. A name such as "port_init_speed.BCM88950" has no digits before the dot and so counts
    // as device-wide.
    static const std::regex lane_name("([a-z_]+?)([0-9]+)\\.([0-9]+)");
    for (const BoardList &b : kLists) {
        SCOPED_TRACE(b.board);
        sal_config_test_reset();
        fabric_hal_soc_config_set(b.board);
        std::vector<Pair> calls = sdk_calls();
        // An exact count, together with the duplicate checks below, leaves no room for an extra or
        // repeated pair.
        ASSERT_EQ(calls.size(), b.pairs);

        std::map<std::string, std::string> wide;
        std::map<std::string, std::set<std::pair<int, int>>> seen;  // family -> (asic, lane)
        std::map<std::string, std::map<std::string, int>> rx_per_octet;
        for (const Pair &p : calls) {
            std::smatch m;
            if (!std::regex_match(p.name, m, lane_name)) {
                EXPECT_TRUE(wide.emplace(p.name, p.value).second) << "twice: " << p.name;
                continue;
            }
            int lane = std::stoi(m[2]), asic = std::stoi(m[3]);
            EXPECT_TRUE(seen[m[1]].emplace(asic, lane).second) << "twice: " << p.name;
            check_value(m[1], lane, p.value);
            // For lane 9 of ASIC 1, "rx10:tx9" is filed under "1/1" with the key "rx10". The
            // number of different keys is what matters later, not the counts.
            if (m[1] == kLaneMap)
                rx_per_octet[std::to_string(asic) + "/" + std::to_string(lane / 8)]
                            [p.value.substr(0, p.value.find(':'))]++;
        }
        EXPECT_EQ(wide, b.device_wide);
        // This has to come before the loop, since seen[f.name] would add an empty entry for a
        // missing family.
        ASSERT_EQ(seen.size(), b.families.size());
        for (const Family &f : b.families) {
            std::set<std::pair<int, int>> want;
            for (int a : f.asics)
                for (int l = 0; l < f.lanes; l++) want.emplace(a, l);
            EXPECT_EQ(seen[f.name], want) << f.name;
        }
        // Each SerDes lane of an octet receives one fabric lane.
        for (const auto &[octet, rx] : rx_per_octet) EXPECT_EQ(rx.size(), 8u) << octet;
    }
}

TEST_F(SocProps, OtherBoardsPassNothingAndFailuresDoNotStopTheList) {
    // No reset is needed between these boards, because the count must stay at zero throughout.
    for (uint32_t board : {27000u, 27099u, 0u}) {
        fabric_hal_soc_config_set(board);
        EXPECT_EQ(sal_config_test_call_count(), 0u) << board;
    }
    // The refused pair still counts among the 216 calls but has no stored value. The highest lane
    // of the highest ASIC shows that the list went on past the failure.
    sal_config_test_fail("phy_tx_lane_map_quad3.2", -7);
    fabric_hal_soc_config_set(27004);
    EXPECT_EQ(sal_config_test_call_count(), 216u);
    EXPECT_EQ(sal_config_test_get("phy_tx_lane_map_quad3.2"), nullptr);
    EXPECT_NE(sal_config_test_get("phy_tx_lane_map_quad35.5"), nullptr);
}

TEST_F(SocProps, UnitClockSelectorByBoardAndChangeBits) {
    // In these cases 27042 answers "1" with bit 3 and otherwise "3", 27037 answers "3" with bit 9
    // and otherwise "1", and 27043 ignores the bits. The case with bit 41 checks that a high bit
    // does not disturb the choice.
    struct Case {
        uint32_t board;
        uint64_t bits;
        const char *want;  // nullptr: no property set
    } cases[] = {
        {27042, 1u << 3, "1"},   {27042, 0, "3"},       {27042, 1u << 9, "3"},
        {27043, 0, "1"},         {27043, ~0ull, "1"},   {27037, 0, "1"},
        {27037, 1u << 9, "3"},   {27037, 1u << 3, "1"}, {27037, 1ull << 41 | 1u << 9, "3"},
        {27004, ~0ull, nullptr}, {27002, 0, nullptr},   {27003, 0, nullptr},
        {27099, 0, nullptr},
    };
    for (const Case &c : cases) {
        sal_config_test_reset();
        // The first argument is the unit, which becomes the suffix ".5" of the property name.
        EXPECT_EQ(sfe_hal_set_unit_soc_properties(5, 0, c.board, 0, c.bits, 1), 0);
        if (c.want == nullptr) {
            EXPECT_EQ(sal_config_test_call_count(), 0u) << c.board;
            continue;
        }
        ASSERT_EQ(sal_config_test_call_count(), 1u);
        EXPECT_STREQ(sal_config_test_get("serdes_fabric_clk_freq_in.5"), c.want) << c.board << " " << c.bits;
    }
    sal_config_test_reset();
    // A refusal for unit 2 is returned to the caller and does not keep unit 1 from being set.
    sal_config_test_fail("serdes_fabric_clk_freq_in.2", -3);
    EXPECT_EQ(sfe_hal_set_unit_soc_properties(2, 0, 27043, 0, 0, 1), -3);
    EXPECT_EQ(sfe_hal_set_unit_soc_properties(1, 0, 27043, 0, 0, 1), 0);
    EXPECT_STREQ(sal_config_test_get("serdes_fabric_clk_freq_in.1"), "1");
}

// The card-wide properties are set once per process, so each scenario runs
// in a child process of its own.
int g_failures;

// Counts a failure instead of stopping, so later checks of the scenario still run and print.
void expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        g_failures++;
    }
}

// EXPECT_EXIT compares both the exit status and the text on standard error, so the two must agree.
// A scenario that returned instead of exiting would fail the test.
[[noreturn]] void finish() {
    std::fprintf(stderr, g_failures ? "scenario failed\n" : "scenario ok\n");
    std::exit(g_failures ? 1 : 0);
}

// 27037 has nothing to set, yet its success uses up the one run, so 27003 then sets nothing
// either.
void run_once_after_success() {
    sal_config_test_reset();
    expect(sfe_hal_set_card_soc_properties(27037) == 0, "27037 answers 0");
    expect(sal_config_test_call_count() == 0, "27037 sets nothing");
    expect(sfe_hal_set_card_soc_properties(27003) == 0, "27003 afterwards answers 0");
    expect(sal_config_test_call_count() == 0, "27003 afterwards sets nothing");
    finish();
}

// 27002 counts as unknown here although it has a per-lane list. An answer of 1 leaves the run
// available to 27003.
void run_unknown_board_leaves_it_undone() {
    sal_config_test_reset();
    expect(sfe_hal_set_card_soc_properties(27099) == 1, "27099 answers 1");
    expect(sfe_hal_set_card_soc_properties(27002) == 1, "27002 answers 1");
    expect(sal_config_test_call_count() == 0, "unknown boards set nothing");
    expect(sfe_hal_set_card_soc_properties(27003) == 0, "27003 answers 0");
    expect(sal_config_test_call_count() == 1, "27003 sets one pair");
    const char *v = sal_config_test_get("port_init_speed");
    expect(v != nullptr && std::string(v) == "-1", "port_init_speed is -1");
    expect(sfe_hal_set_card_soc_properties(27004) == 0, "27004 afterwards answers 0");
    expect(sal_config_test_call_count() == 1, "27004 afterwards sets nothing");
    finish();
}

void run_sdk_failure_is_answered_once() {
    sal_config_test_reset();
    sal_config_test_fail("port_init_speed", -5);
    expect(sfe_hal_set_card_soc_properties(27004) == -5, "the SDK's failure is answered");
    // Lifting the refusal makes a repeated attempt possible, so a count that stays at 1 proves
    // that none was made.
    sal_config_test_fail("port_init_speed", 0);
    expect(sfe_hal_set_card_soc_properties(27004) == 0, "a second call answers 0");
    expect(sal_config_test_call_count() == 1, "and passes nothing");
    finish();
}

// The parent must not call sfe_hal_set_card_soc_properties itself, or the child could start with
// the work already done.
TEST(SocCardProps, OncePerProcessAfterAKnownBoard) {
    EXPECT_EXIT(run_once_after_success(), testing::ExitedWithCode(0), "scenario ok");
}

TEST(SocCardProps, UnknownBoardLeavesTheWorkForALaterCall) {
    EXPECT_EXIT(run_unknown_board_leaves_it_undone(), testing::ExitedWithCode(0), "scenario ok");
}

TEST(SocCardProps, SdkFailureIsAnsweredAndTheWorkCountsAsDone) {
    EXPECT_EXIT(run_sdk_failure_is_answered_once(), testing::ExitedWithCode(0), "scenario ok");
}

}  // namespace
