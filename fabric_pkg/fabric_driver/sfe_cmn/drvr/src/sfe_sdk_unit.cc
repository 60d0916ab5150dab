// The SDK's system set-up at start, a unit's SDK device, and the tear-down
// that walks a unit back to DEINIT_DONE from wherever it stands.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fabric_hal_pci.h"
#include "fabric_quenby_private.h"
#include "fabric_root.h"
#include "platform_ident.h"
#include "sal_config.h"
#include "sal_config_file.h"
#include "sdk_bcm.h"
#include "sdk_sal.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sfe_asic.h"
#include "sfe_bsl.h"
#include "sfe_info.h"
#include "sfe_irqm.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_SDK_UNIT;
constexpr const char *kMergeFile = "/tmp/orvane_ng_merge.bcm";
constexpr int kSdkUnits = SOC_MAX_NUM_DEVICES;

std::string g_build_host = "localhost";
std::string g_build_tree = "kolvane";

// An SDK step of the tear-down: made through the thread check; a refused
// call counts as failed with SDK_E_ACCESS, since nothing was torn down.
template <class F>
int guarded(uint32_t unit, F &&call) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    if (sfe_sdk_thread_check(unit, ctx) != SFE_RC_OK) {
        return SDK_E_ACCESS;
    }
    return call();
}

uint32_t ctxrc_of(uint32_t unit) { return __atomic_load_n(&sfe_sdk_ctx_get(unit)->ctxrc, __ATOMIC_RELAXED); }

void trace_step_failure(const char *fmt, int unit, int rv) {
    SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 0, "dsd", fmt, unit, sdk_errmsg(rv), ctxrc_of(static_cast<uint32_t>(unit)));
}

uint32_t asics_per_card() { return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC; }

// What a unit's tear-down steps read.
struct CleanRun {
    int unit;
    uint32_t u;
    uint32_t last_class;
    uint32_t card_class;
};

// A step of the tear-down: the last SDK result, or rv when it made no SDK call.
using CleanStepFn = int (*)(const CleanRun &c, int rv);

int clean_interrupts(const CleanRun &c, int) {
    const int rv = guarded(c.u, [&] { return interrupt_handler_appl_deinit(c.unit); });
    if (rv < 0) {
        trace_step_failure("interrupt_handler_deinit failed for unit %d: %s rc 0x%x\n", c.unit, rv);
    }
    sfe_asic_state_set(c.u, SFE_ASIC_STATE_INTR_DEINIT);
    return rv;
}

int clean_bcm(const CleanRun &c, int rv) {
    if (c.last_class == SFE_ASIC_CLASS_FE3200) {
        bcm_pbmp_t all;
        for (uint32_t &w : all.pbits) {
            w = 0xffffffffu;
        }
        rv = guarded(c.u, [&] { return bcm_port_detach(c.unit, all, nullptr); });
        if (rv < 0) {
            trace_step_failure("bcm_port_detach failed for unit %d: %s rc 0x%x\n", c.unit, rv);
        }
    }
    rv = guarded(c.u, [&] { return bcm_detach(c.unit); });
    if (rv < 0) {
        trace_step_failure("bcm_detach failed for unit %d: %s rc 0x%x\n", c.unit, rv);
    }
    sfe_asic_state_set(c.u, SFE_ASIC_STATE_BCM_DETACH);
    return rv;
}

int clean_soc(const CleanRun &c, int rv) {
    if (c.card_class != 0 && c.card_class != SFE_ASIC_CLASS_FE9600) {
        rv = guarded(c.u, [&] { return soc_deinit(c.unit); });
        if (rv < 0) {
            trace_step_failure("soc_deinit failed for unit %d: %s rc 0x%x\n", c.unit, rv);
        }
    }
    sfe_asic_state_set(c.u, SFE_ASIC_STATE_SOC_DEINIT);
    return rv;
}

int clean_device(const CleanRun &c, int) {
    const int rv = guarded(c.u, [&] { return soc_cm_device_destroy(c.unit); });
    if (rv < 0) {
        trace_step_failure("soc_cm_device_destroy failed for unit %d: %s rc 0x%x\n", c.unit, rv);
    }
    sfe_asic_state_set(c.u, SFE_ASIC_STATE_DEINIT_DONE);
    return rv;
}

constexpr CleanStepFn kCleanSteps[] = {clean_interrupts, clean_bcm, clean_soc, clean_device};

// The step of kCleanSteps a unit in this state enters at; past the end for none.
size_t clean_entry(uint32_t state) {
    switch (state) {
    case SFE_ASIC_STATE_DEINIT_START:
    case SFE_ASIC_STATE_INTR_INIT_START:
    case SFE_ASIC_STATE_INTR_INIT:
        return 0;
    case SFE_ASIC_STATE_INTR_DEINIT:
    case SFE_ASIC_STATE_BCM_INIT_START:
    case SFE_ASIC_STATE_BCM_INIT:
        return 1;
    case SFE_ASIC_STATE_BCM_DETACH:
    case SFE_ASIC_STATE_SOC_INIT_START:
    case SFE_ASIC_STATE_SOC_INIT:
        return 2;
    case SFE_ASIC_STATE_DEVICE_CREATED:
    case SFE_ASIC_STATE_DEVICE_ONLINE:
    case SFE_ASIC_STATE_SOC_DEINIT:
    case SFE_ASIC_STATE_DEINIT_DONE:
        return 3;
    default:
        return sizeof kCleanSteps / sizeof kCleanSteps[0];
    }
}

}  // namespace

extern "C" {

FABRIC_API const char *_build_release = "-1.0.0";
FABRIC_API const char *_build_user = "orvane";
FABRIC_API const char *_build_host = g_build_host.c_str();
FABRIC_API const char *_build_date = "N/A";
FABRIC_API const char *_build_datestamp = "N/A";
FABRIC_API const char *_build_tree = g_build_tree.c_str();
FABRIC_API const char *_build_arch = "x86_64";
FABRIC_API const char *_build_os = "Linux";

void sfe_build_info_from_env(void) {
    const char *host = getenv("HOSTNAME");
    const char *pwd = getenv("PWD");
    g_build_host = host != nullptr ? host : "";
    g_build_tree = pwd != nullptr ? pwd : "";
    _build_host = g_build_host.c_str();
    _build_tree = g_build_tree.c_str();
}

FABRIC_API int bde_create(void) { return 0; }
FABRIC_API void sal_config_init_defaults(void) {}

FABRIC_API char *fabric_config_var_get(void *, const char *name) { return sal_config_get(name); }

FABRIC_API int fabric_sal_cm_init(void) {
    for (fabric_pci_info_t &e : fabric_pci_info_table) {
        e = fabric_pci_info_t{};
    }
    if (platform_is_sim_platform()) {
        SFE_TRC_INFO(SFE_TRC_FABRIC_UDRV, kTp + 1, "", "*** Simulation Environment ***\n");
        uint32_t units = 0;
        sfe_hal_sim_init(&units);
        if (units == 0) {
            SFE_TRC_INFO(SFE_TRC_FABRIC_UDRV, kTp + 2, "", "No units on *** Simulation Environment ***\n");
        }
    }
    int rv = sal_core_init();
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 3, "d", "sal_core_init failed: %d\n", rv);
        return rv;
    }
    fabric_hal_create_soc_file();
    rv = fabric_hal_sal_config_file_set();
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 4, "d", "sal_config_file_set failed: %d\n", rv);
        return rv;
    }
    rv = sal_appl_init();
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 5, "d", "sal_appl_init failed: %d\n", rv);
        return rv;
    }
    (void)sal_config_refresh();
    if (sfe_hal_get_platform_type() == 0) {
        (void)unlink(fabric_path(std::string(kMergeFile)).c_str());
    }
    rv = soc_cm_init();
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 6, "s", "soc_cm_init failed: %s\n", sdk_errmsg(rv));
        return rv;
    }
    rv = sfe_set_soc_properties();
    if (rv != 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 7, "d", "sfe_set_soc_properties: %d\n", rv);
    }
    sfe_bsl_mgmt_init();
    return rv;
}

FABRIC_API int fabric_libbcm_init(int unit) {
    fabric_pci_info_t *entry = &fabric_pci_info_table[unit];
    int rv = fabric_hal_device_create(unit, entry);
    if (rv < 0) {
        return rv;
    }
    sfe_asic_state_set(static_cast<uint32_t>(unit), SFE_ASIC_STATE_DEVICE_CREATED);
    soc_cm_device_vectors_t v{};
    v.dev_type = fabric_hal_get_dev_type(unit, entry);
    fabric_hal_pci_bus_features_set(unit, entry, &v);
    v.config_var_get = reinterpret_cast<char *(*)(soc_cm_dev_t *, const char *)>(fabric_config_var_get);
    v.interrupt_connect = fabric_hal_interrupt_connect;
    v.interrupt_disconnect = fabric_hal_interrupt_disconnect;
    v.intr_action = sfe_intr_sdk_action_hdlr;
    v.base_address = static_cast<uintptr_t>(fabric_hal_get_base_addr(unit, entry));
    v.read = fabric_hal_read;
    v.write = fabric_hal_write;
    v.pci_conf_read = fabric_hal_pci_conf_read;
    v.pci_conf_write = fabric_hal_pci_conf_write;
    v.salloc = fabric_hal_salloc;
    v.sfree = fabric_hal_sfree;
    v.sflush = fabric_hal_sflush;
    v.sinval = fabric_hal_sinval;
    v.l2p = fabric_hal_l2p;
    v.p2l = fabric_hal_p2l;
    v.iproc_read = fabric_hal_iproc_read;
    v.iproc_write = fabric_hal_iproc_write;
    soc_mem_config_set = sal_config_set;
    rv = soc_cm_device_init(unit, &v);
    if (rv < 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 8, "dsd", "soc_cm_device_init for unit %d failed: %s ctxrc %d\n", unit,
                    sdk_errmsg(rv), ctxrc_of(static_cast<uint32_t>(unit)));
        return rv;
    }
    SFE_TRC_INFO(SFE_TRC_FABRIC_UDRV, kTp + 9, "sdds", "%s:soc_cm_device_init is SUCCESS for unit(%d): %d(%s) \n",
                 "fabric_libbcm_init", unit, rv, sdk_errmsg(rv));
    return fabric_hal_interrupt_attach(unit, entry);
}

FABRIC_API int fabric_unit_init(int unit) {
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        return -1;
    }
    int rv = fabric_hal_libudrv_init(unit, &fabric_pci_info_table[unit]);
    if (rv < 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 10, "dd", "fabric_libudrv_init failed for unit %d, rv: %d\n", unit, rv);
        (void)fabric_hal_libudrv_clean(unit);
        // The set-up failed whatever the clean-up answers.
        return rv;
    }
    rv = fabric_libbcm_init(unit);
    if (rv < 0) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 11, "ds", "fabric_libbcm_init failed for unit %d, rv: %s\n", unit,
                    sdk_errmsg(rv));
        (void)fabric_hal_libudrv_clean(unit);
        __atomic_fetch_or(&kolvane_info_p->asic_reset_pending_mask, 1ull << unit, __ATOMIC_RELAXED);
        return rv;
    }
    sfe_asic_state_set(static_cast<uint32_t>(unit), SFE_ASIC_STATE_DEVICE_ONLINE);
    return rv;
}

FABRIC_API int fabric_libbcm_clean(int unit) {
    if (unit < 0 || unit >= SFE_MAX_UNITS) {
        return -1;
    }
    if (unit >= kSdkUnits || !soc_unit_valid(unit)) {
        SFE_TRC_ERR(SFE_TRC_FABRIC_UDRV, kTp + 12, "d", "fabric_libbcm_clean: unit %d is not valid\n", unit);
        return -1;
    }
    const uint32_t u = static_cast<uint32_t>(unit);
    uint32_t state = sfe_asic_state_get(u);
    if (state == SFE_ASIC_STATE_HARD_RESET || state == SFE_ASIC_STATE_NORMAL) {
        sfe_asic_state_set(u, SFE_ASIC_STATE_DEINIT_START);
        state = SFE_ASIC_STATE_DEINIT_START;
    }
    const uint32_t slot = static_cast<uint32_t>(unit) / asics_per_card();
    const uint32_t last_class = slot < SFE_MAX_SLOTS ? kolvane_info_p->last_asic_class[slot] : 0;
    if (last_class != 0 && last_class != SFE_ASIC_CLASS_FE3200) {
        (void)sfe_rx_los_port_detach(u);
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(u);
    const uint32_t card_class = card != nullptr ? card->asic_class : 0;

    const CleanRun c{unit, u, last_class, card_class};
    int rv = 0;
    // The walk enters at the step the state asks for; later steps follow.
    for (size_t i = clean_entry(state); i < sizeof kCleanSteps / sizeof kCleanSteps[0]; i++) {
        rv = kCleanSteps[i](c, rv);
    }
    return rv;
}

}  // extern "C"
