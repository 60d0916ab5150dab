/*
 * The debug agent: a process publishes a table of debug commands, and an
 * operator runs them from a shell with wardo_cli (list a process's
 * commands with their usage texts, run one with its words, see what it
 * printed).
 *
 * Commands. A row is a usage text and a handler; a row with a null usage
 * ends the table. A usage is words: plain words the typed command must
 * give at the same positions, and <parameters> that stand for the typed
 * word at their position. A typed command runs the row all of whose plain
 * words it gives (it may leave out trailing parameters or add words); of
 * several, the one with the most plain words, then the first. The handler
 * gets the typed words: words[0] the first, then null from the word after
 * the last typed one up to words[WARDO_MAX_WORDS].
 *
 * Output. While a handler runs, DPRINTF appends to what the requester
 * receives (at most WARDO_MAX_OUTPUT bytes, the rest cut with a note); at
 * any other time, and from other threads, it prints to standard output.
 *
 * The server listens on a Unix socket under $FABRIC_ROOT,
 * "/run/wardo/<name>.<pid>.sock", and answers on loop: handlers run on the
 * loop's thread, one at a time. The table and the name must stay valid
 * while the server runs (the process's life).
 */
#ifndef WARDO_H
#define WARDO_H

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

#define WARDO_MAX_WORDS 32
#define WARDO_MAX_OUTPUT (4u << 20)

typedef void (*wardo_cmd_fn_t)(char **words);

typedef struct wardo_cmd {
    const char *usage;
    wardo_cmd_fn_t fn;
} wardo_cmd_t;

/*
 * Publishes table for the process named name, with its HA role, rack, slot
 * and instance (255: none) shown to the operator. Calling it again
 * replaces the table and those values. 0, or -1 (no socket: errno set;
 * a null loop, table or name: EINVAL).
 */
FABRIC_API int wardo_srvr_init(loopa_t *loop, const wardo_cmd_t *table, const char *name, int role, int rack, int slot,
                               int instance);
/* printf-style output of a debug command. */
FABRIC_API void DPRINTF(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The agent's own lines (requests it serves) on standard error: on when non-zero. */
FABRIC_API void wardo_debug_set(int on);

FABRIC_C_END

#endif
