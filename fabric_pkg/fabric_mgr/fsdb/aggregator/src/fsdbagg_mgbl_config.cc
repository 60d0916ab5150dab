// The operator's fabric configuration under "/controller/fabric/fabric/fsdbagg":
// the full read (after the defaults are restored), the changes of each
// commit, and the validation of plane instance ids.
#define FSDBAGG_TP_BASE 1000
#include <stdio.h>
#include <string.h>

#include "fabric_vardis.h"
#include "fsdbagg_internal.h"
#include "nodeid.h"
#include "vkb.h"

namespace {

// The paths are completed with a format: {3} picks the entry whose key is 3, while [3] picks by
// position counted from 0, as the full read does.
constexpr const char *kPlanePath = "/controller/fabric/fabric/fsdbagg/plane";
constexpr const char *kBundlePath = "/controller/fabric/fabric/fsdbagg/bundle/port/location";
constexpr const char *kLinkPath = "/controller/fabric/fabric/fsdbagg/link/port/location";
constexpr size_t kLocText = 64;

// Plane admin changes that arrived while a per-plane upgrade ran: the
// upgrade shuts and brings planes up itself, so the configuration is read
// again in full once it has ended.
bool g_deferred;

// The index is the admin value handed to the fsdbagg_proc calls: 0 up, 1 down, 2 maintenance.
// Other values give "NA" instead of reading past the table.
const char *admin_text(uint32_t admin) {
    static const char *const kText[] = {"UP", "DN", "MT"};
    return admin < 3 ? kText[admin] : "NA";
}

// The platform's count is capped at FSDB_MAX_PLANES, so a plane number that passes valid_plane
// stays below that limit whatever the hardware layer reports.
uint32_t planes() {
    const uint32_t n = fabric_hal_max_num_fcs_per_lcc();
    return n < FSDB_MAX_PLANES ? n : FSDB_MAX_PLANES;
}

// The argument is signed so that a negative plane number is refused here, before callers cast it
// to uint32_t and use it as an index.
bool valid_plane(int plane) { return plane >= 0 && plane < static_cast<int>(planes()); }

// While an upgrade runs, the admin value itself is not stored, just the fact that one was held.
// fsdbagg_mgbl_upgrade_ended acts on that flag, and the value then comes from the configuration
// again.
void config_plane_admin(uint32_t plane, uint32_t admin) {
    if (fsdbagg_router_info_db.ppu_in_progress) {
        g_deferred = true;
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ds", "fsdbagg mgbl (config): plane: %d : %s held until the upgrade ends\n",
                      plane, admin_text(admin));
        return;
    }
    fsdbagg_proc_plane_admin(plane, admin, 1);
}

// Returns 0 for "no tag here": a null path, a row outside the path or the array, or a row that
// holds a key value rather than an element.
uint32_t tag_at(const vardis_hkeypath_t *kp, int row) {
    if (kp == nullptr || row < 0 || row >= kp->len || row >= VARDIS_MAXDEPTH || kp->v[row][0].type != C_XMLTAG)
        return 0;
    return kp->v[row][0].val.xmltag.tag;
}

bool has_tag(const vardis_hkeypath_t *kp, uint32_t tag) { return find_vardis_path_xmltag_index(kp, tag) >= 0; }

// The text key of the row below the element tag; false without one.
bool key_text_below(const vardis_hkeypath_t *kp, uint32_t tag, char *buf, size_t len) {
    const int at = find_vardis_path_xmltag_index(kp, tag);
    // Rows count from the deepest node up, so a key sits one row before its list's tag. For
    // location{K}/shutdown the rows are shutdown 0, K 1, location 2, and row 1 is read. An index
    // below 1 means the tag is absent or the path ends at it, with no key.
    if (at < 1 || at >= VARDIS_MAXDEPTH) return false;
    const vardis_value_t &k = kp->v[at - 1][0];
    if (k.type == C_STR && k.val.s != nullptr) {
        snprintf(buf, len, "%s", k.val.s);
        return true;
    }
    if (k.type != C_BUF || k.val.buf.ptr == nullptr) return false;
    // A C_BUF value carries a size and is not relied on to end in a zero byte, so it is cut to len
    // - 1 bytes and ended by hand. With a 64-byte buffer a 70-byte key keeps its first 63 bytes.
    // len must be at least 1, or len - 1 wraps.
    const size_t n = k.val.buf.size < len - 1 ? k.val.buf.size : len - 1;
    memcpy(buf, k.val.buf.ptr, n);
    buf[n] = '\0';
    return true;
}

// The starting point of each plane configuration built in this file. The pairs are set explicitly
// because FSDBAGG_PAIR_FREE is the value by which fsdbagg_validate_plane_instance recognises an
// unused instance id.
fsdbagg_plane_cfg single_chassis() {
    fsdbagg_plane_cfg cfg = {};
    cfg.mode = FSDBAGG_PLANE_MODE_SC;
    for (fsdbagg_plane_pair &p : cfg.pair) p = {FSDBAGG_PAIR_FREE, FSDBAGG_PAIR_FREE};
    return cfg;
}

// One instance entry of a plane into the record; false when it is left free.
bool read_instance(int sock, int plane, const char *list, int entry, fsdbagg_plane_cfg *cfg) {
    // The argument entry is the position in the list, while id is the configured instance id. The
    // pair is stored under id, so an entry at position 0 with instance id 5 fills pair[5].
    int32_t id = -1;
    // One byte longer than the length passed to the read, and zeroed, so that a text filling all
    // ten bytes still ends in a zero byte.
    char loc[11] = "";
    if (vkb_get_int32(sock, &id, "%s{%d}/%s[%d]/instance-id", kPlanePath, plane, list, entry) != 0 ||
        vkb_get_str(sock, loc, 10, "%s{%d}/%s[%d]/location", kPlanePath, plane, list, entry) != 0) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "sd", "fsdbagg mgbl (config): (%s) entry %d cannot be read\n", list, entry);
        return false;
    }
    // The record holds eight pairs, one per instance id.
    if (id < 0 || id >= static_cast<int32_t>(FSDBAGG_PLANE_INSTANCES)) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "sdd", "fsdbagg mgbl (config): (%s) plane %d: instance id %d out of range\n",
                      list, plane, id);
        return false;
    }
    uint8_t index = 0, slot = 0, rack_kind = 0, slot_kind = 0;
    // The flag selects the wording of the traces; both lists are parsed and stored in the same
    // way.
    const bool folded = strcmp(list, "instance_folded") == 0;
    if (fab_mgbl_str_to_rack_slot(loc, &index, &slot, &rack_kind, &slot_kind) != 0) {
        if (folded)
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s",
                          "fsdbagg mgbl (config): (instance_folded) Failed to parse location: %s", loc);
        else
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "fsdbagg mgbl (config): (instance) Failed to parse location: %s", loc);
        return false;
    }
    // An instance has to lie in a fabric-card chassis. Any other rack kind leaves the pair free.
    if (rack_kind != FAB_MGBL_RACK_KIND_FCC) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "fsdbagg mgbl (config): (instance_folded) Incorrect rack type: %s", loc);
        return false;
    }
    nodeid_t rack = 0;
    // The text gives the chassis index, whereas the records use rack node ids. The first argument
    // can be the constant 1 because the check above has let just fabric-card racks through.
    nodeid_rack_create(1, index, &rack);
    cfg->pair[id] = {static_cast<uint8_t>(rack), slot};
    if (folded)
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddd",
                      "fsdbagg mgbl (config) folded chassis internal configs : plane: %d : inst %d : %X/FC%d\n", plane,
                      id, rack, slot);
    else
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddd", "fsdbagg mgbl (config): plane: %d : inst %d : %X/FC%d\n", plane, id,
                      rack, slot);
    return true;
}

// n & (n - 1) clears the lowest set bit, so nothing remains for a power of two: 4 & 3 is 0, but 6
// & 5 is 4. Zero would pass that test too and is excluded first.
bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A bundle-port text: rack, physical slot and port; false when it does not parse.
bool parse_bport(const char *text, uint32_t *rack, uint32_t *slot, uint32_t *port, uint8_t *rk, uint8_t *sk) {
    uint8_t r = 0, s = 0, p = 0;
    // The parser fills bytes, which are widened after it succeeds. On failure rack, slot and port
    // keep the caller's values, whereas rk and sk are given to the parser directly. The slot in
    // the text is turned into the physical slot that the records are indexed by.
    if (fab_mgbl_str_to_bport(text, &r, &s, &p, rk, sk) != 0) return false;
    *rack = r;
    *slot = fsdbagg_mgbl_phy_slot(*rk, *sk, s);
    *port = p;
    return true;
}

// Works like parse_bport, but the rack and slot kinds serve just the slot translation here and are
// not handed back.
bool parse_link(const char *text, uint32_t *rack, uint32_t *slot, uint32_t *asic, uint32_t *link) {
    uint8_t r = 0, s = 0, a = 0, l = 0, rk = 0, sk = 0;
    if (fab_mgbl_str_to_link(text, &r, &s, &a, &l, &rk, &sk) != 0) return false;
    *rack = r;
    *slot = fsdbagg_mgbl_phy_slot(rk, sk, s);
    *asic = a;
    *link = l;
    return true;
}

// A text that does not parse is traced and dropped, and the walk over the commit goes on. The full
// read differs: there the same failure ends the read with an error.
void link_admin(const char *text, uint32_t admin) {
    uint32_t rack = 0, slot = 0, asic = 0, link = 0;
    if (!parse_link(text, &rack, &slot, &asic, &link)) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "ERR - fsdbagg mgbl (config) %s\n", text);
        return;
    }
    // Kept also for a link not in the records yet: it applies when the link comes.
    fsdbagg_proc_link_admin(rack, slot, asic, link, admin, 1);
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddds", "fsdbagg mgbl (config): R/S(pd)/A/L(%d/%d/%d/%d): %s\n", rack, slot, asic,
                  link, admin_text(admin));
}

// Bundle ports take 0 or 1 from the callers here; maintenance is a state of links. The rack and
// slot kinds are needed for parsing and not afterwards.
void bport_admin(const char *text, uint32_t admin) {
    uint32_t rack = 0, slot = 0, port = 0;
    uint8_t rk = 0, sk = 0;
    if (!parse_bport(text, &rack, &slot, &port, &rk, &sk)) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "ERR - fsdbagg mgbl (config) %s\n", text);
        return;
    }
    fsdbagg_proc_cxp_admin(rack, slot, port, admin, 1);
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddds", "fsdbagg mgbl (config): R/S(pd)/ bport - (%d/%d/%d): %s\n", rack, slot,
                  port, admin_text(admin));
}

// A location entry, or its shutdown leaf (the maintenance leaf alone changes nothing).
bool entry_or_shutdown(const vardis_hkeypath_t *kp) {
    // Index 1 means that the path ends at the entry's key (key row 0, tag row 1). Index 2 means
    // one node below the entry, which then has to be the shutdown leaf.
    const int at = find_vardis_path_xmltag_index(kp, FSDBAGG_TAG_PORT_LOCATION);
    return at == 1 || (at == 2 && tag_at(kp, 0) == FSDBAGG_TAG_SHUTDOWN);
}

// Tells links from bundle ports by the container above port/location. For link/port/location{K}
// the link tag is at row 3, and for a leaf below that entry it is at row 4.
bool under(const vardis_hkeypath_t *kp, uint32_t tag) {
    const int at = find_vardis_path_xmltag_index(kp, tag);
    return at >= 2 && at <= 4;
}

// Acts on the leaves and not on the bare entry, since a location without shutdown or maintenance
// is in its default state. For a bundle port the maintenance leaf has no effect.
void port_created(const vardis_hkeypath_t *kp) {
    const bool shutdown = has_tag(kp, FSDBAGG_TAG_SHUTDOWN);
    if (!has_tag(kp, FSDBAGG_TAG_PORT_LOCATION) || !(shutdown || has_tag(kp, FSDBAGG_TAG_MAINTENANCE))) return;
    char loc[kLocText];
    if (!key_text_below(kp, FSDBAGG_TAG_PORT_LOCATION, loc, sizeof loc)) return;
    if (under(kp, FSDBAGG_TAG_LINK)) link_admin(loc, shutdown ? FSDB_LINK_ADMIN_DOWN : FSDB_LINK_ADMIN_MAINTENANCE);
    if (under(kp, FSDBAGG_TAG_FABRIC_FSDBAGG_BUNDLE) && shutdown) bport_admin(loc, 1);
}

// Deleting the entry takes its shutdown leaf with it, so both cases set the admin state back to 0,
// which is up.
void port_deleted(const vardis_hkeypath_t *kp) {
    if (!entry_or_shutdown(kp)) return;
    char loc[kLocText];
    if (!key_text_below(kp, FSDBAGG_TAG_PORT_LOCATION, loc, sizeof loc)) return;
    if (under(kp, FSDBAGG_TAG_LINK)) link_admin(loc, 0);
    if (under(kp, FSDBAGG_TAG_FABRIC_FSDBAGG_BUNDLE)) bport_admin(loc, 0);
}

// A row outside the path or of another type reads as 0, which is also a valid instance id. Callers
// therefore derive the row from the index of a tag they have found.
int32_t int_key(const vardis_hkeypath_t *kp, int row) {
    if (row < 0 || row >= kp->len || row >= VARDIS_MAXDEPTH || kp->v[row][0].type != C_INT32) return 0;
    return kp->v[row][0].val.i32;
}

// Works from the key path alone, without reading the configuration. One call may do several steps:
// the admin state, then the whole entry, then a single instance or the b2b container.
void plane_deleted(const vardis_hkeypath_t *kp, uint32_t plane) {
    const int at = find_vardis_path_xmltag_index(kp, FSDBAGG_MGBL_TAG_PLANE);
    // The whole entry (index 1) or its shutdown leaf (index 2) is gone. Either way the plane is no
    // longer shut.
    if (at == 1 || (at == 2 && tag_at(kp, 0) == FSDBAGG_TAG_SHUTDOWN)) {
        config_plane_admin(plane, 0);
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "d", "fsdbagg mgbl (config): plane: %d : UP\n", plane);
    }
    if (at == 1) {
        // The admin state is all that such a system takes from the deletion of a whole entry;
        // update_fsdb_plane_config stops at the same point.
        if (fabric_hal_is_system_wb_cluster()) return;
        // The old pairs are read before the new configuration is handed over, since they alone
        // tell which cards have to be flagged.
        const fsdbagg_plane_cfg old = fsdbagg_plane_config[plane];
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddd",
                      "mgbl(config) Kp_index_plane = 1:plane:%d num_s2_inst:%d plane_mode:%d\n", plane,
                      old.num_instances, old.mode);
        // The racks of the old instances learn their new topology.
        for (const fsdbagg_plane_pair &p : old.pair) fsdbagg_set_update_neighbor_flag_for_card_num(p.rack, p.slot);
        fsdbagg_proc_plane_config(plane, single_chassis());
    }
    const int inst = find_vardis_path_xmltag_index(kp, FSDBAGG_TAG_INSTANCE);
    const int folded = find_vardis_path_xmltag_index(kp, FSDBAGG_TAG_INSTANCE_FOLDED);
    // Index 1 is the instance entry itself, with its key at row 0; index 3 is a node two levels
    // below it, with the key at row 2. In both cases the key is at inst - 1. The folded list
    // follows the same rule.
    if (inst == 1 || inst == 3) {
        fsdbagg_remove_inst_inplane_config(plane, static_cast<uint32_t>(int_key(kp, inst - 1)));
    } else if (folded == 1 || folded == 3) {
        fsdbagg_remove_inst_inplane_config(plane, static_cast<uint32_t>(int_key(kp, folded - 1)));
    } else if (tag_at(kp, 0) == FSDBAGG_TAG_B2B) {
        // With b2b gone the plane falls back to the single-chassis configuration, as a plane
        // without any instance or b2b container does on a full read.
        fsdbagg_remove_b2b_inplane_config(plane);
        fsdbagg_proc_plane_config(plane, single_chassis());
    }
}

// update_fsdb_plane_config reads by relative path, so the session has to stand in the plane's
// entry first. A plane that cannot be entered is left as it is.
void reread_plane(int sock, int plane) {
    if (vkb_cd(sock, "%s{%d}", kPlanePath, plane) == 0) update_fsdb_plane_config(sock);
}

}  // namespace

// ---- one plane entry ----

int update_fsdb_plane_config(int sock) {
    // The session must already stand in a plane entry, because plane_id, shutdown and the
    // containers are read relative to it. The buffer has one byte more than the length passed.
    char text[9] = "";
    if (int rc = vkb_get_str(sock, text, 8, "plane_id"); rc != 0) return rc;
    int plane = -1;
    char rest = 0;
    // %c catches anything after the number. "3" converts one item and is accepted, "3x" converts
    // two and is refused, and a text that is not a number converts none.
    if (sscanf(text, "%d%c", &plane, &rest) != 1) return FSDBAGG_MGBL_ERR_CONFIG;
    if (!valid_plane(plane)) {
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "fsdbagg mgbl (config): plane %s is not a plane of this system\n", text);
        return FSDBAGG_MGBL_ERR_CONFIG;
    }
    // The presence of the leaf is the setting. Any result other than 1, an error included, counts
    // as not shut.
    const uint32_t admin = vkb_exists(sock, "shutdown") == 1 ? 1 : 0;
    // An upgrade holds back just this admin change; the instances and the mode read below are
    // still applied.
    config_plane_admin(static_cast<uint32_t>(plane), admin);
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ds", "fsdbagg mgbl (config): plane: %d : %s\n", plane, admin_text(admin));
    if (fabric_hal_is_system_wb_cluster()) return 0;

    // Starting from a fresh configuration keeps instance pairs of an earlier read from surviving
    // once their entries are gone.
    fsdbagg_plane_cfg cfg = single_chassis();
    // The first container found decides the mode, in the order folded, instances, b2b. A plane
    // with none of them stays single-chassis.
    if (vkb_exists(sock, "instance_folded[%d]/instance-id", 0) == 1) {
        cfg.folded = 1;
        cfg.num_instances = 1;
        cfg.mode = FSDBAGG_PLANE_MODE_FOLD;
        read_instance(sock, plane, "instance_folded", 0, &cfg);
    } else if (vkb_exists(sock, "instance[%d]/instance-id", 0) == 1) {
        const int n = vkb_num_instances(sock, "%s{%d}/instance", kPlanePath, plane);
        cfg.num_instances = static_cast<uint8_t>(n > 0 ? n : 0);
        cfg.mode = FSDBAGG_PLANE_MODE_MC;
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddd", "mgbl(config) at MC: plane:%d num_s2_inst:%d plane_mode:%d\n", plane,
                      cfg.num_instances, cfg.mode);
        // An unusual count is reported but not refused: with three instances the message is
        // printed and all three are still read. The text has no newline at its end, hence the
        // explicit flush.
        if (!power_of_two(static_cast<uint32_t>(n > 0 ? n : 0))) {
            printf("\n ERROR : Incomplete instance(s) config on plane %d, valid instances in a plane - 1,2,4 or 8.",
                   plane);
            fflush(stdout);
        }
        // An entry that read_instance rejects leaves its pair free, and the rest are still read.
        // num_instances keeps the configured count.
        for (int i = 0; i < n; i++) read_instance(sock, plane, "instance", i, &cfg);
    } else if (vkb_exists(sock, "b2b") == 1) {
        cfg.mode = FSDBAGG_PLANE_MODE_B2B;
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddd", "mgbl(config) at B2B: plane:%d num_s2_inst:%d plane_mode:%d\n", plane,
                      0, cfg.mode);
    } else {
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddd", "mgbl(config) at SC: plane:%d num_s2_inst:%d plane_mode:%d\n", plane, 0,
                      cfg.mode);
    }
    // A refusal is traced and not passed on, so one plane does not stop the others from being
    // read.
    if (int rc = fsdbagg_proc_plane_config(static_cast<uint32_t>(plane), cfg); rc != 0)
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dd", "fsdbagg mgbl (config): plane %d configuration refused (%d)\n", plane,
                      rc);
    return 0;
}

// The result tells whether the leaf could be read; the text itself stays in the local buffer.
int update_fsdb_ppu_cmd(int sock) {
    char buf[256] = {};
    return vkb_get_str(sock, buf, 8, "ppu");
}

// ---- defaults and the full read ----

void fsdbagg_config_restore_default(void) {
    // Planes without a configuration entry are not visited by the full read, so their state has to
    // come from here: no instances, admin up, no link settings.
    fsdbagg_plane_config_init();
    for (uint32_t p = 0; p < planes(); p++) fsdbagg_proc_plane_admin(p, 0, 0);
    fsdbagg_reset_link_admin_config();
}

// Defaults come first, because the configuration lists just what is set, and a setting removed
// since the last read would otherwise remain. A plane that cannot be read is passed over, but the
// first bad bundle or link entry ends the read with an error.
int fsdbagg_mgbl_read_full_config(int sock) {
    fsdbagg_config_restore_default();
    // Cleared before the planes are read, not after: if an upgrade is running, config_plane_admin
    // sets it again during this very read.
    g_deferred = false;
    const int nplanes = vkb_num_instances(sock, "%s", kPlanePath);
    for (int i = 0; i < nplanes; i++)
        if (vkb_cd(sock, "%s[%d]", kPlanePath, i) == 0) update_fsdb_plane_config(sock);

    const int nbports = vkb_num_instances(sock, "%s", kBundlePath);
    for (int i = 0; i < nbports; i++) {
        char loc[kLocText] = "";
        // Entering the entry first lets loc_str here and shutdown below be read as relative paths.
        if (vkb_cd(sock, "%s[%d]", kBundlePath, i) != 0 ||
            vkb_get_str(sock, loc, static_cast<int>(sizeof loc), "loc_str") != 0) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "ERR - fsdbagg mgbl (config)\n");
            return FSDBAGG_MGBL_ERR_CONFIG;
        }
        uint32_t rack = 0, slot = 0, port = 0;
        uint8_t rk = 0, sk = 0;
        if (!parse_bport(loc, &rack, &slot, &port, &rk, &sk)) {
            FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "s", "ERR - fsdbagg mgbl (config) %s\n", loc);
            return FSDBAGG_MGBL_ERR_CONFIG;
        }
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddd", "fsdbagg mgbl (config): is_lcc: %d, is_lc: %d, rt: %d, st: %d\n",
                      rk == FAB_MGBL_RACK_KIND_LCC, sk == FAB_MGBL_SLOT_KIND_LC, rk, sk);
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddd", "fsdbagg mgbl (config): rack: %d, slot: [%d-%d], bport: %d\n", rack,
                      slot, slot, port);
        const uint32_t admin = vkb_exists(sock, "shutdown") == 1 ? 1 : 0;
        fsdbagg_proc_cxp_admin(rack, slot, port, admin, 1);
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "ddds", "fsdbagg mgbl (config): R/S(pd)/A/L(%d/%d/1/%d): %s\n", rack, slot,
                      port, admin_text(admin));
    }

    const int nlinks = vkb_num_instances(sock, "%s", kLinkPath);
    for (int i = 0; i < nlinks; i++) {
        char loc[kLocText] = "";
        uint32_t rack = 0, slot = 0, asic = 0, link = 0;
        if (vkb_cd(sock, "%s[%d]", kLinkPath, i) != 0 ||
            vkb_get_str(sock, loc, static_cast<int>(sizeof loc), "loc_str") != 0 ||
            !parse_link(loc, &rack, &slot, &asic, &link))
            return FSDBAGG_MGBL_ERR_CONFIG;
        // Shutdown wins when both leaves are present: the result is 1 for shutdown, 2 for
        // maintenance alone and 0 for neither.
        const uint32_t admin = vkb_exists(sock, "shutdown") == 1 ? 1 : vkb_exists(sock, "maintenance") == 1 ? 2 : 0;
        fsdbagg_proc_link_admin(rack, slot, asic, link, admin, 1);
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dddds", "fsdbagg mgbl (config): R/S(pd)/A/L(%d/%d/%d/%d): %s\n", rack, slot,
                      asic, link, admin_text(admin));
    }
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "s", "%s: read full config\n", __func__);
    return 0;
}

// ---- the changes of a commit ----

int fsdbagg_conf_diff_iter_cb(vardis_hkeypath_t *kp, int op, vardis_value_t *, vardis_value_t *, void *state) {
    // The state passed to the iteration points to the session's socket. Without it -1 is used.
    const int sock = state != nullptr ? *static_cast<const int *>(state) : -1;
    const int plane = get_plane_idx(kp);
    // A path that belongs to a valid plane is handled as a plane change in each of the three cases
    // below; the bundle and link ports come after that.
    const bool valid = valid_plane(plane);
    const bool port = has_tag(kp, FSDBAGG_TAG_FSDBAGG_BUNDLE_PORT);
    switch (op) {
    case MOP_CREATED:
        if (valid) {
            // The whole entry is read again whichever node was created, since the mode depends on
            // which containers exist together. Answering CONTINUE rather than RECURSE keeps the
            // nodes below from causing further reads.
            reread_plane(sock, plane);
            return VKB_ITER_CONTINUE;
        }
        if (!port) return VKB_ITER_RECURSE;
        // A new location entry: its shutdown and maintenance leaves follow.
        if (find_vardis_path_xmltag_index(kp, FSDBAGG_TAG_PORT_LOCATION) == 1) return VKB_ITER_RECURSE;
        port_created(kp);
        return VKB_ITER_CONTINUE;
    case MOP_DELETED:
        if (valid) {
            plane_deleted(kp, static_cast<uint32_t>(plane));
            return VKB_ITER_CONTINUE;
        }
        // Unlike creation, a deleted location entry is handled at once: port_deleted resets its
        // admin state without needing the leaves below.
        if (!port) return VKB_ITER_RECURSE;
        port_deleted(kp);
        return VKB_ITER_CONTINUE;
    case MOP_MODIFIED:
        FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "d", "fsdbagg mgbl (config) MOP_MODIFIED: plane_id %d\n", plane);
        // Nodes outside the planes are just descended through here; port changes are acted on when
        // leaves or entries are created or deleted.
        if (!valid) return VKB_ITER_RECURSE;
        reread_plane(sock, plane);
        return VKB_ITER_CONTINUE;
    case MOP_VALUE_SET:
    case MOP_MOVED_AFTER:
    case MOP_ATTR_SET:
        return VKB_ITER_RECURSE;
    default:
        FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "", "Unknown option\n");
        return VKB_ITER_RECURSE;
    }
}

// ---- the validation point of plane instance ids ----

int fsdbagg_validate_plane_instance(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, vardis_value_t *newval) {
    const int plane = get_plane_idx(kp);
    if (!valid_plane(plane)) return -1;
    // A missing value or one of another type becomes -1, which the range check below then reports.
    const int32_t id = newval != nullptr && newval->type == C_INT32 ? newval->val.i32 : -1;
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "dd", "plane_num:%d, inst:%d\n", plane, id);
    if (id < 0 || id >= static_cast<int32_t>(FSDBAGG_PLANE_INSTANCES)) {
        vardis_trans_seterr(tctx, "Instance id %d out of range 0-7", id);
        return VARDIS_VALIDATION_WARN;
    }
    // Both indexes have been checked by now. The comparison is with the configuration in use, so
    // moving an id to another location warns until the old entry has been removed.
    const fsdbagg_plane_pair &p = fsdbagg_plane_config[plane].pair[id];
    // A pair is in use when both its rack and its slot are set; one free half is enough to accept
    // the id.
    if (p.rack == FSDBAGG_PAIR_FREE || p.slot == FSDBAGG_PAIR_FREE) return 0;
    FSDBAGG_TRACE(FSDBAGG_MGBL_ERR, "dd",
                  "New config received for \t\t\t\t   plane_num:%d, inst:%d without deleting old config", plane, id);
    vardis_trans_seterr(tctx, "Instance already in use");
    return VARDIS_VALIDATION_WARN;
}

// ---- the upgrade's end ----

void fsdbagg_mgbl_upgrade_ended(void) {
    // With no handle yet the flag is left set, so a later call can still act on the held change.
    if (!g_deferred || fsdbagg_obk_handle == nullptr) return;
    g_deferred = false;
    FSDBAGG_TRACE(FSDBAGG_MGBL_INFO, "", "fsdbagg mgbl (config): upgrade ended, reading the configuration again\n");
    // The read mark is cleared before the handle is shut down and activated again, so that it no
    // longer stands when the handle comes back.
    fsdbagg_mgbl_config_read_set(0);
    obk_conf_shutdown(fsdbagg_obk_handle);
    obk_conf_activate(fsdbagg_obk_handle);
}
