/*
 * The vendor SDK's PCI configuration access of a unit: through the unit's
 * device-access operations (its pci_conf_read / pci_conf_write, handed in
 * with soc_cm_device_init, sdk_soc.h).
 */
#ifndef SDK_PCI_H
#define SDK_PCI_H

#include <stdint.h>

#include "fabric_export.h"

FABRIC_C_BEGIN

/* A dword of the unit's configuration space; all ones when the unit does not
 * exist or has no configuration read. */
FABRIC_API uint32_t _pci_config_get32(int unit, uint32_t offset);
/* 0, or SDK_E_UNIT when the unit does not exist or has no configuration write. */
FABRIC_API int _pci_config_put32(int unit, uint32_t offset, uint32_t data);

FABRIC_C_END

#endif
