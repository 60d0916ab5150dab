// The register-access service stand-in: the driver's registration, kept,
// and registers found by name in its tables.
#include "rasq.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "ctlchan.h"
#include "rasq_test.h"

namespace {

// Bounds on walking tables that another program hands in.
constexpr uint32_t kMaxBlocks = 4096;
constexpr uint32_t kMaxRegs = 65536;

struct State {
    std::mutex mutex;
    bool registered = false;
    rasq_drv_info_t record{};
    int calls = 0;
    int fail = 0;
    int handle = 0;
};

State &state() {
    static State s;
    return s;
}

// Where a register of the tables is: its address, width, and its fields (null: none given).
struct Found {
    uint64_t addr = 0;
    uint32_t width = 0;
    const rasq_field_reg_t *fields = nullptr;
};

bool parse_offset(const char *text, uint64_t *out) { return ctlchan_parse_u64(text, 0, 0, (1ull << 40) - 1, out) == 0; }

// Call with the state's lock held.
bool find(const rasq_drv_info_t &r, const char *name, Found *out) {
    const auto *blocks = static_cast<const rasq_block_t *>(r.blocks);
    const auto *fblocks = static_cast<const rasq_field_block_t *>(r.field_blocks);
    if (blocks == nullptr || name == nullptr) return false;
    for (uint32_t b = 0; b < kMaxBlocks && blocks[b].name != nullptr; b++) {
        const rasq_reg_t *regs = blocks[b].regs;
        for (uint32_t i = 0; regs != nullptr && i < kMaxRegs && regs[i].name != nullptr; i++) {
            if (strcmp(regs[i].name, name) != 0) continue;
            uint64_t offset = 0;
            if (!parse_offset(regs[i].offset, &offset) || (regs[i].width != 4 && regs[i].width != 8)) return false;
            out->addr = static_cast<uint64_t>(blocks[b].index) << 40 | offset;
            out->width = regs[i].width;
            out->fields = fblocks != nullptr && i < fblocks[b].reg_count && fblocks[b].regs != nullptr
                              ? &fblocks[b].regs[i]
                              : nullptr;
            return true;
        }
    }
    return false;
}

// The device id of a device name of the record, or -1.
int device_of(const rasq_drv_info_t &r, const char *device) {
    for (uint32_t i = 0; device != nullptr && i < r.num_devices; i++) {
        if (strncmp(r.device_names[i], device, RASQ_NAME_LEN) == 0) return static_cast<int>(r.device_ids[i]);
    }
    return -1;
}

const char kUsage[] = "rasq read <device> <register>: a register by name, through the driver's forced read";

// The names of the fields of the named register that are non-zero in value.
std::string fields_set(const char *reg, uint64_t value) {
    std::string set;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Found f;
    if (!find(s.record, reg, &f) || f.fields == nullptr || f.fields->fields == nullptr) return set;
    for (uint32_t i = 0; i < f.fields->field_count && i < kMaxRegs; i++) {
        const rasq_field_t &fd = f.fields->fields[i];
        if (fd.name == nullptr || fd.bit >= 64 || fd.width == 0 || fd.width > 64) continue;
        const uint64_t mask = fd.width == 64 ? ~0ull : (1ull << fd.width) - 1;
        if ((value >> fd.bit) & mask) set += std::string(set.empty() ? "" : " ") + fd.name;
    }
    return set;
}

int command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc != 4 || strcmp(argv[1], "read") != 0) return ctlchan_error(out, "usage: %s", kUsage);
    uint64_t value = 0;
    const int rc = rasq_test_read_named(argv[2], argv[3], &value);
    if (rc == RASQ_E_NOT_FOUND) return ctlchan_error(out, "no register %s on a device %s", argv[3], argv[2]);
    if (rc != 0) return ctlchan_error(out, "read of %s on %s failed: %d", argv[3], argv[2], rc);
    const std::string set = fields_set(argv[3], value);
    ctlchan_print(out, "%s %s: 0x%llx; fields set: %s", argv[2], argv[3], static_cast<unsigned long long>(value),
                  set.empty() ? "none" : set.c_str());
    return 0;
}

struct Commands {
    Commands() { ctlchan_register("rasq", kUsage, command, nullptr); }
} g_commands;

}  // namespace

extern "C" {

int rasq_drv_init(const rasq_drv_info_t *info, void **handle) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls++;
    if (s.fail != 0) {
        return s.fail;
    }
    if (info == nullptr || info->num_devices > RASQ_MAX_DEVICES ||
        (info->num_devices != 0 && (info->device_ids == nullptr || info->device_names == nullptr))) {
        return RASQ_E_PARAM;
    }
    s.record = *info;
    s.registered = true;
    if (handle != nullptr) {
        *handle = &s.handle;
    }
    return 0;
}

void rasq_test_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registered = false;
    s.record = {};
    s.calls = 0;
    s.fail = 0;
}

int rasq_test_registrations(void) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

int rasq_test_record(rasq_drv_info_t *out) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.registered || out == nullptr) {
        return -1;
    }
    *out = s.record;
    return 0;
}

void rasq_test_fail(int rc) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().fail = rc;
}

int rasq_test_read(int unit, uint64_t addr, int size, int count, void *out) {
    rasq_drv_info_t r;
    if (rasq_test_record(&r) != 0 || r.read == nullptr) {
        return -1;
    }
    return r.read(unit, addr, size, count, out);
}

int rasq_test_find(const char *name, uint64_t *addr, uint32_t *width) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Found f;
    if (!s.registered || !find(s.record, name, &f)) return RASQ_E_NOT_FOUND;
    if (addr != nullptr) *addr = f.addr;
    if (width != nullptr) *width = f.width;
    return 0;
}

int rasq_test_read_named(const char *device, const char *name, uint64_t *value) {
    if (device == nullptr || name == nullptr || value == nullptr) return RASQ_E_PARAM;
    rasq_drv_info_t r;
    Found f;
    int unit = -1;
    {
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.registered || !find(s.record, name, &f) || (unit = device_of(s.record, device)) < 0) {
            return RASQ_E_NOT_FOUND;
        }
        r = s.record;
    }
    rasq_reg_get_t get = r.forced && r.forced_get != nullptr ? r.forced_get : r.read;
    if (get == nullptr) return RASQ_E_NOT_FOUND;
    uint32_t words[2] = {0, 0};
    const int rc = get(unit, f.addr, static_cast<int>(f.width), 1, words);
    *value = static_cast<uint64_t>(words[1]) << 32 | words[0];
    return rc;
}

int rasq_test_write(uint32_t unit, uint64_t addr, uint32_t size, uint32_t count, const void *in) {
    rasq_drv_info_t r;
    if (rasq_test_record(&r) != 0 || r.write == nullptr) {
        return -1;
    }
    return r.write(unit, addr, size, count, in);
}

}  // extern "C"
