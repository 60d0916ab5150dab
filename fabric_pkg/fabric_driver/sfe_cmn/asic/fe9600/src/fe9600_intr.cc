// fe9600: the interrupt enable groups of the device, the interrupt masks and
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
// The range of block ids that interrupt_link takes as MACs: 48 values, one per FMAC. They are not
// the block numbers used in register addresses, which start at kMacSdk.
constexpr uint32_t kMacFirstBlock = 11, kMacLastBlock = 58;
// First FMAC and FSRD block in register addresses. An FMAC serves four links and an FSRD eight, so
// link 191 is in FMAC block 12 + 47 = 59 and FSRD block 60 + 23 = 83.
constexpr uint32_t kMacSdk = 12, kSrdSdk = 60;

// A row gives the name, the register, its length in bytes and the mask value. The register is a
// word number, which the per-link code below shifts left by 2 for the address: 0x10 becomes 0x40.
EnableReg eci_regs[] = {{"Interrupt Mask", 0x10, 4, 0, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0, 0}};
EnableReg occg_regs[] = {{"Interrupt Mask", 0x10, 4, 0x1, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcml_regs[] = {{"Interrupt Mask", 0x10, 4, 0xfff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
EnableReg dcml2_regs[] = {{"Interrupt Mask", 0x10, 4, 0xfff, 0}, {"Ecc Interrupt Mask", 0x17, 4, 0x7, 0}};
// The masks 1 to 8 are 0 here because their bits belong to single links, which mac_masks opens one
// at a time. The first two values are the ones mac_masks writes again when it enables a link, so
// both places must agree.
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
// The quad mask stays 0 here and is opened per link by serdes_masks, which also repeats the other
// two values.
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
// These are byte offsets, not word numbers; interrupts_before and interrupts_after use the same
// four addresses unshifted.
EnableReg cmic_regs[] = {{"Chip interrupt enable 0", 0x41730, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 1", 0x41734, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 2", 0x41738, 4, 0xffffffff, 0},
                         {"Chip interrupt enable 3", 0x4173c, 4, 0xffffffff, 0}};
// The numbers after the name include the instance count and the first block: 48 FMACs from 12 end
// at 59, and 24 FSRDs from 60 end at 83. They must match kMacSdk and kSrdSdk above. The DCMLs form
// two groups because their blocks, 3 to 6 and 8 to 11, are not contiguous.
EnableGroup groups[] = {
    SFE_GROUP("ECI_BLK", 2, 1, 0, eci_regs),     SFE_GROUP("OCCG_BLK", 2, 1, 1, occg_regs),
    SFE_GROUP("DCML_BLK1", 2, 4, 3, dcml_regs),  SFE_GROUP("DCML_BLK2", 2, 4, 8, dcml2_regs),
    SFE_GROUP("FMAC_BLK", 2, 48, 12, fmac_regs), SFE_GROUP("FSRD_BLK", 2, 24, 60, fsrd_regs),
    SFE_GROUP("RTP_BLK", 2, 1, 86, rtp_regs),    SFE_GROUP("MCT_BLK", 2, 1, 87, mct_regs),
    SFE_GROUP("QRH_BLK", 2, 8, 88, qrh_regs),    SFE_GROUP("DCH_BLK", 2, 8, 96, dch_regs),
    SFE_GROUP("CCH_BLK", 2, 8, 104, cch_regs),   SFE_GROUP("LCM_BLK", 2, 8, 112, lcm_regs),
    SFE_GROUP("CMIC_BLK", 1, 1, 127, cmic_regs),
};

}  // namespace

// The span refers to the one static table of this file, with no copy per unit, so a change made
// through it is seen by all later users.
std::span<EnableGroup> enable_groups() { return groups; }

// Each of the eight lane masks is read, changed in this link's bits and written back, because four
// links share a block. Link 13, for example, is lane 1 of block 12 + 3 = 15.
void mac_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 0, "ddddd", "Unit %d: Enable (%d) intr FMAC %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), enable ? 1 : 0, static_cast<int>(link / 4), static_cast<int>(link),
                 static_cast<int>(lane));
    // Word numbers of the masks 1 to 8 in fmac_regs, in the same order; 0x101 becomes byte offset
    // 0x404. The cases on r below depend on this order.
    static const uint32_t offs[8] = {0x101, 0x104, 0x107, 0x10a, 0x10d, 0x110, 0x113, 0x116};
    for (uint32_t r = 0; r < 8; r++) {
        const uint64_t a = addr_of(block, static_cast<uint64_t>(offs[r]) << 2);
        uint64_t v = 0;
        rd(unit, a, 8, &v);
        // The fifth mask (0x10d) depends on the speed: at 53125 the whole register is written as
        // 0, for enable and disable alike; at other speeds just the lane's bit changes.
        if (r == 4) {
            v = req->speed == 53125 ? 0 : set_bits(v, 1ull << lane, enable);
        } else if (r == 7) {
            // Three groups of four bits, one bit per lane in each: lane 1 gives bits 1, 5 and 9,
            // or 0x222.
            v = set_bits(v, (1ull << lane) | (1ull << (lane + 4)) | (1ull << (lane + 8)), enable);
        } else if (r == 2) {
            // Just the lane's first bit is changed here. The one at lane + 4, which clear_mac does
            // include for this register, keeps the value read.
            v = set_bits(v, 1ull << lane, enable);
        } else {
            // Two groups of four bits: lane 1 gives bits 1 and 5, or 0x22.
            v = set_bits(v, (1ull << lane) | (1ull << (lane + 4)), enable);
        }
        wr(unit, a, 8, &v);
        SFE_ASIC_TRC(kTp + 1, "DD", "Write: reg 0x%llx, val 0x%llx\n", static_cast<unsigned long long>(a),
                     static_cast<unsigned long long>(v));
    }
    // The block's own masks are shared by its four links. They are therefore written whole on
    // enable and left alone on disable, where the other links may still need them.
    if (enable) {
        uint64_t ecc = 0x7, mask = 0x1e1ff;
        wr(unit, addr_of(block, 0x17 << 2), 4, &ecc);
        wr(unit, addr_of(block, 0x10 << 2), 8, &mask);
    }
}

// Works like mac_masks, but with eight links to a block and one register for them all: link 13 is
// lane 5 of block 60 + 1 = 61.
void serdes_masks(uint32_t unit, const sfe_port_intr_ctrl_t *req, bool enable) {
    const uint32_t link = req->link;
    const uint32_t block = kSrdSdk + link / 8, lane = link % 8;
    SFE_ASIC_TRC(kTp + 2, "dddddd", "Unit %d: Enable (%d) intr FSRD %d, quad %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), enable ? 1 : 0, static_cast<int>(link / 8), 0, static_cast<int>(link),
                 static_cast<int>(lane));
    const uint64_t a = addr_of(block, 0x101 << 2);
    uint32_t v = 0;
    rd(unit, a, 4, &v);
    // The lane has one bit in each of three groups of eight: lane 5 gives bits 5, 13 and 21. Bits
    // 24 and 25 belong to no lane; interrupt_link takes them as an event of all eight links.
    const uint32_t bits = (1u << lane) | (1u << (lane + 8)) | (1u << (lane + 16)) | (1u << 24) | (1u << 25);
    v = enable ? v | bits : v & ~bits;
    wr(unit, a, 4, &v);
    SFE_ASIC_TRC(kTp + 3, "Dd", "Write: reg 0x%llx, val 0x%x\n", static_cast<unsigned long long>(a), v);
    if (enable) {
        uint32_t m = 0;
        rd(unit, addr_of(block, 0x10 << 2), 4, &m);
        // Same values as in fsrd_regs. These masks cover the whole block, so a disable does not
        // touch them.
        wr32(unit, addr_of(block, 0x10 << 2), 0x3);
        wr32(unit, addr_of(block, 0x17 << 2), 0x7);
    }
}

// Covers the same lanes as mac_masks but in the status registers. SFE_PORT_INTR_NO_MUTEX in
// intr_type is handed on to every register access here, for a caller that must not take the mutex
// again.
void clear_mac(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link, block = kMacSdk + link / 4, lane = link % 4;
    SFE_ASIC_TRC(kTp + 4, "ddddd", "Unit %d: clear intr FMAC %d, link no %d, link offset %d, mutex %d\n",
                 static_cast<int>(unit), static_cast<int>(link / 4), static_cast<int>(link), static_cast<int>(lane),
                 nm ? 0 : 1);
    for (uint32_t r = 0; r < 8; r++) {
        // Status and mask registers alternate in steps of three, the status one word below its
        // mask: r = 4 gives 0x10c, whose mask is 0x10d.
        const uint64_t a = addr_of(block, static_cast<uint64_t>(0x100 + 3 * r) << 2);
        const uint32_t bits = r == 4   ? 1u << lane
                              : r == 7 ? (1u << lane) | (1u << (lane + 4)) | (1u << (lane + 8))
                                       : (1u << lane) | (1u << (lane + 4));
        uint32_t v = 0;
        rd(unit, a, 4, &v, nm);
        // The lane's bits are added to what was read, so other bits found set are written back as
        // 1 too.
        v |= bits;
        wr(unit, a, 4, &v, nm);
    }
}

// Uses the status register 0x100, one word below the quad mask of serdes_masks, with the same bit
// layout; the mutex flag works as in clear_mac.
void clear_serdes(uint32_t unit, const sfe_port_intr_ctrl_t *req) {
    const bool nm = (req->intr_type & SFE_PORT_INTR_NO_MUTEX) != 0;
    const uint32_t link = req->link;
    const uint32_t block = kSrdSdk + link / 8, lane = link % 8;
    SFE_ASIC_TRC(kTp + 5, "ddddd", "Unit %d: clr intr FSRD %d, quad %d, link no %d, link offset %d\n",
                 static_cast<int>(unit), static_cast<int>(link / 8), 0, static_cast<int>(link), static_cast<int>(lane));
    const uint64_t a = addr_of(block, 0x100 << 2);
    const uint32_t bits = (1u << lane) | (1u << (lane + 8)) | (1u << (lane + 16)) | (1u << 24) | (1u << 25);
    uint32_t v = 0;
    rd(unit, a, 4, &v, nm);
    v |= bits;
    wr(unit, a, 4, &v, nm);
}

// When switching off, the four chip-level enables are closed here. When switching on nothing is
// done at this point, as interrupts_after opens them once the block masks are in place.
void interrupts_before(uint32_t unit, bool on) {
    if (!on) {
        for (uint32_t a : {0x41730u, 0x41734u, 0x41738u, 0x4173cu}) wr32(unit, addr_of(127, a), 0);
    }
}

// This family needs no extra step after a group's registers are written.
void group_written(uint32_t, const EnableGroup &) {}

// Does nothing when switching off. When switching on, the results of the two SDK calls are
// dropped, so a failure there does not stop the interrupts from being enabled.
void interrupts_after(uint32_t unit, bool on) {
    if (on) {
        for (uint32_t a : {0x41730u, 0x41734u, 0x41738u, 0x4173cu}) wr32(unit, addr_of(127, a), 0xffffffff);
        (void)sdk_call(unit, [&] {
            return bcm_switch_event_control_set(static_cast<int>(unit), BCM_SWITCH_EVENT_DEVICE_INTERRUPT,
                                                {-1, 0, bcmSwitchEventMask}, 0);
        });
        char cmd[128];
        // The values are formatted in hex, as the shell command receives them: MIN_DELAY=0x1388
        // and DELAY_UNIT=0x32.
        snprintf(cmd, sizeof cmd, "m PAXB_0_PAXB_IC_INTR_PACING_CTRL MIN_DELAY=0x%x DELAY_UNIT=0x%x", 5000, 50);
        (void)sdk_call(unit, [&] { return sh_process_command(static_cast<int>(unit), cmd); });
    }
}

// Turns an interrupt's place into a link and raises the link events that go with it. Any block id
// outside the MAC range is handled as a SerDes, so callers must pass nothing but these two kinds.
uint32_t interrupt_link(uint32_t unit, uint32_t block_id, uint32_t instance, uint32_t reg_no, uint32_t bit) {
    uint32_t link = 0;
    if (block_id >= kMacFirstBlock && block_id <= kMacLastBlock) {
        // The lane bits repeat in groups of four, so the low two bits of the bit number give the
        // lane: instance 3, bit 5 is link 13.
        link = instance * 4 + (bit & 3);
        // For these registers the link is reported down first and the flap is recorded last, after
        // any signal-detect and optical events.
        const bool down = reg_no == 1 || reg_no == 2 || reg_no == 4;
        if (down) link_down(unit, link);
        if (reg_no == 2 && bit >= 4 && bit <= 7) {
            sigdet(unit, link);
            optical_tx_event(unit, link);
        }
        if (down) flap(unit, link, 1);
    } else {
        // Registers 0 and 1 both give group 0, and later ones move on by eight links each.
        // Instance 2, register 1, bit 3 is link 16 + 3 = 19.
        const uint32_t group = reg_no == 0 ? 0 : reg_no - 1;
        if (bit <= 7) {
            link = group * 8 + instance * 8 + (bit & 7);
            sigdet(unit, link);
        } else if (bit == 24 || bit == 25) {
            // The event concerns the whole SerDes, so all eight links are taken down. The return
            // value is then the last of them, such as 23 for instance 2.
            for (uint32_t i = 0; i < 8; i++) {
                link = instance * 8 + group * 8 + i;
                link_down(unit, link);
                flap(unit, link, 3);
            }
        }
    }
    // A SerDes bit that matches neither case also ends here with 0, the same value as for link 0.
    return link;
}

// The three words are printed in index order, and snprintf cuts the text to the size of
// action_msg.
void altop_message(irqm_cb_result_t *result, uint32_t unit, const uint64_t w[3]) {
    snprintf(result->action_msg, sizeof result->action_msg, "ASIC %d Link Bitmap:[0x%llx 0x%llx 0x%llx]",
             static_cast<int>(unit), static_cast<unsigned long long>(w[0]), static_cast<unsigned long long>(w[1]),
             static_cast<unsigned long long>(w[2]));
}

}  // namespace sfe_asic
