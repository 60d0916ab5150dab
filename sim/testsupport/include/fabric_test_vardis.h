/*
 * Management handlers called as the agent calls them, without an agent:
 * a key path built row by row (row 0 innermost, as the handler receives
 * it) and a request whose reply is read back as the agent would read it.
 * The test links vardis_wire and libvardis. Header only.
 */
#ifndef FABRIC_TEST_VARDIS_H
#define FABRIC_TEST_VARDIS_H

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "request.hpp"
#include "vardis.h"
#include "wire.hpp"

namespace fabric_test {

// A key path written outermost first, as a path reads: element("a"),
// keys({...}), element("b") ... The C form has the innermost row first.
class KeyPathBuilder {
public:
    KeyPathBuilder &tag(uint32_t t) {
        rows_.push_back({vwire::Value::xmltag(t)});
        return *this;
    }
    KeyPathBuilder &keys(std::vector<vwire::Value> k) {
        rows_.push_back(std::move(k));
        return *this;
    }
    KeyPathBuilder &text(const std::string &s) { return keys({vwire::Value::str(s, C_BUF)}); }
    // The C form; valid while the builder lives and is not changed.
    vardis_hkeypath_t *c() {
        kp_.rows.assign(rows_.rbegin(), rows_.rend());
        c_ = {};
        if (!vwire::to_c(kp_, &c_)) c_.len = -1;
        return &c_;
    }

private:
    std::vector<vwire::Row> rows_;
    vwire::KeyPath kp_;
    vardis_hkeypath_t c_{};
};

static inline vwire::Value int32_key(int32_t v) { return vwire::Value::int32(v); }
static inline vwire::Value int64_key(int64_t v) {
    vwire::Value x;
    x.type = C_INT64;
    x.i = v;
    return x;
}

// What a handler answered to one request.
struct MgmtReply {
    int count = 0;                   // replies sent (one is right)
    uint8_t type = 0;                // vwire::kReplyNextKey, kReplyTagValues, kReplyNotFound, kReplyError
    bool end = false;                // get_next: the end of the list
    int32_t nkeys = 0;               // get_next: the key count as sent (negative at the end)
    std::vector<vwire::Value> keys;  // get_next keys, or the get_elem value
    int64_t next = 0;
    std::vector<vwire::TagValue> values;
    std::string error;
    bool malformed = false;
};

// Reads one reply message (its 4-byte length first) as the agent reads it.
inline MgmtReply decode_reply(const std::string &msg) {
    MgmtReply out;
    const std::string payload = msg.size() >= 4 ? msg.substr(4) : std::string();  // the reader points into it
    vwire::Reader rd(payload);
    out.type = rd.u8();
    rd.u32();  // the request id
    switch (out.type) {
    case vwire::kReplyNextKey:
        out.nkeys = rd.i32();
        out.end = out.nkeys < 0;
        for (int32_t i = 0; i < out.nkeys && rd.ok(); ++i) out.keys.push_back(rd.value());
        out.next = rd.i64();
        break;
    case vwire::kReplyTagValues:
    case vwire::kReplyAction:
        out.values = rd.tag_values();
        break;
    case vwire::kReplyValue:
        out.keys.push_back(rd.value());
        break;
    case vwire::kReplyError:
        out.error = rd.str();
        break;
    default:
        break;
    }
    out.malformed = !rd.done();
    return out;
}

// One data request (op: vwire::kGetNext, kGetObject or kGetElem), or an
// action (kind vwire::ReqKind::kAction), and its reply.
class MgmtRequest {
public:
    explicit MgmtRequest(uint8_t op, vwire::ReqKind kind = vwire::ReqKind::kData) {
        req_.op = op;
        req_.kind = kind;
        req_.owner = this;
        req_.send = &MgmtRequest::send;
        tctx_.priv = &req_;
        uinfo_.priv = &req_;
    }
    static std::unique_ptr<MgmtRequest> action() { return std::make_unique<MgmtRequest>(0, vwire::ReqKind::kAction); }
    MgmtRequest(const MgmtRequest &) = delete;
    MgmtRequest &operator=(const MgmtRequest &) = delete;

    vardis_trans_ctx_t *tctx() { return &tctx_; }
    vardis_user_info_t *uinfo() { return &uinfo_; }
    const MgmtReply &reply() const { return reply_; }

private:
    static int send(vwire::Request *r, std::string msg) {
        auto *self = static_cast<MgmtRequest *>(r->owner);
        r->answered = true;
        const int count = self->reply_.count + 1;
        self->reply_ = decode_reply(msg);
        self->reply_.count = count;
        return 0;
    }

    vwire::Request req_;
    vardis_trans_ctx_t tctx_{};
    vardis_user_info_t uinfo_{};
    MgmtReply reply_;
};

// ---- callbacks called straight from a test, their replies kept (the fgid manager's tests) ----

// What a callback answered: kind 0 while nothing came.
struct VardisReply {
    uint8_t kind = 0;  // vwire::kReplyNextKey, kReplyTagValues, kReplyNotFound, kReplyError, ...
    int32_t nkeys = 0;
    std::vector<vwire::Value> keys;
    int64_t next = 0;
    std::vector<vwire::TagValue> tvs;
    std::string error;

    bool end() const { return kind == vwire::kReplyNextKey && nkeys < 0; }
    bool not_found() const { return kind == vwire::kReplyNotFound; }
    // The value of a leaf of a get_object answer; null when it holds none.
    const vwire::Value *leaf(uint32_t tag) const {
        for (const vwire::TagValue &t : tvs)
            if (t.tag == tag) return &t.v;
        return nullptr;
    }
};

// One request of op (vwire::kGetNext, kGetObject or kGetElem) to a callback.
class VardisRequest {
public:
    explicit VardisRequest(uint8_t op) {
        req_.op = op;
        req_.kind = vwire::ReqKind::kData;
        req_.owner = this;
        req_.send = [](vwire::Request *r, std::string msg) {
            static_cast<VardisRequest *>(r->owner)->msg_ = std::move(msg);
            r->answered = true;
            return 0;
        };
        tctx_.priv = &req_;
    }
    VardisRequest(const VardisRequest &) = delete;
    VardisRequest &operator=(const VardisRequest &) = delete;

    vardis_trans_ctx_t *tctx() { return &tctx_; }
    bool answered() const { return !msg_.empty(); }
    VardisReply reply() const {
        VardisReply out;
        if (msg_.size() < 4) return out;
        const MgmtReply r = decode_reply(msg_);
        if (r.type == vwire::kReplyNextKey) {
            out.nkeys = r.nkeys;
            out.keys = r.keys;
            out.next = r.next;
        }
        if (r.type == vwire::kReplyTagValues) out.tvs = r.values;
        out.error = r.error;
        // A reply this view does not read in full counts as none.
        if (!r.malformed && r.type != vwire::kReplyValue && r.type != vwire::kReplyAction) out.kind = r.type;
        return out;
    }

private:
    vwire::Request req_;
    vardis_trans_ctx_t tctx_{};
    std::string msg_;
};

// A key path from its rows, the outermost first: an element's tag, or the
// keys of a list entry.
class KeyPath {
public:
    struct Row {
        Row(uint32_t tag) : values{vwire::Value::xmltag(tag)} {}  // NOLINT: a tag reads as its row
        Row(std::initializer_list<vwire::Value> keys) : values(keys) {}
        std::vector<vwire::Value> values;
    };
    KeyPath(std::initializer_list<Row> rows) : KeyPath(std::vector<Row>(rows)) {}
    explicit KeyPath(const std::vector<Row> &rows) {
        for (const Row &r : rows) kp_.rows.insert(kp_.rows.begin(), r.values);
        vwire::to_c(kp_, &c_);
    }
    KeyPath(const KeyPath &) = delete;
    KeyPath &operator=(const KeyPath &) = delete;
    vardis_hkeypath_t *get() { return &c_; }

private:
    vwire::KeyPath kp_;
    vardis_hkeypath_t c_{};
};

inline vwire::Value key_text(const std::string &s) { return vwire::Value::str(s); }
inline vwire::Value key_i32(int32_t v) { return vwire::Value::int32(v); }
inline vwire::Value key_u32(uint32_t v) {
    vwire::Value x;
    x.type = C_UINT32;
    x.u = v;
    return x;
}

}  // namespace fabric_test

#endif
