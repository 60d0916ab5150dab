// Configuration sessions and transactions (see vmx.h).
#include "vmx.h"

#include <stdarg.h>
#include <stdio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "wire.hpp"

namespace {

using vwire::Reader;
using vwire::Writer;

// Builds transaction requests and remembers which socket each transaction handle uses.
// vmx_start_trans_flags2 records the owner in g_trans, vmx_attach can add a second socket during a
// validation, and calls that take just a handle find their socket through socket_of. ask sends a
// request and maps failures to vardis_errno; edit formats a path in front of it. g_mutex guards
// g_trans and is held around map access, not across a request.
std::atomic<uint32_t> g_rid{1};

// The sockets of each transaction: the one that started it, and one
// attached to it for a validation.
struct Sockets {
    // Stays -1 in an entry that vmx_attach made for a transaction not started here.
    int owner = -1;
    int attached = -1;
};
std::mutex g_mutex;
std::map<int, Sockets> g_trans;

int fail(int code) {
    vardis_errno = code;
    return -1;
}

// The attached socket wins over the owner: with owner 5 and attached 9 requests go to 9, and to 5
// again after the detach. An unknown handle gives -1, which ask reports as VARDIS_ERR_BADSTATE.
int socket_of(int th) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_trans.find(th);
    if (it == g_trans.end()) return -1;
    return it->second.attached >= 0 ? it->second.attached : it->second.owner;
}

// A request on sock and its code: 0 and the answer, or -1.
int ask(int sock, Writer &w, uint32_t rid, vwire::Result *res) {
    if (sock < 0) return fail(VARDIS_ERR_BADSTATE);
    if (vwire::call(sock, rid, w.finish(), res) != 0) return fail(VARDIS_ERR_PROTO);
    return res->code == 0 ? 0 : fail(res->code);
}

int edit(int th, uint8_t type, const char *fmt, va_list ap, vwire::Result *res) {
    char buf[vwire::kMaxPath + 1];
    // A null format takes the same exit as a failed or cut one, before anything is sent.
    int n = fmt != nullptr ? vsnprintf(buf, sizeof buf, fmt, ap) : -1;
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return fail(VARDIS_ERR_ARGS);
    const uint32_t rid = g_rid++;
    Writer w(type);
    w.u32(rid).u32(static_cast<uint32_t>(th)).str(std::string(buf, static_cast<size_t>(n)));
    if (type != vwire::kTransExists) w.u8(0);  // parents must exist
    return ask(socket_of(th), w, rid, res);
}

}  // namespace

int vmx_start_trans_flags2(int sock, int db, int mode, int, int, int, int, int, const char *loc) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kStartTrans);
    // An overlong caller name is cut to kMaxPath, not refused, and a null one is sent as an empty
    // string.
    w.u32(rid).i32(db).i32(mode).str(loc != nullptr ? std::string(loc).substr(0, vwire::kMaxPath) : std::string());
    vwire::Result res;
    if (ask(sock, w, rid, &res) != 0) return -1;
    Reader r = res.rest();
    const uint32_t th = r.u32();
    // The handle is returned as an int with -1 for errors, so it must be positive there:
    // 0x80000000 would turn negative in the cast.
    if (!r.done() || th == 0 || th > 0x7fffffffu) return fail(VARDIS_ERR_PROTO);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_trans[static_cast<int>(th)].owner = sock;
    return static_cast<int>(th);
}

int vmx_set_namespace(int th, uint32_t ns) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kTransNamespace);
    w.u32(rid).u32(static_cast<uint32_t>(th)).u32(ns);
    vwire::Result res;
    return ask(socket_of(th), w, rid, &res);
}

int vmx_exists(int th, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwire::Result res;
    int rc = edit(th, vwire::kTransExists, fmt, ap, &res);
    va_end(ap);
    if (rc != 0) return -1;
    Reader r = res.rest();
    const uint8_t there = r.u8();
    return r.done() ? there != 0 : fail(VARDIS_ERR_PROTO);
}

int vmx_create(int th, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwire::Result res;
    int rc = edit(th, vwire::kTransCreate, fmt, ap, &res);
    va_end(ap);
    return rc;
}

int vmx_delete(int th, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vwire::Result res;
    int rc = edit(th, vwire::kTransDelete, fmt, ap, &res);
    va_end(ap);
    return rc;
}

// Uses the caller's socket, not the recorded one, and leaves the entry in g_trans;
// vmx_finish_trans is still needed to drop it.
int vmx_apply_trans(int sock, int th, int) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kApply);
    w.u32(rid).u32(static_cast<uint32_t>(th));
    vwire::Result res;
    return ask(sock, w, rid, &res);
}

int vmx_finish_trans(int th) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kFinish);
    w.u32(rid).u32(static_cast<uint32_t>(th));
    vwire::Result res;
    // The socket is looked up before the entry is erased. The erase follows even when the request
    // fails, so later calls on the handle get VARDIS_ERR_BADSTATE.
    const int rc = ask(socket_of(th), w, rid, &res);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_trans.erase(th);
    return rc;
}

int vmx_end_user_session(int sock) {
    const uint32_t rid = g_rid++;
    Writer w(vwire::kEndUserSession);
    w.u32(rid);
    vwire::Result res;
    const int rc = ask(sock, w, rid, &res);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_trans.begin(); it != g_trans.end();)
        it = it->second.owner == sock ? g_trans.erase(it) : std::next(it);
    return rc;
}

int vmx_attach(int sock, uint32_t ns, vardis_trans_ctx_t *tctx) {
    if (tctx == nullptr) return fail(VARDIS_ERR_ARGS);
    const uint32_t rid = g_rid++;
    Writer w(vwire::kAttach);
    w.u32(rid).u32(ns).u32(tctx->thandle);
    vwire::Result res;
    if (ask(sock, w, rid, &res) != 0) return -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Recorded after the request has succeeded, so a refused attach leaves the routing as it was.
    // An owner already in the entry is kept.
    g_trans[static_cast<int>(tctx->thandle)].attached = sock;
    return 0;
}

int vmx_detach(int sock, vardis_trans_ctx_t *tctx) {
    if (tctx == nullptr) return fail(VARDIS_ERR_ARGS);
    const uint32_t rid = g_rid++;
    Writer w(vwire::kDetach);
    w.u32(rid).u32(tctx->thandle);
    vwire::Result res;
    const int rc = ask(sock, w, rid, &res);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_trans.find(static_cast<int>(tctx->thandle));
    // The local attachment is dropped whatever the request returned, but just when it is this
    // socket's.
    if (it != g_trans.end() && it->second.attached == sock) {
        it->second.attached = -1;
        // Without an owner the entry existed for the attachment alone.
        if (it->second.owner < 0) g_trans.erase(it);
    }
    return rc;
}
