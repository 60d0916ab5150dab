// The per-unit initialisation sequence: chip reset and chip layer, SDK unit,
// fabric settings, module id, interrupt tables and the interrupt attachment;
// the warm-boot registration and the driver's own SDK property.
#include <stdarg.h>
#include <stdio.h>

#include "fabric_hal_pci.h"
#include "fabric_quenby_soc.h"
#include "sal_config.h"
#include "sdk_bcm.h"
#include "sdk_shr.h"
#include "sfe_asic.h"
#include "sfe_errmsg.h"
#include "sfe_hal_fabric.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_TAMREL;
constexpr const char *kFn = "sfe_tamrel_init";
constexpr int kSimPorts[] = {18, 19, 50, 51, 82, 83, 114, 115};
constexpr uint32_t kRxEventAdminFromFsdb = 7;
constexpr uint32_t kRxEventLinkEnable = 0;
constexpr size_t kMsgLen = 256;

// One SDK step through the thread check: its result and the verdict.
struct Step {
    int rv;
    uint32_t ctxrc;
    bool ok() const { return rv >= 0 && ctxrc == 0; }
};

template <class F>
Step sdk_step(uint32_t unit, F &&call) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    int rv = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? call() : 0;
    return {rv, __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED)};
}

void init_failure(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void init_failure(const char *fmt, ...) {
    char text[kMsgLen];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    zeb_errmsg(zeb_msg_rec_kolvane_asic_init_failure_getfn(), ZEB_SEV_ERR, text);
}

// What one unit's initialisation steps read, and the last SDK step's result.
struct InitRun {
    int unit;
    uint32_t u;
    uint32_t cls;
    sfe_card_ctx_t *card;
    sfe_device_ctx_t *dev;
    uint32_t fe_system_id;
    uint32_t method;
    int fc;
    int rack, slot, inst;
    bool rxlos;
    int rv;
};

// One SDK step of the sequence: the call, what its failure reports and what
// its success leaves.
struct SdkInitStep {
    int (*call)(const InitRun &r);
    void (*failed)(const InitRun &r, const Step &s);
    void (*done)(InitRun &r, const Step &s);
};

uint64_t run_sdk_step(InitRun &r, const SdkInitStep &step) {
    const Step s = sdk_step(r.u, [&] { return step.call(r); });
    r.rv = s.rv;
    if (!s.ok()) {
        step.failed(r, s);
        return SFE_RC_FAILURE;
    }
    step.done(r, s);
    return 0;
}

// Chip reset and chip layer, the SDK unit, the module id and module enable
// of a power-on; the chip layer again after a hard reset.
const SdkInitStep kResetInit = {
    [](const InitRun &r) { return soc_reset_init(r.unit); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sddsd",
                    "%s: Reset Method : %d soc_reset_init failed. rv: %d(%s).ctx_rc %d\n", kFn,
                    static_cast<int>(r.method), s.rv, sdk_errmsg(s.rv), s.ctxrc);
        init_failure("soc_reset_init/soc_init failed with error: 0x%0x R/S/I:%d/FC%d/%d", SFE_RC_FAILURE, r.rack,
                     r.slot, r.inst);
        sfe_hal_fmea_poll_hmz_reg_for_clk_failure(r.u);
    },
    [](InitRun &r, const Step &) { sfe_asic_state_set(r.u, SFE_ASIC_STATE_SOC_INIT); },
};
const SdkInitStep kMiscInit = {
    [](const InitRun &r) { return soc_misc_init(r.unit); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 9, "sdd", "%s: soc_misc/mmu_init failed. rv: %d., ctxrc %d\n", kFn, s.rv,
                    s.ctxrc);
        init_failure("soc_misc/mmu_init failed with error: 0x%0x R/S/I:%d/FC%d/%d", SFE_RC_FAILURE, r.rack, r.slot,
                     r.inst);
    },
    [](InitRun &, const Step &s) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 10, "sd", "%s: soc_misc/mmu_init Success. rv: %d.\n", kFn, s.rv);
    },
};
const SdkInitStep kBcmInit = {
    [](const InitRun &r) { return bcm_init(r.unit); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "sddd", "%s: slot FC%d bcm_init failed. rc: %x. ctxrc 0x%x\n", kFn, r.fc,
                    s.rv, s.ctxrc);
        init_failure("bcm_init failed. with error: 0x%0x R/S/I:%d/FC%d/%d", SFE_RC_FAILURE, r.rack, r.slot, r.inst);
        sfe_hal_fmea_poll_hmz_reg_for_clk_failure(r.u);
    },
    [](InitRun &r, const Step &s) {
        sfe_asic_state_set(r.u, SFE_ASIC_STATE_BCM_INIT);
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 12, "sddds", "%s:slot FC%d unit#%d bcm_init Success. rv: %d(%s)\n", kFn, r.fc,
                     r.unit, s.rv, sdk_errmsg(s.rv));
    },
};
const SdkInitStep kModidSet = {
    [](const InitRun &r) { return bcm_stk_modid_set(r.unit, static_cast<int>(r.fe_system_id)); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 13, "sdsd", "%s: bcm_stk_modid_set failed. rv: %d(%s)rc = 0x%x.\n", kFn, s.rv,
                    sdk_errmsg(s.rv), s.ctxrc);
        init_failure("bcm_stk_modid_set failed with error: 0x%0x R/S/I:%d/FC%d/%d", SFE_RC_FAILURE, r.rack, r.slot,
                     r.inst);
    },
    [](InitRun &, const Step &s) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 14, "sds", "%s: bcm_stk_modid_set Success. rv: %d(%s).\n", kFn, s.rv,
                     sdk_errmsg(s.rv));
    },
};
const SdkInitStep kModuleEnable = {
    [](const InitRun &r) { return bcm_stk_module_enable(r.unit, static_cast<int>(r.fe_system_id), -1, 1); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 15, "sdsd", "%s: bcm_stk_module_enable failed. rv: %d(%s). rc = 0x%x\n", kFn,
                    s.rv, sdk_errmsg(s.rv), s.ctxrc);
        init_failure("bcm_stk_module_enable failed with error: 0x%0x R/S/I:%d/FC%d/%d", SFE_RC_FAILURE, r.rack, r.slot,
                     r.inst);
    },
    [](InitRun &r, const Step &s) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "sds", "%s: bcm_stk_module_enable Success. rv: %d(%s).\n", kFn, s.rv,
                     sdk_errmsg(s.rv));
        r.dev->is_module_enabled = 1;
    },
};
const SdkInitStep kSocInit = {
    [](const InitRun &r) { return soc_init(r.unit); },
    [](const InitRun &r, const Step &s) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "sddsd", "%s: Reset Method : %d soc_init failed. rv: %d(%s) ctxrc %d.\n",
                    kFn, static_cast<int>(r.method), s.rv, sdk_errmsg(s.rv), s.ctxrc);
    },
    [](InitRun &r, const Step &s) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 20, "sdds", "%s: Reset Method : %d -- soc_init Success. rv: %d(%s).\n", kFn,
                     static_cast<int>(r.method), s.rv, sdk_errmsg(s.rv));
    },
};

// The steps of a power-on, in order; each answers 0 or the failure that ends the sequence.
using InitStepFn = uint64_t (*)(InitRun &r);

// The chip layer; the SDK sets the fe9600's up itself.
uint64_t chip_layer(InitRun &r) {
    sfe_asic_state_set(r.u, SFE_ASIC_STATE_SOC_INIT_START);
    if (r.cls == SFE_ASIC_CLASS_FE9600) {
        return 0;
    }
    const uint64_t result = run_sdk_step(r, kResetInit);
    return result != 0 ? result : run_sdk_step(r, kMiscInit);
}

uint64_t diag_shell(InitRun &r) { return sfe_asic_hal_init_diag_shell_cmd(r.cls, r.u); }

uint64_t sdk_unit(InitRun &r) {
    sfe_asic_state_set(r.u, SFE_ASIC_STATE_BCM_INIT_START);
    return run_sdk_step(r, kBcmInit);
}

uint64_t fabric_settings(InitRun &r) { return sfe_fabric_init(static_cast<int>(r.cls), r.card->plane_mode, r.unit); }

uint64_t module_id(InitRun &r) { return run_sdk_step(r, kModidSet); }

uint64_t module_enable(InitRun &r) { return r.rxlos ? run_sdk_step(r, kModuleEnable) : 0; }

// The leaf-id table, once for the card.
uint64_t leaf_table(InitRun &r) {
    if (__atomic_load_n(&r.card->irqm_reg_info.leaf_id_table_updated, __ATOMIC_ACQUIRE) == 1) {
        return 0;
    }
    const uint64_t result = sfe_asic_hal_update_leaf_id_interrupt_id_table(r.cls, r.u);
    if (result != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 17, "d", "sfe_update_leaf_id_interrupt_id_table failed rc: %d",
                    static_cast<int>(result));
        return result;
    }
    __atomic_store_n(&r.card->irqm_reg_info.leaf_id_table_updated, 1, __ATOMIC_RELEASE);
    return 0;
}

uint64_t interrupt_db(InitRun &r) {
    sfe_asic_state_set(r.u, SFE_ASIC_STATE_INTR_INIT_START);
    const uint64_t result = sfe_asic_hal_intr_hdlr_appl_db_init(r.cls, r.u);
    if (result != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 18, "d", "interrupt_handler_app_init failed. rc: %d", static_cast<int>(result));
        init_failure("interrupt_handler_app_init failed. with error: 0x%0x R/S/I:%d/FC%d/%d",
                     static_cast<uint32_t>(result), r.rack, r.slot, r.inst);
    }
    return result;
}

constexpr InitStepFn kPonSteps[] = {chip_layer, diag_shell,    sdk_unit,   fabric_settings,
                                    module_id,  module_enable, leaf_table, interrupt_db};

// The hardware's links and FIFO thresholds.
uint64_t hw_links_init(uint32_t u) {
    uint32_t rc = sfe_hal_init_all_links(u);
    if (rc == 0) {
        rc = sfe_hal_configure_fifo_thresholds(u);
    }
    return rc;
}

// One simulated link enabled; an optical one's FSM hears the admin state first.
uint64_t sim_link_enable(int unit, uint32_t link) {
    const uint32_t u = static_cast<uint32_t>(unit);
    const bool optical = sfe_core_hooks.is_optical_link(u, link) != 0;
    if (optical) {
        sfe_consume_rx_link_fsm_event(u, link, kRxEventAdminFromFsdb, 0);
    }
    Step s = sdk_step(u, [&] { return bcm_port_enable_set(unit, static_cast<int>(link), 1); });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "dddd", "Failed to enable link = %d, unit:%d, rv = %d, rc = 0x%x\n",
                    static_cast<int>(link), unit, s.rv, s.ctxrc);
        return SFE_RC_FAILURE;
    }
    if (optical) {
        sfe_consume_rx_link_fsm_event(u, link, kRxEventLinkEnable, 0);
    }
    return 0;
}

// The simulation's links enabled, then its unused ports powered off.
uint64_t sim_links_init(int unit) {
    const uint32_t u = static_cast<uint32_t>(unit);
    sfe_device_ctx_t *dev = sfe_get_device_ctx(u);
    const uint32_t max_links = dev != nullptr && dev->max_links < SFE_MAX_LINKS ? dev->max_links : 0;
    for (uint32_t link = 0; link < max_links; link++) {
        const uint64_t rc = sim_link_enable(unit, link);
        if (rc != 0) {
            return rc;
        }
    }
    for (int port : kSimPorts) {
        Step s = sdk_step(u, [&] { return bcm_port_enable_set(unit, port, 0); });
        if (!s.ok()) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "dddd", "Failed to power off link = %d, unit:%d, rv = %d, rc = 0x%x\n",
                        port, unit, s.rv, s.ctxrc);
            return SFE_RC_FAILURE;
        }
    }
    return 0;
}

void bind_device(InitRun &r, sfe_device_ctx_t *dev) {
    r.dev = dev;
    r.rack = static_cast<int>(dev->asic_id.rack_num);
    r.slot = static_cast<int>(dev->asic_id.log_slot_num);
    r.inst = static_cast<int>(dev->asic_id.asic_instance);
}

// The chip steps of the reset method; other methods keep the chip as it is.
uint64_t method_steps(InitRun &r) {
    if (r.method == SFE_TAMREL_METHOD_PON) {
        for (InitStepFn step : kPonSteps) {
            const uint64_t result = step(r);
            if (result != 0) {
                return result;
            }
        }
        return 0;
    }
    if (r.method == SFE_TAMREL_METHOD_HARD_RESET) {
        return run_sdk_step(r, kSocInit);
    }
    return 0;
}

// The MSI attachment of real hardware; a hard reset keeps the one it has.
uint64_t msi_attach(InitRun &r) {
    if (!kolvane_info_p->is_hw_env || r.method == SFE_TAMREL_METHOD_HARD_RESET) {
        return 0;
    }
    if (r.method == SFE_TAMREL_METHOD_PON) {
        sfe_asic_hal_disable_link_interrupts(r.cls, r.u);
    }
    int mrc = fabric_hal_msi_attach(r.unit);
    return mrc != 0 ? static_cast<uint64_t>(static_cast<int64_t>(mrc)) : 0;
}

uint64_t interrupt_setup(InitRun &r) {
    uint32_t rc = sfe_hal_setup_cmic_for_pcie_bus_reset(r.cls, r.u);
    if (rc != 0) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 21, "sd", "%s: sfe_hal_setup_cmic_for_pcie_bus_reset Failed  with rc:%x\n",
                     kFn, rc);
        return rc;
    }
    sfe_asic_state_set(r.u, SFE_ASIC_STATE_INTR_INIT);
    return msi_attach(r);
}

// The device's interrupts configured, cleared on a cold start and attached.
int interrupt_attach(const InitRun &r, int warm) {
    (void)sfe_asic_hal_config_device_interrupts(r.cls, r.u, 0);
    if (warm != 1) {
        sfe_core_hooks.clear_interrupts(r.u);
    }
    return fabric_hal_interrupt_attach(r.unit, &fabric_pci_info_table[r.u]);
}

int slot_text(uint32_t unit) {
    return static_cast<int>(unit / (kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC));
}

// The sequence's last word; a failure cleans the SDK unit up.
uint64_t init_outcome(const InitRun &r, uint64_t result) {
    if (result != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 22, "sdddd", "%s:slot FC%d unit:%d fe_system_id:%d failed rv:%d\n", kFn, r.fc,
                    r.unit, static_cast<int>(r.fe_system_id), r.rv);
        (void)fabric_libbcm_clean(r.unit);
    } else {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 23, "sddd", "%s:slot FC%d unit:%d fe_system_id:%d success\n", kFn, r.fc,
                     r.unit, static_cast<int>(r.fe_system_id));
    }
    return result;
}

}  // namespace

extern "C" {

FABRIC_API int sfe_scache_read_dummy_func(int, uint8_t *, int, int) { return 0; }
FABRIC_API int sfe_scache_write_dummy_func(int, uint8_t *, int, int) { return 0; }

FABRIC_API void sfe_asic_failover_recovery(void) {
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 0, "s", "%s called...\n", "sfe_asic_failover_recovery");
}

FABRIC_API uint64_t sfe_sdk_warmboot_init(uint32_t unit) {
    Step s = sdk_step(unit, [&] {
        return soc_switch_stable_register(static_cast<int>(unit), sfe_scache_read_dummy_func,
                                          sfe_scache_write_dummy_func, nullptr, nullptr);
    });
    if (!s.ok()) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "sdd", "%s: Failed sdk warmboot init for unit %d, rv [0x%x]\n",
                    "sfe_sdk_warmboot_init", static_cast<int>(unit), s.rv);
        return SFE_RC_FAILURE;
    }
    return 0;
}

FABRIC_API int sfe_set_soc_properties(void) {
    const kolvane_info_t *k = kolvane_info_p;
    if (!k->dual_router && k->is_hw_env) {
        return 0;
    }
    const char *speed = sfe_hal_get_default_link_speed();
    int rc = sal_config_set("port_init_speed", speed);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "ssddsd",
                    "%s: Failed to set config for %s(%d/%d) with value %s. Error: %d\n", "sfe_set_soc_properties",
                    "port_init_speed", 0, 1, speed != nullptr ? speed : "", rc);
    }
    return rc;
}

FABRIC_API uint64_t sfe_fabric_init(int asic_class, uint32_t plane_mode, int unit) {
    const uint32_t u = static_cast<uint32_t>(unit);
    const uint64_t links = kolvane_info_p->is_hw_env ? hw_links_init(u) : sim_links_init(unit);
    if (links != 0) {
        return links;
    }
    uint32_t rc = sfe_hal_init_fabric_overrides(static_cast<uint32_t>(asic_class), u, plane_mode & 0xffu);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "dd", "Failed to set init overrides for unit:%d, rc = 0x%x\n", unit, rc);
        return rc;
    }
    return 0;
}

FABRIC_API uint64_t sfe_tamrel_init(int unit, uint32_t fe_system_id, uint32_t method, int warm) {
    const uint32_t u = static_cast<uint32_t>(unit);
    sfe_card_ctx_t *card = sfe_card_of_unit(u);
    if (card == nullptr) {
        return ERRK_INVALID;
    }
    const uint32_t cls = card->asic_class;
    const int fc = slot_text(u);
    InitRun r{unit, u, cls, card, nullptr, fe_system_id, method, fc, 0, 0, 0, sfe_asic_hal_is_rxlos_supported(cls) != 0,
              0};
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "sddd", "%s: FC%d unit:%d fe_system_id#%d \n", kFn, fc, unit,
                 static_cast<int>(fe_system_id));
    uint64_t result = 0;
    sfe_device_ctx_t *dev = sfe_get_device_ctx(u);
    if (dev == nullptr) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "d", "sfe_tamrel_init: device (%d) is not valid ", unit);
        result = SFE_RC_INVALID;
        init_failure("Invalid device access with unit:%d with error: 0x%0x", unit, SFE_RC_INVALID);
    } else {
        bind_device(r, dev);
        result = method_steps(r);
        if (result == 0) {
            result = interrupt_setup(r);
        }
        if (result == 0) {
            // A failed attachment answers at once: nothing to clean behind it.
            const int arc = interrupt_attach(r, warm);
            if (arc < 0) {
                return static_cast<uint64_t>(static_cast<int64_t>(arc));
            }
        }
    }
    return init_outcome(r, result);
}

}  // extern "C"
