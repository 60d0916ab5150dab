// The agent's value and reply calls (see vardis.h).
#include "vardis.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "request.hpp"
#include "wire.hpp"

// Lets a client answer the agent's open requests and report errors in the manner of errno. Each
// reply call finds its Request through the context's priv pointer, checks that it is still open
// and waits for that kind of answer, encodes the rid and the payload, and passes the message to
// the send hook kept in the Request. Failures of these calls go through fail, which sets
// vardis_errno for the calling thread and returns -1. Nothing here resets it on success, so it is
// worth reading only after a -1.
__thread int vardis_errno = 0;

namespace {

using vwire::ReqKind;
using vwire::Request;

int fail(int code) {
    vardis_errno = code;
    return -1;
}

// The open request behind a context, when it is of kind and not answered.
Request *open_request(void *priv, ReqKind kind) {
    // priv is untyped, so the magic number is the check that it leads to a Request. One that is
    // answered already or has no send hook counts as not open, and the callers turn the null into
    // VARDIS_ERR_BADSTATE.
    auto *r = static_cast<Request *>(priv);
    if (r == nullptr || r->magic != Request::kMagic || r->kind != kind || r->answered || r->send == nullptr) {
        return nullptr;
    }
    return r;
}

Request *data_request(vardis_trans_ctx_t *tctx) {
    return tctx == nullptr ? nullptr : open_request(tctx->priv, ReqKind::kData);
}

int send(Request *r, vwire::Writer &w) {
    std::string msg = w.finish();
    if (msg.empty()) return fail(VARDIS_ERR_TOOBIG);
    return r->send(r, std::move(msg)) == 0 ? 0 : fail(VARDIS_ERR_PROTO);
}

bool tag_values(const vardis_tag_value_t *tv, int n, std::vector<vwire::TagValue> *out) {
    // An empty array is valid, even with a null tv; a null tv with a positive n is not.
    if (n < 0 || static_cast<uint32_t>(n) > vwire::kMaxItems || (n > 0 && tv == nullptr)) return false;
    for (int i = 0; i < n; ++i) {
        vwire::TagValue t;
        t.tag = tv[i].tag.tag;
        t.ns = tv[i].tag.ns;
        // One bad value refuses the whole array. out may then hold the values before it, and
        // reply_tag_values sends none of them.
        if (!vwire::from_c(tv[i].v, &t.v) || t.v.type == C_NONE) return false;
        out->push_back(std::move(t));
    }
    return true;
}

// A reply of tag values (get_object, action results).
int reply_tag_values(Request *r, uint8_t type, const vardis_tag_value_t *tv, int n) {
    std::vector<vwire::TagValue> tvs;
    if (!tag_values(tv, n, &tvs)) return fail(VARDIS_ERR_ARGS);
    vwire::Writer w(type);
    w.u32(r->rid).tag_values(tvs);
    return send(r, w);
}

std::string format(const char *fmt, va_list ap) {
    char buf[1024];
    // vsnprintf returns the length the full text would have had, not what fits. A text of 2000
    // bytes is cut to the 1023 that buf holds before its ending null.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    return n < 0 ? std::string()
                 : std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

}  // namespace

const char *vardis_strerror(int code) {
    switch (code) {
    case 0:
        return "no error";
    case VARDIS_ERR_NOEXISTS:
        return "no such entry or leaf";
    case VARDIS_ERR_BADPATH:
        return "no such path in the schema";
    case VARDIS_ERR_BADTYPE:
        return "a value or key of the wrong kind or count";
    case VARDIS_ERR_ALREADY_EXISTS:
        return "exists already";
    case VARDIS_ERR_VALIDATION:
        return "refused by validation";
    case VARDIS_ERR_EXTERNAL:
        return "a client did not answer, or answered badly";
    case VARDIS_ERR_NOTREGISTERED:
        return "no client serves it";
    case VARDIS_ERR_BADSTATE:
        return "no such session or transaction, or not in that state";
    case VARDIS_ERR_PROTO:
        return "no agent, or the connection to it failed";
    case VARDIS_ERR_TOOBIG:
        return "too large";
    case VARDIS_ERR_INUSE:
        return "registered by another client";
    case VARDIS_ERR_ARGS:
        return "a bad argument";
    case VARDIS_ERR_NOMEM:
        return "out of memory";
    default:
        return "unknown error";
    }
}

// Writes the text to standard error and returns to the caller. A newline is added when the text
// does not end in one.
void vardis_fatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = format(fmt, ap);
    va_end(ap);
    fprintf(stderr, "vardis fatal: %s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
}

// Null keys or a negative nkeys mark the end of the list: the count goes out as -1 with no values
// behind it. next follows in both cases, so the layout stays the same.
int vardis_data_reply_next_key(vardis_trans_ctx_t *tctx, const vardis_value_t *keys, int nkeys, int64_t next) {
    Request *r = data_request(tctx);
    if (r == nullptr || r->op != vwire::kGetNext) return fail(VARDIS_ERR_BADSTATE);
    std::vector<vwire::Value> vs;
    if (keys == nullptr || nkeys < 0) {
        nkeys = -1;  // the end of the list
    } else {
        // Zero keys would name no entry, and the upper limit is exclusive: VARDIS_MAXKEYLEN itself
        // is refused.
        if (nkeys == 0 || nkeys >= VARDIS_MAXKEYLEN) return fail(VARDIS_ERR_ARGS);
        for (int i = 0; i < nkeys; ++i) {
            vwire::Value v;
            // In a key path a C_XMLTAG value stands for a schema node, so a key of that type could
            // not be told from one.
            if (!vwire::from_c(keys[i], &v) || v.type == C_NONE || v.type == C_XMLTAG) return fail(VARDIS_ERR_BADTYPE);
            vs.push_back(std::move(v));
        }
    }
    vwire::Writer w(vwire::kReplyNextKey);
    w.u32(r->rid).i32(nkeys);
    for (const vwire::Value &v : vs) w.value(v);
    w.i64(next);
    return send(r, w);
}

int vardis_data_reply_tag_value_array(vardis_trans_ctx_t *tctx, const vardis_tag_value_t *tv, int n) {
    Request *r = data_request(tctx);
    if (r == nullptr || r->op != vwire::kGetObject) return fail(VARDIS_ERR_BADSTATE);
    return reply_tag_values(r, vwire::kReplyTagValues, tv, n);
}

int vardis_data_reply_value(vardis_trans_ctx_t *tctx, const vardis_value_t *v) {
    Request *r = data_request(tctx);
    if (r == nullptr || r->op != vwire::kGetElem) return fail(VARDIS_ERR_BADSTATE);
    vwire::Value val;
    if (v == nullptr || !vwire::from_c(*v, &val) || val.type == C_NONE) return fail(VARDIS_ERR_ARGS);
    vwire::Writer w(vwire::kReplyValue);
    w.u32(r->rid).value(val);
    return send(r, w);
}

// Compares no op, so it can answer any open data request.
int vardis_data_reply_not_found(vardis_trans_ctx_t *tctx) {
    Request *r = data_request(tctx);
    if (r == nullptr) return fail(VARDIS_ERR_BADSTATE);
    vwire::Writer w(vwire::kReplyNotFound);
    w.u32(r->rid);
    return send(r, w);
}

int vardis_delayed_reply_error(vardis_trans_ctx_t *tctx, const char *errstr) {
    Request *r = data_request(tctx);
    if (r == nullptr) return fail(VARDIS_ERR_BADSTATE);
    vwire::Writer w(vwire::kReplyError);
    // The text is cut to kMaxText bytes, and a null errstr goes out as an empty text.
    w.u32(r->rid).str(errstr != nullptr ? std::string(errstr).substr(0, vwire::kMaxText) : std::string());
    return send(r, w);
}

// Keeps the text in the Request and sends nothing. Unlike the reply calls it takes a request of
// any kind, answered or not, and a bad context makes it return without setting vardis_errno. A
// later call replaces the text.
void vardis_trans_seterr(vardis_trans_ctx_t *tctx, const char *fmt, ...) {
    if (tctx == nullptr || fmt == nullptr) return;
    auto *r = static_cast<Request *>(tctx->priv);
    if (r == nullptr || r->magic != Request::kMagic) return;
    va_list ap;
    va_start(ap, fmt);
    r->error = format(fmt, ap);
    va_end(ap);
}

// The request hangs on the user info here, not on a transaction context. An n of 0 sends a reply
// without results.
int vardis_action_reply_values(vardis_user_info_t *uinfo, const vardis_tag_value_t *values, int n) {
    Request *r = uinfo == nullptr ? nullptr : open_request(uinfo->priv, ReqKind::kAction);
    if (r == nullptr) return fail(VARDIS_ERR_BADSTATE);
    return reply_tag_values(r, vwire::kReplyAction, values, n);
}

int vardis_action_delayed_reply_error(vardis_user_info_t *uinfo, const char *errstr) {
    Request *r = uinfo == nullptr ? nullptr : open_request(uinfo->priv, ReqKind::kAction);
    if (r == nullptr) return fail(VARDIS_ERR_BADSTATE);
    vwire::Writer w(vwire::kReplyError);
    w.u32(r->rid).str(errstr != nullptr ? std::string(errstr).substr(0, vwire::kMaxText) : std::string());
    return send(r, w);
}
