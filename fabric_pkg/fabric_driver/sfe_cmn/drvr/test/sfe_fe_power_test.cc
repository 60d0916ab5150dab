// FE power notifications, the optics speed messages, their sent-state
// predicates, the stage-mode check and the plug-in callback record.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "fabric_test_text.h"
#include "sfe_links.h"
#include "sfe_test_fixture.h"
#include "trevant.h"

namespace {

using fabric_test::format;

std::mutex g_mutex;
std::vector<std::string> g_msgs;  // the speed message calls

void add(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_msgs.push_back(line);
}
std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    out.swap(g_msgs);
    return out;
}

}  // namespace

extern "C" {
uint32_t __wrap_sfe_hal_allocate_cxp_and_cdr_action_cmd_msg(uint8_t all, void **, uint32_t *, void **, uint32_t *) {
    add(format("allocate %u", all));
    return 0;
}
void __wrap_sfe_hal_set_cxp_cdr_speed_info_in_mesg(uint32_t speed, void *link, void *, uint32_t *, void *, uint32_t *) {
    const sfe_device_ctx_t &d = kolvane_info_p->device[0];
    const bool rx =
        link >= static_cast<const void *>(&d.rx_link[0]) && link < static_cast<const void *>(&d.rx_link[SFE_MAX_LINKS]);
    add(format("%s 0x%08x", rx ? "rx" : "tx", speed));
}
}

namespace {

class FePowerTest : public sfe_test::DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        (void)take();
        kolvane_info_t *k = kolvane_info_p;
        k->rack_type = 0;
        k->card[0].pd_card_type = 27037;
        k->card[0].asic_class = SFE_ASIC_CLASS_FE9600;
        k->card[0].num_sfe_asics = 3;
        k->card[0].powered = 0;
        k->card[0].cxp_speed_set_pending_bmp = k->card[0].cxp_speed_set_all_bmp = 0;
        k->card[0].cdr_speed_set_pending_bmp = k->card[0].cdr_speed_set_all_bmp = 0;
        for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) k->device[u].is_fe_powered = 0;
        k->is_fe_powered = 0;
        k->board_reload_enabled = 1;
    }
    sfe_card_ctx_t &card() { return kolvane_info_p->card[0]; }
};

TEST_F(FePowerTest, PoweredDevicesAreMarkedAndTheBoardOnceAllAre) {
    EXPECT_EQ(sfe_utils_set_fe_oper_state(0, 27037, 0x5, 1), 0);
    EXPECT_EQ(kolvane_info_p->device[0].is_fe_powered, 1);
    EXPECT_EQ(kolvane_info_p->device[1].is_fe_powered, 0);
    EXPECT_EQ(kolvane_info_p->device[2].is_fe_powered, 1);
    EXPECT_TRUE(sfe_test::buffer_has("main-error", "sfe_utils_set_fe_oper_state: Device 1 not powered\n"));
    EXPECT_EQ(kolvane_info_p->is_fe_powered, 0);
    EXPECT_EQ(sfe_utils_set_fe_oper_state(0, 27037, 0x2, 1), 0);
    EXPECT_EQ(kolvane_info_p->is_fe_powered, 1);
    EXPECT_TRUE(sfe_test::buffer_has("main-info", "sfe_utils_set_fe_oper_state: All FE devices powered\n"));
}

TEST_F(FePowerTest, APowerFailureReloadsForPoweredDevicesAndOtherwiseRaisesAnAlarm) {
    // Never powered: an alarm, not a reload (both fail here, without the fault manager, and say so).
    EXPECT_EQ(sfe_utils_report_fe_pwr_failure(0, 27037, 0x2, 0, "rail"), 0);
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_utils_report_fe_pwr_failure: Alarm request for DM2 power failure "
                                     "failed, rc: 16\n"));
    EXPECT_FALSE(sfe_test::buffer_has("main-error",
                                      "sfe_utils_report_fe_pwr_failure: Board reload request for DM2 "
                                      "power failure failed, rc: 16\n"));
    sfe_test::clear_buffers();
    kolvane_info_p->device[1].is_fe_powered = 1;
    EXPECT_EQ(sfe_utils_report_fe_pwr_failure(0, 27037, 0x6, 0, "rail"), 0);
    EXPECT_EQ(kolvane_info_p->device[1].is_fe_powered, 0);
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_utils_report_fe_pwr_failure: FE power failure, max fe: 3, "
                                     "failed fe bitmap: 0x6, is reload: 1\n"));
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_utils_report_fe_pwr_failure: Board reload request for DM2 "
                                     "power failure failed, rc: 16\n"));
    // With the marker file: the alarm, and why.
    sfe_test::clear_buffers();
    ASSERT_EQ(mkdir(root_->path("/misc/config").c_str(), 0755), 0);
    root_->write(SFE_FE_STOP_RELOAD_FILE, "");
    kolvane_info_p->device[0].is_fe_powered = 1;
    EXPECT_EQ(sfe_utils_report_fe_pwr_failure(0, 27037, 0x1, 0, "rail"), 0);
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_utils_report_fe_pwr_failure: FE device failure, avoiding reload for debug"));
    EXPECT_TRUE(sfe_test::buffer_has("main-error",
                                     "sfe_utils_report_fe_pwr_failure: Alarm request for DM2 power failure "
                                     "failed, rc: 16\n"));
    // Only bits beyond the board's devices: no unit to report against, nothing raised.
    sfe_test::clear_buffers();
    EXPECT_EQ(sfe_utils_report_fe_pwr_failure(0, 27037, 0x80, 0, "rail"), 0);
    EXPECT_FALSE(sfe_test::buffer_has("main-error",
                                      "sfe_utils_report_fe_pwr_failure: Alarm request for DM2 power "
                                      "failure failed, rc: 16\n"));
    EXPECT_EQ(sfe_utils_report_fe_pwr_failure(0, 27037, 0, 0, "rail"), 0);
}

TEST_F(FePowerTest, SpeedWordsPackTheirPendingParts) {
    sfe_link_info_t end = {};
    end.cdr_slice_num = 1;
    end.cdr_port_num = 2;
    end.cdr_rx_lane = 3;
    end.cdr_tx_lane = 4;
    card().cdr_speed_set_pending_bmp = 1ull << 10;
    card().cxp_speed_set_pending_bmp = 1ull << 5;
    EXPECT_EQ(sfe_pack_speed_word(&card(), &end, 5, 7, 1), 0x0a4305f7u);
    card().cxp_speed_set_pending_bmp = 0;
    EXPECT_EQ(sfe_pack_speed_word(&card(), &end, 5, 7, 1), 0x0a43ffffu);
    // The RX end has no CXP part; an end without a CDR no CDR part.
    card().cxp_speed_set_pending_bmp = 1ull << 5;
    EXPECT_EQ(sfe_pack_speed_word(&card(), &end, 5, 7, 0), 0x0a43ffffu);
    end.cdr_slice_num = SFE_CDR_NONE;
    EXPECT_EQ(sfe_pack_speed_word(&card(), &end, 5, 7, 1), 0xffff05f7u);
}

TEST_F(FePowerTest, TheSpeedMessageIsBuiltOnlyWhenSomethingIsPendingOnAPoweredCard) {
    kolvane_info_t *k = kolvane_info_p;
    card().powered = 1;
    EXPECT_EQ(sfe_send_cxp_cdr_speed_info(0), 0);
    EXPECT_TRUE(take().empty());
    sfe_device_ctx_t &d = k->device[0];
    d.max_links = 4;
    d.asic_id.asic_type = 1;  // optical links
    for (uint32_t l = 0; l < 4; l++) {
        d.tx_link[l].cxp_id = l == 1 ? 5 : SFE_CXP_ID_NONE;
        d.tx_link[l].cxp_link_id = 7;
        d.tx_link[l].this_link.cdr_slice_num = SFE_CDR_NONE;
        d.rx_link[l].this_link.cdr_slice_num = l == 2 ? 0 : SFE_CDR_NONE;
        d.rx_link[l].this_link.cdr_port_num = 3;
        d.rx_link[l].this_link.cdr_rx_lane = 1;
        d.rx_link[l].this_link.cdr_tx_lane = 2;
    }
    card().cxp_speed_set_all_bmp = 1ull << 5;
    card().cdr_speed_set_all_bmp = 1ull << 3;
    // Everything again: the pending masks from the all masks.
    EXPECT_EQ(sfe_send_cxp_cdr_speed_info(1), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"allocate 1", "tx 0xffff05f7", "rx 0x0321ffff"}));
    EXPECT_FALSE(is_sfe_fabric_optic_link_cxp_speed_sent_to_cxp_driver(0, 1));
    card().cxp_speed_set_pending_bmp = 0;
    EXPECT_TRUE(is_sfe_fabric_optic_link_cxp_speed_sent_to_cxp_driver(0, 1));
    EXPECT_FALSE(is_sfe_fabric_optic_link_cxp_speed_sent_to_cxp_driver(0, 0));
    // An unpowered card is not walked.
    card().powered = 0;
    EXPECT_EQ(sfe_send_cxp_cdr_speed_info(1), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(FePowerTest, StageModeMismatchesOnlyInALineCardChassis) {
    kolvane_info_t *k = kolvane_info_p;
    EXPECT_EQ(sfe_is_asic_mode_in_sync(), 1);  // node scope
    k->rack_type = 1;
    EXPECT_EQ(sfe_is_asic_mode_in_sync(), 1);
}

TEST_F(FePowerTest, ThePluginsGetTheDriversLinkCallbacks) {
    ASSERT_EQ(sfe_asic_hal_init(SFE_ASIC_CLASS_FE9600), 0u);
    EXPECT_EQ(sfe_asic_ctx_init(SFE_ASIC_CLASS_FE9600), 0);
    void *lib = dlopen(SFE_ASIC_HAL_FE9600_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    const auto *ctx = static_cast<const sfe_asic_hal_ctx_t *>(dlsym(lib, "fe9600_ctx"));
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->disable_interrupt_if_link_down, &sfe_disable_interrupt_if_link_down);
    EXPECT_EQ(ctx->update_rx_flap_count, &sfe_update_rx_flap_count);
    EXPECT_NE(ctx->sigdet_changed_intr_hdlr, nullptr);
    dlclose(lib);
    EXPECT_NE(sfe_asic_ctx_init(7), 0);
}

}  // namespace
