// fe9600: its form of a link list, its module-id local mapping, and the SerDes clock detection it leaves empty.
#include <stdio.h>
#include <string.h>

#include "sdk_link.h"
#include "sdk_mcast.h"
#include "sfe_asic_links.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpLinks;
// Set in the local id handed to the SDK: dest 5 becomes 0x40000005.
constexpr uint32_t kLocalDest = 0x40000000u;

}  // namespace

// Joins neighbouring links into runs, which relies on the list being in ascending order. Links 1,
// 2, 3, 5, 8 and 9 come out as a range from 1 to 3, then 5, 8 and 9 singly. An empty bitmap gives
// an empty string.
std::string link_list(sfe_device_ctx_t *dev) {
    std::vector<uint32_t> links = take_links(dev->tx_disable_link_bitmap);
    std::string text;
    size_t first = 0;
    // Runs one step past the last link, so that the final run is closed inside the loop as well.
    for (size_t i = 1; i <= links.size(); i++) {
        if (i < links.size() && links[i] == links[i - 1] + 1) continue;
        const size_t n = i - first;
        // A run of two is written with a comma, and a dash is used from three links up.
        const std::string entry =
            n == 1 ? sfi(links[first]) : sfi(links[first]) + (n == 2 ? "," : "-") + sfi(links[i - 1]);
        append(&text, text.empty() ? "" : ",", entry);
        first = i;
    }
    return text;
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API void sfe_fe9600_read_srd_quad_status_reg(uint32_t, uint32_t, uint32_t *) {}
// The output is not written, so the caller's variable keeps the value it had before the call.
FABRIC_API void sfe_fe9600_detect_serdes_clock(uint32_t, uint32_t *) {}
// Maps both cores to one local id: dest 5 gives targets 10 and 11, each with 0x40000005. A failure
// is traced and the loop goes on; the value returned is the result for the last core.
FABRIC_API int sfe_fe9600_hal_fabric_modid_local_mapping_set(uint32_t unit, uint32_t dest) {
    const int u = static_cast<int>(unit);
    const uint32_t local = dest | kLocalDest;
    uint32_t ctxrc = 0;
    int rv = 0;
    // One destination per core of the FAP.
    for (uint32_t core = 0; core < 2; core++) {
        const uint32_t target = 2 * dest + core;
        rv = guarded(unit, &ctxrc, [&] {
            return bcm_fabric_modid_local_mapping_set(u, static_cast<int>(local), static_cast<int>(target));
        });
        // Success needs both a non-negative SDK result and a clear context error code.
        if (rv >= 0 && ctxrc == 0) {
            SFE_ASIC_TRC(kTp + 7, "dddd",
                         "asic %d: bcm_fabric_modid_local_mapping_set programs local_dest 0x%x for "
                         "dest_core_%d 0x%x\n\n",
                         u, local, static_cast<int>(core), target);
        } else {
            SFE_ASIC_TRC(kTp + 8, "dddddd",
                         "Error, in bcm_fabric_modid_local_mapping_setfor local_dest 0x%x "
                         "dest_core_%d = %d on asic %d rv=%d, rc = 0x%x \n\n",
                         local, static_cast<int>(core), static_cast<int>(target), u, rv, ctxrc);
        }
    }
    return rv;
}

}  // extern "C"
