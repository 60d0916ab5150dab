// The directory-service client: one transport connection to the daemon per
// handle, kept up with a retry timer, and the publications and
// registrations the handle replays on every connection.
//
// A daemon that has just restarted knows only the publishers that came back
// before it: its first lists are short of the others. After a reconnection
// a registration therefore gets only lists that keep every endpoint it was
// last given; a shorter one waits until the publishers have had time to come
// back (settle_ns) and goes out then, if it still stands.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brisel_ds.h"
#include "ds_wire.hpp"
#include "nexi_records.h"
#include "vexn.h"

using ds_wire::Frame;
using ds_wire::Kind;
using ds_wire::Service;

namespace {

// Trace point ids of the library.
enum : uint32_t {
    // Each number follows from the position in the list: kTpConnecting is 1 and kTpBadRecord, the
    // twelfth, is 12. An entry put in the middle would renumber those after it, so a new point
    // belongs at the end.
    kTpConnecting = 1,
    kTpConnected,
    kTpConnectFailed,
    kTpLost,
    kTpBadSetting,
    kTpBadFrame,
    kTpSendFailed,
    kTpPublish,
    kTpPortFilled,
    kTpPortUnknown,
    kTpRegister,
    kTpBadRecord,
};

// A name the handle has published. An entry is replaced in place but never removed: publishing a
// name without services leaves an entry with an empty list, and that empty publication is replayed
// as well.
struct Publication {
    std::string name;
    std::vector<Service> services;
    // The caller's own record, not a copy. It is read while the publish call runs; after that only
    // the pointer is kept, to be handed to the published-service callback.
    gensc_ds_service_publish_info *record;
};

// A registration keeps its id across reconnections, so the replayed frame and the daemon's answers
// name the same entry. given, settling and held together decide whether a new list goes out at
// once or waits.
struct Registration {
    uint32_t id;
    std::string name;
    bool has_instance;
    std::string instance;
    void *ctx;
    std::vector<std::string> given;  // endpoints of the last list given to the application
    bool settling = false;           // reconnected: a shorter list waits
    // Tells a waiting list without services from no waiting list, which held alone could not do.
    bool has_held = false;
    std::vector<Service> held;  // the newest list that waited
};

// How long a reconnected handle gives the publishers to come back: four of
// their retry delays, and half a second at the least.
uint64_t settle_ns() { return std::max<uint64_t>(4u * ds_wire::retry_ms(), 500u) * 1000000u; }

// kClosing: the handle ended the connection itself and waits for its end.
enum class State { kIdle, kConnecting, kConnected, kClosing, kWaiting };

}  // namespace

// The state starts at kIdle, and brisel_ds_connect moves it to kWaiting. From there the timer
// leads to kConnecting, then to kConnected or, after a failure, back to kWaiting. A connection's
// end, whether the daemon's or the handle's own (kClosing), also leads to kWaiting; nothing
// returns to kIdle. There is no lock: all fields belong to the loop's thread.
struct brisel_ds_handle_s {
    loopa_t *loop = nullptr;
    void *user_ctx = nullptr;
    void *connect_ctx = nullptr;
    brisel_ds_connect_cb_t on_connect = nullptr;
    brisel_ds_disconnect_cb_t on_disconnect = nullptr;
    brisel_ds_error_cb_t on_error = nullptr;
    brisel_ds_published_service_cb_t on_published = nullptr;
    brisel_ds_notify_service_cb_t on_notify = nullptr;
    brisel_ds_notify_deleted_service_cb_t on_deleted = nullptr;
    brisel_ds_registered_service_cb_t on_registered = nullptr;
    brisel_ds_unregistered_service_cb_t on_unregistered = nullptr;
    brisel_ds_endpoint_factory_t factory = nullptr;
    void *factory_ctx = nullptr;
    std::string option4;
    ktrail_hdl_t info = nullptr;
    ktrail_hdl_t error = nullptr;

    vexn_handle_t *vh = nullptr;
    int tfd = -1;
    int settle_fd = -1;  // ends the settling of the registrations
    State state = State::kIdle;
    bool up = false;  // connected since the last end: a disconnect callback is owed
    // Set first in brisel_ds_handle_destroy, which also closes the timers and nulls vh. Code that
    // goes on using the handle after an application callback has to test this flag before it
    // touches them.
    bool destroyed = false;
    // The address of the latest attempt, kept for the trace lines; each attempt reads the setting
    // afresh.
    ds_wire::Addr daemon;
    std::vector<Publication> publications;  // in the order first published
    std::vector<Registration> registrations;
    uint32_t next_registration = 1;
};

namespace {

using Handle = brisel_ds_handle_s;

// The next attempt after ns nanoseconds (at least one: 0 would disarm).
void arm_attempt(Handle *h, uint64_t ns) {
    // The zeroed it_interval makes the timer fire once. The delay is split for timespec, whose
    // nanoseconds must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
    struct itimerspec its = {};
    if (ns == 0) ns = 1;
    its.it_value.tv_sec = static_cast<time_t>(ns / 1000000000u);
    its.it_value.tv_nsec = static_cast<long>(ns % 1000000000u);
    timerfd_settime(h->tfd, 0, &its, nullptr);
    h->state = State::kWaiting;
}

// The delay is widened to 64 bits before the multiplication: 5000 ms is 5000000000 ns, more than
// 32 bits hold.
void arm_retry(Handle *h) { arm_attempt(h, uint64_t{ds_wire::retry_ms()} * 1000000u); }

// Reports a failed attempt and waits for the next one; false when the
// callback destroyed the handle.
bool attempt_failed(Handle *h, int status) {
    // The timer is armed before the callback runs, because the callback may destroy the handle and
    // close tfd. Nothing after the callback touches the timer.
    arm_retry(h);
    if (h->on_connect != nullptr) h->on_connect(h, status, h->connect_ctx);
    return !h->destroyed;
}

// Makes one attempt, reading the setting and any address file again, so that a daemon that came
// back on another port is found. A failure on the way goes through attempt_failed, which plans the
// next attempt; success or failure of the connection itself arrives later as VEXN_EV_CONNECTED.
void attempt(Handle *h) {
    std::string file;
    ds_wire::Addr a;
    if (!ds_wire::read_setting(&a, &file)) {
        KTRAIL_TRACE(h->error, kTpBadSetting, "s", "brisel_ds: %s is neither an address nor a path\n",
                     ds_wire::kSettingVar);
        attempt_failed(h, -EINVAL);
        return;
    }
    // An empty file name means the setting itself held the address and a is already filled.
    // Otherwise the file supplies it, and failure to get an address from it is reported as
    // -ENOENT, whatever the cause.
    if (!file.empty() && !ds_wire::read_addr_file(file, &a)) {
        attempt_failed(h, -ENOENT);
        return;
    }
    gensc_vexn_endpoint ep;
    gensc_vexn_endpoint_init(&ep);
    gensc_vexn_endpoint_set_address(&ep, a.address);
    gensc_vexn_endpoint_set_port(&ep, a.port);
    h->daemon = a;
    KTRAIL_TRACE(h->info, kTpConnecting, "dd", "brisel_ds: connecting to the directory at %x:%d\n", a.address,
                 static_cast<int>(a.port));
    // Set before vexn_connect; if that call refuses, attempt_failed replaces it with kWaiting.
    h->state = State::kConnecting;
    if (vexn_connect(h->vh, 0, &ep, h) != 0) attempt_failed(h, -EINVAL);
}

void timer_cb(int fd, uint16_t, void *ctx) {
    uint64_t n;
    // The read takes the timer's expiration count; a timerfd stays readable until that is done.
    // The descriptor does not block, so a call without an expiration fails here and starts no
    // attempt.
    if (read(fd, &n, sizeof n) != sizeof n) return;
    auto *h = static_cast<Handle *>(ctx);
    if (!h->destroyed && h->state == State::kWaiting) attempt(h);
}

// Only begins the end of the connection. In kClosing send_frame sends nothing more, and the
// VEXN_EV_DISCONNECTED event arms the retry.
void close_connection(Handle *h) {
    h->state = State::kClosing;
    vexn_disconnect(h->vh, h);
}

// Sends one frame; a refused one ends the connection, whose replay on the
// next one stands in for the frame.
void send_frame(Handle *h, const Frame &f) {
    // Dropping the frame loses nothing: callers store the publication or registration first, and
    // on_connected sends whatever is stored.
    if (h->state != State::kConnected) return;
    int len = 0;
    void *buf = ds_wire::encode(f, &len);
    // An accepted buffer is freed later, when VEXN_EV_SEND_DONE hands it back. If encoding or
    // sending failed it is still owned here and freed below, where a null pointer does no harm.
    if (buf != nullptr && vexn_send(h->vh, buf, len, 0, 0) == 0) return;
    free(buf);
    KTRAIL_TRACE(h->error, kTpSendFailed, "", "brisel_ds: a frame to the directory was refused, reconnecting\n");
    close_connection(h);
}

Frame publish_frame(const Publication &p) {
    Frame f;
    f.kind = Kind::kPublish;
    f.service_name = p.name;
    f.services = p.services;
    return f;
}

Frame register_frame(const Registration &r) {
    Frame f;
    f.kind = Kind::kRegister;
    f.registration_id = r.id;
    f.service_name = r.name;
    f.has_instance = r.has_instance;
    f.instance = r.instance;
    return f;
}

// Arming again replaces the time still running, so a second reconnection during the settling gives
// the publishers the full time once more. ns must not be 0, which would disarm the timer;
// settle_ns yields at least 500000000.
void arm_settle(Handle *h, uint64_t ns) {
    struct itimerspec its = {};
    its.it_value.tv_sec = static_cast<time_t>(ns / 1000000000u);
    its.it_value.tv_nsec = static_cast<long>(ns % 1000000000u);
    timerfd_settime(h->settle_fd, 0, &its, nullptr);
}

// Replays the handle's state on a new connection. The state has to be kConnected first, or
// send_frame would drop the frames. The hello goes out ahead of the publications and
// registrations, and the callback comes last, so whatever the application sends from it follows
// the replay.
void on_connected(Handle *h) {
    h->state = State::kConnected;
    h->up = true;
    bool settle = false;
    for (Registration &r : h->registrations) {
        // A registration that was last given an empty list, or none yet, has no endpoint to lose,
        // so its lists go out at once. That is also why the first connection starts no settling.
        r.settling = !r.given.empty();
        settle = settle || r.settling;
    }
    if (settle) arm_settle(h, settle_ns());
    KTRAIL_TRACE(h->info, kTpConnected, "dd", "brisel_ds: connected to the directory at %x:%d\n", h->daemon.address,
                 static_cast<int>(h->daemon.port));
    Frame hello;
    hello.kind = Kind::kHello;
    hello.pid = static_cast<uint32_t>(getpid());
    hello.program = program_invocation_short_name;
    send_frame(h, hello);
    for (const Publication &p : h->publications) send_frame(h, publish_frame(p));
    for (const Registration &r : h->registrations) send_frame(h, register_frame(r));
    if (h->on_connect != nullptr) h->on_connect(h, 0, h->connect_ctx);
}

// ---- Records the callbacks see, built over the frame's values ----

struct Listing {
    std::vector<gensc_ds_service_info> infos;
    std::vector<std::vector<gensc_ds_service_attribute>> attributes;
    gensc_ds_service_notification n;

    // infos and attributes get their full size before the loop, so the element addresses taken
    // inside it stay valid. services is not const because the public records hold pointers to
    // non-const data.
    Listing(const std::string &name, std::vector<Service> &services)
        : infos(services.size()), attributes(services.size()) {
        for (size_t i = 0; i < services.size(); ++i) {
            Service &s = services[i];
            gensc_ds_service_info *r = &infos[i];
            gensc_ds_service_info_init(r);
            r->id = s.id;
            r->has.id = s.has_id;
            if (s.has_endpoint) {
                r->endpoint = reinterpret_cast<uint8_t *>(s.endpoint.data());
                r->endpoint_len = s.endpoint.size();
                r->has.endpoint = 1;
            }
            r->service_type = s.type;
            r->has.service_type = s.has_type;
            if (s.has_instance) {
                r->service_instance = s.instance.data();
                r->has.service_instance = 1;
            }
            for (ds_wire::Attribute &a : s.attributes) {
                gensc_ds_service_attribute ar;
                gensc_ds_service_attribute_init(&ar);
                ar.key = a.key;
                ar.has.key = a.has_key;
                ar.int_value = a.int_value;
                ar.has.int_value = a.has_int;
                if (a.has_string) {
                    ar.string_value = a.string_value.data();
                    ar.has.string_value = 1;
                }
                if (a.has_bytes) {
                    ar.bytes_value = reinterpret_cast<uint8_t *>(a.bytes.data());
                    ar.bytes_value_len = a.bytes.size();
                    ar.has.bytes_value = 1;
                }
                attributes[i].push_back(ar);
            }
            // The array's address is taken only after the last push_back, since each one may move
            // the elements. Attributes that are present but empty keep their presence bit, with a
            // count of 0.
            if (s.has_attributes) {
                r->attributes = attributes[i].data();
                r->attributes_count = static_cast<int32_t>(attributes[i].size());
                r->has.attributes = 1;
            }
        }
        memset(&n, 0, sizeof n);
        n.service_name = const_cast<char *>(name.c_str());
        n.has.service_name = 1;
        n.service_info = infos.empty() ? nullptr : infos.data();
        n.service_info_count = static_cast<int32_t>(infos.size());
        n.has.service_info = 1;
    }
};

Registration *registration(Handle *h, uint32_t id) {
    for (Registration &r : h->registrations) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

std::vector<std::string> endpoints_of(const std::vector<Service> &services) {
    std::vector<std::string> out;
    for (const Service &s : services) out.push_back(s.endpoint);
    return out;
}

// Whether services still offer every endpoint of was.
bool keeps(const std::vector<Service> &services, std::vector<std::string> was) {
    // Each service cancels one entry of was, so repeated endpoints count. With was = {A, A, B},
    // the services {A, B} leave one A over and the answer is false; {B, A, A, C} cancels all three
    // and is true. The order does not matter, and was is a copy because it is used up here.
    for (const Service &s : services) {
        auto it = std::find(was.begin(), was.end(), s.endpoint);
        if (it != was.end()) was.erase(it);
    }
    return was.empty();
}

// Gives the application a list (the callback may destroy the handle).
void give(Handle *h, Registration *r, std::vector<Service> &services) {
    // Recorded before the callback, and also when there is none: the callback may register again
    // and move the registrations, after which r is no longer valid. Nothing here uses r once the
    // callback has returned.
    r->given = endpoints_of(services);
    if (h->on_notify == nullptr) return;
    Listing l(r->name, services);
    h->on_notify(h, &l.n);
}

// The settling time is over: the lists that waited go out.
void settle_cb(int fd, uint16_t, void *ctx) {
    uint64_t n;
    if (read(fd, &n, sizeof n) != sizeof n) return;
    auto *h = static_cast<Handle *>(ctx);
    // By index: a callback may register again, moving the records.
    for (size_t i = 0; i < h->registrations.size() && !h->destroyed; ++i) {
        Registration &r = h->registrations[i];
        // Cleared for every registration, also those without a waiting list, so that later lists
        // go out at once even if they are shorter.
        r.settling = false;
        if (!r.has_held) continue;
        r.has_held = false;
        // Moved into a local because the records handed to the callback point into it. They stay
        // valid even if the callback registers again and the registrations move.
        std::vector<Service> held = std::move(r.held);
        r.held.clear();
        give(h, &r, held);
    }
}

// One frame from the daemon; false when it was not one the daemon sends.
bool dispatch(Handle *h, Frame &f) {
    switch (f.kind) {
    case Kind::kPublished: {
        for (const Publication &p : h->publications) {
            if (p.name == f.service_name) {
                if (h->on_published != nullptr) {
                    // Record and count come from the stored publication, not from the frame. If a
                    // name is published with 2 services and again with 3 before the first answer
                    // arrives, both answers report the newer record and 3.
                    h->on_published(h, p.record, f.status, static_cast<int>(p.services.size()), h->user_ctx);
                }
                break;
            }
        }
        return true;
    }
    case Kind::kRegistered: {
        Registration *r = registration(h, f.registration_id);
        if (r == nullptr || h->on_registered == nullptr) return true;
        gensc_ds_registration_result res;
        memset(&res, 0, sizeof res);
        res.service_name = const_cast<char *>(r->name.c_str());
        res.registration_id = static_cast<int32_t>(r->id);
        res.has.service_name = res.has.registration_id = 1;
        h->on_registered(h, &res, 0, f.status, r->ctx);
        return true;
    }
    case Kind::kNotify: {
        // A late answer for a registration since replaced carries another name.
        Registration *r = registration(h, f.registration_id);
        if (r == nullptr || r->name != f.service_name) return true;
        // Passed on at once, even while settling, and given stays as it is; the list that follows
        // is what is compared with it.
        if (f.deleted) {
            Listing l(f.service_name, f.services);
            if (h->on_deleted != nullptr) h->on_deleted(h, &l.n);
        } else if (r->settling && !keeps(f.services, r->given)) {
            // Suppose {A, B} was last given. After a reconnection {A} waits here, and a later {B}
            // would replace it. If {A, B, C} comes instead it goes out at once and becomes the new
            // measure, so a following {A, B} waits too, until settle_cb.
            r->held = std::move(f.services);
            r->has_held = true;
        } else {
            // A complete list outdates the one that waits. Left in place, the older and shorter
            // list would go out when the settling ends and take endpoints away again.
            r->has_held = false;
            r->held.clear();
            give(h, r, f.services);
        }
        return true;
    }
    default:
        return false;
    }
}

void on_message(Handle *h, void *buf, int size) {
    Frame f;
    const char *why = "";
    bool ok = ds_wire::decode(buf, static_cast<size_t>(size), &f, &why);
    // Both f and why are used after this, so neither may point into buf.
    free(buf);
    if (ok && dispatch(h, f)) return;
    if (ok) why = "a frame only clients send";
    if (h->destroyed) return;
    KTRAIL_TRACE(h->error, kTpBadFrame, "s", "brisel_ds: dropping the directory connection: %s\n", why);
    // The connection is closed before the error callback runs, because the callback may destroy
    // the handle and leave vh null.
    close_connection(h);
    if (h->on_error != nullptr) h->on_error(h, -EPROTO);
}

void event_handler(vexn_handle_t *vh, int event, int error, void *buf, int size, int) {
    auto *h = static_cast<Handle *>(vexn_handle_get_user_context(vh));
    if (h == nullptr || h->destroyed) {
        // These two events hand over a buffer that the library must free, even when the handle no
        // longer takes part.
        if (event == VEXN_EV_SEND_DONE || event == VEXN_EV_MESSAGE) free(buf);
        return;
    }
    switch (event) {
    case VEXN_EV_SEND_DONE:
        free(buf);
        break;
    case VEXN_EV_RECEIVE_READY: {
        void *b = malloc(static_cast<size_t>(size));
        // Once the receive is accepted, the buffer comes back with VEXN_EV_MESSAGE and on_message
        // frees it; a refused one is freed here.
        if (b != nullptr && vexn_receive(vh, b, size, 0, 0) != 0) free(b);
        break;
    }
    case VEXN_EV_MESSAGE:
        on_message(h, buf, size);
        break;
    case VEXN_EV_CONNECTED:
        if (error == 0) {
            on_connected(h);
        } else {
            KTRAIL_TRACE(h->error, kTpConnectFailed, "ddd", "brisel_ds: the directory at %x:%d is not there (%d)\n",
                         h->daemon.address, static_cast<int>(h->daemon.port), error);
            // The transport's positive error becomes the negative status the callback expects: 111
            // arrives as -111.
            attempt_failed(h, -error);
        }
        break;
    case VEXN_EV_DISCONNECTED: {
        const bool was_up = h->up;
        h->up = false;
        KTRAIL_TRACE(h->info, kTpLost, "dd", "brisel_ds: the directory connection ended (%d, was up %d)\n", error,
                     was_up ? 1 : 0);
        // Whatever ended the connection, this is where the next attempt is planned. It precedes
        // the callback, which may destroy the handle and its timer. An end without an earlier
        // successful connection arms the retry too, but calls no disconnect callback.
        arm_retry(h);
        if (was_up && h->on_disconnect != nullptr) h->on_disconnect(h, error == 0 ? 0 : -1, h->connect_ctx);
        break;
    }
    default:
        break;
    }
}

// ---- Publications ----

using get_transport_fn = vexn_handle_t *(*)(void *);

// Completes an endpoint without a port (or address) from the listening
// transport of the publishing server; false when it needs it and cannot.
bool complete_endpoint(Handle *h, const std::string &service, std::string *bytes) {
    gensc_vexn_endpoint ep;
    if (gensc_vexn_endpoint_decode_ext(&ep, bytes->data(), bytes->size(), gensc_std_alloc, nullptr, 0) < 0) {
        return true;  // not ours to read: it goes as it is
    }
    if (ep.port != 0 && ep.address != 0) return true;
    // For a service named rack the symbol is rack_server_get_transport. The lookup covers only
    // symbols the dynamic linker can see, so the getter must be exported by the program or by a
    // library loaded globally.
    const std::string sym = service + "_server_get_transport";
    auto fn = reinterpret_cast<get_transport_fn>(dlsym(RTLD_DEFAULT, sym.c_str()));
    vexn_handle_t *t = (fn != nullptr && h->user_ctx != nullptr) ? fn(h->user_ctx) : nullptr;
    gensc_vexn_endpoint local;
    gensc_vexn_endpoint_init(&local);
    if (t == nullptr || vexn_get_local_endpoint(t, &local) != 0 || local.port == 0) {
        KTRAIL_TRACE(h->error, kTpPortUnknown, "s",
                     "brisel_ds: no listening transport for service %s, published without a port\n", service.c_str());
        return false;
    }
    if (ep.port == 0) gensc_vexn_endpoint_set_port(&ep, local.port);
    if (ep.address == 0) gensc_vexn_endpoint_set_address(&ep, local.address);
    uint8_t out[NEXI_ENDPOINT_MAX_ENCODED];
    size_t n = gensc_vexn_endpoint_encode_ext(&ep, out, sizeof out, nullptr, nullptr, 0);
    // A size above the buffer means the encoding did not fit; bytes then stays as the caller gave
    // it.
    if (n > sizeof out) return false;
    bytes->assign(reinterpret_cast<char *>(out), n);
    KTRAIL_TRACE(h->info, kTpPortFilled, "sdd", "brisel_ds: service %s published at %x:%d\n", service.c_str(),
                 ep.address, static_cast<int>(ep.port));
    return true;
}

// Looks at no more than max + 1 characters, so an overlong text is not scanned to its end. With
// max 4, "abcd" gives 4 and fits, "abcde" gives 5 and does not. Null counts as fitting.
bool text_fits(const char *s, size_t max) { return s == nullptr || strnlen(s, max + 1) <= max; }

// One attribute of a record, or false when it breaks the daemon's bounds.
bool attribute_of(const gensc_ds_service_attribute &ar, ds_wire::Attribute *a) {
    a->has_key = ar.has.key;
    a->key = ar.key;
    a->has_int = ar.has.int_value;
    a->int_value = ar.int_value;
    // A value counts only when its presence bit is set and its pointer is not null; otherwise it
    // is left out, and the record is not refused for it.
    if (ar.has.string_value && ar.string_value != nullptr) {
        if (!text_fits(ar.string_value, ds_wire::kMaxText)) return false;
        a->has_string = true;
        a->string_value = ar.string_value;
    }
    if (ar.has.bytes_value && ar.bytes_value != nullptr) {
        if (ar.bytes_value_len > ds_wire::kMaxBytes) return false;
        a->has_bytes = true;
        a->bytes.assign(reinterpret_cast<const char *>(ar.bytes_value), ar.bytes_value_len);
    }
    return true;
}

bool attributes_of(const gensc_ds_service_info &r, Service *s) {
    if (r.attributes_count < 0 || static_cast<size_t>(r.attributes_count) > ds_wire::kMaxAttributes ||
        (r.attributes_count > 0 && r.attributes == nullptr)) {
        return false;
    }
    s->has_attributes = true;
    for (int32_t k = 0; k < r.attributes_count; ++k) {
        ds_wire::Attribute a;
        if (!attribute_of(r.attributes[k], &a)) return false;
        s->attributes.push_back(std::move(a));
    }
    return true;
}

// One service of a record, or false when it breaks the daemon's bounds.
bool service_of(Handle *h, const char *service_name, const gensc_ds_service_info &r, Service *s) {
    s->has_id = r.has.id;
    s->id = r.id;
    s->has_type = r.has.service_type;
    s->type = r.service_type;
    if (r.has.endpoint && r.endpoint != nullptr) {
        if (r.endpoint_len > ds_wire::kMaxBytes) return false;
        s->has_endpoint = true;
        s->endpoint.assign(reinterpret_cast<const char *>(r.endpoint), r.endpoint_len);
        // The result is not needed: where the endpoint cannot be completed, its bytes are
        // unchanged and are published that way. Completion happens once, at the publish call, and
        // replays send the stored bytes; a transport that listens only later is picked up by
        // publishing again.
        complete_endpoint(h, service_name, &s->endpoint);
    }
    if (r.has.service_instance && r.service_instance != nullptr) {
        if (!text_fits(r.service_instance, ds_wire::kMaxText)) return false;
        s->has_instance = true;
        s->instance = r.service_instance;
    }
    return !r.has.attributes || attributes_of(r, s);
}

// The services of a record, or false when they break the daemon's bounds.
bool services_of(Handle *h, const gensc_ds_service_publish_info *info, std::vector<Service> *out) {
    // A count of 0 passes with a null array and yields the empty list that withdraws the name. The
    // count decides; the presence bit of service_info is not consulted.
    if (info->service_info_count < 0 || static_cast<size_t>(info->service_info_count) > ds_wire::kMaxServices ||
        (info->service_info_count > 0 && info->service_info == nullptr)) {
        return false;
    }
    for (int32_t i = 0; i < info->service_info_count; ++i) {
        Service s;
        if (!service_of(h, info->service_name, info->service_info[i], &s)) return false;
        out->push_back(std::move(s));
    }
    return true;
}

bool name_fits(const char *s) {
    return s != nullptr && s[0] != '\0' && strnlen(s, ds_wire::kMaxName + 1) <= ds_wire::kMaxName;
}

void release_handle(void *arg) { delete static_cast<Handle *>(arg); }

}  // namespace

// ---- Client ----

int brisel_ds_handle_create(brisel_ds_handle_t **slot, loopa_t *loop, void *ctx) {
    if (slot == nullptr) return -1;
    *slot = nullptr;
    if (loop == nullptr) return -1;
    auto *h = new (std::nothrow) Handle;
    if (h == nullptr) return -1;
    h->loop = loop;
    h->user_ctx = ctx;
    h->tfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    h->settle_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // vexn_handle_create comes last in the condition, so when any part fails there is no transport
    // handle to destroy, only the descriptors that did open.
    if (h->tfd < 0 || h->settle_fd < 0 || vexn_handle_create(0, &h->vh) != 0) {
        if (h->tfd >= 0) close(h->tfd);
        if (h->settle_fd >= 0) close(h->settle_fd);
        delete h;
        return -1;
    }
    vexn_handle_set_name(h->vh, "brisel_ds");
    vexn_handle_set_user_context(h->vh, h);
    vexn_set_connect_delay(h->vh, 0);  // the handle's own timer paces the attempts
    if (loopa_attach_vexn_handle(loop, h->vh, event_handler, 0, 0, 0) != 0 ||
        loopa_watch_fd(loop, h->tfd, LOOPA_EV_READ, timer_cb, h) != 0 ||
        loopa_watch_fd(loop, h->settle_fd, LOOPA_EV_READ, settle_cb, h) != 0) {
        // settle_fd is watched last, so whenever this branch runs it is not being watched and
        // needs no unwatching.
        loopa_unwatch_fd(loop, h->tfd);
        vexn_handle_destroy(h->vh);
        close(h->tfd);
        close(h->settle_fd);
        delete h;
        return -1;
    }
    *slot = h;
    return 0;
}

int brisel_ds_handle_destroy(brisel_ds_handle_t *h) {
    if (h == nullptr) return -1;
    if (h->destroyed) return 0;
    // Set before anything is torn down, so a second call in the same turn returns at once, and
    // callers further up the stack see the flag when the callback that destroyed the handle
    // returns.
    h->destroyed = true;
    loopa_unwatch_fd(h->loop, h->tfd);
    close(h->tfd);
    h->tfd = -1;
    loopa_unwatch_fd(h->loop, h->settle_fd);
    close(h->settle_fd);
    h->settle_fd = -1;
    // Closing the connection is what withdraws the publications.
    loopa_attach_vexn_handle(h->loop, h->vh, nullptr, 0, 0, 0);
    vexn_handle_destroy(h->vh);
    h->vh = nullptr;
    // The memory outlives this call because the handle may be destroyed from inside one of its own
    // callbacks, whose callers still read destroyed afterwards.
    if (loopa_delayed_ev_item_enqueue(h->loop, release_handle, h) != 0) delete h;
    return 0;
}

int brisel_ds_set_ktrail_info_parent_handle(brisel_ds_handle_t *h, ktrail_hdl_t parent) {
    if (h == nullptr) return -1;
    h->info = parent;
    return 0;
}

int brisel_ds_set_ktrail_parent_handle(brisel_ds_handle_t *h, ktrail_hdl_t parent) {
    if (h == nullptr) return -1;
    h->error = parent;
    return 0;
}

int brisel_ds_set_user_context(brisel_ds_handle_t *h, void *ctx) {
    if (h == nullptr) return -1;
    h->user_ctx = ctx;
    return 0;
}

void *brisel_ds_get_user_context(brisel_ds_handle_t *h) { return h == nullptr ? nullptr : h->user_ctx; }

int brisel_ds_set_ds_endpoint_factory(brisel_ds_handle_t *h, brisel_ds_endpoint_factory_t fn, void *ctx) {
    if (h == nullptr) return -1;
    h->factory = fn;
    h->factory_ctx = ctx;
    return 0;
}

int brisel_ds_set_option(brisel_ds_handle_t *h, int option, const char *value) {
    if (h == nullptr || option != 4) return -1;
    // The null test is needed because building a std::string from a null pointer is undefined.
    h->option4 = value == nullptr ? "" : value;
    return 0;
}

#define BRISEL_DS_SETTER(fn, type, field) \
    int fn(brisel_ds_handle_t *h, type cb) { \
        if (h == nullptr) return -1; \
        h->field = cb; \
        return 0; \
    }
// A null callback switches the report off, as each place that calls one tests it first. A change
// applies from the next event on, also while connected.
BRISEL_DS_SETTER(brisel_ds_set_connect_callback, brisel_ds_connect_cb_t, on_connect)
BRISEL_DS_SETTER(brisel_ds_set_disconnect_callback, brisel_ds_disconnect_cb_t, on_disconnect)
BRISEL_DS_SETTER(brisel_ds_set_error_callback, brisel_ds_error_cb_t, on_error)
BRISEL_DS_SETTER(brisel_ds_set_published_service_callback, brisel_ds_published_service_cb_t, on_published)
BRISEL_DS_SETTER(brisel_ds_set_notify_service_callback, brisel_ds_notify_service_cb_t, on_notify)
BRISEL_DS_SETTER(brisel_ds_set_notify_deleted_service_callback, brisel_ds_notify_deleted_service_cb_t, on_deleted)
BRISEL_DS_SETTER(brisel_ds_set_registered_service_callback, brisel_ds_registered_service_cb_t, on_registered)
BRISEL_DS_SETTER(brisel_ds_set_unregistered_service_callback, brisel_ds_unregistered_service_cb_t, on_unregistered)
#undef BRISEL_DS_SETTER

int brisel_ds_connect(brisel_ds_handle_t *h, void *ctx) {
    if (h == nullptr || h->destroyed) return -1;
    ds_wire::Addr a;
    std::string file;
    // Read only to refuse an unusable setting at once; the values are dropped and attempt reads
    // them again. A missing address file is no failure here: it reaches the connect callback as
    // -ENOENT, and the attempts go on.
    if (!ds_wire::read_setting(&a, &file)) return -1;
    h->connect_ctx = ctx;
    // From the loop, so that the first outcome too reaches the callback on a later turn.
    if (h->state == State::kIdle) arm_attempt(h, 0);
    return 0;
}

int brisel_ds_publish_service(brisel_ds_handle_t *h, gensc_ds_service_publish_info *info, int) {
    if (h == nullptr || h->destroyed || info == nullptr || !name_fits(info->service_name)) return -1;
    std::vector<Service> services;
    // Checked and converted in full before the stored entry is touched, so a refused record leaves
    // the earlier publication of that name in force.
    if (!services_of(h, info, &services)) {
        KTRAIL_TRACE(h->error, kTpBadRecord, "s",
                     "brisel_ds: publication of %s refused: beyond the directory's bounds\n", info->service_name);
        return -1;
    }
    Publication *p = nullptr;
    for (Publication &q : h->publications) {
        if (q.name == info->service_name) p = &q;
    }
    // The pointer holds only until publications grows again, so it must not be kept beyond this
    // call. An existing entry is reused and keeps its place in the replay order.
    if (p == nullptr) p = &h->publications.emplace_back(Publication{info->service_name, {}, info});
    p->services = std::move(services);
    p->record = info;
    KTRAIL_TRACE(h->info, kTpPublish, "sd", "brisel_ds: publishing %s (%d services)\n", info->service_name,
                 static_cast<int>(p->services.size()));
    send_frame(h, publish_frame(*p));
    return 0;
}

int brisel_ds_register_service_notification(brisel_ds_handle_t *h, gensc_ds_service_registration *reg, void *ctx) {
    if (h == nullptr || h->destroyed || reg == nullptr || !name_fits(reg->service_name)) return -1;
    const bool has_instance = reg->has.service_instance && reg->service_instance != nullptr;
    if (has_instance && !text_fits(reg->service_instance, ds_wire::kMaxText)) return -1;
    const std::string instance = has_instance ? reg->service_instance : "";
    Registration *r = nullptr;
    for (Registration &q : h->registrations) {
        // Name and instance together identify a registration: one for a service as a whole and one
        // for a single instance of it stand side by side, each with its own id and lists.
        if (q.name == reg->service_name && q.has_instance == has_instance && q.instance == instance) r = &q;
    }
    if (r == nullptr) {
        r = &h->registrations.emplace_back(
            Registration{h->next_registration++, reg->service_name, has_instance, instance, ctx, {}, false, false, {}});
    }
    // For a known registration only the context changes. Its id and the endpoints last given
    // remain, so registering again from the connect callback does not cut the settling short.
    r->ctx = ctx;
    KTRAIL_TRACE(h->info, kTpRegister, "sd", "brisel_ds: registering for %s (id %d)\n", reg->service_name,
                 static_cast<int>(r->id));
    send_frame(h, register_frame(*r));
    return 0;
}
