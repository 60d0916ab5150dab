// Inside the simulated SDK: the chip descriptions, the per-unit devices,
// the hardware table and injected failures. The device model (libsdk_model)
// defines these. The ones marked SDK_MODEL_API are the API library's view of
// the model's C calls (sdk_model_api.h): libsdk defines them over those
// calls (sdk_model_view.cc), the model over its own state. The rest stay
// inside the model. Neither library exports a name of them.
#ifndef SDK_MODEL_H
#define SDK_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk_model_api.h"
#include "sdk_soc.h"

// A C++ name libsdk reaches through a C call of the model; hidden in both libraries.
#define SDK_MODEL_API

namespace sdk {

// Generated from chips/*.chip (chipgen.py); each table ends with a null or zero row.
struct ChipReg {
    const char *name;
    uint32_t id;
    uint64_t addr;
    uint32_t width;  // bits
    uint32_t flags;  // SDK_REG_*
    uint64_t reset;
    uint64_t forces;  // address of the register a write raises bits in, 0 none
};

struct ChipMem {
    const char *name;
    uint32_t id;
    uint32_t entries;
    uint32_t words;
};

struct ChipBoard {
    uint32_t pd_card_type;
    uint32_t asics;
    uint16_t dev_id;
    uint16_t rev_id;
};

struct ChipFamily {
    const char *name;
    uint32_t asic_class;
    uint32_t max_links;
    const uint16_t *devices;
    size_t device_count;
    const ChipBoard *boards;
    size_t board_count;
    const ChipReg *regs;
    size_t reg_count;
    const ChipMem *mems;
    size_t mem_count;
};

extern const ChipFamily kChipFamilies[];
extern const size_t kChipFamilyCount;

// The family of a device id, or null.
const ChipFamily *family_by_device(uint16_t dev_id);

struct RegDef {
    std::string name;
    uint32_t id;
    uint64_t addr;
    unsigned width;  // bits
    uint32_t flags;
    uint64_t reset;
    uint64_t forces;
    bool derived = false;  // a read shows the hardware table's links (link::derive), set by the model
    uint32_t bytes() const { return (width + 7) / 8; }
};

struct MemDef {
    std::string name;
    uint32_t id;
    uint32_t entries;
    uint32_t words;
};

// What a unit's SDK initialisation has set up (sdk_bcm.cc): the init chain,
// ports, module, PHY store, fabric settings and the recorded tuning calls.
struct PhyTx {
    int pre2, pre, main, post, post2, post3, amp, drivermode, tap_mode, signalling_mode;
};
struct PortResource {
    uint32_t flags;
    int port, physical_port, speed, fec_type, phy_lane_config, link_training, lanes;
};
struct UnitInit {
    bool reset_done = false;  // soc_reset_init
    bool soc_done = false;    // soc_misc_init or soc_init
    bool bcm_done = false;    // bcm_init
    uint32_t soc_inits = 0;   // soc_init calls (chip re-initialisations)
    uint32_t bcm_inits = 0;
    int modid = -1;
    std::map<int, bool> module_enabled;  // module id -> enabled
    std::map<int, bool> port_enabled;
    std::map<std::pair<int, int>, uint32_t> phy_control;  // (port, type)
    std::map<int, PhyTx> phy_tx;
    std::map<int, PortResource> resource;
    std::map<int, int> fabric_control;
    std::map<std::pair<int, int>, int> link_control;  // (link, type)
    std::map<std::pair<int, int>, int> phy_faults;    // (port, type) -> injected result
    std::vector<std::string> calls;                   // tuning calls, as text
    bool scache_registered = false;
    // The fabric tables (sdk_fabric.cc): link lists by local destination word,
    // module groups by group word, reach masks a test set by module id.
    std::map<int, std::vector<int>> link_topology;
    std::map<int, std::vector<int>> modid_groups;
    std::map<int, std::vector<uint8_t>> reach;
    uint32_t link_topology_sets = 0;
};

// Runs f on the unit's initialisation state under the model lock, with the
// unit's family (null for none) and its hardware-table record (-1 none);
// SDK_E_UNIT without the unit, else f's result.
SDK_MODEL_API int with_unit(int unit, const std::function<int(UnitInit &, const ChipFamily *, int)> &f);

// The injected result of a call on unit, or 0 when it runs normally.
SDK_MODEL_API int fault(const char *call, int unit);

// Lookups in the description of the unit's device (the test description
// first, then its family); false when absent or without the unit.
SDK_MODEL_API bool reg_by_name(int unit, const std::string &name, RegDef *out);
SDK_MODEL_API bool reg_by_id(int unit, uint32_t id, RegDef *out);
SDK_MODEL_API bool mem_by_name(int unit, const std::string &name, MemDef *out);
SDK_MODEL_API bool mem_by_id(int unit, uint32_t id, MemDef *out);

// Register access with the register's behaviour (sdk_hw.h). The 64-bit
// forms move the low 8 bytes (fewer for a narrower register).
SDK_MODEL_API int reg_read(int unit, uint64_t addr, uint64_t *value);
SDK_MODEL_API int reg_write(int unit, uint64_t addr, uint64_t value);
SDK_MODEL_API int reg_read_bytes(int unit, uint64_t addr, uint8_t *buf, uint32_t len);
SDK_MODEL_API int reg_write_bytes(int unit, uint64_t addr, const uint8_t *buf, uint32_t len);
// As reg_read_bytes, without the pending-child and stuck bits of an interrupt status register.
SDK_MODEL_API int reg_read_bytes_unadjusted(int unit, uint64_t addr, uint8_t *buf, uint32_t len);
// Memory entries; 0, or SDK_E_UNIT / SDK_E_BADID / SDK_E_PARAM.
SDK_MODEL_API int mem_read(int unit, uint32_t id, uint32_t index, std::vector<uint32_t> *words);
SDK_MODEL_API int mem_write(int unit, uint32_t id, uint32_t index, const std::vector<uint32_t> &words);
// count entries from index into out, one lock and lookup for them all.
SDK_MODEL_API int mem_read_range(int unit, uint32_t id, uint32_t index, uint32_t count, void *out);
// count entries from index, each of words words taken in turn from src (the
// rest of each entry cleared), one lock and lookup for them all; nothing
// written when words exceed an entry or the range the memory (SDK_E_PARAM).
SDK_MODEL_API int mem_write_range(int unit, uint32_t id, uint32_t index, uint32_t count, const void *src,
                                  uint32_t words);

// The model's lock (recursive), held by every access of the register file;
// the model's own code takes it directly, libsdk's through a ModelLock.
std::recursive_mutex &model_mutex();
struct ModelLock {
    ModelLock() { sdk_model_lock(); }
    ~ModelLock() { sdk_model_unlock(); }
    ModelLock(const ModelLock &) = delete;
    ModelLock &operator=(const ModelLock &) = delete;
};

// The lowest existing unit, or -1.
SDK_MODEL_API int first_unit();
// Appends a command line to the unit's shell history.
SDK_MODEL_API void shell_record(int unit, const std::string &line);
// The registers and memories that describe the unit's device, by address and id.
SDK_MODEL_API std::vector<RegDef> unit_regs(int unit);
SDK_MODEL_API std::vector<MemDef> unit_mems(int unit);
// Marks the unit's fabric shell commands set up; 0 or SDK_E_UNIT.
SDK_MODEL_API int shell_fabric_init(int unit);

// The device table beneath soc_cm_* (sdk_soc.cc). Call these under the
// model lock. Creates the unit's device (its family by device id, bound to
// the hardware table) and hands out its control record: 0, or SDK_E_EXISTS.
SDK_MODEL_API int device_create(int unit, uint16_t dev_id, uint16_t rev_id, void *cookie, soc_control_t **control);
// Records the device-access operations of the unit; 0 or SDK_E_UNIT.
SDK_MODEL_API int device_init(int unit, const soc_cm_device_vectors_t *vectors);
// Removes the unit's device, its interrupt state and link watch; 0 or SDK_E_UNIT.
SDK_MODEL_API int device_destroy(int unit);

// The hardware table (sdk_hw_table.cc).
namespace hw {
// The record of ASIC asic of the card of $FABRIC_NODE with this device id, or -1.
int bind(uint32_t asic, uint16_t dev_id);
// Generation of the links of the mapped table: moves with every port or power change; 0 without a table.
uint32_t link_generation();
// Generation of the record (moves with every hard reset and power change); 0 without it.
uint32_t generation(int index);
// Whether the record is powered (true without it), and its generation into *generation, at one look.
bool powered_at(int index, uint32_t *generation);
// A persistent word of the record; false when the record does not keep addr.
bool persist_read(int index, uint64_t addr, uint32_t *value);
bool persist_write(int index, uint64_t addr, uint32_t value);
// The port of record index with link number link: transmit enabled and
// module id (-1 each: keep). False without the record or port.
SDK_MODEL_API bool port_update(int index, uint32_t link, int tx_enabled, int module_id);
// Whether the RX side of the port of record index with link number link is up (sdk_link.h).
SDK_MODEL_API bool link_up(int index, uint32_t link);
// What the far end of an up link shows: its module id, link number and node stage; false when the link is down.
using FarEnd = sdk_model_far_end_t;  // module_id, link, stage
SDK_MODEL_API bool far_end(int index, uint32_t link, FarEnd *out);
// far_end of links 0 to count - 1 at once, one look at the table: up[l] 1 and
// out[l] filled for every up link l, up[l] 0 for the others.
SDK_MODEL_API void far_ends(int index, uint32_t count, FarEnd *out, uint8_t *up);
// Whether light reaches the port: its fibre whole and its far end transmitting.
SDK_MODEL_API bool far_sends(int index, uint32_t link);
// far_ends and far_sends of links 0 to count - 1 at once, one look at the
// table: light[l] 1 where far_sends(index, l).
void link_views(int index, uint32_t count, FarEnd *out, uint8_t *up, uint8_t *light);
// Bit l set for every up link l of record index, into mask (len bytes).
void up_links(int index, uint8_t *mask, uint32_t len);
// Bit l set for every enabled port l of record index.
void enabled_ports(int index, uint8_t *mask, uint32_t len);
// Forgets the mapping (sdk_test_reset).
void reset();
}  // namespace hw

// Under the model lock: 32-bit reads of one unit's registers, each as
// reg_read_bytes_unadjusted of 4 bytes gives it, many at one moment: the
// device is looked up and follows its hardware once (the interrupt walks).
// No read hook runs: these are the model's own looks at its state.
struct RegSnapshot {
    const void *dev;  // null: every read fails, as on a unit gone or powered off
    bool outside;     // a read showed more than stored values (the hardware table's, the identity)
};
RegSnapshot reg_snapshot(int unit);
// false, *value 0, where the read fails.
bool snapshot_read32(RegSnapshot &s, uint64_t addr, uint32_t *value);
// Under the model lock: the family of the unit's device, null without one.
const ChipFamily *unit_family(int unit);

namespace link {
// Whether a register of this name shows the links (derive), not its stored value.
bool derives(const std::string &name);
// What a link register of a bound unit shows, over its stored value v.
void derive(int hw, const RegDef *def, std::vector<uint8_t> *v);
// Call under the model lock. From now on changes of the links of the unit,
// bound to record hw with max_links links, raise its link interrupts
// (sdk_intr.h); unwatch ends that for the unit, or for all (-1).
void watch(int unit, int hw, uint32_t max_links);
void unwatch(int unit);
// Under the model lock: every change made so far has been looked at.
SDK_MODEL_API bool settled();
}  // namespace link

}  // namespace sdk

#endif
