// fe9600: the identity, link-mask and disconnect reads that differ from the
// other family's.
#include "sfe_asic_family.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpIdentity;
constexpr soc_reg_t kReachMessageGen = 78289;  // disconnect state: bit 65

}  // namespace

// Dumps rtp_read_len bytes of both masks, whatever active_len and allowed_len say, so both arrays
// must hold that many; the two lengths are merely printed next to the text.
void trace_link_state(uint32_t unit, const uint8_t *active, const uint8_t *allowed, uint8_t active_len,
                      uint8_t allowed_len) {
    // Two hex digits for each byte, and one place for the terminator.
    char active_hex[2 * kRtpBufferBytes + 1];
    char allowed_hex[2 * kRtpBufferBytes + 1];
    hex_bytes(active, kFamily.rtp_read_len, active_hex, sizeof active_hex);
    hex_bytes(allowed, kFamily.rtp_read_len, allowed_hex, sizeof allowed_hex);
    SFE_ASIC_TRC(kTp + 1, "sdsd", "%s: unit %d active links are 0x%s, %d\n", "fe9600_get_rtp_link_state_from_asic",
                 static_cast<int>(unit), active_hex, static_cast<int>(active_len));
    SFE_ASIC_TRC(kTp + 2, "sdsd", "%s: unit %d allowed links are 0x%s, %d\n", "fe9600_get_rtp_link_state_from_asic",
                 static_cast<int>(unit), allowed_hex, static_cast<int>(allowed_len));
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

// A failed read is traced and gives 0, so a caller has to treat 0 as no chip type.
FABRIC_API uint32_t fe9600_get_asic_chip_type(uint32_t unit) {
    uint32_t v = 0;
    bool ok = read32(unit, kIdentity, &v);
    // Drops the low four bits and keeps the next twenty: 0x00087921 gives 0x8792, the form in
    // which kFamily lists its device id.
    uint32_t chip_type = ok ? (v >> 4) & 0xfffff : 0;
    if (!ok) {
        SFE_ASIC_TRC(kTp + 6, "sdd", "%s failed for unit %d, chip_type = 0x%x\n\n", __func__, static_cast<int>(unit),
                     chip_type);
    }
    return chip_type;
}

// *active is written only when the read succeeds; on either error return it keeps the caller's
// value.
FABRIC_API uint64_t sfe_fe9600_is_asic_disconnect_active(uint32_t unit, uint8_t *active) {
    if (active == nullptr) {
        return ERRK_INVALID;
    }
    soc_reg_above_64_val_t value;
    int rv = 0;
    uint32_t ctxrc = 0;
    if (!wide_sdk_read(unit, kReachMessageGen, value, &rv, &ctxrc)) {
        SFE_ASIC_TRC(kTp + 9, "sddd", "%s :failed to get disconnect state:%d err = 0x%x ctxrc = 0x%x\n", __func__,
                     static_cast<int>(unit), rv, ctxrc);
        return ERRK_FAILURE;
    }
    // The words are printed from the highest to the lowest. Bit 65 lies in value[2], since 65 / 32
    // is 2, at bit 1, since 65 % 32 is 1.
    SFE_ASIC_TRC(kTp + 10, "dddddd", "asic %d RTP REACH MESSAGE GEN %08x%08x%08x%08x%08x\n", static_cast<int>(unit),
                 value[4], value[3], value[2], value[1], value[0]);
    *active = (value[65 / 32] >> (65 % 32)) & 0x1;
    return 0;
}

}  // extern "C"
