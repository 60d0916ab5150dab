// PCI configuration access of a unit through its device-access operations.
#include "sdk_pci.h"

#include "sdk_shr.h"
#include "sdk_soc.h"

extern "C" {

// Reaches configuration space through the functions held in the unit's vectors, testing the unit
// before soc_control is dereferenced; a refused read yields all ones, as PCI gives for an absent
// device, and a refused write SDK_E_UNIT.
uint32_t _pci_config_get32(int unit, uint32_t offset) {
    if (!soc_unit_valid(unit) || soc_control[unit]->vectors.pci_conf_read == nullptr) {
        return 0xFFFFFFFFu;
    }
    return soc_control[unit]->vectors.pci_conf_read(&soc_control[unit]->dev, offset);
}

int _pci_config_put32(int unit, uint32_t offset, uint32_t data) {
    if (!soc_unit_valid(unit) || soc_control[unit]->vectors.pci_conf_write == nullptr) {
        return SDK_E_UNIT;
    }
    soc_control[unit]->vectors.pci_conf_write(&soc_control[unit]->dev, offset, data);
    return 0;
}

}  // extern "C"
