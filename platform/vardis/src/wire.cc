// The agent's protocol: values, frames and the socket (see wire.hpp).
#include "wire.hpp"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "fabric_root.h"

namespace vwire {

namespace {

constexpr size_t kReadChunk = 65536;

bool known_type(uint32_t t) {
    switch (t) {
    case C_NONE:
    case C_XMLTAG:
    case C_STR:
    case C_BUF:
    case C_INT32:
    case C_INT64:
    case C_UINT8:
    case C_UINT32:
    case C_UINT64:
    case C_BOOL:
        return true;
    default:
        return false;
    }
}

int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int env_ms(const char *var, int dflt) {
    const char *v = getenv(var);
    if (v == nullptr || v[0] == '\0') return dflt;
    char *end = nullptr;
    long ms = strtol(v, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > 3600000) return dflt;
    return static_cast<int>(ms);
}

}  // namespace

Value Value::xmltag(uint32_t tag, uint32_t ns) {
    Value v;
    v.type = C_XMLTAG;
    v.tag = tag;
    v.ns = ns;
    return v;
}

Value Value::str(const std::string &s, uint32_t type) {
    Value v;
    v.type = type;
    v.text = s;
    return v;
}

Value Value::int32(int32_t i) {
    Value v;
    v.type = C_INT32;
    v.i = i;
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v.type = C_BOOL;
    v.i = b ? 1 : 0;
    return v;
}

vardis_value_t Value::view() const {
    vardis_value_t v;
    memset(&v, 0, sizeof v);
    v.type = type;
    switch (type) {
    case C_XMLTAG:
        v.val.xmltag.tag = tag;
        v.val.xmltag.ns = ns;
        break;
    case C_STR:
        v.val.s = const_cast<char *>(text.c_str());
        break;
    case C_BUF:
        v.val.buf.size = static_cast<uint32_t>(text.size());
        v.val.buf.ptr = reinterpret_cast<unsigned char *>(const_cast<char *>(text.c_str()));
        break;
    case C_INT32:
        v.val.i32 = static_cast<int32_t>(i);
        break;
    case C_INT64:
        v.val.i64 = i;
        break;
    case C_UINT8:
        v.val.u8 = static_cast<uint8_t>(u);
        break;
    case C_UINT32:
        v.val.u32 = static_cast<uint32_t>(u);
        break;
    case C_UINT64:
        v.val.u64 = u;
        break;
    case C_BOOL:
        v.val.boolean = i != 0;
        break;
    default:
        break;
    }
    return v;
}

std::string Value::show() const {
    char buf[48];
    switch (type) {
    case C_STR:
    case C_BUF:
        return text;
    case C_XMLTAG:
        snprintf(buf, sizeof buf, "<0x%08x>", tag);
        return buf;
    case C_INT32:
    case C_INT64:
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
        return buf;
    case C_UINT8:
    case C_UINT32:
    case C_UINT64:
        snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(u));
        return buf;
    case C_BOOL:
        return i != 0 ? "true" : "false";
    default:
        return "";
    }
}

bool Value::operator==(const Value &o) const {
    if (is_text() && o.is_text()) return text == o.text;
    if (type != o.type) return false;
    return compare(*this, o) == 0 && (type != C_XMLTAG || ns == o.ns);
}

namespace {

template <typename T>
int order(const T &a, const T &b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int compare(const Value &a, const Value &b) {
    if (a.is_text() && b.is_text()) return order(a.text, b.text);
    if (a.type == C_XMLTAG && b.type == C_XMLTAG) return order(a.tag, b.tag);
    if (a.is_unsigned() && b.is_unsigned()) return order(a.u, b.u);
    if ((a.is_signed() || a.type == C_BOOL) && (b.is_signed() || b.type == C_BOOL)) return order(a.i, b.i);
    return order(a.type, b.type);
}

bool from_c(const vardis_value_t &v, Value *out) {
    Value r;
    r.type = v.type;
    switch (v.type) {
    case C_XMLTAG:
        r.tag = v.val.xmltag.tag;
        r.ns = v.val.xmltag.ns;
        break;
    case C_STR:
        if (v.val.s == nullptr || strnlen(v.val.s, kMaxText + 1) > kMaxText) return false;
        r.text = v.val.s;
        break;
    case C_BUF:
        if ((v.val.buf.ptr == nullptr && v.val.buf.size != 0) || v.val.buf.size > kMaxText) return false;
        if (v.val.buf.size != 0) r.text.assign(reinterpret_cast<const char *>(v.val.buf.ptr), v.val.buf.size);
        break;
    case C_INT32:
        r.i = v.val.i32;
        break;
    case C_INT64:
        r.i = v.val.i64;
        break;
    case C_UINT8:
        r.u = v.val.u8;
        break;
    case C_UINT32:
        r.u = v.val.u32;
        break;
    case C_UINT64:
        r.u = v.val.u64;
        break;
    case C_BOOL:
        r.i = v.val.boolean != 0;
        break;
    case C_NONE:
        break;
    default:
        return false;
    }
    *out = std::move(r);
    return true;
}

bool to_c(const KeyPath &kp, vardis_hkeypath_t *out) {
    if (kp.rows.size() > VARDIS_MAXDEPTH) return false;
    memset(out, 0, sizeof *out);
    out->len = static_cast<int>(kp.rows.size());
    for (size_t r = 0; r < kp.rows.size(); ++r) {
        if (kp.rows[r].size() >= VARDIS_MAXKEYLEN || kp.rows[r].empty()) return false;
        for (size_t k = 0; k < kp.rows[r].size(); ++k) out->v[r][k] = kp.rows[r][k].view();
    }
    return true;
}

bool from_c(const vardis_hkeypath_t &in, KeyPath *out) {
    if (in.len < 0 || in.len > VARDIS_MAXDEPTH) return false;
    KeyPath kp;
    for (int r = 0; r < in.len; ++r) {
        Row row;
        for (int k = 0; k < VARDIS_MAXKEYLEN - 1 && in.v[r][k].type != C_NONE; ++k) {
            Value v;
            if (!from_c(in.v[r][k], &v)) return false;
            row.push_back(std::move(v));
        }
        if (row.empty()) return false;
        kp.rows.push_back(std::move(row));
    }
    *out = std::move(kp);
    return true;
}

// ---- Writer ----

Writer::Writer(uint8_t type) {
    b_.assign(4, '\0');
    b_ += static_cast<char>(type);
}

Writer &Writer::u8(uint8_t v) {
    b_ += static_cast<char>(v);
    return *this;
}

Writer &Writer::u32(uint32_t v) {
    for (int s = 0; s < 32; s += 8) b_ += static_cast<char>((v >> s) & 0xff);
    return *this;
}

Writer &Writer::u64(uint64_t v) {
    for (int s = 0; s < 64; s += 8) b_ += static_cast<char>((v >> s) & 0xff);
    return *this;
}

Writer &Writer::str(const std::string &s) {
    u32(static_cast<uint32_t>(s.size()));
    b_ += s;
    return *this;
}

Writer &Writer::value(const Value &v) {
    u8(static_cast<uint8_t>(v.type));
    switch (v.type) {
    case C_XMLTAG:
        u32(v.tag).u32(v.ns);
        break;
    case C_STR:
    case C_BUF:
        str(v.text);
        break;
    case C_INT32:
        i32(static_cast<int32_t>(v.i));
        break;
    case C_INT64:
        i64(v.i);
        break;
    case C_UINT8:
        u8(static_cast<uint8_t>(v.u));
        break;
    case C_UINT32:
        u32(static_cast<uint32_t>(v.u));
        break;
    case C_UINT64:
        u64(v.u);
        break;
    case C_BOOL:
        u8(v.i != 0);
        break;
    default:
        break;
    }
    return *this;
}

Writer &Writer::values(const std::vector<Value> &vs) {
    u32(static_cast<uint32_t>(vs.size()));
    for (const Value &v : vs) value(v);
    return *this;
}

Writer &Writer::keypath(const KeyPath &kp) {
    u8(static_cast<uint8_t>(kp.rows.size()));
    for (const Row &row : kp.rows) {
        u8(static_cast<uint8_t>(row.size()));
        for (const Value &v : row) value(v);
    }
    return *this;
}

Writer &Writer::tag_values(const std::vector<TagValue> &tvs) {
    u32(static_cast<uint32_t>(tvs.size()));
    for (const TagValue &tv : tvs) u32(tv.tag).u32(tv.ns).value(tv.v);
    return *this;
}

std::string Writer::finish() {
    const size_t n = b_.size() - 4;
    if (n > kMaxFrame) return {};
    for (int i = 0; i < 4; ++i) b_[static_cast<size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
    return std::move(b_);
}

// ---- Reader ----

bool Reader::take(size_t n, const char **at) {
    if (!ok_ || static_cast<size_t>(end_ - p_) < n) {
        ok_ = false;
        return false;
    }
    *at = p_;
    p_ += n;
    return true;
}

uint8_t Reader::u8() {
    const char *at;
    return take(1, &at) ? static_cast<uint8_t>(*at) : 0;
}

uint32_t Reader::u32() {
    const char *at;
    if (!take(4, &at)) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(at[i]);
    return v;
}

uint64_t Reader::u64() {
    const char *at;
    if (!take(8, &at)) return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(at[i]);
    return v;
}

std::string Reader::str(uint32_t max) {
    const uint32_t n = u32();
    const char *at;
    if (n > max) {
        ok_ = false;
        return {};
    }
    return take(n, &at) ? std::string(at, n) : std::string();
}

Value Reader::value() {
    Value v;
    v.type = u8();
    switch (v.type) {
    case C_XMLTAG:
        v.tag = u32();
        v.ns = u32();
        break;
    case C_STR:
    case C_BUF:
        v.text = str();
        break;
    case C_INT32:
        v.i = i32();
        break;
    case C_INT64:
        v.i = i64();
        break;
    case C_UINT8:
        v.u = u8();
        break;
    case C_UINT32:
        v.u = u32();
        break;
    case C_UINT64:
        v.u = u64();
        break;
    case C_BOOL:
        v.i = u8() != 0;
        break;
    default:
        if (!known_type(v.type)) ok_ = false;
        break;
    }
    return v;
}

std::vector<Value> Reader::values(uint32_t max) {
    const uint32_t n = u32();
    std::vector<Value> out;
    if (n > max) {
        ok_ = false;
        return out;
    }
    for (uint32_t i = 0; i < n && ok_; ++i) out.push_back(value());
    return out;
}

KeyPath Reader::keypath() {
    KeyPath kp;
    const uint8_t rows = u8();
    if (rows > VARDIS_MAXDEPTH) {
        ok_ = false;
        return kp;
    }
    for (uint8_t r = 0; r < rows && ok_; ++r) {
        const uint8_t n = u8();
        if (n == 0 || n >= VARDIS_MAXKEYLEN) {
            ok_ = false;
            break;
        }
        Row row;
        for (uint8_t k = 0; k < n && ok_; ++k) {
            row.push_back(value());
            if (row.back().type == C_NONE) ok_ = false;
        }
        kp.rows.push_back(std::move(row));
    }
    return kp;
}

std::vector<TagValue> Reader::tag_values() {
    const uint32_t n = u32();
    std::vector<TagValue> out;
    if (n > kMaxItems) {
        ok_ = false;
        return out;
    }
    for (uint32_t i = 0; i < n && ok_; ++i) {
        TagValue tv;
        tv.tag = u32();
        tv.ns = u32();
        tv.v = value();
        out.push_back(std::move(tv));
    }
    return out;
}

// ---- The socket ----

std::string socket_path() {
    const char *v = getenv(kSocketVar);
    return fabric_path(v != nullptr && v[0] == '/' ? std::string(v) : std::string(kDefaultSocket));
}

int call_timeout_ms() { return env_ms(kCallTimeoutVar, kDefaultCallTimeoutMs); }

int handshake_ms() { return env_ms(kHandshakeVar, kDefaultHandshakeMs); }

int session_timeout_ms() { return call_timeout_ms() + 5000; }

namespace {

bool address(const std::string &path, struct sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

int connect_socket(const std::string &path) {
    struct sockaddr_un addr;
    if (!address(path, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int connect_agent() { return connect_socket(socket_path()); }

int listen_socket(const std::string &path, bool keep_live) {
    struct sockaddr_un addr;
    if (!address(path, &addr)) return -1;
    if (fabric_make_parents(path.c_str(), 0755) != 0) return -1;
    if (keep_live) {
        int probe = connect_socket(path);
        if (probe >= 0) {
            close(probe);
            errno = EADDRINUSE;
            return -1;
        }
    }
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        const int e = errno;
        if (fd >= 0) close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool write_all(int fd, const std::string &data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, session_timeout_ms()) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Waits for fd to read until end: 1 when it reads, 0 to wait again, or
// read_frame's error (-1 failed, -2 timed out).
int wait_in(int fd, int64_t end) {
    const int64_t left = end - now_ms();
    if (left <= 0) return -2;
    struct pollfd p = {fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) return 0;
    if (rc < 0) return -1;
    if (rc == 0) return -2;
    return 1;
}

}  // namespace

int read_frame(int fd, std::string *payload, int timeout_ms) {
    const int64_t end = now_ms() + timeout_ms;
    std::string buf;
    size_t want = 4;
    bool have_len = false;
    while (buf.size() < want) {
        const int w = wait_in(fd, end);
        if (w < 0) return w;
        if (w == 0) continue;
        char tmp[kReadChunk];
        const size_t room = want - buf.size() < sizeof tmp ? want - buf.size() : sizeof tmp;
        ssize_t n = recv(fd, tmp, room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        buf.append(tmp, static_cast<size_t>(n));
        if (!have_len && buf.size() == 4) {
            uint32_t len = 0;
            for (int i = 0; i < 4; ++i) len = len << 8 | static_cast<uint8_t>(buf[static_cast<size_t>(i)]);
            if (len == 0 || len > kMaxFrame) return -1;
            want = 4 + len;
            have_len = true;
        }
    }
    payload->assign(buf, 4, std::string::npos);
    return 0;
}

bool FrameIn::fill(int fd) {
    char tmp[kReadChunk];
    for (;;) {
        ssize_t n = recv(fd, tmp, sizeof tmp, MSG_DONTWAIT);
        if (n > 0) {
            buf_.append(tmp, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof tmp) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

int FrameIn::next(std::string *payload) {
    if (buf_.size() - off_ < 4) return 0;
    uint32_t len = 0;
    for (size_t i = 0; i < 4; ++i) len = len << 8 | static_cast<uint8_t>(buf_[off_ + i]);
    if (len == 0 || len > kMaxFrame) return -1;
    if (buf_.size() - off_ < 4 + static_cast<size_t>(len)) return 0;
    payload->assign(buf_, off_ + 4, len);
    off_ += 4 + len;
    if (off_ == buf_.size() || off_ > (1u << 20)) {
        buf_.erase(0, off_);
        off_ = 0;
    }
    return 1;
}

Reader Result::rest() const {
    Reader r(payload);
    r.u8();
    r.u32();
    r.i32();
    r.str();
    return r;
}

int call(int fd, uint32_t rid, const std::string &request, Result *res) {
    if (fd < 0 || request.empty() || !write_all(fd, request)) return -1;
    std::string payload;
    if (read_frame(fd, &payload, session_timeout_ms()) != 0) return -1;
    Reader r(payload);
    const uint8_t type = r.u8();
    const uint32_t got = r.u32();
    res->code = r.i32();
    res->text = r.str();
    if (!r.ok() || type != kResult || got != rid) return -1;
    res->payload = std::move(payload);
    return 0;
}

}  // namespace vwire

namespace vwire {

namespace {

bool decode_changes(Reader &r, std::vector<Change> *out, int depth, uint32_t *budget) {
    const uint32_t n = r.u32();
    if (depth > VARDIS_MAXDEPTH || n > *budget) {
        r.fail();
        return false;
    }
    *budget -= n;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        Change c;
        c.op = r.u8();
        c.kp = r.keypath();
        c.has_old = r.u8() != 0;
        if (c.has_old) c.old_value = r.value();
        c.has_new = r.u8() != 0;
        if (c.has_new) c.new_value = r.value();
        if (!decode_changes(r, &c.children, depth + 1, budget)) return false;
        out->push_back(std::move(c));
    }
    return r.ok();
}

bool decode_tree(Reader &r, Tree *t, int depth, uint32_t *budget) {
    if (depth > VARDIS_MAXDEPTH * 2 || (*budget)-- == 0) {
        r.fail();
        return false;
    }
    t->name = r.str(kMaxName);
    t->tag = r.u32();
    const uint8_t flags = r.u8();
    t->entry = flags & 1;
    t->leaf = flags & 2;
    t->keys = r.values(VARDIS_MAXKEYLEN);
    if (t->leaf) t->value = r.value();
    const uint32_t n = r.u32();
    if (n > *budget) r.fail();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        t->children.emplace_back();
        if (!decode_tree(r, &t->children.back(), depth + 1, budget)) return false;
    }
    return r.ok();
}

}  // namespace

void encode(Writer &w, const std::vector<Change> &changes) {
    w.u32(static_cast<uint32_t>(changes.size()));
    for (const Change &c : changes) {
        w.u8(c.op).keypath(c.kp).u8(c.has_old);
        if (c.has_old) w.value(c.old_value);
        w.u8(c.has_new);
        if (c.has_new) w.value(c.new_value);
        encode(w, c.children);
    }
}

bool decode(Reader &r, std::vector<Change> *changes) {
    uint32_t budget = kMaxItems;
    changes->clear();
    return decode_changes(r, changes, 0, &budget);
}

void encode(Writer &w, const Tree &t) {
    w.str(t.name).u32(t.tag).u8(static_cast<uint8_t>((t.entry ? 1 : 0) | (t.leaf ? 2 : 0))).values(t.keys);
    if (t.leaf) w.value(t.value);
    w.u32(static_cast<uint32_t>(t.children.size()));
    for (const Tree &c : t.children) encode(w, c);
}

bool decode(Reader &r, Tree *t) {
    uint32_t budget = kMaxItems;
    *t = Tree{};
    return decode_tree(r, t, 0, &budget);
}

}  // namespace vwire
