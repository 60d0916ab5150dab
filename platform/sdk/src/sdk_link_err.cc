// Error rates injected on the simulated links (sdk_link_err.h).
#include "sdk_link_err.h"

#include <map>
#include <mutex>
#include <utility>

#include "sdk_api.h"
#include "sdk_link.h"
#include "sdk_model.h"
#include "sdk_shr.h"
#include "sdk_soc.h"

namespace sdk {
namespace {

constexpr int kMaxLinks = 256;

// Holds nonzero rates only; a missing pair means rate 0. The mutex guards every access to the map.
struct Rates {
    std::mutex mutex;
    std::map<std::pair<int, int>, uint32_t> rate;  // (unit, link)
};

Rates &rates() {
    // Allocated once and never freed, so threads still running at process exit can use it.
    static Rates *r = new Rates;
    return *r;
}

bool in_range(int unit, int link) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES && link >= 0 && link < kMaxLinks; }

}  // namespace

namespace link {

uint32_t error_rate(int unit, int link) { return sdk_link_error_rate_get(unit, link); }

uint32_t errored_tokens(uint32_t rate) {
    // The lost share is rounded up, so even the smallest nonzero rate costs at least one token,
    // and the maximum rate leaves 0. The product is taken in 64 bits so that it cannot wrap before
    // the division.
    const uint64_t lost =
        (static_cast<uint64_t>(rate) * BCM_FABRIC_LINK_TOKENS_GOOD + SDK_LINK_ERR_RATE_MAX - 1) / SDK_LINK_ERR_RATE_MAX;
    return lost >= BCM_FABRIC_LINK_TOKENS_GOOD ? 0 : BCM_FABRIC_LINK_TOKENS_GOOD - static_cast<uint32_t>(lost);
}

}  // namespace link

void link_err_reset() {
    Rates &r = rates();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.rate.clear();
}

}  // namespace sdk

extern "C" {

int sdk_link_error_rate_set(int unit, int link, uint32_t per_million) {
    if (!sdk::in_range(unit, link) || per_million > SDK_LINK_ERR_RATE_MAX) {
        return SDK_E_PARAM;
    }
    sdk::Rates &r = sdk::rates();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Setting 0 erases the entry, which makes the link read as error free again.
    if (per_million == 0) {
        r.rate.erase({unit, link});
    } else {
        r.rate[{unit, link}] = per_million;
    }
    return 0;
}

uint32_t sdk_link_error_rate_get(int unit, int link) {
    // An out-of-range pair reads as rate 0 here, while the setter refuses it with SDK_E_PARAM.
    if (!sdk::in_range(unit, link)) {
        return 0;
    }
    sdk::Rates &r = sdk::rates();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.rate.find({unit, link});
    return it != r.rate.end() ? it->second : 0;
}

}  // extern "C"
