// The fabric tables of the simulated devices (sdk_fabric.h): reachability
// from the up links, module groups and link topology as read-back stores.
#include "sdk_fabric.h"

#include <string.h>

#include <vector>

#include "sdk_model.h"
#include "sdk_shr.h"

namespace {

using sdk::ChipFamily;
using sdk::UnitInit;

// A unit without a chip family gets a bound of 256 links, so the buffers and range checks sized
// from this are not empty.
int links_of(const ChipFamily *fam) { return fam != nullptr ? static_cast<int>(fam->max_links) : 256; }

template <class F>
int fabric_call(const char *call, int unit, F &&f) {
    // An injected fault is returned before the unit is looked up, so it wins over the unit's own
    // errors. The callback runs only once bcm_done is set.
    if (int rc = sdk::fault(call, unit)) return rc;
    return sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *fam, int hw) {
        return u.bcm_done ? f(u, links_of(fam), hw) : SDK_E_INIT;
    });
}

// Bit l sits in byte l / 8, least significant bit first: link 10 is bit 2 of byte 1. A link past
// the end of a short mask counts as not set.
bool mask_bit(const std::vector<uint8_t> &mask, int l) {
    return static_cast<size_t>(l / 8) < mask.size() && ((mask[l / 8] >> (l % 8)) & 1) != 0;
}

// Whether link l reaches modid: up (up[l], far the far ends of hw's links),
// and in the test's mask or with modid at its far end.
bool reaches(const UnitInit &u, int hw, int modid, int l, const sdk::hw::FarEnd *far, const uint8_t *up) {
    auto it = u.reach.find(modid);
    // With no table record there is no link state, so the test's mask alone decides, and a modid
    // without a mask is unreachable.
    if (hw < 0) return it != u.reach.end() && mask_bit(it->second, l);
    if (up[l] == 0) return false;  // down
    // A mask replaces the far-end comparison instead of adding to it. far[l] holds a found value
    // only for an up link, hence the check above.
    return it != u.reach.end() ? mask_bit(it->second, l) : far[l].module_id == modid;
}

// A destination must carry at least one of the two flag bits; a bare number is refused by both
// topology calls.
bool destination_word(int destination) {
    return (static_cast<uint32_t>(destination) & (BCM_FABRIC_LOCAL_DEST | BCM_FABRIC_GROUP_MODID)) != 0;
}

}  // namespace

extern "C" {

int bcm_fabric_reachability_status_get(int unit, int modid, int links_max, int *links, int *links_count) {
    if (links == nullptr || links_count == nullptr || links_max < 0 || modid < 0 || modid > BCM_FABRIC_MODID_MAX) {
        return SDK_E_PARAM;
    }
    return fabric_call("bcm_fabric_reachability_status_get", unit, [&](UnitInit &u, int max_links, int hw) {
        // One look at the table for every link, not one per link: a driver asks this for every destination.
        std::vector<sdk::hw::FarEnd> far(static_cast<size_t>(max_links));
        std::vector<uint8_t> up(static_cast<size_t>(max_links));
        if (hw >= 0) sdk::hw::far_ends(hw, static_cast<uint32_t>(max_links), far.data(), up.data());
        int n = 0;
        // Links come out in ascending order and the scan stops when the caller's array is full, so
        // the count is what was written, not the total reachable.
        for (int l = 0; l < max_links && n < links_max; l++) {
            if (reaches(u, hw, modid, l, far.data(), up.data())) links[n++] = l;
        }
        *links_count = n;
        return 0;
    });
}

int bcm_fabric_modid_group_set(int unit, int group, int modid_count, const int *modids) {
    if ((modids == nullptr && modid_count > 0) || modid_count < 0 || modid_count > BCM_FABRIC_GROUP_MAX_MEMBERS ||
        (static_cast<uint32_t>(group) & BCM_FABRIC_GROUP_MODID) == 0) {
        return SDK_E_PARAM;
    }
    return fabric_call("bcm_fabric_modid_group_set", unit, [&](UnitInit &u, int, int) {
        // The members are all checked before the store, so a refused call leaves the group as it
        // was.
        for (int i = 0; i < modid_count; i++) {
            if (modids[i] < 0 || modids[i] > BCM_FABRIC_GROUP_MEMBER_MAX) return SDK_E_PARAM;
        }
        // A count of 0 stores an empty group, which sdk_test_modid_group reports as 0 rather than
        // -1.
        u.modid_groups[group].assign(modids, modids + modid_count);
        return 0;
    });
}

int bcm_fabric_link_topology_set(int unit, int destination, int links_count, const int *links) {
    if ((links == nullptr && links_count > 0) || links_count < 0 || !destination_word(destination)) {
        return SDK_E_PARAM;
    }
    return fabric_call("bcm_fabric_link_topology_set", unit, [&](UnitInit &u, int max_links, int) {
        // Too many links is a parameter error, while a link number outside the unit's range is a
        // port error. Neither changes the stored list or the set counter.
        if (links_count > max_links) return SDK_E_PARAM;
        for (int i = 0; i < links_count; i++) {
            if (links[i] < 0 || links[i] >= max_links) return SDK_E_PORT;
        }
        u.link_topology[destination].assign(links, links + links_count);
        u.link_topology_sets++;
        return 0;
    });
}

int bcm_fabric_link_topology_get(int unit, int destination, int max, int *links_count, int *links) {
    if (links_count == nullptr || (links == nullptr && max > 0) || max < 0 || !destination_word(destination)) {
        return SDK_E_PARAM;
    }
    return fabric_call("bcm_fabric_link_topology_get", unit, [&](UnitInit &u, int, int) {
        auto it = u.link_topology.find(destination);
        // A destination that was never set reads as an empty list with success, not as an error.
        const int n = it != u.link_topology.end() ? static_cast<int>(it->second.size()) : 0;
        // The count returned is the number copied: with 5 links stored and max 3, the caller gets
        // 3 links and a count of 3.
        const int copied = n < max ? n : max;
        if (copied > 0) memcpy(links, it->second.data(), sizeof(int) * static_cast<size_t>(copied));
        *links_count = copied;
        return 0;
    });
}

int sdk_test_reach_set(int unit, int modid, const uint8_t *mask, uint32_t len) {
    const int rc = sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        // Dropping the mask returns a unit with a table record to matching on the far end's module
        // id.
        if (len == 0 || mask == nullptr) {
            u.reach.erase(modid);
        } else {
            u.reach[modid].assign(mask, mask + len);
        }
        return 0;
    });
    return rc == 0 ? 0 : -1;
}

int sdk_test_modid_group(int unit, int group, int *out, int max) {
    // Stays -1 when the unit lookup fails or the group was never set.
    int n = -1;
    (void)sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        auto it = u.modid_groups.find(group);
        if (it == u.modid_groups.end()) return 0;
        n = static_cast<int>(it->second.size());
        // Copies at most max members, yet the return value is the full group size, so a caller can
        // detect a short buffer.
        for (int i = 0; i < n && i < max && out != nullptr; i++) out[i] = it->second[static_cast<size_t>(i)];
        return 0;
    });
    return n;
}

uint32_t sdk_test_link_topology_sets(int unit) {
    uint32_t n = 0;
    (void)sdk::with_unit(unit, [&](UnitInit &u, const ChipFamily *, int) {
        n = u.link_topology_sets;
        return 0;
    });
    return n;
}

}  // extern "C"
