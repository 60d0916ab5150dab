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

class __attribute__((visibility("hidden"))) Leaves {
public:
    // A null text stays null.
    Leaves &text(uint32_t tag, const char *s) {
        if (s != nullptr) texts_.push_back(Text{s});
        return put(tag, C_STR, &Val::s, s != nullptr ? const_cast<char *>(texts_.back().s.c_str()) : nullptr);
    }
    Leaves &text(uint32_t tag, const std::string &s) { return text(tag, s.c_str()); }
    Leaves &i32(uint32_t tag, int32_t x) { return put(tag, C_INT32, &Val::i32, x); }
    Leaves &i64(uint32_t tag, int64_t x) { return put(tag, C_INT64, &Val::i64, x); }
    Leaves &u8(uint32_t tag, uint8_t x) { return put(tag, C_UINT8, &Val::u8, x); }
    Leaves &u32(uint32_t tag, uint32_t x) { return put(tag, C_UINT32, &Val::u32, x); }
    Leaves &u64(uint32_t tag, uint64_t x) { return put(tag, C_UINT64, &Val::u64, x); }
    Leaves &boolean(uint32_t tag, bool x) { return put(tag, C_BOOL, &Val::boolean, x ? 1 : 0); }
    int count() const { return static_cast<int>(tvs_.size()); }
    bool empty() const { return tvs_.empty(); }
    const vardis_tag_value_t *data() const { return tvs_.data(); }
    void clear() {
        tvs_.clear();
        texts_.clear();
    }

private:
    using Val = decltype(vardis_value_t::val);
    template <class M>
    Leaves &put(uint32_t tag, uint32_t kind, M Val::*member, M x) {
        vardis_tag_value_t tv = {};
        tv.tag.tag = tag;
        tv.v.type = kind;
        tv.v.val.*member = x;
        tvs_.push_back(tv);
        return *this;
    }
    // Hidden, as the builder is, so that a library that compiles it in
    // exports none of the containers' code.
    struct __attribute__((visibility("hidden"))) Text {
        std::string s;
    };
    std::deque<Text> texts_;  // stable addresses
    std::vector<vardis_tag_value_t> tvs_;
};

// A get_object answer: the leaves, or "not found" when there are none.
inline int reply_object(vardis_trans_ctx_t *tctx, const Leaves &leaves) {
    return leaves.empty() ? vardis_data_reply_not_found(tctx)
                          : vardis_data_reply_tag_value_array(tctx, leaves.data(), leaves.count());
}

}  // namespace vardis

#endif
