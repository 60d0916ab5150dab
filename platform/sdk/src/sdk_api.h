// Inside the SDK's API library (libsdk): what its layers share among
// themselves beside the device model's interface (sdk_model.h). Nothing here
// leaves the library.
#ifndef SDK_API_H
#define SDK_API_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sdk_model.h"

namespace sdk {

// The multicast side (sdk_mcast.cc): a register of unit was written, is
// about to be read, the unit's device is gone; the table index of entry
// index of array array of mem (a view of the table, or any memory), false
// when there is none.
void mcast_dma_written(int unit, uint64_t addr);
void mcast_dma_read(int unit, uint64_t addr);
void mcast_unit_gone(int unit);
// The statistics side (sdk_stats.cc): the unit's device is gone, and its counters with it.
void stats_unit_gone(int unit);
// Back to no unit, with no injected transfer fault (sdk_test_reset).
void mcast_reset();
bool mcast_resolve(int unit, int mem, unsigned array, int index, uint32_t *table_index, MemDef *def);

// Reports a failed internal check through the installed assertion handler.
void assert_fail(const char *expr, const char *file, int line);

// Shell commands beside the shell's own (sdk_cint.cc): the function of a
// command and its usage, null for a name it does not know; and every usage.
using ShellFn = int (*)(int unit, const std::vector<std::string> &args);
ShellFn shell_extra(const std::string &name, const char **usage);
std::vector<const char *> shell_extra_usages();

namespace link_cfg {
// The injected result of a PHY control of the unit's port, or 0.
int phy_fault(const UnitInit &u, int port, int type);
// Brings the port's transmitter in the hardware table in line with its
// enable and its transmit-disable control (sdk_link_cfg.h).
void transmit(const UnitInit &u, int hw, int port);
// The shell's "phy" command (sdk_link_cfg.h); an SDK_CMD_ result.
int shell_phy(int unit, const std::vector<std::string> &args);
}  // namespace link_cfg

namespace link {
// The injected error rate of a link (sdk_link_err.h) and the errored-token credits it leaves.
uint32_t error_rate(int unit, int link);
uint32_t errored_tokens(uint32_t rate);
}  // namespace link

// Forget the injected link errors, stop the RX loss-of-signal application (sdk_test_reset).
void link_err_reset();
void rxlos_reset();

}  // namespace sdk

#endif
