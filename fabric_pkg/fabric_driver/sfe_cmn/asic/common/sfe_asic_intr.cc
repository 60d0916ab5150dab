// The interrupt side of one ASIC family: the registration info, the
// interrupt enables of the device, a link and the RTP topology, the block
// handlers and the leaf-id table, the dynamic handling with its corrective
// action mapping, and the DCH FIFO depth checks.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fabric_quenby_private.h"
#include "rasq.h"
#include "sdk_diag.h"
#include "sdk_intr.h"
#include "sfe_asic_intr.h"

extern "C" {
FABRIC_API extern const irqm_root_t SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt);
FABRIC_API extern const sfe_block_id_map_t SFE_FAM_B(block_id_to_block_index_map)[];
FABRIC_API extern const uint32_t SFE_FAM_B(block_id_map_size);
FABRIC_API extern const sfe_leaf_id_node_map_t SFE_FAM_A(leaf_id_node_maps)[];
FABRIC_API extern const uint32_t SFE_FAM_A(leaf_id_node_map_size);
FABRIC_API extern const sfe_asic_intr_table_t SFE_FAMILY_INTR_TABLE[];
FABRIC_API extern const uint32_t SFE_FAMILY_INTR_TABLE_SIZE;
// Filled by the leaf-id table update and read through get_interrupt_id_from_table, which the
// dynamic handling uses. It starts zero-filled, and 0 is not the "no id" mark -1, so the update
// has to run before the first lookup.
FABRIC_API extern int32_t SFE_FAM_B(intr_leaf_id_interrupt_id_table)[255 * 255];
}

namespace sfe_asic {
namespace {

// The highest offset added below is 22, giving trace point 33, which stays inside this source's
// range of 11 to 39.
constexpr int kTp = kTpIntr;
constexpr uint64_t kPipeSeparation = 0x47c;

// An unset or empty FABRIC_ROOT leaves the path as it is. Otherwise the two are joined with no
// separator, so path has to begin with its own slash.
std::string rooted(const char *path) {
    const char *root = getenv("FABRIC_ROOT");
    return std::string(root != nullptr && *root != '\0' ? root : "") + path;
}

// Other handlers read the same user_data pointer as a uint32_t unit number. Both readings agree
// only while the device context begins with that number.
const sfe_device_ctx_t *device_of(const irqm_intr_info_t *info) {
    return static_cast<const sfe_device_ctx_t *>(info->user_data);
}

// Rack 0x1f, slot 2, ASIC 0 and link 37 give "on link 1F/FC2/0/37"; the rack is in hex and the
// rest in decimal. Text too long for the result's buffer is cut off.
void location(irqm_intr_info_t *info, irqm_cb_result_t *result, uint32_t link) {
    const sfe_device_ctx_t *dev = device_of(info);
    const sfe_asic_id_t &id = dev->asic_id;
    snprintf(result->location, sizeof result->location, "on link %X/FC%d/%d/%d", id.rack_num,
             static_cast<int>(id.log_slot_num), static_cast<int>(id.asic_instance), static_cast<int>(link));
    // Families with this setting also have action_msg overwritten, so a caller that wants its own
    // action text must write it afterwards.
    if constexpr (kFamily.link_number_in_action) {
        snprintf(result->action_msg, sizeof result->action_msg, "Link Number: %X/FC%d/%d/%d", id.rack_num,
                 static_cast<int>(id.log_slot_num), static_cast<int>(id.asic_instance), static_cast<int>(link));
    }
}

// These ids are judged by the FIFO depth checks and not by the SDK's callback. Both the special
// handler and the dynamic handling branch on this test, so they have to agree on it.
bool is_fifo_id(uint32_t id) {
    return id == kFamily.fifo_ids[0] || id == kFamily.fifo_ids[1] || id == kFamily.fifo_ids[2];
}

}  // namespace

// A group names its blocks either in a list or as a run from first_block. Kind 2 holds word
// offsets, so 0x100 becomes byte offset 0x400; the cast widens the value before the shift so that
// no high bit is lost.
uint64_t group_addr(const EnableGroup &g, uint32_t j, const EnableReg &r) {
    const uint32_t block = g.blocks != nullptr ? g.blocks[j] : g.first_block + j;
    const uint64_t offset = g.kind == 2 ? static_cast<uint64_t>(r.offset) << 2 : r.offset;
    return addr_of(block, offset);
}

// Writes the registers in table order. wr takes just r.width bytes from the start of the 64-bit v,
// which on a little-endian host are its low bytes.
void write_group(uint32_t unit, EnableGroup &g, uint32_t j, bool enable) {
    for (uint32_t k = 0; k < g.count; k++) {
        const EnableReg &r = g.regs[k];
        uint64_t v = enable ? r.enable : r.disable;
        wr(unit, group_addr(g, j, r), r.width, &v);
    }
}

// The read status is dropped, so a caller has to preset buf if it needs a defined value after a
// failure. The length is copied because the access functions take a pointer to it. With no_mutex
// the call goes around read_reg and its unit check, so the unit must already be valid.
void rd(uint32_t unit, uint64_t addr, uint8_t len, void *buf, bool no_mutex) {
    uint8_t l = len;
    if (no_mutex) {
        (void)sfe_read_register_no_mutex(static_cast<uint8_t>(unit), addr, &l, buf, kClass);
    } else {
        (void)read_reg(unit, addr, &l, buf);
    }
}

// A failed write is not reported, so callers cannot tell that a register kept its old value.
void wr(uint32_t unit, uint64_t addr, uint8_t len, const void *buf, bool no_mutex) {
    if (no_mutex) {
        (void)sfe_write_register_no_mutex(static_cast<uint8_t>(unit), addr, len, buf, kClass);
    } else {
        (void)write_reg(unit, addr, len, buf);
    }
}

void wr32(uint32_t unit, uint64_t addr, uint32_t v) { wr(unit, addr, 4, &v); }

// The driver's operation is preferred, then the first word of user_data. With neither, the answer
// is 0, which looks the same as the real unit 0.
uint32_t unit_of(irqm_intr_info_t *info) {
    uint32_t unit = 0;
    if (SFE_FAM_A(ctx).get_unit_from_irqm_info != nullptr) {
        SFE_FAM_A(ctx).get_unit_from_irqm_info(info, &unit);
    } else if (info->user_data != nullptr) {
        unit = *static_cast<const uint32_t *>(info->user_data);
    }
    return unit;
}

// An id beyond the map answers 0, which cannot be told from a real instance 0.
uint32_t instance_of(uint32_t block_id) {
    return block_id < SFE_FAM_B(block_id_map_size) ? SFE_FAM_B(block_id_to_block_index_map)[block_id].instance : 0;
}

// This wrapper and the two after it do nothing when the driver left the operation null, so
// handlers can call them without testing first.
void link_down(uint32_t unit, uint32_t link) {
    if (SFE_FAM_A(ctx).disable_interrupt_if_link_down != nullptr)
        SFE_FAM_A(ctx).disable_interrupt_if_link_down(unit, link);
}

void flap(uint32_t unit, uint32_t link, int cause) {
    if (SFE_FAM_A(ctx).update_rx_flap_count != nullptr) SFE_FAM_A(ctx).update_rx_flap_count(unit, link, cause);
}

void sigdet(uint32_t unit, uint32_t link) {
    if (SFE_FAM_A(ctx).sigdet_changed_intr_hdlr != nullptr) (void)SFE_FAM_A(ctx).sigdet_changed_intr_hdlr(unit, link);
}

// The event is posted only when the link is optical and in-band recovery is switched on; the
// second question is not asked for other links.
void optical_tx_event(uint32_t unit, uint32_t link) {
    if (sfe_is_optical_link(unit, link) && fabric_hal_rx_request_for_tx_error_recovery_in_band()) {
        sfe_post_tx_link_fsm_event(unit, link, 3);
    }
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

// Entry block_id * 255 + field, so block 2 and field 10 are found at 520. Both parts must be below
// 255, or one block's entries would run into the next.
FABRIC_API int32_t SFE_FAM_B(intr_leaf_id_interrupt_id_table)[255 * 255];

// ---- Registration info and interrupt control ----------------------------------------

FABRIC_API void SFE_FAM_A(dxq_get_registration_info)(sfe_irqm_registration_info_t *info) {
    if (info == nullptr) return;
    info->asic_type = kFamily.asic_type;
    // For a family without a rasq type these three fields are left untouched, so the caller must
    // have initialised the record.
    if (kFamily.rasq_asic_type != 0) {
        info->rasq_asic_type = kFamily.rasq_asic_type;
        info->rasq_blocks = kFamily.rasq_blocks;
        info->rasq_field_blocks = kFamily.rasq_field_blocks;
    }
    info->intr_root = &SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt);
    info->intr_table = SFE_FAMILY_INTR_TABLE;
    info->intr_table_size = SFE_FAMILY_INTR_TABLE_SIZE;
    info->first_top_node = SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt).first_top;
    info->rsx_aux = nullptr;
    info->block_map = SFE_FAM_B(block_id_to_block_index_map);
    info->flags = 0;
    info->rsx_count = kFamily.rsx_count;
}

FABRIC_API uint8_t SFE_FAM_A(is_topo_changed)(uint32_t unit) {
    uint32_t v = 0;
    (void)read32(unit, kFamily.rtp_general, &v);
    // The answer is taken from the two low bits before the register is written, so neither the
    // write-back nor the second read can change it.
    const uint8_t changed = (v & 3) != 0 ? 1 : 0;
    if constexpr (kFamily.trace_detail) {
        SFE_ASIC_TRC(kTp + 6, "dDd", "Unit %d, Topo changed reg 0x%llx val 0x%x\n", static_cast<int>(unit),
                     static_cast<unsigned long long>(kFamily.rtp_general), v);
    }
    wr32(unit, kFamily.rtp_general, v);
    // The value of this second read is dropped; the access itself is what the family asks for, and
    // it has to follow the write.
    if constexpr (kFamily.reread_topology) {
        uint32_t again = 0;
        (void)read32(unit, kFamily.rtp_general, &again);
    }
    return changed;
}

FABRIC_API uint64_t SFE_FAM_B(enable_disable_all_interrupts)(uint32_t unit, uint8_t enable) {
    // Only 1 switches on here; another nonzero value switches off. The port control below differs
    // and treats nonzero as on.
    const bool on = enable == 1;
    // The family's own steps bracket the whole table: this one runs before the first group is
    // written and interrupts_after follows the last one.
    interrupts_before(unit, on);
    for (EnableGroup &g : enable_groups()) {
        for (uint32_t j = 0; j < g.instances; j++) {
            // This must pick the block the same way as group_addr, or the RTP test below would
            // look at a different block from the one written.
            const uint32_t block = g.blocks != nullptr ? g.blocks[j] : g.first_block + j;
            const uint8_t rtp = SFE_FAM_A(ctx).use_rtp_intr_for_link_bringup != nullptr
                                    ? SFE_FAM_A(ctx).use_rtp_intr_for_link_bringup()
                                    : 0;
            // Without RTP interrupts for link bring-up, the reduced mask has to be in the table
            // before write_group reads it. A missing operation counts as "not used". Since g is a
            // reference, the new mask stays in the table for later calls.
            if (rtp != 1 && block == kFamily.rtp_block) g.regs[0].enable = kFamily.rtp_mask_without_rtp_links;
            write_group(unit, g, j, on);
            group_written(unit, g);
        }
    }
    interrupts_after(unit, on);

    if (on) {
        // Runs after the tables are written, so the commands in this file have the last word over
        // the enables. The step is left out when switching off or when the file is not readable,
        // and its result does not affect the return value.
        const std::string path = rooted(kFamily.interrupt_override);
        if (access(path.c_str(), R_OK) == 0) {
            (void)sdk_call(unit, [&] { return sh_process_command(static_cast<int>(unit), path.c_str()); });
        }
    }
    return 0;
}

FABRIC_API uint64_t SFE_FAM_A(config_device_interrupts)(uint32_t unit, uint8_t enable) {
    return SFE_FAM_B(enable_disable_all_interrupts)(unit, enable);
}

FABRIC_API uint64_t SFE_FAM_A(ctrl_port_interrupts)(uint32_t unit, const sfe_port_intr_ctrl_t *req, uint8_t enable) {
    if (req == nullptr) return ERRK_INVALID;
    // A port that is not a fabric port is answered with its own type number, before any register
    // is touched.
    if (req->port_type != SFE_PORT_TYPE_FABRIC) return req->port_type;
    if (req->link >= kMaxLinks) return ERRK_INVALID;
    // Old status is cleared before the masks open; otherwise an event latched while the port was
    // masked could raise an interrupt at once. Switching off leaves the status as it is.
    if (enable) {
        clear_mac(unit, req);
        clear_serdes(unit, req);
    }
    mac_masks(unit, req, enable != 0);
    serdes_masks(unit, req, enable != 0);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_A(clear_port_interrupts)(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    if (req == nullptr) return ERRK_INVALID;
    if (req->port_type != SFE_PORT_TYPE_FABRIC) return req->port_type;
    if (req->link >= kMaxLinks) return ERRK_INVALID;
    // Clears just the side named by intr_type. Another type clears nothing and is still answered
    // with 0, unlike the enabling path above, which calls both clear functions.
    if (req->intr_type == SFE_PORT_INTR_MAC) clear_mac(unit, req);
    if (req->intr_type == SFE_PORT_INTR_SERDES) clear_serdes(unit, req);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_A(control_topo_rtp_interrupts)(uint32_t unit, uint8_t enable) {
    // The topology interrupts' enables: held off while the driver reads the new topology.
    const uint64_t mask = kFamily.rtp_general + kFamily.rtp_topology_mask_offset;
    uint32_t v = 0;
    rd(unit, mask, 4, &v);
    // Changes bits 0 and 1 and keeps the rest: 0xf4 becomes 0xf7 when enabling, and 0xf7 becomes
    // 0xf4 when disabling. They are the same two positions that is_topo_changed tests in the
    // status register.
    v = enable ? v | 3u : v & ~3u;
    wr32(unit, mask, v);
    return 0;
}

FABRIC_API uint32_t SFE_FAM_A(convert_block_id_to_block_inst)(uint32_t block_id) {
    // A family whose block_instances is off answers 0 for each block id.
    return kFamily.block_instances ? instance_of(block_id) : 0;
}

FABRIC_API void SFE_FAM_A(control_mcast_interrupts)(uint32_t, uint8_t) {}
FABRIC_API void SFE_FAM_A(clear_link_interrupts_MAC)(uint32_t, uint32_t, uint32_t) {}

FABRIC_API uint64_t SFE_FAM_A(set_intrs_injected)(uint32_t, uint64_t, uint32_t *) { return 0; }

FABRIC_API uint8_t SFE_FAM_A(is_any_interrupt_pending)(uint32_t unit) {
    // Walks the top-level registers and stops at the first one with an enabled event. A set mask
    // bit means enabled: status 0x6 with mask 0x4 is pending, but with mask 0x1 it is not.
    for (const irqm_node_t *top = SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt).first_top; top != nullptr;
         top = top->next_top) {
        const auto *d = static_cast<const irqm_reg_desc_t *>(top->desc);
        uint32_t status = 0, mask = 0;
        (void)read32(unit, d->status_addr, &status);
        (void)read32(unit, d->mask_addr, &mask);
        if ((status & mask) != 0) return 1;
    }
    return 0;
}

// ---- Handlers and the leaf-id table ------------------------------------------------------

FABRIC_API int SFE_FAM_B(link_intr_hdlr)(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (info == nullptr || result == nullptr || info->field == nullptr || info->node == nullptr) return 0;
    const uint32_t unit = unit_of(info);
    const uint32_t block_id = IRQM_LEAF_BLOCK(info->field->leaf_id);
    const uint32_t instance = instance_of(block_id);
    // The node's own bit is the position within a register, while its parent's bit tells which
    // register it was. A node without a parent is taken as register 0.
    const uint32_t reg_no = info->node->parent != nullptr ? static_cast<uint32_t>(info->node->parent->bit) : 0;
    const uint32_t bit = static_cast<uint32_t>(info->node->bit);
    // The link number is used just to word the location; this handler neither masks nor clears the
    // interrupt.
    const uint32_t link = interrupt_link(unit, block_id, instance, reg_no, bit);
    location(info, result, link);
    return 0;
}

FABRIC_API int SFE_FAM_B(topo_change_hdlr)(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (info == nullptr || result == nullptr || info->user_data == nullptr) return 0;
    // The order of the next steps matters: the enables go off first, so the source cannot fire
    // again once its status is cleared, and the link manager message goes last. Nothing here turns
    // the enables back on; that takes a later control_topo_rtp_interrupts call with a nonzero
    // enable.
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    (void)SFE_FAM_A(control_topo_rtp_interrupts)(unit, 0);
    (void)sfe_clear_interrupt_in_hw(info, result);
    (void)sfe_post_lm_intr_event_msg(unit, 2);
    result->status = 1;
    return 0;
}

// Reads the three 64-bit link bitmaps of one DCH instance into words. A failed read returns at
// once and leaves the later words unwritten, so callers should zero the array first.
FABRIC_API uint64_t SFE_FAM_B(read_altop_bmap_register)(uint32_t unit, uint32_t instance, uint64_t *words,
                                                        uint32_t *count) {
    if (count == nullptr) {
        SFE_ASIC_TRC(kTp + 7, "s", "Func %s: p_num_links_affected is NULL \n", __func__);
        return ERRK_INVALID;
    }
    *count = 0;
    if (unit >= SFE_MAX_UNITS) {
        SFE_ASIC_TRC(kTp + 7, "sd", "Func %s: ASIC %d is Invalid \n", __func__, static_cast<int>(unit));
        return ERRK_INVALID;
    }
    if (words == nullptr) {
        SFE_ASIC_TRC(kTp + 7, "s", "Func %s: reg_val is NULL\n", __func__);
        return ERRK_INVALID;
    }
    if (instance >= kFamily.dch_count) {
        SFE_ASIC_TRC(kTp + 7, "sd", "Func %s: block_instance %d is Invalid \n", __func__, static_cast<int>(instance));
        return ERRK_INVALID;
    }
    uint64_t all = 0;
    for (int i = 0; i < 3; i++) {
        uint8_t len = 8;
        words[i] = 0;
        if (uint64_t rc =
                read_reg(unit, addr_of(kFamily.dch_sdk_base + instance, kFamily.altop_offsets[i]), &len, &words[i]);
            rc != 0) {
            SFE_ASIC_TRC(kTp + 8, "sD", "Func %s: sfe_read_register Failed rc = %lld\n", __func__,
                         static_cast<long long>(rc));
            return rc;
        }
        // A link counts as affected when its bit is set in one or more of the three words; the
        // merged value drives the per-link traces.
        all |= words[i];
    }
    if (all != 0) {
        SFE_ASIC_TRC(kTp + 9, "sdDDDDd",
                     "Func %s: ASIC %d Link Bitmap:[0x%llx 0x%llx 0x%llx] all[0x%llx] block_instance=%d\n", __func__,
                     static_cast<int>(unit), static_cast<unsigned long long>(words[0]),
                     static_cast<unsigned long long>(words[1]), static_cast<unsigned long long>(words[2]),
                     static_cast<unsigned long long>(all), static_cast<int>(instance));
        // Bit i is link i within the instance. If an instance had 24 links, bit 5 of instance 2
        // would be link 2 x 24 + 5 = 53.
        for (uint32_t i = 0; i < kFamily.dch_links; i++) {
            if ((all >> i) & 1) {
                SFE_ASIC_TRC(kTp + 10, "sdd", "%s: Asic%d Links Affected: %d\n", __func__, static_cast<int>(unit),
                             static_cast<int>(instance * kFamily.dch_links + i));
            }
        }
    }
    return 0;
}

FABRIC_API int SFE_FAMILY_DCH_ALTOP_HDLR(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (info == nullptr || result == nullptr || info->user_data == nullptr || info->field == nullptr) return 0;
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    const uint32_t instance = instance_of(IRQM_LEAF_BLOCK(info->field->leaf_id));
    // Zeroed because the status of the read below is dropped: words that could not be read then
    // count as no links.
    uint64_t w[3] = {0, 0, 0};
    uint32_t count = 0;
    (void)SFE_FAM_B(read_altop_bmap_register)(unit, instance, w, &count);
    // The message is composed before the test for an empty bitmap, so it is also written when no
    // link is affected.
    altop_message(result, unit, w);
    const uint64_t all = w[0] | w[1] | w[2];
    if (all == 0) return 0;
    // Uses the same link numbering as the traces in read_altop_bmap_register, so the two have to
    // change together.
    for (uint32_t i = 0; i < kFamily.dch_links; i++) {
        if ((all >> i) & 1) link_down(unit, instance * kFamily.dch_links + i);
    }
    return 0;
}

// Asks the SDK for the interrupt id of each mapped leaf and stores it for the dynamic handling.
// Each entry's node needs a parent with a register description. The table has no place for the
// unit, so a run for another unit overwrites the same entries.
FABRIC_API uint64_t SFE_FAM_B(update_leaf_id_interrupt_id_table)(uint32_t unit) {
    for (uint32_t i = 0; i < SFE_FAM_A(leaf_id_node_map_size); i++) {
        const sfe_leaf_id_node_map_t &e = SFE_FAM_A(leaf_id_node_maps)[i];
        const uint32_t block_id = IRQM_LEAF_BLOCK(e.leaf_id), field = IRQM_LEAF_FIELD(e.leaf_id);
        const uint32_t bit = static_cast<uint32_t>(e.node->bit);
        const uint64_t status = static_cast<const irqm_reg_desc_t *>(e.node->parent->desc)->status_addr;
        // The status address carries the SDK block from bit 40 upward and the byte offset below
        // it. 0x50000000400 is block 5 with offset 0x400, which the SDK is given as word 0x100.
        const int sdk_block = static_cast<int>(status >> 40);
        const uint64_t offset = status & ((1ull << 40) - 1);
        int id = -1;
        const bool ok = sdk_call(unit, [&] {
            return soc_get_interrupt_id_specific(static_cast<int>(unit), static_cast<int>(offset >> 2), sdk_block,
                                                 static_cast<int>(bit), &id);
        });
        if (ok) {
            SFE_ASIC_TRC(kTp + 11, "ddddd",
                         "soc_get_interrupt_id_specific for unit %d,addr: %x block %d bit_pos %x leaf_id %x passed\n\n",
                         static_cast<int>(unit), static_cast<uint32_t>(offset >> 2), sdk_block, bit, e.leaf_id);
        } else {
            SFE_ASIC_TRC(kTp + 11, "ddddd",
                         "soc_get_interrupt_id_specific for unit %d,addr: %x block %d bit_pos %x leaf_id %x failed\n\n",
                         static_cast<int>(unit), static_cast<uint32_t>(offset >> 2), sdk_block, bit, e.leaf_id);
            id = -1;  // a failed lookup is no interrupt id
        }
        // The limits match those of get_interrupt_id_from_table; a leaf outside them is looked up
        // and traced but not stored.
        if (block_id < 255 && field < 255) SFE_FAM_B(intr_leaf_id_interrupt_id_table)[block_id * 255 + field] = id;
    }
    return 0;
}

FABRIC_API int32_t SFE_FAM_A(get_interrupt_id_from_table)(uint32_t block_id, uint32_t field) {
    // -1 stands both for an index outside the table and for a leaf whose SDK lookup failed.
    if (block_id >= 255 || field >= 255) return -1;
    return SFE_FAM_B(intr_leaf_id_interrupt_id_table)[block_id * 255 + field];
}

FABRIC_API uint64_t SFE_FAM_A(clear_block_level_intr)(void *, int) { return 0; }

// ---- FIFO depth and DCH pipe checks ---------------------------------------------------------

FABRIC_API uint64_t SFE_FAM_B(dch_get_used_pipe_bmp)(int unit, int instance, uint8_t *bitmap) {
    if (unit < 0 || unit >= 37) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: ASIC %d is Invalid \n", __func__, unit);
        return ERRK_INVALID;
    }
    if (bitmap == nullptr) {
        SFE_ASIC_TRC(kTp + 12, "s", "Func %s: used_pipe_bmp is NULL\n", __func__);
        return ERRK_INVALID;
    }
    *bitmap = 0;
    if (instance < 0 || static_cast<uint32_t>(instance) >= kFamily.dch_count) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: block_instance %d is Invalid \n", __func__, instance);
        return ERRK_INVALID;
    }
    const uint64_t a = addr_of(kFamily.dch_sdk_base + static_cast<uint32_t>(instance), kPipeSeparation);
    uint32_t v = 0;
    uint8_t len = 4;
    if (uint64_t rc = sfe_read_register(static_cast<uint8_t>(unit), a, &len, &v, kClass); rc != 0) {
        SFE_ASIC_TRC(kTp + 13, "sD", "Func %s: sfe_read_register Failed. rc = 0x%llx\n", __func__,
                     static_cast<unsigned long long>(rc));
        return rc;
    }
    // Eight 2-bit fields each name a pipe, and each pipe named sets its bit. 0x0004 has pipe 1 in
    // field 1 and pipe 0 elsewhere, giving 0x3; 0x5555 gives 0x2. After a good read the bitmap
    // therefore has at least one bit set.
    for (int i = 0; i < 8; i++) *bitmap |= static_cast<uint8_t>(1u << ((v >> (2 * i)) & 3));
    SFE_ASIC_TRC(kTp + 14, "sdddDd",
                 "Func %s: ASIC %d pipe_separation_reg [0x%x] block_instance=%d reg_addr=0x%llx used_pipe_bmp = 0x%x\n",
                 __func__, unit, v, instance, static_cast<unsigned long long>(a), *bitmap);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_B(read_fifos_depth_type)(int unit, int instance, uint32_t *words) {
    if (unit < 0 || unit >= 37) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: ASIC %d is Invalid \n", __func__, unit);
        return ERRK_INVALID;
    }
    if (words == nullptr) {
        SFE_ASIC_TRC(kTp + 12, "s", "Func %s: reg_val is NULL\n", __func__);
        return ERRK_INVALID;
    }
    if (instance < 0 || static_cast<uint32_t>(instance) >= kFamily.dch_count) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: block_instance %d is Invalid \n", __func__, instance);
        return ERRK_INVALID;
    }
    // The two words are read in this order, and a failure on the first returns before the second
    // is cleared or read. Callers must not use words unless the answer is 0.
    const uint64_t offs[2] = {kFamily.fifo_depth_offsets[0], kFamily.fifo_depth_offsets[1]};
    for (int i = 0; i < 2; i++) {
        uint8_t len = 4;
        words[i] = 0;
        uint64_t rc = sfe_read_register(static_cast<uint8_t>(unit),
                                        addr_of(kFamily.dch_sdk_base + static_cast<uint32_t>(instance), offs[i]), &len,
                                        &words[i], kClass);
        if (rc != 0) {
            SFE_ASIC_TRC(kTp + 13, "sd", "Func %s: sfe_read_register Failed rc=%d\n", __func__, static_cast<int>(rc));
            return rc;
        }
    }
    SFE_ASIC_TRC(kTp + 15, "sdddd", "Func %s: ASIC %d FifoDepthType[0x%x 0x%x]block_instance=%d\n", __func__, unit,
                 words[0], words[1], instance);
    return 0;
}

FABRIC_API void SFE_FAM_B(check_fifo_depth_illegal_size)(uint32_t d0, uint32_t d1, uint8_t bitmap, uint8_t *illegal) {
    if (illegal == nullptr) {
        SFE_ASIC_TRC(kTp + 16, "s", "Func %s: Invalid illegal_size, it's NULL", __func__);
        return;
    }
    *illegal = 0;
    // An empty bitmap or a zero depth word cannot be judged: it is traced and illegal stays 0, so
    // the caller sees no violation.
    if (bitmap == 0) {
        SFE_ASIC_TRC(kTp + 16, "sd", "Func %s: Invalid used_pipe_bmp = 0x%x\n", __func__, bitmap);
        return;
    }
    if (d0 == 0 || d1 == 0) {
        SFE_ASIC_TRC(kTp + 16, "sdd", "Func %s: Invalid depth_type [0x%x 0x%x]\n", __func__, d0, d1);
        return;
    }
    uint32_t sum0 = 0, sum1 = 0;
    for (uint32_t p = 0; p < 3; p++) {
        // The field of a pipe that is not in use is neither checked nor added to the sums.
        if (((bitmap >> p) & 1) == 0) continue;
        // Each word packs one 9-bit depth per pipe, with pipe 0 lowest. 0x2010080 holds 128 for
        // each of the pipes 0, 1 and 2.
        const uint32_t f0 = (d0 >> (9 * p)) & 0x1ff, f1 = (d1 >> (9 * p)) & 0x1ff;
        // A depth must be at least 8 and a multiple of 4 in both words: 8 and 128 pass, while 4
        // and 130 are illegal.
        if (f0 <= 7 || f1 <= 7 || (f0 & 3) != 0 || (f1 & 3) != 0) *illegal = 1;
        sum0 += f0;
        sum1 += f1;
    }
    // The pipes in use share 384 entries per word. Three times 128 just fits; 128 + 128 + 132 =
    // 388 does not.
    if (sum0 > 384 || sum1 > 384) *illegal = 1;
    SFE_ASIC_TRC(kTp + 16, "sdddd", "Func %s: used_pipe_bmp = 0x%x depth_type = [0x%x 0x%x] illegal_size = %d\n",
                 __func__, bitmap, d0, d1, *illegal);
}

// ---- Dynamic handling and the corrective-action mapping -------------------------------------

FABRIC_API int SFE_FAM_B(brcm_special_intr_hdlr_cb)(uint32_t unit, uint32_t interrupt_id, uint32_t instance,
                                                    uint8_t threshold_state) {
    if constexpr (kFamily.trace_detail) {
        SFE_ASIC_TRC(kTp + 17, "dddd", "Unit %d: Special handling of interrupt id %d, blk inst %d, state %d\n",
                     static_cast<int>(unit), static_cast<int>(interrupt_id), static_cast<int>(instance),
                     static_cast<int>(threshold_state));
    }
    soc_interrupt_cb_info_t rec;
    // Cleared first, so a callback pointer that the SDK does not fill in is null and is caught
    // below.
    memset(&rec, 0, sizeof rec);
    if (int rv = soc_interrupt_info_func_cb_get(static_cast<int>(unit), static_cast<int>(interrupt_id), &rec);
        rv != 0) {
        return rv;
    }
    // A nonzero state picks the callback for recurring events; the dynamic handling passes 0 and
    // so gets the first one.
    soc_handle_interrupt_func f = threshold_state != 0 ? rec.func_arr_recurring_action : rec.func_arr;
    // Having no callback is a failure to the caller: the dynamic handling then answers with action
    // 11.
    if (f == nullptr) return -1;
    return f(static_cast<int>(unit), static_cast<int>(instance), interrupt_id, nullptr);
}

FABRIC_API uint64_t SFE_FAM_A(brcm_special_intr_hdlr_cb)(uint32_t unit, uint32_t interrupt_id, uint32_t instance,
                                                         uint8_t threshold_state) {
    // FIFO ids are answered with 0 without calling the SDK, as their check belongs to the dynamic
    // handling.
    if (is_fifo_id(interrupt_id)) {
        SFE_ASIC_TRC(kTp + 18, "sdd", "Func %s: unit = %d interrupt_id = %d \n", __func__, static_cast<int>(unit),
                     static_cast<int>(interrupt_id));
        return 0;
    }
    // The widening keeps the sign, so -1 arrives as 64 one bits and callers can still read it as a
    // negative code.
    return static_cast<uint64_t>(
        static_cast<int64_t>(SFE_FAM_B(brcm_special_intr_hdlr_cb)(unit, interrupt_id, instance, threshold_state)));
}

// Chooses the action for one interrupt. The leaf id is turned into an SDK interrupt id; FIFO ids
// then go through the pipe and depth checks, and others through the SDK's callback, whose answer
// is collected from the device context.
FABRIC_API uint64_t SFE_FAM_B(drv_dynamic_handling)(void *intr_info, void *cb_result, uint32_t *action) {
    auto *info = static_cast<irqm_intr_info_t *>(intr_info);
    auto *result = static_cast<irqm_cb_result_t *>(cb_result);
    if (info == nullptr || result == nullptr || action == nullptr || info->user_data == nullptr ||
        info->field == nullptr) {
        return ERRK_INVALID;
    }
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    if (unit >= SFE_MAX_UNITS) return ERRK_INVALID;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    const uint32_t leaf = info->field->leaf_id;
    const uint32_t block_id = IRQM_LEAF_BLOCK(leaf), field = IRQM_LEAF_FIELD(leaf);
    const uint32_t instance = instance_of(block_id);
    const int32_t id = SFE_FAM_A(get_interrupt_id_from_table)(block_id, field);
    // Returns before action is written, so the caller's value stays as it was.
    if (id == -1) {
        SFE_ASIC_TRC(kTp + 19, "ddddd",
                     SFE_STR(SFE_FAM_B(drv_dynamic_handling)) ": Invalid interrupt_id - ASIC %d - leaf_d = 0x%x, block_id = %d, block_instance = %dinterrupt_id = %d\n\n",
                     static_cast<int>(unit), leaf, static_cast<int>(block_id), static_cast<int>(instance), id);
        return ERRK_INVALID;
    }
    *action = 9;
    if (!is_fifo_id(static_cast<uint32_t>(id))) {
        // Fields with a class code above 2 keep action 9, and no callback is run for them.
        if (info->field->class_code > 2) return 0;
        const int rc = SFE_FAM_B(brcm_special_intr_hdlr_cb)(unit, static_cast<uint32_t>(id), instance, 0);
        if (rc != 0) {
            *action = 11;
            snprintf(result->action_msg, sizeof result->action_msg, "Table:INVALID Action: %s", "PON-Reset");
        } else {
            *action = dev->dyn_action;
            // The text and the action are handed over once and then cleared, so a later interrupt
            // whose callback sets neither does not inherit them. An empty text leaves the caller's
            // action_msg alone.
            if (dev->dyn_action_text[0] != '\0') {
                snprintf(result->action_msg, sizeof result->action_msg, "%s", dev->dyn_action_text);
                dev->dyn_action_text[0] = '\0';
            }
            dev->dyn_action = 0;
        }
        return 0;
    }
    SFE_ASIC_TRC(kTp + 20, "sddd", "Func %s: unit = %d interrupt_id = %d block_instance = %d \n", __func__,
                 static_cast<int>(unit), id, static_cast<int>(instance));
    uint8_t bmp = 0;
    // The pipes in use have to be known before the depths can be judged. If this read or the next
    // one fails, its code is returned and action stays at 9.
    if (uint64_t rc = SFE_FAM_B(dch_get_used_pipe_bmp)(static_cast<int>(unit), static_cast<int>(instance), &bmp);
        rc != 0) {
        SFE_ASIC_TRC(kTp + 21, "sD", "%s: " SFE_STR(SFE_FAM_B(dch_get_used_pipe_bmp)) " Failed rc = %lld\n", __func__,
                     static_cast<long long>(rc));
        return rc;
    }
    uint32_t depth[2] = {0, 0};
    if (uint64_t rc = SFE_FAM_B(read_fifos_depth_type)(static_cast<int>(unit), static_cast<int>(instance), depth);
        rc != 0) {
        SFE_ASIC_TRC(kTp + 21, "sD", "%s: " SFE_STR(SFE_FAM_B(read_fifos_depth_type)) " Failed rc = %lld\n", __func__,
                     static_cast<long long>(rc));
        return rc;
    }
    uint8_t illegal = 0;
    SFE_FAM_B(check_fifo_depth_illegal_size)(depth[0], depth[1], bmp, &illegal);
    // Only an illegal depth changes the action, to 10; a legal or undecidable one leaves it at 9.
    if (illegal) *action = 10;
    return 0;
}

FABRIC_API uint32_t SFE_FAM_B(intr_map_corrective_action)(int sdk_action, uint32_t *action, void *info,
                                                          uint32_t *fgid) {
    // Traced before the null test, so a call without an action pointer still leaves a record. Each
    // path returns 1, so the result does not say whether sdk_action was mapped.
    SFE_ASIC_TRC(kTp + 22, "d", SFE_FAMILY_ACTION_FMT, sdk_action);
    if (action == nullptr) return 1;
    if (sdk_action == 25) {
        *action = 10;
    } else if (sdk_action == 65) {
        if (info == nullptr || fgid == nullptr) {
            *action = 11;
        } else {
            // info must hold at least four words here. Words of 2 at index 1 and 5 at index 3 give
            // 2 x 32768 + 5 = 65541.
            const uint32_t *w = static_cast<const uint32_t *>(info);
            *fgid = w[1] * 32768 + w[3];
            *action = 0;
        }
    } else if (sdk_action == 9) {
        *action = 11;
    } else {
        // Only families with this setting write 0 for an unmapped action. For others *action keeps
        // its old value, so the caller has to set it beforehand.
        if constexpr (kFamily.clears_unmapped_action) {
            *action = 0;
        }
    }
    return 1;
}

FABRIC_API uint64_t SFE_FAM_A(map_corrective_action)(uint32_t, void *) { return 0; }

}  // extern "C"
