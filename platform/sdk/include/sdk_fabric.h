/*
 * The fabric tables of a unit: reachability of destination modules over
 * its links, module groups, and the link topology (the links that carry
 * the traffic of one local destination), each read back as written.
 *
 * Reachability. The links over which module modid is reached are the up
 * links (sdk_link.h) of the unit whose far end shows module id modid, or,
 * when a test has set a reach mask for modid, the up links inside that mask
 * (every link of the mask on a unit bound to no hardware-table record).
 * The all-reachability register (RTP_ALL_REACHABLE, register id 78248, read
 * with soc_reg_above_64_get) holds the unit's up links.
 *
 * Calls, each taking part in failure injection (sdk_test.h) under its own
 * name, answering 0 or a negative SDK code; SDK_E_INIT before bcm_init,
 * SDK_E_PARAM for null arrays or negative counts:
 *   bcm_fabric_reachability_status_get   the links reaching modid (0..2047),
 *                       at most links_max of them, in link order
 *   bcm_fabric_modid_group_set           the members of group (bit 31 set:
 *                       a module-group word), at most 256 module ids of
 *                       0..4095
 *   bcm_fabric_link_topology_set / _get  the links of a local destination
 *                       word (bit 30 or 31 set); at most the family's link
 *                       count, each a link of the family (SDK_E_PORT); a get
 *                       copies at most max links and answers their count
 *                       (0 for a destination never set)
 * Threads: any; the model serialises.
 */
#ifndef SDK_FABRIC_H
#define SDK_FABRIC_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

#define BCM_FABRIC_LOCAL_DEST 0x40000000
#define BCM_FABRIC_GROUP_MODID 0x80000000u
#define BCM_FABRIC_GROUP_MAX_MEMBERS 256
#define BCM_FABRIC_MODID_MAX 2047
#define BCM_FABRIC_GROUP_MEMBER_MAX 4095
#define SOC_REG_RTP_ALL_REACHABLE 78248

FABRIC_API int bcm_fabric_reachability_status_get(int unit, int modid, int links_max, int *links, int *links_count);
FABRIC_API int bcm_fabric_modid_group_set(int unit, int group, int modid_count, const int *modids);
FABRIC_API int bcm_fabric_link_topology_set(int unit, int destination, int links_count, const int *links);
FABRIC_API int bcm_fabric_link_topology_get(int unit, int destination, int max, int *links_count, int *links);

/* ---- test access ---- */
/* The links that may reach modid: bit l of mask (len bytes); len 0 removes it. 0, or -1 without the unit. */
FABRIC_API int sdk_test_reach_set(int unit, int modid, const uint8_t *mask, uint32_t len);
/* The members of a group as last set into out (max entries): their count, or -1 when never set. */
FABRIC_API int sdk_test_modid_group(int unit, int group, int *out, int max);
/* Link-topology writes the unit took since its creation. */
FABRIC_API uint32_t sdk_test_link_topology_sets(int unit);

FABRIC_C_END

#endif
