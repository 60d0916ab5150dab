// Shared management routines of the fabric processes (see fabric_vardis.h).
#include "fabric_vardis.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "fabric_quenby_private.h"
#include "nodeid.h"

namespace {

// Turns location texts into numbers and back. The parsers run split, loc_type and read_location
// into local variables and hand the results out through put at the end, so a text that fails
// leaves the outputs alone. The text makers start from fab_mgbl_slot_to_str and append to what it
// left in the buffer. Functions ending in _sys take the cluster property as an argument, and their
// short forms ask the platform for it. The remaining helpers stand alone, and nothing here keeps
// state between calls.
constexpr int kBadRack = 22;

// The parts of a location text, split on a copy. An empty part ends the
// split: "0//3" has the parts "0" and nothing after.
std::vector<std::string> split(const char *text) {
    // text must not be null, as the view measures it at once; the callers test for that first.
    std::string_view s(text);
    // One separator holds for the whole text. With an underscore present a slash is an ordinary
    // character: "F0_FC2/1" gives "F0" and "FC2/1", and the latter then fails as a number.
    const char sep = s.find('_') != std::string_view::npos ? '_' : '/';
    std::vector<std::string> parts;
    while (!s.empty()) {
        size_t at = s.find(sep);
        std::string_view part = s.substr(0, at);
        if (part.empty()) break;
        // Copied into a string because the checks that follow use C functions, which need a
        // terminator after each part.
        parts.emplace_back(part);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

// Finds the letters anywhere in the part. "xFC3" passes here, but the number is read from offset
// 2, so read_u8 meets the "C" and refuses it.
bool contains_fc(const std::string &part) { return strcasestr(part.c_str(), "FC") != nullptr; }

// A decimal 0..255 filling the rest of part from offset.
bool read_u8(const std::string &part, size_t offset, uint8_t *out) {
    // The first test rejects a part without digits, such as "FC" at offset 2, and keeps the
    // subtraction from wrapping. At most three digits are taken, so v stays below 1000 and "0003"
    // is refused.
    if (offset >= part.size() || part.size() - offset > 3) return false;
    unsigned v = 0;
    for (size_t i = offset; i < part.size(); ++i) {
        if (part[i] < '0' || part[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(part[i] - '0');
    }
    if (v > 255) return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

struct LocType {
    uint8_t rack_kind, rack_prefix, slot_kind, slot_prefix;
};

// Judges the kinds and leaves the numbers unread: "1/FCx" succeeds here and fails later in
// read_u8. Success guarantees at least two parts.
bool loc_type(const std::vector<std::string> &parts, LocType *t) {
    if (parts.empty()) return false;
    // An F in the rack part decides first. Such a rack accepts just an FC slot, so "F0/3" and
    // "F0/RP0" both fail.
    if (strpbrk(parts[0].c_str(), "Ff") != nullptr) {
        if (parts.size() < 2 || !contains_fc(parts[1])) return false;
        *t = {FAB_MGBL_RACK_KIND_FCC, 1, FAB_MGBL_SLOT_KIND_FCC, 2};
        return true;
    }
    if (parts.size() < 2) return false;
    if (contains_fc(parts[1]) || strcasestr(parts[1].c_str(), "RP") != nullptr) {
        *t = {FAB_MGBL_RACK_KIND_LCC, 0, FAB_MGBL_SLOT_KIND_FC, 2};
    } else {
        *t = {FAB_MGBL_RACK_KIND_LCC, 0, FAB_MGBL_SLOT_KIND_LC, 0};
    }
    return true;
}

// Rack and slot of a location text and the n plain numbers after them;
// with rack_number the rack of a fabric-card chassis is its index minus 16
// in 8 bits, the node-id library's rack number.
bool read_location(const char *text, size_t n, bool rack_number, LocType *t, uint8_t *rack, uint8_t *slot,
                   uint8_t *rest) {
    if (text == nullptr) return false;
    const std::vector<std::string> parts = split(text);
    // The order matters: loc_type sets the prefix lengths read_u8 needs, and the size test
    // protects the indexing. Parts beyond 2 + n are ignored, so "0/RP0/CPU0" is good for n = 0.
    if (!loc_type(parts, t) || parts.size() < 2 + n || !read_u8(parts[0], t->rack_prefix, rack) ||
        !read_u8(parts[1], t->slot_prefix, slot)) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!read_u8(parts[2 + i], 0, &rest[i])) return false;
    }
    // The cast wraps the negative result: for "F14", 14 - 16 = -2 becomes 254. Without rack_number
    // the index 14 stays.
    if (rack_number && t->rack_kind == FAB_MGBL_RACK_KIND_FCC) *rack = static_cast<uint8_t>(*rack - 16);
    return true;
}

template <typename T>
void put(T *out, T v) {
    if (out != nullptr) *out = v;
}

}  // namespace

int fab_mgbl_slot_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                         char *text, uint32_t size) {
    uint32_t kind = 0, index = 0;
    // Splits the rack id into its kind and its index within that kind. The index, not rack_num,
    // goes into nodeid_create2 below.
    int rc = nodeid_extract_rack_fields(rack_num, &kind, &index);
    if (rc != 0) return rc;
    if (kind != rack_type) return kBadRack;
    uint32_t node_kind = NODEID_SLOT_KIND_FC;
    // flag takes precedence: a line-card slot is made even on a single-board system.
    if (flag != 0) {
        node_kind = NODEID_SLOT_KIND_LC;
    } else if (fabric_hal_is_single_board_system()) {
        node_kind = NODEID_SLOT_KIND_RP;
    }
    nodeid_t id = 0;
    rc = nodeid_create2(rack_type, index, node_kind, slot, instance, &id);
    if (rc != 0) return rc;
    // The buffer must hold the complete node text before the CPU part is cut off. "0/FC3" needs 6
    // bytes, yet "0/FC3/CPU1" takes 11 while it is being made.
    rc = nodeid_to_str_external(id, text, size);
    if (rc == 0) {
        char *cpu = strstr(text, "/CPU");
        if (cpu != nullptr) *cpu = '\0';
    }
    // Reached whether or not the text could be made, so the id is released on both ways out.
    nodeid_destroy(id);
    return rc;
}

int fab_mgbl_asict_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                          char *text, uint32_t size) {
    int rc = fab_mgbl_slot_to_str(rack_type, rack_num, flag, slot, instance, text, size);
    if (rc == 0) {
        size_t used = strlen(text);
        // The instance given to fab_mgbl_slot_to_str went into the CPU part that was cut, so it is
        // written here. A buffer too short for it cuts the text, and the result is still 0.
        snprintf(text + used, size - used, "%c%d", '/', static_cast<int>(instance));
    }
    return rc;
}

int fab_mgbl_link_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                         uint32_t link, char *text, uint32_t size) {
    int rc = fab_mgbl_slot_to_str(rack_type, rack_num, flag, slot, instance, text, size);
    if (rc == 0) {
        size_t used = strlen(text);
        snprintf(text + used, size - used, "%c%d%c%d", '/', static_cast<int>(instance), '/', static_cast<int>(link));
    }
    return rc;
}

int find_vardis_path_xmltag_index(const vardis_hkeypath_t *keypath, uint32_t tag) {
    if (keypath == nullptr) return -1;
    // A length above the array's depth is lowered to it, so the loop stays inside v. A length of 0
    // ends in -1.
    const int len = keypath->len < VARDIS_MAXDEPTH ? keypath->len : VARDIS_MAXDEPTH;
    for (int i = 0; i < len; ++i) {
        const vardis_value_t &v = keypath->v[i][0];
        // The type is tested before the union is read as a tag; a key whose number happens to
        // equal tag is no match.
        if (v.type == C_XMLTAG && v.val.xmltag.tag == tag) return i;
    }
    return -1;
}

int fab_mgbl_loc_type_get(const char *text, uint8_t *rack_kind, uint8_t *rack_prefix, uint8_t *slot_kind,
                          uint8_t *slot_prefix) {
    LocType t;
    if (text == nullptr || !loc_type(split(text), &t)) return -1;
    put(rack_kind, t.rack_kind);
    put(rack_prefix, t.rack_prefix);
    put(slot_kind, t.slot_kind);
    put(slot_prefix, t.slot_prefix);
    return 0;
}

int fab_mgbl_str_to_rack_slot(const char *text, uint8_t *rack_index, uint8_t *slot, uint8_t *rack_kind,
                              uint8_t *slot_kind) {
    LocType t;
    uint8_t r = 0, s = 0;
    // With n = 0 the rest array is never touched, so null is fine. The rack stays an index:
    // "F1/FC3" gives 1, not 241.
    if (!read_location(text, 0, false, &t, &r, &s, nullptr)) return -1;
    put(rack_index, r);
    put(slot, s);
    put(rack_kind, t.rack_kind);
    put(slot_kind, t.slot_kind);
    return 0;
}

int fab_mgbl_str_to_link(const char *text, uint8_t *rack, uint8_t *slot, uint8_t *instance, uint8_t *link,
                         uint8_t *rack_kind, uint8_t *slot_kind) {
    LocType t;
    uint8_t r = 0, s = 0, rest[2] = {};
    if (!read_location(text, 2, true, &t, &r, &s, rest)) return -1;
    put(rack, r);
    put(slot, s);
    put(instance, rest[0]);
    put(link, rest[1]);
    put(rack_kind, t.rack_kind);
    put(slot_kind, t.slot_kind);
    return 0;
}

int fab_mgbl_str_to_bport_sys(const char *text, bool cluster, uint8_t *rack, uint8_t *slot, uint8_t *port,
                              uint8_t *rack_kind, uint8_t *slot_kind) {
    // A cluster system's texts carry a number between the slot and the port.
    LocType t;
    uint8_t r = 0, s = 0, rest[2] = {};
    if (!read_location(text, cluster ? 2 : 1, true, &t, &r, &s, rest)) return -1;
    put(rack, r);
    put(slot, s);
    // A cluster text has two numbers after the slot and the port is the second. The first must
    // still be a valid 0..255, so "0/FC1/x/5" fails.
    put(port, rest[cluster ? 1 : 0]);
    put(rack_kind, t.rack_kind);
    put(slot_kind, t.slot_kind);
    return 0;
}

int fab_mgbl_str_to_bport(const char *text, uint8_t *rack, uint8_t *slot, uint8_t *port, uint8_t *rack_kind,
                          uint8_t *slot_kind) {
    return fab_mgbl_str_to_bport_sys(text, fabric_hal_is_system_wb_cluster() != 0, rack, slot, port, rack_kind,
                                     slot_kind);
}

int fab_mgbl_bport_to_str_sys(bool cluster, uint32_t rack_type, uint32_t rack_num, uint32_t slot, uint32_t port,
                              char *text, uint32_t size) {
    // In a cluster system rack 0 gets a line-card slot ("0/4/1/7") and rack 242 keeps its fabric
    // card ("F2/FC1/1/7").
    const uint32_t flag = cluster && rack_num < NODEID_FCC_RACK_BASE ? 1 : 0;
    int rc = fab_mgbl_slot_to_str(rack_type, rack_num, flag, slot, 0, text, size);
    if (rc == 0) {
        size_t used = strlen(text);
        snprintf(text + used, size - used, cluster ? "/1/%u" : "/%u", static_cast<unsigned>(port));
    }
    return rc;
}

int fab_mgbl_bport_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t slot, uint32_t port, char *text,
                          uint32_t size) {
    return fab_mgbl_bport_to_str_sys(fabric_hal_is_system_wb_cluster() != 0, rack_type, rack_num, slot, port, text,
                                     size);
}

int64_t fab_mgbl_file_size(const char *path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The range test must come first, as shifting a 64-bit value by 64 or more is undefined.
bool fab_mgbl_bit_is_set(uint64_t mask, uint32_t bit) { return bit < 64 && ((mask >> bit) & 1u) != 0; }

int fab_mgbl_num_to_str(uint64_t value, uint32_t base, uint32_t width, char *text, uint32_t size) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // width < size leaves room for the terminator; width 0 with size 1 gives an empty text.
    if (text == nullptr || width >= size || base < 2 || base > 36) return -1;
    text[width] = '\0';
    // Fills from the right, lowest digit first: 255 in base 16 with width 4 stores f, f, 0, 0 and
    // reads "00ff".
    for (uint32_t i = width; i > 0; --i) {
        text[i - 1] = digits[value % base];
        value /= base;
    }
    return 0;
}

// ---- keys of answers ----

namespace {

vardis_value_t key_of(uint32_t kind) {
    // Zeroes the whole value, so the members a key does not use have a defined content.
    vardis_value_t k{};
    k.type = kind;
    return k;
}

}  // namespace

vardis_value_t fab_mgbl_key_i32(int32_t v) {
    vardis_value_t k = key_of(C_INT32);
    k.val.i32 = v;
    return k;
}

vardis_value_t fab_mgbl_key_u32(uint32_t v) {
    vardis_value_t k = key_of(C_UINT32);
    k.val.u32 = v;
    return k;
}

vardis_value_t fab_mgbl_key_i64(int64_t v) {
    vardis_value_t k = key_of(C_INT64);
    k.val.i64 = v;
    return k;
}

vardis_value_t fab_mgbl_key_text(const char *s) {
    vardis_value_t k = key_of(C_BUF);
    // s must not be null. The size leaves out the terminator.
    k.val.buf.size = static_cast<uint32_t>(strlen(s));
    // The key points at the caller's characters and copies nothing, so s must outlive the key.
    k.val.buf.ptr = reinterpret_cast<unsigned char *>(const_cast<char *>(s));
    return k;
}
