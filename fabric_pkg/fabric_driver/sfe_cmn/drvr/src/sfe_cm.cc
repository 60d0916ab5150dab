// The card-manager client: connection, registration for card objects, and
// the card-level work of each card-object notification (insertion bring-up,
// removal).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "fabric_quenby_soc.h"
#include "sfe_cards.h"
#include "sfe_errmsg.h"
#include "sfe_info.h"
#include "sfe_pdlib.h"
#include "sfe_start.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

// Keeps the driver's card records in step with what the card manager reports for this rack.
// sfe_cm_init creates the handle, installs the callbacks and asks for a connection; the connect
// callback then registers for card objects, and the registration answer either settles the session
// or starts it over. From then on each notification is split into card objects that are validated,
// mapped from physical to logical slot, and turned into a removal or a bring-up. Connection flags,
// presence masks and card records live in the shared kolvane_info_p, which must be set before any
// of this runs.
constexpr int kTp = SFE_TP_CM;
const tickr_time_t kThirtySec = {30, 0};
constexpr size_t kCardNameLen = 20;

sfe_svc_conn_t &cm_conn() { return kolvane_info_p->svc_conn[SFE_SVC_CM]; }

// Back to connect pending with the retry timer running.
void cm_reset_to_connect_pending() {
    // Stopping the timer before starting it makes this repeatable: the disconnect and
    // failed-registration paths may both run it for one lost session, and the result is still one
    // 30-second timer and cleared flags.
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = cm_conn();
    tickr_stop(&c.retry_timer);
    c.register_pending = 0;
    k->cm_registered = 0;
    c.connect_pending = 1;
    k->cm_connected = 0;
    c.retry_count = 0;
    tickr_start(&c.retry_timer, &kThirtySec);
}

// What the validity check of one card object yields.
struct CardObject {
    // A fabric card sets both flags, while a line card sets is_valid alone. With both false the
    // numeric fields keep their zeros, so slot 0 in a later trace can simply mean that the object
    // was rejected.
    bool is_fabric = false;
    bool is_valid = false;
    int32_t phy_slot = 0;
    int32_t card_type = 0;
    int32_t pd_card_type = 0;
};

// A card name as the traces show it: at most 20 characters.
struct Name {
    char text[kCardNameLen + 1];
    explicit Name(const cm_card_info_t &o) {
        // The precision also bounds how much of o.name is read, so a name that fills its field
        // without a terminator is not read past 20 characters. The extra byte of text holds the
        // terminator.
        snprintf(text, sizeof text, "%.*s", static_cast<int>(kCardNameLen), o.name);
    }
};

CardObject validate(const cm_card_info_t &o) {
    kolvane_info_t *k = kolvane_info_p;
    // Every early return hands back this all-false result, so missing fields and a foreign rack
    // look the same to handle_object. The present flags are tested before the values they cover,
    // because a field without its flag carries no meaning.
    CardObject r;
    const cm_card_location_t &loc = o.location;
    const bool loc_present = loc.present || loc.slot_present || loc.rack_present;
    if (!loc_present || !loc.rack_present) return r;
    if (loc.rack != static_cast<int32_t>(k->rack_num)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 0, "dd", "Object's rack %d not mine (%d)\n", loc.rack,
                    static_cast<int>(k->rack_num));
        return r;
    }
    if (!loc.slot_present) return r;
    const int32_t slot = loc.slot;
    // The fabric check comes first, so a slot it accepts is never tried as a line-card slot, even
    // when the card in it turns out to be of the wrong type.
    if (fabric_hal_verify_phy_slot_num_fc(slot, k->rack_type) == 1) {
        if (!o.card_type_present || !o.name_present) return r;
        // On a single-board system the slot alone decides, and any card type found there passes as
        // fabric. The platform card type is not copied for fabric cards; handle_object takes it
        // from the object after checking its present flag.
        if (o.card_type == SFE_CM_CARD_TYPE_FC || fabric_hal_is_single_board_system()) {
            r.is_fabric = r.is_valid = true;
            r.phy_slot = slot;
            r.card_type = o.card_type;
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 1, "dsd", "Not fabric type %d (%s) in slot %d\n", o.card_type, Name(o).text,
                        slot);
        }
    } else if (fabric_hal_verify_phy_slot_num_lc(slot) == 1) {
        // A line card needs all three fields because the HAL check judges the type, platform type
        // and name together.
        if (o.card_type_present && o.name_present && o.pd_card_type_present) {
            if (sfe_hal_is_valid_line_card(static_cast<uint32_t>(o.card_type), static_cast<uint32_t>(o.pd_card_type),
                                           Name(o).text)) {
                r.is_valid = true;
                r.phy_slot = slot;
                r.card_type = o.card_type;
                r.pd_card_type = o.pd_card_type;
            } else {
                SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 2, "ddsd",
                            "Not line card type %d-%d (%s) in slot %d, sfe_hal_is_valid_line_card check failure\n",
                            o.card_type, o.pd_card_type, Name(o).text, slot);
            }
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 3, "d", "Not line card info in msg, slot %d\n", slot);
        }
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 4, "dd", "Not fabric card in slot %d rack_type %d\n", slot,
                    static_cast<int>(k->rack_type));
    }
    return r;
}

// A fatal step of the insertion: trace, record, raise and end the process.
[[noreturn]] void insertion_failed(int32_t code, const char *reason) {
    // The code is recorded before the message is raised, and exit does not return, so callers need
    // no cleanup or return path after this call.
    sfe_set_exit_code(code);
    zeb_errmsg(zeb_msg_rec_kolvane_err_drv_init_getfn(), ZEB_SEV_ERR, reason, static_cast<uint32_t>(code));
    exit(code);
}

void insertion_bringup(sfe_card_ctx_t *card, uint32_t slot, int32_t card_type, int32_t pd_card_type) {
    kolvane_info_t *k = kolvane_info_p;
    const uint32_t pd = static_cast<uint32_t>(pd_card_type);
    // The record is filled before any hardware step. Setting powered here is what makes a repeated
    // powered-on state skip the bring-up in card_state_event.
    card->slot = slot;
    card->powered = 1;
    card->card_type = static_cast<uint32_t>(card_type);
    card->pd_card_type = pd;
    // Put back after a removal, which cleared its units' valid bits: without them again,
    // every power-on request of its units would be refused.
    if (card->is_card_removed) sfe_asic_instance_valid_mask_renew();
    card->is_card_removed = 0;
    // Present from now on, so that its removal is taken.
    k->card_presence_mask |= 1u << slot;
    // Both masks hold one bit per logical slot, so slot 3 is 0x8. This one additionally requires
    // the platform type to be a fabric card type.
    if (sfe_is_fc_pd_card_type(pd)) k->fc_presence_mask |= 1u << slot;
    // A failure here is traced and the bring-up goes on, unlike the class, HAL, IRQM, RSX and RASQ
    // steps below, which end the process.
    if (int32_t rc = sfe_hal_set_card_soc_properties(pd); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 5, "sdd", "SFE %s failed: rc [0x%x], pd_card_type 0x%x\n",
                    "sfe_hal_set_card_soc_properties", rc, pd);
    }
    uint32_t n = 0;
    // When the HAL cannot give a count, the card is recorded with zero ASICs and the per-unit loop
    // below does nothing.
    card->num_sfe_asics = fabric_hal_num_sfe_asics_per_card(pd, &n) == 0 ? n : 0;
    (void)sfe_core_hooks.build_eids(slot, card->card_type, pd);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 6, "sd", "%s: Calling update_asic_id_for_logical_fc_slot for log_slot %d \n",
                 "sfe_fabric_card_oir_notify_action", slot);
    sfe_update_asic_id_for_logical_fc_slot(slot);
    uint32_t asic_class = 0;
    // The ASIC class selects the HAL, so it has to be known before sfe_asic_hal_init and before
    // every later step that takes asic_class.
    if (int32_t rc = fabric_hal_get_sfe_asic_class(pd, &asic_class); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 7, "sddd",
                    "%s : SFE fabric_hal_get_sfe_asic_class..failed for slot %d rc [0x%x], pd_card_type 0x%x\n",
                    "sfe_fabric_card_oir_notify_action", slot, rc, pd);
        insertion_failed(SFE_EXIT_ASIC_CLASS, "Failed to get asic_class info");
    }
    card->asic_class = asic_class;
    if (uint64_t rc = sfe_asic_hal_init(asic_class); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 8, "sddd",
                    "%s : SFE sfe_asic_hal_init..failed for slot %d rc [0x%x], asic_class %d\n",
                    "sfe_fabric_card_oir_notify_action", slot, static_cast<uint32_t>(rc), asic_class);
        insertion_failed(SFE_EXIT_HAL_INIT, "Failed to init HAL Infa");
    }
    sfe_hal_set_drvr_asic_class(asic_class);
    (void)sfe_core_hooks.asic_ctx_init(asic_class);
    // The registration info is stored in the card record before the IRQM step below, and it is
    // read again on every bring-up because the new card may have another class.
    sfe_asic_hal_dxq_get_registration_info(asic_class, &card->irqm_reg_info);
    const uint32_t first = sfe_first_unit_of_slot(slot);
    // Units of a slot are consecutive: a first unit of 4 and two ASICs prepare units 4 and 5. The
    // second bound keeps the index inside the device array when the slot's range would run past
    // its end.
    for (uint32_t u = first; u < first + card->num_sfe_asics && u < SFE_MAX_UNITS; u++) {
        sfe_device_links_prepare(u);
        sfe_asic_hal_get_max_links(asic_class, &k->device[u].max_links);
    }
    // Power-up comes after the links and link limits of the card's units are prepared, and before
    // the interrupt, RSX and RASQ setup.
    sfe_hal_card_power_up_hdlr(card->card_type, pd, slot);
    uint32_t &last = k->last_asic_class[slot];
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 9, "sddd",
                 "%s Last asic class %d and                            new asic class %d and slot %d\n",
                 "sfe_fabric_card_oir_notify_action", last, asic_class, slot);
    // IRQM setup is tied to the class last seen in the slot, with 0 meaning none yet. Going from 0
    // to 5 only initialises, 5 to 5 does nothing, and 5 to 6 tears down the old setup before
    // building the new one. Because last is a reference, assigning it updates the per-slot table.
    if (last != asic_class) {
        if (last != 0) (void)sfe_core_hooks.irqm_deinit_for_devices_on_card(slot);
        last = asic_class;
        if (long rc = sfe_core_hooks.irqm_init_for_devices_on_card(slot); rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 10, "sddd",
                        "%s : SFE sfe_irqm_init..failed for slot %d rc [0x%x], asic_class %d\n",
                        "sfe_fabric_card_oir_notify_action", slot, static_cast<uint32_t>(rc), asic_class);
            insertion_failed(SFE_EXIT_IRQM_INIT, "Failed                                    to init IRQM");
        }
    }
    // RSX, and RASQ where supported, are initialised on every bring-up, even when the unchanged
    // class made the IRQM step unnecessary.
    if (long rc = sfe_core_hooks.rsx_init_for_devices_on_card(slot); rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 11, "sddd",
                    "%s : SFE sfe_rsx_init..failed for slot %d:rc [0x%x], asic_class %d \n",
                    "sfe_fabric_card_oir_notify_action", slot, static_cast<uint32_t>(rc), asic_class);
        insertion_failed(SFE_EXIT_RSX_INIT, "Failed to init RSX");
    }
    if (sfe_hal_is_rasq_supported()) {
        if (long rc = sfe_core_hooks.rasq_init_for_devices_on_card(slot, asic_class); rc != 0) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 12, "sddd",
                        "%s : SFE sfe_rasq_init..failed for slot %d:rc [0x%x], asic_class %d \n",
                        "sfe_fabric_card_oir_notify_action", slot, static_cast<uint32_t>(rc), asic_class);
            insertion_failed(SFE_EXIT_RASQ_INIT, "Failed to init RASQ");
        }
    }
}

// The card record of an object's slot; null under node scope for another card's slot.
sfe_card_ctx_t *card_of_object(const CardObject &v, uint32_t slot) {
    kolvane_info_t *k = kolvane_info_p;
    // Outside node scope the logical slot indexes the card array directly. Under node scope the
    // process serves one card, so the object's physical slot must match its own and the record is
    // always entry 0, whatever the logical slot is.
    if (!fabric_hal_is_kolvane_node_scope()) return &k->card[slot];
    if (v.phy_slot != static_cast<int32_t>(k->slot_num)) return nullptr;
    // The logical slot is learned from the object itself, before handle_object looks at the event,
    // so even an object that leads to no further action supplies it.
    k->log_slot_num = static_cast<uint8_t>(slot);
    log_slot_num_recd = 1;
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 16, "sd", "%s logical slot num %d received\n", "sfe_fabric_card_oir_notify_action",
                 static_cast<int>(slot));
    return &k->card[0];
}

// A card state of an inserted card: down states remove it, powered-on ones bring it up.
void card_state_event(const cm_card_info_t &o, const CardObject &v, sfe_card_ctx_t *card, uint32_t slot) {
    kolvane_info_t *k = kolvane_info_p;
    switch (o.card_state) {
    case 1:
    case 2:
    case 4:
    case 9:
        // Removal needs both the presence bit and the powered flag, so a down state for a card
        // that was never brought up is only traced. State 9 takes the same path as the other three
        // but passes 1 as the last argument of the removal call.
        if ((k->card_presence_mask & (1u << slot)) && card->powered) {
            (void)sfe_detected_card_removal(slot, static_cast<uint32_t>(v.card_type), o.card_state == 9 ? 1 : 0);
        } else {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 21, "sd", "SFE %s slot FC%d not in DB anyway\n",
                         "sfe_fabric_card_oir_notify_action", static_cast<int>(slot));
        }
        break;
    case 3:
    case 5:
        // Reports of states 3 and 5 can follow one another for the same card. The powered flag
        // lets the first one do the bring-up and turns the next into a trace, so a running card is
        // not initialised again.
        if (card->powered) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 22, "sd", "SFE %s slot FC%d already Powered\n",
                         "sfe_fabric_card_oir_notify_action", static_cast<int>(slot));
            break;
        }
        insertion_bringup(card, slot, v.card_type, o.pd_card_type);
        break;
    default:
        break;
    }
}

void handle_object(const cm_card_info_t &o) {
    kolvane_info_t *k = kolvane_info_p;
    const CardObject v = validate(o);
    if (!v.is_fabric) {
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 13, "dd", "SFE CM object NOT valid : slot %d cm_card_type %d\n", v.phy_slot,
                     v.card_type);
        // A valid line card is not brought up here; its platform type is handed to the HAL cache
        // under its physical slot, and handling ends.
        if (v.is_valid)
            sfe_hal_cache_info_for_lc(k->rack_type, k->pd_rack_type, v.phy_slot, static_cast<uint32_t>(v.pd_card_type));
        return;
    }
    const int32_t log = fabric_hal_phy_to_log_fc_slot(v.phy_slot, k->rack_type);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 14, "dd", "SFE CM object valid : slot %d cm_card_type %d\n", v.phy_slot,
                 v.card_type);
    // The logical slot becomes an array index and a shift count below, so a negative or too large
    // result must stop here, before the cast to unsigned.
    if (log < 0 || log >= SFE_MAX_SLOTS) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 15, "dd", "SFE CM object slot %d has no logical slot (%d)\n", v.phy_slot, log);
        return;
    }
    const uint32_t slot = static_cast<uint32_t>(log);
    sfe_card_ctx_t *card = card_of_object(v, slot);
    if (card == nullptr) return;
    if (!o.event_present) return;
    // Removal is decided before the card state and platform type are required, so a removal object
    // that lacks them still takes effect. The presence bit makes a removal for an absent card a
    // no-op.
    if (o.event == SFE_CM_EVENT_REMOVED) {
        if (k->card_presence_mask & (1u << slot)) {
            SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 17, "ddd", "Fabric card removed. rack:%x :Slot: FC%d Card Type: 0x%x\n",
                         static_cast<int>(k->rack_num), static_cast<int>(slot), v.card_type);
            (void)sfe_detected_card_removal(slot, static_cast<uint32_t>(v.card_type), 0);
        }
        return;
    }
    if (!o.card_state_present || !o.pd_card_type_present) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 18, "d", "CM->SFE. Slot: %d no pd_ card_state or card_type.no action\n",
                    static_cast<int>(slot));
        return;
    }
    // Zero would pass the present check above yet names no card type, and the bring-up derives the
    // ASIC count and class from this value.
    if (o.pd_card_type == 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 19, "d", "CM->SFE. Slot: %d pd_card_type is TYPE_NONE,no action\n",
                    static_cast<int>(slot));
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 20, "ddddd",
                 "CM->SFE Fabric card insert event. rack/slot %X/FC%d CardType: 0x%x pd_card_type %d state %d\n",
                 static_cast<int>(k->rack_num), static_cast<int>(slot), v.card_type, o.pd_card_type, o.card_state);
    // The state is stored even when card_state_event has no case for it, so the record follows the
    // last insert object that passed the checks.
    card->card_state = static_cast<uint32_t>(o.card_state);
    card_state_event(o, v, card, slot);
}

}  // namespace

extern "C" {

// Set to 1 in card_of_object once an object for this node's own slot has supplied the logical slot
// number; nothing here sets it back.
FABRIC_API uint8_t log_slot_num_recd = 0;

long sfe_cm_init(loopa_t *loop) {
    sfe_svc_conn_t &c = cm_conn();
    cm_hdl_t h = nullptr;
    int rc = cm_handle_create(&h, loop, nullptr);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 23, "D", "Failed to create handle for cm server: 0x%lx\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        sfe_set_exit_code(SFE_EXIT_CM_HANDLE);
        return rc;
    }
    c.handle = h;
    // All callbacks are in place before cm_connect, so no event of the new connection can arrive
    // without a handler.
    cm_set_connect_callback(h, sfe_cm_connect_cb);
    cm_set_disconnect_callback(h, sfe_cm_disconnect_cb);
    cm_set_object_registered_callback(h, sfe_cm_registered_cb);
    cm_set_notify_object_data_callback(h, sfe_cm_notify_cb);
    cm_set_object_unregistered_callback(h, sfe_cm_unregistered_cb);
    cm_set_error_callback(h, sfe_cm_error_cb);
    rc = cm_connect(h, nullptr);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 24, "D", "SFE CM Client: Unable to connect to cm server: 0x%lx\n",
                    static_cast<uint64_t>(static_cast<int64_t>(rc)));
        sfe_set_exit_code(SFE_EXIT_CM_CONNECT);
        return 1;
    }
    // The connection is completed by sfe_cm_connect_cb, so a return of 0 means that the request
    // was accepted, not that the link is up. The timer started here covers the wait.
    cm_reset_to_connect_pending();
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 25, "", "kolvane request to setup a NEXI connection to CM.\n");
    return 0;
}

void sfe_cm_connect_cb(cm_hdl_t handle, int status, void *) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = cm_conn();
    if (status != 0) {
        if (k->cm_connect_count > 4) {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 26, "d", "kolvane connection to CM failed after %d retries.", 5);
        } else {
            SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 27, "d", "kolvane client connection to CM failed [0x%x].\n", status);
        }
        // The retry timer and connect_pending are left as they were, so the session stays in its
        // pending state after a failed attempt.
        return;
    }
    // The same timer serves two waits in turn: it is stopped here for the connection and started
    // again below for the registration answer.
    tickr_stop(&c.retry_timer);
    c.connect_pending = 0;
    k->cm_connected = 1;
    k->cm_connect_count++;
    c.retry_count = 0;
    cm_client_hello_t hello;
    memset(&hello, 0, sizeof hello);
    hello.name_present = 1;
    snprintf(hello.name, sizeof hello.name, "%s", program_invocation_short_name);
    (void)cm_client_hi(handle, &hello);
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 28, "", "kolvane client registration request to CM.\n");
    cm_object_reg_req_t req;
    // Clearing the request leaves every other object type unregistered, so card info is the only
    // one asked for.
    memset(&req, 0, sizeof req);
    req.sub[CM_REG_CARD_INFO].reg = 1;
    (void)cm_object_register(handle, &req, nullptr);
    c.register_pending = 1;
    k->cm_registered = 0;
    tickr_start(&c.retry_timer, &kThirtySec);
}

void sfe_cm_disconnect_cb(cm_hdl_t, int status, void *) {
    if (status == 0) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 29, "", "kolvane CM client disconnected.");
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 30, "d", "kolvane CM client disconnect failed [%x]. Disconnect anyway!",
                    status);
    }
    // Both outcomes end in the same state, because the session is treated as gone even when the
    // disconnect reports an error.
    cm_reset_to_connect_pending();
}

void sfe_cm_registered_cb(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t length, int status, void *) {
    kolvane_info_t *k = kolvane_info_p;
    sfe_svc_conn_t &c = cm_conn();
    // The timer is left running and register_pending stays set, so the registration still counts
    // as unanswered.
    if (status != 0) return;
    tickr_stop(&c.retry_timer);
    // The length test guards the read of answer->status: an answer shorter than four bytes counts
    // as a refusal, as does a null one.
    const bool registered = answer != nullptr && length >= sizeof(int32_t) && answer->status == 0;
    if (registered) {
        c.register_pending = 0;
        k->cm_registered = 1;
        c.retry_count = 0;
        SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 31, "", "kolvane registers for card OIR notifications.\n");
        return;
    }
    // One attempt: the retry timer brings the next, the main loop is never held.
    (void)cm_disconnect(handle, nullptr);
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 32, "", "kolvane CM client registration failed. Exit driver");
    cm_reset_to_connect_pending();
}

void sfe_cm_notify_cb(cm_hdl_t, const cm_notify_t *notification, uint32_t, int, void *) {
    if (notification != nullptr && notification->card_info_present) {
        sfe_fabric_card_oir_notify_action(notification);
    } else {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 33, "", "SFE received notification without card info from CM.\n");
    }
}

void sfe_cm_unregistered_cb(cm_hdl_t, const cm_object_reg_resp_t *, uint32_t, int, void *) {
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 34, "", "Unregister kolvane as CM client.\n");
}

void sfe_cm_error_cb(cm_hdl_t, int error) {
    SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 35, "d", "FSDB CM received generic error 0%x.\n", error);
}

void sfe_fabric_card_oir_notify_action(const cm_notify_t *n) {
    // A null array is accepted when the count is 0, since the loop then reads nothing. The checks
    // made by sfe_cm_notify_cb are repeated because this function can also be called directly.
    if (n == nullptr || !n->card_info_present || (n->card_info == nullptr && n->num_card_info != 0)) {
        SFE_TRC_ERR(SFE_TRC_MAIN, kTp + 36, "", "SFE CM has no card Info\n");
        return;
    }
    SFE_TRC_INFO(SFE_TRC_MAIN, kTp + 37, "sd", "CM->SFE %s recvd %d \n", "sfe_fabric_card_oir_notify_action",
                 static_cast<int>(n->num_card_info));
    // Objects are handled in array order within this call, so a fatal bring-up ends the process
    // before the later ones are looked at.
    for (uint32_t i = 0; i < n->num_card_info; i++) handle_object(n->card_info[i]);
}

// Brings up slot 0 without any card-manager object: presence is announced first, then power-up is
// requested, and both results are ignored.
void sfe_card_oir(void) {
    (void)sfe_detected_card_presence(0, SFE_CM_CARD_TYPE_FC, 0x420830);
    (void)sfe_card_power_up(0);
}

}  // extern "C"
