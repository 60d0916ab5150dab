// Stand-ins for the statistics module's operations the debug commands call,
// until it lands: weak, so that its own definitions take their place. Each
// answers failure or prints nothing.
#include "sfedebug.h"

FABRIC_C_BEGIN

FABRIC_API __attribute__((weak)) uint32_t g_temp_link_err_sum[SFE_MAX_UNITS + 1][SFE_MAX_LINKS + 1];

FABRIC_API __attribute__((weak)) uint64_t sfe_copy_aggr_stats(uint32_t, uint32_t, sfe_link_stats_t *) {
    return SFE_ERRK_INVALID;
}
FABRIC_API __attribute__((weak)) uint64_t sfe_clear_aggr_stats(uint32_t) { return SFE_ERRK_INVALID; }
FABRIC_API __attribute__((weak)) uint64_t sfe_fsdb_dump_link_error_summary(void) { return 0; }
FABRIC_API __attribute__((weak)) void sfe_fsdb_dump_stats(uint32_t, uint32_t, const sfe_link_stats_t *) {}
FABRIC_API __attribute__((weak)) void sfe_fsdb_dump_link_error_stats(uint32_t, uint32_t, const sfe_link_stats_t *) {}

FABRIC_C_END
