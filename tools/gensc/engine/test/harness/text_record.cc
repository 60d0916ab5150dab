// The text form of a record, read without protobuf (see parse_text).
#include <cctype>
#include <map>
#include <memory>

#include "harness.hpp"

namespace gensc_test {
namespace {

using gensc_meta::nested;

// A recursive reader over one string. The position is shared by all methods, so a nested record is
// read by the same object and its parent carries on after the '}'. ident and take return false
// without a message, leaving the caller to report; the other readers have already called fail.
class TextReader {
public:
    TextReader(const std::string &text, Heap &heap, std::string *error) : s_(text), heap_(heap), error_(error) {}

    // The fields of one record up to close ('}'), or to the end when close is 0.
    bool message(const Type &t, void *rec, char close) {
        // Elements of repeated fields, by field index, stored when the record ends.
        std::map<unsigned, std::vector<uint64_t>> values;
        // The number of elements is unknown until the record ends, since a field may come back:
        // "a: 1 a: [2, 3]" makes one array of three.
        std::map<unsigned, std::vector<std::unique_ptr<Record>>> records;
        // One bit per field index; the generator refuses types with more than 32 fields.
        uint32_t seen = 0;
        for (;;) {
            skip_space();
            if (at_end()) {
                if (close) return fail("missing '}'");
                break;
            }
            // At top level close is 0, so a stray '}' is not an end and fails below as a missing
            // field name.
            if (close && s_[pos_] == close) {
                ++pos_;
                break;
            }
            std::string name;
            if (!ident(&name)) return fail("field name expected");
            const Field *f = nullptr;
            unsigned idx = 0;
            for (; idx < t.nfields; ++idx)
                if (name == t.fields[idx].name) {
                    f = &t.fields[idx];
                    break;
                }
            if (!f) return fail(std::string(t.name) + " has no field " + name);
            const bool repeated = gensc_meta::is_repeated(*f);
            if (!repeated && ((seen >> idx) & 1u)) return fail(name + " given twice");
            seen |= 1u << idx;
            // The colon is optional before '{' but required before any other value, so the result
            // is kept until the kind is known.
            const bool colon = take(':');
            void *mem = at(rec, f->offset);
            if (gensc_meta::is_message(*f)) {
                if (!take('{')) return fail(name + ": '{' expected");
                const Type &nt = nested(*f);
                if (f->kind == GENSC_MESSAGE) {
                    // Read in place: the init of the outer record has already given the embedded
                    // one its defaults.
                    if (!message(nt, mem, '}')) return false;
                } else {
                    // An element has no place in rec yet, so it is read into a record of its own,
                    // which needs its own init.
                    auto r = std::make_unique<Record>(nt);
                    nt.init(r->get());
                    if (!message(nt, r->get(), '}')) return false;
                    records[idx].push_back(std::move(r));
                }
            } else if (!colon) {
                return fail(name + ": ':' expected");
            } else if (repeated && take('[')) {
                // "[]" adds nothing, so the field's bit stays clear unless elements are given
                // elsewhere. After a comma a number must follow: "[1,]" fails.
                if (!take(']')) {
                    do {
                        uint64_t v;
                        if (!number(*f, &v)) return false;
                        values[idx].push_back(v);
                    } while (take(','));
                    if (!take(']')) return fail(name + ": ']' expected");
                }
            } else if (repeated) {
                uint64_t v;
                if (!number(*f, &v)) return false;
                values[idx].push_back(v);
            } else if (!scalar(*f, mem)) {
                return false;
            }
            if (!repeated) set_bit(t, rec, idx, true);
        }
        // An entry exists only once an element was added, so store_array never sees a count of 0.
        for (auto &[idx, vs] : values)
            store_array(t, rec, idx, vs.size(), [&](char *a, size_t k) {
                if (t.fields[idx].kind == GENSC_REP_UINT64)
                    store<uint64_t>(a, static_cast<uint32_t>(k * 8), vs[k]);
                else
                    store<uint32_t>(a, static_cast<uint32_t>(k * 4), static_cast<uint32_t>(vs[k]));
            });
        for (auto &[idx, rs] : records) {
            const size_t esize = nested(t.fields[idx]).size;
            // A shallow copy is enough: the strings and arrays an element points to were allocated
            // from heap_, not inside the temporary record.
            store_array(t, rec, idx, rs.size(),
                        [&](char *a, size_t k) { std::memcpy(a + k * esize, rs[k]->get(), esize); });
        }
        return true;
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }
    void skip_space() {
        while (!at_end() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // On a mismatch only white space is consumed, so the caller can try another form.
    bool take(char c) {
        skip_space();
        if (at_end() || s_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool ident(std::string *out) {
        skip_space();
        size_t b = pos_;
        while (!at_end() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        *out = s_.substr(b, pos_ - b);
        // A word starting with a digit is refused after it was consumed, so the reported offset
        // lies behind it.
        return !out->empty() && !std::isdigit(static_cast<unsigned char>((*out)[0]));
    }
    bool fail(const std::string &why) {
        *error_ = "text offset " + std::to_string(pos_) + ": " + why;
        return false;
    }

    // An unsigned decimal within the field's width.
    bool number(const Field &f, uint64_t *v) {
        skip_space();
        const size_t b = pos_;
        uint64_t n = 0;
        const bool wide = f.kind == GENSC_UINT64 || f.kind == GENSC_REP_UINT64;
        const uint64_t max = wide ? ~0ull : 0xffffffffull;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
            const unsigned d = static_cast<unsigned>(s_[pos_++] - '0');
            // Tests before multiplying, so n cannot wrap. For 32 bits with n at 429496729, the
            // digit 5 passes and gives 4294967295; for 6 the bound drops to 429496728 and the
            // value is refused.
            if (n > (max - d) / 10) return fail(std::string(f.name) + ": value out of range");
            n = n * 10 + d;
        }
        if (pos_ == b) return fail(std::string(f.name) + ": unsigned number expected");
        *v = n;
        return true;
    }

    // Stores a singular value at its own width; message sets the has bit afterwards, and only on
    // success.
    bool scalar(const Field &f, void *mem) {
        uint64_t v;
        std::string word;
        switch (f.kind) {
        case GENSC_UINT32:
            if (!number(f, &v)) return false;
            store<uint32_t>(mem, 0, static_cast<uint32_t>(v));
            return true;
        case GENSC_UINT64:
            if (!number(f, &v)) return false;
            store<uint64_t>(mem, 0, v);
            return true;
        case GENSC_BOOL:
            if (!ident(&word) || (word != "true" && word != "false"))
                return fail(std::string(f.name) + ": true or false expected");
            store<uint8_t>(mem, 0, word == "true");
            return true;
        case GENSC_STRING: {
            if (!take('"')) return fail(std::string(f.name) + ": string expected");
            const size_t b = pos_;
            while (!at_end() && s_[pos_] != '"' && s_[pos_] != '\\' && s_[pos_] != '\n') ++pos_;
            // There are no escapes: a backslash or a line break before the closing quote stops the
            // scan and is an error. Spaces inside the quotes are kept.
            if (at_end() || s_[pos_] != '"') return fail(std::string(f.name) + ": plain string expected");
            store<char *>(mem, 0, copy_string(s_.substr(b, pos_ - b), heap_));
            ++pos_;
            return true;
        }
        }
        return fail(std::string(f.name) + ": unexpected kind");
    }

    // Allocates the array in one piece, lets fill write element k, then sets pointer, count and
    // bit together.
    template <class Fill>
    void store_array(const Type &t, void *rec, unsigned idx, size_t n, Fill fill) {
        const Field &f = t.fields[idx];
        const size_t esize = f.kind == GENSC_REP_UINT64 ? 8 : f.kind == GENSC_REP_MESSAGE ? nested(f).size : 4;
        char *a = static_cast<char *>(Heap::alloc(n * esize, &heap_));
        for (size_t k = 0; k < n; ++k) fill(a, k);
        store<char *>(rec, f.offset, a);
        store<uint32_t>(rec, f.count_offset, static_cast<uint32_t>(n));
        set_bit(t, rec, idx, true);
    }

    // Held by reference, so the text must outlive the reader.
    const std::string &s_;
    size_t pos_ = 0;
    Heap &heap_;
    std::string *error_;
};

}  // namespace

// error must not be null, as a failure writes through it. After a failure rec keeps the singular
// fields read so far, but not the repeated fields of the unfinished record.
bool parse_text(const Type &t, const std::string &text, void *rec, Heap &heap, std::string *error) {
    t.init(rec);
    return TextReader(text, heap, error).message(t, rec, 0);
}

}  // namespace gensc_test
