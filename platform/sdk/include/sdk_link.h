/*
 * The links of the simulated devices: what a unit's link registers show,
 * derived from the hardware table (sdk_hw.h), and the link calls the driver
 * makes on them.
 *
 * Link state. The RX side of link l of a unit bound to the hardware table
 * is up when the unit's port l is enabled (bcm_port_enable_set), powered
 * and without injected faults, the wiring gives it a far-end port, and that
 * far end transmits: powered, enabled (a line-card end always is) and
 * without injected faults, on a powered ASIC. The family's RTP link-active
 * mask reads the up links; its allowed-links register reads what was
 * written with every enabled port added. A unit without a binding keeps
 * what tests set (sdk_test.h).
 *
 * Calls, each taking part in failure injection under its own name and
 * answering 0 or a negative SDK code; SDK_E_INIT before bcm_init:
 *   soc_reg_get / soc_reg64_field32_get   the low 64 bits of a register by
 *                        id, and a field of them by SDK field id (fields
 *                        not described read 0)
 *   bcm_fabric_link_control_set/_get      per-link controls, read back
 *   bcm_fabric_link_status_get            an up link: status 0 and 63
 *                        errored-token credits, less with an injected error
 *                        rate (sdk_link_err.h), which also sets the CRC
 *                        error bit (0x2); a down link: no signal lock (0x1)
 *                        and 0
 *   bcm_fabric_link_connectivity_status_single_get / _get   the far end of
 *                        an up link: its module id, link and node stage
 *                        (3 a line card's FAP, 2 a fabric-card chassis's
 *                        ASIC, 1 another fabric ASIC); link -1 when down
 * and on bcm_port_phy_control_get (sdk_bcm.h) control 117, signal detect:
 * 1 while light from a transmitting far end reaches the port.
 *
 * Link interrupts. Whoever changes the table (any process: a port enabled,
 * a fibre cut or mended, a far end switched off, powered down or given
 * another module id), the model of each bound unit looks at its links
 * again (within about 10 ms) and sets the status bits the interrupt
 * description marks for links (the link= fields of chips/): the up/down field of
 * each link that went up or down, the signal-detect fields (MAC and
 * SerDes) of each whose light came or went, and the RTP's topology field when a link went up or
 * down or an up link's far end changed; each such change raises the unit's
 * line where the bits are enabled (sdk_intr.h). Changes made before the
 * unit existed raise nothing.
 *
 * Threads: any; the model serialises.
 */
#ifndef SDK_LINK_H
#define SDK_LINK_H

#include <stddef.h>
#include <stdint.h>

#include "fabric_export.h"
#include "sdk_soc.h"

FABRIC_C_BEGIN

FABRIC_API int soc_reg_get(int unit, soc_reg_t reg, int port, int index, uint64_t *data);
typedef int soc_field_t;
FABRIC_API uint32_t soc_reg64_field32_get(int unit, soc_reg_t reg, uint64_t value, soc_field_t field);

#define BCM_FABRIC_LINK_CONTROL_ISOLATE 7
FABRIC_API int bcm_fabric_link_control_set(int unit, int link, int type, int arg);
FABRIC_API int bcm_fabric_link_control_get(int unit, int link, int type, int *arg);

#define BCM_PORT_PHY_CONTROL_SIGNAL_DETECT 117
#define BCM_FABRIC_LINK_STATUS_NO_SIGNAL_LOCK 0x1u
#define BCM_FABRIC_LINK_STATUS_CRC_ERROR 0x2u
#define BCM_FABRIC_LINK_TOKENS_GOOD 63u
FABRIC_API int bcm_fabric_link_status_get(int unit, int link, uint32_t *link_status, uint32_t *errored_token_count);
typedef struct bcm_fabric_link_connectivity_s {
    int module_id;
    int link_id; /* -1: nothing at the far end */
    int device_type;
} bcm_fabric_link_connectivity_t;
FABRIC_API int bcm_fabric_link_connectivity_status_single_get(int unit, int link,
                                                              bcm_fabric_link_connectivity_t *connectivity);
/* The far ends of links 0..max-1 into array; *count gets the number written. */
FABRIC_API int bcm_fabric_link_connectivity_status_get(int unit, int max, bcm_fabric_link_connectivity_t *array,
                                                       int *count);

/* Test access: the RX link state the model derives (1 up, 0 down, -1 no unit or binding). */
FABRIC_API int sdk_test_link_up(int unit, int link);
/* 1 once every change of the table's links made so far has raised its interrupts, else 0. */
FABRIC_API int sdk_test_link_settled(void);

FABRIC_C_END

#endif
