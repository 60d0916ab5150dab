// Test-only description of every generated type: layout, accessors and the
// four functions, registered by the generated *_meta.cc files. The harnesses
// walk records through it and check it against the protobuf oracle.
#ifndef GENSC_META_HPP
#define GENSC_META_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gensc/gensc_kinds.h"
#include "gensc/gensc_runtime.h"

namespace gensc_meta {

struct Field {
    const char *name;
    uint32_t number;
    uint8_t kind;  // gensc_kind
    uint32_t offset;
    uint32_t count_offset;  // repeated kinds
    uint64_t clear_value;
    const char *nested_name;  // full name of a message field's type
    bool (*has)(const void *);
    void (*clear)(void *);
};

struct Type {
    const char *name;       // message name, e.g. "fsdb_srvr_reg"
    const char *full_name;  // with the package
    size_t size;
    uint32_t has_offset;
    const Field *fields;  // field number order; field i has presence bit i
    uint32_t nfields;
    size_t (*encode)(const void *, void *, size_t, gensc_segment *, uint32_t *, uint32_t);
    int32_t (*decode)(void *, const void *, size_t, gensc_alloc_fn, void *, uint32_t);
    int32_t (*duplicate)(void *, const void *, gensc_alloc_fn, void *);
    void (*free_ext)(void *, gensc_release_fn, void *, uint32_t);
    void (*init)(void *);
    bool (*has_any)(const void *);
};

void register_types(const char *proto_file, const Type *const *types, size_t n);

// By message name or full name; null when unknown.
const Type *find(const std::string &name);
// The type of a message field; aborts when its library's tables are not linked.
const Type &nested(const Field &f);
// Types of one .proto file (as given to protoc, e.g. "sorrin/sorrin.proto"), by name.
std::vector<const Type *> types_of(const std::string &proto_file);

inline bool is_repeated(const Field &f) { return f.kind >= GENSC_REP_UINT32; }
inline bool is_message(const Field &f) { return f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE; }

}  // namespace gensc_meta

#endif
