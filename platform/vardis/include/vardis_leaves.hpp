// The leaves of a reply (a get_object answer or an action's result),
// built in order, one tag and value a call: the one way the fabric
// processes' handlers build them. Texts are copied and live as long as the
// builder, so a handler may pass a buffer it reuses. Header only: the
// handlers compile it in.
#ifndef VARDIS_LEAVES_HPP
#define VARDIS_LEAVES_HPP

#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "vardis.h"

namespace vardis {

class Leaves {
public:
    // A null text stays null.
    Leaves &text(uint32_t tag, const char *s) {
        vardis_value_t v = {};
        v.type = C_STR;
        if (s != nullptr) {
            texts_.emplace_back(s);
            v.val.s = const_cast<char *>(texts_.back().c_str());
        }
        return add(tag, v);
    }
    Leaves &text(uint32_t tag, const std::string &s) { return text(tag, s.c_str()); }
    Leaves &i32(uint32_t tag, int32_t x) {
        vardis_value_t v = {};
        v.type = C_INT32;
        v.val.i32 = x;
        return add(tag, v);
    }
    Leaves &i64(uint32_t tag, int64_t x) {
        vardis_value_t v = {};
        v.type = C_INT64;
        v.val.i64 = x;
        return add(tag, v);
    }
    Leaves &u8(uint32_t tag, uint8_t x) {
        vardis_value_t v = {};
        v.type = C_UINT8;
        v.val.u8 = x;
        return add(tag, v);
    }
    Leaves &u32(uint32_t tag, uint32_t x) {
        vardis_value_t v = {};
        v.type = C_UINT32;
        v.val.u32 = x;
        return add(tag, v);
    }
    Leaves &u64(uint32_t tag, uint64_t x) {
        vardis_value_t v = {};
        v.type = C_UINT64;
        v.val.u64 = x;
        return add(tag, v);
    }
    Leaves &boolean(uint32_t tag, bool x) {
        vardis_value_t v = {};
        v.type = C_BOOL;
        v.val.boolean = x ? 1 : 0;
        return add(tag, v);
    }
    int count() const { return static_cast<int>(tvs_.size()); }
    bool empty() const { return tvs_.empty(); }
    const vardis_tag_value_t *data() const { return tvs_.data(); }
    void clear() {
        tvs_.clear();
        texts_.clear();
    }

private:
    Leaves &add(uint32_t tag, const vardis_value_t &v) {
        vardis_tag_value_t tv = {};
        tv.tag.tag = tag;
        tv.v = v;
        tvs_.push_back(tv);
        return *this;
    }
    std::deque<std::string> texts_;  // stable addresses
    std::vector<vardis_tag_value_t> tvs_;
};

// A get_object answer: the leaves, or "not found" when there are none.
inline int reply_object(vardis_trans_ctx_t *tctx, const Leaves &leaves) {
    return leaves.empty() ? vardis_data_reply_not_found(tctx)
                          : vardis_data_reply_tag_value_array(tctx, leaves.data(), leaves.count());
}

}  // namespace vardis

#endif
