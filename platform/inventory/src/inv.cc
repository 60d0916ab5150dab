// The inventory stand-in: board descriptions from data files.
#include "inv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fabric_root.h"

namespace {

// The parser stamps these values on ASIC entities, and the query by type compares with the same
// ones, so the two stay in step.
constexpr uint8_t kAsicType = 6;
constexpr uint8_t kAsicSubtype = 9;
constexpr int kAsicKind = 41;

// One line of a description. ASIC lines leave parent at 0, and the query for ASICs selects by
// that.
struct Entity {
    inv_eid_t eid{};
    inv_eid_data_t data{};
    uint32_t parent = 0;  // 0: none
};

// Accepts the text only if all of it is a number that fits 32 bits; *out is written on success
// alone. Base 0 lets strtoul read both "16" and "0x10" as 16. The empty text needs its own test,
// because there the end pointer also rests on the terminator.
bool number(const std::string &text, uint32_t *out) {
    char *end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xffffffffu) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Stores one key=value word. The limits follow the width of the target, so the casts lose nothing:
// driver=70000 exceeds 0xffff, matches no later branch and is refused. A null type or subtype
// pointer means that the key is not allowed on this line. A repeated key overwrites the earlier
// value.
bool keyed(const std::string &word, Entity *e, uint32_t *type, uint32_t *subtype) {
    size_t eq = word.find('=');
    uint32_t v = 0;
    if (eq == std::string::npos || !number(word.substr(eq + 1), &v)) {
        return false;
    }
    std::string key = word.substr(0, eq);
    if (key == "driver" && v <= 0xffff) {
        e->data.driver_id = static_cast<uint16_t>(v);
    } else if (key == "pd1") {
        e->data.pd_data1 = v;
    } else if (key == "pd2") {
        e->data.pd_data2 = v;
    } else if (key == "type" && type != nullptr && v <= 0xff) {
        *type = v;
    } else if (key == "subtype" && subtype != nullptr && v <= 0xff) {
        *subtype = v;
    } else {
        return false;
    }
    return true;
}

// Allocates at least one element, so an empty list still gives a pointer and null can only mean
// that memory ran out. It uses calloc because the caller releases the result with free(), and
// memcpy, so T must be a plain struct.
template <class T>
T *copy_out(const std::vector<T> &v) {
    T *out = static_cast<T *>(calloc(v.empty() ? 1 : v.size(), sizeof(T)));
    if (out != nullptr && !v.empty()) {
        memcpy(out, v.data(), v.size() * sizeof(T));
    }
    return out;
}

}  // namespace

// Entities stay in file order, and the lists handed out follow it. Ids are unique across ASICs and
// sensors, as parse_entity refuses one already present, so find can stop at the first match. The
// pointer it returns holds until entities grows.
struct inv_xml_s {
    std::vector<Entity> entities;
    const Entity *find(uint32_t id) const {
        for (const Entity &e : entities) {
            if (e.eid.id == id) return &e;
        }
        return nullptr;
    }
};

namespace {

// The words of one line; a quoted name keeps its blanks. False when a quote is left open.
bool split_words(const std::string &line, std::vector<std::string> *w) {
    // Reading words drops the blanks, so the pieces of a quoted name are joined again with one
    // space each: "Fan, tray and 1" become a single word.
    std::istringstream words(line);
    bool open_quote = false;
    for (std::string t; words >> t;) {
        if (open_quote) {
            w->back() += " " + t;
        } else {
            w->push_back(t);
        }
        // A lone quote is its own first and last character, so the size test makes it open a name
        // instead of counting as closed.
        if (!open_quote && t.front() == '"' && (t.size() == 1 || t.back() != '"')) {
            open_quote = true;
        } else if (open_quote && t.back() == '"') {
            open_quote = false;
        }
    }
    if (open_quote) {
        return false;
    }
    // Quotes are removed only after the joining, which relies on them to find the end of a name.
    for (std::string &t : *w) {
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    }
    return true;
}

// The kind and ids of an "asic" or "sensor" line; false when it is neither or names an unknown parent.
bool parse_head(const inv_xml_s *xml, const std::vector<std::string> &w, Entity *e, size_t *name_at) {
    // w must hold at least one word; the reading loop skips blank lines before it calls down to
    // here.
    uint32_t parent = 0;
    if (w[0] == "asic" && w.size() >= 3 && number(w[1], &e->eid.id)) {
        e->eid.tsi_count = 1;
        e->eid.tsi[0] = {kAsicType, kAsicSubtype, {0, 0}};
        *name_at = 2;
        return true;
    }
    // The parent is searched among the entities read so far, so an ASIC's line has to come before
    // those of its sensors.
    if (w[0] == "sensor" && w.size() >= 4 && number(w[1], &parent) && number(w[2], &e->eid.id) &&
        xml->find(parent) != nullptr) {
        e->parent = parent;
        *name_at = 3;
        return true;
    }
    return false;
}

// One entity from the words of a non-empty line; false when they do not describe a new one.
bool parse_entity(const inv_xml_s *xml, const std::vector<std::string> &w, Entity *e) {
    uint32_t type = 0, subtype = 0;
    size_t name_at = 0;
    if (!parse_head(xml, w, e, &name_at)) {
        return false;
    }
    // The name needs room for its terminator, so 63 characters is the longest; a longer one is
    // refused rather than cut. The second test refuses an id that is already taken.
    if (w[name_at].size() >= INV_NAME_LEN || xml->find(e->eid.id) != nullptr) {
        return false;
    }
    for (size_t i = name_at + 1; i < w.size(); i++) {
        // Only entities with a parent take type and subtype. On an ASIC line the null pointers
        // make those keys an error, since its type is fixed.
        if (!keyed(w[i], e, e->parent != 0 ? &type : nullptr, e->parent != 0 ? &subtype : nullptr)) return false;
    }
    snprintf(e->data.name, sizeof e->data.name, "%s", w[name_at].c_str());
    // A sensor with type=3 subtype=1 gets two levels, the ASIC's pair 6, 9 and then 3, 1. Level 0
    // is the same for every sensor; which ASIC it belongs to is kept in parent.
    if (e->parent != 0) {
        e->eid.tsi_count = 2;
        e->eid.tsi[0] = {kAsicType, kAsicSubtype, {0, 0}};
        e->eid.tsi[1] = {static_cast<uint8_t>(type), static_cast<uint8_t>(subtype), {0, 0}};
    }
    return true;
}

}  // namespace

extern "C" {

void inv_parser_init(void *) {}

// Only the card type picks the file: 5 reads "5.inv", first under the root's inventory directory
// and then among the built-in descriptions. An installed file thus replaces the built-in one
// entirely; the two are not merged.
inv_xml_t *inv_parser_open_xml_file(int, int, uint32_t pd_card_type, const char *) {
    const std::string file = std::to_string(pd_card_type) + ".inv";
    std::ifstream in(fabric_path(std::string(INV_DIR) + "/" + file));
    if (!in) {
        // The boards this stand-in describes itself.
        in.open(std::string(INVENTORY_DATA_DIR) + "/" + file);
    }
    // A successful open clears the stream's failed state, so this test sees the outcome of the
    // second try.
    if (!in) {
        return nullptr;
    }
    auto *xml = new inv_xml_s;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#' find gives npos and the whole line stays. The cut comes before quotes are
        // looked at, so even a quoted name cannot contain a '#'.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> w;
        if (!split_words(line, &w)) {
            // One bad line discards everything read so far; a caller never gets a partial
            // description.
            delete xml;
            return nullptr;
        }
        if (w.empty()) continue;
        Entity e;
        if (!parse_entity(xml, w, &e)) {
            delete xml;
            return nullptr;
        }
        // Added only after its line has parsed, so an entity cannot name itself as parent, while
        // the lines after it can refer to it.
        xml->entities.push_back(e);
    }
    return xml;
}

void inv_parser_close_xml_file(inv_xml_t *xml) { delete xml; }

int inv_parser_get_eid_by_type_subtype(inv_xml_t *xml, int type, int subtype, int kind, uint16_t *count,
                                       inv_eid_t **list) {
    if (xml == nullptr || count == nullptr || list == nullptr) {
        return EINVAL;
    }
    // Other types are not an error: they give 0 with a count of 0 and a pointer that still has to
    // be freed.
    std::vector<inv_eid_t> out;
    if (type == kAsicType && subtype == kAsicSubtype && kind == kAsicKind) {
        for (const Entity &e : xml->entities) {
            if (e.parent == 0) out.push_back(e.eid);
        }
    }
    *list = copy_out(out);
    *count = static_cast<uint16_t>(out.size());
    return *list != nullptr ? 0 : ENOMEM;
}

int inv_parser_get_eid_data(inv_xml_t *xml, inv_eid_data_t **data, inv_eid_t eid) {
    if (xml == nullptr || data == nullptr) {
        return EINVAL;
    }
    // Only the id is used for the search; the TSI levels in eid play no part.
    const Entity *e = xml->find(eid.id);
    if (e == nullptr) {
        *data = nullptr;
        return ENOENT;
    }
    *data = copy_out(std::vector<inv_eid_data_t>{e->data});
    return *data != nullptr ? 0 : ENOMEM;
}

int inv_parser_get_eid_tree(inv_xml_t *xml, int, inv_eid_t eid, inv_eid_t **children, uint16_t *count) {
    if (xml == nullptr || children == nullptr || count == nullptr) {
        return EINVAL;
    }
    if (xml->find(eid.id) == nullptr) {
        // Returns before the outputs are written, so *children and *count keep what the caller had
        // in them.
        return ENOENT;
    }
    // Takes direct children only. A known entity without any gives success and an empty list,
    // unlike an unknown id.
    std::vector<inv_eid_t> out;
    for (const Entity &e : xml->entities) {
        if (e.parent == eid.id) out.push_back(e.eid);
    }
    *children = copy_out(out);
    *count = static_cast<uint16_t>(out.size());
    return *children != nullptr ? 0 : ENOMEM;
}

int inv_util_convert_eid_to_brz_eid(inv_eid_t eid, brz_eid_t *out) {
    if (out == nullptr || eid.tsi_count == 0 || eid.tsi_count > INV_TSI_MAX) {
        return EINVAL;
    }
    *out = brz_eid_t{};
    out->id = eid.id;
    out->tsi_count = eid.tsi_count;
    out->tsi_list = static_cast<uint32_t *>(calloc(eid.tsi_count, sizeof(uint32_t)));
    if (out->tsi_list == nullptr) {
        return ENOMEM;
    }
    for (uint32_t i = 0; i < eid.tsi_count; i++) {
        // Packs a level into one word, type in the high byte: type 6, subtype 9 becomes 0x609.
        // inv_util_convert_brz_eid_to_eid undoes exactly this, so the two must change together.
        out->tsi_list[i] = static_cast<uint32_t>(eid.tsi[i].type) << 8 | eid.tsi[i].subtype;
    }
    // Rack and slot stay 0 from the reset above; only the ASIC bit is set.
    out->presence = BRZ_EID_ASIC;
    return INV_OK;
}

const char *inv_util_dump_brz_eid_to_string(brz_eid_t eid) {
    static thread_local char text[96];
    snprintf(text, sizeof text, "eid %u r%u s%u tsi %u", eid.id, eid.rack, eid.slot, eid.tsi_count);
    return text;
}

// Frees the list, not the struct, and clears the pointer so that a second call does nothing. Plain
// struct copies share the same list, so only one of them may be passed here.
void inv_util_free_brz_eid(brz_eid_t *eid) {
    if (eid != nullptr) {
        free(eid->tsi_list);
        eid->tsi_list = nullptr;
        eid->tsi_count = 0;
    }
}

// Id and levels survive the way back; rack, slot and presence have no place in inv_eid_t and are
// dropped.
int inv_util_convert_brz_eid_to_eid(brz_eid_t eid, inv_eid_t *out) {
    if (out == nullptr || eid.tsi_count == 0 || eid.tsi_count > INV_TSI_MAX || eid.tsi_list == nullptr) {
        return EINVAL;
    }
    *out = inv_eid_t{};
    out->id = eid.id;
    out->tsi_count = static_cast<uint8_t>(eid.tsi_count);
    for (uint32_t i = 0; i < eid.tsi_count; i++) {
        // 0x609 splits into 6 and 9 again; bits above the low sixteen are lost in the cast.
        out->tsi[i].type = static_cast<uint8_t>(eid.tsi_list[i] >> 8);
        out->tsi[i].subtype = static_cast<uint8_t>(eid.tsi_list[i]);
    }
    return INV_OK;
}

int inv_util_copy_brz_eid_to_brz_eid(const brz_eid_t *from, brz_eid_t *to) {
    if (from == nullptr || to == nullptr || from->tsi_count > INV_TSI_MAX) {
        return EINVAL;
    }
    *to = *from;
    // Cleared at once after the struct copy, so that no failure below leaves to pointing at from's
    // list. from and to must be different objects, because from's list is read after this.
    to->tsi_list = nullptr;
    if (from->tsi_count != 0) {
        if (from->tsi_list == nullptr) {
            return EINVAL;
        }
        to->tsi_list = static_cast<uint32_t *>(calloc(from->tsi_count, sizeof(uint32_t)));
        if (to->tsi_list == nullptr) {
            to->tsi_count = 0;
            return ENOMEM;
        }
        memcpy(to->tsi_list, from->tsi_list, from->tsi_count * sizeof(uint32_t));
    }
    return 0;
}

// Null arguments count as different. asic_instance is not compared, so ids that differ only there
// are equal.
int brz_eid_compare_eid(const brz_eid_t *a, const brz_eid_t *b) {
    if (a == nullptr || b == nullptr || a->id != b->id || a->rack != b->rack || a->slot != b->slot ||
        a->presence != b->presence || a->tsi_count != b->tsi_count) {
        return 1;
    }
    for (uint32_t i = 0; i < a->tsi_count; i++) {
        // Reached only for a count above 0, where a missing list makes the ids differ; with a
        // count of 0 the list pointers do not matter.
        if (a->tsi_list == nullptr || b->tsi_list == nullptr || a->tsi_list[i] != b->tsi_list[i]) {
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
