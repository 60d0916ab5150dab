// fe3200: the interrupt enable groups of the device, the interrupt masks and
// clears of a link's MAC and SerDes, the family's steps around the enables,
// the links a MAC or SerDes interrupt names, and the DCH link bitmap message.
#include <string.h>

#include "fabric_quenby_private.h"
#include "sdk_diag.h"
#include "sdk_intr.h"
#include "sfe_asic_intr.h"

namespace sfe_asic {
namespace {

constexpr int kTp = kTpIntr;
constexpr uint32_t kMacFirstBlock = 22, kMacLastBlock = 57;
constexpr uint32_t kMacSdk = 22, kSrdSdk = 58;

EnableReg eci_regs[] = {{"Interrupt Mask", 0x10, 4, 0, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0, 0}};
EnableReg occg_regs[] = {{"Interrupt Mask", 0x10, 4, 0xf1, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dch_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1ffff7ff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcl_regs[] = {{"Interrupt Mask", 0x10, 4, 0x7fffff9, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcm_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1fff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcmc_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1ffe, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0, 0}};
EnableReg ccs_regs[] = {{"Interrupt Mask", 0x10, 4, 0x17f, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x6, 0}};
EnableReg rtp_regs[] = {{"RTP Interrupt Mask Register", 0x10, 4, 0x3ff, 0},
                        {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                        {"drhp mask 0", 0x111, 4, 0xd, 0},
                        {"drhp mask 1", 0x112, 4, 0xd, 0},
                        {"drhp mask 2", 0x113, 4, 0xd, 0},
                        {"drhp mask 3", 0x114, 4, 0xd, 0},
                        {"crh mask 0", 0x115, 4, 0x7, 0},
                        {"crh mask 1", 0x116, 4, 0x7, 0},
                        {"crh mask 2", 0x117, 4, 0x7, 0},
                        {"crh mask 3", 0x118, 4, 0x7, 0},
                        {"RTP General Interrupt Mask Register", 0x119, 4, 0x7, 0}};
EnableReg mesh_regs[] = {{"Ecc Interrupt Mask", 0x17, 4, 0xffffffff, 0}};
EnableReg fmac_regs[] = {{"Interrupt Mask", 0x10, 4, 0, 0},         {"Ecc Interrupt Mask", 0x17, 4, 0, 0},
                         {"Fmac Interrupt Mask 1", 0x211, 4, 0, 0}, {"Fmac Interrupt Mask 2", 0x212, 4, 0, 0},
                         {"Fmac Interrupt Mask 3", 0x213, 4, 0, 0}, {"Fmac Interrupt Mask 4", 0x214, 4, 0, 0},
                         {"Fmac Interrupt Mask 5", 0x215, 4, 0, 0}, {"Fmac Interrupt Mask 6", 0x216, 4, 0, 0},
                         {"Fmac Interrupt Mask 7", 0x217, 4, 0, 0}, {"Fmac Interrupt Mask 8", 0x218, 4, 0, 0}};
EnableReg fsrd_regs[] = {{"Interrupt Mask", 0x10, 4, 0, 0},
                         {"Ecc Interrupt Mask", 0x17, 4, 0, 0},
                         {"Quad Interrupt Mask 0", 0x110, 4, 0, 0},
                         {"Quad Interrupt Mask 1", 0x111, 4, 0, 0},
                         {"Quad Interrupt Mask 2", 0x112, 4, 0, 0}};
EnableReg iproc_regs[] = {
    {"iProc host mask", 0x18300090, 4, 0, 0}, {"iProc host mask", 0x18300094, 4, 0, 0},
    {"iProc host mask", 0x18300098, 4, 0, 0}, {"iProc host mask", 0x1830009c, 4, 0, 0},
    {"iProc host mask", 0x183000a0, 4, 0, 0}, {"iProc host mask", 0x183000a4, 4, 0, 0},
    {"iProc host mask", 0x183000a8, 4, 0, 0}, {"iProc host mask", 0x183000ac, 4, 0, 0},
    {"iProc host mask", 0x18310090, 4, 0, 0}, {"iProc host mask", 0x18310094, 4, 0, 0},
    {"iProc host mask", 0x18310098, 4, 0, 0}, {"iProc host mask", 0x1831009c, 4, 0, 0},
    {"iProc host mask", 0x183100a0, 4, 0, 0}, {"iProc host mask", 0x183100a4, 4, 0, 0},
    {"iProc host mask", 0x183100a8, 4, 0, 0}, {"iProc host mask", 0x183100ac, 4, 0, 0},
};
// The CMIC masks: RPE, then CMC0..2 (each 0x.1414-0x.1450 and 0x.14b8-0x.14cc), all 0 but the three PCIe masks.
EnableReg cmic_regs[76] = {};
const uint32_t dcl_blocks[] = {6, 8, 9, 10};
EnableGroup groups[] = {
    SFE_GROUP("ECI_BLK", 2, 1, 0, eci_regs),
    SFE_GROUP("OCCG_BLK", 2, 1, 1, occg_regs),
    SFE_GROUP("DCH_BLK", 2, 4, 2, dch_regs),
    {"DCL_BLK", 2, 4, 6, dcl_regs, 2, dcl_blocks},
    SFE_GROUP("DCM_BLK", 2, 4, 11, dcm_regs),
    SFE_GROUP("DCMC_BLK", 2, 1, 15, dcmc_regs),
    SFE_GROUP("CCS_BLK", 2, 4, 16, ccs_regs),
    SFE_GROUP("RTP_BLK", 2, 1, 20, rtp_regs),
    SFE_GROUP("MESH_TOPOLOGY_BLK", 2, 1, 21, mesh_regs),
    SFE_GROUP("FMAC_BLK", 2, 36, 22, fmac_regs),
    SFE_GROUP("FSRD_BLK", 2, 12, 58, fsrd_regs),
    SFE_GROUP("IPROC_BLK", 1, 1, 71, iproc_regs),
    SFE_GROUP("CMIC_BLK", 1, 1, 70, cmic_regs),
};

// Fills the CMIC group once.
bool cmic_filled = [] {
    uint32_t n = 0;
    for (uint32_t a = 0x22344; a <= 0x22360; a += 4) cmic_regs[n++] = {"RPE IRQ MASK", a, 4, 0, 0};
    cmic_regs[n++] = {"RPE IRQ MASK", 0x226b8, 4, 0, 0};
    cmic_regs[n++] = {"RPE IRQ MASK", 0x226bc, 4, 0, 0};
    for (uint32_t cmc = 0; cmc < 3; cmc++) {
        const uint32_t base = 0x31000 + cmc * 0x1000;
        for (uint32_t a = base + 0x414; a <= base + 0x450; a += 4) {
            uint32_t v = a == 0x31420 ? 0xffffff7e : a == 0x31424 ? 0xffffffff : 0;
            cmic_regs[n++] = {"CMC IRQ MASK", a, 4, v, 0};
        }
        for (uint32_t a = base + 0x4b8; a <= base + 0x4cc; a += 4) {
            cmic_regs[n++] = {"CMC IRQ MASK", a, 4, a == 0x314b8 ? 0x7fu : 0u, 0};
        }
    }
    return n == 76;
}();

}  // namespace

std::span<EnableGroup> enable_groups() { return groups; }

void mac_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 0, "ddddd", "Unit %d: Enable (%d) intr FMAC %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), enable ? 1 : 0, static_cast<int>(link / 4), static_cast<int>(link),
                 static_cast<int>(lane));
    for (uint32_t r = 0; r < 8; r++) {
        const uint64_t a = addr_of(block, static_cast<uint64_t>(0x211 + r) << 2);
        uint32_t v = 0;
        rd(unit, a, 4, &v);
        if (enable) {
            if (r == 4) {
                v &= ~(1u << lane);
            } else if (r == 7) {
                v |= (1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8));
            } else {
                v |= (1u << lane) | (1u << (lane + 4));
            }
        } else {
            v &= r == 7 ? ~((1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8)))
                        : ~((1u << lane) | (1u << (lane + 4)));
        }
        wr(unit, a, 4, &v);
    }
    if (enable) {
        wr32(unit, addr_of(block, 0x17 << 2), 7);
        wr32(unit, addr_of(block, 0x10 << 2), 0x1ff);
    }
}

void serdes_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link;
    const uint32_t block = kSrdSdk + link / 12, quad = (link % 12) / 4, lane = link % 4;
    const uint64_t a = addr_of(block, static_cast<uint64_t>(0x110 + quad) << 2);
    uint32_t v = 0;
    rd(unit, a, 4, &v);
    if (enable) {
        v |= 1u << 12;
    } else {
        v &= ~((1u << lane) | (1u << (lane + 4)) | (1u << 12));
    }
    wr(unit, a, 4, &v);
    if (enable) {
        wr32(unit, addr_of(block, 0x10 << 2), 0xf);
        wr32(unit, addr_of(block, 0x17 << 2), 7);
    }
}

void clear_mac(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 4, "ddddd", "Unit %d: clear intr FMAC %d, link no %d, link offset %d, mutex %d\n",
                 static_cast<int>(unit), static_cast<int>(link / 4), static_cast<int>(link), static_cast<int>(lane),
                 nm ? 0 : 1);
    for (uint32_t r = 0; r < 8; r++) {
        const uint64_t a = addr_of(block, static_cast<uint64_t>(0x201 + r) << 2);
        const uint32_t bits =
            r == 7 ? (1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8)) : (1u << lane) | (1u << (lane + 4));
        uint32_t v = 0;
        rd(unit, a, 4, &v, nm);
        v |= bits;
        wr(unit, a, 4, &v, nm);
    }
}

void clear_serdes(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link;
    const uint32_t block = kSrdSdk + link / 12, quad = (link % 12) / 4, lane = link % 4;
    const uint64_t a = addr_of(block, static_cast<uint64_t>(0x100 + quad) << 2);
    const uint32_t bits = (1u << lane) | (1u << (lane + 4)) | (1u << 8);
    uint32_t v = 0;
    rd(unit, a, 4, &v, nm);
    v |= bits;
    wr(unit, a, 4, &v, nm);
}

void interrupts_before(uint32_t unit, bool on) {
    wr32(unit, addr_of(70, 0x31420), on ? 0xffffff7e : 0);
    wr32(unit, addr_of(70, 0x31424), on ? 0xffffffff : 0);
    wr32(unit, addr_of(70, 0x314b8), on ? 0x7f : 0);
}

void group_written(uint32_t unit, const EnableGroup &g) {
    if (strcmp(g.name, "DCH_BLK") == 0 && fabric_hal_is_kolvane_node_scope() &&
        (kolvane_info_p->pd_card_type == 0x60020204 || kolvane_info_p->pd_card_type == 0x60020205)) {
        for (uint32_t b = 2; b <= 5; b++) {
            uint32_t v = 0;
            rd(unit, addr_of(b, 0x40), 4, &v);
            v &= ~0x70u;
            wr32(unit, addr_of(b, 0x40), v);
        }
    }
}

void interrupts_after(uint32_t unit, bool on) {
    (void)unit;
    (void)on;
}

uint32_t interrupt_link(uint32_t unit, uint32_t block_id, uint32_t instance, uint32_t reg_no, uint32_t bit) {
    uint32_t link = 0;
    if (block_id >= kMacFirstBlock && block_id <= kMacLastBlock) {
        link = instance * 4 + (bit % 4);
        if (reg_no == 1 || reg_no == 2 || reg_no == 4) {
            link_down(unit, link);
            flap(unit, link, 1);
        }
        if (reg_no == 2 && bit >= 4 && bit <= 7) {
            sigdet(unit, link);
            optical_tx_event(unit, link);
        }
    } else {
        const uint32_t quad_base = (instance * 3 + reg_no - 1) * 4;
        if (bit == 12) {
            for (uint32_t i = 0; i < 4; i++) {
                link = quad_base + i;
                link_down(unit, link);
                flap(unit, link, 3);
            }
        } else {
            link = quad_base + bit % 4;
            if (bit <= 3) sigdet(unit, link);
            link_down(unit, link);
            flap(unit, link, 3);
        }
    }
    return link;
}

void altop_message(irqm_cb_result_t *result, uint32_t unit, const uint64_t w[3]) {
    snprintf(result->action_msg, sizeof result->action_msg, "ASIC %d Link Bitmap:[0x%lx 0x%lx 0x%lx]",
             static_cast<int>(unit), static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]),
             static_cast<unsigned long>(w[2]));
}

}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API uint64_t sfe_fe3200_enable_disable_dch_interrupts(uint32_t unit, uint8_t enable) {
    EnableGroup &g = groups[2];
    for (uint32_t j = 0; j < g.instances; j++) write_group(unit, g, j, enable != 0);
    return g.instances;
}

}  // extern "C"
