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
#include "sfe_asic_family.h"
#include "sfe_irqm_types.h"

// The family's generated interrupt tables.
#ifdef SFE_FAMILY_FE9600
#define SFE_INTR_TABLE sfe_9600_asic_intr_table
#define SFE_INTR_TABLE_SIZE sfe_9600_asic_intr_table_size
#define SFE_DCH_ALTOP_HDLR sfe_9600_dch_altop_intr_hdlr
#else
#define SFE_INTR_TABLE sfe_asic_intr_table
#define SFE_INTR_TABLE_SIZE sfe_asic_intr_table_size
#define SFE_DCH_ALTOP_HDLR sfe_dch_altop_intr_hdlr
#endif

extern "C" {
FABRIC_API extern const irqm_root_t SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt);
FABRIC_API extern const sfe_block_id_map_t SFE_FAM_B(block_id_to_block_index_map)[];
FABRIC_API extern const uint32_t SFE_FAM_B(block_id_map_size);
FABRIC_API extern const sfe_leaf_id_node_map_t SFE_FAM_A(leaf_id_node_maps)[];
FABRIC_API extern const uint32_t SFE_FAM_A(leaf_id_node_map_size);
FABRIC_API extern const sfe_asic_intr_table_t SFE_INTR_TABLE[];
FABRIC_API extern const uint32_t SFE_INTR_TABLE_SIZE;
FABRIC_API extern int32_t SFE_FAM_B(intr_leaf_id_interrupt_id_table)[255 * 255];
#ifdef SFE_FAMILY_FE3200
FABRIC_API extern const rasq_block_t rasq_fe3200_blocks[];
FABRIC_API extern const rasq_field_block_t rasq_fe3200_field_blocks[];
#endif

// Driver calls bound by name in the driver process.
FABRIC_API uint8_t sfe_is_optical_link(uint32_t unit, uint32_t link);
FABRIC_API long sfe_post_tx_link_fsm_event(uint32_t unit, uint32_t link, uint32_t event);
FABRIC_API int sfe_clear_interrupt_in_hw(irqm_intr_info_t *info, irqm_cb_result_t *result);
FABRIC_API long sfe_post_lm_intr_event_msg(uint32_t unit, int type);
}

namespace sfe_asic {
namespace {

constexpr int kTp = kTpIntr;

#ifdef SFE_FAMILY_FE9600
constexpr uint32_t kAsicType = 37;
constexpr uint32_t kRsxCount = 37;
constexpr uint32_t kMacFirstBlock = 11, kMacLastBlock = 58;  // block ids
constexpr uint32_t kDchSdkBase = 96, kDchCount = 8, kDchLinks = 24;
constexpr uint64_t kAltoOffsets[3] = {0x5f4, 0x5f8, 0x5fc};
constexpr uint64_t kDepth0 = 0x43c, kDepth1 = 0x440;
constexpr uint32_t kFifoIds[3] = {289, 290, 291};
constexpr uint64_t kRtpGeneral = 0x560000000400ull;
constexpr uint32_t kRtpBlock = 86;
constexpr const char *kOverride = "/misc/scratch/fe9600_interrupts_override.soc";
#else
constexpr uint32_t kAsicType = 15;
constexpr uint32_t kRsxCount = 15;
constexpr uint32_t kMacFirstBlock = 22, kMacLastBlock = 57;
constexpr uint32_t kDchSdkBase = 2, kDchCount = 4, kDchLinks = 36;
constexpr uint64_t kAltoOffsets[3] = {0x840, 0x848, 0x850};
constexpr uint64_t kDepth0 = 0x428, kDepth1 = 0x42c;
constexpr uint32_t kFifoIds[3] = {127, 128, 129};
constexpr uint64_t kRtpGeneral = 0x140000000424ull;
constexpr uint32_t kRtpBlock = 20;
constexpr const char *kOverride = "/misc/scratch/fe3200_interrupts_override.soc";
#endif
constexpr uint64_t kPipeSeparation = 0x47c;

uint64_t addr_of(uint32_t block, uint64_t offset) { return (static_cast<uint64_t>(block) << 40) | offset; }

void rd(uint32_t unit, uint64_t addr, uint8_t len, void *buf, bool no_mutex = false) {
    uint8_t l = len;
    if (no_mutex) {
        (void)sfe_read_register_no_mutex(static_cast<uint8_t>(unit), addr, &l, buf, kClass);
    } else {
        (void)read_reg(unit, addr, &l, buf);
    }
}

void wr(uint32_t unit, uint64_t addr, uint8_t len, const void *buf, bool no_mutex = false) {
    if (no_mutex) {
        (void)sfe_write_register_no_mutex(static_cast<uint8_t>(unit), addr, len, buf, kClass);
    } else {
        (void)write_reg(unit, addr, len, buf);
    }
}

void wr32(uint32_t unit, uint64_t addr, uint32_t v) { wr(unit, addr, 4, &v); }

// ---- Interrupt enable tables -----------------------------------------------------

struct EnableReg {
    const char *name;
    uint32_t offset;
    uint8_t width;
    uint32_t enable;
    uint32_t disable;
};

struct EnableGroup {
    const char *name;
    uint32_t kind;  // 2: word offsets, 1: byte offsets
    uint32_t instances;
    uint32_t first_block;
    EnableReg *regs;
    uint32_t count;
    const uint32_t *blocks;  // explicit blocks, or null
};

#define SFE_GROUP(name, kind, n, first, regs) \
    { name, kind, n, first, regs, sizeof(regs) / sizeof(regs[0]), nullptr }

#ifdef SFE_FAMILY_FE9600
EnableReg eci_regs[] = {{"Interrupt Mask", 0x10, 4, 0, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0, 0}};
EnableReg occg_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcml_regs[] = {{"Interrupt Mask", 0x10, 4, 0xfff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcml2_regs[] = {{"Interrupt Mask", 0x10, 4, 0xfff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg fmac_regs[] = {{"FMAC Long Name   : Fmac Interrupt Mask Register", 0x10, 8, 0x1e1ff, 0},
                         {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                         {"Fmac Interrupt Mask 1", 0x101, 8, 0, 0},
                         {"Fmac Interrupt Mask 2", 0x104, 8, 0, 0},
                         {"Fmac Interrupt Mask 3", 0x107, 8, 0, 0},
                         {"Fmac Interrupt Mask 4", 0x10a, 8, 0, 0},
                         {"Fmac Interrupt Mask 5", 0x10d, 8, 0, 0},
                         {"Fmac Interrupt Mask 6", 0x110, 8, 0, 0},
                         {"Fmac Interrupt Mask 7", 0x113, 8, 0, 0},
                         {"Fmac Interrupt Mask 8", 0x116, 8, 0, 0}};
EnableReg fsrd_regs[] = {{"Interrupt Mask", 0x10, 4, 0x3, 0},
                         {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                         {"Quad Interrupt Mask", 0x101, 4, 0, 0}};
EnableReg rtp_regs[] = {{"RTP Interrupt Mask Register", 0x10, 4, 0x3, 0},
                        {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                        {"RTP General Interrupt Mask Register", 0x101, 4, 0x1f, 0}};
EnableReg mct_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg qrh_regs[] = {{"Interrupt Mask", 0x10, 4, 0x7, 0},
                        {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                        {"Drh Interrupt Mask", 0x101, 4, 0x3d, 0},
                        {"Crh Interrupt Mask", 0x104, 4, 0x7, 0}};
EnableReg dch_regs[] = {{"Interrupt Mask", 0x10, 4, 0x3fffffff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg cch_regs[] = {{"Interrupt Mask", 0x10, 4, 0x5f9, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg lcm_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1f, 0},
                        {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0},
                        {"Lcm Lcm Interrupt Mask", 0x101, 4, 0x1f, 0}};
EnableReg cmic_regs[] = {{"Chip interrupt enable 0", 0x41730, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 1", 0x41734, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 2", 0x41738, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 3", 0x4173c, 4, 0xffffffff, 0}};
EnableGroup intr_groups[] = {
    SFE_GROUP("ECI_BLK", 2, 1, 0, eci_regs),     SFE_GROUP("OCCG_BLK", 2, 1, 1, occg_regs),
    SFE_GROUP("DCML_BLK1", 2, 4, 3, dcml_regs),  SFE_GROUP("DCML_BLK2", 2, 4, 8, dcml2_regs),
    SFE_GROUP("FMAC_BLK", 2, 48, 12, fmac_regs), SFE_GROUP("FSRD_BLK", 2, 24, 60, fsrd_regs),
    SFE_GROUP("RTP_BLK", 2, 1, 86, rtp_regs),    SFE_GROUP("MCT_BLK", 2, 1, 87, mct_regs),
    SFE_GROUP("QRH_BLK", 2, 8, 88, qrh_regs),    SFE_GROUP("DCH_BLK", 2, 8, 96, dch_regs),
    SFE_GROUP("CCH_BLK", 2, 8, 104, cch_regs),   SFE_GROUP("LCM_BLK", 2, 8, 112, lcm_regs),
    SFE_GROUP("CMIC_BLK", 1, 1, 127, cmic_regs),
};
constexpr uint32_t kRtpMaskWithoutRtpLinks = 1;
#else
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
EnableGroup intr_groups[] = {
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
constexpr uint32_t kRtpMaskWithoutRtpLinks = 0x1ff;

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
#endif

uint64_t group_addr(const EnableGroup &g, uint32_t j, const EnableReg &r) {
    const uint32_t block = g.blocks != nullptr ? g.blocks[j] : g.first_block + j;
    const uint64_t offset = g.kind == 2 ? static_cast<uint64_t>(r.offset) << 2 : r.offset;
    return addr_of(block, offset);
}

void write_group(uint32_t unit, EnableGroup &g, uint32_t j, bool enable) {
    for (uint32_t k = 0; k < g.count; k++) {
        const EnableReg &r = g.regs[k];
        uint64_t v = enable ? r.enable : r.disable;
        wr(unit, group_addr(g, j, r), r.width, &v);
    }
}

std::string rooted(const char *path) {
    const char *root = getenv("FABRIC_ROOT");
    return std::string(root != nullptr && *root != '\0' ? root : "") + path;
}

// ---- Link geometry ---------------------------------------------------------------

#ifdef SFE_FAMILY_FE9600
constexpr uint32_t kMacSdk = 12, kSrdSdk = 60;
#else
constexpr uint32_t kMacSdk = 22, kSrdSdk = 58;
#endif

[[maybe_unused]] uint64_t set_bits(uint64_t v, uint64_t bits, bool on) { return on ? v | bits : v & ~bits; }

void mac_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 0, "ddddd", "Unit %d: Enable (%d) intr FMAC %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), enable ? 1 : 0, static_cast<int>(link / 4), static_cast<int>(link),
                 static_cast<int>(lane));
#ifdef SFE_FAMILY_FE9600
    static const uint32_t offs[8] = {0x101, 0x104, 0x107, 0x10a, 0x10d, 0x110, 0x113, 0x116};
    for (uint32_t r = 0; r < 8; r++) {
        const uint64_t a = addr_of(block, static_cast<uint64_t>(offs[r]) << 2);
        uint64_t v = 0;
        rd(unit, a, 8, &v);
        if (r == 4) {
            v = req->speed == 53125 ? 0 : set_bits(v, 1ull << lane, enable);
        } else if (r == 7) {
            v = set_bits(v, (1ull << lane) | (1ull << (lane + 4)) | (1ull << (lane + 8)), enable);
        } else if (r == 2) {
            v = set_bits(v, 1ull << lane, enable);
        } else {
            v = set_bits(v, (1ull << lane) | (1ull << (lane + 4)), enable);
        }
        wr(unit, a, 8, &v);
        SFE_ASIC_TRC(kTp + 1, "DD", "Write: reg 0x%llx, val 0x%llx\n", static_cast<unsigned long long>(a),
                     static_cast<unsigned long long>(v));
    }
    if (enable) {
        uint64_t ecc = 0x7, mask = 0x1e1ff;
        wr(unit, addr_of(block, 0x17 << 2), 4, &ecc);
        wr(unit, addr_of(block, 0x10 << 2), 8, &mask);
    }
#else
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
#endif
}

void serdes_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link;
#ifdef SFE_FAMILY_FE9600
    const uint32_t block = kSrdSdk + link / 8, lane = link % 8;
    SFE_ASIC_TRC(kTp + 2, "dddddd", "Unit %d: Enable (%d) intr FSRD %d, quad %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), enable ? 1 : 0, static_cast<int>(link / 8), 0, static_cast<int>(link),
                 static_cast<int>(lane));
    const uint64_t a = addr_of(block, 0x101 << 2);
    uint32_t v = 0;
    rd(unit, a, 4, &v);
    const uint32_t bits = (1u << lane) | (1u << (lane + 8)) | (1u << (lane + 16)) | (1u << 24) | (1u << 25);
    v = enable ? v | bits : v & ~bits;
    wr(unit, a, 4, &v);
    SFE_ASIC_TRC(kTp + 3, "Dd", "Write: reg 0x%llx, val 0x%x\n", static_cast<unsigned long long>(a), v);
    if (enable) {
        uint32_t m = 0;
        rd(unit, addr_of(block, 0x10 << 2), 4, &m);
        wr32(unit, addr_of(block, 0x10 << 2), 0x3);
        wr32(unit, addr_of(block, 0x17 << 2), 0x7);
    }
#else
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
#endif
}

void clear_mac(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 4, "ddddd", "Unit %d: clear intr FMAC %d, link no %d, link offset %d, mutex %d\n",
                 static_cast<int>(unit), static_cast<int>(link / 4), static_cast<int>(link), static_cast<int>(lane),
                 nm ? 0 : 1);
    for (uint32_t r = 0; r < 8; r++) {
#ifdef SFE_FAMILY_FE9600
        const uint64_t a = addr_of(block, static_cast<uint64_t>(0x100 + 3 * r) << 2);
        const uint32_t bits = r == 4   ? 1u << lane
                              : r == 7 ? (1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8))
                                       : (1u << lane) | (1u << (lane + 4));
#else
        const uint64_t a = addr_of(block, static_cast<uint64_t>(0x201 + r) << 2);
        const uint32_t bits =
            r == 7 ? (1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8)) : (1u << lane) | (1u << (lane + 4));
#endif
        uint32_t v = 0;
        rd(unit, a, 4, &v, nm);
        v |= bits;
        wr(unit, a, 4, &v, nm);
    }
}

void clear_serdes(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link;
#ifdef SFE_FAMILY_FE9600
    const uint32_t block = kSrdSdk + link / 8, lane = link % 8;
    SFE_ASIC_TRC(kTp + 5, "ddddd", "Unit %d: clr intr FSRD %d, quad %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), static_cast<int>(link / 8), 0, static_cast<int>(link), static_cast<int>(lane));
    const uint64_t a = addr_of(block, 0x100 << 2);
    const uint32_t bits = (1u << lane) | (1u << (lane + 8)) | (1u << (lane + 16)) | (1u << 24) | (1u << 25);
#else
    const uint32_t block = kSrdSdk + link / 12, quad = (link % 12) / 4, lane = link % 4;
    const uint64_t a = addr_of(block, static_cast<uint64_t>(0x100 + quad) << 2);
    const uint32_t bits = (1u << lane) | (1u << (lane + 4)) | (1u << 8);
#endif
    uint32_t v = 0;
    rd(unit, a, 4, &v, nm);
    v |= bits;
    wr(unit, a, 4, &v, nm);
}

// ---- Handlers ---------------------------------------------------------------------

const sfe_device_ctx_t *device_of(const irqm_intr_info_t *info) {
    return static_cast<const sfe_device_ctx_t *>(info->user_data);
}

uint32_t unit_of(irqm_intr_info_t *info) {
    uint32_t unit = 0;
    if (SFE_FAM_A(ctx).get_unit_from_irqm_info != nullptr) {
        SFE_FAM_A(ctx).get_unit_from_irqm_info(info, &unit);
    } else if (info->user_data != nullptr) {
        unit = *static_cast<const uint32_t *>(info->user_data);
    }
    return unit;
}

uint32_t instance_of(uint32_t block_id) {
    return block_id < SFE_FAM_B(block_id_map_size) ? SFE_FAM_B(block_id_to_block_index_map)[block_id].instance : 0;
}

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

void optical_tx_event(uint32_t unit, uint32_t link) {
    if (sfe_is_optical_link(unit, link) && fabric_hal_rx_request_for_tx_error_recovery_in_band()) {
        sfe_post_tx_link_fsm_event(unit, link, 3);
    }
}

void location(irqm_intr_info_t *info, irqm_cb_result_t *result, uint32_t link) {
    const sfe_device_ctx_t *dev = device_of(info);
    const sfe_asic_id_t &id = dev->asic_id;
    snprintf(result->location, sizeof result->location, "on link %X/FC%d/%d/%d", id.rack_num,
             static_cast<int>(id.log_slot_num), static_cast<int>(id.asic_instance), static_cast<int>(link));
#ifdef SFE_FAMILY_FE3200
    snprintf(result->action_msg, sizeof result->action_msg, "Link Number: %X/FC%d/%d/%d", id.rack_num,
             static_cast<int>(id.log_slot_num), static_cast<int>(id.asic_instance), static_cast<int>(link));
#endif
}

// The SDK thread check, then the call; false when refused or failed.
template <class F>
bool sdk_call(uint32_t unit, F &&call, int *rv = nullptr) {
    sfe_sdk_ctx_t *ctx = sfe_sdk_ctx_get(unit);
    int r = 0;
    if (sfe_sdk_thread_check(unit, ctx) == SFE_RC_OK) r = call();
    if (rv != nullptr) *rv = r;
    return r >= 0 && __atomic_load_n(&ctx->ctxrc, __ATOMIC_RELAXED) == 0;
}

bool is_fifo_id(uint32_t id) { return id == kFifoIds[0] || id == kFifoIds[1] || id == kFifoIds[2]; }

}  // namespace
}  // namespace sfe_asic

using namespace sfe_asic;

extern "C" {

FABRIC_API int32_t SFE_FAM_B(intr_leaf_id_interrupt_id_table)[255 * 255];

// ---- Registration info and interrupt control ----------------------------------------

FABRIC_API void SFE_FAM_A(dxq_get_registration_info)(sfe_irqm_registration_info_t *info) {
    if (info == nullptr) return;
    info->asic_type = kAsicType;
#ifdef SFE_FAMILY_FE3200
    info->rasq_asic_type = 3;
    info->rasq_blocks = rasq_fe3200_blocks;
    info->rasq_field_blocks = rasq_fe3200_field_blocks;
#endif
    info->intr_root = &SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt);
    info->intr_table = SFE_INTR_TABLE;
    info->intr_table_size = SFE_INTR_TABLE_SIZE;
    info->first_top_node = SFE_CAT(SFE_CAT(irqm_, SFE_FAMILY), _asic_interrupt).first_top;
    info->rsx_aux = nullptr;
    info->block_map = SFE_FAM_B(block_id_to_block_index_map);
    info->flags = 0;
    info->rsx_count = kRsxCount;
}

FABRIC_API uint8_t SFE_FAM_A(is_topo_changed)(uint32_t unit) {
    uint32_t v = 0;
    (void)read32(unit, kRtpGeneral, &v);
    const uint8_t changed = (v & 3) != 0 ? 1 : 0;
#ifdef SFE_FAMILY_FE9600
    SFE_ASIC_TRC(kTp + 6, "dDd", "Unit %d, Topo changed reg 0x%llx val 0x%x\n", static_cast<int>(unit),
                 static_cast<unsigned long long>(kRtpGeneral), v);
#endif
    wr32(unit, kRtpGeneral, v);
#ifdef SFE_FAMILY_FE9600
    uint32_t again = 0;
    (void)read32(unit, kRtpGeneral, &again);
#endif
    return changed;
}

FABRIC_API uint64_t SFE_FAM_B(enable_disable_all_interrupts)(uint32_t unit, uint8_t enable) {
    const bool on = enable == 1;
#ifdef SFE_FAMILY_FE9600
    if (!on) {
        for (uint32_t a : {0x41730u, 0x41734u, 0x41738u, 0x4173cu}) wr32(unit, addr_of(127, a), 0);
    }
#else
    wr32(unit, addr_of(70, 0x31420), on ? 0xffffff7e : 0);
    wr32(unit, addr_of(70, 0x31424), on ? 0xffffffff : 0);
    wr32(unit, addr_of(70, 0x314b8), on ? 0x7f : 0);
#endif
    for (EnableGroup &g : intr_groups) {
        for (uint32_t j = 0; j < g.instances; j++) {
            const uint32_t block = g.blocks != nullptr ? g.blocks[j] : g.first_block + j;
            const uint8_t rtp = SFE_FAM_A(ctx).use_rtp_intr_for_link_bringup != nullptr
                                    ? SFE_FAM_A(ctx).use_rtp_intr_for_link_bringup()
                                    : 0;
            if (rtp != 1 && block == kRtpBlock) g.regs[0].enable = kRtpMaskWithoutRtpLinks;
            write_group(unit, g, j, on);
#ifdef SFE_FAMILY_FE3200
            if (strcmp(g.name, "DCH_BLK") == 0 && fabric_hal_is_kolvane_node_scope() &&
                (kolvane_info_p->pd_card_type == 0x60020204 || kolvane_info_p->pd_card_type == 0x60020205)) {
                for (uint32_t b = 2; b <= 5; b++) {
                    uint32_t v = 0;
                    rd(unit, addr_of(b, 0x40), 4, &v);
                    v &= ~0x70u;
                    wr32(unit, addr_of(b, 0x40), v);
                }
            }
#endif
        }
    }
#ifdef SFE_FAMILY_FE9600
    if (on) {
        for (uint32_t a : {0x41730u, 0x41734u, 0x41738u, 0x4173cu}) wr32(unit, addr_of(127, a), 0xffffffff);
        (void)sdk_call(unit, [&] {
            return bcm_switch_event_control_set(static_cast<int>(unit), BCM_SWITCH_EVENT_DEVICE_INTERRUPT,
                                                {-1, 0, bcmSwitchEventMask}, 0);
        });
        char cmd[128];
        snprintf(cmd, sizeof cmd, "m PAXB_0_PAXB_IC_INTR_PACING_CTRL MIN_DELAY=0x%x DELAY_UNIT=0x%x", 5000, 50);
        (void)sdk_call(unit, [&] { return sh_process_command(static_cast<int>(unit), cmd); });
    }
#endif
    if (on) {
        const std::string path = rooted(kOverride);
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
    if (req == nullptr) return SFE_ERRK_INVALID;
    if (req->port_type != SFE_PORT_TYPE_FABRIC) return req->port_type;
    if (req->link >= kMaxLinks) return SFE_ERRK_INVALID;
    if (enable) {
        clear_mac(unit, req);
        clear_serdes(unit, req);
    }
    mac_masks(unit, req, enable != 0);
    serdes_masks(unit, req, enable != 0);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_A(clear_port_interrupts)(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    if (req == nullptr) return SFE_ERRK_INVALID;
    if (req->port_type != SFE_PORT_TYPE_FABRIC) return req->port_type;
    if (req->link >= kMaxLinks) return SFE_ERRK_INVALID;
    if (req->intr_type == SFE_PORT_INTR_MAC) clear_mac(unit, req);
    if (req->intr_type == SFE_PORT_INTR_SERDES) clear_serdes(unit, req);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_A(control_topo_rtp_interrupts)(uint32_t unit, uint8_t enable) {
    // The topology interrupts' enables: held off while the driver reads the new topology.
    const uint64_t mask = kRtpGeneral + (kClass == SFE_ASIC_CLASS_FE9600 ? 0x4 : 0x40);
    uint32_t v = 0;
    rd(unit, mask, 4, &v);
    v = enable ? v | 3u : v & ~3u;
    wr32(unit, mask, v);
    return 0;
}

#ifdef SFE_FAMILY_FE3200
FABRIC_API uint64_t sfe_fe3200_enable_disable_dch_interrupts(uint32_t unit, uint8_t enable) {
    EnableGroup &g = intr_groups[2];
    for (uint32_t j = 0; j < g.instances; j++) write_group(unit, g, j, enable != 0);
    return g.instances;
}
#endif

FABRIC_API uint32_t SFE_FAM_A(convert_block_id_to_block_inst)(uint32_t block_id) {
#ifdef SFE_FAMILY_FE9600
    return instance_of(block_id);
#else
    (void)block_id;
    return 0;
#endif
}

FABRIC_API void SFE_FAM_A(control_mcast_interrupts)(uint32_t, uint8_t) {}
FABRIC_API void SFE_FAM_A(clear_link_interrupts_MAC)(uint32_t, uint32_t, uint32_t) {}

FABRIC_API uint64_t SFE_FAM_A(set_intrs_injected)(uint32_t, uint64_t, uint32_t *) { return 0; }

FABRIC_API uint8_t SFE_FAM_A(is_any_interrupt_pending)(uint32_t unit) {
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
    const uint32_t reg_no = info->node->parent != nullptr ? static_cast<uint32_t>(info->node->parent->bit) : 0;
    const uint32_t bit = static_cast<uint32_t>(info->node->bit);
    uint32_t link = 0;
    if (block_id >= kMacFirstBlock && block_id <= kMacLastBlock) {
#ifdef SFE_FAMILY_FE9600
        link = instance * 4 + (bit & 3);
        const bool down = reg_no == 1 || reg_no == 2 || reg_no == 4;
        if (down) link_down(unit, link);
        if (reg_no == 2 && bit >= 4 && bit <= 7) {
            sigdet(unit, link);
            optical_tx_event(unit, link);
        }
        if (down) flap(unit, link, 1);
#else
        link = instance * 4 + (bit % 4);
        if (reg_no == 1 || reg_no == 2 || reg_no == 4) {
            link_down(unit, link);
            flap(unit, link, 1);
        }
        if (reg_no == 2 && bit >= 4 && bit <= 7) {
            sigdet(unit, link);
            optical_tx_event(unit, link);
        }
#endif
    } else {
#ifdef SFE_FAMILY_FE9600
        const uint32_t group = reg_no == 0 ? 0 : reg_no - 1;
        if (bit <= 7) {
            link = group * 8 + instance * 8 + (bit & 7);
            sigdet(unit, link);
        } else if (bit == 24 || bit == 25) {
            for (uint32_t i = 0; i < 8; i++) {
                link = instance * 8 + group * 8 + i;
                link_down(unit, link);
                flap(unit, link, 3);
            }
        }
#else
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
#endif
    }
    location(info, result, link);
    return 0;
}

FABRIC_API int SFE_FAM_B(topo_change_hdlr)(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (info == nullptr || result == nullptr || info->user_data == nullptr) return 0;
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    (void)SFE_FAM_A(control_topo_rtp_interrupts)(unit, 0);
    (void)sfe_clear_interrupt_in_hw(info, result);
    (void)sfe_post_lm_intr_event_msg(unit, 2);
    result->status = 1;
    return 0;
}

FABRIC_API uint64_t SFE_FAM_B(read_altop_bmap_register)(uint32_t unit, uint32_t instance, uint64_t *words,
                                                        uint32_t *count) {
    if (count == nullptr) {
        SFE_ASIC_TRC(kTp + 7, "s", "Func %s: p_num_links_affected is NULL \n", __func__);
        return SFE_ERRK_INVALID;
    }
    *count = 0;
    if (unit >= SFE_MAX_UNITS) {
        SFE_ASIC_TRC(kTp + 7, "sd", "Func %s: ASIC %d is Invalid \n", __func__, static_cast<int>(unit));
        return SFE_ERRK_INVALID;
    }
    if (words == nullptr) {
        SFE_ASIC_TRC(kTp + 7, "s", "Func %s: reg_val is NULL\n", __func__);
        return SFE_ERRK_INVALID;
    }
    if (instance >= kDchCount) {
        SFE_ASIC_TRC(kTp + 7, "sd", "Func %s: block_instance %d is Invalid \n", __func__, static_cast<int>(instance));
        return SFE_ERRK_INVALID;
    }
    uint64_t all = 0;
    for (int i = 0; i < 3; i++) {
        uint8_t len = 8;
        words[i] = 0;
        if (uint64_t rc = read_reg(unit, addr_of(kDchSdkBase + instance, kAltoOffsets[i]), &len, &words[i]); rc != 0) {
            SFE_ASIC_TRC(kTp + 8, "sD", "Func %s: sfe_read_register Failed rc = %lld\n", __func__,
                         static_cast<long long>(rc));
            return rc;
        }
        all |= words[i];
    }
    if (all != 0) {
        SFE_ASIC_TRC(kTp + 9, "sdDDDDd",
                     "Func %s: ASIC %d Link Bitmap:[0x%llx 0x%llx 0x%llx] all[0x%llx] block_instance=%d\n", __func__,
                     static_cast<int>(unit), static_cast<unsigned long long>(words[0]),
                     static_cast<unsigned long long>(words[1]), static_cast<unsigned long long>(words[2]),
                     static_cast<unsigned long long>(all), static_cast<int>(instance));
        for (uint32_t i = 0; i < kDchLinks; i++) {
            if ((all >> i) & 1) {
                SFE_ASIC_TRC(kTp + 10, "sdd", "%s: Asic%d Links Affected: %d\n", __func__, static_cast<int>(unit),
                             static_cast<int>(instance * kDchLinks + i));
            }
        }
    }
    return 0;
}

FABRIC_API int SFE_DCH_ALTOP_HDLR(irqm_intr_info_t *info, irqm_cb_result_t *result) {
    if (info == nullptr || result == nullptr || info->user_data == nullptr || info->field == nullptr) return 0;
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    const uint32_t instance = instance_of(IRQM_LEAF_BLOCK(info->field->leaf_id));
    uint64_t w[3] = {0, 0, 0};
    uint32_t count = 0;
    (void)SFE_FAM_B(read_altop_bmap_register)(unit, instance, w, &count);
#ifdef SFE_FAMILY_FE9600
    snprintf(result->action_msg, sizeof result->action_msg, "ASIC %d Link Bitmap:[0x%llx 0x%llx 0x%llx]",
             static_cast<int>(unit), static_cast<unsigned long long>(w[0]), static_cast<unsigned long long>(w[1]),
             static_cast<unsigned long long>(w[2]));
#else
    snprintf(result->action_msg, sizeof result->action_msg, "ASIC %d Link Bitmap:[0x%lx 0x%lx 0x%lx]",
             static_cast<int>(unit), static_cast<unsigned long>(w[0]), static_cast<unsigned long>(w[1]),
             static_cast<unsigned long>(w[2]));
#endif
    const uint64_t all = w[0] | w[1] | w[2];
    if (all == 0) return 0;
    for (uint32_t i = 0; i < kDchLinks; i++) {
        if ((all >> i) & 1) link_down(unit, instance * kDchLinks + i);
    }
    return 0;
}

FABRIC_API uint64_t SFE_FAM_B(update_leaf_id_interrupt_id_table)(uint32_t unit) {
    for (uint32_t i = 0; i < SFE_FAM_A(leaf_id_node_map_size); i++) {
        const sfe_leaf_id_node_map_t &e = SFE_FAM_A(leaf_id_node_maps)[i];
        const uint32_t block_id = IRQM_LEAF_BLOCK(e.leaf_id), field = IRQM_LEAF_FIELD(e.leaf_id);
        const uint32_t bit = static_cast<uint32_t>(e.node->bit);
        const uint64_t status = static_cast<const irqm_reg_desc_t *>(e.node->parent->desc)->status_addr;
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
        if (block_id < 255 && field < 255) SFE_FAM_B(intr_leaf_id_interrupt_id_table)[block_id * 255 + field] = id;
    }
    return 0;
}

FABRIC_API int32_t SFE_FAM_A(get_interrupt_id_from_table)(uint32_t block_id, uint32_t field) {
    if (block_id >= 255 || field >= 255) return -1;
    return SFE_FAM_B(intr_leaf_id_interrupt_id_table)[block_id * 255 + field];
}

FABRIC_API uint64_t SFE_FAM_A(clear_block_level_intr)(void *, int) { return 0; }

// ---- FIFO depth and DCH pipe checks ---------------------------------------------------------

FABRIC_API uint64_t SFE_FAM_B(dch_get_used_pipe_bmp)(int unit, int instance, uint8_t *bitmap) {
    if (unit < 0 || unit >= 37) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: ASIC %d is Invalid \n", __func__, unit);
        return SFE_ERRK_INVALID;
    }
    if (bitmap == nullptr) {
        SFE_ASIC_TRC(kTp + 12, "s", "Func %s: used_pipe_bmp is NULL\n", __func__);
        return SFE_ERRK_INVALID;
    }
    *bitmap = 0;
    if (instance < 0 || static_cast<uint32_t>(instance) >= kDchCount) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: block_instance %d is Invalid \n", __func__, instance);
        return SFE_ERRK_INVALID;
    }
    const uint64_t a = addr_of(kDchSdkBase + static_cast<uint32_t>(instance), kPipeSeparation);
    uint32_t v = 0;
    uint8_t len = 4;
    if (uint64_t rc = sfe_read_register(static_cast<uint8_t>(unit), a, &len, &v, kClass); rc != 0) {
        SFE_ASIC_TRC(kTp + 13, "sD", "Func %s: sfe_read_register Failed. rc = 0x%llx\n", __func__,
                     static_cast<unsigned long long>(rc));
        return rc;
    }
    for (int i = 0; i < 8; i++) *bitmap |= static_cast<uint8_t>(1u << ((v >> (2 * i)) & 3));
    SFE_ASIC_TRC(kTp + 14, "sdddDd",
                 "Func %s: ASIC %d pipe_separation_reg [0x%x] block_instance=%d reg_addr=0x%llx used_pipe_bmp = 0x%x\n",
                 __func__, unit, v, instance, static_cast<unsigned long long>(a), *bitmap);
    return 0;
}

FABRIC_API uint64_t SFE_FAM_B(read_fifos_depth_type)(int unit, int instance, uint32_t *words) {
    if (unit < 0 || unit >= 37) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: ASIC %d is Invalid \n", __func__, unit);
        return SFE_ERRK_INVALID;
    }
    if (words == nullptr) {
        SFE_ASIC_TRC(kTp + 12, "s", "Func %s: reg_val is NULL\n", __func__);
        return SFE_ERRK_INVALID;
    }
    if (instance < 0 || static_cast<uint32_t>(instance) >= kDchCount) {
        SFE_ASIC_TRC(kTp + 12, "sd", "Func %s: block_instance %d is Invalid \n", __func__, instance);
        return SFE_ERRK_INVALID;
    }
    const uint64_t offs[2] = {kDepth0, kDepth1};
    for (int i = 0; i < 2; i++) {
        uint8_t len = 4;
        words[i] = 0;
        uint64_t rc =
            sfe_read_register(static_cast<uint8_t>(unit),
                              addr_of(kDchSdkBase + static_cast<uint32_t>(instance), offs[i]), &len, &words[i], kClass);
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
        if (((bitmap >> p) & 1) == 0) continue;
        const uint32_t f0 = (d0 >> (9 * p)) & 0x1ff, f1 = (d1 >> (9 * p)) & 0x1ff;
        if (f0 <= 7 || f1 <= 7 || (f0 & 3) != 0 || (f1 & 3) != 0) *illegal = 1;
        sum0 += f0;
        sum1 += f1;
    }
    if (sum0 > 384 || sum1 > 384) *illegal = 1;
    SFE_ASIC_TRC(kTp + 16, "sdddd", "Func %s: used_pipe_bmp = 0x%x depth_type = [0x%x 0x%x] illegal_size = %d\n",
                 __func__, bitmap, d0, d1, *illegal);
}

// ---- Dynamic handling and the corrective-action mapping -------------------------------------

FABRIC_API int SFE_FAM_B(brcm_special_intr_hdlr_cb)(uint32_t unit, uint32_t interrupt_id, uint32_t instance,
                                                    uint8_t threshold_state) {
#ifdef SFE_FAMILY_FE9600
    SFE_ASIC_TRC(kTp + 17, "dddd", "Unit %d: Special handling of interrupt id %d, blk inst %d, state %d\n",
                 static_cast<int>(unit), static_cast<int>(interrupt_id), static_cast<int>(instance),
                 static_cast<int>(threshold_state));
#endif
    soc_interrupt_cb_info_t rec;
    memset(&rec, 0, sizeof rec);
    if (int rv = soc_interrupt_info_func_cb_get(static_cast<int>(unit), static_cast<int>(interrupt_id), &rec);
        rv != 0) {
        return rv;
    }
    soc_handle_interrupt_func f = threshold_state != 0 ? rec.func_arr_recurring_action : rec.func_arr;
    if (f == nullptr) return -1;
    return f(static_cast<int>(unit), static_cast<int>(instance), interrupt_id, nullptr);
}

FABRIC_API uint64_t SFE_FAM_A(brcm_special_intr_hdlr_cb)(uint32_t unit, uint32_t interrupt_id, uint32_t instance,
                                                         uint8_t threshold_state) {
    if (is_fifo_id(interrupt_id)) {
        SFE_ASIC_TRC(kTp + 18, "sdd", "Func %s: unit = %d interrupt_id = %d \n", __func__, static_cast<int>(unit),
                     static_cast<int>(interrupt_id));
        return 0;
    }
    return static_cast<uint64_t>(
        static_cast<int64_t>(SFE_FAM_B(brcm_special_intr_hdlr_cb)(unit, interrupt_id, instance, threshold_state)));
}

FABRIC_API uint64_t SFE_FAM_B(drv_dynamic_handling)(void *intr_info, void *cb_result, uint32_t *action) {
    auto *info = static_cast<irqm_intr_info_t *>(intr_info);
    auto *result = static_cast<irqm_cb_result_t *>(cb_result);
    if (info == nullptr || result == nullptr || action == nullptr || info->user_data == nullptr ||
        info->field == nullptr) {
        return SFE_ERRK_INVALID;
    }
    const uint32_t unit = *static_cast<const uint32_t *>(info->user_data);
    if (unit >= SFE_MAX_UNITS) return SFE_ERRK_INVALID;
    sfe_device_ctx_t *dev = &kolvane_info_p->device[unit];
    const uint32_t leaf = info->field->leaf_id;
    const uint32_t block_id = IRQM_LEAF_BLOCK(leaf), field = IRQM_LEAF_FIELD(leaf);
    const uint32_t instance = instance_of(block_id);
    const int32_t id = SFE_FAM_A(get_interrupt_id_from_table)(block_id, field);
    if (id == -1) {
        SFE_ASIC_TRC(kTp + 19, "ddddd",
                     SFE_STR(SFE_FAM_B(drv_dynamic_handling)) ": Invalid interrupt_id - ASIC %d - leaf_d = 0x%x, block_id = %d, block_instance = %dinterrupt_id = %d\n\n",
                     static_cast<int>(unit), leaf, static_cast<int>(block_id), static_cast<int>(instance), id);
        return SFE_ERRK_INVALID;
    }
    *action = 9;
    if (!is_fifo_id(static_cast<uint32_t>(id))) {
        if (info->field->class_code > 2) return 0;
        const int rc = SFE_FAM_B(brcm_special_intr_hdlr_cb)(unit, static_cast<uint32_t>(id), instance, 0);
        if (rc != 0) {
            *action = 11;
            snprintf(result->action_msg, sizeof result->action_msg, "Table:INVALID Action: %s", "PON-Reset");
        } else {
            *action = dev->dyn_action;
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
    if (illegal) *action = 10;
    return 0;
}

FABRIC_API uint32_t SFE_FAM_B(intr_map_corrective_action)(int sdk_action, uint32_t *action, void *info,
                                                          uint32_t *fgid) {
#ifdef SFE_FAMILY_FE9600
    SFE_ASIC_TRC(kTp + 22, "d", "Corrective action %d\n\n", sdk_action);
#else
    SFE_ASIC_TRC(kTp + 22, "d", "Corrective action %d\n", sdk_action);
#endif
    if (action == nullptr) return 1;
    if (sdk_action == 25) {
        *action = 10;
    } else if (sdk_action == 65) {
        if (info == nullptr || fgid == nullptr) {
            *action = 11;
        } else {
            const uint32_t *w = static_cast<const uint32_t *>(info);
            *fgid = w[1] * 32768 + w[3];
            *action = 0;
        }
    } else if (sdk_action == 9) {
        *action = 11;
    } else {
#ifdef SFE_FAMILY_FE3200
        *action = 0;
#endif
    }
    return 1;
}

FABRIC_API uint64_t SFE_FAM_A(map_corrective_action)(uint32_t, void *) { return 0; }

}  // extern "C"
