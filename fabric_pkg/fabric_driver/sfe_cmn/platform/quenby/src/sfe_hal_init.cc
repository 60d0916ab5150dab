// Binding of the driver, the platform-specific services, ASIC class and
// identity, the board-reload command records and the fixed answers.
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "nodeid.h"
#include "sal_config_file.h"
#include "sfe_hal_cmgr.h"
#include "sfe_hal_trace.h"

namespace {

sfe_pd_ctx_t pd_ctx;

constexpr uint32_t kServiceCardManager = 4;
constexpr rlim_t kDataLimit = 0x20000000;

constexpr const char *kConfigFile = "/opt/orvane/brisel/sbin/orvane_xs_merge.bcm";
constexpr const char *kConfigTempFile = "/opt/orvane/brisel/sbin/orvane_xs_temp.bcm";

bool is_skelby(uint32_t pd_card_type) {
    switch (pd_card_type) {
    case 0x60020100:
    case 0x60020101:
    case 0x60020102:
    case 0x60020204:
    case 0x60020205:
        return true;
    default:
        return false;
    }
}

// The peer controllers on the internal control network.
#define SFE_RELOAD_PEER0 "127.0.0.1"
#define SFE_RELOAD_PEER1 "127.0.0.2"
#define SFE_RELOAD_OUTPUT "/misc/scratch/kolvane_board_reload.log"
#define SFE_RELOAD_COPY(peer) "ping -c 1 " peer " > /dev/null 2>&1 && scp " SFE_RELOAD_OUTPUT "* " peer ":/misc/disk1"

const sfe_board_reload_cmd_list_t kQuenbyReload[2] = {
    {
        "Quenby SFE debug",
        {"date", "/opt/orvane/brisel/bin/ktraildec -ktgwILnG kolvane"},
        {{"show asic-errors SFE all all location", {SFE_RELOAD_PEER0, SFE_RELOAD_PEER1}}},
        SFE_RELOAD_OUTPUT,
        {SFE_RELOAD_COPY(SFE_RELOAD_PEER0), SFE_RELOAD_COPY(SFE_RELOAD_PEER1)},
    },
    {},
};

const sfe_board_reload_cmd_list_t kSkelbyReload[2] = {
    {
        "Skelby SFE debug",
        {"date", "/opt/orvane/brisel/bin/ktraildec -ktgwILnG kolvane"},
        {{"show asic-errors SFE all all location", {SFE_RELOAD_PEER0}}},
        SFE_RELOAD_OUTPUT,
        {},
    },
    {},
};

}  // namespace

extern "C" {

FABRIC_API sfe_pd_ctx_t *sfe_pd_ctx_p = &pd_ctx;
FABRIC_API kolvane_info_t *sfe_hal_driver_info_p;
FABRIC_API uint32_t sfe_hal_asic_class;

FABRIC_API uint64_t sfe_hal_pdlib_init(const sfe_pdlib_callbacks_t *callbacks, const void *second,
                                       kolvane_info_t *driver_info, fabric_pci_info_s *pci_info_table) {
    if (callbacks == nullptr || second == nullptr) {
        return ERRK_INVALID;
    }
    pd_ctx = sfe_pd_ctx_t{};
    sfe_hal_driver_info_p = driver_info;
    pd_ctx.loopa = callbacks->loopa;
    pd_ctx.report_fault = callbacks->report_fault;
    pd_ctx.irqm_all_device_handler = callbacks->irqm_all_device_handler;
    pd_ctx.set_fe_oper_state = callbacks->set_fe_oper_state;
    pd_ctx.report_fe_pwr_failure = callbacks->report_fe_pwr_failure;
    pd_ctx.retimer_oper_state_set = callbacks->retimer_oper_state_set;
    pd_ctx.pci_info_table = pci_info_table;

    if (ktrail_open_internal(&pd_ctx.ktrail_hdl, SFE_HAL_KTRAIL_NAME, SFE_HAL_KTRAIL_SIZE, SFE_HAL_KTRAIL_TP_COUNT,
                             SFE_HAL_KTRAIL_SOURCE_DIR, SFE_HAL_KTRAIL_BUILD_ID, nullptr) != 0) {
        pd_ctx.ktrail_hdl = nullptr;
        fprintf(stderr, "%s(): ktrail_open failed for sfe_plat_hal\n", "sfe_plat_hal_ktrail_init");
    } else {
        (void)ktrail_enable_configuration(pd_ctx.ktrail_hdl, pd_ctx.loopa);
    }
    (void)sfe_hal_connect_for_service(kServiceCardManager);
    return 0;
}

FABRIC_API uint8_t sfe_hal_connect_for_service(uint32_t service) {
    if (service != kServiceCardManager) {
        return 0;
    }
    return sfe_cmgr_client_init(pd_ctx.loopa) == 0 ? 1 : 0;
}

FABRIC_API uint32_t sfe_hal_init_platform_spec_services(uint8_t warm_boot, int32_t log_slot, int32_t pd_card_type) {
    pd_ctx.log_slot = log_slot;
    pd_ctx.pd_card_type = pd_card_type;
    pd_ctx.warm_boot = warm_boot != 0 ? 1 : 0;
    const uint32_t rc = sfe_hal_retimer_lib_start(pd_ctx.warm_boot, log_slot, pd_card_type);
    if (rc != 0) {
        HAL_TRC(0, "ddD", "start retimer init failed with  rc:%d is_hw change bits recvd:%d change bits:0x%lx\n\n", rc,
                pd_ctx.hw_change_bits_rcvd, pd_ctx.hw_change_bits);
    } else {
        HAL_TRC(1, "dD", "start retimer init success. is_hw change bits recvd:%d change bits:0x%lx\n\n",
                pd_ctx.hw_change_bits_rcvd, pd_ctx.hw_change_bits);
    }
    if (sfe_hal_driver_info_p != nullptr) {
        tickr_start(&sfe_hal_driver_info_p->platform_spec_timer, timer_const_10_sec_fcn());
    }
    return rc;
}

FABRIC_API void sfe_hal_disconnect_platform_spec_services(void) {
    HAL_TRC(2, "", "Disconnect platform spec services\n\n");
}

FABRIC_API void sfe_hal_set_drvr_asic_class(uint32_t asic_class) { sfe_hal_asic_class = asic_class; }

FABRIC_API uint64_t sfe_hal_get_fe_id(const sfe_asic_id_t *id, uint32_t *fe_id) {
    if (id == nullptr || fe_id == nullptr || id->rack_type != FABRIC_RACK_KIND_LCC) {
        return ERRK_FAILURE;
    }
    *fe_id =
        fabric_hal_fe_id_base_for_line_card_rack_fc() + id->rack_num * 36 + id->log_slot_num * 6 + id->asic_instance;
    return 0;
}

FABRIC_API uint32_t sfe_hal_get_rack_asic_instance(const sfe_asic_id_t *id) {
    return id != nullptr ? id->asic_instance : 0;
}

FABRIC_API const sfe_board_reload_cmd_list_t *sfe_hal_get_board_reload_cmd_list(void) {
    return is_skelby(static_cast<uint32_t>(pd_ctx.pd_card_type)) ? kSkelbyReload : kQuenbyReload;
}

FABRIC_API uint64_t sfe_hal_get_hw_change_bits(void) { return pd_ctx.hw_change_bits; }

FABRIC_API int sfe_hal_setrlimit(void) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_DATA, &lim) != 0) {
        return 0;
    }
    // Raise only: an unlimited or larger limit stays as it is.
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= kDataLimit) {
        return 1;
    }
    lim.rlim_cur = kDataLimit;
    return setrlimit(RLIMIT_DATA, &lim) == 0 ? 1 : 0;
}

FABRIC_API int fabric_hal_sal_config_file_set(void) {
    char file[99];
    snprintf(file, sizeof file, "%s", kConfigFile);
    return sal_config_file_set(file, kConfigTempFile);
}

FABRIC_API void fabric_hal_create_soc_file(void) {}

// ---- fixed answers ----

FABRIC_API uint32_t sfe_hal_get_platform_type(void) { return 1; }
FABRIC_API int sfe_hal_is_debug_log_enabled(void) { return 1; }
FABRIC_API void sfe_hal_plat_debug_init(void) {}
FABRIC_API void sfe_hal_plat_debug_deinit(void) {}
FABRIC_API void sfe_hal_temp_mon_timer(tickr_timer_t *) {}
FABRIC_API void sfe_hal_sim_init(uint32_t *) {}
FABRIC_API int sfe_hal_is_pon_reset_supported(void) { return 1; }
FABRIC_API int sfe_hal_is_hard_reset_supported(void) { return 1; }
FABRIC_API int sfe_hal_is_hard_reset_thresh_supported(void) { return 1; }
FABRIC_API uint32_t sfe_hal_get_max_hardr_threshold(void) { return 6; }
FABRIC_API uint32_t sfe_hal_get_max_pon_threshold(void) { return 1; }
FABRIC_API uint32_t fia_hal_get_max_pon_thresh_period(void) { return 86400; }
FABRIC_API uint32_t fia_hal_get_max_hard_thresh_period(void) { return 86400; }
FABRIC_API uint32_t sfe_hal_pcie_tb_mode_set_fc_slot(uint32_t, uint32_t) { return 16; }
FABRIC_API uint32_t sfe_hal_asic_post_deinit_done_sync(uint32_t) { return 0; }
FABRIC_API uint32_t sfe_hal_handle_device_offline_msg(uint32_t, uint64_t) { return 0; }
FABRIC_API uint32_t sfe_hal_configure_fifo_thresholds(uint32_t) { return 0; }
FABRIC_API uint32_t sfe_hal_init_all_links(uint32_t) { return 0; }
FABRIC_API uint32_t sfe_hal_setup_cmic_for_pcie_bus_reset(uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_hal_fmea_poll_hmz_reg_for_clk_failure(uint32_t) {}
FABRIC_API uint32_t sfe_hal_rasq_drv_update(void *, uint32_t) { return 0; }
FABRIC_API int sfe_hal_is_rasq_supported(void) { return sfe_hal_asic_class != SFE_HAL_ASIC_CLASS_FE9600; }
FABRIC_API void sfe_hal_card_power_up_hdlr(uint32_t, uint32_t, uint32_t) {}
FABRIC_API void sfe_hal_handle_fc_remove(uint32_t) {}
FABRIC_API uint32_t sfe_hal_process_role_change(uint32_t) { return 0; }
FABRIC_API int sfe_hal_is_fm_supported(void) { return 0; }
FABRIC_API int sfe_hal_is_sfe_rp_based(uint32_t card_type) { return card_type == 1; }

FABRIC_API int sfe_hal_is_valid_line_card(uint32_t card_kind, uint32_t pd_card_type, const char *) {
    if (card_kind != 0) {
        return 0;
    }
    switch (pd_card_type) {
    case 27000:
    case 27001:
    case 27006:
    case 27010:
    case 27011:
    case 27012:
    case 27013:
    case 27014:
    case 27017:
    case 27018:
    case 27023:
    case 27034:
    case 27035:
    case 27044:
    case 27046:
    case 27050:
    case 27055:
    case 27060:
    case 27061:
    case 27062:
    case 27063:
    case 27064:
    case 27066:
    case 27067:
    case 27068:
        return 1;
    default:
        return 0;
    }
}

FABRIC_API int sfe_hal_is_all_fe_devices_powered(const kolvane_info_t *info) {
    if (info == nullptr) {
        return 0;
    }
    const uint32_t count = sfe_hal_max_fe_devices(info->card[0].pd_card_type);
    for (uint32_t i = 0; i < count && i < SFE_MAX_UNITS; i++) {
        if (!info->device[i].is_fe_powered) {
            return 0;
        }
    }
    return 1;
}

FABRIC_API int sfe_hal_get_pi_slot_for_rp0(uint32_t *slot) {
    if (slot == nullptr || !is_skelby(static_cast<uint32_t>(pd_ctx.pd_card_type))) {
        return 0;
    }
    nodeid_t node = 0, rack = 0, slot_id = 0;
    uint32_t instance = 0;
    if (nodeid_from_str_external("0/RP0", &node) != 0 || nodeid_extract_fields(node, &rack, &slot_id, &instance) != 0) {
        return 0;
    }
    *slot = slot_id;
    return 1;
}

FABRIC_API int sfe_hal_is_sdk_loglevels_stored_in_sdk(void) { return 1; }
FABRIC_API uint32_t sfe_hal_mc_join(uint32_t) { return 0; }
FABRIC_API uint32_t sfe_hal_mc_leave(uint32_t) { return 0; }

FABRIC_API void sfe_hal_asic_str(const char **s0, const char **s1, const char **s2, const char **s3, const char **s4,
                                 const char **s5) {
    const char **out[] = {s0, s1, s2, s3, s4, s5};
    static const char *const kNames[] = {"FE_0", "FE_1", "FE_2", "FE_3", "FE_4", "FE_5"};
    for (size_t i = 0; i < 6; i++) {
        if (out[i] != nullptr) {
            *out[i] = kNames[i];
        }
    }
}

FABRIC_API void sfe_hal_init_mdio_connected_phy(void) {}
FABRIC_API uint8_t sfe_use_rtp_intr_for_link_bringup(void) { return 0; }

}  // extern "C"
