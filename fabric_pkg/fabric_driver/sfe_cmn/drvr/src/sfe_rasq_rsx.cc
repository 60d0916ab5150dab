// Registrations with the register-access service and the fault-recovery
// library, the forced register access lent to the first and the reset
// requests of the second.
#include "sfe_rasq_rsx.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "rasq.h"
#include "rsx.h"
#include "sfe_asic.h"
#include "sfe_info.h"
#include "sfe_irqm.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_RASQ_RSX;
constexpr uint32_t kRasqVersion = 5;

uint32_t g_device_ids[SFE_MAX_UNITS];
char g_device_names[SFE_MAX_UNITS][RASQ_NAME_LEN];

uint32_t asics_per_card() { return kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC; }

// The card of a slot and its first unit (slot 0 under node scope).
// The registrations run at the card's insertion, before any of its units is
// up: they take every unit the card holds (num_sfe_asics), not the count of
// units up so far (asic_count, 0 then), or no unit would ever be registered.
sfe_card_ctx_t *card_units(int slot, uint32_t *first) {
    if (fabric_hal_is_kolvane_node_scope()) {
        *first = 0;
        return &kolvane_info_p->card[0];
    }
    *first = slot >= 0 ? static_cast<uint32_t>(slot) * asics_per_card() : 0;
    return slot >= 0 ? sfe_get_card_ctx(static_cast<uint32_t>(slot)) : nullptr;
}

int read_if_usable(int unit, uint64_t addr, int size, int count, void *out) {
    return unit >= 0 && sfe_core_hooks.is_asic_instance_valid(static_cast<uint32_t>(unit))
               ? sfe_rasq_reg_forced_get(unit, addr, size, count, out)
               : 0;
}

int write_if_usable(uint32_t unit, uint64_t addr, uint32_t size, uint32_t count, const void *in) {
    return sfe_core_hooks.is_asic_instance_valid(unit) ? sfe_rasq_reg_forced_set(unit, addr, size, count, in) : 0;
}

int ready() { return 0; }

// The checks of an outside caller's request; 0 or 11.
int check_request(uint32_t unit, uint32_t size, uint32_t count, const void *buf) {
    if (unit >= SFE_MAX_UNITS || size < 4 || size > 252 || size % 4 != 0 || count > SFE_RASQ_MAX_COUNT ||
        (count != 0 && buf == nullptr)) {
        return SFE_RC_INVALID;
    }
    return 0;
}

uint64_t rasq_register(sfe_card_ctx_t *card) {
    kolvane_info_t *k = kolvane_info_p;
    for (uint32_t i = 0; i < SFE_MAX_UNITS; i++) {
        g_device_ids[i] = i;
        snprintf(g_device_names[i], sizeof g_device_names[i], "SFE%d", static_cast<int>(i));
    }
    rasq_drv_info_t r{};
    r.asic_type = card->irqm_reg_info.rasq_asic_type;
    r.loop = k->main_loopa;
    r.num_devices = SFE_MAX_UNITS;
    r.device_ids = g_device_ids;
    r.device_names = g_device_names;
    r.read = read_if_usable;
    r.write = write_if_usable;
    r.ready = ready;
    r.blocks = card->irqm_reg_info.rasq_blocks;
    r.forced_get = sfe_rasq_reg_forced_get;
    r.forced_set = sfe_rasq_reg_forced_set;
    r.forced = 1;
    r.field_blocks = card->irqm_reg_info.rasq_field_blocks;
    r.version = kRasqVersion;
    void *handle = nullptr;
    int rc = rasq_drv_init(&r, &handle);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "d", "RASQ registration failed: Error (0x%x)\n", rc);
        return static_cast<uint64_t>(static_cast<int64_t>(rc));
    }
    k->rasq_registered = 1;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 1, "", "\nsfe_rasq_init: rasq registration - SUCCESS\n");
    return 0;
}

bool unit_in_exception(uint32_t unit) { return sfe_asic_state_get(unit) == SFE_ASIC_STATE_EXCEPTION; }

}  // namespace

extern "C" {

FABRIC_API uint32_t prev_asic_class;
FABRIC_API extern const char *const sfe_rsx_req_name[3] = {"SFE_RSX_RESET_NIL", "SFE_RSX_RESET_HARD",
                                                           "SFE_RSX_RESET_POWER_ON"};

FABRIC_API uint64_t sfe_rasq_init_for_devices_on_card(int slot, int asic_class) {
    kolvane_info_t *k = kolvane_info_p;
    uint32_t first = 0;
    sfe_card_ctx_t *card = card_units(slot, &first);
    if (card == nullptr) {
        return SFE_RC_INVALID;
    }
    for (uint32_t unit = first; unit < first + card->num_sfe_asics && unit < SFE_MAX_UNITS; unit++) {
        if (k->rasq_registered != 1) {
            uint64_t rc = rasq_register(card);
            if (rc != 0) {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "D", "sfe_rasq_init failed: Error (0x%lx)\n",
                            static_cast<unsigned long>(rc));
                return rc;
            }
            prev_asic_class = static_cast<uint32_t>(asic_class);
            return 0;
        }
        if (prev_asic_class == static_cast<uint32_t>(asic_class)) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 3, "",
                         "\nsfe_rasq_init: No registration required-> new asic class and prev asic class are same\n ");
            return 0;
        }
        sfe_rasq_update_t update{card->irqm_reg_info.rasq_asic_type, card->irqm_reg_info.rasq_blocks,
                                 card->irqm_reg_info.rasq_field_blocks, unit};
        uint32_t rc = sfe_hal_rasq_drv_update(&update, unit);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "d", "sfe_hal_rasq_drv_update failed: Error (0x%x)\n", rc);
            return rc;
        }
    }
    return 0;
}

FABRIC_API int sfe_rasq_reg_forced_get(int unit, uint64_t address, int size, int count, void *out) {
    if (unit < 0 || size < 0 || count < 0 ||
        check_request(static_cast<uint32_t>(unit), static_cast<uint32_t>(size), static_cast<uint32_t>(count), out) !=
            0) {
        return SFE_RC_INVALID;
    }
    const uint32_t u = static_cast<uint32_t>(unit);
    if (kolvane_info_p->device[u].is_valid != 1) {
        return SFE_RC_FAILURE;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(u);
    const uint32_t cls = card != nullptr ? card->asic_class : 0;
    uint8_t *dst = static_cast<uint8_t *>(out);
    int rc = 0;
    for (int i = 0; i < count; i++) {
        if (unit_in_exception(u)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "d", "sfe_rasq_reg_forced_get : Device (%d) access failed \n", unit);
            return SFE_RC_FAILURE;
        }
        uint8_t *buf = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(size)));
        if (buf == nullptr) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 6, "s", "%s: Failed to allocate memory!\n", "sfe_rasq_reg_forced_get");
            return SFE_RC_NO_MEMORY;
        }
        uint8_t len = static_cast<uint8_t>(size);
        rc = static_cast<int>(sfe_read_register(static_cast<uint8_t>(u), address, &len, buf, cls));
        memcpy(dst, buf, static_cast<size_t>(size));
        free(buf);
        address += static_cast<uint64_t>(size);
        dst += size;
    }
    return rc;
}

FABRIC_API int sfe_rasq_reg_forced_set(uint32_t unit, uint64_t address, uint32_t size, uint32_t count, const void *in) {
    if (check_request(unit, size, count, in) != 0) {
        return SFE_RC_INVALID;
    }
    if (kolvane_info_p->device[unit].is_valid != 1) {
        return SFE_RC_FAILURE;
    }
    sfe_card_ctx_t *card = sfe_card_of_unit(unit);
    const uint32_t cls = card != nullptr ? card->asic_class : 0;
    const uint8_t *src = static_cast<const uint8_t *>(in);
    int rc = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (unit_in_exception(unit)) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "d", "sfe_rasq_reg_forced_set : Device (%d) access failed\n",
                        static_cast<int>(unit));
            return SFE_RC_FAILURE;
        }
        uint8_t *buf = static_cast<uint8_t *>(calloc(1, size));
        if (buf == nullptr) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "s", "%s: Failed to allocate memory!\n", "sfe_rasq_reg_forced_set");
            return SFE_RC_NO_MEMORY;
        }
        memcpy(buf, src, size);
        rc = static_cast<int>(
            sfe_write_register(static_cast<uint8_t>(unit), address, static_cast<uint8_t>(size), buf, cls));
        free(buf);
        address += size;
        src += size;
    }
    return rc;
}

FABRIC_API int sfe_rsx_asic_reset_req(void *device, int reset_type) {
    sfe_device_ctx_t *dev = static_cast<sfe_device_ctx_t *>(device);
    if (dev == nullptr) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 9, "", "sfe_rsx_asic_reset_req: asic_ctx is NULL \n");
        return SFE_RC_INVALID;
    }
    const uint32_t unit = dev->unit;
    kolvane_log_event(static_cast<int>(unit), SFE_EVENT_RSX_RESET, reset_type,
                      static_cast<int>(sfe_asic_state_get(unit)), static_cast<uint64_t>(pthread_self()));
    if (sfe_asic_state_get(unit) != SFE_ASIC_STATE_NORMAL) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 10, "d", "sfe_rsx_asic_reset_req: ASIC %d is not in normal state \n",
                    static_cast<int>(unit));
        return SFE_RC_NOT_NORMAL;
    }
    int init_type = 0;
    if (reset_type == RSX_RESET_HARD) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 11, "d", "sfe_rsx_asic_reset_req: Hard reset ASIC %d to recover from error.\n",
                    static_cast<int>(unit));
        init_type = SFE_ASIC_INIT_HARD_RESET;
    } else if (reset_type == RSX_RESET_POWER_ON) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 12, "d",
                    "sfe_rsx_asic_reset_req: Power On reset ASIC %d to recover from error.\n", static_cast<int>(unit));
        init_type = SFE_ASIC_INIT_PON_RESET;
    } else {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 13, "", "sfe_rsx_asic_reset_req: INVALID reset_type \n");
        return SFE_RC_INVALID;
    }
    // The library learns whether the request was taken.
    return static_cast<int>(
        sfe_reset_recover_asics(static_cast<int>(dev->asic_id.log_slot_num), 1ull << unit, init_type));
}

FABRIC_API uint64_t sfe_rsx_init(loopa_t *loop, int unit) {
    sfe_device_ctx_t *dev = unit >= 0 ? sfe_get_device_ctx(static_cast<uint32_t>(unit)) : nullptr;
    sfe_card_ctx_t *card = unit >= 0 ? sfe_card_of_unit(static_cast<uint32_t>(unit)) : nullptr;
    if (dev == nullptr || card == nullptr) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 14, "", "sfe_rsx_init: desc_p is NULL \n");
        return SFE_RC_INVALID;
    }
    const uint32_t cls = card->asic_class;
    if (cls < sizeof dev->rsx_registered && dev->rsx_registered[cls]) {
        SFE_TRC_INFO(SFE_TRC_RSX, kTp + 15, "dd", "sfe_rsx_init: is already registered for ASIC (%d) asic_class %d.\n",
                     unit, static_cast<int>(cls));
        return 0;
    }
    rsx_driver_info_t r{};
    r.count = card->irqm_reg_info.rsx_count;
    r.unit = static_cast<uint32_t>(unit);
    r.node_id = kolvane_info_p->node_id;
    r.ctx = dev;
    r.ctx_aux = dev;
    r.reg_get = sfe_dxq_asic_access_get;
    r.reg_set = sfe_dxq_asic_access_set;
    r.tree_info = card->irqm_reg_info.rsx_tree_info;
    r.loop = loop;
    r.reset_req = sfe_rsx_asic_reset_req;
    r.reserved = card->irqm_reg_info.rsx_reserved;
    void *handle = nullptr;
    int rc = rsx_driver_init(&r, &handle);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_RSX, kTp + 16, "dd", "sfe_rsx_init: rsx_driver_init() for ASIC (%d) failed.. rc = %d \n",
                    unit, rc);
        return SFE_RC_FAILURE;
    }
    if (cls < sizeof dev->rsx_registered) {
        dev->rsx_registered[cls] = 1;
    }
    SFE_TRC_INFO(SFE_TRC_RSX, kTp + 17, "dd",
                 "sfe_rsx_init:  RSX registration for ASIC (%d) SUCCESS - asic_class (%d)\n", unit,
                 static_cast<int>(cls));
    return 0;
}

FABRIC_API uint64_t sfe_rsx_init_for_devices_on_card(int slot) {
    uint32_t first = 0;
    sfe_card_ctx_t *card = card_units(slot, &first);
    if (card == nullptr) {
        return SFE_RC_INVALID;
    }
    for (uint32_t unit = first; unit < first + card->num_sfe_asics && unit < SFE_MAX_UNITS; unit++) {
        uint64_t rc = sfe_rsx_init(kolvane_info_p->main_loopa, static_cast<int>(unit));
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

}  // extern "C"
