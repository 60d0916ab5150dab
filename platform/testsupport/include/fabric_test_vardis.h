/*
 * Management callbacks called straight from a test: a request context whose
 * replies (vardis.h) are kept and read back, and key paths built from rows.
 * The replies go through the agent's real reply calls (libvardis), which
 * answer through the request behind the context. Header only; link
 * vardis_wire and vardis.
 */
#ifndef FABRIC_TEST_VARDIS_H
#define FABRIC_TEST_VARDIS_H

#include <initializer_list>
#include <string>
#include <vector>

#include "request.hpp"
#include "vardis.h"
#include "wire.hpp"

namespace fabric_test {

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
        const std::string payload = msg_.substr(4);  // the reader points into it
        vwire::Reader r(payload);
        const uint8_t kind = r.u8();
        r.u32();  // request id
        switch (kind) {
        case vwire::kReplyNextKey:
            out.nkeys = r.i32();
            for (int32_t i = 0; i < out.nkeys && r.ok(); i++) out.keys.push_back(r.value());
            out.next = r.i64();
            break;
        case vwire::kReplyTagValues:
            out.tvs = r.tag_values();
            break;
        case vwire::kReplyError:
            out.error = r.str();
            break;
        default:
            break;
        }
        if (r.done()) out.kind = kind;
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
