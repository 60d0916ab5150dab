// Messages the fsdbagg tests build at their largest.
#ifndef FSDBAGG_TEST_MESSAGES_HPP
#define FSDBAGG_TEST_MESSAGES_HPP

#include <cstdint>

#include "pelmar/pelmar.gensc.h"

namespace fsdbagg_test {

// One plane's counters, every one at its largest.
inline gensc_fsdbagg_plane_statistics largest_plane_statistics(uint32_t plane_id) {
    gensc_fsdbagg_plane_statistics p;
    // Must come before the setters, since the local struct starts out uninitialised.
    gensc_fsdbagg_plane_statistics_init(&p);
    // The only value that differs between entries, so a receiver can tell which plane an entry
    // belongs to.
    gensc_fsdbagg_plane_statistics_set_plane_id(&p, plane_id);
    // The cell counters from here on are 64 bits wide.
    gensc_fsdbagg_plane_statistics_set_rx_data_cells(&p, UINT64_MAX);
    gensc_fsdbagg_plane_statistics_set_tx_data_cells(&p, UINT64_MAX);
    gensc_fsdbagg_plane_statistics_set_rx_ce_cells(&p, UINT64_MAX);
    gensc_fsdbagg_plane_statistics_set_rx_uce_cells(&p, UINT64_MAX);
    gensc_fsdbagg_plane_statistics_set_rx_pe_cells(&p, UINT64_MAX);
    // From here the fields are 32 bits wide, so their largest value is UINT32_MAX, 4294967295.
    gensc_fsdbagg_plane_statistics_set_drop_cells1(&p, UINT32_MAX);
    gensc_fsdbagg_plane_statistics_set_drop_cells2(&p, UINT32_MAX);
    gensc_fsdbagg_plane_statistics_set_secs_since_clear(&p, UINT32_MAX);
    gensc_fsdbagg_plane_statistics_set_aux_counter(&p, UINT32_MAX);
    return p;
}

}  // namespace fsdbagg_test

#endif
