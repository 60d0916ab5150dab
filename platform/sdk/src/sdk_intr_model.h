// Inside the simulated SDK: the interrupt map generated from chips/*.intr
// (intrgen.py), the hooks of the register file into it, and the interrupt
// state the device model keeps (sdk_intr_model.cc) and the SDK's interrupt
// calls read and change (sdk_intr.cc).
#ifndef SDK_INTR_MODEL_H
#define SDK_INTR_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk_model.h"
#include "sdk_soc.h"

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
// Call under the model lock: the unit's registers (every unit's, -1) changed
// but through intr_stored: reloaded, or their description changed.
void intr_reloaded(int unit);
// After a write of an interrupt register: raises the unit's line when it rose. Call without assumptions on the lock.
void intr_after_write(int unit);
// Clears every interrupt status bit of the unit (stuck ones stay). Call under the model lock.
SDK_MODEL_API void intr_clear_all(int unit);
// What an address is in a family's map and of which register.
struct IntrAt {
    IntrKind kind;
    int reg;
};

// A family's map, indexed.
struct IntrIndex {
    const IntrFamily *family = nullptr;
    std::unordered_map<uint64_t, IntrAt> at;   // every address of the map: a status, else mask, else test
    std::map<std::string, int> leaves;         // name -> field
    std::map<std::pair<int, int>, int> by_id;  // (id, instance) -> field
    std::map<std::tuple<uint32_t, uint64_t, int>, int> by_place;  // (SDK block, byte offset, bit) -> field
    std::map<int, std::vector<int>> children;                     // register -> child registers
    std::map<int, int> first_field_of_id;
    std::multimap<std::pair<int, int>, int> by_link;  // (link role, link) -> fields
    std::vector<int> topology;                        // the topology fields
};

struct IntrAction {
    int action;
    std::string text;
    bool has_text;
    uint32_t words[4];
};

struct IntrUnit {
    std::map<uint64_t, uint32_t> stuck;  // status register -> bits
    std::set<uint64_t> set_status;       // status registers holding a bit
    bool line = false;
    uint32_t raised = 0;
    uint32_t clears_one = 0, clears_all = 0;
    bool sdk_masked = false;
    bool batch = false;  // line updates held while many registers change
    // The registers the last walk of the line looked at (those holding a bit
    // and their parents), and whether they have kept their values since: a
    // write of any other leaves the line as it was.
    std::vector<char> path;
    bool walked = false;
    std::map<int, IntrAction> actions;  // field -> next action
    std::map<int, int> handler_rc;      // field -> next result
};

// Under the model's lock (model_mutex), which the register file holds when it calls in.
struct IntrState {
    std::map<std::string, IntrIndex> indexes;
    IntrUnit units[SOC_MAX_NUM_DEVICES];
};

// The interrupt state of every unit; the map of the unit's family (null
// without the unit or a map); a 32-bit register write as the driver's.
SDK_MODEL_API IntrState &intr_state();
SDK_MODEL_API const IntrIndex *intr_unit_index(int unit);
SDK_MODEL_API void intr_write32(int unit, uint64_t addr, uint32_t v);
// Forgets the state of every unit (sdk_test_reset), or of one removed unit.
void intr_reset(int unit);
// Call under the model lock: sets the fields of the links that went up or
// down, of those whose light came or went, and the topology field when
// topology is set; raises the line when anything was set.
void intr_links_changed(int unit, const std::vector<uint32_t> &updown, const std::vector<uint32_t> &signal,
                        bool topology);

}  // namespace sdk

#endif
