#include "stubtest_fixture.hpp"

namespace stubtest {

std::string leaf(const std::string &s) {
    gensc_ct_leaf m;
    gensc_ct_leaf_init(&m);
    gensc_ct_leaf_set_s(&m, s.c_str());
    std::string out(gensc_ct_leaf_encode_ext(&m, nullptr, 0, nullptr, nullptr, 0), '\0');
    gensc_ct_leaf_encode_ext(&m, out.data(), out.size(), nullptr, nullptr, 0);
    return out;
}

}  // namespace stubtest
