// The SDK's RX loss-of-signal application on units bound to no hardware
// table: steady states reported from its own thread, attach, port enable,
// handle and detach, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fabric_test_root.h"
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_rxlos.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

constexpr uint16_t kFe9600 = 0x8790;

using Report = std::tuple<int, int, int>;  // unit, port, state

std::mutex g_mutex;
std::vector<Report> g_reports;
std::thread::id g_thread;

void record(int unit, int port, rx_los_state_t state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.emplace_back(unit, port, static_cast<int>(state));
    g_thread = std::this_thread::get_id();
}

std::vector<Report> reports() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reports;
}

// Waits generously for the application's thread to have delivered n reports.
bool wait_reports(size_t n) {
    for (int i = 0; i < 4000; i++) {
        if (reports().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bcm_pbmp_t ports(std::initializer_list<int> list) {
    bcm_pbmp_t p{};
    for (int l : list) p.pbits[l / 32] |= 1u << (l % 32);
    return p;
}

class SdkRxLosTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdk_test_reset();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_reports.clear();
        }
        ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 0), 0);
        soc_cm_device_vectors_t v{};
        ASSERT_EQ(soc_cm_device_init(0, &v), 0);
    }
    void TearDown() override { sdk_test_reset(); }
    // Signal detect of a port as the test's hardware shows it.
    static void signal(int port, uint32_t on) {
        ASSERT_EQ(bcm_port_phy_control_set(0, port, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, on), 0);
    }
    fabric_test::TempRoot root_;
};

TEST_F(SdkRxLosTest, CallsAreRefusedUntilTheUnitIsInitialisedAndAttached) {
    const bcm_pbmp_t none{};
    EXPECT_EQ(rx_los_unit_attach(0, 0, none), SDK_E_INIT);
    EXPECT_EQ(rx_los_unit_attach(5, 0, none), SDK_E_UNIT);
    ASSERT_EQ(bcm_init(0), 0);
    EXPECT_EQ(rx_los_register(0, record), SDK_E_INIT);
    EXPECT_EQ(rx_los_port_enable(0, 1, 1, 0), SDK_E_INIT);
    EXPECT_EQ(rx_los_handle(0, 1), SDK_E_INIT);
    EXPECT_EQ(rx_los_unit_detach(0), SDK_E_INIT);
    ASSERT_EQ(rx_los_unit_attach(0, 0, none), 0);
    EXPECT_EQ(sdk_test_rxlos_attached(0), 1);
    EXPECT_EQ(rx_los_port_enable(0, 192, 1, 0), SDK_E_PORT);
    EXPECT_EQ(rx_los_port_enable(0, -1, 1, 0), SDK_E_PORT);
    EXPECT_EQ(rx_los_dump_port(0, 300), SDK_E_PORT);
    EXPECT_EQ(rx_los_dump(0), 0);
    EXPECT_EQ(rx_los_dump_port(0, 3), 0);
    sdk_test_fail("rx_los_port_enable", 0, SDK_E_FAIL, 1);
    EXPECT_EQ(rx_los_port_enable(0, 3, 1, 0), SDK_E_FAIL);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 3), 0);
    EXPECT_EQ(rx_los_port_enable(0, 3, 1, 0), 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 3), 1);
    // The configuration is kept as given; a long wait below the short one is refused.
    EXPECT_EQ(rx_los_set_config(2000000, 5000000, 5, 10, 0, 0), 0);
    uint32_t config[6] = {};
    ASSERT_EQ(sdk_test_rxlos_config(config), 0);
    EXPECT_EQ(std::vector<uint32_t>(config, config + 6), (std::vector<uint32_t>{2000000, 5000000, 5, 10, 0, 0}));
    EXPECT_EQ(rx_los_set_config(5, 4, 0, 0, 0, 0), SDK_E_PARAM);
    EXPECT_EQ(rx_los_unit_detach(0), 0);
    EXPECT_EQ(sdk_test_rxlos_attached(0), 0);
    EXPECT_EQ(sdk_test_rxlos_port_enabled(0, 3), -1);
}

TEST_F(SdkRxLosTest, EachEnabledPortReportsItsSteadyStateOnceAndAgainWhenItChanges) {
    ASSERT_EQ(bcm_init(0), 0);
    signal(1, 1);
    signal(2, 0);
    ASSERT_EQ(rx_los_unit_attach(0, 0, ports({})), 0);
    ASSERT_EQ(rx_los_register(0, record), 0);
    for (int p : {1, 2}) ASSERT_EQ(rx_los_port_enable(0, p, 1, 0), 0);
    ASSERT_TRUE(wait_reports(2));
    std::vector<Report> got = reports();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<Report>{{0, 1, rx_los_state_ideal_state}, {0, 2, rx_los_state_no_signal}}));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EXPECT_NE(g_thread, std::this_thread::get_id());
    }
    // Port 1 loses its signal: no signal, active; port 2 gets it: ideal.
    signal(1, 0);
    signal(2, 1);
    ASSERT_TRUE(wait_reports(4));
    got = reports();
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(got[2], Report(0, 1, rx_los_state_no_signal_active));
    EXPECT_EQ(got[3], Report(0, 2, rx_los_state_ideal_state));
    // A signal-detect interrupt reports the port again; a warm-boot enable of an enabled port does not.
    ASSERT_EQ(rx_los_port_enable(0, 2, 1, 1), 0);
    ASSERT_EQ(rx_los_handle(0, 1), 0);
    ASSERT_TRUE(wait_reports(5));
    EXPECT_EQ(reports()[4], Report(0, 1, rx_los_state_no_signal_active));
    EXPECT_EQ(sdk_test_rxlos_handles(0, 1), 1u);
    // A disabled port is no longer watched; once detached, nothing more comes.
    ASSERT_EQ(rx_los_port_enable(0, 2, 0, 0), 0);
    signal(2, 0);
    ASSERT_EQ(rx_los_unit_detach(0), 0);
    const size_t after = reports().size();
    signal(1, 1);
    // The attach of another unit makes the thread look again; unit 0's port still reports nothing.
    ASSERT_EQ(soc_cm_device_create_id(kFe9600, 1, nullptr, 1), 1);
    soc_cm_device_vectors_t v{};
    ASSERT_EQ(soc_cm_device_init(1, &v), 0);
    ASSERT_EQ(bcm_init(1), 0);
    ASSERT_EQ(bcm_port_phy_control_set(1, 7, BCM_PORT_PHY_CONTROL_SIGNAL_DETECT, 1), 0);
    ASSERT_EQ(rx_los_unit_attach(1, 0, ports({7})), 0);
    ASSERT_EQ(rx_los_register(1, record), 0);
    ASSERT_TRUE(wait_reports(after + 1));
    EXPECT_EQ(reports().back(), Report(1, 7, rx_los_state_ideal_state));
    EXPECT_EQ(reports().size(), after + 1);
}

}  // namespace
