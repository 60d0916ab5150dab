// Frames of the directory protocol over the generated records, and the
// daemon's address setting.
#include "ds_wire.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "brisel_ds/proto/brisel_ds.gensc.h"
#include "fabric_root.h"

namespace ds_wire {

namespace {

// Turns Frame values into bytes and back, and reads, writes and probes daemon addresses. A frame
// is this four-byte mark followed by one encoded gensc_dsp_frame. encode builds records that
// borrow their texts from the Frame and a local Arena; decode checks the mark, lets the generated
// decoder allocate, copies the bounded values into the Frame and frees the records. Byte strings
// travel as hex text both ways.
constexpr uint8_t kMagic[4] = {'B', 'D', 'S', 1};

// ---- Hex text of byte strings ----

std::string to_hex(const std::string &b) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    h.reserve(b.size() * 2);
    // unsigned char matters: a negative char would shift to a negative index into digits. Byte
    // 0xA7 gives "a7".
    for (unsigned char c : b) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// Accepts just what to_hex writes, so an upper-case 'A' gives -1.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The size is checked before anything is decoded. With max_bytes 2, "0aff" gives the bytes 0x0a
// and 0xff, "0af" fails as odd and "0aff00" as too long; empty text succeeds with no bytes. After
// a bad digit, out keeps the bytes decoded so far.
bool from_hex(const char *h, size_t max_bytes, std::string *out) {
    size_t n = strlen(h);
    if (n % 2 != 0 || n / 2 > max_bytes) return false;
    out->clear();
    for (size_t i = 0; i < n; i += 2) {
        int hi = nibble(h[i]), lo = nibble(h[i + 1]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

// ---- Frame to records ----

// Owns the texts and arrays the records of one encoding point into.
struct Arena {
    // Deques, since appending to one leaves references to its elements valid. A growing vector
    // would move its strings, and a short string may hold its characters inside the object, so
    // pointers already handed out would dangle.
    std::deque<std::string> texts;
    std::deque<std::vector<gensc_dsp_attribute>> attributes;
    std::deque<std::vector<gensc_dsp_service>> services;
    // The pointer lasts as long as the Arena, which must therefore outlive the encoding of the
    // records.
    const char *keep(std::string s) { return texts.emplace_back(std::move(s)).c_str(); }
};

// The array gets its full size at once and does not grow, so the returned pointer stays good.
// Setters run just for flagged fields, which keeps an absent value distinct from a zero one.
gensc_dsp_attribute *attributes_to_records(const std::vector<Attribute> &in, Arena &a) {
    auto &attrs = a.attributes.emplace_back(in.size());
    for (size_t k = 0; k < in.size(); ++k) {
        const Attribute &at = in[k];
        gensc_dsp_attribute *ar = &attrs[k];
        gensc_dsp_attribute_init(ar);
        if (at.has_key) gensc_dsp_attribute_set_key(ar, static_cast<uint32_t>(at.key));
        if (at.has_int) gensc_dsp_attribute_set_int_value(ar, static_cast<uint32_t>(at.int_value));
        if (at.has_string) gensc_dsp_attribute_set_string_value(ar, a.keep(at.string_value));
        if (at.has_bytes) gensc_dsp_attribute_set_bytes_hex(ar, a.keep(to_hex(at.bytes)));
    }
    return attrs.data();
}

gensc_dsp_service *to_records(const std::vector<Service> &in, Arena &a) {
    auto &out = a.services.emplace_back(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const Service &s = in[i];
        gensc_dsp_service *r = &out[i];
        gensc_dsp_service_init(r);
        if (s.has_id) gensc_dsp_service_set_id(r, static_cast<uint32_t>(s.id));
        if (s.has_endpoint) gensc_dsp_service_set_endpoint_hex(r, a.keep(to_hex(s.endpoint)));
        if (s.has_type) gensc_dsp_service_set_service_type(r, static_cast<uint32_t>(s.type));
        if (s.has_instance) gensc_dsp_service_set_service_instance(r, a.keep(s.instance));
        // Presence follows the flag, not the size: an empty list marked present still goes through
        // the setter, with count 0.
        if (s.has_attributes) {
            gensc_dsp_service_set_attributes(r, attributes_to_records(s.attributes, a),
                                             static_cast<uint32_t>(s.attributes.size()));
        }
    }
    return out.data();
}

// Looks at no more than max + 1 characters, so an overlong text is refused without walking to its
// end; exactly max passes. Null fails, so callers test optional fields for null first.
bool text_ok(const char *s, size_t max) { return s != nullptr && strnlen(s, max + 1) <= max; }

// False with *why set when a record breaks the bounds.
bool fail_with(const char **why, const char *reason) {
    *why = reason;
    return false;
}

// Numbers carry a presence flag, while texts count as present when their pointer is not null. On
// failure the attribute is left partly filled.
bool attribute_from_record(const gensc_dsp_attribute *ar, Attribute *at, const char **why) {
    at->has_key = gensc_dsp_attribute_has_key(ar);
    at->key = static_cast<int32_t>(ar->key);
    at->has_int = gensc_dsp_attribute_has_int_value(ar);
    // Signed values travel as uint32_t: -1 is sent as 4294967295 and this cast restores it.
    at->int_value = static_cast<int32_t>(ar->int_value);
    if (ar->string_value != nullptr) {
        if (!text_ok(ar->string_value, kMaxText)) return fail_with(why, "attribute text too long");
        at->has_string = true;
        at->string_value = ar->string_value;
    }
    if (ar->bytes_hex != nullptr) {
        at->has_bytes = true;
        if (!from_hex(ar->bytes_hex, kMaxBytes, &at->bytes)) return fail_with(why, "bad attribute bytes");
    }
    return true;
}

// Expects a fresh Service, because the attributes are appended to whatever the list already holds.
bool service_from_record(const gensc_dsp_service *r, Service *s, const char **why) {
    s->has_id = gensc_dsp_service_has_id(r);
    s->id = static_cast<int32_t>(r->id);
    s->has_type = gensc_dsp_service_has_service_type(r);
    s->type = static_cast<int32_t>(r->service_type);
    if (r->endpoint_hex != nullptr) {
        s->has_endpoint = true;
        if (!from_hex(r->endpoint_hex, kMaxBytes, &s->endpoint)) return fail_with(why, "bad endpoint bytes");
    }
    if (r->service_instance != nullptr) {
        if (!text_ok(r->service_instance, kMaxText)) return fail_with(why, "instance too long");
        s->has_instance = true;
        s->instance = r->service_instance;
    }
    s->has_attributes = gensc_dsp_service_has_attributes(r);
    // Tested before the loop, so an excessive count is refused before any attribute is copied.
    if (r->attributes_count > kMaxAttributes) return fail_with(why, "too many attributes");
    for (uint32_t k = 0; k < r->attributes_count; ++k) {
        Attribute at;
        if (!attribute_from_record(&r->attributes[k], &at, why)) return false;
        s->attributes.push_back(std::move(at));
    }
    return true;
}

// The caller chooses max: kMaxServices for one publication, kMaxListed for a notification, which
// can gather the services of several publications.
bool from_records(const gensc_dsp_service *in, uint32_t count, size_t max, std::vector<Service> *out,
                  const char **why) {
    // Must come before assign, or the sender's count would decide how much memory is allocated.
    if (count > max) return fail_with(why, "too many services");
    out->assign(count, Service{});
    for (uint32_t i = 0; i < count; ++i) {
        if (!service_from_record(&in[i], &(*out)[i], why)) return false;
    }
    return true;
}

bool name_ok(const char *s) { return s != nullptr && s[0] != '\0' && text_ok(s, kMaxName); }

// The program name is optional; without one f->program stays empty and the daemon shows "?" for
// the peer.
bool decode_hello(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kHello;
    f->pid = r.hello.pid;
    if (r.hello.program != nullptr) {
        if (!text_ok(r.hello.program, kMaxText)) return fail_with(why, "program name too long");
        f->program = r.hello.program;
    }
    return true;
}

// An empty service list passes here; on_publish in the daemon takes it as a withdrawal of the
// name.
bool decode_publish(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kPublish;
    if (!name_ok(r.publish.service_name)) return fail_with(why, "publication without a proper service name");
    f->service_name = r.publish.service_name;
    return from_records(r.publish.services, r.publish.services_count, kMaxServices, &f->services, why);
}

bool decode_published(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kPublished;
    if (!name_ok(r.published.service_name)) return fail_with(why, "publish answer without a service name");
    f->service_name = r.published.service_name;
    f->status = static_cast<int32_t>(r.published.status);
    return true;
}

// Tests the presence of the id, not its value, so 0 is a usable id. Without an instance
// has_instance stays false, and Registration::sees then matches every service of the name.
bool decode_register(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kRegister;
    if (!gensc_dsp_register_has_registration_id(&r.reg) || !name_ok(r.reg.service_name))
        return fail_with(why, "registration without an id or a proper service name");
    f->registration_id = r.reg.registration_id;
    f->service_name = r.reg.service_name;
    if (r.reg.service_instance != nullptr) {
        if (!text_ok(r.reg.service_instance, kMaxText)) return fail_with(why, "instance too long");
        f->has_instance = true;
        f->instance = r.reg.service_instance;
    }
    return true;
}

bool decode_registered(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kRegistered;
    if (!gensc_dsp_registered_has_registration_id(&r.registered))
        return fail_with(why, "registration answer without an id");
    f->registration_id = r.registered.registration_id;
    f->status = static_cast<int32_t>(r.registered.status);
    return true;
}

// kMaxListed is also where the daemon's listing() stops adding, so its notifications stay within
// this bound.
bool decode_notify(const gensc_dsp_frame &r, Frame *f, const char **why) {
    f->kind = Kind::kNotify;
    if (!gensc_dsp_notify_has_registration_id(&r.notify) || !name_ok(r.notify.service_name))
        return fail_with(why, "notification without an id or a service name");
    f->registration_id = r.notify.registration_id;
    f->service_name = r.notify.service_name;
    f->deleted = r.notify.deleted != 0;
    return from_records(r.notify.services, r.notify.services_count, kMaxListed, &f->services, why);
}

bool decode_record(const gensc_dsp_frame &r, Frame *f, const char **why) {
    // The sum counts the parts present: a frame with both hello and publish gives 2, an empty one
    // 0, and both are refused.
    const int parts = gensc_dsp_frame_has_hello(&r) + gensc_dsp_frame_has_publish(&r) +
                      gensc_dsp_frame_has_published(&r) + gensc_dsp_frame_has_reg(&r) +
                      gensc_dsp_frame_has_registered(&r) + gensc_dsp_frame_has_notify(&r);
    if (parts != 1) return fail_with(why, "not exactly one part");
    *f = Frame{};
    if (gensc_dsp_frame_has_hello(&r)) return decode_hello(r, f, why);
    if (gensc_dsp_frame_has_publish(&r)) return decode_publish(r, f, why);
    if (gensc_dsp_frame_has_published(&r)) return decode_published(r, f, why);
    if (gensc_dsp_frame_has_reg(&r)) return decode_register(r, f, why);
    if (gensc_dsp_frame_has_registered(&r)) return decode_registered(r, f, why);
    // Exactly one part is present and the other five are ruled out, so this needs no test.
    return decode_notify(r, f, why);
}

}  // namespace

// Returns a malloc'd buffer that the caller must free, or null on failure, when *len is not set.
// The bytes are a flat copy and do not depend on f or the Arena afterwards.
void *encode(const Frame &f, int *len) {
    Arena a;
    gensc_dsp_frame r;
    gensc_dsp_frame_init(&r);
    switch (f.kind) {
    case Kind::kHello:
        gensc_dsp_hello_set_pid(&r.hello, f.pid);
        if (!f.program.empty()) gensc_dsp_hello_set_program(&r.hello, f.program.c_str());
        // The setters above are handed only the part, so each case marks it present in the frame
        // itself; decode_record counts these marks.
        r.has.hello = 1;
        break;
    case Kind::kPublish:
        gensc_dsp_publish_set_service_name(&r.publish, f.service_name.c_str());
        gensc_dsp_publish_set_services(&r.publish, to_records(f.services, a), static_cast<uint32_t>(f.services.size()));
        r.has.publish = 1;
        break;
    case Kind::kPublished:
        gensc_dsp_published_set_service_name(&r.published, f.service_name.c_str());
        gensc_dsp_published_set_status(&r.published, static_cast<uint32_t>(f.status));
        r.has.published = 1;
        break;
    case Kind::kRegister:
        gensc_dsp_register_set_registration_id(&r.reg, f.registration_id);
        gensc_dsp_register_set_service_name(&r.reg, f.service_name.c_str());
        if (f.has_instance) gensc_dsp_register_set_service_instance(&r.reg, f.instance.c_str());
        r.has.reg = 1;
        break;
    case Kind::kRegistered:
        gensc_dsp_registered_set_registration_id(&r.registered, f.registration_id);
        gensc_dsp_registered_set_status(&r.registered, static_cast<uint32_t>(f.status));
        r.has.registered = 1;
        break;
    case Kind::kNotify:
        gensc_dsp_notify_set_registration_id(&r.notify, f.registration_id);
        gensc_dsp_notify_set_service_name(&r.notify, f.service_name.c_str());
        gensc_dsp_notify_set_services(&r.notify, to_records(f.services, a), static_cast<uint32_t>(f.services.size()));
        // Left out when false; decode_notify reads the field as a plain nonzero test.
        if (f.deleted) gensc_dsp_notify_set_deleted(&r.notify, true);
        r.has.notify = 1;
        break;
    }
    // First pass, without a buffer, just to learn the encoded length.
    const size_t n = gensc_dsp_frame_encode_ext(&r, nullptr, 0, nullptr, nullptr, 0);
    // Caps the payload at 64 MiB, which also keeps the total within the int that *len holds.
    if (n > (64u << 20)) return nullptr;
    auto *buf = static_cast<uint8_t *>(malloc(sizeof kMagic + n));
    if (buf == nullptr) return nullptr;
    memcpy(buf, kMagic, sizeof kMagic);
    // The second pass must produce exactly the length measured; otherwise the buffer is given up.
    if (gensc_dsp_frame_encode_ext(&r, buf + sizeof kMagic, n, nullptr, nullptr, 0) != n) {
        free(buf);
        return nullptr;
    }
    *len = static_cast<int>(sizeof kMagic + n);
    return buf;
}

// data stays the caller's and may be freed afterwards, since f receives copies. On failure *why
// points to a string literal, which nobody frees; f may be partly filled by then.
bool decode(const void *data, size_t len, Frame *f, const char **why) {
    const auto *b = static_cast<const uint8_t *>(data);
    // The length test comes first so that memcmp does not read past a short message.
    if (len < sizeof kMagic || memcmp(b, kMagic, sizeof kMagic) != 0) {
        *why = "not a directory frame";
        return false;
    }
    gensc_dsp_frame r;
    if (gensc_dsp_frame_decode_ext(&r, b + sizeof kMagic, len - sizeof kMagic, gensc_std_alloc, nullptr, 0) < 0) {
        // A failed decode may already have allocated some fields, so the record is released on
        // this path too.
        gensc_dsp_frame_free_ext(&r, gensc_std_release, nullptr, 0);
        *why = "undecodable frame";
        return false;
    }
    bool ok = decode_record(r, f, why);
    // Has to follow decode_record, which still reads texts and arrays from r.
    gensc_dsp_frame_free_ext(&r, gensc_std_release, nullptr, 0);
    return ok;
}

// *a is written after all the checks, so a refused text leaves it untouched.
bool parse_addr(const std::string &text, Addr *a) {
    size_t colon = text.rfind(':');
    // Demands one to five characters after the last colon. With the colon at index 9, five digits
    // make the size 15 and pass; a sixth makes it 16, and 9 + 6 < 16 refuses it. Five digits reach
    // at most 99999, so port cannot overflow before its range check.
    if (colon == std::string::npos || colon + 1 >= text.size() || colon + 6 < text.size()) return false;
    std::string host = text.substr(0, colon);
    struct in_addr in;
    // inet_pton takes dotted IPv4 only, so host names and an empty host are refused.
    if (inet_pton(AF_INET, host.c_str(), &in) != 1) return false;
    uint32_t port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (port > 65535) return false;
    // Kept in host byte order, so addr_text finds the first octet in the top eight bits.
    a->address = ntohl(in.s_addr);
    a->port = port;
    return true;
}

std::string addr_text(const Addr &a) {
    // Four three-digit octets, a colon and even a ten-digit port come to 26 characters, so 32
    // bytes hold any result.
    char buf[32];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", a.address >> 24, (a.address >> 16) & 255, (a.address >> 8) & 255,
             a.address & 255, a.port);
    return buf;
}

// On success a non-empty *file means the setting names a file, and *a is then left unset; an empty
// *file means *a holds the address. Unset and empty variables both give the default.
bool read_setting(Addr *a, std::string *file) {
    const char *v = getenv(kSettingVar);
    std::string text = (v == nullptr || v[0] == '\0') ? kDefaultAddr : v;
    file->clear();
    if (text[0] == '/') {
        *file = fabric_path(text);
        return true;
    }
    return parse_addr(text, a);
}

bool read_addr_file(const std::string &path, Addr *a) {
    FILE *fp = fopen(path.c_str(), "re");
    if (fp == nullptr) return false;
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, fp);
    fclose(fp);
    // The newline that write_addr_file appends has to be trimmed, because parse_addr refuses
    // anything but digits after the colon.
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return parse_addr(text, a);
}

// The text is finished under a temporary name and then put in place in one step, so a reader of
// path does not see half an address. With exclusive, link fails with EEXIST when path exists;
// otherwise rename replaces it.
bool write_addr_file(const std::string &path, const Addr &a, bool exclusive) {
    if (fabric_make_parents(path.c_str(), 0755) != 0) return false;
    // Beside the target, because link and rename work only within one filesystem; the pid keeps
    // two starting daemons from sharing a temporary file.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    FILE *fp = fopen(tmp.c_str(), "we");
    if (fp == nullptr) return false;
    std::string text = addr_text(a) + "\n";
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    // Buffered data may fail to reach the file only at fclose, so its result counts; it stands
    // first so the file is closed even after a short write.
    ok = fclose(fp) == 0 && ok;
    if (!ok || (exclusive ? link(tmp.c_str(), path.c_str()) : rename(tmp.c_str(), path.c_str())) != 0) {
        // unlink may overwrite errno, and claim_file compares it with EEXIST to tell an existing
        // file from a real failure.
        const int e = errno;
        unlink(tmp.c_str());
        errno = e;
        return false;
    }
    // link leaves the file under both names, whereas rename has already used up the temporary one.
    if (exclusive) unlink(tmp.c_str());
    return true;
}

// Sends nothing: true means that something accepts TCP connections there, not that it speaks the
// directory protocol.
bool reachable(const Addr &a, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.address);
    sa.sin_port = htons(static_cast<uint16_t>(a.port));
    bool up = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    // A non-blocking connect usually reports EINPROGRESS. The socket turns writable when the
    // attempt ends either way, so SO_ERROR decides: a refused connection makes poll return 1 but
    // leaves err nonzero. A timeout makes poll return 0.
    if (!up && errno == EINPROGRESS) {
        struct pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        up = poll(&p, 1, timeout_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
    return up;
}

namespace {

// A setting in milliseconds (1 to an hour); dflt when unset or not one.
uint32_t setting_ms(const char *var, uint32_t dflt) {
    const char *v = getenv(var);
    if (v == nullptr || v[0] == '\0') return dflt;
    char *end = nullptr;
    unsigned long ms = strtoul(v, &end, 10);
    // The whole text must be a number: "250ms" stops at 'm' and gives dflt, as do "0" and
    // "3600001". A negative or overflowing number comes out of strtoul either wrapped or as the
    // maximum; "-5" wraps far above the limit.
    if (*end != '\0' || ms == 0 || ms > 3600000) return dflt;
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t retry_ms() { return setting_ms(kRetryVar, kDefaultRetryMs); }

// listen_at gives this to the listener as its handshake limit; on_message lifts it for a peer once
// a frame decodes.
uint32_t handshake_ms() { return setting_ms(kHandshakeVar, kDefaultHandshakeMs); }

}  // namespace ds_wire
