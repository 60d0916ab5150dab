// One record of a call across a stub library's interface, in one shape for
// every test that watches stubs: what a stub's callback was handed (the stub
// tests' recorder) and what a component handed a stub (the recording fakes,
// stub_fake.hpp). Header only.
#ifndef STUB_RECORD_HPP
#define STUB_RECORD_HPP

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "gensc/gensc_runtime.h"

namespace stub_record {

struct entry {
    std::string what;  // the callback's slot ("connect", "client_register"), or the name called
    void *h = nullptr;
    void *server = nullptr;   // a server callback's server handle
    int status = 0;           // status, error code, ack status
    uint32_t request_id = 0;  // a request's or response's; a commit's entry id
    bool last = false;
    uint64_t cookie = 0;
    void *user_data = nullptr;
    const void *passed = nullptr;  // the message as handed over: valid during the call only (unless kept)
    std::shared_ptr<void> msg;     // a deep copy of it, null when none was handed over
    const std::type_info *type = nullptr;
    uint8_t second_flag = 0;  // the byte after a received record's keep flag

    bool had_msg() const { return passed != nullptr; }
    // The copy, when it is a T.
    template <class T>
    const T *as() const {
        return type != nullptr && *type == typeid(T) ? static_cast<const T *>(msg.get()) : nullptr;
    }
};

// A deep copy of a generated record, released with the type's own function.
template <class T, int32_t (*Dup)(T *, const T *, gensc_alloc_fn, void *),
          void (*Free)(T *, gensc_release_fn, void *, uint32_t)>
std::shared_ptr<void> copy_of(const T *msg) {
    if (msg == nullptr) {
        return nullptr;
    }
    T *c = static_cast<T *>(calloc(1, sizeof(T)));
    if (c == nullptr || Dup(c, msg, gensc_std_alloc, nullptr) < 0) {
        free(c);
        return nullptr;
    }
    return std::shared_ptr<void>(c, [](void *p) {
        Free(static_cast<T *>(p), gensc_std_release, nullptr, 0);
        free(p);
    });
}

// Records, oldest first; a record stays where it is while later ones are added.
struct log {
    std::deque<entry> entries;

    std::vector<entry> of(const std::string &what) const {
        std::vector<entry> out;
        for (const entry &e : entries) {
            if (e.what == what) out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const entry &e : entries) out.push_back(e.what);
        return out;
    }
    // The newest record of what; null when none.
    const entry *last(const std::string &what) const {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->what == what) return &*it;
        }
        return nullptr;
    }
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    void clear() { entries.clear(); }
};

}  // namespace stub_record

#endif
