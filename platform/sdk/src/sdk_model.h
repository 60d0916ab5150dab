// Inside the simulated SDK: the chip description, the per-unit devices and
// injected failures, shared by the SDK's layers.
#ifndef SDK_MODEL_H
#define SDK_MODEL_H

#include <stdint.h>

#include <string>
#include <vector>

namespace sdk {

struct RegDef {
    std::string name;
    uint32_t id;
    uint64_t addr;
    unsigned width;
    uint32_t flags;
    uint64_t reset;
};

struct MemDef {
    std::string name;
    uint32_t id;
    uint32_t entries;
    uint32_t words;
};

// The injected result of a call on unit, or 0 when it runs normally.
int fault(const char *call, int unit);

// Lookups in the chip description; false when absent.
bool reg_by_name(const std::string &name, RegDef *out);
bool reg_by_id(uint32_t id, RegDef *out);
bool mem_by_name(const std::string &name, MemDef *out);
bool mem_by_id(uint32_t id, MemDef *out);

// Register access with the register's behaviour. 0, or SDK_E_UNIT.
int reg_read(int unit, uint64_t addr, uint64_t *value);
int reg_write(int unit, uint64_t addr, uint64_t value);
// Memory entries; 0, or SDK_E_UNIT / SDK_E_BADID / SDK_E_PARAM.
int mem_read(int unit, uint32_t id, uint32_t index, std::vector<uint32_t> *words);
int mem_write(int unit, uint32_t id, uint32_t index, const std::vector<uint32_t> &words);

// The lowest existing unit, or -1.
int first_unit();
// Reports a failed internal check through the installed assertion handler.
void assert_fail(const char *expr, const char *file, int line);

// Appends a command line to the unit's shell history.
void shell_record(int unit, const std::string &line);

}  // namespace sdk

#endif
