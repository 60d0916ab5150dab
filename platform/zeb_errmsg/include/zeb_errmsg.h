/*
 * System messages: operator-visible events raised from static, read-only
 * message records. Each raise formats the record's text with the arguments
 * and writes one line to the process's system-message log,
 *   fabric_path("/var/log/zeb_errmsg.log")  (appended, one line a message)
 * and to syslog(3) at the message's severity:
 *   <date> <time> <program>[<pid>]: <FACILITY>/<CATEGORY>/<severity>/<MNEMONIC> (0x<message id>): <text>
 * Records are defined with ZEB_MSG_REC and declared with ZEB_MSG_REC_DECLARE.
 */
#ifndef ZEB_ERRMSG_H
#define ZEB_ERRMSG_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

/* Severities, in the upper half of the attribute word (syslog's numbering). */
#define ZEB_SEV_ALERT 1
#define ZEB_SEV_CRIT 2
#define ZEB_SEV_ERR 3
#define ZEB_SEV_WARNING 4
#define ZEB_SEV_NOTICE 5
#define ZEB_SEV_INFO 6

#define ZEB_MSG_CATEGORY "FABRIC"

/* Longest formatted text kept; longer texts are cut. */
#define ZEB_MSG_MAX_TEXT 1024

/* Attribute word: severity << 16 | 16-bit class. */
#define ZEB_MSG_ATTR(severity, cls) ((uint32_t)(severity) << 16 | ((uint32_t)(cls)&0xffffu))
/* Message id: component code << 16 | index of the record in its catalogue. */
#define ZEB_MSG_ID(code, index) ((uint32_t)(code) << 16 | ((uint32_t)(index)&0xffffu))
#define ZEB_MSG_SEVERITY(attr) ((int)((uint32_t)(attr) >> 16))

/* Size of the facility's message record. */
#define ZEB_MSG_REC_SIZE 72

/* The message record: the fields the system fills, then the facility's
 * others, which every record leaves zero. */
typedef struct zeb_msg_rec_s {
    const char *text;     /* printf-style */
    const char *facility; /* upper case */
    const char *category; /* "FABRIC" */
    const char *mnemonic; /* upper case */
    uint32_t attributes;  /* ZEB_MSG_ATTR */
    uint32_t msg_id;      /* ZEB_MSG_ID */
    unsigned char reserved[ZEB_MSG_REC_SIZE - 4 * sizeof(const char *) - 2 * sizeof(uint32_t)];
} zeb_msg_rec_t;

/*
 * Raises rec's message with the arguments its text names. severity is the
 * one logged (callers pass the record's). A null record does nothing.
 */
FABRIC_API void zeb_errmsg(const zeb_msg_rec_t *rec, int severity, ...);

/* Start-up of the process's system log; 0. */
FABRIC_API int syslog_init(loopa_t *loop);

/* A last-resort report without a record: syslog(3) and the same log. */
FABRIC_API void orvane_syslog(int priority, const char *text);

FABRIC_C_END

#ifdef __cplusplus
#define ZEB_MSG_LINKAGE extern "C" FABRIC_API
#define ZEB_MSG_DECL_LINKAGE extern "C" FABRIC_API
#else
#define ZEB_MSG_LINKAGE FABRIC_API
#define ZEB_MSG_DECL_LINKAGE extern FABRIC_API
#endif

/* Declares record zeb_msg_rec_<comp>_<name> and its getter. */
#define ZEB_MSG_REC_DECLARE(comp, name) \
    ZEB_MSG_DECL_LINKAGE const zeb_msg_rec_t zeb_msg_rec_##comp##_##name; \
    ZEB_MSG_DECL_LINKAGE const zeb_msg_rec_t *zeb_msg_rec_##comp##_##name##_getfn(void)

/*
 * Defines the exported record zeb_msg_rec_<comp>_<name> and its exported
 * getter zeb_msg_rec_<comp>_<name>_getfn, which returns its address.
 */
#define ZEB_MSG_REC(comp, name, facility, mnemonic, severity, cls, code, index, text) \
    ZEB_MSG_LINKAGE const zeb_msg_rec_t zeb_msg_rec_##comp##_##name = { \
        (text), (facility), ZEB_MSG_CATEGORY, (mnemonic), ZEB_MSG_ATTR(severity, cls), ZEB_MSG_ID(code, index), {0}}; \
    ZEB_MSG_LINKAGE const zeb_msg_rec_t *zeb_msg_rec_##comp##_##name##_getfn(void) { \
        return &zeb_msg_rec_##comp##_##name; \
    }

#endif
