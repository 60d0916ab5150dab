// The fgid manager's system-log catalogue: facility "FGID_MGR", message id
// 0x1189 << 16 | index, severity word 3 << 16 | shown value.
#include "fgid_mgr.h"

// Builds the manager's system-log records. The macro fixes the facility, the error severity and
// the number 0x1189, so a use gives only what differs between messages. Callers reach a record by
// a symbol made from its name, as fgid_common_main does with
// zeb_msg_rec_fgid_mgr_fgid_init_failure, and an index must stay unique because it is the low part
// of the message id.
#define FGID_MSG(name, mnemonic, cls, index, text) \
    ZEB_MSG_REC(fgid_mgr, name, "FGID_MGR", mnemonic, ZEB_SEV_ERR, cls, 0x1189, index, text)

// The conversions in a text must match the arguments its callers pass: fgid_init_failure takes a
// string, then a 32-bit code.
FGID_MSG(client_resync_timeout, "CLIENT_RESYNC_TIMEOUT", 2, 0,
         "Client id %d name %s did not finish resync at given time")
FGID_MSG(cm_init_failure, "CM_INIT_FAILURE", 7, 1, "FGID manager failed to CM initialization: %s (0x%0x)")
FGID_MSG(drvr_info_request_failed, "DRVR_INFO_REQUEST_FAILED", 2, 2,
         "fgid_mgr failed to send request to kolvane client 0x%0x. rc = 0x%0xRequests to rest of the clients will "
         "be aborted.")
FGID_MSG(drvr_service_init, "DRVR_SERVICE_INIT", 0, 3, "FGID manager failed to initalize service driver: 0x%0x.")
FGID_MSG(err_mem_alloc, "ERR_MEM_ALLOC", 7, 4, "FGID manager failed to allocate memory to %d num of bytes")
FGID_MSG(fgid_init_failure, "FGID_INIT_FAILURE", 7, 5, "FGID initialization failed due to %s with error code: 0x%0x")
FGID_MSG(wardo_init_failure, "WARDO_INIT_FAILURE", 7, 6, "FGID failed to initialize wardo and exiting.")
FGID_MSG(prog_err_request_failed, "PROG_ERR_REQUEST_FAILED", 2, 7,
         "fgid_mgr failed to send request to kolvane client 0x%0x. rc = 0x%0xRequests to rest of the clients will "
         "be aborted.")
FGID_MSG(service_init_failure, "SERVICE_INIT_FAILURE", 7, 8, "FGID failed to initialize service with code 0x%0x.")
