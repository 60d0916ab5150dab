// Fabric tuning of a freshly initialised ASIC on top of the SDK defaults:
// fixed register settings, the optional RTP_MULTI_TB rewrite, the weights
// of the two scheduling pipes and the per-pipe link FIFO thresholds (on
// fe3200 in S13 mode also the all-reachable minimum link count).
#include <string.h>

#include <initializer_list>

#include "fabric_quenby_private.h"
#include "sdk_bcm.h"
#include "sdk_soc.h"
#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr uint32_t kTp = kTpTuning;
constexpr int kGportType = 42;
constexpr int kFifoType = 0;
constexpr uint32_t kMultiTbValue = 120;

// An SDK call under the thread check: true when it was made and succeeded.
template <class F>
bool sdk_ok(uint32_t unit, int *rv, F &&call) {
    // The callable runs only if the thread check passes. Otherwise rv is 0 and ctxrc decides the
    // result.
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    *rv = sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK ? call() : 0;
    // ctxrc is loaded after the call, so an error recorded there while it ran still counts, even
    // with a non-negative rv.
    return *rv >= 0 && __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED) == 0;
}

// Bits are cleared before they are set, so a bit named in both masks ends up set. To replace a
// field, pass its full mask in clear_bits and the new value, already shifted, in set_bits.
void rmw64(uint32_t unit, uint64_t addr, uint64_t clear_bits, uint64_t set_bits) {
    uint64_t v = 0;
    uint8_t len = 8;
    // A value that could not be read is not written back.
    if (read_reg(unit, addr, &len, &v) != 0) {
        return;
    }
    v = (v & ~clear_bits) | set_bits;
    (void)write_reg(unit, addr, 8, &v);
}

// Index of "RTP_MULTI_TB" for i and j.
int multi_tb_index(int i, int j) {
    // Both above 64: i = 65 and j = 65 give 2560 + 1 + 8 = 2569.
    if (i > 64 && j > 64) {
        return 2560 + (i % 64) + 8 * (j % 64);
    }
    // Only j above 64: i = 1 and j = 65 give 1983 + 1 + 64 = 2048, the first index after the 2048
    // used by the cases below.
    if (i <= 64 && j > 64) {
        return 1983 + i + 64 * (j % 64);
    }
    // From here j is at most 64, and i and j count from 1: (1, 1) gives 0 and (32, 64) gives 32 *
    // 63 + 31 = 2047.
    if (i <= 32) {
        return 32 * (j - 1) + (i - 1);
    }
    // For i from 33 to 64 the same range is walked backwards: (64, 64) gives 0 and (33, 1) gives
    // 2047.
    return 32 * (64 - j) + (64 - i);
}

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

// Writes the same entry to count consecutive rows starting at first. The name is resolved once
// into the memory, its copy and its array index, and the thread check is repeated for each row. A
// count of 0 writes nothing and returns 0; a non-zero write result ends the loop and is returned.
FABRIC_API int SFE_FAM_A(set_diag_mem_set)(int unit, const char *mem_name, int first, int count, void *entry) {
    soc_mem_t mem = -1;
    int copy = 0;
    unsigned array_index = 0;
    int rv = parse_memory_name(unit, &mem, mem_name, &copy, &array_index);
    if (rv < 0) {
        SFE_ASIC_TRC(kTp + 0, "dd", SFE_FAMILY_TEXT "_set_diag_mem_set: %d failed parse_memory_name %d\n\n", unit, rv);
        return rv;
    }
    // The parse may have returned a positive value, which would stop the loop before its first
    // row.
    rv = 0;
    for (int index = first; index < first + count && rv == 0; index++) {
        sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(static_cast<uint32_t>(unit));
        if (sfe_sdk_thread_check(static_cast<uint32_t>(unit), ctx) != SFE_RC_OK) {
            continue;  // a refused write counts as 0
        }
        rv = soc_mem_array_write(unit, mem, array_index, copy, index, entry);
        if (rv < 0 || __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED) != 0) {
            SFE_ASIC_TRC(kTp + 1, "dd", SFE_FAMILY_TEXT "_set_diag_mem_set: %d soc_mem_array_write failed error:%d\n\n",
                         unit, rv);
        }
    }
    return rv;
}

// Without dual-pipe scheduling there is nothing to set and the answer is success. Otherwise each
// pipe's gport handle is looked up first, since the weight is set on that handle. A failure on
// pipe 1 leaves the weight of pipe 0 in place.
FABRIC_API uint64_t SFE_FAM_B(sched_set)(uint32_t unit) {
    if (!fabric_hal_sfe_is_dual_pipe_sched()) {
        return 0;
    }
    const int u = static_cast<int>(unit);
    for (int pipe = 0; pipe < 2; pipe++) {
        // Built anew on each pass: it carries the pipe number into the lookup and out_gport back.
        bcm_cosq_gport_info_t info{-1, pipe, 0};
        int rv = 0;
        if (!sdk_ok(unit, &rv, [&] { return bcm_cosq_gport_handle_get(u, kGportType, &info); })) {
            // The same failure is logged under two trace points, so the point alone tells which
            // pipe it was.
            if (pipe == 0) {
                SFE_ASIC_TRC(kTp + 2, "dd",
                             "sfe_" SFE_FAMILY_TEXT "_sched_set: %d bcm_cosq_gport_handle_getfailed error:%d\n\n", u,
                             rv);
            } else {
                SFE_ASIC_TRC(kTp + 3, "dd",
                             "sfe_" SFE_FAMILY_TEXT "_sched_set: %d bcm_cosq_gport_handle_get failed error:%d\n\n", u,
                             rv);
            }
            return ERRK_FAILURE;
        }
        const int weight = fabric_hal_sfe_pipe_weight_get(static_cast<uint32_t>(pipe));
        if (!sdk_ok(unit, &rv, [&] { return bcm_cosq_gport_sched_set(u, info.out_gport, -1, 0, weight); })) {
            SFE_ASIC_TRC(kTp + 4, "dd",
                         "sfe_" SFE_FAMILY_TEXT "_sched_set: %d bcm_cosq_gport_sched_setfailed error:%d\n\n", u, rv);
            return ERRK_FAILURE;
        }
    }
    return 0;
}

// Works in a fixed order: the single type for both pipes, then the attachment of the links, then
// the four remaining types for each pipe. The first failure returns at once and earlier settings
// stay.
FABRIC_API uint64_t SFE_FAM_B(fifo_thresholds_set)(uint32_t unit) {
    int links[kFamily.threshold_links];
    // The attach call takes a list of link numbers, here simply 0 up to threshold_links - 1.
    for (int i = 0; i < kFamily.threshold_links; i++) {
        links[i] = i;
    }
    if (!fabric_hal_sfe_is_dual_pipe_sched()) {
        return 0;
    }
    const int u = static_cast<int>(unit);
    const int single_type[] = {42};
    const int pipe0_single[] = {760};
    const int pipe1_single[] = {392};
    int rv = 0;
    // The || stops at the first failure, so pipe 1 is not tried after pipe 0 fails, and rv in the
    // trace belongs to the call that failed.
    if (!sdk_ok(
            unit, &rv,
            [&] { return bcm_fabric_link_thresholds_pipe_set(u, kFifoType, 0, 0, 1, single_type, pipe0_single); }) ||
        !sdk_ok(unit, &rv, [&] {
            return bcm_fabric_link_thresholds_pipe_set(u, kFifoType, 1, 0, 1, single_type, pipe1_single);
        })) {
        SFE_ASIC_TRC(kTp + 5, "dd",
                     "sfe_" SFE_FAMILY_TEXT
                     "_fifo_thresholds_set: %dbcm_fabric_link_thresholds_pipe_setfailed error:%d\n\n",
                     u, rv);
        return ERRK_FAILURE;
    }
    rv = bcm_fabric_link_thresholds_attach(u, kFifoType, kFamily.threshold_links, links);
    if (rv != 0) {
        SFE_ASIC_TRC(kTp + 6, "dd",
                     "sfe_" SFE_FAMILY_TEXT
                     "_fifo_thresholds_set:%dbcm_fabric_link_thresholds_attachfailed error:%d\n\n",
                     u, rv);
        return ERRK_FAILURE;
    }
    // The three arrays run in parallel: type 38 gets 680 on pipe 0 and 272 on pipe 1. The literal
    // 4 in both calls must follow their length.
    const int types[] = {37, 38, 39, 40};
    const int pipe0[] = {640, 680, 720, 640};
    const int pipe1[] = {312, 272, 352, 272};
    rv = bcm_fabric_link_thresholds_pipe_set(u, kFifoType, 0, 0, 4, types, pipe0);
    if (rv != 0) {
        SFE_ASIC_TRC(kTp + 7, "dd",
                     "sfe_" SFE_FAMILY_TEXT
                     "_fifo_thresholds_set: %dbcm_fabric_link_thresholds_pipe_setfailed error:%d\n\n",
                     u, rv);
        return ERRK_FAILURE;
    }
    rv = bcm_fabric_link_thresholds_pipe_set(u, kFifoType, 1, 0, 4, types, pipe1);
    if (rv != 0) {
        SFE_ASIC_TRC(kTp + 8, "dd",
                     "sfe_" SFE_FAMILY_TEXT
                     "_fifo_thresholds_set:%dbcm_fabric_link_thresholds_pipe_setfailed error:%d\n\n",
                     u, rv);
        return ERRK_FAILURE;
    }
    return 0;
}

// The plain register writes come first and their results are dropped, so one that fails does not
// stop the rest. The scheduler and threshold steps do return their errors, and the steps after
// them are then skipped.
FABRIC_API uint64_t SFE_FAM_B(init_fabric_overrides)(int unit, uint32_t plane_mode, uint32_t) {
    const uint32_t u = static_cast<uint32_t>(unit);
    // Sets bit 27 and clears nothing.
    rmw64(u, kFamily.tuning_step1, 0, 0x8000000ull);
    const uint32_t value = 0x0500f028u;
    for (uint32_t block : {6u, 8u, 9u, 10u}) {
        (void)write_reg(u, SOC_REG_ADDR(block, 0x508), 4, &value);
    }
    for (uint32_t block : {2u, 3u, 4u, 5u}) {
        // The mask covers bits 21 to 26 and 0x800000 is 4 << 21, so that field becomes 4 while all
        // other bits are kept.
        rmw64(u, SOC_REG_ADDR(block, 0x410), 0x7e00000ull, 0x800000ull);
    }
    // Only the low byte is compared, so 0x102 also counts as mode 2.
    if ((plane_mode & 0xffu) == 2) {
        // Three runs of eleven ones, starting at bits 0, 12 and 24. It is written whole, without a
        // read first, to six offsets in each of four blocks.
        const uint64_t v = 0x00000007ff7ff7ffull;
        for (uint32_t block : {11u, 12u, 13u, 14u}) {
            for (uint32_t off : {0x48cu, 0x494u, 0x49cu, 0x4bcu, 0x4c4u, 0x4ccu}) {
                (void)write_reg(u, SOC_REG_ADDR(block, off), 8, &v);
            }
        }
    }
    // The platform data gives no range for the rewrite on these boards.
    if (fabric_hal_override_multi_tb() == 1) {
        const int first = 0;
        const int count = 0;
        for (int i = first; i < count; i++) {
            uint32_t entry[4] = {kMultiTbValue, 0, 0, 0};
            (void)SFE_FAM_A(set_diag_mem_set)(unit, "RTP_MULTI_TB", multi_tb_index(i, count), 1, entry);
        }
    }
    uint64_t rc = SFE_FAM_B(sched_set)(u);
    if (rc != 0) {
        // The type letter, format and argument macros come from the family's traits header and
        // must agree with each other.
        SFE_ASIC_TRC(kTp + 9, "d" SFE_FAMILY_RC_T,
                     "sfe_" SFE_FAMILY_TEXT "_init_fabric_overrides: %d sfe_" SFE_FAMILY_TEXT
                     "_sched_setfailed error:" SFE_FAMILY_RC_FMT "\n\n",
                     unit, SFE_FAMILY_RC_ARG(rc));
        return rc;
    }
    rc = SFE_FAM_B(fifo_thresholds_set)(u);
    if (rc != 0) {
        SFE_ASIC_TRC(kTp + 10, "d" SFE_FAMILY_RC_T,
                     "sfe_" SFE_FAMILY_TEXT "_init_fabric_overrides: %dsfe_" SFE_FAMILY_TEXT
                     "_fifo_thresholds_setfailed error:" SFE_FAMILY_RC_FMT "\n\n",
                     unit, SFE_FAMILY_RC_ARG(rc));
        return rc;
    }
    // Settled at compile time. The family step runs last, after every common step has succeeded,
    // and its result becomes the result of the whole call.
    if constexpr (kFamily.finishes_overrides) {
        return finish_overrides(unit);
    }
    return 0;
}

}  // extern "C"
