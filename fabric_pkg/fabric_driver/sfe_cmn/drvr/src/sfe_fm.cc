// The fault-manager client: registration, owner information of interrupt
// faults, and the faults and alarms of the ASICs.
#include "sfe_fm.h"

#include <stdio.h>
#include <string.h>

#include "nodeid.h"
#include "sfe_cards.h"
#include "sfe_eids.h"
#include "sfe_hooks.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_trace.h"

namespace {

// Registers the driver with the fault-manager library and turns ASIC faults and alarms into
// declarations on the handle which that registration stores in kolvane_info_p. Faults and alarms
// share one path: find where the ASIC sits, get rack and slot from a node id, build the fault id,
// fill the record, set the owner object, declare. Clearing uses the same helpers in a sequence of
// its own. sfe_fm_init has to run first, because a report with a null handle is refused, and
// because it writes the location text copied into the records. Interrupt classes get their fault
// ids through a lookup table and the same id call.
constexpr int kTp = SFE_TP_FM;

// The reason code is the index, so the order must not change: 1 is the reset threshold, 6 the
// plane mode change. Entry 4 is the one that a caller's own text can replace.
const char *const kReloadReasons[] = {"None",
                                      "Board reload on exceeding reset threshold",
                                      "Board reload as devices not up on Fabric Card",
                                      "Board Revision Reads Failed  on Fabric Card",
                                      "Power domain failure affacting all FE devices",
                                      "Retimer failure affacting FE links",
                                      "Board reload due to plane mode change",
                                      "Asic clock failure affecting FE links",
                                      "Max"};

fm_lib_hdl_t fm_handle() { return static_cast<fm_lib_hdl_t>(kolvane_info_p->fm_handle); }

// Where an ASIC sits: its instance, logical slot and rack number.
struct AsicLocation {
    uint32_t instance;
    uint32_t slot;
    uint32_t rack;
    const sfe_card_ctx_t *card;
};

AsicLocation locate(uint32_t unit) {
    const sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    // The instance is the unit's remainder within its slot: with 6 ASICs per slot, unit 8 would
    // give instance 2. Slot and rack stay 0 when the unit has no device context, and the card is
    // then the one found for slot 0.
    AsicLocation l = {unit % sfe_asics_per_slot(), 0, 0, nullptr};
    if (dev != nullptr) {
        l.slot = dev->asic_id.log_slot_num;
        l.rack = dev->asic_id.rack_num;
    }
    l.card = sfe_card_of_slot(l.slot);
    return l;
}

// Rack and slot of the ASIC's node id; 0 or the node-id library's code.
int asic_node(const AsicLocation &l, uint32_t kind, bool rack_index, uint32_t *rack, uint32_t *slot, const char *fn) {
    const kolvane_info_t *k = kolvane_info_p;
    // The base is subtracted only when the caller asks for an index and the rack type is nonzero,
    // so rack NODEID_FCC_RACK_BASE + 2 becomes 2. In the other cases the rack number goes in as it
    // is.
    const uint32_t index = rack_index && k->rack_type != 0 ? l.rack - NODEID_FCC_RACK_BASE : l.rack;
    nodeid_t id = 0;
    int rc = nodeid_create2(k->rack_type, index, kind, l.slot, l.instance, &id);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 0, "s", "%s: nodeid create failed\n", fn);
        return rc;
    }
    // Rack and slot are read back out of the encoded id, so the record holds the library's
    // numbering and not the driver's. Only the low 8 bits of the slot are kept: 0x0102 would
    // become 0x02.
    nodeid_t rack_id = 0, slot_id = 0;
    rc = nodeid_extract_fields(id, &rack_id, &slot_id, nullptr);
    // Destroyed before the result is looked at, so that the id is released on both outcomes. On an
    // error the caller's rack and slot are left untouched.
    nodeid_destroy(id);
    if (rc != 0) return rc;
    *rack = rack_id;
    *slot = slot_id & 0xffu;
    return 0;
}

// Writes what reports and clears have in common. It sets flag_count to 1, so it has to run before
// the alarm branch of report raises that to 2. A location longer than the field is cut by
// snprintf.
void fill(fm_fault_data_t &d, uint32_t state, uint32_t rack, uint32_t slot, uint32_t instance) {
    d.object = {rack, slot, instance};
    d.fault_state = state;
    d.level = 5;
    d.flag_count = 1;
    d.flags[0] = 3;
    snprintf(d.location, sizeof d.location, "%s", my_location);
}

// Acts on the board-reload tag alone; other records keep the text_count they had. The
// debug-collection hook is called from here, and so before report declares the fault.
void reload_reason(fm_fault_data_t &d, uint64_t tag, uint32_t reason, const char *text) {
    if (tag != SFE_FM_TAG_BOARD_RELOAD) return;
    sfe_core_hooks.board_reload_debug_collect();
    snprintf(d.text[0], sizeof d.text[0], "%s", sfe_fm_reload_reason(reason, text));
    d.text_count = 1;
}

// The report of a fault (alarm false) or an alarm.
int report(const char *fn, uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason,
           const char *text, bool alarm) {
    fm_lib_hdl_t h = fm_handle();
    if (h == nullptr) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 1, "sdD",
                    "%s : FM handle invalid, Failed to notify FM for Asic(%d), fault tag (%lu)\n", fn, unit, tag);
        // Nothing was declared: the caller must not count it as done.
        return SFE_RC_FAILURE;
    }
    // Checked before locate, which uses the unit to look up its device context. The handle test
    // comes first, so a bad unit with no handle returns SFE_RC_FAILURE and not SFE_RC_INVALID.
    if (unit >= SFE_MAX_UNITS) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 2, "sd", "%s: unit %d is invalid\n", fn, unit);
        return SFE_RC_INVALID;
    }
    fm_fault_data_t d;
    fm_lib_fault_data_init(&d);
    const AsicLocation l = locate(unit);
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 3, "sddds", "%s: asic: %d, unit: %d, log slot: %d, reason: %s\n", fn, l.instance,
                 unit, l.slot, sfe_fm_reload_reason(reason, text));
    // The RP kind needs all three: a fault, a known card, and a card type that is RP based. Alarms
    // and slots without a card use the FC kind.
    const uint32_t kind = !alarm && l.card != nullptr && sfe_hal_is_sfe_rp_based(l.card->card_type)
                              ? NODEID_SLOT_KIND_RP
                              : NODEID_SLOT_KIND_FC;
    uint32_t rack = 0, slot = 0;
    // This returns the node-id library's own code, so callers can see nonzero values other than
    // the SFE_RC ones.
    if (int rc = asic_node(l, kind, true, &rack, &slot, fn); rc != 0) return rc;
    const fm_fault_id_t id = fm_lib_create_fault_id(subsystem_id, type, static_cast<uint32_t>(tag));
    // An id of 0 means that none could be made. The tag is narrowed to 32 bits on the way in.
    if (id == 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 4, "", "sfe_report_fault_to_fm: Fault id is not valid\n");
        return SFE_RC_FAILURE;
    }
    // Only faults get the repeat action. It is set before anything is declared, so a failure here
    // ends the report with no declaration made.
    if (!alarm) {
        if (fm_lib_err_t rc = fm_lib_set_action_repeat(h, id, 1); rc != FM_LIB_OK) {
            SFE_TRC_ERR(SFE_TRC_FM, kTp + 5, "d", "Failed to set fault id action :rc=%d\n", static_cast<int>(rc));
            return SFE_RC_FAILURE;
        }
    }
    fill(d, state, rack, slot, l.instance);
    if (alarm) {
        d.has_extra = 1;
        uint32_t rp0 = 0;
        // The second flag counts only if the RP0 slot was found; otherwise flag_count stays at the
        // 1 that fill set.
        if (sfe_hal_get_pi_slot_for_rp0(&rp0) == 0) {
            d.flag_count = 2;
            d.flags[1] = rp0;
        }
    }
    reload_reason(d, tag, reason, text);
    // The owner object is set through the handle, separately from the declaration, so this has to
    // come before the declare of the same record.
    if (fm_lib_err_t rc = fm_lib_set_owner_comp_object_id(h, &d.object); rc != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 6, "d", "Failed to set comp obj id:rc=%d", static_cast<int>(rc));
        return SFE_RC_FAILURE;
    }
    return fm_lib_fault_declare(h, id, &d) == FM_LIB_OK ? 0 : SFE_RC_FAILURE;
}

}  // namespace

extern "C" {

// Part of each fault id built here, for reports, clears and interrupt owners alike; a new value
// changes all of those ids.
FABRIC_API uint32_t subsystem_id = 6;
FABRIC_API char my_location[32] = "";

// For reason 4 with a non-empty text the result is the caller's own pointer, so it lives only as
// long as that text. Other results are static strings. Reason 8 still hits the last entry; 9 and
// above are past the table and get the fallback, so the result is never null.
const char *sfe_fm_reload_reason(uint32_t reason, const char *text) {
    if (reason == 4 && text != nullptr && *text != '\0') return text;
    return reason < sizeof kReloadReasons / sizeof kReloadReasons[0] ? kReloadReasons[reason] : "";
}

long sfe_fm_init(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    fm_lib_err_t rc = fm_lib_init("kolvane");
    if (rc != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 10, "d", "sfe_fm_init: FM library initialization failed. Error: %d",
                    static_cast<int>(rc));
        return static_cast<long>(rc);
    }
    fm_lib_init_info_t info;
    fm_lib_init_info_init(&info);
    info.loop = loop;
    snprintf(info.component, sizeof info.component, "%s", "kolvane");
    info.default_cb = sfe_fm_dflt_cb;
    info.error_handler = sfe_fm_error_handler;
    fm_lib_hdl_t h = nullptr;
    rc = fm_lib_register(&info, "sfe_fm.xml", &h);
    if (rc != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 11, "d", "sfe_fm_init: FM library registration failed. Error: %d",
                    static_cast<int>(rc));
        return static_cast<long>(rc);
    }
    // Stored before the remaining steps, so the handle stays set even if one of them makes this
    // function return an error.
    k->fm_handle = h;
    // Failing to build or set the location is traced but does not stop the registration, unlike a
    // failure of the role or completion step, which returns the library's code.
    if (int nrc = nodeid_to_str_external(static_cast<nodeid_t>(k->node_id), my_location, sizeof my_location);
        nrc != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 12, "d", "sfe_fm_init: getting location from node_id failed. Error: %d", nrc);
    }
    if ((rc = fm_lib_set_my_location(h, my_location)) != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 13, "d", "sfe_fm_init: failed to update the location into fm rc: %d.\n",
                    static_cast<int>(rc));
    }
    (void)fm_lib_local_vm_ip_update(h, k->ip_address);
    if ((rc = fm_lib_set_owner_comp_ha_role(h, 1)) != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 14, "d", "sfe_fm_init: FM library failed to set active role. Error: %d",
                    static_cast<int>(rc));
        return static_cast<long>(rc);
    }
    // Location and role are set before this call ends the registration phase. The resync start and
    // end follow back to back, with no fault declared between them.
    if ((rc = fm_lib_registerations_complete(h, "kolvane")) != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 15, "d", "sfe_fm_init:fm_lib_registerations_complete: error=%d\n",
                    static_cast<int>(rc));
        return static_cast<long>(rc);
    }
    (void)fm_lib_fault_report_resync(h, FM_RESYNC_START);
    (void)fm_lib_fault_report_resync(h, FM_RESYNC_END);
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 16, "", "sfe_fm_init: FM registration SUCCESS\n");
    return 0;
}

uint64_t sfe_fm_dflt_cb(fm_lib_hdl_t, const fm_fault_data_t *data, uint64_t, uint64_t, const void *word5, uint64_t) {
    if (word5 == nullptr) return SFE_FM_DFLT_CB_EINVAL;
    // Missing data gives tag 0, which falls outside 1 to 14 and is traced as unknown. An unknown
    // tag still returns 0; only a null word5 is refused.
    const uint64_t tag = data != nullptr ? fm_lib_get_fault_tag(data) : 0;
    if (tag < 1 || tag > 14) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 17, "D", "sfe_fm_dflt_cb:Unknown fault tag = %ld", tag);
    }
    return 0;
}

int sfe_fm_error_handler(void) { return 0; }

void sfe_get_fm_fault_tag(uint32_t intr_class, uint64_t *tag, uint32_t *type) {
    // The columns are interrupt class, fault tag and fault type: class 5 gives tag 4 with type 11.
    // A class not listed leaves both outputs as they were, so callers must set them beforehand.
    static const struct {
        uint32_t cls;
        uint64_t tag;
        uint32_t type;
    } kMap[] = {{10, 1, 1}, {13, 2, 1}, {11, 3, 1}, {5, 4, 11}, {1, 5, 3}, {6, 6, 1}, {2, 7, 4}, {0, 8, 2}, {4, 9, 1}};
    for (const auto &m : kMap) {
        if (m.cls == intr_class) {
            *tag = m.tag;
            *type = m.type;
            return;
        }
    }
}

// The interrupt class is taken from request[1]. A class missing from the table gives an id made
// from tag 0 and type 0, the values set below.
void sfe_irqm_get_fm_get_owner_info(const uint64_t *request, uint64_t *owner) {
    const kolvane_info_t *k = kolvane_info_p;
    if (request == nullptr || owner == nullptr) return;
    uint64_t tag = 0;
    uint32_t type = 0;
    sfe_get_fm_fault_tag(static_cast<uint32_t>(request[1]), &tag, &type);
    owner[0] = fm_lib_create_fault_id(subsystem_id, type, static_cast<uint32_t>(tag));
    // The owner gets the address of the shared brz_eid and not a copy. Every successful call
    // rewrites its rack and slot with the driver's own, so the pointer stays valid after the
    // return.
    owner[1] = reinterpret_cast<uint64_t>(&brz_eid);
    brz_eid.rack = k->rack_num;
    brz_eid.slot = k->slot_num;
}

FABRIC_API int sfe_report_fault(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason,
                                const char *text) {
    return report("sfe_report_fault", tag, type, unit, state, reason, text, false);
}

// The uint16_t argument is ignored.
int sfe_fm_report_alarm(uint64_t tag, uint32_t type, uint32_t unit, uint32_t state, uint32_t reason, uint16_t,
                        const char *text) {
    return report("sfe_fm_report_alarm", tag, type, unit, state, reason, text, true);
}

FABRIC_API int sfe_clear_fault(uint64_t tag, uint32_t type, uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return SFE_RC_INVALID;
    fm_fault_data_t d;
    fm_lib_fault_data_init(&d);
    const AsicLocation l = locate(unit);
    uint32_t rack = 0, slot = 0;
    if (int rc = asic_node(l, NODEID_SLOT_KIND_FC, false, &rack, &slot, "sfe_clear_fault"); rc != 0) return rc;
    const fm_fault_id_t id = fm_lib_create_fault_id(subsystem_id, type, static_cast<uint32_t>(tag));
    if (id == 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 20, "", "sfe_clear_fault_to_fm: Fault id is not valid\n");
        return SFE_RC_FAILURE;
    }
    // Clearing is itself a declaration: the record carries SFE_FM_STATE_CLEAR under the id built
    // from the same tag and type.
    fill(d, SFE_FM_STATE_CLEAR, rack, slot, 0);
    fm_lib_hdl_t h = fm_handle();
    if (fm_lib_err_t rc = fm_lib_set_owner_comp_object_id(h, &d.object); rc != FM_LIB_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 21, "d", "Failed to set comp obj id:rc=%d", static_cast<int>(rc));
        return SFE_RC_FAILURE;
    }
    if (fm_lib_fault_declare(h, id, &d) != FM_LIB_OK) return SFE_RC_FAILURE;
    const sfe_device_ctx_t *dev = sfe_get_device_ctx(unit);
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 22, "sdddddd", "%s(): PASSED tag %d type %d unit [%d %d %d] slot %d\n ",
                 "sfe_clear_fault", static_cast<int>(tag), type, dev->asic_id.rack_num, dev->asic_id.phy_slot_num,
                 dev->asic_id.asic_instance, slot);
    return 0;
}

}  // extern "C"
