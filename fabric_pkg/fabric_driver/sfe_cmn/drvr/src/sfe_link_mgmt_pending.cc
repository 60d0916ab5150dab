// Stand-ins for the link management operations not built yet: each answers
// success, or the value its callers take as "nothing to do", and does nothing
// else. Each one goes away when its source lands.
#include "sfe_link_mgmt.h"

FABRIC_C_BEGIN

#define PENDING_ACTION(name) \
    FABRIC_API void name(uint32_t, uint32_t, uint32_t, uint64_t) {}

/* ---- all-link configuration ---- */

/* ---- staged link configuration ---- */

/* ---- isolation and link enable ---- */

/* ---- RX loss of signal ---- */

FABRIC_API uint64_t sfe_rx_los_config(void) { return 0; }
FABRIC_API void sfe_rx_los_port_attach(int, int) {}
FABRIC_API int sfe_rx_los_port_control(uint32_t, uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_rx_los_port_stable_cb(int, int, int) {}
FABRIC_API void sfe_fabric_link_state_ideal(uint32_t, uint32_t) {}
FABRIC_API void sfe_fabric_link_state_no_signal(uint32_t, uint32_t) {}
FABRIC_API int sfe_rx_los_intr_hdlr(uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_dump_rx_los_device_db_state(uint32_t) {}
FABRIC_API void sfe_dump_rx_los_link_db_state(uint32_t, uint32_t) {}

/* ---- link health monitor ---- */

FABRIC_API void sfe_sdk_all_link_monitor(uint32_t) {}
FABRIC_API void sfe_sdk_link_reset(uint32_t, uint32_t) {}
FABRIC_API void sfe_check_and_enable_module(uint32_t, uint32_t, uint32_t) {}

/* ---- permanent shut ---- */

FABRIC_API uint8_t sfe_sdk_link_check_and_perm_shut(sfe_rx_link_t *, uint32_t, uint32_t) { return 0; }
FABRIC_API void sfe_sdk_link_perm_shut(uint32_t, uint32_t) {}
FABRIC_API void *sfe_link_collect_debug_data_and_shut_down(void *) { return nullptr; }
FABRIC_API void sfe_exec_shell_cmd(const char *) {}

/* ---- reachability masks ---- */

/* ---- multicast tables ---- */

/* ---- retimer state ---- */

/* ---- state machines ---- */

/* ---- RX recovery actions ---- */

/* ---- TX recovery actions ---- */

/* ---- quarantine ---- */

/* ---- link events and oper state ---- */

FABRIC_API void sfe_asic_rtp_topo_change_event(uint32_t) {}
FABRIC_API void sfe_asic_too_many_link_err(uint32_t) {}
FABRIC_API void sfe_asic_alto_handling(uint32_t) {}
FABRIC_API void sfe_check_link_mac_status(uint32_t, uint32_t) {}
FABRIC_API void sfe_rxlos_process_fabric_rxlos_event(uint32_t) {}
FABRIC_API int sfe_process_topo_change_event(uint32_t) { return 0; }
FABRIC_API void sfe_update_link_oper_state(uint32_t, int) {}
FABRIC_API void sfe_check_and_update_link_status(uint32_t, uint32_t) {}
FABRIC_API void sfe_recheck_link_oper_state(uint32_t) {}

FABRIC_C_END
