// fe3200: the identity, link-mask and disconnect reads that differ from the
// other family's.
#include <string.h>

#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpIdentity;
constexpr uint64_t kDisconnect = 0x140000000804ull;  // 8 bytes, bit 39
constexpr uint8_t kRtpTraceBytes = 18;               // 144 links

// Whether the driver serves only its own card (the platform's answer).
bool node_scope() { return true; }

// The card record of a unit, null above 35.
sfe_card_ctx_t *card_of(uint32_t unit) {
    if (unit >= SFE_MAX_UNITS) {
        return nullptr;
    }
    if (node_scope()) {
        return &kolvane_info_p->card[0];
    }
    uint32_t per_card = kolvane_info_p->rack_type != 0 ? SFE_ASICS_PER_CARD_FCC : SFE_ASICS_PER_CARD_LCC;
    return unit / per_card < SFE_MAX_SLOTS ? &kolvane_info_p->card[unit / per_card] : nullptr;
}

}  // namespace

void trace_link_state(uint32_t unit, const uint8_t *active, const uint8_t *allowed, uint8_t, uint8_t) {
    char active_hex[2 * kRtpBufferBytes + 1];
    char allowed_hex[2 * kRtpBufferBytes + 1];
    hex_bytes(active, kRtpTraceBytes, active_hex, sizeof active_hex);
    hex_bytes(allowed, kRtpTraceBytes, allowed_hex, sizeof allowed_hex);
    SFE_ASIC_TRC(kTp + 1, "sds", "%s: unit %d active links are 0x%s\n\n", "fe3200_get_rtp_link_state_from_asic",
                 static_cast<int>(unit), active_hex);
    SFE_ASIC_TRC(kTp + 2, "sds", "%s: unit %d allowed links are 0x%s\n\n", "fe3200_get_rtp_link_state_from_asic",
                 static_cast<int>(unit), allowed_hex);
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API uint32_t fe3200_get_asic_chip_type(uint32_t unit) {
    uint32_t v = 0;
    uint32_t chip_type = read32(unit, kIdentity, &v) ? (v >> 4) & 0xfffff : 0;
    SFE_ASIC_TRC(kTp + 6, "sdd", "%s : unit %d, chip_type = 0x%x\n\n", __func__, static_cast<int>(unit), chip_type);
    return chip_type;
}

FABRIC_API uint64_t sfe_fe3200_is_asic_disconnect_active(uint32_t unit, uint8_t *active) {
    if (active == nullptr) {
        return ERRK_INVALID;
    }
    sfe_card_ctx_t *card = card_of(unit);
    if (card == nullptr) {
        return ERRK_INVALID;
    }
    uint64_t v = 0;
    uint8_t len = 8;
    uint64_t rc = sfe_read_register(static_cast<uint8_t>(unit), kDisconnect, &len, &v, card->asic_class);
    if (rc == 0) {
        *active = (v >> 39) & 0x1;
    }
    return rc;
}

}  // extern "C"
