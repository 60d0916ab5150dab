// Inside the simulated SDK: the interrupt map generated from chips/*.intr
// (intrgen.py), and the hooks of the register file into it.
#ifndef SDK_INTR_MODEL_H
#define SDK_INTR_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace sdk {

struct IntrReg {
    uint64_t status;
    uint64_t mask;
    uint64_t test;  // 0: none
    int parent;     // index of the parent register, -1 top level
    int bit;        // in the parent
};

struct IntrField {
    const char *name;  // "FSRD_9.Fsrd_Quad_Interrupt_Register.FsrdNSyncStatusChanged_I0"
    int reg;
    int bit;
    int id;        // the SDK's interrupt id
    int instance;  // block instance
    int class_code;
    int sdk_action;  // what the SDK's handling reports, 0 none
    int link_role;   // IntrLinkRole: what change of a link sets it
    int link;        // the link of an up/down or signal field, else -1
};

enum IntrLinkRole { kLinkNone = 0, kLinkUpDown = 1, kLinkSignal = 2, kLinkTopology = 3 };

struct IntrFamily {
    const char *name;
    const IntrReg *regs;
    size_t reg_count;
    const IntrField *fields;
    size_t field_count;
};

extern const IntrFamily kIntrFamilies[];
extern const size_t kIntrFamilyCount;

// What an address is in the unit's interrupt map.
enum IntrKind { kIntrNone = 0, kIntrStatus, kIntrMask, kIntrTest };
// Call under the model lock. The kind of addr; for a test register, *target is its status register.
IntrKind intr_kind(int unit, uint64_t addr, uint64_t *target);
// Call under the model lock: ORs into value (low 32 bits) the stuck and pending-child bits of a status register.
void intr_adjust_read(int unit, uint64_t addr, uint8_t *buf, uint32_t len);
// Call under the model lock: a register of the unit now holds a value (nonzero or not).
void intr_stored(int unit, uint64_t addr, bool nonzero);
// After a write of an interrupt register: raises the unit's line when it rose. Call without assumptions on the lock.
void intr_after_write(int unit);
// Clears every interrupt status bit of the unit (stuck ones stay). Call under the model lock.
void intr_clear_all(int unit);
// Forgets the state of every unit (sdk_test_reset), or of one removed unit.
void intr_reset(int unit);
// Call under the model lock: sets the fields of the links that went up or
// down, of those whose light came or went, and the topology field when
// topology is set; raises the line when anything was set.
void intr_links_changed(int unit, const std::vector<uint32_t> &updown, const std::vector<uint32_t> &signal,
                        bool topology);

}  // namespace sdk

#endif
