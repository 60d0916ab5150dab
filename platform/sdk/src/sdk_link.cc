// The link calls of the simulated SDK (sdk_link.h), over the links of the
// hardware table the device model shows.
#include "sdk_link.h"

#include <stdio.h>

#include <functional>
#include <string>

#include "sdk_api.h"
#include "sdk_model.h"
#include "sdk_shr.h"

namespace sdk {
namespace {

// Field ids of the registers the driver reads by field: register, field, low bit, width.
struct FieldDef {
    // One entry per register and field pair: soc_reg64_field32_get scans for the exact pair, so a
    // field missing here reads as 0.
    soc_reg_t reg;
    soc_field_t field;
    unsigned low;
    unsigned width;
};
constexpr FieldDef kFields[] = {
    {78289, 118352, 0, 1},  // RTP_REACH_MESSAGE_GEN: module enable
    {13025, 31521, 0, 16},  // CMIC_DEV_REV_ID: device identifier
};

// Wraps a call in the checks these link calls share. A nonzero result of fault() is returned
// before the unit is looked at, so it wins over the state of the unit. After that f runs only once
// bcm_done is set, and anything earlier gives SDK_E_INIT. The family may be null, which f has to
// handle itself.
int initialised_call(const char *call, int unit, const std::function<int(UnitInit &, const ChipFamily *)> &f) {
    if (int rc = fault(call, unit)) {
        return rc;
    }
    return with_unit(unit,
                     [&](UnitInit &u, const ChipFamily *fam, int) { return u.bcm_done ? f(u, fam) : SDK_E_INIT; });
}

int link_call(const char *call, int unit, int link, const std::function<int(UnitInit &)> &f) {
    return initialised_call(call, unit, [&](UnitInit &u, const ChipFamily *fam) {
        // A unit of no family has a limit of 0, so every link number is refused with SDK_E_PORT.
        // With max_links at 192, links 0 to 191 reach f.
        const int max = fam != nullptr ? static_cast<int>(fam->max_links) : 0;
        return link < 0 || link >= max ? SDK_E_PORT : f(u);
    });
}

// The hardware-table record the unit is bound to, or -1.
int bound(int unit) {
    // Stays -1 when with_unit fails before it runs the callback, which is why its result can be
    // dropped below.
    int hw = -1;
    (void)with_unit(unit, [&](UnitInit &, const ChipFamily *, int h) {
        hw = h;
        return 0;
    });
    return hw;
}

// Reached from inside the callback of link_call, so with_unit is entered a second time on the same
// thread and has to allow that nesting.
bool unit_link_up(int unit, int link) {
    const int hw = bound(unit);
    // The sign is tested before the cast: a link of -1 would otherwise become 4294967295.
    return hw >= 0 && link >= 0 && hw::link_up(hw, static_cast<uint32_t>(link));
}

void connectivity(int unit, int link, bcm_fabric_link_connectivity_t *c) {
    hw::FarEnd f{-1, -1, 0};
    const int hw = bound(unit);
    // On any failure f is set back to -1, -1, 0, so the caller gets the "no far end" values
    // whatever the lookup left behind.
    if (hw < 0 || link < 0 || !hw::far_end(hw, static_cast<uint32_t>(link), &f)) {
        f = {-1, -1, 0};
    }
    *c = {f.module_id, f.link, f.stage};
}

}  // namespace
}  // namespace sdk

extern "C" {

int soc_reg_get(int unit, soc_reg_t reg, int port, int index, uint64_t *data) {
    if (data == nullptr) {
        return SDK_E_PARAM;
    }
    if (int rc = sdk::fault("soc_reg_get", unit)) {
        return rc;
    }
    // Only the two low words form the result: words 0x1 and 0x2 give 0x200000001. The upper word
    // is widened before its shift, because shifting a 32-bit value by 32 is undefined. On failure
    // *data is left as it was.
    soc_reg_above_64_val_t words = {};
    if (int rc = soc_reg_above_64_get(unit, reg, port, index, words)) {
        return rc;
    }
    *data = static_cast<uint64_t>(words[1]) << 32 | words[0];
    return 0;
}

uint32_t soc_reg64_field32_get(int, soc_reg_t reg, uint64_t value, soc_field_t field) {
    for (const sdk::FieldDef &f : sdk::kFields) {
        if (f.reg == reg && f.field == field) {
            // Shifts the field down to bit 0 and masks it to its width: for the 16-bit field at
            // bit 0, 0x12345678 gives 0x5678.
            return static_cast<uint32_t>((value >> f.low) & ((1ull << f.width) - 1));
        }
    }
    return 0;
}

int bcm_fabric_link_control_set(int unit, int link, int type, int arg) {
    return sdk::link_call("bcm_fabric_link_control_set", unit, link, [&](sdk::UnitInit &u) {
        // Keyed by link and type together, and a type is stored without being checked.
        u.link_control[{link, type}] = arg;
        return 0;
    });
}

int bcm_fabric_link_control_get(int unit, int link, int type, int *arg) {
    if (arg == nullptr) {
        return SDK_E_PARAM;
    }
    return sdk::link_call("bcm_fabric_link_control_get", unit, link, [&](sdk::UnitInit &u) {
        // A control that was never set reads as 0. Using find keeps a read from adding an entry to
        // the map.
        auto it = u.link_control.find({link, type});
        *arg = it != u.link_control.end() ? it->second : 0;
        return 0;
    });
}

int bcm_fabric_link_status_get(int unit, int link, uint32_t *link_status, uint32_t *errored_token_count) {
    if (link_status == nullptr || errored_token_count == nullptr) {
        return SDK_E_PARAM;
    }
    return sdk::link_call("bcm_fabric_link_status_get", unit, link, [&](sdk::UnitInit &) {
        // A down link reports no signal lock and a count of 0, and its injected rate is not even
        // asked for. On an up link a rate of 0 gives status 0 and the full
        // BCM_FABRIC_LINK_TOKENS_GOOD, so despite the parameter's name a higher count means a
        // better link.
        const bool up = sdk::unit_link_up(unit, link);
        const uint32_t rate = up ? sdk::link::error_rate(unit, link) : 0;
        *link_status = !up ? BCM_FABRIC_LINK_STATUS_NO_SIGNAL_LOCK : rate != 0 ? BCM_FABRIC_LINK_STATUS_CRC_ERROR : 0;
        *errored_token_count = up ? sdk::link::errored_tokens(rate) : 0;
        return 0;
    });
}

int bcm_fabric_link_connectivity_status_single_get(int unit, int link, bcm_fabric_link_connectivity_t *c) {
    if (c == nullptr) {
        return SDK_E_PARAM;
    }
    return sdk::link_call("bcm_fabric_link_connectivity_status_single_get", unit, link, [&](sdk::UnitInit &) {
        sdk::connectivity(unit, link, c);
        return 0;
    });
}

int bcm_fabric_link_connectivity_status_get(int unit, int max, bcm_fabric_link_connectivity_t *array, int *count) {
    if (array == nullptr || count == nullptr || max < 0) {
        return SDK_E_PARAM;
    }
    // There is no single link to check here, so this goes through initialised_call and works out
    // the link limit itself. *count is written only once the unit has passed the checks.
    return sdk::initialised_call("bcm_fabric_link_connectivity_status_get", unit,
                                 [&](sdk::UnitInit &, const sdk::ChipFamily *fam) {
                                     const int links = fam != nullptr ? static_cast<int>(fam->max_links) : 0;
                                     *count = 0;
                                     // array[l] always belongs to link l, and down links are not
                                     // skipped. The count ends as the smaller of links and max, so
                                     // a max of 0 succeeds with a count of 0.
                                     for (int l = 0; l < links && l < max; l++) {
                                         sdk::connectivity(unit, l, &array[l]);
                                         ++*count;
                                     }
                                     return 0;
                                 });
}

int sdk_test_link_settled(void) {
    // settled() reads the map of watched units without locking, so the model lock has to be held
    // around it.
    sdk::ModelLock lock;
    return sdk::link::settled() ? 1 : 0;
}

int sdk_test_link_up(int unit, int link) {
    int hw = -1;
    // Does not ask for bcm_done, unlike the link calls above, so a bound unit answers before its
    // initialisation is complete. The result is -1 for an unbound unit or a negative link,
    // otherwise 1 or 0.
    if (sdk::with_unit(unit,
                       [&](sdk::UnitInit &, const sdk::ChipFamily *, int h) {
                           hw = h;
                           return 0;
                       }) != 0 ||
        hw < 0 || link < 0) {
        return -1;
    }
    return sdk::hw::link_up(hw, static_cast<uint32_t>(link)) ? 1 : 0;
}

}  // extern "C"
