/*
 * The operational-data library: a process's connection to the management
 * agent (vardisd). Through one handle a process registers callpoints (the
 * subtrees of the schema whose data it serves, each with a get_elem,
 * get_next and get_object callback), actionpoints, validation points and
 * subscriptions to configuration namespaces, and opens session sockets for
 * the configuration API (vmx.h).
 *
 * Callbacks run on the handle's event loop, one at a time, with the
 * values, key paths and reply rules of vardis.h. A get_next callback gets
 * next -1 first and afterwards what it gave with the previous key; it
 * ends the list by answering no keys. A callpoint may be registered for a
 * range of keys of one list of its subtree (range registration): several
 * processes then serve one callpoint, each its range, and the agent walks
 * them in the order of their lower bounds. A later registration of a
 * callpoint, actionpoint or validation point replaces earlier ones of
 * other processes (for ranges: those that overlap); a replaced process
 * that set disconnect-on-replace loses its connection and hears
 * OBK_ERR_REPLACED.
 *
 * Configuration: each namespace registered is a subscription. After
 * obk_conf_activate, and after every commit that changes something below
 * the subscription's path, its callback runs with two blocking session
 * sockets of the handle (a subscription socket for vkb_diff_iterate, a
 * data socket for the vkb_* reads), the opaque value, the namespace and
 * the subscription id; the first call has no changes to iterate. A commit
 * does not wait for its subscribers; each change set waits, in order,
 * until the callback that received it has returned.
 *
 * Validation: a commit whose new values name a validation point calls the
 * transaction-validate start callback, the point's callback for each such
 * value (0 accepts; -1 or VARDIS_VALIDATION_WARN refuses the commit with
 * the text given to vardis_trans_seterr), then the stop callback. The
 * transaction context stays the same from start to stop.
 *
 * Lost agent: when the connection ends the library calls the
 * operational-shutdown and configuration-shutdown callbacks (pending
 * transaction contexts and user informations are then released), then
 * connects again every VARDIS_RETRY_MS milliseconds (default 1000),
 * registers everything again, calls the abc callback and reports
 * OBK_ERR_AGENT_RESTART to the error callback.
 *
 * Calls are made on the loop's thread (or before the loop runs).
 * Registration calls wait for the agent's answer, at most the agent's
 * timeout; requests that arrive meanwhile are served afterwards. Results:
 * 0 or an OBK_ERR code, which carries a VARDIS_ERR_* number in its low
 * byte.
 */
#ifndef OBK_H
#define OBK_H

#include <stdint.h>

#include "errk.h"
#include "fabric_export.h"
#include "ktrail.h"
#include "loopa.h"
#include "vardis.h"

FABRIC_C_BEGIN

typedef struct obk_handle_s obk_handle_t;

#define OBK_ERR_BASE ERRK_CODE(0x401012e700000800ull)
#define OBK_ERR(e) (OBK_ERR_BASE | (uint64_t)(e)) /* e: a VARDIS_ERR_* number */
/* Reported to the error callback. */
#define OBK_ERR_AGENT_RESTART ERRK_CODE(0x401012e700000821ull) /* reconnected: read configuration again */
#define OBK_ERR_SUB_RESET ERRK_CODE(0x401012e700000824ull)     /* a subscriber fell behind: read again */
#define OBK_ERR_REPLACED OBK_ERR(0x30) /* another process took over; the handle stays disconnected */

typedef void (*obk_abc_cb_t)(obk_handle_t *handle);
typedef void (*obk_error_cb_t)(obk_handle_t *handle, uint64_t code);
typedef void (*obk_shutdown_cb_t)(void);
typedef void (*obk_vmx_activated_cb_t)(void);
/* (subscription socket, data socket, opaque, namespace, subscription id) -> 0, or -1 when it could not read. */
typedef int (*obk_sub_cb_t)(int subsock, int datasock, void *opaque, uint32_t ns, int subid);
/* Transaction-validate start and stop: 0, or non-zero to refuse the commit. */
typedef int (*obk_trans_cb_t)(obk_handle_t *handle, vardis_trans_ctx_t *tctx);

/* A callpoint: its name in the schema and the callbacks it fills (the others null). */
typedef struct obk_data_cbs {
    char callpoint[256];
    int (*get_elem)(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
    int (*get_next)(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, int64_t next);
    int (*get_object)(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp);
} obk_data_cbs_t;

/* An actionpoint: action (user info, the action's tag, the key path of its parent, parameters). */
typedef struct obk_action_cbs {
    char actionpoint[256];
    int (*action)(vardis_user_info_t *uinfo, vardis_xmltag_t *name, vardis_hkeypath_t *kp, vardis_tag_value_t *params,
                  int nparams);
    int (*abort)(vardis_user_info_t *uinfo); /* the requester gave up on an outstanding action */
} obk_action_cbs_t;

/* A validation point: validate (transaction, key path of the leaf, its new value). */
typedef struct obk_valpoint_cbs {
    char valpoint[256];
    int (*validate)(vardis_trans_ctx_t *tctx, vardis_hkeypath_t *kp, vardis_value_t *newval);
} obk_valpoint_cbs_t;

/*
 * Connects to the agent as name (the trace handle gets the library's
 * lines; flags are not used). OBK_ERR(VARDIS_ERR_PROTO) with *handle null
 * when no agent answers.
 */
FABRIC_API uint64_t obk_handle_create(obk_handle_t **handle, loopa_t *loop, const char *name, ktrail_hdl_t trace,
                                      int flags);
/* Ends the connection and every registration of the handle; no callback follows. */
FABRIC_API uint64_t obk_handle_destroy(obk_handle_t *handle);

/* Kept for the caller: mode 1 or 2 (callbacks always run on the loop), verbosity 0 to 3. */
FABRIC_API uint64_t obk_set_synchronicity(obk_handle_t *handle, int mode);
FABRIC_API uint64_t obk_set_verbosity(obk_handle_t *handle, int level);
FABRIC_API uint64_t obk_set_abc_callback(obk_handle_t *handle, obk_abc_cb_t cb);
FABRIC_API uint64_t obk_set_error_callback(obk_handle_t *handle, obk_error_cb_t cb);
FABRIC_API uint64_t obk_set_conf_shutdown_callback(obk_handle_t *handle, obk_shutdown_cb_t cb);
FABRIC_API uint64_t obk_set_oper_shutdown_callback(obk_handle_t *handle, obk_shutdown_cb_t cb);
FABRIC_API uint64_t obk_set_oper_disconnect_on_replace(obk_handle_t *handle, int on);
FABRIC_API uint64_t obk_set_trans_validate_init_callback(obk_handle_t *handle, obk_trans_cb_t cb);
FABRIC_API uint64_t obk_set_trans_validate_stop_callback(obk_handle_t *handle, obk_trans_cb_t cb);
FABRIC_API uint64_t obk_set_vmx_activated_callback(obk_handle_t *handle, obk_vmx_activated_cb_t cb);
/* Order among subscribers of one commit (lower first), for the subscriptions activated after it. */
FABRIC_API uint64_t obk_set_sub_priority(obk_handle_t *handle, int priority);

/* Registers a callpoint the schema names; it serves once obk_oper_activate has been called. */
FABRIC_API uint64_t obk_oper_register_trans(obk_handle_t *handle, const obk_data_cbs_t *cbs);
/*
 * The same for the keys lower .. upper (nkeys values each, the list's keys
 * in order; text bounds as C_STR or C_BUF) of the list at path, a list of
 * the callpoint's subtree; path may give the keys of the lists above it
 * ("/a/b{0}/c").
 */
FABRIC_API uint64_t obk_oper_register_range_trans(obk_handle_t *handle, const obk_data_cbs_t *cbs, int nkeys,
                                                  const vardis_value_t *lower, const vardis_value_t *upper,
                                                  const char *path);
FABRIC_API uint64_t obk_oper_register_action(obk_handle_t *handle, const obk_action_cbs_t *cbs);
FABRIC_API uint64_t obk_oper_register_valpoint(obk_handle_t *handle, const obk_valpoint_cbs_t *cbs);
/* The callpoints, actionpoints and validation points of the handle start serving. */
FABRIC_API uint64_t obk_oper_activate(obk_handle_t *handle);

/* A subscription to the configuration below path (in namespace ns); it starts with obk_conf_activate. */
FABRIC_API uint64_t obk_conf_register_namespace(obk_handle_t *handle, void *opaque, obk_sub_cb_t cb, uint32_t ns,
                                                const char *path);
FABRIC_API uint64_t obk_conf_activate(obk_handle_t *handle);
/* Ends the subscriptions; obk_conf_activate starts them again (with a first call). */
FABRIC_API uint64_t obk_conf_shutdown(obk_handle_t *handle);

/* Makes the session API usable; the activated callback follows on the loop. */
FABRIC_API uint64_t obk_vmx_activate(obk_handle_t *handle);
/* A new blocking session socket in *sock, the caller's to close; any thread may use it. */
FABRIC_API uint64_t obk_vmx_connect(obk_handle_t *handle, int *sock);
/* Names the user of a session socket (context and groups are kept by the agent; flag is not used). */
FABRIC_API uint64_t obk_vmx_start_user_session(obk_handle_t *handle, int sock, const char *user, const char *context,
                                               const char **groups, int ngroups, int flag);

FABRIC_C_END

#endif
