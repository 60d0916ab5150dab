// The ASIC HAL dispatch operations (libtrevant) the platform HAL calls,
// bound by name in the driver process.
#ifndef SFE_HAL_ASIC_H
#define SFE_HAL_ASIC_H

#include <stdint.h>

extern "C" {
uint32_t sfe_asic_hal_get_asic_chip_type(uint32_t asic_class, uint32_t unit);
uint64_t sfe_asic_hal_read_register(uint32_t asic_class, uint8_t unit, uint64_t addr, uint8_t *len, void *buf);
}

#endif
