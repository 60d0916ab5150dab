// The unit-level SDK calls over the device model: init chain and undo,
// ports, module, PHY store, resources, fabric settings and tuning calls.
#include "sdk_bcm.h"
#include "sdk_link.h"
#include "sdk_link_cfg.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "sdk_api.h"
#include "sdk_intr_model.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_test.h"

namespace {

using sdk::ChipFamily;
using sdk::UnitInit;

// Highest module id accepted, inclusive: 2047 passes, 2048 is SDK_E_PARAM.
constexpr int kMaxModid = 2047;
constexpr uint32_t kClassSdkChipLayer = 3;  // the SDK sets this family's chip layer up in bcm_init

// The call's injected result, else f on the unit's state.
template <class F>
int unit_call(const char *call, int unit, F &&f) {
    // The injected failure is asked for before the unit is looked up, so its code comes back even
    // for a unit that does not exist, and f does not run.
    if (int rc = sdk::fault(call, unit)) {
        return rc;
    }
    return sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *fam, int hw) { return f(u, fam, hw); });
}

// A unit whose device has no described family is treated as having 256 links, so valid ports are
// 0..255 there.
int max_links(const ChipFamily *fam) { return fam != nullptr ? static_cast<int>(fam->max_links) : 256; }

// The same with the SDK unit initialised and port in range.
template <class F>
int port_call(const char *call, int unit, int port, F &&f) {
    // Initialisation is checked before the port: a bad port on a unit without bcm_init gives
    // SDK_E_INIT, not SDK_E_PORT.
    return unit_call(call, unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        if (!u.bcm_done) {
            return SDK_E_INIT;
        }
        if (port < 0 || port >= max_links(fam)) {
            return SDK_E_PORT;
        }
        return f(u, fam, hw);
    });
}

// The gate for calls that need bcm_init but take no single port; those that take links or a port
// list check the range themselves.
template <class F>
int bcm_call(const char *call, int unit, F &&f) {
    return unit_call(call, unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        return u.bcm_done ? f(u, fam, hw) : SDK_E_INIT;
    });
}

void record(UnitInit &u, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends one line to the unit's call log, which tests read back through sdk_test_call_line. A
// line longer than 1023 characters is cut, since vsnprintf keeps room for the terminator.
void record(UnitInit &u, const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    u.calls.push_back(buf);
}

// Values joined by commas without spaces: 3, 5, 8 gives "3,5,8". A count of 0 gives an empty
// string and never reads values, which may then be null.
std::string int_list(const int *values, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; i++) {
        out += (i != 0 ? "," : "") + std::to_string(values[i]);
    }
    return out;
}

// The validity test must come first, as it guards the index into soc_control.
bool device_ready(int unit) { return soc_unit_valid(unit) && soc_control[unit]->device_init_done; }

// Sets transmit on every link of the bound hardware record. A negative hw means the unit has no
// record, and the loop then does nothing. The -1 fills the module id argument, which this call has
// no value for.
void transmit_all(const ChipFamily *fam, int hw, int on) {
    for (int link = 0; hw >= 0 && link < max_links(fam); link++) {
        sdk::hw::port_update(hw, static_cast<uint32_t>(link), on, -1);
    }
}

}  // namespace

extern "C" {

int (*soc_mem_config_set)(const char *name, const char *value);

// First half of the two-step chip bring-up; soc_misc_init is the second. It needs
// soc_cm_device_init to have run for the unit.
int soc_reset_init(int unit) {
    return unit_call("soc_reset_init", unit, [&](UnitInit &u, const ChipFamily *, int) {
        if (!device_ready(unit)) {
            return SDK_E_INIT;
        }
        u.reset_done = true;
        // Dropping soc_done makes soc_misc_init necessary again after every reset; bcm_done is not
        // touched.
        u.soc_done = false;
        // The chip's reset clears its interrupt status.
        sdk::intr_clear_all(unit);
        return 0;
    });
}

// Only the reset flag is checked here, so this works after soc_reset_init or soc_init and fails
// with SDK_E_INIT after soc_deinit.
int soc_misc_init(int unit) {
    return unit_call("soc_misc_init", unit, [&](UnitInit &u, const ChipFamily *, int) {
        if (!u.reset_done) {
            return SDK_E_INIT;
        }
        u.soc_done = true;
        return 0;
    });
}

// Reaches in one call the state that soc_reset_init and soc_misc_init reach together. Only this
// path adds to soc_inits, so tests can tell the two apart.
int soc_init(int unit) {
    return unit_call("soc_init", unit, [&](UnitInit &u, const ChipFamily *, int) {
        if (!device_ready(unit)) {
            return SDK_E_INIT;
        }
        u.reset_done = true;
        u.soc_done = true;
        u.soc_inits++;
        // A chip re-initialisation resets it: its interrupt status too.
        sdk::intr_clear_all(unit);
        return 0;
    });
}

// Has no precondition, so repeating it is harmless. The device's own init flag stays, so soc_init
// can follow directly.
int soc_deinit(int unit) {
    return unit_call("soc_deinit", unit, [&](UnitInit &u, const ChipFamily *, int) {
        u.reset_done = false;
        u.soc_done = false;
        return 0;
    });
}

// Only the fact that both functions were given is kept; the pointers are neither stored nor called
// here, and the last two arguments are ignored.
int soc_switch_stable_register(int unit, soc_scache_read_func_t rf, soc_scache_write_func_t wf, void *, void *) {
    return unit_call("soc_switch_stable_register", unit, [&](UnitInit &u, const ChipFamily *, int) {
        if (rf == nullptr || wf == nullptr) {
            return SDK_E_PARAM;
        }
        u.scache_registered = true;
        return 0;
    });
}

// Changes no state; going through unit_call still gives it failure injection and the unit lookup.
int interrupt_handler_appl_deinit(int unit) {
    return unit_call("interrupt_handler_appl_deinit", unit, [](UnitInit &, const ChipFamily *, int) { return 0; });
}

int bcm_init(int unit) {
    return unit_call("bcm_init", unit, [&](UnitInit &u, const ChipFamily *fam, int) {
        // For a family of class 3, bcm_init succeeds with soc_done still false, as long as the
        // device is ready. Any other class, or no family at all, needs soc_init or soc_misc_init
        // first.
        bool chip_by_sdk = fam != nullptr && fam->asic_class == kClassSdkChipLayer;
        if (!device_ready(unit) || (!u.soc_done && !chip_by_sdk)) {
            return SDK_E_INIT;
        }
        u.bcm_done = true;
        u.bcm_inits++;
        return 0;
    });
}

// Uses unit_call rather than bcm_call, so it also succeeds on a unit that was never initialised or
// is already detached. The module id, PHY settings, resources and chip flags survive, so bcm_init
// alone can follow; ports then read as disabled until enabled again.
int bcm_detach(int unit) {
    return unit_call("bcm_detach", unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        u.bcm_done = false;
        u.port_enabled.clear();
        u.module_enabled.clear();
        transmit_all(fam, hw, 0);
        return 0;
    });
}

int bcm_port_detach(int unit, bcm_pbmp_t pbmp, bcm_pbmp_t *detached) {
    return bcm_call("bcm_port_detach", unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        bcm_pbmp_t out{};
        // Two limits apply: the family's links and the bits the bitmap has. Bits set beyond the
        // family's links are skipped without an error and are missing from the returned map.
        for (int port = 0; port < max_links(fam) && port < BCM_PBMP_WORDS * 32; port++) {
            // Port 37 is bit 5 of word 1.
            if (pbmp.pbits[port / 32] & (1u << (port % 32))) {
                u.port_enabled.erase(port);
                if (hw >= 0) {
                    sdk::hw::port_update(hw, static_cast<uint32_t>(port), 0, -1);
                }
                // A port is reported as detached whether or not it was enabled before.
                out.pbits[port / 32] |= 1u << (port % 32);
            }
        }
        if (detached != nullptr) {
            *detached = out;
        }
        return 0;
    });
}

int bcm_port_enable_set(int unit, int port, int enable) {
    return port_call("bcm_port_enable_set", unit, port, [&](UnitInit &u, const ChipFamily *, int hw) {
        u.port_enabled[port] = enable != 0;
        // Must follow the store above: transmit works from the unit's state, combining the new
        // enable with the port's transmit-disable control, so enabling a port need not turn its
        // transmitter on.
        sdk::link_cfg::transmit(u, hw, port);
        return 0;
    });
}

int bcm_port_enable_get(int unit, int port, int *enable) {
    // Null arguments are refused before port_call, so such a call answers SDK_E_PARAM even while a
    // failure is injected for it. The other calls with pointer arguments keep the same order.
    if (enable == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_enable_get", unit, port, [&](UnitInit &u, const ChipFamily *, int) {
        // find rather than [] keeps a read from adding an entry; a port never set reads as 0.
        auto it = u.port_enabled.find(port);
        *enable = it != u.port_enabled.end() && it->second ? 1 : 0;
        return 0;
    });
}

int bcm_stk_modid_set(int unit, int modid) {
    return bcm_call("bcm_stk_modid_set", unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        if (modid < 0 || modid > kMaxModid) {
            return SDK_E_PARAM;
        }
        u.modid = modid;
        // Every port of the bound record shows the same module id to its far end. Here the -1 sits
        // in the transmit argument, the reverse of transmit_all.
        for (int link = 0; hw >= 0 && link < max_links(fam); link++) {
            sdk::hw::port_update(hw, static_cast<uint32_t>(link), -1, modid);
        }
        return 0;
    });
}

int bcm_stk_modid_get(int unit, int *modid) {
    if (modid == nullptr) {
        return SDK_E_PARAM;
    }
    return bcm_call("bcm_stk_modid_get", unit, [&](UnitInit &u, const ChipFamily *, int) {
        *modid = u.modid;
        // A negative modid means none was set. The caller's variable is written in that case too,
        // so the result has to be checked before the value is used.
        return u.modid >= 0 ? 0 : SDK_E_NOT_FOUND;
    });
}

int bcm_stk_module_enable(int unit, int modid, int port, int enable) {
    return bcm_call("bcm_stk_module_enable", unit, [&](UnitInit &u, const ChipFamily *fam, int) {
        // A port of -1 is accepted along with the real ones. The port is only range-checked: the
        // enable is kept per module id, so a later call for the same module with another port
        // overwrites it.
        if (modid < 0 || modid > kMaxModid || port < -1 || port >= max_links(fam)) {
            return SDK_E_PARAM;
        }
        u.module_enabled[modid] = enable != 0;
        return 0;
    });
}

int bcm_stk_module_enable_get(int unit, int modid, int *enable) {
    if (enable == nullptr) {
        return SDK_E_PARAM;
    }
    return bcm_call("bcm_stk_module_enable_get", unit, [&](UnitInit &u, const ChipFamily *, int) {
        // The module id is not range-checked on reading: an unknown or impossible one reads as
        // disabled with result 0.
        auto it = u.module_enabled.find(modid);
        *enable = it != u.module_enabled.end() && it->second ? 1 : 0;
        return 0;
    });
}

int bcm_port_phy_control_set(int unit, int port, int type, uint32_t value) {
    return port_call("bcm_port_phy_control_set", unit, port, [&](UnitInit &u, const ChipFamily *, int hw) {
        // Checked before the store, so a failed set leaves the earlier value in place.
        if (int rc = sdk::link_cfg::phy_fault(u, port, type)) {
            return rc;
        }
        u.phy_control[{port, type}] = value;
        // The only control with an effect beyond the store; as with the enable, the value has to
        // be stored before transmit runs.
        if (type == BCM_PORT_PHY_CONTROL_TX_DISABLE) {
            sdk::link_cfg::transmit(u, hw, port);
        }
        return 0;
    });
}

int bcm_port_phy_control_get(int unit, int port, int type, uint32_t *value) {
    if (value == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_phy_control_get", unit, port, [&](UnitInit &u, const ChipFamily *, int hw) {
        if (int rc = sdk::link_cfg::phy_fault(u, port, type)) {
            return rc;
        }
        // Signal detect follows the light the far end sends (sdk_link.h).
        if (type == BCM_PORT_PHY_CONTROL_SIGNAL_DETECT && hw >= 0) {
            *value = sdk::hw::far_sends(hw, static_cast<uint32_t>(port)) ? 1 : 0;
            return 0;
        }
        // Signal detect on a unit without a hardware record also ends up here. A control that was
        // never set has no default and gives SDK_E_NOT_FOUND.
        auto it = u.phy_control.find({port, type});
        if (it == u.phy_control.end()) {
            return SDK_E_NOT_FOUND;
        }
        *value = it->second;
        return 0;
    });
}

int bcm_port_phy_tx_set(int unit, int port, const bcm_port_phy_tx_t *tx) {
    if (tx == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_phy_tx_set", unit, port, [&](UnitInit &u, const ChipFamily *, int) {
        // Filled by position, so the order must match the members of sdk::PhyTx and the list in
        // bcm_port_phy_tx_get.
        u.phy_tx[port] = {tx->pre2,  tx->pre, tx->main,       tx->post,        tx->post2,
                          tx->post3, tx->amp, tx->drivermode, tx->tx_tap_mode, tx->signalling_mode};
        return 0;
    });
}

int bcm_port_phy_tx_get(int unit, int port, bcm_port_phy_tx_t *tx) {
    if (tx == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_phy_tx_get", unit, port, [&](UnitInit &u, const ChipFamily *, int) {
        // A port whose settings were never made reads as all zeros with result 0, unlike a PHY
        // control.
        sdk::PhyTx t{};
        if (auto it = u.phy_tx.find(port); it != u.phy_tx.end()) {
            t = it->second;
        }
        *tx = {t.pre2, t.pre, t.main, t.post, t.post2, t.post3, t.amp, t.drivermode, t.tap_mode, t.signalling_mode};
        return 0;
    });
}

// Computed from the arguments alone: the caller's flags come back, the physical port equals the
// logical one, and there is one lane. What bcm_port_resource_set stored has no influence.
int bcm_port_resource_default_get(int unit, int port, uint32_t flags, bcm_port_resource_t *res) {
    if (res == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_resource_default_get", unit, port, [&](UnitInit &, const ChipFamily *, int) {
        *res = {flags, port, port, BCM_PORT_RESOURCE_DEFAULT_SPEED, 0, 0, 0, 1};
        return 0;
    });
}

int bcm_port_resource_set(int unit, int port, const bcm_port_resource_t *res) {
    if (res == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_resource_set", unit, port, [&](UnitInit &u, const ChipFamily *, int) {
        // The port argument is stored in place of res->port, so a structure filled for another
        // port cannot file a wrong number under this key.
        u.resource[port] = {res->flags,         port,          res->physical_port,
                            res->speed,         res->fec_type, res->phy_lane_config,
                            res->link_training, res->lanes};
        return 0;
    });
}

int bcm_port_resource_get(int unit, int port, bcm_port_resource_t *res) {
    if (res == nullptr) {
        return SDK_E_PARAM;
    }
    return port_call("bcm_port_resource_get", unit, port, [&](UnitInit &u, const ChipFamily *, int) {
        // Same defaults as bcm_port_resource_default_get with flags 0, used until the port's
        // resource is set.
        sdk::PortResource r{0, port, port, BCM_PORT_RESOURCE_DEFAULT_SPEED, 0, 0, 0, 1};
        if (auto it = u.resource.find(port); it != u.resource.end()) {
            r = it->second;
        }
        *res = {r.flags, r.port, r.physical_port, r.speed, r.fec_type, r.phy_lane_config, r.link_training, r.lanes};
        return 0;
    });
}

int bcm_fabric_control_set(int unit, int type, int arg) {
    return bcm_call("bcm_fabric_control_set", unit, [&](UnitInit &u, const ChipFamily *, int) {
        u.fabric_control[type] = arg;
        return 0;
    });
}

int bcm_fabric_control_get(int unit, int type, int *arg) {
    if (arg == nullptr) {
        return SDK_E_PARAM;
    }
    // A type never set reads as 0 with result 0, so it cannot be told from one set to 0.
    return bcm_call("bcm_fabric_control_get", unit, [&](UnitInit &u, const ChipFamily *, int) {
        auto it = u.fabric_control.find(type);
        *arg = it != u.fabric_control.end() ? it->second : 0;
        return 0;
    });
}

int bcm_cosq_gport_handle_get(int unit, int gport_type, bcm_cosq_gport_info_t *info) {
    if (info == nullptr) {
        return SDK_E_PARAM;
    }
    return bcm_call("bcm_cosq_gport_handle_get", unit, [&](UnitInit &u, const ChipFamily *, int) {
        // The type goes above bit 23 and the low 24 bits of cosq below: type 2 with cosq 5 gives
        // 0x02000005. The caller must fill info->cosq beforehand, as it is an input.
        info->out_gport = (gport_type << 24) | (info->cosq & 0xffffff);
        record(u, "bcm_cosq_gport_handle_get type %d in %d cosq %d -> 0x%x", gport_type, info->in_gport, info->cosq,
               info->out_gport);
        return 0;
    });
}

int bcm_cosq_gport_sched_set(int unit, int gport, int cosq, int mode, int weight) {
    // Nothing is validated or applied; the call log is the only trace of the arguments.
    return bcm_call("bcm_cosq_gport_sched_set", unit, [&](UnitInit &u, const ChipFamily *, int) {
        record(u, "bcm_cosq_gport_sched_set gport 0x%x cosq %d mode %d weight %d", gport, cosq, mode, weight);
        return 0;
    });
}

int bcm_fabric_link_thresholds_pipe_set(int unit, int fifo_type, int pipe, uint32_t flags, uint32_t count,
                                        const int *types, const int *values) {
    // Null arrays are allowed when count is 0; both lists are then logged as empty.
    if (count != 0 && (types == nullptr || values == nullptr)) {
        return SDK_E_PARAM;
    }
    return bcm_call("bcm_fabric_link_thresholds_pipe_set", unit, [&](UnitInit &u, const ChipFamily *, int) {
        // The strings from int_list live until the end of this full expression, which is long
        // enough for record to format them.
        record(u, "bcm_fabric_link_thresholds_pipe_set fifo %d pipe %d flags %u types %s values %s", fifo_type, pipe,
               flags, int_list(types, count).c_str(), int_list(values, count).c_str());
        return 0;
    });
}

int bcm_fabric_link_thresholds_attach(int unit, int fifo_type, uint32_t links_count, const int *links) {
    if (links_count != 0 && links == nullptr) {
        return SDK_E_PARAM;
    }
    return bcm_call("bcm_fabric_link_thresholds_attach", unit, [&](UnitInit &u, const ChipFamily *fam, int) {
        // The whole list is checked before anything is logged, so one bad link leaves no trace of
        // the call.
        for (uint32_t i = 0; i < links_count; i++) {
            if (links[i] < 0 || links[i] >= max_links(fam)) {
                return SDK_E_PORT;
            }
        }
        // Only the ends of the list are logged: links 4, 5, 9 give "links 3 first 4 last 9", and
        // an empty list gives -1 for both.
        record(u, "bcm_fabric_link_thresholds_attach fifo %d links %u first %d last %d", fifo_type, links_count,
               links_count != 0 ? links[0] : -1, links_count != 0 ? links[links_count - 1] : -1);
        return 0;
    });
}

// Does not use unit_call, but keeps its order: injected failure first, then the unit. Copy and
// array index are optional outputs and always 0; on failure no output is written.
int parse_memory_name(int unit, soc_mem_t *mem, const char *name, int *copyno, unsigned *array_index) {
    if (mem == nullptr || name == nullptr) {
        return SDK_E_PARAM;
    }
    if (int rc = sdk::fault("parse_memory_name", unit)) {
        return rc;
    }
    if (!soc_unit_valid(unit)) {
        return SDK_E_UNIT;
    }
    sdk::MemDef def;
    if (!sdk::mem_by_name(unit, name, &def)) {
        return SDK_E_NOT_FOUND;
    }
    *mem = static_cast<soc_mem_t>(def.id);
    if (copyno != nullptr) {
        *copyno = 0;
    }
    if (array_index != nullptr) {
        *array_index = 0;
    }
    return 0;
}

int soc_mem_array_write(int unit, soc_mem_t mem, unsigned array_index, int copyno, int index, const void *entry) {
    if (entry == nullptr || index < 0 || mem < 0) {
        return SDK_E_PARAM;
    }
    return unit_call("soc_mem_array_write", unit, [&](UnitInit &u, const ChipFamily *, int) {
        sdk::MemDef def;
        if (!sdk::mem_by_id(unit, static_cast<uint32_t>(mem), &def)) {
            return SDK_E_BADID;
        }
        // A view of the multicast table writes the table's entry.
        uint32_t at = 0;
        // From here on, def and at name the place to write, which for a view differs from the
        // caller's mem and index.
        if (!sdk::mcast_resolve(unit, mem, array_index, index, &at, &def)) {
            return SDK_E_PARAM;
        }
        // The length comes from def only after the view is resolved. The entry must supply that
        // many 32-bit words: for def.words of 3, 12 bytes are read from it.
        std::vector<uint32_t> words(def.words);
        memcpy(words.data(), entry, words.size() * sizeof(uint32_t));
        int rc = sdk::mem_write(unit, def.id, at, words);
        // Only a successful write is logged, with the caller's index rather than the resolved one,
        // and just the first word of the data. The copy number appears nowhere else.
        if (rc == 0) {
            record(u, "soc_mem_array_write %s[%d] array %u copy %d 0x%x", def.name.c_str(), index, array_index, copyno,
                   words.empty() ? 0u : words[0]);
        }
        return rc;
    });
}

int sdk_test_unit_state(int unit, sdk_test_unit_state_t *out) {
    if (out == nullptr) {
        return -1;
    }
    // The test calls from here on use with_unit directly, so injected failures do not affect them.
    int rc = sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        *out = {};
        out->reset_done = u.reset_done;
        out->soc_done = u.soc_done;
        out->bcm_done = u.bcm_done;
        out->soc_inits = u.soc_inits;
        out->bcm_inits = u.bcm_inits;
        out->modid = u.modid;
        out->scache_registered = u.scache_registered;
        for (const auto &[port, on] : u.port_enabled) {
            // Entries stored as disabled are skipped, and the range test keeps the index within
            // four 64-bit words. Port 70 sets bit 6 of word 1.
            if (on && port >= 0 && port < 256) {
                out->ports_enabled[port / 64] |= 1ull << (port % 64);
            }
        }
        return 0;
    });
    return rc == 0 ? 0 : -1;
}

// For a missing unit the lambda does not run and the count stays 0, the same answer as for an
// empty log.
size_t sdk_test_call_count(int unit) {
    size_t n = 0;
    sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        n = u.calls.size();
        return 0;
    });
    return n;
}

int sdk_test_call_line(int unit, size_t i, char *buf, size_t len) {
    if (buf == nullptr || len == 0) {
        return -1;
    }
    int rc = sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        // The first index past the end gives -1, so a caller can read lines from 0 upwards until
        // the call fails.
        if (i >= u.calls.size()) {
            return -1;
        }
        // A line too long for buf is cut but still terminated, and the result is 0 all the same.
        snprintf(buf, len, "%s", u.calls[i].c_str());
        return 0;
    });
    return rc == 0 ? 0 : -1;
}

void sdk_test_reset_calls(int unit) {
    sdk::with_unit(unit, [](UnitInit &u, const ChipFamily *, int) {
        u.calls.clear();
        return 0;
    });
}

int sdk_test_unit_features(int unit, uint32_t features) {
    return sdk::with_unit(unit,
                          [&](UnitInit &, const ChipFamily *, int) {
                              // Done inside with_unit so that soc_control is indexed only for a
                              // unit that was found.
                              soc_control[unit]->features = features;
                              return 0;
                          }) == 0
               ? 0
               : -1;
}

}  // extern "C"
