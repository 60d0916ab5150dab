// fe3200: in S13 mode the RTP's all-reachable minimum link count, after the
// common fabric tuning.
#include "fabric_quenby_private.h"
#include "sfe_asic_family.h"

namespace sfe_asic {

// A unit outside the card table, or one not in S13 mode, returns 0 with no register touched. A
// failed read returns before the write, so the register is not rewritten from the initial zero in
// cfg.
uint64_t finish_overrides(int unit) {
    constexpr uint32_t kTp = kTpTuning;
    constexpr uint64_t kAllReachableCfg = SOC_REG_ADDR(20, 0x82c);
    const uint32_t u = static_cast<uint32_t>(unit);
    uint64_t rc = 0;
    // The cast turns a negative unit into a very large number, so this one comparison rejects it
    // as well.
    sfe_card_ctx_t *card = u < SFE_MAX_UNITS ? &kolvane_info_p->card[0] : nullptr;
    if (card != nullptr && sfe_asic_hal_is_s13_mode(card->asic_class, u, nullptr) == 1) {
        const uint32_t min_links = static_cast<uint32_t>(fabric_hal_fe3200_get_min_links());
        uint32_t cfg = 0;
        uint8_t len = 4;
        rc = read_reg(u, kAllReachableCfg, &len, &cfg);
        if (rc != 0) {
            SFE_ASIC_TRC(kTp + 11, "dD", "Unit %d: Failed to Read RTP_ALL_REACHABLE_CFG failed error:%ld\n\n", unit,
                         static_cast<long>(rc));
            return rc;
        }
        // The field is replaced in the word just read, so the register's other bits go back as
        // they were.
        cfg = sfe_asic_hal_insert_field(cfg, min_links, 18, 24);
        rc = write_reg(u, kAllReachableCfg, 4, &cfg);
        if (rc != 0) {
            SFE_ASIC_TRC(kTp + 12, "ddD", "Unit %d: Failed to set Min Links to %d failed error:%ld\n\n", unit,
                         static_cast<int>(min_links), static_cast<long>(rc));
            return rc;
        }
    }
    return 0;
}

}  // namespace sfe_asic
