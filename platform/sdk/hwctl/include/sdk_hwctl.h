/*
 * The simulated router's side of the hardware table (sdk_hw.h): building
 * it from the router's description, and looking into it or changing it
 * through the control channel and the fabric_hw command.
 *
 * Building. Every fabric card of the description carries the fabric ASICs
 * of its board (the boards of the chip descriptions; a fabric card of
 * another board is an error); a line card carries the ASICs its fabric
 * links name, as virtual far ends; each link joins two ports. A card that
 * is not present starts powered off.
 *
 * Control-channel commands (registered when the library is loaded), an
 * ASIC named "<card location>/<asic>", e.g. "0/FC0/1":
 *   hw asics                   every ASIC: family, device, power, hard
 *                              resets and persistent words
 *   hw ports <asic>            the ASIC's ports and their far ends
 *   hw reset <asic>            a hard reset of the ASIC
 *   hw power <asic> on|off     its power
 *   hw cut <asic> <link>       the fibre of the ASIC's link is cut: neither
 *                              end receives (sdk_link.h)
 *   hw mend <asic> <link>      the fibre is whole again
 *   hw tx <asic> <link> on|off the port transmits or not, as its driver's
 *                              port enable would set it
 *   hw errrate <unit> <link> <errors-per-million>
 *                              the error rate of a link of a unit of this
 *                              process (sdk_link_err.h); needs no table
 * and the state section "hw". Without a mapped table they fail with
 * "no hardware table". Also, on the SDK of the process:
 *   sdk fail <call> <unit>|any <rc> once|always   the named SDK call fails
 *                              with rc (sdk_test_fail); "off" removes it
 *   sdk unit <unit>            the unit's initialisation state
 *   sdk dma <unit> [error|never on|off | polls <n> | clear]
 *                              the unit's multicast-table DMA channel: its
 *                              counts, and injected failures (sdk_mcast.h)
 *   sdk mct <unit> <index> [corrupt [<word0>]]
 *                              a multicast-table entry as 64-bit words; corrupt
 *                              sets its word 0 (default: flips its bit 0)
 *   sdk intr <unit> <block>.<register>.<field> [stuck|release|clear|status]
 *                              an interrupt leaf of the unit set (stuck: it
 *                              cannot be cleared until released), cleared
 *                              as a write-one-to-clear would, or shown
 *                              (sdk_intr_test.h)
 *   sdk mem                    "model <n> bytes": the memory the device
 *                              model holds (sdk_test_model_bytes)
 *
 * fabric_hw create [<router file>]   builds the table under $FABRIC_ROOT
 *                                    (default description: simrouter.h)
 * fabric_hw show                     prints what "hw asics" prints
 * Exit status 0, or 1 with the reason on standard error.
 */
#ifndef SDK_HWCTL_H
#define SDK_HWCTL_H

#include <stddef.h>

#include "fabric_export.h"
#include "simrouter.h"

FABRIC_C_BEGIN

/* The lines of "hw asics", each handed to line(text, ctx). */
FABRIC_API void sdk_hwctl_asic_lines(void (*line)(const char *text, void *ctx), void *ctx);

/* Builds the table at path (null: the default) from router. 0, or an SDK code with err filled. */
FABRIC_API int sdk_hwctl_create(const simrouter_t *router, const char *path, char *err, size_t errlen);

FABRIC_C_END

#endif
