// The fault manager of the process (fm_lib.h): the declared faults and the
// history of calls, kept under one lock.
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ctlchan.h"
#include "fm_lib.h"
#include "fm_lib_test.h"

// Keeps one process-wide fault table, along with the handles given to components and a log of the
// calls they make. A call that changes this state takes the lock, checks its arguments, passes the
// outcome through record(), and acts only if the result that comes back is FM_LIB_OK. That order
// lets an injected failure stop a call that would otherwise have succeeded, with the attempt still
// logged. A component name has to be accepted by fm_lib_init before fm_lib_register creates a
// handle for it, and later calls look that handle up by address. The control channel printers and
// the test access functions read the same state under the same lock.
struct fm_lib_handle_s {
    std::string component, file, location;
    fm_fault_object_t object = {0, 0, 0};
    uint32_t ip = 0;
    uint32_t role = 0;
    bool complete = false;
};

namespace {

// Once this many calls are held, each new one pushes out the oldest, so the log stays bounded in a
// long-running process. Index 0 then means the oldest call still kept, not the first ever made.
constexpr size_t kKeepCalls = 4096;

struct Fault {
    fm_fault_id_t id;
    fm_fault_data_t data;
};

// Everything here is guarded by mu. The mutex is not recursive, so the helpers that take a State
// expect the caller to hold it and must not lock it themselves. Handles sit behind unique_ptr so
// that their addresses, which callers keep, survive growth of the vector.
struct State {
    std::mutex mu;
    std::vector<std::string> inited;
    std::vector<std::unique_ptr<fm_lib_handle_s>> handles;
    std::vector<Fault> faults;
    std::vector<fm_lib_test_call_t> calls;
    // Maps a call name to the code it must return. fm_lib_test_fail never stores FM_LIB_OK here,
    // so an injected entry can turn success into failure but not a refusal into success.
    std::map<std::string, fm_lib_err_t> failing;
    bool state_registered = false;
};

// The function-local static is built on first use, and C++ makes that initialization thread-safe,
// so a component may call in before other globals are constructed.
State &state() {
    static State s;
    return s;
}

// Accepts at most 31 characters, leaving room for the terminator. strnlen stops after 32 bytes, so
// an over-long text is not scanned to its end. The empty string passes; fm_lib_init rejects it
// separately.
bool fits(const char *text) { return text != nullptr && strnlen(text, FM_LIB_MAX_NAME) < FM_LIB_MAX_NAME; }

// Compares addresses without dereferencing h, so a null or foreign pointer can be tested here.
// Callers must see true before they touch a field of the handle.
bool known(const State &s, const fm_lib_handle_s *h) {
    for (const auto &p : s.handles)
        if (p.get() == h) return true;
    return false;
}

// Records one call; an injected failure replaces its result.
fm_lib_err_t record(State &s, const char *call, fm_lib_err_t rc, const char *text = nullptr, uint64_t value = 0,
                    fm_fault_id_t id = 0, const fm_fault_data_t *data = nullptr) {
    // The lookup uses the same short name that is logged, so a name passed to fm_lib_test_fail
    // must match the literal at the call site. Callers have to act on the returned code, not on
    // the one they passed in.
    if (auto f = s.failing.find(call); f != s.failing.end()) rc = f->second;
    fm_lib_test_call_t c;
    // Zeroing first supplies the terminators: the strncpy calls below copy at most size minus one
    // bytes and may not write one themselves.
    memset(&c, 0, sizeof c);
    strncpy(c.call, call, sizeof c.call - 1);
    c.result = rc;
    if (text != nullptr) strncpy(c.text, text, sizeof c.text - 1);
    c.value = value;
    c.id = id;
    if (data != nullptr) c.data = *data;
    if (s.calls.size() == kKeepCalls) s.calls.erase(s.calls.begin());
    s.calls.push_back(c);
    return rc;
}

// Texts of a record are terminated within their fields, whatever a caller left there.
fm_fault_data_t terminated(const fm_fault_data_t &in) {
    // Works on a copy because the caller's record is const. Clamping the counts keeps later
    // readers inside the arrays: a text_count of 1000 becomes 2.
    fm_fault_data_t d = in;
    for (auto &t : d.text) t[FM_FAULT_TEXT_LEN - 1] = '\0';
    d.location[FM_FAULT_TEXT_LEN - 1] = '\0';
    if (d.text_count > FM_FAULT_MAX_TEXTS) d.text_count = FM_FAULT_MAX_TEXTS;
    if (d.flag_count > FM_FAULT_MAX_FLAGS) d.flag_count = FM_FAULT_MAX_FLAGS;
    return d;
}

// The checks of both fault calls: FM_LIB_OK, or the refusal recorded.
fm_lib_err_t refused(State &s, const char *call, const fm_lib_handle_s *h, fm_fault_id_t id,
                     const fm_fault_data_t *data) {
    // The handle is checked before the record, so a call with both wrong reports FM_LIB_EBADF. On
    // FM_LIB_OK nothing has been logged yet, and the caller must still call record() itself.
    if (!known(s, h)) return record(s, call, FM_LIB_EBADF, nullptr, 0, id);
    if (data == nullptr) return record(s, call, FM_LIB_EINVAL, nullptr, 0, id);
    return FM_LIB_OK;
}

// Linear search; ids are unique in the table because a repeated declaration overwrites its entry.
// The pointer stays valid only until faults is next changed; record() does not touch that vector.
Fault *find(State &s, fm_fault_id_t id) {
    for (Fault &f : s.faults)
        if (f.id == id) return &f;
    return nullptr;
}

// Runs as a control channel callback, outside any fm_lib call, so it takes the lock itself.
void print_state(ctlchan_out_t *out, void *) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    for (const auto &h : s.handles)
        ctlchan_print(out, "component %s file %s location %s ip 0x%x role %u complete %s", h->component.c_str(),
                      h->file.c_str(), h->location.empty() ? "-" : h->location.c_str(), h->ip, h->role,
                      h->complete ? "yes" : "no");
    // Code and tag are cut back out of the id: 0x0006003500000001 gives code 0x35, which is 53,
    // and tag 1. The first text is printed only if text_count says it was given.
    for (const Fault &f : s.faults)
        ctlchan_print(out, "fault 0x%016llx code %u tag %u level %u object %u/%u/%u text \"%s\" location \"%s\"",
                      static_cast<unsigned long long>(f.id), static_cast<unsigned>((f.id >> 32) & 0xffff),
                      static_cast<unsigned>(f.id & 0xffffffffu), f.data.level, f.data.object.kind,
                      f.data.object.sub_kind, f.data.object.instance, f.data.text_count > 0 ? f.data.text[0] : "",
                      f.data.location);
    ctlchan_print(out, "faults declared %zu", s.faults.size());
}

// The history passes in only accepted declarations, whose state is one of the three named ones;
// the default covers any other value.
const char *state_name(uint32_t st) {
    switch (st) {
    case FM_FAULT_STATE_DECLARE:
        return "declare";
    case FM_FAULT_STATE_CLEAR:
        return "clear";
    case FM_FAULT_STATE_CLEANUP:
        return "cleanup";
    default:
        return "other";
    }
}

// Every declaration and clear still kept, oldest first.
int history_command(int argc, char **argv, ctlchan_out_t *out, void *) {
    if (argc != 2 || strcmp(argv[1], "history") != 0) return ctlchan_error(out, "usage: fm history");
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    size_t n = 0;
    for (const fm_lib_test_call_t &c : s.calls) {
        // Updates and refused or failed declarations are skipped. A clear of a fault that was not
        // declared returned FM_LIB_OK, so it is listed and counted.
        if (strcmp(c.call, "fault_declare") != 0 || c.result != FM_LIB_OK) continue;
        n++;
        ctlchan_print(out, "%s 0x%016llx code %u tag %u%s object %u/%u/%u text \"%s\"", state_name(c.data.fault_state),
                      static_cast<unsigned long long>(c.id), static_cast<unsigned>((c.id >> 32) & 0xffff),
                      static_cast<unsigned>(c.id & 0xffffffffu), c.data.has_extra ? " alarm" : "", c.data.object.kind,
                      c.data.object.sub_kind, c.data.object.instance, c.data.text_count > 0 ? c.data.text[0] : "");
    }
    ctlchan_print(out, "%zu declarations and clears", n);
    return 0;
}

}  // namespace

extern "C" {

FABRIC_API fm_lib_err_t fm_lib_init(const char *component) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Done once per process and before the argument check, so even a refused init makes the
    // commands available.
    if (!s.state_registered) {
        ctlchan_register_state("fm", print_state, nullptr);
        ctlchan_register("fm", "fm history: the faults declared and cleared, in order", history_command, nullptr);
        s.state_registered = true;
    }
    if (!fits(component) || *component == '\0') return record(s, "init", FM_LIB_EINVAL);
    for (const std::string &c : s.inited)
        if (c == component) return record(s, "init", FM_LIB_ESTATE, component);
    const fm_lib_err_t rc = record(s, "init", FM_LIB_OK, component);
    // The name is added only on success, so after a failed init the same component can try again
    // without getting FM_LIB_ESTATE.
    if (rc == FM_LIB_OK) s.inited.push_back(component);
    return rc;
}

FABRIC_API void fm_lib_init_info_init(fm_lib_init_info_t *info) {
    if (info != nullptr) memset(info, 0, sizeof *info);
}

FABRIC_API fm_lib_err_t fm_lib_register(const fm_lib_init_info_t *info, const char *file, fm_lib_hdl_t *hdl) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The null test on info has to come first because the later terms read info->component. That
    // field is a fixed array, so a length equal to its full size means it has no terminator and
    // cannot be used as a string.
    if (info == nullptr || hdl == nullptr || !fits(file) || strnlen(info->component, FM_LIB_MAX_NAME) == 0 ||
        strnlen(info->component, FM_LIB_MAX_NAME) == FM_LIB_MAX_NAME)
        return record(s, "register", FM_LIB_EINVAL, fits(file) ? file : nullptr);
    bool inited = false;
    for (const std::string &c : s.inited) inited = inited || c == info->component;
    // Logged before the handle exists, so on failure *hdl keeps the value the caller gave it.
    fm_lib_err_t rc = record(s, "register", inited ? FM_LIB_OK : FM_LIB_ESTATE, file);
    if (rc != FM_LIB_OK) return rc;
    auto h = std::make_unique<fm_lib_handle_s>();
    h->component = info->component;
    h->file = file;
    *hdl = h.get();
    // The raw pointer was handed out just above; moving the unique_ptr transfers ownership to the
    // table without changing the address.
    s.handles.push_back(std::move(h));
    return FM_LIB_OK;
}

FABRIC_API fm_lib_err_t fm_lib_set_my_location(fm_lib_hdl_t hdl, const char *location) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!known(s, hdl)) return record(s, "set_my_location", FM_LIB_EBADF);
    if (!fits(location)) return record(s, "set_my_location", FM_LIB_EINVAL);
    const fm_lib_err_t rc = record(s, "set_my_location", FM_LIB_OK, location);
    // FM_LIB_OK here proves that the handle is known and the location fits, so both may be used.
    if (rc == FM_LIB_OK) hdl->location = location;
    return rc;
}

FABRIC_API fm_lib_err_t fm_lib_local_vm_ip_update(fm_lib_hdl_t hdl, uint32_t ip) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The ip is logged even when the handle is refused, while the handle's own field changes only
    // on success.
    const fm_lib_err_t rc = record(s, "local_vm_ip_update", known(s, hdl) ? FM_LIB_OK : FM_LIB_EBADF, nullptr, ip);
    if (rc == FM_LIB_OK) hdl->ip = ip;
    return rc;
}

FABRIC_API fm_lib_err_t fm_lib_set_owner_comp_ha_role(fm_lib_hdl_t hdl, uint32_t role) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    fm_lib_err_t rc = !known(s, hdl) ? FM_LIB_EBADF : (role == 1 || role == 2) ? FM_LIB_OK : FM_LIB_EINVAL;
    rc = record(s, "set_owner_comp_ha_role", rc, nullptr, role);
    if (rc == FM_LIB_OK) hdl->role = role;
    return rc;
}

FABRIC_API fm_lib_err_t fm_lib_registerations_complete(fm_lib_hdl_t hdl, const char *component) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The order of the conditions matters: hdl->component is read only for a known handle, and
    // comparing a std::string with component needs the non-null result from fits().
    fm_lib_err_t rc = !known(s, hdl)                                      ? FM_LIB_EBADF
                      : (!fits(component) || hdl->component != component) ? FM_LIB_EINVAL
                                                                          : FM_LIB_OK;
    rc = record(s, "registerations_complete", rc, fits(component) ? component : nullptr);
    if (rc == FM_LIB_OK) hdl->complete = true;
    return rc;
}

FABRIC_API fm_lib_err_t fm_lib_fault_report_resync(fm_lib_hdl_t hdl, uint32_t phase) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const fm_lib_err_t rc = !known(s, hdl)                                         ? FM_LIB_EBADF
                            : (phase == FM_RESYNC_START || phase == FM_RESYNC_END) ? FM_LIB_OK
                                                                                   : FM_LIB_EINVAL;
    return record(s, "fault_report_resync", rc, nullptr, phase);
}

FABRIC_API void fm_lib_fault_data_init(fm_fault_data_t *data) {
    if (data != nullptr) memset(data, 0, sizeof *data);
}

FABRIC_API fm_fault_id_t fm_lib_create_fault_id(uint32_t subsystem, uint32_t code, uint32_t tag) {
    // The casts widen to 64 bits before shifting, since shifting a 32-bit value by 48 is
    // undefined. Subsystem and code are masked to 16 bits so an oversized value cannot spill into
    // its neighbour. For example, 6, 53 and 4 give 0x0006003500000004.
    return static_cast<uint64_t>(subsystem & 0xffff) << 48 | static_cast<uint64_t>(code & 0xffff) << 32 | tag;
}

FABRIC_API fm_lib_err_t fm_lib_fault_declare(fm_lib_hdl_t hdl, fm_fault_id_t id, const fm_fault_data_t *data) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (fm_lib_err_t rc = refused(s, "fault_declare", hdl, id, data); rc != FM_LIB_OK) return rc;
    fm_fault_data_t d = terminated(*data);
    // Overwrites whatever tag the caller left, so the stored and logged records agree with the id.
    // A tag of 12 in the id gives 12 here.
    d.tag = static_cast<uint32_t>(id & 0xffffffffu);
    const bool good = d.fault_state == FM_FAULT_STATE_DECLARE || d.fault_state == FM_FAULT_STATE_CLEAR ||
                      d.fault_state == FM_FAULT_STATE_CLEANUP;
    const fm_lib_err_t rc = record(s, "fault_declare", good ? FM_LIB_OK : FM_LIB_EINVAL, nullptr, 0, id, &d);
    if (rc != FM_LIB_OK) return rc;
    Fault *f = find(s, id);
    if (d.fault_state == FM_FAULT_STATE_CLEAR) {
        // Subtracting the start of the array turns the pointer into an index for erase. The
        // remaining faults keep their order, and clearing an absent fault falls through to
        // FM_LIB_OK.
        if (f != nullptr) s.faults.erase(s.faults.begin() + (f - s.faults.data()));
    } else if (f != nullptr) {
        // Replaced in place, so the fault keeps its position; one that was cleared and is declared
        // again goes to the end.
        f->data = d;
    } else {
        s.faults.push_back({id, d});
    }
    return FM_LIB_OK;
}

FABRIC_API fm_lib_err_t fm_lib_fault_update(fm_lib_hdl_t hdl, fm_fault_id_t id, const fm_fault_data_t *data) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (fm_lib_err_t rc = refused(s, "fault_update", hdl, id, data); rc != FM_LIB_OK) return rc;
    const fm_fault_data_t d = terminated(*data);
    Fault *f = find(s, id);
    const fm_lib_err_t rc = record(s, "fault_update", f != nullptr ? FM_LIB_OK : FM_LIB_ENOENT, nullptr, 0, id, &d);
    // A null f was logged as FM_LIB_ENOENT, so FM_LIB_OK guarantees there is a record to
    // overwrite.
    if (rc == FM_LIB_OK) f->data = d;
    return rc;
}

FABRIC_API fm_lib_err_t fm_lib_set_action_repeat(fm_lib_hdl_t hdl, fm_fault_id_t id, uint32_t repeat) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The fault itself is not looked up, so this can be called before the fault is declared. The
    // call is logged and the fault table is left alone.
    const fm_lib_err_t rc = !known(s, hdl) ? FM_LIB_EBADF : repeat > 1 ? FM_LIB_EINVAL : FM_LIB_OK;
    return record(s, "set_action_repeat", rc, nullptr, repeat, id);
}

FABRIC_API fm_lib_err_t fm_lib_set_owner_comp_object_id(fm_lib_hdl_t hdl, const fm_fault_object_t *object) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const fm_lib_err_t rc = !known(s, hdl) ? FM_LIB_EBADF : object == nullptr ? FM_LIB_EINVAL : FM_LIB_OK;
    fm_fault_data_t d;
    // The log entry has no field for an object alone, so the object travels in an otherwise zeroed
    // fault record; it stays all zero when object is null.
    memset(&d, 0, sizeof d);
    if (object != nullptr) d.object = *object;
    const fm_lib_err_t out = record(s, "set_owner_comp_object_id", rc, nullptr, 0, 0, &d);
    if (out == FM_LIB_OK) hdl->object = *object;
    return out;
}

FABRIC_API uint64_t fm_lib_get_fault_tag(const fm_fault_data_t *data) { return data != nullptr ? data->tag : 0; }

// ---- test access ----

FABRIC_API void fm_lib_test_reset(void) {
    // state_registered is left set, because the control channel registration is not undone here
    // and must not be repeated by the next init. Handles are destroyed, so a component must init
    // and register again to get a usable one.
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.inited.clear();
    s.handles.clear();
    s.faults.clear();
    s.calls.clear();
    s.failing.clear();
}

FABRIC_API uint32_t fm_lib_test_call_count(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<uint32_t>(s.calls.size());
}

FABRIC_API int fm_lib_test_call(uint32_t i, fm_lib_test_call_t *out) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The lock is released between this and fm_lib_test_call_count, so the index is checked again
    // here.
    if (i >= s.calls.size() || out == nullptr) return -1;
    *out = s.calls[i];
    return 0;
}

FABRIC_API uint32_t fm_lib_test_fault_count(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<uint32_t>(s.faults.size());
}

FABRIC_API int fm_lib_test_fault(uint32_t i, fm_fault_id_t *id, fm_fault_data_t *data) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (i >= s.faults.size()) return -1;
    // Either output may be null when the caller wants just the other.
    if (id != nullptr) *id = s.faults[i].id;
    if (data != nullptr) *data = s.faults[i].data;
    return 0;
}

FABRIC_API void fm_lib_test_fail(const char *call, fm_lib_err_t code) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (call == nullptr) return;
    // Erasing instead of storing FM_LIB_OK keeps the table free of success codes, which the
    // callers of record() rely on.
    if (code == FM_LIB_OK)
        s.failing.erase(call);
    else
        s.failing[call] = code;
}

}  // extern "C"
