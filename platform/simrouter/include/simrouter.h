/*
 * The simulated router: one text file describes its racks, cards, nodes and
 * the wiring of fabric links between ASICs. Every platform stand-in of a
 * process (node manager, card manager, device model, ...) answers from it.
 *
 * Where the file is: $FABRIC_ROUTER (a path, used as given) or else
 * fabric_path("/etc/fabric/router.conf").
 *
 * Format. One statement a line; '#' starts a comment to the end of the line;
 * blank lines are ignored; words are separated by blanks; lines hold at most
 * SIMROUTER_MAX_LINE characters. Values are decimal or 0x-hexadecimal numbers
 * unless said otherwise; keys appear at most once a line.
 *
 *   router <name>
 *       Optional, at most once: the router's name (SIMROUTER_MAX_TEXT - 1
 *       characters).
 *
 *   rack <number> lcc|fcc pd_rack_type=<n> [chassis=<n>] [serial=<text>]
 *        [state=<n>] [present=yes|no]
 *       A line-card chassis (rack number 0..239) or a fabric-card chassis
 *       (240..254: chassis n is rack 240 + n). The kind is also the
 *       platform-independent rack type (0 lcc, 1 fcc); pd_rack_type is the
 *       platform rack type. chassis defaults to the rack number, serial to
 *       "", state (the card manager's rack state, 0..255) to 1, present to
 *       yes.
 *
 *   card <location> slot=<n> ip=127.<x>.<y>.<z> [pd=<n>] [name=<text>]
 *        [serial=<text>] [hw=<major>.<minor>] [role=active|standby|none]
 *        [state=<state>] [present=yes|no]
 *       A card and its one node (CPU instance 0). location is the node-id
 *       text without the CPU: "0/RP0" route processor, "0/3" line card,
 *       "0/FC2" or "F1/FC0" fabric card; its rack must be declared above.
 *       slot is the physical slot (0..255, unique in the rack); ip the node's
 *       loopback address, unique: any of 127.0.0.1 .. 127.255.255.254 (x, y
 *       and z decimal 0..255), since all of 127/8 is this machine's, so that
 *       a router of more than 254 nodes fits; pd the platform card type
 *       (required for line and fabric cards); name defaults to "RP<n>",
 *       "LC<n>" or "FC<n>"; hw defaults to 0.0; role (the node's HA role)
 *       to none; state (a number 0..255 or a SIMROUTER_CARD_STATE_* name,
 *       see below) to operational; present to yes.
 *
 *   link <end> <end>
 *       A fabric link between two ASICs, both directions: each end's
 *       transmitter feeds the other end's receiver. An end is
 *       "<location>/<asic>/<link>" (asic 0..7, link 0..255), e.g. "0/FC0/1/17";
 *       the link may be a range "<first>-<last>", and a range on one end
 *       needs one of the same length on the other (paired in order). The
 *       cards must be declared above; no end is wired twice or to itself.
 *
 * Card state names: not-present 1, powered-off 2, powered-on 3, failed 4,
 * operational 5, booting 6, resetting 7, sw-down 8, shutting-down 9.
 *
 * Errors name the source and the line: "<source>:<line>: <what>"; nothing
 * in a bad file crashes or is half-loaded.
 *
 * Records are handed out as copies, so the simulated events of a process
 * (card insertion and removal, rack changes, role changes) can change the
 * model from any thread while others read it. Calls answer 0 or a
 * SIMROUTER_E* code and write their outputs only on success.
 */
#ifndef SIMROUTER_H
#define SIMROUTER_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "nodeid.h"

FABRIC_C_BEGIN

#define SIMROUTER_OK 0
#define SIMROUTER_ENOENT 2 /* no such rack, card or link end; no file */
#define SIMROUTER_EIO 5    /* the file could not be read */
#define SIMROUTER_ENOMEM 12
#define SIMROUTER_EINVAL 22 /* a bad description, argument or text */

#define SIMROUTER_MAX_LINE 1024
#define SIMROUTER_MAX_TEXT 32 /* buffer size of names, serials and locations */
#define SIMROUTER_MAX_FILE (64u << 20)
#define SIMROUTER_MAX_RACKS 255
#define SIMROUTER_MAX_CARDS 4096
#define SIMROUTER_MAX_LINKS (1u << 20)
#define SIMROUTER_MAX_ASIC 7
#define SIMROUTER_MAX_LINK 255

#define SIMROUTER_DEFAULT_PATH "/etc/fabric/router.conf"
#define SIMROUTER_PATH_ENV "FABRIC_ROUTER"

/* Rack kinds, which are also the platform-independent rack types. */
#define SIMROUTER_RACK_LCC 0u
#define SIMROUTER_RACK_FCC 1u
#define SIMROUTER_FCC_RACK_FIRST 240u
#define SIMROUTER_RACK_LAST 254u

/* Card kinds as the card manager types them. */
#define SIMROUTER_CM_CARD_LC 0u
#define SIMROUTER_CM_CARD_RP 1u
#define SIMROUTER_CM_CARD_FC 3u

#define SIMROUTER_ROLE_NONE 0u
#define SIMROUTER_ROLE_ACTIVE 1u
#define SIMROUTER_ROLE_STANDBY 2u

/* Card states, the card manager's numbering. */
#define SIMROUTER_CARD_STATE_NOT_PRESENT 1u
#define SIMROUTER_CARD_STATE_POWERED_OFF 2u
#define SIMROUTER_CARD_STATE_POWERED_ON 3u
#define SIMROUTER_CARD_STATE_FAILED 4u
#define SIMROUTER_CARD_STATE_OPERATIONAL 5u
#define SIMROUTER_CARD_STATE_BOOTING 6u
#define SIMROUTER_CARD_STATE_RESETTING 7u
#define SIMROUTER_CARD_STATE_SW_DOWN 8u
#define SIMROUTER_CARD_STATE_SHUTTING_DOWN 9u

typedef struct simrouter_s simrouter_t;

typedef struct simrouter_rack_s {
    uint32_t rack; /* rack number */
    uint32_t kind; /* SIMROUTER_RACK_LCC or _FCC */
    uint32_t pd_rack_type;
    uint32_t chassis;
    uint32_t state; /* card manager's rack state */
    uint8_t present;
    char serial[SIMROUTER_MAX_TEXT];
    uint32_t line; /* of the description */
} simrouter_rack_t;

typedef struct simrouter_card_s {
    nodeid_t node;                     /* the card's node: rack, slot kind, logical slot, CPU 0 */
    char location[SIMROUTER_MAX_TEXT]; /* "0/FC0" */
    uint32_t rack;
    uint32_t slot_kind; /* NODEID_SLOT_KIND_* */
    uint32_t log_slot;  /* slot number of the node id */
    uint32_t phy_slot;
    uint32_t cm_card_type; /* SIMROUTER_CM_CARD_* */
    uint32_t pd_card_type; /* 0 when none was given */
    uint32_t ip;           /* IPv4 address as a number: 127.0.0.5 is 0x7f000005 */
    uint32_t role;         /* SIMROUTER_ROLE_* */
    uint32_t state;        /* SIMROUTER_CARD_STATE_* or another number */
    uint8_t present;
    uint32_t hw_major;
    uint32_t hw_minor;
    char name[SIMROUTER_MAX_TEXT];
    char serial[SIMROUTER_MAX_TEXT];
    uint32_t line;
} simrouter_card_t;

typedef struct simrouter_link_end_s {
    nodeid_t card; /* node id of the card (CPU 0) */
    uint32_t asic;
    uint32_t link;
} simrouter_link_end_t;

typedef struct simrouter_link_s {
    simrouter_link_end_t a;
    simrouter_link_end_t b;
    uint32_t line;
} simrouter_link_t;

/*
 * Reads a description from text (len bytes; NULL bytes are errors). source
 * names it in error messages (NULL: "router"). On failure *out is left alone
 * and err (errlen bytes, may be NULL) holds the message.
 */
FABRIC_API int simrouter_parse(const char *text, size_t len, const char *source, simrouter_t **out, char *err,
                               size_t errlen);
/* Reads the file at path (used as given: no root prefix). */
FABRIC_API int simrouter_load(const char *path, simrouter_t **out, char *err, size_t errlen);
/* The path of the process's description (see above). SIMROUTER_EINVAL when it does not fit. */
FABRIC_API int simrouter_path(char *buf, size_t len);
/*
 * The process's description, read from simrouter_path() at the first call
 * that succeeds and shared by every stand-in of the process; never freed.
 * A failure is not remembered: the next call reads the file again.
 */
FABRIC_API int simrouter_default(simrouter_t **out, char *err, size_t errlen);
FABRIC_API void simrouter_free(simrouter_t *router);

/* "" when the description names no router. */
FABRIC_API const char *simrouter_name(const simrouter_t *router);

FABRIC_API uint32_t simrouter_rack_count(const simrouter_t *router);
/* The i-th rack in the order of the description. */
FABRIC_API int simrouter_rack_at(const simrouter_t *router, uint32_t i, simrouter_rack_t *out);
FABRIC_API int simrouter_rack_get(const simrouter_t *router, uint32_t rack, simrouter_rack_t *out);

FABRIC_API uint32_t simrouter_card_count(const simrouter_t *router);
FABRIC_API int simrouter_card_at(const simrouter_t *router, uint32_t i, simrouter_card_t *out);
/* The card of a node id (its instance is not looked at). */
FABRIC_API int simrouter_card_get(const simrouter_t *router, nodeid_t node, simrouter_card_t *out);
/* The card of a node text: "0/FC0" or "0/FC0/CPU0". */
FABRIC_API int simrouter_card_find(const simrouter_t *router, const char *location, simrouter_card_t *out);
/* The card in a physical slot of a rack. */
FABRIC_API int simrouter_card_in_slot(const simrouter_t *router, uint32_t rack, uint32_t phy_slot,
                                      simrouter_card_t *out);

FABRIC_API uint32_t simrouter_link_count(const simrouter_t *router);
FABRIC_API int simrouter_link_at(const simrouter_t *router, uint32_t i, simrouter_link_t *out);
/* The far end wired to an ASIC link; SIMROUTER_ENOENT when it is not wired. */
FABRIC_API int simrouter_link_peer(const simrouter_t *router, nodeid_t card, uint32_t asic, uint32_t link,
                                   simrouter_link_end_t *peer);

/* Events of the simulated router: they change this process's model. */
FABRIC_API int simrouter_set_card_state(simrouter_t *router, nodeid_t card, int present, uint32_t state);
FABRIC_API int simrouter_set_card_role(simrouter_t *router, nodeid_t card, uint32_t role);
FABRIC_API int simrouter_set_rack_present(simrouter_t *router, uint32_t rack, int present);

/* Text forms. A state or role without a name reads as its number. */
FABRIC_API const char *simrouter_role_name(uint32_t role);
FABRIC_API int simrouter_role_parse(const char *text, uint32_t *role);
/* Names "not-present" .. "shutting-down", or a number 0..255. */
FABRIC_API int simrouter_card_state_parse(const char *text, uint32_t *state);
/* Writes the name, or the number, of a card state into buf. */
FABRIC_API int simrouter_card_state_name(uint32_t state, char *buf, size_t len);
/* "127.0.0.5" into buf. */
FABRIC_API int simrouter_ip_text(uint32_t ip, char *buf, size_t len);

FABRIC_C_END

#endif
