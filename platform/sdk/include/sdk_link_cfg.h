/*
 * The simulated SDK's link configuration controls beyond sdk_bcm.h: the
 * transmit-disable PHY control and the diagnostic shell command that sets
 * it on a list of links, and failures injected per PHY control of a link.
 *
 * Transmit. PHY control 97 (transmit disable) of a port, set through
 * bcm_port_phy_control_set or the shell line
 *   phy <links> TXFIR_MISC_CTL1r SDK_TX_DISABLE=<0|1>
 * (links: "sfi<n>" entries and "sfi<a>-sfi<b>" runs separated by ","),
 * reaches the hardware table: a port transmits while it is enabled and its
 * transmit is not disabled, so a far end in another process loses the
 * signal of a disabled transmitter.
 *
 * Threads: any; the model serialises.
 */
#ifndef SDK_LINK_CFG_H
#define SDK_LINK_CFG_H

#include "fabric_export.h"

FABRIC_C_BEGIN

#define BCM_PORT_PHY_CONTROL_TX_DISABLE 97

/* Test access: from now on bcm_port_phy_control_set/_get of (port, type) on
 * unit answer rc (0 removes it); 0, or -1 without the unit. Forgotten with
 * the unit. */
FABRIC_API int sdk_test_phy_control_fail(int unit, int port, int type, int rc);

FABRIC_C_END

#endif
