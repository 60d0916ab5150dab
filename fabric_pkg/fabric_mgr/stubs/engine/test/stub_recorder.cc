// The recorder of the stub tests; see stub_recorder.hpp.
#include "stub_recorder.hpp"

namespace stub_test {

namespace {

recorder *current = nullptr;

}  // namespace

recording::recording() : previous_(current) { current = &own_; }

recording::~recording() { current = previous_; }

recorder &rec() {
    static recorder none;  // callbacks outside a fixture record nowhere in particular
    return current != nullptr ? *current : none;
}

void note(event e) {
    recorder &r = rec();
    r.entries.push_back(std::move(e));
    if (r.then) {
        const event copy = r.entries.back();
        r.then(copy);
    }
}

void on_fixed(const char *what, void *h, void *server, int status, void *user_data) {
    event e;
    e.what = what;
    e.h = h;
    e.server = server;
    e.status = status;
    e.user_data = user_data;
    note(std::move(e));
}

}  // namespace stub_test
