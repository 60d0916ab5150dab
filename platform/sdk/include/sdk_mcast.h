/*
 * The vendor SDK's multicast side: the multicast table of each unit, its
 * memory description and locks, the DMA channel that copies table entries
 * from host memory into it, DMA-able buffers of a unit, and multicast
 * groups.
 *
 * The table. Memory SOC_MEM_MCAST_TABLE (15643) of a unit holds one entry
 * per fgid (fe9600 131072 entries of 7 words, fe3200 262144 of 5). Its view
 * memory (fe9600 9558, fe3200 15639) is the same table split into arrays of
 * 32768 / 65536 entries: entry e of array a is table entry a x per + e. The
 * DMA channel writes the table, the array reads and writes reach it through
 * either id, and bcm_fabric_multicast_set writes one entry. A unit's table
 * is lost with its device (soc_cm_device_destroy), as a reset loses it.
 *
 * Locks. Each unit has a memory lock per memory and a table-SLAM DMA lock
 * (one channel: CMC 0, channel 0), SDK mutexes (sdk_sal.h) made with the
 * unit's first device and kept for the process, so that a holder can give
 * them back while the unit is away (null for a unit never created).
 * soc_mem_array_read, soc_mem_array_read_range and soc_mem_array_write take
 * the memory lock for the access.
 *
 * The DMA channel (one per unit) is driven through its registers, as the
 * chip descriptions lay them out (chips/): the host address, the table's
 * SBUS address (soc_mem_addr_get), the entry count and the data beats (32-bit
 * words per entry, bits 0-7 of the request register), then control bit 0
 * (start; a transfer starts when the bit goes from 0 to 1). The host address is a 32-bit bus address: its low word,
 * resolved in the 4 GiB window of the BDE's DMA pool (the device's p2l). The status register reads done (bit 0) after a
 * number of reads (polls) of it; at that read the entries are copied into the table. A start while a transfer runs is
 * ignored; control bit 1 (abort) or cmicx_sbusdma_stop ends a transfer without copying. Injected per unit
 * (sdk_mcast_dma_inject, control channel "sdk dma"): error (the transfer ends with the error bit, bit 1, and copies
 * nothing), never (never done) and the number of polls a transfer takes.
 *
 * Results: 0 or a negative SDK code (sdk_shr.h). Threads: any.
 */
#ifndef SDK_MCAST_H
#define SDK_MCAST_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "sdk_bcm.h"
#include "sdk_sal.h"

FABRIC_C_BEGIN

#define SOC_MEM_MCAST_TABLE 15643
#define SOC_MEM_FE9600_MCAST_VIEW 9558
#define SOC_MEM_FE3200_MCAST_VIEW 15639
#define SOC_MEM_ACC_TYPE_SHIFT 22 /* bits 22-26 of the memory flags: the access type */

/* The DMA channel registers (CMIC block << 40 | offset). */
#define SOC_FE9600_SBUSDMA_BLOCK 127u
#define SOC_FE9600_SBUSDMA_BASE 0x3000u /* + 0x3000 x CMC + 0x100 x channel */
#define SOC_FE3200_SLAM_DMA_BLOCK 70u
#define SOC_FE3200_SLAM_DMA_BASE 0x31650u
#define SOC_DMA_CTRL_START 0x1u
#define SOC_DMA_CTRL_ABORT 0x2u
#define SOC_DMA_CTRL_MODE 0x4u
#define SOC_DMA_STAT_DONE 0x1u
#define SOC_DMA_STAT_ERROR 0x2u
#define SOC_DMA_REQ_BEATS_MASK 0xffu
#define SOC_SCHAN_OP_WRITE_MEMORY 9

/* ---- memory description ---- */
/* Highest index of mem on the unit (of one array for a view), -1 without it. */
FABRIC_API int soc_mem_index_max(int unit, soc_mem_t mem);
/* Bytes and 32-bit words of an entry, 0 without the memory. */
FABRIC_API int soc_mem_entry_bytes(int unit, soc_mem_t mem);
FABRIC_API int soc_mem_entry_words(int unit, soc_mem_t mem);
/* The memory's name ("MCAST_TABLE"), "?" without it. */
FABRIC_API const char *soc_mem_ufname(int unit, soc_mem_t mem);
/* The first valid block of the memory on the unit, -1 without it; its name. */
FABRIC_API int soc_mem_block_any(int unit, soc_mem_t mem);
FABRIC_API const char *soc_block_name(int unit, int block);
/* The memory's flags word (access type in bits 22-26), 0 without it. */
FABRIC_API uint32_t soc_mem_flags(int unit, soc_mem_t mem);
/* SBUS address of entry index of array array; *acc_type the access type. 0 without the memory. */
FABRIC_API uint32_t soc_mem_addr_get(int unit, soc_mem_t mem, unsigned array, int block, int index, uint8_t *acc_type);

/* ---- entries ---- */
/* One entry into entry (the memory's words). */
FABRIC_API int soc_mem_array_read(int unit, soc_mem_t mem, unsigned array, int copyno, int index, void *entry);
/* Entries min..max of one array into buf, one after another. */
FABRIC_API int soc_mem_array_read_range(int unit, soc_mem_t mem, unsigned array, int copyno, int index_min,
                                        int index_max, void *buf);

/* ---- locks ---- */
FABRIC_API sal_mutex_t soc_mem_lock_get(int unit, soc_mem_t mem);
/* The table-SLAM DMA lock of the unit's channel (cmc, channel below). */
FABRIC_API sal_mutex_t soc_tslam_dma_lock_get(int unit);
/* The unit's table-SLAM DMA channel, and the time-out of a wait on it (µs). */
FABRIC_API int soc_tslam_dma_cmc(int unit);
FABRIC_API int soc_tslam_dma_channel(int unit);
FABRIC_API int soc_sbusdma_timeout_usec(int unit);

/* ---- DMA channel and buffers ---- */
FABRIC_API int cmicx_sbusdma_ch_init(int unit, int timeout_usec);
FABRIC_API int cmicx_sbusdma_reg_init(int unit);
/* Ends the channel's transfer (done or not), copying nothing more. */
FABRIC_API int cmicx_sbusdma_stop(int unit, int cmc, int channel);
/* The first word of an SBUS command: opcode 31-26, destination block 25-19,
 * source block 18-13, access type 12-8, data length in bytes 7-1, DMA bit 0. */
FABRIC_API uint32_t soc_schan_header_cmd_set(int unit, int opcode, int dst_blk, int src_blk, int acc_type, int data_len,
                                             int dma, uint32_t bank_ignore_mask);
/* DMA-able memory of a unit (the device's salloc); null without it. */
FABRIC_API void *soc_cm_salloc(int unit, int size, const char *name);
FABRIC_API void soc_cm_sfree(int unit, void *ptr);
/* Makes host writes visible to the device; 0. */
FABRIC_API int soc_cm_sflush(int unit, void *addr, int length);

/* ---- multicast groups ---- */
#define BCM_MULTICAST_WITH_ID 0x1u
/* Creates group *group (with BCM_MULTICAST_WITH_ID); SDK_E_EXISTS when it exists. */
FABRIC_API int bcm_multicast_create(int unit, uint32_t flags, int *group);
/* Writes the destinations of group: entry group of the table gets bit d for each of dests. */
FABRIC_API int bcm_fabric_multicast_set(int unit, int group, uint32_t flags, int count, const int *dests);
/* Maps a local destination (0x40000000 | index) to a module id. */
FABRIC_API int bcm_fabric_modid_local_mapping_set(int unit, int local, int modid);

/* ---- test access ---- */
typedef struct sdk_mcast_dma_state_s {
    uint32_t started;   /* transfers started */
    uint32_t completed; /* ended done, their entries copied */
    uint32_t failed;    /* ended with the error bit */
    uint32_t aborted;
    uint32_t busy; /* a transfer runs */
    uint32_t last_count;
    uint32_t last_index;
    uint32_t polls; /* polls a transfer takes */
    int error;      /* injected */
    int never;      /* injected */
} sdk_mcast_dma_state_t;
/* mode "error" or "never" (on 0 or 1), "polls" (on: polls, at least 1), or "clear" (every injection off). 0, or -1. */
FABRIC_API int sdk_mcast_dma_inject(int unit, const char *mode, int on);
FABRIC_API int sdk_mcast_dma_state(int unit, sdk_mcast_dma_state_t *out);
/* Bytes of table entry index into buf (at most len); the entry's byte count, or -1 without it. */
FABRIC_API int sdk_mcast_entry_get(int unit, uint32_t index, void *buf, size_t len);
/* Overwrites the first len bytes of table entry index; 0, or -1. */
FABRIC_API int sdk_mcast_entry_set(int unit, uint32_t index, const void *buf, size_t len);
/* The groups created on the unit. */
FABRIC_API size_t sdk_mcast_group_count(int unit);

FABRIC_C_END

#endif
