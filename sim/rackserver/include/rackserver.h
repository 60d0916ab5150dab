/*
 * A stand-in rack fabric database server, one per rack of the simulated
 * router, run by fabric_host (--service fsdb) on the "fsdb" server stubs
 * (libmeddrin). It stands in until the rack server itself is built, for the
 * drivers that register with it; it keeps no rack database, only what its
 * drivers report, and relays its rack to the aggregator when there is one.
 *
 * Rules:
 *   1. Its rack is the rack of the node it runs on ($FABRIC_NODE, which the
 *      host sets), read from the simulated router's description at
 *      fsdb_nm_reset. It serves once it knows its rack and the host has set
 *      its role to active (fsdb_service_activate; a later role other than
 *      active takes the service down again).
 *   2. Which server a driver reaches: it publishes "fsdb" on its node's
 *      address (an ephemeral port) with attribute 10 = its rack number and
 *      the service instance "rack<n>" (n its rack number in decimal). A
 *      driver asks the directory for the instance of its own rack, so the
 *      directory offers it only its own rack's server, whichever racks' servers
 *      run beside it.
 *   3. Registration: a driver's card is the physical slot that the single
 *      bit of its card_instance_bitmap names, in this rack. A card of the
 *      description that holds a fabric card is registered (answer status 1,
 *      fabric mode 1); anything else is refused (status 3) with a trace.
 *   4. After each registration it pushes one topology update for that card
 *      (fsdb request 3), built from the description: the card state (rack,
 *      physical slot, admin state 0, plane admin flag 0 (every plane up),
 *      ASIC admin flag 0, CXP admin flag 0, the card's ASIC count and its
 *      highest wired link + 1, its plane (the logical slot in a line-card
 *      chassis, 0 in a fabric-card chassis), plane mode 3 when the router has
 *      a fabric-card chassis and 1 otherwise, with plane mode pending, its pd
 *      card type and hardware version) and one link pair per wired link of its
 *      ASICs: the RX and TX end with their far ends, admin state 0 (UP), error
 *      state 0, no optics (CXP and CDR none). Stages: a line-card chassis's
 *      fabric card receives as S1 and sends as S3 towards line cards (far
 *      ends FIA), receives as S3 and sends as S1 towards a fabric-card chassis
 *      (far ends S2); a fabric-card chassis's card is S2 both ways. The
 *      identity's ASIC instance is the ASIC's index on its card.
 *   5. Each driver's topology answer is kept (status and pairs applied) for
 *      the control channel; nothing else is done with it.
 *   6. What a driver reports is kept per ASIC and link and answered at once,
 *      everything accepted: link states (each pair echoed with result 0, a
 *      side the report left out filled in with its identity and the state
 *      held; a pair naming no link of the card gets result 1), ASIC oper
 *      states (echoed; the links of an ASIC reported not up are held down
 *      until the driver reports them again), reach masks (identity and
 *      version echoed; the masks of each ASIC's last report or answer kept,
 *      shown per destination reached). Plane statistics are summed per ASIC;
 *      bundle-port statistics only counted. After each registration it asks
 *      the driver for the oper states of all the card's wired links and
 *      ASICs and for the ASICs' reach masks, so that a restarted server
 *      learns them again.
 *   7. Requests to a driver come from the control channel ("rackserver ...",
 *      below): an admin change of a link goes down as the card's topology
 *      with that link's admin state (1 down, 0 up); oper states, link
 *      statistics, reach masks of an ASIC, a plane statistics clear and the
 *      UC/MC ratio go as the "fsdb" requests; their answers are kept.
 *   8. The relay (libquessel): it looks for the aggregator ("fsdbagg") while
 *      it serves, registers its rack once connected, then sends each
 *      registered card's state, link pairs and ASICs with the oper states
 *      held (a client topology update) at registration and whenever a
 *      driver reports a change (one update of a card on its way at a time:
 *      the changes made meanwhile go up as one with its answer; an oper
 *      request of the control channel sends the card with its answer even
 *      unchanged), with what the aggregator owns of the card
 *      (admin states, plane and fabric modes) as its last card update for
 *      that slot carried it (before any, the fabric mode of the aggregator's
 *      registration answer), and forwards plane statistics. The rack's
 *      line cards go up once registered, each with every ASIC the
 *      description wires up, as their own drivers (none in this system)
 *      would report them. The planes of a fabric ASIC, asked for or with
 *      each card sent, are up while its driver reports it up. A card update
 *      of the aggregator for a card of its rack goes to that card's driver
 *      as a topology update and is answered with its echo (status 0 when a
 *      driver took it or the card is a line card, else 1); what it owns of
 *      the card (admin states and flags, plane, plane mode, fabric mode) is
 *      kept and goes up with each later update of the card, so that the
 *      aggregator finds the card as it set it. So do the admin states of
 *      the links it carries (a link it never named goes up UP): the
 *      aggregator owns the links' admin configuration and would undo any
 *      other. A link's admin state from the aggregator also becomes the
 *      server's for that link; the last change of either goes to the driver.
 *      The aggregator's valid fabric ids are copied into the server's router
 *      record (a list longer than it holds is not) and echoed as received.
 *   9. A restarted server knows nothing of the drivers: they reconnect and
 *      register again, get the topology again, and report again.
 *  10. It follows the card manager of its process while it serves: a card
 *      of its rack that becomes operational again (put back in) gets its
 *      topology again, to the registered driver of that slot.
 * Control channel: "state rackserver" (rack, role, activation, the relay
 * and the valid fabric ids it holds,
 * the relay's line for each card the aggregator updated and for each link
 * admin state it gave, one line per
 * driver: program, pid, slot, registrations, last answer, then what it
 * reported); "rackserver admin <slot> <asic> <link> up|down",
 * "rackserver oper <slot>", "rackserver stats|reach <slot> <asic>",
 * "rackserver clear <slot> <plane>", "rackserver ratio <slot> <ratio>", a
 * slot being the physical slot of a registered driver's card.
 * Threads: everything runs on the host's event loop; when the loop is
 * destroyed it stops serving, releasing its drivers' connections.
 * Entries (the host contract of the rack server):
 */
#ifndef RACKSERVER_H
#define RACKSERVER_H

#include <stdint.h>

#include "fabric_export.h"
#include "loopa.h"

FABRIC_C_BEGIN

/* The host's event loop. */
FABRIC_API void fsdb_common_init_ptr(loopa_t *loop);
/* Trace buffer and router record; 0, or -1 when they cannot be made. */
FABRIC_API int fsdb_common_main(int argc, char **argv);
/* Its node's rack from the description; 0, or -1 when the node is unknown. */
FABRIC_API int fsdb_nm_reset(void);
/* The router record (fsdb_router_db: ha_role 3 until the host writes it), the rack number and rack type. */
FABRIC_API int fsdb_get_lib_globals_func(void **router, void **rack_num, void **rack_type);
/* Serves when active and its rack is known, stops serving otherwise; 0, or -1 when activation failed. */
FABRIC_API int fsdb_service_activate(void);

FABRIC_C_END

#endif
