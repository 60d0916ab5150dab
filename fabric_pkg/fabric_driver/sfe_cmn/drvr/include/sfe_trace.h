/*
 * The driver's trace modules and its debug log.
 *
 * Each of the 18 modules has an error and an info buffer; to trace an error
 * is to write a record into the module's error buffer and the same line
 * into the debug log at level 0, to trace information the info buffer and
 * level 1 (SFE_TRC_ERR / SFE_TRC_INFO).
 */
#ifndef SFE_TRACE_H
#define SFE_TRACE_H

#include <stdint.h>

#include "kolvane_info.h"

FABRIC_C_BEGIN

typedef enum sfe_trace_module {
    SFE_TRC_MAIN = 0,
    SFE_TRC_CONN_MGMT = 1,
    SFE_TRC_FSDB = 2,
    SFE_TRC_INTERRUPTS = 3,
    SFE_TRC_INIT_SEQ = 4,
    SFE_TRC_FGID = 5,
    SFE_TRC_MGBL = 6,
    SFE_TRC_FM = 7,
    SFE_TRC_STATS = 8,
    SFE_TRC_RSX = 9,
    SFE_TRC_PLATFORM_LOCAL = 10,
    SFE_TRC_BCMSDK = 11,
    SFE_TRC_FABRIC_UDRV = 12,
    SFE_TRC_DIAGSHELL = 13,
    SFE_TRC_FSM = 14,
    SFE_TRC_SENQ = 15,
    SFE_TRC_LINK = 16,
    SFE_TRC_LINK_FSM = 17
} sfe_trace_module;

#define SFE_TRC_KIND_ERROR 0
#define SFE_TRC_KIND_INFO 1

/* Trace point ids 0..950; each source file takes its own range. */
#define SFE_TP_COUNT 951
#define SFE_TP_INFO 0       /* record initialisation */
#define SFE_TP_DEBUG_LOG 40 /* debug log */
#define SFE_TP_BSL 80       /* SDK log hooks */
#define SFE_TP_DIAG 100     /* diagnostic shell */
#define SFE_TP_EXIT 130     /* start-up entry points */
#define SFE_TP_START 150    /* first start-up phase */
#define SFE_TP_TIMER 200    /* main tick */
#define SFE_TP_PHASE2 230   /* second start-up phase, reset-recovery threads */
#define SFE_TP_HOST 280     /* host messages */
#define SFE_TP_PM 330       /* process-manager client */
#define SFE_TP_PLFM 380     /* node-manager client */
#define SFE_TP_CARDS 600    /* card presence, removal, power-up, unit utilities */
#define SFE_TP_CM 650       /* card-manager client, card insertion */
#define SFE_TP_MON 700      /* periodic monitors */
#define SFE_TP_FM 750       /* fault-manager client */

#define SFE_KTRAIL_SOURCE_DIR "./brisel/fabric_pkg/fabric_driver/sfe_cmn/prog_kolvane"
#define SFE_KTRAIL_BUILD_ID "7c1e5a93d2b84f06a1c9e37b50d4f2a8"

/* Opens the 36 buffers; 0, or 1 at the first failure (buffers opened so far stay open). */
int sfe_ktrail_server_init(void);

/* Enables run-time configuration of every open buffer on the main loop. */
void sfe_ktrail_enable_configuration(void);

/* Size and name of a module's buffer; 0 and "null" for module > 17 or kind > 1. */
uint32_t sfe_ktrail_buf_size(uint32_t module, uint32_t kind);
const char *sfe_ktrail_buf_name(uint32_t module, uint32_t kind);

/* The debug log. */
#define SFE_DEBUG_DIR "/misc/scratch/sfe"
#define SFE_DEBUG_BACKUP_DIR "/misc/scratch/sfe/sfe_backup"
#define SFE_DEBUG_PREFIX "sfe_log_"
#define SFE_DEBUG_MSG_LEN 2048
#define SFE_DEBUG_WRAP_CHECK 500     /* messages between size checks */
#define SFE_DEBUG_WRAP_SIZE 0x500000 /* bytes before the log rewinds */
#define SFE_DEBUG_MAX_BACKUPS 10

int sfe_debug_init(void);
void sfe_debug_deinit(void);
int sfe_debug_log_backup(void);

/* Outside SDK debug output: {0 info / 1 error, text}. */
typedef struct sfe_bcmsdk_dbg_s {
    uint32_t kind;
    const char *text;
} sfe_bcmsdk_dbg_t;
FABRIC_API void sfe_trace_bcmsdk_dbg(const sfe_bcmsdk_dbg_t *rec);

FABRIC_C_END

#ifdef __cplusplus
#define SFE_KTRAIL(mod, kind) sfe_ktrail_hdl[(mod)*2 + (kind)]

/* A record into a module's buffer only (paths that hold the debug-log lock). */
#define SFE_TRC_BUF(mod, kind, tp, types, fmt, ...) \
    KTRAIL_TRACE(SFE_KTRAIL(mod, kind), (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)

#define SFE_TRC_ERR(mod, tp, types, fmt, ...) \
    do { \
        SFE_TRC_BUF(mod, SFE_TRC_KIND_ERROR, tp, types, fmt __VA_OPT__(, ) __VA_ARGS__); \
        sfe_debug_msg(0, fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

#define SFE_TRC_INFO(mod, tp, types, fmt, ...) \
    do { \
        SFE_TRC_BUF(mod, SFE_TRC_KIND_INFO, tp, types, fmt __VA_OPT__(, ) __VA_ARGS__); \
        sfe_debug_msg(1, fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
#endif

#endif
