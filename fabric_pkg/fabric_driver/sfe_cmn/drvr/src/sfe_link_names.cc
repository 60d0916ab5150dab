// Names of the link records' states, stages and node stages, as the debug
// displays print them.
#include "sfe_link_mgmt.h"

FABRIC_C_BEGIN

FABRIC_API extern const char *const sfe_link_admin_state[3] = {"UP", "DN", "MT"};
FABRIC_API extern const char *const sfe_link_oper_state[3] = {"UNKNOWN", "UP", "DOWN"};
FABRIC_API extern const char *const sfe_link_error_state[2] = {"NONE", "SHUT"};
FABRIC_API extern const char *const sfe_link_type[3] = {"---", "TX", "RX"};
FABRIC_API extern const char *const sfe_link_stage[6] = {"UNU", "FIA", "S1", "S2", "S3", "UNK"};
FABRIC_API extern const char *const bcm_node_stage[8] = {"Unkn", "FE13", "FE2", "FAP", "FE1", "FE3", "FIP", "FOP"};

FABRIC_C_END
