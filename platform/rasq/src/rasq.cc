// The register-access service stand-in: the driver's registration, kept.
#include "rasq.h"

#include <mutex>

#include "rasq_test.h"

namespace {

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

int rasq_test_write(uint32_t unit, uint64_t addr, uint32_t size, uint32_t count, const void *in) {
    rasq_drv_info_t r;
    if (rasq_test_record(&r) != 0 || r.write == nullptr) {
        return -1;
    }
    return r.write(unit, addr, size, count, in);
}

}  // extern "C"
