/*
 * Shared management routines of the fabric processes: location texts of
 * cards, ASICs and links, their parsing, key-path lookups and small
 * helpers of the management handlers. Compiled into each process that
 * serves management data (a static library; nothing here is exported).
 *
 * Location texts are the node-id library's external texts without the
 * "/CPUn" part: "0/FC3", "F1/FC3", "0/RP0", "0/5"; an ASIC adds "/<instance>"
 * and a link "/<instance>/<link>". Parsing takes either the slash or, when
 * the text holds one, the underscore as the separator ("F0_FC2").
 *
 * Results: 0 or -1 unless stated; outputs are written only on success.
 * Thread-safe.
 */
#ifndef FABRIC_VARDIS_H
#define FABRIC_VARDIS_H

#include <stdbool.h>
#include <stdint.h>

#include "vardis.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rack kinds and slot kinds of a parsed location text. */
#define FAB_MGBL_RACK_KIND_LCC 1 /* line-card chassis: "0" */
#define FAB_MGBL_RACK_KIND_FCC 2 /* fabric-card chassis: "F0" */
#define FAB_MGBL_SLOT_KIND_LC 1  /* a plain slot number: "3" */
#define FAB_MGBL_SLOT_KIND_FC 2  /* "FC3" or "RP0" in a line-card chassis */
#define FAB_MGBL_SLOT_KIND_FCC 3 /* "FC3" in a fabric-card chassis */

/*
 * Location text of a card: rack_num is a rack id of the node-id library,
 * rack_type its kind (0 line-card, 1 fabric-card chassis); flag set makes a
 * line-card slot, otherwise a route processor on a single-board system and
 * a fabric card elsewhere. 0, 22 when rack_type is not the rack's kind, or
 * the node-id library's error.
 */
int fab_mgbl_slot_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                         char *text, uint32_t size);
/* The card's text, "/" and the ASIC instance. */
int fab_mgbl_asict_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                          char *text, uint32_t size);
/* The card's text, "/", the ASIC instance, "/" and the link. */
int fab_mgbl_link_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t flag, uint32_t slot, uint32_t instance,
                         uint32_t link, char *text, uint32_t size);

/* Row of the first C_XMLTAG row holding tag (row 0 innermost); -1 if none or no path. */
int find_vardis_path_xmltag_index(const vardis_hkeypath_t *keypath, uint32_t tag);

/*
 * Kinds of a location text and the lengths of the prefixes of its rack and
 * slot parts ("F" 1, "FC"/"RP" 2, none 0); every output may be null.
 */
int fab_mgbl_loc_type_get(const char *text, uint8_t *rack_kind, uint8_t *rack_prefix, uint8_t *slot_kind,
                          uint8_t *slot_prefix);
/*
 * Rack index (within its kind: "F1/FC3" gives 1) and slot of a card text;
 * every output may be null. Numbers are decimal, 0..255.
 */
int fab_mgbl_str_to_rack_slot(const char *text, uint8_t *rack_index, uint8_t *slot, uint8_t *rack_kind,
                              uint8_t *slot_kind);
/*
 * Rack, slot, instance and link of a link text "R/S/I/L". The rack of a
 * fabric-card chassis is its index minus 16 in 8 bits ("F3" gives 243), the
 * rack number of the node-id library. Every output may be null.
 */
int fab_mgbl_str_to_link(const char *text, uint8_t *rack, uint8_t *slot, uint8_t *instance, uint8_t *link,
                         uint8_t *rack_kind, uint8_t *slot_kind);

/*
 * Rack, logical slot and port of a bundle-port text "R/S/P" ("F2/FC1/3":
 * rack 242, slot 1, port 3), with the kinds of fab_mgbl_loc_type_get. In a
 * cluster system (fabric_hal_is_system_wb_cluster) one more number follows
 * the slot and is read and ignored ("0/FC1/1/5"). Every output may be null.
 */
int fab_mgbl_str_to_bport(const char *text, uint8_t *rack, uint8_t *slot, uint8_t *port, uint8_t *rack_kind,
                          uint8_t *slot_kind);
/* The same for a system that is a cluster or not. */
int fab_mgbl_str_to_bport_sys(const char *text, bool cluster, uint8_t *rack, uint8_t *slot, uint8_t *port,
                              uint8_t *rack_kind, uint8_t *slot_kind);
/*
 * Text of a bundle port: the card's text (fab_mgbl_slot_to_str; in a
 * cluster system a line-card slot for racks below 240), "/" and the port,
 * or "/1/" and the port in a cluster system. The card text's result.
 */
int fab_mgbl_bport_to_str(uint32_t rack_type, uint32_t rack_num, uint32_t slot, uint32_t port, char *text,
                          uint32_t size);
int fab_mgbl_bport_to_str_sys(bool cluster, uint32_t rack_type, uint32_t rack_num, uint32_t slot, uint32_t port,
                              char *text, uint32_t size);

/* Keys of the handlers' answers (their leaves: vardis_leaves.hpp). */
vardis_value_t fab_mgbl_key_i32(int32_t v);
vardis_value_t fab_mgbl_key_u32(uint32_t v);
vardis_value_t fab_mgbl_key_i64(int64_t v);
/* A text key (C_BUF) of the zero-terminated s. */
vardis_value_t fab_mgbl_key_text(const char *s);

/* Size of the file at path (as given: the caller roots it), or -1. */
int64_t fab_mgbl_file_size(const char *path);
/* True when bit is below 64 and set in mask. */
bool fab_mgbl_bit_is_set(uint64_t mask, uint32_t bit);

/*
 * Exactly width digits of value in base (2..36), zero-padded, most
 * significant first, lower-case letters, then a terminator; digits above
 * width are dropped. -1 with nothing written when text is null, width is
 * not below size or the base is out of range.
 */
int fab_mgbl_num_to_str(uint64_t value, uint32_t base, uint32_t width, char *text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
