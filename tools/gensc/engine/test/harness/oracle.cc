/*
 * Converts records to protobuf messages and back, and fills messages with random values, through
 * protobuf reflection instead of generated accessors. The two conversions walk the type's field
 * table: the index there is also the field's has bit, while the protobuf field is found by number.
 * Nested records go through the same functions recursively. new_message gives the empty message
 * that to_pb or random_pb can fill. from_pb resets its record before reading, whereas to_pb
 * appends repeated elements to whatever the message already holds, so it needs an empty one.
 */
#include "oracle.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <cstdio>
#include <cstdlib>

namespace gensc_test {

namespace pb = google::protobuf;
using gensc_meta::nested;

std::unique_ptr<pb::Message> new_message(const Type &t) {
    const pb::Descriptor *d = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(t.full_name);
    if (!d) {
        std::fprintf(stderr, "harness: no protobuf code linked for %s\n", t.full_name);
        std::abort();
    }
    // The factory keeps the prototype; New() makes a separate message that the caller owns.
    return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

namespace {

// Looks up by number, so table order and .proto order may differ. A missing number aborts, or a
// table that disagrees with the linked message would pass for an absent field.
const pb::FieldDescriptor *field_of(const pb::Message &m, const Field &f) {
    const pb::FieldDescriptor *fd = m.GetDescriptor()->FindFieldByNumber(static_cast<int>(f.number));
    if (!fd) {
        std::fprintf(stderr, "harness: %s has no field %u\n", m.GetDescriptor()->full_name().c_str(), f.number);
        std::abort();
    }
    return fd;
}

}  // namespace

void to_pb(const Type &t, const void *rec, pb::Message *m) {
    const pb::Reflection *r = m->GetReflection();
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const pb::FieldDescriptor *fd = field_of(*m, f);
        const bool present = bit(t, rec, i);
        const void *mem = at(rec, f.offset);
        switch (f.kind) {
        case GENSC_UINT32:
            if (present) r->SetUInt32(m, fd, load<uint32_t>(mem, 0));
            break;
        case GENSC_UINT64:
            if (present) r->SetUInt64(m, fd, load<uint64_t>(mem, 0));
            break;
        case GENSC_BOOL:
            if (present) r->SetBool(m, fd, load<uint8_t>(mem, 0) != 0);
            break;
        case GENSC_STRING: {
            const char *s = load<const char *>(mem, 0);
            // The bytes go over as a C string, so the copy ends at the first zero byte.
            if (present && s) r->SetString(m, fd, s);
            break;
        }
        case GENSC_MESSAGE: {
            const Type &nt = nested(f);
            // The nested record is embedded, so mem is the record itself. MutableMessage alone
            // makes the field present, even if the recursion sets nothing; hence the test comes
            // before the call.
            if (present || encoded_length(nt, mem)) to_pb(nt, mem, r->MutableMessage(m, fd));
            break;
        }
        case GENSC_REP_UINT32:
        // Packing changes only the wire form; reflection adds the elements of both kinds alike.
        case GENSC_PACKED_UINT32: {
            if (!present) break;
            const uint32_t *a = load<const uint32_t *>(mem, 0);
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k) r->AddUInt32(m, fd, a[k]);
            break;
        }
        case GENSC_REP_UINT64: {
            if (!present) break;
            const uint64_t *a = load<const uint64_t *>(mem, 0);
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k) r->AddUInt64(m, fd, a[k]);
            break;
        }
        case GENSC_REP_MESSAGE: {
            if (!present) break;
            const Type &nt = nested(f);
            const char *a = load<const char *>(mem, 0);
            // Elements lie end to end: with a size of 24, element 2 starts at byte 48. An element
            // with nothing set is still added, which keeps the count.
            for (uint32_t k = 0, n = count_of(f, rec); k < n; ++k) to_pb(nt, a + k * nt.size, r->AddMessage(m, fd));
            break;
        }
        }
    }
}

void from_pb(const pb::Message &m, const Type &t, void *rec, Heap &heap) {
    // Fields skipped below keep the defaults and clear bits set here. Array elements rely on this
    // too, as their memory is not filled before the recursive call.
    t.init(rec);
    const pb::Reflection *r = m.GetReflection();
    for (unsigned i = 0; i < t.nfields; ++i) {
        const Field &f = t.fields[i];
        const pb::FieldDescriptor *fd = field_of(m, f);
        void *mem = at(rec, f.offset);
        if (!gensc_meta::is_repeated(f)) {
            // Proto2 tracks presence, so a field explicitly set to its default value still gets
            // its bit.
            if (!r->HasField(m, fd)) continue;
            switch (f.kind) {
            case GENSC_UINT32:
                store<uint32_t>(mem, 0, r->GetUInt32(m, fd));
                break;
            case GENSC_UINT64:
                store<uint64_t>(mem, 0, r->GetUInt64(m, fd));
                break;
            case GENSC_BOOL:
                store<uint8_t>(mem, 0, r->GetBool(m, fd));
                break;
            case GENSC_STRING:
                store<char *>(mem, 0, copy_string(r->GetString(m, fd), heap));
                break;
            case GENSC_MESSAGE:
                from_pb(r->GetMessage(m, fd), nested(f), mem, heap);
                break;
            }
            set_bit(t, rec, i, true);
            continue;
        }
        const int n = r->FieldSize(m, fd);
        // Protobuf does not tell an empty repeated field from an absent one, so the bit stays
        // clear.
        if (!n) continue;
        // Bytes per element: three uint64 values take 24, three uint32 values 12, packed or not.
        size_t esize = f.kind == GENSC_REP_UINT64 ? 8 : f.kind == GENSC_REP_MESSAGE ? nested(f).size : 4;
        char *a = static_cast<char *>(Heap::alloc(esize * n, &heap));
        for (int k = 0; k < n; ++k) {
            switch (f.kind) {
            case GENSC_REP_UINT32:
            case GENSC_PACKED_UINT32:
                store<uint32_t>(a, k * 4, r->GetRepeatedUInt32(m, fd, k));
                break;
            case GENSC_REP_UINT64:
                store<uint64_t>(a, k * 8, r->GetRepeatedUInt64(m, fd, k));
                break;
            default:
                from_pb(r->GetRepeatedMessage(m, fd, k), nested(f), a + k * esize, heap);
            }
        }
        // Pointer, count and bit belong together: to_pb looks at the array only when the bit is
        // set.
        store<char *>(mem, 0, a);
        store<uint32_t>(rec, f.count_offset, static_cast<uint32_t>(n));
        set_bit(t, rec, i, true);
    }
}

// Sets a singular field about half the time and gives a repeated one 0 to 3 elements. max_depth
// ends the recursion for types that contain themselves through a repeated field; at 0, message
// fields stay absent or empty.
void random_pb(pb::Message *m, Rng &rng, int max_depth) {
    const pb::Descriptor *d = m->GetDescriptor();
    const pb::Reflection *r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor *fd = d->field(i);
        if (fd->is_repeated()) {
            int n = static_cast<int>(rng() % 4);
            for (int k = 0; k < n; ++k) {
                switch (fd->cpp_type()) {
                case pb::FieldDescriptor::CPPTYPE_UINT32:
                    r->AddUInt32(m, fd, random_u32(rng));
                    break;
                case pb::FieldDescriptor::CPPTYPE_UINT64:
                    r->AddUInt64(m, fd, random_u64(rng));
                    break;
                case pb::FieldDescriptor::CPPTYPE_MESSAGE:
                    if (max_depth > 0) random_pb(r->AddMessage(m, fd), rng, max_depth - 1);
                    break;
                default:
                    break;
                }
            }
            continue;
        }
        if (rng() % 2) continue;
        switch (fd->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_UINT32:
            r->SetUInt32(m, fd, random_u32(rng));
            break;
        case pb::FieldDescriptor::CPPTYPE_UINT64:
            r->SetUInt64(m, fd, random_u64(rng));
            break;
        case pb::FieldDescriptor::CPPTYPE_BOOL:
            r->SetBool(m, fd, rng() & 1);
            break;
        case pb::FieldDescriptor::CPPTYPE_STRING:
            r->SetString(m, fd, random_string(rng));
            break;
        case pb::FieldDescriptor::CPPTYPE_MESSAGE:
            if (max_depth > 0) random_pb(r->MutableMessage(m, fd), rng, max_depth - 1);
            break;
        default:
            break;
        }
    }
}

}  // namespace gensc_test
