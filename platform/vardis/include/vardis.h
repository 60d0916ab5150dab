/*
 * The management agent: the values and key paths its callbacks receive and
 * the replies they give. The agent is the daemon vardisd; a process serves
 * operational data, actions and validation through the operational-data
 * library (obk.h), reads configuration with vkb.h and edits it with vmx.h.
 *
 * Values. A value is a kind (VARDIS_* below: C_XMLTAG 2, C_STR 4, C_BUF 5,
 * C_INT32 8, C_INT64 9, C_UINT8 10, C_UINT32 12, C_UINT64 13, C_BOOL 17) and
 * its payload. A C_STR value points at a zero-terminated text that stays the
 * caller's; a C_BUF value is a counted text that the agent hands to a
 * callback (keys it passes back): ptr holds size bytes and a terminator
 * beyond them, valid during the callback.
 *
 * Key paths. Every callback gets the path of the node it is asked about as
 * rows v[0] .. v[len - 1], v[0] the innermost. A row is an element (one
 * C_XMLTAG value: the schema tag of the node) or the keys of a list entry
 * (one value per key, in the order of the list's keys, the rest of the row
 * of kind C_NONE). The keys of a list entry sit in the row just below
 * (index one smaller than) the row of the list's tag. Text keys arrive as
 * C_BUF, the other keys in the kind the schema gives them. The agent checks
 * every key it forwards against the schema, so a callback sees only keys of
 * the kinds and count its schema declares.
 *
 * Replies. Each request a callback receives is answered once, through one
 * of the vardis_data_reply_* calls (get_elem, get_next, get_object) or
 * vardis_delayed_reply_error, either inside the callback, which then
 * returns 0, or later: the callback returns VARDIS_DELAYED_RESPONSE and
 * keeps the transaction context until it answers from the same loop. A
 * context stays valid until it is answered, or until the library reports
 * the operational session shut down (obk.h); it must not be used after
 * either. Actions answer through vardis_action_reply_values or
 * vardis_action_delayed_reply_error on their user information, with the
 * same rules. A reply copies what it is given; the arrays stay the
 * caller's.
 *
 * Results: 0, or -1 with vardis_errno set to a VARDIS_ERR_* code (for the
 * calling thread). Replies are made on the loop thread of the library
 * handle that received the request.
 */
#ifndef VARDIS_H
#define VARDIS_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* Value kinds. C_NONE ends a key row that holds fewer keys than it can. */
#define C_NONE 0
#define C_XMLTAG 2
#define C_STR 4
#define C_BUF 5
#define C_INT32 8
#define C_INT64 9
#define C_UINT8 10
#define C_UINT32 12
#define C_UINT64 13
#define C_BOOL 17

typedef struct vardis_xmltag {
    uint32_t tag; /* the schema tag of the node's name */
    uint32_t ns;  /* namespace; 0 in replies */
} vardis_xmltag_t;

typedef struct vardis_buf {
    uint32_t size;
    unsigned char *ptr;
} vardis_buf_t;

typedef struct vardis_value {
    uint32_t type; /* C_* */
    union {
        vardis_xmltag_t xmltag;
        char *s;
        vardis_buf_t buf;
        int32_t i32;
        int64_t i64;
        uint8_t u8;
        uint32_t u32;
        uint64_t u64;
        int32_t boolean;
    } val;
} vardis_value_t;

/* One leaf of a reply: its tag (namespace 0) and value. */
typedef struct vardis_tag_value {
    vardis_xmltag_t tag;
    vardis_value_t v;
} vardis_tag_value_t;

#define VARDIS_MAXDEPTH 20 /* rows of a key path */
#define VARDIS_MAXKEYLEN 9 /* values of a row: at most 8 keys and C_NONE */

typedef struct vardis_hkeypath {
    int len;
    vardis_value_t v[VARDIS_MAXDEPTH][VARDIS_MAXKEYLEN];
} vardis_hkeypath_t;

/* The request a data or validation callback is handling. */
typedef struct vardis_trans_ctx {
    void *t_opaque;   /* the application's; kept from validation start to stop */
    uint32_t thandle; /* the transaction (validation), 0 for a data request */
    void *priv;       /* the library's */
} vardis_trans_ctx_t;

/* The request an action callback is handling. */
typedef struct vardis_user_info {
    void *u_opaque; /* the application's */
    void *priv;     /* the library's */
} vardis_user_info_t;

/* Callback results besides 0 and -1. */
#define VARDIS_DELAYED_RESPONSE 2
#define VARDIS_VALIDATION_WARN (-3) /* a validation refuses with a warning */

/* Error numbers (vardis_errno, and the agent's answers). */
#define VARDIS_ERR_NOEXISTS 1 /* no such entry or leaf */
#define VARDIS_ERR_BADPATH 2  /* a path the schema does not have */
#define VARDIS_ERR_BADTYPE 3  /* a value or key of the wrong kind or count */
#define VARDIS_ERR_ALREADY_EXISTS 4
#define VARDIS_ERR_VALIDATION 5    /* a validation point refused the transaction */
#define VARDIS_ERR_EXTERNAL 6      /* a client did not answer, or answered badly */
#define VARDIS_ERR_NOTREGISTERED 7 /* no client serves the callpoint, actionpoint or validation point */
#define VARDIS_ERR_BADSTATE 8      /* no such session or transaction, or not in that state */
#define VARDIS_ERR_PROTO 9         /* no agent, lost connection, or a malformed message */
#define VARDIS_ERR_TOOBIG 10       /* more than the agent or the message takes */
#define VARDIS_ERR_INUSE 11        /* the name is registered by another client */
#define VARDIS_ERR_ARGS 12         /* a null or out-of-range argument */
#define VARDIS_ERR_NOMEM 13

/* The error number of the calling thread's last failed call. */
FABRIC_API extern __thread int vardis_errno;
/* A text for an error number ("unknown error" for others). */
FABRIC_API const char *vardis_strerror(int code);
/*
 * Reports a fatal condition of the caller: "vardis fatal: <text>" on
 * standard error. The process goes on; what follows is the caller's.
 */
FABRIC_API void vardis_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/*
 * get_next answer: nkeys key values (the list's keys, in order) and the
 * value the next call of this walk receives; keys null, nkeys -1 and next
 * -1 end the list.
 */
FABRIC_API int vardis_data_reply_next_key(vardis_trans_ctx_t *tctx, const vardis_value_t *keys, int nkeys,
                                          int64_t next);
/* get_object answer: the leaves of the entry. */
FABRIC_API int vardis_data_reply_tag_value_array(vardis_trans_ctx_t *tctx, const vardis_tag_value_t *tv, int n);
/* get_elem answer: the leaf's value. */
FABRIC_API int vardis_data_reply_value(vardis_trans_ctx_t *tctx, const vardis_value_t *v);
/* No such entry or leaf. */
FABRIC_API int vardis_data_reply_not_found(vardis_trans_ctx_t *tctx);
/* A failed data request, answered later: the text goes to the requester. */
FABRIC_API int vardis_delayed_reply_error(vardis_trans_ctx_t *tctx, const char *errstr);
/*
 * The error text of a refusal: a validation callback (or a data callback
 * that returns -1) sets it before it returns; the requester sees it.
 */
FABRIC_API void vardis_trans_seterr(vardis_trans_ctx_t *tctx, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

/* An action's result leaves. */
FABRIC_API int vardis_action_reply_values(vardis_user_info_t *uinfo, const vardis_tag_value_t *values, int n);
/* A failed action: the text goes to the requester. */
FABRIC_API int vardis_action_delayed_reply_error(vardis_user_info_t *uinfo, const char *errstr);

FABRIC_C_END

#endif
