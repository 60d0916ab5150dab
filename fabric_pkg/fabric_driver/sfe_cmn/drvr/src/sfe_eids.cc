// Equipment ids of a fabric card's ASICs and their die-temperature sensors,
// read from the inventory description of the card's board at insertion.
#include "sfe_eids.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fabric_quenby_private.h"
#include "sfe_info.h"
#include "sfe_trace.h"
#include "trevant.h"

namespace {

constexpr int kTp = SFE_TP_EIDS;
constexpr uint32_t kNoValue = 0xfffe;
constexpr uint8_t kTsiSensor = 8;
constexpr uint8_t kTsiTemperature = 25;

static_assert(sizeof(brz_eid_t) == sizeof(sfe_brz_eid_storage_t), "an equipment id fills its storage");

brz_eid_t *as_brz(sfe_brz_eid_storage_t *s) { return reinterpret_cast<brz_eid_t *>(s); }

const char *error_text(int rc) { return strerror(rc); }

// How one child entry left the sensor walk: on to the next, stopped with a
// code, or failed at once (the walk's count is then not taken).
enum SensorStep { kSensorNext, kSensorStop, kSensorFail };

// The die a sensor's name is of, or -1.
int die_of(const char *name) {
    int die = -1;
    for (int d = 0; d < SFE_TEMP_SENSORS_PER_CARD && die < 0; d++) {
        char pattern[16];
        snprintf(pattern, sizeof pattern, "FE_%d Die", d);
        if (strstr(name, pattern) != nullptr) {
            die = d;
        }
    }
    return die;
}

// A temperature sensor is taken when it is of a die and the card has room for it.
bool temp_sensor_chosen(const inv_eid_t &child, const inv_eid_data_t *data, uint32_t position, uint32_t *found) {
    const int die = die_of(data->name);
    if (die < 0) {
        SFE_TRC_INFO(SFE_TRC_FM, kTp + 1, "s", "SFE_FM_INFO: did not find temp eids, it is %s\n", data->name);
        return false;
    }
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 2, "d", "SFE_FM_INFO: Found FE_%d Die\n", die);
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 3, "ddddd",
                 "SFE_FM_INFO: Temp Sensor #%d has tsi_count %d, driver_id %d, pd_data1 0x%x, pd_data2 %d\n",
                 static_cast<int>(position), static_cast<int>(child.tsi_count), static_cast<int>(data->driver_id),
                 data->pd_data1, static_cast<int>(data->pd_data2));
    if (position >= SFE_TEMP_SENSORS_PER_CARD) return false;
    (*found)++;
    return true;
}

// The sensor's id and data into the card's record; the conversion's code.
int store_sensor(sfe_card_ctx_t *card, const inv_eid_t &child, uint16_t c, const inv_eid_data_t *data,
                 uint32_t position) {
    sfe_temp_sensor_t &s = card->sensor[position];
    brz_eid_t *eid = as_brz(&s.eid);
    sfe_fm_cleanup_eid_tsi(eid);
    int crc = inv_util_convert_eid_to_brz_eid(child, eid);
    if (crc != INV_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 4, "ds",
                    "SFE_FM_ERROR: Failed to convert eid to brz eid for sensor %d, error: %s\n", static_cast<int>(c),
                    error_text(crc));
        return crc;
    }
    eid->rack = kNoValue;
    eid->slot = static_cast<uint32_t>(
        fabric_hal_log_to_phy_fc_slot(static_cast<int32_t>(card->slot), kolvane_info_p->rack_type));
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 5, "s", "SFE_FM_INFO: Dumping read brz eid %s\n",
                 inv_util_dump_brz_eid_to_string(*eid));
    s.pd_data1 = data->pd_data1;
    s.pd_data2 = data->pd_data2;
    s.valid = 1;
    return crc;
}

SensorStep sensor_child(inv_xml_t *xml, const inv_eid_t &child, uint16_t c, sfe_card_ctx_t *card, uint32_t position,
                        uint32_t *found, int *code) {
    if (child.tsi_count == 0 || child.tsi_count > INV_TSI_MAX) return kSensorNext;
    const inv_tsi_level_t &level = child.tsi[child.tsi_count - 1];
    if (level.type != kTsiSensor) return kSensorNext;
    inv_eid_data_t *data = nullptr;
    int rc = inv_parser_get_eid_data(xml, &data, child);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 0, "ds", "SFE_FM_ERROR: Failed to get eid data for sensor eid# %d  error: %s\n",
                    static_cast<int>(c), error_text(rc));
        *code = rc;
        return kSensorFail;
    }
    if (data == nullptr) return kSensorNext;
    if (level.subtype == kTsiTemperature && temp_sensor_chosen(child, data, position, found)) {
        const int crc = store_sensor(card, child, c, data, position);
        if (crc != INV_OK) {
            free(data);
            *code = crc;
            return kSensorStop;
        }
    }
    free(data);
    return kSensorNext;
}

// The ASIC a module's name is of by the plug-in's patterns, or -1.
int asic_of(const char *const *pattern, const char *name) {
    int match = -1;
    for (int a = 0; a < SFE_TEMP_SENSORS_PER_CARD && match < 0; a++) {
        if (pattern[a] != nullptr && strstr(name, pattern[a]) != nullptr) {
            match = a;
        }
    }
    return match;
}

// The board's own id, from its first ASIC entry.
void take_board_eid(const inv_eid_t &entry) {
    sfe_fm_cleanup_eid_tsi(&brz_eid);
    brz_eid = brz_eid_t{};
    if (inv_util_convert_eid_to_brz_eid(entry, &brz_eid) == INV_OK) {
        brz_eid.rack = kNoValue;
        brz_eid.slot = kNoValue;
    }
}

// The board's ASIC entry p: its id stored and its sensors read, the entry's
// child tree left in *children. false stops the walk with *last.
bool build_asic_eid(inv_xml_t *xml, const inv_eid_t &entry, uint16_t p, sfe_card_ctx_t *card,
                    const char *const *pattern, inv_eid_t **children, int *asics, uint64_t *last) {
    inv_eid_data_t *data = nullptr;
    int rc = inv_parser_get_eid_data(xml, &data, entry);
    if (rc != 0 || data == nullptr) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 11, "ds", "ERR: Failed to get eid data for SFE eid# %d, error: %s\n",
                    static_cast<int>(p), error_text(rc != 0 ? rc : ENOENT));
        *last = static_cast<uint64_t>(rc != 0 ? rc : ENOENT);
        return false;
    }
    const int match = asic_of(pattern, data->name);
    if (match < 0) {
        SFE_TRC_INFO(SFE_TRC_FM, kTp + 12, "s", "did not find sfe eids, it is %s\n", data->name);
        free(data);
        return true;
    }
    free(data);
    static const char *const kFound[SFE_TEMP_SENSORS_PER_CARD] = {"Found asic 0\n", "Found asic 1\n", "Found asic 2\n",
                                                                  "Found asic 3\n", "Find asic 4\n",  "Found asic 5\n"};
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 13, "s", "%s", kFound[match]);
    (*asics)++;
    brz_eid_t *id = as_brz(&card->eid[p]);
    sfe_fm_cleanup_eid_tsi(id);
    *id = brz_eid_t{};
    int crc = inv_util_convert_eid_to_brz_eid(entry, id);
    if (crc != INV_OK) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 19, "ds", "ERR: Failed to convert eid to brz eid%d, error: %s\n",
                    static_cast<int>(p), error_text(crc));
        *last = static_cast<uint64_t>(crc);
        return false;
    }
    if (p == 0) take_board_eid(entry);
    id->rack = kNoValue;
    id->slot = kNoValue;
    free(*children);
    *children = nullptr;
    uint16_t n = 0;
    rc = inv_parser_get_eid_tree(xml, 6, entry, children, &n);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 20, "s", "ERR: Failed to get eid tree error: %s\n", error_text(rc));
        *last = static_cast<uint64_t>(rc);
        return false;
    }
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 21, "d", "num child eids %d\n", static_cast<int>(n));
    *last = sfe_build_sensors_db(*children, n, card, p);
    return *last == 0;
}

}  // namespace

extern "C" {

FABRIC_API brz_eid_t brz_eid;

FABRIC_API void sfe_fm_cleanup_eid_tsi(brz_eid_t *eid) {
    if (eid != nullptr && eid->tsi_count != 0) {
        inv_util_free_brz_eid(eid);
    }
}

FABRIC_API void sfe_parse_cleanup(void *xml) {
    if (xml != nullptr) {
        inv_parser_close_xml_file(static_cast<inv_xml_t *>(xml));
    }
}

FABRIC_API uint64_t sfe_build_sensors_db(const inv_eid_t *children, uint16_t count, sfe_card_ctx_t *card,
                                         uint32_t position) {
    kolvane_info_t *k = kolvane_info_p;
    if (children == nullptr || card == nullptr) {
        return ERRK_INVALID;
    }
    inv_xml_t *xml = static_cast<inv_xml_t *>(card->inv_xml);
    int last = 0;
    uint32_t found = 0;
    for (uint16_t c = 0; c < count; c++) {
        const SensorStep step = sensor_child(xml, children[c], c, card, position, &found, &last);
        if (step == kSensorFail) return static_cast<uint64_t>(last);
        if (step == kSensorStop) break;
    }
    // A count that only grows saturates rather than wrapping to "no sensors".
    const uint32_t total = static_cast<uint32_t>(k->eids_read) + found;
    k->eids_read = static_cast<uint8_t>(total > 255 ? 255 : total);
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 6, "d", "SFE_FM_INFO: Got %d Temp sensors\n ", static_cast<int>(found));
    return static_cast<uint64_t>(last);
}

FABRIC_API uint64_t sfe_build_eids(int log_slot, uint32_t card_type, uint32_t pd_card_type) {
    (void)card_type;
    kolvane_info_t *k = kolvane_info_p;
    sfe_card_ctx_t *card = log_slot >= 0 && log_slot < SFE_MAX_SLOTS ? &k->card[log_slot] : nullptr;
    if (card == nullptr) {
        return SFE_RC_INVALID;
    }
    const char *pattern[SFE_TEMP_SENSORS_PER_CARD];
    sfe_asic_hal_sfe_asic_str(&pattern[0], &pattern[1], &pattern[2], &pattern[3], &pattern[4], &pattern[5]);
    const int pi_hw_type = fabric_hal_is_single_board_system() ? 3 : 6;
    inv_parser_init(k->main_loopa);
    inv_xml_t *xml = inv_parser_open_xml_file(5, pi_hw_type, pd_card_type, "");
    if (xml == nullptr) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 7, "dd", "ERR: Failed to parse xml file for pi_hw_type %d, pd_hw_type %d\n",
                    pi_hw_type, static_cast<int>(pd_card_type));
        return 22;
    }
    card->inv_xml = xml;
    uint16_t count = 0;
    inv_eid_t *list = nullptr;
    int rc = inv_parser_get_eid_by_type_subtype(xml, 6, 9, 41, &count, &list);
    if (rc != 0) {
        SFE_TRC_ERR(SFE_TRC_FM, kTp + 8, "s", "ERR: Failed to get eids for sfe, error: %s\n", error_text(rc));
        sfe_parse_cleanup(xml);
        card->inv_xml = nullptr;
        return static_cast<uint64_t>(rc);
    }
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 9, "d", "SFE modules eid count = %d\n", static_cast<int>(count));
    uint64_t last = 0;
    int asics = 0;
    inv_eid_t *children = nullptr;
    for (uint16_t p = 0; p < count; p++) {
        // The card keeps six ids: a seventh ASIC entry is traced and not stored.
        if (p >= SFE_TEMP_SENSORS_PER_CARD) {
            SFE_TRC_ERR(SFE_TRC_FM, kTp + 10, "d", "ERR: SFE eid# %d beyond the card's ids, not stored\n",
                        static_cast<int>(p));
            break;
        }
        if (!build_asic_eid(xml, list[p], p, card, pattern, &children, &asics, &last)) break;
    }
    // The description is closed whether or not every entry was read.
    sfe_parse_cleanup(xml);
    card->inv_xml = nullptr;
    SFE_TRC_INFO(SFE_TRC_FM, kTp + 22, "d", "SFE Controllers eid count = %d\n", asics);
    sfe_fm_cleanup_eid_tsi(&brz_eid);
    brz_eid.tsi_list = nullptr;
    free(children);
    free(list);
    return last;
}

}  // extern "C"
