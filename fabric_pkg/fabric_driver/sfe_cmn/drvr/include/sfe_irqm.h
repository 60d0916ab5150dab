/*
 * ASIC interrupts in the driver: registration of a card's units with the
 * interrupt framework (irqm.h) and its register callbacks; the platform
 * entry that hands an interrupt to the unit's reset-recovery thread, the
 * framework's default and dynamic callbacks there, the SDK's
 * corrective-action callback, the clear operations and the corrective
 * actions (hard reset, power-on reset, board reload).
 *
 * Threads: registration on the main loop's thread; sfe_irqm_all_device_handler
 * on the BDE's interrupt thread (it only posts a request); the callbacks and
 * corrective actions on the unit's reset-recovery thread, the default
 * callback and the dynamic handling of one unit under its intr_mutex.
 * Results: 0, 10 (register callbacks: a bad count or no memory), 11 invalid
 * unit or parameter, 16 failure, 95 (SDK callback) an unmapped action; the
 * framework's result where stated.
 */
#ifndef SFE_IRQM_H
#define SFE_IRQM_H

#include <stdint.h>

#include "irqm.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

#define SFE_IRQM_CLIENT 100
#define SFE_IRQM_UNREGISTER_TRIES 5

/* Callback result statuses. */
#define SFE_INTR_NO_ACTION 0
#define SFE_INTR_HANDLED 1
#define SFE_INTR_HARD_RESET 2
#define SFE_INTR_PON_RESET 4
#define SFE_INTR_FAILED 16

/* Corrective action codes. */
#define SFE_ACTION_DYNAMIC 9
#define SFE_ACTION_HARD_RESET 10
#define SFE_ACTION_PON_RESET 11
#define SFE_ACTION_BOARD_RELOAD 12
#define SFE_ACTION_BOARD_RELOAD2 13

/* Registration. */
FABRIC_API long sfe_irqm_init(loopa_t *loop, uint32_t unit);
FABRIC_API long sfe_irqm_init_for_devices_on_card(uint32_t slot);
FABRIC_API long sfe_irqm_deinit_for_devices_on_card(uint32_t slot);
FABRIC_API int sfe_dxq_asic_access_get(void *access, uint64_t addr, uint32_t len, uint32_t word, uint32_t count,
                                       void *buf);
FABRIC_API int sfe_dxq_asic_access_set(void *access, uint64_t addr, uint32_t len, uint32_t word, uint32_t count,
                                       void *buf, uint32_t word2, uint32_t write_type);
FABRIC_API uint64_t sfe_translate_read_register(uint32_t unit, uint64_t addr, uint32_t *len, void *buf);
FABRIC_API uint64_t sfe_translate_write_register(uint32_t unit, uint64_t addr, uint8_t len, const void *buf);
FABRIC_API int sfe_irqm_all_blocks_intr_disable(uint32_t unit, uint32_t word);
FABRIC_API int sfe_irqm_block_intr_enable(uint32_t unit, uint32_t word, uint32_t bit);

/* Interrupt road and callbacks. */
FABRIC_API int sfe_irqm_all_device_handler(uint32_t unit);
FABRIC_API int sfe_irqm_common_handler(uint32_t unit);
FABRIC_API int sfe_dflt_cb(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API int sfe_intr_dyn_handler(irqm_intr_info_t *info, irqm_cb_result_t *result, uint8_t *handled,
                                    uint32_t *action);
FABRIC_API int sfe_drv_dynamic_handling_cb(irqm_intr_info_t *info, irqm_cb_result_t *result, uint32_t *action);
FABRIC_API int sfe_intr_sdk_action_hdlr(int unit, int block_instance, int interrupt_id, char *msg, int action,
                                        void *user_data);

/* Clearing one interrupt. */
FABRIC_API int sfe_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API int sfe_brcm_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API int kolvane_clear_intrrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API int sfe_clear_interrupt_test_register(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API int sfe_clear_interrupt_force_register(uint32_t unit);

/* Corrective actions. */
FABRIC_API int sfe_common_action_update(uint32_t unit, void *user_data, void *ref, const irqm_node_t *node,
                                        const irqm_field_desc_t *field, uint32_t action, uint8_t escalate,
                                        irqm_intr_info_t *info, irqm_cb_result_t *result);

FABRIC_C_END

#endif
