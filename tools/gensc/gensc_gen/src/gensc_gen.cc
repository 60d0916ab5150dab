// protoc-gen-gensc: emits the C message records, their accessors and the
// four codec functions of every message of a proto2 file, on the shared
// table-driven engine, with a straight-line backward writer per type.
//
// For "dir/name.proto" it writes:
//   dir/name.gensc.h       records, accessors, declarations of the functions
//   dir/name.gensc.cc      the library source: type tables and the functions
//   dir/name.gensc_meta.cc test-only tables of every type for the harnesses
#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gensc/gensc_kinds.h"

namespace {

namespace pb = google::protobuf;
using pb::Descriptor;
using pb::FieldDescriptor;
using pb::FileDescriptor;

constexpr int kMaxFieldNumber = 31;  // tags must stay within two bytes

std::string cname(const Descriptor *d) { return "gensc_" + d->name(); }

std::string strip_proto(const std::string &file) {
    return file.size() > 6 && file.compare(file.size() - 6, 6, ".proto") == 0 ? file.substr(0, file.size() - 6) : file;
}

std::string guard_of(const std::string &s) {
    std::string g;
    for (char c : s) g += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return g;
}

struct FieldInfo {
    const FieldDescriptor *fd;
    gensc_kind kind;
    uint64_t clear = 0;
    std::string ctype;  // member type of a scalar, element type of a repeated field
};

struct TypeInfo {
    const Descriptor *d;
    std::vector<FieldInfo> fields;  // field number order
    bool local;
};

class Model {
public:
    bool build(const FileDescriptor *file, std::string *error) {
        for (int i = 0; i < file->message_type_count(); ++i)
            if (!add(file->message_type(i), true, error)) return false;
        return check_names(error);
    }

    const TypeInfo &info(const Descriptor *d) const { return types_.at(d); }
    const std::vector<const Descriptor *> &local() const { return local_; }
    const std::vector<const Descriptor *> &reachable() const { return order_; }

    bool zero_init(const Descriptor *d) const {
        for (const auto &f : info(d).fields) {
            if (f.clear) return false;
            if (f.kind == GENSC_MESSAGE && !zero_init(f.fd->message_type())) return false;
        }
        return true;
    }
    bool may_own(const Descriptor *d) const {
        for (const auto &f : info(d).fields) {
            if (f.kind == GENSC_STRING || f.kind >= GENSC_REP_UINT32) return true;
            if (f.kind == GENSC_MESSAGE && may_own(f.fd->message_type())) return true;
        }
        return false;
    }
    bool two_byte_tags() const {
        for (const Descriptor *d : local_)
            for (const auto &f : info(d).fields)
                if (f.fd->number() >= 16) return true;
        return false;
    }

private:
    // Adds a type after the types it embeds or refers to, so that both the
    // struct definitions and the tables come out in a usable order.
    bool add(const Descriptor *d, bool local, std::string *error) {
        if (types_.count(d)) return true;
        if (visiting_.count(d)) {
            // Only a repeated field may refer back; its elements are behind a pointer.
            return true;
        }
        visiting_.insert(d);
        TypeInfo ti{d, {}, local};
        if (d->nested_type_count() || d->enum_type_count() || d->extension_count() || d->extension_range_count() ||
            d->oneof_decl_count()) {
            *error = d->full_name() + ": nested types, enums, extensions and oneofs are not supported";
            return false;
        }
        std::vector<const FieldDescriptor *> fds;
        for (int i = 0; i < d->field_count(); ++i) fds.push_back(d->field(i));
        std::sort(fds.begin(), fds.end(), [](auto *a, auto *b) { return a->number() < b->number(); });
        if (fds.size() > 32) {
            *error = d->full_name() + ": more than 32 fields";
            return false;
        }
        for (const FieldDescriptor *fd : fds) {
            FieldInfo fi{fd, GENSC_UINT32, 0, ""};
            if (!classify(fd, &fi, error)) return false;
            if (fd->number() > kMaxFieldNumber) {
                *error = fd->full_name() + ": field numbers above 31 are not supported";
                return false;
            }
            if (fi.kind == GENSC_MESSAGE || fi.kind == GENSC_REP_MESSAGE) {
                const Descriptor *n = fd->message_type();
                if (fi.kind == GENSC_MESSAGE && visiting_.count(n)) {
                    *error = fd->full_name() + ": a message cannot embed itself";
                    return false;
                }
                if (!add(n, n->file() == d->file() && local, error)) return false;
            }
            ti.fields.push_back(fi);
        }
        visiting_.erase(d);
        types_.emplace(d, ti);
        order_.push_back(d);
        if (local) local_.push_back(d);
        return true;
    }

    static void classify_uint32(const FieldDescriptor *fd, FieldInfo *fi) {
        fi->ctype = "uint32_t";
        if (fd->is_repeated()) {
            fi->kind = fd->is_packed() ? GENSC_PACKED_UINT32 : GENSC_REP_UINT32;
            return;
        }
        fi->kind = GENSC_UINT32;
        fi->clear = fd->has_default_value() ? fd->default_value_uint32() : 0;
    }

    static bool classify_uint64(const FieldDescriptor *fd, FieldInfo *fi, std::string *error) {
        const bool rep = fd->is_repeated();
        fi->ctype = "uint64_t";
        if (rep && fd->is_packed()) {
            *error = fd->full_name() + ": only repeated uint32 fields may be packed";
            return false;
        }
        if (rep) {
            fi->kind = GENSC_REP_UINT64;
        } else {
            fi->kind = GENSC_UINT64;
            fi->clear = fd->has_default_value() ? fd->default_value_uint64() : 0;
        }
        return true;
    }

    static bool classify(const FieldDescriptor *fd, FieldInfo *fi, std::string *error) {
        const bool rep = fd->is_repeated();
        if (fd->is_map() || fd->type() == FieldDescriptor::TYPE_GROUP) {
            *error = fd->full_name() + ": maps and groups are not supported";
            return false;
        }
        switch (fd->type()) {
        case FieldDescriptor::TYPE_UINT32:
            classify_uint32(fd, fi);
            break;
        case FieldDescriptor::TYPE_UINT64:
            if (!classify_uint64(fd, fi, error)) return false;
            break;
        case FieldDescriptor::TYPE_BOOL:
            fi->ctype = "uint8_t";
            fi->kind = GENSC_BOOL;
            fi->clear = fd->has_default_value() && fd->default_value_bool();
            break;
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES:
            fi->ctype = "char *";
            fi->kind = GENSC_STRING;
            if (fd->has_default_value()) {
                *error = fd->full_name() + ": string defaults are not supported";
                return false;
            }
            break;
        case FieldDescriptor::TYPE_MESSAGE:
            fi->ctype = cname(fd->message_type());
            fi->kind = rep ? GENSC_REP_MESSAGE : GENSC_MESSAGE;
            break;
        default:
            *error = fd->full_name() + ": field type " + fd->type_name() + " is not supported";
            return false;
        }
        if (rep && (fi->kind == GENSC_BOOL || fi->kind == GENSC_STRING)) {
            *error = fd->full_name() + ": repeated bool and string fields are not supported";
            return false;
        }
        return true;
    }

    bool check_names(std::string *error) const {
        std::set<std::string> seen;
        for (const Descriptor *d : local_) {
            std::set<std::string> members;
            for (const auto &f : info(d).fields) {
                members.insert(f.fd->name());
                if (f.kind >= GENSC_REP_UINT32) members.insert(f.fd->name() + "_count");
            }
            size_t expect = 0;
            for (const auto &f : info(d).fields) expect += f.kind >= GENSC_REP_UINT32 ? 2 : 1;
            if (members.size() != expect || members.count("has") || members.count("has_bits")) {
                *error = d->full_name() + ": member names collide with each other or with has/has_bits";
                return false;
            }
            if (!seen.insert(cname(d)).second) {
                *error = d->full_name() + ": type name used twice";
                return false;
            }
        }
        return true;
    }

    std::map<const Descriptor *, TypeInfo> types_;
    std::set<const Descriptor *> visiting_;
    std::vector<const Descriptor *> order_;
    std::vector<const Descriptor *> local_;
};

// ---- Header -------------------------------------------------------------------

std::string clear_literal(const FieldInfo &f) {
    if (f.kind == GENSC_UINT64) return std::to_string(f.clear) + "ull";
    return std::to_string(f.clear) + (f.kind == GENSC_UINT32 ? "u" : "");
}

void emit_struct(std::ostringstream &o, const Model &m, const Descriptor *d) {
    const std::string T = cname(d);
    o << "struct " << T << " {\n";
    for (const auto &f : m.info(d).fields) {
        const std::string &n = f.fd->name();
        switch (f.kind) {
        case GENSC_UINT32:
        case GENSC_UINT64:
        case GENSC_BOOL:
            o << "  " << f.ctype << " " << n << ";\n";
            break;
        case GENSC_STRING:
            o << "  char *" << n << ";\n";
            break;
        case GENSC_MESSAGE:
            o << "  " << f.ctype << " " << n << ";\n";
            break;
        default:
            o << "  " << f.ctype << " *" << n << ";\n";
            o << "  uint32_t " << n << "_count;\n";
        }
    }
    o << "  union {\n    struct {\n";
    for (const auto &f : m.info(d).fields) o << "      unsigned int " << f.fd->name() << " : 1;\n";
    if (m.info(d).fields.empty()) o << "      unsigned int unused_ : 1;\n";
    o << "    } has;\n    uint32_t has_bits;\n  };\n};\n\n";
}

void emit_accessors(std::ostringstream &o, const Model &m, const Descriptor *d) {
    const std::string T = cname(d);
    const auto &fields = m.info(d).fields;
    // init
    o << "static inline void " << T << "_init(" << T << " *r) {\n  memset(r, 0, sizeof *r);\n";
    for (const auto &f : fields) {
        if (f.clear) o << "  r->" << f.fd->name() << " = " << clear_literal(f) << ";\n";
        if (f.kind == GENSC_MESSAGE && !m.zero_init(f.fd->message_type()))
            o << "  " << f.ctype << "_init(&r->" << f.fd->name() << ");\n";
    }
    o << "}\n";
    // per field
    for (const auto &f : fields) {
        const std::string &n = f.fd->name();
        const std::string P = T + "_";
        switch (f.kind) {
        case GENSC_UINT32:
        case GENSC_UINT64:
            o << "static inline void " << P << "clear_" << n << "(" << T << " *r) { r->" << n << " = "
              << clear_literal(f) << "; r->has." << n << " = 0; }\n";
            o << "static inline void " << P << "set_" << n << "(" << T << " *r, " << f.ctype << " v) { r->" << n
              << " = v; r->has." << n << " = 1; }\n";
            o << "static inline " << f.ctype << " " << P << "get_" << n << "(const " << T << " *r) { return r->" << n
              << "; }\n";
            break;
        case GENSC_BOOL:
            o << "static inline void " << P << "clear_" << n << "(" << T << " *r) { r->" << n << " = "
              << clear_literal(f) << "; r->has." << n << " = 0; }\n";
            o << "static inline void " << P << "set_" << n << "(" << T << " *r, bool v) { r->" << n
              << " = v ? 1 : 0; r->has." << n << " = 1; }\n";
            o << "static inline bool " << P << "get_" << n << "(const " << T << " *r) { return r->" << n
              << " != 0; }\n";
            break;
        case GENSC_STRING:
            o << "static inline void " << P << "clear_" << n << "(" << T << " *r) { r->" << n << " = NULL; r->has." << n
              << " = 0; }\n";
            o << "static inline void " << P << "set_" << n << "(" << T << " *r, const char *v) { r->" << n
              << " = (char *)v; r->has." << n << " = 1; }\n";
            o << "static inline const char *" << P << "get_" << n << "(const " << T << " *r) { return r->" << n
              << "; }\n";
            break;
        case GENSC_MESSAGE:
            o << "static inline void " << P << "clear_" << n << "(" << T << " *r) { " << f.ctype << "_init(&r->" << n
              << "); r->has." << n << " = 0; }\n";
            o << "static inline void " << P << "set_" << n << "(" << T << " *r, const " << f.ctype << " *v) { r->" << n
              << " = *v; r->has." << n << " = 1; }\n";
            o << "static inline " << f.ctype << " *" << P << "get_" << n << "(const " << T << " *r) { return ("
              << f.ctype << " *)&r->" << n << "; }\n";
            break;
        default:
            o << "static inline void " << P << "clear_" << n << "(" << T << " *r) { r->" << n << " = NULL; r->" << n
              << "_count = 0; r->has." << n << " = 0; }\n";
            o << "static inline void " << P << "set_" << n << "(" << T << " *r, const " << f.ctype
              << " *v, uint32_t count) { r->" << n << " = (" << f.ctype << " *)v; r->" << n << "_count = count; r->has."
              << n << " = 1; }\n";
            o << "static inline uint32_t " << P << "get_" << n << "(const " << T << " *r, " << f.ctype
              << " **v) { if (v) *v = r->" << n << "; return r->" << n << "_count; }\n";
        }
        o << "static inline bool " << P << "has_" << n << "(const " << T << " *r) { return r->has." << n;
        if (f.kind == GENSC_MESSAGE) o << " || " << f.ctype << "_has_any(&r->" << n << ")";
        o << "; }\n";
    }
    o << "static inline bool " << T << "_has_any(const " << T << " *r) {\n  (void)r;\n  return false";
    for (const auto &f : fields) o << "\n      || " << T << "_has_" << f.fd->name() << "(r)";
    o << ";\n}\n\n";
}

std::string header(const FileDescriptor *file, const Model &m) {
    const std::string base = strip_proto(file->name());
    std::ostringstream o;
    const std::string g = guard_of(base) + "_GENSC_H";
    o << "/* Generated by protoc-gen-gensc from " << file->name() << "; do not edit. */\n";
    o << "#ifndef " << g << "\n#define " << g << "\n\n#include \"gensc/gensc_runtime.h\"\n";
    for (int i = 0; i < file->dependency_count(); ++i)
        o << "#include \"" << strip_proto(file->dependency(i)->name()) << ".gensc.h\"\n";
    o << "\nFABRIC_C_BEGIN\n\n";
    for (const Descriptor *d : m.local()) o << "typedef struct " << cname(d) << " " << cname(d) << ";\n";
    o << "\n";
    for (const Descriptor *d : m.local()) emit_struct(o, m, d);
    for (const Descriptor *d : m.local()) {
        const std::string T = cname(d);
        o << "FABRIC_API size_t " << T << "_encode_ext(const " << T
          << " *rec, void *buffer, size_t size, gensc_segment *segments, uint32_t *segment_count, "
             "uint32_t flags);\n";
        o << "FABRIC_API int32_t " << T << "_decode_ext(" << T
          << " *rec, const void *data, size_t length, gensc_alloc_fn alloc, void *ctx, uint32_t "
             "flags);\n";
        o << "FABRIC_API int32_t " << T << "_duplicate(" << T << " *dst, const " << T
          << " *src, gensc_alloc_fn alloc, void *ctx);\n";
        o << "FABRIC_API void " << T << "_free_ext(" << T
          << " *rec, gensc_release_fn release, void *ctx, uint32_t flags);\n\n";
    }
    for (const Descriptor *d : m.local()) emit_accessors(o, m, d);
    o << "FABRIC_C_END\n\n#endif\n";
    return o.str();
}

// ---- Library source -----------------------------------------------------------

std::string kind_name(gensc_kind k) {
    static const char *names[] = {"GENSC_UINT32",     "GENSC_UINT64",      "GENSC_BOOL",
                                  "GENSC_STRING",     "GENSC_MESSAGE",     "GENSC_REP_UINT32",
                                  "GENSC_REP_UINT64", "GENSC_REP_MESSAGE", "GENSC_PACKED_UINT32"};
    return names[k];
}

uint32_t wire_type(gensc_kind k) {
    return (k == GENSC_STRING || k == GENSC_MESSAGE || k == GENSC_REP_MESSAGE || k == GENSC_PACKED_UINT32) ? 2 : 0;
}

// Casting thunks: the tables take untyped records, the functions typed ones.
void emit_thunks(std::ostringstream &o, const std::string &T, const std::string &prefix) {
    o << "size_t " << prefix << "enc_" << T
      << "(const void *r, void *b, size_t s, gensc_segment *l, uint32_t *c, uint32_t f) { return " << T
      << "_encode_ext(static_cast<const " << T << " *>(r), b, s, l, c, f); }\n";
    o << "int32_t " << prefix << "dec_" << T
      << "(void *r, const void *d, size_t n, gensc_alloc_fn a, void *x, uint32_t f) { return " << T
      << "_decode_ext(static_cast<" << T << " *>(r), d, n, a, x, f); }\n";
    o << "int32_t " << prefix << "dup_" << T << "(void *d, const void *s, gensc_alloc_fn a, void *x) { return " << T
      << "_duplicate(static_cast<" << T << " *>(d), static_cast<const " << T << " *>(s), a, x); }\n";
    o << "void " << prefix << "free_" << T << "(void *r, gensc_release_fn rl, void *x, uint32_t f) { " << T
      << "_free_ext(static_cast<" << T << " *>(r), rl, x, f); }\n";
    o << "void " << prefix << "init_" << T << "(void *r) { " << T << "_init(static_cast<" << T << " *>(r)); }\n";
}

// A type without message fields is written and read inline where it is
// nested: in a loop over elements its constants then stay in registers.
std::string leaf_inline(const Model &m, const Descriptor *d) {
    for (const auto &f : m.info(d).fields)
        if (f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE) return "";
    return "GENSC_INLINE ";
}

// The writers come in two sets: wb_ for every machine, and wbf_ built for
// the bit-manipulation instructions where the engine offers them
// (GENSC_FAST_WRITERS), picked once per encode.
std::string write_back_decl(const Model &m, const Descriptor *d, const std::string &prefix) {
    return std::string(prefix == "wbf_" ? "GENSC_FAST " : "") + leaf_inline(m, d) + "uint8_t *" + prefix + d->name() +
           "(const void *r, uint8_t *start, uint8_t *end, uint32_t flags)";
}

// Straight-line backward writer of one type: its fields from the
// highest number down, each tag a constant. Before each run of scalar fields
// one check finds room for the run at its longest (with the word stores'
// spare room); without it the table walk, which checks every store, writes
// the record instead. Strings and packed fields go through the engine's
// table entry. A type of another library gets its writer here too: its
// layout is in its header, and a call into that library per nested record
// (through scratch space) would cost more than the record's fields.
bool scalar(gensc_kind k) { return k == GENSC_UINT32 || k == GENSC_UINT64 || k == GENSC_BOOL; }

// One scalar field's store, its tag a constant.
void put_scalar(std::ostringstream &o, const FieldInfo &g, const std::string &fast, const char *indent) {
    const uint32_t gt = static_cast<uint32_t>(g.fd->number()) << 3 | wire_type(g.kind);
    o << indent << "p = gensc::put_" << (g.kind == GENSC_UINT64 ? "u64" : "u32") << fast << "(" << gt << ", rec->"
      << g.fd->name() << ", p);\n";
}

// A run of scalar fields ending at field i: one check of the room for all of
// them, and a way without a test per field when all are present. Returns the
// run's lowest field.
size_t emit_scalar_run(std::ostringstream &o, const TypeInfo &ti, const Descriptor *d, size_t i,
                       const std::string &fast) {
    size_t budget = 16;  // kWord64Room
    size_t lo = i + 1;
    uint32_t run = 0;
    while (lo > 0 && scalar(ti.fields[lo - 1].kind)) {
        --lo;
        budget += (ti.fields[lo].fd->number() >= 16 ? 2 : 1) + (ti.fields[lo].kind == GENSC_UINT64 ? 10 : 5);
        run |= 1u << lo;
    }
    o << "  if (gensc::room(start, p) < " << budget << ") return gensc::write_back(k_" << d->name()
      << ", r, start, end, flags);\n";
    if (i > lo) {
        o << "  if ((has & " << run << "u) == " << run << "u) {\n";
        for (size_t j = i + 1; j-- > lo;) put_scalar(o, ti.fields[j], fast, "    ");
        o << "  } else {\n";
        for (size_t j = i + 1; j-- > lo;) {
            o << "    if (has & " << (1u << j) << "u) ";
            put_scalar(o, ti.fields[j], fast, "");
        }
        o << "  }\n";
    } else {
        o << "  if (has & " << (1u << i) << "u) ";
        put_scalar(o, ti.fields[i], fast, "");
    }
    return lo;
}

// Field i of a type that is not a scalar: arrays, nested records, the rest through the engine.
void emit_field_back(std::ostringstream &o, const Descriptor *d, const FieldInfo &f, size_t i,
                     const std::string &prefix, const std::string &fast) {
    const std::string &n = f.fd->name();
    const uint32_t tag = static_cast<uint32_t>(f.fd->number()) << 3 | wire_type(f.kind);
    const std::string bit = std::to_string(1u << i) + "u";
    const std::string entry = "k_fields_" + d->name() + "[" + std::to_string(i) + "]";
    const std::string N = f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE ? f.fd->message_type()->name() : "";
    switch (f.kind) {
    case GENSC_REP_UINT32:
    case GENSC_REP_UINT64:
        o << "  if (has & " << bit << ") {\n    p = gensc::put_array_back"
          << (fast.empty() ? "" : "<" + f.ctype + ", true>") << "(" << tag << ", rec->" << n << ", rec->" << n
          << " ? rec->" << n << "_count : 0, start, p);\n    if (!p) return nullptr;\n  }\n";
        break;
    case GENSC_MESSAGE:
        o << "  {\n    uint8_t *e = p;\n    p = " << prefix << N << "(&rec->" << n
          << ", start, p, flags);\n    if (!p) return nullptr;\n    if (p != e || (has & " << bit
          << ")) {\n      p = gensc::put_len_back" << fast << "(" << tag
          << ", static_cast<size_t>(e - p), start, p);\n      if (!p) return nullptr;\n    }\n  }\n";
        break;
    case GENSC_REP_MESSAGE:
        o << "  if (has & " << bit << ") {\n    const " << f.ctype << " *a = rec->" << n
          << ";\n    for (uint32_t k = a ? rec->" << n
          << "_count : 0; k-- > 0;) {\n      uint8_t *e = p;\n      p = " << prefix << N
          << "(&a[k], start, p, flags);\n      if (!p) return nullptr;\n      p = gensc::put_len_back" << fast << "("
          << tag << ", static_cast<size_t>(e - p), start, p);\n      if (!p) return nullptr;\n    }\n  }\n";
        break;
    default:
        o << "  if (has & " << bit << ") {\n    p = gensc::write_other_back(" << entry
          << ", r, start, p, flags);\n    if (!p) return nullptr;\n  }\n";
    }
}

void emit_write_back(std::ostringstream &o, const Model &m, const Descriptor *d, const std::string &prefix) {
    const TypeInfo &ti = m.info(d);
    const std::string T = cname(d);
    o << write_back_decl(m, d, prefix) << " {\n";
    const std::string fast = prefix == "wbf_" ? "<true>" : "";
    if (ti.fields.empty()) {
        o << "  (void)r;\n  (void)start;\n  (void)flags;\n  return end;\n}\n\n";
        return;
    }
    o << "  const " << T << " *rec = static_cast<const " << T << " *>(r);\n";
    o << "  const uint32_t has = rec->has_bits;\n  uint8_t *p = end;\n  (void)flags;\n";
    for (size_t i = ti.fields.size(); i-- > 0;) {
        if (scalar(ti.fields[i].kind))
            i = emit_scalar_run(o, ti, d, i, fast);
        else
            emit_field_back(o, d, ti.fields[i], i, prefix, fast);
    }
    o << "  return p;\n}\n\n";
}

// Straight-line measure of one type (ms_): every scalar field's length
// added without a branch on the value, nested records by their own measure,
// strings, packed and repeated scalar fields through the engine's table
// entry. It is the only measure: a long record is measured whole before it
// is written whenever it does not fit the caller's buffer.
std::string measure_decl(const Model &m, const Descriptor *d) {
    return leaf_inline(m, d) + "size_t ms_" + d->name() + "(const void *r, uint32_t flags)";
}

void emit_measure(std::ostringstream &o, const Model &m, const Descriptor *d) {
    const TypeInfo &ti = m.info(d);
    const std::string T = cname(d);
    o << measure_decl(m, d) << " {\n";
    if (ti.fields.empty()) {
        o << "  (void)r;\n  (void)flags;\n  return 0;\n}\n\n";
        return;
    }
    o << "  const " << T << " *rec = static_cast<const " << T << " *>(r);\n";
    o << "  const uint32_t has = rec->has_bits;\n  size_t n = 0;\n  (void)flags;\n";
    for (size_t i = 0; i < ti.fields.size(); ++i) {
        const FieldInfo &f = ti.fields[i];
        const std::string &n = f.fd->name();
        const std::string tl = f.fd->number() >= 16 ? "2" : "1";
        const std::string bit = std::to_string(1u << i) + "u";
        switch (f.kind) {
        case GENSC_UINT32:
        case GENSC_BOOL:
        case GENSC_UINT64:
            o << "  n += (has & " << bit << ") ? " << tl << " + gensc::varint_size"
              << (f.kind == GENSC_UINT64 ? "64" : "32") << "(rec->" << n << ") : 0;\n";
            break;
        case GENSC_MESSAGE:
            o << "  {\n    const size_t l = ms_" << f.fd->message_type()->name() << "(&rec->" << n
              << ", flags);\n    if (l || (has & " << bit << ")) n += " << tl
              << " + gensc::varint_size64(l) + l;\n  }\n";
            break;
        case GENSC_REP_MESSAGE:
            o << "  if ((has & " << bit << ") && rec->" << n << ") {\n    for (uint32_t k = 0; k < rec->" << n
              << "_count; ++k) {\n      const size_t l = ms_" << f.fd->message_type()->name() << "(&rec->" << n
              << "[k], flags);\n      n += " << tl << " + gensc::varint_size64(l) + l;\n    }\n  }\n";
            break;
        default:
            o << "  if (has & " << bit << ") n += gensc::measure_field(k_fields_" << d->name() << "[" << i
              << "], r, true, flags);\n";
        }
    }
    o << "  return n;\n}\n\n";
}

// Readers, like the writers in two sets (db_ and dbf_): a switch on the tag
// with a case for each declared field at its wire type; anything else (a
// field the type does not declare, or another wire type) goes to the
// engine. fresh: the record holds its initial values already.
std::string read_decl(const Model &m, const Descriptor *d, const std::string &prefix) {
    return std::string(prefix == "dbf_" ? "GENSC_FAST " : "") + leaf_inline(m, d) + "int32_t " + prefix + d->name() +
           "(void *r, const uint8_t *data, size_t len, size_t tail, gensc_alloc_fn alloc, void *ctx, uint32_t flags, "
           "bool fresh)";
}

void emit_read(std::ostringstream &o, const Model &m, const Descriptor *d, const std::string &prefix) {
    const TypeInfo &ti = m.info(d);
    const std::string T = cname(d);
    o << read_decl(m, d, prefix) << " {\n";
    o << "  " << T << " *rec = static_cast<" << T << " *>(r);\n  (void)alloc;\n  (void)ctx;\n  (void)flags;\n";
    o << "  if (!fresh) gensc::init(k_" << d->name() << ", rec);\n";
    o << "  size_t pos = 0;\n  uint32_t seen = 0;\n  int32_t rc = 0;\n  while (pos < len) {\n    uint32_t tag;\n";
    o << "    rc = gensc_read_varint_in<uint32_t>(&tag, &pos, data, len, tail);\n    if (rc) break;\n";
    o << "    switch (tag) {\n";
    for (size_t i = 0; i < ti.fields.size(); ++i) {
        const FieldInfo &f = ti.fields[i];
        const std::string &n = f.fd->name();
        const uint32_t number = static_cast<uint32_t>(f.fd->number());
        const std::string bit = std::to_string(1u << i) + "u";
        const std::string entry = "k_fields_" + d->name() + "[" + std::to_string(i) + "]";
        o << "    case " << (number << 3 | wire_type(f.kind)) << ": {\n";
        switch (f.kind) {
        case GENSC_UINT32:
        case GENSC_UINT64:
        case GENSC_BOOL: {
            const std::string v = f.kind == GENSC_BOOL ? "v != 0" : "static_cast<" + f.ctype + ">(v)";
            o << "      uint64_t v;\n      rc = gensc_read_varint_in<uint64_t>(&v, &pos, data, len, tail);\n";
            o << "      if (rc) break;\n      rec->" << n << " = " << v << ";\n";
            break;
        }
        case GENSC_MESSAGE: {
            const Descriptor *nd = f.fd->message_type();
            o << "      uint32_t l;\n      rc = gensc_read_varint_in<uint32_t>(&l, &pos, data, len, tail);\n";
            o << "      if (rc) break;\n      if (l > len - pos || gensc::nested_again_refused(k_" << nd->name()
              << ", &rec->" << n << ", seen & " << bit << ")) {\n        rc = -1;\n        break;\n      }\n";
            o << "      rc = " << prefix << nd->name() << "(&rec->" << n
              << ", data + pos, l, len - pos - l + tail, alloc, ctx, flags, !(seen & " << bit << "));\n";
            o << "      if (rc) break;\n      pos += l;\n";
            break;
        }
        case GENSC_REP_MESSAGE: {
            const Descriptor *nd = f.fd->message_type();
            o << "      rc = gensc::decode_message_run(" << entry << ", " << number
              << ", rec, &pos, data, len, tail, alloc, ctx,\n          [&](void *e, const uint8_t *d, size_t l, size_t "
                 "t) "
              << (prefix == "dbf_" ? "GENSC_FAST " : "") << "{ return " << prefix << nd->name()
              << "(e, d, l, t, alloc, ctx, flags, " << (m.zero_init(nd) ? "true" : "false")
              << "); });\n      if (rc) break;\n";
            break;
        }
        case GENSC_REP_UINT32:
        case GENSC_REP_UINT64:
            o << "      rc = gensc::decode_varint_field<" << f.ctype << (prefix == "dbf_" ? ", true" : "") << ">("
              << entry << ", " << number << ", rec, &pos, data, len, tail, alloc, ctx);\n      if (rc) break;\n";
            break;
        default:
            o << "      rc = gensc::decode_other(" << entry << ", " << number
              << ", rec, &pos, data, len, tail, alloc, ctx, flags);\n      if (rc) break;\n";
        }
        o << "      seen |= " << bit << ";\n      break;\n    }\n";
    }
    o << "    default:\n      rc = gensc::decode_unlisted(k_" << d->name() << ", tag, &pos, data, len);\n    }\n";
    o << "    if (rc) break;\n  }\n  rec->has_bits |= seen;\n  return rc;\n}\n\n";
}

// A type's field table: offset, tag, kind, count offset and nested type of each field.
void emit_field_table(std::ostringstream &o, const TypeInfo &ti, const std::string &T, const std::string &F) {
    o << "const Field " << F << "[] = {\n";
    for (const auto &f : ti.fields) {
        const std::string &n = f.fd->name();
        const uint32_t tag = static_cast<uint32_t>(f.fd->number()) << 3 | wire_type(f.kind);
        o << "    {offsetof(" << T << ", " << n << "), " << tag << ", " << kind_name(f.kind) << ", ";
        if (f.kind >= GENSC_REP_UINT32)
            o << "offsetof(" << T << ", " << n << "_count), ";
        else
            o << "0, ";
        if (f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE)
            o << "&k_" << f.fd->message_type()->name() << "},\n";
        else
            o << "nullptr},\n";
    }
    o << "};\n";
}

// The bit masks of a type's fields and of its message fields, and whether it
// nests no record.
struct FieldMasks {
    uint32_t all = 0, msg = 0;
    bool leaf = true;
};

FieldMasks field_masks(const TypeInfo &ti) {
    FieldMasks k;
    for (size_t i = 0; i < ti.fields.size(); ++i) {
        const FieldInfo &f = ti.fields[i];
        k.all |= 1u << i;
        if (f.kind == GENSC_MESSAGE) k.msg |= 1u << i;
        if (f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE) k.leaf = false;
    }
    return k;
}

// A type's engine description: its thunks or init, its field table, the
// field index by number and the Type itself.
void emit_type(std::ostringstream &o, const Model &m, const Descriptor *d) {
    const TypeInfo &ti = m.info(d);
    const std::string T = cname(d);
    if (!ti.local)
        emit_thunks(o, T, "");
    else
        o << "void init_" << T << "(void *r) { " << T << "_init(static_cast<" << T << " *>(r)); }\n";
    const std::string F = "k_fields_" + d->name();
    if (!ti.fields.empty()) emit_field_table(o, ti, T, F);
    uint32_t max_number = 0;
    for (const auto &f : ti.fields) max_number = std::max<uint32_t>(max_number, f.fd->number());
    std::vector<int> by(max_number + 1, 0);
    for (size_t i = 0; i < ti.fields.size(); ++i) by[ti.fields[i].fd->number()] = static_cast<int>(i + 1);
    const FieldMasks k = field_masks(ti);
    o << "const uint8_t k_by_number_" << d->name() << "[] = {";
    for (size_t i = 0; i < by.size(); ++i) o << (i ? ", " : "") << by[i];
    o << "};\n";
    o << "const Type k_" << d->name() << " = {\n";
    o << "    " << (ti.fields.empty() ? "nullptr" : F) << ", k_by_number_" << d->name() << ", " << ti.fields.size()
      << ", " << max_number << ", sizeof(" << T << "), offsetof(" << T << ", has_bits),\n    " << k.all << "u, "
      << k.msg << "u,\n";
    o << "    " << (m.may_own(d) ? "true" : "false") << ", " << (m.zero_init(d) ? "true" : "false") << ", "
      << (ti.local ? "false" : "true") << ", " << (k.leaf ? "true" : "false") << ", init_" << T << ",\n";
    if (ti.local)
        o << "    nullptr, nullptr, nullptr, nullptr, ms_" << d->name() << "};\n\n";
    else
        o << "    enc_" << T << ", dec_" << T << ", dup_" << T << ", free_" << T << ", ms_" << d->name() << "};\n\n";
}

// A local type's exported functions, each through the engine with the fast or plain writer.
void emit_entry_points(std::ostringstream &o, const Descriptor *d) {
    const std::string T = cname(d), K = "k_" + d->name();
    o << "size_t " << T << "_encode_ext(const " << T
      << " *rec, void *buffer, size_t size, gensc_segment *segments, uint32_t *segment_count, "
         "uint32_t flags) {\n  return gensc::encode_with("
      << K << ", GENSC_PICK_WRITER(wbf_" << d->name() << ", wb_" << d->name()
      << "), rec, buffer, size, segments, segment_count, flags);\n}\n";
    o << "int32_t " << T << "_decode_ext(" << T
      << " *rec, const void *data, size_t length, gensc_alloc_fn alloc, void *ctx, uint32_t "
         "flags) {\n  if (!data) length = 0;\n  return GENSC_PICK_WRITER(dbf_"
      << d->name() << ", db_" << d->name()
      << ")(rec, static_cast<const uint8_t *>(data), length, 0, alloc, ctx, flags, false);\n}\n";
    o << "int32_t " << T << "_duplicate(" << T << " *dst, const " << T
      << " *src, gensc_alloc_fn alloc, void *ctx) {\n  return gensc::duplicate(" << K
      << ", dst, src, alloc, ctx);\n}\n";
    o << "void " << T << "_free_ext(" << T
      << " *rec, gensc_release_fn release, void *ctx, uint32_t flags) {\n  gensc::free_ext(" << K
      << ", rec, release, ctx, flags);\n}\n\n";
}

std::string source(const FileDescriptor *file, const Model &m) {
    const std::string base = strip_proto(file->name());
    std::ostringstream o;
    o << "// Generated by protoc-gen-gensc from " << file->name() << "; do not edit.\n";
    o << "#include \"" << base << ".gensc.h\"\n\n";
    if (m.two_byte_tags()) o << "#define GENSC_TWO_BYTE_TAGS 1\n";
    o << "#include \"gensc/gensc_engine.hpp\"\n\nnamespace {\n\nusing gensc::Field;\nusing gensc::Type;\n\n";
    for (const Descriptor *d : m.reachable()) o << "extern const Type k_" << d->name() << ";\n";
    o << "\n";
    for (const Descriptor *d : m.reachable()) o << measure_decl(m, d) << ";\n";
    o << "\n";
    for (const Descriptor *d : m.reachable()) emit_type(o, m, d);
    for (const Descriptor *d : m.reachable()) emit_measure(o, m, d);
    for (bool fast : {false, true}) {
        if (fast) o << "#if GENSC_FAST_WRITERS\n";
        const std::string wb = fast ? "wbf_" : "wb_", db = fast ? "dbf_" : "db_";
        for (const Descriptor *d : m.reachable()) o << write_back_decl(m, d, wb) << ";\n";
        for (const Descriptor *d : m.reachable()) o << read_decl(m, d, db) << ";\n";
        o << "\n";
        for (const Descriptor *d : m.reachable()) emit_write_back(o, m, d, wb);
        for (const Descriptor *d : m.reachable()) emit_read(o, m, d, db);
        if (fast) o << "#endif\n\n";
    }
    o << "}  // namespace\n\n";
    for (const Descriptor *d : m.local()) emit_entry_points(o, d);
    return o.str();
}

// ---- Test-only tables ---------------------------------------------------------

std::string meta(const FileDescriptor *file, const Model &m) {
    const std::string base = strip_proto(file->name());
    std::ostringstream o;
    o << "// Generated by protoc-gen-gensc from " << file->name() << "; do not edit.\n";
    o << "// Test-only: the layout and functions of every type, for the harnesses.\n";
    o << "#include \"" << base << ".gensc.h\"\n#include \"gensc_meta.hpp\"\n\nnamespace {\n\n";
    for (const Descriptor *d : m.local()) {
        const TypeInfo &ti = m.info(d);
        const std::string T = cname(d);
        emit_thunks(o, T, "m_");
        o << "bool m_has_any_" << T << "(const void *r) { return " << T << "_has_any(static_cast<const " << T
          << " *>(r)); }\n";
        if (!ti.fields.empty()) {
            o << "const gensc_meta::Field m_fields_" << d->name() << "[] = {\n";
            for (const auto &f : ti.fields) {
                const std::string &n = f.fd->name();
                o << "    {\"" << n << "\", " << f.fd->number() << ", " << kind_name(f.kind) << ", offsetof(" << T
                  << ", " << n << "), ";
                if (f.kind >= GENSC_REP_UINT32)
                    o << "offsetof(" << T << ", " << n << "_count), ";
                else
                    o << "0, ";
                o << clear_literal(f) << ", ";
                if (f.kind == GENSC_MESSAGE || f.kind == GENSC_REP_MESSAGE)
                    o << "\"" << f.fd->message_type()->full_name() << "\", ";
                else
                    o << "nullptr, ";
                o << "[](const void *r) -> bool { return " << T << "_has_" << n << "(static_cast<const " << T
                  << " *>(r)); }, ";
                o << "[](void *r) { " << T << "_clear_" << n << "(static_cast<" << T << " *>(r)); }},\n";
            }
            o << "};\n";
        }
        o << "const gensc_meta::Type m_" << d->name() << " = {\"" << d->name() << "\", \"" << d->full_name()
          << "\", sizeof(" << T << "), offsetof(" << T << ", has_bits), "
          << (ti.fields.empty() ? std::string("nullptr") : "m_fields_" + d->name()) << ", " << ti.fields.size()
          << ", m_enc_" << T << ", m_dec_" << T << ", m_dup_" << T << ", m_free_" << T << ", m_init_" << T
          << ", m_has_any_" << T << "};\n\n";
    }
    o << "const gensc_meta::Type *const m_types[] = {\n";
    for (const Descriptor *d : m.local()) o << "    &m_" << d->name() << ",\n";
    o << "};\n\n[[maybe_unused]] const bool m_registered =\n    (gensc_meta::register_types(\"" << file->name()
      << "\", m_types, " << m.local().size() << "), true);\n\n}  // namespace\n";
    return o.str();
}

class Generator : public pb::compiler::CodeGenerator {
public:
    bool Generate(const FileDescriptor *file, const std::string &, pb::compiler::GeneratorContext *ctx,
                  std::string *error) const override {
        if (file->syntax() != FileDescriptor::SYNTAX_PROTO2) {
            *error = file->name() + ": only proto2 files are supported";
            return false;
        }
        if (file->enum_type_count() || file->extension_count() || file->service_count()) {
            *error = file->name() + ": enums, extensions and services are not supported";
            return false;
        }
        Model m;
        if (!m.build(file, error)) return false;
        const std::string base = strip_proto(file->name());
        return write(ctx, base + ".gensc.h", header(file, m)) && write(ctx, base + ".gensc.cc", source(file, m)) &&
               write(ctx, base + ".gensc_meta.cc", meta(file, m));
    }

private:
    static bool write(pb::compiler::GeneratorContext *ctx, const std::string &name, const std::string &text) {
        std::unique_ptr<pb::io::ZeroCopyOutputStream> out(ctx->Open(name));
        void *data;
        int size;
        size_t done = 0;
        while (done < text.size()) {
            if (!out->Next(&data, &size)) return false;
            size_t n = std::min(static_cast<size_t>(size), text.size() - done);
            std::memcpy(data, text.data() + done, n);
            done += n;
            if (n < static_cast<size_t>(size)) out->BackUp(size - static_cast<int>(n));
        }
        return true;
    }
};

}  // namespace

int main(int argc, char *argv[]) {
    Generator g;
    return pb::compiler::PluginMain(argc, argv, &g);
}
