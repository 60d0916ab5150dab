// Die temperatures of the ASICs: readings through the SDK, the report test
// of the poll, the sensor data records, and the sensor service with its two
// client slots and the monitors' requests.
#include "sfe_senq.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "fabric_quenby_private.h"
#include "sdk_shr.h"
#include "sdk_temp.h"
#include "sfe_hooks.h"
#include "sfe_trace.h"

namespace {

constexpr int kTp = SFE_TP_SENQ;
constexpr uint32_t kSlots = SFE_MAX_SLOTS;
constexpr uint32_t kPerCardMax = SFE_TEMP_SENSORS_PER_CARD;
constexpr uint32_t kValueKind = 6;
constexpr uint32_t kDataKind = 16;
constexpr uint32_t kPollOper = 3;
constexpr uint32_t kParentType = 8;
constexpr uint32_t kRegiForTypes = 1;

static_assert(sizeof(senq_sensor_data_t) <= sizeof(sfe_senq_data_storage_t), "a sensor data record fits its storage");
static_assert(sizeof(brz_eid_t) == sizeof(sfe_brz_eid_storage_t), "an equipment id fills its storage");

kolvane_info_t &info() { return *kolvane_info_p; }

brz_eid_t *eid_of(sfe_temp_sensor_t *s) { return reinterpret_cast<brz_eid_t *>(&s->eid); }

void poll_timer_start() { tickr_start(&info().senq_sensor_poll_timer, timer_const_1_sec_fcn()); }
void poll_timer_stop() { tickr_stop(&info().senq_sensor_poll_timer); }

// Cards and sensors per card of the readings and lookups, by rack type; 0 cards for another rack type.
void reading_scan(uint32_t *cards, uint32_t *per_card) {
    const uint32_t rt = info().rack_type;
    *cards = rt == 0 ? 6 : rt == 1 ? 12 : 0;
    *per_card = rt == 0 ? SFE_ASICS_PER_CARD_LCC : SFE_ASICS_PER_CARD_FCC;
}

// Calls f(card, slot, sensor, unit) for every valid sensor of a powered card of the scan.
template <class F>
void for_each_sensor(uint32_t cards, uint32_t per_card, F &&f) {
    for (uint32_t c = 0; c < cards && c < kSlots; c++) {
        sfe_card_ctx_t &card = info().card[c];
        if (card.powered != 1) continue;
        for (uint32_t s = 0; s < per_card && s < kPerCardMax; s++) {
            if (card.temp_sensor[s].valid != 1) continue;
            if (!f(c, s, card.temp_sensor[s], c * per_card + s)) return;
        }
    }
}

// The slot of a client handle; -1 when it has none.
int slot_of(const senq_client_t *client) {
    for (int i = 0; i < SFE_NUM_SENQ_CLIENTS; i++)
        if (client != nullptr && info().senq_client[i].hdl == client) return i;
    return -1;
}

bool any_client() {
    for (const sfe_senq_client_slot_t &s : info().senq_client)
        if (s.hdl != nullptr) return true;
    return false;
}

void free_copies(std::vector<brz_eid_t> &copies) {
    for (brz_eid_t &e : copies) inv_util_free_brz_eid(&e);
}

}  // namespace

extern "C" {

senq_sensor_data_t *sfe_senq_records(void) { return reinterpret_cast<senq_sensor_data_t *>(info().senq_sensor_data); }

// ---- Readings and reports ----

int sfe_senq_server_read_sensor_data(void) {
    uint32_t cards = 0, per = 0;
    reading_scan(&cards, &per);
    for_each_sensor(cards, per, [](uint32_t, uint32_t, sfe_temp_sensor_t &s, uint32_t unit) {
        if (unit >= SFE_MAX_UNITS || info().device[unit].is_valid != 1) return true;
        bcm_switch_temperature_monitor_t mon[SDK_TEMP_MONITORS] = {};
        int count = 0;
        const sfe_sdk_step_t step = sfe_sdk_step(unit, [&] {
            return bcm_switch_temperature_monitor_get(static_cast<int>(unit), SDK_TEMP_MONITORS, mon, &count);
        });
        if (!step.ok() || count <= 0) {
            const int rv = step.rv;
            SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 0, "dsdd",
                        "SFE_SENQ_ERROR: Failed to read to temperaturefor unit %d %s ctx_rx = %d temp_monitor_count = "
                        "%d\n",
                        static_cast<int>(unit), _shr_errmsg[rv <= 0 && rv >= SDK_E_LIMIT ? -rv : SDK_ERRMSG_COUNT - 1],
                        static_cast<int>(step.ctxrc), count);
            return true;
        }
        uint32_t sum = 0;
        for (int i = 0; i < count && i < SDK_TEMP_MONITORS; i++) sum += static_cast<uint32_t>(mon[i].curr / 10);
        s.cur_temp = s.temp = sum / static_cast<uint32_t>(count);
        s.value_kind = kValueKind;
        return true;
    });
    return 0;
}

int sfe_senq_server_dump_sensors_data(void) {
    int scanned = 0;
    for_each_sensor(kSlots, kPerCardMax, [&](uint32_t c, uint32_t s, sfe_temp_sensor_t &t, uint32_t) {
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 1, "dddd",
                     "SFE_SENQ_INFO: Slot %d  Slice %d, Sensor %d, Temperature %d \260C\n", static_cast<int>(c),
                     static_cast<int>(s), static_cast<int>(t.pd_data2), static_cast<int>(t.temp));
        return true;
    });
    for (uint32_t c = 0; c < kSlots; c++) scanned += info().card[c].powered == 1;
    return scanned;
}

bool sfe_senq_server_is_update_needed(sfe_temp_sensor_t *s) {
    if (s->poll_intvl == 0) {
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 2, "", "SFE_SENQ_INFO: no polling intvl set so no action needed\n");
        return false;
    }
    if (++s->poll_count < s->poll_intvl) return false;
    s->poll_count = 0;
    const uint32_t dist = s->temp > s->last_reported ? s->temp - s->last_reported : s->last_reported - s->temp;
    if (dist < s->delta) return false;
    s->last_reported = s->temp;
    return true;
}

uint64_t sfe_senq_server_copy_sensor_data(sfe_temp_sensor_t *s, senq_sensor_data_t *rec) {
    if (s == nullptr || rec == nullptr) return ERRK_INVALID;
    memset(rec, 0, sizeof *rec);
    (void)inv_util_copy_brz_eid_to_brz_eid(eid_of(s), &rec->eid);
    s->data_kind = kDataKind;
    rec->status = 1;
    rec->data_kind = kDataKind;
    rec->value = s->temp;
    rec->value_kind = s->value_kind;
    rec->unit = 9;
    rec->scale = 0;
    rec->time = static_cast<uint64_t>(time(nullptr));
    rec->present = SENQ_DATA_EID | SENQ_DATA_VALUE | SENQ_DATA_VALUE_KIND | SENQ_DATA_DATA_KIND | SENQ_DATA_STATUS |
                   SENQ_DATA_TIME | SENQ_DATA_UNIT | SENQ_DATA_SCALE;
    return 0;
}

void sfe_senq_server_free_tsi_mem(senq_sensor_data_t *records, uint32_t count) {
    for (uint32_t i = 0; records != nullptr && i < count; i++) {
        if (records[i].eid.tsi_list != nullptr) inv_util_free_brz_eid(&records[i].eid);
    }
}

int sfe_senq_server_send_notify_msg(senq_sensor_data_t *records, uint32_t count) {
    const senq_notify_msg_t msg{records, count};
    int result = 0;
    for (const sfe_senq_client_slot_t &slot : info().senq_client) {
        if (slot.hdl == nullptr || !slot.registered || !slot.poll_configured) continue;
        const int rc = senq_notify_sensor_data(static_cast<senq_client_t *>(slot.hdl), &msg);
        if (rc != 0) {
            SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 3, "d", "SFE_SENQ_ERROR: notify sensor data nexi failed, nexi_rc: %d\n",
                        rc);
            result = rc;
        }
    }
    sfe_senq_server_free_tsi_mem(records, count);
    return result;
}

void sfe_senq_server_sensor_poll_timer_hdlr(void) {
    kolvane_info_t *k = kolvane_info_p;
    if (k == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 4, "", "SFE_SENQ_ERROR: Found Null sensor data in driver_info_p\n");
        return;
    }
    if (k->is_hw_env == 0) return;
    poll_timer_stop();
    if (k->num_temp_sensors == 0) return;
    sfe_senq_server_read_sensor_data();
    senq_sensor_data_t *records = sfe_senq_records();
    uint32_t n = 0;
    for_each_sensor(kSlots, kPerCardMax, [&](uint32_t, uint32_t, sfe_temp_sensor_t &s, uint32_t) {
        if (n >= SFE_SENQ_RECORDS) return false;
        if (sfe_senq_server_is_update_needed(&s) && sfe_senq_server_copy_sensor_data(&s, &records[n]) == 0) n++;
        return true;
    });
    if (n > 0) sfe_senq_server_send_notify_msg(records, n);
    poll_timer_start();
}

int sfe_senq_server_send_sensors_data(uint32_t slice) {
    kolvane_info_t *k = kolvane_info_p;
    if (k == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 5, "", "SFE_SENQ_ERROR: Found Null sensor data in kolvane_info_p\n");
        return 0;
    }
    if (k->is_hw_env == 0 || k->num_temp_sensors == 0) return 0;
    sfe_senq_server_read_sensor_data();
    sfe_senq_server_dump_sensors_data();
    senq_sensor_data_t *records = sfe_senq_records();
    uint32_t n = 0;
    for_each_sensor(kSlots, kPerCardMax, [&](uint32_t, uint32_t, sfe_temp_sensor_t &s, uint32_t) {
        if (n >= SFE_SENQ_RECORDS) return false;
        if (s.poll_intvl == 0) return true;
        if (sfe_senq_server_copy_sensor_data(&s, &records[n]) == 0) n++;
        s.last_reported = s.temp;
        return true;
    });
    if (n > 0) {
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 6, "dd",
                     "SFE_SENQ_INFO: For Slice %d, Sending notify sensor data for %d sensors\n",
                     static_cast<int>(slice), static_cast<int>(n));
        sfe_senq_server_send_notify_msg(records, n);
    }
    return 0;
}

// ---- The server ----

long kolvane_init_senq_server(loopa_t *loop) {
    kolvane_info_t *k = kolvane_info_p;
    senq_server_t *server = nullptr;
    int rc = senq_server_handle_create(&server, loop, 0);
    if (rc != 0 || server == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 7, "", "SFE_SENQ_ERROR: Server Unable to create senq server handle\n");
        return rc != 0 ? rc : 1;
    }
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 8, "", "SFE_SENQ_INFO: SENQ server handle created\n");
    senq_server_set_connect_callback(server, senq_server_connect_cb);
    senq_server_set_disconnect_callback(server, senq_server_disconnect_cb);
    senq_server_set_error_callback(server, senq_server_error_cb);
    senq_server_set_eid_register_callback(server, senq_server_eid_register_cb);
    senq_server_set_eid_unregister_callback(server, senq_server_eid_unregister_cb);
    senq_server_set_eid_config_polling_callback(server, senq_server_eid_config_polling_cb);
    senq_server_set_get_sensor_info_callback(server, senq_server_get_sensor_info_cb);
    senq_served_entity_t served{};
    served.kind = 0;
    served.count = 4;
    senq_activation_t act{};
    act.ip_address = k->ip_address;
    act.ip_address_present = 1;
    act.scope = fabric_hal_is_kolvane_node_scope() ? 3 : 1;
    act.scope_present = 1;
    act.entities = &served;
    act.num_entities = 1;
    act.entities_present = 1;
    rc = senq_server_activate(server, &act);
    if (rc != 0) {
        senq_server_handle_destroy(server);
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 9, "D", "SFE_SENQ_ERROR: Unable to activate SENQ-driver service , rc %ld\n",
                    static_cast<uint64_t>(rc));
        return rc;
    }
    k->senq_server_handle = server;
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 10, "", "SFE_SENQ_INFO: SFE SENQ NEXI Service activated\n");
    return 0;
}

void senq_server_connect_cb(senq_client_t *client, int status) {
    if (status != 0) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 11, "d", "SFE_SENQ_ERROR: Error %d during senq client connection\n", status);
        return;
    }
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 12, "D", "SFE_SENQ_INFO: Successful connection by senq client, hdl %p\n",
                 static_cast<void *>(client));
    for (int i = 0; i < SFE_NUM_SENQ_CLIENTS; i++) {
        sfe_senq_client_slot_t &slot = info().senq_client[i];
        if (slot.hdl != nullptr) continue;
        slot = sfe_senq_client_slot_t{client, 0, 0};
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 13, "dD", "SFE_SENQ_INFO_A: Added senq client %d hdl %p\n", i,
                     static_cast<void *>(client));
        return;
    }
}

void senq_server_disconnect_cb(senq_client_t *client, int status) {
    if (status != 0) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 14, "d", "SFE_SENQ_ERROR: Error %d during senq client disconnection\n", status);
    } else {
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 15, "D", "SFE_SENQ_INFO: Successful disconnection by senq client, hdl %p\n",
                     static_cast<void *>(client));
    }
    const int i = slot_of(client);
    if (i >= 0) {
        info().senq_client[i] = sfe_senq_client_slot_t{};
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 16, "dD", "SFE_SENQ_INFO_B: Removed senq client %d hdl %p\n", i,
                     static_cast<void *>(client));
    }
    if (client != nullptr) {
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 17, "D", "SFE_SENQ_INFO_C: Destroy senq client hdl %p\n",
                     static_cast<void *>(client));
        senq_client_handle_destroy(client);
    }
    if (!any_client()) poll_timer_stop();
}

void senq_server_error_cb(senq_client_t *client, int error) {
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 18, "dD", "SFE_SENQ_INFO: Received SENQ client error %d, hdl %p\n", error,
                 static_cast<void *>(client));
    const int i = slot_of(client);
    if (i >= 0) info().senq_client[i] = sfe_senq_client_slot_t{};
    poll_timer_stop();
}

uint64_t sfe_senq_server_cmd_eid_register(const senq_eid_register_req_t *req) {
    if (req == nullptr || req->req_oper == nullptr || req->parent_type == nullptr || req->regi_for_types == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 19, "DDD",
                    "SFE_SENQ_ERROR: Got Invalid params, req_oper %p, parent_type %p, regi_for_types %p",
                    req != nullptr ? static_cast<const void *>(req->req_oper) : nullptr,
                    req != nullptr ? static_cast<const void *>(req->parent_type) : nullptr,
                    req != nullptr ? static_cast<const void *>(req->regi_for_types) : nullptr);
        return ERRK_INVALID;
    }
    // An empty type list has no first type to read.
    if (req->num_entity_type == 0 || req->num_entity_type >= 2 || req->parent_type[0] != kParentType ||
        req->regi_for_types[0] != kRegiForTypes) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 20, "ddd",
                    "SFE_SENQ_ERROR:Got Invalid params, entity type %d, num_entity_type %d, req oper %d",
                    req->num_entity_type != 0 ? static_cast<int>(req->parent_type[0]) : -1,
                    static_cast<int>(req->num_entity_type), static_cast<int>(req->req_oper[0]));
        return ERRK_INVALID;
    }
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 21, "ddd",
                 "SFE_SENQ_INFO: Registered for entity type %d, num_entity_type %d, req oper %d",
                 static_cast<int>(req->parent_type[0]), static_cast<int>(req->num_entity_type),
                 static_cast<int>(req->req_oper[0]));
    return 0;
}

void senq_server_eid_register_cb(senq_client_t *client, const senq_eid_register_req_t *req, uint32_t req_id) {
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 22, "D", "SFE_SENQ_INFO: Received SENQ eid register msg for client hdl %p\n",
                 static_cast<void *>(client));
    const bool ok = sfe_senq_server_cmd_eid_register(req) == 0;
    const int i = slot_of(client);
    if (ok && i >= 0) info().senq_client[i].registered = 1;
    const senq_eid_list_msg_t msg{nullptr, 0};
    senq_resp_eid_register(client, &msg, 1, ok ? 0 : -1, req_id);
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 23, "s", "SFE_SENQ_INFO: registration of envmon service %s\n",
                 ok ? "SUCCESS" : "FAILURE");
}

uint64_t sfe_senq_server_cmd_eid_unregister(const senq_eid_unregister_req_t *) {
    poll_timer_stop();
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 24, "", "SFE_SENQ_INFO: Unregistering from envmon\n");
    return 0;
}

void senq_server_eid_unregister_cb(senq_client_t *client, const senq_eid_unregister_req_t *req, uint32_t req_id) {
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 25, "D", "SFE_SENQ_INFO: Received SENQ eid unregister msg for client hdl %p\n",
                 static_cast<void *>(client));
    (void)sfe_senq_server_cmd_eid_unregister(req);
    const int i = slot_of(client);
    if (i >= 0) {
        info().senq_client[i].registered = 0;
        info().senq_client[i].poll_configured = 0;
        SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 26, "", "SFE_SENQ_INFO: SUCCESSFUL unregistered of envmon service\n");
    }
    const senq_eid_list_msg_t msg{nullptr, 0};
    senq_resp_eid_unregister(client, &msg, 1, 0, req_id);
}

uint32_t sfe_senq_server_update_poll_info(const brz_eid_t *eid, uint32_t delta, uint32_t interval, uint32_t oper) {
    if (eid == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 27, "", "SFE_SENQ_ERROR: Got Null eid\n");
        return 1;
    }
    sfe_temp_sensor_t *s = sfe_senq_server_get_sensor_info(eid, nullptr);
    if (s == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 28, "s", "SFE_SENQ_ERROR: Didn't find matching brz eid %s\n",
                    inv_util_dump_brz_eid_to_string(*eid));
        return 1;
    }
    s->poll_intvl = oper == kPollOper ? interval : 0;
    s->delta = oper == kPollOper ? delta : 0;
    s->poll_count = 0;
    return 0;
}

uint64_t sfe_senq_server_cmd_eid_config_poll(const senq_config_polling_req_t *req, const brz_eid_t *eids,
                                             uint32_t *results, uint32_t count) {
    if (req == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 29, "", "SFE_SENQ_ERROR :Got Null config poll msg\n");
        return ERRK_INVALID;
    }
    if (req->eids == nullptr || req->deltas == nullptr || req->intervals == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 30, "DDD",
                    "SFE_SENQ_ERROR: Got invalid params in config_poll msg, eid %p, delta %p, poll intvl %p\n",
                    static_cast<const void *>(req->eids), static_cast<const void *>(req->deltas),
                    static_cast<const void *>(req->intervals));
        return ERRK_INVALID;
    }
    if (req->num_eids != req->num_deltas || req->num_eids != req->num_intervals) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 31, "ddd",
                    "SFE_SENQ_ERROR: Got invalid params in config_poll msg, eid_count %d, delta_count %d, intvl_count "
                    "%d\n",
                    static_cast<int>(req->num_eids), static_cast<int>(req->num_deltas),
                    static_cast<int>(req->num_intervals));
        return ERRK_INVALID;
    }
    if (info().is_hw_env) poll_timer_start();
    uint64_t rc = 0;
    for (uint32_t i = 0; i < count && i < req->num_eids; i++) {
        results[i] = sfe_senq_server_update_poll_info(eids != nullptr ? &eids[i] : nullptr, req->deltas[i],
                                                      req->intervals[i], req->oper);
        if (results[i] != 0) rc = 1;
    }
    return rc;
}

sfe_temp_sensor_t *sfe_senq_server_get_sensor_info(const brz_eid_t *eid, uint32_t *unit) {
    if (eid == nullptr) return nullptr;
    inv_eid_t plain{};
    const int rc = inv_util_convert_brz_eid_to_eid(*eid, &plain);
    if (rc != INV_OK) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 32, "d", "SFE_CUI_ERROR: Failed to convert brz eid to eid, rc: %d\n", rc);
        return nullptr;
    }
    if (plain.tsi[plain.tsi_count - 1].subtype != SFE_SENQ_TSI_TEMPERATURE || !info().is_hw_env) return nullptr;
    uint32_t cards = 0, per = 0;
    reading_scan(&cards, &per);
    sfe_temp_sensor_t *found = nullptr;
    for_each_sensor(cards, per, [&](uint32_t c, uint32_t s, sfe_temp_sensor_t &t, uint32_t u) {
        if (brz_eid_compare_eid(eid_of(&t), eid) != 0) return true;
        found = &t;
        if (unit != nullptr) {
            *unit = u;
            SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 33, "ddd", "SFE_SENQ_INFO: found eid in slot %d, instance %d unit %d \n",
                         static_cast<int>(c), static_cast<int>(s), static_cast<int>(u));
        }
        return false;
    });
    return found;
}

uint64_t sfe_senq_server_get_active_sensors_data(const brz_eid_t *eids, senq_sensor_data_t *records, uint32_t count,
                                                 uint32_t *active) {
    if (eids == nullptr || records == nullptr || active == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 34, "DD",
                    "SFE_SENQ_ERROR: Got Null input params, brz_eids %p, sensor_data %p\n",
                    static_cast<const void *>(eids), static_cast<void *>(records));
        return ERRK_INVALID;
    }
    sfe_senq_server_read_sensor_data();
    *active = 0;
    for (uint32_t i = 0; i < count && *active < SFE_SENQ_RECORDS; i++) {
        uint32_t unit = SFE_MAX_UNITS;
        sfe_temp_sensor_t *s = sfe_senq_server_get_sensor_info(&eids[i], &unit);
        if (s == nullptr || unit >= SFE_MAX_UNITS || info().device[unit].is_valid != 1) continue;
        if (sfe_senq_server_copy_sensor_data(s, &records[*active]) == 0) (*active)++;
    }
    return 0;
}

void senq_server_eid_config_polling_cb(senq_client_t *client, const senq_config_polling_req_t *req, uint32_t req_id) {
    const uint32_t n = req != nullptr ? req->num_eids : 0;
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 35, "Dd",
                 "SFE_SENQ_INFO: Received SENQ config poll msg for client hdl %p, num_eids %d\n",
                 static_cast<void *>(client), static_cast<int>(n));
    std::vector<uint32_t> results(n, 1);
    std::vector<brz_eid_t> copies(n);
    uint64_t rc = 22;
    if (req == nullptr) {
        rc = sfe_senq_server_cmd_eid_config_poll(req, nullptr, nullptr, 0);
    } else if (req->eids != nullptr) {
        rc = 0;
        for (uint32_t i = 0; i < n; i++) {
            if (inv_util_copy_brz_eid_to_brz_eid(&req->eids[i], &copies[i]) != 0) rc = 22;
        }
        if (rc == 0) rc = sfe_senq_server_cmd_eid_config_poll(req, copies.data(), results.data(), n);
    }
    const bool ok = rc == 0;
    const int i = slot_of(client);
    if (ok && i >= 0) info().senq_client[i].poll_configured = 1;
    const senq_config_polling_resp_t resp{copies.data(), n, results.data(), n};
    senq_resp_eid_config_polling(client, &resp, 1, ok ? 0 : -1, req_id);
    if (ok) {
        senq_sensor_data_t *records = sfe_senq_records();
        uint32_t active = 0;
        const uint64_t arc = sfe_senq_server_get_active_sensors_data(copies.data(), records, n, &active);
        if (arc != 0 || active == 0) {
            SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 36, "dd",
                         "SFE_SENQ_INFO: Failed to get sensor data, rc: %d OR got num_active: %d\n",
                         static_cast<int>(arc), static_cast<int>(active));
        } else {
            SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 37, "dD",
                         "SFE_SENQ_INFO: For config poll msg, Sending notify sensor data for %d sensors to client %p\n",
                         static_cast<int>(active), static_cast<void *>(client));
            sfe_senq_server_send_notify_msg(records, active);
        }
    }
    free_copies(copies);
}

uint64_t sfe_senq_server_cmd_get_sensor_info(const brz_eid_t *eids, senq_sensor_data_t *records, uint32_t *results,
                                             uint32_t count) {
    if (eids == nullptr || records == nullptr || results == nullptr) {
        SFE_TRC_ERR(SFE_TRC_SENQ, kTp + 38, "DD", "SFE_SENQ_ERROR: Got Null input params, brz_eid %p, sensor_data %p\n",
                    static_cast<const void *>(eids), static_cast<void *>(records));
        return ERRK_INVALID;
    }
    sfe_senq_server_read_sensor_data();
    for (uint32_t i = 0; i < count; i++) {
        uint32_t unit = SFE_MAX_UNITS;
        sfe_temp_sensor_t *s = sfe_senq_server_get_sensor_info(&eids[i], &unit);
        // The records hold 36: an EID past them is answered as not found.
        results[i] = s != nullptr && unit < SFE_MAX_UNITS && i < SFE_SENQ_RECORDS &&
                             sfe_senq_server_copy_sensor_data(s, &records[i]) == 0
                         ? 0
                         : 1;
    }
    return 0;
}

void senq_server_get_sensor_info_cb(senq_client_t *client, const senq_get_sensor_info_req_t *req, uint32_t req_id) {
    const uint32_t n = req != nullptr ? req->num_eids : 0;
    SFE_TRC_INFO(SFE_TRC_SENQ, kTp + 39, "Dd",
                 "SFE_SENQ_INFO: Received SENQ get sensor info msg for client hdl %p, num eids %d\n",
                 static_cast<void *>(client), static_cast<int>(n));
    std::vector<uint32_t> results(n, 1);
    senq_sensor_data_t *records = sfe_senq_records();
    const uint32_t kept = n < SFE_SENQ_RECORDS ? n : SFE_SENQ_RECORDS;
    memset(records, 0, kept * sizeof *records);  // nothing of an earlier answer goes out again
    const uint64_t rc =
        sfe_senq_server_cmd_get_sensor_info(req != nullptr ? req->eids : nullptr, records, results.data(), n);
    const senq_sensor_info_resp_t resp{records, rc == 0 ? kept : 0, results.data(), rc == 0 ? n : 0};
    senq_resp_get_sensor_info(client, &resp, 1, rc == 0 ? 0 : -1, req_id);
    sfe_senq_server_free_tsi_mem(records, kept);
}

}  // extern "C"
