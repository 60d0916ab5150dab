/*
 * Keeps a process-wide table of named configuration strings behind one mutex, and logs each set
 * that has a name together with the result it returned. Failure codes planted by the test calls
 * decide that result, so a failed set is logged but leaves the table as it was. Texts are handed
 * out as pointers into the table or the log, not as copies, so they hold only until that entry is
 * changed or a reset clears it.
 */
#include "sal_config.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sal_config_test.h"

namespace {

struct Call {
    std::string name;
    std::optional<std::string> value;
    int rc;
};

struct Store {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::deque<Call> calls;  // a deque keeps earlier texts in place
    std::map<std::string, int> fail_by_name;
    int fail_all = 0;
};

Store &store() {
    static Store s;
    return s;
}

constexpr int kBadParam = -4;

}  // namespace

int sal_config_set(const char *name, const char *value) {
    if (name == nullptr) {
        return kBadParam;
    }
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    int rc = s.fail_all;
    // A code planted for this name replaces the one for all names: with fail_all -1 and -5 planted
    // for "a", setting "a" returns -5 and setting "b" returns -1.
    if (auto it = s.fail_by_name.find(name); it != s.fail_by_name.end()) {
        rc = it->second;
    }
    s.calls.push_back({name, value ? std::optional<std::string>(value) : std::nullopt, rc});
    if (rc != 0) {
        return rc;
    }
    if (value == nullptr) {
        s.values.erase(name);
    } else {
        s.values[name] = value;
    }
    return 0;
}

char *sal_config_get(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(name);
    return it == s.values.end() ? nullptr : it->second.data();
}

int sal_config_refresh(void) { return 0; }

void sal_config_test_reset(void) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.clear();
    s.calls.clear();
    s.fail_by_name.clear();
    s.fail_all = 0;
}

const char *sal_config_test_get(const char *name) {
    if (name == nullptr) {
        return nullptr;
    }
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(name);
    return it == s.values.end() ? nullptr : it->second.c_str();
}

size_t sal_config_test_call_count(void) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls.size();
}

int sal_config_test_call(size_t i, const char **name, const char **value, int *rc) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (i >= s.calls.size()) {
        return -1;
    }
    const Call &c = s.calls[i];
    if (name) {
        *name = c.name.c_str();
    }
    if (value) {
        *value = c.value ? c.value->c_str() : nullptr;
    }
    if (rc) {
        *rc = c.rc;
    }
    return 0;
}

// Planted codes stay until changed or reset. An rc of 0 removes the name's entry, so fail_all
// applies to that name again.
void sal_config_test_fail(const char *name, int rc) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (name == nullptr) {
        s.fail_all = rc;
    } else if (rc == 0) {
        s.fail_by_name.erase(name);
    } else {
        s.fail_by_name[name] = rc;
    }
}
