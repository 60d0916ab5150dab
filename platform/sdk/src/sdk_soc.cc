// The SDK's device layer over the device model (sdk_soc.h): the units'
// control records, their devices' creation and removal, register reads by
// id; and the hooks through which the model reaches the SDK's own engines
// (sdk_model_hooks.h), registered when this library is loaded.
#include <stdio.h>

#include <algorithm>
#include <mutex>

#include "sdk_api.h"
#include "sdk_bsl.h"
#include "sdk_diag.h"
#include "sdk_model.h"
#include "sdk_model_hooks.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sdk_stats.h"
#include "sdk_test.h"

namespace sdk {
namespace {

// Before the model's lock: the RX loss-of-signal application's thread may be waiting for it.
void stop_threads() { rxlos_reset(); }

// Under the model's lock, before the model forgets its devices.
void reset_state() {
    for (int unit = 0; unit < SOC_MAX_NUM_DEVICES; unit++) {
        soc_control[unit] = nullptr;
    }
    link_err_reset();
    mcast_reset();
    sdk_test_stats_reset();
    sdk_test_shell_input(nullptr);
    sdk_test_logfile(nullptr);
}

constexpr sdk_model_hooks_t kHooks = {SDK_MODEL_HOOKS_VERSION, mcast_dma_read, mcast_dma_written, stop_threads,
                                      reset_state};

// At load, before any unit can exist.
__attribute__((constructor)) void register_hooks() {
    if (sdk_model_hooks_register(&kHooks) != 0) {
        fprintf(stderr, "sdk: the device model refused the SDK's hooks\n");
    }
}

}  // namespace
}  // namespace sdk

extern "C" {

soc_control_t *soc_control[SOC_MAX_NUM_DEVICES];

int soc_cm_init(void) { return sdk::fault("soc_cm_init", -1); }

int soc_cm_device_supported(uint16_t dev_id, uint8_t) { return dev_id != 0 ? 0 : SDK_E_UNAVAIL; }

int soc_cm_device_create_id(uint16_t dev_id, uint16_t rev_id, void *cookie, int unit) {
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES) {
        return SDK_E_UNIT;
    }
    if (int rc = sdk::fault("soc_cm_device_create_id", unit)) {
        return rc;
    }
    if (soc_cm_device_supported(dev_id, static_cast<uint8_t>(rev_id)) != 0) {
        return SDK_E_UNAVAIL;
    }
    sdk::ModelLock lock;
    soc_control_t *control = nullptr;
    if (int rc = sdk::device_create(unit, dev_id, rev_id, cookie, &control)) {
        return rc;
    }
    soc_control[unit] = control;
    return unit;
}

int soc_cm_device_init(int unit, soc_cm_device_vectors_t *vectors) {
    if (vectors == nullptr) {
        return SDK_E_PARAM;
    }
    if (int rc = sdk::fault("soc_cm_device_init", unit)) {
        return rc;
    }
    return sdk::device_init(unit, vectors);
}

int soc_cm_device_destroy(int unit) {
    if (int rc = sdk::fault("soc_cm_device_destroy", unit)) {
        return rc;
    }
    sdk::ModelLock lock;
    if (unit >= 0 && unit < SOC_MAX_NUM_DEVICES) {
        soc_control[unit] = nullptr;
    }
    if (int rc = sdk::device_destroy(unit)) {
        return rc;
    }
    sdk::mcast_unit_gone(unit);
    sdk::stats_unit_gone(unit);
    return 0;
}

int soc_reg_above_64_get(int unit, soc_reg_t reg, int port, int index, soc_reg_above_64_val_t data) {
    (void)port;
    (void)index;
    if (data == nullptr) {
        return SDK_E_PARAM;
    }
    if (int rc = sdk::fault("soc_reg_above_64_get", unit)) {
        return rc;
    }
    sdk::RegDef def;
    if (!soc_unit_valid(unit)) {
        return SDK_E_UNIT;
    }
    if (reg < 0 || !sdk::reg_by_id(unit, static_cast<uint32_t>(reg), &def)) {
        return SDK_E_BADID;
    }
    uint8_t bytes[SOC_REG_ABOVE_64_MAX_SIZE_U32 * 4] = {};
    uint32_t len = std::min<uint32_t>(def.bytes(), sizeof bytes);
    if (int rc = sdk::reg_read_bytes(unit, def.addr, bytes, len)) {
        return rc;
    }
    for (uint32_t w = 0; w < (len + 3) / 4; w++) {
        data[w] = static_cast<uint32_t>(bytes[4 * w]) | static_cast<uint32_t>(bytes[4 * w + 1]) << 8 |
                  static_cast<uint32_t>(bytes[4 * w + 2]) << 16 | static_cast<uint32_t>(bytes[4 * w + 3]) << 24;
    }
    return 0;
}

}  // extern "C"
