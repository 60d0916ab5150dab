#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "gensc_meta.hpp"

namespace gensc_meta {
namespace {

struct Registry {
    std::map<std::string, const Type *> by_name;
    std::map<std::string, std::vector<const Type *>> by_file;
};

Registry &registry() {
    static Registry r;
    return r;
}

}  // namespace

void register_types(const char *proto_file, const Type *const *types, size_t n) {
    Registry &r = registry();
    auto &list = r.by_file[proto_file];
    for (size_t i = 0; i < n; ++i) {
        r.by_name[types[i]->name] = types[i];
        r.by_name[types[i]->full_name] = types[i];
        list.push_back(types[i]);
    }
    std::sort(list.begin(), list.end(), [](const Type *a, const Type *b) { return std::strcmp(a->name, b->name) < 0; });
}

const Type *find(const std::string &name) {
    auto &m = registry().by_name;
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

const Type &nested(const Field &f) {
    const Type *t = f.nested_name ? find(f.nested_name) : nullptr;
    if (!t) {
        std::fprintf(stderr, "gensc_meta: no tables for %s (field %s)\n", f.nested_name ? f.nested_name : "?", f.name);
        std::abort();
    }
    return *t;
}

std::vector<const Type *> types_of(const std::string &proto_file) {
    auto &m = registry().by_file;
    auto it = m.find(proto_file);
    return it == m.end() ? std::vector<const Type *>{} : it->second;
}

}  // namespace gensc_meta
