// The card-manager client: rack and card inventory into the rack and card
// records, end of inventory, and the restart the supervision tick asks for.
#define FSDBAGG_TP_BASE 120
#include <errno.h>
#include <string.h>

#include "fsdbagg_internal.h"

extern "C" {
// Runs one connection to the card manager and turns what arrives into calls on the rack and card
// records. fsdbagg_cm_init creates the handle, sets the callbacks and connects; connect_cb then
// registers for racks, cards and the end of inventory, and notifications pass through notify_cb to
// fsdbagg_cm_notify, which picks the handler. The cm_connected flag in the router record carries
// the state: connect_cb sets it, and a failed connect, a disconnect or a lost registration clears
// it. fsdbagg_cm_reset starts over with a fresh handle.
cm_hdl_t fsdbagg_cm_hdl;
}

namespace {

fsdb_router_db &router() { return fsdbagg_router_info_db; }

// A text field of the card manager, terminated within its size.
template <size_t N>
const char *text_of(uint8_t present, const char (&field)[N], char (&buf)[N]) {
    buf[0] = '\0';
    if (present) {
        // A field filled to its last byte has no terminator, so at most N - 1 bytes are copied and
        // the copy is closed here: with N of 8, eight letters come out as seven. An absent field
        // gives an empty text.
        const size_t n = strnlen(field, N - 1);
        memcpy(buf, field, n);
        buf[n] = '\0';
    }
    return buf;
}

void handle_rack(const cm_rack_info_t &e) {
    if (!e.event_present || !e.rack_num_present) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "s", "FSDBAGG %s CM_RACK entry without event or rack number\n", __func__);
        return;
    }
    if (!fsdbagg_rack_in_platform(e.rack_num)) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sdd", "FSDBAGG %s CM_RACK event %d for rack %d outside the platform\n",
                      __func__, e.event, e.rack_num);
        return;
    }
    char serial[CM_MAX_NAME];
    text_of(e.serial_present, e.serial, serial);
    // An absent chassis number or state is passed on as 0, while an absent rack type goes as
    // FSDBAGG_RACK_TYPE_UNSET.
    const uint32_t chassis = e.chassis_num_present ? e.chassis_num : 0;
    const uint32_t state = e.rack_state_present ? e.rack_state : 0;
    int rc;
    switch (e.event) {
    case CM_EVENT_ADD_UPDATE:
        rc = fsdbagg_db_add_and_update_rack(e.rack_num, chassis, serial, state,
                                            e.rack_type_present ? e.rack_type : FSDBAGG_RACK_TYPE_UNSET);
        break;
    case CM_EVENT_REMOVE:
        rc = fsdbagg_cm_remove_rack(e.rack_num, chassis);
        break;
    case CM_EVENT_LOST:
        rc = fsdbagg_cm_lost_rack(e.rack_num, chassis, serial, state);
        break;
    default:
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sdd", "FSDBAGG %s CM_RACK unknown event %d rack %d\n", __func__, e.event,
                      e.rack_num);
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sddd", "FSDBAGG %s CM_RACK event %d rack %d (rc %d)\n", __func__, e.event,
                  e.rack_num, rc);
}

void handle_card(const cm_card_info_t &e) {
    const cm_card_location_t &loc = e.location;
    // A removal needs only the location. An add or update must also bring the card type and state,
    // since both are passed on without a default.
    if (!e.event_present || !loc.present || !loc.rack_present || !loc.slot_present ||
        (e.event == CM_EVENT_ADD_UPDATE && (!e.card_type_present || !e.card_state_present))) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "s", "FSDBAGG %s CM_CARD entry without event, location, type or state\n",
                      __func__);
        return;
    }
    const uint32_t rack = static_cast<uint32_t>(loc.rack);
    const uint32_t slot = static_cast<uint32_t>(loc.slot);
    // Cards are held to the bounds of the records, not to the platform's racks as in handle_rack.
    // After the unsigned casts a negative number would be very large, so this test refuses it too.
    if (rack > FSDB_MAX_RACK_NUM || slot >= FSDB_MAX_SLOTS) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sddd", "FSDBAGG %s CM_CARD event %d for r/s %d/%d outside the records\n",
                      __func__, e.event, loc.rack, loc.slot);
        return;
    }
    int rc;
    switch (e.event) {
    case CM_EVENT_REMOVE:
        rc = static_cast<int>(fsdbagg_cm_remove_card(rack, slot));
        break;
    case CM_EVENT_ADD_UPDATE: {
        const uint32_t state = static_cast<uint32_t>(e.card_state);
        // Stored ahead of the update call, so an existing rack record already holds the new state
        // when that runs. Without a rack record the store is skipped and the call is still made.
        if (fsdb_rack_db *r = fsdbagg_rack(rack); r != nullptr) r->card[slot].cm_card_state = state;
        char serial[CM_MAX_NAME];
        rc = fsdbagg_cm_add_and_update_card(
            rack, slot, static_cast<uint32_t>(e.card_type), state, text_of(e.serial_present, e.serial, serial),
            e.pd_card_type_present ? static_cast<uint32_t>(e.pd_card_type) : 0, e.hw_version_present ? e.hw_major : 0,
            e.hw_version_present ? e.hw_minor : 0);
        break;
    }
    default:
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sddd", "FSDBAGG %s CM_CARD unknown event %d r/s %d/%d\n", __func__, e.event,
                      rack, slot);
        return;
    }
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sdddd", "FSDBAGG %s CM_CARD event %d r/s %d/%d (rc %d)\n", __func__, e.event,
                  rack, slot, rc);
}

void connect_cb(cm_hdl_t handle, int status, void *) {
    if (status != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s CM CONN CB ERROR (Status=%d)\n", __func__, status);
        router().cm_connected = 0;
        return;
    }
    cm_object_reg_req_t req = {};
    req.sub[CM_REG_RACK_INFO].reg = 1;
    req.sub[CM_REG_CARD_INFO].reg = 1;
    req.sub[CM_REG_INVENTORY_DONE].reg = 1;
    if (cm_object_register(handle, &req, nullptr) != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s CM Register failed (errno=%d)\n", __func__, errno);
        return;
    }
    // Set once the registration request has gone out, not when it is granted; registered_cb clears
    // it again on a refusal.
    router().cm_connected = 1;
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG %s CM Register Initiated\n", __func__);
}

void disconnect_cb(cm_hdl_t, int status, void *) {
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s CM disconnected (status=%d)\n", __func__, status);
    router().cm_connected = 0;
}

void registered_cb(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t, int status, void *) {
    // The callback's own status comes first, then the one in the answer, and a missing answer
    // counts as -1. Success therefore needs an answer and two zeros.
    const int reg_rc = status != 0 ? status : (answer != nullptr ? answer->status : -1);
    if (reg_rc == 0) return;
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s ERROR in CM Registration(reg_rc=%d)\n", __func__, reg_rc);
    cm_disconnect(handle, nullptr);
    router().cm_connected = 0;
}

// Without its registrations the client hears nothing more: the tick restarts it.
void unregistered_cb(cm_hdl_t, const cm_object_reg_resp_t *, uint32_t, int status, void *) {
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s CM objects unregistered (status=%d)\n", __func__, status);
    router().cm_connected = 0;
}

// An error reported here is only traced; cm_connected keeps its value, so it brings on no restart
// by itself.
void error_cb(cm_hdl_t, int error) {
    FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s CM error %d\n", __func__, error);
}

void notify_cb(cm_hdl_t, const cm_notify_t *notification, uint32_t, int, void *) {
    // fsdbagg_cm_notify reads its argument at once, so a null one is stopped here.
    if (notification != nullptr) fsdbagg_cm_notify(notification);
}

}  // namespace

// A rack the platform has a chassis for; other numbers get no record.
bool fsdbagg_rack_in_platform(uint32_t rack) {
    // Two ranges are accepted, with a possible gap between them: LCC racks from 0 up to the
    // platform's count, which is itself excluded, and FCC racks from FSDB_FIRST_FCC_RACK. With 4
    // LCCs, racks 0 to 3 pass the first test.
    return rack < fabric_hal_max_num_lcc() ||
           (rack >= FSDB_FIRST_FCC_RACK && rack < fabric_hal_fcc_rack_end() && rack <= FSDB_MAX_RACK_NUM);
}

void fsdbagg_cm_notify(const cm_notify_t *n) {
    switch (n->obj_type) {
    case CM_OBJ_RACK_INFO:
        if (n->rack_info_present && n->rack_info != nullptr)
            for (uint32_t i = 0; i < n->num_rack_info; i++) handle_rack(n->rack_info[i]);
        break;
    case CM_OBJ_CARD_INFO:
        if (n->card_info_present && n->card_info != nullptr)
            for (uint32_t i = 0; i < n->num_card_info; i++) handle_card(n->card_info[i]);
        break;
    case CM_OBJ_INVENTORY_DONE:
        FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "sd", "FSDBAGG %s CM inventory done (ha_role %d)\n", __func__,
                      router().ha_role);
        // Set before the standby is activated, so that the activation already finds the inventory
        // complete. In other roles nothing more happens here.
        router().cm_inv_done = 1;
        if (router().ha_role == FSDB_HA_ROLE_STANDBY) fsdbagg_standby_activate();
        break;
    default:
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s unexpected object type %d\n", __func__, n->obj_type);
        break;
    }
}

int fsdbagg_cm_init(void) {
    if (cm_handle_create(&fsdbagg_cm_hdl, fsdbagg_loopa, nullptr) != 0) {
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sd", "FSDBAGG %s handle create ERROR (err=%d)\n", __func__, errno);
        fsdbagg_cm_hdl = nullptr;
        return FSDBAGG_ERR_CM_HANDLE;
    }
    // The callbacks have to be in place before cm_connect, because the outcome arrives through
    // connect_cb. A return of 0 means that the connect was started, not that it succeeded.
    cm_set_connect_callback(fsdbagg_cm_hdl, connect_cb);
    cm_set_disconnect_callback(fsdbagg_cm_hdl, disconnect_cb);
    cm_set_object_registered_callback(fsdbagg_cm_hdl, registered_cb);
    cm_set_notify_object_data_callback(fsdbagg_cm_hdl, notify_cb);
    cm_set_object_unregistered_callback(fsdbagg_cm_hdl, unregistered_cb);
    cm_set_error_callback(fsdbagg_cm_hdl, error_cb);
    if (cm_connect(fsdbagg_cm_hdl, nullptr) != 0) {
        // The handle stays: the tick's restart replaces it.
        FSDBAGG_TRACE(FSDBAGG_HOST_ERR, "sD", "FSDBAGG %s connect ERROR (err=0x%lx)\n", __func__,
                      static_cast<uint64_t>(errno));
        return FSDBAGG_ERR_CM_CONNECT;
    }
    return 0;
}

// Destroys the old handle, if there is one, before a new one is made, and clears the pointer so
// that it cannot be destroyed twice. cm_connected is 0 from here until connect_cb sets it again. A
// failure is raised as well as returned, and a later call can try again.
int fsdbagg_cm_reset(void) {
    FSDBAGG_TRACE(FSDBAGG_HOST_INFO, "s", "FSDBAGG SRVR %s ", __func__);
    if (fsdbagg_cm_hdl != nullptr) cm_handle_destroy(fsdbagg_cm_hdl);
    fsdbagg_cm_hdl = nullptr;
    router().cm_connected = 0;
    const int rc = fsdbagg_cm_init();
    if (rc != 0) fsdbagg_raise_cm_init_failure("CM init failed on CM reset", static_cast<uint32_t>(rc));
    return rc;
}
