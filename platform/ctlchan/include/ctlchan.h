/*
 * The control channel of a simulated process: a Unix stream socket under
 * $FABRIC_ROOT, served on the process's event loop, that takes one-line
 * commands. Tests, the run scripts and a user at a shell (fabric_ctl) inject
 * events and query state through it.
 *
 * Commands. A command is a line of printable ASCII words separated by blanks
 * (at most CTLCHAN_MAX_LINE characters and CTLCHAN_MAX_WORDS words); its
 * first word names a handler. Handlers are registered process-wide, by any
 * library, whether or not a channel is open; two are built in:
 *   help             the registered commands with their usage
 *   state [<name>]   the sections of the registered state providers
 *
 * Wire protocol, per line the client sends: zero or more output lines, each
 * "+" followed by the text, then one status line, "OK" or "ERROR <text>".
 * Bad input (an over-long line, a control character, an unknown command, a
 * handler's refusal) gets an ERROR line; an over-long line also closes the
 * connection. At most CTLCHAN_MAX_CLIENTS connections at a time: a new one
 * takes the place of the client quiet the longest (the one that has neither
 * sent nor been sent anything for the longest), and is turned away with
 * "BUSY <text>" (no command run) only when every client is closing.
 *
 * Handlers and state providers run on the loop's thread (or on the caller's,
 * for ctlchan_execute) and must not block.
 */
#ifndef CTLCHAN_H
#define CTLCHAN_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

#define CTLCHAN_MAX_LINE 1024
#define CTLCHAN_MAX_WORDS 32
#define CTLCHAN_MAX_CLIENTS 16
#define CTLCHAN_MAX_NAME 32
#define CTLCHAN_MAX_OUTPUT (1u << 20) /* bytes of one command's output kept */

typedef struct ctlchan_s ctlchan_t;
typedef struct ctlchan_out_s ctlchan_out_t;

/*
 * A command handler: argv[0] is the command's name, argv[1..argc-1] the
 * further words. Returns 0 on success; non-zero fails the command (with the
 * text given to ctlchan_error, or "failed").
 */
typedef int (*ctlchan_handler_t)(int argc, char **argv, ctlchan_out_t *out, void *ctx);
/* A state provider prints its section's lines. */
typedef void (*ctlchan_state_t)(ctlchan_out_t *out, void *ctx);

/* Output of a command: one line per call (a trailing newline is not needed;
 * embedded newlines start further lines). */
FABRIC_API void ctlchan_print(ctlchan_out_t *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* The text of the command's ERROR line; returns 1, so a handler can end with
 * "return ctlchan_error(out, ...)". */
FABRIC_API int ctlchan_error(ctlchan_out_t *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/*
 * Registers a command: name is one word of letters, digits, '_' and '-'
 * (CTLCHAN_MAX_NAME - 1 at most), usage a one-line description. 0, or -1
 * with errno: EINVAL (bad name, null handler), EEXIST (name taken).
 */
FABRIC_API int ctlchan_register(const char *name, const char *usage, ctlchan_handler_t handler, void *ctx);
FABRIC_API int ctlchan_unregister(const char *name);
/* Registers a state section, named like a command. */
FABRIC_API int ctlchan_register_state(const char *name, ctlchan_state_t fn, void *ctx);
FABRIC_API int ctlchan_unregister_state(const char *name);

/*
 * A number word of a command, checked before any cast: digits only (base
 * 10, or 0 for decimal or 0x and hexadecimal digits), no sign or blank, no
 * overflow, and within [lo, hi]. 0 with the value in *out; -1 otherwise (*out untouched).
 * Every handler parses its numbers with these.
 */
FABRIC_API int ctlchan_parse_u64(const char *word, int base, uint64_t lo, uint64_t hi, uint64_t *out);
/* A leading '-' allowed; otherwise as ctlchan_parse_u64. */
FABRIC_API int ctlchan_parse_i64(const char *word, int base, int64_t lo, int64_t hi, int64_t *out);

/*
 * Runs one command line in the calling thread. Each output line goes to
 * line(text, ctx), then the error text when it fails. Returns 0 when the
 * command succeeded, 1 when it failed.
 */
typedef void (*ctlchan_line_cb_t)(const char *text, void *ctx);
FABRIC_API int ctlchan_execute(const char *line, ctlchan_line_cb_t output, ctlchan_line_cb_t error, void *ctx);

/*
 * The client side: sends one command line to the channel listening at path
 * and waits up to timeout_ms for its answer. Each output line goes to
 * output(text, ctx), the text of an ERROR line to error(text, ctx) (either
 * may be null). 0 when the command succeeded, 1 when it failed, -1 with
 * errno when there was no answer (no such channel: the connect's error;
 * ETIMEDOUT; EPROTO when the channel closed without a status line; EBUSY
 * when it turned the caller away).
 * Blocks the calling thread.
 */
FABRIC_API int ctlchan_request(const char *path, const char *line, int timeout_ms, ctlchan_line_cb_t output,
                               ctlchan_line_cb_t error, void *ctx);

/*
 * fabric_path("/run/fabric/<node>-<process>.ctl") into buf: characters of
 * node and process other than letters, digits, '.', '_' and '-' become '_'
 * ("0/RP0" gives "0_RP0"). 0, or -1 with ENAMETOOLONG / EINVAL.
 */
FABRIC_API int ctlchan_default_path(const char *node, const char *process, char *buf, size_t len);

/*
 * Listens on path (its folder is created; a stale socket there is
 * replaced) and serves it on loop. Null with errno on failure: EINVAL,
 * ENAMETOOLONG (longer than a socket address holds), EADDRINUSE (a live
 * process serves that path), or the error of the socket calls.
 */
FABRIC_API ctlchan_t *ctlchan_open(loopa_t *loop, const char *path);
/*
 * Stops serving, removes the socket file and frees the channel; on the
 * loop's thread or while the loop does not run. The channel stops by itself
 * when its loop is destroyed (it then only waits for this call).
 */
FABRIC_API void ctlchan_close(ctlchan_t *channel);
FABRIC_API const char *ctlchan_path(const ctlchan_t *channel);

/*
 * The process's channel: opened on loop at the default path of node and
 * process at the first call, returned as it is by later calls (whatever
 * their arguments). Null with errno when it cannot be opened.
 */
FABRIC_API ctlchan_t *ctlchan_process_channel(loopa_t *loop, const char *node, const char *process);
/* The process's channel when one is open, else null. */
FABRIC_API ctlchan_t *ctlchan_process_channel_get(void);

FABRIC_C_END

#endif
