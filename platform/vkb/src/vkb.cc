// Configuration reads over a session socket (see vkb.h).
#include "vkb.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "wire.hpp"

namespace {

using vwire::Reader;
using vwire::Writer;

// Turns printf-style paths into read requests on a session socket and decodes the answers into C
// results. Path reads pass through ask_fmt, which formats the path, and ask, which sends it under
// a fresh request id and maps failures to vardis_errno; number and get_value then decode the rest
// of the answer. vkb_set_namespace and vkb_diff_iterate carry no path and build their own
// requests. g_rid is atomic, so concurrent calls on different sockets draw different ids.
std::atomic<uint32_t> g_rid{1};

int fail(int code) {
    vardis_errno = code;
    return -1;
}

bool path_of(const char *fmt, va_list ap, std::string *out) {
    if (fmt == nullptr) return false;
    char buf[vwire::kMaxPath + 1];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    // A result of sizeof buf or more means the text was cut; such a path is refused, since a
    // shortened one could name another node.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
    out->assign(buf, static_cast<size_t>(n));
    return true;
}

// A read of path: 0 and the answer, or -1 with vardis_errno set.
int ask(int sock, uint8_t type, const std::string &path, vwire::Result *res) {
    const uint32_t rid = g_rid++;
    Writer w(type);
    w.u32(rid).str(path);
    if (vwire::call(sock, rid, w.finish(), res) != 0) return fail(VARDIS_ERR_PROTO);
    return res->code == 0 ? 0 : fail(res->code);
}

int ask_fmt(int sock, uint8_t type, const char *fmt, va_list ap, vwire::Result *res) {
    std::string path;
    if (!path_of(fmt, ap, &path)) return fail(VARDIS_ERR_ARGS);
    return ask(sock, type, path, res);
}

// A read whose answer is a number: a flag (exists) or a count.
int number(int sock, uint8_t type, const char *fmt, va_list ap) {
    vwire::Result res;
    if (ask_fmt(sock, type, fmt, ap, &res) != 0) return -1;
    Reader r = res.rest();
    const int n = type == vwire::kExists ? r.u8() != 0 : r.i32();
    // A negative count is refused as a protocol error, so callers can take -1 as failure without
    // doubt.
    return r.done() && n >= 0 ? n : fail(VARDIS_ERR_PROTO);
}

// The value of the leaf at the path.
int get_value(int sock, const char *fmt, va_list ap, vwire::Value *v) {
    vwire::Result res;
    if (ask_fmt(sock, vwire::kGet, fmt, ap, &res) != 0) return -1;
    Reader r = res.rest();
    *v = r.value();
    return r.done() ? 0 : fail(VARDIS_ERR_PROTO);
}

// Walks the changes depth first. Children are visited when the callback returns VKB_ITER_RECURSE,
// and stop is shared by all levels: a stop inside a child list returns 0 there, and the check
// after the recursion ends the outer loops too.
int iterate(const std::vector<vwire::Change> &changes, vkb_diff_iter_cb_t cb, int flags, void *state, bool *stop) {
    for (const vwire::Change &c : changes) {
        vardis_hkeypath_t kp;
        // Callbacks for earlier changes have already run when this fails.
        if (!vwire::to_c(c.kp, &kp)) return fail(VARDIS_ERR_TOOBIG);
        // Both values are locals of this pass, so the pointers the callback gets are good just
        // until it returns.
        vardis_value_t oldv = c.old_value.view(), newv = c.new_value.view();
        const bool want_old = c.has_old && (flags & VKB_ITER_WANT_PREV) != 0;
        const int ret = cb(&kp, c.op, want_old ? &oldv : nullptr, c.has_new ? &newv : nullptr, state);
        if (ret == VKB_ITER_STOP) {
            *stop = true;
            return 0;
        }
        if (ret == VKB_ITER_RECURSE && iterate(c.children, cb, flags, state, stop) != 0) return -1;
        if (*stop) return 0;
    }
    return 0;
}

}  // namespace

int vkb_set_namespace(int sock, uint32_t ns) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kSetNamespace);
    w.u32(rid).u32(ns);
    vwire::Result res;
    if (vwire::call(sock, rid, w.finish(), &res) != 0) return fail(VARDIS_ERR_PROTO);
    return res.code == 0 ? 0 : fail(res.code);
}

int vkb_cd(int sock, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwire::Result res;
    // The result is kept so that va_end runs on success and failure alike.
    int rc = ask_fmt(sock, vwire::kCd, fmt, ap, &res);
    va_end(ap);
    return rc;
}

int vkb_exists(int sock, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int rc = number(sock, vwire::kExists, fmt, ap);
    va_end(ap);
    return rc;
}

int vkb_num_instances(int sock, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int rc = number(sock, vwire::kNumInstances, fmt, ap);
    va_end(ap);
    return rc;
}

int vkb_get_str(int sock, char *buf, int size, const char *fmt, ...) {
    // A size of zero or less must be refused before the cast to size_t below, where a negative one
    // would become huge.
    if (buf == nullptr || size <= 0) return fail(VARDIS_ERR_ARGS);
    va_list ap;
    va_start(ap, fmt);
    vwire::Value v;
    int rc = get_value(sock, fmt, ap, &v);
    va_end(ap);
    if (rc != 0) return -1;
    if (!v.is_text()) return fail(VARDIS_ERR_BADTYPE);
    // Equal length is too big as well, because the terminator needs a byte: a size of 8 holds at
    // most 7 characters.
    if (v.text.size() >= static_cast<size_t>(size)) return fail(VARDIS_ERR_TOOBIG);
    memcpy(buf, v.text.c_str(), v.text.size() + 1);
    return 0;
}

int vkb_get_int32(int sock, int32_t *out, const char *fmt, ...) {
    if (out == nullptr) return fail(VARDIS_ERR_ARGS);
    va_list ap;
    va_start(ap, fmt);
    vwire::Value v;
    int rc = get_value(sock, fmt, ap, &v);
    va_end(ap);
    if (rc != 0) return -1;
    // Other types are refused, not converted.
    if (v.type != C_INT32) return fail(VARDIS_ERR_BADTYPE);
    *out = static_cast<int32_t>(v.i);
    return 0;
}

int vkb_diff_iterate(int subsock, int subid, vkb_diff_iter_cb_t cb, int flags, void *state) {
    if (cb == nullptr || subid <= 0) return fail(VARDIS_ERR_ARGS);
    const uint32_t rid = g_rid++;
    Writer w(vwire::kDiff);
    w.u32(rid).u32(static_cast<uint32_t>(subid));
    vwire::Result res;
    if (vwire::call(subsock, rid, w.finish(), &res) != 0) return fail(VARDIS_ERR_PROTO);
    if (res.code != 0) return fail(res.code);
    Reader r = res.rest();
    std::vector<vwire::Change> changes;
    // The whole list is decoded before the first callback, so a malformed answer reports no
    // changes at all.
    if (!vwire::decode(r, &changes) || !r.done()) return fail(VARDIS_ERR_PROTO);
    bool stop = false;
    return iterate(changes, cb, flags, state, &stop);
}
