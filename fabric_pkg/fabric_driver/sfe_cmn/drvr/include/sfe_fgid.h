/*
 * The driver's fgid client: the connection to the fgid manager over
 * "fgid_driver" (sfe_fgid_client.cc), the programming state machine that
 * turns downloads into DMAs (sfe_fgid_fsm.cc), the host images of the
 * multicast tables and their DMA to the ASICs (sfe_fgid_dma.cc), and the
 * manager's two management queries (sfe_fgid_mgbl.cc).
 *
 * Threads: everything runs on the driver's main event loop, except
 * sfe_update_fgid_on_ser_error, which runs on the thread that handles the
 * unit's interrupts (it takes the image lock, sfe_fgid_image_lock).
 * Results: the small DMA codes below (0, 10..20) of the table and DMA
 * operations; 64-bit driver error codes of the client and state machine.
 * Ownership: the contexts are static and live for the process; downloads
 * stay the stub's.
 */
#ifndef SFE_FGID_H
#define SFE_FGID_H

#include <stdint.h>

#include "kolvane_info.h"
#include "narvel/narvel.gensc.h"
#include "sfe_fgid_dma.h"

FABRIC_C_BEGIN

/* ---- DMA result codes ---- */
#define SFE_FGID_DMA_RUNNING 10
#define SFE_FGID_BAD_ARG 11
#define SFE_FGID_DMA_BUSY 12
#define SFE_FGID_NO_IMAGE 13
#define SFE_FGID_NOTHING 14
#define SFE_FGID_BLOCK_FAILED 18
#define SFE_FGID_ASIC_FAILED 19
#define SFE_FGID_NOT_APPLICABLE 20

#define SFE_FGID_BLOCK_FGIDS 8192u
#define SFE_FGID_FLUSH_MARKER 0xdeadbeefu
#define SFE_FGID_MAX_TIMEOUTS 50
#define SFE_FGID_ENTRY_MAX 28 /* the widest entry, bytes */

#define SFE_FGID_ERR_NOT_READY ERRK_CODE(0x1010118a0000080cull)
#define SFE_FGID_ERR_BITMAP ERRK_CODE(0x1010118a0000080eull)
#define SFE_FGID_ERR_REPROGRAM ERRK_FAILURE

typedef enum sfe_fabric_group_e {
    SFE_FE3200_MIG = 0,
    SFE_FE3200_ALL = 1,
    SFE_FE1600_ALL = 2,
    SFE_MULTI_FE1600_GROUP_0 = 3,
    SFE_MULTI_FE1600_GROUP_1 = 4,
    SFE_MULTI_FE1600_GROUP_2 = 5,
    SFE_MULTI_FE1600_GROUP_3 = 6,
    SFE_FE9600_ALL = 7,
    SFE_FABRIC_GROUP_MAX = 8
} sfe_fabric_group_t;

typedef enum sfe_fgid_mode_e { S3_MODE = 0, S2_MODE = 1, MAX_MODE = 2 } sfe_fgid_mode_t;

typedef enum sfe_fgid_state_e {
    SFE_FGID_STATE_IDLE = 0,
    SFE_FGID_STATE_BUFFERING = 1,
    SFE_FGID_STATE_BASIC_DMA_INITIATED = 2,
    SFE_FGID_STATE_DMA_BUFFERING = 3,
    SFE_FGID_STATE_MAX = 4
} sfe_fgid_state_t;

typedef enum sfe_fgid_event_e {
    SFE_FGID_EVENT_BASIC_ACK_FGID = 0,
    SFE_FGID_EVENT_TRUE_ACK_FGID = 1,
    SFE_FGID_EVENT_TIMEOUT = 2,
    SFE_FGID_EVENT_ASIC_FGID_FLUSH = 3,
    SFE_FGID_EVENT_ASIC_FGID_INIT = 4,
    SFE_FGID_EVENT_MAX = 5
} sfe_fgid_event_t;

typedef struct sfe_fgid_fsm_context_s {
    uint32_t prev_state;
    uint32_t state;
    uint32_t frdv;
    uint32_t drdv;
    uint32_t mode;
    uint8_t timeout_count;
    uint32_t dnld_count;
    uint32_t recovery_flush_done;
    const gensc_fgid_value *dnld_values;
    uint64_t asic_init_pending;
    uint64_t timeout_bitmap;
    uint8_t flush_pending;
    uint8_t mgr_idt;
    uint8_t idt;
} sfe_fgid_fsm_context_t;

FABRIC_API extern sfe_fgid_fsm_context_t sfe_fgid_fsm_context;
FABRIC_API extern sfe_fgid_dma_context_t sfe_fgid_dma_context;

typedef uint64_t (*sfe_fgid_action_t)(void);
FABRIC_API extern const sfe_fgid_action_t sfe_fgid_state_table[SFE_FGID_STATE_MAX][SFE_FGID_EVENT_MAX];
FABRIC_API extern const char *const sfe_fgid_fsm_req_name[SFE_FGID_STATE_MAX + 1];

typedef struct sfe_fgid_mode_ops_s {
    int (*build)(const gensc_fgid_value *records, uint32_t count);
    int (*dma)(uint8_t wait, uint64_t *error_bitmap);
    uint8_t (*check_dma_status)(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap);
    int (*dma_flush)(void);
    int (*reset_bitmap)(void);
    int (*get_fgid_bitmap)(void *entry, uint32_t unit, uint32_t fgid);
} sfe_fgid_mode_ops_t;
FABRIC_API extern const sfe_fgid_mode_ops_t sfe_fgid_mode_ops[MAX_MODE];

/* ---- images and DMA (sfe_fgid_dma.cc) ---- */
FABRIC_API int sfe_fgid_mem_init(void);
FABRIC_API int sfe_fgid_mc_mem_init(void);
FABRIC_API int sfe_fgid_dma_mem_init(void);
FABRIC_API int sfe_fgid_build_s3(const gensc_fgid_value *records, uint32_t count);
FABRIC_API int sfe_fgid_build_s2(const gensc_fgid_value *records, uint32_t count);
FABRIC_API int sfe_fgid_build_s3_sim(const gensc_fgid_value *records, uint32_t count);
FABRIC_API int sfe_fgid_update_one_fgid(int fgid, uint64_t bitmap);
FABRIC_API int sfe_fgid_dma_s3(uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_s2(uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_common(uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_s2s3_basic(void);
FABRIC_API uint8_t sfe_fgid_check_dma_status_s3(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap);
FABRIC_API uint8_t sfe_fgid_check_dma_status_s2(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap);
FABRIC_API uint8_t sfe_fgid_check_dma_status_common(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_flush_s3(void);
FABRIC_API int sfe_fgid_dma_flush_s2(void);
FABRIC_API int sfe_fgid_reset_bitmap_s3(void);
FABRIC_API int sfe_fgid_reset_bitmap_s2(void);
FABRIC_API int sfe_get_fgid_bitmap_s3(void *entry, uint32_t unit, uint32_t fgid);
FABRIC_API int sfe_get_fgid_bitmap_s2(void *entry, uint32_t unit, uint32_t fgid);
FABRIC_API void sfe_program_static_fgids_for_irb(void);
FABRIC_API int sfe_get_asic_class_for_mc_group(int group);
FABRIC_API const char *sfe_fabric_group_name(int group);
FABRIC_API uint32_t sfe_fgid_entry_width(int group);
FABRIC_API int sfe_fgid_dma_block(uint32_t block, uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_block_group(int group, int block, uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int sfe_fgid_dma_block_group_internal(int group, int block, uint8_t wait, uint64_t *error_bitmap);
FABRIC_API int soc_mem_write_range_start(int group, int index_min, int index_max, void *buffer);
FABRIC_API int soc_mem_write_range_done(int group, uint64_t *error_bitmap, uint8_t final);
FABRIC_API void sfe_fgid_dma_group_asic_clear(uint32_t unit);
/* 1 while a group's DMA runs. */
FABRIC_API int sfe_fgid_is_dma_in_progress(void);
/* For a caller that waits for the DMAs to end: polls them once; 1 while one runs. */
FABRIC_API int sfe_fgid_pending_dma_poll(void);
/* Serialises the image writes of the main thread with the parity repair's reads. */
void sfe_fgid_image_lock(void);
void sfe_fgid_image_unlock(void);

/* ---- state machine (sfe_fgid_fsm.cc) ---- */
FABRIC_API void sfe_fgid_set_mode(uint32_t mode);
FABRIC_API void sfe_fgid_asic_init(uint32_t unit);
FABRIC_API uint64_t sfe_fgid_fsm_timer_handler(void);
FABRIC_API uint64_t sfe_fgid_fsm_run_event(uint32_t state, uint32_t event);
FABRIC_API void sfe_fgid_fsm_set_state(uint32_t state);
FABRIC_API uint64_t sfe_fgid_pending_download(uint8_t more);
FABRIC_API void sfe_fgid_dma_recovery_func(uint64_t timeout_bitmap);
FABRIC_API const char *sfe_fgid_state_name(uint32_t state);
FABRIC_API const char *sfe_fgid_event_name(uint32_t event);
FABRIC_API const char *sfe_fgid_mode_name(uint32_t mode);

/* ---- client (sfe_fgid_client.cc) ---- */
FABRIC_API long sfe_fgid_svr_init(loopa_t *loop);
FABRIC_API int sfe_fgid_db_notify(void);
FABRIC_API uint64_t sfe_update_fgid_on_ser_error(uint32_t unit, uint32_t fgid);
/* The client id of the driver's records. */
uint32_t sfe_fgid_client_id(void);

/* ---- management queries (sfe_fgid_mgbl.cc) ---- */
struct fgid_driver_handle;
FABRIC_API void sfe_fgid_driver_mgbl_bitmap_req_cb(struct fgid_driver_handle *h, gensc_fgid_mgbl_bitmap_req *req,
                                                   uint32_t request_id);
FABRIC_API void sfe_fgid_driver_mgbl_prog_err_list_req_cb(struct fgid_driver_handle *h,
                                                          gensc_fgid_prog_err_list_request *req, uint32_t request_id);
FABRIC_API uint32_t get_asic_fgid_bitmap_info(uint32_t fgid, gensc_fgid_driver_asic_fgid_info *infos,
                                              uint64_t entries[][3]);
FABRIC_API int get_fgids_bitmap_from_MCT(uint32_t unit, uint32_t first, uint32_t last, uint64_t *words, uint64_t *ext);

FABRIC_C_END

#ifdef __cplusplus
#include "sfe_trace.h"
/* The fgid module's traces, at the trace points of the including source's kTp range. */
#define FGID_ERR(tp, types, fmt, ...) SFE_TRC_ERR(SFE_TRC_FGID, kTp + (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)
#define FGID_INFO(tp, types, fmt, ...) SFE_TRC_INFO(SFE_TRC_FGID, kTp + (tp), types, fmt __VA_OPT__(, ) __VA_ARGS__)
#endif

#endif
