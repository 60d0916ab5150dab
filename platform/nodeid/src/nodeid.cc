// Node ids: the one 32-bit encoding of rack, slot and instance (see nodeid.h).
#include "nodeid.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "nodeid_test.h"

namespace {

// Answer forced on nodeid_rack_create, 0 for none. Relaxed order is enough because no other data
// is published through this value.
std::atomic<int> g_rack_create_fail{0};

constexpr uint32_t kFieldMax = 255;
// Largest value of the seven bits 22..16.
constexpr uint32_t kMaxSlotKind = 0x7f;

// The highest rack is 240 + 14 = 254, which leaves 255 out.
bool rack_valid(nodeid_t rack) { return rack <= NODEID_FCC_RACK_BASE + NODEID_MAX_FCC_INDEX; }

bool slot_kind_valid(uint32_t kind) {
    return kind == NODEID_SLOT_KIND_LC || kind == NODEID_SLOT_KIND_RP || kind == NODEID_SLOT_KIND_FC;
}

// The bound is 0x7fff, the 15 bits a slot id has in a node id. 0x305 passes as kind 3, slot 5;
// 0x205 is within the bound but fails on kind 2.
bool slot_id_valid(nodeid_t slot_id) {
    return slot_id <= (kMaxSlotKind << 8 | kFieldMax) && slot_kind_valid(slot_id >> 8);
}

// After the shift by 8 the valid bit sits at bit 15, and the mask 0x7fff removes it before the
// slot check. The instance needs no check, since every low byte is a legal one.
bool id_valid(nodeid_t id) {
    return (id & NODEID_VALID) != 0 && rack_valid(id >> 24) && slot_id_valid((id >> 8) & 0x7fff);
}

// Expects a rack that has passed rack_valid: 243 gives fabric-card chassis 3, while 255 would give
// index 15, which is out of range.
void split_rack(nodeid_t rack, uint32_t *kind, uint32_t *index) {
    if (rack >= NODEID_FCC_RACK_BASE) {
        *kind = NODEID_RACK_KIND_FCC;
        *index = rack - NODEID_FCC_RACK_BASE;
    } else {
        *kind = NODEID_RACK_KIND_LCC;
        *index = rack;
    }
}

// Any non-zero kind means a fabric-card chassis. The separate limits keep the ranges apart:
// line-card index 240 would otherwise become the rack of fabric-card chassis 0. The forced failure
// is not consulted here, so nodeid_create2 and the text parser work while it is set.
int make_rack(uint32_t kind, uint32_t index, nodeid_t *rack) {
    uint32_t limit = kind != 0 ? NODEID_MAX_FCC_INDEX : NODEID_MAX_LCC_INDEX;
    if (rack == nullptr || index > limit) return NODEID_EINVAL;
    *rack = kind != 0 ? NODEID_FCC_RACK_BASE + index : index;
    return NODEID_OK;
}

int to_str(nodeid_t id, char *buf, uint32_t size, char sep) {
    if (buf == nullptr || size == 0) return NODEID_EINVAL;
    // Emptied before the id is checked, so a bad id leaves an empty string too.
    buf[0] = '\0';
    if (!id_valid(id)) return NODEID_EINVAL;
    uint32_t rack_kind, rack_index;
    split_rack(id >> 24, &rack_kind, &rack_index);
    uint32_t slot_kind = (id >> 16) & kMaxSlotKind;
    const char *slot_prefix = slot_kind == NODEID_SLOT_KIND_RP ? "RP" : slot_kind == NODEID_SLOT_KIND_FC ? "FC" : "";
    int n = std::snprintf(buf, size, "%s%u%c%s%u%cCPU%u", rack_kind ? "F" : "", rack_index, sep, slot_prefix,
                          (id >> 8) & 0xff, sep, id & 0xff);
    // snprintf returns the length of the full text without its terminator, so n equal to size
    // already means a cut text: 11 characters need a size of 12. The cut text is cleared so that
    // it can't be taken for a node name.
    if (n < 0 || static_cast<uint32_t>(n) >= size) {
        buf[0] = '\0';
        return NODEID_ENOSPC;
    }
    return NODEID_OK;
}

// Reads "<prefix><decimal 0..255>" as the whole of part.
bool parse_field(std::string_view part, std::string_view prefix, uint32_t *value) {
    // substr stops at the end of a short part, so a part shorter than the prefix just compares
    // unequal. An empty prefix matches everything.
    if (part.substr(0, prefix.size()) != prefix) return false;
    part.remove_prefix(prefix.size());
    // At most three digits keep v at 999 or below, so the sum can't overflow. Leading zeros are
    // accepted: "007" is 7.
    if (part.empty() || part.size() > 3) return false;
    uint32_t v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > kFieldMax) return false;
    *value = v;
    return true;
}

}  // namespace

extern "C" {

FABRIC_API void nodeid_test_fail_rack_create(int rc) { g_rack_create_fail.store(rc, std::memory_order_relaxed); }

FABRIC_API int nodeid_rack_create(uint32_t rack_kind, uint32_t index, nodeid_t *rack) {
    // Read once, so the value tested is also the value returned.
    int fail = g_rack_create_fail.load(std::memory_order_relaxed);
    if (fail != 0) return fail;
    return make_rack(rack_kind, index, rack);
}

FABRIC_API int nodeid_extract_rack_fields(nodeid_t rack, uint32_t *rack_kind, uint32_t *index) {
    if (!rack_valid(rack) || rack_kind == nullptr || index == nullptr) return NODEID_EINVAL;
    split_rack(rack, rack_kind, index);
    return NODEID_OK;
}

FABRIC_API int nodeid_slot_create(uint32_t slot_kind, uint32_t slot, nodeid_t *slot_id) {
    if (slot_id == nullptr || !slot_kind_valid(slot_kind) || slot > kFieldMax) return NODEID_EINVAL;
    *slot_id = slot_kind << 8 | slot;
    return NODEID_OK;
}

// The range checks keep the fields from overlapping when they are joined: rack 243, slot id 0x305
// and instance 2 give 0xF3830502.
FABRIC_API int nodeid_create(nodeid_t rack, nodeid_t slot_id, uint32_t instance, nodeid_t *id) {
    if (id == nullptr || !rack_valid(rack) || !slot_id_valid(slot_id) || instance > kFieldMax) return NODEID_EINVAL;
    *id = rack << 24 | NODEID_VALID | slot_id << 8 | instance;
    return NODEID_OK;
}

FABRIC_API int nodeid_create0(nodeid_t from, nodeid_t *id) {
    if (id == nullptr || !id_valid(from)) return NODEID_EINVAL;
    *id = from;
    return NODEID_OK;
}

FABRIC_API int nodeid_create2(uint32_t rack_kind, uint32_t rack_index, uint32_t slot_kind, uint32_t slot,
                              uint32_t instance, nodeid_t *id) {
    nodeid_t rack, slot_id;
    // A null id is not checked here; nodeid_create refuses it.
    if (make_rack(rack_kind, rack_index, &rack) != NODEID_OK ||
        nodeid_slot_create(slot_kind, slot, &slot_id) != NODEID_OK)
        return NODEID_EINVAL;
    return nodeid_create(rack, slot_id, instance, id);
}

FABRIC_API void nodeid_destroy(nodeid_t) {}

FABRIC_API int nodeid_extract_fields(nodeid_t id, nodeid_t *rack, nodeid_t *slot_id, uint32_t *instance) {
    // Checked before the first write, so a bad id leaves every output as it was.
    if (!id_valid(id)) return NODEID_EINVAL;
    if (rack != nullptr) *rack = id >> 24;
    if (slot_id != nullptr) *slot_id = (id >> 8) & 0x7fff;
    if (instance != nullptr) *instance = id & 0xff;
    return NODEID_OK;
}

FABRIC_API int nodeid_extract_fields2(nodeid_t id, uint32_t *rack_kind, uint32_t *rack_index, uint32_t *slot_kind,
                                      uint32_t *slot, uint32_t *instance) {
    if (!id_valid(id)) return NODEID_EINVAL;
    uint32_t kind, index;
    split_rack(id >> 24, &kind, &index);
    if (rack_kind != nullptr) *rack_kind = kind;
    if (rack_index != nullptr) *rack_index = index;
    if (slot_kind != nullptr) *slot_kind = (id >> 16) & kMaxSlotKind;
    if (slot != nullptr) *slot = (id >> 8) & 0xff;
    if (instance != nullptr) *instance = id & 0xff;
    return NODEID_OK;
}

FABRIC_API int nodeid_to_str_external(nodeid_t id, char *buf, uint32_t size) { return to_str(id, buf, size, '/'); }

FABRIC_API int nodeid_to_str_internal(nodeid_t id, char *buf, uint32_t size) { return to_str(id, buf, size, '_'); }

FABRIC_API int nodeid_from_str_external(const char *text, nodeid_t *id) {
    if (text == nullptr || id == nullptr) return NODEID_EINVAL;
    std::string_view rest(text);
    std::string_view parts[3];
    size_t count = 0;
    // Splits without copying; the parts point into text. "0/RP0" gives "0", then "RP0" with no
    // slash after it, and ends with count 2.
    while (count < 3) {
        size_t slash = rest.find('/');
        parts[count++] = rest.substr(0, slash);
        if (slash == std::string_view::npos) {
            rest = {};
            break;
        }
        rest.remove_prefix(slash + 1);
        // Needed above all after the third field: "0/RP0/CPU0/" would otherwise end with three
        // good parts and nothing left over, and be accepted.
        if (rest.empty()) return NODEID_EINVAL;  // trailing slash
    }
    // Text left over is a fourth field, as the "x" in "0/RP0/CPU0/x"; a count of 1 means there was
    // no slash.
    if (!rest.empty() || count < 2) return NODEID_EINVAL;

    uint32_t rack_kind = NODEID_RACK_KIND_LCC, rack_index;
    // parse_field writes its output only on success, so a failed try leaves nothing behind. It
    // accepts up to 255; the tighter chassis limits come from nodeid_create2, which refuses
    // "F15/FC0" and "240/RP0".
    if (parse_field(parts[0], "F", &rack_index))
        rack_kind = NODEID_RACK_KIND_FCC;
    else if (!parse_field(parts[0], "", &rack_index))
        return NODEID_EINVAL;

    uint32_t slot_kind, slot;
    // The prefixes are case-sensitive, and a bare number is a line card.
    if (parse_field(parts[1], "RP", &slot))
        slot_kind = NODEID_SLOT_KIND_RP;
    else if (parse_field(parts[1], "FC", &slot))
        slot_kind = NODEID_SLOT_KIND_FC;
    else if (parse_field(parts[1], "", &slot))
        slot_kind = NODEID_SLOT_KIND_LC;
    else
        return NODEID_EINVAL;

    uint32_t instance = 0;
    if (count == 3 && !parse_field(parts[2], "CPU", &instance)) return NODEID_EINVAL;
    return nodeid_create2(rack_kind, rack_index, slot_kind, slot, instance, id);
}

}  // extern "C"
