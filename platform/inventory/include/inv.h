/*
 * The inventory: descriptions of the router's boards, their equipment
 * entities (ASICs, sensors) with equipment ids, names and platform words,
 * and the conversion of an equipment id into the product form the fault
 * manager and the sensor server use.
 *
 * Here a board's description is a data file, fabric_path("/opt/inventory/
 * <pd card type>.inv"), else the stand-in's own (data/ beside its sources,
 * for the fabric boards), one entity a line:
 *   asic <id> <name> [driver=<n>] [pd1=<n>] [pd2=<n>]
 *   sensor <parent id> <id> <name> type=<n> subtype=<n> [driver=<n>] [pd1=<n>] [pd2=<n>]
 * ('#' starts a comment; a name with blanks is quoted; numbers are decimal
 * or 0x hex). ASICs are equipment of type 6, subtype 9, kind 41; a sensor's TSI
 * path has two levels, the ASIC's and its own (type, subtype). A line that
 * does not parse makes the description fail to open.
 *
 * Threads: any; descriptions are independent. Ownership: lists and data the
 * parser returns are allocated and owned by the caller (free()); a
 * brz_eid_t's TSI list is the caller's too (inv_util_free_brz_eid).
 * Results: 0 or an errno value; inv_util_convert_eid_to_brz_eid answers
 * INV_OK (100) on success.
 */
#ifndef INV_H
#define INV_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define INV_OK 100
#define INV_TSI_MAX 4
#define INV_NAME_LEN 64
#define INV_DIR "/opt/inventory"

typedef struct inv_tsi_level_s {
    uint8_t type;
    uint8_t subtype;
    uint8_t spare[2];
} inv_tsi_level_t;

/* An equipment id, passed by value. */
typedef struct inv_eid_s {
    uint32_t id;
    uint8_t tsi_count; /* the last level is tsi[tsi_count - 1] */
    inv_tsi_level_t tsi[INV_TSI_MAX];
} inv_eid_t;

typedef struct inv_eid_data_s {
    char name[INV_NAME_LEN];
    uint16_t driver_id;
    uint32_t pd_data1;
    uint32_t pd_data2;
} inv_eid_data_t;

#define BRZ_EID_RACK 0x2
#define BRZ_EID_SLOT 0x4
#define BRZ_EID_ASIC 0x8
/* The product equipment id (40 bytes). */
typedef struct brz_eid_s {
    uint32_t rack;
    uint32_t slot;
    uint32_t asic_instance;
    uint32_t *tsi_list; /* tsi_count words, heap */
    uint32_t tsi_count;
    uint8_t presence;
    uint8_t spare[3];
    uint32_t id;
    uint32_t spare2;
} brz_eid_t;

typedef struct inv_xml_s inv_xml_t;

FABRIC_API void inv_parser_init(void *loop);
/* The description of the board, or null (no file, or a line that does not parse). */
FABRIC_API inv_xml_t *inv_parser_open_xml_file(int kind, int pi_hw_type, uint32_t pd_card_type, const char *text);
FABRIC_API void inv_parser_close_xml_file(inv_xml_t *xml);
/* The ASIC entities (type 6, subtype 9, kind 41; others give an empty list). */
FABRIC_API int inv_parser_get_eid_by_type_subtype(inv_xml_t *xml, int type, int subtype, int kind, uint16_t *count,
                                                  inv_eid_t **list);
/* The entity's data; ENOENT for an id the description lacks. */
FABRIC_API int inv_parser_get_eid_data(inv_xml_t *xml, inv_eid_data_t **data, inv_eid_t eid);
/* The entities below eid. */
FABRIC_API int inv_parser_get_eid_tree(inv_xml_t *xml, int type, inv_eid_t eid, inv_eid_t **children, uint16_t *count);
FABRIC_API int inv_util_convert_eid_to_brz_eid(inv_eid_t eid, brz_eid_t *out);
/* "eid <id> r<rack> s<slot> tsi <n>"; valid until the thread's next call. */
FABRIC_API const char *inv_util_dump_brz_eid_to_string(brz_eid_t eid);
FABRIC_API void inv_util_free_brz_eid(brz_eid_t *eid);
/* The equipment id a product id was made from; INV_OK, or EINVAL for a null output or a TSI list of 0 or more than 4.
 */
FABRIC_API int inv_util_convert_brz_eid_to_eid(brz_eid_t eid, inv_eid_t *out);
/* A copy with a TSI list of its own (to's old list is not freed); 0, EINVAL or ENOMEM. */
FABRIC_API int inv_util_copy_brz_eid_to_brz_eid(const brz_eid_t *from, brz_eid_t *to);
/* 0 when both name the same entity (id, rack, slot, presence and TSI list), else 1. */
FABRIC_API int brz_eid_compare_eid(const brz_eid_t *a, const brz_eid_t *b);

FABRIC_C_END

#endif
