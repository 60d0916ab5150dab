/*
 * Configuration sessions and transactions on a blocking session socket of
 * the agent (obk_vmx_connect). A transaction edits a copy of the running
 * configuration; vmx_apply_trans commits it: the validation points its new
 * values name are asked first (obk.h), and only when all accept does it
 * become the running configuration, which the subscribers then hear of.
 * Otherwise nothing of it is applied.
 *
 * Paths as in vkb.h, absolute. vmx_create makes a list entry (with its key
 * leaves), a presence container or an empty leaf whose parent exists;
 * vmx_delete removes a node with what it holds.
 *
 * Any thread may use a socket, one thread at a time; a transaction handle
 * belongs to the socket that started it (or attached to it). Results: 0,
 * or -1 with vardis_errno set (VARDIS_ERR_BADPATH, VARDIS_ERR_NOEXISTS,
 * VARDIS_ERR_ALREADY_EXISTS, VARDIS_ERR_VALIDATION for a refused commit,
 * VARDIS_ERR_BADSTATE for an unknown or finished transaction,
 * VARDIS_ERR_PROTO without an agent).
 */
#ifndef VMX_H
#define VMX_H

#include <stdint.h>

#include "fabric_export.h"
#include "vardis.h"

FABRIC_C_BEGIN

#define VMX_DB_RUNNING 2
#define VMX_MODE_READ 1
#define VMX_MODE_READ_WRITE 2

/*
 * Starts a transaction on the datastore (VMX_DB_RUNNING) in mode; the five
 * a* arguments are not used and loc names the caller (for traces). The
 * transaction handle, or -1.
 */
FABRIC_API int vmx_start_trans_flags2(int sock, int db, int mode, int a1, int a2, int a3, int a4, int a5,
                                      const char *loc);
/* The namespace the transaction edits. */
FABRIC_API int vmx_set_namespace(int th, uint32_t ns);
/* 1 when the node exists in the transaction's copy, 0 when not, -1 error. */
FABRIC_API int vmx_exists(int th, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
FABRIC_API int vmx_create(int th, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
FABRIC_API int vmx_delete(int th, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Commits th; keepopen is not used (the transaction can change no more). */
FABRIC_API int vmx_apply_trans(int sock, int th, int keepopen);
/* Ends th (discarding it when not applied). */
FABRIC_API int vmx_finish_trans(int th);
/* Ends the socket's user session and its transactions. */
FABRIC_API int vmx_end_user_session(int sock);
/*
 * During validation: lets sock read the transaction being validated
 * (vmx_exists on tctx->thandle) until vmx_detach.
 */
FABRIC_API int vmx_attach(int sock, uint32_t ns, vardis_trans_ctx_t *tctx);
FABRIC_API int vmx_detach(int sock, vardis_trans_ctx_t *tctx);

FABRIC_C_END

#endif
