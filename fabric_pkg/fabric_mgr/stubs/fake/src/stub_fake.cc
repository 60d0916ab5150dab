// The state every generated fake shares; see stub_fake.hpp.
#include "stub_fake.hpp"

#include <cstdlib>
#include <deque>

namespace stub_fake {
namespace {

// A message the fake owns until take_kept() hands it out or reset() ends it. reset() calls release
// and nothing else, so release must free the record itself as well as its contents.
struct kept_message {
    std::string name;
    void *msg;
    void (*release)(void *);
};

struct registry {
    // A deque, because register_side() hands out references that must survive later registrations.
    std::deque<side> sides;
    std::vector<void (*)()> resets;
    std::map<std::string, int> answers;
    std::map<std::string, std::function<int(const stub_record::entry &)>> answer_fns;
    std::vector<kept_message> kept;
};

registry &reg() {
    // Built on first use and never destroyed, so static initializers and destructors of other
    // source files can use it whatever their order.
    static registry *r = new registry;
    return *r;
}

}  // namespace

side &register_side(const char *library, void (*on_reset)()) {
    registry &r = reg();
    r.sides.push_back(side{library, {}, 0});
    r.resets.push_back(on_reset);
    return r.sides.back();
}

void reset() {
    registry &r = reg();
    for (side &s : r.sides) {
        s.calls.clear();
        s.setter_calls = 0;
    }
    for (void (*fn)() : r.resets) {
        fn();
    }
    r.answers.clear();
    r.answer_fns.clear();
    for (kept_message &k : r.kept) {
        k.release(k.msg);
    }
    r.kept.clear();
}

void answer(const std::string &name, int rc) {
    reg().answers[name] = rc;
    reg().answer_fns.erase(name);
}

void answer_with(const std::string &name, std::function<int(const stub_record::entry &)> fn) {
    reg().answer_fns[name] = std::move(fn);
}

int result(const std::string &name) {
    // A function wins over a fixed answer. It is given the newest logged entry, so a fake must
    // record the call before it asks for the result; with nothing logged, the fixed answer or 0
    // applies.
    auto fn = reg().answer_fns.find(name);
    if (fn != reg().answer_fns.end() && fn->second) {
        const stub_record::entry *e = last(name);
        if (e != nullptr) return fn->second(*e);
    }
    auto it = reg().answers.find(name);
    return it != reg().answers.end() ? it->second : 0;
}

std::vector<stub_record::entry> calls(const std::string &name) {
    std::vector<stub_record::entry> out;
    for (const side &s : reg().sides) {
        for (const stub_record::entry &e : s.calls.entries) {
            if (e.what == name) out.push_back(e);
        }
    }
    return out;
}

const stub_record::entry *last(const std::string &name) {
    // Sides are searched in registration order and the first with a match wins; the pointer holds
    // until reset() clears the log.
    for (const side &s : reg().sides) {
        if (const stub_record::entry *e = s.calls.last(name)) return e;
    }
    return nullptr;
}

stub_record::entry &record(side &s, const char *name, void *h) {
    stub_record::entry e;
    e.what = name;
    e.h = h;
    s.calls.entries.push_back(std::move(e));
    return s.calls.entries.back();
}

void keep(const char *name, void *msg, void (*release)(void *)) { reg().kept.push_back({name, msg, release}); }

void *take_kept(const std::string &name) {
    std::vector<kept_message> &k = reg().kept;
    for (auto it = k.rbegin(); it != k.rend(); ++it) {
        if (it->name == name) {
            void *msg = it->msg;
            // base() of a reverse iterator is one element further on: with two entries and it on
            // the second, it.base() is end() and std::next(it).base() is the second itself.
            k.erase(std::next(it).base());
            return msg;
        }
    }
    return nullptr;
}

std::shared_ptr<void> copy_description(const gensc_ds_service_description *d) {
    if (d == nullptr) {
        return nullptr;
    }
    auto c = std::make_shared<description>();
    c->d = *d;
    if (d->attributes != nullptr && d->attributes_count > 0) {
        c->attributes.assign(d->attributes, d->attributes + d->attributes_count);
    }
    // Points the copy at its own array, so that later changes to the caller's array do not show.
    c->d.attributes = c->attributes.data();
    return c;
}

int play_decoded(void (*cb)(), size_t size, int (*decode)(void *, const void *, size_t), void (*release)(void *),
                 void (*invoke)(void (*)(), void *, void *, const play_args &), void *h, const void *data, size_t len,
                 const play_args &a) {
    if (cb == nullptr) return -1;
    // The record, then its keep flag, as the stub hands it over.
    auto *rec = static_cast<unsigned char *>(calloc(1, size + 2));
    if (rec == nullptr) return -2;
    if (decode(rec, data, len) < 0) {
        release(rec);
        free(rec);
        return -2;
    }
    invoke(cb, h, rec, a);
    // calloc left the flag 0; a callback that sets it takes over the record, both contents and
    // block.
    if (rec[size] == 0) {
        release(rec);
        free(rec);
    }
    return 0;
}

}  // namespace stub_fake
