// The host images of the multicast tables, the two programming modes' table
// operations, the static IRB fgids, and the range DMA of changed blocks to
// the ASICs of each fabric group.
#include <string.h>
#include <sys/mman.h>
#include <time.h>

#include <mutex>

#include "fabric_quenby_private.h"
#include "sdk_mcast.h"
#include "sdk_shr.h"
#include "sdk_soc.h"
#include "sfe_fgid.h"
#include "sfe_hal_fabric.h"
#include "sfe_hal_fgid.h"
#include "sfe_trace.h"
#include "sfe_zero_fill.h"
#include "trevant.h"

// All the code below works on this one context. A build writes records into the host images,
// widens first_fgid to last_fgid and marks the touched blocks in block_bitmap. A DMA call then
// sends one marked block, or for a flush the whole range, to each fabric group in turn and sets
// that group's dma_in_progress. The status calls poll until the flag drops and report whether
// marked blocks remain. sfe_fgid_mem_init has to run first, since it clears the context and
// obtains the images.
FABRIC_C_BEGIN
FABRIC_API sfe_fgid_dma_context_t sfe_fgid_dma_context;
FABRIC_C_END

namespace {

constexpr int kTp = SFE_TP_FGID_DMA;
constexpr uint32_t kMcWindow = 0x40000;
// The region is sixteen windows long (0x400000 / 0x40000), so window indexes 0 to 15 fit; the
// highest in kWindow is 14.
constexpr size_t kMcRegion = 0x400000;
// Marks a flush range without an fgid. widen replaces both ends when it meets it, and the flush
// functions return SFE_FGID_NOTHING.
constexpr uint32_t kEmpty = 0xffffffffu;

sfe_fgid_dma_context_t &ctx() { return sfe_fgid_dma_context; }
kolvane_info_t &info() { return *kolvane_info_p; }

// Guards the host images while they are written, cleared or read back. It is not recursive, so
// code that holds it must not call a function that takes it.
std::mutex g_image_mutex;

// Window of each group; -1 none.
constexpr int kWindow[SFE_FABRIC_GROUP_MAX] = {14, 13, 0, 7, 8, 9, 10, -1};

// Words of the block bitmap in use.
uint32_t block_words() {
    const uint32_t max = info().max_fgids;
    // One word holds 64 blocks of 8192 fgids, that is 0x80000 fgids. A maximum of 0x40000 uses one
    // word and 0x100000 uses two; the cap keeps loops within block_bitmap.
    uint32_t n = max < 0x80000 ? 1 : static_cast<uint16_t>(max / 0x80000);
    return n > SFE_FGID_BLOCK_WORDS ? SFE_FGID_BLOCK_WORDS : n;
}

// Groups being migrated away are masked out of the configured ones before those being added are
// put in. With 2 configured and 1 added the value is 3, which group_range turns into groups 1 to
// 2.
uint8_t presence() {
    const uint32_t p = fabric_hal_sfe_add_migration_group_type() |
                       (info().card_group_type & ~fabric_hal_sfe_rem_migration_group_type());
    return static_cast<uint8_t>(p);
}

// The group range of presence value p; false when unsupported.
bool group_range(uint8_t p, int *first, int *last) {
    // Each bit stands for its own groups: 1 for group 2, 2 for group 1, 4 for groups 3 to 6, 8 for
    // group 0 and 16 for group 7. Of the sums only 3, 6 and 10 are accepted, and 6 also passes
    // through group 2 because a range has no gaps. For other values, 0 among them, the outputs
    // stay untouched.
    switch (p) {
    case 1:
        *first = 2, *last = 2;
        return true;
    case 2:
        *first = 1, *last = 1;
        return true;
    case 3:
        *first = 1, *last = 2;
        return true;
    case 4:
        *first = 3, *last = 6;
        return true;
    case 6:
        *first = 1, *last = 6;
        return true;
    case 8:
        *first = 0, *last = 0;
        return true;
    case 10:
        *first = 0, *last = 1;
        return true;
    case 16:
        *first = 7, *last = 7;
        return true;
    default:
        return false;
    }
}

uint32_t my_group() { return sfe_hal_get_my_fabric_group(); }

// S3 serves a line-card chassis or a cluster, S2 a fabric-card chassis.
bool s3_applies() { return info().rack_type == 0 || fabric_hal_is_system_wb_cluster() != 0; }
// Not the opposite of s3_applies: rack_type 1 in a cluster satisfies both, and on_connect then
// asks for S3_MODE.
bool s2_applies() { return info().rack_type == 1; }

// Returns null for a unit or slot out of range, so callers have to test it. In node scope all
// units share card 0.
sfe_card_ctx_t *card_of(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) return nullptr;
    if (fabric_hal_is_kolvane_node_scope()) return &info().card[0];
    const uint32_t per = info().rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
    return unit / per < SFE_MAX_SLOTS ? &info().card[unit / per] : nullptr;
}

// Widens the flush range with fgid; false for an fgid beyond the table.
bool widen(uint32_t fgid) {
    if (ctx().first_fgid == kEmpty || ctx().last_fgid == kEmpty) {
        ctx().first_fgid = ctx().last_fgid = fgid;
    } else {
        if (fgid < ctx().first_fgid) ctx().first_fgid = fgid;
        if (fgid > ctx().last_fgid) ctx().last_fgid = fgid;
    }
    // False stops both build functions before they write the entry, because the images hold only
    // max_fgids entries.
    return fgid < info().max_fgids;
}

void mark(uint32_t fgid) {
    // A block is 8192 fgids, and this shift has to agree with SFE_FGID_BLOCK_FGIDS, from which the
    // transfer works out its start. fgid 600000 falls in block 73, which is bit 9 of word 1.
    const uint32_t b = fgid >> 13;
    if (b / 64 < SFE_FGID_BLOCK_WORDS) ctx().block_bitmap[b / 64] |= 1ull << (b % 64);
}

void give(sal_mutex_t m) {
    if (m != nullptr) (void)sal_mutex_give(m);
}

// Gives back the unit's two transfer locks, the DMA lock first.
void release_unit_locks(uint32_t unit, const char *where) {
    // The locks outlive a unit that went away while it held them.
    sal_mutex_t dma = soc_tslam_dma_lock_get(static_cast<int>(unit));
    sal_mutex_t mem = soc_mem_lock_get(static_cast<int>(unit), SOC_MEM_MCAST_TABLE);
    // If either lock cannot be found, neither is given back.
    if (dma == nullptr || mem == nullptr) {
        if (where != nullptr) {
            FGID_ERR(0, "sd", "%s soc control is NULL while unlocking TSLAM_DMA_UNLOCK for unit %d ", where, unit);
        } else {
            FGID_ERR(1, "d", "soc control is NULL while unlocking TSLAM_DMA_UNLOCK for unit %d\n", unit);
        }
        return;
    }
    // The reverse of the order in soc_mem_write_range_start, which takes the table lock before the
    // DMA lock.
    give(dma);
    give(mem);
}

}  // namespace

// For callers elsewhere that touch the images. The same thread has to unlock, and in between it
// must not call the build, reset, static-fgid or S3 read functions, which take this mutex
// themselves.
void sfe_fgid_image_lock(void) { g_image_mutex.lock(); }
void sfe_fgid_image_unlock(void) { g_image_mutex.unlock(); }

extern "C" {

// The width in bytes is the stride of the group's host image, so all offset arithmetic depends on
// it. fgid 100 starts at byte 1600 in a 16-byte group and at byte 2800 in the 28-byte one.
FABRIC_API uint32_t sfe_fgid_entry_width(int group) {
    if (group == SFE_FE9600_ALL) return 28;
    return group == SFE_FE3200_MIG || group == SFE_FE3200_ALL ? 20 : 16;
}

// The class decides which units may join a group, as collect_group_members compares it with the
// class of the unit's card.
FABRIC_API int sfe_get_asic_class_for_mc_group(int group) {
    if (group == SFE_FE3200_MIG || group == SFE_FE3200_ALL) return 2;
    return group == SFE_FE9600_ALL ? 3 : 1;
}

FABRIC_API const char *sfe_fabric_group_name(int group) {
    static const char *const names[] = {
        "SFE_FE3200_MIG",           "SFE_FE3200_ALL",           "SFE_FE1600_ALL",
        "SFE_MULTI_FE1600_GROUP_0", "SFE_MULTI_FE1600_GROUP_1", "SFE_MULTI_FE1600_GROUP_2",
        "SFE_MULTI_FE1600_GROUP_3", "SFE_FE9600_ALL",           "SFE_FABRIC_GROUP_MAX"};
    // SFE_FABRIC_GROUP_MAX has a name of its own, so the upper bound is inclusive.
    return group >= 0 && group <= SFE_FABRIC_GROUP_MAX ? names[group] : "garbage";
}

// ---- memory set-up ----

FABRIC_API int sfe_fgid_mc_mem_init(void) {
    if (fabric_hal_get_sfe_mcast_support(info().pd_card_type) != 1) return SFE_FGID_NOT_APPLICABLE;
    uint64_t base = 0;
    if (uint32_t rc = sfe_hal_pcie_get_mcast_info(&ctx().mc_phys_addr, &base); rc != 0) return static_cast<int>(rc);
    for (uint32_t i = 0; i < SFE_FGID_MC_WINDOWS; i++) {
        // Window 2, for example, starts at base + 0x80000. A base of 0 leaves the windows null and
        // still counts as success.
        ctx().mc_group[i].mc_mem =
            base != 0 ? reinterpret_cast<void *>(static_cast<uintptr_t>(base) + i * kMcWindow) : nullptr;
    }
    return 0;
}

FABRIC_API int sfe_fgid_dma_mem_init(void) {
    uint8_t count = 0, flag = 0;
    sfe_hal_get_num_mcast_groups(&count, &flag);
    // Without a flag of 1 the reported count is not used and 8 groups are assumed;
    // sfe_fgid_dma_block_group does the same.
    if (flag != 1) count = 8;
    if (uint32_t rc = sfe_hal_get_group_dma_addr_region(count, &ctx()); rc != 0) {
        FGID_ERR(2, "D", "sfe_hal_get_group_dma_addr_region: failed with RC:[%lx]", static_cast<uint64_t>(rc));
        return static_cast<int>(rc);
    }
    return 0;
}

FABRIC_API int sfe_fgid_mem_init(void) {
    kolvane_info_t &k = info();
    // The flag is set only after both set-up steps succeed, so a failed call can be repeated. The
    // repeat clears the whole context again.
    if (k.fgid_mem_init_done) return 0;
    uint32_t max = 0;
    sfe_hal_get_max_fgids_supported(&max);
    k.max_fgids = max;
    memset(&ctx(), 0, sizeof ctx());
    // The flush range starts as the whole table, 0 to 0x3fff for a maximum of 0x4000. widen can
    // only grow it, so a flush sends everything until the range is set anew. A maximum of 0 wraps
    // last_fgid to kEmpty, which means nothing to flush.
    ctx().first_fgid = 0;
    ctx().last_fgid = max - 1;
    int rc = sfe_fgid_mc_mem_init();
    // A card without the device is no failure, but the images stay null and the done flag stays 0.
    if (rc == SFE_FGID_NOT_APPLICABLE) {
        FGID_INFO(3, "s", "%s: sfe_fgid_mc_mem_init has no Mcast device\n", "sfe_fgid_mem_init");
        return 0;
    }
    if (rc != 0) {
        FGID_ERR(4, "s", "%s: sfe_fgid_mc_mem_init failed\n", "sfe_fgid_mem_init");
        return rc;
    }
    rc = sfe_fgid_dma_mem_init();
    if (rc != 0) {
        FGID_ERR(5, "s", "%s: sfe_fgid_dma_mem_init failed\n", "sfe_fgid_mem_init");
        // Window 0 begins at the base of the mapping, so its address and the region size unmap all
        // the windows at once.
        if (ctx().mc_group[0].mc_mem != nullptr) (void)munmap(ctx().mc_group[0].mc_mem, kMcRegion);
        return rc;
    }
    k.fgid_mem_init_done = 1;
    return 0;
}

// ---- build ----

FABRIC_API int sfe_fgid_build_s3(const gensc_fgid_value *records, uint32_t count) {
    if (!s3_applies()) return SFE_FGID_NOT_APPLICABLE;
    if (records == nullptr || count == 0) return SFE_FGID_BAD_ARG;
    // Without hardware the records go straight to the SDK; no image, range or block mark changes.
    if (info().is_hw_env != 1) return sfe_fgid_build_s3_sim(records, count);
    // Only the groups behind these bits are served here; with none of them present there is
    // nothing to build, which counts as success.
    if (!(info().card_group_type & (1 | 2 | 4 | 16))) return 0;
    std::lock_guard<std::mutex> lock(g_image_mutex);
    for (uint32_t i = 0; i < count; i++) {
        const gensc_fgid_value &v = records[i];
        uint64_t w0 = v.bitmap, w1 = 0;
        if (v.has.bitmap_ext) {
            // The low 16 bits of bitmap_ext become bits 48 to 63 of the first word, and the rest
            // moves to the second. An extension of 0x12345 puts 0x2345 at the top of w0 and 1 in
            // w1. The parts are ORed, so bits 48 to 63 of bitmap have to be 0.
            w0 = v.bitmap | (v.bitmap_ext << 48);
            w1 = v.bitmap_ext >> 16;
        }
        // The first bad record ends the batch. Earlier records stay in the image with their blocks
        // marked, so the next DMA still sends them.
        if (!widen(v.fgid)) return SFE_FGID_BAD_ARG;
        if (uint32_t rc = sfe_hal_prepare_fgid_dma_mem(v.fgid, w0, w1, &ctx(), &v); rc != 0) {
            FGID_ERR(6, "D", "sfe_fgid_build_s3 Failed with rc:0x%lx\n", static_cast<uint64_t>(rc));
            return SFE_FGID_BAD_ARG;
        }
        // Marked only after the image write succeeded, so a block is not queued on account of a
        // record that failed.
        mark(v.fgid);
    }
    return 0;
}

FABRIC_API int sfe_fgid_build_s2(const gensc_fgid_value *records, uint32_t count) {
    if (!s2_applies()) return SFE_FGID_NOT_APPLICABLE;
    if (records == nullptr || count == 0) return SFE_FGID_BAD_ARG;
    std::lock_guard<std::mutex> lock(g_image_mutex);
    for (uint32_t i = 0; i < count; i++) {
        const gensc_fgid_value &v = records[i];
        if (!widen(v.fgid)) return SFE_FGID_BAD_ARG;
        // S2 entries take their destinations from the 64-bit bitmap alone, hence the second word
        // of 0.
        if (sfe_hal_prepare_fgid_dma_mem(v.fgid, v.bitmap, 0, &ctx(), &v) != 0) return SFE_FGID_BAD_ARG;
        mark(v.fgid);
    }
    return 0;
}

// Programs the fgid into each valid unit through SDK calls instead of the image. Failures are
// logged unit by unit and the result is 0 in any case, so callers learn of them only from the
// trace.
FABRIC_API int sfe_fgid_update_one_fgid(int fgid, uint64_t bitmap) {
    int dests[64];
    int n = 0;
    // Lists the set bits in ascending order: a bitmap of 0x15 gives destinations 0, 2 and 4 and n
    // = 3.
    for (int d = 0; d < 64; d++)
        if (bitmap & (1ull << d)) dests[n++] = d;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!soc_unit_valid(static_cast<int>(u)) || info().device[u].is_valid != 1) continue;
        sfe_sdk_ctx_t *sc = sfe_sdk_ctx_get(u);
        for (int i = 0; i < n; i++) {
            const int rv = sfe_sdk_guarded(
                u, [&] { return bcm_fabric_modid_local_mapping_set(static_cast<int>(u), i | 0x40000000, dests[i]); });
            if (rv < 0 || sc->ctxrc != 0) {
                FGID_ERR(7, "ddDdsd",
                         "Error, in bcm_fabric_modid_local_mapping_set for Unit:%d, fgid(%d), bitmap(%lx), rv=%d(%s)  "
                         "rc = 0x%x  \n",
                         u, fgid, bitmap, rv, sdk_errmsg(rv), sc->ctxrc);
            }
        }
        // The create call takes the id by pointer, so it gets a copy and fgid keeps its value for
        // the calls that follow.
        int group = fgid;
        const int rv = sfe_sdk_guarded(
            u, [&] { return bcm_multicast_create(static_cast<int>(u), BCM_MULTICAST_WITH_ID, &group); });
        // An existing group is accepted, which lets the same fgid be programmed again. Another
        // failure skips the unit, as there is no group to set destinations on.
        if ((rv < 0 && rv != SDK_E_EXISTS) || sc->ctxrc != 0) {
            FGID_ERR(8, "dddsd", "Error, in bcm_multicast_create for Unit:%d, fgid(%d) rv=%d(%s) rc = 0x%x \n", u, fgid,
                     rv, sdk_errmsg(rv), sc->ctxrc);
            continue;
        }
        const int set =
            sfe_sdk_guarded(u, [&] { return bcm_fabric_multicast_set(static_cast<int>(u), fgid, 0, n, dests); });
        if (set < 0 || sc->ctxrc != 0) {
            FGID_ERR(9, "ddDdsd",
                     "Error, in bcm_fabric_multicast_set for Unit:%d, fgid(%d), bitmap(%lx), rv=%d(%s) (rc=0x%x) \n", u,
                     fgid, bitmap, set, sdk_errmsg(set), sc->ctxrc);
        } else {
            FGID_INFO(10, "ddDd", "Unit:%d, fgid(%d), bitmap(%lx) nof_modules 0x%x programmed in HW \n", u, fgid,
                      bitmap, n);
        }
    }
    return 0;
}

FABRIC_API int sfe_fgid_build_s3_sim(const gensc_fgid_value *records, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        (void)sfe_fgid_update_one_fgid(static_cast<int>(records[i].fgid), records[i].bitmap);
    return 0;
}

// ---- dma ----

FABRIC_API int sfe_fgid_dma_s2s3_basic(void) {
    // Starts only the lowest marked block and does not wait. With blocks 3 and 5 marked, block 3
    // goes out and loses its mark; a later status check reports more blocks, and the next call
    // sends 5.
    for (uint32_t w = 0; w < block_words(); w++) {
        // Besides skipping empty words, this test protects __builtin_ctzll, whose result is
        // undefined for 0.
        if (ctx().block_bitmap[w] == 0) continue;
        const uint32_t b = 64 * w + static_cast<uint32_t>(__builtin_ctzll(ctx().block_bitmap[w]));
        ctx().basic_block = b;
        return sfe_fgid_dma_block(b, 0, nullptr);
    }
    return SFE_FGID_NOTHING;
}

FABRIC_API int sfe_fgid_dma_common(uint8_t wait, uint64_t *error_bitmap) {
    if (info().is_hw_env != 1) return 0;
    if (wait != 1) return sfe_fgid_dma_s2s3_basic();
    if (error_bitmap == nullptr) return SFE_FGID_BAD_ARG;
    *error_bitmap = 0;
    bool failed = false;
    for (uint32_t w = 0; w < block_words(); w++) {
        for (uint32_t j = 0; j < 64; j++) {
            if (!(ctx().block_bitmap[w] & (1ull << j))) continue;
            // Each block gets a fresh bitmap, because soc_mem_write_range_done counts the bits
            // already in it as failed members and gives back their locks.
            uint64_t e = 0;
            if (sfe_fgid_dma_block(64 * w + j, 1, &e) != 0) {
                failed = true;
            } else {
                *error_bitmap |= e;
            }
        }
    }
    // A block that could not be sent outranks ASIC errors; *error_bitmap still holds those
    // gathered from the other blocks.
    if (failed) return SFE_FGID_BLOCK_FAILED;
    return *error_bitmap != 0 ? SFE_FGID_ASIC_FAILED : 0;
}

FABRIC_API int sfe_fgid_dma_s3(uint8_t wait, uint64_t *error_bitmap) {
    if (!s3_applies()) return SFE_FGID_NOT_APPLICABLE;
    return sfe_fgid_dma_common(wait, error_bitmap);
}

FABRIC_API int sfe_fgid_dma_s2(uint8_t wait, uint64_t *error_bitmap) {
    if (!s2_applies()) return SFE_FGID_NOT_APPLICABLE;
    // Runs before the image is sent, here and in the S2 flush; the S3 path has no such step.
    sfe_hal_integrate_topo_update(nullptr);
    return sfe_fgid_dma_common(wait, error_bitmap);
}

// ---- status ----

FABRIC_API uint8_t sfe_fgid_check_dma_status_common(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap) {
    if (more_blocks == nullptr || error_bitmap == nullptr) {
        FGID_ERR(11, "s", "%s : NULL pointer more_blocks or error_bitmap\n", "sfe_fgid_check_dma_status_common");
        return 0;
    }
    if (info().is_hw_env != 1) return 1;
    const uint8_t p = presence();
    int first = 0, last = 0;
    if (!group_range(p, &first, &last)) {
        if (info().card_group_type == 0) {
            FGID_INFO(12, "d", "MC group presence not configured, nothing to download. bitmap=0x%x\n", p);
            return 1;
        }
        FGID_ERR(13, "d", "Not Supported yet. bitmap=0x%x\n", p);
        return 0;
    }
    *error_bitmap = 0;
    int rc = 0;
    for (int g = first; g <= last; g++) {
        dma_group_t &grp = ctx().dma_group[g];
        // A group whose DMA has ended keeps its last members: polling them
        // again would give back locks they no longer hold.
        if (!grp.dma_in_progress) continue;
        // Works from a copy, since both branches below clear bits in grp.asic_bitmap while the
        // loop runs.
        const uint64_t members = grp.asic_bitmap;
        for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
            if (!(members & (1ull << u))) continue;
            // A unit that is going away may never report its DMA as done. Taking it out of the
            // group here lets the remaining members complete the transfer.
            if (info().device[u].sfe_cleanup_in_progress) {
                sfe_fgid_dma_group_asic_clear(u);
            } else if (sfe_tsapi_access_check(u) != SFE_RC_OK) {
                release_unit_locks(u, nullptr);
                grp.asic_bitmap &= ~(1ull << u);
                FGID_ERR(14, "ddDD", "Removing unit %d from group %d:0x%lx since not ready!!!, new bitmap 0x%lx\n", u,
                         g, members, grp.asic_bitmap);
            }
        }
        uint64_t e = 0;
        rc = soc_mem_write_range_done(g, &e, final);
        // One running group ends the check. Groups that already finished have dma_in_progress
        // clear and are passed over next time.
        if (rc == SFE_FGID_DMA_RUNNING) return 0;
        *error_bitmap |= e;
    }
    if (*error_bitmap != 0) {
        FGID_ERR(15, "dD", "soc_mem_write_range_done failed: rv %d error_bitmap %lx\n", rc, *error_bitmap);
    }
    *more_blocks = 0;
    for (uint32_t w = 0; w < block_words(); w++)
        if (ctx().block_bitmap[w] != 0) *more_blocks = 1;
    return 1;
}

FABRIC_API uint8_t sfe_fgid_check_dma_status_s3(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap) {
    return s3_applies() ? sfe_fgid_check_dma_status_common(final, more_blocks, error_bitmap) : 0;
}

FABRIC_API uint8_t sfe_fgid_check_dma_status_s2(uint8_t final, uint8_t *more_blocks, uint64_t *error_bitmap) {
    return s2_applies() ? sfe_fgid_check_dma_status_common(final, more_blocks, error_bitmap) : 0;
}

// ---- flush, reset, read-back ----

FABRIC_API int sfe_fgid_dma_flush_s3(void) {
    if (!s3_applies()) return SFE_FGID_NOT_APPLICABLE;
    if (info().is_hw_env != 1) return 0;
    FGID_INFO(16, "dd", "sfe_fgid_dma_flush_s3: first %d last %d\n", ctx().first_fgid, ctx().last_fgid);
    if (ctx().first_fgid == kEmpty || ctx().last_fgid == kEmpty) return SFE_FGID_NOTHING;
    // The marker replaces a block number: the transfer then covers first_fgid to last_fgid in one
    // go and clears all block marks. It does not wait, so completion has to be polled.
    return sfe_fgid_dma_block(SFE_FGID_FLUSH_MARKER, 0, nullptr);
}

FABRIC_API int sfe_fgid_dma_flush_s2(void) {
    if (!s2_applies()) return SFE_FGID_NOT_APPLICABLE;
    FGID_INFO(17, "dd", "sfe_fgid_dma_flush_s2: first %d last %d\n", ctx().first_fgid, ctx().last_fgid);
    if (ctx().first_fgid == kEmpty || ctx().last_fgid == kEmpty) return SFE_FGID_NOTHING;
    sfe_hal_integrate_topo_update(nullptr);
    return sfe_fgid_dma_block(SFE_FGID_FLUSH_MARKER, 0, nullptr);
}

namespace {
// Clears only this card's own group image in host memory. Nothing is sent or marked, so the ASICs
// keep their tables until a later DMA covers the range.
int reset_image() {
    void *image = ctx().dma_group[my_group()].dma_mem;
    if (image == nullptr) return SFE_FGID_NO_IMAGE;
    std::lock_guard<std::mutex> lock(g_image_mutex);
    sfe_zero_written(image, sfe_hal_get_max_fgid_dma_mem_size(info().max_fgids));
    return 0;
}
}  // namespace

FABRIC_API int sfe_fgid_reset_bitmap_s3(void) {
    if (!s3_applies()) return SFE_FGID_NOT_APPLICABLE;
    if (info().is_hw_env != 1) return 0;
    return reset_image();
}

FABRIC_API int sfe_fgid_reset_bitmap_s2(void) {
    if (!s2_applies()) return SFE_FGID_NOT_APPLICABLE;
    return reset_image();
}

FABRIC_API int sfe_get_fgid_bitmap_s3(void *entry, uint32_t unit, uint32_t fgid) {
    std::lock_guard<std::mutex> lock(g_image_mutex);
    return static_cast<int>(sfe_hal_get_fgid_bitmap_s3(entry, unit, fgid, &ctx()));
}

FABRIC_API int sfe_get_fgid_bitmap_s2(void *entry, uint32_t unit, uint32_t fgid) {
    return static_cast<int>(sfe_hal_get_fgid_bitmap_s2(entry, unit, fgid, &ctx()));
}

// Changes the host image only: no block is marked and no DMA starts. The entries reach the ASICs
// with a later transfer that covers them, or one at a time through sfe_update_fgid_on_ser_error.
FABRIC_API void sfe_program_static_fgids_for_irb(void) {
    const uint32_t end = fabric_hal_get_end_static_fgid_value();
    FGID_INFO(18, "d", "Programming %d fgid for IRB\n", end);
    const uint32_t g = my_group();
    auto *image = static_cast<uint8_t *>(ctx().dma_group[g].dma_mem);
    if (image == nullptr) return;
    const uint32_t w = sfe_fgid_entry_width(static_cast<int>(g));
    std::lock_guard<std::mutex> lock(g_image_mutex);
    // The image holds max_fgids entries: an end value beyond it stops there.
    for (uint32_t f = 1001; f <= end && f < info().max_fgids; f++) {
        uint8_t *at = image + static_cast<size_t>(f) * w;
        const uint32_t type = info().pd_card_type;
        // This card type keeps its entries as they are.
        if (type == 0x6002020c) continue;
        // The default sets 48 destinations. The two types below set 64 in the first word and 32 in
        // the second, 96 in all; even the narrowest entry, 16 bytes, has room for both words.
        uint64_t w0 = 0x0000ffffffffffffull;
        if (type == 27004 || type == 27037) {
            w0 = ~0ull;
            const uint64_t w1 = 0x00000000ffffffffull;
            memcpy(at + 8, &w1, 8);
        }
        memcpy(at, &w0, 8);
    }
}

FABRIC_API int sfe_fgid_is_dma_in_progress(void) {
    for (const dma_group_t &g : ctx().dma_group)
        if (g.dma_in_progress) return 1;
    return 0;
}

FABRIC_API int sfe_fgid_pending_dma_poll(void) {
    // Kept between calls, because the caller polls again until 0 comes back. It restarts once no
    // DMA runs, so each wait gets the full number of polls.
    static uint32_t polls = 0;
    if (!sfe_fgid_is_dma_in_progress()) {
        polls = 0;
        return 0;
    }
    uint8_t more = 0;
    uint64_t errors = 0;
    // Nothing else polls while the caller waits: poll here, and give the DMA up after the usual count.
    const uint8_t final = ++polls > SFE_FGID_MAX_TIMEOUTS ? 1 : 0;
    (void)sfe_fgid_check_dma_status_common(final, &more, &errors);
    if (final) polls = 0;
    return sfe_fgid_is_dma_in_progress();
}

// ---- range DMA to the groups ----

FABRIC_API int sfe_fgid_dma_block(uint32_t block, uint8_t wait, uint64_t *error_bitmap) {
    const uint8_t p = presence();
    const uint32_t rem = fabric_hal_sfe_rem_migration_group_type(), add = fabric_hal_sfe_add_migration_group_type();
    int first = 0, last = 0;
    if (!group_range(p, &first, &last)) {
        FGID_ERR(19, "dddddss",
                 "DEFAULT (mc_group_presence_bitmap 0x%x) block 0x%x bitmap 0x%x rem 0x%x add 0x%x group (%s, %s)\n", p,
                 block, info().card_group_type, rem, add, sfe_fabric_group_name(SFE_FABRIC_GROUP_MAX),
                 sfe_fabric_group_name(SFE_FABRIC_GROUP_MAX));
        return SFE_FGID_NOT_APPLICABLE;
    }
    FGID_INFO(20, "ddddss", "block 0x%x bitmap 0x%x rem 0x%x add 0x%x group (%s, %s)\n", block, info().card_group_type,
              rem, add, sfe_fabric_group_name(first), sfe_fabric_group_name(last));
    for (int g = first; g <= last; g++) {
        const int rc = sfe_fgid_dma_block_group(g, static_cast<int>(block), wait, error_bitmap);
        // A non-zero result ends the walk: groups already started keep running and must still be
        // polled, and the later ones are not tried.
        if (rc != 0) {
            FGID_ERR(21, "dssd", "sfe_fgid_dma_block_group group 0x%x (%s, %s) failed: %d\n", g,
                     sfe_fabric_group_name(first), sfe_fabric_group_name(last), rc);
            return rc;
        }
    }
    return 0;
}

namespace {
// The group's members among the valid units of its ASIC class; *x and *y
// the units each kind of group later leaves out.
void collect_group_members(uint32_t cls, dma_group_t &grp, uint64_t *x, uint64_t *y) {
    // Adds to grp.asic_bitmap, so the caller clears it first. Invalid units, units in DMA recovery
    // and units of another class stay out. ASIC type 3 on a card of group type 4 goes into *x,
    // other type 3 units and type 2 into *y; a unit of another type is in neither and is never
    // left out on this account.
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        const sfe_card_ctx_t *card = card_of(u);
        const sfe_device_ctx_t &dev = info().device[u];
        if (card == nullptr || !dev.is_valid || info().fgid_dma_recovery_active[u] == 1 || card->asic_class != cls)
            continue;
        grp.asic_bitmap |= 1ull << u;
        const uint32_t gt = fabric_hal_sfe_get_card_group_type(card->pd_card_type);
        if (dev.asic_id.asic_type == 3 && gt == 4) {
            *x |= 1ull << u;
        } else if (dev.asic_id.asic_type == 2 || dev.asic_id.asic_type == 3) {
            *y |= 1ull << u;
        }
    }
}

// A group without members: nothing to do while another group's DMA runs.
int no_group_members(int g, uint8_t count) {
    // Returning 0 while another group runs lets the caller go on to poll that one;
    // SFE_FGID_NOTHING means there is no transfer to wait for.
    for (int i = 0; i < count && i < SFE_FABRIC_GROUP_MAX; i++) {
        if (i != g && ctx().dma_group[i].dma_in_progress) {
            FGID_INFO(23, "dd", "DMA in progress for group: %d No members for group %d !!!\n", i, g);
            return 0;
        }
    }
    FGID_INFO(24, "d", "No members for group %d !!!\n", g);
    return SFE_FGID_NOTHING;
}

// Runs before the transfer locks are taken, so unlike the status check it has no locks to give
// back.
void drop_unready_members(int g, dma_group_t &grp) {
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(grp.asic_bitmap & (1ull << u)) || sfe_tsapi_access_check(u) == SFE_RC_OK) continue;
        const uint64_t before = grp.asic_bitmap;
        grp.asic_bitmap &= ~(1ull << u);
        FGID_ERR(25, "ddDD", "Removing unit %d from group %d:0x%lx since not ready!!!, new bitmap 0x%lx\n", u, g,
                 before, grp.asic_bitmap);
    }
}

// Each member's DMA status: failed into *error_bitmap, done and timed out into
// *done and *timeout; true when a member is still running.
bool poll_group_members(uint32_t cls, const dma_group_t &grp, uint8_t final, uint8_t times, uint64_t *error_bitmap,
                        uint64_t *done, uint64_t *timeout) {
    bool retry = false;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(grp.asic_bitmap & (1ull << u))) continue;
        const int st = sfe_asic_hal_slam_dma_status_get(cls, static_cast<int>(u), final, nullptr, times);
        if (st == SDK_E_FAIL) {
            *error_bitmap |= 1ull << u;
        } else if (st == SDK_E_TIMEOUT) {
            // Before the last attempt a timeout only means still running. It is left out of
            // *timeout, so the member stays unaccounted for in soc_mem_write_range_done and no
            // done member is released early.
            if (final || times == SFE_FGID_MAX_TIMEOUTS) *timeout |= 1ull << u;
            retry = true;
        } else if (st == 0) {
            *done |= 1ull << u;
        }
    }
    return retry;
}
}  // namespace

FABRIC_API int sfe_fgid_dma_block_group(int g, int block, uint8_t wait, uint64_t *error_bitmap) {
    if (g < 0 || g >= SFE_FABRIC_GROUP_MAX) return SFE_FGID_BAD_ARG;
    dma_group_t &grp = ctx().dma_group[g];
    // Membership is worked out afresh for each transfer, so units that came, went or entered
    // recovery since the last one are taken into account.
    grp.asic_bitmap = 0;
    const uint32_t cls = static_cast<uint32_t>(sfe_get_asic_class_for_mc_group(g));
    FGID_INFO(22, "dd", "group %d group_asic_class %d\n", g, cls);
    uint64_t x = 0, y = 0;
    collect_group_members(cls, grp, &x, &y);
    uint8_t count = 0, flag = 0;
    sfe_hal_get_num_mcast_groups(&count, &flag);
    if (flag != 1) count = 8;
    if (grp.asic_bitmap == 0) return no_group_members(g, count);
    if (g >= SFE_MULTI_FE1600_GROUP_0 && g <= SFE_MULTI_FE1600_GROUP_3) {
        // The mask has bits 0, 6, 12, 18, 24 and 30, one unit in every six. For
        // SFE_MULTI_FE1600_GROUP_1 it shifts by one and selects units 1, 7, 13, 19, 25 and 31, so
        // the four groups never share a unit.
        grp.asic_bitmap &= 0x41041041ull << (g - SFE_MULTI_FE1600_GROUP_0);
        grp.asic_bitmap &= ~y;
    } else {
        grp.asic_bitmap &= ~x;
    }
    sfe_hal_fgid_dma_classify_group();
    drop_unready_members(g, grp);
    // Members existed but were all filtered out. This returns 0, so sfe_fgid_dma_block goes on to
    // the next group.
    if (grp.asic_bitmap == 0) {
        FGID_INFO(36, "d", "No members for group %d !!!\n", g);
        return 0;
    }
    return sfe_fgid_dma_block_group_internal(g, block, wait, error_bitmap);
}

FABRIC_API int sfe_fgid_dma_block_group_internal(int g, int block, uint8_t wait, uint64_t *error_bitmap) {
    const bool flush = static_cast<uint32_t>(block) == SFE_FGID_FLUSH_MARKER;
    // With 8192 fgids to a block, block 2 covers 16384 to 24575. Both ends are inclusive.
    const uint32_t index_min = flush ? ctx().first_fgid : SFE_FGID_BLOCK_FGIDS * static_cast<uint32_t>(block);
    const uint32_t index_max = flush ? ctx().last_fgid : index_min + SFE_FGID_BLOCK_FGIDS - 1;
    const uint32_t w = sfe_fgid_entry_width(g);
    auto *mem = static_cast<uint8_t *>(ctx().dma_group[g].dma_mem);
    // The image holds max_fgids entries: a range beyond it is refused.
    if (index_max < index_min || index_max >= info().max_fgids) return SFE_FGID_BAD_ARG;
    uint8_t *buffer = mem != nullptr ? mem + static_cast<size_t>(w) * index_min : nullptr;
    FGID_INFO(
        26, "sdDddD",
        "%s() group = %d DMA_MEM(group) = 0x%lx  index_min = %d FGID_GET_BITMAP_BYTES(group) = %d buffer = 0x%p\n",
        "sfe_fgid_dma_block_group_internal", g, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mem)), index_min, w,
        static_cast<void *>(buffer));
    int rc = soc_mem_write_range_start(g, static_cast<int>(index_min), static_cast<int>(index_max), buffer);
    if (rc != 0) {
        FGID_ERR(27, "ddd", "soc_mem_write_range_start group %d block %d failed: %d\n", g, block, rc);
        return rc;
    }
    // Marks are dropped only after the start succeeded; a busy or refused transfer keeps them, and
    // the block can be tried again.
    if (flush) {
        for (uint32_t i = 0; i < block_words(); i++) ctx().block_bitmap[i] = 0;
    } else {
        const uint32_t b = static_cast<uint32_t>(block);
        if (b / 64 < SFE_FGID_BLOCK_WORDS) ctx().block_bitmap[b / 64] &= ~(1ull << (b % 64));
    }
    if (wait == 0) return 0;
    const struct timespec pause = {0, 380000};
    nanosleep(&pause, nullptr);
    // One final poll after the fixed pause of 380 microseconds: a member still running is now
    // recorded as timed out instead of being retried. error_bitmap must not be null when waiting.
    rc = soc_mem_write_range_done(g, error_bitmap, 1);
    if (rc != 0) {
        FGID_ERR(28, "ddD", "soc_mem_write_range_done failed: rv %d group %d error_bitmap %lx\n", rc, g,
                 error_bitmap != nullptr ? *error_bitmap : 0);
    }
    return rc;
}

FABRIC_API int soc_mem_write_range_start(int g, int index_min, int index_max, void *buffer) {
    if (g < 0 || g >= SFE_FABRIC_GROUP_MAX) return SFE_FGID_BAD_ARG;
    dma_group_t &grp = ctx().dma_group[g];
    // One transfer per group at a time. The members' locks are held until it ends, and taking them
    // again here would wait for ever.
    if (grp.dma_in_progress) return SFE_FGID_DMA_BUSY;
    // A null buffer means the group has no image. The transfer address itself is worked out again
    // from grp.dma_mem below.
    if (buffer == nullptr) return SFE_FGID_BAD_ARG;
    const soc_mem_t mem = SOC_MEM_MCAST_TABLE;
    // The highest member stands for the whole group: table block, entry size and address are read
    // from it, which works because members share one ASIC class.
    int last = 0;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++) {
        if (!(grp.asic_bitmap & (1ull << u))) continue;
        last = static_cast<int>(u);
        if (soc_unit_valid(static_cast<int>(u)))
            (void)sal_mutex_take(soc_mem_lock_get(static_cast<int>(u), mem), sal_mutex_FOREVER);
    }
    int block = soc_mem_block_any(last, mem);
    if (block < 0) block = 0;
    const int words = soc_mem_entry_words(last, mem);
    if (words == 0) FGID_ERR(29, "d", "soc_mem_entry_words for unit %d failed (NULL ptr)\n", last);
    uint8_t acc = 0;
    const uint32_t start_addr = soc_mem_addr_get(last, mem, 0, block, index_min, &acc);
    if (start_addr == 0) FGID_ERR(30, "d", "soc_mem_addr_get for unit %d failed (NULL ptr)\n", last);
    const int count = index_max - index_min + 1;
    FGID_INFO(
        31, "dssddDddd",
        "soc_mem_write_range_start: group %d mem %s.%s index %d-%d buffer %p entries %d beats %d start_addr 0x%x\n", g,
        soc_mem_ufname(last, mem), soc_block_name(last, block), index_min, index_max, buffer, count, words, start_addr);
    // A second pass, so every table lock is taken before the first DMA lock, both in ascending
    // unit order. The locks outlast this function and are given back when the transfer is polled
    // or a unit is removed.
    for (int u = 0; u <= last; u++) {
        if (!(grp.asic_bitmap & (1ull << u))) continue;
        if (!soc_unit_valid(u)) {
            FGID_ERR(32, "d", "soc control is NULL while locking TSLAM_DMA_LOCK for unit %d ", u);
            continue;
        }
        (void)sal_mutex_take(soc_tslam_dma_lock_get(u), sal_mutex_FOREVER);
    }
    const uint32_t w = sfe_fgid_entry_width(g);
    void *mc_mem = kWindow[g] >= 0 ? ctx().mc_group[kWindow[g]].mc_mem : nullptr;
    // Bus and host address use the same offset; with 16-byte entries, index 8192 lies 0x20000
    // bytes in. The bus address is passed on in 32 bits, so the image has to lie below 4 GiB.
    const uint32_t paddr = static_cast<uint32_t>(ctx().dma_phys_addr[g] + static_cast<uint64_t>(w) * index_min);
    uint8_t *vaddr = static_cast<uint8_t *>(grp.dma_mem) + static_cast<size_t>(w) * index_min;
    FGID_INFO(
        33, "DDDdddD",
        "soc_mem_write_range_start(before DMA start):mc_phys_addr 0x%lx mc_virt_addr 0x%lx units %lx dma_paddr %x "
        "sbus_paddr %x count %x vaddr = 0x%lx\n",
        ctx().mc_phys_addr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mc_mem)), grp.asic_bitmap, paddr,
        start_addr, count, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vaddr)));
    sfe_asic_hal_slam_dma_start(static_cast<uint32_t>(sfe_get_asic_class_for_mc_group(g)), last, count, words,
                                start_addr, mc_mem, paddr, grp.asic_bitmap, vaddr);
    grp.dma_in_progress = 1;
    FGID_INFO(34, "DDDddd",
              "soc_mem_write_range_start: mc_phys_addr 0x%lx mc_virt_addr 0x%lx units 0x%lx dma_paddr %x sbus_paddr %x "
              "count %x \n",
              ctx().mc_phys_addr, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mc_mem)), grp.asic_bitmap, paddr,
              start_addr, count);
    return 0;
}

// Bits already in *error_bitmap count as failed members, so it should start at 0. Returns
// SFE_FGID_DMA_RUNNING while a member needs another poll.
FABRIC_API int soc_mem_write_range_done(int g, uint64_t *error_bitmap, uint8_t final) {
    if (g < 0 || g >= SFE_FABRIC_GROUP_MAX || error_bitmap == nullptr) return SFE_FGID_BAD_ARG;
    dma_group_t &grp = ctx().dma_group[g];
    const uint32_t cls = static_cast<uint32_t>(sfe_get_asic_class_for_mc_group(g));
    const uint8_t times = sfe_fgid_fsm_context.timeout_count;
    uint64_t done = 0, timeout = 0;
    const bool retry = poll_group_members(cls, grp, final, times, error_bitmap, &done, &timeout);
    FGID_INFO(35, "sDDDDDdd",
              "%s: asic_bitmap= 0x%lx, done_bitmap = 0x%lx, error_bitmap = 0x%lx, timeout_bitmap = 0x%lx, "
              "done_plus_err_bitmap = 0x%lx, retry = %d, group = %d\n",
              "soc_mem_write_range_done", grp.asic_bitmap, done, *error_bitmap, timeout, done | *error_bitmap | timeout,
              retry, g);
    // Done members are released only when every member is accounted for. With members 0x7 and done
    // 0x3 one is still out and nothing is released; once the three bitmaps together make 0x7, the
    // done ones are.
    if (grp.asic_bitmap == (done | *error_bitmap | timeout)) {
        for (uint32_t u = 0; u < SFE_MAX_UNITS; u++)
            if (done & (1ull << u)) sfe_asic_hal_slam_dma_mutex_release(cls, static_cast<int>(u), nullptr);
    }
    sfe_fgid_fsm_context.timeout_bitmap = timeout;
    int result = 0;
    if (retry && !final) {
        // The last allowed attempt ends the group although the result is still
        // SFE_FGID_DMA_RUNNING; the next status check then passes over it.
        if (times == SFE_FGID_MAX_TIMEOUTS) grp.dma_in_progress = 0;
        result = SFE_FGID_DMA_RUNNING;
    } else {
        grp.dma_in_progress = 0;
    }
    // Locks of failed members are given back only once the group has ended, so repeated polls do
    // not release them twice.
    if (grp.dma_in_progress) return result;
    for (uint32_t u = 0; u < SFE_MAX_UNITS; u++)
        if (*error_bitmap & (1ull << u)) release_unit_locks(u, nullptr);
    return result;
}

FABRIC_API void sfe_fgid_dma_group_asic_clear(uint32_t unit) {
    int first = 0, last = 0;
    if (unit >= SFE_MAX_UNITS || !group_range(presence(), &first, &last)) return;
    for (int g = first; g <= last; g++) {
        dma_group_t &grp = ctx().dma_group[g];
        // Locks are given back only for groups that list the unit, and the bit is cleared straight
        // after, so a second call for the same unit releases nothing.
        if (!(grp.asic_bitmap & (1ull << unit))) continue;
        release_unit_locks(unit, "sfe_fgid_dma_group_asic_clear");
        grp.asic_bitmap &= ~(1ull << unit);
    }
}

}  // extern "C"

// Indexed by mode, so the rows have to stay in the order of S3_MODE and S2_MODE, and the entries
// in the order of the struct's fields.
FABRIC_C_BEGIN
const sfe_fgid_mode_ops_t sfe_fgid_mode_ops[MAX_MODE] = {
    {sfe_fgid_build_s3, sfe_fgid_dma_s3, sfe_fgid_check_dma_status_s3, sfe_fgid_dma_flush_s3, sfe_fgid_reset_bitmap_s3,
     sfe_get_fgid_bitmap_s3},
    {sfe_fgid_build_s2, sfe_fgid_dma_s2, sfe_fgid_check_dma_status_s2, sfe_fgid_dma_flush_s2, sfe_fgid_reset_bitmap_s2,
     sfe_get_fgid_bitmap_s2},
};
FABRIC_C_END
