/*
 * Fabric cards in the driver: the card-manager client and card insertion,
 * card presence, power-up and removal, the periodic monitors (ASIC
 * discovery, SerDes clock, multicast, connection supervision) and the unit
 * and slot utilities.
 *
 * Threads: everything runs on the main thread (card-manager callbacks and
 * the tick's timers on the main loop), except the utilities, which any
 * thread may call. Units are 0..35, logical slots 0..11. Results: 0 or a
 * driver status code (11 invalid, 16 failure); a fatal step of a card's
 * insertion ends the process with its exit code.
 *
 * Hooks (sfe_hooks.h) stand for the steps built elsewhere: the
 * reset-recovery requests of the units (reset_recover_asics, which records
 * them), the equipment ids, the plug-in callback record, the interrupt
 * framework, fault-recovery and register-access registrations, the reset
 * deferral queue, isolation and interrupt clearing, the fgid set-up.
 */
#ifndef SFE_CARDS_H
#define SFE_CARDS_H

#include <stdint.h>

#include "cm_client.h"
#include "kolvane_info.h"

FABRIC_C_BEGIN

/* Exit codes of a card's insertion. */
#define SFE_EXIT_CM_HANDLE (-7)
#define SFE_EXIT_CM_CONNECT (-12)
#define SFE_EXIT_ASIC_CLASS (-50)
#define SFE_EXIT_HAL_INIT (-51)
#define SFE_EXIT_IRQM_INIT (-53)
#define SFE_EXIT_RSX_INIT (-54)
#define SFE_EXIT_RASQ_INIT (-55)
/* Exit codes of the discovery timer. */
#define SFE_EXIT_FGID_MEM (-3)

/* Card states the driver acts on, and the card-manager card type of a fabric card. */
#define SFE_CM_CARD_TYPE_FC 3
#define SFE_CM_EVENT_REMOVED 2

/* Reset-recovery request types the cards' steps use. */
#define SFE_INIT_PON 1
#define SFE_INIT_FCREMV 6
#define SFE_INIT_PRESENCE 7

/* sfe_discovery_done once the card's units were handed over. */
#define SFE_DISCOVERY_DONE 0xA5

/* ---- card-manager client and card insertion ---- */
long sfe_cm_init(loopa_t *loop);
void sfe_cm_connect_cb(cm_hdl_t handle, int status, void *ctx);
void sfe_cm_disconnect_cb(cm_hdl_t handle, int status, void *ctx);
void sfe_cm_registered_cb(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t length, int status, void *ctx);
void sfe_cm_notify_cb(cm_hdl_t handle, const cm_notify_t *notification, uint32_t length, int status, void *ctx);
void sfe_cm_unregistered_cb(cm_hdl_t handle, const cm_object_reg_resp_t *answer, uint32_t length, int status,
                            void *ctx);
void sfe_cm_error_cb(cm_hdl_t handle, int error);
/* Every card object of one notification, in order. */
void sfe_fabric_card_oir_notify_action(const cm_notify_t *notification);
/* Debug entry: presence and power-up of slot 0 as a card of type 3, pd type 0x420830. */
void sfe_card_oir(void);
/* 1 once the node-scoped driver has its own card's logical slot. */
FABRIC_API extern uint8_t log_slot_num_recd;

/* ---- card presence, removal and power-up ---- */
FABRIC_API long sfe_detected_card_presence(uint32_t slot, uint32_t card_type, uint32_t pd_card_type);
FABRIC_API long sfe_card_power_up(int slot);
sfe_card_ctx_t *sfe_detected_card_removal(uint32_t slot, uint32_t card_type, uint8_t isolate);
long sfe_cleanup_card_info(sfe_card_ctx_t *card, uint32_t slot);
void sfe_update_asic_id_for_logical_fc_slot(uint32_t slot);
uint64_t sfe_hotplug_asics_mask_get(sfe_card_ctx_t *card);
void sfe_update_group_presence_bitmap(int slot, uint8_t include_slot);
void fabric_get_asic_availability_mask(uint64_t *mask);
void fabric_get_asics_in_card_mask(uint32_t slot, uint64_t *mask);
uint8_t fabric_non_hp_pci_scan(int slot, uint64_t *mask);
void sfe_clr_asic_reset_pending_mask_and_timers(sfe_card_ctx_t *card);
uint8_t sfe_is_hp_detach_done(uint32_t slot);
/* 1 for the platform types of fabric cards. */
uint8_t sfe_is_fc_pd_card_type(uint32_t pd_card_type);
/* Stubs the role change calls. */
int sfe_is_asic_ready(uint32_t unit, uint8_t *ready);
int sfe_send_srcc(void);
/* 1 while an fgid DMA is in progress (polling it on); the role change waits for 0. */
int sfe_is_pending_dma_in_progress(void);
/* 1 when the link goes through a retimer (the platform HAL's answer). */
uint8_t sfe_is_retimer_link(uint32_t unit, uint32_t link);

/* ---- periodic monitors ---- */
long sfe_asic_discover_timer_handler(void);
void sfe_serdes_lcpll_mon_timer_handler(void);
long sfe_asic_check_serdes_clock(uint32_t unit);
void sfe_asic_mcast_mon_timer_handler(void);
void sfe_manage_mcast_interrupts(int unit);
void sfe_process_conn_mgmt_timers(void);
void sfe_conn_mgmt_handler(sfe_svc_conn_t *conn);
FABRIC_API extern uint8_t sfe_discovery_done;
FABRIC_API extern uint32_t sfe_lcpll_err[SFE_MAX_UNITS];
FABRIC_API extern uint32_t sfe_lcpll_err_reported[SFE_MAX_UNITS];

/* ---- unit and slot utilities ---- */
/* The card record of a unit, or null (a unit above 35 outside node scope). */
FABRIC_API sfe_card_ctx_t *SFE_GET_CARD_PTR_FROM_ASIC_UNIT_NUM(uint32_t unit);
/* The card record of a logical slot: record 0 in node scope; null for a slot outside the records. */
sfe_card_ctx_t *sfe_card_of_slot(uint32_t slot);
/* The first unit of a slot's card: 0 in node scope, else slot x 3 (fabric-card chassis) or x 6. */
uint32_t sfe_first_unit_of_slot(uint32_t slot);
/* ASICs per card slot: 3 in a fabric-card chassis, 6 in a line-card chassis. */
uint32_t sfe_asics_per_slot(void);
/* Node scope: the unit's bit in the valid mask, which the first call after
 * kolvane_info_init sets from the card type (sfe_cards_info_init, called by it, clears that). */
FABRIC_API uint8_t sfe_is_asic_instance_valid(uint32_t instance);
void sfe_cards_info_init(void);
/* Node scope: the next sfe_is_asic_instance_valid sets the valid mask from the card type again
 * (a card put back after its removal, which cleared the mask). */
void sfe_asic_instance_valid_mask_renew(void);
FABRIC_API uint32_t insert_field(uint32_t word, uint32_t value, uint32_t low_bit, uint32_t high_bit);
FABRIC_API uint8_t sfe_is_any_bit_set_in_u64(const uint64_t *words, int count);
/* The identity of the ASIC of an fe id at a far end of the given node stage (1, 2, 3); zeroed first. */
void sfe_conv_fe_id_to_asic_id(uint32_t stage, uint32_t fe_id, uint32_t arg, sfe_asic_id_t *out);
/* The fabric attach point id of a line-card ASIC: 0; 16 when the platform
 * refuses; ERRK_INVALID for a slot that is no line-card slot. */
long sfe_get_fapid(sfe_asic_id_t id, uint32_t *out);
/* The same with rack 0. */
long sfe_get_local_rack_fapid(sfe_asic_id_t id, uint32_t *out);
FABRIC_API uint8_t sfe_is_optical_link(uint32_t unit, uint32_t link);
/* A link outside the unit's max_links is neither. */
uint8_t sfe_is_link_perm_shut(uint32_t unit, uint32_t link);
uint8_t sfe_is_link_in_maintenance(uint32_t unit, uint32_t link);
const char *sfe_stringify_cxp_type_for_link(uint32_t unit, uint32_t link);
/* The unit of the interrupt framework's callback info. */
void sfe_get_unit_from_irqm_info(void *info, uint32_t *unit);
/* Sleeps ms milliseconds, again after an interruption; 0. */
int msec_delay(int ms);
/* CLOCK_REALTIME; 0 (traced) on failure. */
uint8_t sfe_get_clock_time(struct timespec *out);

/* ---- test-only admin path ---- */
/*
 * Until the fabric database client sets the units' admin state from the
 * rack server's card state, the control channel's "sfe admin" command sets
 * it ("sfe admin <unit>|all up|down"); "sfe bringup" lists the
 * reset-recovery requests of the cards' units and "sfe cards" the card
 * records. Registered at load on the process channel (main loop).
 */

FABRIC_C_END

#endif
