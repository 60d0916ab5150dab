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

/*
 * Trace point ids 0..950, one per call site: a source file traces at its
 * base plus a constant offset, and the bases below give each file a range
 * as wide as the offsets it uses (the count of ids follows each base). The
 * test kolvane_trace_point_ids finds an id written at two places or past
 * the count.
 */
#define SFE_TP_COUNT 951
#define SFE_TP_INFO 0             /*  5: sfe_info.cc */
#define SFE_TP_IRQM 5             /* 46: sfe_irqm.cc */
#define SFE_TP_LINK_CFG 51        /* 20: sfe_link_cfg.cc */
#define SFE_TP_SENQ 71            /* 40: sfe_senq.cc */
#define SFE_TP_STATS 111          /* 16: sfe_stats.cc */
#define SFE_TP_LINK_STAGE 127     /* 39: sfe_link_stage.cc */
#define SFE_TP_DEBUG_LOG 166      /* 24: sfe_debug_log.cc */
#define SFE_TP_STATS_FSDB 190     /*  4: sfe_fsdb_stats.cc */
#define SFE_TP_BSL 194            /*  4: sfe_bsl.cc */
#define SFE_TP_LINK_ISOLATE 198   /* 26: sfe_link_isolate.cc */
#define SFE_TP_DIAG 224           /*  8: sfe_diag.cc */
#define SFE_TP_RXLOS 232          /* 16: sfe_rxlos.cc */
#define SFE_TP_EXIT 248           /*  2: sfe_ktrail.cc */
#define SFE_TP_LINK_HEALTH 250    /*  7: sfe_link_health.cc */
#define SFE_TP_START 257          /*  2: sfe_start.cc */
#define SFE_TP_MAIN 259           /* 15: kolvane_main.cc */
#define SFE_TP_LINK_PERM_SHUT 274 /* 11: sfe_link_perm_shut.cc */
#define SFE_TP_FGID_DMA 285       /* 37: sfe_fgid_dma.cc */
#define SFE_TP_REACH 322          /*  4: sfe_reach.cc */
#define SFE_TP_TIMER 326          /* 13: sfe_timer.cc */
#define SFE_TP_MCLBT 339          /* 15: sfe_mclbt.cc */
#define SFE_TP_PHASE2 354         /* 30: sfe_phase2.cc */
#define SFE_TP_RETIMER_STATE 384  /*  6: sfe_retimer_state.cc */
#define SFE_TP_LINK_FSM 390       /* 10: sfe_link_fsm.cc */
#define SFE_TP_FGID_FSM 400       /* 11: sfe_fgid_fsm.cc */
#define SFE_TP_HOST 411           /* 26: sfe_host_msg.cc */
#define SFE_TP_FGID_CLIENT 437    /* 19: sfe_fgid_client.cc */
#define SFE_TP_LINK_RX_ACT 456    /* 17: sfe_link_rx_act.cc */
#define SFE_TP_PM 473             /* 25: sfe_pm.cc */
#define SFE_TP_FGID_MGBL 498      /*  4: sfe_fgid_mgbl.cc */
#define SFE_TP_LINK_TX_ACT 502    /*  5: sfe_link_tx_act.cc */
#define SFE_TP_PLFM 507           /* 28: sfe_plfm_local.cc */
#define SFE_TP_LINKS 535          /*  2: sfe_link_history.cc */
#define SFE_TP_LINK_MON 537       /*  2: sfe_link_mon.cc */
#define SFE_TP_LINK_SET 539       /* 12: sfe_link_state.cc */
#define SFE_TP_RELOAD 551         /*  2: sfe_reload.cc */
#define SFE_TP_RELOAD_DBG 553     /* 12: sfe_reload_debug.cc */
#define SFE_TP_FE_POWER 565       /* 11: sfe_fe_power.cc */
#define SFE_TP_LINK_QUAR 576      /*  3: sfe_link_quar.cc */
#define SFE_TP_CARDS 579          /* 21: sfe_cards.cc */
#define SFE_TP_UTILS 600          /*  3: sfe_utils.cc */
#define SFE_TP_CM 603             /* 38: sfe_cm.cc */
#define SFE_TP_LINK_EVENTS 641    /* 18: sfe_link_events.cc */
#define SFE_TP_FSDB_CONN 659      /* 24: sfe_fsdb_client.cc */
#define SFE_TP_MON 683            /*  8: sfe_monitors.cc */
#define SFE_TP_SDK_UNIT 691       /* 13: sfe_sdk_unit.cc */
#define SFE_TP_TAMREL 704         /* 24: sfe_tamrel.cc */
#define SFE_TP_FSDB_ID 728        /*  2: sfe_fsdb_ident.cc */
#define SFE_TP_FM 730             /* 23: sfe_fm.cc */
#define SFE_TP_FSDB_TOPO 753      /* 25: sfe_fsdb_topo.cc */
#define SFE_TP_RR 778             /* 13: sfe_rr.cc */
#define SFE_TP_FSDB_STORE 791     /*  5: sfe_fsdb_store.cc */
#define SFE_TP_RESET 796          /* 20: sfe_reset.cc */
#define SFE_TP_FSDB_REPORT 816    /* 22: sfe_fsdb_reports.cc */
#define SFE_TP_MGBL 838           /* 11: sfe_mgbl.cc */
#define SFE_TP_DEFERRAL 849       /*  7: sfe_deferral.cc */
#define SFE_TP_FSDB_REQ 856       /*  2: sfe_fsdb_requests.cc */
#define SFE_TP_RASQ_RSX 858       /* 18: sfe_rasq_rsx.cc */
#define SFE_TP_MGBL_DRIVER 876    /*  1: sfe_mgbl_driver.cc */
#define SFE_TP_MGBL_LINK 877      /*  2: sfe_mgbl_link.cc */
#define SFE_TP_EIDS 879           /* 23: sfe_eids.cc */
#define SFE_TP_DEBUG_CMD 902      /*  2: sfedebug.cc */
#define SFE_TP_MGBL_DIAG 904      /* 10: sfe_mgbl_diag.cc */
#define SFE_TP_MGBL_PORTS 914     /*  2: sfe_mgbl_ports.cc */
#define SFE_TP_MGBL_STATS 916     /*  2: sfe_mgbl_stats.cc */
#define SFE_TP_DIAG_SHELL 918     /*  2: sfe_diag.cc, the shell of its main entry */
#define SFE_TP_MGBL_REPLY 920     /*  1: sfe_mgbl.cc, the reply builder */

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
