// Transmit disable of the simulated links, its shell command and the PHY
// control failures of tests (sdk_link_cfg.h).
#include "sdk_link_cfg.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "sdk_api.h"
#include "sdk_diag.h"
#include "sdk_model.h"
#include "sdk_shr.h"

namespace sdk {
namespace link_cfg {
namespace {

// "sfi<n>" into n; false for anything else.
bool sfi(const std::string &text, int *out) {
    // Lengths 4 to 6 leave one to three digits, so the value is at most 999 and cannot overflow.
    // Both "sfi" and "sfi1000" are refused, while "sfi007" is 7.
    if (text.rfind("sfi", 0) != 0 || text.size() == 3 || text.size() > 6) {
        return false;
    }
    int v = 0;
    for (size_t i = 3; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
}

// The links of a shell link list, in order; false when an entry is malformed.
bool parse_links(const std::string &list, std::vector<int> *links) {
    size_t start = 0;
    // Start may equal the size, so a trailing comma is noticed: "sfi1," leads to a second, empty
    // entry, which sfi() refuses. An empty list fails in the same way.
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splits at the first dash, and both ends need the prefix: "sfi3-sfi5" gives 3, 4 and 5,
        // but "sfi3-5" and "sfi5-sfi3" are refused.
        const size_t dash = entry.find('-');
        int first = 0;
        int last = 0;
        if (dash == std::string::npos) {
            if (!sfi(entry, &first)) {
                return false;
            }
            last = first;
        } else if (!sfi(entry.substr(0, dash), &first) || !sfi(entry.substr(dash + 1), &last) || last < first) {
            return false;
        }
        // Overlapping entries are kept as duplicates: "sfi1,sfi1-sfi2" gives 1, 1, 2.
        for (int l = first; l <= last; l++) {
            links->push_back(l);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return !links->empty();
}

}  // namespace

// Looks up the failure a test stored for exactly this port and type; 0 means none is set.
int phy_fault(const UnitInit &u, int port, int type) {
    auto it = u.phy_faults.find({port, type});
    return it != u.phy_faults.end() ? it->second : 0;
}

// Works only from the state already stored in u, so callers have to change port_enabled or
// phy_control before they call it.
void transmit(const UnitInit &u, int hw, int port) {
    if (hw < 0 || port < 0) {
        return;
    }
    auto en = u.port_enabled.find(port);
    auto dis = u.phy_control.find({port, BCM_PORT_PHY_CONTROL_TX_DISABLE});
    // A port sends only if it is recorded as enabled and its transmit disable is absent or 0. A
    // port with no port_enabled entry counts as off.
    const bool on = en != u.port_enabled.end() && en->second && (dis == u.phy_control.end() || dis->second == 0);
    hw::port_update(hw, static_cast<uint32_t>(port), on ? 1 : 0, -1);
}

int shell_phy(int unit, const std::vector<std::string> &args) {
    static const std::string kField = "SDK_TX_DISABLE=";
    std::vector<int> links;
    // The size test comes first because the others index args. A full command has the form: phy
    // sfi0-sfi3 TXFIR_MISC_CTL1r SDK_TX_DISABLE=1.
    if (args.size() != 4 || args[2] != "TXFIR_MISC_CTL1r" || args[3].rfind(kField, 0) != 0 ||
        !parse_links(args[1], &links)) {
        return SDK_CMD_USAGE;
    }
    const std::string value = args[3].substr(kField.size());
    if (value != "0" && value != "1") {
        return SDK_CMD_USAGE;
    }
    const uint32_t disable = value == "1" ? 1 : 0;
    const int rc = with_unit(unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        const int max = fam != nullptr ? static_cast<int>(fam->max_links) : 0;
        if (!u.bcm_done) {
            return SDK_E_INIT;
        }
        // Every link is checked before the first is changed, so a list with one link out of range
        // changes nothing.
        for (int l : links) {
            if (l >= max) {
                return SDK_E_PORT;
            }
        }
        for (int l : links) {
            // Stored before transmit(), which reads it back. On a port that is not enabled the
            // value is still kept and counts the next time transmit() runs for it.
            u.phy_control[{l, BCM_PORT_PHY_CONTROL_TX_DISABLE}] = disable;
            transmit(u, hw, l);
        }
        return 0;
    });
    if (rc != 0) {
        cli_out("phy: %s\n", sdk_errmsg(rc));
        return SDK_CMD_FAIL;
    }
    return SDK_CMD_OK;
}

}  // namespace link_cfg
}  // namespace sdk

extern "C" {

int sdk_test_phy_control_fail(int unit, int port, int type, int rc) {
    return sdk::with_unit(unit,
                          [&](sdk::UnitInit &u, const sdk::ChipFamily *, int) {
                              // A code of 0 removes the entry rather than storing it, in line with
                              // phy_fault(), where an absent entry means no failure.
                              if (rc == 0) {
                                  u.phy_faults.erase({port, type});
                              } else {
                                  u.phy_faults[{port, type}] = rc;
                              }
                              return 0;
                          }) == 0
               ? 0
               : -1;
}

}  // extern "C"
