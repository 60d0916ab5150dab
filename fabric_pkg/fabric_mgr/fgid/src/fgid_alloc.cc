// The fgid allocator: the two pools, logical routers and their budgets,
// allocation from the pools' free lists, release, and allocation of given
// fgids (after a restart and on the standby manager).
#define FGID_TP_BASE 100
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "fabric_quenby_private.h"
#include "fgid_internal.h"

extern "C" {
// Hands out fgids from bitmaps where a set bit means free, keeping the system, pool, router and
// client counts in step. An allocation is checked, taken from the head of the pool's free list and
// kept as a response, so that a retry gets the same answer. A release arrives in
// fgid_prog_reset_response, which returns the fgids and answers the requester.
// fgid_configure_pool_size must run before fgid_alloc_db_init, which checks the pool bounds and
// points the pools into the system arrays. All state is global and without locks, so callers must
// stay on one thread.
fgid_system_alloc_t fgid_system_alloc;
// Indexed by pool id. After fgid_alloc_db_init a pool's usage_bitmap and next_free_block point
// into the system arrays, so a bit cleared through the pool is cleared for the system too, and the
// pool's pointers must not be freed.
fgid_pool_cfg_t fgid_pool_cfg[FGID_NUM_POOLS];
// Null until fgid_alloc_db_init points it at the scratch array below. Whoever fills it overwrites
// the previous contents, so a list built here does not survive the next call that builds one.
uint32_t *fgid_global_array_p;
}

namespace {

// Holds one entry per fgid. fgid_alloc_db_init refuses to start when the hardware supports more
// fgids than this has room for, and the bitmap walks below rely on that instead of checking the
// bound themselves.
uint32_t g_scratch[FGID_SCRATCH_WORDS];

// A usage word with all 32 fgids free; the bitmap walks skip such a word without looking at its
// bits.
constexpr uint32_t kAllOnes = 0xffffffffu;

uint32_t max_fgids() { return fgid_hal_max_fgid_supported(); }

uint32_t pool_first_fgid(const fgid_pool_cfg_t &p) { return p.start_block * FGID_BLOCK_SIZE; }
// end_block is inclusive, hence the + 1: a pool of blocks 128 to 191 covers fgids 4096 to 6143.
uint32_t pool_last_fgid(const fgid_pool_cfg_t &p) { return (p.end_block + 1) * FGID_BLOCK_SIZE - 1; }
// The first test rejects a pool whose end lies before its start, which is how a pool of no blocks
// looks when its start is above 0.
bool in_pool(const fgid_pool_cfg_t &p, uint32_t fgid) {
    return p.end_block >= p.start_block && fgid >= pool_first_fgid(p) && fgid <= pool_last_fgid(p);
}
// Inverse of fgid_alloc_verify_lr_client_id: router 2, slot 3 gives 0x203. The client must be
// initialised, because a client_id of -1 would set all the bits.
uint32_t lr_client_id_of(const fgid_alloc_client_t *c) { return c->lr_id << 8 | static_cast<uint32_t>(c->client_id); }

// One more held fgid at a level: counted while below M, high-water mark follows.
void count_up(uint32_t &value, uint32_t &hwm) {
    if (value < max_fgids()) value++;
    if (value > hwm) hwm = value;
}
void count_down(uint32_t &value) {
    if (value > 0) value--;
}

// fgid (index i in the pool, bit) taken by the client.
void take_fgid(fgid_pool_cfg_t &p, fgid_alloc_client_t *c, fgid_alloc_lr_t *lr, uint32_t i, uint32_t bit) {
    p.usage_bitmap[i] &= ~(1u << bit);
    c->usage_bitmap[i] &= ~(1u << bit);
    fgid_copy_alloc_to_resync_bitmap(c, i, bit);
    count_up(p.utilization, p.hwm_inuse_fgids);
    count_up(c->utilization, c->hwm);
    count_up(lr->utilization, lr->hwm);
    count_up(fgid_system_alloc.utilization, fgid_system_alloc.hwm_inuse_fgids);
}

// fgid (index i, bit) held by the client goes back to the pool. A release
// marks the resync bitmaps as a release; an undone allocation only unmarks it.
void give_back_fgid(fgid_pool_cfg_t &p, fgid_alloc_client_t *c, fgid_alloc_lr_t *lr, uint32_t i, uint32_t bit,
                    bool release) {
    // The counts go down here but the high-water marks stay, also when an allocation is undone.
    c->usage_bitmap[i] |= 1u << bit;
    if (release)
        fgid_copy_free_to_resync_bitmap(c, i, bit);
    else if (c->alloc_resync_bitmap != nullptr)
        c->alloc_resync_bitmap[i] &= ~(1u << bit);
    // Must be read before the bit is set. Only a block with no free fgid is off the free list;
    // linking one that is still on it would overwrite its link and could close the list into a
    // loop.
    bool was_full = p.usage_bitmap[i] == 0;
    p.usage_bitmap[i] |= 1u << bit;
    if (was_full) fgid_alloc_insert_block_to_flist(&p, p.start_block + i);
    count_down(p.utilization);
    count_down(fgid_system_alloc.utilization);
    count_down(c->utilization);
    count_down(lr->utilization);
}

// Relinks the pool's free list after given fgids may have filled blocks
// anywhere in it: full blocks are unlinked, the others keep their order.
void repair_free_list(fgid_pool_cfg_t &p) {
    uint32_t steps = p.end_block - p.start_block + 1;  // bounds the walks on a damaged list
    uint32_t b = p.first_free_block;
    // Drops full blocks from the head until one with a free fgid is found. With blocks 5, 6 and 7
    // linked and 5 and 6 full, both are unlinked and 7 becomes the head.
    while (b >= p.start_block && b <= p.end_block && steps-- > 0) {
        uint32_t i = b - p.start_block;
        if (p.usage_bitmap[i] != 0) break;
        // The link has to be saved first, since the next statement marks the block as off the
        // list.
        uint32_t next = p.next_free_block[i];
        p.next_free_block[i] = FGID_INVALID_BLOCK;
        b = next;
    }
    // The walk ran off the end, so no block has a free fgid and the list becomes empty; an
    // allocation then fails in alloc_check before it looks at a bitmap.
    if (b < p.start_block || b > p.end_block) {
        p.first_free_block = FGID_INVALID_BLOCK;
        return;
    }
    p.first_free_block = b;
    uint32_t prev = b;
    uint32_t cur = p.next_free_block[b - p.start_block];
    // prev is the last block kept. A full block is skipped without moving prev, so the next kept
    // block is linked straight behind it: 5, 6, 7 with 6 full becomes 5, 7.
    while (cur >= p.start_block && cur <= p.end_block && steps-- > 0) {
        uint32_t i = cur - p.start_block;
        uint32_t next = p.next_free_block[i];
        if (p.usage_bitmap[i] == 0) {
            p.next_free_block[i] = FGID_INVALID_BLOCK;
        } else {
            p.next_free_block[prev - p.start_block] = cur;
            prev = cur;
        }
        cur = next;
    }
    // Ends the list explicitly, because the last kept block may still point at a full block that
    // was just unlinked.
    p.next_free_block[prev - p.start_block] = FGID_INVALID_BLOCK;
    FGID_TRACE(FGID_ALOC_INFO, "sdd", "FGID %s first free block = %d, next free block = %d\n", __func__,
               p.first_free_block, p.next_free_block[p.first_free_block - p.start_block]);
}

void free_lr_pool_arrays(uint32_t lr_id) {
    for (fgid_pool_cfg_t &p : fgid_pool_cfg) {
        free(p.lr_clients[lr_id]);
        p.lr_clients[lr_id] = nullptr;
    }
}

// Gives each pool a registration array for the router, then the table entry.
int fgid_alloc_node_insert(fgid_alloc_lr_t *lr) {
    // The caller must have checked that the id is below FGID_MAX_LR; it indexes the pool and
    // system tables without a further test.
    uint32_t id = lr->lr_id;
    for (fgid_pool_cfg_t &p : fgid_pool_cfg) {
        if (p.lr_clients[id] != nullptr) {
            FGID_TRACE(FGID_ALOC_ERR, "s", "FGID %s: failed to insert LR into pool\n", __func__);
            free_lr_pool_arrays(id);
            return FGID_ERR_STATE;
        }
        // One registered flag per client slot, zeroed, so no client counts as registered with the
        // pool yet.
        p.lr_clients[id] = static_cast<uint8_t *>(calloc(FGID_MAX_LR_CLIENTS, 1));
        if (p.lr_clients[id] == nullptr) {
            FGID_TRACE(FGID_ALOC_ERR, "sD", "FGID %s: failed to allocate memory for size 0x%zx\n", __func__,
                       static_cast<uint64_t>(FGID_MAX_LR_CLIENTS));
            free_lr_pool_arrays(id);
            return FGID_ERR_NO_MEM;
        }
    }
    if (fgid_system_alloc.lr[id] != nullptr) {
        FGID_TRACE(FGID_ALOC_ERR, "ss", "FGID %s: lr_name %s had error in inserting in Alloc DB\n", __func__,
                   lr->lr_name);
        free_lr_pool_arrays(id);
        return FGID_ERR_STATE;
    }
    // From here on the system table owns the record; on the error returns above it still belongs
    // to the caller, which frees it.
    fgid_system_alloc.lr[id] = lr;
    FGID_TRACE(FGID_ALOC_INFO, "ss", "FGID %s: lr_name %s was inserted in Alloc DB\n", __func__, lr->lr_name);
    return FGID_OK;
}

int fgid_alloc_create_lr(const char *name, uint32_t lr_id, uint32_t minmax, uint32_t min_limit) {
    FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s: lr_name = %s. lr_id=0x%x\n", __func__, name, lr_id);
    if (lr_id >= FGID_MAX_LR) return FGID_ERR_INVALID_LR;
    auto *lr = static_cast<fgid_alloc_lr_t *>(calloc(1, sizeof(fgid_alloc_lr_t)));
    if (lr == nullptr) return FGID_ERR_NO_MEM;
    // Copies at most 32 characters; calloc has already zeroed the last byte, so a longer name is
    // cut and still terminated.
    strncpy(lr->lr_name, name, FGID_LR_NAME_LEN - 1);
    lr->lr_id = lr_id;
    lr->minmax = minmax;
    lr->min_limit = min_limit;
    // Only the record itself counts as "no memory" to the logical-router
    // manager; an insertion that failed, for memory or not, is a failed creation.
    if (fgid_alloc_node_insert(lr) != FGID_OK) {
        free(lr);
        return FGID_ERR_STATE;
    }
    return FGID_OK;
}

// Every fgid free, every block on its pool's free list, in order.
void free_all(fgid_system_alloc_t &s, uint32_t words) {
    // Links run over the whole system array without regard to pool borders, so a pool's last block
    // points one past its end_block. The list walkers treat any number beyond end_block as the
    // end.
    for (uint32_t i = 0; i < words; i++) {
        s.usage_bitmap[i] = kAllOnes;
        s.next_free_block[i] = i + 1;
    }
    for (fgid_pool_cfg_t &p : fgid_pool_cfg) {
        p.no_reg_clients = 0;
        // The NON_SDR pool keeps its count, which fgid_configure_pool_size set to the full pool
        // size when static fgids are in use. High-water marks are not reset for either pool.
        if (p.pool_id == FGID_SDR_POOL) p.utilization = 0;
        p.first_free_block = p.start_block;
    }
    s.utilization = 0;
}

}  // namespace

// ---- pools ----

void fgid_configure_pool_size(uint32_t) {
    // The argument is ignored; sizes come from the hardware layer. The array pointers are cleared
    // here and stay null until fgid_alloc_db_init sets them.
    fgid_pool_cfg_t &sdr = fgid_pool_cfg[FGID_SDR_POOL];
    sdr.pool_id = FGID_SDR_POOL;
    snprintf(sdr.name, sizeof sdr.name, "%s", "SDR");
    sdr.type = 1;
    sdr.start_block = fgid_hal_get_sdr_pool_start();
    sdr.start_sblk = fgid_hal_get_sdr_pool_start_sblk();
    sdr.utilization = sdr.hwm_inuse_fgids = sdr.permit_state = sdr.no_reg_clients = 0;
    sdr.usage_bitmap = sdr.next_free_block = nullptr;
    sdr.first_free_block = sdr.start_block;
    // When the hardware layer leaves this at 0, total_fgids, end_block and end_sblk keep the
    // values they already had.
    uint8_t apply = 0;
    uint32_t sblks = fgid_hal_get_sdr_pool_size(&apply);
    if (apply) {
        FGID_TRACE(FGID_ALOC_INFO, "d", "FGID Server needs to reset sdr pool size to %d blocks\n", sblks);
        // A super-block is 1024 fgids or 32 blocks: 2 super-blocks give 2048 fgids and 64 blocks,
        // so a pool starting at block 128 ends at block 191.
        sdr.total_fgids = sblks << FGID_SBLK_SHIFT;
        sdr.end_block = sdr.start_block + sdr.total_fgids / FGID_BLOCK_SIZE - 1;
        sdr.end_sblk = sdr.start_sblk + sblks - 1;
    }
    FGID_TRACE(FGID_ALOC_INFO, "sddd", "%s: Pool %d start block %d end block %d\n", __func__, sdr.pool_id,
               sdr.start_block, sdr.end_block);

    fgid_pool_cfg_t &non = fgid_pool_cfg[FGID_NON_SDR_POOL];
    non.pool_id = FGID_NON_SDR_POOL;
    snprintf(non.name, sizeof non.name, "%s", "NON_SDR");
    non.type = 0;
    non.start_block = 0;
    non.end_block = fgid_hal_get_nonsdr_end_block();
    non.start_sblk = 0;
    non.end_sblk = fgid_hal_get_nonsdr_end_sblk();
    // end_sblk is inclusive: an end of 3 means 4 super-blocks, or 4096 fgids.
    non.total_fgids = (non.end_sblk + 1) << FGID_SBLK_SHIFT;
    // Static fgids in use are counted as a completely used pool, though no client holds them and
    // the bitmaps do not show them.
    non.utilization = non.hwm_inuse_fgids = fgid_hal_is_static_fgid_in_use() ? non.total_fgids : 0;
    non.permit_state = non.no_reg_clients = 0;
    non.usage_bitmap = non.next_free_block = nullptr;
    non.first_free_block = 0;
    FGID_TRACE(FGID_ALOC_INFO, "sddd", "%s: Pool %d start block %d end block %d\n", __func__, non.pool_id,
               non.start_block, non.end_block);
}

int fgid_alloc_db_init(uint32_t) {
    // Builds the allocator from the configured pools. The size checks come before the first
    // allocation, so a failure there changes nothing; if the second array cannot be had, the first
    // is given back.
    fgid_system_alloc_t &s = fgid_system_alloc;
    uint32_t m = max_fgids();
    uint32_t words = m / FGID_BLOCK_SIZE;
    uint32_t bytes = words * static_cast<uint32_t>(sizeof(uint32_t));
    // The bitmap walks can write one scratch entry per supported fgid, so the scratch array has to
    // hold them all.
    if (m > FGID_SCRATCH_WORDS) {
        FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s: Error %d fgids exceed the scratch array\n", __func__, m);
        return FGID_ERR_NO_MEM;
    }
    for (const fgid_pool_cfg_t &p : fgid_pool_cfg) {
        // The pools are about to become windows into the system arrays, so a pool reaching past
        // the last word would index outside them. A pool without blocks is let through.
        if (p.end_block >= p.start_block && p.end_block >= words) {
            FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s: Error pool %d ends past block %d\n", __func__, p.pool_id, words);
            return FGID_ERR_NO_MEM;
        }
    }
    s.total_fgids = m;
    s.usage_bitmap = static_cast<uint32_t *>(malloc(bytes));
    if (s.usage_bitmap == nullptr) {
        FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s: Error Failed to allocate %d bytes\n", __func__, bytes);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_err_mem_alloc, 3, bytes);
        return FGID_ERR_NO_MEM;
    }
    s.next_free_block = static_cast<uint32_t *>(malloc(bytes));
    if (s.next_free_block == nullptr) {
        free(s.usage_bitmap);
        s.usage_bitmap = nullptr;
        FGID_TRACE(FGID_ALOC_ERR, "sd", "FGID %s: Failed to allocate %d bytes\n", __func__, bytes);
        zeb_errmsg(&zeb_msg_rec_fgid_mgr_err_mem_alloc, 3, bytes);
        return FGID_ERR_NO_MEM;
    }
    // Fills both arrays completely, which is why malloc without zeroing is enough above.
    free_all(s, words);
    for (fgid_pool_cfg_t &p : fgid_pool_cfg) {
        p.usage_bitmap = s.usage_bitmap + p.start_block;
        p.next_free_block = s.next_free_block + p.start_block;
        p.first_free_block = p.start_block;
        p.permit_state |= 3u;
        // The old pointers are overwritten, not freed, here and in the router table below. The
        // call therefore belongs at start-up; fgid_alloc_mirror_reset is the way to empty an
        // allocator already in use.
        for (uint8_t *&a : p.lr_clients) a = nullptr;
    }
    s.utilization = 0;
    for (fgid_alloc_lr_t *&lr : s.lr) lr = nullptr;
    s.sdrmgr_handle = nullptr;
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) fgid_stored_response_setnotinuse(i);
    fgid_global_array_p = g_scratch;
    return FGID_OK;
}

int fgid_alloc_verify_lr_client_id(uint32_t lr_client_id, uint32_t *lr_id, uint32_t *slot, fgid_alloc_lr_t **lr,
                                   fgid_alloc_client_t **client) {
    // Splits an id such as 0x203 into router 2 and slot 3. The router takes four bits, so values
    // 10 to 15 are possible and the range test below is needed before the table is read. All
    // output pointers are optional.
    uint32_t l = (lr_client_id >> 8) & 0xfu;
    uint32_t s = lr_client_id & 0xffu;
    if (lr_id != nullptr) *lr_id = l;
    if (slot != nullptr) *slot = s;
    if (l >= FGID_MAX_LR || fgid_system_alloc.lr[l] == nullptr) return FGID_ERR_NO_LR;
    fgid_alloc_lr_t *r = fgid_system_alloc.lr[l];
    // Written as soon as the router is known, so it is set even when the result is
    // FGID_ERR_NO_CLIENT; callers must go by the return code, not by the pointer.
    if (lr != nullptr) *lr = r;
    if (s >= FGID_MAX_LR_CLIENTS || r->clients[s] == nullptr || r->clients[s]->client_id == -1)
        return FGID_ERR_NO_CLIENT;
    if (client != nullptr) *client = r->clients[s];
    return FGID_OK;
}

uint32_t fgid_get_sdr_guaranteed_utilzation_value(void) {
    // Adds up what is spoken for in the SDR pool: a router below its minimum still counts with the
    // whole minimum. With a minimum of 100, routers using 40 and 300 count 100 and 300, 400 in
    // all. The 64-bit sum is capped instead of wrapping.
    uint64_t sum = 0;
    for (const fgid_alloc_lr_t *lr : fgid_system_alloc.lr)
        if (lr != nullptr) sum += std::max(lr->utilization, lr->min_limit);
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

uint32_t fgid_sdr_pool_room(void) {
    uint32_t total = fgid_pool_cfg[FGID_SDR_POOL].total_fgids;
    uint32_t used = fgid_get_sdr_guaranteed_utilzation_value();
    // Stops at 0 when the guarantees exceed the pool, since an unsigned difference would wrap to a
    // huge room.
    return total > used ? total - used : 0;
}

namespace {
// The range tests come first because the last one uses the router id and pool id as indexes. The
// flag array exists only between the router's creation and its deletion.
int pool_client_check(uint32_t lr_id, uint32_t slot, uint32_t pool_id) {
    if (lr_id >= FGID_MAX_LR) return FGID_ERR_INVALID_LR;
    if (slot >= FGID_MAX_LR_CLIENTS) return FGID_ERR_NO_SLOT;
    if (pool_id >= FGID_NUM_POOLS) return FGID_ERR_INVALID_POOL;
    if (fgid_pool_cfg[pool_id].lr_clients[lr_id] == nullptr) return FGID_ERR_LR_NOT_IN_POOL;
    return FGID_OK;
}
}  // namespace

int fgid_pool_client_register(uint32_t lr_id, uint32_t slot, uint32_t pool_id) {
    int rc = pool_client_check(lr_id, slot, pool_id);
    if (rc != FGID_OK) return rc;
    fgid_pool_cfg_t &p = fgid_pool_cfg[pool_id];
    // Counts only a change from 0 to 1, so registering the same slot twice leaves the number of
    // clients right; unregistering mirrors this.
    if (p.lr_clients[lr_id][slot] == 0) {
        p.lr_clients[lr_id][slot] = 1;
        p.no_reg_clients++;
    }
    return FGID_OK;
}

int fgid_pool_client_unregister(uint32_t lr_id, uint32_t slot, uint32_t pool_id) {
    int rc = pool_client_check(lr_id, slot, pool_id);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_ALOC_ERR, "sDddd", "FGID %s: Error 0x%lx pool_id %d client_id = %d, lr_id = %d\n", __func__,
                   static_cast<uint64_t>(rc), pool_id, slot, lr_id);
        return rc;
    }
    FGID_TRACE(FGID_ALOC_INFO, "sddd", "FGID %s: Client unregistered from pool_id %d, client_id = %d, lr_id = %d\n",
               __func__, pool_id, slot, lr_id);
    fgid_pool_cfg_t &p = fgid_pool_cfg[pool_id];
    if (p.lr_clients[lr_id][slot] != 0) {
        p.lr_clients[lr_id][slot] = 0;
        count_down(p.no_reg_clients);
    }
    return FGID_OK;
}

// ---- logical routers ----

uint32_t fgid_alloc_add_lr(const char *name, uint32_t lr_id, uint32_t minmax, uint32_t min_limit) {
    // Creates a router, or changes the budget of one that exists. For an existing router only
    // minmax can change: the minimum must match and the name is ignored.
    uint64_t guaranteed = 0;
    fgid_alloc_lr_t *existing = nullptr;
    for (uint32_t i = 0; i < FGID_MAX_LR; i++) {
        fgid_alloc_lr_t *lr = fgid_system_alloc.lr[i];
        if (lr == nullptr) continue;
        // Same rule as fgid_get_sdr_guaranteed_utilzation_value: the larger of the minimum and the
        // use, so that a new router cannot be promised fgids that another one may still claim.
        guaranteed += std::max(lr->min_limit, lr->utilization);
        if (i == lr_id) existing = lr;
    }
    // Only the SDR pool serves logical routers; the NON_SDR pool is static.
    uint64_t sdr_total = fgid_pool_cfg[FGID_SDR_POOL].total_fgids;
    uint32_t avail = static_cast<uint32_t>(sdr_total > guaranteed ? sdr_total - guaranteed : 0);
    uint32_t code;
    if (existing != nullptr) {
        // A budget below what is already held is refused: with 300 fgids in use, a minmax of 200
        // is FGID_LR_INVALID and 300 is accepted.
        if (min_limit != existing->min_limit || (existing->utilization != 0 && minmax < existing->utilization))
            code = FGID_LR_INVALID;
        else if (minmax > max_fgids())
            code = FGID_LR_NO_FGIDS;
        else {
            existing->minmax = minmax;
            code = FGID_LR_OK;
        }
    } else if (avail < min_limit) {
        // Only the minimum must fit, not minmax: routers may have budgets that together exceed the
        // pool, and alloc_array limits the actual grants.
        code = FGID_LR_NO_FGIDS;
    } else {
        int rc = fgid_alloc_create_lr(name, lr_id, minmax, min_limit);
        code = rc == FGID_OK ? FGID_LR_OK : rc == FGID_ERR_NO_MEM ? FGID_LR_NO_MEM : FGID_LR_FAILED;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ssddddsd",
               "FGID %s lr %s lrid %d min_limit = %d,minmax %d, resp_err_code: %d Modify : %s, Avail %d\n", __func__,
               name, lr_id, min_limit, minmax, code, existing != nullptr ? "TRUE" : "FALSE", avail);
    return code;
}

uint32_t fgid_alloc_delete_lr(const char *, uint32_t lr_id) {
    // Deleting a router that is not there succeeds, so a repeated delete gets the same answer as
    // the first.
    if (lr_id >= FGID_MAX_LR || fgid_system_alloc.lr[lr_id] == nullptr) return FGID_LR_OK;
    fgid_alloc_lr_t *lr = fgid_system_alloc.lr[lr_id];
    for (uint32_t slot = 0; slot < FGID_MAX_LR_CLIENTS; slot++) {
        const fgid_alloc_client_t *c = lr->clients[slot];
        if (c != nullptr && c->utilization != 0)
            FGID_TRACE(FGID_ALOC_INFO, "sddd", "FGID %s: unreg client (%d) id %d utilization %d\n", __func__, slot,
                       lr_client_id_of(c), c->utilization);
    }
    // Clients are disconnected and cleaned up while the router is still in the system table,
    // because the reset answers find router and client through that table. Records are released
    // only in the second loop, and the router itself goes last.
    for (uint32_t slot = 0; slot < FGID_MAX_LR_CLIENTS; slot++) {
        fgid_alloc_client_t *c = lr->clients[slot];
        if (c == nullptr) continue;
        // Taken before the disconnect, so the cleanup gets the same connection that was just
        // closed.
        fgid_client_handle *conn = c->conn;
        if (conn != nullptr) {
            int rc = fgid_client_disconnect(conn, nullptr);
            if (rc != 0)
                FGID_TRACE(FGID_ALOC_ERR, "sDd", "FGID %s: Error!!!!(0x%lx) during unreg client 0x%x\n", __func__,
                           static_cast<uint64_t>(static_cast<uint32_t>(rc)), lr_id << 8 | slot);
        }
        fgid_alloc_client_cleanup(lr_id << 8 | slot, conn, 0, FGID_CTX_LR_DELETE);
    }
    for (uint32_t slot = 0; slot < FGID_MAX_LR_CLIENTS; slot++)
        if (lr->clients[slot] != nullptr) fgid_alloc_client_release(lr, slot);
    FGID_TRACE(FGID_ALOC_INFO, "ssd", "FGID %s: lr_name = %s. lr_id=0x%x\n", __func__, lr->lr_name, lr_id);
    free_lr_pool_arrays(lr_id);
    fgid_system_alloc.lr[lr_id] = nullptr;
    free(lr);
    return FGID_LR_OK;
}

uint32_t fgid_sdrmgr_sdr_add_delete(const gensc_fgid_sdrmgr_req_resp *req) {
    // A delete passes through the same checks as an add, so it too must carry a name, an id and a
    // usable minmax.
    if (!req->has.sdr_name || !req->has.sdr_id || !req->has.minmax || !req->has.operation) return FGID_LR_INVALID;
    char name[51];
    fgid_copy_name(name, sizeof name, req->sdr_name, 50);
    uint32_t min_limit = fgid_hal_min_fgid_supported_per_sdr();
    // Where the hardware layer does not honour minmax, the requested value is replaced by the full
    // number of fgids, which leaves the pool's room as the effective limit.
    uint32_t minmax = fgid_hal_is_minmax_honored() ? req->minmax : max_fgids();
    if (minmax == 0 || minmax < min_limit) {
        FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s sdrid %d invalid minmax %d\n", __func__, req->sdr_id, minmax);
        return FGID_LR_INVALID;
    }
    FGID_TRACE(FGID_ALOC_INFO, "ssdddd", "FGID %s SDR %s   sdrid %d min_limit = %d, minmax %d, minmax_sdr = %d\n",
               req->operation == FGID_LR_OP_ADD ? "Add" : "Delete", name, req->sdr_id, min_limit, minmax, req->minmax);
    if (req->sdr_id >= FGID_MAX_LR) return FGID_LR_BAD_ID;
    if (req->operation == FGID_LR_OP_ADD) return fgid_alloc_add_lr(name, req->sdr_id, minmax, min_limit);
    if (req->operation == FGID_LR_OP_DELETE) return fgid_alloc_delete_lr(name, req->sdr_id);
    return FGID_LR_BAD_OPERATION;
}

// A trial run that changes nothing. It identifies the router by name, not by id: a known router
// passes if minmax covers what it holds, and an unknown one passes if the SDR pool still has room
// for the minimum.
uint32_t fgid_sdrmgr_validate_resource(const gensc_fgid_sdrmgr_validate_resource_req_resp *req) {
    if (!req->has.sdr_name || !req->has.minmax || req->sdr_name == nullptr) return FGID_LR_INVALID;
    const fgid_alloc_lr_t *found = nullptr;
    for (const fgid_alloc_lr_t *lr : fgid_system_alloc.lr)
        if (lr != nullptr && strncmp(lr->lr_name, req->sdr_name, 33) == 0) found = lr;
    if (req->minmax > max_fgids()) return FGID_LR_INVALID;
    if (found != nullptr) return req->minmax < found->utilization ? FGID_LR_FAILED : FGID_LR_OK;
    return fgid_sdr_pool_room() < fgid_hal_min_fgid_supported_per_sdr() ? FGID_LR_NO_FGIDS : FGID_LR_OK;
}

uint32_t fab_fgid_alloc_total_fgids_in_use(void) {
    // Includes the static fgids counted in the NON_SDR pool; the utilization in fgid_system_alloc
    // starts at 0 and does not.
    return fgid_pool_cfg[FGID_SDR_POOL].utilization + fgid_pool_cfg[FGID_NON_SDR_POOL].utilization;
}

uint32_t fab_fgid_alloc_total_fgids_hiwmark(void) {
    // The sum of two separate peaks, so it can be higher than the number in use at any one moment:
    // peaks of 500 and 100 give 600 even if they came at different times.
    return fgid_pool_cfg[FGID_SDR_POOL].hwm_inuse_fgids + fgid_pool_cfg[FGID_NON_SDR_POOL].hwm_inuse_fgids;
}

void fgid_alloc_get_system_utilization(uint32_t *total, uint32_t *in_use, uint32_t *hwm) {
    if (total != nullptr) *total = max_fgids();
    if (in_use != nullptr) *in_use = fab_fgid_alloc_total_fgids_in_use();
    if (hwm != nullptr) *hwm = fab_fgid_alloc_total_fgids_hiwmark();
}

fgid_pool_cfg_t *fgid_alloc_get_pool_statistics(uint32_t pool_id) {
    return pool_id < FGID_NUM_POOLS ? &fgid_pool_cfg[pool_id] : nullptr;
}

// ---- allocation and release ----

void fgid_intf_ctx_set(fgid_intf_ctx_t *ctx, uint32_t lr_client_id, fgid_client_handle *conn, uint32_t request_id,
                       uint32_t kind, uint64_t tran_id, fgid_alloc_client_t *client) {
    ctx->lr_client_id = lr_client_id;
    ctx->conn = conn;
    ctx->request_id = request_id;
    ctx->kind = kind;
    ctx->tran_id = tran_id;
    ctx->client = client;
}

void fgid_copy_alloc_to_resync_bitmap(fgid_alloc_client_t *client, uint32_t index, uint32_t bit) {
    if (client->alloc_resync_bitmap != nullptr) client->alloc_resync_bitmap[index] |= 1u << bit;
}

void fgid_copy_free_to_resync_bitmap(fgid_alloc_client_t *client, uint32_t index, uint32_t bit) {
    // A released fgid is no longer marked as allocated, and the second bitmap notes the release.
    // Either bitmap may be missing, in which case there is nothing to record there.
    if (client->alloc_resync_bitmap != nullptr) client->alloc_resync_bitmap[index] &= ~(1u << bit);
    if (client->prog_resync_bitmap != nullptr) client->prog_resync_bitmap[index] |= 1u << bit;
}

int fgid_alloc_insert_block_to_flist(fgid_pool_cfg_t *pool, uint32_t block) {
    // The pool's arrays are windows into the system arrays, so a block of another pool would land
    // in foreign entries. Whether the block is already linked is not checked; callers pass only
    // blocks that are off the list.
    if (block < pool->start_block || block > pool->end_block) {
        FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s: invalid ins_block= %d Pool start_block= %d\n", __func__, block,
                   pool->start_block);
        return FGID_ERR_INVALID_REQ;
    }
    // Inserts at the head: with 5 first, inserting 9 links 9 to 5 and makes 9 first, so a block
    // that gets a free fgid back is the next one used.
    pool->next_free_block[block - pool->start_block] = pool->first_free_block;
    pool->first_free_block = block;
    return FGID_OK;
}

namespace {

// One allocation request on its way: what it may take and what it took.
struct AllocRequest {
    const char *fn;  // the request's name in the traces
    uint32_t lr_client_id;
    uint64_t tran_id;
    fgid_client_handle *conn;
    fgid_alloc_lr_t *lr;
    fgid_alloc_client_t *client;
    // Starts as the number asked for; alloc_array may lower it to the room in the pool.
    uint32_t n;  // fgids to take
    // Can end below n when the free list runs out, which is still a success.
    uint32_t granted;
    // Owned by the request until fgid_store_response accepts it, then by the kept response.
    uint32_t *array;
    bool retried;  // answered from the kept response
};

// The request's client and its room; a retry is answered from the kept response.
int alloc_check(AllocRequest &q, uint32_t **fgids, uint32_t *granted_out) {
    // The order matters. The client comes first because the later tests read it. The retry is
    // looked up before the table-full and budget tests, since its fgids are already counted and it
    // needs no new entry. Exceeding the budget refuses the whole request: with 90 in use and
    // minmax 100, asking for 20 gets nothing.
    int rc = fgid_alloc_verify_lr_client_id(q.lr_client_id, nullptr, nullptr, &q.lr, &q.client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   q.fn, q.lr_client_id, static_cast<uint64_t>(rc));
    } else if (int idx = fgid_stored_response_find(q.tran_id, q.lr_client_id); idx >= 0) {
        // A retry: the kept answer again, nothing allocated.
        const fgid_stored_response_t &e = fgid_stored_response[idx];
        FGID_TRACE(FGID_ALOC_INFO, "sdDd", "FGID %s Retried alloc cl 0x%x, tid 0x%lx nfgid %d\n", q.fn, q.lr_client_id,
                   q.tran_id, e.granted);
        *fgids = e.fgids;
        *granted_out = e.granted;
        FGID_TRACE(FGID_ALOC_INFO, "sdDD", "FGID %s allocated nfgid %d error: 0x%lx arrayp 0x%p\n", q.fn, e.granted,
                   static_cast<uint64_t>(0), static_cast<const void *>(e.fgids));
        q.retried = true;
    } else if (fgid_stored_response_full()) {
        FGID_TRACE(FGID_ALOC_ERR, "sdDd", "FGID %s No more space for alloc cl 0x%x, tid 0x%lx nfgid %d\n", q.fn,
                   q.lr_client_id, q.tran_id, q.n);
        rc = FGID_ERR_NO_MEM;
    } else if (q.client->pool_id >= FGID_NUM_POOLS ||
               fgid_pool_cfg[q.client->pool_id].first_free_block == FGID_INVALID_BLOCK) {
        FGID_TRACE(FGID_ALOC_ERR, "sdDd", "FGID %s inv pool or no fgid alloc cl 0x%x, tid 0x%lx nfgid %d\n", q.fn,
                   q.lr_client_id, q.tran_id, q.n);
        rc = FGID_ERR_NO_RESOURCE;
    } else if (static_cast<uint64_t>(q.lr->utilization) + q.n > q.lr->minmax) {
        // Summed in 64 bits: a count near 2^32 must not wrap past the budget.
        FGID_TRACE(FGID_ALOC_ERR, "sdDddd", "FGID %s > minmax for cl 0x%x, tid 0x%lx nfgid %d util %d minmax %d\n",
                   q.fn, q.lr_client_id, q.tran_id, q.n, q.lr->utilization, q.lr->minmax);
        rc = FGID_ERR_NO_RESOURCE;
    }
    return rc;
}

// The answer's array, for no more than the SDR pool has room for.
int alloc_array(AllocRequest &q) {
    if (q.client->pool_id == FGID_SDR_POOL) {
        // Unlike the budget, a lack of room shortens the request: asking for 50 with a room of 30
        // goes on with 30, and the caller learns the real number from the granted count. A room of
        // 0 leads to a successful answer with no array and nothing granted.
        uint32_t room = fgid_sdr_pool_room();
        if (q.n > room) {
            FGID_TRACE(FGID_ALOC_ERR, "sdDdddddd",
                       "FGID %s > Available fgid for cl 0x%x, tid 0x%lx nfgid %d util %d min_limit = %d, minmax %d is "
                       "avail %d pool = %d\n",
                       q.fn, q.lr_client_id, q.tran_id, q.n, q.lr->utilization, q.lr->min_limit, q.lr->minmax, room,
                       q.client->pool_id);
            q.n = room;
        }
    }
    if (q.n > max_fgids() ||
        (q.n > 0 && (q.array = static_cast<uint32_t *>(calloc(q.n, sizeof(uint32_t)))) == nullptr)) {
        FGID_TRACE(FGID_ALOC_ERR, "sdDd", "FGID %s No more calloc mem for alloc cl 0x%x, tid 0x%lx nfgid %d\n", q.fn,
                   q.lr_client_id, q.tran_id, q.n);
        return FGID_ERR_NO_MEM;
    }
    return FGID_OK;
}

// Takes fgids from the head of the pool's free list until n are taken or the list ends.
int take_fgids(AllocRequest &q) {
    fgid_pool_cfg_t &p = fgid_pool_cfg[q.client->pool_id];
    bool chatty = fgid_chatty();
    FGID_TRACE(FGID_ALOC_INFO, "sdDddd",
               "FGID %s start alloc cl 0x%x, tid 0x%lx pool %d first_free_block %d nfgid %d\n", q.fn, q.lr_client_id,
               q.tran_id, p.pool_id, p.first_free_block, q.n);
    while (q.granted < q.n) {
        uint32_t b = p.first_free_block;
        // Covers both an empty list, as FGID_INVALID_BLOCK is the largest 32-bit number, and a
        // link that left the pool. What has been taken so far is kept as a partial grant.
        if (b > p.end_block) {
            FGID_TRACE(FGID_ALOC_ERR, "s", "FGID %s first_free_block > end_block\n", q.fn);
            break;
        }
        // A block below the pool gives 0 and so takes the error path without reading outside the
        // bitmap. The test for 0 must come before the bit search, because __builtin_ctz is
        // undefined for 0.
        uint32_t w = b >= p.start_block ? p.usage_bitmap[b - p.start_block] : 0;
        if (w == 0) {
            FGID_TRACE(FGID_ALOC_ERR, "s", "FGID %s : the first free block of free list is 0\n", q.fn);
            return FGID_ERR_STATE;
        }
        uint32_t i = b - p.start_block;
        // Lowest free fgid of the block: word 0x28 has bits 3 and 5 free, so bit 3 is taken, which
        // in block 130 is fgid 4163.
        uint32_t bit = static_cast<uint32_t>(__builtin_ctz(w));
        // Clearing the lowest set bit leaves 0 only if it was the sole one: 0x20 & 0x1f is 0,
        // while 0x28 & 0x27 is 0x20. The block has to be unlinked now, or the next round would
        // find an empty word at the head.
        if ((w & (w - 1)) == 0) {
            // Its last free fgid: the block leaves the free list.
            uint32_t next = p.next_free_block[i];
            p.first_free_block = next > p.end_block ? FGID_INVALID_BLOCK : next;
            p.next_free_block[i] = FGID_INVALID_BLOCK;
        }
        take_fgid(p, q.client, q.lr, i, bit);
        q.array[q.granted++] = b * FGID_BLOCK_SIZE + bit;
        if (chatty)
            FGID_TRACE(FGID_ALOC_INFO, "sdddd", "FGID %s fgid %d pool word 0x%x client word 0x%x first_free %d\n", q.fn,
                       b * FGID_BLOCK_SIZE + bit, p.usage_bitmap[i], q.client->usage_bitmap[i], p.first_free_block);
    }
    return FGID_OK;
}

void give_back_taken(AllocRequest &q) {
    fgid_pool_cfg_t &p = fgid_pool_cfg[q.client->pool_id];
    // Goes backwards through the array. Blocks that were filled return to the head of the list in
    // reverse, so if A and then B were used up ahead of C, the list ends as A, B, C again.
    while (q.granted > 0) {
        uint32_t f = q.array[--q.granted];
        give_back_fgid(p, q.client, q.lr, f / FGID_BLOCK_SIZE - p.start_block, f % FGID_BLOCK_SIZE, false);
    }
}

int grant_fgids(AllocRequest &q) {
    int rc = take_fgids(q);
    if (rc != FGID_OK) {
        // An inconsistent list: what this request took goes back.
        give_back_taken(q);
        return rc;
    }
    q.client->avid++;
    // With a standby registered, the kept response waits for it. An empty grant has nothing to
    // mirror and waits for no one.
    uint32_t wait = q.granted > 0 && fgid_stdby_registered() ? FGID_WAIT_ALLOC : FGID_WAIT_NONE;
    rc = fgid_store_response(q.tran_id, q.lr_client_id, q.n, q.granted, q.array, q.conn, wait, 0);
    // Without a kept response a retry would allocate a second set, so the fgids are returned to
    // the pool and the request fails.
    if (rc != FGID_OK) give_back_taken(q);
    return rc;
}

}  // namespace

int fgid_alloc_allocate_fgid(uint32_t lr_client_id, uint64_t tran_id, uint32_t count, fgid_client_handle *conn,
                             uint32_t **fgids, uint32_t *granted_out) {
    // The steps run in order and stop at the first failure, leaving the outputs at null and 0. On
    // success the caller gets the very array held by the kept response, so it must not free it and
    // must not use it after that response is dropped.
    AllocRequest q{__func__, lr_client_id, tran_id, conn, nullptr, nullptr, count, 0, nullptr, false};
    *fgids = nullptr;
    *granted_out = 0;

    int rc = alloc_check(q, fgids, granted_out);
    if (q.retried) return FGID_OK;
    if (rc == FGID_OK) rc = alloc_array(q);
    if (rc == FGID_OK) rc = grant_fgids(q);
    FGID_TRACE(FGID_ALOC_INFO, "sdDD", "FGID %s allocated nfgid %d error: 0x%lx arrayp 0x%p\n", __func__, q.granted,
               static_cast<uint64_t>(rc), static_cast<const void *>(q.array));
    if (rc != FGID_OK) {
        // Here the array is null or was never accepted as a kept response, so it is still owned by
        // the request.
        free(q.array);
        return rc;
    }
    *fgids = q.array;
    *granted_out = q.granted;
    return FGID_OK;
}

namespace {

// The client of a release answer; one gone meanwhile is traced.
int reset_response_client(const char *fn, uint32_t lr_client_id, uint32_t count, const fgid_intf_ctx_t *ctx,
                          fgid_alloc_lr_t **lr, fgid_alloc_client_t **client) {
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, lr, client);
    if (rc != FGID_OK)
        FGID_TRACE(FGID_ALOC_ERR, "sdDdD",
                   "FGID %s unexp Err!!! for lr_client_id 0x%x tran 0x%lx num %d  Err : 0x%lx\n", fn, lr_client_id,
                   ctx->tran_id, count, static_cast<uint64_t>(rc));
    return rc;
}

// The released fgids go back to the pool; one outside it stops the release.
int release_fgids(const char *fn, uint32_t lr_client_id, uint32_t count, const uint32_t *fgids,
                  fgid_alloc_client_t *client, fgid_alloc_lr_t *lr) {
    fgid_pool_cfg_t &p = fgid_pool_cfg[client->pool_id];
    bool chatty = fgid_chatty();
    for (uint32_t k = 0; k < count; k++) {
        uint32_t f = fgids[k];
        // fgids released before the offending one stay released; the error only ends the loop and
        // is passed on in the answer.
        if (!in_pool(p, f)) return FGID_ERR_INVALID_FGID;
        uint32_t i = f / FGID_BLOCK_SIZE - p.start_block;
        uint32_t bit = f % FGID_BLOCK_SIZE;
        // Also catches a number listed twice: the first pass set the bit, so the second is traced
        // and skipped and the counts go down only once.
        if (p.usage_bitmap[i] & (1u << bit)) {
            FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s: ERR FGID %d not in use, client %x\n", fn, f, lr_client_id);
            continue;
        }
        // The fgid is in use but held by another client, and must not be taken away from it.
        if (client->usage_bitmap[i] & (1u << bit)) {
            FGID_TRACE(FGID_ALOC_ERR, "sdd", "FGID %s: FGID %d not in use, not in use for client %x\n", fn, f,
                       lr_client_id);
            continue;
        }
        give_back_fgid(p, client, lr, i, bit, true);
        if (chatty)
            FGID_TRACE(FGID_ALOC_INFO, "sdddd", "FGID %s fgid %d pool word 0x%x client word 0x%x first_free %d\n", fn,
                       f, p.usage_bitmap[i], client->usage_bitmap[i], p.first_free_block);
    }
    return FGID_OK;
}

// Answers what the release was for.
void reset_answer(uint32_t kind, int rc, uint32_t lr_client_id, uint32_t count, const uint32_t *fgids,
                  fgid_alloc_client_t *client, const fgid_intf_ctx_t *ctx) {
    // By now the fgids are back in the pool; this only settles who hears of it. Free and
    // allocation-resync answers go ahead only if the client still has the connection the request
    // came from, so a client that reconnected is not answered for its earlier connection.
    switch (kind) {
    case FGID_CTX_UNREG:
    case FGID_CTX_LR_DELETE:
        fgid_alloc_client_finish_unregister(lr_client_id, rc, ctx->request_id, kind, ctx->conn);
        break;
    case FGID_CTX_FREE:
        if (client->conn == ctx->conn) {
            client->avid++;
            // The standby is told only of a successful release with something in it. Once the
            // message is sent, the client's answer is not given here; if there is no standby or
            // sending fails, the client is answered at once.
            bool forwarded = rc == FGID_OK && count != 0 && fgid_stdby_registered() &&
                             fgid_stdby_sync_free_wait_response(ctx->tran_id, lr_client_id, count, fgids, ctx->conn,
                                                                FGID_WAIT_FREE, ctx->request_id) == 0;
            if (!forwarded) fgid_client_free_resp(lr_client_id, rc, ctx->tran_id, ctx->request_id, ctx->conn);
        }
        break;
    case FGID_CTX_ALLOC_RESYNC_END:
        if (client->conn == ctx->conn) {
            // Done even when the release failed, so that later allocations no longer record into a
            // resync that has ended.
            free(client->alloc_resync_bitmap);
            client->alloc_resync_bitmap = nullptr;
            client->alloc_resync_active = 0;
            client->avid++;
            if (rc == FGID_OK && count != 0 && fgid_stdby_registered())
                fgid_stdby_sync_free_wait_response(ctx->tran_id, lr_client_id, count, fgids, ctx->conn,
                                                   FGID_WAIT_RESYNC_FREE, ctx->request_id);
        }
        break;
    case FGID_CTX_REREG:
        // The standby releases them too; nobody waits for it.
        client->avid++;
        if (rc == FGID_OK && count != 0 && fgid_stdby_registered())
            fgid_stdby_sync_free_wait_response(ctx->tran_id, lr_client_id, count, fgids, ctx->conn,
                                               FGID_WAIT_RESYNC_FREE, ctx->request_id);
        break;
    default:
        break;
    }
}

}  // namespace

void fgid_prog_reset_response(uint32_t lr_client_id, uint32_t count, const uint32_t *fgids, const uint32_t *, uint32_t,
                              fgid_intf_ctx_t *ctx, int nack_code) {
    // Finishes a reset request according to the kind stored in its context. The client is looked
    // up afresh because it may have gone since the request was made.
    fgid_alloc_lr_t *lr = nullptr;
    fgid_alloc_client_t *client = nullptr;
    int rc = reset_response_client(__func__, lr_client_id, count, ctx, &lr, &client);
    if (rc != FGID_OK) return;
    uint32_t kind = ctx->kind;
    // The end of a programming resync returns no fgids; it only drops the bitmap, and only for the
    // connection that ran the resync.
    if (kind == FGID_CTX_PROG_RESYNC_END) {
        if (client->conn == ctx->conn) {
            free(client->prog_resync_bitmap);
            client->prog_resync_bitmap = nullptr;
            client->prog_resync_active = 0;
        }
    } else {
        // With a nack code nothing is returned to the pool: the client keeps its fgids and the
        // code goes into the answer. A null array is an error even when the count is 0.
        if (nack_code != 0)
            rc = nack_code;
        else if (client->pool_id >= FGID_NUM_POOLS)
            rc = FGID_ERR_INVALID_POOL;
        else if (fgids == nullptr)
            rc = FGID_ERR_STATE;
        if (rc == FGID_OK) rc = release_fgids(__func__, lr_client_id, count, fgids, client, lr);
        reset_answer(kind, rc, lr_client_id, count, fgids, client, ctx);
    }
    FGID_TRACE(FGID_ALOC_INFO, "sdDdD", "FGID %s for lr_client_id 0x%x tran 0x%lx num %d  Err : 0x%lx\n", __func__,
               lr_client_id, ctx->tran_id, count, static_cast<uint64_t>(rc));
}

int fgid_stdby_sync_free_wait_response(uint64_t tran_id, uint32_t lr_client_id, uint32_t count, const uint32_t *fgids,
                                       fgid_client_handle *conn, uint32_t wait_kind, uint32_t request_id) {
    auto *msg = static_cast<gensc_fgid_free_req *>(calloc(1, sizeof(gensc_fgid_free_req)));
    // Two copies, because the message and the kept response have separate lifetimes. The caller's
    // array is only read. Callers pass a count above 0; a zero-sized malloc may return null, which
    // would count as a failure here.
    auto *msg_fgids = static_cast<uint32_t *>(malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
    auto *kept = static_cast<uint32_t *>(malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
    if (msg == nullptr || msg_fgids == nullptr || kept == nullptr) {
        FGID_TRACE(FGID_ALOC_ERR, "sdDd", "FGID %s No mem for alloc cl 0x%x, tid 0x%lx nfgid %d\n", __func__,
                   lr_client_id, tran_id, count);
        free(msg);
        free(msg_fgids);
        free(kept);
        return -1;
    }
    memcpy(msg_fgids, fgids, static_cast<size_t>(count) * sizeof(uint32_t));
    memcpy(kept, fgids, static_cast<size_t>(count) * sizeof(uint32_t));
    gensc_fgid_free_req_set_lr_client_id(msg, lr_client_id);
    gensc_fgid_free_req_set_tran_id(msg, tran_id);
    gensc_fgid_free_req_set_fgids(msg, msg_fgids, count);
    int rc = fgid_driver_stdby_client_free_request(fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].handle, msg,
                                                   FGID_COOKIE(msg));
    if (rc != 0) {
        // The message did not go out, so the message and the kept copy are both released here and
        // the caller sees a non-zero result.
        FGID_MSG_FREE(gensc_fgid_free_req, msg);
        free(kept);
        return rc;
    }
    FGID_STDBY_KEEP(gensc_fgid_free_req, fgid_mgr_info.mgr_clients[FGID_STDBY_CLIENT_ID].handle, msg);
    // The message is already on its way, so a response that cannot be stored only costs the kept
    // copy and the result stays 0.
    if (fgid_store_response(tran_id, lr_client_id, count, count, kept, conn, wait_kind, request_id) != FGID_OK)
        free(kept);
    return 0;
}

uint32_t fgid_reset_fgids_in_bitmap(fgid_alloc_client_t *client, uint32_t request_id, uint32_t kind,
                                    const uint32_t *bitmap) {
    // Turns a bitmap into a list of fgids to be reset, where a clear bit means reset this one.
    // Nothing is returned to the pool here. A result of 0 means that no request was made, so no
    // answer will follow and the caller has to finish by itself.
    if (client->pool_id >= FGID_NUM_POOLS || bitmap == nullptr) return 0;
    const fgid_pool_cfg_t &p = fgid_pool_cfg[client->pool_id];
    uint32_t words = p.total_fgids / FGID_BLOCK_SIZE;
    // Never asks for more fgids than the client holds, whatever the bitmap contains.
    uint32_t limit = client->utilization;
    uint32_t n = 0;
    for (uint32_t w = 0; w < words && n < limit; w++) {
        if (bitmap[w] == kAllOnes) continue;
        for (uint32_t k = 0; k < FGID_BLOCK_SIZE && n < limit; k++)
            if (!(bitmap[w] & (1u << k))) fgid_global_array_p[n++] = (p.start_block + w) * FGID_BLOCK_SIZE + k;
    }
    if (n == 0) return 0;
    uint32_t lr_client_id = lr_client_id_of(client);
    fgid_intf_ctx_t ctx;
    fgid_intf_ctx_set(&ctx, lr_client_id, client->conn, request_id, kind, 0, client);
    FGID_TRACE(FGID_ALOC_INFO, "sdd", "FGID %s: lr_client_id 0x%x reqid %d\n", __func__, lr_client_id, request_id);
    fgid_prog_reset_request(lr_client_id, n, fgid_global_array_p, 1, &ctx);
    return n;
}

int fgid_alloc_allocate_fgid_inarray(uint32_t lr_client_id, uint64_t tran_id, uint32_t count, fgid_client_handle *,
                                     const uint32_t *fgids) {
    // Gives the client exactly the fgids listed, without applying the router's minmax or the
    // pool's room. The first loop checks the whole list before the second changes anything, so a
    // refusal needs no undoing.
    fgid_alloc_lr_t *lr = nullptr;
    fgid_alloc_client_t *client = nullptr;
    int rc = fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, &lr, &client);
    if (rc != FGID_OK) {
        FGID_TRACE(FGID_ALOC_ERR, "sdD", "FGID %s Unable to find lr or client for lr_client_id 0x%x Err : 0x%lx\n",
                   __func__, lr_client_id, static_cast<uint64_t>(rc));
        return rc;
    }
    if (client->pool_id >= FGID_NUM_POOLS) return FGID_ERR_INVALID_POOL;
    if (count > 0 && fgids == nullptr) return FGID_ERR_NO_MEM;
    fgid_pool_cfg_t &p = fgid_pool_cfg[client->pool_id];
    for (uint32_t k = 0; k < count; k++) {
        uint32_t f = fgids[k];
        bool ok = in_pool(p, f);
        if (ok) {
            uint32_t i = f / FGID_BLOCK_SIZE - p.start_block;
            uint32_t mask = 1u << (f % FGID_BLOCK_SIZE);
            // Acceptable if the client already holds the fgid or if the pool has it free; what
            // remains is an fgid held by another client. For fgid 4163 in a pool starting at block
            // 128, i is 2 and the mask is 0x8.
            ok = !(client->usage_bitmap[i] & mask) || (p.usage_bitmap[i] & mask);
        }
        if (!ok) {
            FGID_TRACE(FGID_ALOC_ERR, "sdddDd",
                       "FGID %s some fgids %u not available lr_id 0x%x cl 0x%x, tid 0x%lx nfgid %d\n", __func__, f,
                       lr->lr_id, lr_client_id, tran_id, count);
            return FGID_ERR_NO_MEM;
        }
    }
    uint32_t taken = 0;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t i = fgids[k] / FGID_BLOCK_SIZE - p.start_block;
        uint32_t bit = fgids[k] % FGID_BLOCK_SIZE;
        // An fgid the client already holds, or one listed twice, is only marked in the resync
        // bitmap, so repeating the same list changes no counts.
        if (client->usage_bitmap[i] & (1u << bit)) {
            take_fgid(p, client, lr, i, bit);
            taken++;
        } else {
            fgid_copy_alloc_to_resync_bitmap(client, i, bit);
        }
    }
    if (count > 0)
        FGID_TRACE(FGID_ALOC_INFO, "sdddd", "FGID %s numfgid %d first %d last %d for lr_client_id 0x%x\n", __func__,
                   count, fgids[0], fgids[count - 1], lr_client_id);
    if (taken == 0) return FGID_OK;
    FGID_TRACE(FGID_ALOC_INFO, "sd", "FGID %s !!!! Allocated fgids %d\n", __func__, taken);
    // take_fgid left the links alone, and the given fgids may have filled blocks in the middle of
    // the list. Without this an allocation would meet a full block at the head and fail with
    // FGID_ERR_STATE.
    repair_free_list(p);
    return FGID_OK;
}

uint32_t fgid_alloc_fgids_in_bitmap(uint32_t lr_client_id, uint64_t tran_id, uint32_t avid,
                                    const uint32_t *usage_bitmap, uint32_t words) {
    fgid_alloc_client_t *client = nullptr;
    if (fgid_alloc_verify_lr_client_id(lr_client_id, nullptr, nullptr, nullptr, &client) != FGID_OK) return 0;
    if (client->pool_id >= FGID_NUM_POOLS || usage_bitmap == nullptr) return 0;
    const fgid_pool_cfg_t &p = fgid_pool_cfg[client->pool_id];
    // The sender's bitmap may be shorter or longer than the pool; only the words that both have
    // are read.
    uint32_t pool_words = std::min(words, p.total_fgids / FGID_BLOCK_SIZE);
    uint32_t n = 0;
    for (uint32_t w = 0; w < pool_words; w++) {
        if (usage_bitmap[w] == kAllOnes) continue;
        for (uint32_t k = 0; k < FGID_BLOCK_SIZE; k++)
            if (!(usage_bitmap[w] & (1u << k))) fgid_global_array_p[n++] = (p.start_block + w) * FGID_BLOCK_SIZE + k;
    }
    // Taken over from the sender even when no fgid is listed or the allocation below fails.
    client->avid = avid;
    int rc = FGID_OK;
    if (n > 0) {
        rc = fgid_alloc_allocate_fgid_inarray(lr_client_id, tran_id, n, nullptr, fgid_global_array_p);
        if (rc != FGID_OK)
            FGID_TRACE(FGID_ALOC_ERR, "sD", "FGID %s: Error!!!! rc 0x%lx\n", __func__, static_cast<uint64_t>(rc));
    }
    FGID_TRACE(FGID_ALOC_INFO, "sdDdD", "FGID %s: lr_client_id 0x%x tran_id 0x%lx numfgids %d rc 0x%lx\n", __func__,
               lr_client_id, tran_id, n, static_cast<uint64_t>(rc));
    // Counts the fgids marked in the bitmap, including those the client held before and those of a
    // refused list; it is not the number newly taken.
    return n;
}

void fgid_alloc_mirror_reset(void) {
    fgid_system_alloc_t &s = fgid_system_alloc;
    // Before fgid_alloc_db_init there are no arrays to refill and nothing to empty.
    if (s.usage_bitmap == nullptr) return;
    for (uint32_t l = 0; l < FGID_MAX_LR; l++) {
        fgid_alloc_lr_t *lr = s.lr[l];
        if (lr == nullptr) continue;
        // Clients go before their router, as the release needs the router record, and the pools'
        // flag arrays go before the table entry is cleared.
        for (uint32_t slot = 0; slot < FGID_MAX_LR_CLIENTS; slot++) fgid_alloc_client_release(lr, slot);
        free_lr_pool_arrays(l);
        s.lr[l] = nullptr;
        free(lr);
    }
    // Relinks both pools from scratch, so no repair of the old lists is needed. The arrays
    // themselves are reused, and the pools' pointers into them stay valid.
    free_all(s, s.total_fgids / FGID_BLOCK_SIZE);
    for (uint32_t i = 0; i < FGID_STORED_RESPONSES; i++) {
        // The fgid array belongs to the entry and has to be freed before the entry is marked as
        // unused; entries without an array hold null, which free accepts.
        free(fgid_stored_response[i].fgids);
        fgid_stored_response_setnotinuse(i);
    }
    FGID_TRACE(FGID_ALOC_INFO, "s", "FGID %s allocator emptied\n", __func__);
}
