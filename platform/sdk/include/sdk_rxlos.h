/*
 * The vendor SDK's RX loss-of-signal application: it watches the receive
 * side of every port a host enabled in it and calls the host back, on a
 * thread of its own, whenever a port reaches a steady state.
 *
 * Model. A port is ideal while its link is up in the simulated fabric (its
 * port enabled, both ends transmitting, the fibre whole: sdk_link.h); on a
 * unit bound to no hardware table, while its PHY control 117 (signal
 * detect) is set non-zero. Otherwise it has no signal: state 1 when it has
 * not been ideal since its enable, 2 (no signal, active) when it was. The
 * application's thread follows the model and reports a port's state once
 * when it changes and once after the port's enable; rx_los_handle (a
 * signal-detect interrupt) makes it report the port's state again at once.
 * Callbacks come only from that thread, never while a call of this header
 * holds the application's lock; rx_los_unit_detach returns once no callback
 * for the unit runs any more.
 *
 * Calls, each taking part in failure injection under its own name
 * (sdk_test.h) and answering 0 or a negative SDK code: SDK_E_UNIT without
 * the unit's device, SDK_E_INIT before bcm_init or (port enable, handle,
 * register, dumps) before the unit's attach, SDK_E_PORT for a port beyond
 * the family's links, SDK_E_PARAM for a bad argument. Dumps go to the SDK's
 * logging layer (sdk_bsl.h) at information severity.
 *
 * Threads: any. The application's thread starts at the first attach.
 */
#ifndef SDK_RXLOS_H
#define SDK_RXLOS_H

#include <stdint.h>

#include "fabric_export.h"
#include "sdk_bcm.h"

FABRIC_C_BEGIN

typedef enum rx_los_state_e {
    rx_los_state_ideal_state = 0,
    rx_los_state_no_signal = 1,
    rx_los_state_no_signal_active = 2,
    rx_los_state_count = 3
} rx_los_state_t;

typedef void (*rx_los_callback_t)(int unit, int port, rx_los_state_t state);

/* The application's timing and retry values, kept for every unit (read back by sdk_test_rxlos_config). */
FABRIC_API int rx_los_set_config(uint32_t short_sleep_usec, uint32_t long_sleep_usec, uint32_t allowed_retries,
                                 uint32_t priority, uint32_t link_down_cycles, uint32_t flags);
/* Attaches the unit with the ports of pbmp enabled (others disabled); again on an attached unit: its ports anew. */
FABRIC_API int rx_los_unit_attach(int unit, int warm_boot, bcm_pbmp_t pbmp);
/* The unit's steady-state callback (null: none). */
FABRIC_API int rx_los_register(int unit, rx_los_callback_t callback);
/* Enables (1) or disables (0) the port in the application; a warm-boot enable of an enabled port reports nothing anew.
 */
FABRIC_API int rx_los_port_enable(int unit, int port, int enable, int warm_boot);
FABRIC_API int rx_los_unit_detach(int unit);
/* A signal-detect change of the port: its state is reported again. */
FABRIC_API int rx_los_handle(int unit, int port);
FABRIC_API int rx_los_dump(int unit);
FABRIC_API int rx_los_dump_port(int unit, int port);

/* ---- test access ---- */
/* The six values of the last rx_los_set_config (all 0 before one); 0, or -1 for a null out. */
FABRIC_API int sdk_test_rxlos_config(uint32_t out[6]);
/* 1 attached, 0 not. */
FABRIC_API int sdk_test_rxlos_attached(int unit);
/* 1 when the port is enabled in the application, 0 when not, -1 without the unit attached. */
FABRIC_API int sdk_test_rxlos_port_enabled(int unit, int port);
/* rx_los_handle calls that reached the port since its unit's attach. */
FABRIC_API uint32_t sdk_test_rxlos_handles(int unit, int port);
/* Reports the thread has delivered so far, all units. */
FABRIC_API uint64_t sdk_test_rxlos_reports(void);

FABRIC_C_END

#endif
